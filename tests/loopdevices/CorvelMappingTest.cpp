// Mapping a Corvel loop on fixture upload rows: the match by address and by serial number and the
// status each rule gives, the wiring chain with its orphans and the chain of a loop without mapping,
// rows without a place in the tables, the unmatched lists and the loop statistics, the line texts and
// their settings file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "CorvelFixture.h"
#include "loopdevices/CorvelMatching.h"
#include "loopdevices/MappingStatistics.h"

namespace qor::loopdevices::test {
namespace {

// Lets a test write reported and expected rows and load them into one mapping object, which is
// loaded repeatedly within some tests.
class CorvelMappingTest : public CorvelFixture {
  protected:
    // Leaves State unset, so no action is recorded unless a test adds one. The other defaults
    // agree with ExpectedDevice.
    static void Act(bool module, int sa, int addr, const std::string& serial, const Row& more = {}) {
        AddWork(module ? "ACTMOD.DB" : "ACTSENS.DB", With({{"Cabinet Number", kCab},
                                                           {"Slot Position", kSlot},
                                                           {"Loop Number", 1},
                                                           {"Device Address", addr},
                                                           {"Short Address", sa},
                                                           {"Serial Number", serial},
                                                           {"Model", module ? "CRVA-MM" : "CRVA-PS"},
                                                           {"Ready Com", true},
                                                           {"Chain Level", 1},
                                                           {"Personality Code", 1}},
                                                          more));
    }
    // Writes no point row, so a device has no label unless the test adds an OBJECT.DB row itself.
    static void Exp(bool module, int addr, const std::string& serial, const Row& more = {}) {
        AddWork(module ? "MODULE.DB" : "SENSOR.DB", With(ExpectedDevice(module, addr, serial), more));
    }
    // Clears both the reported and the expected side, since a row left on either would shift the
    // indexes the next load produces.
    static void ClearRows() {
        for (const char* t : {"ACTSENS.DB", "ACTMOD.DB", "SENSOR.DB", "MODULE.DB"})
            db::Query("TAV_WORK", std::string("DELETE FROM \"") + t + "\"").ExecSQL();
    }
    // Tree lines as "level:short address:kind:shown status".
    static std::vector<std::string> Lines(core::OutlineTree& t) {
        std::vector<std::string> out;
        // Outline items count from 1 up to and including ItemCount().
        for (int i = 1; i <= t.ItemCount(); ++i) {
            auto& n = t.Items(i);
            out.push_back(std::to_string(n.Level()) + ":" + std::to_string(n.Tag) + ":" +
                          std::to_string(n.LinkStyle) + ":" + std::to_string(n.ImageKind));
        }
        return out;
    }
    TCorvelMapping map_;
};

// Each case loads one reported device and checks three results stored under its short address. The
// matches are indexes into Expected, -1 for none. Detector statuses are odd and the module status
// for the same finding is one lower: 1 and 0 agree, 3 and 2 action recorded, 5 and 4 setting
// differs, 9 and 8 not communicating, 11 and 10 mismatch.
TEST_F(CorvelMappingTest, MatchesAndStatusesFollowTheRulesInOrder) {
    struct Case {
        const char* name;
        std::function<void()> rows;
        int byAddress, bySerial, status;
    };
    const std::vector<Case> cases = {
        {"address and serial split over two devices",
         [] {
             // Expected index 0 is the device at address 5 and index 1 the one at 9. The address
             // leads to 0 and the serial to 1, and that disagreement gives 11.
             Exp(false, 5, "1000000017");
             Exp(false, 9, "1000000025");
             Act(false, 10, 5, "1000000025");
         },
         0, 1, 11},
        {"a recorded action makes the serial match the address match",
         [] {
             // Same rows as above plus a State. The address match now follows the serial match to
             // index 1, and the status reports the action instead of a mismatch.
             Exp(false, 5, "1000000017");
             Exp(false, 9, "1000000025");
             Act(false, 10, 5, "1000000025", {{"State", 2}});
         },
         1, 1, 3},
        {"all agree", [] { Exp(false, 5, "S1"), Act(false, 3, 5, "S1"); }, 0, 0, 1},
        {"not communicating comes first",
         [] {
             // Address and serial agree, so without the communication flag this pair would give 1.
             Exp(false, 5, "S1"), Act(false, 3, 5, "S1", {{"Ready Com", false}});
         },
         0, 0, 9},
        {"nothing expected", [] { Exp(false, 7, "S2"), Act(false, 3, 5, "S1"); }, -1, -1, 11},
        {"a longer heat model of the family",
         [] {
             // The reported name may be longer for this heat family: CRVA-HFS135 starts with the
             // expected CRVA-HFS and is accepted.
             Exp(false, 5, "S1", {{"Model", "CRVA-HFS"}}), Act(false, 3, 5, "S1", {{"Model", "CRVA-HFS135"}});
         },
         0, 0, 1},
        {"another heat family",
         [] {
             // CRVA-HRS does not start with CRVA-HFS, so it is a mismatch despite equal address
             // and serial.
             Exp(false, 5, "S1", {{"Model", "CRVA-HFS"}}), Act(false, 3, 5, "S1", {{"Model", "CRVA-HRS"}});
         },
         0, 0, 11},
        {"base 3 counts as 1",
         [] {
             // A configured base 3 is compared as 1, so a reported 1 agrees with it. The next case
             // shows that 2 gets no such treatment.
             Exp(false, 5, "S1", {{"Base", 3}}), Act(false, 3, 5, "S1", {{"Base", 1}});
         },
         0, 0, 1},
        {"base 2 against 1",
         [] {
             Exp(false, 5, "S1", {{"Base", 2}}), Act(false, 3, 5, "S1", {{"Base", 1}});
         },
         0, 0, 11},
        {"personality 0 reported for 1",
         [] {
             // The tolerance runs one way: 0 reported for an expected 1 agrees, while 1 reported
             // for an expected 0 is a mismatch.
             Exp(false, 5, "S1", {{"Personality Code", 1}}),
                 Act(false, 3, 5, "S1", {{"Personality Code", 0}});
         },
         0, 0, 1},
        {"personality 1 reported for 0",
         [] {
             Exp(false, 5, "S1", {{"Personality Code", 0}}),
                 Act(false, 3, 5, "S1", {{"Personality Code", 1}});
         },
         0, 0, 11},
        {"a sensitivity differs",
         [] {
             // A differing setting ranks below a wrong device: 5 here, against 11 for a wrong
             // model or base.
             Exp(false, 5, "S1", {{"Sensitivity", 2}}), Act(false, 3, 5, "S1", {{"Sensitivity", 1}});
         },
         0, 0, 5},
        {"the group differs",
         [] {
             // The expected row has no group number, so a reported 28 counts as a changed setting.
             Exp(false, 5, "S1"), Act(false, 3, 5, "S1", {{"Group_Number", 28}});
         },
         0, 0, 5},
        {"a setting differs on a device with an action",
         [] {
             // Both conditions hold, and the recorded action wins: 3 instead of 5.
             Exp(false, 5, "S1", {{"Sensitivity", 2}}), Act(false, 3, 5, "S1", {{"State", 1}});
         },
         0, 0, 3},
        {"module agrees", [] { Exp(true, 130, "M1"), Act(true, 3, 130, "M1"); }, 0, 0, 0},
        {"module not communicating",
         [] {
             Exp(true, 130, "M1"), Act(true, 3, 130, "M1", {{"Ready Com", false}});
         },
         0, 0, 8},
        {"module model differs exactly",
         [] {
             // CRVA-MMX starts with the expected CRVA-MM, which would do for the heat family
             // above, but module models are compared whole.
             Exp(true, 130, "M1"), Act(true, 3, 130, "M1", {{"Model", "CRVA-MMX"}});
         },
         0, 0, 10},
        {"timer ignored for personality 19",
         [] {
             // The timers are 5 and 9 here and in the next case. Personality 19 ignores the
             // difference; personality 23 treats it as a mismatch, 10, and not as a mere setting,
             // 4.
             Exp(true, 130, "M1", {{"Personality Code", 19}, {"Timer", 5}}),
                 Act(true, 3, 130, "M1", {{"Personality Code", 19}, {"Timer", 9}});
         },
         0, 0, 0},
        {"timer counts for personality 23",
         [] {
             Exp(true, 130, "M1", {{"Personality Code", 23}, {"Timer", 5}}),
                 Act(true, 3, 130, "M1", {{"Personality Code", 23}, {"Timer", 9}});
         },
         0, 0, 10},
        {"dual against single",
         [] {
             // One side belongs to a dual pair and the other does not, which makes it the wrong
             // device even though the model agrees.
             Exp(true, 130, "M1"), Act(true, 3, 130, "M1", {{"Dual Address", 2}});
         },
         0, 0, 10},
        {"dual halves swapped",
         [] {
             // Both sides are halves of pair 2, but the expected one is primary and the reported
             // one is not.
             Exp(true, 130, "M1", {{"Dual Address", 2}, {"Dual Primary", true}}),
                 Act(true, 3, 130, "M1", {{"Dual Address", 2}});
         },
         0, 0, 10},
        {"delta count of a CRVA-MD",
         [] {
             // The delta count is compared for CRVA-MD and yields the setting status 4. The same 3
             // against 4 on the default CRVA-MM is ignored in the next case.
             Exp(true, 130, "M1", {{"Model", "CRVA-MD"}, {"Max Delta Count", 3}}),
                 Act(true, 3, 130, "M1", {{"Model", "CRVA-MD"}, {"Max Delta Count", 4}});
         },
         0, 0, 4},
        {"delta count of another model",
         [] {
             Exp(true, 130, "M1", {{"Max Delta Count", 3}}),
                 Act(true, 3, 130, "M1", {{"Max Delta Count", 4}});
         },
         0, 0, 0},
        {"standalone alarm differs",
         [] {
             Exp(true, 130, "M1", {{"Standalone Alarm", true}}), Act(true, 3, 130, "M1");
         },
         0, 0, 4},
        {"module with an action",
         [] {
             // No expected module has serial M9, so the serial match is -1. The address match then
             // stays at 0, and the action still sets the status.
             Exp(true, 130, "M1"), Act(true, 3, 130, "M9", {{"State", 1}});
         },
         0, -1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClearRows();
        c.rows();
        // The fourth argument loads by the wiring chain; the null pointer means no statistics are
        // gathered.
        ASSERT_TRUE(map_.Load(kCab, kSlot, 1, true, nullptr));
        ASSERT_EQ(map_.Actual.size(), 1u);
        // Status and both match tables are indexed by short address, not by position in Actual.
        const int sa = map_.Actual[0].shortAddress;
        EXPECT_EQ(map_.ExpectedByAddress[static_cast<std::size_t>(sa)], c.byAddress);
        EXPECT_EQ(map_.ExpectedBySerial[static_cast<std::size_t>(sa)], c.bySerial);
        EXPECT_EQ(map_.Status[static_cast<std::size_t>(sa)], c.status);
    }
}

TEST_F(CorvelMappingTest, ChainHangsByLevelOrphansStandAloneAndStatusesRise) {
    Exp(false, 1, "A1");
    // The sensitivity has no counterpart in the reported row, so this device alone would show 5
    // before the chain raises it.
    Exp(false, 2, "A2", {{"Sensitivity", 4}});
    Act(false, 1, 1, "A1");                                                         // level 1, matched
    Act(false, 2, 2, "A2", {{"Chain Level", 2}, {"Chain Next Short Address", 1}});  // a setting differs
    Act(false, 3, 0, "A3", {{"Chain Level", 3}, {"Chain Next Short Address", 2}});  // unknown
    Act(true, 4, 0, "A4", {{"Chain Level", 3}, {"Chain Next Short Address", 77}});  // parent absent
    Act(false, 5, 0, "A5", {{"Chain Level", 0}});                                   // not on the chain
    ASSERT_TRUE(map_.Load(kCab, kSlot, 1, true, nullptr));
    // Five rows were reported, but the one at chain level 0 is left out when loading by the chain.
    EXPECT_EQ(map_.Actual.size(), 4u);
    EXPECT_EQ(map_.HighestChainLevel, 3);
    core::OutlineTree tree;
    map_.BuildDiagram(tree);
    // The unknown leaf raises its chain to 11 (odd on detectors); the orphan module is a top-level kind 5.
    EXPECT_EQ(Lines(tree), (std::vector<std::string>{"1:1:0:11", "2:2:0:11", "3:3:0:11", "1:4:5:10"}));
    EXPECT_EQ(TCorvelMapping::CountTTaps(tree), 2);
    // Marking the leaf lowers its own mark; its ancestors keep what they showed.
    map_.MarkNodeReconciled(tree, 3);
    EXPECT_EQ(Lines(tree)[2], "3:3:0:3");
    EXPECT_EQ(Lines(tree)[0], "1:1:0:11");
    // Expected index 1 is the device at address 2, which hangs as the second outline item.
    EXPECT_EQ(map_.FindNodeOfExpected(tree, 1), 2);
}

TEST_F(CorvelMappingTest, WithoutMappingDevicesHangInSerialOrderAndSecondHalvesBelow) {
    // The level and the parent 50 are ignored without mapping, and so is the level 0 of the next
    // row, which would drop that device when loading by the chain.
    Act(false, 9, 1, "30", {{"Chain Level", 4}, {"Chain Next Short Address", 50}});
    Act(false, 8, 2, "10", {{"Chain Level", 0}});
    // In the tree the first half shows as kind 2 at the top level and the second half as kind 3
    // one level down. Nothing is expected here, so detectors show 11 and modules 10.
    Act(true, 7, 130, "21", {{"Dual Address", 2}, {"Dual Primary", true}});
    Act(true, 6, 131, "22", {{"Dual Address", 2}, {"Dual Primary", false}});
    ASSERT_TRUE(map_.Load(kCab, kSlot, 1, false, nullptr));
    core::OutlineTree tree;
    map_.BuildDiagram(tree);
    // Detectors first, then modules, each by serial; the second half under the module read before it.
    EXPECT_EQ(Lines(tree), (std::vector<std::string>{"1:8:0:11", "1:9:0:11", "1:7:2:10", "2:6:3:10"}));
}

TEST_F(CorvelMappingTest, RowsWithoutAPlaceInTheTablesAreReportedAndLeftOut) {
    // Short addresses run up to 300. Of these two rows, 301 is reported as a problem and 300 is
    // still loaded.
    Act(false, 301, 1, "A1");
    Act(false, 300, 2, "A2");
    // Indexes 0 to 300 give room for 301 expected devices, so 303 rows leave two over, reported as
    // one problem with their number.
    for (int i = 0; i < 303; ++i) Exp(true, 1000 + i, "E" + std::to_string(i));
    ASSERT_TRUE(map_.Load(kCab, kSlot, 1, true, nullptr));
    ASSERT_EQ(map_.Actual.size(), 1u);
    EXPECT_EQ(map_.Actual[0].shortAddress, 300);
    EXPECT_EQ(map_.Expected.size(), 301u);
    ASSERT_EQ(map_.Problems.size(), 2u);
    EXPECT_NE(map_.Problems[0].find("short address 301"), std::string::npos);
    EXPECT_NE(map_.Problems[1].find("2 expected device(s)"), std::string::npos);
}

TEST_F(CorvelMappingTest, AControllerWithoutUploadedDevicesLoadsNothing) {
    Exp(false, 1, "A1");
    Act(false, 1, 260, "B1", {{"Loop Number", 2}});
    // Devices only on loop 2: loop 1 loads, empty.
    ASSERT_TRUE(map_.Load(kCab, kSlot, 1, true, nullptr));
    EXPECT_TRUE(map_.Actual.empty());
    // With the upload of loop 2 gone as well, the controller has no uploaded devices at all, and
    // that is what makes Load return false.
    ClearRows();
    Exp(false, 1, "A1");
    TLoopStatistics stats("Main", "Loop card", kCab, kSlot, 1);
    EXPECT_FALSE(map_.Load(kCab, kSlot, 1, true, &stats));
    // A refused load must not leave a half-filled mapping: the expected device exists in the table
    // but appears neither in the list nor in the statistics.
    EXPECT_TRUE(map_.Expected.empty());
    EXPECT_EQ(stats.ExpectedObjectCount, 0);
}

TEST_F(CorvelMappingTest, StatisticsLinesAndUnmatchedListsByteForByte) {
    Exp(false, 1, "1000000017");
    // Without a serial and without a reported device at address 2, this one ends up in both
    // unmatched lists.
    Exp(false, 2, "");
    Exp(true, 130, "M1", {{"Model", "CRVA-DM"}, {"Dual Address", 2}, {"Dual Primary", true}});
    // The second half of the pair counts as an object but not as a model, hence four objects and a
    // model total of three on either side.
    Exp(true, 131, "M2", {{"Model", "CRVA-DM"}, {"Dual Address", 2}});
    Act(false, 1, 1, "1000000017", {{"Balance EOL", true}, {"Chain Level", 12}});
    // A name longer than twelve characters shows where the count goes: its three columns are set
    // in after the twelfth, so one device prints as CRVA-PHOTOTH, 1, ERMAL1, and the rest of the
    // name is pushed right.
    Act(false, 2, 9, "5000000012", {{"Model", "CRVA-PHOTOTHERMAL1"}});
    Act(true, 3, 130, "M1",
        {{"Model", "CRVA-DM"},
         {"Dual Address", 2},
         {"Dual Primary", true},
         {"Balance EOL", true},
         {"Chain Level", 3}});
    Act(true, 4, 131, "M2", {{"Model", "CRVA-DM"}, {"Dual Address", 2}});
    TLoopStatistics stats("Main", "Loop card", kCab, kSlot, 1);
    ASSERT_TRUE(map_.Load(kCab, kSlot, 1, true, &stats));
    // Needs the matches made by Load, so it comes after it. The serial list prints the address in
    // brackets, the address list the serial.
    map_.BuildUnmatchedLists(stats);
    // The tap count is set by the caller; loading does not supply the 1 expected in the text.
    stats.TTapCount = 1;
    const auto l = MakeStatisticsLines(stats, GetBalancedDevices(kCab, kSlot, 1));
    // Both columns list the same models, with 0 where one side has none. Balanced devices print as
    // serial and chain level, the level filled to four digits.
    EXPECT_EQ(l.actual, (std::vector<std::string>{
                            "Object Count:   4",
                            "Model Counts",
                            "  CRVA-PS       1        :                        ",
                            "  CRVA-PHOTOTH  1ERMAL1  :                        ",
                            "  CRVA-DM       1        :                        ",
                            "Model Total:    3",
                            "T Tap Count:   1",
                            "Balanced Serial/Level: ",
                            "M1/0003",
                            "1000000017/0012",
                        }));
    EXPECT_EQ(l.expected, (std::vector<std::string>{
                              "Object Count:   4",
                              "Model Counts",
                              "  CRVA-PS       2        :                        ",
                              "  CRVA-PHOTOTH  0ERMAL1  :                        ",
                              "  CRVA-DM       1        :                        ",
                              "Model Total:    3",
                              "Unmatched Serial:   1",
                              "     (2)No Serial #",
                              "Unmatched Address:  1",
                              "     2(No Serial #)",
                          }));
}

TEST(LoopStatisticsCounting, EmptyLoopAndMoreThanFiftyModels) {
    TLoopStatistics empty("C", "L", 1, 4, 1);
    EXPECT_EQ(MakeStatisticsLines(empty, {}).actual,
              (std::vector<std::string>{"Object Count:   0", "Model Counts", "Model Total:    0",
                                        "T Tap Count:   0", "Balanced Serial/Level: "}));
    TLoopStatistics many("C", "L", 1, 4, 1);
    // Even numbers from 0 to 50 count as reported, 26 of them. The extra MODEL-50 below brings the
    // total to 27 and its own count to 2, without adding a 52nd name.
    for (int i = 0; i < 51; ++i) many.CountDevice("MODEL-" + std::to_string(i), i % 2 == 0, false);
    many.CountDevice("MODEL-50", true, false);
    const auto l = MakeStatisticsLines(many, {});
    ASSERT_EQ(many.ModelNames.size(), 51u);
    EXPECT_EQ(l.actual[2 + 50], "  MODEL-50      2        :                        ");
    EXPECT_EQ(many.ActualModelTotal, 27);
}

TEST_F(CorvelMappingTest, LineTextsFollowTheCodesAndTheMatchMode) {
    Exp(false, 5, "1000000017", {{"Base", 3}});
    // Type 30 is the SMOKEPRE entry the fixture adds to the library, which code 11 prints below.
    Exp(false, 9, "1000000025", {{"Tav Index", 30}});
    AddWork("OBJECT.DB", {{"Cabinet Number", kCab},
                          {"Slot Position", kSlot},
                          {"Device Address", 9},
                          {"Function Flag", "L"},
                          {"Label Text", "HALL_SMOKE"}});
    // The address points to the device at 5 and the serial to the one at 9, so the text shows
    // which match was used.
    Act(false, 42, 5, "1000000025", {{"Base", 1}, {"Chain Level", 1}});
    ASSERT_TRUE(map_.Load(kCab, kSlot, 1, true, nullptr));
    const AssociatedCodes all = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Codes 1 to 5 print the reported device in round brackets, 6 to 10 the matched expected
    // device in square ones. The last argument picks the match: false by serial, true by address.
    EXPECT_EQ(map_.ComposeLineText(42, 1, all, false),
              "(005)(1000000025)(CRVA-PS)(1)(042)[HALL_SMOKE][009][1000000025][CRVA-PS][0]");
    // By address the device at 5 answers, and it has no label.
    EXPECT_EQ(map_.ComposeLineText(42, 1, {11, 12, 6, 7, 0, 0, 0, 0, 0, 0}, true), "[NONE][1][][005]");
    EXPECT_EQ(map_.ComposeLineText(42, 1, {11, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false), "[SMOKEPRE]");
    // Code 0 prints nothing, not even empty brackets.
    EXPECT_EQ(map_.ComposeLineText(42, 2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false), "");
}

TEST_F(CorvelMappingTest, DualPartnersOfMatchedAndUnmatchedHalves) {
    Exp(true, 130, "P1", {{"Model", "CRVA-DM"}, {"Dual Address", 2}, {"Dual Primary", true}});
    Exp(true, 131, "P2", {{"Model", "CRVA-DM"}, {"Dual Address", 2}});
    Exp(true, 140, "S1");
    Act(true, 3, 130, "P1", {{"Model", "CRVA-DM"}, {"Dual Address", 2}, {"Dual Primary", true}});
    Act(true, 4, 131, "P2", {{"Model", "CRVA-DM"}, {"Dual Address", 2}});
    // Neither address nor serial matches, and the reported pair number 7 differs from the
    // configured 2, so the search has to rely on the number passed in.
    Act(true, 5, 0, "X9", {{"Model", "CRVA-DM"}, {"Dual Address", 7}});
    Act(true, 6, 140, "S1");
    ASSERT_TRUE(map_.Load(kCab, kSlot, 1, true, nullptr));
    const auto matched = map_.FindDualPartners(3, false, true, 2);
    // The pointers are checked together first, as the lines below dereference them.
    ASSERT_TRUE(matched.actualPartner && matched.expected && matched.expectedPartner);
    EXPECT_EQ(matched.actualPartner->shortAddress, 4);
    EXPECT_EQ(matched.expected->deviceAddress, 130);
    EXPECT_EQ(matched.partnerAddress, 131);
    EXPECT_EQ(matched.partnerSerial, "P2");
    // An unmatched second half finds the configured pair by the pair number it is given.
    const auto unmatched = map_.FindDualPartners(5, false, false, 2);
    EXPECT_EQ(unmatched.actualPartner, nullptr);
    ASSERT_TRUE(unmatched.expected && unmatched.expectedPartner);
    EXPECT_EQ(unmatched.expected->deviceAddress, 131);
    EXPECT_EQ(unmatched.partnerAddress, 130);
    // No pair 9 is configured; 999 stands for no partner address, here as for the single module
    // below.
    EXPECT_EQ(map_.FindDualPartners(5, false, false, 9).partnerAddress, 999);
    const auto single = map_.FindDualPartners(6, false, false, 0);
    EXPECT_EQ(single.expected->deviceAddress, 140);
    EXPECT_EQ(single.partnerAddress, 999);
    // Returns positions in the expected list, where 130, 131 and 140 sit at 0, 1 and 2. An address
    // that is not found gives -1 without affecting the other.
    EXPECT_EQ(map_.FindExpectedByAddresses(131, 140), (std::pair<int, int>{1, 2}));
    EXPECT_EQ(map_.FindExpectedByAddresses(999, 130), (std::pair<int, int>{-1, 0}));
}

TEST(CorvelMappingFilter, SerialsAreBoundAndMustBeDigits) {
    // The arguments end with address 5 and loop 2, while the condition binds the loop before the
    // address. Values go in as parameters and not as text.
    const auto f = FilterDeviceTable(1, 4, "1000000017", 5, 2);
    EXPECT_EQ(f.where,
              "\"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2 AND \"Loop Number\" = ?3 AND \"Device "
              "Address\" = ?4 AND \"Serial Number\" = ?5");
    EXPECT_EQ(f.params.size(), 5u);
    // A serial that is not made of plain digits is not bound at all; AND 0 makes the condition
    // match no row. The last sample uses full-width digits, which do not count. Address 0 adds no
    // condition, leaving cabinet, slot and loop as the three parameters.
    for (const std::string bad : {"12\" OR \"1\"=\"1", "A1", "１２"}) {
        const auto g = FilterDeviceTable(1, 4, bad, 0, 1);
        EXPECT_EQ(g.where.find(bad), std::string::npos);
        EXPECT_EQ(g.params.size(), 3u);
        EXPECT_NE(g.where.find("AND 0"), std::string::npos);
    }
}

TEST(CorvelMappingSettings, AccompanyingDataRoundTripKeepsTheRestOfTheFile) {
    qor::test::TempDir dir;
    const auto ini = dir.Path() / "TAV.INI";
    // The directory is new and the file does not exist yet, so the defaults are returned.
    EXPECT_EQ(LoadAssociatedData(ini), kDefaultAssociatedCodes);
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next load.
    std::ofstream(ini) << "[Other]\nKeep=yes\n[Tav Mapping]\nDefAssocData3=12\nDefAssocData4=99\n";
    auto codes = LoadAssociatedData(ini);
    // The keys count from 0. Position 3 takes 12 from the file, 99 is no known code and becomes 0
    // at position 4, and positions without a key keep their defaults.
    EXPECT_EQ(codes, (AssociatedCodes{1, 2, 3, 12, 0, 6, 0, 0, 0, 0}));
    codes[9] = 11;
    SaveAssociatedData(ini, codes);
    EXPECT_EQ(LoadAssociatedData(ini), codes);
    std::stringstream text;
    // The file is read as raw text because loading the codes again would not show whether the
    // foreign section survived the save.
    text << std::ifstream(ini).rdbuf();
    EXPECT_NE(text.str().find("[Other]\nKeep=yes"), std::string::npos);
    EXPECT_NE(text.str().find("DefAssocData9=11"), std::string::npos);
}

}  // namespace
}  // namespace qor::loopdevices::test
