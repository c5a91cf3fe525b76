#include "platform/win32/registry.h"

#include <dirent.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win32/test_folder.h"

namespace {

using win32::testing_support::ReadText;
using win32::testing_support::TempFolder;
using win32::testing_support::WriteText;

// Backslashes are escaped twice here, once for C++ and once for the file: Source is
// D:\\Exchange\\AMA on disk and reads back as D:\Exchange\AMA. Korvanta and Dravolin have no
// section of their own, so they exist only through the keys below them, and the first test depends
// on that.
const char kSample[] =
    "REGEDIT4\n"
    "\n"
    "; exported settings\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Dravolin\\AMA Manager]\n"
    "\"AMA table\"=\"ama_calls\"\n"
    "\"Unload\"=dword:00000009\n"
    "\"Source\"=\"D:\\\\Exchange\\\\AMA\"\n"
    "\"Quoted\"=\"say \\\"hi\\\"\"\n"
    "@=\"default text\"\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Informix]\n"
    "\"DSN\"=\"Driver=SQLite3;PWD=secret\"\n";

class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        file = dir / "etc/korvanta/registry.reg";  // the folders do not exist yet
        setenv("KORVANTA_REGISTRY", file.c_str(), 1);
    }
    void TearDown() override {
        for (HKEY k : opened) {
            RegCloseKey(k);
        }
        unsetenv("KORVANTA_REGISTRY");
        win32::ReloadRegistry();
    }
    void Install(const std::string& text) {
        ASSERT_EQ(mkdir((dir / "etc").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((dir / "etc/korvanta").c_str(), 0700), 0);
        ASSERT_TRUE(WriteText(file, text));
    }
    HKEY Open(HKEY root, const char* path) {
        HKEY k = nullptr;
        EXPECT_EQ(RegOpenKeyExA(root, path, 0, KEY_READ, &k), ERROR_SUCCESS) << path;
        opened.push_back(k);
        return k;
    }
    // A value as text ("<error N>" when the read fails); dwords as "dword:N".
    static std::string Get(HKEY key, const char* name) {
        DWORD type = 0, size = 0;
        LONG rc = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size);
        if (rc != ERROR_SUCCESS) {
            return "<error " + std::to_string(rc) + ">";
        }
        std::vector<BYTE> data(size);
        rc = RegQueryValueExA(key, name, nullptr, &type, data.data(), &size);
        if (rc != ERROR_SUCCESS) {
            return "<error " + std::to_string(rc) + ">";
        }
        if (type == REG_DWORD) {
            DWORD v;
            std::memcpy(&v, data.data(), 4);
            return "dword:" + std::to_string(v);
        }
        EXPECT_EQ(type, REG_SZ);
        EXPECT_EQ(data.back(), 0) << "REG_SZ size counts the terminator";
        return std::string(reinterpret_cast<char*>(data.data()), size - 1);
    }
    // A value's bytes and type as read ("<error N>" when the read fails).
    static std::string Raw(HKEY key, const char* name, DWORD* type) {
        DWORD size = 0;
        LONG rc = RegQueryValueExA(key, name, nullptr, type, nullptr, &size);
        std::string data(size, '\0');
        if (rc == ERROR_SUCCESS) {
            rc = RegQueryValueExA(key, name, nullptr, type, reinterpret_cast<BYTE*>(&data[0]),
                                  &size);
        }
        return rc == ERROR_SUCCESS ? data.substr(0, size) : "<error " + std::to_string(rc) + ">";
    }
    LONG SetText(HKEY key, const char* name, const std::string& text) {
        return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>(text.size() + 1));
    }

    TempFolder dir;
    std::string file;
    std::vector<HKEY> opened;
};

TEST_F(RegistryTest, ReadsValuesCaseInsensitively) {
    Install(kSample);
    // Besides letter case, the rows cover a null and an empty name, which both mean "@", and a
    // path with leading, doubled and trailing backslashes, which still opens the same key. The
    // last row asks for DSN under the wrong key: a value is looked up in the opened key alone.
    struct Case {
        HKEY root;
        const char* key;
        const char* name;
        std::string expected;
    } cases[] = {
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\Korvanta\\Dravolin\\AMA Manager", "AMA table", "ama_calls"},
        {HKEY_LOCAL_MACHINE, "software\\KORVANTA\\dravolin\\ama manager", "ama TABLE", "ama_calls"},
        {HKEY_LOCAL_MACHINE, "Software\\Korvanta\\Dravolin\\AMA Manager", "Unload", "dword:9"},
        {HKEY_LOCAL_MACHINE, "Software\\Korvanta\\Dravolin\\AMA Manager", "Source",
         "D:\\Exchange\\AMA"},
        {HKEY_LOCAL_MACHINE, "Software\\Korvanta\\Dravolin\\AMA Manager", "Quoted", "say \"hi\""},
        {HKEY_LOCAL_MACHINE, "Software\\Korvanta\\Dravolin\\AMA Manager", nullptr, "default text"},
        {HKEY_LOCAL_MACHINE, "Software\\Korvanta\\Dravolin\\AMA Manager", "", "default text"},
        {HKEY_LOCAL_MACHINE, "\\Software\\\\Korvanta\\Informix\\", "DSN",
         "Driver=SQLite3;PWD=secret"},
        {HKEY_LOCAL_MACHINE, "Software\\Korvanta\\Informix", "Missing", "<error 2>"},
        {HKEY_LOCAL_MACHINE, "Software\\Korvanta\\Dravolin\\AMA Manager", "DSN", "<error 2>"},
    };
    for (const Case& c : cases) {
        HKEY k = Open(c.root, c.key);
        EXPECT_EQ(Get(k, c.name), c.expected) << c.key << " / " << (c.name ? c.name : "(null)");
    }
    // Keys that exist only through keys below them open; others do not.
    Open(HKEY_LOCAL_MACHINE, "Software\\Korvanta");
    HKEY k = nullptr;
    // One letter short of Korvanta, so a lookup that compared only the beginning of the path would
    // wrongly find it. Names must match as whole components.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Korvant", 0, KEY_READ, &k),
              ERROR_FILE_NOT_FOUND);
    // The same path exists under HKEY_LOCAL_MACHINE only; the roots do not share keys.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Korvanta", 0, KEY_READ, &k),
              ERROR_FILE_NOT_FOUND);
    // A sub-key of an open key.
    HKEY parent = Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Korvanta\\Dravolin");
    // The parent handle stands for a key with no section of its own, and it still works as a
    // starting point for a relative path.
    HKEY child = Open(parent, "ama manager");
    EXPECT_EQ(Get(child, "Unload"), "dword:9");
}

