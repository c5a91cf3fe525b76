#include "platform/win32/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/casefold.h"
#include "platform/win32/codepage.h"

namespace {

constexpr const char* kDefaultFile = "/etc/korvanta/registry.reg";
constexpr uintptr_t kRootBase = 0x80000000u;

struct RootName {
    const char* longName;
    const char* shortName;
};
// Indexed by HKEY value - 0x80000000.
const RootName kRoots[] = {
    {"HKEY_CLASSES_ROOT", "HKCR"},
    {"HKEY_CURRENT_USER", "HKCU"},
    {"HKEY_LOCAL_MACHINE", "HKLM"},
    {"HKEY_USERS", "HKU"},
};
// Bounds the table and also the range of root handles, 0x80000000 to 0x80000003. KeyOf, NewHandle
// and RegCloseKey all test against it, so a row added to kRoots turns one more handle value into a
// root.
constexpr int kRootCount = sizeof(kRoots) / sizeof(kRoots[0]);

// The one comparison used for root names, key paths and value names, so that these follow the same
// case rule throughout.
bool Same(const std::string& a, const std::string& b) {
    return win32::detail::FoldEqual(a.data(), a.size(), b.data(), b.size());
}

// Accepts the long and the short form, so [HKLM\X] and [HKEY_LOCAL_MACHINE\X] name the same key.
// Returns -1 for an unknown name, which Parse stores as the section's root.
int RootIndex(const std::string& name) {
    for (int i = 0; i < kRootCount; ++i) {
        if (Same(name, kRoots[i].longName) || Same(name, kRoots[i].shortName)) {
            return i;
        }
    }
    return -1;
}

// A key path without empty components: "a\\b\" -> "a\b".
std::string NormalKey(const std::string& text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        size_t j = text.find('\\', i);
        if (j == std::string::npos) {
            j = text.size();
        }
        if (j > i) {
            if (!out.empty()) {
                out += '\\';
            }
            out.append(text, i, j - i);
        }
        i = j + 1;
    }
    return out;
}

struct Value {
    bool isDefault = false;
    std::string name;
    DWORD type = REG_SZ;
    bool hexForm = false;  // written as hex: or hex(n): bytes
    std::string text;      // a "..." REG_SZ
    DWORD number = 0;      // a dword: value
    std::string data;      // the bytes of a hex form, its texts in code page 1251
};

// One logical line of the file (a hex value may go on over continuation lines): its bytes in the
// file's own encoding, kept as read unless its value changed.
struct Line {
    std::string raw;   // without the last line terminator; inner ones included
    std::string term;  // the terminator as read (empty at the end of the file, or for a new line)
    bool isValue = false;
    bool changed = false;
    Value value;
};

struct Section {
    std::string header;  // the text between the brackets, as read or made
    bool read = false;   // head holds the [section] line as read
    Line head;
    int root = -1;     // -1: a root this layer does not know; the section is unreachable
    std::string path;  // normalised key path below the root
    std::vector<Line> lines;
};

// How the file is written: its header and its encoding.
enum class Encoding { kCp1251, kUtf8, kUtf16le };

const char kRegedit4[] = "REGEDIT4";
const char kVersion5[] = "Windows Registry Editor Version 5.00";

struct Model {
    bool version5 = false;  // "Windows Registry Editor Version 5.00"
    Encoding encoding = Encoding::kCp1251;
    bool bom = false;
    bool hasHeader = false;  // head is the header line as read (its BOM included)
    Line head;
    std::string eol = "\n";      // of new lines, in code page 1251
    std::vector<Line> preamble;  // lines between the header and the first section
    std::vector<Section> sections;
};

void Report(const std::string& file, int lineNo, const char* why) {
    std::fprintf(stderr, "registry %s: line %d skipped: %s\n", file.c_str(), lineNo, why);
}

// A text of the system's code page in the file's encoding.
std::string Encode(const Model& m, const std::string& text) {
    switch (m.encoding) {
        case Encoding::kUtf8:
            return win32::Cp1251ToUtf8(text);
        case Encoding::kUtf16le:
            return win32::Cp1251ToUtf16le(text);
        default:
            return text;
    }
}

// Bytes of the file's encoding as a text of the system's code page; false when they hold a
// character the code page cannot or are malformed.
bool Decode(Encoding encoding, const std::string& bytes, std::string* out) {
    switch (encoding) {
        case Encoding::kUtf8:
            return win32::Utf8ToCp1251(bytes, out);
        case Encoding::kUtf16le:
            return win32::Utf16leToCp1251(bytes, out);
        default:
            *out = bytes;
            return true;
    }
}

