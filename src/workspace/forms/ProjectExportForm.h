// The "Project Export" window: the stored versions, the destination and the export's progress. Its
// logic is TavExportScreenModel (ProjectExportScreen.h); the window only shows the model and passes the
// clicks on, and lets pending events through while an archive is written so Cancel can be pressed.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

#include "workspace/ProjectExportScreen.h"

namespace qor::workspace {

class TTavExportScreen : public QDialog, public ui::IModalForm {
  public:
    explicit TTavExportScreen(TavExportScreenModel& model, QWidget* parent = nullptr);
    ~TTavExportScreen() override;
    std::string FormName() const override { return "TTavExportScreen"; }

    QTableWidget* ProjectList;
    QCheckBox* PasswordRequired;
    QCheckBox* cbWithAudio;
    QGroupBox* gbDestination;
    QLineEdit* DestDir;
    QPushButton* SelectDirBtn;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QPushButton* btbnExportAll;
    QLabel* StatusMessage;
    QProgressBar* ProgressBar;
    QGroupBox* pnlExporting;
    QLabel* lblProjectName;
    QLabel* lblProjectVersion;
    QLabel* lblDestination;

    // Escape and the title bar's close button ask as Cancel does.
    void reject() override;

  private:
    void ShowModel();
    void CloseIfAsked();
    TavExportScreenModel& model_;
    bool loading_ = false;
};

}  // namespace qor::workspace
