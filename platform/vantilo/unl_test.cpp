/*
 * Runs the unl field functions on short rows and compares both the returned code and the text left
 * behind, for accepted and for refused input. Many tests walk a table: a case holds a row, the
 * arguments, the expected length, count or error code and the expected text, and a loop feeds it
 * to the function. The lookup and set tables go through the buffer and CSString forms alike, so
 * both forms are held to one answer. Several outputs start with filler such as "junk" or 77, which
 * shows when a call leaves them unwritten. The last test turns allocation failure on and has to
 * turn it off again before its checks.
 */
#include "platform/vantilo/unl.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "platform/vantilo/alloc.h"
#include "platform/vantilo/sstring.h"

namespace {

// One lookup, checked through four functions. For an error code in result, field is "", because
// the output has to be emptied and not left as it was.
struct GetCase {
    const char* row;
    int index;
    int result;  // the field's length, or an error code
    const char* field;
};

const GetCase kGetCases[] = {
    {"a|bb|c|", 0, 1, "a"},
    {"a|bb|c|", 1, 2, "bb"},
    {"a|bb|c|", 2, 1, "c"},
    {"a|bb|c|", 3, kVtNotFound, ""},  // the empty rest after the last '|' is no field
    {"a|bb|c", 2, 1, "c"},            // no final separator: the end ends the field
    {"a|bb|c", 3, kVtNotFound, ""},
    {"a||c|", 1, 0, ""},  // an empty field is a field
    {"a||c|", 2, 1, "c"},
    {"||", 1, 0, ""},
    {"||", 2, kVtNotFound, ""},
    {"|", 0, 0, ""},
    {"", 0, kVtNotFound, ""},
    {"a|b|\r\n", 1, 1, "b"},  // the line end belongs to no field
    {"a|b|\r\n", 2, kVtNotFound, ""},
    {"a|b\r\n", 1, 1, "b"},
    {"a|b\n", 1, 1, "b"},
    {"a|b|\r\nc|d|", 2, kVtNotFound, ""},  // only the first line is the row
    {"\r\n", 0, kVtNotFound, ""},
    {"a|b|", 1000000, kVtNotFound, ""},
    {"a|b|", -1, kVtBadArg, ""},
};

// A new row form needs one line in the table and is then checked as a copy into a buffer, a copy
// into a CSString, a pointer and an offset, so the four cannot drift apart.
TEST(UnlGetField, EdgeRowsIntoBufferAndString) {
    for (const GetCase& c : kGetCases) {
        char out[16] = "junk";
        EXPECT_EQ(gfUnlGetField(out, sizeof out, c.row, c.index), c.result)
            << c.row << " #" << c.index;
        EXPECT_STREQ(out, c.field) << c.row << " #" << c.index;

        CSString s("junk");
        EXPECT_EQ(gfUnlGetField(s, c.row, c.index, '|', kUnlLineEnd), c.result)
            << c.row << " #" << c.index;
        EXPECT_STREQ(s.GetText(), c.field) << c.row << " #" << c.index;

        // Starts non-null, so the null expected after a failed lookup can only have been stored by
        // the call.
        const char* p = "junk";
        EXPECT_EQ(gfUnlGetFieldPtr(c.row, c.index, &p), c.result) << c.row << " #" << c.index;
        if (c.result >= 0) {
            // The field is not terminated inside the row, so the length has to bound it: for
            // "a|bb|c|" and index 1, p points at "bb|c|" and the length 2 cuts out "bb".
            EXPECT_EQ(std::string(p, c.result), c.field);
            int len = -1;
            // Both functions must name the same byte: field 1 of "a|bb|c|" starts at offset 2. The
            // subtraction is valid because p points into c.row whenever the lookup succeeds.
            EXPECT_EQ(gfUnlGetFieldOffset(c.row, c.index, &len), p - c.row);
            EXPECT_EQ(len, c.result);
        } else {
            EXPECT_EQ(p, nullptr);
            int len = -1;
            // Failure gives the code in place of an offset, and len has to go from -1 to 0, so a
            // caller that looks only at len sees an empty field.
            EXPECT_EQ(gfUnlGetFieldOffset(c.row, c.index, &len), c.result);
            EXPECT_EQ(len, 0);
        }
    }
}

TEST(UnlGetField, OtherSeparatorAndWholeTextMode) {
    char out[16];
    // Only the separator named in the call splits: under ';' the fields are "a" and "b|c". Under
    // '|' the same text has "a;b" and "c;", the second ended by the end of the text.
    EXPECT_EQ(gfUnlGetField(out, sizeof out, "a;b|c;", 1, ';'), 3);
    EXPECT_STREQ(out, "b|c");
    EXPECT_EQ(gfUnlGetField(out, sizeof out, "a;b|c;", 1, '|'), 2);
    EXPECT_STREQ(out, "c;");
    // Without kUnlLineEnd a text of several lines is one row; only its last line end is left out.
    EXPECT_EQ(gfUnlGetField(out, sizeof out, "a|b\r\nc|d|\r\n", 1, '|', 0), 4);
    // Length 4 is 'b', CR, LF and 'c': the inner line end is field data in this mode, while the
    // one at the very end is dropped even when no separator stands before it, as in the next call.
    EXPECT_STREQ(out, "b\r\nc");
    EXPECT_EQ(gfUnlGetField(out, sizeof out, "a|b\r\nc|d\r\n", 2, '|', 0), 1);
    EXPECT_STREQ(out, "d");
    // The three fields are "a", "b\r\nc" and "d". With kUnlLineEnd the row would stop at the first
    // CR and count 2.
    EXPECT_EQ(gfUnlGetCount("a|b\r\nc|d|\r\n", '|', 0), 3);
}

TEST(UnlGetField, RefusesAFieldThatDoesNotFit) {
    char out[4] = "xyz";
    EXPECT_EQ(gfUnlGetField(out, sizeof out, "125|1250|", 0), 3);  // exact fit
    EXPECT_STREQ(out, "125");
    // "1250" needs five bytes with its terminator and out has four. The "125" left by the call
    // before must be gone too, or a caller could take it for this field.
    EXPECT_EQ(gfUnlGetField(out, sizeof out, "125|1250|", 1), kVtNoRoom);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(gfUnlGetField(out, 0, "a|", 0), kVtBadArg);
    EXPECT_EQ(gfUnlGetField(out, sizeof out, nullptr, 0), kVtBadArg);
    EXPECT_EQ(gfUnlGetField(out, sizeof out, "a|", 0, '\0'), kVtBadArg);
}

// Input and output share storage here. "cd" lies at offset 3 and has to reach offset 0 intact, so
// the field must be located before the output is cleared or written.
TEST(UnlGetField, RowInsideTheOutput) {
    char buf[16] = "ab|cd|ef|";
    EXPECT_EQ(gfUnlGetField(buf, sizeof buf, buf, 1), 2);
    EXPECT_STREQ(buf, "cd");
    CSString s("ab|cd|ef|");
    // The row is the string's own text: emptying s or replacing its storage before the field is
    // copied would lose the bytes being read.
    EXPECT_EQ(gfUnlGetField(s, s.GetText(), 2), 2);
    EXPECT_STREQ(s.GetText(), "ef");
}

// A final separator adds no field, so "a" and "a|" both count 1, whereas "a||b|" counts its empty
// middle field and gives 3.
TEST(UnlGetCount, EdgeRows) {
    struct Case {
        const char* row;
        int count;
    } cases[] = {{"", 0},
                 {"|", 1},
                 {"a", 1},
                 {"a|", 1},
                 {"a|b", 2},
                 {"a||b|", 3},
                 {"a|b|\r\n", 2},
                 {"a|b\r\n", 2},
                 {"\r\n", 0},
                 {"a|\r\nb|", 1},
                 {"Type|National Number|Counter1|Counter2|Blank|", 5}};
    for (const Case& c : cases) {
        EXPECT_EQ(gfUnlGetCount(c.row), c.count) << c.row;
    }
    // A null row is an error and not a count of 0, which keeps it apart from an empty row.
    EXPECT_EQ(gfUnlGetCount(nullptr), kVtBadArg);
}

TEST(UnlGetIntField, ReadsAsAtoiAndReportsAMissingField) {
    struct Case {
        const char* row;
        int index;
        int result;
        int value;
    } cases[] = {
        {"1234567|5|", 0, 0, 1234567},
        {"1|-42|", 1, 0, -42},
        {"1| 7x|", 1, 0, 7},
        {"1||", 1, 0, 0},
        {"1|abc|", 1, 0, 0},
        {"1|99999999999|", 1, 0, INT_MAX},
        {"1|-99999999999|", 1, 0, INT_MIN},
        {"1|", 1, kVtNotFound, 0},
        {"12|34\r\n", 1, 0, 34},
    };
    for (const Case& c : cases) {
        // No case expects 77, so a value left unwritten is noticed. "1||" and "1|" both store 0
        // for field 1; only the result, 0 against kVtNotFound, tells an empty field from a missing
        // one.
        int value = 77;
        EXPECT_EQ(gfUnlGetIntField(c.row, c.index, value), c.result) << c.row;
        EXPECT_EQ(value, c.value) << c.row;
    }
}

// after is the whole text, line end included, and its length is also the expected return value.
struct SetCase {
    const char* row;
    int index;
    const char* value;
    const char* after;
};

// Worked example for a far index: "a|bb|c|" has fields 0 to 2, so setting field 5 adds two empty
// fields, "||", and then "f|", taking the text from 7 to 11 characters.
const SetCase kSetCases[] = {
    {"a|bb|c|", 1, "XXXX", "a|XXXX|c|"},  // grows in the middle
    {"a|bbbb|c|", 1, "X", "a|X|c|"},      // shrinks in the middle
    {"a|bb|c|", 1, "", "a||c|"},
    {"a|bb|c|", 2, "ZZZ", "a|bb|ZZZ|"},  // the last field
    {"a|bb|c", 2, "ZZZ", "a|bb|ZZZ"},    // the last field without its separator
    {"a|bb|c|", 0, "0", "0|bb|c|"},
    {"a|bb|c|", 3, "d", "a|bb|c|d|"},    // one past the count
    {"a|bb|c|", 5, "f", "a|bb|c|||f|"},  // further: empty fields up to it
    {"a|bb|c", 3, "d", "a|bb|c|d|"},     // the missing separator comes first
    {"", 0, "x", "x|"},
    {"", 2, "x", "||x|"},
    {"a||c|", 1, "b", "a|b|c|"},
    {"a|b|\r\n", 1, "BB", "a|BB|\r\n"},  // the line end stays after the row
    {"a|b|\r\n", 3, "d", "a|b||d|\r\n"},
    {"a|b\r\n", 2, "c", "a|b|c|\r\n"},
    {"\r\n", 0, "x", "x|\r\n"},
};

TEST(UnlSetField, GrowsShrinksAndExtendsRows) {
    for (const SetCase& c : kSetCases) {
        CSString s(c.row);
        int expected = static_cast<int>(std::strlen(c.after));
        EXPECT_EQ(gfUnlSetField(s, c.value, c.index), expected) << c.row << " #" << c.index;
        EXPECT_STREQ(s.GetText(), c.after) << c.row << " #" << c.index;
        EXPECT_EQ(s.GetLength(), expected);

        char buf[32];
        std::strcpy(buf, c.row);
        EXPECT_EQ(gfUnlSetField(buf, sizeof buf, c.value, c.index), expected) << c.row;
        EXPECT_STREQ(buf, c.after) << c.row << " #" << c.index;

        // The buffer form takes an exact fit and, for a row that grows, refuses one byte short
        // and keeps the row.
        int rowLen = static_cast<int>(std::strlen(c.row));
        // Only growing rows can be tested one byte short. For the others a size of expected would
        // not even hold the old row with its terminator, which is kVtBadArg and not kVtNoRoom.
        if (expected > rowLen) {
            // Fills the bytes past the row with a known value, so a write at buf[expected], the
            // first byte beyond the size passed, is noticed.
            std::memset(buf, 'Z', sizeof buf);
            std::strcpy(buf, c.row);
            EXPECT_EQ(gfUnlSetField(buf, expected, c.value, c.index), kVtNoRoom) << c.row;
            EXPECT_STREQ(buf, c.row);
            EXPECT_EQ(buf[expected], 'Z');
        }
        std::strcpy(buf, c.row);
        // The buffer has to hold the row before and after the change. Shrinking "a|bbbb|c|" (9) to
        // "a|X|c|" (6) therefore needs 10 bytes, not 7.
        int exact = (expected > rowLen ? expected : rowLen) + 1;
        EXPECT_EQ(gfUnlSetField(buf, exact, c.value, c.index), expected) << c.row;
        EXPECT_STREQ(buf, c.after);
    }
}

TEST(UnlSetField, RefusesValuesThatWouldShiftColumns) {
    // Covers a separator inside and alone, and a line end after text and alone; each must leave
    // the row as it was.
    for (const char* bad : {"x|y", "x\r\n", "\n", "|"}) {
        CSString s("a|b|c|");
        EXPECT_EQ(gfUnlSetField(s, bad, 1), kVtBadArg) << bad;
        EXPECT_STREQ(s.GetText(), "a|b|c|");
    }
    CSString s("a;b;");
    EXPECT_EQ(gfUnlSetField(s, "x|y", 1, ';'), 6);  // '|' is data under another separator
    EXPECT_STREQ(s.GetText(), "a;x|y;");
    EXPECT_EQ(gfUnlSetField(s, nullptr, 0), kVtBadArg);
    EXPECT_EQ(gfUnlSetField(s, "x", -1), kVtBadArg);
    // A far index is measured before anything is built.
    EXPECT_EQ(gfUnlSetField(s, "x", INT_MAX), kVtNoRoom);
    EXPECT_STREQ(s.GetText(), "a;x|y;");
    char row[32] = "a|b|";
    EXPECT_EQ(gfUnlSetField(row, sizeof row, "x", INT_MAX), kVtNoRoom);
    // Unlike INT_MAX, this index gives a length that an int can hold: 4 for the row, 999998 empty
    // fields and "x|" make 1000004, refused because it exceeds the buffer.
    EXPECT_EQ(gfUnlSetField(row, sizeof row, "x", 1000000), kVtNoRoom);
    EXPECT_STREQ(row, "a|b|");
    char buf[8] = "abcdefg";
    EXPECT_EQ(gfUnlSetField(buf, 7, "x", 0), kVtBadArg) << "a row not terminated in its buffer";
}

// The value "de" is the row's own tail. Replacing "abc" by it moves that tail one place left, so
// an edit that reads the value after the move would copy the wrong bytes.
TEST(UnlSetField, ValueFromTheRowItself) {
    CSString s("abc|de");
    EXPECT_EQ(gfUnlSetField(s, s.GetText() + 4, 0), 5);
    EXPECT_STREQ(s.GetText(), "de|de");
    char buf[32] = "abc|de";
    EXPECT_EQ(gfUnlSetField(buf, sizeof buf, buf + 4, 0), 5);
    EXPECT_STREQ(buf, "de|de");
}

// An empty string is a prefix of any value, so without the special case "125||127|" would match
// "9991234" at index 1. The empty field still takes up a number: "1271234" gives 2 there.
TEST(UnlFindFieldPrefix, EmptyListFieldsNeverMatch) {
    struct Case {
        const char* list;
        const char* value;
        int result;
    } cases[] = {
        {"125|127|", "1251234", 0},
        {"125|127|", "1271234", 1},
        {"125|127|", "1261234", kVtNotFound},
        {"125|127|", "12", kVtNotFound},  // shorter than the prefix
        {"125|127|", "125", 0},
        {"125|127", "1271234", 1},
        {"125|127|\r\n", "1271234", 1},
        {"125||127|", "1271234", 2},
        {"125||127|", "9991234", kVtNotFound},  // the empty field in the middle
        {"|", "1234567", kVtNotFound},
        {"||", "1234567", kVtNotFound},
        {"", "1234567", kVtNotFound},
        {"\r\n", "1234567", kVtNotFound},
        {"125|127|", "", kVtNotFound},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gfUnlFindFieldPrefix(c.list, c.value, '|'), c.result)
            << c.list << " / " << c.value;
    }
    EXPECT_EQ(gfUnlFindFieldPrefix(nullptr, "1", '|'), kVtBadArg);
    EXPECT_EQ(gfUnlFindFieldPrefix("1|", nullptr, '|'), kVtBadArg);
}

