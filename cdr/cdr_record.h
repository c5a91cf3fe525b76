// CcdrRecord: the record class of the exchange's call-record files. It reads one record of any
// of the four kinds (call record, date change, loss, restart), turns a binary record into a text
// row of 121 columns, names and types the columns, finds a column's bytes in a record, makes the
// filter and sort columns, and splits a file into one file per value of a column.
//
// The kind objects and the element objects are made lazily, once per record object, and reused
// for every record: entry 0 of m_pInfoElt is always the fixed part of m_pRecTypes (not owned
// through m_pInfoElt), null while the kind objects do not exist.
//
// Bit 0x02 of the flag word makes the call duration's sort and export text the integer form.
#pragma once

#include "cdr/cdr_columns.h"
#include "cdr/export.h"
#include "cdr/info_elements.h"
#include "platform/gridmoor/record.h"

constexpr int kCdrFlagDurationInt = 0x02;

class TESSMARK_API CcdrRecord : public CRecord {
  public:
    CInfoElt* m_pInfoElt[27];  // [0] the fixed part, [1..25] the elements, [26] null
    CInfoElt* m_pRecTypes[5];  // [0] 200, [1] 210, [2] 211, [3] 212, [4] null

    CcdrRecord();
    explicit CcdrRecord(const CHeaderItem&);
    CcdrRecord(const CcdrRecord& other);
    CcdrRecord& operator=(const CcdrRecord& other);
    ~CcdrRecord() override;

    // The kind objects, when they do not exist yet (and entry 0 of the element array). 0.
    int RecTypesCreate();
    // The element objects, when they do not exist yet; the kind objects first when missing. 0.
    int InfoEltCreate();
    int RecTypesDelete();
    int InfoEltDelete();

    // Slot 13: one record of any kind at the place pos and next select (the kinds 200, 210 and
    // 211 are tried in turn from the record's start, then 212). The record's length; 0 at the
    // end of the file, at a byte that begins no record, or at a record cut short (the reason is
    // kept: GetReadStop); negative as cdrRead.
    int ReadBuffer(const char* file, char* buffer, unsigned size, unsigned long& position,
                   bool next, const char* mode) override;
    // Slot 14: the room of one text row (1120).
    int GetMaxStrSize() override;
    int GetMaxBinSize(const char*) override { return static_cast<int>(kCdrMaxRecord); }
    int GetMaxFieldSize(const char*, int) override { return 30; }
    // Slot 23: the column filter of col by h's type code (7..13); its index in the filter
    // columns, or -6.
    int CreateSortFilterItem(int col, const CHeaderItem& h) override;
    // Slot 24: h's type and parameters from the column table (CallDur's divisor 10 with bit 0x02
    // of the flag word; Type of element 118 as the bit group of bits 6-7). col, or -8.
    int Header2Sort(int col, CHeaderItem& h) override;
    int SwapExport(const char* source, const char* target, const char* mode, const char* query,
                   int n, const char* columns, char separator, HWND window) override;
    // Slot 84: the column's bytes in rec, with its digit range in first and count (digit
    // columns) or the element's length; null when the column's element is absent.
    const char* GetBinField(const char* rec, int col, unsigned& first,
                            unsigned& count) const override;
    // Slots 95-97: the 121 names or type codes, each followed by sep. -6 null out or no kind
    // objects yet; the last append's result (0, or -9 once the room is used up).
    int GetColNames(char* out, int size, char sep) override;
    int GetColTypes(char* out, int size, char sep) override;
    int GetColTypes(char* names, int nsize, char* types, int tsize, char sep) override;
    const char* GetColName(int col) override;
    // Slots 103, 104: the headers become the 121 columns (with their type codes, or 0); the
    // texts are not used. The column count.
    int SetColNames(const char*) override;
    int SetColTypes(const char*, const char*) override;
    int SetColTypes(int type, int n) override;
    // Slot 111: the text row of rec. The checksum element's length (4) for a call record that
    // has one, 16 for a date change, otherwise the last element's (negative) result; len gets the
    // length of the last element found.
    int Bin2Unl(const char* rec, char* out, unsigned& len, unsigned& room, char sep) override;
    int Unl2Bin(char*, const char*, unsigned&, unsigned&, char) override { return 0; }

    // Slot 113: one record of the given kind from the read position. Its length; 0 when the
    // bytes there are another kind (or too few for the kind's header; the file is moved back);
    // -6 null kind; -9 a buffer too small or a length below the kind's own; -3 a failed read.
    virtual int cdrRead(CInfoElt* kind, const char* file, char* buffer, int size,
                        unsigned long& position, bool next);
    // Slot 114: appends every record of src to the file "dir\prefix key suffix" of its key (the
    // file-name text of column col, cut to n characters); a record without a key goes where the
    // record before it went, and the records before the first key go to the first key's file.
    // n: in, the key length (above 255 counts as 255); out, the records written. Posts
    // WM_USER+1 (written before / 1000, written) to wnd after each record. Every write, flush
    // and close is checked: a record counts as written only once it is wholly in its file, and a
    // record cut by a failed write is taken off the file's end again. The records written;
    // -9 a negative key length, a path that does not fit or a target that is the source file
    // (see IsSameFile; the records before it stay written); -6 no memory; -1 a write, flush or
    // close that failed (n then counts the records wholly written); -10 no record with a key; a
    // negative read stop (see GetReadStop) when the file does not end cleanly.
    virtual int MultiSwap(const char* src, const char* dir, const char* prefix, const char* suffix,
                          int& n, int col, int keyArg, HWND wnd);

    // The read stop (GetReadStop) after a ReadBuffer that gave no record: 0 a clean end of the
    // file, -10 a byte that begins no record, -3 a record cut short, -9 a record length that
    // cannot be; ReadBuffer's own result when it is negative.

  private:
    // The element walk from the record's element e on; see Bin2Unl.
    const unsigned char* FindElement(const unsigned char* rec, int e, unsigned& len,
                                     unsigned& first, unsigned& count) const;
};
