// The rule compiler run.
#include "rules/RuleCompileRun.h"

#include <exception>

#include "core/CompileObjectRows.h"
#include "core/DamagedTableText.h"
#include "core/ModuleTypes.h"
#include "core/Preferences.h"
#include "core/ProgramException.h"
#include "core/ProjectData.h"
#include "core/RuleCompileOutput.h"
#include "core/SharedTableFields.h"
#include "core/market/MarketDefinition.h"
#include "platform/db/Errors.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/fs/FileNames.h"
#include "rules/CompilerLog.h"
#include "rules/RuleKeywords.h"
#include "rules/RuleStore.h"

namespace qor::rules {

namespace cabinetfield = core::cabinetfield;

namespace {

// Sizes the bit set that tells CompileRule which N values of a rule received outputs. N values at
// or past the set's bit count are treated as having no outputs, so a smaller number here would
// make rules with high N values fail.
constexpr int kNValueBits = 65535;

constexpr std::string_view kSuccessQuestion =
    "Rule Compilation has completed successfully!\r\n\r\nSelect 'Yes' to perform Q-CPU DB Conversion.\r\n"
    "Select 'All' to perform DB Conversion on all DOVs.\r\nSelect 'No' to perform no DB Conversion at this "
    "time.";
constexpr std::string_view kAcknowledgeWarning =
    "Some or all ACKNOWLEDGE rules in this project will not work correctly due to the selected Marketplace!";

// Matches the whole value, not its separate bits: 8 gives "Alarm Verification", while a
// combination such as 3 gives an empty name and not two names. VerifyResponses puts the result
// into the middle of its message.
std::string ResponseName(std::int64_t mapResponse) {
    switch (mapResponse) {
        case 1:
            return "Trouble";
        case 2:
            return "Activation";
        case 4:
            return "Acknowledgment";
        case 8:
            return "Alarm Verification";
        case 16:
            return "Relay Confirmation";
        case 32:
            return "Pre-Alarm";
        case 64:
            return "Service";
        case 128:
            return "Maintenance";
        default:
            return "";
    }
}

}  // namespace

namespace {

// Copies sequence and text of the stored rules into memory in the order the table returns them.
// ForEachStoredRule keeps the copy, so the syntax check and the compile walk the same rows in the
// same order.
std::vector<StoredRuleRow> ReadRules(std::string_view database, db::Session& session) {
    std::vector<StoredRuleRow> rows;
    db::Table t(database, "RULE.DB", session);
    t.SetReadOnly(true);
    t.Open();
    auto& sequence = t.FieldByName("Rule Sequence");
    auto& text = t.FieldByName("Rule Text");
    for (t.First(); !t.Eof(); t.Next())
        rows.push_back(StoredRuleRow{static_cast<int>(sequence.AsInteger()), text.AsString()});
    return rows;
}

}  // namespace

// --- a run without a compiler ---

std::vector<int> NoCompilerStages::InputNValues(RuleCompileRun& run) const {
    // Reads back the RULE_IN rows of the rule being compiled, so its input rows must be written
    // and CurrentRuleSequence set before the call. The values come distinct and ascending; an
    // empty list makes CompileRule leave the rule without compiling outputs.
    std::vector<int> values;
    db::Query q(run.Session());
    q.SetDatabaseName(run.Settings().workDatabase);
    q.SetSQL("SELECT DISTINCT \"N Value\" FROM RULE_IN WHERE \"Rule Sequence\" = ? ORDER BY 1");
    q.SetParam(1, run.CurrentRuleSequence());
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) values.push_back(static_cast<int>(q.Fields(0).AsInteger()));
    return values;
}

