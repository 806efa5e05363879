// The rules editor window.
#include "rules/forms/RulesEditorForm.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "core/HelpContext.h"
#include "core/Preferences.h"
#include "core/ProjectCodePage.h"
#include "core/ProjectData.h"
#include "core/controls/FindReplaceDialog.h"
#include "core/controls/PrintJob.h"
#include "core/forms/FieldBoxes.h"
#include "core/forms/FormPlacement.h"
#include "core/forms/PasteGuard.h"
#include "core/forms/TypedTextGuard.h"
#include "core/forms/WindowHabits.h"
#include "platform/db/Session.h"
#include "platform/fs/AtomicWrite.h"
#include "platform/helper/CodePage.h"
#include "platform/ui/MdiHost.h"
#include "platform/ui/Prompt.h"
#include "rules/RuleStore.h"
#include "rules/RulesText.h"

namespace qor::rules {

namespace {
constexpr int kRulesEditorHelpContext = 90;

// A file nobody may write to, the read-only mark of the file systems the rules travel on (whoever runs
// the program: the owner's own mark counts too).
bool IsReadOnlyFile(const std::filesystem::path& file) {
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    if (ec || !std::filesystem::is_regular_file(status)) return false;
    using std::filesystem::perms;
    return (status.permissions() & (perms::owner_write | perms::group_write | perms::others_write)) ==
           perms::none;
}
}  // namespace

TfmRulesEditor::TfmRulesEditor(std::filesystem::path workDirectory, QWidget* parent)
    : QWidget(parent), rulesFile_(workDirectory / std::string(kRulesFileName)) {
    setObjectName("TfmRulesEditor");
    setWindowTitle("Rules Editor");
    setAttribute(Qt::WA_DeleteOnClose);
    core::CurrentHelpContext = kRulesEditorHelpContext;

    Memo1 = new QPlainTextEdit(this);
    // The rules are saved in the project's code page: a character it cannot hold is refused as typed.
    core::HoldInCodePage(*Memo1, true);
    // The rules are a file of their own, which the editor holds to the size it can open (TellPastLimit).
    core::HoldsNoField(*Memo1);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    core::TypesTabs(*Memo1);
    StatusBar1 = new QLabel(this);
    auto* buttons = new QHBoxLayout;
    auto button = [&](const char* caption) {
        auto* b = new QPushButton(caption, this);
        buttons->addWidget(b);
        return b;
    };
    btnOK = button("OK");
    btnCancel = button("Ca&ncel");
    btnCut = button("Cu&t");
    btnCopy = button("&Copy");
    btnPaste = button("P&aste");
    btnFind = button("&Find");
    btnReplace = button("&Replace");
    btbnImport = button("&Import");
    btbnExport = button("&Export");
    btnFonts = button("F&onts");
    btnPrint = button("&Print");
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(Memo1, 1);
    layout->addWidget(StatusBar1);

    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { Exit1Click(); });
    // The edit commands, then back to the text with the items brought up to date.
    auto editCommand = [this](auto command) {
        return [this, command] {
            command();
            Memo1->setFocus();
            UpdateEditItems();
        };
    };
    const auto cut = editCommand([this] { Memo1->cut(); });
    const auto copy = editCommand([this] { Memo1->copy(); });
    const auto paste = editCommand([this] { core::PasteInto(*Memo1); });
    connect(btnCut, &QPushButton::clicked, this, cut);
    connect(btnCopy, &QPushButton::clicked, this, copy);
    connect(btnPaste, &QPushButton::clicked, this, paste);

