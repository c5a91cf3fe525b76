/*
 * Gives records kept in files their common behaviour: copying between files, export as text,
 * filtering, sorting and column descriptions. The objects in m_FilterColumns serve both filtering
 * and sorting; a variant is an index into that list, while a column is an index into the record.
 * CompileQuery turns a query text into conditions on these objects, and Swap and SwapExport then
 * read records into m_pBinBuffer, test them and write them out. For sorting, the column's object
 * is made first, filled through AddSortData and ordered by Sort before it is searched or read.
 * Written data counts as stored only once CloseCdrFile has succeeded.
 */
#include "platform/gridmoor/record.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "framework/filter_field.h"
#include "framework/numeric_field.h"
#include "platform/gridmoor/text_field.h"
#include "platform/vantilo/text.h"
#include "platform/vantilo/unl.h"
#include "platform/win32/path.h"
#include "platform/win32/window.h"

namespace {

// Posting does not wait for the window, so a slow or busy owner does not hold up a copy. A null or
// destroyed window is skipped.
void PostProgress(HWND window, WPARAM wParam, LPARAM lParam) {
    if (window != nullptr && IsWindow(window)) {
        PostMessageA(window, WM_USER + 1, wParam, lParam);
    }
}

}  // namespace

// The assignment reallocates m_pBinBuffer and frees m_pCompareRow, so both must already be null
// when this body runs.
CRecord::CRecord(const CRecord& other) : CRecordFile(other) {
    *this = other;
}

// Copies the record buffer, query, headers and filter conditions. The compare row and the sort
// directions are not taken over.
CRecord& CRecord::operator=(const CRecord& other) {
    if (&other == this) {
        return *this;
    }
    CRecordFile::operator=(other);
    CloseCdrFile();
    if (other.m_pBinBuffer != nullptr) {
        // The buffer holds one byte more than m_nBinBufferSize for a closing NUL; AllocBinBuffer
        // keeps the same rule. The size changes only after the new block exists, so pointer and
        // size stay in step.
        char* copy = static_cast<char*>(realloc(m_pBinBuffer, other.m_nBinBufferSize + 1u));
        if (copy != nullptr) {
            memcpy(copy, other.m_pBinBuffer, other.m_nBinBufferSize);
            copy[other.m_nBinBufferSize] = '\0';
            m_pBinBuffer = copy;
            m_nBinBufferSize = other.m_nBinBufferSize;
        }
    } else {
        free(m_pBinBuffer);
        m_pBinBuffer = nullptr;
        m_nBinBufferSize = 0;
    }
    m_nRecordSpare = other.m_nRecordSpare;
    m_nFlags = other.m_nFlags;
    m_strQuery = other.m_strQuery;
    m_nQueryMode = other.m_nQueryMode;
    m_Headers.RemoveAll();
    m_Headers = other.m_Headers;
    m_SortDescending.RemoveAll();
    // Own filter objects: never the source's pointers, which the source deletes.
    CopyFilter(other.m_FilterColumns);
    return *this;
}

CRecord::~CRecord() {
    free(m_pBinBuffer);
    free(m_pCompareRow);
}

// Empties the object for reuse. The files are closed first, and the close result is not passed on,
// so a caller that needs to know whether its writes arrived calls CloseCdrFile itself beforehand.
int CRecord::Free() {
    CloseCdrFile();
    CRecordFile::Free();
    free(m_pBinBuffer);
    m_pBinBuffer = nullptr;
    m_nBinBufferSize = 0;
    m_strQuery.Free();
    ClearFilter();
    m_Headers.RemoveAll();
    return 0;
}

// Also forgets the row kept by WriteCompare, so the first row after a close is never taken for a
// duplicate.
int CRecord::CloseCdrFile() {
    free(m_pCompareRow);
    m_pCompareRow = nullptr;
    m_nCompareLength = 0;
    m_bHasCompareRow = false;
    return CRecordFile::CloseCdrFile();
}

// Turns a variant into its object, or null outside the list. A slot inside the list can itself be
// null.
CFilterFieldBase* CRecord::FilterAt(int variant) {
    if (variant < 0 || static_cast<unsigned>(variant) >= m_FilterColumns.m_nCount) {
        return nullptr;
    }
    return m_FilterColumns.GetAt(static_cast<unsigned>(variant));
}

// Rebuilds each object of source from its header and replays its filter texts through SetFilter.
// Null slots are skipped, so variants can shift: a source of A, null, B gives A at 0 and B at 1.
// Sorted data is not carried over. Returns the number of objects made, or a negative code with the
// filter left empty.
int CRecord::CopyFilter(const CSVector<CFilterFieldBase*>& source) {
    if (&source == &m_FilterColumns) {
        return static_cast<int>(m_FilterColumns.m_nCount);
    }
    ClearFilter();
    int made = 0;
    for (unsigned i = 0; i < source.m_nCount && i < source.m_nAllocated; ++i) {
        CFilterFieldBase* f = source.m_pItems[i];
        if (f == nullptr) {
            continue;
        }
        CHeaderItem header;
        f->GetHeader(header);
        int r = CreateSortFilterItem(f->m_nColumn, header);
        if (r < 0) {
            ClearFilter();  // never a part of the source's filter
            return r;
        }
        CFilterFieldBase* copy = FilterAt(r);
        CSString text;
        // GetFilterText is asked for text 0, 1, 2 and so on until it answers with something other
        // than 0.
        for (int t = 0; copy != nullptr && f->GetFilterText(t, text) == 0; ++t) {
            int s = copy->SetFilter(text.GetText());
            if (s < 0) {
                ClearFilter();
                return s;
            }
        }
        ++made;
    }
    return made;
}

