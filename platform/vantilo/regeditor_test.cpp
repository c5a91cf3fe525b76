#include "platform/vantilo/regeditor.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "platform/win32/registry.h"
#include "platform/win32/test_folder.h"
#include "platform/win32/test_registry.h"

using namespace win32::testing_support;

namespace {

// The cases depend on details here: Unload is a dword, so reading it as text gives -13, while
// SupplDigitField is a text whose leading blank still lets it read as 16. Area Code and MCA Node
// are texts that are no numbers, and their data must not show up in an error message.
const char kRegistry[] =
    "REGEDIT4\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Dravolin\\AMA Manager]\r\n"
    "\"AMA table\"=\"ama_calls\"\r\n"
    "\"Unload\"=dword:00000009\r\n"
    "\"SupplDigitField\"=\" 16\"\r\n"
    "\"Area Code\"=\"Driver=X;PWD=s3cret\"\r\n"
    "\"AMA Store Folder\"=\"D:\\\\ama\\\\Архив\"\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Dravolin\\CDR Manager]\r\n"
    "\"Transfer Directory\"=\"C:\\\\transfer\"\r\n"
    "\"CopyCDRmode\"=dword:00000005\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Korvanta\\Velmora]\r\n"
    "\"Voice DN\"=\"5551234\"\r\n"
    "\"MCA Node\"=\"2x\"\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\Korvanta\\LTU]\r\n"
    "\"CmdPfx\"=\"#LTU\"\r\n";

class RegEditorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no test runs without
        // its prepared registry.
        ASSERT_TRUE(tmp_.ok());
        ASSERT_TRUE(registry_.Use(tmp_ / "registry.reg", kRegistry));
        editor_.SetOperationMode(5, nullptr);
    }

    // Members are destroyed in reverse order, so the folder, declared first, outlives the registry
    // whose file lies in it.
    TempFolder tmp_;
    TestRegistry registry_;
    CRegEditor editor_;
};

const char kDravolin[] = "SOFTWARE\\Korvanta\\Dravolin";

// Text reads: found values replace the variable, missing ones keep its default, and the error
// text names the key and the value that failed, never a value's data.
TEST_F(RegEditorTest, TextReadsKeepDefaultsAndNameKeyAndValue) {
    // The rows cover differing letter case, a null section, a key path ending in a backslash with
    // an empty section, and three failures: a missing value in a present key (AMA Table2), a
    // missing key (Stat Manager) and a dword read as text (Unload).
    struct Case {
        HKEY root;
        const char* keyPath;
        const char* section;
        const char* value;
        const char* expected;  // the variable afterwards
        int rc;
        const char* errorNames;  // key named in the error text
    } cases[] = {
        {HKEY_LOCAL_MACHINE, kDravolin, "AMA Manager", "AMA table", "ama_calls", 0, nullptr},
        {HKEY_LOCAL_MACHINE, "software\\KORVANTA\\dravolin", "ama manager", "ama TABLE",
         "ama_calls", 0, nullptr},
        {HKEY_LOCAL_MACHINE, kDravolin, "AMA Manager", "AMA Store Folder", "D:\\ama\\Архив", 0,
         nullptr},
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\Korvanta\\Dravolin\\CDR Manager", nullptr,
         "Transfer Directory", "C:\\transfer", 0, nullptr},
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\Korvanta\\Dravolin\\CDR Manager\\", "",
         "Transfer Directory", "C:\\transfer", 0, nullptr},
        {HKEY_LOCAL_MACHINE, "Software\\Korvanta", "Velmora", "Voice DN", "5551234", 0, nullptr},
        {HKEY_CURRENT_USER, "Software\\Korvanta", "LTU", "CmdPfx", "#LTU", 0, nullptr},
        {HKEY_LOCAL_MACHINE, kDravolin, "AMA Manager", "AMA Table2", "default", -2,
         "HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Dravolin\\AMA Manager"},
        {HKEY_LOCAL_MACHINE, kDravolin, "Stat Manager", "Stat result table", "default", -2,
         "HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Dravolin\\Stat Manager"},
        {HKEY_LOCAL_MACHINE, kDravolin, "AMA Manager", "Unload", "default", -13,
         "HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Dravolin\\AMA Manager"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Refilled for each row, so "default" afterwards shows that the failed read left the
        // variable alone.
        CSString text("default");
        EXPECT_EQ(editor_.InitEditStr(c.root, c.value, c.section, c.keyPath, text), c.rc);
        EXPECT_STREQ(text, c.expected);
        if (c.errorNames == nullptr) {
            EXPECT_STREQ(editor_.GetErrorText(), "");
        } else {
            EXPECT_NE(strstr(editor_.GetErrorText(), c.errorNames), nullptr)
                << editor_.GetErrorText();
            EXPECT_NE(strstr(editor_.GetErrorText(), c.value), nullptr);
        }
    }
}

