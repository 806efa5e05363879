// The access-control module and the devices on its bus: card reader controllers (objects with Tav Index
// 95) and keypad displays (Tav Index 99). A device's object stands at device address bus index × 100 (its
// own points follow at + 10 and + 11); the device is keyed by its bus index, 1 to 62, and its settings are
// the KEL_DEVICE.DB row of that index with the detail rows that follow it.
//
// The device's encryption keys are compared but never written or logged: a change shows as
// "{Intentionally Not Shown}" on both sides.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "compare/engine/OptionMasks.h"
#include "compare/engine/StaticTypes.h"
#include "compare/objects/RailModules.h"
#include "core/ObjectKinds.h"
#include "core/ObjectRows.h"

namespace qor::compare {

class TMekProject;
class TMekNetRoute;
class TMekPartitionRoute;
class TVyrosColl;
class TKeyPadsColl;

class TMekSecController final : public TMekDOV {
  public:
    using TMekDOV::TMekDOV;
    std::string_view ClassName() const override { return "TMekSecController"; }

    std::int32_t ModuleSequence = 0;
    std::uint8_t CommClass = 0;
    std::string Version;
    TMekStaticType* BaudEntry = nullptr;
    std::int32_t BaudCode = 0;

    bool InitializeHandler() override;
    bool SetDataHandler() override;
    bool ComparePropsHandler() override;
    void SetRailBaud(std::int32_t code);

    TVyrosColl* GetVyros() const { return vyros_; }
    TKeyPadsColl* GetKeyPads() const { return keyPads_; }

    // The labels of the module's object rows by device address, read once before the devices load.
    std::unordered_map<std::int32_t, std::string> PointLabels;
    // The label of the object at `address`; empty when there is none.
    std::string PointLabel(std::int32_t address) const;

  private:
    TVyrosColl* vyros_ = nullptr;
    TKeyPadsColl* keyPads_ = nullptr;
};

// What every bus device has: its KEL_DEVICE.DB row.
class TMekVrinDevice : public TMekObject {
  public:
    explicit TMekVrinDevice(TArchitectureObject* module);
    std::string_view ClassName() const override { return "TMekVrinDevice"; }

    static constexpr const char* kKeyNotShown = "{Intentionally Not Shown}";

    std::int32_t DeviceIndex = 0;
    std::int32_t DeviceTypeCode = 0;
    std::string Description;
    std::string SerialNumber;
    std::string FirmwareVersion;
    std::int32_t KeySize = 0;
    std::int32_t PartitionNumber = 0;
    TMekStaticType* PartitionEntry = nullptr;

    bool SetDataHandler() override;
    bool ComparePropsHandler() override;
    void SetPartition(std::int32_t number);

    TMekSecController* Module() const;
    // The label of command list `number` in this device's project; empty when it has none.
    std::string CommandListToStr(std::int32_t number) const;

  private:
    // Held only to be compared.
    std::string masterKey_;
    std::string workingKey_;
};

// One input circuit (door loop) of a card reader controller.
class TInputCircuit {
  public:
    explicit TInputCircuit(TMekProject* project) : Project(project) {}

    TMekProject* Project = nullptr;
    std::string Label;
    std::int32_t RestoreCount = 0;
    std::int32_t DeviceIndex = 0;
    bool SendToPanel = false;
    std::int32_t DeviceType = 0;
    TMekStaticType* DeviceTypeEntry = nullptr;
    std::int32_t PartitionNumber = 0;
    TMekStaticType* PartitionEntry = nullptr;
    std::int32_t ApplicationType = 0;
    TMekStaticType* ApplicationEntry = nullptr;
    std::int32_t PersonalityType = 0;
    TMekStaticType* PersonalityEntry = nullptr;
    std::int32_t DelayType = 0;
    TMekStaticType* DelayEntry = nullptr;

    void SetDeviceType(std::int32_t tavIndex);
    // 0 or below: "N/A"; otherwise the project's partition of that number (none when absent).
    void SetPartition(std::int32_t number);
    void SetApplicationType(std::int32_t code);
    void SetPersonalityType(std::int32_t code);
    void SetDelayType(std::int32_t code);

  private:
    TMekStaticType notApplicable_;
};

class TMekVyro final : public TMekVrinDevice {
  public:
    using TMekVrinDevice::TMekVrinDevice;
    std::string_view ClassName() const override { return "TMekVyro"; }

    static constexpr std::int32_t kTavIndex = core::objectkind::kCardReader;
    static constexpr int kCommandLists = 15;
    // The command-list columns in the order they are loaded and compared.
    static const std::array<const char*, kCommandLists> kCommandListColumns;

