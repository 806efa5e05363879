// The program ended as its user ends it once every companion window has been opened and closed: Project >
// Exit, or the main window's own close, the project's changes not saved; then the end the program's main
// meets, in a process of its own whose exit status is the verdict.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTest>
#include <filesystem>
#include <string>
#include <vector>

#include "ModalWindowCloser.h"
#include "ProgramRoad.h"
#include "RealPointer.h"
#include "RoadSteps.h"
#include "UloRoad.h"
#include "cabinet/forms/CabinetForm.h"
#include "support/OpenFiles.h"

namespace qor::apps {
namespace {

namespace fsys = std::filesystem;
using namespace road;
using ui::ModalResult;

class ExitRoadTest : public ProgramTest {
  protected:
    // A new project with a Q-KEL module in slot 4 and the company ACME, compiled without rules (the
    // correlation check declined) and saved once, so that the comparison has a version to offer.
    void ProjectWithAnAccessController(Program& p) {
        NewProject(prompt, p, "ENDS", "Ends1");
        p.Child<workspace::TfmProjectParameters>()->btnOk->click();
        Settle();
        auto* cabinets = p.Child<cabinet::TfmMainCabCfg>();
        ASSERT_NE(cabinets, nullptr);
        cabinets->nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kModulesPage);
        cabinets->dbgdCabinet->setCurrentCell(0, 1);
        Place(*cabinets, 4, "Q-KEL", "DOORS_1");
        cabinets->btnCabCfgClose->click();
        Settle();
        prompt.VerifyDone();
        AddCompanies(prompt, p, {"ACME"});
        CompileWithoutRules(prompt, p, false);
        SaveDescribed(prompt, p, "before the companions");
    }

    // Each companion's window opened from its menu entry and closed as the user closes it, through the
    // window manager's title bar where there is one: the comparison, the audio messages, the allocation.
    void OpenAndCloseEveryCompanion(Program& p, const ProgramInstallation& installation) {
        const std::vector<std::pair<const char*, std::vector<std::string>>> companions = {
            {"miProject_Compare", {"Q-Tav Mekview"}},
            {"Audio1", {"Audio Message Recorder"}},
            // The allocation's first run asks whether the project has one company: closed, the box says No.
            {"muUlo", {"Confirm: Is this a Single Company ONLY project", "Ulodesk"}},
        };
        for (const auto& [entry, windows] : companions) {
            SCOPED_TRACE(entry);
            ModalWindowCloser user(true);
            p.Pick(entry);
            EXPECT_EQ(user.Seen(), windows);
            prompt.VerifyDone();
        }
        // Nothing of the allocation's own tables stays held once its window is closed: the library stays
        // loaded, its files do not.
        EXPECT_EQ(test::OpenFilesUnder(installation.inst.Work() / "ULO"), std::vector<std::string>{});
    }

    // The main window closed: by Project > Exit, or by its own close (the window manager's, on a display
    // that has one); the question whether to save the changes answered No.
    void CloseTheProgram(Program& p, bool throughExit) {
        prompt.ExpectMessage("Do you wish to save the project \r\nENDS version 01.00.00?", ModalResult::No)
            .Kind(ui::MsgKind::Confirmation);
        if (throughExit) {
            p.Pick("Exit1");
        } else if (QGuiApplication::platformName() == "xcb" && pointer::Available()) {
            ASSERT_TRUE(pointer::CloseAsTheTitleBarDoes(static_cast<unsigned long>(p.Window().winId())));
            EXPECT_TRUE(QTest::qWaitFor([&p] { return !p.Window().isVisible(); }, 20000));
        } else {
            p.Window().close();
        }
        prompt.VerifyDone();
        EXPECT_FALSE(p.Window().isVisible());
        EXPECT_FALSE(p.Logic().ProjectOpen());
    }
};

// The user's road once ended by Project > Exit and once by the main window's close, each in a process of
// its own.
TEST_F(ExitRoadTest, AfterEveryCompanionWindowTheProgramEndsWithStatusZero) {
    for (const bool throughExit : {true, false}) {
        SCOPED_TRACE(throughExit ? "Project > Exit" : "the window's close");
        RoadEndsAsMainEnds([this, throughExit] {
            OdbcHome odbc;
            ProgramInstallation installation;
            Program p(installation);
            ASSERT_NO_FATAL_FAILURE(ProjectWithAnAccessController(p));
            OpenAndCloseEveryCompanion(p, installation);
            CloseTheProgram(p, throughExit);
        });
    }
}

}  // namespace
}  // namespace qor::apps
