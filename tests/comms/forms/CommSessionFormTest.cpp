// The session window offscreen, from the task list's Download to the results in its grid, with the
// module stand-in on a pseudo-terminal and the loop on a manual clock; and the clock forms.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

#include "comms/SessionFixture.h"
#include "comms/forms/CommSessionForm.h"
#include "comms/forms/TaskListForm.h"
#include "core/ProjectData.h"
#include "support/QtApp.h"

namespace qor::comms::test {
namespace {

// Runs whole communication sessions through the real windows and checks what they show and what
// the module received. The fixture hands the session code its event loop and a port map that leads
// Com2 to the pseudo-terminal, and takes both back afterwards. Each test queues its modal handlers
// before the click that opens the dialog, drives the loop with Run until the session has finished,
// and then checks the texts the handlers copied out.
class CommSessionForms : public SessionFixture {
  protected:
    CommSessionForms() {
        qor::test::QtApp();
        SetSessionEventLoop(&loop);
        SessionEnvironment env = Environment();
        env.ports = serial::PortMap{{2, pty.slavePath}};  // the project's port is Com2
        SetSessionEnvironment(env);
    }
    ~CommSessionForms() override {
        // Both settings outlive a single test, so they are reset here; otherwise a later test
        // would find a loop and a port that are gone.
        SetSessionEventLoop(nullptr);
        SetSessionEnvironment(std::nullopt);
    }
};

TEST_F(CommSessionForms, TheTaskListsMarkedTasksRunToTheModuleAndTheirResultsShowThere) {
    Mark("\"Slot Position\" = 1 and \"Data Type\" = 1");
    Mark("\"Slot Position\" = 5");
    TfmXCPUI list;
    list.show();
    std::string status, families, history;
    // Registered before the Download click, because the handler plays the user while that click is
    // still being processed.
    prompt.ExpectModal("TfmCFStat", [&](ui::IModalForm& f) {
        auto& window = dynamic_cast<TfmCFStat&>(f);
        EXPECT_EQ(window.windowTitle().toStdString(), "DOV Communications");
        EXPECT_TRUE(window.StartButton()->isEnabled());
        window.StartButton()->click();
        EXPECT_FALSE(window.CloseButton()->isEnabled());  // not while the session runs
        // Waits for the button as well as the logic: Qt ignores click() on a disabled button, so
        // the closing click below would do nothing.
        EXPECT_TRUE(Run([&] { return window.Logic().Finished() && window.CloseButton()->isEnabled(); }));
        status = window.Status()->text().toStdString();
        families = window.Families()->item(1, 2)->text().toStdString() + "/" +
                   window.Families()->item(2, 2)->text().toStdString();
        history = window.Memo()->toPlainText().toStdString();
        window.SaveHistoryAction()->trigger();
        window.CloseButton()->click();
        return ui::ModalResult::Cancel;
    });
    list.DownloadButton()->click();
    prompt.VerifyDone();
    EXPECT_EQ(status, "Communication completed. Select Close to leave form.");
    EXPECT_EQ(families, "1/1");
    EXPECT_NE(history.find("==> Cab1.bin (CAB1,Q-CPU 1,10)"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(docs.Path() / "CommHist.txt"));
    // The grid shows the tasks done: no action left.
    int done = 0;
    // This is the same list window that started the session, so the count also shows that its grid
    // was refreshed. Each comparison adds 0 or 1.
    for (int r = 0; r < list.Grid()->rowCount(); ++r)
        if (list.Grid()->item(r, TfmXCPUI::kColDataType)->text() == "Database")
            done += list.Grid()->item(r, TfmXCPUI::kColAction)->text() == "None";
    EXPECT_EQ(done, 3);
    EXPECT_EQ(Task(1, 1), std::make_pair(kResultSuccess, 0));
    EXPECT_EQ(Task(5, 1), std::make_pair(kResultSuccess, 0));
}

TEST_F(CommSessionForms, TheClockFormShowsTheDifferenceChoosesAZoneAndSynchronizes) {
    Mark("\"Slot Position\" = 1 and \"Data Type\" = 1", 2);
    auto& project = core::ProjectData();
    project.PostCommTimeCheck = true;
    project.TimeZoneBias = 60;
    project.TimeZoneName = "Somewhere & Else";
    // The module is 7200 + 125 = 7325 s ahead of now. The form is expected to show 3725 s, which
    // is 1 h 2 min 5 s: 3600 s less, as much as the 60-minute bias set above.
    panel.panelTime = static_cast<std::uint32_t>(now + 2 * 3600 + 125);
    TfmCFStat window;
    ASSERT_TRUE(window.PrepareCommunications("Com2", 0, true, false, 38400, -1));
    std::string outOfSynch, bias, zone;
    prompt.ExpectModal("TfmTimeDateSync", [&](ui::IModalForm& f) {
        auto& form = dynamic_cast<TfmTimeDateSync&>(f);
        outOfSynch = form.OutOfSynch()->text().toStdString();
        // The label holds the name's ampersand doubled, since Qt can take a single one as a
        // mnemonic mark. The check for a changed zone at the end must use the doubled form too, or
        // it would pass even with the old zone.
        EXPECT_EQ(form.CpuZone()->text().toStdString(), "Somewhere && Else");
        prompt.ExpectModal("TfmSelectTimeZone", [](ui::IModalForm& z) {
            auto& zones = dynamic_cast<TfmSelectTimeZone&>(z);
            // Takes whichever zone is last, so the checks below ask only that the name and bias
            // differ from the project's.
            zones.Zones()->setCurrentIndex(zones.Zones()->count() - 1);
            return ui::ModalResult::OK;
        });
        form.ZoneButton()->click();
        bias = form.Bias()->text().toStdString();
        zone = form.CpuZone()->text().toStdString();
        // The PC's own clock is set outside this program; the CPU's time is asked again.
        prompt.ExpectMessageContaining("set outside this program");
        // Counted before the click, so that the wait ends on a new request and not on one already
        // recorded.
        const std::size_t asked = CountRequests('T');
        form.AdjustButton()->click();
        EXPECT_TRUE(Run([&] { return CountRequests('T') > asked; }));
        form.SynchronizeButton()->click();
        return ui::ModalResult::OK;
    });
    window.StartButton()->click();
    ASSERT_TRUE(Run([&] { return window.Logic().Finished() && window.CloseButton()->isEnabled(); }));
    prompt.VerifyDone();
    EXPECT_EQ(outOfSynch, "01 Hour 02 Minutes 05 Seconds ");
    EXPECT_FALSE(zone.empty());
    EXPECT_NE(zone, "Somewhere && Else");
    EXPECT_NE(bias, "01:00 (HH:MM)");
    std::size_t sets = 0;
    // Requests that ask for the time begin with 'T' as well; the length of six and the 1 in second
    // place pick out those that set it. One in total means that Adjust and Synchronize did not
    // both send one.
    for (const auto& r : panel.Requests()) sets += r.size() == 6 && r[0] == 'T' && r[1] == 1;
    EXPECT_EQ(sets, 1u);
    EXPECT_EQ(window.Status()->text().toStdString(), "Communication completed. Select Close to leave form.");
}

}  // namespace
}  // namespace qor::comms::test
