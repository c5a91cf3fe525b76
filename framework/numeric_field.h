// The numeric field classes.
//
// CIntelDigit<T>: a number in host byte order, used for one-byte columns (column type code 7 as
// CIntelDigit<unsigned char>). CMPCDigit<T>: an unsigned number stored big-endian in one byte up
// to the full width of T (code 8 as CMPCDigit<unsigned short>, code 9 as CMPCDigit<unsigned int>).
//
// Both add slots 33 to 36 to those of CRecordField: 33 Bin2Tbl (the conversion Bin2Unl goes
// through), 34 Bin2Str (out, w, third, size, raw), 35 Bin2Str (w, raw) into the class's text
// buffer, 36 Bin2Txt (out, size). Every text conversion is bounded by the size its caller gives,
// or by the 32-byte text buffer when the caller passes 0 or writes into that buffer; a number
// that does not fit is refused with -8 and an empty text, never cut.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/record_field.h"

template <class T>
class FRAMEWORK_API CIntelDigit : public CRecordField {
  public:
    char m_szText[32];  // filled by the text conversions, returned by GetText
    T m_value;

    CIntelDigit() : m_szText(), m_value(0) {}
    explicit CIntelDigit(const CHeaderItem& header)
        : CRecordField(header), m_szText(), m_value(0) {}

    using CRecordField::Bin2Tbl;

    // Slot 7: the value is atoi(text) cut to T; returns the new value; -6 for null.
    int Str2Bin(const char* text) override {
        if (text == nullptr) {
            return kFieldBadArg;
        }
        m_value = static_cast<T>(std::atoi(text));
        return static_cast<int>(m_value);
    }
    char* GetText(int) override { return m_szText; }
    int GetMaxFieldSize() override { return 32; }
    int Bin2Unl(char* out, int a, intptr_t b, unsigned& room, const unsigned char* raw,
                char sep) override {
        return FinishUnl(Bin2Tbl(out, a, static_cast<int>(b), room, raw, sep), out, room, sep);
    }
    // Slot 25: the value is atoi(text) cut to T; out receives its low byte.
    int Str2Value(const char* text, int, int, int, void* out, int) override {
        if (text == nullptr || out == nullptr) {
            return kFieldBadArg;
        }
        m_value = static_cast<T>(std::atoi(text));
        *static_cast<unsigned char*>(out) = static_cast<unsigned char>(m_value);
        return 0;
    }
    // Slot 26: adds the first raw byte (nothing for null), wrapping at the width of T.
    int AddValue(const void* raw, int) override {
        unsigned add = raw != nullptr ? *static_cast<const unsigned char*>(raw) : 0u;
        m_value = static_cast<T>(m_value + add);
        return 0;
    }
    int Type2Bin(void* out, int) override {
        if (out == nullptr) {
            return kFieldBadArg;
        }
        *static_cast<unsigned char*>(out) = static_cast<unsigned char>(m_value);
        return 0;
    }
    // Slot 28: text of raw with the header's radix (param1) and no-byte number (param2).
    int File2Str(char* out, const char* raw, int n, int, int) override {
        return Bin2Str(out, m_header.m_bParam1, m_header.m_bParam2, n,
                       reinterpret_cast<const unsigned char*>(raw));
    }
    int Bin2Type(const void* raw, int, int, int) override {
        if (raw == nullptr) {
            return kFieldBadArg;
        }
        m_value = *static_cast<const unsigned char*>(raw);
        return 0;
    }
    int GetValue(void* out) override {
        if (out == nullptr) {
            return kFieldBadArg;
        }
        std::memcpy(out, &m_value, sizeof(T));
        return 0;
    }

    // Slot 33: the text of raw (radix w) into m_szText, appended to out under room. Returns
    // Bin2Str's result, or the append's negative code when out has no room for it.
    virtual int Bin2Tbl(char* out, int w, int /*scale*/, unsigned& room, const unsigned char* raw,
                        char /*sep*/) {
        int result = Bin2Str(m_szText, w, 0, 0, raw);
        if (result < 0) {
            return result;
        }
        int added = AppendText(out, m_szText, room);
        return added < 0 ? added : result;
    }
    // Slot 34: raw[0] (or fallback when raw is null) in radix w (0 means 10) into out.
    virtual int Bin2Str(char* out, int w, int fallback, int size, const unsigned char* raw) {
        if (out == nullptr) {
            return kFieldBadArg;
        }
        int number = raw != nullptr ? raw[0] : fallback;
        int written = BoundedItoa(number, out, TextBound(out, size, m_szText, sizeof(m_szText)),
                                  w == 0 ? 10 : w);
        return written < 0 ? written : 0;
    }
    // Slot 35: slot 34 into m_szText.
    virtual int Bin2Str(int w, const unsigned char* raw) { return Bin2Str(m_szText, w, 0, 0, raw); }
    // Slot 36: the value in decimal; out must hold 34 characters.
    virtual int Bin2Txt(char* out, int size) {
        if (size < 34) {
            return kFieldNoRoom;
        }
        if (out == nullptr) {
            return kFieldBadArg;
        }
        int written = BoundedItoa(static_cast<int>(m_value), out, static_cast<size_t>(size), 10);
        return written < 0 ? written : 0;
    }

