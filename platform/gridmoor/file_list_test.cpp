/*
 * Runs gfFtpLine2FileInfo over MLSD, Unix and DOS listing lines and checks CFileListA's lookup by
 * name. Tables of lines drive the parser: one holds entries with their expected fields, the other
 * lines that must be refused. The local clock is fixed while the first table runs, because a Unix
 * date without a year is resolved against it, and is released afterwards. Entry buffers are filled
 * with a byte pattern before each table call, which shows that accepted lines set the fields and
 * refused ones leave them alone.
 */
#include "platform/gridmoor/file_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/win32/clock.h"

namespace {

// One accepted line with the values it must yield. All six date fields are 0 where the line states
// no modification time, since the parser starts from a zeroed entry.
struct Expect {
    const char* line;
    bool mlsd;
    const char* name;
    int64_t size;
    bool folder;
    int year, month, day, hour, minute, second;
};

// Covers name, size, folder flag and time together, so a parser that picks the wrong token as size
// or month fails on several fields.
TEST(FtpListLine, EntriesOfTheThreeListingForms) {
    // The local clock stands at 2009-03-05 12:00 (TZ=MSK-3) for the years that LIST leaves out.
    win32::SetClock(1236243600);
    // With the clock at 12:00 on 5 March, the limit for dates without a year is 12:00 on 6 March.
    // So 6 March 10:30 stays in 2009, while 7 March 10:30 falls back to 2008. In the line with two
    // "Mar" tokens the first is passed over because its third token is no clock or year; the
    // second gives size 2. For DOS times, 12:05PM stays hour 12 and 12:00AM becomes hour 0.
    const Expect cases[] = {
        // MLSD: facts in any order and case, the name after the first blank as it stands
        {"modify=20090305103000;perm=r;size=1152000;type=file; dayweek.401", true, "dayweek.401",
         1152000, false, 2009, 3, 5, 10, 30, 0},
        {"Type=dir;Modify=20090101000000; week", true, "week", 0, true, 2009, 1, 1, 0, 0, 0},
        {"size=7;type=file;  two  blanks ; x", true, " two  blanks ; x", 7, false, 0, 0, 0, 0, 0,
         0},
        // Unix "ls -l": a recent date shows the time, an older one the year
        {"-rw-r--r--   1 ftp      ftp       1152000 Mar 05 10:30 dayweek.401", false, "dayweek.401",
         1152000, false, 2009, 3, 5, 10, 30, 0},
        {"-rw-r--r--   1 ftp      ftp       1152000 Mar  6 10:30 tomorrow", false, "tomorrow",
         1152000, false, 2009, 3, 6, 10, 30, 0},
        {"-rw-r--r--   1 ftp      ftp             9 Mar  7 10:30 past year", false, "past year", 9,
         false, 2008, 3, 7, 10, 30, 0},
        {"-rw-r--r--   1 ftp      ftp            10 Dec 31  2007 a b  c", false, "a b  c", 10,
         false, 2007, 12, 31, 0, 0, 0},
        {"drwxr-xr-x   2 ftp      ftp          4096 Jan 12 08:00 week", false, "week", 0, true,
         2009, 1, 12, 8, 0, 0},
        {"-rw-r--r--   1 ftp                   5 Feb 28 23:59 no group", false, "no group", 5,
         false, 2009, 2, 28, 23, 59, 0},
        {"-rw-r--r--   1 1 Mar 2 Mar  5 10:30 1 Mar 5 10:30", false, "1 Mar 5 10:30", 2, false,
         2009, 3, 5, 10, 30, 0},
        // DOS
        {"03-05-09  10:30AM              1152000 dayweek.401", false, "dayweek.401", 1152000, false,
         2009, 3, 5, 10, 30, 0},
        {"12-31-1999  12:05PM       <DIR>          odd dir", false, "odd dir", 0, true, 1999, 12,
         31, 12, 5, 0},
        {"01-02-09  12:00AM                    1 midnight", false, "midnight", 1, false, 2009, 1, 2,
         0, 0, 0},
    };
    for (const Expect& c : cases) {
        CFileInfoA info;
        // The pattern makes every field nonzero, so an expected 0 or false has to come from the
        // parser.
        memset(&info, 0x5a, sizeof(info));
        ASSERT_EQ(gfFtpLine2FileInfo(c.line, c.mlsd, info), 1) << c.line;
        EXPECT_STREQ(info.m_szName, c.name) << c.line;
        EXPECT_EQ(info.m_nSize, c.size) << c.line;
        EXPECT_EQ(info.m_bFolder, c.folder) << c.line;
        EXPECT_EQ(info.m_stTime.wYear, c.year) << c.line;
        EXPECT_EQ(info.m_stTime.wMonth, c.month) << c.line;
        EXPECT_EQ(info.m_stTime.wDay, c.day) << c.line;
        EXPECT_EQ(info.m_stTime.wHour, c.hour) << c.line;
        EXPECT_EQ(info.m_stTime.wMinute, c.minute) << c.line;
        EXPECT_EQ(info.m_stTime.wSecond, c.second) << c.line;
    }
    // The fixed clock is process-wide state, and later tests must not inherit it.
    win32::ResetClock();

    // Lines that name no file or folder entry.
    struct Line {
        const char* line;
        bool mlsd;
    };
    const Line none[] = {
        {"type=cdir;modify=20090101000000; /meters", true},
        {"type=pdir; ..", true},
        {"type=OS.unix=symlink;size=3; link", true},
        {"size=12;modify=20090101000000; untyped", true},
        {"type=file;size=12x; bad size", true},
        {"type=file;size=1", true},  // no name
        {"lrwxrwxrwx   1 ftp      ftp            11 Mar  5 10:30 link -> dayweek.401", false},
        {"total 1128", false},
        {"drwxr-xr-x   2 ftp      ftp          4096 Mar  5 10:30 .", false},
        {"drwxr-xr-x   2 ftp      ftp          4096 Mar  5 10:30 ..", false},
        {"-rw-r--r--   1 ftp      ftp          4096 Mar 32 10:30 bad day", false},
        {"01-02-09  13:00PM                    1 bad hour", false},
        {"", false},
    };
    // The refusals come from different checks: the MLSD type, a missing type or name, the first
    // character of a Unix line, the dot names, the date ranges and the hour limit of 12.
    for (const Line& c : none) {
        CFileInfoA info;
        memset(&info, 0x5a, sizeof(info));
        EXPECT_EQ(gfFtpLine2FileInfo(c.line, c.mlsd, info), 0) << c.line;
        // The parsers build a local entry and assign it to info only on success, so the pattern
        // must survive in the size.
        EXPECT_EQ(info.m_nSize, 0x5a5a5a5a5a5a5a5a) << c.line;  // untouched
    }
    CFileInfoA info;
    EXPECT_EQ(gfFtpLine2FileInfo(nullptr, false, info), -6);
}

// A name of MAX_PATH - 1 characters fills the buffer exactly together with its NUL; one more
// character must drop the entry, not shorten the name.
TEST(FtpListLine, ANameTooLongForTheEntryIsLeftOut) {
    CFileInfoA info;
    const std::string fits(MAX_PATH - 1, 'n');
    // The date carries its year, so this test does not depend on the clock.
    const std::string prefix = "-rw-r--r--   1 ftp ftp 1 Dec 31  2007 ";
    EXPECT_EQ(gfFtpLine2FileInfo((prefix + fits).c_str(), false, info), 1);
    EXPECT_EQ(std::string(info.m_szName), fits);
    EXPECT_EQ(gfFtpLine2FileInfo((prefix + fits + "x").c_str(), false, info), 0);
    EXPECT_EQ(gfFtpLine2FileInfo(("type=file;size=1; " + fits + "x").c_str(), true, info), 0);
}

TEST(FileList, GetFileInfoFindsTheExactName) {
    CFileListA list;
    CFileInfoA info;
    EXPECT_EQ(list.GetFileInfo("dayweek.401", info), -7);
    // The neighbours differ from the wanted name only by case, one extra character or one missing
    // character, so a caseless or prefix comparison would return index 0, 1 or 3 instead of 2.
    const char* const names[] = {"DAYWEEK.401", "dayweek.4011", "dayweek.401", "dayweek.40"};
    for (int i = 0; i < 4; ++i) {
        CFileInfoA e;
        memset(&e, 0, sizeof(e));
        strcpy(e.m_szName, names[i]);
        // The size is the index plus one, so size 3 proves that the entry at index 2 was the one
        // copied.
        e.m_nSize = i + 1;
        EXPECT_EQ(list.Add(e), i);
    }
    EXPECT_EQ(list.GetCount(), 4);
    EXPECT_EQ(list.GetFileInfo("dayweek.401", info), 2);
    EXPECT_STREQ(info.m_szName, "dayweek.401");
    EXPECT_EQ(info.m_nSize, 3);
    // A marker value that a failed lookup must leave in place.
    info.m_nSize = 99;
    EXPECT_EQ(list.GetFileInfo("Dayweek.401", info), -7);
    EXPECT_EQ(info.m_nSize, 99);  // untouched
    EXPECT_EQ(list.GetFileInfo(nullptr, info), -6);
    EXPECT_EQ(list.GetAt(4), nullptr);
    EXPECT_EQ(list.GetAt(-1), nullptr);
    ASSERT_NE(list.GetAt(0), nullptr);
    EXPECT_STREQ(list.GetAt(0)->m_szName, "DAYWEEK.401");
    list.RemoveAll();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetFileInfo("dayweek.401", info), -7);
}

}  // namespace
