// Column filters: one condition (CFilterItem<T>), the parser of a condition text (CBaseFilter<T>)
// and the OR list of conditions with its negate flag (CMultiFilter<T>), for the field classes T of
// the column type codes 7 to 13.
//
// Filter text: an optional leading "-" negates the whole list; "|" separates alternatives; each
// alternative is a value (equality), a comparison ("<=5", ">=5", "<5", ">5"), a range ("1..5"),
// a "*" pattern ("12*", "*12", "1*2", "*12*") or "NULL".
//
// A condition tests raw column bytes in memory and renders itself as an SQL condition. The SQL
// selects exactly what memory keeps: values go in as single-quoted literals with every quote
// doubled (and "%", "_" escaped inside LIKE); number values render the number the condition
// stored; a condition that keeps every value renders nothing, and so does the list holding it.
//
// Conditions live in the framework's vectors (moved with realloc/memmove): they own only heap
// blocks through their field values and never point into themselves.
#pragma once

#include <cstdint>
#include <cstring>

#include "framework/base_class.h"
#include "framework/export.h"
#include "framework/filter_traits.h"
#include "framework/vector.h"
#include "platform/vantilo/sstring.h"

namespace kvfilter {

// Operator modes: the index in the operator table.
constexpr int kModeAtMost = 0;   // "<="
constexpr int kModeAtLeast = 1;  // ">="
constexpr int kModeLess = 2;     // "<"
constexpr int kModeMore = 3;     // ">"
constexpr int kModeRange = 4;    // ".."
constexpr int kModePattern = 5;  // "*"
constexpr int kModeBar = 6;      // "|"
constexpr int kModeNull = 7;     // "NULL"
constexpr int kModeNone = 8;     // no operator

// Kinds: where the operator stood.
constexpr int kKindEnd = 0;       // a one-character operator ends the text
constexpr int kKindStart = 1;     // the operator begins the text
constexpr int kKindInside = 2;    // the operator stands inside the text
constexpr int kKindAll = 3;       // never parsed: accepts every value
constexpr int kKindEqual = 4;     // no operator
constexpr int kKindContains = 5;  // "*" text "*"

struct Operator {
    const char* text;
    int length;
};

inline const Operator* OperatorTable() {
    static const Operator table[8] = {{"<=", 2}, {">=", 2}, {"<", 1}, {">", 1},
                                      {"..", 2}, {"*", 1},  {"|", 1}, {"NULL", 4}};
    return table;
}
constexpr int kOperatorCount = 8;

// Render results of one condition.
constexpr int kRenderFragment = 0;  // a fragment was written
constexpr int kRenderAll = 1;       // the condition keeps every value: nothing to render
constexpr int kRenderNothing = -1;  // nothing can be rendered (no column name)
constexpr int kRenderNone = 2;      // internal: the condition keeps no value ("1=0")

// Appends text inside a single-quoted literal: every quote doubled; inside a LIKE pattern also
// "%", "_" and the escape character "!" itself are escaped with "!".
inline void AppendQuoted(CSString& out, const char* text, bool like) {
    if (text == nullptr) {
        return;
    }
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '\'') {
            out.Append("''");
        } else if (like && (*c == '%' || *c == '_' || *c == '!')) {
            char pair[3] = {'!', *c, '\0'};
            out.Append(pair);
        } else {
            out.Append(c, 1);
        }
    }
}

}  // namespace kvfilter

// One condition of a column filter.
template <class T>
class FRAMEWORK_API CFilterItem : public CBaseClass {
  public:
    using Traits = FilterTraits<T>;

    T m_val1;         // lower bound, equality value, prefix pattern
    T m_val2;         // upper bound, suffix or contains pattern; its header names the column
    T m_val3;         // unused
    int32_t m_nKind;  // kind in the low 16 bits, operator mode in the high 16 bits
    T m_val4;         // unused

    CFilterItem() : m_nKind(0) {}
    explicit CFilterItem(const CHeaderItem& header) : m_val1(header), m_val2(header), m_nKind(0) {}
    CFilterItem(const CFilterItem& other) : CBaseClass(), m_nKind(0) { *this = other; }

    // The kind word and the first two values; the third and fourth stay.
    CFilterItem& operator=(const CFilterItem& other) {
        if (&other == this) {
            return *this;
        }
        m_nKind = other.m_nKind;
        m_val1 = other.m_val1;
        m_val2 = other.m_val2;
        return *this;
    }

