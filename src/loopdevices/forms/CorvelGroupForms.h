// The Corvel group dialogs: "New Corvel Group" creates or edits one group of a loop, and "Corvel Group
// Assignment - Loop n" moves detectors between two groups of the loop and creates, edits and deletes
// groups. Both work through TCorvelGroups; every message goes through the prompt service.
#pragma once

#include <QDialog>
#include <filesystem>
#include <string>

#include "loopdevices/CorvelGroups.h"
#include "platform/ui/Prompt.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace qor::loopdevices {

class TfmCorvelGroup : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    explicit TfmCorvelGroup(QWidget* parent = nullptr);
    std::string FormName() const override { return "TfmCorvelGroup"; }

    // Mode "Insert" (a new group at the loop's free index) or "Edit" (the group at groupIndex).
    void SetGroup(const std::string& mode, int cabinet, int slot, int loop, int groupIndex);

    // After OK: the group as written, and its point's address.
    const std::string& GroupName() const { return group_.name; }
    int OutputType() const { return group_.outputType; }
    int GroupIndex() const { return group_.index; }
    int GroupAddress() const { return CorvelGroupAddress(loop_, group_.index); }
    // Insert found no free index (the caller shows the limit message instead of the dialog).
    bool LimitReached() const { return limitReached_; }

    std::filesystem::path placementFile;

    QLineEdit* edGroupName;
    QComboBox* cbOutputType;
    QLabel* lblGroupNumber;
    QCheckBox* chkStandAlone;
    QPushButton* btnOK;
    QPushButton* btnCancel;

  protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

  private:
    void Accept();

    bool insert_ = true;
    int cabinet_ = 0, slot_ = 0, loop_ = 1;
    bool limitReached_ = false;
    std::string shownName_;
    CorvelGroup group_;
};

class TfmAssignGroup : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    explicit TfmAssignGroup(QWidget* parent = nullptr);
    std::string FormName() const override { return "TfmAssignGroup"; }

    // The card and loop; the detector's address is kept but not used.
    void SetLoop(int cabinet, int slot, int loop, int deviceAddress);

    std::filesystem::path placementFile;

    QComboBox* cbAssignGroup;
    QListWidget* lbAssign;
    QComboBox* cbDevicePool;
    QListWidget* lbPool;
    QPushButton* btnToPool;       // ">"
    QPushButton* btnToAssign;     // "<"
    QPushButton* btnAllToPool;    // ">>"
    QPushButton* btnAllToAssign;  // "<<"
    QPushButton* btnNew;
    QPushButton* btnEdit;
    QPushButton* btnDelete;
    QPushButton* btnClose;

  protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

  private:
    void FillGroupCombo(QComboBox* combo);
    void FillGroupDevices(QComboBox* combo, QListWidget* list);
    void Refresh();
    void UpdateButtons();
    int UniqueOf(QComboBox* combo) const;
    int IndexOf(QComboBox* combo) const;
    void MoveSelected(QListWidget* from, QComboBox* to);
    void NewGroup();
    void EditGroup();
    void DeleteGroup();

    int cabinet_ = 0, slot_ = 0, loop_ = 1, deviceAddress_ = 0;
};

}  // namespace qor::loopdevices
