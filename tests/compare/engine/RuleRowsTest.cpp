// The rule rows read once for a comparison: each object's rule inputs are those the rule-input cursor shows
// once its master, the object cursor, stands on the object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CompareFixture.h"
#include "compare/engine/RuleRows.h"
#include "platform/db/Table.h"

namespace qor::compare {
namespace {

namespace fs = std::filesystem;

class RuleRowsTest : public test::CompareTest {
  protected:
    fs::path project = temp / "PROJECT";
};

TEST_F(RuleRowsTest, EveryObjectFindsTheInputsItsRuleCursorShows) {
    test::MakeProject(project);
    const std::string longText(300, 'x');
    // Objects and rule inputs whose keys the cursor matches in its own way, each beside the key it must not
    // be taken for: a flag in another letter case, an empty DOV address and 0, a text where a number belongs,
    // a number past 32 bits and its lower 32 bits, long texts that differ only at their ends.
    const std::vector<std::vector<db::Value>> keys = {
        {1, 3, 1, "L", 1},           {1, 3, 2, "L", 1},
        {1, 3, 2, "l", 1},           {1, 3, 4, "L", db::Value()},
        {1, 3, 4, "L", 0},           {1, "x", 5, "L", 1},
        {1, 3, 5, "L", 1},           {1, 3, std::int64_t{5000000001}, "L", 1},
        {1, 3, 705032705, "L", 1},   {2, 1, 1, longText + "a", 1},
        {2, 1, 1, longText + "b", 1}};
    for (const auto& k : keys) {
        std::vector<db::Value> row = k;
        row.push_back(db::Value(40));  // Tav Index
        test::Exec(
            project,
            "INSERT INTO OBJECT (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function "
            "Flag\", \"DOV Address\", \"Tav Index\") VALUES (?, ?, ?, ?, ?, ?)",
            row);
    }
    // Inputs entered out of key order, some keys twice, some objects without any.
    int rule = 0;
    for (std::size_t i : {1u, 0u, 3u, 1u, 5u, 2u, 7u, 9u, 1u, 3u, 10u, 4u, 6u, 8u}) {
        std::vector<db::Value> row = {++rule, rule * 10, 3 * rule + 1};
        row.insert(row.end(), keys[i].begin(), keys[i].end());
        test::Exec(
            project,
            "INSERT INTO RULE_IN (\"Rule Sequence\", \"Rule ID\", \"Profile Event Response\", \"Cabinet "
            "Number\", \"Slot Position\", \"Device Address\", \"Function Flag\", \"DOV Address\") VALUES "
            "(?, ?, ?, ?, ?, ?, ?, ?)",
            row);
    }
    TRuleRows rows;
    rows.Load(project);

    db::Table objects(project.string(), "OBJECT.DB");
    objects.SetReadOnly(true);
    objects.Open();
    db::Table inputs(project.string(), "RULE_IN.DB");
    inputs.SetReadOnly(true);
    inputs.SetIndexName("ByDevice");
    inputs.SetMasterSource(&objects, "Cabinet Number;Slot Position;Device Address;Function Flag;DOV Address");
    inputs.Open();
    std::size_t objectsSeen = 0, inputsSeen = 0;
    for (objects.First(); !objects.Eof(); objects.Next(), ++objectsSeen) {
        std::vector<std::pair<std::int64_t, std::int64_t>> shown, found;  // rule ID and event of each
        for (inputs.First(); !inputs.Eof(); inputs.Next())
            shown.emplace_back(inputs.FieldByName("Rule ID").AsInteger(),
                               inputs.FieldByName("Profile Event Response").AsInteger());
        std::vector<db::Value> key;
        for (const char* f :
             {"Cabinet Number", "Slot Position", "Device Address", "Function Flag", "DOV Address"})
            key.push_back(objects.FieldByName(f).AsValue());
        if (const TRowGroup* group = rows.Inputs.Find(key))
            for (int input : *group) {
                rows.Inputs.Show(input);
                found.emplace_back(rows.Inputs.FieldByName("Rule ID").AsInteger(),
                                   rows.Inputs.FieldByName("Profile Event Response").AsInteger());
            }
        EXPECT_EQ(found, shown) << "object " << objectsSeen;
        inputsSeen += shown.size();
    }
    EXPECT_EQ(objectsSeen, keys.size());
    EXPECT_EQ(inputsSeen, 14u);
}

}  // namespace
}  // namespace qor::compare
