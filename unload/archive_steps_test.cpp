#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/gridmoor/cmd_run.h"
#include "platform/gridmoor/unl_table.h"
#include "platform/win32/recording_window.h"
#include "platform/win32/test_folder.h"
#include "platform/win32/test_registry.h"
#include "platform/win32/window.h"
#include "unload/ama_manager.h"

using namespace win32::testing_support;

namespace {

const char kPassword[] = "s3cret";
// The digits 4212345 are looked for in the archive to show it is encrypted, and the CR LF ends
// make the comparison after extraction one of exact bytes.
const std::string kPayload = "1|2009-03-05 10:00:00|4212345|\r\n2|2009-03-05 11:30:00|4212346|\r\n";

// Each test runs in a folder of its own, with the archiver settings of a Linux installation
// (7z) and the temporary and backup folders below it; it leaves no manager.
class ArchiveTest : public ::testing::Test {
  protected:
    // "bak dir" is not made here: CreateDir has to make it, and a test that archives straight into
    // it makes it first.
    void SetUp() override {
        ASSERT_TRUE(tmp_.ok());
        ASSERT_TRUE(registry_.Use(
            tmp_ / "registry.reg",
            "REGEDIT4\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Dravolin\\Archivator]\r\n"
            "\"Ext Archivator\"=\"7z\"\r\n\"Cmd Line Extract\"=\"e -aoa\"\r\n"
            "\"Cmd Line Add\"=\"a\"\r\n\"Arch Ext\"=\".7z\"\r\n\"diff\"=\"" +
                std::string(kPassword) +
                "\"\r\n\r\n"
                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvanta\\Dravolin\\AMA Manager]\r\n"
                "\"RAR temp path\"=\"temp dir\"\r\n\"Rar backup path\"=\"bak dir\"\r\n"));
        // Must follow registry_.Use, since the manager takes its archiver settings and password
        // from that registry.
        ASSERT_EQ(InitMainDravolin(0), 0);
        m_ = DravolinManager();
        ASSERT_EQ(mkdir((tmp_ / "temp dir").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((tmp_ / "src dir").c_str(), 0755), 0);
    }
    void TearDown() override { ExitMainDravolin(); }
    std::string Log() const { return ReadText(tmp_ / "Log/DravolinUnloadLog.txt"); }

    // A stand-in archiver in a folder with a blank in its name: records its arguments (one
    // "[word]" line each) and its standard input, then runs tail (shell text).
    void UseStandIn(const std::string& tail) {
        // The result is not checked because a test may call this again, and the folder then exists
        // already.
        mkdir((tmp_ / "tool dir").c_str(), 0755);
        const std::string script = tmp_ / "tool dir/standin.sh";
        // Both records are overwritten on each run, so they show the last run only. The loop does
        // not shift the arguments, so tail can still use "$3".
        ASSERT_TRUE(WriteText(script,
                              "#!/bin/sh\n"
                              "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" +
                                  tmp_.path() + "/standin.args'\n" + "cat > '" + tmp_.path() +
                                  "/standin.stdin'\n" + tail + "\n"));
        ASSERT_EQ(chmod(script.c_str(), 0755), 0);
        m_->m_strArchiver.Assign(script.c_str());
    }
    std::string Args() const { return ReadText(tmp_ / "standin.args"); }

    // Declared first and so destroyed last: the registry file lies in this folder.
    TempFolder tmp_;
    TestRegistry registry_;
    CAMAManager* m_ = nullptr;
};

std::vector<std::string> Rows(CTableBase& t) {
    std::vector<std::string> out;
    CSString row;
    for (int i = 0; t.GetRowText(i, row) > 0; ++i) {
        out.push_back(row.GetText());
    }
    return out;
}

// Runs call on a thread of its own, to whose queue no message ever comes. False when the call has
// not returned within 20 s; the thread is then left blocked.
bool ReturnsWithoutMessages(const std::function<int()>& call, int& result) {
    // Shared with the thread, so that a call ending after the time-out still has a promise to set.
    auto done = std::make_shared<std::promise<int>>();
    std::future<int> f = done->get_future();
    // Detached, because joining a blocked call would hang the test instead of failing it.
    std::thread([call, done] { done->set_value(call()); }).detach();
    if (f.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        return false;
    }
    result = f.get();
    return true;
}

}  // namespace

