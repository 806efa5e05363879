// The topology, routing pattern and gateway port sections of a CPU image.
#include "paneldb/cpuimage/NetworkSections.h"

#include <algorithm>
#include <map>
#include <string>

#include "core/SharedTableFields.h"
#include "paneldb/cpuimage/DataSectionSupport.h"
#include "platform/db/Query.h"

namespace qor::paneldb {

namespace cabinetfield = core::cabinetfield;

namespace {

// Turns whole-table readings into the bytes of three image sections. The Load methods gather the
// tables into memory, and the topology and gateway sections then work out one cabinet's bytes from
// that without querying again. Topology needs the order Load, Compute, Write, because Compute
// leaves its result in the member that Write copies. Gateway records are put together afresh on
// each call from maps keyed by cabinet and port, with their routes looked up by id. Routing
// patterns do not depend on the cabinet and are written just as they were read.
constexpr std::uint32_t kPortRecordMark = 0x01000000;
constexpr std::uint16_t kPortRecordOne = 1;
constexpr std::int64_t kTerminalPortType = 6;
constexpr std::uint16_t kTerminalPortValue = 0x8000;
constexpr std::uint16_t kEdition2PortValue = 72;
constexpr int kEdition2 = 2;

// The port flags of a gateway port of type `type`.
std::uint16_t PortFlags(std::int64_t type, std::int64_t commandLogging, bool normal, bool abnormal) {
    // The logging bits and the type's bits are combined: type 10 with logging 2 and only normal
    // events sent gives 0x600 + 0x100 + 0x80 = 0x780.
    std::uint16_t flags = 0;
    if (commandLogging == 1) flags |= 0x400;
    if (commandLogging == 2) flags |= 0x600;
    // Worked out for every type but used by types 4 and 10 only; elsewhere the two event settings
    // have no effect.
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
        // Other types, 0 included, keep just the logging bits, so logging 1 gives 0x400.
        default:
            break;
    }
    return flags;
}

}  // namespace

std::int64_t GetCabinetPortType(int cabinet, int port, db::Session& session) {
    // The port number is built into the column name because an SQL parameter can stand for a
    // value, not for a column.
    db::Query q("TAV_WORK",
                "SELECT \"Port " + std::to_string(port) + " Type\" FROM \"CABINET.DB\" WHERE " +
                    cabinetfield::kCabinetNumber + " = ?1",
                session);
    q.SetParam(1, cabinet);
    q.Open();
    return q.IsEmpty() ? 0 : q.Fields(0).AsInteger();
}

void TTopology::Load() {
    classA_ = audioClassA_ = false;
    audioWiring_.clear();
    {
        db::Query project("TAV_WORK",
                          "SELECT \"Communications Class\", \"Audio Class\" FROM \"PV_PROJ.DB\" LIMIT 1",
                          session_);
        project.Open();
        if (!project.IsEmpty()) {
            // Only the exact text "A" counts; a lower-case "a" does not.
            classA_ = project.Fields(0).AsString() == "A";
            audioClassA_ = project.Fields(1).AsString() == "A";
        }
    }
    db::Query cab("TAV_WORK", "SELECT * FROM \"CABINET.DB\"", session_);
    cab.Open();
    // This is the number of rows, not the highest cabinet number. Compute compares cabinet numbers
    // with it, so they are expected to run from 1 without gaps: with cabinets 1, 2 and 4 it is 3,
    // and cabinet 4 gets no neighbours.
    cabinets_ = cab.RecordCount();
    // The field is looked up once and read again for each row; a null pointer means the table has
    // no such column.
    db::Field* wiring = cab.FindField(cabinetfield::kAudioClassWiring);
    for (cab.First(); !cab.Eof(); cab.Next())
        // A project from before the field was known counts as class A wired.
        audioWiring_[cab.FieldByName(cabinetfield::kCabinetNumber).AsInteger()] =
            !wiring || wiring->AsBoolean();
}

