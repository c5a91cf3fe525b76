/*
 * Installs a recording hook, shows boxes and checks the answer, the recorded calls and the
 * captured standard error. The fixture empties the shared record before each test and removes the
 * process-wide hook afterwards, so tests do not affect one another.
 */
#include "platform/win32/msgbox.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

struct Shown {
    std::string text, caption;
    UINT type;
};
// Has no lock: tests read it only after the call has returned or the calling thread has been
// joined.
std::vector<Shown> g_shown;

void Record(const char* text, const char* caption, UINT type) {
    // Copies both texts into strings, so the record does not depend on the caller's pointers
    // staying valid.
    g_shown.push_back({text, caption, type});
}

class MessageBoxTest : public ::testing::Test {
  protected:
    void SetUp() override { g_shown.clear(); }
    void TearDown() override { win32::SetMessageBoxHook(nullptr); }
};

TEST_F(MessageBoxTest, CallsTheHookWritesStandardErrorAndAnswersOk) {
    win32::SetMessageBoxHook(Record);
    ::testing::internal::CaptureStderr();
    int answer = 0;
    // Shown from a worker with no pump anywhere: it must not wait for anybody.
    std::thread worker(
        [&] { answer = MessageBoxA(nullptr, "Can't stop thread", "Wait....", MB_ICONWARNING); });
    // The join makes the worker's writes to answer and g_shown visible here before they are
    // checked.
    worker.join();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, IDOK);
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].text, "Can't stop thread");
    EXPECT_EQ(g_shown[0].caption, "Wait....");
    EXPECT_EQ(g_shown[0].type, MB_ICONWARNING);
    EXPECT_NE(err.find("Wait...."), std::string::npos) << err;
    EXPECT_NE(err.find("Can't stop thread"), std::string::npos) << err;
}

TEST_F(MessageBoxTest, NullTextsReachTheHookEmpty) {
    win32::SetMessageBoxHook(Record);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, nullptr, nullptr, MB_OK), IDOK);
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].text, "");
    EXPECT_EQ(g_shown[0].caption, "");
}

TEST_F(MessageBoxTest, ClearedHookIsNotCalled) {
    win32::SetMessageBoxHook(Record);
    // Replaces Record before any box is shown, so the record must stay empty while standard error
    // still gets the text.
    win32::SetMessageBoxHook(nullptr);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, "Ошибка", "Dravolin", MB_ICONERROR), IDOK);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(g_shown.empty());
    EXPECT_NE(err.find("Ошибка"), std::string::npos) << "the text's bytes pass unchanged";
}

}  // namespace
