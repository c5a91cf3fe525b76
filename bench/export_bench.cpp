// Export rate of Kestrolan against the command-line tools, on SQLite and on PostgreSQL.
//
// A table of N rows (default 1,000,000: an integer, a VARCHAR(20), a timestamp and a double) is
// made on each database, then written as '|'-separated text by
//   - Kestrolan's Export,
//   - a Fetch + NonBindRow2Unl loop through the exports, written line by line,
//   - unixODBC's isql -b -d'|',
//   - the database's own text export (sqlite3 -separator '|', psql COPY ... TO STDOUT),
// and the rows per second of each are printed side by side. Every output goes to a file in a
// temporary folder, which is removed at the end. Then the header read of the table
// (InitSQLHeader) is timed, with the growth of the process's peak resident memory it causes,
// beside a selection of every row on the same (static) cursor for comparison.
//
//   export_bench [rows]
//
// PostgreSQL is measured when KV_TEST_ODBC_PG holds a connection text (scripts/pg-test-server
// starts a server and writes it). Drivers come from the driver list ODBCSYSINI names, or from
// the Debian driver paths.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "odbc/kestrolan.h"
#include "platform/vantilo/sstring.h"

namespace {

using bench::Attributes;
using bench::CountLines;
using bench::ReadFile;
using bench::Run;
using bench::Seconds;
using bench::WriteFile;

std::string g_folder;

struct Result {
    std::string name;
    double rate = 0;  // rows per second; 0: not measured
    std::string note;
};

struct Database {
    std::string name;     // "SQLite", "PostgreSQL"
    std::string connect;  // ODBC connection text
    std::string dsn;      // the same as a data source of the private list (for isql)
};

int Open(const Database& db) {
    int h = InitSQL();
    if (h < 0 || DriverConnect(h, db.connect.c_str()) != 0) {
        std::fprintf(stderr, "%s: cannot connect\n", db.name.c_str());
        ExitSQL(h);
        return -1;
    }
    return h;
}

bool MakeTable(const Database& db, long rows, bool pg) {
    int h = Open(db);
    if (h < 0) {
        return false;
    }
    FirstSQLExecute(h, "DROP TABLE kv_bench_calls", false);
    std::string dbl = pg ? "DOUBLE PRECISION" : "DOUBLE";
    int rc = FirstSQLExecute(
        h,
        ("CREATE TABLE kv_bench_calls (id INTEGER, name VARCHAR(20), started TIMESTAMP, cost " +
         dbl + ")")
            .c_str(),
        false);
    std::string fill;
    std::string n = std::to_string(rows);
    if (pg) {
        fill =
            "INSERT INTO kv_bench_calls SELECT x, 'subscriber ' || x, TIMESTAMP '2026-01-01' + "
            "x * INTERVAL '1 second', x * 0.25 FROM generate_series(1, " +
            n + ") AS x";
    } else {
        fill =
            "INSERT INTO kv_bench_calls WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
            "FROM c WHERE x < " +
            n +
            ") SELECT x, 'subscriber ' || x, strftime('%Y-%m-%d %H:%M:%S', 1767225600 + x, "
            "'unixepoch'), x * 0.25 FROM c";
    }
    if (rc == 0) {
        rc = FirstSQLExecute(h, fill.c_str(), false);
    }
    ExitSQL(h);
    if (rc != 0) {
        std::fprintf(stderr, "%s: cannot make the table (%d)\n", db.name.c_str(), rc);
        return false;
    }
    return true;
}

const char kQuery[] = "SELECT id, name, started, cost FROM kv_bench_calls";

Result ByExport(const Database& db, long rows) {
    Result r{"Kestrolan Export", 0, ""};
    int h = Open(db);
    if (h < 0) {
        return r;
    }
    std::string path = g_folder + "/export.unl";
    auto start = std::chrono::steady_clock::now();
    int rc = Export(h, path.c_str(), kQuery, false);
    double s = Seconds(start);
    ExitSQL(h);
    long lines = CountLines(path);
    if (rc != 100 || lines != rows) {
        r.note = "failed: " + std::to_string(rc) + ", " + std::to_string(lines) + " lines";
        return r;
    }
    r.rate = rows / s;
    return r;
}

Result ByFetchLoop(const Database& db, long rows) {
    Result r{"Fetch + NonBindRow2Unl", 0, ""};
    int h = Open(db);
    if (h < 0) {
        return r;
    }
    std::string path = g_folder + "/fetch.unl";
    auto start = std::chrono::steady_clock::now();
    FILE* f = std::fopen(path.c_str(), "wb");
    long lines = 0;
    if (f != nullptr && FirstSQLExecute(h, kQuery, false) == 0) {
        CSString row;
        while (Fetch(h) == 0) {
            NonBindRow2Unl(h, &row, '|');
            std::fwrite(row.GetText(), 1, static_cast<size_t>(row.GetLength()), f);
            std::fwrite("\r\n", 1, 2, f);
            ++lines;
        }
    }
    if (f != nullptr) {
        std::fclose(f);
    }
    double s = Seconds(start);
    ExitSQL(h);
    if (lines != rows) {
        r.note = "failed: " + std::to_string(lines) + " lines";
        return r;
    }
    r.rate = rows / s;
    return r;
}

Result ByProgram(const std::string& name, const std::vector<std::string>& argv,
                 const std::string& in, long rows, long extraLines,
                 const std::vector<std::string>& env = {}) {
    Result r{name, 0, ""};
    std::string out = g_folder + "/tool.txt";
    auto start = std::chrono::steady_clock::now();
    int rc = Run(argv, in, out, env);
    double s = Seconds(start);
    long lines = CountLines(out);
    if (rc != 0 || lines < rows || lines > rows + extraLines) {
        r.note = "failed: exit " + std::to_string(rc) + ", " + std::to_string(lines) + " lines";
        return r;
    }
    r.rate = rows / s;
    return r;
}

// A figure of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 when it cannot be read.
long StatusKb(const char* key) {
    std::string status = ReadFile("/proc/self/status");
    size_t at = status.find(std::string("\n") + key + ":");
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + std::strlen(key) + 2);
}

