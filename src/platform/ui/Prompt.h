// The prompt service. Every message box, input query, file dialog, progress window and modal form of
// the program is reached through the IPrompt installed here, so the logic never touches a widget and a
// test answers prompts from a script instead of waiting on a modal loop. The program installs the Qt
// service at start; tests install a ScriptedPrompt; with none installed every prompt is refused with an
// exception, so a forgotten set-up fails at once instead of blocking.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qor::ui {

// Kinds and results keep the numbers of the old dialog library: message kinds and modal results
// are also passed around as plain numbers (a table's "Kind 1", a form returning 6 for Yes).
enum class MsgKind : int { Warning = 0, Error = 1, Information = 2, Confirmation = 3, Custom = 4 };

// A set of buttons; bit n is the n-th button of the old library, so a set stored as a number
// ("Buttons 4" is OK) converts with a cast.
enum class MsgButton : std::uint32_t {
    None = 0,
    Yes = 1u << 0,
    No = 1u << 1,
    OK = 1u << 2,
    Cancel = 1u << 3,
    Abort = 1u << 4,
    Retry = 1u << 5,
    Ignore = 1u << 6,
    All = 1u << 7,
    NoToAll = 1u << 8,
    YesToAll = 1u << 9,
    Help = 1u << 10,
    YesNo = Yes | No,
    YesNoCancel = Yes | No | Cancel,
    OKCancel = OK | Cancel,
    AbortRetryIgnore = Abort | Retry | Ignore,
};