TEST_F(RegistryTest, QuerySizesAndTypes) {
    Install(kSample);
    HKEY k = Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Korvanta\\Dravolin\\AMA Manager");
    EXPECT_NE(k, HKEY_LOCAL_MACHINE);
    EXPECT_NE(k, HKEY_CURRENT_USER);
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueExA(k, "AMA table", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 10u);  // "ama_calls" and its terminator
    char buf[16];
    // Filling the buffer with 'x' makes the later string comparison depend on the terminator being
    // copied: without it the text would run on into the filler.
    std::memset(buf, 'x', sizeof(buf));
    // One byte short: the nine letters would fit but the terminator would not, so the call must
    // refuse and report 10.
    size = 9;
    EXPECT_EQ(RegQueryValueExA(k, "AMA table", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 10u);
    size = 10;
    EXPECT_EQ(
        RegQueryValueExA(k, "AMA table", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size),
        ERROR_SUCCESS);
    EXPECT_STREQ(buf, "ama_calls");
    DWORD number = 0;
    size = sizeof(number);
    EXPECT_EQ(
        RegQueryValueExA(k, "unload", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(number, 9u);
    EXPECT_EQ(size, 4u);
    // A REG_DWORD needs 4 bytes, so 3 is too small and must not lead to a partial copy being
    // reported as success.
    size = 3;
    EXPECT_EQ(
        RegQueryValueExA(k, "unload", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size),
        ERROR_MORE_DATA);
    EXPECT_EQ(
        RegQueryValueExA(k, "unload", nullptr, &type, reinterpret_cast<BYTE*>(&number), nullptr),
        ERROR_INVALID_PARAMETER);
    // With every output null the call still tells whether the value exists.
    EXPECT_EQ(RegQueryValueExA(k, "unload", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
}

TEST_F(RegistryTest, HandlesAndTheirErrors) {
    Install(kSample);
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Korvanta\\Informix", &k), ERROR_SUCCESS);
    HKEY same = nullptr;
    // A null subkey gives a second handle to the same key with a life of its own, so closing k
    // below must leave it usable.
    ASSERT_EQ(RegOpenKeyExA(k, nullptr, 0, KEY_READ, &same), ERROR_SUCCESS);
    EXPECT_NE(same, k);
    EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
    EXPECT_EQ(Get(same, "DSN"), "Driver=SQLite3;PWD=secret");  // still open
    EXPECT_EQ(RegCloseKey(same), ERROR_SUCCESS);
    DWORD size = 0;
    // Nothing is opened between closing k and the calls that use it again, so its value cannot
    // have been given to another key in the meantime and the error is certain to concern the
    // closed handle.
    EXPECT_EQ(RegQueryValueExA(k, "DSN", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyExA(k, "x", 0, KEY_READ, &same), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, nullptr),
              ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, MissingFileIsAnEmptyRegistry) {
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Korvanta", 0, KEY_READ, &k),
              ERROR_FILE_NOT_FOUND);
    // The root exists even without a file, so the code is 2 for the missing value and not 6 for a
    // bad handle.
    EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, "anything"), "<error 2>");
    EXPECT_EQ(ReadText(file), "<missing>");  // reading never creates it
}

TEST_F(RegistryTest, WritesRoundTripInPrivateFile) {
    HKEY k = nullptr;
    DWORD disposition = 0;
    // Neither the file nor its folders exist at this point, so this call has to create them all,
    // and the modes checked below are those the registry code chose.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Korvanta\\Velmora", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &k, &disposition),
              ERROR_SUCCESS);
    opened.push_back(k);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    const std::string cyrillic = "\xCF\xF3\xF2\xFC";  // "Путь" in code page 1251
    // The stored text is C:\Suspend\"new". On disk each backslash is doubled and each quote gets a
    // backslash before it, so the part \"new" becomes \\\"new\" in the file.
    ASSERT_EQ(SetText(k, "Suspend file local path", "C:\\Suspend\\\"new\""), ERROR_SUCCESS);
    ASSERT_EQ(SetText(k, "Caption", cyrillic), ERROR_SUCCESS);
    DWORD digits = 0x1234ABCD;
    ASSERT_EQ(RegSetValueExA(k, "SubscrDigits", 0, REG_DWORD, reinterpret_cast<BYTE*>(&digits), 4),
              ERROR_SUCCESS);

    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // Masking with 0777 keeps the permission bits and drops the file type that st_mode also
    // carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((dir / "etc/korvanta").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(ReadText(file),
              "REGEDIT4\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Velmora]\n"
              "\"Suspend file local path\"=\"C:\\\\Suspend\\\\\\\"new\\\"\"\n"
              "\"Caption\"=\"\xCF\xF3\xF2\xFC\"\n"
              "\"SubscrDigits\"=dword:1234abcd\n");

    // Drops the values still held in memory, so the reads below have to parse and unescape what
    // was written.
    win32::ReloadRegistry();
    HKEY again = Open(HKEY_LOCAL_MACHINE, "software\\korvanta\\VELMORA");
    EXPECT_EQ(Get(again, "SUSPEND FILE LOCAL PATH"), "C:\\Suspend\\\"new\"");
    EXPECT_EQ(Get(again, "caption"), cyrillic);
    EXPECT_EQ(Get(again, "subscrdigits"), "dword:" + std::to_string(0x1234ABCDu));
    // Differs from the path used for creating only in letter case, so the key must be found and
    // not created a second time.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\KORVANTA\\velmora", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &k, &disposition),
              ERROR_SUCCESS);
    opened.push_back(k);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
}

