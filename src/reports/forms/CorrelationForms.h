// The windows of the correlation, central-station messaging, dialer and gateway-export entries: the
// correlation criteria with its object grid and picks, the central-station criteria cascade, the
// gateway export dialog, and the entries that open them.
#pragma once

#include <QDialog>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/HelpContext.h"
#include "platform/ui/Prompt.h"
#include "reports/CmsMessaging.h"
#include "reports/CorrelationReport.h"
#include "reports/GatewayExport.h"
#include "reports/forms/CriteriaForms.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QRadioButton;
class QTableWidget;

namespace qor::reports {

// Measures with the font the report prints its output lines in, in the units of its page layout.
class FontTextMeasure : public ITextMeasure {
  public:
    int Width(std::string_view text) const override;
};
// The width of the output cell on the page, in the same units.
int CorrelationBandWidth();

class TfmCritCorrelate : public TCriteriaForm {
    Q_OBJECT
  public:
    TfmCritCorrelate(ReportContext context, QWidget* parent = nullptr);

    QComboBox* Cabinets() const { return cbCabinets_; }
    QComboBox* Dovs() const { return cbDOVs_; }
    QComboBox* DeviceTypes() const { return cbDevTypes_; }
    QCheckBox* RetainDevice() const { return cbRetainDevice_; }
    QTableWidget* Grid() const { return grid_; }
    QCheckBox* Trouble() const { return trouble_; }
    QCheckBox* Active() const { return active_; }
    QCheckBox* Other() const { return other_; }
    QCheckBox* CommonOutputs() const { return common_; }

    void CabinetChanged(int index);
    void DovChanged(int index);
    void DeviceTypeChanged(int index);
    void SetAllPicks(bool picked);
    // A click on a grid row; with Shift the range from the anchor row.
    void RowClicked(int row, bool shift);
    // Space in the grid: the current row's pick toggled; the click anchor stays where it was.
    void ToggleCurrentRow();
    const CorrelationFilter& Filter() const { return filter_; }

  protected:
    void RunReport() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void FillDOVs();
    void FillDeviceTypes();
    void ShowObjects();

    QComboBox* cbCabinets_ = nullptr;
    QComboBox* cbDOVs_ = nullptr;
    QComboBox* cbDevTypes_ = nullptr;
    QCheckBox* cbRetainDevice_ = nullptr;
    QTableWidget* grid_ = nullptr;
    QCheckBox* trouble_ = nullptr;
    QCheckBox* active_ = nullptr;
    QCheckBox* other_ = nullptr;
    QCheckBox* common_ = nullptr;
    std::vector<Choice> cabinets_, dovs_, types_;
    std::vector<CriteriaObject> rows_;
    CorrelationFilter filter_;
    ObjectKey anchor_;
    bool anchorValue_ = true;
    bool filling_ = false;
};

class TfmCrit_CMS : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    explicit TfmCrit_CMS(QWidget* parent = nullptr);
    std::string FormName() const override { return "TfmCrit_CMS"; }
    QComboBox* Cabinet() const { return cbCabinet_; }
    QComboBox* Parlon() const { return cbPARLON_; }
    QComboBox* Receiver() const { return cbReceiver_; }
    QComboBox* Account() const { return cbAccount_; }
    const CmsChoices& Choices() const { return criteria_.Choices(); }
    // OK: fills CMS.DB for the choices and closes with OK.
    void btbnOKClick();

  private:
    void ShowCombos();
    CmsCriteria criteria_;
    QComboBox* cbCabinet_ = nullptr;
    QComboBox* cbPARLON_ = nullptr;
    QComboBox* cbReceiver_ = nullptr;
    QComboBox* cbAccount_ = nullptr;
    QLabel* status_ = nullptr;
    bool filling_ = false;
};

inline constexpr int kGatewayExportHelpContext = 145;

class TfmEmbrixExport : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    // `status` lines and whether the project may be exported come from the caller's status check.
    TfmEmbrixExport(GatewayExportSettings settings, std::vector<std::string> status, bool exportEnabled,
                    QWidget* parent = nullptr);
    std::string FormName() const override { return "TfmEmbrixExport"; }
    QPlainTextEdit* StatusMemo() const { return memo_; }
    QPushButton* ExportButton() const { return export_; }
    QCheckBox* RemoveSpaces() const { return removeSpaces_; }
    QCheckBox* Abbreviation() const { return abbreviation_; }
    QCheckBox* SpaceAfterAbbreviation() const { return spaceAfter_; }
    QRadioButton* FirstEighty() const { return first80_; }
    void btbnExportClick();

  private:
    core::ScopedHelpContext help_{kGatewayExportHelpContext};
    GatewayExportSettings settings_;
    QPlainTextEdit* memo_ = nullptr;
    QCheckBox* removeSpaces_ = nullptr;
    QCheckBox* abbreviation_ = nullptr;
    QCheckBox* spaceAfter_ = nullptr;
    QRadioButton* firstLine_ = nullptr;
    QRadioButton* first80_ = nullptr;
    QLabel* progress_ = nullptr;
    QPushButton* export_ = nullptr;
    QPushButton* close_ = nullptr;
};

// The menu entries' work, after their checks.
void ShowCorrelationCriteria(QWidget* parent);
void ShowCmsMessagingReport(QWidget* parent);
void ShowGatewayExport(QWidget* parent);
void ShowParlonAccountsReport(QWidget* parent);
void ShowParlonReceiverReport(QWidget* parent);

}  // namespace qor::reports
