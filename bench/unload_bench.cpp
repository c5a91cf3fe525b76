// The AMA unload's rate and peak memory on SQLite and on PostgreSQL, beside the other ways of
// writing the same rows as '|'-separated text.
//
// A call-record table (numbers, texts, start_time/end_time timestamps, a few NULLs, an index on
// start_time) is filled on each database with `rows` records of one day and a tenth as many on
// each neighbouring day, for each size given (default 100,000 and 1,000,000). The rows of that
// day are then written to a file by
//   - the database document's AMAUnload (the manager's own unload),
//   - the record-set loop the document runs: InitSQLHeader, SelectWhereDate, SetDateFieldFormats,
//     then Fetch and NonBindRow2Unl row by row, each line written as it is read,
//   - Kestrolan's Export of the same selection,
//   - unixODBC's isql -b -d'|' (through a data source of a private odbc.ini),
//   - the database's own text export (sqlite3 -list -separator '|', psql COPY ... TO STDOUT),
// each in a child process of its own, whose wall time gives the rows per second and whose peak
// resident memory (wait4) is the method's alone. The ODBC methods run once with the driver's
// default connection and once with the options that make the driver hand rows over as it reads
// them (SQLite: StepAPI=1; PostgreSQL: UseDeclareFetch=1;Fetch=10000), so the table shows which
// combination streams: a method whose peak grows with the rows of the window holds the result.
//
//   unload_bench [--runs N] [--streaming] [rows...]
//
// --runs N measures every way N times side by side (default 1) and prints the medians; every
// ratio (a way's rate over isql's, the document's over the plain read of its cursor and bounds)
// is taken within one run, and the median of the runs' ratios is printed. --streaming measures
// the streaming connections only.
//
// PostgreSQL is measured when KV_TEST_ODBC_PG holds a connection text (scripts/pg-test-server
// starts a server and writes it; bench/run-unload-bench does it all). Drivers come from the
// driver list ODBCSYSINI names, or from the Debian driver paths.
#include <dlfcn.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "odbc/kestrolan.h"
#include "odbc/odbc_api.h"
#include "platform/vantilo/sstring.h"
#include "platform/win32/types.h"
#include "unload/informix_doc.h"

namespace {

using bench::Attributes;
using bench::CountLines;
using bench::Run;
using bench::Seconds;
using bench::WriteFile;

const char kTable[] = "kv_bench_ama";
const char kTimeColumn[] = "start_time";
const char kFields[] =
    "id, node, calling, called, start_time, end_time, duration, call_type, tariff, cost, "
    "trunk_in, trunk_out, cause";
const int kFieldCount = 13;
// The window: the whole of 10 March 2026 (rows of the 9th and the 11th lie outside).
const SYSTEMTIME kFrom = {2026, 3, 2, 10, 0, 0, 0, 0};
const SYSTEMTIME kTo = {2026, 3, 2, 10, 23, 59, 59, 0};
const char kWindowSelect[] =
    "SELECT id, node, calling, called, start_time, end_time, duration, call_type, tariff, cost, "
    "trunk_in, trunk_out, cause FROM kv_bench_ama WHERE start_time BETWEEN ? AND ?";
const char kWindowQuery[] =
    "SELECT id, node, calling, called, start_time, end_time, duration, call_type, tariff, cost, "
    "trunk_in, trunk_out, cause FROM kv_bench_ama WHERE start_time BETWEEN '2026-03-10 00:00:00' "
    "AND '2026-03-10 23:59:59'";
// The timestamp form the document reads its window columns in.
const char kDateFormat[] = "%0.4d-%0.2d-%0.2d %0.2d:%0.2d:%0.2d";

// A database with its connection: prefix (the driver and server attributes), options, then
// "Database=" and the name, which is how the registry's two parts make it.
struct Database {
    std::string name;     // "SQLite", "PostgreSQL"
    std::string prefix;   // attributes before the options, without Database
    std::string options;  // the streaming options
    std::string dbName;   // SQLite: the file; PostgreSQL: the database
    bool pg = false;

