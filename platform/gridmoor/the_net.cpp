#include "platform/gridmoor/the_net.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/win32/path.h"

namespace {

// libcurl's process-wide set-up, done once whichever thread connects first; never undone, since
// other sessions of the process may still use it.
int GlobalInit() {
    static std::once_flag once;
    // Static like the flag, so later callers get the result of the one attempt; a failure is not
    // tried again.
    static CURLcode code = CURLE_FAILED_INIT;
    try {
        std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
    } catch (...) {
        return CtheNet::kBadArgument;
    }
    return code == CURLE_OK ? 0 : CtheNet::kBadArgument;
}

// FTP commands are lines of text, so a CR or LF in a name or password would end the command early.
// The unsigned char matters: as signed values, UTF-8 bytes would be below 0x20 and be refused.
bool HasControlByte(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7f) {
            return true;
        }
    }
    return false;
}

// Leaves out '/', '@' and ':', so a host text cannot bring a path or a login into the URL. The
// parameter is unsigned because isalnum is undefined for negative values.
bool HostByte(unsigned char c) {
    return isalnum(c) || c == '.' || c == '-' || c == '_';
}

// base := "ftp://host:port/" from "name", "name:port", "[v6]" or "[v6]:port".
int ParseHost(const char* text, CSString& base) {
    if (text == nullptr || *text == '\0') {
        return CtheNet::kBadArgument;
    }
    std::string host;
    const char* rest;
    if (*text == '[') {
        const char* close = strchr(text, ']');
        if (close == nullptr || close == text + 1) {
            return CtheNet::kRefusedText;
        }
        for (const char* p = text + 1; p < close; ++p) {
            if (!isxdigit(static_cast<unsigned char>(*p)) && *p != ':' && *p != '.') {
                return CtheNet::kRefusedText;
            }
        }
        host.assign(text, static_cast<size_t>(close + 1 - text));
        rest = close + 1;
    } else {
        const char* p = text;
        while (HostByte(static_cast<unsigned char>(*p))) {
            ++p;
        }
        if (p == text) {
            return CtheNet::kRefusedText;
        }
        host.assign(text, static_cast<size_t>(p - text));
        rest = p;
    }
    long port = 21;
    if (*rest == ':') {
        ++rest;
        port = 0;
        const char* digits = rest;
        // The loop stops as soon as port passes 65535, so a long run of digits cannot overflow it.
        while (isdigit(static_cast<unsigned char>(*rest)) && port <= 65535) {
            port = port * 10 + (*rest++ - '0');
        }
        // Refuses "name:" without digits, port 0, and more than five digits even if they are
        // leading zeros, as in "name:000021".
        if (rest == digits || rest - digits > 5 || port < 1 || port > 65535) {
            return CtheNet::kRefusedText;
        }
    }
    // Whatever follows the host and port, such as a path, makes the whole text refused.
    if (*rest != '\0') {
        return CtheNet::kRefusedText;
    }
    if (base.Format("ftp://%s:%ld/", host.c_str(), port) < 0) {
        return CtheNet::kBadArgument;
    }
    return 0;
}

// Appends name escaped byte for byte (every byte but letters, digits, '-', '.', '_' and '~').
int AppendEscaped(CURL* curl, CSString& path, const char* name) {
    // A '/' is escaped too, so name stays one path component; "a b" becomes "a%20b". The result is
    // libcurl's memory and goes back through curl_free.
    char* escaped = curl_easy_escape(curl, name, static_cast<int>(strlen(name)));
    if (escaped == nullptr) {
        return CtheNet::kBadArgument;
    }
    const int r = path.Append(escaped);
    curl_free(escaped);
    return r < 0 ? CtheNet::kBadArgument : 0;
}

