/*
 * Checks the company list and the company properties dialog against a project with two dialer
 * modules, each with one account. The tests tick accounts, switch the module filter, type labels
 * and close the dialogs with or without OK, then read the assignment and object tables. The
 * dialogs work on one shared TCompanyData, so a company added through it can be opened in one
 * dialog and seen in the other.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include "cabinet/DialerFixture.h"
#include "cabinet/forms/CompanyForms.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/QtApp.h"

namespace qor::cabinet::test {
namespace {

struct CompanyForms : DialerFixture {
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped{prompt};
    TCompanyData companies;
    void SetUp() override {
        qor::test::QtApp();
        DialerFixture::SetUp();
        // The company table is copied from the skeleton before a test touches the companies, as
        // the first DbAddCompany needs it in place.
        db::CopyTable(inst.Skeleton() / "TAV_COMPANY.DB", inst.Work() / "TAV_COMPANY.DB");
        // Slots 4 and 5 give the filter two names, "D4" and "D5", with one account behind each.
        // The option, receiver and account calls name no slot, so MakeModule has to come first in
        // each round.
        for (int slot : {4, 5}) {
            MakeModule(1, slot);
            Exec("TAV_WORK",
                 "insert into \"OBJECT.DB\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\", "
                 "\"Function Flag\", \"DOV Address\", \"Tav Index\", \"Label Text\") values (1, " +
                     std::to_string(slot) + ", 0, 'L', 0, 83, 'D" + std::to_string(slot) + "')");
            auto o = dialer.ReadOptions();
            // A module without a dial-in number cannot be assigned to a company, so both get one.
            o.dialinPhoneNo = "555";
            dialer.DbApplyOptionChanges(o);
            auto r = GoodReceiver("R" + std::to_string(slot));
            GoodAccount("A" + std::to_string(slot), r.number);
        }
    }
};

TEST_F(CompanyForms, TicksUnderAnotherFilterAreKeptAndTheDialInGetsItsPoint) {
    Company c = companies.DbAddCompany();
    TdlgCompanyProperties dialog(companies, c, true, nullptr);
    dialog.Label()->setText("Acme");
    ASSERT_EQ(dialog.Accounts()->count(), 2);
    dialog.Filter()->setCurrentText("D4");
    ASSERT_EQ(dialog.Accounts()->count(), 1);
    dialog.CheckAll(true);
    // CheckAll reached just the account listed under "D4"; the one under "D5" must come up
    // unticked.
    dialog.Filter()->setCurrentText("D5");
    EXPECT_EQ(dialog.Accounts()->item(0)->checkState(), Qt::Unchecked);
    dialog.Dialin()->setCurrentText("D5");
    ASSERT_TRUE(dialog.TryOk());
    TdlgMainCompany main(companies);
    EXPECT_EQ(main.Grid()->rowCount(), 1);
    ASSERT_TRUE(main.TryOk());
    // The filter stands at "D5" when OK is pressed, yet the tick made under "D4" must be written.
    // One row for the first account shows that hidden ticks are stored too.
    EXPECT_EQ(Count("TAV_WORK", "select count(*) from \"MC_CO_ACCT.DB\" where \"DOV_SEQ_NO\" = 1"), 1);
    // The chosen dial-in becomes a point on module 5 that carries the company's label.
    EXPECT_EQ(Count("TAV_WORK",
                    "select count(*) from \"OBJECT.DB\" where \"Tav Index\" = 97 and \"Slot Position\" = 5 "
                    "and \"Label Text\" = 'Acme'"),
              1);
}

// The company label's key filter changes what it changes where the key was typed, and a refused bracket is
// named beside the field instead of a bare beep; the title follows the label.
TEST_F(CompanyForms, TheLabelTellsTheKeysItRefusesAndKeepsTheRestInOrder) {
    Company c = companies.DbAddCompany();
    TdlgCompanyProperties dialog(companies, c, true, nullptr);
    dialog.Label()->clear();
    // A company without a name yet has a title without a dash before nothing.
    EXPECT_EQ(dialog.windowTitle(), "Company Properties");
    // Traced key by key: "/" becomes "-", both brackets are dropped, and the space becomes "_".
    // Only the dropped keys give a notice, so two are expected.
    QTest::keyClicks(dialog.Label(), "NORTH/[1] SITE");
    EXPECT_EQ(dialog.Label()->text(), "NORTH-1_SITE");
    EXPECT_EQ(prompt.Notices(), (std::vector<std::string>{TParlonData::RefusedLabelKeysMessage("["),
                                                          TParlonData::RefusedLabelKeysMessage("]")}));
    EXPECT_EQ(dialog.windowTitle(), "Company Properties - NORTH-1_SITE");
    dialog.Label()->selectAll();
    QTest::keyClick(dialog.Label(), Qt::Key_Backspace);
    EXPECT_EQ(dialog.windowTitle(), "Company Properties");
}

TEST_F(CompanyForms, AnAddedCompanyClosedWithoutOkIsRemovedAgain) {
    TdlgMainCompany main(companies);
    prompt.ExpectModal("TdlgCompanyProperties", ui::ModalResult::Cancel);
    // Insert adds the company before the dialog opens, so Cancel has to delete it again; both the
    // grid and the table are checked.
    main.Insert();
    EXPECT_EQ(main.Grid()->rowCount(), 0);
    EXPECT_FALSE(companies.DbCompaniesAvailable());
}

TEST_F(CompanyForms, ViewAssignmentsListsTheTickedAccountsOfTheFilterInPlaceOfTheCheckList) {
    Company c = companies.DbAddCompany();
    TdlgCompanyProperties dialog(companies, c, true, nullptr);
    ASSERT_EQ(dialog.Sheets()->count(), 1);
    EXPECT_EQ(dialog.Sheets()->tabText(0).toStdString(), "Company &Information");
    EXPECT_TRUE(dialog.MakeAssignments()->isChecked());
    // The dialog is not shown, so visibility is asked relative to it; plain isVisible would be
    // false for both lists.
    EXPECT_FALSE(dialog.AssignedAccounts()->isVisibleTo(&dialog));
    ASSERT_EQ(dialog.Accounts()->count(), 2);
    dialog.Accounts()->item(1)->setCheckState(Qt::Checked);  // "(D5) - A5"

    dialog.ViewAssignments()->click();
    // The list's type is spelled out because the widgets have different classes and would not
    // deduce to a common one.
    for (QWidget* hidden : std::initializer_list<QWidget*>{dialog.Accounts(), dialog.CheckAllButton(),
                                                           dialog.UncheckAllButton()})
        EXPECT_FALSE(hidden->isVisibleTo(&dialog));
    ASSERT_TRUE(dialog.AssignedAccounts()->isVisibleTo(&dialog));
    ASSERT_EQ(dialog.AssignedAccounts()->count(), 1);
    EXPECT_EQ(dialog.AssignedAccounts()->item(0)->text().toStdString(), "(D5) - A5");
    // Under another module's filter its own ticks are listed; the others are kept, not lost.
    dialog.Filter()->setCurrentText("D4");
    // The only tick belongs to "D5", so nothing is listed under "D4". It returns once the filter
    // covers both modules.
    EXPECT_EQ(dialog.AssignedAccounts()->count(), 0);
    dialog.Filter()->setCurrentText("<All Parlons>");
    EXPECT_EQ(dialog.AssignedAccounts()->count(), 1);

    dialog.MakeAssignments()->click();
    EXPECT_TRUE(dialog.Accounts()->isVisibleTo(&dialog));
    EXPECT_FALSE(dialog.AssignedAccounts()->isVisibleTo(&dialog));
    dialog.Label()->setText("Acme");
    ASSERT_TRUE(dialog.TryOk());
    EXPECT_EQ(Count("TAV_WORK", "select count(*) from \"MC_CO_ACCT.DB\" where \"DOV_SEQ_NO\" = 2"), 1);
}

}  // namespace
}  // namespace qor::cabinet::test
