// The "Project Import" window.
#include "workspace/forms/ProjectImportForm.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/forms/FieldBoxes.h"
#include "workspace/forms/ProjectStoreForms.h"

namespace qor::workspace {

// Asks for an archive and imports it through a TavImportScreenModel, with two small dialogs for a
// password and a version. The import window passes edits and clicks to the model and redraws from
// it in ShowModel when onChanged is called. If the model needs an answer during OkClick, it calls
// askPassword or askVersion, which run the small dialogs on top of the window and return false
// unless they end with OK. Events are also served during that call, so Cancel can close the window
// before OkClick has returned; the OK handler checks for this.
TPasswordDlg::TPasswordDlg(QWidget* parent)
    : QDialog(parent),
      Label1(new QLabel(tr("Enter password:"), this)),
      Password(new QLineEdit(this)),
      OKBtn(new QPushButton(tr("OK"), this)),
      CancelBtn(new QPushButton(tr("Cancel"), this)) {
    setObjectName("PasswordDlg");
    setWindowTitle(tr("Password Dialog"));
    Password->setObjectName("Password");
    Password->setEchoMode(QLineEdit::Password);
    core::HoldsNoField(*Password);  // proven against the archive's, never stored
    // The field starts empty and textChanged comes only with a change, so the button's first state
    // has to be set by hand.
    OKBtn->setEnabled(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Password);
    layout->addLayout(OkCancelButtons(OKBtn, CancelBtn));
    connect(Password, &QLineEdit::textChanged, this,
            [this](const QString& text) { OKBtn->setEnabled(!text.isEmpty()); });
    // OK is given only with some text in the field, so a caller that sees ModalResult::OK reads a
    // password that is not empty.
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        if (!Password->text().isEmpty()) done(static_cast<int>(ui::ModalResult::OK));
    });
    connect(CancelBtn, &QPushButton::clicked, this,
            [this] { done(static_cast<int>(ui::ModalResult::Cancel)); });
}