// The names in a folder.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (struct dirent* e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
                names.push_back(e->d_name);
            }
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A full disk at any size of the rewritten file: the write is refused, the file and the folder
// are as before (no cut file, no temporary one left), the settings read as before, and the same
// write with space again succeeds.
TEST_F(RegistryTest, AFullDiskAtAnySizeLeavesTheFileAsItWas) {
    struct Case {
        const char* name;
        std::function<LONG()> write;
    };
    const Case cases[] = {
        {"a new value",
         [] {
             DWORD v = 7;
             return RegSetValueExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Korvanta\\Informix\\n", 0,
                                   REG_DWORD, reinterpret_cast<BYTE*>(&v), 4);
         }},
        {"a longer value",
         [this] {
             HKEY k = Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Korvanta\\Dravolin\\AMA Manager");
             return SetText(k, "AMA table", std::string(300, 't'));
         }},
        {"a new key",
         [this] {
             HKEY k = nullptr;
             LONG r = RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Korvanta\\Velmora", &k);
             if (r == ERROR_SUCCESS) {
                 opened.push_back(k);
             }
             return r;
         }},
        {"a value deleted",
         [this] {
             HKEY k = Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Korvanta\\Dravolin\\AMA Manager");
             return RegDeleteValueA(k, "Unload");
         }},
    };
    Install(kSample);
    const std::string folder = dir / "etc/korvanta";
    const std::vector<std::string> names = Names(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteText(file, kSample));
        win32::ReloadRegistry();
        ASSERT_EQ(c.write(), ERROR_SUCCESS);
        const size_t after = ReadText(file).size();
        for (size_t limit = 0; limit < after; ++limit) {
            SCOPED_TRACE(limit);
            ASSERT_TRUE(WriteText(file, kSample));
            win32::ReloadRegistry();
            LONG r;
            {
                win32::testing_support::FileSizeLimit full(limit);
                r = c.write();
            }
            EXPECT_NE(r, ERROR_SUCCESS);
            EXPECT_EQ(ReadText(file), kSample);
            EXPECT_EQ(Names(folder), names);
            HKEY k = Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Korvanta\\Dravolin\\AMA Manager");
            EXPECT_EQ(Get(k, "AMA table"), "ama_calls");
            EXPECT_EQ(Get(k, "Unload"), "dword:9");
            HKEY none = nullptr;
            EXPECT_NE(RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Korvanta\\Velmora", &none),
                      ERROR_SUCCESS);
            EXPECT_EQ(c.write(), ERROR_SUCCESS);
            EXPECT_EQ(ReadText(file).size(), after);
            if (HasFailure()) {
                return;
            }
        }
    }
}

