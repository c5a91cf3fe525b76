// The table template at work over real files: loading and frames, text views, sorting,
// comparison, export, the edit log and the rewrite passes, and the progress messages.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "framework/table.h"
#include "platform/gridmoor/table_file.h"
#include "platform/gridmoor/test_record.h"
#include "platform/gridmoor/unl_table.h"
#include "platform/win32/recording_window.h"
#include "platform/win32/test_folder.h"
#include "platform/win32/window.h"

using test_record::CTestRecord;
using test_record::Make;
using test_record::ReadNumber;
using win32::testing_support::FileSizeLimit;
using win32::testing_support::ReadText;
using win32::testing_support::TempFolder;
using win32::testing_support::WriteText;

namespace {

// CTestRecord fixes the record layout and CTableFile does the file access. A record is 8 bytes in
// the file and reads as text in the form "number|code|", so column 0 is the number and column 1
// the code throughout these tests.
typedef CTable<CTestRecord, CTableFile> TestTable;

// The number lies in the first four bytes of a record and the code in the last four, which is
// where Numbers and Codes look for them. A code therefore has room for four characters, as in
// "even".
struct Rec {
    unsigned number;
    std::string code;
};

bool WriteRecords(const std::string& path, const std::vector<Rec>& records) {
    std::string bytes;
    for (const Rec& r : records) {
        // The records are joined without separators, so record i starts at byte 8 * i. The offset,
        // frame size and truncation figures in the tests below all rest on this.
        bytes += Make(r.number, r.code.c_str());
    }
    return WriteText(path, bytes);
}

// Numbers first, then codes, of an 8-byte record file.
std::vector<unsigned> Numbers(const std::string& path) {
    // For an absent file ReadText returns the text "<missing>", which is longer than 8 bytes and
    // would pass here as one record. Tests that expect no file therefore compare ReadText itself,
    // not this list.
    std::string bytes = ReadText(path);
    std::vector<unsigned> out;
    // A tail shorter than 8 bytes is dropped, so a count taken from the result says nothing about
    // stray bytes at the end. Where that matters the tests compare the whole file text.
    for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
        out.push_back(ReadNumber(bytes.data() + at));
    }
    return out;
}

std::vector<std::string> Codes(const std::string& path) {
    std::string bytes = ReadText(path);
    std::vector<std::string> out;
    for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
        // The four bytes become a string first, because a full code such as "even" has no
        // terminator of its own in the file. Going through c_str() then cuts the padding of a
        // shorter code: "e2" and two zero bytes give "e2", which compares equal to the literal.
        out.push_back(std::string(bytes.data() + at + 4, 4).c_str());
    }
    return out;
}

// n records numbered first, first + 1, ...; codes alternate "even" and "odd".
std::vector<Rec> Sequence(int n, unsigned first = 1000) {
    std::vector<Rec> out;
    for (int i = 0; i < n; ++i) {
        // The code follows the parity of the position, so with an even first number the code also
        // matches the parity of the number. Queries on "even" thus select 1000, 1002, 1004 and so
        // on.
        out.push_back({first + static_cast<unsigned>(i), i % 2 == 0 ? "even" : "odd"});
    }
    return out;
}

// 2500 four-digit numbers 1000..3499 in a scrambled order (7 is prime to 2500... 7919 is).
std::vector<Rec> Scrambled(int n) {
    std::vector<Rec> out;
    for (int i = 0; i < n; ++i) {
        // Multiplying by 7919 modulo n visits each of 0..n-1 once as long as n shares no factor
        // with it, which holds for the 40, 50 and 2500 used here. For n = 50 the step is 19,
        // giving 1000, 1019, 1038, 1007. The largest product, 2499 * 7919, still fits an int.
        out.push_back({1000u + static_cast<unsigned>((i * 7919) % n), "x"});
    }
    return out;
}

// Reads through GetRow, which brings in another frame when the row is not in the loaded one, so a
// call can change the table's current frame. A row that cannot be had gives 0, a number no fixture
// uses, and so fails the comparison without dereferencing a null pointer.
unsigned RowNumber(TestTable& t, int row) {
    unsigned length = 0;
    const char* p = t.GetRow(row, length);
    return p == nullptr || length < 4 ? 0u : ReadNumber(p);
}

// Delivers every message posted to this thread's windows.
void Drain() {
    MSG m;
    // PeekMessageA returns at once when the queue is empty, where GetMessageA would block the
    // test. Posted messages reach a window procedure only when dispatched, so Drain has to run
    // before the messages of a RecordingWindow are examined.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&m);
    }
}

// Reduces the recorded messages of one kind to their two parameters, in order of arrival. A single
// comparison then checks number, order and values of the progress messages together.
std::vector<std::pair<WPARAM, LPARAM>> Params(const win32::RecordingWindow& wnd, UINT msg) {
    std::vector<std::pair<WPARAM, LPARAM>> out;
    for (const auto& m : wnd.Messages(msg)) {
        out.push_back({m.wParam, m.lParam});
    }
    return out;
}

// Lets an expected list be written inside EXPECT_EQ. Such a list needs parentheses around it,
// since the preprocessor splits macro arguments at commas within braces.
typedef std::vector<std::pair<WPARAM, LPARAM>> ParamList;