TVersionDlg::TVersionDlg(QWidget* parent)
    : QDialog(parent),
      VersionLabel(new QLabel(tr("Enter version:"), this)),
      Version(new QLineEdit(this)),
      OKBtn(new QPushButton(tr("OK"), this)),
      CancelBtn(new QPushButton(tr("Cancel"), this)) {
    setObjectName("VersionDlg");
    setWindowTitle(tr("Project Version"));
    Version->setObjectName("Version");
    // Each 9 takes a digit, the dots are fixed and the character after the semicolon, a space,
    // stands for a blank position. The text shown is therefore always 8 characters long, as in
    // 01.02.03, which the comparison in OkClick builds on.
    Version->setInputMask("99.99.99; ");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(VersionLabel);
    layout->addWidget(Version);
    layout->addLayout(OkCancelButtons(OKBtn, CancelBtn));
    connect(OKBtn, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(CancelBtn, &QPushButton::clicked, this,
            [this] { done(static_cast<int>(ui::ModalResult::Cancel)); });
}

// To be called before the dialog is run. With minimum_ left empty, OkClick accepts an entry
// without comparing it. The minimum needs the same two-digit groups as the mask, or the text
// comparison gives a wrong order.
void TVersionDlg::SetMinimumVersion(const std::string& version) {
    minimum_ = version;
    VersionLabel->setText(QString::fromStdString("Enter version (>= " + version + "):"));
}

// displayText() keeps blank positions as spaces, while text() drops them and would shift the
// characters that follow.
std::string TVersionDlg::GetVersion() const { return Version->displayText().toStdString(); }

// Ends the dialog only if the entry is not below the minimum; an equal version passes. With a
// minimum of 02.09.99, the entry 02.10.00 is accepted because 1 is greater than 0 at the fourth
// character, and 02.09.98 is refused at the last one.
void TVersionDlg::OkClick() {
    // Versions of the form nn.nn.nn order as their texts do, character by character.
    if (!minimum_.empty() && GetVersion() < minimum_) {
        ui::Prompt().MessageDlg("A version equal to or higher than " + minimum_ + " is required.",
                                ui::MsgKind::Error, ui::MsgButton::OK);
        // The dialog stays open with the entry kept, so the user can correct it.
        Version->setFocus();
        return;
    }
    done(static_cast<int>(ui::ModalResult::OK));
}

// Builds the window, connects the controls to the model and installs the model's four callbacks
// before the first ShowModel. The model is kept by reference and has to outlive the window.
TTavImportScreen::TTavImportScreen(TavImportScreenModel& model, QWidget* parent)
    : QDialog(parent),
      ImportFile(new QLineEdit(this)),
      SelectFileBtn(new QPushButton(tr("..."), this)),
      OKBtn(new QPushButton(tr("OK"), this)),
      CancelBtn(new QPushButton(tr("Cancel"), this)),
      StatusMessage(new QLabel(this)),
      ProgressBar(new QProgressBar(this)),
      cbAutoOpenProject(new QCheckBox(tr("Open project after import."), this)),
      model_(model) {
    setObjectName("TavImportScreen");
    setWindowTitle(tr("Project Import"));
    ImportFile->setObjectName("ImportFile");
    core::HoldsNoField(*ImportFile);  // the archive's path
    SelectFileBtn->setObjectName("SelectFileBtn");
    OKBtn->setObjectName("OKBtn");
    CancelBtn->setObjectName("CancelBtn");
    StatusMessage->setObjectName("StatusMessage");
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setRange(0, 100);
    cbAutoOpenProject->setObjectName("cbAutoOpenProject");

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(ImportFile);
    fileRow->addWidget(SelectFileBtn);
    auto* buttons = OkCancelButtons(OKBtn, CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Import file:"), this));
    layout->addLayout(fileRow);
    layout->addWidget(cbAutoOpenProject);
    layout->addWidget(StatusMessage);
    layout->addWidget(ProgressBar);
    layout->addLayout(buttons);

    // A path that ShowModel puts into the field came from the model and is not sent back to it.
    connect(ImportFile, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (loading_) return;
        model_.SetImportFile(text.toStdString());
    });
    connect(cbAutoOpenProject, &QCheckBox::toggled, this, [this](bool on) { model_.autoOpenProject = on; });
    connect(SelectFileBtn, &QPushButton::clicked, this, [this] { model_.SelectFileClick(); });
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        // Clicks are served while OkClick runs, so the button is disabled before the call to keep
        // a second click from starting another import inside the first. From the next ShowModel
        // on, OkEnabled() decides.
        OKBtn->setEnabled(false);
        // result() is 0 while the dialog has not been ended. If Cancel was pressed during the
        // import, its done() has already set a result, and neither the message nor a second done()
        // may follow.
        if (model_.OkClick() && result() == 0) {
            // The window closes at once: the user is told the import went through, as for an export.
            ui::Prompt().MessageDlg("Project " + model_.ImportedName() + " " + model_.ImportedVersion() +
                                        " has been imported successfully.",
                                    ui::MsgKind::Information, ui::MsgButton::OK);
            done(static_cast<int>(ui::ModalResult::OK));
            return;
        }
        // Reached when the import did not succeed or the window was already ended; it shows the
        // final status and gives OK back its state from the model.
        ShowModel();
    });
    // Unlike the export window, this one closes whatever CancelClick() returns. During an import
    // done() hides the dialog, but the OkClick further up the call stack still runs to its return.
    connect(CancelBtn, &QPushButton::clicked, this, [this] {
        model_.CancelClick();
        done(static_cast<int>(ui::ModalResult::Cancel));
    });
    model_.onChanged = [this] { ShowModel(); };
    // Called by the model during its work; without it the window would neither repaint nor receive
    // the Cancel click until OkClick returned.
    model_.onYield = [] { QCoreApplication::processEvents(QEventLoop::AllEvents); };
    // Returning false tells the model that the user gave no password, and the caller's string is
    // then left untouched. The field is read after RunModal, while the dialog still exists on the
    // stack.
    model_.askPassword = [this](std::string& password) {
        TPasswordDlg dialog(this);
        dialog.setWindowTitle(tr("Project Password"));
        if (ui::Prompt().RunModal(dialog) != ui::ModalResult::OK) return false;
        password = dialog.Password->text().toStdString();
        return true;
    };
    model_.askVersion = [this](const std::string& minimum, std::string& version) {
        TVersionDlg dialog(this);
        // Set before the dialog runs, so that OK can only be reached with a version that is not
        // below the minimum.
        dialog.SetMinimumVersion(minimum);
        if (ui::Prompt().RunModal(dialog) != ui::ModalResult::OK) return false;
        version = dialog.GetVersion();
        return true;
    };
    ShowModel();
}

// The model outlives the window, and three of these callbacks hold this pointer. A new callback
// set in the constructor has to be cleared here as well.
TTavImportScreen::~TTavImportScreen() {
    model_.onChanged = {};
    model_.onYield = {};
    model_.askPassword = {};
    model_.askVersion = {};
}

// Copies the model's state into the controls, with loading_ set so that the path field does not
// report the change as an edit.
void TTavImportScreen::ShowModel() {
    loading_ = true;
    // Set only when different, since setText() would move the cursor to the end while the user
    // types.
    if (ImportFile->text().toStdString() != model_.ImportFile())
        ImportFile->setText(QString::fromStdString(model_.ImportFile()));
    cbAutoOpenProject->setChecked(model_.autoOpenProject);
    OKBtn->setEnabled(model_.OkEnabled());
    StatusMessage->setText(QString::fromStdString(model_.Status()));
    ProgressBar->setValue(model_.Progress());
    loading_ = false;
}

}  // namespace qor::workspace
