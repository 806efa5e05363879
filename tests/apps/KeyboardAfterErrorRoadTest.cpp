// Where the keyboard goes once a window the program opened closes by itself after an error: the user
// answers the program's own error box with Enter, as on a desktop, and the keys typed next must reach the
// main window. Run under a window manager too (KeyboardAfterErrorUnderWindowManager), which hands the
// keyboard from window to window as a user's desktop does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

#include "ProgramRoad.h"
#include "RealPointer.h"
#include "RoadSteps.h"
#include "comms/forms/TaskListForm.h"
#include "core/CommonRoutines.h"
#include "paneldb/cpuimage/CabinetImages.h"
#include "platform/ui/QtPrompt.h"
#include "workspace/forms/ProjectParametersForm.h"
#include "workspace/forms/ProjectStoreForms.h"

namespace qor::apps {
namespace {

using namespace road;

class KeyboardAfterErrorRoadTest : public ProgramTest {
  protected:
    // The main window on the whole screen, with a new project KEYS of `password` whose cabinet window the
    // user has closed.
    void NewProjectOnTheScreen(Program& p, const std::string& password) {
        p.Window().showMaximized();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.Window(), 5000));
        NewProject(prompt, p, "KEYS", password);
        AcceptParameters(prompt, p);
        if (auto* cabinets = p.Child<cabinet::TfmMainCabCfg>()) cabinets->btnCabCfgClose->click();
        Settle();
    }
};

TEST_F(KeyboardAfterErrorRoadTest, TheMainWindowHasTheKeyboardAfterABuildStoppedByAnError) {
    ProgramInstallation installation;
    Program p(installation);
    ASSERT_NO_FATAL_FAILURE(NewProjectOnTheScreen(p, "Keys1"));
    TypeRules(prompt, p, "[R1] SYSTEMRESET: SILENCE;\n");
    ExpectCompileWindow(prompt, false);
    p.Pick("Compile1");
    prompt.VerifyDone();

    // A folder where the cabinet's image belongs: the build stops with an error the user is shown.
    const std::filesystem::path image =
        std::filesystem::path(core::GetAliasPath("TAV_WORK")) / paneldb::CabinetImageName(1);
    std::filesystem::remove(image);
    std::filesystem::create_directories(image / "inside");

    // From here the windows and boxes are the program's own, answered with real keys.
    ui::QtPrompt real("Qor3 Tavmaker", &p.Window());
    ui::ScopedPrompt scopedReal(real);
    std::string said;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&said] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || !said.empty()) return;
        said = box->text().toStdString();
        QTest::keyClick(box, Qt::Key_Return);
    });
    answer.start(20);
    p.Pick("muCreateAllDatabases");
    answer.stop();
    EXPECT_NE(said.find("cannot be put in place"), std::string::npos) << said;
    alsoShown.push_back("cannot be put in place");

    QWindow* main = p.Window().windowHandle();
    EXPECT_TRUE(QTest::qWaitFor([main] { return QGuiApplication::focusWindow() == main; }, 5000))
        << "the keyboard is with "
        << (QGuiApplication::focusWindow() ? QGuiApplication::focusWindow()->title().toStdString()
                                           : std::string("no window"));
    std::filesystem::remove_all(image);
}

// The user's part in the windows a menu command shows, played by `act` on the program's own modal window
// each time one has the keyboard, until it says the user is done; `keys` then start the command on the X
// server's keyboard. False when the user was never done within a few seconds.
bool WalkTheProgramsWindows(std::initializer_list<const char*> keys,
                            const std::function<bool(QWidget&)>& act) {
    bool done = false;
    bool acting = false;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&done, &acting, &act] {
        QWidget* modal = QApplication::activeModalWidget();
        if (done || acting || !modal || QApplication::activeWindow() != modal) return;
        acting = true;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            ADD_FAILURE() << "a box the user did not expect: " << box->text().toStdString();
            done = true;
            box->reject();
        } else {
            done = act(*modal);
        }
        acting = false;
    });
    user.start(20);
    if (!pointer::PressKeys(keys)) return false;
    const bool walked =
        QTest::qWaitFor([&done] { return done && !QApplication::activeModalWidget(); }, 10000);
    user.stop();
    Settle();
    return walked;
}

