// The converter of the two-loop Corvel loop controller (database levels 1 to 5): the device work area
// matched against the installed devices, and the tables of both loops, one file per table and loop.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "paneldb/looptables/CorvelCommon.h"

namespace qor::paneldb {

class TDLCConv2 : public TCorvelConverter {
  public:
    struct TWorkEntry {
        bool present = false;
        bool balance = false;
        std::string serial;
        std::int32_t shortAddress = 0, chainLevel = 0, chainNext = 0, map = 0;
    };
    static constexpr int kDevices = 500;

    TDLCConv2(int level, loopdevices::TConversionContext context);

    void Convert() override;
    void LoadMarketSettings() override;
    bool MatchActualDevices() override;
    void ConvertUploadedTables() override;
    void ConvertSettings(int cabinet, int slot, bool reinitLoop1, bool reinitLoop2, bool dualLoop) override;

    // Entry 1 to 500 after MatchActualDevices.
    const TWorkEntry& Work(int deviceAddress) const {
        return work_.at(static_cast<std::size_t>(deviceAddress));
    }

  protected:
    bool TwoLoop() const override { return true; }

  private:
    bool Mapped(int loop) const { return loop == 1 ? Loop1Mapping : Loop2Mapping; }
    bool Present(int address) const { return address >= 1 && address <= kDevices && Work(address).present; }
    // The controller's tables by step.
    void BuildByDevice(int step);
    void BuildCorrelation();
    void BuildConfigMap();
    void BuildEndOfLine();
    void BuildShortAddresses();
    void BuildSerials();
    void BuildHardwareTypes();
    void BuildModuleTimers();
    void BuildPartitions();
    void BuildGroupTables(int step);
    void BuildDetectorCorrelation();
    void BuildGroupCorrelation();
    void BuildModuleSerials();
    void BuildPartitionBits();
    void BuildNewStatus();
    void BuildInterlocks();

    std::array<TWorkEntry, kDevices + 1> work_{};
};

}  // namespace qor::paneldb
