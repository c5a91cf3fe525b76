/*
 * Keeps one read stream and one write stream open between calls, each remembered with the file
 * name and mode it was opened with. OpenStream serves both: it keeps a matching stream and
 * otherwise closes it before opening another. ReadBuffer opens on demand, settles the offset
 * through OffsetHandler and then reads. The destructor and Free both end in CloseCdrFile, which
 * also closes the write side.
 */
#include "platform/vantilo/record_file.h"

#include <cstring>

#include "platform/win32/path.h"

// The stream pointers keep their null defaults. If they were copied, two destructors would close
// the same FILE.
CRecordFile::CRecordFile(const CRecordFile& other)
    : CRecordBase(), m_nFileValue(other.m_nFileValue) {}

// The target keeps the streams it has open; only the value is taken over.
CRecordFile& CRecordFile::operator=(const CRecordFile& other) {
    if (&other != this) {
        m_nFileValue = other.m_nFileValue;
    }
    return *this;
}

CRecordFile::~CRecordFile() {
    // In a destructor the call reaches this class's own CloseCdrFile, even if a derived class
    // overrides it.
    CloseCdrFile();
}

int CRecordFile::Free() {
    CloseCdrFile();
    return 0;
}

int CRecordFile::OpenStream(FILE*& stream, CSString& name, CSString& modeText, const char* file,
                            const char* mode) {
    if (file == nullptr) {
        return -6;
    }
    if (*file == '\0') {
        return -10;
    }
    // The texts are compared exactly, so the same file in another spelling or an equivalent mode
    // is reopened and starts anew.
    if (stream != nullptr && strcmp(name.GetText(), file) == 0 &&
        strcmp(modeText.GetText(), mode) == 0) {
        return 0;
    }
    if (stream != nullptr) {
        fclose(stream);
        stream = nullptr;
    }
    // Forgotten before the open, so a failure leaves a null stream with empty texts.
    name.Free();
    modeText.Free();
    stream = win32::OpenFile(file, mode);
    if (stream == nullptr) {
        return -2;
    }
    if (name.Assign(file) < 0 || modeText.Assign(mode) < 0) {
        // Without its name the stream could be taken for another file: do not keep it.
        fclose(stream);
        stream = nullptr;
        name.Free();
        modeText.Free();
        return -2;
    }
    // A stream whose offset the C library knows answers ftell without asking the system; a
    // fresh stream learns it from its first seek.
    fseek(stream, 0, SEEK_CUR);
    return 0;
}

int CRecordFile::OpenCdrFileR(const char* file, const char* mode) {
    // The default is filled in before the comparison, so a null mode and "rb" keep the same
    // stream.
    return OpenStream(m_pReadFile, m_strReadName, m_strReadMode, file,
                      mode != nullptr && *mode != '\0' ? mode : "rb");
}

int CRecordFile::OpenCdrFileW(const char* file, const char* mode) {
    return OpenStream(m_pWriteFile, m_strWriteName, m_strWriteMode, file,
                      mode != nullptr && *mode != '\0' ? mode : "ab+");
}

int CRecordFile::OffsetHandler(FILE* f, unsigned long& position, bool b) {
    if (f == nullptr) {
        return -6;
    }
    if (b) {
        long at = ftell(f);
        if (at < 0) {
            return -3;
        }
        position = static_cast<unsigned long>(at);
        return 0;
    }
    return fseek(f, static_cast<long>(position), SEEK_SET) == 0 ? 0 : -3;
}

int CRecordFile::ReadBuffer(const char* file, char* buffer, unsigned size, unsigned long& position,
                            bool next, const char* mode) {
    if (buffer == nullptr || size == 0) {
        return -6;
    }
    int r = OpenCdrFileR(file, mode);
    if (r < 0) {
        return r;
    }
    // With next true this stores the offset before the read, so position names the start of the
    // record returned, not its end.
    if (OffsetHandler(m_pReadFile, position, next) < 0) {
        return -3;
    }
    // An element size of 1 makes n a byte count: a 10-byte file read with size 4 gives 4, 4, 2 and
    // then 0.
    size_t n = fread(buffer, 1, size, m_pReadFile);
    if (n == 0 && ferror(m_pReadFile) != 0) {
        // The stream stays open, and a flag left set would turn a later end of file into a
        // failure.
        clearerr(m_pReadFile);
        return -3;  // a failed read is not the end of the file
    }
    return static_cast<int>(n);
}

int CRecordFile::CloseCdrFile() {
    int r = 0;
    if (m_pReadFile != nullptr) {
        r = fclose(m_pReadFile);
        m_pReadFile = nullptr;
    }
    m_strReadName.Free();
    m_strReadMode.Free();
    // Runs even when closing the read stream failed, so the write stream is not left open.
    int w = CloseCdrFileW();
    return r != 0 ? r : w;
}

int CRecordFile::CloseCdrFileW() {
    int r = 0;
    if (m_pWriteFile != nullptr) {
        r = fclose(m_pWriteFile);
    }
    // After fclose the pointer must not be used again, whatever fclose returned.
    m_pWriteFile = nullptr;
    m_strWriteName.Free();
    m_strWriteMode.Free();
    return r;
}
