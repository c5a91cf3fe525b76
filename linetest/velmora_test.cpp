/*
 * Checks the exported line-test and suspension-manager functions against a registry loaded from
 * text and a folder made for the test. Two tables of calls let a test sweep a whole group of
 * exports and compare each answer with -6, the code for an object that does not exist. The two
 * objects are process-wide: their Init exports create them, their Exit exports remove them, and
 * the fixture's teardown removes whatever a test left. Later tests read the manager's fields
 * directly to see which registry settings arrived. The last test needs no export and builds its
 * own manager.
 */
#include "linetest/velmora.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "linetest/export.h"
#include "linetest/suspend_manager.h"
#include "platform/win32/path.h"
#include "platform/win32/test_folder.h"
#include "platform/win32/test_registry.h"

using namespace win32::testing_support;

namespace {

// The suspension manager's Init takes a pointer-sized first argument.
static_assert(std::is_same<decltype(&Init), int (*)(intptr_t, HWND)>::value, "Init's arguments");

// The exports that take a path share this relative name, and the first test creates a file under
// it.
char kPath[] = "list.txt";

// The wrappers take no arguments and return int, so exports with different signatures fit one
// table; the name labels a failed expectation.
struct Call {
    const char* name;
    std::function<int()> call;
};

// Every export that forwards to the line-test object.
const std::vector<Call>& LtuCalls() {
    // Built on the first call and kept for the whole run, so the returned reference and pointers
    // to it stay valid.
    static const std::vector<Call> calls = {
        {"InitCmdParser", [] { return InitCmdParser(HKEY_LOCAL_MACHINE); }},
        {"TestFromIVCFile", [] { return TestFromIVCFile(kPath); }},
        {"LoadIVCRqTable", [] { return LoadIVCRqTable(); }},
        {"ExportLTUResult", [] { return ExportLTUResult(kPath); }},
    };
    return calls;
}

// Every export that forwards to the suspension manager.
const std::vector<Call>& ManagerCalls() {
    // Static so that the captureless lambda below can use it and it outlives this function.
    static CSString out;
    static const std::vector<Call> calls = {
        {"Init", [] { return Init(12345, reinterpret_cast<HWND>(0x10)); }},
        {"Off", [] { return Off("4951001|"); }},
        {"On", [] { return On("4951001|"); }},
        {"ReadSuspendFile", [] { return ReadSuspendFile(kPath, &out); }},
        {"gfReadRawSusFile", [] { return gfReadRawSusFile(kPath, kPath, kPath, 1); }},
        {"GetFeaturesTbl", [] { return GetFeaturesTbl(); }},
        {"SetFeaturesFromFile", [] { return SetFeaturesFromFile(kPath, 17); }},
        {"SetFeaturesFromStr", [] { return SetFeaturesFromStr(kPath, 17); }},
        {"SuspendOnTimer", [] { return SuspendOnTimer(); }},
        {"ResumeOnTimer", [] { return ResumeOnTimer(); }},
        {"SuspendOnIVCFile", [] { return SuspendOnIVCFile(kPath); }},
    };
    return calls;
}

// The key is spelled SOFTWARE here while the tests ask for Software: the lookup has to ignore
// case.
const char kInformix[] =
    "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Informix]\r\n"
    "\"Connect\"=\"Driver=SQLite3;Database=/var/lib/korvanta/\"\r\n"
    "\"Database\"=\"exchange.db\"\r\n";

// Each test runs in a folder of its own (where the logs go) and leaves no object behind.
class ExportsTest : public ::testing::Test {
  protected:
    // A fatal failure here makes the framework skip the test body, so no test runs without its
    // folder.
    void SetUp() override { ASSERT_TRUE(tmp_.ok()); }
    // Both exits answer 0 even with no object, so this also suits tests that have already called
    // them.
    void TearDown() override {
        ExitLTU();
        ExitSuspendManager();
    }

