// Fuzz target: a column filter text of arbitrary bytes set on every kind of call-record column
// (CreateFilterItem, which hands it to the column filter's SetFilter): one column for each
// distinct type and parameters of the record's column set. Each filter is applied to sample
// records (FilterInt) and rendered as SQL (GetQuery); a second text on the same column adds
// alternatives to the first. A copy of the record (assigned), whose filters are rebuilt from the
// texts they were given, must filter the same.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "fuzz/fuzz_support.h"

namespace {

// The first column of each distinct (type, parameter 1, parameter 2) the record gives its filters;
// the bit of a flag column and the element identifier of an ID column change no parsing and are
// left out of the comparison.
std::vector<int> DistinctColumns() {
    CcdrRecord record;
    std::set<std::tuple<int, int, int> > seen;
    std::vector<int> columns;
    for (int col = 0; col < kCdrColumnCount; ++col) {
        CHeaderItem h;
        if (record.Header2Sort(col, h) < 0) {
            continue;
        }
        const int p1 = h.m_bType == 12 ? 0 : h.m_bParam1;
        const int p2 = h.m_bType == 7 ? 0 : h.m_bParam2;
        if (seen.insert(std::make_tuple(h.m_bType, p1, p2)).second) {
            columns.push_back(col);
        }
    }
    return columns;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<int> columns = DistinctColumns();
    const std::string text = fuzz::Text(data, size);
    CcdrRecord record;
    CcdrRecord copy;  // assigned for each column: its filters replaced, its element objects kept
    for (int col : columns) {
        record.ClearFilter();
        for (int pass = 0; pass < 2; ++pass) {
            if (record.CreateFilterItem(text.c_str(), col) < 0) {
                break;
            }
            CSString sql;
            record.GetQuery(sql, 0);
        }
        const std::vector<int> kept = fuzz::Apply(record);
        copy = record;
        if (fuzz::Apply(copy) != kept) {
            abort();  // the copy's filters were rebuilt otherwise
        }
    }
    return 0;
}