// The count is of occurrences, so the blank line in "111\r\n\r\n222\r\n" makes 3 and leaves an
// empty field. Replacement may lengthen the text, as from 8 to 10 characters for "111|222|", or
// delete separators when newSep is empty.
TEST(UnlReplaceSep, LineEndsBecomeSeparators) {
    struct Case {
        const char* text;
        const char* newSep;
        const char* oldSep;
        int all;
        int result;
        const char* after;
    } cases[] = {
        {"111\r\n222\r\n", "|", "\r\n", 1, 2, "111|222|"},
        {"111\r\n222", "|", "\r\n", 1, 1, "111|222"},
        {"111\r\n\r\n222\r\n", "|", "\r\n", 1, 3, "111||222|"},
        {"111\r\n222\r\n", "|", "\r\n", 0, 1, "111|222\r\n"},
        {"111|222|", "\r\n", "|", 1, 2, "111\r\n222\r\n"},  // growing
        {"111", "|", "\r\n", 1, 0, "111"},
        {"", "|", "\r\n", 1, 0, ""},
        {"a|b|", "", "|", 1, 2, "ab"},
    };
    for (const Case& c : cases) {
        CSString s(c.text);
        EXPECT_EQ(gfUnlReplaceSep(s, c.newSep, c.oldSep, c.all), c.result) << c.text;
        EXPECT_STREQ(s.GetText(), c.after);
    }
    CSString s("a");
    EXPECT_EQ(gfUnlReplaceSep(s, "|", "", 1), kVtBadArg);
    EXPECT_EQ(gfUnlReplaceSep(s, nullptr, "a", 1), kVtBadArg);
}

