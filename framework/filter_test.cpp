/*
 * Checks, with GoogleTest, how a filter text is cut into conditions and what those conditions do
 * to raw column bytes and to SQL. Recorder stands in for the receiving end of the parser, so the
 * kind, mode and value texts can be seen before any condition exists. CMultiFilter is then driven
 * by SetFilter, which adds conditions to a list, and read back through Reject, where 0 keeps a
 * value, and GetQuery. Order matters in several tests: a condition without an upper value takes
 * over the one left by its predecessor, and negation belongs to the whole list and survives Clear.
 */
#include "framework/filter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Byte = CIntelDigit<unsigned char>;
using Long = CMPCDigit<unsigned int>;

// Builds a column description from a type code, a name and two parameters. A null name leaves
// m_lpszName as the constructor set it, which is how the tests get a column without a name. For
// the four-byte class the first parameter gives the column's byte count.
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

// A parser that records what it hands on.
class Recorder : public CBaseFilter<Byte> {
  public:
    // No case expects -100, so a SetKind call that does not happen shows up as a mismatch instead
    // of passing by chance.
    int kind = -100;
    int mode = -100;
    // The two counters let a test tell one hand-over from several, and prove that a refused text
    // handed on nothing.
    int kinds = 0;
    int values = 0;
    // Three states stay apart: "-" means SetValues was not called, "(none)" means it got a null
    // pointer, and "" means it got an empty text.
    std::string first = "-";
    std::string second = "-";
    void SetKind(int k, int m) override {
        kind = k;
        mode = m;
        ++kinds;
    }
    int SetValues(const char* a, const char* b) override {
        first = a != nullptr ? a : "(none)";
        second = b != nullptr ? b : "(none)";
        ++values;
        return 0;
    }
};

// Writes v as four bytes, highest first, the order the CMPCDigit columns hold: 258 becomes 00 00
// 01 02.
std::string Bytes4(unsigned v) {
    std::string s(4, '\0');
    s[0] = static_cast<char>(v >> 24);
    s[1] = static_cast<char>(v >> 16);
    s[2] = static_cast<char>(v >> 8);
    s[3] = static_cast<char>(v);
    return s;
}

// Returns a std::string so that the text is copied before the local CSString is destroyed.
std::string Query(CMultiFilter<Byte>& f) {
    CSString out;
    f.GetQuery(out);
    return out.GetText();
}

TEST(FilterParser, ResultingConditions) {
    // The result is the index at which the operator was found, or -1 when there is none: "12*"
    // gives 2 and "<=5" gives 0. Kind tells where the values stand around the operator, mode which
    // operator it is, with 8 for none. Operators match by case, so "null" is an ordinary equality
    // text.
    struct Case {
        const char* text;
        int kind;
        int mode;
        const char* first;
        const char* second;
        int result;
    };
    const Case cases[] = {
        {"5", 4, 8, "5", "5", -1},
        {"<=5", 1, 0, "(none)", "5", 0},
        {">=5", 1, 1, "5", "(none)", 0},
        {"<5", 1, 2, "(none)", "5", 0},
        {">5", 1, 3, "5", "(none)", 0},
        {"1..5", 2, 4, "1", "5", 1},
        {"12*", 0, 5, "12", "(none)", 2},
        {"*12", 1, 5, "(none)", "12", 0},
        {"1*2", 2, 5, "1", "2", 1},
        {"*12*", 5, 5, "12", "12", 0},
        {"*", 1, 5, "(none)", "(none)", 0},
        {"NULL", 1, 7, "(none)", "(none)", 0},
        {"5..", 2, 4, "5", "(none)", 1},
        {"..5", 1, 4, "(none)", "5", 0},
        {"5<", 0, 2, "(none)", "(none)", 1},
        {"3<=5", 2, 0, "(none)", "5", 1},
        {" <5", 2, 2, "(none)", "5", 1},
        {"<5 ", 1, 2, "(none)", "5 ", 0},
        {"*1NULL", 5, 7, "1", "1", 0},
        {"*1>2", 2, 3, "2", "(none)", 2},
        // further cases
        {"<=", 1, 0, "(none)", "(none)", 0},
        {"null", 4, 8, "null", "null", -1},
        {"**", 1, 5, "(none)", "*", 0},
        {"", 4, 8, "", "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Recorder r;
        EXPECT_EQ(r.ParseCondition(c.text), c.result);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.mode, c.mode);
        EXPECT_EQ(r.first, c.first);
        EXPECT_EQ(r.second, c.second);
        EXPECT_EQ(r.kinds, 1);
        EXPECT_EQ(r.values, 1);
        // Parsing only hands the pieces to the two overrides; the parser itself adds no condition.
        EXPECT_EQ(r.GetCount(), 0);
    }
}

