// The task list: the view and its filter, the counters, the action cycle of a row, the bulk actions, the
// communication settings and the checks before a session.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "comms/CommsFixture.h"
#include "comms/session/XcpLink.h"
#include "comms/tasklist/TaskList.h"
#include "core/PanelBuildOutput.h"
#include "core/Preferences.h"
#include "core/RuleCompileOutput.h"

namespace qor::comms::test {
namespace {

// Sets up a small project of two cabinets and runs the task list logic against its real tables.
// The tests change rows either through the logic or by SQL behind its back, then compare the view
// in memory with what the tables hold. Open reads the rows, so a test that prepares rows by SQL
// does so before it, except where the session checks are meant to see a later change. Messages are
// scripted on the prompt before the call that shows them, and VerifyDone then checks that none is
// left over.
class TaskListTest : public CommsFixture {
  protected:
    // One task row comes from each data type listed for a module: 0 is application code, 1 a
    // database, 2 bootloader code. That makes 3 + 2 + 2 + 1 + 1 = 9 rows, and the row counts
    // expected throughout the tests rest on it, so adding a module here changes them.
    TaskListTest() {
        Module(1, 1, "Q-CPU", {0, 1, 2});
        Module(1, 4, "Q-HEB", {0, 1});
        Module(1, 5, "Q-QUIL", {0, 1});
        Module(2, 3, "Q-KEL", {1});
        // The card reader shares cabinet 2, slot 3 with the Q-KEL above it and has the same data
        // type. Only its device address, 101, tells the two rows apart, which is why the helpers
        // below take an address as well.
        Module(2, 3, "VYRO", {1}, 101);
        Exec("TAV_WORK",
             "update \"CABINET.DB\" set \"CCU Code Version\" = '03.20.00', \"LPC Code Version\" = "
             "'01.50.00'");
        Add("LPC.DB", {{"Cabinet Number", 1}, {"Slot Position", 5}, {"Version", "01.02.03"}});
        // The stored version of the CPU code is made equal to the one its cabinet expects. The
        // bulk action for differing rows must therefore pass over it, while the loop controller's
        // code is left to differ.
        Exec("TAV_WORK",
             "update \"ACTVERS.DB\" set \"Version\" = '03.20.00' where \"Data Type\" = 0 and \"DOV Type\" = "
             "'Q-CPU'");
        Exec("TAV_WORK", "update \"ACTVERS.DB\" set \"Version\" = '01.02.03' where \"Data Type\" = 1");
    }
    // Reads the action from the table and not from the list, so a check made with it proves that a
    // change was stored. Count serves here to fetch the single value the query selects, not a
    // number of rows.
    int ActionOf(int cabinet, int slot, int dataType, int address = 0) {
        return static_cast<int>(Count(
            "TAV_WORK", "select \"Action\" from \"ACTVERS.DB\" where \"Cabinet Number\" = " +
                            std::to_string(cabinet) + " and \"Slot Position\" = " + std::to_string(slot) +
                            " and \"Data Type\" = " + std::to_string(dataType) +
                            " and \"Device Address\" = " + std::to_string(address)));
    }
    // The index returned is a position in the filtered view and holds only until the view changes,
    // so callers look it up again after each change. A missing row fails the test without stopping
    // it, and the search then gives 0.
    std::size_t Find(const TfmXCPUILogic& l, int cabinet, int slot, int dataType, int address = 0) {
        for (std::size_t i = 0; i < l.View().size(); ++i) {
            const auto& r = l.View()[i];
            if (r.cabinet == cabinet && r.slot == slot && r.dataType == dataType &&
                r.deviceAddress == address)
                return i;
        }
        ADD_FAILURE() << "no row";
        return 0;
    }
};

TEST_F(TaskListTest, TheViewShowsEveryRowWithItsLookupsAndExpectedVersion) {
    TfmXCPUILogic l;
    l.Open();
    EXPECT_FALSE(l.FilterActive());
    ASSERT_EQ(l.View().size(), 9u);
    const auto& cpuDb = l.View()[Find(l, 1, 1, 1)];
    EXPECT_EQ(cpuDb.cabinetLabel, "CAB1");
    EXPECT_EQ(cpuDb.dataTypeLabel, "Database");  // "Flash DB" in the library
    EXPECT_EQ(cpuDb.actionDescription, "None");
    EXPECT_EQ(cpuDb.tavVersion, "01.02.03");
    // The expected version of code comes from the cabinet's version for that kind of module:
    // 03.20.00 for the CPU, 01.50.00 for the loop controller in slot 5. Their database rows show
    // 01.02.03 instead.
    EXPECT_EQ(l.View()[Find(l, 1, 1, 0)].tavVersion, "03.20.00");
    EXPECT_EQ(l.View()[Find(l, 1, 5, 0)].tavVersion, "01.50.00");
    EXPECT_EQ(l.View()[Find(l, 1, 5, 1)].tavVersion, "01.02.03");
    // The counters count rows, not modules: the one CPU gives 3 for its type, and the loop
    // controller gives 2. By data type the sums are 3 + 1 + 5 = 9, the whole view.
    const auto c = l.Counters();
    EXPECT_EQ(c.application, 3);
    EXPECT_EQ(c.bootloader, 1);
    EXPECT_EQ(c.database, 5);
    EXPECT_EQ(c.types[kBoxCpu], 3);
    EXPECT_EQ(c.types[kBoxLoop], 2);
    EXPECT_EQ(l.CabinetItems(), (std::vector<std::string>{"All Cabinets", "01 - CAB1", "02 - CAB2"}));
}

// A code left empty in a row (an older project's) names no text, though its value reads as 0.
TEST_F(TaskListTest, AnEmptyCodeShowsNoText) {
    Exec("TAV_WORK",
         "update \"ACTVERS.DB\" set \"Action\" = NULL, \"Database Status\" = NULL where \"DOV Type\" = "
         "'Q-KEL'");
    TfmXCPUILogic l;
    l.Open();
    const auto& kel = l.View()[Find(l, 2, 3, 1)];
    EXPECT_EQ(kel.actionDescription, "");
    EXPECT_EQ(kel.databaseStatusDescr, "");
    // The CPU's row still holds a real 0 and must keep its text, so an empty field and a zero have
    // to be told apart when the row is read.
    EXPECT_EQ(l.View()[Find(l, 1, 1, 1)].actionDescription, "None");
}

// An annunciator cabinet's CPU keeps the tasks of the cabinet CPU it stands in for, and is named by its own
// type.
TEST_F(TaskListTest, AnAnnunciatorCpuIsShownByItsOwnType) {
    Module(3, 1, "Q-CPU3", {0, 1});
    // Only the module table is renamed. The task rows keep Q-CPU3, so the shown type must be
    // looked up from the module while the row's own type stays as it was.
    Exec("TAV_WORK", "update \"DOV.DB\" set \"DOV Type\" = 'Q-ANNCPU' where \"Cabinet Number\" = 3");
    TfmXCPUILogic l;
    l.Open();
    const auto& cpu = l.View()[Find(l, 3, 1, 1)];
    EXPECT_EQ(cpu.shownType, "Q-ANNCPU");
    EXPECT_EQ(cpu.dovType, "Q-CPU3");
    EXPECT_EQ(l.View()[Find(l, 1, 4, 0)].shownType, "Q-HEB");
}

TEST_F(TaskListTest, TheFilterNarrowsByDataTypeModuleTypeCabinetAndStatus) {
    // The card reader's row as the cabinet window spells it.
    Exec("TAV_WORK", "update \"ACTVERS.DB\" set \"DOV Type\" = 'Vyro' where \"DOV Type\" = 'VYRO'");
    TfmXCPUILogic l;
    l.Open();
    struct Case {
        const char* what;
        // Changes a filter that starts out with every box ticked, so a case has to untick what it
        // wants to leave out.
        std::function<void(TaskFilter&)> set;
        std::size_t rows;
    } cases[] = {
        {"code only", [](TaskFilter& f) { f.database = f.bootloaderCode = false; }, 3},
        {"no data type", [](TaskFilter& f) { f.database = f.bootloaderCode = f.applicationCode = false; }, 0},
        {"CPU only",
         [](TaskFilter& f) {
             f.types.fill(false);
             f.types[kBoxCpu] = true;
         },
         3},
        {"no type", [](TaskFilter& f) { f.types.fill(false); }, 0},
        {"card readers only",
         [](TaskFilter& f) {
             f.types.fill(false);
             // The row is now spelled 'Vyro' in the table, so finding it under this box needs a
             // comparison that ignores case.
             f.types[kBoxVyro] = true;
         },
         1},
        {"cabinet 2", [](TaskFilter& f) { f.cabinetText = "02 - CAB2"; }, 2},
        {"status view", [](TaskFilter& f) { f.statusView = true; }, 0},
    };
    for (const auto& c : cases) {
        // A new filter for each case keeps the settings of one from narrowing the next.
        TaskFilter f;
        c.set(f);
        l.SetFilter(f);
        EXPECT_TRUE(l.FilterActive()) << c.what;
        EXPECT_EQ(l.View().size(), c.rows) << c.what;
    }
    l.SetFilter({});
    EXPECT_EQ(l.View().size(), 9u);
}

TEST_F(TaskListTest, AClickCyclesTheActionsARowOffers) {
    TfmXCPUILogic l;
    l.Open();
    struct Case {
        int cabinet, slot, dataType, address;
        // The actions expected after successive clicks, starting from 0: 1 is download, 2 a
        // version request, 3 upload and 4 removal. An action the row does not offer is skipped, so
        // the card reader goes from 2 straight to 4, and each cycle ends back at 0.
        std::vector<int> cycle;
    } cases[] = {
        {2, 3, 1, 101, {1, 2, 4, 0}},  // a device: no upload, but removal
        {1, 5, 1, 0, {1, 2, 3, 0}},    // a single-loop controller's database uploads
        {1, 1, 1, 0, {1, 2, 0}},
    };
    for (const auto& c : cases) {
        for (int expected : c.cycle) {
            l.ClickCycle(Find(l, c.cabinet, c.slot, c.dataType, c.address));
            EXPECT_EQ(ActionOf(c.cabinet, c.slot, c.dataType, c.address), expected);
            const auto& row = l.View()[Find(l, c.cabinet, c.slot, c.dataType, c.address)];
            // The status follows the action: a marked row gets 1, and a row cycled back to no
            // action has its status emptied, not set to 0.
            EXPECT_EQ(row.status, expected == 0 ? std::nullopt : std::optional<int>(1));
        }
    }
    // Every cycle ended at no action, yet the project still counts as modified.
    EXPECT_TRUE(core::ProjectData().Modified);
}

TEST_F(TaskListTest, BulkActionsChangeTheRowsInViewThatTheyTake) {
    TfmXCPUILogic l;
    l.Open();
    struct Case {
        BulkAction action;
        int changed;
    } cases[] = {
        {BulkAction::AllDownload, 9},
        {BulkAction::AllUpload, 1},                 // the older single-loop pair's database
        {BulkAction::RemoveAllDevicesFromQKEL, 1},  // the card reader
        {BulkAction::AllDiffDownload, 3},           // the audio, loop-code and access-controller rows differ
        {BulkAction::AllNone, 9},
    };
    // The cases run one after another on the same rows. AllNone has to stay last: it clears all
    // nine, so the counts below see only what the filtered action marks.
    for (const auto& c : cases) EXPECT_EQ(l.ApplyBulkAction(c.action), c.changed);
    TaskFilter f;
    f.cabinetText = "02 - CAB2";
    l.SetFilter(f);
    EXPECT_EQ(l.ApplyBulkAction(BulkAction::AllVersionRequest), 2);
    // The action was applied with cabinet 2 in view. Two rows in the whole table, not nine, show
    // that rows outside the filter were left alone.
    EXPECT_EQ(Count("TAV_WORK", "select count(*) from \"ACTVERS.DB\" where \"Action\" = 2"), 2);
    EXPECT_EQ(Count("TAV_WORK", "select count(*) from \"ACTVERS.DB\" where \"Status\" = 1"), 2);
}

// A change of actions changes the rows in memory instead of reading the list again: after each, the list
// holds what a fresh reading shows, and the rows it names for the window are all that differ.
TEST_F(TaskListTest, AChangeOfActionsLeavesTheListAsAReadingShowsIt) {
    // A failed task and a module's reported state, which the changes must show anew or keep.
    Exec("TAV_WORK",
         "update \"ACTVERS.DB\" set \"Action\" = 1, \"Status\" = 3, \"Database Status\" = 'C' where "
         "\"DOV Type\" = 'Q-HEB' and \"Data Type\" = 1");
    struct Step {
        const char* what;
        std::function<void(TfmXCPUILogic&)> run;
    };
    // The order matters for the status view: clearing all actions can empty it, and the download
    // after that then starts from unmarked rows. That last step also leaves its rows marked for
    // the next filter's pass.
    const Step steps[] = {
        {"click", [this](TfmXCPUILogic& l) { l.ClickCycle(Find(l, 2, 3, 1, 101)); }},
        {"set", [](TfmXCPUILogic& l) { l.SetAction(0, 2); }},
        {"mismatched", [](TfmXCPUILogic& l) { l.ApplyBulkAction(BulkAction::AllDiffDownload); }},
        {"upload", [](TfmXCPUILogic& l) { l.ApplyBulkAction(BulkAction::AllUpload); }},
        {"version request", [](TfmXCPUILogic& l) { l.ApplyBulkAction(BulkAction::AllVersionRequest); }},
        {"none", [](TfmXCPUILogic& l) { l.ApplyBulkAction(BulkAction::AllNone); }},
        {"download", [](TfmXCPUILogic& l) { l.ApplyBulkAction(BulkAction::AllDownload); }},
    };
    // The passes share one set of tables. The first ends with all nine rows marked for download,
    // and the second changes only cabinet 2 and ends with a download too, so the status view opens
    // with the card reader in it for the click step to find.
    const std::pair<const char*, std::function<void(TaskFilter&)>> filters[] = {
        {"every row", [](TaskFilter&) {}},
        {"cabinet 2", [](TaskFilter& f) { f.cabinetText = "02 - CAB2"; }},
        {"status view", [](TaskFilter& f) { f.statusView = true; }},
    };
    for (const auto& [filterName, set] : filters) {
        TaskFilter filter;
        set(filter);
        TfmXCPUILogic l;
        l.Open();
        l.SetFilter(filter);
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(filterName) + ", " + step.what);
            if (l.View().empty()) l.SetFilter({});  // the status view emptied: the steps go on with all rows
            const std::vector<TaskRow> before = l.View();
            step.run(l);
            // A second list, opened on the same tables with the same filter, gives the result to
            // compare with. It also shows that each change reached the tables, since it shares
            // nothing in memory with the first.
            TfmXCPUILogic fresh;
            fresh.Open();
            fresh.SetFilter(l.Filter());
            EXPECT_EQ(l.AllRows(), fresh.AllRows());
            ASSERT_EQ(l.View(), fresh.View());
            // When the whole view is reported as changed, no single rows are named, and positions
            // before and after need not match.
            if (l.LastChange().whole) continue;
            ASSERT_EQ(l.View().size(), before.size());
            const auto& named = l.LastChange().rows;
            for (std::size_t i = 0; i < before.size(); ++i) {
                // The check goes one way: a row that changed must be named, but a named row may
                // turn out the same. A changed row left out would stay outdated in the window.
                if (std::find(named.begin(), named.end(), i) == named.end()) {
                    EXPECT_EQ(l.View()[i], before[i]) << "row " << i << " changed unnamed";
                }
            }
        }
    }
}

