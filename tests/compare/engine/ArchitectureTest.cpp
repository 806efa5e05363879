// The comparison object framework, driven with small concrete classes: two trees are loaded, paired and
// compared, and what they wrote is read back from the result file.
#include <gtest/gtest.h>

#include <stdexcept>

#include "CompareFixture.h"
#include "compare/engine/Architecture.h"
#include "compare/engine/DataUtility.h"
#include "compare/engine/ResultDatabase.h"

namespace qor::compare {
namespace {

// One object of a test tree: its key, label, a compared value and the members of its one child
// collection.
struct Node {
    std::int64_t key = 0;
    std::string label;
    // Compared between paired objects. The text "throw" is special: on the master side it makes
    // the comparison raise an exception.
    std::string value;
    std::vector<Node> children;
};

// Selects which key event a collection gets: ByIndex sets OnGetIndex, ByHash sets OnGetHashIndex
// and ByCount sets neither, which leaves the numbering to the collection.
enum class Keys { ByIndex, ByHash, ByCount };

struct Shape {
    bool hashed = false;
    Keys keys = Keys::ByIndex;
    std::int32_t capacity = 100;  // array size set before loading; 0: none
};

// The collection creates items and the items create collections, so one must be declared ahead.
// SetKeys and Load need the complete TestItem and are therefore defined after it.
class TestItem;

class TestColl : public TArchitectureColl {
  public:
    TestColl(TArchitectureObject* owner, const std::vector<Node>& source, Shape shape)
        : TArchitectureColl(owner), source_(source) {
        Hashed = shape.hashed;
        Capacity = shape.capacity;
        SetKeys(shape.keys);
        // The constructor just installs the loader; members are created when the collection's data
        // is set.
        OnSetData = [this] { return Load(); };
    }
    std::string_view ClassName() const override { return "TestColl"; }

  private:
    void SetKeys(Keys keys);
    bool Load();
    // A reference, not a copy: the node vector must outlive the collection.
    const std::vector<Node>& source_;
};

// A tree object backed by one Node. Its behaviour is supplied through the event handlers set in
// the constructor, which read the node and the stored child shape later, when the passes run.
class TestItem : public TArchitectureObject {
  public:
    TestItem(TArchitectureObject* owner, const Node& node, Shape childShape)
        : TArchitectureObject(owner), node_(node), childShape_(childShape) {
        Category = kCategoryPoint;
        // Every item has its one child collection, so paired items line their collections up.
        OnInitialize = [this] {
            // Ownership of the new collection passes to the item's collection list; `children_` is
            // a plain pointer to it.
            children_ = GetCollections()->Add(std::make_unique<TestColl>(this, node_.children, childShape_));
            return children_ != nullptr;
        };
        OnCompareProps = [this] {
            // The cast is unchecked, so this handler relies on being run for an object whose
            // Counterpart is set and is also a TestItem.
            auto* other = static_cast<TestItem*>(Counterpart);
            if (node_.value == "throw") throw std::runtime_error("the value cannot be read");
            // A true return means the values differ. "new" against "old" writes a change row with
            // property 201 under this object's OutputID. Changed is only ever raised here, so a
            // flag already set is kept.
            if (DataUtility().CompareProperty1(OutputID, 201, node_.value, other->node_.value, "", ""))
                Changed = true;
            return true;
        };
        // Fills the object's own row in the result file; the label is what the tests read back to
        // recognise it.
        OnInitDevRec = [this](TDataDeviceRec& rec) {
            rec.LabelText = node_.label;
            rec.DeviceAddress = static_cast<std::int32_t>(node_.key);
            return true;
        };
    }
    std::string_view ClassName() const override { return "TestItem"; }
    std::int64_t NodeKey() const { return node_.key; }

