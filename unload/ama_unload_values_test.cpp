// The AMA unload's unl text of every kind of column, value by value, on SQLite and PostgreSQL,
// with the driver's default connection and with its streaming options. The expected texts are
// what the row reader has always written (NULL numbers as 0, NULL texts and dates empty, a
// timestamp of 1970 or earlier empty, the fraction dropped), with one change, marked where it
// shows: an integer beyond 32 bits stored in an SQLite INTEGER column is written whole.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "odbc/odbc_test_support.h"
#include "platform/win32/test_folder.h"
#include "platform/win32/test_registry.h"
#include "unload/cancel_flag.h"
#include "unload/doc_test_support.h"
#include "unload/informix_doc.h"

KV_PG_DRIVER_KEEPS_ITS_BYTES()

using namespace win32::testing_support;

namespace {

::testing::Environment* const kCleanup =
    ::testing::AddGlobalTestEnvironment(new odbc_test::PrivateFolderCleanup);
// The documents load the Kestrolan library of this build (once per process, at the first).
const bool kLibrary = setenv("KORVANTA_KESTROLAN", KV_KESTROLAN_PATH, 1) == 0;
// The PostgreSQL driver turns a time with a zone into the local time of the process.
const bool kZone = setenv("TZ", "UTC0", 1) == 0;

// A column of the table: its type on each driver (null: the driver has no such column) and what
// a NULL in it is written as there (the drivers describe some types differently: SQLite's REAL
// and NUMERIC are read as doubles, PostgreSQL's BOOLEAN as text).
struct Column {
    const char* name;
    const char* sqliteType;
    const char* pgType;
    const char* sqliteNull;
    const char* pgNull;
};

const Column kColumns[] = {
    {"id", "INTEGER NOT NULL", "INTEGER NOT NULL", "-", "-"},
    {"start_time", "TIMESTAMP", "TIMESTAMP", "-", "-"},
    {"n", "INTEGER", "INTEGER", "0", "0"},
    {"s", "SMALLINT", "SMALLINT", "0", "0"},
    {"ti", "TINYINT", nullptr, "Und", "-"},
    {"b", "BIGINT", "BIGINT", "", ""},
    {"f", "BIT", "BOOLEAN", "0", ""},
    {"d", "DOUBLE PRECISION", "DOUBLE PRECISION", "0", "0"},
    {"r", "REAL", "REAL", "0", "Und"},
    {"m", "NUMERIC(10,2)", "NUMERIC(10,2)", "0", ""},
    {"dm", "DECIMAL(12,3)", "DECIMAL(12,3)", "", ""},
    {"c", "CHAR(8)", "CHAR(8)", "", ""},
    {"v", "VARCHAR(20)", "VARCHAR(20)", "", ""},
    {"t", "TIMESTAMP", "TIMESTAMP", "", ""},
    {"z", "TIMESTAMP", "TIMESTAMP WITH TIME ZONE", "", ""},
    {"dt", "DATE", "DATE", "", ""},
    {"tm", "TIME", "TIME", "", ""},
};

// One stored value: the row holds it in `column` (every other column NULL) and the unl text
// shows `expected` there.
struct Value {
    const char* column;
    std::string literal;
    std::string expected;
};

const std::string kLong(300, 'x');                  // a text longer than its column claims
const char kCp1251[] = "\xcf\xf0\xe8\xe2\xe5\xf2";  // "Привет"

// Values both drivers store alike.
std::vector<Value> CommonValues() {
    return {
        {"n", "0", "0"},
        {"n", "-5", "-5"},
        {"n", "2147483647", "2147483647"},
        {"n", "-2147483648", "-2147483648"},
        {"s", "32767", "32767"},
        {"s", "-32768", "-32768"},
        {"s", "7", "7"},
        {"b", "9223372036854775807", "9223372036854775807"},
        {"b", "-9223372036854775808", "-9223372036854775808"},
        {"d", "3.25", "3.25"},
        {"d", "-0.5", "-0.5"},
        {"d", "0.1", "0.1"},
        {"d", "1e300", "1e+300"},
        {"c", "'ab'", "ab"},
        {"c", "'ab  cd  '", "ab  cd"},
        {"c", "''", ""},
        {"v", "'hello'", "hello"},
        {"v", "''", ""},
        {"v", "'a b  '", "a b"},
        {"v", std::string("'") + kCp1251 + "'", kCp1251},
        {"t", "'2026-03-10 12:34:56'", "2026-03-10 12:34:56"},
        {"t", "'2026-03-10 12:34:56.789'", "2026-03-10 12:34:56"},
        {"t", "'2026-03-10 23:59:59.999999'", "2026-03-10 23:59:59"},
        {"t", "'1970-01-01 00:00:00'", ""},
        {"t", "'1970-12-31 23:59:59'", ""},
        {"t", "'1969-07-20 20:17:40'", ""},
        {"t", "'1900-05-06 07:08:09'", ""},
        {"t", "'1971-01-01 00:00:00'", "1971-01-01 00:00:00"},
        {"t", "'0999-01-02 03:04:05'", ""},
        {"t", "'9999-12-31 23:59:59'", "9999-12-31 23:59:59"},
        {"dt", "'2026-03-10'", "2026 03 10"},
        {"dt", "'1970-01-01'", ""},
        {"dt", "'1971-02-03'", "1971 02 03"},
    };
}

// Values only SQLite stores: whatever a column's declared type, it keeps a REAL or a text the
// type cannot take as it was given.
std::vector<Value> SqliteValues() {
    return {
        {"n", "3000000000", "3000000000"},                    // before: -1294967296
        {"n", "-3000000000", "-3000000000"},                  // before: 1294967296
        {"n", "4294967296", "4294967296"},                    // before: 0
        {"n", "9223372036854775807", "9223372036854775807"},  // before: -1
        {"n", "3.7", "3"},
        {"n", "-3.7", "-3"},
        {"n", "'12abc'", "12"},
        {"n", "'abc'", "0"},
        {"n", "'0x10'", "16"},
        {"n", "'007'", "7"},
        {"n", "1e20", "1"},
        {"s", "70000", "4464"},
        {"s", "2.5", "2"},
        {"s", "'9x'", "9"},
        {"ti", "7", "Und"},
        {"r", "1.5", "1.5"},
        {"m", "12.34", "12.34"},
        {"m", "-0.5", "-0.5"},
        {"dm", "1234.5", "1234.5"},
        {"b", "3.7", "3.7"},
        {"f", "1", "1"},
        {"f", "0", "0"},
        {"d", "'1.5e3'", "1500"},
        {"d", "'abc'", "0"},
        {"v", "'" + kLong + "'", kLong},
        {"t", "'2026-03-10 12:34:56.000'", "2026-03-10 12:34:56"},
        {"t", "'2026-03-10T12:34:56'", "2026-03-10 12:34:56"},
        {"t", "'2026-3-1 1:2:3'", "2026-03-01 01:02:03"},
        {"t", "'2026-03-10'", "2026-03-10 00:00:00"},
        {"t", "'garbage'", ""},
        {"t", "2461110.5", ""},
        {"t", "'2026-13-45 25:61:61'", ""},
        {"t", "'2026-02-30 12:00:00'", ""},
        {"t", "'2026-03-10 12:34:60'", ""},
        {"t", "'2026-03-10 24:00:00'", ""},
        {"t", "'2026-00-10 12:00:00'", ""},
        {"t", "'0000-00-00 00:00:00'", ""},
        {"t", "' 2026-03-10 12:34:56'", "2026-03-10 12:34:56"},
        {"t", "'2026-03-10 12:34:56 '", "2026-03-10 12:34:56"},
        {"t", "'2026-03-10 12:34:56.'", "2026-03-10 12:34:56"},
        {"t", "'2026-03-10 12:34:56Z'", "2026-03-10 12:34:56"},
        {"t", "'2026-03-10 12:34:56.123456789012'", "2026-03-10 12:34:56"},
        {"t", "'2026-03-10 12:34:56.5 BC'", "2026-03-10 12:34:56"},
        {"t", "'2024-02-29 12:00:00'", "2024-02-29 12:00:00"},
        {"t", "'2100-02-29 12:00:00'", ""},
        {"t", "'2026-04-31 12:00:00'", ""},
        {"t", "'2026-04-30 12:00:00'", "2026-04-30 12:00:00"},
        {"t", "'2026/03/10 12:34:56'", "2026-03-10 12:34:56"},
        {"t", "'20260310 12:34:56'", "{today-} 12:34:56"},
        {"z", "'2026-03-10 12:34:56+03:00'", "2026-03-10 12:34:56"},
        {"z", "'2026-03-10 12:34:56 +0300'", "2026-03-10 12:34:56"},
        {"dt", "'2026-03-10 12:00:00'", "2026 03 10"},
        {"tm", "'12:34:56'", "{today-} 12:34:56"},
    };
}

// Values only PostgreSQL stores: infinities, dates before Christ, zones.
std::vector<Value> PgValues() {
    return {
        {"r", "1.5", "Und"},
        {"m", "12.34", "12.34"},
        {"m", "-0.5", "-0.50"},
        {"dm", "1234.5", "1234.500"},
        {"f", "true", "1"},
        {"f", "false", "0"},
        {"d", "'NaN'", "nan"},
        {"d", "'Infinity'", "inf"},
        {"t", "'infinity'", "9999-12-31 23:59:59"},
        {"t", "'-infinity'", ""},
        {"t", "'0044-03-15 12:00:00 BC'", ""},
        {"t", "'1971-01-01 00:00:00 BC'", ""},
        {"t", "'2026-03-10 12:34:56.5 BC'", ""},
        // The driver gives a year beyond 9999 as the current date at midnight.
        {"t", "'12345-06-07 08:09:10'", "{today-} 00:00:00"},
        {"t", "'2026-03-10 12:34:56.123456 BC'", ""},
        {"t", "'2024-02-29 12:00:00'", "2024-02-29 12:00:00"},
        {"t", "'2026-03-10 12:34:56.123456'", "2026-03-10 12:34:56"},
        {"z", "'2026-03-10 12:34:56+03'", "2026-03-10 09:34:56"},
        {"z", "'2026-03-10 12:34:56.25-02:30'", "2026-03-10 15:04:56"},
        {"z", "'1971-01-01 00:00:00+00'", "1971-01-01 00:00:00"},
        {"z", "'infinity'", "9999-12-31 23:59:59"},
        {"z", "'0044-03-15 12:00:00+00 BC'", ""},
        {"dt", "'0044-03-15 BC'", ""},
        {"dt", "'infinity'", "{today }"},
        {"tm", "'12:34:56'", "{today-} 12:34:56"},
        {"tm", "'23:59:59.5'", "{today-} 23:59:59"},
    };
}

// The drivers complete a time of day, and PostgreSQL's gives an infinite date and a year beyond
// 9999, with the current date: "{today-}" and "{today }" in an expected text stand for it, its
// fields joined by '-' or ' '.
std::string WithToday(std::string text) {
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    for (const char* joint : {"-", " "}) {
        std::string mark = std::string("{today") + joint + "}";
        size_t at = text.find(mark);
        if (at != std::string::npos) {
            char date[40];
            std::snprintf(date, sizeof(date), "%04d%s%02d%s%02d", local.tm_year + 1900, joint,
                          local.tm_mon + 1, joint, local.tm_mday);
            text.replace(at, mark.size(), date);
        }
    }
    return text;
}

// The '|'-separated fields of a line that ends with '|'.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '|') {
            out.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    }
    if (start != line.size()) {
        out.push_back(line.substr(start) + "<no separator>");
    }
    return out;
}

