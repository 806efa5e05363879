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

    // Makes the project's objects of `keys` (Tav Index 40) and a rule input for each index of `inputOrder`,
    // in that order, and reads its rule rows into `rows`.
    void MakeRows(const std::vector<std::vector<db::Value>>& keys,
                  const std::vector<std::size_t>& inputOrder) {
        test::MakeProject(project);
        for (const auto& k : keys) {
            std::vector<db::Value> row = k;
            row.push_back(db::Value(40));
            test::Exec(
                project,
                "INSERT INTO OBJECT (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function "
                "Flag\", \"DOV Address\", \"Tav Index\") VALUES (?, ?, ?, ?, ?, ?)",
                row);
        }
        int rule = 0;
        for (std::size_t i : inputOrder) {
            std::vector<db::Value> row = {++rule, rule * 10, 3 * rule + 1};
            row.insert(row.end(), keys[i].begin(), keys[i].end());
            test::Exec(
                project,
                "INSERT INTO RULE_IN (\"Rule Sequence\", \"Rule ID\", \"Profile Event Response\", \"Cabinet "
                "Number\", \"Slot Position\", \"Device Address\", \"Function Flag\", \"DOV Address\") VALUES "
                "(?, ?, ?, ?, ?, ?, ?, ?)",
                row);
        }
        rows.Load(project);
    }

    // Every object finds, by its key, the inputs the rule-input cursor shows on it, in the cursor's order.
    void ExpectCursorsInputs(std::size_t objectCount, std::size_t inputCount) {
        db::Table objects(project.string(), "OBJECT.DB");
        objects.SetReadOnly(true);
        objects.Open();
        db::Table inputs(project.string(), "RULE_IN.DB");
        inputs.SetReadOnly(true);
        inputs.SetIndexName("ByDevice");
        inputs.SetMasterSource(&objects,
                               "Cabinet Number;Slot Position;Device Address;Function Flag;DOV Address");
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
        EXPECT_EQ(objectsSeen, objectCount);
        EXPECT_EQ(inputsSeen, inputCount);
    }

    TRuleRows rows;
};

TEST_F(RuleRowsTest, EveryObjectFindsTheInputsItsRuleCursorShows) {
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
    // Inputs entered out of key order, some keys twice, some objects without any.
    MakeRows(keys, {1, 0, 3, 1, 5, 2, 7, 9, 1, 3, 10, 4, 6, 8});
    ExpectCursorsInputs(keys.size(), 14);
}

// Keys all of numbers and short flags, as a project's are: each must still be told from the key beside it
// by every part and every byte, and a look-up by a key of another kind must find nothing.
TEST_F(RuleRowsTest, ObjectsOfPlainKeysFindTheirInputsAndNoOthers) {
    const std::vector<std::vector<db::Value>> keys = {{1, 3, 1, "L", 1},
                                                      {1, 3, 1, "l", 1},
                                                      {1, 3, 1, "", 1},
                                                      {1, 3, 1, "LA", 1},
                                                      {1, 3, 1, "LAB", 1},
                                                      {1, 3, 1, "LAC", 1},
                                                      {-1, 3, 1, "L", 1},
                                                      {1, 3, 1, "L", -1},
                                                      {3, 1, 1, "L", 1},
                                                      {1, 1, 3, "L", 1},
                                                      {1, 3, 1, "L", 0},
                                                      {0, 0, 0, "L", 0},
                                                      {std::int32_t{-2147483647 - 1}, 2147483647, 1, "L", 1}};
    MakeRows(keys, {1, 0, 3, 12, 5, 2, 7, 9, 1, 3, 10, 4, 6, 8, 0, 11});
    ExpectCursorsInputs(keys.size(), 16);

    const TRowGroup* plain = rows.Inputs.FindObject({1, 3, 1, "L", 1});
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain, rows.Inputs.Find({1, 3, 1, "L", 1.0})) << "a whole real matches its integer";
    const std::vector<std::vector<db::Value>> none = {
        {1, 3, 1, "L", db::Value()},               // NULL where the kept keys hold a number
        {1, 3, 1, "LABC", 1},                      // a flag longer than any kept, its first bytes kept
        {1, 3, 1, "L", std::int64_t{4294967297}},  // past 32 bits, its lower bits a kept key's
        {1, "3", 1, "L", 1},                       // a text where a number belongs
        {1, 3, 1, "L", 1.5},
        {1, 3, 1, "L"},        // a part short
        {1, 3, 1, "L", 1, 1},  // a part too many
        {1, 3, 2, "L", 1}};
    for (const auto& k : none) EXPECT_EQ(rows.Inputs.Find(k), nullptr) << ::testing::PrintToString(k);
    EXPECT_EQ(rows.Inputs.FindObject({1, 3, 1, "LABC", 1}), nullptr);
    // An object's own key finds what its values find, each part and byte of it.
    for (const auto& k : keys) {
        const TObjectKey key{static_cast<std::int32_t>(k[0].AsInteger()),
                             static_cast<std::int32_t>(k[1].AsInteger()),
                             static_cast<std::int32_t>(k[2].AsInteger()), k[3].AsText(),
                             static_cast<std::int32_t>(k[4].AsInteger())};
        EXPECT_EQ(rows.Inputs.FindObject(key), rows.Inputs.Find(k)) << ::testing::PrintToString(k);
    }
    EXPECT_EQ(rows.Inputs.FindObject({1, 3, 2, "L", 1}), nullptr);
}

// Each input of a rule asks whether the rule's outputs are those of the other version's rule, and the
// answer is remembered: outputs changed since, or others that are not the same, must be looked at anew.
TEST(RuleOutputsTest, OutputsFoundTheSameStaySoOnlyWhileNeitherChanges) {
    TResponseOutput horn;
    horn.LabelText = "Horn 1";
    horn.Priority = 1;
    TRuleOutputs master, compare;
    master.Add(horn);
    compare.Add(horn);
    ASSERT_TRUE(master.SameAs(compare));
    EXPECT_TRUE(master.SameAs(compare));

    TRuleOutputs copy = compare;
    EXPECT_TRUE(master.SameAs(copy));
    TResponseOutput strobe = horn;
    strobe.LabelText = "Strobe 2";
    copy.Add(strobe);
    EXPECT_FALSE(master.SameAs(copy));
    compare.Add(strobe);
    EXPECT_FALSE(master.SameAs(compare));
    master.Add(strobe);
    EXPECT_TRUE(master.SameAs(compare));

    // Another version's outputs of another priority, after the same ones were found.
    TRuleOutputs other;
    horn.Priority = 2;
    other.Add(horn);
    other.Add(strobe);
    EXPECT_FALSE(master.SameAs(other));
}

}  // namespace
}  // namespace qor::compare
