/*
 * Runs the column filters of the one-, two- and four-byte number classes against raw record bytes
 * and checks results down to the return codes. The sort tests size the entry list, fill it with
 * values and row references, sort it, then read the order back through ordinals, a row index, key
 * searches or a written file. The filter tests feed condition texts and watch which bytes are
 * kept, and the value tests load the field and compare, add or copy it out. Searches come after a
 * sort, since they use a binary search.
 */
#include "framework/filter_field.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Every operation of the number classes' column filters compiles.
template class CFilterField<CIntelDigit<unsigned char> >;
template class CFilterField<CMPCDigit<unsigned short> >;
template class CFilterField<CMPCDigit<unsigned int> >;

namespace {

using Byte = CIntelDigit<unsigned char>;
using Short = CMPCDigit<unsigned short>;
using Long = CMPCDigit<unsigned int>;

// Types 7, 8 and 9 go with the one-, two- and four-byte classes here. Where p1 is given it is the
// column's width in bytes, as 3 for a three-byte column in the four-byte class.
CHeaderItem Header(uint8_t type, const char* name, uint8_t p1 = 0, uint8_t p2 = 0) {
    CHeaderItem h;
    h.m_bType = type;
    h.m_bParam1 = p1;
    h.m_bParam2 = p2;
    if (name != nullptr) {
        h.m_lpszName = strdup(name);
    }
    return h;
}

// Length and offset follow from the ordinal, so ordinal 11 carries 111 and 1011. A check can then
// tell that a whole row reference moved with its value.
CMapIndex Row(int ordinal) {
    CMapIndex r;
    r.m_nOrdinal = ordinal;
    r.m_nLength = 100 + ordinal;
    r.m_dwOffset = 1000u + static_cast<uint32_t>(ordinal);
    r.m_nRow = ordinal;
    return r;
}

// Fills the sort entries of f from the raw column values (each of width bytes), row i with
// ordinal base + i.
template <class T>
void Fill(CFilterField<T>& f, const std::vector<std::string>& values, int base = 0) {
    // The count has to be set first, because SetSortData answers -7 for an index at or past it. A
    // failed assertion leaves only this helper, not the test that called it.
    ASSERT_EQ(f.SetSortCount(static_cast<int>(values.size())), static_cast<int>(values.size()));
    for (size_t i = 0; i < values.size(); ++i) {
        ASSERT_EQ(f.SetSortData(values[i].data(), 0, static_cast<int>(values[i].size()),
                                static_cast<int>(i), Row(base + static_cast<int>(i)), nullptr),
                  static_cast<int>(i));
    }
}

std::vector<int> Ordinals(CFilterFieldBase& f) {
    std::vector<int> out;
    for (int i = 0; i < f.GetSortCount(); ++i) {
        out.push_back(f.GetSortOrdinal(static_cast<unsigned>(i)));
    }
    return out;
}

// The low n bytes of v, most significant first, filled from the last byte back: Be(0x1234, 2)
// gives 12 34. Higher bits are dropped.
std::string Be(unsigned v, int n) {
    std::string s(static_cast<size_t>(n), '\0');
    for (int i = n - 1; i >= 0; --i) {
        s[static_cast<size_t>(i)] = static_cast<char>(v & 0xFF);
        v >>= 8;
    }
    return s;
}

class SortIndexFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so the template must be a writable
        // array and not a literal.
        char tmpl[] = "/tmp/filterfieldXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    std::string dir_;
};

TEST(SortEntries, SortHandsBackTheRowOrder) {
    CHeaderItem h = Header(7, "B");
    for (bool stable : {true, false}) {
        CFilterField<Byte> f(h);
        // Values 5, 1, 3 get ordinals 10, 11, 12; ascending order 1, 3, 5 therefore reads 11, 12,
        // 10.
        Fill(f, {"\x05", "\x01", "\x03"}, 10);
        EXPECT_EQ(f.Sort(stable), stable ? 2 : 0);
        EXPECT_EQ(Ordinals(f), (std::vector<int>{11, 12, 10}));
        EXPECT_EQ(f.GetSortLength(0), 111);
        EXPECT_EQ(f.GetSortOffset(0), 1011);

        CMapColumn<CMapIndex> index;
        for (int i = 0; i < 3; ++i) {
            // SetSize provides storage and Add raises the count. The index needs its three entries
            // beforehand, since the copy fills existing entries and does not append.
            index.m_entries.SetSize(3);
            index.m_entries.Add(Row(0));
        }
        f.GetSortedResult(index);
        EXPECT_EQ(index.m_entries.GetAt(0).m_nOrdinal, 11);
        EXPECT_EQ(index.m_entries.GetAt(1).m_nOrdinal, 12);
        EXPECT_EQ(index.m_entries.GetAt(2).m_nOrdinal, 10);

        // A shorter row index takes only as many entries as it holds.
        CMapColumn<CMapIndex> shorter;
        // Storage for two but only one entry: the copy is bounded by the count, not by the
        // allocation.
        shorter.m_entries.SetSize(2);
        shorter.m_entries.Add(Row(0));
        EXPECT_EQ(f.m_sort.CopyToIndex(shorter), 0);
        EXPECT_EQ(shorter.m_entries.m_nCount, 1u);
        EXPECT_EQ(shorter.m_entries.GetAt(0).m_nOrdinal, 11);
    }
}

