// PV_PROJ.DB: the one row of project-wide parameters of a project version (market, languages, panel
// timers and options, user label lines, keypad keys, trouble reminder, time synchronisation and a few
// working flags). Units are those stored: times in seconds unless a constant below says otherwise.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/db/Session.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"

namespace qor::workspace {

inline constexpr const char* kProjectParameterTable = "PV_PROJ.DB";

// The layout (primary key "Project Name", "Version Number").
db::TableDef ProjectParameterTableDef();

// PV_PROJ.DB as a skeleton table with the one row a new project starts from.
void RegisterProjectParameterTables(db::TableRegistry& registry);

// The text of `field` in the first row of `table` in `directory` (in the order of its key), "" when the
// table, its row or the field is missing. The field is read alone: a look at one setting does not read
// the row's other fields, which may hold far more.
std::string FirstRowText(const std::filesystem::path& directory, std::string_view table,
                         std::string_view field, db::Session& session = db::Session::Default());

// --- defaults, units and ranges -------------------------------------------------------------------

inline constexpr const char* kDefaultMarketPlaceName = "US Market Local";
inline constexpr const char* kDefaultCommunicationsClass = "B";
inline constexpr int kDefaultPanelPanelBaud = 4;        // a "Baud" code of BAUD.DB; the form offers 3 and 4
inline constexpr int kDefaultAlarmSilenceResponse = 2;  // 2 audible only, 3 visible and audible
inline constexpr int kDefaultDrillResponse = 2;
inline constexpr int kDefaultACPowerFailDelay = 10800;  // seconds; 0 = no delay
inline constexpr int kDefaultUserTimeoutPeriod = 25;    // seconds
inline constexpr int kNewProjectUserTimeoutPeriod = 300;
inline constexpr int kDefaultPrimaryLGID = 1033;
inline constexpr int kDefaultBuzzerReminderTimer = 86400;  // seconds (24 hours)
inline constexpr int kDefaultVunTestTime = 60;             // minutes after midnight
inline constexpr int kDefaultIgnoreTimeDifference = 30;    // seconds; at most 2 hours
inline constexpr int kDefaultFeedbackResponse = 10;        // seconds, 10 to 120

struct IntRange {
    int min;
    int max;
    int step = 1;
};
inline constexpr IntRange kSWInhibitMinutes{0, 3};
inline constexpr IntRange kDrillCutOffMinutes{0, 60};
inline constexpr IntRange kPageInhibitSeconds{0, 300, 5};
inline constexpr IntRange kDateFormatRange{0, 2};  // 0 MMDDYYYY, 1 DDMMYYYY, 2 YYYYMMDD
inline constexpr IntRange kTwoStageTimeSeconds{0, 65535, 5};
inline constexpr IntRange kASCancelDelaySeconds{10, 999, 5};
inline constexpr IntRange kTestTimeoutMinutes{30, 1092};
inline constexpr IntRange kBuzzerReminderTenths{0, 255};  // each byte of "Buzzer Reminder Def"
inline constexpr IntRange kKeyAccessLevel{0, 4};
inline constexpr IntRange kIgnoreTimeDifferenceSeconds{0, 7200};
inline constexpr IntRange kFeedbackResponseSeconds{10, 120};
inline constexpr IntRange kScrollRateSeconds{2, 10};
inline constexpr IntRange kDepletedBatteryMinutes{1, 60};
inline constexpr int kUserLabelLength = 40;

// "SystemTimeSource" values.
inline constexpr std::array<const char*, 5> kSystemTimeSources = {
    "Q-LCD User Interface", "Q-PARLON/NelB", "Q-PARLON/NIST", "Gateway", "Input Circuit"};
// The key functions stored in "KeyPressures" (the "Description" of KeyFunctions.db by "Function ID").
inline constexpr std::array<const char*, 11> kKeyFunctionNames = {"Not Used",
                                                                  "Reset",
                                                                  "Alarm Silence",
                                                                  "Panel/Trouble Silence",
                                                                  "Drill",
                                                                  "Lamp Test",
                                                                  "Alternate Sensitivity",
                                                                  "System Function 1",
                                                                  "System Function 2",
                                                                  "System Function 3",
                                                                  "System Function 4"};

// "DOVOptions" and "OtherOptions" bits; the others are kept as they are.
inline constexpr int kDovOptionStandaloneAlarmOnDownload = 2;
inline constexpr int kOtherOptionReevaluateSetPriorities = 1;
inline constexpr int kOtherOptionDisablesNotAllowed = 2;

// The values a market definition gives the parameters.
struct MarketParameterDefaults {
    int buzzerReminderDef = 0;   // tone-on byte * 256 + tone-off byte
    int twoStageTime = 0;        // seconds
    int asCancelDelay = 0;       // seconds
    int testTimeoutMinutes = 0;  // the definition's test time-out in seconds, div 60
    int dateFormat = 0;
    int zoneResoundInhibit = 0;  // 1 when the definition sets it
    // The keypad's defaults: functions of keys 1 to 7, access levels of keys 1 to 4 (the others 0).
    std::array<int, 7> keyFunctions{1, 2, 3, 4, 0, 0, 0};
    std::array<int, 7> keyAccessLevels{};
    bool marketOption = false;  // the definition's panel flag A3
    int codeVersion = 0;        // of the definition file
};

}  // namespace qor::workspace

namespace qor::core {
class TMarketPlaceDefinition;
}

namespace qor::workspace {

// The parameters' values of a loaded market definition.
MarketParameterDefaults MarketParameterDefaultsOf(const core::TMarketPlaceDefinition& definition);

// What a new project's row is written from.
struct NewProjectParameters {
    std::string projectName;  // as stored: upper case
    std::string versionNumber = "01.00.00";
    std::string dbVersionNumber;                    // the installation's database version
    std::optional<MarketParameterDefaults> market;  // without one those six columns keep their values
    std::string timeZoneName;                       // TimeZones.h: LocalTimeZoneDefaults
    int timeZoneBias = 0;
};

// Writes a new project's parameters into the one row of PV_PROJ.DB of `databaseName` (an alias or a
// directory): every column with a default gets it whatever it held, except the two key blobs and
// "Buzzer Reminder Timer", which are only filled when blank; also "DB Version Number", "Allow DB
// Conversion" True and the time-synchronisation values (source 0, post-communication check on). The
// other columns keep the row's values. A table without a row gets one.
void WriteNewProjectParameters(const NewProjectParameters& values, std::string_view databaseName = "TAV_WORK",
                               db::Session& session = db::Session::Default());

// "User Timeout Period" := 300, the last step of a new project.
void SetUserTimeoutPeriod(std::string_view databaseName = "TAV_WORK",
                          db::Session& session = db::Session::Default());

// Gives each null column of the current row that has a default its default (the market's values only
// when `market` is given; the project name and version from the arguments), and posts only when
// something changed. True when it changed the row.
bool FillParameterDefaults(db::Table& table, std::string_view projectName, std::string_view versionNumber,
                           const std::optional<MarketParameterDefaults>& market);

}  // namespace qor::workspace
