/*
 * Tests the window calls through their public functions: delivery of posted and sent messages,
 * handle lifetime, the pump's filters and quit handling, and window text. The test thread usually
 * owns the windows and pumps them, while helper threads post, send or destroy. Threads are joined
 * before their results are read, and mutex and condition variable pairs fix the order where two
 * threads must overlap. Callbacks written as lambdas capture nothing, since they must convert to a
 * plain function pointer, so they report through static variables.
 */
#include "platform/win32/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/win32/error.h"
#include "platform/win32/recording_window.h"

namespace {

using win32::RecordingWindow;

TEST(WindowMessages, PostedMessagesWaitForThePumpOfTheCreatingThread) {
    RecordingWindow wnd;
    std::thread poster([&] {
        for (int i = 1; i <= 3; ++i) {
            EXPECT_TRUE(PostMessageA(wnd.Handle(), WM_USER + i, 10 * i, -i));
        }
    });
    // Joined before the check, so all three posts have finished and an empty record means that
    // posting alone ran no callback.
    poster.join();
    EXPECT_TRUE(wnd.Messages().empty()) << "a posted message ran before the pump";

    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(RecordingWindow::Pump());
    }
    auto got = wnd.Messages();
    ASSERT_EQ(got.size(), 3u);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(got[i - 1].msg, static_cast<UINT>(WM_USER + i));
        EXPECT_EQ(got[i - 1].wParam, static_cast<WPARAM>(10 * i));
        EXPECT_EQ(got[i - 1].lParam, -i);
    }
    // Three pumps took three messages, so a fourth must not be there.
    MSG m;
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) << "queue should be empty";
}

TEST(WindowMessages, GetMessageBlocksUntilAnotherThreadPosts) {
    RecordingWindow wnd;
    std::thread poster([&] {
        // The pause makes it likely that GetMessageA is already asleep when the post arrives. The
        // test also holds if the post comes first, because the wait checks the queue before
        // sleeping.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        PostMessageA(wnd.Handle(), WM_COMMAND, 1040, 0);
    });
    MSG m;
    ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), 1);
    poster.join();
    EXPECT_EQ(m.hwnd, wnd.Handle());
    EXPECT_EQ(m.message, static_cast<UINT>(WM_COMMAND));
    EXPECT_EQ(m.wParam, 1040u);
    // Translation reports FALSE and leaves delivery to DispatchMessageA, so exactly one WM_COMMAND
    // is recorded.
    EXPECT_FALSE(TranslateMessage(&m));
    DispatchMessageA(&m);
    EXPECT_EQ(wnd.Messages(WM_COMMAND).size(), 1u);
}

TEST(WindowMessages, SentMessageRunsAtOnceOnTheSendersThreadWithItsResult) {
    static std::atomic<std::thread::id> s_ranOn;
    HWND hwnd = win32::CreateHostWindow([](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        s_ranOn = std::this_thread::get_id();
        // With 40 and 2 the result is 42, which shows that both parameters arrive and the return
        // value travels back to the sender.
        return msg == WM_USER ? static_cast<LRESULT>(w) + l : 0;
    });
    std::thread::id sender;
    LRESULT result = 0;
    std::thread worker([&] {
        sender = std::this_thread::get_id();
        result = SendMessageA(hwnd, WM_USER, 40, 2);
    });
    // The join makes sender and result, both written by the worker, readable here without a lock.
    worker.join();
    EXPECT_EQ(result, 42);
    EXPECT_EQ(s_ranOn.load(), sender);
    DestroyWindow(hwnd);
}

TEST(WindowMessages, RecordingWindowCopiesTheTextValidOnlyDuringTheCall) {
    RecordingWindow wnd;
    wnd.CaptureText(WM_USER + 151);
    wnd.SetResult(7);
    std::thread worker([&] {
        char text[32];
        std::strcpy(text, "DSN=billing;PWD=;");
        EXPECT_EQ(SendMessageA(wnd.Handle(), WM_USER + 151, reinterpret_cast<WPARAM>(text), -1), 7);
        // Overwrites the buffer after the send returned, so a record that had kept the pointer
        // would show x characters instead of the text.
        std::memset(text, 'x', sizeof text - 1);  // the pointer is dead after the call
        SendMessageA(wnd.Handle(), WM_USER + 151, 0, 0);
        // Passes a real text pointer under a message that was not chosen with CaptureText, and its
        // record must keep an empty text.
        SendMessageA(wnd.Handle(), WM_USER + 1, reinterpret_cast<WPARAM>(text), 0);
    });
    ASSERT_TRUE(wnd.WaitFor(WM_USER + 151, 5000, 2));
    // The WM_USER + 1 message is sent after the two awaited ones, so only the join guarantees that
    // it has been recorded.
    worker.join();
    auto notices = wnd.Messages(WM_USER + 151);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].text, "DSN=billing;PWD=;");
    EXPECT_EQ(notices[0].lParam, -1);
    EXPECT_EQ(notices[1].text, "") << "a null text pointer records an empty text";
    ASSERT_EQ(wnd.Messages(WM_USER + 1).size(), 1u);
    EXPECT_EQ(wnd.Messages(WM_USER + 1)[0].text, "") << "only chosen messages are read as text";
}

