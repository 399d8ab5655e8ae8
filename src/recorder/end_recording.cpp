// The end of a recording, reached by F10 (hotkey 1000) while the hooks are installed. Recording
// itself is not built yet, so m_bRecording never becomes 1 and this is never reached.
#include "ui/tapora_dlg.h"

void CTaporaDlg::EndRecording() {}
