// A run of the unloading manager: the worker thread that performs it, its start and stop, and the
// run body that serves the task bits in their fixed order.
#include <cstdint>

#include "platform/gridmoor/cmd_run.h"
#include "platform/vantilo/log.h"
#include "platform/win32/handle.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/sync.h"
#include "platform/win32/window.h"
#include "unload/ama_manager.h"
#include "unload/cancel_flag.h"
#include "unload/ivc_record.h"

namespace {

// The task bits, in the order a run serves them, and the option bits the steps read.
const int kSelectiveBit = 0x80;
const int kWhereFileBit = 0x40;
const int kIvcBit = 0x20;
const int kExportCdrBit = 0x4000;
const int kAmaBit = 0x1;
const int kMetersBit = 0x2;
const int kStatisticsBit = 0x4;
const int kExtAppBit = 0x20000;
const int kDeleteBit = 0x8;
const int kArchiveBit = 0x8000;
const int kCopyBit = 0x10000;

// How long a new start or the manager's end waits for the previous run.
const DWORD kStopWaitMs = 50000;
// How long a run waits for "Ext App" before it goes on and leaves it running.
const DWORD kExtAppWaitMs = 60000;

// The end-of-run messages: to the wait dialog, and the command to the owner window.
const UINT kRunEndedMessage = WM_USER + 3;
const WPARAM kRunEndedCommand = 1040;

const char kRunOperation[] = "DoToolsAmaUnload() ";
// The prefix of the exchange's call-record files whose day file the export reads.
const char kCdrPrefix[] = "i2019";

void Log(int code, const char* operation, const char* text) {
    gfWriteLogItem(kDravolinUnloadLog, code, operation, text);
}

}  // namespace

unsigned CAMAManager::RunThreadProc(void* arg) {
    if (arg == nullptr) {
        return 0;
    }
    // The worker's run was taken for it when it was started; it is given back before the end is
    // signalled, so that a host that waited for the end can start the next run at once.
    CAMAManager* manager = static_cast<CAMAManager*>(arg);
    const bool ran = manager->m_pDoc != nullptr;
    const int result = manager->RunSteps();
    manager->ReleaseRun();
    manager->EndRun(result, ran);
    return 0;
}

bool CAMAManager::TakeRun(int owner, const char* operation) {
    int none = kNoRun;
    if (m_nRunOwner.compare_exchange_strong(none, owner)) {
        return true;
    }
    Log(kRunGoing, operation, "a run is already going: this one is refused");
    return false;
}

DWORD CAMAManager::WaitForWorker(DWORD ms) {
    DWORD rc = m_hThread != nullptr ? WaitForSingleObject(m_hThread, ms) : WAIT_OBJECT_0;
    if (rc == WAIT_TIMEOUT) {
        MessageBoxA(nullptr, "Can't stop thread", "Wait....", MB_ICONWARNING);
    }
    return rc;
}

int CAMAManager::StopThread() {
    SetUnloadCancel(true);
    if (m_hEvent == nullptr) {
        return 0;
    }
    // The worker's end, not its event, tells that the run is over: the event is signalled before
    // the run's last log lines and messages, and a host that waited on it has taken the signal.
    DWORD rc = WaitForWorker(kStopWaitMs);
    if (rc == WAIT_OBJECT_0) {
        // Takes the ended run's signal when the host has not, so that the next run's event does
        // not start out signalled.
        WaitForSingleObject(m_hEvent, 0);
    }
    return static_cast<int>(rc);
}

void CAMAManager::JoinWorker() {
    SetUnloadCancel(true);
    if (WaitForWorker(kStopWaitMs) == WAIT_TIMEOUT) {
        WaitForWorker(INFINITE);
    }
    if (m_hThread != nullptr) {
        CloseHandle(m_hThread);
        m_hThread = nullptr;
    }
    if (m_hEvent != nullptr) {
        CloseHandle(m_hEvent);
        m_hEvent = nullptr;
    }
}

int CAMAManager::OnToolsAmaUnload() {
    // A run on the host's thread is not the previous worker: stopping would cancel it.
    if (m_nRunOwner.load() == kCallerRun) {
        Log(kRunGoing, "OnToolsAmaUnload()", "a run is already going: this one is refused");
        return kRunGoing;
    }
    int rc = StopThread();
    if (rc != 0) {
        return rc;
    }
    if (!TakeRun(kWorkerRun, "OnToolsAmaUnload()")) {
        return kRunGoing;
    }
    if (m_hEvent != nullptr) {
        CloseHandle(m_hEvent);
    }
    m_hEvent = CreateEventA(nullptr, FALSE, FALSE, "UnloadEvent");
    if (m_hThread != nullptr) {
        CloseHandle(m_hThread);  // the thread has ended: this joins it
    }
    m_hThread = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, &RunThreadProc, this, CREATE_SUSPENDED, &m_nThreadId));
    if (m_hThread == nullptr) {
        ReleaseRun();
        return SetEvent(m_hEvent);
    }
    SetUnloadCancel(false);
    return static_cast<int>(ResumeThread(m_hThread));
}

