/*
 * Treats a HANDLE as the address of its KernelObject and keeps the set of live addresses behind
 * one mutex. Registration inserts the pointer; lookup and close check membership before using the
 * object. Closing takes the entry out first, then lets the object release itself.
 */
#include "platform/win32/handle.h"

#include <mutex>
#include <unordered_set>

#include "platform/win32/error.h"

namespace win32 {
namespace {

std::mutex& TableLock() {
    static std::mutex m;
    return m;
}

std::unordered_set<KernelObject*>& Table() {
    static auto* table = new std::unordered_set<KernelObject*>();  // outlives static destructors
    return *table;
}

}  // namespace

KernelObject::~KernelObject() = default;

void KernelObject::Release() {
    delete this;
}

DWORD KernelObject::Wait(DWORD) {
    return WAIT_FAILED;
}

HANDLE RegisterHandle(KernelObject* obj) {
    if (obj == nullptr) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(TableLock());
    Table().insert(obj);
    // The value is the address of the KernelObject base, which the casts back from HANDLE rely on.
    return static_cast<HANDLE>(obj);
}

KernelObject* LookupHandle(HANDLE h) {
    if (h == nullptr || h == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    auto* obj = static_cast<KernelObject*>(h);
    std::lock_guard<std::mutex> lock(TableLock());
    return Table().count(obj) ? obj : nullptr;
}

}  // namespace win32

extern "C" BOOL CloseHandle(HANDLE h) {
    win32::KernelObject* obj = nullptr;
    {
        std::lock_guard<std::mutex> lock(win32::TableLock());
        auto it = win32::Table().find(static_cast<win32::KernelObject*>(h));
        if (h != nullptr && it != win32::Table().end()) {
            obj = *it;
            win32::Table().erase(it);
        }
    }
    if (obj == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Runs after the lock's scope has ended: std::mutex is not recursive, so a Release() that
    // registers or closes another handle could deadlock under it.
    obj->Release();
    return TRUE;
}

extern "C" DWORD WaitForSingleObject(HANDLE h, DWORD ms) {
    win32::KernelObject* obj = win32::LookupHandle(h);
    if (obj == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return obj->Wait(ms);
}
