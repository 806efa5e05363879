// The memberships of devices in the partition, instruction-text, zone, service and AND groups (LOGICDEV.DB):
// written by the modules that place their points in a group, besides the group editor and the removals of
// core/RowMaintenance.h.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/db/Session.h"

namespace qor::core {

// The kind of partition group a membership row names in "Group DOV".
inline constexpr int kPartitionGroupDov = 23;

// Puts the point (cabinet, slot, address, function flag L, DOV address) in partition `group` with its
// partition class, or takes it out of every partition when `group` is 0. Joins the caller's transaction,
// which must then hold LOGICDEV.DB.
void SetPartitionMembership(std::string_view databaseName, int cabinet, int slot, int address, int dovAddress,
                            int group, int partitionClass, db::Session& session = db::Session::Default());

// Removes the memberships of a cabinet's devices, of its slots `firstSlot` to `lastSlot` when given (either
// end may stay open); the number removed.
std::int64_t DeleteCabinetMemberships(std::string_view databaseName, int cabinet,
                                      std::optional<int> firstSlot, std::optional<int> lastSlot,
                                      db::Session& session = db::Session::Default());

// The memberships of the device (function flag L) at `from` follow it to `to` (a loop device moved or
// swapped on its loop); the number of rows moved.
std::int64_t MoveDeviceMemberships(std::string_view databaseName, int cabinet, int slot, int from, int to,
                                   db::Session& session = db::Session::Default());

// Every membership of a group other than a partition takes the queue type `queueOf` gives for its device
// (cabinet, slot, address, function flag): the queues of another market. A database without the table
// is left alone.
void SetMembershipQueueTypes(std::string_view databaseName,
                             const std::function<std::uint8_t(int, int, int, const std::string&)>& queueOf,
                             db::Session& session = db::Session::Default());

}  // namespace qor::core