TEST(TableFrames, RowsComeFromTheFrameThatHoldsThem) {
    TempFolder dir;
    // The file is written by its path in the temporary folder but opened below by its bare name:
    // while a TempFolder exists, relative names resolve into it.
    ASSERT_TRUE(WriteRecords(dir / "data.bin", Sequence(2500)));
    TestTable t;
    // Open returns the rows of the first frame, here 1000, while GetRowCount gives the 2500 of the
    // whole index. The two agree only when everything fits in one frame.
    ASSERT_EQ(t.Open("data.bin", 1000, 0, true), 1000);
    EXPECT_EQ(t.GetRowCount(), 2500);
    EXPECT_EQ(t.GetFrameNumber(), 0);
    EXPECT_EQ(t.m_nFrameBytes, 8000);
    struct Case {
        // The frame is the row divided by 1000, rounded down. The order matters: 1500 jumps into
        // the middle of a frame, 1000 then stays within it, and 5 goes back from the last frame to
        // the first, so loading is tried in both directions.
        int row;
        int frame;
    } cases[] = {{0, 0}, {999, 0}, {1500, 1}, {1000, 1}, {2499, 2}, {5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(RowNumber(t, c.row), 1000u + static_cast<unsigned>(c.row));
        EXPECT_EQ(t.GetFrameNumber(), c.frame);
        // Only an upper bound holds for each case, because the last frame has the remaining 500
        // rows.
        EXPECT_LE(t.GetFrameRowCount(), 1000);
    }
    unsigned length = 0;
    // The first row past the end, one further on, and a negative row: the explicit load reports
    // -4, and GetRow answers with null rather than with bytes of the frame still in memory.
    for (int row : {2500, 2501, -1}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(t.LoadFrame(t.GetFullName(), row), -4);
        EXPECT_EQ(t.GetRow(row, length), nullptr);
    }
    // Frame size -1: one frame holds every row.
    TestTable all;
    // With -1 the frame size is taken from the file, so Open returns the full row count and
    // GetFrameSize reports 2500 instead of the -1 passed in. The buffer is then 2500 * 8 = 20000
    // bytes.
    ASSERT_EQ(all.Open("data.bin", -1, 0, true), 2500);
    EXPECT_EQ(all.GetFrameSize(), 2500);
    EXPECT_EQ(all.m_nFrameBytes, 20000);
    EXPECT_EQ(all.GetFrameRowCount(), 2500);
    EXPECT_EQ(RowNumber(all, 2499), 3499u);
    // A frame load that is told to stop reads no row.
    t.SetKeepReading(false);
    EXPECT_EQ(t.LoadFrameRows(t.GetFullName(), 0, nullptr), 0);
    // A bad name is reported even while reading is switched off, and the two kinds stay distinct:
    // null gives -6, an empty name -10.
    EXPECT_EQ(t.LoadFrameRows(nullptr, 0, nullptr), -6);
    EXPECT_EQ(t.LoadFrameRows("", 0, nullptr), -10);
}

TEST(TableFrames, TheQueryModeDecidesWhichRecordsEnterTheIndex) {
    TempFolder dir;
    ASSERT_TRUE(WriteRecords(dir / "data.bin", Sequence(9)));
    struct Case {
        int mode;
        // Mode 0 keeps the records that match the query and mode 1 those that do not. Nine records
        // make the two results differ in length, five against four, so a mode that was ignored
        // would show in the counts too.
        std::vector<int> ordinals;
    } cases[] = {{0, {0, 2, 4, 6, 8}}, {1, {1, 3, 5, 7}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        TestTable t;
        // The query has to be set and applied before Open, because Open builds the index and the
        // filter decides there which records get an entry.
        t.SetQuery("@1=even@", c.mode);
        ASSERT_EQ(t.ApplyQuery(), 0);
        ASSERT_EQ(t.Open("data.bin", 1000, 0, false), static_cast<int>(c.ordinals.size()));
        ASSERT_EQ(t.GetRowCount(), static_cast<int>(c.ordinals.size()));
        for (size_t k = 0; k < c.ordinals.size(); ++k) {
            CMapIndex e;
            ASSERT_EQ(t.GetMapEntry(e, static_cast<int>(k)), static_cast<int>(k));
            // An entry keeps two positions: m_nRow counts within the filtered index, m_nOrdinal
            // within the file. The offset follows the ordinal. In mode 1, entry 2 has row 2,
            // ordinal 5 and offset 40, and reads as number 1005.
            EXPECT_EQ(e.m_nOrdinal, c.ordinals[k]);
            EXPECT_EQ(e.m_nRow, static_cast<int>(k));
            EXPECT_EQ(e.m_dwOffset, 8u * static_cast<unsigned>(c.ordinals[k]));
            EXPECT_EQ(RowNumber(t, static_cast<int>(k)), 1000u + c.ordinals[k]);
        }
    }
}

TEST(TableFrames, IndexReadingAndFrameLoadingPostProgress) {
    TempFolder dir;
    ASSERT_TRUE(WriteRecords(dir / "data.bin", Sequence(3)));
    ASSERT_TRUE(WriteText(dir / "empty.bin", ""));
    win32::RecordingWindow wnd;
    TestTable t;
    // The two steps are called directly because Open has no window to report to. The file name is
    // then set by hand before the frame is loaded.
    ASSERT_EQ(t.ReadIndex("data.bin", 0, 0, wnd.Handle()), 3);
    t.m_File.SetFullName("data.bin");
    ASSERT_EQ(t.LoadFrameRows("data.bin", 0, wnd.Handle()), 3);
    Drain();
    // Reading the index posts {0, 0} at the start and then {0, n} after each record; loading the
    // frame posts {n, n} for each row. The nonzero first parameter tells a receiver the two phases
    // apart.
    EXPECT_EQ(Params(wnd, WM_USER + 1),
              (ParamList{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 1}, {2, 2}, {3, 3}}));
    win32::RecordingWindow quiet;
    TestTable e;
    // With no records only the opening {0, 0} is left, so a receiver still hears that reading
    // began.
    EXPECT_EQ(e.ReadIndex("empty.bin", 0, 0, quiet.Handle()), 0);
    EXPECT_EQ(e.Open("empty.bin", 1000, 0, true), 0);  // passes no window
    Drain();
    EXPECT_EQ(Params(quiet, WM_USER + 1), (ParamList{{0, 0}}));
}

TEST(TableFrames, AFolderIsNoDataFile) {
    // A folder opens for reading on Linux and seeks to a size of no file: it must not be taken
    // for a file of some billion records.
    TempFolder dir;
    ASSERT_EQ(mkdir((dir / "folder.bin").c_str(), 0700), 0);
    CTestRecord r;
    // Preset to a value the call has to overwrite, so the check for 0 below shows that a failure
    // clears the count and does not merely leave it alone.
    unsigned long count = 99;
    EXPECT_EQ(r.GetBufFileSize("folder.bin", count), -2);
    EXPECT_EQ(count, 0u);
    TestTable t;
    EXPECT_LT(t.Open("folder.bin", 1000, 0, true), 0);
    EXPECT_EQ(t.m_nRowCount, 0);
}

// A record whose conversion writes its text and then reports a fault (as a call record without
// its checksum element does) for odd numbers.
class FaultyTextRecord : public CTestRecord {
  public:
    int Bin2Unl(const char* row, char* out, unsigned& length, unsigned& size,
                char separator) override {
        // The base conversion runs to its end first, so text and length are already filled in when
        // the result is replaced. An error from the base passes through unchanged; a good result
        // for an odd number becomes -10.
        int r = CTestRecord::Bin2Unl(row, out, length, size, separator);
        return r >= 0 && ReadNumber(row) % 2 == 1 ? -10 : r;
    }
};

TEST(TableViews, RowsWhoseConversionReportsAFaultAreStillRows) {
    TempFolder dir;
    // The faulty record stands in the middle. A loop that took the negative result as the end of
    // the data would lose "4|c|" as well as "3|b|", and one that skipped the row would lose just
    // the latter.
    ASSERT_TRUE(WriteRecords(dir / "data.bin", {{2, "a"}, {3, "b"}, {4, "c"}}));
    CTable<FaultyTextRecord, CTableFile> t;
    ASSERT_EQ(t.Open("data.bin", 1000, 0, true), 3);
    CSString out;
    EXPECT_EQ(t.GetRowText(1, out), 1000);
    EXPECT_STREQ(out.GetText(), "3|b|");
    // The count includes the row whose conversion returned -10, and its text is kept in place. The
    // column list and the exported file below follow the same rule.
    EXPECT_EQ(t.RowsToString(out, "\r\n"), 3);
    EXPECT_STREQ(out.GetText(), "2|a|\r\n3|b|\r\n4|c|\r\n");
    EXPECT_GE(t.ColumnToList(1, out, '|'), 0);
    EXPECT_STREQ(out.GetText(), "a|b|c|");
    EXPECT_GE(t.ExportColumn(0, "numbers.txt", "\r\n"), 0);
    EXPECT_EQ(ReadText(dir / "numbers.txt"), "2\r\n3\r\n4\r\n");
}

TEST(TableViews, TextRowsJoinWithTheCallersLineEnd) {
    TempFolder dir;
    ASSERT_TRUE(WriteRecords(dir / "data.bin", {{1, "a"}, {22, "bb"}}));
    TestTable t;
    ASSERT_EQ(t.Open("data.bin", 1000, 0, true), 2);
    CSString out;
    EXPECT_EQ(t.GetRowText(1, out), 1000);  // the frame size, not the row
    EXPECT_STREQ(out.GetText(), "22|bb|");
    // Row 2 is the first past the end of a two-row table.
    EXPECT_EQ(t.GetRowText(2, out), -7);
    struct Case {
        const char* lineEnd;
        // A null line end is accepted here and means the same as an empty one: rows are joined
        // with nothing but their own separators. ExportColumn differs and refuses null.
        const char* text;
    } cases[] = {{nullptr, "1|a|22|bb|"}, {"", "1|a|22|bb|"}, {"\r\n", "1|a|\r\n22|bb|\r\n"}};
    for (const Case& c : cases) {
        EXPECT_EQ(t.RowsToString(out, c.lineEnd), 2);
        EXPECT_STREQ(out.GetText(), c.text);
    }
    EXPECT_GE(t.ColumnToList(1, out, '|'), 0);
    EXPECT_STREQ(out.GetText(), "a|bb|");
    // The row comes before the column: row 1, column 0 holds "22". A row outside the table gives
    // -8 here, where GetRowText gives -7, so callers cannot test both for the same code.
    EXPECT_EQ(t.GetFieldText(1, 0, out), 2);
    EXPECT_STREQ(out.GetText(), "22");
    EXPECT_EQ(t.GetFieldText(5, 0, out), -8);
    EXPECT_EQ(t.FindFirstMatch(), 0);  // no filter: every row passes
}

TEST(TableViews, ExportColumnWritesOneValueALineOrReportsTheFile) {
    TempFolder dir;
    ASSERT_TRUE(WriteRecords(dir / "data.bin", {{1, "a"}, {22, "bb"}}));
    TestTable t;
    ASSERT_EQ(t.Open("data.bin", 1000, 0, true), 2);
    // The folder does not exist, so the target cannot be opened, which is -2. The path is written
    // with backslashes and looked up below with slashes, to confirm that no file appeared under
    // either reading.
    EXPECT_EQ(t.ExportColumn(1, "no\\such\\folder\\out.txt", "\r\n"), -2);
    EXPECT_EQ(ReadText(dir / "no/such/folder/out.txt"), "<missing>");
    // A null name and a null line end are both refused with -6.
    EXPECT_EQ(t.ExportColumn(1, nullptr, "\r\n"), -6);
    EXPECT_EQ(t.ExportColumn(1, "out.txt", nullptr), -6);
    EXPECT_GE(t.ExportColumn(1, "out.txt", "\r\n"), 0);
    EXPECT_EQ(ReadText(dir / "out.txt"), "a\r\nbb\r\n");
}

TEST(TableSort, DescendingSortThenCopyWritesTheFileInThatOrder) {
    TempFolder dir;
    ASSERT_TRUE(WriteRecords(dir / "data.bin", Scrambled(50)));
    TestTable t;
    ASSERT_EQ(t.Open("data.bin", 1000, 0, true), 50);
    ASSERT_GE(t.SortBy(0, true, true), 0);
    // WriteRowsTo follows the index and not the file, so after the sort the copy comes out in
    // sorted order. The return value is the number of rows written.
    EXPECT_EQ(t.WriteRowsTo("sorted.bin"), 50);
    std::vector<unsigned> numbers = Numbers(dir / "sorted.bin");
    ASSERT_EQ(numbers.size(), 50u);
    // Ascending when read from the back means descending from the front. The first number has to
    // be 1049, because Scrambled(50) covers 1000 to 1049.
    EXPECT_TRUE(std::is_sorted(numbers.rbegin(), numbers.rend()));
    EXPECT_EQ(numbers.front(), 1049u);
    // The table reads its rows in the same order.
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(RowNumber(t, i), numbers[static_cast<size_t>(i)]);
    }
}

