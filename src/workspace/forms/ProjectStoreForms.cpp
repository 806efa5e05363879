/*
 * Puts the project store's modal dialogs on screen: new, open or delete, save, save as, export,
 * import, password change and the password question. The dialogs built here keep no project state
 * of their own: each works on a model passed by reference, which outlives the window and holds the
 * answers afterwards. A click on OK copies the fields into the model first and then calls its
 * OkClick, whose answer decides whether the window closes or stays for another try. In the other
 * direction ShowModel and ShowParts write the model into the widgets with loading_ raised, so that
 * the change signals this causes are not taken for the user's choices.
 */
#include "workspace/forms/ProjectStoreForms.h"

#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <functional>

#include "core/forms/FieldBoxes.h"
#include "core/forms/ProjectPasswordDialog.h"
#include "core/forms/TypedTextGuard.h"
#include "workspace/ProjectHistory.h"
#include "workspace/forms/FormsInternal.h"
#include "workspace/forms/PasswordChangeForm.h"
#include "workspace/forms/ProjectExportForm.h"
#include "workspace/forms/ProjectImportForm.h"

namespace qor::workspace {

// The stretch is item 0, OK item 1 and Cancel item 2; the Open/Delete window relies on this order
// when it inserts a button of its own. The row has no parent until the caller adds it to a layout,
// which then owns it. As the default button, OK also answers an Enter that no field has used up.
QHBoxLayout* OkCancelButtons(QPushButton* ok, QPushButton* cancel) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    ok->setDefault(true);
    return row;
}

namespace {

// An empty memo gives no lines at all, where splitting "" would give one empty line. Otherwise
// blank lines are kept: "a", a blank line and "b" give three entries, and a line break at the end
// gives a last, empty one.
std::vector<std::string> Lines(const QPlainTextEdit* edit) {
    std::vector<std::string> lines;
    QString text = edit->toPlainText();
    if (text.isEmpty()) return lines;
    for (const QString& l : text.split('\n')) lines.push_back(l.toStdString());
    return lines;
}

// The description of a save goes into the history's row of it, each line ended by CR LF.
void HoldDescription(QPlainTextEdit& edit) {
    core::HoldToField(edit, "TAV_GLOBAL", kHistoryTable, "Description", "The description of changes",
                      core::StoredLineBreaks::CrLfEachLine);
}

// Typed characters pass the name and password key substitution as they are typed.
// Keys that press a button or move on: Enter in a list or an edit, Ctrl+Enter in a memo.
class KeyAction : public QObject {
  public:
    // The watched widget is the parent and deletes this object with itself, so callers create it
    // with a bare new and keep no pointer. The action may therefore use whatever lives as long as
    // that widget's window.
    KeyAction(QWidget* watched, bool withControl, std::function<void()> action)
        : QObject(watched), withControl_(withControl), action_(std::move(action)) {
        watched->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // Qt reports the main Enter key as Key_Return and the one on the keypad as Key_Enter; both
        // count.
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        // Ctrl must be down exactly when withControl_ asks for it. In a memo a plain Enter thus
        // passes through and starts a new line, while Ctrl+Enter runs the action; Shift and Alt
        // are not looked at.
        if (((key->modifiers() & Qt::ControlModifier) != 0) != withControl_) return false;
        action_();
        // The key ends here. If it went on, an Enter in the New Project name field would also
        // reach the dialog's default button and press OK before a password is typed.
        return true;
    }

  private:
    bool withControl_;
    std::function<void()> action_;
};

void FilterAsTyped(QLineEdit* edit, bool upper) {
    // textEdited comes from the user's edits, pasting included, but not from setText, so the
    // correction below does not call this handler again.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit, upper](const QString& t) {
        std::string filtered = FilterTypedName(t.toStdString());
        QString out = Q(filtered);
        if (upper) out = out.toUpper();
        // setText moves the cursor to the end and empties the undo history, so it runs only when
        // the filter has changed something. The position is read before and put back after, which
        // lets the user go on typing in the middle of a name.
        if (out != t) {
            int pos = edit->cursorPosition();
            edit->setText(out);
            edit->setCursorPosition(pos);
        }
    });
}

}  // namespace

// ------------------------------------------------------------------------------------ New Project

