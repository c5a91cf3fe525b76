/*
 * Keeps a log of row edits beside a table's rows, and writes the table's header file and backup
 * copies. An edit's text goes into a frame, while an index entry holds its row number, its state
 * and the text's position in the frame. Searches by row number use chains of index positions that
 * are brought up to date on demand, and fall back to walking the index when the chains cannot be
 * kept. Code that replaces or reorders the index has to call Forget, and a keyed entry has to be
 * unlinked before its row number or state changes and linked again afterwards. The table class
 * answers questions about edited rows and fields from this log.
 */
#include "platform/gridmoor/table_file.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "platform/vantilo/unl.h"
#include "platform/win32/file.h"
#include "platform/win32/path.h"

namespace {

// The index copy of the edit log: storage of the source's capacity, its entries built in place
// and copied, then Reset so that none keeps a key into the source's storage.
void CopyIndex(CSClassVector<CUndoIndex>& target, const CSClassVector<CUndoIndex>& source) {
    // Copying onto itself has to stop here, because RemoveAll below would empty the source before
    // it is read.
    if (&target == &source) {
        return;
    }
    target.RemoveAll();
    if (source.m_nAllocated == 0 || target.SetSize(source.m_nAllocated) < 0) {
        return;
    }
    // The count is held to the storage really obtained, so the loop cannot write past the target's
    // items.
    const unsigned count =
        source.m_nCount < target.m_nAllocated ? source.m_nCount : target.m_nAllocated;
    for (unsigned i = 0; i < count; ++i) {
        target.SetAt(i, source.m_pItems[i]);
        target.m_pItems[i].Reset();
    }
}

}  // namespace

// ---- The edit log's row keys ----------------------------------------------------------------

unsigned CUndoRowKeys::Count(const CSClassVector<CUndoIndex>& log) {
    // Gives the number of entries that may be read: nothing without storage, and otherwise no more
    // than the storage holds, whatever m_nCount says.
    if (log.m_pItems == nullptr) {
        return 0;
    }
    return log.m_nCount < log.m_nAllocated ? log.m_nCount : log.m_nAllocated;
}

namespace {

// The slot of a row number: runs of 16 consecutive row numbers share neighbouring slots (a walk
// over the rows in order meets the same cache lines), the runs themselves are spread by a
// multiplicative hash.
unsigned SlotOf(int row, unsigned bits) {
    const uint32_t r = static_cast<uint32_t>(row);
    // Shifting by 36 - bits leaves the top bits - 4 bits of the product, which the low 4 bits of
    // the row complete to a slot number. With 16 slots (bits 4) the shift would be 32, which is
    // undefined for a 32-bit value, so there is a single run, 0. Row 35 then lands in slot 3.
    const uint32_t run = bits > 4 ? ((r >> 4) * 2654435761u) >> (36 - bits) : 0u;
    return (run << 4) | (r & 15u);
}

}  // namespace

// Room for keys row numbers at half load at most: every chain that is not empty is kept, the
// empty ones are dropped. False without memory (the hash is then left as it was).
bool CUndoRowKeys::Hash::Reserve(unsigned keys) {
    if (2 * uint64_t{keys} > (uint64_t{1} << 30)) {
        return false;  // more slots than a vector holds
    }
    // The table has at least 16 slots and a power of two of them, so that a mask can wrap the
    // probing. 8 keys fit in 16 slots; 9 keys need 18 and get 32.
    unsigned bits = 4;
    while ((uint64_t{1} << bits) < 2 * uint64_t{keys}) {
        ++bits;
    }
    const unsigned slots = 1u << bits;
    CSVector<int> fresh;
    if (fresh.SetSize(2 * slots) < 0) {
        return false;
    }
    // A slot is two cells: the row number, then the first position of its chain. In the second
    // cell -2 marks a slot not in use and -1 a row whose chain has become empty.
    for (unsigned i = 0; i < slots; ++i) {
        fresh.m_pItems[2 * i + 1] = -2;
    }
    unsigned used = 0;
    const unsigned mask = slots - 1;
    const unsigned old = m_nBits == 0 ? 0 : 1u << m_nBits;
    for (unsigned i = 0; i < old; ++i) {
        const int row = m_Slots.m_pItems[2 * i];
        const int head = m_Slots.m_pItems[2 * i + 1];
        // Skips both unused slots (-2) and empty chains (-1); this is where slots left behind by
        // Unlink are reclaimed.
        if (head < 0) {
            continue;
        }
        // Slots depend on the table size, so each kept row is placed anew, moving on to the next
        // free slot on a collision.
        unsigned at = SlotOf(row, bits);
        while (fresh.m_pItems[2 * at + 1] != -2) {
            at = (at + 1) & mask;
        }
        fresh.m_pItems[2 * at] = row;
        fresh.m_pItems[2 * at + 1] = head;
        ++used;
    }
    // The old table is exchanged only once the new one is complete, which is what leaves the hash
    // intact on the failure returns above.
    std::swap(m_Slots.m_pItems, fresh.m_pItems);
    std::swap(m_Slots.m_nAllocated, fresh.m_nAllocated);
    m_nBits = bits;
    m_nUsed = used;
    return true;
}

