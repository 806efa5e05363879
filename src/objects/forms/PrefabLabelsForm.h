// The "Prefabricated Text Editor": the library lists of labels, messages and abbreviations, the device
// types' substitution texts, the pattern with its counter and widths, and the action that the object
// window then applies to the chosen objects.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <memory>
#include <string>
#include <vector>

#include "core/HelpContext.h"
#include "objects/PrefabLabels.h"
#include "platform/ui/Prompt.h"

namespace qor::core {
class TMarketplace;
}

namespace qor::objects {

inline constexpr int kPrefabLabelHelpContext = 77;

class TfmPreFabLabelEdit : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    // `deviceTypeKeys` ("%03.3d%03.3d" of Tav and CCU Index) narrow the Device Types page; empty shows all.
    // `market` measures messages and abbreviations (nullptr: no measurement).
    TfmPreFabLabelEdit(std::vector<std::string> deviceTypeKeys, core::TMarketplace* market, std::int32_t loid,
                       QWidget* parent = nullptr);
    ~TfmPreFabLabelEdit() override;
    std::string FormName() const override { return "TfmPreFabLabelEdit"; }

    // The result after the modal run (action Cancel unless Replace, Before, After or Blank closed it).
    const PrefabResult& Result() const { return result_; }
    PrefabTarget Target() const;
    TPrefabList* CurrentList();

    void AddClick();
    void ChangeClick();
    void DeleteClick();
    void MoveClick(bool up);
    void ActionClick(PrefabAction action);
    void BlankClick();
    void AssignDefaultAbbreviations();
    void ChooseEntry(int row);

    enum Page { LabelPage = 0, MessagePage = 1, AbbreviationPage = 2, DeviceTypesPage = 3, LegendPage = 4 };

    QTabWidget* pcPages;
    QListWidget* lbEntries;
    QTableWidget* grdDeviceTypes;
    QLabel* lblLine1;
    QLabel* lblLine2 = nullptr;
    QLineEdit* edLine1;
    QLineEdit* edLine2;
    QProgressBar* gauge;
    QLabel* lblPercent;
    QLabel* lblGauge;
    QSpinBox *seStart, *seStarWidth, *seNumberWidth, *sePercentWidth, *seGreaterWidth;
    QRadioButton *rbIncrement, *rbDecrement;
    QCheckBox* chkSubstituteNumber;
    QPushButton *btnAdd, *btnChange, *btnDelete, *btnUp, *btnDown, *btnReplace, *btnBefore, *btnAfter,
        *btnBlank, *btnCancel, *btnAssignDefaults;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildControls();
    void PageChanged();
    void FillList();
    void FillDeviceTypes();
    void UpdateEstimate();
    void UpdateButtons();
    PrefabSettings Settings() const;
    std::string Pattern() const;
    std::string FieldName() const;
    bool ConfirmBlank();

    core::ScopedHelpContext help_{kPrefabLabelHelpContext};
    std::vector<std::string> deviceTypeKeys_;
    core::TMarketplace* market_;
    std::int32_t loid_;
    std::unique_ptr<TPrefabList> labels_, messages_, abbreviations_;
    PrefabResult result_;
    int pageIndex_ = 0;
    bool filling_ = false;
};

}  // namespace qor::objects
