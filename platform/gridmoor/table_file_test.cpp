#include "platform/gridmoor/table_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "framework/heap.h"
#include "platform/win32/test_folder.h"

using win32::testing_support::ReadText;
using win32::testing_support::TempFolder;
using win32::testing_support::WriteText;

namespace {

// The edit log as index reading leaves it: one unchanged entry per row, all with value 0.
void LoadUnchanged(CUndoTbl& log, int rows) {
    for (int i = 0; i < rows; ++i) {
        CUndoIndex e;
        e.m_nState = 1;
        e.m_nRow = i;
        e.m_nOrdinal = 10 + 2 * i;  // some records were filtered out
        e.m_dwOffset = static_cast<uint32_t>(8 * i);
        e.m_nLength = 8;
        ASSERT_GE(log.m_Index.Add(e), 0);
    }
}

TEST(EditLog, EditCodesOfGetEditedRow) {
    CTableFile file;
    LoadUnchanged(file.m_Undo, 4);
    ASSERT_GE(file.m_Undo.AddEditedRow("e|1|", 1), 0);
    ASSERT_GE(file.m_Undo.AddDeletedRow(nullptr, 2), 0);
    ASSERT_GE(file.m_Undo.AddInsertedRow("new|", 3), 0);
    struct Case {
        int row;
        int code;
        const char* text;
    } cases[] = {
        {0, 1, "untouched"}, {1, 2, "e|1|"}, {2, 4, ""}, {3, 5, "new|"}, {9, 1, "untouched"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        CSString out("untouched");
        EXPECT_EQ(file.GetEditedRow(c.row, 1000, 0, out), c.code);
        EXPECT_STREQ(out.GetText(), c.text);
    }
    CSString field("x");
    EXPECT_EQ(file.GetEditedField(1, 1, 1000, 0, field), 2);
    EXPECT_STREQ(field.GetText(), "1");
    EXPECT_EQ(file.GetEditedField(1, 5, 1000, 0, field), 2);  // no such field: empty
    EXPECT_STREQ(field.GetText(), "");
    EXPECT_EQ(file.GetEditedField(0, 0, 1000, 0, field), 0);  // unchanged: read the row itself
    EXPECT_EQ(file.GetEditedField(2, 0, 1000, 0, field), 4);
}

TEST(EditLog, SecondEditOfRowZeroReplacesTheFirstAndKeepsTheOrdinal) {
    CUndoTbl log;
    LoadUnchanged(log, 3);
    int first = log.AddEditedRow("first|", 0);
    ASSERT_GE(first, 0);
    int second = log.AddEditedRow("second|", 0);
    EXPECT_EQ(second, first);
    EXPECT_EQ(log.m_Index.m_nCount, 3u);  // the row's entry was replaced, none added
    const CUndoIndex& e = log.m_Index.GetAt(static_cast<unsigned>(second));
    EXPECT_EQ(e.m_nOrdinal, 10);
    EXPECT_EQ(e.m_nState, 2);
    CSString out;
    int state = 0;
    EXPECT_EQ(log.GetUndoRow(out, second, state), 7);
    EXPECT_STREQ(out.GetText(), "second|");
    EXPECT_EQ(state, 2);
    EXPECT_EQ(log.GetField(out, 0, 0, state), 6);
    EXPECT_STREQ(out.GetText(), "second");
    // Rows past the file's get entries of their own.
    EXPECT_EQ(log.AddInsertedRow("tail|", 7), 3);
    EXPECT_EQ(log.AddEditedRow("x|", -1), -7);
    // Sorted by row number, every row has exactly one entry to be found.
    ASSERT_EQ(log.Sort(), 0);
    for (unsigned i = 0; i + 1 < log.m_Index.m_nCount; ++i) {
        EXPECT_LT(log.m_Index.GetAt(i).m_nValue, log.m_Index.GetAt(i + 1).m_nValue);
    }
    EXPECT_EQ(log.FindEdit(0), 0);
    EXPECT_EQ(log.FindEdit(1), -7);
}

TEST(EditLog, AppliedMarks) {
    CUndoTbl log;
    ASSERT_GE(log.AddEditedRow("a|b|", 4), 0);
    CSString out;
    int state = 0;
    EXPECT_EQ(log.GetFieldForApply(out, 4, 1, state), 1);
    EXPECT_EQ(log.SetRowApplied(4, 1), 0);
    EXPECT_EQ(log.GetFieldForApply(out, 4, 1, state), -7);
    EXPECT_EQ(log.GetField(out, 4, 1, state), 1);
    EXPECT_EQ(log.SetRowApplied(5, 1), -7);
}

// ---- The row keys against a walk of the log ---------------------------------------------------

// One entry of the walked log: the members the edit log's operations read and write.
struct Walked {
    int value;
    int state;
    int row;
    int ordinal;
    int spare;
};

// The edit log's rules, by walks of every entry: what the keyed log must do and answer.
struct WalkedLog {
    std::vector<Walked> entries;
    int texts = 0;  // rows in the log's frame

    int FindEdit(int row) const {
        int found = -7;
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].state != 1 && entries[i].value == row) {
                found = static_cast<int>(i);
            }
        }
        return found;
    }
    int FindEntry(int row) const {
        int edit = -7;
        int plain = -7;
        for (size_t i = 0; i < entries.size(); ++i) {
            const Walked& e = entries[i];
            if (e.value != row) {
                continue;
            }
            if (e.state != 1) {
                if (edit < 0 || entries[static_cast<size_t>(edit)].row < e.row) {
                    edit = static_cast<int>(i);
                }
            } else if (plain < 0) {
                plain = static_cast<int>(i);
            }
        }
        return edit >= 0 ? edit : plain;
    }
    int Add(int row, int code) {
        for (Walked& e : entries) {
            if (e.state == 1) {
                e.value = e.row;
            }
        }
        int at = FindEdit(row);
        for (size_t i = 0; at < 0 && i < entries.size(); ++i) {
            if (entries[i].state == 1 && entries[i].value == row) {
                at = static_cast<int>(i);
            }
        }
        const int pos = texts++;
        if (at >= 0) {
            Walked& e = entries[static_cast<size_t>(at)];
            e.value = row;
            e.state = code;
            e.row = pos;
            e.spare = 0;
            return at;
        }
        entries.push_back({row, code, pos, row, 0});
        return static_cast<int>(entries.size()) - 1;
    }
};

