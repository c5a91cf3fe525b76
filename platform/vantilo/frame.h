// CSFrame: a list of byte rows held in one growing buffer, each row with an int user parameter.
// A table keeps the rows of its current frame in one; the command parser keeps its word lists in
// others.
//
// Row entries hold the offset of their bytes in the buffer, never a pointer, so a frame is copied
// (and moved) by copying its bytes. The buffer grows past the size Init gave it; a row that is
// replaced or inserted gets fresh bytes at the end of the buffer. Every row is kept with a
// terminating 0 byte after its bytes (not counted in its length), so a text row reads as a C
// string.
//
// Rows are numbered from 0 by position. A table frame also knows the table's number of its first
// row (Init's third argument), which GetFramedAt subtracts.
//
// The frame reads rows from a file through its record-file part (ReadRecord); the table closes
// that stream with CloseCdrFile at the end of a frame load.
//
// Results: -6 a null argument or no memory; -7 a position that holds no row; -9 a negative
// length; -2/-3/-10 from opening or positioning the file.
#pragma once

#include <cstdint>

#include "platform/vantilo/export.h"
#include "platform/vantilo/record_file.h"

// One row entry: 16 bytes.
struct CSFrameRow {
    int32_t m_nOffset;  // of the row's bytes in the buffer
    int32_t m_nLength;
    int32_t m_nParam;  // the user parameter
    int32_t m_nSpare;
};

class VANTILO_API CSFrame : public CRecordFile {
  public:
    char* m_pData = nullptr;  // the row bytes
    int m_nDataSize = 0;      // the buffer's size in bytes
    int m_nFill = 0;          // the fill position: bytes in use
    int m_nRowCount = 0;      // rows held
    int m_nFirstRow = 0;      // the table's number of row 0
    CSFrameRow* m_pRows = nullptr;
    int m_nRowCapacity = 0;

    CSFrame() {}
    // Copy by the frame rule: the bytes and row entries are copied; no stream is shared.
    CSFrame(const CSFrame& other);
    CSFrame& operator=(const CSFrame& other);
    ~CSFrame() override;

    // Releases the buffer and the row entries; counters 0. Streams are closed too.
    int Free() override;

    // Drops the rows and prepares room for about `bytes` bytes and `rows` rows (0 for either
    // reserves nothing yet); first is the table's number of the first row. A frame never given
    // Init starts at row 0. 0, or -6 when memory cannot be had (the frame is then empty).
    int Init(int bytes, int rows, int first);
    // Reads length bytes at offset of file (opened "rb" and kept open) and adds them as a new row
    // (user parameter 0). Returns length, or 0 / negative when they cannot be read whole.
    int ReadRecord(const char* file, unsigned long offset, int length);
    // Adds a row after the last. Returns the new row count (the row's position + 1), or negative.
    int AddTail(const char* data, int length, int parameter);
    // Puts a row at position i (0..count; count appends). Returns the new row count, or negative.
    int Insert(const char* data, int i, int length, int parameter);
    // Replaces the bytes and the user parameter of row i. Returns i, or negative.
    int ReplaceRow(const char* data, int i, int length, int parameter);
    // Removes row i. Returns the new row count, or -7.
    int Delete(int i);
    // Position of the first row whose bytes are exactly the text: its first n bytes (fewer when it
    // ends before), or all of it for n <= 0. Independent of the rows' order. -1 when none.
    int Find(const char* text, int n) const;
    // Orders the rows by their bytes, unsigned, shorter first among equal prefixes; descending
    // reverses it. Equal rows keep their order. 0, or -6 when the work memory cannot be had.
    int Sort(bool descending);
    // Orders the rows by user parameter, ascending; equal parameters keep their order.
    int SortByUserParam();
    // Row at position i: its bytes and length, or null (length 0) when there is none.
    const char* GetAt(unsigned& length, int i) const;
    // Row with the table's number i (position i minus the first row's number).
    const char* GetFramedAt(unsigned& length, int i) const;
    // User parameter of row i; -1 for a position that holds no row (-1 included), so a failed Find
    // passed on selects nothing.
    int GetUserParam(int i) const;
    // Position of the first row whose user parameter is parameter; -1 when none.
    int FindByUserParam(int parameter) const;
    // Writes the bytes of every row in order to file, opened with mode (null: "wb"). Returns the
    // rows written; -6/-10 for a missing name; -2 when the file does not open; -5 when a write
    // fails.
    int Write(const char* file, const char* mode) const;
    int GetRowCount() const { return m_nRowCount; }

  private:
    int Reserve(int bytes);
    int ReserveRows(int rows);
    int Store(const char* data, int length, int& offset);
};
