// Helpers of the plain benchmark programs that drive the databases and the command-line tools:
// files, ODBC connection texts, the private driver list with data sources, and child programs
// started without a shell.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

inline double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

inline bool WriteFile(const std::string& path, const std::string& text, mode_t mode = 0600) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (fd < 0) {
        return false;
    }
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && ok;
}

inline std::string ReadFile(const std::string& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) {
            out.append(buf, n);
        }
        std::fclose(f);
    }
    return out;
}

inline long CountLines(const std::string& path) {
    long lines = 0;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) {
            for (size_t i = 0; i < n; ++i) {
                lines += buf[i] == '\n' ? 1 : 0;
            }
        }
        std::fclose(f);
    }
    return lines;
}

// Runs a program (no shell, looked up in PATH) with stdin from a file (or /dev/null) and stdout
// to a file, the environment extended by extraEnv ("NAME=value"). The exit status, or -1 when it
// could not start or did not exit; usage, when given, receives the child's resource usage (its
// peak resident memory in ru_maxrss, kB).
inline int Run(const std::vector<std::string>& argv, const std::string& in, const std::string& out,
               const std::vector<std::string>& extraEnv = {}, struct rusage* usage = nullptr) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.empty() ? "/dev/null" : in.c_str(), O_RDONLY,
                                     0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    std::vector<std::string> envText(extraEnv);
    for (char** e = environ; *e != nullptr; ++e) {
        envText.push_back(*e);
    }
    std::vector<char*> env;
    for (std::string& e : envText) {
        env.push_back(const_cast<char*>(e.c_str()));
    }
    env.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return -1;
    }
    int status = 0;
    struct rusage own {};
    if (wait4(pid, &status, 0, usage != nullptr ? usage : &own) < 0) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The attributes of an ODBC connection text ("A=b;C=d"), keys in lower case.
inline std::map<std::string, std::string> Attributes(const std::string& text) {
    std::map<std::string, std::string> out;
    size_t p = 0;
    while (p < text.size()) {
        size_t semi = text.find(';', p);
        std::string part = text.substr(p, semi == std::string::npos ? std::string::npos : semi - p);
        size_t eq = part.find('=');
        if (eq != std::string::npos) {
            std::string key = part.substr(0, eq);
            for (char& c : key) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            out[key] = part.substr(eq + 1);
        }
        if (semi == std::string::npos) {
            break;
        }
        p = semi + 1;
    }
    return out;
}

// The driver list: the one that ODBCSYSINI names, else the Debian driver paths.
inline std::string DriverList() {
    std::string drivers;
    const char* sys = std::getenv("ODBCSYSINI");
    if (sys != nullptr && *sys != '\0') {
        drivers = ReadFile(std::string(sys) + "/odbcinst.ini");
    }
    if (drivers.empty()) {
        drivers =
            "[SQLite3]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n\n"
            "[PostgreSQL ANSI]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbca.so\n";
    }
    return drivers;
}

// A data source of odbc.ini with the attributes of a connection text (the PostgreSQL driver reads
// a data source under its own key names for the server, user and password).
inline std::string DataSource(const std::string& name, const std::string& connect) {
    static const std::map<std::string, std::string> dsnKeys = {
        {"server", "Servername"}, {"uid", "Username"}, {"pwd", "Password"}};
    std::string out = "[" + name + "]\n";
    for (const auto& a : Attributes(connect)) {
        auto key = dsnKeys.find(a.first);
        out += (key != dsnKeys.end() ? key->second : a.first) + "=" + a.second + "\n";
    }
    return out + "\n";
}

// Writes the driver list and the data sources (mode 0600: they hold the password) into folder
// and points ODBCSYSINI at it.
inline void UsePrivateOdbcList(const std::string& folder, const std::string& sources) {
    WriteFile(folder + "/odbcinst.ini", DriverList());
    WriteFile(folder + "/odbc.ini", sources);
    setenv("ODBCSYSINI", folder.c_str(), 1);
}

inline int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    return std::remove(path);
}

inline void RemoveTree(const std::string& folder) {
    nftw(folder.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace bench
