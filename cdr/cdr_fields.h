// The call-record field classes: packed BCD digit strings (column type code 10), dates (11), one
// flag bit (12) and a bit group (13). The element objects print their columns through them; the
// filter and sort templates use their comparison operators and pattern tests against the raw
// bytes of records.
//
// Virtual operations are declared in slot order after those of CRecordField (slots 0-32).
#pragma once

#include <cstdint>

#include "cdr/export.h"
#include "framework/record_field.h"

// Packed BCD digits, high nibble first. Digits are counted from the first digit of the digit run
// that raw points to; a column is a range (first, count) of that run (DN follows Lac in the
// fixed part, so DN's first digit is Lac's length).
class TESSMARK_API CcdrBCDField : public CRecordField {
  public:
    unsigned m_nFirst = 0;       // first record digit compared
    unsigned m_nWidth = 0;       // digits of the value
    unsigned m_nLast = 0;        // digits compared
    unsigned m_nValueBytes = 0;  // bytes of the packed value
    char m_szText[40] = {};
    unsigned char m_abValue[20] = {};    // the digits packed from a high nibble, zero-filled
    unsigned char m_abShifted[20] = {};  // the same digits after one leading zero nibble

    CcdrBCDField() {}
    explicit CcdrBCDField(const CHeaderItem& header) : CRecordField(header) {}
    // Copies every member except m_nLast, which a copy has at 0.
    CcdrBCDField(const CcdrBCDField& other);
    CcdrBCDField& operator=(const CcdrBCDField& other);
    // Str2Bin of the text (a filter key).
    CcdrBCDField& operator=(const char* text);

    // Slot 5: the n digits at bcd (sep after the first split digits and after the last) through
    // BCD2Str into m_szText, appended to out under room. Returns sep: the separators are written.
    int Bin2Tbl(char* out, unsigned n, unsigned split, unsigned& room, const unsigned char* bcd,
                char sep) override;
    // Slot 7: Str2Bin(text, 20, null): a value of up to 40 digits.
    int Str2Bin(const char* text) override;
    // Slots 21, 22: 0 when the column (first, count) begins / ends with the value's digits; a
    // value with more digits than the column never matches (1).
    int IsTop(const char* raw, unsigned first, unsigned count) override;
    int IsEnd(const char* raw, unsigned first, unsigned count) override;
    int Bin2Unl(char* out, int a, intptr_t b, unsigned& room, const unsigned char* raw,
                char sep) override;
    // Slot 28: the count digits that start at digit first of raw, into out (room size).
    int File2Str(char* out, const char* raw, int size, int first, int count) override;

    // Slot 33: n bytes of rec against value, the first byte under firstMask, the middle bytes
    // whole, the last under lastMask (a single byte under firstMask only). Returns the first
    // difference of the masked bytes, value minus record, else 0; -6 for null pointers or n < 1.
    virtual int MaskMemCmp(const unsigned char* rec, const unsigned char* value,
                           unsigned char firstMask, unsigned char lastMask, int n) const;
    // Slot 34: the digit text of the n digits at bcd into out under room (the terminator
    // included). With sep: all digits, sep after the first split digits (1 <= split <= n) and
    // after the last; without: the digits from index split on, no separators. Past its room
    // limit the digits are dropped but the separators still written. -6 for null pointers.
    virtual int BCD2Str(char* out, unsigned n, unsigned split, unsigned& room,
                        const unsigned char* bcd, char sep);
    // Slot 35: BCD2Str with the given room and no separator.
    virtual int Bin2Str(char* out, unsigned n, unsigned split, int room, const char* bcd);
    // Slot 36: packs text two characters to a byte (with lead, the first alone in the low nibble
    // of byte 0) into len bytes, zero-filled. -6 for null pointers.
    virtual int Str2BCD(const char* text, int, unsigned char* bcd, bool lead, int len);
    // Slot 37: bytes of n packed digits.
    virtual int CalcBCDLen(int n) const;
    // Slot 38: the value from a digit text; -6 null, -8 empty or longer than maxBytes packed.
    virtual int Str2Bin(const char* text, unsigned maxBytes, char*);
    // Slot 39: the n digits at bcd into m_szText.
    virtual int Bin2Str(unsigned n, const char* bcd);
    // Slot 40: the value's own digits into out (room size).
    virtual int Bin2Txt(char* out, int size);
    // Slot 41: the sort key: exactly the count digits from digit first of rec, repacked from a
    // high nibble and zero-filled. -6 null or negative range, -8 more than 40 digits.
    virtual int File2Type(const char* rec, int first, int count, void*);
    // Slot 42: the digit range of the comparisons with raw bytes.
    virtual void SetStrLen(unsigned first, unsigned count);
    // Slot 43: the contains test: 0 when the value's digits occur at some digit i, 0 <= i <=
    // first + count - width, of the run raw points to (so DN's test searches Lac's digits too).
    // -1 when no position fits or the value is longer than the column.
    virtual int IsMiddle(const char* raw, unsigned first, unsigned count);

