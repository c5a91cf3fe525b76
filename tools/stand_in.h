// What the two stand-ins for the exchange's tools share: each records its argument vector and
// ends with an exit code that the test chooses, optionally after a delay.
//
// Environment, with PREFIX the tool's own ("KV_LTU_CLN" or "KV_IRTSQL"):
//   PREFIX_RECORD    file that receives the arguments (argv[1] on), one a line, each ended by LF
//   PREFIX_EXIT      exit code (default 0)
//   PREFIX_DELAY_MS  milliseconds to wait after recording, before anything else (default 0)
// The stand-ins read their command line as they get it: they map no path and convert no text.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <string>

namespace stand_in {

inline const char* Setting(const std::string& prefix, const char* name) {
    return getenv((prefix + "_" + name).c_str());
}

inline int NumberSetting(const std::string& prefix, const char* name) {
    const char* text = Setting(prefix, name);
    return text != nullptr ? atoi(text) : 0;
}

// Writes argv[1..] to the record file, when one is named; false when it cannot be written.
inline bool Record(const std::string& prefix, int argc, char** argv) {
    const char* path = Setting(prefix, "RECORD");
    if (path == nullptr || *path == '\0') {
        return true;
    }
    FILE* f = fopen(path, "wb");
    if (f == nullptr) {
        return false;
    }
    for (int i = 1; i < argc; ++i) {
        fputs(argv[i], f);
        fputc('\n', f);
    }
    return fclose(f) == 0;
}

inline void Delay(const std::string& prefix) {
    int ms = NumberSetting(prefix, "DELAY_MS");
    if (ms > 0) {
        struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
        while (nanosleep(&t, &t) != 0) {
        }
    }
}

// Copies the file source to target byte for byte; false when either cannot be opened.
inline bool CopyFile(const char* source, const char* target) {
    FILE* in = fopen(source, "rb");
    if (in == nullptr) {
        return false;
    }
    FILE* out = fopen(target, "wb");
    if (out == nullptr) {
        fclose(in);
        return false;
    }
    char buf[4096];
    size_t n;
    bool ok = true;
    while ((n = fread(buf, 1, sizeof buf, in)) > 0) {
        ok = ok && fwrite(buf, 1, n, out) == n;
    }
    fclose(in);
    return fclose(out) == 0 && ok;
}

}  // namespace stand_in
