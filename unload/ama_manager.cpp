#include "unload/ama_manager.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>

#include "platform/vantilo/dates.h"
#include "platform/vantilo/log.h"
#include "platform/win32/clock.h"
#include "unload/cancel_flag.h"
#include "unload/informix_doc.h"
#include "unload/ivc_record.h"

namespace {

// The registry key of every setting below HKEY_LOCAL_MACHINE, and its sections; "CDR Manager"
// is a key of its own without a section.
const char kDravolinKeyPath[] = "SOFTWARE\\Korvanta\\Dravolin";
const char kArchivatorSection[] = "Archivator";
const char kMetersSection[] = "Meters Manager";
const char kAmaManagerSection[] = "AMA Manager";
const char kStatSection[] = "Stat Manager";
const char kCdrKeyPath[] = "SOFTWARE\\Korvanta\\Dravolin\\CDR Manager";

// Owned here: InitMainDravolin replaces the object and ExitMainDravolin deletes it. It is null
// again after either delete, which is what the forwarding functions test for.
CAMAManager* g_pManager = nullptr;

// A day in seconds: the statistics window of a night run and the day before a meters day.
const time_t kDay = 86400;

// Goes through SYSTEMTIME and gfSysDate2time_t, so the default windows pass through the same
// conversion as the boundaries a caller sets.
time_t LocalNow() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    return gfSysDate2time_t(&st);
}

// The separator setting is a hexadecimal character code; empty or unreadable keeps the default.
int ParseSeparator(const char* text, int fallback) {
    if (text == nullptr || *text == '\0') {
        return fallback;
    }
    char* end = nullptr;
    long code = strtol(text, &end, 16);
    // A character left over after the number rejects the whole text: "7c" gives 124, while "7cx"
    // stops at the x and gives the fallback. The range keeps the code within one byte and excludes
    // 0; a number too large for long is clamped by strtol and fails the range as well.
    if (*end != '\0' || code <= 0 || code > 255) {
        return fallback;
    }
    return static_cast<int>(code);
}

// Reads "%d:%d" into hour and minute; a text that does not parse leaves both as they were.
void ParseHourMinute(const char* text, int& hour, int& minute) {
    // sscanf writes into copies, and its count decides what is taken over: "9" gives 1, so the
    // hour changes and the minute stays. Null is read as an empty text, for which sscanf returns
    // EOF and neither changes.
    int h = hour;
    int m = minute;
    int n = sscanf(text != nullptr ? text : "", "%d:%d", &h, &m);
    if (n >= 1) {
        hour = h;
    }
    if (n == 2) {
        minute = m;
    }
}

// A Dravolin setting of section into out, which keeps its default when the value is missing.
void ReadText(CRegEditor& reg, const char* value, const char* section, CSString& out) {
    reg.InitEditStr(HKEY_LOCAL_MACHINE, value, section, kDravolinKeyPath, out);
}

// The number form of ReadText. The caller has to put the default into out before the call.
void ReadNumber(CRegEditor& reg, const char* value, const char* section, int& out) {
    reg.InitIntStr(HKEY_LOCAL_MACHINE, value, section, kDravolinKeyPath, out);
}

}  // namespace

CAMAManager::CAMAManager() {
    // The clock is read once, so that all four windows start at the same second.
    time_t now = LocalNow();
    m_tAmaFrom = now;
    m_tAmaTo = now;
    m_tStatFrom = now;
    m_tStatTo = now;
    m_Reg.SetOperationMode(5, nullptr);
    // The members' initialisers in the class are the defaults here, such as "rar.exe" for the
    // archiver.
    ReadText(m_Reg, "Ext Archivator", kArchivatorSection, m_strArchiver);
    ReadText(m_Reg, "Cmd Line Add", kArchivatorSection, m_strAddSwitches);
    ReadText(m_Reg, "Cmd Line Extract", kArchivatorSection, m_strExtractSwitches);
    ReadText(m_Reg, "Arch Ext", kArchivatorSection, m_strArchiveExt);
    // The password has no built-in value: without the setting the archives carry none.
    ReadText(m_Reg, "diff", kArchivatorSection, m_strPassword);
    ReadText(m_Reg, "Meters store path", kMetersSection, m_strMetersStoreFolder);
    ReadText(m_Reg, "mca host name", kMetersSection, m_strFtpHost);
    ReadText(m_Reg, "RAR temp path", kAmaManagerSection, m_strTempFolder);
    ReadText(m_Reg, "Rar backup path", kAmaManagerSection, m_strBackupFolder);
    ReadText(m_Reg, "AMA copy path", kAmaManagerSection, m_strCopyFolder);
    // When this allocation fails the pointer stays null and the manager still exists; a run then
    // has no document and ends with -6.
    m_pDoc = new (std::nothrow) CInformixDoc;
}

