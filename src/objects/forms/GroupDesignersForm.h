// The "Guard Patrol Group Designer" (stations of one route with their times) and the "Matrix Group
// Designer" (members on a grid of 255 x 255 cells): modal dialogs of the guard patrol and matrix pages.
// Every change is written at once.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <memory>
#include <optional>
#include <vector>

#include "objects/GroupDesigners.h"
#include "platform/ui/Prompt.h"

namespace qor::objects {

inline constexpr const char* kNoneEntry = "<None>";

class TfmGuardPatrol : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    TfmGuardPatrol(int groupAddress, int route, QWidget* parent = nullptr);
    ~TfmGuardPatrol() override;
    std::string FormName() const override { return "TfmGuardPatrol"; }

    // The user's actions (tests call them too).
    void ChooseGroup(int listIndex);
    void ChooseRoute(int route);
    // Focuses a cell: column 1 shows the label list, columns 2 and 3 the time editor.
    void FocusCell(int row, int column);
    // Chooses an entry of the label list of the focused station.
    void ChooseLabel(int entry);
    // Sets the time editor of the focused station; out-of-range values beep and are limited.
    void SetTime(int minutes, int seconds);
    void DeleteRouteClick();

    QComboBox* cbGroup = nullptr;
    QSpinBox* seRoute = nullptr;
    QTableWidget* grdStations = nullptr;
    QComboBox* cbLabel = nullptr;
    QWidget* pnlTime = nullptr;
    QSpinBox* seMinutes = nullptr;
    QSpinBox* seSeconds = nullptr;
    QPushButton* btnDeleteRoute = nullptr;
    QPushButton* btnClose = nullptr;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

  private:
    void LoadGrid();
    void FillLabelList();
    void ShowTimeEditor();

    std::unique_ptr<TGuardPatrolDesign> design_;
    std::vector<int> groups_;
    std::vector<MemberRow> choices_;  // the label list's members after "<None>"
    int row_ = 0, column_ = 0;
    bool filling_ = false;
    bool checked_ = false;
};

class TfmMatrixGrid : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    TfmMatrixGrid(int groupAddress, QWidget* parent = nullptr);
    ~TfmMatrixGrid() override;
    std::string FormName() const override { return "TfmMatrixGrid"; }

    // Focuses cell (x, y) and fills the list: "<None>", the cell's member, the unplaced ones.
    void FocusCell(int x, int y);
    void ChooseLabel(int entry);

    QTableWidget* grdMatrix = nullptr;
    QComboBox* cbLabel = nullptr;
    QPushButton* btnOK = nullptr;

  private:
    void LoadGrid();

    TMatrixDesign design_;
    std::vector<std::optional<MemberKey>> choices_;
    int x_ = 0, y_ = 0;
    bool filling_ = false;
};

}  // namespace qor::objects