// Reads a quoted text starting at s[i] == '"'; on success i is past the closing quote.
bool ReadQuoted(const std::string& s, size_t& i, std::string* out) {
    ++i;
    out->clear();
    while (i < s.size()) {
        char c = s[i++];
        if (c == '"') {
            return true;
        }
        if (c == '\\') {
            if (i >= s.size()) {
                return false;
            }
            char e = s[i++];
            if (e == '\\' || e == '"') {
                *out += e;
            } else if (e == 'n') {
                *out += '\n';
            } else if (e == 'r') {
                *out += '\r';
            } else {
                return false;
            }
            continue;
        }
        *out += c;
    }
    return false;
}

void SkipBlanks(const std::string& s, size_t& i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) {
        ++i;
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = static_cast<char>(c | 0x20);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Reads hex digits at s[i]; false when there are none or more than maxDigits.
bool ReadHex(const std::string& s, size_t& i, size_t maxDigits, DWORD* out) {
    size_t start = i;
    DWORD n = 0;
    while (i < s.size() && HexDigit(s[i]) >= 0) {
        n = n * 16 + static_cast<DWORD>(HexDigit(s[i++]));
    }
    *out = n;
    return i > start && i - start <= maxDigits;
}

// The bytes of a hex value: two-digit bytes separated by commas, blanks around them allowed.
bool ReadHexBytes(const std::string& s, size_t i, std::string* out) {
    out->clear();
    SkipBlanks(s, i);
    if (i == s.size()) {
        return true;  // no bytes
    }
    for (;;) {
        SkipBlanks(s, i);
        DWORD b = 0;
        size_t start = i;
        if (!ReadHex(s, i, 2, &b) || i - start != 2) {
            return false;
        }
        *out += static_cast<char>(b);
        SkipBlanks(s, i);
        if (i == s.size()) {
            return true;
        }
        if (s[i++] != ',') {
            return false;
        }
    }
}

// Parses a value line (continuation lines joined); null reason on success. In a Version 5.00
// file the texts of hex(1), hex(2) and hex(7) values are UTF-16LE; they become code page 1251.
const char* ParseValue(const std::string& s, bool version5, Value* v) {
    size_t i = 0;
    if (s[0] == '@') {
        v->isDefault = true;
        i = 1;
    } else if (!ReadQuoted(s, i, &v->name)) {
        return "bad value name";
    }
    SkipBlanks(s, i);
    if (i >= s.size() || s[i] != '=') {
        return "no '=' after the value name";
    }
    ++i;
    SkipBlanks(s, i);
    if (i < s.size() && s[i] == '"') {
        if (!ReadQuoted(s, i, &v->text)) {
            return "bad text value";
        }
        SkipBlanks(s, i);
        if (i != s.size()) {
            return "text after the value";
        }
        v->type = REG_SZ;
        return nullptr;
    }
    if (s.compare(i, 6, "dword:") == 0) {
        i += 6;
        DWORD n = 0;
        bool digits = ReadHex(s, i, 8, &n);
        SkipBlanks(s, i);
        if (!digits || i != s.size()) {
            return "bad dword value";
        }
        v->type = REG_DWORD;
        v->number = n;
        return nullptr;
    }
    if (s.compare(i, 3, "hex") == 0) {
        i += 3;
        DWORD type = REG_BINARY;
        if (i < s.size() && s[i] == '(') {
            ++i;
            if (!ReadHex(s, i, 8, &type) || i >= s.size() || s[i] != ')') {
                return "bad hex value type";
            }
            ++i;
        }
        if (i >= s.size() || s[i] != ':') {
            return "bad hex value";
        }
        std::string bytes;
        if (!ReadHexBytes(s, i + 1, &bytes)) {
            return "bad hex value";
        }
        bool isText = type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
        if (version5 && isText && !win32::Utf16leToCp1251(bytes, &bytes)) {
            return "a character code page 1251 cannot hold, or a cut UTF-16 text";
        }
        v->type = type;
        v->hexForm = true;
        v->data = bytes;
        return nullptr;
    }
    return "unsupported value type";
}

// True when bytes are well-formed UTF-8 (whatever their characters).
bool ValidUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        size_t n = b < 0x80             ? 1
                   : (b & 0xE0) == 0xC0 ? 2
                   : (b & 0xF0) == 0xE0 ? 3
                   : (b & 0xF8) == 0xF0 ? 4
                                        : 0;
        if (n == 0 || i + n > s.size()) {
            return false;
        }
        for (size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += n;
    }
    return true;
}

