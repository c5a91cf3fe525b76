// Writes the seed call-record files of the read target into a folder: sample files of the
// exchange's usual mix (1, 3 and 100 records, every shape of record among the last) and one file of
// each record kind alone, and files that stop at a bad byte or a record cut short.
#include <cstdio>
#include <string>
#include <vector>

#include "cdr/cdr_builder_test_util.h"

namespace {

bool WriteFile(const std::string& path, const cdrb::Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: cdr_seeds FOLDER\n");
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = true;
    for (unsigned long count : {1ul, 3ul, 100ul}) {
        cdrb::Bytes file;
        for (unsigned long i = 0; i < count; ++i) {
            file = cdrb::Cat(file, cdrb::SampleRecord(i));
        }
        ok = WriteFile(dir + "/sample_" + std::to_string(count) + ".ama", file) && ok;
    }
    const std::vector<std::pair<const char*, cdrb::Bytes> > kinds = {
        {"short_call", cdrb::SampleRecord(70)},
        {"long_call", cdrb::SampleRecord(90)},
        {"date_change", cdrb::SampleRecord(99)},
        {"loss", cdrb::Loss()},
        {"restart", cdrb::Restart()},
    };
    for (const auto& k : kinds) {
        ok = WriteFile(dir + "/" + k.first + ".ama", k.second) && ok;
    }
    // Files that do not end cleanly: a stray byte after the third record, a record cut short.
    cdrb::Bytes three;
    for (unsigned long i = 0; i < 3; ++i) {
        three = cdrb::Cat(three, cdrb::SampleRecord(i));
    }
    cdrb::Bytes stray = cdrb::Cat(three, {0x07});
    stray = cdrb::Cat(stray, cdrb::SampleRecord(3));
    ok = WriteFile(dir + "/stray_byte.ama", stray) && ok;
    cdrb::Bytes cut = cdrb::Cat(three, cdrb::SampleRecord(90));
    cut.resize(cut.size() - 5);
    ok = WriteFile(dir + "/cut_short.ama", cut) && ok;
    if (!ok) {
        std::fprintf(stderr, "cannot write the seeds into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
