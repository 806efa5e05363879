// The panel databases of a project made in the program's windows on a fresh installation: a module of
// every family the windows place, built by Build > All Databases from the shipped library rows (none
// replaced), each family's files checked against what their layouts say for this project, and every gauge
// of the conversion window ending full with exactly the steps the run planned.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>
#include <array>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ProgramRoad.h"
#include "RoadSteps.h"
#include "cabinet/forms/VrinConfigForm.h"
#include "core/CodeVersions.h"
#include "core/CommonRoutines.h"
#include "core/ModuleTypes.h"
#include "core/PanelConversions.h"
#include "core/ProjectQueries.h"
#include "core/controls/ColorStringGrid.h"
#include "core/controls/MessageDlg.h"
#include "loopdevices/forms/VunEditorForm.h"
#include "objects/ObjectGrid.h"
#include "objects/ObjectTables.h"
#include "objects/forms/GroupPagesForm.h"
#include "objects/forms/ObjectCfgForm.h"
#include "paneldb/cpuimage/CabinetImages.h"
#include "paneldb/forms/ConversionProgressForm.h"
#include "platform/fs/FileNames.h"
#include "rules/forms/RuleCompileForm.h"
#include "rules/forms/RulesEditorForm.h"

namespace qor::apps {
namespace {

namespace fsys = std::filesystem;
using namespace road;
using Bytes = std::vector<std::uint8_t>;

Bytes FileBytes(const fsys::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The catalogue's tables of a filter with their sizes, by name.
std::map<std::string, std::int64_t> CatalogueSizes(const std::string& filter) {
    db::Table bab("TAV_GLOBAL", "BAB.DB");
    bab.SetReadOnly(true);
    bab.Open();
    bab.SetFilter(filter);
    bab.SetFiltered(true);
    std::map<std::string, std::int64_t> sizes;
    for (bab.First(); !bab.Eof(); bab.Next())
        sizes[bab.FieldByName("Table Name").AsString()] = bab.FieldByName("Table Size").AsInteger();
    return sizes;
}

class PanelDatabaseRoadTest : public ProgramTest {
  protected:
    // Build > All Databases to its end: "Conversion Complete", and every gauge full with exactly the steps
    // the run planned for each family's builders.
    std::array<paneldb::TGauge, static_cast<int>(paneldb::Gauge::Count)> BuildAll(Program& p) {
        std::string status;
        std::array<paneldb::TGauge, static_cast<int>(paneldb::Gauge::Count)> gauges{};
        prompt.ExpectModal("TfmConversionProgress", [&](ui::IModalForm& f) {
            auto& w = dynamic_cast<paneldb::TfmConversionProgress&>(f);
            w.show();
            w.KickOffTimerTimer();
            status = w.Status()->text().toStdString();
            gauges = w.Run().Display().gauges;
            for (std::string line : w.Run().Display().notBuilt) ADD_FAILURE() << line;
            w.DoneButton()->click();
            return static_cast<ModalResult>(w.result());
        });
        p.Pick("muCreateAllDatabases");
        prompt.VerifyDone();
        EXPECT_EQ(status, "Conversion Complete");
        for (int g = 0; g < static_cast<int>(paneldb::Gauge::Count); ++g) {
            SCOPED_TRACE(g);
            EXPECT_EQ(gauges[g].position, gauges[g].max);
            EXPECT_EQ(gauges[g].reported, gauges[g].max);
        }
        return gauges;
    }

    // Rules > Compile to its end: the pre-compile warnings of a project with unlabelled devices (`warned`)
    // are passed over, the questions at its end answered No.
    void Compile(Program& p, bool warned = true) {
        if (warned) prompt.ExpectMessageContaining("Continue with rules compile?", ModalResult::Yes);
        prompt.ExpectModal("TfmRuleCompile", [](ui::IModalForm& f) {
            auto& form = dynamic_cast<rules::TfmRuleCompile&>(f);
            form.Timer1Timer();
            return static_cast<ModalResult>(form.result());
        });
        std::vector<const char*> questions = {"Rule Compilation has completed successfully!"};
        if (warned) questions.insert(questions.begin(), "Input/Output Correlation Warnings were found.");
        for (const char* text : questions)
            prompt.ExpectModal("TfMsgDlg", [text](ui::IModalForm& f) {
                auto& dlg = dynamic_cast<core::TfMsgDlg&>(f);
                EXPECT_NE(dlg.Text().find(text), std::string::npos) << dlg.Text();
                dlg.LayOut();
                for (QPushButton* b : dlg.Buttons())
                    if (b->text().toStdString() == "&No") b->click();
                return static_cast<ModalResult>(dlg.result());
            });
        p.Pick("Compile1");
        prompt.VerifyDone();
        EXPECT_EQ(Count("SELECT COUNT(*) FROM \"COEVENT.DB\" WHERE \"Priority\" = 1"), 0);
    }
};

TEST_F(PanelDatabaseRoadTest, EveryFamilyBuildsRightFromTheShippedLibrary) {
    ProgramInstallation installation;
    Program p(installation);
    auto* cabinets = NewProjectModulesPage(prompt, p, "FAMILIES", "Road1", kVunMarket);
    ASSERT_NE(cabinets, nullptr);
    const std::vector<std::pair<int, std::string>> modules = {
        {4, "Q-FREL"}, {5, "Q-QUIL1"},   {6, "Q-TOLK"},  {7, "Q-TOLK1"}, {8, "Q-VUND"},
        {9, "Q-KEL"},  {10, "Q-PARLON"}, {11, "Q-QUIL"}, {12, "Q-FREL1"}};
    for (const auto& [slot, type] : modules) {
        Place(*cabinets, slot, type, "M" + std::to_string(slot));
        prompt.VerifyDone();
        EXPECT_EQ(SlotType(*cabinets, slot), type);
    }
    // The access module: a card reader and a keypad display.
    SelectSlot(*cabinets, 9);
    prompt.ExpectModal("TfmVrinConfig", [](ui::IModalForm& f) {
        auto& d = dynamic_cast<cabinet::TfmVrinConfig&>(f);
        for (auto [device, type] : {std::pair{1, cabinet::kKelVyro}, std::pair{2, cabinet::kKelPlavex}}) {
            d.SelectDevice(device);
            const int index = d.lcbDeviceType->findData(type);
            EXPECT_GE(index, 0) << type;
            d.lcbDeviceType->setCurrentIndex(index);
            emit d.lcbDeviceType->activated(index);
        }
        d.bnOK->click();
        return ModalResult::OK;
    });
    cabinets->btnDOVConfigParams->click();
    Settle();
    prompt.VerifyDone();
    // Two detectors on the first Corvel controller's loop 1.
    WithDetectors(prompt, *cabinets, 4, [&](loopdevices::TfmLPCCfg& editor) {
        auto* loops = &editor;
        AddDetectors(prompt, *loops, 2, "CRVA-PS");
        for (int row = 1; row <= 2; ++row)
            loops->Grid(1)->SetCell(loops->Column(1, "Serial Number"), row, Serial(row));
    });
    cabinets->btnCabCfgClose->click();
    Settle();
    prompt.VerifyDone();

    // Two zones, made on the groups window's zone page.
    p.Pick(objects::kObjectsMenuEntry);
    auto* groups = p.Child<objects::TfmObjectCfg>();
    ASSERT_NE(groups, nullptr);
    for (int i = 0; i < groups->pcObjectConfiguration->count(); ++i)
        if (auto* page = qobject_cast<objects::TGroupPage*>(groups->pcObjectConfiguration->widget(i));
            page && page->Kind().code == objects::kZoneCode) {
            groups->pcObjectConfiguration->setCurrentIndex(i);
            page->btnNewGroup->click();
            page->btnNewGroup->click();
        }
    groups->close();
    Settle();
    prompt.VerifyDone();
    EXPECT_EQ(
        Count("SELECT COUNT(*) FROM \"OBJECT.DB\" WHERE \"Cabinet Number\" = 0 AND \"DOV Address\" = 25"), 2);

    p.Pick("EditRule1");
    auto* editor = p.Child<rules::TfmRulesEditor>();
    ASSERT_NE(editor, nullptr);
    editor->Memo1->setPlainText("[R1] SYSTEMRESET: SILENCE;\n");
    editor->btnOK->click();
    Settle();
    Compile(p);

    // Build > All Databases: every gauge of this project's families ends full.
    const auto gauges = BuildAll(p);
    for (int g = 0; g < static_cast<int>(paneldb::Gauge::Count); ++g) EXPECT_GT(gauges[g].max, 0) << g;

    const fsys::path work = core::GetAliasPath("TAV_WORK");
    auto table = [&](int slot, const std::string& name) {
        return FileBytes(
            fs::ResolvePathNoCase(work, core::FormatLoopCardFolderName(1, slot) + "/" + name + ".TRN"));
    };
    // Every table the download sends for the controller is there, at the size the download announces.
    auto expectCatalogue = [&](int slot, const std::string& filter) {
        const auto sizes = CatalogueSizes(filter);
        EXPECT_GT(sizes.size(), 10u) << filter;
        for (const auto& [name, size] : sizes)
            EXPECT_EQ(static_cast<std::int64_t>(table(slot, name).size()), size)
                << "slot " << slot << ": " << name;
    };
    auto slice = [](const Bytes& b, std::size_t at, std::size_t n) {
        return at + n <= b.size()
                   ? Bytes(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n))
                   : Bytes{};
    };

    // The Corvel controllers of each generation at the level of their generation's newest code, 02.50.00 and
    // 02.00.00, both the first two-loop tables (level 1): every table of the level, and the level plus one
    // in the card information.
    EXPECT_EQ(core::GetCabinetCodeVersion(nullptr, 1, "TAV_WORK", "LPC"), "02.50.00");
    EXPECT_EQ(core::GetCabinetCodeVersion(nullptr, 1, "TAV_WORK", "QUI1"), "02.00.00");
    for (auto [slot, level] : {std::pair{4, 1}, std::pair{11, 1}, std::pair{5, 1}, std::pair{12, 1}}) {
        SCOPED_TRACE(slot);
        std::string type;
        core::GetLoopCardDatabaseTypeSQL(level, type);
        expectCatalogue(slot, "(" + type +
                                  ") AND ([Download Mapping Enabled] = 'True' OR [Download Mapping "
                                  "Disabled] = 'True')");
        const Bytes info = table(slot, "EECRDINF");
        EXPECT_EQ(info.size(), 60u);
        EXPECT_EQ(slice(info, 30, 1), Bytes{static_cast<std::uint8_t>(level + 1)});
    }
    // Both analog addressable controllers at level 104 (02.00.00): "04.00.00" as their level text, the
    // level-103 tables and the two-byte behaviour table.
    for (int slot : {6, 7}) {
        SCOPED_TRACE(slot);
        std::string type;
        core::GetTolkDatabaseTypeFilter(104, type);
        expectCatalogue(slot, "(" + type + ") AND [Download Mapping Disabled] = 'True'");
        EXPECT_EQ(slice(table(slot, "EECRDINF"), 30, 3), (Bytes{0x04, 0, 0}));
        EXPECT_EQ(table(slot, "DEVBHVDA").size(), 512u);
    }
    // The Vun controller on its newest release (02.00.00, code level 203): the wide correlation tables, its
    // code rank plus one in its card information, and the market files of the version found, from the
    // project's market's folder named for the CPU data version that goes with it.
    {
        SCOPED_TRACE("Q-VUND");
        expectCatalogue(8,
                        "(([Database Type] = 'VUN' AND [Bab Table Index] <> 5 AND [Bab Table Index] <> 9 AND "
                        "[Bab Table Index] <> 13 AND [Bab Table Index] <> 27 AND [Bab Table Index] <> 34) OR "
                        "[Database Type] = 'VUN10') AND [Download Mapping Enabled] = 'True'");
        EXPECT_EQ(slice(table(8, "EECRDINF"), 31, 1), Bytes{0x04});
        const fsys::path market =
            fs::ResolvePathNoCase(core::GetAliasPath("TAV_GLOBAL"), "MARKET/EUROPE/03_50_00");
        EXPECT_EQ(table(8, "ALTSENS"), FileBytes(fs::ResolveNoCase(market, "SENSTAB0.TRN")));
        EXPECT_EQ(table(8, "cnt2slot"), FileBytes(fs::ResolveNoCase(market, "cnt2slot.TRN")));
    }
    // The access module with its card reader and keypad display, and the keypad image they share.
    {
        const fsys::path access = fs::ResolveNoCase(work, "S0109");
        for (const char* file : {"KEL.BIN", "C0100.BIN", "K0200.BIN"})
            EXPECT_FALSE(FileBytes(fs::ResolveNoCase(access, file)).empty()) << file;
        EXPECT_FALSE(FileBytes(fs::ResolveNoCase(work, "KUI.bin")).empty());
    }
    // The dialer's six tables.
    for (const char* file : {"MC_RECVR", "MC_CINFO", "MC_ACCT", "MC_COMP", "MC_KEYP", "MC_OPTN"})
        EXPECT_FALSE(table(10, file).empty()) << file;

    // The CPU image: its label section, after the header, counts the two zones the user made and the one
    // cabinet, and carries the zones' labels.
    const Bytes image = FileBytes(fs::ResolveNoCase(work, "Cab1.bin"));
    ASSERT_GT(image.size(), 200u);
    auto u16 = [&](std::size_t at) { return image[at] << 8 | image[at + 1]; };
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(image[at] << 24 | image[at + 1] << 16 | image[at + 2] << 8 |
                                          image[at + 3]);
    };
    const std::uint32_t base = 0x260000;
    const std::size_t labels = u32(40) - base;
    EXPECT_EQ(u16(labels), 2);      // kind 25, the zones
    EXPECT_EQ(u16(labels + 6), 1);  // the cabinets
    std::vector<std::string> zones;
    {
        db::Query q(
            "TAV_WORK",
            "SELECT \"Label Text\" FROM \"OBJECT.DB\" WHERE \"Cabinet Number\" = 0 AND \"DOV Address\" = 25 "
            "ORDER BY \"Device Address\"");
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) zones.push_back(q.Fields(0).AsString());
    }
    ASSERT_EQ(zones.size(), 2u);
    for (std::size_t z = 0; z < 2; ++z) {
        Bytes label(22, 0);
        std::copy(zones[z].begin(), zones[z].end(), label.begin());
        EXPECT_EQ(slice(image, u32(labels + 2) - base + 22 * z, 22), label) << zones[z];
    }
}