// One line of the file as it lies in it.
struct RawLine {
    std::string bytes;  // without its terminator
    std::string term;
};

// Splits the file into lines by the encoding's line feed; a CR before it belongs to the
// terminator.
std::vector<RawLine> SplitLines(const std::string& content, size_t from, Encoding encoding) {
    std::vector<RawLine> lines;
    const size_t unit = encoding == Encoding::kUtf16le ? 2 : 1;
    auto isChar = [&](size_t at, char c) {
        return at + unit <= content.size() && content[at] == c &&
               (unit == 1 || content[at + 1] == 0);
    };
    size_t start = from;
    for (size_t at = from; at < content.size(); at += unit) {
        if (!isChar(at, '\n')) {
            continue;
        }
        size_t end = at;
        if (end >= start + unit && isChar(end - unit, '\r')) {
            end -= unit;
        }
        lines.push_back({content.substr(start, end - start), content.substr(end, at + unit - end)});
        start = at + unit;
    }
    if (start < content.size()) {
        lines.push_back({content.substr(start), std::string()});
    }
    return lines;
}

std::string Trim(const std::string& raw) {
    size_t a = raw.find_first_not_of(" \t");
    size_t b = raw.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : raw.substr(a, b - a + 1);
}

// A value line that goes on in the next line: a hex value ending with a backslash.
bool Continues(const std::string& s) {
    return !s.empty() && s.back() == '\\' && (s[0] == '"' || s[0] == '@') &&
           s.find("=hex") != std::string::npos;
}

Model Parse(const std::string& file, const std::string& content) {
    Model m;
    size_t from = 0;
    if (content.compare(0, 2, "\xff\xfe") == 0) {
        m.encoding = Encoding::kUtf16le;
        m.bom = true;
        from = 2;
    } else if (content.compare(0, 3, "\xef\xbb\xbf") == 0) {
        m.encoding = Encoding::kUtf8;
        m.bom = true;
        from = 3;
    } else if (content.compare(0, sizeof(kVersion5) - 1, kVersion5) == 0) {
        // Version 5.00 saved without a BOM: UTF-8 when it reads as such.
        if (ValidUtf8(content)) {
            m.encoding = Encoding::kUtf8;
        }
    }
    const std::vector<RawLine> raws = SplitLines(content, from, m.encoding);
    std::vector<Line>* target = &m.preamble;
    bool dead = false;  // inside a section that cannot be read: its values are skipped
    for (size_t n = 0; n < raws.size();) {
        const int lineNo = static_cast<int>(n) + 1;
        Line line;
        line.raw = raws[n].bytes;
        line.term = raws[n].term;
        std::string text;
        bool readable = Decode(m.encoding, raws[n].bytes, &text);
        ++n;
        std::string s = Trim(text);
        while (readable && Continues(s) && n < raws.size()) {
            std::string more;
            readable = Decode(m.encoding, raws[n].bytes, &more);
            s.pop_back();
            s = Trim(s + Trim(more));
            line.raw += line.term + raws[n].bytes;
            line.term = raws[n].term;
            ++n;
        }
        if (lineNo == 1) {
            if (n == 1 && !line.term.empty()) {
                m.eol =
                    line.term.size() > (m.encoding == Encoding::kUtf16le ? 2u : 1u) ? "\r\n" : "\n";
            }
            if (readable && (s == kRegedit4 || s == kVersion5)) {
                m.version5 = s == kVersion5;
                m.hasHeader = true;
                m.head = line;
                if (m.bom) {
                    m.head.raw = content.substr(0, from) + m.head.raw;
                }
                continue;
            }
            m.version5 = m.encoding == Encoding::kUtf16le;
            Report(file, lineNo, "no REGEDIT4 or Version 5.00 header");
        }
        if (!readable) {
            Report(file, lineNo,
                   "a character code page 1251 cannot hold, or bytes of no character");
            target->push_back(line);
            continue;
        }
        if (s.empty() || s[0] == ';') {
            target->push_back(line);
            continue;
        }
        if (s[0] == '[') {
            Section sec;
            if (s.back() != ']' || s.size() < 3) {
                Report(file, lineNo, "bad key line");
                target->push_back(line);
                dead = true;  // its values belong to no key this layer can name
                continue;
            }
            sec.header = s.substr(1, s.size() - 2);
            sec.read = true;
            sec.head = line;
            size_t cut = sec.header.find('\\');
            sec.root = RootIndex(sec.header.substr(0, cut));
            sec.path = cut == std::string::npos ? std::string() : NormalKey(sec.header.substr(cut));
            dead = sec.root < 0;
            if (dead) {
                Report(file, lineNo, "unknown root key");
            }
            m.sections.push_back(sec);
            target = &m.sections.back().lines;
            continue;
        }
        if (s[0] == '@' || s[0] == '"') {
            const char* why =
                m.sections.empty() ? "value outside a key" : ParseValue(s, m.version5, &line.value);
            if (why == nullptr && !dead) {
                line.isValue = true;
            } else if (why != nullptr) {
                Report(file, lineNo, why);
            }
            target->push_back(line);
            continue;
        }
        Report(file, lineNo, "not a key, value or comment");
        target->push_back(line);
    }
    return m;
}

