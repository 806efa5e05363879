// The editor of the project parameters (PV_PROJ.DB) behind the "Project Parameters" window: the table's
// values in the units the form shows them, the defaults of the row's own market, and the save with what a
// changed language or market requires (the pseudo points rebuilt, the devices and display models the
// new market does not support removed or replaced, only after the user confirmed).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/KeySettings.h"
#include "core/ModuleTypes.h"
#include "core/ProjectData.h"
#include "platform/db/Session.h"
#include "platform/db/Table.h"
#include "workspace/ProjectParameters.h"

namespace qor::workspace {

// ------------------------------------------------------------------------- table <-> form units

struct HoursMinutes {
    int hours = 0, minutes = 0;
    bool operator==(const HoursMinutes&) const = default;
};
struct MinutesSeconds {
    int minutes = 0, seconds = 0;
    bool operator==(const MinutesSeconds&) const = default;
};
struct HoursMinutesSeconds {
    int hours = 0, minutes = 0, seconds = 0;
    bool operator==(const HoursMinutesSeconds&) const = default;
};

// "AC Power Fail Delay": the hours held within the hours box (0 .. maxHours), the minutes the rest.
HoursMinutes AcPowerDelayToForm(int seconds, int maxHours);
int AcPowerDelayFromForm(HoursMinutes delay, bool enabled);
// The delay held within the limits of the CPU and the market (total minutes): above the maximum the
// hours go to the box's maximum with the minutes that make the maximum; below the minimum the minimum.
HoursMinutes LimitAcPowerDelay(HoursMinutes delay, int minMinutes, int maxMinutes, int maxHours);
// "User Timeout Period".
MinutesSeconds UserTimeoutToForm(int seconds);
int UserTimeoutFromForm(MinutesSeconds timeout);
// The lowest seconds with the minutes shown: 5 (markets 12, 13) or 15 while the minutes read 0, else 0.
int UserTimeoutMinimumSeconds(int minutes, int marketId);
// "Buzzer Reminder Timer" and "IgnoreTimeDifference".
HoursMinutesSeconds SecondsToHms(int seconds);
int HmsToSeconds(HoursMinutesSeconds hms);
// "Alarm Silence Response" and "Drill Response": choice 0 audible only, 1 visible and audible.
int ResponseChoice(int value);
int ResponseValue(int choice);
// "SystemTimeSource": list positions 0, 1, 2 for the values 0, 3, 4.
int TimeSourcePosition(int value);
int TimeSourceValue(int position);
// "Buzzer Reminder Def": tone-on and tone-off tenths of a second.
struct ReminderTone {
    int on = 0, off = 0;
    bool operator==(const ReminderTone&) const = default;
};
ReminderTone ReminderToForm(int value);
int ReminderFromForm(ReminderTone tone);
// "%d.%d seconds" of tenths.
std::string TenthsText(int tenths);

// ------------------------------------------------------------------------- key functions

// The entries of the function list of key `key` (1 to 4) in a market: the key functions, except that
// key 2 of market 10 offers "Disable" alone.
std::vector<std::string> KeyFunctionEntries(int key, int marketId);
// The stored number of a function list entry; 0 for an entry that names no key function.
int KeyFunctionNumber(std::string_view entry);
// The lowest access level of a key with that function: a "Reset" key of the European market needs 1.
int KeyAccessMinimum(std::string_view function, std::string_view market);

// ------------------------------------------------------------------------- display models by market

struct DisplayModel {
    int tavIndex, ccuIndex;
    std::string_view modelName;  // "DOV Type"
    const char* displayName;     // shown to the user
};
inline constexpr std::array<DisplayModel, 6> kDisplayModels = {
    {{0, 0, "None", "None"},
     {65, 127, core::moduletype::kDisplay, "Q-LCD"},
     {179, 127, core::moduletype::kDisplayXl, "Q-LCDXL"},
     {186, 127, core::moduletype::kDisplayXl, "Q-LCDXL (Asian)"},
     {65, 383, core::moduletype::kDisplayAu, "Q-LCD-AU"},
     {65, 639, core::moduletype::kDisplayAu2, "Q-LCD-AU2"}}};
// The display model (0 to 5) that model `model` becomes in the market of that "Market Place ID".
int ReplacementDisplayModel(int marketId, int model);

// ------------------------------------------------------------------------- the form's values

struct ProjectParameterValues {
    // Project
    std::string userLabel1, userLabel2, description;
    bool includeDovCode = false;
    // Operations
    std::string marketName;
    int primaryLGID = kDefaultPrimaryLGID;
    bool bilingual = false;
    int secondaryLGID = 0;
    int dateFormat = 0;
    bool waterflowSilence = true, zoneResoundInhibit = false, standaloneMode = true,
         restoreEventOnDisable = false;
    bool standaloneAlarmOnDownload = false, reevaluateSetPriorities = false, allowDisables = true;
    bool enforceMarketRestrictions = true;
    int alarmSilenceChoice = 0, drillChoice = 0;
    // Timing
    int autoSignalSilenceMinutes = 0, silenceInhibitMinutes = 0, pageInhibitSeconds = 0;
    MinutesSeconds userTimeout;
    bool acPowerDelayEnabled = true;
    HoursMinutes acPowerDelay;
    int twoStageTime = 0;
    HoursMinutesSeconds troubleResound;
    int testTimeoutMinutes = 30, asCancelDelay = 10, vunTestTime = kDefaultVunTestTime;
    int scrollRate = 2, depletedBattery = 1, feedbackResponse = kDefaultFeedbackResponse;
    // Network
    int panelBaud = kDefaultPanelPanelBaud;
    bool dataRiserClassA = false, audioRiserClassA = false;
    // Key functions: keys 1 to 7
    core::KeySettings keyFunctions{}, keyAccessLevels{};
    bool ccAccessLevelOverride = false;
    // Trouble reminder
    ReminderTone reminder;
    // Time synchronisation
    int timeSourcePosition = 0, timePortAddress = 0;
    bool postCommTimeCheck = true;
    HoursMinutesSeconds ignoreTime;
    std::string timeZoneName;
    int timeZoneBias = 0;
    // Bits of these two that the form does not show are written back as they were.
    int dovOptions = 0, otherOptions = 0;
};

// A cabinet port that can serve as the time source: types 4, 5, 7, 10 and 11 of "Port 1 Type" and
// "Port 2 Type" of CABINET.DB.
struct GatewayPort {
    std::string entry;  // cabinet label + " - Port n - " + type name
    int address = 0;    // cabinet number * 100 + port number
};
// The gateway ports of the project, cabinet by cabinet.
std::vector<GatewayPort> GatewayPorts(db::Session& session = db::Session::Default());
// The cabinet and port of an entry: the "Cabinet Label" before " - Port" looked up; 0 when none has it.
int GatewayAddressOf(std::string_view entry, db::Session& session = db::Session::Default());
// The entry of an address; "" when its cabinet is missing.
std::string GatewayEntryOf(int address, db::Session& session = db::Session::Default());
inline constexpr std::string_view kNoGatewayPortMessage =
    "A Compatible Gateway port is not configured in this project.\r\rPlease add a Compatible Gateway port "
    "or select a different\rtime source.";

// A panel language as the language lists offer it: its FONT.DB row with the name and code page of
// LANGINFO.DB.
struct LanguageChoice {
    int languageId = 0;
    std::string name;
    int codePage = 0;
    core::TLCDFont font;
    bool biDi = false, prependAddress = true;
    int sortOrder = 0;
    std::int64_t marketKey = -1;  // every market when the library does not say
};
// The languages a market offers (its key mask bit in "Market Key"), in "Sort Order".
std::vector<LanguageChoice> PrimaryLanguageChoices(std::int64_t keyMask,
                                                   db::Session& session = db::Session::Default());
// The secondary languages that go with a primary one: the others of its code page, and English (USA),
// which goes with any.
std::vector<LanguageChoice> SecondaryLanguageChoices(const std::vector<LanguageChoice>& languages,
                                                     const LanguageChoice& primary);
// The project's primary or secondary language becomes `choice` (none: no secondary language), here and
// in the marketplace; a primary language also sets the project's layout (LOID).
void ApplyProjectLanguage(const LanguageChoice* choice, bool primary, bool bilingual);
inline constexpr int kEnglishUsaLGID = 1033;

struct MarketRow {
    std::string name;
    int id = 0, deviceBit = 0, loid = 0, acPowerMinMinutes = 0;
    bool allowSoftShort = false;
    std::string directory, fileName;
    std::int64_t KeyMask() const { return deviceBit > 0 ? std::int64_t{1} << (deviceBit - 1) : 0; }
};

class ProjectParametersModel {
  public:
    explicit ProjectParametersModel(db::Session& session = db::Session::Default());

