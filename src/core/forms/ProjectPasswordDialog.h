// "Enter Project Password": a one-line entry for a project password or for the name of a new group or
// route. What is typed passes through the name and password key substitution as it is typed (or
// pasted); OK keeps the text, Cancel leaves it empty. Callers show it through the prompt service and
// read Text() afterwards.
#pragma once

#include <QDialog>
#include <string>

#include "core/ProjectPasswordEntry.h"
#include "platform/ui/Prompt.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace qor::core {

class TProjectPWDlg : public QDialog, public ui::IModalForm {
  public:
    explicit TProjectPWDlg(QWidget* parent = nullptr);

    std::string FormName() const override { return "TProjectPWDlg"; }

    void Setup(const std::string& caption, const std::string& text, int maxLength, bool masked,
               bool allowHash);
    // The accepted text; empty after Cancel.
    const std::string& Text() const { return model_.Text(); }

    QLineEdit* eMultiMeaningEdit;
    QPushButton* btbnOK;
    QPushButton* btbnCancel;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void FilterEdited(const QString& text);

    QLabel* lblPassword_;
    TProjectPWDlgModel model_;
    int heldLength_ = 0;
};

}  // namespace qor::core
