// The response records of one cabinet: made from the compiled rules' outputs, classified and sorted.
#include "paneldb/cpuimage/ResponseRecords.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <tuple>

#include "paneldb/cpuimage/ResponseLists.h"
#include "paneldb/cpuimage/ResponseSources.h"

namespace qor::paneldb {

namespace {

// Makes the response records of one cabinet from the output and pattern rows of the compiled
// rules, and defines how records are compared, copied and written. LoadResponses counts the inputs
// of each rule, joins neighbouring output rows into records, adds one record per pattern, and then
// marks which records are shared by looking at the whole rule block. SortResponses must follow it,
// because only that fills the ranges RecordsOfRule answers from. Each record keeps a Length that
// leaves out its own closing length word, so it takes Length + 2 bytes when written. Lists built
// from the records hold plain pointers to them, and loading again destroys those records.
constexpr std::int32_t kAccountIndex = 40;
constexpr std::size_t kMaxEntries = 255;
constexpr std::size_t kMaxAccountText = 255;

// These commands are set apart throughout: they sort last within a block, have a key of their own
// among patterns, and are not shared.
bool IsDelayCommand(std::int32_t command) { return command >= 21 && command <= 23; }
bool IsCabinetCommandIndex(std::int32_t index) { return index == 3 || index == 5; }

// Cabinet and DOV Address of a device-list or cabinet-command record.
std::tuple<std::int32_t, std::int32_t> ResponsePlace(const TRespWr& r) {
    // Callers pass only the two kinds that have a place; whatever is not a device list is cast to
    // TRespWrCCA without a check.
    if (r.Kind() == RespKind::DeviceList) {
        const auto& d = static_cast<const TRespWrDPA&>(r);
        return {d.Cabinet, d.DovAddress};
    }
    const auto& c = static_cast<const TRespWrCCA&>(r);
    return {c.Cabinet, c.DovAddress};
}

}  // namespace

// Writes into a stream of its own, so the result is just what this entry adds to a section.
std::vector<std::uint8_t> TBaseResp::Bytes() const {
    TSectionStream s;
    WriteTo(s);
    return s.Bytes();
}

// Sort rank inside a rule block: unshared records come first (0 local only, 1 remote only, 2
// both), then shared ones (3 internal, 4 external, 5 both). A record that is neither Local nor
// Remote also gets 0, since Remote is tested first.
int TRespWr::ClassRank() const {
    if (SharedInternal && SharedExternal) return 5;
    if (SharedExternal) return 4;
    if (SharedInternal) return 3;
    if (!Remote) return 0;
    return Local ? 2 : 1;
}

// Device lists and cabinet commands share rank 0 because they are ordered among themselves by
// place. ListOrderLess relies on these numbers when it chooses its casts, so rank 1 must stay
// reserved for indexed records.
int TRespWr::KindOrder() const {
    switch (Kind()) {
        case RespKind::DeviceList:
        case RespKind::CabinetCommand:
            return 0;
        case RespKind::Indexed:
            return 1;
        default:
            return IsDelayCommand(ObjectCommand) ? 3 : 2;
    }
}

// Orders the entries of a response list by rule, then block, then calls ahead of records. A call
// of block 2 thus still follows the records of block 1. Past those tests the kinds are known,
// which is what makes the casts valid.
bool ListOrderLess(const TBaseResp& a, const TBaseResp& b) {
    if (a.RuleID != b.RuleID) return a.RuleID < b.RuleID;
    if (a.BlockNumber != b.BlockNumber) return a.BlockNumber < b.BlockNumber;
    const bool aCall = a.Kind() == RespKind::Call, bCall = b.Kind() == RespKind::Call;
    if (aCall != bCall) return aCall;
    if (aCall) return static_cast<const TCallCall&>(a).Target < static_cast<const TCallCall&>(b).Target;
    const auto& x = static_cast<const TRespWr&>(a);
    const auto& y = static_cast<const TRespWr&>(b);
    if (x.KindOrder() != y.KindOrder()) return x.KindOrder() < y.KindOrder();
    if (x.KindOrder() == 0) return ResponsePlace(x) < ResponsePlace(y);
    if (x.KindOrder() == 1) {
        const auto& i = static_cast<const TRespWrIdx&>(x);
        const auto& j = static_cast<const TRespWrIdx&>(y);
        return std::tuple{i.ObjectIndex, i.Value} < std::tuple{j.ObjectIndex, j.Value};
    }
    // Patterns of the same rank compare as equal, so their order is whatever they had before;
    // sorting with this function has to be stable to keep it.
    return false;
}

// The arguments are turned round: the result is true when `other` comes before this record in list
// order.
bool TRespWr::IsLessThan(const TBaseResp& other) const { return ListOrderLess(other, *this); }

// The loosest key, met by records of different kinds in one rule block. The derived classes call
// it first and then narrow it by kind and their own fields; calls are ruled out here, so those
// casts see only records.
bool TRespWr::IsSameKey(const TBaseResp& other) const {
    return other.Kind() != RespKind::Call && other.RuleID == RuleID && other.BlockNumber == BlockNumber;
}

// Copies the shared fields one by one, and every Clone goes through it: a field added to TRespWr
// but not here would be missing from clones without any error.
void TRespWr::Assign(const TRespWr& s) {
    SharedInternal = s.SharedInternal;
    SharedExternal = s.SharedExternal;
    Local = s.Local;
    Remote = s.Remote;
    RuleID = s.RuleID;
    BlockNumber = s.BlockNumber;
    ObjectCommand = s.ObjectCommand;
    ObjectIndex = s.ObjectIndex;
    Length = s.Length;
    SequenceNumber = s.SequenceNumber;
    SingleCabinet = s.SingleCabinet;
    Modifier = s.Modifier;
}

// SingleCabinet is copied by Assign but not compared here, so two records differing only in it
// count as equal.
bool TRespWr::IsEqual(const TRespWr& o) const {
    return SharedInternal == o.SharedInternal && SharedExternal == o.SharedExternal && Local == o.Local &&
           Remote == o.Remote && RuleID == o.RuleID && BlockNumber == o.BlockNumber &&
           ObjectCommand == o.ObjectCommand && ObjectIndex == o.ObjectIndex && Length == o.Length &&
           SequenceNumber == o.SequenceNumber && Modifier == o.Modifier;
}

// An account entry has 5 fixed bytes plus its text, and one more when the text length is even,
// which makes the total even: 3 characters give 8 bytes, 4 give 10, none give 6. WriteTo must pad
// by the same rule.
std::uint16_t TDPA::Size() const {
    if (!Account) return 4;
    const auto n = static_cast<std::uint16_t>(Text.size());
    return static_cast<std::uint16_t>(5 + n + (n % 2 == 0 ? 1 : 0));
}

bool TDPA::operator==(const TDPA& o) const {
    if (DeviceAddress != o.DeviceAddress || Priority != o.Priority || Attribute != o.Attribute) return false;
    // The text and ConfirmCmdList count as soon as either side is an account entry; between two
    // plain entries they are ignored because they are not written.
    return !(Account || o.Account) || (ConfirmCmdList == o.ConfirmCmdList && Text == o.Text);
}

bool TRespWrDPA::IsSameKey(const TBaseResp& other) const {
    if (!TRespWr::IsSameKey(other) || other.Kind() != Kind()) return false;
    const auto& o = static_cast<const TRespWrDPA&>(other);
    return o.Cabinet == Cabinet && o.DovAddress == DovAddress;
}

// The bytes ahead of the closing word must add up to Length, which LoadDeviceOutputs summed while
// it gathered the entries. Three plain entries take 6 + 3 * 4 = 18 bytes, then the word 18, so 20
// in all.
void TRespWrDPA::WriteTo(TSectionStream& s) const {
    s.WriteU8(CommandByte());
    s.WriteU8(static_cast<std::uint8_t>(ObjectIndex));
    s.WriteU8(DovAddress == kLogicalOutputDov ? 0 : static_cast<std::uint8_t>(Cabinet));
    s.WriteU8(static_cast<std::uint8_t>(DovAddress));
    // An account record has no count word; it holds a single entry, since LoadDeviceOutputs closes
    // it before taking another row.
    if (!Account) s.WriteU16(EntryCount());
    for (const TDPA& e : Entries) {
        if (!e.Account) {
            s.WriteU16(e.DeviceAddress);
            s.WriteU8(e.Priority);
            s.WriteU8(e.Attribute);
            continue;
        }
        s.WriteU8(e.Priority);
        s.WriteU8(static_cast<std::uint8_t>(e.DeviceAddress));
        s.WriteU16(e.ConfirmCmdList);
        // One byte holds the text length, which is why loading refuses texts of more than 255
        // bytes.
        s.WriteU8(static_cast<std::uint8_t>(e.Text.size()));
        s.WriteBytes({reinterpret_cast<const std::uint8_t*>(e.Text.data()), e.Text.size()});
        if (e.Text.size() % 2 == 0) s.WriteU8(0);
    }
    s.WriteU16(Length);
}

void TRespWrDPA::Assign(const TRespWr& source) {
    // A source of another kind leaves this record untouched, base fields included, so a failed
    // Assign does not give a half-copied record.
    if (source.Kind() != Kind()) return;
    TRespWr::Assign(source);
    const auto& s = static_cast<const TRespWrDPA&>(source);
    Cabinet = s.Cabinet;
    DovAddress = s.DovAddress;
    Account = s.Account;
    Entries = s.Entries;
}

bool TRespWrDPA::IsEqual(const TRespWr& other) const {
    if (other.Kind() != Kind() || !TRespWr::IsEqual(other)) return false;
    const auto& o = static_cast<const TRespWrDPA&>(other);
    return o.Cabinet == Cabinet && o.DovAddress == DovAddress && o.Entries == Entries;
}

std::unique_ptr<TRespWr> TRespWrDPA::Clone() const {
    auto r = std::make_unique<TRespWrDPA>();
    r->Assign(*this);
    return r;
}

bool TRespWrCCA::IsSameKey(const TBaseResp& other) const {
    if (!TRespWr::IsSameKey(other) || other.Kind() != Kind()) return false;
    const auto& o = static_cast<const TRespWrCCA&>(other);
    return o.Cabinet == Cabinet && o.DovAddress == DovAddress;
}

void TRespWrCCA::WriteTo(TSectionStream& s) const {
    s.WriteU8(CommandByte());
    s.WriteU8(static_cast<std::uint8_t>(ObjectIndex));
    s.WriteU8(static_cast<std::uint8_t>(Cabinet));
    s.WriteU8(static_cast<std::uint8_t>(DovAddress));
    // Index 5 carries no value word, so its Length is 4 instead of 6; LoadDeviceOutputs sets it by
    // the same test.
    if (ObjectIndex != 5) s.WriteU16(Value);
    s.WriteU16(Length);
}

void TRespWrCCA::Assign(const TRespWr& source) {
    if (source.Kind() != Kind()) return;
    TRespWr::Assign(source);
    const auto& s = static_cast<const TRespWrCCA&>(source);
    Cabinet = s.Cabinet;
    DovAddress = s.DovAddress;
    Value = s.Value;
}

bool TRespWrCCA::IsEqual(const TRespWr& other) const {
    if (other.Kind() != Kind() || !TRespWr::IsEqual(other)) return false;
    const auto& o = static_cast<const TRespWrCCA&>(other);
    return o.Cabinet == Cabinet && o.DovAddress == DovAddress && o.Value == Value;
}

std::unique_ptr<TRespWr> TRespWrCCA::Clone() const {
    auto r = std::make_unique<TRespWrCCA>();
    r->Assign(*this);
    return r;
}

bool TRespWrIdx::IsSameKey(const TBaseResp& other) const {
    if (!TRespWr::IsSameKey(other) || other.Kind() != Kind()) return false;
    const auto& o = static_cast<const TRespWrIdx&>(other);
    return o.ObjectIndex == ObjectIndex && o.Value == Value;
}

void TRespWrIdx::WriteTo(TSectionStream& s) const {
    s.WriteU8(CommandByte());
    s.WriteU8(static_cast<std::uint8_t>(ObjectIndex));
    s.WriteU16(Value);
    s.WriteU16(Length);
}

void TRespWrIdx::Assign(const TRespWr& source) {
    if (source.Kind() != Kind()) return;
    TRespWr::Assign(source);
    Value = static_cast<const TRespWrIdx&>(source).Value;
}

bool TRespWrIdx::IsEqual(const TRespWr& other) const {
    return other.Kind() == Kind() && TRespWr::IsEqual(other) &&
           static_cast<const TRespWrIdx&>(other).Value == Value;
}

std::unique_ptr<TRespWr> TRespWrIdx::Clone() const {
    auto r = std::make_unique<TRespWrIdx>();
    r->Assign(*this);
    return r;
}

// Two patterns of a rule block have the same key when both or neither use commands 21 to 23; the
// pattern bytes play no part.
bool TRespWrPAT::IsSameKey(const TBaseResp& other) const {
    return TRespWr::IsSameKey(other) && other.Kind() == Kind() &&
           IsDelayCommand(static_cast<const TRespWrPAT&>(other).ObjectCommand) ==
               IsDelayCommand(ObjectCommand);
}

void TRespWrPAT::WriteTo(TSectionStream& s) const {
    s.WriteU8(CommandByte());
    s.WriteU8(static_cast<std::uint8_t>(ObjectIndex));
    s.WriteBytes(Pattern);
    s.WriteU16(Length);
}

void TRespWrPAT::Assign(const TRespWr& source) {
    if (source.Kind() != Kind()) return;
    TRespWr::Assign(source);
    Pattern = static_cast<const TRespWrPAT&>(source).Pattern;
}

bool TRespWrPAT::IsEqual(const TRespWr& other) const {
    return other.Kind() == Kind() && TRespWr::IsEqual(other) &&
           static_cast<const TRespWrPAT&>(other).Pattern == Pattern;
}

std::unique_ptr<TRespWr> TRespWrPAT::Clone() const {
    auto r = std::make_unique<TRespWrPAT>();
    r->Assign(*this);
    return r;
}

// The single-cabinet answer is read once, here, and then used for every load. The sources are held
// by reference and must outlive the list.
TRespWrParentList::TRespWrParentList(std::int32_t cabinet, const TResponseSources& sources)
    : cabinet_(cabinet), sources_(sources), singleCabinet_(sources.SingleCabinet()) {}

void TRespWrParentList::CheckRuleId(std::int32_t ruleId) {
    // Too high is tested before too low because the remedy differs: fewer rules in the one case, a
    // fresh compile in the other.
    if (ruleId > kMaxRuleId)
        throw std::runtime_error("Rule " + std::to_string(ruleId) + " has a Rule ID above " +
                                 std::to_string(kMaxRuleId) + ", the most a CPU database holds: remove or " +
                                 "combine rules (a rule with an N statement takes one Rule ID for each " +
                                 "object) until they need no more, then compile the rules again.");
    if (ruleId < 1)
        throw std::runtime_error("Rule " + std::to_string(ruleId) + " has a Rule ID outside 1 to " +
                                 std::to_string(kMaxRuleId) + ": the rules must be compiled again.");
}

std::int32_t TRespWrParentList::InputsHere(std::int32_t ruleId) const {
    // Valid only after CountInputs and for a Rule ID that passed CheckRuleId: rule 1 sits at index
    // 0, and a Rule ID of 0 would wrap to a huge index.
    return here_[static_cast<std::size_t>(ruleId - 1)];
}
std::int32_t TRespWrParentList::InputsZero(std::int32_t ruleId) const {
    return zero_[static_cast<std::size_t>(ruleId - 1)];
}

void TRespWrParentList::CountInputs() {
    rulesWithInputs_.clear();
    here_.assign(kMaxRuleId, 0);
    zero_.assign(kMaxRuleId, 0);
    other_.assign(kMaxRuleId, 0);
    // Only the inputs filed under this cabinet, 0 and 255 count, taken in table order: the first with a
    // Rule ID out of range is the one named.
    std::vector<std::int32_t> rows;
    for (const std::int32_t cabinet : {cabinet_, 0, 255}) {
        const auto& of = sources_.InputsOfCabinet(cabinet);
        rows.insert(rows.end(), of.begin(), of.end());
    }
    std::sort(rows.begin(), rows.end());
    // When this cabinet is itself 0 or 255 its rows were added twice; counting them twice would
    // make a rule with one input look like a rule with two.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (const std::int32_t row : rows) {
        const TRuleInputRow& r = sources_.RuleInputs()[static_cast<std::size_t>(row)];
        CheckRuleId(r.ruleId);
        const auto i = static_cast<std::size_t>(r.ruleId - 1);
        // Inputs filed under 255 count as this cabinet's own. An input under 255 and one under 0
        // thus give the rule one input here and one in zero.
        const std::int32_t cabinet = r.cabinet == 255 ? cabinet_ : r.cabinet;
        if (cabinet == cabinet_ || cabinet == 0) rulesWithInputs_.push_back(r.ruleId);
        if (cabinet == cabinet_)
            ++here_[i];
        else if (cabinet == 0)
            ++zero_[i];
        else
            ++other_[i];
    }
    // Each input pushed its rule, so one with several inputs appears several times;
    // LoadDeviceOutputs needs each just once, to gather its rows.
    std::sort(rulesWithInputs_.begin(), rulesWithInputs_.end());
    rulesWithInputs_.erase(std::unique(rulesWithInputs_.begin(), rulesWithInputs_.end()),
                           rulesWithInputs_.end());
}

