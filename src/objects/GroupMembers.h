// The members of one group: adding the objects picked on the object page within every membership limit,
// moving partition members, removing and clearing, picking the members again, their queue masks and
// partition classes, and the access-control partition link of partition members. Questions and messages
// go through the prompt service.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/ObjectKinds.h"
#include "objects/ObjectTables.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"

namespace qor::core {
class TMarketPlaceDefinition;
}

namespace qor::objects {

struct MemberKey {
    int cabinet = 0;
    int slot = 0;
    int address = 0;
    std::string functionFlag;
    auto operator<=>(const MemberKey&) const = default;
};

// One member row as the member grids show it.
struct MemberRow {
    MemberKey key;
    int dovAddress = 0;
    int routeId = 1;
    std::string label;                                // from OBJECT.DB; empty when the object is gone
    std::optional<std::uint8_t> queueType;            // LOGICDEV and MATRXDEV
    int stationNumber = 0, minTime = 0, maxTime = 0;  // GUARDDEV
    int x = 0, y = 0;                                 // MATRXDEV
    int tavIndex = 0;
};

// Empties the partition link of a partition member's access-control row: a loop entry whenever it holds
// one, a device row only when it holds `partition`.
void ClearKelPartitionIndex(int cabinet, int slot, int partition, int address, int tavIndex,
                            std::string_view database = "TAV_WORK",
                            db::Session& session = db::Session::Default());

// The partition class cells: "Standard", "Warning", "Error" -> 2, 1, 3.
inline bool IsAccessInput(int tavIndex) { return core::objectkind::IsAccessInput(tavIndex); }

class TGroupMembers {
  public:
    TGroupMembers(const GroupKind& kind, int groupAddress, std::string groupLabel,
                  core::TMarketPlaceDefinition& market, std::string_view database = "TAV_WORK",
                  db::Session& session = db::Session::Default());

    const GroupKind& Kind() const { return kind_; }
    int GroupAddress() const { return group_; }

    // The picks must be there, labelled and of device types the kind takes; false after the error box.
    bool ValidatePicks();

    struct AddResult {
        int added = 0;  // member rows written (every route)
        int moved = 0;  // partition members moved here
        bool full = false;
        bool aborted = false;
    };
    // Adds the picked objects (a picked group object stands for its members) to every route 1 to
    // `routeCount`; the questions and messages of the limits go through the prompt service. Everything
    // decided is written in one transaction at the end. Guard patrols then recount "Number of Stations".
    AddResult AddPickedObjects(int routeCount = 1);

    // The member rows of the group (a guard patrol: of `route`), in key order, with their labels.
    std::vector<MemberRow> Members(int route = 1) const;
    // The rows of the group: on route 1 only for a guard patrol.
    int CountMembers() const;

    // Remove Device / Clear Devices: ask, then delete in one transaction. A guard patrol loses the device
    // on every route; when `currentRoute` is left empty the group has one route again. False when the user
    // said No (or, for Clear, the group has no member).
    bool RemoveMember(const MemberKey& key, int currentRoute = 1);
    bool ClearMembers(int currentRoute = 1);

    // Picks the members' objects (partitions: the Standard ones); unless `additive`, every other pick is
    // cleared first.
    void PickMembers(bool additive);

    // Queue masks and classes of single rows and of every row (the popup menu).
    void SetQueueType(const MemberKey& key, std::uint8_t value);
    // The grid's click on a queue column: the new value, written; nullopt when the bit is not allowed.
    std::optional<std::uint8_t> ToggleQueue(const MemberKey& key, std::uint8_t bit);
    enum class QueueOp { Defaults, Check, Uncheck };
    // Queue 1 to 4, or 5 for "Active Low" (the NotActive bit).
    void ApplyToAll(QueueOp op, int queue = 0);
    // A mouse click on "Warning" (1) or "Error" (3) of an ordinary partition member; access-control
    // inputs stay Standard. False when nothing changed.
    bool SetPartitionClass(const MemberKey& key, int value);

  private:
    std::string MemberWhere() const;  // the group's rows, ?1 the group address, ?2 the kind code
    void BindGroup(db::Query& q) const;
    std::uint8_t DefaultMask(const MemberKey& key, int tavIndex);
    void RecountStations();
    bool Ask(const std::string& text);

    const GroupKind& kind_;
    int group_;
    std::string label_;
    core::TMarketPlaceDefinition& market_;
    std::string database_;
    db::Session& session_;
};

}  // namespace qor::objects
