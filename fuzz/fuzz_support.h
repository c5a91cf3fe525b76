// What the fuzz targets share: the sample call records the parsers' filters are applied to.
#pragma once

#include <string>
#include <vector>

#include "cdr/cdr_builder_test_util.h"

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

// The input as a text: up to its first NUL, as a C caller would pass it.
inline std::string Text(const unsigned char* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    return text.substr(0, text.find('\0'));
}

}  // namespace fuzz