TEST_F(RegEditorTest, NumberReadsKeepDefaultsAndNeverShowData) {
    struct Case {
        const char* keyPath;
        const char* section;
        const char* value;
        int expected;
        int rc;
    } cases[] = {
        {kDravolin, "AMA Manager", "Unload", 9, 0},
        {kDravolin, "AMA Manager", "SupplDigitField", 77, -13},  // a text, not a REG_DWORD
        {"SOFTWARE\\Korvanta\\Dravolin\\CDR Manager", nullptr, "CopyCDRmode", 5, 0},
        {kDravolin, "Stat Manager", "IVC Stat Hours", 77, -2},   // missing value
        {"SOFTWARE\\Korvanta\\Nowhere", "X", "Unload", 77, -2},  // missing key
        {"Software\\Korvanta", "Velmora", "MCA Node", 77, -13},  // "2x" is no number
        {kDravolin, "AMA Manager", "Area Code", 77, -13},        // a connection text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        int number = 77;
        EXPECT_EQ(editor_.InitIntStr(HKEY_LOCAL_MACHINE, c.value, c.section, c.keyPath, number),
                  c.rc);
        EXPECT_EQ(number, c.expected);
        if (c.rc < 0) {
            const char* error = editor_.GetErrorText();
            EXPECT_NE(strstr(error, c.value), nullptr) << error;
            EXPECT_NE(strstr(error, c.keyPath), nullptr) << error;
            EXPECT_EQ(strstr(error, "s3cret"), nullptr) << error;
            EXPECT_EQ(strstr(error, "2x"), nullptr) << error;
        }
    }
}

// A number setting given as text is not guessed at: "8001" read as decimal is 0x1F41, another
// set of tasks than the 0x8001 meant. It is refused with a log line naming it; the default stays.
TEST_F(RegEditorTest, ANumberGivenAsTextIsRefusedAndLogged) {
    ASSERT_TRUE(registry_.Use(tmp_ / "registry.reg",
                              "REGEDIT4\r\n\r\n"
                              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Dravolin\\AMA Manager]\r\n"
                              "\"Unload\"=\"8001\"\r\n"
                              "\"SupplDigitField\"=hex(2):31,36,00\r\n"
                              "\"Tables\"=hex:01,00,00,00\r\n"));
    for (const char* value : {"Unload", "SupplDigitField", "Tables"}) {
        SCOPED_TRACE(value);
        int number = 1;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(editor_.InitIntStr(HKEY_LOCAL_MACHINE, value, "AMA Manager", kDravolin, number),
                  -13);
        std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(number, 1);
        EXPECT_NE(said.find(value), std::string::npos) << said;
    }
    const std::string log = ReadText(tmp_ / "RegistryLog.txt");
    for (const char* value : {"\"Unload\"", "\"SupplDigitField\"", "\"Tables\""}) {
        EXPECT_NE(log.find(value), std::string::npos) << log;
    }
    EXPECT_NE(log.find("\t-13\tInitIntStr()\t"), std::string::npos) << log;
    EXPECT_NE(log.find("AMA Manager"), std::string::npos) << log;
    EXPECT_EQ(log.find("8001"), std::string::npos) << "the data never reaches the log";
}

