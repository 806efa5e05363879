// The value-to-text converters.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CompareFixture.h"
#include "compare/engine/Converters.h"

namespace qor::compare {
namespace {

// Checks the functions that turn stored numbers into display text or into codes. Two tests run
// tables of cases through the plain mappings, one covers powers and mask bits, and one passes a
// callback that supplies the text. The last test uses the comparison fixture, because its
// converters read library tables or a project's table and need those in place first.
struct TextCase {
    const char* name;
    // Wrapping each call in a callable lets converters with different argument types share one
    // table, and the conversion runs only in the loop.
    std::function<std::string()> call;
    std::string expected;
};

// What a value without a case of its own gives depends on the converter: empty text for
// DiffTypeToStr(3), "Undefined" for ZoneAmpTypeToStr(9), "Error" for HolidayTypeToStr(3).
// Activation masks are written as ranges of set bits. Bit 0 is hour 0, but day 1, Monday or
// January. So 0b100111, with bits 0, 1, 2 and 5, gives "0-2, 5", and 3 << 29, with bits 29 and 30,
// gives days "30-31". Two neighbours already make a range, and an empty mask gives empty text.
TEST(Converters, EveryMappingGivesItsTextAndItsElseText) {
    // Durations are split from the largest unit down: 3725 seconds is 3600 + 120 + 5, so "1h, 2m,
    // 5s". Units that are zero are left out except the seconds, hence "1d, 0s" for 86400.
    // SecondsToDateStr adds the raw count in brackets for 125 but not for 3725, and
    // SecondsToDateStr2 omits it for 45 as well. CentiSecondsToTimeStr shows tenths, so 25 becomes
    // "2.5s". The gateway value 1203 splits at the hundreds into cabinet 12 and port 3, padded to
    // "03". Casting 257 to one byte leaves 1, hence "True".
    const std::vector<TextCase> cases = {
        {"BoolToStr 1", [] { return BoolToStr(1); }, "True"},
        {"BoolToStr 2", [] { return BoolToStr(2); }, "False"},
        {"BoolToStr low byte", [] { return BoolToStr(static_cast<std::uint8_t>(257)); }, "True"},
        {"DiffTypeToStr 2", [] { return DiffTypeToStr(2); }, "Change"},
        {"DiffTypeToStr 3", [] { return DiffTypeToStr(3); }, ""},
        {"ZoneAmpTypeToStr 9", [] { return ZoneAmpTypeToStr(9); }, "Undefined"},
        {"DialingTypeToStr 0", [] { return DialingTypeToStr(0); }, "Tone"},
        {"NFPA 1", [] { return NFPAComplianceTypeToStr(1); }, "NFPA 72 Central Station, Remote Station"},
        {"ControllerTypeToStr 3", [] { return ControllerTypeToStr(3); }, "IDC8/4"},
        {"ControllerTypeToStr 4", [] { return ControllerTypeToStr(4); }, ""},
        {"AntiPassbackToStr 3", [] { return AntiPassbackToStr(3); }, "Strict"},
        {"AntiPassbackToStr 0", [] { return AntiPassbackToStr(0); }, "None"},
        {"HEBMemoryToStr 32", [] { return HEBMemoryToStr(32); }, "Q-HEBMX/100 (100 min.)"},
        {"HEBMemoryToStr 5", [] { return HEBMemoryToStr(5); }, "On Board Flash Memory (2 min.)"},
        {"RingCycleToStr 4", [] { return RingCycleToStr(4); }, "Short-Short-Long"},
        {"RingCycleToStr 0", [] { return RingCycleToStr(0); }, "Any Ringing"},
        {"ResponseToStr 2", [] { return ResponseToStr(2); }, "Audible Only"},
        {"ResponseToStr 3", [] { return ResponseToStr(3); }, "Visible & Audible"},
        {"DateFormatToStr 2", [] { return DateFormatToStr(2); }, "YYYYMMDD"},
        {"DateFormatToStr 7", [] { return DateFormatToStr(7); }, "MMDDYYYY"},
        {"CentiSecondsToTimeStr 25", [] { return CentiSecondsToTimeStr(25); }, "2.5s"},
        {"CentiSecondsToTimeStr -5", [] { return CentiSecondsToTimeStr(-5); }, "-0.5s"},
        {"SecondsToDateStr 0", [] { return SecondsToDateStr(0); }, "0s (0)"},
        {"SecondsToDateStr 45", [] { return SecondsToDateStr(45); }, "45s (45)"},
        {"SecondsToDateStr 125", [] { return SecondsToDateStr(125); }, "2m, 5s (125)"},
        {"SecondsToDateStr 3725", [] { return SecondsToDateStr(3725); }, "1h, 2m, 5s"},
        {"SecondsToDateStr 86400", [] { return SecondsToDateStr(86400); }, "1d, 0s"},
        {"SecondsToDateStr2 45", [] { return SecondsToDateStr2(45); }, "45s"},
        {"SecondsToDateStr2 3600", [] { return SecondsToDateStr2(3600); }, "1h, 0s"},
        {"MinsToTimeOfDayStr 0", [] { return MinsToTimeOfDayStr(0); }, "00:00"},
        {"MinsToTimeOfDayStr 75", [] { return MinsToTimeOfDayStr(75); }, "01:15"},
        {"hours 0-2, 5", [] { return ActivationHourToStr(0b100111); }, "0-2, 5"},
        {"hours 8-17", [] { return ActivationHourToStr(0x3FF00); }, "8-17"},
        {"hours 23 alone", [] { return ActivationHourToStr(1 << 23); }, "23"},
        {"days 30-31", [] { return ActivationDaysOfMonthToStr(3 << 29); }, "30-31"},
        {"days 1, 3", [] { return ActivationDaysOfMonthToStr(0b101); }, "1, 3"},
        {"weekdays Mon-Fri", [] { return ActivationDaysOfWeekToStr(0b11111); }, "Mon-Fri"},
        {"weekdays none", [] { return ActivationDaysOfWeekToStr(0); }, ""},
        {"months Jan, Mar-Apr", [] { return ActivationMonthsToStr(0b1101); }, "Jan, Mar-Apr"},
        {"months Nov-Dec", [] { return ActivationMonthsToStr(0b110000000000); }, "Nov-Dec"},
        {"WeekdayAbbrev 8", [] { return WeekdayAbbrev(8); }, ""},
        {"MonthAbbrev 0", [] { return MonthAbbrev(0); }, ""},
        {"HolidayTypeToStr 3", [] { return HolidayTypeToStr(3); }, "Error"},
        {"CardAccessEventToStr 2", [] { return CardAccessEventToStr(2); }, "Send All Events"},
        {"CommandLoggingToStr 0", [] { return CommandLoggingToStr(0); }, "No Command Logging"},
        {"OpsTypeToStr 0", [] { return OpsTypeToStr(0); }, "Local Energy Municipal Box"},
        {"PartitionTypeToStr of 7", [] { return PartitionTypeToStr(ResolvePartitionTypes(7)); }, "Error"},
        {"GroupActivationTypeToStr 0", [] { return GroupActivationTypeToStr(0); }, "Queue #1"},
        {"SwitchConfigurationsToStr 0", [] { return SwitchConfigurationsToStr(0); }, "Default"},
        {"CorvelSensitivityToStr 6", [] { return CorvelSensitivityToStr(6); }, "None"},
        {"SyncModeToStr 2", [] { return SyncModeToStr(2); }, "Unknown"},
        {"LockTypeToStr 1", [] { return LockTypeToStr(1); }, "MagLock"},
        {"DelayTypeToStr 3", [] { return DelayTypeToStr(3); }, "None"},
        {"DOVCategoryToStr 0", [] { return DOVCategoryToStr(0); }, "Q-LCD User Interface"},
        {"GatewayPortToStr 0", [] { return GatewayPortToStr(0); }, "N/A"},
        {"GatewayPortToStr 1203", [] { return GatewayPortToStr(1203); }, "Cabinet: 12  Port: 03"},
        {"LEDActionToStr 0", [] { return LEDActionToStr(0); }, "No Blink"},
        {"SupervisoryTypeToStr 1", [] { return SupervisoryTypeToStr(1); }, "Latching"},
        {"DeviceSeriesToStr 2", [] { return DeviceSeriesToStr(2); }, "Undefined"},
        {"ResolveFunctionFlag 2", [] { return ResolveFunctionFlag(std::uint8_t{2}); }, "G"},
        {"FunctionFlagToStr 1", [] { return FunctionFlagToStr(1); }, "Annunciator"},
        {"WiringClassToStr 1", [] { return WiringClassToStr(1); }, "Class-B"},
        {"CapacitanceToStr 2", [] { return CapacitanceToStr(2); }, "High"},
        {"ToneTypeToStr 2", [] { return ToneTypeToStr(2); }, "Always Active"},
        {"DualAddressToStr -1", [] { return DualAddressToStr(-1); }, "False"},
        {"DualAddressToStr 1", [] { return DualAddressToStr(1); }, "True"},
        {"BatteryTypeToStr 0", [] { return BatteryTypeToStr(0); }, "Invalid value"},
    };
    // The row's name is printed with a failure, since the source line is the same for all of them.
    // EXPECT_EQ lets the remaining rows run.
    for (const auto& c : cases) EXPECT_EQ(c.call(), c.expected) << c.name;
}

// A resolver turns a stored value into the code that the matching text function takes, as
// PartitionTypeToStr(ResolvePartitionTypes(7)) does in the test above. The codes need not follow
// the stored values: switch configuration 1 gives 3 and 3 gives 1, while 2 stays 2 and 4 falls
// back to 0. Changing a code here therefore means changing the text function with it.
TEST(Converters, ResolveFunctionsMapStoredValuesToCodes) {
    struct Case {
        const char* name;
        // This table holds finished results, not callables, so the resolvers have run before the
        // loop starts.
        std::int32_t got;
        std::int32_t expected;
    };
    // The holiday type is read from two bits: 0x180 is 0x100 + 0x80, and both together give 1;
    // 0x100 alone gives 2; 0x7F has neither and gives 0. Letters are compared with their case:
    // series "A" is 0 but "a" is 1, and function flag "L" is 0 but "l" is 3.
    const std::vector<Case> cases = {
        {"PreAnnounce 2", ResolvePreAnnounceToneTypes(2), 2},
        {"PreAnnounce 3", ResolvePreAnnounceToneTypes(3), 0},
        {"RingCycles 4", ResolveRingCycles(4), 4},
        {"RingCycles 5", ResolveRingCycles(5), 0},
        {"Holiday both bits", ResolveHolidayTypes(0x180), 1},
        {"Holiday 0x100", ResolveHolidayTypes(0x100), 2},
        {"Holiday none", ResolveHolidayTypes(0x7F), 0},
        {"Ops 3", ResolveOpsTypes(3), 1},
        {"Ops 2", ResolveOpsTypes(2), 2},
        {"Ops 1", ResolveOpsTypes(1), 0},
        {"Partition 1", ResolvePartitionTypes(1), 0},
        {"Partition 2", ResolvePartitionTypes(2), 1},
        {"Partition 0", ResolvePartitionTypes(0), 2},
        {"GroupActivation 4", ResolveGroupActivationTypes(4), 0},
        {"Switch 1", ResolveSwitchConfigurations(1), 3},
        {"Switch 3", ResolveSwitchConfigurations(3), 1},
        {"Switch 2", ResolveSwitchConfigurations(2), 2},
        {"Switch 4", ResolveSwitchConfigurations(4), 0},
        {"Corvel 5", ResolveCorvelSensitivityType(5), 5},
        {"Corvel 6", ResolveCorvelSensitivityType(6), 0},
        {"Delay 2", ResolveDelayType(2), 2},
        {"Delay 3", ResolveDelayType(3), 0},
        {"Series A", ResolveDeviceSeries("A"), 0},
        {"Series a", ResolveDeviceSeries("a"), 1},
        {"Wiring A", ResolveWiringClass(std::string_view("A")), 0},
        {"Wiring B", ResolveWiringClass(std::string_view("B")), 1},
        {"Flag L", ResolveFunctionFlag(std::string_view("L")), 0},
        {"Flag G", ResolveFunctionFlag(std::string_view("G")), 2},
        {"Flag l", ResolveFunctionFlag(std::string_view("l")), 3},
        {"Analog 17", ResolveAnalogSensitivityType(17), 17},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
    // These resolvers are checked as plain yes or no answers, so they stand outside the table of
    // codes.
    EXPECT_TRUE(ResolveDialingType(1));
    EXPECT_FALSE(ResolveNFPAComplianceType(2));
    EXPECT_TRUE(ResolveLockType(1));
    // The cast picks the integer overload, where a value other than zero counts as true even when
    // negative. The string_view overload in the table above answers with a code instead.
    EXPECT_TRUE(ResolveWiringClass(std::int32_t{-4}));
    EXPECT_FALSE(ResolveWiringClass(std::int32_t{0}));
}

TEST(Converters, Power64KeepsItsOverflowWhileMaskBitsAreTestedByShifting) {
    EXPECT_EQ(Power64(2, 10), 1024);
    EXPECT_EQ(Power64(5, 0), 1);
    // A negative exponent gives 1, just as an exponent of 0 does, and not a fraction.
    EXPECT_EQ(Power64(3, -2), 1);
    EXPECT_EQ(Power64(2, 62), std::int64_t{1} << 62);
    // 2 to the power 62 is the highest power of two that a signed 64-bit number holds. For 63 and
    // 70 the result is 0, and a mask combined with 0 would make every such bit look clear.
    EXPECT_EQ(Power64(2, 63), 0);
    EXPECT_EQ(Power64(2, 70), 0);
    // Cabinet 64 is bit 63 of a cabinet mask: the bit that Power64 cannot express.
    const std::int64_t mask = static_cast<std::int64_t>((std::uint64_t{1} << 63) | 1u);
    // Bit 63 is the sign bit, so this mask is a negative number; the bit still has to be found
    // like the others.
    EXPECT_TRUE(MaskHasBit(mask, 63));
    EXPECT_TRUE(MaskHasBit(mask, 0));
    EXPECT_FALSE(MaskHasBit(mask, 62));
    // Shifting a 64-bit value by 64 or by a negative amount is undefined in C++, so bit numbers
    // outside 0 to 63 have to be answered with false before a shift is made.
    EXPECT_FALSE(MaskHasBit(mask, 64));
    EXPECT_FALSE(MaskHasBit(mask, -1));
}

TEST(Converters, AnalogSensitivityAsksTheDevicesValueList) {
    // The callback takes a list number and a value, and gives text only for value 2 of list 4. The
    // other pairs give empty text, which the converter passes on.
    PropertyValueText lists = [](std::int32_t list, std::int32_t value) {
        return list == 4 && value == 2 ? std::string("High") : std::string();
    };
    EXPECT_EQ(AnalogSensitivityToStr(4, 2, lists), "High");
    EXPECT_EQ(AnalogSensitivityToStr(0, 2, lists), "");
    // Leaving the callback out is allowed and gives empty text.
    EXPECT_EQ(AnalogSensitivityToStr(4, 2, nullptr), "");
}

// GoogleTest wants one fixture class for all tests of a suite, so the tests that need the
// comparison fixture cannot share the name Converters with the plain ones.
class ConverterLookups : public test::CompareTest {};

// The first converters find their library tables through the directories that the fixture has set.
// CorvelGroupToStr is handed its project directory as an argument.
TEST_F(ConverterLookups, LibraryTextsAreFoundByBoundNumbers) {
    EXPECT_EQ(KeyAssignmentToStr(255), "Disable");
    EXPECT_EQ(KeyAssignmentToStr(4), "Drill");
    // A key number without an entry gives "Not Used", while the baud converter answers an unknown
    // number with empty text.
    EXPECT_EQ(KeyAssignmentToStr(99), "Not Used");
    EXPECT_EQ(PanelBaudToStr(2), "19.2 Kbaud");
    EXPECT_EQ(PanelBaudToStr(77), "");
    EXPECT_EQ(LanguageIDToStr(1033), "English (United States)");
    const auto project = temp / "P";
    // The copy has to come before the insert, because it brings the tables that the statement
    // writes to.
    test::MakeProject(project);
    test::Exec(
        project,
        "INSERT INTO CorvelGroups (\"Cabinet Number\", \"Slot Position\", \"Loop\", \"Group_Index_no\", "
        "\"Group_name\", \"UniqueIndex\") VALUES (1, 3, 1, 2, ?, 7)",
        {db::Value("Stairwell")});
    // The lookup goes by UniqueIndex, which is 7. Group_Index_no is 2 in the same row, so a search
    // on the wrong column would find nothing.
    EXPECT_EQ(CorvelGroupToStr(7, project), "Stairwell");
    EXPECT_EQ(CorvelGroupToStr(8, project), "");
    prompt.VerifyDone();
}

}  // namespace
}  // namespace qor::compare