    std::string Connect(bool streaming) const {
        std::string text = prefix;
        if (streaming) {
            text += ";" + options;
        }
        return text + ";Database=" + dbName;
    }
    std::string Dsn(bool streaming) const {
        return std::string("kv_bench_") + (pg ? "pg" : "sqlite") + (streaming ? "_stream" : "");
    }
};

int Open(const std::string& connect) {
    int h = InitSQL();
    if (h < 0 || DriverConnect(h, connect.c_str()) != 0) {
        std::fprintf(stderr, "cannot connect\n");
        ExitSQL(h);
        return -1;
    }
    return h;
}

// rows records of the window's day, a tenth as many on the day before and on the day after, in
// time order; the window's rows lie between 00:00:01 and 23:59:58, so every way of comparing the
// bounds (timestamps, or the SQLite driver's text form) selects the same rows.
bool Fill(const Database& db, long rows) {
    int h = Open(db.Connect(false));
    if (h < 0) {
        return false;
    }
    FirstSQLExecute(h, "DROP TABLE kv_bench_ama", false);
    std::string money = db.pg ? "NUMERIC(10,2)" : "DECIMAL(10,2)";
    std::string create =
        "CREATE TABLE kv_bench_ama (id INTEGER NOT NULL PRIMARY KEY, node INTEGER, calling "
        "VARCHAR(20), called VARCHAR(24), start_time TIMESTAMP, end_time TIMESTAMP, duration "
        "INTEGER, call_type SMALLINT, tariff INTEGER, cost " +
        money + ", trunk_in VARCHAR(12), trunk_out VARCHAR(12), cause INTEGER)";
    long side = rows / 10;
    long total = rows + 2 * side;
    std::string n = std::to_string(rows), s = std::to_string(side), t = std::to_string(total);
    // Seconds after 2026-03-09 00:00:00 of record x (0-based).
    std::string offset = "CASE WHEN x < " + s + " THEN x * 86400 / " + s + " WHEN x < " + s +
                         " + " + n + " THEN 86401 + (x - " + s + ") * 86398 / " + n +
                         " ELSE 172800 + (x - " + s + " - " + n + ") * 86400 / " + s + " END";
    std::string columns =
        "x + 1, x % 16, '4957' || (1000000 + x % 8999999), '8' || (4950000000 + x * 7 % "
        "49999999), ";
    std::string rest =
        "x % 600, x % 4, x % 31, (x % 600) * 0.35, CASE WHEN x % 7 = 0 THEN NULL ELSE 'TI' || (x "
        "% 97) END, CASE WHEN x % 5 = 0 THEN NULL ELSE 'TO' || (x % 89) END, CASE WHEN x % 11 = "
        "0 THEN NULL ELSE 16 END";
    std::string fill;
    if (db.pg) {
        std::string start = "TIMESTAMP '2026-03-09 00:00:00' + (" + offset + ") * INTERVAL '1 s'";
        fill = "INSERT INTO kv_bench_ama SELECT " + columns + start + ", " + start +
               " + (x % 600) * INTERVAL '1 s', " + rest + " FROM generate_series(0::BIGINT, " + t +
               " - 1::BIGINT) AS x";
    } else {
        // The SQLite driver's own text form of a timestamp, as a parameter would store it.
        std::string start =
            "strftime('%Y-%m-%d %H:%M:%S.000', 1773014400 + " + offset + ", 'unixepoch')";
        std::string end =
            "strftime('%Y-%m-%d %H:%M:%S.000', 1773014400 + " + offset + " + x % 600, 'unixepoch')";
        fill =
            "INSERT INTO kv_bench_ama WITH RECURSIVE c(x) AS (SELECT 0 UNION ALL SELECT x + 1 "
            "FROM c WHERE x < " +
            t + " - 1) SELECT " + columns + start + ", " + end + ", " + rest + " FROM c";
    }
    int rc = FirstSQLExecute(h, create.c_str(), false);
    if (rc == 0) {
        rc = FirstSQLExecute(h, fill.c_str(), false);
    }
    if (rc == 0) {
        rc = FirstSQLExecute(h, "CREATE INDEX kv_bench_ama_start ON kv_bench_ama (start_time)",
                             false);
    }
    if (rc == 0) {
        rc = FirstSQLExecute(h, "ANALYZE kv_bench_ama", false);
    }
    ExitSQL(h);
    if (rc != 0) {
        std::fprintf(stderr, "%s: cannot fill the table (%d)\n", db.name.c_str(), rc);
        return false;
    }
    return true;
}

// The record-set loop of the document: the header of the field list, the window's select, the
// timestamp format, then every row read and written as it is fetched. 0 when every row was
// written; a row read short of the selection's columns is a failure.
int RecordSetLoop(const std::string& connect, const std::string& out) {
    int h = Open(connect);
    if (h < 0) {
        return 1;
    }
    SYSTEMTIME from = kFrom, to = kTo;
    int rc = InitSQLHeader(h, kFields, kTable);
    if (rc == 0) {
        rc = SelectWhereDate(h, kFields, kTable, "", kTimeColumn, &from, &to);
    }
    FILE* f = rc == 0 ? std::fopen(out.c_str(), "wb") : nullptr;
    if (f != nullptr) {
        SetDateFieldFormats(h, kTimeColumn, kDateFormat, nullptr);
        CSString row;
        while ((rc = Fetch(h)) == 0) {
            int read = NonBindRow2Unl(h, &row, '|');
            if (read < kFieldCount) {
                rc = -1;
                break;
            }
            std::fwrite(row.GetText(), 1, static_cast<size_t>(row.GetLength()), f);
            std::fwrite("\r\n", 1, 2, f);
        }
        rc = std::fclose(f) == 0 && rc == 100 ? 0 : rc;
    }
    ExitSQL(h);
    return rc == 0 ? 0 : 1;
}

int ByExport(const std::string& connect, const std::string& out) {
    int h = Open(connect);
    if (h < 0) {
        return 1;
    }
    int rc = Export(h, out.c_str(), kWindowQuery, false);
    ExitSQL(h);
    return rc == 100 ? 0 : 1;
}

// The window's rows straight through ODBC, every column read as text with SQLGetData and the
// line written: on a static or a forward-only cursor, with the window's bounds as timestamp
// parameters (as SelectWhereDate binds them on PostgreSQL) or as literals in the statement (as
// Export's query and isql's have them, and SelectWhereDate on SQLite). Shows which of these lets
// the driver hand rows over as it reads them.
int PlainOdbc(const std::string& connect, const std::string& out, bool forwardOnly, bool params) {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    std::string text = connect;
    SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(&text[0]), SQL_NTS,
                                    nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (SqlSucceeded(rc)) {
        rc = SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    }
    SQL_TIMESTAMP_STRUCT bounds[2] = {{2026, 3, 10, 0, 0, 0, 0}, {2026, 3, 10, 23, 59, 59, 0}};
    SQLLEN sizes[2] = {sizeof(bounds[0]), sizeof(bounds[1])};
    if (SqlSucceeded(rc)) {
        SQLULEN cursor = forwardOnly ? SQL_CURSOR_FORWARD_ONLY : SQL_CURSOR_STATIC;
        SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(cursor), 0);
        for (SQLUSMALLINT i = 0; params && i < 2 && SqlSucceeded(rc); ++i) {
            rc = SQLBindParameter(stmt, i + 1, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP,
                                  SQL_TYPE_TIMESTAMP, 19, 0, &bounds[i], 0, &sizes[i]);
        }
    }
    if (SqlSucceeded(rc)) {
        const char* query = params ? kWindowSelect : kWindowQuery;
        rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(query)), SQL_NTS);
    }
    FILE* f = SqlSucceeded(rc) ? std::fopen(out.c_str(), "wb") : nullptr;
    if (f != nullptr) {
        std::string line;
        char value[256];
        while (SqlSucceeded(rc = SQLFetch(stmt))) {
            line.clear();
            for (SQLUSMALLINT c = 1; c <= kFieldCount; ++c) {
                SQLLEN length = 0;
                rc = SQLGetData(stmt, c, SQL_C_CHAR, value, sizeof(value), &length);
                if (!SqlSucceeded(rc)) {
                    break;
                }
                if (length > 0) {
                    line.append(value,
                                std::min<size_t>(static_cast<size_t>(length), sizeof(value) - 1));
                }
                line += '|';
            }
            if (!SqlSucceeded(rc)) {
                break;
            }
            line += "\r\n";
            std::fwrite(line.data(), 1, line.size(), f);
        }
        rc = std::fclose(f) == 0 && rc == SQL_NO_DATA ? SQL_SUCCESS : SQL_ERROR;
    }
    if (stmt != nullptr) {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return rc == SQL_SUCCESS ? 0 : 1;
}

