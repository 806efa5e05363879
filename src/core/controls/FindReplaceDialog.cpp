/*
 * Builds one dialog class in two shapes, find or replace, and reports button presses to its owner
 * through callbacks. It does no searching itself: the owner sets OnFind and OnReplace and, when
 * called, reads the texts and options through the accessors. Changes to the find text switch the
 * search buttons on or off.
 */
#include "core/controls/FindReplaceDialog.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/forms/FieldBoxes.h"

namespace qor::core {

// Both kinds create every control, so the accessors and UpdateButtons need no null checks.
// Controls a kind does not use are hidden, since a child left out of the layout would otherwise
// still show in the dialog.
TFindDialog::TFindDialog(Kind kind, QWidget* parent) : QDialog(parent), kind_(kind) {
    setObjectName(kind == Kind::Find ? "FindDialog1" : "ReplaceDialog1");
    setWindowTitle(kind == Kind::Find ? "Find" : "Replace");
    setModal(false);

    edFind = new QLineEdit(this);
    edReplace = new QLineEdit(this);
    // What is searched for and put in its place: the text searched holds its own size.
    for (QLineEdit* e : {edFind, edReplace}) HoldsNoField(*e);
    auto* fields = new QFormLayout;
    fields->addRow("Fi&nd what:", edFind);
    if (kind == Kind::Replace)
        fields->addRow("Re&place with:", edReplace);
    else
        edReplace->hide();

    cbMatchCase = new QCheckBox("Match &case", this);
    cbWholeWord = new QCheckBox("Match &whole word only", this);
    auto* options = new QVBoxLayout;
    options->addWidget(cbWholeWord);
    options->addWidget(cbMatchCase);
    auto* lower = new QHBoxLayout;
    lower->addLayout(options);
    rbUp = new QRadioButton("&Up", this);
    rbDown = new QRadioButton("&Down", this);
    // Gives a new find dialog a direction from the start.
    rbDown->setChecked(true);
    if (kind == Kind::Find) {
        auto* direction = new QGroupBox("Direction", this);
        auto* dl = new QHBoxLayout(direction);
        dl->addWidget(rbUp);
        dl->addWidget(rbDown);
        lower->addWidget(direction);
    } else {
        rbUp->hide();
        rbDown->hide();
    }

    btnFindNext = new QPushButton("&Find Next", this);
    btnReplace = new QPushButton("&Replace", this);
    btnReplaceAll = new QPushButton("Replace &All", this);
    btnCancel = new QPushButton("Cancel", this);
    // Pressing Enter in a text field triggers Find Next, in the replace dialog as well.
    btnFindNext->setDefault(true);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(btnFindNext);
    if (kind == Kind::Replace) {
        buttons->addWidget(btnReplace);
        buttons->addWidget(btnReplaceAll);
    } else {
        btnReplace->hide();
        btnReplaceAll->hide();
    }
    buttons->addWidget(btnCancel);
    buttons->addStretch(1);

    auto* left = new QVBoxLayout;
    left->addLayout(fields);
    left->addLayout(lower);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(buttons);

    // The callback is looked up at each click, so the owner may set it after construction; while
    // it is empty the button does nothing.
    connect(btnFindNext, &QPushButton::clicked, this, [this] {
        if (OnFind) OnFind();
    });
    connect(btnReplace, &QPushButton::clicked, this, [this] {
        // Set before the callback runs, because the owner tells the two replace buttons apart by
        // calling ReplaceAll() from within it.
        replaceAll_ = false;
        if (OnReplace) OnReplace();
    });
    connect(btnReplaceAll, &QPushButton::clicked, this, [this] {
        replaceAll_ = true;
        if (OnReplace) OnReplace();
    });
    // Closing only hides the dialog unless the owner asks for deletion on close, so the texts and
    // options are still there when it is shown again.
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::close);
    connect(edFind, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
    // The field starts empty and has sent no change signal yet, so the buttons need this first
    // call to start disabled.
    UpdateButtons();
}

std::string TFindDialog::FindText() const { return edFind->text().toStdString(); }
// A text that differs from the current one fires textChanged, which brings the buttons up to date.
void TFindDialog::SetFindText(const std::string& text) { edFind->setText(QString::fromStdString(text)); }
std::string TFindDialog::ReplaceText() const { return edReplace->text().toStdString(); }
bool TFindDialog::MatchCase() const { return cbMatchCase->isChecked(); }
bool TFindDialog::WholeWord() const { return cbWholeWord->isChecked(); }
// The replace dialog answers true without looking at its hidden radio buttons.
bool TFindDialog::Down() const { return kind_ == Kind::Replace || rbDown->isChecked(); }

void TFindDialog::UpdateButtons() {
    // Nothing to look for: the search buttons wait for a find text.
    const bool any = !edFind->text().isEmpty();
    btnFindNext->setEnabled(any);
    btnReplace->setEnabled(any);
    btnReplaceAll->setEnabled(any);
}

}  // namespace qor::core
