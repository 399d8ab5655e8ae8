#include "framework/qt/qt_dialog_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <algorithm>
#include <set>
#include <vector>

#include "framework/qt/qt_images.h"
#include "framework/qt/qt_list_view.h"
#include "framework/qt/qt_updown.h"

namespace {
// Holds plain pointers without owning them: the constructor adds a view and the destructor removes
// it, so an entry is not left dangling.
std::set<QtDialogView*>& Views() {
  static std::set<QtDialogView*> views;
  return views;
}

QString Qs(const std::string& s) { return QString::fromStdString(s); }

// Sets a flag for a scope and puts back its value however the scope ends (a refresh that runs out
// of memory throws).
class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag_(flag), was_(flag) { flag = true; }
  ~FlagScope() { flag_ = was_; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
  bool was_;
};

// Template texts mark mnemonics with '&' as Qt does; labels show them literally unless escaped.
QString AccessibleNameOf(const ControlState& c) {
  // The template text stands in when no accessible name is given. "&Save\nall" becomes "Save all".
  std::string name = c.tmpl->accessibleName.empty() ? c.tmpl->text : c.tmpl->accessibleName;
  QString q = Qs(name);
  q.remove(QLatin1Char('&'));
  q.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return q;
}
}  // namespace

// Routes closing and the context menu to the view, and makes reject() do nothing so that QDialog
// does not hide the window behind the dialog's back.
class TemplateWindow final : public QDialog {
 public:
  TemplateWindow(QtDialogView& view, QWidget* parent) : QDialog(parent), view_(view) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    // The dialog decides: its close handling ends it (or not) through the framework.
    event->ignore();
    view_.Dialog().UserClose();
  }
  void reject() override {}  // Escape goes through the dialog's own key handling
  void contextMenuEvent(QContextMenuEvent* event) override { view_.ShowWindowMenu(event->globalPos()); }

 private:
  QtDialogView& view_;
};

// Compares top-level windows, so a child at any depth finds its view. A widget inside a popup,
// such as an open combo list, has the popup as its window and yields null.
QtDialogView* ViewOfWidget(const QWidget* widget) {
  if (widget == nullptr) return nullptr;
  const QWidget* top = widget->window();
  for (QtDialogView* v : Views())
    if (v->Window() == top) return v;
  return nullptr;
}

// The owner's window becomes the Qt parent; with no owner, or an owner that has no view, the
// parent stays null and the window is treated as a main window. Font and units must be settled
// before the controls are created, because CreateWidget converts their rectangles with units_.
QtDialogView::QtDialogView(CDialog& dialog, CDialog* owner) : dialog_(dialog) {
  QWidget* parent = nullptr;
  if (owner != nullptr) {
    for (QtDialogView* v : Views())
      if (&v->Dialog() == owner) parent = v->Window();
  }
  window_ = new TemplateWindow(*this, parent);
  const DialogTemplate& t = *dialog.Template();
  window_->setFont(DialogFont(t));
  // Rectangles are measured with the layout font, while the text is drawn with the dialog font set
  // above, so the two may differ.
  units_ = BaseUnitsOf(LayoutFont(t));

  // CustomizeWindowHint switches off Qt's default title bar buttons, leaving those named here and
  // below.
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
  if (t.systemMenu) flags |= Qt::WindowSystemMenuHint;
  if (t.minimizeBox) flags |= Qt::WindowMinimizeButtonHint;
  // Qt::Dialog includes the Qt::Window bit, so clearing it removes both and Qt::Window has to be
  // put back.
  if (parent == nullptr) flags = (flags & ~Qt::Dialog) | Qt::Window;  // its own taskbar entry
  window_->setWindowFlags(flags);
  window_->setWindowModality(Qt::ApplicationModal);
  window_->setFixedSize(ToPixels(t.width, t.height, units_));
  window_->setAccessibleName(Qs(t.caption));
  Views().insert(this);

  for (ControlState& c : dialog.Controls()) CreateWidget(c);
  // Group boxes are drawn under the controls they frame.
  for (auto& [index, widget] : widgets_)
    if (qobject_cast<QGroupBox*>(widget)) widget->lower();
  FrameChanged();
}

// Leaves the registry first, so that lookups no longer find a window being destroyed. Deleting the
// window also deletes its child widgets and ends the connections whose handlers capture this. A
// view must go before its owner's view: Qt deletes child windows with their parent, which would
// leave window_ dangling here.
QtDialogView::~QtDialogView() {
  Views().erase(this);
  delete window_;
}

