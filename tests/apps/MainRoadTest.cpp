// The main road of a new user, walked through the program's real windows: every subsystem registered as
// the program registers them, the main window and project store as the program builds them, the user
// played by the scripted prompt service and the widgets' own signals.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <zip.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ArchiveRoad.h"
#include "ModalWindowCloser.h"
#include "ProgramRoad.h"
#include "RoadSteps.h"
#include "SessionWindowRoad.h"
#include "apps/ProductSubsystems.h"
#include "apps/tav/ProductForms.h"
#include "cabinet/forms/CabinetForm.h"
#include "cabinet/forms/DialerForms.h"
#include "comms/forms/CommSessionForm.h"
#include "comms/forms/TaskListForm.h"
#include "core/CommonRoutines.h"
#include "core/Preferences.h"
#include "core/Subsystems.h"
#include "core/controls/ColorStringGrid.h"
#include "core/controls/MessageDlg.h"
#include "core/forms/ProjectPasswordDialog.h"
#include "core/forms/WindowHabits.h"
#include "loopdevices/SerialNumbers.h"
#include "loopdevices/forms/CorvelEditorForm.h"
#include "paneldb/forms/ConversionProgressForm.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/fs/FileNames.h"
#include "platform/ini/IniFile.h"
#include "platform/serial/SerialLine.h"
#include "platform/ui/ScriptedPrompt.h"
#include "rules/forms/CompileMessagesForm.h"
#include "rules/forms/RuleCompileForm.h"
#include "rules/forms/RulesEditorForm.h"
#include "support/OpeningFaults.h"
#include "support/PeakMemory.h"
#include "support/QtApp.h"
#include "support/TempDir.h"
#include "support/TestInstallation.h"
#include "support/panelsim/XcpPanel.h"
#include "workspace/InstallationSettings.h"
#include "workspace/forms/ConversionForms.h"
#include "workspace/forms/MainForm.h"
#include "workspace/forms/PreferencesForm.h"
#include "workspace/forms/ProjectExportForm.h"
#include "workspace/forms/ProjectImportForm.h"
#include "workspace/forms/ProjectParametersForm.h"
#include "workspace/forms/ProjectStoreForms.h"
#include "workspace/forms/TavProgram.h"

namespace qor::apps {
namespace {

namespace fsys = std::filesystem;
using ui::ModalResult;

constexpr const char* kRules =
    "[R1] SYSTEMRESET: SILENCE;\n"
    "[R2] ALARM SMOKE 'SMOKE_1': DISABLE GENSMOKE 'SMOKE_2';\n";
using workspace::TMainForm;
using namespace road;

// The compiled tables as rows of text, in key order: what two compiles of one project must agree on.
std::vector<std::string> CompiledRows() {
    std::vector<std::string> rows;
    for (const char* table : {"RULE.DB", "RULE_IN.DB", "RO_DEV.DB", "RO_PATRN.DB"}) {
        db::Table t("TAV_WORK", table);
        t.SetReadOnly(true);
        t.Open();
        for (t.First(); !t.Eof(); t.Next()) {
            std::string row = table;
            for (int i = 0; i < t.FieldCount(); ++i) row += "|" + t.Fields(i).AsString();
            rows.push_back(row);
        }
    }
    return rows;
}

class MainRoadTest : public ProgramTest {
  protected:
    void SavedNewProject(Program& p, const std::string& name) { road::SavedNewProject(prompt, p, name); }

    // The parameters of the stored `version` given a text of `bytes` in their one-character field, as an
    // import took such an archive before it held each value to its field; stamped `stamp` when one is given.
    static void PlantLargeParameter(const fsys::path& version, std::uint64_t bytes,
                                    const std::string& stamp = "") {
        db::Session::Default().ReleaseIdleFiles(version);
        ExecOutside(fs::ResolveNoCase(version, "PV_PROJ.DB"),
                    "UPDATE \"PV_PROJ\" SET \"Communications Class\" = hex(randomblob(" +
                        std::to_string(bytes / 2) + "))" +
                        (stamp.empty() ? "" : ", \"DB Version Number\" = '" + stamp + "'"));
    }

    void ExpectOpenDialog(const std::string& name) { road::ExpectOpenDialog(prompt, name); }
    fsys::path ExportTo(Program& p, const fsys::path& directory) {
        return ExportVersion(prompt, p, directory, kRoadProjectPassword);
    }
    void AnswerPasswordDialog(const std::string& password) { road::AnswerPasswordDialog(prompt, password); }
    void ExpectImport(const fsys::path& archive) { ExpectImportOf(prompt, archive); }

    // Rules > Compile on this fresh project: no pre-compile error, no compile error.
    void Compile(Program& p) {
        CompileRules(prompt, p);
        EXPECT_EQ(Count("SELECT COUNT(*) FROM \"COEVENT.DB\" WHERE \"Priority\" = 1"), 0);
        EXPECT_EQ(p.Child<rules::TfmCompile>(), nullptr) << "the compile messages window opened";
    }

    // Every voice message of the project's audio units recorded, as the recorder leaves them: a WAV file of
    // a second of 8 kHz 16-bit tone under the message's file name in the project's SOUND folder.
    static void RecordEveryMessage() {
        const std::vector<std::uint8_t> wav = ToneWave();
        const fsys::path sound = fsys::path(core::GetAliasPath("TAV_WORK")) / "SOUND";
        fsys::create_directories(sound);
        db::Query q("TAV_WORK", "SELECT \"FileName\" FROM \"SOUNDMSG.DB\"");
        q.OpenForEach([&] {
            std::ofstream(sound / (q.Fields(0).AsString() + ".WAV"), std::ios::binary)
                .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
        });
    }

