// The loop controllers of a family and the choice of one.
#include "comms/diagnostics/ControllerChoice.h"

#include "comms/session/ModuleKinds.h"
#include "core/LoopDeviceFields.h"
#include "core/ObjectRows.h"
#include "core/SharedTableFields.h"
#include "core/Subsystems.h"
#include "platform/db/Query.h"
#include "platform/ui/Prompt.h"

namespace qor::comms::diag {

namespace loopfield = core::loopfield;
namespace ofield = core::objectfield;
namespace dovfield = core::dovfield;
namespace cabinetfield = core::cabinetfield;

// The returned list becomes the IN list of the query in LoadControllers, one placeholder per name.
// Kind 7 has no fixed names here but takes those current at the call, so the length of its list
// can differ between calls. An unknown kind gives an empty list, which LoadControllers answers
// with an empty result.
std::vector<std::string> ControllerTypesOf(int kind) {
    switch (kind) {
        case 7: {
            // Held in one local so that both iterators below come from the same container, which
            // lives until the returned vector is built.
            const auto names = CurrentSingleLoopNames().names;
            return {names.begin(), names.end()};
        }
        case 9:
            return {std::string(core::moduletype::kTolk), std::string(core::moduletype::kTolk1)};
        case 12:
            return {std::string(core::moduletype::kVunSingle), std::string(core::moduletype::kVunDual)};
        default:
            return {};
    }
}

std::vector<ControllerEntry> LoadControllers(int kind, db::Session& session) {
    std::vector<ControllerEntry> out;
    const auto types = ControllerTypesOf(kind);
    // Without this return an unknown kind would run a query with an empty IN list.
    if (types.empty()) return out;
    std::string in;
    // Three types give "?, ?, ?"; the names themselves are bound as parameters below.
    for (std::size_t i = 0; i < types.size(); ++i) in += i ? ", ?" : "?";
    // The LEFT JOIN keeps a controller whose cabinet has no CABINET.DB row; an inner join would
    // drop it from the choice. The columns are read below by position, 0 to 5, so a change to the
    // SELECT list must be repeated there.
    db::Query q("TAV_WORK",
                "SELECT d." + dovfield::kCabinetNumber + ", d." + dovfield::kSlotPosition + ", c." +
                    cabinetfield::kCabinetLabel + ", d." + dovfield::kDovLabel +
                    ", "
                    "d." +
                    dovfield::kDovType + ", d." + dovfield::kDovAddress +
                    " FROM \"DOV.DB\" d LEFT JOIN \"CABINET.DB\" c "
                    "ON c." +
                    cabinetfield::kCabinetNumber + " = d." + dovfield::kCabinetNumber + " WHERE d." +
                    dovfield::kDovType + " IN (" + in + ") ORDER BY d." + dovfield::kCabinetNumber + ", d." +
                    dovfield::kSlotPosition + ", d." + dovfield::kFunctionFlag +
                    ", "
                    "d." +
                    dovfield::kRailSegment + ", d." + dovfield::kDovType,
                session);
    // Parameters count from 1 while the vector counts from 0, hence the shift.
    for (std::size_t i = 0; i < types.size(); ++i) q.SetParam(static_cast<int>(i) + 1, db::Value(types[i]));
    q.OpenForEach([&] {
        ControllerEntry e;
        e.cabinet = static_cast<int>(q.Fields(0).AsInteger());
        e.slot = static_cast<int>(q.Fields(1).AsInteger());
        e.cabinetLabel = q.Fields(2).AsString();
        e.label = q.Fields(3).AsString();
        e.dovType = q.Fields(4).AsString();
        e.address = static_cast<int>(q.Fields(5).AsInteger());
        out.push_back(std::move(e));
    });
    return out;
}

// Each row needs a DOV.DB partner in the same cabinet and slot with function flag 'L', since that
// join is an inner one; the cabinet's label is optional. The entry part is filled from columns 0
// to 5 in the same order as in LoadControllers, the loop settings from columns 6 to 10.
std::vector<LoopControllerRow> LoadLoopControllers(int kind, db::Session& session) {
    std::vector<LoopControllerRow> out;
    // COALESCE makes an unset column count as 0, so a row with neither column set belongs to kind
    // 7. Kinds 7 and 12 exclude each other through the protocol, but kind 9 does not look at the
    // protocol: a row with hard-wired outputs and protocol 2 is listed for both 9 and 12.
    const char* condition =
        kind == 7    ? "NOT COALESCE(l.\"Hardwired Outputs\", 0) AND COALESCE(l.\"Protocol\", 0) <> 2"
        : kind == 9  ? "COALESCE(l.\"Hardwired Outputs\", 0)"
        : kind == 12 ? "l.\"Protocol\" = 2"
                     : nullptr;
    // An unknown kind has no condition to append, and building a string from the null pointer
    // would be undefined behaviour.
    if (!condition) return out;
    // The condition is one of the literals above, so the statement has no parameters to bind.
    db::Query q(
        "TAV_WORK",
        std::string("SELECT l.\"Cabinet Number\", l.\"Slot Position\", c." + cabinetfield::kCabinetLabel +
                    ", d." + dovfield::kDovLabel +
                    ", "
                    "d." +
                    dovfield::kDovType + ", d." + dovfield::kDovAddress +
                    ", l.\"Dual Loop Flag\", l.\"Loop1 Class\", "
                    "l.\"Loop2 Class\", l.\"Loop1 Mapping\", l.\"Loop2 Mapping\" FROM \"LPC.DB\" l "
                    "JOIN \"DOV.DB\" d ON d." +
                    dovfield::kCabinetNumber +
                    " = l.\"Cabinet Number\" AND "
                    "d." +
                    dovfield::kSlotPosition + " = l.\"Slot Position\" AND d." + dovfield::kFunctionFlag +
                    " = 'L' "
                    "LEFT JOIN \"CABINET.DB\" c ON c." +
                    cabinetfield::kCabinetNumber + " = l.\"Cabinet Number\" WHERE ") +
            condition + " ORDER BY l.\"Cabinet Number\", l.\"Slot Position\"",
        session);
    q.OpenForEach([&] {
        LoopControllerRow r;
        r.entry.cabinet = static_cast<int>(q.Fields(0).AsInteger());
        r.entry.slot = static_cast<int>(q.Fields(1).AsInteger());
        r.entry.cabinetLabel = q.Fields(2).AsString();
        r.entry.label = q.Fields(3).AsString();
        r.entry.dovType = q.Fields(4).AsString();
        r.entry.address = static_cast<int>(q.Fields(5).AsInteger());
        // Kind 9 is reported as single loop whatever its "Dual Loop Flag" column holds.
        r.dualLoop = kind != 9 && q.Fields(6).AsBoolean();
        r.loop1Class = q.Fields(7).AsString();
        r.loop2Class = q.Fields(8).AsString();
        r.loop1Mapping = q.Fields(9).AsBoolean();
        r.loop2Mapping = q.Fields(10).AsBoolean();
        out.push_back(std::move(r));
    });
    return out;
}

// Kinds 12 and 9 are settled before the level is looked at; every other kind, not just 7, falls
// through to the level tests. A negative level gives "" here, although BuildLoopControllerTables
// treats all levels below 1 alike.
std::string BabTypeOf(int kind, int level) {
    if (kind == 12) return "VUN";
    if (kind == 9) return "TOLK";  // the type its upload fetches
    if (level == 0) return "LPC10";
    if (level >= 1 && level <= 5) return "LPC20";
    return "";
}

// Reads the TAV_GLOBAL database, unlike the project queries around it, which use TAV_WORK. If an
// index occurs twice for the type, emplace keeps the row delivered first, and the statement sets
// no order between them.
std::map<int, std::string> LoadBabNames(const std::string& databaseType, db::Session& session) {
    std::map<int, std::string> names;
    db::Query q("TAV_GLOBAL",
                "SELECT \"Bab Table Index\", \"Table Name\" FROM \"BAB.DB\" WHERE \"Database Type\" = ?",
                session);
    q.SetParam(1, db::Value(databaseType));
    q.OpenForEach([&] { names.emplace(static_cast<int>(q.Fields(0).AsInteger()), q.Fields(1).AsString()); });
    return names;
}

// The map is keyed by device address alone, which suffices because the query is limited to one
// cabinet and slot. Should two objects share an address, emplace keeps the label that is read
// first.
std::unordered_map<int, std::string> LoadObjectLabels(int cabinet, int slot, db::Session& session) {
    std::unordered_map<int, std::string> labels;
    db::Query q("TAV_WORK",
                "SELECT " + ofield::kDeviceAddress + ", " + ofield::kLabelText +
                    " FROM \"OBJECT.DB\" WHERE " + ofield::kCabinetNumber + " = ? AND " +
                    ofield::kSlotPosition + " = ?",
                session);
    q.SetParam(1, db::Value(static_cast<std::int64_t>(cabinet)));
    q.SetParam(2, db::Value(static_cast<std::int64_t>(slot)));
    // Read in place, without a Value of each cell: the labels are read at every refresh of the status
    // window.
    q.OpenForEachRow([&](const db::Query::RowReader& row) {
        labels.emplace(static_cast<int>(row.AsInteger(0)), std::string(row.AsText(1)));
    });
    return labels;
}

// Loop and serial number must both match exactly. A device stored with address 0 cannot be told
// from a missing one.
int SerialAddresses::Find(int loop, const std::string& serial, bool module) const {
    const auto& map = module ? modules : detectors;
    const auto it = map.find({loop, serial});
    return it == map.end() ? 0 : it->second;
}

// Runs the same statement on both tables. Sorting by address before emplace is what makes the
// lower address win: a serial number listed on loop 1 at addresses 40 and 12 is met at 12 first,
// and the later row is ignored.
SerialAddresses LoadSerialAddresses(int cabinet, int slot, db::Session& session) {
    SerialAddresses out;
    // The pairs hold pointers to the maps, so the loop fills the members of the result itself and
    // not copies.
    for (auto [table, map] : {std::pair{"SENSOR.DB", &out.detectors}, std::pair{"MODULE.DB", &out.modules}}) {
        db::Query q("TAV_WORK",
                    std::string("SELECT " + loopfield::kLoopNumber + ", " + loopfield::kSerialNumber + ", " +
                                loopfield::kDeviceAddress + " FROM \"") +
                        table + "\" WHERE " + loopfield::kCabinetNumber + " = ? AND " +
                        loopfield::kSlotPosition + " = ? ORDER BY " + loopfield::kDeviceAddress + ", " +
                        loopfield::kLoopNumber,
                    session);
        q.SetParam(1, db::Value(static_cast<std::int64_t>(cabinet)));
        q.SetParam(2, db::Value(static_cast<std::int64_t>(slot)));
        // Room for 256 entries up front spares rehashing while loading; it is no upper limit.
        map->reserve(256);
        q.OpenForEachRow([&](const db::Query::RowReader& row) {
            map->emplace(std::make_pair(static_cast<int>(row.AsInteger(0)), std::string(row.AsText(1))),
                         static_cast<int>(row.AsInteger(2)));
        });
    }
    return out;
}

// Without bySerial the serial maps stay empty, so Find on the result gives 0 for every device.
DeviceNames LoadDeviceNames(int cabinet, int slot, bool bySerial, db::Session& session) {
    // Must stand before the loads: it spans up to three SELECTs, so that labels and addresses come
    // from the same state of the database.
    db::ReadScope scope(session);
    DeviceNames names;
    names.labels = LoadObjectLabels(cabinet, slot, session);
    if (bySerial) names.serials = LoadSerialAddresses(cabinet, slot, session);
    return names;
}

// Changes only an existing row; when no row has this cabinet and slot, the UPDATE matches nothing
// and no row is added. The controller's tables are not rebuilt here, that is the work of
// BuildLoopControllerTables.
void StoreLoopSettings(int cabinet, int slot, bool loop1Mapping, bool loop2Mapping, bool loop1ClassA,
                       bool loop2ClassA, db::Session& session) {
    db::Query q("TAV_WORK",
                "UPDATE \"LPC.DB\" SET \"Loop1 Mapping\" = ?, \"Loop2 Mapping\" = ?, \"Loop1 Class\" = ?, "
                "\"Loop2 Class\" = ? WHERE \"Cabinet Number\" = ? AND \"Slot Position\" = ?",
                session);
    q.SetParam(1, loop1Mapping);
    q.SetParam(2, loop2Mapping);
    // The class columns hold a letter, "A" for true and "B" for false; LoadLoopControllers hands
    // the same text back in loop1Class and loop2Class.
    q.SetParam(3, db::Value(std::string(loop1ClassA ? "A" : "B")));
    q.SetParam(4, db::Value(std::string(loop2ClassA ? "A" : "B")));
    q.SetParam(5, db::Value(static_cast<std::int64_t>(cabinet)));
    q.SetParam(6, db::Value(static_cast<std::int64_t>(slot)));
    q.ExecSQL();
}

// The names are the keys by which OpenControllerEditor looks up the window in the subsystem
// registry, so they must match the registered ones.
std::string EditorOf(int kind) {
    switch (kind) {
        case 7:
            return "CorvelEditor";
        case 9:
            return "TolkEditor";
        case 12:
            return "VunEditor";
        default:
            return "";
    }
}

// Replaces everything from an earlier call, including the entries that pointers returned by
// ControllersOf refer to. Fills cabinets_ and cabinetNumbers_ in step, so one index addresses the
// label and the number of the same cabinet.
void TfmSelectLCLogic::SetControllerKind(int kind, std::vector<ControllerEntry> controllers) {
    kind_ = kind;
    controllers_ = std::move(controllers);
    cabinets_.clear();
    cabinetNumbers_.clear();
    caption_ = kind == 7    ? "Select a Corvel Loop Controller for Configuraton"
               : kind == 9  ? "Select a Q-TOLK for Configuraton"
               : kind == 12 ? "Select a Orvane Analog Loop Controller for Configuration"
                            : "";
    for (const auto& c : controllers_) {
        // Only the last number is compared, which relies on sorted input: cabinets 1, 1, 2 give
        // two entries, but 1, 2, 1 would list cabinet 1 twice.
        if (!cabinetNumbers_.empty() && cabinetNumbers_.back() == c.cabinet) continue;
        cabinets_.push_back(c.cabinetLabel);
        cabinetNumbers_.push_back(c.cabinet);
    }
}

// The pointers lead into controllers_ and hold until the next SetControllerKind or the end of this
// object. An index outside the list, such as -1 for no selection, gives an empty result.
std::vector<const ControllerEntry*> TfmSelectLCLogic::ControllersOf(int cabinetIndex) const {
    std::vector<const ControllerEntry*> out;
    if (cabinetIndex < 0 || cabinetIndex >= static_cast<int>(cabinetNumbers_.size())) return out;
    // By the cabinet's number, not its label: two cabinets may share a label too.
    const int cabinet = cabinetNumbers_[static_cast<std::size_t>(cabinetIndex)];
    for (const auto& c : controllers_)
        if (c.cabinet == cabinet) out.push_back(&c);
    return out;
}

// The lookup gives a pointer to the opening function, null when none is registered for the name;
// then the user gets a message and nothing opens.
void OpenControllerEditor(int kind, const ControllerEntry& entry) {
    const auto* open = core::SubsystemRegistry::Program().ModuleSettingsWindow(EditorOf(kind));
    if (!open) {
        ui::Prompt().MessageDlg("The configuration window of this loop controller family is not built yet.",
                                ui::MsgKind::Information, ui::MsgButton::OK);
        return;
    }
    // Cabinet and slot are enough to identify the controller; the label is not passed on because
    // it need not be unique.
    core::SubsystemRegistry::ModuleOpening opening;
    opening.cabinet = entry.cabinet;
    opening.slot = entry.slot;
    (*open)(opening);
}

}  // namespace qor::comms::diag

