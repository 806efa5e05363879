// The market description dialog.
#include "workspace/forms/MarketDescriptionForm.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "workspace/MarketDescription.h"

namespace qor::workspace {

// Shows one market's description text in a fixed-size dialog with a single Close button. The
// constructor lays out an empty read-only memo; SetMarketName then looks the text up through the
// session and fills it in. The session is held by reference, so it must outlive the dialog.
TfmMarketPlaceDescription::TfmMarketPlaceDescription(QWidget* parent, db::Session& session)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      DBMemo1(new QPlainTextEdit(this)),
      btnClose(new QPushButton(tr("Close"), this)),
      session_(session) {
    setObjectName("fmMarketPlaceDescription");
    setWindowTitle(tr("Market Place Description"));
    DBMemo1->setObjectName("DBMemo1");
    DBMemo1->setReadOnly(true);
    DBMemo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    btnClose->setObjectName("btnClose");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(DBMemo1);
    layout->addLayout(buttons);
    connect(btnClose, &QPushButton::clicked, this, [this] { done(static_cast<int>(ui::ModalResult::OK)); });
    resize(420, 300);
}

// A further call replaces the whole text, so the dialog can be pointed at another market.
void TfmMarketPlaceDescription::SetMarketName(const std::string& name) {
    DBMemo1->setPlainText(QString::fromStdString(MarketPlaceDescription(name, session_)));
}

}  // namespace qor::workspace
