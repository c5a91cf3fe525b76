// The statistics unload: the exchange's statistics table exported group by group, in time slices,
// into unl files named by each slice's end, with a marker of the last exported slice of each group
// in "rtdb\last" and the clean-up of old files.
#include <cstdio>
#include <cstring>

#include "platform/gridmoor/unl_table.h"
#include "platform/vantilo/dates.h"
#include "platform/vantilo/files.h"
#include "platform/vantilo/log.h"
#include "platform/vantilo/paths.h"
#include "platform/vantilo/regeditor.h"
#include "platform/vantilo/unl.h"
#include "platform/win32/clock.h"
#include "platform/win32/file.h"
#include "platform/win32/handle.h"
#include "unload/ama_manager.h"
#include "unload/cancel_flag.h"
#include "unload/informix_doc.h"
#include "unload/ivc_record.h"

namespace {

const char kDravolinKeyPath[] = "SOFTWARE\\Korvanta\\Dravolin";
const char kStatSection[] = "Stat Manager";
const char kNoRegistryData[] = "Отсутствуют данные в реестре";
const char kConfigFolder[] = "rtdb\\config";
const char kLastFolder[] = "rtdb\\last";
const char kFileNotExist[] = "File not exist";
const char kOperation[] = "StatUnload()";

// The delete option of the statistics unload in the task bit mask.
const int kStatDeleteBit = 0x10;
// The code logged for a group whose marker lies past the window's end.
const int kMarkerPastWindow = -9;
// A group's name begins its file names and their search mask: exactly this long.
const size_t kGroupNameLength = 3;

void Log(int code, const char* operation, const char* text) {
    gfWriteLogItem(kDravolinUnloadLog, code, operation, text);
}

// "%y_%m_%d%H%M%S" of t (the dated part of the names of a group's files and markers).
CSString NameDate(const SYSTEMTIME& t) {
    CSString s;
    s.Format("%02d_%02d_%02d%02d%02d%02d", t.wYear % 100, t.wMonth, t.wDay, t.wHour, t.wMinute,
             t.wSecond);
    return s;
}

// "%y-%m-%d %H:%M:%S" of t, as the log shows times.
CSString LogDate(const SYSTEMTIME& t) {
    CSString s;
    s.Format("%02d-%02d-%02d %02d:%02d:%02d", t.wYear % 100, t.wMonth, t.wDay, t.wHour, t.wMinute,
             t.wSecond);
    return s;
}

// The date of a group's file or marker name: three characters, then "%d_%d_%2d%2d%2d%2d" (year
// from 2000). 1 with *date set; 0 for a name that lacks any of the six numbers or gives no date
// (an earlier day file, "G09_03_05.unl", and the work files of an export, "~tmp.<name>.part",
// give none).
int StatNameDate(const char* name, SYSTEMTIME* date) {
    if (name == nullptr || date == nullptr || std::strlen(name) < kGroupNameLength) {
        return 0;
    }
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    if (sscanf(name + kGroupNameLength, "%d_%d_%2d%2d%2d%2d", &year, &month, &day, &hour, &minute,
               &second) != 6 ||
        year < 0 || year > 99 ||
        gfArg2time_t(year + 2000, month, day, hour, minute, second) == -1) {
        return 0;
    }
    SYSTEMTIME st = {};
    st.wYear = static_cast<WORD>(year + 2000);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    st.wHour = static_cast<WORD>(hour);
    st.wMinute = static_cast<WORD>(minute);
    st.wSecond = static_cast<WORD>(second);
    *date = st;
    return 1;
}

// A group name that can begin file names and a search mask: exactly three characters, none a
// path separator, a wildcard or a control character.
bool IsGroupName(const char* group) {
    if (group == nullptr || std::strlen(group) != kGroupNameLength) {
        return false;
    }
    for (const char* p = group; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7f || std::strchr("\\/:*?\"<>|.", c) != nullptr) {
            return false;
        }
    }
    return true;
}

// The search mask of a group's files: "<group>*.unl".
CSString GroupMask(const char* group) {
    CSString mask;
    mask.Format("%s*.unl", group);
    return mask;
}

