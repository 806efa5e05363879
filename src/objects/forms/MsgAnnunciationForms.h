// The message-annunciation windows: the group window, the routing window and the criteria windows of
// the membership and correlation reports.
#pragma once

#include <QDialog>
#include <optional>
#include <string>
#include <vector>

#include "objects/MsgAnnunciationGroups.h"
#include "objects/MsgAnnunciationReports.h"
#include "objects/MsgAnnunciationRouting.h"
#include "platform/ui/Prompt.h"

// These classes appear below only as pointers, so forward declarations are enough here; code that
// calls a method on one of the widgets has to include its Qt header itself.
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QTreeWidget;

namespace qor::objects {

inline constexpr int kMsgAnnunciationRoutingHelpContext = 185;

// Asks for a label through the label entry dialog; none when cancelled.
std::optional<std::string> AskAnnunciationLabel(QWidget* parent, const std::string& caption,
                                                const std::string& text, int maxLength);
// The page header texts of the open project.
AnnunciationReportHeader OpenProjectHeader();

// Both sides are built from the same parts: a selector box, a tree and a vector of entries.
// GroupOf and FillList take the box or the tree as a parameter, so one body can serve either side.
class TfmMsgAnnunciationGroupManager : public QDialog, public ui::IModalForm {
  public:
    explicit TfmMsgAnnunciationGroupManager(QWidget* parent = nullptr);
    std::string FormName() const override { return "TfmMsgAnnunciationGroupManager"; }

    QComboBox* cbAssignment = nullptr;  // left: "Assignment Annunciation Group"
    QComboBox* cbPool = nullptr;        // right: "Annunciator Pool"
    QTreeWidget* lvLeft = nullptr;
    QTreeWidget* lvRight = nullptr;
    QPushButton* btnRight = nullptr;     // ">"
    QPushButton* btnAllRight = nullptr;  // ">>"
    QPushButton* btnLeft = nullptr;      // "<"
    QPushButton* btnAllLeft = nullptr;   // "<<"
    QPushButton* btnNew = nullptr;
    QPushButton* btnEdit = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnClose = nullptr;

    void NewGroup();
    void EditGroup();
    void DeleteGroup();
    void MoveSelected(bool toRight);
    void MoveAll(bool toRight);
    void SortBy(int column);

  private:
    int GroupOf(QComboBox* box) const;
    // An empty optional cannot be mistaken for a group number, so a caller can pass no group for a
    // side without setting an id aside for that meaning.
    void FillSelectors(std::optional<int> left, std::optional<int> right);
    void FillList(QTreeWidget* list, QComboBox* box);
    void Refresh();

    MsgAnnunciationGroups groups_;
    std::vector<AnnunciationGroup> all_;
    std::vector<AnnunciatorEntry> leftEntries_, rightEntries_;
    std::string lastNewLabel_;
    // There is one sort state for the window, not one per side, so a change of column or direction
    // concerns both lists.
    int sortColumn_ = 0;
    bool ascending_ = true;
};

class TfmMsgAnnunciationRouting : public QDialog, public ui::IModalForm {
  public:
    explicit TfmMsgAnnunciationRouting(QWidget* parent = nullptr);
    ~TfmMsgAnnunciationRouting() override;
    std::string FormName() const override { return "TfmMsgAnnunciationRouting"; }

    QListWidget* lbRoutes = nullptr;
    QLabel* lblCurrent = nullptr;
    QTableWidget* dbgGroups = nullptr;  // "ID", "Display Group Label", "Enabled"
    QPushButton* btnCheckAll = nullptr;
    QPushButton* btnUncheckAll = nullptr;
    QPushButton* btnClose = nullptr;
    QPushButton* btnNew = nullptr;
    QPushButton* btnRename = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnGroups = nullptr;

    void SelectRoute(int row);
    void NewRoute();
    void RenameRoute();
    void DeleteRoute();
    void OpenGroups();
    void SetAll(bool ticked);
    int CurrentRoute() const { return current_; }

