// CRecordBase: the root of every record class. Besides the four slots of CBaseClass it holds the
// key comparisons (slots 4 to 7) through which row references and sort entries order their keys:
// a key is a (pointer, length) pair; the entries pass both pairs to their compare object.
//
// Default order: non-null keys compare as unsigned bytes over the shorter of the two lengths, so a
// key that is a prefix of the other compares equal to it; a null key comes before any non-null key
// (even one of length 0) and two null keys are equal.
#pragma once

#include <cstring>

#include "framework/base_class.h"
#include "platform/vantilo/export.h"

class VANTILO_API CRecordBase : public CBaseClass {
  public:
    // Slot 4: a before b.
    virtual bool IsKeyLess(const char* a, unsigned lengthA, const char* b, unsigned lengthB) {
        if (b == nullptr) {
            return false;
        }
        if (a == nullptr) {
            return true;
        }
        return Common(a, lengthA, b, lengthB) < 0;
    }
    // Slot 5: a not after b.
    virtual bool IsKeyLessEqual(const char* a, unsigned lengthA, const char* b, unsigned lengthB) {
        if (b == nullptr) {
            return a == nullptr;
        }
        if (a == nullptr) {
            return true;
        }
        return Common(a, lengthA, b, lengthB) <= 0;
    }
    // Slot 6: a and b equal.
    virtual bool IsKeyEqual(const char* a, unsigned lengthA, const char* b, unsigned lengthB) {
        if (b == nullptr) {
            return a == nullptr;
        }
        if (a == nullptr) {
            return false;
        }
        return Common(a, lengthA, b, lengthB) == 0;
    }
    // Slot 7: three-way comparison: negative, 0 or positive.
    virtual int CompareKeys(const char* a, unsigned lengthA, const char* b, unsigned lengthB) {
        if (b == nullptr) {
            return a != nullptr ? 1 : 0;
        }
        if (a == nullptr) {
            return -1;
        }
        return Common(a, lengthA, b, lengthB);
    }

  protected:
    static int Common(const char* a, unsigned lengthA, const char* b, unsigned lengthB) {
        const unsigned n = lengthA < lengthB ? lengthA : lengthB;
        return n == 0 ? 0 : memcmp(a, b, n);
    }
};
