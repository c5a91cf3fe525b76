#include "platform/gridmoor/unl_record.h"

#include <cstdlib>
#include <cstring>

#include "platform/vantilo/unl.h"
#include "platform/win32/path.h"

// Makes room for n characters plus a terminator, so the block is one byte larger than
// m_nBinBufferSize says. On failure the old buffer and its size stay valid; the buffer never
// shrinks.
bool CunlRecord::GrowBuffer(unsigned n) {
    if (m_pBinBuffer != nullptr && m_nBinBufferSize >= n) {
        return true;
    }
    if (n >= 0x7fffffffu) {
        return false;
    }
    char* grown = static_cast<char*>(realloc(m_pBinBuffer, n + 1u));
    if (grown == nullptr) {
        return false;
    }
    // Zeroing starts at the old size, not one past it, so the former terminator byte is cleared
    // along with the new space.
    memset(grown + (m_pBinBuffer != nullptr ? m_nBinBufferSize : 0u), 0,
           n + 1u - (m_pBinBuffer != nullptr ? m_nBinBufferSize : 0u));
    m_pBinBuffer = grown;
    m_nBinBufferSize = n;
    return true;
}

// Returns the row's length without its line end, 0 at the end of the file, or a negative code. For
// m_pBinBuffer the size argument is ignored and the buffer grows; a caller's buffer is fixed. A
// '\r' takes up room until it is stripped: with size 10, a row of 8 characters ending in "\r\n"
// fits, one of 9 gives -9.
int CunlRecord::ReadBuffer(const char* file, char* buffer, unsigned size, unsigned long& position,
                           bool next, const char* mode) {
    if (buffer == nullptr) {
        return -6;
    }
    int r = OpenCdrFileR(file, mode);
    if (r < 0) {
        return r;
    }
    if (OffsetHandler(m_pReadFile, position, next) < 0) {
        return -3;
    }
    const bool own = buffer == m_pBinBuffer;
    // A blank line holds no row: it is passed over, and position follows to the next line.
    for (;;) {
        // The record's own buffer has one byte beyond its size for the terminator.
        unsigned room = own ? m_nBinBufferSize + 1u : size;
        unsigned length = 0;
        int c = 0;
        bool any = false;
        while ((c = fgetc(m_pReadFile)) != EOF) {
            any = true;
            if (c == '\n') {
                break;
            }
            if (length + 1u >= room) {
                // Doubling keeps reallocations few on long lines; length + 2 takes over when the
                // size is tiny, so a size of 0 grows to 2.
                unsigned want =
                    m_nBinBufferSize * 2u > length + 2u ? m_nBinBufferSize * 2u : length + 2u;
                if (!own || !GrowBuffer(want)) {
                    // Refused, never cut: the next read starts at this line again.
                    unsigned long back = position;
                    OffsetHandler(m_pReadFile, back, false);
                    return -9;
                }
                // Growth may have moved the block, so the local pointer is taken afresh.
                buffer = m_pBinBuffer;
                room = m_nBinBufferSize + 1u;
            }
            buffer[length++] = static_cast<char>(c);
        }
        if (c == '\n' && length > 0 && buffer[length - 1] == '\r') {
            --length;
        }
        if (room > 0) {
            buffer[length] = '\0';
        }
        // Not even a line end was read, which tells the end of the file from a blank line.
        if (!any) {
            return 0;
        }
        if (length > 0) {
            Seen(length);
            return static_cast<int>(length);
        }
        if (OffsetHandler(m_pReadFile, position, true) < 0) {
            return -3;
        }
    }
}

int CunlRecord::GetMaxFieldSize(const char* row, int column) {
    return RowMaxFieldSize(row, column);
}

// Never less than 30, also for a null row or a missing column: a field of 12 gives 30, one of 45
// gives 45.
int CunlRecord::RowMaxFieldSize(const char* row, int column) {
    int length = 0;
    if (row != nullptr && gfUnlGetFieldOffset(row, column, &length, '|') >= 0 && length > 30) {
        return length;
    }
    return 30;
}

// Counts lines into count and returns 1 on success. Blank lines count too, so the result can
// exceed the number of rows ReadBuffer delivers.
int CunlRecord::GetFileSize(const char* file, char*, int, unsigned long& count) {
    count = 0;
    if (file == nullptr) {
        return -6;
    }
    if (*file == '\0') {
        return -10;
    }
    FILE* f = win32::OpenFile(file, "rb");
    if (f == nullptr) {
        return -2;
    }
    int c = 0;
    // Starting from '\n' makes an empty file count 0, while "a\nb" counts 2 because its unfinished
    // last line is added.
    int last = '\n';
    while ((c = fgetc(f)) != EOF) {
        if (c == '\n') {
            ++count;
        }
        last = c;
    }
    if (last != '\n') {
        ++count;
    }
    fclose(f);
    return 1;
}

