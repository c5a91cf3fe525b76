// Test support: a window that records every message its callback receives, from any thread.
//
//   win32::RecordingWindow wnd;
//   wnd.CaptureText(WM_USER + 151);           // wParam of that message points to a text
//   ... code under test posts or sends to wnd.Handle() ...
//   ASSERT_TRUE(wnd.WaitFor(WM_USER + 151, 5000));
//   EXPECT_EQ(wnd.Messages()[0].text, "...");
//
// Posted messages reach the callback only through a pump on the creating thread (Pump() runs
// one); sent messages arrive at once on the sender's thread.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/win32/types.h"
#include "platform/win32/window.h"

namespace win32 {

class RecordingWindow {
  public:
    struct Message {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
        std::string text;  // copy of the text wParam pointed to, for messages given to CaptureText
    };

    explicit RecordingWindow(const char* title = "") {
        std::lock_guard<std::mutex> held(Registry().lock);
        hwnd_ = CreateHostWindow(&Proc, title);
        Registry().windows[hwnd_] = this;
    }

    ~RecordingWindow() {
        DestroyWindow(hwnd_);  // returns once no other thread is inside Proc for this window
        std::lock_guard<std::mutex> held(Registry().lock);
        Registry().windows.erase(hwnd_);
    }

    RecordingWindow(const RecordingWindow&) = delete;
    RecordingWindow& operator=(const RecordingWindow&) = delete;

    HWND Handle() const { return hwnd_; }

    // For msg, wParam is a pointer to a zero-terminated text (or null) valid during the call.
    void CaptureText(UINT msg) {
        std::lock_guard<std::mutex> held(lock_);
        textMessages_.insert(msg);
    }

    // What the callback returns for every message.
    void SetResult(LRESULT result) {
        std::lock_guard<std::mutex> held(lock_);
        result_ = result;
    }

    std::vector<Message> Messages() const {
        std::lock_guard<std::mutex> held(lock_);
        return messages_;
    }

    // The recorded messages numbered msg, in arrival order.
    std::vector<Message> Messages(UINT msg) const {
        std::lock_guard<std::mutex> held(lock_);
        std::vector<Message> out;
        std::copy_if(messages_.begin(), messages_.end(), std::back_inserter(out),
                     [msg](const Message& m) { return m.msg == msg; });
        return out;
    }

    // Waits until at least count messages numbered msg have arrived; false after timeoutMs.
    bool WaitFor(UINT msg, DWORD timeoutMs, size_t count = 1) const {
        std::unique_lock<std::mutex> held(lock_);
        return arrived_.wait_for(held, std::chrono::milliseconds(timeoutMs), [&] {
            return static_cast<size_t>(
                       std::count_if(messages_.begin(), messages_.end(),
                                     [msg](const Message& m) { return m.msg == msg; })) >= count;
        });
    }

    // Delivers one posted message of the calling thread's queue, waiting for it; false on
    // WM_QUIT or an error.
    static bool Pump() {
        MSG m;
        if (GetMessageA(&m, nullptr, 0, 0) <= 0) {
            return false;
        }
        TranslateMessage(&m);
        DispatchMessageA(&m);
        return true;
    }

  private:
    struct WindowRegistry {
        std::mutex lock;
        std::map<HWND, RecordingWindow*> windows;
    };

    static WindowRegistry& Registry() {
        static WindowRegistry registry;
        return registry;
    }

    static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        RecordingWindow* self = nullptr;
        {
            std::lock_guard<std::mutex> held(Registry().lock);
            auto it = Registry().windows.find(hwnd);
            if (it != Registry().windows.end()) {
                self = it->second;
            }
        }
        return self != nullptr ? self->Record(msg, wParam, lParam) : 0;
    }

    LRESULT Record(UINT msg, WPARAM wParam, LPARAM lParam) {
        std::lock_guard<std::mutex> held(lock_);
        Message m{msg, wParam, lParam, std::string()};
        if (textMessages_.count(msg) != 0 && wParam != 0) {
            m.text = reinterpret_cast<const char*>(wParam);
        }
        messages_.push_back(std::move(m));
        arrived_.notify_all();
        return result_;
    }

    HWND hwnd_ = nullptr;
    mutable std::mutex lock_;
    mutable std::condition_variable arrived_;
    std::set<UINT> textMessages_;
    std::vector<Message> messages_;
    LRESULT result_ = 0;
};

}  // namespace win32
