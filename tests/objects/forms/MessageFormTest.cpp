// The message editor offscreen: texts and coder loaded from the object's row, fit marks and status while
// typing, the spacer, the coder's "!" rule, the hidden unfolding, the instruction text hand-over, and what
// a save writes ("Text Edited" untouched by a save without edits).
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include "core/HelperLibraryBinding.h"
#include "objects/MessageFixture.h"
#include "objects/forms/MessageForm.h"
#include "objects/forms/TypedKeys.h"
#include "platform/db/Query.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/QtApp.h"

namespace qor::objects {
namespace {

class MessageFormTest : public test::MessageFixture {
  protected:
    void SetUp() override {
        qor::test::QtApp();
        AddObject(1, 1, 1, 65, 127, "LCD_1");
        AddObject(1, 1, 2, 179, 127, "LCDXL_1");
        AddObject(1, 3, 7, 2, 2, "Smoke_7", {"", "Hall", "HL", "12"}, 1);
        market_ = LoadMarket(1);
    }
    std::unique_ptr<TfmMessage> Open(int address, const ObjectKey& key = {1, 3, 0, "L", 1}) {
        ObjectKey k = key;
        if (k.address == 0) k.address = address;
        return std::make_unique<TfmMessage>(k, std::string(), nullptr, &held_, *market_, 1, false);
    }
    static helper::MsgStringList Stored(int address, int* textEdited = nullptr) {
        db::Table t("TAV_WORK", "OBJECT.DB");
        t.Open();
        EXPECT_TRUE(t.FindKey({1, 3, address, "L", 1}));
        helper::MsgStringList list;
        core::LoadQTavMsgStringList(list, t, "Message");
        if (textEdited) *textEdited = static_cast<int>(t.FieldByName("Text Edited").AsInteger());
        return list;
    }