// The cell holding the first position of row's chain (-1 when the chain is empty). Without
// create, null when row has no slot; with create, a new slot (null without memory).
int* CUndoRowKeys::Hash::Head(int row, bool create) {
    if (m_nBits == 0) {
        if (!create || !Reserve(8)) {
            return nullptr;
        }
    }
    const unsigned mask = (1u << m_nBits) - 1;
    unsigned at = SlotOf(row, m_nBits);
    // The search ends because at least half the slots are unused: it meets either the row or a -2.
    for (;;) {
        int* slot = m_Slots.m_pItems + 2 * at;
        if (slot[1] == -2) {
            if (!create) {
                return nullptr;
            }
            // A new row must not push the load above one half. With 16 slots and 8 in use, the
            // ninth row gives 18 > 16, so the table grows to 32 slots and the search starts over
            // there. Growing moves the cells, so a pointer from an earlier Head call is invalid
            // after a call that creates a slot.
            if (2 * (uint64_t{m_nUsed} + 1) > (uint64_t{1} << m_nBits)) {
                return Reserve(m_nUsed + 1) ? Head(row, create) : nullptr;
            }
            slot[0] = row;
            slot[1] = -1;
            ++m_nUsed;
            return slot + 1;
        }
        if (slot[0] == row) {
            return slot + 1;
        }
        at = (at + 1) & mask;
    }
}

// Drops the chains and also clears the failure mark, so the next Sync builds everything again from
// the log. The log itself is not touched.
void CUndoRowKeys::Forget() {
    m_Plain.m_Slots.RemoveAll();
    m_Plain.m_nBits = 0;
    m_Plain.m_nUsed = 0;
    m_Edits.m_Slots.RemoveAll();
    m_Edits.m_nBits = 0;
    m_Edits.m_nUsed = 0;
    m_Next.RemoveAll();
    m_Prev.RemoveAll();
    m_nKeyed = 0;
    m_nSettled = 0;
    m_bBuilt = false;
    m_bFailed = false;
}

// Gives the index of the first entry AddRow has not yet settled. A log shorter than what was
// settled or keyed must have been refilled, so the old keys are dropped and the answer is 0.
unsigned CUndoRowKeys::Unsettled(const CSClassVector<CUndoIndex>& log) {
    const unsigned count = Count(log);
    if (count < m_nSettled || (m_bBuilt && count < m_nKeyed)) {
        Forget();  // emptied and refilled behind the keys
    }
    return m_nSettled;
}

// Brings the chains up to the log's present length; entries added since the last call are linked
// here. False means that the caller must walk the log, and that stays so until Forget or until the
// log shrinks below the keyed count.
bool CUndoRowKeys::Sync(const CSClassVector<CUndoIndex>& log) {
    const unsigned count = Count(log);
    if (!m_bBuilt || count < m_nKeyed) {
        // First use, or the log was emptied and refilled: every entry again.
        const unsigned settled = m_bBuilt || count < m_nSettled ? 0 : m_nSettled;
        // Forget clears m_nSettled too, so it is put back afterwards. On a first build AddRow has
        // just settled the entries, and losing the mark would make it go through them all again.
        Forget();
        m_nSettled = settled;
        m_bBuilt = true;
        if (!m_Plain.Reserve(count) || !m_Edits.Reserve(8)) {
            m_bFailed = true;
            return false;
        }
    } else if (m_bFailed) {
        return false;
    }
    // The link arrays grow by doubling, from at least 64, so that adding rows one at a time does
    // not resize them at every step: entry 65 makes room for 128.
    if (count > m_Next.m_nAllocated) {
        unsigned room = m_Next.m_nAllocated * 2u;
        if (room < count) {
            room = count;
        }
        if (room < 64) {
            room = 64;
        }
        if (m_Next.SetSize(room) < 0 || m_Prev.SetSize(room) < 0) {
            m_bFailed = true;
            return false;
        }
    }
    while (m_nKeyed < count && !m_bFailed) {
        // Counted before linking, since Link ignores a position that is not below m_nKeyed.
        ++m_nKeyed;
        Link(log, static_cast<int>(m_nKeyed - 1));
    }
    return !m_bFailed;
}

