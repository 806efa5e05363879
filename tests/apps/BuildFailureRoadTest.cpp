// A build that fails, met in the program as shipped: a project built and saved, then Build > All Databases
// stopped on each road a build stops by (a damaged table, a table's file cut short or to nothing by another
// program while the project holds it, images the work folder refuses to take, a full disk, the user's
// Cancel). What is saved stays as it was, rows and files, and the work folder keeps the
// images of the last good build; every download and gateway export refuses, saying the last build failed,
// until builds have run to their end over what the failed ones left unbuilt; the version's conversion stamp
// changes at Save only. A cabinet deleted from the middle leaves the cabinets that take lower numbers
// unbuilt in the same way: their files, built for their old numbers, are never sent or exported as the new.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ProgramRoad.h"
#include "RoadSteps.h"
#include "cabinet/forms/CabinetForm.h"
#include "comms/forms/CommSessionForm.h"
#include "comms/forms/TaskListForm.h"
#include "core/DamagedTableText.h"
#include "core/PanelBuildOutput.h"
#include "paneldb/forms/ConversionProgressForm.h"
#include "paneldb/run/ConversionRun.h"
#include "platform/fs/FileNames.h"
#include "reports/forms/CorrelationForms.h"
#include "workspace/ProjectStoreDialogs.h"
#include "workspace/forms/ProjectStoreForms.h"