    // Download / Upload: every task of the built project carried out by the communications window over a
    // pseudo-terminal to the panel stand-in, on a manual clock; every task ends with its result stored.
    void DownloadEveryTask(Program& p) {
        rpc::ManualClock clock;
        rpc::EventLoop loop{&clock};
        serial::PtyPair pty = serial::OpenPtyPair();
        test::XcpPanel panel{loop, pty.master.Get()};
        test::TempDir history;
        comms::SessionEnvironment env;
        env.ports = serial::PortMap{{1, pty.slavePath}};
        env.localNow = [] { return std::int64_t{1772366400}; };
        env.pcBias = [] { return 0; };
        env.historyDirectory = history.Path();
        comms::SetSessionEventLoop(&loop);
        comms::SetSessionEnvironment(env);
        RecordEveryMessage();
        p.Pick("muDownload");
        auto* list = p.Child<comms::TfmXCPUI>();
        ASSERT_NE(list, nullptr);
        // A fresh installation holds no module code: the modules' versions are asked, and every database the
        // build made is downloaded, with the audio unit's messages.
        MarkVersionsAndDatabases(*list);
        const std::int64_t tasks = Count("SELECT COUNT(*) FROM \"ACTVERS.DB\"");
        EXPECT_GT(tasks, 0);
        EXPECT_EQ(Count("SELECT COUNT(*) FROM \"ACTVERS.DB\" WHERE \"Action\" = 0"), 0);
        SessionOutcome outcome;
        ExpectSessionWindow(prompt, loop, outcome);
        list->DownloadButton()->click();
        Settle();
        prompt.VerifyDone();
        comms::SetSessionEventLoop(nullptr);
        comms::SetSessionEnvironment(std::nullopt);
        EXPECT_EQ(outcome.status, "Communication completed. Select Close to leave form.");
        // Every task carried out: its action done and a result stored.
        EXPECT_EQ(Count("SELECT COUNT(*) FROM \"ACTVERS.DB\" WHERE \"Action\" <> 0"), 0);
        EXPECT_EQ(Count("SELECT COUNT(*) FROM \"ACTVERS.DB\" WHERE \"Status\" <> " +
                        std::to_string(comms::kResultSuccess)),
                  0);
        // What reached the stand-in is what the build wrote: each cabinet's CPU image and the dialer's
        // tables, byte for byte, each confirmed with its sum.
        const fsys::path work = core::GetAliasPath("TAV_WORK");
        auto sent = [&panel](const fsys::path& file) {
            std::ifstream in(file, std::ios::binary);
            const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
            for (const auto& d : panel.Downloads())
                if (!bytes.empty() && d.data == bytes && d.confirmedSum) return true;
            return false;
        };
        for (const fsys::path& file : {work / "Cab1.bin", work / "Cab2.bin", work / "L01051" / "MC_RECVR.TRN",
                                       work / "L01051" / "MC_ACCT.TRN", work / "L01051" / "MC_OPTN.TRN"})
            EXPECT_TRUE(sent(fs::ResolveNoCase(file.parent_path(), file.filename().string()))) << file;
        list->close();
        Settle();
    }

    // New project `name` with the password typed twice; it opens the project parameters window.
    void NewProject(Program& p, const std::string& name) {
        road::NewProject(prompt, p, name, kRoadProjectPassword);
    }
};

TEST_F(MainRoadTest, ANewUserWalksFromANewProjectToAnImportedCopyThatCompilesTheSame) {
    std::vector<std::string> compiled;
    test::TempDir outside;
    fsys::path archive;
    {
        ProgramInstallation first;
        Program p(first);
        NewProject(p, "ROAD");

        // Configure > Project: the window opened by New comes forward; OK keeps its values and goes on to the
        // cabinets.
        p.Pick("Project2");
        EXPECT_EQ(p.Children(), 1);
        auto* parameters = p.Child<workspace::TfmProjectParameters>();
        ASSERT_NE(parameters, nullptr);
        parameters->btnOk->click();
        Settle();
        EXPECT_EQ(p.Child<workspace::TfmProjectParameters>(), nullptr);
        prompt.VerifyDone();

        // Configure > Cabinet: the window the parameters went on to, with cabinet 1 and its CPU.
        p.Pick("Cabinet1");
        auto* cabinets = p.Child<cabinet::TfmMainCabCfg>();
        ASSERT_NE(cabinets, nullptr);
        EXPECT_EQ(p.Children(), 1);
        ASSERT_EQ(cabinets->dbgdCabinet->rowCount(), 1);
        // The cabinets page: a second cabinet of fourteen slots, its second rail the audio unit's.
        cabinets->btnAdd->click();
        ASSERT_EQ(cabinets->dbgdCabinet->rowCount(), 2);
        cabinets->dbgdCabinet->setCurrentCell(1, 1);
        ASSERT_EQ(cabinets->SelectedCabinet(), 2);
        ChooseFrom(*cabinets->cbCabTypes_N, "Q-CAB14");
        ChooseFrom(*cabinets->cbRail[1], "Q-HEB/Q-CHAS4");
        prompt.VerifyDone();

        // The modules page of cabinet 2: its CPU came with it, the audio unit with its rail.
        cabinets->nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kModulesPage);
        ASSERT_EQ(cabinets->nbCabinetConfig->currentIndex(), cabinet::TfmMainCabCfg::kModulesPage);
        EXPECT_EQ(SlotType(*cabinets, 1), "Q-CPU3");
        EXPECT_EQ(SlotType(*cabinets, 8), "Q-HEB");

        // Cabinet 1: a loop controller and a dialer beside its CPU.
        cabinets->nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kCabinetPage);
        cabinets->dbgdCabinet->setCurrentCell(0, 1);
        cabinets->nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kModulesPage);
        EXPECT_EQ(SlotType(*cabinets, 1), "Q-CPU3");
        Place(*cabinets, 4, "Q-FREL", "LOOPS_1");
        prompt.VerifyDone();
        EXPECT_EQ(SlotType(*cabinets, 4), "Q-FREL");
        Place(*cabinets, 5, "Q-PARLONPV", "DIALER_1");
        prompt.VerifyDone();
        EXPECT_EQ(SlotType(*cabinets, 5), "Q-PARLONPV");

