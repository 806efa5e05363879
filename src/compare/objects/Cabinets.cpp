// The cabinets of a compared project and the cabinet-by-cabinet comparison.
#include "compare/objects/Cabinets.h"

#include <exception>
#include <stdexcept>

#include "compare/engine/DataUtility.h"
#include "compare/engine/ErrorHandler.h"
#include "compare/engine/MekValues.h"
#include "compare/engine/ProjectTables.h"
#include "compare/engine/ResultDatabase.h"
#include "compare/objects/CompareServices.h"
#include "compare/objects/MekProject.h"
#include "compare/objects/RailModules.h"
#include "core/SharedTableFields.h"
#include "platform/db/Table.h"

namespace qor::compare {

namespace cabinetfield = core::cabinetfield;

// ---------------------------------------------------------------------------------- the cabinet

TMekCabinet::TMekCabinet(TArchitectureObject* passParent) : TArchitectureObject(passParent) {
    // The base class reaches this class through the callbacks set here, since the handlers are not
    // virtual. Each callback captures `this`, so a cabinet must stay at its address for life;
    // FillBaseCabinets makes it on the heap and moves only the owning pointer. A cabinet is also
    // its own OwningCabinet.
    Category = kCategoryCabinet;
    OwningCabinet = this;
    OnInitialize = [this] { return InitializeHandler(); };
    OnSetData = [this] { return SetDataHandler(); };
    OnCompareProps = [this] { return ComparePropsHandler(); };
    OnInitDevRec = [this](TDataDeviceRec& rec) { return InitDevRecHandler(rec); };
}

// The static_cast relies on InitializeHandler, which puts a TDOVsColl first in the list; positions
// count from 1. Any other collection added ahead of it would be read here as the wrong type.
TDOVsColl* TMekCabinet::DOVs() const {
    auto* self = const_cast<TMekCabinet*>(this);
    TArchCollsColl* list = self->GetCollections();
    return list && list->GetCount() > 0 ? static_cast<TDOVsColl*>(list->Item(1)) : nullptr;
}

// The number is kept even when no catalogue is loaded or the code is unknown to it; only the entry
// is then null. ReadRow comes here on the base read and again on expansion, so the entry is looked
// up afresh with the catalogues of that moment.
void TMekCabinet::SetRailBaud(std::int32_t value) {
    RailBaud = value;
    TModuleCatalogues* catalogues = CompareServices().Catalogues();
    RailBaudEntry = catalogues ? catalogues->RailBauds.ItemByID(value) : nullptr;
}

std::int32_t TMekCabinet::GetDeviceID(const std::string& text) {
    // Every cabinet of both versions asks: the run reads the types once into a keyed map.
    if (TModuleCatalogues* catalogues = CompareServices().Catalogues())
        if (const auto* ids = catalogues->CabinetTypeIDs(Values().GlobalDir)) {
            // The text must match exactly. A type that the map lacks gives 0 at once; the query
            // below is used only when there is no map at all.
            const auto it = ids->find(text);
            return it == ids->end() ? 0 : it->second;
        }
    // The type text is a value of the query, never a part of it: a type may hold any character.
    return DataUtility().GetDBInt(Values().GlobalDir,
                                  "SELECT a.ID FROM cabtype a WHERE a.\"Cabinet Type\" = ?", "ID",
                                  {db::Value(text)});
}

// The ID is stored whether or not the device-type catalogue knows it, so InitDevRecHandler can
// still pass it on while DeviceTypeEntry is null.
void TMekCabinet::SetDeviceType(std::int32_t id) {
    CabinetTypeID = id;
    TDeviceTypesColl* types = CompareServices().DeviceTypes;
    DeviceTypeEntry = types ? types->ItemByID(id) : nullptr;
}

void TMekCabinet::SetCabType(const std::string& text) {
    CabinetType = text;
    SetDeviceType(GetDeviceID(text));
}

// Reads the row the table stands on and never moves the cursor, so the caller must have placed it.
// A closed table throws, and both callers turn that into a reported error and false.
bool TMekCabinet::ReadRow(bool withTypeID) {
    db::Table* table = Tables ? Tables->moBaseCabinetTable.get() : nullptr;
    if (!table) throw db::EDatabaseError("CABINET.DB", "the cabinet table is not open");
    ReadInt(*table, cabinetfield::kCabinetNumber, CabinetNumber);
    ReadText(*table, cabinetfield::kCabinetLabel, CabinetLabel);
    if (!withTypeID) Library().Status().SetItemLabel(CabinetLabel);
    // The base read keeps only the type's text and spares the ID look-up; CabinetTypeID therefore
    // stays 0 until SetDataHandler reads the row again with withTypeID set.
    if (std::string type; ReadText(*table, cabinetfield::kCabinetType, type)) {
        if (withTypeID)
            SetCabType(type);
        else
            CabinetType = type;
    }
    // Goes through SetRailBaud and not straight into the field, so that the code and its catalogue
    // entry change together. When the read gives no value, both keep what they had.
    if (std::int32_t baud = 0; ReadInt(*table, cabinetfield::kRailBaud, baud)) SetRailBaud(baud);
    ReadText(*table, cabinetfield::kRail1Type, Rail1Type);
    ReadText(*table, cabinetfield::kRail2Type, Rail2Type);
    ReadText(*table, cabinetfield::kRail3Type, Rail3Type);
    return true;
}

bool TMekCabinet::SetBaseData() {
    constexpr const char* routine = "TMekCabinet.SetBaseData";
    TraceScope trace(routine, kTraceCabinets);
    try {
        return ReadRow(false);
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

// Clearing first makes a repeated call harmless: the list ends with one new TDOVsColl in first
// place, which is where DOVs() looks for it.
bool TMekCabinet::InitializeHandler() {
    constexpr const char* routine = "TMekCabinet.InitializeHandler";
    TraceScope trace(routine, kTraceInitialize);
    try {
        ClearCollections();
        TArchCollsColl* list = GetCollections();
        if (!list || !list->Add(std::make_unique<TDOVsColl>(this))) {
            ReportError(routine, "Could not add the DOVs to Collections.", false);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, false);
        return false;
    }
}

bool TMekCabinet::SetDataHandler() {
    constexpr const char* routine = "TMekCabinet.SetDataHandler";
    TraceScope trace(routine, kTraceLoad, [&] { return TraceDetail(); });
    try {
        // The compare version's cabinet table follows the master's walk only here; in its own pass its
        // walk has put it on this cabinet already.
        if (SyncMode == kSyncCompare && !Values().ComparingComparePass) {
            // In the master pass the compare table may stand on any row, so it is moved to this
            // cabinet's key first. For the counterpart of cabinet 5 it seeks key 5; without that,
            // ReadRow would copy another cabinet's fields into this one. If the key is not found,
            // nothing is read.
            db::Table* table = Tables ? Tables->moBaseCabinetTable.get() : nullptr;
            if (!table || !table->FindKey({db::Value(CabinetNumber)})) {
                ReportError(routine, "Error setting compare table relation cursor.", false);
                return false;
            }
        }
        return ReadRow(true);
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

bool TMekCabinet::ComparePropsHandler() {
    constexpr const char* routine = "TMekCabinet.ComparePropsHandler";
    TraceScope trace(routine, kTraceCompare, [&] { return TraceDetail(); });
    try {
        // The cast gives null both for a missing counterpart and for one of another class. The
        // throw is caught below, so either case is reported and returns false.
        auto* other = dynamic_cast<TMekCabinet*>(Counterpart);
        if (!other) throw std::logic_error("the cabinet has no counterpart to compare with");
        TPropertyRows rows(*this);
        rows.Text(102, CabinetLabel, other->CabinetLabel);
        rows.Text(103, CabinetType, other->CabinetType);
        // The baud goes in as a code with the description of each side, taken from the entries
        // SetRailBaud found; the other properties are compared as plain text.
        rows.Coded(104, RailBaud, other->RailBaud, Described(RailBaudEntry), Described(other->RailBaudEntry));
        rows.Text(105, Rail1Type, other->Rail1Type);
        rows.Text(106, Rail2Type, other->Rail2Type);
        rows.Text(107, Rail3Type, other->Rail3Type);
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

// Depends on the expansion for DeviceTypeID, which is 0 before SetCabType has run. The slot and
// address fields do not apply to a cabinet and are set to 0, and the two texts are emptied so that
// nothing stays from an earlier use of the record.
bool TMekCabinet::InitDevRecHandler(TDataDeviceRec& rec) {
    rec.DeviceCategory = kCategoryCabinet;
    rec.DeviceTypeID = CabinetTypeID;
    rec.CabinetNumber = CabinetNumber;
    rec.SlotPosition = 0;
    rec.DOVAddress = 0;
    rec.DeviceAddress = 0;
    rec.LabelText = CabinetLabel;
    rec.LocationText.clear();
    rec.FunctionFlag.clear();
    return true;
}

// The cabinet itself stays in its collection with its number, labels and pairing, so the later
// steps of the walk can still use it.
bool TMekCabinet::ClearData() {
    constexpr const char* routine = "TMekCabinet.ClearData";
    TraceScope trace(routine, kTraceDestroy);
    try {
        ClearCollections();
        // The rows read for the expansion go with it.
        if (Tables) Tables->ReleaseCabinetRows();
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, false);
        return false;
    }
}

// ------------------------------------------------------------------------------ the collection

TCabinetsColl::TCabinetsColl(TMekProject* project) : TArchitectureColl(nullptr) {
    TraceScope trace("TCabinetsColl.Create", kTraceCreate);
    OwningProject = project;
    // A collection without a project counts as master. InitializeHandler sets the mode again,
    // because the project may not have had its own mode yet at this point.
    SetSyncMode(project ? project->Mode : kSyncMaster);
    Capacity = kCapacity;
    OnInitialize = [this] { return InitializeHandler(); };
    OnCompare = [this] { return CompareHandler(); };
    // A cabinet's index is its number, not its order of arrival: cabinet 12 is found as item 12
    // even if it was the first one added. The cast holds because FillBaseCabinets adds only
    // TMekCabinet objects.
    OnGetIndex = [](TArchitectureObject& c) { return static_cast<TMekCabinet&>(c).CabinetNumber; };
}

TCabinetsColl::~TCabinetsColl() {
    TraceScope trace("TCabinetsColl.Destroy", kTraceDestroy);
    // The two collections point at each other without owning each other. Whichever goes first
    // clears the other's pointer, so the second destructor does not follow a dead one; the check
    // leaves alone a partner that has since been linked elsewhere.
    if (Counterpart && Counterpart->Counterpart == this) Counterpart->Counterpart = nullptr;
    Counterpart = nullptr;
}

// Made on first request, which may come from the other project's FillBaseCabinets before this
// project has filled its own cabinets.
TArchitectureObject* TCabinetsColl::GetPassParent() {
    TraceScope trace("TCabinetsColl.GetPassParent", kTraceAll);
    if (!passParent_ && !InitializeHandler()) {
        ReportError("TCabinetsColl.GetPassParent", "Cannot instantiate a TArchitectureObject object.", false);
        return nullptr;
    }
    return passParent_.get();
}

bool TCabinetsColl::InitializeHandler() {
    constexpr const char* routine = "TCabinetsColl.InitializeHandler";
    TraceScope trace(routine, kTraceInitialize);
    try {
        // The other project may have made this collection before this project knew its mode; the pass
        // parent it linked to stays the same object.
        if (OwningProject) SetSyncMode(OwningProject->Mode);
        if (!passParent_) passParent_ = std::make_unique<TArchitectureObject>(nullptr);
        passParent_->OwningProject = OwningProject;
        passParent_->SetSyncMode(SyncMode);
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

TMekCabinet* TCabinetsColl::Cabinet(std::int32_t number) {
    // The range is tested before Item is asked, so 0, 66 or a stray number from a table row gives
    // nullptr, the same answer as an empty slot.
    return number >= 1 && number <= kCapacity ? static_cast<TMekCabinet*>(Item(number)) : nullptr;
}

// Links the pass parents first, then makes one cabinet for each row of the table. The first bad
// row ends the whole fill with false; cabinets added before it stay in the collection.
bool TCabinetsColl::FillBaseCabinets(const std::filesystem::path& projectDir) {
    constexpr const char* routine = "TCabinetsColl.FillBaseCabinets";
    TraceScope trace(routine, kTraceCabinets);
    auto& status = Library().Status();
    try {
        ProjectDir = projectDir;
        TArchitectureObject* parent = GetPassParent();
        TMekProject* other = OwningProject ? OwningProject->Counterpart : nullptr;
        TCabinetsColl* theirs = other ? other->GetCabinets() : nullptr;
        if (!parent) return false;
        // Only this side's link is set. The other direction is made when the other project fills
        // its own cabinets.
        if (theirs) parent->Counterpart = theirs->GetPassParent();
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
    try {
        if (!SetSize(kCapacity)) return false;
        status.SetSubLabel("Filling Cabinets:");
        status.SetSubStatus(0);
        status.SetSubMax(kCapacity);
        db::Table* table = Tables ? Tables->moBaseCabinetTable.get() : nullptr;
        if (!table) throw db::EDatabaseError("CABINET.DB", "the cabinet table is not open");
        // The walk starts at the row the table stands on, so the cursor is expected at the first
        // row.
        for (; !table->Eof(); table->Next()) {
            ProcessMessages();
            const db::Field& number = table->FieldByName(cabinetfield::kCabinetNumber);
            if (number.IsNull()) {
                ReportError(routine, "Error obtaining the Cabinet Number value.", true);
                return false;
            }
            const auto n = static_cast<std::int32_t>(number.AsInteger());
            status.SetSubStatus(n);
            // The number is used as the slot, so only 1 to 65 can be held. A row with 0 or 66
            // fails the fill and is not skipped.
            if (n < 1 || n > kCapacity) {
                ReportError(routine, "TMekCabinet object could not be created.", true);
                return false;
            }
            auto cabinet = std::make_unique<TMekCabinet>(GetPassParent());
            // The number must be set before Add, because OnGetIndex answers with it. The plain
            // pointer is taken next, since the unique_ptr is empty once it has been moved.
            cabinet->CabinetNumber = n;
            TMekCabinet* created = cabinet.get();
            if (!Add(std::move(cabinet))) {
                ReportError(routine, "TMekCabinet object could not be created.", true);
                return false;
            }
            // Reads the same row the loop stands on, so it has to come before the step to the next
            // row.
            if (!created->SetBaseData()) {
                ReportError(routine, "Error setting base Cabinet data.", true);
                return false;
            }
        }
        // Leaves the cursor on the first row for whoever reads the table next.
        table->First();
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

// Pairs the cabinets of both projects by number. With master cabinets 1 and 2 and compare cabinets
// 2 and 3, cabinet 1 becomes master-only, 2 is paired on both sides and 3 becomes compare-only.
// Both projects must have been filled before.
bool TCabinetsColl::SyncopateBaseCabinets() {
    TraceScope trace("TCabinetsColl.SyncopateBaseCabinets", kTraceSync);
    // The master's call sets the states of both sides, so the compare collection has nothing left
    // to do and reports success.
    if (SyncMode != kSyncMaster) return true;
    TMekProject* other = OwningProject ? OwningProject->Counterpart : nullptr;
    TCabinetsColl* theirs = other ? other->GetCabinets() : nullptr;
    if (theirs) {
        Counterpart = theirs;
        theirs->Counterpart = this;
        SyncState = kStatePaired;
        theirs->SyncState = kStatePaired;
    }
    for (std::int32_t n = 1; n <= kCapacity; ++n) {
        TMekCabinet* mine = Cabinet(n);
        if (!mine) continue;
        // Without another project every master cabinet lands in the master-only branch.
        TMekCabinet* pair = theirs ? theirs->Cabinet(n) : nullptr;
        if (!pair) {
            mine->SyncState = kStateMasterOnly;
            continue;
        }
        mine->Counterpart = pair;
        pair->Counterpart = mine;
        mine->SyncState = kStatePaired;
        pair->SyncState = kStatePaired;
    }
    // Has to follow the pairing loop: a compare cabinet still undecided here is one that no master
    // cabinet claimed. CompareHandler picks its deletions by this state.
    for (std::int32_t n = 1; theirs && n <= kCapacity; ++n)
        if (TMekCabinet* pair = theirs->Cabinet(n); pair && pair->SyncState == kStateUndecided)
            pair->SyncState = kStateCompareOnly;
    return true;
}

// Takes one master cabinet through its turn: expand, mark if it has no partner, expand and match
// the partner if it has one, compare, clear. The match needs both sides loaded, and the comparison
// needs the match.
bool TCabinetsColl::CompareMasterCabinet(TMekCabinet& c) {
    constexpr const char* routine = "TCabinetsColl.CompareHandler";
    auto& status = Library().Status();
    auto fail = [&](const std::string& text) {
        ReportError(routine, text, false);
        return false;
    };
    if (!c.SetData()) return fail("Error expanding Cabinet data.");
    if (c.SyncState == kStateMasterOnly || c.SyncState == kStateCompareOnly) {
        status.SetSubLabel("Marking Addition: " + c.CabinetLabel);
        if (!c.PropagateSyncState(c.SyncState)) return fail("Error propagating syncopation state.");
    }
    // The cast is sound because SyncopateBaseCabinets links cabinets only with cabinets.
    auto* pair = c.SyncState == kStatePaired ? static_cast<TMekCabinet*>(c.Counterpart) : nullptr;
    // The pair is cleared whatever happens after it was expanded: an expanded cabinet never outlives
    // its turn.
    auto clear = [&](bool ok) {
        status.SetSubLabel("Clearing Cabinets...");
        status.SetItemLabel("");
        // A failed clearing turns a good result into false and is reported. When `ok` is already
        // false the && skips the report, so the earlier error is the one that stands; the clearing
        // itself is still done on both sides.
        if (pair && !pair->ClearData()) ok = ok && fail("Error clearing Compare Cabinet data.");
        if (!c.ClearData()) ok = ok && fail("Error clearing Master Cabinet data.");
        return ok;
    };
    if (pair) {
        status.SetSubLabel("Loading Compare: " + pair->CabinetLabel);
        status.SetItemLabel("");
        // The inner fail runs before clear, so the error is reported while the labels still name
        // the step that failed.
        if (!pair->SetData()) return clear(fail("Error expanding Sync Cabinet data."));
        const std::string syncing = "Syncopating: " + c.CabinetLabel + " to " + pair->CabinetLabel;
        status.SetSubLabel(syncing);
        status.SetItemLabel("");
        if (!c.Syncopate()) return clear(fail(syncing));
        status.SetSubLabel("Comparing: " + c.CabinetLabel + " to " + pair->CabinetLabel);
    }
    status.SetItemLabel("");
    if (!c.Compare()) return clear(fail("Error comparing Cabinet data."));
    return clear(true);
}

bool TCabinetsColl::CompareDeletedCabinet(TMekCabinet& c) {
    constexpr const char* routine = "TCabinetsColl.CompareHandler";
    auto& status = Library().Status();
    auto fail = [&](const char* text) {
        ReportError(routine, text, false);
        return false;
    };
    // Each step runs only while `ok` holds, but the clearing at the end runs in every case, even
    // after a failed load.
    bool ok = c.SetData() || fail("Error expanding Compare Cabinet data.");
    if (ok) {
        status.SetSubLabel("Marking Deletions: " + c.CabinetLabel + "...");
        status.SetItemLabel("");
        // Comes after the load because the modules exist only then; the state has to reach them
        // before Compare writes them out.
        ok = c.PropagateSyncState(kStateCompareOnly) || fail("Error propagating syncopation state.");
    }
    if (ok) ok = c.Compare() || fail("Error marking Cabinet deletion.");
    status.SetSubLabel("Clearing Cabinets...");
    status.SetItemLabel("");
    if (!c.ClearData()) ok = ok && fail("Error clearing Cabinet data.");
    return ok;
}

bool TCabinetsColl::CompareHandler() {
    constexpr const char* routine = "TCabinetsColl.CompareHandler";
    TraceScope trace(routine, kTraceCompare);
    auto& status = Library().Status();
    try {
        std::int32_t members = 0;
        // Counts the cabinets for the progress range. The count is at least 1 when the lambda
        // returns, so its answer is true for every member.
        ForEachMember([&](TArchitectureObject&) { return ++members > 0; });
        status.SetSubStatus(0);
        status.SetSubMax(members);
        db::Table* table = Tables ? Tables->moBaseCabinetTable.get() : nullptr;
        if (!table) {
            ReportError(routine, "Error accessing the Base Cabinet table.", false);
            return false;
        }
        const bool master = SyncMode == kSyncMaster;
        // Follows the table's row order, not the slot order, and starts again from the first row.
        // A row whose number has no cabinet only clears the labels.
        for (table->First(); !table->Eof(); table->Next()) {
            ProcessMessages();
            const db::Field& number = table->FieldByName(cabinetfield::kCabinetNumber);
            if (number.IsNull()) {
                ReportError(routine, "Error obtaining the Cabinet Number value.", false);
                return false;
            }
            const auto n = static_cast<std::int32_t>(number.AsInteger());
            status.SetSubStatus(n);
            TMekCabinet* c = Cabinet(n);
            if (c && master) {
                status.SetSubLabel("Loading Master: " + c->CabinetLabel);
                status.SetItemLabel("");
                // The first cabinet that fails ends the walk, and the remaining ones are not
                // compared.
                if (!CompareMasterCabinet(*c)) return false;
                // The expansion may have moved the cabinet table; the walk goes on from this cabinet.
                if (table->Eof() || table->FieldByName(cabinetfield::kCabinetNumber).AsInteger() != n)
                    table->FindKey({db::Value(n)});
            } else if (c && c->SyncState == kStateCompareOnly) {
                // Only the compare pass comes here. Its paired cabinets are passed over, as the
                // master pass has already compared them.
                status.SetSubLabel("Loading Compare: " + c->CabinetLabel);
                status.SetItemLabel("");
                if (!CompareDeletedCabinet(*c)) return false;
            }
            status.SetSubLabel("");
            status.SetItemLabel("");
        }
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

}  // namespace qor::compare
