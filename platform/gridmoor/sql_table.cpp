#include "platform/gridmoor/sql_table.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

#include "platform/gridmoor/unl_record.h"

// The one instantiation that matches the extern template declaration in the header; without it,
// users of the template would have no definitions to link against.
template class CTable<CSQLRecord, CSQLFile>;

namespace {

// Calls a record-set operation with the record's handle first (the record set opened when there
// is none yet): -6 when the entry is missing, the handle's code when none can be opened.
template <class Entry, class... Args>
int CallEntry(CSQLRecord& record, Entry entry, Args... args) {
    // Tested before Handle is called, so a missing operation does not open a record set for
    // nothing.
    if (entry == nullptr) {
        return -6;
    }
    int handle = record.Handle();
    if (handle < 0) {
        return handle;
    }
    return entry(handle, args...);
}

// Calls a record-set operation on the record's open record set: -6 when the entry is missing or
// none is open (a transaction or a count of a record set just opened would mean nothing).
template <class Entry, class... Args>
int CallOpenEntry(const CSQLRecord& record, Entry entry, Args... args) {
    if (entry == nullptr || record.m_nHandle < 0) {
        return -6;
    }
    return entry(record.m_nHandle, args...);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CSQLRecord

CSQLRecord::CSQLRecord() : m_Entries(gfKestrolanEntries()) {}

// The handle, rows and frame position keep their defaults. If the handle were copied, both records
// would give the same record set back on destruction.
CSQLRecord::CSQLRecord(const CSQLRecord& other)
    : CRecord(other),
      m_Entries(other.m_Entries),
      m_strLogDir(other.m_strLogDir),
      m_hOwner(other.m_hOwner) {}

// This record's handle, loaded rows and frame position all stay; only the entries, the log, the
// owner and the base part are taken over.
CSQLRecord& CSQLRecord::operator=(const CSQLRecord& other) {
    if (this != &other) {
        CRecord::operator=(other);
        m_Entries = other.m_Entries;
        m_strLogDir = other.m_strLogDir;
        m_hOwner = other.m_hOwner;
        // The record set stays this record's own; it is not the other's.
    }
    return *this;
}

CSQLRecord::~CSQLRecord() {
    CSQLRecord::Free();
}

int CSQLRecord::Free() {
    if (m_nHandle >= 0) {
        if (m_Entries.DisConnect != nullptr) {
            m_Entries.DisConnect(m_nHandle);
        }
        // The pool hands a freed handle to the next InitSQL: it is forgotten here at once.
        if (m_Entries.ExitSQL != nullptr) {
            m_Entries.ExitSQL(m_nHandle);
        }
        m_nHandle = -1;
    }
    m_nFramePos = -1;
    std::vector<std::string>().swap(m_Rows);
    m_nLongestRow = 0;
    return CRecord::Free();
}

int CSQLRecord::Handle() {
    if (m_nHandle >= 0) {
        return m_nHandle;
    }
    if (m_Entries.InitSQL == nullptr) {
        return -6;
    }
    int handle = m_Entries.InitSQL();
    // Whatever negative code InitSQL returns, callers see -6, and m_nHandle stays -1 so that the
    // next use tries again.
    if (handle < 0) {
        return -6;
    }
    m_nHandle = handle;
    if (!m_strLogDir.IsEmpty() && m_Entries.SetLogDir != nullptr) {
        m_Entries.SetLogDir(handle, m_strLogDir.GetText());
    }
    if (m_hOwner != nullptr && m_Entries.SetOwner != nullptr) {
        m_Entries.SetOwner(handle, m_hOwner);
    }
    return handle;
}

int CSQLRecord::SetLogDir(const char* name) {
    // Stored before the handle is looked at, so the name reaches a record set opened later. Null
    // becomes an empty name, which Handle does not pass on.
    m_strLogDir = name != nullptr ? name : "";
    if (m_nHandle < 0) {
        return 0;
    }
    if (m_Entries.SetLogDir == nullptr) {
        return -6;
    }
    return m_Entries.SetLogDir(m_nHandle, m_strLogDir.GetText());
}

int CSQLRecord::SetOwner(HWND owner) {
    m_hOwner = owner;
    if (m_nHandle < 0) {
        return 0;
    }
    if (m_Entries.SetOwner == nullptr) {
        return -6;
    }
    return m_Entries.SetOwner(m_nHandle, owner);
}

int CSQLRecord::BeginTransaction(int level) {
    return CallOpenEntry(*this, m_Entries.BeginTransaction, level);
}

int CSQLRecord::CommitTransaction() {
    return CallOpenEntry(*this, m_Entries.CommitTransaction);
}

int CSQLRecord::RollbackTransaction() {
    return CallOpenEntry(*this, m_Entries.RollbackTransaction);
}

int CSQLRecord::AffectedRows() {
    return CallOpenEntry(*this, m_Entries.GetAffectedRows);
}

int CSQLRecord::DbmsName(CSString& out) {
    return CallOpenEntry(*this, m_Entries.GetDBMSName, &out);
}

int CSQLRecord::SetQueryTimeout(int seconds) {
    return CallOpenEntry(*this, m_Entries.SetQueryTimeout, seconds);
}

int CSQLRecord::InitSQLHeader(const char* columns, const char* table) {
    return CallEntry(*this, m_Entries.InitSQLHeader, columns != nullptr ? columns : "*", table);
}

int CSQLRecord::SetFieldsDateFormats(const char* column, const char* format) {
    // The format of date columns (null) stays as it is.
    return CallEntry(*this, m_Entries.SetDateFieldFormats, column != nullptr ? column : "", format,
                     nullptr);
}

int CSQLRecord::ExecuteSQL(const char* text, bool bind) {
    return CallEntry(*this, m_Entries.FirstSQLExecute, text, bind);
}

int CSQLRecord::NextSQLExecute(const char* text) {
    return CallEntry(*this, m_Entries.ExecuteSQLDirect, text);
}

// The pointer refers to the string inside m_Rows, so it is valid only until the next load, Free or
// destruction. The length is zeroed first, so a null result always comes with length 0.
const char* CSQLRecord::GetFromFrame(unsigned& length, int i) {
    length = 0;
    if (m_nFramePos < 0 || i < 0 || static_cast<size_t>(i) >= m_Rows.size()) {
        return nullptr;
    }
    const std::string& row = m_Rows[static_cast<size_t>(i)];
    length = static_cast<unsigned>(row.size());
    return row.c_str();
}

int CSQLRecord::GetMaxStrSize() {
    return m_nLongestRow >= 1024 ? static_cast<int>(m_nLongestRow) + 1 : 1024;
}

int CSQLRecord::Bin2Unl(const char* row, char* out, unsigned& length, unsigned& size,
                        char separator) {
    return CunlRecord::RowText(row, out, length, size, separator);
}

// Frame rows have the same '|' text form that CunlRecord parses, so this and the two field readers
// below use its row functions.
int CSQLRecord::GetMaxFieldSize(const char* row, int column) {
    return CunlRecord::RowMaxFieldSize(row, column);
}

const char* CSQLRecord::GetBinField(const char* row, int column, unsigned& offset,
                                    unsigned& length) const {
    return CunlRecord::RowBinField(row, column, offset, length);
}

int CSQLRecord::GetStrField(const char* row, int column, char* out, int size) {
    return CunlRecord::RowStrField(row, column, out, size);
}

// ---------------------------------------------------------------------------------------------
// CSQLTable

CSQLTable::~CSQLTable() {
    m_Record.Free();
}

int CSQLTable::Free() {
    CTable<CSQLRecord, CSQLFile>::Free();
    m_strTableName.Free();
    return 0;
}

// Only the mark is reset: the strings stay in m_Rows, but GetFromFrame now returns null and
// GetRowCount asks the library instead.
void CSQLTable::ClearFrame(int) {
    m_Record.m_nFramePos = -1;
}

int CSQLTable::GetRowLength(int) {
    return CallEntry(m_Record, m_Record.m_Entries.GetBindBufferSize);
}

const char* CSQLTable::GetSortedRow(unsigned& length, int i) {
    return m_Record.GetFromFrame(length, i);
}

const char* CSQLTable::GetFrameRow(unsigned& length, int i) {
    return m_Record.GetFromFrame(length, i);
}

int CSQLTable::ApplyQuery() {
    m_nRowCount = 0;
    int r = m_Record.ExecQuery(GetName3B());
    if (r > 0) {
        m_nRowCount = r;
    }
    return r;
}

int CSQLTable::GetRowCount() {
    if (m_Record.m_nFramePos >= 0) {
        return static_cast<int>(m_Record.m_Rows.size());
    }
    return CallEntry(m_Record, m_Record.m_Entries.GetFetchedRows);
}

// The row's text is taken first and then handed to AddDeletedRow; if it cannot be read, nothing is
// added.
int CSQLTable::LogDeletedRow(int row) {
    CSString text;
    int r = GetRowEdited(text, row);
    if (r < 0) {
        return r;
    }
    return AddDeletedRow(text.GetText(), row);
}

int CSQLTable::DriverConnect(const char* connect, int) {
    if (connect == nullptr) {
        return -6;
    }
    return CallEntry(m_Record, m_Record.m_Entries.DriverConnect, connect);
}

int CSQLTable::SetLogDir(const char* name) {
    return m_Record.SetLogDir(name);
}

int CSQLTable::SetOwner(HWND owner) {
    return m_Record.SetOwner(owner);
}

int CSQLTable::FirstSQLExecute(const char* text, bool bind) {
    return m_Record.ExecuteSQL(text, bind);
}

int CSQLTable::LoadTable(const char* table, const char* columns, const char* condition,
                         const char* order) {
    if (table == nullptr) {
        LoadQuery(nullptr);  // the rows of an earlier load go all the same
        return -6;
    }
    m_strTableName = table;
    SetName3(table);
    std::string text = "SELECT ";
    text += columns != nullptr && *columns != '\0' ? columns : "*";
    text += " FROM ";
    text += table;
    if (condition != nullptr && *condition != '\0') {
        text += " WHERE ";
        text += condition;
    }
    if (order != nullptr && *order != '\0') {
        text += " ORDER BY ";
        text += order;
    }
    return LoadQuery(text.c_str());
}

int CSQLTable::LoadQuery(const char* query) {
    m_nRowCount = 0;
    int r = m_Record.Load(query);
    if (r > 0) {
        m_nRowCount = r;
    }
    return r;
}

int CSQLTable::ExecuteSQL(const char* text, bool bind) {
    return m_Record.ExecuteSQL(text, bind);
}

int CSQLTable::Apply(const char* text, int a, int b, int c) {
    return m_Record.Apply(text, GetName3(), a, b, c, m_File.m_Undo);
}

int CSQLTable::Export(const char* path, const char* query, bool header) {
    return CallEntry(m_Record, m_Record.m_Entries.Export, path, query, header);
}

// Does not use CallEntry, which would open a record set only to disconnect it. The loaded frame is
// left alone, so its rows can still be read afterwards.
int CSQLTable::DisConnect() {
    if (m_Record.m_Entries.DisConnect == nullptr) {
        return -6;
    }
    if (m_Record.m_nHandle < 0) {
        return 0;  // no record set yet: nothing is connected
    }
    return m_Record.m_Entries.DisConnect(m_Record.m_nHandle);
}

// ---------------------------------------------------------------------------------------------
// The frame's loads, the query on the current table and the edit log's apply

bool IsPlainIdentifier(const char* text) {
    if (text == nullptr) {
        return false;
    }
    int parts = 0;
    const char* p = text;
    for (;;) {
        if (!(std::isalpha(static_cast<unsigned char>(*p)) || *p == '_')) {
            return false;
        }
        const char* start = p;
        while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_') {
            ++p;
        }
        if (p - start > 128) {
            return false;
        }
        ++parts;
        if (*p == '\0') {
            return true;
        }
        if (*p != '.' || parts == 2) {
            return false;
        }
        ++p;
    }
}

int CSQLRecord::Load(const char* query) {
    // The rows of an earlier load never outlive a new one, even a failed one.
    ++m_nLoads;
    m_nFramePos = -1;
    m_Rows.clear();
    m_nLongestRow = 0;
    const KestrolanEntries& e = m_Entries;
    if (query == nullptr || e.Fetch == nullptr || e.NonBindRow2Unl == nullptr ||
        e.Header2Unl == nullptr) {
        return -6;
    }
    int r = ExecuteSQL(query, false);
    if (r < 0) {
        return r;
    }
    const int handle = m_nHandle;
    CSString header;
    r = e.Header2Unl(handle, &header);
    if (r < 0) {
        return r;
    }
    SetColNames(header.GetText());
    std::vector<std::string> rows;
    CSString row;
    while ((r = e.Fetch(handle)) == 0) {
        r = e.NonBindRow2Unl(handle, &row, '|');
        if (r < 0) {
            return r;
        }
        rows.emplace_back(row.GetText());
        m_nLongestRow = std::max(m_nLongestRow, rows.back().size());
    }
    // 100 is the end of the rows; anything else is the fetch's failure.
    if (r != 100) {
        return r < 0 ? r : -6;
    }
    m_Rows.swap(rows);
    m_nFramePos = 0;
    return static_cast<int>(m_Rows.size());
}

int CSQLRecord::ExecQuery(const char* table) {
    if (!IsPlainIdentifier(table)) {
        Load(nullptr);
        return -6;
    }
    // The loaded columns, which the query's column numbers and the filter's names refer to.
    std::string columns;
    for (int i = 0; i < GetColCount(); ++i) {
        const char* name = GetColName(i);
        if (!IsPlainIdentifier(name)) {
            Load(nullptr);
            return -6;
        }
        if (!columns.empty()) {
            columns += ", ";
        }
        columns += name;
    }
    int r = CompileQuery(m_strQuery.GetText());
    if (r < 0) {
        Load(nullptr);
        return r;
    }
    CSString filter;
    GetQuery(filter, 0);
    std::string text = "SELECT ";
    text += columns.empty() ? "*" : columns;
    text += " FROM ";
    text += table;
    if (!filter.IsEmpty()) {
        text += " WHERE ";
        text += filter.GetText();
    }
    return Load(text.c_str());
}

namespace {

// The fields of a '|' row: the runs between separators, the empty tail after the last one no
// field ("a||b|" has three). Unlike the unl readers it reads past a line end, which stays in its
// field, so that a caller can refuse it.
std::vector<std::string> RowFields(const char* row) {
    std::vector<std::string> fields;
    const char* p = row != nullptr ? row : "";
    while (*p != '\0') {
        const char* end = std::strchr(p, '|');
        if (end == nullptr) {
            fields.emplace_back(p);
            break;
        }
        fields.emplace_back(p, static_cast<size_t>(end - p));
        p = end + 1;
    }
    return fields;
}

bool HoldsLineEnd(const std::string& value) {
    return value.find_first_of("\r\n") != std::string::npos;
}

// One row's net change, ready to run: the one line each operation takes, so that every
// statement's row count is its own.
struct PendingChange {
    enum Kind { kDelete, kEdit, kInsert } kind;
    std::string setNames;  // kEdit: the changed columns
    std::string setRow;    // kEdit: their new values; kInsert: the row
    std::string keyRow;    // kDelete, kEdit: the key values as loaded
};

// The key columns of Apply: the '|' list names (text not null) or the columns a, b, c (-1 for
// none), as positions in the loaded columns and as a name list "a|b|". 0, or -8 (a name that is
// not a loaded column, an empty name, no key column).
int KeyColumns(CSQLRecord& record, const char* text, const int (&abc)[3], std::vector<int>& keys,
               std::string& names) {
    keys.clear();
    names.clear();
    if (text != nullptr) {
        const std::vector<std::string> list = RowFields(text);
        for (const std::string& name : list) {
            const int column = name.empty() ? -1 : record.FieldByName(name.c_str());
            if (column < 0) {
                return -8;
            }
            keys.push_back(column);
        }
    } else {
        for (int column : abc) {
            if (column == -1) {
                continue;
            }
            if (column < -1 || column >= record.GetColCount()) {
                return -8;
            }
            keys.push_back(column);
        }
    }
    if (keys.empty()) {
        return -8;
    }
    for (int column : keys) {
        names += record.GetColName(column);
        names += '|';
    }
    return 0;
}

// The key values of a loaded row's fields into line ("1|x|"): 0, or -9 for a value that is
// empty or holds a line end.
int KeyLine(const std::vector<std::string>& fields, const std::vector<int>& keys,
            std::string& line) {
    line.clear();
    for (int column : keys) {
        const std::string& value = fields[static_cast<size_t>(column)];
        if (value.empty() || HoldsLineEnd(value)) {
            return -9;
        }
        line += value;
        line += '|';
    }
    return 0;
}

// A row text as fields, one per column: 0, or -9 for another field count or a line end.
int ColumnFields(const char* row, int columns, std::vector<std::string>& fields) {
    fields = RowFields(row);
    if (fields.size() != static_cast<size_t>(columns)) {
        return -9;
    }
    for (const std::string& value : fields) {
        if (HoldsLineEnd(value)) {
            return -9;
        }
    }
    return 0;
}

}  // namespace

int CSQLRecord::Apply(const char* text, const char* table, int a, int b, int c, CUndoTbl& log) {
    if (!IsPlainIdentifier(table)) {
        return -6;
    }
    const KestrolanEntries& e = m_Entries;
    if (e.InsertMoreRow == nullptr || e.MultiSetFields == nullptr || e.DelMoreFields == nullptr ||
        e.InitSQLHeader == nullptr || e.Header2Unl == nullptr) {
        return -6;
    }
    const int columns = GetColCount();
    std::vector<int> keys;
    std::string keyNames;
    const int keyResult = KeyColumns(*this, text, {a, b, c}, keys, keyNames);

    // Every change is read, checked and made ready before anything runs.
    std::vector<PendingChange> changes;
    std::vector<int> rows;  // the rows whose entries are marked applied after the commit
    bool inserts = false;
    const unsigned count = log.m_Index.m_nCount < log.m_Index.m_nAllocated
                               ? log.m_Index.m_nCount
                               : log.m_Index.m_nAllocated;
    for (unsigned i = 0; i < count; ++i) {
        const CUndoIndex& entry = log.m_Index.m_pItems[i];
        const int row = entry.m_nValue;
        if (entry.m_nState == 1 || entry.m_nSpare != 0 ||
            log.FindEdit(row) != static_cast<int>(i)) {
            continue;  // unchanged, applied, or an earlier entry of a row edited since
        }
        if (m_nFramePos < 0 || entry.m_dwOffset != static_cast<uint32_t>(m_nLoads)) {
            return kSqlEditLogOutdated;
        }
        unsigned length = 0;
        const char* loaded = GetFromFrame(length, row);
        CSString edited;
        log.GetText(edited, entry.m_nRow);
        PendingChange change;
        if (entry.m_nState == 5 || (entry.m_nState == 2 && loaded == nullptr)) {
            std::vector<std::string> fields;
            int r = ColumnFields(edited.GetText(), columns, fields);
            if (r < 0) {
                return r;
            }
            change.kind = PendingChange::kInsert;
            for (const std::string& value : fields) {
                change.setRow += value;
                change.setRow += '|';
            }
            inserts = true;
        } else if (entry.m_nState == 2 || entry.m_nState == 4) {
            if (loaded == nullptr) {
                rows.push_back(row);  // an added row deleted again: nothing to write
                continue;
            }
            if (keyResult < 0) {
                return keyResult;
            }
            std::vector<std::string> before;
            int r = ColumnFields(loaded, columns, before);
            if (r == 0) {
                r = KeyLine(before, keys, change.keyRow);
            }
            if (r < 0) {
                return r;
            }
            change.kind = entry.m_nState == 4 ? PendingChange::kDelete : PendingChange::kEdit;
            if (change.kind == PendingChange::kEdit) {
                std::vector<std::string> after;
                r = ColumnFields(edited.GetText(), columns, after);
                if (r < 0) {
                    return r;
                }
                for (int k = 0; k < columns; ++k) {
                    if (after[static_cast<size_t>(k)] != before[static_cast<size_t>(k)]) {
                        change.setNames += GetColName(k);
                        change.setNames += '|';
                        change.setRow += after[static_cast<size_t>(k)];
                        change.setRow += '|';
                    }
                }
                if (change.setNames.empty()) {
                    rows.push_back(row);  // edited back to what was loaded: nothing to write
                    continue;
                }
            }
        } else {
            continue;  // no change this table writes
        }
        changes.push_back(std::move(change));
        rows.push_back(row);
    }
    if (changes.empty()) {
        for (int row : rows) {
            log.SetRowApplied(row, 1);
        }
        return static_cast<int>(rows.size());
    }
    // An inserted row holds the loaded columns and InsertMoreRow fills the table's columns in
    // their order: the two must be the same columns, or values would land in other columns.
    if (inserts) {
        int r = InitSQLHeader("*", table);
        if (r < 0) {
            return r;
        }
        CSString tableColumns;
        r = e.Header2Unl(m_nHandle, &tableColumns);
        if (r < 0) {
            return r;
        }
        std::string loadedColumns;
        for (int k = 0; k < columns; ++k) {
            loadedColumns += GetColName(k);
            loadedColumns += '|';
        }
        if (loadedColumns != tableColumns.GetText()) {
            return -8;
        }
    }

    int r = BeginTransaction(0);
    if (r < 0) {
        return r;
    }
    const int handle = m_nHandle;
    for (const PendingChange::Kind kind :
         {PendingChange::kDelete, PendingChange::kEdit, PendingChange::kInsert}) {
        for (const PendingChange& change : changes) {
            if (change.kind != kind) {
                continue;
            }
            switch (kind) {
                case PendingChange::kDelete:
                    r = e.DelMoreFields(handle, table, keyNames.c_str(), change.keyRow.c_str());
                    break;
                case PendingChange::kEdit:
                    r = e.MultiSetFields(handle, table, change.setNames.c_str(),
                                         change.setRow.c_str(), keyNames.c_str(),
                                         change.keyRow.c_str());
                    break;
                case PendingChange::kInsert:
                    r = e.InsertMoreRow(handle, table, change.setRow.c_str());
                    break;
            }
            if (r >= 0 && AffectedRows() != 1) {
                r = kSqlNotOneRow;
            }
            if (r < 0) {
                RollbackTransaction();
                return r;
            }
        }
    }
    r = CommitTransaction();
    if (r < 0) {
        return r;
    }
    for (int row : rows) {
        log.SetRowApplied(row, 1);
    }
    return static_cast<int>(rows.size());
}

// ---------------------------------------------------------------------------------------------
// CSQLTable's edits, each marked with the load it was made on

namespace {

// The load an edit of row is made on: the row's earlier edit's, else the record's current one.
uint32_t EditLoad(const CUndoTbl& log, const CSQLRecord& record, int row) {
    const int at = log.FindEdit(row);
    if (at >= 0) {
        return log.m_Index.m_pItems[at].m_dwOffset;
    }
    return static_cast<uint32_t>(record.m_nLoads);
}

int MarkLoad(CUndoTbl& log, int at, uint32_t load) {
    if (at >= 0 && static_cast<unsigned>(at) < log.m_Index.m_nCount) {
        log.m_Index.GetAt(static_cast<unsigned>(at)).m_dwOffset = load;
    }
    return at;
}

}  // namespace

int CSQLTable::AddInsertedRow(const char* text, int row) {
    const uint32_t load = EditLoad(m_File.m_Undo, m_Record, row);
    return MarkLoad(m_File.m_Undo, CTable::AddInsertedRow(text, row), load);
}

int CSQLTable::AddEditedRow(const char* text, int row) {
    const uint32_t load = EditLoad(m_File.m_Undo, m_Record, row);
    return MarkLoad(m_File.m_Undo, CTable::AddEditedRow(text, row), load);
}

int CSQLTable::AddDeletedRow(const char* text, int row) {
    const uint32_t load = EditLoad(m_File.m_Undo, m_Record, row);
    return MarkLoad(m_File.m_Undo, CTable::AddDeletedRow(text, row), load);
}
