// Line tests end to end on the real drivers: a command file's numbers filed as requests on the
// common database and started through the test program's stand-in, the exchange's part played by
// the test (status 2, result rows), the results loaded, exported and deleted.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "linetest/ltu_test_db.h"
#include "platform/vantilo/stime.h"
#include "platform/win32/clock.h"

namespace {

using namespace ltu_test;

const char kSyntax[] =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\LTU]\r\n"
    "\"CmdPfx\"=\"##\"\r\n\"Comment\"=\"//\"\r\n\"LtuRun\"=\"LTURUN\"\r\n"
    "\"FixCmdLeng\"=dword:00000002\r\n\"Ats Prefix\"=\"495\"\r\n"
    "\"SubscrDigits\"=dword:00000007\r\n";
const time_t kNow = 1796481090;  // the frozen clock: 30 s past a minute
// The request columns, a NULL integer as -1.
const char kRequestColumns[] =
    "exchid, ltu_msrmnt_req_id, start_date_time, COALESCE(modulenr, -1), "
    "COALESCE(start_portnr, -1), COALESCE(end_portnr, -1), ltu_mreq_status, "
    "COALESCE(start_dn, -1), COALESCE(end_dn, -1), ltu_mreq_count";

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

class CycleTest : public LtuDbTest {
  protected:
    void SetUp() override {
        LtuDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        win32::SetClock(kNow);
        CSString start;
        ASSERT_GT(CSTime(kNow + 60).Format(start, "%Y-%m-%d %H:%M"), 0);
        start_ = start.GetText();
        ASSERT_EQ(Insert(main_, "numbering_plan", {"7", "4950000", "4959999"}), "");
        Subscriber("4951001", "3", "12", "1", "11", "basic");
        Subscriber("4951003", "3", "14", "1", "13", "basic");
        Subscriber("4951004", "3", "15", "1", "14", "basic");
        Subscriber("4951005", "4", "16", "2", "15", "mlc");    // a port module
        Subscriber("4951006", "6", "17", "3", "16", "other");  // a module type of no test
        Registry(kSyntax);
        MakeLtu("0|LOC3|p|3|7|1|1|\r\n0|LOC4|p|4|7|1|1|\r\n0|LOC6|p|6|7|1|1|\r\n");
        ASSERT_EQ(ltu_->InitCmdParser(HKEY_LOCAL_MACHINE), 2);
    }
    void TearDown() override {
        win32::ResetClock();
        LtuDbTest::TearDown();
    }

    std::vector<std::string> Requests() {
        return Rows(std::string("SELECT ") + kRequestColumns +
                    " FROM ltu_msrmnt_req ORDER BY ltu_msrmnt_req_id");
    }

    std::string start_;  // the start text of a request filed now: one minute ahead, to the minute
};

