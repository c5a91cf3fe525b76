#include "platform/gridmoor/table_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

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
