// The Corvel loop controller with its two point collections: the input/output modules (MODULE.DB rows)
// and the detectors (SENSOR.DB rows) of its one or two loops.
//
// Addresses: loop 1 sensors 1-125, loop 1 modules 126-250, loop 2 sensors 251-375, loop 2 modules
// 376-500; each collection keys its points 1-250, loop 1 first.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "compare/engine/StaticTypes.h"
#include "compare/objects/RailModules.h"

namespace qor::compare {

// Holds one loop controller's settings for comparison with its counterpart. InitializeHandler
// creates the module and sensor collections, SetDataHandler fills the fields from the controller's
// table row, and ComparePropsHandler reports the differences. The member defaults are what remains
// when there is no row to read.
class TMekCorvelController final : public TMekLoopController {
  public:
    using TMekLoopController::TMekLoopController;
    std::string_view ClassName() const override { return "TMekCorvelController"; }

    bool DualLoopFlag = false;
    // A resolved code and not the table's text: SetDataHandler converts it with
    // ResolveWiringClass, and the comparison shows it through WiringClassToStr.
    std::uint8_t Loop1Class = 0;
    std::uint8_t Loop2Class = 0;
    bool Loop1Mapping = false;
    bool Loop2Mapping = false;
    bool Loop1Balanced = false;
    bool Loop2Balanced = false;
    // Empty when the controller's property text does not hold it.
    std::optional<std::int32_t> CC2ACapacitance;
    std::string Version;

    bool InitializeHandler() override;
    bool SetDataHandler() override;
    bool ComparePropsHandler() override;
};

// One input/output module on a loop. Its fields are plain copies of the module's record, except
// for the delay type, which is resolved, and the personality, which also carries a catalogue
// entry.
class TMekCorvelModule final : public TMekObject {
  public:
    explicit TMekCorvelModule(TArchitectureObject* controller);
    std::string_view ClassName() const override { return "TMekCorvelModule"; }

    std::int32_t LoopNumber = 0;
    std::string SerialNumber;
    std::string Model;
    bool AlarmVerification = false;
    bool AltAlarmVerification = false;
    bool StandaloneAlarm = false;
    std::int32_t DualAddress = 0;
    bool DualPrimary = false;
    std::int32_t Timer = 0;
    std::int32_t MaxDeltaCount = 0;
    // Holds the type given by ResolveDelayType, not the number stored in the table.
    std::uint8_t Delays = 0;
    std::int32_t PersonalityCode = 0;
    // Borrowed from the catalogue and not owned. It is null until SetPersonalityType finds an
    // entry, and the comparison makes no personality row while it is null.
    TMekStaticType* PersonalityEntry = nullptr;

    bool SetDataHandler() override;
    bool ComparePropsHandler() override;
    void SetPersonalityType(std::int32_t code);
};

// One detector on a loop. Beside the plain fields it keeps five catalogue-backed settings and a
// personality, each as a raw code with a borrowed entry pointer. Use the setters to change them,
// because assigning a code directly would leave its entry pointing at the old description.
class TMekCorvelSensor final : public TMekObject {
  public:
    explicit TMekCorvelSensor(TArchitectureObject* controller);
    std::string_view ClassName() const override { return "TMekCorvelSensor"; }

    // The description personality code 3 always has among the detectors.
    static constexpr const char* kDuctDetectorText = "(3) N/O Active - Non-Latching Duct Detector (Class B)";

    std::int32_t LoopNumber = 0;
    std::string SerialNumber;
    std::string Model;
    std::uint8_t Sensitivity = 0;
    std::uint8_t AltSensitivity = 0;
    std::int32_t GroupNumber = 0;
    bool FollowLocalAlarm = false;
    bool FollowAlarmVerification = false;
    bool FollowLocalPreAlarm = false;
    bool DeviceAlarmOverrides = false;
    bool SALocalAlarm = false;
    bool SAAlarmVerification = false;
    bool SALocalPreAlarm = false;
    bool SupervisoryDuctDetector = false;
    std::int32_t Base = 0;
    // A catalogue code here, while the module's member of the same name is a plain bool.
    std::int32_t AlarmVerification = 0;
    std::int32_t AltAlarmVerification = 0;
    std::int32_t PreAlarm = 0;
    std::int32_t AltPreAlarm = 0;
    // The entries belong to the catalogues and must not be deleted here. Null means that no entry
    // is known for the code beside it.
    TMekStaticType* BaseEntry = nullptr;
    TMekStaticType* AlarmVerificationEntry = nullptr;
    TMekStaticType* AltAlarmVerificationEntry = nullptr;
    TMekStaticType* PreAlarmEntry = nullptr;
    TMekStaticType* AltPreAlarmEntry = nullptr;
    std::int32_t PersonalityCode = 0;
    TMekStaticType* PersonalityEntry = nullptr;

