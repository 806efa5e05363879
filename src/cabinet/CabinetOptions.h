// A cabinet's options: display and history filters, battery size, class A audio, the rail baud rate
// (and the access-control modules' speed that follows it), control centre and master panel, AC power
// monitoring, and the application and boot code versions of each module family with the warnings and
// device deletions a loop or analog controller code change brings.
//
// Qt-free; version texts and labels reach SQL only as bound values.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cabinet/CabinetModules.h"
#include "core/ObjectKinds.h"
#include "platform/db/Session.h"

namespace qor::cabinet {

inline constexpr const char* kNotMonitored = "Not Monitored";
inline constexpr int kAcMonitorTavIndex = core::objectkind::kAcPowerMonitor;

// Writes version selections into one cabinet's row: each (field, version) names a "<code name> Code
// Version" or "<code name> Boot Version" field of CABINET.DB (std::invalid_argument for any other field);
// a field an older table lacks is passed over. Through the table, so a version longer than its field is
// refused as the cabinet window refuses it. Joins the session's running transaction.
void SetCabinetVersionFields(std::string_view databaseName, int cabinet,
                             const std::vector<std::pair<std::string, std::string>>& versions,
                             db::Session& session = db::Session::Default());

// Takes the market option's filter bit (bit 11) off both ports of every cabinet: without the option no
// port keeps it.
void ClearMarketPortFilters(std::string_view databaseName, db::Session& session = db::Session::Default());

// No cabinet stays a control centre (a market that has none, or chooses it again); a cabinet table of a
// layout without the field is left alone.
void ClearControlCenters(std::string_view databaseName, db::Session& session = db::Session::Default());

// The outputs of a cabinet that show a message-annunciation group: its display and its two ports.
enum class AnnunciationOutput { Display = 0, Port1 = 1, Port2 = 2 };

// Makes one output of the cabinet show the group (0: none).
void SetCabinetAnnunciationGroup(std::string_view databaseName, int cabinet, AnnunciationOutput output,
                                 int group, db::Session& session = db::Session::Default());

// Every output of every cabinet that shows group `from` shows `to` instead (0: none).
void ReplaceCabinetAnnunciationGroup(std::string_view databaseName, int from, int to,
                                     db::Session& session = db::Session::Default());

// The access-control modules' speed code for a rail baud text; 4 for any text not known.
int KelBaudRateCode(std::string_view railBaudText);

// One family of code versions on the MicroCode page.
struct VersionFamily {
    const char* prefix;           // "ASM": fields "ASM Code Version" and "ASM Boot Version"
    const char* moduleType;       // the type whose compatible versions are listed
    const char* bootAssociation;  // empty: the family has no boot code
    const char* association;      // of the application versions
};
extern const VersionFamily kVersionFamilies[11];
const VersionFamily* FindVersionFamily(std::string_view prefix);

struct VersionRow {
    std::string version;
    std::string date;
    std::string time;  // hh:mm:ss
};

// The question a code change asks before devices go, with the module types whose devices are checked.
struct CodeChangeQuestion {
    std::string text;
    std::vector<std::string> moduleTypes;
    bool preAlarmLoss = false;
};

class CabinetOptions {
  public:
    explicit CabinetOptions(CabinetModules& modules, db::Session& session = db::Session::Default());

    // --- options ---
    void SaveFilters(int cabinet, int displayBits, int historyBits, bool classAAudio);
    // 1 "< 30 Amp Hours", 2 "&>30 Amp Hours"; 0 when the cabinet has no power supply in slot 3.
    int Battery(int cabinet) const;
    void SetBattery(int cabinet, int battery);
    // Whether the project's audio is class B (class A supervision is then off).
    bool ClassBAudio() const;
    // Every cabinet's rail baud for a choice made with "update all": 0 switches the level verification
    // (and puts the rate back to 2 without it), 2 sets 2, 3 and above set the rate of the verifying
    // cabinets, 1 changes nothing.
    void UpdateAllRailBauds(int baud, bool levelVerify);
    void SetRailBaud(int cabinet, int baud);
    void SetLevelVerify(int cabinet, bool on, bool updateAll);
    // Access-control modules slower than the rail baud text are raised to it.
    void RaiseKelBaudRates(std::string_view railBaudText);
    std::vector<std::pair<int, std::string>> RailBauds() const;  // codes 2 to 4 with their texts
    // "Use as a Control Center" and "Use as a Master Panel": a master panel is the only one.
    void SetControlCenter(int cabinet, bool controlCenter, bool masterPanel);
    void SetAccessLevelOverride(int cabinet, bool on);
    void SetSecurityCfg(int cabinet, bool on);
    // A cabinet row written by an older release may hold no value in the option fields the pages read
    // as booleans or routings: they become False and 0.
    void FillNullOptions(int cabinet);
    // The project market's names of queues 1 to 4 ("Alarm", "Supervisory", "Trouble", "Monitor" as
    // the market calls them); nullopt when the market has no row.
    std::optional<std::array<std::string, 4>> QueueCaptions() const;
    // Whether the cabinet has a module on the operator layer of slot 1 (the LCD options need one).
    bool HasOperatorDisplay(int cabinet) const;

    // --- AC power monitoring (markets 12 and 13) ---
    bool ShowsAcMonitor(int cabinet) const;
    std::vector<std::string> AcMonitorChoices() const;  // "Not Monitored", then the monitoring points
    std::string AcMonitor(int cabinet) const;
    void ChooseAcMonitor(int cabinet, std::string_view label);

    // --- code versions ---
    std::vector<VersionRow> VersionChoices(const VersionFamily& family) const;
    std::string CodeVersion(int cabinet, const VersionFamily& family) const;
    std::string BootVersion(int cabinet, const VersionFamily& family) const;
    // Empty application fields get the newest compatible version.
    void FillMissingCodeVersions(int cabinet);
    bool VersionExists(std::string_view association, std::string_view version, int dataType) const;
    // The warning a code change of the family gives before devices are removed; nullopt when the
    // family's modules are not in the cabinet (or, with updateAll, in the project).
    std::optional<CodeChangeQuestion> CodeChangeWarning(int cabinet, const VersionFamily& family,
                                                        std::string_view version, bool updateAll) const;
    // Stores the version (and its newest compatible boot version) in the cabinet or every cabinet;
    // `confirmed` the answer to the warning: the incompatible devices go (and, for an analog controller
    // code below rank 3, the pre-alarm settings of sensors without a base). One transaction.
    void SetCodeVersion(int cabinet, const VersionFamily& family, std::string_view version, bool updateAll,
                        const std::optional<CodeChangeQuestion>& confirmed);
    // The warning about a Q-CPU and Plavex code pair that do not work together; empty when they do.
    std::string CpuPlavexWarning() const;

  private:
    std::int64_t Exec(const std::string& sql, const std::vector<db::Value>& params) const;
    std::int64_t Recommended(std::string_view association, std::string_view version) const;
    CabinetModules& modules_;
    db::Session& session_;
};

}  // namespace qor::cabinet
