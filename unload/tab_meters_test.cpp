/*
 * Tests the conversion of meters files into IVC records, with the input files, the output, the log
 * and the registry all kept in a temporary folder. A test builds big-endian meters records, loads
 * them into the table, writes the configuration files it needs and compares the IVC file byte by
 * byte. The fixture prepares the configuration folder and a valid registry, so a test sets the
 * registry again only to try other values.
 */
#include "unload/tab_meters.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/test_folder.h"
#include "platform/win32/test_registry.h"

namespace {

using win32::testing_support::ReadText;
using win32::testing_support::TempFolder;
using win32::testing_support::TestRegistry;
using win32::testing_support::WriteText;

// A meters file of records given as their nine numbers (missing ones are 0).
std::string Meters(const std::vector<std::vector<uint32_t>>& rows) {
    std::string out;
    for (const std::vector<uint32_t>& row : rows) {
        for (int i = 0; i < kMetersColumnCount; ++i) {
            const uint32_t v = i < static_cast<int>(row.size()) ? row[i] : 0;
            // Each number is written as 4 bytes with the highest first, whatever the byte order of
            // the machine: 3000000000 becomes B2 D0 5E 00. Nine numbers make a 36-byte record.
            out += static_cast<char>(v >> 24);
            out += static_cast<char>(v >> 16);
            out += static_cast<char>(v >> 8);
            out += static_cast<char>(v);
        }
    }
    return out;
}

// A null argument leaves the value out altogether, which is a different case from an empty string:
// the tests of the type use both.
std::string Registry(const char* area, const char* type) {
    std::string text =
        "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Dravolin\\AMA Manager]\r\n";
    if (area != nullptr) {
        text += std::string("\"Area Code\"=\"") + area + "\"\r\n";
    }
    if (type != nullptr) {
        text += std::string("\"Type\"=\"") + type + "\"\r\n";
    }
    return text;
}

// The records of an IVC file as their 33 bytes.
std::vector<std::string> Records(const std::string& file) {
    std::vector<std::string> out;
    for (size_t i = 0; i + 33 <= file.size(); i += 33) {
        out.push_back(file.substr(i, 33));
    }
    EXPECT_EQ(file.size() % 33, 0u);
    return out;
}

// The parts must already have their full widths, 2, 10, 13 and 5 characters, to give 33 bytes with
// the two blanks and the zero. The zero is added as a one-character string because a plain literal
// would end at it.
std::string Ivc(const char* type, const char* number, const char* c1, const char* c2) {
    return std::string(type) + number + " " + c1 + c2 + " " + std::string(1, '\0');
}

class TabMetersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.ok());
        // mkdir makes one level at a time, so rtdb has to come before rtdb/config. The table finds
        // the files placed here through its own backslash paths.
        ASSERT_EQ(mkdir((folder_ / "rtdb").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((folder_ / "rtdb/config").c_str(), 0755), 0);
        SetRegistry("351", "1");
    }
    // Can be called between conversions, since Mervo2Ivc takes the values from the registry at
    // each call.
    void SetRegistry(const char* area, const char* type) {
        ASSERT_TRUE(registry_.Use(folder_ / "registry.reg", Registry(area, type)));
    }
    void Open(const std::vector<std::vector<uint32_t>>& rows) {
        ASSERT_TRUE(WriteText(folder_ / "meters.bin", Meters(rows)));
        ASSERT_EQ(table_.Load("meters.bin", 1000), static_cast<int>(rows.size()));
    }
    std::string Log() const { return ReadText(folder_ / "Log/DravolinUnloadLog.txt"); }

    TempFolder folder_;
    TestRegistry registry_;
    CTabMeters table_;
};

TEST_F(TabMetersTest, LoadsTheFileAndGivesItsRowsAsText) {
    Open({{2345678, 1, 2, 125, 7}, {1, 2, 3, 4, 5, 6, 7, 8, 9}});
    EXPECT_EQ(table_.GetDocSize(), 2);
    EXPECT_STREQ(table_.m_strFileName.GetText(), "meters.bin");
    CSString text;
    EXPECT_GT(table_.GetRowText(1, text), 0);
    EXPECT_STREQ(text.GetText(), "1|2|3|4|5|6|7|8|9|");
    CTabMeters missing;
    EXPECT_LT(missing.Load("none.bin", 1000), 0);
}

TEST_F(TabMetersTest, ConvertsTheSelectedFieldsAndLeavesOutTheFakes) {
    Open({{2345678, 1, 2, 125, 7}, {1111111, 0, 0, 50, 1}, {2222222, 0, 0, 3000000000u, 200000}});
    // 2222222 is only the second number of a pair: it stays.
    ASSERT_TRUE(WriteText(folder_ / "rtdb/config/fakens.unl", "1111111 2222222\r\n5 6\r\n"));
    ASSERT_TRUE(WriteText(folder_ / "rtdb/config/MetersFields.unl", "0|\r\n3|\r\n4|\r\n"));
    int mask = 0;
    // The result 3 is the number of rows in the fields file. The mask for the fields 0, 3 and 4 is
    // 1 + 8 + 16 = 25.
    ASSERT_EQ(table_.GetFieldMask("rtdb\\config\\MetersFields.unl", mask, 0), 3);
    EXPECT_EQ(mask, (1 << 0) | (1 << 3) | (1 << 4));
    ASSERT_EQ(table_.Mervo2Ivc("out.ivc", mask, true), 0);
    // Meters1 of 3000000000 (its row text is signed) is written as its unsigned value; Meters2
    // beyond 5 digits is held at 99999.
    EXPECT_EQ(Records(ReadText(folder_ / "out.ivc")),
              (std::vector<std::string>{Ivc("01", "3512345678", "0000000000125", "00007"),
                                        Ivc("01", "3512222222", "0003000000000", "99999")}));
    // Without leaving out the fakes every subscriber is written.
    ASSERT_EQ(table_.Mervo2Ivc("all.ivc", mask, false), 0);
    EXPECT_EQ(Records(ReadText(folder_ / "all.ivc")).size(), 3u);
}