namespace {

template <class T>
CFilterFieldBase* MakeFilter(const CHeaderItem& h) {
    return new (std::nothrow) CFilterField<T>(h);
}

}  // namespace

// Appends an object suited to the header's type and returns its variant. It does not look for an
// existing object of that column, which lets CompileQuery and DropFilters make a replacement
// beside the old one; MakeSortFilterItem is the call that reuses.
int CRecord::CreateSortFilterItem(int column, const CHeaderItem& header) {
    CFilterFieldBase* f = nullptr;
    switch (header.m_bType) {
        case 4: {
            // A four-byte big-endian number (the meters record's counters).
            CHeaderItem number(header);
            // The change is made on a copy, so the record's own header keeps type 4.
            number.m_bType = 9;
            number.m_bParam1 = 0;
            number.m_bParam2 = 0;
            f = MakeFilter<CMPCDigit<unsigned int> >(number);
            break;
        }
        case 7:
            f = MakeFilter<CIntelDigit<unsigned char> >(header);
            break;
        case 8:
            f = MakeFilter<CMPCDigit<unsigned short> >(header);
            break;
        case 9:
            f = MakeFilter<CMPCDigit<unsigned int> >(header);
            break;
        case 10:
        case 11:
        case 12:
        case 13:
            return -6;  // the call-record classes: their record makes them
        default:
            // Raw characters: the billing-centre record's 0 and 1, and unl columns.
            f = MakeFilter<CTextField>(header);
            break;
    }
    if (f == nullptr) {
        return -6;
    }
    f->m_nColumn = column;
    // The list takes over the object only when Add succeeds; until then it has to be deleted here.
    if (m_FilterColumns.Add(f) < 0) {
        delete f;
        return -6;
    }
    return static_cast<int>(m_FilterColumns.m_nCount) - 1;
}

// Copies the header of a column, or returns -8 for a column outside the list. CompileQuery uses
// this to check the column numbers of a query.
int CRecord::Header2Sort(int column, CHeaderItem& out) {
    if (column < 0 || static_cast<unsigned>(column) >= m_Headers.m_nCount) {
        return -8;
    }
    CHeaderItem& header = m_Headers.GetAt(static_cast<unsigned>(column));
    if (&out != &header) {
        out = header;
    }
    return 0;
}

// Finds the variant of a column by a linear search; the first match wins. Returns -7 when the
// column has no object yet.
int CRecord::GetFieldHeader(int column) {
    for (unsigned i = 0; i < m_FilterColumns.m_nCount && i < m_FilterColumns.m_nAllocated; ++i) {
        CFilterFieldBase* f = m_FilterColumns.m_pItems[i];
        if (f != nullptr && f->m_nColumn == column) {
            return static_cast<int>(i);
        }
    }
    return -7;
}

// Returns the new column's index, or -11 when either the name copy or the list entry cannot be
// allocated. A null name is allowed and gives a column without a name.
int CRecord::AddHeaderItem(const char* name, int type) {
    CHeaderItem header;
    header.m_bType = static_cast<uint8_t>(type);
    if (name != nullptr) {
        header.m_lpszName = strdup(name);
        if (header.m_lpszName == nullptr) {
            return -11;
        }
    }
    if (m_Headers.Add(header) < 0) {
        return -11;
    }
    return static_cast<int>(m_Headers.m_nCount) - 1;
}

// Counts how many blocks of size bytes the file takes, with a partial block counted as a whole
// one. When size is 0 or less, count stays 0 although the call still returns 1.
int CRecord::GetFileSize(const char* file, char*, int size, unsigned long& count) {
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
    // A folder opens for reading here, and its end lies at a size no file has.
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
        fclose(f);
        return -2;
    }
    long bytes = -1;
    if (fseek(f, 0, SEEK_END) == 0) {
        bytes = ftell(f);
    }
    fclose(f);
    if (bytes < 0) {
        return -3;
    }
    // Rounds up: 1001 bytes in blocks of 100 give (1001 + 99) / 100 = 11, and 1000 bytes give 10.
    // An empty file gives 0.
    if (size > 0) {
        count = (static_cast<unsigned long>(bytes) + static_cast<unsigned long>(size) - 1) /
                static_cast<unsigned long>(size);
    }
    return 1;
}

// Returns 1 when the row is to be left out and 0 when it passes. The columns are joined by AND, so
// the first one that rejects decides. Without any condition even a null row passes.
int CRecord::FilterInt(const char* row, const char*, int) {
    for (unsigned i = 0; i < m_FilterColumns.m_nCount && i < m_FilterColumns.m_nAllocated; ++i) {
        CFilterFieldBase* f = m_FilterColumns.m_pItems[i];
        if (f == nullptr || f->GetFilterCount() <= 0) {
            continue;  // a sort column without conditions filters nothing
        }
        if (row == nullptr) {
            return 1;
        }
        unsigned first = 0;
        unsigned count = 0;
        const char* p = GetBinField(row, f->m_nColumn, first, count);
        // A condition on a column the record does not have cannot be met (a date-change record
        // has no call columns); a column filter is never handed a null value.
        if (p == nullptr || f->Reject(p, first, count) != 0) {
            return 1;
        }
    }
    return 0;
}

