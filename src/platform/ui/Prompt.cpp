/*
 * Maps buttons to modal results and back, picks the focused and Escape buttons of a set, prepares
 * captions and text, and holds the process-wide pointer to the installed prompt service. The
 * choosing functions walk a fixed list and take the first button the set contains, so the order of
 * each list is the rule itself. Prompt() reads the pointer at each call and falls back to a
 * service whose methods all throw; SetPrompt swaps it.
 */
#include "platform/ui/Prompt.h"

#include <atomic>

namespace qor::ui {

// Expects a single button. A combined set such as YesNo (value 3) matches no case and gives None,
// as Help does.
ModalResult ResultOf(MsgButton button) {
    switch (button) {
        case MsgButton::Yes:
            return ModalResult::Yes;
        case MsgButton::No:
            return ModalResult::No;
        case MsgButton::OK:
            return ModalResult::OK;
        case MsgButton::Cancel:
            return ModalResult::Cancel;
        case MsgButton::Abort:
            return ModalResult::Abort;
        case MsgButton::Retry:
            return ModalResult::Retry;
        case MsgButton::Ignore:
            return ModalResult::Ignore;
        case MsgButton::All:
            return ModalResult::All;
        case MsgButton::NoToAll:
            return ModalResult::NoToAll;
        case MsgButton::YesToAll:
            return ModalResult::YesToAll;
        default:
            return ModalResult::None;
    }
}

// Searches for the button whose ResultOf matches, so the two mappings cannot drift apart. Help is
// skipped because its result is None: without that test, ButtonOf(None) would answer Help.
MsgButton ButtonOf(ModalResult result) {
    for (MsgButton b : kButtonOrder) {
        if (b != MsgButton::Help && ResultOf(b) == result) return b;
    }
    return MsgButton::None;
}

std::string_view Name(MsgKind kind) {
    switch (kind) {
        case MsgKind::Warning:
            return "Warning";
        case MsgKind::Error:
            return "Error";
        case MsgKind::Information:
            return "Information";
        case MsgKind::Confirmation:
            return "Confirmation";
        case MsgKind::Custom:
            return "Custom";
    }
    // Reached when a plain number outside the enumerators was cast to the kind.
    return "?";
}

std::string_view Name(ModalResult result) {
    switch (result) {
        case ModalResult::None:
            return "None";
        case ModalResult::OK:
            return "OK";
        case ModalResult::Cancel:
            return "Cancel";
        case ModalResult::Abort:
            return "Abort";
        case ModalResult::Retry:
            return "Retry";
        case ModalResult::Ignore:
            return "Ignore";
        case ModalResult::Yes:
            return "Yes";
        case ModalResult::No:
            return "No";
        case ModalResult::All:
            return "All";
        case ModalResult::NoToAll:
            return "NoToAll";
        case ModalResult::YesToAll:
            return "YesToAll";
    }
    return "?";
}

namespace {

// Help needs its own case, since its result would name it "None".
std::string_view ButtonName(MsgButton b) {
    return b == MsgButton::Help ? std::string_view("Help") : Name(ResultOf(b));
}

}  // namespace

// Bits that belong to no known button are ignored, so a set made only of those also reads "None".
// OKCancel (4 | 8 = 12) gives "OK|Cancel".
std::string Describe(MsgButton buttons) {
    std::string out;
    for (MsgButton b : kButtonOrder) {
        if (!Has(buttons, b)) continue;
        if (!out.empty()) out += '|';
        out += ButtonName(b);
    }
    return out.empty() ? "None" : out;
}

// YesNoCancel has no OK, so Yes is chosen. Abort|Ignore has none of the three preferred buttons
// and falls to the second loop, which finds Abort first.
MsgButton DefaultButtonFor(MsgButton buttons) {
    for (MsgButton b : {MsgButton::OK, MsgButton::Yes, MsgButton::Retry}) {
        if (Has(buttons, b)) return b;
    }
    for (MsgButton b : kButtonOrder) {
        if (Has(buttons, b)) return b;
    }
    return MsgButton::None;
}

// Differs from DefaultButtonFor where the preferences disagree: for AbortRetryIgnore this gives
// Abort, the other Retry. The fallback is reached only by sets without these seven buttons, so it
// picks among All, NoToAll, YesToAll and Help.
MsgButton FirstButtonFor(MsgButton buttons) {
    for (MsgButton b : {MsgButton::Abort, MsgButton::Retry, MsgButton::Ignore, MsgButton::Yes, MsgButton::No,
                        MsgButton::OK, MsgButton::Cancel}) {
        if (Has(buttons, b)) return b;
    }
    return DefaultButtonFor(buttons);
}

// YesNoCancel gives Cancel, YesNo gives No, and a lone OK gives OK. AbortRetryIgnore gives None,
// so callers must be ready for a box without an Escape button.
MsgButton EscapeButtonFor(MsgButton buttons) {
    for (MsgButton b : {MsgButton::Cancel, MsgButton::No, MsgButton::OK}) {
        if (Has(buttons, b)) return b;
    }
    return MsgButton::None;
}

std::string MessageDlgCaption(MsgKind kind, std::string_view appTitle) {
    switch (kind) {
        case MsgKind::Warning:
            return "Warning";
        case MsgKind::Error:
            return "Error";
        case MsgKind::Information:
            return "Information";
        case MsgKind::Confirmation:
            // The title is "Confirm" while Name gives "Confirmation", so the two functions are not
            // interchangeable.
            return "Confirm";
        case MsgKind::Custom:
            break;
    }
    return std::string(appTitle);
}

std::string DisplayText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            out += '\n';
            // The opposite character directly after a break belongs to it and is skipped. "\r\n"
            // gives one line feed, while "\n\n" stays two, which keeps blank lines.
            const char pair = c == '\r' ? '\n' : '\r';
            if (i + 1 < text.size() && text[i + 1] == pair) ++i;
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

// Stands in until a real service is installed: anything that would wait for a user fails loudly.
class RefusingPrompt final : public IPrompt {
  public:
    ModalResult MessageDlg(const std::string& text, MsgKind kind, MsgButton, MsgButton) override {
        Refuse("MessageDlg (" + std::string(Name(kind)) + ")", text);
    }
    ModalResult MessageBox(const std::string& text, const std::string&, MsgKind kind, MsgButton) override {
        Refuse("MessageBox (" + std::string(Name(kind)) + ")", text);
    }
    void ShowMessage(const std::string& text) override { Refuse("ShowMessage", text); }
    // Refused like the rest, although a beep waits for nobody.
    void Beep() override { Refuse("Beep", ""); }
    void Notice(const std::string& text, MsgKind kind) override {
        Refuse("Notice (" + std::string(Name(kind)) + ")", text);
    }
    bool InputQuery(const std::string& caption, const std::string&, std::string&, bool) override {
        Refuse("InputQuery", caption);
    }
    std::optional<std::filesystem::path> OpenFileName(const FileDialog& dialog) override {
        Refuse("OpenFileName", dialog.caption);
    }
    std::optional<std::filesystem::path> SaveFileName(const FileDialog& dialog) override {
        Refuse("SaveFileName", dialog.caption);
    }
    std::optional<std::filesystem::path> SelectDirectory(const std::string& caption,
                                                         const std::filesystem::path&) override {
        Refuse("SelectDirectory", caption);
    }
    std::unique_ptr<IProgress> CreateProgress(const std::string& caption, const std::string&, int,
                                              bool) override {
        Refuse("CreateProgress", caption);
    }
    ModalResult RunModal(IModalForm& form) override { Refuse("RunModal", form.FormName()); }

  private:
    // [[noreturn]] is what lets the overrides with a return value end without a return statement.
    // The text quoted in the message is the prompt's own text, its caption or the form's name,
    // which tells which prompt was reached.
    [[noreturn]] static void Refuse(const std::string& what, const std::string& text) {
        throw UnexpectedPrompt("no prompt service is installed; refused " + what + ": \"" + text + "\"");
    }
};

// Built at first use, so Prompt() also works while other static objects are still being
// initialised.
RefusingPrompt& Refusing() {
    static RefusingPrompt refusing;
    return refusing;
}

// Not owned: an installed service must outlive its installation and any reference Prompt() has
// handed out.
std::atomic<IPrompt*> installed{nullptr};

}  // namespace

IPrompt& Prompt() {
    // Loaded once into a local, so the null test and the dereference see the same pointer even if
    // SetPrompt runs in between.
    IPrompt* p = installed.load();
    return p ? *p : Refusing();
}

// Exchange stores the new pointer and fetches the old in one step. The old one may be nullptr,
// which can be passed back here, so nested installations are undone correctly when they end in
// reverse order.
IPrompt* SetPrompt(IPrompt* prompt) { return installed.exchange(prompt); }

}  // namespace qor::ui
