// What the group pages of the object window do to the tables: the lowest free group address, the deletion
// of a group with the closing-up of the later addresses, new guard routes, the member rows' queue bits
// and the queues a member may use.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "objects/ObjectTables.h"
#include "platform/db/Session.h"

namespace qor::core {
class TMarketPlaceDefinition;
}

namespace qor::objects {

inline constexpr int kMaxGuardRoutes = 10;

// The lowest group address of the kind that no group holds; nullopt when 1 to the kind's maximum are all
// taken.
std::optional<int> DetermineNewGroupAddress(const GroupKind& kind, std::string_view database = "TAV_WORK",
                                            db::Session& session = db::Session::Default());
std::string MaximumGroupsMessage(int maximum);

// Deletes the group with its object, its kind row and its member rows; for a partition the members'
// access-control partition indexes are cleared first. Except for partitions, every later group of the
// kind moves down by one address in OBJECT.DB, the kind table and the member table (only the kind's
// rows of LOGICDEV.DB). All of it is one transaction: a failure leaves every table as it was.
void DeleteGroup(const GroupKind& kind, int groupAddress, std::string_view database = "TAV_WORK",
                 db::Session& session = db::Session::Default());

// Adds route n + 1 to a guard patrol of n routes (n below 10): "Number of Routes" goes up and every member
// of `copyRoute` gets a row on the new route, unplaced and without times. The new route's number, or
// nullopt when the group already has ten routes (nothing changes then).
std::optional<int> AddGuardRoute(int groupAddress, int copyRoute, std::string_view database = "TAV_WORK",
                                 db::Session& session = db::Session::Default());

// Queue bit of a member grid column: "Queue1" .. "Queue4" and "NotActive".
// The new "Queue Type" after a click on `bit` (8, 4, 2, 1 or 16) of a member holding `old` (null as 0).
std::uint8_t ToggleQueueBit(std::uint8_t old, std::uint8_t bit);
inline constexpr const char* kNoQueueNote =
    "At least one queue should be selected.\r\nThe default queue will be used.";

// Reads INPSTATE.DB of the library once per Tav Index asked for: the queues 1 to 4 a member may use.
class TAllowedQueues {
  public:
    TAllowedQueues(core::TMarketPlaceDefinition& market, std::string_view workDatabase = "TAV_WORK",
                   std::string_view globalDatabase = "TAV_GLOBAL",
                   db::Session& session = db::Session::Default());
    // Empty unless cabinet, slot and address are all non-zero.
    std::set<int> Get(int cabinet, int slot, int address, std::string_view functionFlag);

  private:
    core::TMarketPlaceDefinition& market_;
    std::string work_;
    std::string global_;
    db::Session& session_;
};

// Display texts of the group pages: times of t seconds as "mm:ss", "Unassigned" for 0.
std::string GuardTimeText(int seconds);
// The group-label caption of a page: "Label for Zone Group 3:".
std::string GroupLabelCaption(int kindCode, int groupAddress);

}  // namespace qor::objects
