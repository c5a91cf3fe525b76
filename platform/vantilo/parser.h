// CParser: reads a text file line by line and hands every line to a callback or, without one, to
// the per-line hook ParseLine of a derived class; optionally it writes an output file of the lines
// the callback makes.
//
// Lines end at LF; a CR before the LF belongs to the line end, and a last line without LF is a line
// too. A line is handed over without its line end and whole, whatever its length: one that does
// not fit the caller's line buffer is handed over from a buffer of the parser's own, never split.
//
// Two guards a caller may set for files it does not trust: a longest line (m_nMaxLineLength), a
// longer line being skipped to its end and logged, and m_bRegularOnly, which reads only a regular
// file named directly (no symbolic link, FIFO, device or folder).
//
// Slots (after CBaseClass's 0 to 3): 4 OnOpen, 5 OnClose, 6 KeepReading, 7 ReadRotor, 8 ParseLine,
// 9/10 SearchTokenValue, 11 GetTokenValue, 12 ParseTag, 13 ReadTokenValue, 14 FileWalker, 15
// OnError. The token slots have no behaviour in this library: they find nothing.
#pragma once

#include "framework/base_class.h"
#include "platform/vantilo/export.h"
#include "platform/vantilo/sstring.h"

class CParser;

// Makes the output line for one input line: writes a NUL-terminated text into output (at most
// outputSize bytes with the terminator, without a line end) and returns a value of 0 or more; the
// parser then writes that text followed by the input line's own line end. a and b are ReadRotor's
// two numbers. A negative result means the callback made no line: the input line is written
// unchanged, so no line is lost.
typedef int (*CParserLineCallback)(const char* line, char* output, int outputSize, int a, int b,
                                   CParser* parser);

class VANTILO_API CParser : public CBaseClass {
  public:
    CParser() {}
    CParser(const CParser&) = delete;
    CParser& operator=(const CParser&) = delete;
    ~CParser() override {}

    // Slot 3: empties the two stored texts.
    int Free() override;

    // Slot 4: called before the first line of a file is read; 0 here.
    virtual int OnOpen(const char*) { return 0; }
    // Slot 5: called after the last line with the number of lines read; 0 here.
    virtual int OnClose(int) { return 0; }
    // Slot 6: asked before each line; reading goes on while it is not 0. 1 here.
    virtual int KeepReading() { return 1; }

    // Slot 7: reads source line by line. Each line is copied into buffer (size bytes) when it fits
    // there with its terminator, else into a buffer of the parser's own, and handed to callback
    // when one is given, else to ParseLine. With a target (opened with mode, "wb+" when mode is
    // null or empty) the output lines are written there: the callback's line with the input's line
    // end, or without a callback each input line unchanged. The callback's output room is the
    // line's length plus size plus 1, so it may insert up to size bytes.
    // count gets the number of lines read. Returns that number; -6 for a null source; -2 when the
    // source does not open (or, with m_bRegularOnly, is no regular file: logged); -5 when the
    // target does not open or a write fails (a target the call created is then removed, so no
    // half-written file is left); -9 when a line longer than m_nMaxLineLength meets a target (it
    // cannot be copied; the target is removed likewise); -11 memory. Without a target such a line
    // is logged, not handed over, and reading goes on after its end.
    virtual int ReadRotor(const char* source, const char* target, const char* mode, char* buffer,
                          int size, int a, int b, int& count,
                          CParserLineCallback callback = nullptr);
    // Slot 8: the per-line hook: one line without its line end. 0 here.
    virtual int ParseLine(const char*) { return 0; }
    // Slots 9 to 14: token lookups and a folder walk; nothing found (-1) and nothing walked (0).
    virtual int SearchTokenValue(const char*, const char*, CSString&) { return -1; }
    virtual int SearchTokenValue(const char*, const char*, char*, int) { return -1; }
    virtual int GetTokenValue(const char*, CSString&) { return -1; }
    virtual int ParseTag(const char*) { return -1; }
    virtual int ReadTokenValue(const char*, CSString&) { return -1; }
    virtual int FileWalker(const char*, const char*) { return 0; }
    // Slot 15: called when a pass fails, with its code; 0 here.
    virtual int OnError(int) { return 0; }

    // Stores text as the parser's text number index (0 or 1) for the callbacks to read. Returns
    // the text's length; -7 for another index; -11 memory.
    int StoreStrValue(int index, const char* text);
    // Text number index; "" when none was stored (never null).
    const char* GetStrValue(int index) const;

    // Longest line in bytes (without its line end) that is handed over; 0 no bound.
    int m_nMaxLineLength = 0;
    // Reads only a regular file that the source names directly.
    bool m_bRegularOnly = false;
    // Where refused files and lines are logged (empty: nowhere).
    CSString m_strLogFile;

  private:
    CSString m_strValues[2];
};