#include "core/PanelConversions.h"
#include "paneldb/looptables/SingleLoopConverter.h"
#include "paneldb/looptables/TwoLoopConverter.h"

namespace qor::comms::diag {

// The module type decides which rank is asked for, and the rank decides the converter: level 0
// builds with TDLCConv, level 1 and up with TDLCConv2. Both are driven through their common base,
// so the steps after the choice are the same.
int BuildLoopControllerTables(const LoopSettingsBuild& b) {
    const bool newer = KindOfModuleType(b.moduleType, CurrentSingleLoopNames()) == kKindLoopNewer;
    const int level = static_cast<int>(
        core::GetCabinetVersionRank(b.cabinet, newer ? "QUI1" : "LPC", core::moduletype::kCorvelFamily));
    std::unique_ptr<loopdevices::TCrvaConv> conv;
    if (level < 1)
        conv = std::make_unique<paneldb::TDLCConv>(level, loopdevices::TConversionContext::FromProject());
    else
        conv = std::make_unique<paneldb::TDLCConv2>(level, loopdevices::TConversionContext::FromProject());
    // Convert takes no arguments, so the controller and its mapping flags must be in the fields
    // before the call.
    conv->Cabinet = b.cabinet;
    conv->Slot = b.slot;
    conv->Loop1Mapping = b.loop1Mapping;
    conv->Loop2Mapping = b.loop2Mapping;
    conv->Convert();
    // The reinit flags and dualLoop are used only here; without settings they have no effect.
    if (b.settings) conv->ConvertSettings(b.cabinet, b.slot, b.reinitLoop1, b.reinitLoop2, b.dualLoop);
    return level;
}

}  // namespace qor::comms::diag
