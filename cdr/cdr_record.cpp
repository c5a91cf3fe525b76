#include "cdr/cdr_record.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "cdr/cdr_filters.h"
#include "framework/filter_field.h"
#include "platform/win32/path.h"
#include "platform/win32/window.h"

namespace {

constexpr int kKindCount = 4;
constexpr int kPathRoom = 260;             // the longest target path, terminator included
constexpr unsigned long kNoOffset = ~0ul;  // Write did not reach the point of knowing it

CInfoElt* MakeKind(int k) {
    switch (k) {
        case 0:
            return new (std::nothrow) CFixedPart();
        case 1:
            return new (std::nothrow) CRecDateChange();
        case 2:
            return new (std::nothrow) CRecLoss();
        case 3:
            return new (std::nothrow) CRecRestart();
        default:
            return nullptr;
    }
}

template <class T>
CFilterFieldBase* MakeFilter(const CHeaderItem& h) {
    return new (std::nothrow) CFilterField<T>(h);
}

}  // namespace

CcdrRecord::CcdrRecord() : m_pInfoElt(), m_pRecTypes() {}

CcdrRecord::CcdrRecord(const CHeaderItem&) : m_pInfoElt(), m_pRecTypes() {}

CcdrRecord::CcdrRecord(const CcdrRecord& other) : CRecord(), m_pInfoElt(), m_pRecTypes() {
    *this = other;
}

CcdrRecord& CcdrRecord::operator=(const CcdrRecord& other) {
    if (&other == this) {
        return *this;
    }
    // The record part: own streams closed, no row buffer, the query mode and the flag word
    // copied (not the query text), fresh filter columns for the source's, the headers copied.
    CRecordFile::operator=(other);
    CloseCdrFile();
    free(m_pBinBuffer);
    m_pBinBuffer = nullptr;
    m_nBinBufferSize = 0;
    m_nQueryMode = other.m_nQueryMode;
    m_nFlags = other.m_nFlags;
    m_SortDescending.RemoveAll();
    CopyFilter(other.m_FilterColumns);
    m_Headers.RemoveAll();
    m_Headers = other.m_Headers;
    m_nReadStop = 0;
    if (other.m_pRecTypes[0] != nullptr) {
        RecTypesCreate();
    } else {
        RecTypesDelete();
    }
    if (other.m_pInfoElt[1] != nullptr) {
        InfoEltCreate();
    } else {
        InfoEltDelete();
    }
    return *this;
}

CcdrRecord::~CcdrRecord() {
    RecTypesDelete();
    InfoEltDelete();
}

int CcdrRecord::RecTypesCreate() {
    if (m_pRecTypes[0] != nullptr) {
        return 0;
    }
    RecTypesDelete();
    for (int k = 0; k < kKindCount; ++k) {
        m_pRecTypes[k] = MakeKind(k);
        if (m_pRecTypes[k] == nullptr) {
            RecTypesDelete();
            return -6;
        }
    }
    m_pInfoElt[0] = m_pRecTypes[0];
    return 0;
}

int CcdrRecord::InfoEltCreate() {
    if (m_pRecTypes[0] == nullptr && RecTypesCreate() < 0) {
        return -6;
    }
    if (m_pInfoElt[1] == nullptr) {
        InfoEltDelete();
        for (int e = 1; e <= kCdrElementCount; ++e) {
            m_pInfoElt[e] = CdrMakeElement(e);
            if (m_pInfoElt[e] == nullptr) {
                InfoEltDelete();
                return -6;
            }
        }
    }
    m_pInfoElt[0] = m_pRecTypes[0];
    return 0;
}

int CcdrRecord::RecTypesDelete() {
    for (CInfoElt*& kind : m_pRecTypes) {
        delete kind;
        kind = nullptr;
    }
    m_pInfoElt[0] = nullptr;  // it was the fixed part
    return 0;
}

int CcdrRecord::InfoEltDelete() {
    for (int e = 1; e <= kCdrElementCount + 1; ++e) {
        delete m_pInfoElt[e];
        m_pInfoElt[e] = nullptr;
    }
    return 0;
}

