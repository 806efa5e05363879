// The zone amplifier (its backup flag and the cabinet of the audio source unit feeding it) and the 8/4
// zone module: a loop controller of type IDC8/4 whose eight input zones are objects at device addresses 1
// to 8, each keyed by the number of its hard-zone row.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "compare/engine/Architecture.h"
#include "compare/objects/RailModules.h"

namespace qor::compare {

class TMekZoneAmplifier final : public TMekDOV {
  public:
    using TMekDOV::TMekDOV;
    std::string_view ClassName() const override { return "TMekZoneAmplifier"; }

    // The amplifier's role; no project field holds it, so both versions compare "Stand Alone".
    std::uint8_t AmplifierType = 0;
    std::int32_t AudioSourceCabinet = 0;
    bool BackupAmplifier = false;

    bool SetDataHandler() override;
    bool ComparePropsHandler() override;
    // "Heb on Cab #<n> (<cabinet label>)" for a cabinet of this module's own project, else "N/A".
    std::string AudioSourceText() const;
};

class TIDCZonesColl;

class TMekIDC84 final : public TMekLoopController {
  public:
    using TMekLoopController::TMekLoopController;
    std::string_view ClassName() const override { return "TMekIDC84"; }

    bool Loop2Mapping = false;

    bool InitializeHandler() override;
    bool SetDataHandler() override;
    bool ComparePropsHandler() override;
};

class TMekIDCZone final : public TMekObject {
  public:
    explicit TMekIDCZone(TArchitectureObject* module);
    std::string_view ClassName() const override { return "TMekIDCZone"; }

    std::int32_t HardZoneNumber = 0;
    // A zone flag no project field feeds yet; both versions hold false.
    bool ZoneFlag = false;

    bool SetDataHandler() override;
    bool ComparePropsHandler() override;
};

// The zones of an 8/4 zone module: the object rows after the module's own, up to the first row whose
// address is 0 or above 8.
class TIDCZonesColl final : public TArchitectureColl {
  public:
    explicit TIDCZonesColl(TMekIDC84* module);
    std::string_view ClassName() const override { return "TIDCZonesColl"; }

    static constexpr std::int32_t kSlots = 8;

    bool SetDataHandler();
};

}  // namespace qor::compare
