// The rule compiler run: loading, the syntax pass with its logged diagnostics, warnings and the stop
// request, the delay limits, and the modal results of its closing questions.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/Preferences.h"
#include "core/ProgramException.h"
#include "platform/db/Errors.h"
#include "rules/RulesFixture.h"

namespace qor::rules {
namespace {

using test::RulesFixture;
using ui::ModalResult;

// Runs a RuleCompileRun over rules texts the tests write and checks the modal result, the logged
// rows and the RULE.DB table it leaves. The compiling stages are doubles built on
// NoCompilerStages, so a test can put warnings, rows, findings or a database error into the run
// without real compiling. A test writes the rules file and queues the boxes it expects with their
// answers before it starts the run. Run gives back the result or lets an error out, while
// RunAndReport turns the error into a message box and a stopped result.
class RuleCompileRunTest : public RulesFixture {
  protected:
    // A created run over `stages`, which the fixture keeps as long as the run.
    RuleCompileRun& MakeRun(std::unique_ptr<ICompileStages> stages, RuleCompileSettings settings) {
        // The old run was built on the old stages, so it has to go before the assignment below
        // destroys them.
        run_.reset();
        stages_ = std::move(stages);
        run_ = std::make_unique<RuleCompileRun>(ui_, *stages_, std::move(settings));
        run_->Create();
        return *run_;
    }
    // Without an argument the stages compile nothing, which leaves loading, the syntax pass and
    // the closing questions to be tested alone.
    int RunWith(std::unique_ptr<ICompileStages> stages = std::make_unique<NoCompilerStages>()) {
        return MakeRun(std::move(stages), Settings()).Run();
    }
    // One object serves every run of a test, so what it has recorded belongs to the test and not
    // to a single run.
    PromptCompileUi ui_;
    std::unique_ptr<ICompileStages> stages_;
    // Declared after stages_, so it is destroyed first and does not outlive the stages it refers
    // to.
    std::unique_ptr<RuleCompileRun> run_;
};

// The input side of every rule warns twice, then about a version.
class ThreeWarningsStages final : public NoCompilerStages {
  public:
    bool CompileInputs(RuleCompileRun& run, const ParsedRule& rule) override {
        // The texts carry the rule's label, so a test can tell from a box which rule raised it.
        run.ReportWarning(501, "first of " + rule.label);
        run.ReportWarning(502, "second of " + rule.label);
        run.ReportVersionWarning(503, "version of " + rule.label);
        return false;
    }
};

// Input rows for one device and `delays` delay outputs of the same rule.
class DelayStages final : public NoCompilerStages {
  public:
    explicit DelayStages(int delays) : delays_(delays) {}
    bool CompileInputs(RuleCompileRun& run, const ParsedRule&) override {
        // Cabinet 1, slot 2, device 3 are the numbers the delay warning must quote, so the row and
        // the text expected in DelayLimitsPerInputResponse change together.
        test::RulesFixture::Add("TAV_WORK", "RULE_IN.DB",
                                {{"Rule Sequence", run.CurrentRuleSequence()},
                                 {"Rule ID", run.NextRuleId()},
                                 {"N Value", 0},
                                 {"Cabinet Number", 1},
                                 {"Slot Position", 2},
                                 {"Device Address", 3},
                                 {"Function Flag", "L"},
                                 {"Map Response", 2}});
        // False does not end the rule: the delay outputs below are still compiled and counted.
        return false;
    }
    void CompileOutputs(RuleCompileRun& run, const ParsedRule&, int) override {
        // The commands go round 21, 22, 23. With 30 delays there are ten rows of each, so the
        // limit of 30 is met only when the three are counted together. The Rule ID is the counter
        // less one, the ID that CompileInputs has just taken.
        for (int i = 0; i < delays_; ++i)
            test::RulesFixture::Add("TAV_WORK", "RO_PATRN.DB",
                                    {{"Rule Sequence", run.CurrentRuleSequence()},
                                     {"Rule ID", run.RuleIdCounter() - 1},
                                     {"Sequence Number", i + 1},
                                     {"Object Command", 21 + i % 3}});
        // The input row has N Value 0, so bit 0 marks that value as having outputs.
        run.NValueOutputs().SetBit(0, true);
    }