// The counts come first because both loaders ask whether a rule has inputs. Classification waits
// until all records exist and then takes them in load order, where those of a block mostly lie
// together and can use the same counts. The ranges stay empty until SortResponses.
void TRespWrParentList::LoadResponses() {
    records_.clear();
    ruleRanges_.Clear();
    CountInputs();
    LoadDeviceOutputs();
    LoadPatternOutputs();
    TBlockCounts counts;
    for (auto& r : records_) ClassifyResponse(*r, counts);
}

void TRespWrParentList::Append(std::unique_ptr<TRespWr> r) {
    switch (r->Kind()) {
        case RespKind::DeviceList:
        case RespKind::CabinetCommand: {
            const auto [cabinet, dov] = ResponsePlace(*r);
            // A placed record is either local or remote, never both, and this holds even when
            // there is a single cabinet.
            r->Remote = cabinet != cabinet_;
            r->Local = cabinet == cabinet_;
            break;
        }
        case RespKind::Indexed:
            // An indexed record names no cabinet, so it acts here and, when there are others,
            // there too.
            r->Remote = !singleCabinet_;
            r->Local = true;
            break;
        default: {
            const std::int32_t i = r->ObjectIndex;
            // Pattern indexes 3, 5 and 6 end up neither local nor remote, so BuildList writes them
            // inline in neither list; index 30 is local only.
            r->Remote = !singleCabinet_ && i != 3 && i != 5 && i != 6 && i != 30;
            r->Local = i != 3 && i != 5 && i != 6;
            break;
        }
    }
    records_.push_back(std::move(r));
}

