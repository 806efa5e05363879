// The "Project Import" window: the archive, the import's status and progress, and whether the imported
// version is opened afterwards. Its logic is TavImportScreenModel (ProjectImportScreen.h).
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "workspace/ProjectImportScreen.h"

namespace qor::workspace {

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
