// The shared parts of the reports: header texts, entry checks and scratch tables.
#include "reports/ReportFrame.h"

#include <ctime>
#include <functional>
#include <map>
#include <mutex>

#include "core/CommonRoutines.h"
#include "core/ObjectKinds.h"
#include "core/ObjectRows.h"
#include "core/ProjectData.h"
#include "core/SharedTableFields.h"
#include "core/Subsystems.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/log/Log.h"
#include "platform/ui/Prompt.h"
#include "reports/ReportsInternal.h"

namespace qor::reports {

namespace okind = core::objectkind;

namespace ofield = core::objectfield;

std::string ReportContext::HeaderLabel() const {
    return "Project: " + projectName + " Version: " + projectVersion;
}

std::string ReportContext::VersionLabel() const { return appTitle + " Version " + programVersion; }

// With no project data the names stay empty, the market id stays 0 (so IsMarket10 answers false)
// and the font size stays 0. The program version and the time are filled either way, so the
// context can still make a document, whose header label then holds only the captions.
ReportContext OpenProjectContext() {
    ReportContext c;
    if (core::ProjectDataExists()) {
        const auto& p = core::ProjectData();
        c.projectName = p.ProjectName;
        c.projectVersion = p.VersionNumber;
        c.appTitle = p.AppTitle;
        c.marketId = p.Marketplace().MarketplaceID;
        c.languageFontName = p.PrimaryLanguage.Font.Name;
        c.languageFontSize = p.PrimaryLanguage.Font.Size;
    }
    // On Linux this path leads to the executable of the running process, so the version does not
    // depend on where the program is installed.
    c.programVersion = core::GetFileVersionText("/proc/self/exe");
    c.printedAt = ReportTimeText(std::time(nullptr));
    return c;
}

std::string ReportTimeText(std::time_t moment) {
    // localtime_r fills this local structure, where std::localtime would hand out one buffer
    // shared by the whole process.
    std::tm local{};
    localtime_r(&moment, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%m/%d/%Y %I:%M:%S %p", &local);
    return stamp;
}

// Only the header texts, the page settings and the font come from here. The columns, the bands,
// the footer label and the first-page-only switch keep their defaults for the report to set.
ReportDocument NewReport(const ReportContext& context, std::string title, Orientation orientation,
                         bool printIfEmpty) {
    ReportDocument d;
    d.title = std::move(title);
    d.headerLabel = context.HeaderLabel();
    d.versionLabel = context.VersionLabel();
    d.printedAt = context.printedAt;
    d.orientation = orientation;
    d.printIfEmpty = printIfEmpty;
    d.languageFontName = context.languageFontName;
    d.languageFontSize = context.languageFontSize;
    return d;
}

// The width counts digits only, and the sign comes before the zeros: with two digits, 7 gives
// "07", -5 gives "-05" and 123 stays "123".
void AppendPadded(std::string& out, long long value, int digits) {
    // The digits of the magnitude, last first: no text of its own is made for a number.
    char reversed[20];
    // Also the place of the next digit in the array. The largest magnitude, 9223372036854775808,
    // has 19 digits, so the 20 places are enough.
    int count = 0;
    // The negation is done on the unsigned value, because negating the lowest long long as a
    // signed number would overflow. Unsigned arithmetic wraps around and gives its true magnitude.
    auto magnitude =
        value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    // The body runs before the test, so that zero still yields the digit "0".
    do {
        reversed[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) out += '-';
    // The test must come first: a negative difference converted to size_t would ask for an
    // enormous run of zeros.
    if (count < digits) out.append(static_cast<std::size_t>(digits - count), '0');
    while (count > 0) out += reversed[--count];
}

std::string Padded(long long value, int digits) {
    std::string s;
    AppendPadded(s, value, digits);
    return s;
}

std::string PriorityText(long long priority) {
    switch (priority) {
        case 1:
            return "Errors";
        case 2:
            return "Warnings";
        case 3:
            return "Information";
        default:
            return "";
    }
}

// The inverse of PriorityText for 1 to 3. The comparison is exact, so another spelling or case
// gives 0, the same as no priority.
int PriorityValue(std::string_view text) {
    if (text == "Errors") return 1;
    if (text == "Warnings") return 2;
    if (text == "Information") return 3;
    return 0;
}

namespace {

// One row is enough for a yes, which is why the callers' statements end in LIMIT 1. A database
// error is not caught here but goes on to EntryRefusal, which turns it into a refusal.
bool HasRow(db::Session& session, std::string_view sql) {
    db::Query q("TAV_WORK", std::string(sql), session);
    q.Open();
    return !q.IsEmpty();
}

// What the project must hold for an entry to open; a row for every report entry, so that a report added
// without saying what it needs is refused at registration (HasEntryRule) instead of opening on nothing.
struct EntryRule {
    // Whether the project holds what the entry reports; empty: its data never keeps the entry closed.
    std::function<bool(db::Session&)> holdsData;
    // A rule with holdsData needs a message as well: EntryRefusal makes a string of it whenever
    // the check fails, and a string cannot be made from a null pointer. Null is fine only where
    // holdsData is empty.
    const char* message = nullptr;  // shown when it does not
    // Whether the entry asks first whether the rules were compiled: it prints what the compiler assigns.
    bool compiledRules = false;
};

// The closure owns the statement, so the text built for the table may go away. Nothing is queried
// until the entry is checked, and then against the session given at that time.
std::function<bool(db::Session&)> Rows(std::string sql) {
    return [sql = std::move(sql)](db::Session& session) { return HasRow(session, sql); };
}

// The history the program logged for the open project and version.
bool HoldsProjectHistory(db::Session& session) {
    const ReportContext c = OpenProjectContext();
    // The history table is read through the global alias and selected by project, so rows of other
    // projects or of another version of this one do not open the entry.
    db::Query q("TAV_GLOBAL",
                "SELECT 1 FROM \"PREVENT.DB\" WHERE \"Project Name\" = ? AND \"Version\" = ? LIMIT 1",
                session);
    // The name and version are bound as parameters, so an apostrophe in a project name does not
    // end the SQL text.
    q.SetParam(1, db::Value(c.projectName));
    q.SetParam(2, db::Value(c.projectVersion));
    q.Open();
    return !q.IsEmpty();
}

// The table is built on the first call and shared afterwards. The transparent comparison
// std::less<> lets the functions below search with a string_view without making a string for each
// lookup.
const std::map<std::string, EntryRule, std::less<>>& EntryRules() {
    constexpr const char* kNoRules = "There are not any rules in the project.";
    static const std::map<std::string, EntryRule, std::less<>> rules = {
        {"CompileReport",
         {Rows("SELECT 1 FROM \"COEVENT.DB\" LIMIT 1"),
          "There are not any compiler messages in current project."}},
        {"EventHistory1", {HoldsProjectHistory, "There are not any history messages for current project."}},
        {"LogicsReport",
         {Rows("SELECT 1 FROM \"OBJECT.DB\" WHERE " + ofield::kFunctionFlag + " = 'G' LIMIT 1"),
          "There are not any logical groups available."}},
        {"DOVReport",
         {Rows("SELECT 1 FROM \"CABINET.DB\" LIMIT 1"), "There are not any cabinets in current project."}},
        {"ObjectsUnlabeled1",
         {Rows("SELECT 1 FROM \"OBJECT.DB\" WHERE COALESCE(" + ofield::kLabelText + ", '') = '' AND " +
               ofield::kTavIndex + " <> " + db::SqlNumber<okind::kNone> + " LIMIT 1"),
          "There are not any objects without labels."}},
        {"miRulesandLabelsReport", {Rows("SELECT 1 FROM \"RULE.DB\" LIMIT 1"), kNoRules}},
        {"miLabelsInRules", {Rows("SELECT 1 FROM \"RULE.DB\" LIMIT 1"), kNoRules}},
        {"SecurityDevicesnotinaPartition1",
         {Rows("SELECT 1 FROM \"PARTITION.DB\" LIMIT 1"), "This project has no Partitions."}},
        // The loop-device reports print logical addresses, which the rule compiler assigns.
        {"Objects", {{}, nullptr, true}},
        {"BarcodeWork", {{}, nullptr, true}},
        {"DetectorsModules1", {{}, nullptr, true}},
        {"TOLKSensorsModules1", {{}, nullptr, true}},
        {"VUNSensorsModules1", {{}, nullptr, true}},
        // Open whatever the project holds: an empty project gives an empty report, or the report's own
        // window says what is missing.
        {"CabinetsReport", {}},
        {"ProjectConfiguration1", {}},
        {"miObjectsNotInRules", {}},
        {"NQKELBarcodeReport1", {}},
        {"miIOCorrelation", {}},
        {"CentralStationMessageReport1", {}},
        {"miParlonAcctReport", {}},
        {"miParlonCMSAcctReport", {}},
    };
    return rules;
}

}  // namespace

// An entry with an empty rule counts as having one: "CabinetsReport" answers true, while a name
// absent from the table answers false.
bool HasEntryRule(std::string_view entry) { return EntryRules().contains(entry); }

// No value means the entry may open. That is also the answer for a name without a rule, so this
// function does not detect a forgotten rule; HasEntryRule does.
std::optional<std::string> EntryRefusal(std::string_view entry, db::Session& session) {
    const auto& rules = EntryRules();
    const auto it = rules.find(entry);
    if (it == rules.end() || !it->second.holdsData) return std::nullopt;
    try {
        if (it->second.holdsData(session)) return std::nullopt;
    } catch (const db::EDatabaseError& e) {
        // A table the project lacks holds nothing to report.
        log::Warning(std::string("Report entry check: ") + e.what());
    }
    // Reached in two ways: the check found no row, or it failed with a database error. Both show
    // the same message, and only the log tells them apart. Exceptions of other types leave the
    // function.
    return std::string(it->second.message);
}

bool EntryNeedsCompiledRules(std::string_view entry) {
    const auto& rules = EntryRules();
    const auto it = rules.find(entry);
    return it != rules.end() && it->second.compiledRules;
}

// The first check that fails ends the run, so the user meets one message at a time and the project
// is not queried after a refused printer or rules question. A check left empty counts as passed.
// Only the data message is shown here; the callbacks speak for themselves.
bool RunEntryChecks(std::string_view entry, const EntryChecks& checks, db::Session& session) {
    if (checks.printerInstalled && !checks.printerInstalled()) return false;
    if (EntryNeedsCompiledRules(entry) && checks.confirmUncompiled && !checks.confirmUncompiled())
        return false;
    if (const auto refusal = EntryRefusal(entry, session)) {
        ui::Prompt().MessageDlg(*refusal, ui::MsgKind::Information, ui::MsgButton::OK);
        return false;
    }
    return true;
}

// The names are handed out as a shared, constant map. When the file changes a new map takes its
// place in the cache, and a report still holding the old one goes on with it unchanged.
std::shared_ptr<const DeviceTypeNames> LibraryDeviceTypes(db::Session& session) {
    struct Cache {
        std::mutex mutex;
        std::filesystem::path file;
        std::filesystem::file_time_type written{};
        std::uintmax_t size = 0;
        std::shared_ptr<const DeviceTypeNames> names;
    };
    static Cache cache;
    const std::filesystem::path file = session.ResolveTablePath("TAV_GLOBAL", "DEV_TYPE.DB");
    std::error_code ec;
    // The time and size are taken before the table is read. If the file is written during the
    // read, the older stamp is stored with the names, and the next call sees the difference and
    // reads again.
    const auto written = std::filesystem::last_write_time(file, ec);
    const auto size = ec ? 0 : std::filesystem::file_size(file, ec);
    // The lock is held through the read as well, so callers arriving together wait for one read
    // and can then use its result.
    std::lock_guard lock(cache.mutex);
    if (!ec && cache.names && cache.file == file && cache.written == written && cache.size == size)
        return cache.names;
    auto names = std::make_shared<DeviceTypeNames>();
    db::Query q(
        "TAV_WORK",
        "SELECT \"Tav Index\", \"Device Type\" FROM \":TAV_GLOBAL:DEV_TYPE.DB\" ORDER BY \"Tav Index\", "
        "\"CCU Index\"",
        session);
    // try_emplace keeps the first row of an index and ignores the rest. With the rows ordered by
    // CCU Index, an index 12 having rows for CCU 1 and 2 keeps the name from CCU 1.
    q.OpenForEach([&] { names->try_emplace(q.Fields(0).AsInteger(), q.Fields(1).AsString()); });
    // Without a readable time and size there is nothing to compare later, so the names are
    // returned but not cached. A read that throws never gets here and leaves the cache as it was.
    if (!ec) {
        cache.file = file;
        cache.written = written;
        cache.size = size;
        cache.names = names;
    }
    return names;
}

ObjectLookups::ObjectLookups(db::Session& session) : deviceTypes_(LibraryDeviceTypes(session)) {
    // The maps are keyed by the stored form of the values, and the lookups below search with Raw()
    // too, so both sides are compared in the same form.
    const auto keyOf = [](const db::Query::RowReader& row, int column) { return row.Get(column).Raw(); };
    // In the order of each table's key, rowid last, as a search of its key's index meets the rows: the first
    // row of a key is the one kept.
    namespace cabinetfield = core::cabinetfield;
    namespace dovfield = core::dovfield;
    db::Query cabinets(kWork,
                       "SELECT " + cabinetfield::kCabinetNumber + ", " + cabinetfield::kCabinetLabel +
                           " FROM \"CABINET.DB\" WHERE " + cabinetfield::kCabinetNumber +
                           " IS NOT NULL ORDER BY " + cabinetfield::kCabinetNumber + ", rowid",
                       session);
    cabinets.OpenForEachRow(
        [&](const db::Query::RowReader& row) { cabinets_.try_emplace(keyOf(row, 0), row.AsText(1)); });
    // Rail segment and type order the rows but are not part of the lookup key. Of two modules in
    // the same cabinet, slot and function flag, the one with the lower rail segment is kept, then
    // the lower type. Rows with a null in a key column are left out, so a null finds nothing.
    db::Query modules(kWork,
                      "SELECT " + dovfield::kCabinetNumber + ", " + dovfield::kSlotPosition + ", " +
                          dovfield::kFunctionFlag + ", " + dovfield::kDovLabel + " FROM \"DOV.DB\" WHERE " +
                          dovfield::kCabinetNumber + " IS NOT NULL AND " + dovfield::kSlotPosition +
                          " IS NOT NULL AND " + dovfield::kFunctionFlag + " IS NOT NULL ORDER BY " +
                          dovfield::kCabinetNumber + ", " + dovfield::kSlotPosition + ", " +
                          dovfield::kFunctionFlag + ", " + dovfield::kRailSegment + ", " +
                          dovfield::kDovType + ", rowid",
                      session);
    modules.OpenForEachRow([&](const db::Query::RowReader& row) {
        modules_.try_emplace(ModuleKey{keyOf(row, 0), keyOf(row, 1), keyOf(row, 2)}, row.AsText(3));
    });
}

// The reference points into this object's map or to its empty text, so it must not outlive the
// object. The maps do not change after the constructor.
const std::string& ObjectLookups::CabinetLabel(const db::Value& cabinet) const {
    const auto it = cabinets_.find(cabinet.Raw());
    return it == cabinets_.end() ? none_ : it->second;
}

const std::string& ObjectLookups::ModuleLabel(const db::Value& cabinet, const db::Value& slot,
                                              const db::Value& functionFlag) const {
    const auto it = modules_.find(ModuleKey{cabinet.Raw(), slot.Raw(), functionFlag.Raw()});
    return it == modules_.end() ? none_ : it->second;
}

const std::string& ObjectLookups::DeviceType(const db::Value& tavIndex) const {
    // The library's indexes are whole numbers: no other value equals one.
    if (!tavIndex.IsInteger()) return none_;
    const auto it = deviceTypes_->find(tavIndex.AsInteger());
    return it == deviceTypes_->end() ? none_ : it->second;
}

// Tries the cheapest way first: look for a row, then delete with one statement, then delete
// through a table cursor. Only a failure of the last way gives false; the earlier ones fall
// through to the next.
bool EmptyScratchTable(std::string_view table, std::string_view deleteStatement, db::Session& session) {
    try {
        // An empty table is left alone: emptying it again would still be a write and a flush to the disk.
        db::Query rows("TAV_TEMP", "SELECT 1 FROM \"" + std::string(table) + "\" LIMIT 1", session);
        rows.Open();
        if (rows.IsEmpty()) return true;
    } catch (const std::exception&) {
        // Whatever keeps it from being read is met again below, where it is dealt with.
    }
    try {
        db::Query q("TAV_TEMP", std::string(deleteStatement), session);
        q.ExecSQL();
        return true;
    } catch (const std::exception& e) {
        log::Warning("Emptying " + std::string(table) + " row by row: " + e.what());
    }
    try {
        db::Table t("TAV_TEMP", table, session);
        t.Open();
        t.First();
        // Each turn goes back to the first row before deleting, so the loop does not depend on
        // where a deletion leaves the cursor. A deletion that throws ends the loop through the
        // handler below.
        while (!t.IsEmpty()) {
            t.First();
            t.Delete();
        }
        t.Close();
        return true;
    } catch (const std::exception& e) {
        log::Error("The scratch table " + std::string(table) + " could not be emptied: " + e.what());
        return false;
    }
}

void RegisterReportTables(db::TableRegistry& registry) {
    // The labelled objects that no rule uses, while their report runs.
    registry.Add(
        db::TableHome::Temp,
        db::MakeTable("TEMP_OBJ.DB",
                      {db::Short("Cabinet Number"), db::Short("Slot Position"), db::Short("Device Address"),
                       db::Alpha("Function Flag", 1), db::Short("DOV Address")},
                      {"Cabinet Number", "Slot Position", "Device Address", "Function Flag", "DOV Address"}));
}

}  // namespace qor::reports

namespace qor::reports {
std::string LogicalText(const db::Field& field) {
    // Null is tested before the value is read, so that an unset field prints as nothing and stays
    // distinct from "False".
    if (field.IsNull()) return "";
    return field.AsBoolean() ? "True" : "False";
}
}  // namespace qor::reports
