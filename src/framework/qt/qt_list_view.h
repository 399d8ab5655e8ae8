// A list view of a dialog drawn by Qt: a tree view without branches over a model that reads the
// dialog's own rows. No row is copied into Qt; a cell's text is made when the view asks for it.
// Window thread.
#pragma once
#include <QAbstractTableModel>
#include <QTreeView>

#include "framework/dialog.h"

class ListModel final : public QAbstractTableModel {
 public:
  // The list is control `index` of the dialog's model.
  ListModel(CDialog& dialog, int index, QObject* parent);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // What changed in the dialog's rows, told after the change: the view follows one row at a time.
  // An insertion or a reset throws std::bad_alloc, before the view is told, when the memory the
  // view will take to lay the rows out is not there.
  void RowInserted(int row);
  void RowRemoved(int row);
  void RowTextChanged(int row);
  // Every row anew, in one change.
  void Reset();
  void ColumnsChanged();

 private:
  const ControlState& List() const { return dialog_.Controls()[static_cast<std::size_t>(index_)]; }

  CDialog& dialog_;
  int index_;
  // What the view has been told: until it is told, a change in the dialog's rows stays unseen.
  int rows_ = 0;
  int columns_ = 1;
};

class ListView final : public QTreeView {
 public:
  ListView(CDialog& dialog, int index, QWidget* parent);
  ListModel* Rows() const { return rows_; }
  // Lays the rows out now, not at the next turn of the event loop: the memory that takes is taken
  // inside the command that filled the list, where running out of it can be handled.
  void LayOutNow() { executeDelayedItemsLayout(); }

 private:
  ListModel* rows_;
};
