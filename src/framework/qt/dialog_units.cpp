#include "framework/qt/dialog_units.h"

#include <QFontMetrics>

namespace {
int MulDiv(int a, int b, int c) { return static_cast<int>((static_cast<long long>(a) * b + c / 2) / c); }
}  // namespace

DialogBaseUnits BaseUnitsOf(const QFont& font) {
  QFontMetrics fm(font);
  const int width = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return {(width / 26 + 1) / 2, fm.height()};
}

QRect ToPixels(const DialogRect& r, DialogBaseUnits u) {
  return {MulDiv(r.x, u.x, 4), MulDiv(r.y, u.y, 8), MulDiv(r.w, u.x, 4), MulDiv(r.h, u.y, 8)};
}

QSize ToPixels(int width, int height, DialogBaseUnits u) { return {MulDiv(width, u.x, 4), MulDiv(height, u.y, 8)}; }

QFont LayoutFont(const DialogTemplate& t) {
  // A point is 4/3 pixel on the 96-dpi desktops the templates were drawn for; pixel sizes keep the
  // layout independent of what DPI the X server reports.
  QFont font(QStringLiteral("NanumGothic"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize((t.fontPoints * 4 + 2) / 3);
  return font;
}

QFont DialogFont(const DialogTemplate& t) {
  // Hangul glyphs of this font are wider, next to its Latin ones, than those the templates were
  // laid out with: one pixel less lets every text fit the rectangle meant for it.
  QFont font = LayoutFont(t);
  font.setPixelSize(font.pixelSize() - 1);
  return font;
}
