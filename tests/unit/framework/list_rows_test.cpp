// The compact rows of a list view against the plainest model of them: a vector of rows of strings
// and a state per row, through a long run of mixed changes anywhere in the list.
#include "framework/list_rows.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

struct PlainRows {
  std::vector<std::vector<std::string>> cells;
  std::vector<UINT> states;
};

void ExpectSame(const ListRows& rows, const PlainRows& plain, std::size_t columns, int step) {
  ASSERT_EQ(rows.size(), plain.cells.size()) << "step " << step;
  for (std::size_t r = 0; r < plain.cells.size(); ++r) {
    for (std::size_t c = 0; c < columns + 1; ++c) {
      const std::string want = c < plain.cells[r].size() ? plain.cells[r][c] : "";
      ASSERT_EQ(rows.Text(r, c), want) << "step " << step << ", row " << r << ", column " << c;
    }
    ASSERT_EQ(rows.State(r), plain.states[r]) << "step " << step << ", row " << r;
  }
  std::size_t stated = 0;
  for (UINT s : plain.states) stated += s != 0;
  EXPECT_EQ(rows.States().size(), stated) << "step " << step << ": only rows with a state keep one";
}

TEST(ListRowsTest, MixedChangesAnywhereKeepEveryCellAndState) {
  std::mt19937 random(7);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  // Short texts, empty ones, and cells of 254, 255 and 300 bytes, which need a longer length.
  auto text = [&]() -> std::string {
    switch (pick(8)) {
      case 0: return "";
      case 1: return std::string(254 + pick(3), 'x');
      case 2: return std::string(300, 'y');
      default: return std::to_string(random() % 100000);
    }
  };
  ListRows rows;
  PlainRows plain;
  std::size_t columns = 3;
  for (int step = 0; step < 3000; ++step) {
    const std::size_t n = plain.cells.size();
    const std::size_t op = pick(n == 0 ? 1 : 9);
    if (step % 500 == 250) {  // a column put in before the others, now and then
      const std::size_t at = pick(columns + 1);
      rows.InsertColumn(at);
      for (auto& row : plain.cells) row.insert(row.begin() + static_cast<std::ptrdiff_t>(at), "");
      ++columns;
    } else if (op <= 2) {  // a row anywhere, the end included
      const std::size_t at = pick(n + 1);
      const std::string first = text();
      rows.Insert(at, first);
      std::vector<std::string> row(columns);
      row[0] = first;
      plain.cells.insert(plain.cells.begin() + static_cast<std::ptrdiff_t>(at), row);
      plain.states.insert(plain.states.begin() + static_cast<std::ptrdiff_t>(at), 0);
    } else if (op <= 5) {
      const std::size_t r = pick(n), c = pick(columns);
      const std::string t = text();
      rows.SetText(r, c, t);
      plain.cells[r][c] = t;
    } else if (op == 6) {
      const std::size_t r = pick(n);
      rows.Erase(r);
      plain.cells.erase(plain.cells.begin() + static_cast<std::ptrdiff_t>(r));
      plain.states.erase(plain.states.begin() + static_cast<std::ptrdiff_t>(r));
    } else if (op == 7) {
      const std::size_t r = pick(n);
      const UINT choices[] = {0, LVIS_SELECTED, LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED};
      const UINT s = choices[pick(4)];
      rows.SetState(r, s);
      plain.states[r] = s;
    } else {
      const UINT bits = pick(2) ? LVIS_SELECTED : LVIS_FOCUSED;
      rows.ClearStates(bits);
      for (UINT& s : plain.states) s &= ~bits;
    }
    ExpectSame(rows, plain, columns, step);
    if (testing::Test::HasFatalFailure()) return;
  }
  rows.Clear();
  EXPECT_TRUE(rows.empty());
  EXPECT_TRUE(rows.States().empty());
}

}  // namespace
