/*
 * Converts call-record columns between raw record bytes, printed text and a value held in the
 * field object. To print a digit run, bit group or date, Bin2Tbl formats into m_szText and then
 * appends that to the row, so the object carries scratch text and two threads must not print
 * through the same one. To filter, Str2Bin loads a key that is then tested against raw bytes; a
 * digit field also needs SetStrLen before its comparison operators are used. To sort, File2Type
 * loads a key from a record and two field objects are compared with each other. Failures come back
 * as negative kField codes.
 */
#include "cdr/cdr_fields.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Must equal the size of m_abValue and m_abShifted, because the packing and the range check write
// and read that many bytes in both.
constexpr unsigned kBcdBytes = 20;  // packed value storage
constexpr unsigned kBcdDigits = 2 * kBcdBytes;
constexpr unsigned kBcdTableRoom = 39;  // the room Bin2Tbl gives BCD2Str in m_szText

// Digit i of a packed run, high nibble first.
unsigned Digit(const unsigned char* bcd, unsigned i) {
    // Digits 2k and 2k + 1 share byte k, so in the bytes 12 34 digit 2 is the high nibble of byte
    // 1, which is 3.
    unsigned char b = bcd[i / 2];
    return (i & 1u) != 0 ? (b & 0x0Fu) : (b >> 4);
}

// memcmp promises only the sign of its result, so it is reduced to -1, 0 or 1 before it is
// returned or negated.
int Sign(int c) {
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Bytes of a digit range (first, count) from byte first / 2, and its edge masks: an odd first
// digit counts only the low nibble of the first byte, an odd end only the high nibble of the last.
struct DigitRange {
    unsigned offset;
    int bytes;
    unsigned char firstMask;
    unsigned char lastMask;
};

// Example: first 3 and count 4 give offset 1, 3 bytes, first mask 0x0F and last mask 0xF0, which
// covers the low nibble of byte 1, the whole of byte 2 and the high nibble of byte 3.
DigitRange RangeOf(unsigned first, unsigned count) {
    DigitRange r;
    bool odd = (first & 1u) != 0;
    r.offset = first / 2;
    // An odd start with an even count straddles one byte more than the digits alone would fill;
    // with an odd count the half bytes at the two ends already add up.
    r.bytes = static_cast<int>((count + 1) / 2 + (odd && count % 2 == 0 ? 1 : 0));
    r.firstMask = odd ? 0x0F : 0xFF;
    r.lastMask = ((first + count) & 1u) != 0 ? 0xF0 : 0xFF;
    // A lone digit in a high nibble starts and ends in the same byte. MaskMemCmp applies only the
    // first mask to a single byte, so that mask has to carry the end limit too.
    if (count == 1 && !odd) {
        r.firstMask = 0xF0;
        r.lastMask = 0xF0;
    }
    return r;
}

// True when the range fits the 20 packed bytes of a value.
bool RangeFits(unsigned first, unsigned count) {
    // Bounding both numbers first keeps the unsigned sums in RangeOf from wrapping round to a
    // small range that would seem to fit.
    if (first > kBcdDigits || count > kBcdDigits + 1) {
        return false;
    }
    DigitRange r = RangeOf(first, count);
    // The bytes are counted from the start of the record run, so a late start leaves fewer digits:
    // from digit 1, 39 digits still fit in 20 bytes, but 40 would need 21.
    return r.offset + static_cast<unsigned>(r.bytes) <= kBcdBytes;
}

// A bit group of byte b: masked, then shifted down (a shift of 8 or more leaves nothing, a
// negative one is not applied).
unsigned Group(unsigned char b, unsigned mask, int shift) {
    unsigned v = b & mask & 0xFFu;
    // A shift as wide as the unsigned type or wider is undefined in C++, so large shifts are
    // answered here and never reach the operator.
    if (shift >= 8) {
        return 0;
    }
    return shift > 0 ? v >> shift : v;
}

// The first bound - 1 characters of text into out, terminated (at most bound bytes written).
void CopyCut(char* out, size_t bound, const char* text) {
    // With a bound of 0 there is no place even for the terminator, and bound - 1 would wrap to a
    // huge size.
    if (bound == 0) {
        return;
    }
    size_t len = std::strlen(text);
    if (len > bound - 1) {
        len = bound - 1;
    }
    std::memcpy(out, text, len);
    out[len] = '\0';
}

}  // namespace

// ---- CcdrBCDField ----