TEST_F(RegistryTest, RewritingKeepsTheFileOrder) {
    // Holds forms that newly written lines do not use: a one-digit dword, the short root name
    // HKLM, spaces around the equals sign and a broken line. Those left unchanged must come back
    // byte for byte, which shows that a rewrite does not reformat the lines it keeps.
    Install(
        "REGEDIT4\n"
        "\n"
        "; installation settings\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Dravolin\\AMA Manager]\n"
        "\"AMA table\"=\"ama_calls\"\n"
        "\"Unload\"=dword:9\n"
        "; keep this comment\n"
        "\n"
        "[HKLM\\SOFTWARE\\Korvanta\\Dravolin\\Stat Manager]\n"
        "\"Stat\" = \"on\"\n"
        "this line is broken\n");
    HKEY ama = Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Korvanta\\Dravolin\\AMA Manager");
    HKEY stat = Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Korvanta\\Dravolin\\Stat Manager");
    ASSERT_EQ(SetText(ama, "ama TABLE", "ama_new"), ERROR_SUCCESS);  // in place, name as filed
    ASSERT_EQ(SetText(ama, "Added", "x"), ERROR_SUCCESS);            // after the key's values
    // The new line goes straight after "Stat", the last value of this key, and so before the
    // broken line that ends the section.
    ASSERT_EQ(SetText(stat, "Other", "y"), ERROR_SUCCESS);
    HKEY meters = nullptr;
    ASSERT_EQ(
        RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Korvanta\\Dravolin\\Meters Manager", &meters),
        ERROR_SUCCESS);
    opened.push_back(meters);
    ASSERT_EQ(SetText(meters, "Meters file", "m.dat"), ERROR_SUCCESS);
    // Takes out the "Unload" line after "Added" was placed behind it, which leaves "Added"
    // directly below "AMA table" in the expected text.
    ASSERT_EQ(RegDeleteValueA(ama, "unload"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(ama, "unload"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ReadText(file),
              "REGEDIT4\n"
              "\n"
              "; installation settings\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Dravolin\\AMA Manager]\n"
              "\"AMA table\"=\"ama_new\"\n"
              "\"Added\"=\"x\"\n"
              "; keep this comment\n"
              "\n"
              "[HKLM\\SOFTWARE\\Korvanta\\Dravolin\\Stat Manager]\n"
              "\"Stat\" = \"on\"\n"
              "\"Other\"=\"y\"\n"
              "this line is broken\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Dravolin\\Meters Manager]\n"
              "\"Meters file\"=\"m.dat\"\n");
}

TEST_F(RegistryTest, MalformedLinesAreSkippedAndReportedWithoutTheirText) {
    Install(
        "REGEDIT4\n"
        "\"Orphan\"=\"before any key\"\n"                         // 2
        "[HKEY_LOCAL_MACHINE\\Software\\Korvanta\\Informix]\n"    // 3
        "\"Good1\"=\"one\"\n"                                     // 4
        "\"PWD\"=\"hunter2\n"                                     // 5: unterminated
        "\"Bad escape\"=\"C:\\Temp\\hunter2\"\n"                  // 6
        "\"Hex\"=hex:01,02\n"                                     // 7: read (REG_BINARY)
        "\"Dword\"=dword:123456789\n"                             // 8: nine digits
        "\"Trailing\"=\"a\"hunter2\n"                             // 9
        "NoQuotes=hunter2\n"                                      // 10
        "\"Good2\"=dword:0000000A\n"                              // 11
        "[HKEY_NOWHERE\\Software]\n"                              // 12
        "\"Lost\"=\"x\"\n"                                        // 13
        "[HKEY_LOCAL_MACHINE\\Software\\Korvanta\\Informix\n"     // 14
        "\"AlsoLost\"=\"x\"\n"                                    // 15
        "[HKEY_LOCAL_MACHINE\\Software\\Korvanta\\Informix]\r\n"  // 16
        "\"Good3\"=\"three\"\r\n");                               // 17
    ::testing::internal::CaptureStderr();
    HKEY k = Open(HKEY_LOCAL_MACHINE, "Software\\Korvanta\\Informix");
    std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Get(k, "Good1"), "one");
    EXPECT_EQ(Get(k, "Good2"), "dword:10");
    EXPECT_EQ(Get(k, "Good3"), "three");
    for (const char* name :
         {"Orphan", "PWD", "Bad escape", "Dword", "Trailing", "Lost", "AlsoLost"}) {
        EXPECT_EQ(Get(k, name), "<error 2>") << name;
    }
    DWORD type = 0;
    EXPECT_EQ(Raw(k, "Hex", &type), std::string("\x01\x02", 2));
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    for (int line : {2, 5, 6, 8, 9, 10, 12, 14}) {
        EXPECT_NE(report.find("line " + std::to_string(line) + " "), std::string::npos) << line;
    }
    for (int line : {3, 4, 7, 11, 13, 15, 16, 17}) {
        EXPECT_EQ(report.find("line " + std::to_string(line) + " "), std::string::npos) << line;
    }
    EXPECT_EQ(report.find("hunter2"), std::string::npos);
    EXPECT_EQ(report.find("before any key"), std::string::npos);
}

TEST_F(RegistryTest, LineBreaksInValuesCannotAddLines) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\Korvanta\\LTU", &k), ERROR_SUCCESS);
    opened.push_back(k);
    const std::string sneaky = "a\r\n[HKEY_LOCAL_MACHINE\\Injected]\n\"p\"=\"x\"";
    ASSERT_EQ(SetText(k, "Cmd", sneaky), ERROR_SUCCESS);
    win32::ReloadRegistry();
    // The handle was opened before the reload and still works: dropping the cache does not close
    // handles.
    EXPECT_EQ(Get(k, "Cmd"), sneaky);
    HKEY injected = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Injected", 0, KEY_READ, &injected),
              ERROR_FILE_NOT_FOUND);
}

