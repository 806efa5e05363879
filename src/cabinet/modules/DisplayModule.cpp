// The display module's switch types and point labels.
#include "cabinet/modules/DisplayModule.h"

#include <algorithm>

#include "core/ObjectRows.h"
#include "platform/db/Session.h"

namespace qor::cabinet {

namespace ofield = core::objectfield;

using db::Value;

namespace {
// Converts a display module between its stored rows and a state that can be edited. The type text
// fixes the number of switches; one number in the module row either gives them a common type or
// says that they differ, and then a packed blob holds the types one by one. The constructor reads
// through these conversions into loaded_. Save runs the reverse ones on the caller's lists and,
// after the commit, takes over the switch types and the setting. Editing in between works on a
// plain vector, without the database.
bool IsDisplayType(std::string_view t) { return t.find("SW/") != std::string_view::npos || t == "24LED"; }
}  // namespace

// The whole text must match here, while IsDisplayType accepts any text containing "SW/". A type
// that passes there but is not listed here loads with an empty switch list.
DisplayLayout DisplayLayoutFor(std::string_view type) {
    if (type == "24LED") return {0, 24, false};
    if (type == "12SW/12LED") return {12, 12, false};
    if (type == "12SW/24LED") return {12, 24, false};
    if (type == "3SW/3LEDx6") return {18, 18, true};
    return {};
}

std::string SwitchTypeName(int code) {
    switch (code) {
        case kSwitchMomentary:
            return "Momentary";
        case kSwitchToggle:
            return "Toggle";
        case kSwitchInterlock:
            return "Interlock";
        default:
            return "";
    }
}

// Searches through SwitchTypeName instead of a second table, so both directions share one set of
// names. The match is exact, including case.
int SwitchTypeCode(std::string_view name) {
    for (int c : {kSwitchMomentary, kSwitchToggle, kSwitchInterlock})
        if (SwitchTypeName(c) == name) return c;
    return kSwitchNone;
}

std::vector<int> UniformSwitchTypes(std::string_view type, int param1) {
    const DisplayLayout layout = DisplayLayoutFor(type);
    int code = kSwitchNone;
    // The range test relies on the three codes being consecutive, 1 to 3.
    if (param1 >= kSwitchMomentary && param1 <= kSwitchInterlock) {
        code = param1;
    } else if (param1 == kSwitchesOwnKind) {
        // SwitchSettingFor repeats this pairing of type and own kind in reverse; change both
        // together, or a stored 255 reads back as another switch type.
        if (type == "12SW/12LED" || type == "12SW/24LED") code = kSwitchToggle;
        if (type == "3SW/3LEDx6") code = kSwitchInterlock;
    }
    return std::vector<int>(static_cast<std::size_t>(layout.switches), code);
}

// Bytes are reversed within each group of four: switch index 0 goes to byte 3, index 3 to byte 0
// and index 5 to byte 4 + 3 - 1 = 6. The blob keeps its 24 bytes for shorter lists, and types past
// the 24th are dropped.
std::vector<std::uint8_t> PackSwitchTypes(const std::vector<int>& types) {
    std::vector<std::uint8_t> blob(kSwitchBlobSize, 0);
    for (std::size_t i = 0; i < types.size() && i < kSwitchBlobSize; ++i)
        blob[4 * (i / 4) + 3 - (i % 4)] = static_cast<std::uint8_t>(types[i]);
    return blob;
}

// Uses the same index formula as PackSwitchTypes, which is its own inverse. A negative count gives
// an empty list, and switches whose byte lies beyond a short blob stay at 0.
std::vector<int> UnpackSwitchTypes(const std::vector<std::uint8_t>& blob, int switches) {
    std::vector<int> types(static_cast<std::size_t>(std::max(switches, 0)), kSwitchNone);
    for (std::size_t i = 0; i < types.size() && i < kSwitchBlobSize; ++i) {
        const std::size_t at = 4 * (i / 4) + 3 - (i % 4);
        if (at < blob.size()) types[i] = blob[at];
    }
    return types;
}

void ChooseSwitchType(std::vector<int>& types, int index, int choice, bool groupedInThrees) {
    if (index < 0 || static_cast<std::size_t>(index) >= types.size()) return;
    // Integer division finds the start of the group: index 4 gives 4 / 3 * 3 = 3, so the group is
    // 3 to 5.
    const std::size_t first = static_cast<std::size_t>(index) / 3 * 3;
    const std::size_t last = std::min(first + 3, types.size());
    // Interlock holds for a whole group or not at all. On an ungrouped module, choosing 2 for one
    // switch of {3, 3, 3} gives {2, 2, 2}, but choosing 2 for the first of {1, 2, 1} gives {2, 2,
    // 1}.
    for (std::size_t i = first; i < last; ++i)
        if (groupedInThrees || choice == kSwitchInterlock || types[i] == kSwitchInterlock) types[i] = choice;
    // Needed for the ungrouped case in which neither the old nor the new type is Interlock, since
    // the loop then skips the picked switch.
    types[static_cast<std::size_t>(index)] = choice;
}

std::optional<int> SwitchSettingFor(std::string_view type, const std::vector<int>& types) {
    if (types.empty()) return std::nullopt;
    // This must follow the empty check, because the comparison reads the first element.
    if (!std::all_of(types.begin(), types.end(), [&](int t) { return t == types.front(); }))
        return kSwitchesMixed;
    switch (types.front()) {
        case kSwitchMomentary:
            return kSwitchMomentary;
        case kSwitchToggle:
            // Twelve toggles on a "12SW/12LED" are stored as 255, while twelve Interlocks there
            // are stored as 3.
            return (type == "12SW/12LED" || type == "12SW/24LED") ? kSwitchesOwnKind : kSwitchToggle;
        case kSwitchInterlock:
            return type == "3SW/3LEDx6" ? kSwitchesOwnKind : kSwitchInterlock;
        default:
            return std::nullopt;
    }
}

DisplayModule::DisplayModule(int cabinet, int slot, db::Session& session) : session_(session) {
    loaded_.module = ReadRailModule(cabinet, slot, IsDisplayType, session_);
    loaded_.layout = DisplayLayoutFor(loaded_.module.type);
    const int param1 = loaded_.module.param1.value_or(0);
    // Only 10 sends the read to the blob; for other values the module row alone decides, and a
    // missing "Param 1" counts as 0, which leaves the switches without a type.
    if (param1 == kSwitchesMixed) {
        auto q =
            SelectBound("TAV_WORK",
                        "SELECT \"Switches\" FROM \"DISPLAY.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot "
                        "Position\" = ?2",
                        {cabinet, slot}, session_);
        if (!q->IsEmpty() && !q->Fields(0).IsNull())
            loaded_.switchTypes = UnpackSwitchTypes(q->Fields(0).AsBytes(), loaded_.layout.switches);
        else  // mixed without its row: the type's own kind stands in, so nothing is shown undefined
            loaded_.switchTypes = UniformSwitchTypes(loaded_.module.type, kSwitchesOwnKind);
    } else {
        loaded_.switchTypes = UniformSwitchTypes(loaded_.module.type, param1);
    }
    auto labels = SelectBound("TAV_WORK",
                              "SELECT " + ofield::kDeviceAddress + ", " + ofield::kLabelText +
                                  " FROM \"OBJECT.DB\" WHERE " + ofield::kCabinetNumber + " = ?1 AND " +
                                  ofield::kSlotPosition + " = ?2 AND " + ofield::kFunctionFlag +
                                  " = 'A' AND " + ofield::kDeviceAddress + " > 0 AND " +
                                  ofield::kDeviceAddress + " <> 128 ORDER BY " + ofield::kDeviceAddress,
                              {cabinet, slot}, session_);
    for (; !labels->Eof(); labels->Next()) {
        const int address = IntField(*labels, 0);
        (address < 128 ? loaded_.switchLabels : loaded_.ledLabels).push_back(labels->Fields(1).AsString());
    }
}

void DisplayModule::Save(const std::vector<int>& switchTypes, const std::vector<std::string>& switchLabels,
                         const std::vector<std::string>& ledLabels) {
    const RailModuleRow& m = loaded_.module;
    const std::optional<int> setting = SwitchSettingFor(m.type, switchTypes);
    db::Transaction tx(session_, WorkTableFiles({"DOV.DB", "DISPLAY.DB", "OBJECT.DB"}, session_));
    // Without a setting, as for a "24LED" with its empty switch list, the row keeps the "Param 1"
    // it has.
    if (setting) WriteRailModuleParams(m, setting, m.param2, session_);
    // Only a module whose row says "mixed" has a DISPLAY.DB row; uniform settings drop it.
    ExecBoundSql("TAV_WORK",
                 "DELETE FROM \"DISPLAY.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2",
                 {m.cabinet, m.slot}, session_);
    if (setting == kSwitchesMixed)
        ExecBoundSql(
            "TAV_WORK",
            "INSERT INTO \"DISPLAY.DB\" (\"Cabinet Number\", \"Slot Position\", \"Switches\") VALUES "
            "(?1, ?2, ?3)",
            {m.cabinet, m.slot, Value(db::Bytes(PackSwitchTypes(switchTypes)))}, session_);
    // The points take the labels in address order, switches below 128 and LEDs above it.
    auto q = SelectBound("TAV_WORK",
                         "SELECT " + ofield::kDeviceAddress + " FROM \"OBJECT.DB\" WHERE " +
                             ofield::kCabinetNumber + " = ?1 AND " + ofield::kSlotPosition + " = ?2 AND " +
                             ofield::kFunctionFlag + " = 'A' AND " + ofield::kDeviceAddress + " > 0 AND " +
                             ofield::kDeviceAddress + " <> 128 ORDER BY " + ofield::kDeviceAddress,
                         {m.cabinet, m.slot}, session_);
    // The new labels are collected first and written after the query has been walked, so rows do
    // not change under the open cursor.
    std::vector<std::pair<int, std::string>> updates;
    std::size_t sw = 0, led = 0;
    for (; !q->Eof(); q->Next()) {
        const int address = IntField(*q, 0);
        // Each list advances on its own counter, so labels pair with points by order, not by
        // address value. Surplus labels are ignored, and points beyond the end of a list keep the
        // label they have.
        if (address < 128 && sw < switchLabels.size())
            updates.emplace_back(address, RailLabel(switchLabels[sw++]));
        else if (address > 128 && led < ledLabels.size())
            updates.emplace_back(address, RailLabel(ledLabels[led++]));
    }
    core::ObjectRowWriter objects("TAV_WORK", session_);
    for (const auto& [address, label] : updates)
        objects.Change({.cabinet = m.cabinet, .slot = m.slot, .address = address, .functionFlag = "A"},
                       {.label = label});
    tx.Commit();
    // Done after the commit, so an exception on the way leaves these loaded values as they were.
    loaded_.switchTypes = switchTypes;
    if (setting) loaded_.module.param1 = setting;
}

}  // namespace qor::cabinet
