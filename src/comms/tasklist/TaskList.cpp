// The task list's rows, filter, counters, actions, settings and the checks before a session.
#include "comms/tasklist/TaskList.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <type_traits>

#include "comms/session/CabinetVersions.h"
#include "core/CodeVersions.h"
#include "core/CommonRoutines.h"
#include "core/CommunicationsPort.h"
#include "core/ModuleTypes.h"
#include "core/ObjectKinds.h"
#include "core/ObjectRows.h"
#include "core/PanelBuildOutput.h"
#include "core/Preferences.h"
#include "core/ProjectData.h"
#include "core/RuleCompileOutput.h"
#include "core/SharedTableFields.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/helper/AsciiText.h"
#include "platform/ini/IniFile.h"
#include "platform/log/Log.h"
#include "platform/paths/Paths.h"
#include "platform/ui/Prompt.h"

namespace qor::comms {

namespace asmfield = core::asmfield;
namespace ofield = core::objectfield;
namespace okind = core::objectkind;
namespace actversfield = core::actversfield;
namespace soundmsgfield = core::soundmsgfield;
namespace dovfield = core::dovfield;
namespace cabinetfield = core::cabinetfield;

namespace {

using helper::EqualsNoCase;
using helper::UpperAscii;
namespace mt = core::moduletype;

bool ContainsNoCase(std::string_view text, std::string_view part) {
    return UpperAscii(text).find(UpperAscii(part)) != std::string::npos;
}

// Turns a filter box into the stored module types it stands for, so Passes and CountsFor share one
// list. The two loop boxes take their types from the names passed in, the first two for one box
// and the last two for the other; the remaining boxes use fixed types.
std::vector<std::string> TypeBoxValues(int box, const SingleLoopNames& n) {
    switch (box) {
        case kBoxTolk:
            return {std::string(mt::kTolk)};
        case kBoxTolk1:
            return {std::string(mt::kTolk1)};
        case kBoxHeb:
            return {std::string(mt::kAudioSource)};
        case kBoxCpu:
            return {std::string(mt::kCpu), std::string(mt::kCpu1), std::string(mt::kCpu3),
                    std::string(mt::kAnnunciatorCpu)};
        case kBoxVun:
            return {std::string(mt::kVunSingle), std::string(mt::kVunDual)};
        case kBoxLoop:
            return {n.names[0], n.names[1]};
        case kBoxLoopNewer:
            return {n.names[2], n.names[3]};
        case kBoxParlon:
            return {std::string(mt::kDialer), std::string(mt::kPagingDialer),
                    std::string(mt::kPagingVoiceDialer)};
        case kBoxKel:
            return {std::string(mt::kAccessController)};
        case kBoxVyro:
            return {std::string(mt::kVyroDevice)};
        // A box number without a case of its own lands here as well, so a new box needs its own
        // case or it will act as a second Plavex box.
        default:
            return {std::string(mt::kPlavex)};
    }
}

// Whether a row's type is one of a box's: exactly, as the tables store module types, except a card
// reader's or a keypad display's, whose rows carry either spelling ("Vyro" or "VYRO").
bool IsBoxType(std::string_view rowType, std::string_view boxType) {
    return mt::IsAccessDevice(boxType) ? mt::SameLetters(rowType, boxType) : rowType == boxType;
}

// Whether a row's type counts for a box (the counters ignore case; the CPU and dialer boxes count by part).
bool CountsFor(int box, std::string_view t, const SingleLoopNames& n) {
    if (box == kBoxCpu) return ContainsNoCase(t, "CPU");
    if (box == kBoxParlon) return ContainsNoCase(t, mt::kDialer);
    for (const auto& v : TypeBoxValues(box, n))
        if (EqualsNoCase(t, v)) return true;
    return false;
}

// The text of a code in a lookup's map; empty for a code it lacks, or none.
template <typename Key>
std::string LookupText(const std::map<Key, std::string>& texts, const std::optional<Key>& key) {
    // A missing key is sent down the same path as an unknown code, so the end iterator is tested
    // below and never dereferenced.
    const auto it = key ? texts.find(*key) : texts.end();
    return it == texts.end() ? std::string() : it->second;
}

// A row's code as a lookup takes it: none where the field is NULL, which no text names.
std::optional<int> CodeOf(db::Query& q, int field, int value) {
    return q.Fields(field).IsNull() ? std::nullopt : std::optional<int>(value);
}

constexpr const char* kNoTasks = "No download / upload tasks have been selected!";

}  // namespace

TfmXCPUILogic::TfmXCPUILogic(db::Session& session) : session_(session), names_(CurrentSingleLoopNames()) {}

// Any index outside 0 to 5 gives 9600, the same rate as index 3, so a caller cannot tell a bad
// index from that choice.
int TfmXCPUILogic::BaudOfIndex(int index) {
    static constexpr int kBauds[] = {1200, 2400, 4800, 9600, 19200, 38400};
    return index >= 0 && index < 6 ? kBauds[index] : 9600;
}

// Searches through BaudOfIndex so that both directions share one table; 19200 gives 4. A rate not
// in the table gives -1, which BaudOfIndex would turn back into 9600.
int TfmXCPUILogic::IndexOfBaud(int baud) {
    for (int i = 0; i < 6; ++i)
        if (BaudOfIndex(i) == baud) return i;
    return -1;
}

// A missing entry and a file that cannot be read both hide the trace options; only the exception
// is logged, and it does not reach the caller.
bool TfmXCPUILogic::TraceOptionsVisible() {
    try {
        ini::IniFile ini(paths::ConfigFile("TAV.INI"));
        return ini.ReadBool("COM_TRACE", "TRACE_ON", false);
    } catch (const std::exception& e) {
        log::Warning(std::string("TAV.INI cannot be read: ") + e.what());
        return false;
    }
}

// The order matters: the settings supply the project version that Reload compares CPU rows with,
// and the actions must be cleared in the table before Reload reads them, or the list would still
// show the old ones.
void TfmXCPUILogic::Open() {
    LoadCommSettings();
    if (core::TPreference(session_).GetBoolPreference("ClearCommActions")) {
        // Action 0 goes together with a NULL status, the same pair WriteActions stores when an
        // action is taken back.
        core::ChangeTaskRows("TAV_WORK", {}, {.action = 0, .status = db::Value()}, session_);
    }
    Reload();
}

// Fills settings_, saved_ and projectVersion_ from the project's row. Without open project data
// the name and version are empty, the lookup normally finds nothing, and the first row is used
// instead. With an empty table the port and baud still get their defaults further down.
void TfmXCPUILogic::LoadCommSettings() {
    const std::string name = core::ProjectDataExists() ? core::ProjectData().ProjectName : "";
    const std::string version = core::ProjectDataExists() ? core::ProjectData().VersionNumber : "";
    projectVersion_ = version;
    // Clearing first matters for the network mode: it stays without a value when the table lacks
    // the field, and SetNetwork and SaveCommSettings use that to leave the mode alone.
    settings_ = {};
    db::Table t("TAV_WORK", "PV_PROJ.DB", session_);
    t.SetReadOnly(true);
    t.Open();
    bool found = t.Locate("Project Name;Version Number", {name, version});
    if (!found) t.First();  // a work directory holds one project
    if (!t.Eof()) {
        settings_.port = t.FieldByName("Communications Port").AsString();
        settings_.baud = static_cast<int>(t.FieldByName("Communications Baud").AsInteger());
        if (auto* f = t.FindField("Network Download")) settings_.network = f->AsBoolean();
        // The row's own version stands in when the open project gives none; ExpectedVersion and
        // SaveCommSettings both rely on projectVersion_ afterwards.
        if (projectVersion_.empty()) projectVersion_ = t.FieldByName("Version Number").AsString();
    }
    t.Close();
    core::TPreference prefs(session_);
    settings_.port = core::PortInUse(settings_.port, session_);
    // A stored baud of 0 counts as not chosen and takes the user's preferred rate. The table keeps
    // its 0 until something else causes a save.
    if (settings_.baud == 0) settings_.baud = prefs.GetIntPreference("UserDefaultBaudRate");
    // The copy is taken after the defaults are filled in, so a port or baud that came from a
    // default does not look like a change to SetPort and SetBaud.
    saved_ = settings_;
}

// Writes all the settings into the project's row, whichever of them changed, and marks the project
// as modified. The row is found as in LoadCommSettings, falling back to the first one, so both
// work on the same row.
void TfmXCPUILogic::SaveCommSettings() {
    db::Table t("TAV_WORK", "PV_PROJ.DB", session_);
    t.Open();
    const std::string name = core::ProjectDataExists() ? core::ProjectData().ProjectName : "";
    if (!t.Locate("Project Name;Version Number", {name, projectVersion_})) t.First();
    // With no row to write, saved_ keeps its old value, so the next SetPort or SetBaud still sees
    // a difference and tries again.
    if (t.Eof()) return;
    t.Edit();
    // The port in settings_ went through PortInUse when it was loaded, so it is converted again
    // for storage and not written as it stands.
    t.FieldByName("Communications Port").SetAsString(core::ProjectPortText(settings_.port, session_));
    t.FieldByName("Communications Baud").SetAsInteger(settings_.baud);
    // An older project without the field keeps its layout: the mode is then not stored.
    if (settings_.network)
        if (auto* f = t.FindField("Network Download")) f->SetAsBoolean(*settings_.network);
    t.Post();
    saved_ = settings_;
    if (core::ProjectDataExists()) core::ProjectData().Modified = true;
}

// Compares with the last saved port, not the previous one in memory, so choosing the stored port
// again writes nothing and does not mark the project as modified. SetBaud works the same way.
void TfmXCPUILogic::SetPort(const std::string& port) {
    settings_.port = port;
    if (settings_.port != saved_.port) SaveCommSettings();
}

void TfmXCPUILogic::SetBaud(int baud) {
    settings_.baud = baud;
    if (settings_.baud != saved_.baud) SaveCommSettings();
}

// Unlike the port and baud, the mode is saved on each call, even when it has not changed.
void TfmXCPUILogic::SetNetwork(bool network) {
    if (!settings_.network) return;  // the project has no such field
    settings_.network = network;
    SaveCommSettings();
}

// Rebuilds everything the list shows: the code texts, then the rows, then the version tables, then
// each row's expected version and last the filtered view. Each step reads what the earlier ones
// filled, so the order must stay. Actions kept only in memory do not exist here, since
// WriteActions stores them first.
void TfmXCPUILogic::Reload() {
    rows_.clear();
    // The texts of the codes a row shows: small library tables, read once into maps. The rows' statement
    // then reads the work folder's tables alone, and a change of actions shows its rows from these.
    auto readTexts = [&](const char* table, const char* key, const char* text, auto& into) {
        into.clear();
        db::Query t("TAV_GLOBAL",
                    std::string("SELECT \"") + key + "\", \"" + text + "\" FROM \"" + table + "\"", session_);
        t.OpenForEach([&] {
            if (t.Fields(0).IsNull()) return;  // a text without its code names nothing a task row holds
            // The same reader serves maps keyed by number and the database status map, which is
            // keyed by text; the choice is made at compile time because only one of the two
            // assignments compiles for a given map.
            if constexpr (std::is_same_v<std::decay_t<decltype(into)>, std::map<int, std::string>>)
                into[static_cast<int>(t.Fields(0).AsInteger())] = t.Fields(1).AsString();
            else
                into[t.Fields(0).AsString()] = t.Fields(1).AsString();
        });
    };
    readTexts("DATATYPE.DB", "Data Type", "Data Type Desc", dataTypeTexts_);
    readTexts("DLACTION.DB", "Action", "Description", actionTexts_);
    readTexts("DLSTATUS.DB", "Status", "Description", statusTexts_);
    readTexts("STATTYPE.DB", "Database Status", "Database Status Desc", databaseStatusTexts_);
    // Columns are read by position below, from 0 for the cabinet to 17 for the slot's type, so a
    // new column belongs at the end. The left join keeps rows whose cabinet is missing, and the
    // subqueries with LIMIT 1 keep several matching slots or objects from multiplying a task row.
    // The sort is cabinet, slot, device address, data type, module type, function flag.
    db::Query q("TAV_WORK",
                "SELECT AV." + actversfield::kCabinetNumber + ", AV." + actversfield::kSlotPosition +
                    ", AV." + actversfield::kDovType + ", AV." + actversfield::kFunctionFlag +
                    ", "
                    "AV." +
                    actversfield::kDeviceAddress + ", AV." + actversfield::kDataType + ", AV." +
                    actversfield::kAction + ", AV." + actversfield::kStatus + ", AV." +
                    actversfield::kVersion +
                    ", "
                    "AV." +
                    actversfield::kDateOfDownload + ", AV." + actversfield::kDownloadPgmSerialNo + ", AV." +
                    actversfield::kDataCreateSerialNo +
                    ", "
                    "AV." +
                    actversfield::kDatabaseStatus + ", AV." + actversfield::kDatabaseSize + ", CAB." +
                    cabinetfield::kCabinetLabel +
                    ", "
                    "(SELECT D." +
                    dovfield::kDovLabel + " FROM \"DOV.DB\" D WHERE D." + dovfield::kCabinetNumber +
                    " = AV." + actversfield::kCabinetNumber +
                    " AND "
                    "D." +
                    dovfield::kSlotPosition + " = AV." + actversfield::kSlotPosition + " AND D." +
                    dovfield::kFunctionFlag + " = AV." + actversfield::kFunctionFlag +
                    " LIMIT 1), "
                    "(SELECT O." +
                    ofield::kLabelText + " FROM \"OBJECT.DB\" O WHERE O." + ofield::kCabinetNumber +
                    " = AV." + actversfield::kCabinetNumber + " AND O." + ofield::kSlotPosition + " = AV." +
                    actversfield::kSlotPosition + " AND O." + ofield::kDeviceAddress + " = AV." +
                    actversfield::kDeviceAddress + " AND O." + ofield::kFunctionFlag + " = AV." +
                    actversfield::kFunctionFlag +
                    " LIMIT 1), "
                    "(SELECT D." +
                    dovfield::kDovType + " FROM \"DOV.DB\" D WHERE D." + dovfield::kCabinetNumber + " = AV." +
                    actversfield::kCabinetNumber +
                    " AND "
                    "D." +
                    dovfield::kSlotPosition + " = AV." + actversfield::kSlotPosition + " AND D." +
                    dovfield::kFunctionFlag + " = AV." + actversfield::kFunctionFlag +
                    " "
                    "LIMIT 1) "
                    "FROM \"ACTVERS.DB\" AV "
                    "LEFT JOIN \"CABINET.DB\" CAB ON CAB." +
                    cabinetfield::kCabinetNumber + " = AV." + actversfield::kCabinetNumber +
                    " "
                    "ORDER BY 1, 2, 5, 6, 3, 4",
                session_);
    q.OpenForEach([&] {
        TaskRow r;
        r.cabinet = static_cast<int>(q.Fields(0).AsInteger());
        r.slot = static_cast<int>(q.Fields(1).AsInteger());
        r.dovType = q.Fields(2).AsString();
        r.functionFlag = q.Fields(3).AsString();
        r.deviceAddress = static_cast<int>(q.Fields(4).AsInteger());
        r.dataType = static_cast<int>(q.Fields(5).AsInteger());
        r.action = static_cast<int>(q.Fields(6).AsInteger());
        // A NULL status leaves the optional empty, so a row without a status stays distinct from
        // one with status 0. LookupText then gives it no text.
        if (!q.Fields(7).IsNull()) r.status = static_cast<int>(q.Fields(7).AsInteger());
        r.version = q.Fields(8).AsString();
        r.dateOfDownload = q.Fields(9).AsString();
        r.programSerial = q.Fields(10).AsString();
        r.createSerial = q.Fields(11).AsString();
        r.databaseStatus = q.Fields(12).AsString();
        r.databaseSize = q.Fields(13).AsInteger();
        r.cabinetLabel = q.Fields(14).AsString();
        r.dovLabel = q.Fields(15).AsString();
        r.dataTypeLabel = LookupText(dataTypeTexts_, CodeOf(q, 5, r.dataType));
        // Only the row's label is replaced; the text map keeps the wording of the table.
        if (r.dataTypeLabel == "Flash DB") r.dataTypeLabel = "Database";
        r.actionDescription = LookupText(actionTexts_, CodeOf(q, 6, r.action));
        r.statusDescription = LookupText(statusTexts_, r.status);
        r.databaseStatusDescr =
            LookupText(databaseStatusTexts_,
                       q.Fields(12).IsNull() ? std::nullopt : std::optional<std::string>(r.databaseStatus));
        r.labelText = q.Fields(16).AsString();
        const std::string slotType = q.Fields(17).AsString();
        // A CPU row shows the CPU type now set for its slot, which may differ from the one in the
        // task row. dovType itself stays untouched because WriteActions uses it to find the row in
        // the table.
        r.shownType = mt::IsCpu(r.dovType) && mt::IsCpu(slotType) ? slotType : r.dovType;
        rows_.push_back(std::move(r));
    });

    // The sources of the expected versions: small tables, read once into maps.
    cabinetVersions_ = ReadCabinetVersions(session_);
    // A missing table or field is no error: the map stays empty, and ExpectedVersion then gives an
    // empty text for the rows that depend on it. The map is cleared before the table is opened, so
    // versions of an earlier load cannot linger.
    auto readVersions = [&](const char* table, const char* cabField, const char* slotField, const char* field,
                            std::map<std::pair<int, int>, std::string>& into) {
        into.clear();
        db::Table t("TAV_WORK", table, session_);
        if (!t.OpenReadOnlyIfExists()) return;
        auto* c = t.FindField(cabField);
        auto* s = t.FindField(slotField);
        auto* v = t.FindField(field);
        if (!c || !s || !v) return;
        // When several records share a cabinet and slot, the last one read supplies the version.
        for (t.First(); !t.Eof(); t.Next())
            into[{static_cast<int>(c->AsInteger()), static_cast<int>(s->AsInteger())}] = v->AsString();
    };
    readVersions("LPC.DB", "Cabinet Number", "Slot Position", "Version", lpcVersion_);
    readVersions("ASM.DB", asmfield::kCabinetNumber.c_str(), asmfield::kSlotPosition.c_str(),
                 asmfield::kAudioDBVersion.c_str(), asmVersion_);
    readVersions("MC_DOV_SEQ.DB", "CABINET_NO", "SLOT_NO", "Version", parlonVersion_);
    readVersions("KEL_3.DB", "Cabinet_No", "Slot_No", "Version", kelVersion_);
    // This has to come after the maps are filled and before ApplyFilter, which copies the rows
    // into the view; a version set later would be missing from the copies.
    for (auto& r : rows_) r.tavVersion = ExpectedVersion(r);
    ApplyFilter();
}

// The module type picks a prefix and a source for the database version, then the data type picks
// which of them is used. For a kTolk row in cabinet 2, slot 5, data type 0 looks up "ZAS Code
// Version" for cabinet 2, data type 2 looks up "ZAS Boot Version", and data type 1 takes the
// LPC.DB version of cabinet 2, slot 5.
std::string TfmXCPUILogic::ExpectedVersion(const TaskRow& row) const {
    const std::string& t = row.dovType;
    std::string prefix;
    std::string database;
    const std::pair<int, int> at{row.cabinet, row.slot};
    auto from = [&at](const std::map<std::pair<int, int>, std::string>& m) {
        auto it = m.find(at);
        return it == m.end() ? std::string() : it->second;
    };
    if (mt::IsCpu(t)) {
        prefix = "CCU";
        // A CPU's database carries the version of the whole project, not one kept per slot.
        database = projectVersion_;
    } else if (t == mt::kAudioSource) {
        prefix = "ASM";
        database = from(asmVersion_);
    } else if (t == mt::kTolk) {
        prefix = "ZAS";
        database = from(lpcVersion_);
    } else if (names_.IsOlder(t)) {
        prefix = "LPC";
        database = from(lpcVersion_);
    } else if (mt::HasDialerName(t)) {
        prefix = "PARLON";
        database = from(parlonVersion_);
    } else if (t == mt::kAccessController) {
        prefix = "KEL";
        database = from(kelVersion_);
    } else if (mt::IsAccessDevice(t)) {
        // The type itself, as the row spells it, becomes the start of the cabinet field's name.
        prefix = t;
        database = projectVersion_;
    } else if (t == mt::kTolk1) {
        prefix = "TOL1";
        database = from(lpcVersion_);
    } else if (names_.IsNewer(t)) {
        prefix = "QUI1";
        database = from(lpcVersion_);
    } else if (mt::IsVun(t)) {
        prefix = "VUNX";
        database = from(lpcVersion_);
    } else {
        // A type that no branch knows has no expected version, whatever its data type.
        return {};
    }
    auto cabinetField = [&](const std::string& suffix) {
        return CabinetVersion(cabinetVersions_, row.cabinet, prefix + suffix);
    };
    switch (row.dataType) {
        case 0:
            return cabinetField(" Code Version");
        case 1:
            return database;
        case 2:
            return cabinetField(" Boot Version");
        case 3:
            // Data type 3 has a version only for the audio source, and it is the same one its data
            // type 1 gets; other modules give an empty text.
            return prefix == "ASM" ? from(asmVersion_) : std::string();
        default:
            return {};
    }
}

// Only the first 15 characters count, and case matters, so versions that differ from the 16th
// character on get no colour. The bulk choice of differing rows compares the whole text without
// regard to case, so the two can disagree.
bool TfmXCPUILogic::DiffersForColour(const TaskRow& row) {
    return row.tavVersion.substr(0, 15) != row.version.substr(0, 15);
}

void TfmXCPUILogic::SetFilter(const TaskFilter& filter) {
    filter_ = filter;
    ApplyFilter();
}

// True as soon as one data box or type box is off, a single cabinet is chosen, or the status view
// is on. The prefix "Al" stands for the "All Cabinets" entry made by CabinetItems.
bool TfmXCPUILogic::FilterActive() const {
    const bool allData = filter_.applicationCode && filter_.bootloaderCode && filter_.database;
    const bool allTypes = std::all_of(filter_.types.begin(), filter_.types.end(), [](bool b) { return b; });
    return !allData || !allTypes || !filter_.cabinetText.starts_with("Al") || filter_.statusView;
}

// Each test only narrows the list, and a row must pass them all. When all three data boxes are
// ticked the data type is not tested, so a row with a type outside 0 to 3 is shown too; with none
// ticked no row passes.
bool TfmXCPUILogic::Passes(const TaskRow& r) const {
    const auto& f = filter_;
    if (!(f.applicationCode && f.bootloaderCode && f.database)) {
        const bool ok = (f.applicationCode && r.dataType == 0) || (f.bootloaderCode && r.dataType == 2) ||
                        (f.database && (r.dataType == 1 || r.dataType == 3));
        if (!ok) return false;
    }
    // With every box ticked the test is skipped, so a module type that belongs to no box still
    // shows. It disappears as soon as one box is cleared.
    if (!std::all_of(f.types.begin(), f.types.end(), [](bool b) { return b; })) {
        bool ok = false;
        for (int box = 0; box < kTypeBoxes && !ok; ++box)
            if (f.types[static_cast<std::size_t>(box)])
                for (const auto& v : TypeBoxValues(box, names_)) ok = ok || IsBoxType(r.dovType, v);
        if (!ok) return false;
    }
    if (!f.cabinetText.starts_with("Al")) {
        int cabinet = -1;
        // Reads the number CabinetItems puts in front of the label: "07 - Lobby" gives "07" and so
        // cabinet 7. A text that is too short or not a number leaves -1.
        if (f.cabinetText.size() >= 2) std::sscanf(f.cabinetText.substr(0, 2).c_str(), "%d", &cabinet);
        if (r.cabinet != cabinet) return false;
    }
    // A row without a status and one with status 0 are both left out.
    if (f.statusView && !(r.status && *r.status > 0)) return false;
    return true;
}

// Builds view_ as copies of the passing rows, with viewRows_ holding at the same position each
// row's index in rows_. If rows 0, 3 and 4 pass, viewRows_ is 0, 3, 4. The two must change
// together, because WriteActions uses viewRows_ to reach the original row.
void TfmXCPUILogic::ApplyFilter() {
    view_.clear();
    viewRows_.clear();
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (Passes(rows_[i])) {
            view_.push_back(rows_[i]);
            viewRows_.push_back(i);
        }
    // A list of changed rows left by WriteActions holds positions in the old view, so it must not
    // outlive the rebuild.
    lastChange_ = {};
}

// Counts over all rows, not the filtered view, so the numbers stay the same while the filter
// changes. Data types 1 and 3 both count as database, and each type box is tested on its own.
TaskCounters TfmXCPUILogic::Counters() const {
    TaskCounters c;
    for (const auto& r : rows_) {
        if (r.dataType == 0) ++c.application;
        if (r.dataType == 2) ++c.bootloader;
        if (r.dataType == 1 || r.dataType == 3) ++c.database;
        for (int box = 0; box < kTypeBoxes; ++box)
            if (CountsFor(box, r.dovType, names_)) ++c.types[static_cast<std::size_t>(box)];
    }
    return c;
}

// Passes depends on the form of these texts: the first entry must begin with "Al", and the others
// with the cabinet number padded to two digits.
std::vector<std::string> TfmXCPUILogic::CabinetItems() const {
    std::vector<std::string> items{"All Cabinets"};
    db::Query q("TAV_WORK",
                "SELECT " + cabinetfield::kCabinetNumber + ", " + cabinetfield::kCabinetLabel +
                    " FROM \"CABINET.DB\" ORDER BY 1",
                session_);
    q.OpenForEach([&] {
        char b[64];
        std::snprintf(b, sizeof b, "%02d - ", static_cast<int>(q.Fields(0).AsInteger()));
        items.push_back(b + q.Fields(1).AsString());
    });
    return items;
}

// The lists must stay in ascending order, since ClickCycle searches them with upper_bound. The
// loop test comes first, so a loop's database row gets action 3 whatever its device address;
// action 4 is kept for other rows with a device address of 1 or more.
std::vector<int> TfmXCPUILogic::OfferedActions(const TaskRow& row) const {
    if (row.dataType == 1 && (names_.IsOlder(row.dovType) || names_.IsNewer(row.dovType)))
        return {0, 1, 2, 3};
    if (row.deviceAddress < 1) return {0, 1, 2};
    return {0, 1, 2, 4};
}

// Stores one action for the given view rows, then brings memory in line. The table is committed
// first, so an exception while writing leaves rows_ and view_ as they were. The indices must be
// valid positions in view_: SetAction checks its own and ApplyBulkAction takes them from the view,
// so nothing is checked here.
void TfmXCPUILogic::WriteActions(const std::vector<std::size_t>& viewIndices, int action) {
    // Emptied before the early return, so a call that changes nothing also reports no changed
    // rows.
    lastChange_ = {.whole = false, .rows = {}};
    if (viewIndices.empty()) return;
    // Choosing any action sets the status back to 1, whatever an earlier session left there;
    // action 0 removes the status altogether.
    const std::optional<int> status = action == 0 ? std::nullopt : std::optional<int>(1);
    {
        db::Transaction tx(session_, {session_.ResolveTablePath("TAV_WORK", "ACTVERS.DB")});
        const core::TaskRowChange change{.action = action,
                                         .status = status ? db::Value(*status) : db::Value()};
        std::vector<core::TaskRowSelection> selections;
        selections.reserve(viewIndices.size());
        for (const std::size_t i : viewIndices) {
            // Six fields together pick out the row in the table, so two tasks of the same slot
            // that differ only in data type or device address are kept apart.
            const TaskRow& r = view_[i];
            selections.push_back({.cabinet = r.cabinet,
                                  .slot = r.slot,
                                  .dovType = r.dovType,
                                  .functionFlag = r.functionFlag,
                                  .dataType = r.dataType,
                                  .deviceAddress = r.deviceAddress});
        }
        core::ChangeTaskRowsOfEach("TAV_WORK", selections, change, session_);
        tx.Commit();
    }
    if (core::ProjectDataExists()) core::ProjectData().Modified = true;

    // Only these two fields and their texts changed: the other rows, tens of thousands in a large project,
    // are not read again.
    const std::string actionText = LookupText(actionTexts_, std::optional<int>(action)),
                      statusText = LookupText(statusTexts_, status);
    auto change = [&](TaskRow& r) {
        r.action = action;
        r.status = status;
        r.actionDescription = actionText;
        r.statusDescription = statusText;
    };
    // view_ holds copies, so the shown row and its original both need the change; otherwise the
    // next ApplyFilter would bring the old action back. This must run before that rebuild, while
    // the indices still fit view_ and viewRows_.
    for (const std::size_t i : viewIndices) {
        change(view_[i]);
        change(rows_[viewRows_[i]]);
    }
    // The status view shows only rows with a status: the rows it shows change with it.
    if (filter_.statusView)
        ApplyFilter();
    else
        lastChange_.rows = viewIndices;
}

void TfmXCPUILogic::SetAction(std::size_t viewIndex, int action) {
    if (viewIndex >= view_.size()) return;
    WriteActions({viewIndex}, action);
}

// Moves to the next higher offered action and returns to 0 after the last. With 0, 1, 2, 4
// offered, action 2 becomes 4 and 4 becomes 0; a stored 3, which is not offered there, moves on to
// 4.
void TfmXCPUILogic::ClickCycle(std::size_t viewIndex) {
    if (viewIndex >= view_.size()) return;
    const TaskRow& row = view_[viewIndex];
    const auto offered = OfferedActions(row);
    auto it = std::upper_bound(offered.begin(), offered.end(), row.action);
    SetAction(viewIndex, it == offered.end() ? 0 : *it);
}

// Works on the filtered view only, so hidden rows keep their actions. The positions are collected
// first and written in one go, because WriteActions may rebuild the view. The result counts the
// rows chosen, including those that already had the action.
int TfmXCPUILogic::ApplyBulkAction(BulkAction command) {
    std::vector<std::size_t> take;
    int action = 0;
    for (std::size_t i = 0; i < view_.size(); ++i) {
        const TaskRow& r = view_[i];
        bool yes = true;
        switch (command) {
            case BulkAction::AllNone:
                action = 0;
                break;
            case BulkAction::AllDownload:
                action = 1;
                break;
            case BulkAction::AllVersionRequest:
                action = 2;
                break;
            case BulkAction::AllUpload:
                action = 3;
                yes = (r.dataType == 1 && names_.IsOlder(r.dovType)) || names_.IsNewer(r.dovType) ||
                      mt::IsVun(r.dovType);
                break;
            case BulkAction::AllDiffDownload:
                action = 1;
                // Compares the whole versions without regard to case; a row with no expected
                // version counts as different as soon as its module has reported one.
                yes = !EqualsNoCase(r.tavVersion, r.version);
                break;
            case BulkAction::RemoveAllDevicesFromQKEL:
                action = 4;
                yes = r.dataType == 1 && mt::IsAccessDevice(r.dovType);
                break;
        }
        if (yes) take.push_back(i);
    }
    WriteActions(take, action);
    return static_cast<int>(take.size());
}

// Gives a code, not a count: 2 when nothing is marked, 1 when the user cancels, 0 to go on. It
// reads the table and not the view, so tasks hidden by the filter count too.
int TfmXCPUILogic::CountPendingTasks(bool singleStep) {
    int n = 0, m = 0;
    db::Query q(
        "TAV_WORK",
        "SELECT " + actversfield::kDovType + " FROM \"ACTVERS.DB\" WHERE " + actversfield::kAction + " > 0",
        session_);
    q.OpenForEach([&] {
        ++n;
        if (IsNetworkOnlyType(q.Fields(0).AsString())) ++m;
    });
    if (n == 0) return 2;
    // The question comes up only in single-step mode with at least one task whose type needs the
    // network; OK goes on with result 0 and changes no task here.
    if (singleStep && m > 0 &&
        ui::Prompt().MessageDlg(
            "Some selected items cannot be downloaded using the Single-Step mode of "
            "communications.\r\nPress OK to download all other items or Cancel to skip all "
            "downloads.",
            ui::MsgKind::Warning, ui::MsgButton::OKCancel) == ui::ModalResult::Cancel)
        return 1;
    return 0;
}

bool IsWaveRecorded(const std::filesystem::path& workDir, std::string_view fileName) {
    // A message's file name is only ever a name: a separator or ".." would leave the SOUND folder.
    if (fileName.empty() || fileName.find('/') != std::string_view::npos ||
        fileName.find('\\') != std::string_view::npos || fileName.find("..") != std::string_view::npos)
        return false;
    std::ifstream in(workDir / "SOUND" / (std::string(fileName) + ".WAV"), std::ios::binary);
    if (!in) return false;
    std::uint8_t head[36];
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return false;
    // The length of the format chunk, lowest byte first, at offset 16: after the 12-byte RIFF
    // header and the chunk's 4-byte name.
    const std::uint32_t fmtLength =
        static_cast<std::uint32_t>(head[16] | head[17] << 8 | head[18] << 16 | head[19] << 24);
    // The 36 bytes already read cover a format chunk of 16 bytes. A longer one is skipped to its
    // end, so a length of 18 moves on by 2 and the next read starts at the following chunk.
    if (fmtLength != 16) in.seekg(static_cast<std::streamoff>(fmtLength) - 16, std::ios::cur);
    std::uint8_t chunk[8];
    if (!in.read(reinterpret_cast<char*>(chunk), sizeof chunk)) return false;
    // Bytes 4 to 7 hold the length of the chunk after the format; a file whose length there is 0
    // exists but has no sound in it and counts as not recorded.
    return (chunk[4] | chunk[5] << 8 | chunk[6] << 16 | chunk[7] << 24) != 0;
}

// Looks at the unit's first four message objects, keeps the labels with a default prefix, and
// pairs them by position with the unit's sound files in message number order. Labels without a
// recording are added to missing, which is not cleared, so the caller can collect over several
// units. A unit without default messages passes.
bool TfmXCPUILogic::CheckUnitDefaultMessages(int cabinet, int slot, std::vector<std::string>& missing) {
    static constexpr const char* kPrefixes[] = {"Default_Normal_", "Default_Alert_", "Default_Evac_",
                                                "Default_Pre_"};
    std::vector<std::string> labels;
    db::Query o("TAV_WORK",
                "SELECT " + ofield::kLabelText + " FROM \"OBJECT.DB\" WHERE " + ofield::kCabinetNumber +
                    " = ? AND " + ofield::kSlotPosition + " = ? AND " + ofield::kTavIndex + " = " +
                    db::SqlNumber<okind::kMessage> + " ORDER BY " + ofield::kCabinetNumber + ", " +
                    ofield::kSlotPosition + ", " + ofield::kDeviceAddress + ", " + ofield::kFunctionFlag +
                    ", " + ofield::kDovAddress + " LIMIT 4",
                session_);
    db::BindValues(o, {cabinet, slot});
    o.OpenForEach([&] {
        const std::string label = o.Fields(0).AsString();
        for (const char* p : kPrefixes)
            if (label.starts_with(p)) {
                labels.push_back(label);
                break;
            }
    });
    if (labels.empty()) return true;
    std::vector<std::string> files;
    db::Query s("TAV_WORK",
                "SELECT " + soundmsgfield::kFileName + " FROM \"SOUNDMSG.DB\" WHERE " +
                    soundmsgfield::kCabinetNumber + " = ? AND " + soundmsgfield::kSlotPosition +
                    " = ? "
                    "ORDER BY " +
                    soundmsgfield::kMsgNumber + " LIMIT ?",
                session_);
    db::BindValues(s, {cabinet, slot, static_cast<int>(labels.size())});
    s.OpenForEach([&] { files.push_back(s.Fields(0).AsString()); });
    const std::filesystem::path work = core::GetAliasPath("TAV_WORK", session_);
    bool ok = true;
    for (std::size_t i = 0; i < labels.size(); ++i)
        if (i >= files.size() || !IsWaveRecorded(work, files[i])) {
            missing.push_back(labels[i]);
            ok = false;
        }
    return ok;
}

// Checks only audio units whose database is marked for download. Missing recordings are named in
// one message for all units. If the tables cannot be read, the result is also false, which stops
// the download, but then only the log tells why.
bool TfmXCPUILogic::CheckDefaultMessages() {
    std::vector<std::string> missing;
    try {
        std::vector<std::pair<int, int>> units;
        // DISTINCT matters because a unit can have both data type 1 and 3 marked; without it the
        // unit would be checked twice and its labels named twice.
        db::Query q("TAV_WORK",
                    "SELECT DISTINCT " + actversfield::kCabinetNumber + ", " + actversfield::kSlotPosition +
                        " FROM \"ACTVERS.DB\" WHERE " + actversfield::kDovType +
                        " = "
                        "'Q-HEB' AND (" +
                        actversfield::kDataType + " = 1 OR " + actversfield::kDataType + " = 3) AND " +
                        actversfield::kAction + " = 1 ORDER BY 1, 2",
                    session_);
        q.OpenForEach([&] {
            units.emplace_back(static_cast<int>(q.Fields(0).AsInteger()),
                               static_cast<int>(q.Fields(1).AsInteger()));
        });
        // The single results are ignored on purpose of the loop: missing gathers the labels, and
        // it alone decides below.
        for (const auto& [cabinet, slot] : units) CheckUnitDefaultMessages(cabinet, slot, missing);
    } catch (const std::exception& e) {
        log::Warning(std::string("The default messages cannot be checked: ") + e.what());
        return false;
    }
    if (missing.empty()) return true;
    std::string text;
    if (missing.size() == 1) {
        text = "Default message \"" + missing[0] +
               "\" was not recorded. You must record message before download.";
    } else {
        text = "Default messages: ";
        // Puts each name in quotes with commas between, so two labels A and B read "A", "B".
        for (std::size_t i = 0; i < missing.size(); ++i) text += (i ? ", \"" : "\"") + missing[i] + "\"";
        text += " were not recorded. You must record these messages before download.";
    }
    ui::Prompt().MessageDlg(text, ui::MsgKind::Warning, ui::MsgButton::OK);
    return false;
}

// Everything marked for download that is neither type 0 nor type 2 counts as a database, so an
// unfamiliar data type makes PrepareDownload apply its database checks.
bool TfmXCPUILogic::DatabaseDownloadsMarked() {
    bool databases = false;
    db::Query q(
        "TAV_WORK",
        "SELECT " + actversfield::kDataType + " FROM \"ACTVERS.DB\" WHERE " + actversfield::kAction + " = 1",
        session_);
    q.OpenForEach([&] {
        const auto type = q.Fields(0).AsInteger();
        databases = databases || (type != 0 && type != 2);
    });
    return databases;
}

// Runs the checks in order and gives a request only when all of them let the download go on; no
// value means the user has already been told, has cancelled, or an error was logged. Nothing is
// sent from here.
std::optional<SessionRequest> TfmXCPUILogic::PrepareDownload(bool singleStep, bool tracing) {
    const int pending = CountPendingTasks(singleStep);
    if (pending == 2) {
        ui::Prompt().MessageDlg(kNoTasks, ui::MsgKind::Information, ui::MsgButton::OK);
        return std::nullopt;
    }
    if (pending == 1 || !CheckDefaultMessages()) return std::nullopt;
    // Databases built before a compile that stopped half way are of rules the user has since changed; the
    // rules are compiled again first (core/RuleCompileOutput.h). Code goes down all the same.
    // A build that stopped half way left the databases it replaced beside those of the last one; none
    // goes down until a build has run to its end (core/PanelBuildOutput.h).
    const std::filesystem::path work = session_.ResolveDirectory("TAV_WORK");
    const bool whole = core::RuleCompileOutputWhole(work);
    const bool built = core::PanelBuildWhole(work);
    // Changed rules are looked for only when both the compile and the build ran to their end;
    // otherwise the unfinished one is reported and this question would be beside the point.
    const bool rulesChanged = whole && built && core::RulesChangedSinceCompile(work, session_);
    // The table is queried only after one of the checks has found something, and a download of
    // code alone passes without a message.
    if ((!whole || !built || rulesChanged) && DatabaseDownloadsMarked()) {
        if (!whole || !built) {
            ui::Prompt().Beep();
            // When both are unfinished the compile is named.
            ui::Prompt().MessageDlg(
                std::string(!whole ? core::kCompileUnfinishedMessage : core::kBuildUnfinishedMessage),
                ui::MsgKind::Error, ui::MsgButton::OK);
            return std::nullopt;
        }
        const ui::ModalResult answer =
            ui::Prompt().MessageDlg(std::string(core::kRulesChangedDownloadQuestion), ui::MsgKind::Warning,
                                    ui::MsgButton::YesNoCancel);
        if (answer == ui::ModalResult::Yes && compileRules) compileRules();
        // Only No goes on, with the databases as they were built. Yes starts the compile, if a
        // handler is set, and still ends here, so the user has to start the download again
        // afterwards; Cancel just stops.
        if (answer != ui::ModalResult::No) return std::nullopt;
    }
    return SessionRequest{settings_.port, 0, !singleStep, tracing, settings_.baud, -1};
}

bool TfmXCPUILogic::TimeSynchVisible() {
    return core::ProjectDataExists() && core::ProjectData().TimeDifferenceFound;
}

// The project stores the opposite, a wish to skip, so the value is turned round here and in
// SetTimeSynch. Without an open project the box shows unticked and a change to it is dropped.
bool TfmXCPUILogic::TimeSynchChecked() {
    return core::ProjectDataExists() && !core::ProjectData().SkipTimeSynch;
}

void TfmXCPUILogic::SetTimeSynch(bool checked) {
    if (core::ProjectDataExists()) core::ProjectData().SkipTimeSynch = !checked;
}

}  // namespace qor::comms
