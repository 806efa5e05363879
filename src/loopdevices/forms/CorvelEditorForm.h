// The Corvel two-loop controller editor "Corvel Series Configuration" with its bulk-add dialogs and the
// interlock feedback dialog. The windows show and pick; every rule is in the logic classes
// (TCorvelEditor, TCorvelDetectorRules, TCorvelModuleRules, TAddSensors, TAddModules,
// TInterlockAssignment). Messages and nested dialogs go through the prompt service.
#pragma once

#include <QDialog>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Subsystems.h"
#include "core/controls/ColorStringGrid.h"
#include "core/controls/SpinEdit.h"
#include "loopdevices/BulkAdd.h"
#include "loopdevices/CorvelDetectorRules.h"
#include "loopdevices/CorvelEditor.h"
#include "loopdevices/CorvelModuleRules.h"
#include "loopdevices/InterlockAssignment.h"
#include "platform/ui/Prompt.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QRadioButton;
class QTabBar;
class QTabWidget;
class QToolButton;

namespace qor::loopdevices {

// Opens the editor of the Corvel loop controller in that slot, modal over the main window, through the
// prompt service; while it is open a second request brings it forward. Errors (no such controller) are
// shown.
void OpenCorvelEditor(int cabinet, int slot);

// Help contexts of the editor and its dialogs.

// One grid page's columns: field name, title, width in characters.
struct GridColumn {
    std::string field, title;
    int width = 10;
    bool check = false;
};

class TfmLPCCfg : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    TfmLPCCfg(int cabinet, int slot, QWidget* parent = nullptr);
    ~TfmLPCCfg() override;
    std::string FormName() const override { return "TfmLPCCfg"; }

    TCorvelEditor& Editor() { return *editor_; }
    // The page's grid (pages 1..4); nullptr for the parameters page and hidden loop-2 pages.
    core::TQorColorStringGrid* Grid(int page) const;
    // Grid column of a field on a page; -1 when the page has no such column.
    int Column(int page, const std::string& field) const;
    int CurrentPage() const { return page_; }
    void ShowPage(int page);
    // Device address shown in a grid row (rows from 1).
    int AddressAt(int page, int row) const;
    int RowOf(int page, int address) const;
    // A click (or the space key) on a grid cell.
    void GridClick(int page, int row, int col);
    // A text typed into the serial or label cell.
    void CellEdited(int page, int row, int col, const std::string& text);
    // The pop-up of choices a click on a look-up cell opened; its actions apply the choice.
    QMenu* choiceMenu = nullptr;

    std::filesystem::path placementFile;

    QLabel* lblCabinet;
    QLabel* lblCabinetNumber;
    QLabel* lblSlot;
    QLabel* lblController;
    QLabel* pnlCounter;
    QTabWidget* pcPages;
    QTabBar* tsModels;
    QGroupBox* gbModelDefaults;
    QComboBox* cbSensitivity;
    QComboBox* cbAltSensitivity;
    core::TQorSpinEdit* seAlarmVfy;
    core::TQorSpinEdit* seAltAlarmVfy;
    QGroupBox* gbLoop[2];
    QRadioButton* rbClassA[2];
    QRadioButton* rbClassB[2];
    QCheckBox* chkMapping[2];
    std::map<std::string, QCheckBox*> baseDefaultBoxes;  // by BaseLoopDefs field name
    QLabel* lblCapacitance;
    QComboBox* cbCapacitance;
    QPushButton* btnClose;
    QPushButton* btnAdd;
    QPushButton* btnDelete;
    QPushButton* btnDeleteAll;  // "Convert" on the parameters page
    QPushButton* btnAssignGroups;
    QPushButton* btnAssignInterlocks;

  protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildParameters(QWidget* page);
    // A detector page's personality cell, when selected, shows the list's text of its value.
    void ShowDuctPersonalityText(int page);
    void LoadModelTab();
    void WriteModelValue(ModelDefaultField field, int value);
    void FillGrid(int page);
    void FillDetectorRow(core::TQorColorStringGrid* grid, int row, const DetectorRow& d);
    void FillModuleRow(core::TQorColorStringGrid* grid, int row, const ModuleRow& m);
    void RefreshRow(int page, int row);
    // After a refused serial number: the cell's editor open again with what the user typed.
    void RetypeSerial(int page, int address, int col, const QString& typed);
    void UpdateCounter();
    void PopUp(const std::vector<std::pair<std::string, std::function<void()>>>& items);
    void DetectorChoices(int page, int address, const std::string& field);
    void ModuleChoices(int page, int address, const std::string& field);
    void AddDevices();
    void DeleteOne();
    void DeleteAllOrConvert();
    void AssignGroups();
    void AssignInterlocks();
    void WriteBaseDefaults();
    std::string Lookup(const std::string& table, int code) const;

    std::unique_ptr<TCorvelEditor> editor_;
    std::unique_ptr<TCorvelDetectorRules> detectorRules_;
    std::unique_ptr<TCorvelModuleRules> moduleRules_;
    bool opened_ = false;
    bool personalityKept_ = false;
    bool market12or13_ = false;
    bool filling_ = false;
    int page_ = 0;
    int maxVfy_ = 0;
    std::vector<GridColumn> detectorColumns_, moduleColumns_;
    core::TQorColorStringGrid* grids_[4] = {};
    std::vector<std::vector<int>> addresses_ = std::vector<std::vector<int>>(4);
    // Texts of the library's value lists by table and code.
    std::map<std::string, std::map<int, std::string>> lookups_;
};

class TAddDevicesForm : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    // Detectors (kDetectorKind) or modules of the loop.
    TAddDevicesForm(TCorvelEditor& editor, int loop, int kind, bool personalityColumn, bool market12or13,
                    QWidget* parent = nullptr);
    std::string FormName() const override { return detectors_ ? "TAddSensors" : "TAddModules"; }

    void CellClick(int row, int col);
    void TypeQuantity(int row, const std::string& text);
    int QuantityColumn() const;

    QMenu* choiceMenu = nullptr;
    core::TQorColorStringGrid* grid;
    core::TQorSpinEdit* seQuantity;
    QLabel* lblTitle;
    QLabel* pnlRemaining;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnClearRow;

  private:
    void Choose(int row, int col, const std::string& caption);
    void ShowRow(int row);
    void Recount(bool report);
    void Create();
    // The Quantity box changed: the row whose type was chosen last takes the new quantity.
    void QuantityChanged();

    TCorvelEditor& editor_;
    bool detectors_;
    int chosenRow_ = 0;  // the grid row whose type was chosen last; 0 before any
    std::unique_ptr<TAddSensors> sensors_;
    std::unique_ptr<TAddModules> modules_;
};

class TfmAssignInterlocks : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    TfmAssignInterlocks(int cabinet, int slot, int loop, QWidget* parent = nullptr);
    std::string FormName() const override { return "TfmAssignInterlocks"; }

    void SelectInterlock(int index);
    void ToggleRow(int row);

    QListWidget* lbInterlocks;
    QLabel* lblSelected;
    core::TQorColorStringGrid* grid;
    QToolButton* btnCheckAll;
    QToolButton* btnUncheckAll;
    QPushButton* btnClose;

  private:
    void Fill();
    TInterlockAssignment logic_;
};

}  // namespace qor::loopdevices
