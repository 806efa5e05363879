// The small windows beside the wiring diagram: the device type of an accepted module, the search, the
// unmatched expected devices and the data that accompanies each line. Their rules live in the
// mapping's logic classes; these only show them.
#pragma once

#include <QDialog>
#include <optional>
#include <string>

#include "loopdevices/CorvelAccept.h"
#include "loopdevices/CorvelSearch.h"
#include "loopdevices/forms/WireDiagramAccess.h"
#include "platform/ui/Prompt.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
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

// "Corvel Mapping Search": the text, the data group, the start and the data type of the diagram's
// search. "Search" with "Stay Resident" searches at once and stays open; without it the dialog closes
// with OK and the diagram searches.
class TfmSearchMap : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    TfmSearchMap(IWireDiagram* diagram, QWidget* parent = nullptr);
    std::string FormName() const override { return "TfmSearchMap"; }

    void SetParams(const TSearchParams& params);
    void SearchClick();

    QComboBox* cbSearchItems;
    QButtonGroup* rgDataToSearch;
    QButtonGroup* rgStartingPoint;
    QButtonGroup* rgDataType;
    QCheckBox* cbCaseSensitive;
    QCheckBox* cbWholeWord;
    QCheckBox* cbStayResident;
    QPushButton* btnSearch;
    QPushButton* btnCancel;

  private:
    IWireDiagram* diagram_;
};

// "Unmatched Expected Data": the expected devices no reported device matched, for the one shown in the
// data sheet; clicking a row shows that expected device in the sheet.
class TfmUnmatched : public QWidget {
    Q_OBJECT
  public:
    // A tool window of `parent` (the diagram's widget).
    TfmUnmatched(IWireDiagram* diagram, QWidget* parent);
    void ShowUnmatched(const std::string& model, bool dualPrimary, bool isSensor, int dualAddress);
    // Shows the expected device of a row in the data sheet.
    void RowClick(int row);

    QLabel* pnlNone;
    QTableWidget* gridUnmatched;
    QCheckBox* cbFurtherFilter;

  private:
    void Fill();
    IWireDiagram* diagram_;
    std::string model_;
    bool dualPrimary_ = false, isSensor_ = true;
    int dualAddress_ = 0;
    UnmatchedList list_;
};

// "Accompany Data": the ten items shown with each line.
class TfmAssociatedData : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    TfmAssociatedData(IWireDiagram* diagram, QWidget* parent = nullptr);
    std::string FormName() const override { return "TfmAssociatedData"; }
    AssociatedCodes Selection() const;
    void Select(const AssociatedCodes& codes);

    std::array<QComboBox*, 10> cbTextField;
    QPushButton* btnChange;
    QPushButton* btnClear;
    QPushButton* btnSave;
    QPushButton* btnDefault;
    QPushButton* btnCancel;

  private:
    IWireDiagram* diagram_;
};

}  // namespace qor::loopdevices
