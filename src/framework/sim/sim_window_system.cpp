#include "framework/sim/sim_window_system.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "framework/backend.h"
#include "framework/exception.h"
#include "platform/sim/sim_scheduler.h"

namespace framework::sim {
namespace {
void Fail(const std::string& what) { platform::sim::Scheduler::Get().ReportFailure(what); }

// Splits UTF-8 text into its characters.
std::vector<std::string> Characters(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = 1;
    const auto b = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length in bytes: 0xC3, which begins "é", gives 2, and 0xE2, which
    // begins "€", gives 3. Checking the largest bound first lets each test be a single comparison.
    if (b >= 0xF0) n = 4;
    else if (b >= 0xE0) n = 3;
    else if (b >= 0xC0) n = 2;
    // substr stops at the end of the text, so a character cut short there comes out shorter, and i
    // then passes the size and ends the loop.
    out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}

// The view draws nothing, so change notices are dropped: a test reads the ControlState itself.
// Running the modal loop means running the scripted session, and since that is a plain call which
// returns by itself, EndModalLoop has nothing to stop.
class SimDialogView final : public DialogView {
 public:
  explicit SimDialogView(CDialog& dialog) : dialog_(dialog) {}
  void ControlChanged(const ControlState&, ControlAspect) override {}
  void RowsChanged(const ControlState&, RowChange, int) override {}
  void FocusChanged(int) override {}
  void FrameChanged() override {}
  void RunModalLoop() override { WindowSystem::Get().RunModal(dialog_); }
  void EndModalLoop() override {}
  bool IsMinimized() const override { return false; }

 private:
  CDialog& dialog_;
};
}  // namespace

const ControlState& SimWindow::Control(int id) const {
  const ControlState* c = static_cast<const CDialog&>(dialog_).FindControl(id);
  // A wrong id in a test throws here instead of reading as an empty or unchecked control.
  if (c == nullptr) throw std::out_of_range("no control " + std::to_string(id));
  return *c;
}

std::string SimWindow::Text(int id) const { return Control(id).text; }
bool SimWindow::Enabled(int id) const { return Control(id).enabled; }
bool SimWindow::Visible(int id) const { return Control(id).visible; }
bool SimWindow::Checked(int id) const { return Control(id).check == BST_CHECKED; }
int SimWindow::Selection(int id) const { return Control(id).curSel; }
std::vector<std::string> SimWindow::Items(int id) const { return Control(id).items; }

std::vector<std::vector<std::string>> SimWindow::Rows(int id) const {
  const ControlState& c = Control(id);
  std::vector<std::vector<std::string>> rows(c.rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t col = 0; col < std::max<std::size_t>(c.columns.size(), 1); ++col) rows[r].emplace_back(c.rows.Text(r, col));
  return rows;
}

std::vector<UINT> SimWindow::RowStates(int id) const {
  const ControlState& c = Control(id);
  std::vector<UINT> states(c.rows.size());
  for (const auto& [row, state] : c.rows.States()) states[row] = state;
  return states;
}

bool SimWindow::Click(int id) {
  const ControlState& c = Control(id);
  // Checked before the focus moves, so a refused click leaves the dialog as it was.
  if (!c.enabled || !c.visible) return false;
  dialog_.UserFocus(id);
  dialog_.UserClick(id);
  return true;
}

void SimWindow::Type(int id, const std::string& text) {
  dialog_.UserFocus(id);
  std::string current;  // typing over the selected text replaces it
  // Each character sends the whole text so far: typing "12" reports "1" and then "12", so handlers
  // also see the half-typed value. An empty text sends no edit at all; clearing a field takes
  // SetText.
  for (const std::string& ch : Characters(text)) {
    current += ch;
    dialog_.UserEdit(id, current);
  }
}

void SimWindow::SetText(int id, const std::string& text) {
  dialog_.UserFocus(id);
  dialog_.UserEdit(id, text);
}

void SimWindow::Select(int id, int index) {
  dialog_.UserFocus(id);
  dialog_.UserSelect(id, index);
}

void SimWindow::SelectRow(int id, int row) {
  dialog_.UserFocus(id);
  dialog_.UserSelectRow(id, row);
}

WindowSystem& WindowSystem::Get() {
  static WindowSystem instance;
  return instance;
}

// The application path is not a script or a record and keeps its value.
void WindowSystem::Reset() {
  sessions_.clear();
  answers_.clear();
  files_.clear();
  boxes_.clear();
  fileDialogs_.clear();
}

void WindowSystem::OnNextModal(int templateId, std::function<void(SimWindow&)> session) {
  sessions_.push_back({templateId, std::move(session)});
}

void WindowSystem::AnswerNextMessageBox(int button, std::function<void()> whileOpen) {
  answers_.push_back({button, std::move(whileOpen)});
}
void WindowSystem::ChooseNextFile(std::string path, std::function<void()> whileOpen) {
  files_.push_back({true, std::move(path), std::move(whileOpen)});
}
// Shares the queue with ChooseNextFile, so choices and cancels are used up in the order they were
// scripted.
void WindowSystem::CancelNextFile() { files_.push_back({false, {}, {}}); }

void WindowSystem::RunModal(CDialog& dialog) {
  const int id = dialog.Template()->id;
  // Only the front session is looked at, so sessions must be scripted in the order the dialogs
  // open. On a mismatch the session stays queued and still counts as pending.
  if (sessions_.empty() || sessions_.front().templateId != id) {
    Fail("dialog " + std::to_string(id) + " opened but the test scripted no session for it");
    dialog.EndDialog(IDCANCEL);
    return;
  }
  // Taken off the queue before it runs, so that a dialog opened from inside the session finds its
  // own script at the front.
  auto session = std::move(sessions_.front().run);
  sessions_.pop_front();
  SimWindow window(dialog);
  session(window);
  // A session has to end its dialog, for instance by clicking a button that closes it. One left
  // open is reported and then cancelled, so that the modal call can return.
  if (!dialog.IsEnded()) {
    Fail("the session of dialog " + std::to_string(id) + " left it open");
    dialog.EndDialog(IDCANCEL);
  }
}

int WindowSystem::ShowMessageBox(const CDialog* owner, const std::string& text, const std::string& caption,
                                 UINT type) {
  // Recorded before the answer is looked up, so the box is on record even when nothing was
  // scripted, and whileOpen can already see it.
  boxes_.push_back({text, caption, type, owner});
  if (answers_.empty()) {
    Fail("message box \"" + text + "\" shown but the test scripted no answer");
    return MessageBoxCancelAnswer(type);
  }
  Answer answer = std::move(answers_.front());
  // Removed before whileOpen runs: a second box shown from there takes the next answer, not this
  // one again.
  answers_.pop_front();
  if (answer.whileOpen) answer.whileOpen();
  return answer.button;
}

bool WindowSystem::ShowFileDialog(const backend::FileDialogRequest& request, std::string* path) {
  fileDialogs_.push_back(request);
  if (files_.empty()) {
    Fail("file chooser shown but the test scripted no answer");
    return false;
  }
  FileAnswer a = std::move(files_.front());
  files_.pop_front();
  if (a.whileOpen) a.whileOpen();
  // The caller's path is written only on a confirmed choice; a cancel leaves it as it was.
  if (a.confirm) *path = a.path;
  return a.confirm;
}

}  // namespace framework::sim

