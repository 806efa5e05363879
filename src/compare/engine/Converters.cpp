// The value-to-text converters of the comparison.
#include "compare/engine/Converters.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "compare/engine/DataUtility.h"
#include "compare/engine/ErrorHandler.h"
#include "compare/engine/MekValues.h"
#include "platform/paths/Paths.h"

namespace qor::compare {

namespace {

// Turns stored numbers and letters into the wording of the comparison report. Many settings pass
// through two stages: a Resolve function folds the stored value into a small code, and the ToStr
// function of the same setting words that code, so the two must be changed together. These
// mappings hold no state. Texts that live in tables go through LookUp to the shared data utility,
// which needs the directories in Values() to be set beforehand. Activation masks share one list
// builder and durations one splitter, with thin wrappers choosing range and wording.
std::string Format2(const char* format, std::int32_t a, std::int32_t b) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, a, b);
    return buf;
}

// A list of the set positions first..last of `mask` (bit position - offset): runs of two or more as
// "first-last", joined by ", ".
std::string ActivationList(std::int32_t mask, int first, int last, int bitOffset,
                           const std::function<std::string(int)>& item) {
    // With offset 0, a mask with bits 0, 1, 2 and 4 set gives "0-2, 4": position 0 opens a run, 2
    // becomes its end, the clear bit 3 closes it, and 4 stands alone. An empty mask gives an empty
    // text.
    std::string text;
    bool inRun = false;
    int runLast = 0;
    bool haveLast = false;
    // Ends the current run. A run of one position has no runLast, so nothing is added to the item
    // already written; outside a run the call changes nothing.
    auto close = [&] {
        if (inRun && haveLast) text += "-" + item(runLast);
        inRun = false;
        haveLast = false;
    };
    for (int p = first; p <= last; ++p) {
        // The mask is shifted as unsigned so that a set top bit is not smeared into the lower
        // positions.
        const bool set = (static_cast<std::uint32_t>(mask) >> (p - bitOffset)) & 1u;
        if (set) {
            if (inRun) {
                // The end of the run is just remembered here; close() writes it once the run is
                // known to be over.
                runLast = p;
                haveLast = true;
            } else {
                // The separator goes in front of a new run, so the list neither starts nor ends
                // with a comma.
                if (!text.empty()) text += ", ";
                text += item(p);
                inRun = true;
            }
        } else {
            close();
        }
    }
    // A run that reaches `last` meets no clear bit in the loop and is closed here; without this,
    // hours 20 to 23 would read "20".
    close();
    return text;
}

// std::to_string is overloaded and cannot be handed to a std::function by name, hence this plain
// function.
std::string Number(int n) { return std::to_string(n); }

// One library or project table look-up; a failure is reported (shown) and gives an empty text.
std::string LookUp(const char* routine, const std::filesystem::path& directory, const std::string& sql,
                   const std::string& field, std::int32_t key) {
    // GetDBString reports a failing query itself and returns an empty text, so the catch below
    // sees what is thrown outside the query, such as while the arguments are built.
    try {
        return DataUtility().GetDBString(directory, sql, field, {db::Value(key)});
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return {};
    }
}

}  // namespace

// Plain repeated multiplication, so the cost grows with the exponent. Power64(10, 18) still fits,
// while Power64(10, 19) exceeds the 64-bit range and gives 0.
std::int64_t Power64(std::int32_t base, std::int32_t exponent) {
    std::int64_t result = 1;
    for (std::int32_t i = 0; i < exponent; ++i) {
        // Once the result is 0, through overflow or a base of 0, further products stay 0 and the
        // loop can end.
        if (result == 0) break;
        std::int64_t product = 0;
        // On overflow the builtin leaves the wrapped product behind, so it is replaced by 0.
        if (__builtin_mul_overflow(result, static_cast<std::int64_t>(base), &product)) product = 0;
        result = product;
    }
    return result;
}

// The range test must come before the shift: shifting a 64-bit value by a negative count or by 64
// and more is undefined. Working unsigned lets bit 63, the sign bit, be tested like the others.
bool MaskHasBit(std::int64_t mask, int bit) {
    return bit >= 0 && bit < 64 && ((static_cast<std::uint64_t>(mask) >> bit) & 1u) != 0;
}

