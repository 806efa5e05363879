/*
 * Builds small trees of persistent items and collections and checks which handlers run, in what
 * order, and where the modified and deleted marks end up. Most tests make a Tree whose objects
 * append to one shared log, set some marks, run one operation and compare the whole list of lines.
 * Marks run upwards through the parents while Load and Save work downwards, so a save finds a
 * changed object only through marked ancestors. DbNodeTest repeats the operations with handlers
 * that work on rows of a table file, so order and failures show in the table.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/PersistentTree.h"
#include "platform/db/Session.h"
#include "platform/db/Table.h"
#include "platform/db/TableFile.h"
#include "support/TempDir.h"

namespace qor::core {
namespace {

// Each object of the tree writes what its handlers do into one shared log.
struct Log {
    // Lines stand in call order and are compared as a whole, so an extra call fails a test just as
    // a missing or misplaced one does.
    std::vector<std::string> lines;
};

// The handlers keep a reference to the log but their own copy of the name, so the log has to
// outlive the item while the name may be a temporary.
void Bind(TQorPersistentItem& item, Log& log, const std::string& name) {
    item.OnLoad = [&log, name] { log.lines.push_back("load " + name); };
    item.OnSave = [&log, name] { log.lines.push_back("save " + name); };
    item.OnDelete = [&log, name] { log.lines.push_back("delete " + name); };
    item.OnModifiedChange = [&log, name](bool v) { log.lines.push_back(name + (v ? " +mod" : " -mod")); };
}

void Bind(TQorPersistentCollection& coll, Log& log, const std::string& name) {
    coll.OnLoad = [&log, name] { log.lines.push_back("load " + name); };
    coll.OnSave = [&log, name] { log.lines.push_back("save " + name); };
    coll.OnDelete = [&log, name] { log.lines.push_back("delete " + name); };
    coll.OnModifiedChange = [&log, name](bool v) { log.lines.push_back(name + (v ? " +mod" : " -mod")); };
}

// market (root item)
//   languages (child collection of market)
//     english (item of languages)
//       glyph (child item of english)
//   lcd (child item of market)
struct Tree {
    // Members are built from top to bottom and destroyed in reverse. Each object thus gets the
    // address of a parent that already exists, and the log, being first, outlives the handlers
    // that refer to it.
    Log log;
    TQorPersistentItem market;
    TQorPersistentCollection languages{&market};
    TQorPersistentItem english{&languages};
    TQorPersistentItem glyph{&english};
    TQorPersistentItem lcd{&market};

    Tree() {
        market.GetChildCollections()->AddCollection(&languages, false, "Languages");
        market.GetChildItems()->Add(&lcd, false, "");
        EXPECT_TRUE(languages.AddItem(&english, false, "EN"));
        english.GetChildItems()->Add(&glyph, false, "");
        // Handlers are bound only after the tree is joined, because adding an object can mark it
        // and its parents as modified, which would leave lines in the log.
        Bind(market, log, "market");
        Bind(languages, log, "languages");
        Bind(english, log, "english");
        Bind(glyph, log, "glyph");
        Bind(lcd, log, "lcd");
        // Removes the marks left by the adding. StoreModified neither calls the change handler nor
        // touches the parents, so a test starts with an unmarked tree and an empty log.
        for (auto* i : {&market, &english, &glyph, &lcd}) i->StoreModified(false);
        languages.StoreModified(false);
    }
    void ClearLog() { log.lines.clear(); }
};

using Lines = std::vector<std::string>;

TEST(QorPersistent, ParentsAndRootsFollowHowObjectsWereMade) {
    Tree t;
    EXPECT_EQ(t.market.ParentKind(), TParentKind::None);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(t.market.Root()));
    EXPECT_EQ(t.languages.OwnerItem(), &t.market);
    EXPECT_EQ(t.languages.Root(), TQorPersistentRoot(&t.market));
    EXPECT_EQ(t.english.ParentKind(), TParentKind::Collection);
    EXPECT_EQ(t.english.ParentCollection(), &t.languages);
    EXPECT_EQ(t.english.Root(), TQorPersistentRoot(&t.market));
    EXPECT_EQ(t.glyph.ParentKind(), TParentKind::Item);
    EXPECT_EQ(t.glyph.ParentItem(), &t.english);
    EXPECT_EQ(t.glyph.Root(), TQorPersistentRoot(&t.market));
    // An item built without a parent argument starts with cascade on, one built under another item
    // with cascade off. The load tests depend on this difference.
    EXPECT_TRUE(t.market.Cascade());
    EXPECT_FALSE(t.glyph.Cascade());
    // A collection without owner is the root of what it takes in.
    TQorPersistentCollection loose;
    TQorPersistentItem member;
    loose.AddItem(&member, false, "");
    EXPECT_EQ(member.Root(), TQorPersistentRoot(&loose));
}

TEST(QorPersistent, ModifiedMarkRunsUpToTheRootAndClearingStaysLocal) {
    Tree t;
    t.glyph.SetModified(true);
    EXPECT_TRUE(t.glyph.Modified());
    EXPECT_TRUE(t.english.Modified());
    EXPECT_TRUE(t.languages.Modified());
    EXPECT_TRUE(t.market.Modified());
    EXPECT_FALSE(t.lcd.Modified());
    EXPECT_EQ(t.log.lines, (Lines{"glyph +mod", "english +mod", "languages +mod", "market +mod"}));

    t.ClearLog();
    t.glyph.SetModified(false);
    EXPECT_FALSE(t.glyph.Modified());
    EXPECT_TRUE(t.english.Modified());
    EXPECT_TRUE(t.market.Modified());
    EXPECT_EQ(t.log.lines, Lines{"glyph -mod"});
}

TEST(QorPersistent, HandlerFiresOnChangeOnlyButTrueAlwaysPropagates) {
    Tree t;
    t.english.SetModified(true);
    t.market.StoreModified(false);  // as a save of the root alone would leave it
    t.ClearLog();
    // The mark has to run on past objects that are already marked. If it stopped at english, the
    // market would stay unmarked and a save from the root would skip the whole branch.
    t.english.SetModified(true);
    EXPECT_TRUE(t.market.Modified());
    // english did not change; languages did not change; the market did.
    EXPECT_EQ(t.log.lines, Lines{"market +mod"});
}

TEST(QorPersistent, LoadDescendsOnlyWithCascadeAndClearsMarks) {
    Tree t;
    t.glyph.SetModified(true);
    t.ClearLog();
    ASSERT_TRUE(t.market.Load());
    // The collection visits its items (no shared tables); english, made in a collection, takes the
    // collection's cascade and so loads glyph too; the item's own clearing calls no handler.
    EXPECT_EQ(t.log.lines, (Lines{"load market", "load languages", "load english", "load glyph",
                                  "languages -mod", "load lcd"}));
    EXPECT_FALSE(t.market.Modified());
    EXPECT_FALSE(t.languages.Modified());
    EXPECT_FALSE(t.english.Modified());
    EXPECT_FALSE(t.glyph.Modified());
}

TEST(QorPersistent, ChildMadeItemLoadsItsChildrenOnlyOnceCascadeIsSet) {
    Log log;
    TQorPersistentItem parent;
    TQorPersistentItem child(&parent);
    TQorPersistentItem grandchild(&child);
    child.GetChildItems()->Add(&grandchild, false, "");
    Bind(child, log, "child");
    Bind(grandchild, log, "grandchild");
    ASSERT_TRUE(child.Load());
    EXPECT_EQ(log.lines, Lines{"load child"});
    log.lines.clear();
    child.SetCascade(true);
    ASSERT_TRUE(child.Load());
    EXPECT_EQ(log.lines, (Lines{"load child", "load grandchild"}));
}

TEST(QorPersistent, CollectionWithSharedTablesDoesNotVisitItsItems) {
    Tree t;
    TPersistantTables tables;
    // Setting shared tables is what keeps the load from going on to english; without them the same
    // collection visits it.
    t.languages.SetTables(&tables);
    t.languages.SetModified(true);
    t.ClearLog();
    ASSERT_TRUE(t.languages.Load());
    EXPECT_EQ(t.log.lines, (Lines{"load languages", "languages -mod"}));
}

TEST(QorPersistent, SaveWritesModifiedBranchesChildrenFirst) {
    Tree t;
    t.glyph.SetModified(true);
    t.ClearLog();
    ASSERT_TRUE(t.market.Save());
    // A handler runs only after those of the objects below it, so the root is written last. lcd
    // carries no mark and is skipped. The marks are cleared without calling the change handlers,
    // so no "-mod" lines appear.
    EXPECT_EQ(t.log.lines, (Lines{"save glyph", "save english", "save languages", "save market"}));
    for (auto* i : {&t.market, &t.english, &t.glyph}) EXPECT_FALSE(i->Modified());
    EXPECT_FALSE(t.languages.Modified());

    // Nothing marked: nothing written.
    t.ClearLog();
    ASSERT_TRUE(t.market.Save());
    EXPECT_TRUE(t.log.lines.empty());
}

TEST(QorPersistent, SaveOfAnUnmodifiedRootIgnoresMarksSetDirectlyBelow) {
    Tree t;
    // StoreModified sets the bare mark without telling the parents. Save starts at an unmarked
    // market, so it returns true without reaching glyph, whose mark stays.
    t.glyph.StoreModified(true);
    ASSERT_TRUE(t.market.Save());
    EXPECT_TRUE(t.log.lines.empty());
    EXPECT_TRUE(t.glyph.Modified());
}

TEST(QorPersistent, DeleteMarksTheSubtreeAndSaveCallsDeleteHandlersChildrenFirst) {
    Tree t;
    ASSERT_TRUE(t.english.Delete());
    EXPECT_TRUE(t.english.Deleted());
    EXPECT_TRUE(t.glyph.Deleted());
    EXPECT_TRUE(t.market.Modified());
    t.ClearLog();
    ASSERT_TRUE(t.market.Save());
    // Deleted objects get their delete handler in place of the save handler. languages and market
    // are only modified, so they are saved as usual.
    EXPECT_EQ(t.log.lines, (Lines{"delete glyph", "delete english", "save languages", "save market"}));

    // A deleted collection calls its own delete handler after its items'.
    Tree u;
    ASSERT_TRUE(u.languages.Delete());
    u.ClearLog();
    ASSERT_TRUE(u.market.Save());
    EXPECT_EQ(u.log.lines, (Lines{"delete glyph", "delete english", "delete languages", "save market"}));
}

TEST(QorPersistent, DeletingAnEmptyCollectionLeavesItUnmodified) {
    Log log;
    TQorPersistentCollection empty;
    Bind(empty, log, "empty");
    ASSERT_TRUE(empty.Delete());
    EXPECT_TRUE(empty.Deleted());
    // Save goes by the modified mark, not by the deleted one. With no items to delete the
    // collection stays unmodified, so its own delete handler is not called either.
    EXPECT_FALSE(empty.Modified());
    ASSERT_TRUE(empty.Save());
    EXPECT_TRUE(log.lines.empty());
}

TEST(QorPersistent, FailingChildStopsTheSaveAndKeepsTheMarksForARetry) {
    Tree t;
    bool fail = true;
    t.glyph.OnSave = [&] {
        if (fail) throw std::runtime_error("disk full");
        t.log.lines.push_back("save glyph");
    };
    t.glyph.SetModified(true);
    t.ClearLog();
    // Save turns the exception into false. glyph comes first in the order, so its failure stops
    // english, languages and market before any of them is written or loses its mark.
    EXPECT_FALSE(t.market.Save());
    EXPECT_TRUE(t.log.lines.empty());
    for (auto* i : {&t.market, &t.english, &t.glyph}) EXPECT_TRUE(i->Modified());
    EXPECT_TRUE(t.languages.Modified());

    // No mark is set again here: those left from the failed save lead the retry down to glyph.
    fail = false;
    EXPECT_TRUE(t.market.Save());
    EXPECT_EQ(t.log.lines, (Lines{"save glyph", "save english", "save languages", "save market"}));
}

TEST(QorPersistent, FailingLoadGivesFalseAndKeepsTheMark) {
    TQorPersistentItem item;
    item.SetModified(true);
    item.OnLoad = [] { throw std::runtime_error("no table"); };
    EXPECT_FALSE(item.Load());
    EXPECT_TRUE(item.Modified());

    TQorPersistentCollection coll;
    coll.SetModified(true);
    coll.OnLoad = [] { throw std::runtime_error("no table"); };
    EXPECT_FALSE(coll.Load());
    EXPECT_TRUE(coll.Modified());
}

TEST(QorPersistent, AddItemGivesTemporaryIDsAndParentsEvenOnADuplicateKey) {
    TQorPersistentItem owner;
    TQorPersistentCollection coll(&owner);
    coll.SetCascade(false);
    TQorPersistentItem a, b, stored, c, dup;
    stored.SetID(7);
    ASSERT_TRUE(coll.AddItem(&a, false, "A"));
    ASSERT_TRUE(coll.AddItem(&stored, false, "S"));
    ASSERT_TRUE(coll.AddItem(&b, false, "B"));
    ASSERT_TRUE(coll.AddItem(&c, false, ""));
    // Objects without an ID get numbers counting down from -1 in the order they are added. stored
    // keeps its own ID 7 and uses up no number, so b, although added third, gets -2.
    EXPECT_EQ(a.ID(), -1);
    EXPECT_EQ(b.ID(), -2);
    EXPECT_EQ(c.ID(), -3);
    EXPECT_EQ(stored.ID(), 7);
    EXPECT_FALSE(a.Cascade());
    EXPECT_TRUE(owner.Modified());

    owner.StoreModified(false);
    coll.StoreModified(false);
    EXPECT_FALSE(coll.AddItem(&dup, false, "A"));
    EXPECT_EQ(coll.Count(), 4);
    // The refused item is not counted, yet it has used up the number -4, is marked and has the
    // collection as its parent. Only its entry in the collection is missing.
    EXPECT_EQ(dup.ID(), -4);
    EXPECT_TRUE(dup.Modified());
    EXPECT_EQ(dup.ParentCollection(), &coll);
    EXPECT_TRUE(coll.Modified());
    EXPECT_TRUE(owner.Modified());
}

TEST(QorPersistent, ChildCollectionListRefusesADuplicateKey) {
    TQorPersistentItem owner;
    TQorPersistentCollection first(&owner), second(&owner);
    TQorPersistentCollsColl* list = owner.GetChildCollections();
    EXPECT_EQ(list, owner.GetChildCollections());
    EXPECT_TRUE(list->AddCollection(&first, false, "LCD"));
    EXPECT_FALSE(list->AddCollection(&second, false, "LCD"));
    EXPECT_EQ(list->Count(), 1);
    EXPECT_EQ(static_cast<TQorPersistentCollsItem*>(list->GetItem("LCD"))->Collection, &first);
}

// Objects that keep their rows in a table through the engine: a named set owning named members, every
// object one row of NODE.DB keyed by "ID".
class DbNodeTest : public ::testing::Test {
  protected:
    struct Node : TQorPersistentItem {
        Node(DbNodeTest& test, std::int32_t id, std::string label, TQorPersistentItem* parent)
            : TQorPersistentItem(parent), label(std::move(label)) {
            SetID(id);
            if (parent == nullptr) SetCascade(true);  // a root loads its members, as one made by Create
            // The handlers capture this, so a Node must stay where it was built. Inside them the
            // bare name label would mean the constructor's parameter, which has already been moved
            // from, hence this->label.
            OnSave = [this, &test] { test.WriteRow(ID(), this->label); };
            OnDelete = [this, &test] { test.DeleteRow(ID()); };
            OnLoad = [this, &test] { this->label = test.ReadRow(ID()); };
        }
        std::string label;
    };

    void SetUp() override {
        db::TableDef def;
        def.name = "NODE.DB";
        def.fields = {db::MakeField("ID", db::FieldType::Long, 0, true), db::Alpha("Label", 8)};
        def.primaryKey = {"ID"};
        db::CreateTableFile(dir / "NODE.DB", def);
        session.SetAlias("TAV_TEST", dir.Path());
    }

    // Updates the row with this ID or adds it, so saving twice leaves one row. Post comes last:
    // when the label is refused, the exception leaves before it and passes through OnSave into
    // Save, which gives false.
    void WriteRow(std::int32_t id, const std::string& label) {
        db::Table t("TAV_TEST", "NODE.DB", session);
        t.Open();
        if (t.FindKey({id})) {
            t.Edit();
        } else {
            t.Append();
            t.FieldByName("ID").SetAsInteger(id);
        }
        t.FieldByName("Label").SetAsString(label);  // a label beyond 8 characters is refused here
        t.Post();
    }
    void DeleteRow(std::int32_t id) {
        db::Table t("TAV_TEST", "NODE.DB", session);
        t.Open();
        if (t.FindKey({id})) t.Delete();
    }
    std::string ReadRow(std::int32_t id) {
        db::Table t("TAV_TEST", "NODE.DB", session);
        t.Open();
        return t.FindKey({id}) ? t.FieldByName("Label").AsString() : std::string();
    }
    std::vector<std::string> Rows() {
        db::Table t("TAV_TEST", "NODE.DB", session);
        t.Open();
        std::vector<std::string> rows;
        // Gives rows such as "2 A". They come out by ID and not in order of writing: the set is
        // saved after its members and still appears first.
        for (t.First(); !t.Eof(); t.Next()) {
            rows.push_back(std::to_string(t.FieldByName("ID").AsInteger()) + " " +
                           t.FieldByName("Label").AsString());
        }
        return rows;
    }

    qor::test::TempDir dir;
    db::Session session;
};

TEST_F(DbNodeTest, RowsFollowSaveDeleteAndLoadOfTheTree) {
    Node set(*this, 1, "SET", nullptr);
    Node a(*this, 2, "A", &set), b(*this, 3, "B", &set);
    set.GetChildItems()->Add(&a, false, "");
    set.GetChildItems()->Add(&b, false, "");
    for (Node* n : {&a, &b}) n->SetModified(true);
    ASSERT_TRUE(set.Save());
    EXPECT_EQ(Rows(), (Lines{"1 SET", "2 A", "3 B"}));

    // A member the table refuses: the set stays unwritten and marked until the member is fixed.
    b.label = "TOO LONG A LABEL";
    // Changing a label marks nothing by itself. This call marks b and, through it, the set, whose
    // new label is thus due for writing too.
    b.SetModified(true);
    set.label = "SET2";
    // The label of b has 16 characters where 8 fit, so its handler throws. Members go before the
    // set, and "SET2" does not get into the table.
    EXPECT_FALSE(set.Save());
    EXPECT_EQ(Rows(), (Lines{"1 SET", "2 A", "3 B"}));
    EXPECT_TRUE(set.Modified());
    b.label = "B2";
    ASSERT_TRUE(set.Save());
    EXPECT_EQ(Rows(), (Lines{"1 SET2", "2 A", "3 B2"}));

    // Loading reads the rows back and clears the marks.
    a.label = "changed in memory";
    a.SetModified(true);
    ASSERT_TRUE(set.Load());
    EXPECT_EQ(a.label, "A");
    EXPECT_FALSE(set.Modified());
    EXPECT_FALSE(a.Modified());

    ASSERT_TRUE(set.Delete());
    ASSERT_TRUE(set.Save());
    EXPECT_TRUE(Rows().empty());
}

}  // namespace
}  // namespace qor::core
