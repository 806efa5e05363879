// The local data section of a CPU image.
#include "paneldb/cpuimage/LocalData.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/ModuleTypes.h"
#include "core/MsgAnnunciationRoutes.h"
#include "core/RoutingMatrices.h"
#include "paneldb/cpuimage/DataSectionSupport.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"

namespace qor::paneldb {

namespace {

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
constexpr std::size_t kModuleTableFront = 20;

std::uint16_t U16(db::Field& f) { return static_cast<std::uint16_t>(f.AsInteger()); }
std::uint8_t U8(db::Field& f) { return static_cast<std::uint8_t>(f.AsInteger()); }

// A stored partition route puts its first byte last: byte i (1..32) of the blob is byte 32 - i here.
template <typename Combine>
void ApplyPartitionMatrix(std::array<std::uint8_t, 32>& routing, const db::Bytes& blob, Combine combine) {
    for (std::size_t i = 1; i <= std::min<std::size_t>(blob.size(), 32); ++i)
        combine(routing[32 - i], blob[i - 1]);
}

}  // namespace

TLocalData::TLocalData(int cabinet, std::int32_t cpuDbVersion, db::Session& session)
    : cabinet_(cabinet), cpuDbVersion_(cpuDbVersion), session_(session) {
    keypadPartitionRouting_.fill(255);
    uiPartitionRoutingMatrix_.fill(255);
    FillModuleTable();
}

std::size_t TLocalData::SizeOf(std::int32_t v) {
    std::size_t size = 18;
    if (v >= kModuleTableVersion) size += 30;
    if (v >= kKeypadRoutingVersion) size += 32;
    if (v >= kUIPartitionVersion) size += 32;
    if (v >= kControlCentreVersion) size += 10;
    if (v >= kRouteMaskVersion) size += 128;
    if (v >= kHistoryFilterVersion) size += 2;
    if (v >= kMonitorVersion) size += 4;
    return size;
}

void TLocalData::FillModuleTable() {
    const core::moduletype::CorvelModelNames corvel = core::moduletype::CorvelModels(InstallationEdition());
    const std::vector<std::string> types = {std::string(corvel.first),
                                            std::string(corvel.second),
                                            std::string(corvel.third),
                                            std::string(corvel.fourth),
                                            std::string(core::moduletype::kTolk),
                                            std::string(core::moduletype::kTolk1),
                                            std::string(core::moduletype::kAccessController)};
    // The slots of the cabinet's access modules that have keypad displays.
    std::vector<std::int64_t> keypadSlots;
    {
        db::Query q(
            "TAV_WORK",
            "SELECT k.\"SLOT_NO\" FROM \"KEL_3.DB\" k WHERE k.\"CABINET_NO\" = ?1 AND EXISTS (SELECT 1 "
            "FROM \"KEL_PLX_DTL.DB\" p WHERE p.\"DOV_SEQ_NO\" = k.\"DOV_SEQ_NO\")",
            session_);
        q.SetParam(1, cabinet_);
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) keypadSlots.push_back(q.Fields(0).AsInteger());
    }
    db::Query q(
        "TAV_WORK",
        "SELECT \"DOV Type\", \"DOV Address\", \"Slot Position\" FROM \"DOV.DB\" WHERE \"Cabinet Number\" "
        "= ?1 AND \"DOV Type\" IN (" +
            db::ParameterMarks(2, types.size()) +
            ") ORDER BY \"Slot Position\", \"Function Flag\", \"Rail Segment\", \"DOV Type\"",
        session_);
    q.SetParam(1, cabinet_);
    for (std::size_t i = 0; i < types.size(); ++i) q.SetParam(static_cast<int>(i + 2), types[i]);
    q.Open();
    int count = 0;
    for (q.First(); !q.Eof(); q.Next()) {
        const std::string type = q.Fields(0).AsString();
        const std::int64_t address = q.Fields(1).AsInteger();
        const std::int64_t slot = q.Fields(2).AsInteger();
        if (address < 0 || address >= kModuleAddresses)
            throw ECpuLayoutError("The module " + type + " in cabinet " + std::to_string(cabinet_) +
                                  ", slot " + std::to_string(slot) + " has the address " +
                                  std::to_string(address) + "; a CPU database lists module addresses 0 to " +
                                  std::to_string(kModuleAddresses - 1));
        if (++count > kMaxModules)
            throw ECpuLayoutError("Cabinet " + std::to_string(cabinet_) + " has more than " +
                                  std::to_string(kMaxModules) +
                                  " loop controllers and access modules; a CPU database counts at most " +
                                  std::to_string(kMaxModules));
        const bool keypads = type == core::moduletype::kAccessController &&
                             std::find(keypadSlots.begin(), keypadSlots.end(), slot) != keypadSlots.end();
        modules_[static_cast<std::size_t>(address)] = keypads ? kAccessModuleWithKeypads : kModulePresent;
    }
    moduleCount_ = static_cast<std::uint8_t>(count);
    db::Query events(
        "TAV_WORK",
        "SELECT 1 FROM \"ECP.DB\" WHERE \"Cabinet Number\" <> ?1 AND (\"Send Normal CA Events\" = 1 "
        "OR \"Send Abnormal CA Events\" = 1) LIMIT 1",
        session_);
    events.SetParam(1, cabinet_);
    events.Open();
    if (!events.IsEmpty()) moduleCount_ |= kCardAccessEventsFlag;
}

