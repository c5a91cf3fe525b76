/*
 * Keeps a list of byte rows in two growing arrays: m_pData holds the row bytes one after another,
 * and m_pRows holds each row's offset, length and parameter. Adding or replacing a row goes
 * through Store, which appends the bytes, and then sets a row entry; deleting and sorting touch
 * only the entries. Entries use offsets, not pointers, so they stay valid when the buffer moves.
 * Bytes of deleted or replaced rows remain in the buffer until Init or Free resets it. ReadRecord
 * fills rows from a file and Write puts them out in row order.
 */
#include "platform/vantilo/frame.h"

#include <cstdlib>
#include <cstring>

#include "platform/win32/path.h"

// The base is default-constructed, not copied, and the assignment copies only the buffer, the rows
// and the first row number; an open m_pReadFile is not shared.
CSFrame::CSFrame(const CSFrame& other) : CRecordFile() {
    *this = other;
}

// The counts are cleared first and set last, so they do not describe rows that have not been
// copied yet. When memory runs out the target ends up empty, which is the only sign of failure the
// caller gets.
CSFrame& CSFrame::operator=(const CSFrame& other) {
    if (&other == this) {
        return *this;
    }
    m_nFill = 0;
    m_nRowCount = 0;
    m_nFirstRow = 0;
    if (other.m_pData == nullptr) {
        Free();
        return *this;
    }
    char* data = static_cast<char*>(realloc(m_pData, static_cast<size_t>(other.m_nDataSize)));
    // A failed realloc leaves the old block allocated and m_pData pointing to it, so Free can
    // still release it.
    if (data == nullptr) {
        Free();
        return *this;
    }
    m_pData = data;
    m_nDataSize = other.m_nDataSize;
    memcpy(m_pData, other.m_pData, static_cast<size_t>(other.m_nFill));
    if (ReserveRows(other.m_nRowCount) < 0) {
        Free();
        return *this;
    }
    if (other.m_nRowCount > 0) {
        memcpy(m_pRows, other.m_pRows, sizeof(CSFrameRow) * static_cast<size_t>(other.m_nRowCount));
    }
    m_nFill = other.m_nFill;
    m_nRowCount = other.m_nRowCount;
    m_nFirstRow = other.m_nFirstRow;
    return *this;
}

CSFrame::~CSFrame() {
    free(m_pData);
    free(m_pRows);
}

// Gives the memory back as well as the base's state, unlike Init, which keeps the arrays. The
// frame can be filled again afterwards, as realloc on a null pointer allocates.
int CSFrame::Free() {
    free(m_pData);
    free(m_pRows);
    m_pData = nullptr;
    m_pRows = nullptr;
    m_nDataSize = 0;
    m_nFill = 0;
    m_nRowCount = 0;
    m_nFirstRow = 0;
    m_nRowCapacity = 0;
    CRecordFile::Free();
    return 0;
}

// Only grows. On -6 the old buffer and its size are unchanged, because the result of realloc is
// checked before it replaces m_pData.
int CSFrame::Reserve(int bytes) {
    if (bytes <= m_nDataSize) {
        return 0;
    }
    char* data = static_cast<char*>(realloc(m_pData, static_cast<size_t>(bytes)));
    if (data == nullptr) {
        return -6;
    }
    m_pData = data;
    m_nDataSize = bytes;
    return 0;
}

int CSFrame::ReserveRows(int rows) {
    if (rows <= m_nRowCapacity) {
        return 0;
    }
    void* grown = realloc(m_pRows, sizeof(CSFrameRow) * static_cast<size_t>(rows));
    if (grown == nullptr) {
        return -6;
    }
    m_pRows = static_cast<CSFrameRow*>(grown);
    m_nRowCapacity = rows;
    return 0;
}

// Empties the frame but keeps its capacity for reuse; a bytes or rows value of 0 or less reserves
// nothing. first is the number that GetFramedAt gives to row 0. Even when -6 is returned, the old
// rows are already dropped.
int CSFrame::Init(int bytes, int rows, int first) {
    m_nFill = 0;
    m_nRowCount = 0;
    m_nFirstRow = first;
    if ((bytes > 0 && Reserve(bytes) < 0) || (rows > 0 && ReserveRows(rows) < 0)) {
        return -6;
    }
    return 0;
}

// Copies length bytes and a terminator to the end of the buffer, growing it (at least doubling, so
// many small rows do not realloc each time). offset gets where they went.
int CSFrame::Store(const char* data, int length, int& offset) {
    if (length < 0) {
        return -9;
    }
    if (data == nullptr && length > 0) {
        return -6;
    }
    // The sum is made in 64 bits so that it cannot overflow before the limit check; the 1 is for
    // the terminator. With size 100 and fill 90, a row of 20 needs 111 and the buffer grows to
    // 200, while a row of 500 needs 591, more than double, and gets exactly that.
    const int64_t need = static_cast<int64_t>(m_nFill) + length + 1;
    if (need > INT32_MAX) {
        return -6;
    }
    if (need > m_nDataSize) {
        int64_t grown = static_cast<int64_t>(m_nDataSize) * 2;
        if (grown < need) {
            grown = need;
        }
        if (grown > INT32_MAX) {
            grown = need;
        }
        if (Reserve(static_cast<int>(grown)) < 0) {
            return -6;
        }
    }
    offset = m_nFill;
    if (length > 0) {
        memcpy(m_pData + m_nFill, data, static_cast<size_t>(length));
    }
    // The terminator lets a row be used as a C string; it is not part of the row's length, so rows
    // may also hold zero bytes.
    m_pData[m_nFill + length] = '\0';
    m_nFill += length + 1;
    return 0;
}

