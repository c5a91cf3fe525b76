// What the filter and sort templates need to know of a field class beyond its common interface:
// whether it has "*" tests, how its values render as SQL literals, how a sort entry reads and
// compares its value. FilterTraits<T> is specialised here for the number classes (column type
// codes 7 to 9) and by the call-record library for its own classes (10 to 13), so that the
// framework builds without them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "framework/numeric_field.h"
#include "platform/vantilo/sstring.h"

template <class T>
struct FilterTraits;

namespace kvfilter {

// What a value stands for in a rendered comparison. A value that covers a span (a date given only
// to the day) renders its first moment as a lower bound and its last moment as an upper bound.
enum class SqlUse { kEqual, kLower, kUpper };

// SqlValue results.
constexpr int kSqlText = 0;      // the literal's text was written
constexpr int kSqlEqualAll = 1;  // the value compares equal to every column value

// Appends v in decimal.
inline void AppendDecimal(CSString& out, uint32_t v) {
    char text[16];
    int n = 0;
    char rev[16];
    do {
        rev[n++] = static_cast<char>('0' + v % 10u);
        v /= 10u;
    } while (v != 0 && n < 15);
    for (int i = 0; i < n; ++i) {
        text[i] = rev[n - 1 - i];
    }
    text[n] = '\0';
    out.Append(text);
}

// The number classes share everything but how the value bytes are read.
template <class T, class Self>
struct NumberFilterTraits {
    static constexpr bool kNumber = true;  // the number classes' own column-filter behaviour
    static constexpr bool kStarTests = Self::kHasStarTests;
    static constexpr bool kPatternCast = true;  // a pattern compares the decimal text
    static constexpr bool kEqualAsRange = false;

    static int Contains(T& v, const char* raw, unsigned a, unsigned b) {
        return v.IsInside(raw, a, b);
    }
    static void SetStrLen(T&, unsigned, unsigned) {}
    static int SqlValue(const T& v, SqlUse, CSString& out) {
        AppendDecimal(out, Self::Number(v));
        return kSqlText;
    }
    // Sort entries: the header's type and parameters, never its name.
    static void PrepareEntry(T& v, const CHeaderItem& h) {
        v.m_header.m_bType = h.m_bType;
        v.m_header.m_bParam1 = h.m_bParam1;
        v.m_header.m_bParam2 = h.m_bParam2;
        Self::SetWidth(v);
    }
};

}  // namespace kvfilter

// One unsigned byte.
template <>
struct FilterTraits<CIntelDigit<unsigned char> >
    : kvfilter::NumberFilterTraits<CIntelDigit<unsigned char>,
                                   FilterTraits<CIntelDigit<unsigned char> > > {
    using T = CIntelDigit<unsigned char>;
    static constexpr bool kHasStarTests = false;  // its "*" tests let every value pass

    static uint32_t Number(const T& v) { return v.m_value; }
    static void SetWidth(T&) {}
    static bool SqlPattern(const T&, CSString&) { return false; }
    static int SetKey(T& v, const char* key, int, int) {
        if (key == nullptr) {
            return -6;
        }
        v.m_value = static_cast<unsigned char>(key[0]);
        return 0;
    }
    static int Compare(const T& a, const T& b) { return a - b; }
    static bool NotAfter(const T& a, const T& b) { return a.m_value <= b.m_value; }
    // A search key: the text read by the field's own conversion; a null text leaves 0.
    static void MakeKey(T& key, const char* text) {
        if (text != nullptr) {
            key.Str2Bin(text);
        }
    }
};

// Big-endian numbers of one byte up to the width of U.
template <class U>
struct FilterTraits<CMPCDigit<U> >
    : kvfilter::NumberFilterTraits<CMPCDigit<U>, FilterTraits<CMPCDigit<U> > > {
    using T = CMPCDigit<U>;
    static constexpr bool kHasStarTests = true;

    static int Bytes(const T& v) {
        return v.m_nBytes >= 1 && v.m_nBytes <= T::kWidth ? v.m_nBytes : T::kWidth;
    }
    static uint32_t Number(const T& v) {
        unsigned char bytes[sizeof(U)];
        std::memcpy(bytes, &v.m_value, sizeof(U));
        uint32_t n = 0;
        for (int i = 0; i < Bytes(v); ++i) {
            n = (n << 8) | bytes[i];
        }
        return n;
    }
    // The byte count of the column's first parameter.
    static void SetWidth(T& v) {
        v.m_nBytes = static_cast<signed char>(T::ByteCount(v.m_header.m_bParam1));
    }
    // The text the "*" tests look for.
    static bool SqlPattern(const T& v, CSString& out) {
        out.Append(v.m_szPattern);
        return true;
    }
    // The column's own bytes from the start of the key; the bytes beyond stay zero, so that two
    // entries compare only the column's bytes.
    static int SetKey(T& v, const char* key, int, int) {
        if (key == nullptr) {
            return -6;
        }
        unsigned char bytes[sizeof(U)] = {};
        std::memcpy(bytes, key, static_cast<size_t>(Bytes(v)));
        std::memcpy(&v.m_value, bytes, sizeof(U));
        return 0;
    }
    static int Compare(const T& a, const T& b) { return a - b; }
    static bool NotAfter(const T& a, const T& b) { return a <= b; }
    // A search key: the leading decimal digits of the text, stored big-endian over the column's
    // byte count (the key carries the column's parameters); a null text leaves 0.
    static void MakeKey(T& key, const char* text) {
        if (text != nullptr) {
            key.Str2Bin(text);
        }
    }
};
