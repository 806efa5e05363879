// The installation as the program generates it, held against what the program offers and writes: every
// device type it gives an object has its catalogue row, every module type of the cabinet window is placed
// and passes its own settings window, every such module has code versions in every market, every property
// the comparison compares has its caption, and every code a list shows has its text. The lists come from
// the program's own catalogues, so a type, property or code added later is held to the same.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CabinetStandIn.h"
#include "EveryModuleType.h"
#include "ProgramRoad.h"
#include "cabinet/Dialer.h"
#include "cabinet/forms/DialerForms.h"
#include "cabinet/forms/DisplayForm.h"
#include "comms/diagnostics/XcpManager.h"
#include "comms/forms/TaskListForm.h"
#include "comms/session/CommSession.h"
#include "comms/session/ModuleKinds.h"
#include "compare/engine/DataUtility.h"
#include "compare/engine/MekValues.h"
#include "compare/engine/ResultDatabase.h"
#include "compare/run/MekConnection.h"
#include "core/CodeVersions.h"
#include "core/CommonRoutines.h"
#include "core/ModuleTypes.h"
#include "core/ObjectKinds.h"
#include "core/PanelTextTables.h"
#include "core/VersionCompatibility.h"
#include "core/controls/ColorStringGrid.h"
#include "core/market/Languages.h"
#include "core/market/MarketDefinition.h"
#include "core/market/Marketplace.h"
#include "loopdevices/CrvaConv.h"
#include "loopdevices/TolkModel.h"
#include "loopdevices/forms/CorvelEditorForm.h"
#include "loopdevices/forms/TolkEditorForm.h"
#include "loopdevices/forms/VunEditorForm.h"
#include "objects/GroupMembers.h"
#include "objects/GroupPages.h"
#include "objects/ObjectTables.h"
#include "objects/SimpleGroups.h"
#include "objects/TimeControls.h"
#include "paneldb/access/KeypadUserInterface.h"
#include "paneldb/cpuimage/CabinetImages.h"
#include "paneldb/looptables/LoopBuilders.h"
#include "paneldb/run/WorkItems.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Schema.h"
#include "platform/helper/AsciiText.h"
#include "platform/helper/CodePage.h"
#include "platform/helper/Utf8.h"
#include "platform/ini/IniFile.h"
#include "workspace/InstallationSettings.h"
#include "workspace/ProjectParameterEditing.h"
#include "workspace/StartupRepairs.h"