// Puts a position into the ring of its row and kind, kept in ascending order. The entry's row
// number and state must already have their final values, because they choose the ring.
void CUndoRowKeys::Link(const CSClassVector<CUndoIndex>& log, int pos) {
    if (!m_bBuilt || m_bFailed || pos < 0 || static_cast<unsigned>(pos) >= m_nKeyed ||
        Count(log) < m_nKeyed) {
        return;  // an entry not yet keyed joins at the next Sync
    }
    const CUndoIndex& e = log.m_pItems[pos];
    int* head = (e.m_nState != 1 ? m_Edits : m_Plain).Head(e.m_nValue, true);
    if (head == nullptr) {
        m_bFailed = true;
        return;
    }
    int* next = m_Next.m_pItems;
    int* prev = m_Prev.m_pItems;
    if (*head < 0) {
        *head = pos;
        // A single entry is its own neighbour on both sides, which closes the ring.
        next[pos] = pos;
        prev[pos] = pos;
        return;
    }
    // Entries mostly join at the end: look for the place from the last position backwards.
    const int first = *head;
    // The ring's last position is the one before its first. With 3 and 8 in the ring, 5 steps back
    // from 8 to 3 and goes in between them.
    int after = prev[first];
    while (after > pos && after != first) {
        after = prev[after];
    }
    // Still greater than pos means that pos comes before the whole ring. With 3 and 8 in the ring,
    // 1 is placed after the last, 8, and becomes the new head.
    if (after > pos) {
        after = prev[first];
        *head = pos;
    }
    next[pos] = next[after];
    prev[pos] = after;
    prev[next[after]] = pos;
    next[after] = pos;
}

// Must run while the entry still has the row number and state it was linked with; otherwise the
// wrong ring is searched.
void CUndoRowKeys::Unlink(const CSClassVector<CUndoIndex>& log, int pos) {
    if (!m_bBuilt || m_bFailed || pos < 0 || static_cast<unsigned>(pos) >= m_nKeyed ||
        Count(log) < m_nKeyed) {
        return;
    }
    const CUndoIndex& e = log.m_pItems[pos];
    int* head = (e.m_nState != 1 ? m_Edits : m_Plain).Head(e.m_nValue, false);
    if (head == nullptr || *head < 0) {
        m_bFailed = true;  // the entry was changed behind the keys: walk from now on
        return;
    }
    int* next = m_Next.m_pItems;
    int* prev = m_Prev.m_pItems;
    // The last entry of a ring leaves -1 rather than -2 in its slot. An unused mark there would
    // end the probing early for other rows that were placed beyond this slot.
    if (next[pos] == pos) {
        *head = -1;
        return;
    }
    next[prev[pos]] = next[pos];
    prev[next[pos]] = prev[pos];
    if (*head == pos) {
        *head = next[pos];
    }
}

namespace {

// State 1 is an unchanged entry and any other state an edit, the same division by which Link and
// Unlink choose the hash.
bool IsKey(const CUndoIndex& e, int row, bool edit) {
    return e.m_nValue == row && (e.m_nState != 1) == edit;
}

}  // namespace

