/*
 * Reads and edits rows of fields divided by a separator character, in plain buffers and in
 * CSString objects. Lookups of a single field go through Find, which checks the arguments,
 * measures the row with RowLength and walks it with Locate. Inserting or setting a field goes
 * through PlaceField, which describes the change as an Edit; EditedLength checks its size and
 * Build assembles the result aside before it replaces the old text. A separator at the row's end
 * closes the last field and does not open another, and Locate and FieldCount must agree on that.
 */
#include "platform/vantilo/unl.h"

#include <climits>
#include <cstring>
#include <new>
#include <string>

#include "platform/vantilo/sstring.h"

namespace {

constexpr int kNoMemory = -11;  // as CSString reports a failed allocation

// A line end can't be a separator because it marks where a row stops.
bool BadSep(char sep) {
    return sep == '\0' || sep == '\r' || sep == '\n';
}

// Length of text when it ends within size bytes, else size.
size_t TerminatedWithin(const char* text, size_t size) {
    const void* nul = std::memchr(text, '\0', size);
    return nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - text) : size;
}

bool HoldsLineEnd(const char* text) {
    return std::strpbrk(text, "\r\n") != nullptr;
}

// Length of the row at the start of text: up to the first line end, or, without kUnlLineEnd, the
// whole text less the line end at its very end.
size_t RowLength(const char* text, int mode) {
    // Without the flag, line ends inside the text count as ordinary field bytes: "a|b\nc|d\n" is
    // one row of 7 bytes, but with the flag the row is "a|b".
    if ((mode & kUnlLineEnd) != 0) {
        return std::strcspn(text, "\r\n");
    }
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n')) {
        --n;
    }
    return n;
}

size_t FieldCount(const char* row, size_t len, char sep) {
    if (len == 0) {
        return 0;
    }
    size_t count = 0;
    for (size_t i = 0; i < len; ++i) {
        if (row[i] == sep) {
            ++count;
        }
    }
    // "a|b" and "a|b|" both have 2 fields, and "|" has one empty field. An empty row has none,
    // which the early return settles before row[len - 1] is read.
    return row[len - 1] == sep ? count : count + 1;
}

// Start and length of field index of the row's len bytes; false when the row has no such field.
bool Locate(const char* row, size_t len, char sep, size_t index, size_t& start, size_t& flen) {
    size_t s = 0;
    for (size_t i = 0;; ++i) {
        // Ends the walk for a far index, and keeps a separator at the row's end from yielding one
        // more empty field: in "a|b|" s reaches 4, the length, after field 1.
        if (s >= len) {
            return false;
        }
        const void* next = std::memchr(row + s, sep, len - s);
        size_t e =
            next != nullptr ? static_cast<size_t>(static_cast<const char*>(next) - row) : len;
        if (i == index) {
            start = s;
            flen = e - s;
            return true;
        }
        s = e + 1;
    }
}

// One field located under the lookup rules; kVtNotFound or kVtBadArg in the result otherwise.
struct Field {
    int result;
    size_t start;
    size_t len;
};

// The shared front of the field lookups. Callers test only for a negative result; start and len
// mean something only when it is 0.
Field Find(const char* unl, int index, char sep, int mode) {
    if (unl == nullptr || index < 0 || BadSep(sep)) {
        return {kVtBadArg, 0, 0};
    }
    size_t start = 0;
    size_t len = 0;
    if (!Locate(unl, RowLength(unl, mode), sep, static_cast<size_t>(index), start, len)) {
        return {kVtNotFound, 0, 0};
    }
    return {0, start, len};
}

// An edit of a text: erase bytes at pos, then put in sepsBefore separators, body and, when
// sepAfter, one more separator. Kept as counts so that a far index is measured before anything is
// built.
struct Edit {
    size_t pos = 0;
    size_t erase = 0;
    size_t sepsBefore = 0;
    const char* body = "";
    size_t bodyLen = 0;
    bool sepAfter = false;

    size_t Added() const { return sepsBefore + bodyLen + (sepAfter ? 1 : 0); }
};