    // The value against the first raw byte, both unsigned; a null raw answers false (-1 for -).
    bool operator==(const char* raw) const { return raw != nullptr && m_value == Byte(raw); }
    bool operator<(const char* raw) const { return raw != nullptr && m_value < Byte(raw); }
    bool operator<=(const char* raw) const { return raw != nullptr && m_value <= Byte(raw); }
    bool operator>(const char* raw) const { return raw != nullptr && m_value > Byte(raw); }
    bool operator>=(const char* raw) const { return raw != nullptr && m_value >= Byte(raw); }
    int operator-(const char* raw) const {
        return raw != nullptr ? static_cast<int>(m_value) - static_cast<int>(Byte(raw)) : -1;
    }
    bool operator==(const CIntelDigit& other) const { return m_value == other.m_value; }
    bool operator<(const CIntelDigit& other) const { return m_value < other.m_value; }
    bool operator<=(const CIntelDigit& other) const { return m_value <= other.m_value; }
    // The sort comparison: left value minus right value.
    int operator-(const CIntelDigit& other) const {
        return static_cast<int>(m_value) - static_cast<int>(other.m_value);
    }

  private:
    static unsigned char Byte(const char* raw) { return static_cast<unsigned char>(raw[0]); }
};

template <class T>
class FRAMEWORK_API CMPCDigit : public CRecordField {
  public:
    static constexpr int kWidth = static_cast<int>(sizeof(T));

    char m_szText[32];     // filled by the text conversions, returned by GetText
    char m_szPattern[32];  // the text last given to Str2Bin: the pattern of the "*" tests
    signed char m_nBytes;  // value bytes: 1 up to the width of T
    T m_value;             // the value bytes in record order (big-endian), m_nBytes significant

    CMPCDigit() : m_szText(), m_szPattern(), m_nBytes(kWidth), m_value(0) {}
    explicit CMPCDigit(const CHeaderItem& header)
        : CRecordField(header),
          m_szText(),
          m_szPattern(),
          m_nBytes(static_cast<signed char>(ByteCount(header.m_bParam1))),
          m_value(0) {}

    using CRecordField::Bin2Tbl;

    // Byte-count rule for a width-or-radix argument w: w below the width of T selects that many
    // bytes, anything else the full width.
    static int ByteCount(int w) { return w >= 1 && w < kWidth ? w : kWidth; }
    // Radix rule: w above the width of T and at most 31 is a radix; anything else is decimal.
    static int Radix(int w) { return w > kWidth && w <= 31 ? w : 10; }

    // Slot 7: keeps at most 31 characters of text as the pattern, takes the byte count from
    // param1 and the low bytes of atoi(text) big-endian as the value. Returns the byte count.
    int Str2Bin(const char* text) override {
        if (text == nullptr) {
            return kFieldBadArg;
        }
        std::strncpy(m_szPattern, text, sizeof(m_szPattern) - 1);
        m_szPattern[sizeof(m_szPattern) - 1] = '\0';
        m_nBytes = static_cast<signed char>(ByteCount(m_header.m_bParam1));
        StoreNumber(static_cast<uint32_t>(std::atoi(text)));
        return m_nBytes;
    }
    char* GetText(int) override { return m_szText; }
    int GetMaxFieldSize() override { return 32; }