SYSTEMTIME Span(int hours, int minutes) {
    SYSTEMTIME st = {};
    st.wHour = static_cast<WORD>(hours);
    st.wMinute = static_cast<WORD>(minutes);
    return st;
}

// The current local time with minutes, seconds and milliseconds 0, moved back one day.
SYSTEMTIME PreviousDayHour() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    now.wMinute = 0;
    now.wSecond = 0;
    now.wMilliseconds = 0;
    const SYSTEMTIME day = Span(24, 0);
    gfSysDateShift(&now, &day, false);
    return now;
}

// The group's type value as an SQL string literal: a value the file already quotes loses that
// pair, then every quote is doubled.
CSString QuotedValue(const char* value) {
    size_t length = std::strlen(value);
    if (length >= 2 && value[0] == '\'' && value[length - 1] == '\'') {
        ++value;
        length -= 2;
    }
    CSString out("'");
    for (size_t i = 0; i < length; ++i) {
        if (value[i] == '\'') {
            out.Append("'");
        }
        out.Append(&value[i], 1);
    }
    out.Append("'");
    return out;
}

// A text of "Stat Manager" into out, which keeps its default when the value is missing; a failure
// is logged. A name for a statement (plainName) must be a plain identifier, else -6 (logged).
int ReadStatSetting(const char* value, CSString& out, bool plainName) {
    CRegEditor reg;
    reg.SetOperationMode(5, nullptr);
    int r = reg.InitEditStr(HKEY_LOCAL_MACHINE, value, kStatSection, kDravolinKeyPath, out);
    if (r < 0) {
        gfLastErrorLog(r, kDravolinUnloadLog, kNoRegistryData, reg.GetErrorText());
        return r;
    }
    if (plainName && !IsPlainIdentifier(out.GetText())) {
        CSString text;
        text.Format("%s is not a plain name", value);
        Log(-6, kOperation, text.GetText());
        return -6;
    }
    return r;
}

// The select list of a column file's '|'-separated field list: every '|' a ',', the last
// character (the list's closing '|') removed.
CSString SelectList(const char* fields) {
    CSString select(fields);
    gfUnl2Txt(select);
    if (!select.IsEmpty()) {
        select.PartialCopy(select.GetText(), select.GetLength() - 1);
    }
    return select;
}

// True for a select list of plain column names only: one or more names (a name, or one joined
// to a table's by a point: IsPlainIdentifier), separated by commas, blanks allowed around each.
// Anything else (an expression, a FROM, a comment) could make the select take other rows than
// the slice that the delete removes.
bool IsColumnList(const char* list) {
    const char* p = list;
    for (;;) {
        const char* comma = std::strchr(p, ',');
        const char* end = comma != nullptr ? comma : p + std::strlen(p);
        while (p < end && (*p == ' ' || *p == '\t')) {
            ++p;
        }
        while (end > p && (end[-1] == ' ' || end[-1] == '\t')) {
            --end;
        }
        CSString name;
        name.PartialCopy(p, static_cast<int>(end - p));
        if (!IsPlainIdentifier(name.GetText())) {
            return false;
        }
        if (comma == nullptr) {
            return true;
        }
        p = comma + 1;
    }
}

// The log line of a column file whose names are refused.
void LogRefusedColumns(const char* where, const char* fields) {
    CSString text;
    text.Format("not a list of plain column names: %s", fields);
    Log(-6, where, text.GetText());
}

// The first negative result of a sequence of steps, else the last one.
void TakeResult(int& result, int r, bool& failed) {
    if (!failed) {
        result = r;
        failed = r < 0;
    }
}

}  // namespace