// Gives the row's first position when pos is negative, otherwise the one following pos, or -1 at
// the end. pos has to come from an earlier answer for the same row and kind, since its link is
// followed without a check.
int CUndoRowKeys::Next(const CSClassVector<CUndoIndex>& log, int row, bool edit, int pos) {
    if (Sync(log)) {
        const int* head = (edit ? m_Edits : m_Plain).Head(row, false);
        if (head == nullptr || *head < 0) {
            return -1;
        }
        if (pos < 0) {
            return *head;
        }
        const int next = m_Next.m_pItems[pos];
        // Coming round to the head again means that pos was the last of the ring.
        return next == *head ? -1 : next;
    }
    // Without chains the log is walked from the position after pos, which gives the same ascending
    // order.
    const unsigned count = Count(log);
    for (unsigned k = pos < 0 ? 0u : static_cast<unsigned>(pos) + 1; k < count; ++k) {
        if (IsKey(log.m_pItems[k], row, edit)) {
            return static_cast<int>(k);
        }
    }
    return -1;
}

// The ring's head has the last position as its predecessor, so no walk along the chain is needed.
int CUndoRowKeys::Last(const CSClassVector<CUndoIndex>& log, int row, bool edit) {
    if (Sync(log)) {
        const int* head = (edit ? m_Edits : m_Plain).Head(row, false);
        return head != nullptr && *head >= 0 ? m_Prev.m_pItems[*head] : -1;
    }
    for (unsigned k = Count(log); k > 0; --k) {
        if (IsKey(log.m_pItems[k - 1], row, edit)) {
            return static_cast<int>(k - 1);
        }
    }
    return -1;
}

// ---- The edit log -------------------------------------------------------------------------------

CUndoTbl& CUndoTbl::operator=(const CUndoTbl& other) {
    if (&other == this) {
        return *this;
    }
    m_Frame = other.m_Frame;
    CopyIndex(m_Index, other.m_Index);
    // The chains describe the index that was just replaced; the next search builds them for the
    // copy.
    m_Keys.Forget();
    m_strSourceName = other.m_strSourceName;
    m_nCount = other.m_nCount;
    m_nSpare = other.m_nSpare;
    return *this;
}

// Records the new text of a row and returns the position of its index entry, or a negative code.
// An existing edit of the row is reused first, then its unchanged entry; a new entry is added only
// when it has neither.
int CUndoTbl::AddRow(const char* text, int row, int code) {
    if (row < 0) {
        return -7;
    }
    const char* t = text != nullptr ? text : "";
    const int length = static_cast<int>(strlen(t));
    // Unchanged entries from index reading all hold value 0: give each its own row number, so
    // that a search by row number can only find the row's own entry. Entries settled before
    // keep theirs; entries not keyed yet are keyed after, by their new numbers.
    const unsigned count =
        m_Index.m_nCount < m_Index.m_nAllocated ? m_Index.m_nCount : m_Index.m_nAllocated;
    for (unsigned i = m_Keys.Unsettled(m_Index); i < count; ++i) {
        CUndoIndex& e = m_Index.m_pItems[i];
        if (e.m_nState == 1 && e.m_nValue != e.m_nRow) {
            // Unlink needs the old number to find the ring and Link the new one. Both do nothing
            // for an entry that is not keyed yet.
            m_Keys.Unlink(m_Index, static_cast<int>(i));
            e.m_nValue = e.m_nRow;
            m_Keys.Link(m_Index, static_cast<int>(i));
        }
    }
    // Set before Sync, which carries the mark over when it builds the chains for the first time.
    m_Keys.m_nSettled = count;
    m_Keys.Sync(m_Index);
    int at = FindEdit(row);
    const bool unchanged = at < 0;
    if (unchanged) {
        at = m_Keys.Next(m_Index, row, false, -1);
    }
    // The text is stored before the entry is touched, so a failure here leaves the entry as it
    // was. The position returned counts from 1, hence pos - 1 below.
    int pos = m_Frame.AddTail(t, length, row);
    if (pos <= 0) {
        return pos < 0 ? pos : -6;
    }
    if (at >= 0) {
        CUndoIndex& e = m_Index.m_pItems[at];
        if (unchanged) {
            m_Keys.Unlink(m_Index, at);  // from the row's unchanged entries to its edits
        }
        e.m_nValue = row;
        e.m_nState = code;
        e.m_nRow = pos - 1;
        // New text clears the mark set by SetRowApplied, so GetFieldForApply hands out the row's
        // fields again.
        e.m_nSpare = 0;
        if (unchanged) {
            m_Keys.Link(m_Index, at);
        }
        return at;
    }
    CUndoIndex e;
    e.m_nValue = row;
    e.m_nState = code;
    e.m_nRow = pos - 1;
    e.m_nOrdinal = row;  // a row beyond the file's: its number stands for the ordinal
    e.m_nLength = length;
    // The new entry is not linked here; the next Sync sees the longer log and keys it.
    int r = m_Index.Add(e);
    return r < 0 ? -6 : static_cast<int>(m_Index.m_nCount) - 1;
}

