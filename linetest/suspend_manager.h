// CSuspendManager: suspension and resumption of subscribers in debt on a node database, from
// lists, command files and monthly server files. Declared with its final members; this build
// makes it with its defaults, and every operation logs one line to its log and returns
// VELMORA_NOT_AVAILABLE until the suspension is built.
#pragma once

#include "linetest/command_parser.h"
#include "platform/gridmoor/sql_table.h"
#include "platform/vantilo/sstring.h"
#include "platform/win32/types.h"

#define SUSPEND_LOG_FILE "Log\\SuspendManagerLog.txt"

class CSuspendManager {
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
    char m_szResult[1024];          // numbers handled by the last On or Off, each with CR LF
    int m_nNode = 2019;             // "MCA Node"
    CSString m_strDBName;           // the node's database name
    CSString m_strConnect;          // the connection text
    CSuspIVCParser m_Parser;        // command syntax and lists of the command files
};