// A project's market changed in the project parameters window to each market the installation offers, in
// turn: its loop controllers stay in their slots, and Build > All Databases builds them in the new market
// from that market's own files; the Vun controller, of the markets of device bit 3 alone, stays while the
// project is in one of them and goes with the first market that has not its family.
// The work folder refuses the cabinet's image where it belongs (a folder stands at its name, as a file the
// user cannot replace would): the build ends "Conversion Failed", and its window counts no Q-CPU as
// converted and fills no gauge with what was not made.
TEST_F(PanelDatabaseRoadTest, ABuildWhoseImageCannotBePutInPlaceShowsNothingConverted) {
    ProgramInstallation installation;
    Program p(installation);
    NewProject(prompt, p, "REFUSED", "Refused1");
    AcceptParameters(prompt, p);
    if (auto* cabinets = p.Child<cabinet::TfmMainCabCfg>()) cabinets->btnCabCfgClose->click();
    Settle();
    prompt.VerifyDone();
    TypeAndCompileRules(prompt, p, "[R1] SYSTEMRESET: SILENCE;\n");
    fsys::create_directories(installation.inst.Work() / paneldb::CabinetImageName(1) / "kept");

    struct Shown {
        std::string status, converted;
        int cpu = 0, cpuMax = 0, overall = 0, overallMax = 0;
    } shown;
    prompt.ExpectModal("TfmConversionProgress", [&shown](ui::IModalForm& f) {
        auto& w = dynamic_cast<paneldb::TfmConversionProgress&>(f);
        w.show();
        w.KickOffTimerTimer();
        shown = {w.Status()->text().toStdString(),
                 w.Grid()->Cell(2, static_cast<int>(paneldb::GridRow::Cpu)),
                 w.GaugeOf(paneldb::Gauge::Cpu)->value(),
                 w.GaugeOf(paneldb::Gauge::Cpu)->maximum(),
                 w.GaugeOf(paneldb::Gauge::Overall)->value(),
                 w.GaugeOf(paneldb::Gauge::Overall)->maximum()};
        return static_cast<ModalResult>(w.result());
    });
    const std::string refused = "The Q-CPU images cannot be put in place in the work folder: Is a directory.";
    prompt.ExpectMessage(refused + "\r\n\r\nDB Conversion will be stopped");
    alsoShown.push_back(refused);
    p.Pick("muCreateAllDatabases");
    prompt.VerifyDone();
    EXPECT_EQ(shown.status, "Conversion Failed: DB Conversion was stopped");
    EXPECT_EQ(shown.converted, "0");
    EXPECT_GT(shown.cpuMax, 0);
    EXPECT_LT(shown.cpu, shown.cpuMax);
    EXPECT_LT(shown.overall, shown.overallMax);
    // Nor does the version's record say it was converted.
    db::Query stamp("TAV_GLOBAL",
                    "SELECT \"Conversion Date\" FROM \"PROJECT.DB\" WHERE \"Project Name\" = 'REFUSED'");
    stamp.Open();
    ASSERT_FALSE(stamp.IsEmpty());
    EXPECT_TRUE(stamp.Fields(0).IsNull());
}