TEST(Unl2Txt, SeparatorsBecomeCommas) {
    // An array and not a pointer to a literal, because the text is changed in place.
    char list[] = "ama_date|ama_dn|ama_dur|";
    EXPECT_EQ(gfUnl2Txt(list), 3);
    EXPECT_STREQ(list, "ama_date,ama_dn,ama_dur,");
    CSString s("a|b|");
    EXPECT_EQ(gfUnl2Txt(s), 2);
    EXPECT_STREQ(s.GetText(), "a,b,");
    CSString empty;
    EXPECT_EQ(gfUnl2Txt(empty), 0);
    // A '\0' would end the text at its first separator, so it is refused.
    EXPECT_EQ(gfUnl2Txt(list, '|', '\0'), kVtBadArg);
}

// With n = 1, "  1234567   500.00  Ivanov Ivan" loses its leading blanks, gets '|' after its first
// two words and keeps the blank inside "Ivanov Ivan". The result counts the fields really made, so
// a row with fewer than n+1 gives less: n = 5 on "001|1234567|" returns 2.
TEST(Unl2nTxt, BlankSeparatedLinesBecomeUnl) {
    struct Case {
        const char* line;
        int n;
        int result;
        const char* after;
    } cases[] = {
        {"  1234567   500.00  Ivanov Ivan\r\n", 1, 2, "1234567|500.00|Ivanov Ivan\r\n"},
        {"1234567 500.00\r\n", 0, 1, "1234567|500.00\r\n"},
        {"1234567\r\n", 0, 1, "1234567|\r\n"},
        {"001 | 1234567 | x |\r\n", 1, 2, "001|1234567|x |\r\n"},  // blanks beside '|'
        {"001||1234567|\r\n", 2, 3, "001||1234567|\r\n"},          // empty field kept
        {"001|1234567|\r\n", 5, 2, "001|1234567|\r\n"},            // clean lines stay
        {"a b", 4, 2, "a|b|"},
        {"   \r\n", 0, 0, "\r\n"},
        {"", 0, 0, ""},
    };
    for (const Case& c : cases) {
        char line[100];
        std::strcpy(line, c.line);
        EXPECT_EQ(gfUnl2nTxt(line, '|', c.n, sizeof line, ' '), c.result) << c.line;
        EXPECT_STREQ(line, c.after) << c.line;
    }
}