namespace qor::apps {
namespace {

using namespace road;

constexpr const char* kLibraryPassword = "Lib1";

// Each row of `sql` on `alias`, its columns as texts.
std::vector<std::vector<std::string>> Rows(const char* alias, const std::string& sql) {
    std::vector<std::vector<std::string>> rows;
    db::Query q(alias, sql);
    q.OpenForEach([&] {
        std::vector<std::string> row;
        for (int i = 0; i < q.FieldCount(); ++i) row.push_back(q.Fields(i).AsString());
        rows.push_back(std::move(row));
    });
    return rows;
}

// The library's rows of `sql`, a code and its name each, as a list shows them.
std::vector<std::pair<int, std::string>> CodedNames(const std::string& sql) {
    std::vector<std::pair<int, std::string>> rows;
    for (const auto& r : Rows("TAV_GLOBAL", sql)) rows.emplace_back(std::stoi(r[0]), r[1]);
    return rows;
}

std::set<int> CatalogueTavIndexes() {
    std::set<int> known;
    for (const auto& r : Rows("TAV_GLOBAL", "SELECT \"Tav Index\" FROM \"DEV_TYPE.DB\""))
        known.insert(std::stoi(r[0]));
    return known;
}

// The rows of `sql` (first column a Tav Index, the others where it stands) whose index has no
// catalogue row, each as "DEV_TYPE.DB has no Tav Index n (<table>: <where>)".
std::vector<std::string> WithoutCatalogueRow(const char* alias, const std::string& table,
                                             const std::string& sql) {
    const std::set<int> known = CatalogueTavIndexes();
    std::vector<std::string> missing;
    for (const auto& r : Rows(alias, sql)) {
        if (r[0].empty() || known.count(std::stoi(r[0]))) continue;
        std::string where = table + ":";
        for (std::size_t i = 1; i < r.size(); ++i) where += " " + r[i];
        missing.push_back("DEV_TYPE.DB has no Tav Index " + r[0] + " (" + where + ")");
    }
    return missing;
}

// One group of every kind with the object labelled `member` in it, a time control, a command list and a
// logical output, each made by the routines of the object window's pages: the logic objects the
// comparison compares.
void AddEveryLogicObject(const std::string& member) {
    db::Query pick("TAV_WORK", "UPDATE \"OBJECT.DB\" SET \"Is Selected Flag\" = (\"Label Text\" = ?1)");
    pick.SetParam(1, member);
    pick.ExecSQL();
    auto market = core::TMarketPlaceDefinition::CreateDefault();
    market->LoadForProject();
    for (const objects::GroupKind& kind : objects::GroupKinds()) {
        SCOPED_TRACE(kind.name);
        const std::optional<int> address = objects::DetermineNewGroupAddress(kind);
        ASSERT_TRUE(address);
        const auto ccu =
            Rows("TAV_GLOBAL", "SELECT \"CCU Index\" FROM \"DEV_TYPE.DB\" WHERE \"Tav Index\" = " +
                                   std::to_string(kind.tavIndex));
        objects::CreateGroup(kind, *address, kind.tavIndex, ccu.empty() ? 0 : std::stoi(ccu[0][0]));
        objects::TGroupMembers members(kind, *address, objects::NewGroupLabel(kind, *address), *market);
        ASSERT_TRUE(members.ValidatePicks());
        EXPECT_EQ(members.AddPickedObjects().added, 1);
    }
    objects::TimeControlStore timeControls;
    objects::TimeControl tc;
    tc.number = timeControls.Count() + 1;  // as the time-control editor numbers a new one
    tc.hours = 1u << 8;
    tc.dates = 1u;
    tc.months = 0xFFFu;
    tc.weekdays = 0x7Fu;
    tc.duration = 60;
    std::string label = "TC_1";
    EXPECT_EQ(timeControls.Save(tc, "", label), objects::TimeControlSave::Saved);
    for (const objects::SimpleGroupKind* kind :
         {&objects::CommandListKind(), &objects::LogicalOutputKind()}) {
        objects::TSimpleGroupStore store(*kind);
        int address = store.FreeAddress().value_or(1);
        EXPECT_EQ(store.Save(address, address, false, "first", "ITEM_#"), objects::SimpleGroupSave::Saved);
    }
}

// The choices of a choice menu, those of its sub-menus in their place.
std::vector<QAction*> Choices(QMenu* menu) {
    std::vector<QAction*> choices;
    if (!menu) return choices;
    for (QAction* a : menu->actions()) {
        if (a->menu())
            for (QAction* sub : Choices(a->menu())) choices.push_back(sub);
        else
            choices.push_back(a);
    }
    return choices;
}

// The markets of the installation: name, "Market Place ID", the market's bit in the "Market Key" masks
// and its description.
struct ShippedMarket {
    std::string name;
    int id = 0;
    std::int64_t mask = 0;
    std::string description;
};
std::vector<ShippedMarket> ShippedMarkets() {
    std::vector<ShippedMarket> markets;
    for (const auto& r : Rows("TAV_GLOBAL",
                              "SELECT \"Market Place Name\", \"Market Place ID\", \"Device Bit\", "
                              "\"Description\" FROM \"MARKET.DB\" ORDER BY \"Market Place ID\""))
        markets.push_back({r[0], std::stoi(r[1]), std::int64_t{1} << (std::stoi(r[2]) - 1), r[3]});
    return markets;
}

// A language of the library as a market's row may speak of it: its primary language (LANGINFO.DB's
// "PrimaryLangID", the Windows numbering: 1 Arabic, 4 Chinese, 9 English, 12 French, 13 Hebrew), whether
// the panel writes it right to left (FONT.DB's "BiDi") and whether its code page is one of double-byte
// characters (its glyph sets).
struct LibraryLanguage {
    int lgid = 0, primary = 0, subLanguage = 0;
    std::string name;
    bool rightToLeft = false, doubleByte = false;
};
std::map<int, LibraryLanguage> LibraryLanguages() {
    std::set<std::string> doubleBytePages;
    for (const auto& r : Rows("TAV_MLS",
                              "SELECT DISTINCT c.\"CodePage_ID\" FROM \"CODEPAGE_LCD_GLYPHSETS.DB\" c, "
                              "\"GLYPHSETS.DB\" g WHERE g.\"ID\" = c.\"GlyphSet_ID\" AND "
                              "g.\"Character_Size\" = 2"))
        doubleBytePages.insert(r[0]);
    std::map<int, LibraryLanguage> languages;
    for (const auto& r :
         Rows("TAV_MLS",
              "SELECT l.\"LGID\", l.\"PrimaryLangID\", l.\"SubLang\", l.\"LanguageName\", l.\"CodePage\", "
              "CASE WHEN f.\"BiDi\" THEN 1 ELSE 0 END FROM \"LANGINFO.DB\" l LEFT JOIN "
              "\":TAV_GLOBAL:FONT.DB\" f ON f.\"LGID\" = l.\"LGID\""))
        languages[std::stoi(r[0])] = {std::stoi(r[0]), std::stoi(r[1]),
                                      std::stoi(r[2]), r[3],
                                      r[5] == "1",     doubleBytePages.count(r[4]) > 0};
    return languages;
}

// What the words of a market's name and description promise of its languages, and what a language list of
// the market (by LGID) does against them: each promise kept by a language of the list, a right-to-left or
// double-byte language only where the row speaks of such texts, and English (USA), which a project falls
// back on, everywhere. Empty when the list keeps to its row.
std::vector<std::string> LanguagesAgainstRow(const ShippedMarket& m, const std::set<int>& offered) {
    const std::map<int, LibraryLanguage> library = LibraryLanguages();
    const std::string said = helper::UpperAscii(m.name + " " + m.description);
    auto says = [&](const char* words) { return said.find(helper::UpperAscii(words)) != std::string::npos; };
    struct Promise {
        const char* words;
        const char* what;
        std::function<bool(const LibraryLanguage&)> keeps;
    };
    const auto primary = [](int id) { return [id](const LibraryLanguage& l) { return l.primary == id; }; };
    const Promise promises[] = {
        {"China", "Chinese", primary(4)},
        {"Middle East", "Arabic", primary(1)},
        {"Gulf", "Arabic", primary(1)},
        {"Canad", "French", primary(12)},
        {"Australia", "English (Australia)",
         [](const LibraryLanguage& l) { return l.primary == 9 && l.subLanguage == 3; }},
        {"Europe", "language of Europe besides English",
         [](const LibraryLanguage& l) { return l.primary != 9; }},
        {"right-to-left", "right-to-left language", [](const LibraryLanguage& l) { return l.rightToLeft; }},
        {"double-byte", "language of double-byte characters",
         [](const LibraryLanguage& l) { return l.doubleByte; }},
    };
    std::vector<std::string> wrong;
    const std::string where = m.name + " (\"" + m.description + "\")";
    for (const Promise& p : promises) {
        if (!says(p.words)) continue;
        bool kept = false;
        for (int lgid : offered)
            if (auto l = library.find(lgid); l != library.end()) kept = kept || p.keeps(l->second);
        if (!kept) wrong.push_back(where + " offers no " + p.what);
    }
    if (!offered.count(workspace::kEnglishUsaLGID)) wrong.push_back(where + " does not offer English (USA)");
    for (int lgid : offered) {
        const auto l = library.find(lgid);
        if (l == library.end()) {
            wrong.push_back(where + " offers the language " + std::to_string(lgid) +
                            ", which LANGINFO.DB has not");
            continue;
        }
        if (l->second.rightToLeft && !says("right-to-left"))
            wrong.push_back(where + " offers " + l->second.name + ", written right to left");
        if (l->second.doubleByte && !says("double-byte"))
            wrong.push_back(where + " offers " + l->second.name + ", of double-byte characters");
    }
    return wrong;
}

// The languages MARKET_LANGUAGES.DB lists for a market.
std::set<int> ListedLanguages(int marketId) {
    std::set<int> listed;
    for (const auto& r :
         Rows("TAV_MLS", "SELECT \"LGID\" FROM \"MARKET_LANGUAGES.DB\" WHERE \"Marketplace_ID\" = " +
                             std::to_string(marketId)))
        listed.insert(std::stoi(r[0]));
    return listed;
}

// The application-code releases a module type may run in a market, oldest first: those of its firmware
// family that its hardware runs and the market may use.
std::vector<std::string> ReleasesFor(const std::string& dovType, std::int64_t marketMask) {
    std::unique_ptr<db::Table> mversion, dovTypes, compat;
    core::TVersionControl().SetCompatibilityFilter(mversion, dovType, dovTypes, compat);
    std::vector<std::string> releases;
    for (mversion->First(); !mversion->Eof(); mversion->Next())
        if (mversion->FieldByName("Market Key").AsInteger() & marketMask)
            releases.push_back(mversion->FieldByName("Version").AsString());
    return releases;
}

// The character `code` stands for in code page `codePage` (0: the standard page, printable ASCII), as
// UTF-8; none where the page holds no printable character: what a text in that code page may hold there.
std::optional<std::string> CharacterOf(int codePage, int code) {
    if (codePage == core::kStandardCodePageID)
        return code >= 0x20 && code <= 0x7E
                   ? std::optional<std::string>(std::string(1, static_cast<char>(code)))
                   : std::nullopt;
    std::string bytes;
    if (code > 0xFF) bytes.push_back(static_cast<char>(code >> 8));
    bytes.push_back(static_cast<char>(code & 0xFF));
    std::string utf8;
    try {
        utf8 = helper::DecodeFromCodePage(bytes, helper::IconvCodePageName(static_cast<unsigned>(codePage)));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (helper::Utf8Length(utf8) != 1) return std::nullopt;
    const std::optional<char32_t> c = helper::DecodeUtf8At(utf8, 0);
    if (!c || *c < 0x20 || (*c >= 0x7F && *c < 0xA0)) return std::nullopt;
    return utf8;
}

// Every code a text in the code page may hold, with its character: the single bytes, and for a code page
// of double-byte characters (936) every lead and trail byte pair.
std::map<int, std::string> CharactersOf(int codePage) {
    std::map<int, std::string> characters;
    auto add = [&](int code) {
        if (auto c = CharacterOf(codePage, code)) characters.emplace(code, *c);
    };
    for (int code = 0x20; code <= 0xFF; ++code) add(code);
    if (codePage == 936)
        for (int lead = 0x81; lead <= 0xFE; ++lead)
            for (int trail = 0x40; trail <= 0xFE; ++trail) add(lead * 256 + trail);
    return characters;
}

class ShippedLibraryTest : public ProgramTest {};

// The types an Add window of the Corvel editor (`window`, the page shown) offers in its first column.
std::vector<std::string> AddWindowTypes(ui::ScriptedPrompt& prompt, loopdevices::TfmLPCCfg& loops,
                                        const char* window) {
    std::vector<std::string> types;
    prompt.ExpectModal(window, [&types](ui::IModalForm& f) {
        auto& d = dynamic_cast<loopdevices::TAddDevicesForm&>(f);
        d.CellClick(1, 1);
        for (QAction* a : Choices(d.choiceMenu)) types.push_back(a->text().toStdString());
        return ModalResult::Cancel;
    });
    loops.btnAdd->click();
    prompt.VerifyDone();
    return types;
}

// One device of `type` added through that Add window, with what the type comes with.
void AddOneOfType(ui::ScriptedPrompt& prompt, loopdevices::TfmLPCCfg& loops, const char* window,
                  const std::string& type) {
    prompt.ExpectModal(window, [type](ui::IModalForm& f) {
        auto& d = dynamic_cast<loopdevices::TAddDevicesForm&>(f);
        d.seQuantity->SetValue(1);
        d.CellClick(1, 1);
        for (QAction* a : Choices(d.choiceMenu))
            if (a->text().toStdString() == type) a->trigger();
        d.btnOK->click();
        return d.result() == QDialog::Accepted ? ModalResult::OK : ModalResult::Cancel;
    });
    loops.btnAdd->click();
    prompt.VerifyDone();
}

// The library's own tables hand out device types too: modules, pseudo points, loop-device models and the
// keywords of the rule language. Each names a type of the catalogue, by number and, where it names one,
// by the catalogue's name for that number.
TEST_F(ShippedLibraryTest, TheLibraryNamesOnlyDeviceTypesOfTheCatalogue) {
    ProgramInstallation installation;
    Program p(installation);  // the program names the installation's library as it starts
    std::vector<std::string> missing;
    const std::pair<const char*, const char*> sources[] = {
        {"DOVTYPE.DB", "SELECT \"Tav Index\", \"DOV Type\" FROM \"DOVTYPE.DB\""},
        {"Pseudo.DB", "SELECT \"Tav Index\", \"DOV Type\", \"Pseudo Point ID\" FROM \"Pseudo.DB\""},
        {"Model.DB", "SELECT \"DefaultTavIndex\", \"Model\" FROM \"Model.DB\""},
        {"VunBehavior.DB", "SELECT \"TavIndex\", \"ModelID\" FROM \"VunBehavior.DB\""},
        {"TOLKMODELDEFS.DB", "SELECT \"DefaultTavIndex\", \"ModelID\" FROM \"TOLKMODELDEFS.DB\""},
        {"TOLKMODELBEHAVIOR.DB", "SELECT \"TavIndex\", \"ModelClassID\" FROM \"TOLKMODELBEHAVIOR.DB\""},
        {"INPSTATE.DB", "SELECT \"Tav Index\", \"Event Type\", \"Device Type\" FROM \"INPSTATE.DB\""},
        {"OCOMMAND.DB", "SELECT \"Tav Index\", \"Tav Command\", \"Device Type\" FROM \"OCOMMAND.DB\""}};
    for (const auto& [table, sql] : sources)
        for (std::string& m : WithoutCatalogueRow("TAV_GLOBAL", table, sql)) missing.push_back(std::move(m));
    // A keyword row that names its device type names the catalogue's type of its number; a group of rows
    // (GENSMOKE) names several.
    for (const char* table : {"INPSTATE.DB", "OCOMMAND.DB"})
        for (const auto& r :
             Rows("TAV_GLOBAL", std::string("SELECT k.\"Device Type\", k.\"Tav Index\" FROM \"") + table +
                                    "\" k WHERE k.\"Device Type\" <> '' AND k.\"Device Type\" <> 'GENSMOKE' "
                                    "AND NOT EXISTS (SELECT 1 FROM \"DEV_TYPE.DB\" d WHERE d.\"Tav Index\" = "
                                    "k.\"Tav Index\" AND d.\"Device Type\" = k.\"Device Type\")"))
            missing.push_back(std::string("DEV_TYPE.DB has no row ") + r[1] + " " + r[0] + " (" + table +
                              ")");
    // The Corvel modules' device types by name.
    for (const char* table : {"XCHECK.DB", "XCHECK2.DB"})
        for (const auto& r :
             Rows("TAV_GLOBAL", std::string("SELECT DISTINCT x.\"Device Type\" FROM \"") + table +
                                    "\" x WHERE NOT EXISTS (SELECT 1 FROM \"DEV_TYPE.DB\" d "
                                    "WHERE d.\"Device Type\" = x.\"Device Type\")"))
            missing.push_back("DEV_TYPE.DB has no Device Type " + r[0] + " (" + table + ")");
    EXPECT_EQ(missing, std::vector<std::string>{});
}

// The program's catalogue of object kinds and the library's device types agree: each named kind is the
// catalogue row of its name.
TEST_F(ShippedLibraryTest, EachNamedObjectKindIsTheLibrarysDeviceTypeOfItsName) {
    ProgramInstallation installation;
    Program p(installation);
    namespace k = core::objectkind;
    const std::pair<int, const char*> kinds[] = {{k::kNone, "NONE"},
                                                 {k::kPull, "PULL"},
                                                 {k::kHeat, "HEAT"},
                                                 {k::kSupervisoryDuct, "SUPV DUCT"},
                                                 {k::kVisible, "VISIBLE"},
                                                 {k::kDamperControl, "DAMPER CONTROL"},
                                                 {k::kDoorControl, "DOOR CONTROL"},
                                                 {k::kFanControl, "FAN CONTROL"},
                                                 {k::kDoorMotor, "DOOR MOTOR"},
                                                 {k::kSwitchLedDisplay, "12SW/24LED"},
                                                 {k::kCpu, "Q-CPU"},
                                                 {k::kFirePhoneUnit, "Q-GROD"},
                                                 {k::kPowerSupply, "Q-PS/M"},
                                                 {k::kOutputModule, "Q-OPS"},
                                                 {k::kZoneCard, "Q-IDC8/4"},
                                                 {k::kCpu3, "Q-CPU3"},
                                                 {k::kAccessController, "Q-KEL"},
                                                 {k::kFrelLoopController, "Q-FREL"},
                                                 {k::kVundLoopController, "Q-VUND"},
                                                 {k::kVunsLoopController, "Q-VUNS"},
                                                 {k::kAnnunciatorCpu, "Q-ANNCPU"},
                                                 {k::kCpu1, "Q-CPU1"},
                                                 {k::kFourthAccessInput, "ACCESS INPUT 4"},
                                                 {k::kFifthAccessInput, "ACCESS INPUT 5"},
                                                 {k::kPhoto, "PHOTO"},
                                                 {k::kIon, "ION"},
                                                 {k::kSmoke, "SMOKE"},
                                                 {k::kSmokeVerify, "SMOKEVFY"},
                                                 {k::kMonitor, "MONITOR"},
                                                 {k::kInput, "INPUT"},
                                                 {k::kQuilLoopController1, "Q-QUIL1"},
                                                 {k::kFrelLoopController1, "Q-FREL1"},
                                                 {k::kTolkLoopController1, "Q-TOLK1"},
                                                 {k::kTolkLoopController, "Q-TOLK"},
                                                 {k::kThirdAccessInput, "ACCESS INPUT 3"},
                                                 {k::kPhotoCo, "PHOTO/CO"},
                                                 {k::kDuctSmoke, "DUCT SMOKE"},
                                                 {k::kLed, "LED"},
                                                 {k::kIsolator, "ISOLATOR"},
                                                 {k::kIsolatorOutput, "ISOLATOR OUTPUT"},
                                                 {k::kRelay, "RELAY"},
                                                 {k::kControl, "CONTROL"},
                                                 {k::kMulQ, "Q-MULQ"},
                                                 {k::kDisplay, "Q-LCD"},
                                                 {k::kAmplifier, "AMPLIFIER"},
                                                 {k::kAudioSource, "Q-HEB"},
                                                 {k::kDialer, "DIALER"},
                                                 {k::kLoopController, "Q-QUIL"},
                                                 {k::kLargeDisplay, "Q-LCDXL"},
                                                 {k::kLargeDisplay2, "Q-LCDXL"},
                                                 {k::kAnd, "AND"},
                                                 {k::kCheckIn, "CHECKIN"},
                                                 {k::kGuardPatrol, "GUARDPATROL"},
                                                 {k::kMatrix, "MATRIX"},
                                                 {k::kService, "SERVICEGROUP"},
                                                 {k::kZone, "ZONE"},
                                                 {k::kTimeControl, "TIME CONTROL"},
                                                 {k::kText, "TEXT"},
                                                 {k::kPartition, "PARTITION"},
                                                 {k::kCommandList, "COMMAND LIST"},
                                                 {k::kLogicalOutput, "LOGICAL OUTPUT"},
                                                 {k::kCardReader, "CARD READER"},
                                                 {k::kDialerAccount, "DIALER ACCOUNT"},
                                                 {k::kCompany, "COMPANY"},
                                                 {k::kKeypadDisplay, "KEYPAD DISPLAY"},
                                                 {k::kFirstAccessInput, "ACCESS INPUT 1"},
                                                 {k::kSecondAccessInput, "ACCESS INPUT 2"},
                                                 {k::kLastAccessInput, "ACCESS INPUT 6"},
                                                 {k::kMessage, "MSG"},
                                                 {k::kKey, "KEY"},
                                                 {k::kPseudoPoint, "PSEUDO POINT"},
                                                 {k::kInterlock, "INTERLOCK"},
                                                 {k::kInterlockFeedback, "INTERLOCKFEEDBACK"},
                                                 {k::kAcPowerMonitor, "AC POWER MONITOR"},
                                                 {k::kMonitorZone, "MONITOR ZONE"}};
    for (const auto& [kind, name] : kinds) {
        const auto names = Rows("TAV_GLOBAL",
                                "SELECT DISTINCT \"Device Type\" FROM \"DEV_TYPE.DB\" WHERE "
                                "\"Tav Index\" = " +
                                    std::to_string(kind));
        EXPECT_TRUE(std::any_of(names.begin(), names.end(), [&](const auto& r) { return r[0] == name; }))
            << kind << " is not " << name;
    }
    // The kinds named for what the program does with them have no row of the library: one that gains a row
    // is named after it instead.
    for (const int kind :
         {k::kPlainOutput, k::kCheckInDevice, k::kGuardPatrolDevice, k::kControlVariant, k::kIsolatorVariant,
          k::kStandaloneAlarmOutput, k::kCommonAlarmOutput, k::kCommonMonitorOutput, k::kCommonTroubleOutput,
          k::kCommonSprinklerSupervisoryOutput, k::kDrillOutput, k::kSounder, k::kInterlockedSwitchDisplay,
          k::kGroupAudibleOutput, k::kGroupVisibleOutput, k::kNonSilenceableCommonAlarmOutput,
          k::kNonSilenceableCommonMonitorOutput, k::kNonSilenceableCommonTroubleOutput,
          k::kNonSilenceableCommonSprinklerSupervisoryOutput})
        EXPECT_EQ(Rows("TAV_GLOBAL", "SELECT \"Device Type\" FROM \"DEV_TYPE.DB\" WHERE \"Tav Index\" = " +
                                         std::to_string(kind)),
                  std::vector<std::vector<std::string>>{})
            << kind;
}

// Every device type the Corvel editor's Add Modules window offers comes with a model to choose, and every
// personality of those models with its text: a row of that window is filled in by choosing.
TEST_F(ShippedLibraryTest, EveryCorvelModuleTypeHasAModelAndEveryPersonalityItsText) {
    ProgramInstallation installation;
    Program p(installation);  // the program names the installation's library as it starts
    std::vector<std::string> missing;
    for (const auto& r :
         Rows("TAV_GLOBAL",
              "SELECT DISTINCT d.\"Device Type\" FROM \"DEV_TYPE.DB\" d WHERE d.\"Use As Module\" "
              "AND NOT EXISTS (SELECT 1 FROM \"XCHECK.DB\" x WHERE x.\"Device Type\" = "
              "d.\"Device Type\" AND (x.\"Model\" IN (SELECT \"Model\" FROM \"MODTYPE.DB\") OR "
              "x.\"Model\" IN (SELECT \"Model\" FROM \"SENSTYPE.DB\")))"))
        missing.push_back("XCHECK.DB has no model of MODTYPE.DB for Device Type " + r[0]);
    for (const auto& r :
         Rows("TAV_GLOBAL",
              "SELECT DISTINCT x.\"Personality Code\", x.\"Device Type\" FROM \"XCHECK.DB\" x WHERE NOT "
              "EXISTS "
              "(SELECT 1 FROM \"Personal.DB\" p WHERE p.\"Personality Code\" = x.\"Personality Code\")"))
        missing.push_back("Personal.DB has no Personality Code " + r[0] + " (XCHECK.DB: " + r[1] + ")");
    EXPECT_EQ(missing, std::vector<std::string>{});
}

// The Corvel editor with one detector of every model and one module of every device type its Add windows
// offer: every cell it fills from a value list of the library shows that list's text, never a bare code,
// and the market lets the alarm verification be set.
TEST_F(ShippedLibraryTest, EveryCorvelDeviceShowsItsValuesAsTexts) {
    ProgramInstallation installation;
    Program p(installation);
    auto* cabinets = NewProjectWithLoops(prompt, p, "CODES", kLibraryPassword);
    ASSERT_NE(cabinets, nullptr);
    WithDetectors(prompt, *cabinets, 4, [&](loopdevices::TfmLPCCfg& editor) {
        auto* loops = &editor;
        // The market lets alarm verification be set: its longest verification time is above none.
        EXPECT_GT(loops->seAlarmVfy->MaxValue(), 0) << "MARKET.DB \"Max Vfy Time\" of the project's market";
        auto offered = [this, loops](const char* window, int column) {
            std::vector<std::string> choices;
            prompt.ExpectModal(window, [&choices, column](ui::IModalForm& f) {
                auto& d = dynamic_cast<loopdevices::TAddDevicesForm&>(f);
                d.CellClick(1, column);
                for (QAction* a : Choices(d.choiceMenu)) choices.push_back(a->text().toStdString());
                return ModalResult::Cancel;
            });
            loops->btnAdd->click();
            prompt.VerifyDone();
            return choices;
        };
        const std::vector<std::string> models = offered("TAddSensors", 2);
        ASSERT_FALSE(models.empty());
        for (const std::string& model : models) {
            SCOPED_TRACE(model);
            AddDetectors(prompt, *loops, 1, model);
        }
        loops->ShowPage(2);
        const std::vector<std::string> types = offered("TAddModules", 1);
        ASSERT_FALSE(types.empty());
        for (const std::string& type : types) {
            SCOPED_TRACE(type);
            prompt.ExpectModal("TAddModules", [type](ui::IModalForm& f) {
                auto& d = dynamic_cast<loopdevices::TAddDevicesForm&>(f);
                d.seQuantity->SetValue(1);
                d.CellClick(1, 1);
                for (QAction* a : Choices(d.choiceMenu))
                    if (a->text().toStdString() == type) a->trigger();
                for (int column : {2, 3}) {
                    QMenu* before = d.choiceMenu;
                    d.CellClick(1, column);
                    // A column already filled by the choice before offers nothing new.
                    if (d.choiceMenu != before && !Choices(d.choiceMenu).empty())
                        Choices(d.choiceMenu).front()->trigger();
                }
                d.btnOK->click();
                return d.result() == QDialog::Accepted ? ModalResult::OK : ModalResult::Cancel;
            });
            loops->btnAdd->click();
            prompt.VerifyDone();
        }
        // The columns each page fills from a value list.
        const std::pair<int, std::vector<std::string>> looked[] = {
            {1,
             {"DeviceType", "Base Description", "Sensitivity Description", "Alt Sensitivity Description",
              "Alm Vfy Description", "Alt Alm Vfy Description", "Pre Alarm Description",
              "Alt Pre Alarm Description"}},
            {2, {"Device Type", "Personality Description", "DelayDescription"}}};
        std::vector<std::string> bare;
        for (const auto& [page, columns] : looked) {
            core::TQorColorStringGrid* grid = loops->Grid(page);
            EXPECT_GT(grid->rowCount(), 1) << "page " << page;
            for (const std::string& field : columns) {
                const int column = loops->Column(page, field);
                if (column < 0) continue;  // a column this card does not show
                for (int row = 1; row < grid->rowCount(); ++row) {
                    const std::string text = grid->Cell(column, row);
                    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos)
                        bare.push_back(field + " of " + grid->Cell(loops->Column(page, "Model"), row) +
                                       " shows " + text);
                }
            }
        }
        EXPECT_EQ(bare, std::vector<std::string>{});
    });
}

// A device added in the Corvel editor is of the kind its model is described as in the library, with the
// sensitivity that kind has: each detector type chosen in Add Detectors by its description, as the user
// chooses it, and each module type of Add Modules with the model and personality it comes with (both
// addresses of a dual module). A model whose description names no kind the check knows is named too, so
// that a model added later is held to the same.
TEST_F(ShippedLibraryTest, EveryCorvelDeviceIsOfTheKindItsModelIsDescribedAs) {
    ProgramInstallation installation;
    Program p(installation);
    auto* cabinets = NewProjectWithLoops(prompt, p, "KINDS", kLibraryPassword);
    ASSERT_NE(cabinets, nullptr);
    std::map<std::string, std::string> described;  // model -> description
    for (const auto& r : Rows("TAV_GLOBAL",
                              "SELECT \"Model\", \"Model Description\" FROM \"SENSTYPE.DB\" UNION "
                              "SELECT \"Model\", \"Model Description\" FROM \"MODTYPE.DB\""))
        described[r[0]] = helper::UpperAscii(r[1]);
    const auto names = [&](const std::string& model, std::initializer_list<const char*> words) {
        for (const char* w : words)
            if (described[model].find(w) != std::string::npos) return true;
        return false;
    };
    std::vector<std::string> wrong;
    WithDetectors(prompt, *cabinets, 4, [&](loopdevices::TfmLPCCfg& loops) {
        const std::vector<std::string> types = AddWindowTypes(prompt, loops, "TAddSensors");
        ASSERT_FALSE(types.empty());
        for (const std::string& type : types) AddOneOfType(prompt, loops, "TAddSensors", type);
        core::TQorColorStringGrid* detectors = loops.Grid(1);
        EXPECT_EQ(detectors->rowCount() - 1, static_cast<int>(types.size()));
        for (int row = 1; row < detectors->rowCount(); ++row) {
            const std::string model = detectors->Cell(loops.Column(1, "Model"), row);
            const std::string type = detectors->Cell(loops.Column(1, "DeviceType"), row);
            const std::string sensitivity = detectors->Cell(loops.Column(1, "Sensitivity Description"), row);
            const std::string what =
                model + " (" + described[model] + ") is " + type + ", sensitivity " + sensitivity;
            if (names(model, {"HEAT"})) {
                if (type != "HEAT" || sensitivity != "None") wrong.push_back(what);
            } else if (names(model, {"ISOLATOR"})) {
                if (type != "ISOLATOR" || sensitivity != "None") wrong.push_back(what);
            } else if (names(model, {"SMOKE", "PHOTO", "ION", "DUCT"})) {
                if (type.rfind("SMOKE", 0) != 0 || sensitivity.empty() || sensitivity == "None")
                    wrong.push_back(what);
            } else {
                wrong.push_back(what + ": its description names no kind of detector");
            }
        }

        loops.ShowPage(2);
        const std::vector<std::string> moduleTypes = AddWindowTypes(prompt, loops, "TAddModules");
        ASSERT_FALSE(moduleTypes.empty());
        for (const std::string& type : moduleTypes) AddOneOfType(prompt, loops, "TAddModules", type);
    });
    // Every module row, a dual module's second address included: an output type on a model described as
    // one that controls, an input type on one that monitors or takes inputs.
    for (const auto& r :
         Rows("TAV_WORK",
              "SELECT m.\"Model\", t.\"Device Type\", t.\"Device Class\" FROM \"MODULE.DB\" m "
              "LEFT JOIN \":TAV_GLOBAL:DEV_TYPE.DB\" t ON t.\"Tav Index\" = m.\"Tav Index\" AND "
              "t.\"CCU Index\" = m.\"CCU Index\" ORDER BY m.\"Device Address\"")) {
        const bool output = r[2] == "Output";
        const bool inputs = names(r[0], {"MONITOR", "INPUT"}),
                   outputs = names(r[0], {"CONTROL", "RELAY", "OUTPUT"});
        const std::string what = r[0] + " (" + described[r[0]] + ") is " + r[1] + " of the class " + r[2];
        if (!inputs && !outputs)
            wrong.push_back(what + ": its description names no kind of module");
        else if ((output && !outputs) || (!output && !inputs))
            wrong.push_back(what);
    }
    EXPECT_EQ(wrong, std::vector<std::string>{});
}

// What the words of a model's description say it is, as the library check reads them.
struct DescribedKind {
    bool heat = false, smoke = false, isolator = false;  // a detector's
    bool input = false, output = false;                  // a module address's
    bool Named() const { return heat || smoke || isolator || input || output; }
};
DescribedKind KindOfWords(const std::string& description) {
    const std::string said = helper::UpperAscii(description);
    const auto names = [&](std::initializer_list<const char*> words) {
        for (const char* w : words)
            if (said.find(w) != std::string::npos) return true;
        return false;
    };
    DescribedKind k;
    k.heat = names({"HEAT"});
    k.smoke = names({"SMOKE", "PHOTO", "ION", "DUCT", "MULTI"});
    k.isolator = names({"ISOLATOR"});
    k.input = names({"MONITOR", "INPUT", "ZONE"});
    k.output = names({"CONTROL", "RELAY", "OUTPUT", "SOUNDER"});
    return k;
}

// The device types of a detector, whatever its kind: none of them is a module address's.
bool IsDetectorType(const std::string& type) {
    for (const char* t : {"SMOKE", "SMOKEVFY", "PHOTO", "ION", "PHOTO/CO", "DUCT SMOKE", "HEAT"})
        if (type == t) return true;
    return false;
}

// What is wrong with a detector of `model` (`kind` of its description) that the editor made of type `type`,
// class `cls` and sensitivity `sensitivity` (0 none; none where the family keeps it among the device's
// properties): empty when nothing.
std::string DetectorFault(const DescribedKind& kind, const std::string& type, const std::string& cls,
                          std::optional<long long> sensitivity) {
    if (!kind.heat && !kind.smoke && !kind.isolator) return "its description names no kind of detector";
    if (type.empty()) return "its device type is not in the catalogue under its CCU Index";
    const bool smokeType = IsDetectorType(type) && type != "HEAT";
    if (type == "HEAT") {
        if (!kind.heat) return "it is HEAT";
        if (sensitivity && *sensitivity != 0) return "a heat detector with a sensitivity";
    } else if (type == "ISOLATOR") {
        if (!kind.isolator) return "it is ISOLATOR";
    } else if (smokeType) {
        if (!kind.smoke) return "it is " + type;
        if (sensitivity && *sensitivity <= 0) return "a smoke detector without a sensitivity";
    } else {
        return "it is " + type + ", no detector's type";
    }
    if (cls != "Alarm" && type != "ISOLATOR") return "of the class " + cls;
    return {};
}

// What is wrong with a module address of `kind` that the editor made of type `type` and class `cls`. An input
// may watch a zone of conventional smoke detectors (SMOKE, SMOKEVFY); no module is a detector of another
// type.
std::string ModuleFault(const DescribedKind& kind, const std::string& type, const std::string& cls) {
    if (!kind.input && !kind.output && !kind.smoke) return "its description names no kind of module";
    if (type.empty()) return "its device type is not in the catalogue under its CCU Index";
    if (type == "SMOKE" || type == "SMOKEVFY")
        return kind.input || kind.smoke ? std::string() : "it is the smoke zone " + type;
    if (IsDetectorType(type)) return "it is the detector type " + type;
    if (cls == "Output") return kind.output ? std::string() : "it is the output " + type;
    return kind.input ? std::string() : "it is the input " + type + " of the class " + cls;
}

// The user of an editor who, asked whether a device placed where others lie takes their place, has it placed
// at the free addresses the editor offers instead; every other question goes to the scripted user.
class PlacingElsewhereUser final : public ui::ForwardingPrompt {
  public:
    using ForwardingPrompt::ForwardingPrompt;
    ModalResult MessageDlg(const std::string& text, ui::MsgKind kind, ui::MsgButton buttons,
                           ui::MsgButton defaultButton) override {
        if (text.find("will result in the removal of the following device") != std::string::npos)
            return ModalResult::Retry;
        return ForwardingPrompt::MessageDlg(text, kind, buttons, defaultButton);
    }
};

// Every device of every family in every market that has it: a project in each market of the installation
// with a controller of each family its cabinet window offers, and in each controller's editor one device of
// every model (every type, in the Corvel editor, whose windows add by type) the editor offers there, as it
// comes: each device's type and class are those its model's description names, a detector's sensitivity that
// of its kind, and its code the catalogue's (its type under its CCU Index; a module's personality one of its
// list). Every model of the library is met in a market, but those its own rows keep out of every new project.
TEST_F(ShippedLibraryTest, EveryDeviceOfEveryFamilyInEveryMarketIsOfTheKindItsModelIsDescribedAs) {
    ProgramInstallation installation;
    std::vector<ShippedMarket> markets;
    {
        Program first(installation);
        markets = ShippedMarkets();
    }
    ASSERT_EQ(markets.size(), 10u);
    namespace col = loopdevices::tolkcol;
    using loopdevices::TolkGrid;
    std::vector<std::string> wrong;
    std::set<std::string> met;  // "family:model"
    for (const ShippedMarket& m : markets) {
        SCOPED_TRACE(m.name);
        Program p(installation);
        auto* cabinets =
            NewProjectModulesPage(prompt, p, "KINDS" + std::to_string(m.id), kLibraryPassword, m.name);
        ASSERT_NE(cabinets, nullptr);
        // A controller of each family the market's cabinets take.
        std::map<int, std::string> controllers;
        for (const auto& [slot, type] : std::vector<std::pair<int, std::string>>{
                 {4, "Q-FREL"}, {5, "Q-TOLK"}, {6, "Q-TOLK1"}, {7, "Q-VUND"}}) {
            SelectSlot(*cabinets, slot);
            if (cabinets->cbDOVType->findData(QString::fromStdString(type)) < 0) continue;
            Place(*cabinets, slot, type, "LOOP_" + std::to_string(slot));
            prompt.VerifyDone();
            controllers[slot] = type;
        }
        ASSERT_TRUE(controllers.count(4) && controllers.count(5)) << "the Corvel and analog controllers";

        // The Corvel controller: one device of each type its Add windows offer, with the model it comes with;
        // a type offered without a model to fill its row is named.
        const auto addOne = [&](loopdevices::TfmLPCCfg& loops, const char* window, const std::string& type) {
            prompt.ExpectModal(window, [&](ui::IModalForm& f) {
                auto& d = dynamic_cast<loopdevices::TAddDevicesForm&>(f);
                d.seQuantity->SetValue(1);
                d.CellClick(1, 1);
                for (QAction* a : Choices(d.choiceMenu))
                    if (a->text().toStdString() == type) a->trigger();
                if (d.grid->Cell(2, 1).empty()) {
                    wrong.push_back(m.name + ": the Corvel type " + type + " comes with no model");
                    d.btnCancel->click();
                    return ModalResult::Cancel;
                }
                d.btnOK->click();
                return d.result() == QDialog::Accepted ? ModalResult::OK : ModalResult::Cancel;
            });
            loops.btnAdd->click();
            prompt.VerifyDone();
        };
        WithDetectors(prompt, *cabinets, 4, [&](loopdevices::TfmLPCCfg& loops) {
            for (const std::string& type : AddWindowTypes(prompt, loops, "TAddSensors"))
                addOne(loops, "TAddSensors", type);
            loops.ShowPage(2);
            for (const std::string& type : AddWindowTypes(prompt, loops, "TAddModules"))
                addOne(loops, "TAddModules", type);
        });
        // The analog controllers: on each page, one device of every model offered, each on the next free row.
        for (int slot : {5, 6}) {
            if (!controllers.count(slot)) continue;
            WithModuleWindow(prompt, *cabinets, slot, "TfmVelsor", [&](ui::IModalForm& f) {
                auto& d = dynamic_cast<loopdevices::TfmVelsor&>(f);
                PlacingElsewhereUser placing(ui::Prompt());
                ui::ScopedPrompt scoped(placing);
                d.show();
                for (TolkGrid grid : {TolkGrid::Sensors, TolkGrid::Modules}) {
                    d.ShowPage(grid == TolkGrid::Sensors ? 1 : 2);
                    Settle();
                    d.SelectCell(grid, 1, col::kModel);
                    std::vector<std::string> models;
                    if (QComboBox* list = d.CellList(grid))
                        for (int i = 0; i < list->count(); ++i)
                            if (!list->itemText(i).trimmed().isEmpty())
                                models.push_back(list->itemText(i).toStdString());
                    EXPECT_FALSE(models.empty());
                    int row = 1;
                    for (const std::string& model : models) {
                        while (row <= loopdevices::kTolkRows && d.Editor().InUse(grid, row)) ++row;
                        if (row > loopdevices::kTolkRows) break;
                        d.SelectCell(grid, row, col::kModel);
                        d.ChooseInCell(grid, model);
                    }
                }
                d.btnOK->click();
                return static_cast<ModalResult>(d.result());
            });
        }
        // The Vun controller, where the market offers it: one device of every model on loop 1.
        if (controllers.count(7)) {
            WithModuleWindow(prompt, *cabinets, 7, "TfmVunSensor", [&](ui::IModalForm& f) {
                auto& vun = dynamic_cast<loopdevices::TfmVunSensor&>(f);
                PlacingElsewhereUser placing(ui::Prompt());
                ui::ScopedPrompt scoped(placing);
                vun.show();
                vun.ShowPage(1);
                Settle();
                vun.SelectCell(1, 1, 3);
                std::vector<std::string> models;
                for (int i = 0; i < vun.cbLoopList[0]->count(); ++i)
                    if (!vun.cbLoopList[0]->itemText(i).trimmed().isEmpty())
                        models.push_back(vun.cbLoopList[0]->itemText(i).toStdString());
                EXPECT_FALSE(models.empty());
                const int rows = vun.gridLoop[0]->rowCount() - 1;
                int row = 1;
                for (const std::string& model : models) {
                    while (row <= rows && !vun.gridLoop[0]->Cell(3, row).empty()) ++row;
                    if (row > rows) break;
                    vun.SelectCell(1, row, 3);
                    vun.ChooseInLoopList(1, model);
                }
                vun.btbnOK->click();
                return static_cast<ModalResult>(vun.result());
            });
        }
        cabinets->btnCabCfgClose->click();
        Settle();
        prompt.VerifyDone();

        const auto family = [](const std::string& slot) { return slot == "4" ? "Corvel" : "analog"; };
        // The detectors of the Corvel and analog controllers.
        for (const auto& r : Rows("TAV_WORK",
                                  "SELECT s.\"Slot Position\", s.\"Model\", COALESCE(t.\"Device Type\", ''), "
                                  "COALESCE(t.\"Device Class\", ''), COALESCE(s.\"Sensitivity\", 0), "
                                  "COALESCE(d.\"Model Description\", '') FROM \"SENSOR.DB\" s LEFT JOIN "
                                  "\":TAV_GLOBAL:DEV_TYPE.DB\" t ON t.\"Tav Index\" = s.\"Tav Index\" AND "
                                  "t.\"CCU Index\" = s.\"CCU Index\" LEFT JOIN \":TAV_GLOBAL:SENSTYPE.DB\" d "
                                  "ON d.\"Model\" = s.\"Model\" WHERE s.\"Cabinet Number\" = 1")) {
            met.insert(family(r[0]) + std::string(":") + r[1]);
            const std::string fault = DetectorFault(KindOfWords(r[5]), r[2], r[3], std::stoll(r[4]));
            if (!fault.empty())
                wrong.push_back(m.name + ": detector " + r[1] + " (" + r[5] + ") is " + r[2] + ": " + fault);
        }
        // Their module addresses, with the personality each has.
        for (const auto& r :
             Rows("TAV_WORK",
                  "SELECT m.\"Slot Position\", m.\"Model\", COALESCE(t.\"Device Type\", ''), "
                  "COALESCE(t.\"Device Class\", ''), COALESCE(d.\"Model Description\", ''), "
                  "COALESCE(m.\"Tav Index\", 0), COALESCE(m.\"Personality Code\", '') FROM "
                  "\"MODULE.DB\" m LEFT JOIN \":TAV_GLOBAL:DEV_TYPE.DB\" t ON t.\"Tav Index\" = "
                  "m.\"Tav Index\" AND t.\"CCU Index\" = m.\"CCU Index\" LEFT JOIN "
                  "\":TAV_GLOBAL:MODTYPE.DB\" d ON d.\"Model\" = m.\"Model\" WHERE "
                  "m.\"Cabinet Number\" = 1")) {
            met.insert(family(r[0]) + std::string(":") + r[1]);
            std::string fault = ModuleFault(KindOfWords(r[4]), r[2], r[3]);
            const std::string code = r[6].empty() ? "0" : r[6];
            if (fault.empty() && r[0] == "4" && code != "0" &&
                Rows("TAV_GLOBAL",
                     "SELECT 1 FROM \"Personal.DB\" WHERE CAST(\"Personality Code\" AS INTEGER) = " +
                         std::to_string(std::stoi(code)))
                    .empty())
                fault = "its personality " + code + " is none of the library's";
            if (fault.empty() && r[0] != "4") {
                const int list = loopdevices::TolkPersonalityList(std::stoi(r[5]), r[1]);
                if (list != 0 &&
                    Rows("TAV_GLOBAL", "SELECT 1 FROM \"TOLKPROPERTIES.DB\" WHERE \"PROPID\" = " +
                                           std::to_string(list) + " AND \"PropValue\" = " + code)
                        .empty())
                    fault = "its personality " + code + " is not one of its list " + std::to_string(list);
                if (list == 0 && code != "0") fault = "a personality " + code + " without a list";
            }
            if (!fault.empty())
                wrong.push_back(m.name + ": module " + r[1] + " (" + r[4] + ") is " + r[2] + ": " + fault);
        }
        // The Vun devices: a detector's or a module address's kind, by the address's own words where they
        // name one (the input and the output of a two-address module), else the model's.
        for (const auto& r : Rows(
                 "TAV_WORK",
                 "SELECT d.\"Model\", d.\"ShortDescription\", d.\"Description\", d.\"ModelType\", "
                 "COALESCE(t.\"Device Type\", ''), COALESCE(t.\"Device Class\", '') FROM \"LOOPDEVICE.DB\" l "
                 "JOIN \":TAV_GLOBAL:Model.DB\" d ON d.\"ModelID\" = l.\"ModelID\" LEFT JOIN "
                 "\":TAV_GLOBAL:DEV_TYPE.DB\" t ON t.\"Tav Index\" = l.\"TavIndex\" AND t.\"CCU Index\" = "
                 "l.\"CCUIndex\" WHERE l.\"CabinetNumber\" = 1")) {
            met.insert("Vun:" + r[0]);
            const DescribedKind own = KindOfWords(r[1]);
            const DescribedKind kind = own.Named() ? own : KindOfWords(r[2]);
            const bool detector = std::stoi(r[3]) < 256;
            std::string fault = detector ? (IsDetectorType(r[4]) || r[4] == "ISOLATOR"
                                                ? DetectorFault(kind, r[4], r[5], std::nullopt)
                                                : "a detector of the type " + r[4])
                                         : ModuleFault(kind, r[4], r[5]);
            if (!fault.empty())
                wrong.push_back(m.name + ": Vun " + r[0] + " " + r[1] + " (" + r[2] + ") is " + r[4] + ": " +
                                fault);
        }
    }
    EXPECT_EQ(wrong, std::vector<std::string>{});
    // Every model of the analog and Vun families was met in a market that has it; the Corvel detectors
    // by their types. Kept out of every new project by their own rows: VS-OLD (the hardware of older cards
    // than a new project's), the analog models of the other product kind ("Qor Product" FALSE) and the
    // test model 125001, which no catalogue lists.
    std::vector<std::string> unmet;
    const auto expect = [&](const std::string& family, const std::string& sql) {
        for (const auto& r : Rows("TAV_GLOBAL", sql))
            if (!met.count(family + ":" + r[0])) unmet.push_back(family + ":" + r[0]);
    };
    expect(
        "analog",
        "SELECT \"Model\" FROM \"SENSTYPE.DB\" WHERE \"Velsor\" = 'X' AND \"Qor Product\" = 1 UNION SELECT "
        "\"Model\" FROM \"MODTYPE.DB\" WHERE \"Velsor\" = 'X' AND \"Qor Product\" = 1 AND \"Model\" <> "
        "'VS-OLD'");
    expect("Corvel", "SELECT \"Model\" FROM \"SENSTYPE.DB\" WHERE \"Velsor\" = ''");
    expect("Vun",
           "SELECT DISTINCT \"Model\" FROM \"Model.DB\" WHERE \"Protocol\" = 2 AND \"ModelID\" <> 125001");
    EXPECT_EQ(unmet, std::vector<std::string>{});
}

// The input circuits of a card-reader controller, as a new reader on a new access controller shows them: the
// circuit types each once, by the library's names; for each type the applications and personalities it
// takes, each once and by the library's names, in the order given; and a new reader as its description
// starts it (both inputs door contacts watching an access door contact with basic security, the relay an
// access door motor control on a strike lock).
TEST_F(ShippedLibraryTest, TheCardReadersInputListsOfferEachChoiceOnceAndANewReaderStartsAsDescribed) {
    ProgramInstallation installation;
    Program p(installation);
    auto* cabinets = NewProjectModulesPage(prompt, p, "READER", kLibraryPassword);
    ASSERT_NE(cabinets, nullptr);
    Place(*cabinets, 4, "Q-KEL", "ACCESS_1");
    prompt.VerifyDone();
    const auto named = [](const char* table, const char* code, const char* name) {
        const auto rows =
            CodedNames(std::string("SELECT \"") + code + "\", \"" + name + "\" FROM \"" + table + "\"");
        return std::map<int, std::string>(rows.begin(), rows.end());
    };
    const auto circuits = named("Kel_Dev_Loop_Type.DB", "Dev_Loop_Type_Cd", "Dev_Loop_Type_Desc_Str");
    const auto applications = named("Kel_Dev_App_Type.DB", "App_Type", "App_Type_Desc_Str");
    const auto personalities = named("Kel_Dev_Pers_Type.DB", "Person_Type", "Person_Type_Desc_Str");
    // What a list offers: its codes in order, and each text against the library's name of its code.
    std::vector<std::string> wrong;
    const auto offered = [&](QComboBox& list, const std::map<int, std::string>& names,
                             const std::string& what) {
        std::vector<int> codes;
        for (int i = 0; i < list.count(); ++i) {
            const int code = list.itemData(i).toInt();
            if (std::find(codes.begin(), codes.end(), code) != codes.end())
                wrong.push_back(what + ": " + std::to_string(code) + " twice");
            codes.push_back(code);
            const auto name = names.find(code);
            if (name == names.end() || list.itemText(i).toStdString() != name->second)
                wrong.push_back(what + ": " + std::to_string(code) + " shown as " +
                                list.itemText(i).toStdString());
        }
        return codes;
    };
    // The applications each circuit type takes, in the order they are offered.
    const std::map<int, std::vector<int>> takes = {
        {200, {0, 13, 1}},           {201, {4, 5, 1}}, {202, {1}}, {203, {2, 1}}, {204, {12, 1}}, {205, {1}},
        {206, {6, 7, 8, 10, 11, 12}}};
    WithModuleWindow(prompt, *cabinets, 4, "TfmVrinConfig", [&](ui::IModalForm& f) {
        auto& d = dynamic_cast<cabinet::TfmVrinConfig&>(f);
        d.show();
        d.SelectDevice(1);
        const int vyro = d.lcbDeviceType->findData(cabinet::kKelVyro);
        EXPECT_GE(vyro, 0);
        d.lcbDeviceType->setCurrentIndex(vyro);
        emit d.lcbDeviceType->activated(vyro);
        Settle();
        d.pcPages->setCurrentIndex(2);
        Settle();
        const auto list = [&d](const char* name) { return d.findChild<QComboBox*>(name); };
        for (const char* input : {"Input1", "Input2"}) {
            SCOPED_TRACE(input);
            QComboBox* circuit = list((std::string("cbInputCircuit") + input).c_str());
            QComboBox* application = list((std::string("wwDBCBApplication") + input).c_str());
            QComboBox* personality = list((std::string("cbPersonality") + input).c_str());
            if (!circuit || !application || !personality) {
                ADD_FAILURE() << "the input's lists are not there";
                return ModalResult::Cancel;
            }
            EXPECT_EQ(circuit->currentData().toInt(), 200);
            EXPECT_EQ(application->currentData().toInt(), 0);
            EXPECT_EQ(personality->currentData().toInt(), 0);
        }
        QComboBox* relay = list("wwDBCBOutput");
        if (!relay) {
            ADD_FAILURE() << "no relay list";
            return ModalResult::Cancel;
        }
        EXPECT_EQ(relay->currentData().toInt(), 4);
        EXPECT_EQ(relay->currentText().toStdString(),
                  named("Kel_Dev_Output_Type.DB", "Output_Type", "Output_Type_Desc_Str")[4]);
        EXPECT_EQ(list("cbLockType")->currentText().toStdString(), "Strike");

        QComboBox* circuit = list("cbInputCircuitInput1");
        QComboBox* application = list("wwDBCBApplicationInput1");
        QComboBox* personality = list("cbPersonalityInput1");
        std::vector<int> types = offered(*circuit, circuits, "circuit types");
        EXPECT_EQ(types, (std::vector<int>{200, 201, 202, 203, 204, 205, 206}));
        for (int type : types) {
            SCOPED_TRACE(type);
            const int at = circuit->findData(type);
            circuit->setCurrentIndex(at);
            emit circuit->activated(at);
            Settle();
            const std::string what = "circuit type " + std::to_string(type);
            EXPECT_EQ(offered(*application, applications, what + " applications"), takes.at(type));
            const std::vector<int> both = offered(*personality, personalities, what + " personalities");
            EXPECT_EQ(both, (type == 206 ? std::vector<int>{1} : std::vector<int>{0, 1, 2, 3, 4}));
            const auto& allowed = takes.at(type);
            EXPECT_NE(std::find(allowed.begin(), allowed.end(), application->currentData().toInt()),
                      allowed.end());
        }
        d.bnOK->click();
        return static_cast<ModalResult>(d.result());
    });
    EXPECT_EQ(wrong, std::vector<std::string>{});
}

// The dialer models' windows, each on a new module: the options page's lists (the compliance, the dialling
// method, the ring cycle) offer each of the library's rows once, by its name, starting at the defaults of a
// new module (NFPA compliant, dialling method 0, ring cycle 0); a receiver's protocol list offers each
// protocol its model supports once, by its name, but the modem protocol, which is no receiver's.
TEST_F(ShippedLibraryTest, EveryDialerListOffersEachOfItsRowsOnceStartingAtANewModulesDefaults) {
    ProgramInstallation installation;
    Program p(installation);
    auto* cabinets = NewProjectModulesPage(prompt, p, "DIALERS", kLibraryPassword);
    ASSERT_NE(cabinets, nullptr);
    const auto shown = [](QComboBox& list) {
        std::vector<std::pair<int, std::string>> rows;
        for (int i = 0; i < list.count(); ++i)
            rows.emplace_back(list.itemData(i).toInt(), list.itemText(i).toStdString());
        return rows;
    };
    std::vector<std::pair<int, std::string>> cycles;
    for (const auto& r :
         Rows("TAV_GLOBAL",
              "SELECT \"RING_CYCLE_TYPE\", \"RING_CYCLE_LABEL_STR\", \"RING_CYCLE_DESC_STR\" FROM "
              "\"MC_RING_CYCLE_TYPE.DB\" ORDER BY 1"))
        cycles.emplace_back(std::stoi(r[0]), cabinet::RingCycleText(r[1], r[2]));
    int slot = 12;
    for (const auto& model :
         Rows("TAV_GLOBAL",
              "SELECT \"DOV Type\", \"CCU DOV Value\" FROM \"DOVTYPE.DB\" WHERE \"DOV Type\" "
              "LIKE 'Q-PARLON%' ORDER BY 1")) {
        SCOPED_TRACE(model[0]);
        Place(*cabinets, slot, model[0], "DIALER_" + std::to_string(slot));
        prompt.VerifyDone();
        const auto protocols = CodedNames(
            "SELECT a.\"PROTOCOL_TYPE\", a.\"PROTOCOL_DESC_STR\" FROM \"MC_RECVR_PROTOCOL.DB\" a JOIN "
            "\"MC_PARLON_SUPPORT.DB\" b ON b.\"PROTOCOL_TYPE\" = a.\"PROTOCOL_TYPE\" WHERE b.\"CCU_INDEX\" "
            "= " +
            model[1] + " AND a.\"PROTOCOL_TYPE\" <> 5 ORDER BY 1");
        EXPECT_FALSE(protocols.empty());
        WithModuleWindow(prompt, *cabinets, slot, "TdlgMainParlon", [&](ui::IModalForm& f) {
            auto& d = dynamic_cast<cabinet::TdlgMainParlon&>(f);
            d.show();
            cabinet::TfrmOptionsConfig& options = *d.OptionsPage();
            EXPECT_EQ(
                shown(*options.Compliance()),
                CodedNames("SELECT \"COMPLIANCE_TYPE_CD\", \"COMPLIANCE_DESC_STR\" FROM \"MC_COMPLIANCE.DB\" "
                           "ORDER BY 1"));
            EXPECT_EQ(
                shown(*options.DialingType()),
                CodedNames(
                    "SELECT \"DIALING_TYPE\", \"DIALING_DESC_STR\" FROM \"MC_DIALING_TYPE.DB\" ORDER BY 1"));
            EXPECT_EQ(shown(*options.RingCycle()), cycles);
            EXPECT_EQ(options.Compliance()->currentData().toInt(), 1);
            EXPECT_EQ(options.DialingType()->currentData().toInt(), 0);
            EXPECT_EQ(options.RingCycle()->currentData().toInt(), 0);
            prompt.ExpectModal("TdlgRecvrProperties", [&](ui::IModalForm& rf) {
                auto& r = dynamic_cast<cabinet::TdlgRecvrProperties&>(rf);
                EXPECT_EQ(shown(*r.ProtocolCombo()), protocols);
                return ModalResult::Cancel;
            });
            d.ReceiverPage()->Insert();
            prompt.VerifyDone();
            return d.TryOk() ? ModalResult::OK : ModalResult::Cancel;
        });
        ++slot;
    }
    EXPECT_EQ(slot, 15) << "the three dialer models";
}

// The Orvane editor in every market that offers it: on its card page, the Modules and the Sensors tab each
// list every model once, and each model's defaults offer each device type and each property value once,
// one of them chosen; on a loop, the model list offers each model once.
TEST_F(ShippedLibraryTest, EveryOrvaneListOffersEachEntryOnceInEveryMarketThatHasIt) {
    ProgramInstallation installation;
    std::vector<ShippedMarket> markets;
    {
        Program first(installation);
        markets = ShippedMarkets();
    }
    std::vector<std::string> wrong;
    // The texts of a list, each named where it stands a second time.
    const auto once = [&wrong](const std::vector<QString>& texts, const std::string& what) {
        std::set<QString> seen;
        for (const QString& t : texts)
            if (!seen.insert(t).second) wrong.push_back(what + ": \"" + t.toStdString() + "\" twice");
    };
    const auto items = [](QComboBox& list) {
        std::vector<QString> texts;
        for (int i = 0; i < list.count(); ++i) texts.push_back(list.itemText(i));
        return texts;
    };
    int walked = 0;
    for (const ShippedMarket& m : markets) {
        SCOPED_TRACE(m.name);
        Program p(installation);
        auto* cabinets =
            NewProjectModulesPage(prompt, p, "ORVANE" + std::to_string(m.id), kLibraryPassword, m.name);
        ASSERT_NE(cabinets, nullptr);
        SelectSlot(*cabinets, 7);
        if (cabinets->cbDOVType->findData(QString("Q-VUND")) < 0) continue;
        ++walked;
        Place(*cabinets, 7, "Q-VUND", "ORVANE_1");
        prompt.VerifyDone();
        WithModuleWindow(prompt, *cabinets, 7, "TfmVunSensor", [&](ui::IModalForm& f) {
            auto& vun = dynamic_cast<loopdevices::TfmVunSensor&>(f);
            vun.show();
            vun.ShowPage(0);
            Settle();
            for (int tab : {0, 1}) {
                vun.pcDefaults->setCurrentIndex(tab);
                Settle();
                QTreeWidget* tree = tab == 0 ? vun.fctvDefModules : vun.fctvDefSensors;
                const std::string where = m.name + (tab == 0 ? ", Modules" : ", Sensors");
                if (!tree) {
                    wrong.push_back(where + ": no tree");
                    continue;
                }
                std::vector<QTreeWidgetItem*> all;
                for (QTreeWidgetItemIterator it(tree); *it; ++it) all.push_back(*it);
                if (all.empty()) wrong.push_back(where + ": no model");
                std::vector<QString> captions;
                // An address of a model of several is named under its model.
                for (QTreeWidgetItem* item : all)
                    captions.push_back(item->parent() ? item->parent()->text(0) + " / " + item->text(0)
                                                      : item->text(0));
                once(captions, where);
                for (QTreeWidgetItem* item : all) {
                    tree->setCurrentItem(item);
                    Settle();
                    const std::string model = where + ", " + item->text(0).toStdString();
                    if (vun.cbDefDeviceType->isVisibleTo(&vun)) {
                        once(items(*vun.cbDefDeviceType), model + ", Device Type");
                        if (vun.cbDefDeviceType->count() > 0 && vun.cbDefDeviceType->currentIndex() < 0)
                            wrong.push_back(model + ": no device type chosen");
                    }
                    for (QComboBox* list : vun.findChildren<QComboBox*>(QRegularExpression("^cbDef[0-9]+$")))
                        if (list->isVisibleTo(&vun))
                            once(items(*list), model + ", " + list->objectName().toStdString());
                }
            }
            vun.ShowPage(1);
            Settle();
            vun.SelectCell(1, 1, 3);
            once(items(*vun.cbLoopList[0]), m.name + ", the loop's models");
            vun.btbnOK->click();
            return static_cast<ModalResult>(vun.result());
        });
        cabinets->btnCabCfgClose->click();
        Settle();
        prompt.VerifyDone();
    }
    EXPECT_GT(walked, 0) << "no market offers the Orvane controller";
    EXPECT_EQ(wrong, std::vector<std::string>{});
}

// Every switch and LED display of the library, as a new module of it opens in its window: a row for each of
// its switches and LEDs, each switch of the display's own kind (a new module's whole setting) and offering
// each switch type once, and no switch type where the display has no switch.
TEST_F(ShippedLibraryTest, EveryDisplayModuleOffersEachSwitchTypeOnceFromANewModulesDefault) {
    ProgramInstallation installation;
    Program p(installation);
    auto* cabinets = NewProjectModulesPage(prompt, p, "DISPLAYS", kLibraryPassword);
    ASSERT_NE(cabinets, nullptr);
    // A display lies on the operator layer over a module of the rail: one under each it is given.
    for (int slot = 4; slot <= 7; ++slot) {
        Place(*cabinets, slot, "Q-IDC8/4", "ZONES_" + std::to_string(slot));
        prompt.VerifyDone();
    }
    cabinets->DOVTabSet->setCurrentIndex(1);
    Settle();
    // The sizes and own kinds of the displays the window knows.
    struct Display {
        int switches, leds;
        const char* kind;
    };
    const std::map<std::string, Display> known = {{"24LED", {0, 24, ""}},
                                                  {"12SW/12LED", {12, 12, "Toggle"}},
                                                  {"12SW/24LED", {12, 24, "Toggle"}},
                                                  {"3SW/3LEDx6", {18, 18, "Interlock"}}};
    int slot = 4, walked = 0;
    for (const auto& type : Rows("TAV_GLOBAL",
                                 "SELECT \"DOV Type\" FROM \"DOVTYPE.DB\" WHERE \"DOV Type\" LIKE "
                                 "'%SW/%' OR \"DOV Type\" = '24LED' ORDER BY 1")) {
        SCOPED_TRACE(type[0]);
        const auto display = known.find(type[0]);
        ASSERT_NE(display, known.end()) << "a display the window does not know";
        SelectSlot(*cabinets, slot);
        if (cabinets->cbDOVType->findData(QString::fromStdString(type[0])) < 0) continue;
        ++walked;
        Place(*cabinets, slot, type[0], "DISPLAY_" + std::to_string(slot));
        prompt.VerifyDone();
        WithModuleWindow(prompt, *cabinets, slot, "TfmDisplay", [&](ui::IModalForm& f) {
            auto& d = dynamic_cast<cabinet::TfmDisplay&>(f);
            const Display& size = display->second;
            EXPECT_EQ(d.gdDisplay->rowCount(), std::max(size.switches, size.leds));
            for (int row = 1; row <= d.gdDisplay->rowCount(); ++row) {
                SCOPED_TRACE(row);
                QMenu* menu = d.SwitchTypeMenu(row);
                if (row > size.switches) {
                    EXPECT_EQ(menu, nullptr);
                    continue;
                }
                std::vector<std::string> offered;
                if (menu)
                    for (QAction* a : Choices(menu)) offered.push_back(a->text().toStdString());
                EXPECT_EQ(offered, (std::vector<std::string>{"Toggle", "Interlock", "Momentary"}));
                EXPECT_EQ(d.gdDisplay->item(row - 1, cabinet::TfmDisplay::kTypeColumn)->text().toStdString(),
                          size.kind);
            }
            d.btnCancel->click();
            return ModalResult::Cancel;
        });
        ++slot;
    }
    EXPECT_GT(walked, 0);
}

// The road of a project of every module type, and what it leaves in the project held against the library.
TEST_F(ShippedLibraryTest, EveryModuleTypeIsPlacedPassesItsWindowAndFindsItsLibraryRows) {
    ProgramInstallation installation;
    const fsys::path root = installation.inst.Root();
    // The program ends before the comparison runs, as the comparison library runs on a saved version.
    auto program = std::make_unique<Program>(installation);
    Program& p = *program;
    const EveryModuleProject made = MakeEveryModuleProject(p, prompt, looking, "EVERY", kLibraryPassword);
    EXPECT_EQ(made.notPlaced, std::vector<std::string>{})
        << "module types no slot of the cabinet window offers";
    auto* cabinets = p.Child<cabinet::TfmMainCabCfg>();
    ASSERT_NE(cabinets, nullptr);
    AddLabelledDetector(prompt, *cabinets, "CRVA-PS", "SMOKE_1");
    cabinets->btnCabCfgClose->click();
    Settle();
    prompt.VerifyDone();
    ASSERT_EQ(p.Child<cabinet::TfmMainCabCfg>(), nullptr);

    // Every device type the placing wrote: the modules' own objects and pseudo points, the zones, switches,
    // LEDs, messages and hard zones that come with them.
    std::vector<std::string> missing = WithoutCatalogueRow(
        "TAV_WORK", "OBJECT.DB",
        "SELECT \"Tav Index\", 'cabinet', \"Cabinet Number\", 'slot', \"Slot Position\", 'address', "
        "\"Device Address\", \"Function Flag\" FROM \"OBJECT.DB\"");
    // Each with the catalogue's CCU Index of its type: the number the panel is given for it.
    for (const auto& r :
         Rows("TAV_WORK",
              "SELECT DISTINCT o.\"Tav Index\", o.\"CCU Index\" FROM \"OBJECT.DB\" o WHERE NOT "
              "EXISTS (SELECT 1 FROM \":TAV_GLOBAL:DEV_TYPE.DB\" d WHERE d.\"Tav Index\" = "
              "o.\"Tav Index\" AND d.\"CCU Index\" = o.\"CCU Index\")"))
        missing.push_back("DEV_TYPE.DB has no row of Tav Index " + r[0] + " with CCU Index " + r[1] +
                          " (OBJECT.DB)");
    for (std::string& m :
         WithoutCatalogueRow("TAV_WORK", "HARDZONE.DB",
                             "SELECT \"Tav Index\", 'cabinet', \"Cabinet Number\", 'slot', "
                             "\"Slot Position\", 'zone', \"Hard Zone Number\" FROM \"HARDZONE.DB\""))
        missing.push_back(std::move(m));
    EXPECT_EQ(missing, std::vector<std::string>{});

    // Every module that takes code has versions of it in every market that offers it.
    std::vector<std::string> versionless;
    const auto markets =
        Rows("TAV_GLOBAL", "SELECT \"Market Place Name\", \"Device Bit\" FROM \"MARKET.DB\"");
    ASSERT_FALSE(markets.empty());
    const auto coded =
        Rows("TAV_WORK", "SELECT DISTINCT \"DOV Type\" FROM \"ACTVERS.DB\" WHERE \"Data Type\" = 0");
    ASSERT_FALSE(coded.empty());
    {
        core::TVersionControl control;
        std::unique_ptr<db::Table> mversion, dovType, compat;
        for (const auto& type : coded)
            for (const auto& market : markets) {
                const std::int64_t mask = std::int64_t{1} << (std::stoi(market[1]) - 1);
                db::Query offered("TAV_GLOBAL",
                                  "SELECT COUNT(*) FROM \"DOVTYPE.DB\" WHERE \"DOV Type\" = ?1 AND "
                                  "(\"Market Key\" & ?2) <> 0");
                db::BindValues(offered, {db::Value(type[0]), db::Value(mask)});
                offered.Open();
                if (offered.Fields(0).AsInteger() == 0) continue;
                if (control.GetNewestMarketVersion(mask, type[0], mversion, dovType, compat) ==
                    core::kNoCompatCode)
                    versionless.push_back("MVERSION.DB has no code version of " + type[0] +
                                          " for the market " + market[0]);
            }
    }
    EXPECT_EQ(versionless, std::vector<std::string>{});

    AddEveryLogicObject("SMOKE_1");
    prompt.VerifyDone();

    // Every property the comparison compares for this project has its caption: the saved project compared
    // with a copy of itself, every property number the comparers are handed noted.
    SaveDescribed(prompt, p, "every module");
    p.Pick("CloseMenuItem");
    prompt.VerifyDone();
    ASSERT_FALSE(p.Logic().ProjectOpen());
    program.reset();
    db::Session::Default().ReleaseIdleFiles();
    compare::MekValues& values = compare::Values();
    values = compare::MekValues{};
    values.SetAppDir(root);
    values.CompareWithResponses = true;
    values.WorkDir = root / "PROJECT" / "EVERY" / "01_00_00";
    fsys::copy(values.WorkDir, values.ConvertDir, fsys::copy_options::recursive);
    std::set<std::int32_t> compared;
    compare::DataUtility().SetPropertyWatcher([&compared](std::int32_t id) { compared.insert(id); });
    {
        compare::TMekConnection connection;
        EXPECT_TRUE(connection.SetData() && connection.Compare());
        connection.ClearData();
    }
    compare::DataUtility().SetPropertyWatcher({});
    compare::DataUtility().CloseOutputDB();
    db::Session::Default().ReleaseIdleFiles();
    std::set<std::int32_t> captioned;
    for (const auto& r :
         Rows("TAV_GLOBAL", "SELECT \"ID\" FROM \"PropertyVerbiage.DB\" WHERE \"VerbiageText\" <> ''"))
        captioned.insert(std::stoi(r[0]));
    std::vector<std::string> uncaptioned;
    for (std::int32_t id : compared)
        if (id != compare::kDynamicProperty && !captioned.count(id))
            uncaptioned.push_back("PropertyVerbiage.DB has no caption for ID " + std::to_string(id));
    EXPECT_FALSE(compared.empty());
    EXPECT_EQ(uncaptioned, std::vector<std::string>{});
}

// Every language a market's projects may take, on every display model its cabinets can be given (the
// displays of the first operator slot, in the market's model, and the keypad display's): the market has
// the language, the panel's texts are there in it, the panel's font is made for it, and every character a
// text in the language's code page may hold has its glyph, drawn from a code page that has that same
// character there. A character without one would reach the panel as a blank or as another character.
TEST_F(ShippedLibraryTest, EveryLanguageOfEveryMarketHasItsGlyphsOnEveryDisplayOfTheMarket) {
    ProgramInstallation installation;
    Program p(installation);
    // A project open, as the marketplace marks the display models its objects use.
    NewProject(prompt, p, "GLYPHS", kLibraryPassword);
    AcceptParameters(prompt, p);
    prompt.VerifyDone();
    const std::vector<ShippedMarket> markets = ShippedMarkets();
    ASSERT_FALSE(markets.empty());
    std::vector<std::string> displays;
    for (const auto& r :
         Rows("TAV_GLOBAL", "SELECT \"DOV Type\" FROM \"DOVTYPE.DB\" WHERE \"Function Flag\" = 'A'"))
        if (core::moduletype::IsDisplay(r[0])) displays.push_back(r[0]);
    ASSERT_EQ(displays.size(), 4u);
    std::map<int, std::map<int, std::string>> characters;  // by code page
    std::vector<std::string> wrong;
    for (const ShippedMarket& m : markets) {
        SCOPED_TRACE(m.name);
        core::TMarketplace market;
        market.MarketplaceID = m.id;
        ASSERT_TRUE(market.Load());
        std::set<int> models = {paneldb::kKeypadDisplayModel};
        for (const std::string& d : displays) models.insert(core::moduletype::DisplayModel(d, m.id));
        const std::vector<workspace::LanguageChoice> offered = workspace::PrimaryLanguageChoices(m.mask);
        EXPECT_FALSE(offered.empty());
        for (const workspace::LanguageChoice& choice : offered) {
            const core::TLanguage* language = market.Languages()->FindLanguage(choice.languageId);
            if (!language || !language->CodePage()) {
                wrong.push_back(m.name + " offers " + choice.name +
                                ", which MARKET_LANGUAGES.DB has not for it");
                continue;
            }
            const int codePage = language->CodePage()->CodePageID;
            if (!characters.count(codePage)) characters[codePage] = CharactersOf(codePage);
            // The panel's texts in the language: each text English (USA) has in the market's layout, and
            // each in the language's code page.
            const auto texts = [&](int lgid) {
                std::map<std::string, std::string> byId;
                for (const auto& r :
                     Rows("TAV_MLS",
                          "SELECT t.\"Msg Type\", t.\"Msg ID\", t.\"Message\" FROM \"TRANSLAT.DB\" t, "
                          "\":TAV_GLOBAL:MARKET.DB\" m WHERE m.\"Market Place ID\" = " +
                              std::to_string(m.id) +
                              " AND t.\"LOID\" = m.\"LOID\" AND t.\"LGID\" = " + std::to_string(lgid)))
                    byId[r[0] + "/" + r[1]] = r[2];
                return byId;
            };
            const auto english = texts(workspace::kEnglishUsaLGID);
            EXPECT_FALSE(english.empty());
            const auto own = texts(choice.languageId);
            for (const auto& [id, text] : english)
                if (!own.count(id))
                    wrong.push_back(m.name + ": TRANSLAT.DB has no text " + id + " in " + choice.name);
            for (const auto& [id, text] : own) {
                try {
                    helper::EncodeToCodePage(text,
                                             helper::IconvCodePageName(static_cast<unsigned>(codePage)));
                } catch (const std::exception&) {
                    wrong.push_back(m.name + ": the text " + id + " of " + choice.name +
                                    " is not in its code page");
                }
            }
            // A second language of the project is drawn with this language's font: each character of its
            // texts, in its own code page, is the same character there.
            for (const workspace::LanguageChoice& second :
                 workspace::SecondaryLanguageChoices(offered, choice)) {
                if (second.codePage == codePage) continue;
                const std::string secondPage =
                    helper::IconvCodePageName(static_cast<unsigned>(second.codePage));
                for (const auto& [id, text] : texts(second.languageId))
                    for (const unsigned char b : helper::EncodeToCodePage(text, secondPage)) {
                        if (b < 0x20) continue;  // the line ends
                        bool same = false;
                        for (const int model : models) {
                            const core::TCodePage* found = language->FindCodePageForChar(b, model);
                            same =
                                found && CharacterOf(found->CodePageID, b) == CharacterOf(second.codePage, b);
                            if (!same) break;
                        }
                        if (same) continue;
                        wrong.push_back(m.name + ": " + choice.name + " with " + second.name +
                                        " as its second language draws the text " + id + " of " +
                                        second.name + " with other characters");
                        break;
                    }
            }
            for (const int model : models) {
                const std::string where = m.name + ", " + choice.name + " (code page " +
                                          std::to_string(codePage) + ") on display model " +
                                          std::to_string(model);
                try {
                    core::T_FontTable::Create(*language, model);
                } catch (const std::exception& e) {
                    wrong.push_back(where + ": " + e.what());
                    continue;
                }
                int missing = 0;
                std::string first;
                for (const auto& [code, character] : characters[codePage]) {
                    const core::TCodePage* found = language->FindCodePageForChar(code, model);
                    if (found && CharacterOf(found->CodePageID, code) == character) continue;
                    if (missing++ == 0) first = std::to_string(code);
                }
                if (missing > 0)
                    wrong.push_back(where + ": " + std::to_string(missing) +
                                    " characters without their glyph, the first code " + first);
            }
        }
    }
    EXPECT_EQ(wrong, std::vector<std::string>{});
}

// Each market offers the languages its row speaks of: the list its projects choose from (FONT.DB's
// "Market Key") is the one MARKET_LANGUAGES.DB gives the market, and it keeps to the market's name and
// description.
TEST_F(ShippedLibraryTest, EveryMarketOffersTheLanguagesItsRowSpeaksOf) {
    ProgramInstallation installation;
    Program p(installation);
    const std::vector<ShippedMarket> markets = ShippedMarkets();
    ASSERT_FALSE(markets.empty());
    std::vector<std::string> wrong;
    for (const ShippedMarket& m : markets) {
        std::set<int> offered;
        for (const workspace::LanguageChoice& c : workspace::PrimaryLanguageChoices(m.mask))
            offered.insert(c.languageId);
        const std::set<int> listed = ListedLanguages(m.id);
        for (int lgid : offered)
            if (!listed.count(lgid))
                wrong.push_back(m.name + ": FONT.DB offers " + std::to_string(lgid) +
                                ", which MARKET_LANGUAGES.DB does not list for it");
        for (int lgid : listed)
            if (!offered.count(lgid))
                wrong.push_back(m.name + ": MARKET_LANGUAGES.DB lists " + std::to_string(lgid) +
                                ", which FONT.DB does not offer it");
        for (std::string& w : LanguagesAgainstRow(m, listed)) wrong.push_back(std::move(w));
    }
    EXPECT_EQ(wrong, std::vector<std::string>{});
}

// A new project in each market of the installation, made as a user makes it: the rail set-up places the
// market's display without a word, every list of its cabinet's window offers only types the library has
// for that market (each module with code of its own with a release there), the first display slot offers
// every display, and the window closes without an error.
TEST_F(ShippedLibraryTest, ANewProjectInEveryMarketGetsItsDisplayAndOffersOnlyTheMarketsTypes) {
    ProgramInstallation installation;
    std::vector<ShippedMarket> markets;
    {
        Program first(installation);
        markets = ShippedMarkets();
    }
    ASSERT_EQ(markets.size(), 10u);
    std::set<std::string> coded;
    std::vector<std::string> wrong;
    for (const ShippedMarket& m : markets) {
        SCOPED_TRACE(m.name);
        Program p(installation);
        if (coded.empty())
            for (const auto& r : Rows("TAV_GLOBAL",
                                      "SELECT DISTINCT \"Association\" FROM \"MVERSION.DB\" WHERE \"Data "
                                      "Type\" = 0"))
                coded.insert(r[0]);
        NewProject(prompt, p, "MARKET" + std::to_string(m.id), kLibraryPassword);
        auto* parameters = p.Child<workspace::TfmProjectParameters>();
        ASSERT_NE(parameters, nullptr);
        ChooseMarket(prompt, *parameters, m.name);
        parameters->btnOk->click();
        Settle();
        prompt.VerifyDone();  // no "DOV type not found."
        if (p.Child<cabinet::TfmMainCabCfg>() == nullptr) p.Pick("Cabinet1");
        auto* cabinets = p.Child<cabinet::TfmMainCabCfg>();
        ASSERT_NE(cabinets, nullptr);
        const std::string display = m.id == 10                   ? "Q-LCD-AU2"
                                    : (m.id == 12 || m.id == 13) ? "Q-LCDXL"
                                                                 : "Q-LCD";
        EXPECT_EQ(Rows("TAV_WORK",
                       "SELECT \"DOV Type\" FROM \"DOV.DB\" WHERE \"Cabinet Number\" = 1 AND \"Slot "
                       "Position\" = 1 AND \"Function Flag\" = 'A'"),
                  std::vector<std::vector<std::string>>{{display}});

        // The cabinet and rail lists name the library's types.
        cabinets->nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kCabinetPage);
        const auto listed = [&](QComboBox& box, const char* table, const char* field) {
            for (int i = 0; i < box.count(); ++i) {
                const std::string item = box.itemText(i).toStdString();
                if (item == "None") continue;
                db::Query q("TAV_GLOBAL", "SELECT COUNT(*) FROM " + db::QuoteIdent(table) + " WHERE " +
                                              db::QuoteIdent(field) + " = ?1");
                q.SetParam(1, item);
                q.Open();
                if (q.Fields(0).AsInteger() == 0)
                    wrong.push_back(m.name + ": " + box.objectName().toStdString() + " offers " + item +
                                    ", which " + table + " has not");
            }
        };
        cabinets->dbgdCabinet->setCurrentCell(0, 1);
        listed(*cabinets->cbCabTypes_N, "CABTYPE.DB", "Cabinet Type");
        for (QComboBox* rail : cabinets->cbRail)
            if (rail->isEnabled()) listed(*rail, "RAILTYPE.DB", "Rail Type");
        prompt.VerifyDone();

        std::set<std::string> offered;
        ForEachSlot(*cabinets, 1, [&](const std::string& layer, int slot) {
            const std::vector<std::string> types = OfferedTypes(*cabinets);
            offered.insert(types.begin(), types.end());
            if (layer == "A" && slot == 1)
                for (const char* d : {"Q-LCD", "Q-LCDXL", "Q-LCD-AU", "Q-LCD-AU2"})
                    if (std::find(types.begin(), types.end(), d) == types.end())
                        wrong.push_back(m.name + ": the first display slot does not offer " + d);
        });
        offered.erase("None");
        EXPECT_FALSE(offered.empty());
        // The Orvane entries of the Tools and Reports menus are there exactly where a Vun controller can be
        // placed.
        const bool vun = offered.count(std::string(core::moduletype::kVunSingle)) ||
                         offered.count(std::string(core::moduletype::kVunDual));
        for (const char* entry : {"mnuOrvaneAnalog", "VUNSensorsModules1"}) {
            QAction* action = p.Window().Action(entry);
            ASSERT_NE(action, nullptr) << entry;
            if (action->isVisible() != vun)
                wrong.push_back(m.name + ": the menu entry " + entry + (vun ? " is hidden" : " is shown") +
                                " where a Vun controller can" + (vun ? "" : "not") + " be placed");
        }
        for (const std::string& type : offered) {
            const auto rows = Rows("TAV_GLOBAL",
                                   "SELECT \"Market Key\", \"Association\", \"Function Flag\" FROM "
                                   "\"DOVTYPE.DB\" WHERE \"DOV Type\" = '" +
                                       type + "'");
            if (rows.empty() || (std::stoll(rows[0][0]) & m.mask) == 0)
                wrong.push_back(m.name + ": the cabinet window offers " + type +
                                ", which DOVTYPE.DB has not for this market");
            else if (coded.count(rows[0][1]) && ReleasesFor(type, m.mask).empty())
                wrong.push_back(m.name + ": the cabinet window offers " + type +
                                ", which has no release in MVERSION.DB for this market");
        }

        cabinets->btnCabCfgClose->click();
        Settle();
        prompt.VerifyDone();  // no "There are no Q-LCDx's present on the Display Layer!"
        EXPECT_EQ(p.Child<cabinet::TfmMainCabCfg>(), nullptr);
    }
    EXPECT_EQ(wrong, std::vector<std::string>{});
}

// The four Corvel controller generations are module types of the catalogue under the names the program
// gives them when it starts, in either edition: the cabinet window offers each, and a new project's cabinet
// has the code of each generation's column, which decides the level each is built at.
TEST_F(ShippedLibraryTest, EveryCorvelGenerationIsAModuleTypeWithItsCodeVersion) {
    for (int edition : {0, 2}) {
        SCOPED_TRACE("edition " + std::to_string(edition));
        ProgramInstallation installation;
        {
            ini::IniFile ini(installation.tavIni);
            ini.WriteInteger(workspace::kDirectoriesSection, workspace::kEditionNumberKey, edition);
            ini.UpdateFile();
        }
        Program p(installation);
        const std::pair<int, const std::string*> generations[] = {{93, &workspace::ModelName93},
                                                                  {89, &workspace::ModelName89},
                                                                  {68, &workspace::ModelName68},
                                                                  {69, &workspace::ModelName69}};
        for (const auto& [index, name] : generations)
            EXPECT_EQ(Rows("TAV_GLOBAL", "SELECT \"DOV Type\" FROM \"DOVTYPE.DB\" WHERE \"Tav Index\" = " +
                                             std::to_string(index)),
                      std::vector<std::vector<std::string>>{{*name}})
                << "DOVTYPE.DB, Tav Index " << index;
        NewProject(prompt, p, "CORVEL" + std::to_string(edition), kLibraryPassword);
        p.Child<workspace::TfmProjectParameters>()->btnOk->click();
        Settle();
        auto* cabinets = p.Child<cabinet::TfmMainCabCfg>();
        ASSERT_NE(cabinets, nullptr);
        cabinets->nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kModulesPage);
        SelectSlot(*cabinets, 4);
        for (const auto& [index, name] : generations)
            EXPECT_GE(cabinets->cbDOVType->findData(QString::fromStdString(*name)), 0)
                << *name << " is not offered";
        cabinets->btnCabCfgClose->click();
        Settle();
        prompt.VerifyDone();
        // The older generations run the newest code of hardware 001001, the newer ones that of 002002.
        EXPECT_EQ(core::GetCabinetCodeVersion(nullptr, 1, "TAV_WORK", "LPC"), "02.50.00");
        EXPECT_EQ(core::GetCabinetCodeVersion(nullptr, 1, "TAV_WORK", "QUI1"), "02.00.00");
    }
}

