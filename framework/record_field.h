// CRecordField: the base of every field class. A field is one typed column value of a binary
// record: it turns the column's raw bytes into text (plain, or as a '|'-separated unl field),
// turns text back into a value, compares itself with the raw bytes of a record and answers the
// "*" pattern tests of the filters.
//
// The virtual operations are declared in their slot order (0/1 destructor, 2 Init and 3 Free
// come from CBaseClass); the Reserved slots have no behaviour and keep their places and argument
// counts. Raw bytes always mean the column's bytes inside the record as the file stores them; no
// field keeps a pointer to them beyond one call.
//
// Fields live in the framework's vectors, which move them with realloc/memmove: no member points
// into its own object (the header's name and the value text are heap blocks).
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>

#include "framework/base_class.h"
#include "framework/export.h"
#include "platform/vantilo/sstring.h"
#include "platform/vantilo/text.h"
#include "platform/win32/crt.h"

// Result codes shared by the field classes.
constexpr int kFieldBadArg = -6;  // a null pointer or an empty text
constexpr int kFieldNoRoom = -8;  // an output too small, or a value beyond the class's storage

// The number in the given radix, written into out only when it fits in size bytes with its
// terminator: the C runtime's _itoa into a scratch buffer (33 bytes cover every radix), then a
// checked copy. Radix 10 writes a signed 32-bit number (2^31 and above print negative), other
// radixes the unsigned bit pattern; a radix outside 2..36 falls back to 10. Returns the text's
// length, -6 for a null out, -8 when it does not fit (out then holds "" when size allows).
inline int BoundedItoa(int value, char* out, size_t size, int radix) {
    if (out == nullptr) {
        return kFieldBadArg;
    }
    if (radix < 2 || radix > 36) {
        radix = 10;
    }
    char scratch[40] = {};
    _itoa(value, scratch, radix);
    size_t len = std::strlen(scratch);
    if (len + 1 > size) {
        if (size > 0) {
            out[0] = '\0';
        }
        return kFieldNoRoom;
    }
    std::memcpy(out, scratch, len + 1);
    return static_cast<int>(len);
}

class FRAMEWORK_API CRecordField : public CBaseClass {
  public:
    CHeaderItem m_header;  // type code, param1, param2 and a heap copy of the column name
    CSString m_strValue;   // the value text; emptied by Free
    uint32_t m_nSpare1 = 0;
    uint32_t m_nSpare2 = 0;

    CRecordField() {}
    // Copies the header's type, both parameters and a duplicate of its name (null stays null).
    explicit CRecordField(const CHeaderItem& header) { m_header = header; }
    CRecordField(const CRecordField& other) : CBaseClass() { *this = other; }

    // Header (with a fresh duplicate of the name), value text and both spare words; nothing
    // happens on self-assignment.
    CRecordField& operator=(const CRecordField& other) {
        if (&other == this) {
            return *this;
        }
        m_header = other.m_header;
        if (&m_strValue != &other.m_strValue) {
            m_strValue = other.m_strValue;
        }
        m_nSpare1 = other.m_nSpare1;
        m_nSpare2 = other.m_nSpare2;
        return *this;
    }

    // Slots 0/1: the header frees its name, the text its buffer.
    ~CRecordField() override {}

    // Slot 3: drops the name and empties the value text; the type, the parameters and the
    // value itself stay, so the field can be given a new header and reused.
    int Free() override {
        m_header.Free();
        m_strValue.Free();
        return 0;
    }

