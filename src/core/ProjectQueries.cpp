/*
 * Looks up rows of the project and library tables by key or filter and turns them into flags,
 * numbers, titles or filter texts, and makes a few updates through Edit and Post. The filter
 * builders only assemble text; the routines that open tables then apply it. The routines share no
 * variables, so what one leaves for another lies in the tables or in a table object the caller
 * passed in. A missing row normally gives a default value, while SetFirstAlarmPseudo and
 * CheckACPowerMonitors also show an error box.
 */
#include "core/ProjectQueries.h"

#include <exception>

#include "core/FieldText.h"
#include "core/HelperLibraryBinding.h"
#include "core/LoopDeviceFields.h"
#include "core/ModuleTypes.h"
#include "core/ObjectKinds.h"
#include "core/ObjectRows.h"
#include "core/PropertyText.h"
#include "core/SharedTableFields.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Filter.h"
#include "platform/db/Query.h"
#include "platform/helper/MessageList.h"
#include "platform/ui/Prompt.h"

namespace qor::core {

namespace ofield = core::objectfield;

namespace okind = core::objectkind;

namespace {

constexpr const char* kWork = "TAV_WORK";
constexpr const char* kGlobal = "TAV_GLOBAL";

std::string QueryNumber(long long n) { return std::to_string(n); }

void ErrorBox(const std::string& text) {
    ui::Prompt().MessageDlg(text, ui::MsgKind::Error, ui::MsgButton::OK);
}

// Opens a caller's table when closed and shows all its rows; otherwise uses a table of its own.
class BorrowedTable {
  public:
    // A caller's table comes back changed: it is open, its filter is off and its cursor stands
    // wherever the lookup left it. The filter has to go, since it could hide the row being looked
    // up.
    BorrowedTable(db::Table* given, std::string_view tableName, db::Session& session)
        : own_(given ? nullptr : std::make_unique<db::Table>(kWork, tableName, session)),
          table_(given ? *given : *own_) {
        if (!table_.Active()) table_.Open();
        if (given) table_.SetFiltered(false);
    }
    db::Table& operator*() { return table_; }
    db::Table* operator->() { return &table_; }

