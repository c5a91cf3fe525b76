// CunlRecord: a record of unl text: one '|'-separated row a line ("a|b|c|", lines ended by CR LF).
//
// A row's bytes are its text. The line end belongs to the file, not to the row: ReadBuffer hands
// a line over without its line end (the record's offset and length then describe the line's text
// in the file), and Write ends every row that does not already end its line with CR LF. A text
// given to Unl2Bin is kept as given, so a caller that wants its rows joined one a line by
// RowsToString without a line end of its own gives texts that end their line; rows of a table read
// from a file, or appended without a line end, join with the line end the caller passes.
// Field getters and SetColNames read a row up to its first CR or LF, so a line end is never seen
// as a last column.
//
// A row is never cut: a line or text longer than the row buffer grows the record's own row buffer
// (callers re-read m_pBinBuffer after each read), and is refused with -9 in a caller's buffer.
// An empty file name is valid for a table kept in memory: the buffer does not depend on a file.
#pragma once

#include "platform/gridmoor/export.h"
#include "platform/gridmoor/record.h"

class GRIDMOOR_API CunlRecord : public CRecord {
  public:
    CunlRecord() {}
    CunlRecord(const CunlRecord& other) : CRecord(other), m_nLongestRow(other.m_nLongestRow) {}
    CunlRecord& operator=(const CunlRecord& other) {
        CRecord::operator=(other);
        m_nLongestRow = other.m_nLongestRow;
        return *this;
    }
    ~CunlRecord() override {}

    // Slot 13: one line into buffer (terminated), without its line end; its length, 0 at the end.
    int ReadBuffer(const char* file, char* buffer, unsigned size, unsigned long& position,
                   bool next, const char* mode) override;
    // Slot 14: room for one text row: 1024, or more once a longer row was read or given, so the
    // text of every row the record has seen fits without being cut.
    int GetMaxStrSize() override { return m_nLongestRow >= 1024 ? m_nLongestRow + 1 : 1024; }
    int GetMaxBinSize(const char*) override { return 1024; }
    // Slot 16: the column's length in row when it is longer than 30, so a long field has room.
    int GetMaxFieldSize(const char* row, int column) override;
    // Slot 31: the number of lines of file (a last line without line end counted). 1, or negative.
    int GetFileSize(const char* file, char* buffer, int size, unsigned long& count) override;
    // Slot 42: the row, then CR LF unless the row ends with LF. The bytes written, or -1.
    int Write(const char* file, const char* mode, const char* data, unsigned length,
              unsigned long& position) override;
    // Slot 50: opens file and moves past `record` lines. 0; -9 a negative record or a file with
    // fewer lines; the open's result.
    int FSeek(int record, const char* file, const char* mode) override;
    // Slot 84: field column of row: pointer, offset and length; null when there is none.
    const char* GetBinField(const char* row, int column, unsigned& offset,
                            unsigned& length) const override;
    // Slot 86: field column of row into out. Its length; -6 null argument; -8 no such field or
    // out too small.
    int GetStrField(const char* row, int column, char* out, int size) override;
    // Slot 88: out := row with field column set to value (row is length bytes; out is the record's
    // row buffer, grown as needed). The new row's length; -6 null argument or a foreign out; -8
    // when the field cannot be set.
    int SetStrField(char* out, const char* row, int column, const char* value, int length) override;
    // Slot 111: the row's text (length bytes, or up to its terminator) into out (size bytes), with
    // '|' turned into separator when another is asked for. The text's length; -6 null argument;
    // -8 out too small (out then holds "").
    int Bin2Unl(const char* row, char* out, unsigned& length, unsigned& size,
                char separator) override;
    // Slot 112: text (with separator turned into '|') into row, length on entry being row's room;
    // size gets the row's length. The row's length; -6 null argument; -9 a text longer than a
    // foreign buffer.
    int Unl2Bin(char* row, const char* text, unsigned& length, unsigned& size,
                char separator) override;

    // The field readers of a '|' text row, for every record whose rows are such text.
    static int RowText(const char* row, char* out, unsigned length, unsigned size, char separator);
    static int RowMaxFieldSize(const char* row, int column);
    static const char* RowBinField(const char* row, int column, unsigned& offset, unsigned& length);
    static int RowStrField(const char* row, int column, char* out, int size);

  protected:
    int m_nLongestRow = 0;  // length of the longest row read or converted

  private:
    // Notes a row's length for GetMaxStrSize.
    void Seen(size_t length) {
        if (length > static_cast<size_t>(m_nLongestRow) && length < 0x7ffffff0u) {
            m_nLongestRow = static_cast<int>(length);
        }
    }
    // Makes the own row buffer hold at least n bytes and a terminator.
    bool GrowBuffer(unsigned n);
};