TEST(SortEntries, StableSortKeepsInputOrderOfEqualValues) {
    CHeaderItem h = Header(8, "S");
    CFilterField<Short> f(h);
    std::vector<std::string> values;
    for (int i = 0; i < 40; ++i) {
        // The values cycle through 0, 600, 1200, 300, 900, so eight of the 40 rows share each
        // value and stability can be observed.
        values.push_back(Be(static_cast<unsigned>((i * 7) % 5) * 300u, 2));
    }
    Fill(f, values);
    EXPECT_EQ(f.Sort(true), 39);
    std::vector<int> ord = Ordinals(f);
    for (size_t i = 1; i < ord.size(); ++i) {
        int a = (ord[i - 1] * 7) % 5;
        int b = (ord[i] * 7) % 5;
        // With base 0 an ordinal is also the input position, so the value can be recomputed from
        // it. Equal values must show rising ordinals.
        ASSERT_TRUE(a < b || (a == b && ord[i - 1] < ord[i])) << i;
    }
    CFilterField<Short> empty(h);
    // A count of zero succeeds without asking for storage.
    EXPECT_EQ(empty.SetSortCount(0), 0);
}

TEST(SortEntries, FindBySearchKey) {
    CHeaderItem h = Header(9, "N");
    CFilterField<Long> f(h);
    EXPECT_EQ(f.Find("3"), -7);  // no storage
    Fill(f, {Be(5, 4), Be(1, 4), Be(3, 4)});
    f.Sort(false);
    EXPECT_EQ(f.Find("3"), 1);
    EXPECT_EQ(f.Find("5"), 2);
    EXPECT_EQ(f.Find("4"), -7);
    EXPECT_EQ(f.Find(nullptr), -7);

    // A one-byte key can also be made from its text directly.
    CSortIndex<Byte> key("265");
    // 265 is 256 + 9, and one byte keeps the 9.
    EXPECT_EQ(key.m_fieldValue.m_value, 9);

    CFilterField<Byte> b(CHeaderItem(Header(7, "B")));
    Fill(b, {"\x09", "\x02"});
    b.Sort(true);
    EXPECT_EQ(b.Find("9"), 1);
    EXPECT_EQ(b.Find("265"), 1);  // read as one byte, as the column stores it
}

// A three-byte count held in the four-byte class: entries and keys use the column's bytes only,
// whatever follows the column in the record.
TEST(SortEntries, NarrowBigEndianColumn) {
    CHeaderItem h = Header(9, "N3", 3);
    CFilterField<Long> f(h);
    // The values are 258, 1, 65536 and 257. If the byte after the column were read too, the first
    // would become 258 * 256 + 0x77 = 66167 and the search for 258 would miss it.
    Fill(f, {Be(0x000102, 3) + "\x77", Be(0x000001, 3) + "\x01", Be(0x010000, 3) + "\xFF",
             Be(0x000101, 3) + "\x00"});
    f.Sort(true);
    EXPECT_EQ(Ordinals(f), (std::vector<int>{1, 3, 0, 2}));
    EXPECT_EQ(f.Find("258"), 2);
    EXPECT_EQ(f.Find("65536"), 3);
    EXPECT_EQ(f.Find("1"), 0);
}

