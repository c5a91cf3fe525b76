// The information elements of a call record and the classes of the four record kinds.
//
// A call-record file holds records one after the other, each beginning with its kind byte: 200 a
// call record (a fixed part, then up to 25 information elements in a fixed order, the checksum
// element last), 210 a date change (16 bytes), 211 a loss (19 bytes), 212 a restart (12 bytes).
// Numbers of two or more bytes are big-endian; digit strings are packed BCD, high nibble first.
//
// One object per element layout and record kind parses the element at a place in a record and
// appends its columns to a text row. The objects keep no state between records except the place
// last parsed, so one set serves every record a record object reads.
//
// Bounds: ParseHeader and Bin2Unl take in len the bytes available from p (the rest of the
// record). An element is present only when it lies wholly within them, so neither the bytes of
// an earlier, longer record left in a reused buffer nor a corrupt digit count ever reach past the
// record.
//
// Room counters are the bytes free in the output, terminator included; every append lowers them.
#pragma once

#include <cstdint>

#include "cdr/cdr_columns.h"
#include "cdr/cdr_fields.h"
#include "cdr/export.h"
#include "framework/numeric_field.h"

// Record kinds (first byte of a record).
constexpr unsigned char kCdrKindCall = 200;
constexpr unsigned char kCdrKindDateChange = 210;
constexpr unsigned char kCdrKindLoss = 211;
constexpr unsigned char kCdrKindRestart = 212;

constexpr unsigned kCdrMaxRecord = 253;  // no record is longer
constexpr unsigned kCdrFixedBase = 16;   // the fixed part without its digits
constexpr unsigned char kCdrChecksumId = 116;

// The field objects an element prints its columns through (null where it has none of a kind).
struct CdrElementFields {
    CIntelDigit<unsigned char>* u8 = nullptr;
    CMPCDigit<unsigned short>* u16 = nullptr;
    CMPCDigit<unsigned int>* u32 = nullptr;
    CcdrBCDField* bcd = nullptr;
    CcdrByteFlag* flag = nullptr;
    CcdrByteMask* mask = nullptr;
    CcdrDateField* date = nullptr;
};

class TESSMARK_API CInfoElt {
  public:
    int m_nFirstCol = 0;  // first column of the element
    int m_nLastCol = 0;   // last column
    int m_nSpare = 0;
    unsigned char m_bId = 0;                 // identifier or record kind
    const unsigned char* m_pData = nullptr;  // the element's bytes in the record last parsed

    CInfoElt(unsigned char id, int firstCol, int lastCol);
    CInfoElt(const CInfoElt&) = delete;
    CInfoElt& operator=(const CInfoElt&) = delete;

    // Slot 0: appends sep. -9 no room, -6 null out; 0.
    virtual int AddSep(char* out, unsigned& room, char sep);
    // Slot 1: appends text and sep. -9 no room (nothing appended), -6 null out or text; 0.
    virtual int AddItem(char* out, const char* text, unsigned& room, char sep);
    // Slot 2: bytes of n packed digits.
    virtual int CalcBCDLen(int n);
    // Slot 3: the column belongs to the element.
    virtual bool IsColumn(int col);
    // Slot 4: the text of an absent element: its identifier, then "0" and sep for every further
    // column. -9 (nothing written) when the whole text and its terminator do not fit; -6 null.
    virtual int Empty2Unl(char* out, unsigned& room, char sep);
    // Slot 5: count times "0" and sep. -9 no room, -6 null out; 0.
    virtual int Zero2Unl(char* out, int count, unsigned& room, char sep);
    // Slot 6: the header size of a record kind (36, 16, 19, 12); 0 for elements.
    virtual int GetHeaderSize() { return 0; }
    // Slot 7: the column's offset inside its element; -8 beyond column 120.
    virtual int GetColOffset(int col);
    // Slot 8: checks that the element's columns from first on stay within the table; -8 when
    // they would pass column 120. The offsets themselves are constant.
    virtual int SetColOffsets(int first);
    // Slots 9, 10.
    virtual ~CInfoElt();
    // Slot 11: 0; the called-number element gives its digit count.
    virtual int GetDataLen(const unsigned char* p);
    // Slot 12: recognises the element at p within the len bytes available; len := its length,
    // first and count describe its digit column. The length, or -6 null, -10 absent.
    virtual int ParseHeader(const unsigned char* p, unsigned& len, unsigned& first,
                            unsigned& count);
    // Slot 13: appends the element's columns. -9 no room; ParseHeader's result when the element
    // is absent (nothing written); else its length (also in len).
    virtual int Bin2Unl(const unsigned char* p, char* out, unsigned& room, unsigned& len, char sep);
    // Slot 14: call records are not made from text: 0.
    virtual int Unl2Bin(const char* text, unsigned char* rec, unsigned size, char sep);
    // Slot 15: the longest text the element appends.
    virtual int GetMaxStrSize() { return 0; }
    // Slot 16: only the fixed part copies anything; 0 here.
    virtual int GetRecHeader(const unsigned char* rec, unsigned char* out);