void AppendUnchanged(CUndoTbl& log, WalkedLog& walked, int value, int row, int ordinal) {
    CUndoIndex e;
    e.m_nValue = value;
    e.m_nState = 1;
    e.m_nRow = row;
    e.m_nOrdinal = ordinal;
    ASSERT_GE(log.m_Index.Add(e), 0);
    walked.entries.push_back({value, 1, row, ordinal, 0});
}

void ExpectSame(CUndoTbl& log, const WalkedLog& walked, int rows) {
    ASSERT_EQ(log.m_Index.m_nCount, walked.entries.size());
    for (size_t i = 0; i < walked.entries.size(); ++i) {
        const CUndoIndex& e = log.m_Index.GetAt(static_cast<unsigned>(i));
        const Walked& w = walked.entries[i];
        ASSERT_EQ(e.m_nValue, w.value) << "entry " << i;
        ASSERT_EQ(e.m_nState, w.state) << "entry " << i;
        ASSERT_EQ(e.m_nRow, w.row) << "entry " << i;
        ASSERT_EQ(e.m_nOrdinal, w.ordinal) << "entry " << i;
    }
    for (int row = -1; row <= rows; ++row) {
        ASSERT_EQ(log.FindEdit(row), walked.FindEdit(row)) << "row " << row;
        ASSERT_EQ(log.FindEntry(row), walked.FindEntry(row)) << "row " << row;
    }
}

