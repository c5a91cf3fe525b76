/*
 * Exercises the table base class, the table template and one concrete table with GoogleTest. Most
 * checks use an instantiation over fixed eight-byte test rows, so offsets and lengths can be
 * worked out by hand. The tests set public members of the table, its file, its index and its
 * record directly, then call the table's methods and look at the same members again. Two small
 * helpers build index entries and append them. Every test creates its own tables, so none depends
 * on another having run first.
 */
#include "framework/table.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/gridmoor/table_file.h"
#include "platform/gridmoor/test_record.h"
#include "platform/gridmoor/unl_table.h"

using test_record::CTestRecord;
using test_record::Make;

namespace {

typedef CTable<CTestRecord, CTableFile> TestTable;

// A derived table that overrides one of two same-named operations, as the meter tables do.
class HeaderlessTable : public TestTable {
  public:
    int namesCalls = 0;
    using TestTable::SetColNames;
    // Declaring this name here would hide the base overload that takes text, because lookup stops
    // at the first class that has the name; the using-declaration brings it back.
    void SetColNames() override { ++namesCalls; }
};

// Describes a row as if eight-byte rows lay back to back, so the offset is 8 * row: Entry(1)
// starts at byte 8, the value the copy test expects.
CMapIndex Entry(int row) {
    CMapIndex e;
    e.m_nRow = row;
    e.m_nOrdinal = row;
    e.m_nLength = 8;
    e.m_nState = 1;
    e.m_dwOffset = static_cast<uint32_t>(8 * row);
    return e;
}

// SetSize adds exactly one cell but leaves the count alone. SetAt then writes at index count,
// which is a fresh cell, so it constructs the entry and raises the count by one. A failed ASSERT
// returns from this helper only; the calling test carries on.
void AppendEntry(TestTable& t, const CMapIndex& e) {
    CSClassVector<CMapIndex>& v = t.m_Index.m_entries;
    ASSERT_GT(v.SetSize(v.m_nCount + 1), 0);
    ASSERT_GE(v.SetAt(v.m_nCount, e), 0);
}

TEST(TableBase, DefaultsDoNothing) {
    std::unique_ptr<CTableBase> base(new CTableBase());
    // The text "kept" and the length 5 are markers: the base versions must leave output arguments
    // untouched, not clear them.
    CSString out("kept");
    unsigned length = 5;
    EXPECT_EQ(base->Free(), 0);
    EXPECT_EQ(base->GetRowCount(), 0);
    EXPECT_EQ(base->GetFrameSize(), 0);
    EXPECT_EQ(base->GetFullName(), nullptr);
    EXPECT_EQ(base->GetRow(0, length), nullptr);
    EXPECT_EQ(base->SumColumn(0), 0LL);
    EXPECT_EQ(base->GetRowText(0, out), 0);
    EXPECT_STREQ(out.GetText(), "kept");
    EXPECT_EQ(base->Open("x", 1, 0, true), 0);
    base->SetColNames();
    base->SetColNames("a|");
    base->Reset();
    EXPECT_EQ(length, 5u);
}

TEST(Table, NewTableCounters) {
    TestTable t;
    EXPECT_EQ(t.GetRowCount(), 0);
    EXPECT_EQ(t.GetFrameSize(), 1000);
    EXPECT_EQ(t.GetFrameNumber(), -1);
    EXPECT_EQ(t.m_nSortColumn, -1);
    EXPECT_EQ(t.m_nFrameBytes, 0);
    EXPECT_TRUE(t.m_bKeepReading);
    EXPECT_FALSE(t.m_bUserFlag);
    EXPECT_EQ(t.m_Index.m_entries.m_nCount, 0u);
    EXPECT_EQ(t.m_Index.m_entries.m_pItems, nullptr);
    // The vector allocates its default element on construction, while cell storage waits for the
    // first growth. GetAt hands out this element when there is no cell.
    EXPECT_NE(t.m_Index.m_entries.m_pDefault, nullptr);
    EXPECT_EQ(t.GetRecordBaseValue(), 0);
    EXPECT_EQ(t.GetFrameRows(), 0);
    EXPECT_EQ(t.GetBinBuffer(), nullptr);
    const char* (TestTable::*getters[])() = {&TestTable::GetName1, &TestTable::GetName2,
                                             &TestTable::GetName3, &TestTable::GetName3B,
                                             &TestTable::GetFullName};
    for (auto getter : getters) {
        const char* name = (t.*getter)();
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, "");
    }
}