QWidget* QtDialogView::Window() const { return window_; }

// Climbs from an inner part, such as an arrow of an up-down or a list's viewport, to the widget
// registered for the control. The result is the control's id, not its index; null and the window
// itself give -1.
int QtDialogView::ControlOf(const QWidget* widget) const {
  for (const QWidget* w = widget; w != nullptr && w != window_; w = w->parentWidget()) {
    auto it = ids_.find(w);
    if (it != ids_.end()) return it->second;
  }
  return -1;
}

void QtDialogView::CreateWidget(ControlState& c) {
  const int id = c.id;
  const QRect rect = ToPixels(c.tmpl->rect, units_);
  QWidget* w = nullptr;
  switch (c.kind) {
    case ControlKind::PushButton:
    case ControlKind::BitmapButton: {
      auto* b = new QPushButton(Qs(c.text), window_);
      b->setAutoDefault(false);
      b->setDefault(c.tmpl->style & kDefaultButton);
      QObject::connect(b, &QPushButton::clicked, window_, [this, id] {
        if (!updating_) dialog_.UserClick(id);
      });
      w = b;
      break;
    }
    case ControlKind::RadioButton:
    case ControlKind::CheckBox: {
      QAbstractButton* b = c.kind == ControlKind::RadioButton ? static_cast<QAbstractButton*>(new QRadioButton(Qs(c.text), window_))
                                                              : static_cast<QAbstractButton*>(new QCheckBox(Qs(c.text), window_));
      QObject::connect(b, &QAbstractButton::clicked, window_, [this, id, b] {
        if (updating_) return;
        // The model owns the check state: show its answer, not the widget's own toggle.
        dialog_.UserClick(id);
        if (const ControlState* now = dialog_.FindControl(id)) {
          const QSignalBlocker block(b);
          b->setChecked(now->check == BST_CHECKED);
        }
      });
      w = b;
      break;
    }
    case ControlKind::Edit: {
      auto* e = new QLineEdit(window_);
      e->setFrame(c.tmpl->style & kBorder);
      QObject::connect(e, &QLineEdit::textEdited, window_, [this, id](const QString& text) {
        if (!updating_) dialog_.UserEdit(id, text.toStdString());
      });
      w = e;
      break;
    }
    case ControlKind::UpDown:
      w = new UpDownWidget(window_, [this, id](int step) { dialog_.UserSpin(id, step); });
      break;
    case ControlKind::ComboBox: {
      auto* box = new QComboBox(window_);
      box->setEditable(false);
      QObject::connect(box, &QComboBox::currentIndexChanged, window_, [this, id](int index) {
        if (!updating_ && index >= 0) dialog_.UserSelect(id, index);
      });
      w = box;
      break;
    }
    case ControlKind::Label: {
      auto* label = new QLabel(Qs(c.text), window_);
      label->setTextFormat(Qt::PlainText);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      w = label;
      break;
    }
    case ControlKind::Icon: {
      auto* label = new QLabel(window_);
      label->setPixmap(PixmapOfImage(c.imageId));
      w = label;
      break;
    }
    case ControlKind::GroupBox:
      w = new QGroupBox(Qs(c.text), window_);
      w->setFocusPolicy(Qt::NoFocus);
      break;
    case ControlKind::ListView: {
      auto* list = new ListView(dialog_, static_cast<int>(&c - dialog_.Controls().data()), window_);
      list->setRootIsDecorated(false);
      list->setUniformRowHeights(true);
      list->setSelectionMode(QAbstractItemView::SingleSelection);
      list->setSelectionBehavior(QAbstractItemView::SelectRows);
      list->header()->setStretchLastSection(false);
      list->header()->setSectionsMovable(false);
      // The selection, not the current row: a Ctrl+click clears it, and the keyboard focus
      // entering the list makes a row current without selecting it.
      QObject::connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, window_, [this, id, list] {
        if (updating_) return;
        const QModelIndexList selected = list->selectionModel()->selectedIndexes();
        if (selected.isEmpty()) {
          dialog_.UserClearRowSelection(id);
        } else {
          dialog_.UserSelectRow(id, selected.front().row());
        }
      });
      w = list;
      break;
    }
  }
  // A combo box's template height includes its open list.
  QRect r = rect;
  if (c.kind == ControlKind::ComboBox) r.setHeight(ToPixels(DialogRect{0, 0, 0, 14}, units_).height());
  w->setGeometry(r);
  w->setAccessibleName(AccessibleNameOf(c));
  if (auto* updown = dynamic_cast<UpDownWidget*>(w)) updown->setArrowNames(AccessibleNameOf(c));
  if (c.tmpl->style & kTabStop) {
    w->setFocusPolicy(Qt::StrongFocus);
  } else if (c.kind == ControlKind::RadioButton || c.kind == ControlKind::Label) {
    w->setFocusPolicy(c.kind == ControlKind::RadioButton ? Qt::ClickFocus : Qt::NoFocus);
  }
  const int index = static_cast<int>(&c - dialog_.Controls().data());
  widgets_[index] = w;
  ids_[w] = id;
  for (ControlAspect a : kEveryAspect) Refresh(c, a);
}