TEST(WindowMessages, WaitForTimesOutWhenTheMessageNeverComes) {
    RecordingWindow wnd;
    // Nothing sends this message, so only the time limit can end the wait.
    EXPECT_FALSE(wnd.WaitFor(WM_USER + 3, 30));
}

TEST(WindowHandles, NonWindowsFailHarmlessly) {
    static std::atomic<int> s_calls;
    // Reset because a static keeps its value when the test is repeated within one process.
    s_calls = 0;
    HWND quiet = win32::CreateHostWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT {
        ++s_calls;
        return 0;
    });
    ASSERT_TRUE(DestroyWindow(quiet));
    ASSERT_EQ(s_calls.load(), 1) << "WM_DESTROY";
    int local = 0;
    // Handles are multiples of 0x10 starting at 0x10000, so 0x12345 and all ones can never be
    // issued. The local's address is readable memory, yet it must be refused because only the
    // table decides.
    struct Case {
        const char* name;
        HWND hwnd;
    } cases[] = {
        {"null", nullptr},
        {"odd garbage", reinterpret_cast<HWND>(0x12345)},
        {"all ones", reinterpret_cast<HWND>(~uintptr_t{0})},
        {"address of a local", reinterpret_cast<HWND>(&local)},
        {"destroyed", quiet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(IsWindow(c.hwnd));
        // Cleared before each call, so an error left by the previous one cannot satisfy the check.
        SetLastError(0);
        EXPECT_FALSE(PostMessageA(c.hwnd, WM_USER, 1, 2));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
        SetLastError(0);
        EXPECT_EQ(SendMessageA(c.hwnd, WM_USER, 1, 2), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
        EXPECT_FALSE(SetWindowTextA(c.hwnd, "x"));
        char buf[8] = "keep";
        EXPECT_EQ(GetWindowTextA(c.hwnd, buf, sizeof buf), 0);
        EXPECT_FALSE(DestroyWindow(c.hwnd));
        // Built by hand, since no pump would return such a message. The null handle returns early
        // in DispatchMessageA, and the others fail the table lookup.
        MSG m{};
        m.hwnd = c.hwnd;
        m.message = WM_USER;
        EXPECT_EQ(DispatchMessageA(&m), 0);
    }
    MSG m;
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE)) << "nothing may be queued";
    // The handle of a window created later never equals a destroyed one.
    RecordingWindow later;
    EXPECT_NE(later.Handle(), quiet);
    EXPECT_FALSE(IsWindow(quiet));
    // The single call is the WM_DESTROY from the start of the test, so none of the attempts above
    // reached the callback.
    EXPECT_EQ(s_calls.load(), 1) << "the destroyed window's callback ran again";
}