// Overwrites bytes at a given position of a stream the caller has opened and keeps open. The seek
// comes before the write and runs for length 0 too. The data may still be buffered on return, so a
// later flush or close can fail.
int CRecord::Patch(FILE* f, const char* data, unsigned length, unsigned long position, int) {
    if (f == nullptr || (data == nullptr && length > 0)) {
        return -1;
    }
    if (fseek(f, static_cast<long>(position), SEEK_SET) != 0) {
        return -1;
    }
    if (length > 0 && fwrite(data, 1, length, f) != length) {
        return -1;
    }
    return static_cast<int>(length);
}

// Makes m_pBinBuffer large enough and clears it. The need is the larger of size and the fixed
// record size; when both give nothing, the text row size is used, or 1024. For example, size 100
// with a fixed size of 256 gives 256 bytes plus one for the NUL.
int CRecord::AllocBinBuffer(const char* file, unsigned size) {
    unsigned need = size;
    int fixed = GetMaxBinSize(file);
    if (fixed > 0 && static_cast<unsigned>(fixed) > need) {
        need = static_cast<unsigned>(fixed);
    }
    if (need == 0) {
        int text = GetMaxStrSize();
        need = text > 0 ? static_cast<unsigned>(text) : 1024u;
    }
    // The size is returned as an int and one byte is added to it, so larger values have to be
    // refused.
    if (need >= 0x7fffffffu) {
        return -6;
    }
    // The buffer never shrinks here: with 1000 bytes present and 256 needed, it stays and 1000 is
    // returned. A regrown buffer may move, so pointers into the old one must not be kept across
    // this call.
    if (m_pBinBuffer == nullptr || m_nBinBufferSize < need) {
        char* grown = static_cast<char*>(realloc(m_pBinBuffer, need + 1u));
        if (grown == nullptr) {
            return -6;
        }
        m_pBinBuffer = grown;
        m_nBinBufferSize = need;
    }
    memset(m_pBinBuffer, 0, m_nBinBufferSize + 1u);
    return static_cast<int>(m_nBinBufferSize);
}

// Writes one record and sets position to the offset where it begins, not where it ends. The stream
// is left open for the next record. With length 0 the file is still opened and position is set,
// and the result is 0.
int CRecord::Write(const char* file, const char* mode, const char* data, unsigned length,
                   unsigned long& position) {
    if (data == nullptr && length > 0) {
        return -1;
    }
    if (OpenCdrFileW(file, mode) < 0) {
        return -1;
    }
    // An appending stream writes at the end whatever its position says.
    if (mode != nullptr && strchr(mode, 'a') != nullptr && fseek(m_pWriteFile, 0, SEEK_END) != 0) {
        return -1;  // the buffered bytes could not be written
    }
    // Has to be read before fwrite moves the stream on. When it fails, position keeps the caller's
    // value.
    long at = ftell(m_pWriteFile);
    if (at >= 0) {
        position = static_cast<unsigned long>(at);
    }
    if (length > 0 && fwrite(data, 1, length, m_pWriteFile) != length) {
        return -1;
    }
    return static_cast<int>(length);
}

int CRecord::ReadOneRow(const char* file, unsigned long& position) {
    return ReadToBuf(file, position, true, "rb");
}

// Places the read stream at the start of a record counted from 0: record 3 of 64 bytes lies at
// 192. Without a fixed record size only record 0 can be reached, and others give -9.
int CRecord::FSeek(int record, const char* file, const char* mode) {
    if (record < 0) {
        return -9;
    }
    int r = OpenCdrFileR(file, mode);
    if (r < 0) {
        return r;
    }
    int size = GetMaxBinSize(file);
    if (record > 0 && size <= 0) {
        return -9;
    }
    // The cast comes before the multiplication, so the product is computed as a long and not as an
    // int.
    long at = static_cast<long>(record) * (size > 0 ? size : 0);
    return fseek(m_pReadFile, at, SEEK_SET) == 0 ? 0 : -3;
}

// Copies the records that pass the filter, unchanged, from source to target and returns how many
// were written. Source and target must differ, since opening the target with a truncating mode
// would destroy the source before it is read. On a negative result, count still tells how many
// records were handed to Write, and the target may hold a part of them.
int CRecord::Swap(const char* source, const char* target, const char* mode, int& count, int, int,
                  intptr_t, int, HWND window) {
    count = 0;
    if (source == nullptr || target == nullptr) {
        return -6;
    }
    if (IsSameFile(source, target)) {
        return -9;
    }
    if (AllocBinBuffer(source, 0) < 1) {
        return -6;
    }
    int result = 0;
    unsigned long position = 0;
    unsigned long written = 0;
    for (;;) {
        // The same position variable goes into each read, which carries the place in the source
        // from one record to the next.
        int n = ReadBuffer(source, m_pBinBuffer, m_nBinBufferSize, position, true, "rb");
        if (n <= 0) {
            result = ReadEnd(n);  // a record that does not read is no end of the file
            break;
        }
        if (FilterBuf(nullptr, -1) != 0) {
            continue;
        }
        if (Write(target, mode, m_pBinBuffer, static_cast<unsigned>(n), written) < 0) {
            result = -1;
            break;
        }
        ++count;
        PostProgress(window, static_cast<WPARAM>(count / 1000), count);
    }
    // Buffered records reach the target only when it is closed: a failed close is a failed write.
    if (CloseCdrFile() != 0 && result >= 0) {
        result = -1;
    }
    return result < 0 ? result : count;
}

