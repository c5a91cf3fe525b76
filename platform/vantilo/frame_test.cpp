/*
 * Exercises CSFrame through its public calls: rows go in as text with a user parameter, then are
 * read back by position, by table number or by search. Two small helpers do the reading and
 * adding, so a test states rows as plain strings. The cases cover growth, copying, ordering and
 * editing, and then the path from a file on disk into rows and out again. Each test builds its own
 * frame, so no state passes between them.
 */
#include "platform/vantilo/frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/test_folder.h"

using win32::testing_support::ReadText;
using win32::testing_support::TempFolder;
using win32::testing_support::WriteText;

namespace {

std::string Row(const CSFrame& f, int i) {
    unsigned length = 0;
    const char* p = f.GetAt(length, i);
    return p != nullptr ? std::string(p, length) : "<none>";
}

// The length passed excludes the terminator. A failed ASSERT leaves only this helper, and the
// calling test goes on.
void Add(CSFrame& f, const char* text, int param) {
    ASSERT_GT(f.AddTail(text, static_cast<int>(strlen(text)), param), 0);
}

TEST(CSFrame, GrowsPastInitSizeAndKeepsRowsIntact) {
    CSFrame f;
    // Room for 4 bytes and one row is too little even for "row-0", so both the buffer and the row
    // entries have to grow while earlier rows stay readable. Row 49 alone has 6 + 49 = 55 bytes.
    ASSERT_EQ(f.Init(4, 1, 0), 0);
    std::string expect[50];
    for (int i = 0; i < 50; ++i) {
        expect[i] = "row-" + std::to_string(i) + std::string(static_cast<size_t>(i), 'x');
        ASSERT_EQ(f.AddTail(expect[i].c_str(), static_cast<int>(expect[i].size()), i), i + 1);
    }
    ASSERT_EQ(f.GetRowCount(), 50);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(Row(f, i), expect[i]);
        EXPECT_EQ(f.GetUserParam(i), i);
    }
    unsigned length = 0;
    EXPECT_STREQ(f.GetAt(length, 3), expect[3].c_str());  // rows read as C strings
}

TEST(CSFrame, NeverInitialisedFrameStartsAtRowZero) {
    CSFrame f;
    Add(f, "a|", 0);
    unsigned length = 0;
    const char* p = f.GetFramedAt(length, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p, length), "a|");
    EXPECT_EQ(f.GetFramedAt(length, 1), nullptr);
    EXPECT_EQ(length, 0u);
}

TEST(CSFrame, FramedAtSubtractsFirstRow) {
    CSFrame f;
    // With 1000 as the first number, 1001 means position 1 and 1002 means position 2, one past the
    // end. 999 would be position -1 and must give null.
    ASSERT_EQ(f.Init(0, 0, 1000), 0);
    Add(f, "first", 0);
    Add(f, "second", 0);
    unsigned length = 0;
    EXPECT_EQ(f.GetFramedAt(length, 999), nullptr);
    const char* p = f.GetFramedAt(length, 1001);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p, length), "second");
    EXPECT_EQ(f.GetFramedAt(length, 1002), nullptr);
}

TEST(CSFrame, CopyIsIndependentByBytes) {
    CSFrame source;
    Add(source, "one", 1);
    Add(source, "two", 2);
    CSFrame copy;
    Add(copy, "old", 9);
    copy = source;
    // Changing and then freeing the source after the copy would spoil the copy's rows if the two
    // frames shared a buffer.
    source.ReplaceRow("ONE!", 0, 4, 5);
    source.Free();
    ASSERT_EQ(copy.GetRowCount(), 2);
    EXPECT_EQ(Row(copy, 0), "one");
    EXPECT_EQ(Row(copy, 1), "two");
    EXPECT_EQ(copy.GetUserParam(1), 2);
    // A source without a buffer leaves the target empty.
    CSFrame empty;
    copy = empty;
    EXPECT_EQ(copy.GetRowCount(), 0);
    EXPECT_EQ(copy.m_pData, nullptr);
}

TEST(CSFrame, FindIsExactAndSurvivesSortByUserParam) {
    CSFrame f;
    Add(f, "#", -3);
    Add(f, "ab", 2);
    Add(f, "abc", 1);
    EXPECT_EQ(f.Find("ab", 0), 1);
    EXPECT_EQ(f.Find("abcdef", 3), 2);  // its first three bytes
    EXPECT_EQ(f.Find("a", 0), -1);      // no prefix match
    // The parameters -3, 2, 1 become -3, 1, 2, so "abc" and "ab" swap places. Find must still
    // locate both, which a search relying on byte order could miss.
    ASSERT_EQ(f.SortByUserParam(), 0);
    EXPECT_EQ(Row(f, 0), "#");
    EXPECT_EQ(Row(f, 1), "abc");
    EXPECT_EQ(f.Find("ab", 0), 2);
    EXPECT_EQ(f.Find("abc", 0), 1);
    EXPECT_EQ(f.FindByUserParam(-3), 0);
    EXPECT_EQ(f.FindByUserParam(7), -1);
    EXPECT_EQ(f.GetUserParam(-1), -1);
    EXPECT_EQ(f.GetUserParam(3), -1);
}