void TRespWrParentList::LoadDeviceOutputs() {
    std::unique_ptr<TRespWrDPA> open;
    auto close = [&] {
        // Moving the record out leaves `open` null, so calling close twice, or with nothing
        // gathered, does nothing.
        if (open) Append(std::move(open));
    };
    const auto& outputs = sources_.Outputs();
    // A Rule ID outside the rules' range stops the build at its row: the rows before it are made first,
    // as they come.
    std::size_t stop = outputs.size();
    const auto [lowest, highest] = sources_.OutputRuleIds();
    if (!outputs.empty() && (lowest < 1 || highest > kMaxRuleId))
        for (stop = 0; outputs[stop].ruleId >= 1 && outputs[stop].ruleId <= kMaxRuleId;) ++stop;
    // Only the rows of the rules with inputs here or in cabinet 0, and the rows that may act here
    // whatever the inputs, can give this cabinet a record; every other row only ends the record being
    // made, which the gap before the next row visited does too.
    std::vector<std::int32_t> visit = sources_.OutputsOfAnyCabinet();
    for (const std::int32_t rule : rulesWithInputs_) {
        const auto rows = sources_.OutputsOfRule(rule);
        visit.insert(visit.end(), rows.begin(), rows.end());
    }
    std::sort(visit.begin(), visit.end());
    visit.erase(std::unique(visit.begin(), visit.end()), visit.end());
    std::int64_t previous = -2;
    for (const std::int32_t at : visit) {
        if (static_cast<std::size_t>(at) >= stop) break;
        // With rows 4, 5 and 8 to visit, the record is closed before 8 even if all fields match,
        // because rows 6 and 7 would have ended it.
        if (at != previous + 1) close();
        previous = at;
        const TOutputRow& row = outputs[static_cast<std::size_t>(at)];
        const int passes = row.dov == kLogicalOutputDov ? 2 : 1;
        const std::int32_t ownCabinet = row.cabinet == 255 ? cabinet_ : row.cabinet;
        for (int pass = 0; pass < passes; ++pass) {
            // A logical output acts here and, under its own cabinet, wherever else it is filed.
            const std::int32_t cab = passes == 2 && pass == 0 ? cabinet_ : ownCabinet;
            // Makes a logical output an entry of a device list even when it is filed under cabinet
            // 0, where other rows become indexed records.
            const std::int32_t kindCabinet = passes == 2 ? cabinet_ : cab;
            // Moves the modifier into the top two bits of a byte: 1 becomes 64 and 3 becomes 192.
            // Values above 3 would not fit.
            const auto modifier = static_cast<std::uint8_t>(row.modifier * 64);

            const bool inputs = HasInputs(row.ruleId);
            if (kindCabinet != 0 && !IsCabinetCommandIndex(row.index)) {
                if (!inputs) {
                    close();
                    continue;
                }
                // Rows join only while rule, block, command, index, cabinet and DOV Address all
                // stay the same. A full record is closed too, so 256 matching rows give one of 255
                // entries and one of 1. Modifier and sequence are not compared: the record keeps
                // those of its first row.
                if (open && (open->RuleID != row.ruleId || open->BlockNumber != row.block ||
                             open->ObjectCommand != row.command || open->ObjectIndex != row.index ||
                             open->Cabinet != cab || open->DovAddress != row.dov ||
                             open->Entries.size() >= kMaxEntries || row.index == kAccountIndex))
                    close();
                if (!open) {
                    open = std::make_unique<TRespWrDPA>();
                    open->RuleID = row.ruleId;
                    open->BlockNumber = row.block;
                    open->ObjectCommand = row.command;
                    open->ObjectIndex = row.index;
                    open->Cabinet = cab;
                    open->DovAddress = row.dov;
                    open->Modifier = modifier;
                    open->SequenceNumber = row.sequence;
                    open->SingleCabinet = singleCabinet_;
                    open->Account = row.index == kAccountIndex;
                    // The starting length is the four header bytes plus, for plain entries, the
                    // count word. Each entry adds its own size below.
                    open->Length = open->Account ? 4 : 6;
                    open->Entries.reserve(4);  // a rule block's outputs to one module are mostly few
                }
                TDPA e;
                e.DeviceAddress = static_cast<std::uint16_t>(row.device);
                e.Priority = static_cast<std::uint8_t>(row.priority);
                e.Attribute = static_cast<std::uint8_t>(row.attribute);
                if (row.index == kAccountIndex) {
                    if (row.text.size() > kMaxAccountText)
                        throw std::runtime_error("Rule " + std::to_string(row.ruleId) +
                                                 " sends a message of " + std::to_string(row.text.size()) +
                                                 " bytes; a panel message holds at most 255.");
                    e.Account = true;
                    e.ConfirmCmdList = static_cast<std::uint16_t>(row.confirm);
                    e.Text = row.text;
                }
                // An account entry with 4 characters brings the length to 4 + 10 = 14; two plain
                // entries bring it to 6 + 8 = 14.
                open->Length = static_cast<std::uint16_t>(open->Length + e.Size());
                open->Entries.push_back(std::move(e));
                continue;
            }
            // The rows gathered so far go in ahead of the record made here, which keeps the
            // records in table order.
            close();
            if (IsCabinetCommandIndex(row.index)) {
                if (!inputs) continue;
                auto r = std::make_unique<TRespWrCCA>();
                r->Cabinet = cab;
                r->DovAddress = row.dov;
                r->Value = static_cast<std::uint16_t>(row.device);
                r->Length = row.index == 5 ? 4 : 6;
                r->RuleID = row.ruleId;
                r->BlockNumber = row.block;
                r->ObjectCommand = row.command;
                r->ObjectIndex = row.index;
                r->Modifier = modifier;
                r->SequenceNumber = row.sequence;
                r->SingleCabinet = singleCabinet_;
                Append(std::move(r));
                continue;
            }
            // Unlike the other two kinds, an indexed record is made without looking at the rule's
            // inputs.
            auto r = std::make_unique<TRespWrIdx>();
            r->Value = static_cast<std::uint16_t>(row.device);
            r->Length = 4;
            r->RuleID = row.ruleId;
            r->BlockNumber = row.block;
            r->ObjectCommand = row.command;
            r->ObjectIndex = row.index;
            r->Modifier = modifier;
            r->SequenceNumber = row.sequence;
            r->SingleCabinet = singleCabinet_;
            Append(std::move(r));
        }
    }
    // Always throws when reached with a row out of range, so the record still open is dropped.
    // Coming after the loop, it lets an error in an earlier visited row, such as an overlong
    // message, be reported first.
    if (stop < outputs.size()) CheckRuleId(outputs[stop].ruleId);
    close();
}

