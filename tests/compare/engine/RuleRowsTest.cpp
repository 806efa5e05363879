// The rule rows read once for a comparison: each object's rule inputs are those the rule-input cursor shows
// once its master, the object cursor, stands on the object.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CompareFixture.h"
#include "compare/engine/RuleRows.h"
#include "platform/db/Table.h"
#include "platform/helper/MessageList.h"
#include "support/OutsideSql.h"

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
            // Keys of any kind and length, as another program may have written them.
            qor::test::ExecOutside(
                project / "OBJECT.DB",
                "INSERT INTO OBJECT (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function "
                "Flag\", \"DOV Address\", \"Tav Index\") VALUES (?, ?, ?, ?, ?, ?)",
                row);
        }
        int rule = 0;
        for (std::size_t i : inputOrder) {
            std::vector<db::Value> row = {++rule, rule * 10, 3 * rule + 1};
            row.insert(row.end(), keys[i].begin(), keys[i].end());
            qor::test::ExecOutside(
                project / "RULE_IN.DB",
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

// Keys whose parts each take thousands of values (more than one 64-bit number tells apart) are still found
// by every part, and a key of parts each kept in some other key is not.
TEST_F(RuleRowsTest, KeysOfManyValuesInEveryPartAreFoundByEachPart) {
    test::MakeProject(project);
    constexpr int kRules = 9000;
    // The flag a text of three letters, different for each rule, as another program may have written it.
    qor::test::ExecOutside(
        project / "RULE_IN.DB",
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
        "INSERT INTO RULE_IN (\"Rule Sequence\", \"Rule ID\", \"Profile Event Response\", \"Cabinet "
        "Number\", \"Slot Position\", \"Device Address\", \"Function Flag\", \"DOV Address\") "
        "SELECT i, i, i, i, 2 * i, 3 * i, char(65 + i % 26, 65 + i / 26 % 26, 65 + i / 676 % 26), 4 * i "
        "FROM n",
        {kRules});
    rows.Load(project);
    auto flag = [](int i) {
        return std::string{static_cast<char>(65 + i % 26), static_cast<char>(65 + i / 26 % 26),
                           static_cast<char>(65 + i / 676 % 26)};
    };
    for (int i = 1; i <= kRules; i += 7) {
        const TRowGroup* group = rows.Inputs.FindObject({i, 2 * i, 3 * i, flag(i), 4 * i});
        ASSERT_NE(group, nullptr) << i;
        ASSERT_EQ(group->size(), 1u);
        rows.Inputs.Show(group->front());
        EXPECT_EQ(rows.Inputs.FieldByName("Rule ID").AsInteger(), i);
        EXPECT_EQ(rows.Inputs.FindObject({i, 2 * i, 3 * i, flag(i + 1), 4 * i}), nullptr) << i;
        EXPECT_EQ(rows.Inputs.FindObject({i, 2 * i, 3 * i, flag(i), 4 * (i + 1)}), nullptr) << i;
    }
}

// The keys of a project (few values in each part, told apart by one number) are found, and the keys between
// them are not, whatever order they are asked in: the order of the keys, its reverse, or back and forth.
TEST_F(RuleRowsTest, PlainKeysAreFoundInWhateverOrderTheyAreAskedFor) {
    test::MakeProject(project);
    auto kept = [](int cabinet, int address) { return address % 3 != 0 && (cabinet + address) % 7 != 0; };
    // Rule i names the object of cabinet i / 100 and address i % 100 where that object is kept.
    test::Exec(project,
               "WITH RECURSIVE n(i) AS (SELECT 101 UNION ALL SELECT i + 1 FROM n WHERE i < 640) "
               "INSERT INTO RULE_IN (\"Rule Sequence\", \"Rule ID\", \"Profile Event Response\", \"Cabinet "
               "Number\", \"Slot Position\", \"Device Address\", \"Function Flag\", \"DOV Address\") "
               "SELECT i, i, 0, i / 100, 3, i % 100, 'L', 1 FROM n "
               "WHERE i % 100 BETWEEN 1 AND 40 AND (i % 100) % 3 <> 0 AND (i / 100 + i % 100) % 7 <> 0 "
               "ORDER BY i % 7, i");
    rows.Load(project);
    struct Asked {
        int cabinet, address;
    };
    std::vector<Asked> ascending;
    for (int cabinet = 0; cabinet <= 7; ++cabinet)
        for (int address = 0; address <= 41; ++address) ascending.push_back({cabinet, address});
    std::vector<Asked> descending(ascending.rbegin(), ascending.rend()), backAndForth;
    for (std::size_t i = 0; i < ascending.size(); ++i)
        backAndForth.push_back(ascending[i % 2 == 0 ? i / 2 : ascending.size() - 1 - i / 2]);
    for (const auto* order : {&ascending, &descending, &backAndForth, &ascending}) {
        for (const Asked& a : *order) {
            const bool present = a.cabinet >= 1 && a.cabinet <= 6 && a.address >= 1 && a.address <= 40 &&
                                 kept(a.cabinet, a.address);
            SCOPED_TRACE(testing::Message() << a.cabinet << "/" << a.address);
            const TRowGroup* group = rows.Inputs.FindObject({a.cabinet, 3, a.address, "L", 1});
            ASSERT_EQ(group != nullptr, present);
            EXPECT_EQ(rows.Inputs.Find({a.cabinet, 3, a.address, "L", 1}), group);
            if (!group) continue;
            ASSERT_EQ(group->size(), 1u);
            rows.Inputs.Show(group->front());
            EXPECT_EQ(rows.Inputs.FieldByName("Rule ID").AsInteger(), 100 * a.cabinet + a.address);
        }
    }
}

// The kept fields of a large version are packed by what the rows hold: a column all of small numbers in a
// byte each until a row needs more, one kind for all rows until a row holds another, a text repeated as the
// place of the one before. Every row still reads what the file holds, wherever in the run the column
// changed its form.
TEST_F(RuleRowsTest, EveryKeptValueReadsAsTheFileHoldsItWhateverTheRowsBeforeIt) {
    const std::string longText(300, 'y');
    const std::vector<db::Value> events = {1,
                                           -1,
                                           0,
                                           127,
                                           -128,  // a byte each
                                           300,
                                           -300,
                                           -1,  // two bytes: the rows before widened
                                           70000,
                                           -1,  // four
                                           std::int64_t{5000000000},
                                           std::int64_t{-5000000000},
                                           -1,  // eight
                                           db::Value(),
                                           "A",
                                           "B",
                                           "A",
                                           "A",
                                           "",  // another kind: NULL and texts, repeated
                                           std::string(254, 'z'),
                                           std::string(255, 'z'),
                                           longText,
                                           longText,
                                           1.5,
                                           -2,
                                           "B"};
    std::vector<std::vector<db::Value>> keys;
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < events.size(); ++i) {
        keys.push_back({1, 3, static_cast<int>(i), "L", 1});
        order.push_back(i);
    }
    test::MakeProject(project);
    for (std::size_t i = 0; i < events.size(); ++i) {
        std::vector<db::Value> row = {static_cast<int>(i + 1), static_cast<int>(i + 1), events[i]};
        row.insert(row.end(), keys[i].begin(), keys[i].end());
        test::Exec(
            project,
            "INSERT INTO RULE_IN (\"Rule Sequence\", \"Rule ID\", \"Profile Event Response\", \"Cabinet "
            "Number\", \"Slot Position\", \"Device Address\", \"Function Flag\", \"DOV Address\") "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            row);
    }
    rows.Load(project);

    // Each rule's event as the table's cursor reads it.
    std::map<std::int64_t, db::Value> read;
    db::Table inputs(project.string(), "RULE_IN.DB");
    inputs.SetReadOnly(true);
    inputs.Open();
    for (inputs.First(); !inputs.Eof(); inputs.Next())
        read[inputs.FieldByName("Rule ID").AsInteger()] =
            inputs.FieldByName("Profile Event Response").AsValue();
    ASSERT_EQ(read.size(), events.size());
    ASSERT_EQ(rows.Inputs.RowCount(), events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        const TRowGroup* group = rows.Inputs.FindObject({1, 3, static_cast<int>(i), "L", 1});
        ASSERT_NE(group, nullptr);
        rows.Inputs.Show(group->front());
        const db::Value& kept = rows.Inputs.FieldByName("Profile Event Response").AsValue();
        EXPECT_EQ(kept, read[static_cast<std::int64_t>(i + 1)]) << "row " << i;
        EXPECT_EQ(rows.Inputs.FieldByName("Rule ID").AsInteger(), static_cast<int>(i + 1));
    }
}

// The objects a device output names keep their messages in the file: each reads, when asked, what the
// table holds, and says without reading it whether it decodes (a text is read as its bytes).
TEST_F(RuleRowsTest, AnObjectsMessageReadsAsTheTableHoldsItAndSaysWhetherItDecodes) {
    const db::Bytes decodable = helper::EncodeMessageBlob({{{0, {"instruction", "location"}}}});
    db::Bytes damaged = decodable;
    damaged.back() ^= 0xff;
    struct Case {
        const char* what;
        db::Value message;
        std::optional<bool> decodes;
    };
    const std::vector<Case> cases = {{"decodable", db::Value(decodable), true},
                                     {"damaged", db::Value(damaged), false},
                                     {"NULL", db::Value(), std::nullopt},
                                     {"empty", db::Value(db::Bytes{}), true},
                                     {"a text", db::Value(std::string("not a list")), false}};
    test::MakeProject(project);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto n = static_cast<int>(i);
        test::Exec(
            project,
            "INSERT INTO OBJECT (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function "
            "Flag\", \"DOV Address\", \"Tav Index\", \"Message\") VALUES (1, 3, ?, 'L', 1, 40, ?)",
            {n, cases[i].message});
        test::Exec(
            project,
            "INSERT INTO RO_DEV (\"Rule Sequence\", \"Rule ID\", \"Sequence Number\", \"Cabinet Number\", "
            "\"Slot Position\", \"Device Address\", \"Function Flag\", \"DOV Address\") VALUES "
            "(1, 10, ?, 1, 3, ?, 'L', 1)",
            {n + 1, n});
    }
    // An object no output names is not kept.
    test::Exec(
        project,
        "INSERT INTO OBJECT (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function Flag\", "
        "\"DOV Address\", \"Message\") VALUES (1, 3, 99, 'L', 1, ?)",
        {db::Value(decodable)});
    rows.Load(project);

    db::Table objects(project.string(), "OBJECT.DB");
    objects.SetReadOnly(true);
    objects.Open();
    EXPECT_EQ(rows.Objects.FindObject({1, 3, 99, "L", 1}), nullptr);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto n = static_cast<int>(i);
        ASSERT_TRUE(objects.FindKey({1, 3, n, "L", 1}));
        const TRowGroup* object = rows.Objects.FindObject({1, 3, n, "L", 1});
        ASSERT_NE(object, nullptr) << cases[i].what;
        rows.Objects.Show(object->front());
        EXPECT_EQ(rows.Objects.CheckedAt(), cases[i].decodes) << cases[i].what;
        EXPECT_EQ(rows.Objects.FieldByName("Message").AsValue(), objects.FieldByName("Message").AsValue())
            << cases[i].what;
        EXPECT_EQ(rows.Objects.NullAt(rows.Objects.FieldByName("Message").Index()),
                  !cases[i].decodes.has_value())
            << cases[i].what;
    }
    rows.Objects.Show(-1);
    EXPECT_EQ(rows.Objects.CheckedAt(), std::nullopt);
    EXPECT_TRUE(rows.Objects.FieldByName("Message").IsNull());
}