int CodeOf(CURLcode code) {
    switch (code) {
        case CURLE_OK:
            return 0;
        case CURLE_REMOTE_FILE_NOT_FOUND:
        case CURLE_REMOTE_ACCESS_DENIED:
        case CURLE_FTP_COULDNT_RETR_FILE:
            return CtheNet::kNotFound;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_FTP_ACCEPT_FAILED:
            return CtheNet::kUnreachable;
        case CURLE_LOGIN_DENIED:
            return CtheNet::kLoginRefused;
        case CURLE_WRITE_ERROR:
            return CtheNet::kLocalFile;
        case CURLE_OUT_OF_MEMORY:
            return CtheNet::kBadArgument;
        case CURLE_PARTIAL_FILE:
        case CURLE_FILESIZE_EXCEEDED:
            return CtheNet::kSizeMismatch;
        case CURLE_URL_MALFORMAT:
            return CtheNet::kRefusedText;
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_FTP_ACCEPT_TIMEOUT:
            return CtheNet::kTimedOut;
        case CURLE_ABORTED_BY_CALLBACK:
            return CtheNet::kCancelled;
        default:
            return CtheNet::kProtocol;
    }
}

// Joins a receiving function to its context, since libcurl passes a single pointer. The function
// returns 0 to go on and any other value to stop the transfer.
struct Sink {
    int (*write)(void*, const char*, size_t);
    void* context;
};

size_t WriteData(char* data, size_t size, size_t count, void* userdata) {
    Sink* sink = static_cast<Sink*>(userdata);
    const size_t n = size * count;
    // libcurl takes a count other than n as a failure. The error constant works even when n is 0,
    // where returning 0 would look like success.
    return sink->write(sink->context, data, n) == 0 ? n : CURL_WRITEFUNC_ERROR;
}

// The server's control replies: a line " MLST ..." of the FEAT reply tells that it lists by MLSD.
size_t ReplyLine(char* data, size_t size, size_t count, void* userdata) {
    const size_t n = size * count;
    const char* p = data;
    size_t left = n;
    // The data has no terminator, so each step checks left first. Dropping the "211-" lets a
    // feature on such a line match as well as one on an indented line.
    if (left >= 4 && strncmp(p, "211-", 4) == 0) {
        p += 4;
        left -= 4;
    }
    while (left > 0 && *p == ' ') {
        ++p;
        --left;
    }
    // The byte after the word must not be a letter or digit, so "MLST type*;" matches and "MLSTX"
    // does not.
    if (left >= 4 && strncasecmp(p, "MLST", 4) == 0 &&
        (left == 4 || !isalnum(static_cast<unsigned char>(p[4])))) {
        *static_cast<bool*>(userdata) = true;
    }
    return n;
}

// libcurl's progress callback, called about once a second while nothing flows and whenever data
// does: a non-zero result ends the request (CURLE_ABORTED_BY_CALLBACK).
int Progress(void* clientp, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    bool (*cancelled)() = *static_cast<bool (**)()>(clientp);
    return cancelled != nullptr && cancelled() ? 1 : 0;
}

// Zero or a negative setting selects the default.
long Limit(long ms, long fallback) {
    return ms > 0 ? ms : fallback;
}

// A listing read as it arrives: each whole line goes into the list at once, so that only the
// line being received is held as text.
struct Listing {
    CFileListA* list = nullptr;
    const char* mask = nullptr;  // null for all entries
    bool mlsd = false;
    std::string line;  // the line being received
    int lines = 0;     // the lines seen
    int error = 0;     // why the listing was broken off
};

// One line of the listing (without its line end) into the list. 0, or a negative code.
int ListLine(Listing& l, std::string& line) {
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    if (line.empty()) {
        return 0;
    }
    if (++l.lines > CtheNet::kMaxListEntries) {
        return CtheNet::kListTooLong;
    }
    CFileInfoA info;
    if (gfFtpLine2FileInfo(line.c_str(), l.mlsd, info) != 1 ||
        (l.mask != nullptr && !win32::MatchFileMask(l.mask, info.m_szName))) {
        return 0;
    }
    return l.list->Add(info) < 0 ? CtheNet::kBadArgument : 0;
}

int ListData(void* context, const char* data, size_t n) {
    Listing& l = *static_cast<Listing*>(context);
    try {
        for (;;) {
            const char* end = static_cast<const char*>(memchr(data, '\n', n));
            const size_t take = end != nullptr ? static_cast<size_t>(end - data) : n;
            if (l.line.size() + take > CtheNet::kMaxListLine) {
                l.error = CtheNet::kListTooLong;
                return -1;
            }
            l.line.append(data, take);
            if (end == nullptr) {
                return 0;
            }
            l.error = ListLine(l, l.line);
            l.line.clear();
            if (l.error < 0) {
                return -1;
            }
            data = end + 1;
            n -= take + 1;
        }
    } catch (...) {
        l.error = CtheNet::kBadArgument;
        return -1;
    }
}

