// CMetersRecord: the record class of the exchange's meters files: fixed 36-byte records of nine
// unsigned 32-bit numbers, each stored big-endian: Subscriber, N, LastDate, Meters1 to Meters5
// and CRC.
//
// The text row of a record is the nine numbers in decimal, each followed by the separator. A
// text row is read by splitting it on '|': each field is a decimal number from -2147483648 to
// 4294967295 (a negative number keeps its 32 bits, so the signed text of a value of 2^31 or more
// reads back as the same value); an empty field is 0. A field that is not such a number refuses
// the row (logged to "\Log\DravolinUnloadLog.txt").
#pragma once

#include "framework/numeric_field.h"
#include "platform/gridmoor/record.h"
#include "unload/export.h"
#include "unload/tag_column.h"

constexpr int kMetersRecordSize = 36;
constexpr int kMetersColumnCount = 9;

// The nine columns in record order.
extern const TagColumn metersColumns[kMetersColumnCount];

class DRAVOLIN_API CMetersRecord : public CRecord {
  public:
    CMPCDigit<unsigned int> m_Digit;  // turns one column into text

    CMetersRecord() {}
    ~CMetersRecord() override;

    // Slot 14: the room of one text row (1024).
    int GetMaxStrSize() override { return 1024; }
    // Slot 15: the record's length (36).
    int GetMaxBinSize(const char*) override { return kMetersRecordSize; }
    // Slot 24: h's type byte := 4. col, or -8 outside 0 to 8.
    int Header2Sort(int col, CHeaderItem& h) override;
    // Slot 29: 4 x col and 4. 0, or -8 outside 0 to 8.
    int GetFieldOffset(int col, unsigned& offset, unsigned& size) const override;
    // Slots 95-97: the nine names or types ("4"), each followed by sep (appended to out under
    // room). The room left; -6 null out; kVtNoRoom once the room is used up.
    int GetColNames(char* out, int room, char sep) override;
    int GetColTypes(char* out, int room, char sep) override;
    int GetColTypes(char* names, int nroom, char* types, int troom, char sep) override;
    // Slots 103-105: nothing: the columns are fixed. 0.
    int SetColNames(const char*) override { return 0; }
    int SetColTypes(const char*, const char*) override { return 0; }
    int SetColTypes(int, int) override { return 0; }
    // Slot 111: the text row of rec appended to out (room bytes). The last column's result;
    // -6 null record or output.
    int Bin2Unl(const char* rec, char* out, unsigned& len, unsigned& room, char sep) override;
    // Slot 112: the record of the text row (fields split on '|') into rec, which must hold 36
    // bytes. The record's length (36), which the table's converters read as converted; -6 null
    // record or text; -5 a row refused (logged; rec is left as it was).
    int Unl2Bin(char* rec, const char* text, unsigned& size, unsigned& len, char sep) override;
};
