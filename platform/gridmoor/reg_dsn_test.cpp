/*
 * Tests the registry lookups against a registry loaded from text that each test supplies. Use must
 * run before any lookup, because it writes the text to a temporary folder and puts the test
 * registry in place. The tests cover the joined texts, the refusal of names that are not plain,
 * and the codes for missing values. Outputs are preset to "kept" in the failure cases, so any
 * write to them shows up.
 */
#include "platform/gridmoor/reg_dsn.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/test_folder.h"
#include "platform/win32/test_registry.h"

using namespace win32::testing_support;

namespace {

const char kKorvanta[] = "Software\\Korvanta";

class RegDsnTest : public ::testing::Test {
  protected:
    // The ASSERT macros return from the enclosing function, which must therefore return void. The
    // folder is checked first because the registry file's path is built from it.
    void Use(const std::string& text) {
        ASSERT_TRUE(tmp_.ok());
        ASSERT_TRUE(registry_.Use(tmp_ / "registry.reg", text));
    }

    // Declared before registry_, so it is destroyed after it: the folder outlasts the registry
    // that uses a file in it.
    TempFolder tmp_;
    TestRegistry registry_;
};

// Node4 holds a value with ';' and '=' for the refusal test. The key is spelled SOFTWARE here and
// Software in kKorvanta, so the lookups also depend on key names matching without regard to case.
const char kInformix[] =
    "REGEDIT4\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Informix]\r\n"
    "\"Connect\"=\"Driver=SQLite3;Database=/var/lib/korvanta/\"\r\n"
    "\"Database\"=\"exchange.db\"\r\n"
    "\"Node3\"=\"node3.db\"\r\n"
    "\"Node4\"=\"x;PWD=planted\"\r\n";

TEST_F(RegDsnTest, ConnectionTextsFromTheInformixSection) {
    Use(kInformix);
    CSString text;
    EXPECT_EQ(gfGetRegDSN(HKEY_LOCAL_MACHINE, kKorvanta, "Informix", text, nullptr), 0);
    EXPECT_STREQ(text.GetText(), "Driver=SQLite3;Database=/var/lib/korvanta/exchange.db");
    EXPECT_EQ(gfGetRegDSN(HKEY_LOCAL_MACHINE, kKorvanta, "informix", text, "node3.db"), 0);
    EXPECT_STREQ(text.GetText(), "Driver=SQLite3;Database=/var/lib/korvanta/node3.db");
    EXPECT_EQ(gfGetRegDSN(HKEY_LOCAL_MACHINE, kKorvanta, "Informix", text, ""), 0);
    EXPECT_STREQ(text.GetText(), "Driver=SQLite3;Database=/var/lib/korvanta/exchange.db");

    CSString part1;
    CSString part2;
    EXPECT_EQ(gfGetRegDSN(HKEY_LOCAL_MACHINE, kKorvanta, "Informix", part1, part2), 0);
    EXPECT_STREQ(part1.GetText(), "Driver=SQLite3;Database=/var/lib/korvanta/");
    EXPECT_STREQ(part2.GetText(), "exchange.db");

    CSString name;
    EXPECT_EQ(gfGetReleaseDBName(HKEY_LOCAL_MACHINE, kKorvanta, "Informix", 3, nullptr, name), 0);
    EXPECT_STREQ(name.GetText(), "node3.db");
    // Clears the earlier result, so the short overload must fetch "node3.db" itself for the next
    // check to pass.
    name.Assign("");
    EXPECT_EQ(gfGetReleaseDBName(3, nullptr, name), 0);
    EXPECT_STREQ(name.GetText(), "node3.db");
}

TEST_F(RegDsnTest, ANameThatWouldAddAttributesIsRefused) {
    Use(kInformix);
    struct Case {
        const char* name;
        bool plain;
    };
    const Case cases[] = {
        {"exchange.db", true}, {"mncommon", true}, {"a;PWD=x", false}, {"{a}", false},
        {"a=b", false},        {"a\r\nb", false},  {"", false},        {nullptr, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gfIsPlainDBName(c.name), c.plain) << (c.name ? c.name : "(null)");
    }
    CSString text("kept");
    EXPECT_EQ(gfGetRegDSN(HKEY_LOCAL_MACHINE, kKorvanta, "Informix", text, "x;Uid=other"), -9);
    EXPECT_STREQ(text.GetText(), "kept");
    CSString name("kept");
    EXPECT_EQ(gfGetReleaseDBName(4, nullptr, name), -9);  // the registry's node name is checked too
    EXPECT_STREQ(name.GetText(), "kept");
}

TEST_F(RegDsnTest, MissingValuesFailAndLeaveTheOutputs) {
    // Only Connect is present, so a call that also needs Database or a node value gets -2.
    Use("REGEDIT4\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Informix]\r\n"
        "\"Connect\"=\"Driver=SQLite3;Database=\"\r\n");
    CSString text("kept");
    EXPECT_EQ(gfGetRegDSN(HKEY_LOCAL_MACHINE, kKorvanta, "Informix", text, nullptr), -2);
    EXPECT_STREQ(text.GetText(), "kept");
    // A name from the caller means Database is never read, so its absence does not matter here.
    EXPECT_EQ(gfGetRegDSN(HKEY_LOCAL_MACHINE, kKorvanta, "Informix", text, "a.db"), 0);
    EXPECT_STREQ(text.GetText(), "Driver=SQLite3;Database=a.db");
    CSString part1("kept");
    CSString part2("kept");
    // Connect is read successfully before Database fails, yet part1 must still be "kept": neither
    // part is handed out until both are read.
    EXPECT_EQ(gfGetRegDSN(HKEY_LOCAL_MACHINE, kKorvanta, "Informix", part1, part2), -2);
    EXPECT_STREQ(part1.GetText(), "kept");
    EXPECT_STREQ(part2.GetText(), "kept");
    EXPECT_EQ(gfGetRegDSN(HKEY_LOCAL_MACHINE, kKorvanta, "Other", text, "a.db"), -2);
    CSString name("kept");
    EXPECT_EQ(gfGetReleaseDBName(7, nullptr, name), -2);
    EXPECT_STREQ(name.GetText(), "kept");
    EXPECT_EQ(gfGetRegDSN(HKEY_LOCAL_MACHINE, nullptr, "Informix", text, nullptr), -6);
}

}  // namespace