// The join pairs each RULE_IN row with the RO_PATRN rows of the same Rule ID whose command is 21
// to 23, and counts the pairs per address and response. An address used once in each of two Rule
// IDs, with 20 and 15 such patterns, gets the count 35, which VerifyResponses warns about.
std::vector<ResponseDelays> NoCompilerStages::ResponseDelaysOfWrittenRows(RuleCompileRun& run) const {
    std::vector<ResponseDelays> delays;
    db::Query q(run.Session());
    q.SetDatabaseName(run.Settings().workDatabase);
    q.SetSQL(
        "SELECT a.\"Cabinet Number\", a.\"Slot Position\", a.\"Device Address\", a.\"Map Response\", "
        "COUNT(*) FROM RULE_IN a JOIN RO_PATRN b ON b.\"Rule ID\" = a.\"Rule ID\" "
        "WHERE b.\"Object Command\" >= 21 AND b.\"Object Command\" <= 23 "
        "GROUP BY 1, 2, 3, 4 ORDER BY 1, 2, 3, 4");
    q.Open();
    for (q.First(); !q.Eof(); q.Next())
        delays.push_back({q.Fields(0).AsInteger(), q.Fields(1).AsInteger(), q.Fields(2).AsInteger(),
                          q.Fields(3).AsInteger(), static_cast<int>(q.Fields(4).AsInteger())});
    return delays;
}

// --- the dialogs through the prompt service ---

int PromptCompileUi::QorMessage(const std::string& text, ui::MsgKind kind, ui::MsgButton buttons,
                                int seconds) {
    QorMessageRequest request;
    request.text = text;
    request.kind = kind;
    request.buttons = buttons;
    request.seconds = seconds;
    return static_cast<int>(ui::Prompt().RunModal(request));
}

ui::ModalResult PromptCompileUi::MessageDlg(const std::string& text, ui::MsgKind kind,
                                            ui::MsgButton buttons) {
    return ui::Prompt().MessageDlg(text, kind, buttons);
}

int PromptCompileUi::ShowWarning(const std::string& text) {
    WarningRequest request;
    request.text = text;
    return static_cast<int>(ui::Prompt().RunModal(request));
}

void PromptCompileUi::Beep() { ui::Prompt().Beep(); }

// Keeps just the filter, in call order, in messageFilters; the first two arguments are not used.
void PromptCompileUi::ShowCompileMessages(const std::string&, const std::string&, const std::string& filter) {
    messageFilters.push_back(filter);
}

void PromptCompileUi::PreviewCompilerReport() { ++reportPreviews; }

// --- the run ---

RuleCompileRun::RuleCompileRun(ICompileUi& ui, ICompileStages& stages, RuleCompileSettings settings,
                               db::Session& session)
    : ui_(ui),
      stages_(stages),
      settings_(std::move(settings)),
      session_(session),
      nValueOutputs_(kNValueBits) {}

RuleCompileRun::~RuleCompileRun() = default;

// Must run before Run: it puts the empty output tables in place and fills the keyword table, the
// market flags and the CPU version that the compile reads. Run itself sets none of these, and
// CheckSyntax dereferences the keywords without a test.
void RuleCompileRun::Create() {
    const auto workDir = session_.ResolveDirectory(settings_.workDatabase);
    const auto globalDir = session_.ResolveDirectory(settings_.globalDatabase);
    // A directory given in the settings wins; otherwise the rule file is looked for beside the
    // work tables.
    if (settings_.workDirectory.empty()) settings_.workDirectory = workDir;
    const auto skeleton = fs::ResolveNoCase(globalDir, "SKELETON");
    // From here until the last row is written the output tables are not whole (RuleCompileOutput.h).
    core::MarkRuleCompileStarted(workDir);
    // Replaces the previous compile's output with the skeleton tables, so no old row can mix with
    // the new ones. The started mark above has to come first, because a failure during these
    // copies already leaves the output incomplete.
    for (const char* table : {"RULE_IN.DB", "RULE.DB", "RO_DEV.DB", "RO_PATRN.DB"})
        db::CopyTable(fs::ResolveNoCase(skeleton, table), fs::ResolveNoCase(workDir, table), session_);

    // The analysis flags of the scratch objects are set again by this compile's analyses.
    const auto tempObjects = session_.ResolveTablePath(settings_.tempDatabase, "OBJECT.DB");
    // A project whose scratch objects have not been built yet has no such table, and then there
    // are no flags to clear.
    if (std::filesystem::exists(tempObjects))
        core::ClearScratchAnalysisFlags(settings_.tempDatabase, session_);

    acknowledge_ = false;
    warningMode_ = kWarnShow;
    // Keywords handed in through the settings are kept; the library table is the fallback.
    if (!settings_.keywords)
        settings_.keywords = std::make_shared<TableRuleKeywords>(settings_.globalDatabase, session_);
    if (settings_.marketCompileFlags) {
        marketFlags_ = settings_.marketCompileFlags();
    } else {
        // Only the acknowledge note depends on these flags; a market definition that cannot be read
        // leaves them clear, so the note is shown rather than a working compile refused.
        try {
            auto market = core::TMarketPlaceDefinition::CreateDefault();
            market->LoadForProject();
            // Packs the four flags into bits 1, 2, 4 and 8. All four set give 15, the one value
            // with which CompileRules omits the acknowledge note; flags 0 and 2 alone give 5, so
            // the note can appear.
            marketFlags_ = (market->GetCompileFlag0() ? 1 : 0) | (market->GetCompileFlag1() ? 2 : 0) |
                           (market->GetCompileFlag2() ? 4 : 0) | (market->GetCompileFlag3() ? 8 : 0);
        } catch (const std::exception&) {
            marketFlags_ = 0;
        }
    }
    ReadCpuVersion(false);
}

