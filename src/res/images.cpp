// Bitmap 130 (the pick target shown on the pick and record buttons) and icon 128.
#include "res/resource_ids.h"
#include "res/templates.h"

// Draws the target as text, one character to a pixel: a red ring and dot with dark cross hairs
// that stop short of the dot.
ImageResource TargetBitmap() {
  ImageResource img;
  img.id = IDB_TARGET;
  img.width = 30;
  img.height = 30;
  // Each character used in the rows needs an entry here. The dot is a colour like the others,
  // light grey, so the picture brings its own background.
  img.palette = {{'.', 0x00F0F0F0u}, {'r', 0x00D02020u}, {'k', 0x00202020u}};
  // There must be as many strings as height and as many characters in each as width, here 30 by
  // 30. The cross hairs are two pixels thick, columns 14 and 15 and rows 14 and 15, because an
  // even size has no single middle line.
  img.rows = {
      "..............................",
      "............rrkkrr............",
      ".........rrrrrkkrrrrr.........",
      ".......rrrr...kk...rrrr.......",
      "......rrr.....kk.....rrr......",
      ".....rr.......kk.......rr.....",
      "....rr.....rrrkkrrr.....rr....",
      "...rr.....rrr.kk.rrr.....rr...",
      "...rr...rrr...kk...rrr...rr...",
      "..rr....rr....kk....rr....rr..",
      "..rr...rr.....kk.....rr...rr..",
      "..r...rr..............rr...r..",
      ".rr...rr.....rrrr.....rr...rr.",
      ".rr...r.....rrrrrr.....r...rr.",
      ".kkkkkkkkkk.rrrrrr.kkkkkkkkkk.",
      ".kkkkkkkkkk.rrrrrr.kkkkkkkkkk.",
      ".rr...r.....rrrrrr.....r...rr.",
      ".rr...rr.....rrrr.....rr...rr.",
      "..r...rr..............rr...r..",
      "..rr...rr.....kk.....rr...rr..",
      "..rr....rr....kk....rr....rr..",
      "...rr...rrr...kk...rrr...rr...",
      "...rr.....rrr.kk.rrr.....rr...",
      "....rr.....rrrkkrrr.....rr....",
      ".....rr.......kk.......rr.....",
      "......rrr.....kk.....rrr......",
      ".......rrrr...kk...rrrr.......",
      ".........rrrrrkkrrrrr.........",
      "............rrkkrr............",
      "..............................",
  };
  return img;
}

// Same scheme as TargetBitmap at 32 by 32; the About box shows this picture through the id
// IDR_MAINFRAME.
ImageResource ApplicationIcon() {
  ImageResource img;
  img.id = IDR_MAINFRAME;
  img.width = 32;
  img.height = 32;
  // The space is the only entry whose top byte is set; it fills the area around the disc, where
  // the other three are plain colours.
  img.palette = {{' ', 0xFF000000u}, {'b', 0x002F6FD0u}, {'d', 0x001B4A96u}, {'w', 0x00FFFFFFu}};
  // The spaces at both ends of a row count towards its 32 characters, so an editor that trims or
  // reflows them would break the shape.
  img.rows = {
      "                                ",
      "           dddddddddd           ",
      "         ddddbbbbbbdddd         ",
      "       dddbbbbbwwbbbbbddd       ",
      "      ddbbbbbbbwwbbbbbbbdd      ",
      "     ddbbbbbbbbwwbbbbbbbbdd     ",
      "    ddbbbbbbwwwwwwwwbbbbbbdd    ",
      "   ddbbbbbwwwwwwwwwwwwbbbbbdd   ",
      "   dbbbbbwwwbbbwwbbbwwwbbbbbd   ",
      "  ddbbbbwwwbbbbwwbbbbwwwbbbbdd  ",
      "  dbbbbwwwbbbbbwwbbbbbwwwbbbbd  ",
      " ddbbbbwwbbbbbbbbbbbbbbwwbbbbdd ",
      " ddbbbwwbbbbbbbbbbbbbbbbwwbbbdd ",
      " dbbbbwwbbbbbbwwwwbbbbbbwwbbbbd ",
      " dbbbbwwbbbbbwwwwwwbbbbbwwbbbbd ",
      " dbwwwwwwwwbbwwwwwwbbwwwwwwwwbd ",
      " dbwwwwwwwwbbwwwwwwbbwwwwwwwwbd ",
      " dbbbbwwbbbbbwwwwwwbbbbbwwbbbbd ",
      " dbbbbwwbbbbbbwwwwbbbbbbwwbbbbd ",
      " ddbbbwwbbbbbbbbbbbbbbbbwwbbbdd ",
      " ddbbbbwwbbbbbbbbbbbbbbwwbbbbdd ",
      "  dbbbbwwwbbbbbwwbbbbbwwwbbbbd  ",
      "  ddbbbbwwwbbbbwwbbbbwwwbbbbdd  ",
      "   dbbbbbwwwbbbwwbbbwwwbbbbbd   ",
      "   ddbbbbbwwwwwwwwwwwwbbbbbdd   ",
      "    ddbbbbbbwwwwwwwwbbbbbbdd    ",
      "     ddbbbbbbbbwwbbbbbbbbdd     ",
      "      ddbbbbbbbwwbbbbbbbdd      ",
      "       dddbbbbbwwbbbbbddd       ",
      "         ddddbbbbbbdddd         ",
      "           dddddddddd           ",
      "                                ",
  };
  return img;
}
