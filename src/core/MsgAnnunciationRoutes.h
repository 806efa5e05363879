// The conversion between network routing and message-annunciation routing. CPU application code from
// ordinal 33542 on routes messages to annunciation groups (every cabinet display, cabinet port and keypad
// display belongs to one) instead of to sets of cabinets; a message-annunciation route is a set of groups.
//
// TNetworkToMsgAnnunciationRouteChange runs when another CPU code version is chosen: it removes the
// annunciation data for a version too old for it, or builds groups and routes from the network routing
// for a version that needs them. TMsgAnnunciationGroupToRouteTranslate gives the per-cabinet route masks
// the panel database holds. A mask is 32 bytes, byte i holding the routes 8i..8i+7 with route 8i in bit 0
// -- the opposite byte order to a "Routing Matrix" field.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/BitArrays.h"
#include "core/RoutingMatrices.h"
#include "platform/db/Session.h"

namespace qor::core {

inline constexpr std::int64_t kFirstMsgAnnunciationCpuOrdinal = 33542;
inline constexpr std::int64_t kFirstMsgAnnunciationKeypadOrdinal = 257;

// "Q-CPU": cabinet 1's CPU application code supports annunciation routing; any other text: cabinet 1's
// keypad-display code does.
bool IsMsgAnnunciationVersion(std::string_view moduleType);

// Asks before a version change removes the annunciation data (false: the user cancelled, nothing
// changed) and applies the change. Conversions to a version that needs the data run without asking.
bool ConfirmMsgAnnunciationVersionChange(std::string_view workDatabase, const std::string& oldVersion,
                                         const std::string& newVersion);

// The set of network routes that contain one cabinet, and the group it was given.
class TCabValue : public T_BitArray {
  public:
    TCabValue() : T_BitArray(256) {}
    std::int32_t GroupNumber = 0;
};

class TNetworkToMsgAnnunciationRouteChange {
  public:
    explicit TNetworkToMsgAnnunciationRouteChange(std::string_view workDatabase,
                                                  db::Session& session = db::Session::Default());

    // 1: the version is too old and groups or routes exist (they must go); 2: the version needs them and
    // none exist (they must be built); 0: nothing to do.
    int CheckVersion(const std::string& newVersion);
    // 1 removes, 2 converts, anything else does nothing. Runs in one transaction.
    void Apply(int kind);

    std::int32_t MaxRouteID() const { return maxRouteId_; }
    std::int32_t GroupCount() const { return groupCount_; }
    const TCabValue& CabValue(int cabinet) const { return cabValues_.at(cabinet - 1); }

  private:
    bool AnyRows(const char* sql);
    void DeleteAnnunciationOutputs();
    void DeleteRoutesAndGroups();
    void ZeroGroupIds();
    void CopyRoutingIndexes();
    void LoadNetworkRoutes();
    void GroupCabinets();
    void CreateGroups();
    void CopyKeypadGroups();
    void CreateRoutes();
    void Exec(const std::string& sql, const std::vector<db::Value>& params = {});

    std::string database_;
    db::Session& session_;
    std::vector<TCabValue> cabValues_ = std::vector<TCabValue>(64);
    std::vector<TRoutingArray> networkRoutes_ = std::vector<TRoutingArray>(256);
    std::vector<bool> haveRoute_ = std::vector<bool>(256, false);
    std::int32_t maxRouteId_ = 0;
    std::int32_t groupCount_ = 0;
};

class TMsgAnnunciationGroupToRouteTranslate {
  public:
    explicit TMsgAnnunciationGroupToRouteTranslate(std::string_view workDatabase = "TAV_WORK",
                                                   db::Session& session = db::Session::Default());

    // Bytes 0-31 the mask of the cabinet's display group, 32-63 of its port 1 group, 64-95 of its port 2
    // group, 96-127 the union of the masks of the keypad displays of the cabinet's access-control modules.
    // The cabinets' groups are read once, at the first call, for every cabinet: an image build asks for
    // each cabinet in turn.
    std::array<std::uint8_t, 128> GetCabinetRouteMasks(int cabinet);
    std::array<std::uint8_t, 32> GetGroupRouteMask(int group) const;

  private:
    void LoadGroupRoutes();
    void LoadCabinetGroups();
    const T_BitArray& RoutesOf(std::int64_t group) const;

    std::string database_;
    db::Session& session_;
    std::vector<T_BitArray> groupRoutes_ = std::vector<T_BitArray>(256, T_BitArray(256));
    T_BitArray empty_ = T_BitArray(256);
    // Each cabinet's display, port 1 and port 2 groups, and its keypad displays' groups.
    struct CabinetGroups {
        std::array<std::int64_t, 3> own{};
        std::vector<std::int64_t> keypads;
    };
    std::optional<std::map<std::int64_t, CabinetGroups>> cabinetGroups_;
};

}  // namespace qor::core
