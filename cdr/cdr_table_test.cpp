#include "cdr/cdr_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cdr/cdr_builder_test_util.h"
#include "platform/win32/test_folder.h"

using win32::testing_support::ReadText;
using win32::testing_support::TempFolder;
using win32::testing_support::WriteText;

namespace {

constexpr int kColId = 0;
constexpr int kColIndx = 2;
constexpr int kColCcr = 8;

// One call record: its index, whether CCR is set, its number and its start.
cdrb::Bytes Call(uint32_t indx, bool ccr, const std::string& lac, const std::string& dn,
                 const cdrb::Date& start, uint32_t durationMs) {
    return CdrBuilder()
        .Indx(indx)
        .CallID(indx * 10)
        .Flags(static_cast<uint8_t>(ccr ? 0x31 : 0x21), 0x08, 0)
        .SeqChrg(1, 1)
        .Number(lac, dn)
        .Add(cdrb::DateTime(102, start, 0))
        .Add(cdrb::ChUnits(indx))
        .Add(cdrb::CallDuration(durationMs))
        .Checksum()
        .Build();
}

// A file of every kind: call records (Indx 1..5) between a date change, a loss and a restart.
// Calls 1 and 3 start at the same moment; call 3's area code has an odd digit count.
std::vector<cdrb::Bytes> MixedRecords() {
    const cdrb::Date d1{26, 12, 1, 10, 0, 0};
    const cdrb::Date d2{26, 12, 2, 9, 30, 0};
    const cdrb::Date d3{26, 12, 3, 23, 0, 5};
    return {
        Call(1, true, "495", "1234567", d1, 61000),
        cdrb::DateChange(d1, d2),
        Call(2, false, "495", "7654321", d2, 5500),
        Call(3, true, "49", "5551234", d1, 120000),
        cdrb::Loss(),
        Call(5, true, "812", "1239999", d3, 1000),
        cdrb::Restart(),
    };
}

class CdrTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.ok());
        std::string data;
        for (const cdrb::Bytes& r : records_) {
            data.append(reinterpret_cast<const char*>(r.data()), r.size());
        }
        ASSERT_TRUE(WriteText(folder_ / "calls.ama", data));
        path_ = folder_ / "calls.ama";
    }

    // The Indx column of every row of the table, in row order (0 for rows of other kinds).
    std::vector<int> Indexes(CcdrTable& t) {
        std::vector<int> out;
        for (int i = 0; i < t.GetRowCount(); ++i) {
            CSString text;
            t.GetRowText(i, text);
            CSString kind;
            gfUnlGetField(kind, text.GetText(), kColId, '|');
            CSString indx;
            if (std::string(kind.GetText()) == "200") {
                gfUnlGetField(indx, text.GetText(), kColIndx, '|');
                out.push_back(atoi(indx.GetText()));
            } else {
                out.push_back(0);
            }
        }
        return out;
    }

    // Opens the table with query (mode 0 unless given). The rows read.
    int OpenWith(CcdrTable& t, const char* query, int mode = 0) {
        t.SetQuery(query, mode);
        EXPECT_EQ(t.ApplyQuery(), 0) << query;
        return t.Open(path_.c_str(), 1000, 0, false);
    }

    TempFolder folder_;
    std::vector<cdrb::Bytes> records_ = MixedRecords();
    std::string path_;
};

TEST_F(CdrTableTest, RowsAreTheCallRecordRows) {
    CcdrTable t;
    ASSERT_EQ(t.Open(path_.c_str(), 1000, 0, true), static_cast<int>(records_.size()));
    CcdrRecord r;
    std::vector<char> buffer(2048);
    for (size_t i = 0; i < records_.size(); ++i) {
        std::vector<char> rec(records_[i].begin(), records_[i].end());
        // A record that has read once makes its kind objects, as the table's has.
        unsigned long position = 0;
        r.ReadBuffer(path_.c_str(), buffer.data(), 253, position, true, "rb");
        r.CloseCdrFile();
        std::vector<char> expected(1200, '\0');
        unsigned length = static_cast<unsigned>(rec.size());
        unsigned room = static_cast<unsigned>(expected.size());
        r.Bin2Unl(rec.data(), expected.data(), length, room, '|');
        CSString text;
        t.GetRowText(static_cast<int>(i), text);
        EXPECT_STREQ(text.GetText(), expected.data()) << i;
    }
    EXPECT_EQ(Indexes(t), (std::vector<int>{1, 0, 2, 3, 0, 5, 0}));
}

