// The value-to-text converters of the comparison: Resolve functions map a value stored in a project
// table to the engine's code, ToStr functions map a code or raw value to the text the comparison report
// shows. Functions taking std::uint8_t use only the low 8 bits of what they are given. A ToStr function
// gives an empty text for a value it does not list unless it names an "else" text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace qor::compare {

// Base to the power Exponent in 64-bit signed arithmetic; an overflowing product gives 0 from there on;
// an exponent below 1 gives 1. (Power64(2, 63) is therefore 0: test mask bits with MaskHasBit.)
std::int64_t Power64(std::int32_t base, std::int32_t exponent);
// Bit `bit` (0..63) of a 64-bit cabinet or partition mask.
bool MaskHasBit(std::int64_t mask, int bit);

std::string BoolToStr(std::uint8_t value);
// The text of BoolToStr, read where it stands.
std::string_view BoolText(bool value);
std::string DiffTypeToStr(std::uint8_t value);
std::string ZoneAmpTypeToStr(std::uint8_t value);
bool ResolveDialingType(std::int32_t value);
std::string DialingTypeToStr(std::uint8_t value);
bool ResolveNFPAComplianceType(std::int32_t value);
std::string NFPAComplianceTypeToStr(std::uint8_t value);
std::string ControllerTypeToStr(std::uint8_t value);
std::int32_t ResolvePreAnnounceToneTypes(std::int32_t value);
std::string AntiPassbackToStr(std::int32_t value);
std::string HEBMemoryToStr(std::int32_t value);
std::int32_t ResolveRingCycles(std::int32_t value);
std::string RingCycleToStr(std::uint8_t value);
std::string ResponseToStr(std::int32_t value);
std::string DateFormatToStr(std::int32_t value);
std::string CentiSecondsToTimeStr(std::int32_t value);
std::string SecondsToDateStr(std::int32_t seconds);
std::string SecondsToDateStr2(std::int32_t seconds);
std::string MinsToTimeOfDayStr(std::int32_t minutes);
std::string ActivationHourToStr(std::int32_t mask);
std::string ActivationDaysOfMonthToStr(std::int32_t mask);
std::string ActivationDaysOfWeekToStr(std::int32_t mask);
std::string ActivationMonthsToStr(std::int32_t mask);
std::string WeekdayAbbrev(std::int32_t day);
std::string MonthAbbrev(std::int32_t month);
std::int32_t ResolveHolidayTypes(std::int32_t flags);
std::string HolidayTypeToStr(std::uint8_t value);
// Library and project table look-ups (the number is a bound value); no row gives an empty text.
std::string PanelBaudToStr(std::int32_t baud);
std::string CorvelGroupToStr(std::int32_t index, const std::filesystem::path& databaseName);
std::string LanguageIDToStr(std::int32_t languageID);
std::string KeyAssignmentToStr(std::uint8_t function);
std::string CardAccessEventToStr(std::uint8_t value);
std::string CommandLoggingToStr(std::uint8_t value);
std::int32_t ResolveOpsTypes(std::int32_t value);
std::string OpsTypeToStr(std::uint8_t value);
std::int32_t ResolvePartitionTypes(std::int32_t value);
std::string PartitionTypeToStr(std::uint8_t value);
std::int32_t ResolveGroupActivationTypes(std::int32_t value);
std::string GroupActivationTypeToStr(std::uint8_t value);
std::int32_t ResolveSwitchConfigurations(std::int32_t value);
std::string SwitchConfigurationsToStr(std::uint8_t value);
std::int32_t ResolveAnalogSensitivityType(std::int32_t value);
// The text of a sensitivity value in the analog model's property value list `listIndex`, given by the
// caller's look-up (the compared device knows its model); no look-up, or list 0, gives an empty text.
using PropertyValueText = std::function<std::string(std::int32_t listIndex, std::int32_t value)>;
std::string AnalogSensitivityToStr(std::int32_t listIndex, std::int32_t value,
                                   const PropertyValueText& lookup);
std::int32_t ResolveCorvelSensitivityType(std::int32_t value);
std::string CorvelSensitivityToStr(std::uint8_t value);
bool ResolveLockType(std::int32_t value);
std::string SyncModeToStr(std::uint8_t value);
std::string LockTypeToStr(std::uint8_t value);
std::int32_t ResolveDelayType(std::int32_t value);
std::string DelayTypeToStr(std::uint8_t value);
std::string DOVCategoryToStr(std::uint8_t value);
std::string GatewayPortToStr(std::int32_t value);
std::string LEDActionToStr(std::uint8_t value);
std::string SupervisoryTypeToStr(std::uint8_t value);
std::int32_t ResolveDeviceSeries(std::string_view series);
std::string DeviceSeriesToStr(std::uint8_t value);
std::int32_t ResolveWiringClass(std::string_view wiringClass);
bool ResolveWiringClass(std::int32_t value);
std::int32_t ResolveFunctionFlag(std::string_view flag);
std::string ResolveFunctionFlag(std::uint8_t code);
std::string FunctionFlagToStr(std::uint8_t value);
std::string WiringClassToStr(std::uint8_t value);
std::string CapacitanceToStr(std::int32_t value);
std::string ToneTypeToStr(std::uint8_t value);
std::string DualAddressToStr(std::int32_t value);
std::string BatteryTypeToStr(std::int32_t value);

}  // namespace qor::compare
