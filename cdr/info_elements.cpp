/*
 * Turns the binary parts of a call record into a row of separated text columns. An element's
 * Bin2Unl calls ParseHeader, which checks the id byte, keeps the data pointer in m_pData and asks
 * the virtual Measure for the length; WriteColumns then walks the element's range of cdrColumns,
 * printing simple values itself and handing the rest to the field objects that Fields supplies. A
 * room counter passes through these calls and falls with each append. The fixed part clears the
 * row, so it has to be written before elements append to it.
 */
#include "cdr/info_elements.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

#include "platform/vantilo/text.h"

namespace {

// Appends text under an unsigned room counter; false when it does not fit (nothing appended).
bool Append(char* out, const char* text, unsigned& room) {
    // gfAddStr counts in int: a larger room is cut to INT_MAX here, and a count at or below zero
    // comes back as 0, so the unsigned counter cannot wrap.
    int r = room > static_cast<unsigned>(INT_MAX) ? INT_MAX : static_cast<int>(room);
    int result = gfAddStr(out, text, r);
    room = r > 0 ? static_cast<unsigned>(r) : 0u;
    return result >= 0;
}

// Decimal text of v into buf (at least 12 bytes); its length.
int Decimal(int64_t v, char* buf) {
    // One and two digit values skip the reversal below.
    if (v >= 0 && v < 10) {
        buf[0] = static_cast<char>('0' + v);
        buf[1] = '\0';
        return 1;
    }
    if (v >= 10 && v < 100) {
        buf[0] = static_cast<char>('0' + v / 10);
        buf[1] = static_cast<char>('0' + v % 10);
        buf[2] = '\0';
        return 2;
    }
    // Digits come out lowest first and are then copied backwards: -305 gives 5, 0, 3 here and
    // "-305" in buf. The do loop runs at least once.
    char digits[24];
    int n = 0;
    uint64_t m = v < 0 ? static_cast<uint64_t>(-v) : static_cast<uint64_t>(v);
    do {
        digits[n++] = static_cast<char>('0' + m % 10u);
        m /= 10u;
    } while (m != 0);
    int len = 0;
    if (v < 0) {
        buf[len++] = '-';
    }
    while (n > 0) {
        buf[len++] = digits[--n];
    }
    buf[len] = '\0';
    return len;
}

// Appends text (len bytes) and sep at out, the row's end, as the field classes' appends do: the
// text goes in whole or not at all, then the separator likewise. 0, or -9 with room 0.
int PutColumn(char*& out, const char* text, int len, char sep, unsigned& room) {
    // Room includes the terminator, so three characters need room 4. Setting room to 0 makes later
    // appends fail too, so no later column can slip into the place of this one.
    if (room == 0 || static_cast<unsigned>(len) + 1 > room) {
        room = 0;
        *out = '\0';
        return -9;
    }
    for (int i = 0; i < len; ++i) {  // a few characters: no call
        out[i] = text[i];
    }
    out += len;
    room -= static_cast<unsigned>(len);
    *out = '\0';
    if (sep != '\0') {
        // The separator needs two places, its own and the terminator's. With room 4 a
        // three-character text fits and leaves 1, so the call fails here with the text already in
        // the row.
        if (room < 2) {
            room = 0;
            return -9;
        }
        *out++ = sep;
        *out = '\0';
        --room;
    }
    return 0;
}

// The first byte is the highest: 01 02 gives 258. The result holds at most four bytes.
uint32_t BigEndian(const unsigned char* p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        v = (v << 8) | p[i];
    }
    return v;
}