    // Declared before the registry, so it is destroyed after it: the .reg file's folder outlasts
    // the registry's use of it.
    TempFolder tmp_;
    TestRegistry registry_;
};

TEST_F(ExportsTest, WithoutTheirObjectsTheExportsAnswerMinus6) {
    EXPECT_EQ(ExitLTU(), 0);
    EXPECT_EQ(ExitSuspendManager(), 0);
    ASSERT_TRUE(WriteText(tmp_ / kPath, "4951001\r\n"));  // an existing file changes nothing
    for (const auto* calls : {&LtuCalls(), &ManagerCalls()}) {
        for (const Call& c : *calls) {
            EXPECT_EQ(c.call(), -6) << c.name;
        }
    }
    // Still 0 after the sweep, as before it.
    EXPECT_EQ(ExitLTU(), 0);
    EXPECT_EQ(ExitSuspendManager(), 0);
    EXPECT_EQ(ReadText(tmp_ / "log/LtuLog.txt"), "<missing>");  // nothing is logged
    EXPECT_EQ(ReadText(win32::NativePath((tmp_ / "Log/SuspendManagerLog.txt").c_str())),
              "<missing>");
}

TEST_F(ExportsTest, EachObjectLivesFromItsInitToItsExit) {
    ASSERT_TRUE(registry_.Use(tmp_ / "registry.reg", kInformix));
    EXPECT_EQ(InitLTU(HKEY_LOCAL_MACHINE, "Software\\Korvanta", "Informix"), 0);
    for (const Call& c : LtuCalls()) {
        // Only -6 is ruled out. This test writes no list.txt, so an export may well report some
        // other failure.
        EXPECT_NE(c.call(), -6) << c.name;
    }
    for (const Call& c : ManagerCalls()) {
        EXPECT_EQ(c.call(), -6) << c.name;  // the other object still does not exist
    }
    EXPECT_EQ(InitSuspendManager(), 0);
    EXPECT_EQ(InitSuspendManager(), 0);  // the second replaces the first
    // Every member does its work now: none answers "not available"; Off reaches the new
    // object, which has no suspension key.
    for (const Call& c : ManagerCalls()) {
        EXPECT_NE(c.call(), VELMORA_NOT_AVAILABLE) << c.name;
    }
    // A different code from the -6 of a missing object, which shows that the call got as far as
    // the object.
    EXPECT_EQ(Off("4951001|"), -9);
    const std::string log =
        ReadText(win32::NativePath((tmp_ / "Log/SuspendManagerLog.txt").c_str()));
    EXPECT_EQ(log.find("not available"), std::string::npos);
    // The message says that registry data is missing: the loaded text has an Informix key but no
    // Velmora key for the table's Init call to read.
    EXPECT_NE(log.find("Отсутствуют данные в реестре"), std::string::npos);  // no settings

    EXPECT_EQ(ExitLTU(), 0);
    EXPECT_EQ(ExitSuspendManager(), 0);
    EXPECT_EQ(InitCmdParser(HKEY_LOCAL_MACHINE), -6);
    EXPECT_EQ(Off("4951001|"), -6);
}

TEST_F(ExportsTest, AFailedRegistryReadKeepsTheNewObject) {
    ASSERT_TRUE(registry_.Use(tmp_ / "registry.reg", "REGEDIT4\r\n\r\n"));
    EXPECT_EQ(InitLTU(HKEY_LOCAL_MACHINE, "Software\\Korvanta", "Informix"), -2);
    // Any answer but -6 proves that the object outlived the failed read.
    EXPECT_NE(InitCmdParser(HKEY_LOCAL_MACHINE), -6);
    // The key path and the value name go to the registry read unchanged.
    ASSERT_TRUE(registry_.Use(tmp_ / "registry.reg", kInformix));
    // Neither Software\Korvanta\Dravolin nor, on the next line, Software\Informix is in the loaded
    // text. The last call differs from the stored key only in case and succeeds.
    EXPECT_EQ(InitLTU(HKEY_LOCAL_MACHINE, "Software\\Korvanta", "Dravolin"), -2);
    EXPECT_EQ(InitLTU(HKEY_LOCAL_MACHINE, "Software", "Informix"), -2);
    EXPECT_EQ(InitLTU(HKEY_LOCAL_MACHINE, "Software\\Korvanta", "informix"), 0);
}

TEST_F(ExportsTest, InitSuspendManagerAgainRestoresTheDefaults) {
    ASSERT_TRUE(registry_.Use(
        tmp_ / "registry.reg",
        "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Velmora]\r\n"
        "\"MCA Node\"=dword:00000005\r\n\"Feature Set\"=dword:00000003\r\n"
        "\"Suspend Type\"=dword:00000004\r\n\"IOCcategory\"=dword:00000000\r\n"
        "\"Voice DN\"=\"1234\"\r\n\"Suspend Col\"=dword:00000002\r\n"
        "\"Resume Col\"=dword:00000003\r\n\"Plus Cmd\"=\"++\"\r\n\"Minus Cmd\"=\"--\"\r\n"
        "\"Suspend\"=\"OFF\"\r\n\"FixCmdLeng\"=dword:00000002\r\n"));
    HWND owner = reinterpret_cast<HWND>(0x10);
    // The second round starts from an object that Init has filled with registry values, so finding
    // the defaults again proves that it was replaced.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(InitSuspendManager(), 0);
        // Fetched anew in each round, because InitSuspendManager replaces the object and the
        // earlier pointer no longer serves.
        const CSuspendManager* m = VelmoraSuspendManager();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->m_nNode, 2019);
        EXPECT_EQ(m->m_nFeatureSet, 17);
        EXPECT_EQ(m->m_nSuspendType, 30);
        EXPECT_EQ(m->m_nIOCcategory, 11);
        EXPECT_EQ(m->m_nSuspendCol, 1);
        EXPECT_EQ(m->m_nResumeCol, 1);
        EXPECT_STREQ(m->m_strVoiceDN.GetText(), "300106");
        EXPECT_EQ(m->m_hOwner, nullptr);
        EXPECT_EQ(m->m_Parser.m_Prefixes.GetRowCount(), 0);
        EXPECT_EQ(Init(0, owner), 2);  // the fixed prefix length
        EXPECT_EQ(m->m_nNode, 5);
        EXPECT_EQ(m->m_nFeatureSet, 3);
        EXPECT_EQ(m->m_nSuspendType, 4);
        // A stored 0 counts as a setting: it replaces the default 11 instead of being taken for a
        // missing value.
        EXPECT_EQ(m->m_nIOCcategory, 0);
        EXPECT_EQ(m->m_nSuspendCol, 2);
        EXPECT_EQ(m->m_nResumeCol, 3);
        EXPECT_STREQ(m->m_strVoiceDN.GetText(), "1234");
        EXPECT_EQ(m->m_hOwner, owner);
        EXPECT_EQ(m->m_Parser.m_Prefixes.GetRowCount(), 2);  // no comment prefix without "Comment"
    }
}

