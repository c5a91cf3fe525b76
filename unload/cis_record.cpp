#include "unload/cis_record.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/vantilo/log.h"
#include "platform/vantilo/paths.h"
#include "platform/vantilo/text.h"
#include "platform/vantilo/unl.h"
#include "platform/win32/path.h"
#include "unload/ivc_record.h"

namespace {

// The report's texts, in the reports' own encoding (CP1251).
const char kDateDefault[] = "\xC4\xE0\xF2\xE0      ";  // "Дата" and six blanks: 10 bytes
const char kSubscriberKey[] = "\xC0\xE1\xEE\xED\xE5\xED\xF2 \"\xC0\"";  // Абонент "А"
const char kDialKey[] = "\xCD\xE0\xE1\xEE\xF0:";                        // Набор:
constexpr int kDateLength = 10;
constexpr size_t kSubscriberSize = 12;  // the value, "|0|" and the terminator

void Log(int code, const char* text) {
    gfWriteLogItem(kDravolinUnloadLog, code, "CcisRecord::PreConvert()", text);
}

// One line of f without its line end into line; false at the end of the file.
bool ReadLine(FILE* f, std::string& line) {
    line.clear();
    int c;
    while ((c = fgetc(f)) != EOF && c != '\n') {
        line += static_cast<char>(c);
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return c != EOF || !line.empty();
}

}  // namespace

CcisRecord::~CcisRecord() {}

const char* CcisRecord::PreConvert(const char* file) {
    if (file == nullptr) {
        return file;
    }
    char output[GF_PATH_SIZE];
    if (gfMakeFileExt(output, file, ".unl") < 0) {
        return file;
    }
    FILE* in = win32::OpenFile(file, "rb");
    if (in == nullptr) {
        return file;
    }
    // The output is created before anything is read: a report without data lines must not
    // leave an older file of the same name to be loaded.
    FILE* out = win32::OpenFile(output, "wb+");
    if (out == nullptr) {
        fclose(in);
        Log(-2, "the unl file cannot be created");
        return file;
    }
    char date[48];  // room for any three ints; the first 10 bytes are put into the lines
    memcpy(date, kDateDefault, kDateLength + 1);
    char subscriber[kSubscriberSize] = "";
    int y = 0, m = 0, d = 0;
    bool dateKnown = false;
    bool readAny = false;
    bool ok = true;
    const int keyLength = static_cast<int>(strlen(kSubscriberKey));
    std::string text;
    std::vector<char> line;
    while (ok && ReadLine(in, text)) {
        readAny = true;
        if (!text.empty() && text[0] == '|') {
            if (dateKnown && y > 0 && m > 0 && d > 0) {
                snprintf(date, sizeof date, "%04d-%02d-%02d", y, m, d);
            }
            // A copy of the line with room for the date and the subscriber.
            line.assign(text.begin(), text.end());
            line.resize(text.size() + kDateLength + kSubscriberSize + 2, '\0');
            int room = static_cast<int>(line.size() - text.size() - 1);
            char* p = line.data();
            if (gfInsertReplace(p, date, 0, kVtInsert, kDateLength, static_cast<int>(text.size()),
                                room) < 0) {
                continue;
            }
            if (subscriber[0] != '\0' && gfInsFieldInUnl(p, subscriber, 1, '|', room) < 0) {
                continue;
            }
            const int end = gfUnlGetFieldOffset(p, 4, nullptr, '|', kUnlLineEnd);
            if (end > 19) {
                ++room;  // the blanks removed give room back; a room of 0 would refuse
                gfRemoveThisChar(p, 19, end, ' ', room);
            }
            const size_t n = strlen(p);
            ok = fwrite(p, 1, n, out) == n && fwrite("\r\n", 1, 2, out) == 2;
            continue;
        }
        int a = 0, b = 0, c = 0;
        if (sscanf(text.c_str(), "%d/%d/%d", &a, &b, &c) == 3) {
            y = a;
            m = b;
            d = c;
            dateKnown = true;
            continue;
        }
        int len = keyLength + 9;
        const int at = gfKeyValue(text.c_str(), kSubscriberKey, len, ':', '\r');
        if (at >= 0) {
            if (static_cast<size_t>(len) + 4 > kSubscriberSize) {
                // Cut, it would be another subscriber's number: the lines below get none.
                subscriber[0] = '\0';
                Log(-5, "a subscriber number too long: the section gets no subscriber");
            } else {
                snprintf(subscriber, sizeof subscriber, "%.*s|0|", len, text.c_str() + at);
            }
        } else if (at == kVtNoRoom) {
            subscriber[0] = '\0';
            Log(-5, "a subscriber number too long: the section gets no subscriber");
        } else if (strstr(text.c_str(), kDialKey) != nullptr) {
            subscriber[0] = '\0';
        }
    }
    fclose(in);
    if (fclose(out) != 0 || !ok) {
        Log(-2, "the unl file cannot be written");
        return file;
    }
    CloseCdrFile();
    if (!readAny) {
        return file;
    }
    const size_t n = strlen(output);
    if (AllocBinBuffer(nullptr, static_cast<unsigned>(n + 1)) < 0) {
        return file;
    }
    memcpy(m_pBinBuffer, output, n + 1);
    return m_pBinBuffer;
}
