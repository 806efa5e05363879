/*
 * Checks a recent-projects list kept in four ini keys, Proj1 to Proj4, with the newest entry
 * first. The tests seed an IniFile, change it through a RecentProjectList and then read the raw
 * keys back. The list writes into the very IniFile it was given, so the ini has to stay in scope
 * beside it and shows each change right after the call.
 */
#include <gtest/gtest.h>

#include "support/TempDir.h"
#include "workspace/RecentProjects.h"

namespace qor::workspace {
namespace {

// A null pointer leaves its key out of the ini, while "" writes the key with no value; the tests
// need both kinds of gap.
ini::IniFile List(const char* p1, const char* p2, const char* p3, const char* p4) {
    ini::IniFile ini;
    const char* values[] = {p1, p2, p3, p4};
    for (int n = 1; n <= 4; ++n)
        if (values[n - 1]) ini.WriteString(kRecentSection, "Proj" + std::to_string(n), values[n - 1]);
    return ini;
}

// The "ERROR" default stands in for a missing key, so an expected "" shows that the key was
// written empty, not left out.
std::vector<std::string> Keys(const ini::IniFile& ini) {
    std::vector<std::string> v;
    for (int n = 1; n <= 4; ++n)
        v.push_back(ini.ReadString(kRecentSection, "Proj" + std::to_string(n), "ERROR"));
    return v;
}

TEST(RecentProjects, RemovingTheThirdOfFourMovesTheFourthUp) {
    auto ini = List("A\\01.00.00", "B\\01.00.00", "C\\01.00.00", "D\\01.00.00");
    RecentProjectList list(ini);
    EXPECT_TRUE(list.Remove("C\\01.00.00"));
    EXPECT_EQ(Keys(ini), (std::vector<std::string>{"A\\01.00.00", "B\\01.00.00", "D\\01.00.00", ""}));
    EXPECT_EQ(list.MenuEntries().size(), 3u);
}

TEST(RecentProjects, RemovalCases) {
    auto ini = List("A\\01.00.00", "B\\01.00.00", "C\\01.00.00", "D\\01.00.00");
    RecentProjectList list(ini);
    EXPECT_TRUE(list.Remove("D\\01.00.00"));  // the last: only emptied
    EXPECT_EQ(Keys(ini), (std::vector<std::string>{"A\\01.00.00", "B\\01.00.00", "C\\01.00.00", ""}));
    // The keys hold A, B, C and "" here: B and C move up one, and the empty fourth is copied into
    // the third.
    EXPECT_TRUE(list.Remove("A\\01.00.00"));
    EXPECT_EQ(Keys(ini), (std::vector<std::string>{"B\\01.00.00", "C\\01.00.00", "", ""}));
    EXPECT_FALSE(list.Remove("a\\01.00.00"));  // compared exactly
    EXPECT_EQ(Keys(ini), (std::vector<std::string>{"B\\01.00.00", "C\\01.00.00", "", ""}));
}

TEST(RecentProjects, AnEmptySecondEntryEndsTheMenu) {
    auto ini = List("A\\01.00.00", "", "C\\01.00.00", nullptr);
    RecentProjectList list(ini);
    EXPECT_EQ(list.MenuEntries(), std::vector<std::string>{"A\\01.00.00"});
    // Shown as the main window names a version, kept in TAV.INI as "name\version".
    EXPECT_EQ(RecentProjectList::Caption(1, "A\\01.00.00"), "&1 - A v. 01.00.00");
    // The way back from Caption: the menu text alone yields the stored entry, with number and " v.
    // " taken off.
    EXPECT_EQ(RecentProjectList::EntryOfCaption("&1 - A v. 01.00.00"), "A\\01.00.00");
}

TEST(RecentProjects, AMissingKeyEndsTheListAndIsCopiedAsEmpty) {
    auto ini = List(nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(RecentProjectList(ini).MenuEntries().empty());
    auto two = List("A", nullptr, "C", nullptr);
    RecentProjectList list(two);
    EXPECT_EQ(list.MenuEntries(), std::vector<std::string>{"A"});
    EXPECT_TRUE(list.Add("N"));
    // N takes the first key and the rest move down: A to the second, the missing second to the
    // third as "", C to the fourth.
    EXPECT_EQ(Keys(two), (std::vector<std::string>{"N", "A", "", "C"}));
    auto emptyFirst = List("", "B\\01.00.00", nullptr, nullptr);
    EXPECT_TRUE(RecentProjectList(emptyFirst).MenuEntries().empty());
}

// An entry already listed moves up and only those above it shift: C gives C, A, B, D. A new one
// pushes out the fourth, and one already on top changes nothing and returns false.
TEST(RecentProjects, AddPutsTheEntryOnTop) {
    struct Case {
        const char* entry;
        std::vector<std::string> after;
        bool changed;
    } cases[] = {
        {"A", {"A", "B", "C", "D"}, false}, {"B", {"B", "A", "C", "D"}, true},
        {"C", {"C", "A", "B", "D"}, true},  {"D", {"D", "A", "B", "C"}, true},
        {"N", {"N", "A", "B", "C"}, true},
    };
    for (const auto& c : cases) {
        auto ini = List("A", "B", "C", "D");
        RecentProjectList list(ini);
        EXPECT_EQ(list.Add(c.entry), c.changed) << c.entry;
        EXPECT_EQ(Keys(ini), c.after) << c.entry;
    }
}

TEST(RecentProjects, ChangesReachTheFileAtOnce) {
    qor::test::TempDir dir;
    ini::IniFile ini(dir / "TAV.INI");
    RecentProjectList(ini).Add("MALL\\01.00.00");
    // The first IniFile is still alive here, so a write put off until its destruction would not be
    // seen.
    ini::IniFile reread(dir / "TAV.INI");
    EXPECT_EQ(reread.ReadString(kRecentSection, "Proj1", ""), "MALL\\01.00.00");
    EXPECT_EQ(RecentEntryOf("MALL", "01.00.00"), "MALL\\01.00.00");
}

}  // namespace
}  // namespace qor::workspace