// The folder is named year first, then month: "05_03_09" is read as day 5, month 3, year 9 and
// gives "09_03". With a null name the date comes from the path's last part, and nameOut is that
// part alone; otherwise nameOut is path and name joined. "x.unl" matches no number, so the zeros
// stay and give "00_00".
TEST_F(ArchiveTest, CreateDirMakesTheDatedFolderOfAFileName) {
    struct Case {
        const char* path;
        const char* name;
        const char* base;
        const char* nameOut;
        const char* folderOut;
        const char* created;
    } cases[] = {
        {"05_03_09.unl", nullptr, "bak", "05_03_09.unl", "bak\\09_03\\", "bak/09_03"},
        {"/var/x/05_03_09.unl", nullptr, "my bak", "05_03_09.unl", "my bak\\09_03\\",
         "my bak/09_03"},
        {"src dir", "17_11_10.unl", "bak", "src dir\\17_11_10.unl", "bak\\10_11\\", "bak/10_11"},
        {"", "x.unl", "bak", "x.unl", "bak\\00_00\\", "bak/00_00"},
    };
    for (const Case& c : cases) {
        CSString name;
        CSString folder;
        EXPECT_EQ(m_->CreateDir(c.path, c.name, name, c.base, folder), 1) << c.path;
        EXPECT_STREQ(name.GetText(), c.nameOut);
        EXPECT_STREQ(folder.GetText(), c.folderOut);
        EXPECT_TRUE(Exists(tmp_ / c.created)) << c.created;
    }
    CSString name;
    CSString folder;
    EXPECT_EQ(m_->CreateDir(nullptr, nullptr, name, "bak", folder), -6);
}

