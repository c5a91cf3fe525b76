#include "platform/vantilo/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>

namespace {

// A buffer whose bytes after the text are a fill pattern, so that a write past the room shows.
struct Buffer {
    char bytes[64];
    explicit Buffer(const char* text) {
        std::memset(bytes, 'Z', sizeof bytes);
        std::memcpy(bytes, text, std::strlen(text) + 1);
    }
    // True when no byte from offset on was touched.
    bool UntouchedFrom(size_t offset) const {
        for (size_t i = offset; i < sizeof bytes; ++i) {
            if (bytes[i] != 'Z') {
                return false;
            }
        }
        return true;
    }
};

// One writer under the room counter: what the buffer holds first, the write, the text it makes
// and the bytes it needs beyond the present text (its terminator not counted).
struct RoomCase {
    const char* name;
    const char* before;
    std::function<int(char*, int&)> write;
    const char* after;
    // For gfStrCpy the room is the whole buffer and a refusal leaves "" behind.
    bool fromStart;
};

const RoomCase kRoomCases[] = {
    {"StrCpy", "old", [](char* b, int& r) { return gfStrCpy(b, "abcdef", 6, r); }, "abcdef", true},
    {"StrCpyShortN", "old", [](char* b, int& r) { return gfStrCpy(b, "abcdef", 4, r); }, "abcd",
     true},
    {"AddStr", "ab", [](char* b, int& r) { return gfAddStr(b, "cdef", r); }, "abcdef", false},
    {"InsertAtStart", "|x|",
     [](char* b, int& r) { return gfInsertReplace(b, "2024-01-05", 0, kVtInsert, 10, 3, r); },
     "2024-01-05|x|", false},
    {"OverwritePastEnd", "abcd",
     [](char* b, int& r) { return gfInsertReplace(b, "XYZ", 2, kVtOverwrite, 3, -1, r); }, "abXYZ",
     false},
    {"SqlFirst", "",
     [](char* b, int& r) { return gfSQLformatAddOR(b, r, "id", "=", "OR", "17", 0); }, "id=17",
     false},
    {"SqlNext", "id=5",
     [](char* b, int& r) { return gfSQLformatAddOR(b, r, "id", "=", "OR", "17", 0); },
     "id=5 OR id=17", false},
};

// Cases print as their names in test listings.
void PrintTo(const RoomCase& c, std::ostream* os) { *os << c.name; }

class RoomTest : public ::testing::TestWithParam<RoomCase> {};

TEST_P(RoomTest, ExactFitShortByOneZeroAndNegativeRoom) {
    const RoomCase& c = GetParam();
    size_t before = c.fromStart ? 0 : std::strlen(c.before);
    int need = static_cast<int>(std::strlen(c.after) - before) + 1;  // with the terminator

    {  // exact fit: the terminator takes the last byte of the room
        Buffer b(c.before);
        int room = need;
        EXPECT_GE(c.write(b.bytes, room), 0);
        EXPECT_STREQ(b.bytes, c.after);
        EXPECT_EQ(room, 1);
        EXPECT_TRUE(b.UntouchedFrom(before + need));
    }
    {  // one byte short: refused whole
        Buffer b(c.before);
        int room = need - 1;
        EXPECT_EQ(c.write(b.bytes, room), kVtNoRoom);
        EXPECT_STREQ(b.bytes, c.fromStart ? "" : c.before);
        EXPECT_EQ(room, 0);
        EXPECT_TRUE(b.UntouchedFrom(std::strlen(c.before) + 1));
    }
    for (int bad : {0, -1, -1000}) {  // no room at all: nothing is written, the counter stays 0
        Buffer b(c.before);
        int room = bad;
        EXPECT_EQ(c.write(b.bytes, room), kVtNoRoom) << bad;
        EXPECT_STREQ(b.bytes, c.before) << bad;
        EXPECT_EQ(room, 0) << bad;
        EXPECT_EQ(c.write(b.bytes, room), kVtNoRoom) << "refusals stay refusals";
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, RoomTest, ::testing::ValuesIn(kRoomCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StrCpy, StopsAtNOrAtTheSourceEnd) {
    struct Case {
        const char* src;
        int n;
        const char* out;
    } cases[] = {{"abcdef", 3, "abc"}, {"abc", 10, "abc"}, {"abc", 0, ""}, {"", 5, ""}};
    for (const Case& c : cases) {
        char out[16] = "junk";
        int room = sizeof out;
        EXPECT_EQ(gfStrCpy(out, c.src, c.n, room), static_cast<int>(std::strlen(c.out))) << c.src;
        EXPECT_STREQ(out, c.out);
        EXPECT_EQ(room, 16 - static_cast<int>(std::strlen(c.out)));
    }
}

TEST(StrCpy, ReadsNoMoreThanNOfAnUnterminatedKey) {
    // Row keys are bytes inside a frame, not terminated texts.
    const char key[3] = {'1', '2', '5'};
    char out[4];
    int room = sizeof out;
    EXPECT_EQ(gfStrCpy(out, key, 3, room), 3);
    EXPECT_STREQ(out, "125");
    // The four-byte code buffer takes at most three characters.
    room = sizeof out;
    EXPECT_EQ(gfStrCpy(out, "1250", 4, room), kVtNoRoom);
    EXPECT_STREQ(out, "");
}

TEST(StrCpy, NullSourceAndBadArguments) {
    char out[8] = "junk";
    int room = sizeof out;
    EXPECT_EQ(gfStrCpy(out, nullptr, 0, room), 0);  // an entry without a key
    EXPECT_STREQ(out, "");
    room = sizeof out;
    EXPECT_EQ(gfStrCpy(out, "abc", -1, room), kVtBadArg);
    EXPECT_EQ(gfStrCpy(nullptr, "abc", 3, room), kVtBadArg);
    EXPECT_EQ(room, 8);
}

TEST(AddStr, AppendsUntilFullThenRefusesEverything) {
    char out[8] = "";
    int room = sizeof out;
    EXPECT_EQ(gfAddStr(out, "abc", room), 3);
    EXPECT_EQ(gfAddStr(out, "|", room), 1);
    EXPECT_EQ(room, 4);
    EXPECT_EQ(gfAddStr(out, "defg", room), kVtNoRoom);  // 4 bytes and a terminator: 5
    EXPECT_STREQ(out, "abc|");
    EXPECT_EQ(gfAddStr(out, "", room), kVtNoRoom);  // the counter now says full
    EXPECT_EQ(gfAddStr(out, nullptr, room), kVtNoRoom);
    room = 4;
    EXPECT_EQ(gfAddStr(out, nullptr, room), 0);
    EXPECT_EQ(gfAddStr(nullptr, "a", room), kVtBadArg);
}

TEST(InsertReplace, Cases) {
    struct Case {
        const char* text;
        const char* ins;
        int pos, mode, insLen, textLen;
        int result;
        const char* after;
    } cases[] = {
        {"|x|", "2024-01-05", 0, kVtInsert, 10, -1, 13, "2024-01-05|x|"},
        {"abef", "cd", 2, kVtInsert, 2, -1, 6, "abcdef"},
        {"abc", "XY", 3, kVtInsert, 2, -1, 5, "abcXY"},         // at the end
        {"abcdef", "XY", 1, kVtOverwrite, 2, -1, 6, "aXYdef"},  // within
        {"abc", "XYZ", 2, kVtOverwrite, 3, -1, 5, "abXYZ"},     // past the end
        {"abc", "XYZW", 0, kVtInsert, 2, -1, 5, "XYabc"},       // insLen takes a prefix
        {"abc", "XY", 0, kVtInsert, 9, -1, 5, "XYabc"},         // ins ends before insLen
        {"abcdef", "XY", 3, kVtInsert, 2, 3, 5, "abcXY"},       // textLen ends the text
        {"abc", "XY", 4, kVtInsert, 2, -1, kVtBadArg, "abc"},   // pos past the end
        {"abc", "XY", -1, kVtInsert, 2, -1, kVtBadArg, "abc"},  // negative pos
        {"abc", "XY", 0, 3, 2, -1, kVtBadArg, "abc"},           // unknown mode
        {"abc", "XY", 0, kVtInsert, -1, -1, kVtBadArg, "abc"},  // negative insLen
    };
    for (const Case& c : cases) {
        char text[32];
        std::strcpy(text, c.text);
        int room = 32 - static_cast<int>(std::strlen(c.text));
        int before = room;
        EXPECT_EQ(gfInsertReplace(text, c.ins, c.pos, c.mode, c.insLen, c.textLen, room), c.result)
            << c.text << " " << c.ins << " " << c.pos;
        EXPECT_STREQ(text, c.after) << c.text << " " << c.ins << " " << c.pos;
        if (c.result >= 0 && c.textLen < 0) {
            EXPECT_EQ(room, before - (c.result - static_cast<int>(std::strlen(c.text))));
        }
    }
}

TEST(InsertReplace, InsertedTextMayLieInTheText) {
    char text[16] = "abcd";
    int room = 12;
    EXPECT_EQ(gfInsertReplace(text, text + 2, 0, kVtInsert, 2, -1, room), 6);
    EXPECT_STREQ(text, "cdabcd");
}

TEST(RemoveThisChar, Cases) {
    struct Case {
        const char* text;
        int from, to;
        int result;
        const char* after;
    } cases[] = {
        {"2024-01-05|12|0|  5  |x|", 16, 21, 4, "2024-01-05|12|0|5|x|"},
        {"a b c", 0, 100, 2, "abc"},           // to past the end stops there
        {"a b c", 2, 2, 0, "a b c"},           // empty span
        {"a b c", 4, 1, 0, "a b c"},           // from after to
        {"a b c", 10, 20, 0, "a b c"},         // from past the end
        {"a b c", 0, -1, kVtBadArg, "a b c"},  // a failed offset lookup passed on
        {"a b c", -1, 3, kVtBadArg, "a b c"},
    };
    for (const Case& c : cases) {
        char text[32];
        std::strcpy(text, c.text);
        int room = 5;
        EXPECT_EQ(gfRemoveThisChar(text, c.from, c.to, ' ', room), c.result) << c.text;
        EXPECT_STREQ(text, c.after) << c.text;
        EXPECT_EQ(room, 5 + (c.result > 0 ? c.result : 0));
    }
    char text[8] = "a b";
    for (int bad : {0, -3}) {
        int room = bad;
        EXPECT_EQ(gfRemoveThisChar(text, 0, 3, ' ', room), kVtNoRoom);
        EXPECT_EQ(room, 0);
        EXPECT_STREQ(text, "a b");
    }
}

TEST(KeyValue, Cases) {
    const char* key = "Абонент \"А\"";
    int window = static_cast<int>(std::strlen(key)) + 9;
    struct Case {
        const char* line;
        int result;  // offset relative to the key's start when >= 0
        const char* value;
    } cases[] = {
        {"Абонент \"А\": 1234567\r\n", 2, "1234567"},
        {"Абонент \"А\":12345678\r\n", 1, "12345678"},    // the window's last byte
        {"Абонент \"А\": 12345678\r\n", kVtNoRoom, ""},   // one byte past it: not cut
        {"  Абонент \"А\" : 765  \r", 3, "765"},          // blanks around, trailing ones out
        {"Абонент \"А\":\r\n", 1, ""},                    // empty value
        {"Абонент \"А\" 1234567\r\n", kVtNotFound, ""},   // no delimiter
        {"Абонент \"Б\": 1234567\r\n", kVtNotFound, ""},  // another key
        {"Абонент \"А\": 12\n", 2, "12"},                 // LF alone ends the value too
    };
    for (const Case& c : cases) {
        int len = window;
        int r = gfKeyValue(c.line, key, len, ':', '\r');
        const char* at = std::strstr(c.line, "Абонент");
        if (c.result >= 0) {
            int keyEnd = static_cast<int>(at - c.line + std::strlen(key));
            EXPECT_GE(r, keyEnd) << c.line;
            EXPECT_EQ(std::string(c.line + r, len), c.value) << c.line;
        } else {
            EXPECT_EQ(r, c.result) << c.line;
            EXPECT_EQ(len, 0);
        }
    }
    int len = 0;
    EXPECT_EQ(gfKeyValue("k: v", "k", len, ':', '\r'), kVtBadArg);
    len = 5;
    EXPECT_EQ(gfKeyValue("k: v", "", len, ':', '\r'), kVtBadArg);
    EXPECT_EQ(gfKeyValue(nullptr, "k", len, ':', '\r'), kVtBadArg);
}

TEST(Find, TextAndWholeFieldsOfAList) {
    struct Case {
        const char* text;
        const char* what;
        char sep;
        int result;
    } cases[] = {
        {"abcabc", "ca", '\0', 2},
        {"abc", "x", '\0', kVtNotFound},
        {"abc", "", '\0', kVtNotFound},
        {"125|127|", "125", '|', 0},
        {"125|127|", "127", '|', 4},
        {"125|127|", "25", '|', kVtNotFound},  // a part of a field is not a field
        {"125|127|", "12", '|', kVtNotFound},
        {"125|127|", "", '|', kVtNotFound},  // the empty field after the last '|'
        {"125||127", "", '|', kVtNotFound},
        {"125|127", "127", '|', 4},                 // no final separator
        {"125|\r\n127|", "127", '|', kVtNotFound},  // the list ends at its line end
        {"125|127|\r\n", "127", '|', 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gfFind(c.text, c.what, c.sep), c.result) << c.text << " / " << c.what;
    }
    EXPECT_EQ(gfFind(nullptr, "a"), kVtBadArg);
    EXPECT_EQ(gfFind("a", nullptr), kVtBadArg);
}

TEST(SQLformatAddOR, BuildsAnOrListOfIntegers) {
    char list[128] = "";
    int room = sizeof list;
    for (const char* id : {"5", "17", "-3", "007"}) {
        EXPECT_GT(gfSQLformatAddOR(list, room, "ltu_msrmnt_req_id", "=", "OR", id, 0), 0) << id;
    }
    EXPECT_STREQ(list,
                 "ltu_msrmnt_req_id=5 OR ltu_msrmnt_req_id=17 OR ltu_msrmnt_req_id=-3 OR "
                 "ltu_msrmnt_req_id=007");
    EXPECT_EQ(room, 128 - static_cast<int>(std::strlen(list)));
}

TEST(SQLformatAddOR, TextGoesInQuotedWithQuotesDoubled) {
    char list[128] = "";
    int room = sizeof list;
    EXPECT_EQ(gfSQLformatAddOR(list, room, "dn", "=", "OR", "O'Brien", 1), 13);
    EXPECT_EQ(gfSQLformatAddOR(list, room, "dn", "=", "OR", "x' OR '1'='1", 1), 25);
    EXPECT_EQ(gfSQLformatAddOR(list, room, "dn", "=", "OR", "", 1), 9);
    EXPECT_STREQ(list, "dn='O''Brien' OR dn='x'' OR ''1''=''1' OR dn=''");
}

TEST(SQLformatAddOR, RefusesValuesThatAreNotCleanIntegers) {
    for (const char* bad :
         {"", "-", "5 OR 1=1", "5;", " 5", "5 ", "+5", "1e3", "0x10", "5'", "1.5", "--1"}) {
        char list[64] = "id=1";
        int room = 60;
        EXPECT_EQ(gfSQLformatAddOR(list, room, "id", "=", "OR", bad, 0), kVtBadArg) << bad;
        EXPECT_STREQ(list, "id=1") << bad;
        EXPECT_EQ(room, 60) << "a refused value leaves the counter for the next one";
    }
    char list[16] = "";
    int room = sizeof list;
    EXPECT_EQ(gfSQLformatAddOR(list, room, "id", "=", "OR", nullptr, 1), kVtBadArg);
    EXPECT_EQ(gfSQLformatAddOR(list, room, "", "=", "OR", "1", 0), kVtBadArg);
    EXPECT_EQ(gfSQLformatAddOR(list, room, "id", "=", nullptr, "1", 0), kVtBadArg);
}

}  // namespace