TEST_F(ExportsTest, TheFirstMissingSettingStopsInit) {
    ASSERT_TRUE(
        registry_.Use(tmp_ / "registry.reg",
                      "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Velmora]\r\n"
                      "\"MCA Node\"=dword:00000005\r\n"));
    ASSERT_EQ(InitSuspendManager(), 0);
    EXPECT_EQ(Init(0, reinterpret_cast<HWND>(0x10)), -2);
    // Settings read before the missing one stay in the object: 5 has replaced the default 2019.
    EXPECT_EQ(VelmoraSuspendManager()->m_nNode, 5);
    EXPECT_EQ(VelmoraSuspendManager()->m_hOwner, nullptr);  // step 1 failed: no owner yet
    // The log names the setting that stopped the read, the one looked for after "MCA Node".
    EXPECT_NE(ReadText(win32::NativePath((tmp_ / "Log/SuspendManagerLog.txt").c_str()))
                  .find("Feature Set"),
              std::string::npos);
}

TEST(SetClause, LiteralsAreSingleQuotedWithQuotesDoubled) {
    CSuspendManager m;
    CSString out;
    // Names and values pair up by position: a with 1, b with it's, the empty name with x, c with
    // an empty value. The pair without a name is dropped, while an empty value still gives c = ''.
    m.BuildSetClause("a|b||c|", "1|it's|x||", out);
    EXPECT_STREQ(out.GetText(), "a = '1', b = 'it''s', c = ''");
}

}  // namespace
