// The counters of one Corvel loop while its wiring diagram loads it, the lines of the statistics
// dialog made from them, and the balanced devices the dialog lists. Everything here is plain data:
// the dialog only shows and prints the lines.
#pragma once

#include <string>
#include <vector>

namespace qor::loopdevices {

class TLoopStatistics {
  public:
    TLoopStatistics(std::string cabinetLabel, std::string dovLabel, int cabinet, int slot, int loop);

    // One device row of either side. The primary row of a dual-address module counts as an object
    // only: its model is counted once, with the second half.
    void CountDevice(const std::string& model, bool isActual, bool dualPrimary);

    std::string CabinetLabel, DovLabel;  // at most 25 characters each
    int Cabinet = 0, Slot = 0, Loop = 0;
    // Distinct models in order of first appearance (at most 20 characters each), with the count of
    // each side. A loop with more than 50 distinct models keeps every one of them.
    std::vector<std::string> ModelNames;
    std::vector<int> ActualModelCounts, ExpectedModelCounts;
    int UnmatchedSerialCount = 0, UnmatchedAddressCount = 0;
    int ActualObjectCount = 0, ExpectedObjectCount = 0;
    int ActualModelTotal = 0, ExpectedModelTotal = 0;
    int TTapCount = 0;
    std::vector<std::string> UnmatchedSerials, UnmatchedAddresses;
};

// The two list boxes of the statistics dialog, line by line.
struct LoopStatisticsLines {
    std::vector<std::string> actual, expected;
};
// `balanced` is GetBalancedDevices' list ("%4.4d%s" of chain level and serial number, sorted).
LoopStatisticsLines MakeStatisticsLines(const TLoopStatistics& s, const std::vector<std::string>& balanced);

// Every actual module, then detector, of the loop with "Balance EOL" set, as chain level (four digits)
// and serial number, sorted.
std::vector<std::string> GetBalancedDevices(int cabinet, int slot, int loop);

}  // namespace qor::loopdevices