CcdrBCDField::CcdrBCDField(const CcdrBCDField& other) : CRecordField(other) {
    m_nFirst = other.m_nFirst;
    m_nWidth = other.m_nWidth;
    // The copy has an empty comparison range, so it needs its own SetStrLen. Until then a value
    // with at least one digit compares greater than any record that is not null.
    m_nLast = 0;
    m_nValueBytes = other.m_nValueBytes;
    std::memcpy(m_szText, other.m_szText, sizeof(m_szText));
    std::memcpy(m_abValue, other.m_abValue, sizeof(m_abValue));
    std::memcpy(m_abShifted, other.m_abShifted, sizeof(m_abShifted));
}

CcdrBCDField& CcdrBCDField::operator=(const CcdrBCDField& other) {
    if (&other == this) {
        return *this;
    }
    CRecordField::operator=(other);
    m_nFirst = other.m_nFirst;
    m_nWidth = other.m_nWidth;
    m_nLast = 0;
    m_nValueBytes = other.m_nValueBytes;
    std::memcpy(m_szText, other.m_szText, sizeof(m_szText));
    std::memcpy(m_abValue, other.m_abValue, sizeof(m_abValue));
    std::memcpy(m_abShifted, other.m_abShifted, sizeof(m_abShifted));
    return *this;
}

CcdrBCDField& CcdrBCDField::operator=(const char* text) {
    // The result code is dropped. Str2Bin checks the text before it changes a member, so a
    // rejected text leaves the previous value in place.
    Str2Bin(text);
    return *this;
}

int CcdrBCDField::Bin2Tbl(char* out, unsigned n, unsigned split, unsigned& room,
                          const unsigned char* bcd, char sep) {
    // The digits are limited by the room in m_szText, while the caller's room is charged only for
    // the append below.
    unsigned textRoom = kBcdTableRoom;
    int result = BCD2Str(m_szText, n, split, textRoom, bcd, sep);
    if (result < 0) {
        return result;
    }
    int added = AppendText(out, m_szText, room);
    return added < 0 ? added : static_cast<signed char>(sep);
}

int CcdrBCDField::Str2Bin(const char* text) {
    return Str2Bin(text, kBcdBytes, nullptr);
}

int CcdrBCDField::IsTop(const char* raw, unsigned first, unsigned count) {
    // A value longer than the column could otherwise match by running on into the digits of the
    // next column.
    if (m_nWidth > count) {
        return 1;
    }
    return MaskMemCmp(raw, first, m_nWidth);
}

int CcdrBCDField::IsEnd(const char* raw, unsigned first, unsigned count) {
    if (m_nWidth > count) {
        return 1;
    }
    // Aligns the value with the column's last digits: first 2, count 10 and width 4 compare from
    // digit 8. The width check above keeps this start from falling before the column.
    return MaskMemCmp(raw, first + count - m_nWidth, m_nWidth);
}

int CcdrBCDField::Bin2Unl(char* out, int a, intptr_t b, unsigned& room, const unsigned char* raw,
                          char sep) {
    return FinishUnl(
        Bin2Tbl(out, static_cast<unsigned>(a), static_cast<unsigned>(b), room, raw, sep), out, room,
        sep);
}

int CcdrBCDField::File2Str(char* out, const char* raw, int size, int first, int count) {
    if (first < 0 || count < 0) {
        return kFieldBadArg;
    }
    // Without a separator BCD2Str skips the digits before split, so passing first + count as the
    // length and first as the split prints just the column. First 3 and count 4 walk digits 0 to 6
    // and print 3 to 6.
    return Bin2Str(out, static_cast<unsigned>(first) + static_cast<unsigned>(count),
                   static_cast<unsigned>(first), size, raw);
}

int CcdrBCDField::MaskMemCmp(const unsigned char* rec, const unsigned char* value,
                             unsigned char firstMask, unsigned char lastMask, int n) const {
    if (rec == nullptr || value == nullptr || n < 1) {
        return kFieldBadArg;
    }
    for (int i = 0; i < n; ++i) {
        // The first byte is tested before the last, so a single byte takes firstMask. Bits outside
        // the mask belong to neighbouring digits and must not decide the result.
        unsigned char mask = i == 0 ? firstMask : (i == n - 1 ? lastMask : 0xFF);
        int v = value[i] & mask;
        int r = rec[i] & mask;
        if (v != r) {
            return v - r;
        }
    }
    return 0;
}

