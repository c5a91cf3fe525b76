/*
 * Tests the default key order of CRecordBase and the stream handling of CRecordFile. The key table
 * runs each pair through the four comparisons, which have to agree with one another. The file
 * tests work in a temporary folder and follow what a stream does between calls: when it is kept,
 * when it is reopened, where it stands, and what a copy of its owner receives. Failures are told
 * apart by their codes, above all a failed read from the end of a file.
 */
#include "platform/vantilo/record_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/vantilo/record_base.h"
#include "platform/win32/test_folder.h"

using win32::testing_support::TempFolder;
using win32::testing_support::WriteText;

namespace {

// One pair of keys with the answer expected from each comparison. The lengths are given separately
// because the comparisons use them and not the terminator.
struct KeyCase {
    const char* a;
    unsigned la;
    const char* b;
    unsigned lb;
    bool less;
    bool lessEqual;
    bool equal;
    int sign;  // of CompareKeys
};

// CompareKeys passes on the value of memcmp, of which only the sign is defined, so the sign is
// what gets compared.
int Sign(int v) {
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

TEST(RecordBaseKeys, DefaultOrderTable) {
    const KeyCase cases[] = {
        {"12", 2, "123", 3, false, true, true, 0},  // a prefix compares equal
        {"123", 3, "12", 2, false, true, true, 0},
        {nullptr, 0, "1", 1, true, true, false, -1},  // null before non-null
        {nullptr, 0, "", 0, true, true, false, -1},   // even before a key of length 0
        {"1", 1, nullptr, 0, false, false, false, 1},
        {nullptr, 0, nullptr, 0, false, true, true, 0},
        {"\x01", 1, "\xff", 1, true, true, false, -1},  // bytes compare unsigned
        {"b", 1, "a", 1, false, false, false, 1},
    };
    CRecordBase r;
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(std::string(c.a ? c.a : "null") + " vs " + (c.b ? c.b : "null"));
        EXPECT_EQ(r.IsKeyLess(c.a, c.la, c.b, c.lb), c.less);
        EXPECT_EQ(r.IsKeyLessEqual(c.a, c.la, c.b, c.lb), c.lessEqual);
        EXPECT_EQ(r.IsKeyEqual(c.a, c.la, c.b, c.lb), c.equal);
        EXPECT_EQ(Sign(r.CompareKeys(c.a, c.la, c.b, c.lb)), c.sign);
    }
}

class RecordFileTest : public ::testing::Test {
  protected:
    TempFolder folder;
};

TEST_F(RecordFileTest, ReadStreamIsKeptForSameFileAndModeAndReopenedOtherwise) {
    ASSERT_TRUE(WriteText(folder / "a.bin", "AAAABBBB"));
    ASSERT_TRUE(WriteText(folder / "b.bin", "CCCCDDDD"));
    CRecordFile f;
    ASSERT_EQ(f.OpenCdrFileR("a.bin", "rb"), 0);
    FILE* first = f.m_pReadFile;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(f.OpenCdrFileR("a.bin", "rb"), 0);
    // The same pointer shows that the stream was kept, not closed and opened again.
    EXPECT_EQ(f.m_pReadFile, first);

    // A pass that ended early leaves a.bin open after its first record; a read of b.bin must
    // begin at b.bin's first record, not at a.bin's second.
    char buffer[5] = {};
    unsigned long position = 0;
    // The stream is the one opened above and has not been read yet, so this gives the first four
    // bytes and leaves it at offset 4.
    ASSERT_EQ(f.ReadBuffer("a.bin", buffer, 4, position, true, "rb"), 4);
    EXPECT_STREQ(buffer, "AAAA");
    ASSERT_EQ(f.ReadBuffer("b.bin", buffer, 4, position, true, "rb"), 4);
    EXPECT_STREQ(buffer, "CCCC");
    // The offset belongs to the newly opened b.bin; a stream carried over from a.bin would have
    // given 4.
    EXPECT_EQ(position, 0u);

    // Another mode reopens too.
    EXPECT_EQ(f.OpenCdrFileR("b.bin", "r"), 0);
    // b.bin had been read up to offset 4, so "CCCC" instead of "DDDD" proves the reopening.
    ASSERT_EQ(f.ReadBuffer("b.bin", buffer, 4, position, true, "r"), 4);
    EXPECT_STREQ(buffer, "CCCC");
    EXPECT_EQ(f.CloseCdrFile(), 0);
    EXPECT_EQ(f.m_pReadFile, nullptr);
}

TEST_F(RecordFileTest, ReadBufferSequentialAndPositioned) {
    ASSERT_TRUE(WriteText(folder / "r.bin", "AAAABBBBCC"));
    CRecordFile f;
    char buffer[5] = {};
    // A value that no read here yields, to show that a sequential read overwrites it and does not
    // seek to it.
    unsigned long position = 99;
    ASSERT_EQ(f.ReadBuffer("r.bin", buffer, 4, position, true, "rb"), 4);
    EXPECT_EQ(position, 0u);
    ASSERT_EQ(f.ReadBuffer("r.bin", buffer, 4, position, true, "rb"), 4);
    EXPECT_EQ(position, 4u);
    EXPECT_STREQ(buffer, "BBBB");
    // The short last record comes with its own length, then the end.
    memset(buffer, 0, sizeof buffer);
    // The buffer was cleared because ReadBuffer adds no terminator: over the old "BBBB" the two
    // bytes would read "CCBB".
    ASSERT_EQ(f.ReadBuffer("r.bin", buffer, 4, position, true, "rb"), 2);
    EXPECT_EQ(position, 8u);
    EXPECT_STREQ(buffer, "CC");
    EXPECT_EQ(f.ReadBuffer("r.bin", buffer, 4, position, true, "rb"), 0);

    // Goes back after the end was reached; the seek also clears the stream's end-of-file state.
    position = 4;
    ASSERT_EQ(f.ReadBuffer("r.bin", buffer, 4, position, false, "rb"), 4);
    EXPECT_STREQ(buffer, "BBBB");
    // A positioned read leaves position at the record it was given and does not advance it.
    EXPECT_EQ(position, 4u);
}

TEST_F(RecordFileTest, OpenAndReadFailures) {
    CRecordFile f;
    char buffer[4];
    unsigned long position = 0;
    EXPECT_EQ(f.OpenCdrFileR(nullptr, "rb"), -6);
    EXPECT_EQ(f.OpenCdrFileR("", "rb"), -10);
    EXPECT_EQ(f.OpenCdrFileR("missing.bin", "rb"), -2);
    EXPECT_EQ(f.m_pReadFile, nullptr);
    EXPECT_EQ(f.ReadBuffer("missing.bin", buffer, 4, position, true, "rb"), -2);
    // The buffer is checked before the file is opened, so the result is -6 although the file is
    // missing too.
    EXPECT_EQ(f.ReadBuffer("missing.bin", nullptr, 4, position, true, "rb"), -6);
    EXPECT_EQ(f.OffsetHandler(nullptr, position, true), -6);
}

TEST_F(RecordFileTest, WriteStreamAndCloseW) {
    CRecordFile f;
    EXPECT_EQ(f.CloseCdrFileW(), 0);  // nothing open
    // This mode empties an existing file on opening, which makes it matter whether the next call
    // keeps the stream.
    ASSERT_EQ(f.OpenCdrFileW("w.bin", "wb+"), 0);
    FILE* w = f.m_pWriteFile;
    EXPECT_EQ(f.OpenCdrFileW("w.bin", "wb+"), 0);
    EXPECT_EQ(f.m_pWriteFile, w);  // kept: a second call does not truncate
    fputs("xy", f.m_pWriteFile);
    unsigned long at = 0;
    EXPECT_EQ(f.OffsetHandlerW(at, true), 0);
    // ftell counts the two characters even while they are still in the stream's buffer.
    EXPECT_EQ(at, 2u);
    EXPECT_EQ(f.CloseCdrFileW(), 0);
    EXPECT_EQ(f.m_pWriteFile, nullptr);
    EXPECT_EQ(f.CloseCdrFileW(), 0);  // a second close changes nothing
    // Read after the close, which writes out what was still buffered.
    EXPECT_EQ(win32::testing_support::ReadText(folder / "w.bin"), "xy");
}

TEST_F(RecordFileTest, CopyStartsWithoutStreams) {
    ASSERT_TRUE(WriteText(folder / "a.bin", "AAAA"));
    CRecordFile f;
    f.m_nFileValue = 7;
    ASSERT_EQ(f.OpenCdrFileR("a.bin", "rb"), 0);
    CRecordFile copy(f);
    EXPECT_EQ(copy.m_nFileValue, 7);
    EXPECT_EQ(copy.m_pReadFile, nullptr);
    CRecordFile assigned;
    // Assignment follows the same rule as the copy constructor, and the source keeps its own
    // stream open.
    assigned = f;
    EXPECT_EQ(assigned.m_pReadFile, nullptr);
    EXPECT_NE(f.m_pReadFile, nullptr);
}

TEST_F(RecordFileTest, AReadThatFailsIsNoEndOfTheFile) {
    // A folder opens for reading, but every read of it fails.
    ASSERT_EQ(mkdir((folder / "folder.bin").c_str(), 0700), 0);
    CRecordFile f;
    char buffer[8];
    unsigned long position = 0;
    // Opening succeeds, so the code comes from the read itself; a result of 0 would look like an
    // empty file.
    EXPECT_EQ(f.ReadBuffer("folder.bin", buffer, sizeof buffer, position, true, "rb"), -3);
}

}  // namespace