// Writes the passing records as text lines ending in CR LF, either whole or reduced to the listed
// columns in the listed order. A nonempty query replaces the record's current conditions and stays
// in force after the export; a null or empty one leaves them as they are. Returns the number of
// lines, or a negative code.
int CRecord::SwapExport(const char* source, const char* target, const char* mode, const char* query,
                        int, const char* columns, char separator, HWND window) {
    if (source == nullptr || target == nullptr) {
        return -6;
    }
    if (IsSameFile(source, target)) {
        return -9;
    }
    if (query != nullptr && *query != '\0') {
        int r = CompileQuery(query);
        if (r < 0) {
            return r;
        }
    }
    if (AllocBinBuffer(source, 0) < 1) {
        return -6;
    }
    // The chosen columns and a field object for each, made from Header2Sort and kept out of the
    // record's filter list (they filter nothing); a column without one is taken from the row.
    CSVector<int> wanted;
    CSVector<CFilterFieldBase*> fields;
    bool ok = true;
    if (columns != nullptr && *columns != '\0') {
        const int n = gfUnlGetCount(columns, '|');
        for (int i = 0; i < n && ok; ++i) {
            int column = -1;
            // An entry that is no number keeps its place as column -1 and comes out as an empty
            // field, so the later columns do not shift.
            if (gfUnlGetIntField(columns, i, column, '|') < 0) {
                column = -1;
            }
            CFilterFieldBase* field = nullptr;
            CHeaderItem header;
            if (column >= 0 && Header2Sort(column, header) >= 0) {
                int v = CreateSortFilterItem(column, header);
                // Only an object that was really appended last may be detached. Its slot is nulled
                // before the count drops, so the list no longer refers to it and fields becomes
                // its owner.
                if (v >= 0 && static_cast<unsigned>(v) == m_FilterColumns.m_nCount - 1) {
                    field = m_FilterColumns.m_pItems[v];
                    m_FilterColumns.m_pItems[v] = nullptr;
                    m_FilterColumns.m_nCount = static_cast<unsigned>(v);
                }
            }
            // The two lists run in parallel, index for index, so failing to grow either one ends
            // the export before any line is written.
            if (wanted.Add(column) < 0 || fields.Add(field) < 0) {
                delete field;
                ok = false;
            }
        }
    }
    const int max = GetMaxStrSize() > 0 ? GetMaxStrSize() : 1024;
    char* text = ok ? static_cast<char*>(malloc(static_cast<size_t>(max) + 1)) : nullptr;
    int count = 0;
    int result = text == nullptr ? -6 : 0;
    if (text != nullptr) {
        CSString line;
        CSString field;
        char value[256];
        unsigned long position = 0;
        unsigned long written = 0;
        const char* outMode = mode != nullptr && *mode != '\0' ? mode : "wb+";
        const char sep[2] = {separator, '\0'};
        for (;;) {
            int n = ReadBuffer(source, m_pBinBuffer, m_nBinBufferSize, position, true, "rb");
            if (n <= 0) {
                result = ReadEnd(n);
                break;
            }
            if (FilterBuf(nullptr, -1) != 0) {
                continue;
            }
            text[0] = '\0';
            unsigned length = static_cast<unsigned>(n);
            unsigned room = static_cast<unsigned>(max) + 1;
            if (Bin2Unl(m_pBinBuffer, text, length, room, separator) < 0 && text[0] == '\0') {
                continue;  // a record without a text form is not exported; a row written is a row
            }
            text[max] = '\0';
            if (wanted.m_nCount > 0) {
                line.Free();
                for (unsigned i = 0; i < wanted.m_nCount; ++i) {
                    const int column = wanted.GetAt(i);
                    CFilterFieldBase* f = fields.GetAt(i);
                    unsigned at = 0;
                    unsigned digits = 0;
                    // A binary column is formatted by its field object. With no such object or no
                    // bytes for it, the column is cut out of the text row below instead.
                    const char* p =
                        f != nullptr ? GetBinField(m_pBinBuffer, column, at, digits) : nullptr;
                    if (p != nullptr) {
                        value[0] = '\0';
                        f->File2Str(value, p, static_cast<int>(sizeof value), static_cast<int>(at),
                                    static_cast<int>(digits));
                        value[sizeof value - 1] = '\0';
                        line += value;
                    } else if (column >= 0 && gfUnlGetField(field, text, column, separator) >= 0) {
                        line += field.GetText();
                    }
                    // Added after the last column too, so columns 2 and 0 give "c|a|" with the
                    // separator '|'.
                    line += sep;
                }
            } else {
                line = text;
                // The row's own line end, if any, is replaced by the one written below.
                int end = static_cast<int>(strcspn(line.GetText(), "\r\n"));
                line.PartialCopy(line.GetText(), end);
            }
            line += "\r\n";
            if (Write(target, outMode, line.GetText(), static_cast<unsigned>(line.GetLength()),
                      written) < 0) {
                result = -1;
                break;
            }
            ++count;
            PostProgress(window, static_cast<WPARAM>(count / 1000), count);
        }
    }
    for (unsigned i = 0; i < fields.m_nCount; ++i) {
        delete fields.GetAt(i);
    }
    free(text);
    if (CloseCdrFile() != 0 && result >= 0) {
        result = -1;  // buffered lines that never reached the file
    }
    return result < 0 ? result : count;
}

