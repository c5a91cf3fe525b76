// The 121 columns of a call-record text row: name, column type code, byte offset inside the
// column's information element, the two header parameters and the element the column belongs to
// (0 the fixed part, 1..25 the elements in their fixed order).
//
// The table is constant: every offset is known when the library is loaded, so threads that make
// element objects at the same time never write to it.
#pragma once

#include <cstdint>

#include "cdr/export.h"

struct TagCdrColumn {
    const char* lpszName;
    uint8_t bType;     // column type code 7..13
    uint8_t bOffset;   // byte offset of the column inside its element
    uint8_t bParam1;   // mask (12, 13), byte count or radix (8, 9); 1 for Lac
    uint8_t bParam2;   // shift (13), divisor (CallDur), or the element identifier of ID columns
    uint8_t bElement;  // 0 the fixed part, 1..25 the elements in order
};

constexpr int kCdrColumnCount = 121;
constexpr int kCdrLastColumn = kCdrColumnCount - 1;
constexpr int kCdrElementCount = 25;  // information elements after the fixed part

// Column numbers the record and the element classes refer to by name.
constexpr int kCdrColLac = 32;
constexpr int kCdrColDN = 33;
constexpr int kCdrColDateTimeStart = 42;
constexpr int kCdrColCallDur = 81;
constexpr int kCdrColCacType = 88;
constexpr int kCdrColChecksum = 120;

extern "C" TESSMARK_API const TagCdrColumn cdrColumns[kCdrColumnCount];
