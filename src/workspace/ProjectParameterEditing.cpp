// The project parameters editor.
#include "workspace/ProjectParameterEditing.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <system_error>

#include "cabinet/CabinetOptions.h"
#include "cabinet/CabinetRowWrites.h"
#include "cabinet/ModuleModels.h"
#include "core/CodeVersions.h"
#include "core/CommonRoutines.h"
#include "core/FeatureRequirements.h"
#include "core/GroupMemberships.h"
#include "core/LoopDeviceFields.h"
#include "core/ModuleFiles.h"
#include "core/ModuleTypes.h"
#include "core/ObjectRows.h"
#include "core/PanelConversions.h"
#include "core/ProjectData.h"
#include "core/ProjectQueries.h"
#include "core/PseudoPoints.h"
#include "core/RowMaintenance.h"
#include "core/SharedTableFields.h"
#include "core/VersionCompatibility.h"
#include "core/market/MarketDefinition.h"
#include "loopdevices/CommonDeviceFuncs.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/helper/AsciiText.h"
#include "platform/log/Log.h"
#include "platform/ui/Prompt.h"

namespace qor::workspace {

namespace ofield = core::objectfield;
namespace modulefield = core::modulefield;
namespace logicdevfield = core::logicdevfield;
namespace dovfield = core::dovfield;
namespace cabinetfield = core::cabinetfield;

namespace {

// Moves the project's parameters between the first row of the parameter table and the values a
// form edits, and carries out what a new market or primary language means for the rest of the
// project. Load keeps a copy of what it read in stored_; Save compares the edited values with that
// copy, asks the user where a change has consequences, writes the row and then adjusts devices,
// modules and pseudo points. Load therefore has to come before Save. Free functions convert
// between stored numbers and form values, and others list gateway ports and languages.
constexpr const char* kWork = "TAV_WORK";
// Both limits are in minutes: 2700 is 45 hours and 720 is 12 hours. AcPowerMaxMinutes chooses
// between them, and Load divides its result by 60 to get the hour limit.
constexpr int kAcPowerMaxMinutesNew = 2700;  // from CPU rank 33541
constexpr int kAcPowerMaxMinutesOld = 720;
constexpr std::int64_t kLongAcPowerDelayRank = 33541;

// Only a null field takes the fallback; a stored 0 stays 0. A caller that must treat 0 like a
// missing value, as Load does for the user time-out, has to test for it.
int Int(db::Field& f, int fallback = 0) { return f.IsNull() ? fallback : static_cast<int>(f.AsInteger()); }

bool IsEuropean(std::string_view market) { return helper::EqualsNoCase(market, "European"); }

// The user time-out a market starts with when the row holds none.
MinutesSeconds MarketUserTimeout(const std::string& market, int marketId) {
    // The pairs are minutes and seconds: {0, 25} is 25 seconds, {5, 0} five minutes. The test by
    // name comes first and so wins over the id. An id of 0, which Load passes for a market it
    // cannot find, falls through to five minutes.
    if (IsEuropean(market)) return {0, 25};
    if (marketId == 12 || marketId == 13) return {0, 5};
    if (marketId == 6 || marketId == 7) return {0, 30};
    return {5, 0};
}

ui::ModalResult Warn(const std::string& text, ui::MsgButton buttons) {
    return ui::Prompt().MessageDlg(text, ui::MsgKind::Warning, buttons);
}

}  // namespace

// ------------------------------------------------------------------------- conversions

HoursMinutes AcPowerDelayToForm(int seconds, int maxHours) {
    // Hours are capped but the minutes keep the whole rest, so no time is lost: 5400 seconds give
    // 1 h 30 min, while 50000 seconds with maxHours 12 give 12 h 113 min. LimitAcPowerDelay can
    // still see such a total as too long.
    const int hours = std::clamp(seconds / 3600, 0, maxHours);
    return {hours, seconds / 60 - 60 * hours};
}

int AcPowerDelayFromForm(HoursMinutes delay, bool enabled) {
    // Off is stored as 0. Load takes a stored 0 for off only in a market whose minimum is above 0.
    return enabled ? delay.hours * 3600 + delay.minutes * 60 : 0;
}

HoursMinutes LimitAcPowerDelay(HoursMinutes delay, int minMinutes, int maxMinutes, int maxHours) {
    // The comparison uses total minutes, so a minutes part above 59 counts in full. With a maximum
    // of 720 and maxHours 12, 12 h 113 min becomes 12 h 0 min; with a minimum of 90, 0 h 45 min
    // becomes 1 h 30 min.
    const int total = delay.hours * 60 + delay.minutes;
    if (total > maxMinutes) return {maxHours, maxMinutes - maxHours * 60};
    if (total < minMinutes) return {minMinutes / 60, minMinutes % 60};
    return delay;
}

// 330 seconds are shown as 5 min 30 s, and UserTimeoutFromForm gives 330 again.
MinutesSeconds UserTimeoutToForm(int seconds) { return {seconds / 60, seconds % 60}; }
int UserTimeoutFromForm(MinutesSeconds timeout) { return timeout.minutes * 60 + timeout.seconds; }

int UserTimeoutMinimumSeconds(int minutes, int marketId) {
    // This is the lower limit of the seconds part alone. With at least one full minute the seconds
    // may be 0; without one they must reach 5 or 15, so the time-out cannot become zero.
    if (minutes != 0) return 0;
    return marketId == 12 || marketId == 13 ? 5 : 15;
}

// 3725 seconds become 1 h, 2 min and 5 s: the remainder 125 after the full hour is split once more
// by 60.
HoursMinutesSeconds SecondsToHms(int seconds) { return {seconds / 3600, seconds % 3600 / 60, seconds % 60}; }
int HmsToSeconds(HoursMinutesSeconds hms) { return hms.hours * 3600 + hms.minutes * 60 + hms.seconds; }

// Stored values 0 and 1 lead to the same choices as 2 and 3. ResponseValue writes only the higher
// form, so a row holding 1 is shown as choice 1 and saved as 3.
int ResponseChoice(int value) { return value > 1 ? value - 2 : value; }
int ResponseValue(int choice) { return choice + 2; }

// Position 0 stands for the stored 0, and the later positions are stored two higher: position 1 as
// 3, position 2 as 4.
int TimeSourcePosition(int value) { return value == 0 ? 0 : value - 2; }
int TimeSourceValue(int position) { return position <= 0 ? 0 : position + 2; }

// Two numbers share one field, the on part above the low eight bits: 770 is 3 * 256 + 2, so on is
// 3 and off is 2. The off part has to stay within 0 to 255, or it would spill into the on part
// when packed.
ReminderTone ReminderToForm(int value) { return {value >> 8, value & 255}; }
int ReminderFromForm(ReminderTone tone) { return tone.on * 256 + tone.off; }

std::string TenthsText(int tenths) {
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d seconds", tenths / 10, tenths % 10);
    return text;
}

int ReplacementDisplayModel(int marketId, int model) {
    // The row is the market group, the column the present model, the entry the model to use. An
    // entry equal to its column means no change. In market 6, model 2 becomes 3; in market 10,
    // model 1 becomes 4. Each replacement is a model its own row leaves alone, so a second pass
    // changes nothing. Keep that when editing the table, as ReplaceDisplayModels relies on it.
    static constexpr int kByGroup[4][6] = {
        {0, 1, 2, 2, 1, 1},  // markets 1, 2, 3, 4, 12, 13
        {0, 1, 1, 1, 1, 1},  // 5, 8, 9, 11
        {0, 1, 3, 3, 1, 1},  // 6, 7
        {0, 4, 5, 5, 4, 5},  // 10
    };
    // A model outside the table's columns is its own replacement, which callers read as nothing to
    // do.
    if (model < 0 || model > 5) return model;
    switch (marketId) {
        case 5:
        case 8:
        case 9:
        case 11:
            return kByGroup[1][model];
        case 6:
        case 7:
            return kByGroup[2][model];
        case 10:
            return kByGroup[3][model];
        // Besides the markets named for the first row, any id not listed above ends here.
        default:
            return kByGroup[0][model];
    }
}

// ------------------------------------------------------------------------- gateway ports

namespace {

// A null result means that the type is not a gateway; GatewayPorts uses it to leave such ports
// out. The names end up in the list entries, but GatewayAddressOf does not read them back.
const char* GatewayTypeName(int type) {
    switch (type) {
        case 4:
            return "Gateway";
        case 5:
            return "Gateway Type II with Text";
        case 7:
            return "Gateway Type II ";
        case 10:
            return "Gateway Type III";
        case 11:
            return "Gateway Type III with Text";
        default:
            return nullptr;
    }
}

// GatewayAddressOf takes these entries apart again, so the text " - Port " and the single digit
// after it have to stay the same in both functions.
std::string GatewayEntry(const std::string& label, int port, const char* typeName) {
    return label + " - Port " + std::to_string(port) + " - " + typeName;
}

}  // namespace

std::vector<GatewayPort> GatewayPorts(db::Session& session) {
    std::vector<GatewayPort> ports;
    db::Query q(kWork,
                "SELECT " + cabinetfield::kCabinetNumber + ", " + cabinetfield::kCabinetLabel + ", " +
                    cabinetfield::kPort1Type + ", " + cabinetfield::kPort2Type +
                    " FROM "
                    "\"CABINET.DB\" ORDER BY " +
                    cabinetfield::kCabinetNumber,
                session);
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) {
        const int cabinet = static_cast<int>(q.Fields(0).AsInteger());
        // Fields 2 and 3 hold the types of ports 1 and 2, hence 1 + port. The address joins both
        // numbers: cabinet 12, port 2 is 1202. GatewayEntryOf divides by 100 to undo this.
        for (int port = 1; port <= 2; ++port)
            if (const char* name = GatewayTypeName(static_cast<int>(q.Fields(1 + port).AsInteger())))
                ports.push_back({GatewayEntry(q.Fields(1).AsString(), port, name), cabinet * 100 + port});
    }
    return ports;
}

