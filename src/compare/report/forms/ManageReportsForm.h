// The report management window: the saved reports of the reports folder with the facts their names
// carry, viewed in the print preview or deleted after a question.
#pragma once

#include <QDialog>
#include <filesystem>
#include <string>
#include <vector>

#include "compare/report/ReportFiles.h"
#include "platform/ui/Prompt.h"

class QLabel;
class QPushButton;

namespace qor::core {
class TQorColorStringGrid;
}

namespace qor::compare::report {

struct ReportHeaderValues;

class TformManageReports : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    explicit TformManageReports(QWidget* parent = nullptr);
    ~TformManageReports() override;
    std::string FormName() const override { return "TformManageReports"; }

    // Set by the opener before the window is shown.
    std::filesystem::path ReportsFolder;
    std::string ProjectName;
    std::string ProjectVersion;

    void FormShow();
    void LoadHeader();
    void ClearList();
    void LoadData();
    void ViewReport();
    void btnViewReportClick();
    void btnDeleteReportClick();
    const std::vector<ReportEntry>& Entries() const { return entries_; }

    // The preview of a saved report; replaced by tests.
    using PreviewFn = void (*)(QWidget*, const std::string&, std::uint8_t, const ReportHeaderValues&);
    PreviewFn Preview;

    QLabel* lblProjectName;
    QLabel* lblProjectVersion;
    core::TQorColorStringGrid* csgridReportList;
    QPushButton* btnViewReport;
    QPushButton* btnDeleteReport;
    QPushButton* btnCancel;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    std::vector<ReportEntry> entries_;
    bool viewing_ = false;
};

}  // namespace qor::compare::report
