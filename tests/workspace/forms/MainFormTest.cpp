#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <future>
#include <vector>

#include "core/CommonRoutines.h"
#include "platform/ini/IniFile.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/QtApp.h"
#include "workspace/SingleInstance.h"
#include "workspace/WorkspaceFixture.h"
#include "workspace/forms/InstanceListener.h"
#include "workspace/forms/MainForm.h"

namespace qor::workspace {
namespace {

struct MainFormTest : ::testing::Test {
    MainFormTest() { qor::test::QtApp(); }
    // Two recent projects in TAV.INI: MALL 01.00.00, then PARK 02.00.00.
    void RecentMallAndPark() {
        ini::IniFile ini(ws.tavIni);
        ini.WriteString(kRecentSection, "Proj1", "MALL\\01.00.00");
        ini.WriteString(kRecentSection, "Proj2", "PARK\\02.00.00");
        ini.UpdateFile();
    }
    test::WorkspaceInstallation ws;
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped{prompt};
};

TEST_F(MainFormTest, AMenuEntryRunsItsRegisteredCommandWhichOpensItsWindowInTheHost) {
    core::SubsystemRegistry registry;
    registry.AddMenuCommand("EventHistory1", [] {
        auto* child = new QWidget;
        child->setObjectName("HistoryWindow");
        ui::MdiHost()->AddChild(child);
    });
    {
        TMainForm form({.tavIniPath = ws.tavIni, .registry = &registry});
        ASSERT_TRUE(form.Initialize());
        EXPECT_EQ(ui::MdiHost(), &form);
        EXPECT_FALSE(form.Action("DOVReport")->isEnabled());  // nobody registered it
        ASSERT_TRUE(form.Action("EventHistory1")->isEnabled());
        form.Action("EventHistory1")->trigger();
        ASSERT_EQ(form.ChildWindowCount(), 1);
        EXPECT_EQ(form.MdiArea()->subWindowList().front()->widget()->objectName(), "HistoryWindow");
        EXPECT_EQ(ui::MdiHost()->Window(), &form);
    }
    EXPECT_EQ(ui::MdiHost(), nullptr);  // gone with the window
}

// A command's run under its own modal window writes tables many times a second while it lets the window
// repaint; the menus, which nobody can reach under that window, follow what it wrote once it ends.
TEST_F(MainFormTest, TheMenusFollowWhatACommandWroteUnderItsModalWindowOnceItEnds) {
    core::SubsystemRegistry registry;
    TMainForm* main = nullptr;
    std::vector<bool> openDuring;
    registry.AddMenuCommand("EventHistory1", [&] {
        QDialog run(main);
        run.setWindowModality(Qt::ApplicationModal);
        run.show();
        ws.AddProject("MALL", "01.00.00");
        QApplication::processEvents();
        openDuring.push_back(main->Logic().State("Open1").enabled);
        run.hide();
        // Its last window gone, the command may still write before it returns.
        ws.AddProject("PARK", "01.00.00");
        QApplication::processEvents();
        openDuring.push_back(main->Logic().State("Open1").enabled);
    });
    TMainForm form({.tavIniPath = ws.tavIni, .registry = &registry});
    main = &form;
    ASSERT_TRUE(form.Initialize());
    form.show();
    QApplication::processEvents();
    ASSERT_FALSE(form.Logic().State("Open1").enabled);
    form.Action("EventHistory1")->trigger();
    EXPECT_EQ(openDuring, (std::vector<bool>{false, true}));
    QApplication::processEvents();
    EXPECT_TRUE(form.Logic().State("Open1").enabled) << "the command's end refreshes the menus";
}

TEST_F(MainFormTest, AChildThatClosesItselfTakesItsFrameAlong) {
    TMainForm form({.tavIniPath = ws.tavIni});
    ASSERT_TRUE(form.Initialize());
    form.show();
    struct Case {
        const char* how;
        std::function<void(QWidget&)> close;
    };
    QApplication::setActiveWindow(&form);
    for (const Case& c : {Case{"its own Close button", [](QWidget& w) { w.close(); }},
                          Case{"its frame's close", [](QWidget& w) { w.parentWidget()->close(); }},
                          // Ctrl+F4 typed where the keyboard is in the window, as a user closes it.
                          Case{"Ctrl+F4", [](QWidget& w) {
                                   QWidget* field = w.findChild<QLineEdit*>();
                                   field->setFocus();
                                   QTest::keyClick(field, Qt::Key_F4, Qt::ControlModifier);
                               }}}) {
        QPointer<QWidget> child = new QWidget;
        new QLineEdit(child);
        form.AddChild(child);
        ASSERT_EQ(form.ChildWindowCount(), 1) << c.how;
        c.close(*child);
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // No empty frame stays behind to count as an open window.
        EXPECT_EQ(form.ChildWindowCount(), 0) << c.how;
        EXPECT_TRUE(form.Logic().AllChildWindowsClosed()) << c.how;
        EXPECT_TRUE(child.isNull()) << c.how;
    }
}

// A window inside the main window whose place and size were kept from a larger screen, or a larger main
// window, opens within the room the main window has now: no larger, and wholly inside it.
TEST_F(MainFormTest, AChildKeptLargerOrFurtherOutThanTheAreaOpensWithinIt) {
    setenv("TAV_CONFIG_DIR", ws.config.Path().c_str(), 1);
    TMainForm form({.tavIniPath = ws.tavIni});
    ASSERT_TRUE(form.Initialize());
    form.resize(800, 600);
    form.show();
    QApplication::processEvents();
    const QRect area(QPoint(0, 0), form.MdiArea()->viewport()->size());
    struct Case {
        const char* how;
        QRect kept;
    };
    for (const Case& c : {Case{"larger than the area", QRect(0, 0, 1366, 900)},
                          Case{"past the area's corner", QRect(1000, 700, 300, 200)},
                          Case{"both", QRect(300, 100, 1300, 700)}}) {
        SCOPED_TRACE(c.how);
        ini::IniFile forms(core::FormsIniPath());
        forms.WriteInteger("QWidget", "State", 0);
        forms.WriteInteger("QWidget", "Left", c.kept.x());
        forms.WriteInteger("QWidget", "Top", c.kept.y());
        forms.WriteInteger("QWidget", "Width", c.kept.width());
        forms.WriteInteger("QWidget", "Height", c.kept.height());
        forms.UpdateFile();
        auto* child = new QWidget;
        form.AddChild(child);
        QApplication::processEvents();
        QMdiSubWindow* sub = form.MdiArea()->subWindowList().front();
        EXPECT_TRUE(area.contains(sub->geometry())) << sub->geometry().x() << ", " << sub->geometry().y()
                                                    << " " << sub->width() << " x " << sub->height();
        // As large as the room allows.
        EXPECT_EQ(sub->width(), std::min(c.kept.width(), area.width()));
        sub->close();
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    unsetenv("TAV_CONFIG_DIR");
}

TEST_F(MainFormTest, FreshInstallationShowsTheFrameWithProjectMenusDisabled) {
    TMainForm form({.tavIniPath = ws.tavIni});
    ASSERT_TRUE(form.Initialize());
    form.resize(900, 600);
    form.show();
    QApplication::processEvents();

    EXPECT_EQ(form.windowTitle(), "Qor3 Tavmaker");
    {
        // The desktop puts the program's name after the title: an open project's caption does not repeat
        // it in front.
        QGuiApplication::setApplicationDisplayName("Qor3 Tavmaker");
        form.SetCaption("Qor3 Tavmaker - MALL v. 01.00.00");
        EXPECT_EQ(form.windowTitle(), "MALL v. 01.00.00");
        form.SetCaption("Qor3 Tavmaker");
        EXPECT_EQ(form.windowTitle(), "Qor3 Tavmaker");
        QGuiApplication::setApplicationDisplayName(QString());
    }
    QStringList bar;
    for (QAction* a : form.menuBar()->actions()) bar << a->text();
    EXPECT_EQ(bar,
              (QStringList{"&Project", "&Configure", "&Rules", "&Tools", "R&eports", "&Options", "&Help"}));
    EXPECT_EQ(form.Action("New1")->shortcut(), QKeySequence("Ctrl+N"));
    EXPECT_EQ(form.Action("Cabinet1")->shortcut(), QKeySequence("F5"));
    EXPECT_EQ(form.Action("Delete1")->text(), "&Delete... ");
    for (const char* name :
         {"Configure1", "Rules1", "ToolsMenu", "ReportsMenu", "CreateEmbrixFiles1", "ExportBrevantFile1"})
        EXPECT_FALSE(form.Action(name)->isEnabled()) << name;
    // The project store is not there yet: its commands are shown disabled, never pretending to work.
    for (const char* name : {"New1", "Open1", "Save1", "SaveAs1", "miImport"})
        EXPECT_FALSE(form.Action(name)->isEnabled()) << name;
    EXPECT_TRUE(form.Action("Exit1")->isEnabled());

    // Opening the Project menu applies its rules: nothing to open in an empty project list.
    emit form.Menu("Project1")->aboutToShow();
    EXPECT_FALSE(form.Logic().State("Open1").enabled);
    EXPECT_FALSE(form.Logic().State("CloseMenuItem").enabled);
    EXPECT_TRUE(form.RecentActions().isEmpty());

    // The greeting panel stands centred, 20 pixels above the middle.
    QFrame* panel = form.GreetingPanel();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->x(), (form.width() - panel->width()) / 2);
    EXPECT_EQ(panel->y(), (form.height() - panel->height()) / 2 - 20);

    QImage shot = form.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 4)
        for (int x = 0; x < shot.width(); x += 4) colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 3) << "the window image is blank";
    if (const char* dir = std::getenv("QOR_SCREENSHOT_DIR")) shot.save(QString(dir) + "/main-window.png");