// The inverse of ReadQuoted. Line breaks must be escaped because Parse cuts the file at '\n'
// before it looks at quotes.
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// A value written by this layer (a REG_SZ or a REG_DWORD), in code page 1251.
std::string Format(const Value& v) {
    std::string out = v.isDefault ? std::string("@") : "\"" + Escape(v.name) + "\"";
    out += '=';
    if (v.type == REG_DWORD) {
        char buf[16];
        std::snprintf(buf, sizeof(buf), "dword:%08x", v.number);
        out += buf;
    } else {
        out += "\"" + Escape(v.text) + "\"";
    }
    return out;
}

// The file in its own form and encoding: every line read and not changed keeps its bytes; the
// changed and new lines are written in the file's encoding.
std::string Serialize(const Model& m) {
    const std::string eol = Encode(m, m.eol);
    auto put = [&](std::string* out, const Line& l, const std::string& made) {
        *out += made.empty() ? l.raw : Encode(m, made);
        *out += l.term.empty() ? eol : l.term;
    };
    std::string out;
    if (m.hasHeader) {
        put(&out, m.head, std::string());
    } else {
        if (m.bom) {
            out = m.encoding == Encoding::kUtf16le ? "\xff\xfe" : "\xef\xbb\xbf";
        }
        out += Encode(m, m.version5 ? kVersion5 : kRegedit4) + eol;
    }
    auto putLines = [&](const std::vector<Line>& lines) {
        for (const Line& l : lines) {
            put(&out, l, l.isValue && l.changed ? Format(l.value) : std::string());
        }
    };
    putLines(m.preamble);
    for (const Section& s : m.sections) {
        put(&out, s.head, s.read ? std::string() : "[" + s.header + "]");
        putLines(s.lines);
    }
    return out;
}

// An open key as the handles know it. The path is kept without empty components, like
// Section::path, so that the two can be compared directly.
struct Key {
    int root;
    std::string path;
};

bool IsKey(const Section& s, const Key& k) {
    return s.root == k.root && Same(s.path, k.path);
}

class Registry {
  public:
    // Guards the model, the cached file state and the handle table. The methods do not lock it
    // themselves, so a caller must hold it from KeyOf until it has finished with a Line pointer
    // from FindValue.
    std::mutex mu;

