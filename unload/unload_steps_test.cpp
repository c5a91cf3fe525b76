#include "unload/unload_steps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/test_folder.h"
#include "platform/win32/test_registry.h"
#include "unload/ama_manager.h"

using namespace win32::testing_support;

namespace {

std::vector<std::string> Texts(const std::vector<WhereSelection>& selections) {
    std::vector<std::string> out;
    for (const WhereSelection& s : selections) {
        out.push_back(s.where + " => " + s.format);
    }
    return out;
}

class WhereFileTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(tmp_.ok()); }
    // The selections of a WHERE file holding text; refused_ gets the refused lines.
    std::vector<std::string> Read(const std::string& text, int expected) {
        EXPECT_TRUE(WriteText(tmp_ / "WhereUnl.unl", text));
        std::vector<WhereSelection> selections;
        EXPECT_EQ(ReadWhereFile("WhereUnl.unl", selections, refused_), expected);
        return Texts(selections);
    }
    std::string Log() const { return ReadText(tmp_ / "Log/DravolinUnloadLog.txt"); }

    TempFolder tmp_;
    int refused_ = -1;
};

TEST_F(WhereFileTest, ReadsSelectionsAndSkipsComments) {
    EXPECT_EQ(Read("// selections of the night\r\n"
                   "AND trunk = 5|%d_%m_%y_5.unl|\r\n"
                   "AND trunk = 7 // the old trunk|x.unl\r\n"
                   "AND trunk = 8|%d_%m.unl\n"
                   "AND trunk = 9",
                   3),
              (std::vector<std::string>{"AND trunk = 5 => %d_%m_%y_5.unl",
                                        "AND trunk = 8 => %d_%m.unl", "AND trunk = 9 => "}));
    EXPECT_EQ(refused_, 0);
}

TEST_F(WhereFileTest, TheListEndsAtTheFirstLineShorterThanThree) {
    for (const char* end : {"\r\n", "\n", "ab\n", "//\n"}) {
        SCOPED_TRACE(end);
        EXPECT_EQ(Read(std::string("AND a = 1|a.unl\n") + end + "AND b = 2|b.unl\n", 1),
                  (std::vector<std::string>{"AND a = 1 => a.unl"}));
    }
    EXPECT_EQ(Read("// only a comment\r\n\r\nAND b = 2|b.unl\r\n", 0), std::vector<std::string>{});
    EXPECT_EQ(Read("", 0), std::vector<std::string>{});
}

TEST_F(WhereFileTest, ALineLongerThanTheBufferIsRefusedWhole) {
    const std::string longest = "AND c = '" + std::string(kWhereLineMax - 16, 'x') + "'|c.unl";
    ASSERT_EQ(longest.size(), static_cast<size_t>(kWhereLineMax));
    const std::string tooLong = "AND d = '" + std::string(kWhereLineMax, 'y') + "'|d.unl";
    for (const char* lineEnd : {"\r\n", "\n"}) {
        SCOPED_TRACE(lineEnd);
        EXPECT_EQ(Read(tooLong + lineEnd + longest + lineEnd + longest + "z" + lineEnd +
                           "AND e = 3|e.unl" + lineEnd,
                       2),
                  (std::vector<std::string>{
                      "AND c = '" + std::string(kWhereLineMax - 16, 'x') + "' => c.unl",
                      "AND e = 3 => e.unl"}));
        EXPECT_EQ(refused_, 2);
    }
    EXPECT_NE(Log().find("LoadWhere(): line too long\tWhereUnl.unl, line 1\r\n"), std::string::npos)
        << Log();
    EXPECT_NE(Log().find("WhereUnl.unl, line 3\r\n"), std::string::npos) << Log();
}

TEST_F(WhereFileTest, AMissingFileIsMinusSix) {
    std::vector<WhereSelection> selections;
    int refused = 0;
    EXPECT_EQ(ReadWhereFile("none.unl", selections, refused), -6);
}

// The unload steps that need no database.
class StepsWithoutDocumentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.ok());
        ASSERT_TRUE(registry_.Use(tmp_ / "registry.reg", "REGEDIT4\r\n\r\n"));
    }
    TempFolder tmp_;
    TestRegistry registry_;
};

TEST_F(StepsWithoutDocumentTest, EveryStepIsMinusSixAndLogsNothing) {
    CAMAManager m;
    CSString file;
    EXPECT_EQ(m.UnloadTable("ama", "store", "*", "", "", file, false, true, true, '|'), -6);
    EXPECT_EQ(m.SelectivAmaUnload(nullptr), -6);
    EXPECT_EQ(m.LoadWhere(nullptr, "store", "*", file), -6);
    EXPECT_EQ(ReadText(tmp_ / "Log/DravolinUnloadLog.txt"), "<missing>");
    EXPECT_EQ(ReadText(tmp_ / "store"), "<missing>");
}

}  // namespace
