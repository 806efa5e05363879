/*
 * Tests companies and their ties to dialer modules: numbering, label rules, account links and the
 * company's point on its dial-in module. Module and Add build the dialers and companies, after
 * which the tests save assignments and synchronise. Saving and synchronising are separate steps:
 * SaveCompany stores the choice, and DbSyncCompanyObjects brings the points in OBJECT.DB into line
 * with it.
 */
#include <gtest/gtest.h>

#include "DialerFixture.h"
#include "cabinet/Companies.h"

namespace qor::cabinet::test {
namespace {

struct Companies : DialerFixture {
    TCompanyData companies;
    void SetUp() override {
        DialerFixture::SetUp();
        db::CopyTable(inst.Skeleton() / "TAV_COMPANY.DB", inst.Work() / "TAV_COMPANY.DB");
    }
    // A company is created first, which gives it its number, and labelled in a second step. The
    // returned copy carries both.
    Company Add(const std::string& label) {
        Company c = companies.DbAddCompany();
        c.label = label;
        companies.DbApplyCompanyChanges(c);
        return c;
    }
    // A dialer module with its module point, a dial-in number when asked, and one account per receiver
    // protocol given.
    std::int64_t Module(int cab, int slot, const std::string& label, bool dialin,
                        std::vector<int> protocols) {
        // Comes first because the options, receivers and accounts below go to the dialer's current
        // module, whose sequence number is returned at the end.
        MakeModule(cab, slot);
        Exec("TAV_WORK",
             "insert into \"OBJECT.DB\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\", "
             "\"Function Flag\", \"DOV Address\", \"Tav Index\", \"Label Text\") values (" +
                 std::to_string(cab) + ", " + std::to_string(slot) + ", 0, 'L', 0, 83, '" + label + "')");
        if (dialin) {
            auto o = dialer.ReadOptions();
            o.dialinPhoneNo = "5550000";
            dialer.DbApplyOptionChanges(o);
        }
        for (int p : protocols) {
            auto r = GoodReceiver(label + "R" + std::to_string(p), p);
            // Names are built from the label and the protocol: DIALER1 with protocol 2 gets
            // receiver DIALER1R2 and account DIALER1A2. That protocol takes a three-digit account
            // number here, the others four digits.
            GoodAccount(label + "A" + std::to_string(p), r.number, p == 2 ? "123" : "1234");
        }
        return dialer.CurrentSeqNo();
    }
};

TEST_F(Companies, NumbersRunOneToTwoHundredFiftyFiveFillingGaps) {
    for (int i = 1; i <= kMaxCompanies; ++i) ASSERT_EQ(companies.DbAddCompany().number, i);
    // The inner handler checks the message and throws again, so that EXPECT_THROW still sees the
    // exception's type.
    EXPECT_THROW(
        {
            try {
                companies.DbAddCompany();
            } catch (const EParlonError& e) {
                EXPECT_STREQ(e.what(),
                             "Error Adding Company: Maximum number of Companies (255) already defined.");
                throw;
            }
        },
        EParlonError);
    // With all 255 numbers taken, removing company 3 leaves one gap, and the next company gets
    // that number.
    companies.DbRemoveCompany(3);
    EXPECT_EQ(companies.DbAddCompany().number, 3);
}

TEST_F(Companies, LabelsAreCheckedAndUniqueAndTheKeyFilterMakesHyphens) {
    Add("Acme");
    Company c = companies.DbAddCompany();
    // Differs from "Acme" only in case and is still refused as a duplicate.
    c.label = "ACME";
    EXPECT_THROW(companies.DbApplyCompanyChanges(c), EParlonError);
    c.label = "";
    EXPECT_THROW(companies.DbApplyCompanyChanges(c), EParlonError);
    // Cancelling a company that was never applied removes it altogether.
    companies.DbCancelCompanyChanges(c.number);
    EXPECT_FALSE(companies.FindCompany(c.number));
    std::string typed = "a/b c\\d";
    // The filter changes the character in place: both slashes become hyphens and the space an
    // underscore.
    for (char& ch : typed) TCompanyData::LabelKeyPress(ch);
    EXPECT_EQ(typed, "a-b_c-d");
}

TEST_F(Companies, AssignmentsAndPointsFollowTheDialInModule) {
    const auto m1 = Module(1, 4, "DIALER1", true, {1, 2});
    const auto m2 = Module(2, 5, "DIALER2", false, {6});
    Company c = Add("Acme");
    auto choices = companies.LoadChoices(c.number);
    ASSERT_EQ(choices.modules.size(), 2u);
    // Only DIALER1 was given a dial-in number, so it alone can be chosen for dialling in, although
    // both modules are listed.
    ASSERT_EQ(choices.dialinModules.size(), 1u);
    EXPECT_EQ(choices.dialinModules[0].label, "DIALER1");
    // The SIA P2 account is never offered.
    ASSERT_EQ(choices.accounts.size(), 2u);
    EXPECT_EQ(choices.accounts[0].text, "(DIALER1) - DIALER1A1");
    EXPECT_EQ(choices.accounts[1].text, "(DIALER2) - DIALER2A6");
    choices.accounts[1].assigned = true;
    // The dial-in module and the assigned account may belong to different modules: here DIALER1
    // takes the calls and the account is on DIALER2.
    companies.SaveCompany(c, m1, choices.accounts);
    companies.DbSyncCompanyObjects();
    auto again = companies.LoadChoices(c.number);
    EXPECT_EQ(again.dialin, m1);
    EXPECT_FALSE(again.accounts[0].assigned);
    EXPECT_TRUE(again.accounts[1].assigned);
    EXPECT_EQ(Count("TAV_WORK",
                    "select count(*) from \"OBJECT.DB\" where \"Tav Index\" = 97 and \"Cabinet Number\" = 1 "
                    "and \"Slot Position\" = 4 and \"Device Address\" = 257 and \"Label Text\" = 'Acme'"),
              1);
    // A label edited on the point comes back.
    Exec("TAV_WORK", "update \"OBJECT.DB\" set \"Label Text\" = 'ACME2' where \"Tav Index\" = 97");
    // Copies labels from the points back to the companies, the opposite direction to the sync.
    companies.DbUpdateCompanyLabels();
    EXPECT_EQ(companies.FindCompany(c.number)->label, "ACME2");
    // The dial-in module removed: the point goes at the next sync; the other module's account link too.
    dialer.DbRemoveParlon(1, 4);
    companies.DbSyncCompanyObjects();
    EXPECT_EQ(Count("TAV_WORK", "select count(*) from \"OBJECT.DB\" where \"Tav Index\" = 97"), 0);
    // The remaining link is to the account on DIALER2, which is still there.
    EXPECT_EQ(Count("TAV_WORK", "select count(*) from \"MC_CO_ACCT.DB\""), 1);
    // Deleting the company removes its links.
    companies.DbRemoveCompany(c.number);
    EXPECT_EQ(Count("TAV_WORK", "select count(*) from \"MC_CO_ACCT.DB\""), 0);
    (void)m2;
}

}  // namespace
}  // namespace qor::cabinet::test
