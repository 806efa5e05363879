// The local data section of a CPU image.
#include "paneldb/cpuimage/LocalData.h"

#include <algorithm>
#include <set>
#include <vector>

#include "core/ModuleTypes.h"
#include "core/MsgAnnunciationRoutes.h"
#include "core/RoutingMatrices.h"
#include "core/SharedTableFields.h"
#include "paneldb/PanelDbInternal.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/NullableValues.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"

namespace qor::paneldb {

namespace dovfield = core::dovfield;
namespace cabinetfield = core::cabinetfield;

namespace {

// Each value is the first version that has the field, since the tests use "at least". SizeOf and
// Write have to test the same thresholds, or the size given for the section no longer matches its
// bytes.
constexpr std::int32_t kKeyPressureVersion = 0x8100;
constexpr std::int32_t kModuleTableVersion = 0x8200;
constexpr std::int32_t kKeypadRoutingVersion = 0x8203;
constexpr std::int32_t kUIPartitionVersion = 0x8300;
constexpr std::int32_t kControlCentreVersion = 0x8301;
constexpr std::int32_t kRouteMaskVersion = 0x8306;
constexpr std::int32_t kHistoryFilterVersion = 0x8312;
constexpr std::int32_t kMonitorVersion = 0x8313;

constexpr std::uint8_t kModulePresent = 1;
constexpr std::uint8_t kAccessModuleWithKeypads = 3;
constexpr std::uint8_t kSecurityConfigured = 128;
// These first entries are written in every version that has the module table. From 0x8203 the
// keypad network routing takes the place of the entries after them.
constexpr std::size_t kModuleTableFront = 20;

// Keeps the low eight bits, so a stored 300 becomes 44.
std::uint8_t U8(db::Field& f) { return static_cast<std::uint8_t>(f.AsInteger()); }

// A stored partition route puts its first byte last: byte i (1..32) of the blob is byte 32 - i here.
template <typename Combine>
void ApplyPartitionMatrix(std::array<std::uint8_t, 32>& routing, const db::Bytes& blob, Combine combine) {
    // A blob of two bytes changes only routing[31] and routing[30], in that order; bytes after the
    // 32nd are ignored. The caller's combine decides whether a byte is merged or replaced.
    for (std::size_t i = 1; i <= std::min<std::size_t>(blob.size(), 32); ++i)
        combine(routing[32 - i], blob[i - 1]);
}

}  // namespace

TLocalData::TLocalData(std::int32_t cpuDbVersion) : cpuDbVersion_(cpuDbVersion) {
    // All bits set is the value that stays when the cabinet's partition route is not found in
    // PART_ROUTING.DB.
    uiPartitionRoutingMatrix_.fill(255);
}

// Adds up what Write emits for the version. Version 0x8203 gives 18 + 30 + 32 = 80 bytes, and
// 0x8313 gives 256. A field added to Write has to be added here under the same condition.
std::size_t TLocalData::SizeOf(std::int32_t v) {
    // Three words (6 bytes), the key block (8), the call-in route and a zero byte (2) and the
    // options (2). The key block is four words before 0x8100. From then on it is one byte per key
    // and the security byte, so seven keys are needed for the 18 to hold.
    std::size_t size = 18;
    // 20 module entries, 9 bytes that are either further entries or the keypad network routing,
    // and the count byte.
    if (v >= kModuleTableVersion) size += 30;
    if (v >= kKeypadRoutingVersion) size += 32;
    if (v >= kUIPartitionVersion) size += 32;
    // Eight bytes of control centre bits, the override byte and the cabinet options byte.
    if (v >= kControlCentreVersion) size += 10;
    if (v >= kRouteMaskVersion) size += 128;
    if (v >= kHistoryFilterVersion) size += 2;
    if (v >= kMonitorVersion) size += 4;
    return size;
}

TLocalDataSet::TLocalDataSet(std::int32_t cpuDbVersion, db::Session& session)
    : cpuDbVersion_(cpuDbVersion), session_(session) {}

TLocalDataSet::~TLocalDataSet() = default;

// Creates the record when a cabinet is first mentioned, so the loading steps do not depend on
// CABINET.DB having been read first. A cabinet that no table mentions gets the defaults.
TLocalData& TLocalDataSet::Of(int cabinet) {
    return cabinets_.try_emplace(cabinet, cpuDbVersion_).first->second;
}

// Fills the module table and count of each cabinet. A cabinet that does not fit is not reported
// here: its message is stored and Cabinet throws it when that cabinet is asked for, so the others
// can still be built.
void TLocalDataSet::LoadModules() {
    const core::moduletype::CorvelModelNames corvel = core::moduletype::CorvelModels(InstallationEdition());
    const std::vector<std::string> types = {std::string(corvel.first),
                                            std::string(corvel.second),
                                            std::string(corvel.third),
                                            std::string(corvel.fourth),
                                            std::string(core::moduletype::kTolk),
                                            std::string(core::moduletype::kTolk1),
                                            std::string(core::moduletype::kAccessController)};
    // The access modules that have keypad displays.
    std::set<std::pair<int, int>> keypads;
    {
        // Collected before the module loop, which looks each access controller up by cabinet and
        // slot. EXISTS leaves out modules without a keypad display row.
        db::Query q("TAV_WORK",
                    "SELECT k.\"CABINET_NO\", k.\"SLOT_NO\" FROM \"KEL_3.DB\" k WHERE EXISTS (SELECT 1 FROM "
                    "\"KEL_PLX_DTL.DB\" p WHERE p.\"DOV_SEQ_NO\" = k.\"DOV_SEQ_NO\")",
                    session_);
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) keypads.emplace(db::IntOr(q.Fields(0)), db::IntOr(q.Fields(1)));
    }
    // The number of marks follows the size of the type list, so adding a type needs no change to
    // the SQL. The order by cabinet and slot settles which module is named when several are wrong.
    db::Query q("TAV_WORK",
                "SELECT " + dovfield::kCabinetNumber + ", " + dovfield::kDovType + ", " +
                    dovfield::kDovAddress + ", " + dovfield::kSlotPosition + " FROM \"DOV.DB\" WHERE " +
                    dovfield::kDovType + " IN (" + db::ParameterMarks(1, types.size()) + ") ORDER BY " +
                    dovfield::kCabinetNumber + ", " + dovfield::kSlotPosition + ", " +
                    dovfield::kFunctionFlag + ", " + dovfield::kRailSegment + ", " + dovfield::kDovType,
                session_);
    db::BindValues(q, types);
    q.Open();
    std::map<int, int> counts;
    for (q.First(); !q.Eof(); q.Next()) {
        const int cabinet = db::IntOr(q.Fields(0));
        TLocalData& data = Of(cabinet);
        // Once a cabinet has an error its other modules are skipped, so the first message is the
        // one kept.
        if (!data.layoutError_.empty()) continue;
        const std::string type = q.Fields(1).AsString();
        const std::int64_t address = q.Fields(2).AsInteger();
        const int slot = db::IntOr(q.Fields(3));
        // Checked on the full 64-bit value before it is used as an index into modules_.
        if (address < 0 || address >= TLocalData::kModuleAddresses) {
            data.layoutError_ = "The module " + type + " in cabinet " + std::to_string(cabinet) + ", slot " +
                                std::to_string(slot) + " has the address " + std::to_string(address) +
                                "; a CPU database lists module addresses 0 to " +
                                std::to_string(TLocalData::kModuleAddresses - 1);
            continue;
        }
        // Counts modules and not addresses: two modules at the same address count as two but share
        // one table entry, where the later one stays. The limit matters because Cabinet puts a
        // flag into the same byte as the count.
        if (++counts[cabinet] > TLocalData::kMaxModules) {
            data.layoutError_ = "Cabinet " + std::to_string(cabinet) + " has more than " +
                                std::to_string(TLocalData::kMaxModules) +
                                " loop controllers and access modules; a CPU database counts at most " +
                                std::to_string(TLocalData::kMaxModules);
            continue;
        }
        const bool withKeypads =
            type == core::moduletype::kAccessController && keypads.contains({cabinet, slot});
        data.modules_[static_cast<std::size_t>(address)] =
            withKeypads ? kAccessModuleWithKeypads : kModulePresent;
        // Stored anew for each accepted module, so the last one leaves the cabinet's total.
        data.moduleCount_ = static_cast<std::uint8_t>(counts[cabinet]);
    }
    db::Query events(
        "TAV_WORK",
        "SELECT DISTINCT \"Cabinet Number\" FROM \"ECP.DB\" WHERE \"Send Normal CA Events\" = 1 OR "
        "\"Send Abnormal CA Events\" = 1",
        session_);
    // Kept as a list of cabinets because the flag made from it differs by cabinet. If only cabinet
    // 2 sends events, cabinet 1 gets the flag and cabinet 2 does not.
    events.Open();
    for (events.First(); !events.Eof(); events.Next())
        cardAccessCabinets_.push_back(db::IntOr(events.Fields(0)));
}

