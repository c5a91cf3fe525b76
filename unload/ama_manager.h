// CAMAManager: Dravolin's one unloading manager, its settings, its time windows and task bit
// mask, and the plain C control functions through which the host drives it.
#pragma once

#include <atomic>

#include "platform/vantilo/regeditor.h"
#include "platform/vantilo/sstring.h"
#include "platform/vantilo/stime.h"
#include "platform/win32/types.h"
#include "unload/export.h"

class CTableBase;
class CInformixDoc;

// AddToArchive's result for an archive that exists already: a new file never updates it (the
// archiver would replace the earlier file of the same name inside it).
const int kArchiveExists = -103;

// The settings that the steps of a run read again each time; ReadRunSettings fills them, every
// missing value keeping its default.
struct AmaRunSettings {
    // AMA Manager
    CSString amaStoreFolder;
    int unloadMask = 1;  // default: the manager's current task bit mask
    CSString amaTable;
    CSString amaTable2;
    CSString amaTimeField;
    CSString ivcTransferPath;
    CSString ivcWhereSql;
    CSString selectiveUnloadPath;
    CSString fieldsForUnloading{"*"};
    CSString separatorText;  // hexadecimal character code; empty means 9 (tab)
    int separator = 9;
    CSString supplTarifCode{"125|127|"};
    CSString supplFlag{"*21#"};
    int supplDigitField = 16;
    CSString areaCode;
    CSString type;
    CSString extApp;
    // Meters Manager
    CSString metersStorePath;
    // Stat Manager
    CSString statExportPath;
    CSString statIvcPath;
    int ivcStatHours = 0;
    int ivcStatMin = 0;  // default: the hours value
    CSString statResultTable;
    CSString statTypeField;
    CSString statTimeField;
    // CDR Manager
    CSString transferDirectory;
    CSString localCdrDirectory;
    int copyCdrMode = 0;
};

// The result of a run, or of the statistics job, that is refused because a run is already going
// (on the worker thread, or on the host's thread): two runs would share one record set.
const int kRunGoing = -44;

class DRAVOLIN_API CAMAManager {
  public:
    // All four windows start at the local time of construction; the construction settings are
    // read (Archivator, then Meters Manager, then AMA Manager values).
    CAMAManager();
    virtual ~CAMAManager();
    CAMAManager(const CAMAManager&) = delete;
    CAMAManager& operator=(const CAMAManager&) = delete;

    // The step settings, read now in the order of the settings table.
    AmaRunSettings ReadRunSettings();

    // Window setters: 0, or -6 for a null or invalid boundary (nothing is then changed).
    int SetAMAUnloadTime(const SYSTEMTIME* from, const SYSTEMTIME* to, unsigned char flag);
    int SetStatUnloadTime(const SYSTEMTIME* from, const SYSTEMTIME* to, unsigned char flag);
    // AMA window 2000-01-01 .. to, mask from "Unload", today's meter names, and the statistics
    // window of yesterday from "ChNN Begin" / "ChNN End".
    int SetAMANightUnloadTime(const SYSTEMTIME* to);
    // AMA window 2000-01-01 .. now (the system clock), mask from "Unload".
    int SetHotelUnloadTime();
    int SetMetersUnloadTime(int mask, const SYSTEMTIME* day);
    // The meters, daily IVC and billing-centre file names of day; "Meters file" is written.
    int InitMetersNames(const SYSTEMTIME* day);
    int InitMetersNightNames();

    void SetWaitDlg(HWND wait, HWND owner);
    void SetOwnerHWND(HWND owner);

    // One run on the caller's thread, the cancel flag cleared first: the steps of the task bit
    // mask in their fixed order, then "UnloadEvent" signalled, the log's "Ok" line and the host's
    // windows told. The run result: the result of the last step that ran; -6 without a document
    // (only the event is signalled); kRunGoing, logged, while another run is going (nothing else
    // is done: that run goes on).
    int DoToolsAmaUnload();
    // Starts one run on a new worker thread once the previous worker has ended; ResumeThread's
    // result, or StopThread's when the previous run did not end in time (no new run); kRunGoing,
    // logged, while a run on the host's thread is going (it is not cancelled).
    int OnToolsAmaUnload();
    // Asks a running worker to stop (the cancel flag) and waits at most 50 s for it to end: 0 at
    // once when there is none or it has ended, WAIT_TIMEOUT (with a warning box) when it goes on.
    int StopThread();