TEST_F(PanelDatabaseRoadTest, EveryMarketKeepsTheLoopControllersAndBuildsThemFromItsOwnFiles) {
    ProgramInstallation installation;
    Program p(installation);
    auto* cabinets = NewProjectModulesPage(prompt, p, "MARKETS", "Road2", kVunMarket);
    ASSERT_NE(cabinets, nullptr);
    // Each controller with the folder of its code's CPU data: the older Corvel generation and the first
    // analog addressable code go with 03.00.00, the others with 03.50.00.
    const struct {
        int slot;
        const char* type;
        const char* folder;
        const char* table;   // a table copied from the market's files
        const char* source;  // the market file it is copied from
    } loops[] = {{4, "Q-QUIL", "03_00_00", "ALTSENS", "SENSTAB0"},
                 {5, "Q-FREL1", "03_50_00", "ALTSENS", "SENSTAB0"},
                 {6, "Q-TOLK", "03_50_00", "ANALGLVL", "ANLGLVL0"},
                 {7, "Q-VUND", "03_50_00", "ALTSENS", "SENSTAB0"}};
    for (const auto& l : loops) {
        Place(*cabinets, l.slot, l.type, std::string("LOOP_") + std::to_string(l.slot));
        prompt.VerifyDone();
        EXPECT_EQ(SlotType(*cabinets, l.slot), l.type);
    }
    cabinets->btnCabCfgClose->click();
    Settle();
    prompt.VerifyDone();
    p.Pick("EditRule1");
    auto* editor = p.Child<rules::TfmRulesEditor>();
    ASSERT_NE(editor, nullptr);
    editor->Memo1->setPlainText("[R1] SYSTEMRESET: SILENCE;\n");
    editor->btnOK->click();
    Settle();
    Compile(p, false);

    // Every market once, each step to a market of another device bit, so that each asks before it
    // applies the market's restrictions.
    const fsys::path global = core::GetAliasPath("TAV_GLOBAL");
    const fsys::path work = core::GetAliasPath("TAV_WORK");
    bool vunKept = true;
    for (const char* market :
         {"Australian", "European Local", "Canadian", "Middle East", "China", "Asia Pacific",
          "Canadian Local", "Gulf States", "US Market Local", "European"}) {
        SCOPED_TRACE(market);
        const std::string name = market;
        vunKept = vunKept && (name == "Australian" || name == "European Local" || name == "European");
        p.Pick("Project2");
        auto* parameters = p.Child<workspace::TfmProjectParameters>();
        ASSERT_NE(parameters, nullptr);
        ChooseFrom(*parameters->cbMarketPlace, market);
        prompt.ExpectMessageContaining("Are you sure that you want to change the Market Place?",
                                       ModalResult::Yes);
        parameters->btnOk->click();
        Settle();
        prompt.VerifyDone();
        std::string directory;
        {
            db::Query q("TAV_GLOBAL",
                        "SELECT \"Directory\" FROM \"MARKET.DB\" WHERE \"Market Place Name\" = ?");
            q.SetParam(1, db::Value(std::string(market)));
            q.Open();
            ASSERT_FALSE(q.Eof());
            directory = q.Fields(0).AsString();
            db::Query project("TAV_WORK", "SELECT \"Market Place Name\" FROM \"PV_PROJ.DB\"");
            project.Open();
            EXPECT_EQ(project.Fields(0).AsString(), market);
        }
        const auto kept = [vunKept](const auto& l) { return vunKept || !core::moduletype::IsVun(l.type); };
        for (const auto& l : loops)
            EXPECT_EQ(
                Count(
                    "SELECT COUNT(*) FROM \"DOV.DB\" WHERE \"Cabinet Number\" = 1 AND \"Slot Position\" = " +
                    std::to_string(l.slot) + " AND \"DOV Type\" = '" + l.type + "'"),
                kept(l) ? 1 : 0)
                << l.type << (kept(l) ? " left its slot" : " stayed in a market without its family");
        BuildAll(p);
        for (const auto& l : loops) {
            if (!kept(l)) continue;
            EXPECT_EQ(FileBytes(fs::ResolvePathNoCase(
                          work, core::FormatLoopCardFolderName(1, l.slot) + "/" + l.table + ".TRN")),
                      FileBytes(fs::ResolvePathNoCase(global, std::string("MARKET/") + directory + "/" +
                                                                  l.folder + "/" + l.source + ".TRN")))
                << l.type << ": " << l.table;
        }
    }
}