// The text of a plain number, flag or bit group column, as its field class prints it; false for
// the columns that go through their field objects (digits, dates, scaled or non-decimal numbers,
// a flag without a mask).
bool PlainText(const TagCdrColumn& c, const unsigned char* raw, char* buf, int& len) {
    switch (c.bType) {
        case 7:
            if (c.bParam1 != 0 && c.bParam1 != 10) {
                return false;
            }
            len = Decimal(raw[0], buf);
            return true;
        case 8:
        case 9: {
            const int width = c.bType == 8 ? 2 : 4;
            const int p1 = c.bParam1;
            // Up to the full width, bParam1 is a byte count: 3 with type 9 reads three bytes. The
            // values 0, 10 and those above 31 read the full width, while the others and a nonzero
            // bParam2 are left to the field object.
            if ((p1 > width && p1 <= 31 && p1 != 10) || c.bParam2 != 0) {
                return false;
            }
            const int n = p1 >= 1 && p1 < width ? p1 : width;
            // The cast matters for four bytes only: FF FF FF FF prints as -1, whereas the two
            // bytes FF FF print as 65535.
            len = Decimal(static_cast<int32_t>(BigEndian(raw, n)), buf);
            return true;
        }
        case 12:
            if (c.bParam1 == 0) {
                return false;
            }
            // Each bit of the mask has to be set: with mask 0x30 the byte 0x10 gives 0 and 0x31
            // gives 1.
            buf[0] = (raw[0] & c.bParam1) == c.bParam1 ? '1' : '0';
            buf[1] = '\0';
            len = 1;
            return true;
        case 13: {
            // A byte shifted by eight or more has no bits left, so the text is 0. Otherwise mask
            // 0xC0 with shift 6 turns 0x80 into 2.
            if (c.bParam2 >= 8) {
                len = Decimal(0, buf);
                return true;
            }
            len = Decimal((raw[0] & c.bParam1) >> c.bParam2, buf);
            return true;
        }
        default:
            return false;
    }
}

// "20YY-MM-DD hh:mm:ss" of d as the date field prints it, for dates whose six bytes are 0..99
// (two digits each); false for any other date, which the field prints.
bool PlainDate(const unsigned char* d, char* buf, int& len) {
    // All six bytes are checked before buf is touched, since the tens digit of a value above 99
    // would run past '9'. The bytes 26, 12, 1, 10, 0, 0 become "2026-12-01 10:00:00", which with
    // its terminator takes 20 bytes.
    for (int i = 0; i < 6; ++i) {
        if (d[i] > 99) {
            return false;
        }
    }
    static const char seps[6] = {'-', '-', ' ', ':', ':', '\0'};
    buf[0] = '2';
    buf[1] = '0';
    len = 2;
    for (int i = 0; i < 6; ++i) {
        buf[len++] = static_cast<char>('0' + d[i] / 10);
        buf[len++] = static_cast<char>('0' + d[i] % 10);
        if (i < 5) {
            buf[len++] = seps[i];
        }
    }
    buf[len] = '\0';
    return true;
}

// "%.2f" of ms / 1000 without the C library's floating-point printer: the hundredths are the
// value's tenths rounded as printf rounds the double ms / 1000.0 (by the exact binary value; an
// exact tie to even).
int Duration(uint32_t ms, char* buf) {
    // The last digit of ms decides the rounding, and only a 5 needs the floating-point test: 5500
    // gives 550 and "5.50", 1239 gives 123 with rest 9 and so "1.24".
    uint64_t hundredths = ms / 10u;
    const unsigned rest = ms % 10u;
    if (rest > 5) {
        ++hundredths;
    } else if (rest == 5) {
        // Multiplying the double back by 1000 shows on which side of the half it lies. For 1005
        // the double is slightly below 1.005, so the result stays "1.00"; 125 is an exact tie and
        // keeps the even 12, while 375 goes from 37 to 38.
        const double x = static_cast<double>(ms) / 1000.0;
        const long double exact = static_cast<long double>(x) * 1000.0L;  // exact in 64 bits
        const long double want = static_cast<long double>(ms);
        if (exact > want || (exact == want && hundredths % 2 != 0)) {
            ++hundredths;
        }
    }
    int len = Decimal(static_cast<int64_t>(hundredths / 100u), buf);
    buf[len++] = '.';
    buf[len++] = static_cast<char>('0' + hundredths / 10u % 10u);
    buf[len++] = static_cast<char>('0' + hundredths % 10u);
    buf[len] = '\0';
    return len;
}

unsigned Word(const unsigned char* p) {
    return (static_cast<unsigned>(p[0]) << 8) | p[1];
}

}  // namespace

// ---- CInfoElt ----

CInfoElt::CInfoElt(unsigned char id, int firstCol, int lastCol)
    : m_nFirstCol(firstCol), m_nLastCol(lastCol), m_bId(id) {}

CInfoElt::~CInfoElt() {}

// Room is tested before the pointer, so a full row gives -9 even when out is null; the other
// appends here keep the same order.
int CInfoElt::AddSep(char* out, unsigned& room, char sep) {
    if (room == 0) {
        return -9;
    }
    if (out == nullptr) {
        return -6;
    }
    const char text[2] = {sep, '\0'};
    return Append(out, text, room) ? 0 : -9;
}