// The document's AMA unload of the window into the folder of out (the file is named after the
// window's end, as out is: the parent counts its lines). The connection and the time column come
// from the registry that KORVANTA_REGISTRY names. The unload writes the file under a work name,
// through to the disk once (the file, then its folder after the rename), and renames it: the
// figure includes that cost of one sync per file.
int ByDocument(const std::string& out) {
    CInformixDoc doc;
    SYSTEMTIME from = kFrom, to = kTo;
    CSString file;
    std::string folder = out.substr(0, out.rfind('/'));
    // The document's logs go under the working folder: the store folder's parent.
    if (chdir(folder.substr(0, folder.rfind('/')).c_str()) != 0) {
        return 1;
    }
    int rc = doc.AMAUnload(kTable, &from, &to, folder.c_str(), file, kFields, "", "%d_%m_%y.unl",
                           nullptr, false, '|');
    if (rc <= 0) {
        std::fprintf(stderr, "AMAUnload: %d, %s\n", rc, file.GetText());
        return 1;
    }
    return 0;
}

// unload_bench --measure REPORT PROGRAM ARGS...: runs the program with this process's standard
// input, output and environment and writes its exit status and peak resident memory in kB to
// REPORT. The peak of a child that calls exec counts the memory of the process it was started
// from (the kernel keeps the larger of the two): started from this small process rather than from
// the benchmark, which holds the drivers and the fills' buffers, every method's figure has the
// same low floor.
int MeasureProgram(const char* report, char** argv) {
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) {
        return 1;
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) < 0) {
        return 1;
    }
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return WriteFile(report, std::to_string(code) + " " + std::to_string(usage.ru_maxrss) + "\n")
               ? 0
               : 1;
}

