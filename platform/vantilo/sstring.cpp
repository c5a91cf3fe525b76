#include "platform/vantilo/sstring.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/vantilo/alloc.h"

namespace {

// Largest text a string holds: its length plus the terminator must fit the int capacity.
constexpr size_t kMaxLength = static_cast<size_t>(INT_MAX) - 1;

// Widths and precisions of a checked format above this are refused: a setting must not be able
// to ask for a text of gigabytes.
constexpr long kMaxCheckedWidth = 1024;

// True when p points into the block [block, block + size).
bool Inside(const char* p, const char* block, int size) {
    if (block == nullptr || p == nullptr) {
        return false;
    }
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    uintptr_t b = reinterpret_cast<uintptr_t>(block);
    return a >= b && a - b < static_cast<uintptr_t>(size);
}

size_t BoundedLength(const char* text, int count) {
    return count <= 0 ? 0 : strnlen(text, static_cast<size_t>(count));
}

// Conversions a checked format may use for an argument of the given kind; null for an unknown
// kind.
const char* ConversionsFor(char kind) {
    switch (kind) {
        case 'd':
        case 'u':
            return "diouxXc";
        case 's':
            return "s";
        case 'f':
            return "fFeEgGaA";
        default:
            return nullptr;
    }
}

// Reads a decimal number at *p (advancing it); false when it exceeds the checked limit.
bool ReadBoundedNumber(const char*& p) {
    long value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        if (value > kMaxCheckedWidth) {
            return false;
        }
        ++p;
    }
    return true;
}

// Validates a format from outside against the argument kinds the caller passes.
bool CheckFormat(const char* format, const char* kinds) {
    size_t argCount = strlen(kinds);
    size_t used = 0;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            continue;
        }
        ++p;
        if (*p == '%') {
            continue;
        }
        // A positional argument "%N$" is refused: it would pick arguments out of order.
        const char* q = p;
        while (*q >= '0' && *q <= '9') {
            ++q;
        }
        if (*q == '$') {
            return false;
        }
        while (*p != '\0' && strchr("-+ #0'", *p) != nullptr) {
            ++p;
        }
        if (*p == '*' || !ReadBoundedNumber(p)) {
            return false;
        }
        if (*p == '.') {
            ++p;
            if (*p == '*' || !ReadBoundedNumber(p)) {
                return false;
            }
        }
        if (*p == '\0' || used >= argCount) {
            return false;
        }
        const char* allowed = ConversionsFor(kinds[used]);
        if (allowed == nullptr || strchr(allowed, *p) == nullptr) {
            return false;  // also a length modifier, '%n' and any unknown letter
        }
        ++used;
    }
    return true;
}

}  // namespace

CSString::CSString(const char* text) {
    Assign(text);
}

CSString::CSString(const CSString& other) : CBaseClass() {
    Assign(other.GetText());
}

CSString::~CSString() {
    vantilo::MemFree(m_pBuffer);
}

int CSString::Free() {
    vantilo::MemFree(m_pBuffer);
    m_pBuffer = nullptr;
    m_nCapacity = 0;
    m_nLength = 0;
    return 0;
}

int CSString::SetExact(const char* text, size_t count) {
    if (count > kMaxLength) {
        return -9;
    }
    // A fresh block first: text may lie in the old one, which is released only after the copy.
    char* block = static_cast<char*>(vantilo::MemAlloc(count + 1));
    if (block == nullptr) {
        return -11;
    }
    memcpy(block, text, count);
    block[count] = '\0';
    vantilo::MemFree(m_pBuffer);
    m_pBuffer = block;
    m_nCapacity = static_cast<int>(count + 1);
    m_nLength = static_cast<int>(count);
    return 0;
}

int CSString::Assign(const char* text) {
    if (text == nullptr || *text == '\0') {
        return Free();
    }
    if (m_pBuffer != nullptr && strcmp(m_pBuffer, text) == 0) {
        return 0;
    }
    return SetExact(text, strlen(text));
}

