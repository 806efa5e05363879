// The session window offscreen on the network road: the route threads' callbacks reach the window
// through Qt's queue, and "NLP Error Recovery Choices" is answered through the prompt service.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimer>

#include "comms/NetworkFixture.h"
#include "comms/SessionFixture.h"
#include "comms/forms/CommSessionForm.h"
#include "comms/forms/NetworkForms.h"
#include "comms/network/NetworkRoad.h"
#include "support/QtApp.h"

namespace qor::comms::test {
namespace {

// Fixture for the session window's network tests. The constructor lays out one cabinet slot with a
// versioned device at address 100 and turns its type 0 row into a request, so a test need only
// choose a library with UseDax, open a window and start it.
class NetworkForms : public SessionFixture {
  protected:
    NetworkForms() {
        // The Qt application comes first because the tests build widgets, and Qt allows no widget
        // before a QApplication exists.
        qor::test::QtApp();
        SetSessionEventLoop(&loop);
        Module(1, 4, "Q-KEL", {1}, 0, 12);
        Add("KEL_3.DB", {{"CABINET_NO", 1}, {"SLOT_NO", 4}, {"DOV_SEQ_NO", 77}});
        Module(1, 4, "VYRO", {0, 1}, 100);
        // DOV_SEQ_NO 77 is the value shared with the KEL_3.DB row above, which ties this device
        // row to slot 4 of cabinet 1.
        Add("KEL_DEVICE.DB", {{"DOV_SEQ_NO", 77}, {"DEV_INDEX_NO", 1}, {"DEV_SERIAL_NO", "42"}});
        Exec("TAV_WORK",
             "update \"ACTVERS.DB\" set \"Action\" = 2 where \"Device Address\" = 100 and \"Data "
             "Type\" = 0");
    }
    ~NetworkForms() override {
        // The loop and the environment are set through free functions and so are not tied to this
        // object's life. Both are cleared here so that the next test does not inherit them or a
        // pointer to this fixture's loop.
        SetSessionEventLoop(nullptr);
        SetSessionEnvironment(std::nullopt);
    }
    // Starts from the fixture's standard environment and replaces just its network part with one
    // for the given library. The tests call it before they create the window.
    void UseDax(const std::filesystem::path& library) {
        SessionEnvironment env = Environment();
        env.network = lines.Environment(library);
        SetSessionEnvironment(env);
    }
    // Turns the session's loop and Qt's queue until `done`.
    bool RunWindow(const std::function<bool()>& done) {
        // The wait condition itself turns Qt's queue. Callbacks queued by the route threads are
        // delivered first and `done` is judged afterwards, so it sees their effects. Waiting on
        // the session's loop alone would leave them undelivered.
        return Run([&] {
            QApplication::processEvents();
            return done();
        });
    }
    // Joins the logic's state with what the user sees: the session is finished and idle, the Close
    // button is enabled and the network part has reported its end. Testing just one of these could
    // let a wait return while the others are still pending.
    static bool Ended(TfmCFStat& w) {
        return w.Logic().Finished() && !w.Logic().Busy() && w.CloseButton()->isEnabled() &&
               w.Logic().NetworkDone;
    }