TEST_F(CdrTableTest, QueriesKeepExactlyTheMatchingRecords) {
    struct Case {
        const char* query;
        int mode;
        std::vector<int> rows;  // Indx of the rows kept, 0 for other kinds
    };
    const Case cases[] = {
        {"@8=1@", 0, {1, 3, 5}},
        {"@8=0@", 0, {2}},
        // Mode 1 keeps the records the filter drops, other kinds included.
        {"@8=1@", 1, {0, 2, 0, 0}},
        // The number's own digits, after an area code of two or three digits.
        {"@33=555*@", 0, {3}},
        {"@33=123*@", 0, {1, 5}},
        {"@33=*1234*@", 0, {1, 3}},
        {"@32=49@", 0, {3}},
        // Dates: a range of days, and a moment.
        {"@42=2026-12-02..2026-12-03@", 0, {2, 5}},
        {"@42=2026-12-01 10:00:00@", 0, {1, 3}},
        {"@42=>2026-12-02@", 0, {5}},
        // Columns joined with AND; alternatives of one column with OR.
        {"@8=1@33=123*@", 0, {1, 5}},
        {"@33=555*|765*@", 0, {2, 3}},
        {"@8=-1@", 0, {2}},
        {"@8=1@", 0, {1, 3, 5}},  // the negation before went with its query
        // Another separator carries a filter text with '|' alike.
        {"#2=1|5#", 0, {1, 5}},
        {"", 0, {1, 0, 2, 3, 0, 5, 0}},
    };
    CcdrTable t;  // one table: each query replaces the one before
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        ASSERT_EQ(OpenWith(t, c.query, c.mode), static_cast<int>(c.rows.size()));
        EXPECT_EQ(Indexes(t), c.rows);
        // The index read again keeps the same rows.
        ASSERT_EQ(t.Open(path_.c_str(), 1000, 0, false), static_cast<int>(c.rows.size()));
        EXPECT_EQ(Indexes(t), c.rows);
    }
}

TEST_F(CdrTableTest, MalformedQueriesAreRefusedAndTheFilterStays) {
    CcdrTable t;
    ASSERT_EQ(OpenWith(t, "@8=1@"), 3);
    const char* bad[] = {
        "@8=1",    // not ended by the separator
        "@8@",     // no '='
        "@=1@",    // no column
        "@x8=1@",  // not a number
        "@8=1@@",  // an empty condition
        "|8=1|",   // separators that are filter syntax
        "-8=1-",  "*8=1*", "<8=1<", ">8=1>", ".8=1.", "58=15", "a8=1a", " 8=1 ",
    };
    for (const char* q : bad) {
        SCOPED_TRACE(q);
        EXPECT_EQ(t.CompileQuery(q), -6);
    }
    EXPECT_EQ(t.CompileQuery("@121=1@"), -8);  // no such column
    EXPECT_EQ(t.CompileQuery("@3=1@121=1@"), -8);
    ASSERT_EQ(t.Open(path_.c_str(), 1000, 0, false), 3);
    EXPECT_EQ(Indexes(t), (std::vector<int>{1, 3, 5}));
}

TEST_F(CdrTableTest, AddQueryBuildsWhatCompileQueryReads) {
    CcdrRecord r;
    CSString q;
    EXPECT_GT(r.AddQuery(q, "1", r.FieldByName("CCR"), 64), 0);
    EXPECT_GT(r.AddQuery(q, "123*|555*", r.FieldByName("DN"), '|'), 0);  // the query's own '@'
    EXPECT_STREQ(q.GetText(), "@8=1@33=123*|555*@");
    EXPECT_EQ(r.AddQuery(q, "a@b", 3, '@'), -9);
    for (char sep : {'|', '-', '*', '<', '>', '.', '=', '0', '7', 'N', ' ', '\0'}) {
        CSString empty;
        EXPECT_EQ(r.AddQuery(empty, "1", 8, sep), -6) << static_cast<int>(sep);
        EXPECT_TRUE(empty.IsEmpty());
    }
    CcdrTable t;
    ASSERT_EQ(OpenWith(t, q.GetText()), 3);
    EXPECT_EQ(Indexes(t), (std::vector<int>{1, 3, 5}));
}