// Takes the date from the first record only. This overwrites m_pBinBuffer and, through the close,
// drops the row kept by WriteCompare. An empty file and one that does not read both give -6.
int CRecord::GetRecordDateFromFile(const char* file, CSTime& out, int a, int) {
    if (AllocBinBuffer(file, 0) < 1) {
        return -6;
    }
    unsigned long position = 0;
    int n = ReadBuffer(file, m_pBinBuffer, m_nBinBufferSize, position, true, "rb");
    CloseCdrFile();
    if (n <= 0) {
        return -6;
    }
    return GetRecordDate(m_pBinBuffer, out, a);
}

// Recognises a row equal to the one just before it. A new row is remembered and gives 0; a
// repeated one is written to file a, if named, and gives 1. Only neighbours are compared: rows X,
// X, Y, X give 0, 1, 0, 0, so the input must be sorted for all duplicates to be found.
int CRecord::WriteCompare(const char* a, const char* b, const char*, const char* row,
                          unsigned length, unsigned long& position) {
    if (row == nullptr) {
        return -6;
    }
    const bool duplicate = m_bHasCompareRow && length == m_nCompareLength &&
                           (length == 0 || memcmp(m_pCompareRow, row, length) == 0);
    if (!duplicate) {
        // The extra byte keeps the request above zero for an empty row, so a null result can only
        // mean failure. On failure the previous row is still held and valid.
        char* copy = static_cast<char*>(realloc(m_pCompareRow, length + 1u));
        if (copy == nullptr) {
            return -6;
        }
        memcpy(copy, row, length);
        m_pCompareRow = copy;
        m_nCompareLength = length;
        m_bHasCompareRow = true;
        return 0;
    }
    if (a != nullptr && *a != '\0' &&
        Write(a, b != nullptr && *b != '\0' ? b : "ab+", row, length, position) < 0) {
        return -1;
    }
    return 1;
}

// The directions in m_SortDescending are indexed by variant, so they have to go together with the
// objects.
int CRecord::ClearFilter() {
    m_FilterColumns.RemoveAll();
    m_SortDescending.RemoveAll();
    return 0;
}

// Adds a condition to the column's object, making the object if there is none, and returns its
// variant. When SetFilter refuses the text, the object stays in the list.
int CRecord::CreateFilterItem(const char* text, int column) {
    int v = GetCreateFieldHeader(column);
    if (v < 0) {
        return v;
    }
    int r = FilterAt(v)->SetFilter(text);
    return r < 0 ? r : v;
}

// Hands out the order held for a column and returns its variant. A column without an object and
// one whose object holds no sort entries both give -7, with index untouched.
int CRecord::GetSortedResult(CMapColumn<CMapIndex>& index, int column) {
    int v = GetFieldHeader(column);
    if (v < 0) {
        return -7;
    }
    CFilterFieldBase* f = FilterAt(v);
    const int n = f->GetSortCount();
    if (n <= 0) {
        return -7;
    }
    f->GetSortedResult(index);
    return v;
}

// Returns the column's existing object or makes one from its header. It has no conditions at
// first, so FilterInt passes over it until a filter is set.
int CRecord::MakeSortFilterItem(int column) {
    int v = GetFieldHeader(column);
    if (v >= 0) {
        return v;
    }
    CHeaderItem header;
    int r = Header2Sort(column, header);
    if (r < 0) {
        return r;
    }
    r = CreateSortFilterItem(column, header);
    if (r < 0) {
        return r;
    }
    // Looks the object up by column and does not trust the returned number, so a created object
    // that is not registered under this column gives -6.
    v = GetFieldHeader(column);
    return v < 0 ? -6 : v;
}

int CRecord::GetCreateFieldHeader(int column) {
    int v = GetFieldHeader(column);
    return v >= 0 ? v : MakeSortFilterItem(column);
}

namespace {

// One condition of a query text: the column and where its filter text lies.
struct QueryCondition {
    int column;
    // Points into the query text and does not end with a NUL, so length is needed and the query
    // must outlive the condition.
    const char* text;
    size_t length;
};

}  // namespace

// The cheap comparisons come first and the file system is asked last. A null name matches nothing.
bool CRecord::IsSameFile(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) {
        return false;
    }
    if (strcmp(a, b) == 0) {
        return true;
    }
    const std::string nativeA = win32::NativePath(a);
    const std::string nativeB = win32::NativePath(b);
    if (nativeA == nativeB) {
        return true;
    }
    // A symbolic or hard link names the file it links: stat follows the one and the other is
    // the same inode.
    struct stat sa;
    struct stat sb;
    // When either file cannot be examined, such as a target that does not exist yet, the names
    // count as different files.
    return stat(nativeA.c_str(), &sa) == 0 && stat(nativeB.c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Decides which characters can delimit a query; ';' and '#' qualify, for example. Characters that
// occur in filter texts are ruled out, since CompileQuery cuts a condition at the first separator
// it meets.
bool CRecord::IsQuerySeparator(char c) {
    if (c <= ' ' || c == 0x7f) {
        return false;  // controls and the blank: invisible, and the blank is in date texts
    }
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
        return false;  // values and the NULL operator
    }
    return strchr("|-*<>.=", c) == nullptr;  // the filter-text operators
}