// What a child process runs: unload_bench --child METHOD OUT, with the connection text (which may
// hold a password) in the environment, never on the command line, which other users can read.
int Child(const std::string& method, const std::string& out) {
    const char* text = std::getenv("KV_BENCH_CONNECT");
    std::string connect = text != nullptr ? text : "";
    if (method == "loop") {
        return RecordSetLoop(connect, out);
    }
    if (method == "export") {
        return ByExport(connect, out);
    }
    if (method == "doc") {
        return ByDocument(out);
    }
    // "odbc-static-params", "odbc-forward-literals" and the like.
    if (method.rfind("odbc-", 0) == 0) {
        return PlainOdbc(connect, out, method.find("forward") != std::string::npos,
                         method.find("params") != std::string::npos);
    }
    return 2;
}

struct Figure {
    double rate = 0;   // rows per second; 0: failed or not measured
    long peakKb = 0;   // the child's peak resident memory
    std::string note;  // why it failed
};

std::string g_folder;
std::string g_self;

// Runs argv as a child (stdin from in, stdout to out unless the method writes file itself) and
// checks that the rows arrived in file: rows lines, or up to slack more (a tool's own lines).
Figure Measure(const std::vector<std::string>& argv, const std::string& in,
               const std::string& stdoutPath, const std::string& file, long rows, long slack,
               const std::vector<std::string>& env = {}) {
    Figure fig;
    std::remove(file.c_str());
    std::string report = g_folder + "/report.txt";
    std::remove(report.c_str());
    std::vector<std::string> measured = {g_self, "--measure", report};
    measured.insert(measured.end(), argv.begin(), argv.end());
    auto start = std::chrono::steady_clock::now();
    int rc = Run(measured, in, stdoutPath, env);
    double s = Seconds(start);
    long peakKb = 0;
    if (rc == 0) {
        rc = -1;
        std::sscanf(bench::ReadFile(report).c_str(), "%d %ld", &rc, &peakKb);
    }
    long lines = CountLines(file);
    if (rc != 0 || lines < rows || lines > rows + slack) {
        fig.note = "exit " + std::to_string(rc) + ", " + std::to_string(lines) + " lines";
        return fig;
    }
    fig.rate = rows / s;
    fig.peakKb = peakKb;
    return fig;
}

Figure MeasureChild(const std::string& method, const std::string& connect, long rows) {
    std::string out = g_folder + "/" + method + ".unl";
    return Measure({g_self, "--child", method, out}, "", g_folder + "/child.txt", out, rows, 0,
                   {"KV_BENCH_CONNECT=" + connect});
}

// The library file the benchmark's exports come from, which the document then loads too.
std::string KestrolanPath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&InitSQL), &info) == 0 || info.dli_fname == nullptr) {
        return "";
    }
    return info.dli_fname;
}

