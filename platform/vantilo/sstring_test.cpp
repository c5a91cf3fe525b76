/*
 * Pins down the behaviour of CSString: text access, assignment, growth, formatting, searching and
 * concatenation. Besides the text, the tests compare capacities and block addresses, because when
 * a string allocates, keeps or drops its buffer is part of what callers rely on. Capacity counts
 * the terminator, so a text of n characters with exact room reports n + 1. Methods that can fail
 * return a negative code and leave the string as it was. Table tests build a new string for each
 * row, so rows do not affect one another.
 */
#include "platform/vantilo/sstring.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <new>
#include <string>

#include "platform/vantilo/alloc.h"

namespace {

// Makes every allocation of the library fail while it lives.
struct AllocationsFail {
    // 0 starts the failures at once and -1 ends them. The switch is a free function, not tied to
    // one string, so keep the guard's scope down to the operations under test.
    AllocationsFail() { vantilo::SetAllocFailure(0); }
    ~AllocationsFail() { vantilo::SetAllocFailure(-1); }
};

// Uses EXPECT_EQ because the ASSERT macros return without a value and do not compile in a function
// that returns a string. Callers expect the reserved block to survive the return: room 100 must
// still show as capacity 101.
CSString Reserved(const char* text, int room) {
    CSString s(text);
    EXPECT_EQ(0, s.ReserveBuffer(room));
    return s;
}

TEST(CSStringAccess, EmptyStringReadsAsEmptyTextWithoutBuffer) {
    CSString s;
    EXPECT_EQ(nullptr, s.GetBuffer());
    ASSERT_NE(nullptr, s.GetText());
    EXPECT_STREQ("", s.GetText());
    EXPECT_STREQ("", static_cast<const char*>(s));
    EXPECT_EQ(0, s.GetLength());
    EXPECT_EQ(0, s.GetCapacity());

    // A reserved empty string has a buffer, and the accessor then reads it.
    ASSERT_EQ(0, s.ReserveBuffer(0));
    // Reserving room for 0 characters still allocates the terminator's byte, which is why the
    // capacity below is 1 and not 0.
    ASSERT_NE(nullptr, s.GetBuffer());
    EXPECT_EQ(s.GetBuffer(), s.GetText());
    EXPECT_STREQ("", s.GetText());
    EXPECT_EQ(1, s.GetCapacity());

    // Free goes back to the state without a buffer, and GetText must still return readable empty
    // text there.
    EXPECT_EQ(0, s.Free());
    EXPECT_EQ(nullptr, s.GetBuffer());
    EXPECT_STREQ("", s.GetText());
}

// The framework's vectors move objects with memmove: a moved string must not read through the
// place it was moved from.
TEST(CSStringAccess, RelocatedBytesStayValid) {
    alignas(CSString) unsigned char from[sizeof(CSString)];
    alignas(CSString) unsigned char to[sizeof(CSString)];
    // The two texts cover both representations: the empty string has no buffer, the other one owns
    // a block.
    for (const char* text : {"", "relocated text"}) {
        new (from) CSString(text);
        memcpy(to, from, sizeof(CSString));
        // Overwriting the old bytes makes a pointer back into the old place read 0x7f instead of
        // passing by luck.
        memset(from, 0x7f, sizeof(from));
        CSString* moved = reinterpret_cast<CSString*>(to);
        EXPECT_STREQ(text, moved->GetText());
        // Without a buffer, the empty text has to lie inside the object at its new address, so
        // GetText must compute it from the current object and not from a stored pointer.
        if (*text == '\0') {
            const unsigned char* p = reinterpret_cast<const unsigned char*>(moved->GetText());
            EXPECT_TRUE(p >= to && p < to + sizeof(to));
        }
        // Only the relocated object is destroyed. The bytes in from no longer form a string, and
        // destroying both would release one block twice.
        moved->~CSString();
    }
}

TEST(CSStringAssign, AssignmentRule) {
    struct Case {
        const char* name;
        const char* initial;
        int reserve;  // room reserved before the assignment, -1 none
        const char* source;
        const char* text;
        // Whether a buffer exists afterwards; assigning empty text drops it even when room was
        // reserved.
        bool buffer;
        int capacity;
        // Checked only when true. False makes no claim, since an allocator may hand out the same
        // address again.
        bool sameBlock;
    };
    // Reserving 50 gives capacity 51. Assigning "hello" gives up that room for 5 + 1 = 6, while
    // assigning the equal text "abc" keeps both the block and its 51 bytes.
    const Case cases[] = {
        {"null empties", "abc", -1, nullptr, "", false, 0, false},
        {"empty text empties", "abc", 50, "", "", false, 0, false},
        {"equal text is left alone", "abc", 50, "abc", "abc", true, 51, true},
        {"other text gets exact room", "abc", 50, "hello", "hello", true, 6, false},
        {"longer text gets exact room", "ab", -1, "a longer text", "a longer text", true, 14,
         false},
        {"into an empty string", nullptr, -1, "x", "x", true, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSString s(c.initial);
        if (c.reserve >= 0) {
            ASSERT_EQ(0, s.ReserveBuffer(c.reserve));
        }
        const char* before = s.GetBuffer();
        EXPECT_EQ(0, s.Assign(c.source));
        EXPECT_STREQ(c.text, s.GetText());
        EXPECT_EQ(static_cast<int>(strlen(c.text)), s.GetLength());
        EXPECT_EQ(c.buffer, s.GetBuffer() != nullptr);
        EXPECT_EQ(c.capacity, s.GetCapacity());
        if (c.sameBlock) {
            EXPECT_EQ(before, s.GetBuffer());
        }
    }
}

TEST(CSStringAssign, CopiesAreIndependent) {
    CSString a("first");
    CSString b(a);
    CSString c;
    c = a;
    // Changing the source after both copies were made would show up in b or c if either shared its
    // block.
    a = "changed";
    EXPECT_STREQ("first", b.GetText());
    EXPECT_STREQ("first", c.GetText());
    EXPECT_NE(b.GetBuffer(), c.GetBuffer());
    EXPECT_EQ(6, b.GetCapacity());
}

// Each source here points into the string being changed, so the old block must stay readable until
// its characters have been copied.
TEST(CSStringAssign, SourceInsideOwnBuffer) {
    CSString s("abcdef");
    s = s;
    EXPECT_STREQ("abcdef", s.GetText());

    // The source starts two characters into the block being replaced; "cdef" then gets exact room,
    // 4 + 1 = 5.
    s = s.GetText() + 2;
    EXPECT_STREQ("cdef", s.GetText());
    EXPECT_EQ(5, s.GetCapacity());

    // Takes two characters of "def" and returns the new length.
    EXPECT_EQ(2, s.PartialCopy(s.GetText() + 1, 2));
    EXPECT_STREQ("de", s.GetText());

    // Growth moves the buffer while the appended text lies in it.
    EXPECT_EQ(4, s.Append(s.GetText()));
    EXPECT_STREQ("dede", s.GetText());
    s += s;
    EXPECT_STREQ("dededede", s.GetText());
    EXPECT_EQ(9, s.GetCapacity());
    // The count is an upper limit: only "de" is left from position 6 of "dededede", so asking for
    // 10 adds 2 and the copy must stop at the terminator.
    s.Append(s.GetText() + 6, 10);
    EXPECT_STREQ("dedededede", s.GetText());
}

TEST(CSStringGrowth, FailedAllocationKeepsTheText) {
    struct Case {
        const char* name;
        std::function<int(CSString&)> op;
    };
    // Every operation here must ask for a new block, even when the result would fit the old one:
    // Format yields "42" and must still report -11 rather than write over "old text".
    const Case cases[] = {
        {"Assign", [](CSString& s) { return s.Assign("something else"); }},
        {"Append", [](CSString& s) { return s.Append(" and more"); }},
        {"Append part", [](CSString& s) { return s.Append("more", 2); }},
        {"Format", [](CSString& s) { return s.Format("%d", 42); }},
        {"FormatChecked", [](CSString& s) { return s.FormatChecked("%d", "d", 42); }},
        {"PartialCopy", [](CSString& s) { return s.PartialCopy("another", 3); }},
        {"AllocMem", [](CSString& s) { return s.AllocMem(100); }},
        {"ReserveBuffer", [](CSString& s) { return s.ReserveBuffer(100); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSString s("old text");
        const char* before = s.GetBuffer();
        int r;
        {
            // The inner scope ends the failures before the checks run.
            AllocationsFail fail;
            r = c.op(s);
        }
        EXPECT_EQ(-11, r);
        EXPECT_STREQ("old text", s.GetText());
        EXPECT_EQ(8, s.GetLength());
        EXPECT_EQ(9, s.GetCapacity());
        EXPECT_EQ(before, s.GetBuffer());
    }
    // Operators cannot report: the string simply stays as it was.
    CSString s("kept");
    {
        // "kept" has exact room, so each of the three operators needs a new block and fails.
        AllocationsFail fail;
        s = "replacement";
        s += " tail";
        s += '!';
    }
    EXPECT_STREQ("kept", s.GetText());
}

// The two calls count differently: AllocMem takes bytes including the terminator, so 40 gives 40,
// while ReserveBuffer takes characters, so 1024 gives 1025. AllocMem may shrink the block;
// ReserveBuffer keeps a larger one.
TEST(CSStringGrowth, AllocMemAndReserveBuffer) {
    CSString s("abc");
    EXPECT_EQ(0, s.AllocMem(40));
    EXPECT_EQ(40, s.GetCapacity());
    EXPECT_STREQ("abc", s.GetText());
    EXPECT_EQ(0, s.AllocMem(4));  // shrinking to the text itself keeps it
    EXPECT_EQ(4, s.GetCapacity());
    EXPECT_STREQ("abc", s.GetText());

    EXPECT_EQ(-9, s.AllocMem(3));  // the text and its terminator would not fit
    EXPECT_EQ(-6, s.AllocMem(0));
    EXPECT_EQ(-6, s.AllocMem(-5));
    EXPECT_EQ(4, s.GetCapacity());
    EXPECT_STREQ("abc", s.GetText());

    EXPECT_EQ(-6, s.ReserveBuffer(-1));
    // One more byte for the terminator would overflow an int, so the request is refused before any
    // allocation size is computed from it.
    EXPECT_EQ(-9, s.ReserveBuffer(INT_MAX));
    EXPECT_EQ(0, s.ReserveBuffer(1024));
    EXPECT_EQ(1025, s.GetCapacity());
    EXPECT_EQ(0, s.ReserveBuffer(10));  // a larger buffer is kept
    EXPECT_EQ(1025, s.GetCapacity());
    EXPECT_STREQ("abc", s.GetText());

    CSString fresh;
    // A new block must start out terminated, or the text read below would be whatever the memory
    // held.
    EXPECT_EQ(0, fresh.AllocMem(8));
    ASSERT_NE(nullptr, fresh.GetBuffer());
    EXPECT_STREQ("", fresh.GetText());
    EXPECT_EQ(8, fresh.GetCapacity());
}

TEST(CSStringGrowth, AppendGrowsExactly) {
    CSString s;
    EXPECT_EQ(0, s.Append(""));
    EXPECT_EQ(0, s.Append(nullptr));
    EXPECT_EQ(nullptr, s.GetBuffer());  // appending nothing makes no buffer

    // Append returns the new total length, not the number of characters added.
    EXPECT_EQ(3, s.Append("abc"));
    EXPECT_EQ(4, s.GetCapacity());
    EXPECT_EQ(5, s.Append("de"));
    EXPECT_EQ(6, s.GetCapacity());
    // The limit of 2 takes "fg" out of "fgh": 5 + 2 = 7 characters, 8 bytes.
    EXPECT_EQ(7, s.Append("fgh", 2));
    EXPECT_STREQ("abcdefg", s.GetText());
    EXPECT_EQ(8, s.GetCapacity());
    // A zero character adds nothing; counting it would make the length disagree with the
    // terminator.
    s += '\0';
    EXPECT_EQ(7, s.GetLength());

    // Room already reserved is used without a new block.
    CSString r = Reserved("x", 100);
    const char* block = r.GetBuffer();
    r += "yz";
    EXPECT_EQ(block, r.GetBuffer());
    EXPECT_EQ(101, r.GetCapacity());
    EXPECT_STREQ("xyz", r.GetText());
}

TEST(CSStringGrowth, ReleaseBufferFollowsWrittenText) {
    CSString s;
    // Without a buffer there is nothing to measure, so the length is 0.
    EXPECT_EQ(0, s.ReleaseBuffer());
    ASSERT_EQ(0, s.ReserveBuffer(9));
    strcpy(s.GetBuffer(), "written");
    EXPECT_EQ(7, s.ReleaseBuffer());
    EXPECT_STREQ("written", s.GetText());
    // An explicit length cuts the text there instead of looking for the terminator.
    EXPECT_EQ(3, s.ReleaseBuffer(3));
    EXPECT_STREQ("wri", s.GetText());

    // A writer that filled the whole buffer without a terminator is cut at the last byte.
    memset(s.GetBuffer(), 'z', static_cast<size_t>(s.GetCapacity()));
    // The capacity is 10, so the tenth byte becomes the terminator and 9 characters remain.
    EXPECT_EQ(9, s.ReleaseBuffer());
    EXPECT_EQ(std::string(9, 'z'), s.GetText());
    // A length beyond the buffer is limited to capacity - 1, here 9.
    EXPECT_EQ(9, s.ReleaseBuffer(500));
}

TEST(CSStringFormat, StringAsItsOwnArgument) {
    CSString s("abc");
    // Both %s arguments point into the buffer being replaced, so the result must be complete
    // before that buffer goes: 3 + 1 + 3 + 1 + 1 = 9 characters.
    EXPECT_EQ(9, s.Format("%s-%s-%d", s.GetText(), static_cast<const char*>(s), 7));
    EXPECT_STREQ("abc-abc-7", s.GetText());
    EXPECT_EQ(10, s.GetCapacity());

    const char* block = s.GetBuffer();
    EXPECT_EQ(9, s.Format("%s", s.GetText()));  // equal text: left alone
    EXPECT_EQ(block, s.GetBuffer());

    // An empty result drops the buffer, just as assigning empty text does.
    EXPECT_EQ(0, s.Format("%s", ""));
    EXPECT_EQ(nullptr, s.GetBuffer());
}

TEST(CSStringFormat, CheckedFormatFromASetting) {
    struct Case {
        const char* format;
        // The length of the text, or -12 when the format asks for something the type list does not
        // cover or uses a form that is not accepted, such as %n, a * width, a length modifier or a
        // huge width.
        int result;
        const char* text;
    };
    // Three ints, as the billing-centre name: month / 10, month % 10, day of month.
    const Case cases[] = {
        {"4410000%d.%d%0.2d", 12, "44100000.905"},
        {"%d%d", 2, "09"},
        {"fixed name", 10, "fixed name"},
        {"%%d %x %-3i|", 9, "%d 0 9  |"},
        {"%05u", 5, "00000"},
        {"%s", -12, nullptr},
        {"%d%d%s", -12, nullptr},
        {"%n", -12, nullptr},
        {"%d%n", -12, nullptr},
        {"%*d", -12, nullptr},
        {"%.*d", -12, nullptr},
        {"%d%d%d%d", -12, nullptr},
        {"%ld", -12, nullptr},
        {"%hd", -12, nullptr},
        {"%1$d", -12, nullptr},
        {"%f", -12, nullptr},
        {"%p", -12, nullptr},
        {"name%", -12, nullptr},
        {"%05", -12, nullptr},
        {"%99999d", -12, nullptr},
        {"%.99999d", -12, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        CSString s("previous");
        // The second argument lists the types of the values that follow. A format may use fewer of
        // them, as "%d%d" does, but not more. With 0, 9 and 5 the first row gives "4410000" + "0"
        // + "." + "9" + "05", because %0.2d pads to two digits.
        EXPECT_EQ(c.result, s.FormatChecked(c.format, "ddd", 0, 9, 5));
        EXPECT_STREQ(c.text != nullptr ? c.text : "previous", s.GetText());
    }

    CSString s("previous");
    EXPECT_EQ(6, s.FormatChecked("%s=%.1f", "sf", "pi", 3.14159));
    EXPECT_STREQ("pi=3.1", s.GetText());
    // The value matches its declared type "s", but the format wants an int, so the format is
    // refused with -12.
    EXPECT_EQ(-12, s.FormatChecked("%d", "s", "text"));
    EXPECT_EQ(-6, s.FormatChecked(nullptr, "d", 1));
    EXPECT_EQ(-6, s.FormatChecked("%d", nullptr, 1));
    // An unknown letter in the type list is a bad argument, -6, and not a bad format.
    EXPECT_EQ(-6, s.FormatChecked("%d", "q", 1));
    EXPECT_STREQ("pi=3.1", s.GetText());
}

TEST(CSStringSearch, FindAndReverseFind) {
    struct Case {
        const char* text;
        char c;
        int start;
        int find;
        // ReverseFind takes no start, so this is the last match in the whole text whatever start
        // says.
        int reverse;
    };
    // In "a\b\c" the backslashes are at 1 and 3, so a search from 2 finds 3 and one from 4 finds
    // none. A start that is negative or past the text finds nothing, and the terminator does not
    // count as a match for '\0'.
    const Case cases[] = {
        {"", 'a', 0, -1, -1},        {"a\\b\\c", '\\', 0, 1, 3}, {"a\\b\\c", '\\', 2, 3, 3},
        {"a\\b\\c", '\\', 4, -1, 3}, {"abc", 'a', 0, 0, 0},      {"abc", 'c', 0, 2, 2},
        {"abc", 'x', 0, -1, -1},     {"abc", 'a', -1, -1, 0},    {"abc", 'c', 3, -1, 2},
        {"abc", 'c', 99, -1, 2},     {"abc", '\0', 0, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.c + " from " + std::to_string(c.start));
        CSString s(c.text);
        EXPECT_EQ(c.find, s.Find(c.c, c.start));
        EXPECT_EQ(c.reverse, s.ReverseFind(c.c));
    }

    CSString s("one|two|one");
    EXPECT_EQ(0, s.Find("one"));
    EXPECT_EQ(8, s.Find("one", 1));
    EXPECT_EQ(-1, s.Find("one", 9));
    EXPECT_EQ(-1, s.Find("three"));
    // An empty needle finds nothing, unlike strstr, which matches it at the start.
    EXPECT_EQ(-1, s.Find(""));
    EXPECT_EQ(-1, s.Find(static_cast<const char*>(nullptr)));
    EXPECT_EQ(-1, s.Find("one", -1));
    EXPECT_EQ(-1, CSString().Find("x"));
}

TEST(CSStringSearch, LeftAndTrimRight) {
    CSString s("abcdef");
    EXPECT_STREQ("abc", s.Left(3).GetText());
    EXPECT_STREQ("abcdef", s.Left(6).GetText());
    EXPECT_STREQ("abcdef", s.Left(100).GetText());
    EXPECT_STREQ("", s.Left(0).GetText());
    EXPECT_STREQ("", s.Left(-2).GetText());
    EXPECT_STREQ("", CSString().Left(3).GetText());
    // The result gets exact room, 3 + 1, not the capacity of its source.
    EXPECT_EQ(4, s.Left(3).GetCapacity());

    struct Case {
        const char* text;
        const char* trimmed;
    };
    const Case cases[] = {
        {"", ""},       {"   ", ""}, {"abc", "abc"}, {"abc \t\r\n", "abc"}, {"  a b  ", "  a b"},
        {"x\v\f", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CSString t(c.text);
        // TrimRight returns the new length; blanks in front and in the middle stay.
        EXPECT_EQ(static_cast<int>(strlen(c.trimmed)), t.TrimRight());
        EXPECT_STREQ(c.trimmed, t.GetText());
    }

    CSString path("C:\\dir\\\\");
    // The text has 8 characters; both trailing backslashes go, and trimming stops at "r", so the
    // inner one stays.
    EXPECT_EQ(6, path.TrimRight('\\'));
    EXPECT_STREQ("C:\\dir", path.GetText());
    EXPECT_EQ(9, path.GetCapacity());  // trimming keeps the buffer
}

TEST(CSStringOperators, Concatenation) {
    CSString a("ab");
    CSString b("cd");
    CSString ab = a + b;
    EXPECT_STREQ("abcd", ab.GetText());
    EXPECT_EQ(5, ab.GetCapacity());
    EXPECT_STREQ("ab\\x", (a + "\\x").GetText());
    EXPECT_STREQ("x\\cd", ("x\\" + b).GetText());
    // A null operand counts as empty text on either side.
    EXPECT_STREQ("ab", (a + static_cast<const char*>(nullptr)).GetText());
    EXPECT_STREQ("cd", (static_cast<const char*>(nullptr) + b).GetText());
    // Joining two empty operands must not allocate.
    EXPECT_EQ(nullptr, (CSString() + "").GetBuffer());
    EXPECT_STREQ("abab", (a + a).GetText());
}

}  // namespace
