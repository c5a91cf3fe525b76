#include "linetest/suspend_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/gridmoor/reg_dsn.h"
#include "platform/vantilo/files.h"
#include "platform/vantilo/log.h"
#include "platform/vantilo/paths.h"
#include "platform/vantilo/regeditor.h"
#include "platform/vantilo/unl.h"
#include "platform/win32/clock.h"
#include "platform/win32/path.h"
#include "platform/win32/window.h"

// The voice number given here holds until Init reads "Voice DN".
CSuspendManager::CSuspendManager() : m_strVoiceDN("300106") {
    std::memset(m_szResult, 0, sizeof m_szResult);
    std::memset(m_szResumeResult, 0, sizeof m_szResumeResult);
}

// The table is created on the first connection, so the pointer may still be null here, which
// delete accepts.
CSuspendManager::~CSuspendManager() {
    delete m_pTable;
}

namespace {

const char kKeyPath[] = "Software\\Korvanta";
const char kSection[] = "Velmora";
const char kSqlLog[] = "Log\\SQLlog.txt";
// The names must stay in the order in which Keys::Row writes the values, since the two are matched
// by position.
const char kKeyNames[] = "exchid|dn|basic_id|";
// The key columns, selected by name: other columns' texts can hold the separator.
const char kKeyColumns[] = "exchid, dn, basic_id";
// The fourth key is given m_nSuspendType, so a delete with these keys leaves a subscriber's
// diversions of other types alone.
const char kDiversionKeyNames[] = "exchid|dn|basic_id|suppl_id|";

// The suspension values: column and value; a null value is a member's (see SuspensionValues).
struct Suspension {
    const char* column;
    const char* value;
};
// Names, values and the read-back in SuspendOne are all matched by their position in this table. A
// row added here changes all three together.
const Suspension kSuspension[] = {
    {"pswdkey", nullptr},
    {"cfu_act", "0"},
    {"cfb_act", "0"},
    {"cfnr_act", "0"},
    {"cbsc_act", "0"},
    {"cbsc_barrclass", "0"},
    {"hoti_act", "0"},
    {"hotd_act", "0"},
    {"dnd_act", "0"},
    {"campp_act", "0"},
    {"cw_act", "0"},
    {"lh_group_id", "0"},
    {"lh_act", "0"},
    {"ctgioc", nullptr},
    {"cfut_act", "0"},
    {"cpup_act", "0"},
    {"cpug_group_id", ""},
    {"org_charge_code", "1"},
    {"crg_class", "0"},
    {"cug_auth", "0"},
    {"pcug", "0"},
    {"stat_group_id", "1"},
    {"access_group_id", "0"},
    {"feature_set_id", nullptr},
    {"cgid", "0"},
    {"ctx_intercom", ""},
    {"cfxd_act", "0"},
    {"cid1", "0"},
    {"cid2", "0"},
    {"routing_group", "0"},
    {"prng_group_id", "0"},
    {"prng_act", "0"},
    {"tw_act", "0"},
    {"mwi_act", "0"},
    {"acr_act", "0"},
    {"fcr_act", "0"},
    {"ar_act", "0"},
    {"clir_act", "0"},
    {"ute_act", "0"},
    {"sr_act", "0"},
    {"cfnrc_act", "0"},
    {"srv_act1", "0"},
    {"srv_act2", "0"},
    {"srv_act3", "0"},
};
const int kSuspensionCount = sizeof kSuspension / sizeof kSuspension[0];
// Adding or dropping a table row stops the build until this figure is changed too.
static_assert(kSuspensionCount == 44, "the suspension writes 44 columns");

// A text made with printf's rules.
CSString Formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The arguments pass through C varargs, so a CSString has to be handed over as GetText().
CSString Formatted(const char* format, ...) {
    CSString out;
    va_list args;
    va_start(args, format);
    out.FormatV(format, args);
    va_end(args);
    return out;
}

// The 44 column names, each followed by '|'.
CSString SuspensionNames() {
    CSString names;
    for (const Suspension& s : kSuspension) {
        names += s.column;
        names += '|';
    }
    return names;
}

int Log(int code, const char* text, const char* name) {
    return gfWriteLogItem(SUSPEND_LOG_FILE, code, text, name);
}

// value := text when it is an int written in decimal (an optional '-', then digits only).
bool ParseInt(const char* text, int& value) {
    // strtol would also skip leading blanks and take a '+'; this test keeps them out. A lone '-'
    // gets past it but is refused below, where no digits were read.
    if (text == nullptr || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-')) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    // An int is narrower than long on some platforms, so the range is tested besides errno. On any
    // refusal value keeps what it had.
    if (end == text || *end != '\0' || errno != 0 || v < INT_MIN || v > INT_MAX) {
        return false;
    }
    value = static_cast<int>(v);
    return true;
}

// True when text is 1 to 9 decimal digits.
bool IsListNumber(const char* text) {
    // Nine digits give at most 999999999, which fits an int, so a text that passes cannot overflow
    // in ParseInt.
    size_t n = std::strlen(text);
    if (n < 1 || n > 9) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    return true;
}

// The usable numbers of a '|'-separated list, in order; the others are logged and left out.
std::vector<int> ListNumbers(const char* list, const char* name) {
    // The loop ends when there is no field at the index. For "612345||61x|612346|" the result is
    // 612345 and 612346: the empty item is passed over silently and 61x is logged. Duplicates are
    // kept.
    std::vector<int> numbers;
    if (list == nullptr) {
        return numbers;
    }
    CSString item;
    for (int i = 0; gfUnlGetField(item, list, i) >= 0; ++i) {
        int n = 0;
        if (IsListNumber(item.GetText()) && ParseInt(item.GetText(), n)) {
            numbers.push_back(n);
        } else if (!item.IsEmpty()) {
            Log(-9, "not a subscriber number:", name);
        }
    }
    return numbers;
}

// The 44 suspension values, each followed by '|': the key, the IOC category and the feature set
// where the table names none.
CSString SuspensionValues(const CSString& key, int ioc, int featureSet) {
    CSString values;
    for (const Suspension& s : kSuspension) {
        if (s.value != nullptr) {
            values += s.value;
        } else if (std::strcmp(s.column, "ctgioc") == 0) {
            values += Formatted("%d", ioc);
        } else if (std::strcmp(s.column, "feature_set_id") == 0) {
            values += Formatted("%d", featureSet);
        } else {
            // Every other column with a null value gets the key, which today means pswdkey. A new
            // null row in the table needs a branch of its own above, or the key is written to it.
            values += key;
        }
        values += '|';
    }
    return values;
}

// True when text is exactly 4 decimal digits.
bool IsSuspendKey(const CSString& text) {
    // The length test narrows IsListNumber's 1 to 9 digits to exactly 4.
    return text.GetLength() == 4 && IsListNumber(text.GetText());
}

}  // namespace

struct CSuspendManager::Keys {
    int exchid;
    int dn;
    int basicId;