  private:
    const Node& node_;
    Shape childShape_;
    TArchitectureColl* children_ = nullptr;
};

void TestColl::SetKeys(Keys keys) {
    // The cast holds because Load puts nothing but TestItem objects into the collection.
    auto key = [](TArchitectureObject& m) { return static_cast<TestItem&>(m).NodeKey(); };
    if (keys == Keys::ByIndex)
        OnGetIndex = [key](TArchitectureObject& m) { return static_cast<std::int32_t>(key(m)); };
    if (keys == Keys::ByHash) OnGetHashIndex = key;
}

bool TestColl::Load() {
    // An array gets its size before the first Add. Hashed collections skip this, and so does
    // capacity 0, which lets a test reach the refusal of an unsized array.
    if (!Hashed && Capacity > 0 && !SetSize(Capacity)) return false;
    for (const Node& n : source_) {
        // The item's owner is the collection's owner, not the collection. Shape{} makes the levels
        // below plain arrays of 100 keyed by index, even when the top collection is hashed.
        auto item = std::make_unique<TestItem>(Owner, n, Shape{});
        // SetData loads the item's whole subtree before the item is added. A failure at any depth
        // returns false here, drops the unfinished item and ends the load.
        if (!item->SetData()) return false;
        if (!Add(std::move(item))) return false;
    }
    return true;
}

// A project-like root on each side that owns one collection of the top objects (the nodes are the
// caller's and must outlive the tree).
class TestRoot : public TArchitectureObject {
  public:
    TestRoot(std::uint8_t mode, const std::vector<Node>& top, Shape shape) : TArchitectureObject(nullptr) {
        SetSyncMode(mode);
        // `top` is captured by reference because the handler runs after the constructor has
        // returned; the shape is copied.
        OnInitialize = [this, &top, shape] {
            top_ = GetCollections()->Add(std::make_unique<TestColl>(this, top, shape));
            return top_ != nullptr;
        };
        OnInitDevRec = [](TDataDeviceRec& rec) {
            rec.RecordKind = 9;  // the project's own row is not this test's concern
            return true;
        };
    }
    // Not owned, and null until OnInitialize has run, so it is used only after SetData.
    TArchitectureColl* top_ = nullptr;
};

using Rows = std::vector<std::vector<db::Value>>;

class ArchitectureTest : public test::CompareTest {
  protected:
    ArchitectureTest() {
        // The path has to be in place before the file is created, and the file must exist before
        // it is opened. Resetting the ID counter makes the first object drawn get ID 1, on which
        // the expected rows depend.
        Values().OutputDBPath = temp / "compareoutput.mdb";
        EXPECT_TRUE(DataUtility().CreateOutputDB());
        EXPECT_TRUE(DataUtility().OpenOutputDB());
        EXPECT_TRUE(DataUtility().ResetBaseDevRecID());
    }

    // Loads both trees, pairs and compares them as the project driver does; false at the first failing
    // pass.
    bool Run(const std::vector<Node>& mine, const std::vector<Node>& theirs, Shape shape) {
        // Both trees stay in the fixture after the run so that a test can inspect their objects.
        // They refer to the caller's nodes, which must live as long as the trees are used.
        master = std::make_unique<TestRoot>(kSyncMaster, mine, shape);
        compare = std::make_unique<TestRoot>(kSyncCompare, theirs, shape);
        if (!master->SetData() || !compare->SetData()) return false;
        // The roots have no collection above them that could pair them, so they are linked by hand
        // in both directions and marked as paired. Syncopate on the master's top collection then
        // pairs the members.
        master->Counterpart = compare.get();
        compare->Counterpart = master.get();
        master->SyncState = compare->SyncState = kStatePaired;
        if (!master->top_->Syncopate()) return false;
        DataUtility().BeginPass();
        // The result is kept rather than returned at once, so that EndPass also closes a pass
        // whose comparison returned false.
        const bool ok = master->Compare();
        DataUtility().EndPass();
        return ok;
    }

    // Reads the complete result into memory, one vector of column values per row, so a test can
    // compare it with a literal table in one step.
    static Rows Select(const std::string& sql) {
        Rows rows;
        DataUtility().OutputDatabase()->ForEach(sql, {}, [&](db::DatabaseFile::Statement& st) {
            std::vector<db::Value> row;
            for (int i = 0; i < st.ColumnCount(); ++i) row.push_back(st.Column(i));
            rows.push_back(std::move(row));
        });
        return rows;
    }