// Looks up the library row for the code version of cabinet 1 and derives one of two flags from its
// "Recommended" number. Create calls it with false for cpuVersion_ and newerCpu_, Run with true
// for mediumPriority_. A number of 33000 sets mediumPriority_ but not newerCpu_; with no row the
// number stays 0 and the flag is cleared.
void RuleCompileRun::ReadCpuVersion(bool setMedium) {
    int recommended = 0;
    try {
        db::Query q(session_);
        q.SetDatabaseName(settings_.workDatabase);
        q.SetSQL("SELECT a.\"Version\", a.\"Recommended\" FROM \":" + settings_.globalDatabase +
                 ":MVERSION.DB\" a, \"CABINET.DB\" b WHERE a.\"Association\" = ?1 AND a.\"Data Type\" = 0 "
                 "AND a.\"Version\" = b." +
                 cabinetfield::kCcuCodeVersion + " AND b." + cabinetfield::kCabinetNumber + " = ?2");
        q.SetParam(1, core::moduletype::kCpu);
        q.SetParam(2, 1);
        q.Open();
        if (!q.IsEmpty()) {
            recommended = static_cast<int>(q.FieldByName("Recommended").AsInteger());
            if (!setMedium) cpuVersion_ = q.FieldByName("Version").AsString();
        }
    } catch (const db::EDatabaseError&) {
        recommended = 0;  // no cabinet 1 or no version row: the version features stay off
    }
    if (setMedium)
        mediumPriority_ = recommended > 32768;
    else
        newerCpu_ = recommended > 33279;
}

// Turns a "stop" answer into an exception, so that the compile is left from any depth and Run's
// catch block does the tidying. Steps that may have changed warningMode_ call this before going
// on.
void RuleCompileRun::CheckAbort() const {
    if (warningMode_ == kWarnStop) RaiseRuleError(code::kUserAbort, "User Aborted Rules Compile!");
}

void RuleCompileRun::ShowProgress(const std::string& text, bool replace) {
    ui_.ShowProgress(text, replace);
    ui_.ProcessMessages();
}

// Logs first and asks second, so the warning is on record even when the user stops the compile at
// the box. The quiet modes suppress the box but not the log entry. The answer becomes the new
// warning mode for the warnings that follow.
void RuleCompileRun::ReportWarning(int code, const std::string& text) {
    ui_.SetDotsRunning(false);
    LogCompilerMessage(settings_.workDatabase, kPriorityWarning, text, kTypeRuleCompile, code, session_);
    if (warningMode_ == kWarnShow) {
        warningMode_ = ui_.ShowWarning(text);
        CheckAbort();
    }
    ui_.SetDotsRunning(true);
}

// Unlike ReportWarning, this drops the log entry too once the user has chosen a quiet mode.
void RuleCompileRun::ReportVersionWarning(int code, const std::string& text) {
    if (warningMode_ != kWarnShow) return;
    ReportWarning(code, text);
}

int RuleCompileRun::LineOf(int sequence, const std::string& text, std::size_t position) const {
    const auto it = ruleLines_.find(sequence);
    if (it == ruleLines_.end()) return 0;
    int line = it->second;
    for (std::size_t i = 0; i < position && i < text.size(); ++i)
        if (text[i] == '\r') ++line;
    return line;
}

