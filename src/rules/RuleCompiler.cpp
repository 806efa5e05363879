// The compiling stages of the rule compiler.
#include "rules/RuleCompiler.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>

#include "core/CorvelLoopGroups.h"
#include "core/ModuleTypes.h"
#include "core/ObjectKinds.h"
#include "core/PanelConversions.h"
#include "core/ProjectData.h"
#include "core/ProjectQueries.h"
#include "core/market/MarketDefinition.h"
#include "platform/db/Table.h"
#include "platform/helper/AsciiText.h"
#include "platform/helper/TextFit.h"
#include "rules/NStatements.h"
#include "rules/PostCompileAnalyses.h"
#include "rules/RuleLanguage.h"

namespace qor::rules {

namespace okind = core::objectkind;

namespace {

// The 16-bit range of the table fields that AddRuleIn and AddRoDev check before a row is kept. An
// N value above 32767 or a device address outside -32768 to 32767 ends in rule error 360 instead
// of being cut to fit.
constexpr int kShortMin = std::numeric_limits<std::int16_t>::min();
constexpr int kShortMax = std::numeric_limits<std::int16_t>::max();

std::string Num(long long v) { return std::to_string(v); }

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// substr stops at the end of the text, so a text shorter than the head compares unequal instead of
// reading past its end.
bool StartsWith(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }

// "%d" and "%s" of a version warning filled in order.
std::string FormatVersion(std::string_view format, int sequence, std::optional<int> ruleId,
                          const std::string& version) {
    std::string out;
    // Counts the "%d" places filled so far. The first takes the rule sequence and a later one the
    // rule ID, or 0 when there is none; "%s" takes the version and does not advance the count.
    // With sequence 12 and rule ID 40, "Rule Sequence: %d, Rule Id: %d" becomes "Rule Sequence:
    // 12, Rule Id: 40".
    int argument = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 'd' || format[i + 1] == 's')) {
            if (format[i + 1] == 's')
                out += version;
            else
                out += Num(argument++ == 0 ? sequence : ruleId.value_or(0));
            // Steps over the letter after the "%", which the loop would otherwise copy into the
            // text.
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

// A label in pattern form as the "does not exist" warnings of some lookups show it: blanks as "_".
std::string PatternWithBlanks(std::string label) {
    std::replace(label.begin(), label.end(), ' ', '_');
    return label;
}

std::optional<std::int64_t> ParseInteger(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    // from_chars does not accept a leading plus sign, so it is taken off first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The number has to fill the whole text: "12x" and an empty text give no value, and neither
    // does a number too large for 64 bits, which from_chars reports through ec.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

}  // namespace

// --- pure helpers ---

std::pair<int, int> ApplyRestrictions(int restrictions, int attribute, int priority) {
    // The pair is attribute first, then priority. One group of codes fixes the attribute and keeps
    // the priority, another fixes both, and the default leaves both as the caller passed them.
    // Code 9 answers {4, 0} whatever priority word the rule used, while code 14 with priority 3
    // answers {2, 3}.
    switch (restrictions) {
        case 1:
        case 4:
        case 7:
        case 12:
        case 17:
            return {0, priority};
        case 2:
        case 5:
        case 6:
        case 8:
        case 13:
        case 18:
            return {1, priority};
        case 9:
            return {4, 0};
        case 10:
            return {2, 0};
        case 11:
            return {3, 0};
        case 14:
            return {2, priority};
        case 15:
            return {5, 0};
        default:
            return {attribute, priority};
    }
}

std::optional<std::vector<std::uint8_t>> TimePattern(std::string_view text) {
    // Parts that are left out stay 0, so "7:30" gives the bytes 7, 30, 0, 0 and "7" alone means
    // 7:00:00.
    int parts[3] = {0, 0, 0};
    int count = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = text.find(':', start);
        const std::string_view part =
            text.substr(start, colon == std::string_view::npos ? colon : colon - start);
        // A fourth part, an empty part as in "7::30" and a part of more than two characters are
        // refused here. Together with the digit test below, this keeps stoi from meeting text it
        // would throw on.
        if (count == 3 || part.empty() || part.size() > 2) return std::nullopt;
        for (char ch : part)
            if (!IsDigit(static_cast<unsigned char>(ch))) return std::nullopt;
        parts[count++] = std::stoi(std::string(part));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    // The ranges are checked after the split, so 23:59:59 is the last time accepted and 24:00 is
    // refused.
    if (parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return std::nullopt;
    return std::vector<std::uint8_t>{static_cast<std::uint8_t>(parts[0]), static_cast<std::uint8_t>(parts[1]),
                                     static_cast<std::uint8_t>(parts[2]), 0};
}

std::optional<std::vector<std::uint8_t>> ValuePattern(std::string_view text) {
    const auto v = ParseInteger(text);
    if (!v || *v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    // Only the magnitude is stored, highest byte first: 300 and -300 both give 0, 0, 1, 44. The
    // negation is done in 64 bits, so even the lowest 32-bit value, whose magnitude is 2147483648,
    // fits the unsigned result.
    const auto a = static_cast<std::uint32_t>(*v < 0 ? -*v : *v);
    return std::vector<std::uint8_t>{static_cast<std::uint8_t>(a >> 24), static_cast<std::uint8_t>(a >> 16),
                                     static_cast<std::uint8_t>(a >> 8), static_cast<std::uint8_t>(a)};
}

void SetCabinetBit(int cabinet, bool on, std::vector<std::uint8_t>& set) {
    // The set is brought to eight bytes before the range check, so the caller has a full set even
    // when the cabinet number is out of range and no bit changes.
    if (set.size() < 8) set.resize(8, 0);
    if (cabinet < 1 || cabinet > 64) return;
    // Cabinets count from the end of the set: cabinet 1 is bit 0 of the last byte, cabinet 9 is
    // bit 0 of the byte before it, and cabinet 64 is bit 7 of the first byte.
    const std::size_t byte = static_cast<std::size_t>((64 - cabinet) / 8);
    const auto bit = static_cast<std::uint8_t>(1u << ((cabinet - 1) % 8));
    if (on)
        set[byte] |= bit;
    else
        set[byte] &= static_cast<std::uint8_t>(~bit);
}

// --- the loop facts from the project's tables ---

namespace {

class TableDeviceFacts final : public IDeviceFacts {
  public:
    TableDeviceFacts(std::string work, db::Session& session) : work_(std::move(work)), session_(session) {}
    std::int64_t LoopVersionRank(int cabinet) override {
        return core::GetCabinetVersionRank(cabinet, "QUI1", core::moduletype::kCorvelFamily);
    }
    bool IsCrvaIOModuleAddress(int cabinet, int slot, int address, std::string_view flag) override {
        return core::IsCrvaIOModuleAddress(cabinet, slot, address, nullptr, flag, session_);
    }
    bool IsLoopDeviceIOModel(int cabinet, int slot, int address) override {
        return core::IsLoopDeviceIOModel(cabinet, slot, address, nullptr, session_);
    }
    bool IsSounderBase(int cabinet, int slot, int address) override {
        // A loop device whose property bag names base type 1.
        try {
            db::Table t(work_, "LoopDevice.DB", session_);
            // A missing table, a missing device row and, through the handler below, a failed read
            // all answer false. A project without loop devices therefore compiles on with "no
            // sounder base" instead of ending the run.
            if (!t.OpenReadOnlyIfExists()) return false;
            if (!t.Locate("CabinetNumber;SlotPosition;DeviceAddress", {cabinet, slot, address})) return false;
            return core::GetXMLPropertyInt(t, "XMLProperty", "BaseType", "DEVICE") == 1;
        } catch (const std::exception&) {
            return false;
        }
    }
    int CorvelGroupCode(int cabinet, int slot, int address, std::string_view flag) override {
        try {
            // ClassifyLoopPoint reads bits 1 and 8 of this code. The 0 answered on failure has bit
            // 1 clear, which it takes as a point without the relay or sounder base it looks for.
            return core::GetCorvelGroupCode(cabinet, slot, address, flag, work_, session_);
        } catch (const std::exception&) {
            return 0;  // a card without its loop tables has no groups
        }
    }

  private:
    std::string work_;
    db::Session& session_;
};

}  // namespace

std::shared_ptr<IDeviceFacts> MakeTableDeviceFacts(std::string workDatabase, db::Session& session) {
    // The session is held by reference, so it must outlive the facts object. The database name is
    // copied into it.
    return std::make_shared<TableDeviceFacts>(std::move(workDatabase), session);
}

// --- the compiler ---

struct RuleCompiler::ClauseContext {
    // CompileOutputs builds one context per output clause and hands it to that clause's validator.
    // The run, rule and clause are references, so the context must not be kept past the clause.
    RuleCompileRun& run;
    const ParsedRule& rule;
    const Clause& clause;
    int n;  // clause number from 1
    // The OCOMMAND rows whose command word matches the clause, in table order. They point into
    // data_->oCommand, so the compile data must not be replaced while a clause is being compiled.
    std::vector<const OCommandRow*> commandRows;
    // CompileOutputs sets this to the first matching row, which picks the validator, and reads its
    // restrictions again after the validator returns. Syntax1 may change it in between, once a
    // device type has narrowed the rows.
    const OCommandRow* current = nullptr;  // the OCOMMAND row the momentary-switch rules read
    std::string Label() const { return rule.label; }
    std::string ForRule() const { return " for Rule [" + rule.label + "]"; }

    // Every object a rule names must carry a label.
    static void RequireLabel(const ObjectRow& o, const std::string& suffix) {
        if (o.label.empty())
            RaiseRuleError(346, "All objects specified by a rule must have labels assigned to them" + suffix);
    }
    // No object of the label took the command: an error when the label named objects (result 1), else a
    // warning that the object does not exist. `where` is the command's number as the message shows it.
    void NoObjectFound(int result, const std::string& shown, const std::string& where) const {
        // Result 1 is a label without an N statement, so nothing can match and the rule is in
        // error. Result 0 is a label with the N value filled in: one value of a range may lack its
        // object, so this only warns and the other values go on.
        if (result == 1)
            RaiseRuleError(344,
                           "None of the objects specified by the Device Label are compatible with the chosen "
                           "command! " +
                               where + ForRule());
        run.ReportWarning(110, "Object (" + shown + ") does not exist in Command " + where + " of rule [" +
                                   rule.label + "]");
        run.Repaint();
    }
};

RuleCompiler::RuleCompiler(RuleCompilerSettings settings) : settings_(std::move(settings)) {}
RuleCompiler::~RuleCompiler() = default;

void RuleCompiler::Start(RuleCompileRun&) {
    // Drops everything read or collected for an earlier run. settings_ stays, with the defaults
    // EnsureSettings put there; the default device facts keep the work database and session of the
    // run that created them.
    data_.reset();
    support_.reset();
    analyses_.reset();
    deviceKey_.reset();
    messageAttributes_.clear();
    ForgetRows();
}

PostCompileAnalyses& RuleCompiler::Analyses(RuleCompileRun& run) {
    // Built once and shared by the two checks. The callbacks hold references to the run and to
    // this compiler, so the analyses may only be used while that run lives; Start and
    // CheckCorrelation drop them.
    if (!analyses_) {
        EnsureSettings(run);
        AnalysisSettings a;
        a.workDatabase = run.Settings().workDatabase;
        a.globalDatabase = run.Settings().globalDatabase;
        a.tempDatabase = run.Settings().tempDatabase;
        a.dialer = settings_.dialer;
        a.isMarket3or4 = settings_.isMarket3or4;
        a.ignoreTapWarnings = settings_.ignoreTapWarnings;
        a.setAllowDbConversion = settings_.setAllowDbConversion;
        a.processMessages = [&run] { run.ProcessMessages(); };
        // The data is looked up at the time of the call, not when the analyses are built. The
        // answer is null when no objects have been loaded.
        a.scratchObjects = [this]() -> const std::vector<ObjectRow>* {
            return data_ ? &data_->objects.Rows() : nullptr;
        };
        // Hands out pointers to the row vectors themselves, so the analyses see each row compiled
        // so far, written or not. The rows must not be added to or forgotten while an analysis
        // reads them.
        a.compiledRows = [this] { return std::pair{&ruleIns_, &roDev_}; };
        analyses_ = std::make_unique<PostCompileAnalyses>(a, run.Session());
    }
    return *analyses_;
}

int RuleCompiler::CheckDuplicateAccountMessages(RuleCompileRun& run) {
    return Analyses(run).CheckDuplicateAccountMessages();
}

std::pair<int, int> RuleCompiler::CheckCorrelation(RuleCompileRun& run) {
    // The result has to be taken before the clean-up, because the analyses read data_ and the row
    // vectors through their callbacks. After this call the compiler holds no rows, so questions
    // about compiled rows, such as the response delays, must be asked earlier.
    auto result = Analyses(run).CheckCorrelation();
    analyses_.reset();
    data_.reset();  // the memory of 100,000 objects is not kept past the compile
    ForgetRows();
    return result;
}

RuleSupport& RuleCompiler::Support(RuleCompileRun& run) {
    if (!support_) {
        support_ = std::make_unique<RuleSupport>(run.Settings().workDatabase, run.Settings().globalDatabase,
                                                 run.Session());
        // An object whose type has no profile of its own answers with the market's: its device-type
        // entry 1, counted from 1. Without a market definition the entry stays 0.
        EnsureSettings(run);
        // Entries count from 1 and the profile from 0: entry 3 sets default profile 2. An entry of
        // 0 or less leaves the default profile unset.
        if (const int entry = settings_.typeEntry(1); entry > 0) support_->SetDefaultProfile(entry - 1);
    }
    return *support_;
}

void RuleCompiler::EnsureLoaded(RuleCompileRun& run) {
    EnsureSettings(run);
    // Both CompileInputs and CompileOutputs call this, but the tables are read only once until
    // Start or CheckCorrelation drops them. The settings are filled in before this test, so they
    // are present even when the data is loaded already.
    if (data_) return;
    data_ = std::make_unique<CompileData>();
    // The window answers while a large project's objects are read.
    data_->Load(run.Settings().globalDatabase, run.Settings().tempDatabase, run.Session(),
                [&run] { run.ProcessMessages(); });
}

void RuleCompiler::EnsureSettings(RuleCompileRun& run) {
    // Each default is set only where the creator left the setting empty, so a caller can replace a
    // single answer, for instance in a test, and take the rest from the project's tables.
    if (!settings_.deviceFacts)
        settings_.deviceFacts = MakeTableDeviceFacts(run.Settings().workDatabase, run.Session());
    if (!settings_.dialer)
        settings_.dialer = MakeTableDialerDirectory(run.Settings().workDatabase,
                                                    run.Settings().globalDatabase, run.Session());
    // Without an open project the market is not 11, and by the next default disables are allowed.
    // Both the check of restriction 16 and the DISABLE check in Syntax1 then let commands through.
    if (!settings_.isMarket11)
        settings_.isMarket11 = [] { return core::ProjectDataExists() && core::ProjectData().IsMarket11(); };
    if (!settings_.allowDisables)
        settings_.allowDisables = [] {
            return !core::ProjectDataExists() || core::ProjectData().AllowDisables;
        };
    if (!settings_.typeEntry) {
        std::shared_ptr<core::TMarketPlaceDefinition> market;
        try {
            market = core::TMarketPlaceDefinition::CreateDefault();
            market->LoadForProject();
        } catch (const std::exception&) {
            market.reset();  // no market definition: no device-type entries, so no group event matches
        }
        // The lambda holds its own share of the market definition, which keeps the definition
        // alive as long as the setting. Entry 0 stands for "no entry"; the group check in
        // CompileInputs refuses an event of 0 so that the two zeros do not match.
        settings_.typeEntry = [market](int position) { return market ? market->GetTypeEntry(position) : 0; };
    }
}

// ----------------------------------------------------------------------------------------------------
// Input side

void RuleCompiler::AddRuleIn(RuleCompileRun& run, int ruleId, int nValue, const ObjectRow& object,
                             int tavIndex, int profileEventType, int mapResponse) {
    // Handled for each row, so a Cancel pressed during a long rule sets the stop request, which
    // the caller's next CheckAbort sees.
    run.ProcessMessages();
    const int tav = object.tavIndex;
    // An older CPU gets no input row for these four kinds of object, only a version warning. The
    // caller still counts the object as found, so the rule does not fail with "no objects match"
    // on this account.
    if ((tav == okind::kDialer || tav == okind::kDialerAccount || tav == okind::kCompany ||
         tav == okind::kCommandList) &&
        !run.NewerCpu()) {
        const char* format =
            tav == okind::kCommandList
                ? "Command List Input Object In Rule Sequence: %d, Not Supported In CCU Version %s."
                : "Parlon Input Object In Rule Sequence: %d, Not Supported In CCU Version %s.";
        run.ReportVersionWarning(
            320, FormatVersion(format, run.CurrentRuleSequence(), std::nullopt, run.CpuVersionText()));
        return;
    }
    if (nValue > kShortMax)
        RaiseRuleError(360, "N Value (" + Num(nValue) + ") does not fit its field for Rule [" +
                                run.CurrentRuleLabel() + "](Left Side)");
    // The two "activates" marks are not known yet. AddRoDev sets them on this row in memory while
    // the rule's outputs are compiled, which is why the row must not be written before the rule is
    // finished.
    RuleInRow row;
    row.sequence = run.CurrentRuleSequence();
    row.ruleId = ruleId;
    row.nValue = nValue;
    row.cabinet = object.cabinet;
    row.slot = object.slot;
    row.address = object.address;
    row.flag = object.flag;
    row.dov = object.dov;
    row.mapResponse = mapResponse;
    // The map response comes straight from the keyword row, while the profile response is looked
    // up from the Tav Index and the profile event type.
    row.profileResponse = Support(run).GetProfileResponseBit(tavIndex, profileEventType);
    ruleIns_.push_back(std::move(row));
}

// Answers 2 when the point meets the restriction, 1 when it is on neither a suitable module nor a
// relay or sounder base, and 3 when it has such a base but its group code has bit 8 set. The
// callers turn 1 into warning 108 and 3 into warning 112.
int RuleCompiler::ClassifyLoopPoint(RuleCompileRun& run, int restriction, const ObjectRow& o) {
    const char flag0 = o.flag.empty() ? '\0' : o.flag[0];
    const auto key = std::make_tuple(o.cabinet, o.slot, flag0);
    // The module class and version rank belong to the module, so consecutive objects with the same
    // cabinet, slot and first flag character share one lookup. Start empties the key, so the first
    // object of a run is looked up afresh.
    if (deviceKey_ != key) {
        deviceKey_ = key;
        moduleClass_ = Support(run).GetModuleClass(o.cabinet, o.slot, o.flag);
        versionRank_ = settings_.deviceFacts->LoopVersionRank(o.cabinet);
    }
    // Comes after the refresh above on purpose: CheckOutputRestriction passes restriction 0 just
    // to bring moduleClass_ and versionRank_ up to date for the object.
    if (restriction != 7 && restriction != 8 && restriction != 17 && restriction != 18) return 2;
    auto& facts = *settings_.deviceFacts;
    if (facts.IsCrvaIOModuleAddress(o.cabinet, o.slot, o.address, o.flag)) return 2;
    // Codes 17 and 18 also accept a loop device that is itself an I/O model; codes 7 and 8 do not.
    if ((restriction == 17 || restriction == 18) && facts.IsLoopDeviceIOModel(o.cabinet, o.slot, o.address))
        return 2;
    if (o.tavIndex == okind::kSounder ||
        (moduleClass_ == 3 && facts.IsSounderBase(o.cabinet, o.slot, o.address)))
        return 2;
    const int code = facts.CorvelGroupCode(o.cabinet, o.slot, o.address, o.flag);
    // Bit 1 is tested first and bit 8 matters only when it is set: code 0 or 8 answers 1, code 1
    // answers 2 and code 9 answers 3.
    if ((code & 1) == 0) return 1;
    return (code & 8) ? 3 : 2;
}

bool RuleCompiler::CompileInputs(RuleCompileRun& run, const ParsedRule& rule) {
    EnsureLoaded(run);
    // The current rule's rows are those from these two positions on. Positions are kept instead of
    // pointers, because the vectors may move their contents as they grow.
    currentRuleIns_ = ruleIns_.size();
    currentRoDev_ = roDev_.size();
    // Rows are written in batches, and only here between two rules: AddRoDev still marks the input
    // rows of the rule being compiled, and Flush does not write a row a second time. The rows
    // counted are those not yet written, in all three tables.
    if ((ruleIns_.size() - ruleInsFlushed_) + (roDev_.size() - roDevFlushed_) + roPatrn_.size() >=
        settings_.batchRows)
        Flush(run);
    const std::string& L = rule.label;
    const std::string leftSide = " for Rule [" + L + "](Left Side)";

    // The keyword rows for the event word, by full name or abbreviation. They point into the
    // loaded data, and their order matters: where one row has to decide, the first one does.
    std::vector<const InpStateRow*> events;
    for (const auto& r : data_->inpState)
        if (KeywordMatches(rule.eventWord, r.eventType, r.eventAbbr)) events.push_back(&r);
    if (events.empty())
        RaiseRuleError(320, "Invalid Event Type (" + rule.eventWord + ") specified for Rule [" + L + "]");

    const bool hasType = !rule.deviceType.empty();
    const bool hasLabel = !rule.objectLabel.empty();

    // Case D: the event takes neither a device type nor a label.
    if (rule.inputSyntax != 1 || (!hasType && !hasLabel)) {
        // The first matching keyword row supplies the Tav Index, event type and response for every
        // object found. The objects share one rule ID and have N value 0, and the false returned
        // at the end says that outputs are shared as well.
        const InpStateRow& first = *events.front();
        const auto rows = data_->objects.ByTavIndex({first.tavIndex});
        if (rows.empty())
            RaiseRuleError(348,
                           "None of the objects specified in the Object Label are compatible with the chosen "
                           "Event Type" +
                               leftSide);
        // Reads the next free ID without using it up. NextRuleId is called after the rows are
        // added, so the ID moves on once for the whole group.
        const int ruleId = run.RuleIdCounter();
        for (std::size_t i : rows) {
            run.CheckAbort();
            const ObjectRow& o = data_->objects.Row(i);
            ClauseContext::RequireLabel(o, leftSide);
            AddRuleIn(run, ruleId, 0, o, first.tavIndex, first.profileEventType, first.mapResponse);
        }
        run.NextRuleId();
        return false;
    }

    // The keyword rows that decide compatibility, and the device types searched.
    std::vector<const InpStateRow*> keys;
    std::vector<int> tavSet;
    if (hasType) {
        // The rows are narrowed in two steps to tell two mistakes apart: an unknown device type is
        // error 330, and a known type that cannot raise this event is error 333.
        std::vector<const InpStateRow*> ofType;
        for (const auto& r : data_->inpState)
            if (KeywordMatches(rule.deviceType, r.deviceType, r.deviceAbbr)) ofType.push_back(&r);
        if (ofType.empty()) RaiseRuleError(330, "Invalid Device Type specified" + leftSide);
        for (const InpStateRow* r : ofType)
            if (KeywordMatches(rule.eventWord, r->eventType, r->eventAbbr)) keys.push_back(r);
        if (keys.empty())
            RaiseRuleError(333, "Specified Device Type (" + rule.deviceType +
                                    ") is inconsistant with specified Input State for Rule [" + L + "]");
        // One Tav Index is searched even when several keyword rows match. GENSMOKE is the
        // exception: it stands for several kinds of detector, so the Tav Index of each matching
        // row is added.
        tavSet.push_back(keys.front()->tavIndex);
        if (keys.front()->deviceType == "GENSMOKE")
            for (std::size_t i = 1; i < keys.size(); ++i) tavSet.push_back(keys[i]->tavIndex);
    } else {
        keys = events;
    }

    // Whether each input object gets a rule ID and outputs of its own. This is needed when the
    // input can match several objects and a SEND rule quotes $(LOCATION, as the text then differs
    // per object. With three matching objects and next ID 10, the IDs are 10, 11 and 12; otherwise
    // all three share 10.
    bool perObject = false;
    if ((hasType && !hasLabel) || (hasLabel && Contains(rule.objectLabel, "%"))) {
        bool send = false, location = false;
        for (const Clause& c : rule.clauses) {
            send = send || c.command == "SEND";
            for (const auto& op : c.operand)
                location = location || Contains(helper::UpperAscii(op), "$(LOCATION");
        }
        perObject = send && location;
    }

    auto keyFor = [&](const ObjectRow& o) -> const InpStateRow* {
        // The first keyword row with the object's Tav Index wins, so the order of the keyword
        // table decides when there are several.
        for (const InpStateRow* k : keys)
            if (k->tavIndex == o.tavIndex) return k;
        return nullptr;
    };
    // Whether the object can raise the event; the keyword row that says so.
    auto compatible = [&](const ObjectRow& o) -> const InpStateRow* {
        // The row returned also supplies the Tav Index, event type and map response that go into
        // the input row. A restriction not handled in the switch makes the object incompatible.
        const InpStateRow* k = keyFor(o);
        if (!k) return nullptr;
        switch (k->restrictions) {
            case 0:
                return k;
            case 1: {
                const int kind = o.tavIndex == okind::kAnd ? 27 : o.tavIndex == okind::kMatrix ? 28 : 0;
                if (kind == 0) return nullptr;
                const int event = core::GetGroupActivationEvent(o.address, kind, run.Session());
                // An event of 0 is refused outright, because typeEntry also answers 0 when there
                // is no market definition and the two would compare equal. Type entries count from
                // 1, hence the + 1.
                return event != 0 && settings_.typeEntry(k->type2Bin + 1) == event ? k : nullptr;
            }
            case 7: {
                // A refused point is skipped with a warning and the rule goes on with its other
                // objects. The rule itself fails only when no object is left.
                const int c = ClassifyLoopPoint(run, 7, o);
                if (c == 2) return k;
                const std::string head = "Object (" + ShowLabel(o.label) + ") on Left Side of Rule [" + L +
                                         "] is only compatible with specified Event when assigned to a  ";
                if (c == 1)
                    run.ReportWarning(108,
                                      head + "CRVA-(M)IO module or a detector with a Relay or Sounder Base.");
                else
                    run.ReportWarning(112, head + "Relay or Sounder Base that is not in the \"none\" group.");
                return nullptr;
            }
            default:
                return nullptr;
        }
    };
    auto withTav = [&](std::vector<std::size_t> rows) {
        if (!hasType) return rows;
        // Keeps only the objects of the device types searched. It works on its own copy of the
        // rows, and without a device type it returns them unfiltered, leaving the choice to
        // compatible().
        std::erase_if(rows, [&](std::size_t i) {
            return std::find(tavSet.begin(), tavSet.end(), data_->objects.Row(i).tavIndex) == tavSet.end();
        });
        return rows;
    };

    const InputNStatement nst = hasLabel ? ParseInputNStatement(rule.objectLabel) : InputNStatement{};
    const bool withN = hasLabel && nst.result == 0;

    if (hasType && !hasLabel) {  // case B
        const auto rows = data_->objects.ByTavIndex(tavSet);
        if (rows.empty()) RaiseRuleError(332, "No objects match the specified Device Type" + leftSide);
        bool any = false;
        for (std::size_t i : rows) {
            run.CheckAbort();
            const ObjectRow& o = data_->objects.Row(i);
            ClauseContext::RequireLabel(o, leftSide);
            if (const InpStateRow* k = compatible(o)) {
                // The current ID is used for the row and moves on straight after it when outputs
                // go per object. Otherwise it moves on once after the loop, so all objects of the
                // type form one rule.
                AddRuleIn(run, run.RuleIdCounter(), 0, o, k->tavIndex, k->profileEventType, k->mapResponse);
                any = true;
                if (perObject) run.NextRuleId();
            }
        }
        // Objects of the type exist, but none can raise the event. This differs from error 332
        // above, where the project has no object of the type at all.
        if (!any)
            RaiseRuleError(348,
                           "None of the objects specified by the Device Type are compatible with the chosen "
                           "Event Type" +
                               leftSide);
        if (!perObject) run.NextRuleId();
        return perObject;
    }

    if (!withN) {  // cases A and C without an N statement
        const std::string pattern = hasType ? nst.prefix + nst.suffix : rule.objectLabel;
        const auto rows = withTav(data_->objects.Like(pattern));
        // With a device type, an empty result is explained at once: error 348 when the label
        // exists on an object of another type, 345 when no object has it. Without a type, the same
        // distinction is made after the loop.
        if (hasType && rows.empty()) {
            if (data_->objects.LabelExists(pattern))
                RaiseRuleError(
                    348, "No objects match the specified Device Type && Object Label combination" + leftSide);
            RaiseRuleError(345, "No objects match the specified Object Label" + leftSide);
        }
        bool any = false;
        for (std::size_t i : rows) {
            run.CheckAbort();
            const ObjectRow& o = data_->objects.Row(i);
            // With a device type each matching object needs a label, even one that turns out
            // incompatible. Without a type only compatible objects are asked for theirs, after the
            // check below.
            if (hasType && o.label.empty())
                RaiseRuleError(
                    346, "All objects specified by a rule must have labels assigned to them" + leftSide);
            const InpStateRow* k = compatible(o);
            if (!k) {
                // AddRuleIn is not reached for a skipped object, so the window gets its turn here.
                run.ProcessMessages();
                continue;
            }
            ClauseContext::RequireLabel(o, leftSide);
            AddRuleIn(run, run.RuleIdCounter(), 0, o, k->tavIndex, k->profileEventType, k->mapResponse);
            any = true;
            if (perObject) run.NextRuleId();
        }
        if (!any) {
            if (hasType)
                RaiseRuleError(
                    348,
                    "None of the objects specified by the Device Type are compatible with the chosen "
                    "Event Type" +
                        leftSide);
            if (data_->objects.LabelExists(pattern))
                RaiseRuleError(348,
                               "None of the objects specified in the Object Label are compatible with the "
                               "chosen Event Type" +
                                   leftSide);
            RaiseRuleError(345, "No objects match the specified Object Label" + leftSide);
        }
        if (!perObject) run.NextRuleId();
        return perObject;
    }

    // Cases A and C with an N statement: every value of every range item.
    std::string ranges = nst.rangeList;
    bool anyAtAll = false;
    for (NRange item = NextNRange(ranges, nst.hex); item.result == 0; item = NextNRange(ranges, nst.hex)) {
        for (int v = item.first; v <= item.last; ++v) {
            // The N value is put between the fixed parts of the label, and the result is searched
            // as an ordinary label. A range of 1 to 3 thus makes three searches whose rows carry
            // the N values 1, 2 and 3, so that the outputs can be matched by the same number.
            const std::string label = nst.prefix + FormatNValue(v, nst.width, nst.hex) + nst.suffix;
            const auto rows = withTav(data_->objects.Like(label));
            bool any = false;
            for (std::size_t i : rows) {
                run.CheckAbort();
                const ObjectRow& o = data_->objects.Row(i);
                const InpStateRow* k = compatible(o);
                if (!k) continue;
                if (o.label.empty())
                    RaiseRuleError(
                        346, hasType ? "All objects specified by a rule must have labels assigned to them" +
                                           leftSide
                                     : "All objects specified by a rule must have labels assigned to "
                                       "them! Rule [" +
                                           L + "](Left Side)");
                AddRuleIn(run, run.RuleIdCounter(), v, o, k->tavIndex, k->profileEventType, k->mapResponse);
                any = true;
                if (perObject) run.NextRuleId();
            }
            // A value without an object only warns, since ranges may have holes. The rule fails
            // after the loop if no value of any range item gave a row.
            if ((hasType ? rows.empty() : !any)) {
                run.ReportWarning(
                    110, "Input object (" + ShowLabel(label) + ") does not exist for rule [" + L + "]");
                run.Repaint();
            } else if (!perObject && (hasType ? !rows.empty() : any)) {
                // When outputs are shared, each N value forms a rule of its own: with next ID 20,
                // the values 1 to 3 get the IDs 20, 21 and 22.
                run.NextRuleId();
            }
            anyAtAll = anyAtAll || any;
        }
    }
    if (!anyAtAll) {
        if (hasType)
            RaiseRuleError(
                348, "No objects match the specified Device Type && Object Label combination" + leftSide);
        RaiseRuleError(345, "No objects match the specified Object Label" + leftSide);
    }
    return perObject;
}

std::vector<int> RuleCompiler::InputNValues(RuleCompileRun&) const {
    std::vector<int> v;
    // A rule without an N statement has 0 in its rows, so its answer is the single value 0. An
    // empty answer means that the rule wrote no input rows.
    for (const auto& r : CurrentRuleIns()) v.push_back(r.nValue);
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

// ----------------------------------------------------------------------------------------------------
// Output side: framework

std::vector<const RuleInRow*> RuleCompiler::ServedRows(RuleCompileRun& run, bool sameRuleIdToo) const {
    // Picks the input rows for which a validator writes outputs, since each row returned leads to
    // a full set of output rows. The pointers stay valid while the outputs are compiled, because
    // that step marks input rows but adds none.
    std::vector<const RuleInRow*> rows;
    for (const auto& r : CurrentRuleIns()) rows.push_back(&r);
    auto key = [](const RuleInRow* r) {
        return std::tie(r->nValue, r->ruleId, r->cabinet, r->slot, r->address, r->flag, r->dov);
    };
    // Sorting puts equal rows side by side for unique and groups the rows by N value for the loop
    // below. The marks set by AddRoDev are not part of the key.
    std::sort(rows.begin(), rows.end(), [&](auto* a, auto* b) { return key(a) < key(b); });
    rows.erase(std::unique(rows.begin(), rows.end(), [&](auto* a, auto* b) { return key(a) == key(b); }),
               rows.end());
    if (run.PerObjectOutputs()) return rows;
    std::vector<const RuleInRow*> served;
    // Shared outputs need one row per N value: two devices with N = 1 and three with N = 2 give
    // two rows, not five. With sameRuleIdToo, which Syntax11 asks for, rows of one N value but
    // different rule IDs are kept apart.
    for (const RuleInRow* r : rows) {
        if (!served.empty() && served.back()->nValue == r->nValue &&
            (!sameRuleIdToo || served.back()->ruleId == r->ruleId))
            continue;
        served.push_back(r);
    }
    return served;
}

int RuleCompiler::Priority(RuleCompileRun& run, const std::string& word, const std::string& ruleLabel) {
    // The word is compared without regard to case. An empty or unknown word falls through to the
    // run's default priority without a message; MEDIUM does so with warning 113 when the run does
    // not support it.
    const std::string w = helper::UpperAscii(word);
    if (w == "LATCH") return 1;
    if (w == "LOW") return 2;
    if (w == "HIGH") return 4;
    if (w == "SET") return 0;
    if (w == "MEDIUM") {
        if (run.MediumPriority()) return 3;
        run.ReportWarning(113, "The MEDIUM priority used in Rule [" + ruleLabel +
                                   "] is is not supported.  The default priority will be used.");
    }
    return run.DefaultPriority();
}

// Adds one output row for an object. The validators pass the sequence counter by reference, so the
// numbers run on over all clauses of the rule, and the row stays in memory until Flush.
void RuleCompiler::AddRoDev(ClauseContext& c, const RuleInRow& in, int& sequence, int block,
                            const OCommandRow& cmd, int restrictions, const ObjectRow& object, int address,
                            int priority, int attribute, int confirmList, const std::string& message) {
    RuleCompileRun& run = c.run;
    // The number is used up before the checks, so an output refused for an older CPU leaves a gap
    // in the sequence numbers.
    const int number = sequence++;
    run.ProcessMessages();
    // Checked on the address as it will be stored. Some validators multiply it by 256 first, so an
    // object address of 128 becomes 32768 and is refused here.
    if (address < kShortMin || address > kShortMax)
        RaiseRuleError(360, "Device Address (" + Num(address) + ") of Object (" + ShowLabel(object.label) +
                                ") does not fit its field in Output " + Num(c.n) + " of Rule [" + c.Label() +
                                "]");
    if (!run.NewerCpu() && (cmd.objectIndex == 40 || cmd.objectIndex == 42)) {
        run.ReportVersionWarning(
            332,
            FormatVersion(
                cmd.objectIndex == 40
                    ? "Parlon Object In Output Rule Sequence: %d, Rule Id: %d, Not Supported In CCU Version "
                      "%s."
                    : "Command List Object In Output Rule Sequence: %d, Rule Id: %d, Not Supported In CCU "
                      "Version %s.",
                run.CurrentRuleSequence(), in.ruleId, run.CpuVersionText()));
        return;
    }
    RoDevRow row;
    row.sequence = run.CurrentRuleSequence();
    row.ruleId = in.ruleId;
    row.number = number;
    row.block = block;
    row.objectCommand = cmd.objectCommand;
    row.objectIndex = cmd.objectIndex;
    row.outputDevice = cmd.outputDevice;
    row.cabinet = object.cabinet;
    row.slot = object.slot;
    row.dov = object.dov;
    row.address = address;
    row.flag = object.flag;
    // Sets the flag on each input row of the current rule that has this rule ID, not only on the
    // row passed in: ServedRows may have picked that row to stand for several devices.
    auto mark = [&](bool RuleInRow::*flag) {
        for (auto& r : CurrentRuleIns())
            if (r.ruleId == in.ruleId) r.*flag = true;
    };
    // A command on an output device marks the rule as activating a signal. Failing that, command 1
    // on object index 40 marks it as activating an account, unless the account uses the TAP
    // protocol.
    if (cmd.outputDevice)
        mark(&RuleInRow::activatesSignal);
    else if (cmd.objectCommand == 1 && cmd.objectIndex == 40 &&
             settings_.dialer->AccountProtocol(object.cabinet, object.slot, address) != kProtocolTap)
        mark(&RuleInRow::activatesAccount);
    // The restriction code has the last word over what the validator worked out. With code 10 the
    // row gets attribute 2 and priority 0, whatever priority the rule asked for.
    std::tie(row.attribute, row.priority) = ApplyRestrictions(restrictions, attribute, priority);
    row.modifier = OutputModifier(c, in);
    // Only a newer CPU gets the confirm list and message text. For an older one both stay empty
    // and Flush leaves their fields unset.
    if (run.NewerCpu()) {
        row.confirmList = confirmList;
        if (!message.empty()) row.message = message;
    }
    // Collected over the whole run and cleared only by Start. Syntax2 uses it to notice a message
    // that has been given two different channels, even by two different rules.
    messageAttributes_[{row.cabinet, row.address, row.objectIndex}].insert(row.attribute);
    roDev_.push_back(std::move(row));
    // Reached only when the row was really added, so an N value whose outputs were all refused
    // stays unmarked and the run can tell that it drives nothing.
    MarkNValueOutput(run, in);
}

std::optional<int> RuleCompiler::OutputModifier(ClauseContext& c, const RuleInRow& in) {
    RuleCompileRun& run = c.run;
    const int modifier = static_cast<int>(c.clause.modifier);
    // A newer CPU gets the modifier in each row, 0 included. For an older CPU the field stays
    // empty, and a "+" or "-" in the rule is reported as unsupported.
    if (run.NewerCpu()) return modifier;
    if (modifier > 0)
        run.ReportVersionWarning(
            370, FormatVersion(
                     "(+/-) Output Command Modifier In Rule Sequence: %d, Rule Id: %d, Not Supported In CCU "
                     "Version %s.",
                     run.CurrentRuleSequence(), in.ruleId, run.CpuVersionText()));
    return std::nullopt;
}

void RuleCompiler::MarkNValueOutput(RuleCompileRun& run, const RuleInRow& in) {
    // N values beyond the size of the bit array are passed over, which keeps SetBit within its
    // bounds.
    if (in.nValue >= 0 && in.nValue < run.NValueOutputs().GetBitCount())
        run.NValueOutputs().SetBit(in.nValue, true);
}

// The counterpart of AddRoDev for outputs that carry a byte pattern instead of an object. The
// object index is passed apart from the command row because Syntax5 shifts it for system commands.
// An empty pattern is allowed and leaves the field unset.
void RuleCompiler::AddRoPattern(ClauseContext& c, const RuleInRow& in, int& sequence, int block,
                                const OCommandRow& cmd, int objectIndex, std::vector<std::uint8_t> pattern) {
    RuleCompileRun& run = c.run;
    const int number = sequence++;
    run.ProcessMessages();
    if (!run.NewerCpu() && objectIndex == 33) {
        run.ReportVersionWarning(
            332, FormatVersion("SYSTIME Output Command In Rule Sequence: %d, Rule Id: %d, Not "
                               "Supported In CCU Version %s.",
                               run.CurrentRuleSequence(), in.ruleId, run.CpuVersionText()));
        return;
    }
    RoPatrnRow row;
    row.sequence = run.CurrentRuleSequence();
    row.ruleId = in.ruleId;
    row.number = number;
    row.block = block;
    row.objectCommand = cmd.objectCommand;
    row.outputDevice = cmd.outputDevice;
    row.objectIndex = objectIndex;
    row.pattern = std::move(pattern);
    row.modifier = OutputModifier(c, in);
    roPatrn_.push_back(std::move(row));
    MarkNValueOutput(run, in);
}

bool RuleCompiler::CheckOutputRestriction(ClauseContext& c, int r, const ObjectRow& o, bool hasN,
                                          int nValue) {
    // Only codes 7 to 18 depend on where the object sits or on the market. On refusal the object
    // gets a warning and the answer is false, so the validator skips it and goes on with the next.
    if (r < 7 || r > 18) return true;
    RuleCompileRun& run = c.run;
    // The cases below read moduleClass_ and versionRank_, which would otherwise still describe the
    // module of an earlier object.
    ClassifyLoopPoint(run, 0, o);  // refreshes the module class and version rank of the object's module
    const std::string head = "Object (" + ShowLabel(o.label) + ") in Output " + Num(c.n) + " of Rule [" +
                             c.Label() + "]" + (hasN ? " (N = " + Num(nValue) + ") " : std::string());
    const std::string cmd = c.clause.command;
    auto refuse = [&](int code, const std::string& ending) {
        run.ReportWarning(code, head + ending);
        return false;
    };
    auto& facts = *settings_.deviceFacts;
    switch (r) {
        case 9:
        case 10:
        case 11:
            if (moduleClass_ == 5 && versionRank_ > 2) return true;
            return refuse(
                108, " is only compatible with the Command (" + cmd +
                         ") when the object resides on an extended memory Corvel Loop with App Code > V3.3");
        case 12:
        case 13:
        case 14:
            if (o.tavIndex == okind::kSounder ||
                (moduleClass_ == 3 && facts.IsSounderBase(o.cabinet, o.slot, o.address)))
                return true;
            return refuse(108,
                          " is only compatible with the Command (" + cmd +
                              ") when the object is associated with a sounder base and resides on an Orvane "
                              "Analog Loop Controller.");
        case 15:
            if (moduleClass_ == 3) return true;
            return refuse(108, " is only compatible with the Command (" + cmd +
                                   ") when the object is or resides on an Orvane Analog Loop Controller.");
        case 16:
            // Refused only when both hold: the market is 11 and the project does not allow
            // disables.
            if (!(settings_.isMarket11() && !settings_.allowDisables())) return true;
            return refuse(108, ". The Command (" + cmd + ") is not allowed in this marketplace.");
        default:
            break;
    }
    // 7, 8, 17, 18
    const int kind = ClassifyLoopPoint(run, r, o);
    // What is left is the loop point test shared with the input side: 2 passes, 3 is a base whose
    // group does not fit, and 1 is a point with no suitable module or base.
    if (kind == 2) return true;
    if (kind == 3)
        return refuse(112,
                      " is only compatible with the Command (" + cmd +
                          ") when assigned to a  Relay or Sounder Base that is not in the \"none\" group.");
    return refuse(108,
                  " is only compatible with the Command (" + cmd +
                      ") when assigned to a  CRVA-(M)IO module or a detector with a Relay or Sounder Base.");
}

bool RuleCompiler::IsMomentarySwitchInput(RuleCompileRun& run, const std::string& eventWord) {
    const std::string w = helper::UpperAscii(eventWord);
    if (w != "SWITCH" && w != "SW") return false;
    // The counter already stands on the next free ID, so the rule's last ID is one below it. This
    // relies on CompileInputs having run for the same rule just before.
    const int ruleId = run.RuleIdCounter() - 1;
    bool any = false;
    for (const auto& r : CurrentRuleIns()) {
        if (r.ruleId != ruleId) continue;
        any = true;
        // One switch that is not momentary makes the answer false, and so does having no input row
        // of this ID.
        if (!Support(run).IsMomentarySwitch(r.cabinet, r.slot, r.flag, r.address)) return false;
    }
    return any;
}

void RuleCompiler::CompileOutputs(RuleCompileRun& run, const ParsedRule& rule, int clauseCount) {
    EnsureLoaded(run);
    // The sequence and block numbers start at 1 for each rule and run on over its clauses. The
    // validators advance the sequence themselves but receive the block by value.
    int sequence = 1;
    int block = 1;
    for (int n = 1; n <= clauseCount && n <= static_cast<int>(rule.clauses.size()); ++n) {
        const Clause& clause = rule.clauses[static_cast<std::size_t>(n - 1)];
        std::string spaces(8, ' ');
        run.ShowRuleIdText(rule.label + " (Cmd " + Num(n) + ")" + spaces);
        run.Repaint();
        run.ProcessMessages();
        run.CheckAbort();
        ClauseContext c{run, rule, clause, n, {}, nullptr};
        for (const auto& r : data_->oCommand)
            if (KeywordMatches(clause.command, r.command, r.commandAbbr)) c.commandRows.push_back(&r);
        if (c.commandRows.empty())
            RaiseRuleError(370, "Invalid Output Command (" + clause.command + ") for Rule [" + rule.label +
                                    "](" + Num(n) + ")");
        // The first matching row decides which validator compiles the clause, even when later rows
        // would differ.
        c.current = c.commandRows.front();
        run.SetDotsRunning(true);
        switch (c.current->syntax) {
            case 1:
            case 9:
                Syntax1(c, sequence, block);
                break;
            case 2:
                Syntax2(c, sequence, block);
                break;
            case 3:
                Syntax3(c, sequence, block);
                break;
            case 4:
                Syntax4(c, sequence, block);
                break;
            case 5:
                Syntax5(c, sequence, block, false);
                break;
            case 6:
                Syntax6(c, sequence, block);
                break;
            case 7:
                Syntax7(c, sequence, block);
                break;
            case 8:
                Syntax8(c, sequence, block);
                break;
            case 10:
                Syntax10(c, sequence, block);
                break;
            case 11:
                Syntax11(c, sequence, block);
                break;
            case 12:
                Syntax5(c, sequence, block, true);
                break;
            default:
                break;
        }
        run.SetDotsRunning(false);
        // Read after the validator, because Syntax1 may have moved c.current to a row chosen by
        // device type. Code 3 needs a "+" or "-" or a momentary switch on the input side, while
        // codes 4 and 5 must not have such a switch.
        const int r = c.current->restrictions;
        if (r == 3 && clause.modifier == Modifier::None && !IsMomentarySwitchInput(run, rule.eventWord))
            RaiseRuleError(
                311, "The right side of Rule [" + rule.label +
                         "] requires a '+' or '-' in front of the command or a Momentary Switch event on the "
                         "left side.");
        if ((r == 4 || r == 5) && IsMomentarySwitchInput(run, rule.eventWord))
            RaiseRuleError(311, "The right side of Rule [" + rule.label +
                                    "] is not supported with a Momentary Switch event on the left side.");
        // A delay belongs to the block it ends, and the clauses after it start the next one. For
        // ON, DELAY, OFF the blocks are 1, 1 and 2.
        if (StartsWith(clause.command, "DELAY") || StartsWith(clause.command, "DLY")) ++block;
    }
}

// ----------------------------------------------------------------------------------------------------
// The validators

namespace {
// The Tav Indexes a device-type row names: its own, and for a GENSMOKE row every further row's too.
std::vector<int> TavSet(const std::vector<const OCommandRow*>& rows) {
    std::vector<int> set{rows.front()->tavIndex};
    if (rows.front()->deviceType == "GENSMOKE")
        for (std::size_t i = 1; i < rows.size(); ++i) set.push_back(rows[i]->tavIndex);
    return set;
}
bool InSet(const std::vector<int>& set, int v) { return std::find(set.begin(), set.end(), v) != set.end(); }
}  // namespace

void RuleCompiler::Syntax1(ClauseContext& c, int& sequence, int block) {
    RuleCompileRun& run = c.run;
    const std::string& L = c.rule.label;
    const int priority = Priority(run, c.clause.operand[3], L);
    const std::string deviceType = helper::FitText(helper::UpperAscii(c.clause.operand[0]), 40);
    const std::string& label = c.clause.operand[1];
    // A label without "%" is looked up exactly, one with "%" as a pattern. The distinction also
    // affects the block numbers further down and how the label is shown in a warning.
    const bool exact = !label.empty() && !Contains(label, "%");
    // Restriction 6 below raises this copy. The caller's block is not touched, so the next clause
    // starts from the caller's own number.
    int localBlock = block;

    std::vector<const OCommandRow*> narrowed;
    if (!deviceType.empty()) {
        std::vector<const OCommandRow*> ofType;
        for (const auto& r : data_->oCommand)
            if (KeywordMatches(deviceType, r.deviceType, r.deviceAbbr)) ofType.push_back(&r);
        if (ofType.empty())
            RaiseRuleError(330, "Invalid Output Device Type specified! (" + Num(c.n) + ")" + c.ForRule());
        // Keeps the rows that fit both the device type and the command. As on the input side, an
        // unknown type is error 330, and a type that does not take the command is error 334.
        for (const OCommandRow* r : ofType)
            if (KeywordMatches(c.clause.command, r->command, r->commandAbbr)) narrowed.push_back(r);
        if (narrowed.empty())
            RaiseRuleError(
                334, "Specified Device Type is incompatible with specified Output Command for Rule [" + L +
                         "](" + Num(c.n) + ")");
        if (settings_.isMarket11() && !settings_.allowDisables() && c.clause.command == "DISABLE")
            RaiseRuleError(
                334, "Specified Device Type can not be disabled with current project configuration. Rule [" +
                         L + "](" + Num(c.n) + ")");
        c.current = narrowed.front();
    } else {
        c.current = c.commandRows.back();
    }

    if (!deviceType.empty() && label.empty()) {
        const auto tavs = TavSet(narrowed);
        const auto rows = data_->objects.ByTavIndex(tavs);
        if (rows.empty()) RaiseRuleError(332, "No objects match the specified Device Type" + c.ForRule());
        const OCommandRow& cmd = *narrowed.front();
        for (const RuleInRow* in : ServedRows(run, false)) {
            for (std::size_t i : rows) {
                run.CheckAbort();
                const ObjectRow& o = data_->objects.Row(i);
                if (o.label.empty())
                    RaiseRuleError(
                        346, "All objects specified by a rule must have labels assigned to them for Rule [" +
                                 L + "](" + Num(c.n) + ")");
                if (!CheckOutputRestriction(c, cmd.restrictions, o, false, in->nValue)) continue;
                // Guard patrol addresses are stored in the high byte: address 5 becomes 1280.
                // AddRoDev checks the product against the 16-bit field.
                const int address = o.tavIndex == okind::kGuardPatrol ? o.address * 256 : o.address;
                const int attribute = o.tavIndex == okind::kLed && c.clause.command == "ON" ? 1 : 0;
                if (o.tavIndex == okind::kNonSilenceableCommonAlarmOutput && cmd.objectCommand == 18)
                    run.ReportWarning(
                        371, "Output " + Num(c.n) + " of Rule [" + L +
                                 "] is attempting to disable a NSCOMMONALARMOUTPUT object.  The output "
                                 "of Objects of this device type cannot be disabled.");
                AddRoDev(c, *in, sequence, localBlock, cmd, cmd.restrictions, o, address, priority, attribute,
                         0, "");
                // Restriction 6 writes two rows: the command itself, which ApplyRestrictions gives
                // attribute 1, and a follow-up with command 17 and restriction 1, hence attribute
                // 0, in the next block. The block is not raised after the follow-up, so starting
                // at block 1 a first object takes blocks 1 and 2 and a second one 2 and 3.
                if (cmd.restrictions == 6) {
                    ++localBlock;
                    OCommandRow followUp = cmd;
                    followUp.objectCommand = 17;
                    AddRoDev(c, *in, sequence, localBlock, followUp, 1, o, address, priority, attribute, 0,
                             "");
                }
            }
        }
        return;
    }

    for (const RuleInRow* in : ServedRows(run, false)) {
        const OutputNExpansion x = ExpandOutputNStatement(label, false, c.n, in->nValue, L);
        // Results 0 and 1 carry a label to search for, with or without an N value filled in. For
        // any other result this input row gets no output from the clause.
        if (x.result != 0 && x.result != 1) continue;
        std::vector<std::size_t> rows = exact ? data_->objects.Exact(x.label) : data_->objects.Like(x.label);
        std::vector<int> tavs;
        if (!deviceType.empty()) {
            tavs = TavSet(narrowed);
            std::erase_if(rows, [&](std::size_t i) { return !InSet(tavs, data_->objects.Row(i).tavIndex); });
        }
        bool produced = false;
        for (std::size_t i : rows) {
            run.CheckAbort();
            const ObjectRow& o = data_->objects.Row(i);
            const OCommandRow* cmd = nullptr;
            if (!deviceType.empty()) {
                cmd = narrowed.front();
            } else {
                // Without a device type, the object's own Tav Index picks the command row. Objects
                // the command has no row for are skipped, and the rule hears of it only if nothing
                // at all was produced.
                for (const OCommandRow* e : c.commandRows)
                    if (e->tavIndex == o.tavIndex) {
                        cmd = e;
                        break;
                    }
                if (!cmd) continue;
            }
            ClauseContext::RequireLabel(o, c.ForRule());
            if (!CheckOutputRestriction(c, cmd->restrictions, o, x.result == 0, in->nValue)) continue;
            const int address = o.tavIndex == okind::kGuardPatrol ? o.address * 256 : o.address;
            const int attribute = o.tavIndex == okind::kLed && c.clause.command == "ON" ? 1 : 0;
            if (o.tavIndex == okind::kNonSilenceableCommonAlarmOutput && cmd->objectCommand == 18)
                run.ReportWarning(
                    371, "Output " + Num(c.n) + " of Rule [" + L +
                             "] is attempting to disable a NSCOMMONALARMOUTPUT object.  The output of "
                             "Objects of this device type cannot be disabled.");
            AddRoDev(c, *in, sequence, localBlock, *cmd, cmd->restrictions, o, address, priority, attribute,
                     0, "");
            produced = true;
            if (cmd->restrictions == 6) {
                ++localBlock;
                OCommandRow followUp = *cmd;
                followUp.objectCommand = 17;
                AddRoDev(c, *in, sequence, localBlock, followUp, 1, o, address, priority, attribute, 0, "");
                // For an exact label without a device type, the next object starts in a block of
                // its own: two objects starting at block 1 take blocks 1 and 2, then 3 and 4.
                if (exact && deviceType.empty()) ++localBlock;
            }
        }
        if (!produced)
            c.NoObjectFound(x.result,
                            exact && deviceType.empty() ? PatternWithBlanks(x.label) : ShowLabel(x.label),
                            "(" + Num(c.n) + ")");
    }
}

void RuleCompiler::Syntax2(ClauseContext& c, int& sequence, int block) {
    RuleCompileRun& run = c.run;
    const std::string& L = c.rule.label;
    const OCommandRow& cmd = *c.current;
    const int priority = Priority(run, c.clause.operand[3], L);
    const std::string where = "(" + Num(c.n) + ")";
    const std::string noMessage =
        "No objects match the specified output Message label text! " + where + c.ForRule();
    const std::string& hebLabel = c.clause.operand[1];
    const std::string& channelLabel = c.clause.operand[2];
    // Operand 0 names the message, operand 1 optionally the audio source whose cabinet is
    // searched, and operand 2 the channel. Unlike the other label lookups, a message that is not
    // found is an error even when the label holds an N value.
    for (const RuleInRow* in : ServedRows(run, false)) {
        const OutputNExpansion x = ExpandOutputNStatement(c.clause.operand[0], false, c.n, in->nValue, L);
        if (x.result != 0 && x.result != 1) continue;
        auto messages = data_->objects.Like(x.label);
        std::erase_if(messages,
                      [&](std::size_t i) { return data_->objects.Row(i).tavIndex != cmd.tavIndex; });
        if (messages.empty()) RaiseRuleError(345, noMessage);
        bool produced = false;
        for (std::size_t m : messages) {
            run.CheckAbort();
            const ObjectRow& msg = data_->objects.Row(m);
            int cabinet = msg.cabinet;
            // The audio source only redirects the channel search to its own cabinet. The row
            // written below still carries the cabinet and address of the message object.
            if (!hebLabel.empty()) {
                std::optional<int> heb;
                for (std::size_t h : data_->objects.ByTavIndex({okind::kAudioSource}))
                    if (data_->objects.Row(h).label == hebLabel) {
                        heb = data_->objects.Row(h).cabinet;
                        break;
                    }
                if (!heb) RaiseRuleError(345, noMessage);
                cabinet = *heb;
            }
            for (const ChannelRow& ch : data_->channels) {
                // The channel label may match several channels of the cabinet, and each one gives
                // a row. Paging and auxiliary channels, types 3 and 4, end the rule with an error
                // instead of being passed over.
                if (ch.cabinet != cabinet || !LabelMatches(channelLabel, ch.label)) continue;
                const std::string tail = "\rRule [" + L + "]" + where;
                if (ch.type == 3)
                    RaiseRuleError(345, "Specified channel (" + ShowLabel(channelLabel) +
                                            ") is a Paging Channel and cannot be used for messaging!" + tail);
                if (ch.type == 4)
                    RaiseRuleError(345, "Specified channel (" + ShowLabel(channelLabel) +
                                            ") is an Auxiliary Channel and cannot be used for messaging!" +
                                            tail);
                // The channel number is passed as the row's attribute.
                AddRoDev(c, *in, sequence, block, cmd, cmd.restrictions, msg, msg.address, priority,
                         ch.number, 0, "");
                produced = true;
                // Tested after AddRoDev, which has just recorded this row's attribute. A message
                // sent to channel 1 by an earlier rule and to channel 2 here has two attributes in
                // the set and is refused.
                if (messageAttributes_[{msg.cabinet, msg.address, cmd.objectIndex}].size() >= 2)
                    RaiseRuleError(345, "Specified message (" + ShowLabel(msg.label) +
                                            ") has been assigned to multiple channels!" + tail);
            }
        }
        if (!produced)
            RaiseRuleError(345, "Specified Channel (" + ShowLabel(channelLabel) + ") not found!\rRule [" + L +
                                    "]" + where + "\rCheck to see if specified amplifier is configured!");
    }
}

void RuleCompiler::Syntax3(ClauseContext& c, int& sequence, int block) {
    RuleCompileRun& run = c.run;
    const std::string& L = c.rule.label;
    const OCommandRow& cmd = *c.current;
    const int priority = Priority(run, c.clause.operand[3], L);
    const std::string& channelLabel = c.clause.operand[2];
    for (const RuleInRow* in : ServedRows(run, false)) {
        const OutputNExpansion x = ExpandOutputNStatement(c.clause.operand[1], false, c.n, in->nValue, L);
        if (x.result != 0 && x.result != 1) continue;
        std::vector<std::pair<std::size_t, int>> amplifiers;  // object, the feeding unit's cabinet
        for (std::size_t i : data_->objects.Like(x.label)) {
            const ObjectRow& o = data_->objects.Row(i);
            if (o.tavIndex != cmd.tavIndex) continue;
            // An amplifier counts only if the data names the cabinet that feeds it, found by the
            // amplifier's cabinet, its slot and "L". The channels are then searched in that
            // feeding cabinet, not in the amplifier's own.
            const auto d = data_->dovParam2.find(std::make_tuple(o.cabinet, o.slot, std::string("L")));
            if (d != data_->dovParam2.end()) amplifiers.emplace_back(i, d->second);
        }
        if (amplifiers.empty()) {
            run.ReportWarning(110, "Amplifier (" + PatternWithBlanks(x.label) +
                                       ") does not exist in Command (" + Num(c.n) + ") of rule [" + L + "]");
            run.Repaint();
            continue;
        }
        bool produced = false;
        for (const auto& [i, feedCabinet] : amplifiers) {
            run.CheckAbort();
            const ObjectRow& amp = data_->objects.Row(i);
            for (const ChannelRow& ch : data_->channels) {
                if (ch.cabinet != feedCabinet || !LabelMatches(channelLabel, ch.label)) continue;
                // The attribute is the channel number plus 2, so channel 1 is stored as 3.
                AddRoDev(c, *in, sequence, block, cmd, cmd.restrictions, amp, amp.address, priority,
                         ch.number + 2, 0, "");
                produced = true;
            }
        }
        if (!produced)
            RaiseRuleError(345, "Specified Channel (" + ShowLabel(channelLabel) + ") not found!\rRule [" + L +
                                    "](" + Num(c.n) +
                                    ")\rCheck to see if specified amplifier is configured!");
    }
}

void RuleCompiler::Syntax4(ClauseContext& c, int& sequence, int block) {
    // The value does not depend on the input, so it is converted once, and the same four bytes are
    // written for each served row.
    const auto pattern = ValuePattern(c.clause.operand[0]);
    if (!pattern) RaiseRuleError(360, "Value Out of Range" + c.ForRule());
    for (const RuleInRow* in : ServedRows(c.run, false))
        AddRoPattern(c, *in, sequence, block, *c.current, c.current->objectIndex, *pattern);
}

void RuleCompiler::Syntax5(ClauseContext& c, int& sequence, int block, bool systemCommand) {
    RuleCompileRun& run = c.run;
    const std::string& L = c.rule.label;
    int objectIndex = c.current->objectIndex;
    if (systemCommand) {
        const auto v = ParseInteger(c.clause.operand[0]);
        // The sign is ignored, and the value moves the object index up from that of the command
        // row: 1 keeps it and 3 adds 2.
        const std::int64_t a = v ? (*v < 0 ? -*v : *v) : 0;
        if (!v || a < 1 || a > 4)
            RaiseRuleError(360, "System Command Value is not in the range of 1-4" + c.ForRule());
        objectIndex += static_cast<int>(a) - 1;
    }
    // A system command has its number in operand 0, so the routing or cabinet label moves to
    // operand 1.
    const std::string& label = c.clause.operand[systemCommand ? 1 : 0];
    bool written = false;
    for (const RuleInRow* in : ServedRows(run, false)) {
        std::vector<const RoutingRow*> routings;
        // Routings are matched with the label as written, before an N value is filled in; cabinets
        // further down use the expanded label. A label that matches both writes two patterns, the
        // routing's first.
        for (const RoutingRow& r : data_->routings)
            if (LabelMatches(label, r.label)) routings.push_back(&r);
        if (routings.size() > 1) RaiseRuleError(365, "Only one Routing may be specified" + c.ForRule());
        if (!routings.empty()) {
            std::vector<std::uint8_t> matrix = routings.front()->matrix;
            // Brings the routing's matrix to eight bytes, the same size as the cabinet set below.
            matrix.resize(8, 0);
            AddRoPattern(c, *in, sequence, block, *c.current, objectIndex, std::move(matrix));
            written = true;
        }
        const OutputNExpansion x = ExpandOutputNStatement(label, false, c.n, in->nValue, L);
        if (x.result == 0 || x.result == 1) {
            std::vector<std::uint8_t> set(8, 0);
            bool any = false;
            for (const CabinetRow& cab : data_->cabinets)
                if (LabelMatches(x.label, cab.label)) {
                    // All matching cabinets share one set and therefore one row. Cabinets 1 and 64
                    // together give 0x80 in the first byte and 0x01 in the last.
                    SetCabinetBit(cab.number, true, set);
                    any = true;
                }
            if (any) {
                AddRoPattern(c, *in, sequence, block, *c.current, objectIndex, std::move(set));
                written = true;
            }
        }
        if (!written)
            RaiseRuleError(345, "No Cabs or Routes named (" + ShowLabel(label) + ") exist" + c.ForRule());
    }
}

void RuleCompiler::Syntax6(ClauseContext& c, int& sequence, int block) {
    RuleCompileRun& run = c.run;
    const std::string& L = c.rule.label;
    const OCommandRow& cmd = *c.current;
    const int priority = Priority(run, c.clause.operand[3], L);
    const std::string& w = c.clause.command;
    // The display mode comes from the command word itself: 1 steady, 2 slow, 3 fast, and 0 for
    // other commands. ApplyRestrictions in AddRoDev can still replace it.
    const int attribute = w == "STEADY" || w == "ON"        ? 1
                          : w == "SLOWBLINK" || w == "SLOW" ? 2
                          : w == "FASTBLINK" || w == "FAST" ? 3
                                                            : 0;
    const std::string& label = c.clause.operand[1];
    // Without a label the command goes to each object of the command's Tav Index, and each of them
    // must have a label.
    if (label.empty()) {
        const auto rows = data_->objects.ByTavIndex({cmd.tavIndex});
        if (rows.empty())
            RaiseRuleError(
                344, "No objects match the specified Device Type or Object Label for the chosen command! (" +
                         Num(c.n) + ")" + c.ForRule());
        for (const RuleInRow* in : ServedRows(run, false))
            for (std::size_t i : rows) {
                run.CheckAbort();
                const ObjectRow& o = data_->objects.Row(i);
                ClauseContext::RequireLabel(o, c.ForRule());
                AddRoDev(c, *in, sequence, block, cmd, cmd.restrictions, o, o.address, priority, attribute, 0,
                         "");
            }
        return;
    }
    const bool exact = !Contains(label, "%");
    for (const RuleInRow* in : ServedRows(run, false)) {
        const OutputNExpansion x = ExpandOutputNStatement(label, false, c.n, in->nValue, L);
        if (x.result != 0 && x.result != 1) continue;
        auto rows = exact ? data_->objects.Exact(x.label) : data_->objects.Like(x.label);
        // The label alone may find objects of other kinds, so only those of the command's own Tav
        // Index stay.
        std::erase_if(rows, [&](std::size_t i) { return data_->objects.Row(i).tavIndex != cmd.tavIndex; });
        bool produced = false;
        for (std::size_t i : rows) {
            run.CheckAbort();
            const ObjectRow& o = data_->objects.Row(i);
            ClauseContext::RequireLabel(o, c.ForRule());
            AddRoDev(c, *in, sequence, block, cmd, cmd.restrictions, o, o.address, priority, attribute, 0,
                     "");
            produced = true;
        }
        if (!produced) c.NoObjectFound(x.result, ShowLabel(x.label), "(" + Num(c.n) + ")");
    }
}

void RuleCompiler::Syntax7(ClauseContext& c, int& sequence, int block) {
    for (const RuleInRow* in : ServedRows(c.run, false)) {
        // Object index 30 is the alternate language command, which makes no sense in a project
        // with a single language, so the rule is refused before a row is added.
        if (c.current->objectIndex == 30 && !Support(c.run).IsProjectBilingual())
            RaiseRuleError(
                320, "Rule [" + c.rule.label +
                         "] is invalid.  The AlternateLanguage command cannot be used because  a secondary "
                         "language has not been specified!");
        // The command has no operand, so the pattern is empty and Flush leaves its field unset.
        AddRoPattern(c, *in, sequence, block, *c.current, c.current->objectIndex, {});
    }
}

void RuleCompiler::Syntax8(ClauseContext& c, int& sequence, int block) {
    RuleCompileRun& run = c.run;
    const std::string& L = c.rule.label;
    const OCommandRow& cmd = *c.current;
    const auto value = ParseInteger(c.clause.operand[1]);
    if (!value || *value == 0 || *value > 10) RaiseRuleError(360, "Value Out of Range" + c.ForRule());
    for (const RuleInRow* in : ServedRows(run, false)) {
        const OutputNExpansion x = ExpandOutputNStatement(c.clause.operand[0], false, c.n, in->nValue, L);
        if (x.result != 0 && x.result != 1) continue;
        bool produced = false;
        for (std::size_t i : data_->objects.Like(x.label)) {
            const ObjectRow& o = data_->objects.Row(i);
            if (o.tavIndex != cmd.tavIndex) continue;
            run.CheckAbort();
            ClauseContext::RequireLabel(o, c.ForRule());
            // The address goes into the high byte and the value into the low byte: address 5 with
            // value 3 is stored as 1283. Address 127 still fits the 16-bit field, while 128 makes
            // AddRoDev raise error 360.
            AddRoDev(c, *in, sequence, block, cmd, cmd.restrictions, o,
                     o.address * 256 + static_cast<int>(*value), run.DefaultPriority(), 0, 0, "");
            produced = true;
        }
        if (!produced) c.NoObjectFound(x.result, ShowLabel(x.label), "(" + Num(c.n) + ")");
    }
}

void RuleCompiler::Syntax10(ClauseContext& c, int& sequence, int block) {
    // Converted once before the loop, so a bad time is reported before any row of this clause is
    // added.
    const auto pattern = TimePattern(c.clause.operand[0]);
    if (!pattern) RaiseRuleError(360, "Invalid Time Format Or Value" + c.ForRule());
    for (const RuleInRow* in : ServedRows(c.run, false))
        AddRoPattern(c, *in, sequence, block, *c.current, c.current->objectIndex, *pattern);
}

void RuleCompiler::Syntax11(ClauseContext& c, int& sequence, int block) {
    RuleCompileRun& run = c.run;
    const std::string& L = c.rule.label;
    const OCommandRow& cmd = *c.current;
    const std::string where = "(" + Num(c.n) + ")";
    // Operand 0 is the message text, 1 the account label, 2 the command list that confirms and 3
    // the priority. Rows of different rule IDs are served separately, because the text may quote
    // the location of the input object.
    for (const RuleInRow* in : ServedRows(run, true)) {
        const OutputNExpansion x = ExpandOutputNStatement(c.clause.operand[1], false, c.n, in->nValue, L);
        if (x.result != 0 && x.result != 1) continue;
        bool found = false;
        for (std::size_t i : data_->objects.Like(x.label)) {
            const ObjectRow& account = data_->objects.Row(i);
            if (account.tavIndex != okind::kDialerAccount) continue;
            // Set as soon as an account matches the label, so the "does not exist" message after
            // the loop concerns only labels without any account.
            found = true;
            run.CheckAbort();
            int confirm = 0;
            if (!c.clause.operand[2].empty()) {
                const OutputNExpansion cx =
                    ExpandOutputNStatement(c.clause.operand[2], false, c.n, in->nValue, L);
                if (cx.result == 0 || cx.result == 1) {
                    std::vector<std::size_t> lists;
                    for (std::size_t j : data_->objects.Like(cx.label))
                        if (data_->objects.Row(j).tavIndex == okind::kCommandList) lists.push_back(j);
                    // Exactly one command list must match. With none or several, a plain label is
                    // an error, while a label with an N value only warns and the row is written
                    // with confirm list 0.
                    if (lists.size() == 1) {
                        if (data_->objects.Row(lists.front()).label.empty())
                            RaiseRuleError(
                                346, "Confirm Clause Command List must have labels assigned" + c.ForRule());
                        confirm = data_->objects.Row(lists.front()).address;
                    } else if (cx.result == 1) {
                        RaiseRuleError(344, "No Command List Exists for the Confirm clause in command! " +
                                                where + c.ForRule());
                    } else {
                        run.ReportWarning(
                            110, "Confirm Clause Command List Object (" + PatternWithBlanks(cx.label) +
                                     ") does not exist in Command " + where + " of rule [" + L + "]");
                        run.Repaint();
                    }
                }
            }
            if (account.label.empty())
                RaiseRuleError(
                    346, "All objects specified by a rule must have labels assigned to them" + c.ForRule());
            const int protocol =
                settings_.dialer->AccountProtocol(account.cabinet, account.slot, account.address);
            // The location is that of the input row, not of the account. This is why CompileInputs
            // gives each object its own rule ID when a SEND text quotes $(LOCATION.
            const std::string location =
                settings_.dialer->LocationText(in->cabinet, in->slot, in->address, in->flag, in->dov);
            const OutputNExpansion mx = ExpandOutputNStatement(c.clause.operand[0], true, c.n, in->nValue, L);
            if (mx.result != 0 && mx.result != 1)
                RaiseRuleError(351, "\"N\" clause in SEND Command's Message Text Is In Error. [" + L + "]");
            // The expanded text is used only when an N statement was filled in; otherwise the text
            // goes on as the rule wrote it. Warnings found on the way are passed to the run.
            const std::string message = CompileSendMessage(
                mx.result == 0 ? mx.label : c.clause.operand[0], location, protocol, L, *settings_.dialer,
                [&](int code, const std::string& text) { run.ReportWarning(code, text); });
            const bool paging = protocol == kProtocolTap;
            int priority = 200;
            // One number holds two priorities: the high byte for a paging account and the low byte
            // for the others. 2580, which is 10 * 256 + 20, gives 10 for paging and 20 otherwise.
            // A word that is not a number gives 235 for paging and 200 otherwise, and an empty
            // operand leaves 200.
            if (const auto number = ParseInteger(c.clause.operand[3]); number)
                priority =
                    paging ? static_cast<int>((*number >> 8) & 0xFF) : static_cast<int>(*number & 0xFF);
            else if (!c.clause.operand[3].empty())
                priority = paging ? 235 : 200;
            AddRoDev(c, *in, sequence, block, cmd, cmd.restrictions, account, account.address, priority, 0,
                     confirm, message);
        }
        if (!found) c.NoObjectFound(x.result, PatternWithBlanks(x.label), where);
    }
}

// ----------------------------------------------------------------------------------------------------

bool RuleCompiler::HasSameObjectBothSides(RuleCompileRun&, int ruleId) const {
    for (const auto& in : CurrentRuleIns()) {
        if (in.ruleId != ruleId) continue;
        // Only the current rule's output rows are searched, from the position CompileInputs noted.
        // Cabinet, slot, address, flag and DOV address must all agree for the two rows to name the
        // same object.
        for (const auto& out : std::span(roDev_).subspan(currentRoDev_))
            if (out.ruleId == ruleId && out.cabinet == in.cabinet && out.slot == in.slot &&
                out.address == in.address && out.flag == in.flag && out.dov == in.dov)
                return true;
    }
    return false;
}

void RuleCompiler::Flush(RuleCompileRun& run) {
    // Without new rows no transaction is opened, so the flush after the last rule costs nothing if
    // a batch has just been written.
    if (ruleInsFlushed_ == ruleIns_.size() && roDevFlushed_ == roDev_.size() && roPatrn_.empty()) return;
    auto& session = run.Session();
    const std::string& work = run.Settings().workDatabase;
    // The three tables are written under one transaction, so the input and output rows of a rule
    // are committed together.
    db::Transaction tx(
        session, {session.ResolveTablePath(work, "RULE_IN.DB"), session.ResolveTablePath(work, "RO_DEV.DB"),
                  session.ResolveTablePath(work, "RO_PATRN.DB")});
    // The window answers every few hundred rows written: a large compile flushes many thousands at once.
    const auto answering = [&run](std::size_t i) {
        // True for every 512th row, first at i = 511.
        if (i % 512 == 511) run.ProcessMessages();
    };
    // The field positions of a table by name, in the order the rows fill them.
    auto positions = [](db::Table& t, std::initializer_list<const char*> names) {
        // The fields are looked up by name once per table instead of once per row. The order of
        // the names must match the p[...] indexes used in the fill function that follows.
        std::vector<std::size_t> p;
        for (const char* n : names) p.push_back(static_cast<std::size_t>(t.FieldByName(n).Index()));
        return p;
    };
    {
        db::Table t(work, "RULE_IN.DB", session);
        t.Open();
        const auto p = positions(t, {"Rule Sequence", "Rule ID", "N Value", "Cabinet Number", "Slot Position",
                                     "Device Address", "Function Flag", "DOV Address", "Map Response",
                                     "Profile Event Response", "Activates Signal", "Activates Account"});
        // Appends only the rows after the written mark. The earlier ones are in the table already
        // and stay in memory for the analyses and the delay counts.
        t.AppendRows(ruleIns_.size() - ruleInsFlushed_, [&](std::size_t i, std::vector<db::Value>& v) {
            answering(i);
            const RuleInRow& r = ruleIns_[ruleInsFlushed_ + i];
            v[p[0]] = r.sequence;
            v[p[1]] = r.ruleId;
            v[p[2]] = r.nValue;
            v[p[3]] = r.cabinet;
            v[p[4]] = r.slot;
            v[p[5]] = r.address;
            v[p[6]] = r.flag;
            v[p[7]] = r.dov;
            v[p[8]] = r.mapResponse;
            v[p[9]] = r.profileResponse;
            v[p[10]] = r.activatesSignal;
            v[p[11]] = r.activatesAccount;
        });
    }
    {
        db::Table t(work, "RO_DEV.DB", session);
        t.Open();
        const auto p =
            positions(t, {"Rule Sequence", "Rule ID", "Sequence Number", "Block Number", "Object Command",
                          "Output Device", "Object Index", "Cabinet Number", "Slot Position",
                          "Device Address", "Function Flag", "DOV Address", "Priority", "Attribute",
                          "OUT_MODIFIER_FLAG", "SEND_MSG_STR", "CONFIRM_CMDLIST_NO"});
        t.AppendRows(roDev_.size() - roDevFlushed_, [&](std::size_t i, std::vector<db::Value>& v) {
            answering(i);
            const RoDevRow& r = roDev_[roDevFlushed_ + i];
            v[p[0]] = r.sequence;
            v[p[1]] = r.ruleId;
            v[p[2]] = r.number;
            v[p[3]] = r.block;
            v[p[4]] = r.objectCommand;
            v[p[5]] = r.outputDevice;
            v[p[6]] = r.objectIndex;
            v[p[7]] = r.cabinet;
            v[p[8]] = r.slot;
            v[p[9]] = r.address;
            v[p[10]] = r.flag;
            v[p[11]] = r.dov;
            v[p[12]] = r.priority;
            v[p[13]] = r.attribute;
            // The three optional fields are filled only when the row has a value, so an older
            // CPU's rows leave them unset.
            if (r.modifier) v[p[14]] = *r.modifier;
            if (r.message) v[p[15]] = db::Bytes(r.message->begin(), r.message->end());
            if (r.confirmList) v[p[16]] = *r.confirmList;
        });
    }
    {
        db::Table t(work, "RO_PATRN.DB", session);
        t.Open();
        const auto p =
            positions(t, {"Rule Sequence", "Rule ID", "Sequence Number", "Block Number", "Object Command",
                          "Output Device", "Object Index", "Pattern", "OUT_MODIFIER_FLAG"});
        t.AppendRows(roPatrn_.size(), [&](std::size_t i, std::vector<db::Value>& v) {
            answering(i);
            const RoPatrnRow& r = roPatrn_[i];
            v[p[0]] = r.sequence;
            v[p[1]] = r.ruleId;
            v[p[2]] = r.number;
            v[p[3]] = r.block;
            v[p[4]] = r.objectCommand;
            v[p[5]] = r.outputDevice;
            v[p[6]] = r.objectIndex;
            if (!r.pattern.empty()) v[p[7]] = db::Bytes(r.pattern.begin(), r.pattern.end());
            if (r.modifier) v[p[8]] = *r.modifier;
        });
    }
    tx.Commit();
    // The pattern rows are dropped below, so the delay commands, 21 to 23, are counted per rule ID
    // now for ResponseDelaysOfWrittenRows. This and the marks below follow the commit: if writing
    // fails, the rows still count as unwritten.
    for (const auto& r : roPatrn_)
        if (r.objectCommand >= 21 && r.objectCommand <= 23) ++delayPatternsOfRule_[r.ruleId];
    ruleInsFlushed_ = ruleIns_.size();
    roDevFlushed_ = roDev_.size();
    // Unlike the input and device rows, patterns are not needed after they are written, so the
    // vector starts again from empty.
    roPatrn_.clear();
}

void RuleCompiler::ForgetRows() {
    // Swapped out, not cleared: the memory of a large compile is not kept past it.
    std::vector<RuleInRow>().swap(ruleIns_);
    std::vector<RoDevRow>().swap(roDev_);
    std::vector<RoPatrnRow>().swap(roPatrn_);
    // The marks must go back to 0 together with the vectors. The batch check subtracts them from
    // the vector sizes, and a mark left above the size would wrap to a huge unsigned number.
    ruleInsFlushed_ = currentRuleIns_ = roDevFlushed_ = currentRoDev_ = 0;
    delayPatternsOfRule_ = {};
}

std::vector<ResponseDelays> RuleCompiler::ResponseDelaysOfWrittenRows(RuleCompileRun&) const {
    // Every input row counts the delay patterns of its rule, as the join of the two tables on the rule
    // ID does; equal objects and responses are then summed.
    std::vector<ResponseDelays> rows;
    // The counts are filled by Flush, so patterns not yet written are not seen here. Rules without
    // a delay pattern have no entry, and their input rows drop out.
    for (const auto& r : ruleIns_)
        if (const auto it = delayPatternsOfRule_.find(r.ruleId); it != delayPatternsOfRule_.end())
            rows.push_back({r.cabinet, r.slot, r.address, r.mapResponse, it->second});
    const auto key = [](const ResponseDelays& d) {
        return std::tie(d.cabinet, d.slot, d.address, d.response);
    };
    std::sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
    std::vector<ResponseDelays> summed;
    // The sort has put equal keys side by side, so comparing with the last sum is enough. If one
    // object and response is an input of a rule with 2 delay patterns and of another with 1, the
    // answer holds it once with count 3.
    for (const auto& r : rows)
        if (!summed.empty() && key(summed.back()) == key(r))
            summed.back().count += r.count;
        else
            summed.push_back(r);
    return summed;
}

}  // namespace qor::rules
