/*
 * Runs the code-version functions against rows in the TAV_WORK and TAV_GLOBAL tables: a test
 * writes cabinets, modules or task rows, calls a function, and checks its result or reads the
 * tables back. One group of tests covers the version a cabinet has chosen, its rank in MVERSION.DB
 * and the defaults when either is not found. Another covers the task rows of ACTVERS.DB, which are
 * told apart by cabinet, slot, address and data type. A message to the user has to be announced to
 * prompt_ before the call that shows it.
 */
#include <gtest/gtest.h>

#include <optional>

#include "ProjectFixture.h"
#include "RowOwnersAboveCore.h"
#include "core/CodeVersions.h"
#include "core/VersionCompatibility.h"

namespace qor::core::test {
namespace {

// Adds to the project fixture the helpers that put a cabinet into the work tables and read one
// object row back.
class CodeVersionsTest : public ProjectFixture {
  protected:
    CodeVersionsTest() { qor::test::RegisterRowOwnersAboveCore(); }
    // Takes the row by value, since the cabinet number goes in front: the caller's row keeps its
    // positions, on which an index such as broken[10] relies.
    static void Cabinet(int number, Row versions) {
        versions.insert(versions.begin(), {"Cabinet Number", number});
        AddWork("CABINET.DB", versions);
    }
    static db::Value ObjectField(int slot, int addr, const char* field) {
        db::Table t("TAV_WORK", "OBJECT.DB");
        t.Open();
        // A row that is not there gives the text "missing", which equals none of the expected
        // numbers, so the comparison fails with a readable value.
        if (!t.Locate("Slot Position;Device Address", {slot, addr})) return db::Value("missing");
        return t.FieldByName(field).AsValue();
    }
};

// The shipped version tables: CPU ranks from 32258 (03.00.00) to 33555 (03.83.00).
TEST_F(CodeVersionsTest, RanksAndTheirDefaults) {
    Cabinet(1, {{"CCU Code Version", "03.50.00"}, {"ASM Code Version", "07.00.00"}});
    Cabinet(2, {{"CCU Code Version", "09.99.99"}});
    // Component and column names are accepted in either case. 2490368 is 0x260000, the same base
    // address that an unknown version gives below.
    EXPECT_EQ(GetMVersionNumber(1, "TAV_WORK", "CCU", "Recommended", "Q-CPU"), 33542);
    EXPECT_EQ(GetMVersionNumber(1, "TAV_WORK", "ccu", "Base Address", "Q-CPU"), 2490368);
    // A CPU version the table does not know counts as the oldest one this program builds for.
    EXPECT_EQ(GetMVersionNumber(2, "TAV_WORK", "CCU", "Recommended", "Q-CPU"), 32258);
    EXPECT_EQ(GetMVersionNumber(2, "TAV_WORK", "CCU", "base address", "Q-CPU"), 0x260000);
    EXPECT_EQ(GetMVersionNumber(3, "TAV_WORK", "CCU", "Recommended", "Q-CPU"), 32258);  // no cabinet row
    // The CPU default of 32258 does not carry over: an ASM version looked up under Q-HEB gives 0.
    EXPECT_EQ(GetMVersionNumber(1, "TAV_WORK", "ASM", "Recommended", "Q-HEB"), 0);
    EXPECT_EQ(GetCabinetCodeVersion(nullptr, 1, "TAV_WORK", "CCU"), "03.50.00");
    EXPECT_EQ(GetCabinetCodeVersion(nullptr, 9, "TAV_WORK", "CCU"), "");

    db::Table given;
    // The filter for cabinet 2 must not hide cabinet 1. The function drops it and hands the table
    // back closed and unfiltered, so a caller has to set its own filter again.
    given.SetFilter("[Cabinet Number] = 2");
    given.SetFiltered(true);
    EXPECT_EQ(GetCabinetCodeVersion(&given, 1, "TAV_WORK", "CCU"), "03.50.00");
    EXPECT_FALSE(given.Active());
    EXPECT_FALSE(given.Filtered());
}

TEST_F(CodeVersionsTest, VersionByRank) {
    // The first flag turns an exact match on the rank into a search from it upward, which ends at
    // the newest version; with the second flag as well the search goes downward, from 32768 to
    // 03.10.00 at 32512.
    EXPECT_EQ(GetMVersionByRecommended("Q-CPU", 0, 32512, false, false), "03.10.00");
    EXPECT_EQ(GetMVersionByRecommended("Q-CPU", 0, 32512, true, false), "03.83.00");
    EXPECT_EQ(GetMVersionByRecommended("Q-CPU", 0, 32768, true, true), "03.10.00");
    EXPECT_EQ(GetMVersionByRecommended("Q-CPU", 0, 40000, false, false), "(Unknown)");
}

TEST_F(CodeVersionsTest, VersionTextTestsTheMarket) {
    // The shipped rows go first, so that the two rows below are the whole version list and its
    // oldest and newest are known.
    Empty("TAV_GLOBAL", "MVERSION.DB");
    for (auto [v, mk] : {std::pair{"01.00.00", 1}, {"02.00.00", 2}})
        AddGlobal("MVERSION.DB", {{"Association", "Q-CPU"},
                                  {"Version", v},
                                  {"Data Type", 0},
                                  {"Market Key", mk},
                                  {"Text Version", std::string("T") + std::string(v).substr(0, 2)}});
    Cabinet(1, {{"CCU Code Version", "02.00.00"}});
    Cabinet(2, {});
    // Cabinet 1 chose 02.00.00, whose market key is 2; asked for market 1, the function answers
    // zeros instead of the version.
    EXPECT_EQ(GetMVersionText(1, 2, "TAV_WORK", "Version", "Q-CPU", "CCU"), "02.00.00");
    EXPECT_EQ(GetMVersionText(1, 1, "TAV_WORK", "Version", "Q-CPU", "CCU"), "000000");
    // Without a chosen version: the market of the oldest row, the text of the newest.
    EXPECT_EQ(GetMVersionText(2, 1, "TAV_WORK", "Version", "Q-CPU", "CCU"), "02.00.00");
    EXPECT_EQ(GetMVersionText(2, 2, "TAV_WORK", "Version", "Q-CPU", "CCU"), "000000");
    EXPECT_EQ(GetMVersionText(1, 255, "TAV_WORK", "Version", "Q-HEB", "ASM"), "000000");
    // The compare library's form: no market test, its own defaults.
    EXPECT_EQ(GetMVersionText(1, "TAV_WORK", "Text Version", "Q-CPU", "CCU"), "T02");
    EXPECT_EQ(GetMVersionText(1, "TAV_WORK", "text version", "Q-HEB", "ASM"), "010000");
    EXPECT_EQ(GetMVersionText(1, "TAV_WORK", "Version", "Q-HEB", "ASM"), "000000");
}

TEST_F(CodeVersionsTest, CpuCodeAndDataVersion) {
    Cabinet(1, {{"CCU Code Version", "03.83.00"}});
    Cabinet(2, {{"CCU Code Version", "03.00.00"}});
    EXPECT_EQ(GetCpuCodeVersionNumber(1), 33555);
    // The data version is written with underscores and is a value of its own: neither cabinet runs
    // 03.50.00.
    EXPECT_EQ(GetCpuDataVersion(255, "TAV_WORK"), "03_50_00");
    EXPECT_EQ(GetCpuDataVersion("TAV_WORK"), "03_50_00");

    // Rank 40000 is above 33555, the newest shipped version, but the row names 33555 as
    // compatible, so cabinet 3 counts as that. The next row points to 45000, which is still too
    // high, so cabinet 4 gets a message and -1.
    AddGlobal("MVERSION.DB", {{"Association", "Q-CPU"},
                              {"Version", "04.00.00"},
                              {"Data Type", 0},
                              {"Recommended", 40000},
                              {"Compatible with", 33555}});
    AddGlobal("MVERSION.DB", {{"Association", "Q-CPU"},
                              {"Version", "05.00.00"},
                              {"Data Type", 0},
                              {"Recommended", 50000},
                              {"Compatible with", 45000}});
    Cabinet(3, {{"CCU Code Version", "04.00.00"}});
    Cabinet(4, {{"CCU Code Version", "05.00.00"}});
    EXPECT_EQ(GetCpuCodeVersionNumber(3), 33555);
    prompt_
        .ExpectMessage(
            "The Tav is unable to build a database compatible with the selected version of Q-CPU MicroCode "
            "in Cabinet 4")
        .Kind(ui::MsgKind::Information)
        .Buttons(ui::MsgButton::OK);
    EXPECT_EQ(GetCpuCodeVersionNumber(4), -1);
}

TEST_F(CodeVersionsTest, VerifyingTheSelections) {
    EXPECT_FALSE(VerifyCabinetCodeVersions());  // no cabinets: nothing shown

    // Component families without an entry here, such as VUNX and QUI1, are not reported as errors.
    const Row valid = {{"ASM Code Version", "02.00.00"},    {"CCU Code Version", "03.00.00"},
                       {"LPC Code Version", "01.40.00"},    {"ZAS Code Version", "01.00.00"},
                       {"PARLON Code Version", "01.00.00"}, {"KEL Code Version", "01.00.00"},
                       {"Vyro Code Version", "01.00.00"},   {"Plavex Code Version", "01.00.00"},
                       {"ASM Boot Version", "01.00.00"},    {"CCU Boot Version", "01.00.00"},
                       {"LPC Boot Version", "01.00.00"},    {"ZAS Boot Version", "01.00.00"},
                       {"PARLON Boot Version", "01.00.00"}};
    Cabinet(1, valid);
    EXPECT_FALSE(VerifyCabinetCodeVersions());

    Row broken = valid;
    broken[10].second = "07.07.07";  // LPC boot
    Cabinet(2, broken);
    // Cabinet 3 is wrong as well, with no ASM version, but the single expected message names
    // cabinet 2: the check stops at the first error.
    Row alsoBroken = valid;
    alsoBroken[0].second = "";
    Cabinet(3, alsoBroken);
    prompt_
        .ExpectMessage(
            "The selected version of Corvel Loop Controller Boot Code (07.07.07) in Cabinet 2 is in "
            "error!\n\r"
            "Correct this problem in Cabinet Configuration and verify all of your MicroCode selections!")
        .Kind(ui::MsgKind::Error)
        .Buttons(ui::MsgButton::OK);
    // True means that an error was found and shown.
    EXPECT_TRUE(VerifyCabinetCodeVersions());
}

TEST_F(CodeVersionsTest, RecommendedVersionsOfAMarket) {
    Cabinet(1, {{"CCU Boot Version", "01.00.00"}});
    Cabinet(2, {});
    // Market 1 fills the code versions of both cabinets; the boot version already chosen in
    // cabinet 1 stays as it is.
    SetRecommendedCodeVersions(1);
    db::Table t("TAV_WORK", "CABINET.DB");
    t.Open();
    for (t.First(); !t.Eof(); t.Next()) {
        EXPECT_EQ(t.FieldByName("CCU Code Version").AsString(), "03.83.00");
        EXPECT_EQ(t.FieldByName("LPC Code Version").AsString(), "02.50.00");   // hardware 001001
        EXPECT_EQ(t.FieldByName("QUI1 Code Version").AsString(), "02.00.00");  // hardware 002002
        // The Vun family is not of this market: none of its releases.
        EXPECT_EQ(t.FieldByName("VUNX Code Version").AsString(), kNoCompatCode);
        EXPECT_EQ(t.FieldByName("Plavex Code Version").AsString(), "02.00.00");
    }
    t.First();
    EXPECT_EQ(t.FieldByName("CCU Boot Version").AsString(), "01.00.00");
    t.Close();
    // A market of the Vun family (device bit 3) gets its newest release.
    SetRecommendedCodeVersions(4);
    t.Open();
    // Market 4 is binary 100, the third bit, and takes the Vun family in, so kNoCompatCode gives
    // way to 02.00.00.
    for (t.First(); !t.Eof(); t.Next()) EXPECT_EQ(t.FieldByName("VUNX Code Version").AsString(), "02.00.00");
}

TEST_F(CodeVersionsTest, TaskListRowsOfAModule) {
    // Finds the one row with data type 0, checks its module type and returns its version; a second
    // row with that data type fails the count.
    auto row = [](const char* dovType) {
        db::Table t("TAV_WORK", "ACTVERS.DB");
        t.SetFilter("[Data Type] = 0");
        t.SetFiltered(true);
        t.Open();
        EXPECT_EQ(t.RecordCount(), 1);
        EXPECT_EQ(t.FieldByName("DOV Type").AsString(), dovType);
        return t.FieldByName("Version").AsString();
    };
    SetActiveVersionRow(1, 1, 0, "TAV_WORK", "0", "Q-CPU", "L");
    SetActiveVersionRow(1, 1, 0, "TAV_WORK", "2", "Q-CPU", "L");
    {
        // Gives both rows a version and an action that the following calls can keep or drop. The
        // block ends the table's life before those calls write.
        db::Table t("TAV_WORK", "ACTVERS.DB");
        t.Open();
        EXPECT_EQ(t.RecordCount(), 2);
        for (t.First(); !t.Eof(); t.Next()) {
            t.Edit();
            t.FieldByName("Version").SetAsString("03.00.00");
            t.FieldByName("Action").SetAsInteger(1);
            t.Post();
        }
    }
    SetActiveVersionRow(1, 1, 0, "TAV_WORK", "0", "Q-CPUX", "L");
    EXPECT_EQ(row("Q-CPUX"), "03.00.00");  // another CPU model keeps what the row knew
    SetActiveVersionRow(1, 1, 0, "TAV_WORK", "0", "Q-HEB", "L");
    EXPECT_EQ(row("Q-HEB"), "");  // any other type starts afresh
    // The data type 0 row was rewritten and lost its action; the row with data type 2 still has 1.
    EXPECT_EQ(CountWork("ACTVERS.DB", "[Action] = 0"), 1);
    EXPECT_THROW(SetActiveVersionRow(1, 1, 0, "TAV_WORK", "x", "Q-HEB", "L"), std::invalid_argument);

    SetActiveVersionRow(1, 2, 0, "TAV_WORK", "0", "Q-HEB", "L");
    DeleteActiveVersionRows(1, 1, 0, "TAV_WORK");
    EXPECT_EQ(CountWork("ACTVERS.DB"), 1);
}

TEST_F(CodeVersionsTest, SeveralTaskRowsOfAModuleAtOnceEndAsTheyWouldOneAfterTheOther) {
    SetActiveVersionRow(1, 1, 0, "TAV_WORK", "0", "Q-CPU", "L");
    SetActiveVersionRow(1, 1, 0, "TAV_WORK", "1", "Q-CPU", "L");
    SetActiveVersionRow(1, 1, 200, "TAV_WORK", "0", "Vyro", "L");
    SetActiveVersionRow(1, 2, 100, "TAV_WORK", "0", "Vyro", "L");  // another module's, untouched
    {
        db::Table t("TAV_WORK", "ACTVERS.DB");
        t.Open();
        for (t.First(); !t.Eof(); t.Next()) {
            t.Edit();
            t.FieldByName("Version").SetAsString("03.00.00");
            t.FieldByName("Action").SetAsInteger(1);
            t.Post();
        }
    }
    // The entries act in list order and later ones see what earlier ones wrote: address 0 goes
    // from Q-CPU to Q-CPUX and back and keeps its version throughout, while address 100 is created
    // as Vyro and ends as a single Plavex row.
    SetActiveVersionRows(1, 1, "TAV_WORK", "L",
                         {{.address = 0, .dataType = "0", .dovType = "Q-CPUX"},    // another CPU model: kept
                          {.address = 0, .dataType = "1", .dovType = "Q-HEB"},     // another kind: afresh
                          {.address = 100, .dataType = "0", .dovType = "Vyro"},    // new
                          {.address = 200, .dataType = "0", .dovType = "Plavex"},  // another kind: afresh
                          {.address = 100, .dataType = "0", .dovType = "Plavex"},  // the new one again
                          {.address = 0, .dataType = "0", .dovType = "Q-CPU"}});   // kept once more
    struct Expected {
        int slot, address, dataType;
        const char* dovType;
        const char* version;
        int action;
    };
    // Version and action are treated separately: a kept row keeps 03.00.00 but its action returns
    // to 0. The slot 2 row shows the untouched state, with action 1.
    const Expected expected[] = {{1, 0, 0, "Q-CPU", "03.00.00", 0},
                                 {1, 0, 1, "Q-HEB", "", 0},
                                 {1, 100, 0, "Plavex", "", 0},
                                 {1, 200, 0, "Plavex", "", 0},
                                 {2, 100, 0, "Vyro", "03.00.00", 1}};
    db::Table t("TAV_WORK", "ACTVERS.DB");
    t.Open();
    EXPECT_EQ(t.RecordCount(), static_cast<std::int64_t>(std::size(expected)));
    for (const Expected& e : expected) {
        EXPECT_TRUE(t.Locate("Slot Position;Device Address;Data Type", {e.slot, e.address, e.dataType}))
            << e.slot << "/" << e.address << "/" << e.dataType;
        EXPECT_EQ(t.FieldByName("DOV Type").AsString(), e.dovType) << e.address << "/" << e.dataType;
        EXPECT_EQ(t.FieldByName("Version").AsString(), e.version) << e.address << "/" << e.dataType;
        EXPECT_EQ(t.FieldByName("Action").AsInteger(), e.action) << e.address << "/" << e.dataType;
        EXPECT_EQ(t.FieldByName("Function Flag").AsString(), "L");
    }
    // A data type that is none writes nothing.
    EXPECT_THROW(SetActiveVersionRows(1, 1, "TAV_WORK", "L",
                                      {{.address = 300, .dataType = "0", .dovType = "Vyro"},
                                       {.address = 300, .dataType = "x", .dovType = "Vyro"}}),
                 std::invalid_argument);
    // The valid entry for address 300 comes before the bad one, so the unchanged count of 5 shows
    // that one bad data type holds back the whole list.
    EXPECT_EQ(CountWork("ACTVERS.DB"), static_cast<std::int64_t>(std::size(expected)));
}

TEST_F(CodeVersionsTest, ATaskRowChangeSetsWhatItGivesOnTheRowsItSelectsAndAResetForgetsEveryReport) {
    SetActiveVersionRow(1, 1, 0, "TAV_WORK", "0", "Q-CPU", "L");
    SetActiveVersionRow(1, 1, 0, "TAV_WORK", "1", "Q-CPU", "L");
    SetActiveVersionRow(1, 2, 0, "TAV_WORK", "1", "Q-VUN", "L");
    // An empty selection means all rows, here 3. A status given as an empty db::Value writes null,
    // whereas a status left out is not touched.
    EXPECT_EQ(ChangeTaskRows("TAV_WORK", {}, {.action = 2, .status = db::Value()}), 3);
    EXPECT_EQ(ChangeTaskRows("TAV_WORK", {.cabinet = 1, .slot = 1, .dataType = 1},
                             {.action = 0,
                              .status = db::Value(1),
                              .version = "03.01.00",
                              .dateOfDownload = db::Date{2024, 5, 6},
                              .databaseSize = 77,
                              .loop1Mapping = true}),
              1);
    EXPECT_EQ(CountWork("ACTVERS.DB", "[Action] = 2"), 2);
    // withAction selects rows whose action is not 0: the two still at 2. They are then 0, so the
    // same call finds none.
    EXPECT_EQ(ChangeTaskRows("TAV_WORK", {.withAction = true}, {.action = 0}), 2);
    EXPECT_EQ(ChangeTaskRows("TAV_WORK", {.withAction = true}, {.action = 0}), 0);
    {
        db::Table t("TAV_WORK", "ACTVERS.DB");
        t.SetFilter("[Slot Position] = 1 and [Data Type] = 1");
        t.SetFiltered(true);
        t.Open();
        ASSERT_EQ(t.RecordCount(), 1);
        EXPECT_EQ(t.FieldByName("Version").AsString(), "03.01.00");
        EXPECT_EQ(t.FieldByName("Date Of Download").AsDate(), (db::Date{2024, 5, 6}));
        EXPECT_EQ(t.FieldByName("Database Size").AsInteger(), 77);
        EXPECT_TRUE(t.FieldByName("Loop1 Mapping").AsBoolean());
        EXPECT_EQ(t.FieldByName("Status").AsInteger(), 1);
    }
    EXPECT_EQ(ChangeTaskRows("TAV_WORK", {.cabinet = 1}, {}), 0);  // sets nothing
    // The action is set on all three rows first, so the reset is seen to take it back along with
    // version and status.
    ChangeTaskRows("TAV_WORK", {}, {.action = 1});
    ResetTaskRows("TAV_WORK");
    EXPECT_EQ(CountWork("ACTVERS.DB", "[Action] = 0 and [Version] is null and [Status] is null"), 3);
}

// A change on many rows at once (the task list's bulk actions) sets exactly what the same change row by
// row would, whether the selections name the same fields or not.
TEST_F(CodeVersionsTest, AChangeOfEachSelectionSetsWhatTheChangesOneByOneWould) {
    for (int slot = 1; slot <= 3; ++slot)
        for (const char* dataType : {"0", "1"})
            SetActiveVersionRow(1, slot, 0, "TAV_WORK", dataType, "Q-HEB", "L");
    const std::vector<TaskRowSelection> selections = {
        {.cabinet = 1, .slot = 1, .dovType = "Q-HEB", .functionFlag = "L", .dataType = 0, .deviceAddress = 0},
        {.cabinet = 1, .slot = 2, .dovType = "Q-HEB", .functionFlag = "L", .dataType = 1, .deviceAddress = 0},
        {.cabinet = 1, .slot = 9, .dovType = "Q-HEB", .functionFlag = "L", .dataType = 1, .deviceAddress = 0},
        {.cabinet = 1, .slot = 3},  // other fields: both data types of slot 3
        {.cabinet = 1, .slot = 1, .dovType = "Q-HEB", .functionFlag = "L", .dataType = 1, .deviceAddress = 0},
    };
    // The selections add up to 1 + 1 + 0 + 2 + 1 = 5 of the six rows; slot 9 has none, and slot 2
    // with data type 0 is named by no selection.
    EXPECT_EQ(ChangeTaskRowsOfEach("TAV_WORK", selections, {.action = 1, .status = db::Value(1)}), 5);
    EXPECT_EQ(CountWork("ACTVERS.DB", "[Action] = 1 and [Status] = 1"), 5);
    EXPECT_EQ(CountWork("ACTVERS.DB", "[Slot Position] = 2 and [Data Type] = 0 and [Action] = 0"), 1);
    EXPECT_EQ(ChangeTaskRowsOfEach("TAV_WORK", selections, {}), 0);  // sets nothing
    // An empty list selects nothing, unlike an empty selection given to ChangeTaskRows, which
    // takes all rows.
    EXPECT_EQ(ChangeTaskRowsOfEach("TAV_WORK", {}, {.action = 0}), 0);
    EXPECT_EQ(ChangeTaskRowsOfEach("TAV_WORK", selections, {.action = 0, .status = db::Value()}), 5);
    EXPECT_EQ(CountWork("ACTVERS.DB", "[Action] = 0 and [Status] is null"), 5);
}

TEST_F(CodeVersionsTest, TheTaskRowsOfACabinetOrOfItsSlotRangeGoAndOtherCabinetsKeepTheirs) {
    struct Case {
        std::optional<int> first, last;
        std::int64_t removed;
        const char* left;  // cabinet:slot of the rows that stay
    };
    // Cabinet 1 has one row in each of slots 4 to 8 and a second in slot 5, so 5 to 7 removes 4.
    // Both ends belong to the range, a missing end leaves that side open, and both missing take
    // the whole cabinet.
    const Case cases[] = {
        {std::nullopt, std::nullopt, 6, "2:5"},
        {5, 7, 4, "1:4,1:8,2:5"},
        {8, 8, 1, "1:4,1:5,1:5,1:6,1:7,2:5"},
        {7, std::nullopt, 2, "1:4,1:5,1:5,1:6,2:5"},
        {std::nullopt, 4, 1, "1:5,1:5,1:6,1:7,1:8,2:5"},
        {9, 12, 0, "1:4,1:5,1:5,1:6,1:7,1:8,2:5"},
    };
    for (const auto& c : cases) {
        Empty("TAV_WORK", "ACTVERS.DB");
        auto task = [](int cabinet, int slot, int address) {
            AddWork("ACTVERS.DB", {{"Cabinet Number", cabinet},
                                   {"Slot Position", slot},
                                   {"Device Address", address},
                                   {"Data Type", 0},
                                   {"Function Flag", "L"}});
        };
        for (int slot = 4; slot <= 8; ++slot) task(1, slot, 0);
        task(1, 5, 3);  // a second task of the same module
        task(2, 5, 0);
        EXPECT_EQ(DeleteCabinetActiveVersionRows(1, c.first, c.last, "TAV_WORK"), c.removed);
        // Folds the remaining rows into one text in cabinet and slot order, so one comparison
        // covers which rows stay and how often a slot occurs.
        db::Query q(
            "TAV_WORK",
            "SELECT GROUP_CONCAT(k, ',') FROM (SELECT \"Cabinet Number\" || ':' || \"Slot Position\" AS "
            "k FROM \"ACTVERS.DB\" ORDER BY \"Cabinet Number\", \"Slot Position\")");
        q.Open();
        q.First();
        EXPECT_EQ(q.Fields(0).AsString(), c.left) << c.first.value_or(-1) << ".." << c.last.value_or(-1);
    }
}

TEST_F(CodeVersionsTest, AModuleOfTwoDownloadKindsKeepsOneTaskRowOfTheChosenKind) {
    // The version is made from the data type the row starts with, so it later tells which of two
    // rows survived.
    auto task = [](int slot, const char* dovType, int dataType) {
        AddWork("ACTVERS.DB", {{"Cabinet Number", 1},
                               {"Slot Position", slot},
                               {"DOV Type", dovType},
                               {"Function Flag", "L"},
                               {"Device Address", 0},
                               {"Data Type", dataType},
                               {"Version", "0" + std::to_string(dataType)}});
    };
    task(5, "Q-HEB", 1);
    task(5, "Q-HEB", 3);
    task(5, "Q-CPU", 1);  // another module type at the same place is not the unit's task
    task(6, "Q-HEB", 3);
    task(7, "Q-HEB", 0);  // no download of either kind: nothing to switch
    // The arguments 1 and 3 are the two kinds and the next is the chosen one. In slot 5 the row of
    // kind 1 becomes kind 3 and keeps version 01, and the old kind 3 row is deleted; in slot 6 the
    // single row changes to kind 1 with version 03.
    SetActiveVersionDataType(1, 5, "Q-HEB", 1, 3, 3, "TAV_WORK");
    SetActiveVersionDataType(1, 6, "Q-HEB", 1, 3, 1, "TAV_WORK");
    SetActiveVersionDataType(1, 7, "Q-HEB", 1, 3, 3, "TAV_WORK");
    db::Query q(
        "TAV_WORK",
        "SELECT \"Slot Position\" || ' ' || \"DOV Type\" || ' ' || \"Data Type\" || ' ' || \"Version\" FROM "
        "\"ACTVERS.DB\" ORDER BY 1");
    std::vector<std::string> rows;
    q.OpenForEach([&] { rows.push_back(q.Fields(0).AsString()); });
    // The row the module kept is the flash row (its version stays with it); the card row went.
    EXPECT_EQ(rows,
              (std::vector<std::string>{"5 Q-CPU 1 01", "5 Q-HEB 3 01", "6 Q-HEB 1 03", "7 Q-HEB 0 00"}));
}

TEST_F(CodeVersionsTest, PowerSupplyPointsFollowTheCpuVersion) {
    // Of the three points below, the one at address 614 in slot 3 changes, as that slot holds a
    // Q-PS/M; slot 5 has no such module, and address 613 is left alone even in slot 3.
    AddWork("DOV.DB", {{"Cabinet Number", 1},
                       {"Slot Position", 3},
                       {"Function Flag", "L"},
                       {"Rail Segment", 1},
                       {"DOV Type", "Q-PS/M"}});
    AddObject(1, 3, 614, "L", 1);
    AddObject(1, 5, 614, "L", 1);  // not a power supply's slot
    AddObject(1, 3, 613, "L", 1);
    Cabinet(1, {{"CCU Code Version", "03.50.00"}});
    SetPowerSupplyPointTypes();
    EXPECT_EQ(ObjectField(3, 614, "Tav Index"), db::Value(127));
    EXPECT_EQ(ObjectField(3, 614, "CCU Index"), db::Value(20));
    EXPECT_EQ(ObjectField(5, 614, "Tav Index"), db::Value(1));
    EXPECT_EQ(ObjectField(3, 613, "Tav Index"), db::Value(1));

    // The second call starts from a point already set to 127 and 20, so it has to be recognised
    // again after a version change; at 03.80.00 it becomes 183 and 52.
    db::Query q("TAV_WORK", "UPDATE \"CABINET.DB\" SET \"CCU Code Version\" = '03.80.00'");
    q.ExecSQL();
    SetPowerSupplyPointTypes();
    EXPECT_EQ(ObjectField(3, 614, "Tav Index"), db::Value(183));
    EXPECT_EQ(ObjectField(3, 614, "CCU Index"), db::Value(52));
}

}  // namespace
}  // namespace qor::core::test
