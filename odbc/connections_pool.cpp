#include "odbc/connections_pool.h"

#include <new>
#include <vector>

CConnectionsPool::~CConnectionsPool() {
    RemoveAll();
}

int CConnectionsPool::RemoveAll() {
    std::lock_guard<std::mutex> hold(m_Lock);
    m_Sets.RemoveAll();
    return 0;
}

int CConnectionsPool::GetCount() const {
    std::lock_guard<std::mutex> hold(m_Lock);
    return static_cast<int>(m_Sets.m_nCount);
}

int CConnectionsPool::IndexOf(int handle) const {
    for (unsigned int i = 0; i < m_Sets.m_nCount; ++i) {
        if (m_Sets.m_pItems[i]->m_nId == handle) {
            return static_cast<int>(i);
        }
    }
    return -20;
}

int CConnectionsPool::FreeHandle() const {
    const int count = static_cast<int>(m_Sets.m_nCount);
    if (IndexOf(count) < 0) {
        return count;
    }
    // Handles of live record sets are below count + 1 in number; one of 0..count is free.
    std::vector<bool> taken(static_cast<size_t>(count) + 1, false);
    for (unsigned int i = 0; i < m_Sets.m_nCount; ++i) {
        int id = m_Sets.m_pItems[i]->m_nId;
        if (id >= 0 && id <= count) {
            taken[static_cast<size_t>(id)] = true;
        }
    }
    for (int h = 0; h <= count; ++h) {
        if (!taken[static_cast<size_t>(h)]) {
            return h;
        }
    }
    return count;
}

int CConnectionsPool::Add() {
    CDynRecordSet* made = new (std::nothrow) CDynRecordSet();
    if (made == nullptr || made->Init() != 0) {
        delete made;
        return -6;
    }
    std::lock_guard<std::mutex> hold(m_Lock);
    made->m_nId = FreeHandle();
    const unsigned int count = m_Sets.m_nCount;
    if (m_Sets.SetSize(count + 1) < 0 || m_Sets.SetAt(count, made) < 0) {
        delete made;
        return -1;
    }
    return made->m_nId;
}

CDynRecordSet* CConnectionsPool::Find(int handle) {
    std::lock_guard<std::mutex> hold(m_Lock);
    int i = IndexOf(handle);
    return i < 0 ? nullptr : m_Sets.m_pItems[i];
}

int CConnectionsPool::Remove(int handle) {
    CDynRecordSet* set = nullptr;
    int left = 0;
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        int i = IndexOf(handle);
        if (i < 0) {
            return -20;
        }
        set = m_Sets.m_pItems[i];
        // The cell is cleared before the shift so that the shift does not delete the record set:
        // it is disconnected and deleted outside the lock, where a slow disconnect holds up no
        // other thread.
        m_Sets.m_pItems[i] = nullptr;
        left = m_Sets.Shift(static_cast<unsigned int>(i) + 1, -1);
    }
    set->DisConnect();
    delete set;
    return left;
}
