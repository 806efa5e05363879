// The topology, routing pattern and gateway port sections of a CPU image.
#include "paneldb/cpuimage/NetworkSections.h"

#include <algorithm>
#include <map>
#include <string>

#include "paneldb/cpuimage/DataSectionSupport.h"
#include "platform/db/Query.h"

namespace qor::paneldb {

namespace {

constexpr std::uint32_t kPortRecordMark = 0x01000000;
constexpr std::uint16_t kPortRecordOne = 1;
constexpr std::int64_t kTerminalPortType = 6;
constexpr std::uint16_t kTerminalPortValue = 0x8000;
constexpr std::uint16_t kEdition2PortValue = 72;
constexpr int kEdition2 = 2;

// The port flags of a gateway port of type `type`.
std::uint16_t PortFlags(std::int64_t type, std::int64_t commandLogging, bool normal, bool abnormal) {
    std::uint16_t flags = 0;
    if (commandLogging == 1) flags |= 0x400;
    if (commandLogging == 2) flags |= 0x600;
    const std::uint16_t events = static_cast<std::uint16_t>((normal ? 0x80 : 0) | (abnormal ? 0x40 : 0));
    switch (type) {
        case 4:
            flags |= events;
            break;
        case 5:
            flags |= 0x39;
            break;
        case 6:
            flags |= 0x1E;
            break;
        case 7:
            flags |= 0x38;
            break;
        case 10:
            flags |= 0x100 | events;
            break;
        case 11:
            flags |= 0x109;
            break;
        default:
            break;
    }
    return flags;
}

}  // namespace

std::int64_t GetCabinetPortType(int cabinet, int port, db::Session& session) {
    db::Query q(
        "TAV_WORK",
        "SELECT \"Port " + std::to_string(port) + " Type\" FROM \"CABINET.DB\" WHERE \"Cabinet Number\" = ?1",
        session);
    q.SetParam(1, cabinet);
    q.Open();
    return q.IsEmpty() ? 0 : q.Fields(0).AsInteger();
}

void TTopology::Compute(int cabinet) {
    bool classA = false, audioClassA = false;
    {
        db::Query project("TAV_WORK",
                          "SELECT \"Communications Class\", \"Audio Class\" FROM \"PV_PROJ.DB\" LIMIT 1",
                          session_);
        project.Open();
        if (!project.IsEmpty()) {
            classA = project.Fields(0).AsString() == "A";
            audioClassA = project.Fields(1).AsString() == "A";
        }
    }
    db::Query count("TAV_WORK", "SELECT COUNT(*) FROM \"CABINET.DB\"", session_);
    count.Open();
    const std::int64_t n = count.Fields(0).AsInteger();
    std::int64_t previous = 0, next = 0;
    if (cabinet > 1 && cabinet < n) {
        previous = cabinet - 1;
        next = cabinet + 1;
    } else if (cabinet == 1) {
        previous = classA ? n : 0;
        next = 2;
    } else if (cabinet == n && n > 1) {
        previous = n - 1;
        next = classA ? 1 : 0;
    }
    std::uint8_t audioWiring = 0;
    if (audioClassA) {
        db::Query cab("TAV_WORK", "SELECT * FROM \"CABINET.DB\" WHERE \"Cabinet Number\" = ?1", session_);
        cab.SetParam(1, cabinet);
        cab.Open();
        db::Field* wiring = cab.FindField("Audio Class Wiring");
        // A project from before the field was known counts as class A wired.
        audioWiring = !wiring ? 1 : (!cab.IsEmpty() && wiring->AsBoolean() ? 1 : 0);
    }
    bytes_ = {static_cast<std::uint8_t>(cabinet),  static_cast<std::uint8_t>(n),
              static_cast<std::uint8_t>(previous), static_cast<std::uint8_t>(next),
              static_cast<std::uint8_t>(classA),   audioWiring};
}

void TTopology::Write(TSectionStream& stream) const { stream.WriteBytes(bytes_); }

TRoutingPat RoutingPatOf(const std::vector<std::uint8_t>& matrix) {
    TRoutingPat pattern{};
    std::copy_n(matrix.begin(), std::min(matrix.size(), pattern.size()), pattern.begin());
    return pattern;
}

void TRoutingPatList::Load() {
    patterns_.clear();
    db::Query q("TAV_WORK", "SELECT \"Routing Matrix\" FROM \"ROUTING.DB\" ORDER BY \"Routing ID\"",
                session_);
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) patterns_.push_back(RoutingPatOf(q.Fields(0).AsBytes()));
}