TEST_F(CdrTableTest, SortsAreStableInBothDirections) {
    CcdrTable t;
    ASSERT_EQ(OpenWith(t, "@0=200@"), 4);  // the call records
    const int start = t.FieldByName("DateTimeStart");
    ASSERT_GE(t.SortBy(start, false, true), 0);
    EXPECT_EQ(Indexes(t), (std::vector<int>{1, 3, 2, 5}));
    ASSERT_GE(t.SortBy(start, true, true), 0);
    EXPECT_EQ(Indexes(t), (std::vector<int>{5, 2, 1, 3}));  // equal starts in file order
    // A flag column, from the file's order: CCR 0 before 1, the ones in file order; descending
    // the other way round, equal values still in file order.
    ASSERT_EQ(t.Open(path_.c_str(), 1000, 0, false), 4);
    ASSERT_GE(t.SortBy(kColCcr, false, true), 0);
    EXPECT_EQ(Indexes(t), (std::vector<int>{2, 1, 3, 5}));
    ASSERT_EQ(t.Open(path_.c_str(), 1000, 0, false), 4);
    ASSERT_GE(t.SortBy(kColCcr, true, true), 0);
    EXPECT_EQ(Indexes(t), (std::vector<int>{1, 3, 5, 2}));
    // The sort columns filter nothing: a new query keeps working with them in the list.
    ASSERT_EQ(OpenWith(t, "@8=1@"), 3);
    EXPECT_EQ(Indexes(t), (std::vector<int>{1, 3, 5}));
    ASSERT_GE(t.SortBy(start, true, true), 0);
    EXPECT_EQ(Indexes(t), (std::vector<int>{5, 1, 3}));
}

TEST_F(CdrTableTest, FindSortedFindsAValue) {
    CcdrTable t;
    ASSERT_EQ(OpenWith(t, "@0=200@"), 4);
    const int start = t.FieldByName("DateTimeStart");
    ASSERT_GE(t.SortBy(start, true, true), 0);
    // FindSorted sorts ascending first: 1, 3, 2, 5.
    EXPECT_EQ(t.FindSorted("2026-12-02 09:30:00", start), 2);
    EXPECT_EQ(t.FindSorted("2026-12-03 23:00:05", start), 3);
    EXPECT_EQ(t.FindSorted("2026-12-05 00:00:00", start), -7);
    CSString text;
    ASSERT_GE(t.FindRowText("2026-12-03 23:00:05", start, text), 0);
    CSString indx;
    gfUnlGetField(indx, text.GetText(), kColIndx, '|');
    EXPECT_STREQ(indx.GetText(), "5");
    // A column that was never sorted has no sort data.
    EXPECT_EQ(t.FindBySortVariant("1", kColIndx), -2);
}

TEST_F(CdrTableTest, DescendingSortDataIsSearchedInItsOwnOrder) {
    CcdrRecord r;
    CcdrTable t;
    ASSERT_EQ(OpenWith(t, "@0=200@"), 4);
    ASSERT_GE(t.SortBy(kColIndx, true, true), 0);  // 5, 3, 2, 1
    EXPECT_EQ(t.FindBySortVariant("5", kColIndx), 0);
    EXPECT_EQ(t.FindBySortVariant("2", kColIndx), 2);
    EXPECT_EQ(t.FindBySortVariant("4", kColIndx), -7);
}

TEST_F(CdrTableTest, CopyFilterThroughAssignmentFiltersAlike) {
    CcdrTable t;
    // Two texts on one column, the second negating: a negated list of two.
    ASSERT_EQ(OpenWith(t, "@33=123*@33=-555*@8=1|0@"), 1);
    EXPECT_EQ(Indexes(t), (std::vector<int>{2}));
    CcdrRecord copy;
    copy = t.m_Record;
    for (size_t i = 0; i < records_.size(); ++i) {
        const char* rec = reinterpret_cast<const char*>(records_[i].data());
        EXPECT_EQ(copy.FilterInt(rec, nullptr, 0), t.m_Record.FilterInt(rec, nullptr, 0)) << i;
    }
    CcdrRecord constructed(t.m_Record);
    const char* kept = reinterpret_cast<const char*>(records_[2].data());
    const char* dropped = reinterpret_cast<const char*>(records_[0].data());
    EXPECT_EQ(constructed.FilterInt(kept, nullptr, 0), 0);
    EXPECT_EQ(constructed.FilterInt(dropped, nullptr, 0), 1);
}

