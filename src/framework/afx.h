// Everything the system's code uses of the dialog framework.
#pragma once
#include "framework/app.h"
#include "framework/capture.h"
#include "framework/controls.h"
#include "framework/data_exchange.h"
#include "framework/dialog.h"
#include "framework/format.h"
#include "framework/locked_string.h"
#include "framework/message_time.h"
#include "framework/messages.h"
#include "framework/resources.h"
#include "framework/win_thread.h"
#include "framework/wnd.h"