void QtDialogView::ControlChanged(const ControlState& control, ControlAspect aspect) { Refresh(control, aspect); }

void QtDialogView::Refresh(const ControlState& c, ControlAspect aspect) {
  const int index = static_cast<int>(&c - dialog_.Controls().data());
  auto it = widgets_.find(index);
  if (it == widgets_.end()) return;
  QWidget* w = it->second;
  const FlagScope updating(updating_);
  switch (aspect) {
    case ControlAspect::Enabled:
      w->setEnabled(c.enabled);
      break;
    case ControlAspect::Visible:
      w->setVisible(c.visible);
      break;
    case ControlAspect::Text:
      if (auto* e = qobject_cast<QLineEdit*>(w)) {
        if (e->text() != Qs(c.text)) e->setText(Qs(c.text));
      } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        b->setText(Qs(c.text));
      } else if (auto* l = qobject_cast<QLabel*>(w)) {
        if (c.kind == ControlKind::Label) {
          l->setText(Qs(c.text));
          // A named label hides its text from assistive technology; the description carries it.
          if (!c.tmpl->accessibleName.empty()) l->setAccessibleDescription(Qs(c.text));
        }
      } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
        g->setTitle(Qs(c.text));
      }
      break;
    case ControlAspect::Check:
      if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->isCheckable()) {
        // An exclusive radio cannot be unchecked directly; the model may leave a whole group unchecked.
        const bool exclusive = b->autoExclusive();
        if (c.check != BST_CHECKED && exclusive) b->setAutoExclusive(false);
        b->setChecked(c.check == BST_CHECKED);
        b->setAutoExclusive(exclusive);
      }
      break;
    case ControlAspect::Image:
      if (auto* b = qobject_cast<QPushButton*>(w); b && c.imageId != 0) {
        const QPixmap pixmap = PixmapOfImage(c.imageId);
        b->setIcon(QIcon(pixmap));
        b->setIconSize(pixmap.size().boundedTo(w->size() - QSize(4, 4)));
      }
      break;
    case ControlAspect::Items:
    case ControlAspect::Selection:
      if (auto* box = qobject_cast<QComboBox*>(w)) {
        if (aspect == ControlAspect::Items) {
          box->clear();
          for (const std::string& item : c.items) box->addItem(Qs(item));
        }
        box->setCurrentIndex(c.curSel);
      } else if (auto* list = dynamic_cast<ListView*>(w)) {
        // A shown view scrolls to a new current row; the model's list does not, or a sequence
        // that plays would pull the list back to its row at every entry.
        const bool autoScroll = list->hasAutoScroll();
        list->setAutoScroll(false);
        // The new selection replaces the old in one change: a row that plays never shows beside
        // the one before it, to the eye or to assistive technology.
        QItemSelection selection;
        std::vector<int> wanted;
        int current = -1;
        const int shown = list->Rows()->rowCount();
        for (const auto& [at, s] : c.rows.States()) {
          const int i = static_cast<int>(at);
          if (i >= shown) break;
          if (s & LVIS_SELECTED) {
            const QModelIndex row = list->Rows()->index(i, 0);
            selection.select(row, row);
            wanted.push_back(i);
          }
          if (s & LVIS_FOCUSED) current = i;
        }
        QItemSelectionModel* model = list->selectionModel();
        std::vector<int> selected;
        for (const QModelIndex& row : model->selectedRows()) selected.push_back(row.row());
        std::sort(selected.begin(), selected.end());
        if (selected != wanted) model->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        if (current >= 0) model->setCurrentIndex(list->Rows()->index(current, 0), QItemSelectionModel::NoUpdate);
        list->setAutoScroll(autoScroll);
      } else if (auto* e = qobject_cast<QLineEdit*>(w); e && c.selectAll) {
        e->selectAll();
      }
      break;
    case ControlAspect::Columns:
      if (auto* list = dynamic_cast<ListView*>(w)) {
        list->Rows()->ColumnsChanged();
        list->setHeaderHidden(c.columns.empty());
        for (int i = 0; i < static_cast<int>(c.columns.size()); ++i) list->setColumnWidth(i, c.columns[static_cast<std::size_t>(i)].width);
      }
      break;
    case ControlAspect::Rows:
      if (auto* list = dynamic_cast<ListView*>(w)) {
        list->Rows()->Reset();
        list->LayOutNow();
        Refresh(c, ControlAspect::Selection);
      }
      break;
  }
}

