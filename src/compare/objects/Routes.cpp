// The network and message-annunciation routes of a comparison.
#include "compare/objects/Routes.h"

#include <exception>
#include <stdexcept>

#include "compare/engine/Architecture.h"
#include "compare/engine/DataUtility.h"
#include "compare/engine/ErrorHandler.h"
#include "compare/engine/MekValues.h"
#include "compare/engine/ResultDatabase.h"
#include "compare/objects/MekProject.h"
#include "core/RoutingMatrices.h"
#include "core/SharedTableFields.h"
#include "platform/db/Table.h"

namespace qor::compare {

namespace cabinetfield = core::cabinetfield;

namespace {

// Members read for a network route: bits 0 to 63 of the shared 256-bit matrix. ReadMatrix clears
// the whole matrix first, so bits 64 to 255 stay clear on both sides and never show up as a
// difference in WriteMemberChanges.
constexpr int kNetMembers = 64;

}  // namespace

// Looks the label up by cabinet number, passed as a query parameter. An empty directory means
// there is no project to ask, and gives an empty label without running a query.
std::string TMekRoute::GetCabinetLabel(const std::filesystem::path& directory, std::int32_t cabinet) {
    if (directory.empty()) return {};
    return DataUtility().GetDBString(directory,
                                     "SELECT " + cabinetfield::kCabinetLabel + " FROM \"CABINET\" WHERE " +
                                         cabinetfield::kCabinetNumber + " = ?",
                                     cabinetfield::kCabinetLabel, {db::Value(cabinet)});
}

// ---------------------------------------------------------------------------- one route's rows

bool TMekRoute::Compare() {
    // Runs on the master's routes and depends on the states Syncopate has set. A master-only route
    // is logged as added and a paired one is checked for changes; a route in another state writes
    // nothing and counts as success.
    if (SyncState == kStateMasterOnly) return LogAddition();
    if (SyncState == kStatePaired) return LogChanges();
    return true;
}

// Runs on the compare side, where deletions are all that is left to write: paired routes have
// already been compared from the master side, and logging them here too would repeat their
// changes.
bool TMekRoute::ReverseCompare() { return SyncState == kStateCompareOnly ? LogDeletion() : true; }

// Writes a single route row in a transaction of its own, for a route that exists on one side only.
// No member rows are written for it. An ID of 0 means that none could be drawn; it is treated like
// a failed write and rolls the transaction back.
bool TMekRoute::LogOne(std::uint8_t differenceType, const char* routine) {
    auto& du = DataUtility();
    if (!du.BeginTrans()) return false;
    TDataDeviceRec rec;
    rec.ID = du.GetNextDevRecID();
    rec.DeviceCategory = kCategoryRoute;
    rec.DeviceTypeID = DeviceTypeID;
    rec.DifferenceType = differenceType;
    rec.DeviceAddress = ID;
    rec.LabelText = Label;
    if (rec.ID == 0 || !du.WriteDeviceRecord(rec)) {
        du.Rollback();
        return ReportFailure(routine, "Could not open the output recordset.", true);
    }
    return du.CommitTrans();
}

bool TMekRoute::LogAddition() {
    const std::string routine = std::string(ClassLabel()) + ".LogAddition";
    TraceScope trace(routine, kTraceCompare);
    return LogOne(kAddition, routine.c_str());
}

bool TMekRoute::LogDeletion() {
    const std::string routine = std::string(ClassLabel()) + ".LogDeletion";
    TraceScope trace(routine, kTraceCompare);
    return LogOne(kDeletion, routine.c_str());
}

// Writes one member that entered or left a route, tied to the route's own row by `deviceID`. It
// opens no transaction, so the row belongs to the one LogChanges has open. An exception ends here
// as a reported failure, which lets WriteMemberRecords go on with the next member.
bool TMekRoute::WriteMemberRow(std::int32_t deviceID, std::int32_t number, const std::string& label,
                               std::uint8_t differenceType, const char* routine) {
    try {
        auto& du = DataUtility();
        TDataDeviceRec rec;
        rec.RecordKind = kGroupMemberRecord;
        rec.ID = du.GetNextDevRecID();
        rec.DeviceID = deviceID;
        // Carries the member number for both kinds of route, so for an annunciation route this
        // field holds its group's number rather than a cabinet's.
        rec.CabinetNumber = number;
        rec.DeviceTypeID = DeviceTypeID;
        rec.DifferenceType = differenceType;
        rec.LabelText = label;
        if (rec.ID == 0 || !du.WriteGroupDeviceRecord(rec))
            return ReportFailure(routine, "Could not open the output recordset.", false);
        return true;
    } catch (const std::exception& e) {
        return ReportFailure(routine, e, false);
    }
}

// Compares a paired route in one transaction: first the members, then the label, and last the
// route's own row, which is written only if one of the two differed. The detail rows already carry
// `deviceID` by then, so the final row must use that same ID. For an unchanged route the
// transaction commits with no rows and the drawn ID goes unused.
bool TMekRoute::LogChanges() {
    const std::string routine = std::string(ClassLabel()) + ".LogChanges";
    TraceScope trace(routine, kTraceCompare);
    auto& du = DataUtility();
    // The route's ID is drawn before its member rows: its row carries the smaller ID.
    const std::int32_t deviceID = du.GetNextDevRecID();
    if (deviceID == 0) return false;
    if (!du.BeginTrans()) return false;
    try {
        bool changed = WriteMemberChanges(deviceID, routine.c_str());
        const TMekRoute* pair = PairedRoute();
        // Without a paired route the other label counts as empty, so a labelled route would be
        // logged as a label change.
        const std::string theirLabel = pair ? pair->Label : std::string();
        if (Label != theirLabel) {
            if (!du.CompareProperty1(deviceID, PropertyID, Label, theirLabel, {}, {}))
                throw std::runtime_error("Could not open the output recordset.");
            changed = true;
        }
        if (changed) {
            TDataDeviceRec rec;
            rec.ID = deviceID;
            rec.DeviceCategory = kCategoryRoute;
            rec.DeviceTypeID = DeviceTypeID;
            rec.DifferenceType = kChange;
            rec.DeviceAddress = ID;
            rec.LabelText = Label;
            if (!du.WriteDeviceRecord(rec)) throw std::runtime_error("Could not open the output recordset.");
        }
        return du.CommitTrans();
    } catch (const std::exception& e) {
        // Takes back the member and label rows as well, so no detail rows remain that point to a
        // route row that was never written.
        du.Rollback();
        return ReportFailure(routine, e, true);
    }
}

// Walks the bit indexes in ascending order and writes a row for each set bit; MemberNumber and
// MemberLabel turn the index into what the row shows. A failed row does not stop the loop, it only
// makes the result false.
bool TMekMatrixRoute::WriteMemberRecords(std::int32_t deviceID, const std::bitset<256>& members,
                                         std::uint8_t differenceType, const char* routine) {
    bool ok = true;
    for (int n = 0; n < 256; ++n)
        if (members.test(static_cast<std::size_t>(n)) &&
            !WriteMemberRow(deviceID, MemberNumber(n), MemberLabel(n), differenceType, routine))
            ok = false;
    return ok;
}

// Returns whether the members differ. The XOR keeps the members found on one side only, and
// masking it with each side splits them by direction. With members 1, 2, 5 here and 2, 5, 7 there,
// the difference is 1 and 7: 1 is written as an addition and 7 as a deletion.
bool TMekMatrixRoute::WriteMemberChanges(std::int32_t deviceID, const char* routine) {
    // With no counterpart the other side is an empty set, so each member held here counts as
    // entered.
    const std::bitset<256> theirs = Counterpart ? Counterpart->Matrix : std::bitset<256>();
    if (Matrix == theirs) return false;
    const std::bitset<256> diff = Matrix ^ theirs;
    const std::bitset<256> entered = Matrix & diff;
    const std::bitset<256> left = theirs & diff;
    if (entered.any()) WriteMemberRecords(deviceID, entered, kAddition, routine);
    if (left.any()) WriteMemberRecords(deviceID, left, kDeletion, routine);
    return true;
}

// ------------------------------------------------------------------------------ the two kinds

TMekNetRoute::TMekNetRoute(TNetRoutesColl* owner) : Owner(owner) {
    // The device type separates the two kinds of route in the result rows: 167 here, 185 for
    // annunciation routes. Both log a changed label under the same property, 201.
    DeviceTypeID = 167;
    PropertyID = 201;
    if (owner && owner->Project) Partitions = owner->Project->Partitions();
}

// An ownerless route gives an empty path, which the label lookup answers with an empty label.
std::filesystem::path TMekNetRoute::Directory() const {
    return Owner ? Owner->Directory : std::filesystem::path();
}

// Bit n stands for cabinet n + 1: bit 0 looks up cabinet 1 and bit 63 cabinet 64. This shift must
// agree with the way ReadMatrix fills the bits.
std::string TMekNetRoute::MemberLabel(int n) const { return GetCabinetLabel(Directory(), n + 1); }

// Writes the cabinets of `mask` as additions under an ID the caller has already drawn; it starts
// no transaction itself.
bool TMekNetRoute::WriteCabinetAddRecords(std::int32_t deviceID, const std::bitset<256>& mask) {
    return WriteMemberRecords(deviceID, mask, kAddition, "TMekNetRoute.WriteCabinetAddRecords");
}

bool TMekNetRoute::WriteCabinetDeleteRecords(std::int32_t deviceID, const std::bitset<256>& mask) {
    return WriteMemberRecords(deviceID, mask, kDeletion, "TMekNetRoute.WriteCabinetDeleteRecords");
}

TMekNetAnnunciationRoute::TMekNetAnnunciationRoute(TNetAnnunciationRoutesColl* owner) : Owner(owner) {
    DeviceTypeID = 185;
    PropertyID = 201;
}

std::filesystem::path TMekNetAnnunciationRoute::Directory() const {
    return Owner ? Owner->Directory : std::filesystem::path();
}

// Groups count from 0, so bit n is looked up as group n without the shift that network routes
// need.
std::string TMekNetAnnunciationRoute::MemberLabel(int n) const {
    const std::filesystem::path dir = Directory();
    if (dir.empty()) return {};
    return DataUtility().GetDBString(dir, "SELECT \"Label\" FROM \"MSGANNUNCIATIONGROUPS\" WHERE \"ID\" = ?",
                                     "Label", {db::Value(n)});
}

bool TMekNetAnnunciationRoute::WriteCabinetAddRecords(std::int32_t deviceID, const std::bitset<256>& mask) {
    return WriteMemberRecords(deviceID, mask, kAddition, "TMekNetAnnunciationRoute.WriteCabinetAddRecords");
}

bool TMekNetAnnunciationRoute::WriteCabinetDeleteRecords(std::int32_t deviceID,
                                                         const std::bitset<256>& mask) {
    return WriteMemberRecords(deviceID, mask, kDeletion,
                              "TMekNetAnnunciationRoute.WriteCabinetDeleteRecords");
}

// ---------------------------------------------------------------------------- the collections

TSlotRoutesColl::TSlotRoutesColl(TMekProject* project, const Kind& kind) : Project(project), kind_(kind) {
    // One slot for each possible route ID, all empty at first. The size stays fixed, so an ID that
    // passed the range check can be used directly as an index.
    routes_.resize(kSlots);
}

// Returns nullptr both for an ID out of range and for a slot without a route, so callers need only
// one test. The collection keeps ownership of the route.
TMekMatrixRoute* TSlotRoutesColl::Get_Item(std::int32_t index) const {
    if (index < 0 || index >= kSlots) return nullptr;
    return routes_[static_cast<std::size_t>(index)].get();
}

// The project's own directory comes first; the load mode decides between the two general
// directories only when there is no project or its directory is empty.
std::filesystem::path RouteDirectory(const TMekProject* project, std::uint8_t mode) {
    if (project && !project->ProjectDir.empty()) return project->ProjectDir;
    return mode == kSyncCompare ? Values().ConvertDir : Values().WorkDir;
}

// Opens the table read-only and hands its rows to `row` one at a time. A false from `row` ends the
// read and is passed on without a further report, so the callback must report its own failure. An
// exception it throws is caught and reported here. The table is closed on each way out after it
// has been created.
bool ReadRouteRows(const std::filesystem::path& directory, const char* tableName, const char* fillText,
                   const std::string& routine, const std::function<bool(db::Table&)>& row) {
    std::unique_ptr<db::Table> table;
    try {
        table = std::make_unique<db::Table>(directory.string(), tableName);
    } catch (const std::exception&) {
        return ReportFailure(routine, "TTable object could not be created.", true);
    }
    auto& status = Library().Status();
    try {
        table->SetReadOnly(true);
        table->Open();
        const auto count = static_cast<int>(table->RecordCount());
        status.SetSubLabel(fillText);
        status.SetSubStatus(0);
        status.SetSubMax(count);
        int n = 0;
        for (table->First(); !table->Eof(); table->Next()) {
            status.SetSubStatus(n++);
            if (!row(*table)) {
                CloseDataset(table);
                return false;
            }
        }
        status.SetSubStatus(count);
        CloseDataset(table);
        return true;
    } catch (const std::exception& e) {
        CloseDataset(table);
        return ReportFailure(routine, e, true);
    }
}

// Runs one direction of the comparison over the routes. The first route that fails, or a cancel by
// the user, ends the pass with false; rows of routes already committed stay.
bool CompareRoutes(const std::vector<TMekRoute*>& routes, bool reverse, const char* text) {
    auto& status = Library().Status();
    status.SetSubLabel(text);
    status.SetSubMax(static_cast<int>(routes.size()));
    for (std::size_t i = 0; i < routes.size(); ++i) {
        TMekRoute* route = routes[i];
        // Null entries are empty slots. They still count towards the progress maximum, because
        // progress follows the slot index and not the number of routes.
        if (!route) continue;
        status.SetSubStatus(static_cast<int>(i));
        status.SetItemLabel(route->Label);
        // Messages are handled before the flag is read, so a cancel arriving during that step
        // takes effect before this route is compared.
        ProcessMessages();
        if (Values().CompareCancelled) return false;
        if (!(reverse ? route->ReverseCompare() : route->Compare())) return false;
    }
    status.SetSubStatus(static_cast<int>(routes.size()));
    return true;
}

// Loads one side's routes into the slots of their IDs. It must run on both sides before Syncopate,
// which relies on the mode kept here and on freshly created routes whose state is undecided.
bool TSlotRoutesColl::SetData(std::uint8_t mode) {
    const std::string routine = std::string(kind_.className) + ".SetData";
    TraceScope trace(routine, kTraceLoad);
    SyncMode = mode;
    Directory = RouteDirectory(Project, mode);
    // Empties the slots first, so a reload cannot keep a route that the table no longer has.
    for (auto& r : routes_) r.reset();
    return ReadRouteRows(Directory, kind_.table, kind_.fillText, routine, [&](db::Table& table) {
        std::unique_ptr<TMekMatrixRoute> route;
        try {
            route = NewRoute();
        } catch (const std::exception&) {
            return ReportFailure(routine, kind_.createFailure, true);
        }
        const db::Field& id = table.FieldByName("Routing ID");
        // A route without an ID cannot be placed or paired, so it ends the whole load, whereas a
        // missing label merely leaves the label unset.
        if (id.IsNull()) return ReportFailure(routine, kind_.populateFailure, true);
        route->ID = static_cast<std::int32_t>(id.AsInteger());
        if (const db::Field& label = table.FieldByName("Routing Label"); !label.IsNull()) {
            route->Label = label.AsString();
            Library().Status().SetItemLabel(route->Label);
        }
        ReadMatrix(table, *route);
        if (route->ID < 0 || route->ID >= kSlots) {
            // Objects can only name routes 0 to 254; one outside has no slot and is not compared.
            ReportError(routine,
                        "Route " + std::to_string(route->ID) + " \"" + route->Label +
                            "\" lies outside the route IDs 0 to 254 and is not compared.",
                        false);
            return true;
        }
        // If two rows share an ID, the later one replaces the earlier, which is destroyed.
        routes_[static_cast<std::size_t>(route->ID)] = std::move(route);
        return true;
    });
}

// Links the two collections and, on the master side only, sets the state of the routes on both
// sides. Routes pair by ID alone: route 12 with a new label or other members is still a pair, and
// its differences are left to LogChanges. Without a counterpart collection each master route
// becomes master-only.
bool TSlotRoutesColl::Syncopate() {
    const std::string routine = std::string(kind_.className) + ".Syncopate";
    TraceScope trace(routine, kTraceSync);
    Counterpart = Project && Project->Counterpart ? CounterpartOf(*Project->Counterpart) : nullptr;
    if (Counterpart) Counterpart->Counterpart = this;
    if (SyncMode != kSyncMaster) return true;
    for (auto& route : routes_) {
        if (!route) continue;
        TMekMatrixRoute* twin = Counterpart ? Counterpart->Get_Item(route->ID) : nullptr;
        // Only an undecided twin may be taken, so a route whose state is already set is not paired
        // a second time.
        if (!twin || twin->SyncState != kStateUndecided) {
            route->SyncState = kStateMasterOnly;
            continue;
        }
        route->Counterpart = twin;
        twin->Counterpart = route.get();
        route->SyncState = kStatePaired;
        twin->SyncState = kStatePaired;
    }
    // Has to follow the pairing loop: only then does an undecided route on the other side mean
    // that no master route has its ID.
    if (Counterpart)
        for (auto& route : Counterpart->routes_)
            if (route && route->SyncState == kStateUndecided) route->SyncState = kStateCompareOnly;
    return true;
}

// The load mode picks the direction: the master side runs forward for additions and changes, the
// other side in reverse for deletions. Routes are compared in ID order, with empty slots passed on
// as null.
bool TSlotRoutesColl::Compare() {
    const std::string routine = std::string(kind_.className) + ".Compare";
    TraceScope trace(routine, kTraceCompare);
    const bool reverse = SyncMode != kSyncMaster;
    std::vector<TMekRoute*> slots;
    slots.reserve(routes_.size());
    for (auto& r : routes_) slots.push_back(r.get());
    return CompareRoutes(slots, reverse, reverse ? kind_.reverseText : kind_.forwardText);
}

namespace {

// The texts are assigned by position, so their order has to follow the declaration of Kind.
constexpr TSlotRoutesColl::Kind kNetKind{"TNetRoutesColl",
                                         "ROUTING.DB",
                                         "Filling Network Routes:",
                                         "Forward Comparing NetRoutes:",
                                         "Reverse Comparing NetRoutes:",
                                         "TMekRoute object could not be created.",
                                         "TMekRoute object could not be populated."};
constexpr TSlotRoutesColl::Kind kAnnunciationKind{"TNetAnnunciationRoutesColl",
                                                  "MSGANNUNCIATIONROUTING.DB",
                                                  "Filling Annunciation Routes:",
                                                  "Forward Comparing AnnunciationRoutes:",
                                                  "Reverse Comparing AnnunciationRoutes:",
                                                  "TMekNetAnnunciationRoute object could not be created.",
                                                  "TMekNetAnnunciationRoute object could not be populated."};

}  // namespace

TNetRoutesColl::TNetRoutesColl(TMekProject* project) : TSlotRoutesColl(project, kNetKind) {}

// The cast holds because SetData fills the slots through NewRoute, which creates only this route
// type here. An empty slot stays nullptr.
TMekNetRoute* TNetRoutesColl::ItemByID(std::int32_t id) const {
    return static_cast<TMekNetRoute*>(Get_Item(id));
}

std::unique_ptr<TMekMatrixRoute> TNetRoutesColl::NewRoute() { return std::make_unique<TMekNetRoute>(this); }

// Picks the other project's collection of the same kind, so network routes never pair with
// annunciation routes.
TSlotRoutesColl* TNetRoutesColl::CounterpartOf(TMekProject& project) const { return project.NetRoutes(); }

void TNetRoutesColl::ReadMatrix(db::Table& row, TMekMatrixRoute& route) const {
    // Cabinet c is member c - 1, read as the routing window writes it (cabinets 1 to 8 in the last byte).
    core::TRoutingArray matrix;
    matrix.LoadFromDataSet(row);
    route.Matrix.reset();
    // The loop index is zero-based like the matrix bits, so cabinet 9 is tested and stored as
    // member 8.
    for (int n = 0; n < kNetMembers; ++n)
        if (matrix.IsCabinetSet(n)) route.Matrix.set(static_cast<std::size_t>(n));
}

TNetAnnunciationRoutesColl::TNetAnnunciationRoutesColl(TMekProject* project)
    : TSlotRoutesColl(project, kAnnunciationKind) {}

TMekNetAnnunciationRoute* TNetAnnunciationRoutesColl::ItemByID(std::int32_t id) const {
    return static_cast<TMekNetAnnunciationRoute*>(Get_Item(id));
}

std::unique_ptr<TMekMatrixRoute> TNetAnnunciationRoutesColl::NewRoute() {
    return std::make_unique<TMekNetAnnunciationRoute>(this);
}

TSlotRoutesColl* TNetAnnunciationRoutesColl::CounterpartOf(TMekProject& project) const {
    return project.AnnunciationRoutes();
}

void TNetAnnunciationRoutesColl::ReadMatrix(db::Table& row, TMekMatrixRoute& route) const {
    // All 32 bytes: groups 0 to 255, groups 0 to 7 in the last byte.
    core::TMARoutingArray matrix;
    matrix.LoadFromDataSet(row);
    route.Matrix.reset();
    // Group g is stored in bit g, the numbering that MemberLabel queries by.
    for (int g = 0; g <= 255; ++g)
        if (matrix.IsGroupSet(g)) route.Matrix.set(static_cast<std::size_t>(g));
}

}  // namespace qor::compare
