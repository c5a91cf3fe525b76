// unl text: the fields of one record, each followed by the separator ('|' unless a caller names
// another), the last field included: "a|b|c|". Fields are numbered from 0.
//
// Reading is lenient: a row may lack the separator after its last field (the end of the row ends
// the field), fields may be empty ("a||b|" has three fields, the middle one empty), and a line end
// is never part of a field. The row is the text up to its first CR or LF (for the lookups that
// take a mode: when the mode holds kUnlLineEnd), so "a|b|\r\n" has two fields, "a|b\r\n" too. An
// empty row has no field; "|" has one, empty. An index past the last field gives kVtNotFound and
// an empty output.
//
// Writing keeps whatever follows the row (its line end) after it, and refuses a text that does
// not fit its buffer (kVtNoRoom), never cutting it. A separator of '\0', CR or LF is refused with
// kVtBadArg; so is a field value holding the separator, CR or LF where one field is written,
// because it would shift the columns after it.
//
// Result codes: kVtNotFound, kVtNoRoom and kVtBadArg of "platform/vantilo/text.h".
#pragma once

#include "platform/vantilo/export.h"
#include "platform/vantilo/text.h"

class CSString;

// The mode of the field lookups. kUnlLineEnd (8, what every caller passes): the row ends at its
// first CR or LF, so only the first line of a text is read. Without it the whole text is the row
// and only the line end at its very end (any run of CR and LF there) is left out. Other bits are
// ignored.
constexpr int kUnlLineEnd = 8;

// Field index of unl into out (unl may be out's own text). Returns the field's length;
// kVtNotFound or kVtBadArg (a null unl, a negative index, a bad sep) with out emptied; -11 when
// out cannot hold the field (memory), out then unchanged.
VANTILO_API int gfUnlGetField(CSString& out, const char* unl, int index, char sep = '|',
                              int mode = kUnlLineEnd);
// The same into a buffer of size bytes; a field that does not fit leaves "" and gives kVtNoRoom.
VANTILO_API int gfUnlGetField(char* out, int size, const char* unl, int index, char sep = '|',
                              int mode = kUnlLineEnd);

// Sets *field to the first byte of field index inside unl (null when there is none) and returns
// the field's length (the field is not terminated there); kVtNotFound; kVtBadArg.
VANTILO_API int gfUnlGetFieldPtr(const char* unl, int index, const char** field, char sep = '|',
                                 int mode = kUnlLineEnd);

// Offset of field index in unl; *len (when len is not null) gets its length, 0 on failure.
// Returns the offset; kVtNotFound; kVtBadArg.
VANTILO_API int gfUnlGetFieldOffset(const char* unl, int index, int* len = nullptr, char sep = '|',
                                    int mode = kUnlLineEnd);

// Field index as an int into value, read as atoi reads (leading blanks, a sign, digits; "" and
// "abc" give 0; values beyond int are held at INT_MIN or INT_MAX). Returns 0; kVtNotFound (value
// 0); kVtBadArg.
VANTILO_API int gfUnlGetIntField(const char* unl, int index, int& value, char sep = '|',
                                 int mode = kUnlLineEnd);

// Number of fields of the row. Returns the count (0 for an empty row); kVtBadArg.
VANTILO_API int gfUnlGetCount(const char* unl, char sep = '|', int mode = kUnlLineEnd);

// Index of the first non-empty field of list that value begins with: "125|127|" and "1271234"
// give 1. An empty field (after a last separator, in "a||b") never matches. The list ends at its
// first CR or LF. Returns the index; kVtNotFound; kVtBadArg for a null list or value.
VANTILO_API int gfUnlFindFieldPrefix(const char* list, const char* value, char sep = '|');

// Turns every sep of unl into with, in place ("a|b|" -> "a,b,"). Returns the count replaced;
// kVtBadArg for a null text or a with of '\0'.
VANTILO_API int gfUnl2Txt(char* unl, char sep = '|', char with = ',');
VANTILO_API int gfUnl2Txt(CSString& unl, char sep = '|', char with = ',');

// Makes unl fields of the first n+1 fields of a line whose fields are set apart by runs of blank
// (a billing-centre line such as "  1234567   500.00 Ivanov"): leading blanks are dropped, a run
// of blanks ends a field, blanks beside a sep belong to it (" | " is one separator, "||" keeps its
// empty field), and each of those fields is followed by sep. The rest of the line, its line end
// included, stays as it was: field n of the result is the line's (n+1)th word. size is the line's
// buffer. Returns the number of fields made; kVtNoRoom (line unchanged) when the result does not
// fit; kVtBadArg for a null line, n below 0, a size of 0 or below or a line not terminated within
// it, a bad sep, or a blank that is '\0', CR, LF or sep.
VANTILO_API int gfUnl2nTxt(char* line, char sep, int n, int size, char blank);

// The fields of unl whose numbers are bits of mask (bit n for field n, fields 0 to 31), in order,
// each followed by sep, into out of size bytes; a bit past the row's last field selects nothing.
// Returns the number of fields written; kVtNoRoom (out "") when they do not fit; kVtBadArg.
VANTILO_API int gfCompileUnlByMask(char* out, int size, const char* unl, int mask, char sep = '|');

// Inserts field as field index of the row in unl; the fields from index on move one place on.
// field goes in as it is, and is followed by sep unless it already ends with sep, so a text of
// several fields ("1234567|0|") inserts them all. A row shorter than index gets empty fields up to
// it; a row without its final sep gets one first. room is the room after unl's text (see
// "platform/vantilo/text.h"). Returns the new length of unl; kVtNoRoom; kVtBadArg for null
// pointers, a negative index, a bad sep or a field holding CR or LF.
VANTILO_API int gfInsFieldInUnl(char* unl, const char* field, int index, char sep, int& room);

// Sets field index of the row to value; a row shorter than index gets empty fields up to it and
// the new field is followed by sep; a row without its final sep gets one before new fields.
// Changing an existing field changes only its bytes. Returns the new length of the text;
// kVtNoRoom (text unchanged); kVtBadArg for null pointers, a negative index, a bad sep or a
// value holding sep, CR or LF. The CSString grows as needed (-11 when memory cannot be had).
VANTILO_API int gfUnlSetField(CSString& row, const char* value, int index, char sep = '|');
VANTILO_API int gfUnlSetField(char* row, int size, const char* value, int index, char sep = '|');

// Appends value followed by sep to the list in out, first adding the sep the list's last field
// lacks (a list ending in CR or LF needs none). Returns the new length; kVtBadArg for a null
// value, a bad sep or a value holding sep, CR or LF; -11 memory.
VANTILO_API int gfUnlAddStrItem(CSString& out, const char* value, char sep = '|');

// Replaces oldSep by newSep in text: every occurrence when all is not 0, else the first one;
// ("1\r\n2\r\n", "|", "\r\n", 1) gives "1|2|". Returns the count replaced; kVtBadArg for null
// separators or an empty oldSep; -11 memory (text unchanged).
VANTILO_API int gfUnlReplaceSep(CSString& text, const char* newSep, const char* oldSep, int all);

// Sets bit index of mask (index 0 to 31). Returns 0; kVtBadArg for any other index (mask
// unchanged).
VANTILO_API int gfMaskByIndx(int& mask, int index);
