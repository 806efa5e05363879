// The compiling stages end to end: rules of every output kind to exact RULE_IN, RO_DEV and RO_PATRN rows,
// the input side's object selection, and each validator's diagnostics.
#include <gtest/gtest.h>

#include "rules/CompilerFixture.h"

namespace qor::rules {
namespace {

using test::CompilerFixture;
using V = std::vector<std::string>;

class RuleCompilerTest : public CompilerFixture {
  protected:
    void SampleProject() {
        Object(1, 1, 1, 10, "SMK_1");
        Object(1, 1, 2, 10, "SMK_2");
        Object(1, 1, 3, 11, "HEAT_1");
        Object(1, 2, 1, 30, "BELL_1");
        Object(1, 2, 2, 30, "BELL_2");
        Object(1, 2, 3, 31, "RLY_1");
        Object(1, 2, 4, 72, "DMP_1");
        Object(1, 3, 1, 20, "KEY_1");
        Object(1, 5, 3, 113, "MSG_EVAC");
        Object(1, 6, 1, 80, "AMP_1");
        Object(1, 7, 129, 40, "LED_1", "A");
        Object(1, 8, 1, 96, "ACCT_1");
        Object(1, 8, 5, 98, "CL_1");
        Add("TAV_TEMP", "CHANNEL.DB",
            {{"Cabinet Number", 1}, {"Channel Number", 1}, {"Channel Type", 1}, {"Channel Label", "CH#EVAC"}});
        Add("TAV_TEMP", "CHANNEL.DB",
            {{"Cabinet Number", 1}, {"Channel Number", 2}, {"Channel Type", 3}, {"Channel Label", "CH#PAGE"}});
        Add("TAV_TEMP", "DOV.DB", {{"Cabinet Number", 1}, {"Slot Position", 6}, {"Function Flag", "L"}, {"Param 2", 1}});
        Add("TAV_TEMP", "ROUTING.DB",
            {{"Routing ID", 1}, {"Routing Label", "ROUTE#A"}, {"Routing Matrix", db::Bytes{1, 0, 0, 0, 0, 0, 0, 0}}});
        Add("TAV_TEMP", "CABINET.DB", {{"Cabinet Number", 1}, {"Cabinet Label", "CAB#A"}});
        Add("TAV_TEMP", "CABINET.DB", {{"Cabinet Number", 64}, {"Cabinet Label", "CAB#Z"}});
        dialer_->protocolOfAccount[1] = kProtocolTap;
    }
};

TEST_F(RuleCompilerTest, RulesOfEveryOutputKindCompileToExactRows) {
    SampleProject();
    EXPECT_EQ(Compile("[R1] ALARM 'SMK_1': ON 'BELL_1', ON RELAY, +DELAY 10, PULSE 'BELL_2';\r\n"
                      "[R2] SWITCH 'KEY_1': PLAY -HIGH 'MSG_EVAC' TO 'CH_EVAC', AMPON 'AMP_1' TO 'CH_PAGE',\r\n"
                      "     STEADY 'LED_1', SILENCE, SYSTIME 7, SETVALUE 258;\r\n"
                      "[R3] ALARM SMOKE: NETWORK 'ROUTE_A', NETWORK 'CAB_*', SYSCMD 2 'CAB_A',\r\n"
                      "     REROUTE 'DMP_1' ROUTE 3, ON DAMPER 'DMP_1';\r\n"
                      "[R4] ALARM 'SMK_*': SEND 'ACCT_1' MSG \"Fire $(LOCATION:1-9)\" CNF 'CL_1';\r\n"),
              kResultCompiled);
    EXPECT_EQ(Messages(), V{});
    EXPECT_EQ(RuleIn(), (V{
                            "1 1 0 | 1 1 1 L 0 | 2 3 | S-",
                            "2 2 0 | 1 3 1 L 0 | 2 6 | S-",
                            "3 3 0 | 1 1 1 L 0 | 2 3 | --",
                            "3 3 0 | 1 1 2 L 0 | 2 3 | --",
                            "4 4 0 | 1 1 1 L 0 | 2 3 | --",
                            "4 5 0 | 1 1 2 L 0 | 2 3 | --",
                        }));
    EXPECT_EQ(RoDev(), (V{
                           "1 1 1 1 | 1 5 T | 1 2 1 L 0 | 2 0 | 0 0",
                           "1 1 2 1 | 1 6 F | 1 2 3 L 0 | 2 1 | 0 0",
                           "1 1 4 2 | 4 5 T | 1 2 2 L 0 | 2 1 | 0 0",  // Restrictions 6: attribute 1
                           "1 1 5 3 | 17 5 T | 1 2 2 L 0 | 2 0 | 0 0",
                           "2 2 1 1 | 3 7 T | 1 5 3 L 0 | 4 1 | 0 0",
                           "2 2 2 1 | 9 8 T | 1 6 1 L 0 | 4 4 | 0 0",
                           "2 2 3 1 | 12 11 F | 1 7 129 A 0 | 4 1 | 0 0",
                           "3 3 4 1 | 14 13 F | 1 2 1027 L 0 | 2 0 | 0 0",
                           "3 3 5 1 | 1 6 F | 1 2 1024 L 0 | 2 0 | 0 0",
                           "4 4 1 1 | 1 40 F | 1 8 1 L 0 | 205 0 | 0 5 \"FIRE MAIN HALL\"",
                           "4 5 2 1 | 1 40 F | 1 8 1 L 0 | 205 0 | 0 5 \"FIRE MAIN HALL\"",
                       }));
    EXPECT_EQ(RoPatrn(), (V{
                             "1 1 3 1 | 21 20 F | 0 | 00 00 00 0A",
                             "2 2 4 1 | 13 12 F | 0 | -",
                             "2 2 5 1 | 15 33 F | 0 | 07 00 00 00",
                             "2 2 6 1 | 10 9 F | 0 | 00 00 01 02",
                             "3 3 1 1 | 11 10 F | 0 | 01 00 00 00 00 00 00 00",
                             "3 3 2 1 | 11 10 F | 0 | 80 00 00 00 00 00 00 01",
                             "3 3 3 1 | 16 51 F | 0 | 00 00 00 00 00 00 00 01",
                         }));
}

}  // namespace
}  // namespace qor::rules
