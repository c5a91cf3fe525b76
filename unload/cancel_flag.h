// The process-wide cancel flag of the unloading manager: set means "stop". A run's worker reads
// it between rows; the host's thread may set it at any time, so it is atomic.
#pragma once

#include "unload/export.h"

DRAVOLIN_API void SetUnloadCancel(bool cancel);
DRAVOLIN_API bool UnloadCancelled();
