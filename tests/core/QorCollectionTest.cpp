/*
 * Checks TQorCollection, a doubly linked list of items with optional unique keys, running entry
 * IDs and one cursor shared by walks and look-ups. Entries hold pointers to items, and an end
 * marker behind the last entry is where a finished walk stops. Adding an entry or finding one
 * moves the cursor, while a failed look-up leaves it in place. GetItem throws on failure, whereas
 * FindByKey and FindByPosition return null. Items are freed by ClearOwned, not by Clear, so the
 * tests can keep most of them on the stack.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/QorCollection.h"

namespace qor::core {
namespace {

// An item that reports its own destruction, to tell a freed item from a kept one.
struct Probe : TQorCollectionItem {
    // Without a counter the probe is a plain item whose destruction goes unrecorded.
    explicit Probe(int* destroyed = nullptr) : destroyed(destroyed) {}
    ~Probe() override {
        if (destroyed != nullptr) ++*destroyed;
    }
    // Not owned by the probe; the counter must outlive it, because the destructor writes to it.
    int* destroyed;
};

// Range errors are caught here too, since they derive from ECollectionError. An exception of
// another type passes through and fails the test, and the marker text shows that nothing was
// thrown.
std::string MessageOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const ECollectionError& e) {
        return e.what();
    }
    return "<no exception>";
}

// The items met by the usual walk: First; while not EOF: Current, Next.
std::vector<TQorCollectionItem*> Walk(TQorCollection& c) {
    // Walking uses the collection's own cursor, so afterwards it stands on the end marker and any
    // earlier position is lost.
    std::vector<TQorCollectionItem*> items;
    for (c.First(); !c.Eof(); c.Next()) items.push_back(c.Current());
    return items;
}

TEST(QorCollection, NewCollectionIsEmptyAndFindsNothing) {
    TQorCollection c;
    EXPECT_EQ(c.Count(), 0);
    EXPECT_TRUE(c.Empty());
    // Eof is already true before First is called, so a loop that tests it first is correct on an
    // empty collection.
    EXPECT_TRUE(c.Eof());
    EXPECT_EQ(c.Current(), nullptr);
    EXPECT_EQ(c.LastID(), 0);
    EXPECT_EQ(c.FirstMember(), nullptr);
    EXPECT_EQ(MessageOf([&] { c.GetItem(1); }), "Item not found in this collection.");
    EXPECT_EQ(MessageOf([&] { c.GetItem("A"); }), "Item not found in this collection.");
    // An empty collection answers "not found" before it looks at the kind of index.
    EXPECT_EQ(MessageOf([&] { c.GetItem(1.5); }), "Item not found in this collection.");
}

TEST(QorCollection, AddLinksEntriesInOrderAndMovesTheCursor) {
    TQorCollection c;
    Probe a, b, d;
    ASSERT_TRUE(c.Add(&a, false, "A"));
    EXPECT_EQ(c.Count(), 1);
    EXPECT_FALSE(c.Empty());
    EXPECT_EQ(a.Key(), "A");
    // The new entry becomes the current one, without a call to First.
    EXPECT_EQ(c.Cursor()->Item(), &a);
    EXPECT_EQ(c.Cursor()->ID(), 1);
    c.First();
    c.Next();
    EXPECT_TRUE(c.Eof());

    // This item is on the stack although it is entered as owned. That works as long as ClearOwned,
    // which would delete it, is not called on this collection.
    ASSERT_TRUE(c.Add(&b, true, ""));
    ASSERT_TRUE(c.Add(&d, false, "D"));
    EXPECT_EQ(Walk(c), (std::vector<TQorCollectionItem*>{&a, &b, &d}));
    // This relies on the walk in the line before, which left the cursor at the end.
    EXPECT_EQ(c.Cursor(), c.EndMarker());
    EXPECT_EQ(c.Current(), nullptr);

    // The links both ways and the end marker's place.
    TQorCollectionMember* first = c.FirstMember();
    TQorCollectionMember* last = c.LastMember();
    // The chain is not circular: it ends in null before the first entry and after the end marker.
    EXPECT_EQ(first->Previous(), nullptr);
    EXPECT_EQ(first->Next()->Next(), last);
    EXPECT_EQ(last->Previous()->Previous(), first);
    EXPECT_EQ(last->Next(), c.EndMarker());
    EXPECT_EQ(c.EndMarker()->Previous(), last);
    EXPECT_EQ(c.EndMarker()->Next(), nullptr);
    EXPECT_TRUE(c.EndMarker()->IsEndMarker());
    EXPECT_EQ(c.EndMarker()->Item(), nullptr);
    EXPECT_EQ(first->Next()->ID(), 2);
    EXPECT_TRUE(first->Next()->Owned());
    EXPECT_EQ(last->Owner(), &c);
}

TEST(QorCollection, NextOnTheEndMarkerStaysThere) {
    TQorCollection c;
    Probe a;
    c.Add(&a, false, "");
    c.First();
    c.Next();
    // The second call starts on the end marker, whose own Next is null; the cursor must not follow
    // that link.
    c.Next();
    EXPECT_EQ(c.Cursor(), c.EndMarker());
    EXPECT_TRUE(c.Eof());
}

TEST(QorCollection, DuplicateKeyIsARangeErrorAndChangesNothing) {
    TQorCollection c;
    Probe a, b;
    c.Add(&a, false, "Loop 1");
    // The exception is caught by hand because its exact type matters here, not just its text.
    try {
        c.Add(&b, false, "Loop 1");
        FAIL() << "no exception";
    } catch (const ECollectionRangeError& e) {
        EXPECT_STREQ(e.what(), "The key 'Loop 1' is already in use in this collection.");
    }
    EXPECT_EQ(c.Count(), 1);
    // The refused entry uses up no ID, and the key is not written to the item either.
    EXPECT_EQ(c.LastID(), 1);
    EXPECT_EQ(c.Cursor()->Item(), &a);
    EXPECT_EQ(b.Key(), "");
}

TEST(QorCollection, KeysAreExactAndOnlyNonEmptyKeysAreUnique) {
    TQorCollection c;
    Probe a, b, d, e;
    EXPECT_TRUE(c.Add(&a, false, "Abc"));
    EXPECT_TRUE(c.Add(&b, false, "ABC"));
    EXPECT_TRUE(c.Add(&d, false, ""));
    EXPECT_TRUE(c.Add(&e, false, ""));
    // The same object may stand in the list twice under different keys.
    EXPECT_TRUE(c.Add(&a, false, "Abc "));
    EXPECT_EQ(c.Count(), 5);
    // The item remembers the key of its latest entry, but the entry "Abc" still exists and is
    // still found by that key.
    EXPECT_EQ(a.Key(), "Abc ");

    EXPECT_TRUE(c.KeyExists("Abc"));
    EXPECT_TRUE(c.KeyExists("ABC"));
    EXPECT_FALSE(c.KeyExists("abc"));
    EXPECT_FALSE(c.KeyExists(" Abc"));
    EXPECT_FALSE(c.KeyExists(""));
    EXPECT_EQ(c.GetItem("ABC"), &b);
    EXPECT_EQ(c.GetItem(std::string("Abc")), &a);
}

// The collection has two entries, so the valid positions are 1 and 2. Plain int and string indexes
// are accepted; another type is an invalid index even when its value would fit, as with the 64-bit
// 1. A well-formed key that is missing gets the other message.
TEST(QorCollection, BadIndexesRaiseTheirMessages) {
    TQorCollection c;
    Probe a, b;
    c.Add(&a, false, "A");
    c.Add(&b, false, "B");
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"position 0", [&] { c.GetItem(0); }, "Invalid index."},
        {"position -1", [&] { c.GetItem(-1); }, "Invalid index."},
        {"position Count + 1", [&] { c.GetItem(3); }, "Invalid index."},
        {"empty key", [&] { c.GetItem(""); }, "Invalid index."},
        {"floating point", [&] { c.GetItem(1.0); }, "Invalid index."},
        {"64-bit integer", [&] { c.GetItem(std::int64_t{1}); }, "Invalid index."},
        {"16-bit integer", [&] { c.GetItem(std::int16_t{1}); }, "Invalid index."},
        {"null", [&] { c.GetItem(nullptr); }, "Invalid index."},
        {"missing key", [&] { c.GetItem("C"); }, "Item not found in this collection."},
        {"key in other case", [&] { c.GetItem("a"); }, "Item not found in this collection."},
    };
    for (const Case& k : cases) EXPECT_EQ(MessageOf(k.call), k.message) << k.what;
}

TEST(QorCollection, LookUpsMoveTheCursorOnlyWhenTheyFind) {
    TQorCollection c;
    Probe a, b, d;
    c.Add(&a, false, "A");
    c.Add(&b, false, "");
    c.Add(&d, false, "D");

    // Positions count from 1.
    EXPECT_EQ(c.GetItem(2), &b);
    EXPECT_EQ(c.Cursor()->Item(), &b);
    EXPECT_EQ(c.FindByKey("A"), &a);
    EXPECT_EQ(c.Current(), &a);
    EXPECT_EQ(c.FindByKey("nope"), nullptr);
    EXPECT_EQ(c.FindByKey(""), nullptr);
    // The two failed searches leave the cursor on the entry found before them.
    EXPECT_EQ(c.Current(), &a);
    EXPECT_EQ(c.FindByPosition(3), &d);
    EXPECT_EQ(c.FindByPosition(4), nullptr);
    EXPECT_EQ(c.FindByPosition(0), nullptr);
    EXPECT_EQ(c.Current(), &d);
    // A walk goes on from where a look-up left the cursor.
    c.GetItem("A");
    c.Next();
    EXPECT_EQ(c.Current(), &b);
}

TEST(QorCollection, ClearKeepsItemsAndSequenceNumbers) {
    // Declared ahead of the probes so that it is destroyed after them and their destructors can
    // still count.
    int destroyed = 0;
    Probe a(&destroyed), b(&destroyed), d(&destroyed), e(&destroyed);
    TQorCollection c;
    c.Add(&a, true, "A");
    c.Add(&b, false, "B");
    c.Add(&d, false, "");
    c.Clear();
    EXPECT_EQ(c.Count(), 0);
    EXPECT_TRUE(c.Empty());
    EXPECT_EQ(c.Cursor(), nullptr);
    EXPECT_EQ(c.FirstMember(), nullptr);
    EXPECT_EQ(c.LastMember(), nullptr);
    EXPECT_EQ(c.EndMarker()->Previous(), nullptr);
    // Not even the item entered as owned is freed; Clear drops the entries and nothing else.
    EXPECT_EQ(destroyed, 0);
    EXPECT_FALSE(c.KeyExists("A"));

    ASSERT_TRUE(c.Add(&e, false, "A"));
    // IDs go on across Clear: three entries had 1 to 3, so the next one gets 4, although it stands
    // at position 1.
    EXPECT_EQ(c.Cursor()->ID(), 4);
    EXPECT_EQ(c.LastID(), 4);
    EXPECT_EQ(Walk(c), std::vector<TQorCollectionItem*>{&e});
}

TEST(QorCollection, ClearOwnedFreesOwnedItemsOnce) {
    int destroyed = 0;
    Probe kept(&destroyed);
    // These two come from the heap because ClearOwned deletes them; the kept one may live on the
    // stack.
    auto* owned = new Probe(&destroyed);
    auto* twice = new Probe(&destroyed);
    TQorCollection c;
    c.Add(owned, true, "1");
    c.Add(&kept, false, "2");
    c.Add(twice, true, "3");
    c.Add(twice, true, "4");
    c.ClearOwned();
    // One for the first item and one for the item entered twice. Deleting per entry would free
    // that second item two times.
    EXPECT_EQ(destroyed, 2);
    EXPECT_TRUE(c.Empty());
}

TEST(QorCollection, NullItemIsRefusedWithoutAnEntry) {
    TQorCollection c;
    // A null item is reported by the return value, not by an exception, and neither an ID nor the
    // key is used up.
    EXPECT_FALSE(c.Add(nullptr, false, "A"));
    EXPECT_EQ(c.Count(), 0);
    EXPECT_EQ(c.LastID(), 0);
    EXPECT_FALSE(c.KeyExists("A"));
}

TEST(QorCollection, EntryWithoutCollectionIsARangeError) {
    try {
        // An entry cannot exist without a collection, so the constructor itself throws.
        TQorCollectionMember m(nullptr);
        FAIL() << "no exception";
    } catch (const ECollectionRangeError& e) {
        EXPECT_STREQ(e.what(), "Invalid Parent assignment.");
    }
}

TEST(QorCollection, ManyKeyedItemsKeepOrderPositionsAndKeys) {
    constexpr int kItems = 20000;
    // The vector gets its full size at once, so the addresses handed to the collection do not
    // change.
    std::vector<Probe> items(kItems);
    TQorCollection c;
    for (int i = 0; i < kItems; ++i) ASSERT_TRUE(c.Add(&items[i], false, "K" + std::to_string(i)));
    ASSERT_EQ(c.Count(), kItems);
    // The step samples 21 items from 0 to 19940. Item 997 is at position 998 with key "K997" and,
    // as nothing was removed, also has ID 998.
    for (int i = 0; i < kItems; i += 997) {
        EXPECT_EQ(c.GetItem(i + 1), &items[i]);
        EXPECT_EQ(c.GetItem("K" + std::to_string(i)), &items[i]);
        EXPECT_EQ(c.Cursor()->ID(), i + 1);
    }
    EXPECT_EQ(MessageOf([&] { c.Add(&items[0], false, "K19999"); }),
              "The key 'K19999' is already in use in this collection.");
    EXPECT_EQ(Walk(c).size(), static_cast<std::size_t>(kItems));
}

}  // namespace
}  // namespace qor::core
