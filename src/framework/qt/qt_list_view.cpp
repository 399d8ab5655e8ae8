#include "framework/qt/qt_list_view.h"

#include <QHeaderView>
#include <algorithm>
#include <bit>
#include <new>

namespace {
// A tree view keeps a record of every row it lays out (40 bytes in Qt 6) in a list that grows by
// powers of two, and Qt's widgets end the program when such an allocation fails instead of
// throwing. So the room a list of `rows` will take is asked for here first, where running out
// throws std::bad_alloc before Qt is told of the rows, and given back at once for Qt to take.
constexpr std::size_t kLayoutBytesPerRow = 48;
constexpr std::size_t kRowsWorthChecking = 4096;

void CheckLayoutRoom(std::size_t rows) {
  if (rows < kRowsWorthChecking) return;
  void* volatile room = ::operator new(std::bit_ceil(rows * kLayoutBytesPerRow));
  ::operator delete(room);
}
}  // namespace

ListModel::ListModel(CDialog& dialog, int index, QObject* parent)
    : QAbstractTableModel(parent), dialog_(dialog), index_(index) {}

int ListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int ListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

QVariant ListModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  const ListRows& rows = List().rows;
  // Between a change of the rows and the view's being told of it, the view may ask for a row that
  // is gone.
  if (!index.isValid() || index.row() >= rows_ || static_cast<std::size_t>(index.row()) >= rows.size()) return {};
  const std::string_view text = rows.Text(static_cast<std::size_t>(index.row()), static_cast<std::size_t>(index.column()));
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  const auto& columns = List().columns;
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < static_cast<int>(columns.size()))
    return QString::fromStdString(columns[static_cast<std::size_t>(section)].text);
  return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags ListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

void ListModel::RowInserted(int row) {
  if (row < 0 || row > rows_) return;
  CheckLayoutRoom(static_cast<std::size_t>(rows_) + 1);
  beginInsertRows({}, row, row);
  ++rows_;
  endInsertRows();
}

void ListModel::RowRemoved(int row) {
  if (row < 0 || row >= rows_) return;
  beginRemoveRows({}, row, row);
  --rows_;
  endRemoveRows();
}

void ListModel::RowTextChanged(int row) {
  if (row < 0 || row >= rows_) return;
  emit dataChanged(index(row, 0), index(row, columns_ - 1), {Qt::DisplayRole, Qt::EditRole});
}

void ListModel::Reset() {
  CheckLayoutRoom(List().rows.size());
  beginResetModel();
  rows_ = static_cast<int>(List().rows.size());
  columns_ = std::max(1, static_cast<int>(List().columns.size()));
  endResetModel();
}

void ListModel::ColumnsChanged() {
  if (std::max(1, static_cast<int>(List().columns.size())) != columns_) {
    Reset();
  } else {
    emit headerDataChanged(Qt::Horizontal, 0, columns_ - 1);
  }
}

ListView::ListView(CDialog& dialog, int index, QWidget* parent) : QTreeView(parent), rows_(new ListModel(dialog, index, this)) {
  setModel(rows_);
  // As QTreeWidget sets its header: a click on a column's title does nothing.
  header()->setSectionsClickable(false);
}