TfmNewProject::TfmNewProject(NewProjectModel& model, QWidget* parent)
    : QDialog(parent),
      ebProjectName(new QLineEdit(this)),
      ebPassword(new QLineEdit(this)),
      btnOK(new QPushButton(tr("OK"), this)),
      BitBtn2(new QPushButton(tr("Cancel"), this)),
      model_(model) {
    setObjectName("fmNewProject");
    setWindowTitle(tr("New Project"));
    setToolTip(tr("Create a new project."));
    ebProjectName->setObjectName("ebProjectName");
    // Typed or pasted, a name longer than its field is cut with a word, not silently.
    core::HoldToField(*ebProjectName, "TAV_GLOBAL", "PROJECT.DB", "Project Name", kMaxNameLength);
    ebProjectName->setToolTip(tr("Enter a new project name."));
    ebPassword->setObjectName("ebPassword");
    ebPassword->setEchoMode(QLineEdit::Password);
    core::HoldInCodePage(*ebPassword, kMaxPasswordLength);
    ebPassword->setToolTip(tr("Enter a password."));
    FilterAsTyped(ebProjectName, true);
    FilterAsTyped(ebPassword, false);
    // Enter in the name goes on to the password; Enter in the password is OK.
    new KeyAction(ebProjectName, false, [this] { focusNextChild(); });
    // Goes through the button's click, so that Enter and the mouse share the one handler below.
    new KeyAction(ebPassword, false, [this] { btnOK->click(); });
    auto* form = new QFormLayout;
    form->addRow(tr("Project Name:"), ebProjectName);
    form->addRow(tr("Password:"), ebPassword);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(OkCancelButtons(btnOK, BitBtn2));
    connect(btnOK, &QPushButton::clicked, this, [this] {
        // Upper case is applied once more because FilterAsTyped sees only what the user edits, not
        // a text set by code.
        model_.SetName(ebProjectName->text().toUpper().toStdString());
        model_.SetPassword(ebPassword->text().toStdString());
        // When the model refuses, the window stays open with both fields as they were typed.
        if (model_.OkClick()) done(static_cast<int>(ui::ModalResult::OK));
    });
    connect(BitBtn2, &QPushButton::clicked, this,
            [this] { done(static_cast<int>(ui::ModalResult::Cancel)); });
    ebProjectName->setFocus();
}

// ------------------------------------------------------------------------------------ Open / Delete