// Merges the routings of all keypad displays of a cabinet into one partition matrix and one
// network matrix. Bits are only ever added, so the order of the rows does not matter.
void TLocalDataSet::LoadKeypadRoutings() {
    // Only the keypad displays of a cabinet's own access modules count; a cabinet without any has no
    // keypad partition routing.
    db::Query partitions(
        "TAV_WORK",
        "SELECT k.\"CABINET_NO\", r.\"PRouting Matrix\" FROM \"KEL_3.DB\" k JOIN \"KEL_PLX_DTL.DB\" p "
        "ON p.\"DOV_SEQ_NO\" = k.\"DOV_SEQ_NO\" JOIN \"PART_ROUTING.DB\" r ON r.\"PRouting ID\" = "
        "p.\"PLX_PROUTING\"",
        session_);
    partitions.Open();
    for (partitions.First(); !partitions.Eof(); partitions.Next()) {
        auto& routing = Of(db::IntOr(partitions.Fields(0))).keypadPartitionRouting_;
        // Merging with OR keeps what earlier displays have set: bytes 0x01 and 0x04 in the same
        // place give 0x05.
        ApplyPartitionMatrix(routing, partitions.Fields(1).AsBytes(),
                             [](std::uint8_t& to, std::uint8_t b) { to |= b; });
    }

    // The range condition also drops displays whose panel routing is null, since a null never
    // satisfies BETWEEN. DISTINCT gives one row per cabinet and routing, however many displays
    // share it.
    db::Query routings(
        "TAV_WORK",
        "SELECT DISTINCT k.\"CABINET_NO\", p.\"PLX_PANEL_ROUTING\" FROM \"KEL_3.DB\" k JOIN "
        "\"KEL_PLX_DTL.DB\" p ON p.\"DOV_SEQ_NO\" = k.\"DOV_SEQ_NO\" WHERE p.\"PLX_PANEL_ROUTING\" "
        "BETWEEN 0 AND 255 ORDER BY 1, 2",
        session_);
    routings.Open();
    // With no routing in use, ROUTING.DB is not opened at all.
    if (routings.IsEmpty()) return;
    db::Table routingTable("TAV_WORK", "ROUTING.DB", session_);
    routingTable.SetReadOnly(true);
    routingTable.Open();
    // Matrices already read, by routing id, so a routing used in several cabinets is read from the
    // table once.
    std::map<std::int32_t, std::array<std::uint8_t, 9>> matrices;
    for (routings.First(); !routings.Eof(); routings.Next()) {
        auto& routing = Of(db::IntOr(routings.Fields(0))).keypadNetworkRouting_;
        const auto id = static_cast<std::int32_t>(routings.Fields(1).AsInteger());
        auto it = matrices.find(id);
        if (it == matrices.end())
            it = matrices.emplace(id, core::ReadNetworkRoutingMatrix(routingTable, id)).first;
        routing[0] |= 1;  // the cabinet's keypad displays use a network routing
        for (std::size_t i = 0; i < it->second.size(); ++i) routing[i] |= it->second[i];
    }
}