TEST_F(CdrTableTest, SwapExportWritesTheChosenColumnsOfTheFilteredRecords) {
    CcdrRecord r;
    CSString query;
    ASSERT_GT(r.AddQuery(query, "1", r.FieldByName("CCR"), 64), 0);
    r.m_nFlags |= kCdrFlagDurationInt;
    EXPECT_EQ(r.SwapExport(path_.c_str(), (folder_ / "out.unl").c_str(), "wb+", query.GetText(), 0,
                           "32|9|12|15", '|', nullptr),
              3);
    EXPECT_EQ(ReadText(folder_ / "out.unl"), "495|1|0|1|\r\n49|1|0|1|\r\n812|1|0|1|\r\n");
    // The duration as the flag selects, and a column of an absent element as the row prints it.
    EXPECT_EQ(r.SwapExport(path_.c_str(), (folder_ / "dur.unl").c_str(), "wb+", nullptr, 0,
                           "2|81|103", '|', nullptr),
              3);
    // Column 103 belongs to an element these records lack.
    char absent[64];
    ASSERT_GE(r.GetStrField(reinterpret_cast<const char*>(records_[0].data()), 103, absent,
                            sizeof absent),
              0);
    const std::string a(absent);
    EXPECT_EQ(ReadText(folder_ / "dur.unl"),
              "1|610|" + a + "|\r\n3|1200|" + a + "|\r\n5|10|" + a + "|\r\n");
    r.m_nFlags &= ~kCdrFlagDurationInt;
    EXPECT_EQ(r.SwapExport(path_.c_str(), (folder_ / "dur100.unl").c_str(), "wb+", nullptr, 0,
                           "2|81|103", '|', nullptr),
              3);
    EXPECT_EQ(ReadText(folder_ / "dur100.unl"),
              "1|61.00|" + a + "|\r\n3|120.00|" + a + "|\r\n5|1.00|" + a + "|\r\n");
    // Without a column list: the whole rows of every record, other kinds included.
    r.ClearFilter();
    EXPECT_EQ(r.SwapExport(path_.c_str(), (folder_ / "all.unl").c_str(), nullptr, "", 0, nullptr,
                           '|', nullptr),
              static_cast<int>(records_.size()));
    // The query is checked before anything is written.
    EXPECT_EQ(r.SwapExport(path_.c_str(), (folder_ / "bad.unl").c_str(), "wb+", "|8=1|", 0, "2",
                           '|', nullptr),
              -6);
    EXPECT_FALSE(win32::testing_support::Exists(folder_ / "bad.unl"));
}

// ---- Passes over a file with a record that does not read ------------------------------------

class CdrTableBadRecord : public CdrTableTest {
  protected:
    void SetUp() override {
        CdrTableTest::SetUp();
        // Six records with a stray byte after the third; a backup from an earlier pass.
        std::string data;
        for (size_t i = 0; i < 6; ++i) {
            data.append(reinterpret_cast<const char*>(records_[i].data()), records_[i].size());
            if (i == 2) {
                data += '\x55';
            }
        }
        data_ = data;
        bad_ = folder_ / "bad.ama";
        WriteFiles();
    }
    void WriteFiles() {
        ASSERT_TRUE(WriteText(bad_, data_));
        ASSERT_TRUE(WriteText(folder_ / "badOld.ama", "the backup of an earlier pass"));
    }
    // The data file and its backup as they were.
    void ExpectUntouched() {
        EXPECT_EQ(ReadText(bad_), data_);
        EXPECT_EQ(ReadText(folder_ / "badOld.ama"), "the backup of an earlier pass");
    }
    std::string bad_;
    std::string data_;
};

TEST_F(CdrTableBadRecord, ALoadKeepsTheRowsBeforeItAndTellsTheStop) {
    CcdrTable t;
    EXPECT_EQ(t.Open(bad_.c_str(), 1000, 0, true), 3);
    EXPECT_EQ(t.GetRowCount(), 3);
    EXPECT_EQ(t.GetReadStop(), -10) << "a byte that begins no record";
    // The same table over a file that ends cleanly tells a clean end, an empty one too.
    EXPECT_EQ(t.Open(path_.c_str(), 1000, 0, true), static_cast<int>(records_.size()));
    EXPECT_EQ(t.GetReadStop(), 0);
    ASSERT_TRUE(WriteText(folder_ / "bad.ama", data_));
    ASSERT_TRUE(WriteText(folder_ / "empty.ama", ""));
    EXPECT_EQ(t.Open(bad_.c_str(), 1000, 0, true), 3);
    EXPECT_EQ(t.Open((folder_ / "empty.ama").c_str(), 1000, 0, true), 0);
    EXPECT_EQ(t.GetReadStop(), 0);
    // A file whose first byte begins no record: no rows, and the stop.
    ASSERT_TRUE(WriteText(folder_ / "first.ama", "\x55" + data_));
    EXPECT_EQ(t.Open((folder_ / "first.ama").c_str(), 1000, 0, true), 0);
    EXPECT_EQ(t.GetReadStop(), -10);
    const std::string out = folder_ / "dup.ama";
    EXPECT_EQ(t.CompareFile((folder_ / "first.ama").c_str(), out.c_str(), "wb+", nullptr, nullptr,
                            0, 0, nullptr),
              -10);
}

