#include "framework/list_rows.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace {
constexpr unsigned char kLongCell = 255;

void AppendCell(std::string& out, std::string_view text) {
  if (text.size() < kLongCell) {
    out.push_back(static_cast<char>(text.size()));
  } else {
    const auto n = static_cast<std::uint32_t>(text.size());
    out.push_back(static_cast<char>(kLongCell));
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(n >> (8 * i)));
  }
  out.append(text);
}

// The cell that starts at pos of a row's text; pos moves past it.
std::string_view NextCell(std::string_view row, std::size_t& pos) {
  std::size_t n = static_cast<unsigned char>(row[pos++]);
  if (n == kLongCell) {
    n = 0;
    for (int i = 0; i < 4; ++i) n |= static_cast<std::size_t>(static_cast<unsigned char>(row[pos++])) << (8 * i);
  }
  const std::string_view cell = row.substr(pos, n);
  pos += n;
  return cell;
}

// A row's cells with cell `col` replaced by text, trailing empty cells left out.
std::string WithCell(std::string_view row, std::size_t col, std::string_view text) {
  std::vector<std::string_view> cells;
  for (std::size_t pos = 0; pos < row.size();) cells.push_back(NextCell(row, pos));
  if (cells.size() <= col) cells.resize(col + 1);
  cells[col] = text;
  while (!cells.empty() && cells.back().empty()) cells.pop_back();
  std::string out;
  out.reserve(row.size() + text.size() + 5);
  for (std::string_view cell : cells) AppendCell(out, cell);
  return out;
}

// Offsets into the text are 32-bit: a list whose texts would pass 4 GiB has run out of room.
void CheckRoom(std::size_t have, std::size_t more) {
  if (more > std::numeric_limits<std::uint32_t>::max() - have) throw std::bad_alloc();
}
}  // namespace

std::size_t ListRows::End(std::size_t row) const { return row + 1 < starts_.size() ? starts_[row + 1] : cells_.size(); }

std::string_view ListRows::RowText(std::size_t row) const {
  return std::string_view(cells_).substr(starts_[row], End(row) - starts_[row]);
}

void ListRows::Shift(std::size_t row, std::ptrdiff_t delta) {
  for (std::size_t i = row + 1; i < starts_.size(); ++i) starts_[i] = static_cast<std::uint32_t>(starts_[i] + delta);
}

std::string_view ListRows::Text(std::size_t row, std::size_t col) const {
  const std::string_view text = RowText(row);
  std::size_t pos = 0;
  for (std::size_t i = 0; pos < text.size(); ++i) {
    const std::string_view cell = NextCell(text, pos);
    if (i == col) return cell;
  }
  return {};
}

void ListRows::Insert(std::size_t at, std::string_view first) {
  std::string row;
  if (!first.empty()) AppendCell(row, first);
  CheckRoom(cells_.size(), row.size());
  // Room first, growing as push_back would: once the text is in, nothing below can fail.
  if (starts_.size() == starts_.capacity()) starts_.reserve(std::max<std::size_t>(16, 2 * starts_.capacity()));
  const std::size_t start = at < starts_.size() ? starts_[at] : cells_.size();
  cells_.insert(start, row);
  starts_.insert(starts_.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint32_t>(start));
  Shift(at, static_cast<std::ptrdiff_t>(row.size()));
  for (auto& [r, s] : states_)
    if (r >= at) ++r;
}

void ListRows::SetText(std::size_t row, std::size_t col, std::string_view text) {
  const std::size_t start = starts_[row];
  const std::size_t end = End(row);
  if (row + 1 == starts_.size() && !text.empty()) {
    // A load fills its last row cell after cell: the next cell goes on the end.
    const std::string_view cellsNow = RowText(row);
    std::size_t cells = 0;
    for (std::size_t pos = 0; pos < cellsNow.size(); ++cells) NextCell(cellsNow, pos);
    if (col == cells) {
      std::string cell;
      AppendCell(cell, text);
      CheckRoom(cells_.size(), cell.size());
      cells_.append(cell);
      return;
    }
  }
  const std::string changed = WithCell(RowText(row), col, text);
  CheckRoom(cells_.size() - (end - start), changed.size());
  cells_.replace(start, end - start, changed);
  Shift(row, static_cast<std::ptrdiff_t>(changed.size()) - static_cast<std::ptrdiff_t>(end - start));
}

void ListRows::Erase(std::size_t row) {
  const std::size_t start = starts_[row];
  const std::size_t length = End(row) - start;
  cells_.erase(start, length);
  starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(row));
  for (std::size_t i = row; i < starts_.size(); ++i) starts_[i] = static_cast<std::uint32_t>(starts_[i] - length);
  states_.erase(std::remove_if(states_.begin(), states_.end(), [&](const auto& e) { return e.first == row; }), states_.end());
  for (auto& [r, s] : states_)
    if (r > row) --r;
}

void ListRows::Clear() {
  std::string().swap(cells_);
  std::vector<std::uint32_t>().swap(starts_);
  std::vector<std::pair<std::uint32_t, UINT>>().swap(states_);
}

void ListRows::InsertColumn(std::size_t at) {
  std::string cells;
  std::vector<std::uint32_t> starts;
  cells.reserve(cells_.size() + starts_.size());
  starts.reserve(starts_.size());
  for (std::size_t row = 0; row < starts_.size(); ++row) {
    starts.push_back(static_cast<std::uint32_t>(cells.size()));
    const std::string_view text = RowText(row);
    std::size_t pos = 0;
    for (std::size_t col = 0; pos < text.size(); ++col) {
      if (col == at) AppendCell(cells, {});
      AppendCell(cells, NextCell(text, pos));
    }
    CheckRoom(cells.size(), 0);
  }
  cells_.swap(cells);
  starts_.swap(starts);
}

std::vector<std::pair<std::uint32_t, UINT>>::iterator ListRows::StateOf(std::size_t row) {
  return std::lower_bound(states_.begin(), states_.end(), row, [](const auto& e, std::size_t r) { return e.first < r; });
}

UINT ListRows::State(std::size_t row) const {
  const auto it = const_cast<ListRows*>(this)->StateOf(row);
  return it != states_.end() && it->first == row ? it->second : 0;
}

void ListRows::SetState(std::size_t row, UINT state) {
  const auto it = StateOf(row);
  const bool has = it != states_.end() && it->first == row;
  if (state == 0) {
    if (has) states_.erase(it);
  } else if (has) {
    it->second = state;
  } else {
    states_.insert(it, {static_cast<std::uint32_t>(row), state});
  }
}

void ListRows::ClearStates(UINT bits) {
  for (auto& e : states_) e.second &= ~bits;
  states_.erase(std::remove_if(states_.begin(), states_.end(), [](const auto& e) { return e.second == 0; }), states_.end());
}