// Reads the data of all cabinets, and Cabinet afterwards takes one of them from it. It is meant to
// run once on a set: a second call would append to cardAccessCabinets_ again and merge new keypad
// routings into the old ones.
void TLocalDataSet::Load(bool ccAccessLevelOverride) {
    const std::int32_t v = cpuDbVersion_;
    ccOverride_ = ccAccessLevelOverride;
    {
        db::Query cab("TAV_WORK", "SELECT * FROM \"CABINET.DB\"", session_);
        cab.Open();
        for (cab.First(); !cab.Eof(); cab.Next()) {
            TLocalData& d = Of(db::IntOr(cab.FieldByName(cabinetfield::kCabinetNumber)));
            d.netState_ = U16Field(cab.FieldByName(cabinetfield::kNetStateIndex));
            d.displayFilters_ = U16Field(cab.FieldByName(cabinetfield::kDisplayFilters));
            // A port of type 0 counts as having no filter, whatever is stored for it. Its share of
            // the filter word and of the option bits in Write is therefore zero.
            d.port1Filter_ = cab.FieldByName(cabinetfield::kPort1Type).AsInteger() == 0
                                 ? 0
                                 : U16Field(cab.FieldByName(cabinetfield::kPort1Filter));
            d.port2Filter_ = cab.FieldByName(cabinetfield::kPort2Type).AsInteger() == 0
                                 ? 0
                                 : U16Field(cab.FieldByName(cabinetfield::kPort2Filter));
            d.netReset_ = U16Field(cab.FieldByName(cabinetfield::kNetResetIndex));
            d.netTroubleSilence_ = U16Field(cab.FieldByName(cabinetfield::kNetTroubleSilenceIndex));
            d.netAlarmSilence_ = U16Field(cab.FieldByName(cabinetfield::kNetAlarmSilenceIndex));
            d.netDrill_ = U16Field(cab.FieldByName(cabinetfield::kNetDrillIndex));
            d.netAck_ = U16Field(cab.FieldByName(cabinetfield::kNetAckIndex));
            d.uiPartitionRouting_ = U16Field(cab.FieldByName(cabinetfield::kUiPartitionRouting));
            d.cabinetOptions_ = U8(cab.FieldByName(cabinetfield::kCabinetOptions));
            d.securityFlag_ =
                cab.FieldByName(cabinetfield::kSecurityCfg).AsBoolean() ? kSecurityConfigured : 0;
            if (v >= kHistoryFilterVersion)
                d.historyFilters_ = U16Field(cab.FieldByName(cabinetfield::kHistoryFilters));
        }
    }
    {
        // The first telephone unit of each cabinet gives its call-in route.
        db::Query phones("TAV_WORK",
                         "SELECT \"Cabinet Number\", \"CallInRoute\" FROM \"FIREPHON.DB\" ORDER BY \"Cabinet "
                         "Number\" DESC, \"Slot Position\" DESC",
                         session_);
        phones.Open();
        // The highest slot comes first and each row overwrites the one before. With units in slots
        // 7 and 3, the route of slot 3 remains.
        for (phones.First(); !phones.Eof(); phones.Next())
            Of(db::IntOr(phones.Fields(0))).callInRoute_ = U8(phones.Fields(1));
    }
    if (v >= kMonitorVersion) {
        db::Query monitors(
            "TAV_WORK",
            "SELECT \"Monitored Cabinet\", \"Cabinet Number\", \"DOV Address\", \"Device Address\" FROM "
            "\"ACMONITORS.DB\" ORDER BY \"Monitored Cabinet\" DESC, \"Cabinet Number\" DESC, \"Slot "
            "Position\" DESC, \"Device Address\" DESC",
            session_);
        monitors.Open();
        // Read backwards, so the first monitor of each cabinet is the one that stays.
        for (monitors.First(); !monitors.Eof(); monitors.Next()) {
            TLocalData& d = Of(db::IntOr(monitors.Fields(0)));
            d.monitorCabinet_ = U8(monitors.Fields(1));
            d.monitorDov_ = U8(monitors.Fields(2));
            d.monitorAddress_ = U16Field(monitors.Fields(3));
        }
    }
    LoadModules();
    if (v >= kKeypadRoutingVersion) LoadKeypadRoutings();
    if (v >= kUIPartitionVersion) {
        db::Query routes("TAV_WORK", "SELECT \"PRouting ID\", \"PRouting Matrix\" FROM \"PART_ROUTING.DB\"",
                         session_);
        routes.Open();
        // The blobs are kept as stored. Cabinet looks up the one route its cabinet uses and turns
        // the byte order round there.
        for (routes.First(); !routes.Eof(); routes.Next())
            partitionRoutes_.emplace(routes.Fields(0).AsInteger(), routes.Fields(1).AsBytes());
    }
    if (v >= kControlCentreVersion) {
        // UNION removes duplicates, so a cabinet that is a control centre in both tables comes up
        // once.
        db::Query centres("TAV_WORK",
                          "SELECT " + cabinetfield::kCabinetNumber + " FROM \"CABINET.DB\" WHERE " +
                              cabinetfield::kControlCenter +
                              " = 1 UNION "
                              "SELECT \"Cabinet Number\" FROM \"ECP.DB\" WHERE \"Control Center\" = 1",
                          session_);
        centres.Open();
        TCabinetBits bits("The control centres");
        // Cabinet numbers start at 1 and bit positions at 0, so cabinet 1 is passed as 0.
        for (centres.First(); !centres.Eof(); centres.Next()) bits.Add(db::IntOr(centres.Fields(0)) - 1);
        controlCentres_ = bits.Bytes();
    }
    // Before this version the pointer stays null, and that is what Cabinet tests before it asks
    // for masks.
    if (v >= kRouteMaskVersion)
        routeMasks_ = std::make_unique<core::TMsgAnnunciationGroupToRouteTranslate>("TAV_WORK", session_);
}

