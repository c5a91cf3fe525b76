// Path builders of the utility library.
//
// The system writes Windows path texts ("Log\DravolinUnloadLog.txt", "D:\bak\09_03\"); '\' and
// '/' both count as separators when a text is read, and the builders join parts with '\'. A
// builder never cuts a path: a result that does not fit is refused, because a shortened path
// would name another file.
//
// Result codes: the length of the text built (> 0), or
//   -6  a null argument (or a null result buffer, or a size below 1);
//   -9  the result does not fit (GetLastError is then ERROR_INSUFFICIENT_BUFFER).
// On a refusal the result buffer holds "" (when there is one) and a CSString result is unchanged.
#pragma once

#include <string>

#include "platform/vantilo/export.h"
#include "platform/vantilo/sstring.h"

// Size of a path buffer of the system: at most 260 characters and the terminator.
#define GF_PATH_SIZE 261
// Size of the result buffer of gfReplacePath.
#define GF_REPLACE_PATH_SIZE 512
// Sizes of the parts of gfSplitPath, terminator included.
#define GF_MAX_DRIVE 3
#define GF_MAX_DIR 256
#define GF_MAX_FNAME 256
#define GF_MAX_EXT 256

// The native path of a system path text ('\' separators, drive letters, case-insensitive names),
// as every file call of the system uses it; "" for a null or empty text. Same mapping as the
// Windows layer's win32::NativePath.
VANTILO_API std::string gfNativePath(const char* text);

// result := folder, '\' (unless folder is empty or already ends with a separator) and name, with
// the name's leading separators dropped. A null or empty folder gives the name alone; an empty
// name gives the folder with a trailing '\'. result may be folder or name itself, so a path of
// several parts is built by joining onto result again. size is result's size in bytes.
VANTILO_API int gfPathMaker(char* result, const char* folder, const char* name,
                            int size = GF_PATH_SIZE);

// The same join into a CSString; refused (-9) above 260 characters, like gfPathMaker.
VANTILO_API int gfPathMakerStr(CSString& result, const char* folder, const char* name);

// The file name `name` in the folder `folder` (relative folders lie under the host's working
// folder once mapped): the same join and limit as gfPathMakerStr.
VANTILO_API int gfMakeFileNameStr(CSString& result, const char* folder, const char* name);

// result := name with its extension (from the last '.' of its last component) replaced by ext
// ("unl" or ".unl"; an empty ext removes the extension); a name without one gets ext appended.
VANTILO_API int gfMakeFileExt(char* result, const char* name, const char* ext,
                              int size = GF_PATH_SIZE);

// Splits path as _splitpath does: drive ("X:"), folder (up to and including the last separator),
// file name (without extension) and extension (from the last '.', with the point). Each output
// may be null when not wanted; a non-null one needs the GF_MAX_* size of its part. Result: 1, or
// -6 for a null path, -9 when a part does not fit (then every output given holds "").
VANTILO_API int gfSplitPath(const char* path, char* drive, char* dir, char* fname, char* ext);

// result := the file name of `file` (its last component) in the folder `folder`, joined as
// gfPathMaker does, into a buffer of size bytes.
VANTILO_API int gfReplacePath(char* result, const char* file, const char* folder,
                              int size = GF_REPLACE_PATH_SIZE);
