// The conversion window and the verify window, offscreen, driven through the prompt service.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <stdexcept>

#include "platform/db/Session.h"
#include "platform/db/Table.h"
#include "platform/log/Log.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/QtApp.h"
#include "workspace/OpenUpgrades.h"
#include "workspace/WorkspaceFixture.h"
#include "workspace/forms/ConversionForms.h"

namespace qor::workspace {
namespace {

// Member order matters: scoped is declared after prompt and so is destroyed first, while the
// prompt it refers to still exists.
struct ConversionFormsFixture : ::testing::Test {
    // Qt needs its application object before a widget is built, and the tests build their windows
    // only after this constructor.
    ConversionFormsFixture() { qor::test::QtApp(); }
    test::WorkspaceInstallation ws;
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped{prompt};

    // Adds one link of the conversion chain to Convert.DB: the routine named by function takes a
    // project from one version to the next.
    void Chain(const char* from, const char* function, const char* to) {
        db::Table t("TAV_GLOBAL", "Convert.DB");
        t.Open();
        t.Append();
        t.FieldByName("Current Version").SetAsString(from);
        t.FieldByName("Conversion Function").SetAsString(function);
        t.FieldByName("New Version").SetAsString(to);
        t.Post();
        t.Close();
    }
};

// Both cases start at 03.50.00. The target 03.60.00 needs only the JUSTBUMP link, which succeeds;
// 03.70.00 also needs the NOSUCH link, which fails, so the button reads "ERROR" and no countdown
// is shown.
TEST_F(ConversionFormsFixture, TheWindowRunsTheChainAndClosesItselfOrShowsError) {
    Chain("03.50.00", "JUSTBUMP", "03.60.00");
    Chain("03.60.00", "NOSUCH", "03.70.00");
    struct Case {
        const char* target;
        const char* caption;
        bool countdown;
    };
    for (const Case& c : {Case{"03.60.00", "OK", true}, Case{"03.70.00", "ERROR", false}}) {
        SCOPED_TRACE(c.target);
        TProjectConversion conversion;
        conversion.Prepare(ws.inst.Root(), "PLANT", "01.00.00", ws.inst.Work(), "03.50.00", c.target);
        ProjectConversionForm form(conversion);
        prompt.ExpectModal("TfmProjectConversion", [&](ui::IModalForm& f) {
            auto& w = dynamic_cast<ProjectConversionForm&>(f);
            EXPECT_FALSE(w.OkButton()->isEnabled());
            // Calling the timer's handler directly runs the whole chain before it returns, so the
            // button can be checked on the next line without an event loop.
            w.TimerTimer();
            EXPECT_TRUE(w.OkButton()->isEnabled());
            EXPECT_EQ(w.OkButton()->text().toStdString(), c.caption);
            EXPECT_TRUE(w.Status()->toPlainText().startsWith("Converting project from 03.50.00 to 03.60.00"));
            // isHidden reads the label's own state, whereas isVisible would also be false whenever
            // the window around it is not shown.
            EXPECT_EQ(!w.SecondLabel()->isHidden(), c.countdown);
            if (c.countdown) {
                EXPECT_EQ(w.SecondLabel()->text(), "30");
                // Thirty ticks by hand take the label from 30 to 0 without the test waiting for
                // real time to pass.
                for (int i = 0; i < 30; ++i) w.TimeoutTimerTimer();
                EXPECT_EQ(w.SecondLabel()->text(), "0");
                return ui::ModalResult::Cancel;
            }
            return conversion.OkResult();
        });
        ui::Prompt().RunModal(form);
        prompt.VerifyDone();
    }
}

TEST_F(ConversionFormsFixture, AFailedStepShowsTheWindowsOwnLinesAndLogsItsCause) {
    Chain("03.50.00", "V036000", "03.60.00");
    // A registry of the test's own ties V036000 to a routine that throws, so the failure comes at
    // a known step with a known text.
    ConversionRoutineRegistry routines;
    routines.Set("V036000", [](TProjectConversion&) -> bool { throw std::runtime_error("disk full"); });
    TProjectConversion conversion(db::Session::Default(), routines);
    conversion.Prepare(ws.inst.Root(), "PLANT", "01.00.00", ws.inst.Work(), "03.50.00", "03.60.00");
    ProjectConversionForm form(conversion);
    // Has to exist before the window runs, as the entries checked at the end are logged during the
    // conversion.
    log::CaptureSink logged;
    prompt.ExpectModal("TfmProjectConversion", [&](ui::IModalForm& f) {
        auto& w = dynamic_cast<ProjectConversionForm&>(f);
        w.TimerTimer();
        // The whole text is compared, which also proves that the exception's "disk full" does not
        // reach the window; it is looked for in the log instead.
        EXPECT_EQ(w.Status()->toPlainText().toStdString(),
                  "Converting project from 03.50.00 to 03.60.00\n\n  An error has occurred during project "
                  "conversion!\n  Project files may be corrupt!");
        return conversion.OkResult();
    });
    ui::Prompt().RunModal(form);
    prompt.VerifyDone();
    EXPECT_TRUE(logged.Contains(log::Level::kError, "disk full"));
    EXPECT_TRUE(logged.Contains(log::Level::kInfo, "put back"));
}

TEST_F(ConversionFormsFixture, TheVerifyWindowShowsTheLogAndWaitsForClose) {
    ProjectVerifyForm form;
    TProjectVerify verify(ws.inst.Work(), ws.inst.Global());
    verify.SetView(&form);
    form.show();
    // The user clicks Close as soon as it can be clicked.
    QTimer clicker;
    int clicks = 0;
    // Runs on timer ticks while RunPass is still at work, which therefore has to let Qt handle
    // events as it waits for Close.
    QObject::connect(&clicker, &QTimer::timeout, &form, [&] {
        if (form.CloseButton()->isEnabled()) {
            ++clicks;
            form.CloseButton()->click();
        }
    });
    clicker.start(5);
    verify.RunPass(1);
    clicker.stop();
    // One click is enough to let the pass end, and the button does not stay enabled for a later
    // tick to click it again.
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(form.CloseButton()->isEnabled());
    const QString log = form.Log()->toPlainText();
    // The test never calls PutSkeletonInWork, so the pass finds no ACTMOD.DB in WORK and its
    // closing line reports errors.
    EXPECT_TRUE(log.contains("*** Table ACTMOD.DB NOT Found in WORK Directory ***"));
    EXPECT_TRUE(log.endsWith("Project Verify and Repair completed with ERRORs!"));
}

}  // namespace
}  // namespace qor::workspace
