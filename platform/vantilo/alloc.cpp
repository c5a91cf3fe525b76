/*
 * Passes heap requests to the C library unless a process-wide countdown of permitted allocations
 * has run out.
 */
#include "platform/vantilo/alloc.h"

#include <atomic>
#include <cstdlib>

namespace vantilo {
namespace {

// Allocations still allowed to succeed; -1 means no limit.
std::atomic<int> g_remaining{-1};

bool Allowed() {
    int n = g_remaining.load(std::memory_order_relaxed);
    while (n >= 0) {
        if (n == 0) {
            return false;
        }
        // A failed exchange reloads n, so the count is tested again and two threads cannot both
        // take the last permit.
        if (g_remaining.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) {
            return true;
        }
    }
    return true;
}

}  // namespace

void* MemAlloc(size_t size) {
    return Allowed() ? malloc(size) : nullptr;
}

void* MemRealloc(void* block, size_t size) {
    // A refusal leaves the old block untouched and still owned by the caller.
    return Allowed() ? realloc(block, size) : nullptr;
}

void MemFree(void* block) {
    free(block);
}

void SetAllocFailure(int successes) {
    g_remaining.store(successes < 0 ? -1 : successes, std::memory_order_relaxed);
}

}  // namespace vantilo