int CcdrRecord::cdrRead(CInfoElt* kind, const char* file, char* buffer, int size,
                        unsigned long& position, bool next) {
    if (kind == nullptr) {
        return -6;
    }
    int r = OpenCdrFileR(file, "rb");
    if (r < 0) {
        return r;
    }
    if (buffer == nullptr) {
        return -6;
    }
    unsigned char* buf = reinterpret_cast<unsigned char*>(buffer);
    const bool call = kind->m_bId == kCdrKindCall;
    const unsigned header = static_cast<unsigned>(kind->GetHeaderSize());
    // A call record is measured by its kind and length bytes: one shorter than the header size
    // is still a record.
    const unsigned own = call ? kCdrFixedBase : header;
    const unsigned first = call ? 3u : header;
    if (size < static_cast<int>(own)) {
        return -9;
    }
    if (OffsetHandlerR(position, next) < 0) {
        return -3;
    }
    size_t got = fread(buf, 1, first, m_pReadFile);
    int length = -10;
    if (got == first) {
        if (call) {
            length = CFixedPart::RecordLength(buf);
        } else {
            unsigned avail = header;
            unsigned a = 0;
            unsigned b = 0;
            length = kind->ParseHeader(buf, avail, a, b);
        }
    }
    if (length < 0) {
        // Another kind, a bad length, or too few bytes for this kind's header: back to where
        // the record starts, so that the next kind is tried there.
        clearerr(m_pReadFile);
        if (got > 0 && fseek(m_pReadFile, -static_cast<long>(got), SEEK_CUR) != 0) {
            return -1;
        }
        return 0;
    }
    if (length > size || length < static_cast<int>(own)) {
        return -9;
    }
    const size_t rest = static_cast<size_t>(length) - first;
    if (rest > 0 && fread(buf + first, 1, rest, m_pReadFile) != rest) {
        return -3;
    }
    if (call) {
        unsigned avail = static_cast<unsigned>(length);
        unsigned a = 0;
        unsigned b = 0;
        if (kind->ParseHeader(buf, avail, a, b) <= 0) {
            return -9;  // shorter than its own fixed part
        }
    }
    return length;
}

int CcdrRecord::ReadBuffer(const char* file, char* buffer, unsigned size, unsigned long& position,
                           bool next, const char*) {
    if (RecTypesCreate() < 0) {
        return m_nReadStop = -6;
    }
    int r = OpenCdrFileR(file, "rb");
    if (r < 0) {
        return m_nReadStop = r;
    }
    unsigned long start = position;
    if (!next && OffsetHandlerR(start, false) < 0) {
        return m_nReadStop = -3;
    }
    const int room = size > static_cast<unsigned>(INT32_MAX) ? INT32_MAX : static_cast<int>(size);
    // The kinds are tried in the order 200, 210, 211, 212, each from the record's start; a kind
    // whose byte is not the record's moves back and gives 0, so only the kind of the record's
    // first byte is read (the others would change nothing).
    const int c = getc(m_pReadFile);
    if (c != EOF) {
        ungetc(c, m_pReadFile);
    }
    const bool readFailed = c == EOF && ferror(m_pReadFile) != 0;  // not the end of the file
    clearerr(m_pReadFile);
    int k = -1;
    for (int i = 0; i < kKindCount; ++i) {
        if (c == m_pRecTypes[i]->m_bId) {
            k = i;
        }
    }
    int result = 0;
    if (k >= 0) {
        result = cdrRead(m_pRecTypes[k], file, buffer, room, start, true);
        if (result > 0) {
            m_nReadStop = 0;
            position = start;
            return result;
        }
    } else if (next && OffsetHandlerR(start, true) < 0) {
        return m_nReadStop = -3;
    }
    // No record here: why, and the stream back at the record's start.
    const int kindResult = result;
    if (k != kKindCount - 1) {
        // The restart kind's own answer at a place that is not a restart record.
        result =
            size < static_cast<unsigned>(m_pRecTypes[kKindCount - 1]->GetHeaderSize()) ? -9 : 0;
    }
    if (c == EOF) {
        m_nReadStop = readFailed ? -3 : 0;
    } else if (k < 0) {
        m_nReadStop = -10;  // a byte that begins no record
    } else {
        m_nReadStop = kindResult < 0 && kindResult != -3 ? kindResult : -3;
    }
    if (fseek(m_pReadFile, static_cast<long>(start), SEEK_SET) != 0 && m_nReadStop == 0) {
        m_nReadStop = -3;
    }
    position = start;
    return result;
}

int CcdrRecord::GetMaxStrSize() {
    InfoEltCreate();
    int sum = 0;
    for (int e = 0; e <= kCdrElementCount; ++e) {
        if (m_pInfoElt[e] != nullptr) {
            sum += m_pInfoElt[e]->GetMaxStrSize();
        }
    }
    return sum;
}

