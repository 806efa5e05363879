// What every compared object of one comparison run shares beside the library's values: the rule
// decompiler that writes responses as text, the device-type catalogue that names a Tav Index, the
// library catalogues the cabinet and module comparisons name their codes with, and the analog family's
// device models whose value lists name a detector's sensitivity. The run creates the first three before
// the master project is compared and frees them when it clears its data; the compare dialog makes the
// analog models around the whole run.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "compare/engine/Catalogues.h"

namespace qor::compare {

class TRuleDecompiler;

// The analog family's device models and the process-wide value lists they point into, for one run.
struct TAnalogModels;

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
    // Answers with catalogues already read by the caller, who keeps them until FreeCatalogues.
    void UseCatalogues(TModuleCatalogues* loaded);
    void FreeCatalogues();
    TModuleCatalogues* Catalogues() const { return current_; }

    // Reads the analog family's device models of the installation's library for `projectKind`, and
    // makes the family's value lists with the model defaults of `compareProjectDir`; a failure is
    // reported (logged) and gives false, and sensitivities are then compared by their numbers. Value
    // lists already made by someone else are used and left to their maker.
    bool CreateAnalogModels(const std::filesystem::path& compareProjectDir, int projectKind);
    void FreeAnalogModels();
    bool AnalogModelsLoaded() const { return analogModels_ != nullptr; }
    // The text of a sensitivity `value` in the value list of the detector model `model` (its first
    // address); empty while no models are loaded, or when the model or its list does not hold it.
    std::string AnalogSensitivityText(const std::string& model, std::int32_t value) const;

  private:
    std::unique_ptr<TRuleDecompiler> decompiler_;
    std::unique_ptr<TModuleCatalogues> catalogues_;
    TModuleCatalogues* current_ = nullptr;
    std::unique_ptr<TAnalogModels> analogModels_;
};

TCompareServices& CompareServices();

// The run's module catalogues; nullptr while none are loaded.
inline TModuleCatalogues* ModuleCatalogues() { return CompareServices().Catalogues(); }

// Makes the analog models for the life of one run and frees them however it ends.
class TAnalogModelsScope {
  public:
    TAnalogModelsScope(const std::filesystem::path& compareProjectDir, int projectKind) {
        CompareServices().CreateAnalogModels(compareProjectDir, projectKind);
    }
    ~TAnalogModelsScope() { CompareServices().FreeAnalogModels(); }
    TAnalogModelsScope(const TAnalogModelsScope&) = delete;
    TAnalogModelsScope& operator=(const TAnalogModelsScope&) = delete;
};

}  // namespace qor::compare