void TRespWrParentList::LoadPatternOutputs() {
    for (const TPatternRow& row : sources_.Patterns()) {
        // Checked before the rule is tested for inputs, so a bad Rule ID stops the build even when
        // this cabinet would have no use for the pattern.
        CheckRuleId(row.ruleId);
        if (!HasInputs(row.ruleId)) continue;
        // Up to 65531 bytes are taken: Length is then 65533, and the whole record with its length
        // word is 65535, which still fits 16 bits.
        if (row.pattern.size() > 0xFFFF - 4)
            throw std::runtime_error("Rule " + std::to_string(row.ruleId) + " has a pattern of " +
                                     std::to_string(row.pattern.size()) +
                                     " bytes, more than a record holds.");
        auto r = std::make_unique<TRespWrPAT>();
        r->Pattern.assign(row.pattern.begin(), row.pattern.end());
        r->Length = static_cast<std::uint16_t>(2 + row.pattern.size());
        r->RuleID = row.ruleId;
        r->BlockNumber = row.block;
        r->ObjectCommand = row.command;
        r->ObjectIndex = row.index;
        r->Modifier = static_cast<std::uint8_t>(row.modifier * 64);
        r->SequenceNumber = row.sequence;
        r->SingleCabinet = singleCabinet_;
        Append(std::move(r));
    }
}

