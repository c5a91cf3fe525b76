// The command lines of the exchange's two tools (see utils_run.h). Inline, so that a test builds
// the same texts the library runs.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/gridmoor/cmd_run.h"
#include "platform/vantilo/paths.h"

namespace ltu_lines {

inline std::string Number(int n) {
    return std::to_string(n);
}

// "%s %d %d %s %d %d": switch, exchange, request id, start text, first and last number.
inline std::string LtuClnByDN(const char* testSwitch, int exchange, int id, const char* start,
                              int first, int last) {
    return std::string(testSwitch) + " " + Number(exchange) + " " + Number(id) + " " + start + " " +
           Number(first) + " " + Number(last);
}

// "%s %d %d %s %d %d %d": the same with module 0 and the first and last port.
inline std::string LtuClnByPort(const char* testSwitch, int exchange, int id, const char* start,
                                int first, int last) {
    return std::string(testSwitch) + " " + Number(exchange) + " " + Number(id) + " " + start +
           " 0 " + Number(first) + " " + Number(last);
}

// A path as one word: native and absolute, quoted when it holds a blank, a tab or a quote.
inline std::string PathWord(const char* path) {
    return gfQuoteArgument(gfNativePath(path).c_str());
}

// "-e<error file> -o<temporary folder><output> <database> <SQL>"; false (line untouched) when
// the SQL holds a double quote.
inline bool Irtsql(std::string& line, const char* errorFile, const char* tempFolder,
                   const char* output, const char* database, const char* sql) {
    if (std::strchr(sql, '"') != nullptr) {
        return false;
    }
    const std::string target = std::string(tempFolder) + output;
    line = "-e" + PathWord(errorFile) + " -o" + PathWord(target.c_str()) + " " + database + " " +
           gfQuoteArgument(sql);
    return true;
}

}  // namespace ltu_lines