TEST_P(CycleTest, ACommandFileIsFiledTestedExportedAndCleanedUp) {
    const std::string command = "##LTURUN\r\n4951001 4961001 495100\r\n";
    ASSERT_TRUE(WriteText(tmp_ / "cmd.txt", command));
    EXPECT_EQ(ltu_->TestFromIVCFile("cmd.txt"), 1);
    EXPECT_STREQ(ltu_->m_strLastRqList.GetText(), "ltu_msrmnt_req_id=1");
    EXPECT_EQ(Requests(),
              (std::vector<std::string>{"7|1|" + start_ + ":00|-1|-1|-1|0|4951001|4951001|0/1|"}));
    EXPECT_EQ(Lines(ReadText(tmp_ / "ltu_cln.args")),
              (std::vector<std::string>{"-n", "LTUA4", "7", "1", start_.substr(0, 10),
                                        start_.substr(11), "4951001", "4951001"}));
    // The two refused numbers are reported at the end of the command file.
    const std::string file = ReadText(tmp_ / "cmd.txt");
    ASSERT_EQ(file.compare(0, command.size(), command), 0);
    EXPECT_NE(file.find("4961001", command.size()), std::string::npos);
    EXPECT_NE(file.find("495100", command.size()), std::string::npos);

    // The exchange tests the line.
    ASSERT_EQ(main_.Exec("UPDATE ltu_msrmnt_req SET ltu_mreq_status = 2"), "");
    ASSERT_EQ(Insert(main_, "ltu_line_result", {"1", "2026-12-05 14:40:00", "ok"}), "");
    ASSERT_EQ(Insert(main_, "ltu_line_result", {"2", "2026-12-05 14:41:00", "another"}), "");

    EXPECT_EQ(ltu_->LoadIVCRqTable(), 1);
    ASSERT_NE(ltu_->GetTblReqRead(), nullptr);
    EXPECT_EQ(ltu_->LoadIVCRqTable(), 1);  // again, on the request table it opened
    EXPECT_STREQ(ltu_->m_strMessage.GetText(), "7");
    const std::string path = tmp_ / "results.unl";
    // An export that cannot write its file is a failure, not the connection's success.
    EXPECT_LT(ltu_->ExportLTUResult((tmp_ / "no/such/folder/r.unl").c_str()), 0);
    EXPECT_EQ(ltu_->ExportLTUResult(path.c_str()), 0);
    const std::vector<std::string> exported = Lines(ReadText(path));
    ASSERT_EQ(exported.size(), 2u);
    EXPECT_EQ(exported[0], "ltu_msrmnt_req_id|result_date_time|measure|\r");
    EXPECT_EQ(exported[1].compare(0, 2, "1|"), 0) << exported[1];
    EXPECT_NE(exported[1].find("|ok|"), std::string::npos) << exported[1];

    // The results of every request, found by request id.
    EXPECT_EQ(ltu_->LoadResTable(), 0);
    EXPECT_EQ(ltu_->GetResultFileRows(), 2);
    EXPECT_EQ(ltu_->ScanResultByID(1), 0);
    EXPECT_EQ(ltu_->ScanResultByID(2), 1);
    EXPECT_EQ(ltu_->ScanResultByID(3), -1);
    CSString out;
    EXPECT_GE(ltu_->GetResFieldData("measure", out, 1), 0);
    EXPECT_STREQ(out.GetText(), "another");
    EXPECT_GE(ltu_->GetResFieldData("result_date_time", out, 0), 0);
    EXPECT_STREQ(out.GetText(), "2026-12-05 14:40:00");

    // The file's finished request and the result it exported go; request 2's result belongs to
    // no request of this file and stays.
    EXPECT_EQ(ltu_->DelRq(), 0);
    EXPECT_EQ(ltu_->DelRes(), 0);
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(Rows("SELECT * FROM ltu_line_result"),
              (std::vector<std::string>{"2|2026-12-05 14:41:00|another|"}));
}

// The measures of an exported file's rows (its last field), the header line left out.
std::vector<std::string> Measures(const std::string& file) {
    std::vector<std::string> measures;
    const std::vector<std::string> lines = Lines(file);
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string line = lines[i];
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        line.pop_back();  // the last field's separator
        measures.push_back(line.substr(line.find_last_of('|') + 1));
    }
    return measures;
}

