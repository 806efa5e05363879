/*
 * Exercises the dialer module's dialogs: the main one with its general, receiver and account
 * pages, and the property dialogs for a receiver and an account. The dialogs share the fixture's
 * dialer, which works on the module made current beforehand, so a test makes the module and its
 * records first and opens a dialog afterwards. Closing is played with TryOk and TryCancel, whose
 * result says whether the dialog may close, and the stored records are then read back through the
 * dialer. Messages are scripted in advance, while notices beside a field are compared as a list.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <tuple>
#include <utility>

#include "cabinet/DialerFixture.h"
#include "cabinet/forms/CompanyForms.h"
#include "cabinet/forms/DialerForms.h"
#include "cabinet/forms/FormsRegistration.h"
#include "core/HelpContext.h"
#include "core/TypedText.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/QtApp.h"

namespace qor::cabinet::test {
namespace {

struct DialerForms : DialerFixture {
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped{prompt};
    void SetUp() override {
        // The application object comes first, since the tests create widgets as soon as the set-up
        // is done.
        qor::test::QtApp();
        DialerFixture::SetUp();
    }
};

TEST_F(DialerForms, TheBasicModelShowsOnlyTheGeneralPage) {
    // The model is set by hand here, in place of MakeModule, because this test needs the basic
    // one.
    dialer.SetCurrentModule(1, 4, 2561, "Q-PARLON");
    dialer.DbFetchParlon(true);
    TdlgMainParlon basic(dialer);
    EXPECT_EQ(basic.Tabs()->count(), 1);
    EXPECT_EQ(basic.windowTitle(), "Configure Q-PARLON");
    // Both dialogs use the same dialer, so the basic one is checked before another module is made
    // current.
    MakeModule(1, 5);
    TdlgMainParlon full(dialer);
    ASSERT_EQ(full.Tabs()->count(), 3);
    EXPECT_EQ(full.Tabs()->tabText(1), "&Receivers");
    // No receiver yet: the accounts grid is covered.
    EXPECT_FALSE(full.AccountPage()->NoReceivers()->isHidden());
}

TEST_F(DialerForms, NfpaModuleOkShowsTheViolationsAndStaysOpen) {
    MakeModule(1, 4);
    dialer.SetParlonLabelStr("DIALER1");
    auto r = GoodReceiver("CENTRAL");
    // The value is written by SQL because the receiver dialog would not let 4 through under
    // compliance; its lower limit is 5.
    Exec("TAV_WORK", "update \"MC_RECEIVER.DB\" set \"MAX_DIAL_COUNT\" = 4");
    TdlgMainParlon dialog(dialer);
    prompt.ExpectMessageContaining(
        "* The Max Dial Attempts value for Receiver (CENTRAL) is not NFPA compliant.");
    EXPECT_FALSE(dialog.TryOk());
    // The first receiver's dialog pulls 4 attempts to 7 and limits them to 5..10.
    TdlgRecvrProperties rd(dialer, *dialer.Receiver(r.number), nullptr);
    // Opening the receiver's own dialog is the cure: it raises 4 to 7, and its OK stores that.
    EXPECT_EQ(rd.windowTitle(), "Receiver Properties - NFPA Compliant");
    EXPECT_EQ(rd.MaxDial()->value(), 7);
    EXPECT_EQ(rd.MaxDial()->maximum(), 10);
    EXPECT_TRUE(rd.TryOk());
    // The same main dialog that refused before now closes without a message, so it must read the
    // receivers again on each attempt.
    EXPECT_TRUE(dialog.TryOk());
    // With compliance on, line 1 cannot be uninstalled.
    dialog.OptionsPage()->Line1()->setChecked(false);
    EXPECT_TRUE(dialog.OptionsPage()->Line1()->isChecked());
}

TEST_F(DialerForms, APagingReceiverWithoutAPagerIdKeepsItsDialogOpen) {
    MakeModule(1, 4);
    auto o = dialer.ReadOptions();
    // Compliance is switched off so that the NFPA rules play no part in what is refused here.
    o.nfpaComplianceCd = 0;
    dialer.DbApplyOptionChanges(o);
    GoodReceiver("CENTRAL");
    auto tap = GoodReceiver("PAGER", 4);
    TdlgRecvrProperties rd(dialer, *dialer.Receiver(tap.number), nullptr);
    // Column 1 holds the message text; row 0 is the fire message that the error names.
    rd.MessagesGrid()->item(0, 1)->setText("NOPAGER");
    prompt.ExpectMessage(
        "The (FIRE) message text is invalid.\r\nAll TAP Messages must contain a valid Pager ID!");
    // Cancel checks the messages as well: a paging receiver with an invalid text cannot be left
    // that way either.
    EXPECT_FALSE(rd.TryCancel());
    // Each row gets a pager ID, since correcting the first alone could leave the next one to be
    // refused.
    for (int i = 0; i < rd.MessagesGrid()->rowCount(); ++i)
        rd.MessagesGrid()->item(i, 1)->setText("5551234$(CR)EV");
    EXPECT_TRUE(rd.TryOk());
    // The "$(CR)" is kept in the table as the characters typed, not turned into a control
    // character.
    EXPECT_EQ(dialer.Messages(tap.number)[0].text, "5551234$(CR)EV");
}

TEST_F(DialerForms, ThePagingPasswordIsMaskedUntilRevealed) {
    MakeModule(1, 4);
    auto sia = GoodReceiver("CENTRAL");
    auto tap = GoodReceiver("PAGER", 4);
    // For a paging receiver the account's number field carries the password, so one edit field
    // serves both and changes its caption and echo mode with the receiver.
    auto a = GoodAccount("PAGE ME", tap.number, "s3cret");
    TdlgAccounttProperties ad(dialer, *dialer.Account(a.number), nullptr);
    EXPECT_EQ(ad.NumberCaption()->text(), "&Paging Account Password:");
    EXPECT_EQ(ad.Number()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(ad.Number()->text(), "s3cret");
    ad.Reveal()->setChecked(true);
    EXPECT_EQ(ad.Number()->echoMode(), QLineEdit::Normal);
    // Another receiver: a plain account number again.
    ad.ReceiverCombo()->setCurrentIndex(ad.ReceiverCombo()->findData(sia.number));
    // The receivers are found in the combo by number, held as item data. Choosing the other one
    // must change the caption and drop the masking together.
    EXPECT_EQ(ad.NumberCaption()->text(), "CMS Account &Number:");
    EXPECT_EQ(ad.Number()->echoMode(), QLineEdit::Normal);
    EXPECT_TRUE(prompt.Transcript().empty());
}

TEST_F(DialerForms, AReceiverInsertedAndClosedWithoutOkIsRemovedAgain) {
    MakeModule(1, 4);
    TdlgMainParlon dialog(dialer);
    // The receiver is written before its dialog opens, so Cancel has to take it out of the table
    // and the grid again.
    prompt.ExpectModal("TdlgRecvrProperties", ui::ModalResult::Cancel);
    dialog.ReceiverPage()->Insert();
    EXPECT_FALSE(dialer.DbReceiversAvailable());
    EXPECT_EQ(dialog.ReceiverPage()->Grid()->rowCount(), 0);
    // A dialog that fails to open leaves no half-made receiver behind either.
    std::filesystem::remove(inst.Work() / "MC_OPTIONS.DB");
    // Without the options table the property dialog cannot be built. The error is told, and the
    // receiver inserted just before must be removed on this path too.
    prompt.ExpectMessageContaining("Error: ");
    dialog.ReceiverPage()->Insert();
    EXPECT_FALSE(dialer.DbReceiversAvailable());
    EXPECT_EQ(prompt.Failure(), "");
}

TEST_F(DialerForms, TheGeneralPagesListsComeFromTheLibraryAndStoredCodesAreKept) {
    // The lists are filled before the dialog is built, because the general page takes its entries
    // from these tables.
    Exec("TAV_GLOBAL", "insert into \"MC_COMPLIANCE.DB\" values (0, 'Not NFPA'), (1, 'NFPA')");
    Exec("TAV_GLOBAL", "insert into \"MC_DIALING_TYPE.DB\" values (0, 'Tone'), (1, 'Pulse')");
    Exec("TAV_GLOBAL", "insert into \"MC_RING_CYCLE_TYPE.DB\" values (0, 'Standard', '2 on 4 off')");
    MakeModule(1, 4);
    auto o = dialer.ReadOptions();
    o.dialingType = 1;
    o.ringCycleType = 7;  // a code the library does not list
    o.answMcOverride = true;
    dialer.DbApplyOptionChanges(o);
    TdlgMainParlon dialog(dialer);
    TfrmOptionsConfig* page = dialog.OptionsPage();
    // The answering-machine override is never offered, and what is stored goes through unchanged.
    EXPECT_TRUE(page->AnswerOverride()->isHidden());
    // The box is hidden but still carries the stored value, so OK writes back what was read
    // instead of clearing it.
    EXPECT_TRUE(page->AnswerOverride()->isChecked());
    EXPECT_EQ(page->AnswerOverride()->text(), "O&verride Answering Machine");
    EXPECT_EQ(page->Compliance()->currentText(), "NFPA");
    EXPECT_EQ(page->DialingType()->currentText(), "Pulse");
    EXPECT_EQ(page->RingCycle()->itemText(0), "Standard - 2 on 4 off");
    // Code 7 has no library entry, so the combo shows the bare number. That keeps it selected, and
    // OK stores 7 again, as the check at the end shows.
    EXPECT_EQ(page->RingCycle()->currentText(), "7");
    // The codes are the items' data, so entries are looked up by code and not by position.
    page->DialingType()->setCurrentIndex(page->DialingType()->findData(0));
    page->Compliance()->setCurrentIndex(page->Compliance()->findData(0));
    ASSERT_TRUE(dialog.TryOk());
    o = dialer.ReadOptions();
    EXPECT_EQ(o.dialingType, 0);
    EXPECT_EQ(o.nfpaComplianceCd, 0);
    EXPECT_EQ(o.ringCycleType, 7);
    EXPECT_TRUE(o.answMcOverride);
}

TEST_F(DialerForms, AReceiversProtocolChangeIsStoredOnlyWithOk) {
    MakeModule(1, 4);
    auto o = dialer.ReadOptions();
    o.nfpaComplianceCd = 0;
    dialer.DbApplyOptionChanges(o);
    auto r = GoodReceiver("CENTRAL");
    // Picks a protocol by its code, as the user would by its name, so that the dialog's own
    // reaction to the change runs.
    auto choose = [](TdlgRecvrProperties& rd, int protocol) {
        rd.ProtocolCombo()->setCurrentIndex(rd.ProtocolCombo()->findData(protocol));
    };
    {
        // Each dialog lives in its own block, so it is gone before the records are read and the
        // next one starts from what was stored.
        TdlgRecvrProperties rd(dialer, *dialer.Receiver(r.number), nullptr);
        EXPECT_EQ(rd.MessageLimit(), 40);
        choose(rd, 2);
        // The limit follows the protocol at once, from 40 characters to 2. The old text "LIB 1"
        // has five and does not fit, and the messages start out empty until the defaults are asked
        // for.
        EXPECT_EQ(rd.MessageLimit(), 2);
        ASSERT_EQ(rd.MessagesGrid()->rowCount(), 6);
        EXPECT_EQ(rd.MessagesGrid()->item(0, 1)->text(), "");
        rd.DefaultsButton()->click();
        EXPECT_EQ(rd.MessagesGrid()->item(0, 1)->text(), "11");
        EXPECT_TRUE(rd.TryCancel());
    }
    EXPECT_EQ(dialer.Receiver(r.number)->protocol, 1);
    // Cancel leaves both the protocol and the texts as they were, although the grid had already
    // been emptied and refilled on screen.
    EXPECT_EQ(dialer.Messages(r.number)[0].text, "LIB 1");
    {
        TdlgRecvrProperties rd(dialer, *dialer.Receiver(r.number), nullptr);
        choose(rd, 2);
        rd.DefaultsButton()->click();
        EXPECT_TRUE(rd.TryOk());
    }
    EXPECT_EQ(dialer.Receiver(r.number)->protocol, 2);
    EXPECT_EQ(dialer.Messages(r.number)[0].text, "11");
    // A protocol the module does not offer (a model changed under it) stays the receiver's on OK.
    Exec("TAV_WORK", "update \"MC_RECEIVER.DB\" set \"MC_RECVR_PROTOCOL\" = 3");
    {
        TdlgRecvrProperties rd(dialer, *dialer.Receiver(r.number), nullptr);
        // The stored protocol is shown although the module does not offer it. Were it missing from
        // the combo, OK would have no current entry to write back.
        EXPECT_EQ(rd.ProtocolCombo()->currentText(), "SIA P3 (4/2)");
        EXPECT_TRUE(rd.TryOk());
    }
    EXPECT_EQ(dialer.Receiver(r.number)->protocol, 3);
    EXPECT_TRUE(prompt.Transcript().empty());
}

// The user types key by key (the test library's key clicks know only ASCII keys).
void TypeInto(QLineEdit& edit, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(&edit, &press);
        QApplication::processEvents();  // a refused key's message follows the key
    }
}

// A receiver label is counted in the code page's bytes: forty characters with an "é" fit, a forty-first
// key is refused once with the limit named; a phone number takes no "é".
TEST_F(DialerForms, AReceiverLabelIsCountedInTheCodePageAndPhoneNumbersStayPlain) {
    MakeModule(1, 4);
    auto r = GoodReceiver("CENTRAL");
    // The prefix has five characters and 35 more make 40. In UTF-8 the "é" takes two bytes, 41 in
    // total, so a limit counted in UTF-8 would refuse the last "X", while the code page needs just
    // 40.
    const QString label = QString::fromUtf8("CAF\xC3\xA9_") + QString(35, 'X');
    ASSERT_EQ(label.size(), 40);
    {
        TdlgRecvrProperties rd(dialer, *dialer.Receiver(r.number), nullptr);
        rd.Label()->clear();
        TypeInto(*rd.Label(), label);
        EXPECT_EQ(rd.Label()->text(), label);
        prompt.ExpectNoticeContaining("holds at most 40 characters");
        TypeInto(*rd.Label(), "Y");
        // Verified at once, so that the notice is tied to this forty-first key and not to the
        // phone number typed next.
        prompt.VerifyDone();
        EXPECT_EQ(rd.Label()->text(), label);
        rd.Phone1()->clear();
        // The "é" is dropped from the middle and the characters after it are still taken, which
        // leaves "555-12".
        TypeInto(*rd.Phone1(), QString::fromUtf8("555\xC3\xA9-12"));
        EXPECT_EQ(rd.Phone1()->text(), "555-12");
        EXPECT_TRUE(rd.TryOk());
    }
    // The record returns the label as UTF-8, so it is compared with the UTF-8 form of what was
    // typed.
    EXPECT_EQ(dialer.Receiver(r.number)->label, label.toStdString());
    EXPECT_EQ(dialer.Receiver(r.number)->phone1, "555-12");
}

// What the dialer's key filters refuse, typed or pasted, is named beside the field, and a paste longer than
// the field is cut only with a word: the field keeps every character taken, in order. A contact-ID receiver
// takes messages of four hex digits and account numbers of four.
TEST_F(DialerForms, RefusedKeysAndPastesAreToldAndEveryTakenCharacterKept) {
    MakeModule(1, 4);
    auto r = GoodReceiver("CENTRAL", 6);
    auto a = GoodAccount("ACCT", r.number, "1234");
    TdlgRecvrProperties rd(dialer, *dialer.Receiver(r.number), nullptr);
    TdlgAccounttProperties ad(dialer, *dialer.Account(a.number), nullptr);
    QTableWidget* messages = rd.MessagesGrid();
    // The grid has no line edit until a cell is being edited. Opening the editor creates one as a
    // direct child of the viewport, and the pointer is good only while that editor stays open.
    messages->editItem(messages->item(0, 1));
    auto* cell = messages->viewport()->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(cell, nullptr);
    // The last two members are what the field must hold afterwards and which notices must appear.
    // In the account number case "12G345" loses the "G", the remaining 12345 is cut to 1234, and
    // both facts come in one notice, the refused key first.
    const struct {
        const char* what;
        QLineEdit* field;
        bool pasted;
        QString text;
        std::string held;
        std::vector<std::string> told;
    } cases[] = {
        {"receiver label", rd.Label(), false, "A[B C", "AB_C", {TParlonData::RefusedLabelKeysMessage("[")}},
        {"phone number", rd.Phone1(), true, "55x5", "555", {TParlonData::RefusedPhoneKeysMessage("x")}},
        {"message typed", cell, false, "1G2", "12", {TParlonData::RefusedMessageKeysMessage("G", true)}},
        {"message pasted", cell, true, "A1G2F", "A12F", {TParlonData::RefusedMessageKeysMessage("G", true)}},
        {"message pasted long", cell, true, "A1234", "A123", {core::CutTextMessage(4, "4")}},
        {"account number",
         ad.Number(),
         true,
         "12G345",
         "1234",
         {TParlonData::RefusedMessageKeysMessage("G", true) + "\n" + core::CutTextMessage(4, "5")}},
        {"account label", ad.Label(), false, "]OK", "OK", {TParlonData::RefusedLabelKeysMessage("]")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.field->clear();
        // Notices pile up over the whole test, so the count before the input marks where this
        // case's own begin.
        const std::size_t before = prompt.Notices().size();
        if (c.pasted) {
            QApplication::clipboard()->setText(c.text);
            // The paste goes through the real clipboard, and so through the field's own paste
            // handling.
            c.field->paste();
        } else {
            TypeInto(*c.field, c.text);
        }
        EXPECT_EQ(c.field->text().toStdString(), c.held);
        const std::vector<std::string> notices = prompt.Notices();
        EXPECT_EQ(
            std::vector<std::string>(notices.begin() + static_cast<std::ptrdiff_t>(before), notices.end()),
            c.told);
    }
}

// The dial-in number left empty is warned of beside the window once the field is left, without a box that
// would take the keys typed on into the next field; its refused keys are named as a phone number's.
TEST_F(DialerForms, AnEmptyDialInNumberIsToldWithoutABox) {
    MakeModule(1, 4);
    TdlgMainParlon dialog(dialer);
    QLineEdit* dialin = dialog.OptionsPage()->DialinNumber();
    dialin->clear();
    // "T" is a valid dialing character and stays; the "x" is refused with a notice of its own.
    TypeInto(*dialin, "5T5x");
    EXPECT_EQ(dialin->text(), "5T5");
    dialin->clear();
    // The dialog is not shown and focus does not move, so the signal for leaving the field is
    // emitted by hand. The notice is given from the event loop, hence the processEvents before the
    // list is compared.
    emit dialin->editingFinished();
    QApplication::processEvents();
    EXPECT_EQ(prompt.Notices(),
              (std::vector<std::string>{TParlonData::RefusedPhoneKeysMessage("x"),
                                        "Without a Dial In Phone Number the Parlon will be unavailable for "
                                        "assignment."}));
    EXPECT_EQ(prompt.Failure(), "");
}

TEST_F(DialerForms, EachDialogShowsItsHelpTopicAndGivesTheOneBeneathBack) {
    // The forms are registered in a local registry, and just the three help contexts are copied
    // from it to the program's, which keeps the other registrations out of the program-wide one.
    core::SubsystemRegistry registered;
    RegisterCabinetForms(registered);
    for (const char* form : {"TdlgMainParlon", "TdlgRecvrProperties", "TdlgAccounttProperties"})
        core::SubsystemRegistry::Program().AddHelpContext(form, registered.HelpContext(form));
    MakeModule(1, 4);
    core::CurrentHelpContext = 44;  // the cabinet window's modules page
    {
        TdlgMainParlon dialog(dialer);
        EXPECT_EQ(core::CurrentHelpContext, kParlonDialogHelpContext);
        // The receiver dialog's context is in force only while that dialog is open, so the handler
        // notes it and the comparison follows after the dialog has closed.
        int inside = 0;
        prompt.ExpectModal("TdlgRecvrProperties", [&](ui::IModalForm&) {
            inside = core::CurrentHelpContext;
            return ui::ModalResult::Cancel;
        });
        dialog.ReceiverPage()->Insert();
        EXPECT_EQ(inside, kReceiverDialogHelpContext);
        EXPECT_EQ(core::CurrentHelpContext, kParlonDialogHelpContext);
    }
    // The main dialog went out of scope with the block, and its end must restore the value that
    // stood before it opened.
    EXPECT_EQ(core::CurrentHelpContext, 44);
    // The context is a global that outlives the test, so it is reset for the tests that run after
    // this one.
    core::CurrentHelpContext = core::kNoHelpContext;
}

TEST_F(DialerForms, TheForceDialDelayRoundsAndStepsByTensFromTen) {
    MakeModule(1, 4);
    TdlgMainParlon dialog(dialer);
    QSpinBox* delay = dialog.OptionsPage()->ForceDialDelay();
    EXPECT_EQ(delay->minimum(), 0);
    // The check box is searched for by its text; if the text changes, nothing is ticked and the
    // minimum checked below stays 0.
    for (QCheckBox* box : dialog.OptionsPage()->findChildren<QCheckBox*>())
        if (box->text() == "Enable Force &Dial") box->setChecked(true);
    // Force dialing wants a delay: at least 1, and 0 became 5.
    EXPECT_EQ(delay->minimum(), 1);
    EXPECT_EQ(delay->value(), 5);
    // From ten on, values are rounded to tens: 27 becomes 30, and 25, halfway between, goes to 20.
    // Below ten a value is kept, so 8 stays 8.
    for (auto [typed, kept] : {std::pair{27, 30}, {25, 20}, {8, 8}}) {
        delay->setValue(typed);
        EXPECT_EQ(delay->value(), kept) << typed;
    }
    // The step size depends on the side of ten: 10 goes down by one to 9, and 9 goes up by one to
    // 10, but 10 goes up to 20 and 20 goes down to 10.
    for (auto [from, steps, to] : {std::tuple{10, -1, 9}, {9, 1, 10}, {10, 1, 20}, {20, -1, 10}}) {
        delay->setValue(from);
        delay->stepBy(steps);
        EXPECT_EQ(delay->value(), to) << from << " " << steps;
    }
    ASSERT_TRUE(dialog.TryOk());
    EXPECT_TRUE(dialer.ReadOptions().pstn1ForceDial);
    // The last round of the loop left the delay at 10, and that is the value OK has to store.
    EXPECT_EQ(dialer.ReadOptions().forceDialDelay, 10);
}

}  // namespace
}  // namespace qor::cabinet::test