    virtual int Reserved4(int, int, int, int, int) { return 0; }
    // Slot 5: text of raw appended to out under room; the BCD class implements it.
    virtual int Bin2Tbl(char* /*out*/, unsigned /*a*/, unsigned /*b*/, unsigned& /*room*/,
                        const unsigned char* /*raw*/, char /*sep*/) {
        return 0;
    }
    virtual int Reserved6(int, int, int) { return 0; }
    // Slot 7: sets the value (and, where the class has pattern tests, the pattern) from text.
    virtual int Str2Bin(const char* /*text*/) { return 0; }
    virtual int Reserved8(char*, unsigned, const unsigned char*) { return 0; }
    virtual int Reserved9(int, int) { return 0; }
    // Slot 10: a text form of raw that can stand in a file name; only the date class makes one.
    virtual int FileNameByField(char* out, unsigned size, const unsigned char* raw) {
        return Reserved8(out, size, raw);
    }
    // Slot 11: the value text, or null while it is empty.
    virtual const char* GetValueText() const {
        return m_strValue.IsEmpty() ? nullptr : m_strValue.GetText();
    }
    // Slot 12: the column name (may be null).
    virtual const char* GetName() const { return m_header.m_lpszName; }
    virtual int Reserved13(int) { return 0; }
    virtual int Reserved14(int, int) { return 0; }
    // Slot 15: the class's text buffer; none here.
    virtual char* GetText(int) { return nullptr; }
    virtual int Reserved16(int) { return 0; }
    // Slot 17: takes type, parameters and a duplicate of the name (unless given its own header).
    virtual void SetHeader(const CHeaderItem& header) {
        if (&header != &m_header) {
            m_header = header;
        }
    }
    // Slot 18: gives out type, parameters and a duplicate of the name (unless out is its own).
    virtual void GetHeader(CHeaderItem& out) const {
        if (&out != &m_header) {
            out = m_header;
        }
    }
    virtual void Reserved19(int, int) {}
    // Slot 20: the longest text the field produces, without separator.
    virtual int GetMaxFieldSize() { return 0; }
    // Slots 21-23: 0 when the text of raw begins with / ends with / contains the pattern.
    virtual int IsTop(const char* /*raw*/, unsigned, unsigned) { return 0; }
    virtual int IsEnd(const char* /*raw*/, unsigned, unsigned) { return 0; }
    virtual int IsInside(const char* /*raw*/, unsigned, unsigned) { return 0; }
    // Slot 24: text of raw appended to out followed by sep (an unl field). a and b are the
    // column's param1 and param2 as the caller passes them; b may carry a pointer (the flag
    // class's list of masks), hence its width.
    virtual int Bin2Unl(char* /*out*/, int /*a*/, intptr_t /*b*/, unsigned& /*room*/,
                        const unsigned char* /*raw*/, char /*sep*/) {
        return 0;
    }
    // Slots 25-29: value access of the numeric classes.
    virtual int Str2Value(const char* /*text*/, int, int, int, void* /*out*/, int) { return 0; }
    virtual int AddValue(const void* /*raw*/, int) { return 0; }
    virtual int Type2Bin(void* /*out*/, int) { return 0; }
    virtual int File2Str(char* /*out*/, const char* /*raw*/, int /*n*/, int, int) { return 0; }
    virtual int Bin2Type(const void* /*raw*/, int, int, int) { return 0; }
    virtual int Reserved30(int, int, int, int) { return 0; }
    virtual int Reserved31(int, int) { return 0; }
    virtual int GetValue(void* /*out*/) { return 0; }

  protected:
    // Appends text to out under an unsigned room counter (the bytes free in out, terminator
    // included) through the utility library. Returns what gfAddStr returns: the bytes appended,
    // or a negative code when out is null or the text does not fit (room is then 0).
    static int AppendText(char* out, const char* text, unsigned& room) {
        int r = room > static_cast<unsigned>(INT_MAX) ? INT_MAX : static_cast<int>(room);
        int result = gfAddStr(out, text, r);
        room = r > 0 ? static_cast<unsigned>(r) : 0u;
        return result;
    }

    // The second half of Bin2Unl, shared by every class: given the result of the class's own
    // conversion, appends sep unless the conversion failed (its code is returned unchanged) or
    // said by returning sep that it wrote the separators itself. A sep of 0 appends nothing.
    // A separator that does not fit is reported as the append's negative code.
    static int FinishUnl(int result, char* out, unsigned& room, char sep) {
        if (result < 0 || result == static_cast<signed char>(sep) || sep == '\0') {
            return result;
        }
        const char text[2] = {sep, '\0'};
        int added = AppendText(out, text, room);
        return added < 0 ? added : result;
    }

    // Bound of a text conversion: the caller's size, or the class's own text buffer when the
    // caller passes 0 or writes into that buffer.
    static size_t TextBound(const char* out, long size, const char* own, size_t ownSize) {
        if (out == own) {
            return size <= 0 || static_cast<size_t>(size) > ownSize ? ownSize
                                                                    : static_cast<size_t>(size);
        }
        return size <= 0 ? ownSize : static_cast<size_t>(size);
    }
};
