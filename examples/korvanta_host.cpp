// korvanta_host: a small host program that drives Kestrolan through its exported functions the
// way the billing suite's host does: it opens a window for the libraries' notices, opens a record
// set on a connection text and exports a query to a unl file.
//
//   korvanta_host export CONNECT QUERY FILE [header]
//       exports the rows of QUERY to FILE ('|'-separated, CR LF), with the column names first
//       when "header" is given; prints the file's native path and the number of rows.
//   korvanta_host sample CONNECT TABLE
//       creates TABLE (id, subscriber, started, seconds, cost) and fills it with sample calls.
//
// The notices of the record set (the connect, each statement) are printed as they arrive; a
// connection text reaches them only with its password blanked.
#include <cstdio>
#include <cstring>
#include <string>

#include "odbc/kestrolan.h"
#include "platform/vantilo/sstring.h"
#include "platform/win32/path.h"
#include "platform/win32/window.h"

namespace {

LRESULT HostWindowProc(HWND, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_USER + 151 && wParam != 0) {
        std::printf("notice: %s", reinterpret_cast<const char*>(wParam));
        if (lParam != 0) {
            std::printf(" (%ld)", static_cast<long>(lParam));
        }
        std::printf("\n");
    }
    return 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: korvanta_host export CONNECT QUERY FILE [header]\n"
                 "       korvanta_host sample CONNECT TABLE\n");
    return 2;
}

// An open record set, released at the end.
class RecordSet {
  public:
    explicit RecordSet(HWND owner) : handle_(InitSQL()) {
        if (handle_ >= 0) {
            SetOwner(handle_, owner);
            SetLogDir(handle_, "log\\kestrolan.log");
        }
    }
    ~RecordSet() {
        if (handle_ >= 0) {
            ExitSQL(handle_);
        }
    }
    RecordSet(const RecordSet&) = delete;
    RecordSet& operator=(const RecordSet&) = delete;
    int handle() const { return handle_; }

  private:
    int handle_;
};

int MakeSample(int h, const char* table) {
    std::string drop = std::string("DROP TABLE ") + table;
    FirstSQLExecute(h, drop.c_str(), false);  // no table yet is fine
    std::string create = std::string("CREATE TABLE ") + table +
                         " (id INTEGER, subscriber VARCHAR(20), started TIMESTAMP, seconds "
                         "INTEGER, cost DOUBLE PRECISION)";
    int rc = FirstSQLExecute(h, create.c_str(), false);
    if (rc != 0) {
        std::fprintf(stderr, "cannot create %s: %d\n", table, rc);
        return 1;
    }
    std::string rows;
    const char* subscribers[] = {"4951234567", "4957654321", "4959990011", "4955550199"};
    for (int i = 1; i <= 12; ++i) {
        char line[128];
        std::snprintf(line, sizeof(line), "%d|%s|2026-12-%02d %02d:%02d:00|%d|%d.%02d|\r\n", i,
                      subscribers[i % 4], 1 + i, 8 + i % 10, (i * 7) % 60, 30 * i, i / 2,
                      (i * 25) % 100);
        rows += line;
    }
    rc = InsertMoreRow(h, table, rows.c_str());
    if (rc != 0) {
        std::fprintf(stderr, "cannot fill %s: %d\n", table, rc);
        return 1;
    }
    std::printf("%s: 12 sample calls\n", table);
    return 0;
}

int ExportQuery(int h, const char* query, const char* file, bool header) {
    int rc = Export(h, file, query, header);
    if (rc != 100) {
        std::fprintf(stderr, "export failed: %d\n", rc);
        return 1;
    }
    std::string native = win32::NativePath(file);
    int lines = 0;
    if (FILE* f = std::fopen(native.c_str(), "rb")) {
        for (int c; (c = std::fgetc(f)) != EOF;) {
            lines += c == '\n' ? 1 : 0;
        }
        std::fclose(f);
    }
    std::printf("unl file: %s (%d rows)\n", native.c_str(), header ? lines - 1 : lines);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        return Usage();
    }
    const std::string command = argv[1];
    HWND owner = win32::CreateHostWindow(&HostWindowProc, "korvanta_host");
    int result;
    {
        RecordSet set(owner);
        if (set.handle() < 0) {
            std::fprintf(stderr, "no record set: %d\n", set.handle());
            return 1;
        }
        int rc = DriverConnect(set.handle(), argv[2]);
        if (rc != 0) {
            std::fprintf(stderr,
                         "connect failed: %d (see log/kestrolan.log beside korvanta_host)\n", rc);
            result = 1;
        } else if (command == "sample" && argc == 4) {
            result = MakeSample(set.handle(), argv[3]);
        } else if (command == "export" && (argc == 5 || argc == 6)) {
            bool header = argc == 6 && std::strcmp(argv[5], "header") == 0;
            result = ExportQuery(set.handle(), argv[3], argv[4], header);
        } else {
            result = Usage();
        }
    }
    DestroyWindow(owner);
    return result;
}
