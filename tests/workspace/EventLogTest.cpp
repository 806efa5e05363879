/*
 * Checks where ApplicationExceptionHandler reports an exception: a row in the project's
 * COEVENT.DB, a line in the system log, an error box, or a mix of these. The fixture gives the
 * handler two hooks, one telling whether a project is open and one counting cursor resets. A test
 * scripts the box it expects, passes an exception to Handle, then looks at the table, the captured
 * log or the prompt's transcript.
 */
#include <gtest/gtest.h>

#include "WorkspaceFixture.h"
#include "core/ProgramException.h"
#include "platform/log/Log.h"
#include "platform/ui/ScriptedPrompt.h"
#include "workspace/EventLog.h"

namespace qor::workspace {
namespace {

struct EventLogTest : ::testing::Test {
    test::WorkspaceInstallation ws;
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped{prompt};
    bool projectOpen = true;
    int cursorResets = 0;
    // The hooks capture the fixture, not copies of its fields, so a test can change projectOpen
    // after the handler is built and the next Handle sees it.
    ApplicationExceptionHandler handler{{[this] { return projectOpen; }, [this] { ++cursorResets; }}};

    static std::exception_ptr Error(int mode) {
        return std::make_exception_ptr(
            core::EGeneralTavError("Cabinet 3 has no CPU.", "Rule Compile", 117, mode));
    }
};

TEST_F(EventLogTest, ReportModesDecideRowAndBox) {
    ws.PutEventLogInWork();
    struct Case {
        int mode;
        bool logged, shown;
    } cases[] = {{core::EGeneralTavError::kLogAndShow, true, true},
                 {core::EGeneralTavError::kShowOnly, false, true},
                 {core::EGeneralTavError::kLogOnly, true, false}};
    // A running total, because the table is not emptied between modes: 1 after kLogAndShow, still
    // 1 after kShowOnly, 2 after kLogOnly.
    std::int64_t rows = 0;
    for (const auto& c : cases) {
        if (c.shown)
            prompt.ExpectMessage("Cabinet 3 has no CPU.").Kind(ui::MsgKind::Error).Buttons(ui::MsgButton::OK);
        handler.Handle(Error(c.mode));
        prompt.VerifyDone();
        if (c.logged) ++rows;
        EXPECT_EQ(ws.RowCount("TAV_WORK", "COEVENT.DB"), rows) << "mode " << c.mode;
    }
    db::Table t("TAV_WORK", "COEVENT.DB");
    t.Open();
    t.First();
    EXPECT_EQ(t.FieldByName("Priority").AsInteger(), 1);
    EXPECT_EQ(t.FieldByName("Type").AsString(), "Rule Compile");
    EXPECT_EQ(t.FieldByName("Description").AsString(), "Cabinet 3 has no CPU.");
    EXPECT_EQ(t.FieldByName("Message Number").AsInteger(), 117);
    EXPECT_EQ(t.FieldByName("Date").AsString(), db::TimeStamp::Now().date.ToText());
    t.Close();
    // One reset per Handle call, including the mode that shows no box and the one that writes no
    // row.
    EXPECT_EQ(cursorResets, 3);
}

TEST_F(EventLogTest, WithoutAnOpenProjectTheRowGoesToTheSystemLog) {
    projectOpen = false;
    log::CaptureSink sink;
    prompt.ExpectMessage("Cabinet 3 has no CPU.").Kind(ui::MsgKind::Error);
    handler.Handle(Error(core::EGeneralTavError::kLogAndShow));
    prompt.VerifyDone();
    EXPECT_TRUE(sink.Contains(log::Level::kError, "Rule Compile #117: Cabinet 3 has no CPU."));
}

TEST_F(EventLogTest, AProjectWithoutItsEventLogDoesNotBreakTheHandler) {
    // Open, but the work directory holds no COEVENT.DB (a damaged or half-copied project).
    log::CaptureSink sink;
    handler.Handle(Error(core::EGeneralTavError::kLogOnly));
    // Failing to write the row must not turn a log-only error into a box; the text goes to the
    // system log instead.
    EXPECT_TRUE(prompt.Transcript().empty());
    EXPECT_TRUE(sink.Contains(log::Level::kError, "Cabinet 3 has no CPU."));
}

TEST_F(EventLogTest, OtherExceptionsAreOnlyShown) {
    // With the table in place, a count of 0 means the handler chose not to write a row.
    ws.PutEventLogInWork();
    prompt.ExpectMessage("disk full").Kind(ui::MsgKind::Error).Buttons(ui::MsgButton::OK);
    handler.Handle(std::make_exception_ptr(std::runtime_error("disk full")));
    prompt.VerifyDone();
    EXPECT_EQ(ws.RowCount("TAV_WORK", "COEVENT.DB"), 0);
    bool beeped = false;
    for (const auto& r : prompt.Transcript()) beeped = beeped || r.call == ui::PromptCall::Beep;
    EXPECT_TRUE(beeped);
}

// A failure while an error is handled (here the hook that puts the cursor back) is logged with its cause, and
// the error itself is still shown and logged.
TEST_F(EventLogTest, AFailureWhileAnErrorIsHandledIsLoggedWithItsCause) {
    // Reporting no open project sends the error to the system log, so the sink receives both the
    // hook's failure and the original error.
    ApplicationExceptionHandler failing{
        {[] { return false; }, [] { throw std::runtime_error("no cursor"); }}};
    log::CaptureSink sink;
    prompt.ExpectMessage("Cabinet 3 has no CPU.").Kind(ui::MsgKind::Error);
    failing.Handle(Error(core::EGeneralTavError::kLogAndShow));
    prompt.VerifyDone();
    EXPECT_TRUE(sink.Contains(log::Level::kError, "The cursor was not restored: no cursor"));
    EXPECT_TRUE(sink.Contains(log::Level::kError, "Rule Compile #117: Cabinet 3 has no CPU."));
}

}  // namespace
}  // namespace qor::workspace
