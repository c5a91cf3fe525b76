// A small fixed-length record class for the record library's and the table template's tests:
// 8-byte records, a 4-byte big-endian number ("Number", type 9) and 4 characters ("Code", type 0).
// Its text row is "<number>|<code>|". Its filter objects keep rows whose column text equals the
// filter text and make a file-name key "N<number>" for the number column.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/filter_field_base.h"
#include "platform/gridmoor/record.h"
#include "platform/vantilo/sstring.h"

namespace test_record {

// Going through unsigned char keeps a byte of 0x80 or more from sign-extending into the higher
// bits, and the shifts give the same result on any machine byte order. Bytes 00 00 01 02 give 258.
// The caller must supply four readable bytes.
inline unsigned ReadNumber(const char* p) {
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    return (static_cast<unsigned>(u[0]) << 24) | (static_cast<unsigned>(u[1]) << 16) |
           (static_cast<unsigned>(u[2]) << 8) | static_cast<unsigned>(u[3]);
}

// The 8 bytes of one record.
inline std::string Make(unsigned number, const char* code) {
    // Starting from zeros pads a short code: Make(258, "AB") gives 00 00 01 02 'A' 'B' 00 00.
    std::string s(8, '\0');
    s[0] = static_cast<char>(number >> 24);
    s[1] = static_cast<char>(number >> 16);
    s[2] = static_cast<char>(number >> 8);
    s[3] = static_cast<char>(number);
    // A longer code is cut to four characters, and code needs no terminator when it has four or
    // more.
    memcpy(&s[4], code, strnlen(code, 4));
    return s;
}

// Live filter objects, so tests can see that none is shared or leaked.
inline int& LiveFilters() {
    // A static inside an inline function is one object for the whole program, so all files that
    // include this header count together.
    static int live = 0;
    return live;
}

// A filter and a sort column in one. SetFilter stores the text that Reject compares. For sorting,
// SetSortCount must make the slots before SetSortData fills them; Sort and ReverseSort then
// reorder them, and Find and GetSortedResult read them in their current order.
class TextFilter : public CFilterFieldBase {
  public:
    CHeaderItem m_header;
    CSString m_strText;
    bool m_bHasFilter = false;
    explicit TextFilter(const CHeaderItem& header) {
        m_header = header;
        ++LiveFilters();
    }
    ~TextFilter() override { --LiveFilters(); }
    // The record hands over the column's bytes with their offset and length.
    int Reject(const void* value, unsigned, unsigned length) override {
        std::string v(static_cast<const char*>(value), length);
        if (m_header.m_bType == 9) {
            // Numbers compare as decimal text without leading zeros, so the filter "258" keeps a
            // row of 258 while "0258" does not.
            v = std::to_string(ReadNumber(static_cast<const char*>(value)));
        } else {
            // Cuts the text at its first zero byte, so a padded "AB" equals the filter "AB".
            v = v.c_str();
        }
        return v == m_strText.GetText() ? 0 : 1;
    }
    int SetFilter(const char* text) override {
        if (text == nullptr) {
            return -1;
        }
        m_strText = text;
        m_bHasFilter = true;
        // Texts pile up here while m_strText keeps the latest, so Reject tests the last text set
        // and GetFilterText can still return earlier ones.
        m_texts.push_back(text);
        return 0;
    }
    int GetFilterText(int index, CSString& out) override {
        if (index < 0 || static_cast<size_t>(index) >= m_texts.size()) {
            return -7;
        }
        out = m_texts[static_cast<size_t>(index)].c_str();
        return 0;
    }
    std::vector<std::string> m_texts;
    void GetHeader(CHeaderItem& out) override { out = m_header; }
    int GetFilterCount() override { return m_bHasFilter ? 1 : 0; }
    int GetQuery(CSString& out) override {
        out.Format("%s = '%s'", m_header.m_lpszName ? m_header.m_lpszName : "?",
                   m_strText.GetText());
        return 0;
    }
    // Sort data: one (row reference, value text) per row.
    struct SortEntry {
        CMapIndex row;
        std::string value;
    };
    std::vector<SortEntry> m_sort;
    int SetSortCount(int n) override {
        // Old entries are dropped, so each call starts with n empty slots. n must not be negative,
        // since the cast would make it a huge size.
        m_sort.assign(static_cast<size_t>(n), SortEntry());
        return n;
    }
    int GetSortCount() override { return static_cast<int>(m_sort.size()); }
    int SetSortData(const char* rec, int, int length, int index, const CMapIndex& row,
                    CRecordBase*) override {
        if (index < 0 || static_cast<size_t>(index) >= m_sort.size()) {
            return -7;
        }
        m_sort[static_cast<size_t>(index)].row = row;
        m_sort[static_cast<size_t>(index)].value =
            m_header.m_bType == 9 ? std::to_string(ReadNumber(rec))
                                  : std::string(rec, static_cast<size_t>(length));
        return index;
    }
    int Sort(bool) override {
        // Values compare as text, so "10" comes before "9". Rows with equal values keep their slot
        // order.
        std::stable_sort(m_sort.begin(), m_sort.end(),
                         [](const SortEntry& a, const SortEntry& b) { return a.value < b.value; });
        return 0;
    }
    // The value as the row prints it: the number in decimal, the code up to its first zero.
    int File2Str(char* out, const char* rec, int size, int, int count) override {
        if (out == nullptr || rec == nullptr || size <= 0) {
            return -6;
        }
        // The string built from count bytes guarantees a terminator for c_str(), which then ends
        // the code at its first zero.
        std::string v = m_header.m_bType == 9
                            ? std::to_string(ReadNumber(rec))
                            : std::string(rec, static_cast<size_t>(count)).c_str();
        snprintf(out, static_cast<size_t>(size), "%s", v.c_str());
        return 0;
    }
    int ReverseSort() override {
        // Turns round the order that is there and does not sort, so Sort has to run first for a
        // descending result.
        std::reverse(m_sort.begin(), m_sort.end());
        return 0;
    }
    int Find(const char* text) override {
        // A plain scan, so it works before sorting too; with duplicates the first slot wins.
        for (size_t i = 0; i < m_sort.size(); ++i) {
            if (m_sort[i].value == text) {
                return static_cast<int>(i);
            }
        }
        return -7;
    }
    void GetSortedResult(CMapColumn<CMapIndex>& out) override {
        for (size_t i = 0; i < m_sort.size(); ++i) {
            // Rows go out in slot order, so a position in out matches the index Find returns.
            out.SetIndexAt(static_cast<unsigned>(i), m_sort[i].row);
        }
    }
    int FileNameByField(char* out, unsigned size, const unsigned char* rec) override {
        // A column of another type leaves out untouched and still returns 0.
        if (m_header.m_bType != 9) {
            return 0;
        }
        snprintf(out, size, "N%u", ReadNumber(reinterpret_cast<const char*>(rec)));
        return 0;
    }
};

class CTestRecord : public CRecord {
  public:
    CTestRecord() {
        // The order of these two calls fixes the column numbers that GetBinField relies on: 0 for
        // the number, 1 for the code.
        AddHeaderItem("Number", 9);
        AddHeaderItem("Code", 0);
    }
    CTestRecord(const CTestRecord& other) : CRecord(other) {}
    CTestRecord& operator=(const CTestRecord& other) {
        CRecord::operator=(other);
        return *this;
    }
    int GetMaxBinSize(const char*) override { return 8; }
    int CreateSortFilterItem(int column, const CHeaderItem& header) override {
        TextFilter* f = new TextFilter(header);
        f->m_nColumn = column;
        // If Add fails the filter is deleted here and -11 returned; otherwise m_FilterColumns
        // holds the pointer and the result is its index, the last one.
        return m_FilterColumns.Add(f) < 0 ? (delete f, -11)
                                          : static_cast<int>(m_FilterColumns.m_nCount) - 1;
    }
    const char* GetBinField(const char* row, int column, unsigned& offset,
                            unsigned& length) const override {
        // Cleared before the checks, so a refused call reports an empty field.
        offset = 0;
        length = 0;
        if (row == nullptr || column < 0 || column > 1) {
            return nullptr;
        }
        offset = column == 0 ? 0 : 4;
        length = 4;
        // Points into the row itself, so it is valid only as long as the row is. Column 1 gives
        // row + 4 with length 4.
        return row + offset;
    }
    int Bin2Unl(const char* row, char* out, unsigned&, unsigned& size, char separator) override {
        // The fifth byte stays zero and ends a code that fills all four characters.
        char code[5] = {};
        memcpy(code, row + 4, 4);
        int n = snprintf(out, size, "%u%c%s%c", ReadNumber(row), separator, code, separator);
        // snprintf returns the length it needed, so n >= size means the row was cut. "258|AB|" has
        // 7 characters and needs a size of at least 8.
        return n < 0 || static_cast<unsigned>(n) >= size ? -8 : n;
    }
    int Unl2Bin(char* row, const char* text, unsigned& length, unsigned& size,
                char separator) override {
        if (length < 8) {
            return -9;
        }
        const char* sep = strchr(text, separator);
        if (sep == nullptr) {
            return -8;
        }
        std::string code(sep + 1);
        // Without a second separator find gives npos and substr keeps the rest of the text.
        code = code.substr(0, code.find(separator));
        // strtoul stops at the separator, so "258|AB|" gives 258 and "AB"; a text without leading
        // digits gives 0.
        std::string bytes = Make(static_cast<unsigned>(strtoul(text, nullptr, 10)), code.c_str());
        memcpy(row, bytes.data(), 8);
        size = 8;
        return 8;
    }
};

}  // namespace test_record