    // Slots 21-23 print the value at raw over the column's own byte count (never past it) in
    // decimal into m_szText and look for the pattern there. The value and byte count of the
    // field are left as they are.
    // IsTop: the position of the pattern's first occurrence (0: the text begins with it), -1
    // when it does not occur.
    int IsTop(const char* raw, unsigned, unsigned) override {
        if (raw == nullptr) {
            return kFieldBadArg;
        }
        const char* found = std::strstr(PrintRaw(raw), m_szPattern);
        return found != nullptr ? static_cast<int>(found - m_szText) : -1;
    }
    // IsEnd: 0 when the text ends with the pattern, -1 when the pattern occurs elsewhere only,
    // -6 when it does not occur.
    int IsEnd(const char* raw, unsigned, unsigned) override {
        if (raw == nullptr) {
            return kFieldBadArg;
        }
        const char* text = PrintRaw(raw);
        if (std::strstr(text, m_szPattern) == nullptr) {
            return kFieldBadArg;
        }
        size_t lt = std::strlen(text);
        size_t lp = std::strlen(m_szPattern);
        return lp <= lt && std::memcmp(text + lt - lp, m_szPattern, lp) == 0 ? 0 : -1;
    }
    // IsInside: 0 when the pattern occurs, 1 when not.
    int IsInside(const char* raw, unsigned, unsigned) override {
        if (raw == nullptr) {
            return kFieldBadArg;
        }
        return std::strstr(PrintRaw(raw), m_szPattern) != nullptr ? 0 : 1;
    }
    int Bin2Unl(char* out, int a, intptr_t b, unsigned& room, const unsigned char* raw,
                char sep) override {
        return FinishUnl(Bin2Tbl(out, a, static_cast<int>(b), room, raw, sep), out, room, sep);
    }
    // Slot 25: the value is atoi(text); out receives it as the column's big-endian bytes.
    int Str2Value(const char* text, int, int, int, void* out, int) override {
        if (text == nullptr || out == nullptr) {
            return kFieldBadArg;
        }
        StoreNumber(static_cast<uint32_t>(std::atoi(text)));
        std::memcpy(out, &m_value, Bytes());
        return 0;
    }
    // Slot 26: the sum of the value and raw, both read big-endian over the byte count, stored
    // back in that many bytes (the carry out of the column is lost). A null raw adds nothing.
    int AddValue(const void* raw, int) override {
        if (raw == nullptr) {
            return 0;
        }
        int n = Bytes();
        uint32_t sum = ReadBigEndian(ValueBytes(), n) +
                       ReadBigEndian(static_cast<const unsigned char*>(raw), n);
        StoreNumber(sum);
        return 0;
    }
    int Type2Bin(void* out, int) override {
        if (out == nullptr) {
            return kFieldBadArg;
        }
        std::memcpy(out, &m_value, Bytes());
        return 0;
    }
    // Slot 28: text of raw with the header's byte count or radix (param1) and scale (param2).
    int File2Str(char* out, const char* raw, int n, int, int) override {
        return Bin2Str(out, m_header.m_bParam1, m_header.m_bParam2, n,
                       reinterpret_cast<const unsigned char*>(raw));
    }
    int Bin2Type(const void* raw, int, int, int) override {
        if (raw == nullptr) {
            return kFieldBadArg;
        }
        unsigned char bytes[sizeof(T)] = {};
        std::memcpy(bytes, raw, Bytes());
        std::memcpy(&m_value, bytes, sizeof(T));
        return 0;
    }
    // Slot 32: the value bytes as they lie (record order).
    int GetValue(void* out) override {
        if (out == nullptr) {
            return kFieldBadArg;
        }
        std::memcpy(out, &m_value, sizeof(T));
        return 0;
    }

