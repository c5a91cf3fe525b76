// TagColumn: one column of a Dravolin record of fixed layout: its name, its sort type (the
// record library's header type byte), and where it lies in the record.
#pragma once

#include <cstdint>

struct TagColumn {
    const char* lpszName;
    uint8_t bType;
    uint8_t bOffset;
    uint8_t bSize;
};
