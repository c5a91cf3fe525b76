// CRecordFile: the file side of a record: one read stream and one write stream, each opened on
// demand with the file and mode asked for and kept open until CloseCdrFile (the write stream also
// until CloseCdrFileW). Asking for another file or another mode closes the stream and opens the
// one asked for, so a stream left open by a pass that ended early is never read as another file.
//
// Slots 8 to 18 of the record interface (slots 0 to 7 are CRecordBase's). A record object owns its
// streams: copying a record file copies its first member only; the copy starts without streams.
//
// File names are system path texts, mapped to native paths by the Windows layer.
// Results: 0 or a count on success; -6 a null argument or no buffer; -10 an empty file name;
// -2 the file does not open; -3 a seek or position query failed; -9 a size that does not fit.
#pragma once

#include <cstdio>

#include "platform/vantilo/export.h"
#include "platform/vantilo/record_base.h"
#include "platform/vantilo/sstring.h"

class VANTILO_API CRecordFile : public CRecordBase {
  public:
    int m_nFileValue = 0;  // the first member: an int that tables read through GetRecordBaseValue
    FILE* m_pReadFile = nullptr;
    FILE* m_pWriteFile = nullptr;

    CRecordFile() {}
    CRecordFile(const CRecordFile& other);
    CRecordFile& operator=(const CRecordFile& other);
    ~CRecordFile() override;

    // Slot 3: closes both streams and forgets their names.
    int Free() override;

    // Slot 8: makes the read stream the file opened with mode (null mode: "rb"). A stream that is
    // already open on the same file with the same mode is kept (its position too). 0, or -6/-10/-2.
    virtual int OpenCdrFileR(const char* file, const char* mode);
    // Slot 9: the same for the write stream (null mode: "ab+").
    virtual int OpenCdrFileW(const char* file, const char* mode);
    // Slot 10: with b true the stream's present offset is stored into position; with b false the
    // stream is moved to the offset in position. 0; -6 for a null stream; -3 when it fails.
    virtual int OffsetHandler(FILE* f, unsigned long& position, bool b);
    // Slot 11/12: OffsetHandler on the read / write stream.
    virtual int OffsetHandlerR(unsigned long& position, bool b) {
        return OffsetHandler(m_pReadFile, position, b);
    }
    virtual int OffsetHandlerW(unsigned long& position, bool b) {
        return OffsetHandler(m_pWriteFile, position, b);
    }
    // Slot 13: reads one record into buffer and returns its length; 0 at the end of the file, or
    // negative on failure (-3 a read that fails). The read stream is opened with mode on the first
    // call (it stays open). next true: the record after the previous one, its offset left in
    // position; next false: the record at the offset in position. Here a record is size bytes (a
    // fixed-length file); a last record shorter than size is returned with its own length. Record
    // classes override it.
    virtual int ReadBuffer(const char* file, char* buffer, unsigned size, unsigned long& position,
                           bool next, const char* mode);
    // Slot 14: room for one text row.
    virtual int GetMaxStrSize() { return 1024; }
    // Slot 15: the longest record of the file; 0 here (no fixed layout).
    virtual int GetMaxBinSize(const char*) { return 0; }
    // Slot 16: the longest text of one field.
    virtual int GetMaxFieldSize(const char*, int) { return 30; }
    // Slot 17: closes both streams. 0, or the first failing fclose's result.
    virtual int CloseCdrFile();
    // Slot 18: closes the write stream when one is open and clears the handle in every case;
    // fclose's result, or 0 when none was open.
    virtual int CloseCdrFileW();

  protected:
    // The file and mode each stream was opened with (empty while closed).
    CSString m_strReadName;
    CSString m_strReadMode;
    CSString m_strWriteName;
    CSString m_strWriteMode;

  private:
    static int OpenStream(FILE*& stream, CSString& name, CSString& modeText, const char* file,
                          const char* mode);
};