void TLocalData::LoadKeypadRoutings() {
    // Only the keypad displays of this cabinet's own access modules count; a cabinet without any has
    // no keypad partition routing.
    keypadPartitionRouting_.fill(0);
    db::Query partitions(
        "TAV_WORK",
        "SELECT r.\"PRouting Matrix\" FROM \"KEL_3.DB\" k JOIN \"KEL_PLX_DTL.DB\" p ON "
        "p.\"DOV_SEQ_NO\" = k.\"DOV_SEQ_NO\" JOIN \"PART_ROUTING.DB\" r ON r.\"PRouting ID\" = "
        "p.\"PLX_PROUTING\" WHERE k.\"CABINET_NO\" = ?1",
        session_);
    partitions.SetParam(1, cabinet_);
    partitions.Open();
    auto full = [this] {
        return std::all_of(keypadPartitionRouting_.begin(), keypadPartitionRouting_.end(),
                           [](std::uint8_t b) { return b == 255; });
    };
    for (partitions.First(); !partitions.Eof() && !full(); partitions.Next())
        ApplyPartitionMatrix(keypadPartitionRouting_, partitions.Fields(0).AsBytes(),
                             [](std::uint8_t& to, std::uint8_t b) { to |= b; });

    keypadNetworkRouting_.fill(0);
    db::Query routings(
        "TAV_WORK",
        "SELECT DISTINCT p.\"PLX_PANEL_ROUTING\" FROM \"KEL_3.DB\" k JOIN \"KEL_PLX_DTL.DB\" p ON "
        "p.\"DOV_SEQ_NO\" = k.\"DOV_SEQ_NO\" WHERE k.\"CABINET_NO\" = ?1 AND "
        "p.\"PLX_PANEL_ROUTING\" BETWEEN 0 AND 255 ORDER BY 1",
        session_);
    routings.SetParam(1, cabinet_);
    routings.Open();
    if (routings.IsEmpty()) return;
    keypadNetworkRouting_[0] |= 1;
    db::Table routingTable("TAV_WORK", "ROUTING.DB", session_);
    routingTable.SetReadOnly(true);
    routingTable.Open();
    for (routings.First(); !routings.Eof(); routings.Next()) {
        const auto matrix = core::ReadNetworkRoutingMatrix(
            routingTable, static_cast<std::int32_t>(routings.Fields(0).AsInteger()));
        for (std::size_t i = 0; i < matrix.size(); ++i) keypadNetworkRouting_[i] |= matrix[i];
    }
}