// The edit that reaches field index of the row at the start of text: its start (and, to replace
// it, its length), or, past the row's last field, the row's end with the separator the row lacks
// and the empty fields before index. The caller fills in the body.
Edit PlaceField(const char* text, size_t index, char sep, bool replace) {
    // For index 4 in "a|b" the row has 2 fields and lacks its last separator, so sepsBefore is 1 +
    // (4 - 2) = 3. With body "x" the row becomes "a|b|||x|". index - count can't wrap, since
    // Locate has just failed and index is therefore at least count.
    Edit e;
    size_t rowLen = std::strcspn(text, "\r\n");
    size_t start = 0;
    size_t flen = 0;
    if (Locate(text, rowLen, sep, index, start, flen)) {
        e.pos = start;
        // An insert erases nothing and pushes the present field right. A replacement erases the
        // field's bytes but not its separator, so sepAfter stays false.
        e.erase = replace ? flen : 0;
        return e;
    }
    size_t count = FieldCount(text, rowLen, sep);
    size_t missing = rowLen > 0 && text[rowLen - 1] != sep ? 1 : 0;
    // New fields go in before the row's line end, so the CR or LF and any following lines stay
    // behind them.
    e.pos = rowLen;
    e.sepsBefore = missing + (index - count);
    e.sepAfter = true;
    return e;
}

// Length of the len-byte text after the edit; kVtNoRoom when it would pass limit bytes with its
// terminator.
long long EditedLength(size_t len, const Edit& e, size_t limit) {
    size_t kept = len - e.erase;
    size_t added = e.Added();
    // Testing added first keeps limit - added from wrapping below zero. With a limit of 8 and 2
    // bytes added, 5 kept bytes pass (7 and the terminator) and 6 are refused.
    if (added >= limit || kept >= limit - added) {
        return kVtNoRoom;
    }
    return static_cast<long long>(kept + added);
}

// The text after the edit (its length checked by EditedLength first).
std::string Build(const char* text, size_t len, const Edit& e, char sep) {
    // A separate string, because e.body may point into text itself.
    std::string out;
    out.reserve(len - e.erase + e.Added());
    out.append(text, e.pos);
    out.append(e.sepsBefore, sep);
    out.append(e.body, e.bodyLen);
    if (e.sepAfter) {
        out.push_back(sep);
    }
    out.append(text + e.pos + e.erase, len - e.pos - e.erase);
    return out;
}

