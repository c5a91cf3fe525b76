// The meters step of a run: the subscriber meters file of the day fetched by FTP from the
// exchange's management host, converted into the billing centre's daily IVC file and copied into
// the dated folders of "ivc" and "send".
#include <cstdio>

#include "platform/gridmoor/file_list.h"
#include "platform/vantilo/files.h"
#include "platform/vantilo/log.h"
#include "platform/vantilo/paths.h"
#include "platform/win32/path.h"
#include "platform/win32/window.h"
#include "unload/ama_manager.h"
#include "unload/cancel_flag.h"
#include "unload/informix_doc.h"
#include "unload/ivc_record.h"
#include "unload/meters_record.h"
#include "unload/tab_meters.h"

namespace {

const char kDravolinKeyPath[] = "SOFTWARE\\Korvanta\\Dravolin";
const char kMetersSection[] = "Meters Manager";

// The fetch's result on success.
const int kMetersFetched = 1152000;

const int kFetchBit = 0x200;
const int kLeaveOutFakesBit = 0x400;
const int kConvertBit = 0x800;
const int kCopyBit = 0x1000;

void Log(int code, const char* operation, const char* text = nullptr) {
    gfWriteLogItem(kDravolinUnloadLog, code, operation, text);
}

// The size of the file path in bytes, or -1 when it cannot be opened (a folder gives -1 too).
long FileSize(const char* path) {
    FILE* f = win32::OpenFile(path, "rb");
    if (f == nullptr) {
        return -1;
    }
    long size = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
    std::fclose(f);
    return size;
}

// The fetch's result for a failed request r: a cancel and an overlong listing keep their own
// codes (kUnloadCancelled, CtheNet::kListTooLong); any other failure gives otherwise.
int FetchFailure(int r, int otherwise) {
    if (r == CtheNet::kCancelled) {
        return kUnloadCancelled;
    }
    return r == CtheNet::kListTooLong ? r : otherwise;
}

}  // namespace

int CInformixDoc::FetchMetersFile(CSString& store, const char* host, const char* name, HWND wait) {
    if (host == nullptr || name == nullptr) {
        return -6;
    }
    const char* status = "Meters transferring...";
    if (wait != nullptr && IsWindow(wait)) {
        SetWindowTextA(wait, status);
    }
    if (wait != nullptr) {
        m_Net.m_hWnd = wait;
    }
    // A stop of the run ends a request that hangs, not only the steps after it.
    m_Net.SetCancelHook(UnloadCancelled);
    int r = m_Net.FtpConnect(host, "", "");
    if (r < 0 || (r = m_Net.SetFtpDir("meters")) < 0) {
        m_Net.FtpClose();
        return FetchFailure(r, -6);
    }
    CFileListA list;
    CFileInfoA info;
    r = m_Net.GetFtpServerFiles("week", "*", list);
    if (r == CtheNet::kListTooLong) {
        CSString text;
        text.Format("the listing has more than %d entries or a line longer than %d bytes",
                    static_cast<int>(CtheNet::kMaxListEntries),
                    static_cast<int>(CtheNet::kMaxListLine));
        Log(r, "FetchMetersFile(): meters/week", text.GetText());
    }
    if (r < 0 || list.GetFileInfo(name, info) < 0 || info.m_bFolder) {
        m_Net.FtpClose();
        return FetchFailure(r, -2);
    }
    // Only whole records: a short file on the server would load as a cut last subscriber.
    if (info.m_nSize <= 0 || info.m_nSize % kMetersRecordSize != 0) {
        Log(-2, "FetchMetersFile(): not whole meters records", name);
        m_Net.FtpClose();
        return -2;
    }
    // The local name is our own, never the server's; the previous file stays until a complete
    // transfer of the listed size replaces it.
    CSString local;
    if (gfPathMakerStr(local, store.GetText(), name) < 0) {
        m_Net.FtpClose();
        return -2;
    }
    store = local;
    r = m_Net.FtpGetFileA(store.GetText(), name, info.m_nSize);
    m_Net.FtpClose();
    return r > 0 ? kMetersFetched : FetchFailure(r, -2);
}

int CAMAManager::MetersStep(CSString& file, int mask, bool& fetchFailed) {
    fetchFailed = false;
    if (m_pDoc == nullptr) {
        return -6;
    }
    m_Reg.InitEditStr(HKEY_LOCAL_MACHINE, "Meters store path", kMetersSection, kDravolinKeyPath,
                      file);
    int result = 0;
    if ((mask & kFetchBit) != 0) {
        int r = m_pDoc->FetchMetersFile(file, m_strFtpHost.GetText(), m_strMetersName.GetText(),
                                        m_hWaitDlg);
        if (r < 0) {
            Log(r, file.GetText());
            fetchFailed = true;
            return r;
        }
        Log(r, "TransferMeters ", "Ok");
        result = r;
    }
    if ((mask & kConvertBit) != 0) {
        // A meters file that is missing, empty or not whole records, or a missing field mask,
        // gives no IVC file: nothing is then copied, so no stale file reaches the billing centre.
        const long size = FileSize(file.GetText());
        int r = size > 0 && size % kMetersRecordSize == 0 ? 0 : -2;
        if (r < 0) {
            Log(r, "Mervo2Ivc(): no whole meters file", file.GetText());
            return r;
        }
        CTabMeters meters(file.GetText());
        int fieldMask = 0;
        CSString fields;
        r = gfPathMakerStr(fields, "rtdb\\config", "MetersFields.unl");
        if (r >= 0) {
            r = meters.GetFieldMask(fields.GetText(), fieldMask, 0);
        }
        if (r <= 0 || fieldMask == 0) {
            r = r < 0 ? r : -6;
            Log(r, "Mervo2Ivc(): no meters fields", fields.GetText());
            return r;
        }
        r = gfPathMakerStr(file, m_strMetersStoreFolder.GetText(), m_strDailyIvcName.GetText());
        if (r >= 0) {
            r = meters.Mervo2Ivc(file.GetText(), fieldMask, (mask & kLeaveOutFakesBit) != 0);
        }
        if (r < 0) {
            Log(r, "Mervo2Ivc()", file.GetText());
            return r;
        }
    }
    if ((mask & kCopyBit) != 0) {
        struct Copy {
            const CSString& folder;
            const CSString* name;  // null: the file's own name
        } copies[] = {{m_strIvcFolder, nullptr}, {m_strSendFolder, &m_strBillingName}};
        for (const Copy& c : copies) {
            CSString base;
            CSString name;
            CSString dated;
            int r = gfPathMakerStr(base, m_strMetersStoreFolder.GetText(), c.folder.GetText());
            if (r >= 0) {
                r = CreateDir(file.GetText(), nullptr, name, base.GetText(), dated);
            }
            result = r;
            if (r < 0) {
                continue;
            }
            r = gfAPICopy(dated.GetText(), c.name != nullptr ? c.name->GetText() : name.GetText(),
                          file.GetText(), nullptr, 1);
            result = r;
            if (r == 0) {
                Log(0, (base + " Copy Ok").GetText());
            } else if (r == 103) {
                Log(103, (base + " ALREADY_EXIST").GetText());
            } else {
                gfLastErrorLog(r, m_pszErrorLog, dated.GetText(), file.GetText());
            }
        }
    }
    return result;
}