TEST_F(ArchiveTest, ArchivedFileExtractsToTheSameBytesWithThePassword) {
    ASSERT_TRUE(WriteText(tmp_ / "src dir/05_03_09.unl", kPayload));
    CSString name;
    CSString dated;
    ASSERT_EQ(m_->CreateDir("src dir\\05_03_09.unl", nullptr, name, "bak dir", dated), 1);
    ASSERT_EQ(m_->AddToArchive(dated.GetText(), "src dir\\05_03_09.unl"), 0) << Log();
    const std::string archive = tmp_ / "bak dir/09_03/05_03_09.7z";
    ASSERT_TRUE(Exists(archive));
    EXPECT_EQ(ReadText(archive).find("4212345"), std::string::npos);  // encrypted

    ASSERT_EQ(m_->ExtractArchive("bak dir\\09_03\\05_03_09.7z", "temp dir"), 0) << Log();
    EXPECT_EQ(ReadText(tmp_ / "temp dir/05_03_09.unl"), kPayload);

    // A wrong password fails, logged with the code and the archive, never a password.
    m_->m_strPassword.Assign("wrong1");
    // ExtractArchive returns the archiver run's code unchanged and logs that same number, so the
    // log is searched for r itself.
    int r = m_->ExtractArchive("bak dir\\09_03\\05_03_09.7z", "temp dir");
    EXPECT_LT(r, 0);
    std::string log = Log();
    EXPECT_NE(log.find(std::to_string(r) + "\tCAMAManager::ExtractArchive()\tbak dir\\09_03\\"
                                           "05_03_09.7z"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find(kPassword), std::string::npos);
    EXPECT_EQ(log.find("wrong1"), std::string::npos);
}

// A full disk at any size of the archive (the archiver inherits the limit): the add fails and
// leaves nothing in the archive's folder; with space again the same add makes an archive
// that extracts to the file.
TEST_F(ArchiveTest, AFullDiskAtAnySizeOfTheArchiveLeavesNoArchive) {
    ASSERT_TRUE(WriteText(tmp_ / "src dir/05_03_09.unl", kPayload));
    ASSERT_EQ(mkdir((tmp_ / "bak dir").c_str(), 0755), 0);
    const std::string archive = tmp_ / "bak dir/05_03_09.7z";
    ASSERT_EQ(m_->AddToArchive("bak dir", "src dir\\05_03_09.unl"), 0) << Log();
    const size_t size = ReadText(archive).size();
    ASSERT_GT(size, 0u);
    // Inside the signature header, the packed file and the headers written last.
    const size_t headers = 146 < size ? size - 146 : size / 2;
    for (size_t limit : {size_t{0}, size_t{1}, size_t{31}, size_t{32}, size_t{33}, headers - 1,
                         headers, headers + 1, size / 2, size - 1}) {
        SCOPED_TRACE(limit);
        ASSERT_EQ(system(("rm -rf '" + tmp_.path() + "/bak dir/'*").c_str()), 0);
        int r;
        {
            FileSizeLimit full(limit);
            r = m_->AddToArchive("bak dir", "src dir\\05_03_09.unl");
        }
        EXPECT_LT(r, 0);
        EXPECT_EQ(system(("test -z \"$(ls -A '" + tmp_.path() + "/bak dir')\"").c_str()), 0)
            << "a file of the failed add is left";
        ASSERT_EQ(m_->AddToArchive("bak dir", "src dir\\05_03_09.unl"), 0) << Log();
        ASSERT_EQ(m_->ExtractArchive("bak dir\\05_03_09.7z", "temp dir"), 0) << Log();
        EXPECT_EQ(ReadText(tmp_ / "temp dir/05_03_09.unl"), kPayload);
        if (HasFailure()) {
            return;
        }
    }
}

TEST_F(ArchiveTest, ThePasswordGoesToStandardInputNeverTheCommandLine) {
    UseStandIn("exit 0");
    ASSERT_TRUE(WriteText(tmp_ / "src dir/05_03_09.unl", kPayload));
    ASSERT_EQ(mkdir((tmp_ / "bak dir").c_str(), 0755), 0);
    ASSERT_EQ(m_->AddToArchive("bak dir", "src dir\\05_03_09.unl"), 0);
    // The file name's extension is replaced by the "Arch Ext" setting, and both paths arrive
    // absolute with forward slashes. Each is one word despite its blank, because it was quoted.
    EXPECT_EQ(Args(), "[a]\n[-p]\n[" + tmp_.path() + "/bak dir/05_03_09.7z]\n[" + tmp_.path() +
                          "/src dir/05_03_09.unl]\n");
    EXPECT_EQ(ReadText(tmp_ / "standin.stdin"), std::string(kPassword) + "\n");

    ASSERT_EQ(m_->ExtractArchive("bak dir\\05_03_09.7z", "temp dir"), 0);
    // The switches setting "e -aoa" is put on the line unquoted, so it arrives as two words.
    EXPECT_EQ(Args(), "[e]\n[-aoa]\n[" + tmp_.path() + "/bak dir/05_03_09.7z]\n");
    EXPECT_EQ(ReadText(tmp_ / "standin.stdin"), std::string(kPassword) + "\n");
    EXPECT_EQ(Log().find(kPassword), std::string::npos);
}

TEST_F(ArchiveTest, WithoutAPasswordNothingIsArchivedAndALineIsLogged) {
    // This script would succeed, so a -6 can only come from the manager's own check.
    UseStandIn("exit 0");
    m_->m_strPassword.Assign("");
    ASSERT_TRUE(WriteText(tmp_ / "src dir/05_03_09.unl", kPayload));
    EXPECT_EQ(m_->AddToArchive("temp dir", "src dir\\05_03_09.unl"), -6);
    EXPECT_EQ(m_->ExtractArchive("temp dir\\05_03_09.7z", "temp dir"), -6);
    EXPECT_FALSE(Exists(tmp_ / "standin.args"));  // the archiver never ran
    std::string log = Log();
    // Null arguments also give -6; the logged text tells the two refusals apart.
    EXPECT_NE(log.find("CAMAManager::AddToArchive()\tno archive password"), std::string::npos)
        << log;
    EXPECT_NE(log.find("CAMAManager::ExtractArchive()\tno archive password"), std::string::npos)
        << log;
}

TEST_F(ArchiveTest, AFailedArchiverLeavesNoHalfMadeArchive) {
    ASSERT_TRUE(WriteText(tmp_ / "src dir/05_03_09.unl", kPayload));
    struct Case {
        const char* name;
        const char* tail;  // $3 is the archive
        int result;
        bool existed;
    } cases[] = {
        {"failure", "printf half > \"$3\"; exit 2", CMDRUN_EXIT_BASE - 2, false},
        {"time-out", "printf half > \"$3\"; exec sleep 30", CMDRUN_TIMEOUT, false},
        // An existing archive is never handed to the archiver: adding would replace the file of
        // the same name inside it.
        {"existing archive", "printf half >> \"$3\"; exit 2", kArchiveExists, true},
    };
    m_->m_dwArchiverTimeout = 300;
    const std::string archive = tmp_ / "temp dir/05_03_09.7z";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseStandIn(c.tail);
        remove(archive.c_str());
        if (c.existed) {
            ASSERT_TRUE(WriteText(archive, "old"));
        }
        size_t before = Log().size();
        EXPECT_EQ(m_->AddToArchive("temp dir", "src dir\\05_03_09.unl"), c.result);
        EXPECT_EQ(Exists(archive), c.existed);
        if (c.existed) {
            EXPECT_EQ(ReadText(archive), "old");
        }
        std::string added = Log().substr(before);
        EXPECT_NE(added.find(std::to_string(c.result) +
                             "\tCAMAManager::AddToArchive()\ttemp dir\\05_03_09.7z"),
                  std::string::npos)
            << added;
        EXPECT_EQ(added.find("src dir"), std::string::npos) << "no command line: " << added;
    }
}