    // Brings the cache up to date with the file; call with mu held.
    void Refresh() {
        // Read on each call, so a changed variable takes effect at once: the new name differs from
        // file_ and forces a reload. An empty variable counts as unset.
        const char* env = std::getenv("KORVANTA_REGISTRY");
        std::string file = env != nullptr && *env != '\0' ? env : kDefaultFile;
        struct stat st;
        bool exists = stat(file.c_str(), &st) == 0;
        // Size and modification time show an edit in place; device and inode show a file that was
        // replaced by a rename, as Write does. A missing file is a valid state too, and it stays
        // cached until the file appears.
        if (valid_ && file == file_ && exists == exists_ &&
            (!exists || (st.st_dev == stat_.st_dev && st.st_ino == stat_.st_ino &&
                         st.st_size == stat_.st_size && st.st_mtim.tv_sec == stat_.st_mtim.tv_sec &&
                         st.st_mtim.tv_nsec == stat_.st_mtim.tv_nsec))) {
            return;
        }
        file_ = file;
        exists_ = exists;
        // These stat data were taken before the file is read. If another process writes during the
        // read, the later stat differs from them and the next call parses again.
        stat_ = st;
        model_ = Model();
        valid_ = true;
        unreadable_ = false;
        if (!exists) {
            return;
        }
        FILE* f = std::fopen(file.c_str(), "rb");
        if (f == nullptr) {
            std::fprintf(stderr, "registry %s: cannot be read\n", file.c_str());
            unreadable_ = true;
            return;
        }
        std::string content;
        char buf[8192];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) {
            content.append(buf, n);
        }
        bool failed = std::ferror(f) != 0;
        std::fclose(f);
        if (failed) {
            std::fprintf(stderr, "registry %s: cannot be read\n", file.c_str());
            unreadable_ = true;
            return;
        }
        model_ = Parse(file, content);
    }

    void Invalidate() { valid_ = false; }

    // A key exists when a section names it or a key below it. A section for Soft\App\Run makes
    // Soft\App exist, but not Soft\Ap, since the character after that prefix is 'p' and not a
    // backslash. Roots always exist, even without a file.
    bool KeyExists(const Key& k) const {
        if (k.path.empty()) {
            return true;
        }
        for (const Section& s : model_.sections) {
            if (s.root != k.root) {
                continue;
            }
            if (Same(s.path, k.path) ||
                (s.path.size() > k.path.size() && s.path[k.path.size()] == '\\' &&
                 Same(s.path.substr(0, k.path.size()), k.path))) {
                return true;
            }
        }
        return false;
    }

    // The value's line (the last one when the file repeats it), or null.
    Line* FindValue(const Key& k, const char* name) {
        // A null or empty name asks for the default value. Sections and lines are searched from
        // the end, so the last entry wins when the file repeats a value. The pointer leads into
        // model_ and is valid until the model is changed or reloaded.
        bool isDefault = name == nullptr || *name == '\0';
        for (size_t i = model_.sections.size(); i-- > 0;) {
            Section& s = model_.sections[i];
            if (!IsKey(s, k)) {
                continue;
            }
            for (size_t j = s.lines.size(); j-- > 0;) {
                Line& l = s.lines[j];
                if (l.isValue && l.value.isDefault == isDefault &&
                    (isDefault || Same(l.value.name, name))) {
                    return &l;
                }
            }
        }
        return nullptr;
    }

    Section& AddSection(const Key& k) {
        std::vector<Line>& last =
            model_.sections.empty() ? model_.preamble : model_.sections.back().lines;
        // A formatted value line has an empty raw text as well, so isValue is needed to tell it
        // from a blank line. The list is referenced before the new section is added, because
        // push_back may move the sections.
        if (last.empty() || !last.back().raw.empty() || last.back().isValue) {
            last.push_back(Line());  // a blank line before each key, as regedit writes
        }
        Section s;
        s.root = k.root;
        s.path = k.path;
        s.header = kRoots[k.root].longName;
        if (!k.path.empty()) {
            s.header += "\\" + k.path;
        }
        model_.sections.push_back(s);
        return model_.sections.back();
    }

    // Sets a value: in its line when present, else after the last value of its key.
    void SetValue(const Key& k, const char* name, const Value& v) {
        if (Line* l = FindValue(k, name)) {
            // FindValue gave the last entry, the one that lookups return, so replacing it is
            // enough. Earlier repeats stay in the file as they are.
            Value keep = v;
            keep.name = l->value.name;  // the name keeps the case in the file
            l->value = keep;
            l->changed = true;
            return;
        }
        Section* sec = nullptr;
        // Takes the last section of the key, so that a new value joins the entries that win a
        // lookup.
        for (size_t i = model_.sections.size(); i-- > 0;) {
            if (IsKey(model_.sections[i], k)) {
                sec = &model_.sections[i];
                break;
            }
        }
        if (sec == nullptr) {
            sec = &AddSection(k);
        }
        // For the lines value, comment, value, blank this gives 3, so the new line goes before the
        // blank one that separates the keys. Without a value it stays 0, directly below the
        // header.
        size_t at = 0;
        for (size_t j = 0; j < sec->lines.size(); ++j) {
            if (sec->lines[j].isValue) {
                at = j + 1;
            }
        }
        Line line;
        line.isValue = true;
        line.changed = true;
        line.value = v;
        sec->lines.insert(sec->lines.begin() + static_cast<long>(at), line);
    }

    // Removes each repeat in each section of the key. If one were left, FindValue would return it
    // and the deleted value would seem to come back with an older setting. Going backwards keeps
    // the remaining indexes right while lines are erased.
    bool DeleteValue(const Key& k, const char* name) {
        bool isDefault = name == nullptr || *name == '\0';
        bool found = false;
        for (Section& s : model_.sections) {
            if (!IsKey(s, k)) {
                continue;
            }
            for (size_t j = s.lines.size(); j-- > 0;) {
                const Line& l = s.lines[j];
                if (l.isValue && l.value.isDefault == isDefault &&
                    (isDefault || Same(l.value.name, name))) {
                    s.lines.erase(s.lines.begin() + static_cast<long>(j));
                    found = true;
                }
            }
        }
        return found;
    }

    // Writes the model to the file; on failure the cache is dropped so that the next call sees
    // the file as it is. Returns a registry code.
    LONG Save() {
        if (unreadable_) {  // writing now would replace settings this process never saw
            valid_ = false;
            return ERROR_ACCESS_DENIED;
        }
        std::string target = file_;
        // realpath gives null when the file does not exist yet; file_ is then the target and Write
        // creates it.
        char* real = realpath(file_.c_str(), nullptr);  // write through a link, not over it
        if (real != nullptr) {
            target = real;
            std::free(real);
        }
        LONG code = Write(target, Serialize(model_));
        // The model already holds the change that could not be written. Dropping the cache keeps
        // later calls from returning a setting that is not in the file.
        if (code != ERROR_SUCCESS) {
            valid_ = false;
            return code;
        }
        // The rename gave the file a new inode and time. Taking them over here spares the next
        // Refresh from parsing what this process has just written.
        struct stat st;
        exists_ = stat(file_.c_str(), &st) == 0;
        stat_ = st;
        return ERROR_SUCCESS;
    }

    std::map<uintptr_t, Key> handles;
    uintptr_t nextHandle = 0x1000;

  private:
    // Missing rights and a read-only file system count as access denied; other errors, such as a
    // full disk, become a write fault.
    static LONG CodeFor(int err) {
        return err == EACCES || err == EPERM || err == EROFS ? ERROR_ACCESS_DENIED
                                                             : ERROR_WRITE_FAULT;
    }

    // Creates the missing folders of path (mode 0700).
    static int MakeFolders(const std::string& folder) {
        struct stat st;
        // Ends the recursion at the nearest folder that exists. For /a/b/c with /a present it goes
        // up to /a, then creates /a/b and /a/b/c on the way back.
        if (folder.empty() || stat(folder.c_str(), &st) == 0) {
            return 0;
        }
        size_t cut = folder.find_last_of('/');
        if (cut != std::string::npos && cut > 0) {
            if (int err = MakeFolders(folder.substr(0, cut))) {
                return err;
            }
        }
        // EEXIST is no failure, since another process may create the folder between the stat and
        // this call.
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            return errno;
        }
        return 0;
    }

    // Replaces the file in one step: readers see the old content or the new, not a half-written
    // file. The temporary file lies in the target's own folder because rename does not work across
    // file systems. On an error it is removed and the target stays untouched.
    static LONG Write(const std::string& target, const std::string& content) {
        size_t cut = target.find_last_of('/');
        std::string folder = cut == std::string::npos ? std::string(".")
                             : cut == 0               ? std::string("/")
                                                      : target.substr(0, cut);
        std::string base = cut == std::string::npos ? target : target.substr(cut + 1);
        if (int err = MakeFolders(folder)) {
            return CodeFor(err);
        }
        std::string temp = folder + "/." + base + ".XXXXXX";
        std::vector<char> name(temp.begin(), temp.end());
        name.push_back('\0');
        int fd = mkostemp(name.data(), O_CLOEXEC);  // created with mode 0600
        if (fd < 0) {
            return CodeFor(errno);
        }
        int err = 0;
        if (fchmod(fd, 0600) != 0) {
            err = errno;
        }
        const char* p = content.data();
        size_t left = content.size();
        // write may accept fewer bytes than asked for, so the loop goes on with the rest; a call
        // interrupted by a signal is repeated.
        while (err == 0 && left > 0) {
            ssize_t w = write(fd, p, left);
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w < 0) {
                err = errno;
                break;
            }
            p += w;
            left -= static_cast<size_t>(w);
        }
        // Flushed before the rename, so that a crash does not leave the target's name on a file
        // whose content had not reached the disk.
        if (err == 0 && fsync(fd) != 0) {
            err = errno;
        }
        if (close(fd) != 0 && err == 0) {
            err = errno;
        }
        if (err == 0 && rename(name.data(), target.c_str()) != 0) {
            err = errno;
        }
        if (err != 0) {
            unlink(name.data());
            return CodeFor(err);
        }
        return ERROR_SUCCESS;
    }

    // When false, the next Refresh reads the file whatever its stat data say.
    bool valid_ = false;
    // The file exists but could not be read. The model is then empty, so lookups find no values,
    // and Save refuses to write.
    bool unreadable_ = false;
    std::string file_;
    bool exists_ = false;
    // Has a meaning only while exists_ is true; Refresh compares it in that case alone.
    struct stat stat_ {};
    Model model_;
};

