// The rules editor window driven headless through the prompt service.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/Preferences.h"
#include "core/controls/FindReplaceDialog.h"
#include "core/controls/PrintJob.h"
#include "platform/fs/AtomicWrite.h"
#include "platform/fs/FileOps.h"
#include "rules/RulesFixture.h"
#include "rules/forms/RulesEditorForm.h"
#include "support/QtApp.h"

namespace qor::rules {
namespace {

class RulesEditorFormTest : public test::RulesFixture {
  protected:
    RulesEditorFormTest() {
        qor::test::QtApp();
        // FORMS.INI of the test, not of the user running it.
        if (const char* before = std::getenv("TAV_CONFIG_DIR")) configBefore_ = before;
        ::setenv("TAV_CONFIG_DIR", config_.Path().c_str(), 1);
    }
    ~RulesEditorFormTest() override {
        if (configBefore_)
            ::setenv("TAV_CONFIG_DIR", configBefore_->c_str(), 1);
        else
            ::unsetenv("TAV_CONFIG_DIR");
    }
    std::filesystem::path File() const { return installation_->Work() / "PROJRULE.TXT"; }
    static bool Gone(const QPointer<TfmRulesEditor>& editor) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return editor.isNull();
    }
    qor::test::TempDir config_;
    std::optional<std::string> configBefore_;
};

TEST_F(RulesEditorFormTest, OpeningCreatesTheFileAndOkSavesWithABackup) {
    QPointer<TfmRulesEditor> editor = new TfmRulesEditor(installation_->Work());
    EXPECT_TRUE(std::filesystem::exists(File()));
    EXPECT_EQ(editor->Memo1->toPlainText(), "");
    EXPECT_EQ(editor->StatusBar1->text(), "Pg: 1  Lines:0");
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

TEST_F(RulesEditorFormTest, TheRulesFileKeepsEveryByteThroughOpenAndOk) {
    // Every byte value that a line of text may hold, in lines of sixteen, each ending CR LF.
    std::string bytes;
    for (int b = 0x20; b < 0x100; ++b) {
        bytes += static_cast<char>(b);
        if (b % 16 == 15) bytes += "\r\n";
    }
    bytes += "[R\xE9gle] ALARM 'A': ON 'B';\tcaf\xE9\r\n";
    fs::WriteFileAtomic(File(), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    QPointer<TfmRulesEditor> editor = new TfmRulesEditor(installation_->Work());
    // The project's code page shows its own characters ("\xE9" is "\xC3\xA9" on the screen).
    EXPECT_TRUE(editor->Memo1->toPlainText().contains(QString::fromUtf8("[R\xC3\xA9gle]")));
    editor->btnOKClick();
    EXPECT_TRUE(Gone(editor));
    const auto written = fs::ReadFileBytes(File());
    EXPECT_EQ(std::string(written.begin(), written.end()), bytes);

    // A character the code page cannot hold is refused as it is typed, naming it; the rest of the typing
    // stays, and the file keeps its rules until the user saves.
    editor = new TfmRulesEditor(installation_->Work());
    prompt_
        .ExpectNotice(
            "The character \"\xD7\xA9\" cannot be shown in the project's code page (CP1252) and was "
            "not accepted.")
        .Kind(ui::MsgKind::Warning);
    editor->Memo1->appendPlainText(QString::fromUtf8("[\xD7\xA9\xC3\xA9] ALARM 'A': ON 'B';"));
    QApplication::processEvents();  // told once the change has been handled
    prompt_.VerifyDone();
    EXPECT_TRUE(editor->Memo1->toPlainText().endsWith(QString::fromUtf8("\n[\xC3\xA9] ALARM 'A': ON 'B';")));
    const auto kept = fs::ReadFileBytes(File());
    EXPECT_EQ(std::string(kept.begin(), kept.end()), bytes);
    prompt_.ExpectMessage("Save changes to rules?", ui::ModalResult::No);
    editor->close();
    EXPECT_TRUE(Gone(editor));
}

// An empty rules file: Find, Replace, Export and Print come on with the first typed character and go off
// when the text is deleted again, without a click in the text.
TEST_F(RulesEditorFormTest, TheSearchAndOutputButtonsFollowTheTyping) {
    fs::WriteTextFileAtomic(File(), "");
    QPointer<TfmRulesEditor> editor = new TfmRulesEditor(installation_->Work());
    auto enabled = [&] {
        std::string states;
        for (QPushButton* b : {editor->btnFind, editor->btnReplace, editor->btbnExport, editor->btnPrint})
            states += b->isEnabled() ? '1' : '0';
        return states;
    };
    EXPECT_EQ(enabled(), "0000");
    QTest::keyClicks(editor->Memo1, "[R1]");
    EXPECT_EQ(enabled(), "1111");
    for (int i = 0; i < 4; ++i) QTest::keyClick(editor->Memo1, Qt::Key_Backspace);
    EXPECT_EQ(enabled(), "0000");
    prompt_.ExpectMessage("Save changes to rules?", ui::ModalResult::No);
    editor->close();
    EXPECT_TRUE(Gone(editor));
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

// Rules the editor could not open again are never saved as the rules file: a paste that takes the text past
// the limit is told at once, and OK (or Yes to saving them) refuses with the size and how to go on, the
// file as it was and the window open. A file of exactly the limit is saved and opens again.
TEST_F(RulesEditorFormTest, RulesPastTheLimitAreToldAtThePasteAndNeverSaved) {
    fs::WriteTextFileAtomic(File(), "[R0] SYSTEMRESET: SILENCE;\r\n");
    QPointer<TfmRulesEditor> editor = new TfmRulesEditor(installation_->Work());
    editor->show();
    editor->Memo1->setFocus();
    editor->Memo1->moveCursor(QTextCursor::End);
    QString rules;
    for (int n = 1; n <= 3000; ++n) rules += QString("[R%1] ALARM 'IN%1': ON 'OUT%1';\n").arg(n);
    // 28 bytes the file held, and each pasted line with its carriage return.
    const std::size_t bytes = 28 + static_cast<std::size_t>(rules.size()) + 3000;
    QApplication::clipboard()->setText(rules);
    QTest::keyClick(editor->Memo1, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(prompt_.Notices(), std::vector<std::string>{RulesPastLimitMessage(bytes, false)});
    prompt_.ExpectMessage(RulesPastLimitMessage(bytes, true)).Kind(ui::MsgKind::Warning);
    editor->btnOKClick();
    EXPECT_FALSE(Gone(editor));
    prompt_.ExpectMessage("Save changes to rules?", ui::ModalResult::Yes);
    prompt_.ExpectMessage(RulesPastLimitMessage(bytes, true));
    editor->Exit1Click();
    EXPECT_FALSE(Gone(editor));
    EXPECT_EQ(fs::ReadTextFile(File()), "[R0] SYSTEMRESET: SILENCE;\r\n");
    EXPECT_FALSE(std::filesystem::exists(installation_->Work() / "PROJRULE.BAK"));
    // Typing on past the limit tells nothing more; back within it, OK saves.
    QTest::keyClicks(editor->Memo1, "X");
    EXPECT_EQ(prompt_.Notices().size(), 1u);
    for (const std::size_t size : {kRulesEditorLimit, kRulesEditorLimit + 1}) {
        SCOPED_TRACE(size);
        // 640 lines with their line ends: 639 of 100 bytes, and the rest in the last.
        QString text;
        for (int line = 0; line < 639; ++line) text += QString(98, 'x') + "\n";
        text += QString(static_cast<qsizetype>(size - 639 * 100 - 2), 'y') + "\n";
        editor->Memo1->setPlainText(text);
        if (size > kRulesEditorLimit) {
            prompt_.ExpectMessage(RulesPastLimitMessage(size, true));
            editor->btnOKClick();
            EXPECT_FALSE(Gone(editor));
            continue;
        }
        editor->btnOKClick();
        EXPECT_TRUE(Gone(editor));
        EXPECT_EQ(std::filesystem::file_size(File()), size);
        editor = new TfmRulesEditor(installation_->Work());
        EXPECT_EQ(static_cast<std::size_t>(editor->Memo1->toPlainText().size()), size - 640);
    }
    editor->close();
    EXPECT_TRUE(Gone(editor));
    EXPECT_EQ(std::filesystem::file_size(File()), kRulesEditorLimit);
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

    editor->btnFindClick();
    core::TFindDialog& find = *editor->FindDialog1;
    EXPECT_TRUE(find.isVisible());
    EXPECT_FALSE(find.btnFindNext->isEnabled());  // nothing to look for yet
    find.edFind->setText("bell");
    find.btnFindNext->click();
    EXPECT_EQ(editor->Memo1->textCursor().selectionStart(), 3);
    find.btnFindNext->click();
    EXPECT_EQ(editor->Memo1->textCursor().selectionStart(), 12);
    editor->close();  // export cleared the modified mark: no question
    EXPECT_FALSE(find.isVisible());
    EXPECT_TRUE(Gone(editor));
}

TEST_F(RulesEditorFormTest, TheCounterCountsTheFilesLinesNotTheControlsBlocks) {
    const std::pair<int, const char*> cases[] = {{59, "Pg: 1  Lines:59"},
                                                 {60, "Pg: 2  Lines:60"},
                                                 {119, "Pg: 2  Lines:119"},
                                                 {120, "Pg: 3  Lines:120"}};
    for (const auto& [lines, status] : cases) {
        std::string text;
        for (int i = 0; i < lines; ++i) text += "ON 'Bell" + std::to_string(i) + "';\r\n";
        fs::WriteTextFileAtomic(File(), text);
        QPointer<TfmRulesEditor> editor = new TfmRulesEditor(installation_->Work());
        EXPECT_EQ(editor->StatusBar1->text().toStdString(), status) << lines << " lines";
        editor->close();
        EXPECT_TRUE(Gone(editor));
    }
}

TEST_F(RulesEditorFormTest, ExportRefusesAReadOnlyFileAndAsksAgain) {
    fs::WriteTextFileAtomic(File(), "ON bell\r\n");
    const auto locked = installation_->Work() / "locked.txt";
    fs::WriteTextFileAtomic(locked, "kept\r\n");
    std::filesystem::permissions(locked,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    const auto out = installation_->Work() / "export.txt";
    QPointer<TfmRulesEditor> editor = new TfmRulesEditor(installation_->Work());
    prompt_.AnswerSaveFile(locked);
    prompt_
        .ExpectMessage(locked.string() +
                       "\r\nThis file is set to read-only.\r\nTry again with a different file name.")
        .Kind(ui::MsgKind::Warning);
    prompt_.AnswerSaveFile(out);
    editor->btbnExportClick();
    prompt_.VerifyDone();
    EXPECT_EQ(fs::ReadTextFile(locked), "kept\r\n");
    EXPECT_EQ(fs::ReadTextFile(out), "ON bell\r\n");
    std::filesystem::permissions(locked, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    editor->close();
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

TEST_F(RulesEditorFormTest, EditItemsFollowTheSelectionTheClipboardAndTheText) {
    fs::WriteTextFileAtomic(File(), "ON bell\r\n");
    QApplication::clipboard()->setText("left over");
    QPointer<TfmRulesEditor> editor = new TfmRulesEditor(installation_->Work());
    auto expect = [&](bool cutCopy, bool paste, bool anyText) {
        for (QPushButton* b : {editor->btnCut, editor->btnCopy}) EXPECT_EQ(b->isEnabled(), cutCopy);
        for (QAction* a : {editor->Cut1, editor->Copy1}) EXPECT_EQ(a->isEnabled(), cutCopy);
        EXPECT_EQ(editor->btnPaste->isEnabled(), paste);
        EXPECT_EQ(editor->Paste1->isEnabled(), paste);
        for (QPushButton* b : {editor->btnFind, editor->btnReplace, editor->btbnExport})
            EXPECT_EQ(b->isEnabled(), anyText);
        for (QAction* a : {editor->Find1, editor->Replace1}) EXPECT_EQ(a->isEnabled(), anyText);
    };
    SCOPED_TRACE("opened: the clipboard is emptied");
    expect(false, false, true);
    editor->SelectAll1->trigger();
    expect(true, false, true);
    editor->Copy1->trigger();
    expect(true, true, true);
    EXPECT_EQ(QApplication::clipboard()->text(), "ON bell\n");
    editor->Delete1->trigger();  // clears the selection, leaves the clipboard
    EXPECT_EQ(editor->Memo1->toPlainText(), "");
    expect(false, true, false);
    editor->Paste1->trigger();
    EXPECT_EQ(editor->Memo1->toPlainText(), "ON bell\n");
    expect(false, true, true);
    editor->Memo1->document()->setModified(false);
    editor->close();
    EXPECT_TRUE(Gone(editor));
}

TEST_F(RulesEditorFormTest, FindAndReplaceHonourTheSearchOptions) {
    fs::WriteTextFileAtomic(File(), "bell belly Bell\r\nbell\r\n");
    QPointer<TfmRulesEditor> editor = new TfmRulesEditor(installation_->Work());
    core::TFindDialog& find = *editor->FindDialog1;
    core::TFindDialog& replace = *editor->ReplaceDialog1;
    editor->btnFindClick();
    // A forward whole-word search from the start of a word passes that word.
    find.edFind->setText("bell");
    find.cbWholeWord->setChecked(true);
    find.btnFindNext->click();
    EXPECT_EQ(editor->Memo1->textCursor().selectionStart(), 11);
    find.cbMatchCase->setChecked(true);
    find.btnFindNext->click();
    EXPECT_EQ(editor->Memo1->textCursor().selectionStart(), 16);
    prompt_.ExpectMessage("Cannot find \"bell\".");
    find.btnFindNext->click();
    // Upwards from there: the hit before.
    find.rbUp->setChecked(true);
    find.cbMatchCase->setChecked(false);
    find.btnFindNext->click();
    EXPECT_EQ(editor->Memo1->textCursor().selectionStart(), 11);

    // Replace All, whole words of any case, from the start; the dialog takes the selected word.
    editor->Memo1->moveCursor(QTextCursor::Start);
    editor->BtnReplaceClick();
    EXPECT_TRUE(replace.isVisible());
    EXPECT_FALSE(replace.rbUp->isVisible());  // a replace goes down
    replace.edFind->setText("bell");
    replace.edReplace->setText("bells");
    replace.cbWholeWord->setChecked(true);
    replace.btnReplaceAll->click();
    EXPECT_EQ(editor->Memo1->toPlainText(), "bell belly bells\nbells\n");  // the first word is passed
    replace.cbWholeWord->setChecked(false);
    editor->Memo1->moveCursor(QTextCursor::Start);
    replace.btnReplaceAll->click();  // a replacement holding the find text ends all the same
    EXPECT_EQ(editor->Memo1->toPlainText(), "bells bellsy bellss\nbellss\n");

    // A single replace replaces the selected hit and selects the next one; none left: the message.
    editor->Memo1->moveCursor(QTextCursor::Start);
    replace.edFind->setText("bellss");
    replace.edReplace->setText("X");
    replace.btnFindNext->click();
    EXPECT_EQ(editor->Memo1->textCursor().selectionStart(), 13);
    replace.btnReplace->click();
    EXPECT_EQ(editor->Memo1->textCursor().selectionStart(), 15);
    // The popup's "Replace..." works with the dialog's texts and options.
    prompt_.ExpectMessage("Cannot find \"bellss\".");
    editor->Replace1->trigger();
    EXPECT_EQ(editor->Memo1->toPlainText(), "bells bellsy X\nX\n");

    // A character outside plain ASCII takes one place in the text like any other.
    editor->Memo1->setPlainText(QString::fromUtf8("Zon\u00e9 \u20ac? bell"));
    find.rbDown->setChecked(true);
    find.cbWholeWord->setChecked(false);
    find.edFind->setText("bell");
    find.btnFindNext->click();
    EXPECT_EQ(editor->Memo1->textCursor().selectedText(), "bell");
    editor->Memo1->moveCursor(QTextCursor::Start);
    find.edFind->setText("?");
    find.btnFindNext->click();
    EXPECT_EQ(editor->Memo1->textCursor().selectionStart(), 6);  // not the euro sign before it
    editor->Memo1->document()->setModified(false);
    editor->close();
    EXPECT_TRUE(Gone(editor));
}

TEST_F(RulesEditorFormTest, PrintingPutsEveryLineOnItsOwnPrintedLineInOrder) {
    std::string text;
    for (int i = 1; i <= 150; ++i) text += "RULE" + std::to_string(1000 + i) + "\tON 'X';\r\n";
    fs::WriteTextFileAtomic(File(), text);
    QPointer<TfmRulesEditor> editor = new TfmRulesEditor(installation_->Work());
    // No printer on this machine: the user names a PDF file instead (and cancelling prints nothing).
    core::DefaultPrinterSource previous = core::SetDefaultPrinterSource([] { return QPrinterInfo(); });
    qor::test::TempDir dir;
    prompt_.CancelSaveFile();
    editor->Print1->trigger();
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    prompt_.AnswerSaveFile(dir / "rules.pdf");
    editor->btnPrint->click();
    core::SetDefaultPrinterSource(std::move(previous));

    QProcess pdftotext;
    pdftotext.start("pdftotext", {QString::fromStdString((dir / "rules.pdf").string()), "-"});
    ASSERT_TRUE(pdftotext.waitForFinished(30000)) << "pdftotext (poppler-utils) is needed";
    const std::string printed = pdftotext.readAllStandardOutput().toStdString();
    std::size_t at = 0;
    for (int i = 1; i <= 150; ++i) {
        const std::string rule = "RULE" + std::to_string(1000 + i);
        const std::size_t next = printed.find(rule, at);
        ASSERT_NE(next, std::string::npos) << rule << " missing or out of order in:\n" << printed;
        at = next + rule.size();
    }
    EXPECT_NE(printed.find('\f'), printed.rfind('\f')) << "150 lines take more than one page";
    editor->close();
    EXPECT_TRUE(Gone(editor));
}

TEST_F(RulesEditorFormTest, TheWindowReopensWhereAndAsLargeAsItWasClosed) {
    // Shown, as the user saw it: a window never on the screen keeps no place.
    QPointer<TfmRulesEditor> editor = new TfmRulesEditor(installation_->Work());
    editor->show();
    editor->resize(1012, 345);
    editor->move(40, 55);
    QApplication::processEvents();
    const QSize size = editor->size();
    const QPoint pos = editor->pos();
    editor->close();
    ASSERT_TRUE(Gone(editor));
    const std::string ini = fs::ReadTextFile(config_ / "FORMS.INI");
    EXPECT_NE(ini.find("[TfmRulesEditor]"), std::string::npos) << ini;

    editor = new TfmRulesEditor(installation_->Work());
    editor->show();
    QApplication::processEvents();
    EXPECT_EQ(editor->size(), size);
    EXPECT_EQ(editor->pos(), pos);
    EXPECT_EQ(size, QSize(1012, 345));
    editor->close();
    EXPECT_TRUE(Gone(editor));
}

}  // namespace
}  // namespace qor::rules
