/*
 * Runs the file services against real files in a temporary folder. Calls pass Windows-style path
 * text, often in a different case from the entry on disk, while results are checked through native
 * paths under tmp_, so the path mapping is exercised along with each operation. FilesTest supplies
 * the folder; FindFileTest and DatedFilesTest extend its SetUp with files chosen to fall on both
 * sides of a mask or date limit. RecordVisit and MarkerDate are the callbacks handed to the
 * searches: the first logs its visits in a Visits object, the second turns names into dates.
 */
#include "platform/vantilo/files.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/error.h"
#include "platform/win32/file.h"
#include "platform/win32/test_folder.h"

using namespace win32::testing_support;

namespace {

class FilesTest : public ::testing::Test {
  protected:
    // A fatal failure here makes the framework skip the test body, so no test runs its relative
    // paths against some other folder.
    void SetUp() override { ASSERT_TRUE(tmp_.ok()); }
    TempFolder tmp_;
};

// stat failing, as for a missing path, counts as "not a folder", so callers need no separate
// existence check.
bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST_F(FilesTest, PathCreateMakesTheFolderChainUpToTheLastSeparator) {
    // The row with "\LOG\sub\x.txt" needs this folder: "sub" must appear inside the existing
    // "Log", and no second folder spelled "LOG" may be created beside it.
    ASSERT_EQ(mkdir((tmp_ / "Log").c_str(), 0777), 0);
    struct Case {
        const char* path;
        const char* folder;  // native folder that must exist afterwards (relative)
        const char* absent;  // native entry that must not exist
    } cases[] = {
        {"a\\b\\c\\file.txt", "a/b/c", "a/b/c/file.txt"},
        {"a\\b\\c\\file.txt", "a/b/c", nullptr},  // existing chain
        {"D:\\bak\\09_03\\", "drive_d/bak/09_03", nullptr},
        {"\\LOG\\sub\\x.txt", "Log/sub", "LOG"},  // existing folder found in any case
        {"a/b/d/", "a/b/d", nullptr},
        {"plain.txt", ".", "plain.txt"},  // no separator: nothing to create
    };
    // The rows share one temporary folder and run in order; the second repeats the path of the
    // first and so meets a chain that already exists.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(gfPathCreate(c.path, "tag()", "errors.txt", 2), 1);
        EXPECT_TRUE(IsFolder(tmp_ / c.folder));
        if (c.absent != nullptr) {
            EXPECT_FALSE(Exists(tmp_ / c.absent));
        }
    }
    // Nothing failed, so nothing was logged.
    EXPECT_FALSE(Exists(tmp_ / "errors.txt"));
}

TEST_F(FilesTest, PathCreateFailureIsLoggedWithTagOrNotAtAll) {
    // A plain file takes the place of the first folder in the chain, so creation fails whether the
    // blocker is followed by another folder or directly by the file name.
    ASSERT_TRUE(WriteText(tmp_ / "blocker", "a file where a folder should be"));
    // Null tag and log: the failure is only returned.
    EXPECT_LE(gfPathCreate("blocker\\sub\\x.txt", nullptr, nullptr, 2), 0);
    EXPECT_LE(gfPathCreate("blocker\\x.txt", nullptr, nullptr, 2), 0);
    EXPECT_EQ(gfPathCreate(nullptr, nullptr, nullptr, 2), -6);
    EXPECT_EQ(gfPathCreate("", nullptr, nullptr, 2), -6);

    // With a log, one line names the tag and the path.
    EXPECT_LE(gfPathCreate("blocker\\sub\\x.txt", "AMAUnload()", "Log\\err.txt", 2), 0);
    // Nothing in the test creates "Log", so reading this file also shows that writing the log
    // entry made the folder it needed.
    std::string log = ReadText(tmp_ / "Log/err.txt");
    EXPECT_NE(log.find("\tAMAUnload()\tblocker\\sub\\x.txt"), std::string::npos) << log;
    // Exactly one line end: the earlier failures with a null log must not have added entries.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
    // A null tag with a log still logs.
    EXPECT_LE(gfPathCreate("blocker\\y\\z", nullptr, "Log\\err.txt", 2), 0);
    // The count going from 1 to 2 shows that the second failure was appended and did not replace
    // the first entry.
    log = ReadText(tmp_ / "Log/err.txt");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
}

