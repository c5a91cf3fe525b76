// Log files of the utility library.
//
// One call appends one line to the log file `file` (a system path text; its folders are created
// when missing):
//
//   YYYY-MM-DD hh:mm:ss.mmm<TAB>code<TAB>operation<TAB>text<CR><LF>
//
// with the local time of the Windows layer's clock, the code in decimal and the operation and
// text bytes exactly as passed (code page 1251, unconverted; a null text is written as empty).
// gfLastErrorLog adds a fifth field "LastError=<n>", the calling thread's Windows last error.
// The line goes out in one write on a file opened for appending, so lines that several threads
// write at the same time never mix. Neither call changes the caller's GetLastError.
//
// Result: the number of bytes written, or negative when the line could not be written (-6 for a
// null or empty file name, else the Windows error code negated). A failed log write is never a
// reason for the caller's step to fail: callers may ignore the result.
//
// Where logs lie: a log name without a drive ("\Log\DravolinUnloadLog.txt", "log\LtuLog.txt")
// lies under the working folder, as on Windows; the record set's diagnostics log lies beside the
// host program. The environment variable KORVANTA_LOG_DIR, when set and not empty, places every
// such log in that folder instead, the name's own sub-folders kept
// ("<KORVANTA_LOG_DIR>\Log\DravolinUnloadLog.txt"), so that a host run by a user who may not
// write its working folder or its program folder still has its logs. A name with a drive letter
// or a native absolute path stays where it says.
#pragma once

#include <string>

#include "platform/vantilo/export.h"

VANTILO_API int gfWriteLogItem(const char* file, int code, const char* operation, const char* text);

VANTILO_API int gfLastErrorLog(int code, const char* file, const char* operation, const char* text);

// The system path text of the log file `name`: in KORVANTA_LOG_DIR when set (see above), else in
// folder (a system path text ending with its separator; null or empty: the working folder).
VANTILO_API std::string gfLogFileName(const char* name, const char* folder = nullptr);
