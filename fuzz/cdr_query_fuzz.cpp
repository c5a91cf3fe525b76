// Fuzz target: a query text of arbitrary bytes compiled on a call record (CompileQuery), so the
// real column set and column classes apply. A query that compiles is applied to sample records
// (FilterInt) and rendered as SQL (GetQuery); compiling it once more replaces the first
// compilation's filters and must filter the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cdr/cdr_record.h"
#include "fuzz/fuzz_support.h"

namespace {

const std::vector<cdrb::Bytes>& Rows() {
    static const std::vector<cdrb::Bytes> rows = fuzz::SampleRows();
    return rows;
}

std::vector<int> Apply(CcdrRecord& record) {
    std::vector<int> out;
    for (const cdrb::Bytes& row : Rows()) {
        out.push_back(record.FilterInt(reinterpret_cast<const char*>(row.data()), nullptr, -1));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = fuzz::Text(data, size);
    CcdrRecord record;
    const int r = record.CompileQuery(text.c_str());
    if (r < 0) {
        return 0;
    }
    const std::vector<int> first = Apply(record);
    CSString sql;
    record.GetQuery(sql, 0);
    if (record.CompileQuery(text.c_str()) != r || Apply(record) != first) {
        abort();  // the same query compiled again filters otherwise
    }
    return 0;
}
