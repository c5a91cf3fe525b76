// Cltu: the line-test object, exported. The host makes it with InitLTU (or directly) and may call
// its public members. Built here: the tool runner and connections (CUtilsRun), the connection
// texts (GetRegDSN) and the command syntax and tool settings (InitCmdParser). The line-test
// requests and results and the subscriber lookup are declared with their final signatures; until
// they are built each logs one line to the line-test log and returns VELMORA_NOT_AVAILABLE (the
// members that give a table pointer give null).
#pragma once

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

    // Line-test requests and results.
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

    // Subscriber lookup.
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
};