int GatewayAddressOf(std::string_view entry, db::Session& session) {
    const auto at = entry.find(" - Port ");
    // The separator is 8 characters long. The second test makes sure that a character follows it,
    // as the port digit is read from there below.
    if (at == std::string_view::npos || at + 8 >= entry.size()) return 0;
    db::Query q(kWork,
                "SELECT " + cabinetfield::kCabinetNumber + " FROM \"CABINET.DB\" WHERE " +
                    cabinetfield::kCabinetLabel + " = ?",
                session);
    q.SetParam(1, std::string(entry.substr(0, at)));
    q.Open();
    // A label that no cabinet carries gives 0, the same answer as for an entry that cannot be
    // parsed.
    if (q.IsEmpty()) return 0;
    // For "Lobby - Port 2 - Gateway" the separator starts at 5 and the digit is at 13; if the
    // label belongs to cabinet 3, the result is 302.
    return static_cast<int>(q.Fields(0).AsInteger()) * 100 + (entry[at + 8] - '0');
}

std::string GatewayEntryOf(int address, db::Session& session) {
    const int cabinet = address / 100;
    // 302 gives cabinet 3 and remainder 2. A remainder other than 1 is taken as port 2, so the
    // field index used below is always 1 or 2.
    const int port = address - cabinet * 100 == 1 ? 1 : 2;
    db::Query q(kWork,
                "SELECT " + cabinetfield::kCabinetLabel + ", " + cabinetfield::kPort1Type + ", " +
                    cabinetfield::kPort2Type + " FROM \"CABINET.DB\" WHERE " + cabinetfield::kCabinetNumber +
                    " = ?",
                session);
    q.SetParam(1, cabinet);
    q.Open();
    if (q.IsEmpty()) return {};
    // The label is field 0, so the port number is itself the index of its type. Unlike
    // GatewayPorts, this keeps a port that is no gateway and leaves the type part of the entry
    // empty.
    const char* name = GatewayTypeName(static_cast<int>(q.Fields(port).AsInteger()));
    return GatewayEntry(q.Fields(0).AsString(), port, name ? name : "");
}

// ------------------------------------------------------------------------- the model

ProjectParametersModel::ProjectParametersModel(db::Session& session) : session_(session) {}

std::vector<std::string> ProjectParametersModel::MarketNames() const {
    std::vector<std::string> names;
    // A missing MARKET.DB gives an empty list and not a database error.
    if (!db::Table("TAV_GLOBAL", "MARKET.DB", session_).Exists()) return names;
    db::Query q("TAV_GLOBAL",
                "SELECT \"Market Place Name\" FROM \"MARKET.DB\" ORDER BY \"Market Place Name\"", session_);
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) names.push_back(q.Fields(0).AsString());
    return names;
}

std::string ProjectParametersModel::BaudDescription(int code) const {
    // There are three ways to the plain number at the end: no BAUD.DB, no row for the code, or a
    // row with an empty description. The caller gets a text to show in each case.
    if (db::Table("TAV_GLOBAL", "BAUD.DB", session_).Exists()) {
        db::Query q("TAV_GLOBAL", "SELECT \"Baud Description\" FROM \"BAUD.DB\" WHERE \"Baud\" = ?1",
                    session_);
        q.SetParam(1, code);
        q.Open();
        if (!q.Eof() && !q.Fields(0).AsString().empty()) return q.Fields(0).AsString();
    }
    return std::to_string(code);
}

std::vector<std::pair<int, std::string>> ProjectParametersModel::PanelBaudChoices() const {
    std::vector<std::pair<int, std::string>> choices;
    for (int code : {3, 4}) choices.emplace_back(code, BaudDescription(code));
    return choices;
}

