// The address and contact dialog of a company, a building or the operator. The caller gives it the record
// and the caption that names its kind; OK posts the operator's row itself and leaves the others pending
// for the caller to post (Record().Post()); Cancel discards the pending change of the kind the caption
// names.
#pragma once

#include <array>

#include "resources/ContactEdit.h"
#include "resources/forms/UloDialog.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace qor::resources {

class TfrmCompanyContact : public TUloDialog {
    Q_OBJECT
  public:
    TfrmCompanyContact(TContactRecord& record, const std::string& caption, QWidget* parent = nullptr);

    TContactRecord& Record() { return record_; }
    // The edit of a field, in tab order (the second address line is the memo).
    QWidget* Edit(ContactEdit edit) const { return edits_[static_cast<std::size_t>(edit)]; }

    QLabel* LblName;
    QLabel* LblDesc;
    QLineEdit* DBE_Name;
    QLineEdit* DBE_Desc;
    QPlainTextEdit* DBM_Addr2;
    QPushButton* BtBtnOk;
    QPushButton* BitBtn1;

  public slots:
    void BtBtnOkClick();
    void BitBtn1Click();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override { BitBtn1Click(); }

  private:
    void Take();
    TContactRecord& record_;
    std::array<QWidget*, kContactEdits> edits_{};
};

}  // namespace qor::resources
