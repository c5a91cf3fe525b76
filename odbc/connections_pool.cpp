#include "odbc/connections_pool.h"

#include <vector>

CConnectionsPool::~CConnectionsPool() {
    RemoveAll();
}

int CConnectionsPool::RemoveAll() {
    m_Sets.RemoveAll();
    return 0;
}

int CConnectionsPool::IndexOf(int handle) {
    for (unsigned int i = 0; i < m_Sets.m_nCount; ++i) {
        if (m_Sets.GetAt(i).m_nId == handle) {
            return static_cast<int>(i);
        }
    }
    return -20;
}

int CConnectionsPool::FreeHandle() {
    const int count = GetCount();
    if (IndexOf(count) < 0) {
        return count;
    }
    // Handles of live record sets are below count + 1 in number; one of 0..count is free.
    std::vector<bool> taken(static_cast<size_t>(count) + 1, false);
    for (unsigned int i = 0; i < m_Sets.m_nCount; ++i) {
        int id = m_Sets.GetAt(i).m_nId;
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
    CDynRecordSet made;
    if (made.Init() != 0) {
        return -6;
    }
    made.m_nId = FreeHandle();
    const unsigned int count = m_Sets.m_nCount;
    if (m_Sets.SetSize(count + 1) < 0) {
        return -1;
    }
    if (m_Sets.SetAt(count, made) < 0) {
        return -1;
    }
    return made.m_nId;
}

CDynRecordSet* CConnectionsPool::Find(int handle) {
    int i = IndexOf(handle);
    return i < 0 ? nullptr : &m_Sets.GetAt(static_cast<unsigned int>(i));
}

int CConnectionsPool::Remove(int handle) {
    CDynRecordSet* set = Find(handle);
    if (set == nullptr) {
        return -20;
    }
    set->DisConnect();
    int i = IndexOf(handle);
    return m_Sets.Shift(static_cast<unsigned int>(i) + 1, -1);
}
