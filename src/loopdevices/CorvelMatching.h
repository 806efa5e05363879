// What a Corvel loop reports against what the project expects: the devices of both sides of one loop,
// the match of each reported device to a configured one by device address and by serial number, the
// status code that says how much attention a device needs, the wiring chain the controller reported
// as an outline tree, and the configured devices nothing on the loop answered for.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/OutlineNodes.h"
#include "platform/db/Value.h"

namespace qor::loopdevices {

class TLoopStatistics;

inline constexpr int kMapDetector = 1;
inline constexpr int kMapModule = 0;
// Short addresses 0..300, and as many configured devices per loop.
inline constexpr int kMapSlots = 301;

// Node kinds of the wiring chain; + kOrphanKind when the chain parent was not found.
enum MapNodeKind : std::uint8_t {
    kNodeDetector = 0,
    kNodeModule = 1,
    kNodeDualFirst = 2,
    kNodeDualSecond = 3,
    kOrphanKind = 4
};

// A configured device (SENSOR.DB or MODULE.DB row) with its label, device type and group index.
struct TEDevice {
    int kind = kMapModule;
    int cabinet = 0, slot = 0, deviceAddress = 0, base = 0, personality = 0;
    int alarmVerification = 0, altAlarmVerification = 0, preAlarm = 0, altPreAlarm = 0;
    int ccuIndex = 0, tavIndex = 0, dualAddress = 0, sensitivity = 0, altSensitivity = 0;
    int timer = 0, maxDeltaCount = 0, groupIndex = 0;
    std::string serial, model, deviceType, labelText;
    bool modAlarmVerification = false, modAltAlarmVerification = false, standaloneAlarm = false;
    bool dualPrimary = false;
};

// A device the loop reported (ACTSENS.DB or ACTMOD.DB row).
struct TADevice {
    int kind = kMapModule;
    int cabinet = 0, slot = 0, shortAddress = 0, deviceAddress = 0, base = 0, personality = 0;
    int alarmVerification = 0, altAlarmVerification = 0, preAlarm = 0, altPreAlarm = 0;
    int dualAddress = 0, sensitivity = 0, altSensitivity = 0, chainLevel = 1, chainNext = 0;
    int state = 0, timer = 0, maxDeltaCount = 0, groupNumber = 0;
    bool stateNull = true;
    std::string serial, model;
    bool modAlarmVerification = false, modAltAlarmVerification = false, readyCom = false;
    bool standaloneAlarm = false, dualPrimary = false;
};

// A detector model the loop reported satisfies the configured one.
bool ModelsCompatible(const std::string& actualModel, const std::string& expectedModel);
// Detector bases agree with base 3 counted as base 1.
bool BasesAgree(int actual, int expected);
// The reported personality agrees with the configured one (a detector reports 0 for a configured 1).
bool DetectorPersonalitiesAgree(int actual, int expected);
// The models whose ninth data row is the max delta count rather than the trouble delay.
bool IsDeltaCountModel(const std::string& model);
// Module personalities whose timer matters.
bool IsTimerPersonality(int code);

// A device table's row filter: cabinet, slot and loop, the device address unless 0, the serial number
// when given. A serial that is not all digits cannot be a device's: the filter then selects nothing.
struct DeviceFilter {
    std::string where;  // bound ?1, ?2, ...
    std::vector<db::Value> params;
};
DeviceFilter FilterDeviceTable(int cabinet, int slot, const std::string& serial, int deviceAddress, int loop);

// The ten accompanying-data codes of the diagram's lines, kept in TAV.INI [Tav Mapping].
using AssociatedCodes = std::array<int, 10>;
inline constexpr AssociatedCodes kDefaultAssociatedCodes = {1, 2, 3, 7, 8, 6, 0, 0, 0, 0};
inline constexpr int kAssociatedCodeCount = 13;
extern const char* const kAssociatedDataNames[kAssociatedCodeCount];
AssociatedCodes LoadAssociatedData(const std::filesystem::path& iniName);
// The other sections and keys of the file stay; the file is written aside and swapped in.
void SaveAssociatedData(const std::filesystem::path& iniName, const AssociatedCodes& codes);

// The actual devices of a dual pair and their configured counterparts, and where the expected table
// is to be positioned (address 999: nowhere).
struct DualPartners {
    const TADevice* actual = nullptr;
    const TADevice* actualPartner = nullptr;
    const TEDevice* expected = nullptr;
    const TEDevice* expectedPartner = nullptr;
    bool expectedPartnerWasPrimary = false;
    int partnerAddress = 999;
    std::string partnerSerial;
};

class TCorvelMapping {
  public:
    // Reads and matches one loop. False when the controller has no actual device at all (the diagram
    // stays empty and no list is built). Every device row is counted into `stats` when given.
    bool Load(int cabinet, int slot, int loop, bool mappingEnabled, TLoopStatistics* stats);
    void Clear();

    // Matches one reported device against the configured list; the index of the last match, or -1.
    int MatchActualDevice(int state, int shortAddress, int deviceAddress, const std::string& serial);
    // Reads one configured device again after a write: replaced, appended, or dropped when its row
    // is gone.
    void ReloadExpected(int kind, int address);
    // Matches every reported device again and recomputes their statuses.
    void RematchAll();
    // The status code of the actual device against the configured one (-1: none).
    int ComputeDeviceStatus(int actualIndex, int expectedIndex) const;

    // The wiring chain, built into `tree` (cleared first). Each node's Tag is its device's short
    // address, ImageKind its displayed status, LinkStyle its kind.
    void BuildDiagram(core::OutlineTree& tree) const;
    // Passes a node's status up its ancestors; `force` goes on past an ancestor that shows as much.
    void PropagateStatus(core::OutlineTree& tree, std::int32_t line, bool force) const;
    void PropagateLeafStatuses(core::OutlineTree& tree) const;
    // After a mapping action: the node's own status says an action is recorded.
    void MarkNodeReconciled(core::OutlineTree& tree, std::int32_t line);

    const TADevice* ActualAt(int shortAddress) const;
    TADevice* MutableActualAt(int shortAddress);
    // The configured device matched by device address (`byAddress`) or by serial number.
    const TEDevice* GetMatchedExpected(int shortAddress, bool byAddress) const;
    int FindNodeOfExpected(core::OutlineTree& tree, int expectedIndex) const;
    std::pair<int, int> FindExpectedByAddresses(int address1, int address2) const;
    DualPartners FindDualPartners(int shortAddress, bool byAddress, bool dualPrimary, int dualAddress) const;
    // The configured devices that no reported device matched by address and by serial number.
    void BuildUnmatchedLists(TLoopStatistics& stats) const;

    // The line text from the accompanying-data codes; `level` is the node's level in the tree.
    std::string ComposeLineText(int shortAddress, int level, const AssociatedCodes& codes,
                                bool byAddress) const;
    // Lines that have at least one sibling.
    static int CountTTaps(core::OutlineTree& tree);

    int Cabinet = 0, Slot = 0, Loop = 0;
    bool MappingEnabled = true;
    std::vector<TEDevice> Expected;
    std::vector<TADevice> Actual;
    std::array<int, kMapSlots> ExpectedByAddress{}, ExpectedBySerial{}, ActualByShort{}, Status{};
    std::array<bool, kMapSlots> MatchedByAddress{}, MatchedBySerial{};
    int HighestChainLevel = 1;
    // Rows left out because they have no place in the tables, one text each.
    std::vector<std::string> Problems;

  private:
    void ResetTables();
};

}  // namespace qor::loopdevices