// Random edits, deletes and inserts (rows inside and past the log's), unchanged entries appended
// with the value 0 that index reading gives them, sorts, copies, a refill and row numbers
// changed in place: after every step the log's entries and its answers are those of the walks.
TEST(EditLogKeys, AnswerAsAWalkOfTheLogThroughEveryChange) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        const int rows = 40;
        auto log = std::make_unique<CUndoTbl>();
        WalkedLog walked;
        int appended = 0;
        for (int i = 0; i < rows / 2; ++i) {
            AppendUnchanged(*log, walked, 0, appended, 100 + appended);
            ++appended;
        }
        for (int step = 0; step < 400; ++step) {
            const int op = static_cast<int>(rng() % 100);
            const int row = static_cast<int>(rng() % (rows + 4)) - 2;
            if (op < 60) {
                const int code = op < 40 ? 2 : op < 50 ? 4 : 5;
                const int r = code == 2   ? log->AddEditedRow("e|", row)
                              : code == 4 ? log->AddDeletedRow(nullptr, row)
                                          : log->AddInsertedRow("i|", row);
                ASSERT_EQ(r, row < 0 ? -7 : walked.Add(row, code)) << "step " << step;
            } else if (op < 75) {
                // Unchanged entries as index reading appends them, some with a row number
                // that another entry already has.
                const int value = op < 70 ? 0 : static_cast<int>(rng() % rows);
                const int at = op < 72 ? appended : static_cast<int>(rng() % rows);
                AppendUnchanged(*log, walked, value, at, 100 + appended);
                ++appended;
            } else if (op < 82) {
                ASSERT_GE(log->Sort(), 0);
                std::stable_sort(
                    walked.entries.begin(), walked.entries.end(),
                    [](const Walked& a, const Walked& b) { return a.value < b.value; });
            } else if (op < 88) {
                // A copy, edited on its own, is assigned over the log, or the log imports its
                // index (the log's own frame stays).
                CUndoTbl copy(*log);
                WalkedLog other = walked;
                for (int k = 0; k < 3; ++k) {
                    const int r = static_cast<int>(rng() % (rows + 2));
                    ASSERT_EQ(copy.AddEditedRow("c|", r), other.Add(r, 2));
                }
                if (op < 85) {
                    *log = copy;
                    walked = other;
                } else {
                    ASSERT_EQ(log->ImportFileRowIndex(copy),
                              static_cast<int>(other.entries.size()));
                    walked.entries = other.entries;
                }
            } else if (op < 96) {
                // Row numbers of edits changed in place, as a reordered row index does.
                for (size_t i = 0; i < walked.entries.size(); ++i) {
                    if (walked.entries[i].state != 1 && rng() % 3 == 0) {
                        const int value = static_cast<int>(rng() % rows);
                        walked.entries[i].value = value;
                        log->m_Index.GetAt(static_cast<unsigned>(i)).m_nValue = value;
                    }
                }
                log->ForgetKeys();
            } else {
                // Emptied and read again; the log sees by itself that it holds fewer entries.
                const bool fewer = walked.entries.size() > static_cast<size_t>(rows / 2);
                log->m_Index.RemoveAll();
                if (!fewer) {
                    log->ForgetKeys();
                }
                walked.entries.clear();
                appended = 0;
                for (int i = 0; i < rows / 2; ++i) {
                    AppendUnchanged(*log, walked, 0, appended, 100 + appended);
                    ++appended;
                }
                ASSERT_EQ(log->AddEditedRow("r|", 3), walked.Add(3, 2));
            }
            ExpectSame(*log, walked, rows + 2);
            if (HasFatalFailure()) {
                return;
            }
        }
    }
}

// Unchanged entries whose row numbers meet the values of others not yet settled: each row keeps
// its first unchanged entry in the log's order.
TEST(EditLogKeys, SettledRowNumbersKeepTheLogsOrder) {
    CUndoTbl log;
    WalkedLog walked;
    const int entries[][2] = {{0, 5}, {5, 1}, {5, 5}, {0, 0}, {1, 1},
                              {0, 5}, {5, 5}, {0, 5}, {5, 5}};  // value, row
    for (const auto& e : entries) {
        AppendUnchanged(log, walked, e[0], e[1], 0);
    }
    ExpectSame(log, walked, 7);
    ASSERT_EQ(log.AddEditedRow("a|", 7), walked.Add(7, 2));
    ExpectSame(log, walked, 7);
    ASSERT_EQ(log.AddEditedRow("b|", 5), walked.Add(5, 2));  // the first of row 5's
    ASSERT_EQ(log.AddDeletedRow(nullptr, 1), walked.Add(1, 4));
    ASSERT_EQ(log.AddEditedRow("c|", 5), walked.Add(5, 2));
    ExpectSame(log, walked, 7);
}

// A log of many rows read by index reading: its edits, lookups and settled row numbers.
TEST(EditLogKeys, ManyRowsKeepOneEntryEachAndFindTheirEdits) {
    CUndoTbl log;
    const int rows = 5000;
    for (int i = 0; i < rows; ++i) {
        CUndoIndex e;
        e.m_nState = 1;
        e.m_nRow = i;
        e.m_nOrdinal = i;
        ASSERT_GE(log.m_Index.Add(e), 0);
    }
    // Before any edit every unchanged entry holds 0: the first of them is row 0's.
    EXPECT_EQ(log.FindEntry(0), 0);
    EXPECT_EQ(log.FindEntry(1), -7);
    for (int i = rows - 1; i >= 0; i -= 3) {
        ASSERT_EQ(log.AddEditedRow("e|", i), i);
    }
    for (int i = 0; i < rows; ++i) {
        ASSERT_EQ(log.FindEntry(i), i);
        ASSERT_EQ(log.FindEdit(i), (rows - 1 - i) % 3 == 0 ? i : -7);
    }
    EXPECT_EQ(log.AddDeletedRow(nullptr, rows + 10), rows);
    EXPECT_EQ(log.FindEdit(rows + 10), rows);
    EXPECT_EQ(log.m_Index.m_nCount, static_cast<unsigned>(rows + 1));
    // An index emptied behind the log's back has no entries to find.
    log.m_Index.RemoveAll();
    EXPECT_EQ(log.FindEdit(0), -7);
    EXPECT_EQ(log.FindEntry(rows + 10), -7);
}

