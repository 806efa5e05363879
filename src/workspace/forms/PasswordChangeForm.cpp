// The password change dialog.
#include "workspace/forms/PasswordChangeForm.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/ProjectPasswordEntry.h"
#include "core/forms/TypedTextGuard.h"
#include "workspace/ProjectStoreDialogs.h"
#include "workspace/forms/FormsInternal.h"

namespace qor::workspace {

namespace {

// Upper case with the key substitution as the user types; a paste longer than a password is cut with a word,
// not silently.
void FilterPassword(QLineEdit* edit) {
    edit->setEchoMode(QLineEdit::Password);
    core::HoldInCodePage(*edit, kMaxPasswordLength);
    // textEdited comes from the user's edits and not from setText, so the correction below does
    // not call this handler again, as it would with textChanged.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
        const QString filtered = Q(core::ProjectPWFilterText(text.toStdString(), false)).toUpper();
        if (filtered != text) {
            // setText moves the cursor to the end, so its place is kept across the call: a
            // lower-case letter typed at position 2 of a six-character password leaves the cursor
            // at 3, not at 7.
            const int pos = edit->cursorPosition();
            edit->setText(filtered);
            edit->setCursorPosition(pos);
        }
    });
}

}  // namespace

// The labels and the check box are filled from the model once, here; the model hears nothing back
// until OkClick. It is held by reference and must outlive the dialog.
TfmPasswordChange::TfmPasswordChange(PasswordChangeModel& model, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      edCurrentPassword(new QLineEdit(this)),
      edNewPassword(new QLineEdit(this)),
      edVerifyPassword(new QLineEdit(this)),
      lblPName(new QLabel(Q(model.ProjectName()), this)),
      lblPVersion(new QLabel(Q(model.Version()), this)),
      cbChangeAllVersions(new QCheckBox(tr("Change &all versions"), this)),
      btbnOK(new QPushButton(tr("OK"), this)),
      btbnCancel(new QPushButton(tr("Cancel"), this)),
      model_(model) {
    setObjectName("fmPasswordChange");
    setWindowTitle(tr("Change Project Password"));
    edCurrentPassword->setObjectName("edCurrentPassword");
    edNewPassword->setObjectName("edNewPassword");
    edVerifyPassword->setObjectName("edVerifyPassword");
    for (QLineEdit* e : {edCurrentPassword, edNewPassword, edVerifyPassword}) FilterPassword(e);
    cbChangeAllVersions->setChecked(model.ChangeAllVersions());

    auto* form = new QFormLayout;
    form->addRow(tr("Project:"), lblPName);
    form->addRow(tr("Version:"), lblPVersion);
    form->addRow(tr("&Current Password"), edCurrentPassword);
    form->addRow(tr("&New Password"), edNewPassword);
    form->addRow(tr("&Verify New Password"), edVerifyPassword);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btbnOK);
    buttons->addWidget(btbnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(cbChangeAllVersions);
    layout->addLayout(buttons);

    // Enter moves on through the three edits and presses OK in the last.
    btbnOK->setAutoDefault(false);
    // Push buttons in a QDialog are auto-default unless told otherwise: Enter in the first edit
    // would then click one of them besides moving the focus on.
    btbnCancel->setAutoDefault(false);
    connect(edCurrentPassword, &QLineEdit::returnPressed, edNewPassword,
            [this] { edNewPassword->setFocus(); });
    connect(edNewPassword, &QLineEdit::returnPressed, edVerifyPassword,
            [this] { edVerifyPassword->setFocus(); });
    connect(edVerifyPassword, &QLineEdit::returnPressed, this, [this] { OkClick(); });
    connect(btbnOK, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(btbnCancel, &QPushButton::clicked, this,
            [this] { done(static_cast<int>(ui::ModalResult::Cancel)); });
    edCurrentPassword->setFocus();
}

// The model gets the fields afresh at each attempt and does the judging; the dialog closes with OK
// when it accepts them, and otherwise stays open for another try.
void TfmPasswordChange::OkClick() {
    model_.SetCurrentPassword(edCurrentPassword->text().toStdString());
    model_.SetNewPassword(edNewPassword->text().toStdString());
    model_.SetVerifyPassword(edVerifyPassword->text().toStdString());
    model_.SetChangeAllVersions(cbChangeAllVersions->isChecked());
    if (model_.OkClick()) {
        done(static_cast<int>(ui::ModalResult::OK));
        return;
    }
    switch (model_.ToRetype()) {
        case PasswordChangeModel::Retype::Current:
            edCurrentPassword->clear();
            edCurrentPassword->setFocus();
            break;
        // Both new entries go, since the verification has to repeat whatever is typed next; the
        // current password stays as entered.
        case PasswordChangeModel::Retype::NewPassword:
            edNewPassword->clear();
            edVerifyPassword->clear();
            edNewPassword->setFocus();
            break;
        // Nothing to retype: the fields and the focus stay as they are, with the dialog still
        // open.
        case PasswordChangeModel::Retype::None:
            break;
    }
}

}  // namespace qor::workspace
