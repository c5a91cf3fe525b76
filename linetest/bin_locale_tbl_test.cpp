/*
 * Checks the locale table through its two calls: Read() loads a '|'-separated file, and
 * RowByIntKey() then returns the index and text of a row by a column's integer value. The fixture
 * gives each test an empty temporary folder and a fresh table. Both tests write their input there,
 * pass relative names to Read() and judge the result by return codes and row texts.
 */
#include "linetest/bin_locale_tbl.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/test_folder.h"

using namespace win32::testing_support;

namespace {

class LocaleTblTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(tmp_.ok()); }
    TempFolder tmp_;
    CBinLocaleTbl table_;
};

TEST_F(LocaleTblTest, RowsAreFoundByTheIntegerValueOfAColumn) {
    ASSERT_TRUE(WriteText(tmp_ / "loc.unl",
                          "0|LOC4|p|4|7|1|1|\r\n0|LOC3|p| 3 |7|1|1|\r\n0|LOCX|p|3x|8|1|1|\r\n"
                          "0|LOC12|p|12|8|1|1|\r\n"));
    EXPECT_EQ(table_.Read("loc.unl", "log\\LtuLog.txt", 256), 4);
    EXPECT_STREQ(table_.m_strName.GetText(), "loc.unl");
    struct Case {
        int key;
        int column;
        int index;
        const char* row;
    };
    // Keys 7 and 8 stand in two rows each, and the lower index wins. Blanks around a value do not
    // count, so " 3 " answers to 3.
    const Case cases[] = {
        {4, 3, 0, "0|LOC4|p|4|7|1|1|"},
        {3, 3, 1, "0|LOC3|p| 3 |7|1|1|"},
        {12, 3, 3, "0|LOC12|p|12|8|1|1|"},
        {7, 4, 0, "0|LOC4|p|4|7|1|1|"},
        {8, 4, 2, "0|LOCX|p|3x|8|1|1|"},
        {1, 3, -7, ""},  // "12" is not 1, "3x" not 3
        {5, 3, -7, ""},
        {4, 9, -7, ""},  // no such column
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.key) + " in column " + std::to_string(c.column));
        // Starting from "old" shows that a miss empties the output text.
        CSString row("old");
        EXPECT_EQ(table_.RowByIntKey(c.key, c.column, row), c.index);
        EXPECT_STREQ(row.GetText(), c.row);
    }
}

TEST_F(LocaleTblTest, AnUnreadableFileOrAnOverlongRowLeavesNoRows) {
    CSString row;
    EXPECT_LT(table_.Read("missing.unl", "log\\LtuLog.txt", 256), 0);
    EXPECT_STREQ(table_.m_strName.GetText(), "missing.unl");
    EXPECT_EQ(table_.RowByIntKey(3, 3, row), -7);
    EXPECT_NE(ReadText(tmp_ / "log/LtuLog.txt").find("CBinLocaleTbl::Read()"), std::string::npos);

    // The second row has 313 characters: too long for 256, short enough for 400. Its failure also
    // drops the good first row, so key 3 finds nothing.
    ASSERT_TRUE(WriteText(tmp_ / "long.unl",
                          "0|L|p|3|7|1|1|\r\n0|" + std::string(300, 'x') + "|p|4|7|1|1|\r\n"));
    EXPECT_EQ(table_.Read("long.unl", "log\\LtuLog.txt", 256), -9);
    EXPECT_EQ(table_.RowByIntKey(3, 3, row), -7);
    EXPECT_EQ(table_.Read("long.unl", "log\\LtuLog.txt", 400), 2);  // room enough
    EXPECT_EQ(table_.RowByIntKey(4, 3, row), 1);
    EXPECT_EQ(table_.Read(nullptr, "log\\LtuLog.txt", 256), -6);
}

}  // namespace
