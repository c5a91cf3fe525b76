// The manager's archiver steps (the dated folder of an unloaded file, extracting, adding) and the
// two exports that work on the host's lists of archives.
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/table.h"
#include "platform/gridmoor/cmd_run.h"
#include "platform/vantilo/files.h"
#include "platform/vantilo/log.h"
#include "platform/vantilo/paths.h"
#include "platform/vantilo/unl.h"
#include "platform/win32/path.h"
#include "platform/win32/window.h"
#include "unload/ama_manager.h"
#include "unload/informix_doc.h"
#include "unload/ivc_record.h"

namespace {

// Columns of a host list row.
const int kListName = 0;
const int kListFolder = 3;

// Delivers the window messages already queued for the calling thread and returns without
// waiting for one. A quit request taken out of the queue is made again and ends the loop, so the
// host's own message loop still sees it.
void DispatchPendingMessages() {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(m.wParam));
            break;
        }
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

// The archiver setting as the command line's first word: quoted when it holds a blank, unless it
// is quoted already; an empty setting stays an empty word, so nothing runs.
std::string ProgramWord(const CSString& program) {
    return program.GetText()[0] == '"' ? program.GetText() : gfQuoteArgument(program.GetText());
}

bool FileExists(const std::string& native) {
    struct stat st;
    return stat(native.c_str(), &st) == 0;
}

// True when the archiver setting names 7z (by any of its program names, with or without a folder
// and ".exe").
bool IsSevenZip(const CSString& program) {
    std::vector<std::string> words = gfSplitCommandLine(program.GetText(), true);
    if (words.empty()) {
        return false;
    }
    std::string name = words[0].substr(words[0].find_last_of("\\/") + 1);
    if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".exe") == 0) {
        name.resize(name.size() - 4);
    }
    for (const char* known : {"7z", "7za", "7zr", "7zz"}) {
        if (strcasecmp(name.c_str(), known) == 0) {
            return true;
        }
    }
    return false;
}

// The names on the archiver's command line are taken literally, never as patterns that could
// match other files: 7z gets its switch that turns wildcards off (switches takes it); any other
// archiver is refused a name holding '*' or '?' (-6, logged under operation with the archive).
int LiteralNames(const CSString& program, const char* operation, const char* archive,
                 std::initializer_list<const char*> names, std::string& switches) {
    if (IsSevenZip(program)) {
        switches = " -spd";
        return 0;
    }
    switches.clear();
    for (const char* name : names) {
        if (strpbrk(name, "*?") != nullptr) {
            std::string text = std::string(archive) + ": a name holds '*' or '?'";
            gfWriteLogItem(kDravolinUnloadLog, -6, operation, text.c_str());
            return -6;
        }
    }
    return 0;
}

}  // namespace

int CAMAManager::CreateDir(const char* path, const char* name, CSString& nameOut, const char* base,
                           CSString& folderOut) {
    if (path == nullptr || base == nullptr) {
        return -6;
    }
    if (name != nullptr) {
        int r = gfPathMakerStr(nameOut, path, name);
        if (r < 0) {
            return r;
        }
        DatedFolderOf(name, base, folderOut);
    } else {
        char fname[GF_MAX_FNAME];
        char ext[GF_MAX_EXT];
        int r = gfSplitPath(path, nullptr, nullptr, fname, ext);
        if (r < 0) {
            return r;
        }
        DatedFolderOf(fname, base, folderOut);
        nameOut.Assign(fname);
        nameOut.Append(ext);
    }
    return gfPathCreate(folderOut.GetText(), "CAMAManager::CreateDir()", kDravolinUnloadLog, 2);
}

int CAMAManager::ExtractArchive(const char* archive, const char* folder) {
    const char* operation = "CAMAManager::ExtractArchive()";
    if (archive == nullptr || folder == nullptr) {
        return -6;
    }
    if (m_strPassword.IsEmpty()) {
        std::string text = std::string("no archive password: ") + archive + " not extracted";
        gfWriteLogItem(kDravolinUnloadLog, -6, operation, text.c_str());
        return -6;
    }
    const std::string native = win32::NativePath(archive);
    std::string literal;
    int r = LiteralNames(m_strArchiver, operation, archive, {native.c_str()}, literal);
    if (r < 0) {
        return r;
    }
    // No password switch: the archiver asks for it and reads it from its standard input.
    std::string line = ProgramWord(m_strArchiver) + " " + m_strExtractSwitches.GetText() + literal +
                       " " + gfQuoteArgument(native.c_str());
    std::string input = std::string(m_strPassword.GetText()) + "\n";
    CcmdRun run;
    r = run.Run(nullptr, line.c_str(), folder, 0, m_dwArchiverTimeout, input.c_str());
    if (r != 0) {
        gfWriteLogItem(kDravolinUnloadLog, r, operation, archive);
    }
    return r;
}

