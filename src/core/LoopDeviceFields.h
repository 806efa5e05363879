// The fields of the loop devices' shared tables: SENSOR.DB (the expected detectors of the Corvel loops) and
// MODULE.DB (their expected modules). Core lays both tables out from these (core/ProjectTables.cpp), and
// every statement and reader in any folder names their fields through them (see platform/db/SqlText.h). The
// key of both: cabinet, slot, device address, loop number and function flag.
#pragma once

#include <string_view>

#include "platform/db/SqlText.h"

namespace qor::core {

// The fields both tables have.
namespace loopfield {
inline constexpr db::FieldName kCabinetNumber{"Cabinet Number"};
inline constexpr db::FieldName kSlotPosition{"Slot Position"};
inline constexpr db::FieldName kDeviceAddress{"Device Address"};
inline constexpr db::FieldName kLoopNumber{"Loop Number"};
inline constexpr db::FieldName kFunctionFlag{"Function Flag"};
inline constexpr db::FieldName kSerialNumber{"Serial Number"};
inline constexpr db::FieldName kModel{"Model"};
inline constexpr db::FieldName kPersonalityCode{"Personality Code"};
inline constexpr db::FieldName kAlarmVerification{"Alarm Verification"};
inline constexpr db::FieldName kAltAlarmVerification{"Alt Alarm Verification"};
inline constexpr db::FieldName kFastPolling{"Fast Polling"};
inline constexpr db::FieldName kCcuIndex{"CCU Index"};
inline constexpr db::FieldName kTavIndex{"Tav Index"};
inline constexpr db::FieldName kSoftShort{"Soft Short"};
inline constexpr db::FieldName kDeviceLink{"DeviceLink"};
}  // namespace loopfield

// SENSOR.DB: the fields above and these.
namespace sensorfield {
using namespace loopfield;
inline constexpr db::FieldName kBase{"Base"};
inline constexpr db::FieldName kSensitivity{"Sensitivity"};
inline constexpr db::FieldName kAltSensitivity{"Alt Sensitivity"};
inline constexpr db::FieldName kPreAlarm{"Pre Alarm"};
inline constexpr db::FieldName kAltPreAlarm{"Alt Pre Alarm"};
inline constexpr db::FieldName kSupervisoryDuctDetector{"Supervisory_duct_detector"};
inline constexpr db::FieldName kGroupNumber{"Group_Number"};
inline constexpr db::FieldName kFollowLocalAlarm{"Follow_local_alarm"};
inline constexpr db::FieldName kFollowAlarmVerification{"Follow_alarm_verification"};
inline constexpr db::FieldName kFollowLocalPrealarm{"Follow_local_prealarm"};
inline constexpr db::FieldName kDeviceAlarmOverrides{"Device_alarm_overrides"};
inline constexpr db::FieldName kSaAlarmVerification{"SA_alarm_verification"};
inline constexpr db::FieldName kSaLocalAlarm{"SA_local_alarm"};
inline constexpr db::FieldName kSaLocalPrealarm{"SA_local_prealarm"};
inline constexpr db::FieldName kEnhanced{"Enhanced"};
inline constexpr db::FieldName kWtmDelay{"WTM Delay"};
}  // namespace sensorfield

// MODULE.DB: the fields above and these.
namespace modulefield {
using namespace loopfield;
inline constexpr db::FieldName kStandaloneAlarm{"Standalone Alarm"};
inline constexpr db::FieldName kTimer{"Timer"};
inline constexpr db::FieldName kDelays{"Delays"};
inline constexpr db::FieldName kMaxDeltaCount{"Max Delta Count"};
inline constexpr db::FieldName kDualAddress{"Dual Address"};
inline constexpr db::FieldName kDualPrimary{"Dual Primary"};
inline constexpr db::FieldName kClassA{"Class A"};
}  // namespace modulefield

// Every field of each table in its layout's order, for the test that holds them against the registered
// layouts.
inline constexpr std::string_view kSensorFieldOrder[] = {
    sensorfield::kCabinetNumber,
    sensorfield::kSlotPosition,
    sensorfield::kDeviceAddress,
    sensorfield::kLoopNumber,
    sensorfield::kFunctionFlag,
    sensorfield::kSerialNumber,
    sensorfield::kModel,
    sensorfield::kBase,
    sensorfield::kSensitivity,
    sensorfield::kAltSensitivity,
    sensorfield::kAlarmVerification,
    sensorfield::kAltAlarmVerification,
    sensorfield::kPreAlarm,
    sensorfield::kAltPreAlarm,
    sensorfield::kSupervisoryDuctDetector,
    sensorfield::kGroupNumber,
    sensorfield::kFollowLocalAlarm,
    sensorfield::kFollowAlarmVerification,
    sensorfield::kFollowLocalPrealarm,
    sensorfield::kDeviceAlarmOverrides,
    sensorfield::kSaAlarmVerification,
    sensorfield::kSaLocalAlarm,
    sensorfield::kSaLocalPrealarm,
    sensorfield::kPersonalityCode,
    sensorfield::kCcuIndex,
    sensorfield::kTavIndex,
    sensorfield::kSoftShort,
    sensorfield::kEnhanced,
    sensorfield::kDeviceLink,
    sensorfield::kFastPolling,
    sensorfield::kWtmDelay,
};
inline constexpr std::string_view kModuleFieldOrder[] = {
    modulefield::kCabinetNumber,
    modulefield::kSlotPosition,
    modulefield::kDeviceAddress,
    modulefield::kLoopNumber,
    modulefield::kFunctionFlag,
    modulefield::kSerialNumber,
    modulefield::kModel,
    modulefield::kPersonalityCode,
    modulefield::kAlarmVerification,
    modulefield::kAltAlarmVerification,
    modulefield::kStandaloneAlarm,
    modulefield::kTimer,
    modulefield::kDelays,
    modulefield::kMaxDeltaCount,
    modulefield::kFastPolling,
    modulefield::kDualAddress,
    modulefield::kDualPrimary,
    modulefield::kCcuIndex,
    modulefield::kTavIndex,
    modulefield::kClassA,
    modulefield::kSoftShort,
    modulefield::kDeviceLink,
};

}  // namespace qor::core
