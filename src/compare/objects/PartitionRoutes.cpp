// The partition routes of a comparison.
#include "compare/objects/PartitionRoutes.h"

#include <deque>
#include <exception>
#include <stdexcept>
#include <unordered_map>

#include "compare/engine/Architecture.h"
#include "compare/engine/Catalogues.h"
#include "compare/engine/DataUtility.h"
#include "compare/engine/ErrorHandler.h"
#include "compare/engine/MekValues.h"
#include "compare/engine/ResultDatabase.h"
#include "compare/objects/MekProject.h"
#include "platform/db/Table.h"

namespace qor::compare {

namespace {

constexpr int kPartitions = 256;
// One bit per partition: 256 / 8 = 32 bytes. This constant, kPartitions and the bitset size must
// change together.
constexpr std::size_t kMatrixBytes = 32;

}  // namespace

TMekPartitionRoute::TMekPartitionRoute(TPartRoutesColl* owner) : Owner(owner) {
    DeviceTypeID = 168;
    PropertyID = 201;
    // The catalogue is borrowed from the project and used only for labels. Without an owner or
    // project it stays unset, and GetPartitionLabel returns an empty text.
    if (owner && owner->Project) Partitions = owner->Project->Partitions();
}

// Turns the stored layout, whose bytes run backwards, into a set in which partition p is simply
// bit p - 1, so that the rest of the class need not know the byte order.
std::bitset<256> TMekPartitionRoute::ReadMatrix(const std::vector<std::uint8_t>& bytes) {
    std::bitset<256> set;
    for (int p = 1; p <= kPartitions; ++p) {
        // Partition 1 gives byte 31, bit 0; partition 9 gives byte 30, bit 0; partition 256 gives
        // 31 - 255 / 8 = 0, bit 7.
        const std::size_t byte = kMatrixBytes - 1 - static_cast<std::size_t>(p - 1) / 8;
        // The size test must come before the read. A 31-byte matrix has no byte 31, so partitions
        // 1 to 8 read as absent; bytes past the 32nd are not looked at.
        if (byte < bytes.size() && (bytes[byte] >> ((p - 1) % 8)) & 1)
            set.set(static_cast<std::size_t>(p - 1));
    }
    return set;
}

std::string TMekPartitionRoute::GetPartitionLabel(std::int32_t partition) const {
    // A missing catalogue and a partition that is not in it end alike, in an empty label, so a
    // member row can still be written.
    const TMekStaticType* entry = Partitions ? Partitions->ItemByID(partition) : nullptr;
    return entry ? entry->Get_Description() : std::string();
}

bool TMekPartitionRoute::WritePartitionAddRecords(std::int32_t deviceID, std::int32_t partition) {
    return WriteMemberRow(deviceID, partition, GetPartitionLabel(partition), kAddition,
                          "TMekPartitionRoute.WritePartitionAddRecords");
}

bool TMekPartitionRoute::WritePartitionDeleteRecords(std::int32_t deviceID, std::int32_t partition) {
    return WriteMemberRow(deviceID, partition, GetPartitionLabel(partition), kDeletion,
                          "TMekPartitionRoute.WritePartitionDeleteRecords");
}

// Compares two partition sets and writes a row for each difference: a partition only in own is an
// addition, one only in other a deletion. With own {2, 5} and other {2, 7} it writes the deletion
// of 7, then the addition of 5, and nothing for 2.
bool TMekPartitionRoute::BitMasksDiffer(std::int32_t deviceID, const std::optional<std::bitset<256>>& own,
                                        const std::optional<std::bitset<256>>& other) {
    if (!own && !other) return false;
    // A matrix without a value counts as the empty set, so a null matrix and one of all zero bits
    // do not differ.
    const std::bitset<256> mine = own.value_or(std::bitset<256>());
    const std::bitset<256> theirs = other.value_or(std::bitset<256>());
    bool wrote = false;
    for (int p = kPartitions; p >= 1; --p) {
        const auto bit = static_cast<std::size_t>(p - 1);
        if (mine.test(bit) && !theirs.test(bit)) {
            WritePartitionAddRecords(deviceID, p);
            wrote = true;
        } else if (!mine.test(bit) && theirs.test(bit)) {
            WritePartitionDeleteRecords(deviceID, p);
            wrote = true;
        }
    }
    return wrote;
}

bool TMekPartitionRoute::WriteMemberChanges(std::int32_t deviceID, const char*) {
    // Without a counterpart the other side has no matrix, and every partition of this route comes
    // out as an addition.
    return BitMasksDiffer(deviceID, Matrix, Counterpart ? Counterpart->Matrix : std::nullopt);
}

// ----------------------------------------------------------------------------- the collection

TMekPartitionRoute* TPartRoutesColl::Get_Item(std::int32_t index) const {
    // The index counts from 0, unlike partition numbers, and an index outside the list gives
    // nullptr.
    if (index < 0 || index >= Get_Count()) return nullptr;
    return routes_[static_cast<std::size_t>(index)].get();
}

TMekPartitionRoute* TPartRoutesColl::ItemByID(std::int32_t id) const {
    for (const auto& r : routes_)
        if (r->ID == id) return r.get();
    return nullptr;
}

// Replaces the whole content with the rows of the project's route table, building one route per
// row in the callback. Both collections must be loaded before Syncopate, since that links the
// route objects themselves.
bool TPartRoutesColl::SetData(std::uint8_t mode) {
    constexpr const char* routine = "TPartRoutesColl.SetData";
    TraceScope trace(routine, kTraceLoad);
    SyncMode = mode;
    Directory = RouteDirectory(Project, mode);
    // This destroys the routes of an earlier load, and pointers to them must not be used
    // afterwards.
    routes_.clear();
    return ReadRouteRows(
        Directory, "PART_ROUTING.DB", "Filling Partition Routes:", routine, [&](db::Table& table) {
            std::unique_ptr<TMekPartitionRoute> route;
            try {
                route = std::make_unique<TMekPartitionRoute>(this);
            } catch (const std::exception&) {
                return ReportFailure(routine, "TMekRoute object could not be created.", true);
            }
            // A route without an ID keeps ID 0.
            if (const db::Field& id = table.FieldByName("PRouting ID"); !id.IsNull())
                route->ID = static_cast<std::int32_t>(id.AsInteger());
            if (const db::Field& label = table.FieldByName("PRouting Label"); !label.IsNull())
                route->Label = label.AsString();
            // A null field leaves Matrix without a value instead of storing an empty set.
            if (const db::Field& matrix = table.FieldByName("PRouting Matrix"); !matrix.IsNull())
                route->Matrix = TMekPartitionRoute::ReadMatrix(matrix.AsBytes());
            Library().Status().SetItemLabel(route->Label);
            // The move empties route, so its label has to be shown in the status before this line.
            routes_.push_back(std::move(route));
            return true;
        });
}

// Links the two collections, then pairs their routes by ID and gives each a state: paired, only in
// the master, or only in the compare version.
bool TPartRoutesColl::Syncopate() {
    TraceScope trace("TPartRoutesColl.Syncopate", kTraceSync);
    Counterpart = Project && Project->Counterpart ? Project->Counterpart->PartitionRoutes() : nullptr;
    if (Counterpart) Counterpart->Counterpart = this;
    // The pairing is done once, from the master side, and sets the states on both sides. The other
    // collection only links itself and returns.
    if (SyncMode != kSyncMaster) return true;
    // The counterpart's routes by ID in table order: each own route takes the first one still unpaired.
    std::unordered_map<std::int32_t, std::deque<TMekPartitionRoute*>> unpaired;
    // The lists are filled in table order, which makes pairing repeatable when an ID occurs more
    // than once. If the master has IDs 4, 4, 7 and the counterpart 4, 7, 7, the first 4 and the
    // first 7 pair, the second 4 is master only and the last 7 compare only.
    if (Counterpart)
        for (const auto& r : Counterpart->routes_)
            if (r->SyncState == kStateUndecided) unpaired[r->ID].push_back(r.get());
    auto& handler = ErrorHandler();
    for (const auto& route : routes_) {
        auto it = unpaired.find(route->ID);
        // Both tests are needed: the ID may be unknown to the counterpart, or known with all its
        // routes already taken, which leaves an empty queue in the map.
        if (it == unpaired.end() || it->second.empty()) {
            route->SyncState = kStateMasterOnly;
            handler.LogEvent("Addition on Route#" + std::to_string(route->ID), kEventInformation);
            continue;
        }
        TMekPartitionRoute* twin = it->second.front();
        // Removing the twin from the queue keeps a second route with the same ID from pairing with
        // it.
        it->second.pop_front();
        route->Counterpart = twin;
        twin->Counterpart = route.get();
        route->SyncState = kStatePaired;
        twin->SyncState = kStatePaired;
    }
    // This must follow the master loop, because only then does an undecided state mean that no
    // master route took this one.
    if (Counterpart)
        for (const auto& r : Counterpart->routes_)
            if (r->SyncState == kStateUndecided) {
                r->SyncState = kStateCompareOnly;
                handler.LogEvent("Deletion on Route#" + std::to_string(r->ID), kEventInformation);
            }
    return true;
}

bool TPartRoutesColl::Compare() {
    TraceScope trace("TPartRoutesColl.Compare", kTraceCompare);
    const bool reverse = SyncMode != kSyncMaster;
    // CompareRoutes works on the base class, so it gets a list of plain pointers in table order.
    // The routes stay owned by routes_.
    std::vector<TMekRoute*> routes;
    routes.reserve(routes_.size());
    for (auto& r : routes_) routes.push_back(r.get());
    return CompareRoutes(
        routes, reverse,
        reverse ? "Reverse Comparing Partition Routes:" : "Forward Comparing Partition Routes:");
}

}  // namespace qor::compare
