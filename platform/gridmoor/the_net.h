// CtheNet: the record library's FTP client (over libcurl).
//
// A session: FtpConnect logs in (anonymously for an empty user) and keeps the control connection,
// SetFtpDir and GetFtpServerFiles move the remote current folder, FtpGetFileA fetches a file of
// the current folder into a local file, FtpClose ends the session. One object serves one thread at
// a time; objects on different threads are independent.
//
// Host text: "name" or "name:port" (port 1-65535, default 21), or "[v6 address]" with an optional
// ":port". A name is letters, digits, '.', '-' and '_'; any other text is refused, so a setting can
// never add a user, a path or a second host to the address.
//
// Remote folder and file names from the caller go into the address escaped byte for byte, one path
// component at a time: a blank, '%', '#', '?' or a byte above 0x7F stays part of the name and can
// neither change the host nor add a command. A name with a control byte (below 0x20, or 0x7F) is
// refused; a file name may not contain '/' and may not be "." or "..".
//
// Results: 0 or a count on success, a negative code on failure (no exception leaves the class):
//   -2  the remote folder or file does not exist or may not be read
//   -3  the host cannot be reached, or the connection was lost
//   -4  the server refused the login
//   -5  the local file cannot be written or put in place
//   -6  a null or empty argument, no session, or no memory
//   -8  the transfer ended short, or its size differs from the size expected
//   -9  a host text, user, password or name that is refused (see above)
//   -12 a time-out (m_nConnectTimeout, m_nTransferTimeout)
//   -13 any other failure of the protocol
//   -14 a listing of more than kMaxListEntries lines, or with a line longer than kMaxListLine
//   -15 the cancel hook (SetCancelHook) asked the request to stop
#pragma once

#include <cstdint>

#include "platform/gridmoor/export.h"
#include "platform/gridmoor/file_list.h"
#include "platform/vantilo/sstring.h"
#include "platform/win32/types.h"

class GRIDMOOR_API CtheNet {
  public:
    enum {
        kNotFound = -2,
        kUnreachable = -3,
        kLoginRefused = -4,
        kLocalFile = -5,
        kBadArgument = -6,
        kSizeMismatch = -8,
        kRefusedText = -9,
        kTimedOut = -12,
        kProtocol = -13,
        kListTooLong = -14,
        kCancelled = -15,
    };
    // The most lines a listing may have, and the longest line, in bytes: a server cannot make a
    // listing take memory without bound.
    enum { kMaxListEntries = 100000, kMaxListLine = 8192 };
    // Defaults of the two time-outs, in milliseconds.
    enum { kDefaultConnectTimeout = 15000, kDefaultTransferTimeout = 120000 };

    CtheNet();
    ~CtheNet();
    CtheNet(const CtheNet&) = delete;
    CtheNet& operator=(const CtheNet&) = delete;

    // Connects to host and logs in: an empty or null user logs in anonymously (the password is
    // then not used). An open session is closed first. The remote current folder becomes the login
    // folder. Learns whether the server offers MLSD, which the listing then uses. Returns 0.
    int FtpConnect(const char* host, const char* user, const char* password);
    // Makes dir the remote current folder: a path of '/'-separated components relative to the
    // current folder (".." goes up one, "." stays), or to the login folder when it begins with '/'.
    // The folder is entered on the server to check that it exists; on failure the current folder
    // stays. Returns 0.
    int SetFtpDir(const char* dir);
    // Makes dir the current folder as SetFtpDir does (an empty or null dir keeps it), then lists
    // it: list := its files and folders whose names match mask (Windows patterns, '*' and '?',
    // case-insensitive; null or empty for all). Returns the number of entries; on failure the
    // list is left empty. A listing past kMaxListEntries lines (or kMaxListLine bytes in a line)
    // is broken off: kListTooLong.
    int GetFtpServerFiles(const char* dir, const char* mask, CFileListA& list);
    // Fetches the file remoteName of the current folder into localPath (a system path text). The
    // data goes to a new temporary file beside localPath, which replaces localPath only when the
    // transfer completed, is not empty and, with expectedSize >= 0, has exactly that many bytes;
    // otherwise the temporary file is removed and localPath is left as it was. Returns the bytes
    // written (> 0); 0 for an empty remote file (nothing replaced); a negative code on failure.
    int FtpGetFileA(const char* localPath, const char* remoteName, int64_t expectedSize = -1);
    // Ends the session (QUIT when the connection is still up). Returns 0, also without a session.
    int FtpClose();
    // cancelled (null for none) is asked before each request and, while one runs, about once a
    // second and whenever data flows: true ends the request with kCancelled. The owner's stop
    // thus ends even a transfer that hangs, within about two seconds.
    void SetCancelHook(bool (*cancelled)()) { m_pCancelled = cancelled; }

    bool IsConnected() const { return m_pCurl != nullptr; }
    // The remote current folder relative to the login folder, escaped as it goes into the
    // address ("" for the login folder, else components each followed by '/').
    const char* GetFtpDir() const { return m_sDir.GetText(); }

    // The owner's window (a wait dialog) while the client works for it; the client sends it
    // nothing.
    HWND m_hWnd = nullptr;
    // Limit on connecting and logging in, in milliseconds.
    long m_nConnectTimeout = kDefaultConnectTimeout;
    // Limit on one whole request (entering a folder, a listing, a file), in milliseconds.
    long m_nTransferTimeout = kDefaultTransferTimeout;

  private:
    // What a request does: logs in and asks for the features, enters the folders of its path,
    // lists the folder, fetches the file.
    enum Request { kConnect, kEnter, kList, kFetch };
    // Runs one request on the session's handle for the address base + path; listed or fetched
    // data goes to sink with context. Returns 0 or a negative code.
    int Perform(const char* path, Request request,
                int (*sink)(void*, const char*, size_t) = nullptr, void* context = nullptr);
    int NewDir(const char* dir, CSString& path) const;

    void* m_pCurl = nullptr;  // the libcurl easy handle of the session
    CSString m_sBase;         // "ftp://host:port/"
    CSString m_sDir;          // the current folder, escaped ("a/b/")
    CSString m_sUser;
    CSString m_sPassword;
    bool m_bMlsd = false;              // the server offers MLSD
    bool (*m_pCancelled)() = nullptr;  // the cancel hook
};