// An Australian project, whose Vun loops have two address banks: a dual personality module on row 5 of each
// loop brings its companions in the second bank (3005/3006 and 4005/4006). Built, every table of the
// controller holds the four of a loop in that loop's entries of rows 5 and 6 (5, 6 and 133, 134): none in
// entry 0, none in the other loop's entries.
TEST_F(PanelDatabaseRoadTest, AVunSecondBankDeviceHasItsDevicesEntryInEveryTable) {
    ProgramInstallation installation;
    Program p(installation);
    NewProject(prompt, p, "VUNAU", "Road1");
    auto* parameters = p.Child<workspace::TfmProjectParameters>();
    ASSERT_NE(parameters, nullptr);
    ChooseFrom(*parameters->cbMarketPlace, "Australian");
    prompt.ExpectMessageContaining("Are you sure that you want to change the Market Place?",
                                   ModalResult::Yes);
    parameters->btnOk->click();
    Settle();
    prompt.VerifyDone();
    if (p.Child<cabinet::TfmMainCabCfg>() == nullptr) p.Pick("Cabinet1");
    auto* cabinets = p.Child<cabinet::TfmMainCabCfg>();
    ASSERT_NE(cabinets, nullptr);
    cabinets->nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kModulesPage);
    Place(*cabinets, 4, "Q-VUND", "VUN_4");
    prompt.VerifyDone();
    ASSERT_EQ(SlotType(*cabinets, 4), "Q-VUND");
    SelectSlot(*cabinets, 4);
    prompt.ExpectModal("TfmVunSensor", [](ui::IModalForm& f) {
        auto& vun = dynamic_cast<loopdevices::TfmVunSensor&>(f);
        vun.show();
        for (int loop : {1, 2}) {
            vun.ShowPage(loop);
            vun.SelectCell(loop, 5, 3);
            vun.ChooseInLoopList(loop, "VPM-2");
        }
        vun.btbnOK->click();
        return ModalResult::OK;
    });
    cabinets->btnDOVConfigParams->click();
    Settle();
    prompt.VerifyDone();
    EXPECT_EQ(
        Count("SELECT COUNT(*) FROM \"LOOPDEVICE.DB\" WHERE DeviceAddress IN (1005, 1006, 3005, 2005, 2006, "
              "4005)"),
        6);
    cabinets->btnCabCfgClose->click();
    Settle();
    prompt.VerifyDone();

    p.Pick("EditRule1");
    auto* editor = p.Child<rules::TfmRulesEditor>();
    ASSERT_NE(editor, nullptr);
    editor->Memo1->setPlainText("[R1] SYSTEMRESET: SILENCE;\n");
    editor->btnOK->click();
    Settle();
    Compile(p);
    BuildAll(p);

    const fsys::path work = core::GetAliasPath("TAV_WORK");
    const std::set<int> devices = {5, 6, 133, 134};
    // Each table with its bytes per entry and the byte an entry holds without a device.
    const struct {
        const char* name;
        std::size_t width;
        std::uint8_t empty;
    } tables[] = {{"XDVTYPDA", 2, 0}, {"LEDDA", 4, 0},    {"DEVBHVDA", 2, 0}, {"ASENSINX", 2, 0},
                  {"ALMVRFY", 2, 0},  {"INSTATDA", 1, 0}, {"IN2STATD", 1, 0}, {"TRBLTDA", 1, 29}};
    for (const auto& t : tables) {
        SCOPED_TRACE(t.name);
        const Bytes bytes = FileBytes(
            fs::ResolvePathNoCase(work, core::FormatLoopCardFolderName(1, 4) + "/" + t.name + ".TRN"));
        ASSERT_EQ(bytes.size(), 256 * t.width);
        std::set<int> filled;
        for (int e = 0; e < 256; ++e)
            for (std::size_t i = 0; i < t.width; ++i) {
                std::uint8_t b = bytes[static_cast<std::size_t>(e) * t.width + i];
                // The four-state bit every entry of a loop's addresses starts with.
                if (std::string(t.name) == "DEVBHVDA" && i == 0 && e != 0 && e != 128) b &= ~0x04;
                if (b != t.empty) filled.insert(e);
            }
        for (int e : filled) EXPECT_TRUE(devices.count(e)) << "entry " << e << " is filled";
    }
    // The tables every device fills whatever its settings: each of the four entries, and only they.
    for (const char* name : {"INSTATDA", "IN2STATD"}) {
        const Bytes bytes = FileBytes(
            fs::ResolvePathNoCase(work, core::FormatLoopCardFolderName(1, 4) + "/" + name + ".TRN"));
        ASSERT_EQ(bytes.size(), 256u) << name;
        std::set<int> filled;
        for (int e = 0; e < 256; ++e)
            if (bytes[static_cast<std::size_t>(e)] != 0) filled.insert(e);
        EXPECT_EQ(filled, devices) << name;
    }
}