TEST(Unl2nTxt, RefusesWhatDoesNotFit) {
    char line[8] = "1234567";  // one more separator would need a ninth byte
    EXPECT_EQ(gfUnl2nTxt(line, '|', 0, sizeof line, ' '), kVtNoRoom);
    EXPECT_STREQ(line, "1234567");
    // The nine bytes are an exact fit: seven digits, the added separator and the terminator.
    char blank[9] = "1234567";
    EXPECT_EQ(gfUnl2nTxt(blank, '|', 0, sizeof blank, ' '), 1);
    EXPECT_STREQ(blank, "1234567|");
    EXPECT_EQ(gfUnl2nTxt(line, '|', 0, 7, ' '), kVtBadArg);  // not terminated within size
    EXPECT_EQ(gfUnl2nTxt(line, '|', -1, sizeof line, ' '), kVtBadArg);
    EXPECT_EQ(gfUnl2nTxt(line, '|', 0, sizeof line, '|'), kVtBadArg);
}

// Output follows field order and the count covers only fields that exist: mask -1 has all bits
// set, yet the nine-field row gives 9, and bit 9 adds nothing.
TEST(CompileUnlByMask, SelectsFieldsByBit) {
    const char* row = "f0|f1|f2|f3|f4|f5|f6|f7|f8|";
    struct Case {
        int mask;
        int result;
        const char* out;
    } cases[] = {
        {0x1 | 0x4, 2, "f0|f2|"},
        {0, 0, ""},
        {0x100, 1, "f8|"},
        {0x200 | 0x1, 1, "f0|"},  // bit 9: past the last field
        {-1, 9, "f0|f1|f2|f3|f4|f5|f6|f7|f8|"},
    };
    for (const Case& c : cases) {
        char out[64] = "junk";
        EXPECT_EQ(gfCompileUnlByMask(out, sizeof out, row, c.mask), c.result) << c.mask;
        EXPECT_STREQ(out, c.out) << c.mask;
    }
    char out[64];
    // A selected empty field is written as a bare separator and counted, and the row's line end
    // does not reach the output.
    EXPECT_EQ(gfCompileUnlByMask(out, sizeof out, "a||c|\r\n", 0x7), 3);
    EXPECT_STREQ(out, "a||c|");
    EXPECT_EQ(gfCompileUnlByMask(out, 7, row, 0x3), 2);  // "f0|f1|" and its terminator
    EXPECT_EQ(gfCompileUnlByMask(out, 6, row, 0x3), kVtNoRoom);
    EXPECT_STREQ(out, "");
    std::string wide;
    for (int i = 0; i < 33; ++i) {
        wide += std::to_string(i) + "|";
    }
    // INT_MIN has only bit 31 set, the sign bit, which must still select field 31. The row has 33
    // fields so that one, number 32, lies beyond the mask.
    EXPECT_EQ(gfCompileUnlByMask(out, sizeof out, wide.c_str(), INT_MIN), 1);
    EXPECT_STREQ(out, "31|");
}

