// Visibility of the Windows layer's interface. The layer is one shared library per process, so
// its state (windows, named events, the registry cache, the clock) exists once whichever library
// calls it.
#pragma once

#define WINAPI_EXPORT __attribute__((visibility("default")))
