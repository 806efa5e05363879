/*
 * Plays the user in tests: the prompts that wait for an answer get theirs from a queue the test
 * fills beforehand. A prompt method fills a PromptRecord and passes it, directly or through
 * AnswerMessage or AnswerFile, to Take, which compares it with the head of expected_ and removes
 * that head on a match. The record then goes to transcript_ with its answer; a mismatch goes
 * through Fail, which records it, keeps the first text in failure_ and throws. Progress windows
 * draw on a queue of their own, progressCancels_. Script before the code under test runs, and call
 * VerifyDone after it.
 */
#include "platform/ui/ScriptedPrompt.h"

#include <algorithm>
#include <system_error>

#include "platform/ui/FileFilter.h"

namespace qor::ui {

// The views point at string literals, so they stay valid after the call. A value outside the
// enumeration falls out of the switch and gives "?".
std::string_view Name(PromptCall call) {
    switch (call) {
        case PromptCall::MessageDlg:
            return "MessageDlg";
        case PromptCall::MessageBox:
            return "MessageBox";
        case PromptCall::ShowMessage:
            return "ShowMessage";
        case PromptCall::Beep:
            return "Beep";
        case PromptCall::Notice:
            return "Notice";
        case PromptCall::InputQuery:
            return "InputQuery";
        case PromptCall::OpenFile:
            return "OpenFile";
        case PromptCall::SaveFile:
            return "SaveFile";
        case PromptCall::SelectDirectory:
            return "SelectDirectory";
        case PromptCall::Progress:
            return "Progress";
        case PromptCall::Modal:
            return "Modal";
    }
    return "?";
}

namespace {

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// Picks the calls that are answered through AnswerMessage, which is also the set that Messages()
// reports. Notices and input queries have texts too but stay out of it.
bool IsMessage(PromptCall call) {
    return call == PromptCall::MessageDlg || call == PromptCall::MessageBox ||
           call == PromptCall::ShowMessage;
}

}  // namespace

// Leaves out the default button and the answer, so a mismatch in the default button alone shows
// only in the expectation's half of the failure text. Quotes inside a text are not escaped.
std::string Describe(const PromptRecord& r) {
    std::string out(Name(r.call));
    switch (r.call) {
        case PromptCall::MessageDlg:
        case PromptCall::MessageBox:
        case PromptCall::ShowMessage:
            out += " " + std::string(Name(r.kind)) + " [" + Describe(r.buttons) + "] " + Quoted(r.text);
            if (!r.caption.empty()) out += " caption " + Quoted(r.caption);
            break;
        case PromptCall::Notice:
            out += " " + std::string(Name(r.kind)) + " " + Quoted(r.text);
            break;
        case PromptCall::InputQuery:
            out += " " + Quoted(r.caption) + " " + Quoted(r.text);
            break;
        case PromptCall::OpenFile:
        case PromptCall::SaveFile:
            out += " " + Quoted(r.caption) + " filter " + Quoted(r.file.filter);
            break;
        case PromptCall::SelectDirectory:
        case PromptCall::Progress:
            out += " " + Quoted(r.caption);
            break;
        case PromptCall::Modal:
            out += " " + r.text;
            break;
        case PromptCall::Beep:
            break;
    }
    return out;
}

// Each narrowing call sets an optional field, and Take compares only the fields that are set.
// Calling one twice keeps the later value.
Expectation& Expectation::Kind(MsgKind kind) {
    kind_ = kind;
    return *this;
}

Expectation& Expectation::Buttons(MsgButton buttons) {
    buttons_ = buttons;
    return *this;
}

// Compared with the default as recorded: a MessageDlg call that passes None is recorded with
// DefaultButtonFor(buttons), so name that button here and not None.
Expectation& Expectation::Default(MsgButton button) {
    default_ = button;
    return *this;
}

// Compared after the fallback to the application title: a MessageBox shown with an empty caption
// is recorded with appTitle_, and that title is what has to match.
Expectation& Expectation::Caption(std::string caption) {
    caption_ = std::move(caption);
    return *this;
}

// Replaces any earlier text rule, so a "containing" expectation becomes an exact one. An
// AnswerInput or CancelInput starts with Match::Any and accepts whatever prompt is shown until
// this is called.
Expectation& Expectation::Text(std::string text) {
    match_ = Match::Exact;
    text_ = std::move(text);
    return *this;
}

// Builds the text for Pending() and for the failure in Take: first the kind of prompt, then the
// conditions that were set, then the answer. A notice expected by part of its text reads: notice
// containing "disk".
std::string Expectation::Describe() const {
    std::string out;
    switch (family_) {
        case Family::Message:
            out = "message";
            break;
        case Family::Notice:
            out = "notice";
            break;
        case Family::Input:
            out = "input query";
            break;
        case Family::OpenFile:
            out = "open dialog";
            break;
        case Family::SaveFile:
            out = "save dialog";
            break;
        case Family::Directory:
            out = "directory dialog";
            break;
        case Family::Modal:
            out = "modal form";
            break;
    }
    if (match_ == Match::Exact) out += " " + Quoted(text_);
    if (match_ == Match::Contains) out += " containing " + Quoted(text_);
    if (kind_) out += " kind " + std::string(Name(*kind_));
    // The qualification is needed: inside this member the plain name Describe finds the member
    // itself and hides the namespace's overloads.
    if (buttons_) out += " buttons [" + qor::ui::Describe(*buttons_) + "]";
    if (default_) out += " default [" + qor::ui::Describe(*default_) + "]";
    if (caption_) out += " caption " + Quoted(*caption_);
    switch (family_) {
        case Family::Message:
            out += ", answered " + std::string(Name(result_));
            break;
        case Family::Notice:
            break;
        case Family::Input:
            out += input_ ? ", answered " + Quoted(*input_) : ", cancelled";
            break;
        case Family::OpenFile:
        case Family::SaveFile:
        case Family::Directory:
            out += path_ ? ", answered " + Quoted(path_->string()) : ", cancelled";
            break;
        case Family::Modal:
            out += act_ ? ", acted on by the test" : ", ended " + std::string(Name(result_));
            break;
    }
    return out;
}

namespace {

// Reports of a progress window into its record; cancelled by the script after a number of updates.
class ScriptedProgress final : public IProgress {
  public:
    // The record is shared with progresses_, so Progresses() can still report on the window after
    // the code under test has destroyed it.
    ScriptedProgress(std::shared_ptr<ProgressRecord> record, std::optional<int> cancelAfter)
        : record_(std::move(record)), cancelAfter_(cancelAfter) {}
    ~ScriptedProgress() override { record_->closed = true; }