std::optional<MarketRow> ProjectParametersModel::Market(std::string_view name) const {
    db::Table t("TAV_GLOBAL", "MARKET.DB", session_);
    if (!t.Exists()) return std::nullopt;
    t.SetReadOnly(true);
    t.Open();
    // The name is matched without regard to case, but the returned row carries the spelling of
    // MARKET.DB.
    if (!t.Locate("Market Place Name", {db::Value(std::string(name))}, {.caseInsensitive = true}))
        return std::nullopt;
    MarketRow m;
    m.name = t.FieldByName("Market Place Name").AsString();
    m.id = Int(t.FieldByName("Market Place ID"));
    m.deviceBit = Int(t.FieldByName("Device Bit"));
    m.loid = Int(t.FieldByName("LOID"));
    m.allowSoftShort = t.FieldByName("Allow Soft Short").AsBoolean();
    // This column is looked up with FindField because a MARKET.DB may lack it; the minimum then
    // keeps the default of MarketRow. The other columns are taken as present.
    if (auto* f = t.FindField("AC Pwr Min")) m.acPowerMinMinutes = Int(*f);
    m.directory = t.FieldByName("Directory").AsString();
    m.fileName = t.FieldByName("File Name").AsString();
    return m;
}

std::vector<std::string> KeyFunctionEntries(int key, int marketId) {
    // In market 10, key 2 has no choice of function: its list holds a single entry.
    if (marketId == 10 && key == 2) return {"Disable"};
    return {kKeyFunctionNames.begin(), kKeyFunctionNames.end()};
}

// The position in kKeyFunctionNames is the function's number, so the order of that array must not
// change. An unknown entry gives 0, which is also the number of the first name.
int KeyFunctionNumber(std::string_view entry) {
    for (int n = 0; n < static_cast<int>(kKeyFunctionNames.size()); ++n)
        if (entry == kKeyFunctionNames[n]) return n;
    return 0;
}

int KeyAccessMinimum(std::string_view function, std::string_view market) {
    // The market's name is compared without regard to case, the function's name exactly.
    return IsEuropean(market) && function == "Reset" ? 1 : 0;
}

std::vector<LanguageChoice> PrimaryLanguageChoices(std::int64_t keyMask, db::Session& session) {
    std::vector<LanguageChoice> rows;
    db::Table fonts("TAV_GLOBAL", "FONT.DB", session);
    if (!fonts.Exists()) return rows;
    fonts.SetReadOnly(true);
    fonts.Open();
    db::Table names("TAV_MLS", "LANGINFO.DB", session);
    // The names come from a second database that may be absent. The languages are still offered
    // then, each under its number.
    const bool haveNames = names.Exists();
    if (haveNames) {
        names.SetReadOnly(true);
        names.Open();
    }
    db::Field* sortOrder = fonts.FindField("Sort Order");
    db::Field* marketKey = fonts.FindField("Market Key");
    for (fonts.First(); !fonts.Eof(); fonts.Next()) {
        LanguageChoice row;
        row.languageId = Int(fonts.FieldByName("LGID"));
        // A null or missing Market Key leaves the default of LanguageChoice in place, and the mask
        // test below works on that.
        if (marketKey && !marketKey->IsNull()) row.marketKey = marketKey->AsInteger();
        if ((row.marketKey & keyMask) == 0) continue;
        // The number is the name until LANGINFO.DB has a row for the language. Without that row
        // the code page also keeps its default, which matters to SecondaryLanguageChoices.
        row.name = std::to_string(row.languageId);
        if (haveNames && names.FindKey({db::Value(std::int64_t{row.languageId})})) {
            row.name = names.FieldByName("LanguageName").AsString();
            row.codePage = Int(names.FieldByName("CodePage"));
        }
        row.font.Name = fonts.FieldByName("Font Name").AsString();
        row.font.Size = Int(fonts.FieldByName("Font Size"));
        row.font.Charset = Int(fonts.FieldByName("Font Charset"));
        row.biDi = fonts.FieldByName("BiDi").AsBoolean();
        row.prependAddress = fonts.FieldByName("Prepend Address").AsBoolean();
        row.sortOrder = sortOrder ? Int(*sortOrder) : 0;
        rows.push_back(std::move(row));
    }
    // The stable sort keeps table order among equal numbers. Without a Sort Order column each row
    // has 0, so the whole list stays as FONT.DB has it.
    std::stable_sort(rows.begin(), rows.end(), [](const LanguageChoice& a, const LanguageChoice& b) {
        return a.sortOrder < b.sortOrder;
    });
    return rows;
}

std::vector<LanguageChoice> SecondaryLanguageChoices(const std::vector<LanguageChoice>& languages,
                                                     const LanguageChoice& primary) {
    std::vector<LanguageChoice> partners;
    for (const auto& l : languages) {
        // Save refuses two equal languages, so the primary one is not offered as its own partner.
        if (l.languageId == primary.languageId) continue;
        // The panel draws both languages with the primary one's font: a second language of another code
        // page would show other characters at its codes. English (USA) goes with any, its texts being plain
        // ASCII, which every font holds.
        if (l.codePage != primary.codePage && l.languageId != kEnglishUsaLGID) continue;
        partners.push_back(l);
    }
    return partners;
}

void ApplyProjectLanguage(const LanguageChoice* choice, bool primary, bool bilingual) {
    // The project data exists only while a project is loaded; without it there is nothing to
    // update.
    if (!core::ProjectDataExists()) return;
    core::TProjectData& data = core::ProjectData();
    data.Bilingual = bilingual;
    core::TProjectLanguage& language = primary ? data.PrimaryLanguage : data.SecondaryLanguage;
    // A secondary language is dropped both when none is chosen and when the project is not
    // bilingual, even if a choice is passed. Its number is cleared in the marketplace as well, so
    // that the two do not disagree.
    if (!choice || (!primary && !bilingual)) {
        language.Name.clear();
        language.LGID = 0;
        if (!primary) data.Marketplace().SecondaryLGID = 0;
        return;
    }
    language.Name = choice->name;
    language.LGID = choice->languageId;
    language.Font = choice->font;
    language.BiDi = choice->biDi;
    language.PrependAddress = choice->prependAddress;
    try {
        // The project's own language fields are already set at this point. An exception from the
        // marketplace therefore does not undo them, and only the steps within this block are cut
        // short.
        if (primary) {
            data.Marketplace().SetPrimaryLanguage(choice->languageId);
            // The project's layout is that of the market's panel display.
            if (auto* lcds = data.Marketplace().LCDs(); lcds && lcds->LCDCount() > 0)
                if (auto* metrics = lcds->LCDAt(0)->LayoutMetrics(); metrics && metrics->MetricCount() > 0)
                    data.LOID = metrics->MetricAt(0)->LOID;
        } else {
            data.Marketplace().SetSecondaryLanguage(choice->languageId);
        }
    } catch (const std::exception& e) {
        // A market without its language tables keeps the languages it had; the project's are set.
        log::Warning(std::string("Marketplace language not set: ") + e.what());
    }
}

