/*
 * Converts a binary meters file, read as a table, into a file of IVC records. A row passes as text
 * through the fake-numbers check, the rewriting as unsigned values, the selection of fields by
 * mask and the converter of CTabIVC, and is then written as raw bytes. The meters file must be
 * loaded first, because the conversion walks the rows of this table. The mask comes from the
 * caller, who can build it with GetFieldMask from a configuration table. Settings come from the
 * registry on each conversion.
 */
#include "unload/tab_meters.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gridmoor/unl_table.h"
#include "platform/vantilo/log.h"
#include "platform/vantilo/regeditor.h"
#include "platform/vantilo/unl.h"
#include "platform/win32/path.h"
#include "unload/tab_ivc.h"

// This is the one place where the template is instantiated. The header declares it extern, so
// without this line the code using it would not link.
template class CTable<CMetersRecord, CTableFile>;

namespace {

const char kFakensFile[] = "rtdb\\config\\fakens.unl";
const char kAmaKeyPath[] = "SOFTWARE\\Korvanta\\Dravolin";
const char kAmaSection[] = "AMA Manager";

void Log(int code, const char* operation, const char* text) {
    gfWriteLogItem(kDravolinUnloadLog, code, operation, text);
}

// Serves both qsort in LoadFakens and bsearch in Mervo2Ivc, so the list is searched in the order
// it was sorted by. Entries that differ only in nSecond count as equal.
int CompareFakens(const void* a, const void* b) {
    const int x = static_cast<const TagFaken*>(a)->nFirst;
    const int y = static_cast<const TagFaken*>(b)->nFirst;
    return x < y ? -1 : (x > y ? 1 : 0);  // no difference: it would overflow for far values
}

// text as an int of min..max: decimal digits with an optional sign and blanks around them.
bool ReadInt(const char* text, long min, long max, int& value) {
    if (text == nullptr) {
        return false;
    }
    while (*text == ' ' || *text == '\t') {
        ++text;
    }
    // A digit is required up front because strtol gives 0 for text without a number, which would
    // pass as a valid value.
    const char* digits = *text == '-' || *text == '+' ? text + 1 : text;
    if (*digits < '0' || *digits > '9') {
        return false;
    }
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long v = strtol(text, &end, 10);
    while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n') {
        ++end;
    }
    // Text left after the number refuses it: "1x" stops at the x. On every refusal value keeps
    // what it held before.
    if (*end != '\0' || errno == ERANGE || v < min || v > max) {
        return false;
    }
    value = static_cast<int>(v);
    return true;
}

// One fakens line "%d %d" (each number an int; blanks around them).
bool ReadFaken(const char* line, TagFaken& out) {
    const char* p = line;
    char* end = nullptr;
    // The numbers are stored as they are read, so "12 x" has already set nFirst when it fails. The
    // caller must not use out after false.
    for (int* v : {&out.nFirst, &out.nSecond}) {
        while (*p == ' ' || *p == '\t') {
            ++p;
        }
        const char* digits = *p == '-' || *p == '+' ? p + 1 : p;
        if (*digits < '0' || *digits > '9') {
            return false;
        }
        errno = 0;
        const long n = strtol(p, &end, 10);
        // Where long is 32 bits wide, ERANGE alone catches large numbers; where it is 64 bits
        // wide, the int limits do.
        if (errno == ERANGE || n < INT_MIN || n > INT_MAX) {
            return false;
        }
        *v = static_cast<int>(n);
        p = end;
    }
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') {
        ++p;
    }
    return *p == '\0';
}

// The row text of a meters record with each field as its unsigned value: the record's own text
// shows a value of 2^31 or more as a negative number, which the IVC converter would hold at 0.
void UnsignedRow(const char* text, char* out, size_t size) {
    out[0] = '\0';
    size_t used = 0;
    for (int i = 0; i < kMetersColumnCount; ++i) {
        int v = 0;
        gfUnlGetIntField(text, i, v);
        // The cast brings back the stored value: -1294967296 in the row text becomes 3000000000
        // again.
        const int n = snprintf(out + used, size - used, "%u|", static_cast<unsigned>(v));
        // snprintf returns the length it needed, so a result of at least the room left means the
        // field was cut. Nine fields of up to 10 digits and a '|' take 99 characters, so the
        // caller's 160 are enough.
        if (n < 0 || static_cast<size_t>(n) >= size - used) {
            return;
        }
        used += static_cast<size_t>(n);
    }
}

}  // namespace

// The load result is not kept; a caller that has to know why a file failed calls Load itself.
// Although Load is virtual, a constructor runs this class's version even for a derived object.
CTabMeters::CTabMeters(const char* file) {
    Load(file, 1000);
}

CTabMeters::~CTabMeters() {}

int CTabMeters::Load(const char* file, int frameSize) {
    const int r = Open(file, frameSize, 0, true);
    // The name is remembered even when the open failed, and null is kept as an empty string.
    m_strFileName = file != nullptr ? file : "";
    return r < 0 ? r : GetDocSize();
}

int CTabMeters::GetDocSize() {
    return GetRowCount();
}

