/*
 * Checks the process-wide prompt service and the rules shared by its dialogs, without opening a
 * window. Calls go through Prompt(), which yields the installed service or, with none installed, a
 * default that throws UnexpectedPrompt. The first two tests depend on that shared state, so a
 * service left installed by one test would change what the next one sees. The others check pure
 * mappings between kinds, buttons, results, captions and text.
 */
#include <gtest/gtest.h>

#include "platform/ui/Prompt.h"
#include "platform/ui/ScriptedPrompt.h"

namespace qor::ui {
namespace {

TEST(PromptServiceTest, RefusesEveryPromptWhenNoneIsInstalled) {
    // SetPrompt returns the service that was installed before, so null proves that the refusals
    // below come from the default.
    ASSERT_EQ(SetPrompt(nullptr), nullptr) << "a test left a prompt service installed";
    // Caught by hand rather than with EXPECT_THROW, because the exception must also quote the
    // refused message.
    try {
        Prompt().MessageDlg("Project saved.", MsgKind::Information, MsgButton::OK);
        FAIL() << "the default service answered a prompt";
    } catch (const UnexpectedPrompt& e) {
        EXPECT_NE(std::string(e.what()).find("\"Project saved.\""), std::string::npos) << e.what();
    }
    std::string value;
    EXPECT_THROW(Prompt().InputQuery("Label", "Enter label", value), UnexpectedPrompt);
    EXPECT_THROW(Prompt().OpenFileName({.caption = "Open"}), UnexpectedPrompt);
    EXPECT_THROW(Prompt().CreateProgress("Export", "", 10, true), UnexpectedPrompt);
    EXPECT_THROW(Prompt().Beep(), UnexpectedPrompt);
    EXPECT_THROW(Prompt().Notice("Too long.", MsgKind::Warning), UnexpectedPrompt);
}

// Each ScopedPrompt puts back the service it found, so the inner scope returns to outer and the
// outer scope to the refusing default.
TEST(PromptServiceTest, ScopedPromptInstallsAndRestoresNested) {
    ScriptedPrompt outer, inner;
    {
        ScopedPrompt a(outer);
        EXPECT_EQ(&Prompt(), &outer);
        {
            ScopedPrompt b(inner);
            EXPECT_EQ(&Prompt(), &inner);
        }
        EXPECT_EQ(&Prompt(), &outer);
    }
    EXPECT_THROW(Prompt().ShowMessage("x"), UnexpectedPrompt);
}

// Kinds, buttons and results are also stored and passed as the old library's numbers.
TEST(PromptServiceTest, KeepsTheOldNumbering) {
    EXPECT_EQ(static_cast<MsgKind>(1), MsgKind::Error);
    EXPECT_EQ(static_cast<MsgKind>(3), MsgKind::Confirmation);
    EXPECT_EQ(static_cast<MsgButton>(4), MsgButton::OK);
    EXPECT_EQ(static_cast<int>(ModalResult::Yes), 6);
    EXPECT_EQ(static_cast<int>(ModalResult::No), 7);
    EXPECT_EQ(static_cast<int>(ModalResult::All), 8);
    // Button to result and back must be lossless, except for Help, which has no modal result and
    // maps to None.
    for (MsgButton b : kButtonOrder) {
        if (b == MsgButton::Help) {
            EXPECT_EQ(ResultOf(b), ModalResult::None);
        } else {
            EXPECT_EQ(ButtonOf(ResultOf(b)), b) << Describe(b);
        }
    }
    EXPECT_EQ(ButtonOf(ModalResult::None), MsgButton::None);
}

TEST(PromptServiceTest, DefaultEscapeAndFirstButtonOfEachSet) {
    struct Case {
        MsgButton buttons;
        // The dialog's default and the box's first button differ for AbortRetryIgnore: Retry
        // against Abort.
        MsgButton dlgDefault, boxFirst, escape;
    };
    using B = MsgButton;
    // Escape means Cancel if the set has it, else No, else a lone OK. Abort, Retry and Ignore
    // offer no such way out, so the answer is None.
    const Case cases[] = {
        {B::OK, B::OK, B::OK, B::OK},
        {B::OKCancel, B::OK, B::OK, B::Cancel},
        {B::YesNo, B::Yes, B::Yes, B::No},
        {B::YesNoCancel, B::Yes, B::Yes, B::Cancel},
        {B::AbortRetryIgnore, B::Retry, B::Abort, B::None},
        {B::Retry | B::Cancel, B::Retry, B::Retry, B::Cancel},
        {B::Yes | B::No | B::All | B::Cancel, B::Yes, B::Yes, B::Cancel},
        {B::Ignore, B::Ignore, B::Ignore, B::None},
        {B::None, B::None, B::None, B::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Describe(c.buttons));
        EXPECT_EQ(DefaultButtonFor(c.buttons), c.dlgDefault);
        EXPECT_EQ(FirstButtonFor(c.buttons), c.boxFirst);
        EXPECT_EQ(EscapeButtonFor(c.buttons), c.escape);
    }
    EXPECT_EQ(Describe(B::YesNoCancel | B::Help), "Yes|No|Cancel|Help");
    // Has asks for all the given buttons, not just one of them, and an empty request is false.
    EXPECT_TRUE(Has(B::YesNoCancel, B::YesNo));
    EXPECT_FALSE(Has(B::YesNo, B::YesNoCancel));
    EXPECT_FALSE(Has(B::YesNo, B::None));
}

TEST(PromptServiceTest, CaptionsComeFromTheKind) {
    EXPECT_EQ(MessageDlgCaption(MsgKind::Warning, "Q-Tav"), "Warning");
    EXPECT_EQ(MessageDlgCaption(MsgKind::Error, "Q-Tav"), "Error");
    EXPECT_EQ(MessageDlgCaption(MsgKind::Information, "Q-Tav"), "Information");
    EXPECT_EQ(MessageDlgCaption(MsgKind::Confirmation, "Q-Tav"), "Confirm");
    // A custom kind has no caption of its own and takes the application title passed in.
    EXPECT_EQ(MessageDlgCaption(MsgKind::Custom, "Q-Tav"), "Q-Tav");
}

TEST(PromptServiceTest, DisplayTextTurnsEveryLineBreakIntoOneLineFeed) {
    // A pair in either order, \r\n or \n\r, is one break, and so is a lone \r or \n. Pairs are
    // taken from the left: \r\n\r\n is two breaks, so the blank line survives.
    const std::pair<const char*, const char*> cases[] = {
        {"one\r\ntwo", "one\ntwo"},
        {"updated!\n\rPlease convert\n\rClick YES", "updated!\nPlease convert\nClick YES"},
        {"a\r\n\r\nb", "a\n\nb"},
        {"a\rb\nc", "a\nb\nc"},
        {"trailing\r\n", "trailing\n"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(DisplayText(in), out) << in;
}

}  // namespace
}  // namespace qor::ui
