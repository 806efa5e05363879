// "Warning: Incorrect Serial Number Format": offers the two corrected forms of a serial of the wrong
// length. OK takes the first (leading zeros), Yes the second (leading zeros and a check digit), Cancel
// neither. The caller decides which forms to offer; an empty first one hides its panel.
#pragma once

#include <QDialog>
#include <optional>
#include <string>

#include "platform/ui/Prompt.h"

class QFrame;
class QLabel;
class QPushButton;

namespace qor::loopdevices {

class TfmSerialNumberWarning : public QDialog, public ui::IModalForm {
  public:
    explicit TfmSerialNumberWarning(QWidget* parent = nullptr);
    std::string FormName() const override { return "TfmSerialNumberWarning"; }

    void SetOptions(const std::string& option1Caption, const std::string& option2Caption);

    QLabel* lblWarning;
    QFrame* pnlOption1;
    QPushButton* btnOption1;
    QFrame* pnlOption2;
    QPushButton* btnOption2;
    QFrame* pnlCancel;
    QPushButton* btnCancel;
};

// Shows the dialog for `entered` through the prompt service; the serial chosen, or nothing after Cancel.
std::optional<std::string> ChooseSerialCorrection(const std::string& entered, QWidget* parent = nullptr);

}  // namespace qor::loopdevices
