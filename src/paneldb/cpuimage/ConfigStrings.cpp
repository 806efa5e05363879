// The configuration strings of a cabinet's modules: what they read, the simple kinds and their layout.
#include "paneldb/cpuimage/ConfigStrings.h"

#include <algorithm>

#include "core/CodeVersions.h"
#include "core/CommonRoutines.h"
#include "core/ModuleTypes.h"
#include "core/ObjectKinds.h"
#include "core/ObjectRows.h"
#include "core/SharedTableFields.h"
#include "core/VersionCompatibility.h"
#include "paneldb/PanelDbInternal.h"
#include "paneldb/cpuimage/AudioConfigStrings.h"
#include "paneldb/cpuimage/DataSectionSupport.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/fs/FileNames.h"
#include "platform/fs/FileOps.h"
#include "platform/fs/FsError.h"
#include "platform/helper/VersionText.h"
#include "workspace/ProjectPasswords.h"
#include "workspace/ProjectRows.h"

namespace qor::paneldb {

namespace ofield = core::objectfield;
namespace dovfield = core::dovfield;
namespace cabinetfield = core::cabinetfield;
namespace asmfield = core::asmfield;

namespace {

// Turns a cabinet's module rows into the configuration strings of its CPU image. TCfgStrProject
// reads the project and market tables once into maps, and TCfgStrTables narrows them to one
// cabinet and adds its settings. TCfgStrList then picks a string class for each row and lets it
// build its bytes from those tables. Arrange must follow Build, because it sorts the strings,
// fixes their padding and addresses, and tells a module string the length of its display's string;
// WriteTo depends on the result. Missing optional tables leave their maps empty, while data a
// string cannot do without raises ECfgStrError.
constexpr const char* kWork = "TAV_WORK";
constexpr const char* kGlobal = "TAV_GLOBAL";
constexpr std::string_view kNoModule = "None";
// Has to equal the array size in the return type of FirePhoneText, since the block of this length
// is stored and returned as that type.
constexpr std::size_t kFirePhoneTextLength = 117;
constexpr std::size_t kLanguageFolderLength = 10;
// Limits both the points read from OBJECT.DB and the zones TTradZoneStr asks for. Raising it in
// one place only would make zones vanish from the strings, so both uses share this constant.
constexpr std::int32_t kHighestZoneAddress = 8;

std::int32_t Int(db::Field& f) { return static_cast<std::int32_t>(f.AsInteger()); }

// Template byte i; a template without enough bytes gives zeros.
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

// Names a module the way the build messages do, for example "Q-HEB in slot 3 of cabinet 2 (rail
// address 5)".
std::string DescribeModule(const TDovRow& row) {
    return row.dovType + " in slot " + std::to_string(row.slot) + " of cabinet " +
           std::to_string(row.cabinet) + " (rail address " + std::to_string(row.railAddress) + ")";
}

// ------------------------------------------------------------------------------------ project

namespace {

// Looks a key up and returns a copy of its value, or nullopt when the key is absent. The template
// lookups return references instead, so their byte vectors are not copied for each module.
template <class Map, class Key>
auto Found(const Map& map, const Key& key) -> std::optional<typename Map::mapped_type> {
    auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

}  // namespace

// The first two steps and LoadTemplates form a chain: the project row names the market, the market
// row names the base template, and the templates are filtered by it. Moving LoadTemplates ahead of
// LoadMarket would filter by a name that has not been read yet. The cabinets and module rows
// depend on none of these.
TCfgStrProject::TCfgStrProject(db::Session& session) : session_(session) {
    LoadProject();
    LoadMarket();
    LoadCabinets();
    LoadTemplates();
    LoadModuleRows();
}

// Takes the first row only. Without the table or a row, the project values keep their initial
// state and loading goes on.
void TCfgStrProject::LoadProject() {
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

// Finds the market by the name LoadProject stored. When no row matches, the market values keep
// their initial state, base template included.
void TCfgStrProject::LoadMarket() {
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
    // Columns 3 to 7 go into the array in the order of the SELECT list, so reordering the "ZA"
    // columns there would change which timing each array element holds.
    for (int i = 0; i < 5; ++i) market_.amplifier[static_cast<std::size_t>(i)] = q.Fields(3 + i).AsInteger();
}

void TCfgStrProject::LoadCabinets() {
    db::Query rails(kWork,
                    "SELECT " + dovfield::kCabinetNumber + ", " + dovfield::kSlotPosition + ", " +
                        dovfield::kFunctionFlag + ", " + dovfield::kDovType + ", " + dovfield::kDovAddress +
                        ", " + dovfield::kCcuDovValue + ", " + dovfield::kParam1 + ", " + dovfield::kParam2 +
                        " FROM \"DOV.DB\" "
                        "ORDER BY " +
                        dovfield::kCabinetNumber + ", " + dovfield::kSlotPosition + ", " +
                        dovfield::kFunctionFlag + ", " + dovfield::kRailSegment + ", " + dovfield::kDovType,
                    session_);
    // The ORDER BY matters beyond tidiness: each cabinet's vector keeps this order, and later
    // lookups take the first match. It decides which row gives an address its display byte and
    // which audio unit feeds an amplifier.
    rails.OpenForEach([&] {
        TDovRow r;
        r.cabinet = Int(rails.Fields(0));
        r.slot = Int(rails.Fields(1));
        r.functionFlag = rails.Fields(2).AsString();
        r.dovType = rails.Fields(3).AsString();
        r.railAddress = Int(rails.Fields(4));
        r.ccuValue = rails.Fields(5).AsInteger();
        r.param1 = Int(rails.Fields(6));
        r.param2 = Int(rails.Fields(7));
        dovRows_[r.cabinet].push_back(std::move(r));
    });
    if (TableExists(kWork, "CABINET.DB", session_)) {
        db::Query q(kWork,
                    "SELECT " + cabinetfield::kCabinetNumber + ", " + cabinetfield::kRailBaud + ", " +
                        cabinetfield::kPort1Type + ", " + cabinetfield::kPort1Baud + ", " +
                        cabinetfield::kPort2Type + ", " + cabinetfield::kPort2Baud + " FROM \"CABINET.DB\"",
                    session_);
        q.OpenForEach([&] {
            // Like the other maps here that are filled with emplace, this keeps the first row of a
            // key and ignores later duplicates.
            ports_.emplace(Int(q.Fields(0)), TCabinetPorts{q.Fields(1).AsInteger(), q.Fields(2).AsInteger(),
                                                           q.Fields(3).AsInteger(), q.Fields(4).AsInteger(),
                                                           q.Fields(5).AsInteger()});
        });
    }
    // Joins two tables by the module's sequence number: the first pass maps the number to cabinet
    // and slot, the second files the compliance code under that place. Both tables are needed, and
    // an options row whose number belongs to no module is dropped.
    if (TableExists(kWork, "MC_DOV_SEQ.DB", session_) && TableExists(kWork, "MC_OPTIONS.DB", session_)) {
        std::map<std::int64_t, CabinetSlot> dialers;
        db::Query modules(kWork, "SELECT \"CABINET_NO\", \"SLOT_NO\", \"DOV_SEQ_NO\" FROM \"MC_DOV_SEQ.DB\"",
                          session_);
        modules.OpenForEach([&] {
            dialers.emplace(modules.Fields(2).AsInteger(),
                            CabinetSlot{Int(modules.Fields(0)), Int(modules.Fields(1))});
        });
        db::Query options(kWork, "SELECT \"DOV_SEQ_NO\", \"NFPA_COMPLIANCE_CD\" FROM \"MC_OPTIONS.DB\"",
                          session_);
        options.OpenForEach([&] {
            auto it = dialers.find(options.Fields(0).AsInteger());
            if (it != dialers.end()) compliance_.emplace(it->second, options.Fields(1).AsInteger());
        });
    }
}

void TCfgStrProject::LoadTemplates() {
    if (!TableExists(kGlobal, "CFGSTRNG.DB", session_)) return;
    db::Query q(kGlobal,
                "SELECT \"CCU DOV Value\", \"Function Flag\", \"Tav Index\", \"Config String\" FROM "
                "\"CFGSTRNG.DB\" WHERE \"Base Template\" = ?1 ORDER BY \"CCU DOV Value\", \"Function Flag\", "
                "\"Tav Index\"",
                session_);
    q.SetParam(1, market_.baseTemplate);
    q.OpenForEach([&] {
        // Each entry groups the templates of one module value and function flag. The query order
        // leaves the group sorted by "Tav Index", which is what makes its front element the lowest
        // index.
        templates_[{q.Fields(0).AsInteger(), q.Fields(1).AsString()}].emplace_back(Int(q.Fields(2)),
                                                                                   q.Fields(3).AsBytes());
    });
}

void TCfgStrProject::LoadModuleRows() {
    if (TableExists(kWork, "OBJECT.DB", session_)) {
        // Only the modules' own points and the zones of the zone cards are looked at, read in the table's
        // own order (sorting them costs more than the reading): of two points at one place the first in
        // key order, by slot and then function flag, counts.
        std::map<std::tuple<std::int32_t, std::int32_t, std::int32_t>, std::pair<std::int32_t, std::string>>
            keys;
        db::Query q(kWork,
                    "SELECT " + ofield::kCabinetNumber + ", " + ofield::kDovAddress + ", " +
                        ofield::kDeviceAddress + ", " + ofield::kSlotPosition + ", " + ofield::kTavIndex +
                        ", " + ofield::kFunctionFlag + " FROM \"OBJECT.DB\" WHERE " + ofield::kDeviceAddress +
                        " BETWEEN 0 AND ?1",
                    session_);
        q.SetParam(1, kHighestZoneAddress);
        q.OpenForEach([&] {
            const std::tuple place{Int(q.Fields(0)), Int(q.Fields(1)), Int(q.Fields(2))};
            std::pair key{Int(q.Fields(3)), q.Fields(5).AsString()};
            // The place is cabinet, rail address and device address; the key is slot and function
            // flag. A copy of the key goes into the map because the local one is still compared
            // and moved below.
            auto [it, added] = keys.emplace(place, key);
            // Keeps the point with the smallest key whatever order the rows arrive in. If slot 4
            // was stored and a row for slot 3 at the same place follows, (3, flag) is less than
            // (4, flag) and replaces it; a later row for slot 5 is ignored.
            if (!added && !(key < it->second)) return;
            it->second = std::move(key);
            points_[place] = TObjectPoint{Int(q.Fields(3)), Int(q.Fields(4))};
        });
    }
    if (TableExists(kWork, "ASM.DB", session_)) {
        db::Query q(kWork, "SELECT * FROM \"ASM.DB\"", session_);
        q.OpenForEach([&] {
            TAudioUnitRow a;
            static constexpr std::string_view kChannelTypes[] = {
                asmfield::kChannel1Type, asmfield::kChannel2Type, asmfield::kChannel3Type,
                asmfield::kChannel4Type, asmfield::kChannel5Type, asmfield::kChannel6Type,
                asmfield::kChannel7Type, asmfield::kChannel8Type};
            // Array element 0 holds channel 1 and element 7 channel 8, following the order of the
            // field list above.
            for (std::size_t i = 0; i < 8; ++i) a.channelTypes[i] = Int(q.FieldByName(kChannelTypes[i]));
            a.memory = Int(q.FieldByName(asmfield::kMemory));
            a.remoteMic = q.FieldByName(asmfield::kRemoteMicFlag).AsBoolean();
            a.remoteMicAcSupervised = q.FieldByName(asmfield::kRemoteMicAcSupv).AsBoolean();
            a.preAnnounceToneType = Int(q.FieldByName(asmfield::kPreAnnounceToneType));
            a.defaultEvacMsg = Int(q.FieldByName(asmfield::kDefaultEvacMsg));
            a.defaultAlertMsg = Int(q.FieldByName(asmfield::kDefaultAlertMsg));
            a.pageDeactivationTimer = Int(q.FieldByName(asmfield::kPageDeactivationTimer));
            a.defaultPreAnnounceMsg = Int(q.FieldByName(asmfield::kDefaultPreAnnounceMsg));
            a.pageCancelTimer = Int(q.FieldByName(asmfield::kPageCancelTimer));
            a.defaultQuiescentMsg = Int(q.FieldByName(asmfield::kDefaultQuiescentMsg));
            a.audioDbVersion = q.FieldByName(asmfield::kAudioDBVersion).AsString();
            a.pageTroubleTimer = Int(q.FieldByName(asmfield::kPageTroubleTimer));
            a.auxPageSourcePower = Int(q.FieldByName(asmfield::kAuxPageSourcePower));
            audioUnits_.emplace(CabinetSlot{Int(q.FieldByName(asmfield::kCabinetNumber)),
                                            Int(q.FieldByName(asmfield::kSlotPosition))},
                                a);
        });
    }
    if (TableExists(kWork, "FIREPHON.DB", session_)) {
        db::Query q(kWork,
                    "SELECT \"Cabinet Number\", \"Slot Position\", \"Firephone Class\", \"Off Hook Timer\", "
                    "\"Scroll Timer\", \"Hang Up Timer\", \"Inactivity Timer\" FROM \"FIREPHON.DB\"",
                    session_);
        q.OpenForEach([&] {
            firePhones_.emplace(CabinetSlot{Int(q.Fields(0)), Int(q.Fields(1))},
                                TFirePhoneRow{Int(q.Fields(2)), Int(q.Fields(3)), Int(q.Fields(4)),
                                              Int(q.Fields(5)), Int(q.Fields(6))});
        });
    }
    if (TableExists(kWork, "HARDZONE.DB", session_)) {
        db::Query q(kWork,
                    "SELECT \"Cabinet Number\", \"Slot Position\", \"CCU Index\" FROM \"HARDZONE.DB\" "
                    "ORDER BY \"Cabinet Number\", \"Slot Position\", \"Hard Zone Number\"",
                    session_);
        // With the rows sorted by hard zone number and emplace refusing duplicates, the
        // lowest-numbered zone of a slot supplies the class for the whole module.
        q.OpenForEach([&] {
            zoneClasses_.emplace(CabinetSlot{Int(q.Fields(0)), Int(q.Fields(1))}, Int(q.Fields(2)));
        });
    }
    if (TableExists(kWork, "DISPLAY.DB", session_)) {
        db::Query q(kWork, "SELECT \"Cabinet Number\", \"Slot Position\", \"Switches\" FROM \"DISPLAY.DB\"",
                    session_);
        q.OpenForEach([&] {
            displays_.emplace(CabinetSlot{Int(q.Fields(0)), Int(q.Fields(1))}, q.Fields(2).AsBytes());
        });
    }
}

// A cabinet without rows gets a shared empty vector, so callers can loop over the reference
// without a check and it never points to a temporary.
const std::vector<TDovRow>& TCfgStrProject::DovRows(std::int32_t cabinet) const {
    static const std::vector<TDovRow> none;
    auto it = dovRows_.find(cabinet);
    return it == dovRows_.end() ? none : it->second;
}

std::optional<TCabinetPorts> TCfgStrProject::Ports(std::int32_t cabinet) const {
    return Found(ports_, cabinet);
}

std::optional<std::int64_t> TCfgStrProject::DialerCompliance(std::int32_t cabinet, std::int32_t slot) const {
    return Found(compliance_, CabinetSlot{cabinet, slot});
}

// Gives the template with the lowest "Tav Index" for the row's value and flag, or an empty vector
// when there is none. String builders then read its bytes through ByteAt, so a missing template
// does not stop the build here.
const std::vector<std::uint8_t>& TCfgStrProject::Template(const TDovRow& row) const {
    static const std::vector<std::uint8_t> none;
    auto it = templates_.find({row.ccuValue, row.functionFlag});
    return it == templates_.end() || it->second.empty() ? none : it->second.front().second;
}

// Needs an exact index match and does not fall back to the first template. Zone cards use this
// form, since a zone must not take the bytes of another device type.
const std::vector<std::uint8_t>& TCfgStrProject::Template(const TDovRow& row, std::int32_t tavIndex) const {
    static const std::vector<std::uint8_t> none;
    auto it = templates_.find({row.ccuValue, row.functionFlag});
    if (it == templates_.end()) return none;
    for (const auto& [index, bytes] : it->second)
        if (index == tavIndex) return bytes;
    return none;
}

// Device address 0 is the module's own point and 1 to 8 are zones. Points above that range were
// not loaded, so asking for one gives nullopt even if the table has it.
std::optional<TObjectPoint> TCfgStrProject::Point(std::int32_t cabinet, std::int32_t railAddress,
                                                  std::int32_t deviceAddress) const {
    return Found(points_, std::tuple{cabinet, railAddress, deviceAddress});
}

std::optional<TAudioUnitRow> TCfgStrProject::AudioUnit(std::int32_t cabinet, std::int32_t slot) const {
    return Found(audioUnits_, CabinetSlot{cabinet, slot});
}

std::optional<TFirePhoneRow> TCfgStrProject::FirePhone(std::int32_t cabinet, std::int32_t slot) const {
    return Found(firePhones_, CabinetSlot{cabinet, slot});
}

std::optional<std::int32_t> TCfgStrProject::ZoneClassIndex(std::int32_t cabinet, std::int32_t slot) const {
    return Found(zoneClasses_, CabinetSlot{cabinet, slot});
}

// A missing row and an empty blob are different answers: nullopt makes TDispCardStr fall back to
// the template, while an existing but short blob counts its missing switches as 0.
std::optional<std::vector<std::uint8_t>> TCfgStrProject::DisplaySwitches(std::int32_t cabinet,
                                                                         std::int32_t slot) const {
    return Found(displays_, CabinetSlot{cabinet, slot});
}

// Follows the feeding cabinet's first audio unit to its own point, from there to its slot, and
// from the slot to its ASM.DB row. The cabinet argument is the one that feeds; the amplifier is
// used only to word the message. Each broken link throws its own text, so the user learns which
// table lacks the row.
std::array<std::int32_t, 8> TCfgStrProject::FeedingChannelTypes(std::int32_t cabinet,
                                                                const TDovRow& amplifier) const {
    const std::string where =
        "The amplifier " + DescribeModule(amplifier) + " is fed by cabinet " + std::to_string(cabinet) + ", ";
    const auto& rows = DovRows(cabinet);
    auto unit = std::find_if(rows.begin(), rows.end(),
                             [](const TDovRow& r) { return r.dovType == core::moduletype::kAudioSource; });
    if (unit == rows.end()) throw ECfgStrError(where + "which has no Q-HEB audio unit.");
    const auto point = Point(cabinet, unit->railAddress, 0);
    if (!point)
        throw ECfgStrError(where + "whose Q-HEB audio unit at rail address " +
                           std::to_string(unit->railAddress) + " has no point of its own (OBJECT.DB).");
    // The slot is taken from the point and not from the module row, because the point's slot is
    // the key to the configuration row.
    const auto row = AudioUnit(cabinet, point->slot);
    if (!row)
        throw ECfgStrError(where + "whose Q-HEB audio unit in slot " + std::to_string(point->slot) +
                           " has no configuration (ASM.DB).");
    return row->channelTypes;
}

// Reads the value at first use and keeps it for later calls. A project without a row is remembered
// as an empty string, so the lookup is not repeated for each audio unit.
const std::string& TCfgStrProject::PanelPassword() const {
    if (!panelPassword_) {
        // A row from before the passwords were hashed gets its panel characters kept apart on the way.
        workspace::ProjectPasswordStore(session_).StoredValue(project_.projectName, project_.versionNumber);
        auto row = workspace::ProjectRows(session_).Find(project_.projectName, project_.versionNumber);
        panelPassword_ = row ? row->panelPassword : std::string();
    }
    return *panelPassword_;
}

const std::array<std::uint8_t, 117>& TCfgStrProject::FirePhoneText(const std::string& folder,
                                                                   std::int32_t lgid) const {
    if (auto it = phoneTexts_.find({folder, lgid}); it != phoneTexts_.end()) return it->second;
    std::string language;
    {
        // The query lives in its own scope, so it is gone before the file is read. An unknown
        // language leaves the name empty, which the check below turns into an error.
        db::Query q(kGlobal, "SELECT \"Text\" FROM \"FONT.DB\" WHERE \"LGID\" = ?1", session_);
        q.SetParam(1, lgid);
        q.Open();
        if (!q.IsEmpty()) {
            q.First();
            language = q.Fields(0).AsString().substr(0, kLanguageFolderLength);
        }
    }
    const std::string relative = "GLOBAL/TEXT/" + std::string(core::moduletype::kFirePhoneFamily) + "/" +
                                 folder + "/" + language + ".FFT";
    const std::string root = core::GetAliasPath("TAV", session_);
    std::array<std::uint8_t, kFirePhoneTextLength> block{};
    try {
        // These conditions are thrown as file errors inside the try so that they end in the same
        // message as an unreadable file.
        if (root.empty()) throw fs::FsError("no installation", "TAV");
        // The name from the table becomes one component of the path. An empty name, or one
        // containing a separator, is treated as a file that does not exist.
        if (language.empty() || folder.empty() || language.find_first_of("/\\") != std::string::npos)
            throw fs::FsError("no such text file", relative);
        const std::vector<std::uint8_t> bytes = fs::ReadFileBytes(fs::ResolvePathNoCase(root, relative));
        // A file shorter than 117 bytes leaves the rest of the block zero, and a longer one is
        // cut. A 100-byte file therefore gives 100 text bytes and 17 zeros.
        std::copy_n(bytes.begin(), std::min(bytes.size(), block.size()), block.begin());
    } catch (const fs::FsError& e) {
        throw ECfgStrError("The fire-fighter telephone text of language " + std::to_string(lgid) +
                           " cannot be read (" + e.what() + ").");
    }
    return phoneTexts_.emplace(std::pair{folder, lgid}, block).first->second;
}

// ------------------------------------------------------------------------------------ one cabinet

TCfgStrTables::TCfgStrTables(const TCfgStrSettings& settings, std::shared_ptr<const TCfgStrProject> project)
    : settings_(settings), project_(std::move(project)) {
    // The first row at an address gives its display byte.
    for (const TDovRow& r : DovRows())
        displayBytes_.emplace(r.railAddress, static_cast<std::uint8_t>(0x80 | LowByte(r.ccuValue)));
}

// Reads the whole project for this one cabinet. When several cabinets are built, the constructor
// taking a shared project avoids reading the tables again for each.
TCfgStrTables::TCfgStrTables(const TCfgStrSettings& settings, db::Session& session)
    : TCfgStrTables(settings, std::make_shared<const TCfgStrProject>(session)) {}

// Looks for a row at the module's address plus the display offset. Stored bytes have bit 0x80 set,
// so a module value of 5 gives 0x85, and 0 can stand for "no display" without ambiguity.
std::uint8_t TCfgStrTables::DisplayByteFor(std::int32_t railAddress) const {
    auto it = displayBytes_.find(railAddress + kDisplayAddressOffset);
    return it == displayBytes_.end() ? 0 : it->second;
}

bool TCfgStrTables::HasTypeAt(std::string_view dovType, std::int32_t railAddress) const {
    const auto& rows = DovRows();
    return std::any_of(rows.begin(), rows.end(), [&](const TDovRow& r) {
        return r.railAddress == railAddress && r.dovType == dovType;
    });
}

const std::array<std::uint8_t, 117>& TCfgStrTables::FirePhoneText(std::int32_t lgid) const {
    // The folder depends on the cabinet's CPU code and is therefore remembered here, per cabinet,
    // while the text blocks themselves are shared through the project.
    if (!phoneFolder_) {
        // The newest telephone texts the cabinet's CPU code takes.
        const std::string code = core::GetMVersionText(settings_.cabinet, settings_.marketKeyMask, kWork,
                                                       "Version", core::moduletype::kCpuFamily, "CCU");
        const std::string data = core::TVersionControl().GetCompatibleVersion(
            core::moduletype::kCpuFamily, 0, 12, core::moduletype::kFirePhoneFamily, code);
        phoneFolder_ = helper::VersionFormat(data, 1, 2);
    }
    return project_->FirePhoneText(*phoneFolder_, lgid);
}

// ------------------------------------------------------------------------------------ strings

void TCfgStrBase::ReadDisplayByte(const TCfgStrTables& tables, std::int32_t address) {
    displayByte = tables.DisplayByteFor(address);
}

// Uses displayByte, so ReadDisplayByte has to run first. Without a display the string ends in 1,
// 0. With display byte 0x85 it ends in 0, 0x85, and the 0 is a placeholder that Arrange overwrites
// once it meets the display's string.
void TCfgStrBase::Frame(const std::vector<std::uint8_t>& payload) {
    Frame(payload, displayByte == 0 ? 1 : 0, displayByte);
}

void TCfgStrBase::Frame(const std::vector<std::uint8_t>& payload, std::uint8_t last, std::uint8_t final) {
    if (payload.size() + 3 > kMaxLength)
        throw ECfgStrError("A configuration string is longer than 256 bytes.");
    bytes.clear();
    // The length byte counts the payload alone, not itself or the two end bytes. A payload of 3
    // bytes gives 03, the payload and the two ends, 6 bytes in all.
    bytes.push_back(static_cast<std::uint8_t>(payload.size()));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    bytes.push_back(last);
    bytes.push_back(final);
}

void TZASCardStr::Build(const TCfgStrTables& tables, const TDovRow& row) {
    railAddress = row.railAddress;
    ReadDisplayByte(tables, row.railAddress);
    // An empty payload leaves only the frame: 00 01 00 for a module without a display.
    Frame({});
}

namespace {

// "Param 1" OR C0, C1, C2: the Q-OPS and blank annunciator payload.
std::vector<std::uint8_t> ParamAndThree(const TCfgStrTables& tables, const TDovRow& row) {
    const auto& t = tables.Template(row);
    // The module's parameter bits are added to those of the template's first byte; neither source
    // can clear a bit the other sets.
    return {static_cast<std::uint8_t>(LowByte(row.param1) | ByteAt(t, 0)), ByteAt(t, 1), ByteAt(t, 2)};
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

// The payload is "Param 1" OR C0, the charger flag and C1 to C23, which makes 25 bytes and a
// framed string of 28.
void TPowerSupplyStr::Build(const TCfgStrTables& tables, const TDovRow& row) {
    constexpr std::int64_t kPowerSupplyWithCharger = 257;
    constexpr std::size_t kLowBatteryByte = 21;
    constexpr std::uint8_t kLowBatteryStep = 16;
    railAddress = row.railAddress;
    const auto& t = tables.Template(row);
    std::vector<std::uint8_t> payload{
        static_cast<std::uint8_t>(LowByte(row.param1) | ByteAt(t, 0)),
        static_cast<std::uint8_t>(row.ccuValue == kPowerSupplyWithCharger ? 1 : 0)};
    for (std::size_t i = 1; i <= 23; ++i) {
        std::uint8_t b = ByteAt(t, i);
        // The low battery setting lowers just this one template byte by 16, so 0x60 becomes 0x50.
        // The test is on the template index, not on the position in the payload, which is one
        // higher because of the charger flag.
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
    // A "Param 1" of 0 leaves the byte 0. Otherwise "Param 2" of 1 selects the fixed value, and
    // any other value combines the market's times, reset in the low half and retard in the high
    // half: reset 5 and retard 3 give 0x35.
    if (row.param1 != 0)
        verification = row.param2 == 1 ? kFixedVerification
                                       : static_cast<std::uint8_t>(LowByte(tables.Market().resetTime) |
                                                                   LowByte(tables.Market().retardTime << 4));
    // Two independent choices share the byte. A drill response of 2 with another alarm silence
    // response gives 1 | 12 = 0x0D; with neither equal to 2 it is 3 | 12 = 0x0F.
    std::uint8_t response = static_cast<std::uint8_t>((project.drillResponse == 2 ? 1 : 3) |
                                                      (project.alarmSilenceResponse == 2 ? 4 : 12));
    // The card's own template byte comes from device type index 0, while the zones below use the
    // index of their point.
    response |= ByteAt(tables.Template(row, 0), 0);
    std::vector<std::uint8_t> payload{verification, response};
    for (std::int32_t n = 1; n <= kHighestZoneAddress; ++n) {
        const auto zone = tables.Point(row.railAddress, n);
        // An unused zone adds nothing, not even zeros, so the zones after it move up. Three used
        // zones give a payload of 2 + 3 × 7 = 23 bytes, wherever they sit among the eight
        // addresses.
        if (!zone || zone->tavIndex == core::objectkind::kNone) continue;
        const auto& t = tables.Template(row, zone->tavIndex);
        for (std::size_t i = 0; i < kZoneBytes; ++i) payload.push_back(ByteAt(t, i));
    }
    ReadDisplayByte(tables, row.railAddress);
    Frame(payload);
}

// This string has no frame: no length byte and no end bytes. It consists of the selector, C0 to C2
// and six switch bytes, 10 in all, and its length reaches the panel through the module's string
// instead. railAddress stays the display's own address, which Arrange converts when sorting.
void TDispCardStr::Build(const TCfgStrTables& tables, const TDovRow& row) {
    constexpr std::int32_t kMixedSwitches = 10;
    constexpr std::int32_t kTemplateSwitches = 255;
    constexpr std::size_t kSwitchValues = 24;
    railAddress = row.railAddress;
    const auto& t = tables.Template(row);
    bytes = {static_cast<std::uint8_t>(tables.Settings().selector), ByteAt(t, 0), ByteAt(t, 1), ByteAt(t, 2)};
    std::array<std::uint8_t, 6> switches{};
    const std::int32_t p = row.param1;
    std::optional<std::vector<std::uint8_t>> mixed;
    // A module set to mixed switches but lacking a DISPLAY.DB row leaves this empty and takes the
    // template branch below.
    if (p == kMixedSwitches) mixed = tables.DisplaySwitches(row.slot);
    if (mixed) {
        // Two bits per switch, four to a byte, the first switch in the top bits.
        for (std::size_t k = 0; k < kSwitchValues; ++k) {
            const std::uint8_t v = k < mixed->size() ? static_cast<std::uint8_t>((*mixed)[k] & 3) : 0;
            // The shift runs 6, 4, 2, 0 within each group of four. Switch values 1, 2, 3, 0 become
            // 01 10 11 00, which is 0x6C.
            switches[k / 4] |= static_cast<std::uint8_t>(v << (6 - 2 * (k % 4)));
        }
    } else if (p == kMixedSwitches || p == kTemplateSwitches) {
        // C3 to C8 already hold the packed switch bytes, so they are copied as they are.
        for (std::size_t i = 0; i < switches.size(); ++i) switches[i] = ByteAt(t, 3 + i);
    } else {
        // One value for all switches is repeated four times in each byte: 1 gives 0x55 and 2 gives
        // 0xAA.
        switches.fill(LowByte(p << 6 | p << 4 | p << 2 | p));
    }
    bytes.insert(bytes.end(), switches.begin(), switches.end());
}

// ------------------------------------------------------------------------------------ list

CfgStrKind CfgStrKindOf(const TDovRow& row, std::int32_t edition) {
    namespace mt = core::moduletype;
    const std::string_view t = row.dovType;
    auto contains = [&](std::string_view part) { return t.find(part) != std::string_view::npos; };
    // The flag is tested before the type, so a row flagged "A" is either a display or gets no
    // string at all. It cannot fall through to the module kinds below.
    if (row.functionFlag == "A")
        return t != kNoModule && !contains("LCD") ? CfgStrKind::Display : CfgStrKind::None;
    // The first match wins from here on. Tests that search for a part of the type name can match
    // more than the exact comparisons, so moving a line can change the kind of a module.
    if (mt::IsAmplifier(t)) return CfgStrKind::Amplifier;
    if (mt::IsCorvel(t, edition) || mt::IsVun(t) || contains(mt::kDialer) || t == mt::kAccessController ||
        mt::IsTolk(t))
        return CfgStrKind::Plain;
    if (t == mt::kAudioSource) return CfgStrKind::AudioUnit;
    if (t == mt::kFirePhoneUnit) return CfgStrKind::FirePhone;
    if (t == mt::kPowerSupply) return CfgStrKind::PowerSupply;
    if (t == mt::kOutputModule) return CfgStrKind::Uli;
    for (std::string_view blank : {mt::kMulQ, mt::kAmplifierHalf90, mt::kAmplifierHalf95,
                                   mt::kAmplifierHalfU95, mt::kAnnSm, mt::kEvDvr})
        if (t == blank) return CfgStrKind::BlankAnnunciator;
    if (contains(mt::kZoneCard)) return CfgStrKind::Zone;
    return CfgStrKind::None;
}

namespace {

// Build is called on the concrete class before the object is handed on as its base, since each
// kind supplies its own Build.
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
    // A kind without a string ends here, and TCfgStrList::Build skips the null pointer.
    return nullptr;
}

}  // namespace

// Discards any earlier result and makes the strings in module row order. Their addresses and
// written lengths are not valid until Arrange has run. An ECfgStrError from one module ends the
// whole build of the list.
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
        // A display sorts by its module's address, and false sorts before true, so the module's
        // string comes first and its display's string follows it.
        return std::pair{s->IsDisplay() ? s->railAddress - kDisplayAddressOffset : s->railAddress,
                         s->IsDisplay()};
    };
    // The sort is stable, so strings with equal keys keep the order of the module rows.
    std::stable_sort(strings_.begin(), strings_.end(),
                     [&](const auto& a, const auto& b) { return order(a) < order(b); });
    for (std::size_t i = 0; i < strings_.size(); ++i) {
        TCfgStrBase& s = *strings_[i];
        const std::int32_t length = s.Length();
        if (s.IsDisplay()) {
            // The module string tells the panel how long its display's string is. Only the display's own
            // module is told: a string of another module just before it is not touched.
            TCfgStrBase* module = i > 0 ? strings_[i - 1].get() : nullptr;
            // The address comparison ties the display to its own module, and the length test makes
            // sure that the byte to be overwritten exists.
            if (module && !module->IsDisplay() &&
                module->railAddress == s.railAddress - kDisplayAddressOffset && module->Length() >= 2) {
                // The second to last byte is the placeholder left by Frame. A display string of 10
                // bytes puts 11 there, whether or not the display string is then padded.
                module->bytes[static_cast<std::size_t>(module->Length() - 2)] =
                    static_cast<std::uint8_t>(length + 1);
                // The padding is worked out over both strings together. A module string of 3 bytes
                // followed by a display string of 10 makes 13, so the display is written as 11
                // bytes and the pair takes 14.
                s.written = (module->Length() + length) % 2 == 0 ? length : length + 1;
            } else {
                s.written = length + length % 2;
            }
        } else if (s.displayByte == 0 || s.AlwaysEven()) {
            // Rounds an odd length up by one zero byte, so 3 becomes 4 and 6 stays 6.
            s.written = length + length % 2;
        } else {
            // A string with a display byte keeps its exact length, because the display's string is
            // meant to follow it without a gap and takes on the padding.
            s.written = length;
        }
    }
    std::uint32_t address = start;
    for (auto& s : strings_) {
        // Addresses advance by the written lengths, padding included. From 0x1000, written lengths
        // of 4, 3 and 11 give 0x1000, 0x1004 and 0x1007, and a total of 18.
        s->address = address;
        address += static_cast<std::uint32_t>(s->written);
    }
    total_ = address - start;
}

// Compares the strings' own rail addresses, so a display is found at its display address and not
// at that of its module. Returns null when no string has the address.
const TCfgStrBase* TCfgStrList::FindByAddress(std::int32_t railAddress) const {
    for (const auto& s : strings_)
        if (s->railAddress == railAddress) return s.get();
    return nullptr;
}

// Writes the strings in arranged order, each followed by the zeros that bring it to its written
// length. Arrange has to run first, since it sets those lengths; the bytes put out then add up to
// the total it computed.
void TCfgStrList::WriteTo(TSectionStream& stream) const {
    for (const auto& s : strings_) {
        stream.WriteBytes(s->bytes);
        stream.WriteZeros(static_cast<std::size_t>(s->written - s->Length()));
    }
}

}  // namespace qor::paneldb
