/*
 * Lets the user pick a correction for a serial number of the wrong length. ChooseSerialCorrection
 * works out the candidates, puts them on the buttons of a modal dialog and maps the result code
 * back to a candidate. The buttons close the dialog with a code and nothing else, so the chosen
 * text comes from the proposed corrections and is not read back from a caption.
 */
#include "loopdevices/forms/SerialNumberWarning.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "loopdevices/SerialNumbers.h"

namespace qor::loopdevices {

namespace {

// The button arrives as a child of the dialog, and adding it to the row makes the panel its
// parent. Hiding a panel therefore hides its text and its button together.
QFrame* OptionPanel(QWidget* owner, const char* name, const char* text, QPushButton* button) {
    auto* panel = new QFrame(owner);
    panel->setObjectName(name);
    panel->setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(panel);
    row->addWidget(new QLabel(QString::fromUtf8(text), panel), 1);
    row->addWidget(button);
    return panel;
}

}  // namespace

TfmSerialNumberWarning::TfmSerialNumberWarning(QWidget* parent)
    : QDialog(parent),
      lblWarning(new QLabel(this)),
      btnOption1(new QPushButton(this)),
      btnOption2(new QPushButton(this)),
      btnCancel(new QPushButton(tr("Cancel"), this)) {
    setObjectName("TfmSerialNumberWarning");
    setWindowTitle("Warning: Incorrect Serial Number Format");
    lblWarning->setObjectName("lblWarning");
    lblWarning->setText(QString::fromStdString(ui::DisplayText(
        "The Serial Number must be 10 characters in length!\r\nSelect one of the options below.")));
    btnOption1->setObjectName("btnOption1");
    btnOption2->setObjectName("btnOption2");
    btnCancel->setObjectName("btnCancel");
    pnlOption1 = OptionPanel(this, "pnlOption1", "Add leading zeros:", btnOption1);
    pnlOption2 = OptionPanel(this, "pnlOption2", "Add leading zeros and append check digit:", btnOption2);
    pnlCancel = OptionPanel(this, "pnlCancel", "Cancel Changes", btnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblWarning);
    layout->addWidget(pnlOption1);
    layout->addWidget(pnlOption2);
    layout->addWidget(pnlCancel);

    connect(btnOption1, &QPushButton::clicked, this, [this] { done(static_cast<int>(ui::ModalResult::OK)); });
    connect(btnOption2, &QPushButton::clicked, this,
            [this] { done(static_cast<int>(ui::ModalResult::Yes)); });
    connect(btnCancel, &QPushButton::clicked, this,
            [this] { done(static_cast<int>(ui::ModalResult::Cancel)); });
}

void TfmSerialNumberWarning::SetOptions(const std::string& option1Caption,
                                        const std::string& option2Caption) {
    btnOption1->setText(QString::fromStdString(option1Caption));
    btnOption2->setText(QString::fromStdString(option2Caption));
    // Only the first panel is switched here; the second one is left to the caller.
    pnlOption1->setVisible(!option1Caption.empty());
}

std::optional<std::string> ChooseSerialCorrection(const std::string& entered, QWidget* parent) {
    const SerialCorrections options = ProposeSerialCorrections(entered);
    // With nothing to offer, the dialog is not shown and the caller gets the same empty answer as
    // after Cancel.
    if (options.padded.empty() && options.withCheckDigit.empty()) return std::nullopt;
    TfmSerialNumberWarning form(parent);
    form.SetOptions(options.padded, options.withCheckDigit);
    // SetOptions leaves this panel alone, so without this line an empty second candidate would
    // show as a button with no caption.
    form.pnlOption2->setVisible(!options.withCheckDigit.empty());
    switch (ui::Prompt().RunModal(form)) {
        case ui::ModalResult::OK:
            return options.padded;
        case ui::ModalResult::Yes:
            return options.withCheckDigit;
        // Cancel and any other result code count as no choice.
        default:
            return std::nullopt;
    }
}

}  // namespace qor::loopdevices