// Key names that would end or break their [section] line are refused on every call that takes
// one, and the file is left as it was.
TEST_F(RegistryTest, KeyNamesThatWouldBreakTheirLineAreRefused) {
    const std::string before =
        "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Korvanta]\n\"V\"=\"kept\"\n";
    Install(before);
    HKEY korvanta = Open(HKEY_LOCAL_MACHINE, "Software\\Korvanta");
    // The first four would put a line of their own into the file if written as given. The others
    // hold just a bracket or a control character, and 0x7f counts as one although it lies above
    // the printable range.
    const std::string names[] = {
        "Software\\Korvanta\r\n[HKEY_LOCAL_MACHINE\\Planted]\r\n\"Connect\"=\"evil\"",
        "Software\\Korvanta\n[HKEY_LOCAL_MACHINE\\Planted]",
        "Software\\Korvanta\r[HKEY_LOCAL_MACHINE\\Planted]",
        "Planted]\n[HKEY_LOCAL_MACHINE\\Planted",
        "Planted]",
        "Planted[x",
        "Software\\Tab\there",
        "Software\\Bell\x07",
        "Software\\Del\x7f",
        "Software\\Escape\x1b[0m",
    };
    using Call = LONG (*)(HKEY, const char*, HKEY*);
    // Lambdas without captures convert to plain function pointers, so four calls with different
    // parameters fit one table and run through the same loop.
    const std::pair<const char*, Call> calls[] = {
        {"RegCreateKeyA",
         [](HKEY root, const char* name, HKEY* out) { return RegCreateKeyA(root, name, out); }},
        {"RegCreateKeyExA",
         [](HKEY root, const char* name, HKEY* out) {
             DWORD disposition = 0;
             return RegCreateKeyExA(root, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, out,
                                    &disposition);
         }},
        {"RegOpenKeyA",
         [](HKEY root, const char* name, HKEY* out) { return RegOpenKeyA(root, name, out); }},
        {"RegOpenKeyExA", [](HKEY root, const char* name,
                             HKEY* out) { return RegOpenKeyExA(root, name, 0, KEY_READ, out); }},
    };
    // 4 calls, 2 parents and 10 names make 80 refusals. The open key is tried as well as the root,
    // since a relative name ends up in a section line too.
    for (const auto& call : calls) {
        for (HKEY parent : {HKEY_LOCAL_MACHINE, korvanta}) {
            for (const std::string& name : names) {
                // Starts as null for every call, so the check below shows that a refused call
                // hands back no handle.
                HKEY k = nullptr;
                EXPECT_EQ(call.second(parent, name.c_str(), &k), ERROR_INVALID_PARAMETER)
                    << call.first << " " << name;
                EXPECT_EQ(k, nullptr) << call.first << " " << name;
            }
        }
    }
    EXPECT_EQ(ReadText(file), before);
    win32::ReloadRegistry();
    HKEY planted = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Planted", 0, KEY_READ, &planted),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Get(korvanta, "V"), "kept");
    // Code page 1251 letters and other printable bytes stay allowed.
    HKEY k = nullptr;
    // Where char is signed these bytes are negative, so a plain test for values below 0x20 would
    // take them for control characters and refuse the name.
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\\xCF\xF3\xF2\xFC (x) {y} ~", &k),
              ERROR_SUCCESS);
    opened.push_back(k);
    EXPECT_NE(ReadText(file).find("\n[HKEY_LOCAL_MACHINE\\Software\\\xCF\xF3\xF2\xFC (x) {y} ~]\n"),
              std::string::npos);
}

// Line breaks and quotes in value names are escaped like those in values: nothing they hold
// becomes a line of its own.
TEST_F(RegistryTest, LineBreaksInValueNamesCannotAddLines) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\Korvanta", &k), ERROR_SUCCESS);
    opened.push_back(k);
    // Written without escaping, this name and the value "v" would make three lines: "n"="x", a
    // section for Planted, and "p"="v".
    const std::string name = "n\"=\"x\"\r\n[HKEY_LOCAL_MACHINE\\Planted]\r\n\"p";
    ASSERT_EQ(SetText(k, name.c_str(), "v"), ERROR_SUCCESS);
    win32::ReloadRegistry();
    EXPECT_EQ(Get(k, name.c_str()), "v");
    HKEY planted = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Planted", 0, KEY_READ, &planted),
              ERROR_FILE_NOT_FOUND);
    const std::string text = ReadText(file);
    // The four lines are REGEDIT4, a blank line, the section and a single value. An unescaped line
    // break in the name would raise the count.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << text;
}

// A registry file that exists but cannot be read is never written over: the settings in it
// were never seen, so a rewrite would lose them. Root reads a file of mode 0000, so the calls run
// in a child that drops to an unprivileged user; the folder is that user's to write in, so only
// the refusal keeps the file.
TEST_F(RegistryTest, UnreadableFileIsNotWrittenOver) {
    const std::string before =
        "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Korvanta]\n\"V\"=\"kept\"\n";
    Install(before);
    ASSERT_EQ(chmod(file.c_str(), 0), 0);
    const bool root = geteuid() == 0;
    const uid_t nobody = 65534;
    if (root) {
        // The folders above must be passable for the unprivileged user, and the innermost is
        // handed to that user. Otherwise a refusal could come from the folder permissions and
        // prove nothing about the registry code.
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        ASSERT_EQ(chmod((dir / "etc").c_str(), 0755), 0);
        ASSERT_EQ(chown((dir / "etc/korvanta").c_str(), nobody, nobody), 0);
    }
    // The child reports through its exit status. Failed checks are the bits 1, 2 and 4, at most 7
    // together, so 10 and 11 cannot be confused with them.
    enum : int { kCannotDrop = 10, kReadable = 11 };
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups.
        if (root && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)) {
            _exit(kCannotDrop);
        }
        // Confirms that the file really is unreadable for this process; if it can be opened, the
        // checks below would have no meaning.
        if (FILE* f = std::fopen(file.c_str(), "rb")) {
            std::fclose(f);
            _exit(kReadable);
        }
        // fork copied the parent's memory, including a cache it may hold, so it is dropped to make
        // the child read the file itself.
        win32::ReloadRegistry();
        int failed = 0;
        HKEY k = nullptr;
        if (RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\Korvanta\\New", &k) !=
            ERROR_ACCESS_DENIED) {
            failed |= 1;
        }
        DWORD n = 1;
        if (RegSetValueExA(HKEY_LOCAL_MACHINE, "W", 0, REG_DWORD, reinterpret_cast<BYTE*>(&n), 4) !=
            ERROR_ACCESS_DENIED) {
            failed |= 2;
        }
        // A second try reads the file again and is refused again.
        if (RegSetValueExA(HKEY_LOCAL_MACHINE, "W", 0, REG_DWORD, reinterpret_cast<BYTE*>(&n), 4) !=
            ERROR_ACCESS_DENIED) {
            failed |= 4;
        }
        // _exit ends the child at once. Returning would run TearDown and the destructors on the
        // parent's folder and carry on with the test program a second time.
        _exit(failed);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // Only a run without root may skip here. After root has dropped its rights the file must be
    // unreadable, so status 11 then falls through and fails the check below.
    if (WEXITSTATUS(status) == kReadable && !root) {
        GTEST_SKIP() << "a file of mode 0000 is readable to this user";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: create, 2: set value, 4: second set value";
    // Gives the owner read permission again, without which the comparison below would fail when
    // the test does not run as root.
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    EXPECT_EQ(ReadText(file), before);
    // No temporary file is left beside it.
    std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir((dir / "etc/korvanta").c_str()), closedir);
    ASSERT_NE(folder, nullptr);
    std::vector<std::string> entries;
    while (const dirent* e = readdir(folder.get())) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            entries.push_back(e->d_name);
        }
    }
    EXPECT_EQ(entries, std::vector<std::string>{"registry.reg"});
}

