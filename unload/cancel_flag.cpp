/*
 * Keeps the flag as one atomic, its release store paired with acquire loads.
 */
#include "unload/cancel_flag.h"

#include <atomic>

namespace {
std::atomic<bool> g_bCancel{false};
}

void SetUnloadCancel(bool cancel) {
    g_bCancel.store(cancel, std::memory_order_release);
}

bool UnloadCancelled() {
    return g_bCancel.load(std::memory_order_acquire);
}