    PopupMenu1 = new QMenu(this);
    auto entry = [&](const char* caption, auto handler) {
        QAction* action = PopupMenu1->addAction(caption);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    Cut1 = entry("Cut", cut);
    Copy1 = entry("Copy", copy);
    Paste1 = entry("Paste", paste);
    Delete1 = entry("Delete", editCommand([this] { Memo1->textCursor().removeSelectedText(); }));
    SelectAll1 = entry("Select All", [this] { Memo1->selectAll(); });
    PopupMenu1->addSeparator();
    // The find entry asks for the text as the button does: there is no open find dialog to take it from.
    // The popup's "Find..." opens the find dialog, as the button does: the search itself belongs to the
    // dialog's options.
    Find1 = entry("Find...", [this] { btnFindClick(); });
    Replace1 = entry("Replace...", [this] { Replace(); });
    PopupMenu1->addSeparator();
    Print1 = entry("Print...", [this] { Print1Click(); });
    PrintSetup1 = entry("Print Setup...", [this] { PrintSetup1Click(); });
    connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { UpdateEditItems(); });
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Memo1, &QPlainTextEdit::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(Memo1->viewport()->mapToGlobal(at)); });
    if (QClipboard* clipboard = QApplication::clipboard())
        connect(clipboard, &QClipboard::dataChanged, this, [this] { UpdateEditItems(); });

    FindDialog1 = new core::TFindDialog(core::TFindDialog::Kind::Find, this);
    ReplaceDialog1 = new core::TFindDialog(core::TFindDialog::Kind::Replace, this);
    FindDialog1->OnFind = [this] { Find(*FindDialog1); };
    ReplaceDialog1->OnFind = [this] { Find(*ReplaceDialog1); };
    ReplaceDialog1->OnReplace = [this] { Replace(); };
    connect(btnFind, &QPushButton::clicked, this, [this] { btnFindClick(); });
    connect(btnReplace, &QPushButton::clicked, this, [this] { BtnReplaceClick(); });
    connect(btbnImport, &QPushButton::clicked, this, [this] { btbnImportClick(); });
    connect(btbnExport, &QPushButton::clicked, this, [this] { btbnExportClick(); });
    connect(btnFonts, &QPushButton::clicked, this, [this] { SetFont(); });
    connect(btnPrint, &QPushButton::clicked, this, [this] { Print1Click(); });
    // Find, Replace, Export and Print follow the text as it is typed, not only when it is clicked.
    connect(Memo1, &QPlainTextEdit::textChanged, this, [this] {
        SetEditItems();
        UpdateEditItems();
    });
    connect(Memo1, &QPlainTextEdit::selectionChanged, this, [this] { UpdateEditItems(); });
    // A paste (or typing) that takes the rules past what the editor can open again is told at once, not
    // only when OK refuses to save them.
    connect(Memo1->document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
        if (added > 0 || (removed > 0 && pastLimit_)) TellPastLimit();
    });

    core::RestoreFormPlacement(*this);

    if (!std::filesystem::exists(rulesFile_)) fs::WriteTextFileAtomic(rulesFile_, "");
    LoadRulesFile(rulesFile_, false);
    if (QClipboard* clipboard = QApplication::clipboard()) clipboard->clear();
    core::TPreference preferences;
    QFont font = Memo1->font();
    if (const std::string name = preferences.GetPreference("RuleFont"); !name.empty())
        font.setFamily(QString::fromStdString(name));
    if (const int size = preferences.GetIntPreference("RuleSize"); size > 0) font.setPointSize(size);
    Memo1->setFont(font);
    SetEditItems();
    UpdateEditItems();
}

TfmRulesEditor::~TfmRulesEditor() { core::CurrentHelpContext = core::kNoHelpContext; }

bool TfmRulesEditor::LoadRulesFile(const std::filesystem::path& file, bool append) {
    // The held text as its file bytes; a character the code page lacks counts as one byte here.
    std::size_t held = 0;
    try {
        held = helper::EncodeKeepingBytes(Memo1->toPlainText().toStdString(), core::ProjectCodePageName())
                   .size();
    } catch (const helper::CodePageError&) {
        held = static_cast<std::size_t>(Memo1->toPlainText().size());
    }
    const auto text = ReadRulesText(file, held);
    if (!text) {
        ui::Prompt().MessageDlg(std::string(kFileTooLargeMessage), ui::MsgKind::Warning, ui::MsgButton::OK);
        closing_ = true;
        close();
        return false;
    }
    // The file is bytes in the project's code page, whatever the locale: each byte comes back on saving.
    QString content = QString::fromStdString(helper::DecodeKeepingBytes(*text, core::ProjectCodePageName()));
    content.replace("\r\n", "\n");
    if (append) {
        Memo1->appendPlainText(content);
        Memo1->document()->setModified(true);
    } else {
        Memo1->setPlainText(content);
        Memo1->document()->setModified(false);
    }
    Memo1->moveCursor(QTextCursor::Start);
    return true;
}

