// The system's file chooser, modal over its owner. Window thread.
#pragma once
#include <string>

#include "platform/types.h"

class CDialog;
class CWnd;

class CFileDialog {
 public:
  // filter: "Label|pattern|Label|pattern||"; the first pair is selected at first. Without
  // OFN_FILEMUSTEXIST a name that does not exist yet is accepted.
  CFileDialog(BOOL bOpenFileDialog, const char* lpszDefExt = nullptr, const char* lpszFileName = nullptr,
              DWORD dwFlags = 0, const char* lpszFilter = nullptr, CDialog* pParentWnd = nullptr);

  // IDOK when the user chose a file, IDCANCEL otherwise.
  int DoModal();
  // The chosen file's full path.
  std::string GetPathName() const { return path_; }

 private:
  bool open_;
  std::string defExt_;
  std::string fileName_;
  std::string filter_;
  CDialog* parent_;
  std::string path_;
};
