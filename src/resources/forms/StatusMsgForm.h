// The allocation's small status window in its two roles: the progress of an export (caption and bar,
// shown modeless) and the keypad display privileges of a door (three check boxes, shown modally).
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

#include "platform/ui/Prompt.h"
#include "resources/UloContext.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace qor::resources {

class TdmULOTables;

// Privilege bits of a keypad display's door rows.
inline constexpr int kPrivilegeDisable = 1;
inline constexpr int kPrivilegeResetAlarmSilence = 2;
inline constexpr int kPrivilegePanelSilence = 4;

class TfrmStatusMsg : public QDialog, public IExportStatus, public ui::IModalForm {
    Q_OBJECT
  public:
    explicit TfrmStatusMsg(QWidget* parent = nullptr);
    ~TfrmStatusMsg() override;

    // --- the export status ---
    void SetExportStatus(int position, const std::string& text) override;
    void SetExportMax(int max) override;
    int ExportPosition() const override;

    // A strip with the caption "Updating... One Moment Please.", shown at once, while many door rows are
    // written; the window's own size is kept for the next status window.
    void ShowUpdating();

    // --- the privileges dialog ---
    // Turns the window into the privileges dialog of one keypad's door rows of one company. `shown`:
    // which of the three boxes apply to the keypad (bits as the privileges).
    void SetUpPrivileges(TdmULOTables& tables, std::int64_t company, std::int64_t dovSeqNo,
                         std::int64_t devIndex, const std::string& device, int currentValue, int shown = 7);
    int PrivilegeValue() const { return value_; }
    void FormShow();

    std::string FormName() const override { return "TfrmStatusMsg"; }

    QLabel* avi_FileCopy;
    QGroupBox* GrpBxPrivileges;
    QCheckBox* ChkBxAlarmReset;
    QCheckBox* ChkBxPanelReset;
    QCheckBox* ChkBxAlarmSilence;
    QPushButton* bb_SelectAll;
    QPushButton* bb_UnselectAll;
    QPushButton* BtBtnOk;
    QPushButton* BtBtnClose;
    QProgressBar* PB_Export;

  public slots:
    void bb_SelectAllClick();
    void bb_UnselectAllClick();
    void BtBtnOkClick();
    void BtBtnCloseClick();

  private:
    TdmULOTables* tables_ = nullptr;
    std::int64_t company_ = 0, dovSeqNo_ = 0, devIndex_ = 0;
    int value_ = 0;
    int heightBeforeUpdating_ = 0;
};

}  // namespace qor::resources
