// The command-list and logical-output windows: the manager listing a kind's items, and the properties
// dialog of one item.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <string>
#include <vector>

#include "objects/SimpleGroups.h"
#include "platform/ui/Prompt.h"

namespace qor::core {
class SubsystemRegistry;
}

namespace qor::objects {

inline constexpr const char* kCommandListMenuEntry = "miCommandList";
inline constexpr const char* kLogicalOutputsMenuEntry = "miLogicalOutputs";

// One item: its address, label and description, saved through the store.
class TfmSimpleGroupProperties : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    // `address` is the item's (an unused one for a new item, which is written only when saved).
    TfmSimpleGroupProperties(TSimpleGroupStore& store, int address, bool addAnotherShown,
                             const std::string& description, const std::string& label,
                             QWidget* parent = nullptr);
    std::string FormName() const override { return "TfmSimpleGroupProperties"; }

    // The address the dialog holds: the item's, or the next item's after "&Add Another".
    int HeldAddress() const { return held_; }
    // Whether any save of this dialog succeeded.
    bool Saved() const { return saved_; }

    QSpinBox* seAddress;
    QLineEdit* edLabel;
    QLineEdit* edDescription;
    QPushButton *btnOK, *btnAddAnother, *btnEditMessage, *btnCancel;

  private:
    // Runs the save and answers its result; true when it saved.
    bool SaveClick(bool addAnother);
    void EditMessageClick();

    TSimpleGroupStore& store_;
    int held_;
    bool saved_ = false;
};

// "<kind> Manager": the kind's items with New, Edit and Delete, sortable by a column title.
class TfmGenericGroupManager : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    explicit TfmGenericGroupManager(const SimpleGroupKind& kind, QWidget* parent = nullptr,
                                    std::string_view database = "TAV_WORK",
                                    db::Session& session = db::Session::Default());
    std::string FormName() const override { return "TfmGenericGroupManager"; }

    const std::vector<SimpleGroupItem>& Items() const { return items_; }
    // The address of the current row, 0 on an empty list.
    int CurrentAddress() const;
    void SortBy(int column);

    void NewClick();
    void EditClick();
    void DeleteClick();

    QTableWidget* grdItems;
    QPushButton *btnNew, *btnEdit, *btnDelete, *btnClose;

  private:
    void Refresh(int locateAddress);
    void OpenProperties(int address, bool isNew, const std::string& description, const std::string& label);

    TSimpleGroupStore store_;
    std::vector<SimpleGroupItem> items_;
    SimpleGroupColumn sortColumn_ = SimpleGroupColumn::Address;
    bool ascending_ = true;
};

// The two menu entries.
void RegisterSimpleGroupForms(core::SubsystemRegistry& registry);

}  // namespace qor::objects
