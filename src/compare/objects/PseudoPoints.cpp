// The pseudo points of the project and of the rail modules.
#include "compare/objects/PseudoPoints.h"

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "compare/engine/CabinetRows.h"
#include "compare/engine/DataUtility.h"
#include "compare/engine/ErrorHandler.h"
#include "compare/engine/MekValues.h"
#include "compare/engine/ProjectTables.h"
#include "compare/engine/ResultDatabase.h"
#include "compare/objects/MekProject.h"
#include "compare/objects/Pairing.h"
#include "core/ObjectRows.h"
#include "core/SharedTableFields.h"
#include "platform/db/Table.h"

namespace qor::compare {

namespace {

namespace ofield = core::objectfield;

// Loads the pseudo points of the project or of one rail module from object rows, pairs them with
// the counterpart's and leaves the comparison to the inherited code. The load first gathers the
// places that the module's other collections hold and skips the rows found there, so those
// collections have to be filled earlier. Pairing needs both sides loaded and goes by device
// address; points left over are marked as belonging to one side. A place is one number made of
// address and flag: address 5 with flag L gives 5 * 256 + 76 = 1356, an empty flag 1280.
std::int64_t PlaceKey(std::int64_t address, std::string_view flag) {
    return address * 256 + (flag.empty() ? 0 : static_cast<unsigned char>(flag.front()));
}

// The places (address and function flag) of the points the module's own collections hold. A row whose
// label the program made passes the pseudo-point filter even when it is a loop device, a switch or an
// LED: compared here as well, one object would be reported twice, once without its family's properties.
std::unordered_set<std::int64_t> HeldPoints(TArchitectureObject& module) {
    std::unordered_set<std::int64_t> held;
    TArchCollsColl* collections = module.GetCollections();
    // Collections are counted from 1. The list is tested in the loop condition, so a module
    // without one yields an empty set.
    for (std::int32_t i = 1; collections && i <= collections->GetCount(); ++i) {
        TArchitectureColl* c = collections->Item(i);
        if (!c) continue;
        c->ForEachMember([&](TArchitectureObject& member) {
            // The cast leaves out members that carry no device address or function flag.
            if (auto* point = dynamic_cast<TMekObject*>(&member))
                held.insert(PlaceKey(point->DeviceAddress, point->FunctionFlagText));
            return true;
        });
    }
    return held;
}

// A row whose address or flag is missing or null counts as not held, so it is loaded rather than
// dropped. An empty set answers before a field is looked up.
bool IsHeld(const std::unordered_set<std::int64_t>& held, db::RecordSource& row) {
    if (held.empty()) return false;
    db::Field* address = LocatedField(row, ofield::kDeviceAddress.c_str());
    db::Field* flag = LocatedField(row, ofield::kFunctionFlag.c_str());
    if (!address || address->IsNull() || !flag || flag->IsNull()) return false;
    return held.contains(PlaceKey(address->AsInteger(), flag->AsString()));
}

}  // namespace

// The kind decides which object table and which four rules tables the point uses; both branches
// list the rules in the same order: input, device, pattern, object. The pointers are borrowed from
// Tables, so the tables have to outlive their use by the point.
TMekPseudoPoint::TMekPseudoPoint(TArchitectureObject* owner, std::uint8_t kind)
    : TMekObject(owner), Kind(kind) {
    Category = kCategoryPoint;
    if (!Tables) return;
    if (kind == kProjectPseudoPoints) {
        OwnTable = Tables->moProjectPseudoPointObjectTable.get();
        RulesTables = {Tables->moProjectPseudoPointRulesInputTable.get(),
                       Tables->moProjectPseudoPointRulesDeviceTable.get(),
                       Tables->moProjectPseudoPointRulesPatternTable.get(),
                       Tables->moProjectPseudoPointRulesObjectTable.get()};
    } else {
        OwnTable = Tables->moPseudoPointsObjectTable.get();
        RulesTables = {
            Tables->moPseudoPointRulesInputTable.get(), Tables->moPseudoPointRulesDeviceTable.get(),
            Tables->moPseudoPointRulesPatternTable.get(), Tables->moPseudoPointRulesObjectTable.get()};
    }
}

bool TMekPseudoPoint::SetDataHandler() {
    if (TMekObject::SetDataHandler()) return true;
    ReportError("TMekPseudoPoint.SetDataHandler", "Error setting inherited data.", true);
    return false;
}

bool TMekPseudoPoint::ComparePropsHandler() {
    // Cleared first, so that the mark tells of this comparison alone when a point is compared
    // again.
    Changed = false;
    if (TMekObject::ComparePropsHandler()) return true;
    ReportError("TMekPseudoPoint.ComparePropsHandler", "Pseudo-Point properties could not be compared.",
                true);
    return false;
}

// Runs after the inherited fill, because it replaces the category set there. Module points keep
// the inherited one.
bool TMekPseudoPoint::InitDevRecHandler(TDataDeviceRec& rec) {
    if (!TMekObject::InitDevRecHandler(rec)) return false;
    if (Kind == kProjectPseudoPoints) rec.DeviceCategory = kCategoryNone;
    return true;
}

TPseudoPointsColl::TPseudoPointsColl(TArchitectureObject* owner) : TArchitectureColl(owner) {
    Hashed = true;
    // The handlers hold this, so the collection has to stay at its address for as long as they can
    // be called.
    OnSetData = [this] { return SetDataHandler(); };
    OnGetHashIndex = [](TArchitectureObject& p) { return GetHashIndex(p); };
    // Compared by the framework's collection Compare: own points, then the counterpart's left over.
    OnSyncopate = [this] { return SyncopateHandler(); };
}

// The address need not be unique: points that share it get the same key and are told apart by
// their order when they are paired. An object of another kind gets the invalid key.
std::int64_t TPseudoPointsColl::GetHashIndex(TArchitectureObject& point) {
    auto* p = dynamic_cast<TMekObject*>(&point);
    return p ? std::int64_t{p->DeviceAddress} : kInvalidKey;
}

bool TPseudoPointsColl::SetDataHandler() {
    constexpr const char* routine = "TPseudoPointsColl.SetDataHandler";
    TraceScope trace(routine, kTraceLoad);
    try {
        SetSyncMode(SyncMode);
        db::Table* source =
            SourceOverride ? SourceOverride : (Tables ? Tables->moPseudoPointsObjectTable.get() : nullptr);
        if (!source) throw db::EDatabaseError("OBJECT.DB", "the pseudo-point table is not open");
        // Only a module's points are checked against its other collections. For the project the
        // set is empty, so no row is skipped.
        const std::unordered_set<std::int64_t> held =
            Kind == kModulePseudoPoints && Owner ? HeldPoints(*Owner) : std::unordered_set<std::int64_t>{};
        // Handles one row; true goes on, also for a skipped row, and false ends the load. SetData
        // is given no row, so the caller has to stand on the right one before calling.
        auto load = [&](db::RecordSource& row) {
            if (IsHeld(held, row)) return true;
            auto point = std::make_unique<TMekPseudoPoint>(Owner, Kind);
            // The constructor chose the table by kind, so the replacement has to happen before
            // SetData reads.
            if (SourceOverride) point->OwnTable = SourceOverride;
            if (!point->SetData()) {
                ReportError(routine, "The Pseudo Point could not be initialized.", true);
                return false;
            }
            if (!Add(std::move(point))) {
                ReportError(routine, "Error adding Pseudo Point to collection.", true);
                return false;
            }
            return true;
        };
        // A rail module's pseudo points follow the module row the rail-module cursor stands on: the
        // expanded cabinet's stored rows give them where they can.
        db::Table* dov = Tables->moCabinetDovTable.get();
        TCabinetRows* stored = Tables->CabinetRows();
        std::vector<int> rows;
        // The stored rows serve only if the source hangs on the rail-module cursor and that cursor
        // stands on a row, since cabinet and slot are read from it. ModuleRows comes last and may
        // still decline; the cursor walk below then takes over.
        if (!SourceOverride && Kind == kModulePseudoPoints && source->MasterSource() == dov && stored &&
            !dov->Eof() &&
            stored->ModuleRows(dov->FieldByName(core::dovfield::kCabinetNumber).AsValue(),
                               dov->FieldByName(core::dovfield::kSlotPosition).AsValue(),
                               TObjectFilter::PseudoPoints, rows)) {
            TStoredWalk walk(*Tables, *stored, source, std::move(rows), std::string(PseudoPointFilter()));
            const TObjectRowsScope scope(walk.Row());
            for (std::size_t i = 0; i < walk.Count(); ++i) {
                ProcessMessages();
                // Has to come before the load, which reads the row shown at that moment.
                walk.Show(i);
                if (!load(walk.Row())) return false;
            }
            return true;
        }
        const TObjectRowsScope scope(*source);
        for (source->First(); !source->Eof(); source->Next()) {
            ProcessMessages();
            if (!load(*source)) return false;
        }
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

bool TPseudoPointsColl::SyncopateHandler() {
    constexpr const char* routine = "TPseudoPointsColl.SyncopateHandler";
    TraceScope trace(routine, kTraceSync);
    if (SyncMode != kSyncMaster) return true;
    try {
        TPseudoPointsColl* other = nullptr;
        if (Kind == kProjectPseudoPoints) {
            if (OwningProject && OwningProject->Counterpart)
                other = OwningProject->Counterpart->GetPseudoPoints();
        } else if (auto* pair = Owner ? dynamic_cast<IPseudoPointOwner*>(Owner->Counterpart) : nullptr) {
            other = pair->GetPseudoPoints();
        }
        if (!other) throw std::logic_error("the pseudo points have no counterpart collection");
        LinkCollections(*this, *other);
        // Without a hash table on the other side no twin can be found, and every point here
        // becomes master only.
        THashTable<TArchitectureObject>* theirs = other->GetHashTable();
        ForEachMember([&](TArchitectureObject& point) {
            // Points of one address pair in order; one whose twins are all taken is only in the master.
            TArchitectureObject* twin = theirs ? theirs->FindFirst(point.Key) : nullptr;
            while (twin && twin->SyncState != kStateUndecided) twin = theirs->FindNext(point.Key);
            // With three master points and two compare points at address 12, the first two pairs
            // are linked in order and the third point is master only. This relies on linking to
            // settle the twin's state, as the search above passes over settled ones.
            if (twin)
                LinkMembers(point, *twin);
            else
                point.SyncState = kStateMasterOnly;
            return true;
        });
        // Has to follow the loop: before it, points that could still find a partner would be
        // marked as left over.
        MarkCompareOnly(*other);
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

}  // namespace qor::compare