  private:
    int delays_;
};

// Input rows for N = 1 and 2, and outputs for N = 1 only.
class MissingNValueStages final : public NoCompilerStages {
  public:
    bool CompileInputs(RuleCompileRun& run, const ParsedRule&) override {
        // Each N value takes a Rule ID of its own, as the inputs of an N statement do.
        for (int n : {1, 2})
            test::RulesFixture::Add("TAV_WORK", "RULE_IN.DB",
                                    {{"Rule Sequence", run.CurrentRuleSequence()},
                                     {"Rule ID", run.NextRuleId()},
                                     {"N Value", n}});
        // The one double here that returns true, and the one whose rule has an N range.
        return true;
    }
    void CompileOutputs(RuleCompileRun& run, const ParsedRule&, int) override {
        // Bit 2 stays clear although an input row with N = 2 exists; that gap is what the run must
        // find.
        run.NValueOutputs().SetBit(1, true);
    }
};

// A stage that meets a table the engine will not let it use.
class BusyTableStages final : public NoCompilerStages {
  public:
    bool CompileInputs(RuleCompileRun&, const ParsedRule&) override {
        // The table name and the engine's text are separate arguments, and the message the user
        // gets is put together from both.
        throw db::EDatabaseError("AND.DB", "the table cannot be released during a transaction");
    }
};

// Post-compile analyses with the given findings.
class FindingStages final : public NoCompilerStages {
  public:
    // The pair holds the number of correlation errors first and of correlation warnings second:
    // {0, 3} is told as three warnings, {2, 0} as two errors.
    FindingStages(int duplicates, std::pair<int, int> correlation)
        : duplicates_(duplicates), correlation_(correlation) {}
    int CheckDuplicateAccountMessages(RuleCompileRun&) override { return duplicates_; }
    std::pair<int, int> CheckCorrelation(RuleCompileRun&) override { return correlation_; }

  private:
    int duplicates_;
    std::pair<int, int> correlation_;
};

// Holds a comment before the first rule, a rule over two lines and a comment inside a rule, so the
// stored texts show what loading does with each.
constexpr const char* kGoodRules =
    "{ the sample project }\r\n"
    "[Smoke 3] ALARM 'ZONE_3*':\r\n"
    "   ON 'BELL_3*';\r\n"
    "[Reset] SYSTEMRESET: SILENCE;\r\n"
    "[Two] SWITCH 'KEY_1': ON 'A', { note } OFF 'B';\r\n";

TEST_F(RuleCompileRunTest, GoodRulesAreStoredInFileOrderAndTheSuccessQuestionDecides) {
    WriteRules(kGoodRules);
    // Answering No takes neither build, and the result is then the plain kResultCompiled.
    ExpectQorMessage("Rule Compilation has completed successfully!", static_cast<int>(ModalResult::No), 0);
    EXPECT_EQ(RunWith(), kResultCompiled);

    db::Table rule("TAV_WORK", "RULE.DB");
    rule.Open();
    std::vector<std::string> labels, texts;
    for (rule.First(); !rule.Eof(); rule.Next()) {
        labels.push_back(rule.FieldByName("Rule Label").AsString());
        texts.push_back(rule.FieldByName("Rule Text").AsString());
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"Smoke 3", "Reset", "Two"}));
    // The line end inside the rule is stored as a single carriage return; the line feed of the
    // file is dropped.
    EXPECT_EQ(texts[0], "[Smoke 3] ALARM 'ZONE_3*':\r   ON 'BELL_3*';");
    // The comment is cut out but the blanks on both sides of it stay, which leaves two blanks
    // before OFF.
    EXPECT_EQ(texts[2], "[Two] SWITCH 'KEY_1': ON 'A',  OFF 'B';");
    // The comment ahead of the first rule is not logged as stray text, unlike the bare word in
    // LoadFindingsAreAllLoggedAndStopTheCompile.
    EXPECT_TRUE(Log().empty());
}