    std::int32_t DelayedEgressTime = 0;
    std::int32_t KeypadLinkAddress = 0;
    std::int32_t AntiPassbackMode = 0;
    std::int32_t AntiPassbackTime = 0;
    bool Muster = false;
    bool TwoManRule = false;
    bool MagLock = false;
    std::int32_t RelayOpenTime = 0;
    bool MusterStation = false;
    std::array<std::string, kCommandLists> CommandLists;
    std::int32_t OutputCircuitType = 0;
    TMekStaticType* OutputCircuitEntry = nullptr;

    bool SetDataHandler() override;
    bool ComparePropsHandler() override;
    void SetOutPutCircuitType(std::int32_t type);
    TInputCircuit* GetInputCircuit1();
    TInputCircuit* GetInputCircuit2();

  private:
    bool LoadCircuit(db::Table& row, int n, TInputCircuit& circuit);
    std::unique_ptr<TInputCircuit> circuit1_;
    std::unique_ptr<TInputCircuit> circuit2_;
};

class TMekKeyPad final : public TMekVrinDevice {
  public:
    using TMekVrinDevice::TMekVrinDevice;
    std::string_view ClassName() const override { return "TMekKeyPad"; }

    static constexpr std::int32_t kTavIndex = core::objectkind::kKeypadDisplay;

    std::int32_t DebounceTime = 0;
    std::int32_t LoginRetries = 0;
    std::int32_t UserTimeoutPeriod = 0;
    std::int32_t UserLoginPeriod = 0;
    std::int32_t UserLockoutPeriod = 0;
    std::string KeypadLabel1;
    std::string KeypadLabel2;
    std::int32_t AnnunciationReminderTime = 0;
    std::int32_t BellInstruction = 0;
    bool AutoDisarmOnEntry = false;
    bool AlwaysDisplayStatus = false;
    std::int32_t PartitionRouteID = 0;
    TMekPartitionRoute* PartitionRoute = nullptr;
    std::int32_t PanelRouteID = 0;
    TMekNetRoute* PanelRoute = nullptr;
    std::int32_t ResetRouteID = 0;
    TMekNetRoute* ResetRoute = nullptr;
    std::int32_t PanelSilenceRouteID = 0;
    TMekNetRoute* PanelSilenceRoute = nullptr;
    std::int32_t AlarmSilenceRouteID = 0;
    TMekNetRoute* AlarmSilenceRoute = nullptr;

    bool SetDataHandler() override;
    bool ComparePropsHandler() override;
    TKeyPadFilterList* GetFilterList();
    void SetPartitionRouteID(std::int32_t id);
    void SetPanelRouteID(std::int32_t id);
    void SetResetRouteID(std::int32_t id);
    void SetPanelSilenceRouteID(std::int32_t id);
    void SetAlarmSilenceRouteID(std::int32_t id);

  private:
    TMekNetRoute* NetRoute(std::int32_t id) const;
    std::unique_ptr<TKeyPadFilterList> filters_;
};

class TVyrosColl final : public TModulePointsColl {
  public:
    explicit TVyrosColl(TMekSecController* module);
    std::string_view ClassName() const override { return "TVyrosColl"; }

    static constexpr std::int32_t kSlots = 62;

    // Reads the module's point labels, then the card reader controllers.
    bool SetDataHandler();

  protected:
    const char* LoadRoutine() const override { return "TVyrosColl.SetDataHandler"; }
    std::int32_t CapacityOf() const override { return kSlots; }
    const char* SelectField() const override { return core::objectfield::kTavIndex.c_str(); }
    bool Selects(std::int64_t tav) const override { return tav == TMekVyro::kTavIndex; }
    std::unique_ptr<TMekObject> NewPoint() override { return std::make_unique<TMekVyro>(Module()); }
    std::int32_t KeyOf(const TMekObject& p) const override { return p.DeviceAddress / 100; }
    const char* InitFailure() const override { return "The Vyro could not be initialized."; }
    const char* AddFailure() const override { return "Error adding Vyro to collection."; }
};

class TKeyPadsColl final : public TModulePointsColl {
  public:
    using TModulePointsColl::TModulePointsColl;
    std::string_view ClassName() const override { return "TKeyPadsColl"; }

  protected:
    const char* LoadRoutine() const override { return "TKeyPadsColl.SetDataHandler"; }
    std::int32_t CapacityOf() const override { return TVyrosColl::kSlots; }
    const char* SelectField() const override { return core::objectfield::kTavIndex.c_str(); }
    bool Selects(std::int64_t tav) const override { return tav == TMekKeyPad::kTavIndex; }
    std::unique_ptr<TMekObject> NewPoint() override { return std::make_unique<TMekKeyPad>(Module()); }
    std::int32_t KeyOf(const TMekObject& p) const override { return p.DeviceAddress / 100; }
    const char* InitFailure() const override { return "The KeyPad could not be initialized."; }
    const char* AddFailure() const override { return "Error adding KeyPad to collection."; }
};

}  // namespace qor::compare