// The file's place depends on the market's directory and on the data version that fits its key
// mask. Without a TAV alias or a definition file there are no defaults, and Load goes on with an
// empty optional.
std::optional<MarketParameterDefaults> ProjectParametersModel::MarketDefaults(const MarketRow& market) const {
    auto root = session_.AliasPath("TAV");
    if (!root) return std::nullopt;
    const std::string versionDir = core::GetCpuDataVersion(market.KeyMask(), kWork);
    const auto file = core::MarketDefinitionFile(*root, market.directory, versionDir, market.fileName);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        log::Warning("No market definition file " + file.string());
        return std::nullopt;
    }
    core::TMarketPlaceDefinition definition(root->string());
    definition.LoadFile(file.string(), market.name, market.id, market.KeyMask(), true);
    return MarketParameterDefaultsOf(definition);
}

int ProjectParametersModel::AcPowerMaxMinutes() const {
    std::int64_t rank = 0;
    db::Query q(kWork, "SELECT COUNT(*) FROM \"CABINET.DB\"", session_);
    q.Open();
    // With cabinets present the CPU of cabinet 1 decides; an empty project has none to ask, so the
    // recommended CPU version stands in. Rank 33541 itself already gets 2700 minutes, 33540 still
    // 720.
    if (q.Fields(0).AsInteger() > 0) {
        rank = core::GetCabinetVersionRank(1, "CCU", core::moduletype::kCpuFamily);
    } else {
        rank = core::TVersionControl().GetRecommended(core::moduletype::kCpu);
    }
    return rank >= kLongAcPowerDelayRank ? kAcPowerMaxMinutesNew : kAcPowerMaxMinutesOld;
}

ProjectParameterValues ProjectParametersModel::Load() {
    ProjectParameterValues v;
    db::Table t(kWork, kProjectParameterTable, session_);
    t.Open();
    t.First();
    // Without a row the caller gets default values and stored_ is left as it was.
    if (t.Eof()) return v;
    std::string marketName = t.FieldByName("Market Place Name").AsString();
    // The default name goes into the lookup, and into the returned values too, so a later Save
    // writes it to the row.
    if (marketName.empty()) marketName = kDefaultMarketPlaceName;
    auto market = Market(marketName);
    std::optional<MarketParameterDefaults> defaults;
    if (market) defaults = MarketDefaults(*market);
    const std::string name = t.FieldByName("Project Name").AsString();
    const std::string version = t.FieldByName("Version Number").AsString();
    // This has to run before the fields below are read, so that they are read from the row as it
    // stands after filling. An empty name or version is taken from the loaded project, if there is
    // one.
    FillParameterDefaults(
        t, name.empty() && core::ProjectDataExists() ? core::ProjectData().ProjectName : name,
        version.empty() && core::ProjectDataExists() ? core::ProjectData().VersionNumber : version, defaults);

    // A result of 0 means that the newer field gave no text; the older plain field is read then.
    // WriteRow falls back to the same field when the newer one cannot be written.
    if (core::ReadBlobText(v.userLabel1, t, "New User Label1") == 0)
        v.userLabel1 = t.FieldByName("User Label1").AsString();
    if (core::ReadBlobText(v.userLabel2, t, "New User Label2") == 0)
        v.userLabel2 = t.FieldByName("User Label2").AsString();
    v.description = t.FieldByName("Description").AsString();
    v.includeDovCode = !t.FieldByName("Not Add Code To CCUDB").AsBoolean();
    v.marketName = marketName;
    const int marketId = market ? market->id : 0;
    v.primaryLGID = Int(t.FieldByName("Primary LGID"), kDefaultPrimaryLGID);
    v.bilingual = t.FieldByName("Bilingual").AsBoolean();
    v.secondaryLGID = Int(t.FieldByName("Secondary LGID"));
    v.dateFormat = Int(t.FieldByName("Date Format"));
    v.waterflowSilence = t.FieldByName("Waterflow Silence").AsBoolean();
    v.zoneResoundInhibit = Int(t.FieldByName("Zone Resound Inhibit")) != 0;
    // A null field counts as on, so standalone mode is off only where the row says so.
    v.standaloneMode = t.FieldByName("Degraded Mode").IsNull() || t.FieldByName("Degraded Mode").AsBoolean();
    v.restoreEventOnDisable = Int(t.FieldByName("RestoreEventOnDisable")) != 0;
    v.dovOptions = Int(t.FieldByName("DOVOptions"));
    v.otherOptions = Int(t.FieldByName("OtherOptions"));
    // The three flags are unpacked from the option numbers, which are also kept whole, so that
    // WriteRow can put back the bits the form does not show. The third bit has the opposite sense:
    // when set, disables are not allowed.
    v.standaloneAlarmOnDownload = (v.dovOptions & kDovOptionStandaloneAlarmOnDownload) != 0;
    v.reevaluateSetPriorities = (v.otherOptions & kOtherOptionReevaluateSetPriorities) != 0;
    v.allowDisables = (v.otherOptions & kOtherOptionDisablesNotAllowed) == 0;
    v.alarmSilenceChoice =
        ResponseChoice(Int(t.FieldByName("Alarm Silence Response"), kDefaultAlarmSilenceResponse));
    v.drillChoice = ResponseChoice(Int(t.FieldByName("Drill Response"), kDefaultDrillResponse));

    // The row holds seconds and the form minutes: 180 is shown as 3, and WriteRow multiplies by 60
    // again. The page inhibit time is in seconds on both sides.
    v.autoSignalSilenceMinutes = Int(t.FieldByName("Drill Cut Off")) / 60;
    v.silenceInhibitMinutes = Int(t.FieldByName("SW Inhibit")) / 60;
    v.pageInhibitSeconds = Int(t.FieldByName("Page Inhibit"));
    v.userTimeout = UserTimeoutToForm(Int(t.FieldByName("User Timeout Period")));
    // A time-out of zero is treated as not set, whether the field is null or holds 0, and takes
    // the market's starting value.
    if (v.userTimeout == MinutesSeconds{}) v.userTimeout = MarketUserTimeout(marketName, marketId);
    const int acPower = Int(t.FieldByName("AC Power Fail Delay"), kDefaultACPowerFailDelay);
    const int acMin = market ? market->acPowerMinMinutes : 0;
    // A stored 0 means switched off only where the market demands a minimum. In a market without
    // one, 0 is an ordinary delay, and the delay stays enabled at 0:00.
    v.acPowerDelayEnabled = !(acPower == 0 && acMin > 0);
    v.acPowerDelay = AcPowerDelayToForm(acPower, AcPowerMaxMinutes() / 60);
    v.twoStageTime = Int(t.FieldByName("Two Stage Time"));
    v.troubleResound = SecondsToHms(Int(t.FieldByName("Buzzer Reminder Timer"), kDefaultBuzzerReminderTimer));
    v.testTimeoutMinutes = Int(t.FieldByName("Test Timeout Period"), 30);
    v.asCancelDelay = Int(t.FieldByName("AS Cancel Delay Timer"), 10);
    v.vunTestTime = Int(t.FieldByName("VunTestTime"), kDefaultVunTestTime);
    v.scrollRate = Int(t.FieldByName("Scroll Rate"), 2);
    v.depletedBattery = Int(t.FieldByName("DepletedBatteryDuration"), 1);
    v.feedbackResponse = Int(t.FieldByName("FeedbackResponse"), kDefaultFeedbackResponse);

    v.panelBaud = Int(t.FieldByName("Panel Panel Baud"), kDefaultPanelPanelBaud);
    // Only the letter "A" selects class A. An empty or other value is shown as class B, and
    // WriteRow stores "B" for it.
    v.dataRiserClassA = t.FieldByName("Communications Class").AsString() == "A";
    v.audioRiserClassA = t.FieldByName("Audio Class").AsString() == "A";
    v.keyFunctions = core::ReadKeySettingsBlob(t, core::kKeyPressuresField);
    v.keyAccessLevels = core::ReadKeySettingsBlob(t, core::kKeyAccessLevelsField);
    // Market 10 does not have this override: it is forced off here and again in WriteRow, whatever
    // the row or the form says.
    v.ccAccessLevelOverride = t.FieldByName("CC Access Level Override").AsBoolean() && marketId != 10;
    v.reminder = ReminderToForm(Int(t.FieldByName("Buzzer Reminder Def")));

    v.timeSourcePosition = TimeSourcePosition(Int(t.FieldByName("SystemTimeSource")));
    v.postCommTimeCheck = t.FieldByName("PostCommTimeCheck").AsBoolean();
    v.ignoreTime = SecondsToHms(Int(t.FieldByName("IgnoreTimeDifference"), kDefaultIgnoreTimeDifference));
    v.timePortAddress = Int(t.FieldByName("TimePortAddress"));
    v.timeZoneName = t.FieldByName("TimeZoneName").AsString();
    v.timeZoneBias = Int(t.FieldByName("TimeZoneBias"));
    t.Close();
    // Save and RecreatePseudoPoints work from this copy, so it has to hold the values as loaded,
    // before the form changes them.
    stored_ = v;
    return v;
}