    std::unique_ptr<core::TMarketplace> market_;
    std::vector<std::string> held_;
    ui::ScriptedPrompt prompt_;
};

TEST_F(MessageFormTest, LoadsTheRowAndASaveWithoutEditsLeavesTheMessageBitClear) {
    auto form = Open(7);
    EXPECT_EQ(form->edLocationText->text().toStdString(), "Hall");
    EXPECT_EQ(form->edAbbreviation->text().toStdString(), "HL");
    EXPECT_TRUE(form->cbCoder->isChecked());
    EXPECT_EQ(form->seCoder[2]->value(), 1);
    EXPECT_EQ(form->seCoder[3]->value(), 2);
    EXPECT_TRUE(form->Folded());  // an ordinary object without an extended message
    ASSERT_EQ(form->pcDisplays->count(), 2);
    EXPECT_EQ(form->pcDisplays->tabText(0).toStdString(), "Two-Line Display (Q-LCD)");
    form->SaveClick();
    int edited = 0;
    EXPECT_EQ(Stored(7, &edited), (helper::MsgStringList{"", "Hall", "HL", "0012"}));
    EXPECT_EQ(edited, 1);
}

TEST_F(MessageFormTest, TypingMarksTheDisplaysAndASaveWritesEverything) {
    auto form = Open(7);
    form->edLocationText->setText(QString(90, 'A'));
    EXPECT_EQ(form->pcDisplays->tabText(0).toStdString(), "(ERROR) Two-Line Display (Q-LCD)");
    EXPECT_EQ(form->pcDisplays->tabText(1).toStdString(), "(ERROR) Single Line Display (Q-LCDXL)");
    EXPECT_EQ(form->lblStatus->text().toStdString(), kManyDisplaysTooLong);
    EXPECT_EQ(form->edLine1[0]->text().size(), 40);
    EXPECT_EQ(form->edLine2[0]->text().size(), 40);  // the rest, cut to the line's 40 characters
    form->edLocationText->setText("");
    EXPECT_EQ(form->pcDisplays->tabText(0).toStdString(), "Two-Line Display (Q-LCD)");
    EXPECT_EQ(form->lblPercents[0]->text().toStdString(), "0%");
    EXPECT_EQ(form->lblStatus->text().toStdString(), "");

    // The spacer pads line 1 to the display's width: 10 characters of 8 pixels, 30 blanks more.
    form->edLocationText->setText("Main_Hall_Exit");
    form->edLocationText->setCursorPosition(10);
    form->SpacerClick();
    EXPECT_EQ(form->edLocationText->text().toStdString(), "Main_Hall_" + std::string(30, ' ') + "Exit");
    EXPECT_EQ(form->edLocationText->cursorPosition(), 40);
    EXPECT_EQ(form->edLine2[0]->text().toStdString(), "Exit");

    // One coder value below its range makes all four "!".
    form->seCoder[1]->setValue(-1);
    for (auto* s : form->seCoder) EXPECT_EQ(s->text().toStdString(), "!");
    form->edAbbreviation->setText("Exit");
    form->SaveClick();
    int edited = 0;
    EXPECT_EQ(Stored(7, &edited),
              (helper::MsgStringList{"", "Main_Hall_" + std::string(30, ' ') + "Exit", "Exit", "!!!!"}));
    EXPECT_EQ(edited, 3);

    auto again = Open(7);
    again->cbCoder->setChecked(false);
    again->SaveClick();
    EXPECT_EQ(Stored(7)[3], "");
}

// A module's pseudo point before the first compile has no DOV address (NULL): the editor opens it by its
// key as the object window gives it, and its save reaches that row and no other.
TEST_F(MessageFormTest, AnObjectWithoutItsDovAddressOpensAndSaves) {
    AddObject(1, 4, 600, 127, 20, "LOOP_CTRL_TROUBLE_01_04", {"", "Loop", "", ""}, 0, "L", std::nullopt);
    auto form = Open(600, {1, 4, 600, "L", std::nullopt});
    EXPECT_EQ(form->edLocationText->text().toStdString(), "Loop");
    form->edLocationText->setText("Loop card");
    form->SaveClick();
    db::Table t("TAV_WORK", "OBJECT.DB");
    t.Open();
    ASSERT_TRUE(t.FindKey({1, 4, 600, "L", db::Value(nullptr)}));
    helper::MsgStringList list;
    core::LoadQTavMsgStringList(list, t, "Message");
    EXPECT_EQ(list[1], "Loop card");
    EXPECT_EQ(Stored(7)[1], "Hall");
}

TEST_F(MessageFormTest, TheSpacerStaysOffOnTheSingleLinePage) {
    auto form = Open(7);
    form->show();
    form->edLocationText->setFocus();
    QApplication::processEvents();
    form->pcDisplays->setCurrentIndex(1);
    EXPECT_EQ(form->ActivePage(), LcdPage::XLSingleLine);
    EXPECT_FALSE(form->btnSpacer->isEnabled());
    form->edLocationText->setCursorPosition(2);
    form->SpacerClick();
    EXPECT_EQ(form->edLocationText->text().toStdString(), "Hall");
}

TEST_F(MessageFormTest, TheHiddenSequenceUnfoldsTheExtendedMessage) {
    auto form = Open(7);
    using C = THiddenSequence::Caption;
    for (C c : {C::Location, C::Abbreviation, C::Location, C::Abbreviation}) form->CaptionClick(c);
    EXPECT_FALSE(form->FullForm());
    form->CaptionClick(C::Location);
    EXPECT_TRUE(form->FullForm());
    EXPECT_FALSE(form->Folded());
    EXPECT_EQ(form->windowTitle().toStdString(), "Object Message (Backdoor Editable)");
    form->memoExtended->setPlainText(QString(5000, 'x'));
    EXPECT_EQ(form->memoExtended->toPlainText().size(), 4096);
    EXPECT_EQ(form->lblSize->text().toStdString(), "(4096)");
}

using test::Type;

using test::kE;
using test::kZhong;

// Typed text in a Western project: é is kept and measured as the one byte the panel stores, 中 is refused
// by name, and what is saved is the characters typed. The extended message counts the code page's bytes
// and refuses typing past its limit with the limit named.
TEST_F(MessageFormTest, TypedTextIsHeldInTheCodePageAndMeasuredInItsBytes) {
    ui::ScopedPrompt scoped(prompt_);
    auto form = Open(7);
    const QString cafe = QString::fromUtf8("Caf") + QString::fromUtf8(kE);
    form->edLocationText->clear();
    Type(*form->edLocationText, cafe + QString(36, 'x'));  // 40 characters, 40 bytes: one full line
    prompt_.ExpectNoticeContaining(std::string("The character \"") + kZhong + "\" cannot be shown")
        .Kind(ui::MsgKind::Warning);
    Type(*form->edLocationText, QString::fromUtf8(kZhong));
    prompt_.VerifyDone();
    EXPECT_EQ(form->edLocationText->text(), cafe + QString(36, 'x'));
    EXPECT_EQ(form->edLine1[0]->text(), cafe + QString(36, 'x'));
    EXPECT_EQ(form->edLine2[0]->text(), "");
    const std::string fullLine = form->lblPercents[0]->text().toStdString();
    form->edLocationText->setText(QString(40, 'x'));
    EXPECT_EQ(form->lblPercents[0]->text().toStdString(), fullLine);
    form->edLocationText->setText(cafe);

    form->edAbbreviation->clear();
    Type(*form->edAbbreviation, QString::fromUtf8(kE) + QString(kAbbreviationLength - 1, 'A'));
    prompt_.ExpectNoticeContaining("at most " + std::to_string(kAbbreviationLength) + " characters")
        .Kind(ui::MsgKind::Warning);
    Type(*form->edAbbreviation, "B");
    prompt_.VerifyDone();
    EXPECT_EQ(form->edAbbreviation->text(), QString::fromUtf8(kE) + QString(kAbbreviationLength - 1, 'A'));

    using C = THiddenSequence::Caption;
    for (C c : {C::Location, C::Abbreviation, C::Location, C::Abbreviation, C::Location})
        form->CaptionClick(c);
    ASSERT_TRUE(form->FullForm());
    form->edLocationText->setText(cafe);
    form->edAbbreviation->setText(QString::fromUtf8(kE));
    form->memoExtended->setPlainText(QString(4094, 'x'));
    form->memoExtended->moveCursor(QTextCursor::End);
    Type(*form->memoExtended, QString::fromUtf8(kE) + QString::fromUtf8(kE));
    EXPECT_EQ(form->lblSize->text().toStdString(), "(4096)");
    prompt_.ExpectNoticeContaining("at most 4096 characters").Kind(ui::MsgKind::Warning);
    Type(*form->memoExtended, "y");
    prompt_.VerifyDone();
    EXPECT_EQ(form->memoExtended->toPlainText(),
              QString(4094, 'x') + QString::fromUtf8(kE) + QString::fromUtf8(kE));
    EXPECT_EQ(form->lblSize->text().toStdString(), "(4096)");

    form->SaveClick();
    const helper::MsgStringList stored = Stored(7);
    EXPECT_EQ(stored[1], std::string("Caf") + kE);
    EXPECT_EQ(stored[2], kE);
    EXPECT_EQ(stored[0], std::string(4094, 'x') + kE + kE);
}

TEST_F(MessageFormTest, AnExtendedMessageHandedOverIsOfferedToAnInstructionTextGroup) {
    AddObject(0, 0, 1, kTextTav, 1, "Text_1", {}, 0, "G", kTextCode);
    AddObject(1, 3, 8, 2, 2, "Smoke_8", {"Leave by the east stairs", "", "", ""});
    auto form = Open(8);
    EXPECT_FALSE(form->Folded());
    ui::ScopedPrompt scoped(prompt_);
    prompt_.ExpectMessageContaining("Use Text from Message");
    form->InstructionTextClick();
    EXPECT_TRUE(form->Folded());
    EXPECT_TRUE(form->memoExtended->toPlainText().isEmpty());
    form->SaveClick();
    EXPECT_EQ(Stored(8)[0], "");
    EXPECT_EQ(held_, std::vector<std::string>{"Leave by the east stairs"});

    // The group's editor offers the held text; saving takes it in and empties the list.
    auto group = Open(1, {0, 0, 1, "G", kTextCode});
    EXPECT_EQ(group->btnInstructionText->text().toStdString(), "Use Text from Message");
    group->InstructionTextClick();
    EXPECT_EQ(group->memoExtended->toPlainText().toStdString(), "Leave by the east stairs");
    group->SaveClick();
    EXPECT_TRUE(held_.empty());
    db::Query q("TAV_WORK", "SELECT COUNT(*) FROM OBJECT WHERE \"Tav Index\" = 77");
    q.Open();
    EXPECT_EQ(q.Fields(0).AsInteger(), 1);
    prompt_.VerifyDone();
}

}  // namespace
}  // namespace qor::objects
