// Text helpers that write into a caller's buffer under a room counter, and two text lookups.
//
// The room counter is an int the caller keeps beside its buffer: the bytes still free from the
// text's present end to the buffer's end, the terminator's byte included. A buffer of 16 bytes
// holding "abc" has a room of 13; an empty buffer's room is its size. Every write lowers it by the
// bytes added. A text that does not fit is refused whole: nothing of it is written, the buffer
// keeps a terminated text (gfStrCpy leaves "" there), the room is set to 0 and the result is
// kVtNoRoom, so every later write under the same counter is refused too. A room of 0 or below
// refuses everything; the counter never wraps.
#pragma once

#include "platform/vantilo/export.h"

// Result codes of the text and unl helpers.
constexpr int kVtNotFound = -1;  // no such field, key or text
constexpr int kVtNoRoom = -2;    // the text does not fit: refused whole
constexpr int kVtBadArg = -6;    // a null pointer or an argument out of range; nothing changed

// Copies at most n bytes of src into out, fewer when src ends first (src needs no terminator
// within those n bytes); room is out's size. A null src copies nothing (out := "").
// Returns the bytes copied; kVtNoRoom; kVtBadArg for a null out or a negative n.
VANTILO_API int gfStrCpy(char* out, const char* src, int n, int& room);

// Appends src to the text in out (a null src appends nothing).
// Returns the bytes appended; kVtNoRoom; kVtBadArg for a null out.
VANTILO_API int gfAddStr(char* out, const char* src, int& room);

// Modes of gfInsertReplace.
constexpr int kVtOverwrite = 1;  // the inserted bytes replace as many bytes from pos on
constexpr int kVtInsert = 2;     // the inserted bytes go in before pos; the rest moves right

// Puts at most insLen bytes of ins (fewer when ins ends first) at pos of text. textLen is the
// length of the text (the text is taken to end at textLen or at its terminator, whichever comes
// first; -1 for its terminator); room is the room after the text's end. An overwrite that runs
// past the end lengthens the text. Returns the new length of the text; kVtNoRoom; kVtBadArg for
// null pointers, a negative pos or insLen, pos past the text's end or an unknown mode.
VANTILO_API int gfInsertReplace(char* text, const char* ins, int pos, int mode, int insLen,
                                int textLen, int& room);

// Removes every ch in text from position from up to (not including) position to; a to past the
// end stops at the end. The room grows by the bytes removed. Returns the count removed; kVtNoRoom
// for a room of 0 or below (text unchanged); kVtBadArg for a null text, ch 0 or a negative from
// or to (a failed offset lookup passed on removes nothing).
VANTILO_API int gfRemoveThisChar(char* text, int from, int to, char ch, int& room);

// Finds the value of key in a "key<delim>value<end>" text: the first occurrence of key, then,
// past blanks, delim; the value follows after any blanks and runs up to end, CR, LF or the
// terminator, trailing blanks left out. len is the window on entry: the value must end within
// len bytes from the key's first byte. Returns the value's offset in text and sets len to its
// length (0 for an empty value); kVtNotFound when the key or its delim is missing; kVtNoRoom when
// the value runs past the window (it is not cut); len is 0 on failure. kVtBadArg for a null
// text, a null or empty key, a delim of '\0' or a window of 0 or below.
VANTILO_API int gfKeyValue(const char* text, const char* key, int& len, char delim, char end);

// Offset of the first occurrence of what in text. With sep, what must be a whole field of the
// sep-separated list in text (the list ends at its first CR or LF), and the result is that
// field's offset: "25" is not found in "125|127|". An empty what is never found.
// Returns the offset; kVtNotFound; kVtBadArg for a null text or what.
VANTILO_API int gfFind(const char* text, const char* what, char sep = '\0');

// Appends one condition "<field><op><value>" to a SQL condition list in out, preceded by
// " <conj> " when out is not empty: "id=5", then "id=5 OR id=7". With asText 0 the value must be
// a clean integer (an optional '-' and decimal digits only); otherwise it goes in as a string
// literal in single quotes with every quote doubled. Outside text never becomes SQL.
// Returns the bytes appended; kVtNoRoom; kVtBadArg for a null or empty argument or a value that
// is not a clean integer (out and room then unchanged).
VANTILO_API int gfSQLformatAddOR(char* out, int& room, const char* field, const char* op,
                                 const char* conj, const char* value, int asText);
