// "Status / Diagnostics" of a loop controller: connects to one controller of a family through the
// diagnostics link, polls its status (lights, log, mapping progress), uploads its tables and shows them
// (troubles, chains, mapping errors, counters, loop data) and sends a Corvel controller new loop
// settings. The dialog "Select ... for Configuration" picks a controller for its configuration window.
#pragma once

#include <QBrush>
#include <QDialog>
#include <QTimer>
#include <array>
#include <map>
#include <memory>
#include <vector>

#include "comms/diagnostics/ControllerChoice.h"
#include "comms/diagnostics/DiagnosticTables.h"
#include "comms/diagnostics/ProjectDiagnosticsStore.h"
#include "comms/diagnostics/TroubleTable.h"
#include "comms/diagnostics/XcpManager.h"
#include "core/HelpContext.h"
#include "platform/db/Session.h"
#include "platform/db/Value.h"
#include "platform/ui/Prompt.h"

class QCheckBox;
class QBarSet;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QTreeWidget;

namespace qor::comms {

// The event loop and port map the diagnostics windows use from now on (tests hand in a manual clock and
// the stand-in's line; the program keeps its own loop and the configured ports).
void SetDiagnosticsEnvironment(rpc::EventLoop* loop, std::optional<serial::PortMap> ports);

class TfmLPC_Stat : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    explicit TfmLPC_Stat(QWidget* parent = nullptr);
    ~TfmLPC_Stat() override;
    std::string FormName() const override { return "TfmLPC_Stat"; }

    void SetControllerKind(int kind);

    diag::TXcpManager& Manager() { return *manager_; }
    QTabWidget* Pages() const { return pages_; }
    QComboBox* Cabinets() const { return cbCabinets; }
    QComboBox* Controllers() const { return cbLPCCards; }
    QPushButton* ConnectButton() const { return btnGetTables; }
    QPushButton* UploadButton() const { return btnUpload; }
    QPushButton* SettingsButton() const { return btnDownloadSettings; }
    QLabel* ComStatus() const { return pnlComStatus; }
    QTableWidget* StatusGrid() const { return gridDLC_Status; }
    QPlainTextEdit* StatusMemo(int loop) const { return loop == 1 ? StatusMemo1 : StatusMemo2; }
    QLabel* MapStatus(int loop) const { return loop == 1 ? lblMapStatus1 : lblMapStatus2; }
    // The twenty mapping counters: per loop, the five stages' actual counts, then their expected counts.
    QLabel* MappingCounter(int n) const { return mappingCounters_[static_cast<std::size_t>(n)]; }
    QTableWidget* TroubleGrid() const { return dbgridTroubleTable; }
    QTreeWidget* TroubleOutline() const { return olTroubleBits; }
    // The lists of "Device Chains": per loop (0 loop 1, 4 loop 2) the current chain, chain response,
    // device response and communicating devices; each with its "Total:" and "Position:" labels.
    QListWidget* ChainList(int loop) const { return chains_[loop == 1 ? 0 : 4].list; }
    QListWidget* ChainListAt(int i) const { return chains_[static_cast<std::size_t>(i)].list; }
    QLabel* ChainTotal(int i) const { return chains_[static_cast<std::size_t>(i)].total; }
    QLabel* ChainPosition(int i) const { return chains_[static_cast<std::size_t>(i)].position; }
    QLineEdit* ChainFind() const { return ebFind; }
    QListWidget* MapErrorList(int loop) const { return loop == 1 ? lbLoop1MapErrors : lbLoop2MapErrors; }
    QPlainTextEdit* MapErrorTips(int loop) const { return loop == 1 ? moLoop1MapErrors : moLoop2MapErrors; }
    QCheckBox* Pattern(int loop) const { return loop == 1 ? cbLoop1Pattern : cbLoop2Pattern; }
    // The brush of the mapping chart's bars: actual (0) and the rest of the expected (1) of a loop; none
    // before the loop's progress arrived.
    std::optional<QBrush> MappingBars(int loop, int which) const;
    QTableWidget* TroubleFooter() const { return dbgridTroubleFooter; }
    QWidget* DiagControls() const { return pnlDiagControls; }
    QRadioButton* AsSerialNumber() const { return rbAsSerialNumber; }
    QRadioButton* AsAddress() const { return rbAsAddress; }
    QPushButton* ReDisplayButton() const { return btnReDisplay; }
    QTableWidget* Counters() const { return gdMsgCounters; }
    QListWidget* ReadyComm() const { return lbTOLKComm; }
    QTableWidget* LoopInfoGrid() const { return ecgridLoopInfo; }
    QSpinBox* RequestFrequency() const { return seRequestFreq; }
    // The trouble grid's sort: its column and direction.
    std::pair<std::string, bool> TroubleSort() const { return {sortColumn_, sortAscending_}; }
    QCheckBox* Networked() const { return cbNetworked; }
    QCheckBox* Purge(int loop) const { return loop == 1 ? cbLoop1Purge : cbLoop2Purge; }
    QRadioButton* MappingDisabled(int loop) const { return loop == 1 ? rbMap1Off : rbMap2Off; }
    // The stacked bars of the mapping chart: per loop, five (actual, rest of the expected) pairs.
    const std::vector<std::array<diag::MappingStage, 5>>& MappingChart() const { return mapping_; }
    const diag::LoopControllerRow* Selected() const;
    bool SettingsPending() const { return settingsPending_; }
    int Rebuilds() const { return rebuilds_; }
    // Turns the diagnostics loop once (the window's pump does it every few milliseconds).
    void Pump();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void LoadLinkSettings();
    // Writes the port or baud into the project's parameters; False (after logging the cause) when it
    // could not. A value the user chose is used all the same, and `chosen` tells him it was not kept.
    bool StoreLinkSetting(const char* field, db::Value value, bool chosen = false);
    void LoadCabinetList();
    void LoadControllerList();
    void ControllerChanged();
    void PassLinkSettings();
    void SetControlsEnabled(bool enabled);
    void SetButtonsEnabled(bool enabled);
    void PrepareOperation();
    void ConnectClicked();
    void UploadClicked();
    void DownloadSettingsClicked();
    void OnStatusData(std::span<const std::uint8_t> data);
    void ShowMappingProgress(std::span<const std::uint8_t> data);
    void ShowMappingCounters();
    void ApplyPatterns();
    void PageChanged();
    void FillTroubleGrid();
    void ShowTroubleRows(const std::vector<std::vector<std::string>>& rows);
    void ShowChainPosition(std::size_t list);
    void FindInChains();
    void ShowStatusFromFile();
    void DrawStatus();
    void ResetDiagnosticDisplays(bool emptyTroubleTable = true);
    void ShowUploadDate();
    void ShowUploadedData();
    void RebuildTables();
    std::filesystem::path ReceiveFile(const std::string& name) const;
    std::string BabTableName(int index) const;
    void Tick();
    // Runs a form action; a failure re-enables the controls and is shown.
    void Guard(const std::function<void()>& action);