int CAMAManager::DoToolsAmaUnload() {
    if (!TakeRun(kCallerRun, kRunOperation)) {
        return kRunGoing;
    }
    SetUnloadCancel(false);
    const bool ran = m_pDoc != nullptr;
    const int result = RunSteps();
    ReleaseRun();
    EndRun(result, ran);
    return result;
}

int CAMAManager::RunSteps() {
    if (m_pDoc == nullptr) {
        return -6;
    }
    Log(0, kRunOperation, "Begin");
    const int mask = m_nMask;
    int result = 0;
    bool stopped = false;  // a failed meters fetch or statistics step ends the steps
    CSString file;
    if ((mask & kSelectiveBit) != 0) {
        result = SelectivAmaUnload(m_pDoc);
        if (result < 0) {
            Log(result, "SelectivAmaUnload()", "");
        }
    }
    if ((mask & kWhereFileBit) != 0) {
        AmaRunSettings s = ReadRunSettings();
        result = LoadWhere(m_pDoc, s.selectiveUnloadPath.GetText(), s.fieldsForUnloading.GetText(),
                           file);
        m_strLastSelective.Format("%s %s %s", s.selectiveUnloadPath.GetText(),
                                  s.fieldsForUnloading.GetText(), file.GetText());
        if (result < 0) {
            Log(result, "LoadWhere()", m_strLastSelective.GetText());
        }
    }
    if ((mask & kIvcBit) != 0) {
        AmaRunSettings s = ReadRunSettings();
        result = AmaUnload(s.ivcTransferPath.GetText(), "*", s.ivcWhereSql.GetText(), "", file,
                           false, false, false, true, '|');
        if (result < 0) {
            Log(result, "IVCUnload()", s.ivcTransferPath.GetText());
        }
    }
    if ((mask & kExportCdrBit) != 0) {
        SYSTEMTIME day{};
        result = m_tAmaTo.GetAsSystemTime(day) ? ExportCDR2IVC(&day, kCdrPrefix) : -6;
        if (result < 0) {
            Log(result, "ExportCDR2IVC()", kCdrPrefix);
        }
    }
    if ((mask & kAmaBit) != 0) {
        AmaRunSettings s = ReadRunSettings();
        result = AmaUnload(s.amaStoreFolder.GetText(), "*", "", "", file, (mask & kDeleteBit) != 0,
                           (mask & kArchiveBit) != 0, (mask & kCopyBit) != 0, false, '|');
        if (result < 0) {
            Log(result, "AmaUnload()", s.amaStoreFolder.GetText());
        }
    }
    if ((mask & kMetersBit) != 0) {
        // A failed fetch ends the steps.
        result = MetersStep(file, mask, stopped);
    }
    if (!stopped && (mask & kStatisticsBit) != 0) {
        // The step logs its own failure, which ends the steps.
        result = StatWindowUnload();
        stopped = result < 0;
    }
    if (!stopped && (mask & kExtAppBit) != 0) {
        AmaRunSettings s = ReadRunSettings();
        // A program still running when the wait ends goes on; a later runner reaps it.
        CcmdRun run;
        run.m_bLeaveRunning = true;
        run.Run(nullptr, s.extApp.GetText(), nullptr, 0, kExtAppWaitMs);
    }
    return result;
}

void CAMAManager::EndRun(int result, bool ran) {
    // Also when nothing ran: a host or the next start waiting for the event must not wait.
    if (m_hEvent != nullptr) {
        SetEvent(m_hEvent);
    }
    if (!ran) {
        return;
    }
    Log(result, kRunOperation, "Ok");
    if (m_hWaitDlg != nullptr && IsWindow(m_hWaitDlg)) {
        PostMessageA(m_hWaitDlg, kRunEndedMessage, 0, 0);
    }
    if (m_hOwner != nullptr && IsWindow(m_hOwner)) {
        if (PostMessageA(m_hOwner, WM_COMMAND, kRunEndedCommand, 0)) {
            Log(result, "Report for Owner sending ", "Ok");
        }
    } else {
        Log(result, "Owner window is NULL", "");
    }
}