    // The row as the form shows it, after the null columns got their defaults (those of the row's own
    // market) and a null "VunTestTime" got 60.
    ProjectParameterValues Load();
    const ProjectParameterValues& Stored() const { return stored_; }

    std::vector<std::string> MarketNames() const;
    // The panel network's baud codes the form offers (above 2, below 5) with BAUD.DB's "Baud
    // Description" of each; a code the library does not describe shows as its number.
    std::vector<std::pair<int, std::string>> PanelBaudChoices() const;
    std::string BaudDescription(int code) const;
    std::optional<MarketRow> Market(std::string_view name) const;
    // The values a market's definition gives (nullopt when its definition file is missing).
    std::optional<MarketParameterDefaults> MarketDefaults(const MarketRow& market) const;
    // The longest AC power delay the cabinets' CPU code takes, in minutes (2700 from rank 33541, else 720).
    int AcPowerMaxMinutes() const;

    // 0: the change is confirmed, 1: nothing to confirm, 2: refused.
    int ConfirmMarketChange(const std::string& storedMarket, const std::string& chosenMarket);
    // Marks the display models the project uses; true when the new market replaces one of them.
    bool FindDisplayModelsToReplace(int newMarketId);
    // The project's devices, modules and display models adapted to the new market; the places of the modules
    // that went, whose built files go once the change has committed.
    std::vector<std::pair<int, int>> ApplyMarketChange(const MarketRow& oldMarket,
                                                       const MarketRow& newMarket);

    // Re-creates every pseudo point of the project in the primary language; the error is shown. True
    // when it succeeded.
    bool RecreatePseudoPoints(int primaryLGID);

    // OK: the confirmations, then the row and what its changes require. False when the user refused a
    // confirmation or a check failed (nothing is written then).
    bool Save(ProjectParameterValues& values);

  private:
    void WriteRow(const ProjectParameterValues& values);
    void ReplaceDisplayModels(int newMarketId);

    db::Session& session_;
    ProjectParameterValues stored_;
    std::array<bool, kDisplayModels.size()> displayModelUsed_{};
};

}  // namespace qor::workspace
