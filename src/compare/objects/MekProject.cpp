// One loaded project of a comparison: its partitions, routes, logic objects and pseudo points.
#include "compare/objects/MekProject.h"

#include <exception>

#include "compare/engine/Architecture.h"
#include "compare/engine/Catalogues.h"
#include "compare/engine/ErrorHandler.h"
#include "compare/engine/MekValues.h"
#include "compare/objects/Cabinets.h"
#include "compare/objects/LogicGroups.h"
#include "compare/objects/PartitionRoutes.h"
#include "compare/objects/PseudoPoints.h"
#include "compare/objects/Responses.h"
#include "compare/objects/Routes.h"
#include "platform/db/Session.h"

namespace qor::compare {

// One kind of logic collection in the order the project loads, pairs and compares them.
struct TMekProject::LogicKind {
    // Selects the slot of logic_ that holds the collection. The row's position in kLogicKinds is a
    // separate number: it sets the processing order and is what LogicCollection takes, so the two
    // need not be equal.
    GroupKind kind;
    const char* className;
    const char* creating;
    const char* filling;
    const char* createFailure;
    const char* initFailure;
    const char* syncing;
    const char* comparing;
    // Each row builds a different class, so it carries a factory that hands the new collection
    // back through the common base type. The mode and project are passed on to the constructor.
    std::unique_ptr<TArchitectureColl> (*make)(std::uint8_t mode, TMekProject* project);
};

namespace {

// Gives every concrete collection class the same function signature, so that its instantiation can
// be stored in LogicKind::make.
template <typename Coll>
std::unique_ptr<TArchitectureColl> MakeLogicColl(std::uint8_t mode, TMekProject* project) {
    return std::make_unique<Coll>(mode, project);
}

}  // namespace

// The row order is the order of loading, pairing and comparing. The typed getters below address
// rows by literal position and cast without a check, so moving, inserting or removing a row means
// changing their numbers too. Each kind may appear only once, since two rows with the same kind
// would share one slot of logic_.
const TMekProject::LogicKind TMekProject::kLogicKinds[kGroupKinds] = {
    {GroupKind::And, "TAndGroupsColl", "Creating And-Groups...", "Filling And-Groups...",
     "Could not create the And-Groups collection.", "Could not initialize the And-Groups collection.",
     "Syncopating And-Groups collection...", "Comparing And-Groups...", MakeLogicColl<TAndGroupsColl>},
    {GroupKind::CheckIn, "TCheckInGroupsColl", "Creating Check-In-Groups...", "Filling Check-In-Groups...",
     "Could not create the Check-In-Groups collection.",
     "Could not initialize the Check-In-Groups collection.", "Syncopating Check-In-Groups collection...",
     "Comparing Check-In-Groups...", MakeLogicColl<TCheckInGroupsColl>},
    {GroupKind::Matrix, "TMatrixGroupsColl", "Creating Matrix-Groups...", "Filling Matrix-Groups...",
     "Could not create the Matrix-Groups collection.", "Could not initialize the Matrix-Groups collection.",
     "Syncopating Matrix-Groups collection...", "Comparing Matrix-Groups...",
     MakeLogicColl<TMatrixGroupsColl>},
    {GroupKind::Guard, "TGuardGroupsColl", "Creating Guard-Groups...", "Filling Guard-Groups...",
     "Could not create the Guard-Groups collection.", "Could not initialize the Guard-Groups collection.",
     "Syncopating Guard-Patrol-Groups collection...", "Comparing Guard-Groups...",
     MakeLogicColl<TGuardGroupsColl>},
    {GroupKind::Partition, "TPartitionGroupsColl", "Creating Partition-Groups...",
     "Filling Partition-Groups...", "Could not create the Partition-Groups collection.",
     "Could not initialize the Partition-Groups collection.", "Syncopating Partition-Groups collection...",
     "Comparing Partition-Groups...", MakeLogicColl<TPartitionGroupsColl>},
    {GroupKind::Service, "TServiceGroupsColl", "Creating Service-Groups...", "Filling Service-Groups...",
     "Could not create the Service-Groups collection.", "Could not initialize the Service-Groups collection.",
     "Syncopating Service-Groups collection...", "Comparing Service-Groups...",
     MakeLogicColl<TServiceGroupsColl>},
    {GroupKind::InstrText, "TInstrTextGroupsColl", "Creating InstrText-Groups...",
     "Filling InstrText-Groups...", "Could not create the Instruction-Text-Groups collection.",
     "Could not initialize the Instruction-Text-Groups collection.",
     "Syncopating Instruction-Text-Groups collection...", "Comparing Instruction-Text-Groups...",
     MakeLogicColl<TInstrTextGroupsColl>},
    {GroupKind::Zone, "TZoneGroupsColl", "Creating Zone-Groups...", "Filling Zone-Groups...",
     "Could not create the Zone-Groups collection.", "Could not initialize the Zone-Groups collection.",
     "Syncopating Zone-Groups collection...", "Comparing Zone-Groups...", MakeLogicColl<TZoneGroupsColl>},
    {GroupKind::TimeControl, "TTimeControlsColl", "Creating Time-Controls...", "Filling Time-Controls...",
     "Could not create the Time-Controls collection.", "Could not initialize the Time-Controls collection.",
     "Syncopating Time-Controls collection...", "Comparing Time-Controls...",
     MakeLogicColl<TTimeControlsColl>},
    {GroupKind::CommandList, "TCommandListsColl", "Creating Command Lists...", "Filling Command Lists...",
     "Could not create the Command Lists collection.", "Could not initialize the Command Lists collection.",
     "Syncopating Command Lists collection...", "Comparing Command Lists...",
     MakeLogicColl<TCommandListsColl>},
    {GroupKind::LogicalOutputs, "TLogicalOutputsColl", "Creating Logical Outputs...",
     "Filling Logical Outputs...", "Could not create the Logical Outputs collection.",
     "Could not initialize the Logical Outputs collection.", "Syncopating Logical Outputs collection...",
     "Comparing Logical Outputs...", MakeLogicColl<TLogicalOutputsColl>},
};

// Defined here and not in the header, because the unique_ptr members point to classes that the
// header only forward-declares. Their destructors need the complete types included above.
TMekProject::TMekProject() = default;

TMekProject::~TMekProject() {
    // Objects before what they refer to: the cabinets, logic objects and pseudo points name routes and
    // cursors.
    cabinets_.reset();
    keyList_.reset();
    // Slots that Compare has already emptied are null, and resetting them again does nothing.
    for (auto& c : logic_) c.reset();
    // The collection was constructed with a raw pointer to pseudoPointsParent_, so it goes before
    // its parent.
    pseudoPoints_.reset();
    pseudoPointsParent_.reset();
    netRoutes_.reset();
    annunciationRoutes_.reset();
    partitionRoutes_.reset();
    partitions_.reset();
    // The tables go last, after every collection that may still read through them. tables_ is null
    // when SetData never got as far as creating it.
    if (tables_) {
        auto& library = Library();
        // The library holds plain pointers that would dangle once tables_ is freed. They are
        // cleared only if they still name this project's tables, so a registration made since by
        // another project stays in place.
        if (library.masterTables == tables_.get()) library.masterTables = nullptr;
        if (library.compareTables == tables_.get()) library.compareTables = nullptr;
        tables_.reset();
    }
}

// The result is false in every case, so a caller can report and leave in one statement with
// "return Fail(...)". SetData ignores the result because it must also reset the status display
// through its own failed().
bool TMekProject::Fail(const char* routine, const std::string& text) {
    ReportError(routine, text, true);
    return false;
}

bool TMekProject::Fail(const char* routine, const std::exception& e) {
    ReportError(routine, e, true);
    return false;
}

// Takes a row position in kLogicKinds, not a GroupKind value. The collection is built on the first
// call and kept; it is neither initialized nor filled here, which is the work of SetData. Once
// Compare has released a slot, another call builds a new, unfilled collection instead of returning
// the old one.
TArchitectureColl* TMekProject::LogicCollection(int i) {
    const LogicKind& k = kLogicKinds[i];
    auto& slot = logic_[static_cast<std::size_t>(k.kind)];
    if (!slot) {
        try {
            // Mode is handed over at creation, so it must be set before the first call for a kind.
            // SetData assigns it ahead of all loading.
            slot = k.make(Mode, this);
        } catch (const std::exception&) {
            // The slot stays null when construction throws, so a later call tries again. SetData
            // follows this report with the row's createFailure text.
            ReportError("TMekProject.Get", std::string("Cannot instantiate a ") + k.className + " object.",
                        false);
            return nullptr;
        }
    }
    return slot.get();
}

namespace {

// The cast is unchecked: it is right only if the row at the position asked for builds a Coll. A
// null from a failed creation passes through as null.
template <typename Coll>
Coll* AsKind(TArchitectureColl* c) {
    return static_cast<Coll*>(c);
}

}  // namespace

// The literal is the row position in kLogicKinds: 0 is the And row, and so on up to 10 for Logical
// Outputs. Callers must expect nullptr when the collection cannot be created.
TAndGroupsColl* TMekProject::GetAndGroups() { return AsKind<TAndGroupsColl>(LogicCollection(0)); }
TCheckInGroupsColl* TMekProject::GetCheckInGroups() { return AsKind<TCheckInGroupsColl>(LogicCollection(1)); }
TMatrixGroupsColl* TMekProject::GetMatrixGroups() { return AsKind<TMatrixGroupsColl>(LogicCollection(2)); }
TGuardGroupsColl* TMekProject::GetGuardGroups() { return AsKind<TGuardGroupsColl>(LogicCollection(3)); }
TPartitionGroupsColl* TMekProject::GetPartitionGroups() {
    return AsKind<TPartitionGroupsColl>(LogicCollection(4));
}
TServiceGroupsColl* TMekProject::GetServiceGroups() { return AsKind<TServiceGroupsColl>(LogicCollection(5)); }
TInstrTextGroupsColl* TMekProject::GetInstrTextGroups() {
    return AsKind<TInstrTextGroupsColl>(LogicCollection(6));
}
TZoneGroupsColl* TMekProject::GetZoneGroups() { return AsKind<TZoneGroupsColl>(LogicCollection(7)); }
TTimeControlsColl* TMekProject::GetTimeControls() { return AsKind<TTimeControlsColl>(LogicCollection(8)); }
TCommandListsColl* TMekProject::GetCommandLists() { return AsKind<TCommandListsColl>(LogicCollection(9)); }
TLogicalOutputsColl* TMekProject::GetLogicalOutputs() {
    return AsKind<TLogicalOutputsColl>(LogicCollection(10));
}

// Creates the collection on first use, like LogicCollection, but leaves initializing and filling
// to SetData. Compare uses cabinets_ directly instead, so that a project without loaded cabinets
// fails there.
TCabinetsColl* TMekProject::GetCabinets() {
    if (!cabinets_) {
        try {
            cabinets_ = std::make_unique<TCabinetsColl>(this);
        } catch (const std::exception&) {
            ReportError("TMekProject.Get", "Cannot instantiate a TCabinetsColl object.", false);
            return nullptr;
        }
    }
    return cabinets_.get();
}

// Loads in a fixed order: tables, properties, partitions, routes, logic kinds, cabinets and an
// empty pseudo point collection. The first failure ends the load with false; what was created
// until then stays in the members and is freed by the destructor.
bool TMekProject::SetData(std::uint8_t mode) {
    constexpr const char* routine = "TMekProject.SetData";
    TraceScope trace(routine, kTraceLoad);
    auto& status = Library().Status();
    // Only resets the status display and yields false; it reports nothing. Failures found here
    // call Fail first, while a false from a collection's own SetData is passed on without further
    // text.
    auto failed = [&] {
        status.SetSubStatus(0);
        status.SetItemLabel("Done.");
        status.SetMainLabel("Done.");
        return false;
    };
    // Set first because the collections, the pseudo point parent and the directory choice below
    // all depend on it. Any value other than kSyncMaster is treated as the compare version.
    Mode = mode;
    const bool master = mode == kSyncMaster;
    ProjectDir = master ? Values().WorkDir : Values().ConvertDir;
    const std::string label = master ? "Master" : "Compare";
    try {
        tables_ = std::make_unique<TProjectTables>();
        tables_->SyncMode = mode;
    } catch (const std::exception&) {
        Fail(routine, "Could not create the " + label + " tables object.");
        return failed();
    }
    (master ? Library().masterTables : Library().compareTables) = tables_.get();
    // A non-owning alias for use by other classes; tables_ keeps the ownership. Both this pointer
    // and the library's are in place before the tables are initialized.
    Tables = tables_.get();
    if (!Tables->InitializeTables(ProjectDir)) {
        Fail(routine, "Could not initialize " + label + " project tables.");
        return failed();
    }
    // The responses read the version's rule rows whole: they are read, and what each rule's inputs
    // trigger worked out, beside the load below and the other version's.
    if (Values().CompareWithResponses) Tables->ReadRuleRowsAhead(WorkOutRuleResponses);
    // One read transaction per file for the whole load.
    db::ReadScope scope;
    status.SetSubMax(11);
    status.SetMainLabel("Initializing " + label + " project:");
    auto step = [&](int position, const char* text) {
        status.SetSubStatus(position);
        status.SetItemLabel(text);
    };
    status.SetSubStatus(1);
    status.SetItemLabel("Loading Project Properties...");
    if (!LoadProperties()) {
        Fail(routine, "Could not load Project properties.");
        return failed();
    }
    // Covers exceptions from creating and from filling the partitions and routes. An exception is
    // reported in the catch, whereas a plain false from SetData leaves directly through failed().
    try {
        step(1, "Creating Partitions collection...");
        partitions_ = std::make_unique<TPartitionsColl>(this);
        step(2, "Filling Partitions...");
        if (!partitions_->SetData(mode)) return failed();
        step(3, "Creating NetRoutes...");
        netRoutes_ = std::make_unique<TNetRoutesColl>(this);
        step(4, "Filling NetRoutes...");
        if (!netRoutes_->SetData(mode)) return failed();
        step(5, "Creating AnnunciationRoutes...");
        annunciationRoutes_ = std::make_unique<TNetAnnunciationRoutesColl>(this);
        step(4, "Filling AnnunciationRoutes...");
        if (!annunciationRoutes_->SetData(mode)) return failed();
        step(5, "Creating PartitionRoutes...");
        partitionRoutes_ = std::make_unique<TPartRoutesColl>(this);
        step(6, "Filling PartitionRoutes...");
        if (!partitionRoutes_->SetData(mode)) return failed();
    } catch (const std::exception& e) {
        Fail(routine, e);
        return failed();
    }
    // Each kind is created, initialized and filled before the next one starts, so a failure in one
    // row leaves the later kinds uncreated.
    for (int i = 0; i < kGroupKinds; ++i) {
        const LogicKind& k = kLogicKinds[i];
        step(i == 0 ? 7 : 9, k.creating);
        TArchitectureColl* c = LogicCollection(i);
        if (!c) {
            Fail(routine, k.createFailure);
            return failed();
        }
        if (!c->Initialize()) {
            Fail(routine, k.initFailure);
            return failed();
        }
        step(8, k.filling);
        if (!c->SetData()) return failed();
    }
    step(9, "Creating Cabinets...");
    TCabinetsColl* cabinets = GetCabinets();
    if (!cabinets) {
        Fail(routine, "Could not create the Cabinets collection.");
        return failed();
    }
    if (!cabinets->Initialize()) {
        Fail(routine, "Could not initialize the Cabinets collection.");
        return failed();
    }
    step(10, "Filling Cabinets...");
    if (!cabinets->FillBaseCabinets(ProjectDir)) return failed();
    status.SetSubStatus(11);
    // Only creates the empty collection, to find out early whether that works. Filling is left to
    // ComparePseudoPoints, which does it for both projects.
    if (!GetPseudoPoints()) {
        Fail(routine, "Project pseudo-points cannot be gathered.");
        return failed();
    }
    status.SetSubStatus(0);
    status.SetItemLabel("Done.");
    status.SetMainLabel("Done.");
    return true;
}

// Pairs the routes, the logic kinds and the base cabinets, stopping at the first that fails. Both
// projects must have been loaded by SetData before. Pseudo points are not paired here but in
// ComparePseudoPoints, after they are filled.
bool TMekProject::Syncopate() {
    TraceScope trace("TMekProject.Syncopate", kTraceSync);
    auto& status = Library().Status();
    auto done = [&](bool ok) {
        status.SetSubStatus(0);
        status.SetMainLabel("Done.");
        status.SetItemLabel("Done.");
        return ok;
    };
    // The compare version has nothing to do and reports success, since the master's call pairs
    // both sides.
    if (Mode != kSyncMaster) return done(true);
    status.SetSubMax(6);
    status.SetSubStatus(1);
    status.SetMainLabel("Syncopating Master project:");
    status.SetItemLabel("Initializing syncopation...");
    // The caller sets only the master's pointer; the link back is made here, before any collection
    // is paired, so that both projects can reach each other.
    if (Counterpart) {
        Counterpart->Counterpart = this;
        SyncState = kStatePaired;
        Counterpart->SyncState = kStatePaired;
    }
    auto step = [&](int position, const char* text) {
        status.SetSubStatus(position);
        status.SetItemLabel(text);
    };
    step(2, "Syncopating NetRoutes collection...");
    // The routes are created only in SetData, so a null pointer means the load did not get that
    // far and counts as failure.
    if (!netRoutes_ || !netRoutes_->Syncopate()) return done(false);
    step(3, "Syncopating AnnunciationRoutes collection...");
    if (!annunciationRoutes_ || !annunciationRoutes_->Syncopate()) return done(false);
    step(3, "Syncopating PartitionRoutes collection...");
    if (!partitionRoutes_ || !partitionRoutes_->Syncopate()) return done(false);
    for (int i = 0; i < kGroupKinds; ++i) {
        step(i == 0 ? 4 : 5, kLogicKinds[i].syncing);
        TArchitectureColl* c = LogicCollection(i);
        if (!c || !c->Syncopate()) return done(false);
    }
    step(5, "Syncopating Cabinets collection...");
    // The second call returns the collection that the first one found or created.
    if (!GetCabinets() || !GetCabinets()->SyncopateBaseCabinets()) return done(false);
    status.SetSubStatus(6);
    return done(true);
}

// Runs once for each project. The master's pass has to come first: it reaches the compare
// version's logic objects through the counterpart, and the compare version's own pass frees them
// without comparing.
bool TMekProject::Compare() {
    TraceScope trace("TMekProject.Compare", kTraceCompare);
    auto& status = Library().Status();
    const bool master = Mode == kSyncMaster;
    auto done = [&](bool ok) {
        status.SetSubStatus(0);
        status.SetMainLabel("Done.");
        status.SetItemLabel("Done.");
        return ok;
    };
    // Held until the function returns, so the reads of the whole comparison fall within one scope,
    // as in SetData.
    db::ReadScope scope;
    status.SetSubMax(13);
    status.SetSubStatus(1);
    status.SetMainLabel(std::string("Comparing ") + (master ? "Master" : "Compare") + " project:");
    // One pass settles the differing properties for both projects, so the compare version skips
    // this step.
    if (master) {
        status.SetItemLabel("Comparing Project Properties...");
        if (!CompareProperties()) return done(false);
        status.SetSubStatus(1);
    }
    status.SetItemLabel("Comparing NetRoutes...");
    if (!netRoutes_ || !netRoutes_->Compare()) return done(false);
    status.SetSubStatus(2);
    status.SetItemLabel("Comparing AnnunciationRoutes...");
    if (!annunciationRoutes_ || !annunciationRoutes_->Compare()) return done(false);
    status.SetSubStatus(2);
    status.SetItemLabel("Comparing PartitionRoutes...");
    if (!partitionRoutes_ || !partitionRoutes_->Compare()) return done(false);
    status.SetSubStatus(3);
    for (int i = 0; i < kGroupKinds; ++i) {
        const LogicKind& k = kLogicKinds[i];
        // Reads the slot directly instead of calling LogicCollection, which would build an empty
        // collection just to free it again. A null slot is skipped and does not count as a
        // failure.
        auto& slot = logic_[static_cast<std::size_t>(k.kind)];
        // The compare version's objects were compared through the master's collection.
        if (master && slot) {
            status.SetItemLabel(k.comparing);
            if (!slot->Compare()) return done(false);
        }
        // Runs in both modes, also when nothing was compared. Code that runs after this point must
        // not rely on this kind's loaded objects or keep pointers to them.
        slot.reset();
        // The position is capped at 12 so that 13 is left for the finished cabinets: row 0 gives
        // 4, row 8 gives 12, and rows 9 and 10 would give 13 and 14 but stay at 12.
        status.SetSubStatus(i + 4 > 12 ? 12 : i + 4);
    }
    status.SetMainLabel("Comparing Project Pseudo Points...");
    if (!ComparePseudoPoints()) return done(false);
    status.SetMainLabel("Comparing Cabinets...");
    if (!cabinets_ || !cabinets_->Compare()) return done(false);
    status.SetSubStatus(13);
    return done(true);
}

// Creates the collection together with an artificial parent object, because project pseudo points
// belong to no real logic object. If creation throws, pseudoPoints_ stays null and the next call
// starts over with a new parent.
TPseudoPointsColl* TMekProject::GetPseudoPoints() {
    if (!pseudoPoints_) {
        try {
            // Built without a parent of its own, so the project and mode are set by hand before
            // the collection is attached to it.
            pseudoPointsParent_ = std::make_unique<TArchitectureObject>(nullptr);
            pseudoPointsParent_->OwningProject = this;
            pseudoPointsParent_->SetSyncMode(Mode);
            pseudoPoints_ = std::make_unique<TPseudoPointsColl>(pseudoPointsParent_.get());
            pseudoPoints_->Kind = kProjectPseudoPoints;
        } catch (const std::exception&) {
            ReportError("TMekProject.GetPseudoPoints", "Cannot instantiate a TPseudoPointsColl object.",
                        false);
            return nullptr;
        }
    }
    return pseudoPoints_.get();
}

// Needs the tables opened by SetData. A missing collection, missing tables and a failed load all
// end in the same reported message.
bool TMekProject::FillPseudoPoints() {
    TPseudoPointsColl* points = GetPseudoPoints();
    if (points && Tables) {
        // Set before SetData so that the points come from the project-level table. The pointer
        // does not own the table, which lives as long as Tables.
        points->SourceOverride = Tables->moProjectPseudoPointObjectTable.get();
        if (points->SetData()) return true;
    }
    return Fail("TMekProject.FillPseudoPoints", "Could not fill PseudoPoints collection.");
}

// Expects this project's points and the counterpart's to be filled already; ComparePseudoPoints
// sees to that order.
bool TMekProject::SyncPseudoPoints() {
    TPseudoPointsColl* points = GetPseudoPoints();
    if (points && points->Syncopate()) return true;
    return Fail("TMekProject.SyncPseudoPoints", "Could not syncronize PseudoPoints collection.");
}

// Does the whole work for pseudo points in one pass: fill both sides, pair them, then compare.
// Called on the compare version it returns true at once, so Compare can call it in either mode.
bool TMekProject::ComparePseudoPoints() {
    constexpr const char* routine = "TMekProject.ComparePseudoPoints";
    TraceScope trace(routine, kTraceCompare);
    if (Mode != kSyncMaster) return true;
    try {
        // Thrown so that a missing counterpart is reported by the catch below, in the same way as
        // any other exception.
        if (!Counterpart) throw std::logic_error("the master project has no compare project");
        // The order matters and the evaluation stops at the first false: pairing needs the points
        // of both projects. Each of these methods has already reported its own failure, so nothing
        // is added here.
        if (!FillPseudoPoints() || !Counterpart->FillPseudoPoints() || !SyncPseudoPoints()) return false;
        TPseudoPointsColl* points = GetPseudoPoints();
        if (!points->Compare()) return false;
        // Only ever raised here, never cleared, because the flag is shared with the project-wide
        // properties and may already be set for them.
        if (points->Changed) Changed = true;
        return true;
    } catch (const std::exception& e) {
        return Fail(routine, e);
    }
}

}  // namespace qor::compare
