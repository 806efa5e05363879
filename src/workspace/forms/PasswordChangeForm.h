// "Change Project Password": the three password edits, the project's name and version, and "Change all
// versions", bound to the password change model.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "workspace/PasswordChange.h"

namespace qor::workspace {

class TfmPasswordChange : public QDialog, public ui::IModalForm {
  public:
    explicit TfmPasswordChange(PasswordChangeModel& model, QWidget* parent = nullptr);
    std::string FormName() const override { return "TfmPasswordChange"; }

    QLineEdit* edCurrentPassword;
    QLineEdit* edNewPassword;
    QLineEdit* edVerifyPassword;
    QLabel* lblPName;
    QLabel* lblPVersion;
    QCheckBox* cbChangeAllVersions;
    QPushButton* btbnOK;
    QPushButton* btbnCancel;

  private:
    void OkClick();
    PasswordChangeModel& model_;
};

}  // namespace qor::workspace