// i equal to the row count appends. The row table is grown before the bytes are stored, so nothing
// can fail after Store and an error leaves the existing rows as they were. The result is the new
// row count.
int CSFrame::Insert(const char* data, int i, int length, int parameter) {
    if (i < 0 || i > m_nRowCount) {
        return -7;
    }
    if (m_nRowCount == INT32_MAX) {
        return -6;
    }
    if (m_nRowCount >= m_nRowCapacity) {
        int64_t grown = m_nRowCapacity < 8 ? 8 : static_cast<int64_t>(m_nRowCapacity) * 2;
        if (grown > INT32_MAX) {
            grown = INT32_MAX;
        }
        if (ReserveRows(static_cast<int>(grown)) < 0) {
            return -6;
        }
    }
    int offset = 0;
    int r = Store(data, length, offset);
    if (r < 0) {
        return r;
    }
    // The ranges overlap, hence memmove: with 5 rows and i = 2, entries 2 to 4 move to 3 to 5.
    memmove(m_pRows + i + 1, m_pRows + i,
            sizeof(CSFrameRow) * static_cast<size_t>(m_nRowCount - i));
    m_pRows[i] = CSFrameRow{offset, length, parameter, 0};
    return ++m_nRowCount;
}

int CSFrame::AddTail(const char* data, int length, int parameter) {
    return Insert(data, m_nRowCount, length, parameter);
}

// Returns length once the record is added as the last row with parameter 0, and 0 when the file
// ends before the record is complete; a partial record is not added. The stream is left just
// behind the record, which makes the next consecutive one cheap to reach.
int CSFrame::ReadRecord(const char* file, unsigned long offset, int length) {
    if (length < 0) {
        return -9;
    }
    int r = OpenCdrFileR(file, "rb");
    if (r < 0) {
        return r;
    }
    // A record at the stream's position or a few bytes past it (the line end between two text
    // rows) is reached by reading: a seek costs a system call, which a frame of consecutive
    // records would pay for every row.
    const long at = ftell(m_pReadFile);
    // With the stream at 100, offset 102 is reached by reading two bytes; 117 is more than 16 away
    // and 99 lies behind, so both go through OffsetHandler, as does a failed ftell.
    if (at >= 0 && offset >= static_cast<unsigned long>(at) &&
        offset - static_cast<unsigned long>(at) <= 16) {
        for (unsigned long gap = offset - static_cast<unsigned long>(at); gap > 0; --gap) {
            if (getc(m_pReadFile) == EOF) {
                return 0;
            }
        }
    } else if (OffsetHandler(m_pReadFile, offset, false) < 0) {
        return -3;
    }
    char* bytes = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
    if (bytes == nullptr) {
        return -6;
    }
    size_t n = fread(bytes, 1, static_cast<size_t>(length), m_pReadFile);
    if (n != static_cast<size_t>(length)) {
        free(bytes);
        return 0;
    }
    r = AddTail(bytes, length, 0);
    free(bytes);
    return r < 0 ? r : length;
}

// The new bytes go to the end of the buffer even when they would fit in the old place. A failed
// Store leaves the row's old content in force.
int CSFrame::ReplaceRow(const char* data, int i, int length, int parameter) {
    if (i < 0 || i >= m_nRowCount) {
        return -7;
    }
    int offset = 0;
    int r = Store(data, length, offset);
    if (r < 0) {
        return r;
    }
    m_pRows[i] = CSFrameRow{offset, length, parameter, 0};
    return i;
}

// Later rows move down by one index, so a caller deleting in a loop must not advance past the row
// that moved into i. The result is the number of rows left.
int CSFrame::Delete(int i) {
    if (i < 0 || i >= m_nRowCount) {
        return -7;
    }
    memmove(m_pRows + i, m_pRows + i + 1,
            sizeof(CSFrameRow) * static_cast<size_t>(m_nRowCount - i - 1));
    return --m_nRowCount;
}

int CSFrame::Find(const char* text, int n) const {
    if (text == nullptr) {
        return -1;
    }
    // The whole row must match, not just its beginning: text "abcdef" with n = 3 finds a row "abc"
    // but not a row "abcdef". With n of 0 or less the text counts up to its terminator, and an
    // empty text finds the first empty row.
    size_t len = n > 0 ? strnlen(text, static_cast<size_t>(n)) : strlen(text);
    for (int i = 0; i < m_nRowCount; ++i) {
        const CSFrameRow& row = m_pRows[i];
        if (static_cast<size_t>(row.m_nLength) == len &&
            (len == 0 || memcmp(m_pData + row.m_nOffset, text, len) == 0)) {
            return i;
        }
    }
    return -1;
}