    // "exchid = %d AND dn = %d AND basic_id = %d", with prefix before each column name.
    CSString Where(const char* prefix = "") const {
        return Formatted("%sexchid = %d AND %sdn = %d AND %sbasic_id = %d", prefix, exchid, prefix,
                         dn, prefix, basicId);
    }
    CSString Row() const { return Formatted("%d|%d|%d|\r\n", exchid, dn, basicId); }
    bool operator==(const Keys& o) const {
        return exchid == o.exchid && dn == o.dn && basicId == o.basicId;
    }

    // The keys of a row of the key columns: false when one is empty or not an integer.
    bool Read(const char* row) {
        // This is the column order of kKeyColumns. When a later field fails, the earlier ones have
        // already been overwritten.
        int* values[] = {&exchid, &dn, &basicId};
        for (int i = 0; i < 3; ++i) {
            CSString field;
            if (gfUnlGetField(field, row, i) < 0 || !ParseInt(field.GetText(), *values[i])) {
                return false;
            }
        }
        return true;
    }
};

// Reads the settings in a fixed order and stops at the first required value that fails, returning
// its code; what was read before that stays in the members. "Comment" and "Suspend Key" are
// optional here.
int CSuspendManager::Init(HWND owner) {
    CRegEditor reg;
    // Logs the registry's error text and hands the code back, so that a caller can log and return
    // in one statement.
    auto failed = [&reg](int code) {
        gfLastErrorLog(code, SUSPEND_LOG_FILE, "Отсутствуют данные в реестре", reg.GetErrorText());
        return code;
    };
    struct Number {
        const char* name;
        int& value;
    };
    const Number first[] = {{"MCA Node", m_nNode},
                            {"Feature Set", m_nFeatureSet},
                            {"Suspend Type", m_nSuspendType},
                            {"IOCcategory", m_nIOCcategory}};
    for (const Number& n : first) {
        int r = reg.InitIntStr(HKEY_LOCAL_MACHINE, n.name, kSection, kKeyPath, n.value);
        if (r < 0) {
            return failed(r);
        }
    }
    int r = reg.InitEditStr(HKEY_LOCAL_MACHINE, "Voice DN", kSection, kKeyPath, m_strVoiceDN);
    if (r < 0) {
        return failed(r);
    }
    const Number columns[] = {{"Suspend Col", m_nSuspendCol}, {"Resume Col", m_nResumeCol}};
    for (const Number& n : columns) {
        r = reg.InitIntStr(HKEY_LOCAL_MACHINE, n.name, kSection, kKeyPath, n.value);
        if (r < 0) {
            return failed(r);
        }
    }
    // The owner is stored after the numbers and the voice number, so an Init that fails on one of
    // those leaves the former window in place.
    m_hOwner = owner;

    // Clearing first keeps a second Init from adding the same prefixes and keyword again.
    m_Parser.ClearCommands();
    CSString text;
    r = reg.InitEditStr(HKEY_LOCAL_MACHINE, "Plus Cmd", kSection, kKeyPath, text);
    if (r < 0) {
        return failed(r);
    }
    m_Parser.AddPrefix(text, CCommandParser::kResumeCommand);
    r = reg.InitEditStr(HKEY_LOCAL_MACHINE, "Minus Cmd", kSection, kKeyPath, text);
    if (r < 0) {
        return failed(r);
    }
    m_Parser.AddPrefix(text, CCommandParser::kSuspendCommand);
    // Without a comment prefix of its own, no line is a comment.
    CSString comment;
    if (reg.InitEditStr(HKEY_LOCAL_MACHINE, "Comment", kSection, kKeyPath, comment) == 0 &&
        !comment.IsEmpty()) {
        m_Parser.AddPrefix(comment, CCommandParser::kCommentCommand);
    }
    r = reg.InitEditStr(HKEY_LOCAL_MACHINE, "Suspend", kSection, kKeyPath, text);
    if (r < 0) {
        return failed(r);
    }
    m_Parser.AddKeyword(text, CCommandParser::kSuspendKeyword);
    int fixLength = 0;
    r = reg.InitIntStr(HKEY_LOCAL_MACHINE, "FixCmdLeng", kSection, kKeyPath, fixLength);
    if (r < 0) {
        return failed(r);
    }
    // The suspension key has no built-in value: without it Off refuses to run.
    CSString key;
    // Freed before the read, so that a key from an earlier Init does not survive when the value is
    // gone from the registry.
    m_strSuspendKey.Free();
    if (reg.InitEditStr(HKEY_LOCAL_MACHINE, "Suspend Key", kSection, kKeyPath, key) == 0) {
        m_strSuspendKey = key;
    }
    // This has to follow the last AddPrefix, or the later prefixes would stand outside the order.
    m_Parser.m_Prefixes.SortByUserParam();
    // The parser's answer to the length is Init's own result, so a negative one reports a failure
    // although the other settings are already stored.
    return m_Parser.SetFixCmdLength(fixLength);
}

// Returns 0 at once on a live connection and otherwise Connect's result. The table object is kept
// between calls; only its connection is renewed.
int CSuspendManager::InformixConnect() {
    if (m_pTable == nullptr) {
        m_pTable = new (std::nothrow) CSQLTable();
        if (m_pTable == nullptr) {
            return -6;
        }
        m_pTable->SetLogDir(kSqlLog);
        // The owner is handed over only when the table is created, so Init should have set it
        // before the first connection.
        m_pTable->SetOwner(m_hOwner);
    } else {
        CSQLRecord& record = m_pTable->m_Record;
        // The library's entries are function pointers that can be null, and a negative handle
        // means there is nothing to ask about, so both are tested before the call.
        if (record.m_Entries.IsConnected != nullptr && record.m_nHandle >= 0 &&
            record.m_Entries.IsConnected(record.m_nHandle)) {
            return 0;
        }
    }
    // A connect that failed is tried again on the next call.
    return Connect();
}

int CSuspendManager::Connect() {
    int r = gfGetReleaseDBName(m_nNode, m_pTable, m_strDBName);
    if (r < 0) {
        std::snprintf(m_szResult, sizeof m_szResult, "%d", m_nNode);
        Log(r, "Не могу получить имя базы данных для ноды:", m_szResult);
        return r;
    }
    r = gfGetRegDSN(HKEY_LOCAL_MACHINE, kKeyPath, "Informix", m_strConnect, m_strDBName.GetText());
    if (r < 0) {
        Log(r, "Не могу получить DSN для базы данных:", m_strDBName);
        return -2;
    }
    if (m_strSetClause.IsEmpty()) {
        BuildSetClause(SuspensionNames(),
                       SuspensionValues(m_strSuspendKey, m_nIOCcategory, m_nFeatureSet),
                       m_strSetClause);
    }
    r = m_pTable->DriverConnect(m_strConnect, 50);
    if (r < 0) {
        return r;
    }
    CheckHeaders();
    return r;
}

int CSuspendManager::ReadHeader(const char* table, CSString& out) {
    CSQLRecord& record = m_pTable->m_Record;
    if (record.m_Entries.Header2Unl == nullptr) {
        return -6;
    }
    int r = record.InitSQLHeader("*", table);
    if (r < 0) {
        return r;
    }
    out.Free();
    r = record.m_Entries.Header2Unl(record.Handle(), &out);
    return r < 0 ? r : (out.IsEmpty() ? -8 : 0);
}

bool CSuspendManager::CheckHeaders() {
    // The save copies rows by position: both tables must have the same columns in one order.
    CSString header;
    m_bHeadersMatch = ReadHeader("subscriber", header) == 0 &&
                      ReadHeader("indebt_sub_mn", m_strSaveHeader) == 0 &&
                      std::strcmp(header.GetText(), m_strSaveHeader.GetText()) == 0;
    if (!m_bHeadersMatch) {
        Log(-9, "subscriber and indebt_sub_mn differ in their columns:", "InformixConnect()");
    }
    return m_bHeadersMatch;
}

// Turns two '|' lists into the assignments of an UPDATE: the names "a|b|" with the values "1|x'y|"
// give "a = '1', b = 'x''y'". The result is that of the last value read, not a count of the
// assignments.
int CSuspendManager::BuildSetClause(const char* names, const char* values, CSString& out) {
    out.Free();
    if (names == nullptr || values == nullptr) {
        return -6;
    }
    const int n = gfUnlGetCount(names);
    int r = 0;
    CSString name, value;
    for (int i = 0; i < n; ++i) {
        gfUnlGetField(name, names, i);
        r = gfUnlGetField(value, values, i);
        if (i > 0 && name.IsEmpty()) {
            continue;
        }
        if (i > 0) {
            out += ", ";
        }
        out += name;
        out += " = '";
        // A quote inside a literal is doubled.
        for (const char* p = value.GetText(); *p != '\0'; ++p) {
            out += *p;
            if (*p == '\'') {
                out += '\'';
            }
        }
        out += '\'';
    }
    return r;
}

// Runs a query and reads its first row as '|' text. The result is 1 with a row, 0 when there is
// none and negative on failure, and callers depend on telling the last two apart.
int CSuspendManager::SelectFirst(const char* sql, CSString& row) {
    CSQLRecord& record = m_pTable->m_Record;
    const KestrolanEntries& e = record.m_Entries;
    // Both entries are tested before the query runs, so a library without them starts nothing.
    if (e.Fetch == nullptr || e.NonBindRow2Unl == nullptr) {
        return -6;
    }
    int r = m_pTable->FirstSQLExecute(sql, false);
    if (r < 0) {
        return r;
    }
    const int handle = record.Handle();
    r = e.Fetch(handle);
    if (r != 0) {
        return r < 0 ? r : 0;
    }
    r = e.NonBindRow2Unl(handle, &row, '|');
    return r < 0 ? r : 1;
}

// Reads the first field of the first row, so "3|" gives 3. COUNT(*) always yields a row, so a
// missing one is an error (-8) and not a zero.
int CSuspendManager::SelectCount(const char* sql) {
    CSString row;
    int r = SelectFirst(sql, row);
    if (r <= 0) {
        return r < 0 ? r : -8;
    }
    int count = 0;
    return ParseInt(row.Left(row.Find('|')).GetText(), count) ? count : -8;
}

namespace {

// The transaction of one number: serializable (on SQLite BEGIN IMMEDIATE, the write lock at once).
const int kSerializable = 8;  // SQL_TXN_SERIALIZABLE

// True when name is one of the 44 columns a suspension writes, or a key (case aside: drivers
// give the names in their own case).
bool IsSuspensionColumn(const char* name) {
    for (const Suspension& x : kSuspension) {
        if (strcasecmp(x.column, name) == 0) {
            return true;
        }
    }
    return false;
}
bool IsKeyColumn(const char* name) {
    return strcasecmp(name, "exchid") == 0 || strcasecmp(name, "dn") == 0 ||
           strcasecmp(name, "basic_id") == 0;
}

bool Holds(const std::vector<CSuspendManager::Keys>& rows, const CSuspendManager::Keys& k) {
    for (const CSuspendManager::Keys& r : rows) {
        if (r == k) {
            return true;
        }
    }
    return false;
}

}  // namespace

// The message carries the address of the buffer and is handled after this call returns. The buffer
// must therefore outlive the call and hold 1024 bytes, which is why callers pass member arrays. A
// longer text is cut at 1023 characters: with six-digit numbers, 8 characters a line, 127 whole
// lines fit.
void CSuspendManager::PostResult(char* result, const CSString& handled) {
    std::snprintf(result, 1024, "%s", handled.GetText());
    PostMessageA(m_hOwner, WM_USER + 1, reinterpret_cast<WPARAM>(result), 0);
}

int CSuspendManager::ReadKeys(const char* table, int n, std::vector<Keys>& rows, bool& usable) {
    rows.clear();
    usable = true;
    CSQLRecord& record = m_pTable->m_Record;
    const KestrolanEntries& e = record.m_Entries;
    if (e.Fetch == nullptr || e.NonBindRow2Unl == nullptr) {
        return -6;
    }
    // The key columns by name: other columns' texts can hold the separator.
    int r = m_pTable->FirstSQLExecute(
        Formatted("SELECT %s FROM %s WHERE dn = %d ORDER BY exchid, basic_id", kKeyColumns, table,
                  n),
        false);
    if (r < 0) {
        return r;
    }
    const int handle = record.Handle();
    CSString row;
    while ((r = e.Fetch(handle)) == 0) {
        r = e.NonBindRow2Unl(handle, &row, '|');
        if (r < 0) {
            return r;
        }
        Keys k;
        if (!k.Read(row)) {
            usable = false;
            Log(-8, Formatted("a row of %s has no usable keys:", table), Formatted("%d", n));
        } else {
            rows.push_back(k);
        }
    }
    return r < 0 ? r : static_cast<int>(rows.size());
}

int CSuspendManager::SameColumns(const Keys& k, bool all) {
    // Compared as texts: SQLite's affinity makes '007' = 7 true, and a narrower column on either
    // side shows as another text. NULL equals NULL.
    CSString same;
    CSString column;
    for (int i = 0; gfUnlGetField(column, m_strSaveHeader, i) >= 0; ++i) {
        const char* c = column.GetText();
        if (column.IsEmpty() || (!all && (IsSuspensionColumn(c) || IsKeyColumn(c)))) {
            continue;
        }
        same += Formatted(
            " AND (CAST(s.%s AS TEXT) = CAST(m.%s AS TEXT) OR (s.%s IS NULL AND m.%s IS NULL))", c,
            c, c, c);
    }
    const int r = SelectCount(
        Formatted("SELECT COUNT(*) FROM subscriber s, indebt_sub_mn m WHERE %s AND %s%s",
                  k.Where("s.").GetText(), k.Where("m.").GetText(), same.GetText()));
    return r < 0 ? r : (r == 1 ? 1 : 0);
}

int CSuspendManager::Exchanges(const std::vector<Keys>& a, const std::vector<Keys>& b, int n) {
    for (const std::vector<Keys>* rows : {&a, &b}) {
        for (const Keys& k : *rows) {
            if (k.exchid != a.front().exchid) {
                Log(-9, "the number has rows in more than one exchange: refused",
                    Formatted("%d", n));
                return -9;
            }
        }
    }
    return 0;
}

CSuspendManager::Outcome CSuspendManager::SuspendRow(const Keys& k) {
    const CSString number = Formatted("%d", k.dn);
    CSQLRecord& record = m_pTable->m_Record;
    const KestrolanEntries& e = record.m_Entries;
    if (e.MultiSetFields == nullptr || e.DelMoreFields == nullptr || e.InsertMoreRow == nullptr) {
        return kFailed;
    }
    const CSString names = SuspensionNames();
    CSString values = SuspensionValues(m_strSuspendKey, m_nIOCcategory, m_nFeatureSet);
    values += "\r\n";
    CSString columns(names);
    gfUnl2Txt(columns, '|', ',');
    columns.TrimRight(',');
    int r = e.MultiSetFields(record.Handle(), "subscriber", names, values, kKeyNames, k.Row());
    if (r < 0) {
        Log(r, "MultiSetFields(): the settings are not written:", number);
        return kFailed;
    }
    // An update that matches no row succeeds: the values are read back.
    CSString back;
    r = SelectFirst(
        Formatted("SELECT %s FROM subscriber WHERE %s", columns.GetText(), k.Where().GetText()),
        back);
    if (r < 0) {
        Log(r, "MultiSetFields(): the settings cannot be read back:", number);
        return kFailed;
    }
    for (int i = 0; r > 0 && i < kSuspensionCount; ++i) {
        CSString want, got;
        gfUnlGetField(want, values, i);
        gfUnlGetField(got, back, i);
        // An empty value on a number column is NULL, which reads "0".
        if (std::strcmp(want.GetText(), got.GetText()) != 0 &&
            !(want.IsEmpty() && std::strcmp(got.GetText(), "0") == 0)) {
            r = 0;
        }
    }
    if (r == 0) {
        Log(-8, "MultiSetFields(): the settings did not reach the row:", number);
        return kRefused;
    }
    const CSString diversionKeys =
        Formatted("%d|%d|%d|%d|\r\n", k.exchid, k.dn, k.basicId, m_nSuspendType);
    r = e.DelMoreFields(record.Handle(), "suppl_dstdn", kDiversionKeyNames, diversionKeys);
    if (r < 0) {
        Log(r, "DelMoreFields(): suppl_dstdn", number);
        return kFailed;
    }
    if (m_nIOCcategory >= 1) {
        const CSString diversion = Formatted("%d|%d|%d|%d|%s||\r\n", k.exchid, k.dn, k.basicId,
                                             m_nSuspendType, m_strVoiceDN.GetText());
        r = e.InsertMoreRow(record.Handle(), "suppl_dstdn", diversion);
        if (r < 0) {
            Log(r, "InsertMoreRow(): suppl_dstdn", number);
            return kFailed;
        }
    }
    return kDone;
}

CSuspendManager::Outcome CSuspendManager::SuspendNumber(int n) {
    const CSString number = Formatted("%d", n);
    if (!m_bHeadersMatch && !CheckHeaders()) {
        return kRefused;
    }
    std::vector<Keys> rows, saved;
    bool usable = true;
    int r = ReadKeys("subscriber", n, rows, usable);
    if (r < 0) {
        Log(r, "FirstSQLExecute", "Off()");
        return kFailed;
    }
    if (!usable) {
        return kRefused;
    }
    if (rows.empty()) {
        return kNoRow;
    }
    r = ReadKeys("indebt_sub_mn", n, saved, usable);
    if (r < 0) {
        Log(r, "FirstSQLExecute", "Off()");
        return kFailed;
    }
    if (!usable || Exchanges(rows, saved, n) < 0) {
        return kRefused;
    }
    for (const Keys& k : saved) {
        if (!Holds(rows, k)) {
            Log(-9,
                "a saved row has no subscriber row: Off is refused until the operator settles it:",
                k.Row());
            return kRefused;
        }
    }
    for (const Keys& k : rows) {
        if (Holds(saved, k)) {
            // Already saved by an earlier suspension: the row there holds the original settings,
            // as long as it is this subscriber's.
            r = SameColumns(k, false);
            if (r == 0) {
                Log(-9,
                    "the saved row is not this subscriber's: Off is refused until the operator "
                    "settles it:",
                    k.Row());
                return kRefused;
            }
        } else {
            r = m_pTable->ExecuteSQL(
                Formatted("INSERT INTO indebt_sub_mn SELECT * FROM subscriber WHERE %s",
                          k.Where().GetText()),
                false);
            if (r < 0) {
                Log(r, "MultiSetFields(): the row is not saved, the number stays:", number);
                return kFailed;
            }
            r = SameColumns(k, true);
            if (r == 0) {
                Log(-8,
                    "the saved copy differs from the subscriber row: the number stays:", k.Row());
                return kRefused;
            }
        }
        if (r < 0) {
            Log(r, "the saved row cannot be compared:", k.Row());
            return kFailed;
        }
    }
    for (const Keys& k : rows) {
        const Outcome o = SuspendRow(k);
        if (o != kDone) {
            return o;
        }
    }
    return kDone;
}

CSuspendManager::Outcome CSuspendManager::ResumeNumber(int n) {
    const CSString number = Formatted("%d", n);
    std::vector<Keys> rows, saved;
    bool usable = true;
    int r = ReadKeys("indebt_sub_mn", n, saved, usable);
    if (r < 0) {
        Log(r, "FirstSQLExecute", "On()");
        return kFailed;
    }
    if (!usable) {
        return kRefused;
    }
    if (saved.empty()) {
        return kNoRow;
    }
    // The saved columns, read with each number: the write-back sets every one of them.
    r = ReadHeader("indebt_sub_mn", m_strSaveHeader);
    if (r < 0) {
        Log(r, "Header2Unl()", "On()");
        return kFailed;
    }
    r = ReadKeys("subscriber", n, rows, usable);
    if (r < 0) {
        Log(r, "FirstSQLExecute", "On()");
        return kFailed;
    }
    if (!usable || Exchanges(saved, rows, n) < 0) {
        return kRefused;
    }
    for (const Keys& k : saved) {
        if (!Holds(rows, k)) {
            Log(-8, "the subscriber row is gone: the saved row is kept:", k.Row());
            return kRefused;
        }
        // The columns a suspension leaves must still be the saved ones: else the number now
        // belongs to someone else, who must not get these settings.
        r = SameColumns(k, false);
        if (r < 0) {
            Log(r, "the saved row cannot be compared:", k.Row());
            return kFailed;
        }
        if (r == 0) {
            Log(-9,
                "the subscriber row is not the saved subscriber's: the saved row is kept for "
                "the operator:",
                k.Row());
            return kRefused;
        }
    }
    CSQLRecord& record = m_pTable->m_Record;
    const KestrolanEntries& e = record.m_Entries;
    if (e.DelMoreFields == nullptr) {
        return kFailed;
    }
    for (const Keys& k : saved) {
        const CSString where = k.Where();
        CSString sets;
        CSString column;
        for (int i = 0; gfUnlGetField(column, m_strSaveHeader, i) >= 0; ++i) {
            if (column.IsEmpty()) {
                continue;
            }
            const char* c = column.GetText();
            sets += Formatted("%s%s = (SELECT %s FROM indebt_sub_mn WHERE %s)",
                              sets.IsEmpty() ? "" : ", ", c, c, where.GetText());
        }
        r = m_pTable->ExecuteSQL(
            Formatted("UPDATE subscriber SET %s WHERE %s", sets.GetText(), where.GetText()), false);
        if (r < 0) {
            Log(r, "MultiSetFields(): the saved row is kept:", k.Row());
            return kFailed;
        }
        // The row must now equal the saved one, compared as the save was.
        r = SameColumns(k, true);
        if (r <= 0) {
            Log(r < 0 ? r : -8, "the row is not restored: the saved row is kept:", k.Row());
            return r < 0 ? kFailed : kRefused;
        }
        const CSString diversionKeys =
            Formatted("%d|%d|%d|%d|\r\n", k.exchid, k.dn, k.basicId, m_nSuspendType);
        r = e.DelMoreFields(record.Handle(), "suppl_dstdn", kDiversionKeyNames, diversionKeys);
        if (r < 0) {
            Log(r, Formatted("DelMoreFields():\r\nsuppl_dstdn\r\n%s ", diversionKeys.GetText()),
                "On()");
            return kFailed;
        }
        const CSString keys = k.Row();
        r = e.DelMoreFields(record.Handle(), "indebt_sub_mn", kKeyNames, keys);
        if (r < 0) {
            Log(r, Formatted("DelMoreFields():\r\nindebt_sub_mn\r\n%s ", keys.GetText()), "On()");
            return kFailed;
        }
    }
    // A saved row left would be read as "suspended" later.
    r = SelectCount(Formatted("SELECT COUNT(*) FROM indebt_sub_mn WHERE dn = %d", n));
    if (r != 0) {
        Log(r < 0 ? r : -8, "the saved rows are not deleted:", number);
        return r < 0 ? kFailed : kRefused;
    }
    return kDone;
}

CSuspendManager::Outcome CSuspendManager::InTransaction(Outcome (CSuspendManager::*step)(int),
                                                        int n, const char* operation) {
    int r = m_pTable->BeginTransaction(kSerializable);
    if (r < 0) {
        Log(r, "BeginTransaction(): the number is not handled:", Formatted("%d", n));
        return kFailed;
    }
    const Outcome o = (this->*step)(n);
    if (o != kDone) {
        r = m_pTable->RollbackTransaction();
        if (r < 0) {
            Log(r, "RollbackTransaction()", operation);
        }
        return o;
    }
    r = m_pTable->CommitTransaction();
    if (r < 0) {
        // Rolled back or of unknown outcome: the number is done again (the same result).
        Log(r, "CommitTransaction(): the number is not handled:", Formatted("%d", n));
        return kFailed;
    }
    return kDone;
}

CSuspendManager::Outcome CSuspendManager::HandleNumber(Outcome (CSuspendManager::*step)(int), int n,
                                                       const char* operation, bool& lost) {
    Outcome o = InTransaction(step, n, operation);
    if (o != kFailed) {
        return o;
    }
    // The connection may be gone while its flag still says connected: it is made again and the
    // number retried once, which its transaction makes safe.
    Log(-1, "a statement failed: connecting again to retry the number", Formatted("%d", n));
    m_pTable->DisConnect();
    const int r = Connect();
    if (r < 0) {
        Log(r, "нет подключения к Информикс", operation);
        lost = true;
        return kFailed;
    }
    o = InTransaction(step, n, operation);
    Log(o == kDone ? 0 : -1,
        o == kDone ? "connected again: the number is handled"
                   : "connected again: the number is not handled",
        Formatted("%d", n));
    return o;
}

// The start shared by Off and On: 1 means go on, 0 an empty list and a negative value no
// connection. For an empty list the owner still gets a message, with an empty text; on a failed
// connection it gets none from here.
int CSuspendManager::StartListRun(const std::vector<int>& numbers, char* result) {
    if (numbers.empty()) {
        PostResult(result, CSString());
        return 0;
    }
    int r = InformixConnect();
    if (r < 0) {
        Log(r, "нет подключения к Информикс", "InformixConnect()");
        return r;
    }
    return m_pTable != nullptr ? 1 : -6;
}

int CSuspendManager::Off(const char* list) {
    if (!IsSuspendKey(m_strSuspendKey)) {
        Log(-9, "Suspend Key is missing or not 4 digits: nothing is suspended", "Off()");
        return -9;
    }
    const std::vector<int> numbers = ListNumbers(list, "Off()");
    CSString handled;
    int r = StartListRun(numbers, m_szResult);
    if (r <= 0) {
        return r;
    }
    if (!m_bHeadersMatch && !CheckHeaders()) {
        Log(-9, "subscriber and indebt_sub_mn differ in their columns: nothing is suspended",
            "Off()");
        return -9;
    }
    int count = 0;
    bool lost = false;
    for (int n : numbers) {
        const Outcome o = HandleNumber(&CSuspendManager::SuspendNumber, n, "Off()", lost);
        if (o == kDone) {
            handled += Formatted("%d\r\n", n);
            ++count;
        }
        // A number that fails again ends the walk: the database does not answer.
        if (o == kFailed) {
            break;
        }
    }
    PostResult(m_szResult, handled);
    return count;
}

int CSuspendManager::On(const char* list) {
    const std::vector<int> numbers = ListNumbers(list, "On()");
    CSString handled;
    int r = StartListRun(numbers, m_szResumeResult);
    if (r <= 0) {
        return r;
    }
    int count = 0;
    bool lost = false;
    for (int n : numbers) {
        const Outcome o = HandleNumber(&CSuspendManager::ResumeNumber, n, "On()", lost);
        if (o == kDone) {
            handled += Formatted("%d\r\n", n);
            ++count;
        }
        if (lost) {
            break;
        }
    }
    PostResult(m_szResumeResult, handled);
    return count;
}

// ---------------------------------------------------------------------------------------------
// Files, timed jobs and feature sets.

namespace {

// The names are parts of folder paths on the server, so their spelling has to match the folders
// there.
const char* const kMonthNames[] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                                   "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};

// The server suspend file of a month: "<server>\<year>\<month name>\<MM><YY><suffix>".
CSString ServerSuspendFile(const char* server, const SYSTEMTIME& now, const char* suffix) {
    // A month outside 1 to 12 is taken as 1, which keeps the array index in range. For March 2024,
    // server "S" and suffix ".sus" the path is S\2024\Март\0324.sus.
    const int month = now.wMonth >= 1 && now.wMonth <= 12 ? now.wMonth : 1;
    return Formatted("%s\\%.4d\\%s\\%.2d%.2d%s", server, now.wYear, kMonthNames[month - 1], month,
                     now.wYear - 2000, suffix);
}

}  // namespace

int CSuspendManager::ReadSuspendPaths(CSString& serverPath, CSString& resumeServerPath,
                                      CSString& localPath, CSString& mask, CSString& suspendSuffix,
                                      CSString& resumeSuffix) {
    // The reads are not checked: a value missing from the registry gives no error here, and the
    // result is always 0. Each text is freed first, so that nothing the caller had in it passes
    // for a setting.
    struct Text {
        const char* name;
        CSString& value;
    };
    const Text texts[] = {
        {"Suspend file server path", serverPath}, {"Resume file server path", resumeServerPath},
        {"Suspend file local path", localPath},   {"Subscriber mask", mask},
        {"Susp Suffix", suspendSuffix},           {"Resume Suffix", resumeSuffix}};
    CRegEditor reg;
    for (const Text& t : texts) {
        t.value.Free();
        reg.InitEditStr(HKEY_LOCAL_MACHINE, t.name, kSection, kKeyPath, t.value);
    }
    return 0;
}

// For folder "L" and prefix "susp" on 5 March 2024 at 14:07:09 the name is
// L\24\03_24\susp05_14_07#09.txt, and a second list in that second ends in #09_1.txt. The time
// used goes back through now, which is filled even when the folders cannot be made.
int CSuspendManager::MakeDatedListPath(const char* folder, const char* prefix, const char* tag,
                                       CSString& out, SYSTEMTIME& now) {
    if (folder == nullptr || prefix == nullptr) {
        return -6;
    }
    GetLocalTime(&now);
    const int yy = now.wYear - 2000;
    const CSString stem =
        Formatted("%s\\%.2d\\%.2d_%.2d\\%s%.2d_%.2d_%.2d#%.2d", folder, yy, now.wMonth, yy, prefix,
                  now.wDay, now.wHour, now.wMinute, now.wSecond);
    // Names repeat within one second: a name already taken gets a number, so one list never
    // lands in another's file.
    out = Formatted("%s.txt", stem.GetText());
    for (int n = 1; gfTestExist(out) > 0; ++n) {
        out = Formatted("%s_%d.txt", stem.GetText(), n);
    }
    // A name counts as taken once its file exists. Two calls with the same prefix in one second,
    // with no file written between them, give the same name.
    return gfPathCreate(out, tag, SUSPEND_LOG_FILE, 2) > 0 ? 0 : -2;
}

int CSuspendManager::ReadSuspendFile(const char* path, CSString* out) {
    if (path == nullptr || out == nullptr) {
        return -6;
    }
    std::string text;
    if (!win32::ReadWholeFile(path, text) || text.empty()) {
        return -2;
    }
    // The content up to its first NUL.
    return out->Assign(text.c_str()) < 0 ? -6 : 0;
}

int CSuspendManager::gfReadRawSusFile(const char* source, const char* target, const char* prefixes,
                                      int field) {
    if (source == nullptr || target == nullptr || prefixes == nullptr) {
        return -6;
    }
    // Only a regular file is read: a FIFO or a device would never end (or never open).
    const std::string native = gfNativePath(source);
    const int fd = native.empty() ? -1 : open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd);
        Log(-2, "не обычный файл: не читается", source);
        return -2;
    }
    FILE* in = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (in == nullptr) {
        if (fd >= 0) {
            close(fd);
        }
        return -2;
    }
    FILE* out = std::fopen(gfNativePath(target).c_str(), "wb+");
    if (out == nullptr) {
        std::fclose(in);
        return -2;
    }
    // Whole lines up to the bound: a piece of a line could pass another field as a number. A
    // longer line is skipped to its end and logged.
    const size_t max = CCommandParser::kMaxLineLength;
    std::string line;
    std::vector<char> buffer;
    CSString value;
    int number = 0;
    for (int c = 0; c != EOF;) {
        line.clear();
        bool tooLong = false;
        while ((c = std::fgetc(in)) != EOF && c != '\n') {
            if (c == '\r' || c == '\0') {
                continue;
            }
            if (line.size() >= max) {
                tooLong = true;
            } else {
                line += static_cast<char>(c);
            }
        }
        ++number;
        if (tooLong) {
            Log(-9, Formatted("строка длиннее %zu байт пропущена", max),
                Formatted("%s: %d", source, number));
            continue;
        }
        if (line.size() < 3 || field < 0) {
            continue;
        }
        // Room for a separator after each of the first field+1 words.
        buffer.assign(line.begin(), line.end());
        buffer.resize(line.size() + static_cast<size_t>(field) + 2, '\0');
        if (gfUnl2nTxt(buffer.data(), '|', field, static_cast<int>(buffer.size()), ' ') < 0 ||
            gfUnlGetField(value, buffer.data(), field) <= 0 ||
            gfUnlFindFieldPrefix(prefixes, value, '|') < 0 || std::atoi(value) <= 0) {
            continue;
        }
        std::fprintf(out, "%s\r\n", value.GetText());
    }
    std::fclose(in);
    std::fclose(out);
    return 0;
}

