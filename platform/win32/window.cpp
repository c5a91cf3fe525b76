/*
 * Implements a small set of Win32 window calls on standard C++ threads, mutexes and condition
 * variables. A process-wide table maps handles to windows, and a window points to the message
 * queue of the thread that created it. PostMessageA goes through the table into that queue, and
 * the owning thread takes messages out with GetMessageA or PeekMessageA. DispatchMessageA and
 * SendMessageA both end in Call, which runs the callback without holding the table's lock. Call
 * lists its thread in the window while the callback runs, and destruction waits on that list.
 */
#include "platform/win32/window.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/win32/error.h"

namespace win32 {
namespace {

// One thread's message queue. Lock order: the window table's lock, then a queue's lock.
struct Queue {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<MSG> messages;
    // A pending quit is a flag rather than an entry in messages, so it can be reported after them.
    // Two PostQuitMessage calls with no read in between merge into one quit with the later code.
    bool quit = false;
    int quitCode = 0;
};

struct Window {
    // Set before the window enters the table and not changed afterwards, so Call may read it
    // without the lock.
    WNDPROC proc = nullptr;
    std::string text;
    std::shared_ptr<Queue> queue;
    // Set under the table's lock by whichever thread starts the destruction, so that one thread
    // alone carries it out.
    bool destroying = false;
    // Threads running the callback now (a thread appears once per nested call).
    std::vector<std::thread::id> callers;
};

struct WindowTable {
    std::mutex lock;
    // Shared by all windows, so a waiter can wake for another window's call and must recheck its
    // own callers.
    std::condition_variable callsEnded;
    std::unordered_map<HWND, std::shared_ptr<Window>> windows;
    uintptr_t next = 0x10000;  // handle values are never reused
};

WindowTable& Table() {
    static auto* table = new WindowTable();  // outlives static destructors and thread exits
    return *table;
}

void DestroyWindowsOf(const std::shared_ptr<Queue>& queue);

// The calling thread's queue; its windows go when the thread ends, as on Windows.
struct ThreadQueue {
    std::shared_ptr<Queue> queue = std::make_shared<Queue>();
    ~ThreadQueue() { DestroyWindowsOf(queue); }
};

// The queue is made on a thread's first call here, and later calls on that thread return the same
// one.
std::shared_ptr<Queue> CurrentQueue() {
    thread_local ThreadQueue current;
    return current.queue;
}

// The cast keeps the low 32 bits, so the value wraps to 0 after about 49.7 days of milliseconds.
DWORD TickCount() {
    using namespace std::chrono;
    return static_cast<DWORD>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The live window behind hwnd, or null; the caller holds the table's lock.
std::shared_ptr<Window> FindLocked(HWND hwnd) {
    if (hwnd == nullptr) {
        return nullptr;
    }
    auto it = Table().windows.find(hwnd);
    return it == Table().windows.end() ? nullptr : it->second;
}

// Removes a window from the table (the caller holds the lock) and waits until no other thread
// runs its callback; then drops what is still queued for it.
void RemoveLocked(std::unique_lock<std::mutex>& held, HWND hwnd, const std::shared_ptr<Window>& w) {
    WindowTable& t = Table();
    // Erased before the wait, which releases the lock: from here on, posts and calls no longer
    // find the window, so callers cannot gain entries and nothing new is queued for it.
    t.windows.erase(hwnd);
    const std::thread::id self = std::this_thread::get_id();
    // The thread's own entries are ignored, because a callback that destroys its own window is
    // still listed and would wait for itself forever. With callers A, A, B and A destroying, the
    // wait ends once B has left.
    t.callsEnded.wait(held, [&] {
        return std::all_of(w->callers.begin(), w->callers.end(),
                           [&](std::thread::id id) { return id == self; });
    });
    std::lock_guard<std::mutex> q(w->queue->lock);
    auto& msgs = w->queue->messages;
    msgs.erase(
        std::remove_if(msgs.begin(), msgs.end(), [&](const MSG& m) { return m.hwnd == hwnd; }),
        msgs.end());
}

// Sends no WM_DESTROY. Windows already marked are left to the DestroyWindow call that marked them.
void DestroyWindowsOf(const std::shared_ptr<Queue>& queue) {
    WindowTable& t = Table();
    std::unique_lock<std::mutex> held(t.lock);
    // Collected first, because RemoveLocked erases from the map and can release the lock, and
    // either could invalidate a running iteration. The copied pointers also keep the windows alive
    // after the erase.
    std::vector<std::pair<HWND, std::shared_ptr<Window>>> owned;
    for (auto& entry : t.windows) {
        if (entry.second->queue == queue && !entry.second->destroying) {
            entry.second->destroying = true;
            owned.push_back(entry);
        }
    }
    for (auto& entry : owned) {
        RemoveLocked(held, entry.first, entry.second);
    }
}

// Runs the callback of a live window on the calling thread; 0 (1400) for a non-window.
LRESULT Call(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    WindowTable& t = Table();
    std::shared_ptr<Window> w;
    {
        std::lock_guard<std::mutex> held(t.lock);
        w = FindLocked(hwnd);
        if (w == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // Listed under the same lock as the lookup, so a destroying thread either sees this call
        // or has already erased the window.
        w->callers.push_back(std::this_thread::get_id());
    }
    // Removes one entry, so the outer call of a nested pair stays listed. It is declared after w
    // and so runs first, while w still keeps the window alive even if the callback destroyed it.
    struct Leave {
        WindowTable& t;
        Window& w;
        ~Leave() {
            std::lock_guard<std::mutex> held(t.lock);
            w.callers.erase(
                std::find(w.callers.begin(), w.callers.end(), std::this_thread::get_id()));
            t.callsEnded.notify_all();
        }
    } leave{t, *w};
    // The callback may call these functions again, which would lock the table's mutex twice on one
    // thread if it were held here.
    return w->proc(hwnd, msg, wParam, lParam);
}

bool Matches(const MSG& m, HWND filter, UINT msgMin, UINT msgMax) {
    if (filter != nullptr && m.hwnd != filter) {
        return false;
    }
    return (msgMin == 0 && msgMax == 0) || (m.message >= msgMin && m.message <= msgMax);
}

// The window filter plays no part: a quit belongs to the thread and is reported even when one
// window is asked for.
bool WantsQuit(UINT msgMin, UINT msgMax) {
    return (msgMin == 0 && msgMax == 0) || (WM_QUIT >= msgMin && WM_QUIT <= msgMax);
}

// Checks the arguments of GetMessageA and PeekMessageA: the filter must be a window of the
// calling thread.
bool FilterValid(HWND filter, const std::shared_ptr<Queue>& queue) {
    if (filter == nullptr) {
        return true;
    }
    // Takes the table's lock, so it must run before the caller locks its queue, or the lock order
    // would be reversed.
    std::lock_guard<std::mutex> held(Table().lock);
    std::shared_ptr<Window> w = FindLocked(filter);
    return w != nullptr && w->queue == queue;
}

// Takes (or, without remove, copies) the first matching message of the queue, or the pending
// quit; false when there is none. The caller holds the queue's lock.
bool TakeLocked(Queue& q, MSG* out, HWND filter, UINT msgMin, UINT msgMax, bool remove) {
    for (auto it = q.messages.begin(); it != q.messages.end(); ++it) {
        if (Matches(*it, filter, msgMin, msgMax)) {
            *out = *it;
            if (remove) {
                q.messages.erase(it);
            }
            return true;
        }
    }
    // Reached only when no queued message matches, so even matching messages posted after the quit
    // come out before it.
    if (q.quit && WantsQuit(msgMin, msgMax)) {
        *out = MSG{};
        out->message = WM_QUIT;
        out->wParam = static_cast<WPARAM>(q.quitCode);
        out->time = TickCount();
        if (remove) {
            q.quit = false;
        }
        return true;
    }
    return false;
}

}  // namespace

HWND CreateHostWindow(WNDPROC proc, const char* title) {
    if (proc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto w = std::make_shared<Window>();
    w->proc = proc;
    w->text = title != nullptr ? title : "";
    w->queue = CurrentQueue();
    WindowTable& t = Table();
    std::lock_guard<std::mutex> held(t.lock);
    HWND hwnd = reinterpret_cast<HWND>(t.next);
    // Handles run 0x10000, 0x10010, 0x10020 and so on.
    t.next += 0x10;
    t.windows.emplace(hwnd, std::move(w));
    return hwnd;
}

}  // namespace win32

using namespace win32;

// Works in three stages: mark under the lock, send WM_DESTROY unlocked, then remove under the
// lock. The mark makes a second call fail, even one made from inside the WM_DESTROY callback.
extern "C" BOOL DestroyWindow(HWND hwnd) {
    WindowTable& t = Table();
    {
        std::lock_guard<std::mutex> held(t.lock);
        std::shared_ptr<Window> w = FindLocked(hwnd);
        if (w == nullptr || w->destroying) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        w->destroying = true;
    }
    Call(hwnd, WM_DESTROY, 0, 0);
    std::unique_lock<std::mutex> held(t.lock);
    std::shared_ptr<Window> w = FindLocked(hwnd);
    if (w != nullptr) {
        RemoveLocked(held, hwnd, w);
    }
    return TRUE;
}

extern "C" BOOL IsWindow(HWND hwnd) {
    std::lock_guard<std::mutex> held(Table().lock);
    return FindLocked(hwnd) != nullptr ? TRUE : FALSE;
}

extern "C" BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Held until the message is queued, so the window cannot be erased and its messages purged in
    // between.
    std::lock_guard<std::mutex> held(Table().lock);
    std::shared_ptr<Window> w = FindLocked(hwnd);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    MSG m{};
    m.hwnd = hwnd;
    m.message = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = TickCount();
    {
        std::lock_guard<std::mutex> q(w->queue->lock);
        w->queue->messages.push_back(m);
    }
    w->queue->changed.notify_all();
    return TRUE;
}

extern "C" LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return Call(hwnd, msg, wParam, lParam);
}

extern "C" BOOL GetMessageA(MSG* msg, HWND filter, UINT msgMin, UINT msgMax) {
    std::shared_ptr<Queue> queue = CurrentQueue();
    if (msg == nullptr || !FilterValid(filter, queue)) {
        SetLastError(msg == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    std::unique_lock<std::mutex> q(queue->lock);
    // The predicate itself takes the message. The wait tests it before sleeping and after each
    // wake, with the queue locked, and stops at the first success, so exactly one message is
    // taken.
    queue->changed.wait(q, [&] { return TakeLocked(*queue, msg, filter, msgMin, msgMax, true); });
    return msg->message == WM_QUIT ? 0 : 1;
}

extern "C" BOOL PeekMessageA(MSG* msg, HWND filter, UINT msgMin, UINT msgMax, UINT remove) {
    std::shared_ptr<Queue> queue = CurrentQueue();
    if (msg == nullptr || !FilterValid(filter, queue)) {
        SetLastError(msg == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> q(queue->lock);
    return TakeLocked(*queue, msg, filter, msgMin, msgMax, (remove & PM_REMOVE) != 0) ? TRUE
                                                                                      : FALSE;
}

extern "C" BOOL TranslateMessage(const MSG*) {
    return FALSE;
}

extern "C" LRESULT DispatchMessageA(const MSG* msg) {
    // A quit message has a null hwnd and ends here without touching the last error, while a dead
    // handle goes on to Call and sets 1400.
    if (msg == nullptr || msg->hwnd == nullptr) {
        return 0;
    }
    return Call(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

extern "C" void PostQuitMessage(int exitCode) {
    std::shared_ptr<Queue> queue = CurrentQueue();
    {
        std::lock_guard<std::mutex> q(queue->lock);
        queue->quit = true;
        queue->quitCode = exitCode;
    }
    queue->changed.notify_all();
}

extern "C" BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
    std::lock_guard<std::mutex> held(Table().lock);
    std::shared_ptr<Window> w = FindLocked(hwnd);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    w->text = text != nullptr ? text : "";
    return TRUE;
}

extern "C" int GetWindowTextA(HWND hwnd, LPSTR buf, int maxCount) {
    std::lock_guard<std::mutex> held(Table().lock);
    std::shared_ptr<Window> w = FindLocked(hwnd);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (buf == nullptr || maxCount <= 0) {
        return 0;
    }
    // One place is kept for the terminator: with 12 characters and maxCount 5, n is 4 and buf[4]
    // becomes zero. The check above keeps the subtraction from wrapping.
    size_t n = std::min(w->text.size(), static_cast<size_t>(maxCount) - 1);
    std::memcpy(buf, w->text.data(), n);
    buf[n] = '\0';
    return static_cast<int>(n);
}