int CcdrBCDField::BCD2Str(char* out, unsigned n, unsigned split, unsigned& room,
                          const unsigned char* bcd, char sep) {
    if (out == nullptr || bcd == nullptr) {
        return kFieldBadArg;
    }
    if (room == 0) {
        return 0;  // not even the terminator fits
    }
    // The terminator's place is set aside before any character is written, so ending the text at p
    // stays within the buffer wherever the loop stops.
    --room;  // the terminator
    char* p = out;
    auto put = [&](char c) {
        if (room == 0) {
            return false;
        }
        *p++ = c;
        --room;
        return true;
    };
    const bool withSep = sep != '\0';
    // An empty column still gets its separator when there is room, which keeps the later columns
    // of the row in position.
    if (n == 0 || room == 0) {
        if (withSep) {
            put(sep);
        }
        *p = '\0';
        return 0;
    }
    // A split of 0 or beyond n counts as already done, so only the final separator is written.
    bool splitDone = !(withSep && split >= 1 && split <= n);
    unsigned passed = 0;  // digit positions passed and separators inserted
    for (unsigned i = 0; i < n; ++i) {
        // Without a separator the skipped digits still count in passed, although they take no
        // room.
        if (withSep || i >= split) {
            if (!put(static_cast<char>('0' + Digit(bcd, i)))) {
                break;
            }
        }
        ++passed;
        if (!splitDone && i + 1 == split) {
            if (!put(sep)) {
                break;
            }
            splitDone = true;
            ++passed;
        }
        // Tested after each full byte, comparing the places left with the positions passed. With
        // room 39, a separator and no split, 20 digits leave 18 places, so a longer run stops at
        // 20 digits.
        if ((i & 1u) != 0 && room <= passed) {
            break;  // the room limit: the digits beyond are dropped
        }
    }
    if (withSep) {
        // A cut number keeps its columns: the split separator when the cut came before it, and
        // the final one.
        if (!splitDone) {
            put(sep);
        }
        put(sep);
    }
    *p = '\0';
    return 0;
}

int CcdrBCDField::Bin2Str(char* out, unsigned n, unsigned split, int room, const char* bcd) {
    // A negative size becomes 0, for which BCD2Str writes nothing; converted directly to unsigned
    // it would become a huge room.
    unsigned r = room > 0 ? static_cast<unsigned>(room) : 0u;
    return BCD2Str(out, n, split, r, reinterpret_cast<const unsigned char*>(bcd), '\0');
}

// Example: "123" packs to 12 30, and with lead to 01 23. Characters beyond the last nibble are
// ignored.
int CcdrBCDField::Str2BCD(const char* text, int, unsigned char* bcd, bool lead, int len) {
    if (text == nullptr || bcd == nullptr) {
        return kFieldBadArg;
    }
    if (len <= 0) {
        return 0;
    }
    // The nibbles are OR-ed in below, so the bytes must start at zero; the same zeros are the
    // filling after a short text.
    std::memset(bcd, 0, static_cast<size_t>(len));
    const unsigned nibbles = 2 * static_cast<unsigned>(len);
    unsigned k = lead ? 1 : 0;
    for (const char* c = text; *c != '\0' && k < nibbles; ++c, ++k) {
        // The low four bits of an ASCII digit are its value ('7' is 0x37). Other characters are
        // not rejected and also contribute their low four bits.
        unsigned char v = static_cast<unsigned char>(*c) & 0x0F;
        bcd[k / 2] |= (k & 1u) != 0 ? v : static_cast<unsigned char>(v << 4);
    }
    return 0;
}

int CcdrBCDField::CalcBCDLen(int n) const {
    // Rounds up, since an odd last digit still takes a byte: 11 digits need 6.
    return (n + 1) / 2;
}

int CcdrBCDField::Str2Bin(const char* text, unsigned maxBytes, char*) {
    if (text == nullptr) {
        return kFieldBadArg;
    }
    size_t width = std::strlen(text);
    if (width == 0 || width > kBcdDigits) {
        return kFieldNoRoom;
    }
    int bytes = CalcBCDLen(static_cast<int>(width));
    if (static_cast<unsigned>(bytes) > maxBytes) {
        return kFieldNoRoom;
    }
    m_nWidth = static_cast<unsigned>(width);
    m_nValueBytes = static_cast<unsigned>(bytes);
    // The full 20 bytes are rewritten rather than just the value's own, because comparing two
    // fields reads all 20 and would otherwise see digits of an earlier value.
    Str2BCD(text, 0, m_abValue, false, kBcdBytes);
    // This second packing lets a value be compared from an odd record digit without shifting the
    // record. Both packings must change together.
    Str2BCD(text, 0, m_abShifted, true, kBcdBytes);
    return 0;
}

int CcdrBCDField::Bin2Str(unsigned n, const char* bcd) {
    return Bin2Str(m_szText, n, 0, sizeof(m_szText), bcd);
}