// The effect column of the table, on a four-byte number column (which has "*" tests): the
// values from 0 to 1300 a condition keeps, on a list whose work condition's second value was
// left at 7 by an earlier "7".
TEST(FilterParser, ResultingEffects) {
    struct Case {
        const char* text;
        std::function<bool(unsigned)> keeps;
    };
    // The size test must come first: for v = 5 and "12" the unsigned difference 1 - 2 would wrap
    // to a huge position and compare would throw.
    auto ends = [](unsigned v, const std::string& s) {
        std::string t = std::to_string(v);
        return t.size() >= s.size() && t.compare(t.size() - s.size(), s.size(), s) == 0;
    };
    // With start position 0, rfind can match only at the very beginning, which makes it a prefix
    // test.
    auto begins = [](unsigned v, const std::string& s) {
        return std::to_string(v).rfind(s, 0) == 0;
    };
    const Case cases[] = {
        {"5", [](unsigned v) { return v == 5; }},
        {"<=5", [](unsigned v) { return v <= 5; }},
        {">=5", [](unsigned v) { return v >= 5; }},
        {"<5", [](unsigned v) { return v < 5; }},
        {">5", [](unsigned v) { return v > 5; }},
        {"1..5", [](unsigned v) { return v >= 1 && v <= 5; }},
        {"12*", [&](unsigned v) { return begins(v, "12"); }},
        {"*12", [&](unsigned v) { return ends(v, "12"); }},
        {"1*2", [&](unsigned v) { return begins(v, "1") && ends(v, "2"); }},
        {"*12*", [](unsigned v) { return std::to_string(v).find("12") != std::string::npos; }},
        {"*", [&](unsigned v) { return ends(v, "7"); }},
        {"NULL", [](unsigned) { return true; }},
        {"5..", [](unsigned v) { return v >= 5 && v <= 7; }},
        {"..5", [](unsigned) { return true; }},
        {"5<", [](unsigned) { return true; }},
        {"3<=5", [](unsigned) { return true; }},
        {" <5", [](unsigned) { return true; }},
        {"<5 ", [](unsigned v) { return v < 5; }},
        {"*1NULL", [](unsigned) { return true; }},
        {"*1>2", [](unsigned) { return true; }},
    };
    CHeaderItem h = Header(9, "N");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CMultiFilter<Long> probe(h);
        // Leaves 7 as the upper value of the work condition. That is why "5.." is expected to keep
        // 5 to 7, and "*" the numbers ending in 7.
        probe.SetFilter("7");
        probe.m_items.RemoveAll();  // keeps the work condition as "7" left it
        probe.SetFilter(c.text);
        // Confirms that the condition from "7" is gone, so Reject below answers for the text under
        // test alone.
        ASSERT_EQ(probe.GetCount(), 1);
        for (unsigned v = 0; v <= 1300; ++v) {
            std::string raw = Bytes4(v);
            // Reject returns 0 for a value to keep, so the comparison with 0 turns it into the
            // same sense as the predicate.
            ASSERT_EQ(probe.Reject(raw.data(), 0, 0) == 0, c.keeps(v)) << v;
        }
    }
}

