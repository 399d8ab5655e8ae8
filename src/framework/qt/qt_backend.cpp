// The framework's backend functions on Qt: the application, message boxes, the file chooser and
// calls carried to the window thread.
#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QSocketNotifier>
#include <QThread>
#include <climits>
#include <map>
#include <cstdlib>
#include <unistd.h>

#include "framework/backend.h"
#include "framework/qt/dialog_units.h"
#include "framework/qt/qt_accessible_combo.h"
#include "framework/qt/qt_button_release_filter.h"
#include "framework/qt/qt_dialog_view.h"
#include "framework/exception.h"
#include "framework/session_bus_address.h"
#include "framework/qt/window_thread_queue.h"
#include "framework/qt/xkb_state_filter.h"
#include "platform/desktop.h"

namespace {

QWidget* WindowOf(CDialog* dialog) {
  if (dialog == nullptr) return QApplication::activeWindow();
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (QtDialogView* view = ViewOfWidget(top); view && &view->Dialog() == dialog) return view->Window();
  }
  return QApplication::activeWindow();
}

// Every key press bound for one of our dialogs passes the dialog first, as a key-down message.
class DialogKeyFilter final : public QObject {
 protected:
  bool eventFilter(QObject* target, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* widget = qobject_cast<QWidget*>(target);
    QtDialogView* view = ViewOfWidget(widget);
    if (view == nullptr || !widget->isActiveWindow()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Space && key->modifiers() == Qt::AltModifier) {
      view->ShowWindowMenu(view->Window()->mapToGlobal(QPoint(0, 0)));
      return true;
    }
    UINT vk = 0;
    switch (key->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        vk = VK_RETURN;
        break;
      case Qt::Key_Escape:
        vk = VK_ESCAPE;
        break;
      default:
        return false;  // typing, Tab and Space work as the widgets do
    }
    return view->Dialog().UserKeyDown(vk);
  }
};

// Calls from other threads, woken in the event loop through a queued invocation.
WindowThreadQueue& Queue() {
  static WindowThreadQueue queue(
      [] { QMetaObject::invokeMethod(QCoreApplication::instance(), [] { Queue().Drain(); }, Qt::QueuedConnection); },
      framework::ReportException);
  return queue;
}

void TrackFocus(QWidget*, QWidget* now) {
  if (QtDialogView* view = ViewOfWidget(now)) {
    const int id = view->ControlOf(now);
    if (id != -1) view->Dialog().UserFocus(id);
  }
}

// "Label|pattern|Label|pattern||" -> Qt's "Label (patterns)" list.
QStringList NameFilters(const std::string& filter) {
  QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty()) break;
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    patterns.replace(QStringLiteral("*.*"), QStringLiteral("*"));
    QString label = parts[i];
    // Qt reads the patterns from the parentheses of the label.
    const auto open = label.lastIndexOf(QLatin1Char('('));
    if (open >= 0) label = label.left(open).trimmed();
    out << QStringLiteral("%1 (%2)").arg(label, patterns);
  }
  return out;
}

}  // namespace

