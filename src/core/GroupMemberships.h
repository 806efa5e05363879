// The memberships of devices in the partition, instruction-text, zone, service and AND groups (LOGICDEV.DB):
// written by the modules that place their points in a group, besides the group editor and the removals of
// core/RowMaintenance.h.
#pragma once

#include <cstdint>
#include <optional>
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

}  // namespace qor::core
