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
#include <string>

#include "ProgramRoad.h"
#include "core/CommonRoutines.h"
#include "paneldb/cpuimage/CabinetImages.h"
#include "platform/ui/QtPrompt.h"
#include "workspace/forms/ProjectParametersForm.h"

namespace qor::apps {
namespace {

using namespace road;

class KeyboardAfterErrorRoadTest : public ProgramTest {};

TEST_F(KeyboardAfterErrorRoadTest, TheMainWindowHasTheKeyboardAfterABuildStoppedByAnError) {
    ProgramInstallation installation;
    Program p(installation);
    p.Window().showMaximized();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.Window(), 5000));
    NewProject(prompt, p, "KEYS", "Keys1");
    AcceptParameters(prompt, p);
    if (auto* cabinets = p.Child<cabinet::TfmMainCabCfg>()) cabinets->btnCabCfgClose->click();
    Settle();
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

}  // namespace
}  // namespace qor::apps