namespace framework::backend {

std::unique_ptr<DialogView> CreateDialogView(CDialog& dialog, CDialog* owner) {
  return std::make_unique<QtDialogView>(dialog, owner);
}

int ShowMessageBox(CDialog* owner, const std::string& text, const std::string& caption, UINT type) {
  QMessageBox box(WindowOf(owner));
  box.setWindowTitle(QString::fromStdString(caption));
  box.setText(QString::fromStdString(text));
  switch (type & MB_ICONMASK) {
    case MB_ICONEXCLAMATION:
      box.setIcon(QMessageBox::Warning);
      break;
    case MB_ICONQUESTION:
      box.setIcon(QMessageBox::Question);
      break;
    case MB_ICONERROR:
      box.setIcon(QMessageBox::Critical);
      break;
    case MB_ICONINFORMATION:
      box.setIcon(QMessageBox::Information);
      break;
    default:
      break;
  }
  std::vector<std::pair<QPushButton*, int>> buttons;
  auto add = [&](const char* label, QMessageBox::ButtonRole role, int id) {
    buttons.emplace_back(box.addButton(QString::fromUtf8(label), role), id);
  };
  switch (type & MB_TYPEMASK) {
    case MB_YESNO:
      add("예(&Y)", QMessageBox::YesRole, IDYES);
      add("아니요(&N)", QMessageBox::NoRole, IDNO);
      break;
    case MB_OKCANCEL:
      add("확인", QMessageBox::AcceptRole, IDOK);
      add("취소", QMessageBox::RejectRole, IDCANCEL);
      break;
    default:
      add("확인", QMessageBox::AcceptRole, IDOK);
      break;
  }
  box.setDefaultButton(buttons.front().first);
  box.exec();
  for (const auto& [button, id] : buttons)
    if (box.clickedButton() == button) return id;
  return MessageBoxCancelAnswer(type);
}

bool ShowFileDialog(CDialog* owner, const FileDialogRequest& request, std::string* path) {
  QFileDialog chooser(WindowOf(owner));
  chooser.setOption(QFileDialog::DontUseNativeDialog);
  chooser.setAcceptMode(request.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  chooser.setFileMode(QFileDialog::AnyFile);  // a new name is accepted
  chooser.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
  chooser.setNameFilters(NameFilters(request.filter));
  chooser.setWindowTitle(QString::fromUtf8(request.open ? "열기" : "다른 이름으로 저장"));
  if (!request.initialName.empty()) chooser.selectFile(QString::fromStdString(request.initialName));
  if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return false;
  *path = chooser.selectedFiles().front().toStdString();
  return true;
}

void CloseModalBoxes() {
  // A menu runs a modal loop of its own too (the window menu).
  while (QWidget* popup = QApplication::activePopupWidget()) {
    if (!popup->close()) break;
  }
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible()) continue;
    if (auto* box = qobject_cast<QMessageBox*>(top)) {
      box->reject();
    } else if (auto* chooser = qobject_cast<QFileDialog*>(top)) {
      chooser->reject();
    }
  }
}

bool IsWindowThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app == nullptr || QThread::currentThread() == app->thread();
}

void RunOnWindowThread(const std::function<void()>& fn) {
  if (IsWindowThread()) {
    fn();
  } else {
    Queue().Call(fn);
  }
}

void PostToWindowThread(std::function<void()> fn) { Queue().Post(std::move(fn)); }

void WaitForThread(platform::ThreadHandle& thread) { Queue().WaitFor(thread); }

std::string ApplicationPath() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string("Tapora");
}

namespace {
std::map<int, QSocketNotifier*>& Watched() {
  static std::map<int, QSocketNotifier*> watched;
  return watched;
}
}  // namespace

void WatchDescriptor(int fd, std::function<void()> onReadable) {
  UnwatchDescriptor(fd);
  auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onReadable = std::move(onReadable)] { onReadable(); });
  Watched()[fd] = notifier;
}

void UnwatchDescriptor(int fd) {
  const auto it = Watched().find(fd);
  if (it == Watched().end()) return;
  // Disabled now, deleted later: this may run inside the notifier's own signal, and the descriptor's
  // number may be taken by a new connection at once.
  it->second->setEnabled(false);
  it->second->deleteLater();
  Watched().erase(it);
}

void CallSoon(std::function<void()> fn) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

int RunApplication(int argc, char** argv, const std::function<int()>& body) {
  // The window needs no OpenGL; probing for it costs start-up time and tens of megabytes.
  setenv("QT_XCB_GL_INTEGRATION", "none", 0);
  // The window lives where the input goes: on the platform the chosen desktop needs, which for X11
  // in a Wayland session means XWayland whatever the session asks.
  const platform::ToolkitPlatform toolkit = platform::ToolkitPlatformNeeded();
  setenv("QT_QPA_PLATFORM", toolkit.name, toolkit.required ? 1 : 0);
  // Qt's accessibility bridge looks the session bus up through libdbus, which may autolaunch one.
  SettleSessionBusAddress();
  QApplication app(argc, argv);
  // The Wayland app_id, which compositors match window rules and the desktop file by: the desktop
  // file's own name, so that Plasma shows its name and icon on the window.
  QGuiApplication::setDesktopFileName("org.tapora.Tapora");
  if (auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>()) {
    IgnorePointerButtonStateChanges(x11->connection());
  }
  InstallNamedComboAccessibility();
  DialogTemplate defaults;
  defaults.fontPoints = 9;
  app.setFont(DialogFont(defaults));
  DialogKeyFilter keys;
  app.installEventFilter(&keys);
  ButtonReleaseFilter releases;
  app.installEventFilter(&releases);
  QObject::connect(&app, &QApplication::focusChanged, &app, TrackFocus);
  return body();
}

}  // namespace framework::backend
