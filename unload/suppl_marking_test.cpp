/*
 * Runs CAMAManager::MarkSupplServices on small files in a temporary folder and compares the marked
 * copy byte for byte with the expected text. The fixture prepares the folders and a registry
 * without settings, so the built-in codes, flag and column apply until a test calls UseRegistry.
 * That call has to come before Mark, because the settings are read during each marking. Line
 * builds the input and the expected rows alike, with fields counted from 0.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/win32/test_folder.h"
#include "platform/win32/test_registry.h"
#include "unload/ama_manager.h"

using namespace win32::testing_support;

namespace {

// A '|'-terminated unl line of count fields, field i holding "f<i>", with the given fields set.
std::string Line(int count, std::initializer_list<std::pair<int, std::string>> set) {
    std::string line;
    for (int i = 0; i < count; ++i) {
        std::string value = "f" + std::to_string(i);
        // Line(3, {{1, ""}}) gives "f0||f2|". Fields not listed are filled, so a test that wants
        // the flag written must empty the flag column itself.
        for (const auto& s : set) {
            if (s.first == i) {
                value = s.second;
            }
        }
        line += value + "|";
    }
    return line;
}

// Each test runs in a folder of its own ("in" holding the source, "out" the target folder) with a
// registry file of its own.
class MarkingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.ok());
        ASSERT_EQ(mkdir((tmp_ / "in").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((tmp_ / "out").c_str(), 0755), 0);
        // A section without values leaves the defaults in force: codes 125 and 127, flag *21#,
        // column 16.
        UseRegistry("");
    }
    void UseRegistry(const std::string& values) {
        ASSERT_TRUE(registry_.Use(
            tmp_ / "registry.reg",
            "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Dravolin\\AMA Manager]\r\n" +
                values));
    }
    // Marks text as the file in\05_03_09.unl into out; the marked file's content.
    std::string Mark(const std::string& text, int expected) {
        EXPECT_TRUE(WriteText(tmp_ / "in/05_03_09.unl", text));
        CAMAManager manager;
        // The expected result counts the lines read, not the lines marked: a file whose only line
        // stays unchanged still gives 1.
        EXPECT_EQ(manager.MarkSupplServices("in\\05_03_09.unl", "out"), expected);
        // Reads the plain name only. When that name was taken beforehand, this is the earlier
        // file's content and the marked copy lies beside it under a numbered name.
        return ReadText(tmp_ / "out/05_03_09.unl");
    }

    TempFolder tmp_;
    TestRegistry registry_;
};

TEST_F(MarkingTest, FlagGoesIntoTheEmptyFlagColumnOfListedCodesOnly) {
    // Longer than the marking's line buffer, which is 256 bytes plus the 4 of the flag, so this
    // row shows that long lines are marked too.
    const std::string longField(300, 'x');
    struct Case {
        const char* what;
        std::string line;
        std::string marked;
    } cases[] = {
        {"code 125, empty column", Line(24, {{16, ""}, {22, "125"}}),
         Line(24, {{16, "*21#"}, {22, "125"}})},
        {"code 127, empty column", Line(23, {{16, ""}, {22, "127"}}),
         Line(23, {{16, "*21#"}, {22, "127"}})},
        {"filled column", Line(24, {{22, "125"}}), Line(24, {{22, "125"}})},
        {"part of an item", Line(24, {{16, ""}, {22, "25"}}), Line(24, {{16, ""}, {22, "25"}})},
        {"longer than an item", Line(24, {{16, ""}, {22, "1250"}}),
         Line(24, {{16, ""}, {22, "1250"}})},
        {"empty code", Line(24, {{16, ""}, {22, ""}}), Line(24, {{16, ""}, {22, ""}})},
        {"longer than 255 bytes", Line(24, {{5, longField}, {16, ""}, {22, "125"}}),
         Line(24, {{5, longField}, {16, "*21#"}, {22, "125"}})},
        {"no code field", Line(22, {{16, ""}}), Line(22, {{16, ""}})},
        {"too few fields", "a|b|c|", "a|b|c|"},
        {"empty line", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Mark(c.line + "\r\n", 1), c.marked + "\r\n");
        // Without this the next case would find the name taken, its output would go to
        // 05_03_09_0.unl and Mark would return the previous case's text.
        ASSERT_EQ(unlink((tmp_ / "out/05_03_09.unl").c_str()), 0);
    }
}

TEST_F(MarkingTest, KeepsEveryLineAndItsLineEnd) {
    // The last line has no line end, and none may be added to it; it still counts, hence 3.
    const std::string text =
        Line(23, {{16, ""}, {22, "125"}}) + "\r\n" + "short|\n" + Line(23, {{16, ""}, {22, "127"}});
    const std::string marked = Line(23, {{16, "*21#"}, {22, "125"}}) + "\r\n" + "short|\n" +
                               Line(23, {{16, "*21#"}, {22, "127"}});
    EXPECT_EQ(Mark(text, 3), marked);
}

TEST_F(MarkingTest, UsesTheConfiguredCodesFlagAndColumn) {
    UseRegistry(
        "\"SupplTarifCode\"=\"301|\"\r\n\"SupplFlag\"=\"#9\"\r\n"
        "\"SupplDigitField\"=dword:00000003\r\n");
    // Column 16 is empty as well and must stay so, since the flag now belongs in column 3. Code
    // 125 is no longer marked: a configured list replaces the default one.
    const std::string text = Line(23, {{3, ""}, {16, ""}, {22, "301"}}) + "\n" +
                             Line(23, {{3, ""}, {16, ""}, {22, "125"}}) + "\n";
    const std::string marked = Line(23, {{3, "#9"}, {16, ""}, {22, "301"}}) + "\n" +
                               Line(23, {{3, ""}, {16, ""}, {22, "125"}}) + "\n";
    EXPECT_EQ(Mark(text, 2), marked);
}

TEST_F(MarkingTest, AFlagThatWouldShiftTheColumnsIsNotWritten) {
    // The '|' inside the flag would split column 16 in two and move the code from field 22 to 23.
    // The line is copied as it is and the step still succeeds.
    UseRegistry("\"SupplFlag\"=\"*2|1#\"\r\n");
    const std::string line = Line(23, {{16, ""}, {22, "125"}}) + "\n";
    EXPECT_EQ(Mark(line, 1), line);
}

TEST_F(MarkingTest, RefusesToWriteOntoItsOwnInput) {
    const std::string line = Line(23, {{16, ""}, {22, "125"}}) + "\n";
    ASSERT_TRUE(WriteText(tmp_ / "in/05_03_09.unl", line));
    ASSERT_EQ(symlink((tmp_ / "in").c_str(), (tmp_ / "link").c_str()), 0);
    CAMAManager manager;
    const std::string absolute = tmp_ / "in";
    // Different spellings of the source's own folder, including one through a symbolic link, so
    // comparing the path texts would not be enough.
    for (const char* folder : {"in", "in\\", "IN", "link", absolute.c_str()}) {
        SCOPED_TRACE(folder);
        EXPECT_LT(manager.MarkSupplServices("in\\05_03_09.unl", folder), 0);
    }
    EXPECT_EQ(ReadText(tmp_ / "in/05_03_09.unl"), line);
    // The refusal must come before a free name is sought, or the marked copy would land beside the
    // source as 05_03_09_0.unl.
    EXPECT_EQ(ReadText(tmp_ / "in/05_03_09_0.unl"), "<missing>");
}

TEST_F(MarkingTest, TakesANameNoFileHasInTheTargetFolder) {
    ASSERT_TRUE(WriteText(tmp_ / "out/05_03_09.unl", "earlier\n"));
    ASSERT_TRUE(WriteText(tmp_ / "out/05_03_09_0.unl", "earlier 0\n"));
    const std::string line = Line(23, {{16, ""}, {22, "125"}}) + "\n";
    EXPECT_EQ(Mark(line, 1), "earlier\n");
    EXPECT_EQ(ReadText(tmp_ / "out/05_03_09_0.unl"), "earlier 0\n");
    // Both the plain name and _0 are taken, so the copy gets _1.
    EXPECT_EQ(ReadText(tmp_ / "out/05_03_09_1.unl"), Line(23, {{16, "*21#"}, {22, "125"}}) + "\n");
}

TEST_F(MarkingTest, AMissingSourceOrTargetFolderFailsAndWritesNothing) {
    ASSERT_TRUE(WriteText(tmp_ / "in/05_03_09.unl", Line(23, {{16, ""}, {22, "125"}}) + "\n"));
    CAMAManager manager;
    EXPECT_LT(manager.MarkSupplServices("in\\none.unl", "out"), 0);
    EXPECT_EQ(ReadText(tmp_ / "out/none.unl"), "<missing>");
    EXPECT_EQ(manager.MarkSupplServices("in\\05_03_09.unl", ""), -6);
    EXPECT_EQ(manager.MarkSupplServices("in\\05_03_09.unl", nullptr), -6);
    EXPECT_EQ(manager.MarkSupplServices("", "out"), -6);
    // An empty target folder must not turn into the working folder.
    EXPECT_EQ(ReadText(tmp_ / "05_03_09.unl"), "<missing>");
}

}  // namespace
