// The configuration strings of a cabinet's modules: one string per configured module, built from a
// template of the library table CFGSTRNG.DB (its "Config String" bytes, C0, C1, ...) and the module's
// project rows. Every kind but the display string is framed:
//
//   byte 0 = P, the number of payload bytes; bytes 1..P the payload; byte P+1 = 1 when the display byte
//   is 0, else 0; byte P+2 = the display byte (0x80 OR the low byte of the "CCU DOV Value" of the
//   cabinet's DOV.DB row at the module's rail address + 32, when there is one).
//
// The fire-fighter telephone string ends differently (AudioConfigStrings.h). The list lays the strings
// out for the physical configuration (PhysicalConfig.h): ordered by rail address, a display string at its
// module's address and after its module's string, with the padding the panel expects.
//
// Everything a cabinet's strings read is loaded once into TCfgStrTables: its DOV.DB rows, the templates of
// the market's base template, the module rows of OBJECT.DB, ASM.DB, FIREPHON.DB, HARDZONE.DB and
// DISPLAY.DB, the project's parameters and its market's row.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "paneldb/cpuimage/SectionStream.h"
#include "platform/db/Session.h"
#include "platform/db/TableDefs.h"

namespace qor::paneldb {

// A module whose configuration cannot be built as the project stands; the text names the module.
class ECfgStrError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The library table of the string templates (GLOBAL/CFGSTRNG.DB).
void RegisterConfigStringTable(db::TableRegistry& registry);

// The rail addresses of a cabinet's modules are 0..31; their displays sit at the module's address + 32.
inline constexpr std::int32_t kDisplayAddressOffset = 32;
// The CPU database version from which a bilingual fire-fighter telephone carries both languages.
inline constexpr std::int32_t kSecondLanguageVersion = 0x7F00;

// One DOV.DB row of the cabinet, as the strings and the card definitions read it.
struct TDovRow {
    std::int32_t cabinet = 0;
    std::int32_t slot = 0;
    std::string functionFlag;  // "L" module, "A" its display
    std::string dovType;
    std::int32_t railAddress = 0;  // "DOV Address"
    std::int64_t ccuValue = 0;     // "CCU DOV Value"
    std::int32_t param1 = 0;
    std::int32_t param2 = 0;
};
// "Q-ZA50 in slot 4 of cabinet 2 (rail address 3)": how a message names a module.
std::string DescribeModule(const TDovRow& row);

// What the strings of one build are made for.
struct TCfgStrSettings {
    std::int32_t cabinet = 0;
    std::int32_t selector = 0;  // the marketplace's physical configuration group × 8 + index
    std::int32_t cpuDbVersion = 0;
    bool lowBattery = false;   // the preference "LowBattery"
    std::int32_t edition = 0;  // the installation's edition: it names the single-loop controllers
    std::int64_t marketKeyMask = 0xFFFFFFFF;
};

// The project's parameters (PV_PROJ.DB, first row) the strings and the port bytes read.
struct TCfgProject {
    std::string projectName;
    std::string versionNumber;
    std::string marketName;
    std::int64_t drillResponse = 0;
    std::int64_t alarmSilenceResponse = 0;
    std::int64_t panelBaud = 0;
    bool audioClassA = false;
    bool bilingual = false;
    std::int32_t primaryLGID = 0;
    std::int32_t secondaryLGID = 0;
};

// The project's MARKET.DB row.
struct TCfgMarket {
    std::string baseTemplate;
    std::int64_t resetTime = 0;
    std::int64_t retardTime = 0;
    // "ZA AC Check Time", "ZA Decode Trouble On", "ZA Decode Trouble Off", "ZA AC Check Period",
    // "ZA DC Debounce Period".
    std::array<std::int64_t, 5> amplifier{};
};

// An audio unit's ASM.DB row.
struct TAudioUnitRow {
    std::array<std::int32_t, 8> channelTypes{};
    std::int32_t memory = 0;
    bool remoteMic = false;
    bool remoteMicAcSupervised = false;
    std::int32_t preAnnounceToneType = 0;
    std::int32_t defaultEvacMsg = 0;
    std::int32_t defaultAlertMsg = 0;
    std::int32_t pageDeactivationTimer = 0;
    std::int32_t defaultPreAnnounceMsg = 0;
    std::int32_t pageCancelTimer = 0;
    std::int32_t defaultQuiescentMsg = 0;
    std::string audioDbVersion;
    std::int32_t pageTroubleTimer = 0;
    std::int32_t auxPageSourcePower = 0;
};

// A fire-fighter telephone unit's FIREPHON.DB row.
struct TFirePhoneRow {
    std::int32_t firephoneClass = 0;
    std::int32_t offHookTimer = 0;
    std::int32_t scrollTimer = 0;
    std::int32_t hangUpTimer = 0;
    std::int32_t inactivityTimer = 0;
};

// The OBJECT.DB row of a point of the cabinet.
struct TObjectPoint {
    std::int32_t slot = 0;
    std::int32_t tavIndex = 0;
};

// A cabinet's port settings (CABINET.DB).
struct TCabinetPorts {
    std::int64_t railBaud = 0;
    std::int64_t port1Type = 0;
    std::int64_t port1Baud = 0;
    std::int64_t port2Type = 0;
    std::int64_t port2Baud = 0;
};

// What every cabinet's strings read, read once with one query per table: a run of the image builder
// keeps it for all its cabinets.
class TCfgStrProject {
  public:
    explicit TCfgStrProject(db::Session& session = db::Session::Default());

