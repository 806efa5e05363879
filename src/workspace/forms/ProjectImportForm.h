// The "Project Import" window: the archive, the import's status and progress, and whether the imported
// version is opened afterwards, with its password and version dialogs. Its logic is TavImportScreenModel
// (ProjectImportScreen.h).
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "workspace/ProjectImportScreen.h"

namespace qor::workspace {

// The password entry: masked, and OK only once something is typed. The attempts are counted by the
// import, which shows the dialog again after a wrong entry.
class TPasswordDlg : public QDialog, public ui::IModalForm {
  public:
    explicit TPasswordDlg(QWidget* parent = nullptr);
    std::string FormName() const override { return "TPasswordDlg"; }
    QLabel* Label1;
    QLineEdit* Password;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
};

// The version entry "nn.nn.nn"; with a minimum set, a smaller entry is refused and the dialog stays.
class TVersionDlg : public QDialog, public ui::IModalForm {
  public:
    explicit TVersionDlg(QWidget* parent = nullptr);
    std::string FormName() const override { return "TVersionDlg"; }
    void SetMinimumVersion(const std::string& version);
    // The entry as shown ("  .  .  " when nothing is typed).
    std::string GetVersion() const;
    QLabel* VersionLabel;
    QLineEdit* Version;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

  private:
    void OkClick();
    std::string minimum_;
};

class TTavImportScreen : public QDialog, public ui::IModalForm {
  public:
    explicit TTavImportScreen(TavImportScreenModel& model, QWidget* parent = nullptr);
    ~TTavImportScreen() override;
    std::string FormName() const override { return "TTavImportScreen"; }

    QLineEdit* ImportFile;
    QPushButton* SelectFileBtn;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QLabel* StatusMessage;
    QProgressBar* ProgressBar;
    QCheckBox* cbAutoOpenProject;

  private:
    void ShowModel();
    TavImportScreenModel& model_;
    bool loading_ = false;
};

}  // namespace qor::workspace
