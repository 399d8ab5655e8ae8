// The rows of a list view, kept compact: the cells of all rows lie in one block of text, each row's
// cells together, and only the few rows that have a state (selected, focused) carry one. A list of a
// million rows costs a few tens of bytes a row. Window thread.
//
// Every change either happens whole or, when memory runs out (std::bad_alloc), not at all.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/messages.h"

class ListRows {
 public:
  std::size_t size() const { return starts_.size(); }
  bool empty() const { return starts_.empty(); }

  // The text of a cell; empty for a cell never set. row < size().
  std::string_view Text(std::size_t row, std::size_t col) const;
  // A new row at `at` (at most size()) whose first cell is `first`, its other cells empty.
  void Insert(std::size_t at, std::string_view first);
  void SetText(std::size_t row, std::size_t col, std::string_view text);
  void Erase(std::size_t row);
  // Removes every row and gives their memory back.
  void Clear();
  // An empty cell at column `at` of every row (a column inserted before existing ones).
  void InsertColumn(std::size_t at);

  // LVIS_* bits of a row.
  UINT State(std::size_t row) const;
  void SetState(std::size_t row, UINT state);
  // Clears these bits in every row.
  void ClearStates(UINT bits);
  // The rows whose state is not 0, in order, with their state.
  const std::vector<std::pair<std::uint32_t, UINT>>& States() const { return states_; }

 private:
  std::size_t End(std::size_t row) const;
  std::string_view RowText(std::size_t row) const;
  // Shifts the starts of the rows after `row` by delta bytes.
  void Shift(std::size_t row, std::ptrdiff_t delta);
  std::vector<std::pair<std::uint32_t, UINT>>::iterator StateOf(std::size_t row);

  // Each cell is its length (one byte under 255, else 255 and four bytes) then its bytes; a row's
  // trailing empty cells are left out.
  std::string cells_;
  std::vector<std::uint32_t> starts_;  // where each row's cells begin in cells_
  std::vector<std::pair<std::uint32_t, UINT>> states_;
};