int ProjectParametersModel::ConfirmMarketChange(const std::string& storedMarket,
                                                const std::string& chosenMarket) {
    // The answers are 0 for a change the user has confirmed, 1 for nothing that needs asking or
    // converting, and 2 for refused. Save stops on 2 and runs ApplyMarketChange only on 0.
    if (helper::EqualsNoCase(storedMarket, chosenMarket)) return 1;
    auto oldMarket = Market(storedMarket);
    auto newMarket = Market(chosenMarket);
    // A market without a row in MARKET.DB cannot be checked against the project's devices, so it
    // is refused without a question.
    if (!newMarket) return 2;
    // This call also fills displayModelUsed_, which the message loop below reads. It has to stay
    // ahead of that loop.
    const bool replaces = FindDisplayModelsToReplace(newMarket->id);
    const bool sameKind =
        oldMarket && oldMarket->loid == newMarket->loid && oldMarket->deviceBit == newMarket->deviceBit;
    // Two markets with the same layout and device bit take the same devices, so if no display has
    // to change either, the new name is simply saved. An old market that cannot be found never
    // counts as the same kind.
    if (sameKind && !replaces) return 1;
    std::string message = "Changing the Market Place may cause one or more of the following changes:\r\n\r\n";
    if (!sameKind) {
        namespace mt = core::moduletype;
        // Tells whether the project holds a module of either type, so that a warning appears only
        // for something that is there.
        auto any = [&](std::string_view a, std::string_view b) {
            db::Query q(kWork,
                        "SELECT COUNT(*) FROM \"DOV.DB\" WHERE " + dovfield::kDovType + " = ? OR " +
                            dovfield::kDovType + " = ?",
                        session_);
            db::BindValues(q, {a, b});
            q.Open();
            return q.Fields(0).AsInteger() > 0;
        };
        if (any(mt::kTolk, mt::kTolk1))
            message += "* Q-TOLK(1) Sensors, Modules or DOVs may be deleted or features disabled\r\n";
        if (any(mt::kVunSingle, mt::kVunDual))
            message += "* All Q-VUNS/Q-VUND DOVs and their devices will be deleted.\r\n";
    }
    // One line for each display model that is in use and has a different replacement. A model the
    // new market keeps is not mentioned.
    for (int model = 0; model < static_cast<int>(kDisplayModels.size()); ++model) {
        const int replacement = ReplacementDisplayModel(newMarket->id, model);
        if (displayModelUsed_[model] && replacement != model)
            message += std::string("* Existing ") + kDisplayModels[model].displayName +
                       "s will be replaced with " + kDisplayModels[replacement].displayName + "s\r\n";
    }
    message +=
        "* Non-Alarm Logic group devices will be set to default Queues\r\n\r\nAre you sure that you want to "
        "change the Market Place?";
    return Warn(message, ui::MsgButton::YesNo) == ui::ModalResult::Yes ? 0 : 2;
}

bool ProjectParametersModel::FindDisplayModelsToReplace(int newMarketId) {
    // The marks of an earlier call for another market must not survive, as ConfirmMarketChange and
    // ReplaceDisplayModels trust them.
    displayModelUsed_.fill(false);
    db::Query q(kWork,
                "SELECT DISTINCT " + ofield::kTavIndex + ", " + ofield::kCcuIndex +
                    " FROM \"OBJECT.DB\" WHERE " + ofield::kFunctionFlag + " = 'A' AND " +
                    ofield::kDeviceAddress + " = 0 AND " + ofield::kSlotPosition + " = 1",
                session_);
    q.Open();
    bool replaces = false;
    for (q.First(); !q.Eof(); q.Next()) {
        const auto tav = q.Fields(0).AsInteger();
        const auto ccu = q.Fields(1).AsInteger();
        for (int model = 0; model < static_cast<int>(kDisplayModels.size()); ++model) {
            // Both indexes have to match, since either one alone may not tell two models apart.
            // Objects that match no known model are passed over.
            if (kDisplayModels[model].tavIndex != tav || kDisplayModels[model].ccuIndex != ccu) continue;
            displayModelUsed_[model] = true;
            // A used model is marked even if it can stay; the result is true only when at least
            // one of them has to go.
            if (ReplacementDisplayModel(newMarketId, model) != model) replaces = true;
        }
    }
    return replaces;
}

