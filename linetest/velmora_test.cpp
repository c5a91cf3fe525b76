#include "linetest/velmora.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "linetest/export.h"
#include "platform/win32/path.h"
#include "platform/win32/test_folder.h"
#include "platform/win32/test_registry.h"

using namespace win32::testing_support;

namespace {

// The suspension manager's Init takes a pointer-sized first argument.
static_assert(std::is_same<decltype(&Init), int (*)(intptr_t, HWND)>::value, "Init's arguments");

char kPath[] = "list.txt";

struct Call {
    const char* name;
    std::function<int()> call;
};

// Every export that forwards to the line-test object.
const std::vector<Call>& LtuCalls() {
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

const char kInformix[] =
    "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Informix]\r\n"
    "\"Connect\"=\"Driver=SQLite3;Database=/var/lib/korvanta/\"\r\n"
    "\"Database\"=\"exchange.db\"\r\n";

// Each test runs in a folder of its own (where the logs go) and leaves no object behind.
class ExportsTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(tmp_.ok()); }
    void TearDown() override {
        ExitLTU();
        ExitSuspendManager();
    }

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
    EXPECT_EQ(ExitLTU(), 0);
    EXPECT_EQ(ExitSuspendManager(), 0);
    EXPECT_EQ(ReadText(tmp_ / "log/LtuLog.txt"), "<missing>");  // nothing is logged
    EXPECT_EQ(ReadText(tmp_ / "Log/SuspendManagerLog.txt"), "<missing>");
}

TEST_F(ExportsTest, EachObjectLivesFromItsInitToItsExit) {
    ASSERT_TRUE(registry_.Use(tmp_ / "registry.reg", kInformix));
    EXPECT_EQ(InitLTU(HKEY_LOCAL_MACHINE, "Software\\Korvanta", "Informix"), 0);
    for (const Call& c : LtuCalls()) {
        EXPECT_NE(c.call(), -6) << c.name;
    }
    for (const Call& c : ManagerCalls()) {
        EXPECT_EQ(c.call(), -6) << c.name;  // the other object still does not exist
    }
    EXPECT_EQ(InitSuspendManager(), 0);
    EXPECT_EQ(InitSuspendManager(), 0);  // the second replaces the first
    for (const Call& c : ManagerCalls()) {
        EXPECT_EQ(c.call(), VELMORA_NOT_AVAILABLE) << c.name;
    }
    // One log line per call of a member that is not built yet (the log's folder found whatever
    // its case, as the log writer finds it: the line-test log may have made "log" first).
    const std::string log =
        ReadText(win32::NativePath((tmp_ / "Log/SuspendManagerLog.txt").c_str()));
    size_t lines = 0;
    for (size_t at = log.find("not available"); at != std::string::npos;
         at = log.find("not available", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, ManagerCalls().size());
    EXPECT_NE(log.find("\tSuspendOnIVCFile()\t"), std::string::npos);

    EXPECT_EQ(ExitLTU(), 0);
    EXPECT_EQ(ExitSuspendManager(), 0);
    EXPECT_EQ(InitCmdParser(HKEY_LOCAL_MACHINE), -6);
    EXPECT_EQ(Off("4951001|"), -6);
}

TEST_F(ExportsTest, AFailedRegistryReadKeepsTheNewObject) {
    ASSERT_TRUE(registry_.Use(tmp_ / "registry.reg", "REGEDIT4\r\n\r\n"));
    EXPECT_EQ(InitLTU(HKEY_LOCAL_MACHINE, "Software\\Korvanta", "Informix"), -2);
    EXPECT_NE(InitCmdParser(HKEY_LOCAL_MACHINE), -6);
    // The key path and the value name go to the registry read unchanged.
    ASSERT_TRUE(registry_.Use(tmp_ / "registry.reg", kInformix));
    EXPECT_EQ(InitLTU(HKEY_LOCAL_MACHINE, "Software\\Korvanta", "Dravolin"), -2);
    EXPECT_EQ(InitLTU(HKEY_LOCAL_MACHINE, "Software", "Informix"), -2);
    EXPECT_EQ(InitLTU(HKEY_LOCAL_MACHINE, "Software\\Korvanta", "informix"), 0);
}

}  // namespace
