// Test helpers of the database document's suites: the registry's two connection parts of a
// driver's connection text, the ids left in a table, and a proxy that cuts a PostgreSQL
// connection right after passing a chosen statement on.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "odbc/odbc_test_support.h"

namespace doc_test {

// Splits a connection text into the registry's two parts: the text without its database
// attribute, the streaming options and "Database=" (part 1), and the database name (part 2).
inline void SplitConnection(const std::string& text, const std::string& options, std::string& part1,
                            std::string& part2) {
    std::string rest;
    std::stringstream in(text);
    std::string attribute;
    while (std::getline(in, attribute, ';')) {
        if (attribute.compare(0, 9, "Database=") == 0) {
            part2 = attribute.substr(9);
        } else if (!attribute.empty()) {
            rest += attribute + ";";
        }
    }
    part1 = rest + options + ";Database=";
}

// The registry section of the database connection of text (with options), as REGEDIT4 lines.
inline std::string InformixSection(const std::string& text, const std::string& options) {
    std::string part1;
    std::string part2;
    SplitConnection(text, options, part1, part2);
    return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Informix]\r\n\"Connect\"=\"" + part1 +
           "\"\r\n\"Database\"=\"" + part2 + "\"\r\n\r\n";
}

// The ids of table's rows, in ascending order.
inline std::vector<int> Ids(odbc_test::Connection& conn, const std::string& table) {
    std::vector<int> ids;
    SQLHSTMT stmt = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, conn.dbc, &stmt);
    std::string sql = "SELECT id FROM " + table + " ORDER BY id";
    if (SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(&sql[0]), SQL_NTS) == SQL_SUCCESS) {
        SQLINTEGER id = 0;
        SQLLEN ind = 0;
        SQLBindCol(stmt, 1, SQL_C_LONG, &id, 0, &ind);
        while (SQL_SUCCEEDED(SQLFetch(stmt))) {
            ids.push_back(id);
        }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return ids;
}

// The value of attribute (case-insensitive) in a connection text, or "".
inline std::string Attribute(const std::string& text, const std::string& name) {
    std::stringstream in(text);
    std::string attribute;
    while (std::getline(in, attribute, ';')) {
        const size_t eq = attribute.find('=');
        if (eq == name.size() && strncasecmp(attribute.c_str(), name.c_str(), eq) == 0) {
            return attribute.substr(eq + 1);
        }
    }
    return "";
}

// The connection text with attribute set to value (replaced, or added at the end).
inline std::string WithAttribute(const std::string& text, const std::string& name,
                                 const std::string& value) {
    std::stringstream in(text);
    std::string attribute;
    std::string out;
    bool set = false;
    while (std::getline(in, attribute, ';')) {
        const size_t eq = attribute.find('=');
        if (eq == name.size() && strncasecmp(attribute.c_str(), name.c_str(), eq) == 0) {
            attribute = name + "=" + value;
            set = true;
        }
        if (!attribute.empty()) {
            out += attribute + ";";
        }
    }
    if (!set) {
        out += name + "=" + value + ";";
    }
    return out;
}

// A TCP proxy on 127.0.0.1 in front of a PostgreSQL server. It reads the client's protocol
// messages; once armed with a word, the first simple or parsed statement that begins with that
// word ("COMMIT", "DELETE") is passed on whole and then both sides of that connection are closed:
// the server runs the statement, its answer never reaches the client. Later connections pass
// unharmed. The client must not ask for SSL (SSLmode=disable).
class CuttingProxy {
  public:
    CuttingProxy() = default;
    CuttingProxy(const CuttingProxy&) = delete;
    CuttingProxy& operator=(const CuttingProxy&) = delete;
    ~CuttingProxy() { Stop(); }