TEST_P(CycleTest, OnlyTheRowsTheExportWroteAreDeleted) {
    ASSERT_TRUE(WriteText(tmp_ / "cmd.txt", "##LTURUN\r\n4951001 4951003\r\n"));
    ASSERT_EQ(ltu_->TestFromIVCFile("cmd.txt"), 2);
    // Another command file's finished request and its result.
    ASSERT_EQ(Insert(main_, "ltu_msrmnt_req",
                     {"8", "50", "2026-12-05 14:31:00", nullptr, nullptr, nullptr, "2", "4951004",
                      "4951004", "1/1"}),
              "");
    ASSERT_EQ(Insert(main_, "ltu_line_result", {"50", "2026-12-05 14:40:00", "other file"}), "");
    // Request 1 is finished: two rows of one time, one without a measure, one with a fraction
    // of a second and a quote; request 2 is still running and has one row so far.
    ASSERT_EQ(main_.Exec("UPDATE ltu_msrmnt_req SET ltu_mreq_status = 2 WHERE "
                         "ltu_msrmnt_req_id = 1"),
              "");
    const std::vector<std::vector<const char*>> first = {
        {"1", "2026-12-05 14:40:00", "a"},     {"1", "2026-12-05 14:40:00", "b"},
        {"1", "2026-12-05 14:41:00", nullptr}, {"1", "2026-12-05 14:42:00.25", "it's"},
        {"2", "2026-12-05 14:40:00", "c"},
    };
    for (const auto& row : first) {
        ASSERT_EQ(Insert(main_, "ltu_line_result", row), "");
    }
    const size_t all = Rows("SELECT * FROM ltu_line_result").size();

    // Nothing exported yet, and an export that fails: nothing is deleted.
    const std::string bad = tmp_ / "no/such/folder/r.unl";
    for (bool tryExport : {false, true}) {
        if (tryExport) {
            EXPECT_LT(ltu_->ExportLTUResult(bad.c_str()), 0);
        }
        EXPECT_EQ(ltu_->DelRq(), LTU_NOTHING_EXPORTED);
        EXPECT_EQ(ltu_->DelRes(), LTU_NOTHING_EXPORTED);
        EXPECT_EQ(Requests().size(), 3u);
        EXPECT_EQ(Rows("SELECT * FROM ltu_line_result").size(), all);
    }
    EXPECT_EQ(Logged("\tDelRes()\tno results exported: no result deleted\r\n"), 2);
    EXPECT_EQ(Logged("\tDelRq()\tno results exported: no request deleted\r\n"), 2);

    const std::string path = tmp_ / "results.unl";
    ASSERT_EQ(ltu_->ExportLTUResult(path.c_str()), 0);
    std::vector<std::string> exported = Measures(ReadText(path));
    EXPECT_EQ(exported, (std::vector<std::string>{"a", "b", "", "it's", "c"}));
    // Late arrivals: a row of request 1 with an earlier time, and request 2 finishes.
    ASSERT_EQ(Insert(main_, "ltu_line_result", {"1", "2026-12-05 14:39:00", "late"}), "");
    ASSERT_EQ(Insert(main_, "ltu_line_result", {"2", "2026-12-05 14:43:00", "d"}), "");
    ASSERT_EQ(main_.Exec("UPDATE ltu_msrmnt_req SET ltu_mreq_status = 2 WHERE "
                         "ltu_msrmnt_req_id = 2"),
              "");
    EXPECT_EQ(ltu_->DelRq(), 0);
    EXPECT_EQ(ltu_->DelRes(), 0);
    // Only what was exported went: request 1 (finished before the export) and its rows.
    EXPECT_EQ(Rows("SELECT ltu_msrmnt_req_id, ltu_mreq_status FROM ltu_msrmnt_req ORDER BY "
                   "ltu_msrmnt_req_id"),
              (std::vector<std::string>{"2|2|", "50|2|"}));
    EXPECT_EQ(Rows("SELECT ltu_msrmnt_req_id, measure FROM ltu_line_result ORDER BY measure"),
              (std::vector<std::string>{"2|d|", "1|late|", "50|other file|"}));
    // Once done, the deletes have nothing of theirs left.
    EXPECT_EQ(ltu_->DelRq(), LTU_NOTHING_EXPORTED);
    EXPECT_EQ(ltu_->DelRes(), LTU_NOTHING_EXPORTED);

    // The next export of the file writes what was left of it, and then that goes.
    ASSERT_EQ(ltu_->ExportLTUResult(path.c_str()), 0);
    exported = Measures(ReadText(path));
    std::sort(exported.begin(), exported.end());
    EXPECT_EQ(exported, (std::vector<std::string>{"d", "late"}));
    EXPECT_EQ(ltu_->DelRq(), 0);
    EXPECT_EQ(ltu_->DelRes(), 0);
    EXPECT_EQ(Rows("SELECT ltu_msrmnt_req_id FROM ltu_msrmnt_req"),
              (std::vector<std::string>{"50|"}));
    EXPECT_EQ(Rows("SELECT ltu_msrmnt_req_id, measure FROM ltu_line_result"),
              (std::vector<std::string>{"50|other file|"}));
}

// The ids of a request list ("ltu_msrmnt_req_id=N OR ...").
std::set<int> ListIds(const std::string& list) {
    std::set<int> ids;
    const std::string key = "ltu_msrmnt_req_id=";
    for (size_t at = list.find(key); at != std::string::npos; at = list.find(key, at + 1)) {
        ids.insert(std::atoi(list.c_str() + at + key.size()));
    }
    return ids;
}