    ~CFilterItem() override {}

    // Releases the names and texts of the values; values, types and the kind word stay.
    int Free() override {
        m_val1.Free();
        m_val2.Free();
        m_val3.Free();
        m_val4.Free();
        return 0;
    }

    // Slot 4: the column header for both values (a value whose own header it is stays).
    virtual void SetHeader(const CHeaderItem& header) {
        m_val2.SetHeader(header);
        m_val1.SetHeader(header);
    }

    int Kind() const { return static_cast<int>(static_cast<uint32_t>(m_nKind) & 0xFFFFu); }
    int Mode() const { return static_cast<int>(static_cast<uint32_t>(m_nKind) >> 16); }

    // 0 when the column bytes satisfy the condition, 1 when not, -1 without a value or for a
    // pattern kind without a test, or another non-zero answer of a "*" test.
    int Reject(const char* raw, unsigned a, unsigned b) {
        if (raw == nullptr) {
            return -1;
        }
        const int kind = Kind();
        const int mode = Mode();
        if (mode == kvfilter::kModePattern) {
            switch (kind) {
                case kvfilter::kKindEnd:
                    return m_val1.IsTop(raw, a, b);
                case kvfilter::kKindStart:
                    return m_val2.IsEnd(raw, a, b);
                case kvfilter::kKindInside:
                    if (m_val1.IsTop(raw, a, b) != 0) {
                        return 1;
                    }
                    return m_val2.IsEnd(raw, a, b) != 0 ? 1 : 0;
                case kvfilter::kKindContains:
                    return Traits::Contains(m_val2, raw, a, b);
                default:
                    return -1;
            }
        }
        Traits::SetStrLen(m_val2, a, b);
        Traits::SetStrLen(m_val1, a, b);
        switch (kind) {
            case kvfilter::kKindEqual:
                return m_val1 == raw ? 0 : 1;
            case kvfilter::kKindStart:
                switch (mode) {
                    case kvfilter::kModeAtMost:
                        return m_val2 >= raw ? 0 : 1;
                    case kvfilter::kModeAtLeast:
                        return m_val1 <= raw ? 0 : 1;
                    case kvfilter::kModeLess:
                        return m_val2 > raw ? 0 : 1;
                    case kvfilter::kModeMore:
                        return m_val1 < raw ? 0 : 1;
                    default:
                        return 0;
                }
            case kvfilter::kKindInside:
                if (mode == kvfilter::kModeRange) {
                    if (!(m_val2 >= raw)) {
                        return 1;
                    }
                    return m_val1 <= raw ? 0 : 1;
                }
                return 0;
            default:
                return 0;
        }
    }

    // The SQL fragment into out (empty when the condition renders nothing); always 0.
    int GetQuery(CSString& out) {
        CSString text;
        Render(text);
        out = text.GetText();
        return 0;
    }

    // The SQL fragment appended to out. kRenderAll when the condition keeps every value (nothing
    // appended), kRenderNothing without a column name, else kRenderFragment. A condition that
    // keeps no value renders "1=0".
    int Render(CSString& out) const {
        CSString frag;
        int r = Build(frag);
        if (r == kvfilter::kRenderFragment) {
            out.Append(frag.GetText());
        }
        return r;
    }

  private:
    const char* Column() const { return m_val2.m_header.m_lpszName; }