int CcdrRecord::CreateSortFilterItem(int col, const CHeaderItem& h) {
    CFilterFieldBase* f = nullptr;
    switch (h.m_bType) {
        case 7:
            f = MakeFilter<CIntelDigit<unsigned char> >(h);
            break;
        case 8:
            f = MakeFilter<CMPCDigit<unsigned short> >(h);
            break;
        case 9:
            f = MakeFilter<CMPCDigit<unsigned int> >(h);
            break;
        case 10:
            f = MakeFilter<CcdrBCDField>(h);
            break;
        case 11:
            f = MakeFilter<CcdrDateField>(h);
            break;
        case 12:
            f = MakeFilter<CcdrByteFlag>(h);
            break;
        case 13:
            f = MakeFilter<CcdrByteMask>(h);
            break;
        default:
            return -6;
    }
    if (f == nullptr) {
        return -6;
    }
    f->m_nColumn = col;
    if (m_FilterColumns.Add(f) < 0) {
        delete f;
        return -6;
    }
    return static_cast<int>(m_FilterColumns.m_nCount) - 1;
}

int CcdrRecord::Header2Sort(int col, CHeaderItem& h) {
    if (col < 0 || col > kCdrLastColumn) {
        return -8;
    }
    const TagCdrColumn& c = cdrColumns[col];
    h.m_bType = c.bType;
    h.m_bParam1 = c.bParam1;
    h.m_bParam2 = c.bParam2;
    if (col == kCdrColCallDur && (m_nFlags & kCdrFlagDurationInt) != 0) {
        h.m_bParam2 = 10;
    }
    if (col == kCdrColCacType) {
        // Filtered and sorted as the bit group it prints: bits 6-7.
        h.m_bType = 13;
        h.m_bParam1 = 0xC0;
        h.m_bParam2 = 6;
    }
    return col;
}

int CcdrRecord::SwapExport(const char* source, const char* target, const char* mode,
                           const char* query, int n, const char* columns, char separator,
                           HWND window) {
    return CRecord::SwapExport(source, target, mode, query, n, columns, separator, window);
}

const unsigned char* CcdrRecord::FindElement(const unsigned char* rec, int e, unsigned& len,
                                             unsigned& first, unsigned& count) const {
    unsigned own = kCdrMaxRecord;
    unsigned lac = 0;
    unsigned dn = 0;
    int whole = m_pRecTypes[0]->ParseHeader(rec, own, lac, dn);
    if (whole <= 0) {
        return nullptr;
    }
    if (e == 0) {
        len = own;
        first = lac;
        count = dn;
        return rec;
    }
    const unsigned char* pos = rec + own;
    unsigned avail = static_cast<unsigned>(whole) - own;
    for (int k = 1; k < e; ++k) {
        unsigned l = avail;
        unsigned a = 0;
        unsigned b = 0;
        if (m_pInfoElt[k]->ParseHeader(pos, l, a, b) > 0) {
            pos += l;
            avail -= l;
        }
    }
    unsigned l = avail;
    unsigned a = 0;
    unsigned b = 0;
    if (m_pInfoElt[e]->ParseHeader(pos, l, a, b) <= 0) {
        return nullptr;
    }
    len = l;
    first = a;
    count = b;
    return pos;
}

const char* CcdrRecord::GetBinField(const char* rec, int col, unsigned& first,
                                    unsigned& count) const {
    first = ~0u;
    count = ~0u;
    if (col < 0 || col > kCdrLastColumn || rec == nullptr) {
        return nullptr;
    }
    if (const_cast<CcdrRecord*>(this)->InfoEltCreate() < 0) {
        return nullptr;
    }
    const int e = cdrColumns[col].bElement;
    if (e > kCdrElementCount + 1) {
        return nullptr;
    }
    unsigned len = 0;
    unsigned a = 0;
    unsigned b = 0;
    const unsigned char* p = FindElement(reinterpret_cast<const unsigned char*>(rec), e, len, a, b);
    if (p == nullptr) {
        return nullptr;
    }
    if (col == kCdrColLac) {
        b = a;  // Lac: the first LacLen digits of the run
        a = 0;
    }
    first = a;
    count = b;
    const unsigned offset = cdrColumns[col].bOffset;
    if (offset >= len) {
        return nullptr;
    }
    return reinterpret_cast<const char*>(p + offset);
}