TEST_F(RuleCompileRunTest, EveryRuleOfALargeFileIsStoredWithItsSequenceLabelAndText) {
    // More rules than one insert takes: whole groups of rows and the remainder are both stored.
    std::string file;
    // 37 is prime, so whatever number of rows from 2 to 36 goes into one insert, a remainder is
    // left over.
    for (int i = 1; i <= 37; ++i) file += "[R" + std::to_string(i) + "] SYSTEMRESET: SILENCE;\r\n";
    WriteRules(file);
    ExpectQorMessage("Rule Compilation", static_cast<int>(ModalResult::No));
    EXPECT_EQ(RunWith(), kResultCompiled);

    db::Table rule("TAV_WORK", "RULE.DB");
    rule.Open();
    int n = 0;
    for (rule.First(); !rule.Eof(); rule.Next()) {
        ++n;
        const std::string label = "R" + std::to_string(n);
        // Sequences start at 1 and follow the file, so row n must be the rule labelled Rn.
        EXPECT_EQ(rule.FieldByName("Rule Sequence").AsInteger(), n);
        EXPECT_EQ(rule.FieldByName("Rule Label").AsString(), label);
        EXPECT_EQ(rule.FieldByName("Rule Text").AsString(), "[" + label + "] SYSTEMRESET: SILENCE;");
    }
    // Without this count an empty or short table would pass, since the loop checks only the rows
    // it meets.
    EXPECT_EQ(n, 37);
}

TEST_F(RuleCompileRunTest, TheSuccessQuestionsAnswersAreTheResult) {
    WriteRules(kGoodRules);
    ExpectQorMessage("Rule Compilation", static_cast<int>(ModalResult::All));
    EXPECT_EQ(RunWith(), kResultBuildAll);
    ExpectQorMessage("Rule Compilation", static_cast<int>(ModalResult::Yes));
    EXPECT_EQ(RunWith(), kResultBuildCpu);
    // Closing the box has a result of its own, apart from the No that gives kResultCompiled.
    ExpectQorMessage("Rule Compilation", static_cast<int>(ModalResult::Cancel));  // the close box
    EXPECT_EQ(RunWith(), kResultQuestionClosed);
    // No box is queued for the run below: with the preference at 2 the result comes without the
    // question.
    core::TPreference().SetIntPreference("AfterRuleSpecial", 2);
    EXPECT_EQ(RunWith(), kResultBuildAll);
}

TEST_F(RuleCompileRunTest, TenBadRulesGiveTenNumberedDiagnosticsWithTheirLines) {
    std::string text;
    const char* bad[] = {
        "[E1] XYZZY 'A': ON 'B';",            // 320 unknown event
        "[E2] ALARM 'A' ON 'B';",             // 300 no colon
        "[E3] ALARM 'A': FLY 'B';",           // 370
        "[E4] ALARM 'A': ON 'B' 'C';",        // 300
        "[E5] ALARM '': ON 'B';",             // 340
        "[E6] ALARM 'A':\r\n ACT -MED 'B';",  // 350, on the rule's second line
        "[E7] ALARM 'A': ;",                  // -1
        "[E8] A 'A': ON 'B';",                // 320 short word
        "[E9] ALARM X 'A': ON 'B';",          // 330
        "[E10] ALARM 'A': TIMER 1:2:3:4;",    // 300
    };
    // Each bad rule is followed by a good one, which shows that the pass picks up again after an
    // error. The good labels use the length of the text so far; it grows with each round, so no
    // label repeats and the duplicate check stays out of the way.
    for (const char* r : bad)
        text += std::string(r) + "\r\n[ok" + std::to_string(text.size()) + "] SYSTEMRESET: SILENCE;\r\n";
    WriteRules(text);
    // Cancel declines the report, so no preview is counted at the end of the test; the OK in the
    // next test opens one.
    prompt_.ExpectMessage(std::string(kSyntaxErrorsMessage), ModalResult::Cancel).Kind(ui::MsgKind::Error);
    EXPECT_EQ(RunWith(), kResultStopped);
    // The numbers come in file order, one for each bad rule and none for the good ones between
    // them.
    EXPECT_EQ(LoggedNumbers(), (std::vector<int>{320, 300, 370, 300, 340, 350, -1, 320, 330, 300}));
    const auto log = Log();
    for (const auto& row : log) {
        EXPECT_EQ(row.priority, 1);
        EXPECT_EQ(row.type, "Rule Compile");
    }
    EXPECT_EQ(log[0].description, "Invalid Event Type (XYZZY) specified for Rule [E1]\r\nLine 1");
    EXPECT_EQ(log[5].description.substr(log[5].description.size() - 9), "\r\nLine 12");
    EXPECT_EQ(run_->Diagnostics().size(), 10u);
    EXPECT_EQ(ui_.reportPreviews, 0);
}

