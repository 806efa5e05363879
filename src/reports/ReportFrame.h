// What every report shares: the project texts of its page header, a fresh document with them, the
// checks the main window makes before a report entry opens, and the emptying of scratch tables.
#pragma once

#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "platform/db/Session.h"
#include "platform/db/Value.h"
#include "reports/ReportDocument.h"

namespace qor::db {
class TableRegistry;
}

namespace qor::reports {

// The open project as the reports see it.
struct ReportContext {
    std::string projectName;
    std::string projectVersion;
    std::string appTitle;        // the edition's title the main window keeps
    std::string programVersion;  // "NN.NN.NN"
    int marketId = 0;
    std::string languageFontName;  // the primary language's display font
    int languageFontSize = 0;
    std::string printedAt;  // the date and time a report is printed with
    db::Session* session = &db::Session::Default();

    db::Session& Session() const { return *session; }
    bool IsMarket10() const { return marketId == 10; }
    // "Project: <name> Version: <version>"
    std::string HeaderLabel() const;
    // "<title> Version <program version>"
    std::string VersionLabel() const;
};

// The context of the open project (the global project settings), stamped with the time of now.
ReportContext OpenProjectContext();

// A moment as the reports print it: "12/15/2026 01:30:05 PM" (local time).
std::string ReportTimeText(std::time_t moment);

// A document with the title, the two labels and the time of the run.
ReportDocument NewReport(const ReportContext& context, std::string title, Orientation orientation,
                         bool printIfEmpty);

// Formats as the reports' labels do ("%2.2d" pads to two digits, wider numbers stay whole).
std::string Padded(long long value, int digits);
// The same, added to the end of `out`.
void AppendPadded(std::string& out, long long value, int digits);
// The texts of the priorities of the message tables: 1 "Errors", 2 "Warnings", 3 "Information",
// anything else empty.
std::string PriorityText(long long priority);
// The priority value of such a text; 0 for any other text ("< All >", empty).
int PriorityValue(std::string_view text);

inline constexpr const char* kAllEntry = "< All >";

// --- entries of the Reports menu ---

struct EntryChecks {
    std::function<bool()> printerInstalled;   // shows its own message when it answers false
    std::function<bool()> confirmUncompiled;  // the rules question; false stops
};

inline constexpr const char* kPrinterMessage =
    "This function requires that at least one Printer Driver be installed on your computer.  Install a "
    "Printer Driver and retry this operation.";

// Whether the report entry says what it needs to open: every report entry has its row among the entries'
// rules (reports/ReportFrame.cpp, EntryRules), with the query and message of what the project must hold,
// whether it asks about compiled rules, or that nothing of the project keeps it closed. A report registered
// without one is refused (AddReportEntry).
bool HasEntryRule(std::string_view entry);
// The information a report entry shows instead of opening when the project lacks what it reports; empty
// when the entry may open. `entry` is the menu entry's name.
std::optional<std::string> EntryRefusal(std::string_view entry,
                                        db::Session& session = db::Session::Default());
// Whether the entry asks whether the rules were compiled.
bool EntryNeedsCompiledRules(std::string_view entry);
// The checks in their order: printer, rules compiled where the entry asks, then the project's data
// (its message in an information box). True when the entry may open.
bool RunEntryChecks(std::string_view entry, const EntryChecks& checks,
                    db::Session& session = db::Session::Default());

// The "Device Type" of every Tav Index in the library's DEV_TYPE.DB (of the row with the lowest CCU
// Index), read again only when the file has changed since the last call: a report of every cabinet in
// turn reads the library once.
using DeviceTypeNames = std::unordered_map<long long, std::string>;
std::shared_ptr<const DeviceTypeNames> LibraryDeviceTypes(db::Session& session = db::Session::Default());

// The labels of an object's cabinet and module and its device type, as the lookups of an object row
// (ReportsInternal.h) give them, for a report of many objects: the cabinets and modules are read once
// into memory instead of searched for every object, and the library's device types are shared as above.
// Each key matches as SQL's "=" matches it on these columns (a null matches nothing), and where several
// modules share a key the first in the order of DOV.DB's key wins, as the lookup's search finds it.
class ObjectLookups {
  public:
    explicit ObjectLookups(db::Session& session = db::Session::Default());
    ObjectLookups(const ObjectLookups&) = delete;
    ObjectLookups& operator=(const ObjectLookups&) = delete;

    const std::string& CabinetLabel(const db::Value& cabinet) const;
    const std::string& ModuleLabel(const db::Value& cabinet, const db::Value& slot,
                                   const db::Value& functionFlag) const;
    const std::string& DeviceType(const db::Value& tavIndex) const;

  private:
    using Key = db::Value::Storage;
    using ModuleKey = std::tuple<Key, Key, Key>;
    std::map<Key, std::string> cabinets_;
    std::map<ModuleKey, std::string> modules_;
    std::shared_ptr<const DeviceTypeNames> deviceTypes_;
    const std::string none_;
};

// --- scratch tables ---

// Empties a scratch table of TAV_TEMP with one statement (`deleteStatement`, "DELETE FROM Temp_Obj");
// when that fails, row by row. Failures are logged; answers whether the table is empty afterwards.
bool EmptyScratchTable(std::string_view table, std::string_view deleteStatement,
                       db::Session& session = db::Session::Default());

// The scratch tables the reports keep in TEMP.
void RegisterReportTables(db::TableRegistry& registry);

}  // namespace qor::reports

namespace qor::db {
class Field;
}
namespace qor::reports {
// A logical field as its data-aware text prints it: "True", "False", nothing when null.
std::string LogicalText(const db::Field& field);
}  // namespace qor::reports
