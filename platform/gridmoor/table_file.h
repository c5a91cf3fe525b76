// The file side of a table: CTableFile (names, edit log, row frame), the edit log CUndoTbl and its
// entries CUndoIndex.
//
// Edit log. Every entry has the ten members of a row reference; for an edit its m_nValue is the
// number of the row it concerns, m_nState the edit code, m_nRow the position of its text in the
// log's own frame and m_nOrdinal the row's ordinal in the file. Edit codes: 1 unchanged, 2 edited,
// 4 deleted, 5 inserted (before the row). Index reading puts one unchanged entry per row into the
// log (m_nRow the row's number, m_nValue 0). AddInsertedRow, AddEditedRow and AddDeletedRow give
// every unchanged entry its own row number as value (so a search by value finds one entry per row,
// never another row's), then replace the row's entry (its earlier edit, or its unchanged entry,
// whose file ordinal it keeps) or add one. GetEditedRow and GetEditedField find a row's latest edit
// whatever the log's order, through the log's row keys (CUndoRowKeys), without a walk of the log.
#pragma once

#include "framework/map_index.h"
#include "framework/vector.h"
#include "platform/gridmoor/export.h"
#include "platform/vantilo/frame.h"
#include "platform/vantilo/sstring.h"

class GRIDMOOR_API CUndoIndex : public CMapIndex {
  public:
    CUndoIndex() {}
    CUndoIndex(const CMapIndex& other) : CMapIndex(other) {}
    CUndoIndex(const CUndoIndex& other) : CMapIndex(other) {}
    CUndoIndex& operator=(const CUndoIndex& other) {
        CopyMembers(other);
        return *this;
    }
};

// The edit log's order: by row number (m_nValue), equal values in their order.
template <>
struct SortOrder<CUndoIndex> {
    static bool NotAfter(const CUndoIndex& a, const CUndoIndex& b) {
        return a.m_nValue <= b.m_nValue;
    }
    static int Compare(const CUndoIndex& a, const CUndoIndex& b) {
        return a.m_nValue < b.m_nValue ? -1 : a.m_nValue > b.m_nValue ? 1 : 0;
    }
};

// The edit log's row keys: for every row number (the entries' m_nValue) one chain of the positions
// of its unchanged entries and one of its edits, each in position order, found through a hash of
// the row number. A lookup and a change of one entry cost O(1) whatever the log's size. The keys
// are built from the entries at their first use and then follow the entries added at the end;
// whoever changes an entry's row number or code in place, or reorders or refills the log, calls
// Forget, and the next use builds the keys again. Without memory for the keys every lookup walks
// the log, with the same results. Only plain cells: the object may be moved by realloc.
class GRIDMOOR_API CUndoRowKeys {
  public:
    CUndoRowKeys() {}
    // A copy starts without keys: they are built from its own log's entries.
    CUndoRowKeys(const CUndoRowKeys&) {}
    CUndoRowKeys& operator=(const CUndoRowKeys& other) {
        if (&other != this) {
            Forget();
        }
        return *this;
    }
    // Drops the keys and releases their storage.
    void Forget();
    // Brings the keys up to log; false when they cannot be had (no memory).
    bool Sync(const CSClassVector<CUndoIndex>& log);
    // The lowest position after pos (-1: from the start; else a position this call or Last gave
    // for the same row and kind) whose entry has row number row and is an edit (edit true: any
    // code but 1) or an unchanged entry; -1 none.
    int Next(const CSClassVector<CUndoIndex>& log, int row, bool edit, int pos);
    // The highest such position; -1 none.
    int Last(const CSClassVector<CUndoIndex>& log, int row, bool edit);
    // Entry pos leaves the chain of its row number and code, before either of them changes.
    void Unlink(const CSClassVector<CUndoIndex>& log, int pos);
    // Entry pos joins the chain of its (new) row number and code.
    void Link(const CSClassVector<CUndoIndex>& log, int pos);
    // The first entry whose row number CUndoTbl::AddRow has not settled yet (0 again after
    // Forget, or when the log holds fewer entries than were settled or keyed); AddRow sets
    // m_nSettled once it settled the rest.
    unsigned Unsettled(const CSClassVector<CUndoIndex>& log);
    unsigned m_nSettled = 0;

  private:
    // Row number -> first position of its chain, open addressing; a slot is two ints, the row
    // number and the chain's first position (-1 empty chain, -2 unused slot).
    struct Hash {
        CSVector<int> m_Slots;
        unsigned m_nBits = 0;
        unsigned m_nUsed = 0;
        int* Head(int row, bool create);
        bool Reserve(unsigned keys);
    };
    Hash m_Plain;
    Hash m_Edits;
    CSVector<int> m_Next;   // per entry: the next position of its chain (the first after the last)
    CSVector<int> m_Prev;   // per entry: the previous position (the last before the first)
    unsigned m_nKeyed = 0;  // entries [0, m_nKeyed) are in the chains
    bool m_bBuilt = false;
    bool m_bFailed = false;  // no memory for the keys: the lookups walk the log

    static unsigned Count(const CSClassVector<CUndoIndex>& log);
};

class GRIDMOOR_API CUndoTbl {
  public:
    int m_nSpare = 0;  // the counter before the entry count; copied with the log
    int m_nCount = 0;  // entry count, set by the table's InitUndo
    CSFrame m_Frame;   // edited row texts; each row's user parameter is its row number
    CSClassVector<CUndoIndex> m_Index;
    CSString m_strSourceName;  // the file a rewrite reads from