TEST(InsFieldInUnl, InsertsFieldsAndKeepsTheLineEnd) {
    struct Case {
        const char* row;
        const char* field;
        int index;
        const char* after;
    } cases[] = {
        {"2024-01-05|  12|x|\r\n", "1234567|0|", 1, "2024-01-05|1234567|0|  12|x|\r\n"},
        {"a|b|", "X", 0, "X|a|b|"},
        {"a|b|", "X", 2, "a|b|X|"},
        {"a|b", "X", 2, "a|b|X|"},
        {"a|b|", "X", 4, "a|b|||X|"},
        {"a|b|", "", 1, "a||b|"},
        {"", "X", 0, "X|"},
        {"a|b|\r\n", "X", 2, "a|b|X|\r\n"},
    };
    for (const Case& c : cases) {
        char buf[64];
        std::strcpy(buf, c.row);
        int len = static_cast<int>(std::strlen(c.row));
        // room counts the terminator's byte, so a text of len characters in 64 bytes leaves 64 -
        // len. Each insertion lowers it by the characters added: the first case adds 10 and takes
        // it from 44 to 34.
        int room = 64 - len;
        int expected = static_cast<int>(std::strlen(c.after));
        EXPECT_EQ(gfInsFieldInUnl(buf, c.field, c.index, '|', room), expected) << c.row;
        EXPECT_STREQ(buf, c.after) << c.row;
        EXPECT_EQ(room, 64 - expected);
    }
}

