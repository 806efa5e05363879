// The small windows beside the wiring diagram: the device type of an accepted module, the search, the
// unmatched expected devices and the data that accompanies each line. Their rules live in the
// mapping's logic classes; these only show them.
#pragma once

#include <QDialog>
#include <optional>
#include <string>

#include "loopdevices/CorvelAccept.h"
#include "platform/ui/Prompt.h"

class QCheckBox;
class QPushButton;
class QTableWidget;

namespace qor::loopdevices {

// "Select A Device Type": the device types the module may take, its preselection selected.
class TfmDevType : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    explicit TfmDevType(QWidget* parent = nullptr);
    std::string FormName() const override { return "TfmDevType"; }

    void Setup(const DevTypeRequest& request);
    // The row under the cursor when the dialog closed; -1 for an empty list.
    int Chosen() const;

    QCheckBox* cbAutoAssign;
    QTableWidget* grid;
    QPushButton* btnOK;
    QPushButton* btnCancel;
};

}  // namespace qor::loopdevices
