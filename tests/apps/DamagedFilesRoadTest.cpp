// Damaged projects and an unfinished compile met in the program as shipped: a saved version whose tables
// were zeroed, deleted or replaced by directories is named table by table when it is opened and repaired
// on request, and a compile the user stopped half way keeps Build > All Databases from building.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "ProgramRoad.h"
#include "core/RuleCompileOutput.h"
#include "platform/fs/FileNames.h"
#include "rules/forms/RuleCompileForm.h"
#include "rules/forms/RulesEditorForm.h"
#include "workspace/forms/ConversionForms.h"

namespace qor::apps {
namespace {

namespace fsys = std::filesystem;
using namespace road;
using ui::ModalResult;

constexpr const char* kPassword = "Hurt1";

class DamagedFilesRoadTest : public ProgramTest {
  protected:
    // The damage found at open is logged in detail; the user is told of it in the message each test expects.
    DamagedFilesRoadTest() { alsoShown = {"open of HURT ", " at open: "}; }

    // New project `name` as the program makes it, its windows closed, saved once and closed.
    void SaveNewProject(Program& p, const std::string& name) {
        road::NewProject(prompt, p, name, kPassword);
        p.Child<workspace::TfmProjectParameters>()->btnOk->click();
        Settle();
        if (auto* cabinets = p.Child<cabinet::TfmMainCabCfg>()) cabinets->btnCabCfgClose->click();
        Settle();
        prompt.ExpectModal("TfmSaveProject", [](ui::IModalForm& f) {
            auto& d = dynamic_cast<workspace::TfmSaveProject&>(f);
            d.moDescription->setPlainText("before the damage");
            d.btnOK->click();
            return static_cast<ModalResult>(d.result());
        });
        p.Pick("Save1");
        p.Pick("CloseMenuItem");
        prompt.VerifyDone();
        ASSERT_FALSE(p.Logic().ProjectOpen());
    }

    // Project > Open with the password, then the messages `expect` sets up (the damage message answered
    // Yes); the verify window is closed once its checks are done. Its log.
    std::string OpenAndRepair(Program& p, const std::function<void()>& expect) {
        prompt.ExpectModal("TfmOpenDeleteProject", [](ui::IModalForm& f) {
            auto& d = dynamic_cast<workspace::TfmOpenDeleteProject&>(f);
            d.EditBoxUserPassword->setText(kPassword);
            d.btnOK->click();
            return static_cast<ModalResult>(d.result());
        });
        expect();
        std::string log;
        QTimer user;
        QObject::connect(&user, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* verify = dynamic_cast<workspace::ProjectVerifyForm*>(w))
                    if (verify->CloseButton()->isEnabled()) {
                        log = verify->Log()->toPlainText().toStdString();
                        verify->CloseButton()->click();
                    }
        });
        user.start(5);
        p.Pick("Open1");
        user.stop();
        prompt.VerifyDone();
        return log;
    }

    // No message the user saw shows where the installation lies.
    void ExpectNoPathShown(const ProgramInstallation& installation) {
        for (const std::string& text : prompt.Messages())
            EXPECT_EQ(text.find(installation.inst.Root().string()), std::string::npos) << text;
    }
};

