// The compiling stages of the rule compiler: the input side of each rule resolved into RULE_IN.DB rows,
// each output clause compiled by the validator of its command syntax into RO_DEV.DB and RO_PATRN.DB rows,
// and the dialer SEND clause with its message compiled for the receiver of each account.
//
// Everything the stages read is read once per compile (CompileData, RuleSupport); the rows they write
// are kept in memory and written to the tables in one transaction per batch, at the latest when the
// run ends or fails.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "rules/CompileData.h"
#include "rules/DialerMessages.h"
#include "rules/PostCompileAnalyses.h"
#include "rules/RuleCompileRun.h"
#include "rules/RuleSupport.h"

namespace qor::rules {

// What the object checks of the commands with restrictions ask about a loop point.
class IDeviceFacts {
  public:
    virtual ~IDeviceFacts() = default;
    // The "Recommended" rank of the cabinet's loop-controller code version.
    virtual std::int64_t LoopVersionRank(int cabinet) = 0;
    virtual bool IsCrvaIOModuleAddress(int cabinet, int slot, int address, std::string_view flag) = 0;
    virtual bool IsLoopDeviceIOModel(int cabinet, int slot, int address) = 0;
    virtual bool IsSounderBase(int cabinet, int slot, int address) = 0;
    // The point's group code (bit value 1: relay or sounder base, 8: the "none" group).
    virtual int CorvelGroupCode(int cabinet, int slot, int address, std::string_view flag) = 0;
};

// The project's loop tables of the work database.
std::shared_ptr<IDeviceFacts> MakeTableDeviceFacts(std::string workDatabase, db::Session& session);

struct RuleCompilerSettings {
    // Defaults: the open project's settings.
    std::function<bool()> isMarket11;
    std::function<bool()> allowDisables;
    // The market definition's device-type entry at a 1-based position (the queue number, 0 none).
    std::function<int(int)> typeEntry;
    std::shared_ptr<IDeviceFacts> deviceFacts;
    std::shared_ptr<IDialerDirectory> dialer;
    // The post-compile analyses' settings (defaults: the open project's).
    std::function<bool()> isMarket3or4;
    std::function<bool()> ignoreTapWarnings;
    std::function<void(bool)> setAllowDbConversion;
    // Written rows kept in memory before they go to the tables in one transaction. The rows stay in
    // memory for the analyses whether written or not, and every transaction over the three tables costs
    // the same syncs, so a project of 100,000 points is written in one.
    std::size_t batchRows = 1000000;
};

struct RoPatrnRow {
    int sequence = 0, ruleId = 0, number = 0, block = 0, objectCommand = 0;
    bool outputDevice = false;
    int objectIndex = 0;
    std::vector<std::uint8_t> pattern;
    std::optional<int> modifier;
};

// The attribute and priority a row is written with after its command's restrictions.
std::pair<int, int> ApplyRestrictions(int restrictions, int attribute, int priority);
// A time of day read hours first ("7" is 07:00:00): hour, minute, second, 0; none when invalid.
std::optional<std::vector<std::uint8_t>> TimePattern(std::string_view text);
// The absolute value of a 32-bit integer text as four big-endian bytes; none when it is no such integer.
std::optional<std::vector<std::uint8_t>> ValuePattern(std::string_view text);
// Cabinet c (1 to 64) in bit (c - 1) mod 8 of byte (64 - c) div 8.
void SetCabinetBit(int cabinet, bool on, std::vector<std::uint8_t>& set);

// The compiler a RuleCompileRun drives; it must outlive the run.
class RuleCompiler : public ICompileStages {
  public:
    explicit RuleCompiler(RuleCompilerSettings settings = {});
    ~RuleCompiler() override;

    // Every compile reads the project afresh.
    void Start(RuleCompileRun& run) override;
    bool CompileInputs(RuleCompileRun& run, const ParsedRule& rule) override;
    // From the rows kept in memory, not the tables.
    std::vector<int> InputNValues(RuleCompileRun& run) const override;
    void CompileOutputs(RuleCompileRun& run, const ParsedRule& rule, int clauseCount) override;
    bool HasSameObjectBothSides(RuleCompileRun& run, int ruleId) const override;
    // Writes the rows kept so far.
    void Flush(RuleCompileRun& run) override;
    std::vector<ResponseDelays> ResponseDelaysOfWrittenRows(RuleCompileRun& run) const override;
    int CheckDuplicateAccountMessages(RuleCompileRun& run) override;
    // The last analysis of a run: afterwards the compiler lets go of what the compile read and wrote.
    std::pair<int, int> CheckCorrelation(RuleCompileRun& run) override;