TEST_F(RegEditorTest, ReadsBelowAKeyTheHostOpened) {
    HKEY host = nullptr;
    // A null subkey opens the root itself, which gives a handle to pass as root in place of the
    // constant.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, nullptr, 0, KEY_READ, &host), ERROR_SUCCESS);
    CSString text;
    EXPECT_EQ(editor_.InitEditStr(host, "cmdpfx", "LTU", "Software\\Korvanta", text), 0);
    EXPECT_STREQ(text, "#LTU");
    EXPECT_EQ(editor_.InitEditStr(host, "Comment", "LTU", "Software\\Korvanta", text), -2);
    EXPECT_STREQ(text, "#LTU");  // the previous text is the default of the next read
    // Only the part below the root is compared, since RootName has names just for the predefined
    // roots it lists.
    EXPECT_NE(strstr(editor_.GetErrorText(), "Software\\Korvanta\\LTU"), nullptr);
    // The editor closes only keys it opened itself; the root stays the caller's to close.
    RegCloseKey(host);
}

TEST_F(RegEditorTest, SaveWritesAValueThatReadsBack) {
    // Meters Manager is absent from kRegistry, so this save has to create the key.
    EXPECT_EQ(editor_.SaveEditStr(HKEY_LOCAL_MACHINE, "Meters file", "Meters Manager", kDravolin,
                                  "dayweek.701"),
              0);
    // Names an existing value in other letter case. Reading "AMA table" below must give the new
    // text, which shows that the old value was replaced and no second one was added beside it.
    EXPECT_EQ(editor_.SaveEditStr(HKEY_LOCAL_MACHINE, "AMA TABLE", "ama manager", kDravolin,
                                  "ama_calls2"),
              0);
    win32::ReloadRegistry();
    CRegEditor reader;
    CSString text;
    EXPECT_EQ(
        reader.InitEditStr(HKEY_LOCAL_MACHINE, "meters FILE", "Meters Manager", kDravolin, text),
        0);
    EXPECT_STREQ(text, "dayweek.701");
    EXPECT_EQ(reader.InitEditStr(HKEY_LOCAL_MACHINE, "AMA table", "AMA Manager", kDravolin, text),
              0);
    EXPECT_STREQ(text, "ama_calls2");
    // The other values of the file are kept.
    int unload = 0;
    EXPECT_EQ(reader.InitIntStr(HKEY_LOCAL_MACHINE, "Unload", "AMA Manager", kDravolin, unload), 0);
    EXPECT_EQ(unload, 9);
    // Searches the raw file, so the saved text must have reached the disk.
    std::string file = ReadText(tmp_ / "registry.reg");
    EXPECT_NE(file.find("dayweek.701"), std::string::npos);
}

TEST_F(RegEditorTest, NullArgumentsAndOperationMode) {
    CSString text("kept");
    int number = 3;
    // Each of the three calls has exactly one null argument: the value name, the root, then the
    // text to save.
    EXPECT_EQ(editor_.InitEditStr(HKEY_LOCAL_MACHINE, nullptr, "AMA Manager", kDravolin, text),
              -87);
    EXPECT_EQ(editor_.InitIntStr(nullptr, "Unload", "AMA Manager", kDravolin, number), -87);
    EXPECT_EQ(editor_.SaveEditStr(HKEY_LOCAL_MACHINE, "v", "AMA Manager", kDravolin, nullptr), -87);
    EXPECT_STREQ(text, "kept");
    EXPECT_EQ(number, 3);
    EXPECT_STRNE(editor_.GetErrorText(), "");

    CRegEditor fresh;
    EXPECT_STREQ(fresh.GetErrorText(), "");
    // The first call returns the initial mode 0, the second the 5 just set.
    EXPECT_EQ(fresh.SetOperationMode(5, nullptr), 0);
    EXPECT_EQ(fresh.SetOperationMode(5, nullptr), 5);
}

}  // namespace