std::string TfmRulesEditor::FileText() const {
    // The raw text: the plain text would turn a no-break space (0xA0 of the code page) into a blank.
    QString text = Memo1->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, '\n');
    text.replace(QChar::LineSeparator, '\n');
    if (!text.isEmpty() && !text.endsWith('\n')) text += '\n';
    text.replace("\n", "\r\n");
    return text.toStdString();
}

std::size_t TfmRulesEditor::FileBytes() const {
    const std::string utf8 = FileText();
    try {
        return helper::EncodeKeepingBytes(utf8, core::ProjectCodePageName()).size();
    } catch (const helper::CodePageError&) {
        // A character the code page lacks is refused as it is typed; one byte stands for it here.
        return static_cast<std::size_t>(QString::fromStdString(utf8).size());
    }
}

bool TfmRulesEditor::SaveRules() {
    if (const std::size_t bytes = FileBytes(); bytes > kRulesEditorLimit) {
        ui::Prompt().MessageDlg(RulesPastLimitMessage(bytes, true), ui::MsgKind::Warning, ui::MsgButton::OK);
        return false;
    }
    if (!SaveRulesFile(rulesFile_)) return false;
    if (core::ProjectDataExists()) core::ProjectData().Modified = true;
    return true;
}

void TfmRulesEditor::TellPastLimit() {
    // Every character is a byte at least: a text of more characters than the limit needs no count.
    const bool past = Memo1->document()->characterCount() - 1 > static_cast<int>(kRulesEditorLimit) ||
                      FileBytes() > kRulesEditorLimit;
    if (past && !pastLimit_)
        ui::Prompt().Notice(RulesPastLimitMessage(FileBytes(), false), ui::MsgKind::Warning);
    pastLimit_ = past;
}

bool TfmRulesEditor::SaveRulesFile(const std::filesystem::path& file) {
    const std::string codePage = core::ProjectCodePageName();
    const std::string utf8 = FileText();
    std::string bytes;
    try {
        bytes = helper::EncodeKeepingBytes(utf8, codePage);
    } catch (const helper::CodePageError& e) {
        // Nothing is written: the file keeps its rules until the text can be saved whole.
        const auto before = std::string_view(utf8).substr(0, std::min(e.Offset(), utf8.size()));
        const auto line = std::count(before.begin(), before.end(), '\n') + 1;
        ui::Prompt().MessageDlg("The rules were not saved: line " + std::to_string(line) +
                                    " holds a character that code page " + codePage + " cannot hold.",
                                ui::MsgKind::Error, ui::MsgButton::OK);
        return false;
    }
    SaveRulesText(file, bytes);
    Memo1->document()->setModified(false);
    return true;
}

void TfmRulesEditor::btnOKClick() {
    if (!SaveRules()) return;
    closing_ = true;
    close();
}

bool TfmRulesEditor::AskToSave() {
    if (!Memo1->document()->isModified()) return true;
    switch (ui::Prompt().MessageDlg("Save changes to rules?", ui::MsgKind::Confirmation,
                                    ui::MsgButton::YesNoCancel)) {
        case ui::ModalResult::Yes:
            return SaveRules();
        case ui::ModalResult::No:
            Memo1->document()->setModified(false);
            return true;
        default:
            return false;
    }
}

void TfmRulesEditor::Exit1Click() {
    if (!AskToSave()) return;
    closing_ = true;
    close();
}

void TfmRulesEditor::closeEvent(QCloseEvent* event) {
    if (!closing_ && !AskToSave()) {
        event->ignore();
        return;
    }
    CloseSearchDialogs();
    core::TPreference preferences;
    preferences.SetPreference("RuleFont", Memo1->font().family().toStdString());
    preferences.SetIntPreference("RuleSize", Memo1->font().pointSize());
    core::SaveFormPlacement(*this);
    event->accept();
}

void TfmRulesEditor::btbnImportClick() {
    const auto file =
        ui::Prompt().OpenFileName(ui::FileDialog{.caption = "Choose Rule File to Import",
                                                 .dir = rulesFile_.parent_path(),
                                                 .fileName = "PROJRULE.TXT",
                                                 .filter = "Text Files (*.txt)|*.txt|All Files (*.*)|*.*",
                                                 .fileMustExist = true});
    if (!file) return;
    switch (ui::Prompt().MessageDlg("Do you want to overwrite the existing rules?", ui::MsgKind::Confirmation,
                                    ui::MsgButton::YesNoCancel)) {
        case ui::ModalResult::Yes: {
            // Replacing counts the text it replaces too, as the editor always has.
            LoadRulesFile(*file, false);
            break;
        }
        case ui::ModalResult::No:
            LoadRulesFile(*file, true);
            break;
        default:
            break;
    }
}

