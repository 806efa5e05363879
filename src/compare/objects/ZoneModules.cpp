// The zone amplifier and 8/4 zone module comparisons.
#include "compare/objects/ZoneModules.h"

#include <exception>
#include <stdexcept>

#include "compare/engine/Converters.h"
#include "compare/engine/ErrorHandler.h"
#include "compare/engine/MekValues.h"
#include "compare/engine/ProjectTables.h"
#include "compare/engine/ResultDatabase.h"
#include "compare/objects/Cabinets.h"
#include "compare/objects/MekProject.h"
#include "core/ObjectRows.h"
#include "platform/db/Table.h"

namespace qor::compare {

namespace ofield = core::objectfield;

// ------------------------------------------------------------------------------ zone amplifier

bool TMekZoneAmplifier::SetDataHandler() {
    // The inherited load runs first, and Param1 and Param2 are read only once it has succeeded.
    // After a failure both fields of this class keep the values they had.
    if (!TMekDOV::SetDataHandler()) {
        ReportError("TMekZoneAmplifier.SetDataHandler", "Error setting inherited data.", false);
        return false;
    }
    // Any non-zero parameter marks a backup amplifier, so 1 and 2 both give true. The cabinet
    // number is taken as it stands; whether such a cabinet exists is settled only in
    // AudioSourceText.
    BackupAmplifier = Param1 != 0;
    AudioSourceCabinet = Param2;
    return true;
}

// The number is looked up through the owning project, so each version resolves it among its own
// cabinets. The same number can therefore give two different texts when only the cabinet's label
// has changed.
std::string TMekZoneAmplifier::AudioSourceText() const {
    TCabinetsColl* cabinets = OwningProject ? OwningProject->GetCabinets() : nullptr;
    TMekCabinet* cabinet = cabinets ? cabinets->Cabinet(AudioSourceCabinet) : nullptr;
    // A module without a project, a project without a cabinet collection and a number without a
    // cabinet all end here.
    if (!cabinet) return "N/A";
    return "Heb on Cab #" + std::to_string(AudioSourceCabinet) + " (" + cabinet->CabinetLabel + ")";
}

bool TMekZoneAmplifier::ComparePropsHandler() {
    constexpr const char* routine = "TMekZoneAmplifier.ComparePropsHandler";
    try {
        if (!TMekDOV::ComparePropsHandler()) {
            ReportError(routine, "MekZoneAmplifier properties could not be compared.", false);
            return false;
        }
        // Without a counterpart there is nothing to set side by side: the rows of this class are
        // left out and the comparison still counts as done.
        TMekZoneAmplifier* other = SameClassCounterpart(*this);
        if (!other) return true;
        TPropertyRows rows(*this);
        // This object's value goes first and the counterpart's second; the rows below keep that
        // order.
        rows.Text(1301, ZoneAmpTypeToStr(AmplifierType), ZoneAmpTypeToStr(other->AmplifierType));
        rows.Text(1302, AudioSourceText(), other->AudioSourceText());
        rows.Bool(1303, BackupAmplifier, other->BackupAmplifier);
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

// ------------------------------------------------------------------------------ 8/4 zone module

bool TMekIDC84::InitializeHandler() {
    constexpr const char* routine = "TMekIDC84.InitializeHandler";
    try {
        // The zone collection is made only after InitializeDOV has succeeded, because && stops at
        // the first false. It receives this module as its owner object and is handed over as a
        // unique_ptr.
        return InitializeDOV() && AddCollection(std::make_unique<TIDCZonesColl>(this), routine,
                                                "Could not add the IDCZones collection to Collections.");
    } catch (const std::exception& e) {
        ReportError(routine, e, false);
        return false;
    }
}

bool TMekIDC84::SetDataHandler() {
    constexpr const char* routine = "TMekIDC84.SetDataHandler";
    try {
        if (!TMekLoopController::SetDataHandler()) {
            ReportError(routine, "Error setting inherited data.", false);
            return false;
        }
        db::Table* row = Tables ? Tables->moLpcTable.get() : nullptr;
        // Thrown inside the try block so that a missing table set and a closed table are reported
        // by the same handler below and end as false.
        if (!row) throw db::EDatabaseError("LPC.DB", "the loop controller table is not open");
        // No seek is made here: the value comes from the row the cursor stands on, so the cursor
        // must already be at this module's row. At the end of the table Loop2Mapping keeps its
        // value, false for a new object.
        if (!row->Eof()) ReadBool(*row, "Loop2 Mapping", Loop2Mapping);
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

bool TMekIDC84::ComparePropsHandler() {
    constexpr const char* routine = "TMekIDC84.ComparePropsHandler";
    try {
        if (!TMekLoopController::ComparePropsHandler()) {
            ReportError(routine, "MekIDC84 properties could not be compared.", false);
            return false;
        }
        TMekIDC84* other = SameClassCounterpart(*this);
        if (!other) return true;
        TPropertyRows(*this).Bool(701, Loop2Mapping, other->Loop2Mapping);
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

TMekIDCZone::TMekIDCZone(TArchitectureObject* module) : TMekObject(module) { Category = kCategoryPoint; }

bool TMekIDCZone::SetDataHandler() {
    constexpr const char* routine = "TMekIDCZone.SetDataHandler";
    try {
        if (!TMekObject::SetDataHandler()) {
            ReportError(routine, "Error setting inherited data.", false);
            return false;
        }
        db::Table* cursor = Tables ? Tables->moHardZoneTable.get() : nullptr;
        if (!cursor) throw db::EDatabaseError("HardZone.DB", "the hard zone table is not open");
        // A zone without a detail row is no error. HardZoneNumber then stays 0 in a new zone, and
        // 0 is the key the collection reads for it.
        db::RecordSource* row = Tables->DetailRow(*cursor);
        if (row) ReadInt(*row, "Hard Zone Number", HardZoneNumber);
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

bool TMekIDCZone::ComparePropsHandler() {
    constexpr const char* routine = "TMekIDCZone.ComparePropsHandler";
    try {
        if (!TMekObject::ComparePropsHandler()) {
            ReportError(routine, "MekIDCZone properties could not be compared.", false);
            return false;
        }
        // Stricter than the two module classes above: a zone with no counterpart, or with one of
        // another class, raises and ends as false. Call this only for zones that have been paired.
        auto* other = dynamic_cast<TMekIDCZone*>(Counterpart);
        if (!other) throw std::logic_error("the zone has no counterpart to compare with");
        TPropertyRows(*this).Bool(801, ZoneFlag, other->ZoneFlag);
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

TIDCZonesColl::TIDCZonesColl(TMekIDC84* module) : TArchitectureColl(module) {
    // SetDataHandler is declared without override in this class, so the base collection reaches it
    // through this callback. The lambda holds the bare `this` and must not outlive the collection.
    OnSetData = [this] { return SetDataHandler(); };
    // Zones are keyed by hard zone number, not by device address. The number is filled by the
    // zone's SetData; an object of another class gets kInvalidKey.
    OnGetIndex = [](TArchitectureObject& m) {
        auto* zone = dynamic_cast<TMekIDCZone*>(&m);
        return zone ? zone->HardZoneNumber : static_cast<std::int32_t>(kInvalidKey);
    };
}

bool TIDCZonesColl::SetDataHandler() {
    constexpr const char* routine = "TIDCZonesColl.SetDataHandler";
    TraceScope trace(routine, kTraceLoad);
    try {
        SetSyncMode(SyncMode);
        if (!SetSize(kSlots)) return false;
        db::Table* rows = Tables ? Tables->moObjectTable.get() : nullptr;
        // A null Tables gives null rows as well, so this check also covers the dereference of
        // Tables in the walk below.
        if (!rows) throw db::EDatabaseError("OBJECT.DB", "the object table is not open");
        // The module's own row comes first; its zones follow in address order, up to the first address
        // past them.
        bool failed = false;
        // The callback returns true to go on and false to stop. False serves both the normal end
        // of the zones and an error, which is why `failed` is kept apart and decides the result.
        ForEachPointRow(*Tables, *rows, [&](db::RecordSource& row) {
            std::string label;
            ReadText(row, ofield::kLabelText, label);
            // The label is shown before the address is checked, so rows that are passed over
            // appear in the status too.
            Library().Status().SetItemLabel(label);
            std::int32_t address = 0;
            if (!ReadInt(row, ofield::kDeviceAddress, address)) return true;
            // The order of these tests matters only for the meaning of the address: 0 or above 8
            // ends the walk, a negative one is skipped. Addresses -1, 1, 2, 9 give two zones, and
            // the 9 stops the walk without an error.
            if (address == 0 || address > kSlots) return false;
            if (address < 0) return true;
            std::unique_ptr<TMekIDCZone> zone;
            try {
                zone = std::make_unique<TMekIDCZone>(Owner);
                // SetData takes no row, so the zone has to be loaded inside the callback, while
                // the walk is at its row. It also comes before Add so that the zone already has
                // its key when it enters the collection.
                if (!zone->SetData()) {
                    ReportError(routine, "The IDCZone could not be initialized.", true);
                    failed = true;
                    return false;
                }
            } catch (const std::exception& e) {
                // Caught here rather than around the walk, so that a failing zone sets `failed`
                // and ends the walk by the normal return path.
                ReportError(routine, e, true);
                failed = true;
                return false;
            }
            if (!Add(std::move(zone))) {
                ReportError(routine, "Error adding IDCZone to collection.", true);
                failed = true;
                return false;
            }
            return true;
        });
        // Zones added before a failure stay in the collection; a caller that gets false must not
        // take it as complete.
        return !failed;
    } catch (const std::exception& e) {
        ReportError(routine, e, true, " >> " + std::to_string(Values().LoadCounter));
        return false;
    }
}

}  // namespace qor::compare
