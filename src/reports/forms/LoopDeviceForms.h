// The windows of the loop-device reports: the Corvel, Q-KEL and analog criteria dialogs, the
// serial-number entry tool fed by a barcode scanner, and the building-inspection export.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "core/HelpContext.h"
#include "core/ModuleTypes.h"
#include "platform/ui/Prompt.h"
#include "reports/AnalogReports.h"
#include "reports/InspectionExport.h"
#include "reports/LoopDeviceReports.h"
#include "reports/SerialNumberEntry.h"
#include "reports/forms/CriteriaForms.h"

// Declares five modal windows: three criteria forms that pick what a loop-device report covers, a
// scanner-fed entry tool and an export window. The criteria forms share TCriteriaForm and differ
// in how their combo boxes depend on each other; each implements RunReport and tells through
// Available whether there is anything to choose. The other two are plain dialogs that name
// themselves through IModalForm. The accessors hand out the child widgets, which stay owned by
// their window.
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace qor::reports {

// The Corvel criteria: the worksheet when the caption is "Serial Number Criteria Worksheet", the
// detectors/modules report when it is "Detectors/Modules".
class TfmCrit_Bar : public TCriteriaForm {
    Q_OBJECT
  public:
    TfmCrit_Bar(ReportContext context, const QString& caption, core::moduletype::CorvelModelNames names,
                QWidget* parent = nullptr);
    // False when no controller has devices (the entry then shows the message and not the dialog).
    bool Available() const { return available_; }
    QComboBox* Cabinets() const { return cbCabinets_; }
    QComboBox* Loops() const { return cbLoops_; }
    QComboBox* DeviceTypes() const { return cbDevType_; }
    // Pairs the numbers kept by the change handlers with the device type as the box shows it now.
    CorvelSelection Selection() const { return {cabinet_, slot_, DeviceTypeText()}; }

  protected:
    void RunReport() override;

  private:
    std::string DeviceTypeText() const;
    void CabinetChanged();
    void LoopChanged();
    core::moduletype::CorvelModelNames names_;
    QComboBox* cbCabinets_ = nullptr;
    QComboBox* cbLoops_ = nullptr;
    QComboBox* cbDevType_ = nullptr;
    // 0 stands for all cabinets and for no single loop. LoopChanged may also set the cabinet, when
    // the chosen loop belongs to another one.
    int cabinet_ = 0, slot_ = 0;
    bool available_ = false;
    // True while code changes the boxes. It starts true for the constructor's first fill.
    bool filling_ = true;
};

// The criteria of the serial number worksheet for access controllers: a cabinet and one of its
// modules. The modules are refilled whenever the cabinet changes, and the labels are turned into
// numbers only when the report is run.
class TfmCrit_KELBar : public TCriteriaForm {
    Q_OBJECT
  public:
    explicit TfmCrit_KELBar(ReportContext context, QWidget* parent = nullptr);
    bool Available() const { return available_; }
    QComboBox* Cabinets() const { return cbCabinets_; }
    QComboBox* Modules() const { return cbQKELs_; }

  protected:
    void RunReport() override;

  private:
    bool FillControllerList();
    QComboBox* cbCabinets_ = nullptr;
    QComboBox* cbQKELs_ = nullptr;
    bool available_ = false;
    bool filling_ = true;
};

// The analog criteria for two reports, told apart by `kind`: 2 gives one, other values the
// sensor/module report. The choices live in logic_; the boxes only show them and pass on changes.
class TfmCritTolk : public TCriteriaForm {
    Q_OBJECT
  public:
    // `allowSoftShort` and `projectKind`: the open project's, for the sensor/module report.
    TfmCritTolk(ReportContext context, std::uint8_t kind, bool allowSoftShort, int projectKind,
                QWidget* parent = nullptr);
    bool Available() const { return available_; }
    QComboBox* Cabinets() const { return cbCabName_; }
    QComboBox* Controllers() const { return cbDOVName_; }
    QComboBox* DeviceTypes() const { return cbDevType_; }
    QLabel* DeviceTypeLabel() const { return deviceTypeLabel_; }

  protected:
    void RunReport() override;

  private:
    void Refresh();
    // Works on its own report context, apart from the one given to the base form.
    TfmCritTolkLogic logic_;
    bool allowSoftShort_;
    int projectKind_;
    QComboBox* cbCabName_ = nullptr;
    QComboBox* cbDOVName_ = nullptr;
    QComboBox* cbDevType_ = nullptr;
    QLabel* deviceTypeLabel_ = nullptr;
    bool available_ = false;
    // Starts false, unlike in the other criteria forms: Refresh raises and lowers it itself, and
    // the handlers are connected only after the first Refresh.
    bool filling_ = false;
};

inline constexpr int kSerialEntryHelpContext = 119;

// The serial-number entry tool: a keyboard-wedge scanner types into the entry field and ends each
// barcode with Enter.
class TfrmSeriaNoEntry : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    explicit TfrmSeriaNoEntry(int editionNumber, QWidget* parent = nullptr);
    std::string FormName() const override { return "TfrmSeriaNoEntry"; }
    QLineEdit* Entry() const { return E_SerialNum_; }
    QTableWidget* List() const { return QorCSG_DevList_; }
    QLabel* Instruction() const { return instruction_; }
    QLabel* Mirror() const { return mirror_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }
    // A change made through this reference is not shown until the window next repaints itself
    // after a scan or a row choice.
    TfrmSeriaNoEntryLogic& Logic() { return logic_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Overridden so that the ways of dismissing the window first ask the logic, which may refuse.
    void reject() override;

  private:
    void Show();
    // Holds the help context for as long as the dialog object exists, not just while it is
    // visible.
    core::ScopedHelpContext help_{kSerialEntryHelpContext};
    TfrmSeriaNoEntryLogic logic_;
    QLineEdit* E_SerialNum_ = nullptr;
    QTableWidget* QorCSG_DevList_ = nullptr;
    QLabel* instruction_ = nullptr;
    QLabel* mirror_ = nullptr;
    QLabel* serialCaption_ = nullptr;
    QLabel* cabinet_ = nullptr;
    QLabel* dovType_ = nullptr;
    QLabel* cabinetNumber_ = nullptr;
    QLabel* slot_ = nullptr;
    QLabel* device_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    // Set while Show rewrites the list, so that moving the current row there does not count as the
    // user's choice.
    bool filling_ = false;
};

// The export window: a read-only log and a button that is enabled only when the readiness check at
// opening passed. It can write several files while it stays open.
class TfmBrevantExport : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    TfmBrevantExport(InspectionExportSettings settings, bool unassignedModuleAddresses,
                     QWidget* parent = nullptr);
    std::string FormName() const override { return "TfmBrevantExport"; }
    QPushButton* ExportButton() const { return export_; }
    QPlainTextEdit* Memo() const { return memo_; }
    // Asks for a file name, writes the file and logs the outcome; failures end up in the log
    // rather than being thrown. The readiness check is held only in the button's enabled state and
    // is not repeated here.
    void Export();

  private:
    void AddLines(const std::vector<std::string>& lines);
    // The window's own settings; the export time in them is set anew before each file is written.
    InspectionExportSettings settings_;
    QPushButton* export_ = nullptr;
    QPlainTextEdit* memo_ = nullptr;
};

}  // namespace qor::reports
