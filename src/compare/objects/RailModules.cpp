// The rail modules of a cabinet, their collection and the point collection protocol.
#include "compare/objects/RailModules.h"

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <typeinfo>

#include "compare/engine/CabinetRows.h"
#include "compare/engine/Converters.h"
#include "compare/engine/DataUtility.h"
#include "compare/engine/ErrorHandler.h"
#include "compare/engine/MekValues.h"
#include "compare/engine/ProjectTables.h"
#include "compare/engine/ResultDatabase.h"
#include "compare/engine/StaticTypes.h"
#include "compare/objects/Pairing.h"
#include "core/FieldText.h"
#include "core/ObjectRows.h"
#include "core/SharedTableFields.h"
#include "platform/db/Table.h"
#include "platform/helper/AsciiText.h"

namespace qor::compare {

namespace ofield = core::objectfield;
namespace dovfield = core::dovfield;

// ------------------------------------------------------------------------------------ row reading

namespace {

// Builds the rail modules of a cabinet from table rows, pairs them place by place with those of
// the other project and writes differing values as property rows. The load walks the module rows
// twice, hardware first, then annunciators, and each new module reads its data from the row that
// the shared cursors show, so their position and filter matter. Pairing needs both cabinets loaded
// and precedes the comparison. A module with function flag 0 loads, pairs and compares its pseudo
// points only while it is being compared itself.
db::Field* Present(db::RecordSource& table, std::string_view name) {
    db::Field* f = LocatedField(table, name);
    return f && !f->IsNull() ? f : nullptr;
}

}  // namespace

// The result tells whether a value was there. On a missing or null field the target keeps what it
// held, so a caller sets its default beforehand. The bool and text readers work alike.
bool ReadInt(db::RecordSource& table, std::string_view field, std::int32_t& into) {
    db::Field* f = Present(table, field);
    if (f) into = static_cast<std::int32_t>(f->AsInteger());
    return f != nullptr;
}

bool ReadBool(db::RecordSource& table, std::string_view field, bool& into) {
    db::Field* f = Present(table, field);
    if (f) into = f->AsBoolean();
    return f != nullptr;
}

bool ReadText(db::RecordSource& table, std::string_view field, std::string& into) {
    db::Field* f = Present(table, field);
    if (f) into = f->AsString();
    return f != nullptr;
}

const std::string& Described(const TMekStaticType* entry) {
    // The function returns a reference, so the empty text for a null entry has to outlive the
    // call; a local one would be gone by then.
    static const std::string none;
    return entry ? entry->Get_Description() : none;
}

// ------------------------------------------------------------------------------ property rows

namespace {

// Passes the result on and only ever sets Changed, so one written row is enough to mark the object
// and a later equal property does not undo it.
bool Marked(TArchitectureObject& object, bool written) {
    if (written) object.Changed = true;
    return written;
}

}  // namespace

// The texts themselves are the compared values, so the pair of texts to show is left empty. Rows
// are written under the object's OutputID, which has to be set by then.
bool TPropertyRows::Text(std::int32_t property, std::string_view master, std::string_view compare) {
    return Marked(object_,
                  DataUtility().CompareProperty1(object_.OutputID, property, master, compare, {}, {}));
}

// Both values become text first and take the same path as Text.
bool TPropertyRows::Bool(std::int32_t property, bool master, bool compare) {
    return Text(property, BoolText(master), BoolText(compare));
}

bool TPropertyRows::Number(std::int32_t property, std::int64_t master, std::int64_t compare) {
    return Marked(object_, DataUtility().CompareNumberProperty(object_.OutputID, property, master, compare));
}

bool TPropertyRows::Coded(std::int32_t property, std::int32_t masterCode, std::int32_t compareCode,
                          std::string_view master, std::string_view compare) {
    return Marked(object_, DataUtility().CompareProperty2(object_.OutputID, property, masterCode, compareCode,
                                                          master, compare));
}

// The keys are what is compared; the second pair is the text that goes with them. This suits
// values whose stored form says little to a reader.
bool TPropertyRows::Keyed(std::int32_t property, std::string_view masterKey, std::string_view compareKey,
                          std::string_view master, std::string_view compare) {
    return Marked(object_, DataUtility().CompareProperty1(object_.OutputID, property, masterKey, compareKey,
                                                          master, compare));
}

// These rows share one property number, so the caption is what tells them apart. It travels in the
// argument where Keyed passes the master's text.
bool TPropertyRows::Named(std::string_view caption, std::string_view master, std::string_view compare) {
    return Marked(object_, DataUtility().CompareProperty1(object_.OutputID, kDynamicProperty, master, compare,
                                                          caption, {}));
}

// ----------------------------------------------------------------------------------- the module

namespace {

// Counts for the whole process, over the modules of both projects. They are plain numbers without
// a lock, so modules have to be created and destroyed on one thread at a time.
std::int64_t g_live = 0;
std::int64_t g_peak = 0;

}  // namespace

TMekDOV::TMekDOV(TArchitectureObject* owner) : TMekObject(owner) {
    Category = kCategoryModule;
    OnInitialize = [this] { return InitializeHandler(); };
    // Counts the new module before comparing, so the peak includes it: with 3 alive and a peak of
    // 3, both become 4.
    if (++g_live > g_peak) g_peak = g_live;
}

TMekDOV::~TMekDOV() { --g_live; }

std::int64_t TMekDOV::LiveCount() { return g_live; }
std::int64_t TMekDOV::PeakCount() { return g_peak; }
// Restarts at the number of modules alive now and not at zero, so the peak cannot fall below the
// live count.
void TMekDOV::ResetPeak() { g_peak = g_live; }

// Compares the exact run-time types: a derived module class and its base count as different,
// although a cast between them would succeed.
bool TMekDOV::SameClass(const TArchitectureObject& other) const { return typeid(*this) == typeid(other); }

// The collection is handed over for good: if there is no list or it refuses, the caller does not
// get it back. Routine and text come from the caller, so the report names the place where the
// collection was made.
bool TMekDOV::AddCollection(std::unique_ptr<TArchitectureColl> collection, const char* routine,
                            const char* failure) {
    TArchCollsColl* list = GetCollections();
    if (list && list->Add(std::move(collection))) return true;
    ReportError(routine, failure, false);
    return false;
}

// Reads the row that the rail-module cursor stands on, so the caller must not move it before the
// module has its data.
bool TMekDOV::SetDataHandler() {
    constexpr const char* routine = "TMekDOV.SetDataHandler";
    try {
        if (!TMekObject::SetDataHandler()) {
            ReportError(routine, "Error setting inherited data.", false);
            return false;
        }
        db::Table* dov = Tables ? Tables->moCabinetDovTable.get() : nullptr;
        if (!dov) throw db::EDatabaseError("DOV.DB", "the rail-module table is not open");
        ReadText(*dov, dovfield::kDovType, DOVType);
        ReadInt(*dov, dovfield::kParam1, Param1);
        ReadInt(*dov, dovfield::kParam2, Param2);
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

bool TMekDOV::ComparePropsHandler() {
    constexpr const char* routine = "TMekDOV.ComparePropsHandler";
    try {
        if (!TMekObject::ComparePropsHandler()) {
            ReportError(routine, "MekObject properties could not be compared.", false);
            return false;
        }
        auto* other = dynamic_cast<TMekDOV*>(Counterpart);
        if (!other) throw std::logic_error("the module has no counterpart to compare with");
        TPropertyRows rows(*this);
        rows.Text(301, DOVType, other->DOVType);
        // Points of another class were not paired: what the compare module holds is gone from the slot.
        if (!SameClass(*other)) {
            TArchCollsColl* theirs = other->GetCollections();
            for (std::int32_t i = 1; theirs && i <= theirs->GetCount(); ++i) {
                TArchitectureColl* c = theirs->Item(i);
                // Empty collections are passed over, so Changed is set only where the slot really
                // lost objects.
                if (!c || c->GetCount() == 0) continue;
                if (!c->PropagateDeletion()) return false;
                Changed = true;
            }
        }
        // Modules with another function flag, those that GetIndex moves to the annunciator range,
        // leave this out.
        if (FunctionFlag == 0 && !ComparePseudoPoints()) return false;
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

// Made on the first request and kept in a member of its own, not in the list from GetCollections.
// HeldPoints walks that list, so the pseudo points do not count as already held by the module.
// Returns nullptr after a report when the creation throws.
TPseudoPointsColl* TMekDOV::GetPseudoPoints() {
    if (!pseudoPoints_) {
        try {
            pseudoPoints_ = std::make_unique<TPseudoPointsColl>(this);
            pseudoPoints_->Kind = kModulePseudoPoints;
        } catch (const std::exception&) {
            ReportError("TMekDOV.GetPseudoPoints", "Cannot instantiate a TPseudoPointsColl object.", false);
            return nullptr;
        }
    }
    return pseudoPoints_.get();
}

// Moves the shared rail-module cursor although the method is const. False means that there is no
// table or that the module has no row under its flag, cabinet and slot.
bool TMekDOV::PlaceOnRow() const {
    db::Table* dov = Tables ? Tables->moCabinetDovTable.get() : nullptr;
    if (!dov) return false;
    const std::string filter =
        core::FilterField(dovfield::kFunctionFlag) + " = '" + ResolveFunctionFlag(FunctionFlag) + "'";
    // The flag has to be filtered before the search, as the key consists of cabinet and slot only
    // and does not tell a hardware module from an annunciator in the same slot.
    if (dov->Filter() != filter) SwitchFilter(*dov, filter);
    return dov->FindKey({db::Value(CabinetNumber), db::Value(SlotPosition)});
}

// The points are read for the module row that the cursor stands on, so PlaceOnRow has to have
// succeeded just before.
bool TMekDOV::FillPseudoPoints() {
    TPseudoPointsColl* points = GetPseudoPoints();
    if (points && points->SetData()) return true;
    ReportError("TMekDOV.FillPseudoPoints", "Could not fill PseudoPoints collection.", true);
    return false;
}

bool TMekDOV::SyncPseudoPoints() {
    TPseudoPointsColl* points = GetPseudoPoints();
    if (points && points->Syncopate()) return true;
    ReportError("TMekDOV.SyncPseudoPoints", "Could not syncronize PseudoPoints collection.", true);
    return false;
}

bool TMekDOV::ComparePseudoPoints() {
    constexpr const char* routine = "TMekDOV.ComparePseudoPoints";
    TraceScope trace(routine, kTraceCompare, [&] { return TraceDetail(); });
    try {
        if (SyncMode != kSyncMaster) {
            // The compare side only takes over the mark. It looks at the member directly, so no
            // collection is created just to ask.
            if (pseudoPoints_ && pseudoPoints_->Changed) Changed = true;
            return true;
        }
        auto* other = dynamic_cast<TMekDOV*>(Counterpart);
        if (!other) throw std::logic_error("the module has no counterpart to compare with");
        // A module no longer found on its row shows no pseudo points rather than another module's.
        const bool mine = PlaceOnRow();
        const bool theirs = other->PlaceOnRow();
        // A module without its row keeps an empty collection and still goes through pairing, so
        // points on the other side show up as present on one side only.
        if (mine && !FillPseudoPoints()) return false;
        if (theirs && !other->FillPseudoPoints()) return false;
        // The getters create the collection where filling was skipped. Past this line the member
        // is set, which is why it is used below without a test.
        if (!GetPseudoPoints() || !other->GetPseudoPoints() || !SyncPseudoPoints()) return false;
        if (!pseudoPoints_->Compare()) return false;
        if (pseudoPoints_->Changed) Changed = true;
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

bool TMekLoopController::ComparePropsHandler() {
    constexpr const char* routine = "TMekLoopController.ComparePropsHandler";
    try {
        if (!TMekDOV::ComparePropsHandler()) {
            ReportError(routine, "MekDOV properties could not be compared.", false);
            return false;
        }
        auto* other = dynamic_cast<TMekLoopController*>(Counterpart);
        // The counterpart may be a module of another class. The cast then gives null and
        // controller type 0 stands in for it, so the row is still compared.
        const std::uint8_t theirs = other ? other->ControllerType : 0;
        TPropertyRows(*this).Text(401, ControllerTypeToStr(ControllerType), ControllerTypeToStr(theirs));
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

// Adds no data of its own; the override makes a failure appear under this class's name too.
bool TMekMulq::SetDataHandler() {
    if (TMekDOV::SetDataHandler()) return true;
    ReportError("TMekMulq.SetDataHandler", "Error setting inherited data.", false);
    return false;
}

bool TMekMulq::ComparePropsHandler() {
    if (TMekDOV::ComparePropsHandler()) return true;
    ReportError("TMekMulq.ComparePropsHandler", "MekMulq properties could not be compared.", false);
    return false;
}

// ------------------------------------------------------------------------------- the collection

namespace {

void ShowFlag(db::Table& table, char flag) {
    // The rail modules and the objects name the flag alike.
    const std::string filter = TCabinetRows::FlagFilter(flag);
    // An equal filter text is not enough, since a filter can be set and yet switched off. Only
    // when it is in force as well is the cursor left alone.
    if (table.Filter() == filter && table.Filtered()) return;
    SwitchFilter(table, filter);
}

}  // namespace

TDOVsColl::TDOVsColl(TArchitectureObject* cabinet) : TArchitectureColl(cabinet) {
    OnSetData = [this] { return SetDataHandler(); };
    OnGetIndex = [](TArchitectureObject& m) { return GetIndex(m); };
    OnSyncopate = [this] { return SyncopateHandler(); };
}

// A hardware module takes its slot number, one with another flag the slot plus kAnnunciatorOffset:
// in slot 3 they go to 3 and 3 + kAnnunciatorOffset. Two modules of one slot so keep separate
// places.
std::int32_t TDOVsColl::GetIndex(TArchitectureObject& module) {
    auto* m = dynamic_cast<TMekObject*>(&module);
    if (!m) return static_cast<std::int32_t>(kInvalidKey);
    return m->FunctionFlag == 0 ? m->SlotPosition : m->SlotPosition + kAnnunciatorOffset;
}

// Makes one pass over the module rows for one flag. Rows that describe no module are skipped,
// while a false result ends the load of the whole cabinet. The tables are used without a test, so
// SetDataHandler has to check them first.
bool TDOVsColl::Walk(char flag) {
    constexpr const char* routine = "TDOVsColl.SetDataHandler";
    db::Table& dov = *Tables->moCabinetDovTable;
    db::Table& objects = *Tables->moObjectTable;
    ShowFlag(dov, flag);
    // The object cursor is moved only for a module whose rows the cabinet's stored rows cannot give.
    bool objectsShowFlag = false;
    TCabinetRows* stored = Tables->CabinetRows();
    std::vector<int> rows;
    for (dov.First(); !dov.Eof(); dov.Next()) {
        ProcessMessages();
        // Only the literal text None is skipped here; a row with a null type goes on.
        if (const db::Field& type = dov.FieldByName(dovfield::kDovType);
            !type.IsNull() && type.AsString() == "None")
            continue;
        // Declared inside the loop, so the walk lives exactly as long as the module being built
        // needs its row, and stays empty when the object cursor is used.
        std::optional<TStoredWalk> walk;
        if (stored && stored->ModuleRows(
                          dov.FieldByName(dovfield::kCabinetNumber).AsValue(),
                          dov.FieldByName(dovfield::kSlotPosition).AsValue(),
                          flag == 'L' ? TObjectFilter::HardwareFlag : TObjectFilter::AnnunciatorFlag, rows)) {
            walk.emplace(*Tables, *stored, &objects, std::move(rows), TCabinetRows::FlagFilter(flag));
        } else {
            // The filter is set once a pass, at the first module that needs the cursor. Going to
            // the first row is needed for each such module.
            if (!objectsShowFlag) ShowFlag(objects, flag);
            objectsShowFlag = true;
            objects.First();
        }
        db::RecordSource& first = walk ? walk->Row() : objects;
        // No object row at all reads as an empty address, as a missing row always has.
        const bool none = walk ? walk->Count() == 0 : objects.Eof();
        const db::Field* address = none ? nullptr : &first.FieldByName(ofield::kDeviceAddress);
        // A missing first row or a null address fails the whole load, whereas an address other
        // than 0 further down only skips the module.
        if (!address || address->IsNull()) {
            ReportError(routine, "Device Address is empty", true);
            return false;
        }
        // The module itself is described by a row with device address 0. If the first row has
        // another, say 1, no module is made and nothing is reported.
        if (address->AsInteger() != 0) continue;
        // Together with the flag this number selects the module class, so without it no object can
        // be made.
        const db::Field& tav = first.FieldByName(ofield::kTavIndex);
        if (tav.IsNull()) {
            ReportError(routine, "Tav Index is empty.", true);
            return false;
        }
        std::string label;
        ReadText(first, ofield::kLabelText, label);
        Library().Status().SetItemLabel("Expanding DOV: " + label);
        std::unique_ptr<TMekDOV> module;
        try {
            module = MakeModuleObject(flag, static_cast<std::int32_t>(tav.AsInteger()), Owner);
        } catch (const std::exception&) {
            ReportError(routine, "The DOV object could not be created.", true);
            return false;
        }
        // A null result without an exception means that no module is made for this index. That is
        // no failure, and the walk goes on.
        if (!module) continue;
        // Has to run while the cursors, or the stored walk, still show this module's row; the next
        // turn of the loop moves them.
        if (!module->SetData()) {
            ReportError(routine, "The DOV could not be initialized.", true);
            return false;
        }
        if (!Add(std::move(module))) {
            ReportError(routine, "Error adding DOV to collection.", true);
            return false;
        }
    }
    return true;
}

bool TDOVsColl::SetDataHandler() {
    constexpr const char* routine = "TDOVsColl.SetDataHandler";
    TraceScope trace(routine, kTraceLoad);
    SetSyncMode(SyncMode);
    // Checked here once for both passes and for the restoring step, which use the tables directly.
    if (!Tables || !Tables->moCabinetDovTable || !Tables->moObjectTable) {
        ReportError(routine, "The rail-module tables are not open.", true);
        return false;
    }
    db::Table& dov = *Tables->moCabinetDovTable;
    db::Table& objects = *Tables->moObjectTable;
    // The next cabinet's walk starts from the hardware modules whatever happened here.
    auto restore = [&] {
        ShowFlag(dov, 'L');
        ShowFlag(objects, 'L');
        dov.First();
    };
    try {
        // Returns without restoring, as no cursor has been moved yet. The size has to be set
        // before modules are added at their index.
        if (!SetSize(kSlots)) return false;
        ++Values().LoadCounter;
        // The cabinet's object rows are read at once, as the rail-module cursor follows the cabinet's.
        if (db::Table* cabinets = dov.MasterSource(); cabinets && !cabinets->Eof())
            Tables->LoadCabinetRows(cabinets->FieldByName(core::cabinetfield::kCabinetNumber).AsValue());
        else
            Tables->ReleaseCabinetRows();
        // When the hardware pass fails the annunciator pass is skipped, but the cursors are put
        // back either way before the result is returned.
        const bool ok = Walk('L') && Walk('A');
        restore();
        return ok;
    } catch (const std::exception& e) {
        ReportError(routine, e, true, " >> " + std::to_string(Values().LoadCounter));
        // The first error is reported by now. A second one while restoring is dropped, so that it
        // cannot escape from the handler.
        try {
            restore();
        } catch (const std::exception&) {
        }
        return false;
    }
}

bool TDOVsColl::SyncopateHandler() {
    constexpr const char* routine = "TDOVsColl.SyncopateHandler";
    TraceScope trace(routine, kTraceSync);
    // The master links both sides, so the call on the compare side has nothing to do.
    if (SyncMode != kSyncMaster) return true;
    try {
        TArchitectureObject* cabinetPair = Owner ? Owner->Counterpart : nullptr;
        // The partner is found by its position in the other cabinet's list, so both cabinets have
        // to add their collections in the same order.
        TArchitectureColl* other = cabinetPair && cabinetPair->GetCollections()
                                       ? cabinetPair->GetCollections()->Item(IndexInOwner)
                                       : nullptr;
        if (!other) {
            // Without a partner the cabinet's own state goes down to its modules, for example when
            // the whole cabinet is in the master only. While the cabinet is undecided, nothing is
            // changed and the call succeeds.
            const std::uint8_t state = Owner ? Owner->SyncState : kStateUndecided;
            return state == kStateUndecided || PropagateSyncState(state);
        }
        LinkCollections(*this, *other);
        const bool ok = ForEachMember([&](TArchitectureObject& mine) {
            ProcessMessages();
            TArchitectureObject* theirs = other->Item(static_cast<std::int32_t>(mine.Key));
            // Nothing stands at this place in the other cabinet, so the module and what it holds
            // become master only.
            if (!theirs) return mine.PropagateSyncState(kStateMasterOnly);
            // The cast is not checked; it holds because Walk adds nothing but TMekDOV objects.
            auto& module = static_cast<TMekDOV&>(mine);
            if (module.SameClass(*theirs)) {
                if (mine.Syncopate()) return true;
                ReportError(routine, "Could not syncopate a collection member.", true);
                return false;
            }
            // The place is taken on both sides, though by different kinds of module. The two are
            // linked so that their properties are still compared, while their points are not
            // paired.
            LinkMembers(mine, *theirs);
            // Sets the state of the collections only. The module itself was linked just before and
            // must keep that state.
            auto spread = [](TArchitectureObject& module, std::uint8_t state) {
                TArchCollsColl* list = module.GetCollections();
                for (std::int32_t i = 1; list && i <= list->GetCount(); ++i)
                    if (TArchitectureColl* c = list->Item(i); c && !c->PropagateSyncState(state))
                        return false;
                return true;
            };
            return spread(mine, kStateMasterOnly) && spread(*theirs, kStateCompareOnly);
        });
        if (!ok) return false;
        // Runs after the master's pass, so a module still undecided here was met by no master
        // module and exists on the compare side only.
        return other->ForEachMember([](TArchitectureObject& theirs) {
            return theirs.SyncState != kStateUndecided || theirs.PropagateSyncState(kStateCompareOnly);
        });
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

// ------------------------------------------------------------------------ point collections

TModulePointsColl::TModulePointsColl(TMekDOV* module) : TArchitectureColl(module) {
    OnSetData = [this] { return SetDataHandler(); };
    // The key depends on the kind of collection and is asked from it, so the handler holds this. A
    // member of another type gets the invalid key.
    OnGetIndex = [this](TArchitectureObject& p) {
        auto* point = dynamic_cast<TMekObject*>(&p);
        return point ? KeyOf(*point) : static_cast<std::int32_t>(kInvalidKey);
    };
}

db::Table* TModulePointsColl::Source() const { return Tables ? Tables->moObjectTable.get() : nullptr; }

// Takes the row that the running walk shows, as SetData is given none. The report texts come from
// this collection, so a point loaded during another collection's walk still reports under its own
// routine.
bool TModulePointsColl::LoadPoint() {
    std::unique_ptr<TMekObject> point = NewPoint();
    if (!point->SetData()) {
        ReportError(LoadRoutine(), InitFailure(), true);
        return false;
    }
    if (!Add(std::move(point))) {
        ReportError(LoadRoutine(), AddFailure(), true);
        return false;
    }
    return true;
}

bool TModulePointsColl::SetDataHandler() {
    const char* routine = LoadRoutine();
    TraceScope trace(routine, kTraceLoad);
    // Another collection's walk has filled this one already; walking again would add the same
    // points a second time.
    if (loadedByWalk_) return true;
    try {
        SetSyncMode(SyncMode);
        if (!SetSize(CapacityOf())) return false;
        db::Table* rows = Source();
        if (!rows) throw db::EDatabaseError("OBJECT.DB", "the object table is not open");
        // The second collection joins the walk only if it reads the same table. Otherwise it is
        // left alone and loads by itself later.
        TModulePointsColl* shared = shared_ && shared_->Source() == rows ? shared_ : nullptr;
        if (shared) {
            // The partner gets the preparation its own load would have made, because that load
            // will return at once.
            shared->SetSyncMode(shared->SyncMode);
            if (!shared->SetSize(shared->CapacityOf())) return false;
        }
        const bool ok = ForEachPointRow(*Tables, *rows, [&](db::RecordSource& row) {
            // A missing or null select field means that the row belongs to neither collection.
            const auto selects = [&](const TModulePointsColl& c) {
                const db::Field* select = LocatedField(row, c.SelectField());
                return select && !select->IsNull() && c.Selects(select->AsInteger());
            };
            // The two tests are independent, so a row that both select is loaded into both, this
            // collection first.
            if (selects(*this) && !LoadPoint()) return false;
            if (shared && selects(*shared) && !shared->LoadPoint()) return false;
            return true;
        });
        if (!ok) return false;
        // Set only after a complete walk, so a partner left half filled by a failure is not taken
        // for loaded.
        if (shared) shared->loadedByWalk_ = true;
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

}  // namespace qor::compare