int CInfoElt::AddItem(char* out, const char* text, unsigned& room, char sep) {
    if (room == 0) {
        return -9;
    }
    if (out == nullptr || text == nullptr) {
        return -6;
    }
    // Text and separator go in together or not at all.
    size_t len = std::strlen(text);
    // The 2 stands for the separator and the terminator: four characters need room 6. On failure
    // room becomes 0, which also stops the columns after this one.
    if (len + 2 > room) {
        room = 0;
        return -9;
    }
    const char sepText[2] = {sep, '\0'};
    return Append(out, text, room) && Append(out, sepText, room) ? 0 : -9;
}

// Two digits share a byte and an odd count takes one more half: 7 digits need 4 bytes, 0 digits
// none.
int CInfoElt::CalcBCDLen(int n) {
    return (n + 1) / 2;
}

bool CInfoElt::IsColumn(int col) {
    return m_nFirstCol <= col && col <= m_nLastCol;
}

// Writes the columns of an element without data: its id, then a 0 for each further column. Id 102
// over columns 41 to 43 gives "102|0|0|".
int CInfoElt::Empty2Unl(char* out, unsigned& room, char sep) {
    if (out == nullptr) {
        return -6;
    }
    if (m_nEmptyLen == 0 || m_cEmptySep != sep) {
        // The text depends on the separator only: made once for it.
        int len = 0;
        const unsigned id = m_bId;
        if (id >= 100) {
            m_szEmpty[len++] = static_cast<char>('0' + id / 100);
        }
        if (id >= 10) {
            m_szEmpty[len++] = static_cast<char>('0' + id / 10 % 10);
        }
        m_szEmpty[len++] = static_cast<char>('0' + id % 10);
        m_szEmpty[len++] = sep;
        // The bound keeps three bytes free for a zero, its separator and the terminator, so a
        // wider column range is cut short instead of overrunning m_szEmpty.
        for (int col = m_nFirstCol + 1;
             col <= m_nLastCol && len + 3 < static_cast<int>(sizeof(m_szEmpty)); ++col) {
            m_szEmpty[len++] = '0';
            m_szEmpty[len++] = sep;
        }
        m_szEmpty[len] = '\0';
        m_nEmptyLen = len;
        m_cEmptySep = sep;
    }
    const unsigned len = static_cast<unsigned>(m_nEmptyLen);
    // Nothing is written and room is left as it was on this way out, unlike in AddItem.
    if (room <= len) {
        return -9;  // the whole text and its terminator must fit
    }
    char* end = out + std::strlen(out);
    std::memcpy(end, m_szEmpty, len + 1);
    room -= len;
    return 0;
}

// Each zero goes in together with its separator. If room runs out, the pairs already appended stay
// in the row; a count of 0 or less succeeds without writing.
int CInfoElt::Zero2Unl(char* out, int count, unsigned& room, char sep) {
    if (room == 0) {
        return -9;
    }
    if (out == nullptr) {
        return -6;
    }
    const char text[3] = {'0', sep, '\0'};
    for (int i = 0; i < count; ++i) {
        if (!Append(out, text, room)) {
            return -9;
        }
    }
    return 0;
}

// The offset is counted from the start of the element that holds the column, which is how
// WriteColumns applies it.
int CInfoElt::GetColOffset(int col) {
    if (col < 0 || col > kCdrLastColumn) {
        return -8;
    }
    return cdrColumns[col].bOffset;
}

// Only checks that as many columns as this element has, counted from first, end inside the table;
// nothing is stored. For three columns, first + 2 must not exceed kCdrLastColumn.
int CInfoElt::SetColOffsets(int first) {
    if (first < 0 || first + (m_nLastCol - m_nFirstCol) > kCdrLastColumn) {
        return -8;
    }
    return 0;
}

int CInfoElt::GetDataLen(const unsigned char*) {
    return 0;
}

// A length of 0 means no element could be measured, so ParseHeader gives -10 for a class that does
// not override this.
unsigned CInfoElt::Measure(const unsigned char*, unsigned, unsigned& n) {
    n = 0;
    return 0;
}