// Writes an edit into a buffer of size bytes that holds a text of len bytes.
int ApplyInPlace(char* text, size_t len, size_t size, const Edit& e, char sep) {
    // The size is settled before any building, so a refusal or a failed allocation leaves the text
    // as it was.
    long long newLen = EditedLength(len, e, size);
    if (newLen < 0) {
        return static_cast<int>(newLen);
    }
    try {
        std::string built = Build(text, len, e, sep);
        std::memcpy(text, built.c_str(), built.size() + 1);
        return static_cast<int>(built.size());
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
}

// Works on a length because a field ends at a separator, not a terminator. Leading white space and
// one sign are skipped, and reading stops at the first byte that is not a digit: "12ab" gives 12,
// an empty field 0.
int ParseInt(const char* p, size_t len) {
    size_t i = 0;
    while (i < len && (p[i] == ' ' || (p[i] >= '\t' && p[i] <= '\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < len && (p[i] == '-' || p[i] == '+')) {
        negative = p[i] == '-';
        ++i;
    }
    long long v = 0;
    for (; i < len && p[i] >= '0' && p[i] <= '9'; ++i) {
        v = v * 10 + (p[i] - '0');
        // Holding v at INT_MAX + 1 keeps long digit runs from overflowing long long. That one
        // extra step lets INT_MIN come out exactly once the sign is applied; a positive value is
        // cut to INT_MAX below.
        if (v > static_cast<long long>(INT_MAX) + 1) {
            v = static_cast<long long>(INT_MAX) + 1;
        }
    }
    if (negative) {
        v = -v;
    }
    if (v > INT_MAX) {
        return INT_MAX;
    }
    return static_cast<int>(v < INT_MIN ? INT_MIN : v);
}

}  // namespace

int gfUnlGetField(char* out, int size, const char* unl, int index, char sep, int mode) {
    if (out == nullptr || size <= 0) {
        return kVtBadArg;
    }
    // unl may lie in out: find the field before writing anything.
    Field f = Find(unl, index, sep, mode);
    if (f.result < 0 || f.len >= static_cast<size_t>(size)) {
        out[0] = '\0';
        return f.result < 0 ? f.result : kVtNoRoom;
    }
    // memmove because the field may overlap out.
    std::memmove(out, unl + f.start, f.len);
    out[f.len] = '\0';
    return static_cast<int>(f.len);
}

// Copies nothing: the field is not terminated, so the caller must use the returned length. An
// empty field gives 0 with a non-null pointer, which sets it apart from a missing one.
int gfUnlGetFieldPtr(const char* unl, int index, const char** field, char sep, int mode) {
    if (field == nullptr) {
        return kVtBadArg;
    }
    *field = nullptr;
    Field f = Find(unl, index, sep, mode);
    if (f.result < 0) {
        return f.result;
    }
    *field = unl + f.start;
    return static_cast<int>(f.len);
}

int gfUnlGetFieldOffset(const char* unl, int index, int* len, char sep, int mode) {
    // Zeroed before the lookup, so a caller that ignores the result does not read an old length.
    if (len != nullptr) {
        *len = 0;
    }
    Field f = Find(unl, index, sep, mode);
    if (f.result < 0) {
        return f.result;
    }
    if (len != nullptr) {
        *len = static_cast<int>(f.len);
    }
    return static_cast<int>(f.start);
}

int gfUnlGetIntField(const char* unl, int index, int& value, char sep, int mode) {
    value = 0;
    Field f = Find(unl, index, sep, mode);
    if (f.result < 0) {
        return f.result;
    }
    // An empty or non-numeric field still counts as success with value 0; only the return code
    // tells it from a missing field.
    value = ParseInt(unl + f.start, f.len);
    return 0;
}

int gfUnlGetCount(const char* unl, char sep, int mode) {
    if (unl == nullptr || BadSep(sep)) {
        return kVtBadArg;
    }
    size_t count = FieldCount(unl, RowLength(unl, mode), sep);
    return count > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(count);
}

// Looks for a list field that value begins with, not the reverse: "12|345|" and value "34567" give
// 1. The first match wins even when a later field is longer. Empty fields can't match, as they
// would be a prefix of anything, but they still count in the index.
int gfUnlFindFieldPrefix(const char* list, const char* value, char sep) {
    if (list == nullptr || value == nullptr || BadSep(sep)) {
        return kVtBadArg;
    }
    size_t rowLen = std::strcspn(list, "\r\n");
    size_t valueLen = std::strlen(value);
    size_t start = 0;
    for (int i = 0; start < rowLen; ++i) {
        const void* next = std::memchr(list + start, sep, rowLen - start);
        size_t stop =
            next != nullptr ? static_cast<size_t>(static_cast<const char*>(next) - list) : rowLen;
        size_t flen = stop - start;
        if (flen > 0 && flen <= valueLen && std::memcmp(list + start, value, flen) == 0) {
            return i;
        }
        start = stop + 1;
    }
    return kVtNotFound;
}

// Replaces one byte by another, so the length holds and no size is needed. It runs to the
// terminator, across line ends.
int gfUnl2Txt(char* unl, char sep, char with) {
    if (unl == nullptr || sep == '\0' || with == '\0') {
        return kVtBadArg;
    }
    int count = 0;
    for (char* p = unl; *p != '\0'; ++p) {
        if (*p == sep) {
            *p = with;
            ++count;
        }
    }
    return count;
}

// Turns the leading fields of a line divided by blanks into separated ones and keeps the rest as
// it stands. With blank ' ', sep '|' and n 1, "a  b | c d" becomes "a|b|c d" and the result is 2.
int gfUnl2nTxt(char* line, char sep, int n, int size, char blank) {
    if (line == nullptr || n < 0 || size <= 0 || BadSep(sep) || BadSep(blank) || blank == sep) {
        return kVtBadArg;
    }
    size_t len = TerminatedWithin(line, static_cast<size_t>(size));
    // No terminator within size bytes; the strcspn below would read on past the buffer.
    if (len == static_cast<size_t>(size)) {
        return kVtBadArg;
    }
    size_t rowLen = std::strcspn(line, "\r\n");
    std::string out;
    size_t i = 0;
    while (i < rowLen && line[i] == blank) {
        ++i;
    }
    int fields = 0;
    while (fields <= n && i < rowLen) {
        size_t start = i;
        while (i < rowLen && line[i] != sep && line[i] != blank) {
            ++i;
        }
        out.append(line + start, i - start);
        out.push_back(sep);
        ++fields;
        // The separator: a run of blanks, or one sep with the blanks around it.
        while (i < rowLen && line[i] == blank) {
            ++i;
        }
        // At most one sep is taken per field, so "a||b" keeps its empty middle field.
        if (i < rowLen && line[i] == sep) {
            ++i;
            while (i < rowLen && line[i] == blank) {
                ++i;
            }
        }
    }
    out.append(line + i, len - i);
    // The line can grow, as a last field without a separator gains one; hence the check before the
    // copy back.
    if (out.size() >= static_cast<size_t>(size)) {
        return kVtNoRoom;
    }
    std::memcpy(line, out.c_str(), out.size() + 1);
    return fields;
}

// Bit i selects field i, and the fields come out in row order, each closed by sep: mask 5 on
// "a|b|c|" gives "a|c|" and 2. Bits for fields the row lacks are passed over. The result is
// gathered aside, so unl may lie in out.
int gfCompileUnlByMask(char* out, int size, const char* unl, int mask, char sep) {
    if (out == nullptr || size <= 0 || unl == nullptr || BadSep(sep)) {
        return kVtBadArg;
    }
    size_t rowLen = std::strcspn(unl, "\r\n");
    unsigned bits = static_cast<unsigned>(mask);
    std::string selected;
    int fields = 0;
    for (size_t i = 0; i < 32; ++i) {
        size_t start = 0;
        size_t flen = 0;
        if ((bits & (1u << i)) == 0 || !Locate(unl, rowLen, sep, i, start, flen)) {
            continue;
        }
        selected.append(unl + start, flen);
        selected.push_back(sep);
        ++fields;
    }
    if (selected.size() >= static_cast<size_t>(size)) {
        out[0] = '\0';
        return kVtNoRoom;
    }
    std::memcpy(out, selected.c_str(), selected.size() + 1);
    return fields;
}

int gfInsFieldInUnl(char* unl, const char* field, int index, char sep, int& room) {
    if (unl == nullptr || field == nullptr || index < 0 || BadSep(sep) || HoldsLineEnd(field)) {
        return kVtBadArg;
    }
    if (room <= 0) {
        room = 0;
        return kVtNoRoom;
    }
    size_t len = std::strlen(unl);
    Edit e = PlaceField(unl, static_cast<size_t>(index), sep, false);
    e.body = field;
    e.bodyLen = std::strlen(field);
    // Overrides PlaceField's choice: an insert needs a separator after it even in the middle of
    // the row, unless field brings its own. That also lets field hold several fields, such as
    // "x|y|".
    e.sepAfter = e.bodyLen == 0 || field[e.bodyLen - 1] != sep;
    // room counts the terminator's byte, so length plus room is the whole buffer.
    int newLen = ApplyInPlace(unl, len, len + static_cast<size_t>(room), e, sep);
    if (newLen < 0) {
        // Only a lack of room empties the counter; a failed allocation leaves it as it was.
        if (newLen == kVtNoRoom) {
            room = 0;
        }
        return newLen;
    }
    room -= newLen - static_cast<int>(len);
    return newLen;
}

// Unlike the insert, value may not hold sep, since that would shift the fields after it. Setting a
// field past the row's end adds the empty ones between.
int gfUnlSetField(char* row, int size, const char* value, int index, char sep) {
    if (row == nullptr || size <= 0 || value == nullptr || index < 0 || BadSep(sep) ||
        HoldsLineEnd(value) || std::strchr(value, sep) != nullptr) {
        return kVtBadArg;
    }
    size_t len = TerminatedWithin(row, static_cast<size_t>(size));
    if (len == static_cast<size_t>(size)) {
        return kVtBadArg;
    }
    Edit e = PlaceField(row, static_cast<size_t>(index), sep, true);
    e.body = value;
    e.bodyLen = std::strlen(value);
    return ApplyInPlace(row, len, static_cast<size_t>(size), e, sep);
}

int gfMaskByIndx(int& mask, int index) {
    if (index < 0 || index > 31) {
        return kVtBadArg;
    }
    // The shift is done unsigned so that index 31 can set the sign bit; the range check above
    // keeps it below the type's width.
    mask = static_cast<int>(static_cast<unsigned>(mask) | (1u << index));
    return 0;
}

// ---- CSString forms ----

int gfUnlGetField(CSString& out, const char* unl, int index, char sep, int mode) {
    Field f = Find(unl, index, sep, mode);
    if (f.result < 0) {
        out.Free();
        return f.result;
    }
    // PartialCopy accepts a source inside out's own buffer.
    int r = out.PartialCopy(unl + f.start, static_cast<int>(f.len));
    return r < 0 ? r : static_cast<int>(f.len);
}

int gfUnl2Txt(CSString& unl, char sep, char with) {
    // A null buffer counts as an empty text with nothing to replace, but bad separators are still
    // reported.
    if (unl.GetBuffer() == nullptr) {
        return sep == '\0' || with == '\0' ? kVtBadArg : 0;
    }
    return gfUnl2Txt(unl.GetBuffer(), sep, with);
}

int gfUnlSetField(CSString& row, const char* value, int index, char sep) {
    if (value == nullptr || index < 0 || BadSep(sep) || HoldsLineEnd(value) ||
        std::strchr(value, sep) != nullptr) {
        return kVtBadArg;
    }
    const char* text = row.GetText();
    size_t len = static_cast<size_t>(row.GetLength());
    Edit e = PlaceField(text, static_cast<size_t>(index), sep, true);
    e.body = value;
    e.bodyLen = std::strlen(value);
    // INT_MAX as the limit keeps the new length within the int that is returned.
    long long newLen = EditedLength(len, e, static_cast<size_t>(INT_MAX));
    if (newLen < 0) {
        return static_cast<int>(newLen);
    }
    try {
        std::string built = Build(text, len, e, sep);
        // text points into row, so the new row must be complete in built before row is assigned.
        int r = row.Assign(built.c_str());
        return r < 0 ? r : static_cast<int>(newLen);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
}

int gfUnlAddStrItem(CSString& out, const char* value, char sep) {
    if (value == nullptr || BadSep(sep) || HoldsLineEnd(value) ||
        std::strchr(value, sep) != nullptr) {
        return kVtBadArg;
    }
    std::string item;
    int len = out.GetLength();
    if (len > 0) {
        char last = out.GetText()[len - 1];
        // A separator goes in first only when the last field is still open: "a" plus "b" gives
        // "a|b|". After a line end the item starts a new row instead.
        if (last != sep && last != '\r' && last != '\n') {
            item.push_back(sep);
        }
    }
    try {
        item.append(value).push_back(sep);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    return out.Append(item.c_str());
}

// Works on whole strings, so the lengths may differ, and an empty newSep deletes the old
// separators. An empty oldSep is refused because strstr would match it at the same place forever.
int gfUnlReplaceSep(CSString& text, const char* newSep, const char* oldSep, int all) {
    if (newSep == nullptr || oldSep == nullptr || *oldSep == '\0') {
        return kVtBadArg;
    }
    const char* src = text.GetText();
    size_t oldLen = std::strlen(oldSep);
    int count = 0;
    try {
        std::string built;
        const char* p = src;
        while (const char* hit = std::strstr(p, oldSep)) {
            built.append(p, static_cast<size_t>(hit - p)).append(newSep);
            // The search resumes in the source after the match, so a newSep that contains oldSep
            // is not replaced again.
            p = hit + oldLen;
            ++count;
            if (all == 0) {
                break;
            }
        }
        // Without a match, text is not reassigned.
        if (count == 0) {
            return 0;
        }
        built.append(p);
        int r = text.Assign(built.c_str());
        return r < 0 ? r : count;
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
}