Registry& Reg() {
    static auto* reg = new Registry();  // outlives static destructors
    return *reg;
}

// The key behind a handle (a root or an open key); false for an unknown handle. mu held.
bool KeyOf(HKEY h, Key* out) {
    // Root handles are recognised by their value and need no table entry. An open handle is not
    // checked against the file here, so it stays valid even when its key has since gone from the
    // file.
    uintptr_t v = reinterpret_cast<uintptr_t>(h);
    if (v >= kRootBase && v < kRootBase + kRootCount) {
        out->root = static_cast<int>(v - kRootBase);
        out->path.clear();
        return true;
    }
    auto it = Reg().handles.find(v);
    if (it == Reg().handles.end()) {
        return false;
    }
    *out = it->second;
    return true;
}

// True when a key name can stand in a [section] line: no control character (a line break
// would start a line of its own) and no bracket (it would end the line or begin another).
bool KeyNameFits(LPCSTR subkey) {
    for (const char* p = subkey != nullptr ? subkey : ""; *p != '\0'; ++p) {
        // Taken as unsigned so that bytes from 0x80 up, such as code page 1251 letters, are not
        // mistaken for control characters.
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7f || c == '[' || c == ']') {
            return false;
        }
    }
    return true;
}

Key Below(const Key& k, LPCSTR subkey) {
    Key out = k;
    std::string sub = subkey != nullptr ? NormalKey(subkey) : std::string();
    if (!sub.empty()) {
        out.path = out.path.empty() ? sub : out.path + "\\" + sub;
    }
    return out;
}

