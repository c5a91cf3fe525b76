// Test helpers of the database document's suites: the registry's two connection parts of a
// driver's connection text, and the ids left in a table.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "odbc/odbc_test_support.h"

namespace doc_test {

// Splits a connection text into the registry's two parts: the text without its database
// attribute, the streaming options and "Database=" (part 1), and the database name (part 2).
inline void SplitConnection(const std::string& text, const std::string& options, std::string& part1,
                            std::string& part2) {
    std::string rest;
    std::stringstream in(text);
    std::string attribute;
    while (std::getline(in, attribute, ';')) {
        if (attribute.compare(0, 9, "Database=") == 0) {
            part2 = attribute.substr(9);
        } else if (!attribute.empty()) {
            rest += attribute + ";";
        }
    }
    part1 = rest + options + ";Database=";
}

// The registry section of the database connection of text (with options), as REGEDIT4 lines.
inline std::string InformixSection(const std::string& text, const std::string& options) {
    std::string part1;
    std::string part2;
    SplitConnection(text, options, part1, part2);
    return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Informix]\r\n\"Connect\"=\"" + part1 +
           "\"\r\n\"Database\"=\"" + part2 + "\"\r\n\r\n";
}

// The ids of table's rows, in ascending order.
inline std::vector<int> Ids(odbc_test::Connection& conn, const std::string& table) {
    std::vector<int> ids;
    SQLHSTMT stmt = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, conn.dbc, &stmt);
    std::string sql = "SELECT id FROM " + table + " ORDER BY id";
    if (SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(&sql[0]), SQL_NTS) == SQL_SUCCESS) {
        SQLINTEGER id = 0;
        SQLLEN ind = 0;
        SQLBindCol(stmt, 1, SQL_C_LONG, &id, 0, &ind);
        while (SQL_SUCCEEDED(SQLFetch(stmt))) {
            ids.push_back(id);
        }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return ids;
}

}  // namespace doc_test