TLocalData TLocalDataSet::Cabinet(int cabinet) {
    // Works on a copy. The set is shared by the cabinets of a run, and what is added below must
    // not find its way back into it.
    TLocalData d = Of(cabinet);
    if (!d.layoutError_.empty()) throw ECpuLayoutError(d.layoutError_);
    // Another cabinet's gateway sending card-access events; the cabinet's own do not count.
    if (std::any_of(cardAccessCabinets_.begin(), cardAccessCabinets_.end(),
                    [cabinet](int c) { return c != cabinet; }))
        d.moduleCount_ |= TLocalData::kCardAccessEventsFlag;
    if (cpuDbVersion_ >= kUIPartitionVersion) {
        // An unknown route leaves the matrix at 255 throughout. A known one replaces bytes instead
        // of merging them, because OR with 255 would change nothing. A blob of 4 bytes sets
        // entries 31 down to 28 and leaves the rest at 255.
        auto it = partitionRoutes_.find(d.uiPartitionRouting_);
        if (it != partitionRoutes_.end())
            ApplyPartitionMatrix(d.uiPartitionRoutingMatrix_, it->second,
                                 [](std::uint8_t& to, std::uint8_t b) { to = b; });
    }
    if (cpuDbVersion_ >= kControlCentreVersion) {
        // The control centre bits and the override are the same for every cabinet, so they are
        // held once in the set and copied in here.
        d.controlCentres_ = controlCentres_;
        d.ccOverride_ = ccOverride_ ? 1 : 0;
    }
    if (routeMasks_) d.routeMasks_ = routeMasks_->GetCabinetRouteMasks(cabinet);
    return d;
}