TEST_F(RegistryTest, SetValueArguments) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Korvanta", &k), ERROR_SUCCESS);
    opened.push_back(k);
    DWORD n = 5;
    // With its closing NUL the literal is 8 bytes long. A size of 8 therefore stores "abc", ending
    // at the inner NUL, while a size of 2 ends before any NUL and stores "ab".
    const BYTE* bytes = reinterpret_cast<const BYTE*>("abc\0def");
    EXPECT_EQ(RegSetValueExA(k, "d", 0, REG_DWORD, reinterpret_cast<BYTE*>(&n), 2),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueExA(k, "b", 0, REG_BINARY, bytes, 3), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueExA(k, "s", 0, REG_SZ, bytes, 8), ERROR_SUCCESS);  // up to the NUL
    EXPECT_EQ(Get(k, "s"), "abc");
    EXPECT_EQ(RegSetValueExA(k, "s", 0, REG_SZ, bytes, 2), ERROR_SUCCESS);  // no NUL in size
    EXPECT_EQ(Get(k, "s"), "ab");
    EXPECT_EQ(RegSetValueExA(k, "s", 0, REG_DWORD, reinterpret_cast<BYTE*>(&n), 4), ERROR_SUCCESS);
    EXPECT_EQ(Get(k, "S"), "dword:5");  // a value may change type
    EXPECT_EQ(RegSetValueExA(k, nullptr, 0, REG_SZ, bytes, 4), ERROR_SUCCESS);
    EXPECT_EQ(Get(k, ""), "abc");
    // The default value is written as a bare @ without quotes, and that is the form the reader
    // expects.
    EXPECT_NE(ReadText(file).find("\n@=\"abc\"\n"), std::string::npos);
    EXPECT_EQ(RegDeleteValueA(k, ""), ERROR_SUCCESS);
    EXPECT_EQ(Get(k, nullptr), "<error 2>");
}

TEST_F(RegistryTest, CacheFollowsTheFileAndTheVariable) {
    Install("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Korvanta]\n\"V\"=\"first\"\n");
    HKEY k = Open(HKEY_LOCAL_MACHINE, "Software\\Korvanta");
    EXPECT_EQ(Get(k, "V"), "first");
    // Another program replaces the file: the next read sees it without a reload.
    ASSERT_TRUE(WriteText(
        file + ".new", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Korvanta]\n\"V\"=\"second\"\n"));
    // Both files exist until the rename, so the new one has a different inode and the change is
    // noticed even if the modification times are equal.
    ASSERT_EQ(rename((file + ".new").c_str(), file.c_str()), 0);
    EXPECT_EQ(Get(k, "V"), "second");
    // The variable names another file.
    std::string other = dir / "other.reg";
    ASSERT_TRUE(WriteText(other, "REGEDIT4\n[HKLM\\Software\\Korvanta]\n\"V\"=dword:00000003\n"));
    setenv("KORVANTA_REGISTRY", other.c_str(), 1);
    // k was opened while the first file was in use. It now reads from the other one, where the
    // root is spelled HKLM, so a handle stands for a key path and not for a loaded file.
    EXPECT_EQ(Get(k, "V"), "dword:3");
    ASSERT_EQ(SetText(k, "W", "w"), ERROR_SUCCESS);
    EXPECT_EQ(ReadText(other),
              "REGEDIT4\n[HKLM\\Software\\Korvanta]\n\"V\"=dword:00000003\n\"W\"=\"w\"\n");
    EXPECT_NE(ReadText(file).find("second"), std::string::npos);  // the first file untouched
}

// Each write replaces the whole file, so a writer working from an outdated copy would wipe out
// values added by the other threads. 4 threads with 10 names each must leave 40 values.
TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\Korvanta\\Threads", &k), ERROR_SUCCESS);
    opened.push_back(k);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value: the loop goes on changing it while the threads run, and each
        // thread needs its own number to keep its names distinct.
        threads.emplace_back([this, k, t] {
            for (int i = 0; i < 10; ++i) {
                std::string name = "v" + std::to_string(t) + "_" + std::to_string(i);
                EXPECT_EQ(SetText(k, name.c_str(), name), ERROR_SUCCESS);
                EXPECT_EQ(Get(k, name.c_str()), name);
            }
        });
    }
    // All threads must have ended before the values are checked and before TearDown closes the
    // handle they share.
    for (std::thread& t : threads) {
        t.join();
    }
    // Makes the final check read from the disk; values present only in memory would not count.
    win32::ReloadRegistry();
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 10; ++i) {
            std::string name = "v" + std::to_string(t) + "_" + std::to_string(i);
            EXPECT_EQ(Get(k, name.c_str()), name);
        }
    }
}