    // The statistics unload of the groups from..to into the folder that the "Stat Manager" value
    // valueName names, in slices of "IVC Stat Hours" and "IVC Stat Min" (14 or less: 15), with
    // bit 0x10 of the task bit mask as the delete option; a failure is logged. The document's
    // result: negative is a failure.
    int StatUnload(SYSTEMTIME* from, SYSTEMTIME* to, const char* valueName);
    // The run's statistics step: StatUnload of the statistics window into "Stat Export Path".
    int StatWindowUnload();
    // StatUnload from an all-zero start (each group continues from its marker) to now into
    // "Stat IVC Path"; kRunGoing, logged, while a run is going.
    int StatIVCUnload();
    // The run's meters step: file := "Meters store path" (file's content as default); bit 0x200
    // fetches the meters file (a failure is logged and sets fetchFailed: the run ends), bit 0x800
    // converts it into the daily IVC file (0x400: fake numbers left out), bit 0x1000 copies that
    // into the dated folders of "ivc" and, under the billing centre's name, of "send"; a
    // conversion that fails copies nothing. The fetch's result, then the conversion's failure or
    // the copies' results.
    int MetersStep(CSString& file, int mask, bool& fetchFailed);
    // The host's list of archives (field 0 the name, field 3 the folder) extracted into the
    // temporary folder, each row then naming its ".unl" file there; rows whose archive does not
    // extract are logged once and deleted. Each row is looked at once. 0, or -6 for a null table.
    int PrepareArhFiles(CTableBase* table);
    // Each listed file archived into its dated folder of the backup folder: the first failure
    // (CreateDir's or the archive's), else the last CreateDir result; 0 for an empty list, -6 for
    // a null table. Both dispatch the window messages queued for the calling thread as they go,
    // never waiting for one.
    int Ama2ArhFiles(CTableBase* table);
    // The exchange's "i*.ama" files of source transferred into the dated tree under target by
    // mode (bits: 1 move, 2 copy, 4 append to the day file, 8 append to the hour file; an
    // appended file is deleted with bit 1 or 8). A file whose name does not fit, or that changed
    // within the quiet time ("Quiet Time" of "CDR Manager", seconds), is skipped; one last
    // written in the first hour of a day is split into the hours of its calls, and the rest of
    // the call appends to hour files. The number of files handled, or negative.
    int CopyCDRFile(const char* source, const char* target, int mode);
    // CopyCDRFile with "Transfer Directory", "Local CDR Directory" and "CopyCDRmode" of
    // "CDR Manager".
    int CopyCDRFileSrv();
    // The calls with CCR set of the day file of day and prefix in "Local CDR Directory", exported
    // as '|'-separated lines and, when the export succeeded, marked into a file of its own in
    // "IVCTransferPath". The lines exported, or negative (the export's or the marking's).
    int ExportCDR2IVC(const SYSTEMTIME* day, const char* prefix);

    // The table unload steps of a run. Each returns its result as the run takes it: negative is a
    // failure. A new file takes a name that is free in its folder and, for the steps that are
    // on, as an archive in its dated folder of the backup folder and in its dated folder of the
    // copy folder. A failed archive or copy is the step's result (the first failure), also
    // when the other one then succeeds.
    int UnloadTable(const char* table, const char* folder, const char* fields, const char* where,
                    const char* format, CSString& file, bool del, bool archive, bool copy,
                    char separator);
    int IVCUnload(const char* valueName, const char* tempFolder, const char* folder,
                  const char* fields, const char* where, const char* format, CSString& file,
                  bool del, bool archive, bool copy, bool marking, char separator);
    int AmaUnload(const char* folder, const char* fields, const char* where, const char* format,
                  CSString& file, bool del, bool archive, bool copy, bool marking, char separator);
    int SelectivAmaUnload(CInformixDoc* doc);
    int LoadWhere(CInformixDoc* doc, const char* folder, const char* fields, CSString& file);
    // The dated folder "<base>\<yy>_<mm>\" of a file named "<d>_<m>_<y>..." (path's own name, or
    // name when given, whose full path nameOut takes), created.
    int CreateDir(const char* path, const char* name, CSString& nameOut, const char* base,
                  CSString& folderOut);
    // The archiver: extract archive into folder; add file to the archive of its name in folder
    // ("<name><archive extension>"), which must not exist yet (kArchiveExists). The password
    // reaches the archiver on its standard input; a step without a password fails (-6, logged).
    // Names are taken literally: 7z gets its switch -spd, another archiver is refused a name
    // holding '*' or '?' (-6, logged). A failure is logged with its code and the archive, and a
    // half-made new archive is removed. Result: 0, or negative.
    int ExtractArchive(const char* archive, const char* folder);
    int AddToArchive(const char* folder, const char* file);
    // Copies the unl file source into targetFolder under a name no file there has, marking the
    // supplementary services; never onto source itself. The lines read, or negative.
    int MarkSupplServices(const char* source, const char* targetFolder);

