// The "Network Routing" dialog: the project's routings in a list (the two predefined ones first), the
// cabinets of the selected routing as ticks, and New, Rename, Delete and Close. The rules are those of
// NetworkRoutings; the dialog asks and tells through the prompt service.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <optional>
#include <string>
#include <vector>

#include "cabinet/NetworkRouting.h"
#include "platform/ui/Prompt.h"

namespace qor::core {
class SubsystemRegistry;
}

namespace qor::cabinet {

// The menu entry of Configure > Network Routing.
inline constexpr const char* kNetworkRoutingMenuEntry = "NetworkRouting";
// Runs the Network Routing dialog modally; failures are shown.
void OpenNetworkRoutingDialog();

class TfmNetworkRouting : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    explicit TfmNetworkRouting(QWidget* parent = nullptr);
    std::string FormName() const override { return "TfmNetworkRouting"; }

    // The user's actions (tests call them too).
    void SelectRouting(int listRow);
    void NewRouting();
    void RenameRouting();
    void DeleteRouting();
    void SetAllChecks(bool value);
    void SetCabinetChecked(int cabinet, bool value);
    bool CabinetChecked(int cabinet) const;
    // The routing of a list row and the row of a routing.
    std::optional<int> SelectedRouting() const { return selected_; }
    int RowOf(int routingId) const;

    QListWidget* lbRoutingLabels = nullptr;
    QLabel* lblRouteLabel = nullptr;
    QTableWidget* gdRouting = nullptr;
    QPushButton* btnNew = nullptr;
    QPushButton* btnRename = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnClose = nullptr;

  protected:
    void done(int result) override;

  private:
    void LoadRoutingList();
    void ShowRouting(int id);
    void SaveCurrentRouting();
    std::uint64_t ChecksToMatrix() const;
    std::optional<std::string> AskLabel(const std::string& prompt, std::string value);

    NetworkRoutings routings_;
    std::vector<int> listIds_;  // the routing ID of each list row
    std::optional<int> selected_;
    std::string selectedLabel_;
    bool filling_ = false;
};

}  // namespace qor::cabinet
