// Members whose work this build does not do yet: one log line naming the member, then
// VELMORA_NOT_AVAILABLE.
#pragma once

#include "linetest/export.h"
#include "platform/vantilo/log.h"

inline int LtuNotAvailable(const char* log, const char* member) {
    gfWriteLogItem(log, VELMORA_NOT_AVAILABLE, member, "not available in this build");
    return VELMORA_NOT_AVAILABLE;
}