void TfmRulesEditor::btbnExportClick() {
    for (;;) {
        const auto file = ui::Prompt().SaveFileName(
            ui::FileDialog{.caption = "Choose File  for Rule Export",
                           .dir = rulesFile_.parent_path(),
                           .fileName = rulesFile_.string(),
                           .filter = "Text Files (*.txt) | *.txt | All Files (*.*) | *.*"});
        if (!file) return;
        if (!IsReadOnlyFile(*file)) {
            SaveRulesFile(*file);
            return;
        }
        // A file marked read-only is not overwritten behind its mark: the user chooses again.
        ui::Prompt().MessageDlg(
            file->string() + "\r\nThis file is set to read-only.\r\nTry again with a different file name.",
            ui::MsgKind::Warning, ui::MsgButton::OK);
    }
}

bool TfmRulesEditor::FindInMemo(const std::string& text, const FindOptions& options) {
    // One byte for each character of the control, so that positions in the search are positions in the
    // text. The rules are 8-bit text; any other character keeps its place but matches nothing (different
    // stand-ins in the text and in the find text).
    auto bytes = [](const QString& s, char standIn) {
        std::string out(static_cast<std::size_t>(s.size()), standIn);
        for (qsizetype i = 0; i < s.size(); ++i)
            if (s[i].unicode() < 256) out[static_cast<std::size_t>(i)] = static_cast<char>(s[i].unicode());
        return out;
    };
    const std::string all = bytes(Memo1->toPlainText(), '\0');
    const std::string find = bytes(QString::fromStdString(text), '\x01');
    QTextCursor cursor = Memo1->textCursor();
    const auto at = FindInText(all, find, static_cast<std::size_t>(cursor.selectionStart()),
                               static_cast<std::size_t>(cursor.selectionEnd()), options);
    if (!at) return false;
    cursor.setPosition(static_cast<int>(*at));
    cursor.setPosition(static_cast<int>(*at) + static_cast<int>(find.size()), QTextCursor::KeepAnchor);
    Memo1->setTextCursor(cursor);
    return true;
}

namespace {
FindOptions OptionsOf(const core::TFindDialog& dialog) {
    return FindOptions{dialog.Down(), dialog.MatchCase(), dialog.WholeWord()};
}
}  // namespace

bool TfmRulesEditor::Find(const core::TFindDialog& dialog) {
    const std::string text = dialog.FindText();
    const bool found = FindInMemo(text, OptionsOf(dialog));
    if (!found) ui::Prompt().ShowMessage("Cannot find \"" + text + "\".");
    UpdateEditItems();
    return found;
}

void TfmRulesEditor::btnFindClick() { ShowSearchDialog(*FindDialog1); }
void TfmRulesEditor::BtnReplaceClick() { ShowSearchDialog(*ReplaceDialog1); }

void TfmRulesEditor::ShowSearchDialog(core::TFindDialog& dialog) {
    // A selection of part of one line is what the user most likely wants to find.
    const QString selected = Memo1->textCursor().selectedText();
    if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator))
        dialog.SetFindText(selected.toStdString());
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
}

void TfmRulesEditor::CloseSearchDialogs() {
    FindDialog1->close();
    ReplaceDialog1->close();
}

int TfmRulesEditor::Replace() {
    const core::TFindDialog& dialog = *ReplaceDialog1;
    const std::string findText = dialog.FindText();
    const QString find = QString::fromStdString(findText);
    const QString replacement = QString::fromStdString(dialog.ReplaceText());
    const FindOptions options = OptionsOf(dialog);
    int replaced = 0;
    // The cursor ends after the new text, so a replacement holding the find text is not found again.
    auto replaceSelection = [&] {
        QTextCursor cursor = Memo1->textCursor();
        cursor.insertText(replacement);
        Memo1->setTextCursor(cursor);
        ++replaced;
    };
    if (!find.isEmpty() && Memo1->textCursor().selectedText().compare(find, Qt::CaseInsensitive) == 0)
        replaceSelection();
    if (dialog.ReplaceAll()) {
        while (FindInMemo(findText, options)) replaceSelection();
        UpdateEditItems();
    } else {
        Find(dialog);
    }
    return replaced;
}

