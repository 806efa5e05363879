// The address and contact dialog.
#include "resources/forms/CompanyContactForm.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/forms/FieldBoxes.h"
#include "resources/forms/FormsInternal.h"

namespace qor::resources {

// Edits the fields of one contact record in a form built by a loop over the ContactEdit values.
// Each pass creates the edit with the record's text, holds it to its table field and keeps it in
// edits_ under the same index. Typing changes only the widgets. On OK the texts are checked first,
// then Take copies them to the record, and the window caption decides whether the record is posted
// here or left to the caller. Cancel uses the caption too, to decide whether the record's change
// is dropped.
TfrmCompanyContact::TfrmCompanyContact(TContactRecord& record, const std::string& caption, QWidget* parent)
    : TUloDialog(parent), record_(record) {
    setObjectName("TfrmCompanyContact");
    setWindowTitle(Q(caption.empty() ? "Address and  Contact Information" : caption));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    // Labels and object names are matched to ContactEdit by position, so both arrays must keep its
    // order and hold kContactEdits entries. The blank fourth label belongs to the fourth name,
    // DBM_Addr2, the second address line.
    const char* labels[] = {
        "Name",    "Description",  "Address", "",          "City", "State/Provence", "Postal Code",
        "Country", "Contact Name", "Phone",   "Extension", "FAX",  "E-Mail"};
    const char* names[] = {"DBE_Name",     "DBE_Desc",       "DBE_Addr1",   "DBM_Addr2",       "DBE_City",
                           "DBE_State",    "DBE_PostalCode", "DBE_Country", "DBE_ContactName", "DBE_PhoneNo",
                           "DBE_PhoneExt", "DBE_FaxNo",      "DBE_Email"};
    const bool operatorKind = record.Kind() == ContactKind::Operator;
    for (int i = 0; i < kContactEdits; ++i) {
        const auto edit = static_cast<ContactEdit>(i);
        QWidget* w;
        // Each edit holds what its field holds.
        const char* table = ContactTable(record.Kind());
        const char* field = ContactField(record.Kind(), edit);
        if (edit == ContactEdit::Addr2) {
            DBM_Addr2 = new QPlainTextEdit(Q(record.Get(edit)), this);
            DBM_Addr2->setFixedHeight(48);
            core::HoldToField(*DBM_Addr2, kUloFolder, table, field, "The second line of the address",
                              core::StoredLineBreaks::AsTyped, &record.GetSession());
            w = DBM_Addr2;
        } else {
            auto* line = new QLineEdit(Q(record.Get(edit)), this);
            core::HoldToField(*line, kUloFolder, table, field, 0, {}, &record.GetSession());
            w = line;
            if (edit == ContactEdit::Name) DBE_Name = line;
            if (edit == ContactEdit::Desc) DBE_Desc = line;
        }
        w->setObjectName(names[i]);
        w->installEventFilter(this);
        edits_[static_cast<std::size_t>(i)] = w;
        auto* label = new QLabel(labels[i], this);
        if (edit == ContactEdit::Name) LblName = label;
        if (edit == ContactEdit::Desc) LblDesc = label;
        form->addRow(label, w);
    }
    // For the operator, the Name edit carries the database version and the Desc edit the name, so
    // both captions change. This has to come after the loop, which sets the label and edit
    // pointers used here.
    if (operatorKind) {
        LblName->setText("Database Version");
        DBE_Name->setFixedWidth(90);
        LblDesc->setText("Name");
    }
    layout->addLayout(form);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    BtBtnOk = new QPushButton("&OK", this);
    BtBtnOk->setObjectName("BtBtnOk");
    BtBtnOk->setToolTip("Click to save any changes.");
    BitBtn1 = new QPushButton("&Cancel", this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setToolTip("Click to return to main screen without saving changes.");
    buttons->addWidget(BtBtnOk);
    buttons->addWidget(BitBtn1);
    layout->addLayout(buttons);
    connect(BtBtnOk, &QPushButton::clicked, this, &TfrmCompanyContact::BtBtnOkClick);
    connect(BitBtn1, &QPushButton::clicked, this, &TfrmCompanyContact::BitBtn1Click);
    RestorePlacement();
}

// Only key presses are handled here. In the name field an ASCII character for which MapNameKey
// gives a different one is replaced: insert() puts the new character at the cursor and returning
// true drops the original key. The test for a single character below 128 keeps the cast to char
// from cutting other letters short.
bool TfrmCompanyContact::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return TUloDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        // Enter moves on in every field, the memo too: it takes no line breaks from Enter.
        focusNextChild();
        return true;
    }
    if (watched == DBE_Name && key->text().size() == 1 && key->text()[0].unicode() < 128) {
        const char typed = static_cast<char>(key->text()[0].unicode());
        const auto mapped = MapNameKey(typed);
        if (mapped && *mapped != typed) {
            DBE_Name->insert(QString(QChar(*mapped)));
            return true;
        }
    }
    return TUloDialog::eventFilter(watched, event);
}

void TfrmCompanyContact::Take() {
    for (int i = 0; i < kContactEdits; ++i) {
        QWidget* w = edits_[static_cast<std::size_t>(i)];
        // The memo is the only edit that is not a QLineEdit, so comparing with DBM_Addr2 is what
        // makes the static_cast valid.
        const QString text = w == DBM_Addr2 ? DBM_Addr2->toPlainText() : static_cast<QLineEdit*>(w)->text();
        record_.Set(static_cast<ContactEdit>(i), text.toStdString());
    }
}

// The fit check comes before Take, so a text that does not fit leaves the record untouched and the
// dialog open. Posting depends on the title as it is at this moment: a caller that changes the
// caption also changes who posts.
void TfrmCompanyContact::BtBtnOkClick() {
    if (!core::FieldTextsFit(*this)) return;
    Take();
    if (OkPostsItself(windowTitle().toStdString())) record_.Post();
    Finish(ui::ModalResult::OK);
}

// If the caption names another kind than the record's, the dialog just closes and the record is
// not cancelled. Escape takes the same path, since reject() calls this slot.
void TfrmCompanyContact::BitBtn1Click() {
    // The caption names the record whose change is dropped.
    if (CancelKindOfCaption(windowTitle().toStdString()) == record_.Kind()) record_.Cancel();
    Finish(ui::ModalResult::Cancel);
}

}  // namespace qor::resources
