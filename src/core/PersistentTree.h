// A tree of persistent objects: items that load, save and delete their own rows, grouped in
// collections, with child collections and child items below them. The framework touches no table:
// the row work is in the OnLoad / OnSave / OnDelete handlers that each derived class binds in its
// constructor. The framework fixes the order of the recursion (children are written before their
// parent), carries a modified mark up to the root, and turns any failure below into a false result.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "core/QorCollection.h"

namespace qor::core {

class TQorPersistentItem;
class TQorPersistentCollection;
class TQorPersistentCollsColl;
class TQorPersistentItemsColl;

// The topmost object of a tree: an item or a collection, or nothing.
using TQorPersistentRoot = std::variant<std::monostate, TQorPersistentItem*, TQorPersistentCollection*>;

// A set of tables opened once and shared by a subtree, whose objects read their rows from it instead of
// querying row by row. Derived sets open their tables and set IsOpen.
class TPersistantTables {
  public:
    TPersistantTables() = default;
    virtual ~TPersistantTables() = default;
    TPersistantTables(const TPersistantTables&) = delete;
    TPersistantTables& operator=(const TPersistantTables&) = delete;

    // The alias (or directory) of the tables.
    std::string DatabaseName;
    bool IsOpen = false;
};

// Where an item hangs in the tree.
enum class TParentKind : std::uint8_t { None = 0, Collection = 1, Item = 2 };

class TQorPersistentItem : public TQorCollectionItem {
  public:
    // A root item: loads its children.
    TQorPersistentItem();
    // An item below `parentItem` (none: a parentless item). Does not load its children until
    // SetCascade(true).
    explicit TQorPersistentItem(TQorPersistentItem* parentItem);
    // An item of `parentCollection`, before the collection's AddItem takes it in.
    explicit TQorPersistentItem(TQorPersistentCollection* parentCollection);
    // Frees the child lists, not what they list.
    ~TQorPersistentItem() override;

    std::function<void()> OnLoad;
    std::function<void()> OnSave;
    std::function<void()> OnDelete;
    // Called with the new value before a change of the modified mark is stored.
    std::function<void(bool)> OnModifiedChange;

    // Positive: the row's identity; 0 or negative: not stored yet.
    std::int32_t ID() const { return id_; }
    void SetID(std::int32_t id) { id_ = id; }
    bool Modified() const { return modified_; }
    // Stores the mark; true also marks every ancestor up to the root, changed or not.
    void SetModified(bool value);
    // Stores the mark alone: no handler, nothing passed upward.
    void StoreModified(bool value) { modified_ = value; }
    bool Deleted() const { return deleted_; }
    void SetDeleted(bool value) { deleted_ = value; }
    TParentKind ParentKind() const { return parentKind_; }
    bool Cascade() const { return cascade_; }
    void SetCascade(bool value) { cascade_ = value; }
    const TQorPersistentRoot& Root() const { return root_; }
    void SetRoot(TQorPersistentRoot root) { root_ = root; }
    TPersistantTables* Tables() const { return tables_; }
    void SetTables(TPersistantTables* tables) { tables_ = tables; }
    TQorPersistentItem* ParentItem() const { return parentItem_; }
    TQorPersistentCollection* ParentCollection() const { return parentCollection_; }

    // The child lists, made on first use.
    TQorPersistentCollsColl* GetChildCollections();
    TQorPersistentItemsColl* GetChildItems();

    // Never throw: a failure gives false.
    virtual bool Load();
    virtual bool Save();
    virtual bool Delete();

  private:
    friend class TQorPersistentCollection;
    // The root to hand to an object made below this one.
    TQorPersistentRoot RootForChild();

    std::int32_t id_ = 0;
    bool modified_ = false;
    bool deleted_ = false;
    TParentKind parentKind_ = TParentKind::None;
    bool cascade_ = false;
    TQorPersistentRoot root_;
    TPersistantTables* tables_ = nullptr;
    TQorPersistentItem* parentItem_ = nullptr;
    TQorPersistentCollection* parentCollection_ = nullptr;
    std::unique_ptr<TQorPersistentCollsColl> childCollections_;
    std::unique_ptr<TQorPersistentItemsColl> childItems_;
};

class TQorPersistentCollection : public TQorCollection {
  public:
    explicit TQorPersistentCollection(TQorPersistentItem* ownerItem = nullptr);
    ~TQorPersistentCollection() override;

    std::function<void()> OnLoad;
    std::function<void()> OnSave;
    std::function<void()> OnDelete;
    std::function<void(bool)> OnModifiedChange;

    bool Modified() const { return modified_; }
    void SetModified(bool value);
    void StoreModified(bool value) { modified_ = value; }
    bool Deleted() const { return deleted_; }
    void SetDeleted(bool value) { deleted_ = value; }
    TQorPersistentItem* OwnerItem() const { return ownerItem_; }
    const TQorPersistentRoot& Root() const { return root_; }
    bool Cascade() const { return cascade_; }
    void SetCascade(bool value) { cascade_ = value; }
    TPersistantTables* Tables() const { return tables_; }
    void SetTables(TPersistantTables* tables) { tables_ = tables; }
    std::int32_t TempIDCounter() const { return tempIDCounter_; }

    // The next temporary ID for an item not stored yet: -1, -2, -3, ...
    std::int32_t NextNewID() { return --tempIDCounter_; }

    // Takes `item` in (a temporary ID when it has none, this collection as its parent, the collection's
    // cascade and root, marked modified up to the root), then adds it. False on any failure, a
    // duplicate key among them; what was done to the item before the add stays done.
    bool AddItem(TQorPersistentItem* item, bool owned, const std::string& key);

    virtual bool Load();
    virtual bool Save();
    virtual bool Delete();

  private:
    friend class TQorPersistentItem;
    TQorPersistentRoot RootForChild();

    std::int32_t tempIDCounter_ = 0;
    bool modified_ = false;
    bool deleted_ = false;
    TQorPersistentItem* ownerItem_;
    TQorPersistentRoot root_;
    bool cascade_ = true;
    TPersistantTables* tables_ = nullptr;
};

// Wraps a child collection for the list of an item's child collections; does not own it.
class TQorPersistentCollsItem : public TQorCollectionItem {
  public:
    explicit TQorPersistentCollsItem(TQorPersistentCollection* collection) : Collection(collection) {}
    TQorPersistentCollection* Collection;
};

// An item's child collections. The wrappers belong to the list; the collections do not.
class TQorPersistentCollsColl : public TQorCollection {
  public:
    TQorPersistentCollsColl() = default;
    ~TQorPersistentCollsColl() override;
    // False on any failure, a duplicate key among them.
    bool AddCollection(TQorPersistentCollection* collection, bool owned, const std::string& key);
    // The wrappers go with the list; the collections are never the list's to free.
    void ClearOwned() override { Clear(); }

  private:
    std::vector<std::unique_ptr<TQorPersistentCollsItem>> wrappers_;
};

// An item's child items; does not own them.
class TQorPersistentItemsColl : public TQorCollection {
  public:
    TQorPersistentItemsColl() = default;
    ~TQorPersistentItemsColl() override = default;
};

}  // namespace qor::core
