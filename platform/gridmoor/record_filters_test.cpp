// The record library's own filter and sort columns: records of fixed layout located through
// GetFieldOffset (raw characters and four-byte numbers) and unl rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/map_index.h"
#include "platform/gridmoor/record.h"
#include "platform/gridmoor/unl_record.h"

namespace {

// A 16-byte record: a one-character type, an 11-character number (zero-padded), a four-byte
// big-endian counter.
class FixedRecord : public CRecord {
  public:
    FixedRecord() {
        AddHeaderItem("Type", 1);
        AddHeaderItem("Number", 1);
        AddHeaderItem("Counter", 4);
    }
    int GetMaxBinSize(const char*) override { return 16; }
    // The arrays are indexed by column in the order the headers were added. The range check comes
    // first, so a refused column leaves offset and length as they were. Column 2 gives 12 and 4,
    // the last four of the 16 bytes.
    int GetFieldOffset(int column, unsigned& offset, unsigned& length) const override {
        static const unsigned offsets[3] = {0, 1, 12};
        static const unsigned lengths[3] = {1, 11, 4};
        if (column < 0 || column > 2) {
            return -8;
        }
        offset = offsets[column];
        length = lengths[column];
        return 0;
    }
};

// The string starts as 16 zero bytes, so a ten-digit number leaves its eleventh byte zero. A
// number longer than 11 characters would run into the counter's place.
std::string Fixed(char type, const std::string& number, uint32_t counter) {
    std::string r(16, '\0');
    r[0] = type;
    r.replace(1, number.size(), number);
    for (int i = 0; i < 4; ++i) {
        // The first byte takes the top eight bits: 300 is stored as 0, 0, 1, 44.
        r[12 + i] = static_cast<char>(counter >> (8 * (3 - i)));
    }
    return r;
}

// Built once and kept for the whole run, so pointers from data() stay valid after each call.
const std::vector<std::string>& Records() {
    static const std::vector<std::string> records = {
        Fixed('1', "4951234567", 5),      // 0
        Fixed('2', "4957654321", 300),    // 1
        Fixed('1', "8121230000", 70000),  // 2
    };
    return records;
}

// FilterInt answers 0 for a record that passes, and the result lists the positions of those
// records.
std::vector<int> Kept(CRecord& r) {
    std::vector<int> out;
    for (size_t i = 0; i < Records().size(); ++i) {
        if (r.FilterInt(Records()[i].data(), nullptr, 0) == 0) {
            out.push_back(static_cast<int>(i));
        }
    }
    return out;
}

TEST(RecordFilterColumns, CharactersAndFourByteNumbersFilterAsTheirValues) {
    struct Case {
        const char* query;
        std::vector<int> kept;
    };
    // The expected rows tell number comparison from text comparison: as text, "5" is greater than
    // "100", yet @2=>100@ must drop record 0. The value 70000 needs more than two bytes. @1=*0000@
    // must match at the end of the digits, not at the end of the padded field.
    const Case cases[] = {
        {"@0=1@", {0, 2}},
        {"@1=495*@", {0, 1}},
        {"@1=*123*@", {0, 2}},
        {"@1=*0000@", {2}},
        {"@1=4951234567|8121230000@", {0, 2}},
        {"@1=495@", {}},  // equality is the whole text
        {"@1=-495*@", {2}},
        {"@0=2..3@", {1}},
        {"@2=>100@", {1, 2}},
        {"@2=300@", {1}},
        {"@2=70000@", {2}},
        {"@0=1@2=<100@", {0}},
    };
    // One object runs every query, so each compile has to replace the conditions before it. If
    // @1=495@, which keeps nothing, stayed in force, the later cases would come out empty.
    FixedRecord r;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        ASSERT_EQ(r.CompileQuery(c.query), 0);
        EXPECT_EQ(Kept(r), c.kept);
    }
    // Call-record types are not made here.
    CHeaderItem bcd;
    bcd.m_bType = 10;
    EXPECT_EQ(r.CreateSortFilterItem(0, bcd), -6);
}