// The view points to a string literal, so it stays valid for the whole run of the program.
std::string_view BoolText(bool v) { return v ? "True" : "False"; }
// Just the value 1 counts as true; 2 or 255 gives "False".
std::string BoolToStr(std::uint8_t v) { return std::string(BoolText(v == 1)); }

// The codes here are the DifferenceType values; an unlisted one gives an empty text, not an error
// word.
std::string DiffTypeToStr(std::uint8_t v) {
    switch (v) {
        case 0:
            return "Addition";
        case 1:
            return "Deletion";
        case 2:
            return "Change";
        default:
            return {};
    }
}

std::string ZoneAmpTypeToStr(std::uint8_t v) {
    switch (v) {
        case 0:
            return "Stand Alone";
        case 1:
            return "Primary";
        case 2:
            return "Backup";
        default:
            return "Undefined";
    }
}

// The bool converts to 1 or 0, which DialingTypeToStr words as "Pulse" or "Tone"; a stored value
// other than 1 thus ends up as "Tone".
bool ResolveDialingType(std::int32_t v) { return v == 1; }
std::string DialingTypeToStr(std::uint8_t v) { return v == 1 ? "Pulse" : "Tone"; }
bool ResolveNFPAComplianceType(std::int32_t v) { return v == 1; }

std::string NFPAComplianceTypeToStr(std::uint8_t v) {
    return v == 1 ? "NFPA 72 Central Station, Remote Station" : "Fully Programmable";
}

std::string ControllerTypeToStr(std::uint8_t v) {
    switch (v) {
        case 0:
            return "TOLK";
        case 1:
            return "QUIL";
        case 2:
            return "FREL";
        case 3:
            return "IDC8/4";
        default:
            return {};
    }
}

// Values outside 1 and 2 fall back to 0, so unknown settings compare as equal to one another.
std::int32_t ResolvePreAnnounceToneTypes(std::int32_t v) { return v == 1 || v == 2 ? v : 0; }

std::string AntiPassbackToStr(std::int32_t v) {
    switch (v) {
        case 1:
            return "Log Only";
        case 2:
            return "Timed";
        case 3:
            return "Strict";
        default:
            return "None";
    }
}

// The stored value is not the number of minutes: 32 stands for the 100-minute text, and the
// 32-minute text belongs to 10.
std::string HEBMemoryToStr(std::int32_t v) {
    switch (v) {
        case 4:
            return "Q-HEBMX/12 (12 min.)";
        case 10:
            return "Q-HEBMX/32 (32 min.)";
        case 20:
            return "Q-HEBMX/64 (64 min.)";
        case 32:
            return "Q-HEBMX/100 (100 min.)";
        default:
            return "On Board Flash Memory (2 min.)";
    }
}

// Keeps 1 to 4 and folds the rest to 0, the code that RingCycleToStr words as "Any Ringing".
std::int32_t ResolveRingCycles(std::int32_t v) { return v >= 1 && v <= 4 ? v : 0; }

std::string RingCycleToStr(std::uint8_t v) {
    switch (v) {
        case 1:
            return "Normal Ring";
        case 2:
            return "Long-Long";
        case 3:
            return "Short-Long-Short";
        case 4:
            return "Short-Short-Long";
        default:
            return "Any Ringing";
    }
}

// Only 3 has a text of its own; other values share "Audible Only".
std::string ResponseToStr(std::int32_t v) { return v == 3 ? "Visible & Audible" : "Audible Only"; }

std::string DateFormatToStr(std::int32_t v) {
    switch (v) {
        case 1:
            return "DDMMYYYY";
        case 2:
            return "YYYYMMDD";
        default:
            return "MMDDYYYY";
    }
}

// Reads the value as tenths of a second, whatever the name suggests: 125 gives "12.5s".
std::string CentiSecondsToTimeStr(std::int32_t v) {
    // Tenths of the value with one decimal, worked in integers so no locale or rounding enters.
    const std::int64_t n = v;
    // The absolute value is taken in 64 bits, since the lowest 32-bit number has no positive
    // counterpart in 32 bits.
    const std::int64_t whole = std::llabs(n) / 10;
    const std::int64_t tenth = std::llabs(n) % 10;
    // The sign is written separately because the whole part may be 0 and would lose it: -5 gives
    // "-0.5s".
    return std::string(n < 0 ? "-" : "") + std::to_string(whole) + "." + std::to_string(tenth) + "s";
}

