/*
 * Writes small CP1251 reports into a temporary folder, runs PreConvert on them and compares the
 * resulting unl file byte for byte. Most cases go through Convert; the missing report calls
 * PreConvert directly, because there the given name comes back.
 */
#include "unload/cis_record.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/test_folder.h"

namespace {

using win32::testing_support::ReadText;
using win32::testing_support::TempFolder;
using win32::testing_support::WriteText;

// CP1251 texts of the reports.
const std::string kSubscriber = "\xC0\xE1\xEE\xED\xE5\xED\xF2 \"\xC0\"";  // Абонент "А"
const std::string kDial = "\xCD\xE0\xE1\xEE\xF0:";                        // Набор:
const std::string kDate = "\xC4\xE0\xF2\xE0      ";                       // Дата

class CisRecordTest : public ::testing::Test {
  protected:
    // The report is written into folder_ but passed by bare name, so relative names must resolve
    // there.
    std::string Convert(const std::string& report) {
        EXPECT_TRUE(WriteText(folder_ / "report.txt", report));
        const char* name = record_.PreConvert("report.txt");
        EXPECT_STREQ(name, "report.unl");
        return ReadText(folder_ / "report.unl");
    }

    TempFolder folder_;
    CcisRecord record_;
};

// The subscriber row becomes "2024-03-05|2345678|0| x |12:30|..." first; field 4 starts at 25, so
// only blanks in 19..25 go and "  1 2 " stays.
TEST_F(CisRecordTest, ConvertsAReportIntoItsUnlRows) {
    const std::string report =
        "|before any date|a|b|\r\n"
        "2024/3/5\r\n" +
        kSubscriber + ": 2345678\r\n" +
        "| x |12:30|  1 2 |7|\r\n"
        "header line\r\n" +
        kDial + " 5551234\r\n" + "|after dial|b|\r\n";
    EXPECT_EQ(Convert(report), kDate + "|before any date|a|b|\r\n" +
                                   "2024-03-05|2345678|0|x|12:30|  1 2 |7|\r\n" +
                                   "2024-03-05|after dial|b|\r\n");
}

TEST_F(CisRecordTest, LongDataLinesAreKeptWhole) {
    const std::string field(3000, 'z');
    const std::string report = "2024/1/2\r\n" + kSubscriber + ": 42\r\n|" + field + "|q|\r\n";
    EXPECT_EQ(Convert(report), "2024-01-02|42|0|" + field + "|q|\r\n");
}

// The older file must be emptied even though no row is written.
TEST_F(CisRecordTest, AReportWithoutDataLinesGivesAnEmptyFile) {
    ASSERT_TRUE(WriteText(folder_ / "report.unl", "an older file|\r\n"));
    EXPECT_EQ(Convert("2024/3/5\r\n" + kSubscriber + ": 2345678\r\nno data here\r\n"), "");
}

// The report is opened before the output, so a failed open creates no none.unl.
TEST_F(CisRecordTest, AMissingReportGivesTheGivenName) {
    EXPECT_STREQ(record_.PreConvert("none.txt"), "none.txt");
    EXPECT_EQ(ReadText(folder_ / "none.unl"), "<missing>");
}

}  // namespace
