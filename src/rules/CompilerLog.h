// The compiler message log: rows of the project's COEVENT.DB with a priority, the stage that wrote
// them, a message number (its fixed text in the library's MESSAGE.DB) and a free description.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/db/Session.h"
#include "platform/db/Table.h"
#include "platform/db/Value.h"

namespace qor::rules {

inline constexpr std::string_view kCoEventTable = "COEVENT.DB";
inline constexpr std::string_view kMessageTable = "MESSAGE.DB";
inline constexpr int kPriorityError = 1;
inline constexpr int kPriorityWarning = 2;

// The message types of the rule compiler's stages.
inline constexpr std::string_view kTypePrecompile = "PRECOMPILE";
inline constexpr std::string_view kTypeRuleCompile = "Rule Compile";
inline constexpr std::string_view kTypeAcctCorrelation = "Acct Correlation";
inline constexpr std::string_view kTypeSmkCtrlCorrelation = "SmkCtrl Correlation";
inline constexpr std::string_view kTypeDuplicateAcctMsg = "Duplicate Acct Msg";

// Opens COEVENT.DB of `database`, appends one row dated now, posts it and closes the table.
void LogCompilerMessage(std::string_view database, int priority, std::string_view description,
                        std::string_view type, int messageNumber,
                        db::Session& session = db::Session::Default());

// Appends one row to an already open COEVENT.DB table; Date and Time both come from `timestamp`.
void LogPrecompileMessage(db::Table& table, int priority, const db::TimeStamp& timestamp,
                          std::string_view description, std::string_view type, int messageNumber);

// Deletes the rows whose Message Number lies from `from` to `to`; when `to` is below `from`, the rows of
// number `from` alone. Rows of every type go. Returns the rows deleted.
std::int64_t DeleteCoEventMessages(int from, int to, std::string_view database = "TAV_WORK",
                                   db::Session& session = db::Session::Default());

// Deletes the rows of one type (a stage's own rows before it runs again).
std::int64_t DeleteCompilerMessages(std::string_view type, std::string_view database = "TAV_WORK",
                                    db::Session& session = db::Session::Default());

std::int64_t CountCompilerMessages(std::string_view type, int priority,
                                   std::string_view database = "TAV_WORK",
                                   db::Session& session = db::Session::Default());

// The fixed text of a message number; empty when MESSAGE.DB has no such row (or no such table).
std::string MessageText(int messageNumber, std::string_view database = "TAV_GLOBAL",
                        db::Session& session = db::Session::Default());

}  // namespace qor::rules