    int Build(CSString& f) const {
        using namespace kvfilter;
        const int kind = Kind();
        const int mode = Mode();
        const char* col = Column();
        const bool named = col != nullptr && col[0] != '\0';

        if (mode == kModePattern) {
            if (kind != kKindEnd && kind != kKindStart && kind != kKindInside &&
                kind != kKindContains) {
                return None(f);  // no test: memory accepts no value
            }
            if (!Traits::kStarTests) {
                return kRenderAll;
            }
            if (!named) {
                return kRenderNothing;
            }
            switch (kind) {
                case kKindEnd:
                    return Like(f, m_val1, false, true);
                case kKindStart:
                    return Like(f, m_val2, true, false);
                case kKindContains:
                    return Like(f, m_val2, true, true);
                default: {
                    CSString a;
                    CSString b;
                    if (Like(a, m_val1, false, true) != kRenderFragment ||
                        Like(b, m_val2, true, false) != kRenderFragment) {
                        return None(f);
                    }
                    f.Append("(");
                    f.Append(a.GetText());
                    f.Append(" AND ");
                    f.Append(b.GetText());
                    f.Append(")");
                    return kRenderFragment;
                }
            }
        }
        switch (kind) {
            case kKindEqual:
                if (!named) {
                    return kRenderNothing;
                }
                if (Traits::kEqualAsRange) {
                    return Between(f, m_val1, m_val1);
                }
                return Compare(f, "=", m_val1, SqlUse::kEqual, kRenderAll);
            case kKindStart:
                if (mode > kModeMore) {
                    return kRenderAll;
                }
                if (!named) {
                    return kRenderNothing;
                }
                switch (mode) {
                    case kModeAtMost:
                        return Compare(f, "<=", m_val2, SqlUse::kUpper, kRenderAll);
                    case kModeAtLeast:
                        return Compare(f, ">=", m_val1, SqlUse::kLower, kRenderAll);
                    case kModeLess:
                        return Compare(f, "<", m_val2, SqlUse::kLower, kRenderNone);
                    default:
                        return Compare(f, ">", m_val1, SqlUse::kUpper, kRenderNone);
                }
            case kKindInside:
                if (mode != kModeRange) {
                    return kRenderAll;
                }
                if (!named) {
                    return kRenderNothing;
                }
                return Between(f, m_val1, m_val2);
            default:
                return kRenderAll;
        }
    }

    // A condition that no value satisfies.
    static int None(CSString& f) {
        f.Free();
        f.Append("1=0");
        return kvfilter::kRenderFragment;
    }

    // col op 'value'; onEqualAll is the result when the value equals every column value.
    int Compare(CSString& f, const char* op, const T& v, kvfilter::SqlUse use,
                int onEqualAll) const {
        CSString lit;
        if (Traits::SqlValue(v, use, lit) == kvfilter::kSqlEqualAll) {
            return onEqualAll == kvfilter::kRenderNone ? None(f) : onEqualAll;
        }
        f.Free();
        f.Append(Column());
        f.Append(" ");
        f.Append(op);
        f.Append(" '");
        kvfilter::AppendQuoted(f, lit.GetText(), false);
        f.Append("'");
        return kvfilter::kRenderFragment;
    }

    // lo <= col <= hi, as BETWEEN, or one comparison when a bound equals every value.
    int Between(CSString& f, const T& lo, const T& hi) const {
        CSString a;
        CSString b;
        bool hasLo = Traits::SqlValue(lo, kvfilter::SqlUse::kLower, a) == kvfilter::kSqlText;
        bool hasHi = Traits::SqlValue(hi, kvfilter::SqlUse::kUpper, b) == kvfilter::kSqlText;
        if (!hasLo && !hasHi) {
            return kvfilter::kRenderAll;
        }
        if (!hasLo) {
            return Compare(f, "<=", hi, kvfilter::SqlUse::kUpper, kvfilter::kRenderAll);
        }
        if (!hasHi) {
            return Compare(f, ">=", lo, kvfilter::SqlUse::kLower, kvfilter::kRenderAll);
        }
        f.Free();
        f.Append(Column());
        f.Append(" BETWEEN '");
        kvfilter::AppendQuoted(f, a.GetText(), false);
        f.Append("' AND '");
        kvfilter::AppendQuoted(f, b.GetText(), false);
        f.Append("'");
        return kvfilter::kRenderFragment;
    }

    // col LIKE '[%]pattern[%]' ESCAPE '!', through a text cast where the class compares decimal
    // text. A value without a pattern matches nothing.
    int Like(CSString& f, const T& v, bool anyBefore, bool anyAfter) const {
        CSString pattern;
        if (!Traits::SqlPattern(v, pattern)) {
            return None(f);
        }
        f.Free();
        if (Traits::kPatternCast) {
            f.Append("CAST(");
            f.Append(Column());
            f.Append(" AS VARCHAR(20))");
        } else {
            f.Append(Column());
        }
        f.Append(" LIKE '");
        if (anyBefore) {
            f.Append("%");
        }
        kvfilter::AppendQuoted(f, pattern.GetText(), true);
        if (anyAfter) {
            f.Append("%");
        }
        f.Append("' ESCAPE '!'");
        return kvfilter::kRenderFragment;
    }
};

