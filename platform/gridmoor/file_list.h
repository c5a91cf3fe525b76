// The list of a remote folder's entries that the FTP client (the_net.h) fills, and the reading of
// one line of a server's listing into an entry.
//
// An entry has the name as the server gave it, the size in bytes, the modification time and a
// folder flag. Only files and folders are listed: links, devices and the "." and ".." entries are
// left out, and so is an entry whose name does not fit the name buffer (a cut name would name
// another file).
#pragma once

#include <cstdint>

#include "framework/vector.h"
#include "platform/gridmoor/export.h"
#include "platform/win32/types.h"

struct CFileInfoA {
    char m_szName[MAX_PATH];  // NUL-terminated, as the server gave it
    int64_t m_nSize;          // bytes; 0 for a folder
    // From MLSD: UTC, as the server states it. From LIST: the server's own clock as shown
    // (seconds 0; a date without a year lies in the twelve months up to the local date).
    SYSTEMTIME m_stTime;
    bool m_bFolder;
};

class GRIDMOOR_API CFileListA {
  public:
    CFileListA() {}
    CFileListA(const CFileListA&) = delete;
    CFileListA& operator=(const CFileListA&) = delete;

    int GetCount() const { return static_cast<int>(m_Items.m_nCount); }
    // Entry i, or null outside the list.
    const CFileInfoA* GetAt(int i) const;
    // Copies the entry named exactly name (bytes compared, case kept) into info and returns its
    // index; -7 when no entry has that name (info untouched), -6 for a null name.
    int GetFileInfo(const char* name, CFileInfoA& info) const;

    // Appends a copy of info; returns its index, -11 when the list cannot grow.
    int Add(const CFileInfoA& info);
    void RemoveAll() { m_Items.RemoveAll(); }

  private:
    CSVector<CFileInfoA> m_Items;
};

// Reads one listing line (without its line end) into info. mlsd: a line of MLSD ("fact=value;...
// name"); otherwise a line of LIST in the Unix "ls -l" form or the DOS form ("03-05-09  10:30AM
// 1152000 name", "<DIR>" for a folder). Returns 1 for a file or folder entry, 0 for a line that
// names no such entry (a "total" line, a link, ".", "..", a name too long, an unreadable line),
// -6 for a null line.
GRIDMOOR_API int gfFtpLine2FileInfo(const char* line, bool mlsd, CFileInfoA& info);