// Takes the edit that stands last in the index, or gives -7 when the row has none.
int CUndoTbl::FindEdit(int row) const {
    const int at = m_Keys.Last(m_Index, row, true);
    return at < 0 ? -7 : at;
}

// Among several edits this takes the one whose text lies furthest on in the frame, not the one
// last in the index. Edits at index positions 2 and 5 with texts at 9 and 4 give 2 here, but 5
// from FindEdit. A row without edits gives its first unchanged entry.
int CUndoTbl::FindEntry(int row) {
    int edit = -7;
    for (int k = m_Keys.Next(m_Index, row, true, -1); k >= 0;
         k = m_Keys.Next(m_Index, row, true, k)) {
        if (edit < 0 || m_Index.m_pItems[edit].m_nRow < m_Index.m_pItems[k].m_nRow) {
            edit = k;
        }
    }
    if (edit >= 0) {
        return edit;
    }
    const int plain = m_Keys.Next(m_Index, row, false, -1);
    return plain >= 0 ? plain : -7;
}

// Returns the text's length, so 0 is an empty text and not a failure; a missing text empties out
// and gives -7.
int CUndoTbl::GetText(CSString& out, int pos) const {
    unsigned length = 0;
    const char* p = m_Frame.GetAt(length, pos);
    if (p == nullptr) {
        out.Free();
        return -7;
    }
    out.PartialCopy(p, static_cast<int>(length));
    return static_cast<int>(length);
}

// Here i is a position in the index, not a row number. When it is out of range, out and state keep
// their old values.
int CUndoTbl::GetUndoRow(CSString& out, int i, int& state) {
    if (i < 0 || static_cast<unsigned>(i) >= m_Index.m_nCount) {
        return -7;
    }
    const CUndoIndex& e = m_Index.GetAt(static_cast<unsigned>(i));
    state = e.m_nState;
    return GetText(out, e.m_nRow);
}

// The state tells the -7 results apart: 1 means the row has no edit, 4 an edit whose fields are
// not read, and any other value that the text or the column could not be found.
int CUndoTbl::GetField(CSString& out, int row, int column, int& state) {
    out.Free();
    state = 1;
    int at = FindEdit(row);
    if (at < 0) {
        return -7;
    }
    const CUndoIndex& e = m_Index.GetAt(static_cast<unsigned>(at));
    state = e.m_nState;
    if (e.m_nState == 4) {
        return -7;
    }
    CSString text;
    if (GetText(text, e.m_nRow) < 0) {
        return -7;
    }
    int r = gfUnlGetField(out, text.GetText(), column, '|');
    return r < 0 ? -7 : r;
}

// An edit already marked as applied is held back with -7, though its state is still reported.
int CUndoTbl::GetFieldForApply(CSString& out, int row, int column, int& state) {
    int at = FindEdit(row);
    if (at >= 0 && m_Index.GetAt(static_cast<unsigned>(at)).m_nSpare != 0) {
        out.Free();
        state = m_Index.GetAt(static_cast<unsigned>(at)).m_nState;
        return -7;
    }
    return GetField(out, row, column, state);
}

int CUndoTbl::SetRowApplied(int row, int applied) {
    int at = FindEdit(row);
    if (at < 0) {
        return -7;
    }
    m_Index.GetAt(static_cast<unsigned>(at)).m_nSpare = applied != 0 ? 1 : 0;
    return at;
}

int CUndoTbl::Sort() {
    if (m_Index.m_nCount == 0) {
        return 0;
    }
    int r = m_Index.Sort(true);
    // Sorting moves entries to other positions, so the chains are dropped even when Sort reports a
    // failure.
    m_Keys.Forget();
    return r < 0 ? r : 0;
}

// Replaces the index alone. The frame keeps its texts, so the imported entries' text positions now
// refer to this log's own frame.
int CUndoTbl::ImportFileRowIndex(const CUndoTbl& source) {
    CopyIndex(m_Index, source.m_Index);
    m_Keys.Forget();
    return static_cast<int>(m_Index.m_nCount);
}

