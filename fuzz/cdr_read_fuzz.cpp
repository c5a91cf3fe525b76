// Fuzz target: a call-record file of arbitrary bytes read record by record (ReadBuffer) and each
// record decoded into a text row (Bin2Unl) and searched for each element's bytes (GetBinField,
// as the filters locate a column; one column of each element, the one furthest into it). Each
// record is decoded from a copy of exactly its length, so a decoder that reads past the record it
// was given is caught. Every record is then read again at the place the first pass gave for it and
// must come back the same.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cdr/cdr_record.h"

namespace {

std::string g_file;  // this process's input file, rewritten for every input

void RemoveFile() {
    if (!g_file.empty()) {
        unlink(g_file.c_str());
    }
}

bool WriteInput(const uint8_t* data, size_t size) {
    FILE* f = fopen(g_file.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    bool ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

// For each element, the column that lies furthest into it.
std::vector<int> ElementColumns() {
    std::vector<int> last(kCdrElementCount + 2, -1);  // 0 the fixed part, 26 the spare entry
    for (int col = 0; col < kCdrColumnCount; ++col) {
        int& l = last[cdrColumns[col].bElement];
        if (l < 0 || cdrColumns[col].bOffset >= cdrColumns[l].bOffset) {
            l = col;
        }
    }
    std::vector<int> out;
    for (int col : last) {
        if (col >= 0) {
            out.push_back(col);
        }
    }
    return out;
}

struct Read {
    unsigned long position;
    std::vector<char> bytes;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : P_tmpdir;
    std::string name = std::string(dir) + "/cdr_read_fuzz.XXXXXX";
    int fd = mkstemp(&name[0]);
    if (fd < 0) {
        perror("cdr_read_fuzz: no input file");
        abort();
    }
    close(fd);
    g_file = name;
    atexit(RemoveFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!WriteInput(data, size)) {
        perror("cdr_read_fuzz: cannot write the input file");
        abort();
    }
    static const std::vector<int> columns = ElementColumns();
    CcdrRecord record;
    const unsigned bufferSize = static_cast<unsigned>(record.GetMaxBinSize(g_file.c_str()));
    const unsigned rowSize = static_cast<unsigned>(record.GetMaxStrSize()) + 1;
    std::vector<char> buffer(bufferSize);
    std::vector<char> row(rowSize);
    std::vector<Read> reads;

    unsigned long position = 0;
    int len = 0;
    // Every record is at least one byte long: a pass gives at most size records.
    while (reads.size() <= size &&
           (len = record.ReadBuffer(g_file.c_str(), buffer.data(), bufferSize, position, true,
                                    "rb")) > 0) {
        if (static_cast<unsigned>(len) > bufferSize) {
            abort();  // more than the buffer holds
        }
        Read r{position, std::vector<char>(buffer.begin(), buffer.begin() + len)};
        unsigned length = static_cast<unsigned>(len);
        unsigned room = rowSize;
        row.assign(rowSize, '\0');
        record.Bin2Unl(r.bytes.data(), row.data(), length, room, '|');
        if (row[rowSize - 1] != '\0') {
            abort();  // the row is not ended within its room
        }
        for (int col : columns) {
            unsigned first = 0;
            unsigned count = 0;
            record.GetBinField(r.bytes.data(), col, first, count);
        }
        reads.push_back(std::move(r));
    }
    if (reads.size() > size) {
        abort();  // the pass did not move on
    }
    const int stop = record.GetReadStop();
    if (len == 0 && stop != 0 && stop != -3 && stop != -9 && stop != -10) {
        abort();  // a stop the record does not document
    }

    // Each record again, from the place the first pass gave for it.
    for (const Read& r : reads) {
        unsigned long at = r.position;
        int again = record.ReadBuffer(g_file.c_str(), buffer.data(), bufferSize, at, false, "rb");
        if (again != static_cast<int>(r.bytes.size()) ||
            memcmp(buffer.data(), r.bytes.data(), r.bytes.size()) != 0) {
            abort();
        }
    }
    record.CloseCdrFile();
    return 0;
}
