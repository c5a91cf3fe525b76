#include "linetest/ltu.h"

#include "linetest/not_available.h"
#include "platform/vantilo/log.h"
#include "platform/vantilo/regeditor.h"

namespace {

int NotAvailable(const char* member) {
    return LtuNotAvailable(LTU_LOG_FILE, member);
}

}  // namespace

Cltu::Cltu() : CUtilsRun(LTU_DEFAULT_NODE), m_strQueryDB("mca_a") {}

Cltu::Cltu(int node) : CUtilsRun(node) {}

Cltu::~Cltu() {
    delete m_pRqTable;
    delete m_pResTable;
}

int Cltu::InitCmdParser(HKEY root) {
    ReadToolSettings(root);

    CRegEditor reg;
    // A missing value of the syntax stops the reading.
    auto failed = [this, &reg](int code) {
        gfLastErrorLog(code, m_Parser.m_strLogFile, "Отсутствуют данные в реестре",
                       reg.GetErrorText());
        return code;
    };
    m_Parser.ClearCommands();
    CSString text;
    int r = reg.InitEditStr(root, "CmdPfx", LTU_SECTION, LTU_KEY_PATH, text);
    if (r < 0) {
        return failed(r);
    }
    m_Parser.AddPrefix(text, CCommandParser::kResumeCommand);
    // Without a comment prefix of its own, no line is a comment.
    CSString comment;
    if (reg.InitEditStr(root, "Comment", LTU_SECTION, LTU_KEY_PATH, comment) == 0 &&
        !comment.IsEmpty()) {
        m_Parser.AddPrefix(comment, CCommandParser::kCommentCommand);
    }
    r = reg.InitEditStr(root, "LtuRun", LTU_SECTION, LTU_KEY_PATH, text);
    if (r < 0) {
        return failed(r);
    }
    m_Parser.AddKeyword(text, CCommandParser::kTestKeyword);
    int fixLength = 0;
    r = reg.InitIntStr(root, "FixCmdLeng", LTU_SECTION, LTU_KEY_PATH, fixLength);
    if (r < 0) {
        return failed(r);
    }
    r = reg.InitEditStr(root, "Ats Prefix", LTU_SECTION, LTU_KEY_PATH, m_Parser.m_strMask);
    if (r < 0) {
        return failed(r);
    }
    int digits = m_Parser.m_nNumberLength;
    r = reg.InitIntStr(root, "SubscrDigits", LTU_SECTION, LTU_KEY_PATH, digits);
    if (r < 0) {
        return failed(r);
    }
    // A length the parser refuses (logged there) stops the reading as well.
    r = m_Parser.SetNumberLength(digits);
    if (r < 0) {
        return r;
    }
    m_Parser.m_Prefixes.SortByUserParam();
    return m_Parser.SetFixCmdLength(fixLength);
}

// ---------------------------------------------------------------------------------------------
// Line-test requests and results, and the subscriber lookup: not built yet.

int Cltu::TestFromIVCFile(const char*) {
    return NotAvailable("TestFromIVCFile()");
}
int Cltu::FormatIVCRqSQL(CSString&) {
    return NotAvailable("FormatIVCRqSQL()");
}
int Cltu::FormatIVCResSQL(CSString&) {
    return NotAvailable("FormatIVCResSQL()");
}
int Cltu::LoadIVCRqTable() {
    return NotAvailable("LoadIVCRqTable()");
}
int Cltu::LoadIVCRqTable(const char*) {
    return NotAvailable("LoadIVCRqTable()");
}
int Cltu::ExportLTUResult(const char*) {
    return NotAvailable("ExportLTUResult()");
}
int Cltu::InsertRq(int) {
    return NotAvailable("InsertRq()");
}
int Cltu::DelRq() {
    return NotAvailable("DelRq()");
}
int Cltu::DelRes() {
    return NotAvailable("DelRes()");
}
CSQLTable* Cltu::Connect_ltu_msrmntTbl(const char*) {
    NotAvailable("Connect_ltu_msrmntTbl()");
    return nullptr;
}
int Cltu::ConnectLTURequest(const char*) {
    return NotAvailable("ConnectLTURequest()");
}
int Cltu::ConnectLTUResult(const char*) {
    return NotAvailable("ConnectLTUResult()");
}
int Cltu::FormatLoadRqSQL(CSString&) {
    return NotAvailable("FormatLoadRqSQL()");
}
int Cltu::FormatLoadResSQL(CSString&) {
    return NotAvailable("FormatLoadResSQL()");
}
int Cltu::ReloadRqTable(bool) {
    return NotAvailable("ReloadRqTable()");
}
int Cltu::LoadRqTable() {
    return NotAvailable("LoadRqTable()");
}
int Cltu::LoadRqTable(const char*) {
    return NotAvailable("LoadRqTable()");
}
int Cltu::LoadResTable() {
    return NotAvailable("LoadResTable()");
}
int Cltu::LoadResTable(const char*) {
    return NotAvailable("LoadResTable()");
}
int Cltu::GetResFieldData(const char*, CSString&, int) {
    return NotAvailable("GetResFieldData()");
}
int Cltu::ScanResultByID(int) {
    return NotAvailable("ScanResultByID()");
}
int Cltu::GetResultFileRows() {
    return NotAvailable("GetResultFileRows()");
}
CSQLTable* Cltu::GetTblReqRead() {
    return m_pRqTable;
}

int Cltu::GetLineStatus(int) {
    return NotAvailable("GetLineStatus()");
}
int Cltu::GetLineStatus(int, CSString&) {
    return NotAvailable("GetLineStatus()");
}
int Cltu::GetExchFromDN(int, CSString&) {
    return NotAvailable("GetExchFromDN()");
}
int Cltu::GetSubscrFromAccess(int, const char*, CSString&, CSString&, CSString&, CSString&, int&) {
    return NotAvailable("GetSubscrFromAccess()");
}
int Cltu::GetSubscrFromAccess(int, int, int, int, CSString&, CSString&, CSString&, CSString&,
                              int&) {
    return NotAvailable("GetSubscrFromAccess()");
}
int Cltu::SubscriberBy(int, int, int, int, CSString&) {
    return NotAvailable("SubscriberBy()");
}
int Cltu::SubscriberByPort(int, int, int, CSString&) {
    return NotAvailable("SubscriberByPort()");
}
int Cltu::SubscriberByDN(int, int, CSString&) {
    return NotAvailable("SubscriberByDN()");
}
int Cltu::SubscriberByDN(int, CSString&) {
    return NotAvailable("SubscriberByDN()");
}
int Cltu::SubscriberByRqID(int, CSString&) {
    return NotAvailable("SubscriberByRqID()");
}
