// The marketplace section of a CPU image: the project's market definition image (core/market) with a
// few of its fields replaced by the project's own parameters (PV_PROJ.DB), written whole. The image is
// the one the directory loaded and published for the build, so the sections after this one read the
// project's values from it too.
//
// Fields replaced, each only when the parameter is not null (a negative value leaves the image alone):
// "Date Format", "Two Stage Time", "AS Cancel Delay Timer", "Test Timeout Period" (minutes, stored in
// seconds), "Zone Resound Inhibit" (above 0 sets it), "Buzzer Reminder Def" (high and low byte). From CPU
// database version 0x8100 the keypad's key functions 1..4 come from "KeyPressures" (5..7 become 0) and
// the key access levels 1..4 from "KeyAccessLvls"; from 0x8301 a cabinet with "Access Level Override"
// gets access level 0 for every key.
#pragma once

#include <cstdint>
#include <optional>

#include "core/KeySettings.h"
#include "paneldb/cpuimage/CpuSections.h"
#include "paneldb/cpuimage/DataSectionSupport.h"
#include "platform/db/Session.h"

namespace qor::core {
class TMarketPlaceDefinition;
}

namespace qor::paneldb {

// The project parameters the market definition takes; a null one is left out.
struct TProjectMarketValues {
    std::optional<std::int64_t> dateFormat, twoStageTime, asCancelDelay, testTimeout, zoneResoundInhibit,
        buzzerReminder;
    core::KeySettings keyPressures{}, keyAccessLevels{};
    void Load(db::Session& session);
};

class TMarketPlace {
  public:
    // `definition` is the build's market definition, loaded for the project; it is changed in place.
    TMarketPlace(core::TMarketPlaceDefinition& definition, std::int32_t cpuDbVersion,
                 db::Session& session = db::Session::Default());

    // Replaces the image fields and returns the project's seven key functions (all 0 below 0x8100,
    // where they are not read).
    core::KeySettings ApplyProject(bool accessLevelOverride);
    // The same with the parameters read before.
    core::KeySettings ApplyProject(bool accessLevelOverride, const TProjectMarketValues& values);
    // The image bytes 0 .. its length - 1. A definition without bytes (no market file was found for the
    // project) is an error: an image without its market would pass for a complete one.
    void Write(TSectionStream& stream) const;
    std::size_t Size() const;

  private:
    core::TMarketPlaceDefinition& definition_;
    std::int32_t cpuDbVersion_;
    db::Session& session_;
};

// The parameters are read once per run; each cabinet's image has its own definition to apply them to.
class TMarketplaceSection final : public ICpuSection {
  public:
    // Fills build.keyPressures for the local data.
    std::uint32_t Build(TCpuBuild& build, std::uint32_t address, TSectionStream& stream) override;
};

}  // namespace qor::paneldb
