// Resources as data: dialog templates, string table, images. The system registers its own at
// start (res/); backends look them up. Registration happens before any window exists; lookups from
// any thread.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"

enum class ControlKind {
  PushButton,
  BitmapButton,  // a push button that shows an image instead of text
  RadioButton,
  CheckBox,
  Edit,
  UpDown,
  ComboBox,  // drop-down list: no typing
  Label,
  GroupBox,
  ListView,  // report view
  Icon,
};

// Style bits of a control that the framework acts on.
enum ControlStyle : UINT {
  kStyleNone = 0,
  kGroup = 1u << 0,          // starts a group (radio groups end at the next control that has it)
  kTabStop = 1u << 1,
  kHidden = 1u << 2,
  kDisabled = 1u << 3,
  kDefaultButton = 1u << 4,
  kAutoScrollH = 1u << 5,    // edits: scroll horizontally as text is typed
  kBorder = 1u << 6,
  kVScroll = 1u << 7,
  kSingleSel = 1u << 8,      // list view: one selected row at most
  kShowSelAlways = 1u << 9,  // list view: selection shown without focus
  kAutomatic = 1u << 10,     // radio and check boxes change their own state when clicked
};

struct DialogRect {
  int x = 0, y = 0, w = 0, h = 0;  // dialog units
  friend bool operator==(const DialogRect&, const DialogRect&) = default;
};

struct ControlTemplate {
  int id = -1;  // -1: a control without an ID (labels, group boxes)
  ControlKind kind = ControlKind::Label;
  std::string text;
  DialogRect rect;
  UINT style = kStyleNone;
  std::vector<std::string> initItems;  // combo boxes: items the framework adds at dialog start
  int imageId = 0;                     // icons: the icon resource shown
  std::string accessibleName;          // what assistive technology reads; the text when empty
};

struct DialogTemplate {
  int id = 0;
  std::string caption;
  int width = 0, height = 0;  // client area, dialog units
  std::string fontName;
  int fontPoints = 9;
  bool systemMenu = true;
  bool minimizeBox = false;
  std::vector<ControlTemplate> controls;  // template order = tab order
};

// An image as rows of palette characters (XPM-like), so that resources stay readable text.
struct ImageResource {
  int id = 0;
  int width = 0, height = 0;
  std::vector<std::pair<char, std::uint32_t>> palette;  // character -> 0xRRGGBB (0xFF000000: transparent)
  std::vector<std::string> rows;
};

void RegisterDialogTemplate(DialogTemplate tmpl);
const DialogTemplate* FindDialogTemplate(int id);

void RegisterString(UINT id, std::string text);
// Empty when the table has no such string.
std::string LoadStringResource(UINT id);

void RegisterImage(ImageResource image);
const ImageResource* FindImage(int id);
