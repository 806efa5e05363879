// The cabinet window (one MDI child): the project's cabinets with their cabinet and rail types, and the
// rails and slots of the selected cabinet with their modules on the hardware and operator layers. The
// rules, the rows and the checks are those of CabinetModules; this window asks the questions and shows
// the messages through the prompt service.
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "cabinet/CabinetList.h"
#include "cabinet/CabinetModules.h"
#include "cabinet/CabinetOptions.h"
#include "cabinet/CabinetPorts.h"
#include "cabinet/ModuleDispatch.h"
#include "cabinet/NetworkRouting.h"
#include "cabinet/modules/PartitionRouting.h"
#include "platform/ui/Prompt.h"

namespace qor::core {
class SubsystemRegistry;
class TPseudoManager;
}  // namespace qor::core

namespace qor::cabinet {

// The menu entry of Configure > Cabinet.
inline constexpr const char* kCabinetMenuEntry = "Cabinet1";

// The main window's Tools > Communications command.
inline constexpr const char* kCommunicationsAction = "muDownload";

// Configure > Cabinet: brings the open cabinet window forward, else opens one.
void OpenCabinetWindow();

// The output module's circuit type.
class TfmUlo : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    TfmUlo(int cabinet, int slot, QWidget* parent = nullptr);
    std::string FormName() const override { return "TfmUlo"; }
    QRadioButton* rbType[3]{};
    QPushButton* btnClose = nullptr;
    // Writes the chosen type; the window's close does it.
    void StoreChoice();

  protected:
    void done(int result) override;

  private:
    int cabinet_, slot_;
};

class TfmMainCabCfg : public QWidget {
    Q_OBJECT
  public:
    enum Page {
        kCabinetPage = 0,
        kNetworkPage = 1,
        kModulesPage = 2,
        kPortsPage = 3,
        kOptionsPage = 4,
        kMicroCodePage = 5
    };

    explicit TfmMainCabCfg(CabinetSettings settings = {}, QWidget* parent = nullptr);
    ~TfmMainCabCfg() override;

    // The pseudo-point manager of the open project: module, control-centre and cabinet points are
    // written through it while the window is open.
    void AttachPseudoManager(std::unique_ptr<core::TPseudoManager> manager);
    // Gives an empty project its cabinet 1 and fills the pages.
    void InitCabinetConfig();
    CabinetModules& Modules() { return *modules_; }
    int SelectedCabinet() const { return cabinet_; }

    // The user's actions, as the widgets run them (tests call them too).
    void SelectCabinet(int cabinet);
    // The heading of the selected cabinet: its number and label.
    void ShowSelectedCabinet();
    bool ChangePage(int page);  // false when a guard keeps the current page
    void ChooseRailType(int rail, const std::string& railType);
    void ChooseCabinetType(const std::string& cabinetType);
    void ShowLayer(int layer);  // 0 hardware, 1 operator
    void SelectSlotRow(int row);
    void ChooseModuleType(const std::string& type);
    void ConfigureDovModule(DispatchMode mode);
    bool CanCloseCabinetForm();
    // Page 0: the "&Add" and "&Delete" buttons.
    void AddCabinet();
    void DeleteCabinet();
    // Stores a typed label; `label` as typed, to tell the user when the panel's label rules changed it.
    void StoreLabel(const std::string& label, const std::function<void()>& store);
    void CabinetDownKey();  // Down on the grid's last row
    // Page 1: the network routing dialog from the page's button.
    void OpenNetworkRouting();
    // Page 1: the partition routing dialog from the page's button.
    void OpenPartitionRouting();
    void ToggleStateRoutingBox();  // the click on the "State" label
    // Page 3.
    void ShowPort(int port);
    void ChoosePortType(const std::string& text);
    void GatewayChanged();
    // The group's tick-all and untick-all buttons.
    void CheckPortFilters(bool ticked);
    // Page 4.
    void ChooseRailBaud(const std::string& text);
    void SetLevelVerify(bool on);
    void SetLcdOptions();
    void ChooseAcMonitor(const std::string& label);
    // The history group's tick-all and untick-all buttons.
    void CheckHistoryFilters(bool ticked);
    // Pages 3 and 4: the message annunciation groups of the ports and the display.
    void OpenAnnunciationGroups();
    void ChooseAnnunciationGroup(QComboBox* box);
    // Page 5: a version chosen for a family ("LPC").
    void ChooseCodeVersion(const std::string& prefix, const std::string& version);

