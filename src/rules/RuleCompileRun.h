// The rule compiler run: resets the compiled rule tables, loads the rules file, checks the syntax of
// every rule, compiles the rules one by one with warnings and the stop request, checks the delay limits
// and ends with the modal result that tells its creator what to do next (1 compiled, 2 success question
// closed, 3 stopped, 6 build the CPU databases, 8 build all databases).
//
// The run is plain logic: the window (or a test) supplies the dialogs and the chance to handle its
// events through ICompileUi, and the run drives its compiler (input side, output side, post-compile
// analyses) through ICompileStages, which RuleCompiler implements.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/BitArrays.h"
#include "platform/db/Errors.h"
#include "platform/db/Session.h"
#include "platform/ui/Prompt.h"
#include "rules/RuleParser.h"

namespace qor::rules {

// Modal results of the run.
inline constexpr int kResultCompiled = 1;
inline constexpr int kResultQuestionClosed = 2;
inline constexpr int kResultStopped = 3;
inline constexpr int kResultBuildCpu = 6;
inline constexpr int kResultBuildAll = 8;
// The result of the program's message box when its count-down runs out.
inline constexpr int kResultTimedOut = 9;

// Warning modes; the warning box's buttons answer with the mode that follows.
inline constexpr int kWarnShow = 1;
inline constexpr int kWarnStop = 2;
inline constexpr int kWarnQuietForRule = 4;
inline constexpr int kWarnQuietForCompile = 5;

inline constexpr std::string_view kSyntaxErrorsMessage =
    "Syntax Error(s)!  View Compiler Messages report for details.";
inline constexpr std::string_view kNoRulesMessage = "There are no rules to compile!";
inline constexpr std::string_view kCorrelationFilter =
    "Type = 'SmkCtrl Correlation' or Type = 'Acct Correlation' or Type = 'Duplicate Acct Msg'";

// The program's message box asked through the prompt service (the form named "TfMsgDlg").
struct QorMessageRequest final : ui::IModalForm {
    std::string text;
    ui::MsgKind kind = ui::MsgKind::Information;
    ui::MsgButton buttons = ui::MsgButton::OK;
    int seconds = 0;
    std::string FormName() const override { return "TfMsgDlg"; }
};

// The compiler's warning box (the form named "TfmWarning"): OK 1, OK for Rule 4, OK for Compile 5,
// Stop Compile 2.
struct WarningRequest final : ui::IModalForm {
    std::string text;
    std::string FormName() const override { return "TfmWarning"; }
};

class ICompileUi {
  public:
    virtual ~ICompileUi() = default;
    // The program's message box; 9 when its count-down ran out.
    virtual int QorMessage(const std::string& text, ui::MsgKind kind, ui::MsgButton buttons, int seconds) = 0;
    // The platform's message dialog.
    virtual ui::ModalResult MessageDlg(const std::string& text, ui::MsgKind kind, ui::MsgButton buttons) = 0;
    virtual int ShowWarning(const std::string& text) = 0;
    virtual void Beep() = 0;
    virtual void ShowCompileMessages(const std::string& errorText, const std::string& warningText,
                                     const std::string& filter) = 0;
    virtual void PreviewCompilerReport() = 0;
    // What the window shows while the run goes on.
    virtual void ShowRuleId(const std::string&) {}
    virtual void ShowRuleNumber(const std::string&) {}
    virtual void ShowProgress(const std::string& text, bool replace) { (void)text, (void)replace; }
    virtual void ShowRuleText(const std::string&) {}
    // Selects the one character at the offset of the rule text shown, where a rule failed.
    virtual void SelectRuleCharacter(std::size_t) {}
    virtual void SetDotsRunning(bool) {}
    // Lets the window handle its events (Cancel, "Ignore Warnings", repaints).
    virtual void ProcessMessages() {}
};

// The dialogs through the prompt service, for runs without a window and for tests.
class PromptCompileUi : public ICompileUi {
  public:
    int QorMessage(const std::string& text, ui::MsgKind kind, ui::MsgButton buttons, int seconds) override;
    ui::ModalResult MessageDlg(const std::string& text, ui::MsgKind kind, ui::MsgButton buttons) override;
    int ShowWarning(const std::string& text) override;
    void Beep() override;
    void ShowCompileMessages(const std::string& errorText, const std::string& warningText,
                             const std::string& filter) override;
    void PreviewCompilerReport() override;
    // What a window would have shown.
    std::vector<std::string> messageFilters;
    int reportPreviews = 0;
    std::string progress;
};

// What the user is told when a table the compile needs cannot be used (held by another task of the
// program, or not readable): the table named, the engine's reason after it, and what to do.
std::string CompileTableMessage(const db::EDatabaseError& e);

class RuleCompileRun;

// A row of RULE.DB as the run reads it.
struct StoredRuleRow {
    int sequence;
    std::string text;
};

// The delay patterns of the responses of one input object to one event.
struct ResponseDelays {
    std::int64_t cabinet = 0, slot = 0, address = 0, response = 0;
    int count = 0;
};

// The compiler a run drives. The run calls Start when it begins; then for each rule CompileInputs,
// InputNValues (a rule without input rows ends there), CompileOutputs and HasSameObjectBothSides;
// Flush after the last rule and when the run fails; then ResponseDelaysOfWrittenRows for the delay
// limits and, when the run ends well, the two post-compile analyses.
class ICompileStages {
  public:
    virtual ~ICompileStages() = default;
    // The compiler forgets what an earlier run read.
    virtual void Start(RuleCompileRun& run) = 0;
    // Resolves the input side into RULE_IN.DB rows; answers whether outputs go per input object.
    virtual bool CompileInputs(RuleCompileRun& run, const ParsedRule& rule) = 0;
    // The distinct N values of the current rule's input rows, ascending.
    virtual std::vector<int> InputNValues(RuleCompileRun& run) const = 0;
    // Compiles the output clauses; marks each N value that drives an output in run.NValueOutputs().
    virtual void CompileOutputs(RuleCompileRun& run, const ParsedRule& rule, int clauseCount) = 0;
    virtual bool HasSameObjectBothSides(RuleCompileRun& run, int ruleId) const = 0;
    // Writes the rows kept in memory.
    virtual void Flush(RuleCompileRun& run) = 0;
    // How many delay patterns each input object's response holds, in key order, over every row this
    // run has written.
    virtual std::vector<ResponseDelays> ResponseDelaysOfWrittenRows(RuleCompileRun& run) const = 0;
    virtual int CheckDuplicateAccountMessages(RuleCompileRun& run) = 0;
    // Correlation errors and warnings.
    virtual std::pair<int, int> CheckCorrelation(RuleCompileRun& run) = 0;
};

// A run without a compiler: the rules are loaded, checked and stored, nothing is compiled and no
// analysis finds anything. What the run reads back, the N values and the delay counts, comes from
// RULE_IN.DB and RO_PATRN.DB, so rows that a derived stage writes to those tables itself are checked
// as compiled rows are.
class NoCompilerStages : public ICompileStages {
  public:
    void Start(RuleCompileRun&) override {}
    bool CompileInputs(RuleCompileRun&, const ParsedRule&) override { return false; }
    std::vector<int> InputNValues(RuleCompileRun& run) const override;
    void CompileOutputs(RuleCompileRun&, const ParsedRule&, int) override {}
    bool HasSameObjectBothSides(RuleCompileRun&, int) const override { return false; }
    void Flush(RuleCompileRun&) override {}
    std::vector<ResponseDelays> ResponseDelaysOfWrittenRows(RuleCompileRun& run) const override;
    int CheckDuplicateAccountMessages(RuleCompileRun&) override { return 0; }
    std::pair<int, int> CheckCorrelation(RuleCompileRun&) override { return {0, 0}; }
};

// The answers about the project below default to the open project's settings and market definition;
// tests and benchmarks compile without a project opened by the program, so they set them instead.
struct RuleCompileSettings {
    std::string workDatabase = "TAV_WORK";
    std::string globalDatabase = "TAV_GLOBAL";
    std::string tempDatabase = "TAV_TEMP";
    // The work directory holding PROJRULE.TXT; empty: the directory of the work database.
    std::filesystem::path workDirectory;
    // Default: TAV.INI [Rules Compile] SkipLabelCheck.
    std::optional<bool> skipLabelCheck;
    // The market's compile flags as bits 1, 2, 4, 8; default: from the open project's market definition.
    std::function<int()> marketCompileFlags;
    // The project's market is 3 or 4; default: the project settings.
    std::function<bool()> isMarket3or4;
    // The project allows a database conversion after correlation errors; default: the project settings.
    std::function<bool()> allowDbConversion;
    // The keyword tables; default: INPSTATE.DB and OCOMMAND.DB of the global database.
    std::shared_ptr<const IRuleKeywords> keywords;
    // A compile that ends well offers to build the databases; false for one run before a build the user
    // has asked for already.
    bool offerBuild = true;
};

class RuleCompileRun {
  public:
    // The stages (the compiler) must outlive the run.
    RuleCompileRun(ICompileUi& ui, ICompileStages& stages, RuleCompileSettings settings = {},
                   db::Session& session = db::Session::Default());
    ~RuleCompileRun();
    RuleCompileRun(const RuleCompileRun&) = delete;
    RuleCompileRun& operator=(const RuleCompileRun&) = delete;