TEST_F(CdrTableBadRecord, EveryPassFailsAndLeavesTheFileAndItsBackup) {
    struct Case {
        const char* name;
        int (*pass)(CcdrTable&, const char* file, const char* out);
    } cases[] = {
        {"FilterToFile", [](CcdrTable& t, const char* f,
                            const char* o) { return t.FilterToFile(f, o, "@8=1@", 0, nullptr); }},
        {"FilterInPlace twice",
         [](CcdrTable& t, const char*, const char*) {
             int first = t.FilterInPlace("@8=1@", 0, nullptr);
             int second = t.FilterInPlace("@8=1@", 0, nullptr);
             return first < 0 && second < 0 ? first : 0;
         }},
        {"FilterInPlaceByQuery",
         [](CcdrTable& t, const char*, const char*) {
             t.SetQuery("@8=1@", 0);
             return t.FilterInPlaceByQuery(0, nullptr);
         }},
        {"RewriteSorted",
         [](CcdrTable& t, const char*, const char*) {
             t.SortBy(kColIndx, true, true);
             return t.RewriteSorted(0, "wb+", nullptr);
         }},
        {"SaveEdits",
         [](CcdrTable& t, const char*, const char*) {
             t.LogDeletedRow(1);
             return t.SaveEdits(0, nullptr);
         }},
        {"ApplyEdits",
         [](CcdrTable& t, const char* f, const char* o) {
             t.SetHeaderFileName(f);
             t.LogDeletedRow(1);
             return t.ApplyEdits(o, nullptr);
         }},
        {"SetColumnValue",
         [](CcdrTable& t, const char* f, const char* o) {
             t.SetColNames("");  // the 121 columns
             return t.SetColumnValue(f, o, "7", kColIndx, nullptr, nullptr);
         }},
        {"Swap",
         [](CcdrTable& t, const char* f, const char* o) {
             int count = 0;
             return t.Swap(f, o, "wb+", count, 0, 0, nullptr);
         }},
        {"SwapExport", [](CcdrTable& t, const char*,
                          const char* o) { return t.SwapExport(o, "wb+", nullptr, "", 0, '|'); }},
        {"the record's SwapExport",
         [](CcdrTable& t, const char* f, const char* o) {
             return t.m_Record.SwapExport(f, o, "wb+", "@8=1@", 0, "2", '|', nullptr);
         }},
        {"CompareFile",
         [](CcdrTable& t, const char* f, const char* o) {
             return t.CompareFile(f, o, "wb+", nullptr, nullptr, 0, 0, nullptr);
         }},
    };
    const std::string out = folder_ / "out.ama";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFiles();  // whatever an earlier case did
        CcdrTable t;
        ASSERT_EQ(t.Open(bad_.c_str(), 1000, 0, true), 3);
        EXPECT_LT(c.pass(t, bad_.c_str(), out.c_str()), 0);
        ExpectUntouched();
    }
}

// ---- Refused queries --------------------------------------------------------------------------

TEST_F(CdrTableTest, AFilterPassWithARefusedQueryWritesNothing) {
    ASSERT_TRUE(WriteText(folder_ / "callsOld.ama", "an earlier backup"));
    const std::string before = ReadText(path_);
    const std::string out = folder_ / "out.ama";
    for (const char* query : {"@8=1", "|8=1|", "@8=1@@"}) {
        SCOPED_TRACE(query);
        CcdrTable t;
        ASSERT_EQ(t.Open(path_.c_str(), 1000, 0, true), static_cast<int>(records_.size()));
        EXPECT_EQ(t.FilterToFile(path_.c_str(), out.c_str(), query, 0, nullptr), -6);
        EXPECT_FALSE(win32::testing_support::Exists(out));
        EXPECT_EQ(t.FilterInPlace(query, 0, nullptr), -6);
        t.SetQuery(query, 0);
        EXPECT_EQ(t.FilterInPlaceByQuery(0, nullptr), -6);
        EXPECT_EQ(t.CompareFile(path_.c_str(), out.c_str(), "wb+", nullptr, query, 0, 0, nullptr),
                  -6);
        EXPECT_FALSE(win32::testing_support::Exists(out));
        EXPECT_EQ(ReadText(path_), before);
        EXPECT_EQ(ReadText(folder_ / "callsOld.ama"), "an earlier backup");
    }
    // A query that is taken filters the file in place.
    CcdrTable t;
    ASSERT_EQ(t.Open(path_.c_str(), 1000, 0, true), static_cast<int>(records_.size()));
    EXPECT_EQ(t.FilterInPlace("@8=1@", 0, nullptr), 3);
    EXPECT_EQ(ReadText(folder_ / "callsOld.ama"), before);
}

}  // namespace