TEST_F(TaskListTest, DownloadSaysWhenNothingIsMarkedAndAsksBeforeASingleStepSession) {
    TfmXCPUILogic l;
    l.Open();
    prompt.ExpectMessage("No download / upload tasks have been selected!").Kind(ui::MsgKind::Information);
    EXPECT_FALSE(l.PrepareDownload(false, false));
    // The row is marked after the list was opened, and the next call already reacts to it, so
    // PrepareDownload goes by the table and not by the rows in memory.
    Exec("TAV_WORK", "update \"ACTVERS.DB\" set \"Action\" = 1 where \"DOV Type\" = 'Q-KEL'");
    prompt.ExpectMessageContaining("cannot be downloaded using the Single-Step mode",
                                   ui::ModalResult::Cancel);
    EXPECT_FALSE(l.PrepareDownload(true, false));
    prompt.ExpectMessageContaining("cannot be downloaded using the Single-Step mode", ui::ModalResult::OK);
    // Cancel gave no request, while OK lets the session go ahead. A single-step request is not a
    // network one.
    auto request = l.PrepareDownload(true, true);
    ASSERT_TRUE(request);
    EXPECT_FALSE(request->network);
    EXPECT_EQ(request->port, "Com2");
    EXPECT_EQ(request->baud, 19200);
    EXPECT_EQ(request->mappingOption, -1);
    prompt.VerifyDone();
}