    // The value's first count digits against the digits of p from digit first; -8 when the
    // range passes 20 bytes.
    int MaskMemCmp(const char* p, unsigned first, unsigned count) const;
    int MaskMemCmp(const char* p) const;

    // The value against the record digits in the range set by SetStrLen (the field on the left);
    // a value longer than that range compares greater when the range's digits are equal. A null
    // raw answers false (1 for -).
    bool operator==(const char* raw) const;
    bool operator<(const char* raw) const;
    bool operator<=(const char* raw) const;
    bool operator>(const char* raw) const;
    bool operator>=(const char* raw) const;
    // 1 when different, 0 when equal.
    int operator-(const char* raw) const;
    // Two values on the 20 bytes of m_abValue.
    bool operator==(const CcdrBCDField& other) const;
    bool operator<(const CcdrBCDField& other) const;
    bool operator<=(const CcdrBCDField& other) const;
    // The sort comparison: negative, 0 or positive.
    int operator-(const CcdrBCDField& other) const;

  private:
    int CompareRecord(const char* raw, bool& valid) const;
};

// One flag bit of a byte; the mask is param1.
class TESSMARK_API CcdrByteFlag : public CRecordField {
  public:
    unsigned char m_bValue = 0;
    char m_szText[3] = {};

    CcdrByteFlag() {}
    explicit CcdrByteFlag(const CHeaderItem& header) : CRecordField(header) {}
    CcdrByteFlag(const CcdrByteFlag& other) = default;
    CcdrByteFlag& operator=(const CcdrByteFlag& other) = default;
    CcdrByteFlag& operator=(const char* text);

    using CRecordField::Bin2Tbl;

    // Slot 7: the value is the mask when atoi(text) is not 0, else 0.
    int Str2Bin(const char* text) override;
    int GetMaxFieldSize() override { return 3; }
    int Bin2Unl(char* out, int a, intptr_t b, unsigned& room, const unsigned char* raw,
                char sep) override;
    int File2Str(char* out, const char* raw, int size, int, int) override;

    // Slot 33: masks points to an int array of masks ended by 0; for each, "1" when all its bits
    // are set in b[0], else "0", each followed by sep. A null or empty list writes nothing.
    // Returns sep: the separators are written.
    virtual int Bin2Tbl(char* out, int, intptr_t masks, unsigned& room, const unsigned char* b,
                        char sep);
    // Slot 34: when text begins with '1' the mask bits are set in b. Returns b.
    virtual int Str2Bin(const char* text, char mask, unsigned char& b);
    // Slot 35: "1" when (b[0] & mask) == mask, else "0" (a mask of 0 always gives "1").
    virtual int Bin2Str(char* out, unsigned mask, int, int size, const char* b);
    // Slot 36: slot 35 into m_szText.
    virtual int Bin2Str(int mask, const char* b);
    // Slot 37: the value is the whole byte rec[0].
    virtual int File2Type(const char* rec, int, int, void*);
    // Slot 38: the value's own flag under the mask.
    virtual int Bin2Txt(char* out, int size);

    // The value against raw[0] under the mask, as unsigned bytes. A null raw answers false (1
    // for -).
    bool operator==(const char* raw) const;
    bool operator<(const char* raw) const;
    bool operator<=(const char* raw) const;
    bool operator>(const char* raw) const;
    bool operator>=(const char* raw) const;
    int operator-(const char* raw) const;  // 1 when different, 0 when equal
    // Two values, both under this field's mask; - is their difference.
    bool operator==(const CcdrByteFlag& other) const;
    bool operator<(const CcdrByteFlag& other) const;
    bool operator<=(const CcdrByteFlag& other) const;
    int operator-(const CcdrByteFlag& other) const;

  private:
    unsigned char Mask() const { return m_header.m_bParam1; }
};

// A bit group of a byte: param1 the mask, param2 the right shift of the masked byte.
class TESSMARK_API CcdrByteMask : public CRecordField {
  public:
    unsigned char m_bValue = 0;  // kept in place (shifted up), comparable with a masked byte
    char m_szText[5] = {};

    CcdrByteMask() {}
    explicit CcdrByteMask(const CHeaderItem& header) : CRecordField(header) {}
    CcdrByteMask(const CcdrByteMask& other) = default;
    CcdrByteMask& operator=(const CcdrByteMask& other) = default;
    CcdrByteMask& operator=(const char* text);

    using CRecordField::Bin2Tbl;

    // Slot 7: the value is atoi(text) as a signed byte shifted left by the shift, 8 bits kept.
    int Str2Bin(const char* text) override;
    int GetMaxFieldSize() override { return 5; }
    int Bin2Unl(char* out, int a, intptr_t b, unsigned& room, const unsigned char* raw,
                char sep) override;
    int File2Str(char* out, const char* raw, int size, int, int) override;