    // The window's creation: empty rule tables from the skeletons, the scratch objects' analysis flags
    // reset, the market flags and the CPU version read.
    void Create();
    // The run. Returns the modal result; an error that ends the run (a compile stage's error, the stop
    // request) leaves the result 3 in ModalResult() and is passed on.
    int Run();
    // Run, and an error that ends it reported as the program's handler does: a COEVENT.DB row of
    // priority 1 with its source as type, then an error box. The modal result.
    int RunAndReport();

    // The Cancel button: the run stops at its next check.
    void RequestStop() { warningMode_ = kWarnStop; }
    // The "Ignore Warnings" box.
    void SetIgnoreWarnings(bool ignore) { warningMode_ = ignore ? kWarnQuietForCompile : kWarnShow; }
    void CheckAbort() const;
    void ReportWarning(int code, const std::string& text);
    void ReportVersionWarning(int code, const std::string& text);
    void ShowProgress(const std::string& text, bool replace);
    // The window's share of a stage's work.
    void ProcessMessages() { ui_.ProcessMessages(); }
    void Repaint() { ui_.ProcessMessages(); }
    void ShowRuleIdText(const std::string& text) { ui_.ShowRuleId(text); }
    void SetDotsRunning(bool running) { ui_.SetDotsRunning(running); }
    const std::string& CurrentRuleLabel() const { return currentLabel_; }

