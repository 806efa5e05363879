// The dialer on a generated product installation: every dialer model in the library takes receivers of
// each protocol it offers, with the library's default messages, and accounts on them, and the program's
// dialer service answers for them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "apps/ProductSubsystems.h"
#include "cabinet/Dialer.h"
#include "cabinet/DialerRules.h"
#include "cabinet/MessageSubstitution.h"
#include "core/CommonRoutines.h"
#include "core/DialerMessages.h"
#include "core/Subsystems.h"
#include "platform/db/Query.h"
#include "platform/db/TableDefs.h"
#include "support/TestInstallation.h"

namespace qor::apps {
namespace {

struct DialerModel {
    std::string type;
    int value = 0;
    int tavIndex = 0;
};

TEST(DialerInstallationTest, EveryDialerModelTakesReceiversAndAccountsOfItsProtocols) {
    db::TableRegistry registry;
    RegisterProductTables(registry);
    test::TestInstallation inst(registry);
    // A new project's tables.
    for (const auto& entry : std::filesystem::directory_iterator(inst.Skeleton()))
        if (entry.is_regular_file() && entry.path().extension() == ".DB")
            db::CopyTable(entry.path(), inst.Work() / entry.path().filename());

    std::vector<DialerModel> models;
    {
        db::Query q(
            "TAV_GLOBAL",
            "select \"DOV Type\", \"CCU DOV Value\", \"Tav Index\" from \"DOVTYPE.DB\" where \"DOV Type\" "
            "like 'Q-PARLON%' order by \"DOV Type\"");
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            models.push_back({q.Fields(0).AsString(), static_cast<int>(q.Fields(1).AsInteger()),
                              static_cast<int>(q.Fields(2).AsInteger())});
    }
    ASSERT_EQ(models.size(), 3u);

    cabinet::TParlonData dialer;
    int slot = 4;
    bool paging = false;
    for (const DialerModel& m : models) {
        SCOPED_TRACE(m.type);
        // The dialer module's point and a model with receivers and accounts.
        EXPECT_EQ(m.tavIndex, 83);
        EXPECT_GT(m.value, 2561);
        dialer.SetCurrentModule(1, slot++, m.value, m.type);
        dialer.DbFetchParlon(true);
        const auto options = dialer.ReadOptions();
        // The new module's codes are in the general page's lists.
        auto has = [](const std::vector<cabinet::ParlonChoice>& list, int code) {
            for (const auto& c : list)
                if (c.code == code && !c.text.empty()) return true;
            return false;
        };
        EXPECT_TRUE(has(dialer.ComplianceChoices(), options.nfpaComplianceCd));
        EXPECT_TRUE(has(dialer.DialingTypes(), options.dialingType));
        EXPECT_TRUE(has(dialer.RingCycleTypes(), options.ringCycleType));

        const auto offered = dialer.OfferedProtocols();
        ASSERT_FALSE(offered.empty());
        for (const cabinet::ReceiverProtocol& p : offered) {
            SCOPED_TRACE(p.description);
            EXPECT_NE(p.type, cabinet::kModemProtocol);
            paging = paging || p.type == cabinet::kTapProtocol;
            cabinet::ParlonReceiver r = dialer.DbAddReceiver();
            r.protocol = p.type;
            r.label = m.type + " " + std::to_string(p.type);
            r.phone1 = "5551234";
            auto messages = dialer.WithLibraryTexts(p.type, dialer.MessageTypes(p.type));
            ASSERT_EQ(messages.size(), 6u);
            // The paging texts wait for the pager ID the user types.
            if (p.type == cabinet::kTapProtocol)
                for (auto& msg : messages)
                    msg.text = core::ReplaceAllOccurrences("<PAGERID>", "5550100", msg.text);
            std::optional<std::string> warning;
            EXPECT_FALSE(cabinet::CheckReceiverMessages(p.type, true, messages, warning));
            EXPECT_FALSE(warning);
            dialer.DbApplyReceiverChanges(r, messages);

            cabinet::ParlonAccount a = dialer.DbAddAccount();
            a.receiver = r.number;
            a.label = r.label + " ACCOUNT";
            a.cmsAcctNum = std::string(static_cast<std::size_t>(p.maxAccountLen), '1');
            dialer.DbApplyAccountChanges(a);
            EXPECT_EQ(dialer.GetAccountProtocol(1, slot - 1, a.number), p.type);
        }
        // The defaults of a new module and the library's messages meet the NFPA and account rules.
        EXPECT_FALSE(dialer.CheckNfpaCompliance()) << *dialer.CheckNfpaCompliance();
        EXPECT_FALSE(dialer.CheckAccountSettings()) << *dialer.CheckAccountSettings();
    }
    EXPECT_TRUE(paging);

    // The substitution table holds the macros the rule compiler looks up, and they expand and come back.
    cabinet::TCMS_Msg_Sub sub("TAV_GLOBAL");
    ASSERT_TRUE(sub.FindMacro("USER"));
    ASSERT_TRUE(sub.FindMacro("USERID"));
    const std::string readable =
        "\xC3\xBF"
        "FIRE $(USER)$(CR)";
    for (int protocol = 1; protocol <= 6; ++protocol) {
        const std::string stored = sub.ExpandMacros(protocol, readable);
        EXPECT_EQ(stored.find("$("), std::string::npos) << protocol;
        EXPECT_EQ(sub.ToMacroText(protocol, stored), readable) << protocol;
    }

    // The program publishes the dialer service while it runs.
    core::SubsystemRegistry program;
    RegisterProductSubsystems(program);
    program.StartProgram();
    ASSERT_NE(core::DialerService(), nullptr);
    std::string label;
    EXPECT_EQ(core::DialerService()->GetAccountProtocolAndLabel(1, 4, 1, label), 1);
    EXPECT_EQ(label, "Q-PARLON 1 ACCOUNT");
    program.StopProgram();
    EXPECT_EQ(core::DialerService(), nullptr);
}

}  // namespace
}  // namespace qor::apps