// Records the error and returns, where RaiseRuleError ends the compile; this is how the syntax
// check can list several errors in one run. The line goes into the logged text only when it is
// above 0.
void RuleCompileRun::LogRuleError(int code, const std::string& message, int line) {
    diagnostics_.push_back(Diagnostic{code, message, 0, line});
    const std::string description = line > 0 ? message + "\r\nLine " + std::to_string(line) : message;
    LogCompilerMessage(settings_.workDatabase, kPriorityError, description, kTypeRuleCompile, code, session_);
}

// Answers what follows a compile: 1 builds the CPU database, 2 builds all, and other values leave
// the question to the user. A stored -1 counts as not set, and then the yes/no preference decides
// between 1 and 0.
int RuleCompileRun::AfterRuleSpecial() const {
    core::TPreference preferences(session_);
    const int special = preferences.GetIntPreference("AfterRuleSpecial");
    if (special != -1) return special;
    return preferences.GetBoolPreference("AutoConvertAfterCompile") ? 1 : 0;
}

// A missing rule file is a valid outcome, so the output is recorded with an empty digest and
// marked finished; otherwise the mark set in Create would leave it looking interrupted. The status
// steers Finish: NoRules goes on to the correlation checks, Declined stops there. With a
// preference of 1 or 2 the user is not asked and no warning is logged.
RuleCompileRun::Status RuleCompileRun::HandleNoRulesFile() {
    modalResult_ = kResultStopped;
    // Without rules the emptied tables are the whole output.
    const auto workDir = session_.ResolveDirectory(settings_.workDatabase);
    core::RecordCompiledRules(workDir, "");
    core::MarkRuleCompileFinished(workDir);
    const int special = AfterRuleSpecial();
    if (special == 1 || special == 2) {
        modalResult_ = special == 1 ? kResultBuildCpu : kResultBuildAll;
        return Status::NoRules;
    }
    ui_.Beep();
    const bool market3or4 = settings_.isMarket3or4
                                ? settings_.isMarket3or4()
                                : core::ProjectDataExists() && core::ProjectData().IsMarket3or4();
    int answer = 0;
    if (market3or4)
        answer =
            ui_.QorMessage(std::string(kNoRulesMessage), ui::MsgKind::Confirmation, ui::MsgButton::OK, 30);
    else
        answer = ui_.QorMessage(std::string(kNoRulesMessage) +
                                    "\r\n\r\nWould you like to perform the Input/Output Correlation check?",
                                ui::MsgKind::Confirmation, ui::MsgButton::YesNo, 30);
    LogCompilerMessage(settings_.workDatabase, kPriorityWarning, kNoRulesMessage, kTypeRuleCompile,
                       code::kNoRules, session_);
    if (answer == static_cast<int>(ui::ModalResult::OK) || answer == static_cast<int>(ui::ModalResult::Yes)) {
        modalResult_ = kResultBuildAll;
        return Status::NoRules;
    }
    if (answer == static_cast<int>(ui::ModalResult::No)) return Status::Declined;
    return Status::NoRules;
}

// Cuts the rule file into stored rules and decides whether compiling may start. Only Status::Ok
// lets Run continue to the syntax check.
RuleCompileRun::Status RuleCompileRun::LoadRules() {
    const auto file = fs::ResolveNoCase(settings_.workDirectory, kRulesFileName);
    const bool skip = settings_.skipLabelCheck.value_or(ReadSkipLabelCheck());
    RuleLoadResult load = LoadRuleFile(file, skip, settings_.workDatabase, session_);
    if (load.status == RuleLoadResult::Status::NoFile) return HandleNoRulesFile();
    // Held in memory for now; Run writes it beside the output after the compile has succeeded, so
    // a failed run does not claim these rules as compiled.
    compiledRules_ = load.textDigest;
    // Rule sequences count from 1 and the vector from 0, so entry 0 is stored under key 1. LineOf
    // depends on this match with the "Rule Sequence" field to find the line of an error.
    for (std::size_t i = 0; i < load.cut.rules.size(); ++i)
        ruleLines_[static_cast<int>(i) + 1] = load.cut.rules[i].line;
    // Logged before the outcome is looked at, so the messages found up to a duplicate label or an
    // incomplete end are not lost.
    for (const Diagnostic& d : load.cut.diagnostics) {
        ui_.Beep();
        LogRuleError(d.code, d.message, d.line);
    }
    if (load.cut.outcome == CutResult::Outcome::Duplicate) {
        ui_.Beep();
        ui_.MessageDlg(DuplicateLabelMessage(load.cut.duplicateLabel), ui::MsgKind::Error, ui::MsgButton::OK);
        return Status::Failed;
    }
    if (load.cut.outcome == CutResult::Outcome::Incomplete) {
        ui_.MessageDlg(std::string(kIncompleteFileMessage), ui::MsgKind::Error, ui::MsgButton::OK);
        return Status::Failed;
    }
    // A file that was cut to its end is still refused when the cutting left messages.
    if (!load.cut.diagnostics.empty()) {
        if (ui_.MessageDlg(std::string(kSyntaxErrorsMessage), ui::MsgKind::Error, ui::MsgButton::OKCancel) ==
            ui::ModalResult::OK)
            ui_.PreviewCompilerReport();
        return Status::Failed;
    }
    return Status::Ok;
}

