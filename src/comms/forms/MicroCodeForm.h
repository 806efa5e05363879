// "MicroCode Import": the user picks a firmware file (directory, file list with its mask, the name edit),
// sees its family, type and version, and imports it.
#pragma once

#include <QDialog>
#include <filesystem>

#include "comms/firmware/MicroCodeImport.h"
#include "core/HelpContext.h"
#include "platform/ui/Prompt.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace qor::comms {

class TfmMicroCode : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    TfmMicroCode(std::filesystem::path installationRoot, QWidget* parent = nullptr);
    std::string FormName() const override { return "TfmMicroCode"; }

    void SetDirectory(const std::filesystem::path& dir);
    const std::filesystem::path& Directory() const { return directory_; }
    QLineEdit* FileEdit() const { return edFile; }
    QListWidget* FileList() const { return FileListBox1; }
    QPushButton* ImportButton() const { return btbnOk; }
    QGroupBox* InfoGroup() const { return gbMicrocodeInfo; }
    QGroupBox* IssuesGroup() const { return gbMicrocodeIssues; }
    QLabel* DeviceLabel() const { return lblDevice; }
    QLabel* TypeLabel() const { return lblType; }
    QLabel* VersionLabel() const { return lblVersion; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void FillFileList();
    void FileChanged();

    core::ScopedHelpContext help_{144};
    TfmMicroCodeLogic logic_;
    std::filesystem::path directory_;
    QLabel* lblPath = nullptr;
    QPushButton* btnDirectory = nullptr;
    QListWidget* FileListBox1 = nullptr;
    QComboBox* cbFilter = nullptr;
    QLineEdit* edFile = nullptr;
    QPushButton* btbnOk = nullptr;
    QPushButton* btbnClose = nullptr;
    QGroupBox* gbMicrocodeInfo = nullptr;
    QGroupBox* gbMicrocodeIssues = nullptr;
    QLabel* lblDevice = nullptr;
    QLabel* lblType = nullptr;
    QLabel* lblVersion = nullptr;
};

// Opens the import window modally over the main window.
void OpenMicroCodeImport();

}  // namespace qor::comms
