// The criteria dialogs of the reports. Each is modal and stays open after OK, which previews a fresh
// report built from the choices; Cancel closes it.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Prompt.h"
#include "reports/LogicReport.h"
#include "reports/ReportFrame.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QVBoxLayout;

namespace qor::reports {

// Fills a combo box and selects its first entry.
void FillCombo(QComboBox* box, const std::vector<std::string>& items);
// Builds and previews a report; a failure while it is built is told to the user and the dialog stays
// for another try.
void PreviewBuilt(const std::function<ReportDocument()>& build);

class TCriteriaForm : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    TCriteriaForm(std::string formName, const QString& caption, ReportContext context, QWidget* parent);
    std::string FormName() const override { return formName_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }

  protected:
    // Builds and previews the report; OK leaves the dialog open for another run.
    virtual void RunReport() = 0;
    QVBoxLayout* Body() const { return body_; }
    const ReportContext& Context() const { return context_; }

  private:
    std::string formName_;
    ReportContext context_;
    QVBoxLayout* body_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// Compiler messages, or the project history in history mode.
class TfmCompilerMessagesCriteria : public TCriteriaForm {
    Q_OBJECT
  public:
    TfmCompilerMessagesCriteria(ReportContext context, bool historyMode, QWidget* parent = nullptr);
    void SetHistoryMode(bool value);
    QComboBox* MsgTypes() const { return cbMsgTypes_; }
    QComboBox* Priorities() const { return cbPriorities_; }
    QLabel* TypeLabel() const { return lbType_; }

  protected:
    void RunReport() override;

  private:
    void FillPriorities();
    bool historyMode_ = false;
    QLabel* lbType_ = nullptr;
    QLabel* lbPriority_ = nullptr;
    QComboBox* cbMsgTypes_ = nullptr;
    QComboBox* cbPriorities_ = nullptr;
};

class TfmCritLabel : public TCriteriaForm {
    Q_OBJECT
  public:
    explicit TfmCritLabel(ReportContext context, QWidget* parent = nullptr);
    QLineEdit* Label() const { return ebLabel_; }

  protected:
    void RunReport() override;

  private:
    QLineEdit* ebLabel_ = nullptr;
};

class TfmCritRuleReport : public TCriteriaForm {
    Q_OBJECT
  public:
    explicit TfmCritRuleReport(ReportContext context, QWidget* parent = nullptr);
    QListWidget* RuleLabels() const { return lbRuleLabel_; }
    QPushButton* SortButton() const { return sort_; }

  protected:
    void RunReport() override;

  private:
    QListWidget* lbRuleLabel_ = nullptr;
    QPushButton* sort_ = nullptr;
};

class TfmObjectReportCriteria : public TCriteriaForm {
    Q_OBJECT
  public:
    explicit TfmObjectReportCriteria(ReportContext context, QWidget* parent = nullptr);
    QComboBox* Cabinets() const { return cbCabinets_; }
    QComboBox* Modules() const { return cbDOVTypes_; }
    int SelectedCabinet() const { return cabinet_; }

  protected:
    void RunReport() override;

  private:
    void FillModules();
    QComboBox* cbCabinets_ = nullptr;
    QComboBox* cbDOVTypes_ = nullptr;
    int cabinet_ = 0;
};

class TfmDOVCriteria : public TCriteriaForm {
    Q_OBJECT
  public:
    explicit TfmDOVCriteria(ReportContext context, QWidget* parent = nullptr);
    QComboBox* Cabinets() const { return cbCabinets_; }

  protected:
    void RunReport() override;

  private:
    QComboBox* cbCabinets_ = nullptr;
};

// The group kinds of the logic group report; OK only collects them (the entry runs the report).
class TfmCritLogic : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    explicit TfmCritLogic(const GroupKindSelection& available, QWidget* parent = nullptr);
    std::string FormName() const override { return "TfmCritLogic"; }
    QCheckBox* KindBox(int code) const { return boxes_[static_cast<std::size_t>(code - kFirstGroupKind)]; }
    QPushButton* ClearButton() const { return clear_; }
    QPushButton* CheckAllButton() const { return checkAll_; }
    QPushButton* OkButton() const { return ok_; }
    // All false until OK.
    const GroupKindSelection& Selection() const { return selection_; }

  private:
    std::array<QCheckBox*, 11> boxes_{};
    QPushButton* clear_ = nullptr;
    QPushButton* checkAll_ = nullptr;
    QPushButton* ok_ = nullptr;
    GroupKindSelection selection_{};
};

}  // namespace qor::reports