// Reads the rule table on the first call and reuses the rows on the second pass; Run drops them at
// its start, so they belong to the current run. Messages are processed and the abort tested before
// each rule, which lets the user stop between two rules. ruleCount serves only the "3 of 20"
// display.
void RuleCompileRun::ForEachStoredRule(int ruleCount, const std::function<void(const StoredRuleRow&)>& body) {
    if (!storedRules_) storedRules_ = ReadRules(settings_.workDatabase, session_);
    int n = 0;
    for (const StoredRuleRow& row : *storedRules_) {
        ++n;
        ui_.ProcessMessages();
        CheckAbort();
        ui_.ShowRuleNumber(std::to_string(n) + " of " + std::to_string(ruleCount));
        body(row);
    }
}

// Parses every rule without writing output and carries on after an error, so one run shows the
// user the errors of all rules. Run compiles only when this returns true, so a syntax error in the
// last rule keeps the first from being compiled.
bool RuleCompileRun::CheckSyntax(int ruleCount) {
    ShowProgress("Performing Syntax Check...", true);
    int errors = 0;
    ForEachStoredRule(ruleCount, [&](const StoredRuleRow& row) {
        const ParseOutcome outcome = TryParseRule(row.text, *settings_.keywords);
        if (outcome.error) {
            // Only a marked error has a position worth showing, so the rule text and the selection
            // on screen change just for those.
            if (outcome.error->marked) {
                ui_.ShowRuleText(row.text);
                ui_.SelectRuleCharacter(outcome.error->position);
            }
            LogRuleError(outcome.error->code, outcome.error->message,
                         LineOf(row.sequence, row.text, outcome.error->position));
            ++errors;
            ShowProgress("Performing Syntax Check... (" + std::to_string(errors) + ") Errors", true);
        }
    });
    return errors == 0;
}

void RuleCompileRun::CompileRules(int ruleCount) {
    // The rules whose Rule IDs run past what a CPU database holds: every one is compiled, so that the
    // user learns them all at once, and then the compile is refused.
    std::vector<std::string> pastLimit;
    // The sequence is set before CompileRule because InputNValues selects its rows by it.
    // ruleIdCounter_ holds the next free Rule ID, so the last one used is one less: a counter at
    // 13 means 12 IDs are taken.
    ForEachStoredRule(ruleCount, [&](const StoredRuleRow& row) {
        currentSequence_ = row.sequence;
        ui_.ShowRuleText(row.text);
        CompileRule(row.text);
        if (ruleIdCounter_ - 1 > core::kMaxRuleId) pastLimit.push_back(currentLabel_);
    });
    if (!pastLimit.empty()) {
        // Keeps the message short in a large project: with 13 rules past the limit it names the
        // first ten, then adds "and 3 more, the last [X]".
        constexpr std::size_t kNamed = 10;
        std::string names;
        for (std::size_t i = 0; i < pastLimit.size() && i < kNamed; ++i)
            names += (i ? ", [" : "[") + pastLimit[i] + "]";
        if (pastLimit.size() > kNamed)
            names += " and " + std::to_string(pastLimit.size() - kNamed) + " more, the last [" +
                     pastLimit.back() + "]";
        const std::string limit = std::to_string(core::kMaxRuleId);
        RaiseRuleError(code::kTooManyRuleIds,
                       "The rules need " + std::to_string(ruleIdCounter_ - 1) +
                           " Rule IDs; a CPU database holds at most " + limit +
                           " (one for each rule, and one for each object of a rule with an N "
                           "statement).\r\nRules past the limit: " +
                           names + ".\r\nRemove or combine rules until they need no more than " + limit +
                           " Rule IDs, then compile again.");
    }
    // Shown once after the whole compile and not per rule, since acknowledge_ stays set from the
    // first ACKNOWLEDGE rule on.
    if (acknowledge_ && marketFlags_ != 15 && warningMode_ != kWarnQuietForCompile)
        ui_.MessageDlg(std::string(kAcknowledgeWarning), ui::MsgKind::Warning, ui::MsgButton::OK);
}

