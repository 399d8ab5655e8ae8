// The playback workers of modes 2 and 3. Until playback exists they end the run at once, as a
// playback of an empty list does.
#include "engine/run_control.h"
#include "ui/tapora_dlg.h"

UINT PlayRecordingProc(void*) {
  if (!WaitForStartKeysUp()) return 0;
  g_pMainDlg->OnBnClickedStop();
  return 0;
}

UINT PlaySequenceProc(void*) {
  if (!WaitForStartKeysUp()) return 0;
  g_pMainDlg->OnBnClickedStop();
  return 0;
}