// Counts the rows of a block as LoadDeviceOutputs treats them, a logical output twice, so the two
// functions must keep the same pass logic. For cabinet 2, a block with a logical output filed
// under 5 and a device of cabinet 2 gives All 3, This 2, Zero 0. A block without output rows gives
// zeros.
TRuleBlock TRespWrParentList::OutputBlockCount(std::int32_t ruleId, std::int32_t block) const {
    TRuleBlock count{ruleId, block};
    const TBlockRun* run = sources_.FindOutputBlock(ruleId, block);
    if (!run) return count;
    for (std::uint32_t i = run->begin; i < run->end; ++i) {
        const TOutputRow& row = sources_.Outputs()[i];
        const int passes = row.dov == kLogicalOutputDov ? 2 : 1;
        const std::int32_t ownCabinet = row.cabinet == 255 ? cabinet_ : row.cabinet;
        for (int pass = 0; pass < passes; ++pass) {
            const std::int32_t cab = passes == 2 && pass == 0 ? cabinet_ : ownCabinet;
            ++count.All;
            if (cab == cabinet_) ++count.This;
            if (cab == 0) ++count.Zero;
        }
    }
    return count;
}

void TRespWrParentList::ClassifyResponse(TRespWr& r, TBlockCounts& counts) const {
    r.SharedInternal = r.SharedExternal = false;
    if (IsDelayCommand(r.ObjectCommand)) return;
    // With exactly one input here and in cabinet 0 together, the rule's records stay inline. A
    // count of 0 does not stop here, which matters for indexed records made without inputs.
    if (InputsHere(r.RuleID) + InputsZero(r.RuleID) == 1) return;
    const bool placed = r.Kind() == RespKind::DeviceList || r.Kind() == RespKind::CabinetCommand;
    // The 0 for records without a place is a filler; both tests below read it only together with
    // `placed`.
    const std::int32_t cabinet = placed ? std::get<0>(ResponsePlace(r)) : 0;
    // The records of a rule block come one after another: its rows are counted for the first only.
    if (!counts.outputs || counts.outputs->RuleID != r.RuleID ||
        counts.outputs->BlockNumber != r.BlockNumber) {
        counts.outputs = OutputBlockCount(r.RuleID, r.BlockNumber);
        // The pattern counts belong to the same block, so they must be dropped along with the
        // output counts.
        counts.patterns.reset();
    }
    const std::int32_t all = counts.outputs->All, here = counts.outputs->This, zero = counts.outputs->Zero;
    // Internal sharing needs two or more outputs here and in cabinet 0 together, and leaves out
    // account records and those placed in another cabinet.
    r.SharedInternal = here + zero >= 2 && r.ObjectIndex != kAccountIndex && !(placed && cabinet != cabinet_);
    // Without other cabinets SharedExternal stays false, and the patterns need not be counted.
    if (singleCabinet_) return;
    // The patterns of the first run of the block, and those of commands 21 to 23 among them.
    if (!counts.patterns) {
        std::int32_t patAll = 0, pat21 = 0;
        if (const TBlockRun* run = sources_.FindPatternBlock(r.RuleID, r.BlockNumber))
            for (std::uint32_t i = run->begin; i < run->end; ++i) {
                ++patAll;
                if (IsDelayCommand(sources_.Patterns()[i].command)) ++pat21;
            }
        counts.patterns = std::pair{patAll, pat21};
    }
    const auto [patAll, pat21] = *counts.patterns;
    // Counts what the block does outside: outputs of other cabinets plus patterns other than 21 to
    // 23. With All 3, This 2, Zero 0 and two patterns, one of them command 21, this is 3 + 2 - 1 -
    // 0 - 2 = 2, enough to share. A record placed here is left out.
    r.SharedExternal = all + patAll - pat21 - zero - here >= 2 && !(placed && cabinet == cabinet_);
}

