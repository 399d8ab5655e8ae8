// Dialog units to pixels with the base units of the dialog's font, as dialog templates are laid out.
// Window thread.
#pragma once
#include <QFont>
#include <QRect>

#include "framework/resources.h"

struct DialogBaseUnits {
  int x = 0;  // average character width of the font
  int y = 0;  // character height of the font
};

DialogBaseUnits BaseUnitsOf(const QFont& font);
QRect ToPixels(const DialogRect& r, DialogBaseUnits units);
QSize ToPixels(int width, int height, DialogBaseUnits units);
// The font a template names, mapped to one that has Hangul: LayoutFont gives the base units,
// DialogFont draws the texts.
QFont LayoutFont(const DialogTemplate& t);
QFont DialogFont(const DialogTemplate& t);