int CcdrRecord::GetColNames(char* out, int size, char sep) {
    if (out == nullptr || m_pInfoElt[0] == nullptr) {
        return -6;
    }
    if (size > 0) {
        memset(out, 0, static_cast<size_t>(size));
    }
    unsigned room = size > 0 ? static_cast<unsigned>(size) : 0u;
    int r = 0;
    for (int col = 0; col < kCdrColumnCount; ++col) {
        r = m_pInfoElt[0]->AddItem(out, cdrColumns[col].lpszName, room, sep);
    }
    return r;
}

int CcdrRecord::GetColTypes(char* out, int size, char sep) {
    if (out == nullptr || m_pInfoElt[0] == nullptr) {
        return -6;
    }
    if (size > 0) {
        memset(out, 0, static_cast<size_t>(size));
    }
    unsigned room = size > 0 ? static_cast<unsigned>(size) : 0u;
    CIntelDigit<unsigned char> code;
    int r = 0;
    for (int col = 0; col < kCdrColumnCount; ++col) {
        code.Bin2Str(10, &cdrColumns[col].bType);
        r = m_pInfoElt[0]->AddItem(out, code.m_szText, room, sep);
    }
    return r;
}

int CcdrRecord::GetColTypes(char* names, int nsize, char* types, int tsize, char sep) {
    GetColNames(names, nsize, sep);
    return GetColTypes(types, tsize, sep);
}

const char* CcdrRecord::GetColName(int col) {
    if (col < 0 || col > kCdrLastColumn) {
        return nullptr;
    }
    return cdrColumns[col].lpszName;
}

int CcdrRecord::SetColNames(const char*) {
    m_Headers.RemoveAll();
    for (int col = 0; col < kCdrColumnCount; ++col) {
        if (AddHeaderItem(cdrColumns[col].lpszName, cdrColumns[col].bType) < 0) {
            return -11;
        }
    }
    return GetColCount();
}

int CcdrRecord::SetColTypes(const char*, const char*) {
    m_Headers.RemoveAll();
    for (int col = 0; col < kCdrColumnCount; ++col) {
        if (AddHeaderItem(cdrColumns[col].lpszName, 0) < 0) {
            return -11;
        }
    }
    return GetColCount();
}

int CcdrRecord::SetColTypes(int type, int n) {
    return CRecord::SetColTypes(type, n);
}