// The heap refuses every new block of 1024 bytes or more (blocks already held may grow).
struct NoLargeNewBlocks {
    static void* Realloc(void* block, size_t size) {
        return block == nullptr && size >= 1024 ? nullptr : ::realloc(block, size);
    }
    NoLargeNewBlocks() : saved(kvheap::g_functions) { kvheap::g_functions.Realloc = &Realloc; }
    ~NoLargeNewBlocks() { kvheap::g_functions = saved; }
    kvheap::Functions saved;
};

// Without memory for the row keys the log walks its entries, with the same results; the keys
// are built once memory is there again.
TEST(EditLogKeys, WithoutMemoryForTheKeysTheLogIsWalked) {
    CUndoTbl log;
    WalkedLog walked;
    const int rows = 3000;
    for (int i = 0; i < rows; ++i) {
        AppendUnchanged(log, walked, 0, i, i);
    }
    {
        NoLargeNewBlocks heap;
        for (int i = 0; i < rows; i += 7) {
            ASSERT_EQ(log.AddEditedRow("e|", i), walked.Add(i, 2));
        }
        ASSERT_EQ(log.AddInsertedRow("i|", rows + 1), walked.Add(rows + 1, 5));
        ASSERT_EQ(log.AddDeletedRow(nullptr, 14), walked.Add(14, 4));
        ExpectSame(log, walked, rows + 2);
    }
    log.ForgetKeys();
    ASSERT_EQ(log.AddEditedRow("f|", 1), walked.Add(1, 2));
    ExpectSame(log, walked, rows + 2);
}

TEST(TableFileCopy, NamesFrameAndLogAreCopiesAndEntriesOwnNoKeys) {
    CTableFile source;
    source.SetFullName("data.unl");
    source.m_strName7 = "seventh";
    ASSERT_GT(source.m_Frame.AddTail("row|", 4, 0), 0);
    char key[] = "k";
    ASSERT_GE(source.m_Undo.AddEditedRow("e|", 0), 0);
    source.m_Undo.m_Index.GetAt(0).SetKey(key, 0, 1, nullptr);
    source.m_Undo.m_strSourceName = "dataOld.unl";
    source.m_Undo.m_nCount = 5;

    CTableFile target;
    ASSERT_GT(target.m_Frame.AddTail("old|", 4, 0), 0);
    target = source;
    EXPECT_STREQ(target.m_strFullName.GetText(), "data.unl");
    EXPECT_STREQ(target.m_strName7.GetText(), "seventh");
    EXPECT_STREQ(target.m_Undo.m_strSourceName.GetText(), "dataOld.unl");
    EXPECT_EQ(target.m_Undo.m_nCount, 5);
    ASSERT_EQ(target.m_Undo.m_Index.m_nCount, 1u);
    EXPECT_EQ(target.m_Undo.m_Index.GetAt(0).m_lpKey, nullptr);
    EXPECT_EQ(source.m_Undo.m_Index.GetAt(0).m_lpKey, key);
    unsigned length = 0;
    ASSERT_EQ(target.m_Frame.GetRowCount(), 1);
    EXPECT_STREQ(target.m_Frame.GetAt(length, 0), "row|");
    source.m_Frame.ReplaceRow("chg|", 0, 4, 0);
    EXPECT_STREQ(target.m_Frame.GetAt(length, 0), "row|");
    CSString edited;
    EXPECT_EQ(target.GetEditedRow(0, 1000, 0, edited), 2);
    EXPECT_STREQ(edited.GetText(), "e|");

    // A source whose frame holds nothing leaves the target's frame empty.
    CTableFile empty;
    target = empty;
    EXPECT_EQ(target.m_Frame.GetRowCount(), 0);
    EXPECT_STREQ(target.m_strFullName.GetText(), "");
}

class BackupTest : public ::testing::Test {
  protected:
    TempFolder folder;
    CTableFile file;
};

