/*
 * Converts rows of nine decimal numbers into binary records of nine big-endian 32-bit values,
 * prints such records back as text, and describes their columns. The metersColumns table drives
 * all of it: names, sort types and offsets come from there, and both conversions walk it in order.
 * On the way in, ReadField parses one field and hands back where the next begins, and the record
 * reaches the caller only once all nine have been read.
 */
#include "unload/meters_record.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/vantilo/log.h"
#include "platform/vantilo/text.h"
#include "unload/ivc_record.h"

// The table order is also the field order of a text row. The entries must cover the record without
// gaps (32 + 4 = 36 bytes), since Unl2Bin fills its buffer only through these offsets.
const TagColumn metersColumns[kMetersColumnCount] = {
    {"Subscriber", 4, 0, 4}, {"N", 4, 4, 4},        {"LastDate", 4, 8, 4},
    {"Meters1", 4, 12, 4},   {"Meters2", 4, 16, 4}, {"Meters3", 4, 20, 4},
    {"Meters4", 4, 24, 4},   {"Meters5", 4, 28, 4}, {"CRC", 4, 32, 4},
};

namespace {

// One field of text (from p up to sep, CR, LF or the end) as a 32-bit value: -2147483648 to
// 4294967295, a negative number taken as its 32 bits; an empty field is 0. end gets the place
// after the field's separator. false when the field is not such a number.
bool ReadField(const char* p, char sep, uint32_t& value, const char*& end) {
    const char* e = p;
    while (*e != '\0' && *e != sep && *e != '\r' && *e != '\n') {
        ++e;
    }
    // At CR, LF or the end of the text, end stays put, so later calls find empty fields: "7|5"
    // gives 7, 5 and then seven zeros.
    end = *e == sep ? e + 1 : e;
    char text[24];
    const size_t n = static_cast<size_t>(e - p);
    value = 0;
    if (n == 0) {
        return true;
    }
    // A field of 24 or more characters is refused even if leading zeros keep its value small.
    if (n >= sizeof text) {
        return false;
    }
    memcpy(text, p, n);
    text[n] = '\0';
    const bool negative = text[0] == '-';
    const char* digits = negative || text[0] == '+' ? text + 1 : text;
    if (*digits < '0' || *digits > '9') {
        return false;  // strtoull would take blanks or a second sign
    }
    // strtoull sets errno but does not clear it, so an old ERANGE would refuse a good field.
    errno = 0;
    char* stop = nullptr;
    const unsigned long long v = strtoull(digits, &stop, 10);
    // Fields are not trimmed here, so "5 " stops at the blank and is refused.
    if (*stop != '\0' || errno == ERANGE) {
        return false;
    }
    if (negative) {
        if (v > 2147483648ULL) {
            return false;
        }
        // Unsigned subtraction wraps, so -1 becomes 0xFFFFFFFF, the same bytes as 4294967295.
        value = static_cast<uint32_t>(0u - static_cast<uint32_t>(v));
        return true;
    }
    if (v > 0xFFFFFFFFULL) {
        return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

CMetersRecord::~CMetersRecord() {}

int CMetersRecord::Header2Sort(int col, CHeaderItem& h) {
    return ColumnSortType(metersColumns, kMetersColumnCount, col, h);
}

int CMetersRecord::GetFieldOffset(int col, unsigned& offset, unsigned& size) const {
    return ColumnPlace(metersColumns, kMetersColumnCount, col, offset, size);
}

int CMetersRecord::GetColNames(char* out, int room, char sep) {
    return AppendColumnTexts(metersColumns, kMetersColumnCount, out, room, sep, false);
}

int CMetersRecord::GetColTypes(char* out, int room, char sep) {
    return AppendColumnTexts(metersColumns, kMetersColumnCount, out, room, sep, true);
}

int CMetersRecord::GetColTypes(char* names, int nroom, char* types, int troom, char sep) {
    GetColNames(names, nroom, sep);
    return GetColTypes(types, troom, sep);
}

int CMetersRecord::Bin2Unl(const char* rec, char* out, unsigned&, unsigned& room, char sep) {
    if (rec == nullptr || out == nullptr) {
        return -6;
    }
    int r = 0;
    for (const TagColumn& c : metersColumns) {
        r = m_Digit.Bin2Unl(out, 10, -1, room,
                            reinterpret_cast<const unsigned char*>(rec) + c.bOffset, sep);
    }
    return r;
}

// Splits on '|' whatever separator the caller passes. rec must have room for kMetersRecordSize
// bytes, as the size argument is not consulted.
int CMetersRecord::Unl2Bin(char* rec, const char* text, unsigned&, unsigned&, char) {
    if (rec == nullptr || text == nullptr) {
        return -6;
    }
    // Filled first and copied at the end, so a refused row leaves rec unchanged.
    unsigned char bytes[kMetersRecordSize];
    const char* p = text;
    for (const TagColumn& c : metersColumns) {
        uint32_t v = 0;
        const char* next = nullptr;
        if (!ReadField(p, '|', v, next)) {
            char line[160];
            // The quoted text is the start of the whole row, cut to 64 characters to fit the line;
            // the column name tells which field failed.
            snprintf(line, sizeof line, "%s of \"%.64s\" is not a 32-bit number: row refused",
                     c.lpszName, text);
            gfWriteLogItem(kDravolinUnloadLog, -5, "Meters record", line);
            return -5;
        }
        p = next;
        // Shifting fixes the high byte first whatever the machine's byte order: 258 is stored as
        // 0, 0, 1, 2.
        bytes[c.bOffset] = static_cast<unsigned char>(v >> 24);
        bytes[c.bOffset + 1] = static_cast<unsigned char>(v >> 16);
        bytes[c.bOffset + 2] = static_cast<unsigned char>(v >> 8);
        bytes[c.bOffset + 3] = static_cast<unsigned char>(v);
    }
    memcpy(rec, bytes, sizeof bytes);
    return kMetersRecordSize;
}
