// CIVCRecord: the record class of the billing centre's IVC files: fixed 33-byte records of text
// digits, one subscriber's meter reading each (tagIVCrec gives the layout).
//
// Columns (name, sort type, offset, size): Type (1, 0, 2), National Number (1, 2, 11: the number
// right-aligned in 10 characters and a blank), Counter1 (1, 13, 13), Counter2 (1, 26, 5), Blank
// (0, 31, 2: a blank and the terminating zero byte). All sort as raw characters, so a search by
// National Number compares all 11 bytes.
//
// The text row of a record is "Type|National Number|Counter1|Counter2|Blank|", the number
// left-aligned in 10 characters. A text row is read by splitting it on '|' and trimming each field:
// the type must fit 0..99, the number at most 10 characters, Counter1 at most 13 digits (a 64-bit
// number) and Counter2 at most 5 digits. A number longer than 10 characters or a field that does
// not read as a number refuses the row (logged to "\Log\DravolinUnloadLog.txt"); a counter beyond
// its digits is held at its largest value (9999999999999, 99999) and logged.
#pragma once

#include <cstdint>

#include "platform/gridmoor/record.h"
#include "unload/export.h"
#include "unload/tag_column.h"

// One IVC record as it lies in the file: text digits, no terminator between the fields.
struct tagIVCrec {
    char Type[2];             // "%.2d"
    char NationalNumber[11];  // "%10.10s " : the number right-aligned, then a blank
    char Counter1[13];        // 13 digits with leading zeros
    char Counter2[5];         // 5 digits with leading zeros
    char Blank[2];            // a blank and the terminating zero byte
};
static_assert(sizeof(tagIVCrec) == 33, "an IVC record is 33 bytes");

constexpr int kIvcRecordSize = 33;
constexpr int kIvcColumnCount = 5;
constexpr int kIvcNumberColumn = 1;
constexpr int kIvcCounter1Column = 2;
constexpr uint64_t kIvcCounter1Max = 9999999999999ULL;  // 13 digits
constexpr unsigned kIvcCounter2Max = 99999u;            // 5 digits

// The five columns in record order.
extern const TagColumn ivcColumns[kIvcColumnCount];

// Dravolin's log file, under the working folder.
extern const char kDravolinUnloadLog[];

class DRAVOLIN_API CIVCRecord : public CRecord {
  public:
    CIVCRecord() {}
    ~CIVCRecord() override;

    // Slot 13: one 33-byte record at the place position and next select. Its length (33); 0 at
    // the end of the file, and at a record cut short (the read stop is then -3, see
    // GetReadStop); -3 a read that fails (also kept as the read stop).
    int ReadBuffer(const char* file, char* buffer, unsigned size, unsigned long& position,
                   bool next, const char* mode) override;
    // Slot 14: the room of one text row (1024).
    int GetMaxStrSize() override { return 1024; }
    // Slot 15: the record's length (33).
    int GetMaxBinSize(const char*) override { return kIvcRecordSize; }
    // Slot 24: h's type byte := the column's sort type. col, or -8 outside 0 to 4.
    int Header2Sort(int col, CHeaderItem& h) override;
    // Slot 29: the column's offset and size. 0, or -8 outside 0 to 4.
    int GetFieldOffset(int col, unsigned& offset, unsigned& size) const override;
    // Slots 95-97: the five names or sort types, each followed by sep (appended to out under
    // room). The room left; -6 null out; kVtNoRoom once the room is used up.
    int GetColNames(char* out, int room, char sep) override;
    int GetColTypes(char* out, int room, char sep) override;
    int GetColTypes(char* names, int nroom, char* types, int troom, char sep) override;
    // Slots 103-105: nothing: the columns are fixed. 0.
    int SetColNames(const char*) override { return 0; }
    int SetColTypes(const char*, const char*) override { return 0; }
    int SetColTypes(int, int) override { return 0; }
    // Slot 111: the text row of rec into out (room bytes): always with '|'. The text's length;
    // -6 null record or output.
    int Bin2Unl(const char* rec, char* out, unsigned& len, unsigned& room, char sep) override;
    // Slot 112: the record of the text row (see above) into rec (size bytes, at least 33). The
    // record's length (33), which the table's converters read as converted; -6 null record or
    // text; -9 size below 33; -5 a row refused (logged; rec is left as it was).
    int Unl2Bin(char* rec, const char* text, unsigned& size, unsigned& len, char sep) override;

    // Slot 113: slot 112 with a size of 33 and '|' into rec. 0; slot 112's negative result when
    // the row is refused (rec is then left as it was: a caller writes nothing for that row).
    virtual int Unl2Bin(const char* text, tagIVCrec& rec);
};