// Two fillers at once, each a process of its own with its own line-test object, each filing a
// command file of 30 numbers, 10 of them the other's too.
TEST_P(CycleTest, TwoFillersAtOnceGiveEachNumberOneRowAndEachFileItsOwnResults) {
    const int kFirst = 4952000;
    for (int i = 0; i < 50; ++i) {
        const std::string dn = std::to_string(kFirst + i);
        const std::string port = std::to_string(100 + i);
        Subscriber(dn.c_str(), "3", port.c_str(), "1", "11", "basic");
    }
    struct Filer {
        int from;
        std::string command, out, temp;
        std::set<int> numbers;
        pid_t pid = -1;
    };
    std::vector<Filer> filers = {{0, "a.txt", "a.out", "ta/", {}},
                                 {20, "b.txt", "b.out", "tb/", {}}};
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    for (Filer& f : filers) {
        std::string command = "##LTURUN\r\n";
        for (int i = f.from; i < f.from + 30; ++i) {
            command += std::to_string(kFirst + i) + "\r\n";
            f.numbers.insert(kFirst + i);
        }
        ASSERT_TRUE(WriteText(tmp_ / f.command, command));
        ASSERT_EQ(mkdir((tmp_ / f.temp).c_str(), 0755), 0);
    }
    for (Filer& f : filers) {
        f.pid = fork();
        ASSERT_GE(f.pid, 0);
        if (f.pid == 0) {
            // The filer: waits for the start, files, writes its count and its list, and ends
            // without running the test program's clean-up.
            close(go[1]);
            char c;
            int code = read(go[0], &c, 1) == 1 ? 0 : 2;
            Cltu* ltu = new Cltu;
            if (Prepare(*ltu, f.temp) != 0 || ltu->InitCmdParser(HKEY_LOCAL_MACHINE) != 2) {
                code = 3;
            }
            const int filed = ltu->TestFromIVCFile(f.command.c_str());
            WriteText(tmp_ / f.out,
                      std::to_string(filed) + "\n" + ltu->m_strLastRqList.GetText() + "\n");
            _exit(code);
        }
    }
    close(go[0]);
    ASSERT_EQ(write(go[1], "go", 2), 2);
    close(go[1]);
    std::vector<std::string> lists;
    for (Filer& f : filers) {
        int status = 0;
        ASSERT_EQ(waitpid(f.pid, &status, 0), f.pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const std::vector<std::string> out = Lines(ReadText(tmp_ / f.out));
        ASSERT_EQ(out.size(), 2u) << ReadText(tmp_ / f.out);
        EXPECT_EQ(out[0], "30") << ReadText(tmp_ / "log/LtuLog.txt");
        lists.push_back(out[1]);
    }

    // One row a number, no id twice, and each file's list names exactly its numbers' rows.
    const std::vector<std::string> rows =
        Rows("SELECT ltu_msrmnt_req_id, start_dn FROM ltu_msrmnt_req ORDER BY ltu_msrmnt_req_id");
    std::map<int, int> numberOfId;
    std::set<int> numbers;
    for (const std::string& row : rows) {
        const int id = std::atoi(row.c_str());
        const int number = std::atoi(row.c_str() + row.find('|') + 1);
        EXPECT_TRUE(numberOfId.emplace(id, number).second) << "id " << id << " twice";
        EXPECT_TRUE(numbers.insert(number).second) << "number " << number << " twice";
    }
    EXPECT_EQ(rows.size(), 50u);
    for (size_t i = 0; i < filers.size(); ++i) {
        std::set<int> listed;
        for (int id : ListIds(lists[i])) {
            listed.insert(numberOfId.count(id) != 0 ? numberOfId[id] : -id);
        }
        EXPECT_EQ(listed, filers[i].numbers) << lists[i];
    }

    // The exchange tests every line: one result row each, its measure the number. Each file's
    // export then holds its own numbers' results and no other.
    ASSERT_EQ(main_.Exec("UPDATE ltu_msrmnt_req SET ltu_mreq_status = 2"), "");
    ASSERT_EQ(main_.Exec("INSERT INTO ltu_line_result SELECT ltu_msrmnt_req_id, "
                         "start_date_time, CAST(start_dn AS CHAR(20)) FROM ltu_msrmnt_req"),
              "");
    for (size_t i = 0; i < filers.size(); ++i) {
        ltu_->m_strLastRqList = lists[i].c_str();
        const std::string path = tmp_ / ("export" + std::to_string(i) + ".unl");
        ASSERT_EQ(ltu_->ExportLTUResult(path.c_str()), 0);
        std::set<int> exported;
        for (const std::string& m : Measures(ReadText(path))) {
            exported.insert(std::atoi(m.c_str()));
        }
        EXPECT_EQ(exported, filers[i].numbers);
    }
}

TEST_P(CycleTest, AReloadSeesTheRequestsFiledSinceTheLoad) {
    ASSERT_EQ(ltu_->InsertRq(4951001), 1);
    ASSERT_EQ(ltu_->LoadRqTable(), 1);
    // Filed meanwhile, by another exchange, with an id before the first.
    ASSERT_EQ(Insert(main_, "ltu_msrmnt_req",
                     {"8", "0", "2026-01-01 10:00:00", nullptr, nullptr, nullptr, "0", "4959000",
                      "4959000", "0/1"}),
              "");
    for (bool next : {true, false}) {
        SCOPED_TRACE(next);
        ltu_->m_strMessage = "";
        EXPECT_EQ(ltu_->ReloadRqTable(next), 2);
        EXPECT_EQ(ltu_->GetTblReqRead()->GetRowCount(), 2);
        EXPECT_STREQ(ltu_->m_strMessage.GetText(), "8");
    }
}

// A filing whose insert fails is rolled back whole and leaves the lock free: another filer
// files at once, and the number is filed once the fault is gone.
TEST_P(CycleTest, AFailedFilingLeavesNoRowAndNoLock) {
    if (IsPg()) {
        ASSERT_EQ(main_.Exec("CREATE FUNCTION kv_refuse() RETURNS trigger AS $$ BEGIN IF "
                             "NEW.start_dn = 4951003 THEN RAISE EXCEPTION 'refused'; END IF; "
                             "RETURN NEW; END $$ LANGUAGE plpgsql"),
                  "");
        ASSERT_EQ(main_.Exec("CREATE TRIGGER kv_refuse BEFORE INSERT ON ltu_msrmnt_req FOR EACH "
                             "ROW EXECUTE FUNCTION kv_refuse()"),
                  "");
    } else if (IsMariaDb()) {
        ASSERT_EQ(main_.Exec("CREATE TRIGGER kv_refuse BEFORE INSERT ON ltu_msrmnt_req FOR EACH "
                             "ROW BEGIN IF NEW.start_dn = 4951003 THEN SIGNAL SQLSTATE '45000' "
                             "SET MESSAGE_TEXT = 'refused'; END IF; END"),
                  "");
    } else {
        ASSERT_EQ(main_.Exec("CREATE TRIGGER kv_refuse BEFORE INSERT ON ltu_msrmnt_req WHEN "
                             "NEW.start_dn = 4951003 BEGIN SELECT RAISE(ABORT, 'refused'); END"),
                  "");
    }
    ASSERT_TRUE(WriteText(tmp_ / "cmd.txt", "##LTURUN\r\n4951001 4951003\r\n"));
    EXPECT_EQ(ltu_->TestFromIVCFile("cmd.txt"), 0);
    EXPECT_STREQ(ltu_->m_strLastRqList.GetText(), "ltu_msrmnt_req_id=1");
    EXPECT_EQ(Logged("\tReconnect()\tfiling a request: statement failed"), 1);
    EXPECT_EQ(Logged("\tInsertANARq()\tCan't insert LTU Request Exchange ID=7"), 1);
    EXPECT_EQ(Rows("SELECT ltu_msrmnt_req_id, start_dn FROM ltu_msrmnt_req"),
              (std::vector<std::string>{"1|4951001|"}));

    Cltu other;
    ASSERT_EQ(Prepare(other, "t/"), 0);
    EXPECT_EQ(other.InsertRq(4951004), 2);
    ASSERT_EQ(
        main_.Exec("DROP TRIGGER kv_refuse" + std::string(IsPg() ? " ON ltu_msrmnt_req" : "")), "");
    EXPECT_EQ(ltu_->TestFromIVCFile("cmd.txt"), 2);
    EXPECT_STREQ(ltu_->m_strLastRqList.GetText(), "ltu_msrmnt_req_id=1 OR ltu_msrmnt_req_id=3");
    EXPECT_EQ(Rows("SELECT ltu_msrmnt_req_id, start_dn FROM ltu_msrmnt_req ORDER BY "
                   "ltu_msrmnt_req_id"),
              (std::vector<std::string>{"1|4951001|", "2|4951004|", "3|4951003|"}));
}

// The server ends the object's connections (as a restart or an idle time-out would): each is
// made again after its next statement fails, and the work goes on.
TEST_P(CycleTest, ALostConnectionIsMadeAgain) {
    if (!IsPg()) {
        GTEST_SKIP() << "a connection is ended from the server's side on PostgreSQL";
    }
    // Ends the server process of table's connection.
    auto end = [this](CSQLTable& table) {
        ASSERT_EQ(table.LoadQuery("SELECT pg_backend_pid()"), 1);
        unsigned length = 0;
        const char* row = table.GetFrameRow(length, 0);
        ASSERT_NE(row, nullptr);
        const std::string pid(row, length - 1);
        ASSERT_EQ(main_.Exec("SELECT pg_terminate_backend(" + pid + ")"), "");
    };
    ASSERT_EQ(ltu_->InsertRq(4951001), 1);
    end(ltu_->m_MainTbl);
    EXPECT_EQ(ltu_->InsertRq(4951003), 2);
    EXPECT_EQ(Logged("\tReconnect()\tnumbering_plan: statement failed, connecting once more\r\n"),
              1);
    EXPECT_EQ(Logged("\tReconnect()\tnumbering_plan: connected again, statement run once more"), 1);

    // Ended in the middle of a filing, after its lock and its search: the filing is made again
    // whole, and the number has one row.
    ASSERT_EQ(main_.Exec("CREATE SEQUENCE kv_once"), "");
    ASSERT_EQ(main_.Exec("CREATE FUNCTION kv_end() RETURNS trigger AS $$ BEGIN IF "
                         "nextval('kv_once') = 1 THEN PERFORM "
                         "pg_terminate_backend(pg_backend_pid()); END IF; RETURN NEW; END $$ "
                         "LANGUAGE plpgsql"),
              "");
    ASSERT_EQ(main_.Exec("CREATE TRIGGER kv_end BEFORE INSERT ON ltu_msrmnt_req FOR EACH ROW "
                         "EXECUTE FUNCTION kv_end()"),
              "");
    EXPECT_EQ(ltu_->InsertRq(4951004), 3);
    EXPECT_EQ(Logged("\tReconnect()\tfiling a request: connected again"), 1);
    EXPECT_EQ(Rows("SELECT ltu_msrmnt_req_id, start_dn FROM ltu_msrmnt_req ORDER BY "
                   "ltu_msrmnt_req_id"),
              (std::vector<std::string>{"1|4951001|", "2|4951003|", "3|4951004|"}));

    ASSERT_EQ(ltu_->LoadRqTable(), 3);
    end(*ltu_->GetTblReqRead());
    EXPECT_EQ(ltu_->ReloadRqTable(true), 3);

    ltu_->m_strLastRqList = "ltu_msrmnt_req_id=1 OR ltu_msrmnt_req_id=2";
    ASSERT_EQ(main_.Exec("UPDATE ltu_msrmnt_req SET ltu_mreq_status = 2"), "");
    ASSERT_EQ(Insert(main_, "ltu_line_result", {"1", "2026-12-05 14:40:00", "ok"}), "");
    ASSERT_EQ(ltu_->ExportLTUResult((tmp_ / "r.unl").c_str()), 0);
    end(ltu_->m_MainTbl);
    EXPECT_EQ(ltu_->DelRq(), 0);
    EXPECT_EQ(ltu_->DelRes(), 0);
    EXPECT_EQ(Rows("SELECT ltu_msrmnt_req_id FROM ltu_msrmnt_req"),
              (std::vector<std::string>{"3|"}));
    EXPECT_TRUE(Rows("SELECT * FROM ltu_line_result").empty());
}

TEST_P(CycleTest, FilingANumberAgainReArmsItsRowOnItsOwnExchangeOnly) {
    // Another exchange's request for the same number, already tested.
    ASSERT_EQ(Insert(main_, "ltu_msrmnt_req",
                     {"8", "5", "2026-01-01 10:00:00", nullptr, nullptr, nullptr, "2", "4951001",
                      "4951001", "1/1"}),
              "");
    EXPECT_EQ(ltu_->InsertRq(4951001), 6);
    ASSERT_EQ(main_.Exec("UPDATE ltu_msrmnt_req SET ltu_mreq_status = 2, ltu_mreq_count = '1/1', "
                         "start_date_time = '2026-01-02 10:00:00' WHERE ltu_msrmnt_req_id = 6"),
              "");
    EXPECT_EQ(ltu_->InsertRq(4951001), 6);
    const std::vector<std::string> rows = Requests();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].compare(0, 4, "8|5|"), 0) << rows[0];
    EXPECT_NE(rows[0].find("|2|4951001|4951001|1/1|"), std::string::npos) << rows[0];
    EXPECT_EQ(rows[1].compare(0, 4 + start_.size() + 4, "7|6|" + start_ + ":00|"), 0) << rows[1];
    EXPECT_NE(rows[1].find("|0|4951001|4951001|0/1|"), std::string::npos) << rows[1];
}

