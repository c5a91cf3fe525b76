#include "platform/win32/sync.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/win32/error.h"
#include "platform/win32/handle.h"

namespace win32 {
namespace {

// Waits on cv until ready() holds or ms ran out (INFINITE: for ever); true when ready.
template <class Ready>
bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& held, DWORD ms,
               Ready ready) {
    if (ms == INFINITE) {
        cv.wait(held, ready);
        return true;
    }
    return cv.wait_for(held, std::chrono::milliseconds(ms), ready);
}

// ---- events ----

struct EventState {
    std::mutex lock;
    std::condition_variable signalled;
    bool manualReset = false;
    bool set = false;
};

// One handle to an event; a named event opened twice has two of these over one state.
class EventObject : public KernelObject {
  public:
    explicit EventObject(std::shared_ptr<EventState> state) : state_(std::move(state)) {}

    DWORD Wait(DWORD ms) override {
        std::shared_ptr<EventState> st = state_;
        std::unique_lock<std::mutex> held(st->lock);
        if (!WaitUntil(st->signalled, held, ms, [&] { return st->set; })) {
            return WAIT_TIMEOUT;
        }
        if (!st->manualReset) {
            st->set = false;
        }
        return WAIT_OBJECT_0;
    }

    void Set() {
        {
            std::lock_guard<std::mutex> held(state_->lock);
            state_->set = true;
        }
        if (state_->manualReset) {
            state_->signalled.notify_all();
        } else {
            state_->signalled.notify_one();
        }
    }

    void Reset() {
        std::lock_guard<std::mutex> held(state_->lock);
        state_->set = false;
    }

  private:
    std::shared_ptr<EventState> state_;
};

struct EventNames {
    std::mutex lock;
    std::map<std::string, std::weak_ptr<EventState>> events;
};

EventNames& Names() {
    static auto* names = new EventNames();  // outlives static destructors
    return *names;
}

// ---- threads ----

std::atomic<DWORD> g_nextThreadId{1};
thread_local DWORD t_threadId = 0;
thread_local bool t_layerThread = false;

// Thrown by _endthread and _endthreadex, caught by the thread's entry.
struct EndThread {
    unsigned code;
};

struct ThreadState {
    std::mutex lock;
    std::condition_variable changed;
    DWORD suspendCount = 0;
    bool abandoned = false;  // handle closed before the thread was ever resumed
    bool ended = false;
    DWORD exitCode = STILL_ACTIVE;
};

class ThreadObject : public KernelObject {
  public:
    ThreadObject(unsigned (*start)(void*), void* arg, bool suspended, DWORD id)
        : state_(std::make_shared<ThreadState>()) {
        state_->suspendCount = suspended ? 1 : 0;
        std::shared_ptr<ThreadState> st = state_;
        thread_ = std::thread([st, start, arg, id] { Run(st, start, arg, id); });
    }

    ~ThreadObject() override {
        // Release has joined or detached it; never destroy a joinable std::thread.
        if (thread_.joinable()) {
            thread_.detach();
        }
    }

    void Release() override {
        bool join = false;
        {
            std::lock_guard<std::mutex> held(state_->lock);
            if (state_->suspendCount > 0 && !state_->ended) {
                state_->abandoned = true;  // it ends without running
                join = true;
            } else {
                join = state_->ended;
            }
        }
        state_->changed.notify_all();
        {
            // Released before the object goes: the lock is one of its members.
            std::lock_guard<std::mutex> j(joinLock_);
            if (thread_.joinable()) {
                if (join && thread_.get_id() != std::this_thread::get_id()) {
                    thread_.join();
                } else {
                    thread_.detach();
                }
            }
        }
        delete this;
    }

    DWORD Wait(DWORD ms) override {
        {
            std::unique_lock<std::mutex> held(state_->lock);
            if (!WaitUntil(state_->changed, held, ms, [&] { return state_->ended; })) {
                return WAIT_TIMEOUT;
            }
        }
        std::lock_guard<std::mutex> j(joinLock_);
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
            thread_.join();  // it has left the start function: this returns promptly
        }
        return WAIT_OBJECT_0;
    }

    DWORD Resume() {
        DWORD previous;
        {
            std::lock_guard<std::mutex> held(state_->lock);
            previous = state_->suspendCount;
            if (previous > 0) {
                --state_->suspendCount;
            }
        }
        state_->changed.notify_all();
        return previous;
    }

