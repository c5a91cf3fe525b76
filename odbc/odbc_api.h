// The ODBC interface of the driver manager, included over the Windows layer's types.
//
// The driver manager's headers define Windows types of their own (HWND as void*, ULONG as
// unsigned long) unless told that the program already has them. The Windows layer owns those
// names here, so the headers are told so, and the few ODBC-only names that they then expect are
// given below.
#pragma once

#include "platform/win32/types.h"

#ifndef ALREADY_HAVE_WINDOWS_TYPE
#define ALREADY_HAVE_WINDOWS_TYPE 1
#endif
#ifndef FAR
#define FAR
#endif
#ifndef CALLBACK
#define CALLBACK
#endif
#ifndef SQL_API
#define SQL_API
#endif

typedef char CHAR;
typedef char TCHAR;
typedef unsigned short WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef TCHAR* LPTSTR;
typedef unsigned char UCHAR;
typedef signed char SCHAR;
typedef SCHAR SQLSCHAR;
typedef int SDWORD;
typedef unsigned int UDWORD;
typedef signed short int SWORD;
typedef unsigned short int UWORD;
typedef signed long SLONG;
typedef signed short SSHORT;
typedef unsigned short USHORT;
typedef double SDOUBLE;
typedef double LDOUBLE;
typedef float SFLOAT;
typedef void* PTR;
typedef signed short RETCODE;
typedef void* SQLHWND;

#include <sql.h>
#include <sqlext.h>

// Diagnostic fields that one server's drivers add; other drivers report nothing for them.
#ifndef SQL_DIAG_SS_BASE
#define SQL_DIAG_SS_BASE (-1150)
#define SQL_DIAG_SS_MSGSTATE (SQL_DIAG_SS_BASE)
#define SQL_DIAG_SS_SEVERITY (SQL_DIAG_SS_BASE - 1)
#define SQL_DIAG_SS_SRVNAME (SQL_DIAG_SS_BASE - 2)
#define SQL_DIAG_SS_PROCNAME (SQL_DIAG_SS_BASE - 3)
#define SQL_DIAG_SS_LINE (SQL_DIAG_SS_BASE - 4)
#endif

// A driver call succeeded (with or without information for the caller).
inline bool SqlSucceeded(SQLRETURN rc) {
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}
