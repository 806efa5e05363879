// The building dialog: names a new building or renames and describes one; callers may re-bind its two
// edits to another table's label and description (a partition's), where its checks stay out of the way.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "resources/BuildingEditor.h"
#include "resources/forms/UloDialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qor::resources {

class TfrmCreateBuildings : public TUloDialog {
    Q_OBJECT
  public:
    // A building: a new one, or the building of `editIndex`.
    TfrmCreateBuildings(TdmULOTables& tables, bool newBuildingMode, std::int64_t editIndex = 0,
                        QWidget* parent = nullptr);

    // Another table's row: its label (shown, read-only when asked) and description, written on OK.
    struct Rebinding {
        std::string table;  // "ULO_PARTITION.DB"
        std::string keyField;
        std::int64_t key = 0;
        std::string labelField, descField;
        std::string labelCaption;  // "Partition Label"
        bool labelReadOnly = true;
        std::string keyField2;  // a second key field (a device's DEV_INDEX_NO), when the table has one
        std::int64_t key2 = 0;
    };
    TfrmCreateBuildings(TdmULOTables& tables, Rebinding binding, QWidget* parent = nullptr);

    // Told when OK added a building (the main window shows its assign commands then).
    std::function<void()> OnBuildingAdded;
    // What the last OK did to the building; empty before OK and for a re-bound dialog.
    std::optional<BuildingOutcome> Outcome() const { return outcome_; }
    std::int64_t BuildingIndex() const { return logic_ ? logic_->Index() : 0; }

    QLabel* Label1;
    QLabel* Label2;
    QLineEdit* DBE_BuildingLabel;
    QLineEdit* DBE_BuildingDesc;
    QCheckBox* CB_Question;
    QPushButton* BtBtnOk;
    QPushButton* BtnCancel;

  public slots:
    void BtBtnOkClick();
    void BtnCancelClick();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Build();
    // The re-bound row's condition and its values.
    std::string KeyCondition() const;
    std::vector<db::Value> KeyValues() const;
    TdmULOTables& tables_;
    std::unique_ptr<TBuildingEditorLogic> logic_;
    std::optional<Rebinding> binding_;
    std::optional<BuildingOutcome> outcome_;
};

}  // namespace qor::resources