constexpr MsgButton operator|(MsgButton a, MsgButton b) {
    return static_cast<MsgButton>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr MsgButton operator&(MsgButton a, MsgButton b) {
    return static_cast<MsgButton>(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}
// True when every button of `part` is in `set` (and `part` is not empty).
constexpr bool Has(MsgButton set, MsgButton part) { return part != MsgButton::None && (set & part) == part; }

enum class ModalResult : int {
    None = 0,
    OK = 1,
    Cancel = 2,
    Abort = 3,
    Retry = 4,
    Ignore = 5,
    Yes = 6,
    No = 7,
    All = 8,
    NoToAll = 9,
    YesToAll = 10,
};

// The single buttons of a set, in the old library's order.
inline constexpr MsgButton kButtonOrder[] = {
    MsgButton::Yes,     MsgButton::No,       MsgButton::OK,     MsgButton::Cancel,
    MsgButton::Abort,   MsgButton::Retry,    MsgButton::Ignore, MsgButton::All,
    MsgButton::NoToAll, MsgButton::YesToAll, MsgButton::Help,
};

// The result a button closes a box with; Help closes nothing and gives None.
ModalResult ResultOf(MsgButton button);
// The button that gives a result; None for results no button gives.
MsgButton ButtonOf(ModalResult result);

std::string_view Name(MsgKind kind);
std::string_view Name(ModalResult result);
// "Yes|No|Cancel"; "None" for the empty set.
std::string Describe(MsgButton buttons);

// The button a box focuses when the caller names none: OK, else Yes, else Retry, else the first.
MsgButton DefaultButtonFor(MsgButton buttons);
// A message box focuses its first button, in the order the buttons stand in the box: Abort, Retry,
// Ignore, Yes, No, OK, Cancel, then the rest.
MsgButton FirstButtonFor(MsgButton buttons);
// The button Escape presses: Cancel, else No, else OK; None when the set has none of them.
MsgButton EscapeButtonFor(MsgButton buttons);
// A message dialog's title comes from its kind; a custom one carries the application's title.
std::string MessageDlgCaption(MsgKind kind, std::string_view appTitle);
// Messages are written with CR LF (and sometimes LF CR) line breaks; a box shows plain line feeds.
std::string DisplayText(std::string_view text);

// An open or save dialog as the callers describe it.
struct FileDialog {
    // The {} initialisers let callers name only the members they set ({.caption = ..., .filter = ...}).
    std::string caption{};
    std::filesystem::path dir{};  // where it starts; empty: the current directory
    std::string fileName{};       // the name proposed in the edit
    std::string filter{};         // old form: "Text files (*.txt)|*.txt|All files (*.*)|*.*"
    int filterIndex = 1;          // the filter selected at first, counted from 1
    std::string defaultExt{};     // added to a typed name without extension ("EXE", ".txt", "*.wav")
    bool fileMustExist = false;
    bool overwritePrompt = false;  // save: ask before an existing file is replaced
};

// A progress window of a long loop. Every update lets pending UI events through, so the window repaints
// and a Cancel click is seen by the next Cancelled().
class IProgress {
  public:
    virtual ~IProgress() = default;
    virtual void SetPosition(int position) = 0;
    virtual void Step(int by = 1) = 0;
    virtual void SetText(const std::string& text) = 0;
    virtual void SetMax(int max) = 0;
    virtual int Position() const = 0;
    // True from the moment the user asked to cancel; always false for a window made without Cancel.
    virtual bool Cancelled() = 0;
    virtual void Close() = 0;
};

// What the prompt service needs of a modal form. The Qt service shows a form that is also a QDialog;
// the scripted service hands the form to the test, which plays the user.
class IModalForm {
  public:
    virtual ~IModalForm() = default;
    // The form's class name ("TfmSaveAs"): how scripts and transcripts name it.
    virtual std::string FormName() const = 0;
};

class IPrompt {
  public:
    virtual ~IPrompt() = default;
    // A message dialog: title from the kind, `defaultButton` None means DefaultButtonFor(buttons).
    virtual ModalResult MessageDlg(const std::string& text, MsgKind kind, MsgButton buttons,
                                   MsgButton defaultButton = MsgButton::None) = 0;
    // A message box with its own caption (the application's title when empty); the first button
    // of the set is the default.
    virtual ModalResult MessageBox(const std::string& text, const std::string& caption, MsgKind kind,
                                   MsgButton buttons) = 0;
    // A plain box with OK under the application's title.
    virtual void ShowMessage(const std::string& text) = 0;
    virtual void Beep() = 0;
    // A refusal of what the user has just typed or pasted, told without a box: a beep and the text shown
    // beside the field that has the keyboard, which keeps it, so the keys that follow go on into the
    // field. Shown until the user has had time to read it, or the next notice replaces it.
    virtual void Notice(const std::string& text, MsgKind kind) = 0;
    // A one-line text entry; `value` is shown at first and receives the text on OK.
    virtual bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value,
                            bool password = false) = 0;
    virtual std::optional<std::filesystem::path> OpenFileName(const FileDialog& dialog) = 0;
    virtual std::optional<std::filesystem::path> SaveFileName(const FileDialog& dialog) = 0;
    virtual std::optional<std::filesystem::path> SelectDirectory(const std::string& caption,
                                                                 const std::filesystem::path& start) = 0;
    // Shown at once; closed by Close() or when the returned object goes.
    virtual std::unique_ptr<IProgress> CreateProgress(const std::string& caption, const std::string& text,
                                                      int max, bool cancellable) = 0;
    // Shows the form modally; closing it without a result counts as Cancel.
    virtual ModalResult RunModal(IModalForm& form) = 0;
};

// Raised by a prompt nobody may answer: no service installed, or a prompt a script did not expect.
class UnexpectedPrompt : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

// The installed service (the refusing one when none is).
IPrompt& Prompt();
// Installs `prompt` (not owned; nullptr goes back to refusing) and returns the one it replaces,
// nullptr when that was the refusing one.
IPrompt* SetPrompt(IPrompt* prompt);

// Installs a service for a scope and puts the previous one back.
class ScopedPrompt {
  public:
    explicit ScopedPrompt(IPrompt& prompt) : previous_(SetPrompt(&prompt)) {}
    ~ScopedPrompt() { SetPrompt(previous_); }
    ScopedPrompt(const ScopedPrompt&) = delete;
    ScopedPrompt& operator=(const ScopedPrompt&) = delete;

  private:
    IPrompt* previous_;
};

}  // namespace qor::ui