// Compiles one rule in a fixed order: inputs, then the N values read back from them, then outputs,
// then a check that each N value got an output. Failures are raised and end the compile.
void RuleCompileRun::CompileRule(const std::string& ruleText) {
    // "Quiet for this rule" lasts until the next rule starts; the quiet mode for the whole compile
    // is left alone.
    if (warningMode_ == kWarnQuietForRule) warningMode_ = kWarnShow;
    ShowProgress("Parsing...", true);
    ParsedRule rule;
    const int clauseCount = ParseRule(ruleText, *settings_.keywords, rule);
    ShowProgress("", true);
    CheckAbort();
    if (rule.acknowledge) acknowledge_ = true;
    currentLabel_ = rule.label;
    ui_.ShowRuleId(rule.label + " (Input)         ");

    perObjectOutputs_ = stages_.CompileInputs(*this, rule);
    // Rules whose event word is SWITCH or SW get priority 4 as their default, others 2. It has to
    // be set before CompileOutputs runs.
    defaultPriority_ = rule.eventWord == "SWITCH" || rule.eventWord == "SW" ? 4 : 2;

    const std::vector<int> nValues = stages_.InputNValues(*this);
    if (nValues.empty()) return;

    // Cleared for each rule, because bits left from the previous rule would hide an N value that
    // has no outputs in this one.
    nValueOutputs_.Clear();
    stages_.CompileOutputs(*this, rule, clauseCount);
    if (const int missing = FirstNValueWithoutOutputs(nValues); missing != -1) {
        // A "<" in the object label selects the message that names the N value, for instance "for
        // N = 3"; other rules get the plain text.
        if (rule.objectLabel.find('<') != std::string::npos)
            RaiseRuleError(code::kNoOutputs,
                           "Rule [" + rule.label +
                               "] does not have any valid outputs for N = " + std::to_string(missing));
        RaiseRuleError(code::kNoOutputs, "Rule [" + rule.label + "] does not have any valid outputs.");
    }
    if (stages_.HasSameObjectBothSides(*this, ruleIdCounter_ - 1))
        ReportWarning(code::kSameObjectBothSides,
                      "Rule [" + rule.label + "] contains the same object on both sides of the rule.");
}

// Returns the first value in list order whose bit is not set, or -1 when none is missing: for 1, 2
// and 5 with bits 1 and 5 set it returns 2. The range test must stand before GetBit, so that a
// value past the set is reported and not looked up.
int RuleCompileRun::FirstNValueWithoutOutputs(const std::vector<int>& nValues) const {
    for (int v : nValues)
        if (v < 0 || v >= nValueOutputs_.GetBitCount() || !nValueOutputs_.GetBit(v)) return v;
    return -1;
}

// Checks how many delays fall on one address and response: 29 pass, 30 to 59 give a warning, 60 or
// more refuse the compile. It queries the written tables, so Run flushes the stages before calling
// it, and marks the output finished only afterwards.
void RuleCompileRun::VerifyResponses() {
    ui_.ShowRuleId("Verifying Responses.  This may take awhile!");
    ShowProgress("Querying database...", true);
    const std::vector<ResponseDelays> delays = stages_.ResponseDelaysOfWrittenRows(*this);
    ShowProgress("", true);
    ui_.SetDotsRunning(true);
    for (const ResponseDelays& d : delays) {
        if (d.count < 30) continue;
        const std::string place = "\r\nCabinet: " + std::to_string(d.cabinet) +
                                  " Slot: " + std::to_string(d.slot) +
                                  " Device: " + std::to_string(d.address);
        const std::string head =
            "The following object has too many delays in it's " + ResponseName(d.response);
        if (d.count >= 60)
            RaiseRuleError(code::kTooManyDelays, head + " response (>=60) to be processed!" + place);
        // The test here keeps quiet modes from logging as well, since ReportWarning alone would
        // still write the entry.
        if (warningMode_ == kWarnShow)
            ReportWarning(code::kManyDelays,
                          head + " response (>=30) to guarantee an accurate network reconcile!" + place);
    }
    ui_.SetDotsRunning(false);
    ShowProgress("", true);
}