// Members are copied one by one, so a new member has to be added here or assignment leaves it
// behind.
CTableFile& CTableFile::operator=(const CTableFile& other) {
    if (&other == this) {
        return *this;
    }
    m_strName1 = other.m_strName1;
    m_strName2 = other.m_strName2;
    m_strName3 = other.m_strName3;
    m_strName4 = other.m_strName4;
    m_strFullName = other.m_strFullName;
    m_strHeaderFile = other.m_strHeaderFile;
    m_strName7 = other.m_strName7;
    m_strName8 = other.m_strName8;
    m_strName9 = other.m_strName9;
    m_Undo = other.m_Undo;
    m_Frame = other.m_Frame;
    return *this;
}

int CTableFile::SetFullName(const char* name) {
    m_strFullName = name;
    return 0;
}

int CTableFile::SetHeaderFile(const char* name) {
    m_strHeaderFile = name;
    return 0;
}

int CTableFile::Header2Tbl(const char* text) {
    if (text == nullptr) {
        return -6;
    }
    if (m_strHeaderFile.IsEmpty()) {
        return -10;
    }
    const std::string target = win32::NativePath(m_strHeaderFile.GetText());
    // The header is written to a temporary name in the same folder and then renamed, so a failed
    // write leaves an existing header file as it was.
    const std::string temporary = target + ".tmp~";
    FILE* f = fopen(temporary.c_str(), "wb");
    if (f == nullptr) {
        return -5;
    }
    const size_t n = strlen(text);
    bool ok = fwrite(text, 1, n, f) == n && fwrite("\r\n", 1, 2, f) == 2;
    // fclose stands first in the condition so that the file is closed even after a failed write,
    // and its own failure counts too, since buffered data may be written only then.
    ok = fclose(f) == 0 && ok;
    if (!ok || rename(temporary.c_str(), target.c_str()) != 0) {
        remove(temporary.c_str());
        return -5;
    }
    return 0;
}

namespace {

// name with its extension (after the last '.' of the last component) replaced by ext.
CSString WithExtension(const char* name, const char* ext) {
    CSString result(name);
    const char* text = result.GetText();
    const char* slash = strrchr(text, '\\');
    const char* forward = strrchr(text, '/');
    if (forward != nullptr && (slash == nullptr || forward > slash)) {
        slash = forward;
    }
    const char* dot = strrchr(text, '.');
    // A dot before the last separator belongs to a folder: "a.b\rows" becomes "a.b\rows.hdr",
    // while "a.b\rows.unl" has its extension replaced and gives the same name.
    if (dot != nullptr && (slash == nullptr || dot > slash)) {
        result.PartialCopy(text, static_cast<int>(dot - text));
    }
    result += ext;
    return result;
}

}  // namespace

int CTableFile::MakeDefHeaderFileName(const char* name) {
    if (name == nullptr || *name == '\0') {
        return -10;
    }
    m_strHeaderFile = WithExtension(name, ".hdr");
    return 0;
}

int CTableFile::MakeDefHeaderFileName(const char* folder, const char* name) {
    if (name == nullptr || *name == '\0') {
        return -10;
    }
    CSString path;
    // A separator is added only where the folder lacks one: "in" and "rows.unl" make
    // "in\rows.unl", and the header name becomes "in\rows.hdr".
    if (folder != nullptr && *folder != '\0') {
        path = folder;
        const char last = folder[strlen(folder) - 1];
        if (last != '\\' && last != '/') {
            path += "\\";
        }
    }
    path += name;
    return MakeDefHeaderFileName(path.GetText());
}

// Both arguments are ignored; the name comes from m_strFullName, so SetFullName has to come first
// or the result is -10.
int CTableFile::MakeDefHeaderFileName(int, int) {
    return MakeDefHeaderFileName(m_strFullName.GetText());
}

int CTableFile::PrepareEditing(const char*, int, int, CMapColumn<CMapIndex>&) {
    return 0;
}

const char* CTableFile::SortGetFromFrame(unsigned& length, int row) {
    if (row < 0) {
        length = 0;
        return nullptr;
    }
    return m_Frame.GetFramedAt(length, row);
}