int CAMAManager::AddToArchive(const char* folder, const char* file) {
    const char* operation = "CAMAManager::AddToArchive()";
    if (folder == nullptr || file == nullptr) {
        return -6;
    }
    char fname[GF_MAX_FNAME];
    int r = gfSplitPath(file, nullptr, nullptr, fname, nullptr);
    if (r < 0) {
        return r;
    }
    CSString archive;
    std::string name = std::string(fname) + m_strArchiveExt.GetText();
    r = gfPathMakerStr(archive, folder, name.c_str());
    if (r < 0) {
        return r;
    }
    if (m_strPassword.IsEmpty()) {
        std::string text =
            std::string("no archive password: ") + archive.GetText() + " not archived";
        gfWriteLogItem(kDravolinUnloadLog, -6, operation, text.c_str());
        return -6;
    }
    const std::string target = win32::NativePath(archive.GetText());
    if (FileExists(target)) {
        // Adding to it would replace the earlier file of the same name inside it.
        std::string text = std::string(archive.GetText()) + ": exists, not updated";
        gfWriteLogItem(kDravolinUnloadLog, kArchiveExists, operation, text.c_str());
        return kArchiveExists;
    }
    const std::string source = win32::NativePath(file);
    std::string literal;
    r = LiteralNames(m_strArchiver, operation, archive.GetText(), {target.c_str(), source.c_str()},
                     literal);
    if (r < 0) {
        return r;
    }
    // A bare password switch: the archiver reads the password from its standard input.
    std::string line = ProgramWord(m_strArchiver) + " " + m_strAddSwitches.GetText() + literal +
                       " -p " + gfQuoteArgument(target.c_str()) + " " +
                       gfQuoteArgument(source.c_str());
    std::string input = std::string(m_strPassword.GetText()) + "\n";
    CcmdRun run;
    r = run.Run(nullptr, line.c_str(), folder, 0, m_dwArchiverTimeout, input.c_str());
    if (r != 0) {
        gfWriteLogItem(kDravolinUnloadLog, r, operation, archive.GetText());
        remove(target.c_str());  // it did not exist before: a half-made archive
    }
    return r;
}

int CAMAManager::PrepareArhFiles(CTableBase* table) {
    if (table == nullptr) {
        return -6;
    }
    const char* operation = "CAMAManager::PrepareArhFiles()";
    const char* ext = m_strArchiveExt.GetText();
    CSString row;
    CSString name;
    CSString folder;
    // Each row is looked at once, in order; the rows whose archive does not extract are deleted
    // after the walk, from the last one back, so that no deletion moves a row still to be seen
    // and a table whose deletion does not take (a row read again from its file) ends the walk
    // all the same.
    std::vector<int> failed;
    for (int i = 0; table->GetRowText(i, row) > 0; ++i) {
        gfUnlGetField(name, row.GetText(), kListName);
        gfUnlGetField(folder, row.GetText(), kListFolder);
        // No extension set: no row names an archive.
        const char* found = *ext != '\0' ? strstr(name.GetText(), ext) : nullptr;
        if (found == nullptr || folder.IsEmpty()) {
            continue;
        }
        CSString archive;
        if (found == name.GetText() ||
            gfPathMakerStr(archive, folder.GetText(), name.GetText()) < 0) {
            gfWriteLogItem(kDravolinUnloadLog, -6, operation, name.GetText());
            failed.push_back(i);
            continue;
        }
        if (ExtractArchive(archive.GetText(), m_strTempFolder.GetText()) != 0) {
            failed.push_back(i);  // the extraction logged it
            continue;
        }
        char unl[GF_PATH_SIZE];
        table->SetFrameField(m_strTempFolder.GetText(), i, kListFolder);
        if (gfMakeFileExt(unl, name.GetText(), ".unl") > 0) {
            table->SetFrameField(unl, i, kListName);
        }
        DispatchPendingMessages();
    }
    for (auto at = failed.rbegin(); at != failed.rend(); ++at) {
        table->DeleteRow(*at);
    }
    return 0;
}

int CAMAManager::Ama2ArhFiles(CTableBase* table) {
    if (table == nullptr) {
        return -6;
    }
    int result = 0;
    CSString row;
    CSString name;
    CSString folder;
    for (int i = 0; table->GetRowText(i, row) >= 1; ++i) {
        gfUnlGetField(name, row.GetText(), kListName);
        gfUnlGetField(folder, row.GetText(), kListFolder);
        DispatchPendingMessages();
        CSString path;
        CSString dated;
        int r =
            CreateDir(folder.GetText(), name.GetText(), path, m_strBackupFolder.GetText(), dated);
        if (r >= 0) {
            int a = AddToArchive(dated.GetText(), path.GetText());
            r = a < 0 ? a : r;
        }
        // A file that was not archived fails the list, whatever the rows after it give.
        if (result >= 0) {
            result = r;
        }
    }
    return result;
}