// Two rules' outputs compare alike exactly when every field of every output is equal, however the fields'
// bytes run together: a text moved from the label into the message, a number's sign or its split between
// two fields.
TEST(RuleOutputsTest, OutputsAreAlikeOnlyWhenEveryFieldIs) {
    TResponseOutput base;
    base.CabinetNumber = 1;
    base.SlotPosition = 23;
    base.DeviceAddress = 300;
    base.TavIndex = 70000;
    base.ObjectIndex = -1;
    base.LabelText = "AB";
    base.SendMsgStr = "";
    auto outputs = [](const std::vector<TResponseOutput>& list) {
        TRuleOutputs o;
        for (const TResponseOutput& out : list) o.Add(out);
        return o;
    };
    const TRuleOutputs one = outputs({base});
    EXPECT_TRUE(one.SameAs(outputs({base})));
    EXPECT_FALSE(one.SameAs(outputs({base, base})));
    EXPECT_FALSE(one.SameAs(outputs({})));

    using Change = void (*)(TResponseOutput&);
    const std::vector<std::pair<const char*, Change>> changes = {
        {"kind", [](TResponseOutput& o) { o.OutputKind = 0; }},
        {"flag", [](TResponseOutput& o) { o.FunctionFlag = 2; }},
        {"split of two numbers", [](TResponseOutput& o) { o.CabinetNumber = 12, o.SlotPosition = 3; }},
        {"sign", [](TResponseOutput& o) { o.ObjectIndex = 1; }},
        {"wide number", [](TResponseOutput& o) { o.TavIndex = 70001; }},
        {"last number", [](TResponseOutput& o) { o.ConfirmCmdListNo = 1; }},
        {"pattern", [](TResponseOutput& o) { o.Pattern[7] = 1; }},
        {"label into message", [](TResponseOutput& o) { o.LabelText = "A", o.SendMsgStr = "B"; }},
        {"message", [](TResponseOutput& o) { o.SendMsgStr = "x"; }},
    };
    for (const auto& [what, change] : changes) {
        TResponseOutput other = base;
        change(other);
        EXPECT_FALSE(one.SameAs(outputs({other}))) << what;
        EXPECT_FALSE(outputs({other}).SameAs(one)) << what;
        EXPECT_FALSE(outputs({base, other}).SameAs(outputs({other, base}))) << what << ", order";
    }
}

}  // namespace
}  // namespace qor::compare