// The parser of one condition text. It has no state; the derived list receives its results
// through SetKind and SetValues.
template <class T>
class FRAMEWORK_API CBaseFilter {
  public:
    // Slot 0: offset of the first operator of the table that occurs in text (table order wins
    // over position); -1 with mode 8 when none occurs; -6 for a null text (mode unchanged).
    virtual int FindOperator(const char* text, int* mode, int* length) {
        if (length != nullptr) {
            *length = 0;
        }
        if (text == nullptr) {
            return -6;
        }
        const kvfilter::Operator* table = kvfilter::OperatorTable();
        for (int i = 0; i < kvfilter::kOperatorCount; ++i) {
            const char* found = std::strstr(text, table[i].text);
            if (found != nullptr) {
                if (mode != nullptr) {
                    *mode = i;
                }
                if (length != nullptr) {
                    *length = table[i].length;
                }
                return static_cast<int>(found - text);
            }
        }
        if (mode != nullptr) {
            *mode = kvfilter::kModeNone;
        }
        return -1;
    }

    // Slot 1: classifies one condition and hands kind, mode and value texts on. -6 for a null
    // text; -1 for an equality; otherwise the operator's offset.
    virtual int ParseCondition(const char* text) {
        if (text == nullptr) {
            return -6;
        }
        int mode = kvfilter::kModeNone;
        int length = 0;
        const int pos = FindOperator(text, &mode, &length);
        const int len = static_cast<int>(std::strlen(text));
        if (pos < 0) {
            SetKind(kvfilter::kKindEqual, kvfilter::kModeNone);
            SetValues(text, text);
            return -1;
        }
        if (pos == 0) {
            if (mode == kvfilter::kModePattern && len > 1) {
                int mode2 = kvfilter::kModeNone;
                int length2 = 0;
                const int pos2 = FindOperator(text + 1, &mode2, &length2);
                if (pos2 > 0) {
                    CSString inner;
                    inner.PartialCopy(text + 1, pos2);
                    SetKind(kvfilter::kKindContains, mode2);
                    SetValues(inner.GetText(), inner.GetText());
                    return 0;
                }
            }
            SetKind(kvfilter::kKindStart, mode);
            SplitCondition(text, 0, length, mode);
            return 0;
        }
        SetKind(pos == len - 1 ? kvfilter::kKindEnd : kvfilter::kKindInside, mode);
        SplitCondition(text, pos, length, mode);
        return pos;
    }

    // Slot 2: cuts the value texts around the operator and calls SetValues; returns mode. -6 for
    // a null or empty text, -8 when pos + length passes the end (SetValues is not called).
    virtual int SplitCondition(const char* text, int pos, int length, int mode) {
        if (text == nullptr || text[0] == '\0') {
            return -6;
        }
        const size_t len = std::strlen(text);
        if (static_cast<size_t>(static_cast<unsigned>(pos)) +
                static_cast<size_t>(static_cast<unsigned>(length)) >
            len) {
            return -8;
        }
        CSString before;
        CSString after;
        before.PartialCopy(text, pos);
        after.Assign(text + pos + length);
        const char* b = before.IsEmpty() ? nullptr : before.GetText();
        const char* a = after.IsEmpty() ? nullptr : after.GetText();
        const char* first = nullptr;
        const char* second = nullptr;
        switch (mode) {
            case kvfilter::kModeAtMost:
            case kvfilter::kModeLess:
                second = a;
                break;
            case kvfilter::kModeAtLeast:
            case kvfilter::kModeMore:
                first = a;
                break;
            case kvfilter::kModeRange:
            case kvfilter::kModePattern:
                first = b;
                second = a;
                break;
            case kvfilter::kModeBar:
                first = text;
                break;
            default:
                break;
        }
        SetValues(first, second);
        return mode;
    }

    // Slots 3, 4.
    virtual ~CBaseFilter() {}
    // Slot 5.
    virtual int Clear() { return 0; }
    // Slot 6.
    virtual int GetCount() { return 0; }
    // Slot 7.
    virtual void SetKind(int, int) {}
    // Slot 8.
    virtual int SetValues(const char*, const char*) { return 0; }
};

