// CTextField: a column of raw characters (the billing-centre record's fields, unl columns). Its
// value is a text; a record's column is the characters the record locates (first, count), up to
// the first zero byte. Values compare as unsigned bytes, a shorter text before a longer one that
// begins with it. The "*" tests look for the value at the start, the end or inside the column.
//
// The value lives in m_strValue (a heap block, never pointing into the object), so the field may
// be moved with memmove as the framework's vectors do.
#pragma once

#include <cstring>

#include "framework/filter_traits.h"
#include "framework/record_field.h"
#include "platform/gridmoor/export.h"

class GRIDMOOR_API CTextField : public CRecordField {
  public:
    unsigned m_nColumnLength = 0;  // characters of the record's column (SetStrLen)

    CTextField() {}
    explicit CTextField(const CHeaderItem& header) : CRecordField(header) {}

    int Str2Bin(const char* text) override {
        if (text == nullptr) {
            return -6;
        }
        m_strValue = text;
        return 0;
    }
    // The column's characters as text (at most size - 1).
    int File2Str(char* out, const char* raw, int size, int, int count) override {
        if (out == nullptr || raw == nullptr || size <= 0) {
            return -6;
        }
        size_t n = ColumnLength(raw, count < 0 ? 0u : static_cast<unsigned>(count));
        if (n > static_cast<size_t>(size) - 1) {
            n = static_cast<size_t>(size) - 1;
        }
        std::memcpy(out, raw, n);
        out[n] = '\0';
        return 0;
    }
    // The sort copy: count characters from raw.
    int File2Type(const char* raw, int, int count, void*) {
        if (raw == nullptr) {
            return -6;
        }
        const size_t n = ColumnLength(raw, count < 0 ? 0u : static_cast<unsigned>(count));
        m_strValue.PartialCopy(raw, static_cast<int>(n));
        return 0;
    }
    void SetStrLen(unsigned, unsigned count) { m_nColumnLength = count; }

    int IsTop(const char* raw, unsigned, unsigned count) override {
        const size_t n = ColumnLength(raw, count);
        const size_t v = Length();
        return v <= n && std::memcmp(raw, Value(), v) == 0 ? 0 : 1;
    }
    int IsEnd(const char* raw, unsigned, unsigned count) override {
        const size_t n = ColumnLength(raw, count);
        const size_t v = Length();
        return v <= n && std::memcmp(raw + n - v, Value(), v) == 0 ? 0 : 1;
    }
    int IsInside(const char* raw, unsigned, unsigned count) override {
        const size_t n = ColumnLength(raw, count);
        const size_t v = Length();
        for (size_t i = 0; v <= n && i <= n - v; ++i) {
            if (std::memcmp(raw + i, Value(), v) == 0) {
                return 0;
            }
        }
        return 1;
    }

    // The value against the record's column (the length SetStrLen gave).
    int CompareRaw(const char* raw) const {
        if (raw == nullptr) {
            return 1;
        }
        return CompareTexts(Value(), Length(), raw, ColumnLength(raw, m_nColumnLength));
    }
    bool operator==(const char* raw) const { return raw != nullptr && CompareRaw(raw) == 0; }
    bool operator<(const char* raw) const { return raw != nullptr && CompareRaw(raw) < 0; }
    bool operator<=(const char* raw) const { return raw != nullptr && CompareRaw(raw) <= 0; }
    bool operator>(const char* raw) const { return raw != nullptr && CompareRaw(raw) > 0; }
    bool operator>=(const char* raw) const { return raw != nullptr && CompareRaw(raw) >= 0; }
    int operator-(const char* raw) const { return CompareRaw(raw); }

    bool operator==(const CTextField& o) const { return (*this - o) == 0; }
    bool operator<(const CTextField& o) const { return (*this - o) < 0; }
    bool operator<=(const CTextField& o) const { return (*this - o) <= 0; }
    int operator-(const CTextField& o) const {
        return CompareTexts(Value(), Length(), o.Value(), o.Length());
    }

    const char* Value() const { return m_strValue.GetText(); }
    size_t Length() const { return std::strlen(Value()); }

  private:
    static size_t ColumnLength(const char* raw, unsigned count) {
        const void* zero = std::memchr(raw, '\0', count);
        return zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - raw) : count;
    }
    static int CompareTexts(const char* a, size_t na, const char* b, size_t nb) {
        const int c = std::memcmp(a, b, na < nb ? na : nb);
        if (c != 0) {
            return c < 0 ? -1 : 1;
        }
        return na < nb ? -1 : (na > nb ? 1 : 0);
    }
};

template <>
struct FilterTraits<CTextField> {
    using T = CTextField;
    static constexpr bool kNumber = false;
    static constexpr bool kStarTests = true;
    static constexpr bool kPatternCast = false;
    static constexpr bool kEqualAsRange = false;

    static int Contains(T& v, const char* raw, unsigned a, unsigned b) {
        return v.IsInside(raw, a, b);
    }
    static void SetStrLen(T& v, unsigned a, unsigned b) { v.SetStrLen(a, b); }
    static int SqlValue(const T& v, kvfilter::SqlUse, CSString& out) {
        out.Append(v.Value());
        return kvfilter::kSqlText;
    }
    static bool SqlPattern(const T& v, CSString& out) {
        out.Append(v.Value());
        return true;
    }
    static void PrepareEntry(T& v, const CHeaderItem& h) {
        v.m_header.m_bType = h.m_bType;
        v.m_header.m_bParam1 = h.m_bParam1;
        v.m_header.m_bParam2 = h.m_bParam2;
    }
    static int SetKey(T& v, const char* key, int offset, int length) {
        if (key == nullptr) {
            return -6;
        }
        return v.File2Type(key, offset, length, nullptr);
    }
    static int Compare(const T& a, const T& b) { return a - b; }
    static bool NotAfter(const T& a, const T& b) { return (a - b) <= 0; }
    static void MakeKey(T& key, const char* text) {
        if (text != nullptr) {
            key.Str2Bin(text);
        }
    }
};
