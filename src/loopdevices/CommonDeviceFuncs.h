// The operations through which the Corvel loop-controller editor, its bulk-add dialogs and the mapping
// add, re-model and delete the expected devices of a two-loop Corvel card: detectors in SENSOR.DB,
// modules in MODULE.DB, each with its OBJECT.DB point (Function Flag "L"), dual-address module pairs kept
// consistent through the library's cross-check tables, and the interlock rows. Keys are allocated in a
// caller-owned address map. Every change runs in one transaction and changes the maps only when it was
// written; a change that cannot be made (no free key or pair, an unknown device type) raises
// ELoopDeviceError before anything is written. Values from rows and callers reach SQL only as bound
// parameters. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "loopdevices/DeviceObjects.h"
#include "platform/db/Session.h"

namespace qor::loopdevices {

// Card keys: detectors of loop 1 1..125, modules 126..250; loop 2 251..375 and 376..500.
inline constexpr int kDetectorKind = 1;
inline constexpr int kModuleKind = 2;

struct KeyRange {
    int lo, hi;
};
// Any loop but 1 takes the loop-2 ranges; any kind but 1 the module range.
KeyRange CorvelKeyRange(int loop, int kind);

// The three maps of a card (entries from 1; 1 = in use).
struct CorvelAddressMaps {
    std::array<std::uint8_t, 509> Address{};   // keys 1..508
    std::array<std::uint8_t, 509> High{};      // module addresses of 1000 and more, less 1000
    std::array<std::uint8_t, 126> DualPair{};  // pair numbers 1..125
    void Clear() {
        Address.fill(0);
        High.fill(0);
        DualPair.fill(0);
    }
};

// Removes the expected modules (MODULE.DB) and then the detectors (SENSOR.DB) of every loop controller of
// the cabinet, or only of its slots firstSlot..lastSlot (both included; an end left open bounds nothing);
// the number of rows removed. Their points, groups and interlock rows are the caller's to remove. Joins the
// session's running transaction (the caller names both files in it when the change spans several
// tables); a table the project lacks holds none of the rows and is left alone.
std::int64_t RemoveCabinetLoopDeviceRows(std::string_view databaseName, int cabinet,
                                         std::optional<int> firstSlot, std::optional<int> lastSlot,
                                         db::Session& session = db::Session::Default());

// The detectors without a base lose their pre-alarm (a code version that has none for them): each
// becomes a plain smoke detector, in SENSOR.DB and in its object. Every cabinet, or only `cabinet`. Joins
// the session's running transaction (the caller names OBJECT.DB and SENSOR.DB in it).
void DropBaselessPreAlarms(std::string_view databaseName, std::optional<int> cabinet,
                           db::Session& session = db::Session::Default());

// The modules of these models lose their soft-short setting (a market that does not allow it). Joins the
// session's running transaction.
void ClearModuleSoftShorts(std::string_view databaseName, const std::vector<std::string>& models,
                           db::Session& session = db::Session::Default());

// The personalities whose modules lose "Standalone Alarm" when their model changes.
bool IsNonStandaloneAlarmPersonality(int code);

// What a detector row is written with.
struct SensorSettings {
    int base = 0, sensitivity = 0, altSensitivity = 0, alarmVerification = 0, altAlarmVerification = 0;
    int preAlarm = 0, altPreAlarm = 0, ccuIndex = 0, tavIndex = 0, groupNumber = 0, personality = 0;
    std::string model;
    bool followLocalAlarm = false, followAlarmVerification = false, followLocalPrealarm = false;
    bool deviceAlarmOverrides = false, saLocalAlarm = false, saAlarmVerification = false;
    bool saLocalPrealarm = false, supervisoryDuctDetector = false;
};

// Detector defaults of a model from the controller's LPC.DB row.
struct ModelDefaults {
    std::string typeText;
    int sensitivity = 0, altSensitivity = 0, alarmVerification = 0, altAlarmVerification = 0;
};

// A module row's pair after a model change.
struct DualState {
    int dualAddress = 0;
    bool dualPrimary = false;
};

class TCommonDeviceFuncs {
  public:
    // Checks that the library and project tables it works on can be read; raises their error.
    TCommonDeviceFuncs();

