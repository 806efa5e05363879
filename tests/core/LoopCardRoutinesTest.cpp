/*
 * Tests lookups of cabinet labels and slot modules, the expansion of wildcards in device labels,
 * and the counting of filled grid cells. The first two work on project tables that the fixture
 * provides and AddWork fills; the counting takes a callback and needs no database. Lookups that
 * find nothing return empty or placeholder values instead of failing.
 */
#include <gtest/gtest.h>

#include "ProjectFixture.h"
#include "core/LoopCardRoutines.h"

namespace qor::core {
namespace {

class LoopCardRoutinesTest : public test::ProjectFixture {};

TEST_F(LoopCardRoutinesTest, CabinetLabelAndSlotModule) {
    AddWork("CABINET.DB", {{"Cabinet Number", 2}, {"Cabinet Label", "East wing"}});
    AddWork("CABINET.DB", {{"Cabinet Number", 1}, {"Cabinet Label", "Main"}});
    // This row has no DOV Label, so its lookup yields the placeholder with the slot padded to two
    // digits, while the address and type still come from the row.
    AddWork("DOV.DB", {{"Cabinet Number", 2},
                       {"Slot Position", 7},
                       {"Function Flag", "L"},
                       {"Rail Segment", 1},
                       {"DOV Type", "Q-LC"},
                       {"DOV Address", 12}});
    AddWork("DOV.DB", {{"Cabinet Number", 2},
                       {"Slot Position", 8},
                       {"Function Flag", "L"},
                       {"Rail Segment", 1},
                       {"DOV Type", "Q-LC"},
                       {"DOV Label", "Loop card 2"},
                       {"DOV Address", 13}});
    EXPECT_EQ(GetCabinetLabel(2), "East wing");
    EXPECT_EQ(GetCabinetLabel(9), "");  // not the first row's label
    const SlotModuleInfo unlabeled = GetSlotModuleInfo(2, 7);
    EXPECT_EQ(unlabeled.label, "<Unlabeled - Slot 07>");
    EXPECT_EQ(unlabeled.address, 12);
    EXPECT_EQ(unlabeled.moduleType, "Q-LC");
    EXPECT_EQ(GetSlotModuleInfo(2, 8).label, "Loop card 2");
    const SlotModuleInfo none = GetSlotModuleInfo(3, 4);
    EXPECT_EQ(none.address, 0);
    EXPECT_EQ(none.moduleType, "");
    EXPECT_EQ(none.label, "<Unlabeled - Slot 04>");
}

TEST_F(LoopCardRoutinesTest, WildcardsExpandOnceAndCutToForty) {
    // The cabinet 2 replaces %, the slot 5 replaces > and the address 17 replaces #.
    EXPECT_EQ(ExpandLabelWildcards(2, "C% S> A#", 17, 5, ""), "C2 S5 A17");
    // The text put in for < holds wildcards of its own, and they must stay as they are.
    EXPECT_EQ(ExpandLabelWildcards(2, "%%-<", 17, 5, "Smoke #%"), "22-Smoke #%");
    // The 39 letters and the three digits of 123 make 42 characters, of which 40 remain.
    EXPECT_EQ(ExpandLabelWildcards(1, std::string(39, 'x') + "#", 123, 1, "").size(), 40u);

    db::TableDef def;
    def.name = "PREFAB.DB";
    def.fields = {db::MakeField("Tav_Index", db::FieldType::Short),
                  db::MakeField("CCU_Index", db::FieldType::Short), db::Alpha("Prefab_Device", 30)};
    def.primaryKey = {"Tav_Index", "CCU_Index"};
    db::CreateTable(installation_->Work(), def);
    AddWork("PREFAB.DB", {{"Tav_Index", 4}, {"CCU_Index", 9}, {"Prefab_Device", "Heat"}});
    db::Table prefab("TAV_WORK", "PREFAB.DB");
    EXPECT_EQ(ExpandLabelWildcards(3, "< %.#", 8, 1, 4, 9, prefab), "Heat 3.8");
    // No row has the key 5, 9, so < becomes empty and the rest is still expanded.
    EXPECT_EQ(ExpandLabelWildcards(3, "< %.#", 8, 1, 5, 9, prefab), " 3.8");
}

TEST(CountFilledCellsTest, CountsRowsBelowTheTitle) {
    const std::vector<std::vector<std::string>> cells = {{"Title", "x"}, {"a", ""}, {"", "y"}, {"b", "z"}};
    auto get = [&](int col, int row) {
        return cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
    };
    EXPECT_EQ(CountFilledCells(get, 4, 0), 2);
    // Column 1 holds x, an empty cell, y and z; counting the title row would give 3.
    EXPECT_EQ(CountFilledCells(get, 4, 1), 2);
}

}  // namespace
}  // namespace qor::core
