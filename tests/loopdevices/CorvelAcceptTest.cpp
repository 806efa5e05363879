// Accepting reported Corvel devices into the project and committing the project's devices to them, on
// fixture loops: swaps through the temporary address with objects and memberships, automatic
// addresses, model defaults, dual pairs, serial-only commits, the refusals and their messages, a
// failure injected into each write of a swap leaving every table as it was, and Accept All keeping
// each device its own change.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <map>
#include <optional>

#include "CorvelFixture.h"
#include "core/ProjectData.h"
#include "loopdevices/CorvelAccept.h"
#include "loopdevices/CorvelMatching.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/TableFile.h"

namespace qor::loopdevices::test {
namespace {

// Answers the two dialogs as a user would; records what they were asked.
class FixedChoices : public IMappingChoices {
  public:
    int address = 0;  // 0: the user cancels (the current address comes back)
    // Position of the row picked in the device type dialog; unset stands for no row picked.
    std::optional<int> typeRow = 0;
    // These tell a test whether a dialog was shown at all; with automatic device types, typeAsked
    // has to stay 0.
    int addressAsked = 0, typeAsked = 0;
    DevTypeRequest lastRequest;
    int PickAddress(int current, int, int, const CorvelAddressMaps&) override {
        ++addressAsked;
        // A cancel is reported as the current address, so the caller sees an unchanged address and
        // not an error.
        return address ? address : current;
    }
    std::optional<int> PickDeviceType(const DevTypeRequest& r, bool&) override {
        ++typeAsked;
        lastRequest = r;
        return typeRow;
    }
};

// Base for the accept tests. A test first writes reported rows with Act and project rows with Exp
// and Member, then calls Load, and only then runs an accept; the accept works on the lists and
// maps that Load filled. These members are shared by the accepts built in one test, so what one
// changes is seen by the next.
class CorvelAcceptTest : public CorvelFixture {
  protected:
    // sa is the short address, by which the accept calls name a reported device. An addr of 0
    // means that the loop reported no address. Columns in more add to the usual ones or replace
    // them.
    static void Act(bool module, int sa, int addr, const std::string& serial, const Row& more = {}) {
        AddActual(module, sa, addr, serial, more);
    }
    // An expected device with its object labelled "L<addr>".
    static void Exp(bool module, int addr, const std::string& serial, const Row& more = {}) {
        AddExpected(module, addr, serial, "L" + std::to_string(addr), more);
    }
    // Writes a group membership for the device at addr. The row knows its device only by cabinet,
    // slot and address, so a move that skipped these tables would leave the group pointing at the
    // wrong device.
    static void Member(const char* table, int addr, int group) {
        AddWork(table, {{"Cabinet Number", kCab},
                        {"Slot Position", kSlot},
                        {"Device Address", addr},
                        {"Function Flag", "L"},
                        {"DOV Address", 0},
                        {"Group Address", group}});
    }
    // Reads the project twice, into the matching lists and into the address maps. Both have to
    // describe the same rows, since the lists say which devices belong together and the maps say
    // which addresses are free.
    void Load() {
        ASSERT_TRUE(map_.Load(kCab, kSlot, 1, true, nullptr));
        funcs_.BuildAddressMaps(maps_, kCab, kSlot);
    }
    // Every row of the tables an accept may write, for before/after comparisons.
    static std::map<std::string, std::vector<std::string>> Snapshot() {
        // Sorting by the first four columns keeps the comparison from depending on the order in
        // which rows happen to be stored.
        std::map<std::string, std::vector<std::string>> s;
        for (const char* t :
             {"SENSOR.DB", "MODULE.DB", "OBJECT.DB", "CHECKDEV.DB", "GUARDDEV.DB", "LOGICDEV.DB",
              "MATRXDEV.DB", "ACTSENS.DB", "ACTMOD.DB", "BaseLoopDefs.DB", "InterLockGps.DB"})
            s[t] = Rows(std::string("SELECT * FROM \"") + t + "\" ORDER BY 1, 2, 3, 4");
        return s;
    }
    // A trigger written into the table's own file makes the engine refuse one write.
    static void Inject(const std::string& table, const std::string& when, bool insert = false) {
        db::detail::AdmitTriggersForFaultInjection();
        // The trigger goes in through a separate SQLite connection that is closed before the
        // accept runs, so the code under test meets the failure as an ordinary refused statement.
        const auto file = db::Session::Default().ResolveTablePath("TAV_WORK", table);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        // The SQL table has the file's name without its extension, so SENSOR.DB holds table
        // SENSOR. RAISE(ABORT) undoes the failing statement only; taking back earlier writes is
        // left to the transaction around them. An insert trigger has no OLD row, so its condition
        // can use NEW alone.
        const std::string sql = "CREATE TRIGGER injected BEFORE " +
                                std::string(insert ? "INSERT" : "UPDATE") + " ON \"" +
                                table.substr(0, table.find('.')) + "\" WHEN " + when +
                                " BEGIN SELECT RAISE(ABORT, 'injected failure'); END";
        char* err = nullptr;
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
        // Copied now because sqlite3_free releases the text before the assertion prints it.
        const std::string message = err ? err : "";
        sqlite3_free(err);
        sqlite3_close(db);
        ASSERT_EQ(rc, SQLITE_OK) << message;
    }
    // Gives serial and label as one text, such as 1000000001|L31. The outer join keeps a detector
    // whose object is missing and shows - as its label, so a lost object becomes visible.
    std::string Sensor(int addr) {
        return One(
            "SELECT s.\"Serial Number\" || '|' || IFNULL(o.\"Label Text\", '-') FROM \"SENSOR.DB\" s LEFT "
            "JOIN "
            "\"OBJECT.DB\" o ON o.\"Cabinet Number\" = s.\"Cabinet Number\" AND o.\"Slot Position\" = "
            "s.\"Slot Position\" AND o.\"Device Address\" = s.\"Device Address\" WHERE s.\"Device Address\" "
            "= ?1",
            {addr});
    }
    // Each call builds a new accept over the same lists, maps and dialog answers. Options such as
    // AutoAddress belong to that object and are set on it before use.
    TCorvelAccept Accept() { return TCorvelAccept(map_, maps_, funcs_, choices_); }

