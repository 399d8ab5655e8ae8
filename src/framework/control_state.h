// What one control of an open dialog holds: the model that backends draw and that the control
// wrappers read and change. Window thread only.
#pragma once
#include <string>
#include <vector>

#include "framework/list_rows.h"
#include "framework/resources.h"

struct ListColumn {
  std::string text;
  int width = 0;  // pixels
  int format = 0;
};

struct ControlState {
  const ControlTemplate* tmpl = nullptr;
  int id = -1;
  ControlKind kind = ControlKind::Label;
  std::string text;
  bool enabled = true;
  bool visible = true;
  UINT check = 0;  // BST_CHECKED or BST_UNCHECKED
  int imageId = 0;  // bitmap shown on a bitmap button
  bool selectAll = false;  // edits: the whole text is selected (after a failed read)
  // Off while the program changes the control in many steps: the backend is told nothing until it
  // is on again, and then redraws the whole control once.
  bool redraw = true;
  // Combo boxes.
  std::vector<std::string> items;
  int curSel = -1;
  // List views.
  std::vector<ListColumn> columns;
  ListRows rows;
  int selectionMark = -1;
  DWORD extendedStyle = 0;
};

// Which part of a control changed, so a backend redraws only that.
enum class ControlAspect { Text, Enabled, Visible, Check, Image, Items, Selection, Columns, Rows };
// What a backend draws of a control it shows anew; Items and Rows include their selection.
constexpr ControlAspect kEveryAspect[] = {ControlAspect::Text,  ControlAspect::Enabled, ControlAspect::Visible,
                                          ControlAspect::Check, ControlAspect::Image,   ControlAspect::Items,
                                          ControlAspect::Columns, ControlAspect::Rows};

// What happened to the rows of a list view, so a backend changes that row alone.
// BroughtIntoView changes nothing in the row: the list scrolls until it is in view.
enum class RowChange { Inserted, Removed, TextChanged, AllRemoved, BroughtIntoView };