    bool SetDataHandler() override;
    bool ComparePropsHandler() override;
    void SetBaseType(std::int32_t v);
    void SetAlarmVerificationType(std::int32_t v);
    void SetAltAlarmVerificationType(std::int32_t v);
    void SetPreAlarmType(std::int32_t v);
    void SetAltPreAlarmType(std::int32_t v);
    void SetPersonalityType(std::int32_t code);
    // The personality's text: the duct detector's fixed text for code 3, else the catalogue's.
    std::string PersonalityText() const;
    // Code 3 counts even without an entry, since PersonalityText has a fixed text for it.
    bool HasPersonality() const { return PersonalityEntry || PersonalityCode == 3; }
};

// Supplies the points collection with what is particular to modules: which addresses to take, what
// object to create and which key to file it under. Reading the rows is left to the base class.
class TCorvelModulesColl final : public TModulePointsColl {
  public:
    using TModulePointsColl::TModulePointsColl;
    std::string_view ClassName() const override { return "TCorvelModulesColl"; }

  protected:
    const char* LoadRoutine() const override { return "TCorvelModulesColl.SetDataHandler"; }
    // The highest key from KeyOf is 250, so 251 covers the keys 0 to 250.
    std::int32_t CapacityOf() const override { return 251; }
    // The two ranges are the module halves of loop 1 and loop 2. They must not overlap those in
    // TCorvelSensorsColl, or one address would be claimed by both collections.
    bool Selects(std::int64_t a) const override { return (a >= 126 && a <= 250) || (a >= 376 && a <= 500); }
    std::unique_ptr<TMekObject> NewPoint() override { return std::make_unique<TMekCorvelModule>(Module()); }
    // Closes the gap left by the sensor addresses, giving 1 to 125 for loop 1 and 126 to 250 for
    // loop 2. Address 126 becomes 1, 250 becomes 125, 376 becomes 126 and 500 becomes 250. This
    // holds just for addresses that Selects accepts.
    std::int32_t KeyOf(const TMekObject& p) const override {
        return p.DeviceAddress <= 250 ? p.DeviceAddress - 125 : p.DeviceAddress - 250;
    }
    const char* InitFailure() const override { return "The CorvelModule could not be initialized."; }
    const char* AddFailure() const override { return "Error adding CorvelModule to collection."; }
};

// The detector counterpart of TCorvelModulesColl, with the same key range but the other half of
// each loop's addresses. The controller links the two so that one walk over the object rows serves
// both.
class TCorvelSensorsColl final : public TModulePointsColl {
  public:
    using TModulePointsColl::TModulePointsColl;
    std::string_view ClassName() const override { return "TCorvelSensorsColl"; }

  protected:
    const char* LoadRoutine() const override { return "TCorvelSensorsColl.SetDataHandler"; }
    std::int32_t CapacityOf() const override { return 251; }
    bool Selects(std::int64_t a) const override { return (a >= 1 && a <= 125) || (a >= 251 && a <= 375); }
    std::unique_ptr<TMekObject> NewPoint() override { return std::make_unique<TMekCorvelSensor>(Module()); }
    // Loop 1 addresses are already the keys. Loop 2 moves down by 125 to follow on: 251 becomes
    // 126 and 375 becomes 250.
    std::int32_t KeyOf(const TMekObject& p) const override {
        return p.DeviceAddress <= 125 ? p.DeviceAddress : p.DeviceAddress - 125;
    }
    const char* InitFailure() const override { return "The CorvelSensor could not be initialized."; }
    const char* AddFailure() const override { return "Error adding CorvelSensor to collection."; }
};

}  // namespace qor::compare
