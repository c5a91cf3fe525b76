// The manager's archiver steps (the dated folder of an unloaded file, extracting, adding) and the
// two exports that work on the host's lists of archives.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "framework/table.h"
#include "platform/gridmoor/cmd_run.h"
#include "platform/vantilo/files.h"
#include "platform/vantilo/log.h"
#include "platform/vantilo/paths.h"
#include "platform/vantilo/unl.h"
#include "platform/win32/path.h"
#include "platform/win32/window.h"
#include "unload/ama_manager.h"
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

// A path text as one word of the archiver's command line: absolute, native, quoted when needed.
std::string PathWord(const char* path) {
    return gfQuoteArgument(win32::NativePath(path).c_str());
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

}  // namespace

int CAMAManager::CreateDir(const char* path, const char* name, CSString& nameOut, const char* base,
                           CSString& folderOut) {
    if (path == nullptr || base == nullptr) {
        return -6;
    }
    int day = 0;
    int month = 0;
    int year = 0;
    if (name != nullptr) {
        sscanf(name, "%d_%d_%d", &day, &month, &year);
        int r = gfPathMakerStr(nameOut, path, name);
        if (r < 0) {
            return r;
        }
    } else {
        char fname[GF_MAX_FNAME];
        char ext[GF_MAX_EXT];
        int r = gfSplitPath(path, nullptr, nullptr, fname, ext);
        if (r < 0) {
            return r;
        }
        sscanf(fname, "%d_%d_%d", &day, &month, &year);
        nameOut.Assign(fname);
        nameOut.Append(ext);
    }
    folderOut.Format("%s\\%.2d_%.2d\\", base, year, month);
    return gfPathCreate(folderOut.GetText(), "CAMAManager::CreateDir()", kDravolinUnloadLog, 2);
}

int CAMAManager::ExtractArchive(const char* archive, const char* folder) {
    const char* operation = "CAMAManager::ExtractArchive()";
    if (archive == nullptr || folder == nullptr) {
        return -6;
    }
    if (m_strPassword.IsEmpty()) {
        gfWriteLogItem(kDravolinUnloadLog, -6, operation, "no archive password: not extracted");
        return -6;
    }
    // No password switch: the archiver asks for it and reads it from its standard input.
    std::string line =
        ProgramWord(m_strArchiver) + " " + m_strExtractSwitches.GetText() + " " + PathWord(archive);
    std::string input = std::string(m_strPassword.GetText()) + "\n";
    CcmdRun run;
    int r = run.Run(nullptr, line.c_str(), folder, 0, m_dwArchiverTimeout, input.c_str());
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
        gfWriteLogItem(kDravolinUnloadLog, -6, operation, "no archive password: not archived");
        return -6;
    }
    const std::string target = win32::NativePath(archive.GetText());
    const bool existed = FileExists(target);
    // A bare password switch: the archiver reads the password from its standard input.
    std::string line = ProgramWord(m_strArchiver) + " " + m_strAddSwitches.GetText() + " -p " +
                       gfQuoteArgument(target.c_str()) + " " + PathWord(file);
    std::string input = std::string(m_strPassword.GetText()) + "\n";
    CcmdRun run;
    r = run.Run(nullptr, line.c_str(), folder, 0, m_dwArchiverTimeout, input.c_str());
    if (r != 0) {
        gfWriteLogItem(kDravolinUnloadLog, r, operation, archive.GetText());
        if (!existed) {
            remove(target.c_str());
        }
    }
    return r;
}

int CAMAManager::PrepareArhFiles(CTableBase* table) {
    if (table == nullptr) {
        return -6;
    }
    const char* ext = m_strArchiveExt.GetText();
    CSString row;
    CSString name;
    CSString folder;
    for (int i = 0; table->GetRowText(i, row) > 0;) {
        gfUnlGetField(name, row.GetText(), kListName);
        gfUnlGetField(folder, row.GetText(), kListFolder);
        // No extension set: no row names an archive.
        const char* found = *ext != '\0' ? strstr(name.GetText(), ext) : nullptr;
        if (found == nullptr) {
            ++i;
            continue;
        }
        if (found > name.GetText() && !folder.IsEmpty()) {
            CSString archive;
            if (gfPathMakerStr(archive, folder.GetText(), name.GetText()) > 0 &&
                ExtractArchive(archive.GetText(), m_strTempFolder.GetText()) == 0) {
                char unl[GF_PATH_SIZE];
                table->SetFrameField(m_strTempFolder.GetText(), i, kListFolder);
                if (gfMakeFileExt(unl, name.GetText(), ".unl") > 0) {
                    table->SetFrameField(unl, i, kListName);
                }
                DispatchPendingMessages();
                ++i;
                continue;
            }
        } else if (folder.IsEmpty()) {
            ++i;
            continue;
        }
        // A row that cannot be deleted is passed over rather than read again forever.
        if (table->DeleteRow(i) < 0) {
            ++i;
        }
    }
    return 0;
}

int CAMAManager::Ama2ArhFiles(CTableBase* table) {
    if (table == nullptr) {
        return -6;
    }
    int r = 0;
    CSString row;
    CSString name;
    CSString folder;
    for (int i = 0; table->GetRowText(i, row) >= 1; ++i) {
        gfUnlGetField(name, row.GetText(), kListName);
        gfUnlGetField(folder, row.GetText(), kListFolder);
        DispatchPendingMessages();
        CSString path;
        CSString dated;
        r = CreateDir(folder.GetText(), name.GetText(), path, m_strBackupFolder.GetText(), dated);
        if (r >= 0) {
            AddToArchive(dated.GetText(), path.GetText());
        }
    }
    return r;
}