namespace qor::apps {
namespace {

namespace fsys = std::filesystem;
using namespace road;

constexpr const char* kFailsPassword = "Fail1";

std::string WholeFileOf(const fsys::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every file below `dir` with its bytes, by its path there.
std::map<std::string, std::string> FilesBelow(const fsys::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fsys::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files[e.path().lexically_relative(dir).string()] = WholeFileOf(e.path());
    return files;
}

// The version's row of PROJECT.DB: its conversion stamp and revision.
std::string VersionRow(const std::string& name) {
    db::Query q(
        "TAV_GLOBAL",
        "SELECT COALESCE(\"Conversion Date\", '') || ' ' || COALESCE(\"Conversion Time\", '') || ' r' || "
        "COALESCE(\"Revision\", '') FROM \"PROJECT.DB\" WHERE \"Project Name\" = ?1");
    q.SetParam(1, name);
    q.Open();
    return q.IsEmpty() ? "<no row>" : q.Fields(0).AsString();
}

// What a saved version holds, its row of PROJECT.DB and its files, to hold against after a failure.
struct SavedVersion {
    std::string name;
    fsys::path folder;
    std::string row;
    std::map<std::string, std::string> files;
    void ExpectUnchanged() const {
        EXPECT_EQ(VersionRow(name), row);
        EXPECT_EQ(FilesBelow(folder), files);
    }
};

// A table's file damaged as a disk can damage it: its rows are read from the pages of one of its indexes.
void DamageTableFile(const fsys::path& file, const std::string& table, const std::string& index) {
    ExecOutside(file,
                "PRAGMA writable_schema = ON; UPDATE sqlite_master SET rootpage = (SELECT rootpage FROM "
                "sqlite_master WHERE name = '" +
                    index + "') WHERE name = '" + table + "'; PRAGMA schema_version = 9771;");
}

// The largest file the process may write while it lives, as a full disk allows: a write past it fails.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // The write fails with its error instead of the signal that would end the process.
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = saved_;
        lower.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

class BuildFailureRoadTest : public ProgramTest {
  protected:
    // A build entry run through its conversion window; `during` plays the user while the run goes on,
    // `messages` are the boxes it shows. The window's last status.
    std::string Build(Program& p, const char* entry, const std::vector<std::string>& messages = {},
                      const std::function<void(paneldb::TfmConversionProgress&)>& during = {},
                      ui::MsgKind kind = ui::MsgKind::Error) {
        std::string status;
        prompt.ExpectModal("TfmConversionProgress", [&](ui::IModalForm& f) {
            auto& w = dynamic_cast<paneldb::TfmConversionProgress&>(f);
            w.show();
            if (during) during(w);
            w.KickOffTimerTimer();
            status = w.Status()->text().toStdString();
            if (w.DoneButton()->text() == "Done") w.DoneButton()->click();
            return static_cast<ModalResult>(w.result());
        });
        for (const std::string& m : messages) prompt.ExpectMessageContaining(m).Kind(kind);
        p.Pick(entry);
        prompt.VerifyDone();
        return status;
    }

    // The open project compiled (`warned` that it has no rules), built with every database and saved as
    // version 01.00.00: what the version then holds.
    SavedVersion BuiltAndSaved(Program& p, const ProgramInstallation& installation, const std::string& name,
                               bool warned, const std::string& description) {
        CompileWithoutRules(prompt, p, warned);
        EXPECT_EQ(Build(p, "muCreateAllDatabases"), "Conversion Complete");
        SaveDescribed(prompt, p, description);
        const fsys::path folder = installation.inst.Root() / "PROJECT" / name / "01_00_00";
        return {name, folder, VersionRow(name), FilesBelow(folder)};
    }

    // Tools > Communications with every database marked for download: the download refuses with the
    // failed build's words, or (`refused` false) the session's window opens.
    void TryDownload(Program& p, bool refused) {
        p.Pick("muDownload");
        auto* list = p.Child<comms::TfmXCPUI>();
        ASSERT_NE(list, nullptr);
        MarkVersionsAndDatabases(*list);
        PressDownload(*list, refused);
    }

    // The task list's Download / Upload pressed: refused with the failed build's words, or (`refused`
    // false) the session's window opens. The list is closed.
    void PressDownload(comms::TfmXCPUI& list, bool refused) {
        bool opened = false;
        if (refused) {
            prompt.ExpectMessage(std::string(core::kBuildUnfinishedMessage)).Kind(ui::MsgKind::Error);
        } else {
            prompt.ExpectModal("TfmCFStat", [&opened](ui::IModalForm&) {
                opened = true;
                return ModalResult::Cancel;
            });
        }
        list.DownloadButton()->click();
        Settle();
        prompt.VerifyDone();
        EXPECT_EQ(opened, !refused);
        list.close();
        Settle();
    }

    // Options > Export Gateway Files: the failed build named among the reasons the project is not
    // exported, and Export disabled; or (`refused` false) neither.
    void TryGatewayExport(Program& p, bool refused) {
        std::string memo;
        bool enabled = true;
        prompt.ExpectModal("TfmEmbrixExport", [&](ui::IModalForm& f) {
            auto& form = dynamic_cast<reports::TfmEmbrixExport&>(f);
            memo = form.StatusMemo()->toPlainText().toStdString();
            enabled = form.ExportButton()->isEnabled();
            return ModalResult::Cancel;
        });
        p.Pick("CreateEmbrixFiles1");
        prompt.VerifyDone();
        const bool named = memo.find("The last DB Conversion failed or was cancelled") != std::string::npos;
        EXPECT_EQ(named, refused) << memo;
        if (refused) {
            EXPECT_FALSE(enabled);
        }
    }
};

TEST_F(BuildFailureRoadTest, AFailedBuildChangesNothingSavedAndKeepsDownloadsBackUntilABuildEnds) {
    // The log keeps what the boxes leave out: the engine's words, the paths.
    alsoShown = {"Database conversion"};
    ProgramInstallation installation;
    Program p(installation);
    auto* cabinets = NewProjectWithLoops(prompt, p, "FAILS", kFailsPassword);
    ASSERT_NE(cabinets, nullptr);
    WithDetectors(prompt, *cabinets, 4,
                  [&](loopdevices::TfmLPCCfg& loops) { AddDetectors(prompt, loops, 60, "CRVA-PS"); });
    cabinets->btnCabCfgClose->click();
    Settle();
    prompt.VerifyDone();
    const SavedVersion saved = BuiltAndSaved(p, installation, "FAILS", true, "the last good build");
    const std::string& savedRow = saved.row;

    const fsys::path work = installation.inst.Work();
    const std::string goodImage = WholeFileOf(fs::ResolveNoCase(work, "Cab1.bin"));
    ASSERT_GT(goodImage.size(), 4096u);
    ASSERT_NE(savedRow.find('-'), std::string::npos) << savedRow;  // the good build's date
    const fsys::path objects = fs::ResolveNoCase(work, "OBJECT.DB");
    const std::string soundObjects = WholeFileOf(objects);
    // The responses' table, which the CPU image's build reads while the project holds it open.
    const fsys::path responses = fs::ResolveNoCase(work, "RO_DEV.DB");
    const std::string soundResponses = WholeFileOf(responses);
    ASSERT_GT(soundResponses.size(), 4096u);
    const auto putBackResponses = [&] {
        p.Logic().CloseProjectTables();
        std::ofstream(responses, std::ios::binary | std::ios::trunc) << soundResponses;
    };
    const std::string responsesDamaged =
        "The table RO_DEV.DB of the project is damaged.\r\nOpen the project again with \"Verify project and "
        "repair\" ticked (Project > Open) to repair it.";

    // F8 on a damaged DOV.DB, met before the run's window opens: the damaged table's words in the box, and
    // a log line that names what the user asked for.
    {
        const fsys::path dov = fs::ResolveNoCase(work, "DOV.DB");
        const std::string kept = WholeFileOf(dov);
        ASSERT_GT(kept.size(), 8192u);
        p.Logic().CloseProjectTables();
        {
            std::fstream damage(dov, std::ios::binary | std::ios::in | std::ios::out);
            damage.seekp(4096);
            damage << std::string(4096, '\xFF');
        }
        alsoShown.push_back("Tools > DB Conversion > All Databases failed: ");
        prompt.ExpectMessage(core::DamagedProjectTableText("DOV.DB")).Kind(ui::MsgKind::Error);
        p.Pick("muCreateAllDatabases");
        prompt.VerifyDone();
        p.Logic().CloseProjectTables();
        std::ofstream(dov, std::ios::binary | std::ios::trunc) << kept;
        bool logged = false;
        for (const auto& e : this->logged.Entries())
            logged = logged || e.text.starts_with("Tools > DB Conversion > All Databases failed: ");
        EXPECT_TRUE(logged);
    }

    std::optional<FileSizeLimit> fullDisk;
    const std::string stopped = "\r\n\r\nDB Conversion will be stopped";
    struct Road {
        const char* what;
        std::function<void()> arrange;
        std::string message;  // empty: the run shows none
        std::function<void()> undo;
        std::function<void(paneldb::TfmConversionProgress&)> during = {};
        ui::MsgKind kind = ui::MsgKind::Error;
    };
    const Road roads[] = {
        {"a damaged table",
         [&] {
             p.Logic().CloseProjectTables();
             DamageTableFile(objects, "OBJECT", "OBJECT.ByTavIndex");
         },
         "The table OBJECT.DB of the project is damaged.\r\nOpen the project again with \"Verify project and "
         "repair\" ticked (Project > Open) to repair it." +
             stopped,
         [&] {
             p.Logic().CloseProjectTables();
             std::ofstream(objects, std::ios::binary | std::ios::trunc) << soundObjects;
         }},
        // Another program cuts the table's file short, or to nothing, while the project holds it open: it is
        // named as the damage it is, never the end of the program.
        {"a table file cut short under the program",
         [&] { fsys::resize_file(responses, soundResponses.size() / 2); }, responsesDamaged + stopped,
         putBackResponses},
        {"a table file cut to nothing under the program", [&] { fsys::resize_file(responses, 0); },
         responsesDamaged + stopped, putBackResponses},
        {"images the work folder refuses to take",
         [&] { fsys::create_directories(work / "Cab1.bin.set" / "kept"); },
         "The Q-CPU images cannot be put in place in the work folder: Is a directory." + stopped,
         [&] { fsys::remove_all(work / "Cab1.bin.set"); }},
        // The disk takes no file larger than the tables and loop tables the build writes: the image is.
        {"a full disk", [&] { fullDisk.emplace(goodImage.size() - 512); },
         "The databases cannot be written in the work folder: File too large." + stopped,
         [&] { fullDisk.reset(); }},
        // The user's Cancel, let in by the run's first look at the window's events: the run says what it
        // left before its window goes.
        {"the user's Cancel", [] {}, paneldb::kCancelledBuild, [] {},
         [](paneldb::TfmConversionProgress& w) {
             QTimer::singleShot(0, &w, [&w] { w.DoneButton()->click(); });
         },
         ui::MsgKind::Warning},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        road.arrange();
        std::vector<std::string> messages;
        if (!road.message.empty()) messages.push_back(road.message);
        EXPECT_NE(Build(p, "muCreateAllDatabases", messages, road.during, road.kind), "Conversion Complete");
        road.undo();
        // What is saved is as it was, row and files, and the work folder keeps the last good images.
        saved.ExpectUnchanged();
        EXPECT_EQ(WholeFileOf(fs::ResolveNoCase(work, "Cab1.bin")), goodImage);
        // Nothing of what two builds left side by side goes out.
        EXPECT_FALSE(core::PanelBuildWhole(work));
        TryDownload(p, true);
        TryGatewayExport(p, true);
    }
    // Project > Save on a disk that takes no file as large as the image: the user's words, and the saved
    // version as it was.
    alsoShown.push_back("Project files not copied (Saving Project - FAILS v. 01.00.00)");
    {
        FileSizeLimit full(goodImage.size() - 512);
        prompt.ExpectModal("TfmSaveProject", [](ui::IModalForm& f) {
            auto& d = dynamic_cast<workspace::TfmSaveProject&>(f);
            d.moDescription->setPlainText("on a full disk");
            d.btnOK->click();
            return static_cast<ModalResult>(d.result());
        });
        prompt.ExpectMessageContaining("The project files could not be copied.\r\nThe file ")
            .Kind(ui::MsgKind::Error);
        p.Pick("Save1");
        prompt.VerifyDone();
    }
    saved.ExpectUnchanged();
    // No box names a path of the machine, a statement or the engine's words.
    for (const std::string& text : prompt.Messages()) {
        EXPECT_EQ(text.find(installation.inst.Root().string()), std::string::npos) << text;
        for (const char* engine : {"SELECT ", "UPDATE ", "INSERT ", "statement failed", "database or disk",
                                   "disk image is malformed", "cannot count"})
            EXPECT_EQ(text.find(engine), std::string::npos) << text;
    }
    EXPECT_NE(prompt.Messages().back().find("Free space on the disk, then try again."), std::string::npos)
        << prompt.Messages().back();

    // The CPU images built alone leave the loop controller the stopped builds did not build: still nothing
    // goes out. Its own build ends what they left.
    EXPECT_EQ(Build(p, "muCreateQCPUDatabases"), "Conversion Complete");
    TryDownload(p, true);
    EXPECT_EQ(Build(p, "muCreateAllLoopControllerDatabases"), "Conversion Complete");
    EXPECT_TRUE(core::PanelBuildWhole(work));
    TryDownload(p, false);
    TryGatewayExport(p, false);

    // The version's stamp changes when the user saves, and only then.
    EXPECT_EQ(VersionRow("FAILS"), savedRow);
    SaveDescribed(prompt, p, "built again");
    const std::string resaved = VersionRow("FAILS");
    EXPECT_NE(resaved, savedRow);
    EXPECT_EQ(resaved.substr(resaved.size() - 3), " r2") << resaved;
}

// Tools > Communications > All Download on a disk that takes nothing more: the box tells the task table in
// the user's words, the log says what the user asked for, and nothing changes: the task table's file, the
// saved version, the actions the list shows. With room again, the same button marks every task and the
// download goes on.
TEST_F(BuildFailureRoadTest, AFullDiskAtAllDownloadIsToldInTheUsersWordsAndChangesNothing) {
    ProgramInstallation installation;
    Program p(installation);
    auto* cabinets = NewProjectWithLoops(prompt, p, "FULLDL", kFailsPassword);
    ASSERT_NE(cabinets, nullptr);
    cabinets->btnCabCfgClose->click();
    Settle();
    prompt.VerifyDone();
    const SavedVersion saved = BuiltAndSaved(p, installation, "FULLDL", false, "built");
    const fsys::path tasks = fs::ResolveNoCase(installation.inst.Work(), "ACTVERS.DB");

    p.Pick("muDownload");
    auto* list = p.Child<comms::TfmXCPUI>();
    ASSERT_NE(list, nullptr);
    list->Network()->click();
    list->CheckOnly(list->DataTypeBox(2));
    ASSERT_GT(list->Grid()->rowCount(), 0);
    const auto actions = [&] {
        std::vector<std::string> shown;
        for (int r = 0; r < list->Grid()->rowCount(); ++r)
            shown.push_back(list->Grid()->item(r, comms::TfmXCPUI::kColAction)->text().toStdString());
        return shown;
    };
    const std::vector<std::string> before = actions();
    ASSERT_EQ(before, std::vector<std::string>(before.size(), "None"));
    p.Logic().CloseProjectTables();
    const std::string taskBytes = WholeFileOf(tasks);

    alsoShown.push_back("Tools > Communications > All Download failed: ");
    {
        FileSizeLimit full(1);
        prompt.ExpectMessageContaining("The table ACTVERS.DB could not be").Kind(ui::MsgKind::Error);
        list->BulkButton(comms::BulkAction::AllDownload)->click();
        Settle();
        prompt.VerifyDone();
    }
    const std::string told = prompt.Messages().back();
    EXPECT_EQ(told.find(installation.inst.Root().string()), std::string::npos) << told;
    for (const char* engine :
         {"SELECT ", "UPDATE ", "statement", "database or disk", "ACTVERS.DB\"", "errno"})
        EXPECT_EQ(told.find(engine), std::string::npos) << told;
    EXPECT_NE(told.find("then try again."), std::string::npos) << told;
    bool logged = false;
    for (const auto& e : this->logged.Entries())
        logged = logged || e.text.starts_with("Tools > Communications > All Download failed: ");
    EXPECT_TRUE(logged);

    EXPECT_EQ(actions(), before);
    p.Logic().CloseProjectTables();
    EXPECT_EQ(WholeFileOf(tasks), taskBytes);
    saved.ExpectUnchanged();

    // Room again: the same button marks every task, and the download goes on to its session.
    list->BulkButton(comms::BulkAction::AllDownload)->click();
    Settle();
    EXPECT_EQ(actions(), std::vector<std::string>(before.size(), "Download"));
    PressDownload(*list, false);
}

// Three cabinets, each with a loop controller in slot 4, built; the middle one deleted in the cabinet window.
// The third cabinet's files name cabinet 3 inside: none of them is sent or exported as cabinet 2's, and
// every download and the gateway export refuse until a build has made cabinet 2's for its new number.
TEST_F(BuildFailureRoadTest, ARenumberedCabinetIsNeitherSentNorExportedUntilABuildMakesItsFilesAnew) {
    ProgramInstallation installation;
    Program p(installation);
    auto* cabinets = NewProjectModulesPage(prompt, p, "RENUMBER", "Renum1");
    ASSERT_NE(cabinets, nullptr);
    Place(*cabinets, 4, "Q-FREL", "LOOPS_1");
    prompt.VerifyDone();
    for (int c : {2, 3}) {
        SCOPED_TRACE("cabinet " + std::to_string(c));
        ASSERT_NO_FATAL_FAILURE(AddCabinet(prompt, *cabinets, c));
        Place(*cabinets, 4, "Q-FREL", "LOOPS_" + std::to_string(c));
        prompt.VerifyDone();
    }
    cabinets->btnCabCfgClose->click();
    Settle();
    prompt.VerifyDone();
    CompileWithoutRules(prompt, p, false);
    ASSERT_EQ(Build(p, "muCreateAllDatabases"), "Conversion Complete");

    const fsys::path work = installation.inst.Work();
    const auto built = [&](const std::string& relative) {
        std::error_code ec;
        const fsys::path file = fs::ResolvePathNoCase(work, relative);
        return fsys::is_regular_file(file, ec) ? WholeFileOf(file) : std::string();
    };
    const std::string thirdImage = built("Cab3.bin");
    const std::string thirdCards = built("L03041/EECRDINF.TRN");
    ASSERT_FALSE(thirdImage.empty());
    // The card-info table names its cabinet in its second byte.
    ASSERT_GE(thirdCards.size(), 2u);
    ASSERT_EQ(thirdCards[1], '\x03');
    ASSERT_EQ(built("L02041/EECRDINF.TRN")[1], '\x02');

    // Configure > Cabinet, the second row, Delete, OK.
    p.Pick("Cabinet1");
    cabinets = p.Child<cabinet::TfmMainCabCfg>();
    ASSERT_NE(cabinets, nullptr);
    ASSERT_NO_FATAL_FAILURE(DeleteCabinet(prompt, *cabinets, 2));
    cabinets->btnCabCfgClose->click();
    Settle();
    prompt.VerifyDone();

    // Nothing built for the old cabinet 3 lies under number 2, or under 3; cabinet 1's image stays.
    EXPECT_TRUE(built("Cab2.bin").empty());
    EXPECT_TRUE(built("Cab3.bin").empty());
    EXPECT_TRUE(built("L02041/EECRDINF.TRN").empty());
    EXPECT_TRUE(built("L03041/EECRDINF.TRN").empty());
    EXPECT_FALSE(built("Cab1.bin").empty());
    EXPECT_FALSE(core::PanelBuildWhole(work));
    TryDownload(p, true);
    TryGatewayExport(p, true);
    // Saved so, the version says in Project > Open that its last build did not run to its end.
    SaveDescribed(prompt, p, "cabinet 2 deleted");
    std::string conversion;
    prompt.ExpectModal("TfmOpenDeleteProject", [&conversion](ui::IModalForm& f) {
        conversion = dynamic_cast<workspace::TfmOpenDeleteProject&>(f).Label1->text().toStdString();
        return ModalResult::Cancel;
    });
    p.Pick("Open1");
    prompt.VerifyDone();
    EXPECT_NE(conversion.find(workspace::kVersionBuildUnfinished), std::string::npos) << conversion;

    // The loop controllers alone are not enough: the CPU images name the cabinets too.
    EXPECT_EQ(Build(p, "muCreateAllLoopControllerDatabases"), "Conversion Complete");
    EXPECT_EQ(built("L02041/EECRDINF.TRN")[1], '\x02');
    TryDownload(p, true);
    TryGatewayExport(p, true);
    EXPECT_EQ(Build(p, "muCreateAllDatabases"), "Conversion Complete");
    EXPECT_TRUE(core::PanelBuildWhole(work));
    EXPECT_FALSE(built("Cab2.bin").empty());
    EXPECT_NE(built("Cab2.bin"), thirdImage);
    EXPECT_TRUE(built("Cab3.bin").empty());
    TryDownload(p, false);
    TryGatewayExport(p, false);
}

}  // namespace
}  // namespace qor::apps