CSString& CSString::operator=(const char* text) {
    Assign(text);
    return *this;
}

CSString& CSString::operator=(const CSString& other) {
    if (&other != this) {
        Assign(other.GetText());
    }
    return *this;
}

int CSString::AllocMem(int n) {
    if (n <= 0) {
        return -6;
    }
    if (n < m_nLength + 1) {
        return -9;
    }
    if (m_pBuffer != nullptr && n == m_nCapacity) {
        return 0;
    }
    char* block = static_cast<char*>(vantilo::MemRealloc(m_pBuffer, static_cast<size_t>(n)));
    if (block == nullptr) {
        return -11;
    }
    if (m_pBuffer == nullptr) {
        block[0] = '\0';
    }
    m_pBuffer = block;
    m_nCapacity = n;
    return 0;
}

int CSString::ReserveBuffer(int n) {
    if (n < 0) {
        return -6;
    }
    if (n == INT_MAX) {
        return -9;
    }
    if (m_pBuffer != nullptr && m_nCapacity >= n + 1) {
        return 0;
    }
    return AllocMem(n + 1);
}

int CSString::ReleaseBuffer(int newLength) {
    if (m_pBuffer == nullptr) {
        return 0;
    }
    size_t limit = static_cast<size_t>(m_nCapacity - 1);
    size_t length = newLength < 0 ? strnlen(m_pBuffer, limit) : static_cast<size_t>(newLength);
    if (length > limit) {
        length = limit;
    }
    m_pBuffer[length] = '\0';
    m_nLength = static_cast<int>(length);
    return m_nLength;
}

int CSString::Append(const char* text, int count) {
    if (text == nullptr) {
        return m_nLength;
    }
    size_t add = BoundedLength(text, count);
    if (add == 0) {
        return m_nLength;
    }
    if (add > kMaxLength - static_cast<size_t>(m_nLength)) {
        return -9;
    }
    int newLength = m_nLength + static_cast<int>(add);
    // Growth may move the buffer: remember where a source inside it starts.
    bool inside = Inside(text, m_pBuffer, m_nCapacity);
    ptrdiff_t offset = inside ? text - m_pBuffer : 0;
    if (m_pBuffer == nullptr || m_nCapacity < newLength + 1) {
        int r = AllocMem(newLength + 1);
        if (r < 0) {
            return r;
        }
    }
    const char* source = inside ? m_pBuffer + offset : text;
    memmove(m_pBuffer + m_nLength, source, add);
    m_pBuffer[newLength] = '\0';
    m_nLength = newLength;
    return m_nLength;
}

int CSString::Append(const char* text) {
    if (text == nullptr) {
        return m_nLength;
    }
    size_t add = strlen(text);
    if (add > kMaxLength) {
        return -9;
    }
    return Append(text, static_cast<int>(add));
}

CSString& CSString::operator+=(const char* text) {
    Append(text);
    return *this;
}

CSString& CSString::operator+=(const CSString& other) {
    // Appending the string to itself: the length is taken before the growth.
    Append(other.GetText(), other.GetLength());
    return *this;
}

CSString& CSString::operator+=(char c) {
    Append(&c, 1);
    return *this;
}

int CSString::FormatV(const char* format, va_list args) {
    if (format == nullptr) {
        return -6;
    }
    va_list measure;
    va_copy(measure, args);
    int length = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0) {
        return -9;  // the text would not fit an int, or an encoding error
    }
    if (length == 0) {
        return Free();
    }
    if (static_cast<size_t>(length) > kMaxLength) {
        return -9;
    }
    // Formatted into a block of its own, so an argument may be this string's text.
    char* block = static_cast<char*>(vantilo::MemAlloc(static_cast<size_t>(length) + 1));
    if (block == nullptr) {
        return -11;
    }
    vsnprintf(block, static_cast<size_t>(length) + 1, format, args);
    if (m_pBuffer != nullptr && strcmp(m_pBuffer, block) == 0) {
        vantilo::MemFree(block);  // equal text: the string is left alone
        return m_nLength;
    }
    vantilo::MemFree(m_pBuffer);
    m_pBuffer = block;
    m_nCapacity = length + 1;
    m_nLength = length;
    return m_nLength;
}

