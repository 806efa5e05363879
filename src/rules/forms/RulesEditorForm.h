// The rules editor (TfmRulesEditor, "Rules Editor"): the project's PROJRULE.TXT in one plain text
// control with its page and line status, find and replace, import and export within the editor's size
// limit, and saves that keep the previous file as PROJRULE.BAK.
#pragma once

#include <QFont>
#include <QPageLayout>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "rules/RulesText.h"

class QCloseEvent;
class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPrinter;
class QPushButton;

namespace qor::core {
class TFindDialog;
}

namespace qor::rules {

class TfmRulesEditor : public QWidget {
    Q_OBJECT
  public:
    // Opens the rules file of `workDirectory`, creating an empty one when there is none.
    explicit TfmRulesEditor(std::filesystem::path workDirectory, QWidget* parent = nullptr);
    ~TfmRulesEditor() override;

    // The buttons' actions, callable from tests.
    void btnOKClick();
    void Exit1Click();
    void btbnImportClick();
    void btbnExportClick();
    void btnFindClick();
    void BtnReplaceClick();
    void SetFont();
    // Prints every line of the text as one printed line in the text's font, once the print dialog is
    // confirmed (on a machine without a printer, once a PDF file is named).
    void Print1Click();
    void PrintSetup1Click();
    // The printing itself, on a printer that is ready.
    void PrintLines(QPrinter& printer) const;
    // The replace dialog's replace event (and the popup's "Replace...", with the dialog's current texts
    // and options): replaces the selection when it is the find text, then selects the next hit; after
    // "Replace All" every further hit is replaced. Answers how many were replaced.
    int Replace();
    // The find event of either dialog: selects the next hit, or says "Cannot find ...".
    bool Find(const core::TFindDialog& dialog);
    // Selects the next hit of `text`; false without one.
    bool FindInMemo(const std::string& text, const FindOptions& options);
    // Closes the find and replace dialogs (when the window closes).
    void CloseSearchDialogs();
    // The edit entries of the buttons and the popup menu: Paste with text on the clipboard, Cut and Copy
    // with a selection, Find, Replace, Export and Print with a text.
    void UpdateEditItems();

    // Loads a file (replacing or appending); false when it exceeds the size limit (the window then
    // closes after the warning).
    bool LoadRulesFile(const std::filesystem::path& file, bool append);
    // False (nothing written, the user told) when the text holds a character the code page lacks.
    bool SaveRulesFile(const std::filesystem::path& file);
    const std::filesystem::path& RulesFile() const { return rulesFile_; }

    QPlainTextEdit* Memo1;
    QLabel* StatusBar1;
    QPushButton *btnOK, *btnCancel, *btnCut, *btnCopy, *btnPaste, *btnFind, *btnReplace, *btbnImport,
        *btbnExport, *btnFonts, *btnPrint;

    // The font dialog, starting with the text's font; tests answer it. Empty: QFontDialog.
    std::function<std::optional<QFont>(const QFont& initial)> chooseFont;
    // The print dialog and the printer setup dialog on the printer; false when cancelled. Empty: Qt's.
    std::function<bool(QPrinter&)> printDialog, printSetupDialog;

    // The modeless find and replace dialogs of the "Find" and "Replace" buttons.
    core::TFindDialog *FindDialog1, *ReplaceDialog1;

    // The text's popup menu.
    QMenu* PopupMenu1;
    QAction *Cut1, *Copy1, *Paste1, *Delete1, *SelectAll1, *Find1, *Replace1, *Print1, *PrintSetup1;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    // Yes saves, No drops the changes; false for Cancel (the window stays).
    bool AskToSave();
    // The rules saved as the rules file and the project marked modified (OK, and Yes to the question);
    // false, with nothing written and the user told why, when the editor could not open the file again.
    bool SaveRules();
    // The text as the file holds it (UTF-8, its line ends CR LF) and its size in the file's bytes.
    std::string FileText() const;
    std::size_t FileBytes() const;
    // Tells the user once as the text grows past what the editor can open again.
    void TellPastLimit();
    void SetEditItems();
    // The lines of the text as the status bar counts them.
    int LineCount() const;
    void ShowSearchDialog(core::TFindDialog& dialog);

    std::filesystem::path rulesFile_;
    bool closing_ = false;
    bool pastLimit_ = false;                 // the text is past the editor's limit (told as it went past)
    std::optional<QPageLayout> pageLayout_;  // from the printer setup
};

// Brings the open rules editor forward or opens one. The main window's Edit Rules opens it when the user
// chose no outside editor.
void OpenRulesEditor();

}  // namespace qor::rules
