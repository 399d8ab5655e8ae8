// Images of the resource table as Qt pixmaps. Window thread.
#pragma once
#include <QIcon>
#include <QPixmap>

QPixmap PixmapOfImage(int id);
QIcon IconOfImage(int id);