        // The loop controller's editor, from the slot's settings button: two detectors added on loop 1,
        // each given its serial number.
        WithDetectors(prompt, *cabinets, 4, [&](loopdevices::TfmLPCCfg& loops) {
            AddLabelledDetectors(prompt, loops, "CRVA-PS", {{"SMOKE_1", Serial(1)}, {"SMOKE_2", Serial(2)}});
        });
        EXPECT_EQ(Count("SELECT COUNT(*) FROM \"SENSOR.DB\" WHERE \"Serial Number\" IN ('" + Serial(1) +
                        "', '" + Serial(2) + "')"),
                  2);

        // The dialer's dialog, from its slot's settings button: a central-station receiver and an account
        // reporting to it.
        SelectSlot(*cabinets, 5);
        prompt.ExpectModal("TdlgMainParlon", [this](ui::IModalForm& f) {
            auto& d = dynamic_cast<cabinet::TdlgMainParlon&>(f);
            AddCentralReceiver(prompt, d);
            EXPECT_EQ(d.ReceiverPage()->Grid()->rowCount(), 1);
            prompt.ExpectModal("TdlgAccounttProperties", [](ui::IModalForm& af) {
                auto& a = dynamic_cast<cabinet::TdlgAccounttProperties&>(af);
                a.Label()->setText("LOBBY");
                a.Number()->setText("1234");
                EXPECT_EQ(a.ReceiverCombo()->currentText(), "CENTRAL");
                return a.TryOk() ? ModalResult::OK : ModalResult::Cancel;
            });
            d.AccountPage()->Insert();
            EXPECT_EQ(d.AccountPage()->Grid()->rowCount(), 1);
            return d.TryOk() ? ModalResult::OK : ModalResult::Cancel;
        });
        cabinets->btnDOVConfigParams->click();
        Settle();
        prompt.VerifyDone();
        EXPECT_EQ(Count("SELECT COUNT(*) FROM \"MC_RECEIVER.DB\""), 1);
        EXPECT_EQ(Count("SELECT COUNT(*) FROM \"MC_ACCOUNT.DB\""), 1);
        cabinets->btnCabCfgClose->click();
        Settle();
        prompt.VerifyDone();
        EXPECT_EQ(p.Children(), 0);

        // Tools > Audio: the audio message library opens on the project's audio unit and closes again.
        {
            ModalWindowCloser user;
            p.Pick("Audio1");
            EXPECT_EQ(user.Seen(), std::vector<std::string>{"Audio Message Recorder"});
        }
        prompt.VerifyDone();
        // Rules typed in the rules editor, which Edit Rules opens.
        TypeRules(prompt, p, kRules);

        // Rules > Compile on this fresh project: no pre-compile error, no compile error.
        Compile(p);
        compiled = CompiledRows();
        EXPECT_FALSE(compiled.empty());

        // Tools > Ulodesk on the compiled project: the allocation library's first run asks whether the
        // project has one company, then its window opens on the project and closes again.
        {
            ModalWindowCloser user;
            p.Pick("muUlo");
            EXPECT_EQ(user.Seen(), (std::vector<std::string>{"Confirm: Is this a Single Company ONLY project",
                                                             "Ulodesk"}));
        }
        prompt.VerifyDone();

        // Save with Ctrl+S (the menu never opened), close, and reopen from the recent list: the same compile.
        prompt.ExpectModal("TfmSaveProject", [](ui::IModalForm& f) {
            auto& d = dynamic_cast<workspace::TfmSaveProject&>(f);
            d.moDescription->setPlainText("the main road");
            d.btnOK->click();
            return static_cast<ModalResult>(d.result());
        });
        p.Pick("Save1");
        prompt.VerifyDone();
        p.Pick("CloseMenuItem");
        prompt.VerifyDone();
        ASSERT_FALSE(p.Logic().ProjectOpen());
        ASSERT_FALSE(p.Window().RecentActions().isEmpty());
        QAction* recent = p.Window().RecentActions().back();
        EXPECT_EQ(recent->text().toStdString(), "&1 - ROAD v. 01.00.00");
        ExpectOpenDialog("ROAD");
        recent->trigger();
        Settle();
        prompt.VerifyDone();
        ASSERT_TRUE(p.Logic().ProjectOpen());
        Compile(p);
        EXPECT_EQ(CompiledRows(), compiled);

        // Build > All Databases: the conversion window runs every module's build to its end.
        std::string conversion;
        ExpectConversionWindow(prompt, conversion);
        p.Pick("muCreateAllDatabases");
        prompt.VerifyDone();
        EXPECT_EQ(conversion, "Conversion Complete");
        DownloadEveryTask(p);

