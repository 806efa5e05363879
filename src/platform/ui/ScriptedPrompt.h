// A prompt service for tests. The test lists the prompts it expects, in order, with the user's answer
// to each; every prompt the code shows is written to a transcript and answered from the head of that
// list. A prompt that was not expected, or that differs from the expectation, throws UnexpectedPrompt
// with the prompt's text, and the first such failure is kept so it is seen even when the code under
// test swallows the exception. Beeps, notices and progress windows are recorded but need no
// expectation: none of them waits for the user.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Prompt.h"

namespace qor::ui {

enum class PromptCall {
    MessageDlg,
    MessageBox,
    ShowMessage,
    Beep,
    Notice,
    InputQuery,
    OpenFile,
    SaveFile,
    SelectDirectory,
    Progress,
    Modal,
};

std::string_view Name(PromptCall call);

// One prompt as the code showed it.
struct PromptRecord {
    PromptCall call = PromptCall::MessageDlg;
    MsgKind kind = MsgKind::Custom;
    // The message; the input query's prompt; the modal form's name; the progress window's first text.
    std::string text;
    // As shown: a message dialog's kind caption, the application title, the dialog's caption.
    std::string caption;
    MsgButton buttons = MsgButton::None;
    MsgButton defaultButton = MsgButton::None;
    FileDialog file;    // open and save dialogs; the directory dialog's start is `file.dir`
    std::string value;  // an input query's text as offered
    bool password = false;
    std::string answer;  // what the script answered ("Yes", the typed text, a path, "Cancel")
};

// "MessageDlg Error [OK] \"File X not found.\"" — used in failures and handy in test output.
std::string Describe(const PromptRecord& record);

// The state of a progress window the code created, kept after the window is gone.
struct ProgressRecord {
    std::string caption;
    std::vector<std::string> texts;  // the first text and every SetText
    int max = 0;
    int position = 0;
    int updates = 0;  // SetPosition and Step calls
    bool cancellable = false;
    bool cancelled = false;
    bool closed = false;
};

class ScriptedPrompt;

// One expected prompt with its answer. The Expect/Answer calls of ScriptedPrompt return it, so the
// expectation can be narrowed: prompt.ExpectMessage("Saved.").Kind(MsgKind::Information).
class Expectation {
  public:
    Expectation& Kind(MsgKind kind);
    Expectation& Buttons(MsgButton buttons);
    Expectation& Default(MsgButton button);
    Expectation& Caption(std::string caption);
    // The input query's prompt must be exactly this.
    Expectation& Text(std::string text);

  private:
    friend class ScriptedPrompt;
    enum class Family { Message, Notice, Input, OpenFile, SaveFile, Directory, Modal };
    enum class Match { Any, Exact, Contains };

    Family family_ = Family::Message;
    Match match_ = Match::Any;
    std::string text_;
    std::optional<MsgKind> kind_;
    std::optional<MsgButton> buttons_;
    std::optional<MsgButton> default_;
    std::optional<std::string> caption_;
    ModalResult result_ = ModalResult::OK;
    std::optional<std::string> input_;           // nullopt: the query is cancelled
    std::optional<std::filesystem::path> path_;  // nullopt: the dialog is cancelled
    std::function<ModalResult(IModalForm&)> act_;

    std::string Describe() const;
};

class ScriptedPrompt final : public IPrompt {
  public:
    ScriptedPrompt();
    ~ScriptedPrompt() override;

    // Message boxes of every sort (MessageDlg, MessageBox, ShowMessage). The answer must be one of
    // the buttons the box offers.
    Expectation& ExpectMessage(std::string text, ModalResult answer = ModalResult::OK);
    Expectation& ExpectMessageContaining(std::string part, ModalResult answer = ModalResult::OK);

    // A notice (IPrompt::Notice). Notices need no expectation; one expected is met by the next notice,
    // which must match it, and a box shown before it fails as any box not scripted does.
    Expectation& ExpectNotice(std::string text);
    Expectation& ExpectNoticeContaining(std::string part);

    Expectation& AnswerInput(std::string value);
    Expectation& CancelInput();
    // The path as the user picks or types it; the dialog's default extension is added as the real
    // one would. An open dialog that needs an existing file refuses a path that does not exist.
    Expectation& AnswerOpenFile(std::filesystem::path file);
    Expectation& CancelOpenFile();
    Expectation& AnswerSaveFile(std::filesystem::path file);
    Expectation& CancelSaveFile();
    Expectation& AnswerDirectory(std::filesystem::path dir);
    Expectation& CancelDirectory();
    // A modal form ended with `answer` without anything typed into it.
    Expectation& ExpectModal(std::string formName, ModalResult answer);
    // A modal form on which the test plays the user: `act` gets the form and returns its result.
    Expectation& ExpectModal(std::string formName, std::function<ModalResult(IModalForm&)> act);

    // The next progress window created is cancelled by the user after `updates` updates (0: at
    // once). Windows created without such a script are never cancelled.
    void CancelProgressAfter(int updates);

    const std::vector<PromptRecord>& Transcript() const { return transcript_; }
    // The texts of the message boxes shown, in order.
    std::vector<std::string> Messages() const;
    // The texts of the notices told beside a field, in order.
    std::vector<std::string> Notices() const;
    std::vector<ProgressRecord> Progresses() const;
    // The expectations not yet met, described.
    std::vector<std::string> Pending() const;
    // The first mismatch or unexpected prompt; empty when there was none.
    const std::string& Failure() const { return failure_; }
    // Throws UnexpectedPrompt when a prompt failed or an expectation is still pending.
    void VerifyDone() const;

    ModalResult MessageDlg(const std::string& text, MsgKind kind, MsgButton buttons,
                           MsgButton defaultButton = MsgButton::None) override;
    ModalResult MessageBox(const std::string& text, const std::string& caption, MsgKind kind,
                           MsgButton buttons) override;
    void ShowMessage(const std::string& text) override;
    void Beep() override;
    void Notice(const std::string& text, MsgKind kind) override;
    bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value,
                    bool password = false) override;
    std::optional<std::filesystem::path> OpenFileName(const FileDialog& dialog) override;
    std::optional<std::filesystem::path> SaveFileName(const FileDialog& dialog) override;
    std::optional<std::filesystem::path> SelectDirectory(const std::string& caption,
                                                         const std::filesystem::path& start) override;
    std::unique_ptr<IProgress> CreateProgress(const std::string& caption, const std::string& text, int max,
                                              bool cancellable) override;
    ModalResult RunModal(IModalForm& form) override;

    // The title a custom box carries; tests of captions set it.
    void SetAppTitle(std::string title) { appTitle_ = std::move(title); }

  private:
    Expectation& Push(Expectation::Family family);
    // Takes the head expectation for a prompt of `family`, or records the failure and throws.
    Expectation Take(Expectation::Family family, PromptRecord& record);
    [[noreturn]] void Fail(PromptRecord& record, const std::string& why);
    ModalResult AnswerMessage(PromptRecord record);
    std::optional<std::filesystem::path> AnswerFile(PromptRecord record, Expectation::Family family);

    std::deque<Expectation> expected_;
    std::deque<int> progressCancels_;
    std::vector<PromptRecord> transcript_;
    std::vector<std::shared_ptr<ProgressRecord>> progresses_;
    std::string failure_;
    std::string appTitle_;
};

}  // namespace qor::ui
