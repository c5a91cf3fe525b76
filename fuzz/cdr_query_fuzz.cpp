// Fuzz target: a query text of arbitrary bytes compiled on a call record (CompileQuery), so the
// real column set and column classes apply. A query that compiles is applied to sample records
// (FilterInt) and rendered as SQL (GetQuery); a copy of the record must filter the same, and so
// must the record when compiling the query once more has replaced the first compilation's filters.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = fuzz::Text(data, size);
    CcdrRecord record;
    const int r = record.CompileQuery(text.c_str());
    if (r < 0) {
        return 0;
    }
    const std::vector<int> first = fuzz::Apply(record);
    CSString sql;
    record.GetQuery(sql, 0);
    CcdrRecord copy(record);
    if (fuzz::Apply(copy) != first) {
        abort();  // the copy's filters were rebuilt otherwise
    }
    if (record.CompileQuery(text.c_str()) != r || fuzz::Apply(record) != first) {
        abort();  // the same query compiled again filters otherwise
    }
    return 0;
}