TEST_F(RuleCompileRunTest, LoadFindingsAreAllLoggedAndStopTheCompile) {
    // The stray word gives 403 and the overlong label 312. The bodies X:Y; add no rows, because
    // findings of the load end the run before the syntax pass.
    WriteRules(
        "stray\r\n[ok] SYSTEMRESET: SILENCE;\r\n[a long label of more than forty characters!] X:Y;\r\n[ok2] "
        "X:Y;");
    prompt_.ExpectMessage(std::string(kSyntaxErrorsMessage), ModalResult::OK);
    EXPECT_EQ(RunWith(), kResultStopped);
    EXPECT_EQ(LoggedNumbers(), (std::vector<int>{403, 312}));
    EXPECT_EQ(Log()[1].description.substr(Log()[1].description.size() - 8), "\r\nLine 3");
    EXPECT_EQ(ui_.reportPreviews, 1);
}

TEST_F(RuleCompileRunTest, DuplicateAndIncompleteFilesStopWithTheirBoxes) {
    WriteRules("[R1] SYSTEMRESET: SILENCE;\r\n[R1] SYSTEMRESET: SILENCE;");
    prompt_.ExpectMessage("Duplicate Rule Label! (R1)").Kind(ui::MsgKind::Error);
    EXPECT_EQ(RunWith(), kResultStopped);
    // The last rule has no closing semicolon, which makes the file incomplete.
    WriteRules("[R1] SYSTEMRESET: SILENCE;\r\n[R2] SYSTEMRESET: SILENCE");
    prompt_.ExpectMessage(std::string(kIncompleteFileMessage));
    EXPECT_EQ(RunWith(), kResultStopped);
    // Each run starts from empty rule tables.
    db::Table rule("TAV_WORK", "RULE.DB");
    rule.Open();
    // The one row is the complete R1 of the second file; the unfinished R2 is not stored.
    EXPECT_EQ(rule.RecordCount(), 1);
}

TEST_F(RuleCompileRunTest, TheIniSettingLetsDuplicateLabelsThrough) {
    qor::test::TempDir config;
    const char* before = std::getenv("TAV_CONFIG_DIR");
    // Copied at once, because a later setenv may overwrite the string getenv points to. Afterwards
    // the pointer is used only to tell whether the variable was set.
    const std::string saved = before ? before : "";
    ::setenv("TAV_CONFIG_DIR", config.Path().c_str(), 1);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the run reads it.
    std::ofstream(config / "TAV.INI") << "[Rules Compile]\nSkipLabelCheck=1\n";
    WriteRules("[R1] SYSTEMRESET: SILENCE;\r\n[R1] SYSTEMRESET: SILENCE;");
    ExpectQorMessage("Rule Compilation", static_cast<int>(ModalResult::No));
    RuleCompileSettings settings = Settings();
    // An explicit value in the settings would decide; with it empty, the run takes SkipLabelCheck
    // from TAV.INI.
    settings.skipLabelCheck.reset();
    EXPECT_EQ(MakeRun(std::make_unique<NoCompilerStages>(), settings).Run(), kResultCompiled);
    // The environment belongs to the whole process, so later tests would see the temporary
    // directory if it were not put back.
    if (before)
        ::setenv("TAV_CONFIG_DIR", saved.c_str(), 1);
    else
        ::unsetenv("TAV_CONFIG_DIR");
    db::Table rule("TAV_WORK", "RULE.DB");
    rule.Open();
    EXPECT_EQ(rule.RecordCount(), 2);
}