void TTopology::Compute(int cabinet) {
    // With four cabinets in class A, cabinet 1 gets 4 and 2, and cabinet 4 gets 3 and 1. Without
    // class A the ring is open, and they get 0 and 2, and 3 and 0.
    const std::int64_t n = cabinets_;
    std::int64_t previous = 0, next = 0;
    if (cabinet > 1 && cabinet < n) {
        previous = cabinet - 1;
        next = cabinet + 1;
    } else if (cabinet == 1) {
        previous = classA_ ? n : 0;
        next = 2;
    } else if (cabinet == n && n > 1) {
        // The test n > 1 keeps cabinet 0 of an empty table out of this branch, where its previous
        // cabinet would be -1.
        previous = n - 1;
        next = classA_ ? 1 : 0;
    }
    std::uint8_t audioWiring = 0;
    if (audioClassA_) {
        // A cabinet without a row counts as not wired, unlike one whose table lacks the column.
        // Using find also avoids adding an entry for it.
        auto it = audioWiring_.find(cabinet);
        audioWiring = it != audioWiring_.end() && it->second ? 1 : 0;
    }
    // The order is the section's layout, one byte each, so cabinet numbers and the count must not
    // exceed 255. Cabinet 2 of 4, class A and audio wired, gives 2, 4, 1, 3, 1, 1.
    bytes_ = {static_cast<std::uint8_t>(cabinet),  static_cast<std::uint8_t>(n),
              static_cast<std::uint8_t>(previous), static_cast<std::uint8_t>(next),
              static_cast<std::uint8_t>(classA_),  audioWiring};
}

void TTopology::Write(TSectionStream& stream) const { stream.WriteBytes(bytes_); }

TRoutingPat RoutingPatOf(const std::vector<std::uint8_t>& matrix) {
    TRoutingPat pattern{};
    // The smaller length keeps a short matrix from being read past its end: 5 bytes are copied and
    // the last three stay zero.
    std::copy_n(matrix.begin(), std::min(matrix.size(), pattern.size()), pattern.begin());
    return pattern;
}

void TRoutingPatList::Load() {
    patterns_.clear();
    // The order fixes each pattern's place in the section. Places are not ids: with routes 0 and
    // 2, route 2 is the second pattern.
    db::Query q("TAV_WORK", "SELECT \"Routing Matrix\" FROM \"ROUTING.DB\" ORDER BY \"Routing ID\"",
                session_);
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) patterns_.push_back(RoutingPatOf(q.Fields(0).AsBytes()));
}

void TRoutingPatList::Write(TSectionStream& stream) const {
    // No count or end mark is written, so an empty table adds no bytes.
    for (const TRoutingPat& p : patterns_) stream.WriteBytes(p);
}

void TECPCfgData::Write(TSectionStream& stream) const {
    // The fields add up to kSize: 8 + 8 + 4 + 2 + 2 + 2 = 26. A change here must be matched there.
    stream.WriteBytes(primary);
    stream.WriteBytes(alternate);
    stream.WriteU32(configured ? kPortRecordMark : 0);
    stream.WriteU16(configured ? kPortRecordOne : 0);
    stream.WriteU16(portValue);
    stream.WriteU16(flags);
}

void TECPCfgList::Load() {
    edition_ = InstallationEdition();
    // Clearing matters for a second Load, since emplace and try_emplace keep an entry that already
    // exists.
    routes_.clear();
    ports_.clear();
    types_.clear();
    db::Query routes("TAV_WORK", "SELECT \"Routing ID\", \"Routing Matrix\" FROM \"ROUTING.DB\"", session_);
    routes.Open();
    for (routes.First(); !routes.Eof(); routes.Next())
        routes_.emplace(routes.Fields(0).AsInteger(), RoutingPatOf(routes.Fields(1).AsBytes()));
    // The first row of each cabinet's port in key order.
    db::Query ports(
        "TAV_WORK",
        "SELECT \"Cabinet Number\", \"Port Number\", \"Primary Routing Index\", \"Alternate Routing "
        "Index\", \"Send Normal CA Events\", \"Send Abnormal CA Events\", \"CommandLogging\" FROM "
        "\"ECP.DB\" ORDER BY \"Cabinet Number\", \"Port Number\"",
        session_);
    ports.Open();
    // The indexes follow the SELECT list, while the initialisers follow the order of Port's
    // members; that is why 6 comes before 4 and 5.
    for (ports.First(); !ports.Eof(); ports.Next())
        ports_.try_emplace({ports.Fields(0).AsInteger(), ports.Fields(1).AsInteger()},
                           Port{.primary = ports.Fields(2).AsInteger(),
                                .alternate = ports.Fields(3).AsInteger(),
                                .commandLogging = ports.Fields(6).AsInteger(),
                                .normal = ports.Fields(4).AsBoolean(),
                                .abnormal = ports.Fields(5).AsBoolean()});
    db::Query types("TAV_WORK",
                    "SELECT " + cabinetfield::kCabinetNumber + ", " + cabinetfield::kPort1Type + ", " +
                        cabinetfield::kPort2Type + " FROM \"CABINET.DB\"",
                    session_);
    types.Open();
    for (types.First(); !types.Eof(); types.Next())
        for (int port = 1; port <= kPorts; ++port)
            types_[{types.Fields(0).AsInteger(), port}] = types.Fields(port).AsInteger();
}