  protected:
    // The element's length at p within avail bytes, 0 when it does not fit; n its digit count.
    virtual unsigned Measure(const unsigned char* p, unsigned avail, unsigned& n);
    // Appends columns from..to of the element at p through the field objects by their types;
    // digit columns print n digits. 0, or the first failing append's result.
    int WriteColumns(const unsigned char* p, int from, int to, unsigned n, char* out,
                     unsigned& room, char sep, const CdrElementFields& f);
    virtual CdrElementFields Fields() { return CdrElementFields(); }
    bool m_bDigits = false;  // the element has a digit column: first and count are (0, n)
    // The absent-element text for the separator m_cEmptySep (empty until first asked for).
    char m_szEmpty[24] = {};
    int m_nEmptyLen = 0;
    char m_cEmptySep = 0;
};

// Digit elements: 100 (CdPn), 101 (CaPn), 109 (Dig), 118 (Cac), 119 (OrigCgPn).
class TESSMARK_API CInfCdPn : public CInfoElt {
  public:
    CInfCdPn(unsigned char id, int firstCol);
    int GetDataLen(const unsigned char* p) override;
    int GetMaxStrSize() override { return 49; }

  protected:
    unsigned Measure(const unsigned char* p, unsigned avail, unsigned& n) override;
    CdrElementFields Fields() override;
    CIntelDigit<unsigned char> m_Byte;
    CcdrBCDField m_Digits;
};

class TESSMARK_API CInfCaPn : public CInfCdPn {
  public:
    CInfCaPn(unsigned char id, int firstCol) : CInfCdPn(id, firstCol) {}
    int GetDataLen(const unsigned char*) override { return 0; }
    int GetMaxStrSize() override { return 79; }

  protected:
    unsigned Measure(const unsigned char* p, unsigned avail, unsigned& n) override;
    CdrElementFields Fields() override;
    CcdrByteFlag m_Flag;
};

class TESSMARK_API CInfSupplDigits : public CInfCdPn {
  public:
    CInfSupplDigits(unsigned char id, int firstCol) : CInfCdPn(id, firstCol) {}
    int GetDataLen(const unsigned char*) override { return 0; }
    int GetMaxStrSize() override { return 73; }
};

// 118: the digit count is bits 0-3 of byte 2, Type bits 6-7 of the same byte.
class TESSMARK_API CInfCac : public CInfCdPn {
  public:
    CInfCac(unsigned char id, int firstCol) : CInfCdPn(id, firstCol) {}
    int GetDataLen(const unsigned char*) override { return 0; }
    int GetMaxStrSize() override { return 21; }

  protected:
    unsigned Measure(const unsigned char* p, unsigned avail, unsigned& n) override;
    CdrElementFields Fields() override;
    CcdrByteMask m_Type;
};

// 119: the digit count is byte 2.
class TESSMARK_API CInfoOrigCnPn : public CInfCdPn {
  public:
    CInfoOrigCnPn(unsigned char id, int firstCol) : CInfCdPn(id, firstCol) {}
    int GetDataLen(const unsigned char*) override { return 0; }
    int GetMaxStrSize() override { return 53; }

  protected:
    unsigned Measure(const unsigned char* p, unsigned avail, unsigned& n) override;
};

// Elements of a fixed length whose columns are numbers, flags, bit groups and dates.
class TESSMARK_API CInfFixedElt : public CInfoElt {
  public:
    CInfFixedElt(unsigned char id, int firstCol, int lastCol, unsigned length, int maxText);
    int GetMaxStrSize() override { return m_nMaxText; }

  protected:
    unsigned Measure(const unsigned char* p, unsigned avail, unsigned& n) override;
    CdrElementFields Fields() override;
    unsigned m_nLength;
    int m_nMaxText;
    CIntelDigit<unsigned char> m_Byte;
    CMPCDigit<unsigned short> m_Word;
    CMPCDigit<unsigned int> m_Long;
    CcdrByteFlag m_Flag;
    CcdrByteMask m_Mask;
    CcdrDateField m_Date;
};

#define KV_CDR_FIXED_ELEMENT(Name)                                                      \
    class TESSMARK_API Name : public CInfFixedElt {                                     \
      public:                                                                           \
        Name(unsigned char id, int firstCol, int lastCol, unsigned length, int maxText) \
            : CInfFixedElt(id, firstCol, lastCol, length, maxText) {}                   \
    }

