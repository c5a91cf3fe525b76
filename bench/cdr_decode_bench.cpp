// Decoding call-record files to text rows, against reading the records alone and against reading
// them and writing a row of the same length.
//
//   build/bench/cdr_decode_bench [records]     # default 1000000
//
// The file is the exchange's usual mix (of every 100 records 70 call records of 88 bytes, 20 of
// 37, 9 of 161 and one date change), written to a temporary folder. Each pass runs on one core:
//   read     ReadBuffer over the file (the records are read, nothing else);
//   copy     ReadBuffer, then a row of the decoded rows' average length written to a file;
//   decode   ReadBuffer, Bin2Unl into the row buffer, the row and CR LF written to a file.
// Each pass runs three times; the fastest run counts.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cdr/cdr_builder_test_util.h"
#include "cdr/cdr_record.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Pass {
    double seconds = 1e30;
    unsigned long rows = 0;
    unsigned long long bytesOut = 0;
};

double Since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// mode 0 read, 1 copy (rowLength bytes a record), 2 decode.
Pass Run(const std::string& file, const std::string& out, int mode, size_t rowLength) {
    Pass best;
    std::string fixedRow(rowLength, 'x');
    fixedRow += "\r\n";
    for (int run = 0; run < 3; ++run) {
        CcdrRecord record;
        std::vector<char> row(static_cast<size_t>(record.GetMaxStrSize()) + 1);
        FILE* o = mode == 0 ? nullptr : std::fopen(out.c_str(), "wb");
        char buffer[kCdrMaxRecord];
        unsigned long position = 0;
        Pass p;
        Clock::time_point start = Clock::now();
        for (;;) {
            int len = record.ReadBuffer(file.c_str(), buffer, sizeof(buffer), position, true, "rb");
            if (len <= 0) {
                break;
            }
            ++p.rows;
            if (mode == 1) {
                std::fwrite(fixedRow.data(), 1, fixedRow.size(), o);
                p.bytesOut += fixedRow.size();
            } else if (mode == 2) {
                unsigned length = static_cast<unsigned>(len);
                unsigned room = static_cast<unsigned>(row.size());
                record.Bin2Unl(buffer, row.data(), length, room, '|');
                size_t n = std::strlen(row.data());
                row[n] = '\r';
                row[n + 1] = '\n';
                std::fwrite(row.data(), 1, n + 2, o);
                p.bytesOut += n + 2;
            }
        }
        if (o != nullptr) {
            std::fclose(o);
        }
        p.seconds = Since(start);
        record.CloseCdrFile();
        if (p.seconds < best.seconds) {
            best = p;
        }
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned long count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000ul;
    char pattern[] = "/tmp/cdr_bench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = pattern;
    const std::string file = dir + "/calls.ama";
    const std::string out = dir + "/calls.unl";

    unsigned long long bytesIn = 0;
    {
        FILE* f = std::fopen(file.c_str(), "wb");
        if (f == nullptr) {
            std::perror(file.c_str());
            return 1;
        }
        for (unsigned long i = 0; i < count; ++i) {
            cdrb::Bytes rec = cdrb::SampleRecord(i);
            std::fwrite(rec.data(), 1, rec.size(), f);
            bytesIn += rec.size();
        }
        std::fclose(f);
    }

    Pass decode = Run(file, out, 2, 0);
    size_t average = decode.rows > 0 ? static_cast<size_t>(decode.bytesOut / decode.rows) - 2 : 0;
    Pass read = Run(file, out, 0, 0);
    Pass copy = Run(file, out, 1, average);

    const double mb = 1024.0 * 1024.0;
    std::printf("records: %lu (%.1f MB in, average row %zu characters)\n", decode.rows,
                static_cast<double>(bytesIn) / mb, average);
    std::printf("%-8s %12s %12s %10s %10s %10s\n", "pass", "seconds", "rows/s", "MB/s in",
                "MB/s out", "ns/column");
    for (const auto& [name, p] :
         {std::pair<const char*, Pass>{"read", read}, {"copy", copy}, {"decode", decode}}) {
        std::printf("%-8s %12.3f %12.0f %10.1f %10.1f %10.2f\n", name, p.seconds,
                    static_cast<double>(p.rows) / p.seconds,
                    static_cast<double>(bytesIn) / mb / p.seconds,
                    static_cast<double>(p.bytesOut) / mb / p.seconds,
                    p.seconds * 1e9 / (static_cast<double>(p.rows) * kCdrColumnCount));
    }
    std::printf("decode / read: %.2fx, decode / copy: %.2fx\n", decode.seconds / read.seconds,
                decode.seconds / copy.seconds);
    std::remove(file.c_str());
    std::remove(out.c_str());
    rmdir(dir.c_str());
    return 0;
}
