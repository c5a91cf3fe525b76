// Heap blocks of the utility library's growable objects, with a switch that lets a test make
// allocations fail, so that every "growth failed" path can be exercised.
#pragma once

#include <cstddef>

#include "platform/vantilo/export.h"

namespace vantilo {

// malloc / realloc / free; the first two give null when the failure switch says so.
VANTILO_API void* MemAlloc(size_t size);
VANTILO_API void* MemRealloc(void* block, size_t size);
VANTILO_API void MemFree(void* block);

// For tests: after `successes` further allocations have succeeded, every allocation fails until
// the switch is reset with -1 (the default: allocations never fail on purpose). Process-wide.
VANTILO_API void SetAllocFailure(int successes);

}  // namespace vantilo