CAMAManager::~CAMAManager() {
    JoinWorker();  // nothing the run uses is released before its worker has ended
    delete m_pDoc;
}

// Fills a fresh structure and returns it. The manager's own mask is not touched: an "Unload" value
// reaches s.unloadMask only, and m_nMask stays as the setters left it.
AmaRunSettings CAMAManager::ReadRunSettings() {
    AmaRunSettings s;
    // Has to precede the read of "Unload" below, because a missing value leaves whatever stands
    // here.
    s.unloadMask = m_nMask;
    auto text = [this](const char* value, const char* section, CSString& out) {
        ReadText(m_Reg, value, section, out);
    };
    auto number = [this](const char* value, const char* section, int& out) {
        ReadNumber(m_Reg, value, section, out);
    };
    text("Meters store path", kMetersSection, s.metersStorePath);
    text("AMA Store Folder", kAmaManagerSection, s.amaStoreFolder);
    number("Unload", kAmaManagerSection, s.unloadMask);
    text("AMA table", kAmaManagerSection, s.amaTable);
    text("AMA Table2", kAmaManagerSection, s.amaTable2);
    text("AMA time field", kAmaManagerSection, s.amaTimeField);
    text("IVCTransferPath", kAmaManagerSection, s.ivcTransferPath);
    text("IVCWhereSQL", kAmaManagerSection, s.ivcWhereSql);
    text("Selectiv Unload Path", kAmaManagerSection, s.selectiveUnloadPath);
    text("Fields for unloading", kAmaManagerSection, s.fieldsForUnloading);
    text("Separator for AMA unloading", kAmaManagerSection, s.separatorText);
    s.separator = ParseSeparator(s.separatorText.GetText(), 9);
    text("SupplTarifCode", kAmaManagerSection, s.supplTarifCode);
    text("SupplFlag", kAmaManagerSection, s.supplFlag);
    number("SupplDigitField", kAmaManagerSection, s.supplDigitField);
    text("Area Code", kAmaManagerSection, s.areaCode);
    text("Type", kAmaManagerSection, s.type);
    text("Ext App", kAmaManagerSection, s.extApp);
    text("Stat Export Path", kStatSection, s.statExportPath);
    text("Stat IVC Path", kStatSection, s.statIvcPath);
    number("IVC Stat Hours", kStatSection, s.ivcStatHours);
    // Copied between the two reads, so that the hours already read serve as the default of the
    // minutes: 5 hours and no minutes value give 5 in both.
    s.ivcStatMin = s.ivcStatHours;
    number("IVC Stat Min", kStatSection, s.ivcStatMin);
    text("Stat result table", kStatSection, s.statResultTable);
    text("stat type field", kStatSection, s.statTypeField);
    text("stat time field", kStatSection, s.statTimeField);
    // These values lie directly in their own key, so they are read with a null section and the
    // full path instead of through the helpers, which are bound to kDravolinKeyPath.
    m_Reg.InitEditStr(HKEY_LOCAL_MACHINE, "Transfer Directory", nullptr, kCdrKeyPath,
                      s.transferDirectory);
    m_Reg.InitEditStr(HKEY_LOCAL_MACHINE, "Local CDR Directory", nullptr, kCdrKeyPath,
                      s.localCdrDirectory);
    m_Reg.InitIntStr(HKEY_LOCAL_MACHINE, "CopyCDRmode", nullptr, kCdrKeyPath, s.copyCdrMode);
    return s;
}

int CAMAManager::SetAMAUnloadTime(const SYSTEMTIME* from, const SYSTEMTIME* to,
                                  unsigned char flag) {
    if (from == nullptr || to == nullptr) {
        return -6;
    }
    // Both pointers were tested before this first write, so a null boundary cannot leave a
    // half-set window.
    m_tAmaFrom = gfSysDate2time_t(from);
    m_tAmaTo = gfSysDate2time_t(to);
    // Assigned, not merged: 9 is bit 0x1 with bit 0x8 added by the flag, and statistics or meters
    // bits from an earlier call are gone.
    m_nMask = flag != 0 ? 9 : 1;
    return 0;
}

