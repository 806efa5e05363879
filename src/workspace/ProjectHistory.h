// The project history: one PREVENT.DB row (alias TAV_GLOBAL) per life event of a project version.
//
// The table's key begins with the date and the time to the second, so two rows of one installation
// must never share a second. The writer does not wait for the clock to move on: it remembers the
// last time it wrote and, when the clock has not yet passed it by a second, writes that time plus one
// second. Rows written in quick succession (Save As writes three) are thus one second apart at least,
// and the window never stalls.
#pragma once

#include <chrono>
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
    using Sleeper = std::function<void(std::chrono::milliseconds)>;

    // `clock` and `sleep` stand in for the system's in tests.
    explicit ProjectHistory(db::Session& session = db::Session::Default(), Clock clock = {},
                            Sleeper sleep = {});

    // Appends one row stamped with the real time. The key holds the time to the second, so a row that
    // would fall into the second of the row written before waits for the next second. A row the engine
    // refuses (a duplicate key, a value that does not fit) is dropped
    // without a message; any other failure reaches the caller. Returns whether the row was stored.
    bool Write(const HistorySubject& subject, std::string_view eventType, int priority,
               const std::optional<std::vector<std::string>>& description = std::nullopt);

  private:
    db::Session& session_;
    Clock clock_;
    Sleeper sleep_;
    std::optional<std::chrono::system_clock::time_point> last_;
};

// Rebuilds the history table's unique primary key over HistoryKeyFields() when the table lacks it
// (rows that would break it go to KEYVIOL.DB beside it) and gives back the space of deleted rows.
// A table in use elsewhere raises the engine's error; the key and the pack are otherwise best effort.
void RebuildHistoryKey(db::Session& session = db::Session::Default());

}  // namespace qor::workspace