TfmOpenDeleteProject::TfmOpenDeleteProject(OpenDeleteModel& model, QWidget* parent)
    : QDialog(parent),
      cbProjectName1(new QComboBox(this)),
      lbVersions(new QListWidget(this)),
      EditBoxUserPassword(new QLineEdit(this)),
      moSaveDescription(new QPlainTextEdit(this)),
      LRevision(new QLabel(this)),
      Label1(new QLabel(tr("Conversion :"), this)),
      btnOK(new QPushButton(tr("OK"), this)),
      btnCancel(new QPushButton(tr("Cancel"), this)),
      btnDeleteAll(new QPushButton(tr("Delete All Versions"), this)),
      cbRepairData(new QCheckBox(tr("Verify project and repair"), this)),
      model_(model) {
    setObjectName("fmOpenDeleteProject");
    setWindowTitle(Q(model.Caption()));
    cbProjectName1->setObjectName("cbProjectName1");
    cbProjectName1->setToolTip(tr("Select a Project to open"));
    lbVersions->setObjectName("lbVersions");
    lbVersions->setToolTip(tr("Click a version to open"));
    EditBoxUserPassword->setObjectName("EditBoxUserPassword");
    EditBoxUserPassword->setEchoMode(QLineEdit::Password);
    core::HoldsNoField(*EditBoxUserPassword);  // proven against the stored one
    moSaveDescription->setObjectName("moSaveDescription");
    moSaveDescription->setReadOnly(true);
    btnDeleteAll->setObjectName("btnDeleteAll");
    btnDeleteAll->setVisible(model.Mode() == OpenDeleteModel::kDelete);
    cbRepairData->setObjectName("cbRepairData");
    cbRepairData->setVisible(model.OffersRepair());

    auto* form = new QFormLayout;
    form->addRow(tr("Project:"), cbProjectName1);
    form->addRow(tr("Versions:"), lbVersions);
    form->addRow(tr("Password:"), EditBoxUserPassword);
    form->addRow(tr("Saved Description"), moSaveDescription);
    form->addRow(tr("Revision:"), LRevision);
    // The stamp may be followed by the line of an unfinished DB Conversion: it wraps within the window.
    Label1->setWordWrap(true);
    form->addRow(Label1);
    form->addRow(cbRepairData);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    auto* row = OkCancelButtons(btnOK, btnCancel);
    // Index 1 lies between the stretch and OK, so the row reads Delete All Versions, OK, Cancel.
    // Outside delete mode the button is in the row but hidden.
    row->insertWidget(1, btnDeleteAll);
    layout->addLayout(row);

    connect(cbProjectName1, &QComboBox::currentTextChanged, this, [this](const QString& name) {
        // ShowModel clears and refills this box, which changes its current text several times.
        // Without this guard each change would select another project in the model and start
        // ShowModel again from within itself.
        if (loading_) return;
        model_.SelectName(name.toStdString());
        ShowModel();
    });
    new KeyAction(lbVersions, false, [this] { btnOK->click(); });
    connect(lbVersions, &QListWidget::currentTextChanged, this, [this](const QString& version) {
        // The text is empty when the list loses its current row; that is no choice of a version
        // and must not reach the model.
        if (loading_ || version.isEmpty()) return;
        model_.SelectVersion(version.toStdString());
        ShowModel();
    });
    // Shared by OK and Delete All. A result of None means the model did not go through with it:
    // the window stays, the password is emptied and the cursor waits there for the next try. Any
    // other result closes the window and is passed on as it is.
    auto closeUnlessRefused = [this](ui::ModalResult r) {
        if (r == ui::ModalResult::None) {
            EditBoxUserPassword->clear();
            EditBoxUserPassword->setFocus();
            return;
        }
        Close(r);
    };
    connect(btnOK, &QPushButton::clicked, this, [this, closeUnlessRefused] {
        // The model works with what it was last given, so the password and the repair choice must
        // be in it before OkClick runs. Delete All hands over the password alone.
        model_.SetPassword(EditBoxUserPassword->text().toStdString());
        model_.SetRepair(cbRepairData->isChecked());
        closeUnlessRefused(model_.OkClick());
    });
    connect(btnDeleteAll, &QPushButton::clicked, this, [this, closeUnlessRefused] {
        model_.SetPassword(EditBoxUserPassword->text().toStdString());
        closeUnlessRefused(model_.DeleteAllClick());
    });
    connect(btnCancel, &QPushButton::clicked, this, [this] { Close(ui::ModalResult::Cancel); });
    // The first fill runs through the same path as later ones, and must come before the focus is
    // placed, since it is what gives the version list its current row.
    ShowModel();
    // A project and its version come chosen: what the user types first is the password.
    if (lbVersions->currentItem()) EditBoxUserPassword->setFocus();
}

void TfmOpenDeleteProject::Close(ui::ModalResult result) { done(static_cast<int>(result)); }

// Rebuilds the whole window from the model after each choice, because another project brings its
// own versions, description, revision and conversion text. loading_ has to stay up from the first
// clear to the last write; a new widget whose changes are handled belongs between the two.
void TfmOpenDeleteProject::ShowModel() {
    loading_ = true;
    cbProjectName1->clear();
    for (const auto& n : model_.Names()) cbProjectName1->addItem(Q(n));
    cbProjectName1->setCurrentText(Q(model_.SelectedName()));
    lbVersions->clear();
    for (const auto& v : model_.Versions()) lbVersions->addItem(Q(v));
    // Adding items selects none of them, so the row is looked up by its text. If the model's
    // version is not in the list, no row becomes current.
    for (int i = 0; i < lbVersions->count(); ++i)
        if (lbVersions->item(i)->text().toStdString() == model_.SelectedVersion())
            lbVersions->setCurrentRow(i);
    QStringList lines;
    for (const auto& l : model_.Description()) lines << Q(l);
    moSaveDescription->setPlainText(lines.join('\n'));
    LRevision->setText(Q(model_.RevisionText()));
    Label1->setText(Q(model_.ConversionText()));
    Label1->setEnabled(model_.ConversionEnabled());
    // The model receives the password only on OK or Delete All. While it holds none, choosing
    // another project or version also empties what has been typed so far.
    if (model_.Password().empty()) EditBoxUserPassword->clear();
    loading_ = false;
}

// ------------------------------------------------------------------------------------ Save

