#include "platform/win32/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "platform/win32/error.h"
#include "platform/win32/handle.h"

namespace {

// Closes a handle when the test ends, whatever happens.
struct Handle {
    HANDLE h;
    explicit Handle(HANDLE handle) : h(handle) {}
    explicit Handle(uintptr_t handle) : h(reinterpret_cast<HANDLE>(handle)) {}
    ~Handle() {
        if (h != nullptr) {
            CloseHandle(h);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

TEST(Events, UnsignalledWaitTimesOut) {
    for (BOOL manual : {FALSE, TRUE}) {
        SCOPED_TRACE(manual ? "manual reset" : "auto reset");
        Handle e(CreateEventA(nullptr, manual, FALSE, nullptr));
        ASSERT_NE(e.h, nullptr);
        EXPECT_EQ(WaitForSingleObject(e.h, 0), WAIT_TIMEOUT);
        EXPECT_EQ(WaitForSingleObject(e.h, 30), 258u);
    }
}

TEST(Events, AutoResetReleasesOneWaitManualResetStaysSignalled) {
    struct Case {
        const char* name;
        BOOL manual;
        BOOL initial;
        bool signalFirst;
        DWORD first, second, afterReset;
    } cases[] = {
        {"auto, set", FALSE, FALSE, true, WAIT_OBJECT_0, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {"auto, initially set", FALSE, TRUE, false, WAIT_OBJECT_0, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {"manual, set", TRUE, FALSE, true, WAIT_OBJECT_0, WAIT_OBJECT_0, WAIT_TIMEOUT},
        {"manual, initially set", TRUE, TRUE, false, WAIT_OBJECT_0, WAIT_OBJECT_0, WAIT_TIMEOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Handle e(CreateEventA(nullptr, c.manual, c.initial, nullptr));
        if (c.signalFirst) {
            ASSERT_TRUE(SetEvent(e.h));
        }
        EXPECT_EQ(WaitForSingleObject(e.h, 0), c.first);
        EXPECT_EQ(WaitForSingleObject(e.h, 0), c.second);
        ASSERT_TRUE(ResetEvent(e.h));
        EXPECT_EQ(WaitForSingleObject(e.h, 0), c.afterReset);
    }
}

TEST(Events, SetWakesWaitersOnOtherThreads) {
    for (BOOL manual : {FALSE, TRUE}) {
        SCOPED_TRACE(manual ? "manual reset" : "auto reset");
        Handle e(CreateEventA(nullptr, manual, FALSE, nullptr));
        std::atomic<int> woken{0};
        std::thread a([&] { woken += WaitForSingleObject(e.h, INFINITE) == WAIT_OBJECT_0; });
        std::thread b([&] { woken += WaitForSingleObject(e.h, INFINITE) == WAIT_OBJECT_0; });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));  // let both wait
        ASSERT_TRUE(SetEvent(e.h));
        if (!manual) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_EQ(woken.load(), 1) << "one set released more than one waiter";
            ASSERT_TRUE(SetEvent(e.h));
        }
        a.join();
        b.join();
        EXPECT_EQ(woken.load(), 2);
    }
}

TEST(Events, NamedEventOpenedTwiceIsOneEvent) {
    SetLastError(99);
    Handle first(CreateEventA(nullptr, FALSE, FALSE, "UnloadEvent"));
    EXPECT_EQ(GetLastError(), 0u);
    Handle second(CreateEventA(nullptr, TRUE, TRUE, "UnloadEvent"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    ASSERT_NE(second.h, nullptr);
    EXPECT_NE(first.h, second.h) << "a new handle to the same event";
    EXPECT_EQ(WaitForSingleObject(second.h, 0), WAIT_TIMEOUT)
        << "the second create must not change the state or the kind";

    std::thread waiter([&] { EXPECT_EQ(WaitForSingleObject(first.h, 5000), WAIT_OBJECT_0); });
    ASSERT_TRUE(SetEvent(second.h));
    waiter.join();
    EXPECT_EQ(WaitForSingleObject(second.h, 0), WAIT_TIMEOUT) << "still auto-reset";

    // The event lives while any handle does.
    ASSERT_TRUE(CloseHandle(first.h));
    first.h = nullptr;
    ASSERT_TRUE(SetEvent(second.h));
    Handle third(CreateEventA(nullptr, FALSE, FALSE, "UnloadEvent"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(WaitForSingleObject(third.h, 0), WAIT_OBJECT_0);

    // Once every handle is closed, the name makes a new event.
    CloseHandle(second.h);
    second.h = nullptr;
    CloseHandle(third.h);
    third.h = nullptr;
    Handle fresh(CreateEventA(nullptr, TRUE, TRUE, "UnloadEvent"));
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(WaitForSingleObject(fresh.h, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(fresh.h, 0), WAIT_OBJECT_0) << "manual reset this time";
}

TEST(Events, UnnamedAndDifferentlyNamedEventsAreSeparate) {
    struct Case {
        const char* a;
        const char* b;
    } cases[] = {{nullptr, nullptr}, {"", ""}, {"One", "Two"}, {"Case", "case"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " / " + (c.b ? c.b : "(null)"));
        Handle a(CreateEventA(nullptr, TRUE, FALSE, c.a));
        Handle b(CreateEventA(nullptr, TRUE, FALSE, c.b));
        EXPECT_EQ(GetLastError(), 0u);
        SetEvent(a.h);
        EXPECT_EQ(WaitForSingleObject(b.h, 0), WAIT_TIMEOUT);
    }
}

TEST(Events, HandlesThatAreNoEventFail) {
    unsigned (*idle)(void*) = [](void*) -> unsigned { return 0; };
    Handle thread(_beginthreadex(nullptr, 0, idle, nullptr, 0, nullptr));
    int local = 0;
    HANDLE closed = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    CloseHandle(closed);
    for (HANDLE h : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE,
                     static_cast<HANDLE>(&local), closed, thread.h}) {
        SetLastError(0);
        EXPECT_FALSE(SetEvent(h));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_FALSE(ResetEvent(h));
    }
    EXPECT_EQ(WaitForSingleObject(closed, 0), WAIT_FAILED);
}

// ---- threads ----

struct Probe {
    std::atomic<bool> ran{false};
    std::atomic<bool> cleanedUp{false};
    std::atomic<bool> pastEnd{false};
    std::atomic<DWORD> id{0};
    HANDLE go = nullptr;  // when set, the thread waits for it
};

struct SetsFlagOnExit {
    std::atomic<bool>& flag;
    ~SetsFlagOnExit() { flag = true; }
};

unsigned Returns42(void* arg) {
    auto* p = static_cast<Probe*>(arg);
    p->id = GetCurrentThreadId();
    if (p->go != nullptr) {
        WaitForSingleObject(p->go, INFINITE);
    }
    p->ran = true;
    return 42;
}

void DeepEnd(Probe* p, bool ex) {
    SetsFlagOnExit guard{p->cleanedUp};
    if (ex) {
        _endthreadex(77);
    }
    _endthread();
}

unsigned EndsEarly(void* arg) {
    auto* p = static_cast<Probe*>(arg);
    p->ran = true;
    DeepEnd(p, true);
    p->pastEnd = true;
    return 1;
}

unsigned EndsEarlyWithoutCode(void* arg) {
    auto* p = static_cast<Probe*>(arg);
    p->ran = true;
    DeepEnd(p, false);
    p->pastEnd = true;
    return 1;
}

TEST(Threads, SuspendedThreadRunsOnlyAfterResume) {
    Probe p;
    unsigned id = 0;
    Handle t(_beginthreadex(nullptr, 0, Returns42, &p, CREATE_SUSPENDED, &id));
    ASSERT_NE(t.h, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(WaitForSingleObject(t.h, 50), WAIT_TIMEOUT);
    EXPECT_FALSE(p.ran.load());
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(t.h, &code));
    EXPECT_EQ(code, STILL_ACTIVE);

    EXPECT_EQ(ResumeThread(t.h), 1u);
    EXPECT_EQ(WaitForSingleObject(t.h, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(p.ran.load());
    EXPECT_EQ(p.id.load(), id) << "thrdaddr is the thread's own id";
    EXPECT_NE(id, GetCurrentThreadId());
    ASSERT_TRUE(GetExitCodeThread(t.h, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(ResumeThread(t.h), 0u) << "not suspended any more";
    EXPECT_EQ(WaitForSingleObject(t.h, 0), WAIT_OBJECT_0) << "an ended thread stays signalled";
}

TEST(Threads, EndThreadEndsItAsIfItReturned) {
    struct Case {
        const char* name;
        unsigned (*start)(void*);
        DWORD code;
    } cases[] = {{"_endthreadex", EndsEarly, 77}, {"_endthread", EndsEarlyWithoutCode, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Probe p;
        Handle t(_beginthreadex(nullptr, 0, c.start, &p, 0, nullptr));
        ASSERT_EQ(WaitForSingleObject(t.h, 5000), WAIT_OBJECT_0);
        EXPECT_TRUE(p.ran.load());
        EXPECT_TRUE(p.cleanedUp.load()) << "destructors on the way out run";
        EXPECT_FALSE(p.pastEnd.load()) << "the thread went on after ending";
        DWORD code = 1234;
        ASSERT_TRUE(GetExitCodeThread(t.h, &code));
        EXPECT_EQ(code, c.code);
    }
}

TEST(Threads, EndThreadOnAThreadOfAnotherOrigin) {
    Probe p;
    std::thread plain([&] { EndsEarly(&p); });
    plain.join();
    EXPECT_TRUE(p.ran.load());
    EXPECT_TRUE(p.cleanedUp.load());
    EXPECT_FALSE(p.pastEnd.load());
}

TEST(Threads, ClosingTheHandleOfARunningThreadDetachesIt) {
    Probe p;
    Handle go(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    p.go = go.h;
    HANDLE t = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, Returns42, &p, 0, nullptr));
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(CloseHandle(t)) << "must not wait for the thread";
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_FAILED) << "the handle is gone";
    EXPECT_FALSE(p.ran.load());
    SetEvent(go.h);
    for (int i = 0; i < 500 && !p.ran.load(); ++i) {
        Sleep(10);
    }
    EXPECT_TRUE(p.ran.load()) << "the detached thread went on running";
}

TEST(Threads, ClosingTheHandleOfANeverResumedThreadEndsItUnrun) {
    Probe p;
    HANDLE t =
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, Returns42, &p, CREATE_SUSPENDED, 0));
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(CloseHandle(t));  // joins it: p may go right after
    EXPECT_FALSE(p.ran.load());
    EXPECT_EQ(ResumeThread(t), static_cast<DWORD>(-1));
}

TEST(Threads, ClosingTheHandleOfAnEndedThreadJoinsIt) {
    Probe p;
    HANDLE t = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, Returns42, &p, 0, nullptr));
    DWORD code = STILL_ACTIVE;
    while (GetExitCodeThread(t, &code) && code == STILL_ACTIVE) {
        Sleep(1);
    }
    EXPECT_EQ(code, 42u);
    EXPECT_TRUE(CloseHandle(t));
    EXPECT_FALSE(CloseHandle(t)) << "a second close";
}

TEST(Threads, BadArguments) {
    errno = 0;
    EXPECT_EQ(_beginthreadex(nullptr, 0, nullptr, nullptr, 0, nullptr), 0u);
    EXPECT_EQ(errno, EINVAL);
    Handle e(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    int local = 0;
    for (HANDLE h : {static_cast<HANDLE>(nullptr), static_cast<HANDLE>(&local), e.h}) {
        SetLastError(0);
        EXPECT_EQ(ResumeThread(h), static_cast<DWORD>(-1));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        DWORD code = 5;
        EXPECT_FALSE(GetExitCodeThread(h, &code));
        EXPECT_EQ(code, 5u);
    }
}

TEST(Threads, ThreadIdsAreStableAndDistinct) {
    DWORD mine = GetCurrentThreadId();
    EXPECT_NE(mine, 0u);
    EXPECT_EQ(GetCurrentThreadId(), mine);
    DWORD other = 0;
    std::thread t([&] { other = GetCurrentThreadId(); });
    t.join();
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, mine);
}

// The unloader's way of running one job: a named auto-reset event, a worker created suspended
// and resumed, which signals the event and ends with _endthread; the next start waits for the
// event first.
struct Manager {
    HANDLE event = nullptr;
    HANDLE thread = nullptr;
    std::atomic<int> runs{0};
};

unsigned WorkerProc(void* arg) {
    if (arg == nullptr) {
        return 0;
    }
    auto* m = static_cast<Manager*>(arg);
    ++m->runs;
    SetEvent(m->event);
    _endthread();
}

int StartRun(Manager& m) {
    if (m.event != nullptr) {
        DWORD r = WaitForSingleObject(m.event, 50000);
        if (r != WAIT_OBJECT_0) {
            return static_cast<int>(r);
        }
        CloseHandle(m.event);
    }
    m.event = CreateEventA(nullptr, FALSE, FALSE, "UnloadEvent");
    if (m.thread != nullptr) {
        CloseHandle(m.thread);
    }
    unsigned id = 0;
    m.thread =
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, WorkerProc, &m, CREATE_SUSPENDED, &id));
    if (m.thread == nullptr) {
        return SetEvent(m.event);
    }
    return static_cast<int>(ResumeThread(m.thread));
}

TEST(Threads, RunAfterRunOverOneNamedEvent) {
    Manager m;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(StartRun(m), 1) << "ResumeThread's previous count";
    }
    EXPECT_EQ(WaitForSingleObject(m.event, 50000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(m.thread, 50000), WAIT_OBJECT_0);
    EXPECT_EQ(m.runs.load(), 3);
    CloseHandle(m.thread);
    CloseHandle(m.event);
}

}  // namespace
