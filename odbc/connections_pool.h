// CConnectionsPool: the process-wide pool of record sets. Each record set is a heap object that
// keeps its address for its whole life; the pool's vector holds the pointers. A record set's
// handle is its m_nId.
//
// Adding, finding and removing take one lock, so threads may open and close record sets while
// others work on theirs. What is done with one record set (a Find's result) is its caller's to
// serialise, and a record set must not be used after its handle was removed.
#pragma once

#include <mutex>

#include "framework/vector.h"
#include "odbc/dyn_record_set.h"

class CConnectionsPool {
  public:
    CConnectionsPool() {}
    CConnectionsPool(const CConnectionsPool&) = delete;
    CConnectionsPool& operator=(const CConnectionsPool&) = delete;
    virtual ~CConnectionsPool();
    // Releases every record set and the vector's storage: 0.
    virtual int RemoveAll();

    // Adds a record set: its handle; -6 when it cannot be made; -1 when the pool cannot grow (the
    // record sets already there stay).
    int Add();
    // The record set of a handle, or null.
    CDynRecordSet* Find(int handle);
    // Disconnects and removes the record set of a handle: the number left; -20 unknown handle.
    int Remove(int handle);
    int GetCount() const;

  private:
    // The lock is held by the callers of these.
    int IndexOf(int handle) const;
    // The count when no live record set has it, else the smallest handle no live one has.
    int FreeHandle() const;

    mutable std::mutex m_Lock;
    CSPointerVector<CDynRecordSet> m_Sets;
};