int CcdrBCDField::Bin2Txt(char* out, int size) {
    return Bin2Str(out, m_nWidth, 0, size, reinterpret_cast<const char*>(m_abValue));
}

// Loads only m_abValue and its byte count. m_nWidth and m_abShifted keep what the last text set,
// so the key is meant for comparing two fields, which reads m_abValue alone.
int CcdrBCDField::File2Type(const char* rec, int first, int count, void*) {
    if (rec == nullptr || first < 0 || count < 0) {
        return kFieldBadArg;
    }
    if (static_cast<unsigned>(count) > kBcdDigits) {
        return kFieldNoRoom;
    }
    const unsigned char* src = reinterpret_cast<const unsigned char*>(rec);
    std::memset(m_abValue, 0, sizeof(m_abValue));
    for (unsigned i = 0; i < static_cast<unsigned>(count); ++i) {
        // Copying digit by digit moves a column that starts in a low nibble to a high one, so that
        // keys from any start position can be compared bytewise.
        unsigned d = Digit(src, static_cast<unsigned>(first) + i);
        m_abValue[i / 2] |= static_cast<unsigned char>((i & 1u) != 0 ? d : d << 4);
    }
    m_nValueBytes = static_cast<unsigned>(CalcBCDLen(count));
    return 0;
}

void CcdrBCDField::SetStrLen(unsigned first, unsigned count) {
    m_nFirst = first;
    // The comparisons cover the column's digits and never more: a shorter value compares as if
    // filled with zero digits, a longer one is told apart by its length (CompareRecord).
    m_nLast = count;
}

int CcdrBCDField::IsMiddle(const char* raw, unsigned first, unsigned count) {
    unsigned end = first + count;
    // Rules out the cases where end - m_nWidth would wrap below zero and send the loop far past
    // the record.
    if (end == 0 || end < m_nWidth || m_nWidth > count) {
        return -1;
    }
    int result = -1;
    // The last start is included: with end 11 and width 3, positions 0 to 8 are tried. The start
    // moves by one digit, so the tests alternate between the two packings.
    for (unsigned i = 0; i <= end - m_nWidth; ++i) {
        result = MaskMemCmp(raw, i, m_nWidth);
        if (result == 0) {
            return 0;
        }
    }
    // No position matched, so this is the result of the last one tried; only 0 means found.
    return result;
}

int CcdrBCDField::MaskMemCmp(const char* p, unsigned first, unsigned count) const {
    if (p == nullptr) {
        return kFieldBadArg;
    }
    if (!RangeFits(first, count)) {
        return kFieldNoRoom;
    }
    DigitRange r = RangeOf(first, count);
    // Picks the packing whose nibbles line up with the record. For the value 5678 at digit 3, the
    // bytes 05 67 80 are compared with record bytes 1 to 3 under the masks 0x0F, 0xFF and 0xF0.
    const unsigned char* value = (first & 1u) != 0 ? m_abShifted : m_abValue;
    return MaskMemCmp(reinterpret_cast<const unsigned char*>(p) + r.offset, value, r.firstMask,
                      r.lastMask, count == 0 ? 0 : r.bytes);
}

int CcdrBCDField::MaskMemCmp(const char* p) const {
    return MaskMemCmp(p, m_nFirst, m_nLast);
}

// Sign-carrying comparison of the value with the record digits of the range (value minus
// record). valid is false for a null raw or a range beyond the value's storage.
int CcdrBCDField::CompareRecord(const char* raw, bool& valid) const {
    // Null and oversized ranges are settled here because the error codes of MaskMemCmp are
    // negative and would otherwise read as "value is less".
    valid = raw != nullptr && RangeFits(m_nFirst, m_nLast);
    if (!valid) {
        return 0;
    }
    // An empty range is taken as equal here, since MaskMemCmp reports an error for zero bytes.
    int c = m_nLast == 0 ? 0 : MaskMemCmp(raw, m_nFirst, m_nLast);
    // Example: a 12-digit value whose first 11 digits equal an 11-digit column is greater. A
    // 3-digit value such as 138 is compared as 13800000000.
    if (c == 0 && m_nWidth > m_nLast) {
        c = 1;  // equal over the column, but the value has more digits
    }
    return c;
}

