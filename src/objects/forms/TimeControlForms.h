// The time-control windows: the list of all time controls (an MDI child) and the editor of one.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>
#include <array>
#include <optional>
#include <string>

#include "core/HelpContext.h"
#include "objects/TimeControls.h"
#include "platform/ui/Prompt.h"

namespace qor::core {
class SubsystemRegistry;
class TQorSpinEdit;
}  // namespace qor::core

namespace qor::objects {

inline constexpr const char* kTimeControlsMenuEntry = "TimeControls";
inline constexpr int kTimeControlListHelpContext = 189;
inline constexpr int kTimeControlEditorHelpContext = 78;

// "Time Controls": one time control, new when opened with an empty label.
class TfmTimeCtrl : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    TfmTimeCtrl(int number, std::string label, QWidget* parent = nullptr,
                std::string_view database = "TAV_WORK", db::Session& session = db::Session::Default());
    ~TfmTimeCtrl() override;
    std::string FormName() const override { return "TfmTimeCtrl"; }

    // The label handed over; the saved one after a successful save.
    const std::string& Label() const { return label_; }
    // The duration entered, in seconds, and the time control as the controls show it.
    std::int64_t EnteredDuration();
    TimeControl Entered();
    int DaysMaximum() const;

    QLineEdit* edLabel;
    QPlainTextEdit* memDescription;
    std::array<QCheckBox*, 12> cbMonths;
    std::array<QCheckBox*, 7> cbWeekdays;
    std::array<QCheckBox*, 31> cbDates;
    std::array<QCheckBox*, 24> cbHours;
    QPushButton *btnMonthsNone, *btnMonthsAll, *btnWeekdaysNone, *btnWeekdaysAll, *btnDatesNone, *btnDatesAll,
        *btnHoursNone, *btnHoursAll;
    core::TQorSpinEdit* seMinute;
    QRadioButton *rbIfHoliday, *rbIfNotHoliday, *rbSpecifiedOnly;
    core::TQorSpinEdit *seDays, *seHours, *seMinutes, *seSeconds;
    QPushButton *btnOK, *btnCancel;

  public slots:
    void btnCloseClick();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void BuildControls();
    void LoadTimeControl(const TimeControl& tc);
    void MonthsChanged();
    void LabelEdited(const QString& text);

    core::ScopedHelpContext help_{kTimeControlEditorHelpContext};
    TimeControlStore store_;
    int number_;
    std::string loadedLabel_;
    std::string label_;
    std::string description_;
};

// "Select Time Control": the labels of all time controls with Insert, Edit, Delete and Close.
class TdlgPickTimeCtrl : public QWidget {
    Q_OBJECT
  public:
    explicit TdlgPickTimeCtrl(QWidget* parent = nullptr, std::string_view database = "TAV_WORK",
                              db::Session& session = db::Session::Default());
    ~TdlgPickTimeCtrl() override;

    void LoadTCLabels();

    QListWidget* lbTimeControls;
    QPushButton *btnNew, *btnEdit, *btnDelete, *btnClose;

  public slots:
    void btnNewClick();
    void btnEditClick();
    void btnDeleteClick();
    void OKBtnClick();

  private:
    void ShowTimeControl(int number, const std::string& label);

    core::ScopedHelpContext help_{kTimeControlListHelpContext};
    std::string database_;
    db::Session& session_;
    TimeControlStore store_;
    std::string lastLabel_;
};

// The "TimeControls" menu entry and the two windows' help topics.
void RegisterTimeControlForms(core::SubsystemRegistry& registry);

}  // namespace qor::objects