TEST(TableSort, SortedRowsOfSeveralFramesAreTheRightRecords) {
    TempFolder dir;
    ASSERT_TRUE(WriteRecords(dir / "data.bin", Scrambled(2500)));
    TestTable t;
    ASSERT_EQ(t.Open("data.bin", 1000, 0, true), 1000);
    ASSERT_GE(t.SortBy(0, false, true), 0);
    for (int i = 0; i < 2500; ++i) {
        // After the sort, neighbouring rows come from scattered places in the file, so a frame
        // cannot be one contiguous block of it. Row i has to be 1000 + i in all three frames,
        // which fails if a row is fetched by its position instead of its entry's offset.
        ASSERT_EQ(RowNumber(t, i), 1000u + static_cast<unsigned>(i)) << i;
    }
    // Backwards and sorted again the other way, through the frames once more.
    ASSERT_GE(t.SortBy(0, true, true), 0);
    // Reading from the end loads the frames in the order 2, 1, 0. Frame 0 is then reached from
    // frame 1, a different path from the forward pass.
    for (int i = 2499; i >= 0; --i) {
        ASSERT_EQ(RowNumber(t, i), 3499u - static_cast<unsigned>(i)) << i;
    }
}

// The 2500 entries of t's index emptied by empty and appended again in reverse.
void RefillReversed(TestTable& t, void (*empty)(TestTable&)) {
    // The entries are copied out before the index is emptied, since afterwards there is nothing
    // left to read them from. Appending from 2499 down makes row 0 the last record of the file.
    std::vector<CMapIndex> entries(2500);
    for (int i = 0; i < 2500; ++i) {
        t.GetMapEntry(entries[static_cast<size_t>(i)], i);
    }
    empty(t);
    for (int i = 2499; i >= 0; --i) {
        t.AppendMapEntry(entries[static_cast<size_t>(i)]);
    }
}