    // Clamps only when a positive maximum is known: with max 10, position 15 is stored as 10, and
    // with max 0 it stays 15. The update is counted even when the position does not change.
    void SetPosition(int position) override {
        record_->position = record_->max > 0 ? std::clamp(position, 0, record_->max) : position;
        ++record_->updates;
    }
    // Goes through SetPosition, so a step counts as one update and starts from the clamped
    // position: at 9 of 10, Step(5) ends at 10.
    void Step(int by) override { SetPosition(record_->position + by); }
    void SetText(const std::string& text) override { record_->texts.push_back(text); }
    // Does not count as an update and leaves the stored position alone; the new limit takes effect
    // at the next SetPosition or Step.
    void SetMax(int max) override { record_->max = max; }
    int Position() const override { return record_->position; }
    // The scripted cancel takes effect only when the code asks. With cancelAfter_ 3, it answers
    // false after two updates and true from the third on; with 0 the first question gets true.
    // Once set, the flag stays set.
    bool Cancelled() override {
        if (cancelAfter_ && record_->updates >= *cancelAfter_) record_->cancelled = true;
        return record_->cancelled;
    }
    void Close() override { record_->closed = true; }

  private:
    std::shared_ptr<ProgressRecord> record_;
    std::optional<int> cancelAfter_;
};

}  // namespace

ScriptedPrompt::ScriptedPrompt() = default;
ScriptedPrompt::~ScriptedPrompt() = default;

// Returns a reference into the deque so the caller can go on narrowing. Adding more expectations
// at the back keeps it valid, but it dies when Take removes the element, so finish narrowing
// before the prompt is shown.
Expectation& ScriptedPrompt::Push(Expectation::Family family) {
    Expectation& e = expected_.emplace_back();
    e.family_ = family;
    return e;
}

// One family covers MessageDlg, MessageBox and ShowMessage, so the test need not know which of
// them the code uses. Whether the box offers `answer` is checked only once it is shown, in
// AnswerMessage.
Expectation& ScriptedPrompt::ExpectMessage(std::string text, ModalResult answer) {
    Expectation& e = Push(Expectation::Family::Message);
    e.match_ = Expectation::Match::Exact;
    e.text_ = std::move(text);
    e.result_ = answer;
    return e;
}

// An empty part is found in any string, so it accepts a message whatever its text.
Expectation& ScriptedPrompt::ExpectMessageContaining(std::string part, ModalResult answer) {
    Expectation& e = ExpectMessage(std::move(part), answer);
    e.match_ = Expectation::Match::Contains;
    return e;
}

Expectation& ScriptedPrompt::ExpectNotice(std::string text) {
    Expectation& e = Push(Expectation::Family::Notice);
    e.match_ = Expectation::Match::Exact;
    e.text_ = std::move(text);
    return e;
}

Expectation& ScriptedPrompt::ExpectNoticeContaining(std::string part) {
    Expectation& e = ExpectNotice(std::move(part));
    e.match_ = Expectation::Match::Contains;
    return e;
}

Expectation& ScriptedPrompt::AnswerInput(std::string value) {
    Expectation& e = Push(Expectation::Family::Input);
    e.input_ = std::move(value);
    return e;
}

// Leaves input_ unset, and that is what marks a cancel; an answer of "" is a different thing, an
// accepted empty text. The file and directory cancels do the same with path_.
Expectation& ScriptedPrompt::CancelInput() { return Push(Expectation::Family::Input); }

Expectation& ScriptedPrompt::AnswerOpenFile(std::filesystem::path file) {
    Expectation& e = Push(Expectation::Family::OpenFile);
    e.path_ = std::move(file);
    return e;
}

Expectation& ScriptedPrompt::CancelOpenFile() { return Push(Expectation::Family::OpenFile); }

Expectation& ScriptedPrompt::AnswerSaveFile(std::filesystem::path file) {
    Expectation& e = Push(Expectation::Family::SaveFile);
    e.path_ = std::move(file);
    return e;
}

Expectation& ScriptedPrompt::CancelSaveFile() { return Push(Expectation::Family::SaveFile); }

Expectation& ScriptedPrompt::AnswerDirectory(std::filesystem::path dir) {
    Expectation& e = Push(Expectation::Family::Directory);
    e.path_ = std::move(dir);
    return e;
}

Expectation& ScriptedPrompt::CancelDirectory() { return Push(Expectation::Family::Directory); }

Expectation& ScriptedPrompt::ExpectModal(std::string formName, ModalResult answer) {
    Expectation& e = Push(Expectation::Family::Modal);
    e.match_ = Expectation::Match::Exact;
    e.text_ = std::move(formName);
    e.result_ = answer;
    return e;
}

// The None given here is only a filler, since RunModal prefers act_ when it holds a function. An
// empty function counts as absent, and the form then ends with Cancel.
Expectation& ScriptedPrompt::ExpectModal(std::string formName, std::function<ModalResult(IModalForm&)> act) {
    Expectation& e = ExpectModal(std::move(formName), ModalResult::None);
    e.act_ = std::move(act);
    return e;
}

// A negative count becomes 0. These scripts have their own queue, so their order relative to the
// expected prompts is not checked.
void ScriptedPrompt::CancelProgressAfter(int updates) { progressCancels_.push_back(std::max(updates, 0)); }

std::vector<std::string> ScriptedPrompt::Messages() const {
    std::vector<std::string> texts;
    for (const auto& r : transcript_) {
        if (IsMessage(r.call)) texts.push_back(r.text);
    }
    return texts;
}

std::vector<std::string> ScriptedPrompt::Notices() const {
    std::vector<std::string> texts;
    for (const auto& r : transcript_) {
        if (r.call == PromptCall::Notice) texts.push_back(r.text);
    }
    return texts;
}

// Copies the records, so the result is a snapshot: a window still open appears with its state so
// far, and later updates do not reach the copy.
std::vector<ProgressRecord> ScriptedPrompt::Progresses() const {
    std::vector<ProgressRecord> out;
    for (const auto& p : progresses_) out.push_back(*p);
    return out;
}

std::vector<std::string> ScriptedPrompt::Pending() const {
    std::vector<std::string> out;
    for (const auto& e : expected_) out.push_back(e.Describe());
    for (int n : progressCancels_)
        out.push_back("progress window cancelled after " + std::to_string(n) + " updates");
    return out;
}

// The kept failure is reported first because a mismatch usually leaves expectations behind it
// unmet, and listing those would hide the cause.
void ScriptedPrompt::VerifyDone() const {
    if (!failure_.empty()) throw UnexpectedPrompt(failure_);
    const auto pending = Pending();
    if (pending.empty()) return;
    std::string text = "scripted prompts never shown:";
    for (const auto& p : pending) text += "\n  " + p;
    throw UnexpectedPrompt(text);
}

// Adds the record to the transcript itself, so a caller must not have added it before. It throws
// for every failure but keeps only the first text, which later ones tend to follow from.
void ScriptedPrompt::Fail(PromptRecord& record, const std::string& why) {
    record.answer = "<unexpected>";
    transcript_.push_back(record);
    const std::string text = "unexpected prompt: " + Describe(record) + "; " + why;
    if (failure_.empty()) failure_ = text;
    throw UnexpectedPrompt(text);
}

Expectation ScriptedPrompt::Take(Expectation::Family family, PromptRecord& record) {
    if (expected_.empty()) Fail(record, "no prompt was scripted");
    // The checks run from the family on and stop at the first that fails. On a mismatch Fail
    // throws before the pop, so the expectation stays at the head and is still listed by
    // Pending().
    const Expectation& e = expected_.front();
    bool ok = e.family_ == family;
    if (ok && e.match_ == Expectation::Match::Exact) ok = record.text == e.text_;
    if (ok && e.match_ == Expectation::Match::Contains) ok = record.text.find(e.text_) != std::string::npos;
    if (ok && e.kind_) ok = record.kind == *e.kind_;
    if (ok && e.buttons_) ok = record.buttons == *e.buttons_;
    if (ok && e.default_) ok = record.defaultButton == *e.default_;
    if (ok && e.caption_) ok = record.caption == *e.caption_;
    if (!ok) Fail(record, "expected " + e.Describe());
    // Copied before the pop, because `e` refers to the element that pop_front destroys.
    Expectation taken = e;
    expected_.pop_front();
    return taken;
}

ModalResult ScriptedPrompt::AnswerMessage(PromptRecord record) {
    // A box that offers Yes asks a question: shown under the Information title and icon, the user reads
    // it as a notice to be acknowledged.
    if (record.kind == MsgKind::Information && Has(record.buttons, MsgButton::Yes))
        Fail(record, "it asks a question under the Information title and icon");
    // Reached only after the check above, which therefore fails without using up an expectation.
    // The check below comes after the expectation has been taken, so a wrong scripted answer does
    // use it up.
    const Expectation e = Take(Expectation::Family::Message, record);
    if (!Has(record.buttons, ButtonOf(e.result_))) {
        Fail(record, "the script answers " + std::string(Name(e.result_)) + ", which the box does not offer");
    }
    record.answer = Name(e.result_);
    transcript_.push_back(record);
    return e.result_;
}

ModalResult ScriptedPrompt::MessageDlg(const std::string& text, MsgKind kind, MsgButton buttons,
                                       MsgButton defaultButton) {
    PromptRecord r;
    r.call = PromptCall::MessageDlg;
    r.kind = kind;
    r.text = text;
    r.caption = MessageDlgCaption(kind, appTitle_);
    r.buttons = buttons;
    r.defaultButton = defaultButton == MsgButton::None ? DefaultButtonFor(buttons) : defaultButton;
    return AnswerMessage(std::move(r));
}

ModalResult ScriptedPrompt::MessageBox(const std::string& text, const std::string& caption, MsgKind kind,
                                       MsgButton buttons) {
    PromptRecord r;
    r.call = PromptCall::MessageBox;
    r.kind = kind;
    r.text = text;
    r.caption = caption.empty() ? appTitle_ : caption;
    r.buttons = buttons;
    r.defaultButton = FirstButtonFor(buttons);
    return AnswerMessage(std::move(r));
}

void ScriptedPrompt::ShowMessage(const std::string& text) {
    PromptRecord r;
    r.call = PromptCall::ShowMessage;
    r.kind = MsgKind::Custom;
    r.text = text;
    r.caption = appTitle_;
    r.buttons = MsgButton::OK;
    r.defaultButton = MsgButton::OK;
    AnswerMessage(std::move(r));
}

void ScriptedPrompt::Beep() {
    PromptRecord r;
    r.call = PromptCall::Beep;
    transcript_.push_back(r);
}

void ScriptedPrompt::Notice(const std::string& text, MsgKind kind) {
    PromptRecord r;
    r.call = PromptCall::Notice;
    r.kind = kind;
    r.text = text;
    // An expected notice is consumed only when it stands at the head. Behind a box that has not
    // been shown yet it keeps waiting, and the present notice is merely recorded.
    if (expected_.empty() || expected_.front().family_ != Expectation::Family::Notice) {
        transcript_.push_back(r);
        return;
    }
    // A notice waits for nobody: a mismatch is kept for VerifyDone instead of thrown through the key
    // handling that told it.
    try {
        // When Take fails, Fail has already put the record into the transcript and the push below
        // is skipped, so the notice appears once either way.
        Take(Expectation::Family::Notice, r);
        transcript_.push_back(r);
    } catch (const UnexpectedPrompt&) {
    }
}

bool ScriptedPrompt::InputQuery(const std::string& caption, const std::string& prompt, std::string& value,
                                bool password) {
    PromptRecord r;
    r.call = PromptCall::InputQuery;
    r.text = prompt;
    r.caption = caption;
    // Keeps the text as offered, before an answer overwrites `value`. On a cancel `value` is left
    // as the caller gave it.
    r.value = value;
    r.password = password;
    const Expectation e = Take(Expectation::Family::Input, r);
    r.answer = e.input_ ? *e.input_ : "Cancel";
    transcript_.push_back(r);
    if (!e.input_) return false;
    value = *e.input_;
    return true;
}

std::optional<std::filesystem::path> ScriptedPrompt::AnswerFile(PromptRecord record,
                                                                Expectation::Family family) {
    const Expectation e = Take(family, record);
    std::optional<std::filesystem::path> chosen = e.path_;
    // Done before the existence check, so the file looked for is the one whose path is returned. A
    // directory gets no extension.
    if (chosen && family != Expectation::Family::Directory) {
        chosen = ApplyDefaultExtension(*chosen, record.file.defaultExt);
    }
    if (chosen && family == Expectation::Family::OpenFile && record.file.fileMustExist) {
        std::error_code ec;
        // The error_code overload does not throw: a path that cannot be examined gives false and
        // is refused like a missing file.
        if (!std::filesystem::is_regular_file(*chosen, ec)) {
            Fail(record,
                 "the dialog takes only an existing file and the script answers " + Quoted(chosen->string()));
        }
    }
    record.answer = chosen ? chosen->string() : "Cancel";
    transcript_.push_back(record);
    return chosen;
}

std::optional<std::filesystem::path> ScriptedPrompt::OpenFileName(const FileDialog& dialog) {
    PromptRecord r;
    r.call = PromptCall::OpenFile;
    r.caption = dialog.caption;
    r.file = dialog;
    return AnswerFile(std::move(r), Expectation::Family::OpenFile);
}

std::optional<std::filesystem::path> ScriptedPrompt::SaveFileName(const FileDialog& dialog) {
    PromptRecord r;
    r.call = PromptCall::SaveFile;
    r.caption = dialog.caption;
    r.file = dialog;
    return AnswerFile(std::move(r), Expectation::Family::SaveFile);
}

std::optional<std::filesystem::path> ScriptedPrompt::SelectDirectory(const std::string& caption,
                                                                     const std::filesystem::path& start) {
    PromptRecord r;
    r.call = PromptCall::SelectDirectory;
    r.caption = caption;
    r.file.caption = caption;
    r.file.dir = start;
    return AnswerFile(std::move(r), Expectation::Family::Directory);
}

std::unique_ptr<IProgress> ScriptedPrompt::CreateProgress(const std::string& caption, const std::string& text,
                                                          int max, bool cancellable) {
    PromptRecord r;
    r.call = PromptCall::Progress;
    r.caption = caption;
    r.text = text;
    std::optional<int> cancelAfter;
    if (!progressCancels_.empty()) {
        // Each script serves one window, in order of creation. It is removed before the check for
        // a Cancel button, so a refused window uses it up too.
        cancelAfter = progressCancels_.front();
        progressCancels_.pop_front();
        if (!cancellable) Fail(r, "the script cancels it, but it has no Cancel button");
        r.answer = "Cancel after " + std::to_string(*cancelAfter) + " updates";
    }
    transcript_.push_back(r);
    auto record = std::make_shared<ProgressRecord>();
    record->caption = caption;
    record->texts.push_back(text);
    record->max = max;
    record->cancellable = cancellable;
    // The list takes its own share first; the move below then hands the other one to the window.
    progresses_.push_back(record);
    return std::make_unique<ScriptedProgress>(std::move(record), cancelAfter);
}

ModalResult ScriptedPrompt::RunModal(IModalForm& form) {
    PromptRecord r;
    r.call = PromptCall::Modal;
    r.text = form.FormName();
    const Expectation e = Take(Expectation::Family::Modal, r);
    // Recorded before the test acts, so prompts the form shows meanwhile follow it in the transcript.
    const std::size_t at = transcript_.size();
    transcript_.push_back(r);
    ModalResult result = e.act_ ? e.act_(form) : e.result_;
    // A form closed without a result counts as cancelled, so a script that answers None returns
    // Cancel to the caller.
    if (result == ModalResult::None) result = ModalResult::Cancel;
    transcript_[at].answer = Name(result);
    return result;
}

}  // namespace qor::ui