// Time and peak memory of one way of reading the table's header.
struct HeaderCost {
    double ms = -1;    // median of the runs; -1: failed
    long peakKb = -1;  // the largest growth of the peak resident memory over the runs
};

// Runs read(h) five times on a connection of its own. Before each run the heap's free memory is
// handed back to the system (else a run reuses what an earlier one left resident) and the peak
// resident memory is set back to the current one (/proc/self/clear_refs), so the growth is that
// run's alone.
HeaderCost TimeHeader(const Database& db, int (*read)(int)) {
    HeaderCost cost;
    int h = Open(db);
    if (h < 0) {
        return cost;
    }
    std::vector<double> ms;
    for (int run = 0; run < 5; ++run) {
        long before = -1;
        malloc_trim(0);
        if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", f);
            if (std::fclose(f) == 0) {
                before = StatusKb("VmRSS");
            }
        }
        auto start = std::chrono::steady_clock::now();
        int rc = read(h);
        ms.push_back(Seconds(start) * 1000);
        long peak = StatusKb("VmHWM");
        if (rc != 0) {
            ExitSQL(h);
            return cost;
        }
        if (before >= 0 && peak >= 0 && peak - before > cost.peakKb) {
            cost.peakKb = peak - before;
        }
    }
    ExitSQL(h);
    std::sort(ms.begin(), ms.end());
    cost.ms = ms[ms.size() / 2];
    return cost;
}

int HeaderRead(int h) {
    return InitSQLHeader(h, nullptr, "kv_bench_calls");
}