TEST(CSFrame, SortIsStableAndDescendingReverses) {
    CSFrame f;
    Add(f, "b", 1);
    Add(f, "a", 2);
    Add(f, "b", 3);
    Add(f, "ab", 4);
    // Ascending order gives "a", "ab", "b", "b". The two equal rows are told apart by their
    // parameters 1 and 3.
    ASSERT_EQ(f.Sort(false), 0);
    EXPECT_EQ(Row(f, 0), "a");
    EXPECT_EQ(Row(f, 1), "ab");
    EXPECT_EQ(f.GetUserParam(2), 1);  // equal rows keep their order
    EXPECT_EQ(f.GetUserParam(3), 3);
    ASSERT_EQ(f.Sort(true), 0);
    EXPECT_EQ(Row(f, 0), "b");
    EXPECT_EQ(Row(f, 3), "a");
}

TEST(CSFrame, InsertReplaceDelete) {
    CSFrame f;
    Add(f, "a", 0);
    Add(f, "c", 0);
    EXPECT_EQ(f.Insert("b", 1, 1, 7), 3);
    // Three rows are held now, so position 3 would append and 4 is the first one refused.
    EXPECT_EQ(f.Insert("z", 4, 1, 0), -7);
    EXPECT_EQ(f.ReplaceRow("CC", 2, 2, 0), 2);
    EXPECT_EQ(f.ReplaceRow("x", 3, 1, 0), -7);
    EXPECT_EQ(Row(f, 1), "b");
    EXPECT_EQ(Row(f, 2), "CC");
    EXPECT_EQ(f.Delete(0), 2);
    // Two rows remain after the first delete, at positions 0 and 1.
    EXPECT_EQ(f.Delete(2), -7);
    EXPECT_EQ(Row(f, 0), "b");
    EXPECT_EQ(f.AddTail("q", -1, 0), -9);
}

TEST(CSFrame, ReadRecordAndWrite) {
    TempFolder folder;
    ASSERT_TRUE(WriteText(folder / "in.bin", "0123456789"));
    CSFrame f;
    EXPECT_EQ(f.ReadRecord("in.bin", 2, 3), 3);
    // Only 2 bytes remain from offset 8 of the 10-byte file. The short read adds no row, as the
    // count of 2 below confirms.
    EXPECT_EQ(f.ReadRecord("in.bin", 8, 4), 0);  // not there whole
    EXPECT_EQ(f.ReadRecord("in.bin", 0, 2), 2);
    EXPECT_EQ(f.CloseCdrFile(), 0);
    EXPECT_EQ(f.GetRowCount(), 2);
    EXPECT_EQ(f.Write("out.bin", "wb"), 2);
    // Row bytes follow each other as "234" and "01", with no separators and no terminating 0
    // bytes.
    EXPECT_EQ(ReadText(folder / "out.bin"), "23401");
    EXPECT_EQ(f.Write("out.bin", "ab"), 2);
    EXPECT_EQ(ReadText(folder / "out.bin"), "2340123401");
    EXPECT_EQ(f.Write("", "wb"), -10);
    EXPECT_EQ(f.Write("nofolder\\x.bin", "wb"), -2);
}

// Reads on one stream: at its position, a few bytes past it, behind it, far ahead of it, and a
// few bytes past it beyond the end of the file.
TEST(CSFrame, ReadRecordWhereverTheStreamIs) {
    TempFolder folder;
    const std::string bytes = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    ASSERT_TRUE(WriteText(folder / "in.bin", bytes));
    // The file has 40 bytes. If a read leaves the stream after its last byte, {8, 2} starts 2
    // bytes past position 6, {1, 3} goes back from 14, and {30, 5} jumps ahead from 4. {40, 1}
    // starts exactly at the end and {44, 1} beyond it, with a good read between them to show that
    // a failure does not spoil the next one.
    struct Case {
        unsigned long offset;
        int length;
        int result;
    } cases[] = {{0, 3, 3},  {3, 3, 3},  {8, 2, 2},  {10, 4, 4}, {1, 3, 3},
                 {30, 5, 5}, {36, 4, 4}, {40, 1, 0}, {38, 2, 2}, {44, 1, 0}};
    CSFrame f;
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(f.ReadRecord("in.bin", c.offset, c.length), c.result);
        // A failed read must leave no row behind, so only successful cases are expected, in
        // reading order.
        if (c.result > 0) {
            expected.push_back(bytes.substr(c.offset, static_cast<size_t>(c.length)));
        }
    }
    EXPECT_EQ(f.CloseCdrFile(), 0);
    ASSERT_EQ(f.GetRowCount(), static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(Row(f, static_cast<int>(i)), expected[i]) << i;
    }
}

}  // namespace