    int kind_ = 7;
    int rows_ = 20;
    // The controller's database level for the displays: for the Corvel line the card information's.
    int level_ = 0;
    rpc::EventLoop* loop_ = nullptr;
    std::unique_ptr<rpc::EventLoop> ownLoop_;
    diag::ProjectDiagnosticsStore store_;
    std::unique_ptr<diag::TXcpManager> manager_;
    std::vector<diag::LoopControllerRow> controllers_;
    std::vector<int> cabinetNumbers_;
    diag::StatusMessages messages_;
    diag::StatusDisplay status_;
    std::vector<std::array<diag::MappingStage, 5>> mapping_;
    std::vector<diag::LoopIdentity> identity_;
    bool settingsPending_ = false, polling_ = false, testPlan_ = false, networkField_ = false;
    std::string sortColumn_;
    bool sortAscending_ = true;
    int pollCount_ = 0, rebuilds_ = 0;
    std::map<std::string, int> footers_;
    // Kept open for the window's refreshes and sorts.
    diag::TroubleTableStore troubles_{db::Session::Default()};
    mutable diag::PageTableNames pageTables_{db::Session::Default()};
    std::vector<std::vector<std::string>> mapErrorTips_;
    core::ScopedHelpContext help_{107};
    QTimer pump_, statusTimer_;

    QComboBox *cbCabinets, *cbLPCCards, *cbCommPort, *cbBaudRate;
    QCheckBox* cbNetworked;
    QSpinBox* seRequestFreq;
    QPushButton *btnGetTables, *btnUpload, *btnReDisplay, *btnClose, *btnDownloadSettings = nullptr;
    QLabel *pnlComStatus, *ledRX, *ledTX;
    QProgressBar* Gauge1;
    QTabWidget* pages_;
    QTableWidget* gridDLC_Status;
    QPlainTextEdit *StatusMemo1, *StatusMemo2;
    QLabel *lblMapStatus1 = nullptr, *lblMapStatus2 = nullptr;
    std::array<QWidget*, 2> chartViews_{};
    std::array<QBarSet*, 4> barSets_{};
    std::array<QLabel*, 20> mappingCounters_{};
    QCheckBox *cbLoop1Pattern = nullptr, *cbLoop2Pattern = nullptr;
    QCheckBox *cbLoop1Purge = nullptr, *cbLoop2Purge = nullptr;
    QRadioButton *rbMap1Off = nullptr, *rbMap2Off = nullptr, *rbClass1B = nullptr, *rbClass2B = nullptr;
    QRadioButton *rbMap1On = nullptr, *rbMap2On = nullptr, *rbClass1A = nullptr, *rbClass2A = nullptr;
    QListWidget *lbLoop1MapErrors = nullptr, *lbLoop2MapErrors = nullptr;
    QPlainTextEdit *moLoop1MapErrors = nullptr, *moLoop2MapErrors = nullptr;
    struct ChainListBox {
        QListWidget* list = nullptr;
        QLabel *total = nullptr, *position = nullptr;
    };
    std::array<ChainListBox, 8> chains_{};
    QLineEdit* ebFind = nullptr;
    QWidget* pnlChainsLoop2 = nullptr;
    QTreeWidget* olTroubleBits = nullptr;
    QTableWidget* dbgridTroubleTable;
    QTableWidget* dbgridTroubleFooter;
    QWidget* troublePage_;
    QWidget* pnlDiagControls;
    QListWidget* lbTOLKComm = nullptr;
    QTableWidget* gdMsgCounters = nullptr;
    QTableWidget* ecgridLoopInfo = nullptr;
    QRadioButton *rbAsSerialNumber = nullptr, *rbAsAddress = nullptr;
};

// "Select a ... for Configuration": one controller of a family by cabinet and label.
class TfmSelectLC : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    explicit TfmSelectLC(QWidget* parent = nullptr);
    std::string FormName() const override { return "TfmSelectLC"; }
    void SetControllerKind(int kind);
    QComboBox* Cabinets() const { return cbCabinet; }
    QComboBox* ControllersBox() const { return cbBemr; }
    QPushButton* OkButton() const { return btbnOK; }

  private:
    void FillControllers();
    void OkClicked();

    diag::TfmSelectLCLogic logic_;
    QComboBox *cbCabinet, *cbBemr;
    QPushButton *btbnOK, *btbnCancel;
};

void OpenLoopStatus(int kind);
void OpenSelectLoopController(int kind);

}  // namespace qor::comms
