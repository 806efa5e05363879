// The cabinet window (one MDI child): the project's cabinets with their cabinet and rail types, and the
// rails and slots of the selected cabinet with their modules on the hardware and operator layers. The
// rules, the rows and the checks are those of CabinetModules; this window asks the questions and shows
// the messages through the prompt service.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QWidget>
#include <memory>
#include <string>

#include "cabinet/CabinetModules.h"
#include "cabinet/ModuleDispatch.h"
#include "platform/ui/Prompt.h"

namespace qor::core {
class SubsystemRegistry;
}

namespace qor::cabinet {

// The menu entry of Configure > Cabinet.
inline constexpr const char* kCabinetMenuEntry = "Cabinet1";

// Claims the Configure > Cabinet menu entry.
void RegisterCabinetForms(core::SubsystemRegistry& registry);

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
    enum Page { kCabinetPage = 0, kModulesPage = 1 };

    explicit TfmMainCabCfg(CabinetSettings settings = {}, QWidget* parent = nullptr);
    ~TfmMainCabCfg() override;

    // Gives an empty project its cabinet 1 and fills the pages.
    void InitCabinetConfig();
    CabinetModules& Modules() { return *modules_; }
    int SelectedCabinet() const { return cabinet_; }

    // The user's actions, as the widgets run them (tests call them too).
    void SelectCabinet(int cabinet);
    bool ChangePage(int page);  // false when a guard keeps the current page
    void ChooseRailType(int rail, const std::string& railType);
    void ChooseCabinetType(const std::string& cabinetType);
    void ShowLayer(int layer);  // 0 hardware, 1 operator
    void SelectSlotRow(int row);
    void ChooseModuleType(const std::string& type);
    void ConfigureDovModule(DispatchMode mode);
    bool CanCloseCabinetForm();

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

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void FillCabinetGrid();
    void FillRailCombos();
    void FillSlotGrid();
    void FillTypeCombo();
    void UpdateDovConfigButton();
    bool LeaveModulesPage();
    void ShowNotices(const std::vector<std::string>& notices);
    std::optional<SlotRow> CurrentSlot() const;
    void OnTabChanged(int index);

    std::unique_ptr<CabinetModules> modules_;
    int cabinet_ = 0;
    int page_ = kCabinetPage;
    int layer_ = 0;
    bool filling_ = false;
};

}  // namespace qor::cabinet
