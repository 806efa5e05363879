// The firmware versions a project's cabinets run: the versions chosen per cabinet and module family
// (CABINET.DB "<code name> Code Version" and "<code name> Boot Version"), their ranks in the version
// table (MVERSION.DB "Recommended", a number that grows with every release, so a feature gate is a
// comparison of numbers), the check of every selection, the versions recommended for a market, the
// task-list rows of a module and the device types of the power-supply points that depend on the CPU
// version.
//
// Look-ups that find no row answer with their defaults and never raise; a table that cannot be opened
// raises the engine's error. The project's market key mask is passed in by the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Table.h"
#include "platform/db/Value.h"

namespace qor::core {

// The CPU application code ranks this program can build for.
inline constexpr std::int64_t kFirstCpuRank = 32257;
inline constexpr std::int64_t kLastCpuRank = 33555;
// What a cabinet without a known CPU version counts as.
inline constexpr std::int64_t kDefaultCpuRank = 32258;
inline constexpr std::int64_t kDefaultCpuBaseAddress = 0x260000;

// The cabinet's CodeName + " Code Version"; "" when the cabinet has no row. A given table (closed) is
// pointed at CABINET.DB of the database, used and left closed and unfiltered.
std::string GetCabinetCodeVersion(db::Table* table, int cabinet, std::string_view databaseName,
                                  std::string_view codeName);

// The integer field of the MVERSION.DB row of the cabinet's code version (data type 0); 0 when there is
// none, except that "Q-CPU" answers 32258 (or 0x260000 for "Base Address") for 0.
std::int64_t GetMVersionNumber(int cabinet, std::string_view databaseName, std::string_view codeName,
                               std::string_view fieldName, std::string_view association);

// The text of fieldName of the MVERSION.DB row of the cabinet's code version (of the association's last
// row when the cabinet has none); "000000" when the market key of the first matching row has no bit of
// the mask, or no row matches.
std::string GetMVersionText(int cabinet, std::int64_t marketKeyMask, std::string_view databaseName,
                            std::string_view fieldName, std::string_view association,
                            std::string_view codeName);
// The compare library's form: no market test; no row gives "010000" for "Text Version", else "000000".
std::string GetMVersionText(int cabinet, std::string_view databaseName, std::string_view fieldName,
                            std::string_view association, std::string_view codeName);

// The oldest (or, takeLast, the newest) version of the association and data type whose rank is at
// least (or, below, under) `recommended`; "(Unknown)" when none is.
std::string GetMVersionByRecommended(std::string_view association, int dataType, std::int64_t recommended,
                                     bool takeLast, bool below);

// The rank of the cabinet's CPU application code when this program can build for it; otherwise the
// user is told and the answer is -1.
std::int64_t GetCpuCodeVersionNumber(int cabinet);
// The same for the cabinet's "CCU Code Version" already read (a run over every cabinet reads them at once).
std::int64_t GetCpuCodeVersionNumber(int cabinet, std::string_view codeVersion);

// The CPU data version (directory form, "03_00_00") that goes with cabinet 1's CPU code version; it
// names the market definition's version directory.
std::string GetCpuDataVersion(std::int64_t marketKeyMask, std::string_view databaseName);
// The compare library's form, without the market test.
std::string GetCpuDataVersion(std::string_view databaseName);

// True (after telling the user) when a cabinet's selected version is missing from MVERSION.DB; False
// when every selection of every cabinet is known.
bool VerifyCabinetCodeVersions();

// Writes into every cabinet the newest application code versions the market may use, through the cabinet's
// writer (core/CabinetWrites.h).
void SetRecommendedCodeVersions(std::int64_t marketKey);

// Makes sure the task list of the database holds the row of that module and data type ("0", "1", "2").
void SetActiveVersionRow(int cabinet, int slot, int address, std::string_view databaseName,
                         std::string_view dataType, std::string_view dovType, std::string_view functionFlag,
                         db::Session& session = db::Session::Default());
// A task-list row SetActiveVersionRows makes sure of: a device of the module and its data type.
struct ActiveVersionRow {
    int address = 0;
    std::string_view dataType, dovType;
};
// SetActiveVersionRow for each of the rows of one module in turn, on the task list opened once.
void SetActiveVersionRows(int cabinet, int slot, std::string_view databaseName, std::string_view functionFlag,
                          const std::vector<ActiveVersionRow>& rows,
                          db::Session& session = db::Session::Default());
// Every task-list row of the module.
void DeleteActiveVersionRows(int cabinet, int slot, int address, std::string_view databaseName,
                             db::Session& session = db::Session::Default());
// Every task-list row of the cabinet, or only those of its slots firstSlot..lastSlot (both included; an
// end left open bounds nothing); the number of rows removed. Joins the session's running transaction (the
// caller names ACTVERS.DB in it when the change spans several tables).
std::int64_t DeleteCabinetActiveVersionRows(int cabinet, std::optional<int> firstSlot,
                                            std::optional<int> lastSlot, std::string_view databaseName,
                                            db::Session& session = db::Session::Default());
// A module whose one download goes as either of two data types (the audio unit's on-board flash or memory
// card): its task row of either type (function flag "L", device address 0, that DOV type) takes
// `dataType`; when it has rows of both, the row of `dropped` goes. A module without such a row keeps the
// task list as it is.
void SetActiveVersionDataType(int cabinet, int slot, std::string_view dovType, int kept, int dropped,
                              int dataType, std::string_view databaseName,
                              db::Session& session = db::Session::Default());

// Which task-list rows a change takes: the rows that meet every condition given; none given takes every
// row. Written with designated initializers: `{.cabinet = c, .slot = s, .dataType = 1}`.
struct TaskRowSelection {
    std::optional<int> cabinet = std::nullopt;
    std::optional<int> slot = std::nullopt;
    std::optional<std::string> dovType = std::nullopt;
    std::optional<std::string> functionFlag = std::nullopt;
    std::optional<int> dataType = std::nullopt;
    std::optional<int> deviceAddress = std::nullopt;
    // Only the rows with a task to do (an action above 0).
    bool withAction = false;
};

// The fields of task-list rows that the communications, a load and the module changes set; a field left
// empty keeps its value.
struct TaskRowChange {
    std::optional<std::string> dovType = std::nullopt;
    // The task to do (0 for none), and the result of the last one (NULL before any).
    std::optional<int> action = std::nullopt;
    std::optional<db::Value> status = std::nullopt;
    // What the module reported of its code and data.
    std::optional<std::string> version = std::nullopt;
    std::optional<db::Date> dateOfDownload = std::nullopt;
    std::optional<std::string> programSerial = std::nullopt;
    std::optional<std::string> createSerial = std::nullopt;
    std::optional<std::int64_t> databaseSize = std::nullopt;
    std::optional<std::string> databaseStatus = std::nullopt;
    // Whether a loop's upload found the loop mapped.
    std::optional<bool> loop1Mapping = std::nullopt;
    std::optional<bool> loop2Mapping = std::nullopt;
};

// Sets the change's fields on the task-list rows the selection takes; the number of rows changed.
std::int64_t ChangeTaskRows(std::string_view databaseName, const TaskRowSelection& selection,
                            const TaskRowChange& change, db::Session& session = db::Session::Default());
// The same change on the rows of each selection, in order: the selections naming the same fields one after
// the other share one statement, prepared once. The number of rows changed.
std::int64_t ChangeTaskRowsOfEach(std::string_view databaseName,
                                  const std::vector<TaskRowSelection>& selections,
                                  const TaskRowChange& change, db::Session& session = db::Session::Default());

// Takes every task off the task list of the database and forgets what the modules reported (a project
// stored as a new one starts without a history of loads). A database without a task list is left alone.
void ResetTaskRows(std::string_view databaseName, db::Session& session = db::Session::Default());

// Gives the power-supply monitoring points (address 614 of each Q-PS/M module) the device type that
// cabinet 1's CPU version expects.
void SetPowerSupplyPointTypes();

}  // namespace qor::core
