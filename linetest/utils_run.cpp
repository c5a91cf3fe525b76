#include "linetest/utils_run.h"

#include "linetest/not_available.h"
#include "linetest/tool_command_lines.h"
#include "platform/gridmoor/reg_dsn.h"
#include "platform/vantilo/log.h"
#include "platform/vantilo/regeditor.h"

CUtilsRun::CUtilsRun(int node)
    : m_strToolFolder(LTU_DEFAULT_TOOL_FOLDER),
      m_strTestProgram(LTU_DEFAULT_TEST_PROGRAM),
      m_strTestSwitch(LTU_DEFAULT_TEST_SWITCH),
      m_strQueryProgram(LTU_DEFAULT_QUERY_PROGRAM),
      m_strErrorFile(LTU_DEFAULT_ERROR_FILE),
      m_strTempFolder(LTU_DEFAULT_TEMP_FOLDER),
      m_nNode(node) {}

CUtilsRun::~CUtilsRun() {}

int CUtilsRun::Free() {
    m_MainTbl.Free();
    m_NodeTbl.Free();
    return 0;
}

int CUtilsRun::GetRegDSN(HKEY root, const char* keyPath, const char* valueName) {
    return gfGetRegDSN(root, keyPath, valueName, m_strConnect1, m_strConnect2);
}

int CUtilsRun::ReadToolSettings(HKEY root) {
    struct Text {
        const char* name;
        CSString& value;
    };
    const Text texts[] = {
        {"Tool folder", m_strToolFolder},     {"Test program", m_strTestProgram},
        {"Query program", m_strQueryProgram}, {"Temp folder", m_strTempFolder},
        {"Error file", m_strErrorFile},
    };
    CRegEditor reg;
    for (const Text& t : texts) {
        CSString value(t.value);
        int r = reg.InitEditStr(root, t.name, LTU_SECTION, LTU_KEY_PATH, value);
        if (r == 0) {
            t.value = value;
        } else if (r != -2) {
            gfWriteLogItem(LTU_LOG_FILE, r, "ReadToolSettings()", reg.GetErrorText());
        }
    }
    int timeout = m_nToolTimeout;
    int r = reg.InitIntStr(root, "Tool timeout", LTU_SECTION, LTU_KEY_PATH, timeout);
    if (r == 0 && timeout >= 1) {
        m_nToolTimeout = timeout;
    } else if (r == 0) {
        gfWriteLogItem(LTU_LOG_FILE, -9, "ReadToolSettings()",
                       "Tool timeout below 1 ms: the time-out stays");
    } else if (r != -2) {
        gfWriteLogItem(LTU_LOG_FILE, r, "ReadToolSettings()", reg.GetErrorText());
    }
    return 0;
}

int CUtilsRun::RunTool(const CSString& program, const char* cmdLine) {
    CSString path(m_strToolFolder);
    path += program;
    return Run(path.GetText(), cmdLine, nullptr, CREATE_NO_WINDOW,
               static_cast<DWORD>(m_nToolTimeout));
}

int CUtilsRun::RunLtuClnByDN(int id, const char* start, int exchange, int first, int last) {
    if (start == nullptr) {
        return -6;
    }
    return RunTool(
        m_strTestProgram,
        ltu_lines::LtuClnByDN(m_strTestSwitch, exchange, id, start, first, last).c_str());
}

int CUtilsRun::RunLtuClnByPort(int id, const char* start, int exchange, int first, int last) {
    if (start == nullptr) {
        return -6;
    }
    return RunTool(
        m_strTestProgram,
        ltu_lines::LtuClnByPort(m_strTestSwitch, exchange, id, start, first, last).c_str());
}

int CUtilsRun::RunIrtsql(const char* output, const char* database, const char* sql) {
    if (output == nullptr || database == nullptr || sql == nullptr) {
        return -6;
    }
    std::string line;
    if (!ltu_lines::Irtsql(line, m_strErrorFile, m_strTempFolder, output, database, sql)) {
        return -6;
    }
    return RunTool(m_strQueryProgram, line.c_str());
}

int CUtilsRun::MakeTempPath(const char* name, CSString& out) {
    if (name == nullptr) {
        return -6;
    }
    out = m_strTempFolder + name;
    return 0;
}

bool CUtilsRun::IsConnected(CSQLTable& table) {
    CSQLRecord& record = table.m_Record;
    return record.m_Entries.IsConnected != nullptr && record.m_nHandle >= 0 &&
           (record.m_Entries.IsConnected(record.m_nHandle) & 0xff) != 0;
}

int CUtilsRun::ConnectMain(int mode) {
    if (IsConnected(m_MainTbl)) {
        return 0;
    }
    m_MainTbl.m_Record.SetLogDir(LTU_SQL_LOG);
    CSString text = m_strConnect1 + m_strConnect2;
    return m_MainTbl.DriverConnect(text, mode);
}

int CUtilsRun::ConnectNode(int mode, int node) {
    if (IsConnected(m_NodeTbl)) {
        if (node == m_nNode) {
            return 0;
        }
        // A lookup for another node must not read the earlier node's database.
        m_NodeTbl.DisConnect();
    }
    m_NodeTbl.m_Record.SetLogDir(LTU_SQL_LOG);
    m_nNode = node;
    CSString name;
    int r = gfGetReleaseDBName(node, &m_MainTbl, name);
    if (r < 0) {
        return r;
    }
    CSString text = m_strConnect1 + name;
    return m_NodeTbl.DriverConnect(text, mode);
}

// ---------------------------------------------------------------------------------------------
// Request rows: the line-test requests' part, not built yet.

int CUtilsRun::InsertRequestRow(int, const char*, int&, CSTime&, int, int, int, int) {
    return LtuNotAvailable(LTU_LOG_FILE, "InsertRequestRow()");
}
int CUtilsRun::FindRequestRow(const char*, const char*, int, int, int&) {
    return LtuNotAvailable(LTU_LOG_FILE, "FindRequestRow()");
}
int CUtilsRun::FormatRequestValues(CSString&, int, int, const char*, int, int, int, int) {
    return LtuNotAvailable(LTU_LOG_FILE, "FormatRequestValues()");
}
int CUtilsRun::InsertRqByDN(int, int&, CSTime&, int, int) {
    return LtuNotAvailable(LTU_LOG_FILE, "InsertRqByDN()");
}
int CUtilsRun::InsertRqByPort(int, int&, CSTime&, int, int) {
    return LtuNotAvailable(LTU_LOG_FILE, "InsertRqByPort()");
}
int CUtilsRun::LoadRequestTime(int, int, CSTime&) {
    return LtuNotAvailable(LTU_LOG_FILE, "LoadRequestTime()");
}
int CUtilsRun::RunTestByDN(int, int) {
    return LtuNotAvailable(LTU_LOG_FILE, "RunTestByDN()");
}
int CUtilsRun::RunTestByPort(int, int) {
    return LtuNotAvailable(LTU_LOG_FILE, "RunTestByPort()");
}