int CTabMeters::LoadFakens() {
    // Emptied before the open, so that after a failure no entries of an earlier list go on leaving
    // subscribers out.
    m_Fakens.RemoveAll();
    FILE* f = win32::OpenFile(kFakensFile, "rb");
    if (f == nullptr) {
        return -6;
    }
    char line[100];
    int number = 0;
    while (fgets(line, sizeof line, f) != nullptr) {
        ++number;
        const size_t n = strlen(line);
        if (n == sizeof line - 1 && line[n - 1] != '\n') {
            // Longer than the buffer: skip the rest of it too, so its tail is no line of its own.
            int c;
            while ((c = fgetc(f)) != EOF && c != '\n') {
            }
            char text[80];
            snprintf(text, sizeof text, "line %d is too long: skipped", number);
            Log(-5, "LoadFakens()", text);
            continue;
        }
        // The length includes the line end, so an empty line, with 1 or 2 characters, ends the
        // list and the lines after it are not read. The shortest valid line, "1 2", has 3.
        if (n < 3) {
            break;
        }
        TagFaken faken{0, 0};
        if (!ReadFaken(line, faken)) {
            char text[160];
            snprintf(text, sizeof text, "line %d \"%.*s\" is not two numbers: skipped", number,
                     static_cast<int>(strcspn(line, "\r\n")), line);
            Log(-5, "LoadFakens()", text);
            continue;
        }
        m_Fakens.Add(faken);
    }
    fclose(f);
    // bsearch in Mervo2Ivc relies on this order.
    if (m_Fakens.m_nCount > 1) {
        qsort(m_Fakens.GetData(), m_Fakens.m_nCount, sizeof(TagFaken), CompareFakens);
    }
    return 0;
}

int CTabMeters::Mervo2Ivc(const char* output, int mask, bool leaveOutFakes) {
    CRegEditor reg;
    reg.SetOperationMode(5, nullptr);
    reg.InitEditStr(HKEY_LOCAL_MACHINE, "Area Code", kAmaSection, kAmaKeyPath, m_strAreaCode);
    reg.InitEditStr(HKEY_LOCAL_MACHINE, "Type", kAmaSection, kAmaKeyPath, m_strType);
    int type = 0;
    // Checked before the output is opened, because opening it would empty an existing file: a
    // refused conversion leaves that file as it was.
    if (!ReadInt(m_strType.GetText(), 0, 99, type)) {
        char text[120];
        snprintf(text, sizeof text, "Type \"%.32s\" is not a number from 0 to 99: not converted",
                 m_strType.GetText() != nullptr ? m_strType.GetText() : "");
        Log(-5, "Mervo2Ivc()", text);
        return -5;
    }
    // A missing list does not stop the conversion: it is logged, the list is empty and every row
    // goes on.
    if (leaveOutFakes && LoadFakens() < 0) {
        Log(-6, "Mervo2Ivc()", "no fake-numbers list: nothing left out");
    }
    FILE* out = output != nullptr ? win32::OpenFile(output, "wb+") : nullptr;
    if (out == nullptr) {
        return -2;
    }
    CTabIVC ivc;
    bool ok = true;
    CSString row;
    CSString line;
    const char* area = m_strAreaCode.GetText() != nullptr ? m_strAreaCode.GetText() : "";
    for (int i = 0; GetRowText(i, row) > 0; ++i) {
        const char* text = row.GetText();
        if (leaveOutFakes && m_Fakens.m_nCount > 0) {
            TagFaken key{0, 0};
            gfUnlGetIntField(text, 0, key.nFirst);
            if (bsearch(&key, m_Fakens.GetData(), m_Fakens.m_nCount, sizeof(TagFaken),
                        CompareFakens) != nullptr) {
                continue;
            }
        }
        char fields[160];
        UnsignedRow(text, fields, sizeof fields);
        char selected[160];
        // When the selection fails, selected is made empty, so the line below gets a terminated
        // string and holds only the type and the area code.
        if (gfCompileUnlByMask(selected, sizeof selected, fields, mask) < 0) {
            selected[0] = '\0';
        }
        char ivcLine[400];
        // With type 1, area code 351 and the fields 0, 3 and 4 of the row 2345678|1|2|125|7, the
        // line is "1|3512345678|125|7||". The area code joins the first selected field, so that
        // field has to be the subscriber's number.
        snprintf(ivcLine, sizeof ivcLine, "%d|%s%s|\r\n", type, area, selected);
        tagIVCrec rec;
        if (ivc.Unl2Ivc(ivcLine, rec) != 0) {
            continue;  // refused and logged by the converter
        }
        if (fwrite(&rec, sizeof rec, 1, out) != 1) {
            ok = false;
            break;
        }
    }
    // fclose comes first in the expression so that the file is closed even after a failed write.
    // Its own result counts too, since buffered data may reach the disk only here.
    ok = fclose(out) == 0 && ok;
    return ok ? 0 : -2;
}

int CTabMeters::GetFieldMask(const char* file, int& mask, int column) {
    CunlTable table;
    const int r = table.Open(file, 1000, 0, true);
    if (r <= 0) {
        char text[80];
        snprintf(text, sizeof text, "no meter fields (%d)", r);
        Log(r < 0 ? r : -6, "GetFieldMask()", text);
        return r;
    }
    CSString row;
    for (int i = 0; i < table.GetRowCount(); ++i) {
        if (table.GetRowText(i, row) < 0) {
            continue;
        }
        CSString field;
        gfUnlGetField(field, row.GetText(), column);
        int n = -1;
        if (!ReadInt(field.GetText(), 0, kMetersColumnCount - 1, n)) {
            char text[120];
            snprintf(text, sizeof text, "field number \"%.32s\" is not 0 to 8: refused",
                     field.GetText() != nullptr ? field.GetText() : "");
            Log(-8, "GetFieldMask()", text);
            continue;
        }
        // Bits are only added, so the caller sets mask to 0 before the first call.
        gfMaskByIndx(mask, n);
    }
    // The count includes refused rows, so a positive result does not prove that a bit was set.
    return r;
}