    DWORD ExitCode() {
        std::lock_guard<std::mutex> held(state_->lock);
        return state_->exitCode;
    }

  private:
    static void Run(const std::shared_ptr<ThreadState>& st, unsigned (*start)(void*), void* arg,
                    DWORD id) {
        t_threadId = id;
        t_layerThread = true;
        bool run;
        {
            std::unique_lock<std::mutex> held(st->lock);
            st->changed.wait(held, [&] { return st->suspendCount == 0 || st->abandoned; });
            run = st->suspendCount == 0;
        }
        unsigned code = 0;
        if (run) {
            try {
                code = start(arg);
            } catch (const EndThread& end) {
                code = end.code;
            }
        }
        {
            std::lock_guard<std::mutex> held(st->lock);
            st->exitCode = code;
            st->ended = true;
        }
        st->changed.notify_all();
    }

    std::shared_ptr<ThreadState> state_;
    std::mutex joinLock_;
    std::thread thread_;
};

[[noreturn]] void EndCurrentThread(unsigned code) {
    if (t_layerThread) {
        throw EndThread{code};
    }
    pthread_exit(reinterpret_cast<void*>(static_cast<uintptr_t>(code)));
}

}  // namespace
}  // namespace win32

using namespace win32;

extern "C" HANDLE CreateEventA(void*, BOOL manualReset, BOOL initialState, LPCSTR name) {
    std::shared_ptr<EventState> state;
    DWORD error = ERROR_SUCCESS;
    if (name != nullptr && name[0] != '\0') {
        EventNames& names = Names();
        std::lock_guard<std::mutex> held(names.lock);
        for (auto it = names.events.begin(); it != names.events.end();) {
            it = it->second.expired() ? names.events.erase(it) : std::next(it);
        }
        auto it = names.events.find(name);
        if (it != names.events.end()) {
            state = it->second.lock();
            error = ERROR_ALREADY_EXISTS;
        } else {
            state = std::make_shared<EventState>();
            names.events.emplace(name, state);
        }
    } else {
        state = std::make_shared<EventState>();
    }
    if (error == ERROR_SUCCESS) {
        state->manualReset = manualReset != FALSE;
        state->set = initialState != FALSE;
    }
    HANDLE h = RegisterHandle(new EventObject(std::move(state)));
    SetLastError(error);
    return h;
}

extern "C" BOOL SetEvent(HANDLE event) {
    auto* e = HandleAs<EventObject>(event);
    if (e == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    e->Set();
    return TRUE;
}

extern "C" BOOL ResetEvent(HANDLE event) {
    auto* e = HandleAs<EventObject>(event);
    if (e == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    e->Reset();
    return TRUE;
}

extern "C" uintptr_t _beginthreadex(void*, unsigned, unsigned (*start)(void*), void* arg,
                                    unsigned initflag, unsigned* thrdaddr) {
    if (start == nullptr) {
        errno = EINVAL;
        return 0;
    }
    const DWORD id = g_nextThreadId.fetch_add(1);
    ThreadObject* thread = nullptr;
    try {
        thread = new ThreadObject(start, arg, (initflag & CREATE_SUSPENDED) != 0, id);
    } catch (const std::system_error&) {
        errno = EAGAIN;
        return 0;
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return 0;
    }
    if (thrdaddr != nullptr) {
        *thrdaddr = id;
    }
    return reinterpret_cast<uintptr_t>(RegisterHandle(thread));
}

extern "C" DWORD ResumeThread(HANDLE thread) {
    auto* t = HandleAs<ThreadObject>(thread);
    if (t == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return static_cast<DWORD>(-1);
    }
    return t->Resume();
}

extern "C" BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
    auto* t = HandleAs<ThreadObject>(thread);
    if (t == nullptr || exitCode == nullptr) {
        SetLastError(t == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *exitCode = t->ExitCode();
    return TRUE;
}

extern "C" void _endthread() {
    EndCurrentThread(0);
}

extern "C" void _endthreadex(unsigned code) {
    EndCurrentThread(code);
}

extern "C" void Sleep(DWORD ms) {
    if (ms == INFINITE) {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::hours(24));
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

extern "C" DWORD GetCurrentThreadId() {
    if (t_threadId == 0) {
        t_threadId = g_nextThreadId.fetch_add(1);
    }
    return t_threadId;
}