// On entry len is the number of bytes available, on success the element's own length, which is
// also the result. On failure len, first and count keep their values.
int CInfoElt::ParseHeader(const unsigned char* p, unsigned& len, unsigned& first, unsigned& count) {
    if (p == nullptr) {
        return -6;
    }
    // Only the address is kept, and before the id check, so it changes even on failure. The bytes
    // must stay in place while m_pData is used, as by the checksum test.
    m_pData = p;
    if (len < 1 || p[0] != m_bId) {
        return -10;
    }
    unsigned n = 0;
    unsigned length = Measure(p, len, n);
    if (length == 0) {
        return -10;  // the element does not lie wholly within the record
    }
    len = length;
    // Digit elements report their digit count here, which Bin2Unl needs to know how many half
    // bytes to print; the others report their length twice.
    if (m_bDigits) {
        first = 0;
        count = n;
    } else {
        first = length;
        count = length;
    }
    return static_cast<int>(length);
}

int CInfoElt::Bin2Unl(const unsigned char* p, char* out, unsigned& room, unsigned& len, char sep) {
    if (room == 0) {
        return -9;
    }
    // ParseHeader works on a copy, so the caller's len changes only when the whole element has
    // been written. Room is different: columns written before a failure have already used it.
    unsigned avail = len;
    unsigned first = 0;
    unsigned count = 0;
    int r = ParseHeader(p, avail, first, count);
    if (r <= 0) {
        return r;
    }
    if (out == nullptr || m_pData == nullptr) {
        return -6;
    }
    int w =
        WriteColumns(p, m_nFirstCol, m_nLastCol, m_bDigits ? count : 0, out, room, sep, Fields());
    if (w < 0) {
        return w;
    }
    len = avail;
    return r;
}

int CInfoElt::Unl2Bin(const char*, unsigned char*, unsigned, char) {
    return 0;
}

int CInfoElt::GetRecHeader(const unsigned char*, unsigned char*) {
    return 0;
}

int CInfoElt::WriteColumns(const unsigned char* p, int from, int to, unsigned n, char* row,
                           unsigned& rowRoom, char sep, const CdrElementFields& f) {
    unsigned room = rowRoom;  // kept in a register; given back on every way out
    // Each field appends at the row's end, kept here, so that no append looks for it again.
    char* out = row + std::strlen(row);
    for (int col = from; col <= to; ++col) {
        // The field objects do not move out, so the drop in room since this point tells how many
        // characters they appended.
        const unsigned before = room;
        const TagCdrColumn& c = cdrColumns[col];
        const unsigned char* raw = p + c.bOffset;
        // Stays -6 when the column's type needs a field object that Fields did not supply. A class
        // with a new column type therefore has to extend its Fields.
        int r = -6;
        char text[24];
        int len = 0;
        bool plain;
        // With these parameters the milliseconds are printed as seconds with two decimals, so
        // 61000 gives "61.00". Other parameters go through the ordinary number path.
        if (col == kCdrColCallDur && c.bParam1 == 0 && c.bParam2 == 100) {
            len = Duration(BigEndian(raw, 4), text);
            plain = true;
        } else if (c.bType == 11) {
            plain = PlainDate(raw, text, len);
        } else if (c.bType == 10) {
            // Up to 20 digits the digit field writes them all, then the separator.
            plain = n <= 20;
            // The high half of a byte is the earlier digit: 12 34 with n = 3 gives "123". With n =
            // 0 the column is empty and just its separator is written. The limit of 20 also keeps
            // the digits inside text.
            for (unsigned i = 0; plain && i < n; ++i) {
                const unsigned char b = raw[i / 2];
                text[i] = static_cast<char>('0' + ((i & 1u) != 0 ? (b & 0x0F) : (b >> 4)));
            }
            len = static_cast<int>(n);
        } else {
            plain = col != kCdrColCacType && PlainText(c, raw, text, len);
        }
        if (plain) {
            // Plain numbers, flags and bit groups are written straight at the row's end.
            r = PutColumn(out, text, len, sep, room);
            if (r < 0) {
                rowRoom = room;
                return -9;
            }
            continue;
        }
        if (col == kCdrColCacType) {
            // Typed as a flag in the table, printed as the bit group of bits 6-7.
            if (f.mask != nullptr) {
                r = f.mask->Bin2Unl(out, 0xC0, 6, room, raw, sep);
            }
        } else {
            switch (c.bType) {
                case 7:
                    if (f.u8 != nullptr) {
                        r = f.u8->Bin2Unl(out, c.bParam1, 0, room, raw, sep);
                    }
                    break;
                case 8:
                    if (f.u16 != nullptr) {
                        r = f.u16->Bin2Unl(out, c.bParam1, c.bParam2, room, raw, sep);
                    }
                    break;
                case 9:
                    if (f.u32 != nullptr) {
                        r = f.u32->Bin2Unl(out, c.bParam1, c.bParam2, room, raw, sep);
                    }
                    break;
                case 10:
                    // A split above the digit count: no separator inside the digits.
                    if (f.bcd != nullptr) {
                        r = f.bcd->Bin2Unl(out, static_cast<int>(n), static_cast<intptr_t>(n) + 1,
                                           room, raw, sep);
                    }
                    break;
                case 11:
                    if (f.date != nullptr) {
                        r = f.date->Bin2Unl(out, 0, 0, room, raw, sep);
                    }
                    break;
                case 12:
                    if (f.flag != nullptr) {
                        // The address of this list travels through the integer parameter. The
                        // array is local, so the address is good only during the call.
                        const int masks[2] = {c.bParam1, 0};
                        r = f.flag->Bin2Unl(out, 0, reinterpret_cast<intptr_t>(masks), room, raw,
                                            sep);
                    }
                    break;
                case 13:
                    if (f.mask != nullptr) {
                        r = f.mask->Bin2Unl(out, c.bParam1, c.bParam2, room, raw, sep);
                    }
                    break;
                default:
                    break;
            }
        }
        // Brings out back to the row's end, where the next column is written.
        out += before - room;
        if (r < 0) {
            rowRoom = room;
            // An exhausted room is reported as -9 whatever code the field returned; with room
            // left, the field's own code goes up.
            return room == 0 ? -9 : r;
        }
    }
    rowRoom = room;
    return 0;
}