TEST_P(CycleTest, SixDigitIdsAllReachTheRequestList) {
    ASSERT_EQ(Insert(main_, "ltu_msrmnt_req",
                     {"8", "99999", "2026-01-01 10:00:00", nullptr, nullptr, nullptr, "2",
                      "4959000", "4959000", "1/1"}),
              "");
    ASSERT_TRUE(WriteText(tmp_ / "cmd.txt", "##LTURUN\r\n4951001\r\n4951003\r\n4951004\r\n"));
    EXPECT_EQ(ltu_->TestFromIVCFile("cmd.txt"), 3);
    EXPECT_STREQ(ltu_->m_strLastRqList.GetText(),
                 "ltu_msrmnt_req_id=100000 OR ltu_msrmnt_req_id=100001 OR "
                 "ltu_msrmnt_req_id=100002");
    ASSERT_EQ(main_.Exec("UPDATE ltu_msrmnt_req SET ltu_mreq_status = 2"), "");
    EXPECT_EQ(ltu_->LoadIVCRqTable(), 3);
}

TEST_P(CycleTest, PortModulesAreTestedByPortAndOtherModulesNotAtAll) {
    EXPECT_EQ(ltu_->InsertRq(4951005), 1);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"7|1|" + start_ + ":00|0|16|16|0|-1|-1|0/1|"}));
    EXPECT_EQ(Lines(ReadText(tmp_ / "ltu_cln.args")),
              (std::vector<std::string>{"-n", "LTUA4", "7", "1", start_.substr(0, 10),
                                        start_.substr(11), "0", "16", "16"}));
    // A module type of no test files nothing and is a failure, so the file's result is 0.
    EXPECT_EQ(ltu_->InsertRq(4951006), -9);
    EXPECT_EQ(Logged("\tInsertRq()\tunknown module_type=3 dn=4951006\r\n"), 1);
    ASSERT_TRUE(WriteText(tmp_ / "cmd.txt", "##LTURUN\r\n4951006 4951001\r\n"));
    EXPECT_EQ(ltu_->TestFromIVCFile("cmd.txt"), 0);
    EXPECT_STREQ(ltu_->m_strLastRqList.GetText(), "ltu_msrmnt_req_id=2");
    EXPECT_EQ(Requests().size(), 2u);
}

TEST_P(CycleTest, ATestProgramThatFailsLeavesTheNumberOutOfTheList) {
    setenv("KV_LTU_CLN_EXIT", "4", 1);
    ASSERT_TRUE(WriteText(tmp_ / "cmd.txt", "##LTURUN\r\n4951001\r\n"));
    EXPECT_EQ(ltu_->TestFromIVCFile("cmd.txt"), 0);
    EXPECT_STREQ(ltu_->m_strLastRqList.GetText(), "");
    EXPECT_EQ(Logged("\tInsertANARq()\tCan't run test ExchangeID=7 ltu_msrmnt_req_id=1\r\n"), 1);
    EXPECT_EQ(ltu_->ExportLTUResult((tmp_ / "r.unl").c_str()), LTU_NOTHING_FILED);
}

KV_ON_THREE_DRIVERS(CycleTest);

}  // namespace