TEST_F(BackupTest, BackUpFile1MakesACompleteCopyNamedWithTheSuffix) {
    const std::string content(200000, 'q');  // more than one copy block
    ASSERT_TRUE(WriteText(folder / "data.unl", content));
    CSString backup;
    ASSERT_EQ(file.BackUpFile1("data.unl", "Old", nullptr, backup), 0);
    EXPECT_STREQ(backup.GetText(), "dataOld.unl");
    EXPECT_EQ(ReadText(folder / "dataOld.unl"), content);
    ASSERT_EQ(file.BackUpFile1("data.unl", "Old", "named.bak", backup), 0);
    EXPECT_STREQ(backup.GetText(), "named.bak");
    EXPECT_EQ(ReadText(folder / "named.bak"), content);
    ASSERT_TRUE(WriteText(folder / "noext", "x"));
    ASSERT_EQ(file.BackUpFile1("noext", "Old", nullptr, backup), 0);
    EXPECT_STREQ(backup.GetText(), "noextOld");
}

TEST_F(BackupTest, FailedBackupLeavesTheOldBackupAndReportsFailure) {
    ASSERT_TRUE(WriteText(folder / "dataOld.unl", "previous"));
    CSString backup("kept");
    EXPECT_EQ(file.BackUpFile1("data.unl", "Old", nullptr, backup), -2);  // no data file
    EXPECT_STREQ(backup.GetText(), "kept");
    EXPECT_EQ(ReadText(folder / "dataOld.unl"), "previous");
    ASSERT_TRUE(WriteText(folder / "data.unl", "new"));
    // A backup that cannot be put in place (its name is a folder) fails and leaves nothing.
    ASSERT_EQ(mkdir((folder / "busy").c_str(), 0700), 0);
    EXPECT_EQ(file.BackUpFile1("data.unl", "Old", "busy", backup), -5);
    EXPECT_STREQ(backup.GetText(), "kept");
    struct stat st;
    EXPECT_EQ(stat((folder / "busy.tmp~").c_str(), &st), -1);
    EXPECT_EQ(stat((folder / "busy").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(file.BackUpFile1(nullptr, "Old", nullptr, backup), -6);
    EXPECT_EQ(file.BackUpFile1("", "Old", nullptr, backup), -10);
}

TEST_F(BackupTest, BackUpFile2AppendsTheSuffixAndCanKeepAnExistingBackup) {
    ASSERT_TRUE(WriteText(folder / "d.bin", "one"));
    EXPECT_EQ(file.BackUpFile2("d.bin", ".bak", true), 0);
    EXPECT_EQ(ReadText(folder / "d.bin.bak"), "one");
    ASSERT_TRUE(WriteText(folder / "d.bin", "two"));
    EXPECT_EQ(file.BackUpFile2("d.bin", ".bak", true), 103);
    EXPECT_EQ(ReadText(folder / "d.bin.bak"), "one");
    EXPECT_EQ(file.BackUpFile2("d.bin", ".bak", false), 0);
    EXPECT_EQ(ReadText(folder / "d.bin.bak"), "two");
}

TEST_F(BackupTest, HeaderFileNamesAndContent) {
    EXPECT_EQ(file.MakeDefHeaderFileName("dir\\data.unl"), 0);
    EXPECT_STREQ(file.m_strHeaderFile.GetText(), "dir\\data.hdr");
    EXPECT_EQ(file.MakeDefHeaderFileName("dir", "t.unl"), 0);
    EXPECT_STREQ(file.m_strHeaderFile.GetText(), "dir\\t.hdr");
    file.SetFullName("meters.txt");
    EXPECT_EQ(file.MakeDefHeaderFileName(0, 0), 0);
    EXPECT_STREQ(file.m_strHeaderFile.GetText(), "meters.hdr");
    EXPECT_EQ(file.Header2Tbl("A|B|"), 0);
    EXPECT_EQ(ReadText(folder / "meters.hdr"), "A|B|\r\n");
    file.SetHeaderFile(nullptr);
    EXPECT_EQ(file.Header2Tbl("A|"), -10);
}

int Stamp(CSString& field, const char* value) {
    field.Format("%s:%s", value, field.GetText());
    return 7;
}

TEST(TableFile, ReplaceDateAndFrameLookup) {
    CTableFile file;
    CSString field("old");
    EXPECT_EQ(file.ReplaceDate(field, "new", nullptr), 0);
    EXPECT_STREQ(field.GetText(), "new");
    EXPECT_EQ(file.ReplaceDate(field, "d", Stamp), 7);
    EXPECT_STREQ(field.GetText(), "d:new");
    ASSERT_EQ(file.m_Frame.Init(0, 0, 1000), 0);
    ASSERT_GT(file.m_Frame.AddTail("r1000", 5, 0), 0);
    unsigned length = 0;
    EXPECT_STREQ(file.SortGetFromFrame(length, 1000), "r1000");
    EXPECT_EQ(file.SortGetFromFrame(length, 0), nullptr);
    EXPECT_EQ(file.SortGetFromFrame(length, -7), nullptr);
}

}  // namespace
