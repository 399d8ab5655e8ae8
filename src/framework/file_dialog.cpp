/*
 * Gathers the chooser's settings at construction and hands them to the backend as one request when
 * run.
 */
#include "framework/file_dialog.h"

#include "framework/backend.h"
#include "framework/messages.h"
#include "framework/program_ending.h"

// Null strings become empty ones, since std::string cannot be built from a null pointer.
CFileDialog::CFileDialog(BOOL bOpenFileDialog, const char* lpszDefExt, const char* lpszFileName, DWORD,
                         const char* lpszFilter, CDialog* pParentWnd)
    : open_(bOpenFileDialog != FALSE),
      defExt_(lpszDefExt ? lpszDefExt : ""),
      fileName_(lpszFileName ? lpszFileName : ""),
      filter_(lpszFilter ? lpszFilter : ""),
      parent_(pParentWnd) {}

int CFileDialog::DoModal() {
  framework::backend::FileDialogRequest request;
  request.open = open_;
  request.defaultExtension = defExt_;
  request.initialName = fileName_;
  request.filter = filter_;
  std::string chosen;
  if (framework::ProgramEnding()) return IDCANCEL;
  if (!framework::backend::ShowFileDialog(parent_, request, &chosen)) return IDCANCEL;
  // Reached only on success, so a cancelled run keeps the path chosen earlier.
  path_ = chosen;
  return IDOK;
}