TEST_F(FilesTest, TestExist) {
    // The entries are stored in mixed case and queried in other cases, so a plain native lookup on
    // a case-sensitive file system would not find them.
    ASSERT_TRUE(WriteText(tmp_ / "File.TXT", "x"));
    ASSERT_EQ(mkdir((tmp_ / "Dir").c_str(), 0777), 0);
    EXPECT_EQ(gfTestExist("file.txt"), 1);
    EXPECT_EQ(gfTestExist("\\DIR"), 1);
    EXPECT_EQ(gfTestExist("missing.txt"), 0);
    EXPECT_EQ(gfTestExist("dir\\missing.txt"), 0);
    EXPECT_EQ(gfTestExist(nullptr), -6);
    EXPECT_EQ(gfTestExist(""), -6);
}

TEST_F(FilesTest, CopyKeepsAnExistingTargetAndReports103) {
    ASSERT_EQ(mkdir((tmp_ / "dated").c_str(), 0777), 0);
    ASSERT_TRUE(WriteText(tmp_ / "05_03_09.unl", "new rows\r\n"));

    // failIfExists is 1, yet the result is 0 because the target folder is still empty; the flag
    // only matters once a target is there.
    EXPECT_EQ(gfAPICopy("Dated", "05_03_09.unl", "05_03_09.unl", nullptr, 1), 0);
    EXPECT_EQ(ReadText(tmp_ / "dated/05_03_09.unl"), "new rows\r\n");

    // Source and target now differ in content, so the text read back tells a kept target from a
    // replaced one. The next call also spells the extension ".UNL": the existing file must be
    // recognised despite the case, or a second file would be created and 103 would not be
    // returned.
    ASSERT_TRUE(WriteText(tmp_ / "dated/05_03_09.unl", "old rows\r\n"));
    EXPECT_EQ(gfAPICopy("dated\\", "05_03_09.UNL", "05_03_09.unl", nullptr, 1), 103);
    EXPECT_EQ(ReadText(tmp_ / "dated/05_03_09.unl"), "old rows\r\n");

    // The same copy with failIfExists 0 must replace "old rows" with the source's "new rows".
    EXPECT_EQ(gfAPICopy("dated", "05_03_09.unl", "05_03_09.unl", nullptr, 0), 0);
    EXPECT_EQ(ReadText(tmp_ / "dated/05_03_09.unl"), "new rows\r\n");
}

TEST_F(FilesTest, CopyFailures) {
    ASSERT_TRUE(WriteText(tmp_ / "src.unl", "x"));
    ASSERT_EQ(mkdir((tmp_ / "dated").c_str(), 0777), 0);
    EXPECT_EQ(gfAPICopy("dated", "t.unl", "missing.unl", nullptr, 1), -2);
    EXPECT_LT(gfAPICopy("no_such_folder", "t.unl", "src.unl", nullptr, 1), 0);
    // The copy must fail without creating the missing target folder.
    EXPECT_FALSE(Exists(tmp_ / "no_such_folder"));
    EXPECT_EQ(gfAPICopy("dated", nullptr, "src.unl", nullptr, 1), -6);
    // A name of 300 characters does not fit the path buffer, which gives -9 rather than a Windows
    // error code.
    EXPECT_EQ(gfAPICopy("dated", std::string(300, 'n').c_str(), "src.unl", nullptr, 1), -9);
    // None of the failed copies to "t.unl" may leave a file behind, not even an empty one.
    EXPECT_FALSE(Exists(tmp_ / "dated/t.unl"));
}