// A REGEDIT4 text value: backslashes and quotes escaped.
std::string RegText(const std::string& value) {
    std::string out = "\"";
    for (char c : value) {
        if (c == '\\' || c == '"') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

// The document's run: a registry with the connection in its two parts (the database's plain
// name last; a SQLite file's folder stays in the first part) and the time column; the unload
// writes the window end's file, 10_03_26.unl, into a folder of its own.
Figure MeasureDocument(const Database& db, bool streaming, long rows) {
    std::string connect = db.Connect(streaming);
    size_t cut = connect.rfind('/');
    size_t name = connect.rfind(";Database=") + std::strlen(";Database=");
    cut = cut != std::string::npos && cut >= name ? cut + 1 : name;
    std::string registry = g_folder + "/registry.reg";
    WriteFile(registry,
              "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Informix]\r\n"
              "\"Connect\"=" +
                  RegText(connect.substr(0, cut)) +
                  "\r\n\"Database\"=" + RegText(connect.substr(cut)) +
                  "\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Dravolin\\AMA Manager]\r\n"
                  "\"AMA time field\"=" +
                  RegText(kTimeColumn) + "\r\n");
    std::string out = g_folder + "/store/10_03_26.unl";
    return Measure({g_self, "--child", "doc", out}, "", g_folder + "/child.txt", out, rows, 0,
                   {"KORVANTA_REGISTRY=" + registry, "KORVANTA_KESTROLAN=" + KestrolanPath()});
}

Figure MeasureIsql(const Database& db, bool streaming, long rows) {
    std::string out = g_folder + "/isql.txt";
    // isql prints a few lines of its own around the rows.
    return Measure({"isql", db.Dsn(streaming), "-b", "-d|"}, g_folder + "/query.sql", out, out,
                   rows, 8);
}

Figure MeasureOwnExport(const Database& db, long rows) {
    std::string out = g_folder + "/own.txt";
    if (!db.pg) {
        return Measure({"sqlite3", "-list", "-separator", "|", db.dbName, kWindowQuery}, "", out,
                       out, rows, 0);
    }
    auto a = Attributes(db.Connect(false));
    return Measure(
        {"psql", "-X", "-q", "-h", a["server"], "-p", a["port"], "-U", a["uid"], "-d",
         a["database"], "-c",
         std::string("COPY (") + kWindowQuery + ") TO STDOUT (FORMAT text, DELIMITER '|')"},
        "", out, out, rows, 0, {"PGPASSWORD=" + a["pwd"]});
}

// One row of the printed table: a method and its figures on each database and connection, one
// per run.
struct Line {
    std::string method;
    std::vector<std::vector<Figure>> figures;  // per column, per run
};

struct Column {
    const Database* db;
    bool streaming;
};

double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The median over the runs of a figure (rates, or the peak in MB); 0 when a run failed.
double MedianOf(const std::vector<Figure>& runs, bool peak) {
    std::vector<double> values;
    for (const Figure& f : runs) {
        if (f.rate <= 0) {
            return 0;
        }
        values.push_back(peak ? f.peakKb / 1024.0 : f.rate);
    }
    return Median(values);
}

// The median over the runs of a's rate over b's in the same run; 0 when a run of either failed.
double MedianRatio(const std::vector<Figure>& a, const std::vector<Figure>& b) {
    std::vector<double> values;
    for (size_t r = 0; r < a.size() && r < b.size(); ++r) {
        if (a[r].rate <= 0 || b[r].rate <= 0) {
            return 0;
        }
        values.push_back(a[r].rate / b[r].rate);
    }
    return Median(values);
}

// A way's name in a table cell: a '|' in it escaped.
std::string Cell(const std::string& method) {
    std::string out;
    for (char c : method) {
        out += c == '|' ? "\\|" : std::string(1, c);
    }
    return out;
}

std::string ColumnName(const Column& c) {
    return c.db->name + (c.streaming ? " streaming" : " default");
}

const Line* Find(const std::vector<Line>& lines, const std::string& method) {
    for (const Line& line : lines) {
        if (line.method == method) {
            return &line;
        }
    }
    return nullptr;
}

void Print(long rows, int runs, const std::vector<Column>& columns,
           const std::vector<Line>& lines) {
    std::printf(
        "\n%ld rows in the window (%ld in the table), %d run%s: median rows/s | peak "
        "resident MB\n\n",
        rows, rows + 2 * (rows / 10), runs, runs == 1 ? "" : "s");
    std::printf("| way |");
    for (const Column& c : columns) {
        std::printf(" %s |", ColumnName(c).c_str());
    }
    std::printf("\n|---|");
    for (size_t i = 0; i < columns.size(); ++i) {
        std::printf("---:|");
    }
    std::printf("\n");
    for (const Line& line : lines) {
        std::printf("| %s |", Cell(line.method).c_str());
        for (const std::vector<Figure>& f : line.figures) {
            double rate = MedianOf(f, false);
            if (rate > 0) {
                std::printf(" %.0f / %.1f MB |", rate, MedianOf(f, true));
            } else {
                std::printf(" - |");
            }
        }
        std::printf("\n");
    }
    // Ratios: each taken within a run, the median of the runs printed. The plain read is the
    // one of the cursor and bounds SelectWhereDate uses (SQLite: forward-only, literals;
    // PostgreSQL: static, parameters).
    const Line* isql = Find(lines, "isql -b -d'|'");
    const Line* document = Find(lines, "document AMAUnload");
    std::printf(
        "\nMedian of the runs' ratios: a way's rate over isql's; last line the document's "
        "over the plain read of its cursor and bounds\n\n| way |");
    for (const Column& c : columns) {
        std::printf(" %s |", ColumnName(c).c_str());
    }
    std::printf("\n|---|");
    for (size_t i = 0; i < columns.size(); ++i) {
        std::printf("---:|");
    }
    std::printf("\n");
    for (const Line& line : lines) {
        if (&line == isql) {
            continue;
        }
        std::printf("| %s / isql |", Cell(line.method).c_str());
        for (size_t i = 0; i < columns.size(); ++i) {
            double r = MedianRatio(line.figures[i], isql->figures[i]);
            if (r > 0) {
                std::printf(" %.2f |", r);
            } else {
                std::printf(" - |");
            }
        }
        std::printf("\n");
    }
    std::printf("| document / plain read |");
    for (size_t i = 0; i < columns.size(); ++i) {
        const Line* plain =
            Find(lines, columns[i].db->pg ? "ODBC static, params" : "ODBC forward, literals");
        double r = MedianRatio(document->figures[i], plain->figures[i]);
        if (r > 0) {
            std::printf(" %.2f |", r);
        } else {
            std::printf(" - |");
        }
    }
    std::printf("\n");
    if (runs > 1) {
        std::printf("\nThe document's runs, rows/s (isql's in the same run):\n");
        for (size_t i = 0; i < columns.size(); ++i) {
            std::printf("  %-22s", ColumnName(columns[i]).c_str());
            for (int r = 0; r < runs; ++r) {
                std::printf(" %.0f (%.0f)", document->figures[i][static_cast<size_t>(r)].rate,
                            isql->figures[i][static_cast<size_t>(r)].rate);
            }
            std::printf("\n");
        }
    }
    for (const Line& line : lines) {
        for (size_t i = 0; i < line.figures.size(); ++i) {
            for (const Figure& f : line.figures[i]) {
                if (!f.note.empty()) {
                    std::printf("%s, %s: failed (%s)\n", line.method.c_str(),
                                ColumnName(columns[i]).c_str(), f.note.c_str());
                }
            }
        }
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "--measure") == 0) {
        return MeasureProgram(argv[2], argv + 3);
    }
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0) {
        return Child(argv[2], argv[3]);
    }
    std::vector<long> sizes;
    int runs = 1;
    bool streamingOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--streaming") == 0) {
            streamingOnly = true;
            continue;
        }
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
            if (runs >= 1) {
                continue;
            }
        } else {
            sizes.push_back(std::atol(argv[i]));
            if (sizes.back() >= 10) {
                continue;
            }
        }
        std::fprintf(stderr,
                     "usage: unload_bench [--runs N] [--streaming] [rows...]   (rows at least "
                     "10)\n");
        return 2;
    }
    if (sizes.empty()) {
        sizes = {100000, 1000000};
    }
    char self[4096];
    ssize_t len = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (len <= 0) {
        return 1;
    }
    g_self.assign(self, static_cast<size_t>(len));
    char pattern[] = "/tmp/kv_unload_bench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        return 1;
    }
    g_folder = pattern;

    std::vector<Database> dbs;
    dbs.push_back({"SQLite", "Driver=SQLite3", "StepAPI=1", g_folder + "/bench.db", false});
    const char* pg = std::getenv("KV_TEST_ODBC_PG");
    if (pg != nullptr && *pg != '\0') {
        // The server's attributes without the database, which goes last.
        std::string prefix, name;
        std::string text = pg;
        size_t p = 0;
        while (p <= text.size()) {
            size_t semi = text.find(';', p);
            std::string part = text.substr(p, semi == std::string::npos ? semi : semi - p);
            if (Attributes(part).count("database") != 0) {
                name = Attributes(part)["database"];
            } else if (!part.empty()) {
                prefix += (prefix.empty() ? "" : ";") + part;
            }
            if (semi == std::string::npos) {
                break;
            }
            p = semi + 1;
        }
        dbs.push_back({"PostgreSQL", prefix, "UseDeclareFetch=1;Fetch=10000", name, true});
    }
    std::string sources;
    std::vector<Column> columns;
    for (const Database& db : dbs) {
        for (bool streaming : {false, true}) {
            sources += bench::DataSource(db.Dsn(streaming), db.Connect(streaming));
            if (streaming || !streamingOnly) {
                columns.push_back({&db, streaming});
            }
        }
    }
    bench::UsePrivateOdbcList(g_folder, sources);
    WriteFile(g_folder + "/query.sql", std::string(kWindowQuery) + "\n");

    std::printf("Unload of a one-day window of %s (%d columns)\n", kTable, kFieldCount);
    for (const Database& db : dbs) {
        std::printf("  %s streaming options: %s\n", db.name.c_str(), db.options.c_str());
    }
    std::printf(
        "Each way runs in a child process: rows/s are the window's rows over the child's wall\n"
        "time (start and connect included), MB its peak resident memory. \"streaming\": the\n"
        "connection carries the options above. The document and the record-set loop read the\n"
        "window through SelectWhereDate (PostgreSQL: a static cursor, the bounds as parameters;\n"
        "SQLite: a forward-only cursor, the bounds as literals); Export and isql through a\n"
        "forward-only cursor with the bounds as literals; the ODBC rows read the window straight\n"
        "through the driver manager with each combination.\n");
    for (long rows : sizes) {
        std::vector<Line> lines = {{"document AMAUnload", {}},    {"Fetch + NonBindRow2Unl", {}},
                                   {"Kestrolan Export", {}},      {"isql -b -d'|'", {}},
                                   {"database's own export", {}}, {"ODBC static, params", {}},
                                   {"ODBC static, literals", {}}, {"ODBC forward, params", {}},
                                   {"ODBC forward, literals", {}}};
        const char* plain[] = {"odbc-static-params", "odbc-static-literals", "odbc-forward-params",
                               "odbc-forward-literals"};
        bool filled[2] = {false, false};
        for (size_t d = 0; d < dbs.size(); ++d) {
            filled[d] = Fill(dbs[d], rows);
        }
        for (Line& line : lines) {
            line.figures.assign(columns.size(), {});
        }
        // Every run measures every way on every connection before the next run begins.
        for (int run = 0; run < runs; ++run) {
            for (size_t i = 0; i < columns.size(); ++i) {
                const Column& c = columns[i];
                bool ok = filled[c.db == &dbs[0] ? 0 : 1];
                std::string connect = c.db->Connect(c.streaming);
                auto add = [&](size_t line, Figure f) { lines[line].figures[i].push_back(f); };
                add(0, ok ? MeasureDocument(*c.db, c.streaming, rows) : Figure{});
                add(1, ok ? MeasureChild("loop", connect, rows) : Figure{});
                add(2, ok ? MeasureChild("export", connect, rows) : Figure{});
                add(3, ok ? MeasureIsql(*c.db, c.streaming, rows) : Figure{});
                // The database's own export takes no ODBC options: measured in the first column
                // of each database only.
                const bool first = i == 0 || columns[i - 1].db != c.db;
                add(4, ok && first ? MeasureOwnExport(*c.db, rows) : Figure{});
                for (size_t k = 0; k < 4; ++k) {
                    add(5 + k, ok ? MeasureChild(plain[k], connect, rows) : Figure{});
                }
            }
        }
        Print(rows, runs, columns, lines);
    }
    for (const Database& db : dbs) {
        if (db.pg) {
            int h = Open(db.Connect(false));
            if (h >= 0) {
                FirstSQLExecute(h, "DROP TABLE kv_bench_ama", false);
                ExitSQL(h);
            }
        }
    }
    bench::RemoveTree(g_folder);
    return 0;
}
