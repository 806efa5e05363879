// What the cabinet folder's sources share at file level: the database aliases, the highest cabinet
// number and the small readers many of them need. Private to src/cabinet.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/BoundStatements.h"
#include "platform/db/NullableValues.h"
#include "platform/db/Query.h"

namespace qor::cabinet::detail {

inline constexpr const char* kWork = "TAV_WORK";
inline constexpr const char* kGlobal = "TAV_GLOBAL";

inline constexpr int kHighestCabinet = 64;

inline bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The rows a query selects, read whole.
inline std::unique_ptr<db::Query> Select(std::string_view alias, const std::string& sql,
                                         const std::vector<db::Value>& params, db::Session& session) {
    return db::OpenBound(alias, sql, params, session);
}

// A field of the current row as a number; an empty field reads as 0.
inline int Int(db::Query& q, int i) { return db::IntOr(q.Fields(i)); }

// The rows of one cabinet (only of its slots firstSlot..lastSlot, both included, when given) in the work
// tables other subsystems own, removed through their owners' routines inside the running transaction. A
// caller walking its list of tables hands each one to Remove. The loop devices' owner removes the rows of
// both its tables at the first of them: a second removal after the caller renumbered the first table would
// take the rows of the cabinet that moved into the number. The voice messages' recordings are recorded as
// removed with their rows: once the change has committed, audio::RecoverRecordingMove removes them.
class OwnedCabinetRows {
  public:
    OwnedCabinetRows(db::Session& session, int cabinet, std::optional<int> firstSlot = std::nullopt,
                     std::optional<int> lastSlot = std::nullopt);
    // The number of rows removed from the table (both loop-device tables' at the first of them, none at
    // the second); nullopt for a table no other subsystem owns, whose rows the caller removes itself.
    std::optional<std::int64_t> Remove(std::string_view table);

  private:
    db::Session& session_;
    int cabinet_;
    std::optional<int> firstSlot_, lastSlot_;
    bool loopDevicesRemoved_ = false;
};

}  // namespace qor::cabinet::detail