bool CcdrBCDField::operator==(const char* raw) const {
    bool valid;
    int c = CompareRecord(raw, valid);
    return valid && c == 0;
}
bool CcdrBCDField::operator<(const char* raw) const {
    bool valid;
    int c = CompareRecord(raw, valid);
    return valid && c < 0;
}
bool CcdrBCDField::operator<=(const char* raw) const {
    bool valid;
    int c = CompareRecord(raw, valid);
    return valid && c <= 0;
}
bool CcdrBCDField::operator>(const char* raw) const {
    bool valid;
    int c = CompareRecord(raw, valid);
    return valid && c > 0;
}
bool CcdrBCDField::operator>=(const char* raw) const {
    bool valid;
    int c = CompareRecord(raw, valid);
    return valid && c >= 0;
}
int CcdrBCDField::operator-(const char* raw) const {
    bool valid;
    int c = CompareRecord(raw, valid);
    // An invalid comparison counts as different, in line with operator== answering false.
    return !valid || c != 0 ? 1 : 0;
}
bool CcdrBCDField::operator==(const CcdrBCDField& other) const {
    // Digits are aligned from the front, so the order is that of text and not of numbers: 9 packs
    // to 90 and sorts after 10.
    return std::memcmp(m_abValue, other.m_abValue, sizeof(m_abValue)) == 0;
}
bool CcdrBCDField::operator<(const CcdrBCDField& other) const {
    return std::memcmp(m_abValue, other.m_abValue, sizeof(m_abValue)) < 0;
}
bool CcdrBCDField::operator<=(const CcdrBCDField& other) const {
    return std::memcmp(m_abValue, other.m_abValue, sizeof(m_abValue)) <= 0;
}
int CcdrBCDField::operator-(const CcdrBCDField& other) const {
    return Sign(std::memcmp(m_abValue, other.m_abValue, sizeof(m_abValue)));
}

// ---- CcdrByteFlag ----

CcdrByteFlag& CcdrByteFlag::operator=(const char* text) {
    Str2Bin(text);
    return *this;
}

int CcdrByteFlag::Str2Bin(const char* text) {
    if (text == nullptr) {
        return kFieldBadArg;
    }
    // Any non-zero number stores the mask itself and not 1, so that the value can be compared
    // directly with a masked record byte.
    m_bValue = std::atoi(text) != 0 ? Mask() : 0;
    return 0;
}

int CcdrByteFlag::Bin2Unl(char* out, int a, intptr_t b, unsigned& room, const unsigned char* raw,
                          char sep) {
    return FinishUnl(Bin2Tbl(out, a, b, room, raw, sep), out, room, sep);
}

int CcdrByteFlag::File2Str(char* out, const char* raw, int size, int, int) {
    return Bin2Str(out, Mask(), 0, size, raw);
}

int CcdrByteFlag::Bin2Tbl(char* out, int, intptr_t masks, unsigned& room, const unsigned char* b,
                          char sep) {
    // The integer argument carries the address of a mask list, which must end with 0 because the
    // loop has no other limit.
    const int* list = reinterpret_cast<const int*>(masks);
    if (list == nullptr || list[0] == 0) {
        return static_cast<signed char>(sep);
    }
    if (out == nullptr || b == nullptr) {
        return kFieldBadArg;
    }
    const char sepText[2] = {sep, '\0'};
    // Example: the byte 0x05 with masks 1, 2, 4 and the separator '|' appends "1|0|1|".
    for (; *list != 0; ++list) {
        unsigned mask = static_cast<unsigned>(*list);
        int added = AppendText(out, (b[0] & mask) == mask ? "1" : "0", room);
        if (added >= 0) {
            added = AppendText(out, sepText, room);
        }
        if (added < 0) {
            return added;
        }
    }
    return static_cast<signed char>(sep);
}

int CcdrByteFlag::Str2Bin(const char* text, char mask, unsigned char& b) {
    if (text == nullptr) {
        return kFieldBadArg;
    }
    // Bits are only set and never cleared, so several flags can be gathered into one byte by
    // repeated calls; the caller provides the starting value.
    if (text[0] == '1') {
        b = static_cast<unsigned char>(b | static_cast<unsigned char>(mask));
    }
    return b;
}

int CcdrByteFlag::Bin2Str(char* out, unsigned mask, int, int size, const char* b) {
    if (out == nullptr || b == nullptr) {
        return kFieldBadArg;
    }
    // Two bytes are needed, one for the flag and one for the terminator; a shorter bound fails
    // before anything is written.
    if (TextBound(out, size, m_szText, sizeof(m_szText)) < 2) {
        return kFieldNoRoom;
    }
    // A mask of several bits needs them all: the byte 0x01 under mask 0x03 gives "0".
    bool set = (static_cast<unsigned char>(b[0]) & mask) == mask;
    out[0] = set ? '1' : '0';
    out[1] = '\0';
    return 0;
}

int CcdrByteFlag::Bin2Str(int mask, const char* b) {
    return Bin2Str(m_szText, static_cast<unsigned>(mask), 0, 0, b);
}