int CAMAManager::SetStatUnloadTime(const SYSTEMTIME* from, const SYSTEMTIME* to,
                                   unsigned char flag) {
    if (from == nullptr || to == nullptr) {
        return -6;
    }
    m_tStatFrom = gfSysDate2time_t(from);
    m_tStatTo = gfSysDate2time_t(to);
    // 20 is 0x14: bit 0x4 plus bit 0x10, which StatUnload takes as its delete option.
    m_nMask = flag != 0 ? 20 : 4;
    return 0;
}

void CAMAManager::ReadUnloadMask() {
    m_Reg.InitIntStr(HKEY_LOCAL_MACHINE, "Unload", kAmaManagerSection, kDravolinKeyPath, m_nMask);
}

int CAMAManager::SetAMANightUnloadTime(const SYSTEMTIME* to) {
    if (to == nullptr) {
        return -6;
    }
    m_tAmaFrom = gfArg2time_t(2000, 1, 1, 0, 0, 0);
    m_tAmaTo = gfSysDate2time_t(to);
    ReadUnloadMask();
    // Besides setting the names of today's run this writes "Meters file" to the registry, as
    // InitMetersNames does.
    InitMetersNightNames();

    CSString begin;
    CSString end;
    m_Reg.InitEditStr(HKEY_LOCAL_MACHINE, "ChNN Begin", kStatSection, kDravolinKeyPath, begin);
    m_Reg.InitEditStr(HKEY_LOCAL_MACHINE, "ChNN End", kStatSection, kDravolinKeyPath, end);
    SYSTEMTIME now;
    GetLocalTime(&now);
    int hour = 0;
    int minute = 0;
    ParseHourMinute(begin.GetText(), hour, minute);
    // Only hour and minute are replaced; the seconds stay those of the clock. At 12:34:56 a begin
    // of "22:05" becomes 22:05:56.
    SYSTEMTIME st = now;
    st.wHour = static_cast<WORD>(hour);
    st.wMinute = static_cast<WORD>(minute);
    time_t from = gfSysDate2time_t(&st);
    // hour and minute still hold the begin's numbers and serve as the end's defaults. After
    // "7:45", an end of "9" means 9:45, and a missing end means 7:45.
    ParseHourMinute(end.GetText(), hour, minute);
    st = now;
    st.wHour = static_cast<WORD>(hour);
    st.wMinute = static_cast<WORD>(minute);
    time_t till = gfSysDate2time_t(&st);
    // The times were built on today's date and move back one day here. A failed conversion is kept
    // as -1, because subtracting the day would turn it into -86401, which no longer reads as the
    // failure mark.
    m_tStatFrom = from != -1 ? from - kDay : -1;
    m_tStatTo = till != -1 ? till - kDay : -1;
    return 0;
}

int CAMAManager::SetHotelUnloadTime() {
    m_tAmaFrom = gfArg2time_t(2000, 1, 1, 0, 0, 0);
    time_t now = win32::Now();
    struct tm local;
    // A clock value that localtime_r cannot break down gives -1, the same mark of an invalid time
    // as in the night window.
    m_tAmaTo = localtime_r(&now, &local) != nullptr ? mktime(&local) : -1;
    ReadUnloadMask();
    return 0;
}

int CAMAManager::SetMetersUnloadTime(int mask, const SYSTEMTIME* day) {
    m_nMask = mask;
    return InitMetersNames(day);
}

// Works with two days: the meters name belongs to day itself, the daily IVC and billing names to
// the day before it.
int CAMAManager::InitMetersNames(const SYSTEMTIME* day) {
    if (day == nullptr) {
        return -6;
    }
    CSTime t(gfSysDate2time_t(day));
    int weekday = t.GetDayOfWeek();
    // A date that cannot be converted shows up as a negative weekday. Leaving here, before the
    // first name is written, keeps the three names of the last good day together.
    if (weekday < 0) {
        return -6;
    }
    // Sunday comes as 0 and is written as 7. The precision pads the 1 to two digits, so Thursday
    // gives "dayweek.401".
    m_strMetersName.Format("dayweek.%d%.2d", weekday == 0 ? 7 : weekday, 1);

    CSTime previous(t.m_time - kDay);
    previous.Format(m_strDailyIvcName, "%d_%m_%y.ivc");
    int month = 65535;
    int mday = 65535;
    struct tm local;
    if (localtime_r(&previous.m_time, &local) != nullptr) {
        month = local.tm_mon + 1;
        mday = local.tm_mday;
    }
    // The month is passed as two separate digits. For 4 March they are 0 and 3, and the default
    // format puts the first before the dot and the second after it, followed by the two-digit day:
    // "44100000.304".
    m_strBillingName.FormatChecked(m_strBillingNameFormat.GetText(), "ddd", month / 10, month % 10,
                                   mday);
    m_Reg.SaveEditStr(HKEY_LOCAL_MACHINE, "Meters file", kMetersSection, kDravolinKeyPath,
                      m_strMetersName.GetText());
    return 0;
}

