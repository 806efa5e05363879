// The table work of the guard patrol and matrix designers: members placed at stations with their times,
// and at matrix cells. A member is always found by its object key, never by its label: labels of
// different objects may be equal.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "objects/GroupMembers.h"
#include "platform/db/Session.h"

namespace qor::objects {

inline constexpr int kStationCount = 255;
inline constexpr int kMatrixSize = 255;

class TGuardPatrolDesign {
  public:
    TGuardPatrolDesign(int groupAddress, std::string_view database = "TAV_WORK",
                       db::Session& session = db::Session::Default());

    int GroupAddress() const { return group_; }
    std::string GroupLabel() const;
    int NumberOfRoutes() const;

    // The members of the route, in key order.
    std::vector<MemberRow> RouteMembers(int route) const;
    // The member at a station (1 to 255) of the route, if any.
    std::optional<MemberRow> AtStation(int route, int station) const;

    // Places `member` (nullopt: "<None>") at the station: whoever stood there becomes unplaced with both
    // times 0. One transaction.
    void Assign(int route, int station, const std::optional<MemberKey>& member);

    // The time limits of the spin edits: minutes above 60 become 60, seconds above 59 become 59; true when
    // a value was clamped (the editor beeps).
    static bool ClampTime(int& minutes, int& seconds);
    // Writes minutes * 60 + seconds into "Min Time" or "Max Time" of the station's member.
    void SetTime(int route, int station, bool maximum, int minutes, int seconds);

    // Delete Route: the only route keeps its members, unplaced and without times; otherwise the route's
    // members go, the later routes move down and the group has one route fewer. One transaction.
    void DeleteRoute(int route);

    // The closing checks' messages for every route of the group, in their order.
    std::vector<std::string> ClosingMessages() const;
    // Shows them as error boxes with OK and All; All skips the rest.
    void RunClosingChecks() const;

  private:
    int group_;
    std::string database_;
    db::Session& session_;
};

class TMatrixDesign {
  public:
    TMatrixDesign(int groupAddress, std::string_view database = "TAV_WORK",
                  db::Session& session = db::Session::Default());

    std::vector<MemberRow> Members() const;
    // The unplaced members sorted by label (ties by key).
    std::vector<MemberRow> Unplaced() const;
    // Places `member` at (x, y), 1 to 255 each (nullopt: "<None>"); whoever stood there becomes unplaced.
    void Assign(int x, int y, const std::optional<MemberKey>& member);

  private:
    int group_;
    std::string database_;
    db::Session& session_;
};

}  // namespace qor::objects
