// The device-type catalogue: DEV_TYPE.DB read once into 256 records indexed by device-type number (the
// "Tav Index"), so the loop-device model and the panel database builders can ask for a type's name, CCU
// number, profile and output usage without a table look-up per device. Changes to the table take effect
// the next time a catalogue is created (at program start).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/db/Session.h"

namespace qor::core {

struct TDeviceType {
    std::string DeviceType;   // at most 25 characters
    std::string DeviceClass;  // at most 25 characters
    std::int32_t TavIndex = 0;
    std::int32_t CCUIndex = 0;
    std::int32_t Profile = 0;
    std::int32_t OutputUsage = 0;
};

class TDeviceTypeDefinitions {
  public:
    static constexpr int kCount = 256;
    static constexpr std::size_t kMaxTextLength = 25;

    // Reads every row of DEV_TYPE.DB (TAV_GLOBAL) in key order; a later row of the same Tav Index
    // overwrites an earlier one, a row whose Tav Index lies outside 0..255 is passed over (and logged).
    // A table that cannot be read raises its error.
    explicit TDeviceTypeDefinitions(db::Session& session = db::Session::Default());

    // The type's name; a type without a row, or a number outside 0..255, gives "" and 0 below.
    std::string GetName(int tavIndex) const;
    std::int32_t GetCCUIndex(int tavIndex) const;
    std::int32_t GetProfile(int tavIndex) const;
    std::int32_t GetOutputUsage(int tavIndex) const;

    // The whole record (an empty one outside 0..255).
    const TDeviceType& Get(int tavIndex) const;

  private:
    std::array<TDeviceType, kCount> types_{};
};

// The program's one catalogue, owned by the main window, which publishes it once the installation's
// tables are reachable; later subsystems read it from here.
void SetDeviceTypeDefinitions(const TDeviceTypeDefinitions* catalogue);
bool DeviceTypeDefinitionsExist();
// Raises std::logic_error while no catalogue is published.
const TDeviceTypeDefinitions& DeviceTypeDefinitions();

}  // namespace qor::core
