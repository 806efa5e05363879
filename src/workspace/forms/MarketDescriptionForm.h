// "Market Place Description": the read-only description of one market.
#pragma once

#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <string>

#include "platform/db/Session.h"
#include "platform/ui/Prompt.h"

namespace qor::workspace {

class TfmMarketPlaceDescription : public QDialog, public ui::IModalForm {
  public:
    explicit TfmMarketPlaceDescription(QWidget* parent = nullptr,
                                       db::Session& session = db::Session::Default());
    std::string FormName() const override { return "TfmMarketPlaceDescription"; }

    // The market to show; set before the dialog is shown.
    void SetMarketName(const std::string& name);

    QPlainTextEdit* DBMemo1;
    QPushButton* btnClose;

  private:
    db::Session& session_;
};

}  // namespace qor::workspace