int CcdrByteFlag::File2Type(const char* rec, int, int, void*) {
    if (rec == nullptr) {
        return kFieldBadArg;
    }
    // Neighbouring flags in the byte are kept too, which is why comparing two fields masks both
    // sides.
    m_bValue = static_cast<unsigned char>(rec[0]);
    return 0;
}

int CcdrByteFlag::Bin2Txt(char* out, int size) {
    const char value = static_cast<char>(m_bValue);
    return Bin2Str(out, Mask(), 0, size, &value);
}

bool CcdrByteFlag::operator==(const char* raw) const {
    // Only the record byte is masked, so m_bValue must already lie within the mask, as it does
    // after Str2Bin.
    return raw != nullptr && m_bValue == (static_cast<unsigned char>(raw[0]) & Mask());
}
bool CcdrByteFlag::operator<(const char* raw) const {
    return raw != nullptr && m_bValue < (static_cast<unsigned char>(raw[0]) & Mask());
}
bool CcdrByteFlag::operator<=(const char* raw) const {
    return raw != nullptr && m_bValue <= (static_cast<unsigned char>(raw[0]) & Mask());
}
bool CcdrByteFlag::operator>(const char* raw) const {
    return raw != nullptr && m_bValue > (static_cast<unsigned char>(raw[0]) & Mask());
}
bool CcdrByteFlag::operator>=(const char* raw) const {
    return raw != nullptr && m_bValue >= (static_cast<unsigned char>(raw[0]) & Mask());
}
int CcdrByteFlag::operator-(const char* raw) const {
    return *this == raw ? 0 : 1;
}
bool CcdrByteFlag::operator==(const CcdrByteFlag& other) const {
    return (m_bValue & Mask()) == (other.m_bValue & Mask());
}
bool CcdrByteFlag::operator<(const CcdrByteFlag& other) const {
    return (m_bValue & Mask()) < (other.m_bValue & Mask());
}
bool CcdrByteFlag::operator<=(const CcdrByteFlag& other) const {
    return (m_bValue & Mask()) <= (other.m_bValue & Mask());
}
int CcdrByteFlag::operator-(const CcdrByteFlag& other) const {
    return (m_bValue & Mask()) - (other.m_bValue & Mask());
}

// ---- CcdrByteMask ----

CcdrByteMask& CcdrByteMask::operator=(const char* text) {
    Str2Bin(text);
    return *this;
}

int CcdrByteMask::Str2Bin(const char* text) {
    if (text == nullptr) {
        return kFieldBadArg;
    }
    // The signed byte's bit pattern, shifted in unsigned arithmetic.
    unsigned v = static_cast<unsigned char>(static_cast<signed char>(std::atoi(text)));
    int shift = Shift();
    // The mask is not applied: "3" with shift 4 stores 0x30, and a number too large for its group
    // keeps bits that no masked record byte can equal.
    m_bValue = shift >= 8 ? 0 : static_cast<unsigned char>((v << shift) & 0xFFu);
    return 0;
}

int CcdrByteMask::Bin2Unl(char* out, int a, intptr_t b, unsigned& room, const unsigned char* raw,
                          char sep) {
    // For this class b carries the shift itself; the cast selects the Bin2Tbl that takes two ints.
    return FinishUnl(Bin2Tbl(out, a, static_cast<int>(b), room, raw, sep), out, room, sep);
}

int CcdrByteMask::File2Str(char* out, const char* raw, int size, int, int) {
    return Bin2Str(out, Mask(), Shift(), size, raw);
}

int CcdrByteMask::Bin2Tbl(char* out, int mask, int shift, unsigned& room, const unsigned char* b,
                          char) {
    int result =
        Bin2Str(m_szText, static_cast<unsigned>(mask), shift, 0, reinterpret_cast<const char*>(b));
    if (result < 0) {
        return result;
    }
    int added = AppendText(out, m_szText, room);
    return added < 0 ? added : 0;
}

int CcdrByteMask::Bin2Str(char* out, unsigned mask, int shift, int size, const char* b) {
    if (out == nullptr || b == nullptr) {
        return kFieldBadArg;
    }
    unsigned v = Group(static_cast<unsigned char>(b[0]), mask, shift);
    int written =
        BoundedItoa(static_cast<int>(v), out, TextBound(out, size, m_szText, sizeof(m_szText)), 10);
    return written < 0 ? written : 0;
}

int CcdrByteMask::Bin2Str(int mask, const char* b) {
    unsigned char m = static_cast<unsigned char>(mask);
    // The shift comes from the mask here and not from the header. Mask 0x30 gives 4, so the byte
    // 0x25 prints as 2.
    return Bin2Str(m_szText, m, ShiftByMask(m), 0, b);
}

