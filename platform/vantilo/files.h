// File services of the utility library, over the Windows layer's file calls (every path text is
// a system path, mapped to the native path at each call; names compare case-insensitively).
//
// Failures return a negative code: -6 for a null or empty argument, -9 for a path that does not
// fit a path buffer (GF_PATH_SIZE), otherwise the Windows error code of the failing call negated
// (-2 file not found, -3 folder not found, -5 access denied, ...). GetLastError holds the Windows
// code after a failure.
#pragma once

#include "platform/vantilo/export.h"
#include "platform/win32/types.h"

// Creates the folder chain of path up to its last separator ("Log\Sub\x.txt" creates "Log" and
// "Log\Sub"; "D:\bak\09_03\" creates "D:\bak\09_03"); a text without a separator needs no folder.
// Result: 1 when the folders exist afterwards (created or already there), otherwise negative; a
// failure is logged to the log file `log` with `tag` as operation (neither is needed: a null log
// logs nothing). mode is 2 in every call of the system; the chain is created the same way for any
// mode.
VANTILO_API int gfPathCreate(const char* path, const char* tag, const char* log, int mode);

// 1 when a file or folder named path exists, 0 when not, -6 for a null or empty path.
VANTILO_API int gfTestExist(const char* path);

// Copies the file `source` to `folder`\`name` (the folder must exist); reserved is not used.
// failIfExists 1 keeps an existing target and returns 103; 0 replaces it. Result: 0 copied,
// 103 the target exists, negative on failure. A failed copy never leaves a partial target.
VANTILO_API int gfAPICopy(const char* folder, const char* name, const char* source,
                          const char* reserved, int failIfExists);

// Appends the whole content of `source` to `target`; createTarget 1 creates a missing target,
// 0 needs it to exist. Result: 1 done, negative on failure (then the target is left as it was
// before the call). Appending a file to itself is refused with -6.
VANTILO_API int gfAPIAddFile(const char* source, const char* target, int createTarget);

// Called by gfAPIFindFile for each matching file: the folder and the mask searched, the caller's
// pointer, the file's last-write time as local time, the position of the file in the visit order
// (0, 1, ...) and its find data (cFileName the on-disk name, ftLastWriteTime in UTC as on
// Windows). A positive result counts the file as handled, 0 does not, a negative one ends the
// search with that result.
typedef int (*GF_FIND_CALLBACK)(const char* folder, const char* mask, void* user,
                                const FILETIME* localLastWrite, int index, WIN32_FIND_DATAA* data);

// Visits the files (not folders) of one folder whose names match mask ('*' and '?', case-
// insensitive; no recursion), in byte order of their case-folded names. The list of matching
// names is taken before the first callback: files that callbacks create are not visited, files
// they delete before their turn are skipped. reserved, level and limit are not used.
// Result: the number of files for which the callback returned a positive result (0 also when the
// folder does not exist, with GetLastError ERROR_PATH_NOT_FOUND), a callback's negative result,
// or a negative code.
VANTILO_API int gfAPIFindFile(const char* folder, const char* mask, const char* reserved,
                              void* user, int level, int limit, GF_FIND_CALLBACK callback);

// Reads the date that a file name carries; > 0 when the name yields one (into *date), else 0.
typedef int (*GF_NAME_DATE)(const char* name, SYSTEMTIME* date);

// Finds, among the files of folder matching mask, the latest date that reader gives for their
// names (files whose names yield no date do not count). Result: the number of files with a date,
// *newest then holding the latest (0: none, *newest unchanged, also for a missing folder), or
// a negative code.
VANTILO_API int gfAPIFindNewFile(const char* folder, const char* mask, GF_NAME_DATE reader,
                                 SYSTEMTIME* newest);

// Deletes the files of folder matching mask whose names give reader a date earlier than before.
// A file whose name yields no date is never deleted. Result: the number of files deleted (0 for
// a missing folder), or, when a deletion failed, that failure's negative code after every other
// file was tried.
VANTILO_API int gfDeleteOldFiles(const char* folder, const char* mask, GF_NAME_DATE reader,
                                 const SYSTEMTIME* before);
