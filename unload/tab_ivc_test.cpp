/*
 * Tests the table of IVC records on real files in a temporary folder. Text rows are turned into
 * record bytes by the record converter, written to a file and loaded into the table under test.
 * The results are then checked as row text, as return codes, or as records read back from the
 * output file. Relative names given to the table are found in the temporary folder, so a test can
 * write with folder_ / name and load by the bare name.
 */
#include "unload/tab_ivc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/test_folder.h"

namespace {

using win32::testing_support::ReadText;
using win32::testing_support::TempFolder;
using win32::testing_support::WriteText;

// The IVC file of text rows.
std::string Ivc(const std::vector<std::string>& rows) {
    CIVCRecord r;
    std::string out;
    for (const std::string& row : rows) {
        tagIVCrec rec;
        EXPECT_EQ(r.Unl2Bin(row.c_str(), rec), 0) << row;
        // The record is appended as its raw bytes, so the size of tagIVCrec is the row length in
        // the file. Records below counts on it being 33.
        out.append(reinterpret_cast<const char*>(&rec), sizeof rec);
    }
    return out;
}

// The records of an IVC file as their 32 characters.
std::vector<std::string> Records(const std::string& file) {
    std::vector<std::string> out;
    for (size_t i = 0; i + 33 <= file.size(); i += 33) {
        // The last byte of each record is a terminating zero and is not part of the 32 characters
        // compared.
        EXPECT_EQ(file[i + 32], '\0');
        out.push_back(file.substr(i, 32));
    }
    EXPECT_EQ(file.size() % 33, 0u);
    return out;
}

// Gives each test its own folder and table. Members are destroyed in reverse order, so table_ goes
// before the folder that its file lies in.
class TabIvcTest : public ::testing::Test {
  protected:
    // Writes the rows as file name and opens this table on it.
    void Open(const std::vector<std::string>& rows, const char* name = "this.ivc") {
        ASSERT_TRUE(WriteText(folder_ / name, Ivc(rows)));
        // Load fills the table passed as its first argument, not the object it is called on, so
        // table_ is given to itself here. The result is the row count.
        ASSERT_EQ(table_.Load(table_, name), static_cast<int>(rows.size()));
    }
    // When nothing has been logged there is no file and this gives "<missing>", which a test can
    // compare with to prove that no message was written.
    std::string Log() const { return ReadText(folder_ / "Log/DravolinUnloadLog.txt"); }

