// CConnectionsPool: the process-wide pool of record sets, held by value in a framework vector
// (which moves them with realloc/memmove). A record set's handle is its m_nId.
#pragma once

#include "framework/vector.h"
#include "odbc/dyn_record_set.h"

class CConnectionsPool {
  public:
    CConnectionsPool() {}
    CConnectionsPool(const CConnectionsPool&) = delete;
    CConnectionsPool& operator=(const CConnectionsPool&) = delete;
    virtual ~CConnectionsPool();
    // Releases every record set with its Free and the vector's storage: 0.
    virtual int RemoveAll();

    // Adds a record set: its handle; -6 when it cannot be made; -1 when the pool cannot grow (the
    // record sets already there stay).
    int Add();
    // The record set of a handle, or null.
    CDynRecordSet* Find(int handle);
    // Disconnects and removes the record set of a handle: the number left; -20 unknown handle.
    int Remove(int handle);
    int GetCount() const { return static_cast<int>(m_Sets.m_nCount); }

    CSClassVector<CDynRecordSet> m_Sets;

  private:
    int IndexOf(int handle);
    // The count when no live record set has it, else the smallest handle no live one has.
    int FreeHandle();
};
