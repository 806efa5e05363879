// What every compared object of one comparison run shares beside the library's values: the rule
// decompiler that writes responses as text, and the device-type catalogue that names a Tav Index. The
// run creates them before the master project is compared and frees them when it clears its data.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace qor::compare {

class TRuleDecompiler;
class TDeviceTypesColl;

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

  private:
    std::unique_ptr<TRuleDecompiler> decompiler_;
};

TCompareServices& CompareServices();

}  // namespace qor::compare
