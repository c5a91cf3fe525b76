// CcmdRun: the record library's program runner. Run starts one outside program, waits for it at
// most a time-out and gives back a code.
//
// The program is started with posix_spawn from an argument vector that the command line splits
// into by the Windows C runtime's rules, never through a shell:
//   - words are separated by blanks and tabs outside double quotes;
//   - 2n backslashes before a double quote give n backslashes and the quote opens or closes a
//     quoted part; 2n+1 backslashes before a double quote give n backslashes and a literal quote;
//     backslashes before anything else are literal;
//   - inside a quoted part, two double quotes give one literal quote and the part stays open;
//   - a quoted part may be empty ("" is an empty word).
// With a program given, argv[0] is the program (a system path text, mapped to the native path,
// started with posix_spawn) and every word of the command line is an argument. With none, the
// command line's first word is the program, read as the Windows C runtime reads a program name
// (double quotes group, backslashes are literal): a word holding '\' or '/' is a path (mapped to
// the native path, posix_spawn), a bare name is looked up on PATH (posix_spawnp).
//
// The child gets a process group of its own, the host's environment, stdout and stderr, and
// standard input on /dev/null, or a pipe that carries the text `input` and then ends (the archiver
// reads its password there). The folder (a system path text, mapped) is its working folder. The
// creation flags of Windows (CREATE_NO_WINDOW) have no effect here.
//
// A program that is ended on its time-out (m_bLeaveRunning not set) is started by a small reaper
// process of its own run, the subreaper of everything the program starts: whatever leaves the
// program's process group or session, or loses its parent, is adopted by the reaper, never by
// the host, and on the time-out the reaper ends every descendant (SIGTERM, SIGKILL after the
// grace) and reaps it before Run returns. The host never becomes a subreaper: its own orphans and
// its other children's exit statuses are untouched.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/gridmoor/export.h"
#include "platform/win32/types.h"

// Results of Run besides 0 (the program ended with exit code 0):
//   CMDRUN_NOTHING_TO_RUN   no program and an empty command line, or input too long for a pipe
//   CMDRUN_TIMEOUT          the time-out ran out (the child was ended, or left running)
//   CMDRUN_EXIT_BASE - n    the program ended with exit code n (1..255)
//   CMDRUN_SIGNAL_BASE - s  the program was ended by signal s
//   CMDRUN_START_BASE - e   the program could not be started (e: the errno value, e.g. 2 for a
//                           program or folder that does not exist)
#define CMDRUN_NOTHING_TO_RUN (-6)
#define CMDRUN_TIMEOUT (-258)
#define CMDRUN_EXIT_BASE (-1000)
#define CMDRUN_SIGNAL_BASE (-2000)
#define CMDRUN_START_BASE (-3000)

// A child that outlasts its time-out gets SIGTERM (it and all it started), then after this grace
// SIGKILL, and is reaped before Run returns.
#define CMDRUN_KILL_GRACE_MS 2000u

// The argument vector of a command line by the rules above; programWord: the first word is read
// as a program name.
GRIDMOOR_API std::vector<std::string> gfSplitCommandLine(const char* line, bool programWord);

// text as one word of a command line: unchanged when it holds no blank, tab or double quote and
// is not empty, else enclosed in double quotes with its quotes and the backslashes before them
// escaped, so the splitting above gives text back.
GRIDMOOR_API std::string gfQuoteArgument(const char* text);

class GRIDMOOR_API CcmdRun {
  public:
    CcmdRun() {}
    // Reaps the children left running that have ended since (never waits for one).
    virtual ~CcmdRun();
    virtual int Init() { return 0; }
    virtual int Free() { return 0; }
    CcmdRun(const CcmdRun&) = delete;
    CcmdRun& operator=(const CcmdRun&) = delete;

    // Starts program (or the command line's first word when program is null or empty) with the
    // command line's words, in folder (null or empty: the host's working folder), and waits at
    // most timeoutMs (INFINITE: no limit). input, when not null, is the child's standard input.
    // Result: 0, or a negative code listed above.
    int Run(const char* program, const char* cmdLine, const char* folder, DWORD flags,
            DWORD timeoutMs, const char* input = nullptr);

    // When set, a child that outlasts the time-out is left running (Run still returns
    // CMDRUN_TIMEOUT), as Windows leaves a program whose wait ran out. Such a child is reaped
    // once it has ended: by the next Run of any runner, or by the destructor of any runner,
    // whichever comes first (waitpid with WNOHANG; no zombie stays beyond that).
    bool m_bLeaveRunning = false;

    // Process id of the program of the last Run (0 before the first start or when none started).
    pid_t m_nLastPid = 0;
};