int CcdrRecord::Bin2Unl(const char* rec, char* out, unsigned& len, unsigned& room, char sep) {
    if (InfoEltCreate() < 0) {
        return -6;
    }
    if (rec == nullptr || out == nullptr) {
        return -6;
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(rec);
    static_cast<CInfCheckSumm*>(m_pInfoElt[kCdrElementCount])->m_pRecStart = p;
    unsigned local = room;  // the caller's room is not lowered

    // The kinds in turn; the fixed part clears the row first.
    unsigned own = kCdrMaxRecord;
    int r = m_pRecTypes[0]->Bin2Unl(p, out, local, own, sep);
    const unsigned char* pos = p;
    unsigned avail = 0;  // a record of no kind has no elements
    if (r > 0) {
        len = own;
        pos = p + own;
        avail = static_cast<unsigned>(r) - own;
    } else {
        for (int k = 1; k < kKindCount; ++k) {
            unsigned kindLen = kCdrMaxRecord;
            r = m_pRecTypes[k]->Bin2Unl(p, out, local, kindLen, sep);
            if (r > 0) {
                len = kindLen;
                return r;
            }
        }
    }
    // The element walk: a present element moves the place on; an absent one gets its text.
    // Every element appends at the row's end, kept here.
    char* end = out + strlen(out);
    int result = r;
    for (int e = 1; e <= kCdrElementCount; ++e) {
        unsigned l = avail;
        unsigned before = local;
        result = m_pInfoElt[e]->Bin2Unl(pos, end, local, l, sep);
        if (result > 0) {
            pos += l;
            avail -= l;
            len = l;
        } else {
            m_pInfoElt[e]->Empty2Unl(end, local, sep);
        }
        end += before - local;
    }
    return result;
}

int CcdrRecord::MultiSwap(const char* src, const char* dir, const char* prefix, const char* suffix,
                          int& n, int col, int keyArg, HWND wnd) {
    if (n < 0) {
        return -9;
    }
    if (src == nullptr || dir == nullptr) {
        return -6;
    }
    if (prefix == nullptr) {
        prefix = "";
    }
    if (suffix == nullptr) {
        suffix = "";
    }
    const int keyLength = n > 255 ? 255 : n;
    const unsigned size = static_cast<unsigned>(GetMaxBinSize(src));
    char* buf = static_cast<char*>(calloc(size + 1u, 1));
    if (buf == nullptr) {
        return -6;
    }
    char key[256] = {};
    char path[kPathRoom] = {};
    n = 0;

    // The target of the records before the first key: the first key's file.
    auto targetOf = [&](char* out) {
        key[keyLength] = '\0';
        int len = snprintf(out, kPathRoom, "%s\\%s%s%s", dir, prefix, key, suffix);
        return len >= 0 && len < kPathRoom;
    };
    int result = 0;
    int seen = 0;
    bool havePath = false;
    {
        unsigned long scan = 0;
        for (;;) {
            int r = ReadBuffer(src, buf, size, scan, true, "rb");
            if (r <= 0) {
                result = ReadEnd(r);
                break;
            }
            ++seen;
            if (GetFileNameByField(buf, col, key, 256, keyArg) == 0) {
                havePath = true;
                if (!targetOf(path) || IsSameFile(path, src)) {
                    result = -9;  // a target that is the source would be read as it grows
                }
                break;
            }
        }
        CloseCdrFile();
    }
    if (!havePath || result < 0) {
        free(buf);
        if (result < 0) {
            return result;
        }
        return seen > 0 ? -10 : 0;
    }

    // A failed write, flush or close is settled against the target's size: the records that
    // end within it are whole, a cut one is taken off again. An appending write first seeks to
    // the end, which writes out what the stream still buffers: once a record's write succeeds,
    // the records before it are in the file, and only the last two can be in doubt.
    int sure = 0;              // records known to be wholly in their files
    bool opened = false;       // the open target has been written to by this pass
    unsigned long keep = 0;    // the open target's end after its last record known whole
    unsigned long pending[2];  // the ends of its records still in doubt
    int doubtful = 0;
    auto settle = [&]() {
        CloseCdrFileW();
        const std::string native = win32::NativePath(path);
        struct stat st;
        int whole = 0;
        if (opened && stat(native.c_str(), &st) == 0) {
            const unsigned long size = static_cast<unsigned long>(st.st_size);
            while (whole < doubtful && pending[whole] <= size) {
                keep = pending[whole++];
            }
            if (size > keep && truncate(native.c_str(), static_cast<off_t>(keep)) != 0) {
                // The cut record stays at the file's end; the split has failed either way.
            }
        }
        return sure + whole;
    };
    unsigned long position = 0;
    int written = 0;
    for (;;) {
        int r = ReadBuffer(src, buf, size, position, true, "rb");
        if (r <= 0) {
            result = ReadEnd(r);  // a clean end is 0
            break;
        }
        if (GetFileNameByField(buf, col, key, 256, keyArg) == 0) {
            char next[kPathRoom];
            if (!targetOf(next)) {
                result = -9;  // a cut path names another file
                break;
            }
            if (strcmp(next, path) != 0) {
                if (IsSameFile(next, src)) {
                    result = -9;
                    break;
                }
                if (CloseCdrFileW() != 0) {
                    result = -1;  // the last records of that target did not reach it
                    written = settle();
                    break;
                }
                sure += doubtful;
                doubtful = 0;
                opened = false;
                memcpy(path, next, sizeof(path));
            }
        }
        unsigned long at = kNoOffset;
        const int w = Write(path, "ab+", buf, static_cast<unsigned>(r), at);
        if (at != kNoOffset) {
            if (!opened) {
                keep = at;  // the target's end before this pass wrote to it
                opened = true;
            }
            pending[doubtful++] = at + static_cast<unsigned long>(r);
        }
        if (w < 0) {
            result = -1;
            written = settle();
            break;
        }
        if (doubtful == 2) {
            ++sure;  // the record before this one reached the file
            keep = pending[0];
            pending[0] = pending[1];
            doubtful = 1;
        }
        ++written;
        if (wnd != nullptr && IsWindow(wnd)) {
            PostMessageA(wnd, WM_USER + 1, static_cast<WPARAM>((written - 1) / 1000),
                         static_cast<LPARAM>(written));
        }
    }
    if (CloseCdrFileW() != 0) {
        // The buffered records of the last target did not all reach it.
        result = result < 0 ? result : -1;
        written = settle();
    }
    n = written;
    CloseCdrFile();
    free(buf);
    return result < 0 ? result : written;
}