        // Save As a new version, then export it.
        prompt.ExpectModal("TfmSaveAs", [](ui::IModalForm& f) {
            auto& d = dynamic_cast<workspace::TfmSaveAs&>(f);
            EXPECT_EQ(d.ebProject->text().toStdString(), "ROAD");
            // The minor group clicked, selected whole and typed over: what is typed is the version.
            d.show();
            QApplication::setActiveWindow(&d);
            QTest::mouseClick(d.SpinEdit2, Qt::LeftButton);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(QApplication::focusWidget(), "01");
            EXPECT_EQ(d.SpinEdit2->text().toStdString(), "01");
            d.moDescription->setFocus();
            d.moDescription->setPlainText("the second version");
            d.btnOk->click();
            return static_cast<ModalResult>(d.result());
        });
        p.Pick("SaveAs1");
        prompt.VerifyDone();
        EXPECT_EQ(p.Logic().Settings().VersionNumber(), "01.01.00");
        archive = ExportTo(p, outside.Path());
        ASSERT_FALSE(archive.empty());
    }

    // A second, fresh installation: the archive imported and opened, and imported again over the version
    // it now holds, under the version the user answers.
    ProgramInstallation second;
    Program p(second);
    // The import of the archive over the version this installation holds, under the same version.
    const auto importOverTheStoredVersion = [&] {
        ExpectImport(archive);
        AnswerPasswordDialog(kRoadProjectPassword);
        prompt.ExpectMessageContaining("already exists.", ModalResult::Yes);
        prompt.ExpectModal("TVersionDlg", [](ui::IModalForm& f) {
            auto& d = dynamic_cast<workspace::TVersionDlg&>(f);
            d.Version->insert("010100");
            d.OKBtn->click();
            return static_cast<ModalResult>(d.result());
        });
        prompt.ExpectMessage("Project ROAD 01.01.00 has been imported successfully.");
    };
    ExpectImport(archive);
    AnswerPasswordDialog(kRoadProjectPassword);
    prompt.ExpectMessage("Project ROAD 01.01.00 has been imported successfully.")
        .Kind(ui::MsgKind::Information);
    p.Pick("miImport");
    prompt.VerifyDone();
    ASSERT_TRUE(p.Logic().ProjectOpen());
    EXPECT_EQ(p.Logic().Settings().ProjectName(), "ROAD");
    // Imported again at once: the open project was not changed, so nothing asks to save it.
    importOverTheStoredVersion();
    p.Pick("miImport");
    prompt.VerifyDone();
    ASSERT_TRUE(p.Logic().ProjectOpen());
    Compile(p);
    EXPECT_EQ(CompiledRows(), compiled);

    // Again, over the stored version (and with a project opened in this session): the version question is
    // answered with the same version, which the import replaces.
    importOverTheStoredVersion();
    prompt.ExpectMessage("Do you wish to save the project ROAD version 01.01.00?", ModalResult::No);
    p.Pick("miImport");
    prompt.VerifyDone();
    ASSERT_TRUE(p.Logic().ProjectOpen());
    Compile(p);
    EXPECT_EQ(CompiledRows(), compiled);
}

