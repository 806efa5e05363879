// Rows that move down by one when a number below them is freed. When a cabinet is deleted, every cabinet
// above it takes the next lower number: each table's owner renumbers its own rows, and the cabinet's
// deletion calls these routines inside its single transaction. When a group is deleted, the groups of its
// kind above it close up the same way.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/db/Session.h"
#include "platform/db/TableOwners.h"
#include "platform/db/Value.h"

namespace qor::core {

// The highest number a cabinet may have. Numbers above it (255 for the project's own pseudo points) name
// no cabinet and never move.
inline constexpr int kHighestCabinetNumber = 64;

// The rows of every cabinet from `cabinet` + 1 to kHighestCabinetNumber in `table` (its cabinet number in
// `cabinetField`) take the next lower number. The caller has already removed the rows of `cabinet`. The
// cabinets move one at a time, lowest first: the number each one takes is already free, so no row
// meets another under the same key. Returns the number of rows moved. Writes on behalf of its caller
// (`site`), so the rule on who writes an owned table applies to the caller. Joins the session's running
// transaction.
std::int64_t RenumberCabinetsAbove(std::string_view databaseName, std::string_view table,
                                   std::string_view cabinetField, int cabinet,
                                   db::Session& session = db::Session::Default(),
                                   db::WriterSite site = QOR_WRITER_SITE);

// OBJECT.DB: the points of the cabinets above `cabinet` move down by one. A default label that carries
// the cabinet number ("HEB_03_05" of cabinet 3, slot 5, or "Zone_03") gets the new number; a label the
// user wrote stays. The four channel points of an audio unit follow the same rule. The caller has
// already removed the points of `cabinet`.
void RenumberCabinetObjects(std::string_view databaseName, int cabinet,
                            db::Session& session = db::Session::Default());

// ACTVERS.DB: the task rows of the cabinets above `cabinet` move down by one.
std::int64_t RenumberCabinetTaskRows(std::string_view databaseName, int cabinet,
                                     db::Session& session = db::Session::Default());

// LOGICDEV.DB: the group memberships of the devices of the cabinets above `cabinet` move down by one.
std::int64_t RenumberCabinetMemberships(std::string_view databaseName, int cabinet,
                                        db::Session& session = db::Session::Default());

// The rows of `table` that meet `condition` (which may name ?2, bound to `conditionValue`) and whose
// `field` is above `removed` move down by one. The field is part of each row's key, so the rows pass
// through negative numbers and no row meets its neighbour's key half-way through the statement. Writes on
// behalf of its caller (`site`). Joins the session's running transaction.
void CloseUpNumbers(std::string_view databaseName, std::string_view table, std::string_view field,
                    std::string_view condition, int removed, const db::Value& conditionValue,
                    db::Session& session = db::Session::Default(), db::WriterSite site = QOR_WRITER_SITE);

}  // namespace qor::core