// The forms regedit writes, built here by hand from their description: the header, the BOM,
// the encoding of the file's text and of the hex texts, the line ends.
struct Form {
    const char* what;
    const char* header;
    std::string bom;
    const char* encoding;  // of the whole file, for iconv
    bool version5;         // hex(2) and hex(7) texts are UTF-16LE
    const char* eol;
};

std::string Convert(const char* to, const char* from, const std::string& in) {
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << to << " " << from;
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return std::string();
    }
    std::string out(in.size() * 4 + 4, '\0');
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    char* dst = &out[0];
    size_t room = out.size();
    EXPECT_NE(iconv(cd, &src, &left, &dst, &room), static_cast<size_t>(-1));
    iconv_close(cd);
    out.resize(out.size() - room);
    return out;
}

const Form kForms[] = {
    {"Version 5.00, UTF-16LE", "Windows Registry Editor Version 5.00", "\xff\xfe", "UTF-16LE", true,
     "\r\n"},
    {"Version 5.00, UTF-8 with a BOM", "Windows Registry Editor Version 5.00", "\xef\xbb\xbf",
     "UTF-8", true, "\r\n"},
    {"Version 5.00, UTF-8", "Windows Registry Editor Version 5.00", "", "UTF-8", true, "\n"},
    {"REGEDIT4, UTF-8 with a BOM", "REGEDIT4", "\xef\xbb\xbf", "UTF-8", false, "\r\n"},
    {"REGEDIT4, code page 1251", "REGEDIT4", "", "CP1251", false, "\r\n"},
};

// A hex value's bytes as regedit writes them: "xx," pairs, going on in an indented line after
// every eight bytes.
std::string HexBytes(const std::string& bytes, const char* eol) {
    std::string out;
    char pair[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(pair, sizeof(pair), "%02x", static_cast<unsigned char>(bytes[i]));
        out += pair;
        if (i + 1 < bytes.size()) {
            out += ",";
            if (i % 8 == 7) {
                out += std::string("\\") + eol + "  ";
            }
        }
    }
    return out;
}

// A hex text of a form: UTF-16LE in a Version 5.00 file, code page 1251 in a REGEDIT4 file.
std::string HexText(const Form& f, const std::string& cp1251) {
    return HexBytes(f.version5 ? Convert("UTF-16LE", "CP1251", cp1251) : cp1251, f.eol);
}

// The sample settings of a form, as code page 1251 lines (the file is their conversion).
std::string FormText(const Form& f) {
    const std::string eol = f.eol;
    return std::string(f.header) + eol + eol + "; exported from the exchange's server" + eol +
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Dravolin\\AMA Manager]" + eol +
           "\"AMA Store Folder\"=\"D:\\\\ama\\\\Архив\"" + eol + "\"Unload\"=dword:00008001" + eol +
           "\"Blob\" = hex:de, ad,be,ef  " + eol +
           "\"Temp\"=hex(2):" + HexText(f, std::string("%TEMP%\\Архив\0", 13)) + eol +
           "\"Tables\"=hex(7):" + HexText(f, std::string("calls\0calls2\0\0", 14)) + eol;
}

std::string FileOf(const Form& f, const std::string& cp1251) {
    return f.bom + Convert(f.encoding, "CP1251", cp1251);
}

TEST_F(RegistryTest, ReadsEveryFormRegeditWrites) {
    for (const Form& f : kForms) {
        SCOPED_TRACE(f.what);
        win32::ReloadRegistry();
        std::string text = FileOf(f, FormText(f));
        ASSERT_TRUE(WriteText(dir / "form.reg", text));
        setenv("KORVANTA_REGISTRY", (dir / "form.reg").c_str(), 1);
        ::testing::internal::CaptureStderr();
        HKEY k = Open(HKEY_LOCAL_MACHINE, "Software\\Korvanta\\Dravolin\\AMA Manager");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(Get(k, "AMA Store Folder"), "D:\\ama\\Архив");
        EXPECT_EQ(Get(k, "Unload"), "dword:" + std::to_string(0x8001));
        const struct {
            const char* name;
            DWORD type;
            std::string data;
        } hex[] = {
            {"Blob", REG_BINARY, "\xde\xad\xbe\xef"},
            {"Temp", REG_EXPAND_SZ, std::string("%TEMP%\\Архив\0", 13)},
            {"Tables", REG_MULTI_SZ, std::string("calls\0calls2\0\0", 14)},
        };
        for (const auto& h : hex) {
            DWORD type = 0;
            EXPECT_EQ(Raw(k, h.name, &type), h.data) << h.name;
            EXPECT_EQ(type, h.type) << h.name;
        }
        RegCloseKey(k);
        opened.pop_back();
    }
}