TEST(FilterParser, FindOperatorAndSplitEdges) {
    Recorder r;
    int mode = -5;
    int length = -5;
    // Operators are looked for in a fixed order of preference, not by position: ">" at index 4
    // wins although ".." stands earlier, at index 1.
    EXPECT_EQ(r.FindOperator("1..5>", &mode, &length), 4);
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(length, 1);
    EXPECT_EQ(r.FindOperator("", &mode, &length), -1);
    EXPECT_EQ(mode, 8);
    EXPECT_EQ(length, 0);
    // A null text sets the length to 0 but leaves the mode alone, so both start from values that
    // make the difference visible.
    mode = 77;
    length = 9;
    EXPECT_EQ(r.FindOperator(nullptr, &mode, &length), -6);
    EXPECT_EQ(mode, 77);
    EXPECT_EQ(length, 0);
    // "<=" has to be tried before "<", otherwise this would report mode 2 and length 1, and "=b"
    // would become the value.
    EXPECT_EQ(r.FindOperator("a<=b", &mode, &length), 1);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(length, 2);

    EXPECT_EQ(r.ParseCondition(nullptr), -6);
    EXPECT_EQ(r.SplitCondition(nullptr, 0, 1, 5), -6);
    EXPECT_EQ(r.SplitCondition("", 0, 0, 5), -6);
    // Start 2 plus length 2 is 4, one more than the three characters of the text.
    EXPECT_EQ(r.SplitCondition("1..", 2, 2, 4), -8);   // past the end
    EXPECT_EQ(r.SplitCondition("1..", 1, -1, 4), -8);  // a negative length is huge unsigned
    // The refused calls above must return before either override is reached.
    EXPECT_EQ(r.kinds, 0);
    EXPECT_EQ(r.values, 0);
    EXPECT_EQ(r.SplitCondition("1..", 1, 2, 4), 4);  // exactly at the end
    EXPECT_EQ(r.first, "1");
    EXPECT_EQ(r.second, "(none)");
    // Mode 6 hands on the whole text as the first value, whatever position and length say.
    EXPECT_EQ(r.SplitCondition("a|b", 1, 1, 6), 6);
    EXPECT_EQ(r.first, "a|b");
    // A mode outside the known ones is still returned as given, but both values are null.
    EXPECT_EQ(r.SplitCondition("ab", 1, 0, 42), 42);
    EXPECT_EQ(r.first, "(none)");
    EXPECT_EQ(r.second, "(none)");
}

// Keep (true) or drop over every byte of a one-byte column.
std::vector<bool> KeepMap(CMultiFilter<Byte>& f) {
    std::vector<bool> keep(256);
    // The counter is an int because an unsigned char could never reach 256 and the loop would not
    // end.
    for (int v = 0; v < 256; ++v) {
        char raw = static_cast<char>(v);
        keep[v] = f.Reject(&raw, 0, 0) == 0;
    }
    return keep;
}

TEST(MultiFilter, KeepDropOverEveryByte) {
    // A leading "-" negates the whole list, and empty parts between "|" add no condition, so
    // "5||7" counts two. A value is kept when some condition accepts it, or, in a negated list,
    // when none does; hence "" keeps nothing and "-" keeps everything. Numbers are cut to one
    // byte: 300 - 256 = 44.
    struct Case {
        const char* text;
        std::function<bool(int)> keeps;
        int count;
        int negated;
    };
    const Case cases[] = {
        {"5", [](int v) { return v == 5; }, 1, 0},
        {"-5", [](int v) { return v != 5; }, 1, 1},
        {"-1|5..9", [](int v) { return v != 1 && (v < 5 || v > 9); }, 2, 1},
        {"1|>9", [](int v) { return v == 1 || v > 9; }, 2, 0},
        {"5||7", [](int v) { return v == 5 || v == 7; }, 2, 0},
        {"|5|7", [](int v) { return v == 5 || v == 7; }, 2, 0},
        {"5|7|", [](int v) { return v == 5 || v == 7; }, 2, 0},
        {"", [](int) { return false; }, 0, 0},
        {"-", [](int) { return true; }, 0, 1},
        {"--5", [](int) { return true; }, 1, 1},  // the equality "-5" reads 251 by atoi
        {"300", [](int v) { return v == 44; }, 1, 0},
        {"7|5..", [](int v) { return v >= 5 && v <= 7; }, 2, 0},
        {"5..", [](int) { return false; }, 1, 0},  // 5 to 0 on a fresh list
        {"..5|NULL|5<|*3", [](int) { return true; }, 4, 0},
    };
    CHeaderItem h = Header(7, "B");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CMultiFilter<Byte> f(h);
        EXPECT_EQ(f.SetFilter(c.text), 0);
        EXPECT_EQ(f.GetCount(), c.count);
        EXPECT_EQ(f.m_bNegate, c.negated);
        std::vector<bool> keep = KeepMap(f);
        for (int v = 0; v < 256; ++v) {
            // Only the first "-" negates; the rest, "-5", is read as a number and stored as 256 -
            // 5 = 251. The real expectation is written here, and the table's predicate for this
            // text is not used.
            if (std::string(c.text) == "--5") {
                ASSERT_EQ(keep[v], v != 251) << v;
            } else {
                ASSERT_EQ(keep[v], c.keeps(v)) << v;
            }
        }
    }
}