// Completes the row with "\r\n" unless data already ends in '\n'; the two added bytes are included
// in the result.
int CunlRecord::Write(const char* file, const char* mode, const char* data, unsigned length,
                      unsigned long& position) {
    int r = CRecord::Write(file, mode, data, length, position);
    if (r < 0) {
        return r;
    }
    if (length > 0 && data[length - 1] == '\n') {
        return r;
    }
    // The line end gets its own position variable, so the caller's position stays as the data's
    // write left it.
    unsigned long end = 0;
    if (CRecord::Write(file, mode, "\r\n", 2, end) < 0) {
        return -1;
    }
    return r + 2;
}

// record is zero-based and counts physical lines, blank ones included. With "a\nb\n", record 2
// succeeds and stands at the end of the file; record 3 gives -9.
int CunlRecord::FSeek(int record, const char* file, const char* mode) {
    if (record < 0) {
        return -9;
    }
    int r = OpenCdrFileR(file, mode);
    if (r < 0) {
        return r;
    }
    if (fseek(m_pReadFile, 0, SEEK_SET) != 0) {
        return -3;
    }
    for (int skipped = 0; skipped < record;) {
        int c = fgetc(m_pReadFile);
        if (c == EOF) {
            return -9;
        }
        if (c == '\n') {
            ++skipped;
        }
    }
    return 0;
}

const char* CunlRecord::GetBinField(const char* row, int column, unsigned& offset,
                                    unsigned& length) const {
    return RowBinField(row, column, offset, length);
}

// The result points into row and is not terminated at the field's end, so callers must use length.
// Offset and length are 0 whenever null is returned.
const char* CunlRecord::RowBinField(const char* row, int column, unsigned& offset,
                                    unsigned& length) {
    offset = 0;
    length = 0;
    if (row == nullptr) {
        return nullptr;
    }
    int n = 0;
    int at = gfUnlGetFieldOffset(row, column, &n, '|');
    if (at < 0) {
        return nullptr;
    }
    offset = static_cast<unsigned>(at);
    length = static_cast<unsigned>(n);
    return row + at;
}

int CunlRecord::GetStrField(const char* row, int column, char* out, int size) {
    return RowStrField(row, column, out, size);
}

int CunlRecord::RowStrField(const char* row, int column, char* out, int size) {
    if (row == nullptr || out == nullptr || size <= 0) {
        return -6;
    }
    int r = gfUnlGetField(out, size, row, column, '|');
    return r < 0 ? -8 : r;
}

// out must be m_pBinBuffer, since only that buffer can grow to take a longer value. length limits
// how much of row is read, not value.
int CunlRecord::SetStrField(char* out, const char* row, int column, const char* value, int length) {
    if (out == nullptr || row == nullptr || value == nullptr || length < 0 || out != m_pBinBuffer) {
        return -6;
    }
    CSString text;
    if (text.PartialCopy(row, static_cast<int>(strnlen(row, static_cast<size_t>(length)))) < 0 ||
        gfUnlSetField(text, value, column, '|') < 0) {
        return -8;
    }
    // The new row is already complete in text, so row may itself lie in the buffer that is
    // reallocated here. From here on out may be stale, hence the copy to m_pBinBuffer.
    if (!GrowBuffer(static_cast<unsigned>(text.GetLength()))) {
        return -6;
    }
    memcpy(m_pBinBuffer, text.GetText(), static_cast<size_t>(text.GetLength()) + 1);
    Seen(static_cast<size_t>(text.GetLength()));
    return text.GetLength();
}

int CunlRecord::Bin2Unl(const char* row, char* out, unsigned& length, unsigned& size,
                        char separator) {
    return RowText(row, out, length, size, separator);
}

int CunlRecord::RowText(const char* row, char* out, unsigned length, unsigned size,
                        char separator) {
    if (row == nullptr || out == nullptr) {
        return -6;
    }
    const size_t n = length > 0 ? strnlen(row, length) : strlen(row);
    if (n + 1 > size) {
        if (size > 0) {
            out[0] = '\0';
        }
        return -8;
    }
    memcpy(out, row, n);
    out[n] = '\0';
    if (separator != '|' && separator != '\0') {
        for (size_t i = 0; i < n; ++i) {
            if (out[i] == '|') {
                out[i] = separator;
            }
        }
    }
    return static_cast<int>(n);
}

// Reverse of Bin2Unl, with the two references in other roles: length is the capacity of a caller's
// row, ignored for m_pBinBuffer, and size receives the number of characters stored. Each separator
// in text becomes a column boundary.
int CunlRecord::Unl2Bin(char* row, const char* text, unsigned& length, unsigned& size,
                        char separator) {
    if (row == nullptr || text == nullptr) {
        return -6;
    }
    const size_t n = strlen(text);
    if (n >= 0x7fffffffu) {
        return -9;
    }
    if (row == m_pBinBuffer) {
        if (!GrowBuffer(static_cast<unsigned>(n))) {
            return -6;
        }
        row = m_pBinBuffer;
    } else if (n + 1 > length) {
        return -9;
    }
    memcpy(row, text, n + 1);
    if (separator != '|' && separator != '\0') {
        for (size_t i = 0; i < n; ++i) {
            if (row[i] == separator) {
                row[i] = '|';
            }
        }
    }
    size = static_cast<unsigned>(n);
    Seen(n);
    return static_cast<int>(n);
}