TEST_F(RuleCompileRunTest, WithoutARulesFileTheUserIsAsked) {
    // No leaves the compile stopped, with finding 400 logged at priority 2 where the syntax errors
    // have 1.
    ExpectQorMessage("There are no rules to compile!\r\n\r\nWould you like to perform",
                     static_cast<int>(ModalResult::No), 30);
    EXPECT_EQ(RunWith(), kResultStopped);
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].number, 400);
    EXPECT_EQ(Log()[0].priority, 2);
    EXPECT_EQ(Log()[0].description, "There are no rules to compile!");

    // Yes, or a count-down that runs out, go on to the closing question.
    ExpectQorMessage("There are no rules", kResultTimedOut);
    // This run shows two boxes, and they are queued in the order they come.
    ExpectQorMessage("Rule Compilation", static_cast<int>(ModalResult::No));
    EXPECT_EQ(RunWith(), kResultCompiled);

    // With this preference neither box is shown and the result is the CPU build. The log is empty
    // too, so the earlier 400 is gone and is not written again.
    core::TPreference().SetBoolPreference("AutoConvertAfterCompile", true);
    EXPECT_EQ(RunWith(), kResultBuildCpu);
    EXPECT_TRUE(Log().empty());
}

TEST_F(RuleCompileRunTest, WarningModesDecideWhichBoxesAreShownButEveryRowIsWritten) {
    // Three boxes are shown for six warnings. In R1 the first is shown and quiets the rest of that
    // rule. In R2 boxes are shown again, until the answer to the second warning quiets the whole
    // compile.
    WriteRules("[R1] SYSTEMRESET: SILENCE;[R2] SYSTEMRESET: SILENCE;");
    prompt_.ExpectModal("TfmWarning", [](ui::IModalForm& f) {
        EXPECT_EQ(dynamic_cast<WarningRequest&>(f).text, "first of R1");
        return static_cast<ModalResult>(kWarnQuietForRule);
    });
    prompt_.ExpectModal("TfmWarning", [](ui::IModalForm& f) {
        EXPECT_EQ(dynamic_cast<WarningRequest&>(f).text, "first of R2");
        return static_cast<ModalResult>(kWarnShow);
    });
    prompt_.ExpectModal("TfmWarning", static_cast<ModalResult>(kWarnQuietForCompile));
    ExpectQorMessage("Rule Compilation", static_cast<int>(ModalResult::No));
    EXPECT_EQ(RunWith(std::make_unique<ThreeWarningsStages>()), kResultCompiled);
    // The version warning is written only when its box is shown: never here.
    EXPECT_EQ(LoggedNumbers(), (std::vector<int>{501, 502, 501, 502}));
}

TEST_F(RuleCompileRunTest, StopCompileEndsTheRunWithItsNumber) {
    WriteRules("[R1] SYSTEMRESET: SILENCE;");
    prompt_.ExpectModal("TfmWarning", static_cast<ModalResult>(kWarnStop));
    prompt_.ExpectMessage("User Aborted Rules Compile!").Kind(ui::MsgKind::Error);
    // Run would let the abort out as an error; RunAndReport shows it and returns the stopped
    // result. The warning that was answered is logged as 501 ahead of the abort, 302.
    EXPECT_EQ(MakeRun(std::make_unique<test::OneWarningStages>(), Settings()).RunAndReport(), kResultStopped);
    EXPECT_EQ(LoggedNumbers(), (std::vector<int>{501, 302}));
    EXPECT_EQ(Log()[1].type, "Rule Compile");
}