TEST(MultiFilter, ListsBuiltInSeveralCalls) {
    CHeaderItem h = Header(7, "B");
    CMultiFilter<Byte> f(h);
    EXPECT_EQ(f.SetFilter(nullptr), -1);
    EXPECT_EQ(f.GetCount(), 0);
    f.SetFilter("1");
    // A second call adds to the list, and its "-" also turns round the condition already there, so
    // 1 is now dropped as well as 2.
    f.SetFilter("-2");
    EXPECT_EQ(f.GetCount(), 2);
    std::vector<bool> keep = KeepMap(f);
    EXPECT_FALSE(keep[1]);
    EXPECT_FALSE(keep[2]);
    EXPECT_TRUE(keep[3]);
    // The negation stays after Clear; later conditions are negated too.
    f.Clear();
    EXPECT_EQ(f.GetCount(), 0);
    EXPECT_EQ(f.m_bNegate, 1);
    f.SetFilter("5");
    keep = KeepMap(f);
    EXPECT_FALSE(keep[5]);
    EXPECT_TRUE(keep[4]);
    // A null value is accepted by no condition.
    EXPECT_EQ(f.Reject(nullptr, 0, 0), 0);
    CMultiFilter<Byte> plain(h);
    plain.SetFilter("5");
    EXPECT_EQ(plain.Reject(nullptr, 0, 0), 1);
}

TEST(FilterItem, RejectByKindAndMode) {
    CHeaderItem h = Header(7, "B");
    auto item = [&](int kind, int mode, int v1, int v2) {
        CFilterItem<Byte> it(h);
        // The kind sits in the low 16 bits and the mode above them: kind 4 with mode 8 gives 4 +
        // 524288 = 524292.
        it.m_nKind = kind + (mode << 16);
        it.m_val1.m_value = static_cast<unsigned char>(v1);
        it.m_val2.m_value = static_cast<unsigned char>(v2);
        return it;
    };
    auto rej = [](CFilterItem<Byte>& it, int v) {
        char raw = static_cast<char>(v);
        return it.Reject(&raw, 0, 0);
    };
    CFilterItem<Byte> eq = item(4, 8, 5, 0);
    EXPECT_EQ(rej(eq, 5), 0);
    EXPECT_EQ(rej(eq, 6), 1);
    // A null value gives -1, distinct from the 1 of an ordinary mismatch; code that only tests for
    // nonzero treats both as rejected.
    EXPECT_EQ(eq.Reject(nullptr, 0, 0), -1);
    // The bounds are not swapped: from 5 to 1 no value fits, including those lying between the
    // two.
    CFilterItem<Byte> range = item(2, 4, 5, 1);
    for (int v = 0; v < 8; ++v) {
        EXPECT_EQ(rej(range, v), 1);
    }
    for (int kind : {0, 1, 2, 5}) {
        CFilterItem<Byte> star = item(kind, 5, 1, 2);
        for (int v : {0, 7, 255}) {
            EXPECT_EQ(rej(star, v), 0) << kind;
        }
    }
    // The "*" mode has no test for these kinds and answers -1, whereas the four kinds above let
    // each value through.
    for (int kind : {3, 4}) {
        CFilterItem<Byte> star = item(kind, 5, 1, 2);
        EXPECT_EQ(rej(star, 1), -1);
    }
    for (int mode : {4, 6, 7}) {
        CFilterItem<Byte> it = item(1, mode, 1, 2);
        EXPECT_EQ(rej(it, 200), 0);
        // Starting with text shows that GetQuery empties its output even when the condition has
        // nothing to render.
        CSString q("old");
        it.GetQuery(q);
        EXPECT_TRUE(q.IsEmpty());
    }
    // Assignment copies the kind word and the first two values only.
    CFilterItem<Byte> a = item(4, 8, 9, 9);
    CFilterItem<Byte> b = item(1, 0, 1, 1);
    b.m_val3.m_value = 33;
    b = a;
    EXPECT_EQ(b.m_nKind, a.m_nKind);
    EXPECT_EQ(b.m_val1.m_value, 9);
    EXPECT_EQ(b.m_val3.m_value, 33);
    // After Free the condition tests as before and renders nothing.
    b.Free();
    EXPECT_EQ(rej(b, 9), 0);
    CSString q;
    b.GetQuery(q);
    EXPECT_TRUE(q.IsEmpty());
}

