// The table unload steps of a run: the unload of the two AMA source tables into dated unl files,
// the IVC variant that marks supplementary services, the two selective unloads, and the archive
// and copy that follow a successful unload.
#include "unload/unload_steps.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/vantilo/files.h"
#include "platform/vantilo/log.h"
#include "platform/vantilo/paths.h"
#include "platform/vantilo/unl.h"
#include "platform/win32/file.h"
#include "unload/ama_manager.h"
#include "unload/informix_doc.h"
#include "unload/ivc_record.h"

namespace {

const char kDravolinKeyPath[] = "SOFTWARE\\Korvanta\\Dravolin";
const char kAmaManagerSection[] = "AMA Manager";
const char kMissingSetting[] = "Отсутствуют данные в реестре";

// The output name of an unload whose name format is empty: the window end's day file.
const char kDayFileFormat[] = "%d_%m_%y.unl";

void Log(int code, const char* operation, const char* text = nullptr) {
    gfWriteLogItem(kDravolinUnloadLog, code, operation, text);
}

// Reads one line of f into line (without its line end), at most max characters; a longer line
// is read to its end and dropped. 1 a line, 0 the end of the file, -9 a line that was too long.
int ReadBoundedLine(FILE* f, std::string& line, size_t max) {
    line.clear();
    bool any = false;
    bool tooLong = false;
    int c = 0;
    while ((c = fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') {
            break;
        }
        if (line.size() <= max) {
            line += static_cast<char>(c);
        } else {
            tooLong = true;
        }
    }
    if (!any) {
        return 0;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return tooLong || line.size() > max ? -9 : 1;
}

}  // namespace

int ReadWhereFile(const char* path, std::vector<WhereSelection>& selections, int& refused) {
    selections.clear();
    refused = 0;
    FILE* f = win32::OpenFile(path, "rb");
    if (f == nullptr) {
        return -6;
    }
    std::string line;
    int number = 0;
    for (;;) {
        int r = ReadBoundedLine(f, line, kWhereLineMax);
        if (r == 0) {
            break;
        }
        ++number;
        if (r < 0) {
            // Reading the rest as a line of its own would run a cut-off statement.
            CSString where;
            where.Format("%s, line %d", path, number);
            Log(r, "LoadWhere(): line too long", where.GetText());
            ++refused;
            continue;
        }
        if (line.size() < 3) {
            break;
        }
        if (line.find("//") != std::string::npos) {
            continue;
        }
        CSString where;
        CSString format;
        gfUnlGetField(where, line.c_str(), 0);
        gfUnlGetField(format, line.c_str(), 1);
        selections.push_back({where.GetText(), format.GetText()});
    }
    fclose(f);
    return static_cast<int>(selections.size());
}

int CAMAManager::ReadLoggedSetting(const char* value, CSString& out) {
    int r = m_Reg.InitEditStr(HKEY_LOCAL_MACHINE, value, kAmaManagerSection, kDravolinKeyPath, out);
    if (r < 0) {
        gfLastErrorLog(r, kDravolinUnloadLog, kMissingSetting, m_Reg.GetErrorText());
    }
    return r;
}

int CAMAManager::ReadLoggedSetting(const char* value, int& out) {
    int r = m_Reg.InitIntStr(HKEY_LOCAL_MACHINE, value, kAmaManagerSection, kDravolinKeyPath, out);
    if (r < 0) {
        gfLastErrorLog(r, kDravolinUnloadLog, kMissingSetting, m_Reg.GetErrorText());
    }
    return r;
}

int CAMAManager::UnloadTableRows(const char* table, const char* folder, const char* fields,
                                 const char* where, const char* format, CSString& file, bool del,
                                 bool archive, bool copy, char separator, int& rows) {
    rows = 0;
    if (m_pDoc == nullptr) {
        return -6;
    }
    SYSTEMTIME from = {};
    SYSTEMTIME to = {};
    m_tAmaFrom.GetAsSystemTime(from);
    m_tAmaTo.GetAsSystemTime(to);
    // An empty name format would give the folder itself as the file's path.
    if (format != nullptr && *format == '\0') {
        format = kDayFileFormat;
    }
    // The name is free as an archive and as a copy as well, so that neither step meets the
    // archive or the copy of an earlier file of the same name.
    UnloadTargets targets;
    targets.backupFolder = archive ? m_strBackupFolder.GetText() : nullptr;
    targets.archiveExt = m_strArchiveExt.GetText();
    targets.copyFolder = copy ? m_strCopyFolder.GetText() : nullptr;
    int r = m_pDoc->AMAUnload(table, &from, &to, folder, file, fields, where, format, m_hWaitDlg,
                              del, separator, &targets);
    // Archives and copies an unloaded file: the first failure of the archive or the copy, else
    // the result of the last step done.
    auto handOn = [&](const CSString& unloaded, int result) {
        auto take = [&result](int step) {
            if (result >= 0) {
                result = step;
            }
        };
        CSString name;
        CSString dated;
        if (archive) {
            int step =
                CreateDir(unloaded.GetText(), nullptr, name, m_strBackupFolder.GetText(), dated);
            if (step >= 0) {
                int added = AddToArchive(dated.GetText(), unloaded.GetText());
                step = added < 0 ? added : step;
            }
            take(step);
        }
        if (copy) {
            int step =
                CreateDir(unloaded.GetText(), nullptr, name, m_strCopyFolder.GetText(), dated);
            if (step >= 0) {
                step = gfAPICopy(dated.GetText(), name.GetText(), unloaded.GetText(), nullptr, 1);
                if (step == 0) {
                    Log(0, (dated + " Copy Ok").GetText());
                } else if (step == 103) {
                    Log(103, (dated + " ALREADY_EXIST").GetText());
                }
                if (step != 0) {
                    gfLastErrorLog(step, m_pszErrorLog, dated.GetText(), unloaded.GetText());
                }
            }
            take(step);
        }
        return result;
    };
    // The files of an earlier unload whose delete was settled now go where its file would have
    // gone.
    for (const std::string& settled : m_pDoc->m_SettledFiles) {
        Log(0, (CSString(settled.c_str()) + " settled").GetText());
        handOn(CSString(settled.c_str()), 0);
    }
    CSString operation(table != nullptr ? table : "");
    if (r < 0) {
        Log(r, file.GetText());
        return r;
    }
    if (r == 0) {
        operation += " Is Empty";
        Log(0, operation.GetText());
        return 0;
    }
    rows = r;
    operation += " unload Ok";
    Log(r, operation.GetText());
    return handOn(file, r);
}

int CAMAManager::UnloadTable(const char* table, const char* folder, const char* fields,
                             const char* where, const char* format, CSString& file, bool del,
                             bool archive, bool copy, char separator) {
    int rows = 0;
    return UnloadTableRows(table, folder, fields, where, format, file, del, archive, copy,
                           separator, rows);
}

int CAMAManager::IVCUnload(const char* valueName, const char* tempFolder, const char* folder,
                           const char* fields, const char* where, const char* format,
                           CSString& file, bool del, bool archive, bool copy, bool marking,
                           char separator) {
    CSString table;
    ReadLoggedSetting(valueName, table);
    int rows = 0;
    int r = UnloadTableRows(table.GetText(), marking ? tempFolder : folder, fields, where, format,
                            file, del, archive, copy, separator, rows);
    if (marking && m_pDoc != nullptr) {
        // A settled file of an earlier unload is marked as the unload's own file is.
        for (const std::string& settled : m_pDoc->m_SettledFiles) {
            int marked = MarkSupplServices(settled.c_str(), folder);
            if (marked < 0) {
                Log(marked, "IVCUnload()", settled.c_str());
            } else {
                DeleteFileA(settled.c_str());
            }
        }
    }
    // Unloaded rows are marked also when their archive or copy failed: at the source they may be
    // gone.
    if (marking && rows > 0) {
        int marked = MarkSupplServices(file.GetText(), folder);
        if (marked < 0) {
            // The unloaded rows stay in the temporary file.
            Log(marked, "IVCUnload()", file.GetText());
            return marked;
        }
        DeleteFileA(file.GetText());
    }
    if (r < 0) {
        Log(r, "IVCUnload()", folder);
    }
    return r;
}

int CAMAManager::AmaUnload(const char* folder, const char* fields, const char* where,
                           const char* format, CSString& file, bool del, bool archive, bool copy,
                           bool marking, char separator) {
    CSString tempFolder(m_strTempFolder);
    m_Reg.InitEditStr(HKEY_LOCAL_MACHINE, "RAR temp path", kAmaManagerSection, kDravolinKeyPath,
                      tempFolder);
    int r = IVCUnload("AMA table", tempFolder.GetText(), folder, fields, where, format, file, del,
                      archive, copy, marking, separator);
    // The second table is unloaded, logged, archived and copied on its own; the first one's
    // result is the step's.
    IVCUnload("AMA Table2", tempFolder.GetText(), folder, fields, where, format, file, del, archive,
              copy, marking, separator);
    return r;
}

int CAMAManager::SelectivAmaUnload(CInformixDoc* doc) {
    if (doc == nullptr) {
        return -6;
    }
    AmaRunSettings s = ReadRunSettings();
    CSString file;
    return AmaUnload(s.selectiveUnloadPath.GetText(), s.fieldsForUnloading.GetText(), "", "", file,
                     false, false, false, false, static_cast<char>(s.separator));
}

int CAMAManager::LoadWhere(CInformixDoc* doc, const char* folder, const char* fields,
                           CSString& file) {
    if (doc == nullptr) {
        return -6;
    }
    char separator = static_cast<char>(ReadRunSettings().separator);
    CSString path;
    if (gfMakeFileNameStr(path, "rtdb\\config", "WhereUnl.unl") < 0) {
        return -6;
    }
    std::vector<WhereSelection> selections;
    int refused = 0;
    int n = ReadWhereFile(path.GetText(), selections, refused);
    if (n < 0) {
        return n;
    }
    int result = 0;
    for (const WhereSelection& s : selections) {
        result = AmaUnload(folder, fields, s.where.c_str(), s.format.c_str(), file, false, false,
                           false, false, separator);
    }
    // A refused line is a selection that did not run: the step has failed.
    return refused > 0 && result >= 0 ? -9 : result;
}