    // Listens on a free port and forwards to port of 127.0.0.1. False when it cannot listen.
    bool Start(int serverPort) {
        m_nServerPort = serverPort;
        m_nListen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(a);
        if (m_nListen < 0 || bind(m_nListen, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
            listen(m_nListen, 8) != 0 ||
            getsockname(m_nListen, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
            return false;
        }
        m_nPort = ntohs(a.sin_port);
        if (pipe(m_Wake) != 0) {
            return false;
        }
        m_Thread = std::thread([this] { Run(); });
        return true;
    }
    int Port() const { return m_nPort; }
    // The next statement that begins with word cuts its connection.
    void Arm(const std::string& word) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_strWord = word;
    }
    // True once a statement cut its connection.
    bool Cut() const { return m_bCut; }

    void Stop() {
        if (m_Thread.joinable()) {
            m_bStop = true;
            const char c = 0;
            if (write(m_Wake[1], &c, 1) != 1) {
                return;
            }
            m_Thread.join();
        }
        for (int fd : {m_nListen, m_Wake[0], m_Wake[1]}) {
            if (fd >= 0) {
                close(fd);
            }
        }
        m_nListen = m_Wake[0] = m_Wake[1] = -1;
    }

  private:
    struct Link {
        int client = -1;
        int server = -1;
        bool started = false;  // the start-up message (untyped) has passed
        std::string pending;   // the client's bytes of a message not yet whole
    };

    static bool SendAll(int fd, const char* data, size_t n) {
        while (n > 0) {
            const ssize_t sent = send(fd, data, n, MSG_NOSIGNAL);
            if (sent <= 0) {
                return false;
            }
            data += sent;
            n -= static_cast<size_t>(sent);
        }
        return true;
    }

    static uint32_t Length(const std::string& b, size_t at) {
        return (static_cast<uint32_t>(static_cast<unsigned char>(b[at])) << 24) |
               (static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16) |
               (static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8) |
               static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3]));
    }

    // The statement text of a simple query ('Q') or a parse ('P') message body.
    static std::string Statement(char type, const std::string& body) {
        if (type == 'Q') {
            return body.c_str();
        }
        if (type == 'P') {
            const size_t name = body.find('\0');
            return name == std::string::npos ? "" : std::string(body.c_str() + name + 1);
        }
        return "";
    }

    // Passes the client's whole messages on; false when the link is to be closed.
    bool FromClient(Link& link) {
        size_t at = 0;
        std::string& b = link.pending;
        for (;;) {
            if (!link.started) {
                if (b.size() - at < 8) {
                    break;
                }
                const uint32_t n = Length(b, at);
                if (b.size() - at < n) {
                    break;
                }
                const uint32_t code = Length(b, at + 4);
                if (!SendAll(link.server, b.data() + at, n)) {
                    return false;
                }
                at += n;
                // An SSL or GSS request is answered before the start-up message follows.
                link.started = code != 80877103 && code != 80877104;
                continue;
            }
            if (b.size() - at < 5) {
                break;
            }
            const size_t n = 1 + Length(b, at + 1);
            if (b.size() - at < n) {
                break;
            }
            const char type = b[at];
            std::string statement = Statement(type, b.substr(at + 5, n - 5));
            size_t skip = 0;
            while (skip < statement.size() && (statement[skip] == ' ' || statement[skip] == '\n')) {
                ++skip;
            }
            bool cut = false;
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                if (!m_strWord.empty() && strncasecmp(statement.c_str() + skip, m_strWord.c_str(),
                                                      m_strWord.size()) == 0) {
                    cut = true;
                    m_strWord.clear();
                }
            }
            if (!SendAll(link.server, b.data() + at, n)) {
                return false;
            }
            at += n;
            if (cut) {
                // The rest of the client's messages ('S' sync after a parse) go too, so that the
                // server runs what it was given.
                SendAll(link.server, b.data() + at, b.size() - at);
                m_bCut = true;
                return false;
            }
        }
        b.erase(0, at);
        return true;
    }

    void Run() {
        std::vector<Link> links;
        while (!m_bStop) {
            std::vector<pollfd> fds = {{m_nListen, POLLIN, 0}, {m_Wake[0], POLLIN, 0}};
            for (const Link& l : links) {
                fds.push_back({l.client, POLLIN, 0});
                fds.push_back({l.server, POLLIN, 0});
            }
            if (poll(fds.data(), fds.size(), 1000) < 0) {
                break;
            }
            if (fds[0].revents & POLLIN) {
                Link l;
                l.client = accept(m_nListen, nullptr, nullptr);
                l.server = socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in a = {};
                a.sin_family = AF_INET;
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                a.sin_port = htons(static_cast<uint16_t>(m_nServerPort));
                if (l.client >= 0 && l.server >= 0 &&
                    connect(l.server, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) {
                    links.push_back(l);
                } else {
                    close(l.client);
                    close(l.server);
                }
                continue;  // the poll list changed
            }
            std::vector<Link> kept;
            for (size_t i = 0; i < links.size(); ++i) {
                Link& l = links[i];
                bool open = true;
                char buffer[65536];
                if (fds[2 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR)) {
                    const ssize_t n = recv(l.client, buffer, sizeof(buffer), 0);
                    open = n > 0;
                    if (open) {
                        l.pending.append(buffer, static_cast<size_t>(n));
                        open = FromClient(l);
                    }
                }
                if (open && (fds[3 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR))) {
                    const ssize_t n = recv(l.server, buffer, sizeof(buffer), 0);
                    open = n > 0 && SendAll(l.client, buffer, static_cast<size_t>(n));
                }
                if (open) {
                    kept.push_back(l);
                } else {
                    close(l.client);
                    close(l.server);
                }
            }
            links.swap(kept);
        }
        for (const Link& l : links) {
            close(l.client);
            close(l.server);
        }
    }

    int m_nServerPort = 0;
    int m_nListen = -1;
    int m_nPort = 0;
    int m_Wake[2] = {-1, -1};
    std::thread m_Thread;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bCut{false};
    std::mutex m_Mutex;
    std::string m_strWord;
};

}  // namespace doc_test
