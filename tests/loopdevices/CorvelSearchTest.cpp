// The wiring diagram's search and unmatched list on a fixture loop: the data types and groups as a
// table, the continuation after a search from the top, the history, the not-found text, and which
// expected devices the unmatched list offers for a reported detector, single module or pair half.
#include <gtest/gtest.h>

#include "CorvelFixture.h"
#include "loopdevices/CorvelSearch.h"

namespace qor::loopdevices::test {
namespace {

class CorvelSearchTest : public CorvelFixture {
  protected:
    // Fills the work tables first and loads the map last, since the map is built from those rows.
    // Reported devices 1 and 2 have an expected partner with the same address and serial number;
    // device 3, at address 7, has none.
    CorvelSearchTest() {
        const auto act = AddActual;
        const auto exp = AddExpected;
        act(false, 1, 5, "1000000005", {{"Base", 2}, {"Sensitivity", 2}});
        exp(false, 5, "1000000005", "LOBBY_SMOKE", {{"Base", 2}});
        act(true, 2, 130, "2000000130", {{"Personality Code", 3}});
        exp(true, 130, "2000000130", "DOOR", {{"Personality Code", 3}});
        act(false, 3, 7, "1000000007", {{"Base", 0}});
        // Expected devices nobody reported.
        exp(false, 9, "1000000009", "NOT_THERE", {{"Model", "CRVA-SD"}});
        // Both halves carry pair number 3, and only the primary flag tells them apart. The single
        // module after them has no pair fields.
        exp(true, 140, "2000000140", "PAIR_ONE", {{"Dual Address", 3}, {"Dual Primary", true}});
        exp(true, 141, "2000000141", "PAIR_TWO", {{"Dual Address", 3}, {"Dual Primary", false}});
        exp(true, 150, "2000000150", "SINGLE", {});
        // An ASSERT can't be used in a constructor, because it returns a value from the function,
        // so a failed load is reported and the setup runs on.
        EXPECT_TRUE(map_.Load(kCab, kSlot, 1, true, nullptr));
        for (const auto& a : map_.Actual) tags_.push_back(a.shortAddress);
    }
    int Find(const std::string& text, int type, int group = 2, bool whole = false, bool cased = false) {
        TSearchParams p;
        p.AddSearchText(text);
        p.dataType = type;
        p.dataGroup = group;
        p.wholeWord = whole;
        p.caseSensitive = cased;
        const int line = SearchNext(map_, tags_, 0, true, p);
        return line == 0 ? 0 : tags_[static_cast<std::size_t>(line - 1)];
    }
    TCorvelMapping map_;
    std::vector<int> tags_;
};

TEST_F(CorvelSearchTest, EachDataTypeFindsItsLine) {
    struct Case {
        std::string text;
        int type, group;
        bool whole, cased;
        int shortAddress;  // 0: not found
    };
    // Numbers are compared as padded text, so as a whole word "5" misses address 5 while "005"
    // finds it, and "03" finds personality 3. The label "lobby" is found in group 2 but not in
    // group 0. "isolator" fails only when case counts.
    const Case cases[] = {
        {"5", 1, 2, true, false, 0},          {"005", 1, 2, true, false, 1},
        {"isolator", 5, 2, false, false, 1},  {"isolator", 5, 2, false, true, 0},
        {"standard", 5, 2, false, false, 3},  {"lobby", 0, 2, false, false, 1},
        {"lobby", 0, 0, false, false, 0},     {"03", 6, 2, true, false, 2},
        {"2000000130", 2, 1, true, false, 2}, {"More Sensitive", 7, 0, true, false, 1},
        {"002", 8, 2, true, false, 2},        {"DOOR", kSearchAllTypes, 2, false, false, 2},
        {"crva-mm", 3, 2, true, false, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Find(c.text, c.type, c.group, c.whole, c.cased), c.shortAddress)
            << c.text << " as " << kSearchDataTypes[c.type];
}

TEST_F(CorvelSearchTest, AgainGoesOnAfterTheFoundLineAndTheHistoryKeepsOneOfEach) {
    TSearchParams p;
    // Empty text is refused and must leave no blank entry in the history.
    EXPECT_FALSE(p.AddSearchText(""));
    EXPECT_TRUE(p.history.empty());
    p.AddSearchText("crva");
    p.AddSearchText("x");
    // Differs from the first entry only in case, so it replaces that entry, moves to the front and
    // brings its new spelling: "CRVA", then "x".
    p.AddSearchText("CRVA");
    EXPECT_EQ(p.history, (std::vector<std::string>{"CRVA", "x"}));
    p.dataType = 3;
    // Set along with the type number, because the not-found text names the data type by this
    // caption.
    p.dataTypeCaption = kSearchDataTypes[3];
    std::vector<int> found;
    // Starting at 0 means from the top. Each later round passes in the line just found, and the
    // search has to go on below it, or the loop would never reach the 0 that ends it.
    int line = 0;
    while ((line = SearchNext(map_, tags_, line, true, p)) != 0) found.push_back(line);
    EXPECT_EQ(found, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(p.startMode, 1);
    EXPECT_EQ(SearchNotFoundText(p), "Search item \"CRVA\" was not found in Model!");
}

TEST_F(CorvelSearchTest, TheUnmatchedListFitsTheReportedDevice) {
    struct Case {
        const char* name;
        bool byAddress, sensor;
        std::string model;
        bool dualPrimary;
        int dualAddress;
        bool onlyModel;
        std::vector<int> addresses;
        std::string caption, filter;
    };
    // The reported model doesn't narrow the list unless onlyModel is set: a CRVA-PS is offered the
    // CRVA-SD at 9, and nothing with the flag on. A single module is offered the single one and a
    // second half, but not the first half at 140. A reported half is offered only the same half.
    const Case cases[] = {
        {"detectors",
         true,
         true,
         "CRVA-PS",
         false,
         0,
         false,
         {9},
         "Expected Detector Data w/o Matching Device Addresses",
         "View only CRVA-PSs"},
        {"detectors of the model",
         false,
         true,
         "CRVA-PS",
         false,
         0,
         true,
         {},
         "Expected Detector Data w/o Matching Serial Numbers",
         "View only CRVA-PSs"},
        {"single module",
         true,
         false,
         "CRVA-MM",
         false,
         0,
         false,
         {141, 150},
         "Expected Module Data w/o Matching Device Addresses",
         "View only CRVA-MMs"},
        {"second half",
         false,
         false,
         "CRVA-MM",
         false,
         3,
         false,
         {141},
         "Expected Module Data w/o Matching Serial Numbers",
         "View only CRVA-MMs (Dual Module 2nd Address)"},
        {"first half",
         false,
         false,
         "CRVA-MM",
         true,
         3,
         false,
         {140},
         "Expected Module Data w/o Matching Serial Numbers",
         "View only CRVA-MMs (Dual Module 1st Address)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Caption, filter text and fourth column are each built from different arguments: matching
        // by address or serial picks the caption, the model and pair half make the filter text,
        // and the sensor flag picks the column.
        const UnmatchedList l = BuildUnmatchedList(map_, c.byAddress, c.model, c.dualPrimary, c.sensor,
                                                   c.dualAddress, c.onlyModel);
        // The vectors are compared element by element, so the order of the rows is checked too.
        std::vector<int> addresses;
        for (const auto& r : l.rows) addresses.push_back(r.address);
        EXPECT_EQ(addresses, c.addresses);
        EXPECT_EQ(l.caption, c.caption);
        EXPECT_EQ(l.filterText, c.filter);
        EXPECT_EQ(l.column4, c.sensor ? "Base" : "Personality");
    }
}

}  // namespace
}  // namespace qor::loopdevices::test