TfmSaveProject::TfmSaveProject(SaveModel& model, QWidget* parent)
    : QDialog(parent),
      ebProjectName(new QLineEdit(Q(model.Name()), this)),
      ebVersion(new QLineEdit(Q(model.Version()), this)),
      lbRevision(new QLabel(QString::number(model.NextRevision()), this)),
      moDescription(new QPlainTextEdit(this)),
      btnOK(new QPushButton(tr("OK"), this)),
      btnCancel(new QPushButton(tr("Cancel"), this)),
      model_(model) {
    setObjectName("fmSaveProject");
    setWindowTitle(tr("Save"));
    // Name and version are shown for information; being disabled, they are also left out of the
    // Tab order, and the description is the one thing to fill in.
    ebProjectName->setEnabled(false);
    ebVersion->setEnabled(false);
    moDescription->setObjectName("moDescription");
    // Tab moves on to OK, as in every other field: a tab character has no place in the history's text.
    moDescription->setTabChangesFocus(true);
    auto* form = new QFormLayout;
    form->addRow(tr("Project:"), ebProjectName);
    form->addRow(tr("Version:"), ebVersion);
    form->addRow(tr("Revision:"), lbRevision);
    form->addRow(tr("Description of changes:"), moDescription);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(OkCancelButtons(btnOK, btnCancel));
    HoldDescription(*moDescription);
    new KeyAction(moDescription, true, [this] { btnOK->click(); });
    connect(btnOK, &QPushButton::clicked, this, [this] {
        // Checked before anything is handed over: if a text does not fit its field, the model
        // keeps its state and the window stays open.
        if (!core::FieldTextsFit(*this)) return;
        model_.SetDescription(Lines(moDescription));
        if (model_.OkClick()) done(static_cast<int>(ui::ModalResult::OK));
    });
    connect(btnCancel, &QPushButton::clicked, this,
            [this] { done(static_cast<int>(ui::ModalResult::Cancel)); });
    moDescription->setFocus();
}

// ------------------------------------------------------------------------------------ Save As

TfmSaveAs::TfmSaveAs(SaveAsModel& model, QWidget* parent)
    : QDialog(parent),
      ebProject(new QLineEdit(Q(model.Name()), this)),
      SpinEdit1(new core::TQorSpinEdit(this)),
      SpinEdit2(new core::TQorSpinEdit(this)),
      SpinEdit3(new core::TQorSpinEdit(this)),
      moDescription(new QPlainTextEdit(this)),
      btnOk(new QPushButton(tr("OK"), this)),
      btnCancel(new QPushButton(tr("Cancel"), this)),
      model_(model) {
    setObjectName("fmSaveAs");
    setWindowTitle(tr("Save As"));
    setToolTip(tr("Save an open project under a new name."));
    ebProject->setObjectName("ebProject");
    core::HoldToField(*ebProject, "TAV_GLOBAL", "PROJECT.DB", "Project Name", kMaxNameLength);
    FilterAsTyped(ebProject, true);
    // This dialog watches the field itself to learn when it gets the focus; see eventFilter.
    ebProject->installEventFilter(this);
    core::TQorSpinEdit* spins[] = {SpinEdit1, SpinEdit2, SpinEdit3};
    auto* versionRow = new QHBoxLayout;
    for (int i = 0; i < 3; ++i) {
        spins[i]->setObjectName(QString("SpinEdit%1").arg(i + 1));
        // Two digits a group: the value 7 reads "07" and 99 is the highest.
        spins[i]->SetMaxValue(99);
        spins[i]->SetLeadingZeros(2);  // the version's groups read as they are stored: "01"
        spins[i]->setMinimumWidth(50);
        versionRow->addWidget(spins[i]);
        // What is typed stays as typed while the field has the focus ("0" on the way to "02"); the
        // other groups follow at once, and this one shows its value as taken once it is left.
        connect(spins[i], &QLineEdit::textChanged, this, [this, i, spin = spins[i]] {
            if (loading_) return;
            // The model takes the part first and may move the others, so they are read back from
            // it; passing i leaves the text being typed alone.
            model_.SetPart(i, spin->Value());
            ShowParts(i);
        });
        connect(spins[i], &QLineEdit::editingFinished, this, [this] { ShowParts(); });
    }
    auto* form = new QFormLayout;
    form->addRow(tr("Project Name:"), ebProject);
    form->addRow(tr("Version:"), versionRow);
    // Tab moves on to OK, as in every other field: a tab character has no place in the history's text.
    moDescription->setTabChangesFocus(true);
    form->addRow(tr("Description of changes:"), moDescription);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(OkCancelButtons(btnOk, btnCancel));
    connect(ebProject, &QLineEdit::textChanged, this, [this](const QString& t) {
        // Handed over at each change rather than on OK, so that the version groups shown below are
        // those the model holds for the name as it now stands.
        model_.SetName(t.toStdString());
        ShowParts();
    });
    HoldDescription(*moDescription);
    new KeyAction(moDescription, true, [this] { btnOk->click(); });
    connect(btnOk, &QPushButton::clicked, this, [this] {
        if (!core::FieldTextsFit(*this)) return;
        model_.SetDescription(Lines(moDescription));
        if (model_.OkClick()) done(static_cast<int>(ui::ModalResult::OK));
    });
    connect(btnCancel, &QPushButton::clicked, this,
            [this] { done(static_cast<int>(ui::ModalResult::Cancel)); });
    // Until this call the boxes have neither the model's minimums nor its values.
    ShowParts();
}