// The index reordered, rewritten entry by entry, refilled or copied after a frame was loaded:
// after every later frame load no entry finds another record's bytes in the frame, and every
// row, read forwards and then backwards through the frames, is its entry's record.
TEST(TableSort, RowsOfAChangedIndexAreTheirEntriesRecordsInEveryFrame) {
    TempFolder dir;
    const std::vector<Rec> records = Scrambled(2500);
    ASSERT_TRUE(WriteRecords(dir / "data.bin", records));
    std::vector<std::string> keys;
    for (const Rec& r : records) {
        // All numbers have four digits, so comparing the keys as text gives the same order as
        // comparing the numbers. The key length of 4 used below depends on this too.
        keys.push_back(std::to_string(r.number));
    }
    std::vector<unsigned> ascending;
    std::vector<unsigned> reversed;
    for (int i = 0; i < 2500; ++i) {
        ascending.push_back(1000u + static_cast<unsigned>(i));
        reversed.push_back(records[static_cast<size_t>(2499 - i)].number);
    }
    // Each change leaves the table t to read; true when its rows are then in ascending order,
    // false when they are the file's in reverse.
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas can capture nothing and get both tables and the
        // keys as arguments. The source table is opened for each case but used just by the one
        // that copies.
        bool (*change)(TestTable& source, TestTable& t, const std::vector<std::string>& keys);
    } cases[] = {
        {"keys sorted",
         [](TestTable&, TestTable& t, const std::vector<std::string>& k) {
             for (int i = 0; i < 2500; ++i) {
                 // The key of entry i is the number of record i, which is right only while the
                 // index is still in file order. The keys must all be set before SortMap moves the
                 // entries.
                 t.SetMapEntryKey(k[static_cast<size_t>(i)].c_str(), 4, i, &t.m_Record);
             }
             t.SortMap(true);
             return true;
         }},
        {"entries rewritten in reverse",
         [](TestTable&, TestTable& t, const std::vector<std::string>&) {
             // The entries are read in full before the first is overwritten. Reversing in place
             // from the live index would read back entries already replaced once i passed the
             // middle.
             std::vector<CMapIndex> entries(2500);
             for (int i = 0; i < 2500; ++i) {
                 t.GetMapEntry(entries[static_cast<size_t>(i)], i);
             }
             for (int i = 0; i < 2500; ++i) {
                 t.SetMapEntry(nullptr, 0, 0, i, entries[static_cast<size_t>(2499 - i)], nullptr);
             }
             return false;
         }},
        {"emptied and refilled in reverse",
         [](TestTable&, TestTable& t, const std::vector<std::string>&) {
             RefillReversed(t, [](TestTable& x) { x.ClearMap(); });
             return false;
         }},
        {"freed and refilled in reverse",
         [](TestTable&, TestTable& t, const std::vector<std::string>&) {
             RefillReversed(t, [](TestTable& x) {
                 x.Free();
                 // The name is given again after Free, because the frame loads that follow take
                 // the file from GetFullName.
                 x.m_File.SetFullName("data.bin");
             });
             return false;
         }},
        {"reserved and refilled in reverse",
         [](TestTable&, TestTable& t, const std::vector<std::string>&) {
             // ReserveMap also empties an index that has entries. If it kept them, the appended
             // ones would start at row 2500 and the rows read below would still be in file order.
             RefillReversed(t, [](TestTable& x) { x.ReserveMap(2500); });
             return false;
         }},
        {"counted down and refilled in reverse",
         [](TestTable&, TestTable& t, const std::vector<std::string>&) {
             RefillReversed(t, [](TestTable& x) { x.SetMapCount(0); });
             return false;
         }},
        {"copied from a sorted table",
         [](TestTable& source, TestTable& t, const std::vector<std::string>& k) {
             for (int i = 0; i < 2500; ++i) {
                 source.SetMapEntryKey(k[static_cast<size_t>(i)].c_str(), 4, i, &source.m_Record);
             }
             source.SortMap(true);
             // The target has its own frame loaded in file order when the sorted index arrives.
             // The bytes in that frame no longer belong to the rows of the new index and must not
             // be served for them.
             t.Assign(source);
             return true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestTable source;
        TestTable t;
        ASSERT_EQ(source.Open("data.bin", 1000, 0, true), 1000);
        ASSERT_EQ(t.Open("data.bin", 1000, 0, true), 1000);
        ASSERT_EQ(RowNumber(t, 1500), records[1500].number);  // the second frame, then the first
        ASSERT_EQ(RowNumber(t, 10), records[10].number);
        // The change happens here, after two frames have been loaded, so any link between entries
        // and frame positions already exists and can go stale. The returned flag selects the
        // expected order.
        const std::vector<unsigned>& expected = c.change(source, t, keys) ? ascending : reversed;
        // After each frame load, every entry the frame gives bytes for gets its own record.
        for (int row : {0, 1000, 2000, 1000, 0, 2000}) {
            ASSERT_GT(t.LoadFrame(t.GetFullName(), row), 0);
            for (int i = 0; i < 2500; ++i) {
                unsigned length = 0;
                const char* p = t.GetSortedRow(length, i);
                // GetSortedRow gives null for an entry whose bytes are not in the loaded frame.
                // That is a correct answer and is passed over; what is not allowed is a pointer to
                // some other record.
                if (p != nullptr) {
                    ASSERT_EQ(ReadNumber(p), expected[static_cast<size_t>(i)]) << row << " " << i;
                }
            }
        }
        for (int i = 0; i < 2500; ++i) {
            ASSERT_EQ(RowNumber(t, i), expected[static_cast<size_t>(i)]) << i;
        }
        for (int i = 2499; i >= 0; --i) {
            ASSERT_EQ(RowNumber(t, i), expected[static_cast<size_t>(i)]) << i;
        }
    }
}

TEST(TableSort, ReReadingTheIndexDropsTheOldSortEntries) {
    TempFolder dir;
    // The first file has more records than the second. Sort entries left over from the 40 would
    // outnumber the three rows and point past the end of the small file.
    ASSERT_TRUE(WriteRecords(dir / "big.bin", Scrambled(40)));
    ASSERT_TRUE(WriteRecords(dir / "small.bin", {{3000, "c"}, {1000, "a"}, {2000, "b"}}));
    TestTable t;
    ASSERT_EQ(t.Open("big.bin", 1000, 0, false), 40);
    ASSERT_GE(t.SortBy(0, false, true), 0);
    ASSERT_EQ(t.Open("small.bin", 1000, 0, false), 3);
    EXPECT_GE(t.SortBy(0, false, false), 0);
    EXPECT_EQ(t.GetRowCount(), 3);
    EXPECT_EQ(RowNumber(t, 0), 1000u);
    EXPECT_EQ(RowNumber(t, 1), 2000u);
    EXPECT_EQ(RowNumber(t, 2), 3000u);
    CSString text;
    // In ascending order the rows are 1000, 2000, 3000, so "2000" is row 1. The result is a row of
    // the sorted table and not the ordinal in the file, which would be 2.
    EXPECT_EQ(t.FindSorted("2000", 0), 1);
    EXPECT_GE(t.FindRowText("3000", 0, text), 0);
    EXPECT_STREQ(text.GetText(), "3000|c|");
    EXPECT_EQ(t.FindSorted("4000", 0), -7);
    // A search after a sort by another column sorts again by its own column.
    ASSERT_GE(t.SortBy(1, true, true), 0);
    // Sorted by code downwards the rows were 3000, 2000, 1000, with 1000 at row 2. Getting row 0
    // shows that the search put the table in ascending order of column 0 first.
    EXPECT_EQ(t.FindSorted("1000", 0), 0);
    // And after a descending sort of its own column, the row found is the row that holds it.
    ASSERT_GE(t.SortBy(0, true, true), 0);
    int row = t.FindSorted("1000", 0);
    EXPECT_EQ(RowNumber(t, row), 1000u);
}

TEST(TableSort, RowIndexSortsAndSearches) {
    TestTable t;
    EXPECT_EQ(t.SortMap(true), -6);  // no storage
    ASSERT_EQ(t.ReserveMap(4), 4);
    CMapIndex out;
    // ReserveMap makes room but adds no entries, so index 0 is still out of range and can be
    // neither read nor given a key.
    EXPECT_EQ(t.GetMapEntry(out, 0), -7);
    EXPECT_EQ(t.SortMap(true), 0);  // empty: nothing to sort
    EXPECT_EQ(t.SetMapEntryKey("x", 1, 0, &t.m_Record), -7);
    const char* keys[] = {"c", "a", "b", "a"};
    for (int i = 0; i < 4; ++i) {
        CMapIndex e;
        e.m_nOrdinal = i;
        t.AppendMapEntry(e);
    }
    EXPECT_EQ(t.SortMap(false), 0);  // no compare objects: all equal, no undefined order
    for (int i = 0; i < 4; ++i) {
        CMapIndex e;
        e.m_nOrdinal = i;
        // The entries appended above had no keys. SetMapEntry replaces each in place with one that
        // has a key of length 1, and returns the position it wrote.
        ASSERT_EQ(t.SetMapEntry(keys[i], 0, 1, i, e, &t.m_Record), i);
    }
    // Four entries end at position 3, so 4 is refused even though it is just one past the end.
    EXPECT_EQ(t.SetMapEntryKey("x", 1, 4, &t.m_Record), -7);
    EXPECT_EQ(t.SortMap(true), 3);
    std::vector<int> ordinals;
    for (int i = 0; i < 4; ++i) {
        t.GetMapEntry(out, i);
        ordinals.push_back(out.m_nOrdinal);
    }
    // The keys c, a, b, a belong to ordinals 0 to 3. Sorted, the two a entries come first as 1 and
    // 3, then b as 2 and c as 0.
    EXPECT_EQ(ordinals, (std::vector<int>{1, 3, 2, 0}));  // equal keys keep their order
    CMapIndex key;
    // A search key is built like an entry's key and with the same record object, so that both
    // sides are compared by the same rules.
    key.SetKey("b", 0, 1, &t.m_Record);
    EXPECT_EQ(t.FindMapEntry(&key), 2);
    key.SetKey("z", 0, 1, &t.m_Record);
    EXPECT_EQ(t.FindMapEntry(&key), -7);
    EXPECT_EQ(t.FindMapEntry(nullptr), -7);
    // One entry: stable sort returns at once.
    TestTable one;
    one.AppendMapEntry(CMapIndex());
    EXPECT_EQ(one.SortMap(true), 0);
}

TEST(TableSums, NumericColumnsDoNotWrapAt32Bits) {
    TempFolder dir;
    // The first value is the largest signed 32-bit number, so adding 1 gives 2147483648, which a
    // 32-bit signed sum could not hold.
    ASSERT_TRUE(WriteRecords(dir / "data.bin", {{2147483647u, "a"}, {1, "b"}}));
    TestTable t;
    ASSERT_EQ(t.Open("data.bin", 1000, 0, true), 2);
    EXPECT_EQ(t.SumColumn(0), 2147483648LL);
    ASSERT_GE(t.AddEditedRow("4294967295|a|", 1), 0);  // the edited value counts
    // The edit replaces the 1 of row 1 with the largest unsigned 32-bit number. The sum is then
    // 6442450942, which exceeds even an unsigned 32-bit total.
    EXPECT_EQ(t.SumColumn(0), 2147483647LL + 4294967295LL);
    TestTable empty;
    EXPECT_EQ(empty.SumColumn(0), 0LL);
    // Numeric keys: only the value changes.
    ASSERT_EQ(t.BuildNumericKeys(0), 0);
    CMapIndex e;
    ASSERT_EQ(t.GetMapEntry(e, 0), 0);
    EXPECT_EQ(e.m_nValue, 2147483647);
    EXPECT_EQ(e.m_nLength, 8);
    EXPECT_EQ(e.m_nState, 1);
    ASSERT_EQ(t.GetMapEntry(e, 1), 1);
    EXPECT_EQ(e.m_dwOffset, 8u);
    // The numeric key comes from the record in the file: row 1 still has the pending edit to
    // 4294967295, yet its key is 1. SumColumn, by contrast, uses the edited value. Offsets stay as
    // they were, so rows still read correctly after the keys are built.
    EXPECT_EQ(e.m_nValue, 1);
    EXPECT_EQ(RowNumber(t, 1), 1u);
}

TEST(TableCompare, DuplicateRecordsAreFoundInByteOrder) {
    TempFolder dir;
    ASSERT_TRUE(WriteRecords(dir / "data.bin",
                             {{5, "x"}, {3, "y"}, {5, "x"}, {1, "z"}, {3, "y"}, {5, "x"}}));
    ASSERT_TRUE(WriteText(dir / "empty.bin", ""));
    win32::RecordingWindow wnd;
    TestTable t;
    // Sorted, the records are 1, 3, 3, 5, 5, 5, and each one equal to its predecessor is written
    // out. That gives 3, 5, 5: a record that occurs n times appears n - 1 times in the result.
    EXPECT_EQ(t.CompareFile("data.bin", "dups.bin", "ab+", nullptr, nullptr, 0, 0, wnd.Handle()),
              3);
    Drain();
    // The closing message comes once and carries the number of records compared, 6, not the number
    // of duplicates found. An empty file posts none, as checked below.
    EXPECT_EQ(Params(wnd, WM_USER + 2), (ParamList{{6, 0}}));
    EXPECT_EQ(Params(wnd, WM_USER + 1), ParamList(6, {0, 0}));
    EXPECT_EQ(Numbers(dir / "dups.bin"), (std::vector<unsigned>{3, 5, 5}));
    win32::RecordingWindow quiet;
    TestTable e;
    EXPECT_EQ(e.CompareFile("empty.bin", "d2.bin", "ab+", nullptr, nullptr, 0, 0, quiet.Handle()),
              0);
    Drain();
    EXPECT_TRUE(quiet.Messages(WM_USER + 2).empty());
}

// ---- The edit log and the rewrite passes ------------------------------------------------------

class TableEdits : public ::testing::Test {
  protected:
    // Declared before the table, so it is destroyed after it: the folder is still there when the
    // table lets go of its file.
    TempFolder dir;
    TestTable t;
    // Ten records, 1000 to 1009, so the last digit of a number is also its ordinal. The tests
    // below can be followed from the numbers alone.
    void SetUp() override { ASSERT_TRUE(WriteRecords(dir / "data.bin", Sequence(10))); }
    std::vector<unsigned> Data() { return Numbers(dir / "data.bin"); }
};

TEST_F(TableEdits, SaveEditsAppliesDeletesInsertsAndEditsFromTheBackup) {
    ASSERT_EQ(t.Open("data.bin", 1000, 0, true), 10);
    ASSERT_GE(t.AddEditedRow("5000|e1|", 0), 0);
    ASSERT_GE(t.AddEditedRow("5001|e2|", 0), 0);  // the latest edit of row 0 wins
    // Logged changes do not renumber the rows. After row 2 is deleted, 5, 8 and 10 still mean the
    // rows as they were opened, and an inserted row goes in front of the row it names.
    ASSERT_GE(t.LogDeletedRow(2), 0);
    ASSERT_GE(t.AddInsertedRow("7777|ins|", 5), 0);
    ASSERT_GE(t.SetField("6000", 8, 0), 0);
    ASSERT_GE(t.AddInsertedRow("9999|end|", 10), 0);  // after the last row
    CSString text;
    EXPECT_EQ(t.GetRowEdited(text, 0), 0);
    EXPECT_STREQ(text.GetText(), "5001|e2|");
    // A deleted row has no edited text and gives -7, the same result as a row that does not exist.
    EXPECT_EQ(t.GetRowEdited(text, 2), -7);
    EXPECT_EQ(t.GetFieldEdited(text, 8, 0), 2);
    EXPECT_STREQ(text.GetText(), "6000");
    win32::RecordingWindow wnd;
    // The result counts the rows of the source, not those written: ten were read, while the new
    // file has 10 - 1 + 2 = 11.
    EXPECT_EQ(t.SaveEdits(0, wnd.Handle()), 10);
    // Row 0 has its second edit, 1002 is gone, 7777 stands before 1005, 6000 takes the place of
    // 1008, and 9999 follows the last record.
    EXPECT_EQ(Data(), (std::vector<unsigned>{5001, 1001, 1003, 1004, 7777, 1005, 1006, 1007, 6000,
                                             1009, 9999}));
    EXPECT_EQ(Codes(dir / "data.bin")[0], "e2");
    EXPECT_EQ(Numbers(dir / "dataOld.bin"),
              (std::vector<unsigned>{1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009}));
    // SaveEdits makes the backup the source of its pass and leaves it set as such. The data file
    // can then be rewritten from its start while the records are read from another file.
    EXPECT_STREQ(t.GetHeaderFile(), "dataOld.bin");
    Drain();
    ParamList expected;
    // One message for each source row, numbered from 1. The deleted row counts, and the two
    // inserted rows add none.
    for (int i = 1; i <= 10; ++i) {
        expected.push_back({0, i});
    }
    EXPECT_EQ(Params(wnd, WM_USER + 1), expected);
}

TEST_F(TableEdits, AnEditThatCannotBeAppliedKeepsItsRecordAndIsReported) {
    ASSERT_EQ(t.Open("data.bin", 1000, 0, true), 10);
    ASSERT_GE(t.AddEditedRow("no separator", 3), 0);  // does not convert
    ASSERT_GE(t.AddEditedRow("", 4), 0);              // no text
    ASSERT_GE(t.AddInsertedRow("bad", 6), 0);         // does not convert
    ASSERT_GE(t.AddEditedRow("4444|ok|", 7), 0);
    win32::RecordingWindow wnd;
    // One edit that fails does not stop the pass: the result reports it, but the good edit of row
    // 7 is still written. Callers must not read this code as a data file left unchanged.
    EXPECT_EQ(t.SaveEdits(0, wnd.Handle()), kTableEditNotApplied);
    // Rows 3 and 4 keep their old records, and the inserted row is left out because it has no
    // record to fall back on.
    EXPECT_EQ(Data(),
              (std::vector<unsigned>{1000, 1001, 1002, 1003, 1004, 1005, 1006, 4444, 1008, 1009}));
    Drain();
    // No progress for the two rows whose text did not convert.
    EXPECT_EQ(wnd.Messages(WM_USER + 1).size(), 8u);
    // Nothing to apply: an empty edit log rewrites the same rows.
    TestTable plain;
    ASSERT_EQ(plain.Open("data.bin", 1000, 0, true), 10);
    EXPECT_EQ(plain.SaveEdits(0, nullptr), 10);
    EXPECT_EQ(Data().size(), 10u);
}

TEST_F(TableEdits, EveryRowDeletedLeavesAnEmptyFile) {
    ASSERT_EQ(t.Open("data.bin", 1000, 0, true), 10);
    for (int i = 0; i < 10; ++i) {
        ASSERT_GE(t.LogDeletedRow(i), 0);
    }
    // Ten source rows were handled, so the result is 10 although nothing was written. A count
    // above zero does not mean that the file has records.
    EXPECT_EQ(t.SaveEdits(0, nullptr), 10);
    EXPECT_EQ(ReadText(dir / "data.bin"), "");
    EXPECT_EQ(Numbers(dir / "dataOld.bin").size(), 10u);
}

TEST_F(TableEdits, EditsOfAFilteredTableLandOnTheirRecords) {
    t.SetQuery("@1=even@", 0);
    ASSERT_EQ(t.ApplyQuery(), 0);
    ASSERT_EQ(t.Open("data.bin", 1000, 0, false), 5);  // records 0, 2, 4, 6, 8
    ASSERT_GE(t.AddEditedRow("5002|e|", 1), 0);        // the record of ordinal 2
    ASSERT_GE(t.LogDeletedRow(4), 0);                  // ordinal 8
    // Without the filter the pass runs over all ten records. The edits were logged for rows of the
    // filtered table, but they belong to the records behind those rows and so still land
    // correctly.
    t.ClearFilter();
    EXPECT_EQ(t.SaveEdits(0, nullptr), 10);
    EXPECT_EQ(Data(),
              (std::vector<unsigned>{1000, 1001, 5002, 1003, 1004, 1005, 1006, 1007, 1009}));
}

TEST_F(TableEdits, EditsSurviveASortBeforeAndAfterThem) {
    ASSERT_EQ(t.Open("data.bin", 1000, 0, true), 10);
    ASSERT_GE(t.AddEditedRow("5000|a|", 0), 0);  // record 1000, before the sort
    ASSERT_GE(t.SortBy(0, true, true), 0);       // rows now 1009 ... 1000
    CSString text;
    // Record 1000 was row 0 when it was edited and is row 9 after the descending sort. A log keyed
    // by row number would now show the edit on record 1009.
    EXPECT_EQ(t.GetRowEdited(text, 9), 9);  // the edit follows its record to its new row
    EXPECT_STREQ(text.GetText(), "5000|a|");
    EXPECT_GE(t.GetRowEdited(text, 0), 0);
    EXPECT_STREQ(text.GetText(), "1009|odd|");
    ASSERT_GE(t.AddEditedRow("5009|b|", 0), 0);  // record 1009, after the sort
    ASSERT_GE(t.AddEditedRow("5001|c|", 8), 0);  // record 1001
    ASSERT_GE(t.AddEditedRow("5001|d|", 8), 0);  // record 1001 again: replaces its edit
    ASSERT_GE(t.SortBy(0, false, true), 0);      // and back: rows 1000 ... 1009
    EXPECT_EQ(t.GetRowEdited(text, 1), 1);
    EXPECT_STREQ(text.GetText(), "5001|d|");
    EXPECT_EQ(t.SaveEdits(0, nullptr), 10);
    // The edits were entered in three different row orders, yet the file gets each on its own
    // record: 5000 for 1000, 5001 for 1001 and 5009 for 1009.
    EXPECT_EQ(Data(),
              (std::vector<unsigned>{5000, 5001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 5009}));
    EXPECT_EQ(Codes(dir / "data.bin")[1], "d");
}

TEST_F(TableEdits, TheLatestEditOfARowIsFoundWhateverTheOrder) {
    ASSERT_EQ(t.Open("data.bin", 1000, 0, true), 10);
    ASSERT_GE(t.AddEditedRow("1|first|", 0), 0);
    ASSERT_GE(t.AddEditedRow("2|second|", 0), 0);
    t.SortUndo();
    // FindUndoIndex takes a row and returns a position in the edit log. The two numbers are not
    // interchangeable, which is why the entry is fetched by g and its text by the m_nRow found in
    // that entry.
    int g = t.FindUndoIndex(0);
    ASSERT_GE(g, 0);
    CUndoIndex e;
    ASSERT_EQ(t.GetUndoEntry(e, g), g);
    // State 2 marks an edited row; an unchanged one has state 1.
    EXPECT_EQ(e.m_nState, 2);
    CSString text;
    EXPECT_GT(t.GetUndoRowText(text, e.m_nRow), 0);
    EXPECT_STREQ(text.GetText(), "2|second|");
    EXPECT_EQ(t.FindUndoIndex(-5), -7);
    EXPECT_EQ(t.SetUndoOrdinal(1000, 1), -7);
    EXPECT_EQ(t.GetUndoEntry(e, 1000), -7);
}

// Whatever empties the edit log and fills it again leaves no trace of the old edits, also when
// nothing looked into the log in between.
TEST_F(TableEdits, ALogEmptiedAndFilledAgainHoldsNoOldEdit) {
    struct Case {
        const char* name;
        // The function returns void because the first case uses ASSERT_EQ, which leaves the
        // function with a plain return.
        void (*empty)(TestTable&);
    } cases[] = {
        {"read again", [](TestTable& x) { ASSERT_EQ(x.Open("data.bin", 1000, 0, true), 10); }},
        {"freed", [](TestTable& x) { x.Free(); }},
        {"cleared", [](TestTable& x) { x.ClearUndo(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestTable x;
        ASSERT_EQ(x.Open("data.bin", 1000, 0, true), 10);
        ASSERT_GE(x.AddEditedRow("5003|e|", 3), 0);
        // This lookup comes before the log is emptied on purpose: an answer remembered from it
        // would show up again in the same lookup below.
        ASSERT_EQ(x.FindUndoIndex(3), 3);
        c.empty(x);
        // Starts at the number of entries still there, since the three ways of emptying need not
        // leave the same count. Each case thus reaches ten entries before the lookup.
        for (int i = static_cast<int>(x.m_File.m_Undo.m_Index.m_nCount); i < 10; ++i) {
            CUndoIndex unchanged;
            unchanged.m_nState = 1;
            unchanged.m_nRow = i;
            ASSERT_EQ(x.AppendUndoIndex(unchanged), 0);
        }
        EXPECT_EQ(x.FindUndoIndex(3), -7);  // unchanged entries not yet given their rows
        CSString out;
        // Preset to 0, so that the 1 expected below has to come from the call. The state is filled
        // in even though the field itself is not found.
        int state = 0;
        EXPECT_EQ(x.GetUndoField(out, 3, 0, state), -7);
        EXPECT_EQ(state, 1);
    }
}

TEST_F(TableEdits, APassOntoItsOwnSourceIsRefused) {
    ASSERT_EQ(t.Open("data.bin", 1000, 0, true), 10);
    const std::string before = ReadText(dir / "data.bin");
    // The same file is named by its plain name, in other case, by its full path and with a leading
    // dot folder. Each must be recognised before the target is opened, because opening it for
    // writing would already empty it.
    EXPECT_EQ(t.WriteRowsTo("data.bin"), -9);
    EXPECT_EQ(t.AppendRowsTo("DATA.BIN"), -9);  // the same file whatever the case
    EXPECT_EQ(t.WriteAllRows((dir / "data.bin").c_str()), -9);
    EXPECT_EQ(t.CopyRowsInMapOrder("data.bin", ".\\data.bin", "wb+", nullptr), -9);
    EXPECT_EQ(t.FilterToFile("data.bin", "Data.bin", nullptr, 0, nullptr), -9);
    EXPECT_EQ(t.SetColumnValue("data.bin", "data.bin", "1", 0, nullptr, nullptr), -9);
    EXPECT_EQ(t.ApplyEdits("data.bin", nullptr), -9);  // the source is still the data file
    EXPECT_EQ(ReadText(dir / "data.bin"), before);
    // A source that is missing or not named never empties the target.
    const struct {
        // ApplyEdits takes its source from the header file name. A source that does not open gives
        // -2 and an empty name -10, and in both cases the check comes before the target is
        // touched.
        const char* source;
        int result;
    } sources[] = {{"missing.bin", -2}, {"", -10}};
    for (const auto& c : sources) {
        t.SetHeaderFileName(c.source);
        EXPECT_EQ(t.ApplyEdits("data.bin", nullptr), c.result);
        EXPECT_EQ(ReadText(dir / "data.bin"), before);
    }
}

TEST_F(TableEdits, APassOntoALinkToItsSourceIsRefused) {
    // More rows than a frame: a rewrite of the data file through a link would cut it.
    ASSERT_TRUE(WriteRecords(dir / "big.bin", Sequence(2500)));
    // Neither link can be told from the names. A symbolic link could be resolved to its target
    // path, but a hard link is an equal second name of the same file, so the files themselves have
    // to be compared.
    ASSERT_EQ(symlink((dir / "big.bin").c_str(), (dir / "soft.bin").c_str()), 0);
    ASSERT_EQ(link((dir / "big.bin").c_str(), (dir / "hard.bin").c_str()), 0);
    ASSERT_EQ(t.Open("big.bin", 1000, 0, true), 1000);
    const std::string before = ReadText(dir / "big.bin");
    for (const char* other : {"soft.bin", "hard.bin"}) {
        SCOPED_TRACE(other);
        // Should a pass take the link for another file, it would read what it appends: the cap
        // ends it.
        FileSizeLimit limit(2 * before.size());
        EXPECT_EQ(t.WriteAllRows(other), -9);
        EXPECT_EQ(t.WriteRowsTo(other), -9);
        EXPECT_EQ(t.AppendRowsTo(other), -9);
        // Here the link is the source and the data file the target, the reverse of the calls
        // above. The refusal has to work in both directions.
        EXPECT_EQ(t.CopyRowsInMapOrder(other, "big.bin", "wb+", nullptr), -9);
        EXPECT_EQ(t.FilterToFile("big.bin", other, nullptr, 0, nullptr), -9);
        EXPECT_EQ(t.SetColumnValue(other, "big.bin", "1", 0, nullptr, nullptr), -9);
        t.SetHeaderFileName(other);
        EXPECT_EQ(t.ApplyEdits("big.bin", nullptr), -9);
        int count = 0;
        EXPECT_EQ(t.Swap("big.bin", other, "wb+", count, 0, 0, nullptr), -9);
        EXPECT_EQ(t.SwapExport(other, "wb+", nullptr, "", 0, '|'), -9);
        EXPECT_EQ(ReadText(dir / "big.bin"), before);
    }
    // A target that does not exist yet is not the source.
    EXPECT_EQ(t.WriteAllRows("new.bin"), 2500);
    EXPECT_EQ(ReadText(dir / "new.bin"), before);
}

TEST_F(TableEdits, ACopyOfRowsThatNoLongerReadFails) {
    // The data file is cut after its index was read: the rows past the cut are gone.
    ASSERT_TRUE(WriteRecords(dir / "big.bin", Sequence(2500)));
    ASSERT_EQ(t.Open("big.bin", 1000, 0, true), 1000);
    // Leaves 12000 bytes, that is rows 0 to 1499, while the index still lists 2500. The first
    // frame is complete and the second breaks off halfway, so the copies start well and then have
    // to report -3 instead of a short success.
    ASSERT_EQ(truncate((dir / "big.bin").c_str(), 8 * 1500), 0);
    EXPECT_EQ(t.WriteAllRows("all.bin"), -3);
    EXPECT_EQ(t.WriteRowsTo("rows.bin"), -3);
    EXPECT_EQ(t.AppendRowsTo("append.bin"), -3);
}

TEST_F(TableEdits, APassWhoseTargetFailsEndsWithMinusTwo) {
    ASSERT_TRUE(WriteRecords(dir / "big.bin", Sequence(2500)));
    ASSERT_EQ(t.Open("big.bin", 1000, 0, true), 1000);
    const std::string before = ReadText(dir / "big.bin");
    struct Case {
        const char* name;
        int (*pass)(TestTable&);
    } cases[] = {
        {"WriteAllRows", [](TestTable& x) { return x.WriteAllRows("full.bin"); }},
        {"WriteRowsTo", [](TestTable& x) { return x.WriteRowsTo("full.bin"); }},
        {"AppendRowsTo", [](TestTable& x) { return x.AppendRowsTo("full.bin"); }},
        {"CopyRowsInMapOrder",
         [](TestTable& x) { return x.CopyRowsInMapOrder("big.bin", "full.bin", "wb+", nullptr); }},
        {"FilterToFile",
         [](TestTable& x) { return x.FilterToFile("big.bin", "full.bin", "", 0, nullptr); }},
        {"SetColumnValue",
         [](TestTable& x) {
             return x.SetColumnValue("big.bin", "full.bin", "7", 0, nullptr, nullptr);
         }},
        {"ApplyEdits",
         [](TestTable& x) {
             // Without an edit there would be nothing special to apply. The source needs no
             // setting here, because after Open it is the data file itself.
             x.AddEditedRow("1|a|", 3);
             return x.ApplyEdits("full.bin", nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The target fills up after a few records.
            FileSizeLimit limit(64);
            // The cap of 64 bytes leaves room for eight records of the 2500. It ends with the
            // inner block, so the next case begins without it. The write error must come back as
            // -2 and not as a count of rows handled so far.
            EXPECT_EQ(c.pass(t), -2);
        }
        EXPECT_EQ(ReadText(dir / "big.bin"), before);  // the source stays whole
    }
}

TEST_F(TableEdits, ARewriteSortedWhoseDataFileFillsEndsWithMinusTwo) {
    // The backup (2500 records) fits; the rewrite, a row longer with the appended row, does not.
    ASSERT_TRUE(WriteRecords(dir / "big.bin", Sequence(2500)));
    ASSERT_EQ(t.Open("big.bin", -1, 0, true), 2500);
    const std::string before = ReadText(dir / "big.bin");
    ASSERT_GE(t.AppendRowText("7|app|"), 0);
    {
        // The limit is exactly 20000 bytes: the backup of 2500 records just fits, and the rewrite
        // with its 2501st row would need 20008.
        FileSizeLimit limit(before.size());
        EXPECT_EQ(t.RewriteSorted(0, "wb+", nullptr), -2);
    }
    EXPECT_EQ(ReadText(dir / "bigOld.bin"), before);  // the backup stays whole
}

TEST_F(TableEdits, SaveEditsWhoseRewriteFailsKeepsTheBackup) {
    ASSERT_TRUE(WriteRecords(dir / "big.bin", Sequence(2500)));
    ASSERT_EQ(t.Open("big.bin", 1000, 0, true), 1000);
    const std::string before = ReadText(dir / "big.bin");
    ASSERT_GE(t.AddEditedRow("1|a|", 3), 0);
    CSString backup;
    // Backup, change of source and ApplyEdits are done by hand, so that the cap can be set between
    // them and affects the rewrite alone. The order matters: once the backup is the source, a
    // failed target costs no records.
    ASSERT_EQ(t.BackUpFile1(t.GetFullName(), "Old", nullptr, backup), 0);
    t.SetHeaderFileName(backup.GetText());
    {
        FileSizeLimit limit(64);
        EXPECT_EQ(t.ApplyEdits("full.bin", nullptr), -2);
    }
    EXPECT_EQ(ReadText(dir / "bigOld.bin"), before);
}

TEST_F(TableEdits, FilterInPlaceKeepsAFullBackup) {
    ASSERT_EQ(t.Open("data.bin", 1000, 0, true), 10);
    const std::string before = ReadText(dir / "data.bin");
    EXPECT_EQ(t.FilterInPlace("@1=even@", 0, nullptr), 5);
    EXPECT_EQ(Data(), (std::vector<unsigned>{1000, 1002, 1004, 1006, 1008}));
    // The backup name is the file name with "Old" put before the extension.
    EXPECT_EQ(ReadText(dir / "dataOld.bin"), before);
    // A query that no record passes: an empty data file, the backup full.
    EXPECT_EQ(t.FilterInPlace("@1=none@", 0, nullptr), 0);
    EXPECT_EQ(ReadText(dir / "data.bin"), "");
    // Five, not ten: the second filter made its backup from the result of the first, and that
    // replaced the full one. The original records outlast one filtering in place, not two.
    EXPECT_EQ(Numbers(dir / "dataOld.bin").size(), 5u);
}

TEST_F(TableEdits, CopyAndSetColumnPostProgress) {
    ASSERT_EQ(t.Open("data.bin", 1000, 0, true), 10);
    win32::RecordingWindow wnd;
    EXPECT_EQ(t.CopyRowsInMapOrder("data.bin", "copy.bin", "wb+", wnd.Handle()), 10);
    Drain();
    ParamList expected;
    for (int i = 1; i <= 10; ++i) {
        expected.push_back({0, i});
    }
    EXPECT_EQ(Params(wnd, WM_USER + 1), expected);
    EXPECT_EQ(Numbers(dir / "copy.bin"), Data());
    // Only the records that pass the filter change and are counted.
    win32::RecordingWindow wnd2;
    t.SetQuery("@1=odd@", 0);
    ASSERT_EQ(t.ApplyQuery(), 0);
    // The result counts changed records, five, while all ten are written: those the filter rejects
    // are copied as they are. The progress messages count in the same way, up to 5.
    EXPECT_EQ(t.SetColumnValue("data.bin", "set.bin", "7", 0, nullptr, wnd2.Handle()), 5);
    EXPECT_EQ(Numbers(dir / "set.bin"),
              (std::vector<unsigned>{1000, 7, 1002, 7, 1004, 7, 1006, 7, 1008, 7}));
    Drain();
    EXPECT_EQ(Params(wnd2, WM_USER + 1), (ParamList{{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}}));
    // The record has columns 0 and 1, so 2 is refused. As the column is checked before the target
    // is created, no file is left behind.
    EXPECT_EQ(t.SetColumnValue("data.bin", "set2.bin", "7", 2, nullptr, nullptr), -8);
    EXPECT_EQ(ReadText(dir / "set2.bin"), "<missing>");
}

// ---- Text tables --------------------------------------------------------------------------------

TEST(UnlTableOps, AppendedRowsJoinAndTakeOrdinalsNoRecordHas) {
    CunlTable t;
    // AppendRowText returns the row it made, counting from 0, and works on a table that has no
    // file.
    EXPECT_EQ(t.AppendRowText("a|1|"), 0);
    EXPECT_EQ(t.GetRowCount(), 1);
    EXPECT_EQ(t.AppendRowText("b|2|"), 1);
    CSString out;
    EXPECT_EQ(t.RowsToString(out, "\r\n"), 2);
    EXPECT_STREQ(out.GetText(), "a|1|\r\nb|2|\r\n");
    CMapIndex e;
    ASSERT_EQ(t.GetMapEntry(e, 1), 1);
    // Records of a file have ordinals from 0 upwards. A negative ordinal thus keeps edits logged
    // for an appended row apart from those of any record in a file.
    EXPECT_LT(e.m_nOrdinal, 0);
    EXPECT_EQ(t.GetFieldEditedByName("x", out, 0), -8);  // no such column
}

TEST(UnlTableOps, SetColumnValueGrowsTheRowAndCopiesWhatItCannotChange) {
    TempFolder dir;
    ASSERT_TRUE(WriteText(dir / "in.unl", "a|b|\r\nc|d|\r\n"));
    CunlTable t;
    // No file is opened, so the columns are made known by name first; the value then goes to
    // column 1.
    t.SetColNames("first|second|");
    // Far longer than the rows of the file, so the row has to be rebuilt in a larger buffer. Both
    // records are checked in full to show that nothing is cut off and the line ends survive.
    const std::string longValue(3000, 'v');
    EXPECT_EQ(t.SetColumnValue("in.unl", "out.unl", longValue.c_str(), 1, nullptr, nullptr), 2);
    EXPECT_EQ(ReadText(dir / "out.unl"), "a|" + longValue + "|\r\nc|" + longValue + "|\r\n");
    // A value that cannot be a field leaves every record as it was.
    EXPECT_EQ(t.SetColumnValue("in.unl", "same.unl", "x|y", 1, nullptr, nullptr), 0);
    EXPECT_EQ(ReadText(dir / "same.unl"), "a|b|\r\nc|d|\r\n");
}

TEST(UnlTableOps, EditsOfAppendedRowsAreWrittenAfterTheFilesRows) {
    TempFolder dir;
    ASSERT_TRUE(WriteText(dir / "t.unl", "a|\r\nb|\r\n"));
    CunlTable t;
    ASSERT_EQ(t.Open("t.unl", 1000, 0, true), 2);
    int row = t.AppendRowText("c|");
    ASSERT_EQ(row, 2);
    // The row is both appended to the table and logged as inserted at the position it got. It
    // appears once in the saved file, after the two rows that were there.
    ASSERT_GE(t.AddInsertedRow("c|", row), 0);
    ASSERT_GE(t.AddEditedRow("B|", 1), 0);
    EXPECT_EQ(t.SaveEdits(0, nullptr), 2);
    EXPECT_EQ(ReadText(dir / "t.unl"), "a|\r\nB|\r\nc|\r\n");
}

}  // namespace

namespace {

// Adds to the field instead of replacing it, so the result shows both what the table passed in and
// the new value: "d1" with "x" becomes "d1+x".
int AppendDate(CSString& field, const char* value) {
    field += "+";
    field += value;
    return 0;
}

TEST(UnlTableOps, ColumnsNamedByTheFirstRowAndDateColumnsThroughTheDateFunction) {
    TempFolder dir;
    ASSERT_TRUE(WriteText(dir / "t.unl", "Name|When|\r\nann|d1|\r\nbob|d2|\r\n"));
    CunlTable t;
    ASSERT_EQ(t.Open("t.unl", 1000, 0, true), 3);
    // Without an argument the names come from the first row. That row stays an ordinary row of the
    // table: the count remains 3, and the column change below alters it like the others.
    t.SetColNames();
    EXPECT_EQ(t.GetColCount(), 2);
    CSString out;
    EXPECT_EQ(t.GetColName(out, 1), 1);
    EXPECT_STREQ(out.GetText(), "When");
    EXPECT_EQ(t.GetColName(out, 2), -7);
    EXPECT_EQ(t.FieldByName("When"), 1);
    // The type comes first and the column second; the result is the column. Type 2 is what sends
    // the new value of column 1 through the date function.
    EXPECT_EQ(t.SetColType(2, 1), 1);
    EXPECT_EQ(t.GetColType(1), 2);
    // The column count is one past the last column, so it is out of range and gives -8. GetColName
    // reports the same mistake as -7.
    EXPECT_EQ(t.GetColType(t.GetColCount()), -8);
    EXPECT_GT(t.GetColTypes(out, 0), 0);
    EXPECT_STREQ(out.GetText(), "0|2|");
    CSString names;
    EXPECT_GT(t.GetColNamesTypes(names, out), 0);
    EXPECT_STREQ(names.GetText(), "Name|When|");
    // The result is the length of the text: "bob|d2|" has seven characters.
    EXPECT_EQ(t.GetFrameRowText(out, 2), 7);
    EXPECT_STREQ(out.GetText(), "bob|d2|");
    EXPECT_EQ(t.GetFrameRowText(out, 3), -7);
    // A column of type 2 takes its new value from the date function.
    EXPECT_EQ(t.SetColumnValue("t.unl", "out.unl", "x", 1, &AppendDate, nullptr), 3);
    EXPECT_EQ(ReadText(dir / "out.unl"), "Name|When+x|\r\nann|d1+x|\r\nbob|d2+x|\r\n");
    CunlTable other;
    // Reads row 2, column 0 directly from the named file, on a table that was never opened. The
    // separator and line end are passed in.
    EXPECT_EQ(other.FieldFromFile("t.unl", 2, 0, out, '|', kUnlLineEnd), 3);
    EXPECT_STREQ(out.GetText(), "bob");
}

}  // namespace