TEST_F(TabMetersTest, AMaskOf0GivesOnlyTheTypeAndTheAreaCode) {
    Open({{2345678, 1, 2, 125, 7}});
    // Without selected fields the line is just "1|351|". The area code then stands alone as the
    // number, filled with blanks to 10 characters, and the absent counters become 0.
    ASSERT_EQ(table_.Mervo2Ivc("out.ivc", 0, false), 0);
    EXPECT_EQ(Records(ReadText(folder_ / "out.ivc")),
              (std::vector<std::string>{Ivc("01", "       351", "0000000000000", "00000")}));
}

TEST_F(TabMetersTest, ATypeThatIsNoNumberFrom0To99RefusesTheConversion) {
    Open({{2345678, 1, 2, 125, 7}});
    // "100" and "-1" are numbers out of range, "" and "x1" do not start with a digit, and "1x" has
    // text after the number.
    for (const char* type : {"100", "-1", "", "x1", "1x"}) {
        SetRegistry("351", type);
        // A new table for each type starts with an empty m_strType, so no value from the round
        // before can take part.
        CTabMeters table;
        ASSERT_EQ(table.Load("meters.bin", 1000), 1);
        EXPECT_EQ(table.Mervo2Ivc("out.ivc", 1, false), -5) << type;
        EXPECT_EQ(ReadText(folder_ / "out.ivc"), "<missing>") << type;
    }
    // Here the registry has no "Type" value at all, and the result must be the same as for an
    // empty one.
    SetRegistry("351", nullptr);
    CTabMeters table;
    ASSERT_EQ(table.Load("meters.bin", 1000), 1);
    EXPECT_EQ(table.Mervo2Ivc("out.ivc", 1, false), -5);
    EXPECT_NE(Log().find("not a number from 0 to 99"), std::string::npos);
    // The table that has just refused converts once the registry is valid: a refusal leaves no
    // lasting state in it.
    SetRegistry("351", "99");
    EXPECT_EQ(table.Mervo2Ivc("out.ivc", 1, false), 0);
    EXPECT_EQ(ReadText(folder_ / "out.ivc").substr(0, 2), "99");
}

TEST_F(TabMetersTest, AnOutputThatCannotBeCreatedGivesMinus2) {
    Open({{2345678, 1, 2, 125, 7}});
    // The type is valid here, so the conversion gets as far as opening the output, and the missing
    // folder makes that fail.
    EXPECT_EQ(table_.Mervo2Ivc("nofolder/out.ivc", 1, false), -2);
}

TEST_F(TabMetersTest, FakensLinesTooLongOrUnreadableAreSkippedAndLogged) {
    // Called before the list is written, so the file does not exist yet.
    EXPECT_EQ(table_.LoadFakens(), -6);
    const std::string longLine = "3 " + std::string(120, '4') + "\n";
    ASSERT_TRUE(WriteText(folder_ / "rtdb/config/fakens.unl",
                          "30 1\n" + longLine + "abc 1\n7\t8\n12 x\n20 2\n\n99 9\n"));
    // Skipped lines do not make the load fail. Of the eight lines, 1, 4 and 6 are kept; "99 9"
    // stands after the empty line and is never read.
    ASSERT_EQ(table_.LoadFakens(), 0);
    // Sorted by the first number; the list ends at the empty line.
    ASSERT_EQ(table_.m_Fakens.m_nCount, 3u);
    EXPECT_EQ(table_.m_Fakens.GetAt(0).nFirst, 7);
    EXPECT_EQ(table_.m_Fakens.GetAt(1).nFirst, 20);
    EXPECT_EQ(table_.m_Fakens.GetAt(2).nFirst, 30);
    EXPECT_NE(Log().find("line 2 is too long"), std::string::npos);
    EXPECT_NE(Log().find("line 3 \"abc 1\" is not two numbers"), std::string::npos);
    EXPECT_NE(Log().find("line 5 \"12 x\" is not two numbers"), std::string::npos);
}

TEST_F(TabMetersTest, GetFieldMaskRefusesFieldsOutside0To8AndFailsWithoutRows) {
    ASSERT_TRUE(WriteText(folder_ / "fields.unl", "a|8|\r\nb|9|\r\nc|-1|\r\nd|x|\r\ne|0|\r\n"));
    int mask = 0;
    // All five rows are counted although only 8 and 0 are accepted, which gives the mask 256 + 1.
    EXPECT_EQ(table_.GetFieldMask("fields.unl", mask, 1), 5);
    EXPECT_EQ(mask, (1 << 8) | 1);
    EXPECT_NE(Log().find("field number \"9\" is not 0 to 8"), std::string::npos);
    ASSERT_TRUE(WriteText(folder_ / "empty.unl", ""));
    mask = 0;
    EXPECT_LE(table_.GetFieldMask("empty.unl", mask, 0), 0);
    EXPECT_LT(table_.GetFieldMask("missing.unl", mask, 0), 0);
    // Neither failure may touch the mask: it still has the 0 set before the two calls.
    EXPECT_EQ(mask, 0);
}

}  // namespace
