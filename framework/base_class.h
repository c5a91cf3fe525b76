// Root class of the framework's polymorphic classes, and the column header.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "framework/export.h"

// Slots: 0/1 destructor, 2 Init, 3 Free.
// Free releases every block of memory the object owns and leaves it valid and reusable: its
// type, virtual table and plain settings survive. The destructor releases the same things.
class FRAMEWORK_API CBaseClass {
  public:
    virtual ~CBaseClass() {}
    // Hook for classes that prepare resources after construction; 0 here.
    virtual int Init() { return 0; }
    // Releases what the object owns; 0 here, where nothing is owned.
    virtual int Free() { return 0; }
};

// One column of a record: type code (7..13 select the field classes), two parameter bytes whose
// meaning the type gives, and the column name, a heap copy owned by the item (null: no name).
class FRAMEWORK_API CHeaderItem : public CBaseClass {
  public:
    uint8_t m_bType = 0;
    uint8_t m_bParam1 = 0;
    uint8_t m_bParam2 = 0;
    char* m_lpszName = nullptr;

    CHeaderItem() {}
    CHeaderItem(const CHeaderItem& other) { *this = other; }
    ~CHeaderItem() override { FreeName(); }

    // Copies the three bytes and a fresh duplicate of the name; the item's old name is freed.
    // Assigning an item to itself changes nothing. When the duplicate cannot be made the name
    // stays null and the copy is otherwise complete.
    CHeaderItem& operator=(const CHeaderItem& other) {
        if (&other == this) {
            return *this;
        }
        m_bType = other.m_bType;
        m_bParam1 = other.m_bParam1;
        m_bParam2 = other.m_bParam2;
        FreeName();
        if (other.m_lpszName != nullptr) {
            m_lpszName = strdup(other.m_lpszName);
        }
        return *this;
    }

    // Frees the name; the type and both parameters stay.
    int Free() override {
        FreeName();
        return 0;
    }

  private:
    void FreeName() {
        if (m_lpszName != nullptr) {
            free(m_lpszName);
            m_lpszName = nullptr;
        }
    }
};