void TfmRulesEditor::SetFont() {
    std::optional<QFont> chosen;
    if (chooseFont) {
        chosen = chooseFont(Memo1->font());
    } else {
        bool ok = false;
        const QFont font = QFontDialog::getFont(&ok, Memo1->font(), this);
        if (ok) chosen = font;
    }
    if (chosen) Memo1->setFont(*chosen);
}

void TfmRulesEditor::Print1Click() {
    core::PrintOnDefaultPrinter("PROJRULE.pdf", [this](QPrinter& printer) {
        if (pageLayout_) printer.setPageLayout(*pageLayout_);
        // A PDF file stands for a missing printer: naming it was the confirmation.
        if (printer.outputFormat() == QPrinter::NativeFormat) {
            if (printDialog) {
                if (!printDialog(printer)) return;
            } else {
                QPrintDialog dialog(&printer, this);
                if (dialog.exec() != QDialog::Accepted) return;
            }
        }
        PrintLines(printer);
    });
}

void TfmRulesEditor::PrintSetup1Click() {
    QPrinter printer(QPrinter::HighResolution);
    if (pageLayout_) printer.setPageLayout(*pageLayout_);
    bool accepted = false;
    if (printSetupDialog) {
        accepted = printSetupDialog(printer);
    } else {
        QPageSetupDialog dialog(&printer, this);
        accepted = dialog.exec() == QDialog::Accepted;
    }
    if (accepted) pageLayout_ = printer.pageLayout();
}

void TfmRulesEditor::PrintLines(QPrinter& printer) const {
    core::PrintJobPainter job(printer);
    QPainter& painter = job.Painter();
    const QFont font(Memo1->font(), &printer);
    painter.setFont(font);
    const QFontMetrics metrics(font, &printer);
    const int pageHeight = printer.height();
    const int pageWidth = printer.width();
    int y = 0;
    for (QTextBlock line = Memo1->document()->begin(); line.isValid(); line = line.next()) {
        // The empty block after a last line break is no line of the text.
        if (!line.next().isValid() && line.text().isEmpty() && line != Memo1->document()->begin()) break;
        if (y > 0 && y + metrics.height() > pageHeight) {
            if (!printer.newPage()) throw std::runtime_error("The printer could not start a new page");
            y = 0;
        }
        painter.drawText(QRect(0, y, pageWidth, metrics.height()),
                         Qt::AlignLeft | Qt::TextSingleLine | Qt::TextExpandTabs, line.text());
        y += metrics.lineSpacing();
    }
}

int TfmRulesEditor::LineCount() const {
    // The text's lines, not the control's blocks: the empty block after a last line break is no line,
    // and an empty text has none.
    const QTextDocument* doc = Memo1->document();
    int lines = doc->blockCount();
    if (doc->lastBlock().text().isEmpty()) --lines;
    return lines;
}

void TfmRulesEditor::SetEditItems() {
    StatusBar1->setText(QString::fromStdString(RulesStatusText(LineCount())));
}

void TfmRulesEditor::UpdateEditItems() {
    const bool selected = Memo1->textCursor().hasSelection();
    btnCut->setEnabled(selected);
    Cut1->setEnabled(selected);
    btnCopy->setEnabled(selected);
    Copy1->setEnabled(selected);
    const QClipboard* clipboard = QApplication::clipboard();
    const bool pasteable = clipboard && !clipboard->text().isEmpty();
    btnPaste->setEnabled(pasteable);
    Paste1->setEnabled(pasteable);
    const bool any = !Memo1->document()->isEmpty();
    for (QPushButton* b : {btnFind, btnReplace, btbnExport, btnPrint}) b->setEnabled(any);
    for (QAction* a : {Find1, Replace1, Print1}) a->setEnabled(any);
}

void OpenRulesEditor() {
    // Whether an outside editor is wanted instead is the main window's question (Edit Rules): the
    // choice is the user's own, not the installation's shared preference table's.
    const std::filesystem::path work = db::Session::Default().ResolveDirectory("TAV_WORK");
    ui::IMdiHost* host = ui::MdiHost();
    if (host && host->ShowExistingChild(TfmRulesEditor::staticMetaObject)) return;
    auto* editor = new TfmRulesEditor(work);
    if (host)
        host->AddChild(editor);
    else
        editor->show();
}

}  // namespace qor::rules
