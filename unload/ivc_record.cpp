#include "unload/ivc_record.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/vantilo/log.h"
#include "platform/vantilo/sstring.h"
#include "platform/vantilo/text.h"

const TagColumn ivcColumns[kIvcColumnCount] = {
    {"Type", 1, 0, 2},      {"National Number", 1, 2, 11}, {"Counter1", 1, 13, 13},
    {"Counter2", 1, 26, 5}, {"Blank", 0, 31, 2},
};

const char kDravolinUnloadLog[] = "\\Log\\DravolinUnloadLog.txt";

namespace {

constexpr int kRowRefused = -5;
constexpr size_t kNumberLength = 10;

// One field of a text row: its bytes without the blanks and tabs around them.
struct Field {
    const char* p = "";
    size_t n = 0;
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The first count fields of text: split on sep, the row ending at its first CR or LF; fields
// past the row's end are empty.
void SplitRow(const char* text, char sep, Field* fields, int count) {
    const char* p = text;
    for (int i = 0; i < count; ++i) {
        const char* end = p;
        while (*end != '\0' && *end != sep && *end != '\r' && *end != '\n') {
            ++end;
        }
        const char* first = p;
        const char* last = end;
        while (first < last && IsBlank(*first)) {
            ++first;
        }
        while (last > first && IsBlank(last[-1])) {
            --last;
        }
        fields[i].p = first;
        fields[i].n = static_cast<size_t>(last - first);
        p = *end == sep ? end + 1 : end;
    }
}

enum class Parse { kOk, kNotNumber, kNegative, kTooLarge };

// A decimal field: an empty field is 0; digits with an optional sign, nothing else. A value
// beyond 64 bits is kTooLarge, any value below 0 kNegative (value is then 0).
Parse ParseNumber(const Field& f, uint64_t& value) {
    value = 0;
    if (f.n == 0) {
        return Parse::kOk;
    }
    char text[32];
    if (f.n >= sizeof text) {
        // Too long for any 64-bit number; still refuse text that is not a number at all.
        for (size_t i = 0; i < f.n; ++i) {
            const char c = f.p[i];
            if (!((c >= '0' && c <= '9') || (i == 0 && (c == '+' || c == '-')))) {
                return Parse::kNotNumber;
            }
        }
        return f.p[0] == '-' ? Parse::kNegative : Parse::kTooLarge;
    }
    memcpy(text, f.p, f.n);
    text[f.n] = '\0';
    const char* digits = text[0] == '+' || text[0] == '-' ? text + 1 : text;
    if (*digits < '0' || *digits > '9') {
        return Parse::kNotNumber;  // strtoull would skip blanks or take a second sign
    }
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = strtoull(digits, &end, 10);
    if (*end != '\0') {
        return Parse::kNotNumber;
    }
    if (text[0] == '-') {
        return v == 0 ? Parse::kOk : Parse::kNegative;
    }
    if (errno == ERANGE) {
        return Parse::kTooLarge;
    }
    value = v;
    return Parse::kOk;
}

void Log(int code, const char* text) {
    gfWriteLogItem(kDravolinUnloadLog, code, "IVC record", text);
}

// A field as text for a log line (cut to what a line should carry).
void FieldText(const Field& f, char* out, size_t size) {
    snprintf(out, size, "%.*s", static_cast<int>(f.n < 64 ? f.n : 64), f.p);
}

// A counter of at most max: an unreadable one refuses the row; a negative one is held at 0 and
// one beyond max at max, both logged.
bool ReadCounter(const Field& f, const char* name, uint64_t max, uint64_t& value) {
    char shown[80];
    char line[160];
    switch (ParseNumber(f, value)) {
        case Parse::kOk:
            if (value <= max) {
                return true;
            }
            [[fallthrough]];  // beyond the field's digits
        case Parse::kTooLarge:
            FieldText(f, shown, sizeof shown);
            snprintf(line, sizeof line, "%s %s beyond %" PRIu64 ": written as %" PRIu64, name,
                     shown, max, max);
            Log(0, line);
            value = max;
            return true;
        case Parse::kNegative:
            FieldText(f, shown, sizeof shown);
            snprintf(line, sizeof line, "%s %s below 0: written as 0", name, shown);
            Log(0, line);
            value = 0;
            return true;
        case Parse::kNotNumber:
            break;
    }
    FieldText(f, shown, sizeof shown);
    snprintf(line, sizeof line, "%s \"%s\" is not a number: row refused", name, shown);
    Log(kRowRefused, line);
    return false;
}

}  // namespace

CIVCRecord::~CIVCRecord() {}

int CIVCRecord::ReadBuffer(const char* file, char* buffer, unsigned size, unsigned long& position,
                           bool next, const char* mode) {
    const int r = CRecordFile::ReadBuffer(
        file, buffer, size < static_cast<unsigned>(kIvcRecordSize) ? size : kIvcRecordSize,
        position, next, mode);
    if (r < 0) {
        m_nReadStop = r;
        return r;
    }
    if (r > 0 && r < kIvcRecordSize) {
        // A record cut short is no row: its fields would be read past its end.
        m_nReadStop = -3;
        return 0;
    }
    return r;
}

int CIVCRecord::Header2Sort(int col, CHeaderItem& h) {
    return ColumnSortType(ivcColumns, kIvcColumnCount, col, h);
}

int CIVCRecord::GetFieldOffset(int col, unsigned& offset, unsigned& size) const {
    return ColumnPlace(ivcColumns, kIvcColumnCount, col, offset, size);
}

int CIVCRecord::GetColNames(char* out, int room, char sep) {
    return AppendColumnTexts(ivcColumns, kIvcColumnCount, out, room, sep, false);
}

int CIVCRecord::GetColTypes(char* out, int room, char sep) {
    return AppendColumnTexts(ivcColumns, kIvcColumnCount, out, room, sep, true);
}

int CIVCRecord::GetColTypes(char* names, int nroom, char* types, int troom, char sep) {
    GetColNames(names, nroom, sep);
    return GetColTypes(types, troom, sep);
}

int CIVCRecord::Bin2Unl(const char* rec, char* out, unsigned&, unsigned& room, char) {
    if (rec == nullptr || out == nullptr) {
        return -6;
    }
    if (room == 0) {
        return -9;
    }
    const int n = snprintf(out, room, "%2.2s|%-10.10s|%13.13s|%5.5s|%2.2s|", rec, rec + 2, rec + 13,
                           rec + 26, rec + 31);
    return n < 0 || static_cast<unsigned>(n) >= room ? -9 : n;
}

int CIVCRecord::Unl2Bin(char* rec, const char* text, unsigned& size, unsigned&, char sep) {
    if (rec == nullptr || text == nullptr) {
        return -6;
    }
    if (size < static_cast<unsigned>(kIvcRecordSize)) {
        return -9;
    }
    Field f[4];
    SplitRow(text, sep, f, 4);
    char shown[80];
    char line[160];
    uint64_t type = 0;
    const Parse t = ParseNumber(f[0], type);
    if (t != Parse::kOk || type > 99) {
        FieldText(f[0], shown, sizeof shown);
        snprintf(line, sizeof line, "Type \"%s\" is not a number of 0 to 99: row refused", shown);
        Log(kRowRefused, line);
        return kRowRefused;
    }
    if (f[1].n > kNumberLength) {
        // Cut to 10 characters, the number would be another subscriber's.
        FieldText(f[1], shown, sizeof shown);
        snprintf(line, sizeof line, "National Number %s longer than 10 characters: row refused",
                 shown);
        Log(kRowRefused, line);
        return kRowRefused;
    }
    uint64_t counter1 = 0;
    uint64_t counter2 = 0;
    if (!ReadCounter(f[2], "Counter1", kIvcCounter1Max, counter1) ||
        !ReadCounter(f[3], "Counter2", kIvcCounter2Max, counter2)) {
        return kRowRefused;
    }
    char number[kNumberLength + 1];
    memcpy(number, f[1].p, f[1].n);
    number[f[1].n] = '\0';
    char record[kIvcRecordSize + 1];
    snprintf(record, sizeof record, "%.2u%10.10s %.13" PRIu64 "%.5u ", static_cast<unsigned>(type),
             number, counter1, static_cast<unsigned>(counter2));
    memcpy(rec, record, kIvcRecordSize);  // the 32 characters and the terminating zero
    return kIvcRecordSize;
}

int CIVCRecord::Unl2Bin(const char* text, tagIVCrec& rec) {
    unsigned size = kIvcRecordSize;
    unsigned len = 0;
    const int r = Unl2Bin(reinterpret_cast<char*>(&rec), text, size, len, '|');
    return r < 0 ? r : 0;
}