TEST(InsFieldInUnl, RoomCounter) {
    const char* row = "d|x|";
    const char* after = "d|1234567|0|x|";
    // The text grows from 4 to 14 characters, so need is 10 plus 1 for the terminator, 11; a room
    // of 10 must be refused.
    int need = static_cast<int>(std::strlen(after) - std::strlen(row)) + 1;
    char buf[32];
    std::strcpy(buf, row);
    int room = need - 1;
    EXPECT_EQ(gfInsFieldInUnl(buf, "1234567|0|", 1, '|', room), kVtNoRoom);
    EXPECT_STREQ(buf, row);
    // A refusal sets room to 0, and the loop below shows that 0 refuses the next insertion as
    // well. In a chain of insertions sharing one counter, a later short field thus cannot slip in
    // after one that was left out.
    EXPECT_EQ(room, 0);
    for (int bad : {0, -4}) {
        room = bad;
        EXPECT_EQ(gfInsFieldInUnl(buf, "1", 1, '|', room), kVtNoRoom);
        EXPECT_EQ(room, 0);
    }
    room = need;
    EXPECT_EQ(gfInsFieldInUnl(buf, "1234567|0|", 1, '|', room), 14);
    EXPECT_STREQ(buf, after);
    EXPECT_EQ(room, 1);
    room = 10;
    EXPECT_EQ(gfInsFieldInUnl(buf, "a\r\n", 1, '|', room), kVtBadArg);
    EXPECT_EQ(gfInsFieldInUnl(buf, "a", -1, '|', room), kVtBadArg);
    // A bad argument leaves room alone, unlike kVtNoRoom, which sets it to 0.
    EXPECT_EQ(room, 10);
}