int CSuspendManager::SuspendFromFile(const char* path) {
    CSString text;
    int r = ReadSuspendFile(path, &text);
    if (r < 0) {
        Log(r, "Файл не найден", path);
        return r;
    }
    // Off expects '|' between numbers, so the line ends are replaced: "612345\r\n612346\r\n"
    // becomes "612345|612346|".
    gfUnlReplaceSep(text, "|", "\r\n", 1);
    return Off(text);
}

int CSuspendManager::ResumeFromFile(const char* path) {
    CSString text;
    int r = ReadSuspendFile(path, &text);
    if (r < 0) {
        Log(r, "Файл не найден", path);
        return r;
    }
    gfUnlReplaceSep(text, "|", "\r\n", 1);
    return On(text);
}

// Filters the month's server file into a new dated list and suspends the numbers in it. The result
// is Off's count or the code of the step that failed.
int CSuspendManager::SuspendOnTimer() {
    CSString server, resumeServer, local, mask, suffix, resumeSuffix;
    ReadSuspendPaths(server, resumeServer, local, mask, suffix, resumeSuffix);
    CSString list;
    SYSTEMTIME now;
    int r = MakeDatedListPath(local, "susp", "SuspendOnTimer()", list, now);
    const CSString serverFile = ServerSuspendFile(server, now, suffix);
    // The outcome of making the path is only logged. If the folders could not be made, opening the
    // list for writing fails in the next step and ends the job there.
    Log(r, "Server suspend file:", serverFile);
    r = gfReadRawSusFile(serverFile, list, mask, m_nSuspendCol);
    if (r >= 0) {
        Log(r, "Local suspend file:", list);
        r = SuspendFromFile(list);
        Log(r, "SuspendFromFile():", list);
    }
    // Posted on success and failure alike, so the owner learns that the job has ended, but not
    // how.
    PostMessageA(m_hOwner, WM_COMMAND, 1132, 0);
    return r;
}