  protected:
    // QDialog passes accept, reject, the Escape key and the title bar's close button through done,
    // so this one override sees the dialog end in any of these ways.
    void done(int result) override;

  private:
    void FillRoutes(int selectId);
    void FillGroups();
    void LoadRoute(int id);
    void SaveCurrent();
    // The test is on the route now selected, so its answer changes whenever current_ does. The
    // boundary itself counts as the user's: a route numbered exactly kFirstUserRoute passes and
    // the one before it fails.
    bool UserRoute() const { return current_ >= kFirstUserRoute; }

    MsgAnnunciationRoutes routes_;
    std::vector<AnnunciationRoute> list_;
    int current_ = 0;
    std::string lastNewLabel_;
    bool saved_ = false;
};

class TfmAnnunciationGrpCriteria : public QDialog, public ui::IModalForm {
  public:
    explicit TfmAnnunciationGrpCriteria(QWidget* parent = nullptr);
    std::string FormName() const override { return "TfmAnnunciationGrpCriteria"; }

    QComboBox* cbGroup = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnExport = nullptr;
    QPushButton* btnCancel = nullptr;

    int Choice() const { return choice_; }
    void Run();
    void Export();

  private:
    // Until something else is stored here, Choice() answers with the value for all groups, so a
    // caller needs no special case for an untouched window.
    int choice_ = kAllAnnunciationGroups;
};

class TfmCrit_AnnunciatorCorrelate : public QDialog, public ui::IModalForm {
  public:
    explicit TfmCrit_AnnunciatorCorrelate(QWidget* parent = nullptr);
    ~TfmCrit_AnnunciatorCorrelate() override;
    std::string FormName() const override { return "TfmCrit_AnnunciatorCorrelate"; }

    QComboBox* cbCabinets = nullptr;
    QComboBox* cbDOVs = nullptr;
    QComboBox* cbDevTypes = nullptr;
    QCheckBox* cbRetainDevice = nullptr;
    QTableWidget* dbgObjects = nullptr;
    QPushButton* btnPickAll = nullptr;
    QPushButton* btnUnpickAll = nullptr;
    QRadioButton* rbPrimary = nullptr;
    QRadioButton* rbAlternate = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnExport = nullptr;
    QPushButton* btnCancel = nullptr;

    // A click on a grid row, with or without Shift; the space bar on the current row.
    void ClickRow(int row, bool shift);
    void ToggleRow(int row);
    void PickAll(bool picked);
    void ChooseCabinet(int index);
    // The three Choose methods take a position in their list, not a cabinet, slot or type number;
    // the position is what the fields at the end of the class remember.
    void ChooseModule(int index);
    void ChooseDeviceType(int index);
    void Run();
    void Export();
    // The reference points into the dialog, so it is valid only while the dialog exists; a caller
    // that needs the scope longer has to copy it.
    const ObjectScope& Scope() const { return scope_; }

  protected:
    void done(int result) override;
    // Qt calls this only for objects on which the dialog was installed as an event filter.
    // Returning true swallows the event; returning false lets the watched widget have it.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void FillGrid();
    bool Ready() const;

    CorrelationPicker picker_;
    ObjectScope scope_;
    std::vector<PickRow> rows_;
    std::vector<CorrelationModule> modules_;
    std::vector<CorrelationCabinet> cabinets_;
    std::vector<std::pair<std::string, int>> types_;
    // The anchor is held as a key and not as a row number, so refilling rows_ in another order
    // does not by itself make it point at a different object.
    std::string anchorKey_;
    bool pickState_ = true;
    bool filling_ = false;
    std::string lastDeviceType_ = "All Device Types";
    // The positions the three lists last acted on; choosing the same again does nothing.
    int cabinetPosition_ = -1, modulePosition_ = -1, typePosition_ = -1;
};

}  // namespace qor::objects