bool TfmSaveAs::eventFilter(QObject* watched, QEvent* event) {
    // Every time the user enters the name field, not when the window itself comes back (as after the
    // warning's own box).
    if (watched == ebProject && event->type() == QEvent::FocusIn) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Tab, a click or setFocus count as entering. The popup reason is what Qt gives when a
        // menu, such as the field's own context menu, closes and the focus returns.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) model_.EnterNameField();
    }
    // The event is only observed; passing it on lets the field take the focus as usual.
    return QDialog::eventFilter(watched, event);
}

// typing is the index of the group whose text must stay as it is. With typing 1, groups 0 and 2
// get the model's values, while group 1 gets its new minimum but keeps a half-typed "0".
void TfmSaveAs::ShowParts(int typing) {
    loading_ = true;
    core::TQorSpinEdit* spins[] = {SpinEdit1, SpinEdit2, SpinEdit3};
    for (int i = 0; i < 3; ++i) {
        // The minimum goes in before the value, so that the new value meets the limit that belongs
        // to it and not the one left from an earlier name or version.
        spins[i]->SetMinValue(model_.Minimum(i));
        if (i != typing) spins[i]->SetValue(model_.Part(i));
    }
    loading_ = false;
}

// ------------------------------------------------------------------------------------ presenter

ui::ModalResult QtProjectStoreForms::ShowNewProject(NewProjectModel& model) {
    // The form lives on the stack for the length of the modal run. It is destroyed before its
    // parent and takes itself off the parent's list of children, so it is not deleted twice. The
    // caller reads the answers from the model.
    TfmNewProject form(model, parent_);
    return ui::Prompt().RunModal(form);
}

ui::ModalResult QtProjectStoreForms::ShowOpenDelete(OpenDeleteModel& model) {
    TfmOpenDeleteProject form(model, parent_);
    return ui::Prompt().RunModal(form);
}

ui::ModalResult QtProjectStoreForms::ShowSave(SaveModel& model) {
    TfmSaveProject form(model, parent_);
    return ui::Prompt().RunModal(form);
}

ui::ModalResult QtProjectStoreForms::ShowSaveAs(SaveAsModel& model) {
    // The form reads the model as it is built, so the model must be ready before this call; the
    // same holds for the open and save windows above.
    TfmSaveAs form(model, parent_);
    return ui::Prompt().RunModal(form);
}

ui::ModalResult QtProjectStoreForms::ShowExport(TavExportScreenModel& model) {
    TTavExportScreen form(model, parent_);
    return ui::Prompt().RunModal(form);
}

ui::ModalResult QtProjectStoreForms::ShowImport(TavImportScreenModel& model) {
    TTavImportScreen form(model, parent_);
    return ui::Prompt().RunModal(form);
}

ui::ModalResult QtProjectStoreForms::ShowPasswordChange(PasswordChangeModel& model) {
    TfmPasswordChange form(model, parent_);
    return ui::Prompt().RunModal(form);
}

// No value means the question was not answered with OK. Callers must keep that apart from a string
// that is merely empty.
std::optional<std::string> QtProjectStoreForms::AskProjectPassword() {
    core::TProjectPWDlg dialog(parent_);
    // Uses the same length limit as the password field of New Project, so a password that could be
    // entered there can be entered here in full.
    dialog.Setup("Enter Project Password", "", kMaxPasswordLength, true, false);
    if (ui::Prompt().RunModal(dialog) != ui::ModalResult::OK) return std::nullopt;
    // The text is taken while the dialog still exists; the caller gets its own string.
    return dialog.Text();
}

}  // namespace qor::workspace