    db::Session& Session() const { return session_; }
    const TCfgProject& Project() const { return project_; }
    const TCfgMarket& Market() const { return market_; }
    // The cabinet's DOV.DB rows in the table's order.
    const std::vector<TDovRow>& DovRows(std::int32_t cabinet) const;
    std::optional<TCabinetPorts> Ports(std::int32_t cabinet) const;
    // "NFPA_COMPLIANCE_CD" of the dialer in the slot (MC_DOV_SEQ.DB, then MC_OPTIONS.DB).
    std::optional<std::int64_t> DialerCompliance(std::int32_t cabinet, std::int32_t slot) const;

    // The template bytes of the first CFGSTRNG.DB row of the market's base template for the module
    // ("CCU DOV Value" and "Function Flag"), or of its row with that "Tav Index"; empty when none.
    const std::vector<std::uint8_t>& Template(const TDovRow& row) const;
    const std::vector<std::uint8_t>& Template(const TDovRow& row, std::int32_t tavIndex) const;

    // The cabinet's OBJECT.DB row of (DOV Address, Device Address) for the device addresses 0 to 8.
    std::optional<TObjectPoint> Point(std::int32_t cabinet, std::int32_t railAddress,
                                      std::int32_t deviceAddress) const;
    // The rows of the module in the slot of the cabinet.
    std::optional<TAudioUnitRow> AudioUnit(std::int32_t cabinet, std::int32_t slot) const;
    std::optional<TFirePhoneRow> FirePhone(std::int32_t cabinet, std::int32_t slot) const;
    std::optional<std::int32_t> ZoneClassIndex(std::int32_t cabinet, std::int32_t slot) const;  // "CCU Index"
    std::optional<std::vector<std::uint8_t>> DisplaySwitches(std::int32_t cabinet, std::int32_t slot) const;

    // The channel types of the audio unit that feeds an amplifier: the first Q-HEB of `cabinet`, found
    // through its OBJECT.DB and ASM.DB rows. Raises ECfgStrError naming the amplifier when any is missing.
    std::array<std::int32_t, 8> FeedingChannelTypes(std::int32_t cabinet, const TDovRow& amplifier) const;

    // The characters of the project's panel password (PROJECT.DB "Panel Password" of the project's name
    // and version); empty when it has none.
    const std::string& PanelPassword() const;
    // The first 117 bytes of the fire-fighter telephone text of a language for the telephone texts'
    // version folder, zero-filled; raises when the file is missing.
    const std::array<std::uint8_t, 117>& FirePhoneText(const std::string& folder, std::int32_t lgid) const;

