// The C heap functions the framework's containers use. They go through one table so that a
// test can make an allocation fail and check that the container reports it and keeps its data.
#pragma once

#include <cstdlib>

namespace kvheap {

struct Functions {
    void* (*Calloc)(size_t count, size_t size);
    void* (*Realloc)(void* block, size_t size);
    void (*Free)(void* block);
};

// One table per process (an inline variable with default visibility).
__attribute__((visibility("default"))) inline Functions g_functions = {::calloc, ::realloc, ::free};

inline void* Calloc(size_t count, size_t size) {
    return g_functions.Calloc(count, size);
}
inline void* Realloc(void* block, size_t size) {
    return g_functions.Realloc(block, size);
}
inline void Free(void* block) {
    g_functions.Free(block);
}

}  // namespace kvheap