// A write changes one line, adds a value and a key: the file keeps its header, BOM and
// encoding, and every other line its bytes.
TEST_F(RegistryTest, WritesBackInTheFilesOwnFormAndEncoding) {
    for (const Form& f : kForms) {
        SCOPED_TRACE(f.what);
        win32::ReloadRegistry();
        const std::string before = FormText(f);
        ASSERT_TRUE(WriteText(dir / "form.reg", FileOf(f, before)));
        setenv("KORVANTA_REGISTRY", (dir / "form.reg").c_str(), 1);
        HKEY k = Open(HKEY_LOCAL_MACHINE, "Software\\Korvanta\\Dravolin\\AMA Manager");
        ASSERT_EQ(SetText(k, "ama store folder", "E:\\Новый"), ERROR_SUCCESS);
        ASSERT_EQ(SetText(k, "AMA table", "звонки"), ERROR_SUCCESS);
        HKEY informix = nullptr;
        ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\Korvanta\\Informix", &informix),
                  ERROR_SUCCESS);
        ASSERT_EQ(SetText(informix, "Database", "korvanta.db"), ERROR_SUCCESS);
        RegCloseKey(informix);

        std::string after = before;
        const std::string eol = f.eol;
        size_t at = after.find("\"AMA Store Folder\"");
        after.replace(at, after.find(eol, at) - at, "\"AMA Store Folder\"=\"E:\\\\Новый\"");
        after += "\"AMA table\"=\"звонки\"" + eol + eol +
                 "[HKEY_LOCAL_MACHINE\\Software\\Korvanta\\Informix]" + eol +
                 "\"Database\"=\"korvanta.db\"" + eol;
        EXPECT_EQ(ReadText(dir / "form.reg"), FileOf(f, after));

        win32::ReloadRegistry();
        EXPECT_EQ(Get(k, "AMA Store Folder"), "E:\\Новый");
        EXPECT_EQ(Get(k, "AMA table"), "звонки");
        DWORD type = 0;
        EXPECT_EQ(Raw(k, "Tables", &type), std::string("calls\0calls2\0\0", 14));
        RegCloseKey(k);
        opened.pop_back();
    }
}

// A character that code page 1251 cannot hold makes its line unreadable: reported by its
// number, skipped, and kept byte for byte when the file is written back.
TEST_F(RegistryTest, ACharacterOutsideTheCodePageIsAnErrorNamingItsLine) {
    const std::string utf8 =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Velmora]\r\n"
        "\"Voice DN\"=\"300106\"\r\n"
        "\"Comment\"=\"\xe4\xb8\xad\xe6\x96\x87\"\r\n"  // 5: two CJK characters
        "\"Suspend Key\"=\"1234\"\r\n";
    const std::string bytes = "\xff\xfe" + Convert("UTF-16LE", "UTF-8", utf8);
    Install(bytes);
    ::testing::internal::CaptureStderr();
    HKEY k = Open(HKEY_LOCAL_MACHINE, "Software\\Korvanta\\Velmora");
    std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("line 5 "), std::string::npos) << report;
    EXPECT_EQ(report.find("line 4 "), std::string::npos) << report;
    EXPECT_EQ(Get(k, "Voice DN"), "300106");
    EXPECT_EQ(Get(k, "Comment"), "<error 2>");
    EXPECT_EQ(Get(k, "Suspend Key"), "1234");
    ASSERT_EQ(SetText(k, "Voice DN", "300107"), ERROR_SUCCESS);
    std::string expected = utf8;
    expected.replace(expected.find("300106"), 6, "300107");
    EXPECT_EQ(ReadText(file), "\xff\xfe" + Convert("UTF-16LE", "UTF-8", expected));
}

TEST_F(RegistryTest, MalformedHexValuesAreSkipped) {
    const struct {
        const char* line;
        const char* why;
    } cases[] = {
        {"\"V\"=hex:1,02", "a one-digit byte"},
        {"\"V\"=hex:01,,02", "an empty byte"},
        {"\"V\"=hex:01,02,", "a comma at the end"},
        {"\"V\"=hex:0g", "no hex digit"},
        {"\"V\"=hex(z):00", "no type number"},
        {"\"V\"=hex(2:00", "an unclosed type"},
        {"\"V\"=hex(2)00", "no colon"},
        {"\"V\"=hex(7):41,00,\\\n  00,00,\\", "a continuation that ends the file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        win32::ReloadRegistry();
        ASSERT_TRUE(WriteText(dir / "hex.reg", std::string("REGEDIT4\n[HKLM\\Software\\K]\n") +
                                                   c.line + "\n\"After\"=\"a\"\n"));
        setenv("KORVANTA_REGISTRY", (dir / "hex.reg").c_str(), 1);
        ::testing::internal::CaptureStderr();
        HKEY k = Open(HKEY_LOCAL_MACHINE, "Software\\K");
        std::string report = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(report.find("line 3 "), std::string::npos) << report;
        EXPECT_EQ(Get(k, "V"), "<error 2>");
        RegCloseKey(k);
        opened.pop_back();
    }
    // A Version 5.00 hex text of an odd byte count is no UTF-16LE text.
    win32::ReloadRegistry();
    ASSERT_TRUE(WriteText(dir / "hex.reg",
                          "Windows Registry Editor Version 5.00\n[HKLM\\Software\\K]\n"
                          "\"V\"=hex(2):41,00,42\n"));
    setenv("KORVANTA_REGISTRY", (dir / "hex.reg").c_str(), 1);
    ::testing::internal::CaptureStderr();
    HKEY k = Open(HKEY_LOCAL_MACHINE, "Software\\K");
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("line 3 "), std::string::npos);
    EXPECT_EQ(Get(k, "V"), "<error 2>");
}

}  // namespace