// An access controller with a card reader and a keypad display: in Configure > Objects every object of the
// module has its device type from the catalogue, the reader, the keypad and the reader's door inputs
// (110, 111) among them; the first door input labelled DOOR_1 there is named by a rule, which compiles.
TEST_F(PanelDatabaseRoadTest, AccessDevicesAreObjectsOfTheCatalogueAndARuleNamesTheirDoorInput) {
    ProgramInstallation installation;
    Program p(installation);
    auto* cabinets = NewProjectModulesPage(prompt, p, "ACCESS", "Road1");
    ASSERT_NE(cabinets, nullptr);
    Place(*cabinets, 9, "Q-KEL", "ACCESS_1");
    prompt.VerifyDone();
    AddReaderAndKeypad(prompt, *cabinets, 9);
    cabinets->btnCabCfgClose->click();
    Settle();
    prompt.VerifyDone();

    p.Pick("Groups");
    auto* objects = p.Child<objects::TfmObjectCfg>();
    ASSERT_NE(objects, nullptr);
    QAbstractItemModel& model = *objects->grdObjects->model();
    const auto cell = [&](int row, objects::ObjectColumn column) {
        return model.index(row, static_cast<int>(column)).data().toString().toStdString();
    };
    std::vector<std::string> untyped;
    std::set<std::string> addresses;
    int door = -1;
    for (int row = 0; row < model.rowCount(); ++row) {
        if (cell(row, objects::ObjectColumn::DovLabel) != "ACCESS_1") continue;
        const std::string address = cell(row, objects::ObjectColumn::Address);
        addresses.insert(address);
        if (cell(row, objects::ObjectColumn::DeviceType).empty()) untyped.push_back(address);
        if (address == "110") door = row;
    }
    EXPECT_EQ(untyped, std::vector<std::string>{});
    for (const char* a : {"100", "110", "111", "200"}) EXPECT_TRUE(addresses.count(a)) << a;
    ASSERT_GE(door, 0);
    // The user types the door input's label into its cell.
    const QModelIndex label = model.index(door, static_cast<int>(objects::ObjectColumn::LabelText));
    objects->grdObjects->setCurrentIndex(label);  // the move to a label cell opens it
    Settle();
    auto* editor = objects->grdObjects->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setFocus();
    editor->selectAll();
    QTest::keyClicks(editor, "DOOR_1");
    QTest::keyClick(editor, Qt::Key_Return);
    Settle();
    objects->btnClose->click();
    Settle();
    prompt.VerifyDone();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"OBJECT.DB\" WHERE \"Label Text\" = 'DOOR_1' AND \"Device "
                    "Address\" = 110"),
              1);

    p.Pick("EditRule1");
    auto* rules = p.Child<rules::TfmRulesEditor>();
    ASSERT_NE(rules, nullptr);
    rules->Memo1->setPlainText("[R1] SECURITY 'DOOR_1': SILENCE;\n");
    rules->btnOK->click();
    Settle();
    // The pre-compile checks warn of what the new project leaves undone; the user goes on.
    prompt.ExpectMessageContaining("Continue with rules compile?", ModalResult::Yes);
    prompt.ExpectModal("TfmRuleCompile", [](ui::IModalForm& f) {
        auto& form = dynamic_cast<rules::TfmRuleCompile&>(f);
        form.Timer1Timer();
        return static_cast<ModalResult>(form.result());
    });
    ExpectMessageBox(prompt, "Rule Compilation has completed successfully!", "&No");
    p.Pick("Compile1");
    prompt.VerifyDone();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"COEVENT.DB\" WHERE \"Priority\" = 1"), 0);
    EXPECT_GT(Count("SELECT COUNT(*) FROM \"RULE_IN.DB\" WHERE \"Device Address\" = 110"), 0);
}