int CSuspendManager::ResumeOnTimer() {
    CSString server, resumeServer, local, mask, suffix, resumeSuffix;
    ReadSuspendPaths(server, resumeServer, local, mask, suffix, resumeSuffix);
    CSString list;
    SYSTEMTIME now;
    int r = MakeDatedListPath(local, "resum", "ResumeOnTimer()", list, now);
    PostMessageA(m_hOwner, WM_COMMAND, 1132, 0);
    return r;
}

// Has the parser split one raw file into a suspend list and a resume list, then runs both. A
// missing mask, folder or digit count stops the job before anything is parsed, and in those cases
// the owner gets no message.
int CSuspendManager::SuspendOnIVCFile(const char* path) {
    CRegEditor reg;
    auto failed = [&reg](int code) {
        gfLastErrorLog(code, SUSPEND_LOG_FILE, "Отсутствуют данные в реестре", reg.GetErrorText());
        return code;
    };
    int r = reg.InitEditStr(HKEY_LOCAL_MACHINE, "Subscriber mask", kSection, kKeyPath,
                            m_Parser.m_strMask);
    if (r < 0) {
        return failed(r);
    }
    CSString local;
    r = reg.InitEditStr(HKEY_LOCAL_MACHINE, "Suspend file local path", kSection, kKeyPath, local);
    if (r < 0) {
        return failed(r);
    }
    int digits = m_Parser.m_nNumberLength;
    r = reg.InitIntStr(HKEY_LOCAL_MACHINE, "SubscrDigits", kSection, kKeyPath, digits);
    if (r < 0) {
        return failed(r);
    }
    // A length the parser refuses (logged there) stops the job as well.
    r = m_Parser.SetNumberLength(digits);
    if (r < 0) {
        return r;
    }
    SYSTEMTIME now;
    // Both paths must be set before ParseFile, since the lists are read back from them afterwards.
    // The different prefixes keep the two files apart within one second.
    MakeDatedListPath(local, "susp", "SuspendOnTimer()", m_Parser.m_strSuspendFile, now);
    r = MakeDatedListPath(local, "resum", "SuspendOnTimer()", m_Parser.m_strResumeFile, now);
    Log(r, "Отключение начинается", path);
    const int p = m_Parser.ParseFile(path);
    int s = 0;
    int u = 0;
    if (p < 0) {
        Log(p, "File not exist", path);
    } else {
        Log(p, "Парсинг сырого файла завершился", path);
        // Suspensions run before resumes, so a number suspended here and also on the resume list
        // is resumed again. An empty list gives -2 and does not stop the other one.
        s = SuspendFromFile(m_Parser.m_strSuspendFile);
        Log(p, "Отключение из файла", m_Parser.m_strSuspendFile);
        u = ResumeFromFile(m_Parser.m_strResumeFile);
        Log(p, "Включение из файла", m_Parser.m_strResumeFile);
    }
    PostMessageA(m_hOwner, WM_COMMAND, 1132, 0);
    // A positive suspension count wins, otherwise the resume count, and failures end up as 0: s=3,
    // u=5 gives 3; s=-2, u=5 gives 5; s=-2, u=-2 gives 0. A caller has to look in the log for
    // errors.
    return s > 0 ? s : (u >= 0 ? u : 0);
}