void TRespWrParentList::SortResponses() {
    // Being stable, the sort keeps load order within a class, so device outputs stay ahead of
    // patterns. It moves only the owning pointers; pointers to the records themselves remain good.
    std::stable_sort(records_.begin(), records_.end(), [](const auto& a, const auto& b) {
        return std::tuple{a->RuleID, a->BlockNumber, a->ClassRank()} <
               std::tuple{b->RuleID, b->BlockNumber, b->ClassRank()};
    });
    ruleRanges_.Clear();
    for (std::size_t i = 0; i < records_.size();) {
        std::size_t j = i;
        while (j < records_.size() && records_[j]->RuleID == records_[i]->RuleID) ++j;
        // Sorting has put each rule's records side by side, so one half-open range [i, j) covers
        // them and each rule is added once.
        ruleRanges_.Add(records_[i]->RuleID, i, j);
        i = j;
    }
}

// The span looks straight into records_, so it must not be kept across another load or sort.
std::span<const std::unique_ptr<TRespWr>> TRespWrParentList::RecordsOfRule(std::int32_t ruleId) const {
    const auto [begin, end] = ruleRanges_.Find(ruleId);
    return std::span(records_).subspan(begin, end - begin);
}

void TRuleRanges::Add(std::int32_t ruleId, std::size_t begin, std::size_t end) {
    // A logic error, not a build message: the loaders already refuse such Rule IDs, so only a
    // record made some other way could get here.
    if (ruleId < 1 || ruleId > kMaxRuleId)
        throw std::logic_error("A record of Rule " + std::to_string(ruleId) + " was made.");
    const auto at = static_cast<std::size_t>(ruleId);
    // The Rule ID itself is the index, and slot 0 stays empty. Rules skipped while growing get {0,
    // 0}, an empty range: adding rule 5 after rule 2 leaves 3 and 4 without records.
    if (ranges_.size() <= at) ranges_.resize(at + 1, {0, 0});
    ranges_[at] = {begin, end};
}

}  // namespace qor::paneldb