// Sorts column of the three records and gives back the order of their ordinals.
std::vector<int> SortedOrder(CRecord& r, int column, bool descending) {
    // v is the place of the sort entry among the record's filter columns, not the column number;
    // the reserve, add and sort calls take v, while GetSortedResult takes the column.
    int v = r.MakeSortFilterItem(column);
    EXPECT_GE(v, 0);
    EXPECT_EQ(r.ReserveVector(3, static_cast<unsigned>(v)), 3);
    EXPECT_EQ(r.SortSize(v), 3);
    for (int i = 0; i < 3; ++i) {
        unsigned offset = 0;
        unsigned length = 0;
        const char* p = r.GetBinField(Records()[i].data(), column, offset, length);
        // The entry travels with its key through the sort, so its ordinal tells afterwards which
        // record landed in each place.
        CMapIndex entry;
        entry.m_nOrdinal = i;
        EXPECT_EQ(
            r.AddSortData(p, static_cast<int>(offset), static_cast<int>(length), i, entry, v, &r),
            i);
    }
    EXPECT_GE(r.Sort(static_cast<unsigned>(v), descending), 0);
    CMapColumn<CMapIndex> index;
    // The result is written over these three blank entries.
    for (unsigned i = 0; i < 3; ++i) {
        index.m_entries.Add(CMapIndex());
    }
    EXPECT_EQ(r.GetSortedResult(index, column), v);
    std::vector<int> out;
    for (unsigned i = 0; i < index.m_entries.m_nCount; ++i) {
        out.push_back(index.m_entries.GetAt(i).m_nOrdinal);
    }
    return out;
}

TEST(RecordFilterColumns, SortsAreStableAndSearchable) {
    FixedRecord r;
    EXPECT_EQ(SortedOrder(r, 2, false), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(SortedOrder(r, 2, true), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(SortedOrder(r, 1, false), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(SortedOrder(r, 0, false), (std::vector<int>{0, 2, 1}));
    // Simply reversing the ascending order {0, 2, 1} would give {1, 2, 0}, so a descending sort
    // has to keep ties in the order they were added.
    EXPECT_EQ(SortedOrder(r, 0, true), (std::vector<int>{1, 0, 2}));  // equal types in order
    // The answer is a place in the sorted order, not an ordinal: after the descending sort type
    // '2' stands first, though it belongs to record 1.
    EXPECT_EQ(r.FindBySortVariant("2", 0), 0);
    EXPECT_EQ(r.FindBySortVariant("4957654321", 1), 1);
    EXPECT_EQ(r.FindBySortVariant("4957", 1), -7);
    // Sort columns filter nothing; an object without sort entries gives no sorted result.
    EXPECT_EQ(Kept(r), (std::vector<int>{0, 1, 2}));
    // A filter-only column has no sort result.
    FixedRecord f;
    ASSERT_EQ(f.CompileQuery("@1=495*@"), 0);
    CMapColumn<CMapIndex> index;
    EXPECT_EQ(f.GetSortedResult(index, 1), -7);
    EXPECT_EQ(f.FindBySortVariant("4951234567", 1), -2);
    EXPECT_EQ(f.FindBySortVariant("1", 0), -2);
}

TEST(RecordFilterColumns, UnlColumnsFilterAndRenderTheirText) {
    CunlRecord r;
    r.SetColNames("Name|Code|Note|");
    const std::string rows[] = {"ab|12|x|", "cd|13|o'k|", "ef||y|", "gh|"};
    struct Case {
        const char* query;
        std::vector<int> kept;
    };
    // An empty Code counts as below 13, so row 2 passes @1=<13@. A missing column fails even a
    // negated condition: @2=-y@ drops row 3 as well as row 2.
    const Case cases[] = {
        {"@1=12@", {0}},    {"@1=1*@", {0, 1}}, {"@2=o'k@", {1}}, {"@0=ab|ef@1=<13@", {0, 2}},
        {"@2=y@", {2}},  // the last row has no such column
        {"@2=-y@", {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        ASSERT_EQ(r.CompileQuery(c.query), 0);
        std::vector<int> kept;
        for (int i = 0; i < 4; ++i) {
            if (r.FilterRow(rows[i].c_str()) == 0) {
                kept.push_back(i);
            }
        }
        EXPECT_EQ(kept, c.kept);
    }
    EXPECT_EQ(r.CompileQuery("@3=x@"), -8);  // no such column
    ASSERT_EQ(r.CompileQuery("@2=o'k@0=a*@"), 0);
    CSString sql;
    r.GetQuery(sql, 0);
    // Conditions come out in query order, not column order. The quote in the value is doubled to
    // stay inside the SQL literal, and the trailing star turns into a LIKE pattern.
    EXPECT_STREQ(sql.GetText(), "(Note = 'o''k') AND (Name LIKE 'a%' ESCAPE '!')");
}

}  // namespace
