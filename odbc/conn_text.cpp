#include "odbc/conn_text.h"

#include <cstring>
#include <string>

#include "platform/win32/crt.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// True when the attribute name [begin, end) names a password, blanks around it ignored.
bool IsPasswordName(const char* begin, const char* end) {
    while (begin < end && IsBlank(*begin)) {
        ++begin;
    }
    while (end > begin && IsBlank(end[-1])) {
        --end;
    }
    size_t n = static_cast<size_t>(end - begin);
    return (n == 3 && _strnicmp(begin, "PWD", 3) == 0) ||
           (n == 8 && _strnicmp(begin, "PASSWORD", 8) == 0);
}

}  // namespace

int BlankConnectPasswords(const char* text, CSString& out) {
    std::string result;
    const char* p = text != nullptr ? text : "";
    while (*p != '\0') {
        // One attribute: name up to '=', then a value up to ';' or a braced value.
        const char* name = p;
        while (*p != '\0' && *p != '=' && *p != ';') {
            ++p;
        }
        if (*p != '=') {
            result.append(name, static_cast<size_t>(p - name));
            if (*p == ';') {
                result += ';';
                ++p;
            }
            continue;
        }
        bool secret = IsPasswordName(name, p);
        result.append(name, static_cast<size_t>(p - name) + 1);
        ++p;
        const char* value = p;
        while (IsBlank(*p)) {
            ++p;
        }
        if (*p == '{') {
            // A braced value runs to its closing brace ("}}" stands for one brace inside).
            ++p;
            while (*p != '\0') {
                if (*p == '}') {
                    if (p[1] == '}') {
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                ++p;
            }
        }
        while (*p != '\0' && *p != ';') {
            ++p;
        }
        if (!secret) {
            result.append(value, static_cast<size_t>(p - value));
        }
        if (*p == ';') {
            result += ';';
            ++p;
        }
    }
    int rc = out.Assign(result.c_str());
    return rc < 0 ? rc : out.GetLength();
}
