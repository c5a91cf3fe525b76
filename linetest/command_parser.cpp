/*
 * Turns the lines of a command file into number lists and a report. ParseFile() clears the state
 * and starts ReadRotor(), whose lines reach ParseLine(); RecognizeCommand() stores the ids of a
 * command line, and OnDataLine() uses those stored ids to pick the list for the lines that follow.
 * The two ids are thus the link between a command and its data. Refused numbers and unknown
 * keywords gather in m_Report, which is written out after reading has ended.
 */
#include "linetest/command_parser.h"

#include <cstdlib>
#include <cstring>

#include "platform/vantilo/log.h"
#include "platform/vantilo/text.h"
#include "platform/vantilo/unl.h"

namespace {

// Keyword id of a command whose keyword the list does not hold: it selects no block.
const int kNoKeyword = -1;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CCommandParser

int CCommandParser::ParseLine(const char* line) {
    // A negative result means either no known prefix or an unknown keyword. The second case also
    // reaches OnDataLine(), but the keyword id is kNoKeyword by then, so the numbers on a line
    // such as "CMD+BOGUS 2999997" enter no list.
    int r = RecognizeCommand(line, m_nFixCmdLength, m_nCommandId, m_nKeywordId);
    if (r < 0) {
        OnDataLine(line, r);
    }
    return 0;
}

int CCommandParser::RecognizeCommand(const char* line, int n, int& commandId, int& keywordId) {
    if (line == nullptr) {
        return -6;
    }
    char prefix[kCommandRoom] = {0};
    int room = kCommandRoom;
    if (gfStrCpy(prefix, line, n, room) < 0) {
        return -6;
    }
    int i = m_Prefixes.Find(prefix, 0);
    if (i < 0) {
        return i;  // a data line
    }
    int id = m_Prefixes.GetUserParam(i);
    if (IsComment(id)) {
        return i;
    }
    // This check keeps line + n below inside the text. The position returned is not negative, so
    // ParseLine() does not treat the bare prefix as data.
    if (strlen(line) <= static_cast<size_t>(n)) {
        return i;  // a bare prefix
    }
    const char* p = line + n;
    while (IsBlank(*p)) {
        ++p;
    }
    char word[kCommandRoom] = {0};
    size_t length = 0;
    // At most 127 characters are taken, which leaves the last zero of word as its terminator.
    while (p[length] != '\0' && !IsBlank(p[length]) && length < sizeof(word) - 1) {
        ++length;
    }
    memcpy(word, p, length);
    int k = m_Keywords.Find(word, 0);
    // The command id changes even when the keyword is unknown; the keyword id alone then closes
    // the block.
    commandId = id;
    if (k < 0) {
        AddReport(word, "Команда не распознана!");
        keywordId = kNoKeyword;
    } else {
        keywordId = m_Keywords.GetUserParam(k);
    }
    return k;
}

int CCommandParser::SetFixCmdLength(int n) {
    // The upper limit of 127 leaves room for the terminator in RecognizeCommand()'s 128-byte
    // prefix buffer.
    if (n < 1 || n > kCommandRoom - 1) {
        CSString text;
        text.Format("FixCmdLeng=%d: длина префикса команды должна быть от 1 до %d", n,
                    kCommandRoom - 1);
        gfWriteLogItem(m_strLogFile, -7, "SetFixCmdLength()", text);
        return -7;
    }
    m_nFixCmdLength = n;
    return n;
}

int CCommandParser::AddWord(CSFrame& list, const char* text, int id) {
    if (text == nullptr || *text == '\0') {
        return -6;
    }
    int r = list.AddTail(text, static_cast<int>(strlen(text)), id);
    if (r < 0) {
        return r;
    }
    // Each addition sorts the list by bytes again, so SortByUserParam() has to come after the last
    // AddPrefix().
    return list.Sort(false);
}

int CCommandParser::AddPrefix(const char* text, int id) {
    return AddWord(m_Prefixes, text, id);
}

int CCommandParser::AddKeyword(const char* text, int id) {
    return AddWord(m_Keywords, text, id);
}

void CCommandParser::ClearCommands() {
    m_Prefixes.Free();
    m_Keywords.Free();
}

// ---------------------------------------------------------------------------------------------
// CSuspIVCParser

int CSuspIVCParser::OnDataLine(const char* line, int) {
    if (line == nullptr) {
        return -6;
    }
    // A test block ignores the command id, while a suspension block needs 1 or 2. After
    // ResetCommand() the keyword id 0 equals kSuspendKeyword, and it is the command id 0 that
    // keeps early data lines out of the lists.
    CSVector<int>* list = nullptr;
    if (m_nKeywordId == kTestKeyword) {
        list = &m_TestList;
    } else if (m_nKeywordId == kSuspendKeyword && m_nCommandId == kSuspendCommand) {
        list = &m_SuspendList;
    } else if (m_nKeywordId == kSuspendKeyword && m_nCommandId == kResumeCommand) {
        list = &m_ResumeList;
    }
    if (list != nullptr) {
        ExtractNumbers(line, *list);
    }
    return 0;
}

int CSuspIVCParser::AddReport(const char* a, const char* b) {
    const char* comment = nullptr;
    unsigned length = 0;
    // Starting the line with the comment prefix lets a later parse of the same file recognise it
    // as a comment. With "REM ", " " and "x" the line is "REM", four blanks and "x".
    int row = m_Prefixes.FindByUserParam(kCommentCommand);
    if (row >= 0) {
        comment = m_Prefixes.GetAt(length, row);
    }
    if (comment == nullptr || length == 0) {
        comment = "/";
    }
    CSString text;
    int r = text.Format("%c%c%s %s %s%s", '\r', '\n', comment, a != nullptr ? a : "",
                        b != nullptr ? b : "", "\r\n");
    if (r < 0) {
        return r;
    }
    r = m_Report.AddTail(text, text.GetLength(), 0);
    return r < 0 ? r : 0;
}

int CSuspIVCParser::ExtractNumbers(const char* line, CSVector<int>& list) {
    if (line == nullptr) {
        return 0;
    }
    const char* p = line;
    for (;;) {
        // Whatever is not a digit separates runs, letters and minus signs included: "x12-34" holds
        // the runs 12 and 34.
        while (*p != '\0' && (*p < '0' || *p > '9')) {
            ++p;
        }
        if (*p == '\0') {
            return 0;
        }
        // A run is taken whole, however long: a part of a longer run is never a number.
        size_t length = 0;
        while (p[length] >= '0' && p[length] <= '9') {
            ++length;
        }
        CSString run;
        run.PartialCopy(p, static_cast<int>(length));
        p += length;
        CSString text;
        // The second test matters when m_nNumberLength, a public field, was set directly: it keeps
        // atoi() below within seven digits. With a length of 0 no run fits, since a run has at
        // least one digit.
        bool rightLength = length == static_cast<size_t>(m_nNumberLength) &&
                           length <= static_cast<size_t>(kMaxNumberLength);
        if (!rightLength) {
            text.Format("%s %s %s %d %s", "Номер", run.GetText(), "Должен содержать",
                        m_nNumberLength, "цифр");
        } else if (gfUnlFindFieldPrefix(m_strMask, run, '|') < 0) {
            text.Format("%s %s %s %s %s %s", "Номер", run.GetText(), "Должен содержать", "префикс",
                        "из списка", m_strMask.GetText());
        } else {
            // Leading zeros are lost here, so "007" is stored as 7.
            list.Add(atoi(run));
            continue;
        }
        AddReport(" ", text);
    }
}

int CSuspIVCParser::SetNumberLength(int n) {
    if (n > kMaxNumberLength) {
        CSString text;
        text.Format("SubscrDigits=%d: номер может содержать не более %d цифр", n, kMaxNumberLength);
        gfWriteLogItem(m_strLogFile, -7, "SetNumberLength()", text);
        return -7;
    }
    m_nNumberLength = n;
    return n;
}

void CSuspIVCParser::ResetLists() {
    m_Report.Free();
    m_SuspendList.RemoveAll();
    m_ResumeList.RemoveAll();
    m_TestList.RemoveAll();
    ResetCommand();
}

int CSuspIVCParser::WriteReport(const char* path) {
    // This mode keeps the present content and creates a missing file, which is why ParseFile()
    // must leave before this call when reading has failed.
    return m_Report.Write(path, "ab+");
}

int CSuspIVCParser::ParseFile(const char* path) {
    ResetLists();
    char buffer[kCommandRoom] = {0};
    int count = 0;
    int r = ReadRotor(path, nullptr, nullptr, buffer, kCommandRoom, 0, 0, count);
    if (r < 0) {
        return r;  // no command file read: nothing to report or write
    }
    // This must precede WriteReport() to be part of the file. It also applies when a line-test
    // block was found but all its numbers were refused.
    if (m_TestList.m_nCount == 0) {
        AddReport(" ", "Команды для тестирования АЛ не обнаружено");
    }
    int result = WriteReport(path);
    // A list that has no numbers writes no file, so no empty list file is taken for work done.
    if (m_SuspendList.m_nCount > 0 && !m_strSuspendFile.IsEmpty()) {
        m_SuspendList.Write(m_strSuspendFile, "ab+");
    }
    if (m_ResumeList.m_nCount > 0 && !m_strResumeFile.IsEmpty()) {
        m_ResumeList.Write(m_strResumeFile, "ab+");
    }
    return result;
}
