// The registry through which subsystems plug in.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/Subsystems.h"
#include "platform/db/TableDefs.h"
#include "platform/log/Log.h"

namespace qor::core {
namespace {

// The same rule is checked for each kind of entry: a look-up without an owner gives null, and a
// second owner is refused with a logic_error.
TEST(SubsystemRegistryTest, AMenuEntryHasOneOwner) {
    SubsystemRegistry registry;
    int runs = 0;
    registry.AddMenuCommand("mnuCabinet", [&] { ++runs; });
    EXPECT_THROW(registry.AddMenuCommand("mnuCabinet", [] {}), std::logic_error);
    ASSERT_NE(registry.MenuCommand("mnuCabinet"), nullptr);
    (*registry.MenuCommand("mnuCabinet"))();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(registry.MenuCommand("mnuRules"), nullptr);
    EXPECT_EQ(registry.MenuCommandEntries(), std::vector<std::string>{"mnuCabinet"});
    registry.AddModuleSettings("CorvelEditor", [](int, int) {});
    EXPECT_THROW(registry.AddModuleSettings("CorvelEditor", [](int, int) {}), std::logic_error);
    EXPECT_NE(registry.ModuleSettingsWindow("CorvelEditor"), nullptr);
    EXPECT_EQ(registry.ModuleSettingsWindow("Dialer"), nullptr);
    // Adds 10 where the menu command adds 1, so the total of 11 proves that each first owner ran
    // once and that neither refused one replaced it.
    registry.AddWindow("TfmRulesEditor", [&] { runs += 10; });
    EXPECT_THROW(registry.AddWindow("TfmRulesEditor", [] {}), std::logic_error);
    ASSERT_NE(registry.Window("TfmRulesEditor"), nullptr);
    (*registry.Window("TfmRulesEditor"))();
    EXPECT_EQ(runs, 11);
    EXPECT_EQ(registry.Window("TfmOther"), nullptr);
    // A window is not a menu entry: the main window shows no entry for it.
    EXPECT_EQ(registry.MenuCommand("TfmRulesEditor"), nullptr);

    EXPECT_EQ(registry.GetDatabaseConversion(), nullptr);
    std::vector<SubsystemRegistry::ConversionWorkItem> handed;
    // Copies the list it is handed, since the list passed in the call below is a temporary.
    registry.SetDatabaseConversion([&](const auto& items) { handed = items; });
    EXPECT_THROW(registry.SetDatabaseConversion([](const auto&) {}), std::logic_error);
    (*registry.GetDatabaseConversion())({{.cabinet = 1, .slot = 1, .kind = 5}});
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].kind, 5);

    // The loop upload and the upload conversion: one owner each, gone with Clear.
    EXPECT_EQ(registry.GetLoopUpload(), nullptr);
    SubsystemRegistry::LoopUploadRequest asked;
    // The refused registration below does nothing when run, so the slot 4 that arrives in asked
    // shows that the first owner is still in place.
    registry.SetLoopUpload({[] { return true; }, [&](const auto& request) { asked = request; }});
    EXPECT_THROW(registry.SetLoopUpload({[] { return false; }, [](const auto&) {}}), std::logic_error);
    ASSERT_NE(registry.GetLoopUpload(), nullptr);
    registry.GetLoopUpload()->run({.cabinet = 2, .slot = 4, .port = "Com2", .baud = 9600});
    EXPECT_EQ(asked.slot, 4);
    // A fresh registry has no owner yet, so the exception can come only from the null first
    // function.
    EXPECT_THROW(SubsystemRegistry().SetLoopUpload({nullptr, [](const auto&) {}}), std::logic_error);
    EXPECT_EQ(registry.GetUploadConversion(), nullptr);
    registry.SetUploadConversion([](int cabinet, int, bool) { return cabinet == 2; });
    EXPECT_THROW(registry.SetUploadConversion([](int, int, bool) { return true; }), std::logic_error);
    EXPECT_TRUE((*registry.GetUploadConversion())(2, 4, false));
    registry.Clear();
    EXPECT_EQ(registry.GetDatabaseConversion(), nullptr);
    EXPECT_EQ(registry.GetLoopUpload(), nullptr);
    EXPECT_EQ(registry.GetUploadConversion(), nullptr);
}