void ProjectParametersModel::ReplaceDisplayModels(int newMarketId) {
    // Relies on the marks that FindDisplayModelsToReplace has just set. Model 0 can be left out
    // because each market group maps it to itself.
    for (int model = 1; model < static_cast<int>(kDisplayModels.size()); ++model) {
        const int replacement = ReplacementDisplayModel(newMarketId, model);
        if (!displayModelUsed_[model] || replacement == model) continue;
        const DisplayModel& from = kDisplayModels[model];
        const DisplayModel& to = kDisplayModels[replacement];
        // The module rows and the objects both name the display, so both are changed. The objects
        // are found by the old pair of indexes and get the new pair.
        cabinet::ReplaceModuleModel(from.modelName, to.modelName, to.tavIndex, session_);
        core::ChangeObjects(kWork, {.tavIndex = from.tavIndex, .ccuIndex = from.ccuIndex},
                            {.ccuIndex = db::Value(to.ccuIndex), .tavIndex = to.tavIndex}, session_);
    }
}

std::vector<std::pair<int, int>> ProjectParametersModel::ApplyMarketChange(const MarketRow& oldMarket,
                                                                           const MarketRow& newMarket) {
    // Save calls this after the row with the new market is written. It works through the numbered
    // steps and returns the cabinet and slot of each module removed in step 5, whose built files
    // Save then deletes. The bit is the new market's place in the Market Key masks: a type is
    // taken when its key has that bit set.
    const std::int64_t bit = newMarket.KeyMask();
    struct Slot {
        int cabinet, slot;
    };
    // The slots are gathered into a list and the query is finished before the caller deletes
    // anything, so no rows vanish from under an open cursor.
    auto slotsOf = [&](const std::string& sql) {
        std::vector<Slot> found;
        db::Query q(kWork, sql, session_);
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            found.push_back(
                {static_cast<int>(q.Fields(0).AsInteger()), static_cast<int>(q.Fields(1).AsInteger())});
        return found;
    };
    // 1. The Orvane loop controllers lose their devices whatever the market.
    for (const auto& s : slotsOf("SELECT " + dovfield::kCabinetNumber + ", " + dovfield::kSlotPosition +
                                 " FROM \"DOV.DB\" WHERE " + dovfield::kDovType +
                                 " IN "
                                 "('Q-VUNS', 'Q-VUND')"))
        core::DeleteLoopDeviceRows(s.cabinet, s.slot, 1001, 4127, "L");
    // 2. Display models.
    if (FindDisplayModelsToReplace(newMarket.id)) ReplaceDisplayModels(newMarket.id);
    // 3. and 6. Velsor sensors and modules the market does not take go with what belongs to them; a
    // module that stays loses its soft-short setting when the new market does not allow it.
    auto velsorKeys = [&](const char* typeTable) {
        // Maps each model with a non-empty Velsor field to its market key. Models left out of the
        // map are not subject to this step.
        std::map<std::string, std::int64_t, std::less<>> keys;
        db::Table types("TAV_GLOBAL", typeTable, session_);
        types.SetReadOnly(true);
        types.Open();
        for (types.First(); !types.Eof(); types.Next())
            if (!types.FieldByName("Velsor").AsString().empty())
                keys[types.FieldByName("Model").AsString()] = types.FieldByName("Market Key").AsInteger();
        return keys;
    };
    // Soft shorts need clearing only when the old market allowed them and the new one does not.
    const bool clearSoftShort = oldMarket.allowSoftShort && !newMarket.allowSoftShort;
    for (const auto& [table, typeTable] :
         {std::pair{"SENSOR.DB", "SENSTYPE.DB"}, std::pair{"MODULE.DB", "MODTYPE.DB"}}) {
        const auto keys = velsorKeys(typeTable);
        struct Device {
            int cabinet, slot, address;
            std::string flag;
        };
        // Devices are collected first and deleted after the table is closed, because the deletion
        // changes the tables this loop is reading.
        std::vector<Device> gone;
        db::Table devices(kWork, table, session_);
        devices.Open();
        for (devices.First(); !devices.Eof(); devices.Next()) {
            auto it = keys.find(devices.FieldByName(modulefield::kModel).AsString());
            // Two kinds of device stay: those whose model is not in the map, and those whose key
            // has the new market's bit. With bit 4, a key of 6 stays and a key of 3 goes.
            if (it == keys.end() || (it->second & bit) != 0) continue;
            gone.push_back({Int(devices.FieldByName(modulefield::kCabinetNumber)),
                            Int(devices.FieldByName(modulefield::kSlotPosition)),
                            Int(devices.FieldByName(modulefield::kDeviceAddress)),
                            devices.FieldByName(modulefield::kFunctionFlag).AsString()});
        }
        devices.Close();
        if (clearSoftShort && std::string_view(table) == "MODULE.DB") {
            // Only models that remain in the project are passed on; the others are deleted below,
            // settings included.
            std::vector<std::string> kept;
            for (const auto& [model, key] : keys)
                if ((key & bit) != 0) kept.push_back(model);
            loopdevices::ClearModuleSoftShorts(kWork, kept, session_);
        }
        for (const auto& d : gone)
            core::DeleteDeviceRows(d.cabinet, d.slot, d.address, -1, d.flag, true, true);
    }
    // 4. A control centre is chosen again for the new market: no port keeps the old one.
    auto clearControlCenter = [&](const char* table) {
        // The table or its column may be absent in a project, and an UPDATE would then fail, so
        // both are tested first. The table is closed again before the statement runs.
        db::Table t(kWork, table, session_);
        if (!t.Exists()) return;
        t.SetReadOnly(true);
        t.Open();
        const bool has = t.FindField("Control Center") != nullptr;
        t.Close();
        if (!has) return;
        db::Query cc(kWork, std::string("UPDATE \"") + table + "\" SET \"Control Center\" = ?", session_);
        cc.SetParam(1, false);
        cc.ExecSQL();
    };
    clearControlCenter("ECP.DB");
    // Market 10 has no control-centre objects.
    if (newMarket.id == 10) {
        cabinet::ClearControlCenters(kWork, session_);
        core::RemoveObjects(kWork, {.slot = 1, .firstAddress = 613, .lastAddress = 615, .functionFlag = "L"},
                            session_);
    }
    // 5. Modules whose type the market does not take go with everything in their slot.
    std::map<std::string, std::int64_t, std::less<>> moduleKeys;
    {
        db::Table types("TAV_GLOBAL", "DOVTYPE.DB", session_);
        types.SetReadOnly(true);
        types.Open();
        // Only rows with function flag "L" count. A module type without such a row is missing from
        // the map and is left alone below.
        for (types.First(); !types.Eof(); types.Next())
            if (types.FieldByName("Function Flag").AsString() == "L")
                moduleKeys[types.FieldByName("DOV Type").AsString()] =
                    types.FieldByName("Market Key").AsInteger();
    }
    std::vector<Slot> unsupported;
    {
        db::Query q(kWork,
                    "SELECT " + dovfield::kCabinetNumber + ", " + dovfield::kSlotPosition + ", " +
                        dovfield::kDovType + " FROM \"DOV.DB\"",
                    session_);
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            auto it = moduleKeys.find(q.Fields(2).AsString());
            // The slots are only noted here, as the query over DOV.DB is still open; the deletion
            // follows after this block has ended it.
            if (it != moduleKeys.end() && (it->second & bit) == 0)
                unsupported.push_back(
                    {static_cast<int>(q.Fields(0).AsInteger()), static_cast<int>(q.Fields(1).AsInteger())});
        }
    }
    std::vector<std::pair<int, int>> removed;
    for (const auto& s : unsupported) {
        // The slot's rows and its place in the cabinet are two records of the same module, and
        // both have to go. The slot is then reported to the caller.
        core::DeleteSlotRows(s.cabinet, s.slot, "B");
        cabinet::ClearSlotModules(s.cabinet, s.slot, "B");
        removed.emplace_back(s.cabinet, s.slot);
    }
    // 7. The non-alarm group memberships take the queue of their device's type in the new market.
    auto root = session_.AliasPath("TAV");
    // From here on only queue types are left to set. Without the alias or the definition file they
    // stay as they are, but the list of removed modules must still be returned.
    if (!root) return removed;
    const auto file = core::MarketDefinitionFile(*root, newMarket.directory,
                                                 core::GetCpuDataVersion(bit, kWork), newMarket.fileName);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return removed;
    core::TMarketPlaceDefinition definition(root->string());
    definition.LoadFile(file.string(), newMarket.name, newMarket.id, bit, false);
    // Gives the queue mask that the new market's definition holds for one device, found by
    // cabinet, slot, address and function flag. Both membership updates below use it.
    auto queueOf = [&](int cabinet, int slot, int address, const std::string& flag) {
        return definition.GetDeviceTypeBinMask(cabinet, slot, address, flag);
    };
    core::SetMembershipQueueTypes(kWork, queueOf, session_);
    db::Table members(kWork, "MATRXDEV.DB", session_);
    // A project need not have this table, and the work is then done.
    if (!members.Exists()) return removed;
    members.Open();
    for (members.First(); !members.Eof(); members.Next()) {
        // The mask is worked out before Edit, so an exception in the lookup does not leave the row
        // in edit state.
        const std::uint8_t mask = queueOf(
            Int(members.FieldByName("Cabinet Number")), Int(members.FieldByName("Slot Position")),
            Int(members.FieldByName("Device Address")), members.FieldByName("Function Flag").AsString());
        members.Edit();
        members.FieldByName("Queue Type").SetAsBytes({mask});
        members.Post();
    }
    members.Close();
    return removed;
}