int CcdrByteMask::File2Type(const char* rec, int, int, void*) {
    if (rec == nullptr) {
        return kFieldBadArg;
    }
    m_bValue = static_cast<unsigned char>(rec[0]);
    return 0;
}

int CcdrByteMask::Bin2Txt(char* out, int size) {
    const char value = static_cast<char>(m_bValue);
    return Bin2Str(out, Mask(), Shift(), size, &value);
}

int CcdrByteMask::ShiftByMask(unsigned char mask) {
    // Without this exit a mask of 0 would keep the loop below running forever, as no set bit would
    // ever reach the bottom.
    if (mask == 0) {
        return 0;
    }
    int shift = 0;
    while ((mask & 1u) == 0) {
        mask = static_cast<unsigned char>(mask >> 1);
        ++shift;
    }
    return shift;
}

bool CcdrByteMask::operator==(const char* raw) const {
    return raw != nullptr && m_bValue == (static_cast<unsigned char>(raw[0]) & Mask());
}
bool CcdrByteMask::operator<(const char* raw) const {
    return raw != nullptr && m_bValue < (static_cast<unsigned char>(raw[0]) & Mask());
}
bool CcdrByteMask::operator<=(const char* raw) const {
    return raw != nullptr && m_bValue <= (static_cast<unsigned char>(raw[0]) & Mask());
}
bool CcdrByteMask::operator>(const char* raw) const {
    return raw != nullptr && m_bValue > (static_cast<unsigned char>(raw[0]) & Mask());
}
bool CcdrByteMask::operator>=(const char* raw) const {
    return raw != nullptr && m_bValue >= (static_cast<unsigned char>(raw[0]) & Mask());
}
int CcdrByteMask::operator-(const char* raw) const {
    return *this == raw ? 0 : 1;
}
bool CcdrByteMask::operator==(const CcdrByteMask& other) const {
    // Both sides are masked because File2Type stores the whole byte; the group stays in place,
    // which does not change its order.
    return (m_bValue & Mask()) == (other.m_bValue & Mask());
}
bool CcdrByteMask::operator<(const CcdrByteMask& other) const {
    return (m_bValue & Mask()) < (other.m_bValue & Mask());
}
bool CcdrByteMask::operator<=(const CcdrByteMask& other) const {
    return (m_bValue & Mask()) <= (other.m_bValue & Mask());
}
int CcdrByteMask::operator-(const CcdrByteMask& other) const {
    return (m_bValue & Mask()) - (other.m_bValue & Mask());
}

// ---- CcdrDateField ----

CcdrDateField& CcdrDateField::operator=(const char* text) {
    Str2Bin(text);
    return *this;
}

int CcdrDateField::Str2Bin(const char* text) {
    return Str2Bin(text, sizeof(m_abDate), reinterpret_cast<char*>(m_abDate));
}

int CcdrDateField::FileNameByField(char* out, unsigned size, const unsigned char* d) {
    if (out == nullptr || d == nullptr) {
        return kFieldBadArg;
    }
    // Six unsigned bytes of up to three digits after the "20" take at most 20 characters, so the
    // text is complete here and is cut only on the way to out.
    char text[48];
    std::snprintf(text, sizeof(text), "20%.2u%.2u%.2u%.2u%.2u%.2u", unsigned{d[0]}, unsigned{d[1]},
                  unsigned{d[2]}, unsigned{d[3]}, unsigned{d[4]}, unsigned{d[5]});
    CopyCut(out, TextBound(out, static_cast<long>(size), m_szText, sizeof(m_szText)), text);
    return 0;
}

int CcdrDateField::Bin2Unl(char* out, int a, intptr_t b, unsigned& room, const unsigned char* raw,
                           char sep) {
    return FinishUnl(Bin2Tbl(out, a, static_cast<int>(b), room, raw, sep), out, room, sep);
}

int CcdrDateField::File2Str(char* out, const char* raw, int size, int, int) {
    return Bin2Str(out, 0, 0, size, raw);
}