TEST(Table, NameRules) {
    TestTable t;
    t.SetName1("first");
    const char* held = t.GetName1();
    t.SetName1("first");
    // EXPECT_EQ on two char pointers compares addresses, so this proves the buffer was not
    // replaced, which equal text alone would not show.
    EXPECT_EQ(t.GetName1(), held);  // the same text leaves the name alone
    t.SetName1(nullptr);
    EXPECT_STREQ(t.GetName1(), "");
    t.SetName2("two");
    t.SetName2("");
    EXPECT_STREQ(t.GetName2(), "");
    t.SetName3B("third");
    EXPECT_STREQ(t.GetName3(), "third");  // one name under two slots
    t.SetName3("3");
    EXPECT_STREQ(t.GetName3B(), "3");
    t.m_File.m_strName7 = "seventh";
    CSString out("old");
    t.GetName6(out);
    EXPECT_STREQ(out.GetText(), "seventh");
    // Source and destination are the same string here, so a copy that emptied its target first
    // would lose the text.
    t.GetName6(t.m_File.m_strName7);
    EXPECT_STREQ(t.m_File.m_strName7.GetText(), "seventh");
}

TEST(Table, SmallOperations) {
    TestTable t;
    // 40000 is above 32767, so the size would not survive being held in a signed 16-bit value.
    EXPECT_EQ(t.SetFrameSize(40000), 40000);
    // Position 2500 with 1000 rows per frame gives frame 2 by integer division, and the last
    // argument becomes the new frame size, 500.
    t.SetFramePos(2500, 1000, 500);
    EXPECT_EQ(t.GetFrameNumber(), 2);
    EXPECT_EQ(t.GetFrameSize(), 500);
    t.SetFramePos(7, 0, 1);  // no rows per frame: nothing
    EXPECT_EQ(t.GetFrameNumber(), 2);
    t.SetUserFlag(true);
    EXPECT_TRUE(t.m_bUserFlag);
    t.SetKeepReading(false);
    EXPECT_FALSE(t.m_bKeepReading);
    t.m_Record.m_nFileValue = 12;
    EXPECT_EQ(t.GetRecordBaseValue(), 12);
    EXPECT_EQ(t.Spare2(1), 0);
    EXPECT_EQ(t.Spare124(1, 2, 3, 4), 0);

    const std::string a = Make(1, "AAAA"), b = Make(2, "BBBB");
    EXPECT_EQ(t.AddTail(a.data(), 8, 5), 1);
    EXPECT_EQ(t.Insert(b.data(), 0, 8, 6), 2);
    EXPECT_EQ(t.GetFrameRows(), 2);
    EXPECT_EQ(t.GetFrameRowCount(), 2);
    EXPECT_EQ(t.CountFrameRows(), 2);
    // Parameter 6 at index 0 shows that the inserted row went ahead of the appended one, which
    // carried 5.
    EXPECT_EQ(t.m_File.m_Frame.GetUserParam(0), 6);
    EXPECT_EQ(t.FilterRow(a.data()), 0);
    // FilterRow returns 0 for a row that passes and 1 for one that is rejected. Row a passes until
    // this query demands BBBB in column 1.
    EXPECT_EQ(t.m_Record.CompileQuery("@1=BBBB@"), 0);
    EXPECT_EQ(t.FilterRow(a.data()), 1);
    EXPECT_EQ(t.FilterRow(b.data()), 0);

    ASSERT_GE(t.m_File.m_Undo.AddEditedRow("2|CCCC|", 1), 0);
    CSString text;
    int state = 0;
    // The result is the text length: "2|CCCC|" has 7 characters. Index 1 is past the only edited
    // row and gives -7.
    EXPECT_EQ(t.GetUndoRow(text, 0, state), 7);
    EXPECT_STREQ(text.GetText(), "2|CCCC|");
    EXPECT_EQ(state, 2);
    EXPECT_EQ(t.GetUndoRow(text, 1, state), -7);
}

TEST(Table, FreeReleasesButKeepsCounters) {
    TestTable t;
    // Both counters are set away from their initial values, 0 and -1, so a Free that reset them
    // would be noticed.
    t.m_nRowCount = 2;
    t.m_nFrame = 0;
    AppendEntry(t, Entry(0));
    AppendEntry(t, Entry(1));
    t.AddTail("12345678", 8, 0);
    t.SetName1("one");
    t.m_File.SetFullName("data.bin");
    t.m_File.m_Undo.m_strSourceName = "data.bin";
    ASSERT_GE(t.m_File.m_Undo.AddEditedRow("x|y|", 0), 0);
    t.m_Record.SetQuery("@0=1@", 0);
    EXPECT_EQ(t.Free(), 0);
    EXPECT_EQ(t.GetRowCount(), 2);
    EXPECT_EQ(t.GetFrameNumber(), 0);
    EXPECT_EQ(t.m_Index.m_entries.m_nCount, 0u);
    EXPECT_EQ(t.GetFrameRows(), 0);
    EXPECT_STREQ(t.GetName1(), "");
    EXPECT_STREQ(t.GetFullName(), "");
    EXPECT_EQ(t.m_File.m_Undo.m_Index.m_nCount, 0u);
    EXPECT_EQ(t.m_File.m_Undo.m_Frame.GetRowCount(), 0);
    EXPECT_TRUE(t.m_File.m_Undo.m_strSourceName.IsEmpty());
    EXPECT_TRUE(t.m_Record.m_strQuery.IsEmpty());
    EXPECT_EQ(t.m_Record.GetColCount(), 0);  // the record's Free released its headers
}

