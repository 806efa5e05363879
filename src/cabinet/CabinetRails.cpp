// Cabinets and rails: a new cabinet with its rails and default modules, rail and cabinet type changes,
// clearing and rebuilding a rail.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cabinet/CabinetModules.h"
#include "cabinet/CabinetModulesDetail.h"
#include "cabinet/CabinetOptions.h"
#include "core/ObjectRows.h"
#include "core/ProjectQueries.h"
#include "core/PseudoPoints.h"
#include "core/SharedTableFields.h"
#include "core/VersionCompatibility.h"

namespace qor::cabinet {

namespace ofield = core::objectfield;
namespace dovfield = core::dovfield;
namespace cabinetfield = core::cabinetfield;

using namespace detail;
using db::Value;

// Fills one half of a slot, 'L' or 'A', by updating a DOV.DB row that must already exist;
// CreateRailSlotRows makes these rows. Version and object rows are left to the caller, who adds
// them after a true result. On false nothing was changed and a notice says why.
bool CabinetModules::SetSlotModule(int c, int rail, int s, const std::string& suffix, std::string_view type,
                                   std::string_view flag) {
    auto d = DovType(type);
    if (!d) {
        notices_.push_back("DOV type not found.");
        return false;
    }
    // A negative value makes the CASE in the statement keep the column's present content. Displays
    // store their model for the market and CPUs store 1.
    int param1 = -1;  // unchanged
    if (mt::IsDisplay(type))
        param1 = mt::DisplayModel(type, settings_.marketId);
    else if (mt::IsCpu(type))
        param1 = 1;
    // The default label replaces whatever the slot had, and the label-edit mark is reset to 0
    // along with it.
    const std::int64_t changed =
        Exec("UPDATE \"DOV.DB\" SET " + dovfield::kDovType + " = ?5, " + dovfield::kDovLabel + " = ?6, " +
                 dovfield::kLabelEdit + " = 0, " + dovfield::kCcuDovValue +
                 " "
                 "= ?7, " +
                 dovfield::kParam1 + " = CASE WHEN ?8 < 0 THEN " + dovfield::kParam1 + " ELSE ?8 END WHERE " +
                 dovfield::kCabinetNumber + " = ?1 AND " + dovfield::kRailSegment + " = ?2 AND " +
                 dovfield::kSlotPosition + " = ?3 AND " + dovfield::kFunctionFlag + " = ?4",
             {c, rail, s, Value(flag), Value(type), Value(DefaultLabel(type, c, s, suffix)), d->ccu, param1});
    // An update that matches no row is not an SQL error, so the count is the sole sign that the
    // slot row is missing.
    if (changed == 0) {
        notices_.push_back("Error: Cannot locate DOV record for key: Cabinet " + std::to_string(c) +
                           "; Rail " + std::to_string(rail) + "; Slot" + std::to_string(s) + "; Function " +
                           std::string(flag) + ".");
        return false;
    }
    return true;
}

// The audio unit sits at slot f and covers f to f + 2. This method fills just the row of f;
// callers remove the slot rows of f + 1 and f + 2 afterwards with DeleteRailSlots.
void CabinetModules::PlaceHeb(int c, int rail, int f, const std::string& suffix,
                              std::vector<std::string>* notices) {
    if (!SetSlotModule(c, rail, f, suffix, mt::kAudioSource, "L")) return;
    AddVersionRows(c, f, mt::kAudioSource, "L", 3);
    // Old objects of all three covered slots go before the unit's own object is added; in the
    // other order the new one would be removed with them.
    core::RemoveObjects(kWork, {.cabinet = c, .firstSlot = f, .lastSlot = f + 2}, session_);
    AddModuleObject(c, f, mt::kAudioSource, suffix, "L");
    AddHebDefaults(c, f);
    (void)notices;
    // A failure to create the directory is taken into ec and ignored, so it does not undo the
    // placement or throw.
    std::error_code ec;
    std::filesystem::create_directories(session_.ResolveDirectory(kWork) / "SOUND", ec);
}

// Makes an 'L' and an 'A' row of type 'None' per slot. Rail 5 stands for the tail of rail 1: its
// rows are stored under segment 1 and start at position 6. With n = 7 rail 1 gets positions 1 and
// 3 to 7, while rail 5 gets 6 and 7.
void CabinetModules::CreateRailSlotRows(int c, int rail, int n, bool ann) {
    const int segment = rail == 5 ? 1 : rail;
    const int first = rail == 5 ? 6 : 1;
    // An annunciator cabinet runs one position further, to make up for part of what is skipped
    // below: with n = 4 its positions are 1, 4 and 5.
    const int last = n + (ann ? 1 : 0);
    for (int i = first; i <= last; ++i) {
        // Position 2 of segment 1 never gets a row, nor does position 3 on an annunciator cabinet.
        // Later updates aimed at those slots therefore change nothing.
        if (segment == 1 && (i == 2 || (ann && i == 3))) continue;
        // OR IGNORE leaves a row that is already there as it is, so filled slots survive a
        // repeated call.
        for (const char* f : {"L", "A"})
            Exec("INSERT OR IGNORE INTO \"DOV.DB\" (" + dovfield::kCabinetNumber + ", " +
                     dovfield::kRailSegment + ", " + dovfield::kSlotPosition + ", " +
                     dovfield::kFunctionFlag + ", " + dovfield::kDovType + ", " + dovfield::kDovLabel +
                     ") VALUES (?1, ?2, ?3, ?4, 'None', '')",
                 {c, segment, SlotNumber(segment, i), Value(f)});
    }
}

// Expects the slot rows of CreateRailSlotRows, since modules are placed by updating them. Rail 1
// gets the CPU, a display and a power supply as far as its types allow; the other rails get
// modules just for the audio and telephone rail types and otherwise stay empty.
void CabinetModules::AddRailDefaultModules(int c, int rail, int n, std::string_view railType) {
    (void)n;
    // One suffix is drawn for the whole call, so the modules placed together share it in their
    // labels. It is cut to 20 characters.
    std::string suffix = NextAutoInc();
    if (suffix.size() > 20) suffix.resize(20);
    const std::string cabType = CabinetField(c, cabinetfield::kCabinetType);
    const bool ann = cabType == mt::kAnnunciatorSeries;
    if (rail == 1) {
        if (railType == mt::kAudioChassis) {
            // On rail 1 the audio unit starts at slot 5 and covers 5 to 7, leaving the first slots
            // to the CPU, the display and the power supply.
            PlaceHeb(c, 1, 5, suffix, nullptr);
            DeleteRailSlots(c, 1, 6, 7);
            // Comes after the placement, because the amplifiers can only be assigned once the unit
            // is there.
            AssignCabinetAmplifiersToHeb(c, &notices_);
        }
        // The CPU takes the 'L' half of slot 1 and the display below the 'A' half, so the two
        // share a slot without overwriting each other.
        if (SetSlotModule(c, 1, 1, suffix, ann ? mt::kAnnunciatorCpu : mt::kCpu3, "L")) {
            AddVersionRows(c, 1, mt::kCpu3, "L", 3);
            AddModuleObject(c, 1, mt::kCpu3, suffix, "L");
        }
        // Rails of these two types get no display, and their 'A' rows are all kept.
        if (railType != "EV1" && railType != "EV2") {
            std::string display(mt::kDisplay);
            int k = DovTypeSlotCount(mt::kDisplay);
            if (settings_.marketId == 10) {
                display = mt::kDisplayAu2;
                k = DovTypeSlotCount(display);
            } else if (settings_.marketId == 12 || settings_.marketId == 13) {
                // In markets 12 and 13 the XL display is the rule; the exception is an annunciator
                // cabinet whose rail 1 is the LCD annunciator rail.
                display = ann ? (railType == mt::kLcdAnnunciatorRail ? mt::kDisplay : mt::kDisplayXl)
                              : mt::kDisplayXl;
                // The span follows the kind of cabinet, not the display chosen above: an
                // annunciator cabinet uses the standard display's slot count in both cases.
                k = DovTypeSlotCount(ann ? mt::kDisplay : mt::kDisplayXl);
                if (ann && c == 1)
                    Exec("UPDATE \"CABINET.DB\" SET " + cabinetfield::kCabinetOptions + " = 1 WHERE " +
                             cabinetfield::kCabinetNumber + " = 1",
                         {});
            }
            if (SetSlotModule(c, 1, 1, suffix, display, "A")) AddModuleObject(c, 1, display, suffix, "A");
            // The display covers the 'A' halves of the slots next to it, so their rows go while
            // the 'L' rows stay usable. A span of 3 removes slots 2 and 3, a span of 1 removes
            // none, and a count of 0 is treated as 2.
            Exec("DELETE FROM \"DOV.DB\" WHERE " + dovfield::kCabinetNumber + " = ?1 AND " +
                     dovfield::kRailSegment + " = 1 AND " + dovfield::kFunctionFlag + " = 'A' AND " +
                     dovfield::kSlotPosition + " >= 2 AND " + dovfield::kSlotPosition + " <= ?2",
                 {c, k == 0 ? 2 : k});
        }
        const int group = CabinetRailGroup(cabType);
        // Only cabinets of rail groups 1 and 2 get a default power supply, in the 'L' half of slot
        // 3.
        if (group == 1 || group == 2) {
            if (auto ps = DovType(mt::kPowerSupply)) {
                // Label styles below 2 number the label with the suffix, style 2 builds it from
                // cabinet and slot, and higher styles leave it empty.
                std::string label = settings_.labelStyle < 2    ? NumberedLabel(mt::kPowerSupply, suffix)
                                    : settings_.labelStyle == 2 ? StyledLabel(mt::kPowerSupply, c, 3)
                                                                : "";
                // The object is added only if a slot row was really updated, so a cabinet without
                // a row for slot 3 gets neither module nor object, and no notice.
                if (Exec("UPDATE \"DOV.DB\" SET " + dovfield::kDovType + " = ?4, " + dovfield::kDovLabel +
                             " = ?2, " + dovfield::kLabelEdit +
                             " "
                             "= 0, " +
                             dovfield::kParam1 + " = 1, " + dovfield::kCcuDovValue + " = ?3 WHERE " +
                             dovfield::kCabinetNumber + " = ?1 AND " + dovfield::kRailSegment + " = 1 AND " +
                             dovfield::kSlotPosition + " = 3 AND " + dovfield::kFunctionFlag + " = 'L'",
                         {c, Value(label), ps->ccu, mt::kPowerSupply}) > 0)
                    AddModuleObject(c, 3, mt::kPowerSupply, suffix, "L");
            }
        }
        // Everything below works on the first slot of a rail other than 1 and must not run for
        // rail 1.
        return;
    }
    const int f = SlotNumber(rail, 1);
    // The audio unit takes the first three slots. With the combined audio and telephone type the
    // telephone unit follows at f + 3, so together they use all seven slots, f to f + 6.
    if (railType == mt::kAudioChassis || railType == mt::kAudioSourceFt) {
        PlaceHeb(c, rail, f, suffix, nullptr);
        DeleteRailSlots(c, rail, f + 1, f + 2);
    }
    // A rail with the telephone alone has no unit in its first three slots, and their rows are
    // removed so that nothing can be placed there.
    if (railType == mt::kFireTelephone) DeleteRailSlots(c, rail, f, f + 2);
    if (railType == mt::kAudioSourceFt || railType == mt::kFireTelephone) {
        // The telephone row is written only when the slot took the module, so no telephone exists
        // without its slot.
        if (SetSlotModule(c, rail, f + 3, suffix, mt::kFirePhoneUnit, "L")) {
            AddModuleObject(c, f + 3, mt::kFirePhoneUnit, suffix, "L");
            AddFirePhoneRow(c, f + 3);
        }
        DeleteRailSlots(c, rail, f + 4, f + 6);
    }
    // Assigned at the end, when the rail has its final set of slots.
    if (railType == mt::kAudioChassis || railType == mt::kAudioSourceFt)
        AssignCabinetAmplifiersToHeb(c, &notices_);
}

// Empties a span of slots in all tables but leaves the rail's type in CABINET.DB, which the caller
// sets before or after. Even the DOV.DB rows go, so a rail that is to be used again needs
// CreateRailSlotRows.
void CabinetModules::ClearRail(int c, int rail) {
    int from = 0, to = 0;
    if (rail == 1) {
        // The length of rail 1 depends on its type, so its end is taken from the highest slot
        // present, while rails 2 and 3 are cleared over their full seven slots.
        auto q = Select(kWork,
                        "SELECT MAX(" + dovfield::kSlotPosition + ") FROM \"DOV.DB\" WHERE " +
                            dovfield::kCabinetNumber + " = ?1 AND " + dovfield::kRailSegment + " = 1",
                        {c}, session_);
        q->First();
        from = 1;
        to = static_cast<int>(q->Fields(0).AsInteger());
    } else if (rail == 2 || rail == 3) {
        from = SlotNumber(rail, 1), to = SlotNumber(rail, 7);
    } else if (rail == 5) {
        // The same two slots CreateRailSlotRows makes for rail 5; the CPU and its neighbours in
        // slots 1 to 5 remain.
        from = 6, to = 7;
    }
    ChangeScope tx(session_, WorkFiles());
    // Each occupied slot loses its module exactly as a removal would take it, in every table.
    std::set<int> slots;
    // The slot numbers are gathered before anything is deleted, as the deletions below remove the
    // very rows this query reads. The set drops the duplicates between the two sources.
    auto q = Select(kWork,
                    "SELECT DISTINCT " + dovfield::kSlotPosition + " FROM \"DOV.DB\" WHERE " +
                        dovfield::kCabinetNumber + " = ?1 AND " + dovfield::kSlotPosition + " >= ?2 AND " +
                        dovfield::kSlotPosition + " <= ?3",
                    {c, from, to}, session_);
    for (q->First(); !q->Eof(); q->Next()) slots.insert(static_cast<int>(q->Fields(0).AsInteger()));
    // This table names its columns differently, and it is asked as well so that a slot with rows
    // here but none in DOV.DB is still treated as occupied.
    for (const char* t : {"KEL_3.DB"}) {
        auto k = Select(kWork,
                        std::string("SELECT DISTINCT \"SLOT_NO\" FROM \"") + t +
                            "\" WHERE \"CABINET_NO\" = ?1 AND \"SLOT_NO\" >= ?2 AND \"SLOT_NO\" <= ?3",
                        {c, from, to}, session_);
        for (k->First(); !k->Eof(); k->Next()) slots.insert(static_cast<int>(k->Fields(0).AsInteger()));
    }
    for (int s : slots) DeleteSlotData(c, s, "B");
    core::RemoveObjects(kWork, {.cabinet = c, .firstSlot = from, .lastSlot = to}, session_);
    OwnedCabinetRows owned(session_, c, from, to);
    // A sweep for rows the deletion by slot did not reach. DOV.DB stands last, so the slot rows
    // are still present while the other tables are emptied.
    for (const char* t : {"ACTVERS.DB", "CHECKDEV.DB", "DISPLAY.DB", "FIREPHON.DB", "GUARDDEV.DB",
                          "HARDZONE.DB", "LOGICDEV.DB", "LPC.DB", "MATRXDEV.DB", "MODULE.DB", "SENSOR.DB",
                          "SOUNDMSG.DB", "InterLockGps.DB", "ASM.DB", "DOV.DB"}) {
        // An empty result means the table is not handled through its owner, and the plain delete
        // by cabinet and slot range is used instead. A result of 0 counts as handled.
        const auto viaOwner = owned.Remove(t);
        const std::int64_t removed =
            viaOwner ? *viaOwner
                     : Exec(std::string("DELETE FROM \"") + t +
                                "\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" >= ?2 AND \"Slot "
                                "Position\" <= ?3",
                            {c, from, to});
        // Rows removed from ASM.DB are remembered in the object beyond this call; clearing a rail
        // without them leaves the flag as it was.
        if (removed > 0 && std::string_view(t) == "ASM.DB") audioUnitRemoved_ = true;
    }
    // Works on the whole cabinet, not just on this rail, because amplifiers on other rails may be
    // assigned to a unit that has just gone.
    ReleaseCabinetAmplifiers(c);
    tx.Commit();
    // Follows the commit, since files taken off the disk would not come back if the database
    // change were undone.
    TidyRemovedFiles();
}

// Builds the rail from the type stored in CABINET.DB, so the caller must have written the new type
// first. Without clearFirst existing slot rows are kept, which suits a cabinet that was only just
// inserted.
void CabinetModules::RebuildRail(int c, int rail, bool clearFirst) {
    if (clearFirst) ClearRail(c, rail);
    ChangeScope tx(session_, WorkFiles());
    // Rail 5 has no type column of its own and uses that of rail 1.
    const std::string railType =
        CabinetField(c, rail == 5 || rail == 1 ? std::string_view(cabinetfield::kRail1Type)
                        : rail == 2            ? std::string_view(cabinetfield::kRail2Type)
                                               : std::string_view(cabinetfield::kRail3Type));
    const bool ann = CabinetField(c, cabinetfield::kCabinetType) == mt::kAnnunciatorSeries;
    const int n = RailTypeSlotCount(railType);
    // Must precede the default modules, which are placed by updating these rows.
    CreateRailSlotRows(c, rail, n, ann);
    // Rail 5 gets empty slots only; the default modules of rail 1 in the lower slots were not
    // cleared and must not be placed a second time.
    if (rail != 5) AddRailDefaultModules(c, rail, n, railType);
    tx.Commit();
}

// Takes one of three ways: clearing for 'no rail', adapting the existing slots when data is to be
// kept and there was a real rail before, and a full rebuild otherwise. The notices collected on
// the way stay in notices_.
void CabinetModules::SetRailType(int c, int rail, std::string_view railType, bool keepData) {
    const std::string field = "Rail" + std::to_string(rail) + " Type";
    // Read before the update, because the choice of the way and the old slot count depend on it.
    const std::string previous = CabinetField(c, field);
    if (previous == railType) return;
    ChangeScope tx(session_, WorkFiles());
    // Stored ahead of the rest, as RebuildRail reads the type back from the table.
    Exec("UPDATE \"CABINET.DB\" SET \"" + field + "\" = ?2 WHERE " + cabinetfield::kCabinetNumber + " = ?1",
         {c, Value(railType)});
    if (railType == kNone) {
        ClearRail(c, rail);
    } else if (keepData && previous != kNone && !previous.empty()) {
        const int nNew = RailTypeSlotCount(railType);
        const int nOld = RailTypeSlotCount(previous);
        const int f = SlotNumber(rail, 1);
        // The audio chassis' unit spans the rail's first three slots: what was there goes whole, with
        // every row of its modules, before the unit comes or after it goes.
        auto emptyFirstThree = [&] {
            // Both halves are deleted by slot number and inserted again as 'None'. This also
            // brings back the rows of the second and third slot, which are missing while an audio
            // unit covers them.
            for (int d = f; d <= f + 2; ++d) {
                DeleteSlotData(c, d, "B");
                Exec("DELETE FROM \"DOV.DB\" WHERE " + dovfield::kCabinetNumber + " = ?1 AND " +
                         dovfield::kSlotPosition + " = ?2",
                     {c, d});
                for (const char* flag : {"L", "A"})
                    Exec("INSERT INTO \"DOV.DB\" (" + dovfield::kCabinetNumber + ", " +
                             dovfield::kRailSegment + ", " + dovfield::kSlotPosition + ", " +
                             dovfield::kFunctionFlag + ", " + dovfield::kDovType + ", " +
                             dovfield::kDovLabel + ") VALUES (?1, ?2, ?3, ?4, 'None', '')",
                         {c, rail, d, Value(flag)});
            }
        };
        // Old and new type differ at this point, so at most one of this block and the next one
        // runs.
        if (previous == mt::kAudioChassis) {
            emptyFirstThree();
            ReleaseCabinetAmplifiers(c);
        }
        if (railType == mt::kAudioChassis) {
            // Recreates the row of slot f that PlaceHeb needs for its update; the rows of f + 1
            // and f + 2 are dropped again once the unit is placed.
            emptyFirstThree();
            std::string suffix = NextAutoInc();
            if (suffix.size() > 20) suffix.resize(20);
            PlaceHeb(c, rail, f, suffix, nullptr);
            DeleteRailSlots(c, rail, f + 1, f + 2);
            AssignCabinetAmplifiersToHeb(c, &notices_);
        }
        // A longer rail gains rows and loses nothing. Going from 5 to 7 slots, offsets 0 to 4 find
        // their rows present and offsets 5 and 6 are added.
        if (nOld < nNew) {
            for (int i = 0; i < nNew; ++i) {
                // Offset 1 on rail 1 has no slot row by rule, and offsets 1 and 2 of an audio
                // chassis lie under the unit; adding them would offer slots that are covered.
                if ((rail == 1 && i == 1) || (railType == mt::kAudioChassis && (i == 1 || i == 2))) continue;
                // The NOT EXISTS test ignores the rail segment, so a slot already stored under
                // another segment is not entered twice.
                for (const char* flag : {"L", "A"})
                    Exec("INSERT OR IGNORE INTO \"DOV.DB\" (" + dovfield::kCabinetNumber + ", " +
                             dovfield::kRailSegment + ", " + dovfield::kSlotPosition + ", " +
                             dovfield::kFunctionFlag + ", " + dovfield::kDovType + ", " +
                             dovfield::kDovLabel +
                             ") SELECT ?1, ?2, ?3, ?4, 'None', '' WHERE NOT EXISTS (SELECT 1 FROM \"DOV.DB\" "
                             "WHERE " +
                             dovfield::kCabinetNumber + " = ?1 AND " + dovfield::kSlotPosition +
                             " = ?3 AND " + dovfield::kFunctionFlag + " = ?4)",
                         {c, rail, f + i, Value(flag)});
            }
        } else {
            // Also reached when both types have the same number of slots. With a first slot of 1
            // and five new slots, base is 0 and last is 5, so slots 6 and up are removed.
            const int base = SlotNumber(rail, 1) - 1;
            const int last = base + nNew;
            for (const auto& r : Slots(c))
                if (r.rail == rail && r.slot == last && mt::IsTwoSlotAmplifier(r.type))
                    Exec("UPDATE \"DOV.DB\" SET " + dovfield::kDovType + " = 'None', " + dovfield::kDovLabel +
                             " = '' WHERE " + dovfield::kCabinetNumber + " = ?1 AND " +
                             dovfield::kSlotPosition + " = ?2 AND " + dovfield::kFunctionFlag + " = ?3",
                         {c, r.slot, Value(r.flag)});
            // Collected first and deleted afterwards; the set turns the two halves of a slot into
            // one deletion.
            std::set<int> gone;
            for (const auto& r : Slots(c))
                if (r.rail == rail && r.slot > last) gone.insert(r.slot);
            for (int s : gone) {
                DeleteSlotData(c, s, "B");
                Exec("DELETE FROM \"DOV.DB\" WHERE " + dovfield::kCabinetNumber + " = ?1 AND " +
                         dovfield::kSlotPosition + " = ?2",
                     {c, s});
            }
        }
    } else {
        // Either the data is not to be kept or there was no rail before, so nothing of the old
        // content is carried over.
        RebuildRail(c, rail, true);
    }
    tx.Commit();
    TidyRemovedFiles();
}

// Tells whether the change needs a question to the user, without changing anything. A step from
// size 14 to 7 asks, 7 to 14 does not, and leaving size 1 for another size always does.
bool CabinetModules::CabinetTypeChangeAsks(int c, std::string_view next) const {
    const std::string old = CabinetField(c, cabinetfield::kCabinetType);
    if (old == next) return false;
    const int oldSize = CabinetTypeSize(old), newSize = CabinetTypeSize(next);
    return newSize < oldSize || (oldSize == 1 && newSize != 1);
}

// First brings rail 1 in line with the new type's rail group, then removes or normalises rails 2
// and 3. Rail types that still fit are kept with their modules.
void CabinetModules::ChangeCabinetType(int c, std::string_view next) {
    const std::string old = CabinetField(c, cabinetfield::kCabinetType);
    if (old == next) return;
    // Taken from the old type before the update, as it decides below how much of rail 1 is
    // rebuilt.
    const int oldSize = CabinetTypeSize(old);
    ChangeScope tx(session_, WorkFiles());
    // The new type has to be stored first: RebuildRail and the default modules read it from the
    // table.
    Exec("UPDATE \"CABINET.DB\" SET " + cabinetfield::kCabinetType + " = ?2 WHERE " +
             cabinetfield::kCabinetNumber + " = ?1",
         {c, Value(next)});
    const int group = CabinetRailGroup(next);
    const std::string rail1 = CabinetField(c, cabinetfield::kRail1Type);
    auto r = Select(kGlobal, "SELECT \"Rail Group\" FROM \"RAILTYPE.DB\" WHERE \"Rail Type\" = ?1",
                    {Value(rail1)}, session_);
    // A rail 1 type the library does not know has no group to compare, and the rail is left as it
    // is.
    if (!r->IsEmpty()) {
        r->First();
        if (r->Fields(0).AsInteger() != group) {
            auto d = Select(kGlobal,
                            "SELECT \"Default Rail Type\" FROM \"CABTYPE.DB\" WHERE \"Cabinet Type\" = ?1",
                            {Value(next)}, session_);
            // Stays empty if the library has no row for the new cabinet type, and is then stored
            // as the type of rail 1.
            std::string def;
            if (!d->IsEmpty()) {
                d->First();
                def = d->Fields(0).AsString();
            }
            Exec("UPDATE \"CABINET.DB\" SET " + cabinetfield::kRail1Type + " = ?2 WHERE " +
                     cabinetfield::kCabinetNumber + " = ?1",
                 {c, Value(def)});
            // Changes to the five-slot cabinet or away from size 5 touch only slots 6 and 7, so
            // the modules in the lower slots survive. Any other change of group rebuilds rail 1
            // completely.
            RebuildRail(c, (next == mt::kCab5 || oldSize == 5) ? 5 : 1, true);
        }
    }
    // Accepts any mix of upper and lower case. An empty text is not 'none' here, so unless it is
    // tested separately it leads to a clearing.
    auto isNone = [](const std::string& t) {
        return t.size() == 4 && (t[0] == 'N' || t[0] == 'n') && (t[1] == 'O' || t[1] == 'o') &&
               (t[2] == 'N' || t[2] == 'n') && (t[3] == 'E' || t[3] == 'e');
    };
    auto clearTo = [&](int rail) {
        ClearRail(c, rail);
        Exec("UPDATE \"CABINET.DB\" SET \"Rail" + std::to_string(rail) + " Type\" = 'None' WHERE " +
                 cabinetfield::kCabinetNumber + " = ?1",
             {c});
    };
    // Both types are read once, before either rail is cleared, and the branches below decide on
    // these copies.
    const std::string r2 = CabinetField(c, cabinetfield::kRail2Type),
                      r3 = CabinetField(c, cabinetfield::kRail3Type);
    // Neither of these types has a second or third rail. An empty type is cleared too, which turns
    // it into 'None'.
    if (next == mt::kCab5 || next == mt::kAnnunciatorSeries) {
        if (!isNone(r2)) clearTo(2);
        if (!isNone(r3)) clearTo(3);
    } else if (next == mt::kCab7 || next == mt::kRcc7) {
        if (!isNone(r2)) clearTo(2);
        // Unlike rail 2, an empty type on rail 3 is left empty here.
        if (!r3.empty() && !isNone(r3)) clearTo(3);
    } else if (next == mt::kCab14 || next == mt::kRcc14) {
        // Rail 2 is kept with its modules, as this size has room for it. If rail 3 was already
        // some spelling of 'none', only the text is rewritten.
        if (!isNone(r3))
            clearTo(3);
        else
            Exec("UPDATE \"CABINET.DB\" SET " + cabinetfield::kRail3Type + " = 'None' WHERE " +
                     cabinetfield::kCabinetNumber + " = ?1",
                 {c});
    } else if (next == mt::kCab21 || next == mt::kRcc21) {
        // With room for all three rails nothing is cleared; the loop merely gives 'none' one
        // spelling, which exact comparisons such as those in RailChoices need.
        for (int rail : {2, 3})
            if (isNone(rail == 2 ? r2 : r3))
                Exec("UPDATE \"CABINET.DB\" SET \"Rail" + std::to_string(rail) + " Type\" = 'None' WHERE " +
                         cabinetfield::kCabinetNumber + " = ?1",
                     {c});
    }
    tx.Commit();
    TidyRemovedFiles();
}

// Derives the list from the stored cabinet type and the types of the other rails, so it has to be
// asked again after one of them changes.
std::vector<std::string> CabinetModules::RailChoices(int c, int rail) const {
    const std::string cabType = CabinetField(c, cabinetfield::kCabinetType);
    const std::string r1 = CabinetField(c, cabinetfield::kRail1Type),
                      r2 = CabinetField(c, cabinetfield::kRail2Type),
                      r3 = CabinetField(c, cabinetfield::kRail3Type);
    const int g = CabinetRailGroup(cabType);
    std::vector<std::string> group;
    // Sorting by rowid keeps the order in which the library table lists its rail types.
    auto q =
        Select(kGlobal, "SELECT \"Rail Type\" FROM \"RAILTYPE.DB\" WHERE \"Rail Group\" = ?1 ORDER BY rowid",
               {g}, session_);
    for (q->First(); !q->Eof(); q->Next()) group.push_back(q->Fields(0).AsString());
    auto without = [](std::vector<std::string> v, std::initializer_list<std::string_view> out) {
        std::erase_if(v, [&](const std::string& s) {
            return std::any_of(out.begin(), out.end(), [&](std::string_view o) { return s == o; });
        });
        return v;
    };
    auto audio = [](const std::string& t) {
        return t == mt::kAudioSourceFt || t == mt::kAudioChassis || t == mt::kFireTelephone;
    };
    // In group 1 the audio and telephone types are not offered for rail 1; other groups get their
    // full list.
    if (rail == 1)
        return g == 1 ? without(group, {mt::kAudioSourceFt, mt::kFireTelephone, mt::kAudioChassis}) : group;
    if (rail == 2) {
        if (cabType == mt::kCab5 || cabType == mt::kCab7 || cabType == mt::kRcc7 ||
            cabType == mt::kAnnunciatorSeries)
            return {kNone};
        auto v = group;
        // In a three-rail cabinet rail 2 cannot be given up while rail 3 is in use, so 'no rail'
        // is withheld. This is the counterpart of the test that opens rail 3 only after rail 2.
        if (!((cabType == mt::kCab21 || cabType == mt::kRcc21) && r3 != kNone && !r3.empty()))
            v.push_back(kNone);
        v = without(v, {mt::kChassis5});
        // One audio or telephone rail in a cabinet rules out another. For rail 1 the audio chassis
        // alone is tested.
        if (r1 == mt::kAudioChassis || audio(r3))
            v = without(v, {mt::kAudioSourceFt, mt::kAudioChassis, mt::kFireTelephone});
        return v;
    }
    if (cabType == mt::kCab5 || cabType == mt::kCab7 || cabType == mt::kRcc7 || cabType == mt::kCab14 ||
        cabType == mt::kRcc14)
        return {kNone};
    // Rail 3 is offered nothing until rail 2 holds a rail, so the rails fill from the top of the
    // list down.
    if ((cabType == mt::kCab21 || cabType == mt::kRcc21 || cabType == mt::kAnnunciatorSeries) &&
        (r2 == kNone || r2.empty()))
        return {kNone};
    auto v = group;
    v.push_back(kNone);
    v = without(v, {mt::kChassis5});
    // The same exclusion as for rail 2, seen from rail 3: the audio type must be given up on the
    // other rail first.
    if (r1 == mt::kAudioChassis || audio(r2))
        v = without(v, {mt::kAudioSourceFt, mt::kAudioChassis, mt::kFireTelephone});
    return v;
}

// Returns true only if a cabinet was created, so it can be called on a project that already has
// some without effect.
bool CabinetModules::EnsureFirstCabinet(std::string_view cabinetType) {
    auto q = Select(kWork, "SELECT COUNT(*) FROM \"CABINET.DB\"", {}, session_);
    q->First();
    if (q->Fields(0).AsInteger() > 0) return false;
    // Spans the cabinet and its fault point, which are committed together or not at all.
    ChangeScope tx(session_, WorkFiles());
    // The first cabinet starts with rail 1 alone, whatever its size.
    InsertNewCabinet(1, cabinetType, false);
    // The first cabinet's communication fault is a point of the project, as every added cabinet's is.
    if (settings_.pseudo) settings_.pseudo->AddProjectPoint("PANELCOMMFAULT", 1);
    tx.Commit();
    return true;
}

// The caller chooses the number n, which must be free. Rails 2 and 3 stay 'none' unless fillRails
// is set and the cabinet has room.
void CabinetModules::InsertNewCabinet(int n, std::string_view cabinetType, bool fillRails) {
    std::vector<std::string> labels;
    {
        auto q =
            Select(kWork, "SELECT " + cabinetfield::kCabinetLabel + " FROM \"CABINET.DB\"", {}, session_);
        // The labels in use are collected so that NextCabinetLabel can take them into account for
        // the new one.
        for (q->First(); !q->Eof(); q->Next()) labels.push_back(q->Fields(0).AsString());
    }
    // Rail 1 of the type's own rail group: the library's default rail type of the cabinet type, the
    // five- or seven-slot chassis when the library names none (an annunciator cabinet has no room for
    // a chassis of the standard group).
    std::string rail1(cabinetType == mt::kCab5 ? mt::kChassis5 : mt::kChassis7);
    {
        auto t =
            Select(kGlobal, "SELECT \"Default Rail Type\" FROM \"CABTYPE.DB\" WHERE \"Cabinet Type\" = ?1",
                   {Value(cabinetType)}, session_);
        if (!t->IsEmpty()) {
            t->First();
            // An empty default in the library counts like a missing row and leaves the fallback
            // chassis in place.
            if (!t->Fields(0).AsString().empty()) rail1 = t->Fields(0).AsString();
        }
    }
    const int slotClass = CabinetSlotClass(cabinetType);
    std::string rail2 = kNone, rail3 = kNone;
    // Slot class 14 fills rail 2, class 21 fills rails 2 and 3, and smaller classes fill neither.
    if (fillRails && slotClass >= 14) rail2 = mt::kChassis7;
    if (fillRails && slotClass == 21) rail3 = mt::kChassis7;
    // Column names and values are kept in pairs, so the two lists of the INSERT cannot drift
    // apart. The value 63 in the port filters is 0x3F, the six bits from alarm to service device,
    // without restorations and the bits from 8 up.
    std::vector<std::pair<std::string, Value>> fields = {
        {cabinetfield::kCabinetNumber, n},
        {cabinetfield::kControlCenter, false},
        {cabinetfield::kCabinetLabel, Value(NextCabinetLabel(labels))},
        {cabinetfield::kCabinetType, Value(cabinetType)},
        {cabinetfield::kRail1Type, Value(rail1)},
        {cabinetfield::kRail2Type, Value(rail2)},
        {cabinetfield::kRail3Type, Value(rail3)},
        {cabinetfield::kRailBaud, 2},
        {cabinetfield::kDovLevelVerify, true},
        {cabinetfield::kPort1Filter, 63},
        {cabinetfield::kPort2Filter, 63},
        {cabinetfield::kDisplayFilters, 63},
        {cabinetfield::kPort1Type, 0},
        {cabinetfield::kPort2Type, 0},
        {cabinetfield::kPort1Baud, 3},
        {cabinetfield::kPort2Baud, 3},
        {cabinetfield::kHistoryFilters, 4095},
        {cabinetfield::kAudioGenVersion, Value("01.00.00")},
        {cabinetfield::kAudioClassWiring, false},
        {cabinetfield::kLCDAnnunciationGroupID, 0},
        {cabinetfield::kPort1AnnunciationGroupID, 0},
        {cabinetfield::kPort2AnnunciationGroupID, 0},
        {cabinetfield::kUiPartitionRouting, 0},
        {cabinetfield::kSecurityCfg, false},
        {cabinetfield::kNetStateIndex, 0},
        {cabinetfield::kNetResetIndex, 0},
        {cabinetfield::kNetAlarmSilenceIndex, 0},
        {cabinetfield::kNetTroubleSilenceIndex, 0},
        {cabinetfield::kNetDrillIndex, 0},
        {cabinetfield::kNetAckIndex, 0},
    };
    // Each family's newest compatible application code, and the newest boot code that goes with it.
    core::TVersionControl vc;
    for (const auto& family : kVersionFamilies) {
        std::string version;
        {
            // Opened inside the loop's inner block, so each family's tables are released before
            // the next family sets its own filter.
            std::unique_ptr<db::Table> mversion, dovType, compat;
            vc.SetCompatibilityFilter(mversion, family.moduleType, dovType, compat);
            // The last row of the filtered table is taken as the newest. If no version is
            // compatible, the text stays empty and is stored like that.
            if (!mversion->IsEmpty()) {
                mversion->Last();
                version = mversion->FieldByName("Version").AsString().substr(0, 10);
            }
        }
        const std::string prefix = family.prefix;
        fields.emplace_back(prefix + " Code Version", Value(version));
        // An empty association means the family has no boot code, and no boot column is added.
        // Otherwise the boot version is looked up from the application version just found.
        if (*family.bootAssociation)
            fields.emplace_back(prefix + " Boot Version",
                                Value(vc.GetCompatibleVersion(family.bootAssociation, 0, 2,
                                                              family.bootAssociation, version)));
    }
    std::string cols;
    std::vector<Value> params;
    // Names and values are appended in the same step, so the nth column belongs to the nth
    // parameter mark.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        cols += (i ? ", \"" : "\"") + fields[i].first + "\"";
        params.push_back(fields[i].second);
    }
    const std::string marks = db::ParameterMarks(1, fields.size());
    ChangeScope tx(session_, WorkFiles());
    Exec("INSERT INTO \"CABINET.DB\" (" + cols + ") VALUES (" + marks + ")", params);
    // Runs after the INSERT because RebuildRail reads the types from the new row. Rail 1 is always
    // built, the others if they hold a rail, and nothing is cleared first since a new cabinet has
    // no slots yet.
    for (int rail = 1; rail <= 3; ++rail)
        if (rail == 1 || CabinetField(n, "Rail" + std::to_string(rail) + " Type") != kNone)
            RebuildRail(n, rail, false);
    tx.Commit();
}

}  // namespace qor::cabinet