// Sets the result of the run. Failed and Declined stop at once; Ok and NoRules go through the
// duplicate message and correlation checks, and then through the choice of a database build.
void RuleCompileRun::Finish(Status status) {
    if (status == Status::Failed || status == Status::Declined) {
        modalResult_ = kResultStopped;
        return;
    }
    ui_.SetDotsRunning(true);
    const int duplicates = stages_.CheckDuplicateAccountMessages(*this);
    const auto [correlationErrors, correlationWarnings] = stages_.CheckCorrelation(*this);
    int sum = duplicates + correlationErrors + correlationWarnings;
    if (sum > 0) {
        ui_.SetDotsRunning(false);
        // The preference gives the box 30 seconds instead of 0.
        const int seconds =
            core::TPreference(session_).GetBoolPreference("IgnoreCorrelationWarnings") ? 30 : 0;
        std::string text;
        // Joins only the counts above zero: 2 duplicates, no warnings and 3 errors read "2 CMS
        // Message Warnings and 3 Input/Output Correlation Errors were found."
        auto part = [&](int n, const char* what) {
            if (n <= 0) return;
            if (!text.empty()) text += " and ";
            text += std::to_string(n) + what;
        };
        part(duplicates, " CMS Message Warnings");
        part(correlationWarnings, " Input/Output Correlation Warnings");
        part(correlationErrors, " Input/Output Correlation Errors");
        text += " were found.";
        const bool market3or4 = settings_.isMarket3or4
                                    ? settings_.isMarket3or4()
                                    : core::ProjectDataExists() && core::ProjectData().IsMarket3or4();
        const bool allowConversion = settings_.allowDbConversion
                                         ? settings_.allowDbConversion()
                                         : core::ProjectDataExists() && core::ProjectData().AllowDBConversion;
        // The user may go on unless three things meet: there are correlation errors, the market is
        // 3 or 4, and conversion is not allowed. Warnings alone never block.
        if (correlationErrors == 0 || !market3or4 || allowConversion) {
            const int answer = ui_.QorMessage(text + "\r\n View warnings?", ui::MsgKind::Confirmation,
                                              ui::MsgButton::YesNo, seconds);
            // Viewing the messages ends the run as stopped, so no build starts behind them;
            // another answer carries on to the build choice.
            if (answer == static_cast<int>(ui::ModalResult::Yes)) {
                ui_.ShowCompileMessages("", "", std::string(kCorrelationFilter));
                modalResult_ = kResultStopped;
                return;
            }
            sum = 0;
        } else {
            ui_.QorMessage(text, ui::MsgKind::Error, ui::MsgButton::OK, seconds);
            ui_.ShowCompileMessages("", "", std::string(kCorrelationFilter));
            modalResult_ = kResultStopped;
            return;
        }
    }
    modalResult_ = kResultCompiled;
    ui_.Beep();
    const int special = settings_.offerBuild ? AfterRuleSpecial() : 0;
    if (!settings_.offerBuild) {
        // The build the user asked for follows the compile.
    } else if (special == 1) {
        modalResult_ = kResultBuildCpu;
    } else if (special == 2) {
        modalResult_ = kResultBuildAll;
    } else {
        ui_.Beep();
        const int answer = ui_.QorMessage(std::string(kSuccessQuestion), ui::MsgKind::Confirmation,
                                          ui::MsgButton::Yes | ui::MsgButton::No | ui::MsgButton::All, 0);
        // The answer itself is the result for Yes and All, so callers receive the button's value;
        // No is turned into "compiled, no build".
        modalResult_ = answer == static_cast<int>(ui::ModalResult::No) ? kResultCompiled : answer;
    }
    ui_.SetDotsRunning(false);
    // Callers never get 0 from here: an unanswered box that yields 0 counts as stopped.
    if (modalResult_ == 0) modalResult_ = kResultStopped;
}

