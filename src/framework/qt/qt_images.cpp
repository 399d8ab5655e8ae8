/*
 * Paints an image resource drawn in characters, one per pixel, by looking each up in its palette.
 */
#include "framework/qt/qt_images.h"

#include <QImage>
#include <map>

#include "framework/resources.h"

QPixmap PixmapOfImage(int id) {
  const ImageResource* res = FindImage(id);
  if (res == nullptr) return {};
  std::map<char, QRgb> colours;
  for (const auto& [ch, rgb] : res->palette) {
    // A non-zero top byte means transparent; otherwise 0x00FF8000 gives red 255, green 128, blue
    // 0.
    colours[ch] = (rgb & 0xFF000000u) ? qRgba(0, 0, 0, 0) : qRgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
  }
  QImage image(res->width, res->height, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  // Missing rows, short rows and characters outside the palette leave their pixels transparent.
  for (int y = 0; y < res->height && y < static_cast<int>(res->rows.size()); ++y) {
    const std::string& row = res->rows[static_cast<std::size_t>(y)];
    for (int x = 0; x < res->width && x < static_cast<int>(row.size()); ++x) {
      auto it = colours.find(row[static_cast<std::size_t>(x)]);
      if (it != colours.end()) image.setPixel(x, y, it->second);
    }
  }
  return QPixmap::fromImage(image);
}

QIcon IconOfImage(int id) { return QIcon(PixmapOfImage(id)); }