// Replaces the current conditions with those of a text such as ";0=abc;12=5;", where the first
// character sets the separator. A null or empty text just removes the conditions. An error found
// while reading the text leaves the previous query in force, whereas a later failure removes all
// conditions, so no half-built query is left active.
int CRecord::CompileQuery(const char* text) {
    // The whole text is checked before anything changes, so that a malformed query never
    // filters on the part of it before the fault.
    CSVector<QueryCondition> conditions;
    if (text != nullptr && text[0] != '\0') {
        const char separator = text[0];
        if (!IsQuerySeparator(separator)) {
            return -6;
        }
        const char* p = text + 1;
        while (*p != '\0') {
            const char* end = strchr(p, separator);
            if (end == nullptr) {
                return -6;  // a condition not ended by the separator
            }
            const char* equals =
                static_cast<const char*>(memchr(p, '=', static_cast<size_t>(end - p)));
            // At most four digits are accepted, so the column cannot exceed 9999 and the int below
            // cannot overflow. Only the first '=' splits the condition; later ones belong to the
            // filter text.
            if (equals == nullptr || equals == p || equals - p > 4) {
                return -6;
            }
            int column = 0;
            for (const char* d = p; d < equals; ++d) {
                if (*d < '0' || *d > '9') {
                    return -6;
                }
                column = column * 10 + (*d - '0');
            }
            CHeaderItem header;
            if (Header2Sort(column, header) < 0) {
                return -8;
            }
            // In ";0=abc;12=5;" the first pass stores column 0 with "abc", length 3, and the
            // second stores column 12 with "5", length 1.
            QueryCondition c{column, equals + 1, static_cast<size_t>(end - equals - 1)};
            if (conditions.Add(c) < 0) {
                return -11;
            }
            p = end + 1;
        }
    }
    // The filter objects of the previous query are replaced by fresh ones in their places (their
    // conditions and negation go); objects that only sort are left alone.
    for (unsigned i = 0; i < m_FilterColumns.m_nCount && i < m_FilterColumns.m_nAllocated; ++i) {
        CFilterFieldBase* f = m_FilterColumns.m_pItems[i];
        CSString probe;
        // An object counts as filtering when it reports either a condition or a filter text; one
        // that reports neither is used for sorting only and keeps its entries.
        if (f == nullptr || (f->GetFilterCount() <= 0 && f->GetFilterText(0, probe) != 0)) {
            continue;
        }
        CHeaderItem header;
        f->GetHeader(header);
        int r = CreateSortFilterItem(f->m_nColumn, header);
        if (r < 0) {
            DropFilters();
            return r;
        }
        // The fresh object was appended last and moves into slot i, so variants and the directions
        // in m_SortDescending still match. The old object is deleted only after it has left the
        // list. Its sort entries go with it.
        const unsigned last = m_FilterColumns.m_nCount - 1;
        m_FilterColumns.m_pItems[i] = m_FilterColumns.m_pItems[last];
        m_FilterColumns.m_pItems[last] = nullptr;
        m_FilterColumns.m_nCount = last;
        delete f;
    }
    CSString filter;
    for (unsigned i = 0; i < conditions.m_nCount; ++i) {
        const QueryCondition& c = conditions.GetAt(i);
        filter.PartialCopy(c.text, static_cast<int>(c.length));
        // Two conditions on one column reach the same object, because CreateFilterItem reuses it.
        int r = CreateFilterItem(filter.GetText(), c.column);
        if (r < 0) {
            DropFilters();
            return r;
        }
    }
    return 0;
}

// Removes all conditions but keeps the number and order of the objects, so variants held elsewhere
// stay valid. Objects that only sort are not touched.
void CRecord::DropFilters() {
    for (unsigned i = 0; i < m_FilterColumns.m_nCount && i < m_FilterColumns.m_nAllocated; ++i) {
        CFilterFieldBase* f = m_FilterColumns.m_pItems[i];
        CSString probe;
        if (f != nullptr && (f->GetFilterCount() > 0 || f->GetFilterText(0, probe) == 0)) {
            CHeaderItem header;
            f->GetHeader(header);
            const int column = f->m_nColumn;
            // Freed before the replacement is attempted, so the conditions are gone even when no
            // new object can be made.
            f->Free();
            // A freed object keeps its negation: a fresh one takes its place when it can be had.
            if (CreateSortFilterItem(column, header) >= 0) {
                const unsigned last = m_FilterColumns.m_nCount - 1;
                m_FilterColumns.m_pItems[i] = m_FilterColumns.m_pItems[last];
                m_FilterColumns.m_pItems[last] = nullptr;
                m_FilterColumns.m_nCount = last;
                delete f;
            }
        }
    }
}

// Appends one condition in the form CompileQuery reads and returns the new length. An empty query
// with ';', column 3 and value "5" becomes ";3=5;" and gives 5; adding column 0 with "ab" gives
// ";3=5;0=ab;" and 10.
int CRecord::AddQuery(CSString& query, const char* value, int column, char separator) {
    if (value == nullptr || column < 0) {
        return -6;
    }
    // A query that has begun keeps its own separator, and the argument is then ignored.
    const char own = query.IsEmpty() ? separator : query.GetText()[0];
    if (!IsQuerySeparator(own)) {
        return -6;
    }
    // The separator inside a value would end the condition early when the query is compiled.
    if (strchr(value, own) != nullptr) {
        return -9;
    }
    CSString added;
    if (query.IsEmpty()) {
        added += own;
    }
    added.Format("%s%d=%s%c", added.GetText(), column, value, own);
    if (query.Append(added.GetText()) < 0) {
        return -11;
    }
    return query.GetLength();
}

