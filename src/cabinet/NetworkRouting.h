// Network routings: named sets of cabinets (ROUTING.DB, an 8-byte big-endian matrix in which cabinet c
// is bit c - 1), created, relabelled and deleted with every reference kept consistent, and the six
// routings of a cabinet.
//
// Qt-free; labels reach SQL only as bound values and are unique without regard to case.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/SharedTableFields.h"
#include "platform/db/Session.h"
#include "platform/db/TableDefs.h"
#include "platform/db/Value.h"

namespace qor::cabinet {

inline constexpr int kMaxRoutings = 255;
inline constexpr std::size_t kRoutingLabelSize = 18;
inline constexpr const char* kAllCabinetsRouting = "All_Cabinets";

struct Routing {
    int id = 0;
    std::string label;
    std::uint64_t cabinets = 0;
};

// The six network functions of a cabinet, in the order of the page: state, reset, alarm silence,
// trouble silence, drill, and the one shown as "Alternate Sensitivity".
inline constexpr std::string_view kCabinetRoutingFields[6] = {
    core::cabinetfield::kNetStateIndex,        core::cabinetfield::kNetResetIndex,
    core::cabinetfield::kNetAlarmSilenceIndex, core::cabinetfield::kNetTroubleSilenceIndex,
    core::cabinetfield::kNetDrillIndex,        core::cabinetfield::kNetAckIndex};

class NetworkRoutings {
  public:
    explicit NetworkRoutings(db::Session& session = db::Session::Default());

    // In ID order.
    std::vector<Routing> List() const;
    // Empty when the label may name a new routing (or routing `self` when renaming); else the message.
    std::string CheckLabel(std::string_view label, std::optional<int> self = std::nullopt) const;
    // A new routing of every cabinet; the message when it cannot be added.
    std::optional<std::string> Add(std::string_view label, int cabinetCount);
    // The routing's new label; the message when it is refused. Routings 0 and 1 are never changed.
    std::optional<std::string> Rename(int id, std::string_view label);
    // Deletes routing `id` (2 and up); references to it fall back to routing 0, the routings above it
    // move down by one with their references. One transaction.
    void Delete(int id);
    // The cabinets of routing `id`; routings 0 and 1 and "All_Cabinets" are never written.
    bool SetCabinets(int id, std::uint64_t cabinets);

    // A cabinet's six routings; an empty choice (-1) is stored as routing 0.
    std::array<int, 6> CabinetRoutings(int cabinet) const;
    void SetCabinetRoutings(int cabinet, const std::array<int, 6>& ids);

  private:
    std::int64_t Exec(const std::string& sql, const std::vector<db::Value>& params) const;
    db::Session& session_;
};

}  // namespace qor::cabinet
