// The "Partition Routing" dialog: the routings in an alphabetical list, the partitions of the one shown
// as ticks, and New, Rename, Delete and Close. The rules are those of PartitionRoutingEditor; the dialog
// asks and tells through the prompt service.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <memory>
#include <string>

#include "cabinet/modules/PartitionRouting.h"
#include "platform/ui/Prompt.h"

namespace qor::cabinet {

// Runs the dialog modally; failures are shown.
void OpenPartitionRoutingDialog(QWidget* parent);

class TfmPartitionRouting : public QDialog, public ui::IModalForm {
  public:
    static constexpr int kHelpContext = 186;

    explicit TfmPartitionRouting(QWidget* parent = nullptr, PartitionRoutingOptions options = {});
    ~TfmPartitionRouting() override;
    std::string FormName() const override { return "TfmPartitionRouting"; }

    void SelectRouting(const std::string& label);
    void NewRouting();
    void RenameRouting();
    void DeleteRouting();
    void SetAllChecks(bool value);
    PartitionRoutingEditor& Editor() { return *editor_; }

    QListWidget* lbRoutingLabels = nullptr;
    QLabel* lblRouteLabel = nullptr;
    QTableWidget* gdPartitions = nullptr;
    QPushButton* btnNew = nullptr;
    QPushButton* btnRename = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnClose = nullptr;
    QPushButton* btnTrueChecks = nullptr;
    QPushButton* btnFalseChecks = nullptr;

  protected:
    void done(int result) override;

  private:
    void Refresh();
    std::optional<std::string> AskLabel(const std::string& caption, std::string value);
    void Modified();

    PartitionRoutings routings_;
    std::unique_ptr<PartitionRoutingEditor> editor_;
    bool filling_ = false;
    bool closed_ = false;
};

}  // namespace qor::cabinet
