// Cltu: the line-test object, exported. The host makes it with InitLTU (or directly) and may call
// its public members: the tool runner and connections (CUtilsRun), the connection texts
// (GetRegDSN), the command syntax and tool settings (InitCmdParser), the line-test requests and
// results, and the subscriber lookup. Failures are logged to the line-test log (LTU_LOG_FILE)
// where a member says so; the text of the last message stays in m_strMessage.
//
// The subscriber record of a lookup is one line of eight '|'-ended fields: node, module, port,
// feature set name, directory number, local blocking ("Yes"/"No"), module type, locale.
#pragma once

#include <string>
#include <vector>

#include "linetest/bin_locale_tbl.h"
#include "linetest/command_parser.h"
#include "linetest/export.h"
#include "linetest/utils_run.h"
#include "platform/gridmoor/sql_table.h"
#include "platform/vantilo/sstring.h"
#include "platform/win32/types.h"

// Node of the default constructor.
#define LTU_DEFAULT_NODE 2019
// The module locales, read by the default constructor (relative to the working folder).
#define LTU_LOCALE_FOLDER "rtdb\\config\\alarm"
#define LTU_LOCALE_FILE "ModLocale.unl"
// ExportLTUResult's answer when the last test file filed no request: nothing to export.
#define LTU_NOTHING_FILED 100
// DelRq's and DelRes's answer when no export of results came before them: nothing deleted.
#define LTU_NOTHING_EXPORTED 101
// A port request whose exchange and port more than one access row holds: its line is not known.
#define LTU_PORT_AMBIGUOUS (-42)
// The query program's answer to the local-blocking query, in the temporary folder.
#define LTU_STATUS_FILE "lpar.unl"

class VELMORA_API Cltu : public CUtilsRun {
  public:
    // Node 2019; the query database "mca_a".
    Cltu();
    // The given node; no query database name.
    explicit Cltu(int node);
    // Deletes the request and the result tables.
    ~Cltu() override;

    // Under root\Software\Korvanta\LTU: the tool settings (ReadToolSettings), then the command
    // syntax: "CmdPfx" (command prefix, id 2), "Comment" (comment prefix, id -3: none when the
    // value is missing or empty), "LtuRun" (line-test keyword, id 3), "FixCmdLeng" (prefix
    // length), "Ats Prefix" (number prefixes) and "SubscrDigits" (number length). A missing
    // value of the syntax other than "Comment" stops the reading: logged, its code returned. So
    // does a length the parser refuses (FixCmdLeng outside 1..127, SubscrDigits of 8 or more:
    // logged, -7). Otherwise the result of setting the prefix length: the length.
    int InitCmdParser(HKEY root);

    // Line-test requests and results. TestFromIVCFile parses the command file (its report is
    // appended to it) and files a request for each number to test (InsertRq): the count when
    // every number was filed, else 0; m_strLastRqList then lists the ids filed. InsertRq looks
    // the number up, files (or re-arms) its request by number (module type 1) or by port (type
    // 2) with the start one minute from now, and starts the test program: the request id, or
    // negative (an other module type is -9), logged. LoadIVCRqTable() loads the status-2
    // requests of the last file (0 when it filed none). ExportLTUResult writes the last file's
    // results with their header: 0, LTU_NOTHING_FILED when the file filed none, or the
    // connection's or the export's failure. ScanResultByID: the first result row of the request,
    // -1 when none.
    //
    // A result may arrive after the export, and other command files' requests and results share
    // the tables, so nothing is deleted that the export did not write: before it writes the
    // file, ExportLTUResult reads and keeps the ids of the file's requests that are finished
    // (status 2), then the result rows it is about to write, each as a condition that matches
    // it on all its columns, NULL-safe, compared by the database on its own text of each value.
    // DelRq deletes those requests while they are still finished, DelRes exactly those rows:
    // 0 (what is left after a failure stays kept for the next call), or the statement's failure;
    // without an export before them (or after their last call) LTU_NOTHING_EXPORTED, logged.
    // ReloadRqTable loads all requests again (either form), the first row's exchid into
    // m_strMessage: the rows loaded, or the failure.
    int TestFromIVCFile(const char* path);
    int FormatIVCRqSQL(CSString& out);
    int FormatIVCResSQL(CSString& out);
    int LoadIVCRqTable();
    int LoadIVCRqTable(const char* sql);
    int ExportLTUResult(const char* path);
    int InsertRq(int number);
    int DelRq();
    int DelRes();
    CSQLTable* Connect_ltu_msrmntTbl(const char* sql);
    int ConnectLTURequest(const char* sql);
    int ConnectLTUResult(const char* sql);
    int FormatLoadRqSQL(CSString& out);
    int FormatLoadResSQL(CSString& out);
    int ReloadRqTable(bool next);
    int LoadRqTable();
    int LoadRqTable(const char* sql);
    int LoadResTable();
    int LoadResTable(const char* sql);
    int GetResFieldData(const char* column, CSString& out, int row);
    int ScanResultByID(int id);
    int GetResultFileRows();
    CSQLTable* GetTblReqRead();

    // Subscriber lookup. GetLineStatus: 1 blocked, 0 not, -2 when the query program fails or
    // leaves no answer. A number outside every numbering-plan range, a line without its rows or
    // a module without a locale row is a logged failure (-8 no row, -7 no locale row).
    // SubscriberByRqID of a port request looks for the access row of the request's own exchange
    // and port; when more than one has them (the port number repeats in other modules) it is
    // refused, logged: LTU_PORT_AMBIGUOUS.
    int GetLineStatus(int number);
    int GetLineStatus(int number, CSString& out);
    int GetExchFromDN(int number, CSString& exchange);
    int GetSubscrFromAccess(int exchange, const char* condition, CSString& module, CSString& port,
                            CSString& number, CSString& feature, int& moduleType);
    int GetSubscrFromAccess(int exchange, int module, int port, int number, CSString& moduleOut,
                            CSString& portOut, CSString& numberOut, CSString& feature,
                            int& moduleType);
    int SubscriberBy(int exchange, int number, int module, int port, CSString& record);
    int SubscriberByPort(int exchange, int module, int port, CSString& record);
    int SubscriberByDN(int exchange, int number, CSString& record);
    int SubscriberByDN(int number, CSString& record);
    int SubscriberByRqID(int id, CSString& record);

    CSuspIVCParser m_Parser;           // command syntax; its test number list: the numbers to test
    CSQLTable* m_pRqTable = nullptr;   // requests, own connection; null until ConnectLTURequest
    CSQLTable* m_pResTable = nullptr;  // results, own connection; null until ConnectLTUResult
    CBinLocaleTbl m_LocaleTbl;         // module locales
    CSString m_strQueryDB;             // the database handed to the query program
    CSString m_strLastRqList;          // requests of the last test file, as an OR list of their ids
    CSString m_strMessage;             // text of the last log message
    // What the last export wrote, for the deletes: the finished requests, as an OR list of their
    // ids, and each result row as a condition matching it; a flag each while not yet deleted.
    CSString m_strExportedRq;
    std::vector<std::string> m_ExportedRows;
    bool m_bRqExported = false;
    bool m_bResExported = false;
};
