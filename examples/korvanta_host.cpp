// korvanta_host: a small host program that drives the libraries through their exports the way the
// billing suite's host does: it opens a window for the libraries' notices, opens a record set on a
// connection text and exports a query to a unl file, and decodes call-record files.
//
//   korvanta_host export CONNECT QUERY FILE [header]
//       exports the rows of QUERY to FILE ('|'-separated, CR LF), with the column names first
//       when "header" is given; prints the file's native path and the number of rows.
//   korvanta_host sample CONNECT TABLE
//       creates TABLE (id, subscriber, started, seconds, cost) and fills it with sample calls.
//   korvanta_host cdr-sample FILE [COUNT]
//       writes a call-record file of COUNT records (default 1000) of the exchange's usual mix.
//   korvanta_host decode FILE UNL [header]
//       decodes the call-record file FILE through Tessmark's call-record class into UNL, one
//       row of 121 '|'-separated columns a record (CR LF), with the column names and the column
//       types lines first when "header" is given; prints the file's native path and the number
//       of rows. A file that does not end cleanly (a byte that begins no record, a record cut
//       short) leaves no UNL file and fails.
//   korvanta_host unload
//       one unload run of Dravolin as the billing suite's host starts it: the hotel window
//       (2000-01-01 to now) with the task bits of the registry's "Unload", the run on Dravolin's
//       worker thread, a wait for "UnloadEvent" and the owner's end-of-run command; prints the
//       run's log lines, the run result and the files of the store, backup and copy folders (with
//       the rows of each unl file). Fails when the run result is negative.
//   korvanta_host -v ...
//       also prints the record set's notices (the connect, each statement) as they arrive; a
//       connection text reaches them only with its password blanked. Without -v they go only to
//       the record set's log.
#include <ftw.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cdr/cdr_builder_test_util.h"
#include "cdr/cdr_record.h"
#include "odbc/kestrolan.h"
#include "platform/vantilo/regeditor.h"
#include "platform/vantilo/sstring.h"
#include "platform/win32/handle.h"
#include "platform/win32/path.h"
#include "platform/win32/sync.h"
#include "platform/win32/window.h"
#include "unload/ama_manager.h"

namespace {

bool g_verbose = false;  // -v: the record set's notices on the screen too

LRESULT HostWindowProc(HWND, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_USER + 151 && wParam != 0 && g_verbose) {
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
                 "       korvanta_host sample CONNECT TABLE\n"
                 "       korvanta_host cdr-sample FILE [COUNT]\n"
                 "       korvanta_host decode FILE UNL [header]\n"
                 "       korvanta_host unload\n"
                 "       (-v before any of them: the record set's notices too)\n");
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

int CdrSample(const char* file, unsigned long count) {
    std::string native = win32::NativePath(file);
    FILE* f = std::fopen(native.c_str(), "wb");
    if (f == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", native.c_str());
        return 1;
    }
    unsigned long bytes = 0;
    bool ok = true;
    for (unsigned long i = 0; i < count && ok; ++i) {
        cdrb::Bytes rec = cdrb::SampleRecord(i);
        ok = std::fwrite(rec.data(), 1, rec.size(), f) == rec.size();
        bytes += rec.size();
    }
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::remove(native.c_str());
        std::fprintf(stderr, "cannot write %s\n", native.c_str());
        return 1;
    }
    std::printf("call-record file: %s (%lu records, %lu bytes)\n", native.c_str(), count, bytes);
    return 0;
}

bool WriteLine(FILE* f, const char* text) {
    return std::fputs(text, f) >= 0 && std::fputs("\r\n", f) >= 0;
}

int Decode(const char* file, const char* unl, bool header) {
    CcdrRecord record;
    const int rowSize = record.GetMaxStrSize() + 1;
    std::string row(static_cast<size_t>(rowSize), '\0');
    std::string native = win32::NativePath(unl);
    std::string part = native + ".part";  // renamed over UNL once the whole file is decoded
    FILE* out = std::fopen(part.c_str(), "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", native.c_str());
        return 1;
    }
    char buffer[kCdrMaxRecord];
    unsigned long position = 0;
    unsigned long rows = 0;
    bool ok = true;
    int len;
    while (ok &&
           (len = record.ReadBuffer(file, buffer, sizeof(buffer), position, true, "rb")) > 0) {
        if (header && rows == 0) {
            std::string names(2048, '\0');
            std::string types(1024, '\0');
            ok = record.GetColTypes(&names[0], static_cast<int>(names.size()), &types[0],
                                    static_cast<int>(types.size()), '|') == 0 &&
                 WriteLine(out, names.c_str()) && WriteLine(out, types.c_str());
        }
        unsigned length = static_cast<unsigned>(len);
        unsigned room = static_cast<unsigned>(rowSize);
        record.Bin2Unl(buffer, &row[0], length, room, '|');
        ok = ok && WriteLine(out, row.c_str());
        ++rows;
    }
    const int stop = record.GetReadStop();
    record.CloseCdrFile();
    ok = std::fclose(out) == 0 && ok;
    if (!ok || len < 0 || stop < 0) {
        std::remove(part.c_str());
        if (len < 0 && rows == 0) {
            std::fprintf(stderr, "cannot read %s: %d\n", file, len);
        } else if (!ok) {
            std::fprintf(stderr, "cannot write %s\n", native.c_str());
        } else {
            std::fprintf(stderr, "%s does not end cleanly after %lu records (offset %lu: %s)\n",
                         file, rows, position,
                         stop == -10 ? "a byte that begins no record" : "a record cut short");
        }
        return 1;
    }
    if (std::rename(part.c_str(), native.c_str()) != 0) {
        std::remove(part.c_str());
        std::fprintf(stderr, "cannot write %s\n", native.c_str());
        return 1;
    }
    std::printf("unl file: %s (%lu rows)\n", native.c_str(), rows);
    return 0;
}