// A Corvel controller is built at the rank of its cabinet's code version and diagnosed at the level its
// module's version reply names: for every release of the library the two are the same level, so the
// settings the diagnostics send are the tables the build wrote.
TEST_F(ShippedLibraryTest, EveryCorvelReleaseIsBuiltAtTheLevelItsModuleIsDiagnosedAt) {
    ProgramInstallation installation;
    Program p(installation);  // the program names the installation's library as it starts
    const auto releases =
        Rows("TAV_GLOBAL",
             "SELECT \"Version\", \"Recommended\" FROM \"MVERSION.DB\" WHERE \"Association\" = "
             "'Q-BEMR' AND \"Data Type\" = 0");
    ASSERT_FALSE(releases.empty());
    std::vector<std::string> differ;
    for (const auto& r : releases) {
        ASSERT_EQ(r[0].size(), 8u) << r[0];
        const int version = std::stoi(r[0].substr(0, 2)) * 10000 + std::stoi(r[0].substr(3, 2)) * 100 +
                            std::stoi(r[0].substr(6, 2));
        const std::int64_t rank = std::stoll(r[1]);
        for (int kind : {comms::kKindLoop, comms::kKindLoopNewer}) {
            const std::int32_t diagnosed =
                comms::diag::ReportedVersionLevel(version, kind, [rank](const std::string&) { return rank; });
            if (diagnosed != rank)
                differ.push_back("MVERSION.DB Q-BEMR " + r[0] + " ranks " + r[1] +
                                 ", the level its controllers are built at, but a module reporting it is "
                                 "diagnosed at level " +
                                 std::to_string(diagnosed));
        }
    }
    EXPECT_EQ(differ, std::vector<std::string>{});
}