TEST_F(FilesTest, AddFileAppendsWholeOrNotAtAll) {
    struct Case {
        const char* name;
        const char* target;  // initial target content, null: no target
        const char* source;  // source content, null: no source
        int create;
        bool done;
        const char* expected;  // target afterwards, null: no target
    } cases[] = {
        {"append", "hour file\r\n", "piece\r\n", 1, true, "hour file\r\npiece\r\n"},
        {"append without create", "a", "b", 0, true, "ab"},
        {"create missing", nullptr, "piece", 1, true, "piece"},
        {"missing target kept missing", nullptr, "piece", 0, false, nullptr},
        {"missing source", "keep", nullptr, 1, false, "keep"},
        {"empty source", "keep", "", 1, true, "keep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both spellings are removed because a row that creates its target writes "Target.AMA"
        // while prepared targets are "target.ama". Without this, the file left by "create missing"
        // would be found by "missing target kept missing" and that append would succeed. The
        // results are ignored since the files may not exist.
        remove((tmp_ / "target.ama").c_str());
        remove((tmp_ / "Target.AMA").c_str());
        remove((tmp_ / "source.ama").c_str());
        if (c.target != nullptr) {
            ASSERT_TRUE(WriteText(tmp_ / "target.ama", c.target));
        }
        // A null source leaves the file absent, whereas "" prepares an empty file; the first must
        // fail and the second must succeed without changing the target.
        if (c.source != nullptr) {
            ASSERT_TRUE(WriteText(tmp_ / "source.ama", c.source));
        }
        // Both names are spelled differently from the prepared files, so each row also depends on
        // the case-insensitive lookup.
        int rc = gfAPIAddFile("SOURCE.ama", "Target.AMA", c.create);
        if (c.done) {
            EXPECT_GT(rc, 0);
        } else {
            EXPECT_LT(rc, 0);
        }
        if (c.expected != nullptr) {
            // An existing target is found in any case; a new one takes the case written.
            EXPECT_EQ(ReadText(tmp_ / (c.target != nullptr ? "target.ama" : "Target.AMA")),
                      c.expected);
        } else {
            EXPECT_FALSE(Exists(tmp_ / "target.ama"));
            EXPECT_FALSE(Exists(tmp_ / "Target.AMA"));
        }
        // The source is never changed.
        if (c.source != nullptr) {
            EXPECT_EQ(ReadText(tmp_ / "source.ama"), c.source);
        }
    }
}

TEST_F(FilesTest, AddFileRefusesSelfAppendAndMissingFolders) {
    ASSERT_TRUE(WriteText(tmp_ / "self.ama", "data"));
    // The two spellings name one file, so the refusal cannot rest on comparing the texts exactly.
    EXPECT_EQ(gfAPIAddFile("self.ama", "SELF.AMA", 1), -6);
    EXPECT_EQ(ReadText(tmp_ / "self.ama"), "data");

    // The target's folder is not created: the caller creates it and retries.
    EXPECT_EQ(gfAPIAddFile("self.ama", "hours\\x.ama", 1), -3);
    // The error code is read directly after the failing call, because a later call may overwrite
    // it.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(gfAPIAddFile(nullptr, "x", 1), -6);
    EXPECT_EQ(gfAPIAddFile("self.ama", "", 1), -6);
}

// Records the visits of gfAPIFindFile; on the first visit it deletes one matching file that is
// still to come and creates a new matching one, as the call-record copy does in its folders.
struct Visits {
    // names, indexes and localHours grow together, one entry for each visit, so the same position
    // in all three describes the same file.
    std::vector<std::string> names;
    std::vector<int> indexes;
    std::vector<int> localHours;
    std::string folder, mask;
    bool changeFolder = true;
    int stopAt = -1;  // visit index that returns -7
};

// Stores what each visit received, then chooses a result that makes the search's count
// predictable: 0 for a name with 'b' at position 5, as in "I2019b.ama", and 1 for the others. A
// visit whose index equals stopAt returns -7 instead.
int RecordVisit(const char* folder, const char* mask, void* user, const FILETIME* local, int index,
                WIN32_FIND_DATAA* data) {
    Visits* v = static_cast<Visits*>(user);
    v->names.push_back(data->cFileName);
    v->indexes.push_back(index);
    v->folder = folder;
    v->mask = mask;
    SYSTEMTIME st;
    // -1 marks a time that could not be converted; it cannot be mistaken for an hour, which is 0
    // to 23.
    v->localHours.push_back(FileTimeToSystemTime(local, &st) ? st.wHour : -1);
    if (v->changeFolder && index == 0) {
        // The folder changes on the first visit, while "i2019c.ama" is still waiting for its turn.
        // The new name sorts between the a and b files, so a search that reread the folder would
        // come across it.
        DeleteFileA("transfer\\i2019c.ama");
        FILE* f = fopen("Transfer/i2019a_piece.ama", "wb");
        if (f != nullptr) {
            fclose(f);
        }
    }
    if (index == v->stopAt) {
        return -7;
    }
    return data->cFileName[5] == 'b' ? 0 : 1;
}

// Sets access and modification time alike, to a whole second.
void SetModificationTime(const std::string& path, time_t utc) {
    struct timeval times[2] = {{utc, 0}, {utc, 0}};
    ASSERT_EQ(utimes(path.c_str(), times), 0);
}

class FindFileTest : public FilesTest {
  protected:
    void SetUp() override {
        FilesTest::SetUp();
        ASSERT_EQ(mkdir((tmp_ / "Transfer").c_str(), 0777), 0);
        // This folder's name matches "i*.ama" on purpose: only its being a folder keeps it out of
        // the visits.
        ASSERT_EQ(mkdir((tmp_ / "Transfer/i2019dir.ama").c_str(), 0777), 0);
        for (const char* name :
             {"i2019a.AMA", "I2019b.ama", "i2019c.ama", "x2019.ama", "i2019d.txt"}) {
            ASSERT_TRUE(WriteText(tmp_ / "Transfer" + "/" + name, "r"));
        }
        // 2009-03-04 21:30 UTC is 00:30 on 5 March in Moscow (TZ=MSK-3).
        SetModificationTime(tmp_ / "Transfer/i2019a.AMA", 1236202200);
    }
};

TEST_F(FindFileTest, VisitsOneFolderCaseInsensitivelyFromATakenList) {
    Visits v;
    int rc = gfAPIFindFile("transfer", "i*.ama", nullptr, &v, 0, -1, RecordVisit);
    // i2019c was deleted by the first callback before its turn; the new piece is not visited;
    // the folder i2019dir.ama and the names outside the mask are not visited.
    ASSERT_EQ(v.names, (std::vector<std::string>{"i2019a.AMA", "I2019b.ama"}));
    EXPECT_EQ(v.indexes, (std::vector<int>{0, 1}));
    EXPECT_EQ(rc, 1);  // b's callback returned 0
    EXPECT_EQ(v.folder, "transfer");
    EXPECT_EQ(v.mask, "i*.ama");
    // Hour 0 is the Moscow time; 21 would mean that the callback had been given the UTC time
    // unconverted.
    EXPECT_EQ(v.localHours[0], 0);
    EXPECT_TRUE(Exists(tmp_ / "Transfer/i2019a_piece.ama"));

    // The piece is visited by the next search.
    Visits again;
    again.changeFolder = false;
    // Three files are visited but "I2019b.ama" yields 0, which leaves 1 + 1. In the expected order
    // '.' sorts before '_', so "i2019a.AMA" precedes "i2019a_piece.ama".
    EXPECT_EQ(gfAPIFindFile("TRANSFER\\", "I*.AMA", nullptr, &again, 0, -1, RecordVisit), 1 + 1);
    EXPECT_EQ(again.names,
              (std::vector<std::string>{"i2019a.AMA", "i2019a_piece.ama", "I2019b.ama"}));
}

TEST_F(FindFileTest, NegativeCallbackResultEndsTheSearch) {
    Visits v;
    v.changeFolder = false;
    v.stopAt = 0;
    // The callback's -7 is returned as it is, not added to a count, and the remaining matches are
    // not visited.
    EXPECT_EQ(gfAPIFindFile("transfer", "i*.ama", nullptr, &v, 0, -1, RecordVisit), -7);
    EXPECT_EQ(v.names.size(), 1u);
}

TEST_F(FindFileTest, MissingFolderAndBadArguments) {
    Visits v;
    EXPECT_EQ(gfAPIFindFile("no_such", "i*.ama", nullptr, &v, 0, -1, RecordVisit), 0);
    // A missing folder and a mask without matches both give 0; the error code is what tells the
    // caller that the folder was missing.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(gfAPIFindFile("transfer", "none*.ama", nullptr, &v, 0, -1, RecordVisit), 0);
    EXPECT_EQ(gfAPIFindFile(nullptr, "i*.ama", nullptr, &v, 0, -1, RecordVisit), -6);
    EXPECT_EQ(gfAPIFindFile("transfer", "", nullptr, &v, 0, -1, RecordVisit), -6);
    EXPECT_EQ(gfAPIFindFile("transfer", "i*.ama", nullptr, &v, 0, -1, nullptr), -6);
    // All the searches above share v, so an empty list shows that none of them reached the
    // callback.
    EXPECT_TRUE(v.names.empty());
}

// Date reader of marker names: a three-character group, then "%d_%d_%2d%2d%2d%2d".
int MarkerDate(const char* name, SYSTEMTIME* date) {
    int y, mo, d, h, mi, s;
    char tail[8];
    // The length test keeps name + 3 within the string; the limit of 7 characters leaves room in
    // tail for its terminator.
    if (strlen(name) < 3 ||
        sscanf(name + 3, "%d_%d_%2d%2d%2d%2d%7s", &y, &mo, &d, &h, &mi, &s, tail) != 7) {
        return 0;
    }
    *date = SYSTEMTIME{};
    date->wYear = static_cast<WORD>(y + 2000);
    date->wMonth = static_cast<WORD>(mo);
    date->wDay = static_cast<WORD>(d);
    date->wHour = static_cast<WORD>(h);
    date->wMinute = static_cast<WORD>(mi);
    date->wSecond = static_cast<WORD>(s);
    return 1;
}

// Fields not set here stay zero, as in MarkerDate, which lets the two results be compared byte for
// byte.
SYSTEMTIME Date(int y, int mo, int d, int h, int mi, int s) {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(mo);
    st.wDay = static_cast<WORD>(d);
    st.wHour = static_cast<WORD>(h);
    st.wMinute = static_cast<WORD>(mi);
    st.wSecond = static_cast<WORD>(s);
    return st;
}

// With "st1*.unl" four files match: two dated 4 and 5 March 2009 and two undated. "XX1..." carries
// a later date and the ".txt" file an earlier one, so either would distort the newest date or the
// deletions if the mask were ignored.
class DatedFilesTest : public FilesTest {
  protected:
    void SetUp() override {
        FilesTest::SetUp();
        ASSERT_EQ(mkdir((tmp_ / "last").c_str(), 0777), 0);
        for (const char* name :
             {"ST109_03_04101500.unl", "st109_03_05093000.unl", "ST1notadate.unl", "ST1.unl",
              "XX109_12_31235959.unl", "ST109_03_01000000.txt"}) {
            ASSERT_TRUE(WriteText(tmp_ / "last" + "/" + name, ""));
        }
    }
};

TEST_F(DatedFilesTest, FindNewFileTakesTheLatestDateFromTheNames) {
    SYSTEMTIME newest = Date(1999, 1, 1, 0, 0, 0);
    EXPECT_EQ(gfAPIFindNewFile("Last", "st1*.unl", MarkerDate, &newest), 2);
    const SYSTEMTIME expected = Date(2009, 3, 5, 9, 30, 0);
    // Compares the whole structure, so the weekday and milliseconds must be zero on both sides as
    // well.
    EXPECT_EQ(memcmp(&newest, &expected, sizeof(newest)), 0);

    SYSTEMTIME untouched = Date(1999, 1, 1, 0, 0, 0);
    EXPECT_EQ(gfAPIFindNewFile("last", "zz*.unl", MarkerDate, &untouched), 0);
    EXPECT_EQ(gfAPIFindNewFile("missing", "st1*.unl", MarkerDate, &untouched), 0);
    // The 1999 date must survive both searches that found nothing, the one without matches and the
    // one in a missing folder.
    EXPECT_EQ(untouched.wYear, 1999);
    EXPECT_EQ(gfAPIFindNewFile("last", "st1*.unl", nullptr, &untouched), -6);
    EXPECT_EQ(gfAPIFindNewFile("last", "st1*.unl", MarkerDate, nullptr), -6);
}

TEST_F(DatedFilesTest, DeleteOldFilesKeepsNewAndUndatedFiles) {
    // The limit equals the date of "st109_03_05093000.unl" to the second, so that file stays: only
    // strictly earlier dates are deleted.
    SYSTEMTIME before = Date(2009, 3, 5, 9, 30, 0);
    EXPECT_EQ(gfDeleteOldFiles("last\\", "ST1*.UNL", MarkerDate, &before), 1);
    EXPECT_FALSE(Exists(tmp_ / "last/ST109_03_04101500.unl"));
    for (const char* kept : {"st109_03_05093000.unl", "ST1notadate.unl", "ST1.unl",
                             "XX109_12_31235959.unl", "ST109_03_01000000.txt"}) {
        EXPECT_TRUE(Exists(tmp_ / "last" + "/" + kept)) << kept;
    }
    // A date later than every file deletes all dated ones of the mask, still no undated one.
    SYSTEMTIME later = Date(2030, 1, 1, 0, 0, 0);
    // Only one dated match is left after the first deletion, hence 1.
    EXPECT_EQ(gfDeleteOldFiles("last", "st1*.unl", MarkerDate, &later), 1);
    EXPECT_TRUE(Exists(tmp_ / "last/ST1notadate.unl"));
    EXPECT_TRUE(Exists(tmp_ / "last/ST1.unl"));
    EXPECT_EQ(gfDeleteOldFiles("missing", "st1*.unl", MarkerDate, &later), 0);
    EXPECT_EQ(gfDeleteOldFiles("last", "st1*.unl", MarkerDate, nullptr), -6);
}

}  // namespace