  private:
    // Must stay declared before table_: members are initialised in declaration order, and table_
    // binds to *own_ when no table was given. It stays null for a caller's table, which is
    // therefore never destroyed here.
    std::unique_ptr<db::Table> own_;
    db::Table& table_;
};

}  // namespace

std::string PortType3Or9Filter() {
    return "Port 1 Type = " + QueryNumber(3) + " OR Port 2 Type = " + QueryNumber(3) +
           " OR Port 1 Type = " + QueryNumber(9) + " OR Port 2 Type = " + QueryNumber(9);
}

std::string FirstAlarmPseudoFilter() {
    return "Cabinet Number = " + QueryNumber(255) + " AND Slot Position = " + QueryNumber(0) +
           " AND Device Address = " + QueryNumber(2);
}

std::string FirstSlotFilter(std::string_view railType, int slotProfile) {
    return "RailType = " + db::QuoteFilterText(railType) +
           " AND DOVSlotProfile = " + QueryNumber(slotProfile);
}

std::string AcMonitorFilter(int cabinet) { return "[Monitored Cabinet] = " + QueryNumber(cabinet); }

// A module or object added since the last compile has a blank address until the compile numbers it: a
// blank counts as unassigned, as a negative one does, or a project never compiled would pass for compiled.
std::string UnassignedPointFilter() {
    // The outer parentheses keep the OR together when UnassignedModuleFilter puts another
    // condition in front with "and". Without them a 'None' row with a negative address would match
    // as well.
    return "([DOV Address] IS NULL or [DOV Address] < " + QueryNumber(0) + ")";
}

std::string UnassignedModuleFilter() {
    return "[DOV Type] <> " + db::QuoteFilterText("None") + " and " + UnassignedPointFilter();
}

// Returns 2 at once when the power supply row is missing; the second lookup only matters for a
// cabinet that has it.
int GetCabinetAudioWiringKind(int cabinet, db::Session& session) {
    db::Table dov(kWork, "DOV.DB", session);
    dov.Open();
    // The values follow the primary key of DOV.DB: cabinet, slot, function flag, rail segment,
    // type. The type is part of the key, so another module in slot 3 is not found.
    if (!dov.FindKey({cabinet, 3, "L", 1, moduletype::kPowerSupply})) return 2;
    // Only the existence of a row matters, so the query selects a constant and stops at the first
    // match, whatever slot it is in.
    db::Query heb(kWork,
                  "SELECT 1 FROM \"DOV.DB\" WHERE " + dovfield::kCabinetNumber + " = ?1 AND " +
                      dovfield::kDovType + " = ?2 LIMIT 1",
                  session);
    db::BindValues(heb, {cabinet, moduletype::kAudioSource});
    heb.Open();
    return heb.IsEmpty() ? 1 : 2;
}

bool AnyPortOfType3Or9(std::string_view databaseName, db::Session& session) {
    db::Table cab(databaseName, "CABINET.DB", session);
    // With the filter on, IsEmpty answers for the matching cabinets only; one port of either type
    // on one cabinet is enough.
    cab.SetFilter(PortType3Or9Filter());
    cab.SetFiltered(true);
    cab.Open();
    return !cab.IsEmpty();
}

// Finds the one point, loads its message as a list of lines, changes the fourth and writes the
// whole list back. Standard exceptions from any step, the port check included, end in the error
// box and false.
bool SetFirstAlarmPseudo(std::string_view databaseName, db::Session& session) {
    try {
        db::Table obj(databaseName, "OBJECT.DB", session);
        obj.SetFilter(FirstAlarmPseudoFilter());
        obj.SetFiltered(true);
        obj.Open();
        obj.First();
        if (obj.Eof()) {
            ErrorBox(
                "SetFirstAlarmPseudo: Unable to find object\rCabinet = 255, Slot = 0, Device = 2\rAborting.");
            return false;
        }
        helper::MsgStringList list;
        LoadQTavMsgStringList(list, obj, "Message");
        obj.Edit();
        // Pads a short message so that index 3 exists: a message of two lines becomes four, the
        // third one empty. Lines after the fourth are kept.
        if (list.size() < 4) list.resize(4);
        // The ports are read from the same database as the point, not from the work directory by
        // default.
        list[3] = AnyPortOfType3Or9(databaseName, session) ? "!!!!" : "";
        SaveQTavMsgStringList(list, obj, "Message");
        obj.Post();
        return true;
    } catch (const std::exception&) {
        ErrorBox("SetFirstAlarmPseudo: Unable to update point text for\r\"" + std::string(databaseName) +
                 "\"\rAborting.");
        return false;
    }
}

// Derives the loop from the address, because the MODULE.DB key needs it. Address 130 gives loop 1
// and 400 gives loop 2; 300 lies between the ranges and returns false before a table is opened.
bool IsCrvaIOModuleAddress(int cabinet, int slot, int address, db::Table* table,
                           std::string_view functionFlag, db::Session& session) {
    if (functionFlag != "L") return false;
    int loop = 0;
    if (address >= 126 && address <= 250)
        loop = 1;
    else if (address >= 376 && address <= 500)
        loop = 2;
    else
        return false;
    BorrowedTable module(table, "MODULE.DB", session);
    // The key takes the full address, not one counted from the start of the loop, and the loop
    // number comes after it.
    if (!module->FindKey({cabinet, slot, address, loop, "L"})) return false;
    const std::string model = module->FieldByName(modulefield::kModel).AsString();
    return model == "CRVA-MIO" || model == "CRVA-IO";
}

bool IsLoopDeviceIOModel(int cabinet, int slot, int address, db::Table* table, db::Session& session) {
    // Lower addresses are answered without touching the table, so a caller's table keeps its
    // filter and cursor in that case.
    if (address < 1001) return false;
    BorrowedTable devices(table, "LOOPDEVICE.DB", session);
    if (!devices->FindKey({cabinet, slot, address})) return false;
    const std::int64_t model = devices->FieldByName("ModelId").AsInteger();
    return model == 3225024 || model == 3225025;
}

int GetGroupActivationEvent(int groupAddress, int groupKind, db::Session& session) {
    const char* tableName = groupKind == 27 ? "AND.DB" : groupKind == 28 ? "MATRX.DB" : nullptr;
    if (!tableName) return 0;
    db::Table t(kWork, tableName, session);
    t.Open();
    if (!t.FindKey({groupAddress})) return 0;
    // The added 1 keeps 0 free for "no such group": a stored event of 0 returns 1.
    return static_cast<int>(t.FieldByName("Activation Event").AsInteger()) + 1;
}

// The type range includes both ends and relies on the numeric order of the object kinds, so a kind
// numbered between them is excluded too.
bool IsOtherKey(bool labelEdit, int address, int tavIndex) {
    if (labelEdit || address == 0) return false;
    return !((tavIndex >= okind::kCardReader && tavIndex <= okind::kKeypadDisplay) ||
             tavIndex == okind::kMessage);
}

bool HasDefaultPseudoText(int cabinet, int address, int tavIndex, bool labelEdited) {
    // Decided before the other tests, so cabinet 255 gives true even with an edited label or
    // address 0.
    if (cabinet == 255) return true;
    if (labelEdited || address == 0) return false;
    // Each range covers every number between its ends. Renumbering a kind, or adding one inside a
    // range, changes the answer for it.
    const bool excluded = (tavIndex >= okind::kAnd && tavIndex <= okind::kGuardPatrol) ||
                          (tavIndex >= okind::kService && tavIndex <= okind::kPartition) ||
                          (tavIndex >= okind::kCardReader && tavIndex <= okind::kKeypadDisplay) ||
                          tavIndex == okind::kMessage || tavIndex == okind::kLogicalOutput;
    return !excluded;
}

// A missing cabinet or module row is no error: its texts stay empty and the title is still built.
std::string GetModuleReportTitle(std::string_view project, std::string_view version, int cabinet, int slot,
                                 db::Session& session) {
    std::string cabinetLabel, dovType, dovLabel;
    db::Table cab(kWork, "CABINET.DB", session);
    cab.Open();
    if (cab.FindKey({cabinet})) cabinetLabel = cab.FieldByName(cabinetfield::kCabinetLabel).AsString();
    db::Table dov(kWork, "DOV.DB", session);
    dov.Open();
    // Searches by three fields instead of the full key, since the rail segment and the type are
    // not known here.
    if (dov.Locate("Cabinet Number;Slot Position;Function Flag", {cabinet, slot, "L"})) {
        dovType = dov.FieldByName(dovfield::kDovType).AsString();
        dovLabel = dov.FieldByName(dovfield::kDovLabel).AsString();
    }
    return ModuleReportTitle(project, version, cabinetLabel, dovType, dovLabel);
}

std::string ModuleReportTitle(std::string_view project, std::string_view version,
                              std::string_view cabinetLabel, std::string_view dovType,
                              std::string_view dovLabel) {
    // For example, project P1, version 2, cabinet Lobby, type T and label Main give "Project: P1
    // Version: 2   Cabinet: Lobby   T: Main". The colon after the type stays even when type and
    // label are empty.
    return "Project: " + std::string(project) + "   Version: " + std::string(version) +
           "   Cabinet: " + std::string(cabinetLabel) + "   " + std::string(dovType) + ": " +
           std::string(dovLabel);
}

std::string GetPrefabDeviceName(int tavIndex, int ccuIndex, db::Table& dataSet) {
    try {
        // A table opened here stays open for the caller, so repeated lookups do not open it again.
        if (!dataSet.Active()) dataSet.Open();
        if (!dataSet.Locate("Tav_Index;CCU_Index", {tavIndex, ccuIndex})) return "";
        return dataSet.FieldByName("Prefab_Device").AsString();
    } catch (const std::exception&) {
        return "";
    }
}

// Follows each card reader or keypad display from its object row to the module's sequence number
// in KEL_3.DB, and from there to its row in KEL_DEVICE.DB. Objects without a match at either step
// are skipped, and no rows are added.
void CopyKelDeviceLabels(db::Session& session) {
    db::Table obj(kWork, "OBJECT.DB", session);
    obj.SetFilter(
        std::string(FilterField(objectfield::kTavIndex)) + " = " + QueryNumber(kCardReaderTavIndex) + " or " +
        std::string(FilterField(objectfield::kTavIndex)) + " = " + QueryNumber(kKeypadDisplayTavIndex));
    obj.SetFiltered(true);
    obj.Open();
    db::Table kel(kWork, "KEL_3.DB", session);
    kel.Open();
    db::Table dev(kWork, "KEL_DEVICE.DB", session);
    dev.Open();
    for (obj.First(); !obj.Eof(); obj.Next()) {
        const auto cabinet = obj.FieldByName(ofield::kCabinetNumber).AsInteger();
        const auto slot = obj.FieldByName(ofield::kSlotPosition).AsInteger();
        if (!kel.FindKey({cabinet, slot})) continue;
        const auto seq = kel.FieldByName("DOV_SEQ_NO").AsInteger();
        // The device index is the address divided by 100 with the remainder dropped: 300 and 399
        // both give 3. Objects that share an index write to the same row, and the last one read
        // wins.
        if (!dev.FindKey({seq, obj.FieldByName(ofield::kDeviceAddress).AsInteger() / 100})) continue;
        dev.Edit();
        dev.FieldByName("DEV_LABEL_STR").SetAsString(obj.FieldByName(ofield::kLabelText).AsString());
        dev.Post();
    }
}

// From level 2 on, one type is accepted whole and the lower ones only where the table index is not
// 17. At level 3 an LPC20 row with index 17 is refused, while at level 1 it is accepted.
// GetLoopCardDatabaseTypeFilter states the same rules in the table filter's notation, so change
// both together.
void GetLoopCardDatabaseTypeSQL(int level, std::string& filter) {
    switch (level) {
        case 0:
            filter = "[Database Type] = 'LPC10'";
            break;
        case 1:
            filter = "[Database Type] = 'LPC20'";
            break;
        case 2:
        case 3:
            filter = "([Database Type] = 'LPC30' OR ([Database Type] = 'LPC20' AND [Bab Table Index] <> 17))";
            break;
        case 4:
            // Adjacent literals are joined into one text, so the blank at the end of a piece is
            // what separates the words.
            filter =
                "([Database Type] = 'LPC40' OR (([Database Type] = 'LPC30' OR   [Database Type] = 'LPC20') "
                "AND "
                "[Bab Table Index] <> 17))";
            break;
        case 5:
            filter =
                "([Database Type] = 'LPC50' OR (([Database Type] = 'LPC40' OR   [Database Type] = 'LPC30' OR "
                "  "
                "[Database Type] = 'LPC20') AND [Bab Table Index] <> 17))";
            break;
        default:
            break;
    }
}

void GetLoopCardDatabaseTypeFilter(int level, std::string& filter) {
    switch (level) {
        case 0:
            filter = "Database Type = \"LPC10\"";
            break;
        case 1:
            filter = "Database Type = \"LPC20\"";
            break;
        case 2:
        case 3:
            filter = "(Database Type = \"LPC30\" OR (Database Type = \"LPC20\" AND Bab Table Index <> 17))";
            break;
        case 4:
            filter =
                "(Database Type = \"LPC40\" OR ((Database Type = \"LPC30\" OR   Database Type = \"LPC20\") "
                "AND "
                "Bab Table Index <> 17))";
            break;
        case 5:
            filter =
                "(Database Type = \"LPC50\" OR ((Database Type = \"LPC40\" OR   Database Type = \"LPC30\" OR "
                "  "
                "Database Type = \"LPC20\") AND Bab Table Index <> 17))";
            break;
        default:
            break;
    }
}

// Higher levels add types but also drop some rows of the lower ones: TOLK40 with index 8 passes at
// level 104 and not at 105. From level 103 on the text has an OR outside any parentheses, so a
// caller joining another condition with AND must wrap it first.
void GetTolkDatabaseTypeFilter(int level, std::string& filter) {
    switch (level) {
        case 100:
            filter = "Database Type = \"TOLK\"";
            break;
        case 103:
            filter = "Database Type = \"TOLK\" OR Database Type = \"TOLK30\"";
            break;
        case 104:
            filter =
                "( Database Type = \"TOLK\" AND BAB Table Index <> 6 AND BAB Table Index <> 8 ) OR "
                "Database Type = \"TOLK30\" OR Database Type = \"TOLK40\"";
            break;
        case 105:
            filter =
                "( Database Type = \"TOLK\" AND BAB Table Index <> 6 AND BAB Table Index <> 8 ) OR "
                "Database Type = \"TOLK30\" OR ( Database Type = \"TOLK40\" AND BAB Table Index <> 8 ) OR "
                "Database Type = \"TOLK50\"";
            break;
        default:
            break;
    }
}

int GetXMLPropertyInt(db::Table& table, std::string_view fieldName, std::string_view propertyName,
                      std::string_view rootName) {
    TDeviceXMLAgent agent;
    // The property is declared as an integer before the text is loaded, and its value then passes
    // as text through TIntObj.
    agent.AddProperty(propertyName, 'I');
    agent.RootName = std::string(rootName);
    agent.SetXML(table.FieldByName(fieldName).AsString());
    std::int32_t v = 0;
    TIntObj parsed;
    parsed.SetAsText(agent.GetValue(propertyName));
    v = parsed.Value;
    return v;
}

void SetXMLPropertyInt(db::Table& table, std::string_view fieldName, std::string_view propertyName, int value,
                       std::string_view rootName) {
    TDeviceXMLAgent agent;
    agent.AddProperty(propertyName, 'I');
    agent.RootName = std::string(rootName);
    agent.SetValue(propertyName, std::to_string(value));
    // A row the caller is already editing or inserting is left in that state. The Post below then
    // also stores the caller's other pending changes to the row.
    if (table.State() != db::DataSetState::Edit && table.State() != db::DataSetState::Insert) table.Edit();
    table.FieldByName(fieldName).SetAsString(agent.GetXML());
    table.Post();
}

bool HasUnassignedModuleAddresses(db::Session& session) {
    auto any = [&](const char* tableName, const std::string& filter) {
        db::Table t(kWork, tableName, session);
        t.SetFilter(filter);
        t.SetFiltered(true);
        t.Open();
        return !t.IsEmpty();
    };
    // The objects are searched only when no module matches.
    return any("DOV.DB", UnassignedModuleFilter()) || any("OBJECT.DB", UnassignedPointFilter());
}

int GetFirstSlotNumber(std::string_view railType, int slotProfile, db::Session& session) {
    db::Table t(kGlobal, "FirstSlot.DB", session);
    t.SetFilter(FirstSlotFilter(railType, slotProfile));
    t.SetFiltered(true);
    t.Open();
    t.First();
    // This covers both an unknown rail type and a known one without this profile. If several rows
    // match, the first in table order counts.
    if (t.Eof()) return 4;
    return static_cast<int>(t.FieldByName("FirstSlotNo").AsInteger());
}

// Goes through the cabinets and, for each, removes its monitor row, refreshes it from the matching
// object, or reports it missing. Changes made for earlier cabinets remain when a later one makes
// the result false.
bool CheckACPowerMonitors(db::Session& session) {
    db::Table dov(kWork, "DOV.DB", session);
    dov.Open();
    db::Table obj(kWork, "OBJECT.DB", session);
    obj.SetFilter(std::string(FilterField(objectfield::kTavIndex)) + " = " +
                  QueryNumber(kAcPowerMonitorTavIndex));
    obj.SetFiltered(true);
    obj.Open();
    db::Table mon(kWork, "ACMONITORS.DB", session);
    mon.Open();
    db::Table cab(kWork, "CABINET.DB", session);
    cab.Open();
    for (cab.First(); !cab.Eof(); cab.Next()) {
        const auto cabinet = cab.FieldByName(cabinetfield::kCabinetNumber).AsInteger();
        bool ownPowerSupply = false;
        // Any type but "None" in slot 3 counts; the module need not be a particular power supply.
        // Without a row the flag stays false.
        if (dov.Locate(std::string(FieldList(dovfield::kCabinetNumber, dovfield::kSlotPosition,
                                             dovfield::kFunctionFlag)),
                       {cabinet, 3, "L"}))
            ownPowerSupply = dov.FieldByName(dovfield::kDovType).AsString() != "None";
        // The filter is replaced for each cabinet on the open table, and First then moves to a row
        // that matches the new one.
        mon.SetFilter(AcMonitorFilter(static_cast<int>(cabinet)));
        mon.SetFiltered(true);
        mon.First();
        if (mon.Eof()) continue;
        // An annunciator cabinet keeps its monitor row even with slot 3 filled; any other cabinet
        // with a module there loses it.
        if (cab.FieldByName(cabinetfield::kCabinetType).AsString() != moduletype::kAnnunciatorSeries &&
            ownPowerSupply) {
            mon.Delete();
            continue;
        }
        // The objects are filtered to AC power monitors, so a point of another type at the same
        // address does not count as a match.
        if (obj.Locate(
                "Cabinet Number;Slot Position;Device Address",
                {mon.FieldByName("Cabinet Number").AsValue(), mon.FieldByName("Slot Position").AsValue(),
                 mon.FieldByName("Device Address").AsValue()})) {
            mon.Edit();
            // Brings over the address the object has now, replacing the one in the monitor row.
            mon.FieldByName("DOV Address").SetValue(obj.FieldByName(ofield::kDovAddress).AsValue());
            mon.Post();
            continue;
        }
        // The row points at no existing monitor object, so it is removed before the message. The
        // check ends here, leaving the remaining cabinets unexamined in this run.
        mon.Delete();
        ErrorBox("AC Power Monitoring required for Cabinet Labeled: " +
                 cab.FieldByName(cabinetfield::kCabinetLabel).AsString() +
                 "\n\rCorrect this problem in Cabinet Configuration!");
        return false;
    }
    return true;
}

}  // namespace qor::core
