// The display (annunciator) modules with their LEDs and switches. A switch's configuration is not stored
// with the switch: it follows from the module's "Param 1" and, for modules set switch by switch, from
// the switch settings of the module's DISPLAY.DB row.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "compare/engine/OptionMasks.h"
#include "compare/objects/RailModules.h"
#include "core/ObjectKinds.h"
#include "core/ObjectRows.h"

namespace qor::compare {

// A display module whose Param1 decides how its switches are configured. InitializeHandler
// attaches the LED and switch lists, SetDataHandler derives NoSettings and fills the settings
// list, and each TMekSwitch then asks SwitchConfiguration for its own value while it loads. The
// module therefore has to be loaded before its switches.
class TMekAnnunciator final : public TMekDOV {
  public:
    explicit TMekAnnunciator(TArchitectureObject* owner);
    std::string_view ClassName() const override { return "TMekAnnunciator"; }

    // The Param1 value that sets NoSettings and skips the DISPLAY.DB settings.
    static constexpr std::int32_t kNoSettings = 255;
    // The Param1 value at which each switch takes its own entry from the settings list.
    static constexpr std::int32_t kSettingsPerSwitch = 10;

    // Derived from Param1 in SetDataHandler; false until then.
    bool NoSettings = false;

    bool InitializeHandler() override;
    bool SetDataHandler() override;
    TSwitchSettingList* GetSwitchSettingList();
    // The configuration of the switch at `address` on this module.
    std::uint8_t SwitchConfiguration(std::int32_t address);

  private:
    // Null until GetSwitchSettingList is first called, so go through that method rather than use
    // the pointer directly.
    std::unique_ptr<TSwitchSettingList> settings_;
};

// A switch point that gets its configuration from the owning module during its load and compares
// it as text.
class TMekSwitch final : public TMekObject {
  public:
    explicit TMekSwitch(TArchitectureObject* module);
    std::string_view ClassName() const override { return "TMekSwitch"; }
    // A code worked out by the module's SwitchConfiguration, not read from the switch's row.
    std::uint8_t Configuration = 0;
    bool SetDataHandler() override;
    bool ComparePropsHandler() override;
};

class TMekLED final : public TMekObject {
  public:
    explicit TMekLED(TArchitectureObject* module);
    std::string_view ClassName() const override { return "TMekLED"; }
    bool SetDataHandler() override;
    bool ComparePropsHandler() override;
};

// Picks the module's LED rows by object kind rather than by an address range, and keys them by
// their address less an offset.
class TLEDsColl final : public TModulePointsColl {
  public:
    using TModulePointsColl::TModulePointsColl;
    std::string_view ClassName() const override { return "TLEDsColl"; }

  protected:
    const char* LoadRoutine() const override { return "TLEDsColl.SetDataHandler"; }
    std::int32_t CapacityOf() const override { return 25; }
    // Names the field whose value is passed to Selects, so this override and the kind test below
    // must change together.
    const char* SelectField() const override { return core::objectfield::kTavIndex.c_str(); }
    bool Selects(std::int64_t tavIndex) const override { return tavIndex == core::objectkind::kLed; }
    std::unique_ptr<TMekObject> NewPoint() override { return std::make_unique<TMekLED>(Module()); }
    // LED addresses start above 128: address 129 becomes key 1 and address 153 key 25, which
    // equals the capacity.
    std::int32_t KeyOf(const TMekObject& p) const override { return p.DeviceAddress - 128; }
    const char* InitFailure() const override { return "The LED could not be initialized."; }
    const char* AddFailure() const override { return "Error adding LED to collection."; }
};

// Works like the LED list but selects the key kind and uses the address unshifted, so switch 1 has
// key 1 and addresses up to 25 match the capacity.
class TSwitchesColl final : public TModulePointsColl {
  public:
    using TModulePointsColl::TModulePointsColl;
    std::string_view ClassName() const override { return "TSwitchesColl"; }

  protected:
    const char* LoadRoutine() const override { return "TSwitchesColl.SetDataHandler"; }
    std::int32_t CapacityOf() const override { return 25; }
    const char* SelectField() const override { return core::objectfield::kTavIndex.c_str(); }
    bool Selects(std::int64_t tavIndex) const override { return tavIndex == core::objectkind::kKey; }
    std::unique_ptr<TMekObject> NewPoint() override { return std::make_unique<TMekSwitch>(Module()); }
    std::int32_t KeyOf(const TMekObject& p) const override { return p.DeviceAddress; }
    const char* InitFailure() const override { return "The Switch could not be initialized."; }
    const char* AddFailure() const override { return "Error adding Switch to collection."; }
};

}  // namespace qor::compare
