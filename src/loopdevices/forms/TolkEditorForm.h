// The analog addressable controller editor (TfmVelsor): the card parameters and the model defaults on
// the first page, the detectors and modules of the card's loop on the two grid pages. The window shows
// and picks; the rules are TTolkEditor's. Messages and nested dialogs go through the prompt service.
#pragma once

#include <QDialog>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/controls/ColorStringGrid.h"
#include "loopdevices/TolkEditor.h"
#include "loopdevices/forms/LinkSample.h"
#include "platform/ui/Prompt.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace qor::loopdevices {

// Opens the editor of the Q-TOLK or Q-TOLK1 card in that slot, modal through the prompt service.
void OpenTolkEditor(int cabinet, int slot);

class TfmVelsor : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    TfmVelsor(int cabinet, int slot, QWidget* parent = nullptr);
    ~TfmVelsor() override;
    std::string FormName() const override { return "TfmVelsor"; }

    TTolkEditor& Editor() { return *editor_; }
    // The grid of a page; built when the page is first shown (null before).
    core::TQorColorStringGrid* Grid(TolkGrid grid) const { return grid_[Index(grid)]; }

    // What the user does, as the tests play it.
    void ShowPage(int page);
    // Selects a cell (by its column header) and lays its list over it when it has one.
    void SelectCell(TolkGrid grid, int row, const std::string& header);
    // Chooses an item of the list over the selected cell by its text.
    void ChooseInCell(TolkGrid grid, const std::string& text);
    // A click (or the space bar) on a check cell.
    void ClickCheckCell(TolkGrid grid, int row, const std::string& header);
    void TypeLabel(TolkGrid grid, int row, const std::string& text);
    // Selects the default node of a model's address (device number 1 is the root).
    void SelectDefault(TolkGrid grid, const std::string& model, int deviceNumber);
    // The list laid over the selected cell; null while none is shown.
    QComboBox* CellList(TolkGrid grid) const;

    std::filesystem::path placementFile;

    QLabel* lblCabinet;
    QLabel* lblSlot;
    QLabel* lblCabinetNumber;
    QLabel* lblController;
    QLabel* pnlAddresses;
    QLabel* lblAddressCount;
    QTabWidget* pcPages;
    // Card page.
    QRadioButton* rbClassA;
    QRadioButton* rbClassB;
    QRadioButton* rbASeries;
    QRadioButton* rbBSeries;
    QRadioButton* rbBlink;
    QRadioButton* rbNoBlink;
    QRadioButton* rbLatching;
    QRadioButton* rbNonLatching;
    QComboBox* cbLinkGraphics;
    TLinkSample* egridSample;
    QTabWidget* pcDefaults;
    QTreeWidget* tvDefModules;
    QTreeWidget* tvDefSensors;
    // Module defaults.
    QLabel* lblModDescriptor;
    QLineEdit* edModLabel;
    QComboBox* cbModDeviceType;
    QComboBox* cbModPersonality;
    QSpinBox* seModMaxDelta;
    QComboBox* cbModDelay;
    std::map<std::string, QCheckBox*> chkModule;  // by caption
    std::map<std::string, QLabel*> lblModule;     // the captions of the fields, by caption
    QPushButton* btnModReset;
    // Sensor defaults.
    QLabel* lblSensDescriptor;
    QLineEdit* edSensLabel;
    std::map<std::string, QComboBox*> cbSensor;  // "Sensitivity" ... "Alternate Pre Alarm", "Device Type"
    std::map<std::string, QLabel*> lblSensor;
    QCheckBox* chkSensFastPolling;
    QCheckBox* chkSensWtmDelay;
    QPushButton* btnSensReset;
    // Grid pages.
    QCheckBox* cbAddMultiple[2] = {};
    QLabel* lblFastPoll = nullptr;
    QTimer* fastPollTimer;
    // Buttons.
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnChangeAddress;
    QPushButton* btnDeleteSelected;
    QPushButton* btnDeleteAll;
    QPushButton* btnCopyDefaults;
    QPushButton* btnConvert;

  protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    static int Index(TolkGrid grid) { return grid == TolkGrid::Sensors ? 0 : 1; }
    QWidget* BuildCardPage();
    QWidget* BuildModuleDefaults();
    QWidget* BuildSensorDefaults();
    void EnsureGrid(TolkGrid grid);
    void LoadCard();
    void BuildDefaultTrees();
    void ShowRow(TolkGrid grid, int row);
    void ShowGrid(TolkGrid grid);
    void ShowAddressCount();
    void SetButtons();
    void HideCellLists();
    void CellListChosen(TolkGrid grid);
    void ShowFastPollLabel();
    void ShowModuleDefault();
    void ShowSensorDefault();
    TTolk_DeviceDefinition* CurrentDefinition(TolkGrid grid) const;
    void FillCombo(QComboBox* combo, const std::vector<std::string>& items, const std::string& current);
    void DeleteSelected();
    void DeleteAll();
    void ChangeAddress();
    void CopyDefaults();
    void Convert();
    // Saves; false (after the message) when it failed.
    bool Save();
    int AskNumber(TolkGrid grid, const std::string& caption, int minValue, int maxValue, int value);
    TolkGrid PageGrid() const;

    std::unique_ptr<TTolkEditor> editor_;
    int cabinet_, slot_;
    bool opened_ = false;
    bool filling_ = false;
    bool closeAsked_ = false;
    core::QorImageList* linkImages_;
    core::TQorColorStringGrid* grid_[2] = {};
    QComboBox* cellList_[2] = {};
    int row_[2] = {1, 1};
    std::string header_[2];
    int flashStep_ = 0;
    std::map<QTreeWidgetItem*, TTolk_DeviceDefinition*> nodes_;
};

}  // namespace qor::loopdevices
