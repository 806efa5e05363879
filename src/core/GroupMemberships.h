// The memberships of devices in the partition, instruction-text, zone, service and AND groups (LOGICDEV.DB):
// written by the modules that place their points in a group, by the group editor (which adds, moves and
// removes the members of a group and sets their queues, and closes up the addresses when a group goes),
// and by the removals of core/RowMaintenance.h.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/Session.h"
#include "platform/db/Value.h"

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

// --- the group editor: the memberships of one group, the group's kind in "Group DOV" ---

// The device a membership names.
struct MembershipKey {
    int cabinet = 0;
    int slot = 0;
    int address = 0;
    std::string functionFlag;
};

// A device joining a group: its DOV address and the queue mask or partition class of the membership
// (NULL for a zone or service group).
struct NewMembership {
    MembershipKey device;
    int dovAddress = 0;
    db::Value queueType;
};

// Adds the devices to group `groupAddress` of kind `groupDov`, with one statement prepared for all of
// them. A device that is already a member raises the engine's key violation. Joins the caller's
// transaction, which must then hold LOGICDEV.DB.
void AddGroupMemberships(std::string_view databaseName, int groupDov, int groupAddress,
                         const std::vector<NewMembership>& memberships,
                         db::Session& session = db::Session::Default());

// A device's membership of group `fromGroup` of the kind moves to group `groupAddress`: how a device moves
// to another partition when it already belongs to as many partitions as it may.
struct MovedMembership {
    MembershipKey device;
    int fromGroup = 0;
};
void MoveGroupMemberships(std::string_view databaseName, int groupDov, int groupAddress,
                          const std::vector<MovedMembership>& moves,
                          db::Session& session = db::Session::Default());

// Removes the device's membership of group `groupAddress` of the kind, or every membership of the group
// when no device is given. Returns the number of rows removed.
std::int64_t RemoveGroupMemberships(std::string_view databaseName, int groupDov, int groupAddress,
                                    const std::optional<MembershipKey>& device,
                                    db::Session& session = db::Session::Default());

// Each device's membership of the group takes the queue mask (or partition class) given for it.
void SetGroupMembershipQueueTypes(std::string_view databaseName, int groupDov, int groupAddress,
                                  const std::vector<std::pair<MembershipKey, std::uint8_t>>& queueTypes,
                                  db::Session& session = db::Session::Default());

// After the group at `deletedAddress` of the kind has gone, with its memberships, the memberships of the
// groups of that kind above it follow their groups to the next lower address.
void CloseUpGroupMemberships(std::string_view databaseName, int groupDov, int deletedAddress,
                             db::Session& session = db::Session::Default());

}  // namespace qor::core