  private:
    void LoadProject();
    void LoadMarket();
    void LoadCabinets();
    void LoadTemplates();
    void LoadModuleRows();

    db::Session& session_;
    TCfgProject project_;
    TCfgMarket market_;
    std::map<std::int32_t, std::vector<TDovRow>> dovRows_;
    std::map<std::int32_t, TCabinetPorts> ports_;
    std::map<std::pair<std::int32_t, std::int32_t>, std::int64_t> compliance_;
    // (CCU DOV Value, Function Flag) -> rows by "Tav Index", in key order.
    std::map<std::pair<std::int64_t, std::string>,
             std::vector<std::pair<std::int32_t, std::vector<std::uint8_t>>>>
        templates_;
    using CabinetSlot = std::pair<std::int32_t, std::int32_t>;
    std::map<std::tuple<std::int32_t, std::int32_t, std::int32_t>, TObjectPoint> points_;
    std::map<CabinetSlot, TAudioUnitRow> audioUnits_;
    std::map<CabinetSlot, TFirePhoneRow> firePhones_;
    std::map<CabinetSlot, std::int32_t> zoneClasses_;
    std::map<CabinetSlot, std::vector<std::uint8_t>> displays_;
    mutable std::optional<std::string> panelPassword_;
    mutable std::map<std::pair<std::string, std::int32_t>, std::array<std::uint8_t, 117>> phoneTexts_;
};

// One cabinet's view of what its strings read.
class TCfgStrTables {
  public:
    // Over the run's reading of the project.
    TCfgStrTables(const TCfgStrSettings& settings, std::shared_ptr<const TCfgStrProject> project);
    // Reads the project itself.
    explicit TCfgStrTables(const TCfgStrSettings& settings, db::Session& session = db::Session::Default());

    const TCfgStrSettings& Settings() const { return settings_; }
    const TCfgProject& Project() const { return project_->Project(); }
    const TCfgMarket& Market() const { return project_->Market(); }
    const TCfgStrProject& Reading() const { return *project_; }
    // The cabinet's DOV.DB rows in the table's order.
    const std::vector<TDovRow>& DovRows() const { return project_->DovRows(settings_.cabinet); }

    // 0x80 OR the low byte of the "CCU DOV Value" of the cabinet's first DOV.DB row at railAddress + 32;
    // 0 when there is none.
    std::uint8_t DisplayByteFor(std::int32_t railAddress) const;
    // Whether the cabinet has a module of that type at that rail address.
    bool HasTypeAt(std::string_view dovType, std::int32_t railAddress) const;

    const std::vector<std::uint8_t>& Template(const TDovRow& row) const { return project_->Template(row); }
    const std::vector<std::uint8_t>& Template(const TDovRow& row, std::int32_t tavIndex) const {
        return project_->Template(row, tavIndex);
    }
    std::optional<TObjectPoint> Point(std::int32_t railAddress, std::int32_t deviceAddress) const {
        return project_->Point(settings_.cabinet, railAddress, deviceAddress);
    }
    std::optional<TAudioUnitRow> AudioUnit(std::int32_t slot) const {
        return project_->AudioUnit(settings_.cabinet, slot);
    }
    std::optional<TFirePhoneRow> FirePhone(std::int32_t slot) const {
        return project_->FirePhone(settings_.cabinet, slot);
    }
    std::optional<std::int32_t> ZoneClassIndex(std::int32_t slot) const {
        return project_->ZoneClassIndex(settings_.cabinet, slot);
    }
    std::optional<std::vector<std::uint8_t>> DisplaySwitches(std::int32_t slot) const {
        return project_->DisplaySwitches(settings_.cabinet, slot);
    }
    std::array<std::int32_t, 8> FeedingChannelTypes(std::int32_t cabinet, const TDovRow& amplifier) const {
        return project_->FeedingChannelTypes(cabinet, amplifier);
    }
    const std::string& PanelPassword() const { return project_->PanelPassword(); }
    // The telephone text of a language in the version folder that goes with the cabinet's CPU code.
    const std::array<std::uint8_t, 117>& FirePhoneText(std::int32_t lgid) const;