    prompt.VerifyDone();
}

TEST_F(MainFormTest, RecentEntriesFollowExit) {
    RecentMallAndPark();
    TMainForm form({.tavIniPath = ws.tavIni});
    ASSERT_TRUE(form.Initialize());
    auto actions = form.Menu("Project1")->actions();
    int exit = static_cast<int>(actions.indexOf(form.Action("Exit1")));
    ASSERT_GE(exit, 0);
    ASSERT_EQ(actions.size(), exit + 4);
    EXPECT_TRUE(actions[exit + 1]->isSeparator());
    EXPECT_EQ(actions[exit + 2]->text(), "&1 - MALL v. 01.00.00");
    EXPECT_EQ(actions[exit + 3]->text(), "&2 - PARK v. 02.00.00");
}

// The user's keys work on the menu that is open: nothing changes in it or in the menu bar until it has
// closed (a recent entry gone, the project's menus enabled), and then everything that changed meanwhile does.
TEST_F(MainFormTest, AnOpenMenuIsNotChangedUnderTheUserAndTakesTheChangesOnceClosed) {
    RecentMallAndPark();
    TMainForm form({.tavIniPath = ws.tavIni});
    ASSERT_TRUE(form.Initialize());
    form.show();
    QMenu* project = form.Menu("Project1");
    project->popup(form.mapToGlobal(QPoint(10, 10)));
    QApplication::processEvents();
    ASSERT_TRUE(project->isVisible());
    const QList<QAction*> shown = project->actions();
    ASSERT_EQ(form.RecentActions().size(), 3);

    form.Logic().RemoveRecentProject("PARK\\02.00.00");
    form.Logic().EnableProjectMenus(true);
    QApplication::processEvents();
    EXPECT_EQ(project->actions(), shown);
    EXPECT_FALSE(form.Action("Configure1")->isEnabled());

    project->hide();
    QApplication::processEvents();
    EXPECT_EQ(form.RecentActions().size(), 2);
    EXPECT_EQ(form.RecentActions().back()->text(), "&1 - MALL v. 01.00.00");
    EXPECT_TRUE(form.Action("Configure1")->isEnabled());
}

