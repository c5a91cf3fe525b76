// What the fuzz targets share: the sample call records the parsers' filters are applied to.
#pragma once

#include <string>
#include <vector>

#include "cdr/cdr_builder_test_util.h"
#include "cdr/cdr_record.h"

namespace fuzz {

// One record of each shape of a sample file (a short and a long call record, the longest call
// record, a date change) and a loss and a restart record.
inline std::vector<cdrb::Bytes> SampleRows() {
    std::vector<cdrb::Bytes> rows;
    for (unsigned long i : {0ul, 70ul, 90ul, 99ul}) {
        rows.push_back(cdrb::SampleRecord(i));
    }
    rows.push_back(cdrb::Loss());
    rows.push_back(cdrb::Restart());
    return rows;
}

// What the record's filters make of each sample record (FilterInt: 0 kept, 1 dropped).
inline std::vector<int> Apply(CcdrRecord& record) {
    static const std::vector<cdrb::Bytes> rows = SampleRows();
    std::vector<int> out;
    for (const cdrb::Bytes& row : rows) {
        out.push_back(record.FilterInt(reinterpret_cast<const char*>(row.data()), nullptr, -1));
    }
    return out;
}

// The input as a text: up to its first NUL, as a C caller would pass it.
inline std::string Text(const unsigned char* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    return text.substr(0, text.find('\0'));
}

}  // namespace fuzz