// After a compile that stopped half way, databases built from the rules are not sent until the rules are
// compiled again; after a build that stopped half way, until a build has run to its end. Code, and
// versions asked for, go as before.
TEST_F(TaskListTest, DatabasesAreNotDownloadedWhileACompileOrABuildIsUnfinished) {
    struct Case {
        const char* what;
        // Puts the unfinished mark on the project's work folder and takes it off again, so both
        // cases can run the same steps.
        std::function<void()> mark, unmark;
        std::string_view message;
    };
    const Case cases[] = {
        {"a compile", [&] { core::MarkRuleCompileStarted(Inst().Work()); },
         [&] { core::MarkRuleCompileFinished(Inst().Work()); }, core::kCompileUnfinishedMessage},
        {"a build",
         [&] {
             core::MarkBuildUnfinished(Inst().Work(), {core::kCpuImagesPart, {1, 4}});
         },
         [&] { core::MarkBuildUnfinished(Inst().Work(), {}); }, core::kBuildUnfinishedMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the marks left by the case before, whose CPU database would otherwise be refused
        // at the first check.
        Exec("TAV_WORK", "update \"ACTVERS.DB\" set \"Action\" = 0");
        c.mark();
        TfmXCPUILogic l;
        l.Open();
        Exec("TAV_WORK",
             "update \"ACTVERS.DB\" set \"Action\" = 1 where \"DOV Type\" = 'Q-CPU' and \"Data Type\" = 0");
        // Action 2 only asks the module for its version. Together with the CPU code marked above,
        // nothing to be sent is built from the rules, so the request is granted despite the mark.
        Exec("TAV_WORK", "update \"ACTVERS.DB\" set \"Action\" = 2 where \"DOV Type\" = 'Q-KEL'");
        EXPECT_TRUE(l.PrepareDownload(false, false));
        Exec("TAV_WORK",
             "update \"ACTVERS.DB\" set \"Action\" = 1 where \"DOV Type\" = 'Q-CPU' and \"Data Type\" = 1");
        prompt.ExpectMessage(std::string(c.message)).Kind(ui::MsgKind::Error);
        EXPECT_FALSE(l.PrepareDownload(false, false));
        prompt.VerifyDone();
        c.unmark();
        // The same rows are still marked, so the unfinished mark alone was what held the download
        // back.
        EXPECT_TRUE(l.PrepareDownload(false, false));
    }
}

TEST_F(TaskListTest, AnAudioUnitsDefaultMessagesMustBeRecorded) {
    for (int i = 0; i < 3; ++i) {
        // Two labels name default messages and the third does not. "Lobby" never gets a recording
        // in this test, yet no message may name it.
        static const char* labels[] = {"Default_Normal_1", "Default_Evac_1", "Lobby"};
        Add("OBJECT.DB", {{"Cabinet Number", 1},
                          {"Slot Position", 4},
                          {"Device Address", i + 1},
                          {"Function Flag", "L"},
                          {"DOV Address", 0},
                          {"Tav Index", 113},
                          {"Label Text", labels[i]}});
        static const char* files[] = {"normal", "evac", "lobby"};
        // The message number matches the device address of the object above, which ties a label to
        // its sound file: address 2 is "Default_Evac_1" and file "evac".
        Add("SOUNDMSG.DB",
            {{"Cabinet Number", 1}, {"Slot Position", 4}, {"MSG Number", i + 1}, {"FileName", files[i]}});
    }
    // A recorded WAV: the format chunk of 16 bytes, then a data chunk with a length.
    std::vector<std::uint8_t> wav(44, 0);
    wav[16] = 16;
    wav[40] = 8;
    WriteFile(Inst().Work() / "SOUND" / "normal.WAV", wav);
    Exec("TAV_WORK",
         "update \"ACTVERS.DB\" set \"Action\" = 1 where \"DOV Type\" = 'Q-HEB' and \"Data Type\" = 1");
    TfmXCPUILogic l;
    l.Open();
    prompt
        .ExpectMessage(
            "Default message \"Default_Evac_1\" was not recorded. You must record message before download.")
        .Kind(ui::MsgKind::Warning);
    EXPECT_FALSE(l.PrepareDownload(false, false));
    WriteFile(Inst().Work() / "SOUND" / "evac.WAV", wav);
    EXPECT_TRUE(l.PrepareDownload(false, false));
    // A file name that would leave the SOUND folder never counts as recorded.
    Exec("TAV_WORK", "update \"SOUNDMSG.DB\" set \"FileName\" = '../SOUND/evac' where \"MSG Number\" = 2");
    // The evac name set above leads back to a recording that does exist, so only a check of the
    // name itself can refuse it. With both defaults failing, the message changes to its plural
    // wording and lists them by number.
    Exec("TAV_WORK", "update \"SOUNDMSG.DB\" set \"FileName\" = 'x/normal' where \"MSG Number\" = 1");
    prompt.ExpectMessage(
        "Default messages: \"Default_Normal_1\", \"Default_Evac_1\" were not recorded. You must "
        "record these messages before download.");
    EXPECT_FALSE(l.PrepareDownload(false, false));
    prompt.VerifyDone();
}

TEST_F(TaskListTest, SettingsAreSavedWhenTheyChangeAndOlderProjectsKeepTheirLayout) {
    // Must be set before Open, since it is the opening that clears the actions and statuses left
    // in the table.
    core::TPreference().SetPreference("ClearCommActions", "TRUE");
    Exec("TAV_WORK", "update \"ACTVERS.DB\" set \"Action\" = 2, \"Status\" = 1");
    TfmXCPUILogic l;
    l.Open();
    EXPECT_EQ(Count("TAV_WORK",
                    "select count(*) from \"ACTVERS.DB\" where \"Action\" <> 0 or \"Status\" is not null"),
              0);
    ASSERT_TRUE(l.Settings().network);
    // Each setter stores its value at once; there is no separate save before the table is checked.
    l.SetPort("Com3");
    l.SetBaud(2400);
    l.SetNetwork(false);
    EXPECT_EQ(Count("TAV_WORK",
                    "select count(*) from \"PV_PROJ.DB\" where \"Communications Port\" = 'Com3' and "
                    "\"Communications Baud\" = 2400 and \"Network Download\" = 0"),
              1);
    // A project from before the mode was stored: the field is neither read nor written.
    db::TableDef def = *registry_.Find("PV_PROJ.DB");
    // The field is removed from a copy of the definition, so the registry keeps the full layout
    // while the project's table is rebuilt without it.
    def.fields.erase(std::remove_if(def.fields.begin(), def.fields.end(),
                                    [](const db::FieldDef& f) { return f.name == "Network Download"; }),
                     def.fields.end());
    db::RestructureTable(Inst().Work() / "PV_PROJ.DB", def);
    TfmXCPUILogic older;
    older.Open();
    EXPECT_FALSE(older.Settings().network);
    // Setting the mode must do no harm when the table has no field for it, and the port set next
    // must still be stored.
    older.SetNetwork(true);
    older.SetPort("Com4");
    EXPECT_EQ(Count("TAV_WORK", "select count(*) from \"PV_PROJ.DB\" where \"Communications Port\" = 'Com4'"),
              1);
    // A device path is this computer's, and longer than the project's field: it becomes the user's port,
    // the project keeps none, and the next opening uses it.
    older.SetPort("/dev/ttyUSB0");
    EXPECT_EQ(Count("TAV_WORK", "select count(*) from \"PV_PROJ.DB\" where \"Communications Port\" = ''"), 1);
    EXPECT_EQ(core::TPreference().GetPreference("UserDefaultComPort"), "/dev/ttyUSB0");
    // A new list is opened because the earlier one already holds the port in memory and would
    // prove nothing about what was stored.
    TfmXCPUILogic again;
    again.Open();
    EXPECT_EQ(again.Settings().port, "/dev/ttyUSB0");
}

TEST_F(TaskListTest, TheConnectCodeIsASettingWithTheModulesDefault) {
    struct NoSink : XcpSessionSink {
        void HandleReply(std::span<const std::uint8_t>) override {}
        void HandleNack(int, const std::string&) override {}
        void AbortCommunication() override {}
    } sink;
    rpc::EventLoop loop;
    EXPECT_EQ(TfmCFXCP(loop, sink, {}).ConnectCode(), "7364");
    core::TPreference().SetPreference("XCPConnectCode", "1234");
    // A new link is made after the setting changes, and with no ports given, since only the bytes
    // of the request are looked at.
    TfmCFXCP link(loop, sink, {});
    link.BuildConnectRequests('0', 2, 1);
    // The code goes in as its characters, after the 'A' and the first argument. The two numbers
    // follow in the reverse of their argument order: 2, 1 in the call becomes 1, 2 in the request.
    EXPECT_EQ(link.ConnectRequest, (std::vector<std::uint8_t>{'A', '0', '1', '2', '3', '4', 1, 2}));
}

}  // namespace
}  // namespace qor::comms::test