TEST(WindowHandles, CreateWithoutCallbackFails) {
    SetLastError(0);
    EXPECT_EQ(win32::CreateHostWindow(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(WindowHandles, DestroyDropsQueuedAndStaleMessages) {
    static std::atomic<int> s_calls{0};
    static std::atomic<int> s_destroyCalls{0};
    static std::atomic<bool> s_wasWindowDuringDestroy{false};
    s_calls = 0;
    s_destroyCalls = 0;
    s_wasWindowDuringDestroy = false;
    HWND hwnd = win32::CreateHostWindow([](HWND self, UINT msg, WPARAM, LPARAM) -> LRESULT {
        if (msg == WM_DESTROY) {
            ++s_destroyCalls;
            // IsWindow takes the table's lock, so this also shows that the lock is free while a
            // callback runs.
            s_wasWindowDuringDestroy = IsWindow(self) != FALSE;
        } else {
            ++s_calls;
        }
        return 0;
    });
    RecordingWindow other;
    ASSERT_TRUE(PostMessageA(hwnd, WM_USER + 1, 0, 0));
    ASSERT_TRUE(PostMessageA(other.Handle(), WM_USER + 2, 0, 0));
    ASSERT_TRUE(PostMessageA(hwnd, WM_USER + 3, 0, 0));
    // Taken out before the destroy, so the purge of the queue cannot reach it, and only the lookup
    // at dispatch can stop it.
    MSG stale;
    // The filter picks the first message of hwnd and leaves WM_USER + 2 and WM_USER + 3 queued.
    ASSERT_TRUE(PeekMessageA(&stale, hwnd, 0, 0, PM_REMOVE));
    EXPECT_EQ(stale.message, static_cast<UINT>(WM_USER + 1));

    ASSERT_TRUE(DestroyWindow(hwnd));
    EXPECT_EQ(s_destroyCalls.load(), 1);
    EXPECT_TRUE(s_wasWindowDuringDestroy.load());
    EXPECT_FALSE(IsWindow(hwnd));
    // Must fail without sending WM_DESTROY again, hence the unchanged count below.
    EXPECT_FALSE(DestroyWindow(hwnd)) << "a second destroy";
    EXPECT_EQ(s_destroyCalls.load(), 1);

    EXPECT_EQ(DispatchMessageA(&stale), 0);
    MSG m;
    // Of the two messages still queued before the destroy, only WM_USER + 2 for the other window
    // may be left.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.hwnd, other.Handle()) << "the other window's message stays queued";
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) << "WM_USER+3 was dropped";
    EXPECT_EQ(s_calls.load(), 0);
}

TEST(WindowHandles, DestroyWaitsForCallbacksRunningOnOtherThreads) {
    // Lets the test hold a callback open: the callback sets entered and then sleeps until release
    // is set.
    struct Gate {
        std::mutex lock;
        std::condition_variable cv;
        bool entered = false;
        bool release = false;
    };
    static Gate s_gate;
    s_gate.entered = false;
    s_gate.release = false;
    HWND hwnd = win32::CreateHostWindow([](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
        // Only WM_USER blocks. WM_DESTROY returns at once, so the destroying thread gets past it
        // and waits for the sender's call instead.
        if (msg == WM_USER) {
            std::unique_lock<std::mutex> held(s_gate.lock);
            s_gate.entered = true;
            s_gate.cv.notify_all();
            s_gate.cv.wait(held, [] { return s_gate.release; });
        }
        return 0;
    });
    std::thread sender([&] { SendMessageA(hwnd, WM_USER, 0, 0); });
    {
        // Waits until the callback is running, or the destroy could win the race and leave nothing
        // to wait for.
        std::unique_lock<std::mutex> held(s_gate.lock);
        s_gate.cv.wait(held, [] { return s_gate.entered; });
    }
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        EXPECT_TRUE(DestroyWindow(hwnd));
        destroyed = true;
    });
    // Gives the destroying thread time to reach its wait. If it starts late, destroyed is still
    // false and the check holds.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(destroyed.load()) << "DestroyWindow returned while the callback still ran";
    {
        std::lock_guard<std::mutex> held(s_gate.lock);
        s_gate.release = true;
    }
    s_gate.cv.notify_all();
    sender.join();
    destroyer.join();
    EXPECT_TRUE(destroyed.load());
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST(WindowHandles, WindowEndsWithItsThread) {
    HWND hwnd = nullptr;
    std::thread owner([&] {
        hwnd = win32::CreateHostWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
        // Leaves a message behind in a queue that is never pumped, so the thread ends with both a
        // window and a message.
        EXPECT_TRUE(PostMessageA(hwnd, WM_USER, 0, 0));
    });
    // Destructors of thread-local objects finish before join returns, so the window must already
    // be gone.
    owner.join();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(PostMessageA(hwnd, WM_USER, 0, 0));
}

TEST(MessagePump, FiltersByWindowAndRange) {
    RecordingWindow a, b;
    // The wParam values 1, 2 and 3 number the messages in posting order, and the checks below
    // identify them by that number.
    PostMessageA(a.Handle(), WM_USER + 1, 1, 0);
    PostMessageA(b.Handle(), WM_USER + 2, 2, 0);
    PostMessageA(a.Handle(), WM_USER + 3, 3, 0);
    MSG m;
    struct Case {
        const char* name;
        HWND filter;
        UINT min, max;
        WPARAM expect;  // 0: no message
    } peeks[] = {
        {"window b only", b.Handle(), 0, 0, 2},
        {"range above all", nullptr, WM_USER + 10, WM_USER + 20, 0},
        {"range of the third", nullptr, WM_USER + 3, WM_USER + 3, 3},
        {"window a and range of the second", a.Handle(), WM_USER + 2, WM_USER + 2, 0},
        {"any", nullptr, 0, 0, 1},
    };
    // Peeks without removing, so each case sees the same three messages. The last case, with no
    // filter, must still find number 1.
    for (const Case& c : peeks) {
        SCOPED_TRACE(c.name);
        BOOL found = PeekMessageA(&m, c.filter, c.min, c.max, PM_NOREMOVE);
        EXPECT_EQ(found != FALSE, c.expect != 0);
        if (found) {
            EXPECT_EQ(m.wParam, c.expect);
        }
    }
    // PM_NOREMOVE left all three; take them out of order by window.
    ASSERT_EQ(GetMessageA(&m, a.Handle(), 0, 0), 1);
    // Window a's messages come out as 1 and then 3, passing over b's number 2, which stays queued
    // for the unfiltered peek.
    EXPECT_EQ(m.wParam, 1u);
    ASSERT_EQ(GetMessageA(&m, a.Handle(), 0, 0), 1);
    EXPECT_EQ(m.wParam, 3u);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.wParam, 2u);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST(MessagePump, QuitComesAfterQueuedMessagesAndOnce) {
    RecordingWindow wnd;
    PostMessageA(wnd.Handle(), WM_USER, 0, 0);
    PostQuitMessage(5);
    MSG m;
    ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER));
    // Peeking with PM_NOREMOVE must leave the quit pending, so the GetMessageA below gets the same
    // one and returns 0.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(m.wParam, 5u);
    // A quit is addressed to the thread, not to a window.
    EXPECT_EQ(m.hwnd, nullptr);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) << "the quit is taken once";
}