int CInformixDoc::StoreLastDate(const char* group, const char* folder) {
    if (group == nullptr || folder == nullptr) {
        return -6;
    }
    const CSString mask = GroupMask(group);
    SYSTEMTIME newest = {};
    int r = gfAPIFindNewFile(folder, mask.GetText(), StatNameDate, &newest);
    if (r <= 0) {
        return r < 0 ? r : -2;  // no file of the group to mark
    }
    r = gfPathCreate("rtdb\\last\\", "Can't create dir", kDravolinUnloadLog, 2);
    if (r <= 0) {
        return r < 0 ? r : -6;
    }
    r = gfDeleteOldFiles(kLastFolder, mask.GetText(), StatNameDate, &newest);
    Log(r, LogDate(newest).GetText(), "Удаляю файлы до даты");

    CSString marker;
    CSString name;
    name.Format("%s%s.unl", group, NameDate(newest).GetText());
    r = gfPathMakerStr(marker, kLastFolder, name.GetText());
    if (r < 0) {
        return r;
    }

    const SYSTEMTIME day = Span(24, 0);
    gfSysDateShift(&newest, &day, false);
    const int cleaned = gfDeleteOldFiles(folder, mask.GetText(), StatNameDate, &newest);
    Log(cleaned, LogDate(newest).GetText(), "Удаляю файлы до даты");

    Log(0, marker.GetText(), "Создаю последний файл");
    HANDLE h = CreateFileA(marker.GetText(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        gfLastErrorLog(-2, kDravolinUnloadLog, "StoreLastDate()", kFileNotExist);
        return -2;
    }
    CloseHandle(h);
    return cleaned;
}

int CInformixDoc::StatUnload(const char* fields, const char* header, const char* folder,
                             const char* where, const char* group, SYSTEMTIME* from, SYSTEMTIME* to,
                             const SYSTEMTIME* timeOfDay, bool del, HWND wait) {
    if (fields == nullptr || header == nullptr || folder == nullptr || where == nullptr ||
        from == nullptr || to == nullptr || timeOfDay == nullptr) {
        return -6;
    }
    if (!IsGroupName(group)) {
        Log(-6, kOperation, "the group name is not three characters of a file name");
        return -6;
    }
    if (*folder == '\0') {
        // Without a folder the files would land in the working folder.
        Log(-6, kOperation, "the folder is empty");
        return -6;
    }
    const SYSTEMTIME delay = Span(0, 10);
    SYSTEMTIME start = *from;
    // A start of the caller's is put on a quarter hour; a marker's is the end of the last slice
    // exported, so the next slice begins exactly where that one ended.
    bool fromMarker = false;
    if (start.wYear == 0) {
        // Continue after the group's last exported slice.
        SYSTEMTIME newest = {};
        int found =
            gfAPIFindNewFile(kLastFolder, GroupMask(group).GetText(), StatNameDate, &newest);
        if (found > 0 && !(newest <= *to)) {
            // A marker past the window's end (a clock set wrong, a file made by hand): falling
            // back to an earlier start would export rows twice, failing would end the run.
            // The group exports nothing until the marker is put right.
            m_strMessage.Format("%s %s %s\\%s%s.unl", kOperation,
                                "the last exported slice is later than the end of the window, "
                                "nothing is exported:",
                                kLastFolder, group, NameDate(newest).GetText());
            Log(kMarkerPastWindow, "DateFromLatestFile()", m_strMessage.GetText());
            return 0;
        }
        if (found > 0) {
            start = newest;
            fromMarker = true;
        } else {
            if (found < 0) {
                m_strMessage.Format("%s %s %s\\%s", kOperation,
                                    "Последнего выгруженного файла не обнаружено", kLastFolder,
                                    group);
                Log(found, "DateFromLatestFile()", m_strMessage.GetText());
            }
            start = PreviousDayHour();
        }
    }
    int r = gfOrderDateTime(&start, fromMarker ? 1 : 15);
    if (r < 0) {
        Log(r, kOperation, "the start of the window is not a time");
        return r;
    }
    SYSTEMTIME end = start;

    CSString base;
    r = gfPathMakerStr(base, folder, group);
    if (r < 0) {
        return r;
    }
    r = gfPathCreate(base.GetText(), kOperation, kDravolinUnloadLog, 2);
    if (r <= 0) {
        r = r < 0 ? r : -6;
        Log(r, kOperation, base.GetText());
        return r;
    }
    // A slice of an earlier run whose delete was not settled goes first.
    SettlePending(base.GetText());

    CSString select = SelectList(fields);
    if (!IsColumnList(select.GetText())) {
        LogRefusedColumns(kOperation, fields);
        return -6;
    }

    CSString timeField;
    r = ReadStatSetting("stat time field", timeField, true);
    if (r < 0) {
        return r;
    }
    int result = r;

    if (gfSysDateShift(&start, &delay) < 0 || gfSysDateShift(&end, timeOfDay) < 0) {
        return -9;
    }
    m_strMessage.Format("%s:\r\n%s %s %s\r\n%s %s %s\r\n", "Выгрузка", "От", "даты",
                        LogDate(start).GetText(), "До", "даты", LogDate(*to).GetText());
    Log(0, m_strMessage.GetText(), kOperation);

    // The record set looks the time column up in the header it read: the header names it also
    // when the list lacks it, and the select keeps the list.
    CSString headerFields(select);
    if (!ListNames(select.GetText(), timeField.GetText())) {
        headerFields += ",";
        headerFields += timeField;
    }

    bool failed = false;
    while (end <= *to && start <= *to) {
        // The slice named by end holds start .. end + delay, the upper bound left out: a row on a
        // boundary belongs to the next slice only.
        SYSTEMTIME upper = end;
        gfSysDateShift(&upper, &delay);
        CSString sliceWhere;
        sliceWhere.Format("%s AND %s < '%04d-%02d-%02d %02d:%02d:%02d'", where, timeField.GetText(),
                          upper.wYear, upper.wMonth, upper.wDay, upper.wHour, upper.wMinute,
                          upper.wSecond);
        CSString done;
        done.Format("%s%s.unl", base.GetText(), NameDate(end).GetText());
        // Read for each slice: the delete of the one before read a header of its own.
        r = m_Record.InitSQLHeader(headerFields.GetText(), m_strTableName.GetText());
        if (r < 0) {
            Log(r, "InitSQLHeader()", m_strTableName.GetText());
            return r;
        }
        r = ExportWhereDate(select.GetText(), header, done.GetText(), sliceWhere.GetText(),
                            timeField.GetText(), &start, &upper, del, wait);
        if (r > 0) {
            m_strMessage.Format("%s : %s\r\n%s %s %s\r\n%s %s %s\r\n", "Данные выгружены",
                                done.GetText(), "От", "даты", LogDate(start).GetText(), "До",
                                "даты", LogDate(end).GetText());
            Log(0, m_strMessage.GetText(), kOperation);
            r = StoreLastDate(group, folder);
            if (r < 0) {
                m_strMessage.Format("%s->%s %s\\%s", kOperation, "StoreLastDate()", folder, group);
                Log(r, m_strMessage.GetText(), kFileNotExist);
            }
            TakeResult(result, r, failed);
        } else if (r == 0) {
            m_strMessage.Format("%s : %s\r\n%s %s %s\r\n%s %s %s\r\n", "В Информиксе нет данных",
                                group, "От", "даты", LogDate(start).GetText(), "До", "даты",
                                LogDate(end).GetText());
            Log(0, m_strMessage.GetText(), kOperation);
            // The empty export left no file.
            TakeResult(result, 0, failed);
        } else {
            // Nothing of the slice is kept or deleted; the group stops here, so that its marker
            // never passes a slice that was not exported.
            if (r == -5) {
                gfLastErrorLog(r, kDravolinUnloadLog, kOperation, "Can't move files");
            }
            m_strMessage.Format("%s : %s\r\n%s %s %s\r\n%s %s %s\r\n", "ExportWhereDate()", group,
                                "От", "даты", LogDate(start).GetText(), "До", "даты",
                                LogDate(end).GetText());
            Log(r, m_strMessage.GetText(), kOperation);
            return r;
        }
        gfSysDateShift(&start, timeOfDay);
        gfSysDateShift(&end, timeOfDay);
    }
    return result;
}

int CInformixDoc::UnloadStatGroups(SYSTEMTIME* from, SYSTEMTIME* to, const SYSTEMTIME* timeOfDay,
                                   const char* folder, bool del, HWND wait) {
    if (from == nullptr || to == nullptr || timeOfDay == nullptr || folder == nullptr) {
        return -6;
    }
    CSString path;
    int r = gfPathMakerStr(path, kConfigFolder, "StatGroups.unl");
    if (r < 0) {
        return r;
    }
    CunlTable groups;
    r = groups.Open(path.GetText(), 1000, 0, true);
    if (r < 1) {
        Log(r, kFileNotExist, path.GetText());
        return r;
    }
    CSString name;
    r = ReadStatSetting("Stat result table", name, true);
    if (r < 0) {
        return r;
    }
    r = OpenDataBase(name.GetText());
    if (r < 0) {
        return r;
    }
    // The type column's default is the table's name, as the same text holds both.
    r = ReadStatSetting("stat type field", name, true);
    if (r < 0) {
        DisConnect();
        return r;
    }

    int result = 0;
    bool failed = false;
    CSString row;
    for (int i = 0; groups.GetRowText(i, row) >= 0; ++i) {
        CSString group;
        CSString value;
        CSString columnFile;
        if (gfUnlGetField(group, row.GetText(), 0) < 0 ||
            gfUnlGetField(value, row.GetText(), 1) < 0 ||
            gfUnlGetField(columnFile, row.GetText(), 2) < 0) {
            break;
        }
        CSString where;
        where.Format("AND %s=%s", name.GetText(), QuotedValue(value.GetText()).GetText());

        CSString columnPath;
        r = gfPathMakerStr(columnPath, kConfigFolder, columnFile.GetText());
        CunlTable columns;
        if (r >= 0) {
            r = columns.Open(columnPath.GetText(), 1000, 0, true);
        }
        if (r < 1) {
            Log(r, kFileNotExist, columnPath.GetText());
            continue;
        }
        CSString fields;
        CSString header;
        columns.ColumnToList(0, fields, '|');
        columns.ColumnToList(1, header, '|');
        header += "\r\n";
        // A column file that names anything but columns skips its group, as a missing one does.
        if (!IsColumnList(SelectList(fields.GetText()).GetText())) {
            LogRefusedColumns(columnPath.GetText(), fields.GetText());
            continue;
        }
        SYSTEMTIME start = *from;
        r = StatUnload(fields.GetText(), header.GetText(), folder, where.GetText(), group.GetText(),
                       &start, to, timeOfDay, del, wait);
        TakeResult(result, r, failed);
    }
    DisConnect();
    return result;
}

int CAMAManager::StatUnload(SYSTEMTIME* from, SYSTEMTIME* to, const char* valueName) {
    if (m_pDoc == nullptr) {
        return -6;
    }
    CSString folder;
    m_Reg.InitEditStr(HKEY_LOCAL_MACHINE, valueName, kStatSection, kDravolinKeyPath, folder);
    int hours = 0;
    m_Reg.InitIntStr(HKEY_LOCAL_MACHINE, "IVC Stat Hours", kStatSection, kDravolinKeyPath, hours);
    int minutes = hours;
    m_Reg.InitIntStr(HKEY_LOCAL_MACHINE, "IVC Stat Min", kStatSection, kDravolinKeyPath, minutes);
    if (minutes <= 14) {
        minutes = 15;
    }
    const SYSTEMTIME timeOfDay = Span(hours, minutes);
    int r = m_pDoc->UnloadStatGroups(from, to, &timeOfDay, folder.GetText(),
                                     (m_nMask & kStatDeleteBit) != 0, m_hWaitDlg);
    if (r < 0) {
        Log(r, "StatUnload", folder.GetText());
    }
    return r;
}

int CAMAManager::StatWindowUnload() {
    SYSTEMTIME from = {};
    SYSTEMTIME to = {};
    // An invalid window boundary is no year-0 start: that would continue from the markers.
    if (!m_tStatFrom.GetAsSystemTime(from) || !m_tStatTo.GetAsSystemTime(to)) {
        Log(-6, "StatUnload", "the statistics window is not set");
        return -6;
    }
    return StatUnload(&from, &to, "Stat Export Path");
}

int CAMAManager::StatIVCUnload() {
    // A job the host calls on its own thread, as a run: it waits for no run and shares the
    // document with none; a cancel left by an earlier run or document does not stop it.
    if (!TakeRun(kCallerRun, "StatIVCUnload()")) {
        return kRunGoing;
    }
    SetUnloadCancel(false);
    // The all-zero start goes to the unload as it is: each group continues from its marker.
    SYSTEMTIME from = {};
    SYSTEMTIME to;
    GetLocalTime(&to);
    const int result = StatUnload(&from, &to, "Stat IVC Path");
    ReleaseRun();
    return result;
}