    CSString m_strLastSelective;
    const char* m_pszErrorLog = "unload_log.txt";
    CSString m_strPassword;
    CSString m_strCdrCopyFolder;
    int m_nCdrCopyMode = 0;
    CSTime m_tAmaFrom;
    CSTime m_tAmaTo;
    CSTime m_tStatFrom;
    CSTime m_tStatTo;
    CRegEditor m_Reg;
    HWND m_hWaitDlg = nullptr;
    HWND m_hOwner = nullptr;
    int m_nMask = 1;
    // The auto-reset event "UnloadEvent" of the current or last run, and its worker thread: both
    // null until the first OnToolsAmaUnload.
    HANDLE m_hEvent = nullptr;
    HANDLE m_hThread = nullptr;
    unsigned m_nThreadId = 0;
    CSString m_strArchiver{"rar.exe"};
    CSString m_strExtractSwitches{"e -o+"};
    CSString m_strAddSwitches{"a -ep"};
    CSString m_strArchiveExt{".rar"};
    CSString m_strTempFolder{"c:\\temp"};
    CSString m_strCopyFolder;
    CSString m_strBackupFolder;
    CSString m_strMetersStoreFolder;
    CSString m_strDailyIvcName{"01_01_05.ivc"};
    CSString m_strBillingName{"4410000.130"};
    CSString m_strMetersName{"dayweek.601"};
    CSString m_strFtpHost;
    CSString m_strBillingNameFormat{"4410000%d.%d%0.2d"};
    CSString m_strIvcFolder{"ivc"};
    CSString m_strSendFolder{"send"};
    // How long one archiver run may take before it is ended (its half-made archive removed).
    DWORD m_dwArchiverTimeout = 60000;
    // The manager's one database document, for its whole life.
    CInformixDoc* m_pDoc = nullptr;

  private:
    // Who holds the document for a run: nobody, the worker thread, or a caller's thread.
    enum { kNoRun = 0, kWorkerRun = 1, kCallerRun = 2 };
    std::atomic<int> m_nRunOwner{kNoRun};
    // Takes the document for a run of owner: false, with a log line for operation, when a run
    // holds it already.
    bool TakeRun(int owner, const char* operation);
    void ReleaseRun() { m_nRunOwner.store(kNoRun); }
    // The steps of a run (for whoever holds it): their result, -6 without a document. Then its
    // end: "UnloadEvent" signalled and, when steps ran, the "Ok" line and the host's windows told.
    int RunSteps();
    void EndRun(int result, bool ran);
    static unsigned RunThreadProc(void* arg);
    // Waits up to ms for the worker thread to end: WAIT_OBJECT_0 when there is none; on
    // WAIT_TIMEOUT the warning box "Can't stop thread".
    DWORD WaitForWorker(DWORD ms);
    // The destructor's stop: the worker is asked to stop and joined, however long it takes, so
    // that nothing it uses is released under it; the thread and event handles are closed.
    void JoinWorker();
    // Task bit mask := "Unload" of "AMA Manager", the current mask as default.
    void ReadUnloadMask();
    // A setting of "AMA Manager" into out, which keeps its default when the read fails; the
    // failure is logged. The read's result.
    int ReadLoggedSetting(const char* value, CSString& out);
    int ReadLoggedSetting(const char* value, int& out);
    // UnloadTable, with rows := the rows written (0 when none, or on failure).
    int UnloadTableRows(const char* table, const char* folder, const char* fields,
                        const char* where, const char* format, CSString& file, bool del,
                        bool archive, bool copy, char separator, int& rows);
};

// The manager of the process; null before InitMainDravolin and after ExitMainDravolin.
DRAVOLIN_API CAMAManager* DravolinManager();

// The control functions. Every int function returns -6 while no manager exists, except
// SplitCDRbyDate, which always returns -6; the others then do nothing.
extern "C" {
DRAVOLIN_API int InitMainDravolin(int mode);
DRAVOLIN_API void ExitMainDravolin();
DRAVOLIN_API int DoToolsAmaUnload();
DRAVOLIN_API void OnToolsAmaUnload();
DRAVOLIN_API int SetAMAUnloadTime(SYSTEMTIME* from, SYSTEMTIME* to, unsigned char flag);
DRAVOLIN_API int SetStatUnloadTime(SYSTEMTIME* from, SYSTEMTIME* to, unsigned char flag);
DRAVOLIN_API int SetAMANightUnloadTime(SYSTEMTIME* to);
DRAVOLIN_API int SetHotelUnloadTime();
DRAVOLIN_API int SetMetersUnloadTime(int mask, SYSTEMTIME* day);
DRAVOLIN_API int InitMetersNames(SYSTEMTIME* day);
DRAVOLIN_API int InitMetersNightNames();
DRAVOLIN_API int StatIVCUnload();
DRAVOLIN_API int PrepareArhFiles(CTableBase* table);
DRAVOLIN_API int Ama2ArhFiles(CTableBase* table);
DRAVOLIN_API void SetWaitDlg(HWND wait, HWND owner);
DRAVOLIN_API void SetOwnerHWND(HWND owner);
DRAVOLIN_API int CopyCDRFile(const char* source, const char* target, int mode);
DRAVOLIN_API int CopyCDRFileSrv();
DRAVOLIN_API int SplitCDRbyDate();
}