// Joins the parts supplied by the objects as "(x) AND (y)". The brackets keep an OR inside one
// part from binding to its neighbour. Returns the length, 0 when nothing filters.
int CRecord::GetQuery(CSString& out, int) {
    out.Free();
    for (unsigned i = 0; i < m_FilterColumns.m_nCount && i < m_FilterColumns.m_nAllocated; ++i) {
        CFilterFieldBase* f = m_FilterColumns.m_pItems[i];
        if (f == nullptr) {
            continue;
        }
        CSString part;
        f->GetQuery(part);
        if (part.IsEmpty()) {
            continue;
        }
        if (!out.IsEmpty()) {
            out += " AND ";
        }
        out += "(";
        out += part;
        out += ")";
    }
    return out.GetLength();
}

// Returns a pointer into row, not a copy, so it lives only as long as the row. A column of length
// 0 counts as absent, and offset and length are both 0 whenever null is returned.
const char* CRecord::GetBinField(const char* row, int column, unsigned& offset,
                                 unsigned& length) const {
    offset = 0;
    length = 0;
    if (row == nullptr || column < 0 || GetFieldOffset(column, offset, length) < 0 || length == 0) {
        offset = 0;
        length = 0;
        return nullptr;
    }
    return row + offset;
}

// Converts the whole row to text and cuts out one column, which costs a full conversion per call.
// A failed conversion and a column that is not there both give -8.
int CRecord::GetStrField(const char* row, int column, char* out, int size) {
    if (row == nullptr || out == nullptr || size <= 0) {
        return -6;
    }
    out[0] = '\0';
    const int max = GetMaxStrSize() > 0 ? GetMaxStrSize() : 1024;
    char* text = static_cast<char*>(calloc(static_cast<size_t>(max) + 1, 1));
    if (text == nullptr) {
        return -6;
    }
    // The row's own size is not passed in, so it is taken to be that of the record buffer; the row
    // must be at least that long.
    unsigned length = m_nBinBufferSize;
    unsigned room = static_cast<unsigned>(max) + 1;
    int r = Bin2Unl(row, text, length, room, '|');
    text[max] = '\0';
    if (r >= 0) {
        r = gfUnlGetField(out, size, text, column, '|');
    }
    free(text);
    return r < 0 ? -8 : r;
}

// Lets the column's field object turn the binary value into a file name. Returns 0 on success, and
// an empty name counts as a failure with -8.
int CRecord::GetFileNameByField(const char* row, int column, char* out, int size, int) {
    if (row == nullptr || out == nullptr || size <= 0) {
        return -6;
    }
    out[0] = '\0';
    unsigned offset = 0;
    unsigned length = 0;
    const char* p = GetBinField(row, column, offset, length);
    if (p == nullptr) {
        return -8;
    }
    // May add an object to m_FilterColumns as a side effect. It carries no condition, so filtering
    // does not change.
    int v = GetCreateFieldHeader(column);
    if (v < 0) {
        return -8;
    }
    int r = FilterAt(v)->FileNameByField(out, static_cast<unsigned>(size),
                                         reinterpret_cast<const unsigned char*>(p));
    out[size - 1] = '\0';
    if (r < 0) {
        return r;
    }
    return out[0] != '\0' ? 0 : -8;
}

// Adds one row's value to the object of a variant. The variant comes from MakeSortFilterItem, so
// that call has to come first; an unknown variant gives -7.
int CRecord::AddSortData(const char* row, int offset, int length, int rowNumber,
                         const CMapIndex& entry, int variant, CRecordBase* compare) {
    CFilterFieldBase* f = FilterAt(variant);
    if (f == nullptr) {
        return -7;
    }
    return f->SetSortData(row, offset, length, rowNumber, entry, compare);
}

// Passes the expected number of entries to the variant's object, before the rows are added.
int CRecord::ReserveVector(unsigned n, unsigned variant) {
    CFilterFieldBase* f = FilterAt(static_cast<int>(variant));
    if (f == nullptr) {
        return -7;
    }
    return f->SetSortCount(static_cast<int>(n));
}

// Searches a sorted column for a value and returns its position in the current order. A column
// without sort entries gives -2. The entries must already have been ordered by Sort.
int CRecord::FindBySortVariant(const char* value, int column) {
    int v = GetFieldHeader(column);
    if (v < 0 || FilterAt(v)->GetSortCount() <= 0) {
        return -2;
    }
    CFilterFieldBase* f = FilterAt(v);
    if (static_cast<unsigned>(v) < m_SortDescending.m_nCount &&
        m_SortDescending.GetAt(static_cast<unsigned>(v)) != 0) {
        // The search needs an ascending order: the descending entries are searched reversed,
        // and the position is given in their own order.
        f->ReverseSort();
        int found = f->Find(value);
        f->ReverseSort();
        // Mirrors the position back: with 10 entries, a match at 2 in the reversed order lies at
        // 10 - 1 - 2 = 7.
        return found < 0 ? found : f->GetSortCount() - 1 - found;
    }
    return f->Find(value);
}