    // Slot 33: the group's text into m_szText, appended to out under room; 0 (Bin2Unl adds sep).
    virtual int Bin2Tbl(char* out, int mask, int shift, unsigned& room, const unsigned char* b,
                        char sep);
    // Slot 34: (b[0] & mask) >> shift in decimal.
    virtual int Bin2Str(char* out, unsigned mask, int shift, int size, const char* b);
    // Slot 35: slot 34 into m_szText, shifted down by the mask's own trailing zero bits.
    virtual int Bin2Str(int mask, const char* b);
    // Slot 36: the value is the whole byte rec[0].
    virtual int File2Type(const char* rec, int, int, void*);
    // Slot 37: the value's own group, shifted down, in decimal.
    virtual int Bin2Txt(char* out, int size);

    // The number of trailing zero bits of the mask: 0 for an odd mask, and 0 for a mask without
    // a set bit (there is nothing to shift).
    static int ShiftByMask(unsigned char mask);

    // As the flag: the value against raw[0] under the mask; - is 1 when different.
    bool operator==(const char* raw) const;
    bool operator<(const char* raw) const;
    bool operator<=(const char* raw) const;
    bool operator>(const char* raw) const;
    bool operator>=(const char* raw) const;
    int operator-(const char* raw) const;
    // Two values under this field's mask; - is their difference (the sort comparison).
    bool operator==(const CcdrByteMask& other) const;
    bool operator<(const CcdrByteMask& other) const;
    bool operator<=(const CcdrByteMask& other) const;
    int operator-(const CcdrByteMask& other) const;

  private:
    unsigned char Mask() const { return m_header.m_bParam1; }
    int Shift() const { return m_header.m_bParam2; }
};

// A binary date and time: two-digit year, month, day, hour, minute, second (and one more byte).
class TESSMARK_API CcdrDateField : public CRecordField {
  public:
    int m_nDateLen = 0;  // date bytes set by the last text conversion
    unsigned char m_abDate[7] = {};
    char m_szText[24] = {};

    CcdrDateField() {}
    explicit CcdrDateField(const CHeaderItem& header) : CRecordField(header) {}
    CcdrDateField(const CcdrDateField& other) = default;
    CcdrDateField& operator=(const CcdrDateField& other) = default;
    CcdrDateField& operator=(const char* text);

    using CRecordField::Bin2Tbl;

    // Slot 7: Str2Bin(text, 7, m_abDate).
    int Str2Bin(const char* text) override;
    // Slot 10: "20yyMMddhhmmss" of d, the bytes unsigned.
    int FileNameByField(char* out, unsigned size, const unsigned char* d) override;
    int GetMaxFieldSize() override { return 24; }
    int Bin2Unl(char* out, int a, intptr_t b, unsigned& room, const unsigned char* raw,
                char sep) override;
    int File2Str(char* out, const char* raw, int size, int, int) override;

    // Slot 33: skips the century and reads a decimal number at every third character, each
    // into the next byte of out, until the text ends (at most maxBytes, at most 7); a part that
    // is not a number ends the reading. -6 for null pointers or a text shorter than 2.
    virtual int Str2Bin(const char* text, unsigned maxBytes, char* out);
    // Slot 34: "20yy-MM-dd hh:mm:ss" of d (the bytes as signed numbers), at most size bytes.
    virtual int Bin2Str(char* out, unsigned, int, int size, const char* d);
    // Slot 35: slot 34 into m_szText.
    virtual int Bin2Str(int, const char* d);
    // Slot 36: the field's own date as slot 34 prints it.
    virtual int Bin2Txt(char* out, int size);
    // Slot 37: the date text into m_szText, appended to out; 0 (Bin2Unl adds sep).
    virtual int Bin2Tbl(char* out, int, int, unsigned& room, const unsigned char* d, char sep);
    // Slot 38: the seven date bytes of rec.
    virtual int File2Type(const char* rec, int, int, void*);

    // The first m_nDateLen bytes against raw (a shorter date text compares a prefix); a null
    // raw answers false, and -1 for -, which is otherwise the sign of raw minus the value.
    bool operator==(const char* raw) const;
    bool operator<(const char* raw) const;
    bool operator<=(const char* raw) const;
    bool operator>(const char* raw) const;
    bool operator>=(const char* raw) const;
    int operator-(const char* raw) const;
    // Two dates over all seven bytes; - is the sort comparison.
    bool operator==(const CcdrDateField& other) const;
    bool operator<(const CcdrDateField& other) const;
    bool operator<=(const CcdrDateField& other) const;
    int operator-(const CcdrDateField& other) const;

  private:
    int CompareRaw(const char* raw) const;
};