void ProjectParametersModel::WriteRow(const ProjectParameterValues& v) {
    db::Table t(kWork, kProjectParameterTable, session_);
    t.Open();
    t.First();
    // Without a row there is nothing to update; none is added here.
    if (t.Eof()) return;
    const auto market = Market(v.marketName);
    const int marketId = market ? market->id : 0;
    t.Edit();
    t.FieldByName("Description").SetAsString(v.description);
    t.FieldByName("SystemTimeSource").SetAsInteger(TimeSourceValue(v.timeSourcePosition));
    t.FieldByName("PostCommTimeCheck").SetAsBoolean(v.postCommTimeCheck);
    t.FieldByName("IgnoreTimeDifference").SetAsInteger(HmsToSeconds(v.ignoreTime));
    t.FieldByName("TimePortAddress").SetAsInteger(v.timePortAddress);
    t.FieldByName("TimeZoneName").SetAsString(v.timeZoneName);
    t.FieldByName("TimeZoneBias").SetAsInteger(v.timeZoneBias);
    t.FieldByName("CC Access Level Override").SetAsBoolean(marketId != 10 && v.ccAccessLevelOverride);
    t.FieldByName("Page Inhibit").SetAsInteger(v.pageInhibitSeconds);
    t.FieldByName("FeedbackResponse").SetAsInteger(v.feedbackResponse);
    t.FieldByName("Waterflow Silence").SetAsBoolean(v.waterflowSilence);
    t.FieldByName("RestoreEventOnDisable").SetAsInteger(v.restoreEventOnDisable ? 1 : 0);
    // The flag's own bit is cleared and set again from the form, while the other bits go back as
    // Load read them. With a flag bit of 4 and a stored 7, switching it off writes 3.
    int dov = v.dovOptions & ~kDovOptionStandaloneAlarmOnDownload;
    if (v.standaloneAlarmOnDownload) dov |= kDovOptionStandaloneAlarmOnDownload;
    t.FieldByName("DOVOptions").SetAsInteger(dov);
    // The same for two bits at once. The second one is set when disables are not allowed, hence
    // the negation.
    int other = v.otherOptions & ~(kOtherOptionReevaluateSetPriorities | kOtherOptionDisablesNotAllowed);
    if (v.reevaluateSetPriorities) other |= kOtherOptionReevaluateSetPriorities;
    if (!v.allowDisables) other |= kOtherOptionDisablesNotAllowed;
    t.FieldByName("OtherOptions").SetAsInteger(other);
    t.FieldByName("Not Add Code To CCUDB").SetAsBoolean(!v.includeDovCode);
    t.FieldByName("Primary LGID").SetAsInteger(v.primaryLGID);
    t.FieldByName("Bilingual").SetAsBoolean(v.bilingual);
    // With one language the field becomes null and not 0, so an earlier second language does not
    // remain in the row.
    if (v.bilingual)
        t.FieldByName("Secondary LGID").SetAsInteger(v.secondaryLGID);
    else
        t.FieldByName("Secondary LGID").Clear();
    t.FieldByName("Market Place Name").SetAsString(v.marketName);
    t.FieldByName("Panel Panel Baud").SetAsInteger(v.panelBaud);
    t.FieldByName("Drill Response").SetAsInteger(ResponseValue(v.drillChoice));
    t.FieldByName("Alarm Silence Response").SetAsInteger(ResponseValue(v.alarmSilenceChoice));
    t.FieldByName("Communications Class").SetAsString(v.dataRiserClassA ? "A" : "B");
    t.FieldByName("Audio Class").SetAsString(v.audioRiserClassA ? "A" : "B");
    t.FieldByName("Degraded Mode").SetAsBoolean(v.standaloneMode);
    // A delay switched off is written as 0, even if hours and minutes are still filled in on the
    // form.
    t.FieldByName("AC Power Fail Delay")
        .SetAsInteger(AcPowerDelayFromForm(v.acPowerDelay, v.acPowerDelayEnabled));
    t.FieldByName("Drill Cut Off").SetAsInteger(v.autoSignalSilenceMinutes * 60);
    t.FieldByName("SW Inhibit").SetAsInteger(v.silenceInhibitMinutes * 60);
    t.FieldByName("User Timeout Period").SetAsInteger(UserTimeoutFromForm(v.userTimeout));
    t.FieldByName("Scroll Rate").SetAsInteger(v.scrollRate);
    t.FieldByName("DepletedBatteryDuration").SetAsInteger(v.depletedBattery);
    // The plain field is written only when the newer one could not take the text, the same order
    // in which Load reads them.
    if (!core::WriteBlobText(v.userLabel1, t, "New User Label1"))
        t.FieldByName("User Label1").SetAsString(v.userLabel1);
    if (!core::WriteBlobText(v.userLabel2, t, "New User Label2"))
        t.FieldByName("User Label2").SetAsString(v.userLabel2);
    t.FieldByName("Date Format").SetAsInteger(v.dateFormat);
    t.FieldByName("Two Stage Time").SetAsInteger(v.twoStageTime);
    t.FieldByName("AS Cancel Delay Timer").SetAsInteger(v.asCancelDelay);
    t.FieldByName("Test Timeout Period").SetAsInteger(v.testTimeoutMinutes);
    t.FieldByName("Buzzer Reminder Def").SetAsInteger(ReminderFromForm(v.reminder));
    t.FieldByName("Zone Resound Inhibit").SetAsInteger(v.zoneResoundInhibit ? 1 : 0);
    core::WriteKeySettingsBlob(v.keyFunctions, t, core::kKeyPressuresField);
    core::WriteKeySettingsBlob(v.keyAccessLevels, t, core::kKeyAccessLevelsField);
    t.FieldByName("Buzzer Reminder Timer").SetAsInteger(HmsToSeconds(v.troubleResound));
    t.FieldByName("VunTestTime").SetAsInteger(v.vunTestTime);
    t.Post();
    t.Close();
}