TEST_F(ArchiveTest, PrepareArhFilesExtractsListedArchivesWithoutWaitingForMessages) {
    ASSERT_TRUE(WriteText(tmp_ / "src dir/05_03_09.unl", kPayload));
    ASSERT_EQ(mkdir((tmp_ / "arch dir").c_str(), 0755), 0);
    ASSERT_EQ(m_->AddToArchive("arch dir", "src dir\\05_03_09.unl"), 0) << Log();
    remove((tmp_ / "src dir/05_03_09.unl").c_str());

    CunlTable t;
    const std::string folder = tmp_ / "arch dir";
    const char* rows[] = {
        "05_03_09.7z|a|b|",   // folder appended below
        "notes.txt|a|b|",     // no archive: kept
        "05_03_09.7z|a|b||",  // no folder: kept
        "missing.7z|a|b|",    // does not extract: deleted
        ".7z|a|b|",           // the extension at the start: deleted
    };
    // The folder is the fourth field: "notes.txt|a|b|" plus the folder and a bar puts it at index
    // 3.
    const bool withFolder[] = {true, true, false, true, true};
    for (size_t i = 0; i < 5; ++i) {
        std::string row = rows[i];
        if (withFolder[i]) {
            row += folder + "|";
        }
        ASSERT_GE(t.AppendRowText(row.c_str()), 0);
    }
    int r = -1;
    ASSERT_TRUE(ReturnsWithoutMessages([&] { return PrepareArhFiles(&t); }, r));
    EXPECT_EQ(r, 0);
    // Rows 0 to 2 stay, the first now naming the extracted file. "missing.7z" is deleted at index
    // 3, which moves ".7z" to index 3, where it is read next and deleted without an extraction.
    EXPECT_EQ(Rows(t),
              (std::vector<std::string>{"05_03_09.unl|a|b|temp dir|",
                                        "notes.txt|a|b|" + folder + "|", "05_03_09.7z|a|b||"}));
    EXPECT_EQ(ReadText(tmp_ / "temp dir/05_03_09.unl"), kPayload);
    EXPECT_EQ(PrepareArhFiles(nullptr), -6);
}