// A module type is for exactly the markets that may run one of its releases: the cabinet window offers it
// only where it runs, and a change of the project's market removes it only where it cannot.
TEST_F(ShippedLibraryTest, EveryModuleTypeIsForTheMarketsItsReleasesServe) {
    ProgramInstallation installation;
    Program p(installation);  // the program names the installation's library as it starts
    const std::vector<ShippedMarket> markets = ShippedMarkets();
    ASSERT_FALSE(markets.empty());
    std::set<std::string> coded;
    for (const auto& r :
         Rows("TAV_GLOBAL", "SELECT DISTINCT \"Association\" FROM \"MVERSION.DB\" WHERE \"Data Type\" = 0"))
        coded.insert(r[0]);
    std::vector<std::string> differ;
    for (const auto& t :
         Rows("TAV_GLOBAL",
              "SELECT \"DOV Type\", \"Market Key\", \"Association\" FROM \"DOVTYPE.DB\" WHERE "
              "\"Function Flag\" = 'L' ORDER BY \"DOV Type\"")) {
        if (!coded.count(t[2])) continue;  // a module without code of its own
        const std::int64_t key = std::stoll(t[1]);
        for (const ShippedMarket& m : markets) {
            const std::vector<std::string> releases = ReleasesFor(t[0], m.mask);
            const bool offered = (key & m.mask) != 0;
            if (offered && releases.empty())
                differ.push_back("DOVTYPE.DB offers " + t[0] + " in the market " + m.name +
                                 ", which has no release of it in MVERSION.DB");
            if (!offered && !releases.empty())
                differ.push_back("DOVTYPE.DB keeps " + t[0] + " (Market Key " + t[1] +
                                 ") out of the market " + m.name + ", which may run its release " +
                                 releases.back());
        }
    }
    EXPECT_EQ(differ, std::vector<std::string>{});
}