// An archive whose tables another program changed: its objects and project parameters given fields of that
// program's own, named after SQL's words and functions, and its objects left without one of ours. Imported
// through Project > Import into a fresh installation, the version has the installation's layouts, in the
// stored version and in the opened one alike: the rows keep every field of ours, the field the objects
// lacked holds what a new object holds, and one message names the fields dropped. The project list's row
// keeps the version's panel password, a field the fresh list gains with it. Opened again, it asks nothing
// more; a label typed into its parameters is saved, and the stored version keeps the installation's layouts.
TEST_F(MainRoadTest, AnArchiveWhoseTablesAnotherProgramChangedIsImportedWithTheProgramsLayouts) {
    test::TempDir outside;
    fsys::path archive;
    const std::string objectRows =
        "SELECT \"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function Flag\", \"DOV "
        "Address\", "
        "\"CCU Index\", \"Tav Index\", \"Label Text\", \"Label Edit\", \"Routing Index\", \"Alt Routing "
        "Index\", \"AnnunciationRouteID\", \"Text Edited\" FROM \"OBJECT.DB\" ORDER BY 1, 2, 3, 4, 5";
    const auto rowsIn = [](const std::string& database, const std::string& sql) {
        std::vector<std::string> rows;
        db::Query q(database, sql);
        q.OpenForEach([&] {
            std::string row;
            for (int i = 0; i < q.FieldCount(); ++i) row += q.Fields(i).AsString() + "|";
            rows.push_back(row);
        });
        return rows;
    };
    std::vector<std::string> sentObjects, sentParameters;
    const std::string parameterRow =
        "SELECT \"Project Name\", \"Market Place Name\", \"User Label1\" FROM \"PV_PROJ.DB\"";
    {
        ProgramInstallation sender;
        Program p(sender);
        SavedNewProject(p, "SENT");
        const fsys::path version = sender.inst.Root() / "PROJECT" / "SENT" / "01_00_00";
        sentObjects = rowsIn(version.string(), objectRows);
        sentParameters = rowsIn(version.string(), parameterRow);
        ASSERT_FALSE(sentObjects.empty());
        db::Session::Default().ReleaseIdleFiles(version);
        AddSendersFields(fs::ResolveNoCase(version, "OBJECT.DB"), "OBJECT");
        AddSendersFields(fs::ResolveNoCase(version, "PV_PROJ.DB"), "PV_PROJ");
        ExecOutside(fs::ResolveNoCase(version, "OBJECT.DB"),
                    "ALTER TABLE \"OBJECT\" DROP COLUMN \"Message\"");
        archive = ExportTo(p, outside.Path());
        ASSERT_FALSE(archive.empty());
    }

    ProgramInstallation receiver;
    Program p(receiver);
    ExpectImport(archive);
    AnswerPasswordDialog(kRoadProjectPassword);
    prompt
        .ExpectMessage(
            "Project SENT 01.00.00 was imported with this installation's table layouts. These fields "
            "of the archive's tables are not part of them and were dropped, with their values:\r\n\r\n"
            "OBJECT.DB: " +
            SendersFieldList() + "\r\nPV_PROJ.DB: " + SendersFieldList() + "\r\n")
        .Kind(ui::MsgKind::Warning);
    prompt.ExpectMessage("Project SENT 01.00.00 has been imported successfully.");
    p.Pick("miImport");
    prompt.VerifyDone();
    ASSERT_TRUE(p.Logic().ProjectOpen());

    const fsys::path skeleton = receiver.inst.Root() / "GLOBAL" / "SKELETON";
    const fsys::path stored = receiver.inst.Root() / "PROJECT" / "SENT" / "01_00_00";
    for (const fsys::path& dir : {stored, receiver.inst.Work()})
        for (const char* table : {"OBJECT.DB", "PV_PROJ.DB"}) {
            SCOPED_TRACE(dir.filename().string() + "/" + table);
            db::TableDef layout = db::ReadLayout(fs::ResolveNoCase(dir, table));
            const db::TableDef ours = db::ReadLayout(fs::ResolveNoCase(skeleton, table));
            layout.name = ours.name;
            EXPECT_TRUE(layout == ours);
        }
    EXPECT_EQ(rowsIn("TAV_WORK", objectRows), sentObjects);
    EXPECT_EQ(rowsIn("TAV_WORK", parameterRow), sentParameters);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"OBJECT.DB\" WHERE \"Message\" IS NOT NULL"), 0);
    db::Query panel("TAV_GLOBAL",
                    "SELECT \"Panel Password\" FROM \"PROJECT.DB\" WHERE \"Project Name\" = 'SENT'");
    panel.Open();
    ASSERT_FALSE(panel.Eof());
    EXPECT_EQ(panel.Fields(0).AsString(), std::string(kRoadProjectPassword).substr(0, 4));
    panel.Close();

    p.Pick("CloseMenuItem");
    prompt.VerifyDone();
    ASSERT_FALSE(p.Logic().ProjectOpen());
    ExpectOpenDialog("SENT");
    p.Pick("Open1");
    prompt.VerifyDone();
    ASSERT_TRUE(p.Logic().ProjectOpen());
    p.Pick("Project2");
    auto* parameters = p.Child<workspace::TfmProjectParameters>();
    ASSERT_NE(parameters, nullptr);
    parameters->meUserLabel2->setFocus();
    parameters->meUserLabel2->selectAll();
    QTest::keyClicks(QApplication::focusWidget(), "EDITED AFTER IMPORT");
    parameters->btnOk->click();
    Settle();
    prompt.VerifyDone();
    SaveDescribed(prompt, p, "edited");
    db::Session::Default().ReleaseIdleFiles(stored);
    for (const char* table : {"OBJECT.DB", "PV_PROJ.DB"}) {
        SCOPED_TRACE(std::string("saved ") + table);
        db::TableDef layout = db::ReadLayout(fs::ResolveNoCase(stored, table));
        const db::TableDef ours = db::ReadLayout(fs::ResolveNoCase(skeleton, table));
        layout.name = ours.name;
        EXPECT_TRUE(layout == ours);
    }
    EXPECT_EQ(rowsIn(stored.string(), objectRows), sentObjects);
    EXPECT_EQ(rowsIn(stored.string(), "SELECT CAST(\"New User Label2\" AS TEXT) FROM \"PV_PROJ.DB\""),
              std::vector<std::string>{"EDITED AFTER IMPORT|"});
}

