/*
 * Turns a record class's column table into header text, sort types and field positions. Nothing is
 * kept between calls, and the two lookups check col before they index the table.
 */
#include "unload/tag_column.h"

#include <cstdio>

#include "framework/base_class.h"
#include "platform/vantilo/text.h"

int AppendColumnTexts(const TagColumn* columns, int count, char* out, int room, char sep,
                      bool types) {
    if (out == nullptr) {
        return -6;
    }
    const char separator[2] = {sep, '\0'};
    for (int i = 0; i < count; ++i) {
        // The largest bType, 255, needs four bytes with its terminator.
        char number[8];
        snprintf(number, sizeof number, "%u", static_cast<unsigned>(columns[i].bType));
        if (gfAddStr(out, types ? number : columns[i].lpszName, room) < 0 ||
            gfAddStr(out, separator, room) < 0) {
            // Columns appended before this one stay in out.
            return kVtNoRoom;
        }
    }
    return room;
}

int ColumnSortType(const TagColumn* columns, int count, int col, CHeaderItem& h) {
    if (col < 0 || col >= count) {
        return -8;
    }
    h.m_bType = columns[col].bType;
    return col;
}

int ColumnPlace(const TagColumn* columns, int count, int col, unsigned& offset, unsigned& size) {
    // On -8, offset and size keep their old values.
    if (col < 0 || col >= count) {
        return -8;
    }
    offset = columns[col].bOffset;
    size = columns[col].bSize;
    return 0;
}
