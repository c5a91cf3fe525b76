// CSString: the growable text used by every library and across their exported interfaces.
//
// Layout: virtual table, the empty-text byte, the owned buffer, capacity, length, a spare int.
// While no buffer exists the text reads as "" through the empty-text byte; the accessor computes
// that address at each call, so the object never points into itself and may be moved with
// memcpy/realloc/memmove like any trivially relocatable value.
//
// Result codes: 0 (or a length or index) on success; -6 a null or invalid argument; -9 a length
// that does not fit (shrinking below the text, an overflowing size); -11 memory could not be
// obtained (the string then keeps what it held); -12 a format refused by FormatChecked.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "framework/base_class.h"
#include "platform/vantilo/export.h"

class VANTILO_API CSString : public CBaseClass {
  public:
    CSString() {}
    // Takes a copy of text by the assignment rule (null or "" gives an empty string).
    CSString(const char* text);
    CSString(const CSString& other);
    ~CSString() override;

    // Slot 3: releases the buffer; the string is then empty, with no buffer. Returns 0.
    int Free() override;

    // Assignment rule: null or "" empties (releases the buffer); a text equal to the present one
    // leaves the string alone; otherwise a buffer of exactly strlen(text)+1 bytes takes the copy.
    // When the buffer cannot be had, the old text stays. The text may lie inside this string's own
    // buffer. Assign returns 0, or -11 (memory) / -9 (too long) with the string unchanged.
    int Assign(const char* text);
    CSString& operator=(const char* text);
    CSString& operator=(const CSString& other);

    // Text accessors: never null; "" while no buffer exists.
    operator const char*() const { return m_pBuffer != nullptr ? m_pBuffer : &m_cEmpty; }
    const char* GetText() const { return m_pBuffer != nullptr ? m_pBuffer : &m_cEmpty; }
    // The raw owned buffer: null exactly when the string has no buffer (a reserved empty string has
    // one). A caller that writes into it stays within GetCapacity() bytes and then calls
    // ReleaseBuffer so that the length follows the new text.
    char* GetBuffer() { return m_pBuffer; }
    int GetLength() const { return m_nLength; }
    int GetCapacity() const { return m_nCapacity; }
    bool IsEmpty() const { return m_nLength == 0; }

    // Sets the capacity to exactly n bytes, keeping the text. n <= 0: -6; n smaller than the text
    // and its terminator: -9; allocation failure: -11; the string is unchanged on any failure.
    // Returns 0. A string without a buffer gets one holding "".
    int AllocMem(int n);
    // Makes room for at least n characters and the terminator (capacity >= n+1), keeping the text;
    // a larger buffer is kept as it is. Returns 0; -6 for n < 0, -9 when n+1 overflows, -11 memory.
    int ReserveBuffer(int n);
    // After the caller wrote into GetBuffer(): the length becomes newLength, or with -1 the length
    // of the NUL-terminated text, never more than capacity-1 (the buffer is terminated there).
    // Returns the new length; 0 without a buffer.
    int ReleaseBuffer(int newLength = -1);

    // Appends text (null or "" appends nothing). When the capacity is too small the buffer grows to
    // exactly the new length plus the terminator; the text may lie inside this string's own buffer.
    // Returns the new length; -11 (memory) or -9 (length overflow) leave the string unchanged.
    int Append(const char* text);
    // Appends the first count characters of text (fewer when text ends first). Same results.
    int Append(const char* text, int count);
    CSString& operator+=(const char* text);
    CSString& operator+=(const CSString& other);
    CSString& operator+=(char c);

    // printf into a temporary, then the assignment rule: an argument may be this string itself.
    // Returns the new length; -6 for a null format, -11 (memory) or -9 (too long) with the string
    // unchanged. Never pass a format that comes from a setting or a file: use FormatChecked.
    int Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int FormatV(const char* format, va_list args);
    // printf with a format taken from outside (a setting), checked against what the caller passes.
    // `arguments` lists one letter per argument that follows, in order: 'd' an int, 'u' an
    // unsigned int, 's' a const char*, 'f' a double. The format may use at most that many
    // conversions, each matching its argument: 'd'/'u' accept d i o u x X c, 's' accepts s, 'f'
    // accepts f F e E g G a A. Flags, a decimal width and a decimal precision are allowed; "%%" is
    // a literal percent. Refused with -12, the string unchanged: any other conversion, a length
    // modifier (h l L q j z t), '%n', a '*' width or precision, a positional "%1$", more
    // conversions than arguments, or a format that ends inside a conversion. Otherwise as Format.
    int FormatChecked(const char* format, const char* arguments, ...);

    // Assigns the first count characters of text (fewer when text ends first) by the assignment
    // rule; text may lie inside this string. count <= 0 or null text empties. Returns the length.
    int PartialCopy(const char* text, int count);
    // A new string with the first count characters (the whole text when count >= length; empty for
    // count <= 0). An allocation failure gives an empty result.
    CSString Left(int count) const;
    // Index of the first c / first occurrence of sub at or after start; -1 when absent, when start
    // is negative or past the end, or (for sub) when sub is null or empty.
    int Find(char c, int start = 0) const;
    int Find(const char* sub, int start = 0) const;
    // Index of the last c; -1 when absent (and for c == '\0').
    int ReverseFind(char c) const;
    // Removes trailing white space (space, \t, \r, \n, \v, \f) / trailing copies of c. The buffer
    // and its capacity stay. Returns the new length.
    int TrimRight();
    int TrimRight(char c);

    // Names the resource file from which texts would be loaded; texts are not loaded from resources
    // in this build, so the call has no effect. Null is accepted.
    static void SetResFileName(const char* name);

  private:
    // Replaces the text with count bytes from text (which may lie inside this buffer) in a buffer
    // of exactly count+1 bytes; the old text stays on failure.
    int SetExact(const char* text, size_t count);

    char m_cEmpty = 0;  // the empty text while no buffer exists; always 0
    char* m_pBuffer = nullptr;
    int m_nCapacity = 0;
    int m_nLength = 0;
    int m_nSpare = 0;
};

// Concatenations: a new string holding both texts, grown exactly. When memory runs out the result
// holds the left operand's text only.
VANTILO_API CSString operator+(const CSString& left, const CSString& right);
VANTILO_API CSString operator+(const CSString& left, const char* right);
VANTILO_API CSString operator+(const char* left, const CSString& right);