    // Slot 33: the text of raw by w and scale into m_szText, appended to out under room.
    // Returns Bin2Str's result, or the append's negative code when out has no room for it.
    virtual int Bin2Tbl(char* out, int w, int scale, unsigned& room, const unsigned char* raw,
                        char /*sep*/) {
        int result = Bin2Str(m_szText, w, scale, sizeof(m_szText), raw);
        if (result < 0) {
            return result;
        }
        int added = AppendText(out, m_szText, room);
        return added < 0 ? added : result;
    }
    // Slot 34: reads the byte count of w from raw (it becomes the field's byte count and value)
    // and writes the number into out: scale 0 or below in the radix of w; scale 10 the value
    // divided by 100 in decimal; any other scale the value divided by scale x 10, "%.2f".
    virtual int Bin2Str(char* out, int w, int scale, int size, const unsigned char* raw) {
        if (out == nullptr || raw == nullptr) {
            return kFieldBadArg;
        }
        int n = ByteCount(w);
        unsigned char bytes[sizeof(T)] = {};
        std::memcpy(bytes, raw, n);  // raw may be the field's own value bytes
        m_nBytes = static_cast<signed char>(n);
        std::memcpy(&m_value, bytes, sizeof(T));
        return Print(ReadBigEndian(bytes, n), w, scale, out,
                     TextBound(out, size, m_szText, sizeof(m_szText)));
    }
    // Slot 35: slot 34 into m_szText, plain.
    virtual int Bin2Str(int w, const unsigned char* raw) { return Bin2Str(m_szText, w, 0, 0, raw); }
    // Slot 36: the field's own value bytes through slot 34 with w := size; the stored value and
    // byte count stay as they were.
    virtual int Bin2Txt(char* out, int size) {
        signed char keptBytes = m_nBytes;
        T keptValue = m_value;
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &m_value, sizeof(T));
        int result = Bin2Str(out, size, 0, size, bytes);
        m_nBytes = keptBytes;
        m_value = keptValue;
        return result;
    }

    // The value against raw over the byte count, in byte order (big-endian unsigned, so
    // numeric order); a null raw answers false.
    bool operator==(const char* raw) const { return raw != nullptr && CompareRaw(raw) == 0; }
    bool operator<(const char* raw) const { return raw != nullptr && CompareRaw(raw) < 0; }
    bool operator<=(const char* raw) const { return raw != nullptr && CompareRaw(raw) <= 0; }
    bool operator>(const char* raw) const { return raw != nullptr && CompareRaw(raw) > 0; }
    bool operator>=(const char* raw) const { return raw != nullptr && CompareRaw(raw) >= 0; }
    // The sign of raw minus the value; -1 for a null raw.
    int operator-(const char* raw) const { return raw != nullptr ? -Sign(CompareRaw(raw)) : -1; }
    // Two stored values over the full width of T.
    bool operator==(const CMPCDigit& other) const { return CompareValue(other) == 0; }
    bool operator<(const CMPCDigit& other) const { return CompareValue(other) < 0; }
    bool operator<=(const CMPCDigit& other) const { return CompareValue(other) <= 0; }
    // The sort comparison: the sign of left minus right.
    int operator-(const CMPCDigit& other) const { return Sign(CompareValue(other)); }

  private:
    static int Sign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }
    static uint32_t ReadBigEndian(const unsigned char* p, int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            v = (v << 8) | p[i];
        }
        return v;
    }
    // The byte count, kept within 1..width of T.
    int Bytes() const { return m_nBytes >= 1 && m_nBytes <= kWidth ? m_nBytes : kWidth; }
    const unsigned char* ValueBytes() const {
        return reinterpret_cast<const unsigned char*>(&m_value);
    }
    // The low Bytes() bytes of v, big-endian, as the value; the bytes beyond are zero.
    void StoreNumber(uint32_t v) {
        unsigned char bytes[sizeof(T)] = {};
        int n = Bytes();
        for (int i = n - 1; i >= 0; --i) {
            bytes[i] = static_cast<unsigned char>(v & 0xFF);
            v >>= 8;
        }
        std::memcpy(&m_value, bytes, sizeof(T));
    }
    int CompareRaw(const char* raw) const { return std::memcmp(ValueBytes(), raw, Bytes()); }
    int CompareValue(const CMPCDigit& other) const {
        return std::memcmp(ValueBytes(), other.ValueBytes(), sizeof(T));
    }
    // The decimal text of the Bytes() bytes at raw, in m_szText.
    const char* PrintRaw(const char* raw) {
        uint32_t v = ReadBigEndian(reinterpret_cast<const unsigned char*>(raw), Bytes());
        BoundedItoa(static_cast<int>(v), m_szText, sizeof(m_szText), 10);
        return m_szText;
    }
    // Text of v by the scale rule into out (bound bytes); 0, or -8 when it does not fit.
    static int Print(uint32_t v, int w, int scale, char* out, size_t bound) {
        int written;
        if (scale <= 0) {
            written = BoundedItoa(static_cast<int>(v), out, bound, Radix(w));
        } else if (scale == 10) {
            written = BoundedItoa(static_cast<int>(v / 100u), out, bound, 10);
        } else {
            char scratch[48];
            int len = std::snprintf(scratch, sizeof(scratch), "%.2f",
                                    static_cast<double>(v) / (static_cast<double>(scale) * 10.0));
            if (len < 0 || static_cast<size_t>(len) + 1 > bound) {
                if (bound > 0) {
                    out[0] = '\0';
                }
                return kFieldNoRoom;
            }
            std::memcpy(out, scratch, static_cast<size_t>(len) + 1);
            written = len;
        }
        return written < 0 ? written : 0;
    }
};
