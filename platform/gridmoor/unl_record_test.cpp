/*
 * Checks CunlRecord through files in a temporary folder and through buffers held in memory. A test
 * that reads through the record first gives it a row buffer with AllocBinBuffer, then passes the
 * same position variable from one read to the next, so that each read continues after the last and
 * reports where its row starts. The remaining cases cover writing, copying between files, text
 * conversion and field access, including the refusal codes for buffers the record does not own.
 */
#include "platform/gridmoor/unl_record.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/test_folder.h"

using win32::testing_support::ReadText;
using win32::testing_support::TempFolder;
using win32::testing_support::WriteText;

namespace {

class UnlRecordTest : public ::testing::Test {
  protected:
    // The record is given bare names such as t.unl while the helpers use folder / "t.unl", so
    // these tests rely on bare names resolving inside this folder.
    TempFolder folder;
};

TEST_F(UnlRecordTest, LinesComeWithoutLineEndsAndOffsetsDescribeTheirText) {
    // The text a|b| fills bytes 0 to 3 and its CR LF bytes 4 and 5; the blank line is 6 and 7, so
    // c| starts at 8. Its lone LF is byte 10, which puts last| at 11.
    ASSERT_TRUE(WriteText(folder / "t.unl", "a|b|\r\n\r\nc|\nlast|"));
    CunlRecord r;
    ASSERT_EQ(r.AllocBinBuffer("t.unl", 0), 1024);
    unsigned long position = 0;
    struct Expect {
        const char* text;
        unsigned long offset;
    } expect[] = {{"a|b|", 0}, {"c|", 8}, {"last|", 11}};
    for (const Expect& e : expect) {
        int n = r.ReadToBuf("t.unl", position, true, "rb");
        ASSERT_EQ(n, static_cast<int>(strlen(e.text)));
        EXPECT_STREQ(r.m_pBinBuffer, e.text);
        EXPECT_EQ(position, e.offset);  // the blank line holds no row
    }
    EXPECT_EQ(r.ReadToBuf("t.unl", position, true, "rb"), 0);
    position = 8;
    // With next false the row at position itself is read, so 8 gives c| and not the row after it.
    EXPECT_EQ(r.ReadToBuf("t.unl", position, false, "rb"), 2);
    EXPECT_STREQ(r.m_pBinBuffer, "c|");
    r.CloseCdrFile();
    unsigned long count = 0;
    EXPECT_EQ(r.GetBufFileSize("t.unl", count), 1);
    EXPECT_EQ(count, 4u);  // an estimate: lines, the last one without LF included
    // FSeek counts lines, blank ones included: the two it passes are a|b| and the blank line, so
    // the next read gives c|. Counting rows would have led to last|.
    EXPECT_EQ(r.FSeek(2, "t.unl", "rb"), 0);
    EXPECT_EQ(r.ReadToBuf("t.unl", position, true, "rb"), 2);
    EXPECT_STREQ(r.m_pBinBuffer, "c|");
    EXPECT_EQ(r.FSeek(9, "t.unl", "rb"), -9);
}

TEST_F(UnlRecordTest, LongRowsGrowTheOwnBufferAndAreNeverCut) {
    // 3000 + 3 = 3003 characters, well past the 1024 bytes the record starts with.
    const std::string longRow = std::string(3000, 'x') + "|y|";
    ASSERT_TRUE(WriteText(folder / "long.unl", "s|\r\n" + longRow + "\r\nt|\r\n"));
    CunlRecord r;
    ASSERT_EQ(r.AllocBinBuffer("long.unl", 0), 1024);
    unsigned long position = 0;
    ASSERT_EQ(r.ReadToBuf("long.unl", position, true, "rb"), 2);
    ASSERT_EQ(r.ReadToBuf("long.unl", position, true, "rb"), static_cast<int>(longRow.size()));
    EXPECT_EQ(std::string(r.m_pBinBuffer), longRow);
    EXPECT_GE(r.m_nBinBufferSize, longRow.size());
    // The room for a text row follows, so the row's text can be made whole.
    ASSERT_GT(r.GetMaxStrSize(), static_cast<int>(longRow.size()));
    // GetMaxStrSize is now 3003 + 1 = 3004.
    std::string text(static_cast<size_t>(r.GetMaxStrSize()) + 1, '\0');
    unsigned rowLength = static_cast<unsigned>(longRow.size());
    unsigned room = static_cast<unsigned>(r.GetMaxStrSize());
    EXPECT_EQ(r.Bin2Unl(r.m_pBinBuffer, &text[0], rowLength, room, '|'),
              static_cast<int>(longRow.size()));
    char field[8];
    // This field lies behind byte 3000, so it is found only if the whole row was kept.
    EXPECT_EQ(r.GetBufStrField(1, field, sizeof field), 1);
    EXPECT_STREQ(field, "y");
    r.CloseCdrFile();

    // A caller's buffer cannot grow: the row is refused and the next read starts on it again.
    char small[64];
    position = 0;
    ASSERT_EQ(r.ReadBuffer("long.unl", small, sizeof small, position, true, "rb"), 2);
    EXPECT_EQ(r.ReadBuffer("long.unl", small, sizeof small, position, true, "rb"), -9);
    EXPECT_EQ(r.ReadToBuf("long.unl", position, true, "rb"), static_cast<int>(longRow.size()));
    // The row s| and its CR LF fill bytes 0 to 3, so the long row starts at 4.
    EXPECT_EQ(position, 4u);
}

TEST_F(UnlRecordTest, WriteEndsEachRowOnce) {
    CunlRecord r;
    unsigned long position = 0;
    // The same wb+ mode is passed three times and the rows still add up, because the file stays
    // open between the calls; opening it again in this mode would empty it.
    EXPECT_EQ(r.Write("w.unl", "wb+", "a|", 2, position), 4);
    EXPECT_EQ(r.Write("w.unl", "wb+", "b|\r\n", 4, position), 4);
    // The position is where the row begins: the first one took 2 + 2 bytes.
    EXPECT_EQ(position, 4u);
    EXPECT_EQ(r.Write("w.unl", "wb+", "", 0, position), 2);  // an empty row still ends its line
    r.CloseCdrFile();
    EXPECT_EQ(ReadText(folder / "w.unl"), "a|\r\nb|\r\n\r\n");
}

TEST_F(UnlRecordTest, SwapCopiesRowsOneALine) {
    ASSERT_TRUE(WriteText(folder / "in.unl", "a|\n\r\nb|c|\r\nlast|"));
    CunlRecord r;
    int count = 0;
    // Four lines give three rows: the blank line is dropped, the lone LF after a| becomes CR LF,
    // and last| gains a line end.
    EXPECT_EQ(r.Swap("in.unl", "out.unl", "wb+", count, 0, 0, 0, 0, nullptr), 3);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(ReadText(folder / "out.unl"), "a|\r\nb|c|\r\nlast|\r\n");
}

TEST(UnlRecord, TextConversionsKeepTheRowAsGiven) {
    CunlRecord r;
    ASSERT_EQ(r.AllocBinBuffer("", 0), 1024);  // no file needed for a table in memory
    unsigned length = 1024, size = 0;
    EXPECT_EQ(r.Unl2Buf("a|b|\r\n", length, size, '|'), 6);
    EXPECT_EQ(size, 6u);
    char out[16];
    unsigned room = sizeof out;
    unsigned rowLength = size;
    EXPECT_EQ(r.Buf2Unl(out, rowLength, room, '|'), 6);
    EXPECT_STREQ(out, "a|b|\r\n");
    // The room goes in by reference, so it is set again before each call.
    room = sizeof out;
    EXPECT_EQ(r.Buf2Unl(out, rowLength, room, ';'), 6);
    EXPECT_STREQ(out, "a;b;\r\n");
    // Four bytes cannot hold six characters and a terminator.
    room = 4;
    EXPECT_EQ(r.Buf2Unl(out, rowLength, room, '|'), -8);
    EXPECT_STREQ(out, "");
    // A field getter never sees the line end as a column.
    char field[8];
    EXPECT_EQ(r.GetStrField(r.m_pBinBuffer, 1, field, sizeof field), 1);
    EXPECT_STREQ(field, "b");
    // What follows the last '|' is only the CR LF, so column 2 does not exist.
    EXPECT_EQ(r.GetStrField(r.m_pBinBuffer, 2, field, sizeof field), -8);
    unsigned offset = 0, fieldLength = 0;
    EXPECT_EQ(r.GetBinField(r.m_pBinBuffer, 1, offset, fieldLength), r.m_pBinBuffer + 2);
    EXPECT_EQ(fieldLength, 1u);
    EXPECT_EQ(r.GetBinField(r.m_pBinBuffer, 2, offset, fieldLength), nullptr);
    // A text longer than the buffer grows it; in a caller's buffer it is refused.
    const std::string wide = std::string(2000, 'w') + "|";
    length = 1024;
    EXPECT_EQ(r.Unl2Buf(wide.c_str(), length, size, '|'), 2001);
    EXPECT_EQ(std::string(r.m_pBinBuffer), wide);
    char foreign[8];
    length = sizeof foreign;
    EXPECT_EQ(r.Unl2Bin(foreign, wide.c_str(), length, size, '|'), -9);
}

TEST(UnlRecord, SetStrFieldAndFieldSize) {
    CunlRecord r;
    ASSERT_GT(r.AllocBinBuffer("", 0), 0);
    const char* row = "1|two|3|";
    EXPECT_EQ(r.SetStrField(r.m_pBinBuffer, row, 1, "TWO!", 8), 9);
    EXPECT_STREQ(r.m_pBinBuffer, "1|TWO!|3|");
    char foreign[32];
    // Even a buffer with enough room is refused when it is not the record's own.
    EXPECT_EQ(r.SetStrField(foreign, row, 1, "x", 8), -6);
    const std::string wide = "a|" + std::string(100, 'z') + "|";
    EXPECT_EQ(r.GetMaxFieldSize(wide.c_str(), 1), 100);
    // The field is one character long, so the minimum of 30 applies.
    EXPECT_EQ(r.GetMaxFieldSize(wide.c_str(), 0), 30);
    EXPECT_EQ(r.GetMaxBinSize("any"), 1024);
}

}  // namespace