TEST(FilterItem, FourByteComparisons) {
    CHeaderItem h = Header(9, "N");
    CMultiFilter<Long> f(h);
    f.SetFilter("<256");
    // The explicit length is needed because the literal starts with a zero byte; without it the
    // string would be empty. The bytes are 255 and 256, the two sides of the limit.
    std::string below("\x00\x00\x00\xFF", 4);
    std::string at("\x00\x00\x01\x00", 4);
    EXPECT_EQ(f.Reject(below.data(), 0, 0), 0);
    EXPECT_EQ(f.Reject(at.data(), 0, 0), 1);

    CMultiFilter<Long> r(h);
    r.SetFilter("1..5");
    // 0x01000001 has 1 as both its first and last byte, so a comparison of a single byte would
    // wrongly find it in the range.
    for (unsigned v : {0u, 1u, 5u, 6u, 0x01000001u}) {
        std::string raw = Bytes4(v);
        EXPECT_EQ(r.Reject(raw.data(), 0, 0) == 0, v >= 1 && v <= 5) << v;
    }
    CMultiFilter<Long> s(h);
    s.SetFilter("*12");
    EXPECT_EQ(s.Reject(Bytes4(1212).data(), 0, 0), 0);
    // 1221 contains "12" but does not end with it, which separates the suffix test from a plain
    // search.
    EXPECT_EQ(s.Reject(Bytes4(1221).data(), 0, 0), 1);
    EXPECT_EQ(s.Reject(Bytes4(34).data(), 0, 0), 1);

    // A two-byte column held in the four-byte class compares only its own bytes.
    CHeaderItem h2 = Header(9, "N", 2);
    CMultiFilter<Long> narrow(h2);
    narrow.SetFilter("258");
    // The first two bytes are 1 * 256 + 2 = 258; the EE bytes lie past the column and must not
    // influence the result.
    std::string raw("\x01\x02\xEE\xEE", 4);
    EXPECT_EQ(narrow.Reject(raw.data(), 0, 0), 0);
}

TEST(FilterSql, ConditionForms) {
    struct Case {
        const char* filter;
        const char* sql;
    };
    // Parentheses appear from two conditions on, and after NOT even for one. A single condition
    // that accepts everything makes the whole OR list pointless, so the text is empty, or "1=0"
    // when negated. A list without conditions also renders as empty text.
    const Case cases[] = {
        {"1", "CCR = '1'"},
        {"<=5", "CCR <= '5'"},
        {">=5", "CCR >= '5'"},
        {"<5", "CCR < '5'"},
        {">5", "CCR > '5'"},
        {"1..5", "CCR BETWEEN '1' AND '5'"},
        {"300", "CCR = '44'"},  // the byte the column stores
        {"7|5..", "(CCR = '7' OR CCR BETWEEN '5' AND '7')"},
        {"1|2", "(CCR = '1' OR CCR = '2')"},
        {"1|2|3", "(CCR = '1' OR CCR = '2' OR CCR = '3')"},
        {"-1", "NOT (CCR = '1')"},
        {"-1|>9", "NOT (CCR = '1' OR CCR > '9')"},
        {"5..1", "CCR BETWEEN '5' AND '1'"},
        // The one-byte class's "*" tests let every value pass, so the list keeps all.
        {"12*", ""},
        {"-12*", "1=0"},
        {"1|..5", ""},
        {"1|NULL", ""},
        {"-1|NULL", "1=0"},
        {"5<", ""},
        {"-", ""},
        {"", ""},
    };
    CHeaderItem h = Header(7, "CCR");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        CMultiFilter<Byte> f(h);
        f.SetFilter(c.filter);
        EXPECT_EQ(Query(f), c.sql);
    }
}