TEST(Table, AssignMakesAnIndependentCopyWhoseEntriesOwnNoKeys) {
    TestTable source;
    source.m_nRowCount = 2;
    source.m_nFrame = 0;
    source.m_nFrameBytes = 16;
    source.m_nSortColumn = 1;
    source.SetFrameSize(40);
    source.SetUserFlag(true);
    source.SetName2("name");
    source.m_File.SetFullName("data.bin");
    const std::string a = Make(1, "AAAA"), b = Make(2, "BBBB");
    source.AddTail(a.data(), 8, 0);
    source.AddTail(b.data(), 8, 0);
    AppendEntry(source, Entry(0));
    AppendEntry(source, Entry(1));
    unsigned length = 0;
    const char* row = source.m_File.m_Frame.GetAt(length, 1);
    // Gives entry 1 a key that points at the source's own row, along with the source's record for
    // comparing. A copy that took these over would depend on memory belonging to the source.
    source.m_Index.m_entries.GetAt(1).SetKey(row, 0, 8, &source.m_Record);
    source.m_Record.SetQuery("@1=BBBB@", 0);
    source.m_Record.ApplyQuery();

    TestTable copy;
    EXPECT_EQ(copy.Assign(source), 0);
    EXPECT_EQ(copy.GetRowCount(), 2);
    EXPECT_EQ(copy.GetFrameSize(), 40);
    EXPECT_EQ(copy.m_nFrameBytes, 16);
    EXPECT_EQ(copy.m_nSortColumn, 1);
    EXPECT_TRUE(copy.m_bUserFlag);
    EXPECT_STREQ(copy.GetName2(), "name");
    EXPECT_STREQ(copy.GetFullName(), "data.bin");
    ASSERT_EQ(copy.m_Index.m_entries.m_nCount, 2u);
    for (unsigned i = 0; i < 2; ++i) {
        EXPECT_EQ(copy.m_Index.m_entries.GetAt(i).m_lpKey, nullptr);
        EXPECT_EQ(copy.m_Index.m_entries.GetAt(i).m_pCompare, nullptr);
    }
    EXPECT_EQ(copy.m_Index.m_entries.GetAt(1).m_dwOffset, 8u);
    EXPECT_EQ(copy.FilterRow(b.data()), 0);  // the record's own filter came along
    EXPECT_EQ(copy.FilterRow(a.data()), 1);
    EXPECT_NE(copy.m_Record.m_FilterColumns.GetAt(0), source.m_Record.m_FilterColumns.GetAt(0));

    // Changing the copy leaves the source as it was.
    copy.m_File.m_Frame.ReplaceRow(a.data(), 1, 8, 0);
    copy.SetName2("other");
    copy.m_Index.m_entries.GetAt(0).m_nRow = 9;
    // Row 1 of the copy now holds a, so finding b here proves the frames do not share bytes. The
    // explicit length 8 avoids relying on a terminator.
    EXPECT_EQ(std::string(source.m_File.m_Frame.GetAt(length, 1), 8), b);
    EXPECT_STREQ(source.GetName2(), "name");
    EXPECT_EQ(source.m_Index.m_entries.GetAt(0).m_nRow, 0);
    EXPECT_EQ(source.m_Index.m_entries.GetAt(1).m_lpKey, row);

    // Assigning from another table leaves entries without keys, so a surviving key shows that
    // self-assignment changes nothing.
    EXPECT_EQ(source.Assign(source), 0);
    EXPECT_EQ(source.m_Index.m_entries.GetAt(1).m_lpKey, row);
    EXPECT_EQ(source.GetFrameRows(), 2);
}

TEST(Table, SameNamedOperationsStayCallable) {
    HeaderlessTable t;
    t.SetColNames();
    EXPECT_EQ(t.namesCalls, 1);
    t.SetColNames("A|B|C|");  // the other SetColNames is not hidden by the override
    t.SetColTypes("A|B|", "1|1|");
    // A literal 0 matches an int parameter exactly and a pointer only by conversion, so this call
    // selects the numeric overload.
    t.SetColTypes(0, 0);
    EXPECT_EQ(t.MakeDefHeaderFileName("x.unl"), 0);
}

TEST(UnlTable, LivesAndDiesThroughTheInterface) {
    // The object is deleted through a base pointer, which is valid only while the base destructor
    // is virtual.
    std::unique_ptr<CTableBase> t(new CunlTable());
    EXPECT_EQ(t->GetFrameSize(), 1000);
    CunlTable* unl = static_cast<CunlTable*>(t.get());
    EXPECT_EQ(unl->AddTail("a|", 2, 0), 1);
    unsigned length = 0;
    // The length passed was 2, without the terminator, yet EXPECT_STREQ reads up to a null byte,
    // so the frame must keep one after the row.
    EXPECT_STREQ(unl->m_File.m_Frame.GetAt(length, 0), "a|");
    CunlTable other;
    EXPECT_EQ(other.Assign(*unl), 0);
    EXPECT_EQ(other.GetFrameRows(), 1);
}

}  // namespace