struct Download {
    int fd = -1;
    int64_t written = 0;
};

int WriteFileData(void* context, const char* data, size_t n) {
    Download* d = static_cast<Download*>(context);
    // Checked before writing, so the file never grows past INT_MAX even when the server did not
    // tell its size beforehand.
    if (d->written + static_cast<int64_t>(n) > INT_MAX) {
        return -1;  // the result could not tell the size
    }
    // write may take only part of the data, so the loop goes on with the rest.
    while (n > 0) {
        const ssize_t w = write(d->fd, data, n);
        if (w < 0) {
            // A signal came before anything was written; the same bytes are tried again.
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        data += w;
        n -= static_cast<size_t>(w);
        d->written += w;
    }
    return 0;
}

// A new file beside target for the download: target, ".~", the process id and a counter.
int OpenTemporary(const std::string& target, std::string& name) {
    static std::atomic<unsigned> counter{0};
    // O_EXCL makes open fail on an existing name, so no other file is overwritten; the next
    // counter value is then tried. Other errors return at once. Lying beside target keeps the
    // later rename within one folder.
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = target + ".~" + std::to_string(getpid()) + "." + std::to_string(counter++);
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

}  // namespace

CtheNet::CtheNet() {}

CtheNet::~CtheNet() {
    FtpClose();
}

int CtheNet::Perform(const char* path, Request request, int (*sink)(void*, const char*, size_t),
                     void* context) {
    CURL* curl = static_cast<CURL*>(m_pCurl);
    if (curl == nullptr) {
        return kBadArgument;
    }
    std::string url;
    try {
        url = std::string(m_sBase.GetText()) + path;
    } catch (...) {
        return kBadArgument;
    }
    if (m_pCancelled != nullptr && m_pCancelled()) {
        return kCancelled;
    }
    // Options from a fresh start each time: the live connection stays with the handle.
    curl_easy_reset(curl);
    const long connectMs = Limit(m_nConnectTimeout, kDefaultConnectTimeout);
    bool ok = curl_easy_setopt(curl, CURLOPT_URL, url.c_str()) == CURLE_OK &&
              curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp") == CURLE_OK &&
              curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
              curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connectMs) == CURLE_OK &&
              curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                               Limit(m_nTransferTimeout, kDefaultTransferTimeout)) == CURLE_OK &&
              // a reply the server owes (also the one to QUIT when the session ends)
              curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, (connectMs + 999) / 1000) ==
                  CURLE_OK &&
              // the data connection goes to the host of the control connection, never to an
              // address the server names
              curl_easy_setopt(curl, CURLOPT_FTP_SKIP_PASV_IP, 1L) == CURLE_OK;
    if (ok && m_pCancelled != nullptr) {
        ok = curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress) == CURLE_OK &&
             curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &m_pCancelled) == CURLE_OK &&
             curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    }
    if (ok && !m_sUser.IsEmpty()) {
        ok = curl_easy_setopt(curl, CURLOPT_USERNAME, m_sUser.GetText()) == CURLE_OK &&
             curl_easy_setopt(curl, CURLOPT_PASSWORD, m_sPassword.GetText()) == CURLE_OK;
    }
    Sink data{sink, context};
    struct curl_slist* quote = nullptr;
    bool mlsd = false;
    switch (request) {
        case kConnect:
            // "*": a server that knows no FEAT is no failure; it then offers no MLSD either
            quote = curl_slist_append(nullptr, "*FEAT");
            ok = ok && quote != nullptr && curl_easy_setopt(curl, CURLOPT_NOBODY, 1L) == CURLE_OK &&
                 curl_easy_setopt(curl, CURLOPT_QUOTE, quote) == CURLE_OK &&
                 curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, ReplyLine) == CURLE_OK &&
                 curl_easy_setopt(curl, CURLOPT_HEADERDATA, &mlsd) == CURLE_OK;
            break;
        case kEnter:
            ok = ok && curl_easy_setopt(curl, CURLOPT_NOBODY, 1L) == CURLE_OK;
            break;
        case kList:
            if (m_bMlsd) {
                ok = ok && curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "MLSD") == CURLE_OK;
            }
            break;
        case kFetch:
            ok = ok && curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                                        static_cast<curl_off_t>(INT_MAX)) == CURLE_OK;
            break;
    }
    if (ok && sink != nullptr) {
        ok = curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteData) == CURLE_OK &&
             curl_easy_setopt(curl, CURLOPT_WRITEDATA, &data) == CURLE_OK;
    }
    int r = ok ? CodeOf(curl_easy_perform(curl)) : kBadArgument;
    if (request == kConnect && r == 0) {
        m_bMlsd = mlsd;
    }
    // Nothing of this request may outlive it: the handle keeps only the connection.
    curl_easy_setopt(curl, CURLOPT_QUOTE, nullptr);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, nullptr);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, nullptr);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, nullptr);
    curl_slist_free_all(quote);
    return r;
}

