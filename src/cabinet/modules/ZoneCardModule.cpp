// The zone card's zones, their device types and points.
#include "cabinet/modules/ZoneCardModule.h"

#include <map>

#include "cabinet/CabinetInternal.h"
#include "core/ModuleTypes.h"
#include "core/ObjectRows.h"
#include "core/RowMaintenance.h"
#include "platform/helper/AsciiText.h"

namespace qor::cabinet {

namespace ofield = core::objectfield;

namespace mt = core::moduletype;

using db::Value;

namespace {
using detail::kGlobal;
using detail::kWork;
}  // namespace

// These are the last two zones of each group of four: zones 3 and 4, then 7 and 8.
bool IsInputZone(int zone) { return zone == 3 || zone == 4 || zone == 7 || zone == 8; }

bool IsNoneType(std::string_view type) { return helper::EqualsNoCase(type, "NONE"); }

// SMOKEVFY is not in the list, so a zone turned from SMOKE to SMOKEVFY loses its soft-short mark.
bool SoftShortAllowed(std::string_view type) {
    for (const char* t : {"PULL", "GENALARM", "SMOKE", "HEAT"})
        if (helper::EqualsNoCase(type, t)) return true;
    return false;
}

// Loads the module row first, which throws when the slot holds no zone card, then completes its
// parameters and fills the eight zones from HARDZONE.DB. Opening a card can therefore already
// write to DOV.DB.
ZoneCardModule::ZoneCardModule(int cabinet, int slot, db::Session& session) : session_(session) {
    module_ = ReadRailModule(
        cabinet, slot, [](std::string_view t) { return t == mt::kZoneCard; }, session_);
    if (!module_.param1 || !module_.param2) {
        // Only a missing value gets its default: NULL and 0 become 0 and 0, and a stored 0 in the
        // second parameter is not turned into 1.
        module_.param1 = module_.param1.value_or(0);
        module_.param2 = module_.param2.value_or(1);
        WriteRailModuleParams(module_, module_.param1, module_.param2, session_);
    }
    timing_ = *module_.param2;

    auto q = SelectBound(
        kWork,
        "SELECT \"Hard Zone Number\", \"Hard Zone Class\", \"Soft Short\", \"Tav Index\", \"CCU "
        "Index\" FROM \"HARDZONE.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2 ORDER "
        "BY \"Hard Zone Number\"",
        {cabinet, slot}, session_);
    // A card without zone rows starts all SMOKE; on a card that has some, a zone without its row has no
    // device, so what is shown is what is stored.
    const bool hasRows = !q->IsEmpty();
    for (auto& z : zones_) z = hasRows ? HardZone{"NONE", "", false} : HardZone{"SMOKE", kClassB, false};
    for (; !q->Eof(); q->Next()) {
        const int n = IntField(*q, 0);
        // Zone numbers index the array as n - 1, so a stored number outside 1 to 8 has to be
        // skipped before that access.
        if (n < 1 || n > kHardZones) continue;
        HardZone& z = zones_[static_cast<std::size_t>(n - 1)];
        // The name is empty when the library has no row for the Tav Index. An empty name is not
        // "NONE", so Save looks it up instead of deleting the zone's rows.
        z.type = DeviceTypeName(IntField(*q, 3), IntField(*q, 4), session_);
        // The table stores a single letter and the zones hold the full text; whatever is not "A"
        // is shown as Class B. Save makes the reverse conversion.
        z.zoneClass = q->Fields(1).AsString() == "A" ? kClassA : kClassB;
        z.softShort = !q->Fields(2).IsNull() && q->Fields(2).AsBoolean();
    }
}

std::string ZoneCardModule::Caption() const {
    return RailModuleCaption(module_.type, module_.label) + " - Configuration";
}

bool ZoneCardModule::VerificationInUse() const { return CardHasType("SMOKEVFY"); }

// Groups rows by comparing each class with the last entry only, which works because the query
// sorts by class first. Two rows of one class followed by a NONE row give two entries: the first
// with two types, the second with an empty list.
std::vector<TypeMenuClass> ZoneCardModule::TypeMenu(bool inputsOnly) const {
    auto q =
        SelectBound(kGlobal,
                    std::string("SELECT \"Device Class\", \"Device Type\" FROM \"DEV_TYPE.DB\" WHERE \"Use "
                                "With TZC\" = 1") +
                        (inputsOnly ? " AND \"Use As Input\" = 1" : "") +
                        " ORDER BY \"Device Class\", \"Tav Index\", \"CCU Index\"",
                    {}, session_);
    std::vector<TypeMenuClass> menu;
    for (; !q->Eof(); q->Next()) {
        const std::string cls = q->Fields(0).AsString();
        if (menu.empty() || menu.back().deviceClass != cls) menu.push_back({cls, {}});
        if (!IsNoneType(cls)) menu.back().types.push_back(q->Fields(1).AsString());
    }
    return menu;
}

bool ZoneCardModule::CardHasType(std::string_view type) const {
    for (const auto& z : zones_)
        if (helper::EqualsNoCase(z.type, type)) return true;
    return false;
}

// Changes the type on the whole card and leaves the wiring classes alone. A soft-short mark
// cleared on the way from SMOKE to SMOKEVFY does not come back when the types are changed back.
void ZoneCardModule::ReplaceZoneType(std::string_view from, std::string_view to) {
    for (auto& z : zones_)
        if (helper::EqualsNoCase(z.type, from)) {
            z.type = std::string(to);
            if (!SoftShortAllowed(z.type)) z.softShort = false;
        }
}

// The answer depends on the types present on the card, not on the zone number; the chosen zone's
// own present type counts too.
std::optional<std::string> ZoneCardModule::TypeChoiceQuestion(int, std::string_view type) const {
    if (helper::EqualsNoCase(type, "SMOKE") && CardHasType("SMOKEVFY")) return kSmokeMixQuestionToSmoke;
    if (helper::EqualsNoCase(type, "SMOKEVFY") && CardHasType("SMOKE")) return kSmokeMixQuestionToVerified;
    return std::nullopt;
}

// Keeps SMOKE and SMOKEVFY from standing on the card together: choosing one first converts every
// zone of the other, then sets the chosen zone. The conversion happens without asking, so the
// caller puts TypeChoiceQuestion to the user beforehand.
void ZoneCardModule::ChooseType(int zone, std::string_view type) {
    if (zone < 1 || zone > kHardZones) return;
    HardZone& z = zones_[static_cast<std::size_t>(zone - 1)];
    // The class stays empty when a real type is chosen later, and Save refuses the zone until
    // ChooseClass has set one.
    if (IsNoneType(type)) z.zoneClass.clear();
    if (helper::EqualsNoCase(type, "SMOKE")) ReplaceZoneType("SMOKEVFY", "SMOKE");
    if (helper::EqualsNoCase(type, "SMOKEVFY")) ReplaceZoneType("SMOKE", "SMOKEVFY");
    z.type = std::string(type);
    if (!SoftShortAllowed(z.type)) z.softShort = false;
}

// The text is stored unchecked. Save writes "A" for exactly kClassA and "B" for any other text
// that is not empty.
void ZoneCardModule::ChooseClass(int zone, std::string_view zoneClass) {
    if (zone < 1 || zone > kHardZones) return;
    zones_[static_cast<std::size_t>(zone - 1)].zoneClass = std::string(zoneClass);
}

// Clearing the mark works for any type; only setting it depends on the type. A zone number outside
// 1 to 8 also gives false.
bool ZoneCardModule::SetSoftShort(int zone, bool on) {
    if (zone < 1 || zone > kHardZones) return false;
    HardZone& z = zones_[static_cast<std::size_t>(zone - 1)];
    if (on && !SoftShortAllowed(z.type)) return false;
    z.softShort = on;
    return true;
}

// If several usable rows share the name, the one with the lowest Tav Index wins, then the lowest
// CCU Index. Empty when no row of that name is marked for use with this card.
std::optional<ZoneCardModule::DevType> ZoneCardModule::FindTzcType(std::string_view name) const {
    auto q =
        SelectBound(kGlobal,
                    "SELECT \"Tav Index\", \"CCU Index\" FROM \"DEV_TYPE.DB\" WHERE \"Device Type\" = ?1 AND "
                    "\"Use With TZC\" = 1 ORDER BY \"Tav Index\", \"CCU Index\"",
                    {Value(name)}, session_);
    if (q->IsEmpty()) return std::nullopt;
    return DevType{IntField(*q, 0), IntField(*q, 1)};
}

// Works in three stages: check the zones and look up their types, read the points as they stand,
// then write everything in one transaction. Messages are appended to the caller's vector, which is
// not cleared, and a true result can still come with warnings.
bool ZoneCardModule::Save(std::vector<ZoneSaveMessage>& messages) {
    // Every zone is checked first: a refused zone leaves the whole card as it was.
    std::array<std::optional<DevType>, kHardZones> types;
    for (int n = 1; n <= kHardZones; ++n) {
        const HardZone& z = zones_[static_cast<std::size_t>(n - 1)];
        // A zone without a device needs no class, so it passes unchecked and its entry in types
        // stays empty.
        if (IsNoneType(z.type)) continue;
        if (z.zoneClass.empty()) {
            messages.push_back({true, "Communication class is required for zone " + std::to_string(n) + "."});
            // Stops at the first zone lacking a class, before the transaction opens; warnings for
            // lower zones are already in the list.
            return false;
        }
        types[static_cast<std::size_t>(n - 1)] = FindTzcType(z.type);
        if (!types[static_cast<std::size_t>(n - 1)])
            messages.push_back(
                {false, "Error: Cannot locate device type for Hard Zone " + std::to_string(n) + "."});
    }

    const int c = module_.cabinet, s = module_.slot;
    std::map<int, int> oldTav;  // the points' Tav Index before the change
    // Read before any write, since the loop below compares these values with the new ones. An
    // address missing from the map means that the zone has no point yet.
    auto points = SelectBound(kWork,
                              "SELECT " + ofield::kDeviceAddress + ", " + ofield::kTavIndex +
                                  " FROM \"OBJECT.DB\" WHERE " + ofield::kCabinetNumber + " = ?1 AND " +
                                  ofield::kSlotPosition + " = ?2 AND " + ofield::kFunctionFlag +
                                  " = 'L' AND " + ofield::kDeviceAddress + " BETWEEN 1 AND 8",
                              {c, s}, session_);
    for (; !points->Eof(); points->Next()) oldTav[IntField(*points, 0)] = IntField(*points, 1);

    // Derived from the zones as now chosen: 1 while at least one is SMOKEVFY, otherwise 0. It goes
    // into module_ only after the commit.
    const std::optional<int> param1 = VerificationInUse() ? 1 : 0;
    // The list names more tables than the SQL in this function addresses; a table that a new step
    // writes has to be added to it.
    db::Transaction tx(session_, WorkTableFiles({"DOV.DB", "HARDZONE.DB", "OBJECT.DB", "CHECKDEV.DB",
                                                 "GUARDDEV.DB", "MATRXDEV.DB", "LOGICDEV.DB"},
                                                session_));
    WriteRailModuleParams(module_, param1, timing_, session_);
    core::ObjectRowWriter objects(kWork, session_);
    for (int n = 1; n <= kHardZones; ++n) {
        const HardZone& z = zones_[static_cast<std::size_t>(n - 1)];
        // Removes both the zone row and its point. This also runs for zones that never had a row,
        // where the DELETE simply matches nothing.
        if (IsNoneType(z.type)) {
            ExecBoundSql(
                kWork,
                "DELETE FROM \"HARDZONE.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2 "
                "AND \"Hard Zone Number\" = ?3",
                {c, s, n}, session_);
            objects.Remove(c, s, n, "L");
            continue;
        }
        const auto& t = types[static_cast<std::size_t>(n - 1)];
        // NONE zones have left the loop body already, so an empty entry here means a type that was
        // not found. The rows stored for that zone stay as they were.
        if (!t) continue;
        // One list serves both statements, so their placeholders must keep the same numbering: ?1
        // to ?3 are the key, and the CCU Index at ?5 comes before the Tav Index at ?6.
        const std::vector<Value> zone = {
            c, s, n, Value(z.zoneClass == kClassA ? "A" : "B"), t->ccu, t->tav, z.softShort};
        // Updates first and inserts only when no row was changed, so a zone keeps a single row
        // however often the card is saved.
        if (ExecBoundSql(
                kWork,
                "UPDATE \"HARDZONE.DB\" SET \"Hard Zone Class\" = ?4, \"CCU Index\" = ?5, \"Tav Index\" = "
                "?6, \"Soft Short\" = ?7 WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2 AND "
                "\"Hard Zone Number\" = ?3",
                zone, session_) == 0)
            ExecBoundSql(
                kWork,
                "INSERT INTO \"HARDZONE.DB\" (\"Cabinet Number\", \"Slot Position\", \"Hard Zone "
                "Number\", \"Hard Zone Class\", \"CCU Index\", \"Tav Index\", \"Soft Short\") VALUES "
                "(?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                zone, session_);
        const auto old = oldTav.find(n);
        // Memberships are updated only for a new point or a changed Tav Index: going from 12 to 15
        // does it, while a change of CCU Index alone does not.
        if (old == oldTav.end() || old->second != t->tav)
            core::UpdateDeviceGroupMemberships(c, s, n, "L", t->tav);
        if (old == oldTav.end()) {
            objects.Insert(core::NewObjectRow(c, s, n, t->ccu, t->tav, "", "L"));
        } else {
            // A point that already exists is changed in place, found by cabinet, slot, address and
            // the flag "L", instead of being removed and inserted anew.
            objects.Change({.cabinet = c, .slot = s, .address = n, .functionFlag = "L"},
                           {.ccuIndex = Value(t->ccu),
                            .tavIndex = t->tav,
                            .labelEdit = true,
                            .textEdited = 0,
                            .selected = false,
                            .routesDefaulted = true});
        }
    }
    tx.Commit();
    // Set after the commit, so that a save ended by an exception leaves the module row in memory
    // with its earlier parameters.
    module_.param1 = param1;
    module_.param2 = timing_;
    return true;
}

}  // namespace qor::cabinet
