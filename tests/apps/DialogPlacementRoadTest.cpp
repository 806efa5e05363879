// Where the windows of a compile and a database build open on a desktop whose panels take the screen's top
// and left edges, so that the room the window manager gives windows does not start at the screen's corner
// (registered as DialogPlacementUnderWindowManager, with openbox keeping that room free): each opens over
// the main window, not in the top-left corner of the room. Walked as the user meets them: the compile with
// the build its question offers, then Build > All Databases picked from the menu and by its key, again and
// again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <string>
#include <vector>

#include "ProgramRoad.h"
#include "core/controls/MessageDlg.h"
#include "platform/ui/QtPrompt.h"

namespace qor::apps {
namespace {

using namespace road;

// The windows looked at: by their class, with their own area as they first came on the screen.
const char* const kLookedAt[] = {"qor::rules::TfmRuleCompile", "qor::paneldb::TfmConversionProgress"};

class FirstPlaces final : public QObject {
  public:
    FirstPlaces() { QApplication::instance()->installEventFilter(this); }
    ~FirstPlaces() override { QApplication::instance()->removeEventFilter(this); }
    struct Place {
        std::string window;
        QRect at, frame;
    };
    std::vector<Place> places;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* shown = qobject_cast<QWindow*>(watched);
        if (event->type() != QEvent::Expose || !shown || !shown->isExposed()) return false;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->windowHandle() != shown || w->property("placeSeen").toBool()) continue;
            for (const char* name : kLookedAt)
                if (name == std::string(w->metaObject()->className())) {
                    w->setProperty("placeSeen", true);
                    places.push_back({name, w->geometry(), w->frameGeometry()});
                }
        }
        return false;
    }
};

class DialogPlacementRoadTest : public ProgramTest {};

TEST_F(DialogPlacementRoadTest, CompileAndBuildWindowsOpenOverTheMainWindow) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "placement is looked at on a real X display only";
    ProgramInstallation installation;
    Program p(installation);
    // The window manager keeps the panels' room once it runs.
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(
        QTest::qWaitFor([screen] { return screen->availableGeometry().topLeft() != QPoint(0, 0); }, 5000))
        << "the desktop has no panels at its top and left edges";
    const QRect room = screen->availableGeometry();
    // Not maximised, away from the room's corner: a window in the corner is then nowhere near its centre.
    p.Window().setGeometry(room.left() + 200, room.top() + 80, 900, 560);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.Window(), 5000));
    NewProject(prompt, p, "PLACE", "Place1");
    AcceptParameters(prompt, p);
    if (auto* cabinets = p.Child<cabinet::TfmMainCabCfg>()) cabinets->btnCabCfgClose->click();
    Settle();
    TypeRules(prompt, p, "[R1] SYSTEMRESET: SILENCE;\n");

    // From here the windows and boxes are the program's own: the compile's question is answered Yes (the
    // build it offers), any other No or OK, and each build's window left with Done once it is through.
    ui::QtPrompt real("Qor3 Tavmaker", &p.Window());
    ui::ScopedPrompt scopedReal(real);
    FirstPlaces first;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->windowHandle() || !w->windowHandle()->isExposed()) return;
        if (auto* box = qobject_cast<core::TfMsgDlg*>(w)) {
            const bool build = box->Text().find("Rule Compilation has completed") != std::string::npos;
            for (QPushButton* b : box->Buttons())
                if (b->text() == (build ? "&Yes" : "&No") || b->text() == "OK" || b->text() == "&OK")
                    return b->click();
        }
        for (QPushButton* b : w->findChildren<QPushButton*>())
            if (b->text() == "Done" && b->isVisible()) return b->click();
    });
    user.start(20);
    p.Pick("Compile1");
    p.Pick("muCreateAllDatabases");
    for (int again = 0; again < 2; ++again) {
        QTest::keyClick(&p.Window(), Qt::Key_F8);
        Settle();
    }
    user.stop();

    const QPoint over = p.Window().geometry().center();
    int conversions = 0;
    for (const auto& [window, at, frame] : first.places) {
        conversions += window == kLookedAt[1];
        // Its centre on the main window's, give or take the frame the desktop draws around it.
        EXPECT_LE((at.center() - over).manhattanLength(), 24)
            << window << " opened at " << at.x() << "," << at.y() << " " << at.width() << "x" << at.height()
            << ", not over the main window at " << p.Window().x() << "," << p.Window().y();
        EXPECT_FALSE(frame.topLeft() == room.topLeft()) << window << " opened in the room's top-left corner";
    }
    EXPECT_EQ(conversions, 4) << "the build's window opened " << conversions << " times, not 4";
}

}  // namespace
}  // namespace qor::apps
