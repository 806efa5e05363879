// The program's registration as a whole: every subsystem registered through the one routine the program's
// main calls, so a menu entry, window, help topic or table two subsystems claim stops here rather than at
// the user's first start.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "apps/tav/ProductForms.h"
#include "core/Subsystems.h"
#include "platform/db/Errors.h"
#include "platform/db/TableDefs.h"
#include "workspace/MainMenu.h"

namespace qor::apps {
namespace {

TEST(ProgramRegistrationTest, EverySubsystemRegistersWithoutClaimingAnotherOnesEntryOrTable) {
    core::SubsystemRegistry registry;
    ASSERT_NO_THROW(RegisterProgram(registry));

    // Every command belongs to an entry of the main menu, and the main road's entries have theirs.
    for (const auto& entry : registry.MenuCommandEntries())
        EXPECT_NE(workspace::FindMenuEntry(entry), nullptr) << entry;
    for (const char* entry : {"Project2", "Cabinet1", "NetworkRouting", "miCompanies", "EditRule1",
                              "Compile1", "Audio1", "Environment1", "muAbout"})
        EXPECT_NE(registry.MenuCommand(entry), nullptr) << entry;
    EXPECT_NE(registry.Window("TfmRulesEditor"), nullptr);
    EXPECT_NE(registry.ModuleSettingsWindow("CorvelEditor"), nullptr);
    EXPECT_EQ(registry.HelpContext("TfmMainCabCfg"), 40);

    // One layout per table, and the tables several subsystems share have the fullest one.
    db::TableRegistry tables;
    ASSERT_NO_THROW(registry.RegisterTables(tables));
    ASSERT_NE(tables.Find("SOUNDMSG.DB"), nullptr);
    EXPECT_NE(tables.Find("SOUNDMSG.DB")->FindField("Resampled"), nullptr);
    ASSERT_NE(tables.Find("ASM.DB"), nullptr);
    EXPECT_NE(tables.Find("ASM.DB")->FindField("Channel8 Label"), nullptr);
    EXPECT_NE(tables.Find("ASM.DB")->FindField("Memory"), nullptr);
}

TEST(ProgramRegistrationTest, ASecondClaimOfAnEntryTopicOrTableLayoutIsRefused) {
    struct Case {
        const char* what;
        std::function<void(core::SubsystemRegistry&)> claim;
    };
    const Case cases[] = {
        {"menu entry", [](core::SubsystemRegistry& r) { r.AddMenuCommand("EditRule1", [] {}); }},
        {"window", [](core::SubsystemRegistry& r) { r.AddWindow("TfmRulesEditor", [] {}); }},
        {"module settings",
         [](core::SubsystemRegistry& r) { r.AddModuleSettings("CorvelEditor", [](int, int) {}); }},
        {"help topic", [](core::SubsystemRegistry& r) { r.AddHelpContext("TfmMainCabCfg", 41); }},
    };
    for (const auto& c : cases) {
        core::SubsystemRegistry registry;
        RegisterProgram(registry);
        EXPECT_THROW(c.claim(registry), std::logic_error) << c.what;
    }
    // A subsystem laying out a shared table its own shorter way is refused when the layouts are applied,
    // instead of one of them being skipped in silence.
    core::SubsystemRegistry registry;
    registry.AddTables([](db::TableRegistry& tables) {
        tables.Add(db::TableHome::Skeleton,
                   db::MakeTable("SOUNDMSG.DB",
                                 {db::Short("Cabinet Number"), db::Short("Slot Position"),
                                  db::Short("MSG Number"), db::Alpha("FileName", 40)},
                                 {"Cabinet Number", "Slot Position", "MSG Number"}));
    });
    EXPECT_THROW(RegisterProgram(registry), db::EDatabaseError);
}

}  // namespace
}  // namespace qor::apps
