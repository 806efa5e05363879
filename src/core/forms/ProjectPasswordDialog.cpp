#include "core/forms/ProjectPasswordDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/forms/TypedTextGuard.h"

namespace qor::core {

TProjectPWDlg::TProjectPWDlg(QWidget* parent)
    : QDialog(parent),
      eMultiMeaningEdit(new QLineEdit(this)),
      btbnOK(new QPushButton(tr("OK"), this)),
      btbnCancel(new QPushButton(tr("Cancel"), this)) {
    setObjectName("TProjectPWDlg");
    setWindowTitle("Enter Project Password");
    eMultiMeaningEdit->setObjectName("eMultiMeaningEdit");
    btbnOK->setObjectName("btbnOK");
    btbnCancel->setObjectName("btbnCancel");
    btbnOK->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btbnOK);
    buttons->addWidget(btbnCancel);
    // The edit says what it wants; the dialog is wide enough for its whole caption.
    lblPassword_ = new QLabel(tr("&Password:"), this);
    lblPassword_->setObjectName("lblPassword");
    lblPassword_->setBuddy(eMultiMeaningEdit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblPassword_);
    layout->addWidget(eMultiMeaningEdit);
    layout->addLayout(buttons);

    connect(eMultiMeaningEdit, &QLineEdit::textEdited, this, [this](const QString& t) { FilterEdited(t); });
    connect(btbnOK, &QPushButton::clicked, this, [this] {
        model_.Accept(eMultiMeaningEdit->text().toStdString());
        accept();
    });
    connect(btbnCancel, &QPushButton::clicked, this, [this] {
        model_.Cancel();
        reject();
    });
}

void TProjectPWDlg::Setup(const std::string& caption, const std::string& text, int maxLength, bool masked,
                          bool allowHash) {
    model_.Setup(caption, text, maxLength, masked, allowHash);
    setWindowTitle(QString::fromStdString(caption));
    setMinimumWidth(fontMetrics().horizontalAdvance(windowTitle()) + 160);
    // Held in the project's code page and counted in its bytes, as stored; a character it cannot hold or
    // a text too long is refused with a message, never dropped or cut without a word.
    if (maxLength != heldLength_) {
        heldLength_ = maxLength;
        HoldInCodePage(*eMultiMeaningEdit, maxLength > 0 ? static_cast<std::size_t>(maxLength) : 32767);
    }
    eMultiMeaningEdit->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
    // Unmasked, the dialog asks for the name of a group or a route, not for a password.
    lblPassword_->setText(masked ? tr("&Password:") : tr("&Name:"));
    eMultiMeaningEdit->setText(QString::fromStdString(text));
}

void TProjectPWDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    eMultiMeaningEdit->setFocus();
}

void TProjectPWDlg::FilterEdited(const QString& text) {
    // The substitution maps one character to one, so the caret stays where the user left it.
    QString filtered = text;
    for (QChar& c : filtered) {
        if (c.unicode() < 0x80)
            c = QChar(ProjectPWKeyFilter(static_cast<char>(c.unicode()), model_.AllowHash()));
    }
    if (filtered == text) return;
    const int caret = eMultiMeaningEdit->cursorPosition();
    eMultiMeaningEdit->setText(filtered);
    eMultiMeaningEdit->setCursorPosition(caret);
}

}  // namespace qor::core
