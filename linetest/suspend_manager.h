// CSuspendManager: suspension and resumption of subscribers in debt on a node database, from
// lists, command files and monthly server files.
//
// Off saves each subscriber's row into indebt_sub_mn on the server (INSERT ... SELECT, so NULLs,
// empty texts and trailing blanks are kept exactly), writes the 44 suspension values with
// MultiSetFields (the suspension key only ever a parameter) and replaces the subscriber's
// diversion of the suspension kind by one to the voice number. On writes the saved row back on
// the server (UPDATE ... SET c = (SELECT c FROM indebt_sub_mn ...)), then deletes the diversion
// and the saved row.
//
// Numbers are handled one at a time, each in one transaction over every row (basic_id) of the
// number, committed only when every step succeeded and was checked, so that a saved row always
// means "suspended": the saved copy must equal the row, and a written-back row the saved copy,
// compared as texts (NULL equal to NULL); before a saved row is used again (a second Off) or
// written back, the columns a suspension does not write must still be the saved ones (else the
// number is now someone else's: it is refused, the saved row kept for the operator). A number
// with rows in more than one exchange is refused. After a failed statement the connection is made
// again and the number retried once. A number is counted and listed only when it was done.
#pragma once

#include <vector>

#include "linetest/command_parser.h"
#include "linetest/export.h"
#include "platform/gridmoor/sql_table.h"
#include "platform/vantilo/sstring.h"
#include "platform/win32/types.h"

#define SUSPEND_LOG_FILE "Log\\SuspendManagerLog.txt"

class VELMORA_API CSuspendManager {
  public:
    CSuspendManager();
    virtual ~CSuspendManager();
    CSuspendManager(const CSuspendManager&) = delete;
    CSuspendManager& operator=(const CSuspendManager&) = delete;

    // Settings, command syntax and the owner window.
    int Init(HWND owner);
    int InformixConnect();
    int Off(const char* list);
    int On(const char* list);
    int BuildSetClause(const char* names, const char* values, CSString& out);

    // Files, timed jobs and feature sets.
    int SuspendOnTimer();
    int ResumeOnTimer();
    int SuspendOnIVCFile(const char* path);
    int SuspendFromFile(const char* path);
    int ResumeFromFile(const char* path);
    int ReadSuspendFile(const char* path, CSString* out);
    int gfReadRawSusFile(const char* source, const char* target, const char* prefixes, int field);
    int GetFeaturesTbl();
    int SetFeaturesFromStr(const char* list, int id);
    int SetFeaturesFromFile(const char* path, int id);
    int ReadSuspendPaths(CSString& serverPath, CSString& resumeServerPath, CSString& localPath,
                         CSString& mask, CSString& suspendSuffix, CSString& resumeSuffix);
    int MakeDatedListPath(const char* folder, const char* prefix, const char* tag, CSString& out,
                          SYSTEMTIME& now);

    CSString m_strSetClause;        // the suspension values as column = value pairs
    CSString m_strSaveHeader;       // column names of indebt_sub_mn, each followed by '|'
    int m_nFeatureSet = 17;         // "Feature Set": feature_set_id while suspended
    int m_nSuspendType = 30;        // "Suspend Type": suppl_id of the announcement diversion
    int m_nIOCcategory = 11;        // "IOCcategory": ctgioc while suspended
    int m_nSuspendCol = 1;          // "Suspend Col": field of the number in a server suspend file
    int m_nResumeCol = 1;           // "Resume Col"
    CSString m_strVoiceDN;          // "Voice DN": target of the announcement diversion
    CSQLTable* m_pTable = nullptr;  // the node-database connection, made once
    HWND m_hOwner = nullptr;        // receives the messages; set by Init
    char m_szResult[1024];          // numbers handled by the last Off, each with CR LF
    int m_nNode = 2019;             // "MCA Node"
    CSString m_strDBName;           // the node's database name
    CSString m_strConnect;          // the connection text
    CSuspIVCParser m_Parser;        // command syntax and lists of the command files

    // The keys of one subscriber row (exchid, dn, basic_id).
    struct Keys;

  private:
    // What became of one number: handled; no row; refused by a check (logged; nothing changed);
    // a statement failed (logged; nothing changed).
    enum Outcome { kDone, kNoRow, kRefused, kFailed };

    // Connects the existing SQL table: database name, connection text, connect, header check.
    int Connect();
    // The column names of table, each followed by '|', into out: 0, or negative.
    int ReadHeader(const char* table, CSString& out);
    // Reads both tables' columns (the save header among them): true when they are the same.
    bool CheckHeaders();
    // Runs sql and reads its first row as unl text: 1 a row, 0 none, negative the failure.
    int SelectFirst(const char* sql, CSString& row);
    // The first field of sql's first row as a number (a COUNT); negative on failure.
    int SelectCount(const char* sql);
    // The keys of every row of number n in table, in order: their count, or negative when the
    // query fails. usable is false when a row's keys are not integers (logged).
    int ReadKeys(const char* table, int n, std::vector<Keys>& rows, bool& usable);
    // 1 when the subscriber row and the saved row of k agree, as texts, in every saved column
    // (all) or in those a suspension does not write, keys aside; 0 when not; negative a failure.
    int SameColumns(const Keys& k, bool all);
    // 0 when every row of a and b (a not empty) is of one exchange; else logged, -9.
    int Exchanges(const std::vector<Keys>& a, const std::vector<Keys>& b, int n);
    // The suspension values and the announcement diversion on one subscriber row, once saved.
    Outcome SuspendRow(const Keys& k);
    // Off and On of one number, every row of it, inside its transaction.
    Outcome SuspendNumber(int n);
    Outcome ResumeNumber(int n);
    // step of number n in a transaction of its own, committed only when the step is done.
    Outcome InTransaction(Outcome (CSuspendManager::*step)(int), int n, const char* operation);
    // InTransaction, and after a failed statement once more on a connection made again; lost
    // true when it cannot be made.
    Outcome HandleNumber(Outcome (CSuspendManager::*step)(int), int n, const char* operation,
                         bool& lost);
    // Copies the handled numbers into result and posts it to the owner window.
    void PostResult(char* result, const CSString& handled);
    // The start of Off and On: an empty list posts its empty result (0); else the node
    // connection (its failure logged and returned; -6 without a table); 1 to go on.
    int StartListRun(const std::vector<int>& numbers, char* result);

    CSString m_strSuspendKey;      // "Suspend Key": pswdkey while suspended (4 digits)
    bool m_bHeadersMatch = false;  // subscriber and indebt_sub_mn have the same columns
    char m_szResumeResult[1024];   // numbers handled by the last On, each with CR LF
};
