// The rules editor window driven headless through the prompt service.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include "core/Preferences.h"
#include "platform/fs/AtomicWrite.h"
#include "platform/fs/FileOps.h"
#include "rules/RulesFixture.h"
#include "rules/forms/RulesEditorForm.h"
#include "support/QtApp.h"

namespace qor::rules {
namespace {

class RulesEditorFormTest : public test::RulesFixture {
  protected:
    RulesEditorFormTest() { qor::test::QtApp(); }
    std::filesystem::path File() const { return installation_->Work() / "PROJRULE.TXT"; }
    static bool Gone(const QPointer<TfmRulesEditor>& editor) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return editor.isNull();
    }
};

TEST_F(RulesEditorFormTest, OpeningCreatesTheFileAndOkSavesWithABackup) {
    QPointer<TfmRulesEditor> editor = new TfmRulesEditor(installation_->Work());
    EXPECT_TRUE(std::filesystem::exists(File()));
    EXPECT_EQ(editor->Memo1->toPlainText(), "");
    EXPECT_EQ(editor->StatusBar1->text(), "Pg: 1  Lines:1");
    editor->Memo1->setPlainText("[R1] ALARM 'A': ON 'B';\n[R2] ALARM 'C': ON 'D';");
    EXPECT_EQ(editor->StatusBar1->text(), "Pg: 1  Lines:2");
    editor->btnOKClick();
    EXPECT_TRUE(Gone(editor));
    EXPECT_EQ(fs::ReadTextFile(File()), "[R1] ALARM 'A': ON 'B';\r\n[R2] ALARM 'C': ON 'D';\r\n");
    EXPECT_EQ(fs::ReadTextFile(installation_->Work() / "PROJRULE.BAK"), "");

    // A changed text asks before closing; No keeps the file as it was.
    editor = new TfmRulesEditor(installation_->Work());
    EXPECT_EQ(editor->Memo1->toPlainText(), "[R1] ALARM 'A': ON 'B';\n[R2] ALARM 'C': ON 'D';\n");
    editor->Memo1->appendPlainText("junk");
    prompt_.ExpectMessage("Save changes to rules?", ui::ModalResult::Cancel).Kind(ui::MsgKind::Confirmation);
    editor->Exit1Click();
    EXPECT_FALSE(Gone(editor));  // Cancel keeps the window
    prompt_.ExpectMessage("Save changes to rules?", ui::ModalResult::No);
    editor->close();
    EXPECT_TRUE(Gone(editor));
    EXPECT_EQ(fs::ReadTextFile(File()), "[R1] ALARM 'A': ON 'B';\r\n[R2] ALARM 'C': ON 'D';\r\n");
}

TEST_F(RulesEditorFormTest, AnImportBeyondTheLimitIsRefusedAndClosesTheWindow) {
    fs::WriteTextFileAtomic(File(), std::string(40000, 'x'));
    const auto import = installation_->Work() / "more.txt";
    fs::WriteTextFileAtomic(import, std::string(30000, 'y'));
    QPointer<TfmRulesEditor> editor = new TfmRulesEditor(installation_->Work());
    prompt_.AnswerOpenFile(import).Caption("Choose Rule File to Import");
    prompt_.ExpectMessage("Do you want to overwrite the existing rules?", ui::ModalResult::Yes);
    prompt_.ExpectMessage("File exceeds maximum size.  Error loading file.").Kind(ui::MsgKind::Warning);
    editor->btbnImportClick();
    EXPECT_TRUE(Gone(editor));
    EXPECT_EQ(fs::ReadTextFile(File()).size(), 40000u);
}

TEST_F(RulesEditorFormTest, ExportWritesTheChosenFileAndFindSelectsTheNextHit) {
    fs::WriteTextFileAtomic(File(), "ON bell\r\nOFF BELL\r\n");
    QPointer<TfmRulesEditor> editor = new TfmRulesEditor(installation_->Work());
    editor->Memo1->appendPlainText("changed");
    const auto out = installation_->Work() / "export.txt";
    prompt_.AnswerSaveFile(out);
    editor->btbnExportClick();
    EXPECT_EQ(fs::ReadTextFile(out), "ON bell\r\nOFF BELL\r\n\r\nchanged\r\n");
    EXPECT_EQ(fs::ReadTextFile(File()), "ON bell\r\nOFF BELL\r\n");

    prompt_.AnswerInput("bell");
    editor->btnFindClick();
    EXPECT_EQ(editor->Memo1->textCursor().selectionStart(), 3);
    prompt_.AnswerInput("bell");
    editor->btnFindClick();
    EXPECT_EQ(editor->Memo1->textCursor().selectionStart(), 12);
    editor->close();  // export cleared the modified mark: no question
    EXPECT_TRUE(Gone(editor));
}

TEST_F(RulesEditorFormTest, TheChosenFontIsKeptInThePreferencesForTheNextOpening) {
    QPointer<TfmRulesEditor> editor = new TfmRulesEditor(installation_->Work());
    QFont offered;
    editor->chooseFont = [&](const QFont& initial) -> std::optional<QFont> {
        offered = initial;
        QFont font("DejaVu Sans Mono");
        font.setPointSize(13);
        return font;
    };
    const QFont before = editor->Memo1->font();
    editor->btnFonts->click();
    EXPECT_EQ(offered, before);  // the dialog starts with the text's font
    editor->close();
    ASSERT_TRUE(Gone(editor));
    core::TPreference preferences;
    EXPECT_EQ(preferences.GetPreference("RuleFont"), "DejaVu Sans Mono");
    EXPECT_EQ(preferences.GetIntPreference("RuleSize"), 13);

    editor = new TfmRulesEditor(installation_->Work());
    EXPECT_EQ(editor->Memo1->font().family(), "DejaVu Sans Mono");
    EXPECT_EQ(editor->Memo1->font().pointSize(), 13);
    editor->chooseFont = [](const QFont&) { return std::optional<QFont>(); };  // the dialog cancelled
    editor->btnFonts->click();
    EXPECT_EQ(editor->Memo1->font().pointSize(), 13);
    editor->close();
    EXPECT_TRUE(Gone(editor));
}

}  // namespace
}  // namespace qor::rules