TEST(SortEntries, CountsAndIndexes) {
    CHeaderItem h = Header(7, "B");
    CFilterField<Byte> f(h);
    char v = 1;
    EXPECT_EQ(f.SetSortData(&v, 0, 1, 0, Row(0), nullptr), -7);  // count 0
    // Reserving gives storage but leaves the count at 0, so index 0 is still refused below.
    f.ReserveSort(10);
    EXPECT_EQ(f.GetSortCount(), 0);
    EXPECT_EQ(f.SetSortData(&v, 0, 1, 0, Row(0), nullptr), -7);
    EXPECT_EQ(f.SetSortCount(10), 10);
    EXPECT_EQ(f.GetSortCount(), 10);
    // Shrinking releases entries 3 to 9 while the storage stays. Index 3 is now out of range
    // although its cell exists.
    EXPECT_EQ(f.SetSortCount(3), 3);
    EXPECT_EQ(f.GetSortLength(3), -7);
    // As unsigned, -1 is the largest value, so the one comparison with the count also catches it.
    EXPECT_EQ(f.GetSortLength(static_cast<unsigned>(-1)), -7);
    EXPECT_EQ(f.GetSortOrdinal(3), -7);
    EXPECT_EQ(f.SetSortData(&v, 0, 1, 3, Row(0), nullptr), -7);
    EXPECT_EQ(f.SetSortData(&v, 0, 1, -1, Row(0), nullptr), -7);
    // A negative count is refused and changes nothing.
    unsigned capacity = f.m_sort.m_entries.m_nAllocated;
    EXPECT_EQ(f.SetSortCount(-1), 3);
    f.ReserveSort(-5);
    EXPECT_EQ(f.GetSortCount(), 3);
    EXPECT_EQ(f.m_sort.m_entries.m_nAllocated, capacity);

    // Filling an entry keeps the key pointer and length that the row reference brought.
    CMapIndex row = Row(7);
    const char key[] = "abc";
    row.m_lpKey = key;
    row.m_nKeyLen = 3;
    EXPECT_EQ(f.SetSortData(&v, 0, 1, 2, row, nullptr), 2);
    EXPECT_EQ(f.m_sort.m_entries.GetAt(2).m_lpKey, key);
    EXPECT_EQ(f.m_sort.m_entries.GetAt(2).m_nKeyLen, 3);
    EXPECT_EQ(f.GetSortOrdinal(2), 7);
    // A null key leaves the value; the row reference is still taken.
    EXPECT_EQ(f.SetSortData(nullptr, 0, 1, 2, Row(8), nullptr), 2);
    EXPECT_EQ(f.GetSortOrdinal(2), 8);
    // The 1 is still the value stored by the earlier call for entry 2.
    EXPECT_EQ(f.m_sort.m_entries.GetAt(2).m_fieldValue.m_value, 1);

    char text[4] = "xyz";
    // The entry leaves the caller's buffer as it was. WriteSortIndex relies on a buffer zeroed
    // beforehand to get its empty lines.
    EXPECT_EQ(f.m_sort.m_entries.GetAt(0).GetKeyText(text, 4), 0);
    EXPECT_STREQ(text, "xyz");

    f.Clear();
    EXPECT_EQ(f.GetSortCount(), 0);
}

TEST_F(SortIndexFile, WriteSortIndexWritesOneLinePerEntry) {
    CHeaderItem h = Header(7, "B");
    CFilterField<Byte> f(h);
    std::string path = dir_ + "/sort.txt";
    // Without entries the file is still created, with no content.
    EXPECT_EQ(f.WriteSortIndex(path.c_str()), 0);
    std::ifstream empty(path, std::ios::binary);
    std::stringstream e;
    e << empty.rdbuf();
    EXPECT_EQ(e.str(), "");
    Fill(f, {"\x01", "\x02", "\x03"});
    // Writing to the same path replaces the earlier content, as the open mode truncates.
    EXPECT_EQ(f.WriteSortIndex(path.c_str()), 0);
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), "\r\n\r\n\r\n");
    EXPECT_EQ(f.WriteSortIndex((dir_ + "/missing/sort.txt").c_str()), -6);
    EXPECT_EQ(f.WriteSortIndex(nullptr), -6);
}

TEST(FilterField, FilterThroughTheInterface) {
    CHeaderItem h = Header(7, "B");
    CFilterField<Byte> owned(h);
    CFilterFieldBase& f = owned;
    EXPECT_EQ(f.m_nColumn, -1);
    char five = 5;
    char six = 6;
    // An empty, non-negated list drops every value.
    EXPECT_EQ(f.Reject(&five, 0, 0), 1);  // no conditions
    EXPECT_EQ(f.SetFilter("5"), 0);
    EXPECT_EQ(f.Reject(&five, 0, 0), 0);
    EXPECT_EQ(f.Reject(&six, 0, 0), 1);
    EXPECT_EQ(f.GetFilterCount(), 1);
    EXPECT_EQ(f.SetFilter(nullptr), -1);
    CSString q;
    f.GetQuery(q);
    EXPECT_STREQ(q.GetText(), "B = '5'");
    // The leading minus negates the whole list and 7 joins the existing 5: now 5 and 7 are dropped
    // and 6 is kept.
    f.SetFilter("-7");
    EXPECT_EQ(f.Reject(&five, 0, 0), 1);
    EXPECT_EQ(f.Reject(&six, 0, 0), 0);

    // Clear keeps the negation and the names; Free keeps the negation but drops the names.
    f.Clear();
    EXPECT_EQ(f.GetFilterCount(), 0);
    // No condition matches, and the surviving negation turns that drop into a keep.
    EXPECT_EQ(f.Reject(&five, 0, 0), 0);
    f.SetFilter("5");
    f.GetQuery(q);
    EXPECT_STREQ(q.GetText(), "NOT (B = '5')");
    f.Free();
    EXPECT_EQ(f.GetFilterCount(), 0);
    f.SetFilter("5");
    EXPECT_EQ(f.Reject(&five, 0, 0), 1);
    f.GetQuery(q);
    EXPECT_STREQ(q.GetText(), "");
    CHeaderItem out = Header(1, "old");
    f.GetHeader(out);
    EXPECT_EQ(out.m_bType, 7);
    // The old name is replaced by null, because Free dropped the field's name but left its type.
    EXPECT_EQ(out.m_lpszName, nullptr);

    CFilterField<Byte> dash(h);
    // A lone minus sets the negation without a condition, so all 256 byte values are kept.
    dash.SetFilter("-");
    for (int v = 0; v < 256; ++v) {
        char raw = static_cast<char>(v);
        ASSERT_EQ(dash.Reject(&raw, 0, 0), 0);
    }
}