TEST(FilterSql, PatternsAndQuotes) {
    struct Case {
        const char* filter;
        const char* sql;
    };
    // In a pattern, "%", "_" and "!" from the user's text get a "!" before them and a quote is
    // doubled, so they match literally; the "%" signs at the ends are the wildcards. Thus "50%*"
    // becomes '50!%%'. "1*2" needs two patterns joined by AND, in parentheses of their own.
    const Case cases[] = {
        {"12*", "CAST(N AS VARCHAR(20)) LIKE '12%' ESCAPE '!'"},
        {"*12", "CAST(N AS VARCHAR(20)) LIKE '%12' ESCAPE '!'"},
        {"*12*", "CAST(N AS VARCHAR(20)) LIKE '%12%' ESCAPE '!'"},
        {"1*2",
         "(CAST(N AS VARCHAR(20)) LIKE '1%' ESCAPE '!' AND CAST(N AS VARCHAR(20)) LIKE '%2' "
         "ESCAPE '!')"},
        {"*O'Neil*", "CAST(N AS VARCHAR(20)) LIKE '%O''Neil%' ESCAPE '!'"},
        {"50%*", "CAST(N AS VARCHAR(20)) LIKE '50!%%' ESCAPE '!'"},
        {"*a_b!*", "CAST(N AS VARCHAR(20)) LIKE '%a!_b!!%' ESCAPE '!'"},
        {"-4294967295", "NOT (N = '4294967295')"},
        {"-1", "NOT (N = '1')"},
        {"--1", "NOT (N = '4294967295')"},
    };
    CHeaderItem h = Header(9, "N");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        CMultiFilter<Long> f(h);
        f.SetFilter(c.filter);
        // GetQuery must replace earlier contents, not append to them.
        CSString out("old text");
        f.GetQuery(out);
        EXPECT_STREQ(out.GetText(), c.sql);
    }
}

TEST(FilterSql, LongFragmentsAreNeverCut) {
    // The name occurs twice in the result, so the fragment passes 180 characters before the
    // patterns are counted. The quotes in the filter text come out doubled and stay inside the
    // literal.
    std::string name(90, 'C');
    CHeaderItem h = Header(9, name.c_str());
    CMultiFilter<Long> f(h);
    f.SetFilter("*1' OR '1'='1*|5");
    CSString out;
    f.GetQuery(out);
    std::string expected = "(CAST(" + name + " AS VARCHAR(20)) LIKE '%1'' OR ''1''=''1%' ESCAPE " +
                           "'!' OR " + name + " = '5')";
    EXPECT_EQ(std::string(out.GetText()), expected);
}

TEST(FilterSql, ConditionsWithoutColumnName) {
    CHeaderItem h = Header(7, nullptr);
    CMultiFilter<Byte> f(h);
    f.SetFilter("1|2");
    EXPECT_EQ(Query(f), "");
    // After Clear the work condition has lost its name: new conditions render nothing, the
    // ones with a name still render.
    CHeaderItem named = Header(7, "B");
    CMultiFilter<Byte> g(named);
    g.SetFilter("1");
    // A copy, taken before Clear empties the list, keeps the column name that later conditions
    // lack.
    CFilterItem<Byte> kept = g.m_items.GetAt(0);
    g.Clear();
    g.SetFilter("2");
    EXPECT_EQ(Query(g), "");
    g.m_items.Add(kept);
    // The unnamed condition is skipped entirely: no OR and no parentheses are left behind for it.
    EXPECT_EQ(Query(g), "B = '1'");
}

TEST(FilterItem, KeepsItsValueTexts) {
    CHeaderItem h = Header(7, "B");
    CMultiFilter<Byte> f(h);
    f.SetFilter("7|5..");
    ASSERT_EQ(f.GetCount(), 2);
    CFilterItem<Byte>& range = f.m_items.GetAt(1);
    EXPECT_STREQ(range.m_val1.m_strValue.GetText(), "5");
    // The text "7" comes from the preceding condition, together with its value, so the SQL shows
    // the same upper bound that Reject applies.
    EXPECT_STREQ(range.m_val2.m_strValue.GetText(), "7");
    EXPECT_STREQ(range.m_val2.GetName(), "B");
    CSString q;
    range.GetQuery(q);
    EXPECT_STREQ(q.GetText(), "B BETWEEN '5' AND '7'");
}

}  // namespace
