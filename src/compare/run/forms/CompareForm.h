// TFormCompare: the compare dialog. It shows the open project (the master) beside an earlier saved
// version of it (the compare version), copies the chosen version into CONVERT, brings it to the
// installation's database version and runs the comparison in the status window; the saved reports are
// managed from here too. RunCompare is what the library's entry does: the dialog over one comparison
// controller, on the caller's thread, returning when the dialog closes.
#pragma once

#include <QDialog>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/ui/Prompt.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace qor::core {
class TProjectData;
}

namespace qor::compare {

class TMekConnection;
class TfrmStatus;

class TFormCompare : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    TFormCompare(TMekConnection& connection, const std::filesystem::path& libraryFile,
                 QWidget* parent = nullptr);
    ~TFormCompare() override;
    std::string FormName() const override { return "TFormCompare"; }

    // The open project, the project list and the earlier versions; raises std::runtime_error with the
    // step's text when its table cannot be read. True when the dialog can be shown.
    bool Initialize();
    void SetMasterProjInfo();
    // The chosen version's directory, parameter row and labels; raises when its row cannot be read.
    void SetCompareProjInfo();

    // How the copy ended.
    enum class CopyOutcome { Copied, Cancelled, Failed };
    CopyOutcome CopyCompareProject();
    void CompleteCompare();

    bool TooOldForResponses = false;

    QGroupBox *grpMaster, *grpCompare;
    QLabel *lblProjectName1, *lblVersion1, *LabelRev1, *LabelConv1, *LabelLastUpdate1, *LabelUser11,
        *LabelUser12;
    QPlainTextEdit* DBMemoDesc1;
    QLabel *lblProjectName2, *LabelRev2, *LabelConv2, *LabelLastUpdate2, *LabelUser21, *LabelUser22;
    QComboBox* ComboBoxVersion;
    QPlainTextEdit* DBMemoDesc2;
    QPushButton *BitBtnManageReport, *btbnCompleteCompare, *BitBtnClose;
    QLabel* lblVersion;

  public slots:
    void ComboBoxVersionChange();
    void btbnCompleteCompareClick();
    void BitBtnManageReportClick();
    void BitBtnCloseClick();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    TMekConnection& connection_;
    std::unique_ptr<core::TProjectData> projectData_;
};

// The body of the library's entry: builds the library's directories from `appDir` and shows the dialog.
// True when the dialog could be offered (also after a start-up step failed, which is shown).
bool RunCompare(const std::filesystem::path& appDir, const std::filesystem::path& libraryFile);

}  // namespace qor::compare
