// The project history: one PREVENT.DB row (alias TAV_GLOBAL) per life event of a project version.
//
// The table's key begins with the date and the time to the second, so two rows of one installation
// must never share a second, and a row carries the real time it was written at. A row that would fall
// into the second of the row before is kept, after any row kept before it, and written once its second
// has come (WriteDue): rows written in quick succession (Save As writes three) are one second apart at
// least, and the command that wrote them does not wait those seconds. Whatever reads or changes the
// table first writes the rows kept (Flush), waiting for their seconds then.
#pragma once

#include <chrono>
#include <deque>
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

    // Appends one row stamped with the real time, or keeps it for WriteDue when the row written before
    // holds the clock's second (or rows are kept already). A row the engine refuses (a duplicate key, a
    // value that does not fit) is dropped without a message; any other failure reaches the caller.
    // Returns whether the row was stored or kept.
    bool Write(const HistorySubject& subject, std::string_view eventType, int priority,
               const std::optional<std::vector<std::string>>& description = std::nullopt);

    // How long until the first row kept may be written; nothing when none is kept.
    std::optional<std::chrono::milliseconds> DueIn() const;
    // Writes the rows kept whose second has come, in the order they were given.
    void WriteDue();
    // Waits (through the sleeper, or `wait` when given) for the seconds of the rows kept, and writes them.
    void Flush(const Sleeper& wait = {});

  private:
    struct KeptRow {
        HistorySubject subject;
        std::string eventType;
        int priority = 0;
        std::optional<std::vector<std::string>> description;
    };
    // True when a row stamped `when` falls into no row's second.
    bool SecondIsFree(std::chrono::system_clock::time_point when) const;
    bool Store(const KeptRow& row, std::chrono::system_clock::time_point when);

    db::Session& session_;
    Clock clock_;
    Sleeper sleep_;
    std::optional<std::chrono::system_clock::time_point> last_;
    std::deque<KeptRow> kept_;
};

// Rebuilds the history table's unique primary key over HistoryKeyFields() when the table lacks it
// (rows that would break it go to KEYVIOL.DB beside it) and gives back the space of deleted rows.
// A table in use elsewhere raises the engine's error; the key and the pack are otherwise best effort.
void RebuildHistoryKey(db::Session& session = db::Session::Default());

}  // namespace qor::workspace