// A table of hostile archives, each an export of the program's changed by another program, imported
// through Project > Import into a fresh installation: each is refused naming its table and the cause, with
// nothing of it stored and no value past its field read, or taken as the program writes it. The parameters'
// definition written in other words (names in brackets) is taken, and stored as the program writes it.
TEST_F(MainRoadTest, HostileArchivesThroughImportAreRefusedNamingTheTableAndTheCause) {
    test::TempDir outside;
    fsys::path sent;
    {
        ProgramInstallation sender;
        Program p(sender);
        SavedNewProject(p, "SENT");
        sent = ExportTo(p, outside.Path());
        ASSERT_FALSE(sent.empty());
    }
    struct Case {
        const char* what;
        const char* member;
        std::string sql;   // run in the member; empty: none
        std::string twin;  // a second member of this name with the same bytes; empty: none
        std::string why;   // the cause shown; empty: taken
    };
    const std::string writable = "PRAGMA writable_schema = ON; ";
    const std::vector<Case> cases = {
        {"50 MB in the parameters' one-character field", "PV_PROJ.DB",
         "UPDATE \"PV_PROJ\" SET \"Communications Class\" = hex(randomblob(25000000))", "",
         "PV_PROJ.DB: field \"Communications Class\" of row 1 holds a text of 50000000 bytes; ALPHA(1) takes "
         "at most "
         "1 "
         "character"},
        {"a memo past what a memo holds", "AND.DB",
         "INSERT INTO \"AND\" (\"Description\") VALUES (hex(randomblob(600000)))", "",
         "AND.DB: field \"Description\" of row 1 holds a text of 1200000 bytes; MEMO takes at most 1048576"},
        {"an object's message past what a blob holds", "OBJECT.DB",
         "UPDATE \"OBJECT\" SET \"Message\" = randomblob(17000000)", "",
         "OBJECT.DB: field \"Message\" of row 1 holds 17000000 bytes; BINARY takes at most 16777216"},
        {"an object's device type past a short's range", "OBJECT.DB",
         "UPDATE \"OBJECT\" SET \"Tav Index\" = 70000", "",
         "OBJECT.DB: field \"Tav Index\" of row 1 holds 70000; SHORT takes -32768 to 32767"},
        {"the parameters' key field spelt in look-alike letters", "PV_PROJ.DB",
         "ALTER TABLE \"PV_PROJ\" RENAME COLUMN \"Project Name\" TO \"Pro\xD1\x98"
         "ect Name\"",
         "", "PV_PROJ.DB: the file has no field \"Project Name\""},
        {"objects read from an index's pages", "OBJECT.DB",
         writable + "UPDATE sqlite_master SET rootpage = (SELECT rootpage FROM sqlite_master WHERE name = "
                    "'OBJECT.ByTavIndex') WHERE name = 'OBJECT'",
         "", "OBJECT.DB: the file is damaged (database disk image is malformed)"},
        {"an index of the objects that does not hold their rows", "OBJECT.DB",
         writable + "UPDATE sqlite_master SET sql = 'CREATE INDEX \"OBJECT.ByTavIndex\" ON \"OBJECT\" "
                    "(\"Label Text\")' WHERE name = 'OBJECT.ByTavIndex'",
         "", "OBJECT.DB: the file is damaged (row "},
        {"the objects twice, in two letter cases", "OBJECT.DB", "", "object.db",
         "The archive holds both OBJECT.DB and object.db, which name one file here."},
        {"the parameters defined in other words", "PV_PROJ.DB",
         writable +
             "UPDATE sqlite_master SET sql = replace(replace(replace(sql, '\"PV_PROJ\"', '[PV_PROJ]'), "
             "'\"Project Name\"', '[Project Name]'), 'CREATE TABLE', 'create table') WHERE name = "
             "'PV_PROJ'",
         "", ""},
    };
    ProgramInstallation receiver;
    Program p(receiver);
    const fsys::path projects = receiver.inst.Root() / "PROJECT";
    alsoShown.push_back("Import refused ");  // each refusal is shown with its cause
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir scratch;
        const fsys::path archive = scratch / sent.filename();
        fsys::copy_file(sent, archive);
        ChangeArchiveMember(
            archive, c.member, scratch.Path(),
            [&](const fsys::path& file) {
                if (!c.sql.empty()) ExecOutside(file, c.sql);
            },
            c.twin);
        ExpectImport(archive);
        if (c.twin.empty()) AnswerPasswordDialog(kRoadProjectPassword);
        if (c.why.empty()) {
            prompt.ExpectMessage("Project SENT 01.00.00 has been imported successfully.");
        } else if (c.why.ends_with("(row ")) {
            prompt
                .ExpectMessageContaining("\"" + archive.string() +
                                         "\" is not a valid TAV project import file.\r\r" + c.why)
                .Kind(ui::MsgKind::Error);
        } else {
            prompt
                .ExpectMessage("\"" + archive.string() + "\" is not a valid TAV project import file.\r\r" +
                               c.why + "\r\rImport aborted.")
                .Kind(ui::MsgKind::Error);
        }
        const std::uint64_t grown = test::PeakMemoryGrowthHere([&] { p.Pick("miImport"); });
        prompt.VerifyDone();
        EXPECT_LT(grown, 64u << 20);
        if (!c.why.empty()) {
            EXPECT_FALSE(fsys::exists(projects / "SENT")) << "something of the archive was stored";
            EXPECT_EQ(
                Count("SELECT COUNT(*) FROM \":TAV_GLOBAL:PROJECT.DB\" WHERE \"Project Name\" = 'SENT'"), 0);
            continue;
        }
        // Taken: stored, and opened, as the program writes each table.
        ASSERT_TRUE(p.Logic().ProjectOpen());
        const fsys::path skeleton = receiver.inst.Root() / "GLOBAL" / "SKELETON";
        for (const fsys::path& dir : {projects / "SENT" / "01_00_00", receiver.inst.Work()}) {
            SCOPED_TRACE(dir.string());
            EXPECT_EQ(test::StoredDefinitions(fs::ResolveNoCase(dir, "PV_PROJ.DB")),
                      test::StoredDefinitions(fs::ResolveNoCase(skeleton, "PV_PROJ.DB")));
        }
    }
}

// Environment > Customize on a fresh installation with a new project: every list offers its choices and
// shows one chosen, the one the program uses while none is stored (the cabinet types, com ports, baud
// rates, auto-continue times and colours), and the panel languages' fonts come with the characters of one.
TEST_F(MainRoadTest, CustomizeOnAFreshInstallationListsEveryChoice) {
    ProgramInstallation installation;
    Program p(installation);
    NewProject(p, "FIRST");
    std::vector<std::string> empty;
    prompt.ExpectModal("TfmPreferences", [&](ui::IModalForm& f) {
        auto& d = dynamic_cast<workspace::TfmPreferences&>(f);
        for (QComboBox* list : d.findChildren<QComboBox*>())
            if (list->count() == 0 || list->currentIndex() < 0)
                empty.push_back(list->objectName().toStdString());
        for (QTableWidget* grid : {d.grdFonts, d.grdCharacters}) {
            bool filled = false;
            for (int r = 0; r < grid->rowCount() && !filled; ++r)
                for (int c = 0; c < grid->columnCount() && !filled; ++c)
                    filled = grid->item(r, c) && !grid->item(r, c)->text().trimmed().isEmpty();
            if (!filled) empty.push_back(grid->objectName().toStdString());
        }
        d.BitBtn2->click();
        return ModalResult::Cancel;
    });
    p.Pick("Environment1");
    prompt.VerifyDone();
    EXPECT_EQ(empty, std::vector<std::string>{});
}