// Every loop controller family is built in every market of the installation under each release the market
// may run: the market's files of that release's folder are all there. A market that lacks one is named
// with the file.
TEST_F(ShippedLibraryTest, EveryMarketHasTheFilesOfEveryLoopControllerItOffers) {
    ProgramInstallation installation;
    Program p(installation);
    auto* cabinets = NewProjectModulesPage(prompt, p, "MARKETS", kLibraryPassword, kVunMarket);
    ASSERT_NE(cabinets, nullptr);
    // One controller of each code column: the older and the newer Corvel generations, both analog
    // addressable models, the Vun family.
    const struct {
        int slot;
        const char* type;
        const char* codeName;
    } placed[] = {{4, "Q-FREL", "LPC"},
                  {5, "Q-FREL1", "QUI1"},
                  {6, "Q-TOLK", "ZAS"},
                  {7, "Q-TOLK1", "TOL1"},
                  {8, "Q-VUND", "VUNX"}};
    for (const auto& c : placed) {
        Place(*cabinets, c.slot, c.type, std::string("LOOP_") + std::to_string(c.slot));
        prompt.VerifyDone();
        ASSERT_EQ(SlotType(*cabinets, c.slot), c.type);
    }
    cabinets->btnCabCfgClose->click();
    Settle();
    prompt.VerifyDone();

    std::vector<std::string> unbuilt;
    int built = 0;
    for (const ShippedMarket& m : ShippedMarkets()) {
        loopdevices::TConversionContext context = loopdevices::TConversionContext::FromProject();
        context.marketName = m.name;
        context.marketID = m.id;
        context.marketKeyMask = m.mask;
        for (const auto& c : placed)
            for (const std::string& release : ReleasesFor(c.type, m.mask)) {
                db::Query set("TAV_WORK", "UPDATE \"CABINET.DB\" SET " +
                                              db::QuoteIdent(std::string(c.codeName) + " Code Version") +
                                              " = ?1 WHERE \"Cabinet Number\" = 1");
                set.SetParam(1, release);
                set.ExecSQL();
                const paneldb::TNewDOVToConvert item =
                    paneldb::MakeWorkList({{1, c.slot, paneldb::kind::kTwoLoopCorvel}}, 0).front();
                try {
                    auto converter = paneldb::MakeConverter(item.Kind, item.Level, context);
                    ASSERT_NE(converter, nullptr) << c.type;
                    converter->Cabinet = 1;
                    converter->Slot = c.slot;
                    converter->Convert();
                    ++built;
                } catch (const std::exception& e) {
                    unbuilt.push_back(m.name + ": " + c.type + " " + release + ": " + e.what());
                }
            }
    }
    EXPECT_EQ(unbuilt, std::vector<std::string>{});
    EXPECT_GT(built, 0);
}