int CAMAManager::InitMetersNightNames() {
    SYSTEMTIME today;
    GetLocalTime(&today);
    return InitMetersNames(&today);
}

void CAMAManager::SetWaitDlg(HWND wait, HWND owner) {
    m_hWaitDlg = wait;
    m_hOwner = owner;
}

// Clears the wait dialog too, so a host that wants both windows has to use SetWaitDlg and not call
// this after it.
void CAMAManager::SetOwnerHWND(HWND owner) {
    m_hWaitDlg = nullptr;
    m_hOwner = owner;
}

// The pointer is borrowed: the next InitMainDravolin or ExitMainDravolin deletes the object behind
// it.
CAMAManager* DravolinManager() {
    return g_pManager;
}

extern "C" {

int InitMainDravolin(int mode) {
    // The destructor waits for a running worker, so this call can block until the old run has
    // ended. The pointer is cleared next because the allocation below may fail.
    delete g_pManager;
    g_pManager = nullptr;
    if (mode == 1) {
        CSString::SetResFileName("Dravolin.dll");
    }
    g_pManager = new (std::nothrow) CAMAManager();
    return g_pManager != nullptr ? 0 : -6;
}

void ExitMainDravolin() {
    // The manager goes first: its worker has ended by the time the resource file name is cleared.
    delete g_pManager;
    CSString::SetResFileName(nullptr);
    g_pManager = nullptr;
}

int DoToolsAmaUnload() {
    if (g_pManager == nullptr) {
        return -6;
    }
    return g_pManager->DoToolsAmaUnload();
}

void OnToolsAmaUnload() {
    if (g_pManager != nullptr) {
        // The result of starting the worker is dropped, as the exported function has none to give.
        g_pManager->OnToolsAmaUnload();
    }
}

int SetAMAUnloadTime(SYSTEMTIME* from, SYSTEMTIME* to, unsigned char flag) {
    return g_pManager != nullptr ? g_pManager->SetAMAUnloadTime(from, to, flag) : -6;
}

int SetStatUnloadTime(SYSTEMTIME* from, SYSTEMTIME* to, unsigned char flag) {
    return g_pManager != nullptr ? g_pManager->SetStatUnloadTime(from, to, flag) : -6;
}

int SetAMANightUnloadTime(SYSTEMTIME* to) {
    return g_pManager != nullptr ? g_pManager->SetAMANightUnloadTime(to) : -6;
}

int SetHotelUnloadTime() {
    return g_pManager != nullptr ? g_pManager->SetHotelUnloadTime() : -6;
}

int SetMetersUnloadTime(int mask, SYSTEMTIME* day) {
    return g_pManager != nullptr ? g_pManager->SetMetersUnloadTime(mask, day) : -6;
}

int InitMetersNames(SYSTEMTIME* day) {
    return g_pManager != nullptr ? g_pManager->InitMetersNames(day) : -6;
}

int InitMetersNightNames() {
    return g_pManager != nullptr ? g_pManager->InitMetersNightNames() : -6;
}

int StatIVCUnload() {
    return g_pManager != nullptr ? g_pManager->StatIVCUnload() : -6;
}

// Here -6 has two sources: no manager, or the member's own answer to a null table. Ama2ArhFiles
// below is alike.
int PrepareArhFiles(CTableBase* table) {
    return g_pManager != nullptr ? g_pManager->PrepareArhFiles(table) : -6;
}

int Ama2ArhFiles(CTableBase* table) {
    return g_pManager != nullptr ? g_pManager->Ama2ArhFiles(table) : -6;
}

void SetWaitDlg(HWND wait, HWND owner) {
    if (g_pManager != nullptr) {
        g_pManager->SetWaitDlg(wait, owner);
    }
}

void SetOwnerHWND(HWND owner) {
    if (g_pManager != nullptr) {
        g_pManager->SetOwnerHWND(owner);
    }
}

int CopyCDRFile(const char* source, const char* target, int mode) {
    return g_pManager != nullptr ? g_pManager->CopyCDRFile(source, target, mode) : -6;
}

int CopyCDRFileSrv() {
    return g_pManager != nullptr ? g_pManager->CopyCDRFileSrv() : -6;
}

int SplitCDRbyDate() {
    return -6;
}

}  // extern "C"