// Each file of the work folder with its size and the time of its last change.
std::map<std::string, std::pair<std::uintmax_t, fsys::file_time_type>> WorkFiles(const fsys::path& work) {
    std::map<std::string, std::pair<std::uintmax_t, fsys::file_time_type>> files;
    for (const auto& e : fsys::recursive_directory_iterator(work))
        if (e.is_regular_file())
            files[e.path().lexically_relative(work).string()] = {e.file_size(), e.last_write_time()};
    return files;
}

// A project never compiled has modules and devices without their addresses: Build > All Databases refuses
// it and writes nothing. Compile numbers them even where no rule was ever written (the user declines the
// check the compiler offers instead), and the build then goes through.
TEST_F(PanelDatabaseRoadTest, ANeverCompiledProjectIsBuiltOnlyOnceCompiledEvenWithoutRules) {
    ProgramInstallation installation;
    Program p(installation);
    auto* cabinets = NewProjectWithLoops(prompt, p, "UNCOMPILED", "Uncomp1");
    ASSERT_NE(cabinets, nullptr);
    WithDetectors(prompt, *cabinets, 4,
                  [&](loopdevices::TfmLPCCfg& loops) { AddDetectors(prompt, loops, 2, "CRVA-PS"); });
    cabinets->btnCabCfgClose->click();
    Settle();
    prompt.VerifyDone();
    ASSERT_GT(
        Count("SELECT COUNT(*) FROM \"OBJECT.DB\" WHERE \"Device Address\" > 0 AND \"DOV Address\" IS NULL"),
        0);

    const fsys::path work = installation.inst.Work();
    const auto before = WorkFiles(work);
    prompt.ExpectMessage("Rules Compilation must be performed prior to dB Conversions!")
        .Kind(ui::MsgKind::Error)
        .Buttons(ui::MsgButton::OK);
    p.Pick("muCreateAllDatabases");
    prompt.VerifyDone();
    EXPECT_EQ(WorkFiles(work), before);
    EXPECT_FALSE(fsys::exists(work / paneldb::CabinetImageName(1)));

    ASSERT_FALSE(fsys::exists(work / "PROJRULE.TXT"));
    CompileWithoutRules(prompt, p);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"OBJECT.DB\" WHERE \"DOV Address\" IS NULL"), 0);

    BuildAll(p);
    EXPECT_TRUE(fsys::exists(work / paneldb::CabinetImageName(1)));
}

}  // namespace
}  // namespace qor::apps