namespace {

// Splits a number of seconds into days, hours, minutes and seconds. Units that come to 0 are left
// out except the seconds: 90061 gives "1d, 1h, 1m, 1s" and 86400 gives "1d, 0s".
std::string SecondsText(std::int32_t n, bool withTotal) {
    std::string text;
    std::int32_t rest = n;
    // Set once days or hours were written; it suppresses the total at the end.
    bool big = false;
    if (n >= 86400) {
        text += std::to_string(n / 86400) + "d, ";
        rest = n % 86400;
        big = true;
    }
    if (rest >= 3600) {
        text += std::to_string(rest / 3600) + "h, ";
        rest %= 3600;
        big = true;
    }
    // Minutes leave `big` alone, so a duration below an hour keeps its total.
    if (rest >= 60) {
        text += std::to_string(rest / 60) + "m, ";
        rest %= 60;
    }
    text += std::to_string(rest) + "s";
    // The bracketed total repeats the input in seconds: 90 gives "1m, 30s (90)", while 3661 gives
    // just "1h, 1m, 1s".
    if (withTotal && !big) text += " (" + std::to_string(n) + ")";
    return text;
}

}  // namespace

std::string SecondsToDateStr(std::int32_t n) { return SecondsText(n, true); }
// Same split as SecondsToDateStr but without the bracketed total: 90 gives "1m, 30s".
std::string SecondsToDateStr2(std::int32_t n) { return SecondsText(n, false); }

// Minutes since midnight, both parts padded to two digits: 605 gives "10:05". The hour is not
// wrapped, so 1440 gives "24:00".
std::string MinsToTimeOfDayStr(std::int32_t v) { return Format2("%2.2d:%2.2d", v / 60, v % 60); }

