#pragma once
// The Win32 interface as the window's files take it. The project's own names come first:
// <windows.h> defines WM_USER, IDOK, IDCANCEL and LoadString as macros, which would otherwise
// rewrite the project's declarations of them. The macros keep the project's values, and the
// string table's LoadString stays the project's.

#include "base/notifications.h"
#include "base/resource.h"
#include "base/string_table.h"

#include <windows.h>
// After windows.h, which they build on.
#include <commctrl.h>

#undef LoadString