// Orders a variant's entries and records the direction, which FindBySortVariant needs later to
// search them correctly.
int CRecord::Sort(unsigned variant, bool descending) {
    CFilterFieldBase* f = FilterAt(static_cast<int>(variant));
    if (f == nullptr) {
        return -7;
    }
    if (m_SortDescending.m_nCount <= variant) {
        if (m_SortDescending.SetSize(variant + 1) < 0) {
            return -6;
        }
        // Fills the gap with 0, ascending, for variants that have not been sorted yet.
        while (m_SortDescending.m_nCount <= variant) {
            m_SortDescending.SetAt(m_SortDescending.m_nCount, 0);
        }
    }
    m_SortDescending.SetAt(variant, descending ? 1 : 0);
    if (!descending) {
        return f->Sort(true);
    }
    // Reversed, sorted ascending (stable) and reversed again: descending, with equal values in
    // the order they had.
    f->ReverseSort();
    // For example 5a, 3b, 5c becomes 5c, 3b, 5a, then 3b, 5c, 5a, and the last reversal gives 5a,
    // 5c, 3b: descending, with a still before c.
    int r = f->Sort(true);
    f->ReverseSort();
    return r;
}

int CRecord::SortSize(int variant) {
    CFilterFieldBase* f = FilterAt(variant);
    return f == nullptr ? -7 : f->GetSortCount();
}

namespace {

// Appends text and the separator to out under room; false when it does not fit.
bool AddItem(char* out, const char* text, char separator, int& room) {
    const char sep[2] = {separator, '\0'};
    return gfAddStr(out, text, room) >= 0 && gfAddStr(out, sep, room) >= 0;
}

}  // namespace

// Writes every column name followed by the separator and returns the text's length. A column
// without a name gives an empty item, as in "a||c|", so positions still match the columns. When
// the buffer is too small the output is emptied and -8 returned, so a cut list is never taken for
// a whole one.
int CRecord::GetColNames(char* out, int size, char separator) {
    if (out == nullptr || size <= 0) {
        return -6;
    }
    out[0] = '\0';
    int room = size;
    int count = 0;
    for (int i = 0;; ++i) {
        const char* name = GetColName(i);
        // A null name ends the list only from the column count onwards; before that it is just a
        // column without a name.
        if (name == nullptr && i >= GetColCount()) {
            break;
        }
        if (!AddItem(out, name != nullptr ? name : "", separator, room)) {
            out[0] = '\0';
            return -8;
        }
        ++count;
    }
    if (count == 0) {
        return -6;
    }
    return static_cast<int>(strlen(out));
}

int CRecord::GetColTypes(char* out, int size, char separator) {
    if (out == nullptr || size <= 0) {
        return -6;
    }
    out[0] = '\0';
    const int count = GetColCount();
    if (count <= 0) {
        return -6;
    }
    int room = size;
    for (int i = 0; i < count; ++i) {
        // Enough for the longest int, "-2147483648", with its NUL.
        char number[16];
        snprintf(number, sizeof number, "%d", GetColType(i));
        if (!AddItem(out, number, separator, room)) {
            out[0] = '\0';
            return -8;
        }
    }
    return static_cast<int>(strlen(out));
}

// The names are written first, so they remain in their buffer when the types then fail.
int CRecord::GetColTypes(char* names, int namesSize, char* types, int typesSize, char separator) {
    int r = GetColNames(names, namesSize, separator);
    if (r < 0) {
        return r;
    }
    return GetColTypes(types, typesSize, separator);
}

// Compares case exactly and returns the first match, so of two columns with the same name only the
// earlier one can be reached.
int CRecord::FieldByName(const char* name) {
    if (name == nullptr) {
        return -6;
    }
    for (int i = 0; i >= 0; ++i) {
        const char* column = GetColName(i);
        if (column == nullptr) {
            if (i < GetColCount()) {
                continue;  // a header without a name
            }
            break;
        }
        if (strcmp(column, name) == 0) {
            return i;
        }
    }
    return -7;
}

// Rebuilds the headers from a '|' separated heading line, ignoring everything from the first line
// end on. Each column starts with type 0 and an empty name stays as an empty string. On -11 the
// old headers are already gone and only some of the new ones exist.
int CRecord::SetColNames(const char* names) {
    if (names == nullptr) {
        return -6;
    }
    // Copied before the headers are removed, so names may point into one of them.
    CSString row;
    row.PartialCopy(names, static_cast<int>(strcspn(names, "\r\n")));
    m_Headers.RemoveAll();
    const int n = gfUnlGetCount(row.GetText(), '|');
    CSString field;
    for (int i = 0; i < n; ++i) {
        gfUnlGetField(field, row.GetText(), i, '|');
        if (AddHeaderItem(field.GetText(), 0) < 0) {
            return -11;
        }
    }
    return GetColCount();
}

// With names the columns are rebuilt first; with null the present columns stay and only their
// types change.
int CRecord::SetColTypes(const char* names, const char* types) {
    if (names != nullptr) {
        int r = SetColNames(names);
        if (r < 0) {
            return r;
        }
    }
    const int count = GetColCount();
    for (int i = 0; i < count; ++i) {
        // Set back to 0 for each column, so a value read for one column is not carried to the
        // next.
        int type = 0;
        if (types != nullptr) {
            gfUnlGetIntField(types, i, type, '|');
        }
        SetColType(type, i);
    }
    return count;
}

int CRecord::SetColTypes(int type, int) {
    const int count = GetColCount();
    for (int i = 0; i < count; ++i) {
        SetColType(type, i);
    }
    return count;
}

// Reports success without touching any argument; a record type with a text form has to supply its
// own conversion.
int CRecord::Bin2Unl(const char*, char*, unsigned&, unsigned&, char) {
    return 0;
}

int CRecord::Unl2Bin(char*, const char*, unsigned&, unsigned&, char) {
    return 0;
}
