#include "framework/qt/qt_list_view.h"

#include <QHeaderView>
#include <algorithm>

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
