/*
 * Checks how a help context is switched between its two topics and turned into a page path, and
 * how a leading marker in a hint sets its placement and is cut from the text.
 */
#include <gtest/gtest.h>

#include "workspace/ContextHelp.h"

namespace qor::workspace {
namespace {

TEST(HelpContext, ShiftAsksForTheSecondTopicAndF1ReturnsToTheFirst) {
    int current = 54;
    struct Step {
        bool shift;
        int asked;
        int stored;
    };
    // The stored context carries over between steps: 54 with shift becomes 1054, a second shift
    // leaves 1054, and no shift goes back to 54.
    for (const auto& s : {Step{false, 54, 54}, Step{true, 1054, 1054}, Step{false, 54, 54},
                          Step{true, 1054, 1054}, Step{true, 1054, 1054}}) {
        HelpRequest r = NextHelpRequest(current, s.shift);
        EXPECT_TRUE(r.contextSensitive);
        EXPECT_EQ(r.context, s.asked);
        EXPECT_EQ(current, s.stored);
    }
    int none = kNoHelpContext;
    HelpRequest r = NextHelpRequest(none, true);
    EXPECT_FALSE(r.contextSensitive);
    EXPECT_EQ(none, kNoHelpContext);
    EXPECT_EQ(HelpPage("/inst", r), std::filesystem::path("/inst/Help/index.html"));
    EXPECT_EQ(HelpPage("/inst", {65, true}), std::filesystem::path("/inst/Help/65.html"));
}

TEST(HelpContext, HintMarkersPlaceTheHintAndAreNotShown) {
    EXPECT_EQ(ParseHint("<CT>Delete").placement, HintPlacement::AboveMouse);
    EXPECT_EQ(ParseHint("<CT>Delete").text, "Delete");
    EXPECT_EQ(ParseHint("<CB>Add a cabinet").placement, HintPlacement::BelowAtMouse);
    EXPECT_EQ(ParseHint("<CB>Add a cabinet").text, "Add a cabinet");
    // A marker counts at the start of the text; further on it stays as plain text.
    EXPECT_EQ(ParseHint("Plain <CT>").placement, HintPlacement::Normal);
    EXPECT_EQ(ParseHint("Plain <CT>").text, "Plain <CT>");
}

}  // namespace
}  // namespace qor::workspace