    QTabWidget* nbCabinetConfig = nullptr;
    QTableWidget* dbgdCabinet = nullptr;
    QComboBox* cbCabTypes_N = nullptr;
    QComboBox* cbRail[3]{};
    QTabBar* DOVTabSet = nullptr;
    QTableWidget* gdHardware = nullptr;
    QComboBox* cbDOVType = nullptr;
    QPushButton* btnDOVConfigParams = nullptr;
    QCheckBox* cbQKEL = nullptr;
    QPushButton* btnCabCfgClose = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnDelete = nullptr;
    // Network routing page.
    QComboBox*
        cbRouting[6]{};  // State, Reset, Alarm Silence, Panel/Trouble Silence, Drill, Alternate Sensitivity
    QPushButton* btnCreateRouting = nullptr;
    QCheckBox* cbStateRouting = nullptr;  // "State update changes all routings", shown by a click on "State"
    QComboBox* cbPartitionRouting = nullptr;  // "Display && Printer Partition Filtering"
    QPushButton* btnPartitionRouting = nullptr;
    // Ports page.
    QTabBar* TabSet1 = nullptr;
    QComboBox* cbPortType = nullptr;
    QComboBox* cbBaudRate = nullptr;
    QGroupBox* gbPortFilters = nullptr;
    QCheckBox* cbPortFilter[12]{};  // by bit; bit 7 has none
    QPushButton* btnCheckPortFilters = nullptr;
    QPushButton* btnUncheckPortFilters = nullptr;
    QGroupBox* gbPortECPRouting = nullptr;
    QComboBox* cbPortECPPrimary = nullptr;
    QComboBox* cbPortECPAlternate = nullptr;
    QRadioButton* rgCAEvents[3]{};
    QGroupBox* gbCAEvents = nullptr;
    QCheckBox* cbPortIsControlCenter = nullptr;
    QRadioButton* rgCommandLogging[3]{};
    QGroupBox* gbCommandLogging = nullptr;
    // Message annunciation groups (ports and options pages).
    QPushButton* btbnMsgAnnunciationGroups = nullptr;
    QLabel* lblPortAnnunciationGroup = nullptr;
    QComboBox* lucPortAnnunciationGroup = nullptr;
    QLabel* lblLcdAnnunciationGroup = nullptr;
    QComboBox* lucLcdAnnunciationGroup = nullptr;
    // Options page.
    QCheckBox* cbDisplay[6]{};   // bits 0 to 5
    QCheckBox* cbHistory[11]{};  // bits 0 to 10
    QPushButton* btnCheckHistory = nullptr;
    QPushButton* btnUncheckHistory = nullptr;
    QRadioButton* rbBattery[2]{};
    QCheckBox* cbClassAAudio = nullptr;
    QComboBox* cbRailBaud1 = nullptr;
    QCheckBox* cbDOVLevelVerify = nullptr;
    QCheckBox* cbUpdateAllBaud = nullptr;
    QCheckBox* cbSecurityCfg = nullptr;
    QCheckBox* cbControlCenter = nullptr;
    QCheckBox* cbMasterPanel = nullptr;
    QCheckBox* cbAccessLevelOverride = nullptr;
    QLabel* lblACPowerMonitoredBy = nullptr;
    QComboBox* cbACPowerMonitoredBy = nullptr;
    // MicroCode page: one combo and one boot label per family of kVersionFamilies.
    QComboBox* lucCodeVersion[11]{};
    QLabel* lblBootVersion[11]{};
    QLabel* lblFamily[11]{};
    // Says what a module type in red means; shown while one is.
    QLabel* lblUnknownVersions = nullptr;
    QCheckBox* cbUpdateMicroCode = nullptr;
    QGroupBox* gbSelectedCabinet = nullptr;
    QLabel* lblSelectedCabinet = nullptr;  // "Number: n   Label: text"

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void FillCabinetGrid();
    void ShowQueueCaptions();
    void FillRailCombos();
    void FillSlotGrid();
    void FillTypeCombo();
    void HoldLibraryChoices();
    void UpdateDovConfigButton();
    bool LeaveModulesPage();
    void ShowNotices(const std::vector<std::string>& notices);
    std::optional<SlotRow> CurrentSlot() const;
    void OnTabChanged(int index);
    void BuildNetworkPage();
    void BuildPortsPage();
    void BuildOptionsPage();
    void BuildMicroCodePage();
    void LoadNetworkPage();
    void SaveNetworkPage();
    void LoadPortPage(int port);
    void SavePortSettings(int port);
    void BuildAnnunciationControls();
    // The group look-ups and the button follow the page, the port's type and the CPU code version.
    void LoadAnnunciationControls();
    void LeavePortsPage();
    void LoadOptionsPage();
    void SaveOptionsPage();
    void LoadMicroCodePage();
    void EnterPage(int page);
    // The help topic of the page, its layer or its port.
    int PageHelpContext() const;
    void ShowPageHelp();
    bool LeavePage(int page);

    std::unique_ptr<core::TPseudoManager> pseudo_;
    std::unique_ptr<CabinetModules> modules_;
    std::unique_ptr<CabinetList> list_;
    std::unique_ptr<CabinetPorts> ports_;
    std::unique_ptr<CabinetOptions> options_;
    NetworkRoutings routings_;
    PartitionRoutings partitionRoutings_;
    int port_ = 1;
    FilterBoxRules filterRules_;
    std::string previousVersion_;
    int cabinet_ = 0;
    int page_ = kCabinetPage;
    int layer_ = 0;
    bool filling_ = false;
};

}  // namespace qor::cabinet