// Works out a folder path without asking the server or changing m_sDir. A leading '/' starts at
// the login folder, other texts at the current one, and null gives the current one. With m_sDir
// "a/b/", the text "../c d" gives "a/" and then "a/c%20d/".
int CtheNet::NewDir(const char* dir, CSString& path) const {
    if (path.Assign(dir != nullptr && *dir == '/' ? "" : m_sDir.GetText()) < 0) {
        return kBadArgument;
    }
    if (dir == nullptr) {
        return 0;
    }
    if (HasControlByte(dir)) {
        return kRefusedText;
    }
    std::string name;
    const char* p = dir;
    while (*p != '\0') {
        const char* end = strchr(p, '/');
        if (end == nullptr) {
            end = p + strlen(p);
        }
        try {
            name.assign(p, static_cast<size_t>(end - p));
        } catch (...) {
            return kBadArgument;
        }
        if (name == "..") {
            // up one component (the login folder is the top)
            std::string text(path.GetText());
            // The closing slash goes first, then everything after the one before it: "a/b/"
            // becomes "a/b" and then "a/", while "a/" becomes empty. At the top the text stays
            // empty.
            if (!text.empty()) {
                text.pop_back();
                const size_t slash = text.rfind('/');
                text.erase(slash == std::string::npos ? 0 : slash + 1);
            }
            if (path.Assign(text.c_str()) < 0) {
                return kBadArgument;
            }
        } else if (!name.empty() && name != ".") {
            const int r = AppendEscaped(static_cast<CURL*>(m_pCurl), path, name.c_str());
            if (r < 0) {
                return r;
            }
            if (path.Append("/") < 0) {
                return kBadArgument;
            }
        }
        p = *end == '/' ? end + 1 : end;
    }
    return 0;
}

int CtheNet::FtpConnect(const char* host, const char* user, const char* password) {
    // The old session ends first, so a failed connect leaves none open.
    FtpClose();
    int r = GlobalInit();
    if (r < 0) {
        return r;
    }
    r = ParseHost(host, m_sBase);
    if (r < 0) {
        return r;
    }
    // Without a user name the password is ignored as well.
    const bool anonymous = user == nullptr || *user == '\0';
    if (!anonymous && (HasControlByte(user) || (password != nullptr && HasControlByte(password)))) {
        return kRefusedText;
    }
    if (m_sUser.Assign(anonymous ? "" : user) < 0 ||
        m_sPassword.Assign(anonymous ? "" : password) < 0 || m_sDir.Assign("") < 0) {
        return kBadArgument;
    }
    m_pCurl = curl_easy_init();
    if (m_pCurl == nullptr) {
        return kBadArgument;
    }
    m_bMlsd = false;
    // An empty path connects and logs in at the login folder, so a wrong host or password shows up
    // here and not at the first listing.
    r = Perform("", kConnect);
    if (r < 0) {
        // Drops the handle and the password, so later requests return kBadArgument.
        FtpClose();
    }
    return r;
}

