/*
 * Answers message boxes without a window, printing them and passing them to an optional hook.
 */
#include "platform/win32/msgbox.h"

#include <atomic>
#include <cstdio>

namespace win32 {
namespace {
std::atomic<MessageBoxHook> g_hook{nullptr};
}

void SetMessageBoxHook(MessageBoxHook hook) {
    g_hook.store(hook);
}

}  // namespace win32

extern "C" int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    if (text == nullptr) {
        text = "";
    }
    if (caption == nullptr) {
        caption = "";
    }
    std::fprintf(stderr, "%s: %s\n", caption, text);
    // Loaded once into a local, so a concurrent reset to null cannot fall between the test and the
    // call.
    if (win32::MessageBoxHook hook = win32::g_hook.load()) {
        hook(text, caption, type);
    }
    return IDOK;
}
