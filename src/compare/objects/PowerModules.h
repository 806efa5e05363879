// The modules compared by a few settings of their own, or by the rail-module properties alone: the power
// supply, the fire-fighter telephone control unit with its timers, class and call-in route, and the
// off-premises signalling module with its signalling type.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "compare/objects/RailModules.h"

namespace qor::compare {

class TMekNetRoute;

class TMekPowerSupply final : public TMekDOV {
  public:
    using TMekDOV::TMekDOV;
    std::string_view ClassName() const override { return "TMekPowerSupply"; }
    bool SetDataHandler() override;
};

class TMekGrod final : public TMekDOV {
  public:
    using TMekDOV::TMekDOV;
    std::string_view ClassName() const override { return "TMekGrod"; }

    std::string TextVersion;
    std::int32_t OffHookTimer = 0;
    std::int32_t ScrollTimer = 0;
    std::int32_t InactivityTimer = 0;
    std::uint8_t FirephoneClass = 0;
    std::int32_t CallInRouteID = 0;
    TMekNetRoute* CallInRoute = nullptr;

    bool SetDataHandler() override;
    bool ComparePropsHandler() override;
    void SetCallInRouteID(std::int32_t id);
};

class TMekOPS final : public TMekLoopController {
  public:
    using TMekLoopController::TMekLoopController;
    std::string_view ClassName() const override { return "TMekOPS"; }

    std::uint8_t SignallingType = 0;

    bool SetDataHandler() override;
    bool ComparePropsHandler() override;
};

}  // namespace qor::compare