    // Declared before `lines` so that it is destroyed after it and still exists while `lines` is
    // torn down.
    HangWatchdog watchdog;
    RouteLines lines;
};

TEST_F(NetworkForms, AVersionRequestRunsThroughTheRouteThreadAndShowsItsResult) {
    UseDax(QOR_DAX_LIBRARY);
    TfmCFStat window;
    ASSERT_TRUE(window.PrepareCommunications("Com1", 0, true, false, 38400, -1));
    window.show();
    ASSERT_TRUE(window.StartButton()->isEnabled());
    window.StartButton()->click();
    ASSERT_TRUE(RunWindow([&] { return Ended(window); }));
    EXPECT_EQ(window.Status()->text().toStdString(), "Communication completed. Select Close to leave form.");
    const std::string memo = window.Memo()->toPlainText().toStdString();
    EXPECT_NE(memo.find("*** Version Request : CAB1 * Q-KEL 4 * 100 ***"), std::string::npos) << memo;
    EXPECT_NE(memo.find("*** TASK COMPLETE ***"), std::string::npos);
    EXPECT_EQ(window.Families()->item(8, 2)->text().toStdString(), "1 (0)");
    EXPECT_EQ(Task(4, 0).first, kResultSuccess);
    window.CloseButton()->click();
}

TEST_F(NetworkForms, TheRecoveryChoicesWindowAbortsARouteWhoseServerCannotBeCreated) {
    UseDax("/nonexistent/libdax.so");
    TfmCFStat window;
    ASSERT_TRUE(window.PrepareCommunications("Com1", 0, true, false, 38400, -1));
    window.show();
    std::string why;
    // The answer is registered before Start is clicked because the window is asked for in the
    // middle of the run. The handler plays the user; its dynamic_cast to a reference throws if
    // another form arrives.
    prompt.ExpectModal("TfmRecoveryChoices", [&](ui::IModalForm& f) {
        auto& d = dynamic_cast<TfmRecoveryChoices&>(f);
        why = d.Why()->text().toStdString();
        EXPECT_EQ(d.windowTitle().toStdString(), "NLP Error Recovery Choices");
        EXPECT_TRUE(d.Choice(1)->isChecked());
        // Choice 1 is the preset, so the handler must move to choice 2 before OK. With that answer
        // the task ends as failed, as the result and the memo show below.
        d.Choice(2)->setChecked(true);
        d.OkButton()->click();
        return ui::ModalResult::OK;
    });
    window.StartButton()->click();
    // A filled `why` proves that the handler ran, so a run that ended without asking would not
    // satisfy the wait.
    ASSERT_TRUE(RunWindow([&] { return !why.empty() && Ended(window); }));
    // The library is named, so that it can be put back.
    EXPECT_EQ(why, "Unable to create Daxserver.\r\nThe file /nonexistent/libdax.so is not installed.");
    EXPECT_EQ(Task(4, 0).first, kResultFailed);
    EXPECT_NE(
        window.Memo()->toPlainText().toStdString().find("*** TASK FAILURE: Unable to create Daxserver."),
        std::string::npos);
}

TEST_F(NetworkForms, TheWindowStaysResponsiveWhileThePackagesAreBuiltAndItsCancelStopsTheBuild) {
    // A second device, at address 200 and with index 2 under the same sequence number 77, gives
    // the road two packages to build. With one there would be nothing left for the Cancel to stop.
    Module(1, 4, "PLAVEX", {0, 1}, 200);
    Add("KEL_DEVICE.DB", {{"DOV_SEQ_NO", 77}, {"DEV_INDEX_NO", 2}, {"DEV_SERIAL_NO", "43"}});
    Exec("TAV_WORK",
         "update \"ACTVERS.DB\" set \"Action\" = 2 where \"Device Address\" = 200 and \"Data Type\" = 0");
    UseDax(QOR_DAX_LIBRARY);
    TfmCFStat window;
    bool preparing = true, ranWhilePreparing = false;
    // A zero timer fires when Qt's queue is next processed. It can read `preparing` as true only
    // if PrepareCommunications itself turns the queue; fired later, it would store false.
    QTimer::singleShot(0, [&] { ranWhilePreparing = preparing; });
    QElapsedTimer preparation;
    preparation.start();
    ASSERT_TRUE(window.PrepareCommunications("Com1", 0, true, false, 38400, -1));
    preparing = false;
    EXPECT_TRUE(ranWhilePreparing);
    // The one pass with rows ends on a full gauge that stays up half a second.
    EXPECT_GE(preparation.elapsed(), 500);
    // Each matching gauge overwrites the flag, so the last one decides, and no match leaves it
    // false.
    bool sawFullGauge = false;
    for (const ui::ProgressRecord& gauge : prompt.Progresses())
        if (gauge.caption == "Preparing NLP Download Data...")
            sawFullGauge = gauge.position == 100 && gauge.closed;
    EXPECT_TRUE(sawFullGauge);
    window.show();
    // The user cancels from Qt's queue as soon as the road builds its packages.
    bool clicked = false;
    std::size_t builtWhenClicked = 0;
    QTimer user;
    user.setInterval(0);
    QObject::connect(&user, &QTimer::timeout, [&] {
        network::TNetworkRoad* road = window.Logic().NetworkRoad();
        // The timer keeps firing, so `clicked` makes this a single Cancel. The road is looked up
        // on each tick because it may not exist yet, and a tick before it has started does
        // nothing.
        if (clicked || !road || !road->Started()) return;
        clicked = true;
        // Counted before the click, so that comparing it with the count after the run shows
        // whether a package was added once Cancel was pressed.
        builtWhenClicked = road->Front().Packages().Count();
        window.CancelButton()->click();
    });
    user.start();
    window.StartButton()->click();
    ASSERT_TRUE(RunWindow(
        [&] { return clicked && window.Logic().NetworkDone && window.CloseButton()->isEnabled(); }));
    // The Cancel acted between the two packets: the second was never built, no route was started.
    EXPECT_EQ(builtWhenClicked, 1u);
    EXPECT_EQ(window.Logic().NetworkRoad()->Front().Packages().Count(), 1u);
    EXPECT_EQ(window.Logic().NetworkRoad()->Front().Scheduler().ThreadsStarted(), 0);
    EXPECT_EQ(lines.Threads(1), 0);
    EXPECT_EQ(window.Status()->text().toStdString(), "Communication cancelled. Select Close to leave form");
    EXPECT_NE(window.Memo()->toPlainText().toStdString().find("*** Communications Cancelled"),
              std::string::npos);
}

TEST_F(NetworkForms, TheRecoveryChoicesCloseThemselvesWithTheChoiceShown) {
    network::RecoveryChoicesRequest request;
    // The test calls Tick by hand, so no real time passes. From 2, the first Tick leaves 1 second
    // and result 0, still undecided; the second accepts the dialog and the checked choice 0 is
    // found in the request.
    request.autoCloseSeconds = 2;
    TfmRecoveryChoices dialog(request);
    dialog.Choice(0)->setChecked(true);
    dialog.Tick();
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(dialog.SecondsLeft(), 1);
    dialog.Tick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(request.choice, 0);
}

}  // namespace
}  // namespace qor::comms::test
