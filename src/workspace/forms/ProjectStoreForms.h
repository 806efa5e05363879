// The project store's dialogs: "New Project", "Open Project"/"Delete Project", "Save" and "Save As".
// Each binds its widgets to the store's model of it (ProjectStore.h) and closes with the result the
// model gives; the copying runs afterwards under the prompt service's progress window.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

#include "core/controls/SpinEdit.h"
#include "workspace/ProjectStore.h"

class QHBoxLayout;

namespace qor::workspace {

// The row of a dialog's OK and Cancel buttons, right-aligned, OK the default.
QHBoxLayout* OkCancelButtons(QPushButton* ok, QPushButton* cancel);

class TfmNewProject : public QDialog, public ui::IModalForm {
  public:
    explicit TfmNewProject(NewProjectModel& model, QWidget* parent = nullptr);
    std::string FormName() const override { return "TfmNewProject"; }
    QLineEdit* ebProjectName;
    QLineEdit* ebPassword;
    QPushButton* btnOK;
    QPushButton* BitBtn2;

  private:
    NewProjectModel& model_;
};

class TfmOpenDeleteProject : public QDialog, public ui::IModalForm {
  public:
    explicit TfmOpenDeleteProject(OpenDeleteModel& model, QWidget* parent = nullptr);
    std::string FormName() const override { return "TfmOpenDeleteProject"; }
    QComboBox* cbProjectName1;
    QListWidget* lbVersions;
    QLineEdit* EditBoxUserPassword;
    QPlainTextEdit* moSaveDescription;
    QLabel* LRevision;
    QLabel* Label1;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnDeleteAll;
    QCheckBox* cbRepairData;

  private:
    void ShowModel();
    void Close(ui::ModalResult result);
    OpenDeleteModel& model_;
    bool loading_ = false;
};

class TfmSaveProject : public QDialog, public ui::IModalForm {
  public:
    explicit TfmSaveProject(SaveModel& model, QWidget* parent = nullptr);
    std::string FormName() const override { return "TfmSaveProject"; }
    QLineEdit* ebProjectName;
    QLineEdit* ebVersion;
    QLabel* lbRevision;
    QPlainTextEdit* moDescription;
    QPushButton* btnOK;
    QPushButton* btnCancel;

  private:
    SaveModel& model_;
};

class TfmSaveAs : public QDialog, public ui::IModalForm {
  public:
    explicit TfmSaveAs(SaveAsModel& model, QWidget* parent = nullptr);
    std::string FormName() const override { return "TfmSaveAs"; }
    QLineEdit* ebProject;
    core::TQorSpinEdit* SpinEdit1;
    core::TQorSpinEdit* SpinEdit2;
    core::TQorSpinEdit* SpinEdit3;
    QPlainTextEdit* moDescription;
    QPushButton* btnOk;
    QPushButton* btnCancel;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The groups as the model holds them, all but the one being typed in (`typing`, -1 for none).
    void ShowParts(int typing = -1);
    SaveAsModel& model_;
    bool loading_ = false;
};

// The store's dialogs as Qt windows, shown through the prompt service.
class QtProjectStoreForms : public IProjectStoreForms {
  public:
    explicit QtProjectStoreForms(QWidget* parent = nullptr) : parent_(parent) {}
    ui::ModalResult ShowNewProject(NewProjectModel& model) override;
    ui::ModalResult ShowOpenDelete(OpenDeleteModel& model) override;
    ui::ModalResult ShowSave(SaveModel& model) override;
    ui::ModalResult ShowSaveAs(SaveAsModel& model) override;
    ui::ModalResult ShowExport(TavExportScreenModel& model) override;
    ui::ModalResult ShowImport(TavImportScreenModel& model) override;
    ui::ModalResult ShowPasswordChange(PasswordChangeModel& model) override;
    std::optional<std::string> AskProjectPassword() override;

  private:
    QWidget* parent_;
};

}  // namespace qor::workspace
