// The object list of a cabinet and the response lists of its objects.
#include "paneldb/cpuimage/ResponseLists.h"

#include <algorithm>
#include <stdexcept>
#include <type_traits>

#include "core/ObjectKinds.h"
#include "paneldb/PanelDbInternal.h"
#include "paneldb/cpuimage/ResponseSources.h"
#include "paneldb/run/ConversionProgress.h"
#include "platform/ui/Prompt.h"

namespace qor::paneldb {

namespace okind = core::objectkind;

// A list's entries point into its own calls: a list moved keeps them where they are only when no copy of
// it is ever made on the way.
static_assert(std::is_nothrow_move_constructible_v<TDeviceRespObj> &&
              std::is_nothrow_move_constructible_v<TDevRespListForOne>);

namespace {

// Turns the rules tied to a cabinet's objects into sized, addressed response lists and writes them
// as bytes. LoadObjects fixes the object order. BuildResponseLists walks that order, groups an
// object's rules by response value and has BuildList make an internal and, where one exists, an
// external list for each group; WriteResponseLists then writes them in the same order. Sizes and
// addresses are worked out before anything is written, so the formulas and the writer must agree
// byte for byte. List entries point at records owned by the record list, which must stay loaded
// until the writing is done.
constexpr std::int32_t kProfileResponseVersion = 0x8000;
constexpr std::int32_t kCommandListCcu = 151;
// Objects whose external responses exist: modules and devices, groups only as command lists, CPU
// pseudo points from 600 and a few below.
bool HasExternalResponses(const TDevAddrInfo& o, bool commandList) {
    if (o.DovAddress == 0)
        return o.DeviceAddress >= kPseudoLimit || o.DeviceAddress == 16 ||
               (o.DeviceAddress >= 19 && o.DeviceAddress <= 23);
    // A command list in this range gets true here, yet its external list is only built and not
    // written: the size calculation and the writer both test for command lists again.
    if (o.DovAddress >= kLogicalOutputDov && o.DovAddress <= kGuardDov) return commandList;
    return true;
}

// The internal responses of these device types are filtered like external ones outside cabinet 1.
bool FiltersInternal(std::int32_t tavIndex) {
    return (tavIndex >= okind::kAnd && tavIndex <= okind::kPartition) || tavIndex == okind::kCommandList ||
           tavIndex == okind::kLogicalOutput;
}

// std::stable_sort, without the buffer it asks for on every call for the few entries most lists have.
template <class It, class Less>
void SortKeepingOrder(It first, It last, const Less& less) {
    // Shorter ranges get an insertion sort in which an entry moves left only past entries it is
    // strictly less than, so equal ones keep their order. A `less` that returned true for equals
    // would break that.
    if (last - first > 32) return std::stable_sort(first, last, less);
    for (It i = first; i != last; ++i)
        for (It j = i; j != first && less(*j, *(j - 1)); --j) std::iter_swap(j, j - 1);
}

std::string ShortObjectName(const TDevAddrInfo& o) {
    return "object " + std::to_string(o.DovAddress) + "/" + std::to_string(o.DeviceAddress);
}

}  // namespace

void TDevAddrList::LoadObjects() {
    // In (DOV Address, device) order; of two objects at one address the first met (this cabinet's before
    // the network's) stays. A sorted vector: the network's groups are listed again for every cabinet.
    entries_.clear();
    std::size_t count = 0;
    for (std::int32_t cabinet : {cabinet_, 0, 255}) count += sources_.ObjectsOf(cabinet).size();
    entries_.reserve(count);
    for (std::int32_t cabinet : {cabinet_, 0, 255})
        for (std::int32_t row : sources_.ObjectsOf(cabinet)) {
            const TObjectRow& o = sources_.Objects()[static_cast<std::size_t>(row)];
            // The row index is kept so that BuildResponseLists can fetch the object's inputs
            // without searching by address.
            entries_.push_back(TDevAddrInfo{o.slot, o.dov, o.device, o.ccu, o.tav, row});
        }
    auto key = [](const TDevAddrInfo& e) { return std::pair{e.DovAddress, e.DeviceAddress}; };
    std::stable_sort(entries_.begin(), entries_.end(),
                     [&](const TDevAddrInfo& a, const TDevAddrInfo& b) { return key(a) < key(b); });
    // std::unique keeps the first of equal neighbours, so it needs both the sort and its
    // stability. For cabinet 2, rows at 4/10 from cabinets 2 and 0 stay in that order and the one
    // from 2 survives. If the cabinet is itself 0 or 255, its rows were gathered twice and the
    // second copies go here as well.
    entries_.erase(
        std::unique(entries_.begin(), entries_.end(),
                    [&](const TDevAddrInfo& a, const TDevAddrInfo& b) { return key(a) == key(b); }),
        entries_.end());
}

bool TCallCall::IsSameKey(const TBaseResp& other) const {
    // The kind is tested first because the cast is valid only for a call; the && chain stops
    // before it for anything else.
    return other.Kind() == RespKind::Call && other.RuleID == RuleID && other.BlockNumber == BlockNumber &&
           static_cast<const TCallCall&>(other).Target == Target;
}

// Writes 8 bytes, the amount BuildList adds to Bytes for a call. The closing 6 is the length of
// what stands before it (2 + 4 bytes); records end in the same way with their own length.
void TCallCall::WriteTo(TSectionStream& s) const {
    s.WriteU8(0x13);
    s.WriteU8(0x13);
    s.WriteU32(Target);
    s.WriteU16(6);
}

void TDevRespListForAll::BuildList(TRespParentList& list, const TDeviceRespObj& response,
                                   const TDevAddrInfo& object, const TCallWrParentList& blocks,
                                   const TRespWrParentList& records, bool finish) const {
    const bool external = list.External;
    auto called = [&](const TCallWr& b) { return external ? b.External : b.Internal; };
    // The calls stay where they are made (the entries point at them), and the entries are gathered
    // aside: each list then asks for its memory once.
    std::size_t calls = 0;
    for (std::int32_t rule : response.Rules.Rules)
        for (const TCallWr& b : blocks.BlocksOfRule(rule)) calls += called(b) ? 1 : 0;
    // The exact count keeps emplace_back from reallocating, which would leave the pointers in
    // `entries` dangling. The counting loop and the filling loop must therefore use the same test.
    list.Calls.reserve(calls);
    std::vector<const TBaseResp*>& entries = entries_;
    entries.clear();
    for (std::int32_t rule : response.Rules.Rules)
        for (const TCallWr& b : blocks.BlocksOfRule(rule)) {
            if (!called(b)) continue;
            list.Calls.emplace_back(b.RuleID, b.BlockNumber, b.Address);
            entries.push_back(&list.Calls.back());
            list.Bytes += 8;
            // A called block of Size 100 adds 8 to Bytes, for the call itself, but 92 to
            // ExpandedBytes, which is the figure held against the 3000-byte limit.
            list.ExpandedBytes += b.Size - 8;
        }
    // The filter touches only the inline records below; calls are already in the list. Its two
    // tests start at different versions: at 0x8205 commands 9 and 10 drop out, while index 48
    // stays until 0x8310.
    const bool filtered = external || (FiltersInternal(object.TavIndex) && cabinet_ != 1);
    for (std::int32_t rule : response.Rules.Rules)
        for (const auto& r : records.RecordsOfRule(rule)) {
            // A record shared on this side is not written inline, nor is one that does not act on
            // it: a record with Local but not Remote can enter only the internal list.
            if (external ? (r->SharedExternal || !r->Remote) : (r->SharedInternal || !r->Local)) continue;
            if (filtered && (((r->ObjectCommand == 9 || r->ObjectCommand == 10) && version_ >= 0x8205) ||
                             (r->ObjectIndex == 48 && version_ >= 0x8310)))
                continue;
            entries.push_back(r.get());
            list.Bytes += r->Length + 2;
            list.ExpandedBytes += r->Length + 2;
        }
    // An unfinished list keeps its calls first and then its records, in rule order, and skips the
    // length limit. BuildResponseLists asks for this only for the external list of a command list.
    if (finish)
        SortKeepingOrder(entries.begin(), entries.end(),
                         [](const TBaseResp* a, const TBaseResp* b) { return ListOrderLess(*a, *b); });
    list.Entries.assign(entries.begin(), entries.end());
    if (!finish) return;
    // Exactly 3000 expanded bytes still pass. Since the expanded size is compared, a list of a few
    // 8-byte calls to large blocks can fail.
    if (!external || list.ExpandedBytes <= kMaxExternalResponse) return;
    // The message names the object by its row in this cabinet; an object of cabinet 0 or 255 has none.
    std::string label, cabinet, slot, device;
    if (const std::int32_t row = sources_.FindObject(cabinet_, object.DovAddress, object.DeviceAddress);
        row >= 0) {
        const TObjectRow& o = sources_.Objects()[static_cast<std::size_t>(row)];
        label = std::string(o.label);
        cabinet = std::to_string(o.cabinet);
        slot = std::to_string(o.slot);
        device = std::to_string(o.device);
    }
    ui::Prompt().MessageDlg("External response longer than " + std::to_string(kMaxExternalResponse) +
                                " bytes for device - \"" + label + "\" (Cabinet: " + cabinet +
                                ", Slot: " + slot + ", Device: " + device + ").",
                            ui::MsgKind::Information, ui::MsgButton::OK);
    // lists_ and totalSize_ are left holding the objects finished so far; the next
    // BuildResponseLists resets both before it starts.
    throw EConversionAborted();
}

// An object without inputs still gets an entry, with Size 0 and the same StartAddress as the
// object after it, so that Lists() stays parallel to the object list.
void TDevRespListForAll::BuildResponseLists(const TCallWrParentList& blocks, const TRespWrParentList& records,
                                            std::int32_t cabinet, std::uint32_t startAddress,
                                            std::int32_t cpuDbVersion) {
    cabinet_ = cabinet;
    version_ = cpuDbVersion;
    startAddress_ = startAddress;
    totalSize_ = 0;
    lists_.clear();
    lists_.reserve(objects_.Entries().size());
    std::uint32_t address = startAddress;
    for (const TDevAddrInfo& object : objects_.Entries()) {
        TDevRespListForOne one;
        one.Object = object;
        one.StartAddress = address;
        // Inputs are looked up under a cabinet number chosen by address range, not by the cabinet
        // of the object's row. The same number decides below whether the row's own inputs may be
        // used directly.
        const std::int32_t filedUnder =
            object.DovAddress == 0 && object.DeviceAddress < kPseudoLimit              ? 255
            : object.DovAddress >= kLogicalOutputDov && object.DovAddress <= kGuardDov ? 0
                                                                                       : cabinet;
        // The object list's row is the first of its cabinet at the address, so its inputs are those filed
        // under it when it is of that cabinet.
        const auto& rows = sources_.Objects();
        const bool own = object.Row >= 0 && static_cast<std::size_t>(object.Row) < rows.size() &&
                         rows[static_cast<std::size_t>(object.Row)].cabinet == filedUnder;
        if (const auto inputs = own ? sources_.InputsOfRow(object.Row)
                                    : sources_.InputsOf(filedUnder, object.DovAddress, object.DeviceAddress);
            !inputs.empty()) {
            // The rules by response value, ascending, each value's in table order.
            std::vector<std::pair<std::int32_t, std::int32_t>>& byValue = valueRules_;
            byValue.clear();
            for (std::int32_t i : inputs) {
                const TRuleInputRow& r = sources_.RuleInputs()[static_cast<std::size_t>(i)];
                byValue.emplace_back(
                    cpuDbVersion < kProfileResponseVersion ? r.mapResponse : r.profileResponse, r.ruleId);
            }
            // Only the value is compared, so table order survives within it: (5,12), (2,7), (5,3)
            // become (2,7), (5,12), (5,3). Value 2 then gets rule 7, and value 5 gets rules 12 and
            // 3 in that order.
            SortKeepingOrder(byValue.begin(), byValue.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            const bool commandList =
                object.DovAddress == kCommandListDov && object.CcuIndex == kCommandListCcu;
            for (auto run = byValue.begin(); run != byValue.end();) {
                const std::int32_t value = run->first;
                auto end = run;
                while (end != byValue.end() && end->first == value) ++end;
                TDeviceRespObj resp;
                resp.Rules.Response = value;
                resp.Rules.Rules.reserve(static_cast<std::size_t>(end - run));
                for (; run != end; ++run) resp.Rules.Rules.push_back(run->second);
                resp.Address = address;
                resp.IsCommandList = commandList;
                resp.HasExternal = HasExternalResponses(object, commandList);
                resp.InternalList.External = false;
                BuildList(resp.InternalList, resp, object, blocks, records, true);
                if (resp.HasExternal) {
                    resp.ExternalList.External = true;
                    BuildList(resp.ExternalList, resp, object, blocks, records, !commandList);
                }
                // Must stay the same condition as in WriteResponseLists, or every later address is
                // off by the difference.
                const bool writesExternal = resp.HasExternal && !commandList;
                const std::int64_t internalLength = resp.InternalList.Bytes + 4;
                const std::int64_t externalLength = writesExternal ? resp.ExternalList.Bytes + 4 : 4;
                // Tested in 64 bits before the narrowing below, which would turn 65536 into 0.
                // Entries of up to 65531 bytes fit; an external list that is not written counts as
                // 4 and cannot fail here.
                if (internalLength > 0xFFFF || externalLength > 0xFFFF)
                    throw std::runtime_error("The responses of " + ShortObjectName(object) + " to event " +
                                             std::to_string(value) +
                                             " take more than 65535 bytes, more than a response list holds.");
                resp.InternalLength = static_cast<std::uint16_t>(internalLength);
                resp.ExternalLength = static_cast<std::uint16_t>(writesExternal ? externalLength : 0);
                // With 16 internal and 8 external bytes the lengths are 20 and 12 and Size is 34:
                // 4 + 16, FE00, 2 + 8, FF00. Without an external part the same 16 bytes give 20 +
                // 4 = 24, the 4 being FE00 and FF00.
                resp.Size = static_cast<std::int32_t>(writesExternal ? internalLength + externalLength + 2
                                                                     : internalLength + 4);
                address += static_cast<std::uint32_t>(resp.Size);
                one.Size += resp.Size;
                one.Responses.push_back(std::move(resp));
            }
        }
        totalSize_ += static_cast<std::uint32_t>(one.Size);
        lists_.push_back(std::move(one));
    }
}

// Writes no addresses and does no seeking, so the addresses stored while building hold only if the
// first byte lands at StartAddress().
void TDevRespListForAll::WriteResponseLists(TSectionStream& s) const {
    for (const TDevRespListForOne& one : lists_)
        for (const TDeviceRespObj& r : one.Responses) {
            s.WriteU16(r.InternalLength);
            s.WriteU16(0);
            for (const TBaseResp* e : r.InternalList.Entries) e->WriteTo(s);
            s.WriteU16(0xFE00);
            if (r.HasExternal && !r.IsCommandList) {
                s.WriteU16(r.ExternalLength);
                for (const TBaseResp* e : r.ExternalList.Entries) e->WriteTo(s);
            }
            s.WriteU16(0xFF00);
        }
}

}  // namespace qor::paneldb