    std::unique_ptr<TestRoot> master, compare;
};

const Shape kArray{false, Keys::ByIndex, 100};
// Capacity 0 because a hashed collection is not sized before loading.
const Shape kHashed{true, Keys::ByHash, 0};

TEST_F(ArchitectureTest, BothModesWriteAdditionsDeletionsAndChangesInTheirOrder) {
    for (const Shape& shape : {kArray, kHashed}) {
        // The file and the ID counter start afresh for each shape. Otherwise the second round
        // would find the first round's rows and continue its numbering, and the same expected IDs
        // could not serve both.
        DataUtility().CreateOutputDB();
        DataUtility().OpenOutputDB();
        DataUtility().ResetBaseDevRecID();
        // Key 1 is equal on both sides, key 2 differs in value, key 3 exists only here and key 4
        // only in the other tree, so one run covers the four outcomes.
        const std::vector<Node> mine = {{1, "same", "a", {}},
                                        {2, "changed", "new", {}},
                                        {3, "added", "a", {{1, "added child", "z", {}}}}};
        const std::vector<Node> theirs = {{1, "same", "a", {}},
                                          {2, "changed", "old", {}},
                                          {4, "deleted", "a", {{1, "deleted child", "w", {}}}}};
        ASSERT_TRUE(Run(mine, theirs, shape)) << testing::PrintToString(test::Events(log));
        // IDs in the order drawn: the root 1, "same" 2 (no row of its own), "changed" 3, "added" 4 before
        // its child 5;
        // the deletions last, from the master side's collection. An added or deleted object's subtree is
        // written before it.
        EXPECT_EQ(Select("SELECT ID, DifferenceType, LabelText FROM MekDevices ORDER BY rowid"),
                  (Rows{{3, 2, "changed"},
                        {5, 0, "added child"},
                        {4, 0, "added"},
                        {7, 1, "deleted child"},
                        {6, 1, "deleted"}}))
            << (shape.hashed ? "hashed" : "array");
        // The report's join: the change row belongs to the changed object's row.
        EXPECT_EQ(
            Select("SELECT A.ID, A.PropertyID, A.MasterValue, A.CompareValue, B.LabelText FROM MekChanges A, "
                   "MekDevices B WHERE A.DeviceID = B.ID"),
            (Rows{{1, 201, "new", "old", "changed"}}));
        // The trees refer to `mine` and `theirs`, which end with this loop round, so they are
        // released first.
        master.reset();
        compare.reset();
    }
    prompt.VerifyDone();
}

TEST_F(ArchitectureTest, PairedObjectsPairTheirChildCollectionsAndWriteTheirOwnRowLast) {
    // IDs are drawn on the way down: root 1, "changed" 2, "child same" 3, "child added" 4, "child
    // deleted" 5. Rows are written on the way back, so ID 2 comes last although it is the lowest
    // written.
    const std::vector<Node> mine = {
        {2, "changed", "new", {{1, "child same", "x", {}}, {2, "child added", "y", {}}}}};
    const std::vector<Node> theirs = {
        {2, "changed", "old", {{1, "child same", "x", {}}, {3, "child deleted", "w", {}}}}};
    ASSERT_TRUE(Run(mine, theirs, kArray));
    EXPECT_EQ(Select("SELECT ID, DifferenceType, LabelText FROM MekDevices ORDER BY rowid"),
              (Rows{{4, 0, "child added"}, {5, 1, "child deleted"}, {2, 2, "changed"}}));
    EXPECT_EQ(Select("SELECT ID, DeviceID FROM MekChanges"), (Rows{{1, 2}}));
    // A paired object whose subtree shows no difference drew an ID but wrote nothing.
    TArchitectureObject* same = master->top_->Item(2)->GetCollections()->Item(1)->Item(1);
    EXPECT_EQ(same->SyncState, kStatePaired);
    EXPECT_EQ(same->OutputID, 3);
    EXPECT_FALSE(same->Changed);
}

TEST_F(ArchitectureTest, DuplicateHashKeysPairOnlyTheFirstAndReportTheRestAsAdditionsOrDeletions) {
    // The first 7 on each side pair up, which leaves "mine 7b" as an addition; the first 8 on each
    // side pair up, which leaves "theirs 8b" as a deletion. The paired objects have different
    // labels but equal values, and labels are not compared, so they write nothing.
    const std::vector<Node> mine = {{7, "mine 7a", "v", {}}, {7, "mine 7b", "v", {}}, {8, "mine 8", "v", {}}};
    const std::vector<Node> theirs = {
        {7, "theirs 7", "v", {}}, {8, "theirs 8a", "v", {}}, {8, "theirs 8b", "v", {}}};
    ASSERT_TRUE(Run(mine, theirs, kHashed));
    EXPECT_EQ(Select("SELECT DifferenceType, LabelText FROM MekDevices ORDER BY rowid"),
              (Rows{{0, "mine 7b"}, {1, "theirs 8b"}}));
}

TEST_F(ArchitectureTest, KeysWithoutKeyEventsCountFromTheirMode) {
    // The nodes all carry key 0, so distinct keys after loading can only come from the
    // collection's own counting.
    const std::vector<Node> three = {{0, "a", "", {}}, {0, "b", "", {}}, {0, "c", "", {}}};
    for (const Shape& shape : {Shape{true, Keys::ByCount, 0}, Shape{false, Keys::ByCount, 0}}) {
        TestRoot root(kSyncMaster, three, shape);
        ASSERT_TRUE(root.SetData());
        std::vector<std::int64_t> keys;
        root.top_->ForEachMember([&](TArchitectureObject& m) {
            keys.push_back(m.Key);
            EXPECT_EQ(m.Containment, kContainmentMember);
            EXPECT_EQ(m.Collection, root.top_);
            return true;
        });
        EXPECT_EQ(keys,
                  shape.hashed ? (std::vector<std::int64_t>{0, 1, 2}) : (std::vector<std::int64_t>{1, 2, 3}));
        EXPECT_EQ(root.top_->GetCount(), 3);
        // Item looks a member up by its key. The last of the three has key 2 when hashed, counted
        // from 0, and key 3 in an array, counted from 1.
        EXPECT_EQ(root.top_->Item(shape.hashed ? 2 : 3)->Key, shape.hashed ? 2 : 3);
        EXPECT_EQ(root.top_->Item(17), nullptr);  // absent: no report
    }
    EXPECT_TRUE(test::Events(log).empty());
}

TEST_F(ArchitectureTest, AnUnsizedArrayRefusesIndexedMembersAndTheFailureUnwindsAsAChain) {
    // The messages run from the inside out: Add refuses key 1 because capacity 0 made Load skip
    // SetSize, then the root's SetData reports that its collections failed.
    prompt.ExpectMessage("Error #-1 has occurred in TArchitectureColl.Add:\r\nInvalid index obtained.");
    prompt.ExpectMessage(
        "Error #-1 has occurred in TArchitectureObject.SetData:\r\nError processing collections.");
    const std::vector<Node> one = {{1, "a", "", {}}};
    TestRoot root(kSyncMaster, one, Shape{false, Keys::ByIndex, 0});
    EXPECT_FALSE(root.SetData());
    prompt.VerifyDone();
}

TEST_F(ArchitectureTest, ACancelUnwindsEveryPassSilently) {
    std::vector<Node> many;
    for (int i = 1; i <= 20; ++i) many.push_back({i, "item", "v", {{1, "child", "c", {}}}});
    int pumped = 0;
    Library().SetMessagePump([&] {
        // The flag is raised at the fifth pump call, after work has begun. Twenty objects with a
        // child each leave plenty still to do at that point.
        if (++pumped == 5) Values().CompareCancelled = true;  // the user presses Cancel
    });
    EXPECT_FALSE(Run(many, many, kArray));
    EXPECT_TRUE(Values().CompareCancelled);
    EXPECT_TRUE(test::Events(log).empty());
    prompt.VerifyDone();  // nothing was shown
    // Pairing and comparing stop as well once cancelled.
    EXPECT_FALSE(master->Syncopate());
    EXPECT_FALSE(master->Compare());
    EXPECT_TRUE(Select("SELECT ID FROM MekDevices").empty());
}

TEST_F(ArchitectureTest, AnExceptionInAComparisonStopsThePass) {
    // The exception does not reach the test: the framework turns its text into this message and
    // the pass returns false.
    prompt.ExpectMessage(
        "Error #-1 has occurred in TArchitectureObject.LogChanges:\r\nthe value cannot be read");
    // The first pair throws before its values are compared. The second pair differs, "new" against
    // "old", and would write a change row if the pass went on, so an empty MekChanges shows that
    // it stopped.
    const std::vector<Node> mine = {{1, "first", "throw", {}}, {2, "later", "new", {}}};
    const std::vector<Node> theirs = {{1, "first", "old", {}}, {2, "later", "old", {}}};
    EXPECT_FALSE(Run(mine, theirs, kArray));
    EXPECT_TRUE(
        Select("SELECT ID FROM MekChanges").empty());  // the member after the failure was not compared
}

TEST_F(ArchitectureTest, AnObjectOnOneSideOnlyTakesItsWholeSubtreeWithItAndPairsNothingBelow) {
    const std::vector<Node> mine = {{1, "new", "", {{1, "a", "", {{1, "deep", "", {}}}}}}};
    // A named empty vector, because the tree keeps a reference to it after Run returns.
    const std::vector<Node> none;
    ASSERT_TRUE(Run(mine, none, kArray));
    TArchitectureObject* added = master->top_->Item(1);
    EXPECT_EQ(added->SyncState, kStateMasterOnly);
    EXPECT_EQ(added->Counterpart, nullptr);
    // The root draws ID 1, then "new" 2, "a" 3 and "deep" 4. Each subtree is written before its
    // owner, so the rows appear in reverse, deepest first.
    EXPECT_EQ(Select("SELECT ID, LabelText FROM MekDevices ORDER BY rowid"),
              (Rows{{4, "deep"}, {3, "a"}, {2, "new"}}));
}

}  // namespace
}  // namespace qor::compare