    // CCU Index of the type (remembering its Tav Index); -1 (and remembered -1) for an unknown type;
    // an empty text answers the remembered Tav Index.
    int LookupDeviceType(const std::string& deviceType);
    int RememberedTavIndex() const { return tavIndex_; }

    static int CountFreeAddresses(const CorvelAddressMaps& maps, int loop, int kind);
    // A free key of the range or -1: with needPair the first key k whose k+1 is free too (k+1 < hi),
    // else the first free key from start, then from the range's start.
    static int FindFreeAddress(const CorvelAddressMaps& maps, int loop, int kind, int start, bool needPair);
    static int FindFreeDualNumber(const CorvelAddressMaps& maps);

    // The partner device type of a dual module; the partner's personality is kept for
    // LastPartnerPersonality. Empty device type or model: the result is that personality.
    std::string LookupDualPartner(const std::string& deviceType, const std::string& preferredType,
                                  const std::string& model, const std::string& personality);
    const std::string& LastPartnerPersonality() const { return partnerPersonality_; }

    // The first free detector key of the loop with its SENSOR and OBJECT rows; the key.
    int AddSensor(CorvelAddressMaps& maps, int cabinet, int slot, int loop, const SensorSettings& settings);
    // One module, a dual pair (dualPrimary) or a partner alone (partnerOnly); the pair number, 0 for a
    // single module.
    int AddModule(CorvelAddressMaps& maps, int cabinet, int slot, int loop, bool alarmVerification,
                  bool altAlarmVerification, const std::string& deviceType, const std::string& model,
                  const std::string& personality, bool partnerOnly, bool dualPrimary);
    // Brings the module's partner in line after its model, type or personality changed; the module
    // row's pair fields are written too and returned.
    DualState ChangeModuleModel(CorvelAddressMaps& maps, int cabinet, int slot, int deviceAddress,
                                const std::string& deviceType, const std::string& model,
                                const std::string& personality);
    void BuildAddressMaps(CorvelAddressMaps& maps, int cabinet, int slot);
    std::string GetDualDeviceKey(int cabinet, int slot, int dualAddress);
    int GetDualPrimaryPersonality(int cabinet, int slot, int dualAddress);
    // The module or both rows of its pair, with their points, group and interlock rows.
    void DeleteModule(CorvelAddressMaps& maps, int cabinet, int slot, int deviceAddress);
    void DeleteInterlockRows(int cabinet, int slot, int address, int tavIndex);
    void DeleteSensor(CorvelAddressMaps& maps, int cabinet, int slot, int deviceAddress);
    void DeleteAddressRange(int cabinet, int slot, int addrFrom, int addrTo);
    static std::string GetSensorTypeText(int alarmVerification, int altAlarmVerification, int preAlarm,
                                         int altPreAlarm);
    std::string GetDeviceClass(int tavIndex);
    ModelDefaults GetModelDefaults(const std::string& model, int cabinet, int slot);
    int GetDefaultTimer(const std::string& personality);

  private:
    struct ModuleRow {
        int cabinet = 0, slot = 0, address = 0, loop = 0, dualAddress = 0, tav = 0, personality = 0;
        bool dualPrimary = false;
        std::string model;
    };
    bool FindModule(int cabinet, int slot, int address, ModuleRow& row);
    bool FindPartner(int cabinet, int slot, int dualAddress, ModuleRow& row);
    std::string DualKeyOf(const std::string& deviceType, const std::string& model,
                          const std::string& personality);
    // Writes inside the caller's transaction.
    int AddModuleRows(CorvelAddressMaps& maps, int cabinet, int slot, int loop, bool alarmVerification,
                      bool altAlarmVerification, std::string deviceType, const std::string& model,
                      std::string personality, bool partnerOnly, bool dualPrimary);
    void InsertModuleRow(int cabinet, int slot, int address, int loop, const std::string& model,
                         const std::string& personality, bool av, bool altAv, int ccu, int tav,
                         int dualAddress, bool dualPrimary, int timer);
    void InsertObjectRow(int cabinet, int slot, int address, int ccu, int tav);
    void ClearPair(CorvelAddressMaps& maps, const ModuleRow& row);
    bool GetDeviceTypeKnown(int tavIndex);

    int tavIndex_ = 0;
    std::string partnerPersonality_;
};

}  // namespace qor::loopdevices