TEST_F(RuleCompileRunTest, DelayLimitsPerInputResponse) {
    WriteRules("[R1] SYSTEMRESET: SILENCE;");
    ExpectQorMessage("Rule Compilation", static_cast<int>(ModalResult::No));
    // 29 is the highest count that passes without a warning.
    EXPECT_EQ(RunWith(std::make_unique<DelayStages>(29)), kResultCompiled);
    EXPECT_TRUE(Log().empty());

    prompt_.ExpectModal("TfmWarning", [](ui::IModalForm& f) {
        EXPECT_EQ(
            dynamic_cast<WarningRequest&>(f).text,
            "The following object has too many delays in it's Activation response (>=30) to guarantee an "
            "accurate network reconcile!\r\nCabinet: 1 Slot: 2 Device: 3");
        return static_cast<ModalResult>(kWarnShow);
    });
    ExpectQorMessage("Rule Compilation", static_cast<int>(ModalResult::No));
    EXPECT_EQ(RunWith(std::make_unique<DelayStages>(30)), kResultCompiled);
    EXPECT_EQ(LoggedNumbers(), std::vector<int>{111});

    // 60 delays are an error, not a warning, so no warning box is queued. Run is called directly
    // to see the error's number.
    MakeRun(std::make_unique<DelayStages>(60), Settings());
    try {
        run_->Run();
        FAIL() << "no error";
    } catch (const core::EGeneralTavError& e) {
        EXPECT_EQ(e.GetErrorNumber(), 360);
    }
    // The result must be set even when Run ends with an exception, because a caller may read it
    // from the object.
    EXPECT_EQ(run_->ModalResult(), kResultStopped);
}

TEST_F(RuleCompileRunTest, AnNValueWithoutOutputsIs344) {
    WriteRules("[N rule] ALARM 'Z<1-2>': ON 'L<N>';");
    prompt_.ExpectMessage("Rule [N rule] does not have any valid outputs for N = 2");
    // The rows for N = 1 have their outputs, so the message names just the value that lacks them.
    EXPECT_EQ(MakeRun(std::make_unique<MissingNValueStages>(), Settings()).RunAndReport(), kResultStopped);
    EXPECT_EQ(LoggedNumbers(), std::vector<int>{344});
}

// A table the compile cannot take stops it with a message that names the table and says what to do, not
// with the engine's text alone.
TEST_F(RuleCompileRunTest, ATableTheCompileCannotTakeIsToldByName) {
    WriteRules("[R1] SYSTEMRESET: SILENCE;");
    prompt_
        .ExpectMessage(
            "The rules could not be compiled: the table AND.DB could not be used (the table cannot be "
            "released during a transaction). Close the project's other windows and compile again.")
        .Kind(ui::MsgKind::Error);
    EXPECT_EQ(MakeRun(std::make_unique<BusyTableStages>(), Settings()).RunAndReport(), kResultStopped);
}

TEST_F(RuleCompileRunTest, CorrelationFindingsAskToViewThem) {
    WriteRules("[R1] SYSTEMRESET: SILENCE;");
    ExpectQorMessage(
        "2 CMS Message Warnings and 3 Input/Output Correlation Warnings were found.\r\n View warnings?",
        static_cast<int>(ModalResult::Yes), 0);
    // Yes opens the messages in place of a build, so the result is stopped although the rules did
    // compile.
    EXPECT_EQ(RunWith(std::make_unique<FindingStages>(2, std::pair{0, 3})), kResultStopped);
    EXPECT_EQ(ui_.messageFilters, std::vector<std::string>{std::string(kCorrelationFilter)});
}

TEST_F(RuleCompileRunTest, CorrelationErrorsInMarketsThreeAndFourStopWithoutAQuestion) {
    WriteRules("[R1] SYSTEMRESET: SILENCE;");
    // The preference covers warnings; the two errors must come through in spite of it.
    core::TPreference().SetBoolPreference("IgnoreCorrelationWarnings", true);
    RuleCompileSettings settings = Settings();
    settings.isMarket3or4 = [] { return true; };
    prompt_.ExpectModal("TfMsgDlg", [](ui::IModalForm& f) {
        // The cast is to a reference, so a form of another type throws here and does not pass
        // unnoticed.
        auto& q = dynamic_cast<QorMessageRequest&>(f);
        EXPECT_EQ(q.text, "2 Input/Output Correlation Errors were found.");
        EXPECT_EQ(q.kind, ui::MsgKind::Error);
        EXPECT_EQ(q.seconds, 30);
        return ModalResult::OK;
    });
    EXPECT_EQ(MakeRun(std::make_unique<FindingStages>(0, std::pair{2, 0}), settings).Run(), kResultStopped);
    // The messages are opened without a question, since the box only tells of the errors.
    EXPECT_EQ(ui_.messageFilters.size(), 1u);
}

}  // namespace
}  // namespace qor::rules