TRoutingPat TECPCfgList::Route(std::int64_t id) const {
    auto it = routes_.find(id);
    // An unknown route id is no error; it yields eight zero bytes.
    return it == routes_.end() ? TRoutingPat{} : it->second;
}

std::vector<TECPCfgData> TECPCfgList::Records(int cabinet) const {
    std::vector<TECPCfgData> records;
    for (int port = 1; port <= kPorts; ++port) {
        TECPCfgData record;
        auto p = ports_.find({cabinet, port});
        if (p == ports_.end()) {
            // The remaining members keep their defaults, which Write turns into zeros.
            record.primary = record.alternate = Route(0);
        } else {
            record.configured = true;
            record.primary = Route(p->second.primary);
            record.alternate = Route(p->second.alternate);
            auto t = types_.find({cabinet, port});
            const std::int64_t type = t == types_.end() ? 0 : t->second;
            // The port type is tested before the edition, so a type 6 port gets 0x8000 even in
            // edition 2.
            record.portValue = type == kTerminalPortType ? kTerminalPortValue
                               : edition_ == kEdition2   ? kEdition2PortValue
                                                         : 0;
            record.flags = PortFlags(type, p->second.commandLogging, p->second.normal, p->second.abnormal);
        }
        // Added for a port without a row too, so each cabinet takes 2 x 26 = 52 bytes and port 2
        // is at offset 26.
        records.push_back(record);
    }
    return records;
}

void TECPCfgList::Write(int cabinet, TSectionStream& stream) const {
    for (const TECPCfgData& r : Records(cabinet)) r.Write(stream);
}

std::uint32_t TTopologySection::Build(TCpuBuild& build, std::uint32_t, TSectionStream& stream) {
    std::shared_ptr<TTopology> own;
    TTopology& topology = RunValue<TTopology>(
        build, "topology",
        [&] {
            db::Session& session = SessionOf(build);
            db::ReadScope reads(session);
            auto made = std::make_shared<TTopology>(session);
            made->Load();
            return made;
        },
        own);
    // Compute overwrites the bytes inside the object RunValue returned, so Write must follow
    // before Compute is called for another cabinet.
    topology.Compute(build.cabinet);
    topology.Write(stream);
    return 0;
}

// The build is left unnamed because nothing here depends on the cabinet; the list is needed only
// until its bytes are in the stream.
void TRoutingPatternSection::Make(const TCpuBuild&, db::Session& session, TSectionStream& stream) {
    TRoutingPatList list(session);
    list.Load();
    list.Write(stream);
}

std::uint32_t TGatewayPortSection::Build(TCpuBuild& build, std::uint32_t, TSectionStream& stream) {
    std::shared_ptr<TECPCfgList> own;
    const TECPCfgList& ports = RunValue<TECPCfgList>(
        build, "gateway ports",
        [&] {
            db::Session& session = SessionOf(build);
            db::ReadScope reads(session);
            auto made = std::make_shared<TECPCfgList>(session);
            made->Load();
            return made;
        },
        own);
    // The list is only read here: Records builds new records for this cabinet, so no per-cabinet
    // state stays behind as it does in the topology.
    ports.Write(build.cabinet, stream);
    return 0;
}

}  // namespace qor::paneldb