// Runs the stages in order: load, syntax check, compile, flush, verify, mark finished, and then
// Finish. Problems in the rule file come back as a status, other failures as exceptions that pass
// through to the caller.
int RuleCompileRun::Run() {
    Status status = Status::Ok;
    modalResult_ = 0;
    storedRules_.reset();
    compiledRules_.clear();
    stages_.Start(*this);
    try {
        ReadCpuVersion(true);
        // Rule IDs start at 1 in each run, which the "counter minus one" sums in CompileRules and
        // CompileRule rely on.
        ruleIdCounter_ = 1;
        // Removes the messages of the previous rule compile before anything is logged, so the
        // report shows this run alone.
        DeleteCompilerMessages(kTypeRuleCompile, settings_.workDatabase, session_);
        ui_.ShowRuleId("Checking Input/Output Correlation");
        ShowProgress("...", true);
        status = LoadRules();
        if (status == Status::Ok) {
            db::Query count(session_);
            count.SetDatabaseName(settings_.workDatabase);
            count.SetSQL("SELECT COUNT(*) FROM RULE");
            count.Open();
            const int ruleCount = static_cast<int>(count.Fields(0).AsInteger());
            if (CheckSyntax(ruleCount)) {
                CompileRules(ruleCount);
                // The texts are not needed after the second pass and are released before the
                // queries that follow.
                storedRules_.reset();
                // Must come before VerifyResponses and the finished mark: both count on the output
                // rows being in the tables.
                stages_.Flush(*this);
                VerifyResponses();
                // What the output is of, then that it is whole (RuleCompileOutput.h).
                const auto workDir = session_.ResolveDirectory(settings_.workDatabase);
                core::RecordCompiledRules(workDir, compiledRules_);
                core::MarkRuleCompileFinished(workDir);
            } else {
                status = Status::Failed;
                if (ui_.MessageDlg(std::string(kSyntaxErrorsMessage), ui::MsgKind::Error,
                                   ui::MsgButton::OKCancel) == ui::ModalResult::OK)
                    ui_.PreviewCompilerReport();
            }
        }
    } catch (...) {
        ui_.SetDotsRunning(false);
        modalResult_ = kResultStopped;
        // The rows compiled before the failure stay, as a compile's rows always have.
        try {
            stages_.Flush(*this);
        } catch (const std::exception&) {
            // The first failure is the one to report.
        }
        throw;
    }
    Finish(status);
    return modalResult_;
}

// Names the table when the error carries one and is not an engine or file error; otherwise the
// general failure text is used, as advice to close windows would not fit.
std::string CompileTableMessage(const db::EDatabaseError& e) {
    if (core::IsEngineOrFileError(e) || e.Table().empty())
        return core::FailureText("The rules could not be compiled", e);
    return "The rules could not be compiled: the table " + e.Table() + " could not be used (" + e.Detail() +
           "). Close the project's other windows and compile again.";
}

// Wraps Run for callers that want no exceptions from the compile: a failure is logged, shown and
// answered with modalResult_. Only EGeneralTavError can switch the log entry or the box off and
// bring its own source and number; the other kinds are logged under number 0 and shown.
int RuleCompileRun::RunAndReport() {
    std::string message, source(kRuleCompileSource);
    int number = 0;
    bool log = true, show = true;
    try {
        return Run();
    } catch (const core::EGeneralTavError& e) {
        message = e.what();
        source = e.GetSource();
        number = e.GetErrorNumber();
        log = e.ShouldLog();
        show = e.ShouldShow();
    } catch (const db::EDatabaseError& e) {
        message = CompileTableMessage(e);
    } catch (const std::exception& e) {
        message = core::IsEngineOrFileError(e) ? core::FailureText("The rules could not be compiled", e)
                                               : std::string(e.what());
    }
    if (log) {
        try {
            LogCompilerMessage(settings_.workDatabase, kPriorityError, message, source, number, session_);
        } catch (const std::exception&) {
            // The box below still tells the user; a log that cannot be written must not hide the error.
        }
    }
    if (show) {
        ui_.Beep();
        ui_.MessageDlg(message, ui::MsgKind::Error, ui::MsgButton::OK);
    }
    return modalResult_;
}

}  // namespace qor::rules