// ---- digit elements ----

CInfCdPn::CInfCdPn(unsigned char id, int firstCol)
    : CInfoElt(id, firstCol, firstCol + (id == 100 || id == 109 ? 2 : 3)) {
    // Makes ParseHeader hand on the digit count. Ids 100 and 109 span three columns and other ids
    // four, so id 100 from column 34 ends at 36.
    m_bDigits = true;
}

int CInfCdPn::GetDataLen(const unsigned char* p) {
    if (p == nullptr) {
        return -6;
    }
    if (p[0] != m_bId) {
        return -10;
    }
    // This is the number of digits, not of bytes; two bytes of p must be readable.
    return p[1];
}

// The digits follow a two-byte head, so 7 digits make 2 + 4 = 6 bytes. The head is checked before
// p[1] is read, and the full length once the count is known.
unsigned CInfCdPn::Measure(const unsigned char* p, unsigned avail, unsigned& n) {
    if (avail < 2) {
        return 0;
    }
    n = p[1];
    unsigned length = 2 + (n + 1) / 2;
    return length <= avail ? length : 0;
}

// The pointers lead to this object's own members, so they are usable only while the element
// exists.
CdrElementFields CInfCdPn::Fields() {
    CdrElementFields f;
    f.u8 = &m_Byte;
    f.bcd = &m_Digits;
    return f;
}

// One byte more of head than in CInfCdPn, with the count still in byte 1: 7 digits make 3 + 4 = 7
// bytes.
unsigned CInfCaPn::Measure(const unsigned char* p, unsigned avail, unsigned& n) {
    if (avail < 3) {
        return 0;
    }
    n = p[1];
    unsigned length = 3 + (n + 1) / 2;
    return length <= avail ? length : 0;
}

CdrElementFields CInfCaPn::Fields() {
    CdrElementFields f = CInfCdPn::Fields();
    f.flag = &m_Flag;
    return f;
}

// The digit count is the low half of byte 2, so it is at most 15 and the element at most 3 + 8 =
// 11 bytes long.
unsigned CInfCac::Measure(const unsigned char* p, unsigned avail, unsigned& n) {
    if (avail < 3) {
        return 0;
    }
    n = p[2] & 0x0Fu;
    unsigned length = 3 + (n + 1) / 2;
    return length <= avail ? length : 0;
}

CdrElementFields CInfCac::Fields() {
    CdrElementFields f = CInfCdPn::Fields();
    // WriteColumns prints kCdrColCacType through this object and would give -6 without it.
    f.mask = &m_Type;
    return f;
}

// Here the whole of byte 2 is the digit count, so up to 255 digits in 131 bytes are possible.
unsigned CInfoOrigCnPn::Measure(const unsigned char* p, unsigned avail, unsigned& n) {
    if (avail < 3) {
        return 0;
    }
    n = p[2];
    unsigned length = 3 + (n + 1) / 2;
    return length <= avail ? length : 0;
}