TEST_F(ArchiveTest, Ama2ArhFilesArchivesListedFilesIntoDatedFolders) {
    ASSERT_TRUE(WriteText(tmp_ / "src dir/05_03_09.unl", kPayload));
    ASSERT_TRUE(WriteText(tmp_ / "src dir/06_04_10.unl", "x|\r\n"));
    CunlTable t;
    ASSERT_GE(t.AppendRowText(("05_03_09.unl|||" + tmp_ / "src dir" + "|").c_str()), 0);
    ASSERT_GE(t.AppendRowText("06_04_10.unl|||src dir|"), 0);
    int r = -1;
    ASSERT_TRUE(ReturnsWithoutMessages([&] { return Ama2ArhFiles(&t); }, r));
    EXPECT_EQ(r, 1);
    ASSERT_EQ(m_->ExtractArchive("bak dir\\09_03\\05_03_09.7z", "temp dir"), 0) << Log();
    EXPECT_EQ(ReadText(tmp_ / "temp dir/05_03_09.unl"), kPayload);
    ASSERT_EQ(m_->ExtractArchive("bak dir\\10_04\\06_04_10.7z", "temp dir"), 0) << Log();
    EXPECT_EQ(ReadText(tmp_ / "temp dir/06_04_10.unl"), "x|\r\n");

    // Messages already queued for the calling thread are delivered (the archives made again).
    remove((tmp_ / "bak dir/09_03/05_03_09.7z").c_str());
    remove((tmp_ / "bak dir/10_04/06_04_10.7z").c_str());
    win32::RecordingWindow wnd;
    ASSERT_TRUE(PostMessageA(wnd.Handle(), WM_USER + 7, 0, 0));
    // A quit request queued by the host is still there afterwards.
    PostQuitMessage(3);
    EXPECT_EQ(Ama2ArhFiles(&t), 1);
    EXPECT_EQ(wnd.Messages(WM_USER + 7).size(), 1u);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(m.wParam, 3u);

    CunlTable empty;
    EXPECT_EQ(Ama2ArhFiles(&empty), 0);
    EXPECT_EQ(Ama2ArhFiles(nullptr), -6);
}

// A list read from its file: a deleted row is read again from the file, so a walk that looked at
// the same index again after a failure never ended when the last row failed. Each row is now
// looked at once, and each failure is logged once, wherever the failing rows stand.
TEST_F(ArchiveTest, PrepareArhFilesEndsWhateverFailsInAListReadFromItsFile) {
    ASSERT_TRUE(WriteText(tmp_ / "src dir/05_03_09.unl", kPayload));
    ASSERT_EQ(mkdir((tmp_ / "arch dir").c_str(), 0755), 0);
    ASSERT_EQ(m_->AddToArchive("arch dir", "src dir\\05_03_09.unl"), 0) << Log();
    const std::string folder = tmp_ / "arch dir";
    const std::string good = "05_03_09.7z|a|b|" + folder + "|";
    const std::string bad = "missing.7z|a|b|" + folder + "|";
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        int failures;
    } cases[] = {
        {"last row fails", {good, bad}, 1},
        {"only row fails", {bad}, 1},
        {"every row fails", {bad, ".7z|a|b|" + folder + "|", bad}, 3},
        {"failure between", {bad, good, bad}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        for (const std::string& row : c.rows) {
            text += row + "\r\n";
        }
        ASSERT_TRUE(WriteText(tmp_ / "list.unl", text));
        remove((tmp_ / "Log/DravolinUnloadLog.txt").c_str());
        remove((tmp_ / "temp dir/05_03_09.unl").c_str());
        auto t = std::make_shared<CunlTable>();
        ASSERT_EQ(t->Open("list.unl", 1000, 0, true), static_cast<int>(c.rows.size()));
        int r = -1;
        ASSERT_TRUE(ReturnsWithoutMessages([t] { return PrepareArhFiles(t.get()); }, r))
            << "the walk does not end";
        EXPECT_EQ(r, 0);
        std::string log = Log();
        size_t lines = 0;
        for (size_t at = log.find("\r\n"); at != std::string::npos; at = log.find("\r\n", at + 2)) {
            ++lines;
        }
        EXPECT_EQ(lines, static_cast<size_t>(c.failures)) << log;
        const bool extracts = std::find(c.rows.begin(), c.rows.end(), good) != c.rows.end();
        EXPECT_EQ(ReadText(tmp_ / "temp dir/05_03_09.unl"), extracts ? kPayload : "<missing>");
    }
}

