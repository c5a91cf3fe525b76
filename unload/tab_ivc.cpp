#include "unload/tab_ivc.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/vantilo/log.h"
#include "platform/win32/path.h"

template class CTable<CIVCRecord, CTableFile>;

namespace {

using IvcTable = CTable<CIVCRecord, CTableFile>;

bool IsSameFile(const char* a, const char* b) {
    return kvtable::SameFile<CIVCRecord>(a, b);
}

// Counter1's 13 digits as a number (the record came through the converter: digits only).
uint64_t Counter1Of(const tagIVCrec& rec) {
    uint64_t v = 0;
    for (char c : rec.Counter1) {
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    return v;
}

// v is at most 13 digits (the callers hold it there).
void SetCounter1(tagIVCrec& rec, uint64_t v) {
    char digits[24];
    snprintf(digits, sizeof digits, "%.13" PRIu64, v < kIvcCounter1Max ? v : kIvcCounter1Max);
    memcpy(rec.Counter1, digits, sizeof rec.Counter1);
}

void Log(int code, const char* operation, const char* text) {
    gfWriteLogItem(kDravolinUnloadLog, code, operation, text);
}

// The output file of a calculation: created ("wb+"); every write checked, so a failed write or
// close gives -2, never a result of 0.
class Output {
  public:
    explicit Output(const char* name)
        : f_(name != nullptr ? win32::OpenFile(name, "wb+") : nullptr) {}
    ~Output() { Close(); }
    bool IsOpen() const { return f_ != nullptr; }
    bool Write(const void* data, size_t n) {
        ok_ = ok_ && fwrite(data, 1, n, f_) == n;
        return ok_;
    }
    // 0, or -2 when a write or the close failed.
    int Close() {
        if (f_ != nullptr) {
            ok_ = fclose(f_) == 0 && ok_;
            f_ = nullptr;
        }
        return ok_ ? 0 : -2;
    }

  private:
    FILE* f_;
    bool ok_ = true;
};

}  // namespace

CTabIVC::~CTabIVC() {}

int CTabIVC::Unl2Ivc(const char* unl, tagIVCrec& rec) {
    return m_Converter.Unl2Bin(unl, rec);
}

int CTabIVC::Load(CTable<CIVCRecord, CTableFile>& table, const char* file) {
    const int r = table.Open(file, 40000, 0, true);
    if (r < 0) {
        return r;
    }
    // A file that stops with a failed read or a record cut short is not loaded, even when the
    // rows before the stop were read.
    const int stop = table.m_Record.GetReadStop();
    if (stop < 0) {
        return stop;
    }
    return r == 0 ? 0 : table.GetRowCount();
}

// Calls each(rec) with every row of table as a record while each gives true; a row the
// converter refuses is left out (it is logged there).
template <class Each>
static void ForEachRecord(IvcTable& table, CIVCRecord& converter, Each each) {
    CSString text;
    for (int i = 0; table.GetRowText(i, text) >= 0; ++i) {
        tagIVCrec rec;
        if (converter.Unl2Bin(text.GetText(), rec) == 0 && !each(rec)) {
            break;
        }
    }
}

int CTabIVC::CalcMin(const char* output) {
    if (IsSameFile(output, m_File.m_strFullName.GetText())) {
        return -9;  // creating the output would empty the rows still to be read
    }
    Output out(output);
    if (!out.IsOpen()) {
        return -2;
    }
    ForEachRecord(*this, m_Converter, [&out](tagIVCrec& rec) {
        // Whole minutes, a part of a minute counting as one; no call is less than one minute.
        const uint64_t seconds = Counter1Of(rec);
        SetCounter1(rec, seconds <= 59 ? 1 : seconds / 60 + (seconds % 60 != 0 ? 1 : 0));
        return out.Write(&rec, sizeof rec);
    });
    return out.Close();
}

uint64_t CTabIVC::CalcSummaryMeters(CSString& result) {
    uint64_t sum = 0;
    bool held = false;
    ForEachRecord(*this, m_Converter, [&sum, &held](const tagIVCrec& rec) {
        const uint64_t v = Counter1Of(rec);
        if (sum > UINT64_MAX - v) {
            sum = UINT64_MAX;  // held at the largest sum rather than wrapped around
            held = true;
        } else {
            sum += v;
        }
        return true;
    });
    if (held) {
        Log(0, "CalcSummaryMeters",
            "the sum of Counter1 is beyond 64 bits: held at 18446744073709551615");
    }
    result.Format("%" PRIu64, sum);
    return sum;
}

int CTabIVC::CalcDifference(const char* other, const char* output, bool subtract) {
    // Creating the output would empty rows still to be read (the tables read frame by frame).
    if (IsSameFile(output, m_File.m_strFullName.GetText()) || IsSameFile(output, other)) {
        return -9;
    }
    IvcTable table;
    const int loaded = Load(table, other);
    if (loaded < 0) {
        return loaded;
    }
    if (loaded > 0) {
        const int sorted = table.SortBy(kIvcNumberColumn, false, false);
        if (sorted < 0) {
            return sorted;
        }
    }
    Output out(output);
    if (!out.IsOpen()) {
        return -2;
    }
    CSString text;
    CSString otherText;
    for (int i = 0; GetRowText(i, text) >= 0; ++i) {
        unsigned length = 0;
        const char* row = GetRow(i, length);
        if (row == nullptr) {
            continue;
        }
        int found = -7;
        tagIVCrec mine;
        tagIVCrec theirs;
        if (loaded > 0 && length >= sizeof(tagIVCrec)) {
            // The search key is the column's own 11 bytes, as the sort entries hold them.
            unsigned offset = 0;
            unsigned size = 0;
            m_Record.GetFieldOffset(kIvcNumberColumn, offset, size);
            char key[16];
            memcpy(key, row + offset, size);
            key[size] = '\0';
            found = table.m_Record.FindBySortVariant(key, kIvcNumberColumn);
        }
        if (found < 0 || m_Converter.Unl2Bin(text.GetText(), mine) != 0 ||
            table.GetRowText(found, otherText) < 0 ||
            m_Converter.Unl2Bin(otherText.GetText(), theirs) != 0) {
            if (!out.Write(row, length < sizeof(tagIVCrec) ? length : sizeof(tagIVCrec))) {
                break;
            }
            continue;
        }
        const uint64_t v = Counter1Of(mine);
        const uint64_t w = Counter1Of(theirs);
        uint64_t result = 0;
        char line[160];
        if (subtract) {
            if (v >= w) {
                result = v - w;
            } else {
                snprintf(line, sizeof line,
                         "%.11s: Counter1 %" PRIu64 " - %" PRIu64 " below 0: written as 0",
                         theirs.NationalNumber, v, w);
                Log(0, "CalcDifference", line);
            }
        } else {
            result = v + w;  // two 13-digit numbers: no overflow of 64 bits
            if (result > kIvcCounter1Max) {
                snprintf(line, sizeof line,
                         "%.11s: Counter1 %" PRIu64 " + %" PRIu64
                         " beyond 13 digits: written as "
                         "%" PRIu64,
                         theirs.NationalNumber, v, w, kIvcCounter1Max);
                Log(0, "CalcDifference", line);
                result = kIvcCounter1Max;
            }
        }
        SetCounter1(theirs, result);
        if (!out.Write(&theirs, sizeof theirs)) {
            break;
        }
    }
    return out.Close();
}

int CTabIVC::CalcSumm(const char* other, const char* output) {
    return CalcDifference(other, output, false);
}

int CTabIVC::GetDocSize() {
    return GetRowCount();
}
