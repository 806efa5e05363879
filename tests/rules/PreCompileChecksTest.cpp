// The pre-compile run: each check's log rows, the counts-only path, the warnings question, Cancel.
#include <gtest/gtest.h>

#include <map>

#include "platform/helper/MessageList.h"
#include "rules/CompilerLog.h"
#include "rules/PreCompileChecks.h"
#include "rules/RulesFixture.h"

namespace qor::rules {
namespace {

using V = std::vector<std::string>;

// The fixture seeds a small project and runs RunPreCompile with hooks that record instead of
// acting: showMessages fills shown_, runCompiler counts in compiles_, and step counts in steps_
// and can cancel. Tests set the fields below first, then call Run and read the log, the flag and
// the counters.
class PreCompileChecksTest : public test::RulesFixture {
  protected:
    PreCompileChecksTest() {
        db::CreateTable(
            installation_->Work(),
            db::MakeTable("PV_PROJ.DB", {db::Alpha("Project Name", 40), db::Alpha("Version Number", 20),
                                         db::Alpha("Market Place Name", 40), db::Short("Panel Panel Baud"),
                                         db::Short("Primary LGID"), db::Logical("Bilingual"),
                                         db::Short("Secondary LGID"), db::Logical("PreCompile Flag")}));
        // The project name differs only in case from the "TOWER" that Run's settings give, and the
        // test without findings still counts no error or warning, so that difference must stay
        // unreported. The flag starts false so that a run that sets it can be seen.
        Add("TAV_WORK", "PV_PROJ.DB",
            {{"Project Name", "Tower"},
             {"Version Number", "1.0"},
             {"Market Place Name", "M"},
             {"Panel Panel Baud", 3},
             {"Primary LGID", 9},
             {"Bilingual", false},
             {"PreCompile Flag", false}});
        Add("TAV_WORK", "CABINET.DB",
            {{"Cabinet Number", 1}, {"Cabinet Label", "Main"}, {"Cabinet Type", "Q-CAB"}});
        // These two rows supply the device type at the end of a log row: Tav Index 10 prints SMOKE
        // and 30 prints CHECKIN. Objects with index 0 or 1 have no row here, and their log rows
        // end after "Device Type ".
        Add("TAV_GLOBAL", "DEV_TYPE.DB",
            {{"Tav Index", 10}, {"CCU Index", 1}, {"Device Type", "SMOKE"}, {"Device Class", "Alarm"}});
        Add("TAV_GLOBAL", "DEV_TYPE.DB",
            {{"Tav Index", 30}, {"CCU Index", 1}, {"Device Type", "CHECKIN"}, {"Device Class", "Other"}});
    }
    // Adds an object in cabinet 1. The default route 0 makes a smoke detector produce a 230 row,
    // so a test that wants no findings has to pass the ID of a routing it has added.
    static void Object(int slot, int address, int tav, const char* label, int route = 0) {
        Add("TAV_WORK", "OBJECT.DB",
            {{"Cabinet Number", 1},
             {"Slot Position", slot},
             {"Device Address", address},
             {"Function Flag", "L"},
             {"DOV Address", 0},
             {"Tav Index", tav},
             {"Label Text", label},
             {"Routing Index", route}});
    }
    // The hooks and settings read the fixture's fields when they are called, so a test may change
    // modified_, compilerResult_ or cancelAtStep_ between two runs. The counters and shown_ are
    // not cleared here and add up over the runs of one test.
    int Run(int& errors, int& warnings) {
        PreCompileSettings s;
        s.projectName = [] { return std::string("TOWER"); };
        s.projectVersion = [] { return std::string("1.0"); };
        s.projectModified = [this] { return modified_; };
        // With no limits there is no display to measure a location text against, so full runs log
        // no pixel width row.
        s.locationLimits = [] { return std::vector<LocationLimit>{}; };
        s.cpuRecommended = [] { return 33000; };
        s.preparation.queueCcuIndexes = [] { return std::array<int, 4>{0, 11, 20, 5}; };
        PreCompileHooks hooks;
        // The two headings and the filter are joined into one string, so a single comparison
        // covers the arguments and, by the size of shown_, the number of calls.
        hooks.showMessages = [this](const std::string& e, const std::string& w, const std::string& filter) {
            shown_.push_back(e + " / " + w + " / " + filter);
        };
        hooks.runCompiler = [this] {
            ++compiles_;
            return compilerResult_;
        };
        hooks.step = [this] {
            // The count is raised before it is compared, so cancelAtStep_ = 2 throws in the second
            // step. The default -1 is never reached, because steps_ counts up from 0.
            if (++steps_ == cancelAtStep_) throw PreCompileCancelled{};
        };
        return RunPreCompile(s, hooks, errors, warnings);
    }
    // Turns each log row into "number: description" in the order Log() gives them, so the
    // comparisons check order as well as content. Priority and type are not part of the text; the
    // tests check errors and warnings through the counts.
    static V Messages() {
        V out;
        for (const auto& r : Log()) out.push_back(std::to_string(r.number) + ": " + r.description);
        return out;
    }
    // Opens the table anew for each call and reads its first row, so the result is what the run
    // stored. The fixture adds just one row.
    static bool Flag() {
        db::Table t("TAV_WORK", "PV_PROJ.DB");
        t.Open();
        t.First();
        return t.FieldByName("PreCompile Flag").AsBoolean();
    }
    // True makes Run do all checks and rewrite the log; false makes it only count the rows already
    // there.
    bool modified_ = true;
    int compilerResult_ = kResultCompiled;
    int compiles_ = 0;
    int steps_ = 0;
    int cancelAtStep_ = -1;
    V shown_;
};

// Ten rows are expected, and they must split into the six errors and four warnings of the prompt.
// The run still returns kPreCompileDone: errors keep the compiler from being called but do not
// change the result.
TEST_F(PreCompileChecksTest, AProjectWithEachProblemLogsEachAndIsNotCompiled) {
    Object(1, 1, 30, "Door_In");  // a check-in device in no check-in group
    Object(1, 2, 10, "Smoke_1");
    Object(1, 3, 10, "SMOKE_1");  // differs in case only: a duplicate
    Object(1, 4, 10, "");         // blank
    Object(1, 5, 0, "Free");      // Tav Index 0 twice: no duplicate
    Object(1, 6, 0, "FREE");
    // "main" repeats the fixture's "Main" in another case. The row added second is the one
    // reported, with its label in upper case.
    Add("TAV_WORK", "CABINET.DB",
        {{"Cabinet Number", 2}, {"Cabinet Label", "main"}, {"Cabinet Type", "Q-CAB"}});
    Add("TAV_WORK", "CABINET.DB", {{"Cabinet Number", 3}, {"Cabinet Label", ""}, {"Cabinet Type", "Q-CAB"}});
    // The settings still say version 1.0, so the stored 2.0 no longer matches, and the primary
    // language is now null. These two changes account for the rows 211 and 208, which carry no
    // description.
    db::Query("TAV_WORK", "UPDATE PV_PROJ SET \"Version Number\" = '2.0', \"Primary LGID\" = NULL").ExecSQL();
    // The expected message must be set before Run, which is when it is shown. It only informs:
    // with errors present, there is no question whether to continue.
    prompt_
        .ExpectMessage("Cannot compile rules.  \r\nProject has 6 error messages and \r\n4 warning messages.")
        .Kind(ui::MsgKind::Information);
    int errors = 0, warnings = 0;
    EXPECT_EQ(Run(errors, warnings), kPreCompileDone);
    EXPECT_EQ(errors, 6);
    EXPECT_EQ(warnings, 4);
    EXPECT_EQ(compiles_, 0);
    EXPECT_EQ(shown_, V{"6 Error Messages / 4 Warning Messages / Type = 'PRECOMPILE'"});
    EXPECT_TRUE(Flag());
    const std::string hw = ", Hardware Layer , Device Type ";
    // The rows from the label check print labels in upper case (DOOR_IN), while the 230 rows print
    // them as stored (Smoke_1). "Free" and "FREE" must not appear at all.
    EXPECT_EQ(Messages(), (V{
                              // label order: the blank label first
                              "100: Cabinet 1, Slot 1, Device 4" + hw + "SMOKE",
                              "106: DOOR_IN, Cabinet 1, Slot 1, Device 1" + hw + "CHECKIN",
                              "200: SMOKE_1, Cabinet 1, Slot 1, Device 3" + hw + "SMOKE",
                              // the smoke detectors' routing 0 reaches no display
                              "230: Smoke_1, Cabinet 1, Slot 1, Device 2" + hw + "SMOKE",
                              "230: SMOKE_1, Cabinet 1, Slot 1, Device 3" + hw + "SMOKE",
                              "230: , Cabinet 1, Slot 1, Device 4" + hw + "SMOKE",
                              "211: ",
                              "208: ",
                              "100: Blank Label for Cabinet 3",
                              "200: MAIN, Duplicate Label for Cabinet 2",
                          }));
}

TEST_F(PreCompileChecksTest, MessageLengthsDisplayWidthsAndAndGroupsAreChecked) {
    // The location is measured on one line: the first line padded to 21 characters, then the second.
    AddObjectWithMessage(4, "", {std::string(2001, 'x'), "Main hall\r\nNorth stair", "", ""});
    // The group object and its member row belong together by address: Device Address 5 and DOV
    // Address 27 here are Group Address 5 and Group DOV 27 in LOGICDEV.DB.
    Add("TAV_WORK", "OBJECT.DB",
        {{"Cabinet Number", 1},
         {"Slot Position", 0},
         {"Device Address", 5},
         {"Function Flag", "G"},
         {"DOV Address", 27},
         {"Tav Index", 70},
         {"Label Text", "Both_Doors"}});
    // The group has activation number 2 but only one member row, added next; the expected 114 row
    // names it by label and address.
    Add("TAV_WORK", "AND.DB", {{"Group Address", 5}, {"Activation Number", 2}});
    Add("TAV_WORK", "LOGICDEV.DB",
        {{"Group Address", 5},
         {"Group DOV", 27},
         {"Cabinet Number", 1},
         {"Slot Position", 2},
         {"Device Address", 3},
         {"Function Flag", "L"}});
    PreCompileSettings s;
    s.projectName = [] { return std::string("Tower"); };
    s.projectVersion = [] { return std::string("1.0"); };
    // Both measures count 6 pixels a character. "Main hall" padded to 21 plus the 11 characters of
    // "North stair" makes 32, so the width is 192: over the 100 of Q-LCD, which is logged, and
    // under the 1000 of Q-LCDXL, which is not.
    s.locationLimits = [] {
        return std::vector<LocationLimit>{
            {"Q-LCD", 100, [](const std::string& text) { return static_cast<int>(text.size()) * 6; }},
            {"Q-LCDXL", 1000, [](const std::string& text) { return static_cast<int>(text.size()) * 6; }}};
    };
    // The checks are called directly here, not through RunPreCompile, so the test has to make the
    // scratch copy of the objects itself before the labels are checked.
    PreCompilePreparation(s.preparation).CopyObjectsToTemp();
    PreCompileChecks checks(s);
    checks.CheckMessages();
    checks.CheckLabels();
    // The object has no label, so its message rows name it by address: 01040003 is cabinet 01, DOV
    // address 04, device 0003. The order of the rows follows the order of the two calls above.
    EXPECT_EQ(Messages(), (V{"405: 01040003 is 2001 characters in length.",
                             "404: 01040003, Pixel width: 192 / 100 (Pixel width limit for Q-LCD).",
                             "100: Cabinet 1, Slot 2, Device 3, Hardware Layer , Device Type ",
                             "114: BOTH_DOORS, Group Address: 5"}));
    EXPECT_EQ(checks.Warnings(), 4);
}

// A label stored with a tab or a line end (an older project, an import), which no rule can name: the
// object's and the cabinet's are each named, the characters shown in the user's words.
TEST_F(PreCompileChecksTest, LabelsWithATabOrALineEndAreNamed) {
    Object(1, 7, 0, "Door\tA");
    Object(1, 8, 0, "Line1\r\nLine_2");
    // A label without such characters, which must give no row.
    Object(1, 9, 0, "Plain");
    Add("TAV_WORK", "CABINET.DB",
        {{"Cabinet Number", 2}, {"Cabinet Label", "Annex\nB"}, {"Cabinet Type", "Q-CAB"}});
    PreCompileSettings s;
    // Objects and cabinets have separate scratch copies, and both are needed because both label
    // checks run below.
    PreCompilePreparation preparation(s.preparation);
    preparation.CopyObjectsToTemp();
    preparation.CopyCabinetsToTemp();
    PreCompileChecks checks(s);
    checks.CheckLabels();
    checks.CheckCabinetLabels();
    const std::string hw = ", Hardware Layer , Device Type ";
    // "\r\n" is shown as one <line break>, just like the lone "\n" in the cabinet's label.
    EXPECT_EQ(Messages(), (V{"115: DOOR<tab>A, Cabinet 1, Slot 1, Device 7" + hw,
                             "115: LINE1<line break>LINE_2, Cabinet 1, Slot 1, Device 8" + hw,
                             "115: ANNEX<line break>B, Label of Cabinet 2"}));
    EXPECT_EQ(checks.Warnings(), 3);
    EXPECT_EQ(checks.Errors(), 0);
}

// Characters the project's code page cannot show (here the default's, CP1252), in a label or a message an
// older project or an import brought: each label and message entry that holds some is named with its
// object or cabinet and the characters, each once; a letter of the code page beyond ASCII is no such
// character. The panel database build would stop at them.
TEST_F(PreCompileChecksTest, CharactersTheCodePageCannotShowAreNamed) {
    // One character stands before and after another, so the label holds three but its row must
    // list two, in the order they first appear.
    Object(1, 7, 0, "Door \xE4\xB8\xAD\xF0\x9F\x94\xA5\xE4\xB8\xAD");
    Object(1, 8, 0, "Caf\xC3\xA9");
    // Entries 1 and 2 of the message are the location text and the abbreviation. Each gives a row
    // of its own, while the label "Stair" gives none.
    AddObjectWithMessage(4, "Stair", {"", "Hall \xF0\x9F\x94\xA5", "\xD7\xA9", ""});
    Add("TAV_WORK", "CABINET.DB",
        {{"Cabinet Number", 2}, {"Cabinet Label", "Annex \xE4\xB8\xAD"}, {"Cabinet Type", "Q-CAB"}});
    PreCompileSettings s;
    s.locationLimits = [] { return std::vector<LocationLimit>{}; };
    PreCompilePreparation preparation(s.preparation);
    preparation.CopyObjectsToTemp();
    preparation.CopyCabinetsToTemp();
    PreCompileChecks checks(s);
    checks.CheckMessages();
    checks.CheckLabels();
    checks.CheckCabinetLabels();
    const std::string cp = " cannot be shown in the project's code page (CP1252).";
    EXPECT_EQ(Messages(),
              (V{"116: Stair, Location Text: \"\xF0\x9F\x94\xA5\"" + cp,
                 "116: Stair, Abbreviation: \"\xD7\xA9\"" + cp,
                 "116: DOOR \xE4\xB8\xAD\xF0\x9F\x94\xA5\xE4\xB8\xAD, Cabinet 1, Slot 1, Device 7, Hardware "
                 "Layer , Device Type : \"\xE4\xB8\xAD\" and \"\xF0\x9F\x94\xA5\"" +
                     cp,
                 "116: ANNEX \xE4\xB8\xAD, Label of Cabinet 2: \"\xE4\xB8\xAD\"" + cp}));
    EXPECT_EQ(checks.Warnings(), 4);
    EXPECT_EQ(checks.Errors(), 0);
}

// Tav Index 1 is used because objects with index 0 are left out of the duplicate check. All second
// labels are in slot 2, so each expected row can be told from its partner in slot 1.
TEST_F(PreCompileChecksTest,
       DuplicateLabelsAmongManyObjectsAreFoundInLabelOrderAndACancelWhileReadingLogsNothing) {
    // Each label twice, differing in case only: the first of each pair added before every second, and the
    // pairs in an order their labels do not follow. The second of each pair is the duplicate.
    constexpr int kPairs = 600;
    // The map sorts by text, so "ZONE#10" comes before "ZONE#2", which is the order the log must
    // have. For k = 5 the row is "200: ZONE_5, Cabinet 1, Slot 2, Device 6" and so on.
    std::map<std::string, std::string> expected;  // by the label as the compiler compares it
    for (int k = kPairs - 1; k >= 0; --k) Object(1, 1000 + k, 1, ("Zone_" + std::to_string(k)).c_str());
    for (int k = kPairs - 1; k >= 0; --k) {
        Object(2, k + 1, 1, ("ZONE_" + std::to_string(k)).c_str());
        expected["ZONE#" + std::to_string(k)] = "200: ZONE_" + std::to_string(k) +
                                                ", Cabinet 1, Slot 2, Device " + std::to_string(k + 1) +
                                                ", Hardware Layer , Device Type ";
    }
    PreCompileSettings s;
    PreCompilePreparation(s.preparation).CopyObjectsToTemp();
    struct Stop {};
    {
        // A full check ticks twice, so this one is stopped at its last tick. The log must still be
        // empty, which means that no duplicate is logged while objects are being read; it also
        // leaves a clean start for the second check.
        PreCompileChecks checks(s);
        int ticks = 0;
        checks.tick = [&] {
            if (++ticks == 2) throw Stop{};
        };
        EXPECT_THROW(checks.CheckLabels(), Stop);
        EXPECT_TRUE(Log().empty());
    }
    PreCompileChecks checks(s);
    int ticks = 0;
    checks.tick = [&] { ++ticks; };
    checks.CheckLabels();
    EXPECT_EQ(ticks, 2);  // 1,200 objects read
    V want;
    for (const auto& [label, row] : expected) want.push_back(row);
    EXPECT_EQ(Messages(), want);
    EXPECT_EQ(checks.Errors(), kPairs);
}

// The old row stays and is counted. Answering No ends with kPreCompileDone after the messages have
// been shown; answering Yes goes to the compiler without showing them, so shown_ keeps its one
// entry.
TEST_F(PreCompileChecksTest, AnUnchangedProjectOnlyCountsTheLastRunsRows) {
    LogCompilerMessage("TAV_WORK", kPriorityWarning, "old", kTypePrecompile, 100);
    modified_ = false;
    prompt_.ExpectMessage("1 warning messages and 0 error messages found.\r\n Continue with rules compile?",
                          ui::ModalResult::No);
    // Starting from -1 proves that the run sets both counts, including the one that ends as 0.
    int errors = -1, warnings = -1;
    EXPECT_EQ(Run(errors, warnings), kPreCompileDone);
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(Messages(), V{"100: old"});  // kept, nothing rewritten
    EXPECT_EQ(shown_.size(), 1u);
    EXPECT_EQ(compiles_, 0);

    // Yes compiles, and a compiler that stopped turns into 5.
    prompt_.ExpectMessageContaining("Continue with rules compile?", ui::ModalResult::Yes);
    compilerResult_ = kResultStopped;
    EXPECT_EQ(Run(errors, warnings), kPreCompileCompilerStopped);
    EXPECT_EQ(compiles_, 1);
    EXPECT_EQ(shown_.size(), 1u);
}

TEST_F(PreCompileChecksTest, NoFindingsCompileAtOnceAndCancelStopsWithoutTheFlag) {
    Add("TAV_WORK", "DOV.DB",
        {{"Cabinet Number", 1},
         {"Slot Position", 1},
         {"Function Flag", "A"},
         {"Rail Segment", 1},
         {"DOV Type", "Q-LCD"}});
    // The detector's Routing Index 1 leads to this routing, whose matrix is not empty, and so to
    // the Q-LCD module above. Without it the detector would give a 230 row and the project would
    // have a finding.
    Add("TAV_WORK", "ROUTING.DB",
        {{"Routing ID", 1},
         {"Routing Label", "ToLcd"},
         {"Routing Matrix", db::Bytes{1, 0, 0, 0, 0, 0, 0, 0}}});
    Object(1, 2, 10, "Smoke_1", 1);
    compilerResult_ = kResultBuildAll;
    int errors = 0, warnings = 0;
    // No message is expected beforehand, as a run without findings asks nothing. The compiler's
    // kResultBuildAll is returned unchanged, unlike kResultStopped, which is turned into another
    // value.
    EXPECT_EQ(Run(errors, warnings), kResultBuildAll);
    EXPECT_EQ(errors + warnings, 0);
    EXPECT_FALSE(Flag());

    // The finished run left the flag false. Setting it to true makes a write by the cancelled run
    // visible, and steps_ must go back to 0 because it still holds the first run's count.
    db::Query("TAV_WORK", "UPDATE PV_PROJ SET \"PreCompile Flag\" = 1").ExecSQL();
    steps_ = 0;
    cancelAtStep_ = 2;
    EXPECT_EQ(Run(errors, warnings), kPreCompileStopped);
    EXPECT_TRUE(Flag());  // not written by a cancelled run
    EXPECT_EQ(compiles_, 1);
}

}  // namespace
}  // namespace qor::rules
