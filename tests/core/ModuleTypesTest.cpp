// The module-type catalogue's family tests, as the builders, forms and reports ask them.
#include <gtest/gtest.h>

#include <string_view>
#include <utility>

#include "core/ModuleTypes.h"

namespace mt = qor::core::moduletype;

namespace {

struct Families {
    std::string_view type;
    bool cpu, amplifier, twoSlot, dialer, display, dualLoop;
};

TEST(ModuleTypesTest, FamiliesAreTheOnesTheTablesStore) {
    const Families cases[] = {
        // type          cpu    amp    2slot  dialer display dual
        {"Q-CPU", true, false, false, false, false, false},
        {"Q-ANNCPU", true, false, false, false, false, false},
        {"Q-CPU_CCP1", true, false, false, false, false, false},  // the CPU port's pseudo points
        {"Q-ZA50", false, true, false, false, false, false},
        {"Q-ZA90/25", false, true, true, false, false, false},
        {"Q-ZA95", false, true, true, false, false, false},
        {"XTR-QA95", false, false, false, false, false, false},  // a second half is no amplifier
        {"Q-PARLON", false, false, false, true, false, false},
        {"Q-PARLONP", false, false, false, true, false, false},
        {"Q-PARL", false, false, false, true, false, false},
        {"Q-PARLONX", false, false, false, false, false, false},
        {"", false, false, false, false, false, false},
        {"Q-LCD-AU2", false, false, false, false, true, false},
        {"Q-LCDANN", false, false, false, false, false, false},  // a rail type, not a display module
        {"Q-FREL1", false, false, false, false, false, true},
        {"Q-VUND", false, false, false, false, false, true},
        {"Q-VUNS", false, false, false, false, false, false},
        {"q-za90", false, false, false, false, false, false},  // types compare as stored
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type));
        EXPECT_EQ(mt::IsCpu(c.type), c.cpu);
        EXPECT_EQ(mt::IsAmplifier(c.type), c.amplifier);
        EXPECT_EQ(mt::IsTwoSlotAmplifier(c.type), c.twoSlot);
        EXPECT_EQ(mt::IsDialer(c.type), c.dialer);
        EXPECT_EQ(mt::IsDisplay(c.type), c.display);
        EXPECT_EQ(mt::IsDualLoop(c.type), c.dualLoop);
    }
}

TEST(ModuleTypesTest, NinetySeriesAmplifiersAreTheZa9Types) {
    // A change between two of these keeps the module's rows, so a near miss would wipe a configuration.
    const std::pair<std::string_view, bool> cases[] = {
        {"Q-ZA90", true},    {"Q-ZA95/25", true}, {"Q-ZA90/25", true}, {"Q-ZA50", false},
        {"XTR-QA95", false}, {"Q-ZA", false},     {"q-za95", false},   {"", false},
    };
    for (const auto& [type, nineties] : cases) EXPECT_EQ(mt::IsNinetySeriesAmplifier(type), nineties) << type;
}

TEST(ModuleTypesTest, CorvelNamesFollowTheEdition) {
    EXPECT_TRUE(mt::IsOlderCorvel("Q-BEMR", mt::kBemrEdition));
    EXPECT_FALSE(mt::IsOlderCorvel("Q-QUIL", mt::kBemrEdition));
    EXPECT_TRUE(mt::IsOlderCorvel("Q-QUIL", 1));
    EXPECT_TRUE(mt::IsNewerCorvel("Q-FREL1", 1));
    EXPECT_TRUE(mt::IsNewerCorvel("Q-BEMR1", mt::kBemrEdition));
    EXPECT_FALSE(mt::IsCorvel("Q-TOLK", 1));
    EXPECT_TRUE(mt::IsAnnunciatorDisplayRail("Q-10ANN"));
    EXPECT_FALSE(mt::IsAnnunciatorDisplayRail("EV1"));
}

}  // namespace
