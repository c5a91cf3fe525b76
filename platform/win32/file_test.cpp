/*
 * Runs the file, search and time calls against real folders on disk and checks both the result and
 * the state left behind. The tests name entries through the Windows calls with "\" and
 * deliberately wrong case, then look at the same entries with plain POSIX calls, so a mistake in
 * path mapping cannot hide itself. The relative names work because TempFolder leaves the process
 * in its own folder, which makes the current folder shared state of these tests. Failure cases are
 * mostly tables: the last error is preset, the call is made, and GetLastError is read before
 * another call can change it.
 */
#include "platform/win32/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/win32/error.h"
#include "platform/win32/handle.h"
#include "platform/win32/path.h"
#include "platform/win32/test_folder.h"

namespace {

using win32::testing_support::ReadText;
using win32::testing_support::TempFolder;
using win32::testing_support::WriteText;

// The local-time cases expect Moscow time (UTC+3, no daylight saving), as ctest pins it.
const bool kZonePinned = [] {
    // The sign in a POSIX TZ value counts westward, so -3 puts local time three hours ahead of
    // UTC. The 1 replaces a TZ that is already set, and tzset makes the C library take up the new
    // value before a test converts a time.
    setenv("TZ", "MSK-3", 1);
    tzset();
    return true;
}();

// Lists a folder by its exact on-disk names, without the mapping under test. readdir gives no
// fixed order, so the names are sorted by byte: upper case comes before lower case, as in
// "NEW.AMA", "old.ama". A folder that cannot be opened gives an empty list, the same as an empty
// folder.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> out;
    DIR* d = opendir(folder.c_str());
    if (d == nullptr) {
        return out;
    }
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            out.emplace_back(e->d_name);
        }
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