// Days count from 1 for Monday to 7 for Sunday; the range test guards the array index, and other
// numbers give an empty text.
std::string WeekdayAbbrev(std::int32_t d) {
    static const char* const names[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    return d >= 1 && d <= 7 ? names[d - 1] : "";
}

std::string MonthAbbrev(std::int32_t m) {
    static const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return m >= 1 && m <= 12 ? names[m - 1] : "";
}

// Hours start at 0, so bit 0 is hour 0 and the offset is 0. The other three lists start at 1 and
// pass offset 1, which puts their first position on bit 0 as well.
std::string ActivationHourToStr(std::int32_t mask) { return ActivationList(mask, 0, 23, 0, Number); }
std::string ActivationDaysOfMonthToStr(std::int32_t mask) { return ActivationList(mask, 1, 31, 1, Number); }
// Mask 0x61 has bits 0, 5 and 6 set and gives "Mon, Sat-Sun"; a run does not continue from Sunday
// to Monday.
std::string ActivationDaysOfWeekToStr(std::int32_t mask) {
    return ActivationList(mask, 1, 7, 1, WeekdayAbbrev);
}
std::string ActivationMonthsToStr(std::int32_t mask) { return ActivationList(mask, 1, 12, 1, MonthAbbrev); }

// Bit 0x80 is tested first and wins when both bits are set: 0x180 gives 1. Other bits are ignored.
// The results are the codes HolidayTypeToStr words.
std::int32_t ResolveHolidayTypes(std::int32_t flags) {
    if (flags & 0x80) return 1;
    if (flags & 0x100) return 2;
    return 0;
}

std::string HolidayTypeToStr(std::uint8_t v) {
    switch (v) {
        case 0:
            return "Specified date(s) only";
        case 1:
            return "Specified date(s) if a holiday";
        case 2:
            return "Specified date(s) if not a holiday";
        default:
            return "Error";
    }
}

std::string PanelBaudToStr(std::int32_t baud) {
    return LookUp("PanelBaudToStr", Values().GlobalDir,
                  "SELECT a.\"Baud Description\" FROM BAUD a Where a.\"Baud\" = ?", "Baud Description", baud);
}

// The group names belong to a particular project, so the caller names the database instead of the
// global directory being used.
std::string CorvelGroupToStr(std::int32_t index, const std::filesystem::path& databaseName) {
    return LookUp("CorvelGroupToStr", databaseName,
                  "SELECT a.Group_Name FROM CorvelGroups a Where a.UniqueIndex = ?", "Group_Name", index);
}

std::string LanguageIDToStr(std::int32_t languageID) {
    // The installation keeps the language names with the language information of its text directory.
    return LookUp("LanguageIDToStr", Values().AppDir / paths::kMlsDir,
                  "SELECT a.\"LanguageName\" FROM LANGINFO a Where a.\"LGID\" = ?", "LanguageName",
                  languageID);
}

std::string KeyAssignmentToStr(std::uint8_t function) {
    // 255 is answered before the look-up, so it needs no row in the table.
    if (function == 255) return "Disable";
    std::string text = LookUp("KeyAssignmentToStr", Values().GlobalDir,
                              "SELECT a.\"Description\" FROM KeyFunctions a Where a.\"Function ID\" = ?",
                              "Description", function);
    // No row, an empty description and a failed look-up all arrive as an empty text and so read
    // "Not Used".
    return text.empty() ? "Not Used" : text;
}

std::string CardAccessEventToStr(std::uint8_t v) {
    switch (v) {
        case 1:
            return "Send Only Abnormal Events";
        case 2:
            return "Send All Events";
        default:
            return "Send No Events";
    }
}

std::string CommandLoggingToStr(std::uint8_t v) {
    switch (v) {
        case 1:
            return "Log Partition Commands";
        case 2:
            return "Log All Commands";
        default:
            return "No Command Logging";
    }
}

// The stored numbers and the codes run in different orders: stored 3 becomes code 1, the single
// circuit, and stored 2 stays 2, the three circuits.
std::int32_t ResolveOpsTypes(std::int32_t v) { return v == 2 ? 2 : v == 3 ? 1 : 0; }

std::string OpsTypeToStr(std::uint8_t v) {
    switch (v) {
        case 1:
            return "Single Reverse Polarity Circuit";
        case 2:
            return "Three Reverse Polarity Circuit";
        default:
            return "Local Energy Municipal Box";
    }
}

// Shifts the stored 1 and 2 down to 0 and 1; anything else becomes 2, which PartitionTypeToStr
// words as "Error".
std::int32_t ResolvePartitionTypes(std::int32_t v) { return v == 1 ? 0 : v == 2 ? 1 : 2; }

std::string PartitionTypeToStr(std::uint8_t v) {
    switch (v) {
        case 0:
            return "Warning";
        case 1:
            return "Standard";
        default:
            return "Error";
    }
}

// Code 0 also takes in unknown values and reads "Queue #1", so the queue number shown is the code
// plus one.
std::int32_t ResolveGroupActivationTypes(std::int32_t v) { return v >= 1 && v <= 3 ? v : 0; }

std::string GroupActivationTypeToStr(std::uint8_t v) {
    switch (v) {
        case 1:
            return "Queue #2";
        case 2:
            return "Queue #3";
        case 3:
            return "Queue #4";
        default:
            return "Queue #1";
    }
}

// Swaps 1 and 3 and keeps 2: a stored 1 becomes 3 and reads "Momentary". Passing the stored value
// straight to SwitchConfigurationsToStr would exchange the two texts.
std::int32_t ResolveSwitchConfigurations(std::int32_t v) {
    switch (v) {
        case 1:
            return 3;
        case 2:
            return 2;
        case 3:
            return 1;
        default:
            return 0;
    }
}

std::string SwitchConfigurationsToStr(std::uint8_t v) {
    switch (v) {
        case 1:
            return "Interlocked";
        case 2:
            return "Toggle";
        case 3:
            return "Momentary";
        default:
            return "Default";
    }
}

// Passed on unchanged, as the meaning of the value depends on the property list that
// AnalogSensitivityToStr is given.
std::int32_t ResolveAnalogSensitivityType(std::int32_t v) { return v; }

std::string AnalogSensitivityToStr(std::int32_t listIndex, std::int32_t value,
                                   const PropertyValueText& lookup) {
    // An empty std::function is caught here, because calling it would throw std::bad_function_call
    // and end in an error report.
    if (listIndex == 0 || !lookup) return {};
    try {
        return lookup(listIndex, value);
    } catch (const std::exception& e) {
        ReportError("AnalogSensitivityToStr", e, true);
        return {};
    }
}

std::int32_t ResolveCorvelSensitivityType(std::int32_t v) { return v >= 1 && v <= 5 ? v : 0; }

std::string CorvelSensitivityToStr(std::uint8_t v) {
    switch (v) {
        case 1:
            return "Most";
        case 2:
            return "More";
        case 3:
            return "Normal";
        case 4:
            return "Less";
        case 5:
            return "Least";
        default:
            return "None";
    }
}

bool ResolveLockType(std::int32_t v) { return v == 1; }

std::string SyncModeToStr(std::uint8_t v) {
    switch (v) {
        case 0:
            return "Master";
        case 1:
            return "Compare";
        default:
            return "Unknown";
    }
}

std::string LockTypeToStr(std::uint8_t v) { return v == 1 ? "MagLock" : "Strike"; }

// Folds unknown values to 0, "No Delay"; the "None" text of DelayTypeToStr is therefore reached
// just by codes that did not come from here.
std::int32_t ResolveDelayType(std::int32_t v) { return v == 1 || v == 2 ? v : 0; }

std::string DelayTypeToStr(std::uint8_t v) {
    switch (v) {
        case 0:
            return "No Delay";
        case 1:
            return "Delayed";
        case 2:
            return "Follower";
        default:
            return "None";
    }
}

std::string DOVCategoryToStr(std::uint8_t v) {
    switch (v) {
        case 1:
            return "Q-PARLON/NELB";
        case 2:
            return "Q-PARLON/NIST";
        case 3:
            return "Gateway";
        case 4:
            return "Input Circuit";
        default:
            return "Q-LCD User Interface";
    }
}

// The value packs the cabinet in the hundreds and the port in the last two digits: 1203 gives
// "Cabinet: 12  Port: 03".
std::string GatewayPortToStr(std::int32_t v) {
    if (v == 0) return "N/A";
    return Format2("Cabinet: %02.2d  Port: %02.2d", v / 100, v % 100);
}

std::string LEDActionToStr(std::uint8_t v) { return v == 1 ? "Blink" : "No Blink"; }

std::string SupervisoryTypeToStr(std::uint8_t v) {
    switch (v) {
        case 0:
            return "Non Latching";
        case 1:
            return "Latching";
        default:
            return "Undefined";
    }
}

// The comparison is exact, so "a" or an empty text counts as 1, the B series.
std::int32_t ResolveDeviceSeries(std::string_view series) { return series == "A" ? 0 : 1; }

std::string DeviceSeriesToStr(std::uint8_t v) {
    switch (v) {
        case 0:
            return "A Series";
        case 1:
            return "B Series";
        default:
            return "Undefined";
    }
}

std::int32_t ResolveWiringClass(std::string_view wiringClass) { return wiringClass == "A" ? 0 : 1; }
// The numeric overload: any value but 0 gives true, which converts to 1, the code of "Class-B".
bool ResolveWiringClass(std::int32_t v) { return v != 0; }

// Unknown letters get 3, a code that the reverse function and FunctionFlagToStr both turn into an
// empty text.
std::int32_t ResolveFunctionFlag(std::string_view flag) {
    if (flag == "L") return 0;
    if (flag == "A") return 1;
    if (flag == "G") return 2;
    return 3;
}

// The reverse of the letter overload for "L", "A" and "G"; the argument type alone chooses between
// the two.
std::string ResolveFunctionFlag(std::uint8_t code) {
    switch (code) {
        case 0:
            return "L";
        case 1:
            return "A";
        case 2:
            return "G";
        default:
            return {};
    }
}

std::string FunctionFlagToStr(std::uint8_t v) {
    switch (v) {
        case 0:
            return "Hardware";
        case 1:
            return "Annunciator";
        case 2:
            return "Group";
        default:
            return {};
    }
}

std::string WiringClassToStr(std::uint8_t v) {
    switch (v) {
        case 0:
            return "Class-A";
        case 1:
            return "Class-B";
        default:
            return {};
    }
}

std::string CapacitanceToStr(std::int32_t v) {
    switch (v) {
        case 0:
            return "Low";
        case 1:
            return "Medium";
        case 2:
            return "High";
        default:
            return {};
    }
}

std::string ToneTypeToStr(std::uint8_t v) {
    switch (v) {
        case 0:
            return "None";
        case 1:
            return "Active on Alarm Condition";
        case 2:
            return "Always Active";
        default:
            return {};
    }
}

// Any positive number counts as true here, unlike BoolToStr, which accepts just 1.
std::string DualAddressToStr(std::int32_t v) { return v > 0 ? "True" : "False"; }

std::string BatteryTypeToStr(std::int32_t v) {
    switch (v) {
        case 1:
            return "Less than 30 Amp Hours";
        case 2:
            return "30 or more Amp Hours";
        default:
            return "Invalid value";
    }
}

}  // namespace qor::compare