  private:
    TCfgStrSettings settings_;
    std::shared_ptr<const TCfgStrProject> project_;
    std::map<std::int32_t, std::uint8_t> displayBytes_;
    mutable std::optional<std::string> phoneFolder_;
};

// One module's configuration string.
class TCfgStrBase {
  public:
    static constexpr std::size_t kMaxLength = 256;

    virtual ~TCfgStrBase() = default;

    std::uint8_t displayByte = 0;
    std::uint32_t address = 0;        // in the module's memory, set by TCfgStrList::Arrange
    std::int32_t railAddress = 0;     // "DOV Address" of the module row (of the display row for a display)
    std::vector<std::uint8_t> bytes;  // the L built bytes
    std::int32_t written = 0;         // W: L, or L + 1 with a zero pad byte

    std::int32_t Length() const { return static_cast<std::int32_t>(bytes.size()); }
    bool IsDisplay() const { return railAddress >= kDisplayAddressOffset; }
    // Audio units and fire-fighter telephones are always padded to an even length.
    virtual bool AlwaysEven() const { return false; }

    // The display byte of the module at `railAddress`.
    void ReadDisplayByte(const TCfgStrTables& tables, std::int32_t railAddress);

  protected:
    // P, the payload, then `last` (1 when the display byte is 0, else 0) and `final` (the display byte).
    void Frame(const std::vector<std::uint8_t>& payload);
    void Frame(const std::vector<std::uint8_t>& payload, std::uint8_t last, std::uint8_t final);
};

// Loop controllers, dialers, access controllers, analog controllers: no payload.
class TZASCardStr : public TCfgStrBase {
  public:
    void Build(const TCfgStrTables& tables, const TDovRow& row);
};

// Q-OPS: "Param 1" OR C0, C1, C2.
class TUloStr : public TCfgStrBase {
  public:
    void Build(const TCfgStrTables& tables, const TDovRow& row);
};

// The blank annunciators: as Q-OPS.
class TBlankAnnStr : public TCfgStrBase {
  public:
    void Build(const TCfgStrTables& tables, const TDovRow& row);
};

// Q-PS/M: "Param 1" OR C0; 1 for "CCU DOV Value" 257; C1 to C23, C21 lowered by 16 with LowBattery.
class TPowerSupplyStr : public TCfgStrBase {
  public:
    void Build(const TCfgStrTables& tables, const TDovRow& row);
};

// Q-IDC8/4: verification byte, response byte OR T0, then 7 template bytes per configured zone.
class TTradZoneStr : public TCfgStrBase {
  public:
    void Build(const TCfgStrTables& tables, const TDovRow& row);
};

// A display row: 10 bytes, not framed: the selector, C0 to C2, six switch bytes.
class TDispCardStr : public TCfgStrBase {
  public:
    void Build(const TCfgStrTables& tables, const TDovRow& row);
};

// The string kind of a DOV.DB row.
enum class CfgStrKind {
    None,
    Plain,
    Uli,
    BlankAnnunciator,
    PowerSupply,
    Zone,
    Display,
    AudioUnit,
    Amplifier,
    FirePhone
};
CfgStrKind CfgStrKindOf(const TDovRow& row, std::int32_t edition);

class TCfgStrList {
  public:
    // One string per DOV.DB row of the cabinet that has a kind, in the table's order.
    void Build(const TCfgStrTables& tables);
    // Orders the strings, sets their written lengths and addresses from `start` (B) on, patches each
    // module string that a display string follows; S is then TotalLength().
    void Arrange(std::uint32_t start);
    // The string of that rail address; null when none.
    const TCfgStrBase* FindByAddress(std::int32_t railAddress) const;
    void WriteTo(TSectionStream& stream) const;

    std::uint32_t TotalLength() const { return total_; }
    const std::vector<std::unique_ptr<TCfgStrBase>>& Strings() const { return strings_; }

  private:
    std::vector<std::unique_ptr<TCfgStrBase>> strings_;
    std::uint32_t total_ = 0;
};

}  // namespace qor::paneldb