namespace framework::backend {

std::unique_ptr<DialogView> CreateDialogView(CDialog& dialog, CDialog*) {
  return std::make_unique<sim::SimDialogView>(dialog);
}

int ShowMessageBox(CDialog* owner, const std::string& text, const std::string& caption, UINT type) {
  return sim::WindowSystem::Get().ShowMessageBox(owner, text, caption, type);
}

bool ShowFileDialog(CDialog*, const FileDialogRequest& request, std::string* path) {
  return sim::WindowSystem::Get().ShowFileDialog(request, path);
}

// A simulated box is answered before its call returns: none is ever left open.
void CloseModalBoxes() {}

bool IsWindowThread() { return platform::sim::Scheduler::Get().HoldsWindowThread(); }

void RunOnWindowThread(const std::function<void()>& fn) {
  // A call that throws ends there: the error is shown on the window thread and the caller goes on.
  platform::sim::Scheduler::Get().RunOnWindowThread([&] {
    try {
      fn();
    } catch (...) {
      framework::ReportException(std::current_exception());
    }
  });
}

void PostToWindowThread(std::function<void()> fn) { platform::sim::Scheduler::Get().PostToWindowThread(std::move(fn)); }

void WaitForThread(platform::ThreadHandle& thread) {
  // Time passes while the window thread waits, as it would on a real desktop.
  platform::sim::Scheduler::Get().AdvanceUntil([&] { return thread.Finished(); }, std::chrono::minutes(1));
  if (!thread.Finished()) {
    // Joining now would block for ever on a thread asleep in virtual time: end the test binary.
    std::fprintf(stderr, "a worker was waited for but did not end within a virtual minute\n");
    std::abort();
  }
}

std::string ApplicationPath() { return sim::WindowSystem::Get().ApplicationPath(); }

// The simulated platform reports on the window thread directly and reads no descriptor.
void WatchDescriptor(int, std::function<void()>) {}

void UnwatchDescriptor(int) {}

// No event loop runs under the tests: what would run soon runs now.
void CallSoon(std::function<void()> fn) { fn(); }

// The body runs at once on the calling thread, and its result becomes the exit code.
int RunApplication(int, char**, const std::function<int()>& body) { return body(); }

}  // namespace framework::backend