KV_CDR_FIXED_ELEMENT(CInfoDateTime);       // 102, 103
KV_CDR_FIXED_ELEMENT(CInfChUnits);         // 104
KV_CDR_FIXED_ELEMENT(CInfBasicSrv);        // 105, 108
KV_CDR_FIXED_ELEMENT(CInfSupplSrv);        // 106, 107, 110, 111, 112
KV_CDR_FIXED_ELEMENT(CInfTrunkGroupData);  // 113, 114
KV_CDR_FIXED_ELEMENT(CInfCallDuration);    // 115
KV_CDR_FIXED_ELEMENT(CInfCentexBG);        // 117
KV_CDR_FIXED_ELEMENT(CInfPrepaid);         // 120
KV_CDR_FIXED_ELEMENT(CInfCallRelCase);     // 121, 122
KV_CDR_FIXED_ELEMENT(CInfDurBeforeAnsw);   // 124

#undef KV_CDR_FIXED_ELEMENT

// 123 (CallId in decimal) and 116, the record checksum.
class TESSMARK_API CInfCheckSumm : public CInfFixedElt {
  public:
    const unsigned char* m_pRecStart = nullptr;  // first byte of the record (set by the record)

    CInfCheckSumm(unsigned char id, int firstCol, int lastCol)
        : CInfFixedElt(id, firstCol, lastCol, 4, 23) {}
    int Bin2Unl(const unsigned char* p, char* out, unsigned& room, unsigned& len,
                char sep) override;
    // The 32-bit sum of the bytes from the record's first byte through the element's length
    // byte, as big-endian 16-bit words (an odd last byte counts as a high byte). The bytes
    // covered minus one; -6 without a record start or element.
    int CalcCheckSumm(uint32_t& sum) const;
    // The stored checksum equals the low 16 bits of the sum.
    bool IsValid() const;
};

// Kind 200: the fixed part, columns 0..33.
class TESSMARK_API CFixedPart : public CInfoElt {
  public:
    CFixedPart();
    int GetHeaderSize() override { return 36; }
    // len: in, the bytes available (at most 253 count); out, the fixed part's own length.
    // first, count := LacLen, DNLen. The whole record's length from bytes 1-2, or -10 another
    // kind or fewer than 16 bytes, -9 a record length below the fixed part's or above what is
    // available.
    int ParseHeader(const unsigned char* p, unsigned& len, unsigned& first,
                    unsigned& count) override;
    // Clears room bytes of out first, whatever the record. The whole record's length.
    int Bin2Unl(const unsigned char* p, char* out, unsigned& room, unsigned& len,
                char sep) override;
    int GetMaxStrSize() override { return 193; }
    // Copies the first 36 bytes of a call record (fewer when it is shorter); their number, or
    // -6 null, -10 not a call record.
    int GetRecHeader(const unsigned char* rec, unsigned char* out) override;
    // The record length in bytes 1-2 of a call record (signed 16 bits), -10 for another kind.
    static int RecordLength(const unsigned char* p);

  protected:
    CdrElementFields Fields() override;
    CIntelDigit<unsigned char> m_Byte;
    CMPCDigit<unsigned short> m_Word;
    CMPCDigit<unsigned int> m_Long;
    CcdrBCDField m_Digits;
    CcdrByteFlag m_Flag;
    CcdrByteMask m_Mask;
};

// Kinds 210, 211, 212: a fixed length and no columns of their own.
class TESSMARK_API CRecKind : public CInfoElt {
  public:
    CRecKind(unsigned char kind, unsigned length) : CInfoElt(kind, 0, -1), m_nLength(length) {}
    int GetHeaderSize() override { return static_cast<int>(m_nLength); }
    int ParseHeader(const unsigned char* p, unsigned& len, unsigned& first,
                    unsigned& count) override;
    // Writes nothing and reports 0 (the date change writes its three values).
    int Bin2Unl(const unsigned char* p, char* out, unsigned& room, unsigned& len,
                char sep) override;

  protected:
    unsigned m_nLength;
};

// 210: "210", the date at byte 1 and the date at byte 8, each followed by sep. The length (16).
class TESSMARK_API CRecDateChange : public CRecKind {
  public:
    CRecDateChange() : CRecKind(kCdrKindDateChange, 16) {}
    int Bin2Unl(const unsigned char* p, char* out, unsigned& room, unsigned& len,
                char sep) override;

  protected:
    CIntelDigit<unsigned char> m_Byte;
    CcdrDateField m_Date;
};

class TESSMARK_API CRecLoss : public CRecKind {
  public:
    CRecLoss() : CRecKind(kCdrKindLoss, 19) {}
};

class TESSMARK_API CRecRestart : public CRecKind {
  public:
    CRecRestart() : CRecKind(kCdrKindRestart, 12) {}
};

// Makes the element object of element number e (1..25), or null.
TESSMARK_API CInfoElt* CdrMakeElement(int e);
