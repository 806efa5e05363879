// "Communication Functions": the task list window. The grid shows the task rows of the filter; a click in
// the "X" column cycles a row's action, the action combo sets it, the bulk buttons and the pop-up menu
// mark many rows at once; port, baud rate and mode are kept with the project. Download checks the marks
// and opens the session.
#pragma once

#include <QDialog>
#include <array>
#include <memory>

#include "comms/tasklist/TaskList.h"
#include "core/HelpContext.h"
#include "platform/ui/Prompt.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QToolButton;

namespace qor::comms {

class TfmXCPUI : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    // The grid's columns.
    enum Column {
        kColX,
        kColCabinet,
        kColCabinetLabel,
        kColSlot,
        kColDovType,
        kColDovLabel,
        kColLabelText,
        kColDataType,
        kColAction,
        kColStatus,
        kColTavVersion,
        kColVersion,
        kColDate,
        kColPgmSerial,
        kColCreateSerial,
        kColDbStatus,
        kColDbSize,
        kColCount
    };

    explicit TfmXCPUI(QWidget* parent = nullptr);
    ~TfmXCPUI() override;
    std::string FormName() const override { return "TfmXCPUI"; }

    TfmXCPUILogic& Logic() { return logic_; }
    QTableWidget* Grid() const { return dbGridDownload; }
    QPushButton* DownloadButton() const { return btbnDownload; }
    QComboBox* Ports() const { return cbPorts; }
    QComboBox* Bauds() const { return cbBauds; }
    QComboBox* Cabinets() const { return cbCabinets; }
    QComboBox* ActionCombo() const { return cbNewCommAction; }
    QRadioButton* Network() const { return rbNetwork; }
    QRadioButton* SingleStep() const { return rbSingleStep; }
    QCheckBox* Tracing() const { return cbTracing; }
    QCheckBox* NoImAlive() const { return cbNoImAlive; }
    QCheckBox* TimeSynch() const { return cbDisableTimeSynch; }
    QCheckBox* DataTypeBox(int i) const { return dataTypeBoxes_[static_cast<std::size_t>(i)]; }
    QCheckBox* TypeBox(int i) const { return typeBoxes_[static_cast<std::size_t>(i)]; }
    QLabel* TypeCounter(int i) const { return typeCounters_[static_cast<std::size_t>(i)]; }
    QToolButton* StatusView() const { return sbReport; }
    QPushButton* BulkButton(BulkAction action) const { return bulk_[static_cast<std::size_t>(action)]; }
    // The filter box's right click: only that box of its group stays checked.
    void CheckOnly(QCheckBox* box);

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildWidgets();
    void FillGrid();
    // After a change of actions: the rows it changed, or the whole grid when the view was made anew.
    void RefreshChangedRows();
    void FillRow(int r);
    void ShowRowAction(int r);
    void UpdateCounters();
    void ApplyGridFilter();
    void RowChanged();
    void GridClicked(int row, int column);
    void DownloadClick();
    void RefreshTimeSynch();

    core::ScopedHelpContext help_{120};
    TfmXCPUILogic logic_;
    bool filling_ = false;
    bool changingBoxes_ = false;

    QTableWidget* dbGridDownload = nullptr;
    QPushButton* btbnDownload = nullptr;
    QPushButton* btbnCloseCF = nullptr;
    QComboBox* cbPorts = nullptr;
    QComboBox* cbBauds = nullptr;
    QComboBox* cbCabinets = nullptr;
    QComboBox* cbNewCommAction = nullptr;
    QRadioButton* rbNetwork = nullptr;
    QRadioButton* rbSingleStep = nullptr;
    QCheckBox* cbTracing = nullptr;
    QCheckBox* cbNoImAlive = nullptr;
    QCheckBox* cbDisableTimeSynch = nullptr;
    QToolButton* sbReport = nullptr;
    std::array<QCheckBox*, 3> dataTypeBoxes_{};
    std::array<QLabel*, 3> dataTypeCounters_{};
    std::array<QCheckBox*, kTypeBoxes> typeBoxes_{};
    std::array<QLabel*, kTypeBoxes> typeCounters_{};
    std::array<QPushButton*, 6> bulk_{};
    QMenu* popup_ = nullptr;
};

// Opens the window (an MDI child of the main window, or modal without one).
void OpenTaskList();

}  // namespace qor::comms