// The filter of one column: alternatives joined by OR, with one negate flag.
template <class T>
class FRAMEWORK_API CMultiFilter : public CBaseFilter<T> {
  public:
    CSClassVector<CFilterItem<T> > m_items;
    int m_bNegate;
    int m_nKind;
    CFilterItem<T> m_work;

    explicit CMultiFilter(const CHeaderItem& header) : m_bNegate(0), m_nKind(0), m_work(header) {}
    CMultiFilter(const CMultiFilter&) = delete;
    CMultiFilter& operator=(const CMultiFilter&) = delete;

    ~CMultiFilter() override {}

    // Removes the conditions and releases the work condition's names and texts; the negate flag
    // stays.
    int Clear() override {
        m_items.RemoveAll();
        m_work.Free();
        return 0;
    }
    int GetCount() override { return static_cast<int>(m_items.m_nCount); }
    void SetKind(int kind, int mode) override {
        m_nKind = static_cast<int>((static_cast<uint32_t>(kind) & 0xFFFFu) +
                                   (static_cast<uint32_t>(mode) << 16));
    }
    // Reads the given value texts into the work condition (a text not given leaves that value,
    // and its text, as the previous condition left them) and appends a copy of it.
    int SetValues(const char* first, const char* second) override {
        if (first != nullptr && first[0] != '\0') {
            m_work.m_val1.Str2Bin(first);
            m_work.m_val1.m_strValue = first;
        }
        if (second != nullptr && second[0] != '\0') {
            m_work.m_val2.Str2Bin(second);
            m_work.m_val2.m_strValue = second;
        }
        m_work.m_nKind = m_nKind;
        m_items.Add(m_work);
        return 0;
    }

    // Slot 9: adds the conditions of a filter text. A leading "-" negates the whole list for
    // good; empty alternatives add nothing. -1 for a null text, else 0.
    virtual int SetFilter(const char* text) {
        if (text == nullptr) {
            return -1;
        }
        const char* p = text;
        if (*p == '-') {
            m_bNegate = 1;
            ++p;
        }
        for (;;) {
            const char* bar = std::strchr(p, '|');
            if (bar == nullptr) {
                break;
            }
            if (bar > p) {
                CSString piece;
                piece.PartialCopy(p, static_cast<int>(bar - p));
                this->ParseCondition(piece.GetText());
            } else {
                this->ParseCondition(nullptr);
            }
            p = bar + 1;
        }
        if (*p != '\0') {
            this->ParseCondition(p);
        }
        return 0;
    }

    // Slot 10: the list as one SQL condition: one fragment, or "(a OR b ...)", under "NOT (...)"
    // when negated. A list holding a condition that keeps every value renders nothing (or "1=0"
    // when negated); so do a list without conditions and a list none of whose conditions can be
    // rendered.
    virtual int GetQuery(CSString& out) {
        out.Free();
        CSString joined;
        int parts = 0;
        for (unsigned i = 0; i < m_items.m_nCount && i < m_items.m_nAllocated; ++i) {
            CSString frag;
            int r = m_items.m_pItems[i].Render(frag);
            if (r == kvfilter::kRenderAll) {
                if (m_bNegate != 0) {
                    out = "1=0";
                }
                return 0;
            }
            if (r == kvfilter::kRenderFragment && !frag.IsEmpty()) {
                if (parts > 0) {
                    joined.Append(" OR ");
                }
                joined.Append(frag.GetText());
                ++parts;
            }
        }
        if (parts == 0) {
            return 0;
        }
        CSString text;
        if (m_bNegate != 0) {
            text.Append("NOT (");
        } else if (parts > 1) {
            text.Append("(");
        }
        text.Append(joined.GetText());
        if (m_bNegate != 0 || parts > 1) {
            text.Append(")");
        }
        out = text.GetText();
        return 0;
    }

    // 0 keep, 1 drop: the first accepting condition gives the negate flag, none gives its
    // opposite.
    int Reject(const void* value, unsigned a, unsigned b) {
        const char* raw = static_cast<const char*>(value);
        for (unsigned i = 0; i < m_items.m_nCount && i < m_items.m_nAllocated; ++i) {
            if (m_items.m_pItems[i].Reject(raw, a, b) == 0) {
                return m_bNegate;
            }
        }
        return 1 - m_bNegate;
    }
};
