#include "platform/vantilo/parser.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/vantilo/log.h"
#include "platform/win32/file.h"
#include "platform/win32/path.h"

int CParser::Free() {
    m_strValues[0].Free();
    m_strValues[1].Free();
    return 0;
}

int CParser::StoreStrValue(int index, const char* text) {
    if (index < 0 || index > 1) {
        return -7;
    }
    if (m_strValues[index].Assign(text) < 0) {
        return -11;
    }
    return m_strValues[index].GetLength();
}

const char* CParser::GetStrValue(int index) const {
    if (index < 0 || index > 1) {
        return "";
    }
    return m_strValues[index].GetText();
}

namespace {

// A growing heap buffer for one line.
struct LineBuffer {
    char* data = nullptr;
    size_t size = 0;
    ~LineBuffer() { free(data); }
    // Capacity starts at 256 and doubles, so a request for 600 bytes gives 1024. If realloc fails,
    // the old block stays in data and the destructor still frees it.
    bool Reserve(size_t n) {
        if (n <= size) {
            return true;
        }
        size_t grown = size < 256 ? 256 : size;
        while (grown < n) {
            grown *= 2;
        }
        char* p = static_cast<char*>(realloc(data, grown));
        if (p == nullptr) {
            return false;
        }
        data = p;
        size = grown;
        return true;
    }
};

// Reads one line into line (terminated, without its line end) and its line end into end ("\r\n",
// "\n" or ""). Returns 1 for a line, 0 at the end of the file, -11 when memory runs out, and 2
// for a line longer than max bytes (max 0: no bound): it is read to its end and not kept.
int ReadLine(FILE* f, LineBuffer& line, size_t max, size_t& length, const char*& end) {
    length = 0;
    int c = 0;
    bool any = false;
    bool tooLong = false;
    while ((c = fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') {
            break;
        }
        // One byte over the bound is kept: it may be the CR of the line end.
        if (max > 0 && length > max) {
            tooLong = true;
            continue;
        }
        if (!line.Reserve(length + 2)) {
            return -11;
        }
        line.data[length++] = static_cast<char>(c);
    }
    if (!any) {
        return 0;
    }
    if (!line.Reserve(length + 1)) {
        return -11;
    }
    end = "";
    if (c == '\n') {
        end = "\n";
        if (!tooLong && length > 0 && line.data[length - 1] == '\r') {
            --length;
            end = "\r\n";
        }
    }
    line.data[length] = '\0';
    return tooLong || (max > 0 && length > max) ? 2 : 1;
}

// Opens source for reading; with regularOnly only a regular file that source names directly
// (O_NOFOLLOW; O_NONBLOCK so that a FIFO cannot hold the open). Null when it does not open or is
// refused (refused true).
FILE* OpenSource(const char* source, bool regularOnly, bool& refused) {
    refused = false;
    if (!regularOnly) {
        return win32::OpenFile(source, "rb");
    }
    const std::string native = win32::NativePath(source);
    if (native.empty()) {
        return nullptr;
    }
    const int fd = open(native.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        refused = errno == ELOOP;
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        refused = true;
        return nullptr;
    }
    FILE* f = fdopen(fd, "rb");
    if (f == nullptr) {
        close(fd);
    }
    return f;
}

}  // namespace

int CParser::ReadRotor(const char* source, const char* target, const char* mode, char* buffer,
                       int size, int a, int b, int& count, CParserLineCallback callback) {
    count = 0;
    if (source == nullptr) {
        return -6;
    }
    bool refused = false;
    FILE* in = OpenSource(source, m_bRegularOnly, refused);
    if (in == nullptr) {
        if (refused) {
            gfWriteLogItem(m_strLogFile, -2,
                           "не обычный файл (ссылка, канал, устройство или папка): не читается",
                           source);
        }
        OnError(-2);
        return -2;
    }
    FILE* out = nullptr;
    const char* outMode = mode != nullptr && *mode != '\0' ? mode : "wb+";
    const bool creates = strchr(outMode, 'w') != nullptr;
    if (target != nullptr && *target != '\0') {
        out = win32::OpenFile(target, outMode);
        if (out == nullptr) {
            fclose(in);
            OnError(-5);
            return -5;
        }
    }
    OnOpen(source);
    LineBuffer line;
    LineBuffer output;
    int result = 0;
    size_t length = 0;
    const char* end = "";
    const size_t room = size > 0 ? static_cast<size_t>(size) : 0;
    const size_t max = m_nMaxLineLength > 0 ? static_cast<size_t>(m_nMaxLineLength) : 0;
    while (KeepReading() != 0) {
        int r = ReadLine(in, line, max, length, end);
        if (r <= 0) {
            result = r;
            break;
        }
        ++count;
        if (r == 2) {
            CSString where;
            where.Format("%s: %d", source, count);
            CSString text;
            text.Format("строка длиннее %d байт пропущена", m_nMaxLineLength);
            gfWriteLogItem(m_strLogFile, -9, text, where);
            if (out != nullptr) {
                result = -9;  // a target would lose the line
                break;
            }
            continue;
        }
        const char* text = line.data;
        if (buffer != nullptr && length + 1 <= room) {
            memcpy(buffer, line.data, length + 1);
            text = buffer;
        }
        const char* made = text;
        size_t madeLength = length;
        if (callback != nullptr) {
            const size_t outSize = length + room + 1;
            if (!output.Reserve(outSize)) {
                result = -11;
                break;
            }
            output.data[0] = '\0';
            const int cap = outSize > 0x7fffffff ? 0x7fffffff : static_cast<int>(outSize);
            if (callback(text, output.data, cap, a, b, this) >= 0) {
                output.data[outSize - 1] = '\0';
                made = output.data;
                madeLength = strlen(output.data);
            }
        } else {
            ParseLine(text);
        }
        if (out != nullptr) {
            const size_t endLength = strlen(end);
            if ((madeLength > 0 && fwrite(made, 1, madeLength, out) != madeLength) ||
                (endLength > 0 && fwrite(end, 1, endLength, out) != endLength)) {
                result = -5;
                break;
            }
        }
    }
    fclose(in);
    if (out != nullptr && fclose(out) != 0 && result >= 0) {
        result = -5;
    }
    if (result < 0) {
        if (out != nullptr && creates) {
            DeleteFileA(target);
        }
        OnError(result);
        return result;
    }
    OnClose(count);
    return count;
}