// A new project in a market of the installation, taken to the panel as a new user takes it: the market
// chosen in the project's parameters (the panel's clock left unchecked after a session), the cabinet as the
// rail set-up makes it with a loop controller placed, rules typed and compiled, Build > All Databases to its
// end, and every database downloaded to the cabinet stand-in on the line whose device path the user types.
// One instance a market, so that the markets are built side by side.
class EveryMarketRoadTest : public ProgramTest, public ::testing::WithParamInterface<int> {};

TEST_P(EveryMarketRoadTest, ANewProjectIsCompiledBuiltAndDownloaded) {
    ProgramInstallation installation;
    Program p(installation);
    std::optional<ShippedMarket> market;
    for (const ShippedMarket& m : ShippedMarkets())
        if (m.id == GetParam()) market = m;
    ASSERT_TRUE(market) << "MARKET.DB has no market " << GetParam();
    NewProject(prompt, p, "MARKET" + std::to_string(market->id), kLibraryPassword);
    // The panel's clock is not checked after a session (the time comes from an input circuit): the check
    // waits for the CPU's restart, which the stand-in does not need.
    auto* parameters = p.Child<workspace::TfmProjectParameters>();
    ASSERT_NE(parameters, nullptr);
    ChooseFrom(*parameters->cbTimeSources, "Input Circuit");
    parameters->cbPostCommTimeCheck->setChecked(false);
    ChooseMarket(prompt, *parameters, market->name);
    // The window offers the project the languages MARKET_LANGUAGES.DB gives the market, those its row
    // speaks of.
    std::map<std::string, int> byName;
    for (const auto& [lgid, language] : LibraryLanguages()) byName[language.name] = lgid;
    std::set<int> shown;
    for (int i = 0; i < parameters->cbLang1->count(); ++i) {
        const std::string name = parameters->cbLang1->itemText(i).toStdString();
        EXPECT_TRUE(byName.count(name)) << name;
        if (byName.count(name)) shown.insert(byName[name]);
    }
    EXPECT_EQ(shown, ListedLanguages(market->id));
    EXPECT_EQ(LanguagesAgainstRow(*market, shown), std::vector<std::string>{});
    AcceptParameters(prompt, p);
    prompt.VerifyDone();
    if (p.Child<cabinet::TfmMainCabCfg>() == nullptr) p.Pick("Cabinet1");
    auto* cabinets = p.Child<cabinet::TfmMainCabCfg>();
    ASSERT_NE(cabinets, nullptr);
    cabinets->nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kModulesPage);
    Place(*cabinets, 4, "Q-FREL", "LOOPS_1");
    prompt.VerifyDone();
    ASSERT_EQ(SlotType(*cabinets, 4), "Q-FREL");
    cabinets->btnCabCfgClose->click();
    Settle();
    prompt.VerifyDone();

    TypeAndCompileRules(prompt, p, "[R1] SYSTEMRESET: SILENCE;\n");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"COEVENT.DB\" WHERE \"Priority\" = 1"), 0);

    std::string conversion;
    ExpectConversionWindow(prompt, conversion);
    p.Pick("muCreateAllDatabases");
    prompt.VerifyDone();
    ASSERT_EQ(conversion, "Conversion Complete");
    const fsys::path image = fsys::path(core::GetAliasPath("TAV_WORK")) / paneldb::CabinetImageName(1);
    std::ifstream in(image, std::ios::binary);
    const std::vector<std::uint8_t> built{std::istreambuf_iterator<char>(in), {}};
    ASSERT_FALSE(built.empty()) << image;

    CabinetStandIn cabinet;
    cabinet.Start();
    auto* list = OpenTaskListOn(p, cabinet.Device());
    ASSERT_NE(list, nullptr);
    // Every database the build made, each module reached through the cabinet's CPU.
    list->Network()->click();
    list->CheckOnly(list->DataTypeBox(2));
    ASSERT_EQ(list->DataTypeBox(2)->text().toStdString(), "Database");
    list->BulkButton(comms::BulkAction::AllDownload)->click();
    Settle();
    ASSERT_GT(Count("SELECT COUNT(*) FROM \"ACTVERS.DB\" WHERE \"Action\" = 1"), 1);
    std::string status, history;
    ExpectRealTimeSession(prompt, status, history, false);
    list->DownloadButton()->click();
    Settle();
    prompt.VerifyDone();
    cabinet.Stop();
    EXPECT_EQ(status, "Communication completed. Select Close to leave form.") << history;
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"ACTVERS.DB\" WHERE \"Action\" <> 0"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"ACTVERS.DB\" WHERE \"Status\" <> " +
                    std::to_string(comms::kResultSuccess)),
              0);
    // The panel holds the cabinet's database as the build wrote it.
    bool received = false;
    for (const auto& download : cabinet.Panel().Downloads()) received = received || download.data == built;
    EXPECT_TRUE(received) << "the stand-in was not sent " << image;
    list->close();
    Settle();
}

INSTANTIATE_TEST_SUITE_P(ShippedMarkets, EveryMarketRoadTest,
                         ::testing::Values(1, 3, 4, 5, 6, 7, 10, 11, 12, 13),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Market" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace qor::apps
