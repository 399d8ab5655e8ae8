/*
 * Defines the shared setup dialog, constructed during static initialisation.
 */
#include "dialogs/setup_dlg.h"

CSetupDlg g_setupDlg;