    TCorvelMapping map_;
    CorvelAddressMaps maps_;
    TCommonDeviceFuncs funcs_;
    FixedChoices choices_;
};

// The 30/31 swap fixture: the loop reports serial 1000000001 at 30; the project has it at 31 and
// another detector at 30, each with an object and a group membership.
class SwapFixture : public CorvelAcceptTest {
  protected:
    // By serial the reported device belongs to 31, but the address it reports, 30, is occupied.
    // Neither row can move straight to its target, hence the third address. The two memberships
    // use different tables and groups, so the test can tell which one went where.
    void Build() {
        Act(false, 1, 30, "1000000001");
        Exp(false, 30, "2000000002");
        Exp(false, 31, "1000000001");
        Member("CHECKDEV.DB", 30, 7);
        Member("LOGICDEV.DB", 31, 8);
        Load();
    }
};

TEST_F(SwapFixture, AcceptingSwapsTheTwoExpectedDevicesWithObjectsAndMemberships) {
    Build();
    // The accept marks the project as modified, so project data has to exist and start out
    // unmodified. The flag is read before the data is freed again.
    if (!core::ProjectDataExists()) core::CreateProjectData();
    core::ProjectData().Modified = false;
    auto accept = Accept();
    // The false matches by serial number. Matching by address would find the other detector,
    // 2000000002, which stands at 30.
    ASSERT_TRUE(accept.AcceptActual(1, false));
    EXPECT_TRUE(core::ProjectData().Modified);
    core::FreeProjectData();
    EXPECT_EQ(Sensor(30), "1000000001|L31");
    EXPECT_EQ(Sensor(31), "2000000002|L30");
    EXPECT_EQ(One("SELECT \"Group Address\" FROM \"CHECKDEV.DB\" WHERE \"Device Address\" = 31"), "7");
    EXPECT_EQ(One("SELECT \"Group Address\" FROM \"LOGICDEV.DB\" WHERE \"Device Address\" = 30"), "8");
    // 2112 is the temporary address of the swap; a row left there would have lost its device.
    for (const char* t : {"SENSOR.DB", "OBJECT.DB", "CHECKDEV.DB", "LOGICDEV.DB"})
        EXPECT_EQ(Count(t, "\"Device Address\" = 2112"), 0) << t;
    // State 1 marks a reported device as accepted, while a commit leaves 2.
    EXPECT_EQ(One("SELECT \"State\" FROM \"ACTSENS.DB\" WHERE \"Short Address\" = 1"), "1");
    // The lists follow: the reported device now matches its own expected device by address too.
    const TEDevice* e = map_.GetMatchedExpected(1, true);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->serial, "1000000001");
    EXPECT_EQ(e->labelText, "L31");
    EXPECT_EQ(map_.ActualAt(1)->state, 1);
    EXPECT_EQ(map_.Status[1], 3);
}

// Each move of the swap, and the writes after it, refused in turn: nothing of the accept stays, the
// failure is reported and the loop is read again.
TEST_F(SwapFixture, AFailureAtAnyWriteLeavesEveryTableAsItWas) {
    // One refused write: the trigger on table fires when the condition holds, with OLD and NEW as
    // the row before and after the change.
    struct Case {
        const char* table;
        const char* when;
        bool insert;
    };
    // Listed in the order of the swap: 31 goes to 2112, 30 goes to 31, 2112 goes to 30, each time
    // with detector, object and membership. Then come the values written at 30 and the state of
    // the reported device. If a listed write did not happen, its trigger would not fire and the
    // accept would succeed, so each case also proves that its write takes place.
    const Case cases[] = {
        {"SENSOR.DB", "NEW.\"Device Address\" = 2112", false},
        {"OBJECT.DB", "NEW.\"Device Address\" = 2112", false},
        {"LOGICDEV.DB", "NEW.\"Device Address\" = 2112", false},
        {"SENSOR.DB", "OLD.\"Device Address\" = 30 AND NEW.\"Device Address\" = 31", false},
        {"OBJECT.DB", "OLD.\"Device Address\" = 30 AND NEW.\"Device Address\" = 31", false},
        {"CHECKDEV.DB", "OLD.\"Device Address\" = 30", false},
        {"SENSOR.DB", "OLD.\"Device Address\" = 2112", false},
        {"OBJECT.DB", "OLD.\"Device Address\" = 2112", false},
        {"LOGICDEV.DB", "OLD.\"Device Address\" = 2112", false},
        {"SENSOR.DB", "NEW.\"Serial Number\" = '1000000001' AND OLD.\"Device Address\" = 30", false},
        {"ACTSENS.DB", "NEW.\"State\" = 1", false},
    };
    Build();
    const auto before = Snapshot();
    const auto mapsBefore = maps_;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " " + c.when);
        Inject(c.table, c.when, c.insert);
        prompt_.ExpectMessageContaining("nothing of it was written").Kind(ui::MsgKind::Error);
        auto accept = Accept();
        EXPECT_FALSE(accept.AcceptActual(1, false));
        // Memory has to follow the tables back: the lists are read again, and the maps and the
        // listed state must show their old values too.
        EXPECT_TRUE(accept.Reloaded);
        EXPECT_EQ(Snapshot(), before);
        EXPECT_EQ(maps_.Address, mapsBefore.Address);
        EXPECT_EQ(map_.ActualAt(1)->state, 0);
        // The trigger is stored in the table's file and would refuse writes in later cases as
        // well, so it is dropped before the next one.
        const auto file = db::Session::Default().ResolveTablePath("TAV_WORK", c.table);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_exec(db, "DROP TRIGGER injected", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    // With nothing refused the same accept goes through.
    EXPECT_TRUE(Accept().AcceptActual(1, false));
    EXPECT_EQ(Sensor(30), "1000000001|L31");
}

TEST_F(CorvelAcceptTest, DetectorAcceptsAndCommitsWriteWhatTheLoopReported) {
    // One accept or commit of the device with short address 1, run on tables that the case fills
    // itself. The flags are passed on to the accept, and the last four fields say what has to be
    // found afterwards.
    struct Case {
        const char* name;
        std::function<void()> build;
        bool autoAddress;
        bool commit;
        bool byAddress;
        int chosenAddress;  // the picker's answer
        // Checked afterwards: "address|serial|sensitivity|alt|model|base" of the written row.
        int address;
        std::string row;
        std::string state;
        int sensors;  // rows of SENSOR.DB afterwards
    };
    const std::vector<Case> cases = {
        {"no address, AutoAssign takes the lowest free detector address",
         [] {
             // Addresses 1 and 2 are taken in the project, so the lowest free one is 3 and the
             // accept adds a third detector.
             Act(false, 1, 0, "1000000001");
             Exp(false, 1, "3000000003");
             Exp(false, 2, "3000000004");
         },
         true, false, true, 0, 3, "3|1000000001|0|0|CRVA-PS|0", "1", 3},
        {"no address, the picker's address without AutoAssign", [] { Act(false, 1, 0, "1000000001"); }, false,
         false, true, 44, 44, "44|1000000001|0|0|CRVA-PS|0", "1", 1},
        {"sensitivity 0 takes the model's default",
         [] {
             // A reported sensitivity of 0 counts as not set, and CRVA-SD gets 5. The alternate
             // sensitivity of 2 is kept as reported.
             Act(false, 1, 20, "1000000001",
                 {{"Model", "CRVA-SD"}, {"Sensitivity", 0}, {"Alt Sensitivity", 2}});
         },
         false, false, true, 0, 20, "20|1000000001|5|2|CRVA-SD|0", "1", 1},
        {"an edited row keeps its label and moves to the reported free address",
         [] {
             // Matching by serial finds the project's row at 40. It moves to 12 and takes the
             // reported sensitivity 3 in place of its own 1. SENSOR.DB still has one row, so this
             // is a move and not an addition.
             Act(false, 1, 12, "1000000001", {{"Sensitivity", 3}});
             Exp(false, 40, "1000000001", {{"Sensitivity", 1}});
         },
         false, false, false, 0, 12, "12|1000000001|3|0|CRVA-PS|0", "1", 1},
        {"a commit only takes the serial number over",
         [] {
             // The loop reports sensitivity 4 and another model, yet the row keeps 2 and CRVA-PS.
             // Only the serial changes, to 1000000009, and the state becomes 2.
             Act(false, 1, 30, "1000000009", {{"Sensitivity", 4}, {"Model", "CRVA-SD"}});
             Exp(false, 30, "1000000001", {{"Sensitivity", 2}});
         },
         false, true, true, 0, 30, "30|1000000009|2|0|CRVA-PS|0", "2", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so rows left by the previous case would change both the
        // free addresses and the counts.
        for (const char* t : {"ACTSENS.DB", "SENSOR.DB", "OBJECT.DB"})
            db::ExecBound("TAV_WORK", std::string("DELETE FROM \"") + t + "\"", {});
        c.build();
        Load();
        choices_.address = c.chosenAddress;
        auto accept = Accept();
        accept.AutoAddress = c.autoAddress;
        const bool byAddress = c.byAddress;
        EXPECT_TRUE(c.commit ? accept.CommitExpected(1, byAddress, false, 0)
                             : accept.AcceptActual(1, byAddress));
        // IFNULL is needed because a single null part would make the whole concatenated text null.
        EXPECT_EQ(One("SELECT \"Device Address\" || '|' || \"Serial Number\" || '|' || "
                      "IFNULL(\"Sensitivity\", 0) || '|' "
                      "|| IFNULL(\"Alt Sensitivity\", 0) || '|' || \"Model\" || '|' || IFNULL(\"Base\", 0) "
                      "FROM \"SENSOR.DB\" WHERE "
                      "\"Device Address\" = ?1",
                      {c.address}),
                  c.row);
        // A detector has exactly one object at its address. The totals below would reveal an
        // object left behind by a move.
        EXPECT_EQ(Count("OBJECT.DB", "\"Device Address\" = ?1 AND \"Function Flag\" = 'L'", {c.address}), 1);
        EXPECT_EQ(One("SELECT \"State\" FROM \"ACTSENS.DB\" WHERE \"Short Address\" = 1"), c.state);
        EXPECT_EQ(map_.ActualAt(1)->state, std::stoi(c.state));
        EXPECT_EQ(Count("SENSOR.DB"), c.sensors);
        EXPECT_EQ(Count("OBJECT.DB", "\"Function Flag\" = 'L' AND \"Slot Position\" = ?1", {kSlot}),
                  c.sensors);
    }
}

TEST_F(CorvelAcceptTest, RelayAndSounderBasesTakeTheGroupAndTheBaseDefaults) {
    AddWork("CorvelGroups.DB", {{"Cabinet Number", kCab},
                                {"Slot Position", kSlot},
                                {"Loop", 1},
                                {"Group_Index_no", 3},
                                {"Group_name", "G3"}});
    // Detectors refer to a group by its UniqueIndex and not by the index 3 that the loop reports,
    // so the expected value is read from the table.
    const std::string unique = One("SELECT \"UniqueIndex\" FROM \"CorvelGroups.DB\"");
    // Base 1 is a relay base and base 3 a sounder base. Group 3 exists in the project, group 9
    // does not.
    Act(false, 1, 10, "1000000001", {{"Base", 1}, {"Group_Number", 3}});
    Act(false, 2, 11, "1000000002", {{"Base", 3}, {"Group_Number", 9}});
    Load();
    auto accept = Accept();
    // No base defaults yet: the row is made and the detectors follow it.
    ASSERT_TRUE(accept.AcceptActual(1, true));
    EXPECT_EQ(Rows("SELECT \"relay_local_alarm\", \"relay_local_verify\", \"sounder_local_alarm\" FROM "
                   "\"BaseLoopDefs.DB\""),
              std::vector<std::string>{"True|False|True"});
    const std::string flags =
        "SELECT \"Group_Number\", \"Follow_local_alarm\", \"Follow_alarm_verification\", \"SA_local_alarm\", "
        "\"SA_local_prealarm\" FROM \"SENSOR.DB\" WHERE \"Device Address\" = ?1";
    // A relay base copies the relay flags into the two Follow columns, True and False here. Its SA
    // columns stay off even though the new defaults have sounder_local_alarm on.
    EXPECT_EQ(One(flags, {10}), unique + "|True|False|False|False");
    // With the row: a sounder base copies the sounder flags; its group 9 does not exist.
    db::ExecBound(
        "TAV_WORK",
        "UPDATE \"BaseLoopDefs.DB\" SET \"sounder_local_alarm\" = 0, \"sounder_local_prealarm\" = 1", {});
    ASSERT_TRUE(accept.AcceptActual(2, true));
    EXPECT_EQ(One(flags, {11}), "0|False|False|False|True");
    // The unknown group is cleared in the reported row too, so the project and the loop's list
    // agree on 0.
    EXPECT_EQ(One("SELECT \"Group_Number\" FROM \"ACTSENS.DB\" WHERE \"Short Address\" = 2"), "0");
}

TEST_F(CorvelAcceptTest, RefusalsShowTheirMessagesAndWriteNothing) {
    // A model mismatch without AutoAssign.
    Act(true, 1, 130, "1000000001", {{"Model", "CRVA-MIO"}});
    // Address and serial equal those of the reported module, so the model alone causes the
    // refusal.
    Exp(true, 130, "1000000001");
    // A detector without address on a full loop.
    Act(false, 2, 0, "1000000002");
    // Takes detector addresses 1 to 125 of loop 1. The serials run from 4000000001, so none equals
    // a reported one.
    for (int a = 1; a <= 125; ++a)
        AddWork("SENSOR.DB", {{"Cabinet Number", kCab},
                              {"Slot Position", kSlot},
                              {"Device Address", a},
                              {"Loop Number", 1},
                              {"Function Flag", "L"},
                              {"Serial Number", std::to_string(4000000000LL + a)},
                              {"Model", "CRVA-PS"}});
    Load();
    const auto before = Snapshot();
    auto accept = Accept();
    // The model check refuses the module while AutoAddress is off. With it on, the second device
    // gets as far as looking for a free detector address and finds none.
    accept.AutoAddress = false;
    prompt_.ExpectMessage(kModelMismatchText).Kind(ui::MsgKind::Error).Buttons(ui::MsgButton::OK);
    EXPECT_FALSE(accept.AcceptActual(1, true));
    accept.AutoAddress = true;
    prompt_.ExpectMessage(kNoFreeAddressText).Kind(ui::MsgKind::Error).Buttons(ui::MsgButton::OK);
    EXPECT_FALSE(accept.AcceptActual(2, true));
    EXPECT_EQ(Snapshot(), before);
    // Accept All goes on past both and counts nothing written.
    prompt_.ExpectMessage(kNoFreeAddressText);
    EXPECT_EQ(accept.AcceptAll(true), 1);  // with AutoAssign on the model check lets the module through
}

// Accept All keeps the accept's tables open while it walks the loop, yet each device stays its own
// change: a device refused in the middle leaves nothing of itself, takes nothing of the others with it,
// the walk goes on past it, and once the walk ends no table is held any more.
TEST_F(CorvelAcceptTest, AcceptAllKeepsEachDeviceItsOwnChangeAndLetsTheTablesGo) {
    // Gives detectors at 11 to 14 with serials 1000000001 to 1000000004. Address 13 belongs to
    // short address 3, so the failure lies between devices that succeed.
    for (int sa = 1; sa <= 4; ++sa) Act(false, sa, 10 + sa, std::to_string(1000000000 + sa));
    Act(true, 130, 130, "1000000130");
    Load();
    // Only the insert of the object is refused, so the check on SENSOR.DB below shows that the
    // detector's row does not stay without its object.
    Inject("OBJECT.DB", "NEW.\"Device Address\" = 13", true);
    prompt_.ExpectMessageContaining("nothing of it was written").Kind(ui::MsgKind::Error);
    auto accept = Accept();
    // Both options are on so that addresses and device types are settled without a dialog during
    // the walk.
    accept.AutoAddress = accept.AutoDeviceTypes = true;
    // Five devices less the refused one.
    EXPECT_EQ(accept.AcceptAll(true), 4);
    EXPECT_TRUE(accept.Reloaded);
    EXPECT_EQ(Rows("SELECT \"Device Address\" FROM \"SENSOR.DB\" ORDER BY 1"),
              (std::vector<std::string>{"11", "12", "14"}));
    EXPECT_EQ(Rows("SELECT \"Device Address\" FROM \"OBJECT.DB\" ORDER BY 1"),
              (std::vector<std::string>{"11", "12", "14", "130"}));
    EXPECT_EQ(Count("MODULE.DB", "\"Device Address\" = 130"), 1);
    EXPECT_EQ(Rows("SELECT \"Short Address\" || ':' || \"State\" FROM \"ACTSENS.DB\" ORDER BY 1"),
              (std::vector<std::string>{"1:1", "2:1", "3:0", "4:1"}));
    EXPECT_EQ(One("SELECT \"State\" FROM \"ACTMOD.DB\" WHERE \"Short Address\" = 130"), "1");
    // Snapshot serves only as the list of table names here; its rows are not looked at.
    for (const auto& [table, unused] : Snapshot()) {
        (void)unused;
        EXPECT_FALSE(
            db::Session::Default().IsTableInUse(db::Session::Default().ResolveTablePath("TAV_WORK", table)))
            << table;
    }
}

// Adds the library rows and a reader for modules that come in pairs, where accepting one half has
// to bring the other along.
class DualFixture : public CorvelAcceptTest {
  protected:
    DualFixture() {
        // The library rows of a water-flow pair: the second half's partners of key WTM01.
        Add("TAV_GLOBAL", "XCHECK.DB",
            {{"Device Type", "GENALARM"},
             {"Model", "CRVA-WTM"},
             {"Personality Code", "1"},
             {"Dual Device Key", "WTM01"}});
        // RELAY is marked as the key's default partner, so it is taken without asking when
        // automatic device types are on. The GENALARM row below is the alternative that must not
        // be chosen then.
        Add("TAV_GLOBAL", "XCHECK2.DB",
            {{"Dual Device Key", "WTM01"},
             {"Device Type", "RELAY"},
             {"Personality Code", "4"},
             {"Default Device Type", "TRUE"}});
        Add("TAV_GLOBAL", "XCHECK2.DB",
            {{"Dual Device Key", "WTM01"},
             {"Device Type", "GENALARM"},
             {"Personality Code", "1"},
             {"Default Device Type", "FALSE"}});
    }
    // Gives model, personality, type index, pair number, primary flag, serial and the object's
    // type index as one text. Inside a concatenation the flag reads 1 or 0, where a plain select
    // shows True or False. The type index comes from both tables because they have to agree.
    std::string Module(int addr) {
        return One(
            "SELECT m.\"Model\" || '|' || m.\"Personality Code\" || '|' || m.\"Tav Index\" || '|' || "
            "m.\"Dual Address\" "
            "|| '|' || m.\"Dual Primary\" || '|' || m.\"Serial Number\" || '|' || o.\"Tav Index\" FROM "
            "\"MODULE.DB\" m "
            "JOIN \"OBJECT.DB\" o ON o.\"Device Address\" = m.\"Device Address\" AND o.\"Cabinet Number\" = "
            "m.\"Cabinet Number\" AND o.\"Slot Position\" = m.\"Slot Position\" WHERE m.\"Device Address\" = "
            "?1",
            {addr});
    }
};

TEST_F(DualFixture, AWaterFlowSecondHalfCreatesItsFirstHalfAsWaterFlow) {
    Act(true, 4, 129, "1000000001", {{"Model", "CRVA-WTM"}, {"Dual Address", 1}, {"Dual Primary", true}});
    Act(true, 5, 130, "1000000002", {{"Model", "CRVA-WTM"}, {"Dual Address", 1}, {"Dual Primary", false}});
    Load();
    auto accept = Accept();
    accept.AutoDeviceTypes = true;
    // The call names the second half only. Its partner is found among the reported devices by the
    // shared pair number 1, and both are written together.
    ASSERT_TRUE(accept.AcceptActual(5, true));
    // The second half takes the key's usual partner; its first half is water flow, personality 2.
    EXPECT_EQ(Module(130), "CRVA-WTM|4|55|1|0|1000000002|55");
    EXPECT_EQ(Module(129), "CRVA-WTM|2|18|1|1|1000000001|18");
    EXPECT_EQ(Rows("SELECT \"State\" FROM \"ACTMOD.DB\" ORDER BY \"Short Address\""),
              (std::vector<std::string>{"1", "1"}));
    EXPECT_EQ(maps_.DualPair[1], 1);
    EXPECT_EQ(choices_.typeAsked, 0);
}

TEST_F(DualFixture, ACrossedPairIsSwappedThroughTheTemporaryAddress) {
    // The loop has the halves at 140/141, the project the same devices at 141/140.
    Act(true, 4, 140, "1000000001", {{"Dual Address", 2}, {"Dual Primary", true}});
    Act(true, 5, 141, "1000000002", {{"Dual Address", 2}, {"Dual Primary", false}});
    Exp(true, 141, "1000000001", {{"Dual Address", 2}, {"Dual Primary", true}});
    Exp(true, 140, "1000000002", {{"Dual Address", 2}, {"Dual Primary", false}});
    // The membership sits on one half only, so it shows whether group rows follow their own device
    // and not the address.
    Member("MATRXDEV.DB", 141, 4);
    Load();
    auto accept = Accept();
    // By serial, short address 4 belongs to the row at 141 and has to go to 140, where its own
    // partner stands. One call therefore makes both halves change places and marks both as
    // accepted.
    ASSERT_TRUE(accept.AcceptActual(4, false));
    EXPECT_EQ(One("SELECT \"Serial Number\" || '|' || \"Dual Primary\" FROM \"MODULE.DB\" WHERE \"Device "
                  "Address\" = 140"),
              "1000000001|1");
    EXPECT_EQ(One("SELECT \"Serial Number\" || '|' || \"Dual Primary\" FROM \"MODULE.DB\" WHERE \"Device "
                  "Address\" = 141"),
              "1000000002|0");
    EXPECT_EQ(One("SELECT \"Label Text\" FROM \"OBJECT.DB\" WHERE \"Device Address\" = 140"), "L141");
    EXPECT_EQ(One("SELECT \"Device Address\" FROM \"MATRXDEV.DB\""), "140");
    EXPECT_EQ(Rows("SELECT \"State\" FROM \"ACTMOD.DB\" ORDER BY \"Short Address\""),
              (std::vector<std::string>{"1", "1"}));
    EXPECT_EQ(Count("MODULE.DB", "\"Device Address\" = 2112"), 0);
}

TEST_F(DualFixture, AnAcceptedPairTakesBothReportedAddressesAndKeepsItsPairNumber) {
    Act(true, 4, 160, "1000000001", {{"Dual Address", 4}, {"Dual Primary", true}});
    Act(true, 5, 161, "1000000002", {{"Dual Address", 4}, {"Dual Primary", false}});
    // The project numbers this pair 7 while the loop numbers it 4. The addresses follow the loop,
    // but the pair number stays the project's.
    Exp(true, 170, "1000000001", {{"Dual Address", 7}, {"Dual Primary", true}});
    Exp(true, 171, "1000000002", {{"Dual Address", 7}, {"Dual Primary", false}});
    // Placed on the second half although the accept is called for the first, to show that the
    // partner's memberships move as well.
    Member("CHECKDEV.DB", 171, 5);
    Load();
    auto accept = Accept();
    accept.AutoDeviceTypes = true;
    ASSERT_TRUE(accept.AcceptActual(4, false));
    const std::string row =
        "SELECT m.\"Serial Number\" || '|' || m.\"Dual Address\" || '|' || m.\"Dual Primary\" || '|' || "
        "o.\"Label "
        "Text\" FROM \"MODULE.DB\" m JOIN \"OBJECT.DB\" o ON o.\"Device Address\" = m.\"Device Address\" "
        "WHERE "
        "m.\"Device Address\" = ?1";
    EXPECT_EQ(One(row, {160}), "1000000001|7|1|L170");
    EXPECT_EQ(One(row, {161}), "1000000002|7|0|L171");
    EXPECT_EQ(Count("MODULE.DB", "\"Device Address\" IN (170, 171)"), 0);
    EXPECT_EQ(One("SELECT \"Device Address\" FROM \"CHECKDEV.DB\""), "161");
    // A used address holds 1 in the map, so a sum of 0 means that both old addresses are free, and
    // a sum of 2 below means that both new ones are taken.
    EXPECT_EQ(maps_.Address[170] + maps_.Address[171], 0);
    EXPECT_EQ(maps_.Address[160] + maps_.Address[161], 2);
    EXPECT_EQ(Rows("SELECT \"State\" FROM \"ACTMOD.DB\" ORDER BY \"Short Address\""),
              (std::vector<std::string>{"1", "1"}));
}

TEST_F(DualFixture, ModuleCommitsAndTheSingleAgainstDualRefusal) {
    // A single module is reported where the project has the first half of a pair. The two do not
    // correspond, so the commit is refused and the tables stay as they were.
    Act(true, 1, 150, "1000000009");
    Exp(true, 150, "1000000001", {{"Dual Address", 3}, {"Dual Primary", true}});
    Exp(true, 151, "1000000002", {{"Dual Address", 3}, {"Dual Primary", false}});
    Act(true, 2, 160, "1000000007");
    // This serial also belongs to the module at 150. The commit below matches by address, so the
    // duplicate has no effect on which row is changed.
    Exp(true, 160, "1000000001", {{"Personality Code", 13}});
    Load();
    const auto before = Snapshot();
    auto accept = Accept();
    prompt_.ExpectMessage(kDualSingleText);
    EXPECT_FALSE(accept.CommitExpected(1, true, false, 0));
    EXPECT_EQ(Snapshot(), before);
    // The same accept object goes on after the refusal. The row at 160 takes the reported serial
    // and keeps its personality 13.
    ASSERT_TRUE(accept.CommitExpected(2, true, false, 0));
    EXPECT_EQ(One("SELECT \"Serial Number\" || '|' || \"Personality Code\" FROM \"MODULE.DB\" WHERE \"Device "
                  "Address\" = 160"),
              "1000000007|13");
    EXPECT_EQ(One("SELECT \"State\" FROM \"ACTMOD.DB\" WHERE \"Short Address\" = 2"), "2");
}

TEST_F(CorvelAcceptTest, ChangingTheExpectedAddressMovesObjectAndMemberships) {
    Act(false, 1, 30, "1000000001");
    Exp(false, 30, "1000000001");
    Member("GUARDDEV.DB", 30, 2);
    Load();
    choices_.address = 55;
    auto accept = Accept();
    // The project's device goes from 30 to 55 while the loop still reports 30. Afterwards no match
    // by address is left, and only the serial links the two.
    ASSERT_TRUE(accept.ChangeExpectedAddress(1, true));
    EXPECT_EQ(Sensor(55), "1000000001|L30");
    EXPECT_EQ(One("SELECT \"Device Address\" FROM \"GUARDDEV.DB\""), "55");
    EXPECT_EQ(maps_.Address[30], 0);
    EXPECT_EQ(maps_.Address[55], 1);
    EXPECT_EQ(map_.GetMatchedExpected(1, true), nullptr);
    // The picker cancelled: nothing moves.
    choices_.address = 0;
    // Matching by serial is needed now, since the address no longer finds the device. The picker
    // hands back the current address 55, which counts as no change and gives false.
    EXPECT_FALSE(accept.ChangeExpectedAddress(1, false));
    EXPECT_EQ(Sensor(55), "1000000001|L30");
}

TEST(CorvelDeviceTypePreselection, ScoresPickTheRowInRuleOrder) {
    // The expected results are positions in this list, counted from 0. The two flags mark a
    // personality's default row and the default device type, so PHOTO/HEAT is the first kind and
    // RELAY the second.
    const std::vector<DevTypeRow> rows = {
        {"GENALARM", 1, "", false, false},
        {"PHOTO/HEAT", 13, "", true, false},
        {"RELAY", 4, "", false, true},
        {"SWITCH", 1, "", false, false},
    };
    struct Case {
        const char* name;
        int personality;
        std::string type;
        std::optional<int> preferred;
        bool actualAddress;
        int expected;
    };
    // GENALARM and SWITCH share personality 1, so the first case needs the type to reach 3 and not
    // 0. In the last case neither 7 nor 9 occurs in the list, which leaves RELAY as the default
    // device type.
    const Case cases[] = {
        {"exact type and preferred personality with an address", 0, "SWITCH", 1, true, 3},
        {"preferred personality's default", 0, "", 13, true, 1},
        {"no preferred: the personality default beats the default type", 0, "", std::nullopt, true, 1},
        {"type and personality without an address", 4, "RELAY", 9, false, 2},
        {"nothing fits: the default device type", 7, "", 9, true, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PreselectDeviceType(rows, c.personality, c.type, c.preferred, c.actualAddress), c.expected)
            << c.name;
    // With no rows there is nothing to select, and -1 says so.
    EXPECT_EQ(PreselectDeviceType({}, 1, "GENALARM", 1, true), -1);
}

}  // namespace
}  // namespace qor::loopdevices::test