TEST(MessagePump, QuitBelongsToTheThreadThatPostedIt) {
    // The quit stays in the queue of the thread that posted it, so this thread's queue remains
    // empty.
    std::thread other([] { PostQuitMessage(1); });
    other.join();
    MSG m;
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST(MessagePump, BadArgumentsGiveMinusOne) {
    RecordingWindow mine;
    HWND foreign = nullptr;
    std::mutex lock;
    std::condition_variable cv;
    bool made = false, done = false;
    std::thread owner([&] {
        // Must stay alive during the checks, so that the handle is refused for its owner and not
        // for being dead. The thread therefore sleeps until done is set.
        RecordingWindow theirs;
        std::unique_lock<std::mutex> held(lock);
        foreign = theirs.Handle();
        made = true;
        cv.notify_all();
        cv.wait(held, [&] { return done; });
    });
    {
        std::unique_lock<std::mutex> held(lock);
        cv.wait(held, [&] { return made; });
    }
    MSG m;
    // Bad arguments must be refused before the wait, because this queue is empty and the call
    // would otherwise block.
    EXPECT_EQ(GetMessageA(nullptr, nullptr, 0, 0), -1);
    // 0x777 lies below the first handle value, 0x10000, so it can never name a window.
    EXPECT_EQ(GetMessageA(&m, reinterpret_cast<HWND>(0x777), 0, 0), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_EQ(GetMessageA(&m, foreign, 0, 0), -1) << "a window of another thread";
    EXPECT_FALSE(PeekMessageA(nullptr, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(PeekMessageA(&m, foreign, 0, 0, PM_REMOVE));
    EXPECT_EQ(DispatchMessageA(nullptr), 0);
    {
        std::lock_guard<std::mutex> held(lock);
        done = true;
    }
    cv.notify_all();
    owner.join();
}

TEST(WindowText, KeepsItsTextAndCutsToTheBuffer) {
    RecordingWindow wnd("Unload");
    char buf[64];
    EXPECT_EQ(GetWindowTextA(wnd.Handle(), buf, sizeof buf), 6);
    EXPECT_STREQ(buf, "Unload");
    ASSERT_TRUE(SetWindowTextA(wnd.Handle(), "Выгрузка AMA"));
    // Lengths are counted in char, so 12 stands for eight Cyrillic letters at one char each, a
    // space and three Latin letters.
    EXPECT_EQ(GetWindowTextA(wnd.Handle(), buf, sizeof buf), 12);
    EXPECT_STREQ(buf, "Выгрузка AMA");

    // Room for 5 gives 4 characters and the terminator, and room for 1 gives the terminator alone.
    struct Case {
        int room;
        int expect;
        const char* text;
    } cuts[] = {{5, 4, "Выгр"}, {1, 0, ""}};
    for (const Case& c : cuts) {
        // Fills the buffer so that the first char past the given room, buf[5] or buf[1], shows
        // whether it was overwritten.
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(GetWindowTextA(wnd.Handle(), buf, c.room), c.expect);
        EXPECT_STREQ(buf, c.text);
        EXPECT_EQ(buf[c.room], '#') << "wrote past the room given";
    }
    buf[0] = '#';
    // With no room, not even a terminator may be written.
    EXPECT_EQ(GetWindowTextA(wnd.Handle(), buf, 0), 0);
    EXPECT_EQ(buf[0], '#');

    ASSERT_TRUE(SetWindowTextA(wnd.Handle(), nullptr));
    EXPECT_EQ(GetWindowTextA(wnd.Handle(), buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
}

}  // namespace
