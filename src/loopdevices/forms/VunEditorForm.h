// The analog loop family editor (TfmVunSensor): the card's parameters and the model defaults on the
// card page, the devices of one or two loops on the loop pages. The window shows and picks; the rules
// are TVunEditor's. Messages and nested dialogs go through the prompt service.
#pragma once

#include <QDialog>
#include <QStringList>
#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/controls/ColorStringGrid.h"
#include "loopdevices/ChoiceLists.h"
#include "loopdevices/VunEditor.h"
#include "loopdevices/forms/LinkSample.h"
#include "platform/db/Table.h"
#include "platform/ui/Prompt.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace qor::loopdevices {

// The device link pictures of the loop editors: nine sets of four (first, middle and last address of a
// model, single device), set n at 4 * n.
core::QorImageList* MakeLinkImages(QObject* owner);

// Opens the editor of the analog loop family card in that slot, modal through the prompt service.
// Errors (no such card) are shown.
void OpenVunEditor(int cabinet, int slot);

// A property drop-down of the card page with its label; the drop-down's tag is the property ID.
struct TCompObj {
    QComboBox* combo = nullptr;
    QLabel* label = nullptr;
    int propertyID = 0;
    TChoiceList choices;
};

class TfmVunSensor : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    TfmVunSensor(int cabinet, int slot, MarketSettings market, QWidget* parent = nullptr);
    ~TfmVunSensor() override;
    std::string FormName() const override { return "TfmVunSensor"; }

    TVunEditor& Editor() { return *editor_; }
    int CurrentLoop() const { return loop_; }
    int CurrentKey() const { return key_; }
    // The property drop-down of a property ID (after the market's retagging); nullptr when none.
    TCompObj* Combo(int propertyID);
    const std::vector<std::unique_ptr<TCompObj>>& Combos();

    // What the user does, as the tests play it.
    // The defaults panel with no model chosen: nothing of another model shown.
    void ShowNoDefaultModel();
    void SelectDefaultModel(std::int32_t modelID);
    void TypeDefaultLabel(const std::string& keys);
    void SelectCell(int loop, int row, int col);
    // Chooses an item of the loop's model / device type drop-down by its text.
    void ChooseInLoopList(int loop, const std::string& text);
    // Chooses an item of the loop's property drop-down by its index.
    void ChooseProperty(int loop, int index);
    // Types keys into the selected label cell (backspace '\b').
    void TypeLabel(int loop, const std::string& keys);
    void ShowPage(int page);

    std::filesystem::path placementFile;

    QLabel* lblCabinet;
    QLabel* lblSlot;
    QLabel* lblCabinetNumber;
    QLabel* lblController;
    QLabel* pnlTotals;
    QLabel* lblConfiguration;
    QComboBox* cbLinkGraphicStyle;
    TLinkSample* egridSample;
    QTabWidget* pcOrvaneAnalogPages;
    // Card page.
    QRadioButton* rbSupLatching;
    QRadioButton* rbSupNonLatching;
    QRadioButton* rbBlink;
    QRadioButton* rbNoBlink;
    QRadioButton* rbClassA;
    QRadioButton* rbClassB;
    QLabel* lblModelDefaults;
    QTabWidget* pcDefaults;
    QTreeWidget* fctvDefModules;
    // Built when its tab is first shown (null before): the Modules tree is the one the form opens on.
    QTreeWidget* fctvDefSensors = nullptr;
    QLineEdit* edDefLabel;
    QLabel* lblDefDeviceType;
    QComboBox* cbDefDeviceType;
    QLabel* lblDefBaseOperation;
    // Built when a model's base operation is first shown (null before).
    core::TQorColorStringGrid* sgDefBaseOperation = nullptr;
    // Loop pages, index 0 and 1 for loops 1 and 2. The second loop's page is built when it is first
    // shown or a loop-2 cell is selected (null before); a loop's sounder-base grid when a device with
    // a sounder base is first shown (null before).
    core::TQorColorStringGrid* gridLoop[2] = {};
    // The property panel (its grid, the sounder-base grid over it, the DIP switches and the value
    // drop-down) is one for both loops, on the page of the loop whose device it shows: both entries of
    // each pair name the same widget.
    core::TQorColorStringGrid* gridProperty[2] = {};
    core::TQorColorStringGrid* gridSounder[2] = {};
    QWidget* pnDipSwitches[2] = {};
    QLabel* dipOn[2][4] = {};
    QCheckBox* cbMultiple[2] = {};
    QComboBox* cbLoopList[2] = {};
    QComboBox* cbLoopProperty[2] = {};
    // Buttons.
    QPushButton* btbnOK;
    QPushButton* btbnCancel;
    QPushButton* btbnChangeDevAddr;
    QPushButton* btbnDeleteOneDevice;
    QPushButton* btbnDeleteAllDevices;
    QPushButton* btbnCopyOtherDefault;

  protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* BuildCardPage();
    QWidget* BuildLoopPage(int loop);
    // The property panel, built on the first loop page built.
    void BuildPropertyPanel(int loop);
    // Moves the property panel to the loop's page.
    void PlacePropertyPanel(int loop);
    // Builds a loop's page into its tab the first time it is needed.
    void EnsureLoopPage(int loop);
    // The loop grids' label columns give up what the screen lacks for the window.
    void FitLabelColumnsToScreen();
    // The model tree of a defaults tab, the Sensors tree built and filled the first time it is asked for.
    QTreeWidget* DefaultsTree(int tab);
    void WatchDefaultsTree(QTreeWidget* tree);
    void FillDefaultsTree(QTreeWidget* tree, const std::vector<ModelTreeNode>& nodes);
    void BuildDefaultCombos();
    void EnsureBaseOperationGrid();
    void LoadController();
    void ShowDefaultProperties();
    void ShowDefaultBaseOperation();
    // Applies a drop-down's record; false (after the message) when it failed.
    bool ApplyChoice(TChoiceList& list, int index);
    void CopyDefaults();
    void SaveChanges();
    void SaveGridLabels();
    void ShowAddressTotals();
    void ShowLoopDevices(int loop);
    void ShowDeviceRow(int loop, int key, const std::string& shortDescription = "");
    // The label, model and type texts of a device's row; `texts[0]` holds the row's label so far, which
    // stays unless it is empty or addresses are being changed.
    void DeviceRowTexts(int loop, int key, const std::string& shortDescription,
                        std::array<std::string, 3>& texts);
    void ShowDeviceProperties(int loop);
    void ShowSounderGrid(int loop, int row);
    void SounderMouseUp(int loop);
    void ShowDipSwitches(int loop, int value);
    void ShowConfigurationText(int personality);
    void PlaceOverCell(QComboBox* combo, core::TQorColorStringGrid* grid, int row, int col);
    void LoopListChange(int loop);
    void PropertyChange(int loop);
    void DeleteSelected();
    void DeleteAll();
    void ChangeAddress();
    int AskNumber(int loop, const std::string& caption, int minValue, int maxValue, int value);
    std::string DisplayLabel(int loop, int key);
    bool DefaultsModified() const;

    std::unique_ptr<TVunEditor> editor_;
    MarketSettings market_;
    bool opened_ = false;
    bool filling_ = false;
    bool cardParametersModified_ = false;
    bool addressChangeMode_ = false;
    bool companionLabelFollows_ = false;
    bool closeAsked_ = false;
    int loop_ = 1;
    int key_ = 0;
    std::int32_t modelID_ = 0;
    std::vector<std::unique_ptr<TCompObj>> combos_;
    QWidget* sensorsTab_ = nullptr;
    std::vector<ModelTreeNode> sensorNodes_;  // what the Sensors tree shows once it is built
    TChoiceList workList_;
    TChoiceList defTypeChoices_;
    TChoiceList loopChoices_[2];
    std::vector<int> loopChoiceMap_[2];  // drop-down item -> list index
    bool loopListIsModel_[2] = {true, true};
    TChoiceList propertyChoices_[2];
    int propertyIndex_[2] = {0, 0};
    TChoiceList sounderChoices_[2];
    std::unique_ptr<db::Table> prefab_;
    core::QorImageList* linkImages_;
    std::map<QTreeWidgetItem*, std::int32_t> treeModels_;
    QWidget* loopPage_[2] = {};        // the tabs the loop pages are built into
    QGridLayout* loopLayout_[2] = {};  // the loop pages' own layouts
    int propertyLoop_ = 1;             // the loop whose page holds the property panel
    // The library's model and device type texts, which the loop grids' columns are kept wide enough for.
    QStringList libraryModelTexts_, libraryTypeTexts_;
};

}  // namespace qor::loopdevices