// Customize on a fresh installation closed with OK, nothing changed: nothing the user did not choose is
// stored, so a new project still starts with the program's own first cabinet type (the first by
// "View Order"), which the dialog showed as the default.
TEST_F(MainRoadTest, CustomizeOkWithNothingChangedKeepsTheProgramsDefaults) {
    ProgramInstallation installation;
    Program p(installation);
    std::string shownCabinet;
    prompt.ExpectModal("TfmPreferences", [&](ui::IModalForm& f) {
        auto& d = dynamic_cast<workspace::TfmPreferences&>(f);
        shownCabinet = d.cbDefaultCabinet->currentText().toStdString();
        d.BitBtn1->click();
        return ModalResult::OK;
    });
    p.Pick("Environment1");
    prompt.VerifyDone();
    EXPECT_EQ(shownCabinet, "Q-CAB7");
    core::TPreference prefs;
    for (const char* key :
         {"DefaultCabinet", "UpdateMicroCode", "AfterRuleSpecial", "DOVLabels", "FillRails"})
        EXPECT_EQ(prefs.GetPreference(key), "") << key;

    NewProject(p, "DEFAULTS");
    p.Child<workspace::TfmProjectParameters>()->btnOk->click();
    Settle();
    ASSERT_NE(p.Child<cabinet::TfmMainCabCfg>(), nullptr);
    db::Query q("TAV_WORK", "SELECT \"Cabinet Type\" FROM \"CABINET.DB\" WHERE \"Cabinet Number\" = 1");
    q.Open();
    ASSERT_FALSE(q.IsEmpty());
    EXPECT_EQ(q.Fields(0).AsString(), "Q-CAB7");
}

// Help > Help Topics on a fresh installation: no help pages ship, and the program says so, naming the page
// without the installation's path.
TEST_F(MainRoadTest, HelpTopicsSaysNoHelpPagesShip) {
    ProgramInstallation installation;
    Program p(installation);
    prompt.ExpectMessage("The help page index.html cannot be found: no help pages ship with this program.");
    p.Pick("Contents1");
    prompt.VerifyDone();
}

// "Verify project and repair" on a project just made with New: nothing to report, and what a run reports
// goes to the verify window's one list.
TEST_F(MainRoadTest, ANewProjectVerifiesClean) {
    ProgramInstallation installation;
    Program p(installation);
    SavedNewProject(p, "FRESH");
    // The verify window waits for its Close once its checks are done; the user reads the list and closes.
    const std::string log = OpenVerifying(prompt, p, kRoadProjectPassword, true);
    ASSERT_TRUE(p.Logic().ProjectOpen());
    EXPECT_NE(log.find("Project Verify and Repair completed successfully!"), std::string::npos) << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

// An older project opened in the program, with the objects the program keeps for its whole run: every step
// of the conversion runs, and the project opens at the installation's version. Its objects and routes carry
// fields of another program's, named after SQL's words and functions: the steps that restructure the objects
// name those they drop in the conversion's status, the routes, which no step restructures, are made the
// installation's layout after the last step, and one message names what they lost.
TEST_F(MainRoadTest, AnOlderProjectIsConvertedWhenTheProgramOpensIt) {
    ProgramInstallation installation;
    Program p(installation);
    SavedNewProject(p, "OLDER");
    // Stored as a release of two versions ago stamped it.
    const fsys::path version = installation.inst.Root() / "PROJECT" / "OLDER" / "01_00_00";
    {
        db::Table pv(version.string(), "PV_PROJ.DB");
        pv.Open();
        pv.First();
        pv.Edit();
        pv.FieldByName("DB Version Number").SetAsString("03.40.00");
        pv.Post();
    }
    db::Session::Default().ReleaseIdleFiles(version);
    for (const char* table : {"OBJECT", "ROUTING"})
        AddSendersFields(fs::ResolveNoCase(version, std::string(table) + ".DB"), table);
    ExpectOpenDialog("OLDER");
    std::string status;
    std::vector<std::string> steps;
    bool stepShownAfter = true;
    prompt.ExpectModal("TfmProjectConversion", [&](ui::IModalForm& f) {
        auto& w = dynamic_cast<workspace::ProjectConversionForm&>(f);
        w.TimerTimer();
        status = w.Status()->toPlainText().toStdString();
        steps = w.StepStatusTexts();
        stepShownAfter = w.StepStatus()->isVisibleTo(&w);
        return w.OkButton()->text() == "OK" ? ModalResult::OK : ModalResult::Cancel;
    });
    prompt
        .ExpectMessage(
            "Project OLDER version 01.00.00 was brought to this installation's table layouts. These "
            "fields of its tables are not part of them and were dropped, with their "
            "values:\r\n\r\nROUTING.DB: " +
            SendersFieldList() + "\r\n")
        .Kind(ui::MsgKind::Warning);
    p.Pick("Open1");
    prompt.VerifyDone();
    EXPECT_EQ(status.find("ERROR"), std::string::npos) << status;
    EXPECT_NE(status.find("Restructuring table: OBJECT.DB\n    Fields dropped, with their values: " +
                          SendersFieldList()),
              std::string::npos)
        << status;
    // The rebuild of the pseudo points said in the status label what it was at, and took it away after.
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps.front(), "Deleting old Pseudo Points");
    EXPECT_EQ(steps[1].rfind("Adding Pseudo Points for DOV in Cabinet 1 Slot ", 0), 0u) << steps[1];
    EXPECT_FALSE(stepShownAfter);
    ASSERT_TRUE(p.Logic().ProjectOpen()) << status;
    db::Table pv("TAV_WORK", "PV_PROJ.DB");
    pv.Open();
    pv.First();
    EXPECT_EQ(pv.FieldByName("DB Version Number").AsString(), "03.83.00") << status;
    for (const char* table : {"OBJECT.DB", "ROUTING.DB"}) {
        SCOPED_TRACE(table);
        db::TableDef layout = db::ReadLayout(fs::ResolveNoCase(installation.inst.Work(), table));
        const db::TableDef ours =
            db::ReadLayout(fs::ResolveNoCase(installation.inst.Root() / "GLOBAL" / "SKELETON", table));
        layout.name = ours.name;
        EXPECT_TRUE(layout == ours);
    }
    EXPECT_GT(Count("SELECT COUNT(*) FROM \"ROUTING.DB\""), 0);
}