// Returns the edit's state, or 1 with out left alone when the row has no edit. State 4 gives an
// empty out.
int CTableFile::GetEditedRow(int row, int, int, CSString& out) {
    int at = m_Undo.FindEdit(row);
    if (at < 0) {
        return 1;
    }
    const CUndoIndex& e = m_Undo.m_Index.GetAt(static_cast<unsigned>(at));
    if (e.m_nState == 4) {
        out.Free();
        return 4;
    }
    m_Undo.GetText(out, e.m_nRow);
    return e.m_nState;
}

int CTableFile::GetEditedField(int row, int column, int frameSize, int frame, CSString& out) {
    CSString text;
    int code = GetEditedRow(row, frameSize, frame, text);
    // The 1 for a row without an edit becomes 0 here, and out keeps its value so that the caller
    // can take the field from elsewhere.
    if (code == 1) {
        return 0;
    }
    out.Free();
    // A column the edited text does not have reads as an empty field; the state is returned all
    // the same.
    if (code != 4 && gfUnlGetField(out, text.GetText(), column, '|') < 0) {
        out.Free();
    }
    return code;
}

// Copies by way of a temporary file, so an existing backup is replaced only by a complete copy. -2
// means the source could not be opened, -5 that the copy failed.
int CTableFile::CopyWhole(const char* file, const char* backup) {
    FILE* in = win32::OpenFile(file, "rb");
    if (in == nullptr) {
        return -2;
    }
    const std::string target = win32::NativePath(backup);
    const std::string temporary = target + ".tmp~";
    FILE* out = fopen(temporary.c_str(), "wb");
    if (out == nullptr) {
        fclose(in);
        return -5;
    }
    char block[65536];
    bool ok = true;
    size_t n = 0;
    while ((n = fread(block, 1, sizeof block, in)) > 0) {
        if (fwrite(block, 1, n, out) != n) {
            ok = false;
            break;
        }
    }
    // fread returns 0 at the end of the file and on a read error alike; without this check a
    // cut-off copy would pass as complete.
    if (ferror(in)) {
        ok = false;
    }
    fclose(in);
    ok = fflush(out) == 0 && ok;
    ok = fclose(out) == 0 && ok;
    if (!ok || rename(temporary.c_str(), target.c_str()) != 0) {
        remove(temporary.c_str());
        return -5;
    }
    return 0;
}

int CTableFile::BackUpFile1(const char* file, const char* suffix, const char* name, CSString& out) {
    if (file == nullptr || suffix == nullptr) {
        return -6;
    }
    if (*file == '\0') {
        return -10;
    }
    CSString backup;
    if (name != nullptr && *name != '\0') {
        backup = name;
    } else {
        const char* slash = strrchr(file, '\\');
        const char* forward = strrchr(file, '/');
        if (forward != nullptr && (slash == nullptr || forward > slash)) {
            slash = forward;
        }
        const char* dot = strrchr(file, '.');
        // Without an extension, dot points at the end of the name, so the suffix simply goes last.
        // "in\rows.unl" with "_1" gives "in\rows_1.unl", and "in\rows" gives "in\rows_1".
        if (dot == nullptr || (slash != nullptr && dot < slash)) {
            dot = file + strlen(file);
        }
        backup.PartialCopy(file, static_cast<int>(dot - file));
        backup += suffix;
        backup += dot;
    }
    int r = CopyWhole(file, backup.GetText());
    if (r < 0) {
        return r;
    }
    // The backup's name is handed out only after the copy succeeded; on failure out keeps its
    // value.
    out = backup;
    return 0;
}

// The suffix follows the whole name, extension included: "rows.unl" and ".bak" give
// "rows.unl.bak". With keep set, an existing backup is left alone and 103 is returned.
int CTableFile::BackUpFile2(const char* file, const char* suffix, bool keep) {
    if (file == nullptr || suffix == nullptr) {
        return -6;
    }
    if (*file == '\0') {
        return -10;
    }
    CSString backup(file);
    backup += suffix;
    if (keep && GetFileAttributesA(backup.GetText()) != INVALID_FILE_ATTRIBUTES) {
        return 103;
    }
    return CopyWhole(file, backup.GetText());
}

int CTableFile::ReplaceDate(CSString& field, const char* value,
                            int (*dateFunction)(CSString&, const char*)) {
    // A given function does the whole replacement and its result is passed on unchanged; without
    // one, value is stored as it stands.
    if (dateFunction != nullptr) {
        return dateFunction(field, value);
    }
    return field.Assign(value) < 0 ? -11 : 0;
}