// Writes the feature sets to a '|' file under rtdb\config. The result is that of starting the
// query, not the number of rows written.
int CSuspendManager::GetFeaturesTbl() {
    InformixConnect();
    if (m_pTable == nullptr) {
        return -6;
    }
    CSQLRecord& record = m_pTable->m_Record;
    const KestrolanEntries& e = record.m_Entries;
    if (e.Fetch == nullptr || e.NonBindRow2Unl == nullptr) {
        return -6;
    }
    const int result = m_pTable->FirstSQLExecute(
        "SELECT feature_set_id, feature_set_name FROM feature_subs_set ORDER BY feature_set_id",
        false);
    if (result < 0) {
        return result;
    }
    CSString path;
    gfMakeFileNameStr(path, "rtdb\\config", "feature_subs_set.unl");
    // The file is opened after the query has succeeded, so a failed query leaves the previous file
    // as it was.
    FILE* f = std::fopen(gfNativePath(path).c_str(), "wb+");
    if (f == nullptr) {
        return -2;
    }
    const int handle = record.Handle();
    CSString row;
    while (e.Fetch(handle) == 0 && e.NonBindRow2Unl(handle, &row, '|') > 0) {
        std::fprintf(f, "%s\r\n", row.GetText());
    }
    std::fclose(f);
    return result;
}

