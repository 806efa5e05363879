// The analog loop controller: detectors at device addresses 1 to 99 (SENSOR.DB rows, keyed by address)
// and monitor or control modules at 101 to 199 (MODULE.DB rows, keyed by address - 100); its own loop
// settings are in its LPC.DB row. The modules load, pair and compare before the detectors.
//
// A detector's sensitivity is named from its model's value list (the family's models the compare dialog
// loads for a run); where no name is found the stored number stands, so that a sensitivity changed
// between versions is always reported.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "compare/objects/RailModules.h"

namespace qor::compare {

class TMekStaticType;

class TMekAnalogController final : public TMekLoopController {
  public:
    using TMekLoopController::TMekLoopController;
    std::string_view ClassName() const override { return "TMekAnalogController"; }

    std::uint8_t Loop1Class = 0;
    std::uint8_t Loop2Class = 0;
    bool Loop2Mapping = false;
    std::string Version;
    bool Loop2Balanced = false;

    bool InitializeHandler() override;
    bool SetDataHandler() override;
    bool ComparePropsHandler() override;
};

class TMekAnalogModule final : public TMekObject {
  public:
    explicit TMekAnalogModule(TArchitectureObject* controller);
    std::string_view ClassName() const override { return "TMekAnalogModule"; }

    std::string Model;
    std::int32_t MaxDeltaCount = 0;
    bool ClassA = false;
    bool SoftShort = false;
    bool FastPolling = false;
    bool StandaloneAlarm = false;
    bool AlarmVerification = false;
    std::uint8_t DelayType = 0;
    std::int32_t PersonalityCode = 0;
    TMekStaticType* PersonalityEntry = nullptr;

    bool SetDataHandler() override;
    bool ComparePropsHandler() override;
    void SetPersonalityType(std::int32_t code);
};

class TMekAnalogSensor final : public TMekObject {
  public:
    explicit TMekAnalogSensor(TArchitectureObject* controller);
    std::string_view ClassName() const override { return "TMekAnalogSensor"; }

    std::string Model;
    std::int32_t Sensitivity = 0;
    std::int32_t AltSensitivity = 0;
    std::int32_t AlarmVerification = 0;
    std::int32_t AltAlarmVerification = 0;
    TMekStaticType* AlarmVerificationEntry = nullptr;
    TMekStaticType* AltAlarmVerificationEntry = nullptr;
    std::int32_t PreAlarm = 0;
    std::int32_t AltPreAlarm = 0;
    std::string PreAlarmText;
    std::string AltPreAlarmText;

    bool SetDataHandler() override;
    bool ComparePropsHandler() override;
    void SetAlarmVerificationType(std::int32_t code);
    void SetAltAlarmVerificationType(std::int32_t code);
    void SetPreAlarmType(std::int32_t level);
    void SetAltPreAlarmType(std::int32_t level);
    // 0 "None", 1 "Most", 2 "Normal", 3 "Least", any other level an empty text.
    static std::string PreAlarmLevelText(std::int32_t level);
};

class TAnalogModulesColl final : public TModulePointsColl {
  public:
    using TModulePointsColl::TModulePointsColl;
    std::string_view ClassName() const override { return "TAnalogModulesColl"; }

  protected:
    const char* LoadRoutine() const override { return "TAnalogModulesColl.SetDataHandler"; }
    std::int32_t CapacityOf() const override { return 99; }
    bool Selects(std::int64_t a) const override { return a >= 101 && a <= 199; }
    std::unique_ptr<TMekObject> NewPoint() override { return std::make_unique<TMekAnalogModule>(Module()); }
    std::int32_t KeyOf(const TMekObject& p) const override { return p.DeviceAddress - 100; }
    const char* InitFailure() const override { return "The AnalogModule could not be initialized."; }
    const char* AddFailure() const override { return "Error adding AnalogModule to collection."; }
};

class TAnalogSensorsColl final : public TModulePointsColl {
  public:
    using TModulePointsColl::TModulePointsColl;
    std::string_view ClassName() const override { return "TAnalogSensorsColl"; }

  protected:
    const char* LoadRoutine() const override { return "TAnalogSensorsColl.SetDataHandler"; }
    std::int32_t CapacityOf() const override { return 99; }
    bool Selects(std::int64_t a) const override { return a >= 1 && a <= 99; }
    std::unique_ptr<TMekObject> NewPoint() override { return std::make_unique<TMekAnalogSensor>(Module()); }
    std::int32_t KeyOf(const TMekObject& p) const override { return p.DeviceAddress; }
    const char* InitFailure() const override { return "The AnalogSensor could not be initialized."; }
    const char* AddFailure() const override { return "Error adding AnalogSensor to collection."; }
};

}  // namespace qor::compare