int CcdrDateField::Str2Bin(const char* text, unsigned maxBytes, char* out) {
    if (text == nullptr || out == nullptr) {
        return kFieldBadArg;
    }
    size_t len = std::strlen(text);
    if (len < 2) {
        return kFieldBadArg;
    }
    // A limit of 0 or above 7 becomes 7, the number of bytes a date holds.
    unsigned limit = maxBytes == 0 || maxBytes > sizeof(m_abDate) ? sizeof(m_abDate) : maxBytes;
    int count = 0;
    // In "2024-03-07 09:05:00" the parts start at 2, 5, 8, 11, 14 and 17. Each needs two digits
    // and one separating character; without separators %d would read on through the following
    // digits.
    for (size_t pos = 2; pos < len && static_cast<unsigned>(count) < limit; pos += 3) {
        int part;
        if (std::sscanf(text + pos, "%d", &part) != 1) {
            break;
        }
        out[count++] = static_cast<char>(part);
    }
    // A partial text leaves the later bytes of out untouched, so this count is what confines
    // comparisons with records to the bytes given.
    m_nDateLen = count;
    return 0;
}

int CcdrDateField::Bin2Str(char* out, unsigned, int, int size, const char* d) {
    if (out == nullptr || d == nullptr) {
        return kFieldBadArg;
    }
    const signed char* s = reinterpret_cast<const signed char*>(d);
    char text[48];
    // Signed bytes can print a minus sign (0xFF gives -01). Even then the text has at most 31
    // characters and fits the local buffer.
    std::snprintf(text, sizeof(text), "20%.2d-%.2d-%.2d %.2d:%.2d:%.2d", s[0], s[1], s[2], s[3],
                  s[4], s[5]);
    CopyCut(out, TextBound(out, size, m_szText, sizeof(m_szText)), text);
    return 0;
}

int CcdrDateField::Bin2Str(int, const char* d) {
    return Bin2Str(m_szText, 0, 0, sizeof(m_szText), d);
}

int CcdrDateField::Bin2Txt(char* out, int size) {
    return Bin2Str(out, 0, 0, size, reinterpret_cast<const char*>(m_abDate));
}

int CcdrDateField::Bin2Tbl(char* out, int, int, unsigned& room, const unsigned char* d, char) {
    int result = Bin2Str(m_szText, 0, 0, sizeof(m_szText), reinterpret_cast<const char*>(d));
    if (result < 0) {
        return result;
    }
    int added = AppendText(out, m_szText, room);
    return added < 0 ? added : 0;
}

int CcdrDateField::File2Type(const char* rec, int, int, void*) {
    if (rec == nullptr) {
        return kFieldBadArg;
    }
    // Reads seven bytes, so rec must point to at least that many. m_nDateLen is not changed, and
    // comparing two dates does not use it.
    std::memcpy(m_abDate, rec, sizeof(m_abDate));
    return 0;
}

// The bytes run from year to second, so their byte order is the order in time. With three bytes
// set from "2024-03-07", any time on that day is equal.
int CcdrDateField::CompareRaw(const char* raw) const {
    // m_nDateLen is a public member, so it is held to 0..7 before it is used as a length.
    size_t n = m_nDateLen < 0 ? 0
               : static_cast<size_t>(m_nDateLen) > sizeof(m_abDate)
                   ? sizeof(m_abDate)
                   : static_cast<size_t>(m_nDateLen);
    // With no date bytes set, the value is equal to any record that is not null.
    return n == 0 ? 0 : std::memcmp(m_abDate, raw, n);
}

bool CcdrDateField::operator==(const char* raw) const {
    return raw != nullptr && CompareRaw(raw) == 0;
}
bool CcdrDateField::operator<(const char* raw) const {
    return raw != nullptr && CompareRaw(raw) < 0;
}
bool CcdrDateField::operator<=(const char* raw) const {
    return raw != nullptr && CompareRaw(raw) <= 0;
}
bool CcdrDateField::operator>(const char* raw) const {
    return raw != nullptr && CompareRaw(raw) > 0;
}
bool CcdrDateField::operator>=(const char* raw) const {
    return raw != nullptr && CompareRaw(raw) >= 0;
}
int CcdrDateField::operator-(const char* raw) const {
    // The sign is turned round: a value later than the record gives -1, an earlier one 1.
    return raw != nullptr ? -Sign(CompareRaw(raw)) : -1;
}
bool CcdrDateField::operator==(const CcdrDateField& other) const {
    return std::memcmp(m_abDate, other.m_abDate, sizeof(m_abDate)) == 0;
}
bool CcdrDateField::operator<(const CcdrDateField& other) const {
    return std::memcmp(m_abDate, other.m_abDate, sizeof(m_abDate)) < 0;
}
bool CcdrDateField::operator<=(const CcdrDateField& other) const {
    return std::memcmp(m_abDate, other.m_abDate, sizeof(m_abDate)) <= 0;
}
int CcdrDateField::operator-(const CcdrDateField& other) const {
    return Sign(std::memcmp(m_abDate, other.m_abDate, sizeof(m_abDate)));
}
