/*
 * Edits C strings in place under a caller's room counter and looks up keys and list fields. The
 * writers go through the same steps: check the arguments, then the counter, then measure the whole
 * change with Fits, and only then move bytes and adjust room. An argument error leaves room alone,
 * while lack of room goes through Refuse, which zeroes it. gfSQLformatAddOR builds its condition
 * aside and hands it to gfAddStr; gfKeyValue and gfFind only read.
 */
#include "platform/vantilo/text.h"

#include <climits>
#include <cstring>
#include <string>

namespace {

// Bytes of src before its terminator, looking at no more than n of them.
size_t BoundedLength(const char* src, size_t n) {
    const void* nul = std::memchr(src, '\0', n);
    return nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - src) : n;
}

// True when len more bytes and the terminator fit in room.
bool Fits(size_t len, int room) {
    // The sign test must come first: a negative room cast to size_t would look huge. The strict
    // comparison keeps the terminator's byte, so a room of 7 takes 6 bytes and refuses 7.
    return room > 0 && len < static_cast<size_t>(room);
}

// Also lifts a negative counter to 0, so callers see one "full" value.
int Refuse(int& room) {
    room = 0;
    return kVtNoRoom;
}

// Checks form only, not range: "007" and numbers too long for an int pass. The test after the sign
// turns away both "" and a lone "-".
bool IsCleanInteger(const char* value) {
    const char* p = value;
    if (*p == '-') {
        ++p;
    }
    if (*p == '\0') {
        return false;
    }
    for (; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
    }
    return true;
}

}  // namespace

int gfStrCpy(char* out, const char* src, int n, int& room) {
    if (out == nullptr || n < 0) {
        return kVtBadArg;
    }
    // With no room there is not even a byte for a terminator, so out stays untouched here; the
    // refusal further down has at least one byte and can clear it.
    if (room <= 0) {
        return Refuse(room);
    }
    size_t len = src != nullptr ? BoundedLength(src, static_cast<size_t>(n)) : 0;
    if (!Fits(len, room)) {
        out[0] = '\0';
        return Refuse(room);
    }
    if (len > 0) {
        std::memmove(out, src, len);
    }
    out[len] = '\0';
    room -= static_cast<int>(len);
    return static_cast<int>(len);
}

int gfAddStr(char* out, const char* src, int& room) {
    if (out == nullptr) {
        return kVtBadArg;
    }
    if (room <= 0) {
        return Refuse(room);
    }
    size_t len = src != nullptr ? std::strlen(src) : 0;
    if (!Fits(len, room)) {
        return Refuse(room);
    }
    // The end is searched for on each call, so out must already hold a terminated text.
    char* end = out + std::strlen(out);
    // memmove needs a valid pointer even for 0 bytes, hence the "" for a null src.
    std::memmove(end, src != nullptr ? src : "", len);
    end[len] = '\0';
    room -= static_cast<int>(len);
    return static_cast<int>(len);
}

int gfInsertReplace(char* text, const char* ins, int pos, int mode, int insLen, int textLen,
                    int& room) {
    if (text == nullptr || ins == nullptr || pos < 0 || insLen < 0 ||
        (mode != kVtOverwrite && mode != kVtInsert)) {
        return kVtBadArg;
    }
    size_t len =
        textLen >= 0 ? BoundedLength(text, static_cast<size_t>(textLen)) : std::strlen(text);
    size_t at = static_cast<size_t>(pos);
    // A pos equal to the length is allowed and appends.
    if (at > len) {
        return kVtBadArg;
    }
    if (room <= 0) {
        return Refuse(room);
    }
    // A copy of the inserted bytes: ins may lie inside text.
    std::string piece(ins, BoundedLength(ins, static_cast<size_t>(insLen)));
    size_t k = piece.size();
    // An overwrite grows the text only by what passes its end: "XYZ" at 2 of "abc" gives 2 + 3 - 3
    // = 2, while one that stays inside gives 0.
    size_t growth = mode == kVtInsert ? k : (at + k > len ? at + k - len : 0);
    if (!Fits(growth, room)) {
        return Refuse(room);
    }
    if (mode == kVtInsert) {
        // The tail must move before the new bytes are copied, or they would overwrite it. Its
        // terminator is not moved; it is written afresh below.
        std::memmove(text + at + k, text + at, len - at);
    }
    std::memcpy(text + at, piece.data(), k);
    size_t newLen = len + growth;
    text[newLen] = '\0';
    room -= static_cast<int>(growth);
    return static_cast<int>(newLen);
}

