// The pre-compile run's writing steps on a small project: DOV addresses and CCU DOV values, their
// propagation, the scratch copies with converted labels, object flags and address texts.
#include <gtest/gtest.h>

#include "core/HelperLibraryBinding.h"
#include "core/ProgramException.h"
#include "platform/db/TableOwners.h"
#include "platform/helper/MessageList.h"
#include "rules/PreCompilePreparation.h"
#include "rules/RuleLanguage.h"
#include "rules/RulesFixture.h"

namespace qor::rules {
namespace {

// The tests build small tables with the helpers below, call single steps of PreCompilePreparation
// in the order a run needs them, and read the results back from the project tables (TAV_WORK) or
// the scratch tables (TAV_TEMP).
class PreparationTest : public test::RulesFixture {
  protected:
    // Leaves tick and canEmptyTempObjects unset. Tests that cancel a step or refuse the emptying
    // build their own PreparationSettings.
    PreCompilePreparation Preparation() {
        PreparationSettings s;
        s.queueCcuIndexes = [] { return std::array<int, 4>{0, 11, 20, 5}; };
        return PreCompilePreparation(s);
    }
    // No DOV Address or CCU DOV Value is given, so a value found later was written by
    // AssignDovAddresses.
    static void Dov(int cab, int slot, const char* flag, const char* type, int param1 = 0) {
        Add("TAV_WORK", "DOV.DB",
            {{"Cabinet Number", cab},
             {"Slot Position", slot},
             {"Function Flag", flag},
             {"Rail Segment", 1},
             {"DOV Type", type},
             {"Param 1", param1}});
    }
    // The type and the first rail's type influence how addresses are counted: an annunciator
    // cabinet skips address 1, and an empty slot is treated differently on a Q-HEBFT rail.
    static void Cabinet(int cab, const char* type, const char* rail1 = "Q-RAIL") {
        Add("TAV_WORK", "CABINET.DB",
            {{"Cabinet Number", cab},
             {"Cabinet Label", "Cab_" + std::to_string(cab)},
             {"Cabinet Type", type},
             {"Rail1 Type", rail1},
             {"Port 1 Type", 0},
             {"Port 2 Type", 0}});
    }
    // Maps each row to its value under a key such as "1/2L": cabinet 1, slot 2, function flag L.
    // Rows where the field is null are left out, so count() == 0 means that no value was assigned,
    // which is not the same as an assigned 0.
    static std::map<std::string, std::int64_t> DovAddresses(const char* field = "DOV Address") {
        std::map<std::string, std::int64_t> r;
        db::Table t("TAV_WORK", "DOV.DB");
        t.Open();
        for (t.First(); !t.Eof(); t.Next())
            if (!t.FieldByName(field).IsNull())
                r[std::to_string(t.FieldByName("Cabinet Number").AsInteger()) + "/" +
                  std::to_string(t.FieldByName("Slot Position").AsInteger()) +
                  t.FieldByName("Function Flag").AsString()] = t.FieldByName(field).AsInteger();
        return r;
    }
    // DOV Address starts at 0 and is part of the key that FindKey uses, so after
    // PropagateDovAddresses the same object may have to be looked up with another last value.
    // labelEdit true marks a label of the user's, which the address texts leave alone.
    static void Object(int cab, int slot, int addr, const char* label, int tav = 1, const char* flag = "L",
                       bool labelEdit = true) {
        Add("TAV_WORK", "OBJECT.DB",
            {{"Cabinet Number", cab},
             {"Slot Position", slot},
             {"Device Address", addr},
             {"Function Flag", flag},
             {"DOV Address", 0},
             {"Tav Index", tav},
             {"CCU Index", 1},
             {"Label Text", label},
             {"Label Edit", labelEdit},
             {"Text Edited", 0}});
    }
};

TEST_F(PreparationTest, DovAddressesFollowSlotsCabinetKindsAndRails) {
    Cabinet(1, "Q-Standard");
    Cabinet(2, "Q-ANN Series");
    Cabinet(3, "Q-Standard", "Q-HEBFT");
    Cabinet(4, "Q-Standard");
    // Cabinet 1 has no row at all for slot 3. The modules in slots 2 and 4 still get 1 and 2, so a
    // slot without a row uses no address.
    Dov(1, 1, "L", "Q-CPU");
    Dov(1, 1, "A", "Q-CPU");
    Dov(1, 2, "L", "Q-LCD");
    Dov(1, 4, "L", "Q-LCD");
    Dov(2, 1, "L", "Q-ANNCPU");
    Dov(2, 2, "L", "Q-LCD");
    Dov(3, 1, "L", "Q-CPU");
    // "None" is a row for an empty slot. Cabinets 3 and 4 both have one in slot 2 and differ in
    // their first rail.
    Dov(3, 2, "L", "None");
    Dov(3, 3, "L", "Q-HEB");
    Dov(4, 1, "L", "Q-CPU");
    Dov(4, 2, "L", "None");
    Dov(4, 3, "L", "Q-PS/M");
    Dov(4, 5, "L", "Q-PS/M");
    Preparation().AssignDovAddresses();
    const auto a = DovAddresses();
    EXPECT_EQ(a.at("1/1L"), 0);
    // The "A" side of the CPU has its own address, 32, and does not move the count of the "L"
    // side.
    EXPECT_EQ(a.at("1/1A"), 32);
    EXPECT_EQ(a.at("1/2L"), 1);
    EXPECT_EQ(a.at("1/4L"), 2);
    EXPECT_EQ(a.at("2/2L"), 2);  // address 1 is never used in an annunciator cabinet
    EXPECT_EQ(a.at("3/3L"), 2);  // the empty slot on the rail uses no address; the unit takes the next
    EXPECT_EQ(a.count("3/2L"), 0u);
    // In cabinet 4 the CPU has 0, the empty slot 2 uses up 1, and the module in slot 3 gets 2.
    EXPECT_EQ(a.at("4/3L"), 2);  // an empty slot elsewhere uses one up
    const auto ccu = DovAddresses("CCU DOV Value");
    // The value of a Q-PS/M depends on its slot, not on its address: slot 3 gives 257 and slot 5
    // gives 258.
    EXPECT_EQ(ccu.at("4/3L"), 257);
    EXPECT_EQ(ccu.at("4/5L"), 258);
    EXPECT_EQ(ccu.at("1/1L") & 2, 2);  // several cabinets
    EXPECT_EQ(ccu.count("1/2L"), 0u);  // no CCU DOV value for display modules
}

TEST_F(PreparationTest, RowsWithABlankFirstKeyFieldGo) {
    Object(1, 2, 5, "Kept");
    // The cabinet number is missing, so the first key field is null and the row must be deleted,
    // although its other key fields are filled.
    Add("TAV_WORK", "OBJECT.DB", {{"Slot Position", 3}, {"Device Address", 1}, {"Function Flag", "L"}});
    Add("TAV_WORK", "ACTVERS.DB", {{"Slot Position", 3}, {"Data Type", 0}});
    Add("TAV_WORK", "ACTVERS.DB", {{"Cabinet Number", 1}, {"Slot Position", 3}, {"Data Type", 0}});
    Preparation().DeleteBlankKeyRows();
    db::Query q;
    q.SetDatabaseName("TAV_WORK");
    // Two subqueries give both counts in a single row. One row must be left in each table, the one
    // with a cabinet number.
    q.SetSQL("SELECT (SELECT COUNT(*) FROM OBJECT), (SELECT COUNT(*) FROM ACTVERS)");
    q.Open();
    EXPECT_EQ(q.Fields(0).AsInteger(), 1);
    EXPECT_EQ(q.Fields(1).AsInteger(), 1);
}

TEST(PreCompileCcuDovValue, CpuBitsAndThePowerModule) {
    // The second argument is the value to start from. 7 is 4 + 2 + 1, and only the 1 is taken
    // away: the 2 stays even though both flags are false.
    EXPECT_EQ(PreCompilePreparation::CcuDovValue("Q-CPU", 7, false, false, 0, 1), 6);  // port bit cleared
    // Starting from 4, the two true flags and the fifth argument add 1, 2 and 8, which makes 15.
    // In the next line a fifth argument of 5 gives 16 instead of 8.
    EXPECT_EQ(PreCompilePreparation::CcuDovValue("Q-CPU", 4, true, true, 2, 1), 4 | 1 | 2 | 8);
    EXPECT_EQ(PreCompilePreparation::CcuDovValue("Q-CPU1", 0, false, false, 5, 1), 16);
    // For Q-PS/M the starting 99 is dropped and the last argument decides: 3 gives 257, 7 gives
    // 258. Q-FREL below keeps its 42 unchanged.
    EXPECT_EQ(PreCompilePreparation::CcuDovValue("Q-PS/M", 99, true, true, 1, 3), 257);
    EXPECT_EQ(PreCompilePreparation::CcuDovValue("Q-PS/M", 99, true, true, 1, 7), 258);
    EXPECT_EQ(PreCompilePreparation::CcuDovValue("Q-FREL", 42, true, true, 1, 7), 42);
}

TEST_F(PreparationTest, ModuleAddressesReachTheirObjectsAndMembers) {
    Cabinet(1, "Q-Standard");
    Dov(1, 1, "L", "Q-CPU");
    Dov(1, 2, "L", "Q-FREL");
    Object(1, 2, 0, "Loop_Card");
    Object(1, 2, 5, "Smoke_5");
    Object(1, 1, 0, "Cpu");
    // Group DOV and DOV Address are different fields: the first belongs to the group, the second
    // to the member's own module. Only the second is left blank here and must be filled by the
    // propagation.
    Add("TAV_WORK", "LOGICDEV.DB",
        {{"Cabinet Number", 1},
         {"Slot Position", 2},
         {"Device Address", 5},
         {"Function Flag", "L"},
         {"Group DOV", 25},
         {"Group Address", 1}});
    auto p = Preparation();
    // The addresses must be assigned in DOV.DB first, because the propagation passes them on from
    // there. The CPU gets 0 and the Q-FREL in slot 2 gets 1.
    p.AssignDovAddresses();
    p.PropagateDovAddresses();
    db::Table o("TAV_WORK", "OBJECT.DB");
    o.Open();
    // The last key value is the DOV address. Both objects in slot 2, the module itself at device 0
    // and the detector at 5, move from 0 to 1; the CPU's object stays at 0.
    EXPECT_TRUE(o.FindKey({1, 2, 5, "L", 1}));
    EXPECT_TRUE(o.FindKey({1, 2, 0, "L", 1}));
    EXPECT_TRUE(o.FindKey({1, 1, 0, "L", 0}));
    o.Close();
    db::Table m("TAV_WORK", "LOGICDEV.DB");
    m.Open();
    m.First();
    EXPECT_EQ(m.FieldByName("DOV Address").AsInteger(), 1);
}

TEST_F(PreparationTest, ScratchObjectsCarryConvertedLabelsAndFlags) {
    Object(1, 2, 5, "Fire_Door_1", 10);
    Object(1, 2, 6, "bell", 50);
    // Groups are objects with flag G in cabinet 0, slot 0, and their device address is the group
    // address. Only group 3 gets a row in AND.DB.
    Object(0, 0, 3, "AND_Group3", 70, "G");
    Object(0, 0, 4, "AND_Group4", 70, "G");
    Add("TAV_WORK", "AND.DB", {{"Group Address", 3}, {"Activation Event", 0}});
    // The two event types of Tav Index 10 lead to Is Alarm and Is Trouble for the detector. No
    // supervisory row is added, so Is Sup must stay false.
    Add("TAV_GLOBAL", "INPSTATE.DB", {{"Event Type", "ALARM"}, {"Tav Index", 10}});
    Add("TAV_GLOBAL", "INPSTATE.DB", {{"Event Type", "LOCALTROUBLE"}, {"Tav Index", 10}});
    auto p = Preparation();
    // The flags are fields of the scratch objects, so the copy has to come before SetObjectFlags.
    p.CopyObjectsToTemp();
    p.SetObjectFlags();
    db::Table t("TAV_TEMP", "OBJECT.DB");
    t.Open();
    ASSERT_TRUE(t.FindKey({1, 2, 5, "L", 0}));
    // Conversion raises the letters to upper case and replaces "_" with "#".
    EXPECT_EQ(t.FieldByName("Label Text").AsString(), "FIRE#DOOR#1");
    EXPECT_TRUE(t.FieldByName("Is Alarm").AsBoolean());
    EXPECT_FALSE(t.FieldByName("Is Sup").AsBoolean());
    EXPECT_TRUE(t.FieldByName("Is Trouble").AsBoolean());
    EXPECT_FALSE(t.FieldByName("Is Output").AsBoolean());
    EXPECT_FALSE(t.FieldByName("CAO Coverage").AsBoolean());
    ASSERT_TRUE(t.FindKey({1, 2, 6, "L", 0}));
    EXPECT_EQ(t.FieldByName("Label Text").AsString(), "BELL");
    EXPECT_TRUE(t.FieldByName("Is Output").AsBoolean());
    ASSERT_TRUE(t.FindKey({0, 0, 3, "G", 0}));
    EXPECT_TRUE(t.FieldByName("Is Alarm").AsBoolean());  // activated by queue 1, the alarm queue
    ASSERT_TRUE(t.FindKey({0, 0, 4, "G", 0}));
    EXPECT_FALSE(t.FieldByName("Is Alarm").AsBoolean());  // no AND.DB row: no queue
    t.Close();

    // A CAO object covers every object.
    Object(1, 3, 1, "Cao", 51);
    // The second copy replaces the first one's rows. That is why the count below is 5, the four
    // earlier objects and the new one, and not 9.
    p.CopyObjectsToTemp();
    p.SetObjectFlags();
    db::Query q;
    q.SetDatabaseName("TAV_TEMP");
    q.SetSQL("SELECT COUNT(*) FROM OBJECT WHERE \"CAO Coverage\" = 1");
    q.Open();
    EXPECT_EQ(q.Fields(0).AsInteger(), 5);
}

TEST_F(PreparationTest, CorvelDetectorsOnOutputBasesAreMarkedFromTheProjectsLoopTables) {
    // On a sounder base following its local alarm: it activates a signal; on a sounder base alone: an
    // output; on a relay base: neither.
    const int bases[][3] = {{5, 3, 1}, {6, 3, 0}, {7, 1, 0}};
    for (const auto& [address, base, follows] : bases) {
        Object(1, 2, address, ("Det" + std::to_string(address)).c_str(), 10);
        // The loop table's row is tied to its object by cabinet, slot, device address and function
        // flag, so these must equal the values given to Object above.
        Add("TAV_WORK", "SENSOR.DB",
            {{"Cabinet Number", 1},
             {"Slot Position", 2},
             {"Device Address", address},
             {"Loop Number", 1},
             {"Function Flag", "L"},
             {"Base", base},
             {"Follow_local_alarm", follows == 1}});
    }
    auto p = Preparation();
    p.CopyObjectsToTemp();
    p.SetObjectFlags();
    db::Table t("TAV_TEMP", "OBJECT.DB");
    t.Open();
    const bool expected[][2] = {{true, false}, {false, true}, {false, false}};  // signal, output
    // Row i of the expectations belongs to address 5 + i, in the order of the bases above.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(t.FindKey({1, 2, 5 + i, "L", 0}));
        EXPECT_EQ(t.FieldByName("Activates Signal").AsBoolean(), expected[i][0]) << 5 + i;
        EXPECT_EQ(t.FieldByName("Is Output").AsBoolean(), expected[i][1]) << 5 + i;
    }
}

TEST_F(PreparationTest,
       ALargeProjectsObjectsAreCopiedInTheirOrderWithTheWindowAnsweringAndACancelCopiesNone) {
    // More objects than one chunk of the copy takes twice over, added in an order their key does not
    // follow, each label given in lower case with "_".
    constexpr int kObjects = 4500;
    // Cabinet, flag, Tav Index and Label Edit all vary with the address, so a row copied with
    // another row's values would show. Labels repeat after 700 objects, which the copy must
    // accept.
    for (int a = kObjects; a >= 1; --a)
        Object(1 + a % 3, 2, a, ("zone_" + std::to_string(a % 700)).c_str(), a % 5, a % 2 ? "L" : "A",
               a % 4 == 0);
    // Reads nine columns in the order the rows were added. For the project table the label, column
    // 7, is passed through ConvertLabel, so that the result can be compared directly with the
    // scratch table, whose labels are already converted.
    auto rows = [](const char* alias, bool converted) {
        std::vector<std::vector<db::Value>> r;
        db::Query q(
            alias,
            "SELECT \"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function Flag\", \"DOV "
            "Address\", \"CCU Index\", \"Tav Index\", \"Label Text\", \"Label Edit\" FROM \"OBJECT.DB\" "
            "ORDER BY rowid");
        q.OpenForEach([&] {
            auto& row = r.emplace_back();
            for (int i = 0; i < 9; ++i) row.push_back(q.Fields(i).AsValue());
            if (converted) row[7] = db::Value(ConvertLabel(row[7].AsText()));
        });
        return r;
    };
    const auto project = rows("TAV_WORK", true);
    ASSERT_EQ(project.size(), std::size_t{kObjects});
    EXPECT_EQ(project.front()[7].AsText(), "ZONE#300");  // 4500 % 700

    struct Stop {};
    // A full copy ticks three times, so these stops cover each tick, the last one included. After
    // each, the scratch table must be empty, with no part of the copy left in it.
    for (int stopAt : {1, 2, 3}) {
        SCOPED_TRACE(stopAt);
        PreparationSettings s;
        int ticks = 0;
        s.tick = [&] {
            if (++ticks == stopAt) throw Stop{};
        };
        EXPECT_THROW(PreCompilePreparation(s).CopyObjectsToTemp(), Stop);
        EXPECT_TRUE(rows("TAV_TEMP", false).empty());
    }
    PreparationSettings s;
    int ticks = 0;
    s.tick = [&] { ++ticks; };
    PreCompilePreparation(s).CopyObjectsToTemp();
    EXPECT_EQ(ticks, 3);
    // Equal vectors mean the same number of rows, the same order and the same values in all nine
    // columns.
    EXPECT_EQ(rows("TAV_TEMP", false), project);
}

TEST_F(PreparationTest, AScratchTableThatCannotBeEmptiedStopsTheCopy) {
    Object(1, 2, 5, "Old");
    // This copy succeeds and leaves the row "Old" in the scratch table, so the next copy has
    // something to empty.
    Preparation().CopyObjectsToTemp();
    Object(1, 2, 6, "New");
    PreparationSettings s;
    int tries = 0;
    // Refuses each time and counts the questions. The copy must ask five times and then give up
    // with an exception.
    s.canEmptyTempObjects = [&] {
        ++tries;
        return false;
    };
    EXPECT_THROW(PreCompilePreparation(s).CopyObjectsToTemp(), core::EGeneralTavError);
    EXPECT_EQ(tries, 5);
    db::Table t("TAV_TEMP", "OBJECT.DB");
    t.Open();
    EXPECT_EQ(t.RecordCount(), 1);  // nothing copied into the table that still holds the old rows
}

TEST_F(PreparationTest, AddressTextsGoIntoGeneratedMessages) {
    Cabinet(1, "Q-Standard");
    Dov(1, 1, "L", "Q-CPU");
    Dov(1, 2, "L", "Q-FREL");
    // The key includes DOV address 1, so this finds an object only after the addresses have been
    // assigned and propagated. ASSERT_TRUE may be used because the lambda returns nothing; the one
    // below returns a value and has to use EXPECT_TRUE.
    auto setMessage = [](int addr, const helper::MsgStringList& list, int textEdited) {
        db::Table t("TAV_WORK", "OBJECT.DB");
        t.Open();
        ASSERT_TRUE(t.FindKey({1, 2, addr, "L", 1}));
        t.Edit();
        core::SaveQTavMsgStringList(list, t, "Message");
        t.FieldByName("Text Edited").SetAsInteger(textEdited);
        t.Post();
    };
    // Returns both the decoded entries and the stored bytes, so a test can check the exact form in
    // the table as well as the meaning.
    auto message = [](int addr) {
        db::Table t("TAV_WORK", "OBJECT.DB");
        t.Open();
        EXPECT_TRUE(t.FindKey({1, 2, addr, "L", 1}));
        helper::MsgStringList list;
        core::LoadQTavMsgStringList(list, t, "Message");
        return std::make_pair(list, t.FieldByName("Message").AsBytes());
    };
    Object(1, 2, 0, "Loop", 1, "L", false);
    Object(1, 2, 3, "P3", 1, "L", false);
    Object(1, 2, 4, "P4", 1, "L", false);
    Object(1, 2, 7, "P7", 1, "L", false);
    Object(1, 2, 8, "User", 1, "L", true);  // a label of the user's: not touched
    auto p = Preparation();
    // The address texts are built from the DOV addresses, so both steps must run before
    // UpdateAddressTexts.
    p.AssignDovAddresses();
    p.PropagateDovAddresses();
    setMessage(3, {"", "Loc", "", ""}, 0);
    setMessage(4, {"ext", "Room 101 north\r\nwing", "abbr", "C1"}, 0);
    // Text Edited 2 protects the location text, which must stay, but not the abbreviation, which
    // still becomes the address.
    setMessage(7, {"", "Edited by hand", "", ""}, 2);
    setMessage(8, {"", "Mine", "", ""}, 0);
    p.UpdateAddressTexts();

    const auto [m3, bytes3] = message(3);
    // 01010003 is cabinet 01, DOV address 01, device 0003. "Loc" is shorter than the eight
    // characters of the address and disappears completely.
    EXPECT_EQ(m3, (helper::MsgStringList{"", "01010003", "01010003", ""}));
    std::vector<std::uint8_t> expected;
    helper::SaveQTavMsgStringList({"", "01010003", "01010003", ""}, expected);
    EXPECT_EQ(bytes3, expected);  // byte for byte the helper library's form
    // The address overwrites the first eight characters, "Room 101", and the rest of the text
    // stays, second line included. The first and last entries are not touched.
    EXPECT_EQ(message(4).first, (helper::MsgStringList{"ext", "01010004 north\r\nwing", "01010004", "C1"}));
    EXPECT_EQ(message(7).first, (helper::MsgStringList{"", "Edited by hand", "01010007", ""}));
    db::Table t("TAV_WORK", "OBJECT.DB");
    t.Open();
    ASSERT_TRUE(t.FindKey({1, 2, 8, "L", 1}));
    helper::MsgStringList untouched;
    core::LoadQTavMsgStringList(untouched, t, "Message");
    EXPECT_EQ(untouched[1], "Mine");
}

TEST_F(PreparationTest, ACancelDuringTheAddressTextsLeavesEveryMessageAsItWas) {
    // Enough objects that the window's tick comes while the rows are read, while the one statement writes
    // them (where a Cancel may not cross the database's frames) and after it, before the commit.
    constexpr int kObjects = 1200;
    // Holds each object's message bytes in address order. Any message changed by a cancelled run
    // would make the comparison with the table fail.
    std::vector<db::Bytes> before;
    for (int a = 1; a <= kObjects; ++a) {
        std::vector<std::uint8_t> bytes;
        helper::SaveQTavMsgStringList({"", "Room " + std::to_string(a), "", ""}, bytes);
        before.emplace_back(bytes.begin(), bytes.end());
        // The rows get DOV address 1 directly, so this test does not need the steps that assign
        // and propagate addresses.
        Add("TAV_WORK", "OBJECT.DB",
            {{"Cabinet Number", 1},
             {"Slot Position", 2},
             {"Device Address", a},
             {"Function Flag", "L"},
             {"DOV Address", 1},
             {"Tav Index", 1},
             {"CCU Index", 1},
             {"Label Text", "P" + std::to_string(a)},
             {"Label Edit", false},
             {"Text Edited", 0},
             {"Message", before.back()}});
    }
    // Sorted by device address, so that position i matches position i of before, whatever order
    // the table keeps.
    auto messages = [] {
        std::vector<db::Bytes> now;
        db::Query q("TAV_WORK", "SELECT \"Message\" FROM \"OBJECT.DB\" ORDER BY \"Device Address\"");
        q.OpenForEach([&] { now.push_back(q.Fields(0).AsBytes()); });
        return now;
    };
    struct Stop {};
    // A full update ticks six times. Stops at 1, 3, 4 and 6 fall in its different stages, the last
    // after the writing, and none may leave a changed message behind.
    for (int stopAt : {1, 3, 4, 6}) {
        SCOPED_TRACE(stopAt);
        int ticks = 0;
        PreparationSettings s;
        s.tick = [&] {
            if (++ticks == stopAt) throw Stop{};
        };
        EXPECT_THROW(PreCompilePreparation(s).UpdateAddressTexts(), Stop);
        EXPECT_EQ(messages(), before);
    }
    int ticks = 0;
    PreparationSettings s;
    s.tick = [&] { ++ticks; };
    PreCompilePreparation(s).UpdateAddressTexts();
    EXPECT_EQ(ticks, 6);
    const auto after = messages();
    ASSERT_EQ(after.size(), before.size());
    helper::MsgStringList last;
    helper::LoadQTavMsgStringList(last, after.back());
    // "Room 1200": its first eight characters overwritten by the address.
    EXPECT_EQ(last, (helper::MsgStringList{"", "010112000", "01011200", ""}));
}

TEST_F(PreparationTest, ScratchCopiesOfChannelsCabinetsAndRoutings) {
    // ASM.DB is the project's own, with its eight channels.
    db::CreateTable(installation_->Work(),
                    db::MakeTable("ROUTING.DB",
                                  {db::Short("Routing ID"), db::Alpha("Routing Label", 40),
                                   db::MakeField("Routing Matrix", db::FieldType::Blob)},
                                  {"Routing ID"}),
                    true);
    Cabinet(1, "Q-Standard");
    Dov(1, 1, "L", "Q-CPU");
    // Channel 2 has type 0, which means it is not copied to CHANNEL although it has a label.
    // Channels 1 and 3 are copied and keep their numbers.
    Add("TAV_WORK", "ASM.DB",
        {{"Cabinet Number", 1},
         {"Slot Position", 3},
         {"Channel1 Type", 1},
         {"Channel1 Label", "Ch_Evac_01_03"},
         {"Channel2 Type", 0},
         {"Channel2 Label", "x"},
         {"Channel3 Type", 3},
         {"Channel3 Label", "Ch_Page_01_03"}});
    Add("TAV_WORK", "ROUTING.DB", {{"Routing ID", 1}, {"Routing Label", "North_wing"}});
    auto p = Preparation();
    p.CopyDovChannelsAndAsm();
    p.CopyCabinetsToTemp();
    p.CopyRoutingsToTemp();
    db::Query q;
    q.SetDatabaseName("TAV_TEMP");
    q.SetSQL("SELECT \"Channel Number\", \"Channel Type\", \"Channel Label\" FROM CHANNEL ORDER BY 1");
    q.Open();
    // Two of the three channels given arrive, so the second row read below is channel 3, not 2.
    ASSERT_EQ(q.RecordCount(), 2);
    EXPECT_EQ(q.Fields(2).AsString(), "CH#EVAC#01#03");
    q.Next();
    EXPECT_EQ(q.Fields(0).AsInteger(), 3);
    EXPECT_EQ(q.Fields(2).AsString(), "CH#PAGE#01#03");
    // Returns the first field of the first row as text, which is enough because each of the tables
    // read this way holds one row here.
    auto one = [](const char* sql) {
        db::Query r;
        r.SetDatabaseName("TAV_TEMP");
        r.SetSQL(sql);
        r.Open();
        return r.Fields(0).AsString();
    };
    EXPECT_EQ(one("SELECT \"Channel1 Label\" FROM ASM"), "CH#EVAC#01#03");
    EXPECT_EQ(one("SELECT \"Cabinet Label\" FROM CABINET"), "CAB#1");
    EXPECT_EQ(one("SELECT \"Routing Label\" FROM ROUTING"), "NORTH#WING");
    // Only labels are converted. The DOV type must stay "Q-CPU", since "#" and upper case belong
    // to the form of names in rules.
    EXPECT_EQ(one("SELECT \"DOV Type\" FROM DOV"), "Q-CPU");
}

// The compiler's rows of the shared tables go through their owners: no source of the rule compiler may
// write one itself, and the owners' routines for them may.
TEST(PreparationOwners, TheRuleCompilerWritesSharedTablesOnlyThroughTheirOwners) {
    const std::string_view built = db::BuiltInTableOwners();
    // The builds that carry the tests compile the list of owned tables in.
    ASSERT_FALSE(built.empty());
    // Puts the built-in list into force before the questions below are asked of RefusedRowWrite.
    db::HoldTableOwners(built);
    using db::RowWrite;
    // Four files, nine tables and three kinds of write make 108 combinations, and each must be
    // refused. RefusedRowWrite returns a value when it refuses and an empty optional when the
    // write is allowed.
    for (const char* file : {"src/rules/PreCompilePreparation.cpp", "src/rules/PostCompileAnalyses.cpp",
                             "src/rules/RuleCompileRun.cpp", "src/rules/AnyOtherFile.cpp"})
        for (const char* table : {"OBJECT.DB", "LOGICDEV.DB", "DOV.DB", "CABINET.DB", "ASM.DB", "ACTVERS.DB",
                                  "SOUNDMSG.DB", "SENSOR.DB", "MODULE.DB"})
            for (RowWrite kind : {RowWrite::Insert, RowWrite::Update, RowWrite::Delete})
                EXPECT_TRUE(db::RefusedRowWrite(table, kind, db::WriterSite(file)).has_value())
                    << file << " " << table << " " << static_cast<int>(kind);
    // Each entry is one permitted combination of file, table and kind. OBJECT.DB allows all three
    // kinds from its owner; for the other tables just the update is tested.
    const struct {
        const char* file;
        const char* table;
        RowWrite kind;
    } owners[] = {{"src/core/CompileObjectRows.cpp", "OBJECT.DB", RowWrite::Update},
                  {"src/core/CompileObjectRows.cpp", "OBJECT.DB", RowWrite::Insert},
                  {"src/core/CompileObjectRows.cpp", "OBJECT.DB", RowWrite::Delete},
                  {"src/core/CompileObjectRows.cpp", "LOGICDEV.DB", RowWrite::Update},
                  {"src/cabinet/CompileCabinetRows.cpp", "DOV.DB", RowWrite::Update},
                  {"src/cabinet/CompileCabinetRows.cpp", "CABINET.DB", RowWrite::Update},
                  {"src/cabinet/CompileCabinetRows.cpp", "ASM.DB", RowWrite::Update}};
    for (const auto& o : owners)
        EXPECT_FALSE(db::RefusedRowWrite(o.table, o.kind, db::WriterSite(o.file)).has_value())
            << o.file << " " << o.table;
}

}  // namespace
}  // namespace qor::rules