// Returned lengths are running totals: "Type|" is 5, an empty item adds one separator for 6, and
// "Blank|" brings 12.
TEST(UnlAddStrItem, BuildsAList) {
    CSString list;
    EXPECT_EQ(gfUnlAddStrItem(list, "Type"), 5);
    EXPECT_EQ(gfUnlAddStrItem(list, ""), 6);
    EXPECT_EQ(gfUnlAddStrItem(list, "Blank"), 12);
    EXPECT_STREQ(list.GetText(), "Type||Blank|");
    EXPECT_EQ(gfUnlAddStrItem(list, "a|b"), kVtBadArg);
    EXPECT_STREQ(list.GetText(), "Type||Blank|");

    CSString open("a|b");  // the last field lacks its separator
    EXPECT_EQ(gfUnlAddStrItem(open, "c"), 6);
    EXPECT_STREQ(open.GetText(), "a|b|c|");
    // The list ends in LF, so no separator is put before the new item; one there would open the
    // second line with an empty field.
    CSString lines("a|\r\n");
    EXPECT_EQ(gfUnlAddStrItem(lines, "b"), 6);
    EXPECT_STREQ(lines.GetText(), "a|\r\nb|");
    CSString comma;
    gfUnlAddStrItem(comma, "x", ',');
    gfUnlAddStrItem(comma, "y|z", ',');
    EXPECT_STREQ(comma.GetText(), "x,y|z,");
}

TEST(MaskByIndx, SetsBitsZeroToThirtyOne) {
    int mask = 0;
    EXPECT_EQ(gfMaskByIndx(mask, 0), 0);
    EXPECT_EQ(gfMaskByIndx(mask, 3), 0);
    EXPECT_EQ(mask, 0x9);
    EXPECT_EQ(gfMaskByIndx(mask, 31), 0);
    // Bits 0 and 3 give 0x9 and bit 31 makes the int negative, hence the cast from an unsigned
    // constant.
    EXPECT_EQ(mask, static_cast<int>(0x80000009u));
    for (int bad : {-1, 32, 100}) {
        EXPECT_EQ(gfMaskByIndx(mask, bad), kVtBadArg);
        EXPECT_EQ(mask, static_cast<int>(0x80000009u));
    }
}

}  // namespace

namespace {

// The strings are built before allocation is made to fail, and the results are held in ints until
// it is restored, so only the four calls run in between.
TEST(UnlStringForms, FailedGrowthKeepsTheText) {
    CSString row("a|b|c|");
    CSString list("x|");
    CSString text("1\r\n2\r\n");
    CSString field("old");
    vantilo::SetAllocFailure(0);
    int set = gfUnlSetField(row, "longer", 1);
    int add = gfUnlAddStrItem(list, "yyyyyyyy");
    // The result "1|2|" is shorter than the text, yet -11 is expected: replacing needs memory even
    // when the text shrinks.
    int rep = gfUnlReplaceSep(text, "|", "\r\n", 1);
    int get = gfUnlGetField(field, "abcdefgh|", 0);
    vantilo::SetAllocFailure(-1);
    EXPECT_EQ(set, -11);
    EXPECT_STREQ(row.GetText(), "a|b|c|");
    EXPECT_EQ(add, -11);
    EXPECT_STREQ(list.GetText(), "x|");
    EXPECT_EQ(rep, -11);
    EXPECT_STREQ(text.GetText(), "1\r\n2\r\n");
    EXPECT_EQ(get, -11);
}

}  // namespace