namespace {

// Stable insertion-merge over row entries with a caller's order.
template <class Less>
int StableSort(CSFrameRow* rows, int count, Less less) {
    if (count < 2) {
        return 0;
    }
    CSFrameRow* work = static_cast<CSFrameRow*>(malloc(sizeof(CSFrameRow) * count));
    if (work == nullptr) {
        return -6;
    }
    // Merges runs of doubling width. With 5 rows, the pass of width 2 merges rows 0-1 with 2-3 and
    // copies row 4 alone, since mid and hi are limited to count; the pass of width 4 then merges
    // it in.
    for (int width = 1; width < count; width *= 2) {
        for (int lo = 0; lo < count; lo += 2 * width) {
            int mid = lo + width < count ? lo + width : count;
            int hi = lo + 2 * width < count ? lo + 2 * width : count;
            int i = lo, j = mid, k = lo;
            while (i < mid && j < hi) {
                // The right-hand entry is taken only when strictly less, so equal rows keep their
                // order.
                work[k++] = less(rows[j], rows[i]) ? rows[j++] : rows[i++];
            }
            while (i < mid) {
                work[k++] = rows[i++];
            }
            while (j < hi) {
                work[k++] = rows[j++];
            }
        }
        memcpy(rows, work, sizeof(CSFrameRow) * count);
    }
    free(work);
    return 0;
}

}  // namespace

// Compares bytes as unsigned values, and on an equal beginning the shorter row comes first: "ab"
// before "abc". Descending order reverses the comparison instead of the finished list, so equal
// rows keep their order there too.
int CSFrame::Sort(bool descending) {
    const char* data = m_pData;
    auto compare = [data](const CSFrameRow& a, const CSFrameRow& b) {
        int n = a.m_nLength < b.m_nLength ? a.m_nLength : b.m_nLength;
        int c = n > 0 ? memcmp(data + a.m_nOffset, data + b.m_nOffset, static_cast<size_t>(n)) : 0;
        return c != 0 ? c : (a.m_nLength < b.m_nLength ? -1 : a.m_nLength > b.m_nLength ? 1 : 0);
    };
    if (descending) {
        return StableSort(m_pRows, m_nRowCount, [&](const CSFrameRow& a, const CSFrameRow& b) {
            return compare(a, b) > 0;
        });
    }
    return StableSort(m_pRows, m_nRowCount,
                      [&](const CSFrameRow& a, const CSFrameRow& b) { return compare(a, b) < 0; });
}

int CSFrame::SortByUserParam() {
    return StableSort(m_pRows, m_nRowCount, [](const CSFrameRow& a, const CSFrameRow& b) {
        return a.m_nParam < b.m_nParam;
    });
}

// The pointer leads into the frame's own buffer, so it may become invalid when adding or replacing
// a row makes the buffer grow. An empty row gives length 0 with a non-null pointer, unlike an
// index out of range.
const char* CSFrame::GetAt(unsigned& length, int i) const {
    if (i < 0 || i >= m_nRowCount) {
        length = 0;
        return nullptr;
    }
    length = static_cast<unsigned>(m_pRows[i].m_nLength);
    return m_pData + m_pRows[i].m_nOffset;
}

// With m_nFirstRow 100, number 102 means row 2.
const char* CSFrame::GetFramedAt(unsigned& length, int i) const {
    return GetAt(length, static_cast<int>(static_cast<int64_t>(i) - m_nFirstRow));
}

// The result -1 for a bad index cannot be told from a stored parameter of -1.
int CSFrame::GetUserParam(int i) const {
    if (i < 0 || i >= m_nRowCount) {
        return -1;
    }
    return m_pRows[i].m_nParam;
}

int CSFrame::FindByUserParam(int parameter) const {
    for (int i = 0; i < m_nRowCount; ++i) {
        if (m_pRows[i].m_nParam == parameter) {
            return i;
        }
    }
    return -1;
}

// Rows are written back to back, without their terminators or any line end, so a row must carry
// its own line end if the file needs one. A null or empty mode means "wb". After -5 the file may
// hold part of the rows.
int CSFrame::Write(const char* file, const char* mode) const {
    if (file == nullptr) {
        return -6;
    }
    if (*file == '\0') {
        return -10;
    }
    FILE* f = win32::OpenFile(file, mode != nullptr && *mode != '\0' ? mode : "wb");
    if (f == nullptr) {
        return -2;
    }
    int written = 0;
    for (int i = 0; i < m_nRowCount; ++i) {
        size_t n = static_cast<size_t>(m_pRows[i].m_nLength);
        if (n > 0 && fwrite(m_pData + m_pRows[i].m_nOffset, 1, n, f) != n) {
            fclose(f);
            return -5;
        }
        ++written;
    }
    // Buffered data may reach the file only on closing, so a failure here counts as a write error.
    if (fclose(f) != 0) {
        return -5;
    }
    return written;
}
