// The object array and the hash table.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "compare/engine/HashTable.h"
#include "compare/engine/ObjectArray.h"

namespace qor::compare {
namespace {

// Tests two containers that treat ownership differently: TObjectArray owns the items in its slots,
// which are numbered from 1, while THashTable is given plain pointers to items that the test keeps
// alive. Item makes ownership visible by counting its destructions in a counter the test supplies.
// RaisedBy turns the array's range error into its text, so that the wording can be compared
// exactly.
struct Item {
    // The counter is borrowed and has to outlive the item; with null, the destruction is not
    // counted.
    explicit Item(int v, int* destroyed = nullptr) : value(v), gone(destroyed) {}
    ~Item() {
        if (gone) ++*gone;
    }
    int value;
    int* gone;
};

// Only the array's own error is caught, so another exception would fail the test by itself. A call
// that raises nothing gives a text that matches no expected message.
std::string RaisedBy(const std::function<void()>& f) {
    try {
        f();
    } catch (const EObjectArrayError& e) {
        return e.what();
    }
    return "(nothing raised)";
}

TEST(ObjectArray, RangeErrorsCarryTheExactWrappedTextWithLineFeedBeforeCarriageReturn) {
    TObjectArray<Item> a;
    EXPECT_EQ(a.GetCount(), 0);
    // The highest index of an empty array is 0, below the lowest valid index of 1. That is why the
    // message below gives the range as 1 to 0 and refuses even index 1.
    EXPECT_EQ(a.GetMaxIndex(), 0);
    const std::string range = "The index specified (1) is outside of \n\rthe current array range (1 to 0).";
    EXPECT_EQ(RaisedBy([&] { a.GetObject(1); }), "Error in TObjectArray.GetObject: \n\r" + range);
    EXPECT_EQ(RaisedBy([&] { a.SetObject(1, std::make_unique<Item>(1)); }),
              "Error in TObjectArray.SetObject: \n\r" + range);
    a.SetSize(3);
    EXPECT_EQ(
        RaisedBy([&] { a.GetObject(0); }),
        "Error in TObjectArray.GetObject: \n\rThe index specified (0) is outside of \n\rthe current array "
        "range (1 to 3).");
    EXPECT_EQ(RaisedBy([&] { a.GetObject(-5); }).find("(-5)") != std::string::npos, true);
}

TEST(ObjectArray, SlotsKeepTheHighestEverAssignedAndOwnWhatTheyHold) {
    int destroyed = 0;
    std::unique_ptr<Item> taken;
    {
        TObjectArray<Item> a;
        a.SetSize(3);
        a.SetObject(2, std::make_unique<Item>(20, &destroyed));
        EXPECT_EQ(a.GetCount(), 3);
        EXPECT_EQ(a.HighestAssigned(), 2);
        EXPECT_EQ(a.GetObject(1), nullptr);
        EXPECT_EQ(a.GetObject(2)->value, 20);
        a.SetObject(2, nullptr);  // empties the slot; the mark stays
        EXPECT_EQ(destroyed, 1);
        EXPECT_EQ(a.GetObject(2), nullptr);
        EXPECT_EQ(a.HighestAssigned(), 2);
        a.SetObject(3, std::make_unique<Item>(30, &destroyed));
        a.SetObject(1, std::make_unique<Item>(10, &destroyed));
        // Take hands ownership to the caller and empties the slot. The count therefore ends at 2,
        // for items 20 and 30, while item 10 outlives the array.
        taken = a.Take(1);
        EXPECT_EQ(taken->value, 10);
        EXPECT_EQ(a.GetObject(1), nullptr);
    }
    EXPECT_EQ(destroyed, 2);  // the one still held went with the array; the taken one is ours
    EXPECT_EQ(taken->value, 10);
}

TEST(HashTable, BucketsKeepInsertionOrderDuplicatesAndTheCursor) {
    THashTable<Item> t;
    Item five(5), twentyFive(25), sevenA(7), sevenB(7);
    EXPECT_EQ(t.Add(&five, 5), 5);
    // A new table has 20 buckets, and Add returns the bucket used: 25 modulo 20 is 5, the same
    // bucket as key 5.
    EXPECT_EQ(t.Add(&twentyFive, 25), 5);
    EXPECT_EQ(t.GetBucketCount(5), 2);
    EXPECT_EQ(t.ItemAt(5, 0), &five);
    EXPECT_EQ(t.ItemAt(5, 1), &twentyFive);
    EXPECT_EQ(t.FindFirst(25), &twentyFive);  // passes over key 5 in the same bucket
    t.Add(&sevenA, 7);
    t.Add(&sevenB, 7);
    EXPECT_EQ(t.FindFirst(7), &sevenA);
    // FindNext goes on from where FindFirst stopped and gives null after the last duplicate.
    EXPECT_EQ(t.FindNext(7), &sevenB);
    EXPECT_EQ(t.FindNext(7), nullptr);
    // Two lookups in a row give the same item, because Lookup starts at the front each time and
    // does not step on as FindNext does.
    EXPECT_EQ(t.Lookup(7), &sevenA);
    EXPECT_EQ(t.Lookup(7), &sevenA);
    EXPECT_EQ(t.Count(), 4);
    // Entries pin the bucket count.
    t.SetBucketCount(3);
    // The four entries were placed by key modulo 20, so a new count would send searches to other
    // buckets. The request is ignored until Clear has emptied the table.
    EXPECT_EQ(t.BucketCount(), 20);
    EXPECT_TRUE(t.Clear());
    t.SetBucketCount(3);
    EXPECT_EQ(t.BucketCount(), 3);
}

TEST(HashTable, EdgePositionsAndNegativeKeysStayInsideTheTable) {
    THashTable<Item> t;
    Item minus(-3), big(1), huge(2);
    struct Case {
        std::int64_t key;
        std::int32_t bucket;
    };
    // The remainder is brought into the range 0 to 19 for negative keys too: -3 gives 17, and
    // -32767 leaves -7, which becomes 13. The key of 2 to the power 40 leaves 16.
    for (const Case& c : std::vector<Case>{{-3, 17}, {-20, 0}, {-32767, 13}, {std::int64_t{1} << 40, 16}})
        EXPECT_EQ(t.HashKey(c.key), c.bucket) << c.key;
    t.Add(&minus, -3);
    t.Add(&big, std::int64_t{1} << 40);
    t.Add(&huge, (std::int64_t{1} << 40) + 20);  // same low bits, other high half
    EXPECT_EQ(t.FindFirst(-3), &minus);
    // Both large keys fall into bucket 16, so the search has to compare whole 64-bit keys to pass
    // over the first and reach the second.
    EXPECT_EQ(t.FindFirst((std::int64_t{1} << 40) + 20), &huge);
    // Buckets run from 0 to 19 and positions count from 0. Bucket 17 holds one item, so position 1
    // is already past its end. Such requests give null, where the object array raises an error.
    for (auto [b, p] : std::vector<std::pair<int, int>>{{-1, 0}, {0, -1}, {20, 0}, {17, 1}})
        EXPECT_EQ(t.ItemAt(b, p), nullptr) << b << "," << p;
    EXPECT_EQ(t.GetBucketCount(-1), 0);
    EXPECT_EQ(t.GetBucketCount(20), 0);
}

}  // namespace
}  // namespace qor::compare
