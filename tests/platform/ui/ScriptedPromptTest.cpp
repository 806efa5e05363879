/*
 * Scripts the answers to message boxes, input queries, file dialogs, modal forms and progress
 * windows, then raises those prompts and checks what came back. A test first queues expectations
 * on a ScriptedPrompt with the Expect, Answer and Cancel calls; the prompts raised afterwards use
 * them up in queue order. A prompt that does not fit throws UnexpectedPrompt, and its text stays
 * available from Failure(). Prompts leave records in Transcript(), while progress windows are read
 * back from Progresses(). VerifyDone() comes last, because it throws if a failure was kept or an
 * expectation was not met.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/ui/ScriptedPrompt.h"
#include "support/TempDir.h"

namespace qor::ui {
namespace {

using B = MsgButton;

// Runs `f`, which must throw UnexpectedPrompt, and returns the exception's text.
template <typename F>
std::string Refusal(F&& f) {
    // Only UnexpectedPrompt is caught, so an exception of another type escapes to GoogleTest and
    // fails the test there.
    try {
        f();
    } catch (const UnexpectedPrompt& e) {
        return e.what();
    }
    // ADD_FAILURE records the failure and carries on. A fatal FAIL() would not compile here, since
    // it returns without a value and this function returns a string.
    ADD_FAILURE() << "the prompt was answered";
    return {};
}

bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

TEST(ScriptedPromptTest, AnswersInOrderAndRecordsWhatWasAsked) {
    ScriptedPrompt prompt;
    prompt.SetAppTitle("Q-Tav");
    // The chained calls narrow the expectation just queued. What is left out is not compared:
    // "Delete it?" below sets no kind and still accepts a Warning box.
    prompt.ExpectMessage("Save changes to project DEMO?", ModalResult::No)
        .Kind(MsgKind::Confirmation)
        .Buttons(B::YesNoCancel);
    prompt.ExpectMessageContaining("not found", ModalResult::OK).Kind(MsgKind::Error);
    prompt.ExpectMessage("Delete it?", ModalResult::Retry).Caption("Cleanup");
    prompt.ExpectMessage("Done.");

    // No default button is passed, so the first one of the set is recorded: Yes for YesNoCancel
    // here, and Abort for AbortRetryIgnore further down.
    EXPECT_EQ(prompt.MessageDlg("Save changes to project DEMO?", MsgKind::Confirmation, B::YesNoCancel),
              ModalResult::No);
    // A beep needs no expectation but takes its own place in the transcript. That is why four
    // messages give five records, and why Messages() still returns four texts.
    prompt.Beep();
    EXPECT_EQ(prompt.MessageDlg("File /w/L03121/X.RCV not found.", MsgKind::Error, B::OK, B::OK),
              ModalResult::OK);
    EXPECT_EQ(prompt.MessageBox("Delete it?", "Cleanup", MsgKind::Warning, B::AbortRetryIgnore),
              ModalResult::Retry);
    prompt.ShowMessage("Done.");

    const auto& t = prompt.Transcript();
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(t[0].call, PromptCall::MessageDlg);
    // MessageDlg takes its caption from the kind (Confirmation gives "Confirm"), MessageBox uses
    // the caption it is handed, and ShowMessage falls back to the title from SetAppTitle.
    EXPECT_EQ(t[0].caption, "Confirm");
    EXPECT_EQ(t[0].defaultButton, B::Yes);
    EXPECT_EQ(t[0].answer, "No");
    EXPECT_EQ(t[1].call, PromptCall::Beep);
    EXPECT_EQ(t[2].caption, "Error");
    EXPECT_EQ(t[3].call, PromptCall::MessageBox);
    EXPECT_EQ(t[3].caption, "Cleanup");
    EXPECT_EQ(t[3].defaultButton, B::Abort);
    EXPECT_EQ(t[4].call, PromptCall::ShowMessage);
    EXPECT_EQ(t[4].caption, "Q-Tav");
    EXPECT_EQ(t[4].buttons, B::OK);
    EXPECT_EQ(prompt.Messages(),
              (std::vector<std::string>{"Save changes to project DEMO?", "File /w/L03121/X.RCV not found.",
                                        "Delete it?", "Done."}));
    EXPECT_TRUE(prompt.Failure().empty());
    EXPECT_NO_THROW(prompt.VerifyDone());
}

TEST(ScriptedPromptTest, UnscriptedPromptFailsWithItsText) {
    ScriptedPrompt prompt;
    const std::string what =
        Refusal([&] { prompt.MessageDlg("All Tav windows must be closed.", MsgKind::Information, B::OK); });
    EXPECT_TRUE(Contains(what, "\"All Tav windows must be closed.\"")) << what;
    EXPECT_TRUE(Contains(what, "no prompt was scripted")) << what;
    // The refused prompt is recorded too, with a marker in place of an answer, so the transcript
    // shows where the run went wrong.
    ASSERT_EQ(prompt.Transcript().size(), 1u);
    EXPECT_EQ(prompt.Transcript()[0].answer, "<unexpected>");
}

TEST(ScriptedPromptTest, MismatchesFailAndNameBothSides) {
    // One row of the table: `script` queues the expectation, `show` raises a prompt that breaks it
    // in a single respect, and `mentions` is a piece of text the refusal must contain.
    struct Case {
        const char* name;
        std::function<void(ScriptedPrompt&)> script;
        std::function<void(ScriptedPrompt&)> show;
        const char* mentions;
    };
    // Texts are compared whole, so a missing full stop is enough to fail. The substring form is
    // just as literal: "Last export attempt failed" does not contain "exported".
    const Case cases[] = {
        {"text differs", [](auto& p) { p.ExpectMessage("Project saved."); },
         [](auto& p) { p.MessageDlg("Project saved", MsgKind::Information, B::OK); }, "\"Project saved.\""},
        {"substring missing", [](auto& p) { p.ExpectMessageContaining("exported"); },
         [](auto& p) { p.MessageDlg("Last export attempt failed", MsgKind::Error, B::OK); }, "containing"},
        {"kind differs", [](auto& p) { p.ExpectMessage("Stop?").Kind(MsgKind::Warning); },
         [](auto& p) { p.MessageDlg("Stop?", MsgKind::Error, B::OK); }, "kind Warning"},
        {"buttons differ", [](auto& p) { p.ExpectMessage("Stop?", ModalResult::Yes).Buttons(B::YesNo); },
         [](auto& p) { p.MessageDlg("Stop?", MsgKind::Warning, B::YesNoCancel); }, "buttons [Yes|No]"},
        {"default differs", [](auto& p) { p.ExpectMessage("Stop?", ModalResult::Yes).Default(B::No); },
         [](auto& p) { p.MessageDlg("Stop?", MsgKind::Warning, B::YesNo); }, "default [No]"},
        {"answer not offered", [](auto& p) { p.ExpectMessage("Stop?", ModalResult::Cancel); },
         [](auto& p) { p.MessageDlg("Stop?", MsgKind::Warning, B::YesNo); }, "does not offer"},
        // A question shown as a notice, even one the script expects: the box's title and icon are wrong.
        {"question as a notice", [](auto& p) { p.ExpectMessage("Continue?", ModalResult::Yes); },
         [](auto& p) { p.MessageDlg("Continue?", MsgKind::Information, B::YesNo); },
         "a question under the Information title"},
        {"question box as a notice", [](auto& p) { p.ExpectMessage("Delete?", ModalResult::Yes); },
         [](auto& p) { p.MessageBox("Delete?", "Rails", MsgKind::Information, B::Yes | B::Cancel); },
         "a question under the Information title"},
        {"other prompt kind", [](auto& p) { p.AnswerInput("X"); }, [](auto& p) { p.ShowMessage("Stop?"); },
         "expected input query"},
        {"modal form differs", [](auto& p) { p.ExpectModal("TfmSaveAs", ModalResult::OK); },
         [](auto& p) {
             struct Form : IModalForm {
                 std::string FormName() const override { return "TfmSaveProject"; }
             } form;
             p.RunModal(form);
         },
         "TfmSaveAs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new prompt for each row, because the first failure is kept and would otherwise show up
        // in the rows after it.
        ScriptedPrompt prompt;
        c.script(prompt);
        const std::string what = Refusal([&] { c.show(prompt); });
        EXPECT_TRUE(Contains(what, c.mentions)) << what;
        EXPECT_EQ(prompt.Failure(), what);
    }
}

// Code that catches every exception (and shows it in an error box of its own) must not hide a fault.
TEST(ScriptedPromptTest, FirstFailureSurvivesCodeThatSwallowsIt) {
    ScriptedPrompt prompt;
    prompt.ExpectMessage("Next step?", ModalResult::Yes);
    // Stands for application code with a catch-all handler. The mismatch is thrown and swallowed
    // here, so only the text kept inside the prompt can still reveal it.
    try {
        prompt.MessageDlg("Unexpected", MsgKind::Error, B::OK);
    } catch (const std::exception&) {
    }
    EXPECT_TRUE(Contains(prompt.Failure(), "\"Unexpected\""));
    // "Next step?" was never shown either, yet the kept failure must appear in the text, since it
    // is the cause and the unmet expectation may be a mere consequence.
    const std::string what = Refusal([&] { prompt.VerifyDone(); });
    EXPECT_TRUE(Contains(what, "\"Unexpected\"")) << what;
}

TEST(ScriptedPromptTest, VerifyDoneListsExpectationsNeverShown) {
    ScriptedPrompt prompt;
    prompt.ExpectMessage("Shown.");
    prompt.ExpectMessage("Never shown.", ModalResult::Yes);
    prompt.CancelSaveFile().Caption("Select Folder for Export");
    prompt.ShowMessage("Shown.");
    // Pending() describes the expectations still unused, in script order. The first one was met by
    // ShowMessage, which leaves two of the three.
    const auto pending = prompt.Pending();
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_TRUE(Contains(pending[0], "\"Never shown.\"")) << pending[0];
    EXPECT_TRUE(Contains(pending[1], "save dialog")) << pending[1];
    const std::string what = Refusal([&] { prompt.VerifyDone(); });
    EXPECT_TRUE(Contains(what, "Select Folder for Export")) << what;
}

// A notice waits for nobody: it needs no expectation, one expected must be the next one told, and a box
// shown where a notice was expected fails.
TEST(ScriptedPromptTest, NoticesAreRecordedAndMeetTheirExpectations) {
    ScriptedPrompt prompt;
    // Nothing is queued yet, and the notice passes all the same. A message box at this point would
    // be refused.
    prompt.Notice("First.", MsgKind::Warning);
    prompt.ExpectNoticeContaining("cond").Kind(MsgKind::Information);
    prompt.Notice("Second.", MsgKind::Information);
    prompt.VerifyDone();
    EXPECT_EQ(prompt.Notices(), (std::vector<std::string>{"First.", "Second."}));
    EXPECT_EQ(prompt.Messages(), std::vector<std::string>{});
    EXPECT_EQ(Describe(prompt.Transcript().back()), "Notice Information \"Second.\"");

    prompt.ExpectNotice("Third.");
    // The wrong notice does not throw at the call, or the test would end here. The missed
    // expectation comes to light only in VerifyDone().
    prompt.Notice("Other.", MsgKind::Warning);
    EXPECT_TRUE(Contains(Refusal([&] { prompt.VerifyDone(); }), "expected notice \"Third.\""));

    ScriptedPrompt boxed;
    boxed.ExpectNotice("Too long.");
    EXPECT_TRUE(Contains(Refusal([&] { boxed.MessageDlg("Too long.", MsgKind::Warning, B::OK); }),
                         "expected notice"));
}

TEST(ScriptedPromptTest, InputQueryAnswersOrCancels) {
    ScriptedPrompt prompt;
    prompt.AnswerInput("LIB_1").Caption("Library Label").Text("Enter Label for the Library");
    prompt.CancelInput();

    // The string passed by reference is both the initial text and the place for the answer. A
    // scripted answer overwrites it; a cancelled query must leave it as it was, as `secret` shows.
    std::string label = "Lib_";
    EXPECT_TRUE(prompt.InputQuery("Library Label", "Enter Label for the Library", label));
    EXPECT_EQ(label, "LIB_1");
    std::string secret = "old";
    EXPECT_FALSE(prompt.InputQuery("Password", "Project password", secret, true));
    EXPECT_EQ(secret, "old");

    const auto& t = prompt.Transcript();
    ASSERT_EQ(t.size(), 2u);
    // The record keeps the text the query opened with, "Lib_", and not the answer "LIB_1" that
    // replaced it.
    EXPECT_EQ(t[0].value, "Lib_");
    EXPECT_FALSE(t[0].password);
    EXPECT_TRUE(t[1].password);
    EXPECT_EQ(t[1].answer, "Cancel");
}

TEST(ScriptedPromptTest, FileDialogsAnswerAsTheRealOnesWould) {
    test::TempDir dir;
    // The temporary stream is destroyed at the end of this statement, so the file is closed and on
    // disk before a dialog looks for it. MISSING.TAV is deliberately never created.
    std::ofstream(dir / "DEMO.TAV") << "archive";
    ScriptedPrompt prompt;
    prompt.AnswerOpenFile(dir / "DEMO.TAV").Caption("Select TAV Import File");
    prompt.AnswerOpenFile(dir / "MISSING.TAV");
    prompt.AnswerSaveFile(dir / "msg");
    prompt.CancelSaveFile();
    prompt.AnswerDirectory(dir.Path());

    const FileDialog import{.caption = "Select TAV Import File",
                            .filter = "TAV files (*.TAV)|*.TAV|All files (*.*)|*.*",
                            .fileMustExist = true};
    EXPECT_EQ(prompt.OpenFileName(import), dir / "DEMO.TAV");
    // The refused call still uses up its scripted answer and adds a record. The save dialog
    // therefore meets the next expectation and lands at index 2 of the transcript.
    const std::string what = Refusal([&] { prompt.OpenFileName(import); });
    EXPECT_TRUE(Contains(what, "MISSING.TAV")) << what;

    const FileDialog save{.caption = "Select file to which the Message will be Exported",
                          .defaultExt = "*.wav"};
    // The scripted name "msg" has no extension, so the one in the default pattern "*.wav" is
    // appended and the result is msg.wav.
    EXPECT_EQ(prompt.SaveFileName(save), dir / "msg.wav");
    EXPECT_EQ(prompt.SaveFileName(save), std::nullopt);
    EXPECT_EQ(prompt.SelectDirectory("Select Directory", "/"), dir.Path());

    const auto& t = prompt.Transcript();
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(t[0].file.filter, import.filter);
    EXPECT_EQ(t[2].call, PromptCall::SaveFile);
    EXPECT_EQ(t[3].answer, "Cancel");
    EXPECT_EQ(t[4].file.dir, std::filesystem::path("/"));
}

TEST(ScriptedPromptTest, ProgressIsCancelledAfterTheScriptedUpdates) {
    ScriptedPrompt prompt;
    prompt.CancelProgressAfter(3);
    auto progress = prompt.CreateProgress("Project Export", "Exporting DEMO", 10, true);
    int done = 0;
    // Cancelled() is asked before each step. It stays false after the first and second update and
    // turns true with the third, so the loop ends with done at 3.
    while (done < 10 && !progress->Cancelled()) {
        progress->Step();
        ++done;
    }
    EXPECT_EQ(done, 3);
    EXPECT_TRUE(progress->Cancelled());
    progress->SetText("Export of project files canceled by user");
    // Destroying the window counts as closing it: the first record is marked closed although
    // Close() was never called on it.
    progress.reset();

    // The next window has no script and runs to its end.
    auto second = prompt.CreateProgress("Project Export", "Exporting LAB", 4, true);
    // Six steps on a range of 4 check the clamp: the position stops at 4 while the update count
    // goes on to 6.
    for (int i = 0; i < 6; ++i) second->Step(1);
    EXPECT_FALSE(second->Cancelled());
    EXPECT_EQ(second->Position(), 4);
    second->Close();

    const auto records = prompt.Progresses();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0].cancelled);
    EXPECT_TRUE(records[0].closed);
    EXPECT_EQ(records[0].position, 3);
    EXPECT_EQ(records[0].texts.back(), "Export of project files canceled by user");
    EXPECT_FALSE(records[1].cancelled);
    EXPECT_EQ(records[1].updates, 6);
    EXPECT_TRUE(records[1].closed);
}

TEST(ScriptedPromptTest, ProgressWithoutCancelCannotBeScriptedToCancel) {
    ScriptedPrompt prompt;
    prompt.CancelProgressAfter(0);
    // The last argument leaves out the Cancel button, so a scripted cancel could never happen. The
    // refusal comes at creation, before any update.
    const std::string what = Refusal([&] { prompt.CreateProgress("Verify", "Checking tables", 5, false); });
    EXPECT_TRUE(Contains(what, "no Cancel button")) << what;
}

// The smallest form a handler can play: FormName() is what ExpectModal matches on, and `password`
// shows that the handler reached the caller's own object.
struct PasswordForm : IModalForm {
    std::string FormName() const override { return "TfmPasswordChange"; }
    std::string password;
};

TEST(ScriptedPromptTest, ModalFormIsPlayedByTheTest) {
    ScriptedPrompt prompt;
    // The handler runs inside RunModal, after this expectation has left the queue. The ShowMessage
    // in it can thus meet "Password changed.", which is queued behind the form. The cast to a
    // reference throws std::bad_cast if another form is passed.
    prompt.ExpectModal("TfmPasswordChange", [&](IModalForm& form) {
        auto& f = dynamic_cast<PasswordForm&>(form);
        f.password = "NEWPASS";
        prompt.ShowMessage("Password changed.");  // a box the form shows before closing
        return ModalResult::OK;
    });
    prompt.ExpectMessage("Password changed.");
    prompt.ExpectModal("TfmPasswordChange", [](IModalForm&) { return ModalResult::None; });

    PasswordForm form;
    EXPECT_EQ(prompt.RunModal(form), ModalResult::OK);
    EXPECT_EQ(form.password, "NEWPASS");
    EXPECT_EQ(prompt.RunModal(form), ModalResult::Cancel) << "a form closed without a result is cancelled";

    const auto& t = prompt.Transcript();
    ASSERT_EQ(t.size(), 3u);
    // The form's record comes before that of the box shown inside it, although its answer is known
    // only once the handler returns.
    EXPECT_EQ(t[0].call, PromptCall::Modal);
    EXPECT_EQ(t[0].answer, "OK");
    EXPECT_EQ(t[1].text, "Password changed.");
    EXPECT_EQ(t[2].answer, "Cancel");
}

}  // namespace
}  // namespace qor::ui