void TLocalData::Load(bool ccAccessLevelOverride) {
    const std::int32_t v = cpuDbVersion_;
    db::Query cab("TAV_WORK", "SELECT * FROM \"CABINET.DB\" WHERE \"Cabinet Number\" = ?1", session_);
    cab.SetParam(1, cabinet_);
    cab.Open();
    if (!cab.IsEmpty()) {
        netState_ = U16(cab.FieldByName("Net State Index"));
        displayFilters_ = U16(cab.FieldByName("Display Filters"));
        port1Filter_ =
            cab.FieldByName("Port 1 Type").AsInteger() == 0 ? 0 : U16(cab.FieldByName("Port 1 Filter"));
        port2Filter_ =
            cab.FieldByName("Port 2 Type").AsInteger() == 0 ? 0 : U16(cab.FieldByName("Port 2 Filter"));
        netReset_ = U16(cab.FieldByName("Net Reset Index"));
        netTroubleSilence_ = U16(cab.FieldByName("Net Trouble Silence Index"));
        netAlarmSilence_ = U16(cab.FieldByName("Net Alarm Silence Index"));
        netDrill_ = U16(cab.FieldByName("Net Drill Index"));
        netAck_ = U16(cab.FieldByName("Net Ack Index"));
        uiPartitionRouting_ = U16(cab.FieldByName("UI Partition Routing"));
        cabinetOptions_ = U8(cab.FieldByName("Cabinet Options"));
        securityFlag_ = cab.FieldByName("SecurityCfg").AsBoolean() ? kSecurityConfigured : 0;
        if (v >= kHistoryFilterVersion) historyFilters_ = U16(cab.FieldByName("History Filters"));
    }
    {
        db::Query phone("TAV_WORK",
                        "SELECT \"CallInRoute\" FROM \"FIREPHON.DB\" WHERE \"Cabinet Number\" = ?1 ORDER BY "
                        "\"Slot Position\" LIMIT 1",
                        session_);
        phone.SetParam(1, cabinet_);
        phone.Open();
        callInRoute_ = phone.IsEmpty() ? 1 : U8(phone.Fields(0));
    }
    if (v >= kMonitorVersion) {
        db::Query monitor(
            "TAV_WORK",
            "SELECT \"Cabinet Number\", \"DOV Address\", \"Device Address\" FROM \"ACMONITORS.DB\" "
            "WHERE \"Monitored Cabinet\" = ?1 ORDER BY \"Cabinet Number\", \"Slot Position\", "
            "\"Device Address\" LIMIT 1",
            session_);
        monitor.SetParam(1, cabinet_);
        monitor.Open();
        if (!monitor.IsEmpty()) {
            monitorCabinet_ = U8(monitor.Fields(0));
            monitorDov_ = U8(monitor.Fields(1));
            monitorAddress_ = U16(monitor.Fields(2));
        }
    }
    if (v >= kKeypadRoutingVersion) LoadKeypadRoutings();
    if (v >= kUIPartitionVersion) {
        db::Query ui("TAV_WORK",
                     "SELECT \"PRouting Matrix\" FROM \"PART_ROUTING.DB\" WHERE \"PRouting ID\" = ?1",
                     session_);
        ui.SetParam(1, uiPartitionRouting_);
        ui.Open();
        if (!ui.IsEmpty())
            ApplyPartitionMatrix(uiPartitionRoutingMatrix_, ui.Fields(0).AsBytes(),
                                 [](std::uint8_t& to, std::uint8_t b) { to = b; });
    }
    if (v >= kControlCentreVersion) {
        db::Query centres("TAV_WORK",
                          "SELECT \"Cabinet Number\" FROM \"CABINET.DB\" WHERE \"Control Center\" = 1 UNION "
                          "SELECT \"Cabinet Number\" FROM \"ECP.DB\" WHERE \"Control Center\" = 1",
                          session_);
        centres.Open();
        TCabinetBits bits("The control centres");
        for (centres.First(); !centres.Eof(); centres.Next())
            bits.Add(static_cast<int>(centres.Fields(0).AsInteger()) - 1);
        controlCentres_ = bits.Bytes();
        ccOverride_ = ccAccessLevelOverride ? 1 : 0;
    }
    if (v >= kRouteMaskVersion)
        routeMasks_ =
            core::TMsgAnnunciationGroupToRouteTranslate("TAV_WORK", session_).GetCabinetRouteMasks(cabinet_);
}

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

void TLocalData::Write(TSectionStream& stream, const core::KeySettings& keyPressures) const {
    const std::int32_t v = cpuDbVersion_;
    const auto bit = [](std::uint16_t value, int from, int to) {
        return static_cast<std::uint16_t>(((value >> from) & 1) << to);
    };
    const std::uint16_t options = bit(displayFilters_, 4, 0) | bit(port1Filter_, 4, 1) |
                                  bit(port2Filter_, 4, 2) | bit(port1Filter_, 6, 3) |
                                  bit(displayFilters_, 5, 4) | bit(port1Filter_, 5, 5) |
                                  bit(port2Filter_, 5, 6) | bit(port2Filter_, 6, 7);
    stream.WriteU16(netState_);
    stream.WriteU16(static_cast<std::uint16_t>(displayFilters_ & 15));
    stream.WriteU16(static_cast<std::uint16_t>((port1Filter_ & 0x0F0F) | ((port2Filter_ & 0x0F0F) << 4)));
    if (v < kKeyPressureVersion) {
        for (std::uint16_t w : {netReset_, netTroubleSilence_, netAlarmSilence_, netDrill_})
            stream.WriteU16(w);
    } else {
        for (int function : keyPressures)
            stream.WriteU8(static_cast<std::uint8_t>(KeyFunctionIndex(function)));
        stream.WriteU8(v >= kKeypadRoutingVersion ? securityFlag_ : 0);
    }
    stream.WriteU8(callInRoute_);
    stream.WriteU8(0);
    stream.WriteU16(options);
    if (v < kModuleTableVersion) return;
    stream.WriteBytes(std::span(modules_).first(kModuleTableFront));
    if (v >= kKeypadRoutingVersion)
        stream.WriteBytes(keypadNetworkRouting_);
    else
        stream.WriteBytes(std::span(modules_).subspan(kModuleTableFront));
    stream.WriteU8(moduleCount_);
    if (v >= kKeypadRoutingVersion) stream.WriteBytes(keypadPartitionRouting_);
    if (v >= kUIPartitionVersion) stream.WriteBytes(uiPartitionRoutingMatrix_);
    if (v >= kControlCentreVersion) {
        stream.WriteBytes(controlCentres_);
        stream.WriteU8(ccOverride_);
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

std::uint32_t TLocalDataSection::Build(TCpuBuild& build, std::uint32_t, TSectionStream& stream) {
    TLocalData data(build.cabinet, build.cpuDbVersion, session_);
    data.Load(build.ccAccessLevelOverride);
    data.Write(stream, build.keyPressures);
    return 0;
}

}  // namespace qor::paneldb
