// The folder of the running program file, without a trailing separator.
// Empty until the main dialog's OnInitDialog sets it; the settings file and
// the two schedule files are found in it.
#pragma once

#include "platform/ui/wnd.h"

extern CString g_programFolder;