int gfRemoveThisChar(char* text, int from, int to, char ch, int& room) {
    if (text == nullptr || ch == '\0' || from < 0 || to < 0) {
        return kVtBadArg;
    }
    if (room <= 0) {
        return Refuse(room);
    }
    size_t len = std::strlen(text);
    size_t begin = static_cast<size_t>(from);
    size_t stop = static_cast<size_t>(to) < len ? static_cast<size_t>(to) : len;
    if (begin >= stop) {
        return 0;
    }
    size_t w = begin;
    // Compacts in place: w never passes r, so no byte is overwritten before it is read.
    for (size_t r = begin; r < stop; ++r) {
        if (text[r] != ch) {
            text[w++] = text[r];
        }
    }
    size_t removed = stop - w;
    // The + 1 carries the terminator along with the tail.
    std::memmove(text + w, text + stop, len - stop + 1);
    room = room > INT_MAX - static_cast<int>(removed) ? INT_MAX : room + static_cast<int>(removed);
    return static_cast<int>(removed);
}

int gfKeyValue(const char* text, const char* key, int& len, char delim, char end) {
    if (text == nullptr || key == nullptr || *key == '\0' || delim == '\0' || len <= 0) {
        return kVtBadArg;
    }
    // The window is saved before len is zeroed, so the failures below all report a length of 0.
    size_t window = static_cast<size_t>(len);
    len = 0;
    const char* at = std::strstr(text, key);
    if (at == nullptr) {
        return kVtNotFound;
    }
    const char* p = at + std::strlen(key);
    while (*p == ' ') {
        ++p;
    }
    if (*p != delim) {
        return kVtNotFound;
    }
    ++p;
    while (*p == ' ') {
        ++p;
    }
    const char* value = p;
    while (*p != '\0' && *p != end && *p != '\r' && *p != '\n') {
        ++p;
    }
    while (p > value && p[-1] == ' ') {
        --p;
    }
    // Measured after the trailing blanks are dropped, so they don't use up the window. In "k: 12
    // " the value ends 5 bytes from the key: a window of 5 accepts it, 4 refuses.
    if (static_cast<size_t>(p - at) > window) {
        return kVtNoRoom;
    }
    len = static_cast<int>(p - value);
    return static_cast<int>(value - text);
}

int gfFind(const char* text, const char* what, char sep) {
    if (text == nullptr || what == nullptr) {
        return kVtBadArg;
    }
    size_t whatLen = std::strlen(what);
    if (whatLen == 0) {
        return kVtNotFound;
    }
    if (sep == '\0') {
        const char* at = std::strstr(text, what);
        return at != nullptr ? static_cast<int>(at - text) : kVtNotFound;
    }
    size_t rowLen = std::strcspn(text, "\r\n");
    size_t start = 0;
    while (start < rowLen) {
        const void* next = std::memchr(text + start, sep, rowLen - start);
        size_t stop =
            next != nullptr ? static_cast<size_t>(static_cast<const char*>(next) - text) : rowLen;
        // Comparing lengths first is what demands a whole field; memcmp alone would accept "12" at
        // the start of "125".
        if (stop - start == whatLen && std::memcmp(text + start, what, whatLen) == 0) {
            return static_cast<int>(start);
        }
        start = stop + 1;
    }
    return kVtNotFound;
}

int gfSQLformatAddOR(char* out, int& room, const char* field, const char* op, const char* conj,
                     const char* value, int asText) {
    if (out == nullptr || field == nullptr || op == nullptr || conj == nullptr ||
        value == nullptr || *field == '\0' || *op == '\0' || *conj == '\0') {
        return kVtBadArg;
    }
    if (asText == 0 && !IsCleanInteger(value)) {
        return kVtBadArg;
    }
    std::string piece;
    // The conjunction depends on out alone, so the same call serves the first condition and the
    // later ones.
    if (out[0] != '\0') {
        piece.append(" ").append(conj).append(" ");
    }
    piece.append(field).append(op);
    if (asText == 0) {
        piece.append(value);
    } else {
        piece.push_back('\'');
        for (const char* p = value; *p != '\0'; ++p) {
            if (*p == '\'') {
                piece.push_back('\'');
            }
            piece.push_back(*p);
        }
        piece.push_back('\'');
    }
    // One append for the whole condition, so a lack of room can't leave a conjunction or an open
    // quote behind.
    return gfAddStr(out, piece.c_str(), room);
}
