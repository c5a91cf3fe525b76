// The filter and sort traits of the call-record field classes, and the column filter classes of
// the call-record columns: CFilterField over BCD digits (type code 10), dates (11), one flag bit
// (12) and a bit group (13).
#pragma once

#include <cstdio>
#include <cstring>

#include "cdr/cdr_fields.h"
#include "cdr/export.h"
#include "framework/filter_field.h"
#include "framework/filter_traits.h"

namespace kvfilter {

// Type code and parameters of the column for a sort entry or search key; never the name.
inline void CopyColumnType(CHeaderItem& to, const CHeaderItem& from) {
    to.m_bType = from.m_bType;
    to.m_bParam1 = from.m_bParam1;
    to.m_bParam2 = from.m_bParam2;
}

inline int SignOf(int c) {
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Behaviour the four call-record classes share.
template <class T>
struct CdrFilterTraits {
    static constexpr bool kNumber = false;
    static constexpr bool kPatternCast = false;
    static constexpr bool kEqualAsRange = false;

    static int Contains(T& v, const char* raw, unsigned a, unsigned b) {
        return v.IsInside(raw, a, b);
    }
    static void SetStrLen(T&, unsigned, unsigned) {}
    static bool SqlPattern(const T&, CSString&) { return false; }
    static void PrepareEntry(T& v, const CHeaderItem& h) { CopyColumnType(v.m_header, h); }
    static int SetKey(T& v, const char* key, int offset, int length) {
        return v.File2Type(key, offset, length, nullptr);
    }
    static int Compare(const T& a, const T& b) { return a - b; }
    static bool NotAfter(const T& a, const T& b) { return a <= b; }
    // A search key: the field's assignment from text (a null text leaves the zero value).
    static void MakeKey(T& key, const char* text) {
        if (text != nullptr) {
            key = text;
        }
    }
};

}  // namespace kvfilter

// Packed BCD digits: compared as digit strings, their length included (123 is not 1230).
template <>
struct FilterTraits<CcdrBCDField> : kvfilter::CdrFilterTraits<CcdrBCDField> {
    using T = CcdrBCDField;
    static constexpr bool kStarTests = true;

    static int Contains(T& v, const char* raw, unsigned a, unsigned b) {
        return v.IsMiddle(raw, a, b);
    }
    static void SetStrLen(T& v, unsigned a, unsigned b) { v.SetStrLen(a, b); }
    static void Digits(const T& v, CSString& out) {
        char text[48] = {};
        const_cast<T&>(v).Bin2Txt(text, static_cast<int>(sizeof(text)));
        out.Append(text);
    }
    static int SqlValue(const T& v, kvfilter::SqlUse, CSString& out) {
        Digits(v, out);
        return kvfilter::kSqlText;
    }
    // A value without digits matches nothing in memory.
    static bool SqlPattern(const T& v, CSString& out) {
        if (v.m_nWidth == 0) {
            return false;
        }
        Digits(v, out);
        return true;
    }
    static int SetKey(T& v, const char* key, int offset, int length) {
        int r = v.File2Type(key, offset, length, nullptr);
        if (r == 0) {
            v.m_nWidth = static_cast<unsigned>(length);
        }
        return r;
    }
    static int Compare(const T& a, const T& b) {
        int c = a - b;
        if (c != 0) {
            return c;
        }
        return a.m_nWidth < b.m_nWidth ? -1 : (a.m_nWidth > b.m_nWidth ? 1 : 0);
    }
    static bool NotAfter(const T& a, const T& b) { return Compare(a, b) <= 0; }
};

// Dates: entries compare their seven bytes; a key read from a shorter text compares its prefix.
// In SQL a value given to the day (or hour, minute) stands for the span it covers: a lower bound
// is its first second, an upper bound the end of its last second.
template <>
struct FilterTraits<CcdrDateField> : kvfilter::CdrFilterTraits<CcdrDateField> {
    using T = CcdrDateField;
    static constexpr bool kStarTests = false;
    static constexpr bool kEqualAsRange = true;

    static int Length(const T& v) {
        return v.m_nDateLen <= 0 || v.m_nDateLen > 7 ? 7 : v.m_nDateLen;
    }
    static int DaysIn(int year, int month) {
        static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        if (month < 1 || month > 12) {
            return 31;
        }
        if (month == 2 && year % 4 == 0) {
            return 29;  // two-digit years of this century
        }
        return days[month - 1];
    }
    static int SqlValue(const T& v, kvfilter::SqlUse use, CSString& out) {
        const int n = v.m_nDateLen;
        if (n <= 0) {
            return kvfilter::kSqlEqualAll;  // no date bytes: equal to every date
        }
        const bool upper = use == kvfilter::SqlUse::kUpper;
        const signed char* d = reinterpret_cast<const signed char*>(v.m_abDate);
        int y = d[0];
        int mo = n > 1 ? d[1] : (upper ? 12 : 1);
        int day = n > 2 ? d[2] : (upper ? DaysIn(y, mo) : 1);
        int h = n > 3 ? d[3] : (upper ? 23 : 0);
        int mi = n > 4 ? d[4] : (upper ? 59 : 0);
        int s = n > 5 ? d[5] : (upper ? 59 : 0);
        char text[64];
        std::snprintf(text, sizeof(text), "20%.2d-%.2d-%.2d %.2d:%.2d:%.2d%s", y, mo, day, h, mi, s,
                      upper ? ".999" : "");
        out.Append(text);
        return kvfilter::kSqlText;
    }
    static void PrepareEntry(T& v, const CHeaderItem& h) {
        kvfilter::CopyColumnType(v.m_header, h);
        v.m_nDateLen = 7;
    }
    static int SetKey(T& v, const char* key, int offset, int length) {
        v.m_nDateLen = 7;
        return v.File2Type(key, offset, length, nullptr);
    }
    static int Compare(const T& a, const T& b) {
        int n = Length(a) < Length(b) ? Length(a) : Length(b);
        return kvfilter::SignOf(std::memcmp(a.m_abDate, b.m_abDate, static_cast<size_t>(n)));
    }
    static bool NotAfter(const T& a, const T& b) { return Compare(a, b) <= 0; }
};

// One flag bit: the column holds 1 or 0.
template <>
struct FilterTraits<CcdrByteFlag> : kvfilter::CdrFilterTraits<CcdrByteFlag> {
    using T = CcdrByteFlag;
    static constexpr bool kStarTests = false;

    static int SqlValue(const T& v, kvfilter::SqlUse, CSString& out) {
        out.Append((v.m_bValue & v.m_header.m_bParam1) != 0 ? "1" : "0");
        return kvfilter::kSqlText;
    }
};

// A bit group: the column holds the group shifted down.
template <>
struct FilterTraits<CcdrByteMask> : kvfilter::CdrFilterTraits<CcdrByteMask> {
    using T = CcdrByteMask;
    static constexpr bool kStarTests = false;

    static int SqlValue(const T& v, kvfilter::SqlUse, CSString& out) {
        const int shift = v.m_header.m_bParam2;
        kvfilter::AppendDecimal(out, shift >= 8 ? 0u : static_cast<unsigned>(v.m_bValue >> shift));
        return kvfilter::kSqlText;
    }
};

extern template class CFilterField<CcdrBCDField>;
extern template class CFilterField<CcdrDateField>;
extern template class CFilterField<CcdrByteFlag>;
extern template class CFilterField<CcdrByteMask>;