// ---- elements of a fixed length ----

CInfFixedElt::CInfFixedElt(unsigned char id, int firstCol, int lastCol, unsigned length,
                           int maxText)
    : CInfoElt(id, firstCol, lastCol), m_nLength(length), m_nMaxText(maxText) {}

// The length does not depend on the data. If fewer bytes are available the result is 0, which
// ParseHeader turns into -10.
unsigned CInfFixedElt::Measure(const unsigned char*, unsigned avail, unsigned& n) {
    n = 0;
    return m_nLength <= avail ? m_nLength : 0;
}

CdrElementFields CInfFixedElt::Fields() {
    CdrElementFields f;
    f.u8 = &m_Byte;
    f.u16 = &m_Word;
    f.u32 = &m_Long;
    f.flag = &m_Flag;
    f.mask = &m_Mask;
    f.date = &m_Date;
    return f;
}

int CInfCheckSumm::Bin2Unl(const unsigned char* p, char* out, unsigned& room, unsigned& len,
                           char sep) {
    // The class serves two ids, and only this one ends in the combined checksum text; the other
    // prints its columns like any fixed element.
    if (m_bId != kCdrChecksumId) {
        return CInfFixedElt::Bin2Unl(p, out, room, len, sep);
    }
    if (room == 0) {
        return -9;
    }
    unsigned avail = len;
    unsigned first = 0;
    unsigned count = 0;
    int r = ParseHeader(p, avail, first, count);
    if (r <= 0) {
        return r;
    }
    if (out == nullptr || m_pData == nullptr) {
        return -6;
    }
    // The last column is left out because its text is composed below.
    int w = WriteColumns(p, m_nFirstCol, m_nLastCol - 1, 0, out, room, sep, Fields());
    if (w < 0) {
        return w;
    }
    // "%x-%x(true|false)" of bytes 3 and 2.
    static const char hex[] = "0123456789abcdef";
    char text[32];
    int t = 0;
    // Byte 3 comes first and a value below 16 gets no leading zero: bytes 2 and 3 of 0A F1 give
    // "f1-a".
    for (unsigned b : {static_cast<unsigned>(p[3]), static_cast<unsigned>(p[2])}) {
        if (b >= 16) {
            text[t++] = hex[b >> 4];
        }
        text[t++] = hex[b & 15u];
        text[t++] = '-';
    }
    // Steps back over the dash after the second number, so the verdict overwrites it.
    t--;
    // Relies on ParseHeader having set m_pData to this element and on m_pRecStart being set
    // beforehand; without a record start the verdict is "(false)".
    const char* verdict = IsValid() ? "(true)" : "(false)";
    std::memcpy(text + t, verdict, std::strlen(verdict) + 1);
    w = AddItem(out + std::strlen(out), text, room, sep);
    if (w < 0) {
        return w;
    }
    len = avail;
    return r;
}

int CInfCheckSumm::CalcCheckSumm(uint32_t& sum) const {
    sum = 0;
    if (m_pRecStart == nullptr || m_pData == nullptr || m_pData < m_pRecStart) {
        return -6;
    }
    // The sum runs from the record's start through the element's first two bytes and stops before
    // the stored checksum. An element at offset 40 gives count = 42, or 21 words.
    const unsigned char* end = m_pData + 1;  // the element's length byte, included
    size_t count = static_cast<size_t>(end - m_pRecStart) + 1;
    const unsigned char* q = m_pRecStart;
    for (size_t i = 0; i + 1 < count; i += 2) {
        sum += Word(q + i);
    }
    // An odd last byte counts as the high half of a word whose low half is zero. At offset 41, 21
    // words and one such byte are added.
    if (count % 2 != 0) {
        sum += static_cast<uint32_t>(q[count - 1]) << 8;
    }
    // One less than the number of bytes added; IsValid looks only at the sign.
    return static_cast<int>(count) - 1;
}

bool CInfCheckSumm::IsValid() const {
    uint32_t sum = 0;
    if (CalcCheckSumm(sum) < 0) {
        return false;
    }
    // Only the low 16 bits count, so a sum of 0x12345 matches a stored 0x2345.
    return (sum & 0xFFFFu) == Word(m_pData + 2);
}

// ---- the fixed part ----

CFixedPart::CFixedPart() : CInfoElt(kCdrKindCall, 0, kCdrColDN) {}

