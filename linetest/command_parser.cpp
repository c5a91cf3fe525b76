#include "linetest/command_parser.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/vantilo/log.h"
#include "platform/vantilo/text.h"
#include "platform/vantilo/unl.h"
#include "platform/win32/path.h"

namespace {

// Keyword id of a command whose keyword the list does not hold: it selects no block.
const int kNoKeyword = -1;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The texts of the report lines.
const char kUnknownCommand[] = "Команда не распознана!";
const char kNoTestCommand[] = "Команды для тестирования АЛ не обнаружено";
const char kNumber[] = "Номер";
const char kMustHave[] = "Должен содержать";
// The comment text of report lines when there is no comment prefix.
const char kNoComment[] = "/";

bool StartsWith(const char* text, const char* start) {
    return std::strncmp(text, start, std::strlen(start)) == 0;
}

bool EndsWith(const char* text, const char* end) {
    const size_t n = std::strlen(text);
    const size_t m = std::strlen(end);
    return n >= m && std::memcmp(text + n - m, end, m) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CCommandParser

CCommandParser::CCommandParser() {
    m_strLogFile = "Log\\SuspendManagerLog.txt";
    m_nMaxLineLength = kMaxLineLength;
    m_bRegularOnly = true;
}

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
    if (strlen(line) <= static_cast<size_t>(n)) {
        return i;  // a bare prefix
    }
    const char* p = line + n;
    while (IsBlank(*p)) {
        ++p;
    }
    char word[kCommandRoom] = {0};
    size_t length = 0;
    while (p[length] != '\0' && !IsBlank(p[length]) && length < sizeof(word) - 1) {
        ++length;
    }
    memcpy(word, p, length);
    int k = m_Keywords.Find(word, 0);
    commandId = id;
    if (k < 0) {
        AddReport(word, kUnknownCommand);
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

int CSuspIVCParser::ParseLine(const char* line) {
    if (line != nullptr && IsReportLine(line)) {
        return 0;
    }
    return CCommandParser::ParseLine(line);
}

bool CSuspIVCParser::IsReportLine(const char* line) const {
    // Recognised by the report's own texts, not by the comment text before them: that is the
    // comment prefix of the parse that wrote the line, or "/", and the settings may have changed
    // since (or its length differ from the command prefixes', so it is not read as a comment).
    // AddReport(word, kUnknownCommand): "<comment> <word> Команда не распознана!".
    const std::string unknown = std::string(" ") + kUnknownCommand;
    if (EndsWith(line, unknown.c_str())) {
        return true;
    }
    // AddReport(" ", text): three blanks, then the missing test block or a number's report,
    // "Номер <digits> Должен содержать ...".
    const std::string noTest = std::string("   ") + kNoTestCommand;
    if (EndsWith(line, noTest.c_str())) {
        return true;
    }
    const std::string number = std::string("   ") + kNumber + " ";
    const std::string mustHave = std::string(" ") + kMustHave + " ";
    for (const char* p = std::strstr(line, number.c_str()); p != nullptr;
         p = std::strstr(p + 1, number.c_str())) {
        const char* q = p + number.size();
        while (*q >= '0' && *q <= '9') {
            ++q;
        }
        if (q > p + number.size() && StartsWith(q, mustHave.c_str())) {
            return true;
        }
    }
    return false;
}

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
    int row = m_Prefixes.FindByUserParam(kCommentCommand);
    if (row >= 0) {
        comment = m_Prefixes.GetAt(length, row);
    }
    if (comment == nullptr || length == 0) {
        comment = kNoComment;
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
        bool rightLength = length == static_cast<size_t>(m_nNumberLength) &&
                           length <= static_cast<size_t>(kMaxNumberLength);
        if (!rightLength) {
            text.Format("%s %s %s %d %s", kNumber, run.GetText(), kMustHave, m_nNumberLength,
                        "цифр");
        } else if (gfUnlFindFieldPrefix(m_strMask, run, '|') < 0) {
            text.Format("%s %s %s %s %s %s", kNumber, run.GetText(), kMustHave, "префикс",
                        "из списка", m_strMask.GetText());
        } else {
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
    if (path == nullptr) {
        return -6;
    }
    // Appended only to the command file itself: a symbolic link put in its place would lead the
    // report into any file the process may write, and a FIFO or a device is no command file.
    const std::string native = win32::NativePath(path);
    const int fd = native.empty() ? -1
                                  : open(native.c_str(),
                                         O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) {
            close(fd);
        }
        gfWriteLogItem(m_strLogFile, -5,
                       "отчёт не дописан: команды не в обычном файле или файл не открывается",
                       path);
        return -5;
    }
    int written = 0;
    for (int i = 0; i < m_Report.GetRowCount(); ++i) {
        unsigned length = 0;
        const char* row = m_Report.GetAt(length, i);
        if (row != nullptr && !win32::WriteAll(fd, row, length)) {
            close(fd);
            gfWriteLogItem(m_strLogFile, -5, "отчёт не дописан: ошибка записи", path);
            return -5;
        }
        ++written;
    }
    if (close(fd) != 0) {
        gfWriteLogItem(m_strLogFile, -5, "отчёт не дописан: ошибка записи", path);
        return -5;
    }
    return written;
}

int CSuspIVCParser::ParseFile(const char* path) {
    ResetLists();
    char buffer[kCommandRoom] = {0};
    int count = 0;
    int r = ReadRotor(path, nullptr, nullptr, buffer, kCommandRoom, 0, 0, count);
    if (r < 0) {
        return r;  // no command file read: nothing to report or write
    }
    if (m_TestList.m_nCount == 0) {
        AddReport(" ", kNoTestCommand);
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
