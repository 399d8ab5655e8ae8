// The simulated window system for tests: dialogs open without a screen, and a test drives them
// as a person would, scripts the answers to message boxes and file choosers, and reads back what
// the person would see. A modal window that the test did not script fails the test instead of
// hanging it. Window thread (the test's thread) only.
#pragma once
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "framework/backend.h"
#include "framework/dialog.h"

namespace framework::sim {

struct ShownMessageBox {
  std::string text;
  std::string caption;
  UINT type = 0;
  const CDialog* owner = nullptr;
};

// A person in front of one open dialog.
class SimWindow {
 public:
  explicit SimWindow(CDialog& dialog) : dialog_(dialog) {}
  CDialog& Dialog() { return dialog_; }

  // What is on the screen.
  std::string Text(int id) const;
  bool Enabled(int id) const;
  bool Visible(int id) const;
  bool Checked(int id) const;
  int Selection(int id) const;  // combo box: selected index or -1
  std::vector<std::string> Items(int id) const;
  // A list view's rows, each with one text per column, and each row's LVIS_* state.
  std::vector<std::vector<std::string>> Rows(int id) const;
  std::vector<UINT> RowStates(int id) const;
  const ControlState& Control(int id) const;
  int Focus() const { return dialog_.FocusId(); }
  std::string Caption() const { return dialog_.GetWindowText(); }

  // What the person does. Clicking a disabled or hidden control does nothing and returns false.
  bool Click(int id);
  // Puts the focus on the edit, selects its text and types text one character at a time.
  void Type(int id, const std::string& text);
  // Replaces the edit's whole text in one change (a paste over a selection, or clearing it).
  void SetText(int id, const std::string& text);
  void Select(int id, int index);
  void SelectRow(int id, int row);
  void SpinUp(int id, int steps = 1) { dialog_.UserSpin(id, -steps); }
  void SpinDown(int id, int steps = 1) { dialog_.UserSpin(id, steps); }
  void FocusOn(int id) { dialog_.UserFocus(id); }
  // A key pressed where the focus is; true when the dialog consumed it.
  bool PressKey(UINT vk) { return dialog_.UserKeyDown(vk); }
  void Close() { dialog_.UserClose(); }
  void SysCommand(UINT command) { dialog_.UserSysCommand(command); }

 private:
  CDialog& dialog_;
};

class WindowSystem {
 public:
  static WindowSystem& Get();

  // Forgets every script and record of the previous test.
  void Reset();

  // The next modal dialog built from templateId runs session while it is open.
  void OnNextModal(int templateId, std::function<void(SimWindow&)> session);
  // The next message box is answered with this button; whileOpen, if given, runs first, while the
  // box is shown (what a person does elsewhere meanwhile).
  void AnswerNextMessageBox(int button, std::function<void()> whileOpen = {});
  // The next file chooser confirms path, or is cancelled; whileOpen, if given, runs first, while the
  // chooser is shown.
  void ChooseNextFile(std::string path, std::function<void()> whileOpen = {});
  void CancelNextFile();

  const std::vector<ShownMessageBox>& MessageBoxes() const { return boxes_; }
  std::vector<backend::FileDialogRequest>& FileDialogs() { return fileDialogs_; }
  std::size_t PendingAnswers() const { return answers_.size(); }
  std::size_t PendingSessions() const { return sessions_.size(); }

  void SetApplicationPath(std::string path) { appPath_ = std::move(path); }
  const std::string& ApplicationPath() const { return appPath_; }

  // Backend entry points.
  void RunModal(CDialog& dialog);
  int ShowMessageBox(const CDialog* owner, const std::string& text, const std::string& caption, UINT type);
  bool ShowFileDialog(const backend::FileDialogRequest& request, std::string* path);

 private:
  struct Session {
    int templateId;
    std::function<void(SimWindow&)> run;
  };
  struct FileAnswer {
    bool confirm;
    std::string path;
    std::function<void()> whileOpen;
  };
  std::deque<Session> sessions_;
  struct Answer {
    int button;
    std::function<void()> whileOpen;
  };
  std::deque<Answer> answers_;
  std::deque<FileAnswer> files_;
  std::vector<ShownMessageBox> boxes_;
  std::vector<backend::FileDialogRequest> fileDialogs_;
  std::string appPath_ = "/usr/bin/Tapora";
};

}  // namespace framework::sim