int CFixedPart::RecordLength(const unsigned char* p) {
    if (p == nullptr || p[0] != kCdrKindCall) {
        return -10;
    }
    // The length is read as signed: 0x8000 and above turn negative, which both ParseHeader and
    // GetRecHeader refuse.
    return static_cast<int16_t>(static_cast<uint16_t>(Word(p + 1)));
}

int CFixedPart::ParseHeader(const unsigned char* p, unsigned& len, unsigned& first,
                            unsigned& count) {
    if (p == nullptr) {
        return -6;
    }
    m_pData = p;
    if (len < kCdrFixedBase || p[0] != kCdrKindCall) {
        return -10;
    }
    // Byte 15 packs two digit counts: 0x67 gives lac = 3 and dn = 7. Their ten digits are stored
    // as one run, so own is kCdrFixedBase + 5.
    const unsigned lac = p[15] >> 5;
    const unsigned dn = p[15] & 0x1Fu;
    const unsigned own = kCdrFixedBase + (lac + dn + 1) / 2;
    const unsigned avail = len < kCdrMaxRecord ? len : kCdrMaxRecord;
    const int whole = RecordLength(p);
    // The stated record length must cover at least the fixed part and fit in the bytes available,
    // themselves capped at kCdrMaxRecord.
    if (whole < static_cast<int>(own) || static_cast<unsigned>(whole) > avail) {
        return -9;
    }
    len = own;
    first = lac;
    count = dn;
    // Unlike other elements, the result is the length of the whole record while len is that of the
    // fixed part alone.
    return whole;
}

int CFixedPart::Bin2Unl(const unsigned char* p, char* out, unsigned& room, unsigned& len,
                        char sep) {
    if (room == 0) {
        return -9;
    }
    if (out != nullptr) {
        // Clears room bytes, so room must not exceed the real size of out, and anything already in
        // the row is lost.
        std::memset(out, 0, room);  // the row starts empty whatever the kind
    }
    unsigned avail = len;
    unsigned lac = 0;
    unsigned dn = 0;
    int r = ParseHeader(p, avail, lac, dn);
    if (r <= 0) {
        return r;
    }
    if (out == nullptr) {
        return -6;
    }
    unsigned local = room;
    int w = WriteColumns(p, 0, kCdrColLac - 1, 0, out, local, sep, Fields());
    const unsigned n = lac + dn;
    if (w == 0 && lac == 0 && dn > 0) {
        w = AddSep(out, local, sep);  // Lac is empty; DN follows
    }
    if (w == 0) {
        // Lac and DN are one run of digits: the separator between them after LacLen digits.
        unsigned split = lac > 0 ? lac : n + 1;
        // With lac = 3 and dn = 7 the separator falls after the third digit, as in "495|1234567|".
        // Without lac the split is n + 1, which lies beyond the digits.
        w = m_Digits.Bin2Unl(out, static_cast<int>(n), static_cast<intptr_t>(split), local,
                             p + kCdrFixedBase, sep);
        w = w < 0 ? -9 : 0;
    }
    if (w == 0 && n == 0) {
        w = AddItem(out, "0", local, sep);
    }
    // Given back on failure too, while len below changes only on success.
    room = local;
    if (w < 0) {
        return w;
    }
    len = avail;
    return r;
}

int CFixedPart::GetRecHeader(const unsigned char* rec, unsigned char* out) {
    if (rec == nullptr || out == nullptr) {
        return -6;
    }
    int whole = RecordLength(rec);
    if (whole < 0) {
        return -10;
    }
    // Up to 36 bytes are copied, so out must hold that many: a 30-byte record gives 30 bytes, a
    // 200-byte one gives 36.
    int n = whole < 36 ? whole : 36;
    std::memcpy(out, rec, static_cast<size_t>(n));
    return n;
}

CdrElementFields CFixedPart::Fields() {
    CdrElementFields f;
    f.u8 = &m_Byte;
    f.u16 = &m_Word;
    f.u32 = &m_Long;
    f.bcd = &m_Digits;
    f.flag = &m_Flag;
    f.mask = &m_Mask;
    return f;
}

// ---- record kinds 210, 211, 212 ----

int CRecKind::ParseHeader(const unsigned char* p, unsigned& len, unsigned& first, unsigned& count) {
    if (p == nullptr) {
        return -6;
    }
    m_pData = p;
    // These kinds have a fixed length, so only the first byte and the available size are checked.
    if (len < m_nLength || p[0] != m_bId) {
        return -10;
    }
    len = m_nLength;
    first = m_nLength;
    count = m_nLength;
    return static_cast<int>(m_nLength);
}

