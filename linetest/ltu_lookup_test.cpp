// The subscriber lookup of the line-test object on the real drivers: a number or a port resolved
// through the numbering plan and the node's tables to the eight fields of the subscriber record.
#include <gtest/gtest.h>

#include <string>

#include "linetest/ltu_test_db.h"

namespace {

using namespace ltu_test;

const char kLocales[] = "0|LOC4|p|4|7|1|1|\r\n0|LOC3|p|3|7|1|1|\r\n";

class LookupTest : public LtuDbTest {
  protected:
    void SetUp() override {
        LtuDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_EQ(Insert(main_, "numbering_plan", {"7", "4950000", "4959999"}), "");
        Subscriber("4951001", "3", "12", "1", "11", "basic");
        Subscriber("4951002", "5", "13", "2", "12", "extra");  // module 5 has no locale row
        MakeLtu(kLocales);
    }

    // The SQL text the query program was last given (its last argument).
    std::string QuerySql() const {
        std::string args = ReadText(tmp_ / "irtsql.args");
        if (args.size() < 2) {
            return args;
        }
        args.pop_back();
        return args.substr(args.find_last_of('\n') + 1);
    }
};

TEST_P(LookupTest, ANumberGivesTheEightFieldsOfItsLine) {
    Answer("3|12|4951001|1|\r\n");
    CSString record;
    EXPECT_GE(ltu_->SubscriberByDN(4951001, record), 0);
    EXPECT_STREQ(record.GetText(), "7|3|12|basic|4951001|Yes|1|LOC3|");
    EXPECT_EQ(QuerySql(),
              "SELECT modulenr, portnr, default_dn, local_blocking FROM access WHERE "
              "local_blocking=1 AND default_dn=4951001");
    EXPECT_EQ(ReadText(tmp_ / "log/LtuLog.txt"), "<missing>");  // nothing logged on success

    // The node connection is closed after a complete lookup; the exchange form gives the same.
    EXPECT_FALSE(
        ltu_->m_NodeTbl.m_Record.m_Entries.IsConnected(ltu_->m_NodeTbl.m_Record.m_nHandle));
    Answer("");
    EXPECT_GE(ltu_->SubscriberByDN(kNode, 4951001, record), 0);
    EXPECT_STREQ(record.GetText(), "7|3|12|basic|4951001|No|1|LOC3|");
}

TEST_P(LookupTest, ANumberOutsideEveryRangeIsNotFound) {
    CSString exchange;
    EXPECT_EQ(ltu_->GetExchFromDN(4961001, exchange), -8);
    EXPECT_EQ(Logged("\tGetExchFromDN()\tномер абонента не найден 4961001\r\n"), 1);
    CSString record;
    EXPECT_EQ(ltu_->SubscriberByDN(4961001, record), -8);
    EXPECT_EQ(Logged("\tSubscriberByDN()\tне найден exchid для заданного номера 4961001 -8\r\n"),
              1);
    EXPECT_STREQ(ltu_->m_strMessage.GetText(), "не найден exchid для заданного номера 4961001 -8");
    // In a range but without an access row.
    EXPECT_EQ(ltu_->SubscriberByDN(4959999, record), -8);
    EXPECT_EQ(Logged("\tSubscriberByDN()\tданные абонента не найдены exchid=7 dn=4959999\r\n"), 2);
}

TEST_P(LookupTest, AModuleWithoutALocaleRowIsNotFound) {
    CSString record;
    EXPECT_EQ(ltu_->SubscriberByDN(4951002, record), -7);
    EXPECT_EQ(Logged("\tSubscriberByDN()\tmodule=5 Not Found rtdb\\config\\alarm\\ModLocale.unl "
                     "ret=-7\r\n"),
              1);
}

// A lookup by port asks about the local blocking of the number it found.
TEST_P(LookupTest, APortLookupAsksAboutTheLineItFound) {
    Answer("3|12|4951001|1|\r\n");
    CSString record;
    EXPECT_GE(ltu_->SubscriberByPort(kNode, 3, 12, record), 0);
    EXPECT_STREQ(record.GetText(), "7|3|12|basic|4951001|Yes|1|LOC3|");
    EXPECT_NE(QuerySql().find("default_dn=4951001"), std::string::npos) << QuerySql();
    // A port without a line.
    EXPECT_LT(ltu_->SubscriberByPort(kNode, 3, 99, record), 0);
}

TEST_P(LookupTest, ARequestGivesItsSubscriber) {
    // By number, and by port on the request's own exchange: the module comes from the access
    // row of that exchange and port.
    ASSERT_EQ(Insert(main_, "ltu_msrmnt_req",
                     {"7", "5", "2026-12-05 14:31:00", nullptr, nullptr, nullptr, "0", "4951001",
                      "4951001", "0/1"}),
              "");
    ASSERT_EQ(
        Insert(main_, "ltu_msrmnt_req",
               {"7", "6", "2026-12-05 14:31:00", "0", "12", "12", "0", nullptr, nullptr, "0/1"}),
        "");
    CSString record;
    EXPECT_GE(ltu_->SubscriberByRqID(5, record), 0);
    EXPECT_STREQ(record.GetText(), "7|3|12|basic|4951001|No|1|LOC3|");
    record.Free();
    EXPECT_GE(ltu_->SubscriberByRqID(6, record), 0) << ltu_->m_strMessage.GetText();
    EXPECT_STREQ(record.GetText(), "7|3|12|basic|4951001|No|1|LOC3|");
    EXPECT_LT(ltu_->SubscriberByRqID(9, record), 0);
    EXPECT_EQ(Logged("\tSubscriberByRqID()\tNot Found ltu_msrmnt_req\r\n"), 1);
}

// A port request stores no module: when its port number is the port of lines in more than one
// module of its exchange, which line it is cannot be told.
TEST_P(LookupTest, APortRequestWhosePortRepeatsInTheExchangeIsRefused) {
    ASSERT_EQ(
        Insert(main_, "ltu_msrmnt_req",
               {"7", "6", "2026-12-05 14:31:00", "0", "12", "12", "0", nullptr, nullptr, "0/1"}),
        "");
    // Port 12 of another exchange does not count.
    ASSERT_EQ(Insert(node_, "access", {"8", "5", "12", "4951008", "0"}), "");
    CSString record;
    EXPECT_GE(ltu_->SubscriberByRqID(6, record), 0) << ltu_->m_strMessage.GetText();
    EXPECT_STREQ(record.GetText(), "7|3|12|basic|4951001|No|1|LOC3|");
    // Port 12 of module 5 of the same exchange.
    ASSERT_EQ(Insert(node_, "access", {"7", "5", "12", "4951009", "0"}), "");
    record.Free();
    EXPECT_EQ(ltu_->SubscriberByRqID(6, record), LTU_PORT_AMBIGUOUS);
    EXPECT_STREQ(record.GetText(), "");
    EXPECT_EQ(Logged("\tSubscriberByRqID()\tmore than one access row: exchid=7 AND portnr=12\r\n"),
              1);
}

TEST_P(LookupTest, LineStatusFromTheQueryProgramsAnswer) {
    struct Case {
        const char* answer;  // null: the program writes none
        const char* exit;
        int status;
    };
    const Case cases[] = {
        {"3|12|4951001|1|\r\n", "0", 1},
        {"3|12|4951001|0|\r\n", "0", 0},
        {"", "0", 0},                      // an empty answer: not blocked
        {nullptr, "0", -2},                // no answer at all
        {"3|12|4951001|1|\r\n", "3", -2},  // a failed run's answer is not read
    };
    CSString path;
    ASSERT_EQ(ltu_->MakeTempPath("lpar.unl", path), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer != nullptr ? c.answer : "<none>");
        // An answer left from an earlier query is never read as this one's.
        ASSERT_TRUE(WriteText(path.GetText(), "3|12|4951001|1|\r\n"));
        if (c.answer != nullptr) {
            Answer(c.answer);
        } else {
            unsetenv("KV_IRTSQL_RESPONSE");
        }
        setenv("KV_IRTSQL_EXIT", c.exit, 1);
        EXPECT_EQ(ltu_->GetLineStatus(4951001), c.status);
        CSString out;
        EXPECT_EQ(ltu_->GetLineStatus(4951001, out), 0);
        EXPECT_STREQ(out.GetText(), c.status == 1 ? "Yes" : "No");
    }
    // The database handed to the program.
    std::string args = ReadText(tmp_ / "irtsql.args");
    EXPECT_NE(args.find("\nmca_a\n"), std::string::npos) << args;
}

KV_ON_THREE_DRIVERS(LookupTest);

}  // namespace
