// The dialer's answers reach other subsystems through core's service while the program runs.
#include <gtest/gtest.h>

#include "DialerFixture.h"
#include "cabinet/DialerService.h"
#include "cabinet/Registration.h"
#include "core/DialerMessages.h"
#include "core/Subsystems.h"

namespace qor::cabinet::test {
namespace {

// Registering the subsystem publishes nothing by itself: the service pointer is null until
// StartProgram and null again after StopProgram, so a caller must fetch it in between and not keep
// it.
TEST_F(DialerFixture, TheServiceIsPublishedWhileTheProgramRunsAndAnswersAccountProtocols) {
    MakeModule(2, 6);
    auto o = dialer.ReadOptions();
    o.nfpaComplianceCd = 0;
    dialer.DbApplyOptionChanges(o);
    GoodReceiver("CENTRAL");
    // The second receiver, so an answer read from the module's first receiver instead of the
    // account's own would show the wrong protocol.
    auto tap = GoodReceiver("PAGER", 4);
    auto a = GoodAccount("PAGE ME", tap.number, "s3cret");
    Exec("TAV_GLOBAL",
         "insert into \"MC_SUBST_STR.DB\" (\"MACRO_STR\", \"SIA_STR\", \"NON_SIA_STR\") values ('USER', 'u', "
         "'U')");

    core::SubsystemRegistry registry;
    RegisterCabinet(registry);
    EXPECT_EQ(core::DialerService(), nullptr);
    registry.StartProgram();
    core::IDialerService* service = core::DialerService();
    ASSERT_NE(service, nullptr);
    std::string label;
    EXPECT_EQ(service->GetAccountProtocolAndLabel(2, 6, a.number, label), core::kPagingProtocol);
    EXPECT_EQ(label, "PAGE ME");
    // A missing account, module or receiver answers 0 with an empty label.
    EXPECT_EQ(service->GetAccountProtocolAndLabel(2, 6, 99, label), 0);
    EXPECT_EQ(label, "");
    // The account number exists, but cabinet 3 has no module in slot 6.
    EXPECT_EQ(service->GetAccountProtocol(3, 6, a.number), 0);
    // Deleted by SQL so that the account row stays and points at a receiver that is gone.
    Exec("TAV_WORK", "delete from \"MC_RECEIVER.DB\" where \"RECVR_LABEL_STR\" = 'PAGER'");
    EXPECT_EQ(service->GetAccountProtocol(2, 6, a.number), 0);
    auto subs = service->LoadMessageSubstitutions("TAV_GLOBAL");
    ASSERT_TRUE(subs->FindMacro("USER"));
    // The text comes from NON_SIA_STR ("U"), not from SIA_STR ("u").
    EXPECT_EQ(subs->FindMacro("USER")->text, "U");
    EXPECT_EQ(core::ReceiverProtocolName(6), "CONTACT ID");
    EXPECT_EQ(core::ReceiverProtocolName(7), "");
    registry.StopProgram();
    EXPECT_EQ(core::DialerService(), nullptr);
}

}  // namespace
}  // namespace qor::cabinet::test