// The rows of the selection are read (and, on a static cursor, buffered) by the driver and
// dropped with the cursor.
int SelectEveryRow(int h) {
    int rc = FirstSQLExecute(h, "SELECT * FROM kv_bench_calls", false);
    if (rc == 0) {
        rc = Fetch(h);
    }
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    if (rows < 1) {
        std::fprintf(stderr, "usage: export_bench [rows]\n");
        return 2;
    }
    char pattern[] = "/tmp/kv_export_bench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        return 1;
    }
    g_folder = pattern;

    std::vector<Database> dbs;
    std::string sqliteFile = g_folder + "/bench.db";
    dbs.push_back({"SQLite", "Driver=SQLite3;Database=" + sqliteFile, "kv_bench_sqlite"});
    const char* pg = std::getenv("KV_TEST_ODBC_PG");
    if (pg != nullptr && *pg != '\0') {
        dbs.push_back({"PostgreSQL", pg, "kv_bench_pg"});
    }
    // A private driver list with data sources for isql.
    std::string sources;
    for (const Database& db : dbs) {
        sources += bench::DataSource(db.dsn, db.connect);
    }
    bench::UsePrivateOdbcList(g_folder, sources);
    std::string queryFile = g_folder + "/query.sql";
    WriteFile(queryFile, std::string(kQuery) + "\n");

    std::vector<std::pair<std::string, std::vector<Result>>> table;
    std::vector<std::pair<HeaderCost, HeaderCost>> headers;
    for (const Database& db : dbs) {
        bool isPg = db.name == "PostgreSQL";
        if (!MakeTable(db, rows, isPg)) {
            continue;
        }
        headers.push_back({TimeHeader(db, HeaderRead), TimeHeader(db, SelectEveryRow)});
        std::vector<Result> results;
        results.push_back(ByExport(db, rows));
        results.push_back(ByFetchLoop(db, rows));
        // isql prints a few lines of its own around the rows.
        results.push_back(
            ByProgram("isql -b -d'|'", {"isql", db.dsn, "-b", "-d|"}, queryFile, rows, 8));
        if (!isPg) {
            results.push_back(ByProgram("sqlite3 -separator '|'",
                                        {"sqlite3", "-separator", "|", sqliteFile, kQuery}, "",
                                        rows, 0));
        } else {
            auto a = Attributes(db.connect);
            results.push_back(
                ByProgram("psql COPY TO STDOUT",
                          {"psql", "-X", "-q", "-h", a["server"], "-p", a["port"], "-U", a["uid"],
                           "-d", a["database"], "-c",
                           std::string("COPY (") + kQuery + ") TO STDOUT (DELIMITER '|')"},
                          "", rows, 0, {"PGPASSWORD=" + a["pwd"]}));
            int h = Open(db);
            if (h >= 0) {
                FirstSQLExecute(h, "DROP TABLE kv_bench_calls", false);
                ExitSQL(h);
            }
        }
        table.push_back({db.name, results});
    }
    bench::RemoveTree(g_folder);

    std::printf("Export of %ld rows (INTEGER, VARCHAR(20), TIMESTAMP, DOUBLE), rows/s\n\n", rows);
    std::printf("%-26s", "");
    for (const auto& column : table) {
        std::printf("%14s", column.first.c_str());
    }
    std::printf("\n");
    const char* names[] = {"Kestrolan Export", "Fetch + NonBindRow2Unl", "isql -b -d'|'",
                           "database's own export"};
    for (size_t i = 0; i < 4; ++i) {
        std::printf("%-26s", names[i]);
        for (const auto& column : table) {
            const Result& r = column.second[i];
            if (r.rate > 0) {
                std::printf("%14.0f", r.rate);
            } else {
                std::printf("%14s", "-");
            }
        }
        std::printf("\n");
    }

    std::printf(
        "\nHeader of the %ld-row table: milliseconds (median of 5), growth of the peak\n"
        "resident memory in kB (largest of 5)\n\n",
        rows);
    std::printf("%-26s", "");
    for (const auto& column : table) {
        std::printf("%15s%15s", (column.first + " ms").c_str(), (column.first + " kB").c_str());
    }
    std::printf("\n");
    for (int way = 0; way < 2; ++way) {
        std::printf("%-26s", way == 0 ? "InitSQLHeader" : "SELECT * (static cursor)");
        for (const auto& cost : headers) {
            const HeaderCost& c = way == 0 ? cost.first : cost.second;
            if (c.ms < 0) {
                std::printf("%15s%15s", "-", "-");
            } else {
                std::printf("%15.2f%15ld", c.ms, c.peakKb);
            }
        }
        std::printf("\n");
    }
    for (const auto& column : table) {
        for (const Result& r : column.second) {
            if (!r.note.empty()) {
                std::printf("%s, %s: %s\n", column.first.c_str(), r.name.c_str(), r.note.c_str());
            }
        }
    }
    return 0;
}
