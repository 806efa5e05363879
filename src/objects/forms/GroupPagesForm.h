// The eight group pages of the object window (partition, instruction text, zone, service, AND, matrix,
// check-in and guard patrol): the kind's groups, the chosen group's label, description and settings, its
// members with their queues or classes, and the buttons that create, delete and fill groups. The guard
// patrol and matrix designers open from their pages.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QWidget>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "objects/GroupMembers.h"
#include "objects/ObjectTables.h"

class QTabWidget;

namespace qor::core {
class TMarketPlaceDefinition;
}

namespace qor::objects {

class TfmObjectCfg;

// Help topics of the pages, in the order of GroupPageKinds().
const std::vector<int>& GroupPageKinds();
int GroupPageHelpContext(int kindCode);

class TGroupPage : public QWidget {
    Q_OBJECT
  public:
    // `market` null: the open project's, read when first needed.
    TGroupPage(const GroupKind& kind, TfmObjectCfg& owner, core::TMarketPlaceDefinition* market,
               QWidget* parent = nullptr);
    void SetMarket(core::TMarketPlaceDefinition* market) { market_ = market; }
    ~TGroupPage() override;

    const GroupKind& Kind() const { return kind_; }
    // Page setup on entering it: the remembered group is shown again.
    void Setup();
    void Refresh();
    // The group shown: 0 when the kind has none.
    int GroupAddress() const { return group_; }
    int Route() const { return seRoute ? seRoute->value() : 1; }
    std::vector<MemberRow> MemberRows() const { return members_; }

    // A non-blank label posts the pending edits; a blank one is refused with the error box.
    bool CheckGroupValidity();

    // The user's actions (tests call them too).
    void ChooseGroup(int listIndex);
    void NewGroupClick();
    void DeleteGroupClick();
    void AddDevicesClick();
    void RemoveDeviceClick();
    void ClearDevicesClick();
    void PickDevicesClick();
    void NewRouteClick();
    void ViewGuardPatrolClick();
    void ViewMatrixClick();
    void SetLabel(const QString& text);
    void SetDescription(const QString& text);
    void ChooseMember(int row);
    // A click on a member grid cell: toggles a queue column or sets a partition class.
    void ClickMemberCell(int row, int column);
    // Popup menu: "Set &Defaults", "Qn Check All" / "Qn Uncheck All" (queue 5: "Active Low").
    void QueueMenu(TGroupMembers::QueueOp op, int queue);

    QListWidget* lbGroups = nullptr;
    QLabel* lblGroupLabel = nullptr;
    QLineEdit* edGroupLabel = nullptr;
    QPlainTextEdit* mmDescription = nullptr;
    QTableWidget* grdMembers = nullptr;
    QPushButton* btnNewGroup = nullptr;
    QPushButton* btnDeleteGroup = nullptr;
    QPushButton* btnAddDevices = nullptr;
    QPushButton* btnRemoveDevice = nullptr;
    QPushButton* btnClearDevices = nullptr;
    QPushButton* btnPickDevices = nullptr;
    QPushButton* btnEditMessage = nullptr;
    QCheckBox* chkAdditive = nullptr;
    // Settings, by kind (null where the kind has none).
    QSpinBox* seActivationNumber = nullptr;
    QComboBox* cbActivationEvent = nullptr;
    QSpinBox* seDuration = nullptr;
    QSpinBox* seRadius = nullptr;
    QLabel* lblX = nullptr;
    QLabel* lblY = nullptr;
    QPushButton* btnViewMatrix = nullptr;
    QSpinBox* seMaxBypassed = nullptr;
    QSpinBox* seEntryDelay = nullptr;
    QSpinBox* seExitMinutes = nullptr;
    QSpinBox* seExitSeconds = nullptr;
    QCheckBox* chkTroubleEnabled = nullptr;
    QLabel* lblRoutes = nullptr;
    QSpinBox* seRoute = nullptr;
    QPushButton* btnNewRoute = nullptr;
    QPushButton* btnViewGuardPatrol = nullptr;
    QLabel* lblStation = nullptr;
    QLabel* lblMinTime = nullptr;
    QLabel* lblMaxTime = nullptr;

  private:
    void BuildControls();
    void BuildSettings(QWidget* box);
    void FillGroups();
    void FillMembers();
    void ShowSettings();
    // Writes one field of the kind row of the group shown.
    void SetKindValue(const char* field, int value);
    std::unique_ptr<TGroupMembers> Members();
    std::optional<MemberKey> CurrentMember() const;

    const GroupKind& kind_;
    TfmObjectCfg& owner_;
    core::TMarketPlaceDefinition* market_;
    std::vector<int> addresses_;
    std::vector<MemberRow> members_;
    int group_ = 0;
    int remembered_ = 0;
    bool setUp_ = false;
    bool filling_ = false;
};

// Adds the eight pages to the object window's page control; a page change, a new group and closing the
// window first check the current group's label.
void AddGroupPages(TfmObjectCfg& owner, QTabWidget* pages);

}  // namespace qor::objects
