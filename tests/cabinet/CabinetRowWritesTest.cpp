/*
 * Drives the writes that keep slot, device and cabinet rows in step, and reads the results back
 * with SQL on the WORK tables. The fixture first registers the owners, because removing a module
 * has to reach rows that belong to other subsystems. The removal test goes through CabinetModules,
 * so it needs TwoRails before its first Place. The other tests insert rows with AddWork, call one
 * write and compare what the tables then hold.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "CabinetFixture.h"
#include "audio/Registration.h"
#include "cabinet/CabinetRowWrites.h"
#include "cabinet/Registration.h"
#include "core/CabinetWrites.h"
#include "core/RowMaintenance.h"
#include "loopdevices/Registration.h"
#include "platform/db/Schema.h"

namespace qor::cabinet::test {
namespace {

// The owners of rows above core registered as the program's main registers them.
class CabinetRowWritesTest : public CabinetFixture {
  protected:
    // The registry is a local that ends with the constructor and StartProgram is not called on it,
    // so this registers the owners without starting the program.
    CabinetRowWritesTest() {
        core::SubsystemRegistry registry;
        loopdevices::RegisterLoopDevices(registry);
        RegisterCabinet(registry);
        audio::RegisterAudio(registry);
    }
    // Must run before Place, which dereferences modules_. The returned reference points into
    // modules_ and is good until TwoRails runs again or the fixture goes.
    CabinetModules& TwoRails() {
        modules_ = std::make_unique<CabinetModules>(Settings());
        EXPECT_TRUE(modules_->EnsureFirstCabinet("Q-CAB21"));
        modules_->SetRailType(1, 2, "Q-CHAS7", false);
        return *modules_;
    }
    // Type "None" empties the slot. A failed ASSERT here returns from Place only, so the calling
    // test carries on with its next line.
    void Place(int slot, const char* type) {
        auto r = modules_->ChangeModule(1, slot, "L", type);
        ASSERT_TRUE(r.applied) << type << ": " << r.refusal;
    }
    // Writes the three rows a loop device has under one key: the device itself in the given table,
    // its point in OBJECT.DB and its membership of group 1 in LOGICDEV.DB. All lie in cabinet 1 on
    // loop 1.
    static void AddDevice(const char* table, int slot, int address, const char* model) {
        const Row key = {{"Cabinet Number", 1}, {"Slot Position", slot}, {"Device Address", address}};
        Row row = key;
        row.insert(row.end(), {{"Loop Number", 1}, {"Function Flag", "L"}, {"Model", model}});
        AddWork(table, row);
        Row object = key;
        object.insert(object.end(), {{"Function Flag", "L"}, {"Tav Index", 1}, {"CCU Index", 1}});
        AddWork("OBJECT.DB", object);
        Row member = key;
        member.insert(member.end(), {{"Function Flag", "L"}, {"Group Address", 1}, {"Group DOV", 25}});
        AddWork("LOGICDEV.DB", member);
    }
    // The shared tables with their owners, as the engine holds them.
    static std::vector<std::string> OwnedTables() {
        std::ifstream in(qor::test::DataSourceDir().parent_path() / "scripts" / "owned-tables.txt");
        std::vector<std::string> tables;
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string table, owner, more;
            // A line counts only if it has exactly two words and the first ends in .DB. A line
            // with one word, or with a third, is skipped, so prose in the list does no harm.
            if (words >> table >> owner && !(words >> more) && table.ends_with(".DB"))
                tables.push_back(table);
        }
        return tables;
    }
    std::unique_ptr<CabinetModules> modules_;
};

// A loop controller with detectors and modules, and an audio unit with a message, leave the slot again: no
// owned table keeps a row of either (the slots' own rows stay, emptied), whichever owner removes it.
TEST_F(CabinetRowWritesTest, ARemovedModuleLeavesNoRowInAnyOwnedTable) {
    TwoRails();
    Place(8, "Q-HEB");
    Place(10, "Q-FREL");
    AddDevice("SENSOR.DB", 10, 1, "SD");
    AddDevice("SENSOR.DB", 10, 2, "PD");
    AddDevice("MODULE.DB", 10, 126, "MM");
    AddWork("SOUNDMSG.DB", {{"Cabinet Number", 1}, {"Slot Position", 8}, {"MSG Number", 1}});
    // The audio unit's settings, as its window stores them.
    if (Count("SELECT COUNT(*) FROM \"ASM.DB\" WHERE \"Cabinet Number\" = 1 AND \"Slot Position\" = 8") == 0)
        AddWork("ASM.DB", {{"Cabinet Number", 1}, {"Slot Position", 8}});
    const auto tables = OwnedTables();
    // A list file that cannot be opened gives an empty vector, and the last loop would then pass
    // without checking a table. The minimum of nine stops that.
    ASSERT_GE(tables.size(), 9u);
    auto rowsOfTheSlots = [](const std::string& table) {
        db::Table t("TAV_WORK", table);
        t.Open();
        const bool bySlot = t.FindField("Slot Position") != nullptr;
        t.Close();
        // -1 means the table has no slot column. It differs from the 0 expected at the end, so
        // each listed table other than CABINET.DB must have a Slot Position field or the test
        // fails.
        if (!bySlot) return std::int64_t{-1};
        std::string sql = "SELECT COUNT(*) FROM " + db::QuoteIdent(table) +
                          " WHERE \"Cabinet Number\" = 1 AND \"Slot Position\" IN (8, 9, 10)";
        // An emptied slot keeps its DOV.DB row with type 'None', so only rows with another type
        // count as left over.
        if (table == "DOV.DB") sql += " AND \"DOV Type\" <> 'None'";
        return Count(sql);
    };
    // Without rows here before the removal, the zero counts afterwards would prove nothing.
    for (const char* table : {"OBJECT.DB", "ACTVERS.DB", "LOGICDEV.DB", "SOUNDMSG.DB", "DOV.DB", "ASM.DB",
                              "SENSOR.DB", "MODULE.DB"})
        EXPECT_GT(rowsOfTheSlots(table), 0) << table << " has no row to remove";

    // Both modules leave before any counting, since the query spans slots 8 to 10 at once.
    Place(10, "None");
    Place(8, "None");
    for (const auto& table : tables) {
        if (table == "CABINET.DB") continue;  // the cabinet stays
        EXPECT_EQ(rowsOfTheSlots(table), 0) << table;
    }
}

TEST_F(CabinetRowWritesTest, CoresVersionAndAnnunciationWritesReachOneCabinetOrEvery) {
    for (int c : {1, 2, 3}) AddWork("CABINET.DB", {{"Cabinet Number", c}, {"CCU Code Version", "03.00.00"}});
    // Joins the five fields into one string. In SQL a NULL part would make the whole string NULL,
    // so each field must have been written before the comparison.
    auto cabinet = [](int c) {
        return Text(
            "SELECT \"CCU Code Version\" || '/' || \"CCU Boot Version\" || '/' || \"LCDAnnunciationGroupID\" "
            "|| "
            "'/' || \"Port1AnnunciationGroupID\" || '/' || \"Port2AnnunciationGroupID\" FROM \"CABINET.DB\" "
            "WHERE \"Cabinet Number\" = ?1",
            {c});
    };
    // No cabinet number means every cabinet. The wide write comes first and the single one after
    // it; the other way round, cabinet 2 would end at 03.50.00.
    core::WriteCabinetVersions("TAV_WORK", std::nullopt,
                               {{"CCU Code Version", "03.50.00"}, {"CCU Boot Version", "01.10.00"}});
    // Only the named field changes: cabinet 2 goes to 03.80.00 and keeps boot version 01.10.00
    // from the write before.
    core::WriteCabinetVersions("TAV_WORK", 2, {{"CCU Code Version", "03.80.00"}});
    core::WriteCabinetAnnunciationGroup("TAV_WORK", std::nullopt, 0);
    // One group number goes into the LCD field and both port fields, so cabinet 3 reads 7/7/7
    // while the others stay at 0/0/0.
    core::WriteCabinetAnnunciationGroup("TAV_WORK", 3, 7);
    EXPECT_EQ(cabinet(1), "03.50.00/01.10.00/0/0/0");
    EXPECT_EQ(cabinet(2), "03.80.00/01.10.00/0/0/0");
    EXPECT_EQ(cabinet(3), "03.50.00/01.10.00/7/7/7");
    // Only version fields, and none longer than the field.
    EXPECT_THROW(core::WriteCabinetVersions("TAV_WORK", 1, {{"Cabinet Label", "X"}}), std::invalid_argument);
    EXPECT_ANY_THROW(
        core::WriteCabinetVersions("TAV_WORK", std::nullopt, {{"CCU Code Version", "03.50.00.1"}}));
    // Neither refused call may leave part of its write behind, even the one aimed at every
    // cabinet.
    EXPECT_EQ(cabinet(1), "03.50.00/01.10.00/0/0/0");
    EXPECT_EQ(cabinet(3), "03.50.00/01.10.00/7/7/7");
}

TEST_F(CabinetRowWritesTest, TheAudioWiringFlagFollowsTheAudioClassAndThePowerSupply) {
    db::CreateTable(installation_->Work() / "PV_PROJ.DB",
                    db::MakeTable("PV_PROJ.DB", {db::Alpha("Audio Class", 1), db::Long("AutoInc")}, {}));
    AddWork("PV_PROJ.DB", {{"Audio Class", "A"}});
    auto slot = [](int c, int s, const char* type) {
        AddWork("DOV.DB", {{"Cabinet Number", c},
                           {"Slot Position", s},
                           {"Function Flag", "L"},
                           {"Rail Segment", 1},
                           {"DOV Type", type}});
    };
    // All flags start as true, so a 0 in the result shows that the update really cleared it.
    for (int c : {1, 2, 3}) AddWork("CABINET.DB", {{"Cabinet Number", c}, {"Audio Class Wiring", true}});
    slot(1, 3, "Q-PS/M");
    slot(2, 3, "Q-PS/M");
    slot(2, 8, "Q-HEB");  // an audio unit of its own
    auto wiring = [] {
        // The inner query fixes the order, so the digits stand for cabinets 1, 2 and 3 from left
        // to right.
        return Text(
            "SELECT group_concat(\"Audio Class Wiring\", '') FROM (SELECT \"Audio Class Wiring\" FROM "
            "\"CABINET.DB\" ORDER BY \"Cabinet Number\")");
    };
    UpdateAudioClassWiring();
    // With class A, cabinet 1 has the power supply and keeps the flag. Cabinet 2 loses it through
    // its own Q-HEB, and cabinet 3 because it has no power supply.
    EXPECT_EQ(wiring(), "100");
    db::Query("TAV_WORK", "UPDATE \"PV_PROJ.DB\" SET \"Audio Class\" = 'B'").ExecSQL();
    UpdateAudioClassWiring();
    // Class B clears the flag even for cabinet 1, whose modules have not changed.
    EXPECT_EQ(wiring(), "000");
}

TEST_F(CabinetRowWritesTest, ClearSlotModules) {
    auto addDov = [](int slot, const char* flag, const char* type) {
        AddWork("DOV.DB", {{"Cabinet Number", 1},
                           {"Slot Position", slot},
                           {"Function Flag", flag},
                           {"Rail Segment", 1},
                           {"DOV Type", type},
                           {"DOV Label", "X"},
                           {"DOV Address", 3},
                           {"Param 1", 1}});
    };
    auto count = [](const std::string& where) {
        return Count("SELECT COUNT(*) FROM \"DOV.DB\" WHERE " + where);
    };
    addDov(4, "L", "None");
    addDov(4, "A", "None");
    // "B" takes both the L and the A row. Both are already 'None', so the call returns false and
    // leaves the two 'X' labels alone.
    EXPECT_FALSE(ClearSlotModules(1, 4, "B"));
    EXPECT_EQ(count("\"DOV Label\" = 'X'"), 2);  // nothing written

    addDov(5, "L", "Q-FREL");
    addDov(5, "A", "Q-LCD");
    EXPECT_TRUE(ClearSlotModules(1, 5, "L"));
    // Clearing empties the row but does not delete it: the type becomes 'None' and label, address
    // and parameter become NULL. The A row keeps Q-LCD.
    EXPECT_EQ(count("\"Slot Position\" = 5 AND \"DOV Type\" = 'None' AND \"DOV Label\" IS NULL AND "
                    "\"DOV Address\" IS NULL AND \"Param 1\" IS NULL"),
              1);
    EXPECT_EQ(count("\"Slot Position\" = 5 AND \"DOV Type\" = 'Q-LCD'"), 1);
    // The L row is already empty, but Q-LCD on the A row is enough for a true result.
    EXPECT_TRUE(ClearSlotModules(1, 5, "B"));
    EXPECT_EQ(count("\"DOV Type\" <> 'None'"), 0);
}

}  // namespace
}  // namespace qor::cabinet::test
