/*
 * Hands the program's dialog templates, strings and images to the framework in one pass behind a
 * once flag, so repeated calls register nothing twice.
 */
#include "res/resources.h"

#include <mutex>

#include "framework/resources.h"
#include "res/resource_ids.h"
#include "res/templates.h"

// Concurrent callers wait until the first has finished. Should a registration throw, the flag
// stays unset and the next call starts again from the first template.
void RegisterTaporaResources() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterDialogTemplate(MainDialogTemplate());
    RegisterDialogTemplate(AboutDialogTemplate());
    RegisterDialogTemplate(SetupDialogTemplate());
    RegisterDialogTemplate(SequenceDialogTemplate());
    RegisterString(IDS_ABOUTBOX, "Tapora 정보(&A)...");
    RegisterString(IDP_SOCKETS_INIT_FAILED, "Windows 소켓을 초기화하지 못했습니다.");
    RegisterImage(TargetBitmap());
    RegisterImage(ApplicationIcon());
  });
}