HKEY NewHandle(const Key& k) {
    Registry& r = Reg();
    uintptr_t v = r.nextHandle;
    // Skips values in use and the root range, where KeyOf would take the handle for a root. As
    // nextHandle moves on, the value of a closed handle is not handed out again at once.
    while (r.handles.count(v) != 0 || (v >= kRootBase && v < kRootBase + kRootCount)) {
        ++v;
    }
    r.nextHandle = v + 1;
    r.handles[v] = k;
    return reinterpret_cast<HKEY>(v);
}

}  // namespace

extern "C" {

LONG RegOpenKeyExA(HKEY key, LPCSTR subkey, DWORD, DWORD, PHKEY result) {
    if (result == nullptr || !KeyNameFits(subkey)) {
        return ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(Reg().mu);
    Key k;
    if (!KeyOf(key, &k)) {
        return ERROR_INVALID_HANDLE;
    }
    Reg().Refresh();
    Key target = Below(k, subkey);
    // Opening does not create the key; the result is left unset when it is missing. A successful
    // call yields a new handle, even for a key that is already open, and each one is closed on its
    // own.
    if (!Reg().KeyExists(target)) {
        return ERROR_FILE_NOT_FOUND;
    }
    *result = NewHandle(target);
    return ERROR_SUCCESS;
}

LONG RegOpenKeyA(HKEY key, LPCSTR subkey, PHKEY result) {
    return RegOpenKeyExA(key, subkey, 0, KEY_ALL_ACCESS, result);
}

LONG RegCreateKeyExA(HKEY key, LPCSTR subkey, DWORD, LPSTR, DWORD, DWORD, LPVOID, PHKEY result,
                     LPDWORD disposition) {
    if (result == nullptr || !KeyNameFits(subkey)) {
        return ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(Reg().mu);
    Key k;
    if (!KeyOf(key, &k)) {
        return ERROR_INVALID_HANDLE;
    }
    Reg().Refresh();
    Key target = Below(k, subkey);
    bool existed = Reg().KeyExists(target);
    // Just the target gets a section: KeyExists derives its parents from the path. An existing key
    // leaves the file unwritten. When saving fails, no handle is made and disposition stays as it
    // was.
    if (!existed) {
        Reg().AddSection(target);
        LONG code = Reg().Save();
        if (code != ERROR_SUCCESS) {
            return code;
        }
    }
    if (disposition != nullptr) {
        *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    }
    *result = NewHandle(target);
    return ERROR_SUCCESS;
}

LONG RegCreateKeyA(HKEY key, LPCSTR subkey, PHKEY result) {
    return RegCreateKeyExA(key, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                           nullptr, result, nullptr);
}

LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
    if (data != nullptr && size == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(Reg().mu);
    Key k;
    if (!KeyOf(key, &k)) {
        return ERROR_INVALID_HANDLE;
    }
    Reg().Refresh();
    const Line* l = Reg().FindValue(k, name);
    if (l == nullptr) {
        return ERROR_FILE_NOT_FOUND;
    }
    const Value& v = l->value;
    if (type != nullptr) {
        *type = v.type;
    }
    DWORD needed = v.hexForm             ? static_cast<DWORD>(v.data.size())
                   : v.type == REG_DWORD ? 4u
                                         : static_cast<DWORD>(v.text.size() + 1);
    if (size == nullptr) {
        return ERROR_SUCCESS;
    }
    if (data == nullptr) {
        *size = needed;
        return ERROR_SUCCESS;
    }
    if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (v.hexForm) {
        std::memcpy(data, v.data.data(), needed);
    } else if (v.type == REG_DWORD) {
        std::memcpy(data, &v.number, 4);
    } else {
        std::memcpy(data, v.text.c_str(), needed);
    }
    *size = needed;
    return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
    Value v;
    v.isDefault = name == nullptr || *name == '\0';
    v.name = v.isDefault ? std::string() : std::string(name);
    v.type = type;
    if (type == REG_SZ) {
        if (data == nullptr && size > 0) {
            return ERROR_INVALID_PARAMETER;
        }
        const char* text = reinterpret_cast<const char*>(data);
        size_t n = 0;
        // Stops at the first zero or after size bytes, so "ab" is stored alike with size 3 (zero
        // included) and size 2 (without it). Null data with size 0 stores an empty text.
        while (n < size && text[n] != '\0') {
            ++n;
        }
        v.text.assign(text != nullptr ? text : "", n);
    } else if (type == REG_DWORD) {
        if (data == nullptr || size < 4) {
            return ERROR_INVALID_PARAMETER;
        }
        std::memcpy(&v.number, data, 4);
    } else {
        return ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(Reg().mu);
    Key k;
    if (!KeyOf(key, &k)) {
        return ERROR_INVALID_HANDLE;
    }
    Reg().Refresh();
    // If the key's section has gone from the file since the handle was opened, SetValue adds it
    // again.
    Reg().SetValue(k, name, v);
    return Reg().Save();
}

LONG RegDeleteValueA(HKEY key, LPCSTR name) {
    std::lock_guard<std::mutex> lock(Reg().mu);
    Key k;
    if (!KeyOf(key, &k)) {
        return ERROR_INVALID_HANDLE;
    }
    Reg().Refresh();
    // Returns before Save when nothing matched, so a failed delete does not rewrite the file.
    if (!Reg().DeleteValue(k, name)) {
        return ERROR_FILE_NOT_FOUND;
    }
    return Reg().Save();
}

LONG RegCloseKey(HKEY key) {
    uintptr_t v = reinterpret_cast<uintptr_t>(key);
    // Roots have no entry in the handle table, so closing one succeeds without effect and it can
    // still be used.
    if (v >= kRootBase && v < kRootBase + kRootCount) {
        return ERROR_SUCCESS;
    }
    std::lock_guard<std::mutex> lock(Reg().mu);
    return Reg().handles.erase(v) != 0 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

}  // extern "C"

namespace win32 {
// Makes the next call read the file again even if its stat data look unchanged. Open handles stay
// valid.
void ReloadRegistry() {
    std::lock_guard<std::mutex> lock(Reg().mu);
    Reg().Invalidate();
}
}  // namespace win32
