/*
 * Loads a table of '|'-separated rows through its CunlTable base and finds rows by an integer
 * field. Read must come first: it opens the file and empties the table again at the first
 * over-long row. RowByIntKey then scans from the top, leaving each match to IsInt.
 */
#include "linetest/bin_locale_tbl.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include "platform/vantilo/log.h"
#include "platform/vantilo/unl.h"

namespace {

// True when text is a whole decimal integer (blanks around it allowed) equal to key.
bool IsInt(const char* text, int key) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old error would reject a good
    // number.
    errno = 0;
    long value = strtol(text, &end, 10);
    while (end != nullptr && (*end == ' ' || *end == '\t')) {
        ++end;
    }
    // A text without digits leaves end at text, so blanks do not pass as 0. For key 7, " 7 "
    // matches and "7a" does not.
    return errno == 0 && end != text && end != nullptr && *end == '\0' && value == key;
}

}  // namespace

CBinLocaleTbl::~CBinLocaleTbl() {}

int CBinLocaleTbl::Read(const char* path, const char* log, int maxRow) {
    if (path == nullptr) {
        return -6;
    }
    m_strName = path;
    int r = Open(path, 1000, 0, true);
    if (r < 0) {
        char text[64];
        snprintf(text, sizeof text, "locale table not read (%d)", r);
        gfWriteLogItem(log, r, "CBinLocaleTbl::Read()", text);
        return r;
    }
    const int rows = GetRowCount();
    CSString row;
    for (int i = 0; i < rows; ++i) {
        // A maxRow of 0 or less switches the length check off.
        if (GetRowText(i, row) >= 0 && maxRow > 0 && row.GetLength() > maxRow) {
            char text[96];
            snprintf(text, sizeof text, "row %d longer than %d characters: table refused", i + 1,
                     maxRow);
            gfWriteLogItem(log, -9, "CBinLocaleTbl::Read()", text);
            Free();
            m_nRowCount = 0;
            m_strName = path;
            return -9;
        }
    }
    return rows;
}

int CBinLocaleTbl::RowByIntKey(int key, int column, CSString& row) {
    CSString text;
    CSString field;
    for (int i = 0; i < GetRowCount(); ++i) {
        if (GetRowText(i, text) < 0) {
            continue;
        }
        if (gfUnlGetField(field, text.GetText(), column, '|') >= 0 && IsInt(field.GetText(), key)) {
            row = text;
            return i;
        }
    }
    row.Free();
    return -7;
}
