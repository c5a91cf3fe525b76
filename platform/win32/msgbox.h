// Message boxes never block: the text goes to standard error and to a hook a host (or a test)
// sets, and the box is answered with IDOK at once.
#pragma once

#include "platform/win32/export.h"
#include "platform/win32/types.h"

namespace win32 {
typedef void (*MessageBoxHook)(const char* text, const char* caption, UINT type);
// Every MessageBoxA from now on also calls hook (on the calling thread); null sets none.
WINAPI_EXPORT void SetMessageBoxHook(MessageBoxHook hook);
}  // namespace win32

extern "C" {
// Writes "caption: text" and a line end to standard error, calls the hook with the texts (never
// null: a null text or caption is passed as "") and returns IDOK. owner is not used.
WINAPI_EXPORT int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
}
