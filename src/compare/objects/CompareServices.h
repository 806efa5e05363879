// What every compared object of one comparison run shares beside the library's values: the rule
// decompiler that writes responses as text, the device-type catalogue that names a Tav Index, and the
// library catalogues the cabinet and module comparisons name their codes with. The run creates them
// before the master project is compared and frees them when it clears its data.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "compare/engine/Catalogues.h"

namespace qor::compare {

class TRuleDecompiler;

// The catalogues of the cabinet and module comparisons, read once per run from the library directory.
// A module family that needs another catalogue adds it here and to TCompareServices::LoadCatalogues.
struct TModuleCatalogues {
    TRailBaudsColl RailBauds;
    TPrinterBaudsColl PrinterBauds;
    TPortTypesColl PortTypes;
    TChannelTypesColl ChannelTypes;
    TBasesColl Bases;
    TAlarmVerificationsColl AlarmVerifications;
    TPreAlarmTypesColl PreAlarmTypes;
    TPersonalityTypesColl PersonalityTypes;
    TDelayTypesColl DelayTypes;
    TReceiverProtocolsColl ReceiverProtocols;
    TKELBaudsColl KELBauds;
    TCircuitDeviceTypesColl CircuitDeviceTypes;
    TKelDevAppTypesColl KelDevAppTypes;
    TKelDevPersTypesColl KelDevPersTypes;

    // The result-row type number of each cabinet type, read from the library's CABTYPE.DB at the first
    // look-up of the run; nullptr when the table cannot be read (the caller then asks it by query, which
    // reports why).
    const std::unordered_map<std::string, std::int32_t>* CabinetTypeIDs(
        const std::filesystem::path& globalDir);

  private:
    std::optional<std::unordered_map<std::string, std::int32_t>> cabinetTypeIDs_;
    bool cabinetTypesRead_ = false;
};

class TCompareServices {
  public:
    TCompareServices();
    ~TCompareServices();
    TCompareServices(const TCompareServices&) = delete;
    TCompareServices& operator=(const TCompareServices&) = delete;

    // Builds the run's decompiler from the library tables of `globalDir` with the markets of the two
    // projects; a failure is reported "Cannot create the TRuleDecompiler object." (shown) and gives false.
    bool CreateRuleDecompiler(const std::filesystem::path& globalDir, const std::string& masterMarket,
                              const std::string& compareMarket);
    void FreeRuleDecompiler();
    TRuleDecompiler* RuleDecompiler() const { return decompiler_.get(); }

    // The run's device-type catalogue (not owned); nullptr leaves every device type unnamed.
    TDeviceTypesColl* DeviceTypes = nullptr;

    // Reads the module catalogues from `globalDir`; false at the first that cannot be read (reported by
    // the catalogue). Until then, and after FreeCatalogues, Catalogues() is nullptr and every code is
    // shown without a description.
    bool LoadCatalogues(const std::filesystem::path& globalDir);
    void FreeCatalogues();
    TModuleCatalogues* Catalogues() const { return catalogues_.get(); }

  private:
    std::unique_ptr<TRuleDecompiler> decompiler_;
    std::unique_ptr<TModuleCatalogues> catalogues_;
};

TCompareServices& CompareServices();

}  // namespace qor::compare
