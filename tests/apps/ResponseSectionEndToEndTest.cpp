// Rules compiled by the rule compiler become the response section of the cabinet's CPU image: the
// detector's response list holds the bells' records the compiler's rows describe, and the device pointer
// table leads to the detector's header.
#include <gtest/gtest.h>

#include <fstream>

#include "apps/ProductSubsystems.h"
#include "core/market/MarketDefinition.h"
#include "paneldb/cpuimage/ResponseSection.h"
#include "platform/db/Installation.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "rules/RuleCompileRun.h"
#include "rules/RuleCompiler.h"
#include "rules/RuleKeywords.h"
#include "rules/RuleTables.h"
#include "support/TableRows.h"
#include "support/TempDir.h"

namespace qor::paneldb::test {
namespace {

using qor::test::AppendRow;

// Stands in for the compile window so the run never waits for a user: each call returns a fixed
// answer at once. Only the texts passed to MessageDlg are kept; the test adds them to its failure
// output.
class QuietUi final : public rules::ICompileUi {
  public:
    int QorMessage(const std::string&, ui::MsgKind, ui::MsgButton, int) override {
        return static_cast<int>(ui::ModalResult::No);
    }
    ui::ModalResult MessageDlg(const std::string& text, ui::MsgKind, ui::MsgButton) override {
        messages.push_back(text);
        return ui::ModalResult::OK;
    }
    int ShowWarning(const std::string&) override { return rules::kWarnQuietForCompile; }
    void ShowCompileMessages(const std::string&, const std::string&, const std::string&) override {}
    void PreviewCompilerReport() override {}
    void ShowProgress(const std::string&, bool) override {}
    void ShowRuleId(const std::string&) override {}
    void Beep() override {}
    std::vector<std::string> messages;
};

// Runs the whole path on a temporary installation: tables and a rule file are written, the
// compiler turns them into rows, and the response section is built from the same default session
// and compared with known bytes. Each stage reads what the one before left on disk, so the order
// of the steps matters.
TEST(ResponseSectionEndToEndTest, CompiledRulesBecomeTheCabinetsResponses) {
    qor::test::TempDir root;
    db::TableRegistry registry;
    apps::RegisterProductTables(registry);
    std::filesystem::create_directories(root / "data");
    db::GenerateInstallation(registry, root / "data", root / "qor3", {.skipUnregisteredData = true});
    // Has to come before the first AppendRow, which finds its tables through aliases such as
    // TAV_GLOBAL and TAV_WORK.
    db::SetInstallationAliases(db::Session::Default(), root / "qor3");
    // Gives WORK its own copy of every skeleton table, so that the cabinet and object rows below
    // have tables to go into.
    for (const auto& e : registry)
        if (e.home == db::TableHome::Skeleton)
            db::CopyTable(root / "qor3" / "GLOBAL" / "SKELETON" / e.def.name,
                          root / "qor3" / "WORK" / e.def.name);
    db::CreateTable(root / "qor3" / "TEMP", rules::TempObjectTableDef(), true);
    // Tav Index 10 links this row to the detector added below. Map Response (2) and Profile Event
    // Type (3) differ on purpose of the check: the response found at the end, 3, shows which
    // column was used.
    AppendRow("TAV_GLOBAL", "INPSTATE.DB",
              {{"Event Type", "ALARM"},
               {"Device Type", "SMOKE"},
               {"Tav Index", 10},
               {"Map Response", 2},
               {"Profile Event Type", 3},
               {"Input Syntax", 1},
               {"Restrictions", 0}});
    // Both bells carry Tav Index 30, so this one row serves the ON command for each of them.
    AppendRow("TAV_GLOBAL", "OCOMMAND.DB",
              {{"Tav Command", "ON"},
               {"Device Type", "BELL"},
               {"Tav Index", 30},
               {"Object Command", 1},
               {"Object Index", 7},
               {"Command Syntax", 1},
               {"Output Device", true}});
    for (int cabinet : {1, 2}) AppendRow("TAV_WORK", "CABINET.DB", {{"Cabinet Number", cabinet}});
    // A detector in cabinet 1, bells in cabinets 1 and 2, in the project and in the compiler's scratch.
    struct Point {
        int cabinet, address, tav;
        const char* label;
    };
    // Three points under two aliases give six rows. Compiler and section must see the same
    // objects, so a point changed here changes in both tables.
    for (const Point& p : {Point{1, 1, 10, "SMK#1"}, Point{1, 2, 30, "BELL#1"}, Point{2, 3, 30, "BELL#2"}})
        for (const char* alias : {"TAV_WORK", "TAV_TEMP"})
            AppendRow(alias, "OBJECT.DB",
                      {{"Cabinet Number", p.cabinet},
                       {"Slot Position", 2},
                       {"Device Address", p.address},
                       {"Function Flag", "L"},
                       {"DOV Address", 1},
                       {"CCU Index", 5},
                       {"Tav Index", p.tav},
                       {"Label Text", p.label}});
    // The stream is a temporary, closed at the end of this statement, so the rule is fully on disk
    // before the compiler runs. Binary mode keeps the line ending exactly as written. The rule has
    // an underscore where the labels have '#'.
    std::ofstream(root / "qor3" / "WORK" / "PROJRULE.TXT", std::ios::binary)
        << "[R1] ALARM 'SMK_1': ON 'BELL_1', ON 'BELL_2';\r\n";

    QuietUi ui;
    rules::RuleCompilerSettings cs;
    cs.isMarket11 = [] { return false; };
    cs.allowDisables = [] { return true; };
    cs.typeEntry = [](int) { return 0; };
    cs.setAllowDbConversion = [](bool) {};
    cs.isMarket3or4 = [] { return false; };
    cs.ignoreTapWarnings = [] { return false; };
    rules::RuleCompiler compiler(cs);
    rules::RuleCompileSettings s;
    s.keywords = std::make_shared<rules::TableRuleKeywords>("TAV_GLOBAL");
    s.marketCompileFlags = [] { return 15; };
    s.isMarket3or4 = [] { return false; };
    s.allowDbConversion = [] { return true; };
    rules::RuleCompileRun run(ui, compiler, s);
    run.Create();
    run.SetIgnoreWarnings(true);
    const int result = run.RunAndReport();
    // Collects the event descriptions and the dialog texts before the result is checked, so that a
    // failed compile reports its reasons.
    std::string events;
    {
        db::Query q("TAV_WORK", "SELECT \"Description\" FROM \"COEVENT.DB\"");
        q.OpenForEach([&] { events += q.Fields(0).AsString() + "\n"; });
    }
    for (const auto& m : ui.messages) events += m + "\n";
    ASSERT_EQ(result, rules::kResultCompiled) << events;

    core::TMarketPlaceDefinition market("");
    TCpuBuild build;
    build.cabinet = 1;
    // Lies above 0x8000, which decides the response number expected below; a version under that
    // limit would need another expectation.
    build.cpuDbVersion = 0x8201;
    build.marketplace = &market;
    TResponseSources sources(db::Session::Default());
    // 0x260000 is the section's start address, and the pointer table's expected address is counted
    // from it.
    TRespControlObj control(1, 0x260000, build, sources);
    control.Build();
    TSectionStream stream;
    control.Write(stream);
    ASSERT_EQ(stream.Size(), control.Size());

    // One input, so nothing is shared: no call block; the detector's list holds the bell of this cabinet
    // inside and the bell of cabinet 2 outside.
    EXPECT_EQ(control.CallBlocks().TotalSize(), 0u);
    const auto& lists = control.ResponseLists().Lists();
    // Cabinet 2's bell gets no list, as the build is for cabinet 1. Stopping here on a wrong count
    // protects the access to lists[0].
    ASSERT_EQ(lists.size(), 2u);  // the detector and the bell of cabinet 1
    const TDevRespListForOne& detector = lists[0];
    ASSERT_EQ(detector.Object.DeviceAddress, 1);
    ASSERT_EQ(detector.Responses.size(), 1u);
    // From 0x8000 the list is that of the input's profile event response (the keyword's event type 3).
    EXPECT_EQ(detector.Responses[0].Rules.Response, 3);
    const std::vector<std::uint8_t> image = stream.Bytes();
    // 4 + 12 + 4 + 12 + 2 = 34 bytes, the length compared below; change both together.
    const std::vector<std::uint8_t> expected = {
        0x00, 0x10, 0x00, 0x00,                                                  // internal length, 0
        0x01, 0x07, 0x01, 0x01, 0x00, 0x01, 0x00, 0x02, 0x02, 0x00, 0x00, 0x0A,  // bell 1/2, priority 2
        0xFE, 0x00, 0x00, 0x10,                                                  // external length
        0x01, 0x07, 0x02, 0x01, 0x00, 0x01, 0x00, 0x03, 0x02, 0x00, 0x00, 0x0A,  // bell 2/3
        0xFF, 0x00};
    ASSERT_GE(image.size(), expected.size());
    EXPECT_EQ(std::vector<std::uint8_t>(image.begin(), image.begin() + 34), expected);
    // The device pointer table at the end leads from 1/1 to the detector's header.
    const auto& pointers = control.DevicePointers();
    // Start plus total size minus the table's own size: this holds only while the table is written
    // last.
    EXPECT_EQ(pointers.Address(), 0x260000u + stream.Size() - pointers.Size());
    // For 1/1 the key is 1024 + 1 = 1025.
    EXPECT_EQ(pointers.Entries()[0].Key, (1 << 10) | 1);
    EXPECT_EQ(pointers.Entries()[0].HeaderAddress, control.Headers().HeaderAddresses()[0]);
    // Closes the chain: the header's first pointer gives the address of the very response checked
    // above.
    EXPECT_EQ(control.Headers().Headers()[0]->PointerMap.Pointers[0].Address, detector.Responses[0].Address);
    db::Session::Default().ReleaseIdleFiles();
}

}  // namespace
}  // namespace qor::paneldb::test
