// The configuration strings of a cabinet's modules: what they read, the simple kinds and their layout.
#include "paneldb/cpuimage/ConfigStrings.h"

#include <algorithm>

#include "core/CodeVersions.h"
#include "core/CommonRoutines.h"
#include "core/ModuleTypes.h"
#include "core/VersionCompatibility.h"
#include "paneldb/cpuimage/AudioConfigStrings.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/fs/FileNames.h"
#include "platform/fs/FileOps.h"
#include "platform/fs/FsError.h"
#include "platform/helper/VersionText.h"
#include "workspace/ProjectPasswords.h"
#include "workspace/ProjectRows.h"

namespace qor::paneldb {

namespace {

constexpr const char* kWork = "TAV_WORK";
constexpr const char* kGlobal = "TAV_GLOBAL";
constexpr std::string_view kNoModule = "None";
constexpr std::size_t kFirePhoneTextLength = 117;
constexpr std::size_t kLanguageFolderLength = 10;
constexpr std::int32_t kHighestZoneAddress = 8;

std::int32_t Int(db::Field& f) { return static_cast<std::int32_t>(f.AsInteger()); }

bool TableExists(std::string_view alias, std::string_view name, db::Session& session) {
    return db::Table(alias, name, session).Exists();
}

// Template byte i; a template without enough bytes gives zeros.
std::uint8_t C(const std::vector<std::uint8_t>& t, std::size_t i) { return i < t.size() ? t[i] : 0; }

std::uint8_t Low(std::int64_t v) { return static_cast<std::uint8_t>(v & 0xFF); }

}  // namespace

void RegisterConfigStringTable(db::TableRegistry& registry) {
    // The templates of the modules' configuration strings: per market template ("Base Template" of
    // MARKET.DB), module value and function flag, the bytes the strings copy; a zone card's zones take
    // the row of their device type ("Tav Index"), every other module its first row.
    registry.Add(
        db::TableHome::Global,
        db::MakeTable("CFGSTRNG.DB",
                      {db::Alpha("Base Template", 25), db::Long("CCU DOV Value"),
                       db::Alpha("Function Flag", 1), db::Short("Tav Index"), db::Alpha("Description", 40),
                       db::MakeField("Config String", db::FieldType::Blob)},
                      {"Base Template", "CCU DOV Value", "Function Flag", "Tav Index"}));
}

std::string DescribeModule(const TDovRow& row) {
    return row.dovType + " in slot " + std::to_string(row.slot) + " of cabinet " +
           std::to_string(row.cabinet) + " (rail address " + std::to_string(row.railAddress) + ")";
}

// ------------------------------------------------------------------------------------ tables

TCfgStrTables::TCfgStrTables(const TCfgStrSettings& settings, db::Session& session)
    : settings_(settings), session_(session) {
    LoadProject();
    LoadMarket();
    LoadDovRows();
    LoadTemplates();
    LoadModuleRows();
}

void TCfgStrTables::LoadProject() {
    db::Table t(kWork, "PV_PROJ.DB", session_);
    if (!t.OpenReadOnlyIfExists()) return;
    t.First();
    if (t.Eof()) return;
    project_.projectName = t.FieldByName("Project Name").AsString();
    project_.versionNumber = t.FieldByName("Version Number").AsString();
    project_.marketName = t.FieldByName("Market Place Name").AsString();
    project_.drillResponse = t.FieldByName("Drill Response").AsInteger();
    project_.alarmSilenceResponse = t.FieldByName("Alarm Silence Response").AsInteger();
    project_.panelBaud = t.FieldByName("Panel Panel Baud").AsInteger();
    project_.audioClassA = t.FieldByName("Audio Class").AsString() == "A";
    project_.bilingual = t.FieldByName("Bilingual").AsBoolean();
    project_.primaryLGID = Int(t.FieldByName("Primary LGID"));
    project_.secondaryLGID = Int(t.FieldByName("Secondary LGID"));
}

void TCfgStrTables::LoadMarket() {
    db::Query q(kGlobal,
                "SELECT \"Base Template\", \"Reset Time\", \"Retard Time\", \"ZA AC Check Time\", "
                "\"ZA Decode Trouble On\", \"ZA Decode Trouble Off\", \"ZA AC Check Period\", "
                "\"ZA DC Debounce Period\" FROM \"MARKET.DB\" WHERE \"Market Place Name\" = ?1",
                session_);
    q.SetParam(1, project_.marketName);
    q.Open();
    if (q.IsEmpty()) return;
    q.First();
    market_.baseTemplate = q.Fields(0).AsString();
    market_.resetTime = q.Fields(1).AsInteger();
    market_.retardTime = q.Fields(2).AsInteger();
    for (int i = 0; i < 5; ++i) market_.amplifier[static_cast<std::size_t>(i)] = q.Fields(3 + i).AsInteger();
}

void TCfgStrTables::LoadDovRows() {
    db::Query q(
        kWork,
        "SELECT \"Slot Position\", \"Function Flag\", \"DOV Type\", \"DOV Address\", \"CCU DOV Value\", "
        "\"Param 1\", \"Param 2\" FROM \"DOV.DB\" WHERE \"Cabinet Number\" = ?1 "
        "ORDER BY \"Slot Position\", \"Function Flag\", \"Rail Segment\", \"DOV Type\"",
        session_);
    q.SetParam(1, settings_.cabinet);
    q.OpenForEach([&] {
        TDovRow r;
        r.cabinet = settings_.cabinet;
        r.slot = Int(q.Fields(0));
        r.functionFlag = q.Fields(1).AsString();
        r.dovType = q.Fields(2).AsString();
        r.railAddress = Int(q.Fields(3));
        r.ccuValue = q.Fields(4).AsInteger();
        r.param1 = Int(q.Fields(5));
        r.param2 = Int(q.Fields(6));
        // The first row at an address gives its display byte.
        displayBytes_.emplace(r.railAddress, static_cast<std::uint8_t>(0x80 | Low(r.ccuValue)));
        dovRows_.push_back(std::move(r));
    });
}

void TCfgStrTables::LoadTemplates() {
    if (!TableExists(kGlobal, "CFGSTRNG.DB", session_)) return;
    db::Query q(kGlobal,
                "SELECT \"CCU DOV Value\", \"Function Flag\", \"Tav Index\", \"Config String\" FROM "
                "\"CFGSTRNG.DB\" WHERE \"Base Template\" = ?1 ORDER BY \"CCU DOV Value\", \"Function Flag\", "
                "\"Tav Index\"",
                session_);
    q.SetParam(1, market_.baseTemplate);
    q.OpenForEach([&] {
        templates_[{q.Fields(0).AsInteger(), q.Fields(1).AsString()}].emplace_back(Int(q.Fields(2)),
                                                                                   q.Fields(3).AsBytes());
    });
}

void TCfgStrTables::LoadModuleRows() {
    const db::Value cabinet(settings_.cabinet);
    if (TableExists(kWork, "OBJECT.DB", session_)) {
        // Only the modules' own points and the zones of the zone cards are looked at.
        db::Query q(kWork,
                    "SELECT \"DOV Address\", \"Device Address\", \"Slot Position\", \"Tav Index\" FROM "
                    "\"OBJECT.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Device Address\" BETWEEN 0 AND ?2 "
                    "ORDER BY \"Slot Position\", \"Device Address\", \"Function Flag\"",
                    session_);
        q.SetParam(1, cabinet);
        q.SetParam(2, kHighestZoneAddress);
        q.OpenForEach([&] {
            points_.emplace(std::pair{Int(q.Fields(0)), Int(q.Fields(1))},
                            TObjectPoint{Int(q.Fields(2)), Int(q.Fields(3))});
        });
    }
    if (TableExists(kWork, "ASM.DB", session_)) {
        db::Query q(kWork, "SELECT * FROM \"ASM.DB\" WHERE \"Cabinet Number\" = ?1", session_);
        q.SetParam(1, cabinet);
        q.OpenForEach([&] {
            TAudioUnitRow a;
            for (int i = 0; i < 8; ++i)
                a.channelTypes[static_cast<std::size_t>(i)] =
                    Int(q.FieldByName("Channel" + std::to_string(i + 1) + " Type"));
            a.memory = Int(q.FieldByName("Memory"));
            a.remoteMic = q.FieldByName("Remote Mic Flag").AsBoolean();
            a.remoteMicAcSupervised = q.FieldByName("Remote Mic AC Supv").AsBoolean();
            a.preAnnounceToneType = Int(q.FieldByName("PreAnnounce Tone Type"));
            a.defaultEvacMsg = Int(q.FieldByName("Default Evac Msg"));
            a.defaultAlertMsg = Int(q.FieldByName("Default Alert Msg"));
            a.pageDeactivationTimer = Int(q.FieldByName("Page Deactivation Timer"));
            a.defaultPreAnnounceMsg = Int(q.FieldByName("Default PreAnnounce Msg"));
            a.pageCancelTimer = Int(q.FieldByName("Page Cancel Timer"));
            a.defaultQuiescentMsg = Int(q.FieldByName("Default Quiescent Msg"));
            a.audioDbVersion = q.FieldByName("AudioDBVersion").AsString();
            a.pageTroubleTimer = Int(q.FieldByName("Page Trouble Timer"));
            a.auxPageSourcePower = Int(q.FieldByName("Aux Page Source Power"));
            audioUnits_.emplace(Int(q.FieldByName("Slot Position")), a);
        });
    }
    if (TableExists(kWork, "FIREPHON.DB", session_)) {
        db::Query q(
            kWork,
            "SELECT \"Slot Position\", \"Firephone Class\", \"Off Hook Timer\", \"Scroll Timer\", "
            "\"Hang Up Timer\", \"Inactivity Timer\" FROM \"FIREPHON.DB\" WHERE \"Cabinet Number\" = ?1",
            session_);
        q.SetParam(1, cabinet);
        q.OpenForEach([&] {
            firePhones_.emplace(Int(q.Fields(0)),
                                TFirePhoneRow{Int(q.Fields(1)), Int(q.Fields(2)), Int(q.Fields(3)),
                                              Int(q.Fields(4)), Int(q.Fields(5))});
        });
    }
    if (TableExists(kWork, "HARDZONE.DB", session_)) {
        db::Query q(
            kWork,
            "SELECT \"Slot Position\", \"CCU Index\" FROM \"HARDZONE.DB\" WHERE \"Cabinet Number\" = ?1 "
            "ORDER BY \"Slot Position\", \"Hard Zone Number\"",
            session_);
        q.SetParam(1, cabinet);
        q.OpenForEach([&] { zoneClasses_.emplace(Int(q.Fields(0)), Int(q.Fields(1))); });
    }
    if (TableExists(kWork, "DISPLAY.DB", session_)) {
        db::Query q(
            kWork, "SELECT \"Slot Position\", \"Switches\" FROM \"DISPLAY.DB\" WHERE \"Cabinet Number\" = ?1",
            session_);
        q.SetParam(1, cabinet);
        q.OpenForEach([&] { displays_.emplace(Int(q.Fields(0)), q.Fields(1).AsBytes()); });
    }
}

std::uint8_t TCfgStrTables::DisplayByteFor(std::int32_t railAddress) const {
    auto it = displayBytes_.find(railAddress + kDisplayAddressOffset);
    return it == displayBytes_.end() ? 0 : it->second;
}

bool TCfgStrTables::HasTypeAt(std::string_view dovType, std::int32_t railAddress) const {
    return std::any_of(dovRows_.begin(), dovRows_.end(), [&](const TDovRow& r) {
        return r.railAddress == railAddress && r.dovType == dovType;
    });
}

const std::vector<std::uint8_t>& TCfgStrTables::Template(const TDovRow& row) const {
    static const std::vector<std::uint8_t> none;
    auto it = templates_.find({row.ccuValue, row.functionFlag});
    return it == templates_.end() || it->second.empty() ? none : it->second.front().second;
}

const std::vector<std::uint8_t>& TCfgStrTables::Template(const TDovRow& row, std::int32_t tavIndex) const {
    static const std::vector<std::uint8_t> none;
    auto it = templates_.find({row.ccuValue, row.functionFlag});
    if (it == templates_.end()) return none;
    for (const auto& [index, bytes] : it->second)
        if (index == tavIndex) return bytes;
    return none;
}

std::optional<TObjectPoint> TCfgStrTables::Point(std::int32_t railAddress, std::int32_t deviceAddress) const {
    auto it = points_.find({railAddress, deviceAddress});
    if (it == points_.end()) return std::nullopt;
    return it->second;
}

std::optional<TAudioUnitRow> TCfgStrTables::AudioUnit(std::int32_t slot) const {
    auto it = audioUnits_.find(slot);
    if (it == audioUnits_.end()) return std::nullopt;
    return it->second;
}

std::optional<TFirePhoneRow> TCfgStrTables::FirePhone(std::int32_t slot) const {
    auto it = firePhones_.find(slot);
    if (it == firePhones_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::int32_t> TCfgStrTables::ZoneClassIndex(std::int32_t slot) const {
    auto it = zoneClasses_.find(slot);
    if (it == zoneClasses_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::vector<std::uint8_t>> TCfgStrTables::DisplaySwitches(std::int32_t slot) const {
    auto it = displays_.find(slot);
    if (it == displays_.end()) return std::nullopt;
    return it->second;
}

const std::array<std::int32_t, 8>& TCfgStrTables::FeedingChannelTypes(std::int32_t cabinet,
                                                                      const TDovRow& amplifier) const {
    if (auto it = feedingChannels_.find(cabinet); it != feedingChannels_.end()) return it->second;
    const std::string where =
        "The amplifier " + DescribeModule(amplifier) + " is fed by cabinet " + std::to_string(cabinet) + ", ";
    db::Query unit(
        kWork,
        "SELECT \"DOV Address\" FROM \"DOV.DB\" WHERE \"Cabinet Number\" = ?1 AND \"DOV Type\" = ?2 "
        "ORDER BY \"Slot Position\", \"Function Flag\", \"Rail Segment\", \"DOV Type\" LIMIT 1",
        session_);
    unit.SetParam(1, cabinet);
    unit.SetParam(2, std::string(core::moduletype::kAudioSource));
    unit.Open();
    if (unit.IsEmpty()) throw ECfgStrError(where + "which has no Q-HEB audio unit.");
    unit.First();
    const std::int32_t railAddress = Int(unit.Fields(0));
    db::Query point(kWork,
                    "SELECT \"Slot Position\" FROM \"OBJECT.DB\" WHERE \"Cabinet Number\" = ?1 AND "
                    "\"DOV Address\" = ?2 AND \"Device Address\" = 0 "
                    "ORDER BY \"Slot Position\", \"Device Address\", \"Function Flag\" LIMIT 1",
                    session_);
    point.SetParam(1, cabinet);
    point.SetParam(2, railAddress);
    point.Open();
    if (point.IsEmpty())
        throw ECfgStrError(where + "whose Q-HEB audio unit at rail address " + std::to_string(railAddress) +
                           " has no point of its own (OBJECT.DB).");
    point.First();
    const std::int32_t slot = Int(point.Fields(0));
    db::Query rows(
        kWork,
        "SELECT \"Channel1 Type\", \"Channel2 Type\", \"Channel3 Type\", \"Channel4 Type\", "
        "\"Channel5 Type\", \"Channel6 Type\", \"Channel7 Type\", \"Channel8 Type\" FROM \"ASM.DB\" "
        "WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2",
        session_);
    rows.SetParam(1, cabinet);
    rows.SetParam(2, slot);
    rows.Open();
    if (rows.IsEmpty())
        throw ECfgStrError(where + "whose Q-HEB audio unit in slot " + std::to_string(slot) +
                           " has no configuration (ASM.DB).");
    rows.First();
    std::array<std::int32_t, 8> types{};
    for (int i = 0; i < 8; ++i) types[static_cast<std::size_t>(i)] = Int(rows.Fields(i));
    return feedingChannels_.emplace(cabinet, types).first->second;
}

std::string TCfgStrTables::PanelPassword() const {
    // A row from before the passwords were hashed gets its panel characters kept apart on the way.
    workspace::ProjectPasswordStore(session_).StoredValue(project_.projectName, project_.versionNumber);
    auto row = workspace::ProjectRows(session_).Find(project_.projectName, project_.versionNumber);
    return row ? row->panelPassword : std::string();
}

std::array<std::uint8_t, 117> TCfgStrTables::FirePhoneText(std::int32_t lgid) const {
    std::string language;
    {
        db::Query q(kGlobal, "SELECT \"Text\" FROM \"FONT.DB\" WHERE \"LGID\" = ?1", session_);
        q.SetParam(1, lgid);
        q.Open();
        if (!q.IsEmpty()) {
            q.First();
            language = q.Fields(0).AsString().substr(0, kLanguageFolderLength);
        }
    }
    const std::string code =
        core::GetMVersionText(settings_.cabinet, settings_.marketKeyMask, kWork, "Version", "Q-CPU", "CCU");
    const std::string data = core::TVersionControl().GetCompatibleVersion("Q-CPU", 0, 12, "Q-GROD", code);
    const std::string folder = helper::VersionFormat(data, 1, 2);
    const std::string relative = "GLOBAL/TEXT/Q-GROD/" + folder + "/" + language + ".FFT";
    const std::string root = core::GetAliasPath("TAV", session_);
    std::array<std::uint8_t, kFirePhoneTextLength> block{};
    try {
        if (root.empty()) throw fs::FsError("no installation", "TAV");
        if (language.empty() || folder.empty() || language.find_first_of("/\\") != std::string::npos)
            throw fs::FsError("no such text file", relative);
        const std::vector<std::uint8_t> bytes = fs::ReadFileBytes(fs::ResolvePathNoCase(root, relative));
        std::copy_n(bytes.begin(), std::min(bytes.size(), block.size()), block.begin());
    } catch (const fs::FsError& e) {
        throw ECfgStrError("The fire-fighter telephone text of language " + std::to_string(lgid) +
                           " cannot be read (" + e.what() + ").");
    }
    return block;
}

// ------------------------------------------------------------------------------------ strings

void TCfgStrBase::ReadDisplayByte(const TCfgStrTables& tables, std::int32_t address) {
    displayByte = tables.DisplayByteFor(address);
}

void TCfgStrBase::Frame(const std::vector<std::uint8_t>& payload) {
    Frame(payload, displayByte == 0 ? 1 : 0, displayByte);
}

void TCfgStrBase::Frame(const std::vector<std::uint8_t>& payload, std::uint8_t last, std::uint8_t final) {
    if (payload.size() + 3 > kMaxLength)
        throw ECfgStrError("A configuration string is longer than 256 bytes.");
    bytes.clear();
    bytes.push_back(static_cast<std::uint8_t>(payload.size()));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    bytes.push_back(last);
    bytes.push_back(final);
}

void TZASCardStr::Build(const TCfgStrTables& tables, const TDovRow& row) {
    railAddress = row.railAddress;
    ReadDisplayByte(tables, row.railAddress);
    Frame({});
}

namespace {

// "Param 1" OR C0, C1, C2: the Q-OPS and blank annunciator payload.
std::vector<std::uint8_t> ParamAndThree(const TCfgStrTables& tables, const TDovRow& row) {
    const auto& t = tables.Template(row);
    return {static_cast<std::uint8_t>(Low(row.param1) | C(t, 0)), C(t, 1), C(t, 2)};
}

}  // namespace

void TUloStr::Build(const TCfgStrTables& tables, const TDovRow& row) {
    railAddress = row.railAddress;
    ReadDisplayByte(tables, row.railAddress);
    Frame(ParamAndThree(tables, row));
}

void TBlankAnnStr::Build(const TCfgStrTables& tables, const TDovRow& row) {
    railAddress = row.railAddress;
    ReadDisplayByte(tables, row.railAddress);
    Frame(ParamAndThree(tables, row));
}

void TPowerSupplyStr::Build(const TCfgStrTables& tables, const TDovRow& row) {
    constexpr std::int64_t kPowerSupplyWithCharger = 257;
    constexpr std::size_t kLowBatteryByte = 21;
    constexpr std::uint8_t kLowBatteryStep = 16;
    railAddress = row.railAddress;
    const auto& t = tables.Template(row);
    std::vector<std::uint8_t> payload{
        static_cast<std::uint8_t>(Low(row.param1) | C(t, 0)),
        static_cast<std::uint8_t>(row.ccuValue == kPowerSupplyWithCharger ? 1 : 0)};
    for (std::size_t i = 1; i <= 23; ++i) {
        std::uint8_t b = C(t, i);
        if (i == kLowBatteryByte && tables.Settings().lowBattery)
            b = static_cast<std::uint8_t>(b - kLowBatteryStep);
        payload.push_back(b);
    }
    ReadDisplayByte(tables, row.railAddress);
    Frame(payload);
}

void TTradZoneStr::Build(const TCfgStrTables& tables, const TDovRow& row) {
    constexpr std::uint8_t kFixedVerification = 0x12;
    constexpr std::size_t kZoneBytes = 7;
    railAddress = row.railAddress;
    const TCfgProject& project = tables.Project();
    std::uint8_t verification = 0;
    if (row.param1 != 0)
        verification = row.param2 == 1 ? kFixedVerification
                                       : static_cast<std::uint8_t>(Low(tables.Market().resetTime) |
                                                                   Low(tables.Market().retardTime << 4));
    std::uint8_t response = static_cast<std::uint8_t>((project.drillResponse == 2 ? 1 : 3) |
                                                      (project.alarmSilenceResponse == 2 ? 4 : 12));
    response |= C(tables.Template(row, 0), 0);
    std::vector<std::uint8_t> payload{verification, response};
    for (std::int32_t n = 1; n <= kHighestZoneAddress; ++n) {
        const auto zone = tables.Point(row.railAddress, n);
        if (!zone || zone->tavIndex == 0) continue;
        const auto& t = tables.Template(row, zone->tavIndex);
        for (std::size_t i = 0; i < kZoneBytes; ++i) payload.push_back(C(t, i));
    }
    ReadDisplayByte(tables, row.railAddress);
    Frame(payload);
}

void TDispCardStr::Build(const TCfgStrTables& tables, const TDovRow& row) {
    constexpr std::int32_t kMixedSwitches = 10;
    constexpr std::int32_t kTemplateSwitches = 255;
    constexpr std::size_t kSwitchValues = 24;
    railAddress = row.railAddress;
    const auto& t = tables.Template(row);
    bytes = {static_cast<std::uint8_t>(tables.Settings().selector), C(t, 0), C(t, 1), C(t, 2)};
    std::array<std::uint8_t, 6> switches{};
    const std::int32_t p = row.param1;
    std::optional<std::vector<std::uint8_t>> mixed;
    if (p == kMixedSwitches) mixed = tables.DisplaySwitches(row.slot);
    if (mixed) {
        // Two bits per switch, four to a byte, the first switch in the top bits.
        for (std::size_t k = 0; k < kSwitchValues; ++k) {
            const std::uint8_t v = k < mixed->size() ? static_cast<std::uint8_t>((*mixed)[k] & 3) : 0;
            switches[k / 4] |= static_cast<std::uint8_t>(v << (6 - 2 * (k % 4)));
        }
    } else if (p == kMixedSwitches || p == kTemplateSwitches) {
        for (std::size_t i = 0; i < switches.size(); ++i) switches[i] = C(t, 3 + i);
    } else {
        switches.fill(Low(p << 6 | p << 4 | p << 2 | p));
    }
    bytes.insert(bytes.end(), switches.begin(), switches.end());
}

// ------------------------------------------------------------------------------------ list

CfgStrKind CfgStrKindOf(const TDovRow& row, std::int32_t edition) {
    namespace mt = core::moduletype;
    const std::string_view t = row.dovType;
    auto contains = [&](std::string_view part) { return t.find(part) != std::string_view::npos; };
    if (row.functionFlag == "A")
        return t != kNoModule && !contains("LCD") ? CfgStrKind::Display : CfgStrKind::None;
    if (contains("Q-ZA")) return CfgStrKind::Amplifier;
    if (mt::IsCorvel(t, edition) || mt::IsVun(t) || contains(mt::kDialer) || t == mt::kAccessController ||
        mt::IsTolk(t))
        return CfgStrKind::Plain;
    if (t == mt::kAudioSource) return CfgStrKind::AudioUnit;
    if (t == "Q-GROD") return CfgStrKind::FirePhone;
    if (t == mt::kPowerSupply) return CfgStrKind::PowerSupply;
    if (t == "Q-OPS") return CfgStrKind::Uli;
    for (std::string_view blank : {"Q-MULQ", "XTR-QA90", "XTR-QA95", "XTR-QAU95", "Q-ANNSM", "Q-EVDVR"})
        if (t == blank) return CfgStrKind::BlankAnnunciator;
    if (contains("Q-IDC8/4")) return CfgStrKind::Zone;
    return CfgStrKind::None;
}

namespace {

template <class Kind>
std::unique_ptr<TCfgStrBase> Made(const TCfgStrTables& tables, const TDovRow& row) {
    auto s = std::make_unique<Kind>();
    s->Build(tables, row);
    return s;
}

std::unique_ptr<TCfgStrBase> MakeString(CfgStrKind kind, const TCfgStrTables& tables, const TDovRow& row) {
    switch (kind) {
        case CfgStrKind::Plain:
            return Made<TZASCardStr>(tables, row);
        case CfgStrKind::Uli:
            return Made<TUloStr>(tables, row);
        case CfgStrKind::BlankAnnunciator:
            return Made<TBlankAnnStr>(tables, row);
        case CfgStrKind::PowerSupply:
            return Made<TPowerSupplyStr>(tables, row);
        case CfgStrKind::Zone:
            return Made<TTradZoneStr>(tables, row);
        case CfgStrKind::Display:
            return Made<TDispCardStr>(tables, row);
        case CfgStrKind::AudioUnit:
            return Made<TASMStr>(tables, row);
        case CfgStrKind::Amplifier:
            return Made<TAudioAmpStr>(tables, row);
        case CfgStrKind::FirePhone:
            return Made<TFirePhoneStr>(tables, row);
        case CfgStrKind::None:
            break;
    }
    return nullptr;
}

}  // namespace

void TCfgStrList::Build(const TCfgStrTables& tables) {
    strings_.clear();
    total_ = 0;
    for (const TDovRow& row : tables.DovRows())
        if (auto s = MakeString(CfgStrKindOf(row, tables.Settings().edition), tables, row))
            strings_.push_back(std::move(s));
}

void TCfgStrList::Arrange(std::uint32_t start) {
    // A display string sits at its module's address, after the module's own string.
    auto order = [](const std::unique_ptr<TCfgStrBase>& s) {
        return std::pair{s->IsDisplay() ? s->railAddress - kDisplayAddressOffset : s->railAddress,
                         s->IsDisplay()};
    };
    std::stable_sort(strings_.begin(), strings_.end(),
                     [&](const auto& a, const auto& b) { return order(a) < order(b); });
    for (std::size_t i = 0; i < strings_.size(); ++i) {
        TCfgStrBase& s = *strings_[i];
        const std::int32_t length = s.Length();
        if (s.IsDisplay()) {
            // The module string tells the panel how long its display's string is. Only the display's own
            // module is told: a string of another module just before it is not touched.
            TCfgStrBase* module = i > 0 ? strings_[i - 1].get() : nullptr;
            if (module && !module->IsDisplay() &&
                module->railAddress == s.railAddress - kDisplayAddressOffset && module->Length() >= 2) {
                module->bytes[static_cast<std::size_t>(module->Length() - 2)] =
                    static_cast<std::uint8_t>(length + 1);
                s.written = (module->Length() + length) % 2 == 0 ? length : length + 1;
            } else {
                s.written = length + length % 2;
            }
        } else if (s.displayByte == 0 || s.AlwaysEven()) {
            s.written = length + length % 2;
        } else {
            s.written = length;
        }
    }
    std::uint32_t address = start;
    for (auto& s : strings_) {
        s->address = address;
        address += static_cast<std::uint32_t>(s->written);
    }
    total_ = address - start;
}

const TCfgStrBase* TCfgStrList::FindByAddress(std::int32_t railAddress) const {
    for (const auto& s : strings_)
        if (s->railAddress == railAddress) return s.get();
    return nullptr;
}

void TCfgStrList::WriteTo(TSectionStream& stream) const {
    for (const auto& s : strings_) {
        stream.WriteBytes(s->bytes);
        stream.WriteZeros(static_cast<std::size_t>(s->written - s->Length()));
    }
}

}  // namespace qor::paneldb