int CtheNet::SetFtpDir(const char* dir) {
    if (m_pCurl == nullptr || dir == nullptr) {
        return kBadArgument;
    }
    CSString path;
    int r = NewDir(dir, path);
    if (r < 0) {
        return r;
    }
    // The server has to enter the folder first; if it refuses, m_sDir still names the old one.
    r = Perform(path.GetText(), kEnter);
    if (r < 0) {
        return r;
    }
    return m_sDir.Assign(path.GetText()) < 0 ? kBadArgument : 0;
}

int CtheNet::GetFtpServerFiles(const char* dir, const char* mask, CFileListA& list) {
    list.RemoveAll();
    if (m_pCurl == nullptr) {
        return kBadArgument;
    }
    CSString path;
    int r = NewDir(dir != nullptr && *dir != '\0' ? dir : nullptr, path);
    if (r < 0) {
        return r;
    }
    const bool all = mask == nullptr || *mask == '\0' || strcmp(mask, "*") == 0;
    Listing listing;
    listing.list = &list;
    listing.mask = all ? nullptr : mask;
    listing.mlsd = m_bMlsd;
    r = Perform(path.GetText(), kList, ListData, &listing);
    if (r == 0 && !listing.line.empty()) {
        r = ListLine(listing, listing.line);  // a last line without its line end
    }
    if (listing.error < 0) {
        r = listing.error;
    }
    if (r < 0) {
        list.RemoveAll();
        return r;
    }
    if (m_sDir.Assign(path.GetText()) < 0) {
        list.RemoveAll();
        return kBadArgument;
    }
    return list.GetCount();
}

int CtheNet::FtpGetFileA(const char* localPath, const char* remoteName, int64_t expectedSize) {
    if (m_pCurl == nullptr || localPath == nullptr || *localPath == '\0' || remoteName == nullptr ||
        *remoteName == '\0') {
        return kBadArgument;
    }
    // remoteName is one name in the current folder; a path or a step to another folder is refused.
    if (HasControlByte(remoteName) || strchr(remoteName, '/') != nullptr ||
        strcmp(remoteName, ".") == 0 || strcmp(remoteName, "..") == 0) {
        return kRefusedText;
    }
    CSString path(m_sDir);
    int r = AppendEscaped(static_cast<CURL*>(m_pCurl), path, remoteName);
    if (r < 0) {
        return r;
    }
    std::string target;
    std::string temporary;
    Download download;
    try {
        target = win32::NativePath(localPath);
        download.fd = OpenTemporary(target, temporary);
    } catch (...) {
        return kBadArgument;
    }
    if (download.fd < 0) {
        return kLocalFile;
    }
    // The data goes to the temporary file, so an existing target stays as it was if the transfer
    // fails.
    r = Perform(path.GetText(), kFetch, WriteFileData, &download);
    // The data is forced to disk before the rename, so that the target name does not come to stand
    // for unsaved contents.
    if (r == 0 && fsync(download.fd) != 0) {
        r = kLocalFile;
    }
    // close runs whatever happened before, but its failure must not hide an earlier error.
    if (close(download.fd) != 0 && r == 0) {
        r = kLocalFile;
    }
    // A negative expectedSize turns the check off. With 100 expected and 98 written the result is
    // kSizeMismatch.
    if (r == 0 && expectedSize >= 0 && download.written != expectedSize) {
        r = kSizeMismatch;
    }
    // rename replaces an existing target in one step, so a reader sees the old file or the
    // complete new one.
    if (r == 0 && download.written > 0 && rename(temporary.c_str(), target.c_str()) != 0) {
        r = kLocalFile;
    }
    // An empty download returns 0 and creates no file: the temporary one is removed and a target
    // already there is kept.
    if (r < 0 || download.written == 0) {
        unlink(temporary.c_str());
        return r;
    }
    return static_cast<int>(download.written);
}

int CtheNet::FtpClose() {
    // The null check allows repeated calls, as when the destructor follows an explicit close. The
    // cleanup also ends the connection.
    if (m_pCurl != nullptr) {
        curl_easy_cleanup(static_cast<CURL*>(m_pCurl));
        m_pCurl = nullptr;
    }
    m_sDir.Assign("");
    m_sPassword.Assign("");
    m_bMlsd = false;
    return 0;
}