TEST(FilterField, ValueOperationsOfNumberColumns) {
    CFilterField<Byte> b(CHeaderItem(Header(7, "B")));
    char five = 5;
    char four = 4;
    char six = 6;
    EXPECT_EQ(b.Bin2Type(&five, 1), 0);
    EXPECT_TRUE(b.IsGreaterEqual(&five));
    EXPECT_TRUE(b.IsLessEqual(&five));
    EXPECT_FALSE(b.IsGreaterEqual(&six));
    EXPECT_FALSE(b.IsLessEqual(&four));
    EXPECT_TRUE(b.IsGreater(&four));
    EXPECT_TRUE(b.IsLess(&six));
    EXPECT_TRUE(b.IsEqual(&five));
    // For the one-byte class the result is field minus raw value, 5 - 6. The four-byte class below
    // gives the opposite sign.
    EXPECT_EQ(b.Subtract(&six), -1);
    EXPECT_EQ(b.Bin2Type(nullptr, 1), -6);
    EXPECT_EQ(b.File2Type(nullptr, 0, 1, nullptr), -6);
    EXPECT_EQ(b.Type2Bin(nullptr, 1), -6);
    unsigned char out = 0;
    EXPECT_EQ(b.Type2Bin(&out, 1), 0);
    EXPECT_EQ(out, 5);
    EXPECT_EQ(b.AddValue(&six, 1), 0);
    EXPECT_EQ(b.m_field.m_value, 11);

    CFilterField<Short> s(CHeaderItem(Header(8, "S")));
    std::string raw = Be(0x1234, 2);
    EXPECT_EQ(s.File2Type(raw.data(), 0, 2, nullptr), 0);
    unsigned char two[2] = {0, 0};
    EXPECT_EQ(s.GetValue(two), 0);
    EXPECT_EQ(two[0], 0x12);
    EXPECT_EQ(two[1], 0x34);

    CFilterField<Long> one(CHeaderItem(Header(9, "N1", 1)));
    char ff = static_cast<char>(0xFF);
    char two1 = 2;
    // The column is one byte wide, so 0xFF + 2 = 0x101 must come out as 0x01 even though the class
    // holds four bytes.
    one.Bin2Type(&ff, 1);
    one.AddValue(&two1, 1);
    unsigned char low = 0;
    one.Type2Bin(&low, 1);
    EXPECT_EQ(low, 0x01);  // the carry out of the column is lost

    CFilterField<Long> n(CHeaderItem(Header(9, "N")));
    // A null pointer yields -1 here, not 0, so it cannot be mistaken for an equal value.
    EXPECT_EQ(n.Subtract(nullptr), -1);
    EXPECT_FALSE(n.IsEqual(nullptr));
    std::string big = Be(7, 4);
    n.Bin2Type(big.data(), 4);
    std::string bigger = Be(9, 4);
    EXPECT_EQ(n.Subtract(bigger.data()), 1);  // positive when the raw value is the greater

    CFilterField<Long> m(CHeaderItem(Header(9, "M")));
    m.Bin2Type(bigger.data(), 4);
    EXPECT_TRUE(n.IsLessField(m));
    EXPECT_FALSE(n.IsEqualField(m));
    // Between two field objects 7 against 9 is negative, whereas the same pair with raw bytes gave
    // 1 above. Callers must not mix the two signs.
    EXPECT_LT(n.SubtractField(m), 0);

    // GetHeader with the field's own header changes nothing.
    n.GetHeader(n.m_field.m_header);
    EXPECT_STREQ(n.m_field.m_header.m_lpszName, "N");
}

}  // namespace