int CRecKind::Bin2Unl(const unsigned char* p, char*, unsigned& room, unsigned& len, char) {
    if (room == 0) {
        return -9;
    }
    unsigned avail = len;
    unsigned first = 0;
    unsigned count = 0;
    int r = ParseHeader(p, avail, first, count);
    // Success is 0 rather than a length: the record was recognised, but no text was written and
    // the caller's len is unchanged.
    return r <= 0 ? r : 0;
}

int CRecDateChange::Bin2Unl(const unsigned char* p, char* out, unsigned& room, unsigned& len,
                            char sep) {
    if (room == 0) {
        return -9;
    }
    unsigned avail = len;
    unsigned first = 0;
    unsigned count = 0;
    int r = ParseHeader(p, avail, first, count);
    if (r <= 0) {
        return r;
    }
    if (out == nullptr) {
        return -6;
    }
    // The kind byte is at offset 0 and the two dates at 1 and 8. The calls stop at the first
    // failure, leaving the columns already written in the row.
    if (m_Byte.Bin2Unl(out, 0, 0, room, p, sep) < 0 ||
        m_Date.Bin2Unl(out, 0, 0, room, p + 1, sep) < 0 ||
        m_Date.Bin2Unl(out, 0, 0, room, p + 8, sep) < 0) {
        return -9;
    }
    len = avail;
    return r;
}

// ---- the element set ----

CInfoElt* CdrMakeElement(int e) {
    // The number is a position from 1 to 25, not an id: id 116 is skipped, so 16 makes id 115 and
    // 17 makes id 117. The caller owns the new object. Null means either an unknown number or no
    // memory.
    switch (e) {
        case 1:
            return new (std::nothrow) CInfCdPn(100, 34);
        case 2:
            return new (std::nothrow) CInfCaPn(101, 37);
        case 3:
            return new (std::nothrow) CInfoDateTime(102, 41, 43, 9, 30);
        case 4:
            return new (std::nothrow) CInfoDateTime(103, 44, 46, 9, 30);
        case 5:
            return new (std::nothrow) CInfChUnits(104, 47, 48, 4, 38);
        case 6:
            return new (std::nothrow) CInfBasicSrv(105, 49, 51, 3, 9);
        case 7:
            return new (std::nothrow) CInfSupplSrv(106, 52, 53, 2, 8);
        case 8:
            return new (std::nothrow) CInfSupplSrv(107, 54, 55, 2, 8);
        case 9:
            return new (std::nothrow) CInfBasicSrv(108, 56, 58, 3, 9);
        case 10:
            return new (std::nothrow) CInfSupplDigits(109, 59);
        case 11:
            return new (std::nothrow) CInfSupplSrv(110, 62, 63, 2, 8);
        case 12:
            return new (std::nothrow) CInfSupplSrv(111, 64, 65, 2, 8);
        case 13:
            return new (std::nothrow) CInfSupplSrv(112, 66, 67, 2, 8);
        case 14:
            return new (std::nothrow) CInfTrunkGroupData(113, 68, 73, 9, 63);
        case 15:
            return new (std::nothrow) CInfTrunkGroupData(114, 74, 79, 9, 63);
        case 16:
            return new (std::nothrow) CInfCallDuration(115, 80, 81, 5, 38);
        case 17:
            return new (std::nothrow) CInfCentexBG(117, 82, 85, 6, 38);
        case 18:
            return new (std::nothrow) CInfCac(118, 86);
        case 19:
            return new (std::nothrow) CInfoOrigCnPn(119, 90);
        case 20:
            return new (std::nothrow) CInfPrepaid(120, 94, 99, 15, 114);
        case 21:
            return new (std::nothrow) CInfCallRelCase(121, 100, 106, 5, 29);
        case 22:
            return new (std::nothrow) CInfCallRelCase(122, 107, 110, 5, 29);
        case 23:
            return new (std::nothrow) CInfCheckSumm(123, 111, 113);
        case 24:
            return new (std::nothrow) CInfDurBeforeAnsw(124, 114, 117, 10, 76);
        case 25:
            return new (std::nothrow) CInfCheckSumm(kCdrChecksumId, 118, 120);
        default:
            return nullptr;
    }
}