TEST(SubsystemRegistryTest, ClosingTablesGoesOnPastAFailureAndSaysSo) {
    SubsystemRegistry registry;
    std::vector<std::string> order;
    registry.AddCloseTables("first", [&] { order.push_back("first"); });
    // Stands between the two good ones: a loop that stopped at the failure would leave "last" out
    // of the order.
    registry.AddCloseTables("broken", [&] { throw std::runtime_error("table busy"); });
    registry.AddCloseTables("last", [&] { order.push_back("last"); });
    log::CaptureSink capture;
    // The exception does not leave CloseAllTables; the caller learns of it from the false result,
    // and the one log entry names the subsystem.
    EXPECT_FALSE(registry.CloseAllTables());
    EXPECT_EQ(order, (std::vector<std::string>{"first", "last"}));
    ASSERT_EQ(capture.Entries().size(), 1u);
    EXPECT_NE(capture.Entries()[0].text.find("broken"), std::string::npos);
}

TEST(SubsystemRegistryTest, AFailedAfterOpenHookReachesTheCallerButAfterCloseGoesOn) {
    SubsystemRegistry registry;
    std::vector<std::string> order;
    // Registered first and failing in both hooks, so what happens to b shows whether each run goes
    // on. It has no beforeSave, which must count as nothing to do.
    registry.AddProjectHooks("a", {.afterOpen = [&] { throw std::runtime_error("conversion failed"); },
                                   .afterClose = [&] { throw std::runtime_error("x"); }});
    registry.AddProjectHooks("b", {.afterOpen = [&] { order.push_back("b-open"); },
                                   .beforeSave = [&] { order.push_back("b-save"); },
                                   .afterClose = [&] { order.push_back("b-close"); }});
    // The exception passes through and ends the run, so b's afterOpen is not reached and b-open is
    // absent from the order below.
    EXPECT_THROW(registry.RunAfterOpen(), std::runtime_error);
    registry.RunBeforeSave();
    log::CaptureSink capture;
    // Here the exception of a is held back, and b still gets its turn.
    registry.RunAfterClose();
    EXPECT_EQ(order, (std::vector<std::string>{"b-save", "b-close"}));
}

TEST(SubsystemRegistryTest, TablesAndHelpContexts) {
    SubsystemRegistry registry;
    // The function is only kept here; it fills a table registry when RegisterTables hands one
    // over, so a subsystem can state its tables before that registry exists.
    registry.AddTables([](db::TableRegistry& tables) {
        db::TableDef def;
        def.name = "DEMO.DB";
        def.fields.push_back({"ID", db::FieldType::Long});
        def.primaryKey = {"ID"};
        tables.Add(db::TableHome::Skeleton, def);
    });
    db::TableRegistry tables;
    registry.RegisterTables(tables);
    EXPECT_NE(tables.Find("DEMO.DB"), nullptr);
    registry.AddHelpContext("TfmMainCabCfg", 40);
    EXPECT_EQ(registry.HelpContext("TfmMainCabCfg"), 40);
    // A form without a topic gives a marker value, not an exception.
    EXPECT_EQ(registry.HelpContext("TfmOther"), SubsystemRegistry::kNoHelpContext);
    // Two owners of one form's topic would leave F1 to the order of registration.
    EXPECT_THROW(registry.AddHelpContext("TfmMainCabCfg", 41), std::logic_error);
    // The refused call changes nothing, so the first topic remains.
    EXPECT_EQ(registry.HelpContext("TfmMainCabCfg"), 40);
}

}  // namespace
}  // namespace qor::core
