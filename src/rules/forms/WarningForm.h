// The compiler's warning box (TfmWarning, "WARNING"): OK keeps showing warnings, "OK for Rule" quiets
// them until the next rule, "OK for Compile" for the rest of the run, "Stop Compile" (also Escape) ends it.
#pragma once

#include <QDialog>
#include <string>

#include "platform/ui/Prompt.h"

class QLabel;
class QPushButton;

namespace qor::rules {

class TfmWarning : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    explicit TfmWarning(QWidget* parent = nullptr);
    std::string FormName() const override { return "TfmWarning"; }
    void SetMessage(const std::string& text);

    QLabel* lblMessageText;
    QPushButton* btnOK;
    QPushButton* btnOKForRule;
    QPushButton* btnOKForCompile;
    QPushButton* btnStopCompile;

  protected:
    void reject() override;
};

}  // namespace qor::rules