class AmaUnloadValues : public odbc_test::DriverTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(kLibrary && kZone);
        tzset();
        odbc_test::DriverTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(tmp_.ok());
        for (const Column& c : kColumns) {
            const char* type = IsPg() ? c.pgType : c.sqliteType;
            if (type != nullptr) {
                columns_.push_back(&c);
            }
        }
        values_ = CommonValues();
        for (const Value& v : IsPg() ? PgValues() : SqliteValues()) {
            values_.push_back(v);
        }
        table_ = Table("ama_values");
        std::string create = "CREATE TABLE " + table_ + " (";
        for (const Column* c : columns_) {
            create += std::string(c == columns_.front() ? "" : ", ") + c->name + " " +
                      (IsPg() ? c->pgType : c->sqliteType);
        }
        ASSERT_EQ(conn_.Exec(create + ")"), "");
        // Row 1 holds NULL in every column; row 2 + i holds values_[i].
        ASSERT_EQ(Insert(1, nullptr), "");
        for (size_t i = 0; i < values_.size(); ++i) {
            ASSERT_EQ(Insert(static_cast<int>(i) + 2, &values_[i]), "") << values_[i].literal;
        }
    }

    std::string Insert(int id, const Value* v) {
        // Inside the window, in each driver's stored form (SQLite keeps the text it is given).
        std::string start = IsPg() ? "'2026-03-10 12:00:00'" : "'2026-03-10 12:00:00.000'";
        std::string names = "id, start_time";
        std::string literals = std::to_string(id) + ", " + start;
        if (v != nullptr) {
            names += std::string(", ") + v->column;
            literals += ", " + v->literal;
        }
        return conn_.Exec("INSERT INTO " + table_ + " (" + names + ") VALUES (" + literals + ")");
    }

    // The expected fields of row id.
    std::vector<std::string> Expected(int id) const {
        std::vector<std::string> out;
        const Value* v = id >= 2 ? &values_[static_cast<size_t>(id - 2)] : nullptr;
        for (const Column* c : columns_) {
            std::string name = c->name;
            if (name == "id") {
                out.push_back(std::to_string(id));
            } else if (name == "start_time") {
                out.push_back("2026-03-10 12:00:00");
            } else if (v != nullptr && name == v->column) {
                out.push_back(WithToday(v->expected));
            } else {
                out.push_back(IsPg() ? c->pgNull : c->sqliteNull);
            }
        }
        return out;
    }

    // Unloads the window with the given connection options into folder and compares every value
    // of every row with its expected text.
    void UnloadAndCompare(const std::string& options, const std::string& folder) {
        std::string part1;
        std::string part2;
        doc_test::SplitConnection(odbc_test::ConnectionText(GetParam()), options, part1, part2);
        std::string text = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Informix]\r\n";
        text += "\"Connect\"=\"" + part1 + "\"\r\n\"Database\"=\"" + part2 + "\"\r\n\r\n";
        text += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Dravolin\\AMA Manager]\r\n";
        text += "\"AMA time field\"=\"start_time\"\r\n";
        ASSERT_TRUE(registry_.Use(tmp_ / (folder + ".reg"), text));

        SetUnloadCancel(false);  // a document that ends sets it
        CInformixDoc doc;
        CSString file;
        SYSTEMTIME from = {2026, 3, 2, 10, 0, 0, 0, 0};
        SYSTEMTIME to = {2026, 3, 2, 10, 23, 59, 59, 0};
        const int rows = static_cast<int>(values_.size()) + 1;
        ASSERT_EQ(doc.AMAUnload(table_.c_str(), &from, &to, folder.c_str(), file, "*", "", "",
                                nullptr, false, '|'),
                  rows);
        std::string unl = ReadText(tmp_ / (folder + "/10_03_26.unl"));
        std::map<int, std::vector<std::string>> got;
        size_t at = 0;
        while (at < unl.size()) {
            size_t end = unl.find("\r\n", at);
            ASSERT_NE(end, std::string::npos) << "a line without CR LF at the end of the file";
            std::vector<std::string> fields = Fields(unl.substr(at, end - at));
            ASSERT_FALSE(fields.empty());
            got[std::atoi(fields[0].c_str())] = fields;
            at = end + 2;
        }
        ASSERT_EQ(static_cast<int>(got.size()), rows);
        for (int id = 1; id <= rows; ++id) {
            std::vector<std::string> want = Expected(id);
            const std::vector<std::string>& have = got[id];
            ASSERT_EQ(have.size(), want.size()) << "row " << id;
            for (size_t k = 0; k < want.size(); ++k) {
                EXPECT_EQ(have[k], want[k])
                    << folder << ", row " << id << ", column " << columns_[k]->name
                    << (id >= 2 ? ", stored " + values_[static_cast<size_t>(id - 2)].literal
                                : std::string(", NULL"));
            }
        }
    }

    TempFolder tmp_;
    TestRegistry registry_;
    std::string table_;
    std::vector<const Column*> columns_;
    std::vector<Value> values_;
};

TEST_P(AmaUnloadValues, EveryValueIsWrittenAsBefore) {
    UnloadAndCompare("", "default");
    UnloadAndCompare(IsPg() ? "UseDeclareFetch=1;Fetch=10000" : "StepAPI=1", "streaming");
}

KV_ON_EVERY_DRIVER(AmaUnloadValues);

}  // namespace