void TRoutingPatList::Write(TSectionStream& stream) const {
    for (const TRoutingPat& p : patterns_) stream.WriteBytes(p);
}

void TECPCfgData::Write(TSectionStream& stream) const {
    stream.WriteBytes(primary);
    stream.WriteBytes(alternate);
    stream.WriteU32(configured ? kPortRecordMark : 0);
    stream.WriteU16(configured ? kPortRecordOne : 0);
    stream.WriteU16(portValue);
    stream.WriteU16(flags);
}

TECPCfgList::TECPCfgList(int cabinet, db::Session& session) : cabinet_(cabinet), session_(session) {}

void TECPCfgList::Load() {
    records_.clear();
    std::map<std::int64_t, TRoutingPat> routes;
    {
        db::Query q("TAV_WORK", "SELECT \"Routing ID\", \"Routing Matrix\" FROM \"ROUTING.DB\"", session_);
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            routes.emplace(q.Fields(0).AsInteger(), RoutingPatOf(q.Fields(1).AsBytes()));
    }
    auto route = [&routes](std::int64_t id) {
        auto it = routes.find(id);
        return it == routes.end() ? TRoutingPat{} : it->second;
    };
    for (int port = 1; port <= kPorts; ++port) {
        db::Query q(
            "TAV_WORK",
            "SELECT \"Primary Routing Index\", \"Alternate Routing Index\", \"Send Normal CA Events\", "
            "\"Send Abnormal CA Events\", \"CommandLogging\" FROM \"ECP.DB\" WHERE \"Cabinet Number\" = ?1 "
            "AND \"Port Number\" = ?2",
            session_);
        q.SetParam(1, cabinet_);
        q.SetParam(2, port);
        q.Open();
        TECPCfgData record;
        if (q.IsEmpty()) {
            record.primary = record.alternate = route(0);
        } else {
            record.configured = true;
            record.primary = route(q.Fields(0).AsInteger());
            record.alternate = route(q.Fields(1).AsInteger());
            const std::int64_t type = GetCabinetPortType(cabinet_, port, session_);
            record.portValue = type == kTerminalPortType            ? kTerminalPortValue
                               : InstallationEdition() == kEdition2 ? kEdition2PortValue
                                                                    : 0;
            record.flags =
                PortFlags(type, q.Fields(4).AsInteger(), q.Fields(2).AsBoolean(), q.Fields(3).AsBoolean());
        }
        records_.push_back(record);
    }
}

void TECPCfgList::Write(TSectionStream& stream) const {
    for (const TECPCfgData& r : records_) r.Write(stream);
}

std::uint32_t TTopologySection::Build(TCpuBuild& build, std::uint32_t, TSectionStream& stream) {
    TTopology topology(session_);
    topology.Compute(build.cabinet);
    topology.Write(stream);
    return 0;
}

std::uint32_t TRoutingPatternSection::Build(TCpuBuild&, std::uint32_t, TSectionStream& stream) {
    TRoutingPatList list(session_);
    list.Load();
    list.Write(stream);
    return 0;
}

std::uint32_t TGatewayPortSection::Build(TCpuBuild& build, std::uint32_t, TSectionStream& stream) {
    TECPCfgList list(build.cabinet, session_);
    list.Load();
    list.Write(stream);
    return 0;
}

}  // namespace qor::paneldb