    RuleSupport& Support(RuleCompileRun& run);

  private:
    struct ClauseContext;
    // One analysis object for both analyses of a run, so the compiled rows are read once.
    PostCompileAnalyses& Analyses(RuleCompileRun& run);
    void EnsureLoaded(RuleCompileRun& run);
    void EnsureSettings(RuleCompileRun& run);
    void AddRuleIn(RuleCompileRun& run, int ruleId, int nValue, const ObjectRow& object, int tavIndex,
                   int profileEventType, int mapResponse);
    std::vector<const RuleInRow*> ServedRows(RuleCompileRun& run, bool sameRuleIdToo) const;
    int Priority(RuleCompileRun& run, const std::string& word, const std::string& ruleLabel);
    void AddRoDev(ClauseContext& c, const RuleInRow& in, int& sequence, int block, const OCommandRow& cmd,
                  int restrictions, const ObjectRow& object, int address, int priority, int attribute,
                  int confirmList, const std::string& message);
    void AddRoPattern(ClauseContext& c, const RuleInRow& in, int& sequence, int block, const OCommandRow& cmd,
                      int objectIndex, std::vector<std::uint8_t> pattern);
    // The clause's output modifier for a newer CPU; for an older one none, with warning 370 when the
    // clause has one.
    std::optional<int> OutputModifier(ClauseContext& c, const RuleInRow& in);
    // The N-value outputs note that the rule's N value drives an output.
    static void MarkNValueOutput(RuleCompileRun& run, const RuleInRow& in);
    bool CheckOutputRestriction(ClauseContext& c, int restrictions, const ObjectRow& object, bool hasN,
                                int nValue);
    int ClassifyLoopPoint(RuleCompileRun& run, int restriction, const ObjectRow& object);
    bool IsMomentarySwitchInput(RuleCompileRun& run, const std::string& eventWord);

    void Syntax1(ClauseContext& c, int& sequence, int block);
    void Syntax2(ClauseContext& c, int& sequence, int block);
    void Syntax3(ClauseContext& c, int& sequence, int block);
    void Syntax4(ClauseContext& c, int& sequence, int block);
    void Syntax5(ClauseContext& c, int& sequence, int block, bool systemCommand);
    void Syntax6(ClauseContext& c, int& sequence, int block);
    void Syntax7(ClauseContext& c, int& sequence, int block);
    void Syntax8(ClauseContext& c, int& sequence, int block);
    void Syntax10(ClauseContext& c, int& sequence, int block);
    void Syntax11(ClauseContext& c, int& sequence, int block);

    RuleCompilerSettings settings_;
    std::unique_ptr<CompileData> data_;
    std::unique_ptr<RuleSupport> support_;
    std::unique_ptr<PostCompileAnalyses> analyses_;
    // Every row of this compile in the order compiled: the rows before `*Flushed_` are in the tables,
    // those from `current*_` on are the current rule's. The analyses read them here instead of reading
    // the tables back.
    std::vector<RuleInRow> ruleIns_;
    std::size_t ruleInsFlushed_ = 0, currentRuleIns_ = 0;
    std::vector<RoDevRow> roDev_;
    std::size_t roDevFlushed_ = 0, currentRoDev_ = 0;
    std::vector<RoPatrnRow> roPatrn_;                   // not yet written
    std::unordered_map<int, int> delayPatternsOfRule_;  // written RO_PATRN delay rows by rule ID
    std::span<RuleInRow> CurrentRuleIns() { return std::span(ruleIns_).subspan(currentRuleIns_); }
    std::span<const RuleInRow> CurrentRuleIns() const { return std::span(ruleIns_).subspan(currentRuleIns_); }
    void ForgetRows();
    // Distinct attributes written per message object (cabinet, device address, object index).
    std::map<std::tuple<int, int, int>, std::set<int>> messageAttributes_;
    std::optional<std::tuple<int, int, char>> deviceKey_;
    int moduleClass_ = 0;
    std::int64_t versionRank_ = 0;
};

}  // namespace qor::rules
