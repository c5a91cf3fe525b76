// TagColumn: one column of a Dravolin record of fixed layout: its name, its sort type (the
// record library's header type byte), and where it lies in the record. The helpers below serve
// the record classes' column operations from their column tables.
#pragma once

#include <cstdint>

class CHeaderItem;

struct TagColumn {
    const char* lpszName;
    uint8_t bType;
    uint8_t bOffset;
    uint8_t bSize;
};

// Appends each column's name (types false) or its sort type in decimal (types true), each
// followed by sep, under room. The room left; -6 null out; kVtNoRoom when a text does not fit.
int AppendColumnTexts(const TagColumn* columns, int count, char* out, int room, char sep,
                      bool types);
// Column col's sort type into the header item's type byte: col; -8 outside the columns.
int ColumnSortType(const TagColumn* columns, int count, int col, CHeaderItem& h);
// Column col's offset and size: 0; -8 outside the columns.
int ColumnPlace(const TagColumn* columns, int count, int col, unsigned& offset, unsigned& size);
