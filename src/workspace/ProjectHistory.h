// The project history: one PREVENT.DB row (alias TAV_GLOBAL) per life event of a project version.
//
// The table's key begins with the date and the time to the second, so two rows of one installation
// must never share a second. A row is stored when it is written, before the command that wrote it
// ends, so that what the user typed survives a crash from then on; a row that would fall into the
// second of the row before is stamped with the next second instead: rows written in quick succession
// (Save As writes three) are one second apart by their times, and nothing waits for those seconds. Such
// stamps run ahead of the clock only while rows come faster than one a second; the first row a run writes
// also comes after the table's last row when that one is a little ahead of the clock (written by a run
// that ended just before), so the rows keep their order across a restart.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Session.h"

namespace qor::workspace {

inline constexpr std::string_view kHistoryTable = "PREVENT.DB";
inline constexpr std::string_view kHistoryAlias = "TAV_GLOBAL";
// The priority every event type is written with.
inline constexpr int kHistoryPriority = 3;

// Event types.
inline constexpr std::string_view kEventOpen = "OPEN";
inline constexpr std::string_view kEventSave = "SAVE";
inline constexpr std::string_view kEventSaveAs = "SAVEAS";
inline constexpr std::string_view kEventClose = "CLOSE";
inline constexpr std::string_view kEventCreate = "CREATE";
inline constexpr std::string_view kEventDelete = "DELETE";

// The key the table is rebuilt to at start-up.
const std::vector<std::string>& HistoryKeyFields();

// Whose event it is: the installation's identification and the open version.
struct HistorySubject {
    std::string serialNumber;
    std::string projectName;
    std::string versionNumber;
};

class ProjectHistory {
  public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // `clock` stands in for the system's in tests.
    explicit ProjectHistory(db::Session& session = db::Session::Default(), Clock clock = {});

    // Appends one row, stamped with the clock's time or, within the second of the row before, with the
    // next second. A row the engine refuses (a duplicate key, a value that does not fit) is dropped
    // without a message; any other failure reaches the caller. Returns whether the row was stored. Inside
    // a transaction of the session that names the table, the row is stored with it.
    bool Write(const HistorySubject& subject, std::string_view eventType, int priority,
               const std::optional<std::vector<std::string>>& description = std::nullopt);

    // The table's file, for a transaction that stores rows with others.
    std::filesystem::path TableFile() const;

  private:
    // The time a row written now is stamped with.
    std::chrono::system_clock::time_point NextStamp();
    bool Store(const HistorySubject& subject, std::string_view eventType, int priority,
               const std::optional<std::vector<std::string>>& description,
               std::chrono::system_clock::time_point when);

    db::Session& session_;
    Clock clock_;
    bool tableRead_ = false;
    std::optional<std::chrono::system_clock::time_point> last_;
};

// Rebuilds the history table's unique primary key over HistoryKeyFields() when the table lacks it
// (rows that would break it go to KEYVIOL.DB beside it) and gives back the space of deleted rows.
// A table in use elsewhere raises the engine's error; the key and the pack are otherwise best effort.
void RebuildHistoryKey(db::Session& session = db::Session::Default());

}  // namespace qor::workspace