int CSString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int r = FormatV(format, args);
    va_end(args);
    return r;
}

int CSString::FormatChecked(const char* format, const char* arguments, ...) {
    if (format == nullptr || arguments == nullptr) {
        return -6;
    }
    for (const char* k = arguments; *k != '\0'; ++k) {
        if (ConversionsFor(*k) == nullptr) {
            return -6;
        }
    }
    if (!CheckFormat(format, arguments)) {
        return -12;
    }
    va_list args;
    va_start(args, arguments);
    int r = FormatV(format, args);
    va_end(args);
    return r;
}

int CSString::PartialCopy(const char* text, int count) {
    if (text == nullptr) {
        return Free();
    }
    size_t n = BoundedLength(text, count);
    if (n == 0) {
        return Free();
    }
    if (m_pBuffer != nullptr && static_cast<size_t>(m_nLength) == n &&
        memcmp(m_pBuffer, text, n) == 0) {
        return m_nLength;
    }
    int r = SetExact(text, n);
    return r < 0 ? r : m_nLength;
}

CSString CSString::Left(int count) const {
    CSString result;
    result.PartialCopy(GetText(), count);
    return result;
}

int CSString::Find(char c, int start) const {
    if (c == '\0' || start < 0 || start >= m_nLength) {
        return -1;
    }
    const void* hit = memchr(m_pBuffer + start, c, static_cast<size_t>(m_nLength - start));
    return hit == nullptr ? -1 : static_cast<int>(static_cast<const char*>(hit) - m_pBuffer);
}

int CSString::Find(const char* sub, int start) const {
    if (sub == nullptr || *sub == '\0' || start < 0 || start > m_nLength) {
        return -1;
    }
    const char* text = GetText();
    const char* hit = strstr(text + start, sub);
    return hit == nullptr ? -1 : static_cast<int>(hit - text);
}

int CSString::ReverseFind(char c) const {
    if (c == '\0') {
        return -1;
    }
    for (int i = m_nLength - 1; i >= 0; --i) {
        if (m_pBuffer[i] == c) {
            return i;
        }
    }
    return -1;
}

int CSString::TrimRight() {
    int n = m_nLength;
    while (n > 0 && strchr(" \t\r\n\v\f", m_pBuffer[n - 1]) != nullptr) {
        --n;
    }
    if (m_pBuffer != nullptr) {
        m_pBuffer[n] = '\0';
    }
    m_nLength = n;
    return n;
}

int CSString::TrimRight(char c) {
    if (c == '\0') {
        return m_nLength;
    }
    int n = m_nLength;
    while (n > 0 && m_pBuffer[n - 1] == c) {
        --n;
    }
    if (m_pBuffer != nullptr) {
        m_pBuffer[n] = '\0';
    }
    m_nLength = n;
    return n;
}

void CSString::SetResFileName(const char*) {}

namespace {

// A new string of exactly both texts; when that cannot be had, a copy of the left text.
CSString Concatenate(const char* left, const char* right) {
    CSString result;
    size_t ll = strlen(left);
    size_t rl = strlen(right);
    if (ll <= kMaxLength && rl <= kMaxLength - ll && ll + rl > 0 &&
        result.AllocMem(static_cast<int>(ll + rl + 1)) == 0) {
        result.Append(left);
        result.Append(right);
        return result;
    }
    result = left;
    return result;
}

}  // namespace

CSString operator+(const CSString& left, const CSString& right) {
    return Concatenate(left.GetText(), right.GetText());
}

CSString operator+(const CSString& left, const char* right) {
    return Concatenate(left.GetText(), right != nullptr ? right : "");
}

CSString operator+(const char* left, const CSString& right) {
    return Concatenate(left != nullptr ? left : "", right.GetText());
}
