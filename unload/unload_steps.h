// The WHERE file of the listed selective unloads: one selection a line, its WHERE text and the
// name format of its output file, '|'-separated.
#pragma once

#include <string>
#include <vector>

#include "unload/export.h"

// The longest line of a WHERE file, its line end not counted.
constexpr int kWhereLineMax = 99;

struct WhereSelection {
    std::string where;   // field 0: SQL appended to the unload's own condition (begins with AND)
    std::string format;  // field 1: the output file's name format
};

// Reads the selections of the WHERE file path (opened read-only). The list ends at the end of the
// file or at the first line shorter than 3 characters; a line holding "//" is a comment. A line
// longer than kWhereLineMax is refused whole (logged, never read as two lines) and the lines
// after it are read on. refused gets the number of refused lines. Returns the number of
// selections; -6 when the file does not open.
DRAVOLIN_API int ReadWhereFile(const char* path, std::vector<WhereSelection>& selections,
                               int& refused);