// An older project whose parameters another program kept without their key, one row repeated: the
// conversion cannot keep the second row in the key of the parameters' layout. It says in its status and in
// a message which rows it set aside and where, and keeps them out of the work folder, so a save does not
// store them in the version.
TEST_F(MainRoadTest, AnOlderProjectsRowsItsConversionCannotKeepAreSetAsideAndNamed) {
    ProgramInstallation installation;
    Program p(installation);
    SavedNewProject(p, "OLDER");
    const fsys::path root = installation.inst.Root();
    const fsys::path version = root / "PROJECT" / "OLDER" / "01_00_00";
    PlantRepeatedParametersKey(version);
    const fsys::path kept = root / "TEMP" / "Set aside" / "OLDER_01_00_00" / "PV_PROJ KEYVIOL.DB";
    ExpectOpenDialog("OLDER");
    std::string status;
    ExpectProjectConversion(prompt, status);
    prompt
        .ExpectMessage(
            "Project OLDER version 01.00.00 was converted without these rows of its tables, which "
            "its new layouts cannot take; they were set aside:\r\n\r\nPV_PROJ.DB: 1 row that repeats "
            "the key of another row, kept in " +
            kept.string() + "\r\n")
        .Kind(ui::MsgKind::Warning);
    p.Pick("Open1");
    prompt.VerifyDone();
    ASSERT_TRUE(p.Logic().ProjectOpen()) << status;
    EXPECT_NE(status.find("1 row that repeats the key of another row was set aside in " + kept.string()),
              std::string::npos)
        << status;
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"PV_PROJ.DB\""), 1);
    db::Query aside(kept.parent_path().string(), "SELECT COUNT(*) FROM \"PV_PROJ KEYVIOL.DB\"");
    aside.Open();
    EXPECT_EQ(aside.Fields(0).AsInteger(), 1);
    aside.Close();
    db::Session::Default().ReleaseIdleFiles(kept.parent_path());
    SaveDescribed(prompt, p, "converted");
    for (const fsys::path& dir : {installation.inst.Work(), version})
        for (const auto& e : fsys::directory_iterator(dir))
            EXPECT_EQ(e.path().filename().string().find("KEYVIOL"), std::string::npos) << e.path();
}

// An older project whose parameters hold 50 MB in a one-character field: its conversion refuses it before
// any step reads a row, naming the table, the field and the sizes, and the project does not open.
TEST_F(MainRoadTest, AnOlderProjectWithAValuePastItsFieldIsRefusedBeforeItsConversion) {
    constexpr std::uint64_t kValue = 50'000'000;
    ProgramInstallation installation;
    Program p(installation);
    SavedNewProject(p, "OLDER");
    const fsys::path version = installation.inst.Root() / "PROJECT" / "OLDER" / "01_00_00";
    PlantLargeParameter(version, kValue, "03.40.00");
    alsoShown.push_back("conversion refused: PV_PROJ.DB");
    alsoShown.push_back("Open of OLDER 01.00.00 failed: table PV_PROJ.DB");
    ExpectOpenDialog("OLDER");
    prompt
        .ExpectMessage(
            "Project OLDER version 01.00.00 cannot be opened: its table PV_PROJ.DB: field "
            "\"Communications Class\" of row 1 holds a text of 50000000 bytes; ALPHA(1) takes at most 1 "
            "character.\r\nIt cannot be brought to this installation's table layouts.")
        .Kind(ui::MsgKind::Error);
    const std::uint64_t grown = test::PeakMemoryGrowthHere([&] { p.Pick("Open1"); });
    prompt.VerifyDone();
    EXPECT_FALSE(p.Logic().ProjectOpen());
    EXPECT_LT(grown, 2 * kValue);
}

// A version whose parameters hold 50 MB in a one-character field, as an import took such an archive
// before it held each value to its field: the open reads each setting it looks at alone, instead of the
// whole row twenty times over (each cursor's open and first move read it anew); its memory grew by four
// times the value, and now grows by about the value alone: the file's pages that the open's page check
// maps.
TEST_F(MainRoadTest, AVersionWhoseParametersHoldALargeValueOpensWithoutReadingItAgainAndAgain) {
    constexpr std::uint64_t kValue = 50'000'000;
    ProgramInstallation installation;
    Program p(installation);
    SavedNewProject(p, "LARGE");
    const fsys::path version = installation.inst.Root() / "PROJECT" / "LARGE" / "01_00_00";
    PlantLargeParameter(version, kValue);
    ExpectOpenDialog("LARGE");
    prompt.ExpectMessageContaining(
        "Project LARGE v. 01.00.00 holds a value that an import of it would refuse:\r\nPV_PROJ.DB: field "
        "\"Communications Class\" of row 1 holds a text of 50000000 bytes");
    const std::uint64_t grown = test::PeakMemoryGrowthHere([&] { p.Pick("Open1"); });
    prompt.VerifyDone();
    ASSERT_TRUE(p.Logic().ProjectOpen());
    EXPECT_LT(grown, 2 * kValue);
}

}  // namespace
}  // namespace qor::apps