bool ProjectParametersModel::RecreatePseudoPoints(int primaryLGID) {
    int textSet = 1;
    bool prepend = true;
    if (auto market = Market(stored_.marketName); market && market->loid > 0) textSet = market->loid;
    if (core::ProjectDataExists()) {
        // A loaded project's own layout number takes precedence over the one found so far,
        // provided it is above 0. ApplyProjectLanguage sets it from the market's panel display.
        if (core::ProjectData().LOID > 0) textSet = core::ProjectData().LOID;
        prepend = core::ProjectData().PrimaryLanguage.PrependAddress;
    }
    core::TPseudoManager pseudo("TAV_GLOBAL", kWork, textSet, primaryLGID, prepend, session_);
    // On failure the user sees the manager's error text and the advice to reload, and the caller
    // gets false.
    if (pseudo.RebuildPseudoPoints()) return true;
    ui::Prompt().MessageDlg(
        "An error occurred while changing the language pseudo points for this project. \r\n" +
            pseudo.ErrorText() + "\r\nIt is recommended that you reload our last saved version.",
        ui::MsgKind::Error, ui::MsgButton::OK);
    return false;
}

bool ProjectParametersModel::Save(ProjectParameterValues& v) {
    // All questions and refusals come before the first write, so a result of false means that
    // nothing was changed. An error during writing leaves the function as an exception. The values
    // are passed by reference because one answer below corrects them.
    if (v.bilingual) {
        if (v.secondaryLGID == 0) {
            Warn(
                "A Secondary language has not been selected!\r\nSelect a Secondary language or uncheck the "
                "Secondary language box.",
                ui::MsgButton::OK);
            return false;
        }
        if (v.secondaryLGID == v.primaryLGID) {
            Warn(
                "Selected Primary and Secondary languages are the same!\r\nChange one of the languages or "
                "uncheck the Secondary language box.",
                ui::MsgButton::OK);
            return false;
        }
    }
    // Kept in a variable because the question comes here but the pseudo points are rebuilt only
    // after the row is written.
    const bool languageChanged = stored_.primaryLGID != v.primaryLGID;
    if (languageChanged &&
        Warn("Changing the Primary Language will force changes to be made to your project's pseudo points.  "
             "These changes require you to perform a DB Conversion and download to all of the panels.\r\nAre "
             "you "
             "sure that you want to change the Primary Language?",
             ui::MsgButton::YesNo) != ui::ModalResult::Yes)
        return false;
    bool marketChanged = false;
    // Without this setting the market's name is saved as chosen, with no question asked and no
    // device removed.
    if (v.enforceMarketRestrictions) {
        const int answer = ConfirmMarketChange(stored_.marketName, v.marketName);
        if (answer == 2) return false;
        marketChanged = answer == 0;
    }
    if (!v.standaloneMode && Warn("You have chosen to disable the Standalone Mode, an important life safety "
                                  "function.\r\nPress OK to "
                                  "confirm the disabling of this function.",
                                  ui::MsgButton::OKCancel) != ui::ModalResult::OK)
        v.standaloneMode = true;

    const auto oldMarket = Market(stored_.marketName);
    const auto newMarket = Market(v.marketName);
    const bool applyMarket = marketChanged && newMarket.has_value();
    {
        // The new market's name and the removal of the old market's devices are one change: a failure
        // leaves the project in its old market with all its devices.
        const bool own = applyMarket && !session_.InTransaction();
        // A transaction the caller already has open is left to the caller: this code then neither
        // commits nor rolls it back, and only passes the exception on.
        if (own) session_.StartTransaction();
        // Kept outside the try block because the files are deleted only after the commit. A
        // rollback brings back rows but not files, so no file may go while a transaction is still
        // open.
        std::vector<std::pair<int, int>> removed;
        try {
            WriteRow(v);
            if (applyMarket) removed = ApplyMarketChange(oldMarket.value_or(MarketRow{}), *newMarket);
            if (own) session_.Commit();
        } catch (...) {
            if (own) session_.Rollback();
            throw;
        }
        // The modules the market did not take leave their built files with them.
        if (!session_.InTransaction())
            for (const auto& [cabinet, slot] : removed)
                core::RemoveModuleFiles(session_.ResolveDirectory(kWork), cabinet, slot);
    }
    if (v.audioRiserClassA != stored_.audioRiserClassA) cabinet::UpdateAudioClassWiring(session_);
    // This runs after the transaction block, once the new language is in the row.
    if (languageChanged) RecreatePseudoPoints(v.primaryLGID);
    // The recommended versions depend on the market's key mask, so they are chosen anew only when
    // the market was really applied.
    if (applyMarket) core::SetRecommendedCodeVersions(newMarket->KeyMask());
    if (core::ProjectDataExists() && !core::ProjectData().MarketOption)
        cabinet::ClearMarketPortFilters(kWork, session_);
    // The loaded project keeps its own copies of these two values, which would otherwise differ
    // from the row until it is loaded again.
    if (core::ProjectDataExists()) {
        core::ProjectData().Modified = true;
        core::ProjectData().AllowDisables = v.allowDisables;
        core::ProjectData().VunTestTime = v.vunTestTime;
    }
    core::CheckFeatureCompatibility(core::kFeatureBilingualFirephone | core::kFeatureDegradedMode, false,
                                    session_);
    // This has to stay behind the comparisons above, which need the old values. A second Save from
    // the same form is then measured against what was just written.
    stored_ = v;
    return true;
}

}  // namespace qor::workspace
