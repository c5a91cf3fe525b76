/*
 * Reads connection text and database names from registry values and joins them into a full
 * connection text. Every registry read goes through ReadText, and its results are gathered in
 * local strings, so a failed read returns before the caller's outputs are touched. A name that is
 * appended to a connection text, or returned for a node, must first pass gfIsPlainDBName. The
 * overload with two parts hands both values back as stored, without that check.
 */
#include "platform/gridmoor/reg_dsn.h"

#include <cstdio>
#include <cstring>

#include "platform/vantilo/regeditor.h"

namespace {

const char kConnect[] = "Connect";
const char kDatabase[] = "Database";

// A fresh editor serves each read, so no state passes from one value to the next. InitEditStr
// takes the value name first and the key path after the section, the reverse of this function's
// order.
int ReadText(HKEY root, const char* keyPath, const char* section, const char* value,
             CSString& out) {
    CRegEditor editor;
    editor.SetOperationMode(5, nullptr);
    return editor.InitEditStr(root, value, section, keyPath, out);
}

}  // namespace

bool gfIsPlainDBName(const char* name) {
    if (name == nullptr || *name == '\0') {
        return false;
    }
    for (const char* p = name; *p != '\0'; ++p) {
        // Where char is signed, a byte of 0x80 or more would be negative and fall below 0x20; as
        // unsigned it passes, so names with non-ASCII letters are accepted.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7f || strchr(";{}=", c) != nullptr) {
            return false;
        }
    }
    return true;
}

int gfGetRegDSN(HKEY root, const char* keyPath, const char* section, CSString& part1,
                CSString& part2) {
    if (keyPath == nullptr || section == nullptr) {
        return -6;
    }
    CSString first;
    CSString second;
    int r = ReadText(root, keyPath, section, kConnect, first);
    // The second read runs only after the first succeeds, so r holds the code of the first
    // failure.
    if (r >= 0) {
        r = ReadText(root, keyPath, section, kDatabase, second);
    }
    if (r < 0) {
        return r;
    }
    if (part1.Assign(first.GetText()) < 0 || part2.Assign(second.GetText()) < 0) {
        return -11;
    }
    return 0;
}

int gfGetRegDSN(HKEY root, const char* keyPath, const char* section, CSString& text,
                const char* database) {
    if (keyPath == nullptr || section == nullptr) {
        return -6;
    }
    CSString first;
    int r = ReadText(root, keyPath, section, kConnect, first);
    if (r < 0) {
        return r;
    }
    CSString name;
    if (database != nullptr && *database != '\0') {
        if (name.Assign(database) < 0) {
            return -11;
        }
    } else {
        r = ReadText(root, keyPath, section, kDatabase, name);
        if (r < 0) {
            return r;
        }
    }
    // The check covers the caller's name and the registry's alike: "x;Uid=other" gives -9, and so
    // does an empty Database value.
    if (!gfIsPlainDBName(name.GetText())) {
        return -9;
    }
    if (first.Append(name.GetText()) < 0 || text.Assign(first.GetText()) < 0) {
        return -11;
    }
    return 0;
}

int gfGetReleaseDBName(HKEY root, const char* keyPath, const char* section, int node, CSQLTable*,
                       CSString& name) {
    if (keyPath == nullptr || section == nullptr) {
        return -6;
    }
    // "Node" and an int of up to 11 characters with its sign need 16 bytes with the terminator, so
    // the name is never cut.
    char value[32];
    snprintf(value, sizeof value, "Node%d", node);
    CSString found;
    const int r = ReadText(root, keyPath, section, value, found);
    if (r < 0) {
        return r;
    }
    if (!gfIsPlainDBName(found.GetText())) {
        return -9;
    }
    return name.Assign(found.GetText()) < 0 ? -11 : 0;
}

int gfGetReleaseDBName(int node, CSQLTable* table, CSString& name) {
    return gfGetReleaseDBName(HKEY_LOCAL_MACHINE, "Software\\Korvanta", "Informix", node, table,
                              name);
}