    CUndoTbl() {}
    CUndoTbl(const CUndoTbl& other) { *this = other; }
    // Frame by the frame rule, index copied with every entry Reset, source name and both
    // counters copied. Nothing on self-assignment.
    CUndoTbl& operator=(const CUndoTbl& other);
    virtual ~CUndoTbl() {}

    // Record row's new text (null: "") with code 5, 2 or 4. Returns the entry's position, or
    // negative (-6 memory, -7 a negative row).
    int AddInsertedRow(const char* text, int row) { return AddRow(text, row, 5); }
    int AddEditedRow(const char* text, int row) { return AddRow(text, row, 2); }
    int AddDeletedRow(const char* text, int row) { return AddRow(text, row, 4); }
    // Entry i's text into out and its code into state. The text's length; -7 no entry.
    int GetUndoRow(CSString& out, int i, int& state);
    // Field column of row's latest edited or inserted text into out; state gets the code (1 when
    // the row has no edit). The field's length; -7 when the row has no text (no edit, deleted) or
    // no such field.
    int GetField(CSString& out, int row, int column, int& state);
    // As GetField, for edits not yet marked applied; -7 for an applied one.
    int GetFieldForApply(CSString& out, int row, int column, int& state);
    // Marks row's edit applied (applied != 0) or not. The entry's position, or -7.
    int SetRowApplied(int row, int applied);
    // Orders the index by row number (stable). 0, or negative as the vector's sort.
    int Sort();
    // The index becomes a copy of source's (entries Reset). The count copied.
    int ImportFileRowIndex(const CUndoTbl& source);
    // Position of row's latest edit (codes other than 1), -7 when none.
    int FindEdit(int row) const;
    // Text of the log's frame row pos (the row bytes, terminated). Its length; -7 none.
    int GetText(CSString& out, int pos) const;
    // Position of row's entry: its latest edit (the one whose text came last) when it has one,
    // else its first unchanged entry; -7 none. Independent of order.
    int FindEntry(int row);
    // To be called after the entries' row numbers or codes were changed in place, or the index
    // was emptied, refilled or reordered from outside: the row keys are built again when next
    // needed (their storage is released now).
    void ForgetKeys() { m_Keys.Forget(); }

  private:
    int AddRow(const char* text, int row, int code);

  public:
    mutable CUndoRowKeys m_Keys;  // built on first use, also by the const lookups
};

class GRIDMOOR_API CTableFile {
  public:
    CSString m_strName1;
    CSString m_strName2;
    CSString m_strName3;
    CSString m_strName4;
    CSString m_strFullName;    // the data file
    CSString m_strHeaderFile;  // the sixth: the column header file
    CSString m_strName7;
    CSString m_strName8;
    CSString m_strName9;
    CUndoTbl m_Undo;
    CSFrame m_Frame;  // the row frame

    CTableFile() {}
    CTableFile(const CTableFile& other) { *this = other; }
    // Names by the string rule, the edit log as CUndoTbl's assignment, the row frame by the frame
    // rule (a source frame without rows leaves this one empty). Nothing on self-assignment.
    CTableFile& operator=(const CTableFile& other);
    virtual ~CTableFile() {}

    // The data file's name (string rule). Returns 0.
    int SetFullName(const char* name);
    // The column header file's name. Returns 0.
    int SetHeaderFile(const char* name);
    // Writes text and CR LF as the header file's whole content, through a temporary file renamed
    // over it. 0; -10 no header file name; -6 null text; -5 the file cannot be written.
    int Header2Tbl(const char* text);
    // The header file's name: name with the extension ".hdr".
    int MakeDefHeaderFileName(const char* name);
    // folder joined with name, with the extension ".hdr".
    int MakeDefHeaderFileName(const char* folder, const char* name);
    // From the data file's name, with the extension ".hdr"; the arguments are not used.
    int MakeDefHeaderFileName(int, int);
    // Lines the edit log up with a new frame. Edits are kept by row number, so nothing moves: 0.
    int PrepareEditing(const char* file, int frameSize, int first, CMapColumn<CMapIndex>& index);
    // The row with table number row when the row frame holds it, else null.
    const char* SortGetFromFrame(unsigned& length, int row);
    // Row's text as edited into out and its edit code: 1 unchanged (out untouched), 2 edited,
    // 5 inserted (out the text), 4 deleted (out emptied). frameSize and frame are not needed:
    // edits are kept by row number.
    int GetEditedRow(int row, int frameSize, int frame, CSString& out);
    // Field column of row's edited or inserted text into out, returning the code (2 or 5; out
    // empty when the text lacks the field); 4 for a deleted row (out emptied); 0 when the row has
    // no edit, so the caller reads the row itself.
    int GetEditedField(int row, int column, int frameSize, int frame, CSString& out);
    // Copies file to its backup and gives the backup's name in out: name when given, else file's
    // name with suffix before its extension ("data.unl", "Old": "dataOld.unl"). The copy is made
    // in a temporary file renamed over the backup only when it is complete, so success always
    // means a whole copy. 0; -6 null file or suffix; -10 empty file name; -2 the file does not
    // open; -5 the backup cannot be written (no backup is left changed).
    int BackUpFile1(const char* file, const char* suffix, const char* name, CSString& out);
    // Copies file to file's name with suffix appended. With keep true an existing backup stays
    // and the result is 103. Otherwise as BackUpFile1.
    int BackUpFile2(const char* file, const char* suffix, bool keep);
    // A date column's new value: dateFunction (field, value) when given (its result), else field
    // := value (0, or -11 memory).
    int ReplaceDate(CSString& field, const char* value,
                    int (*dateFunction)(CSString&, const char*));

  private:
    static int CopyWhole(const char* file, const char* backup);
};