// Folder settings holding '*' or '?' are names, never patterns: 7z (with its switch -spd) takes
// only the file named, and extracts only the archive named; another archiver is refused them.
TEST_F(ArchiveTest, WildcardsInNamesAreTakenLiterally) {
    for (const char* dir : {"st*re", "stXre", "b?k", "bXk", "out"}) {
        ASSERT_EQ(mkdir((tmp_ / dir).c_str(), 0755), 0);
    }
    ASSERT_TRUE(WriteText(tmp_ / "st*re/05_03_09.unl", kPayload));
    ASSERT_TRUE(WriteText(tmp_ / "stXre/05_03_09.unl", "other|\r\n"));
    ASSERT_EQ(m_->AddToArchive("b?k", "st*re\\05_03_09.unl"), 0) << Log();
    // The archive holds one file, the named one.
    ASSERT_TRUE(WriteText(tmp_ / "pw", std::string(kPassword) + "\n"));
    std::string command = "cd '" + (tmp_ / "out") + "' && 7z x -aoa '" +
                          (tmp_ / "b?k/05_03_09.7z") + "' < '" + (tmp_ / "pw") + "' > /dev/null";
    ASSERT_EQ(system(command.c_str()), 0);
    EXPECT_EQ(ReadText(tmp_ / "out/05_03_09.unl"), kPayload);
    EXPECT_FALSE(Exists(tmp_ / "out/stXre")) << "the pattern took another folder's file";
    EXPECT_EQ(ReadText(tmp_ / "out/stXre/05_03_09.unl"), "<missing>");

    // Another archive whose name the pattern also matches is not extracted.
    ASSERT_TRUE(WriteText(tmp_ / "stXre/06_03_09.unl", "other|\r\n"));
    ASSERT_EQ(m_->AddToArchive("bXk", "stXre\\06_03_09.unl"), 0) << Log();
    ASSERT_EQ(rename((tmp_ / "bXk/06_03_09.7z").c_str(), (tmp_ / "bXk/05_03_09.7z").c_str()), 0);
    ASSERT_EQ(m_->ExtractArchive("b?k\\05_03_09.7z", "temp dir"), 0) << Log();
    EXPECT_EQ(ReadText(tmp_ / "temp dir/05_03_09.unl"), kPayload);
    EXPECT_EQ(ReadText(tmp_ / "temp dir/06_03_09.unl"), "<missing>");

    // Another archiver does not run on such names.
    UseStandIn("exit 0");
    struct Case {
        const char* name;
        std::function<int()> call;
    } cases[] = {
        {"file", [this] { return m_->AddToArchive("temp dir", "st*re\\05_03_09.unl"); }},
        {"archive folder", [this] { return m_->AddToArchive("b?k", "stXre\\05_03_09.unl"); }},
        {"extract", [this] { return m_->ExtractArchive("b?k\\05_03_09.7z", "temp dir"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        remove((tmp_ / "standin.args").c_str());
        remove((tmp_ / "b?k/05_03_09.7z").c_str());
        size_t before = Log().size();
        EXPECT_EQ(c.call(), -6);
        EXPECT_FALSE(Exists(tmp_ / "standin.args"));  // it never ran
        EXPECT_NE(Log().substr(before).find("a name holds '*' or '?'"), std::string::npos) << Log();
    }
}

// An archive already in the backup folder is never updated by a listed file; the list reports
// the failure even when a later row is archived.
TEST_F(ArchiveTest, Ama2ArhFilesNeverUpdatesAnArchiveAndReportsIt) {
    ASSERT_TRUE(WriteText(tmp_ / "src dir/05_03_09.unl", kPayload));
    ASSERT_TRUE(WriteText(tmp_ / "src dir/06_04_10.unl", "x|\r\n"));
    ASSERT_EQ(system(("mkdir -p '" + (tmp_ / "bak dir/09_03") + "'").c_str()), 0);
    ASSERT_TRUE(WriteText(tmp_ / "bak dir/09_03/05_03_09.7z", "earlier archive"));
    CunlTable t;
    ASSERT_GE(t.AppendRowText("05_03_09.unl|||src dir|"), 0);
    ASSERT_GE(t.AppendRowText("06_04_10.unl|||src dir|"), 0);
    EXPECT_EQ(Ama2ArhFiles(&t), kArchiveExists);
    EXPECT_EQ(ReadText(tmp_ / "bak dir/09_03/05_03_09.7z"), "earlier archive");
    EXPECT_NE(Log().find(std::to_string(kArchiveExists) +
                         "\tCAMAManager::AddToArchive()\tbak dir\\09_03\\05_03_09.7z"),
              std::string::npos)
        << Log();
    ASSERT_EQ(m_->ExtractArchive("bak dir\\10_04\\06_04_10.7z", "temp dir"), 0) << Log();
    EXPECT_EQ(ReadText(tmp_ / "temp dir/06_04_10.unl"), "x|\r\n");
}