    int ModalResult() const { return modalResult_; }
    int WarningMode() const { return warningMode_; }
    int NextRuleId() { return ruleIdCounter_++; }
    int RuleIdCounter() const { return ruleIdCounter_; }
    int CurrentRuleSequence() const { return currentSequence_; }
    int DefaultPriority() const { return defaultPriority_; }
    bool PerObjectOutputs() const { return perObjectOutputs_; }
    bool NewerCpu() const { return newerCpu_; }
    bool MediumPriority() const { return mediumPriority_; }
    const std::string& CpuVersionText() const { return cpuVersion_; }
    bool Acknowledge() const { return acknowledge_; }
    core::T_BitArray& NValueOutputs() { return nValueOutputs_; }
    const RuleCompileSettings& Settings() const { return settings_; }
    db::Session& Session() const { return session_; }
    const IRuleKeywords& Keywords() const { return *settings_.keywords; }
    // Every diagnostic of the load and the syntax pass, with its line in the rules file.
    const std::vector<Diagnostic>& Diagnostics() const { return diagnostics_; }

    // The delay limits per input device response (algorithm of the run's end).
    void VerifyResponses();

  private:
    enum class Status { Ok = 0, NoRules = 1, Failed = 2, Declined = 3 };
    Status LoadRules();
    Status HandleNoRulesFile();
    // Each stored rule in order, the window's events handled and the stop request honoured first.
    void ForEachStoredRule(int ruleCount, const std::function<void(const StoredRuleRow&)>& body);
    bool CheckSyntax(int ruleCount);
    void CompileRules(int ruleCount);
    void CompileRule(const std::string& ruleText);
    void Finish(Status status);
    void ReadCpuVersion(bool setMedium);
    int AfterRuleSpecial() const;
    void LogRuleError(int code, const std::string& message, int line);
    // The first of the N values whose outputs wrote nothing; -1 when there is none.
    int FirstNValueWithoutOutputs(const std::vector<int>& nValues) const;
    int LineOf(int sequence, const std::string& text, std::size_t position) const;

    ICompileUi& ui_;
    ICompileStages& stages_;
    RuleCompileSettings settings_;
    db::Session& session_;
    core::T_BitArray nValueOutputs_;
    int warningMode_ = kWarnShow;
    int ruleIdCounter_ = 1;
    int currentSequence_ = 0;
    std::string currentLabel_;
    int defaultPriority_ = 2;
    bool perObjectOutputs_ = false;
    bool newerCpu_ = false;
    bool mediumPriority_ = false;
    bool acknowledge_ = false;
    int marketFlags_ = 0;
    std::string cpuVersion_;
    int modalResult_ = 0;
    std::map<int, int> ruleLines_;  // Rule Sequence -> line of its "[" in the rules file
    // RULE.DB as this run stored it, read once for the syntax pass and the compile.
    std::optional<std::vector<StoredRuleRow>> storedRules_;
    // The fingerprint of the rules text this compile read, recorded with its output.
    std::string compiledRules_;
    std::vector<Diagnostic> diagnostics_;
};

}  // namespace qor::rules
