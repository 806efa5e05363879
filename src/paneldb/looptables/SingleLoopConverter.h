// The converter of the single-loop Corvel loop controller (database level 0): loop 1 only, detectors at
// 1-125 and modules at 126-250, installed devices found by serial number.
#pragma once

#include <array>

#include "paneldb/looptables/CorvelCommon.h"

namespace qor::paneldb {

class TDLCConv : public TCorvelConverter {
  public:
    TDLCConv(int level, loopdevices::TConversionContext context);

    void Convert() override;
    void LoadMarketSettings() override;
    bool MatchActualDevices() override;
    void ConvertUploadedTables() override;
    void ConvertSettings(int cabinet, int slot, bool reinitLoop1, bool reinitLoop2, bool dualLoop) override;

    bool PresenceFlag(int address) const { return present_.at(static_cast<std::size_t>(address)); }

  protected:
    bool TwoLoop() const override { return false; }

  private:
    bool Selected(int address) const { return !Loop1Mapping || PresenceFlag(address); }
    void BuildStep(int step);

    std::array<bool, 251> present_{};
};

}  // namespace qor::paneldb
