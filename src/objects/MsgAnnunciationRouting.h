// Message-annunciation routes: named sets of annunciation groups (MSGANNUNCIATIONROUTING.DB, a 32-byte
// matrix per route). Routes 0 and 1 are fixed; the user's routes follow without gaps, and every object
// names a primary and an alternate route, so deleting a route renumbers both.
//
// Qt-free; labels reach SQL only as bound values.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/RoutingMatrices.h"
#include "objects/MsgAnnunciationGroups.h"
#include "platform/db/Session.h"

namespace qor::objects {

inline constexpr int kMaxAnnunciationRoutes = 255;
inline constexpr std::size_t kAnnunciationRouteLabelSize = 18;

struct AnnunciationRoute {
    int id = 0;
    std::string label;
};

// The route list's order: routes 0 and 1 first, then the user routes by label without regard to case.
std::vector<AnnunciationRoute> RouteListOrder(std::vector<AnnunciationRoute> routes);

class MsgAnnunciationRoutes {
  public:
    explicit MsgAnnunciationRoutes(db::Session& session = db::Session::Default());

    // In ID order.
    std::vector<AnnunciationRoute> Routes() const;
    // The route's matrix; none when no route has the ID.
    std::optional<core::TMARoutingArray> Load(int id) const;
    // Stores a user route's groups; fixed routes are never written.
    void SaveGroups(int id, const core::TMARoutingArray& groups);

    // `word` ends the clash message: "added" or "changed". Every label of the list counts, the route's
    // own included.
    LabelCheck CheckLabel(std::string_view label, std::string_view word) const;

    struct NewResult {
        LabelCheck check;
        std::optional<int> id;  // the new route
    };
    // The ID a new route gets, or none when the table is full.
    std::optional<int> NewRouteId() const;
    // A route of every existing group, the pool included; "#" in the label stands for its ID.
    NewResult Add(std::string_view typedLabel);
    // A user route's new label; "#" stands for its ID.
    LabelCheck Rename(int id, std::string_view typedLabel);
    // Deletes user route `id`: objects naming it fall back to route 0, routes above it move down by one
    // with the objects naming them, in one transaction.
    void Delete(int id);

  private:
    db::Session& session_;
};

}  // namespace qor::objects
