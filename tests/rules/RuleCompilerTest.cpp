// The compiling stages end to end: rules of every output kind to exact RULE_IN, RO_DEV and RO_PATRN rows,
// the input side's object selection, and each validator's diagnostics.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/RuleCompileOutput.h"
#include "platform/db/GroupCommit.h"
#include "platform/fs/StepHook.h"
#include "rules/CompilerFixture.h"

namespace qor::rules {
namespace {

using test::CompilerFixture;
using V = std::vector<std::string>;

// Compiles whole rules texts against a small project in real tables and compares the rows written,
// each turned into one line of text. A test fills the project, sets the fixture's switches such as
// the CPU version or quiet_, and then calls Compile, which writes the rules file and runs the
// stages over it. RuleIn, RoDev, RoPatrn and Messages read the results back. The second argument
// of Compile is true where the rules are to be refused, the third is the text of a closing
// question about warnings. A few tests call the pattern, label and restriction helpers directly,
// without a compile.
class RuleCompilerTest : public CompilerFixture {
  protected:
    void SampleProject() {
        // The arguments are cabinet, slot, device address, Tav Index and label. Labels are given
        // as the rules write them, with an underscore, and are held with # in its place: BELL_1
        // reads back as BELL#1. Rows added directly with Add have to use the # themselves.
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
            {{"Cabinet Number", 1},
             {"Channel Number", 1},
             {"Channel Type", 1},
             {"Channel Label", "CH#EVAC"}});
        // Type 3 is a paging channel: AMPON may name it, while PLAY to it is refused with 345.
        Add("TAV_TEMP", "CHANNEL.DB",
            {{"Cabinet Number", 1},
             {"Channel Number", 2},
             {"Channel Type", 3},
             {"Channel Label", "CH#PAGE"}});
        // A second channel that takes messages, needed to assign one message to two channels.
        Add("TAV_TEMP", "CHANNEL.DB",
            {{"Cabinet Number", 1}, {"Channel Number", 3}, {"Channel Type", 1}, {"Channel Label", "CH#ALT"}});
        Add("TAV_TEMP", "DOV.DB",
            {{"Cabinet Number", 1}, {"Slot Position", 6}, {"Function Flag", "L"}, {"Param 2", 1}});
        // The matrix is copied unchanged into the output pattern, so its first byte, 1, comes back
        // as 01.
        Add("TAV_TEMP", "ROUTING.DB",
            {{"Routing ID", 1},
             {"Routing Label", "ROUTE#A"},
             {"Routing Matrix", db::Bytes{1, 0, 0, 0, 0, 0, 0, 0}}});
        Add("TAV_TEMP", "CABINET.DB", {{"Cabinet Number", 1}, {"Cabinet Label", "CAB#A"}});
        // Cabinets 1 and 64 are the two ends of the eight-byte cabinet set, so a pattern built
        // from both shows its bit order.
        Add("TAV_TEMP", "CABINET.DB", {{"Cabinet Number", 64}, {"Cabinet Label", "CAB#Z"}});
        // The key is the device address of the account object; ACCT_1 has address 1.
        dialer_->protocolOfAccount[1] = kProtocolTap;
    }
};

TEST_F(RuleCompilerTest, RulesOfEveryOutputKindCompileToExactRows) {
    SampleProject();
    // The order of outputs within a rule matters, because their numbers appear in the rows below.
    // R4 asks for the location text of its input, which decides how its Rule IDs are given out.
    EXPECT_EQ(
        Compile("[R1] ALARM 'SMK_1': ON 'BELL_1', ON RELAY, +DELAY 10, PULSE 'BELL_2';\r\n"
                "[R2] SWITCH 'KEY_1': PLAY -HIGH 'MSG_EVAC' TO 'CH_EVAC', AMPON 'AMP_1' TO 'CH_PAGE',\r\n"
                "     STEADY 'LED_1', SILENCE, SYSTIME 7, SETVALUE 258;\r\n"
                "[R3] ALARM SMOKE: NETWORK 'ROUTE_A', NETWORK 'CAB_*', SYSCMD 2 'CAB_A',\r\n"
                "     REROUTE 'DMP_1' ROUTE 3, ON DAMPER 'DMP_1';\r\n"
                "[R4] ALARM 'SMK_*': SEND 'ACCT_1' MSG \"Fire $(LOCATION:1-9)\" CNF 'CL_1';\r\n",
                false, "1 CMS Message Warnings were found."),
        kResultCompiled);
    // Both detectors have the location MAIN HALL, nine characters, so LOCATION:1-9 gives the same
    // text for each and the account could not tell the two apart.
    EXPECT_EQ(Messages(), V{"402: Account: (Account 1)   Message: \"FIRE MAIN HALL\"\r\n"
                            "Device: (01000001) in Rule: [R4] and \r\nDevice: (01000002) in Rule: [R4]"});
    // A line starts with rule sequence, Rule ID and N value, then gives the input's address. R3
    // has two inputs under the single ID 3. R4 needs a text for each input, so its inputs take IDs
    // 4 and 5.
    EXPECT_EQ(RuleIn(), (V{
                            "1 1 0 | 1 1 1 L 0 | 2 3 | S-",
                            "2 2 0 | 1 3 1 L 0 | 2 6 | S-",
                            "3 3 0 | 1 1 1 L 0 | 2 3 | --",
                            "3 3 0 | 1 1 2 L 0 | 2 3 | --",
                            "4 4 0 | 1 1 1 L 0 | 2 3 | --",
                            "4 5 0 | 1 1 2 L 0 | 2 3 | --",
                        }));
    // Outputs are numbered through both output tables: R1 has 1, 2, 4 and 5 here, and its delay is
    // number 3 in RO_PATRN. PULSE writes two rows. A damper address is the device times 256 plus
    // the route: DMP_1 has device 4, so ROUTE 3 gives 1027 and plain ON gives 1024. The last 5 in
    // the R4 rows is the address of CL_1, named by CNF.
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
    // Numbers are stored with the high byte first: 258 is 1 * 256 + 2, so 01 02. SYSTIME 7 puts
    // the hours in the first byte. SILENCE has no pattern. NETWORK 'CAB_*' sets cabinets 1 and 64,
    // SYSCMD 'CAB_A' just cabinet 1.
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

TEST_F(RuleCompilerTest, EachCompileSetsTheObjectFlagsAfreshAndWritesThemBack) {
    SampleProject();
    auto activated = [] {
        V labels;
        db::Table t("TAV_TEMP", "OBJECT.DB");
        // The table is opened anew on each call, so the flags are those the last compile wrote
        // back and not values still held in memory.
        t.Open();
        for (t.First(); !t.Eof(); t.Next())
            if (t.FieldByName("Gets Activated").AsBoolean())
                labels.push_back(t.FieldByName("Label Text").AsString());
        return labels;
    };
    EXPECT_EQ(Compile("[R] ALARM 'SMK_1': ON 'BELL_1';"), kResultCompiled);
    EXPECT_EQ(activated(), V{"BELL#1"});
    // The next compile no longer activates bell 1: its flag from the last compile goes.
    EXPECT_EQ(Compile("[R] ALARM 'SMK_1': ON 'BELL_2';"), kResultCompiled);
    EXPECT_EQ(activated(), V{"BELL#2"});
}

struct DiagnosticCase {
    // Compiled by itself against the sample project, with the extra routing and the changed
    // protocol set up in the test.
    const char* rules;
    const char* logged;  // the last row of the log: "number: text"
};

TEST_F(RuleCompilerTest, EachDiagnosticEndsTheCompileWithItsNumberAndText) {
    SampleProject();
    // A second routing, so that ROUTE_* matches two and gives 365.
    Add("TAV_TEMP", "ROUTING.DB",
        {{"Routing ID", 2},
         {"Routing Label", "ROUTE#B"},
         {"Routing Matrix", db::Bytes{2, 0, 0, 0, 0, 0, 0, 0}}});
    // Replaces the TAP protocol of the sample project: the case with the text X depends on the
    // length check of SIA DCS, which the text Fire passes.
    dialer_->protocolOfAccount[1] = kProtocolSiaDcs;
    // The number in brackets is the position of the output in its rule, so the message sent to two
    // channels is reported at (2), its second PLAY. Several values lie just outside their range:
    // ROUTE 0 and 11 around 1 to 10, SYSCMD 5 after 1 to 4, and 24:00 and 7:60 after the last hour
    // and minute.
    const DiagnosticCase cases[] = {
        // the input side
        {"[E] ALARM NOSUCH 'SMK_1': ON 'BELL_1';",
         "330: Invalid Device Type specified for Rule [E](Left Side)"},
        {"[E] SWITCH SMOKE: ON 'BELL_1';",
         "333: Specified Device Type (SMOKE) is inconsistant with specified Input State for Rule [E]"},
        {"[E] ALARM 'NOPE': ON 'BELL_1';",
         "345: No objects match the specified Object Label for Rule [E](Left Side)"},
        {"[E] ALARM 'BELL_1': ON 'BELL_2';",
         "348: None of the objects specified in the Object Label are compatible with the chosen Event Type "
         "for Rule "
         "[E](Left Side)"},
        {"[E] ALARM SMOKE 'HEAT_1': ON 'BELL_1';",
         "348: No objects match the specified Device Type && Object Label combination for Rule [E](Left "
         "Side)"},
        {"[E] TROUBLE RELAYIN: ON 'BELL_1';",
         "332: No objects match the specified Device Type for Rule [E](Left Side)"},
        // the output side
        {"[E] ALARM 'SMK_1': ON NOSUCH 'BELL_1';",
         "330: Invalid Output Device Type specified! (1) for Rule [E]"},
        {"[E] ALARM 'SMK_1': OFF RELAY 'RLY_1';",
         "334: Specified Device Type is incompatible with specified Output Command for Rule [E](1)"},
        {"[E] ALARM 'SMK_1': ON 'NOPE';",
         "344: None of the objects specified by the Device Label are compatible with the chosen command! (1) "
         "for Rule "
         "[E]"},
        {"[E] ALARM 'SMK_1': PLAY 'NOPE' TO 'CH_EVAC';",
         "345: No objects match the specified output Message label text! (1) for Rule [E]"},
        {"[E] ALARM 'SMK_1': PLAY 'MSG_EVAC' TO 'CH_PAGE';",
         "345: Specified channel (CH_PAGE) is a Paging Channel and cannot be used for messaging!\rRule "
         "[E](1)"},
        {"[E] ALARM 'SMK_1': PLAY 'MSG_EVAC' TO 'CH_NONE';",
         "345: Specified Channel (CH_NONE) not found!\rRule [E](1)\rCheck to see if specified amplifier is "
         "configured!"},
        {"[E] ALARM 'SMK_1': PLAY 'MSG_EVAC' TO 'CH_EVAC', PLAY 'MSG_EVAC' TO 'CH_ALT';",
         "345: Specified message (MSG_EVAC) has been assigned to multiple channels!\rRule [E](2)"},
        {"[E] ALARM 'SMK_1': AMPON 'AMP_1' TO 'CH_NONE';",
         "345: Specified Channel (CH_NONE) not found!\rRule [E](1)\rCheck to see if specified amplifier is "
         "configured!"},
        {"[E] ALARM 'SMK_1': SETVALUE 4294967296;", "360: Value Out of Range for Rule [E]"},
        {"[E] ALARM 'SMK_1': NETWORK 'NOPE';", "345: No Cabs or Routes named (NOPE) exist for Rule [E]"},
        {"[E] ALARM 'SMK_1': NETWORK 'ROUTE_*';", "365: Only one Routing may be specified for Rule [E]"},
        {"[E] ALARM 'SMK_1': ALTLANG;",
         "320: Rule [E] is invalid.  The AlternateLanguage command cannot be used because  a secondary "
         "language has "
         "not been specified!"},
        {"[E] ALARM 'SMK_1': REROUTE 'DMP_1' ROUTE 11;", "360: Value Out of Range for Rule [E]"},
        {"[E] ALARM 'SMK_1': REROUTE 'DMP_1' ROUTE 0;", "360: Value Out of Range for Rule [E]"},
        {"[E] ALARM 'SMK_1': SYSTIME 24:00;", "360: Invalid Time Format Or Value for Rule [E]"},
        {"[E] ALARM 'SMK_1': SYSTIME 7:60;", "360: Invalid Time Format Or Value for Rule [E]"},
        {"[E] ALARM 'SMK_1': SYSCMD 5 'CAB_A';",
         "360: System Command Value is not in the range of 1-4 for Rule [E]"},
        {"[E] ALARM 'SMK_1': MOMENT 'BELL_1';",
         "311: The right side of Rule [E] requires a '+' or '-' in front of the command or a Momentary "
         "Switch event "
         "on the left side."},
        {"[E] ALARM 'SMK_1': SEND 'NOPE' MSG \"Fire\";",
         "344: None of the objects specified by the Device Label are compatible with the chosen command! (1) "
         "for Rule "
         "[E]"},
        {"[E] ALARM 'SMK_1': SEND 'ACCT_1' MSG \"Fire\" CNF 'NOPE';",
         "344: No Command List Exists for the Confirm clause in command! (1) for Rule [E]"},
        {"[E] ALARM 'SMK_1': SEND 'ACCT_1' MSG \"X\";",
         "360: Invalid SIA DCS Message Text (X) In Rule: E. ( Invalid message length.)"},
        {"[E] ALARM 'SMK_1': SEND 'ACCT_1' MSG \"Fire $(NOPE)\";",
         "360: Invalid Subsitution String (NOPE) In Rule: E."},
    };
    for (const DiagnosticCase& c : cases) {
        // The cases share one loop, so a failure has to say which rule it belongs to.
        SCOPED_TRACE(c.rules);
        EXPECT_EQ(Compile(c.rules, true), kResultStopped);
        const V logged = Messages();
        // Taking back() of an empty vector is undefined, so the test ends here if nothing was
        // logged.
        ASSERT_FALSE(logged.empty());
        // The last row is compared, since warnings about single objects may be logged ahead of the
        // error that ends the compile.
        EXPECT_EQ(logged.back(), c.logged);
        // Checked in each round, so a box that did not come is reported with its own case.
        prompt_.VerifyDone();
    }
}

TEST_F(RuleCompilerTest, RulesPastTheHighestRuleIdAreRefusedByNameAtCompileTime) {
    SampleProject();
    // A CPU database holds Rule IDs 1 to 10000: the compile that would hand out the 10001st says so and
    // names the rule, instead of a build refusing later with advice that cannot mend it.
    std::string rules;
    // Each rule has one input and no N statement, so it takes exactly one Rule ID; with one rule
    // more than the limit, R10001 alone is past it.
    for (int n = 1; n <= core::kMaxRuleId + 1; ++n)
        rules += "[R" + std::to_string(n) + "] ALARM 'SMK_1': ON 'BELL_1';\n";
    EXPECT_EQ(Compile(rules, true), kResultStopped);
    const V logged = Messages();
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(
        logged.back(),
        "361: The rules need 10001 Rule IDs; a CPU database holds at most 10000 (one for each rule, and "
        "one for each object of a rule with an N statement).\r\nRules past the limit: [R10001].\r\n"
        "Remove or combine rules until they need no more than 10000 Rule IDs, then compile again.");
    // Nothing may be built from it: the compile is left unfinished.
    EXPECT_FALSE(core::RuleCompileOutputWhole(installation_->Work()));
}

TEST_F(RuleCompilerTest, ADeviceAddressThatDoesNotFitItsFieldIsADiagnosticNeverAWrappedValue) {
    SampleProject();
    // Devices 127 and 128 lie on the two sides of the limit. 127 * 256 is 32512 and still fits
    // with a route added; 128 * 256 is 32768, one more than a signed 16-bit field holds.
    Object(1, 2, 127, 72, "DMP_127");
    Object(1, 2, 128, 72, "DMP_128");
    // ROUTE 10, the highest route, on device 127 gives 32522, the largest address these rules can
    // reach without an error.
    EXPECT_EQ(Compile("[OK] ALARM 'SMK_1': ON DAMPER 'DMP_127', REROUTE 'DMP_127' ROUTE 10;\r\n"
                      "[BAD] ALARM 'SMK_2': ON DAMPER 'DMP_128';\r\n",
                      true),
              kResultStopped);
    EXPECT_EQ(
        Messages().back(),
        "360: Device Address (32768) of Object (DMP_128) does not fit its field in Output 1 of Rule [BAD]");
    // The rule compiled before the failure keeps its rows; the failing one wrote none.
    EXPECT_EQ(RoDev(), (V{"1 1 1 1 | 1 6 F | 1 2 32512 L 0 | 2 0 | 0 0",
                          "1 1 2 1 | 14 13 F | 1 2 32522 L 0 | 2 0 | 0 0"}));

    // The same limit holds for REROUTE, and the address named includes the route: 32768 + 1.
    EXPECT_EQ(Compile("[BAD] ALARM 'SMK_2': REROUTE 'DMP_128' ROUTE 1;", true), kResultStopped);
    EXPECT_EQ(
        Messages().back(),
        "360: Device Address (32769) of Object (DMP_128) does not fit its field in Output 1 of Rule [BAD]");
}

TEST_F(RuleCompilerTest, TheProjectsDeviceFactsGiveACorvelPointsGroupCode) {
    // A detector on a relay base (1) and one on a sounder base following its local alarm (3), neither in a
    // group (so "no group" and no sounder output); an address outside the loop plan and a point without a
    // sensor row have no code.
    Add("TAV_WORK", "SENSOR.DB",
        {{"Cabinet Number", 1},
         {"Slot Position", 3},
         {"Device Address", 5},
         {"Loop Number", 1},
         {"Function Flag", "L"},
         {"Base", 1}});
    Add("TAV_WORK", "SENSOR.DB",
        {{"Cabinet Number", 1},
         {"Slot Position", 3},
         {"Device Address", 260},
         {"Loop Number", 2},
         {"Function Flag", "L"},
         {"Base", 3},
         {"Follow_local_alarm", true}});
    auto facts = MakeTableDeviceFacts("TAV_WORK", db::Session::Default());
    // Both detectors have 1 and 8 in their code. The relay base adds 2 here; the sounder base that
    // follows its local alarm adds 4 and 512 below.
    EXPECT_EQ(facts->CorvelGroupCode(1, 3, 5, "L"), 1 | 2 | 8);
    EXPECT_EQ(facts->CorvelGroupCode(1, 3, 260, "L"), 1 | 4 | 8 | 512);
    EXPECT_EQ(facts->CorvelGroupCode(1, 3, 200, "L"), 0);
    EXPECT_EQ(facts->CorvelGroupCode(1, 3, 6, "L"), 0);
}

TEST_F(RuleCompilerTest, InputNStatementsGroupDeviceTypesAndPerObjectRuleIds) {
    SampleProject();
    // Z2 is left out on purpose, so the range 1-3 has a gap in the middle.
    Object(2, 1, 1, 10, "Z1");
    Object(2, 1, 3, 10, "Z3");
    EXPECT_EQ(Compile("[N] ALARM 'Z<1-3>': ON 'BELL_1';\r\n"
                      "[G] ALARM GENSMOKE: ON 'BELL_1';\r\n"
                      "[W] ALARM 'SMK_*': SEND 'ACCT_1' MSG \"Fire alarm\";\r\n",
                      false, "1 CMS Message Warnings"),
              kResultCompiled);
    // A gap in the range is a warning, and the rule is compiled for the objects that do exist.
    EXPECT_EQ(Messages().front(), "110: Input object (Z2) does not exist for rule [N]");
    // The N column skips 2 while the Rule IDs stay consecutive: N = 1 has ID 1 and N = 3 has ID 2.
    // GENSMOKE also takes HEAT_1, device 3 with Tav Index 11, which plain SMOKE does not select in
    // the first test.
    EXPECT_EQ(RuleIn(), (V{
                            "1 1 1 | 2 1 1 L 0 | 2 3 | S-",
                            "1 2 3 | 2 1 3 L 0 | 2 3 | S-",
                            "2 3 0 | 1 1 1 L 0 | 2 3 | S-",
                            "2 3 0 | 1 1 2 L 0 | 2 3 | S-",
                            "2 3 0 | 1 1 3 L 0 | 2 3 | S-",
                            "2 3 0 | 2 1 1 L 0 | 2 3 | S-",
                            "2 3 0 | 2 1 3 L 0 | 2 3 | S-",
                            // no location text asked for: both inputs share one Rule ID
                            "3 4 0 | 1 1 1 L 0 | 2 3 | --",
                            "3 4 0 | 1 1 2 L 0 | 2 3 | --",
                        }));
    // The output of an N rule is written once for each Rule ID, and its number runs on: 1 under ID
    // 1, 2 under ID 2. The rules with a single shared ID have one row, however many inputs they
    // have.
    EXPECT_EQ(RoDev(), (V{
                           "1 1 1 1 | 1 5 T | 1 2 1 L 0 | 2 0 | 0 0",
                           "1 2 2 1 | 1 5 T | 1 2 1 L 0 | 2 0 | 0 0",
                           "2 3 1 1 | 1 5 T | 1 2 1 L 0 | 2 0 | 0 0",
                           "3 4 1 1 | 1 40 F | 1 8 1 L 0 | 205 0 | 0 0 \"FIRE ALARM\"",
                       }));
}

TEST_F(RuleCompilerTest, AnOlderCpuWritesNoModifierAndNoAccountRowsButCountsThem) {
    SampleProject();
    SetCpuVersion(33000);
    // The warnings must raise their boxes here, so that their texts can be checked.
    quiet_ = false;
    prompt_.ExpectModal("TfmWarning", [](ui::IModalForm& f) {
        EXPECT_EQ(dynamic_cast<WarningRequest&>(f).text,
                  "(+/-) Output Command Modifier In Rule Sequence: 1, Rule Id: 1, Not Supported In CCU "
                  "Version 0801.");
        return static_cast<ui::ModalResult>(kWarnShow);
    });
    // Queued second because ON with its + stands before SEND in the rule.
    prompt_.ExpectModal("TfmWarning", [](ui::IModalForm& f) {
        EXPECT_EQ(dynamic_cast<WarningRequest&>(f).text,
                  "Parlon Object In Output Rule Sequence: 1, Rule Id: 1, Not Supported In CCU Version 0801.");
        return static_cast<ui::ModalResult>(kWarnShow);
    });
    EXPECT_EQ(Compile("[O] ALARM 'SMK_1': +ON 'BELL_1', SEND 'ACCT_1' MSG \"Fire alarm\", ON 'BELL_2';"),
              kResultCompiled);
    // SEND is number 2 and writes no row, yet the next ON keeps number 3. The modifier fields are
    // empty, shown as dashes, where the first test has zeros.
    EXPECT_EQ(RoDev(),
              (V{"1 1 1 1 | 1 5 T | 1 2 1 L 0 | 2 0 | - -", "1 1 3 1 | 1 5 T | 1 2 2 L 0 | 2 0 | - -"}));
}

TEST_F(RuleCompilerTest, ASendToAccountsOfEveryProtocolCompilesEachForItsReceiver) {
    SampleProject();
    // The order is that of the accounts and texts below: entry i belongs to ACC_i. The last entry,
    // 0, stands for no named protocol.
    const int protocols[] = {
        kProtocolSiaDcs, kProtocolSiaP2, kProtocolSiaP3, kProtocolTap, kProtocolModem, kProtocolContactId, 0};
    for (int i = 0; i < 7; ++i) {
        // Address and protocol key are both 10 + i, because the dialer is asked by the account's
        // device address.
        Object(1, 9, 10 + i, 96, "ACC_" + std::to_string(i));
        dialer_->protocolOfAccount[10 + i] = protocols[i];
    }
    // Each text suits each protocol it is sent to.
    const char* texts[] = {"Fire alarm", "5", "A1", "Fire in $(LOCATION:1-4)", "Fire", "1A3456789", "fire"};
    std::string rules;
    // Rule 5 alone sets a priority, so its row has 7 where the other rows have a default of 10 or
    // 205.
    for (int i = 0; i < 7; ++i)
        rules += "[S" + std::to_string(i) + "] ALARM 'SMK_1': SEND 'ACC_" + std::to_string(i) + "' MSG \"" +
                 texts[i] + "\"" + (i == 4 ? " PRIORITY 7" : "") + ";\r\n";
    // The three warnings are the two bells and the damper, which do not reach an account; the two
    // 401 rows are not part of this count.
    EXPECT_EQ(Compile(rules, false, "3 Input/Output Correlation Warnings"), kResultCompiled);
    // Texts are stored in capitals, A1 as 01 and 1A3456789 as 103456789. LOCATION:1-4 takes the
    // first four characters of MAIN HALL.
    EXPECT_EQ(RoDev(), (V{
                           "1 1 1 1 | 1 40 F | 1 9 10 L 0 | 10 0 | 0 0 \"FIRE ALARM\"",
                           "2 2 1 1 | 1 40 F | 1 9 11 L 0 | 10 0 | 0 0 \"5\"",
                           "3 3 1 1 | 1 40 F | 1 9 12 L 0 | 10 0 | 0 0 \"01\"",
                           "4 4 1 1 | 1 40 F | 1 9 13 L 0 | 205 0 | 0 0 \"FIRE IN MAIN\"",
                           "5 5 1 1 | 1 40 F | 1 9 14 L 0 | 7 0 | 0 0 \"FIRE\"",
                           "6 6 1 1 | 1 40 F | 1 9 15 L 0 | 10 0 | 0 0 \"103456789\"",
                           "7 7 1 1 | 1 40 F | 1 9 16 L 0 | 10 0 | 0 0 \"FIRE\"",
                       }));
    EXPECT_EQ(Messages(),
              (V{
                  "401: The receiver protocol does not support the character 'A'.  All instances of 'A' "
                  "have been changed to '0' in the message text (01)",
                  "401: The receiver protocol does not support the character 'A'.  All instances of 'A' "
                  "have been changed to '0' in the message text (103456789)",
                  // with accounts in the project, objects of Tav Index 30 and 72 must reach one
                  "397: Cabinet: 1, Slot: 2, Device: 1, Label: BELL_1",
                  "397: Cabinet: 1, Slot: 2, Device: 2, Label: BELL_2",
                  "396: Cabinet: 1, Slot: 2, Device: 4, Label: DMP_1",
              }));
    // Non-paging accounts mark their inputs; the paging one does not.
    EXPECT_EQ(RuleIn()[0].substr(RuleIn()[0].size() - 2), "-A");
    // Row 3 is the rule for the TAP account, the fourth in the list.
    EXPECT_EQ(RuleIn()[3].substr(RuleIn()[3].size() - 2), "--");
}

TEST_F(RuleCompilerTest, ObjectChecksWarnAndSkipIncompatibleObjects) {
    SampleProject();
    SetCpuVersion(32000);  // no MEDIUM priority
    market11_ = true;
    // These switches stay as set for the three compiles of this test.
    allowDisables_ = false;
    EXPECT_EQ(Compile("[W] ALARM 'SMK_1': SOUNDER 'BELL_1';", true), kResultStopped);
    // An object that does not suit the command is skipped with a warning. Here it was the only
    // one, so nothing is left to command and 344 follows.
    EXPECT_EQ(Messages(),
              (V{"108: Object (BELL_1) in Output 1 of Rule [W] is only compatible with the Command "
                 "(SOUNDER) when the object is associated with a sounder base and resides on an Orvane "
                 "Analog Loop Controller.",
                 "344: None of the objects specified by the Device Label are compatible with the chosen "
                 "command! (1) for Rule [W]"}));
    EXPECT_EQ(Compile("[D] ALARM 'SMK_1': DISABLE BELL 'BELL_1';", true), kResultStopped);
    EXPECT_EQ(Messages().back(),
              "334: Specified Device Type can not be disabled with current project configuration. "
              "Rule [D](1)");
    EXPECT_EQ(Compile("[M] ALARM 'SMK_1': PLAY -MEDIUM 'MSG_EVAC' TO 'CH_EVAC';"), kResultCompiled);
    // An unsupported priority does not stop the rule, unlike the two cases before.
    EXPECT_EQ(Messages(),
              V{"113: The MEDIUM priority used in Rule [M] is is not supported.  The default priority "
                "will be used."});
    // The row has 2 where the first test, playing the same message with -HIGH, has 4.
    EXPECT_EQ(RoDev(), V{"1 1 1 1 | 3 7 T | 1 5 3 L 0 | 2 1 | - -"});
}

TEST_F(RuleCompilerTest, AnOlderCpuTakesNoDialerInputsAndThenCompilesNoOutputs) {
    SampleProject();
    SetCpuVersion(33000);
    quiet_ = false;
    prompt_.ExpectModal("TfmWarning", [](ui::IModalForm& f) {
        EXPECT_EQ(dynamic_cast<WarningRequest&>(f).text,
                  "Parlon Input Object In Rule Sequence: 1, Not Supported In CCU Version 0801.");
        return static_cast<ui::ModalResult>(kWarnShow);
    });
    // The account is the rule's only input and is left out, so the rule has no input row. Its
    // outputs are then dropped too, but the compile still succeeds.
    EXPECT_EQ(Compile("[A] ALARM 'ACCT_1': ON 'BELL_1';"), kResultCompiled);
    EXPECT_EQ(RuleIn(), V{});
    EXPECT_EQ(RoDev(), V{});
}

TEST_F(RuleCompilerTest, RestrictionsOverrideAttributeAndPriority) {
    // Each entry is a restriction value and the attribute and priority expected from it. 16 to 19
    // give the same as 0 to 3; 0, 3 and -1 change nothing.
    const std::pair<int, std::pair<int, int>> cases[] = {
        {0, {7, 3}}, {3, {7, 3}},  {16, {7, 3}}, {19, {7, 3}}, {-1, {7, 3}}, {1, {0, 3}},  {17, {0, 3}},
        {2, {1, 3}}, {18, {1, 3}}, {9, {4, 0}},  {10, {2, 0}}, {11, {3, 0}}, {14, {2, 3}}, {15, {5, 0}},
    };
    // 7 is not among the overriding attributes, nor 3 among the overriding priorities, so a value
    // that was passed through can be told from one that was replaced.
    for (const auto& [r, expected] : cases) EXPECT_EQ(ApplyRestrictions(r, 7, 3), expected) << r;
}

TEST_F(RuleCompilerTest, PatternsOfTimesValuesAndCabinets) {
    using B = std::vector<std::uint8_t>;
    EXPECT_EQ(TimePattern("7"), (B{7, 0, 0, 0}));  // hours first
    EXPECT_EQ(TimePattern("7:30"), (B{7, 30, 0, 0}));
    // 23 is 0x17 and 59 is 0x3B; the fourth byte stays zero.
    EXPECT_EQ(TimePattern("23:59:59"), (B{0x17, 0x3B, 0x3B, 0}));
    // Out of range, too many parts, empty, an empty part and trailing letters: each gives no
    // pattern at all, not a partly filled one.
    for (const char* bad : {"24:00", "1:2:3:4", "", "1::2", "123", "7:5x"})
        EXPECT_FALSE(TimePattern(bad)) << bad;
    EXPECT_EQ(ValuePattern("258"), (B{0, 0, 1, 2}));
    // The sign is dropped, so -258 gives the bytes of 258.
    EXPECT_EQ(ValuePattern("-258"), (B{0, 0, 1, 2}));
    EXPECT_EQ(ValuePattern("2147483647"), (B{0x7F, 0xFF, 0xFF, 0xFF}));
    // One more than 2147483647, the largest signed 32-bit value.
    EXPECT_FALSE(ValuePattern("2147483648"));
    EXPECT_FALSE(ValuePattern("12a"));
    B set(8, 0);
    SetCabinetBit(1, true, set);
    SetCabinetBit(64, true, set);
    SetCabinetBit(9, true, set);
    SetCabinetBit(9, false, set);
    // The eight bytes hold 64 cabinets, so 65 has no bit and must leave the set as it is.
    SetCabinetBit(65, true, set);
    // Cabinet 1 is the lowest bit of the last byte, cabinet 64 the highest bit of the first.
    // Cabinet 9 was set and cleared again, so it leaves no trace.
    EXPECT_EQ(set, (B{0x80, 0, 0, 0, 0, 0, 0, 1}));
}

TEST_F(RuleCompilerTest, LabelPatternsHaveOneWildcardAndFoldCase) {
    EXPECT_TRUE(LabelMatches("A%", "ABC"));
    EXPECT_TRUE(LabelMatches("%C", "ABC"));
    EXPECT_TRUE(LabelMatches("A%B%C", "AXXBYYC"));
    // # is compared as itself; the case of letters makes no difference.
    EXPECT_TRUE(LabelMatches("a#b", "A#B"));
    EXPECT_FALSE(LabelMatches("A_B", "AXB"));  // "_" is no wildcard of the rule language
    // The pattern has to cover the whole label: after B there is still a C.
    EXPECT_FALSE(LabelMatches("A%B", "ABC"));
    EXPECT_TRUE(LabelMatches("%", ""));
    // Quotes and dashes are ordinary characters of a label, so this text matches itself and
    // nothing else.
    EXPECT_TRUE(LabelMatches("' OR 1=1 --", "' OR 1=1 --"));
    EXPECT_FALSE(LabelMatches("' OR 1=1 --", "ANY"));
}

TEST_F(RuleCompilerTest, ACompileKilledWhileWritingItsRowsLeavesThemMarkedUnfinished) {
    SampleProject();
    const std::string rules =
        "[A] ALARM 'SMK_1': ON 'BELL_1';\r\n[B] ALARM 'SMK_2': ON 'BELL_2';\r\n"
        "[C] ALARM 'HEAT_1': ON 'BELL_1', PULSE 'BELL_2';\r\n[D] SWITCH 'KEY_1': ON 'RLY_1';\r\n";
    // This complete compile gives the rows that the later ones are compared with.
    ASSERT_EQ(Compile(rules), kResultCompiled);
    const auto work = installation_->Work();
    EXPECT_TRUE(core::RuleCompileOutputWhole(work));
    const auto full = RoDev();

    // Rows written rule by rule; the process dies in the commit of the second batch, when the first
    // batch's rows are in and the emptied tables hold nothing else.
    batchRows_ = 1;
    // A forked child inherits open file descriptors, so idle files are let go before the process
    // splits.
    db::Session::Default().ReleaseIdleFiles();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int batches = 0;
        // Set in the child only, so the commits of the parent are not watched and its own compile
        // below runs through.
        fs::SetStepObserver([&](std::string_view step) {
            // SIGKILL cannot be caught: no destructor and no handler runs, so the files stay as
            // they are at that moment.
            if (step == db::detail::kJournalKept && ++batches == 2) ::raise(SIGKILL);
        });
        // Should the compile end or throw before the kill, the child still must not return into
        // the test runner, so it leaves through _exit. The parent then sees a normal exit and
        // fails on WIFSIGNALED.
        try {
            Compile(rules);
        } catch (...) {
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Without this check a child that finished its compile would be taken for a killed one, and
    // the checks below would mean nothing.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_NE(RoDev(), full);
    // The mark is what tells a reader that the rows are incomplete, since the tables themselves
    // can be opened and read.
    EXPECT_FALSE(core::RuleCompileOutputWhole(work));

    // A compile that runs to its end makes them whole again.
    batchRows_ = RuleCompilerSettings{}.batchRows;
    ASSERT_EQ(Compile(rules), kResultCompiled);
    EXPECT_EQ(RoDev(), full);
    EXPECT_TRUE(core::RuleCompileOutputWhole(work));
}

// A whole compile records the rules text it ran on: the rules file edited afterwards counts as changed
// until it is compiled (or put back as it was). Without the record (a project compiled before it was kept)
// rules count as changed only while no rule of theirs is compiled.
TEST_F(RuleCompilerTest, ARulesFileEditedAfterItsCompileCountsAsChangedUntilTheNextCompile) {
    SampleProject();
    const auto work = installation_->Work();
    // Asks afresh on each call, as the steps below change the files and the table between the
    // questions.
    auto changed = [&] { return core::RulesChangedSinceCompile(work, db::Session::Default()); };
    const std::string rules = "[A] ALARM 'SMK_1': ON 'BELL_1';\r\n";
    const std::string more = rules + "[B] ALARM 'SMK_2': ON 'BELL_2';\r\n";
    ASSERT_EQ(Compile(rules), kResultCompiled);
    EXPECT_FALSE(changed());
    WriteRules(more);
    EXPECT_TRUE(changed());
    WriteRules(rules);
    // The rules are the same again although the file was written anew, so the text counts and not
    // the time of writing.
    EXPECT_FALSE(changed());
    ASSERT_EQ(Compile(more), kResultCompiled);
    EXPECT_FALSE(changed());

    // From here on each step builds on the one before. Without the record the rows in RULE decide:
    // they are there, so nothing has changed; once deleted, the rules count as changed.
    std::filesystem::remove(work / std::string(core::kCompiledRulesFile));
    EXPECT_FALSE(changed());
    db::Query("TAV_WORK", "DELETE FROM RULE").ExecSQL();
    EXPECT_TRUE(changed());
    // Without a rules text there is nothing to compile, so nothing counts as changed even with the
    // table empty.
    std::filesystem::remove(work / std::string(core::kRulesTextFile));
    EXPECT_FALSE(changed());
}

TEST_F(RuleCompilerTest, AnObjectWithoutADeviceProfileAnswersWithTheMarketsDefaultProfile) {
    // The market's device-type entry 1 is 4: the default profile is 3, whose alarm answers on bit 5.
    typeEntry_ = [](int position) { return position == 1 ? 4 : position; };
    // The Tav Index 0 of this row is that of PANEL_IN below, which is how the ALARM event comes to
    // fit the object.
    Add("TAV_GLOBAL", "INPSTATE.DB",
        {{"Event Type", "ALARM"},
         {"Event Abbr", "ALM"},
         {"Device Type", "GENERIC"},
         {"Tav Index", 0},
         {"Map Response", 2},
         {"Profile Event Type", 3},
         {"Input Syntax", 1},
         {"Restrictions", 0},
         {"Type2Bin", 1}});
    // Ties profile 3 and event type 3, the Profile Event Type of the row above, to response bit 5.
    Add("TAV_GLOBAL", "PROFILE.DB", {{"Profile", 3}, {"Event Type", 3}, {"Response Bit", 5}});
    Object(1, 1, 1, 0, "PANEL_IN");
    Object(1, 2, 1, 30, "BELL_1");
    EXPECT_EQ(Compile("[R1] ALARM 'PANEL_IN': ON 'BELL_1';\r\n"), kResultCompiled);
    // Bit 5 is stored as a mask, 1 shifted left by 5, which is 32. The 2 before it is the Map
    // Response of the INPSTATE row.
    EXPECT_EQ(RuleIn(), V{"1 1 0 | 1 1 1 L 0 | 2 32 | S-"});
}

}  // namespace
}  // namespace qor::rules
