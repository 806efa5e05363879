// "Manage Companies" with its company list, and the company properties dialog with the dial-in module
// and the account assignments.
#pragma once

#include <QDialog>
#include <string>

#include "cabinet/Companies.h"
#include "cabinet/forms/FormHelp.h"
#include "core/Subsystems.h"
#include "platform/ui/Prompt.h"

// Lets the user list, add, edit and delete companies and set a company's label, dial-in module and
// account assignments. The list dialog opens the properties dialog on a copy of a company and
// refills its grid afterwards; both work on one TCompanyData that the caller keeps alive. Ticks
// gather in the properties dialog and reach the data when its OK saves them, while OK in the list
// synchronises the company objects.
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTableWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace qor::cabinet {

// The "Co&mpany..." entry of the main menu.
inline constexpr const char* kCompaniesMenuEntry = "miCompanies";

// Runs "Manage Companies" modally; failures are shown.
void LaunchCompanyDialog();

class TdlgMainCompany : public QDialog, public ui::IModalForm {
  public:
    explicit TdlgMainCompany(TCompanyData& data, QWidget* parent = nullptr);
    std::string FormName() const override { return "TdlgMainCompany"; }
    QTableWidget* Grid() const { return grid_; }
    void Reload();
    void Insert();
    void EditSelected();
    void DeleteSelected();
    bool TryOk();

  private:
    // With adding set, the properties dialog loads its choices without a company number.
    void Run(Company company, bool adding);
    FormHelp help_{"TdlgMainCompany"};
    TCompanyData& data_;
    QTableWidget* grid_;
    QPushButton *edit_, *delete_;
};

class TdlgCompanyProperties : public QDialog, public ui::IModalForm {
  public:
    TdlgCompanyProperties(TCompanyData& data, Company company, bool adding, QWidget* parent);
    std::string FormName() const override { return "TdlgCompanyProperties"; }
    QLineEdit* Label() const { return label_; }
    QLineEdit* Description() const { return desc_; }
    QComboBox* Filter() const { return filter_; }
    QComboBox* Dialin() const { return dialin_; }
    QListWidget* Accounts() const { return accounts_; }
    QTabWidget* Sheets() const { return sheets_; }
    QRadioButton* MakeAssignments() const { return make_; }
    QRadioButton* ViewAssignments() const { return view_; }
    QListWidget* AssignedAccounts() const { return assigned_; }
    QPushButton* CheckAllButton() const { return checkAll_; }
    QPushButton* UncheckAllButton() const { return uncheckAll_; }
    void CheckAll(bool on);
    bool TryOk();
    bool TryCancel();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void StoreTicks();
    void FillAccounts();
    // "Make Assignments" shows the check list with its buttons; "View Assignments" the ticked accounts.
    void ApplyViewMode();
    FormHelp help_{"TdlgCompanyProperties"};
    TCompanyData& data_;
    // The company as it was opened. TryOk saves an edited copy, and TryCancel uses the number kept
    // here.
    Company company_;
    // Also remembers the ticks of accounts that the filter hides at the moment, so changing the
    // filter loses none.
    CompanyChoices choices_;
    QLineEdit *label_, *desc_;
    QComboBox *filter_, *dialin_;
    QListWidget* accounts_;
    QTabWidget* sheets_;
    QRadioButton *make_, *view_;
    QLabel *selectCaption_, *viewCaption_;
    QListWidget* assigned_;
    QPushButton *checkAll_, *uncheckAll_;
};

}  // namespace qor::cabinet
