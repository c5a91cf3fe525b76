// Reading the loaded rows of the line-test object's SQL tables: a field of the first row by its
// column name, and integers that go on into SQL texts only as numbers this system formats.
#pragma once

#include <errno.h>
#include <limits.h>
#include <stdlib.h>

#include "platform/gridmoor/sql_table.h"
#include "platform/vantilo/sstring.h"

namespace ltu_fields {

// value := text as a whole decimal integer (blanks around it allowed); false for anything else.
inline bool ToInt(const char* text, int& value) {
    if (text == nullptr) {
        return false;
    }
    while (*text == ' ') {
        ++text;
    }
    char* end = nullptr;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (end == text || errno != 0 || v < INT_MIN || v > INT_MAX) {
        return false;
    }
    while (*end == ' ') {
        ++end;
    }
    if (*end != '\0') {
        return false;
    }
    value = static_cast<int>(v);
    return true;
}

// out := field column of row of table: the reader's result (0 or more), or the column's lookup
// failure.
inline int Field(CSQLTable& table, const char* column, CSString& out, int row = 0) {
    int c = table.FieldByName(column);
    if (c < 0) {
        return c;
    }
    return table.GetFieldEdited(out, row, c);
}

// value := field column of row of table as an integer; -8 when it is not one (a NULL integer
// reads as 0).
inline int IntField(CSQLTable& table, const char* column, int& value, int row = 0) {
    CSString text;
    int r = Field(table, column, text, row);
    if (r < 0) {
        return r;
    }
    return ToInt(text.GetText(), value) ? r : -8;
}

}  // namespace ltu_fields