// For the id 12 and the numbers 612345 and 612346, the assignment is "feature_set_id=12" and the
// key rows are "612345|" and "612346|", each with a line end. Rows are matched by dn alone, not by
// the three keys a suspension uses.
int CSuspendManager::SetFeaturesFromStr(const char* list, int id) {
    CSString text(list != nullptr ? list : "");
    gfUnlReplaceSep(text, "|", "\r\n", 1);
    const CSString set = Formatted("%s=%d", "feature_set_id", id);
    const int c = InformixConnect();
    if (m_pTable == nullptr) {
        return -6;
    }
    CSString rows;
    // Without a connection the row list stays empty, so no number is handed to the call below.
    if (c >= 0) {
        for (int n : ListNumbers(text, "SetFeaturesFromStr()")) {
            rows += Formatted("%d|\r\n", n);
        }
    }
    CSQLRecord& record = m_pTable->m_Record;
    if (record.m_Entries.SetMoreFields == nullptr) {
        return -6;
    }
    return record.m_Entries.SetMoreFields(record.Handle(), "subscriber", set, "dn|", rows);
}

// A file that cannot be read, or is empty, returns before the database is touched; unlike
// SuspendFromFile, this writes no log entry for it.
int CSuspendManager::SetFeaturesFromFile(const char* path, int id) {
    CSString text;
    int r = ReadSuspendFile(path, &text);
    if (r < 0) {
        return r;
    }
    return SetFeaturesFromStr(text, id);
}
