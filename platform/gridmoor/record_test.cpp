/*
 * Checks CRecord's behaviour mainly through CTestRecord, whose 8-byte records from Make hold a
 * number and a four-character code. A query text is stored by SetQuery and takes effect when
 * ApplyQuery passes it to CompileQuery; the resulting filter objects then decide what FilterRow
 * and the file passes keep. Reads and writes leave streams open in the record until CloseCdrFile,
 * so the tests close before reading a written file back. Sorting needs its own order of calls:
 * make the column, reserve, add each key with its index entry, sort, then fetch. Refusals are
 * checked by their exact negative codes.
 */
#include "platform/gridmoor/record.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/gridmoor/test_record.h"
#include "platform/win32/test_folder.h"

using test_record::CTestRecord;
using test_record::LiveFilters;
using test_record::Make;
using win32::testing_support::FileSizeLimit;
using win32::testing_support::ReadText;
using win32::testing_support::TempFolder;
using win32::testing_support::WriteText;

namespace {

// Tests give the record bare names such as r.bin and look for the results under folder, so bare
// names have to resolve inside that folder.
class RecordTest : public ::testing::Test {
  protected:
    TempFolder folder;
    // Two of the four records share number 1 and are not neighbours, so a filter on it must skip
    // one record and go on. The file is 32 bytes long.
    void WriteRecords() {
        ASSERT_TRUE(WriteText(folder / "r.bin", Make(1, "AAAA") + Make(2, "BBBB") +
                                                    Make(1, "CCCC") + Make(300, "DDDD")));
    }
};

TEST(RecordDefaults, ColumnHeaders) {
    CTestRecord r;
    EXPECT_EQ(r.GetColCount(), 2);
    EXPECT_EQ(r.GetColType(0), 9);
    // The column count is itself the first index out of range.
    EXPECT_EQ(r.GetColType(r.GetColCount()), -8);
    EXPECT_EQ(r.GetColType(-1), -8);
    EXPECT_EQ(r.SetColType(10, 1), 1);  // the last column gives its index
    EXPECT_EQ(r.GetColType(1), 10);
    EXPECT_EQ(r.SetColType(10, 2), -8);
    EXPECT_STREQ(r.GetColName(1), "Code");
    EXPECT_EQ(r.GetColName(2), nullptr);
    EXPECT_EQ(r.FieldByName("Code"), 1);
    // Names are matched with case. An unknown name gives -7 and a null one -6, so callers can tell
    // them apart.
    EXPECT_EQ(r.FieldByName("code"), -7);
    EXPECT_EQ(r.FieldByName(nullptr), -6);
}

// A plain CRecord has no headers and no buffer, so these are the answers a derived class inherits
// when it overrides nothing.
TEST(RecordDefaults, ShortSlots) {
    CRecord r;
    EXPECT_EQ(r.GetMaxStrSize(), 1024);
    EXPECT_EQ(r.GetMaxFieldSize("x", 0), 30);
    EXPECT_EQ(r.CheckRow(nullptr, 0), -6);
    EXPECT_EQ(r.CheckRow("x", 1), 0);
    EXPECT_STREQ(r.PreConvert("f.bin"), "f.bin");
    EXPECT_EQ(r.RecordSpare28(17), 17);
    EXPECT_EQ(r.RecordSpare40(0), 1);
    EXPECT_EQ(r.ConvertRow("x", 1, 2, 3, 4, '|'), 0);
    EXPECT_EQ(r.SetStrField(nullptr, "x", 0, "v", 1), 0);
    EXPECT_EQ(r.GetBinBuffer(), nullptr);
    unsigned offset = 5, size = 5;
    EXPECT_EQ(r.GetFieldOffset(0, offset, size), 0);
    // The base method reports success without touching its outputs, so a 0 from it says nothing
    // about where a field lies.
    EXPECT_EQ(offset, 5u);
    EXPECT_EQ(r.CloseCdrFileW(), 0);
    EXPECT_EQ(r.CloseCdrFileW(), 0);
}

// Records every CompileQuery text.
class QueryRecord : public CTestRecord {
  public:
    // The starting text tells "not called yet" apart from a call with an empty or a null text.
    std::string compiled = "<never>";
    int CompileQuery(const char* text) override {
        compiled = text != nullptr ? text : "<null>";
        return 5;
    }
};

TEST(RecordDefaults, QueryMembers) {
    QueryRecord r;
    // ApplyQuery hands back whatever CompileQuery returned, here the fixed 5.
    EXPECT_EQ(r.ApplyQuery(), 5);
    EXPECT_EQ(r.compiled, "");  // a query never set compiles the empty text
    EXPECT_EQ(r.SetQuery("@1=AAAA@", 3), 3);
    EXPECT_EQ(r.m_nQueryMode, 3);
    r.ApplyQuery();
    EXPECT_EQ(r.compiled, "@1=AAAA@");
    CSString out("old");
    EXPECT_STREQ(r.GetQueryText(out).GetText(), "@1=AAAA@");
    // The output may be the record's own query string; the call must then return that same object.
    EXPECT_EQ(&r.GetQueryText(r.m_strQuery), &r.m_strQuery);
    // A null text clears the query, but the mode is still stored and returned.
    EXPECT_EQ(r.SetQuery(nullptr, 4), 4);
    EXPECT_TRUE(r.m_strQuery.IsEmpty());
    EXPECT_EQ(r.m_nQueryMode, 4);
    EXPECT_STREQ(r.GetQueryText(out).GetText(), "");
}

TEST(RecordQuery, AddQueryAppendsConditionsUnderTheQuerysSeparator) {
    CTestRecord r;
    CSString query;
    EXPECT_GT(r.AddQuery(query, "1", 0, '@'), 0);
    EXPECT_STREQ(query.GetText(), "@0=1@");
    // Reusing the closing '@' as the next opening one keeps a single separator between conditions.
    // Mixing in '#' would leave a text that no one separator could split.
    EXPECT_GT(r.AddQueryByName(query, "A|B", "Code", '#'), 0);  // the query keeps '@'
    EXPECT_STREQ(query.GetText(), "@0=1@1=A|B@");
    // A separator inside the value would end the condition early, leaving "x" as the value and "y"
    // as a stray piece, so it is refused.
    EXPECT_EQ(r.AddQuery(query, "x@y", 1, '@'), -9);
    EXPECT_EQ(r.AddQuery(query, nullptr, 1, '@'), -6);
    EXPECT_EQ(r.AddToQueryByName("1", "Missing", '@'), -6);  // FieldByName's -7 is no column
    EXPECT_GT(r.AddToQuery("2", 0, '@'), 0);
    EXPECT_STREQ(r.m_strQuery.GetText(), "@0=2@");
}

TEST_F(RecordTest, SwapPassesTheFilteredRecordsOpeningTheTargetOnFirstWrite) {
    WriteRecords();
    CTestRecord r;
    ASSERT_EQ(r.CompileQuery("@0=1@"), 0);
    EXPECT_EQ(r.m_FilterColumns.m_nCount, 1u);
    // A start value that no pass can produce shows that Swap really sets the count.
    int count = -1;
    EXPECT_EQ(r.Swap("r.bin", "out.bin", "wb+", count, 0, 0, 0, 0, nullptr), 2);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(r.m_pReadFile, nullptr);  // the pass ends with CloseCdrFile
    EXPECT_EQ(r.m_pWriteFile, nullptr);
    EXPECT_EQ(ReadText(folder / "out.bin"), Make(1, "AAAA") + Make(1, "CCCC"));
    // A pass with nothing to write creates no target.
    ASSERT_EQ(r.CompileQuery("@1=ZZZZ@"), 0);
    EXPECT_EQ(r.SwapNew("r.bin", "none.bin", "ab+", count, 0, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(ReadText(folder / "none.bin"), "<missing>");
    EXPECT_EQ(r.Swap("r.bin", "r.bin", "ab+", count, 0, 0, 0, 0, nullptr), -9);
    EXPECT_EQ(r.Swap("missing.bin", "x.bin", "ab+", count, 0, 0, 0, 0, nullptr), -2);
    // SwapNew creates the target anew.
    ASSERT_EQ(r.CompileQuery(""), 0);
    // out.bin still holds 16 bytes from the first pass. Appending would give 48, so a size of 32
    // shows the old content was dropped in spite of the "ab+" mode.
    EXPECT_EQ(r.SwapNew("r.bin", "out.bin", "ab+", count, 0, 0, 0, 0, nullptr), 4);
    EXPECT_EQ(ReadText(folder / "out.bin").size(), 32u);
    // Records that only the close would have written are a failed write, in either mode.
    for (const char* mode : {"wb+", "ab+"}) {
        SCOPED_TRACE(mode);
        // The limit is below the 32 bytes of the pass. Buffered writes can seem to succeed until
        // the stream is flushed at closing, so the result of the close has to count too.
        FileSizeLimit limit(4);
        EXPECT_EQ(r.Swap("r.bin", "full.bin", mode, count, 0, 0, 0, 0, nullptr), -1);
    }
}

TEST_F(RecordTest, BufferFileSizeSeekAndWrite) {
    WriteRecords();
    CTestRecord r;
    EXPECT_EQ(r.AllocBinBuffer("r.bin", 0), 8);
    unsigned long count = 0;
    // The size is counted in records, not bytes: 32 / 8 = 4.
    EXPECT_EQ(r.GetBufFileSize("r.bin", count), 1);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(r.GetBufFileSize("missing.bin", count), -2);
    // The seek is by record number as well: record 2 starts at byte 16, which the next read
    // reports as its position.
    EXPECT_EQ(r.FSeek(2, "r.bin", "rb"), 0);
    unsigned long position = 0;
    ASSERT_EQ(r.ReadToBuf("r.bin", position, true, "rb"), 8);
    EXPECT_EQ(position, 16u);
    EXPECT_EQ(std::string(r.m_pBinBuffer, 8), Make(1, "CCCC"));
    char text[32];
    EXPECT_EQ(r.GetBufStrField(1, text, sizeof text), 4);
    EXPECT_STREQ(text, "CCCC");
    EXPECT_EQ(r.GetStrField(r.m_pBinBuffer, 2, text, sizeof text), -8);
    EXPECT_EQ(r.FilterRow(r.m_pBinBuffer), 0);
    r.CloseCdrFile();
    unsigned long at = 99;
    EXPECT_EQ(r.WriteBuf("w.bin", "wb+", 8, at), 8);
    EXPECT_EQ(at, 0u);
    // Opening again with "wb+" would truncate the file, so the stream from WriteBuf must be
    // reused; the second write then starts at byte 8.
    EXPECT_EQ(r.Write("w.bin", "wb+", "12345678", 8, at), 8);  // same pass: appended
    EXPECT_EQ(at, 8u);
    r.CloseCdrFile();
    EXPECT_EQ(ReadText(folder / "w.bin"), Make(1, "CCCC") + "12345678");
    EXPECT_EQ(r.Write("", "wb+", "x", 1, at), -1);
}

TEST(RecordQuery, CompileQueryReplacesItsFiltersAndLeavesSortColumns) {
    CTestRecord r;
    ASSERT_EQ(r.MakeSortFilterItem(0), 0);  // a sort column: it filters nothing
    // Kept to prove by address that later compiles leave this very object in place.
    CFilterFieldBase* sort = r.m_FilterColumns.GetAt(0);
    EXPECT_EQ(r.FilterRow(Make(1, "AAAA").data()), 0);
    ASSERT_EQ(r.CompileQuery("@1=AAAA@"), 0);
    EXPECT_EQ(r.FilterRow(Make(1, "AAAA").data()), 0);
    EXPECT_EQ(r.FilterRow(Make(1, "BBBB").data()), 1);
    ASSERT_EQ(r.CompileQuery("@1=BBBB@"), 0);
    EXPECT_EQ(r.FilterRow(Make(1, "AAAA").data()), 1);  // the old condition is gone
    EXPECT_EQ(r.FilterRow(Make(1, "BBBB").data()), 0);
    EXPECT_EQ(r.m_FilterColumns.GetAt(0), sort);
    // The second query on column 1 replaced the first one's object instead of adding a third.
    EXPECT_EQ(r.m_FilterColumns.m_nCount, 2u);
    // Refused texts change nothing.
    EXPECT_EQ(r.CompileQuery("@1=AAAA"), -6);
    EXPECT_EQ(r.CompileQuery("@2=AAAA@"), -8);
    EXPECT_EQ(r.FilterRow(Make(1, "BBBB").data()), 0);
    // A row too short for a filtered column's place is dropped; a null row too.
    EXPECT_EQ(r.FilterRow(nullptr), 1);
    // Column 0 already has a sort object, and here it takes a condition too, so the count stays at
    // two after the query is cleared.
    ASSERT_EQ(r.CompileQuery("@0=1@1=BBBB@"), 0);
    EXPECT_EQ(r.FilterRow(Make(1, "BBBB").data()), 0);
    EXPECT_EQ(r.FilterRow(Make(2, "BBBB").data()), 1);  // AND
    CSString sql;
    r.GetQuery(sql, 0);
    EXPECT_STREQ(sql.GetText(), "(Number = '1') AND (Code = 'BBBB')");
    ASSERT_EQ(r.CompileQuery(""), 0);
    EXPECT_EQ(r.FilterRow(Make(2, "CCCC").data()), 0);
    // The object that took a condition gave way to a fresh one in its place.
    ASSERT_EQ(r.m_FilterColumns.m_nCount, 2u);
    EXPECT_EQ(r.m_FilterColumns.GetAt(0)->m_nColumn, 0);
    EXPECT_EQ(r.m_FilterColumns.GetAt(0)->GetFilterCount(), 0);
}

TEST(RecordCopy, AssignmentGivesOwnFilterObjects) {
    // Counted before the inner block, so that leaving it, which destroys all four records, must
    // bring the number back to this value.
    const int before = LiveFilters();
    {
        CTestRecord a;
        a.SetQuery("@1=BBBB@", 0);
        ASSERT_EQ(a.ApplyQuery(), 0);
        ASSERT_EQ(a.AllocBinBuffer("", 0), 8);
        memcpy(a.m_pBinBuffer, Make(2, "BBBB").data(), 8);
        a.m_nFlags = 6;
        CTestRecord b;
        b = a;
        ASSERT_EQ(b.m_FilterColumns.m_nCount, 1u);
        EXPECT_NE(b.m_FilterColumns.GetAt(0), a.m_FilterColumns.GetAt(0));
        EXPECT_NE(b.m_pBinBuffer, a.m_pBinBuffer);
        EXPECT_EQ(std::string(b.m_pBinBuffer, 8), Make(2, "BBBB"));
        EXPECT_EQ(b.m_nFlags, 6);
        EXPECT_STREQ(b.GetColName(0), "Number");
        EXPECT_NE(b.GetColName(0), a.GetColName(0));
        EXPECT_EQ(b.FilterRow(Make(2, "BBBB").data()), 0);  // the conditions came along
        EXPECT_EQ(b.FilterRow(Make(2, "AAAA").data()), 1);
        // If b shared filter objects with a, clearing a would make b let the AAAA row through.
        a.ClearFilter();
        EXPECT_EQ(b.FilterRow(Make(2, "AAAA").data()), 1);
        // Self-assignment must not free the filters before copying them.
        b = b;
        EXPECT_EQ(b.m_FilterColumns.m_nCount, 1u);
        // Columns without a query: fresh objects for the same columns.
        CTestRecord c;
        // c has no query text to compile again, so its sort column has to be copied by column
        // number.
        c.MakeSortFilterItem(0);
        CTestRecord d;
        d = c;
        ASSERT_EQ(d.m_FilterColumns.m_nCount, 1u);
        EXPECT_EQ(d.m_FilterColumns.GetAt(0)->m_nColumn, 0);
        EXPECT_NE(d.m_FilterColumns.GetAt(0), c.m_FilterColumns.GetAt(0));
    }
    EXPECT_EQ(LiveFilters(), before);  // each object deleted once
}

TEST(RecordColumns, NamesAndTypesTravelAsUnlRows) {
    CTestRecord r;
    char names[64], types[64];
    // The returned length is that of the types row: "9|0|" has 4 characters, while the names row
    // has 12.
    EXPECT_EQ(r.GetColTypes(names, sizeof names, types, sizeof types, '|'), 4);
    EXPECT_STREQ(names, "Number|Code|");
    EXPECT_STREQ(types, "9|0|");
    // "Number|Code|" does not fit in 5 bytes, and the buffer is left empty, not cut short, so a
    // partial row cannot pass for a full one.
    EXPECT_EQ(r.GetColNames(names, 5, '|'), -8);
    EXPECT_STREQ(names, "");
    // A names row that ends its line: the line end is no column.
    EXPECT_EQ(r.SetColNames("Type|National Number|Blank|\r\n"), 3);
    EXPECT_STREQ(r.GetColName(2), "Blank");
    // The row names only two types; the third column keeps 0, and the result is still the full
    // column count.
    EXPECT_EQ(r.SetColTypes(nullptr, "1|1|"), 3);
    EXPECT_EQ(r.GetColTypes(types, sizeof types, '|'), 6);
    EXPECT_STREQ(types, "1|1|0|");
    EXPECT_EQ(r.SetColTypes(7, 0), 3);
    EXPECT_EQ(r.GetColType(2), 7);
    CRecord empty;
    EXPECT_EQ(empty.GetColNames(names, sizeof names, '|'), -6);
}

// A record that names its columns without headers.
class NamedRecord : public CRecord {
  public:
    // The null past the last name ends a walk over the names, since GetColCount is 0 here and
    // gives no bound.
    const char* GetColName(int column) override {
        static const char* names[] = {"A", "DateTimeStart", "C"};
        return column >= 0 && column < 3 ? names[column] : nullptr;
    }
};

TEST(RecordColumns, FieldByNameWalksGetColName) {
    NamedRecord r;
    EXPECT_EQ(r.GetColCount(), 0);
    EXPECT_EQ(r.FieldByName("DateTimeStart"), 1);
    EXPECT_EQ(r.FieldByName("D"), -7);
    char names[32];
    EXPECT_EQ(r.GetColNames(names, sizeof names, ';'), 18);
    EXPECT_STREQ(names, "A;DateTimeStart;C;");
}

TEST(RecordColumns, FileNameKeyThroughTheColumnsFieldClass) {
    CTestRecord r;
    const std::string row = Make(20250131, "AAAA");
    char key[32];
    EXPECT_EQ(r.GetFileNameByField(row.data(), 0, key, sizeof key, 3), 0);
    EXPECT_STREQ(key, "N20250131");
    // A size of 4 leaves room for three characters and the terminator, so "N20250131" becomes
    // "N20" and the call still succeeds.
    EXPECT_EQ(r.GetFileNameByField(row.data(), 0, key, 4, 3), 0);  // at most size - 1
    EXPECT_STREQ(key, "N20");
    EXPECT_EQ(r.GetFileNameByField(row.data(), 1, key, sizeof key, 3), -8);  // no key form
    EXPECT_EQ(r.GetFileNameByField(row.data(), 5, key, sizeof key, 3), -8);
    EXPECT_EQ(r.GetFileNameByField(nullptr, 0, key, sizeof key, 3), -6);
}

TEST_F(RecordTest, WriteCompareWritesDuplicates) {
    CTestRecord r;
    unsigned long position = 0;
    const std::string a = Make(1, "AAAA"), b = Make(2, "BBBB");
    // Each row is compared with the one before it: a, a, b, b answers 0, 1, 0, 1. Only the repeats
    // reach the file, so it holds a and b once each.
    EXPECT_EQ(r.WriteCompare("dup.bin", "wb+", nullptr, a.data(), 8, position), 0);
    EXPECT_EQ(r.WriteCompare("dup.bin", "wb+", nullptr, a.data(), 8, position), 1);
    EXPECT_EQ(r.WriteCompare("dup.bin", "wb+", nullptr, b.data(), 8, position), 0);
    EXPECT_EQ(r.WriteCompare("dup.bin", "wb+", nullptr, b.data(), 8, position), 1);
    r.CloseCdrFile();
    EXPECT_EQ(ReadText(folder / "dup.bin"), a + b);
    // The pass's end forgets the previous row.
    EXPECT_EQ(r.WriteCompare("dup.bin", "wb+", nullptr, b.data(), 8, position), 0);
}

TEST_F(RecordTest, SwapExportWritesTextRowsOfChosenColumns) {
    WriteRecords();
    CTestRecord r;
    // The column list sets the order as well as the choice: "1|0|" puts Code before Number.
    EXPECT_EQ(r.SwapExport("r.bin", "out.unl", "wb+", "@0=1@", 0, "1|0|", '|', nullptr), 2);
    EXPECT_EQ(ReadText(folder / "out.unl"), "AAAA|1|\r\nCCCC|1|\r\n");
    // A null query leaves the compiled filter alone, so the condition from the call above still
    // keeps two rows.
    EXPECT_EQ(r.SwapExport("r.bin", "all.unl", nullptr, nullptr, 0, nullptr, ';', nullptr), 2);
    EXPECT_EQ(ReadText(folder / "all.unl"), "1;AAAA;\r\n1;CCCC;\r\n");  // the filter stays
    r.ClearFilter();
    EXPECT_EQ(r.SwapExport("r.bin", "all.unl", nullptr, "", 0, nullptr, ';', nullptr), 4);
}

TEST_F(RecordTest, APassOntoALinkToItsSourceIsRefused) {
    WriteRecords();
    const std::string before = ReadText(folder / "r.bin");
    ASSERT_EQ(symlink((folder / "r.bin").c_str(), (folder / "soft.bin").c_str()), 0);
    // A hard link has no path leading back to the source, so comparing names or resolving links
    // cannot find it; the check must compare the files themselves.
    ASSERT_EQ(link((folder / "r.bin").c_str(), (folder / "hard.bin").c_str()), 0);
    CTestRecord r;
    for (const char* target : {"soft.bin", "hard.bin"}) {
        SCOPED_TRACE(target);
        EXPECT_TRUE(CRecord::IsSameFile("r.bin", target));
        int count = -1;
        EXPECT_EQ(r.Swap("r.bin", target, "wb+", count, 0, 0, 0, 0, nullptr), -9);
        EXPECT_EQ(r.SwapNew(target, "r.bin", "ab+", count, 0, 0, 0, 0, nullptr), -9);
        EXPECT_EQ(r.SwapExport("r.bin", target, "wb+", nullptr, 0, nullptr, '|', nullptr), -9);
        // Opening the target with "wb+" would already have emptied the source, so the refusal has
        // to come before any open for writing.
        EXPECT_EQ(ReadText(folder / "r.bin"), before);
    }
    // A target that does not exist yet, or another file, is not the source.
    EXPECT_FALSE(CRecord::IsSameFile("r.bin", "new.bin"));
    // The content equals that of r.bin, which shows that sameness is about the file and not its
    // bytes.
    ASSERT_TRUE(WriteText(folder / "other.bin", before));
    EXPECT_FALSE(CRecord::IsSameFile("r.bin", "other.bin"));
    int count = -1;
    EXPECT_EQ(r.Swap("r.bin", "new.bin", "wb+", count, 0, 0, 0, 0, nullptr), 4);
    EXPECT_EQ(r.Swap("r.bin", "other.bin", "wb+", count, 0, 0, 0, 0, nullptr), 4);
}

TEST(RecordSort, SortDataHandsItsOrderBack) {
    CTestRecord r;
    const std::string rows[] = {Make(1, "bbbb"), Make(2, "aaaa"), Make(3, "cccc")};
    CMapColumn<CMapIndex> index;
    // SetAt needs the entries to exist, so the array is sized first. Each entry then carries its
    // row number through the sort.
    ASSERT_GT(index.m_entries.SetSize(3), 0);
    for (int i = 0; i < 3; ++i) {
        CMapIndex e;
        e.m_nRow = i;
        ASSERT_GE(index.m_entries.SetAt(static_cast<unsigned>(i), e), 0);
    }
    EXPECT_EQ(r.GetSortedResult(index, 1), -7);  // no sort column yet
    EXPECT_EQ(r.FindBySortVariant("aaaa", 1), -2);
    const int v = r.MakeSortFilterItem(1);
    ASSERT_EQ(v, 0);
    EXPECT_EQ(r.MakeSortFilterItem(1), v);   // made once
    EXPECT_EQ(r.MakeSortFilterItem(7), -8);  // no such column
    EXPECT_EQ(r.ReserveVector(3, static_cast<unsigned>(v)), 3);
    // 5 is no place among the filter columns, of which there is one.
    EXPECT_EQ(r.ReserveVector(3, 5), -7);
    EXPECT_EQ(r.SortSize(v), 3);
    EXPECT_EQ(r.SortSize(4), -7);
    for (int i = 0; i < 3; ++i) {
        unsigned offset = 0, length = 0;
        const char* p = r.GetBinField(rows[i].data(), 1, offset, length);
        ASSERT_EQ(r.AddSortData(p, static_cast<int>(offset), static_cast<int>(length), i,
                                index.m_entries.GetAt(static_cast<unsigned>(i)), v, &r),
                  i);
    }
    struct Case {
        bool descending;
        int order[3];
    } cases[] = {{false, {1, 0, 2}}, {true, {2, 0, 1}}};
    // The keys are added once and sorted twice; each fetch overwrites index with the new order.
    // Ascending gives aaaa, bbbb, cccc, which are rows 1, 0, 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.descending);
        ASSERT_EQ(r.Sort(static_cast<unsigned>(v), c.descending), 0);
        ASSERT_EQ(r.GetSortedResult(index, 1), v);
        for (unsigned i = 0; i < 3; ++i) {
            EXPECT_EQ(index.m_entries.GetAt(i).m_nRow, c.order[i]);
        }
    }
    EXPECT_EQ(r.Sort(9, false), -7);
    // The loop ended with a descending sort, in which "cccc" would stand at 0. Sorting ascending
    // again puts it at 2.
    r.Sort(static_cast<unsigned>(v), false);
    EXPECT_EQ(r.FindBySortVariant("cccc", 1), 2);
    EXPECT_EQ(r.FindBySortVariant("zzzz", 1), -7);
    EXPECT_EQ(r.GetFieldHeader(1), v);
    EXPECT_EQ(r.GetFieldHeader(0), -7);
}

TEST_F(RecordTest, PatchWritesInPlace) {
    WriteRecords();
    CTestRecord r;
    // "rb+" opens for update without truncating, which a patch in place depends on.
    ASSERT_EQ(r.OpenCdrFileW("r.bin", "rb+"), 0);
    // Offset 12 is the second record's start, 8, plus the 4 bytes of its number, so only its code
    // changes.
    EXPECT_EQ(r.PatchW("ZZZZ", 4, 12, 0), 4);
    EXPECT_EQ(r.PatchR("x", 1, 0, 0), -1);  // no read stream
    r.CloseCdrFile();
    EXPECT_EQ(ReadText(folder / "r.bin").substr(8, 8), Make(2, "ZZZZ"));
}

TEST(RecordFree, ReleasesAndStaysUsable) {
    CTestRecord r;
    r.SetQuery("@0=1@", 2);
    r.ApplyQuery();
    ASSERT_GT(r.AllocBinBuffer("", 0), 0);
    EXPECT_EQ(r.Free(), 0);
    EXPECT_EQ(r.m_pBinBuffer, nullptr);
    EXPECT_EQ(r.m_nBinBufferSize, 0u);
    EXPECT_TRUE(r.m_strQuery.IsEmpty());
    EXPECT_EQ(r.m_FilterColumns.m_nCount, 0u);
    // Free drops the column headers too, so the record needs new ones before it can be used by
    // column again.
    EXPECT_EQ(r.GetColCount(), 0);
    EXPECT_EQ(r.AddHeaderItem("X", 7), 0);
}

}  // namespace
