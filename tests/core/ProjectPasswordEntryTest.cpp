/*
 * Checks how typed project names and passwords are cleaned, first key by key and for a whole text,
 * then through the dialog model that is set up, accepted or cancelled. The last argument of Setup
 * decides whether '#' survives, just as the flag of the key filter does.
 */
#include <gtest/gtest.h>

#include "core/ProjectPasswordEntry.h"

namespace qor::core {
namespace {

TEST(PRJPWDLG, KeySubstitution) {
    struct Case {
        char key, withoutHash, withHash;
    };
    const Case cases[] = {
        {' ', '_', '_'}, {'\'', '.', '.'}, {'`', '.', '.'}, {'*', '@', '@'}, {'<', '(', '('},
        {'[', '(', '('}, {'{', '(', '('},  {'>', ')', ')'}, {']', ')', ')'}, {'}', ')', ')'},
        {'#', '@', '#'}, {'a', 'a', 'a'},  {'Z', 'Z', 'Z'}, {'_', '_', '_'}, {'@', '@', '@'},
    };
    // Only '#' gives different results for the two flags.
    for (const Case& c : cases) {
        EXPECT_EQ(ProjectPWKeyFilter(c.key, false), c.withoutHash) << c.key;
        EXPECT_EQ(ProjectPWKeyFilter(c.key, true), c.withHash) << c.key;
    }
    // Spaces become '_', quotes '.', '#' becomes '@' and angle brackets become parentheses, so the
    // length stays the same.
    EXPECT_EQ(ProjectPWFilterText("my 'proj' #1 <a>", false), "my_.proj._@1_(a)");
}

TEST(PRJPWDLG, DialogKeepsTextOnOKAndEmptiesItOnCancel) {
    TProjectPWDlgModel dlg;
    dlg.Setup("New Route", "R1", 18, true, false);
    EXPECT_EQ(dlg.Caption(), "New Route");
    EXPECT_EQ(dlg.InitialText(), "R1");
    EXPECT_EQ(dlg.MaxLength(), 18);
    EXPECT_TRUE(dlg.Masked());
    EXPECT_EQ(dlg.FilterKey('#'), '@');
    dlg.Accept("ROUTE_1");
    EXPECT_EQ(dlg.Text(), "ROUTE_1");
    dlg.Cancel();
    EXPECT_EQ(dlg.Text(), "");
    // A second Setup on the same model must replace the earlier '#' rule.
    dlg.Setup("Group", "", 40, false, true);
    EXPECT_EQ(dlg.FilterKey('#'), '#');
}

}  // namespace
}  // namespace qor::core
