/*
 * Tests the path builders and the splitter against tables of inputs and expected texts, and at the
 * exact lengths where a result stops fitting. The three joining functions run through the same
 * table, since they have to agree. Refusals are checked for the code, for the emptied buffer or
 * unchanged CSString, and in one case for the last error. The final test creates a real folder,
 * because the native mapping depends on what exists on disk.
 */
#include "platform/vantilo/paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/win32/error.h"
#include "platform/win32/test_folder.h"

using namespace win32::testing_support;

namespace {

// One join; a null folder is allowed and has to behave like an empty one.
struct JoinCase {
    const char* folder;
    const char* name;
    const char* expected;
};

TEST(PathMaker, JoinsFolderAndName) {
    const JoinCase cases[] = {
        {"a", "b", "a\\b"},
        {"a\\", "b", "a\\b"},
        {"a/", "b", "a/b"},
        {"", "b", "b"},
        {nullptr, "b", "b"},
        {"a", "\\b", "a\\b"},
        {"a\\", "\\\\b", "a\\b"},
        {"\\", "b", "\\b"},
        {"a", "", "a\\"},
        {"D:\\bak", "09_03\\", "D:\\bak\\09_03\\"},
        {"", "\\Log\\x.txt", "\\Log\\x.txt"},
    };
    for (const JoinCase& c : cases) {
        // A std::string cannot be built from a null pointer, so the null folder is replaced by a
        // readable text.
        SCOPED_TRACE(std::string(c.folder ? c.folder : "(null)") + " + " + c.name);
        char out[GF_PATH_SIZE];
        // The result code is the length without the terminator, hence strlen of the expected text.
        EXPECT_EQ(gfPathMaker(out, c.folder, c.name), static_cast<int>(strlen(c.expected)));
        EXPECT_STREQ(out, c.expected);

        // A new object for each case, so no text from an earlier join can make a check pass.
        CSString str;
        EXPECT_EQ(gfPathMakerStr(str, c.folder, c.name), static_cast<int>(strlen(c.expected)));
        EXPECT_STREQ(str, c.expected);

        CSString made;
        EXPECT_EQ(gfMakeFileNameStr(made, c.folder, c.name), static_cast<int>(strlen(c.expected)));
        EXPECT_STREQ(made, c.expected);
    }
}

// A target path of several parts is built by joining onto the result itself.
TEST(PathMaker, BuildsOntoItsOwnResult) {
    char out[GF_PATH_SIZE];
    ASSERT_GT(gfPathMaker(out, "D:\\cdr", "i2019"), 0);
    for (const char* part : {"2009", "03", "05", "i201920090305000000.ama"}) {
        // out is both target and folder here. This works because the join is finished in a
        // separate string before out is overwritten.
        ASSERT_GT(gfPathMaker(out, out, part), 0);
    }
    EXPECT_STREQ(out, "D:\\cdr\\i2019\\2009\\03\\05\\i201920090305000000.ama");

    CSString str("rtdb");
    // The same holds for a CSString: its old text is read completely before the new one is
    // assigned.
    ASSERT_GT(gfPathMakerStr(str, str, "config"), 0);
    ASSERT_GT(gfPathMakerStr(str, str, "WhereUnl.unl"), 0);
    EXPECT_STREQ(str, "rtdb\\config\\WhereUnl.unl");
}

// Every builder refuses a result that does not fit, at the exact limit, and never cuts it.
TEST(PathMaker, RefusesWhatDoesNotFitAndNeverCuts) {
    // With the separator the totals are 250 + 1 + 9 = 260, which just fits, then 261 and 291,
    // which do not.
    const std::string folder(250, 'f');
    struct Case {
        size_t nameLength;
        bool fits;
    } cases[] = {{9, true}, {10, false}, {40, false}};
    for (const Case& c : cases) {
        const std::string name(c.nameLength, 'n');  // folder + '\' + name
        SCOPED_TRACE(folder.size() + 1 + name.size());
        char out[GF_PATH_SIZE];
        // Filled with a character other than the terminator, so an empty text afterwards shows
        // that the refusal itself wrote it.
        memset(out, 'x', sizeof(out));
        int rc = gfPathMaker(out, folder.c_str(), name.c_str());
        // Given a text beforehand to show that a refusal leaves it alone, unlike the char buffer,
        // which is emptied.
        CSString str("kept");
        int rcStr = gfPathMakerStr(str, folder.c_str(), name.c_str());
        if (c.fits) {
            EXPECT_EQ(rc, 260);
            EXPECT_EQ(strlen(out), 260u);
            EXPECT_EQ(rcStr, 260);
            EXPECT_EQ(str.GetLength(), 260);
        } else {
            EXPECT_EQ(rc, -9);
            EXPECT_STREQ(out, "");
            // Both calls above set this error when they refuse, so the check holds for the later
            // one as well.
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
            EXPECT_EQ(rcStr, -9);
            EXPECT_STREQ(str, "kept");
        }
    }

    // A caller's smaller buffer is honoured.
    char small[8];
    // "abc\def" has 7 characters and fills the 8 bytes with its terminator; one more letter is
    // refused.
    EXPECT_EQ(gfPathMaker(small, "abc", "def", sizeof(small)), 7);
    EXPECT_EQ(gfPathMaker(small, "abc", "defg", sizeof(small)), -9);
    EXPECT_STREQ(small, "");

    // gfReplacePath: 511 characters fit its 512 bytes, 512 do not.
    const std::string target(500, 't');
    char replaced[GF_REPLACE_PATH_SIZE];
    // The last component has 10 characters: 500 + 1 + 10 = 511. The next call has one letter more
    // and reaches 512.
    EXPECT_EQ(gfReplacePath(replaced, "C:\\src\\abcdefghij", target.c_str()), 511);
    EXPECT_EQ(gfReplacePath(replaced, "C:\\src\\abcdefghijk", target.c_str()), -9);
    EXPECT_STREQ(replaced, "");

    char ext[GF_PATH_SIZE];
    const std::string longName(256, 'a');
    // ".rar" is replaced by ".unl", so 256 + 4 = 260 characters fit; with one more letter in the
    // name it is 261.
    EXPECT_EQ(gfMakeFileExt(ext, (longName + ".rar").c_str(), ".unl"), 260);
    EXPECT_EQ(gfMakeFileExt(ext, (longName + "a.rar").c_str(), ".unl"), -9);
    EXPECT_STREQ(ext, "");
}

TEST(PathMaker, NullArgumentsAreRefused) {
    char out[GF_PATH_SIZE] = "x";
    CSString str("kept");
    EXPECT_EQ(gfPathMaker(nullptr, "a", "b"), -6);
    EXPECT_EQ(gfPathMaker(out, "a", nullptr), -6);
    // A size of 0 leaves no room even for the terminator, so it counts as a missing buffer.
    EXPECT_EQ(gfPathMaker(out, "a", "b", 0), -6);
    EXPECT_EQ(gfPathMakerStr(str, "a", nullptr), -6);
    EXPECT_STREQ(str, "kept");
    EXPECT_EQ(gfMakeFileExt(out, nullptr, ".unl"), -6);
    EXPECT_EQ(gfMakeFileExt(out, "a", nullptr), -6);
    EXPECT_EQ(gfReplacePath(out, nullptr, "d"), -6);
    EXPECT_EQ(gfReplacePath(out, "f", nullptr), -6);
    // The path is checked before any output is looked at.
    EXPECT_EQ(gfSplitPath(nullptr, nullptr, nullptr, nullptr, nullptr), -6);
}

// The table covers ext with and without its point, a name with two points, where only the last
// part changes, folders that contain a point, and the empty ext, which must not leave a point
// behind.
TEST(MakeFileExt, ReplacesTheExtensionOfTheLastComponent) {
    struct Case {
        const char* name;
        const char* ext;
        const char* expected;
    } cases[] = {
        {"05_03_09.rar", ".unl", "05_03_09.unl"},
        {"05_03_09.rar", "unl", "05_03_09.unl"},
        {"a.b.rar", ".unl", "a.b.unl"},
        {"report", ".unl", "report.unl"},
        {"dir.x\\report", ".unl", "dir.x\\report.unl"},
        {"dir.x/report.txt", ".unl", "dir.x/report.unl"},
        {"a.rar", "", "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char out[GF_PATH_SIZE];
        EXPECT_EQ(gfMakeFileExt(out, c.name, c.ext), static_cast<int>(strlen(c.expected)));
        EXPECT_STREQ(out, c.expected);
    }
}

// Among the cases are a drive without a separator, a folder containing a point, a path that ends
// in a separator and so has no file name, and the empty path, which succeeds with four empty
// parts.
TEST(SplitPath, SplitsLikeTheRuntime) {
    struct Case {
        const char* path;
        const char* drive;
        const char* dir;
        const char* fname;
        const char* ext;
    } cases[] = {
        {"D:\\bak\\05_03_09.unl", "D:", "\\bak\\", "05_03_09", ".unl"},
        {"c:file.txt", "c:", "", "file", ".txt"},
        {"name", "", "", "name", ""},
        {"a/b.c/d", "", "a/b.c/", "d", ""},
        {"\\Log\\", "", "\\Log\\", "", ""},
        {"x.tar.gz", "", "", "x.tar", ".gz"},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The arrays have exactly the sizes that gfSplitPath assumes, as it takes no size
        // arguments.
        char drive[GF_MAX_DRIVE], dir[GF_MAX_DIR], fname[GF_MAX_FNAME], ext[GF_MAX_EXT];
        EXPECT_EQ(gfSplitPath(c.path, drive, dir, fname, ext), 1);
        EXPECT_STREQ(drive, c.drive);
        EXPECT_STREQ(dir, c.dir);
        EXPECT_STREQ(fname, c.fname);
        EXPECT_STREQ(ext, c.ext);
    }
    // Parts that are not wanted may be null.
    char fname[GF_MAX_FNAME];
    EXPECT_EQ(gfSplitPath("C:\\tmp\\01_02_09.unl", nullptr, nullptr, fname, nullptr), 1);
    EXPECT_STREQ(fname, "01_02_09");
}

TEST(SplitPath, RefusesAPartThatDoesNotFit) {
    // The folder part starts after "C:", so it is 1 + 253 + 1 = 255 characters and fills the 256
    // bytes with its terminator.
    const std::string longDir = "C:\\" + std::string(253, 'd') + "\\";  // 255 characters fit
    char dir[GF_MAX_DIR], fname[GF_MAX_FNAME];
    EXPECT_EQ(gfSplitPath((longDir + "f.x").c_str(), nullptr, dir, fname, nullptr), 1);
    EXPECT_EQ(strlen(dir), 255u);

    const std::string tooLong = "C:\\" + std::string(254, 'd') + "\\f.x";
    // One more letter makes the folder 256 characters. fname still holds "f" from the split above,
    // so finding it empty proves that the refusal cleared it.
    EXPECT_EQ(gfSplitPath(tooLong.c_str(), nullptr, dir, fname, nullptr), -9);
    EXPECT_STREQ(dir, "");
    EXPECT_STREQ(fname, "");
    // The same path is fine when the long part is not asked for.
    EXPECT_EQ(gfSplitPath(tooLong.c_str(), nullptr, nullptr, fname, nullptr), 1);
    EXPECT_STREQ(fname, "f");
}

TEST(ReplacePath, PutsTheFileNameIntoAnotherFolder) {
    char out[GF_REPLACE_PATH_SIZE];
    EXPECT_GT(gfReplacePath(out, "C:\\temp\\05_03_09.unl", "D:\\ivc"), 0);
    EXPECT_STREQ(out, "D:\\ivc\\05_03_09.unl");
    // A folder that already ends with a separator gets no second one, and a file text without a
    // folder is used whole.
    EXPECT_GT(gfReplacePath(out, "05_03_09.unl", "D:\\ivc\\"), 0);
    EXPECT_STREQ(out, "D:\\ivc\\05_03_09.unl");
}

// The mapping of system path texts finds an existing folder whatever the case of the text.
TEST(NativePath, FindsExistingNamesCaseInsensitively) {
    TempFolder tmp;
    ASSERT_TRUE(tmp.ok());
    // The folder is created as "Log" and then asked for as "log" and "LOG"; the expected paths
    // carry the spelling on disk.
    ASSERT_EQ(mkdir((tmp / "Log").c_str(), 0777), 0);
    EXPECT_EQ(gfNativePath("log\\LtuLog.txt"), tmp / "Log/LtuLog.txt");
    // A leading separator is also resolved inside the temporary folder, not at the root of the
    // host.
    EXPECT_EQ(gfNativePath("\\LOG\\x.txt"), tmp / "Log/x.txt");
    EXPECT_EQ(gfNativePath(nullptr), "");
}

}  // namespace
