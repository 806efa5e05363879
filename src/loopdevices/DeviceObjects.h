// One device of an analog loop controller, or one model default, with its property bag; the market
// settings the model depends on; the device keys and their stored addresses; the process-wide CCU Index
// map and the two sensor-flag property IDs.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/PropertyText.h"

namespace qor::loopdevices {

// A refused operation of the loop-device model or the device operations; nothing was written.
class ELoopDeviceError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kWorkDatabase = "TAV_WORK";
inline constexpr const char* kGlobalDatabase = "TAV_GLOBAL";

// An empty database name means the program's alias.
inline std::string WorkOr(const std::string& name) { return name.empty() ? kWorkDatabase : name; }
inline std::string GlobalOr(const std::string& name) { return name.empty() ? kGlobalDatabase : name; }

// What the model needs of the project's market: the market-key bit of the library rows and whether the
// loops have two address banks (the market with Marketplace ID 10).
struct MarketSettings {
    std::uint32_t marketKeyMask = 1;
    bool market10 = false;
    // The open project's settings; the defaults when no project data exist (a library caller).
    static MarketSettings FromProject();
};

// --- device keys ---

// The second bank of a loop is stored 1873 (2000 - 127) above its key.
inline constexpr int kBankOffset = 1873;
inline constexpr int kAddressesPerBank = 127;

// Key = loop * 1000 + n.
constexpr int DeviceKey(int loop, int n) { return loop * 1000 + n; }
// The stored form ("DeviceAddress", OBJECT "Device Address") of a key.
constexpr int StoredAddress(int key) {
    const int n = key % 1000;
    return (key >= 1000 && n > kAddressesPerBank) ? key + kBankOffset : key;
}
// The key of a stored address.
constexpr int KeyOfStored(int stored) { return stored > 3000 ? stored - kBankOffset : stored; }

// --- process-wide values ---

// The two flag properties of the analog family's sets; set by the loop editor when it opens (0 matches
// no property).
int SensorFlagPropertyID();
int SensorFlagCompanionPropertyID();
void SetSensorFlagPropertyIDs(int flagID, int companionID);
// 1209 and 1210, or 3289 and 3290 in the market with two address banks.
void SetSensorFlagPropertyIDsForMarket(bool market10);

// CCU Index of a Tav Index 0..255 from DEV_TYPE.DB of `globalDatabase`, 0 otherwise. The map is read
// once while the library holds the three known values (Tav 10 -> 2, 32 -> 31, 44 -> 67); with another
// library it is read anew on each look-up.
int LookupCCUIndex(int tavIndex, const std::string& globalDatabase = "");
// Forgets the map (tests switch libraries).
void ResetCCUIndexMap();

// --- devices ---

enum class DeviceKind { Plain, Sensor, Module };

class TDeviceObj {
  public:
    explicit TDeviceObj(DeviceKind kind = DeviceKind::Plain);
    virtual ~TDeviceObj() = default;
    TDeviceObj(const TDeviceObj&) = delete;
    TDeviceObj& operator=(const TDeviceObj&) = delete;

    DeviceKind Kind() const { return kind_; }
    // A new, empty device of the same kind with the same database names.
    std::unique_ptr<TDeviceObj> NewOfSameKind() const;

    int LookupCCUIndex(int tavIndex) const;
    void SetTavIndex(int tavIndex);
    void SetPersonalityCode(int code) { PersonalityCode = code; }
    // Model, Tav Index (with its CCU Index), the source's CCU Index, label and every property this bag
    // holds that the source's bag holds too.
    void Assign(const TDeviceObj& source);
    // A property's value as an integer; 0 when the bag lacks it or it is not a number.
    int IntProperty(const std::string& name) const;

    std::int32_t ModelID = 0;
    std::int32_t TavIndex = 0;
    std::int32_t CCUIndex = 0;
    std::int32_t PersonalityCode = 0;
    std::string LabelText;
    bool Modified = false;
    std::string WorkDatabaseName;
    std::string GlobalDatabaseName;
    core::TDeviceXMLAgent Properties;

  private:
    DeviceKind kind_;
};

class TSensorObj : public TDeviceObj {
  public:
    TSensorObj() : TDeviceObj(DeviceKind::Sensor) {}
};

class TModuleObj : public TDeviceObj {
  public:
    TModuleObj() : TDeviceObj(DeviceKind::Module) {}
};

std::unique_ptr<TDeviceObj> NewDevice(DeviceKind kind);

}  // namespace qor::loopdevices