void QtDialogView::RowsChanged(const ControlState& c, RowChange change, int row) {
  const int index = static_cast<int>(&c - dialog_.Controls().data());
  auto it = widgets_.find(index);
  if (it == widgets_.end()) return;
  auto* list = dynamic_cast<ListView*>(it->second);
  if (list == nullptr) return;
  const FlagScope updating(updating_);
  // One row at a time: the rest of the list, its scroll position and its selection stay.
  switch (change) {
    case RowChange::Inserted:
      list->Rows()->RowInserted(row);
      break;
    case RowChange::Removed:
      list->Rows()->RowRemoved(row);
      // A single-selection view selects a neighbour of a removed selected row; the model did not.
      Refresh(c, ControlAspect::Selection);
      break;
    case RowChange::TextChanged:
      list->Rows()->RowTextChanged(row);
      break;
    case RowChange::AllRemoved:
      list->Rows()->Reset();
      break;
    case RowChange::BroughtIntoView:
      list->scrollTo(list->Rows()->index(row, 0));
      break;
  }
}

// An unknown id, or a control without a widget, leaves the focus where it is. With
// OtherFocusReason a line edit does not select its text by itself, so the model's selectAll
// decides.
void QtDialogView::FocusChanged(int id) {
  const ControlState* c = dialog_.FindControl(id);
  if (c == nullptr) return;
  auto it = widgets_.find(static_cast<int>(c - dialog_.Controls().data()));
  if (it == widgets_.end()) return;
  it->second->setFocus(Qt::OtherFocusReason);
  if (auto* e = qobject_cast<QLineEdit*>(it->second); e && c->selectAll) e->selectAll();
}

void QtDialogView::FrameChanged() {
  window_->setWindowTitle(Qs(dialog_.GetWindowText()));
  // A dialog without an icon leaves the window's current one in place.
  if (HICON icon = dialog_.Icon()) window_->setWindowIcon(IconOfImage(icon->id));
}

void QtDialogView::RunModalLoop() {
  // No position in the templates: the main window is centred on the screen, the others on it.
  const QRect around = window_->parentWidget() ? window_->parentWidget()->frameGeometry()
                                               : QGuiApplication::primaryScreen()->availableGeometry();
  // On a 1920 by 1080 area at the origin the centre is (959, 539), so a 400 by 300 window goes to
  // (759, 389).
  window_->move(around.center() - QPoint(window_->width() / 2, window_->height() / 2));
  window_->show();
  if (dialog_.FocusId() != 0) FocusChanged(dialog_.FocusId());
  // The dialog may have ended before this point. Quitting a loop that is not running has no
  // effect, so entering it then would wait for a quit that has already passed.
  if (!dialog_.IsEnded()) loop_.exec();
  window_->hide();
}

void QtDialogView::EndModalLoop() { loop_.quit(); }

bool QtDialogView::IsMinimized() const { return window_->isMinimized(); }

// Runs until the menu closes; with no entries nothing is shown. Command 0 stands for a separator.
void QtDialogView::ShowWindowMenu(const QPoint& global) {
  const auto& items = dialog_.SystemMenuItems();
  if (items.empty()) return;
  QMenu menu(window_);
  for (const auto& [command, text] : items) {
    if (command == 0) {
      menu.addSeparator();
    } else {
      QAction* action = menu.addAction(Qs(text));
      // The init-capture copies the value, since C++17 lambdas cannot capture a structured binding
      // directly.
      QObject::connect(action, &QAction::triggered, window_, [this, command = command] { dialog_.UserSysCommand(command); });
    }
  }
  menu.exec(global);
}