// A page zeroed in every table of the saved version: each table is named at open, and the repair rebuilds
// every one.
TEST_F(DamagedFilesRoadTest, AZeroedPageInEveryTableIsNamedAtOpenAndRebuilt) {
    ProgramInstallation installation;
    Program p(installation);
    SaveNewProject(p, "HURT");
    const fsys::path version = installation.inst.Root() / "PROJECT" / "HURT" / "01_00_00";
    std::set<std::string> zeroed;
    for (const auto& e : fsys::directory_iterator(version)) {
        const std::string name = e.path().filename().string();
        if (!e.is_regular_file() || e.path().extension() != ".DB" || fsys::file_size(e.path()) < 2 * 4096)
            continue;
        // The last page: past the first row the open used to read, never the header.
        std::fstream f(e.path(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(fsys::file_size(e.path()) - 4096));
        f << std::string(4096, '\0');
        zeroed.insert(name);
    }
    ASSERT_GT(zeroed.size(), 50u);
    std::string named;
    const std::string log = OpenAndRepair(p, [&] {
        prompt.ExpectMessageContaining("are damaged:", ModalResult::Yes).Kind(ui::MsgKind::Warning);
    });
    for (const std::string& text : prompt.Messages())
        if (text.find("are damaged:") != std::string::npos) named = text;
    for (const std::string& name : zeroed)
        EXPECT_NE(named.find("\r\n" + name + ": "), std::string::npos) << name;
    EXPECT_NE(log.find("Rebuilt OBJECT.DB: "), std::string::npos) << log;
    ASSERT_TRUE(p.Logic().ProjectOpen());
    const fsys::path work = installation.inst.Work();
    for (const std::string& name : zeroed)
        EXPECT_TRUE(db::VerifyTable(fs::ResolveNoCase(work, name)).ok) << name;
    ExpectNoPathShown(installation);
}

// OBJECT.DB and LPC.DB deleted from the saved version, DOV.DB and ROUTING.DB directories in their place:
// each is named at open, and the repair makes each anew with its empty layout and says its rows are lost.
TEST_F(DamagedFilesRoadTest, TablesMissingOrReplacedByDirectoriesAreNamedAndMadeAnew) {
    ProgramInstallation installation;
    Program p(installation);
    SaveNewProject(p, "HURT");
    const fsys::path version = installation.inst.Root() / "PROJECT" / "HURT" / "01_00_00";
    for (const char* table : {"OBJECT.DB", "LPC.DB", "DOV.DB", "ROUTING.DB"})
        ASSERT_TRUE(fsys::remove(fs::ResolveNoCase(version, table))) << table;
    for (const char* table : {"DOV.DB", "ROUTING.DB"}) fsys::create_directory(version / table);
    OpenAndRepair(p, [&] {
        prompt
            .ExpectMessage(
                "These tables of project HURT version 01.00.00 are damaged:\r\n"
                "DOV.DB: is a directory, not a table file\r\n"
                "LPC.DB: is missing\r\n"
                "OBJECT.DB: is missing\r\n"
                "ROUTING.DB: is a directory, not a table file\r\n"
                "\r\nVerify and repair the project now?",
                ModalResult::Yes)
            .Kind(ui::MsgKind::Warning);
        const std::string lost =
            "; it was made anew with the installation's empty layout: all of its rows are lost.";
        prompt.ExpectMessage("DOV.DB could not be used (it is kept as DOV.DB.damaged)" + lost + "\r\n" +
                             "LPC.DB was missing" + lost + "\r\n" + "OBJECT.DB was missing" + lost + "\r\n" +
                             "ROUTING.DB could not be used (it is kept as ROUTING.DB.damaged)" + lost +
                             "\r\n");
    });
    ASSERT_TRUE(p.Logic().ProjectOpen());
    const fsys::path work = installation.inst.Work();
    for (const char* table : {"OBJECT.DB", "LPC.DB", "DOV.DB", "ROUTING.DB"})
        EXPECT_TRUE(db::VerifyTable(fs::ResolveNoCase(work, table)).ok) << table;
    EXPECT_TRUE(fsys::is_directory(work / "DOV.DB.damaged"));
    ExpectNoPathShown(installation);
}

// Rules > Compile stopped half way, at an error in the second rule, leaves the rules half compiled:
// Build > All Databases says they must be compiled again and builds nothing.
TEST_F(DamagedFilesRoadTest, ABuildAfterACompileThatStoppedHalfWayIsRefused) {
    ProgramInstallation installation;
    Program p(installation);
    road::NewProject(prompt, p, "HALF", kPassword);
    p.Child<workspace::TfmProjectParameters>()->btnOk->click();
    Settle();
    if (auto* cabinets = p.Child<cabinet::TfmMainCabCfg>()) cabinets->btnCabCfgClose->click();
    Settle();
    // The first rule compiles; the second names an object the project does not have.
    p.Pick("EditRule1");
    auto* editor = p.Child<rules::TfmRulesEditor>();
    ASSERT_NE(editor, nullptr);
    editor->Memo1->setPlainText("[R1] SYSTEMRESET: SILENCE;\n[R2] ALARM 'NOBODY': SILENCE;\n");
    editor->btnOK->click();
    Settle();
    prompt.VerifyDone();
    prompt.ExpectModal("TfmRuleCompile", [this](ui::IModalForm& f) {
        auto& form = dynamic_cast<rules::TfmRuleCompile&>(f);
        prompt.ExpectMessageContaining("No objects match the specified Object Label for Rule [R2]")
            .Kind(ui::MsgKind::Error);
        form.Timer1Timer();
        return static_cast<ModalResult>(form.result());
    });
    p.Pick("Compile1");
    prompt.VerifyDone();
    const fsys::path work = installation.inst.Work();
    ASSERT_FALSE(core::RuleCompileOutputWhole(work));

    prompt.ExpectMessage(std::string(core::kCompileUnfinishedMessage)).Kind(ui::MsgKind::Error);
    p.Pick("muCreateAllDatabases");  // no conversion window opens
    prompt.VerifyDone();
    EXPECT_FALSE(fsys::exists(fs::ResolveNoCase(work, "CAB1.BIN")));
    ExpectNoPathShown(installation);
}

}  // namespace
}  // namespace qor::apps