// Turns the function number of a key into the index stored for it. Functions 7 to 10 share the net
// state index, and a number without a case, such as 0 or 5, gives 1.
std::uint16_t TLocalData::KeyFunctionIndex(int function) const {
    switch (function) {
        case 1:
            return netReset_;
        case 2:
            return netAlarmSilence_;
        case 3:
            return netTroubleSilence_;
        case 4:
            return netDrill_;
        case 6:
            return netAck_;
        case 7:
        case 8:
        case 9:
        case 10:
            return netState_;
        default:
            return 1;
    }
}

// Writes the fields in the fixed order of the section. The data has no tags or lengths, so a
// field's offset depends on everything before it, and each condition has to agree with SizeOf.
void TLocalData::Write(TSectionStream& stream, const core::KeySettings& keyPressures) const {
    const std::int32_t v = cpuDbVersion_;
    // Takes one bit out of a filter and puts it at another position: 0x10 moved from 4 to 0 gives
    // 1.
    const auto bit = [](std::uint16_t value, int from, int to) {
        return static_cast<std::uint16_t>(((value >> from) & 1) << to);
    };
    // Gathers bits 4 to 6 of the filters, which the two words written from them below leave out.
    // Display filters of 0x30 set bits 0 and 4, giving 0x11; a port 1 filter of 0x10 sets bit 1,
    // giving 0x02.
    const std::uint16_t options = bit(displayFilters_, 4, 0) | bit(port1Filter_, 4, 1) |
                                  bit(port2Filter_, 4, 2) | bit(port1Filter_, 6, 3) |
                                  bit(displayFilters_, 5, 4) | bit(port1Filter_, 5, 5) |
                                  bit(port2Filter_, 5, 6) | bit(port2Filter_, 6, 7);
    stream.WriteU16(netState_);
    stream.WriteU16(static_cast<std::uint16_t>(displayFilters_ & 15));
    // Interleaves the two ports by half bytes, with port 2 moved up into the gaps that the mask
    // leaves in port 1. Port 1 at 0x0102 and port 2 at 0x0304 give 0x3142.
    stream.WriteU16(static_cast<std::uint16_t>((port1Filter_ & 0x0F0F) | ((port2Filter_ & 0x0F0F) << 4)));
    if (v < kKeyPressureVersion) {
        // The order is fixed and differs from the function numbers in KeyFunctionIndex: trouble
        // silence comes before alarm silence here. The acknowledge index is not part of this older
        // form.
        for (std::uint16_t w : {netReset_, netTroubleSilence_, netAlarmSilence_, netDrill_})
            stream.WriteU16(w);
    } else {
        // One byte per key, in the order of the settings, where the older form has two bytes per
        // index; only the low eight bits of an index are kept.
        for (int function : keyPressures)
            stream.WriteU8(static_cast<std::uint8_t>(KeyFunctionIndex(function)));
        // The byte is there from 0x8100 on and holds 0 until 0x8203, so the fields after it do not
        // move.
        stream.WriteU8(v >= kKeypadRoutingVersion ? securityFlag_ : 0);
    }
    stream.WriteU8(callInRoute_);
    // A constant zero at offset 15, which puts the options at offset 16.
    stream.WriteU8(0);
    stream.WriteU16(options);
    // Older versions end here, after the 18 bytes that SizeOf starts from.
    if (v < kModuleTableVersion) return;
    stream.WriteBytes(std::span(modules_).first(kModuleTableFront));
    // Both branches have to write the same number of bytes, because SizeOf counts 30 for this
    // block either way. From 0x8203 the module entries after the first 20 are left out of the
    // image.
    if (v >= kKeypadRoutingVersion)
        stream.WriteBytes(keypadNetworkRouting_);
    else
        stream.WriteBytes(std::span(modules_).subspan(kModuleTableFront));
    // Holds the module count together with the card-access flag that Cabinet may have set.
    stream.WriteU8(moduleCount_);
    if (v >= kKeypadRoutingVersion) stream.WriteBytes(keypadPartitionRouting_);
    if (v >= kUIPartitionVersion) stream.WriteBytes(uiPartitionRoutingMatrix_);
    if (v >= kControlCentreVersion) {
        stream.WriteBytes(controlCentres_);
        stream.WriteU8(ccOverride_);
        // Written as 0 from 0x8301 until 0x8313, so the block is ten bytes long from the start and
        // the route masks keep their offset.
        stream.WriteU8(v >= kMonitorVersion ? cabinetOptions_ : 0);
    }
    if (v >= kRouteMaskVersion) stream.WriteBytes(routeMasks_);
    if (v >= kHistoryFilterVersion) stream.WriteU16(historyFilters_);
    if (v >= kMonitorVersion) {
        stream.WriteU8(monitorCabinet_);
        stream.WriteU8(monitorDov_);
        stream.WriteU16(monitorAddress_);
    }
}

// The address has no name because nothing in this section depends on where it lies.
std::uint32_t TLocalDataSection::Build(TCpuBuild& build, std::uint32_t, TSectionStream& stream) {
    db::Session& session = SessionOf(build);
    db::ReadScope reads(session);
    std::shared_ptr<TLocalDataSet> own;
    // The key holds the two inputs that change what Load produces, for example "local data 33555
    // override" for version 0x8313. The cabinet is not in it because one set serves them all.
    TLocalDataSet& set = RunValue<TLocalDataSet>(
        build,
        "local data " + std::to_string(build.cpuDbVersion) + (build.ccAccessLevelOverride ? " override" : ""),
        [&] {
            auto made = std::make_shared<TLocalDataSet>(build.cpuDbVersion, session);
            // Loaded before it is handed back, so the set is complete by the time Cabinet is
            // called on it.
            made->Load(build.ccAccessLevelOverride);
            return made;
        },
        own);
    // The key settings are passed at this point and not stored in the set, so builds with
    // different settings can use the same set.
    set.Cabinet(build.cabinet).Write(stream, build.keyPressures);
    return 0;
}

}  // namespace qor::paneldb