TEST_F(MainFormTest, MissingTavIniShowsTheMessageAndEnds) {
    std::filesystem::remove(ws.tavIni);
    TMainForm form({.tavIniPath = ws.tavIni});
    prompt.ExpectMessage("Could not find TAV.INI in Windows directory.").Kind(ui::MsgKind::Error);
    EXPECT_FALSE(form.Initialize());
    prompt.VerifyDone();
}

TEST_F(MainFormTest, ASecondStartBringsTheWindowForward) {
    qor::test::TempDir run;
    SingleInstance first(run.Path());
    ASSERT_TRUE(first.IsFirst());
    TMainForm form({.tavIniPath = ws.tavIni});
    ASSERT_TRUE(form.Initialize());
    InstanceListener listener(first);
    QSignalSpy spy(&listener, &InstanceListener::handOverRequested);
    QObject::connect(&listener, &InstanceListener::handOverRequested, &form, &TMainForm::BringToFront);

    SingleInstance second(run.Path());
    ASSERT_FALSE(second.IsFirst());
    // The start waits for the answer the window's event loop gives: it asks from a thread of its own.
    auto asked = std::async(std::launch::async, [&second] { return second.HandOver(); });
    EXPECT_TRUE(spy.wait(5000));
    EXPECT_TRUE(asked.get());
    EXPECT_EQ(spy.count(), 1);
}

}  // namespace
}  // namespace qor::workspace
