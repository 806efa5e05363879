/*
 * Decides which versions, loop cards and device models go together, from the global type and
 * version tables, and deletes project devices that do not fit their card. Two kinds of rule are
 * used: six-digit codes that fit when both halves share a bit, and version limits that
 * GetCompatLimits reads and BuildVersionFilter turns into a table filter. Deletion goes from a
 * slot to its card's code, then to the models failing that code, then to those models' rows.
 * Methods that return one version take the last matching row, so they depend on the row order of
 * MVERSION.DB.
 */
#include "core/VersionCompatibility.h"

#include <algorithm>
#include <charconv>
#include <tuple>
#include <unordered_set>

#include "core/FieldText.h"
#include "core/ModuleTypes.h"
#include "core/ObjectKinds.h"
#include "core/ObjectRows.h"
#include "core/RowMaintenance.h"
#include "core/SharedTableFields.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Filter.h"
#include "platform/db/Query.h"
#include "platform/helper/AsciiText.h"
#include "platform/helper/VersionText.h"

namespace qor::core {

namespace ofield = core::objectfield;

// Program-wide state that IsModelCompatible reads at each call, so its answers change with
// whatever code was stored here last.
std::string CurrentLoopCardCompat = kNoCompatCode;

namespace {

// Filters are put together as text, so each text value from outside has to pass through here to be
// quoted.
std::string Q(std::string_view value) { return db::QuoteFilterText(value); }
// Version texts from the cabinet table are looked up by their first eight characters.
std::string Cut8(std::string_view v) { return std::string(v.substr(0, 8)); }

// Each call makes a table object of its own, so the caller may filter and move it without
// disturbing another lookup.
std::unique_ptr<db::Table> OpenGlobal(std::string_view table) {
    auto t = std::make_unique<db::Table>(kGlobalAlias, table);
    t->Open();
    return t;
}

// Makes or opens the table only when needed, so a caller can pass the same pointers again and
// again. A table that is already there is kept as it is; `name` is used only for a null pointer.
void EnsureOpen(std::unique_ptr<db::Table>& table, std::string_view name) {
    if (!table) table = std::make_unique<db::Table>(kGlobalAlias, name);
    if (!table->Active()) table->Open();
}

// Replaces the filter while it is switched off, then goes to the first matching row. Loops after
// this call rely on that and start reading without a First() of their own.
void ApplyFilter(db::Table& t, const std::string& filter) {
    t.SetFiltered(false);
    t.SetFilter(filter);
    t.SetFiltered(true);
    t.First();
}

// One 12-bit half of a compatibility code.
unsigned HalfMask(std::string_view code, std::size_t pos) {
    // Reads exactly three hexadecimal digits from `pos`; "0A1" gives 161. The length is not
    // checked here, so the caller must make sure that three characters are there.
    unsigned v = 0;
    const char* b = code.data() + pos;
    auto [p, ec] = std::from_chars(b, b + 3, v, 16);
    // from_chars stops quietly at the first character that is no digit, so the end position has to
    // be compared too: "1G0" would otherwise pass as 1.
    if (ec != std::errc() || p != b + 3)
        throw ECompatCodeError("not a compatibility code: \"" + std::string(code) + "\"");
    return v;
}

}  // namespace

// --- TVersionControl ---

void TVersionControl::SetCompatibilityFilter(std::unique_ptr<db::Table>& mversionTable,
                                             std::string_view dovType,
                                             std::unique_ptr<db::Table>& dovTypeTable,
                                             std::unique_ptr<db::Table>& compatTable) const {
    // The tables belong to the caller and stay open and filtered afterwards, so that the caller
    // can read the matching MVERSION rows.
    EnsureOpen(mversionTable, "MVERSION.DB");
    EnsureOpen(dovTypeTable, "DOVTYPE.DB");
    EnsureOpen(compatTable, "COMPAT.DB");

    // These values remain when the type is unknown: the filters below then look for an empty
    // association.
    std::string hsCompat = kNoCompatCode;
    std::string association;
    // The caller's filter could hide the row of this type, so it is switched off for the search
    // and put back to its former state afterwards.
    const bool wasFiltered = dovTypeTable->Filtered();
    dovTypeTable->SetFiltered(false);
    if (dovTypeTable->FindKey({db::Value(dovType)})) {
        hsCompat = dovTypeTable->FieldByName("HS Compat").AsString();
        association = dovTypeTable->FieldByName("Association").AsString();
    }
    dovTypeTable->SetFiltered(wasFiltered);

    // ApplyFilter leaves the table on its first match, where the loop below begins.
    ApplyFilter(*compatTable, " [MC Association] = " + Q(association) + " AND [MC Data Type] = " + "0" +
                                  " AND [Data Type] = " + "19");
    std::string exclusions;
    for (; !compatTable->Eof(); compatTable->Next()) {
        // A row whose code shares bits with the type's code rules nothing out. One row without
        // overlap is enough to exclude its version, even if another row for that version overlaps;
        // a version without any row stays in.
        if (CompatCodesOverlap(compatTable->FieldByName("Version").AsString(), hsCompat)) continue;
        // COMPAT.DB writes versions in another form than MVERSION.DB, so they are converted before
        // the comparison. Each piece starts with its own AND, which lets an empty list be appended
        // unchanged.
        exclusions += " AND Version <> " +
                      Q(helper::VersionFormat(compatTable->FieldByName("MC Version").AsString(), 3, 1));
    }
    ApplyFilter(*mversionTable, "Association = " + Q(association) + " AND [Data Type] = " + "0" + exclusions);
}

std::int64_t TVersionControl::GetRecommended(std::string_view dovType) const {
    // Tables of this call only, closed with it; the filter leaves no trace in tables used
    // elsewhere.
    std::unique_ptr<db::Table> mv, dt, ct;
    SetCompatibilityFilter(mv, dovType, dt, ct);
    mv->Last();
    // Being at both ends at once means that no row passed the filter; the result is then 0.
    if (mv->Eof() && mv->Bof()) return 0;
    return mv->FieldByName("Recommended").AsInteger();
}

std::string TVersionControl::GetNewestMarketVersion(std::int64_t marketKeyMask, std::string_view dovType,
                                                    std::unique_ptr<db::Table>& mversionTable,
                                                    std::unique_ptr<db::Table>& dovTypeTable,
                                                    std::unique_ptr<db::Table>& compatTable) const {
    SetCompatibilityFilter(mversionTable, dovType, dovTypeTable, compatTable);
    std::string newest = kNoCompatCode;
    // There is no early exit, so a later match replaces an earlier one and the last in table order
    // wins. With mask 4 and market keys 1, 6 and 4, the second row matches (6 & 4 is 4) and then
    // the third takes its place.
    for (mversionTable->First(); !mversionTable->Eof(); mversionTable->Next())
        if ((mversionTable->FieldByName("Market Key").AsInteger() & marketKeyMask) != 0)
            newest = mversionTable->FieldByName("Version").AsString();
    return newest;
}

// Each half is a set of 12 bits, and both halves must have a bit in common. "003001" and "002001"
// overlap (2 and 1); "003001" and "002002" do not, since the second halves share nothing. A code
// with a half of "000" overlaps with no code.
bool TVersionControl::CompatCodesOverlap(std::string_view codeA, std::string_view codeB) {
    // Checked before HalfMask, which reads three characters from positions 0 and 3 without looking
    // at the length.
    if (codeA.size() != 6 || codeB.size() != 6)
        throw ECompatCodeError("not a compatibility code: \"" +
                               std::string(codeA.size() != 6 ? codeA : codeB) + "\"");
    return (HalfMask(codeA, 0) & HalfMask(codeB, 0)) != 0 && (HalfMask(codeA, 3) & HalfMask(codeB, 3)) != 0;
}

std::vector<std::string> TVersionControl::GetCompatLimits(std::string_view mcAssociation, int mcDataType,
                                                          int dataType, std::string_view association,
                                                          std::string_view mcVersion) const {
    auto compat = OpenGlobal("COMPAT.DB");
    ApplyFilter(*compat, "[MC Association] = " + Q(mcAssociation) +
                             " and [MC Data Type] = " + std::to_string(mcDataType) +
                             " and [MC Version] = " + Q(helper::VersionFormat(mcVersion, 1, 3)) +
                             " and [Data Type] = " + std::to_string(dataType) +
                             " and Association = " + Q(association));
    std::vector<std::string> limits;
    // Each entry is the version followed by its limiter sign, the form BuildVersionFilter takes
    // apart again at the ninth character.
    for (; !compat->Eof(); compat->Next())
        limits.push_back(helper::VersionFormat(compat->FieldByName("Version").AsString(), 3, 1) +
                         compat->FieldByName("Limiter").AsString());
    // BuildVersionFilter pairs a lower bound with the next upper one as they come, so the entries
    // must be in rising version order. Sorting as text gives this as long as the version parts
    // have a fixed width.
    std::sort(limits.begin(), limits.end());
    return limits;
}

std::string TVersionControl::BuildVersionFilter(const std::vector<std::string>& limits,
                                                std::string_view association, int dataType) const {
    // Ranges and single versions are alternatives joined by "or"; exclusions are joined by "and"
    // and hold against all of them. The limits 01.00.00>, 02.00.00< and 03.00.00= accept versions
    // from 01.00.00 up to but not including 02.00.00, and 03.00.00 itself.
    std::string ranges, equals, excludes;
    // True while `ranges` ends in a lower bound whose bracket has not been closed.
    bool open = false;
    for (const auto& entry : limits) {
        // A shorter entry has no limiter sign at index 8 and is passed over.
        if (entry.size() < 9) continue;
        const std::string v = Q(entry.substr(0, 8));
        switch (entry[8]) {
            case '-':
                excludes += excludes.empty() ? "Version <> " + v : " and Version <> " + v;
                break;
            case '<':
                // An upper bound with nothing before it has no lower end; one after an open lower
                // bound completes that range; any other starts an alternative of its own.
                if (ranges.empty())
                    ranges = "Version < " + v;
                else if (open)
                    ranges += " and Version < " + v + ")";
                else
                    ranges += " or (Version < " + v + ")";
                open = false;
                break;
            case '=':
                equals += equals.empty() ? "Version = " + v : " or Version = " + v;
                break;
            case '>':
                // A second lower bound while a range is open adds nothing, because the earlier and
                // smaller one already covers it.
                if (ranges.empty())
                    ranges = "(Version >= " + v;
                else if (!open)
                    ranges += " or (Version >= " + v;
                open = true;
                break;
            default:
                break;
        }
    }
    // A lower bound without an upper one behind it stands for every later version; only its
    // bracket is missing.
    if (open) ranges += ")";
    std::string filter = "Association = " + Q(association) + " and Data Type = " + std::to_string(dataType);
    // The outer brackets keep the "or" inside from undoing the association and data type
    // conditions before it.
    if (!ranges.empty() || !equals.empty())
        filter += " and (" + ranges + (!ranges.empty() && !equals.empty() ? " or " : "") + equals + ")";
    if (!excludes.empty()) filter += " and (" + excludes + ")";
    // Without any usable limit the filter would let every version of the association through, so
    // it is narrowed to kNoVersion. Exclusions alone do not lead here: they accept all versions
    // but those named.
    if (ranges.empty() && equals.empty() && excludes.empty())
        filter += " and (Version = " + Q(kNoVersion) + ")";
    return filter;
}

std::string TVersionControl::GetCompatibleVersion(std::string_view mcAssociation, int mcDataType,
                                                  int dataType, std::string_view association,
                                                  std::string_view mcVersion) const {
    auto mv = OpenGlobal("MVERSION.DB");
    ApplyFilter(
        *mv, BuildVersionFilter(GetCompatLimits(mcAssociation, mcDataType, dataType, association, mcVersion),
                                association, dataType));
    // The last match in table order is the answer; kNoVersion is returned when nothing matches.
    mv->Last();
    if (mv->Eof() && mv->Bof()) return kNoVersion;
    return mv->FieldByName("Version").AsString();
}

bool TVersionControl::IsVersionCompatible(std::string_view mcAssociation, int mcDataType, int dataType,
                                          std::string_view association, std::string_view mcVersion,
                                          std::string_view version) const {
    auto mv = OpenGlobal("MVERSION.DB");
    ApplyFilter(
        *mv, BuildVersionFilter(GetCompatLimits(mcAssociation, mcDataType, dataType, association, mcVersion),
                                association, dataType));
    // Compares in code rather than in the filter, so that upper and lower case count as equal.
    // When there are no limits, only kNoVersion can match.
    for (; !mv->Eof(); mv->Next())
        if (helper::EqualsNoCase(mv->FieldByName("Version").AsString(), version)) return true;
    return false;
}

// --- hardware compatibility ---

bool IsHSCompatible(std::int64_t projectMarketKeyMask, std::int64_t rowMarketKey, std::string_view compatA,
                    std::string_view compatB) {
    // The codes are compared first, so a malformed one throws even when the market would have
    // ruled the row out.
    return TVersionControl::CompatCodesOverlap(compatA, compatB) &&
           (rowMarketKey & projectMarketKeyMask) != 0;
}

// Finds the kind of loop card in the slot, reads the matching code version of the cabinet, and
// looks up the compatibility code of that version. Where a step finds no card or no COMPAT row,
// the result is kNoCompatCode.
std::string GetLoopCardHSCompat(int cabinet, int slot) {
    std::string compat = kNoCompatCode;
    int tavIndex = 0;
    {
        // Device address 0 picks the card's own row rather than those of the devices on its loop;
        // of several, the one with the lowest dov address counts.
        db::Query q(kWorkAlias, "SELECT " + ofield::kTavIndex + " FROM \"OBJECT.DB\" WHERE " +
                                    ofield::kCabinetNumber + " = ?1 AND " + ofield::kSlotPosition +
                                    " = ?2 AND " + ofield::kDeviceAddress + " = 0 AND " +
                                    ofield::kFunctionFlag + " = 'L' ORDER BY " + ofield::kDovAddress +
                                    " LIMIT 1");
        db::BindValues(q, {cabinet, slot});
        q.Open();
        if (!q.IsEmpty()) tavIndex = static_cast<int>(q.Fields(0).AsInteger());
    }
    std::string_view association;
    const char* column = nullptr;
    // The kind decides two things that must stay matched: the family whose COMPAT rows apply, and
    // the CABINET.DB column that holds this card's version.
    switch (tavIndex) {
        case objectkind::kQuilLoopController1:
        case objectkind::kFrelLoopController1:
            association = moduletype::kCorvelFamily;
            column = "QUI1 Code Version";
            break;
        case objectkind::kTolkLoopController1:
            association = moduletype::kTolkFamily;
            column = "TOL1 Code Version";
            break;
        case objectkind::kFrelLoopController:
        case objectkind::kLoopController:
            association = moduletype::kCorvelFamily;
            column = "LPC Code Version";
            break;
        case objectkind::kTolkLoopController:
            association = moduletype::kTolkFamily;
            column = "ZAS Code Version";
            break;
        default:
            return compat;
    }
    db::Table cab(kWorkAlias, "CABINET.DB");
    cab.SetFilter(std::string(FilterField(cabinetfield::kCabinetNumber)) + " = " + std::to_string(cabinet));
    cab.SetFiltered(true);
    cab.Open();
    // A missing cabinet gives an empty version, and the lookup below still runs with it.
    const std::string version = cab.Eof() ? std::string() : Cut8(cab.FieldByName(column).AsString());
    cab.Close();

    auto table = OpenGlobal("COMPAT.DB");
    ApplyFilter(*table, " [MC Association] = " + Q(association) + " AND [MC Data Type] = " + "0" +
                            " AND [MC Version] = " + Q(helper::VersionFormat(version, 1, 3)) +
                            " AND [Data Type] = " + "19");
    // Only the first matching row is used.
    if (!table->Eof()) compat = table->FieldByName("Version").AsString();
    return compat;
}

std::vector<std::string> GetIncompatibleModels(std::string_view typeTable, std::string_view compat,
                                               bool velsorOnly, std::int64_t marketKeyMask,
                                               int editionNumber) {
    auto t = OpenGlobal(typeTable);
    // Only models with the requested Velsor mark are examined. A model with the other mark is not
    // in the result, whatever its code says.
    ApplyFilter(*t, "[Velsor] = " + Q(velsorOnly ? "X" : ""));
    const bool qorEdition = editionNumber == 2;
    std::vector<std::string> models;
    for (; !t->Eof(); t->Next()) {
        bool incompatible;
        // The edition test applies only to the Velsor models and comes first, so a row it catches
        // is listed without its market key or code being read.
        if (velsorOnly && t->FieldByName("Qor Product").AsBoolean() == qorEdition)
            incompatible = true;
        else
            incompatible = !IsHSCompatible(marketKeyMask, t->FieldByName("Market Key").AsInteger(), compat,
                                           t->FieldByName("HS Compat").AsString());
        if (incompatible) models.push_back(t->FieldByName("Model").AsString());
    }
    return models;
}

bool DeleteIncompatibleLoopDevices(int cabinet, int slot, std::string_view dovType,
                                   std::int64_t marketKeyMask, int editionNumber) {
    // The code comes from the card stored in the slot, not from `dovType`, which only settles
    // `velsorOnly` below.
    const std::string compat = GetLoopCardHSCompat(cabinet, slot);
    bool velsorOnly = false;
    {
        auto dt = OpenGlobal("DOVTYPE.DB");
        // A type without an "L" row leaves `velsorOnly` false, and the models without the Velsor
        // mark are then examined.
        if (dt->FindKey({db::Value(dovType), db::Value("L")})) {
            const auto tav = dt->FieldByName("Tav Index").AsInteger();
            velsorOnly = tav == objectkind::kTolkLoopController1 || tav == objectkind::kTolkLoopController;
        }
    }
    // What is needed to delete a device after its query is done. `table` points to a string
    // literal, so it stays valid.
    struct Doomed {
        const char* table;
        std::int64_t address, loop;
        std::string flag;
    };
    // Everything is collected before the first deletion, so no query is walked while its rows
    // disappear.
    std::vector<Doomed> doomed;
    // Each device table goes with the type table that describes its models.
    for (auto [table, typeTable] :
         {std::pair{"MODULE.DB", "MODTYPE.DB"}, std::pair{"SENSOR.DB", "SENSTYPE.DB"}}) {
        const auto list = GetIncompatibleModels(typeTable, compat, velsorOnly, marketKeyMask, editionNumber);
        // With no unfit model there is nothing to look for in this device table.
        if (list.empty()) continue;
        const std::unordered_set<std::string> models(list.begin(), list.end());
        db::Query q(
            kWorkAlias,
            std::string("SELECT \"Device Address\", \"Loop Number\", \"Function Flag\", \"Model\" FROM \"") +
                table + "\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2");
        db::BindValues(q, {cabinet, slot});
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            if (models.count(q.Fields(3).AsString()))
                doomed.push_back(
                    {table, q.Fields(0).AsInteger(), q.Fields(1).AsInteger(), q.Fields(2).AsString()});
    }
    // Nothing to delete is a success too, and no change is begun for it.
    if (doomed.empty()) return true;
    // All deletions for the slot go into this one change, committed once after the last device.
    RowChange change(kWorkAlias, {"OBJECT.DB", "CHECKDEV.DB", "GUARDDEV.DB", "LOGICDEV.DB", "MATRXDEV.DB",
                                  "MODULE.DB", "SENSOR.DB", "ACTSENS.DB", "ACTMOD.DB", "InterLockGps.DB"});
    for (const auto& d : doomed) {
        const int address = static_cast<int>(d.address);
        DeleteDeviceRows(change, cabinet, slot, address, -1, "L", true, true);
        // The string_view makes this a comparison of the text; two plain pointers would be
        // compared by address. The result switches on exactly one of the sensor and module flags
        // below, for the table the device was found in.
        const bool module = std::string_view(d.table) == "MODULE.DB";
        DeleteLoopPointRows(change, {.cabinet = cabinet,
                                     .slot = slot,
                                     .addrFrom = address,
                                     .addrTo = -1,
                                     .loop = static_cast<int>(d.loop),
                                     .functionFlag = d.flag,
                                     .sensors = !module,
                                     .modules = module});
    }
    change.Commit();
    return true;
}

// Looks up the type of the slot's loop card, then hands over to DeleteIncompatibleLoopDevices.
void DeleteIncompatibleDevicesInSlot(int cabinet, int slot, std::int64_t marketKeyMask, int editionNumber) {
    std::string dovType;
    {
        // If the slot has several "L" rows, the lowest rail segment and then the first type name
        // decide, which keeps the choice the same from run to run.
        db::Query q(kWorkAlias, "SELECT " + dovfield::kDovType + " FROM \"DOV.DB\" WHERE " +
                                    dovfield::kCabinetNumber + " = ?1 AND " + dovfield::kSlotPosition +
                                    " "
                                    "= ?2 AND " +
                                    dovfield::kFunctionFlag + " = 'L' ORDER BY " + dovfield::kRailSegment +
                                    ", " + dovfield::kDovType + " LIMIT 1");
        db::BindValues(q, {cabinet, slot});
        q.Open();
        if (!q.IsEmpty()) dovType = q.Fields(0).AsString();
    }
    // Runs even when no type was found: the card's code is taken from cabinet and slot, so devices
    // can still be checked.
    DeleteIncompatibleLoopDevices(cabinet, slot, dovType, marketKeyMask, editionNumber);
}

bool DeleteIncompatibleDevicesOfType(std::string_view dovType, std::int64_t marketKeyMask,
                                     int editionNumber) {
    // The slots are gathered before anything is deleted, so the deletions do not run while this
    // query is being read.
    std::vector<std::pair<int, int>> slots;
    {
        db::Query q(kWorkAlias, "SELECT " + dovfield::kCabinetNumber + ", " + dovfield::kSlotPosition +
                                    " FROM \"DOV.DB\" WHERE " + dovfield::kDovType + " = ?1 AND " +
                                    dovfield::kFunctionFlag + " = 'L' ORDER BY " + dovfield::kCabinetNumber +
                                    ", " + dovfield::kSlotPosition);
        q.SetParam(1, dovType);
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            slots.emplace_back(static_cast<int>(q.Fields(0).AsInteger()),
                               static_cast<int>(q.Fields(1).AsInteger()));
    }
    // Each slot has a change and commit of its own. An exception in a later slot therefore leaves
    // the earlier ones already committed.
    for (auto [cabinet, slot] : slots)
        DeleteIncompatibleLoopDevices(cabinet, slot, dovType, marketKeyMask, editionNumber);
    return true;
}

bool IsModelCompatibleWith(std::string_view model, std::string_view compat, std::int64_t marketKeyMask) {
    // Modules are searched before sensors, and the first table that knows the model gives the
    // answer; the second is then not read.
    for (const char* table : {"MODTYPE.DB", "SENSTYPE.DB"}) {
        db::Query q(kGlobalAlias, std::string("SELECT \"Market Key\", \"HS Compat\" FROM \"") + table +
                                      "\" WHERE \"Model\" = ?1 LIMIT 1");
        q.SetParam(1, model);
        q.Open();
        if (!q.IsEmpty())
            return IsHSCompatible(marketKeyMask, q.Fields(0).AsInteger(), compat, q.Fields(1).AsString());
    }
    // A model in neither table counts as incompatible.
    return false;
}

bool IsModelCompatible(std::string_view model, std::int64_t marketKeyMask) {
    return IsModelCompatibleWith(model, CurrentLoopCardCompat, marketKeyMask);
}

}  // namespace qor::core
