#include "platform/gridmoor/sql_table.h"

#include "platform/gridmoor/unl_record.h"

template class CTable<CSQLRecord, CSQLFile>;

namespace {

// Calls a record-set operation with the record's handle first (the record set opened when there
// is none yet): -6 when the entry is missing, the handle's code when none can be opened.
template <class Entry, class... Args>
int CallEntry(CSQLRecord& record, Entry entry, Args... args) {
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

CSQLRecord::CSQLRecord(const CSQLRecord& other)
    : CRecord(other),
      m_Entries(other.m_Entries),
      m_strLogDir(other.m_strLogDir),
      m_hOwner(other.m_hOwner) {}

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

// Running a query on the current table and the edit log's apply are not built: they report a
// missing operation.
int CSQLRecord::ExecQuery(const char*) {
    return -6;
}

int CSQLRecord::Apply(const char*, const char*, int, int, int) {
    return -6;
}

const char* CSQLRecord::GetFromFrame(unsigned& length, int i) {
    length = 0;
    if (m_nFramePos < 0 || i < 0 || static_cast<size_t>(i) >= m_Rows.size()) {
        return nullptr;
    }
    const std::string& row = m_Rows[static_cast<size_t>(i)];
    length = static_cast<unsigned>(row.size());
    return row.c_str();
}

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
    return m_Record.ExecQuery(GetName3B());
}

int CSQLTable::GetRowCount() {
    if (m_Record.m_nFramePos >= 0) {
        return static_cast<int>(m_Record.m_Rows.size());
    }
    return CallEntry(m_Record, m_Record.m_Entries.GetFetchedRows);
}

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
    CSQLRecord& record = m_Record;
    // The rows of an earlier load never outlive a new one, even a failed one.
    record.m_nFramePos = -1;
    record.m_Rows.clear();
    m_nRowCount = 0;
    const KestrolanEntries& e = record.m_Entries;
    if (query == nullptr || e.Fetch == nullptr || e.NonBindRow2Unl == nullptr ||
        e.Header2Unl == nullptr) {
        return -6;
    }
    int r = record.ExecuteSQL(query, false);
    if (r < 0) {
        return r;
    }
    const int handle = record.m_nHandle;
    CSString header;
    r = e.Header2Unl(handle, &header);
    if (r < 0) {
        return r;
    }
    record.SetColNames(header.GetText());
    std::vector<std::string> rows;
    CSString row;
    while ((r = e.Fetch(handle)) == 0) {
        r = e.NonBindRow2Unl(handle, &row, '|');
        if (r < 0) {
            return r;
        }
        rows.emplace_back(row.GetText());
    }
    // 100 is the end of the rows; anything else is the fetch's failure.
    if (r != 100) {
        return r < 0 ? r : -6;
    }
    record.m_Rows.swap(rows);
    record.m_nFramePos = 0;
    m_nRowCount = static_cast<int>(record.m_Rows.size());
    return m_nRowCount;
}

int CSQLTable::ExecuteSQL(const char* text, bool bind) {
    return m_Record.ExecuteSQL(text, bind);
}

int CSQLTable::Apply(const char* text, int a, int b, int c) {
    return m_Record.Apply(text, GetName3(), a, b, c);
}

int CSQLTable::Export(const char* path, const char* query, bool header) {
    return CallEntry(m_Record, m_Record.m_Entries.Export, path, query, header);
}

int CSQLTable::DisConnect() {
    if (m_Record.m_Entries.DisConnect == nullptr) {
        return -6;
    }
    if (m_Record.m_nHandle < 0) {
        return 0;  // no record set yet: nothing is connected
    }
    return m_Record.m_Entries.DisConnect(m_Record.m_nHandle);
}
