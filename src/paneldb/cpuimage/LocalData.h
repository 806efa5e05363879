// The local data section of a CPU image: what belongs to the one cabinet the image is for. Its network
// state and command indices, display and port filters, its rail modules, the partition and network
// routings of its keypad displays, the control centres, its message-annunciation route masks and the
// point that watches its AC power. All numbers big-endian; fields by CPU database version:
//
//   size  content                                                                      from
//     2   "Net State Index"     2 display filters and 15     2 port filters            always
//     8   net reset, trouble silence, alarm silence, drill indices            below 0x8100
//     7   the command index of each keypad key function (below), then the
//     1   security flag (128 when "SecurityCfg", from 0x8203; 0 before)                0x8100
//     1   the fire-fighter telephone's "CallInRoute" (1 without one)     1  0          always
//     2   option bits taken from the filters                                           always
//    20   module table, addresses 0..19                                                0x8200
//     9   the keypad displays' network routing (0x8203); module addresses 20..28 before 0x8200
//     1   module count, bit 5 set when another cabinet's gateway sends card-access
//         events                                                                       0x8200
//    32   the keypad displays' partition routing                                       0x8203
//    32   the cabinet's UI partition routing                                           0x8300
//     8   control centres (bit n-1 for cabinet n)     1 "CC Access Level Override"
//     1   "Cabinet Options" (from 0x8313; 0 before)                                    0x8301
//   128   message-annunciation route masks                                             0x8306
//     2   "History Filters"                                                            0x8312
//     4   AC power monitor: cabinet, DOV address, device address (16 bits)             0x8313
//
// The module table has a byte per module address 0..28: 1 for a loop controller or access module
// (3 for an access module with keypad displays). An address past 28, or a 32nd such module (the count
// shares its byte with the flag in bit 5), has no place in the layout and stops the build.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/KeySettings.h"
#include "paneldb/cpuimage/CpuSections.h"
#include "paneldb/cpuimage/DataSectionSupport.h"
#include "platform/db/Session.h"
#include "platform/db/Value.h"

namespace qor::core {
class TMsgAnnunciationGroupToRouteTranslate;
}

namespace qor::paneldb {

// The local data of one cabinet, as the section holds it.
class TLocalData {
  public:
    static constexpr int kModuleAddresses = 29;
    static constexpr int kMaxModules = 31;
    static constexpr std::uint8_t kCardAccessEventsFlag = 0x20;

    // A cabinet without rows: no modules, no keypad routing, its UI partition routing open (255),
    // call-in route 1.
    explicit TLocalData(std::int32_t cpuDbVersion);
    // `keyPressures`: the project's seven key functions, read by the marketplace section.
    void Write(TSectionStream& stream, const core::KeySettings& keyPressures) const;
    std::size_t Size() const { return SizeOf(cpuDbVersion_); }
    static std::size_t SizeOf(std::int32_t cpuDbVersion);

    // The command index a key function stands for; 1 for a function without one.
    std::uint16_t KeyFunctionIndex(int function) const;
    const std::array<std::uint8_t, kModuleAddresses>& ModuleTable() const { return modules_; }
    std::uint8_t ModuleCount() const { return moduleCount_; }

  private:
    friend class TLocalDataSet;

    std::int32_t cpuDbVersion_;
    std::uint16_t netState_ = 0, displayFilters_ = 0, port1Filter_ = 0, port2Filter_ = 0, netReset_ = 0,
                  netTroubleSilence_ = 0, netAlarmSilence_ = 0, netDrill_ = 0, netAck_ = 0,
                  uiPartitionRouting_ = 0, historyFilters_ = 0, monitorAddress_ = 0;
    std::uint8_t cabinetOptions_ = 0, securityFlag_ = 0, callInRoute_ = 1, ccOverride_ = 0,
                 monitorCabinet_ = 0, monitorDov_ = 0;
    std::array<std::uint8_t, kModuleAddresses> modules_{};
    std::uint8_t moduleCount_ = 0;
    std::array<std::uint8_t, 9> keypadNetworkRouting_{};
    std::array<std::uint8_t, 32> keypadPartitionRouting_{}, uiPartitionRoutingMatrix_{};
    std::array<std::uint8_t, 8> controlCentres_{};
    std::array<std::uint8_t, 128> routeMasks_{};
    // What the cabinet's modules break of the layout; raised when its image is built.
    std::string layoutError_;
};

// The local data of every cabinet of the project, read with a fixed number of queries whatever the
// number of cabinets: the section is built for each cabinet of a run from the one reading.
class TLocalDataSet {
  public:
    TLocalDataSet(std::int32_t cpuDbVersion, db::Session& session = db::Session::Default());
    ~TLocalDataSet();
    void Load(bool ccAccessLevelOverride);
    // The cabinet's data; raises ECpuLayoutError when its modules do not fit the layout.
    TLocalData Cabinet(int cabinet);

  private:
    TLocalData& Of(int cabinet);
    void LoadModules();
    void LoadKeypadRoutings();

    std::int32_t cpuDbVersion_;
    db::Session& session_;
    bool ccOverride_ = false;
    std::map<int, TLocalData> cabinets_;
    std::vector<int> cardAccessCabinets_;  // cabinets whose gateways send card-access events
    std::array<std::uint8_t, 8> controlCentres_{};
    std::map<std::int64_t, db::Bytes> partitionRoutes_;
    std::unique_ptr<core::TMsgAnnunciationGroupToRouteTranslate> routeMasks_;
};

// Made from one reading of the tables per run (TLocalDataSet).
class TLocalDataSection final : public ICpuSection {
  public:
    std::uint32_t Build(TCpuBuild& build, std::uint32_t address, TSectionStream& stream) override;
};

}  // namespace qor::paneldb
