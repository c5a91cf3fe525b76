// Command-file parsers of the line-test and suspension objects.
//
// A command file is a text file in which a command line (a prefix of a fixed number of characters
// followed by a blank-separated keyword) opens a block of data lines that carry subscriber numbers.
// CCommandParser recognises the command lines; CSuspIVCParser collects the numbers of the data
// lines into three lists (suspend, resume, line test), checks each number's length and prefix,
// writes the suspend and resume lists to their files and appends a report of everything it refused
// to the command file itself.
//
// Command ids: 1 and 2 (prefixes of commands), kCommentCommand (the comment prefix). Keyword ids:
// kSuspendKeyword (a suspension block: command 1 suspends, command 2 resumes) and kTestKeyword (a
// line-test block). Lines before the first command, and lines after a command whose keyword the
// keyword list does not hold, go nowhere.
//
// The owner sets the syntax: ClearCommands, AddPrefix and AddKeyword for its words,
// SortByUserParam of the prefix list, SetFixCmdLength, the number mask and SetNumberLength.
// Texts are code page 1251 bytes; files the parser writes end their lines with CR LF.
#pragma once

#include "framework/vector.h"
#include "linetest/export.h"
#include "platform/vantilo/frame.h"
#include "platform/vantilo/parser.h"
#include "platform/vantilo/sstring.h"

class VELMORA_API CCommandParser : public CParser {
  public:
    enum {
        kSuspendCommand = 1,  // command id of the prefix that suspends
        kResumeCommand = 2,   // command id of the prefix that resumes (and of the line-test prefix)
        kCommentCommand = -3  // command id of the comment prefix
    };
    enum {
        kSuspendKeyword = 0,  // keyword id of a suspension block
        kTestKeyword = 3      // keyword id of a line-test block
    };
    // Room of the command buffers with their terminator: a fixed prefix length is 1..127.
    static const int kCommandRoom = 128;

    // Longest line of a command file that is read (bytes): a longer one is skipped and logged.
    static const int kMaxLineLength = 1 << 20;

    // Command files come from outside: only regular files are read, lines are bounded, and what
    // is refused is logged to the suspension log.
    CCommandParser();
    ~CCommandParser() override {}

    // Hands every line read to RecognizeCommand and, when it is no command, to OnDataLine. 0.
    int ParseLine(const char* line) override;

    // Looks at the first n characters of line. Returns a negative value for a data line (the ids
    // stay); the prefix row's position for a comment or a bare prefix (nothing changes); else
    // sets commandId and keywordId from the prefix and keyword rows and returns the keyword row's
    // position: negative when the keyword list does not hold the word (reported, and keywordId
    // then selects no block).
    virtual int RecognizeCommand(const char* line, int n, int& commandId, int& keywordId);
    // 1 when commandId is that of a comment; 0 here.
    virtual int IsComment(int) { return 0; }
    // A line that is no command, with RecognizeCommand's result; 0 here.
    virtual int OnDataLine(const char*, int) { return 0; }
    // Adds a report line of the two texts; 0 here.
    virtual int AddReport(const char*, const char*) { return 0; }
    // Sets the fixed prefix length and returns n; outside 1..kCommandRoom-1 it is refused with a
    // log line, the length stays and -7 is returned.
    virtual int SetFixCmdLength(int n);
    // Adds the row (text, id) to the prefix list and sorts it by its bytes. 0; -6 for a null or
    // empty text (nothing added: an empty prefix would match every line).
    virtual int AddPrefix(const char* text, int id);
    // The same for the keyword list.
    virtual int AddKeyword(const char* text, int id);
    // Empties both lists.
    virtual void ClearCommands();

    // Forgets the last command: both ids 0, so the next data lines go nowhere until a command.
    void ResetCommand() {
        m_nCommandId = 0;
        m_nKeywordId = 0;
    }

    CSFrame m_Prefixes;       // command prefixes; each row's user parameter is the command id
    CSFrame m_Keywords;       // command keywords; each row's user parameter is the keyword id
    int m_nFixCmdLength = 0;  // leading characters of a line compared with the prefixes
    int m_nCommandId = 0;     // id of the last command recognised
    int m_nKeywordId = 0;     // keyword id of the last command recognised

  protected:
    // Adds (text, id) to list and sorts it; AddPrefix's result.
    static int AddWord(CSFrame& list, const char* text, int id);
};

class VELMORA_API CSuspIVCParser : public CCommandParser {
  public:
    // Digits a number may have: a longer run is never a number (an int holds it whole).
    static const int kMaxNumberLength = 7;

    CSuspIVCParser() {}
    ~CSuspIVCParser() override {}

    // A report line of this parser (one that an earlier parse appended to the file) is passed
    // over; every other line goes to CCommandParser::ParseLine. 0.
    int ParseLine(const char* line) override;
    // 1 for the comment id.
    int IsComment(int commandId) override { return commandId == kCommentCommand ? 1 : 0; }
    // Extracts the numbers of line into the list the last command chose (none: nothing). 0; -6
    // for a null line.
    int OnDataLine(const char* line, int result) override;
    // Adds the report line "\r\n<comment> a b\r\n" (comment: the comment prefix, or "/" without
    // one). 0; negative when the line cannot be stored.
    int AddReport(const char* a, const char* b) override;

    // Parses the command file at path (a system path text) from empty lists, an empty report and
    // no command; appends the report to the file and each non-empty suspend or resume list to
    // its list file (when one is set). Returns the report write's result (the rows written), or
    // the read's negative result when the command file cannot be read (-2 when it does not open
    // or is no regular file named directly, -6 for a null path): then nothing is written or
    // created.
    virtual int ParseFile(const char* path);
    // Appends the report lines to the file at path, which must be a regular file named directly
    // (never through a symbolic link). The rows written; -5 (logged) when it does not open for
    // appending, is no regular file or a write fails; -6 for a null path.
    virtual int WriteReport(const char* path);
    // True when line is one that AddReport makes (under any comment text): it ends with one of the
    // report's texts or holds a number's report.
    bool IsReportLine(const char* line) const;

    // Adds the numbers of line to list: runs of exactly the number length of digits that begin
    // with a prefix of the mask. Other runs are reported. 0.
    int ExtractNumbers(const char* line, CSVector<int>& list);
    // Sets the number length and returns n; kMaxNumberLength+1 or more is refused with a log line,
    // the length stays and -7 is returned.
    int SetNumberLength(int n);
    // Empties the lists and the report and forgets the last command.
    void ResetLists();

    CSFrame m_Report;             // report lines, each with user parameter 0
    CSVector<int> m_SuspendList;  // numbers of suspend blocks
    CSVector<int> m_ResumeList;   // numbers of resume blocks
    CSVector<int> m_TestList;     // numbers of line-test blocks
    CSString m_strSuspendFile;    // file ParseFile appends the suspend list to
    CSString m_strResumeFile;     // file ParseFile appends the resume list to
    CSString m_strMask;           // '|'-separated allowed number prefixes
    int m_nNumberLength = 0;      // digits a number must have
};