// Sets access and modification time to the same instant. FILETIME counts in steps of 100 ns, so
// callers pass nanos that are multiples of 100 where the exact value matters. The ASSERT needs a
// void function and leaves only this helper, not the calling test.
void SetMtime(const std::string& path, time_t seconds, long nanos) {
    timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Gives each test a fresh source file and a fresh target with different contents, so a wrong
// overwrite shows in the text. The stored names mix upper and lower case to make case-insensitive
// lookup matter.
class FileTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running on a half-built folder.
    void SetUp() override {
        ASSERT_EQ(mkdir((dir / "Src").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((dir / "Dst").c_str(), 0700), 0);
        ASSERT_TRUE(WriteText(dir / "Src/I0001.AMA", "source data"));
        ASSERT_TRUE(WriteText(dir / "Dst/old.ama", "old target"));
    }
    TempFolder dir;
};

TEST_F(FileTest, CopyKeepsDataTimeAndPermissions) {
    // The mode is set with chmod because the umask does not affect it, so the exact comparison
    // with 0640 below holds in every environment.
    ASSERT_EQ(chmod((dir / "Src/I0001.AMA").c_str(), 0640), 0);
    SetMtime(dir / "Src/I0001.AMA", 1600000000, 123456700);
    // The source is found although both of its parts are written in another case. TRUE is no
    // obstacle here, since Copy.ama does not exist yet.
    ASSERT_TRUE(CopyFileA("src\\i0001.ama", "dst\\Copy.ama", TRUE));
    EXPECT_EQ(ReadText(dir / "Dst/Copy.ama"), "source data");
    struct stat st;
    ASSERT_EQ(stat((dir / "Dst/Copy.ama").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456700);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Replacing is allowed without failIfExists.
    ASSERT_TRUE(CopyFileA("Src\\I0001.AMA", "Dst\\OLD.AMA", FALSE));
    // Reading the lower-case name after copying to "OLD.AMA" shows that the existing entry was
    // replaced under its own spelling. A second entry differing only in case would show up in the
    // list below.
    EXPECT_EQ(ReadText(dir / "Dst/old.ama"), "source data");
    EXPECT_EQ(Entries(dir / "Dst"), (std::vector<std::string>{"Copy.ama", "old.ama"}));
}

TEST_F(FileTest, CopyFailuresLeaveTargetsAlone) {
    struct Case {
        const char* src;
        const char* dst;
        BOOL failIfExists;
        DWORD error;
    } cases[] = {
        {"Src\\I0001.AMA", "Dst\\old.ama", TRUE, ERROR_FILE_EXISTS},
        {"Src\\I0001.AMA", "DST\\OLD.AMA", TRUE, ERROR_FILE_EXISTS},
        {"Src\\missing.ama", "Dst\\new.ama", TRUE, ERROR_FILE_NOT_FOUND},
        {"Nowhere\\I0001.AMA", "Dst\\new.ama", TRUE, ERROR_PATH_NOT_FOUND},
        {"Src\\I0001.AMA", "Nowhere\\new.ama", FALSE, ERROR_PATH_NOT_FOUND},
        {"Src", "Dst\\new.ama", FALSE, ERROR_ACCESS_DENIED},
        {"Src\\I0001.AMA", "Dst", FALSE, ERROR_ACCESS_DENIED},
    };
    // The target folder is checked after each row, not once at the end, so a leftover is reported
    // with the pair that caused it. The failing rows leave the folder as it was, which lets them
    // share one setup.
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(CopyFileA(c.src, c.dst, c.failIfExists)) << c.src << " -> " << c.dst;
        EXPECT_EQ(GetLastError(), c.error) << c.src << " -> " << c.dst;
        EXPECT_EQ(ReadText(dir / "Dst/old.ama"), "old target");
        EXPECT_EQ(Entries(dir / "Dst"), std::vector<std::string>{"old.ama"});  // no temp left
    }
}

TEST_F(FileTest, MoveNeverReplaces) {
    SetLastError(0);
    // The target differs in case from old.ama but names the same entry, so it counts as existing.
    // Both files are then read, because a refused move must keep the source as well as the target.
    EXPECT_FALSE(MoveFileA("Src\\I0001.AMA", "dst\\OLD.ama"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(ReadText(dir / "Dst/old.ama"), "old target");
    EXPECT_EQ(ReadText(dir / "Src/I0001.AMA"), "source data");

    struct Case {
        const char* src;
        const char* dst;
        DWORD error;
    } failures[] = {
        {"Src\\missing.ama", "Dst\\x.ama", ERROR_FILE_NOT_FOUND},
        {"Nowhere\\I0001.AMA", "Dst\\x.ama", ERROR_PATH_NOT_FOUND},
        {"Src\\I0001.AMA", "Nowhere\\x.ama", ERROR_PATH_NOT_FOUND},
        {"", "Dst\\x.ama", ERROR_PATH_NOT_FOUND},
    };
    // These rows run before the successful move below, which needs I0001.AMA to be still in Src.
    for (const Case& c : failures) {
        SetLastError(0);
        EXPECT_FALSE(MoveFileA(c.src, c.dst)) << c.src << " -> " << c.dst;
        EXPECT_EQ(GetLastError(), c.error) << c.src << " -> " << c.dst;
    }

    ASSERT_TRUE(MoveFileA("SRC\\i0001.ama", "Dst\\New.ama"));
    EXPECT_EQ(ReadText(dir / "Dst/New.ama"), "source data");
    EXPECT_EQ(Entries(dir / "Src"), std::vector<std::string>{});
    // A folder moves too; a case-only rename takes the case written.
    ASSERT_TRUE(MoveFileA("Dst", "Moved"));
    // Both names lead to the same entry, so the check for an existing target must not refuse this
    // one. The list below compares exact spelling and so proves that the entry on disk was
    // renamed.
    ASSERT_TRUE(MoveFileA("moved\\new.ama", "Moved\\NEW.AMA"));
    EXPECT_EQ(Entries(dir / "Moved"), (std::vector<std::string>{"NEW.AMA", "old.ama"}));
}

TEST_F(FileTest, MoveAcrossFileSystemsCopiesThenDeletes) {
    struct stat here, shm;
    // A plain rename works only within one file system, so the copying path is reached only when
    // the device numbers differ. Otherwise the test would pass without exercising it.
    if (stat("/dev/shm", &shm) != 0 || stat(dir.path().c_str(), &here) != 0 ||
        here.st_dev == shm.st_dev) {
        GTEST_SKIP() << "no second file system to move to";
    }
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/dev/shm/winapi_move_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string other = pattern;
    // An old time tells a kept timestamp from the current time that a newly written copy would
    // otherwise have.
    SetMtime(dir / "Src/I0001.AMA", 1500000000, 0);
    ASSERT_TRUE(MoveFileA("Src\\I0001.AMA", (other + "/moved.ama").c_str()));
    EXPECT_EQ(ReadText(other + "/moved.ama"), "source data");
    struct stat st;
    ASSERT_EQ(stat((other + "/moved.ama").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
    EXPECT_EQ(Entries(dir / "Src"), std::vector<std::string>{});
    // Back again onto an existing name: refused, nothing lost on either side.
    ASSERT_TRUE(WriteText(dir / "Src/I0001.AMA", "second"));
    EXPECT_FALSE(MoveFileA((other + "/moved.ama").c_str(), "Src\\I0001.AMA"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(ReadText(dir / "Src/I0001.AMA"), "second");
    EXPECT_EQ(Entries(other), std::vector<std::string>{"moved.ama"});
    // This folder lies outside the temp folder, so it is removed by hand. The file goes first
    // because rmdir accepts only an empty folder.
    unlink((other + "/moved.ama").c_str());
    rmdir(other.c_str());
}

TEST_F(FileTest, DeleteAndFolderCallFailures) {
    struct Case {
        const char* what;
        // A row passes when its call yields FALSE. GetFileAttributesA reports failure as
        // INVALID_FILE_ATTRIBUTES, which is not zero, so its rows compare against that value to
        // turn a failure into FALSE.
        std::function<BOOL()> call;
        DWORD error;
    } cases[] = {
        {"delete missing", [] { return DeleteFileA("Src\\none.ama"); }, ERROR_FILE_NOT_FOUND},
        {"delete in missing folder", [] { return DeleteFileA("Nowhere\\none.ama"); },
         ERROR_PATH_NOT_FOUND},
        {"delete a folder", [] { return DeleteFileA("Src"); }, ERROR_ACCESS_DENIED},
        {"create existing folder", [] { return CreateDirectoryA("src", nullptr); },
         ERROR_ALREADY_EXISTS},
        {"create under missing", [] { return CreateDirectoryA("Nowhere\\x", nullptr); },
         ERROR_PATH_NOT_FOUND},
        {"remove non-empty", [] { return RemoveDirectoryA("SRC"); }, ERROR_DIR_NOT_EMPTY},
        {"remove a file", [] { return RemoveDirectoryA("Src\\I0001.AMA"); }, ERROR_DIRECTORY},
        {"remove missing", [] { return RemoveDirectoryA("None"); }, ERROR_FILE_NOT_FOUND},
        {"attributes missing",
         [] { return GetFileAttributesA("Src\\none") != INVALID_FILE_ATTRIBUTES; },
         ERROR_FILE_NOT_FOUND},
        {"attributes missing folder",
         [] { return GetFileAttributesA("None\\x") != INVALID_FILE_ATTRIBUTES; },
         ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    // The refused RemoveDirectoryA calls on the folder and on the file must not have removed
    // anything.
    EXPECT_EQ(ReadText(dir / "Src/I0001.AMA"), "source data");
}

TEST_F(FileTest, DeleteAndFolderCallsWorkCaseInsensitively) {
    EXPECT_EQ(GetFileAttributesA("src"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesA("SRC\\i0001.ama"), FILE_ATTRIBUTE_ARCHIVE);
    // Mode 0444 takes the write bit from the owner, which is what turns on the read-only attribute
    // below.
    ASSERT_EQ(chmod((dir / "Src/I0001.AMA").c_str(), 0444), 0);
    EXPECT_EQ(GetFileAttributesA("Src\\I0001.AMA"),
              FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
    // The file still has mode 0444 and the delete is expected to work: POSIX unlink asks for write
    // permission on the folder, not on the file.
    ASSERT_TRUE(DeleteFileA("src\\i0001.AMA"));
    EXPECT_EQ(Entries(dir / "Src"), std::vector<std::string>{});
    ASSERT_TRUE(CreateDirectoryA("Src\\Archive", nullptr));
    // The parent is found as "Archive" despite the spelling, so Month lands inside it and no
    // second folder "ARCHIVE" is made.
    ASSERT_TRUE(CreateDirectoryA("SRC\\ARCHIVE\\Month", nullptr));
    EXPECT_EQ(Entries(dir / "Src/Archive"), std::vector<std::string>{"Month"});
    ASSERT_TRUE(RemoveDirectoryA("src\\archive\\month"));
    EXPECT_EQ(Entries(dir / "Src/Archive"), std::vector<std::string>{});
}

TEST_F(FileTest, CreateFileDispositions) {
    struct Case {
        DWORD disposition;
        bool exists;
        bool opens;
        DWORD error;          // GetLastError after the call
        // Three bytes are written at offset 0, so the text tells whether the open truncated: "old
        // target" becomes "new target" when the contents were kept and "new" when they were cut.
        // "<missing>" is what ReadText gives for an absent file.
        const char* content;  // the file after writing "new" through the handle
    } cases[] = {
        {CREATE_NEW, false, true, ERROR_SUCCESS, "new"},
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old target"},
        {CREATE_ALWAYS, false, true, ERROR_SUCCESS, "new"},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "new"},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "<missing>"},
        {OPEN_EXISTING, true, true, ERROR_SUCCESS, "new target"},
        {OPEN_ALWAYS, false, true, ERROR_SUCCESS, "new"},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "new target"},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "<missing>"},
        {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, "new"},
    };
    for (const Case& c : cases) {
        // Each row starts from an empty folder, which also removes the file made by SetUp or by
        // the row before.
        for (const std::string& name : Entries(dir / "Dst")) {
            ASSERT_EQ(unlink((dir / "Dst/" + name).c_str()), 0);
        }
        if (c.exists) {
            ASSERT_TRUE(WriteText(dir / "Dst/old.ama", "old target"));
        }
        SCOPED_TRACE(::testing::Message()
                     << "disposition " << c.disposition << " exists " << c.exists);
        // A value that no row expects proves that a successful open sets the last error itself, to
        // ERROR_SUCCESS or ERROR_ALREADY_EXISTS, and does not just leave the old one.
        SetLastError(12345);
        HANDLE h = CreateFileA("DST\\OLD.AMA", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                               nullptr, c.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        // This check comes before the write and the close, since those calls may set the last
        // error too.
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
        if (h != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            EXPECT_TRUE(WriteFile(h, "new", 3, &written, nullptr));
            EXPECT_EQ(written, 3u);
            EXPECT_TRUE(CloseHandle(h));
        }
        // The existing file was opened whatever the case; a new one takes the case written.
        std::vector<std::string> expected;
        if (c.exists) {
            expected.push_back("old.ama");
        } else if (c.opens) {
            expected.push_back("OLD.AMA");
        }
        EXPECT_EQ(Entries(dir / "Dst"), expected);
        // NativePath finds the entry in whichever case it was stored, so one spelling serves both
        // old.ama and a newly created OLD.AMA.
        EXPECT_EQ(ReadText(win32::NativePath("Dst\\old.ama")), c.content);
    }
}

TEST_F(FileTest, CreateFileRefusals) {
    struct Case {
        const char* path;
        DWORD access;
        DWORD disposition;
        DWORD error;
    } cases[] = {
        {"Nowhere\\x.ama", GENERIC_WRITE, CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
        {"Nowhere\\x.ama", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {"Src", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {"Src", GENERIC_WRITE, OPEN_ALWAYS, ERROR_ACCESS_DENIED},
        {"Src\\I0001.AMA", GENERIC_READ, TRUNCATE_EXISTING, ERROR_INVALID_PARAMETER},
        {"Src\\I0001.AMA", GENERIC_READ, 77, ERROR_INVALID_PARAMETER},
        {"", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(CreateFileA(c.path, c.access, 0, nullptr, c.disposition, 0, nullptr),
                  INVALID_HANDLE_VALUE)
            << c.path;
        EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
    // The refused TRUNCATE_EXISTING without GENERIC_WRITE must fail before it cuts the file.
    EXPECT_EQ(ReadText(dir / "Src/I0001.AMA"), "source data");
}

TEST_F(FileTest, HandleReadWriteSeekAndSize) {
    HANDLE h = CreateFileA("Src\\I0001.AMA", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char buf[64] = {};
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(h, buf, 6, &got, nullptr));
    EXPECT_EQ(std::string(buf, got), "source");
    // The file holds 11 bytes, so 4 back from the end is 11 - 4 = 7, the offset where "data"
    // begins.
    EXPECT_EQ(SetFilePointer(h, -4, nullptr, FILE_END), 7u);
    // The request is for 64 bytes but only 4 remain. A short read at the end of the file is a
    // success, and got gives the usable length.
    ASSERT_TRUE(ReadFile(h, buf, sizeof(buf), &got, nullptr));
    EXPECT_EQ(std::string(buf, got), "data");
    ASSERT_TRUE(ReadFile(h, buf, sizeof(buf), &got, nullptr));
    EXPECT_EQ(got, 0u);  // end of file
    EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    // The odd start value shows that GetFileSize writes the high part even when it is 0.
    DWORD high = 99;
    EXPECT_EQ(GetFileSize(h, &high), 11u);
    EXPECT_EQ(high, 0u);
    // A read-only handle cannot write.
    EXPECT_FALSE(WriteFile(h, "x", 1, &got, nullptr));
    EXPECT_EQ(got, 0u);
    ASSERT_TRUE(CloseHandle(h));
    // A closed handle, a foreign handle and a find handle are not files.
    EXPECT_FALSE(ReadFile(h, buf, 1, &got, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GetFileSize(INVALID_HANDLE_VALUE, nullptr), INVALID_FILE_SIZE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(FileTest, SizesAndPositionsBeyondFourGigabytes) {
    HANDLE h = CreateFileA("Dst\\big.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0,
                           nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // high is read as the upper half of the distance and overwritten with the upper half of the
    // new position. Here 1 and 16 give 4294967296 + 16 = 4294967312, returned as low 16 and high
    // 1.
    LONG high = 1;  // 4 GiB + 16
    EXPECT_EQ(SetFilePointer(h, 16, &high, FILE_BEGIN), 16u);
    EXPECT_EQ(high, 1);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h, "end", 3, &written, nullptr));  // sparse up to here
    DWORD sizeHigh = 0;
    // The 3 bytes written at 4294967312 make the size 4294967315, which splits into high 1 and low
    // 19.
    EXPECT_EQ(GetFileSize(h, &sizeHigh), 19u);
    EXPECT_EQ(sizeHigh, 1u);
    // Without the high part the position must fit 32 bits.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // The two halves form one signed number: -1 above and -3 below make -3, and 4294967315 - 3 =
    // 4294967312. With high at 0 the low half would instead count as a large positive distance.
    high = -1;  // back 3 bytes from the end, as a 64-bit distance
    EXPECT_EQ(SetFilePointer(h, -3, &high, FILE_END), 16u);
    EXPECT_EQ(high, 1);
    char buf[4] = {};
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(h, buf, 3, &got, nullptr));
    EXPECT_EQ(std::string(buf, got), "end");
    EXPECT_TRUE(FlushFileBuffers(h));
    EXPECT_TRUE(CloseHandle(h));
}

// Fills a folder with names that differ in case, extension and first letter. README has no dot,
// and Sub.d is a folder with one, so the special patterns "*.*", ".*" and "*." give different
// results.
class FindTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(mkdir((dir / "Data").c_str(), 0700), 0);
        for (const char* name : {"I0001.AMA", "i0002.ama", "x0003.AMA", "notes.txt", "README"}) {
            // Each file contains its own name, so its size equals the length of the name.
            ASSERT_TRUE(WriteText(dir / "Data/" + name, name));
        }
        ASSERT_EQ(mkdir((dir / "Data/Sub.d").c_str(), 0700), 0);
    }
    // The names a search reports, in order; "<error N>" when it fails.
    static std::vector<std::string> Find(const char* mask) {
        std::vector<std::string> out;
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA(mask, &fd);
        if (h == INVALID_HANDLE_VALUE) {
            out.push_back("<error " + std::to_string(GetLastError()) + ">");
            return out;
        }
        // FindFirstFileA already delivers the first match in fd, so it is stored before the next
        // one is asked for.
        do {
            out.emplace_back(fd.cFileName);
        } while (FindNextFileA(h, &fd));
        // FALSE alone does not tell the end of the matches from an error; the last error does. It
        // is read before FindClose can change it.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
        EXPECT_TRUE(FindClose(h));
        return out;
    }
    TempFolder dir;
};

TEST_F(FindTest, MasksMatchCaseInsensitively) {
    using V = std::vector<std::string>;
    // The expected order follows the case-folded names: README stands between notes.txt and Sub.d.
    // Sorting by raw bytes would put README and Sub.d ahead of i0002.ama.
    struct Case {
        const char* mask;
        V names;
    } cases[] = {
        {"Data\\i*.ama", V{"I0001.AMA", "i0002.ama"}},
        {"DATA\\*.AMA", V{"I0001.AMA", "i0002.ama", "x0003.AMA"}},
        {"data\\?000?.Ama", V{"I0001.AMA", "i0002.ama", "x0003.AMA"}},
        {"Data\\*.*", V{"I0001.AMA", "i0002.ama", "notes.txt", "README", "Sub.d", "x0003.AMA"}},
        {"Data\\*", V{"I0001.AMA", "i0002.ama", "notes.txt", "README", "Sub.d", "x0003.AMA"}},
        {"Data\\readme.*", V{"README"}},
        {"Data\\*.", V{"README"}},
        {"Data\\notes.TXT", V{"notes.txt"}},
        {"Data\\*.d", V{"Sub.d"}},
        {"Data\\*.unl", V{"<error 2>"}},
        {"Data\\", V{"<error 2>"}},
        {"Nowhere\\*.*", V{"<error 3>"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Find(c.mask), c.names) << c.mask;
    }
    // This comes after the table because its masks are relative to the parent folder. From here a
    // mask without a folder part searches Data itself.
    EXPECT_TRUE(SetCurrentDirectoryA("Data"));
    EXPECT_EQ(Find("i0001.*"), V{"I0001.AMA"});
    // Only the part below the temp folder is written in the wrong case, and "/" must work as a
    // separator in a mask too.
    std::string absolute = dir.path() + "/DATA/X*";
    EXPECT_EQ(Find(absolute.c_str()), V{"x0003.AMA"});
}

TEST_F(FindTest, ReportsAttributesSizeAndUtcWriteTime) {
    SetMtime(dir / "Data/I0001.AMA", 1700000000, 500000000);  // 2023-11-14 22:13:20.5 UTC
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA("Data\\I0001.*", &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(fd.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
    // The contents are the name "I0001.AMA", which is 9 bytes long.
    EXPECT_EQ(fd.nFileSizeLow, 9u);
    EXPECT_EQ(fd.nFileSizeHigh, 0u);
    SYSTEMTIME st;
    ASSERT_TRUE(FileTimeToSystemTime(&fd.ftLastWriteTime, &st));
    EXPECT_EQ(st.wYear, 2023);
    EXPECT_EQ(st.wMonth, 11);
    EXPECT_EQ(st.wDay, 14);
    EXPECT_EQ(st.wHour, 22);
    EXPECT_EQ(st.wMinute, 13);
    EXPECT_EQ(st.wSecond, 20);
    EXPECT_EQ(st.wMilliseconds, 500);
    FILETIME local;
    ASSERT_TRUE(FileTimeToLocalFileTime(&fd.ftLastWriteTime, &local));  // TZ=MSK-3
    ASSERT_TRUE(FileTimeToSystemTime(&local, &st));
    // 22:13 UTC plus three hours is 01:13 on the next day, so the date must move along with the
    // hour.
    EXPECT_EQ(st.wDay, 15);
    EXPECT_EQ(st.wHour, 1);
    // A find handle is no file, a file handle is no search.
    EXPECT_EQ(GetFileSize(h, nullptr), INVALID_FILE_SIZE);
    EXPECT_TRUE(FindClose(h));
    EXPECT_FALSE(FindNextFileA(h, &fd));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    HANDLE f = CreateFileA("Data\\README", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    // The refused call must leave the file handle open, which the successful CloseHandle after it
    // confirms.
    EXPECT_FALSE(FindClose(f));
    EXPECT_TRUE(CloseHandle(f));

    // A mask without wildcards works as a lookup: it matches in another case and gives back the
    // stored spelling.
    h = FindFirstFileA("Data\\sub.D", &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(fd.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_STREQ(fd.cFileName, "Sub.d");
    EXPECT_TRUE(CloseHandle(h));  // CloseHandle ends a search too
}

// A handler that moves each file away and drops new ones into the folder it searches: every
// file there at the start is seen once, none created later, none deleted before its turn.
TEST_F(FindTest, FolderChangesWhileSearching) {
    ASSERT_EQ(mkdir((dir / "Done").c_str(), 0700), 0);
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA("data\\*.ama", &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::vector<std::string> seen;
    int created = 0;
    do {
        // Round one moves I0001.AMA, adds n0.ama and deletes x0003.AMA; round two moves i0002.ama
        // and adds n1.ama. The next call skips the deleted x0003.AMA and ends the loop. Both new
        // names match the mask and sort after i0002.ama, so a search that reread the folder would
        // report them.
        seen.emplace_back(fd.cFileName);
        std::string from = std::string("Data\\") + fd.cFileName;
        std::string to = std::string("Done\\") + fd.cFileName;
        ASSERT_TRUE(MoveFileA(from.c_str(), to.c_str())) << from;
        std::string fresh = "Data\\n" + std::to_string(created++) + ".ama";
        // WriteText needs a native path, so the "\" name is mapped first.
        ASSERT_TRUE(WriteText(win32::NativePath(fresh.c_str()), "fresh"));
        if (seen.size() == 1) {
            ASSERT_TRUE(DeleteFileA("Data\\x0003.AMA"));  // gone before its turn
        }
    } while (FindNextFileA(h, &fd));
    EXPECT_TRUE(FindClose(h));
    EXPECT_EQ(seen, (std::vector<std::string>{"I0001.AMA", "i0002.ama"}));
    // A new search takes a new list of names and therefore does see the files created during the
    // first one.
    EXPECT_EQ(Find("Data\\n*.ama"), (std::vector<std::string>{"n0.ama", "n1.ama"}));
}

TEST(FileTimeTest, CalendarConversions) {
    struct Case {
        SYSTEMTIME st;  // year, month, day of week (given back), day, h, m, s, ms
        // Ticks are 100 ns steps since the start of 1601 in UTC, so that date gives 0. 1970 lies
        // 134774 days later: 134774 * 86400 = 11644473600 seconds, times 10000000. The rows for
        // 2000 and 2100 cover a century year with a 29 February and the day after the end of
        // February in one without.
        uint64_t ticks;
    } cases[] = {
        {{1601, 1, 1, 1, 0, 0, 0, 0}, 0},
        {{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ull},
        {{2000, 2, 2, 29, 23, 59, 59, 999}, 125963423999990000ull},
        {{2024, 12, 2, 31, 12, 0, 0, 0}, 133801200000000000ull},
        {{2100, 3, 1, 1, 0, 0, 0, 0}, 157520160000000000ull},
    };
    for (const Case& c : cases) {
        FILETIME ft;
        ASSERT_TRUE(SystemTimeToFileTime(&c.st, &ft)) << c.st.wYear;
        // The cast comes before the shift because shifting a 32-bit value by 32 is undefined.
        EXPECT_EQ((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime, c.ticks)
            << c.st.wYear;
        SYSTEMTIME back;
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
        // SYSTEMTIME is eight 16-bit fields without padding, so comparing bytes is exact. It also
        // covers the day of the week, which must be computed from the ticks.
        EXPECT_EQ(std::memcmp(&back, &c.st, sizeof(back)), 0) << c.st.wYear;
    }
    // Each row breaks one rule: 29 February outside a leap year, month 13, 31 April, hour 24,
    // minute 60, millisecond 1000, a date before 1601 and day 0. The zero day of the week is not
    // the reason for the refusal, since that field is ignored.
    SYSTEMTIME bad[] = {
        {2023, 2, 0, 29, 0, 0, 0, 0},  {2024, 13, 0, 1, 0, 0, 0, 0}, {2024, 4, 0, 31, 0, 0, 0, 0},
        {2024, 1, 0, 1, 24, 0, 0, 0},  {2024, 1, 0, 1, 0, 60, 0, 0}, {2024, 1, 0, 1, 0, 0, 0, 1000},
        {1600, 12, 0, 31, 0, 0, 0, 0}, {2024, 1, 0, 0, 0, 0, 0, 0},
    };
    for (const SYSTEMTIME& st : bad) {
        FILETIME ft;
        SetLastError(0);
        EXPECT_FALSE(SystemTimeToFileTime(&st, &ft))
            << st.wYear << "-" << st.wMonth << "-" << st.wDay;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    // The low half comes first, so this sets the top bit of the 64-bit count. Read as a signed
    // number it is negative, and such a time is refused.
    FILETIME negative = {0, 0x80000000u};
    SYSTEMTIME st;
    EXPECT_FALSE(FileTimeToSystemTime(&negative, &st));
}

TEST(FileTimeTest, LocalTimeRoundTrips) {
    ASSERT_TRUE(kZonePinned);
    SYSTEMTIME st = {2024, 1, 0, 1, 0, 30, 0, 0};  // just after midnight, local
    FILETIME local, utc, again;
    ASSERT_TRUE(SystemTimeToFileTime(&st, &local));
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &utc));
    SYSTEMTIME u;
    ASSERT_TRUE(FileTimeToSystemTime(&utc, &u));
    EXPECT_EQ(u.wYear, 2023);  // MSK-3: three hours earlier, the day before
    EXPECT_EQ(u.wDay, 31);
    EXPECT_EQ(u.wHour, 21);
    // Converting back must restore the same tick count, so both halves are compared and not just
    // the calendar fields.
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &again));
    EXPECT_EQ(again.dwLowDateTime, local.dwLowDateTime);
    EXPECT_EQ(again.dwHighDateTime, local.dwHighDateTime);
}

TEST(CurrentDirectoryTest, BufferSizes) {
    TempFolder dir;
    ASSERT_EQ(mkdir((dir / "Work").c_str(), 0700), 0);
    // The folder is entered by the wrong case, yet the path reported below must carry the stored
    // spelling "Work".
    ASSERT_TRUE(SetCurrentDirectoryA("work"));
    std::string expected = dir / "Work";
    // Size 0 with a null buffer asks for the space needed, which is one more than the length
    // because of the terminator.
    EXPECT_EQ(GetCurrentDirectoryA(0, nullptr), expected.size() + 1);
    // The filler shows that a buffer that is too small is not partly written.
    char small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(GetCurrentDirectoryA(sizeof(small), small), expected.size() + 1);
    EXPECT_EQ(small[0], 'x');
    // This is the smallest buffer that fits. On success the result leaves out the terminator, so
    // it is one less than the size asked for above.
    std::vector<char> buf(expected.size() + 1);
    EXPECT_EQ(GetCurrentDirectoryA(static_cast<DWORD>(buf.size()), buf.data()), expected.size());
    EXPECT_EQ(std::string(buf.data()), expected);
    EXPECT_FALSE(SetCurrentDirectoryA("missing"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
