#include "odbc/conn_text.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/crt.h"

namespace {

// Blanks, line breaks and other control characters: readers of a connection text skip some of
// them around an attribute name, so all of them are skipped here. The terminating NUL is none.
bool IsBlankOrControl(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u != 0 && u <= 0x20) || u == 0x7f;
}

// True when the attribute name [begin, end) names a password, blanks and control characters
// around it ignored.
bool IsPasswordName(const char* begin, const char* end) {
    while (begin < end && IsBlankOrControl(*begin)) {
        ++begin;
    }
    while (end > begin && IsBlankOrControl(end[-1])) {
        --end;
    }
    size_t n = static_cast<size_t>(end - begin);
    return (n == 3 && _strnicmp(begin, "PWD", 3) == 0) ||
           (n == 8 && _strnicmp(begin, "PASSWORD", 8) == 0);
}

// Marks in drop the bytes of every password attribute's value, reading the text as attributes
// "name=value" separated by ';'. With braces, a value beginning with '{' (blanks before it
// skipped) runs to its closing brace ("}}" stands for one brace inside), as the driver manager
// reads it; without, every value ends at the next ';', as a driver that takes no braces reads
// it.
void MarkPasswordValues(const char* text, bool braces, std::vector<bool>& drop) {
    const char* p = text;
    while (*p != '\0') {
        const char* name = p;
        while (*p != '\0' && *p != '=' && *p != ';') {
            ++p;
        }
        if (*p != '=') {
            if (*p == ';') {
                ++p;
            }
            continue;
        }
        bool secret = IsPasswordName(name, p);
        ++p;
        const char* value = p;
        while (braces && IsBlankOrControl(*p)) {
            ++p;
        }
        if (braces && *p == '{') {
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
        if (secret) {
            for (const char* q = value; q < p; ++q) {
                drop[static_cast<size_t>(q - text)] = true;
            }
        }
        if (*p == ';') {
            ++p;
        }
    }
}

}  // namespace

int BlankConnectPasswords(const char* text, CSString& out) {
    const char* p = text != nullptr ? text : "";
    size_t n = std::strlen(p);
    // A value is blanked when either way of reading the text finds it a password's.
    std::vector<bool> drop(n, false);
    MarkPasswordValues(p, true, drop);
    MarkPasswordValues(p, false, drop);
    std::string result;
    result.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        if (!drop[i]) {
            result += p[i];
        }
    }
    int rc = out.Assign(result.c_str());
    return rc < 0 ? rc : out.GetLength();
}