    TempFolder folder_;
    CTabIVC table_;
};

TEST_F(TabIvcTest, LoadsTheFileAndGivesItsRowsAsText) {
    // The expected texts show the fixed widths: the type is filled with zeros to 2 digits, the
    // number with blanks to 10 characters, and the counters with zeros to 13 and 5 digits. So 125
    // becomes 0000000000125.
    Open({"1|4951234567|125|7|", "2|123456789|0|0|"});
    EXPECT_EQ(table_.GetDocSize(), 2);
    CSString text;
    EXPECT_GE(table_.GetRowText(0, text), 0);
    EXPECT_STREQ(text.GetText(), "01|4951234567|0000000000125|00007|  |");
    EXPECT_GE(table_.GetRowText(1, text), 0);
    EXPECT_STREQ(text.GetText(), "02| 123456789|0000000000000|00000|  |");
    CSString names;
    CSString types;
    EXPECT_GE(table_.GetColNamesTypes(names, types), 0);
    EXPECT_STREQ(names.GetText(), "Type|National Number|Counter1|Counter2|Blank|");
    EXPECT_STREQ(types.GetText(), "1|1|1|1|0|");
    table_.SetColNames();  // the columns are fixed: the first row does not name them
    EXPECT_GE(table_.GetRowText(0, text), 0);
    EXPECT_STREQ(text.GetText(), "01|4951234567|0000000000125|00007|  |");
}

TEST_F(TabIvcTest, SavesAnEditedRow) {
    Open({"1|4951234567|125|7|", "2|123456789|0|0|"});
    // The arguments are the value, the row and the column: row 1, column 2 is Counter1 of the
    // second record.
    ASSERT_GE(table_.SetField("300", 1, 2), 0);
    EXPECT_EQ(table_.SaveEdits(0, nullptr), 2);  // converted, not refused as unconvertible
    // The file is read back rather than the table. The first record has to stay as it was, and in
    // the second only Counter1 changes, from 0 to 0000000000300.
    EXPECT_EQ(Records(ReadText(folder_ / "this.ivc")),
              (std::vector<std::string>{"014951234567 000000000012500007 ",
                                        "02 123456789 000000000030000000 "}));
}

TEST_F(TabIvcTest, SortsAndSearchesByNationalNumber) {
    Open({"1|4957654321|1|0|", "1|123456789|2|0|", "1|4951234567|3|0|"});
    // Column 1 is the national number. A 9-digit number is stored with a leading blank, and a
    // blank sorts before a digit, so 123456789 comes ahead of both 10-digit numbers.
    ASSERT_GE(table_.SortBy(1, false, false), 0);
    CSString text;
    ASSERT_GE(table_.GetRowText(0, text), 0);
    EXPECT_STREQ(text.GetText(), "01| 123456789|0000000000002|00000|  |");
    // The search compares the column's 11 bytes: the printed 10 characters do not match.
    EXPECT_EQ(table_.FindBySortVariant("4951234567 ", 1), 1);
    // The result is a position in the sorted order, not in the file: this number is the file's
    // second row but is found at 0.
    EXPECT_EQ(table_.FindBySortVariant(" 123456789 ", 1), 0);
    EXPECT_LT(table_.FindBySortVariant("4951234567", 1), 0);
}

TEST_F(TabIvcTest, LoadTellsAFileThatCannotBeRead) {
    CTable<CIVCRecord, CTableFile> other;
    ASSERT_TRUE(WriteText(folder_ / "empty.ivc", ""));
    // An empty file gives 0 and a missing one a negative result, so a caller can tell "no rows"
    // from "not read".
    EXPECT_EQ(table_.Load(other, "empty.ivc"), 0);
    EXPECT_LT(table_.Load(other, "missing.ivc"), 0);
    // A last record cut short: the file is not loaded, and no row is read past its end.
    ASSERT_TRUE(WriteText(folder_ / "cut.ivc", Ivc({"1|4951234567|125|7|"}) + "01495"));
    // The file has 33 + 5 bytes: one whole record and the start of another. The whole record does
    // not save the load.
    EXPECT_EQ(table_.Load(other, "cut.ivc"), -3);
    // The given table is loaded, not this one.
    Open({"1|4951234567|125|7|", "1|4957654321|5|7|"}, "two.ivc");
    // The failed load goes into other, so the two rows already held by table_ must still be there
    // afterwards.
    EXPECT_EQ(table_.Load(other, "missing.ivc"), -2);
    EXPECT_EQ(table_.GetDocSize(), 2);
}

TEST_F(TabIvcTest, CalcMinTurnsSecondsIntoWholeMinutes) {
    // The rows lie on both sides of the rounding steps: 0, 59 and 60 seconds give 1 minute, 61
    // gives 2 and 121 gives 3. The largest 13-digit value, 9999999999999, gives 166666666667,
    // which needs more than 32 bits.
    Open({"1|4950000000|0|1|", "1|4950000059|59|2|", "1|4950000060|60|3|", "1|4950000061|61|4|",
          "7|123456789|121|5|", "1|4950000001|9999999999999|6|"});
    ASSERT_EQ(table_.CalcMin("min.ivc"), 0);
    EXPECT_EQ(Records(ReadText(folder_ / "min.ivc")),
              (std::vector<std::string>{
                  "014950000000 000000000000100001 ", "014950000059 000000000000100002 ",
                  "014950000060 000000000000100003 ", "014950000061 000000000000200004 ",
                  "07 123456789 000000000000300005 ", "014950000001 016666666666700006 "}));
    EXPECT_EQ(table_.CalcMin((folder_ / "no/such/folder/min.ivc").c_str()), -2);
    // Its own file as the output is refused, not emptied.
    const std::string before = ReadText(folder_ / "this.ivc");
    EXPECT_EQ(table_.CalcMin("this.ivc"), -9);
    // The same file under its full path must be recognised too, so comparing the two names as
    // plain text would not be enough.
    EXPECT_EQ(table_.CalcMin((folder_ / "this.ivc").c_str()), -9);
    EXPECT_EQ(ReadText(folder_ / "this.ivc"), before);
}

TEST_F(TabIvcTest, CalcSummaryMetersSumsCounter1In64Bits) {
    // The first three counters add up to 8589934592, which is 2^33: a 32-bit sum would wrap to
    // exactly 0. The fourth row then adds the largest 13-digit value.
    Open({"1|4950000001|4294967295|0|", "1|4950000002|4294967295|0|", "1|4950000003|2|0|",
          "1|4950000004|9999999999999|0|"});
    CSString result;
    EXPECT_EQ(table_.CalcSummaryMeters(result), 8589934592ULL + 9999999999999ULL);
    EXPECT_STREQ(result.GetText(), "10008589934591");
}

// No file is opened here. The text result still has to be "0" and not an empty string.
TEST_F(TabIvcTest, CalcSummaryMetersOfAnEmptyTableIsZero) {
    CSString result;
    EXPECT_EQ(table_.CalcSummaryMeters(result), 0u);
    EXPECT_STREQ(result.GetText(), "0");
}

class CalcDifferenceTest : public TabIvcTest {
  protected:
    std::vector<std::string> Out() { return Records(ReadText(folder_ / "out.ivc")); }
};

TEST_F(CalcDifferenceTest, SubtractsTheOtherFilesCountersByNationalNumber) {
    // This table: a number missing from the other file first and later; a 9-character number.
    Open({"1|4950000001|500|1|", "1|123456789|300|2|", "1|4950000002|700|3|", "1|4950000003|40|4|",
          "1|4950000004|77|5|"});
    // The other file, in another order, with a number missing from this table.
    ASSERT_TRUE(
        WriteText(folder_ / "other.ivc", Ivc({"2|4950000003|40|44|", "3|4999999999|10|0|",
                                              "4|123456789|300|22|", "5|4950000002|200|33|"})));
    ASSERT_EQ(table_.CalcDifference("other.ivc", "out.ivc", true), 0);
    // The output follows the row order of this table, not that of the other file, and 4999999999,
    // which only the other file has, does not appear. For 4950000002 the counter is 700 - 200 =
    // 500.
    EXPECT_EQ(Out(), (std::vector<std::string>{
                         "014950000001 000000000050000001 ",  // not in the other file: unchanged
                         "04 123456789 000000000000000022 ",  // equal counters: 0
                         "054950000002 000000000050000033 ",  // the other row's type and Counter2
                         "024950000003 000000000000000044 ",
                         "014950000004 000000000007700005 ",  // unchanged
                     }));
    // A difference of exactly 0 is a normal result and must not be logged as one below 0.
    EXPECT_EQ(Log(), "<missing>");
}

TEST_F(CalcDifferenceTest, AddsWithCalcSummAndHoldsResultsThatDoNotFit) {
    Open({"1|4950000001|500|1|", "1|4950000002|9999999999990|2|", "1|4950000003|5|3|"});
    ASSERT_TRUE(WriteText(folder_ / "other.ivc",
                          Ivc({"1|4950000001|25|9|", "1|4950000002|11|8|", "1|4950000003|6|7|"})));
    // 9999999999990 + 11 is 10000000000001, which has 14 digits, so it is held at 9999999999999.
    // The other two sums, 525 and 11, fit.
    ASSERT_EQ(table_.CalcSumm("other.ivc", "out.ivc"), 0);
    EXPECT_EQ(Out(), (std::vector<std::string>{"014950000001 000000000052500009 ",
                                               "014950000002 999999999999900008 ",
                                               "014950000003 000000000001100007 "}));
    EXPECT_NE(Log().find("beyond 13 digits"), std::string::npos) << Log();
    // A difference below 0 is written as 0, not wrapped around.
    ASSERT_EQ(table_.CalcDifference("other.ivc", "out.ivc", true), 0);
    // The output is created anew, so the sum's records from the call before are gone. 5 - 6 gives
    // 0, while Counter2 is still taken from the other row.
    EXPECT_EQ(Out()[2], "014950000003 000000000000000007 ");
    EXPECT_NE(Log().find("below 0"), std::string::npos) << Log();
}

TEST_F(CalcDifferenceTest, AnEmptyOtherFileMatchesNothing) {
    Open({"1|4950000001|500|1|", "1|4950000002|7|2|"});
    ASSERT_TRUE(WriteText(folder_ / "other.ivc", ""));
    // Loading the empty file gives 0, which must count as success here: only a negative load
    // result stops the calculation.
    ASSERT_EQ(table_.CalcDifference("other.ivc", "out.ivc", true), 0);
    EXPECT_EQ(Out(), (std::vector<std::string>{"014950000001 000000000050000001 ",
                                               "014950000002 000000000000700002 "}));
}

TEST_F(CalcDifferenceTest, FailsWhenTheOtherFileCannotBeLoaded) {
    Open({"1|4950000001|500|1|"});
    // The first record is whole and would match this table's row, yet the file has to be refused
    // because of the 4 bytes after it.
    ASSERT_TRUE(WriteText(folder_ / "cut.ivc", Ivc({"1|4950000001|5|1|"}) + "0149"));
    for (const char* other : {"missing.ivc", "cut.ivc"}) {
        EXPECT_LT(table_.CalcDifference(other, "out.ivc", true), 0) << other;
        EXPECT_LT(table_.CalcSumm(other, "out.ivc"), 0) << other;
        // The other file must be loaded before the output is created, or a failed load would leave
        // an empty out.ivc behind.
        EXPECT_EQ(ReadText(folder_ / "out.ivc"), "<missing>") << other;  // nothing written
    }
    ASSERT_TRUE(WriteText(folder_ / "other.ivc", Ivc({"1|4950000001|5|1|"})));
    EXPECT_EQ(table_.CalcDifference("other.ivc", (folder_ / "no/such/out.ivc").c_str(), true), -2);
    // Neither input is emptied as the output.
    const std::string mine = ReadText(folder_ / "this.ivc");
    const std::string theirs = ReadText(folder_ / "other.ivc");
    // Creating the output would empty it, so both inputs have to be compared with its name first:
    // this table's own file here, the other file in the next call.
    EXPECT_EQ(table_.CalcDifference("other.ivc", "this.ivc", true), -9);
    EXPECT_EQ(table_.CalcSumm("other.ivc", "other.ivc"), -9);
    EXPECT_EQ(ReadText(folder_ / "this.ivc"), mine);
    EXPECT_EQ(ReadText(folder_ / "other.ivc"), theirs);
}

}  // namespace