// The whole content of a file, or empty.
std::string ReadFile(const std::string& native) {
    std::string out;
    if (FILE* f = std::fopen(native.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) {
            out.append(buf, n);
        }
        std::fclose(f);
    }
    return out;
}

std::vector<std::string> g_found;  // the files the folder walk met

int FoundFile(const char* path, const struct stat*, int kind, struct FTW*) {
    if (kind == FTW_F) {
        g_found.push_back(path);
    }
    return 0;
}

// Prints the files below the folder of a Dravolin setting: the size of each, and the rows of a
// unl file.
void PrintFiles(const char* title, const char* value) {
    CRegEditor reg;
    CSString folder;
    reg.InitEditStr(HKEY_LOCAL_MACHINE, value, "AMA Manager", "SOFTWARE\\Korvanta\\Dravolin",
                    folder);
    if (folder.GetLength() == 0) {
        return;
    }
    std::string native = win32::NativePath(folder.GetText());
    g_found.clear();
    nftw(native.c_str(), FoundFile, 16, FTW_PHYS);
    std::sort(g_found.begin(), g_found.end());
    std::printf("%s (%s): %zu files\n", title, native.c_str(), g_found.size());
    for (const std::string& path : g_found) {
        std::string bytes = ReadFile(path);
        std::printf("  %s  %zu bytes", path.c_str(), bytes.size());
        if (path.size() > 4 && path.compare(path.size() - 4, 4, ".unl") == 0) {
            std::printf(", %ld rows",
                        static_cast<long>(std::count(bytes.begin(), bytes.end(), '\n')));
        }
        std::printf("\n");
    }
}

bool g_runEnded = false;  // the owner window has had the end-of-run command

LRESULT OwnerWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COMMAND && wParam == 1040) {
        g_runEnded = true;
        return 0;
    }
    return HostWindowProc(hwnd, msg, wParam, lParam);
}

// One run on Dravolin's worker, as the host starts and awaits it. The run's log lines are those
// that its log gained meanwhile.
int UnloadRun() {
    const std::string logPath = win32::NativePath("\\Log\\DravolinUnloadLog.txt");
    const size_t logBefore = ReadFile(logPath).size();
    HWND wait = win32::CreateHostWindow(&HostWindowProc, "wait");
    HWND owner = win32::CreateHostWindow(&OwnerWindowProc, "korvanta_host");
    if (InitMainDravolin(0) != 0) {
        std::fprintf(stderr, "no unloading manager\n");
        return 1;
    }
    SetWaitDlg(wait, owner);
    SetHotelUnloadTime();
    std::printf("unload run: task bits 0x%x\n", DravolinManager()->m_nMask);
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, "UnloadEvent");
    OnToolsAmaUnload();
    const DWORD waited = WaitForSingleObject(event, 600000);
    // The end-of-run command follows the event; the messages are delivered here.
    for (int i = 0; i < 1000 && !g_runEnded && waited == WAIT_OBJECT_0; ++i) {
        MSG m;
        if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageA(&m);
        } else {
            Sleep(10);
        }
    }
    ExitMainDravolin();  // joins the worker
    CloseHandle(event);
    DestroyWindow(owner);
    DestroyWindow(wait);
    if (waited != WAIT_OBJECT_0) {
        std::fprintf(stderr, "the run did not end: %u\n", static_cast<unsigned>(waited));
        return 1;
    }

    // Log lines: time, code, operation, text.
    std::string log = ReadFile(logPath);
    log = log.size() >= logBefore ? log.substr(logBefore) : log;
    int result = 0;
    std::printf("log (%s):\n", logPath.c_str());
    for (size_t at = 0; at < log.size();) {
        size_t end = log.find('\n', at);
        std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? log.size() : end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::printf("  %s\n", line.c_str());
        size_t code = line.find('\t');
        if (code != std::string::npos &&
            line.find("\tDoToolsAmaUnload() \tOk") != std::string::npos) {
            result = std::atoi(line.c_str() + code + 1);
        }
    }
    std::printf("run result: %d%s\n", result, g_runEnded ? ", owner told" : "");
    PrintFiles("store", "AMA Store Folder");
    PrintFiles("archives", "Rar backup path");
    PrintFiles("copies", "AMA copy path");
    return result < 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "-v") == 0) {
        g_verbose = true;
        --argc;
        ++argv;
    }
    if (argc == 2 && std::strcmp(argv[1], "unload") == 0) {
        return UnloadRun();
    }
    if (argc >= 3 && std::strcmp(argv[1], "cdr-sample") == 0 && argc <= 4) {
        return CdrSample(argv[2], argc == 4 ? std::strtoul(argv[3], nullptr, 10) : 1000ul);
    }
    if (argc >= 4 && std::strcmp(argv[1], "decode") == 0 && argc <= 5) {
        return Decode(argv[2], argv[3], argc == 5 && std::strcmp(argv[4], "header") == 0);
    }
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