// Right after a window a menu command showed closes (Project > Open, Project > Save As, each started and
// answered on the keyboard and with the mouse of the X server), the main window's own keys work at once: the
// first F8 builds the databases, the first F9 opens the task list, without a click into the main window.
// Only on a real X server with a window manager, which decides where the keys go.
TEST_F(KeyboardAfterErrorRoadTest, TheFirstF8AndF9AfterProjectOpenOrSaveAsReachTheMainWindow) {
    ASSERT_TRUE(pointer::Available()) << "no X server takes the keys";
    ProgramInstallation installation;
    Program p(installation);
    ASSERT_NO_FATAL_FAILURE(NewProjectOnTheScreen(p, "keys1"));
    CompileWithoutRules(prompt, p, false);
    SaveDescribed(prompt, p, "first");
    const auto f9 = [&](const char* after) {
        ASSERT_TRUE(pointer::PressKeys({"F9"}));
        EXPECT_TRUE(QTest::qWaitFor([&p] { return p.Child<comms::TfmXCPUI>() != nullptr; }, 5000))
            << "the first F9 after " << after << " did nothing";
        if (auto* list = p.Child<comms::TfmXCPUI>()) list->parentWidget()->close();
        Settle();
        prompt.VerifyDone();
    };
    std::optional<ui::QtPrompt> real(std::in_place, "Qor3 Tavmaker", &p.Window());
    std::optional<ui::ScopedPrompt> scopedReal(std::in_place, *real);

    // Open with Ctrl+O: the password typed into its window, then Enter.
    EXPECT_TRUE(WalkTheProgramsWindows({"Control_L+o"}, [](QWidget& window) {
        auto* open = dynamic_cast<workspace::TfmOpenDeleteProject*>(&window);
        return open && QApplication::focusWidget() == open->EditBoxUserPassword &&
               pointer::PressKeys({"k", "e", "y", "s", "1", "Return"});
    })) << "Project > Open";
    scopedReal.reset();
    bool built = false;
    prompt.ExpectModal("TfmConversionProgress", [&built](ui::IModalForm& f) {
        built = true;
        return static_cast<ui::ModalResult>(dynamic_cast<QDialog&>(f).result());
    });
    ASSERT_TRUE(pointer::PressKeys({"F8"}));
    EXPECT_TRUE(QTest::qWaitFor([&built] { return built; }, 5000))
        << "the first F8 after Project > Open did nothing";
    prompt.VerifyDone();
    f9("Project > Open");

    // Save As from the Project menu on the keyboard: the next minor version typed, OK clicked.
    scopedReal.emplace(*real);
    EXPECT_TRUE(WalkTheProgramsWindows({"Alt_L+p", "a"}, [](QWidget& window) {
        auto* saveAs = dynamic_cast<workspace::TfmSaveAs*>(&window);
        if (!saveAs) return false;
        const auto clickInto = [](QWidget& control) {
            const QPoint at = control.mapToGlobal(control.rect().center());
            return pointer::LeftClickAt(at.x(), at.y()) &&
                   QTest::qWaitFor([&control] { return control.hasFocus(); }, 5000);
        };
        if (!clickInto(*saveAs->moDescription) || !pointer::PressKeys({"s", "e", "c", "o", "n", "d"}) ||
            !QTest::qWaitFor([saveAs] { return saveAs->moDescription->toPlainText() == "second"; }, 5000))
            return false;
        const QPoint ok = saveAs->btnOk->mapToGlobal(saveAs->btnOk->rect().center());
        return clickInto(*saveAs->SpinEdit2) && pointer::PressKeys({"Control_L+a", "1"}) &&
               QTest::qWaitFor([saveAs] { return saveAs->SpinEdit2->Value() == 1; }, 5000) &&
               pointer::LeftClickAt(ok.x(), ok.y());
    })) << "Project > Save As";
    scopedReal.reset();
    EXPECT_EQ(p.Logic().Settings().VersionNumber(), "01.01.00");
    f9("Project > Save As");
}

}  // namespace
}  // namespace qor::apps
