// Build step: writes the program's own icon (icon 128, kept as data in src/res) as PNG files for
// the desktop's hicolor icon theme. Usage: tapora-icon-export OUTPUT_DIR SIZE...
// Writes OUTPUT_DIR/SIZE.png for each size.
#include <QImage>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>

#include "res/templates.h"

namespace {

QImage ImageOf(const ImageResource& res) {
  QImage img(res.width, res.height, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  for (int y = 0; y < res.height && y < static_cast<int>(res.rows.size()); ++y) {
    const std::string& row = res.rows[static_cast<std::size_t>(y)];
    for (int x = 0; x < res.width && x < static_cast<int>(row.size()); ++x) {
      for (const auto& [c, rgb] : res.palette) {
        if (c == row[static_cast<std::size_t>(x)] && rgb != 0xFF000000u) img.setPixel(x, y, 0xFF000000u | rgb);
      }
    }
  }
  return img;
}

// Pixel art grows by whole pixels; a size that the drawing does not divide is reached by growing it
// to a common multiple first and then shrinking by a whole factor, which averages evenly.
QImage Scaled(const QImage& art, int size) {
  const int common = std::lcm(art.width(), size);
  QImage big = art.scaled(common, common, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  return common == size ? big : big.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR SIZE...\n", argv[0]);
    return 2;
  }
  const QImage art = ImageOf(ApplicationIcon());
  for (int i = 2; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    const QString path = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/%1.png").arg(size);
    if (size <= 0 || size > 1024 || !Scaled(art, size).save(path, "PNG")) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], qPrintable(path));
      return 1;
    }
  }
  return 0;
}
