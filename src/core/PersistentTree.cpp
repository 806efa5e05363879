/*
 * Walks a tree in which items hold lists of child collections and child items, and collections
 * hold items. Load runs an object's own handler before going down, while Save goes down first and
 * runs the handler last. Delete removes nothing by itself: it sets marks on the way down, and a
 * later Save then calls OnDelete instead of OnSave. The modified mark ties these together, since
 * SetModified carries it up through the parent links and Save turns back at any object without it.
 */
#include "core/PersistentTree.h"

#include <exception>

#include "platform/log/Log.h"

namespace qor::core {

namespace {

// Calls `fn` for each entry's item of `list` that is a `T`, in list order, without moving the cursor.
// `fn` returns false to stop the walk; the walk then returns false.
template <typename T, typename Fn>
bool ForEach(const TQorCollection* list, Fn fn) {
    // The child lists are made on first use, so a null list means no children and counts as a
    // completed walk.
    if (list == nullptr) return true;
    // The next member is read only after `fn` returns, so `fn` must not remove the current member
    // from the list.
    for (TQorCollectionMember* m = list->FirstMember(); m != nullptr && !m->IsEndMarker(); m = m->Next()) {
        if (auto* item = dynamic_cast<T*>(m->Item())) {
            if (!fn(*item)) return false;
        }
    }
    return true;
}

bool ForEachChildCollection(const TQorPersistentCollsColl* list,
                            const std::function<bool(TQorPersistentCollection&)>& fn) {
    // A wrapper without a collection is passed over and does not stop the walk.
    return ForEach<TQorPersistentCollsItem>(list, [&](TQorPersistentCollsItem& wrapper) {
        return wrapper.Collection == nullptr || fn(*wrapper.Collection);
    });
}

void Call(const std::function<void()>& handler) {
    // Calling an empty std::function throws, which would turn a handler nobody bound into a failed
    // load or save.
    if (handler) handler();
}

}  // namespace

// ---- TQorPersistentItem ----

TQorPersistentItem::TQorPersistentItem() : cascade_(true) {}

// Links upward only: the new item is not put in the parent's child list, and cascade_ keeps its
// default of false. The root is copied here, so a later change of the parent's root does not reach
// this item.
TQorPersistentItem::TQorPersistentItem(TQorPersistentItem* parentItem) {
    if (parentItem != nullptr) {
        parentKind_ = TParentKind::Item;
        parentItem_ = parentItem;
        root_ = parentItem->RootForChild();
    }
}

TQorPersistentItem::TQorPersistentItem(TQorPersistentCollection* parentCollection) {
    if (parentCollection != nullptr) {
        parentKind_ = TParentKind::Collection;
        parentCollection_ = parentCollection;
        root_ = parentCollection->RootForChild();
    }
}

TQorPersistentItem::~TQorPersistentItem() {
    childItems_.reset();
    childCollections_.reset();
    tables_ = nullptr;
}

TQorPersistentRoot TQorPersistentItem::RootForChild() {
    // An empty root means this object is itself the top. With A above B above C, A has no root and
    // hands itself to B, and B hands on A, so C also gets A.
    if (std::holds_alternative<std::monostate>(root_)) return this;
    return root_;
}

void TQorPersistentItem::SetModified(bool value) {
    // The handler runs before the store, so Modified() still gives the old value inside it.
    if (OnModifiedChange && value != modified_) OnModifiedChange(value);
    modified_ = value;
    // Clearing stays local, because a sibling or the parent itself may still have changes to save.
    if (!value) return;
    if (parentKind_ == TParentKind::Collection && parentCollection_ != nullptr) {
        parentCollection_->SetModified(true);
    } else if (parentKind_ == TParentKind::Item && parentItem_ != nullptr) {
        parentItem_->SetModified(true);
    }
}

TQorPersistentCollsColl* TQorPersistentItem::GetChildCollections() {
    if (!childCollections_) childCollections_ = std::make_unique<TQorPersistentCollsColl>();
    return childCollections_.get();
}

TQorPersistentItemsColl* TQorPersistentItem::GetChildItems() {
    if (!childItems_) childItems_ = std::make_unique<TQorPersistentItemsColl>();
    return childItems_.get();
}

bool TQorPersistentItem::Load() {
    try {
        // Runs before the walk, so children the handler adds to the lists are loaded too.
        Call(OnLoad);
        if (cascade_) {
            ForEachChildCollection(childCollections_.get(), [](TQorPersistentCollection& c) {
                c.Load();
                return true;
            });
            ForEach<TQorPersistentItem>(childItems_.get(), [](TQorPersistentItem& i) {
                i.Load();
                return true;
            });
        }
        // Cleared after the children, because an AddItem in one of their handlers marks this item
        // again through the parent links.
        modified_ = false;
        return true;
    } catch (const std::exception& e) {
        log::Warning(std::string("TQorPersistentItem::Load failed: ") + e.what());
        return false;
    }
}

bool TQorPersistentItem::Save() {
    // A changed descendant is reached only if its mark was carried up to here; StoreModified on a
    // child alone does not do that.
    if (!modified_) return true;
    try {
        if (!ForEachChildCollection(childCollections_.get(),
                                    [](TQorPersistentCollection& c) { return c.Save(); })) {
            // modified_ stays set on failure, so a later Save tries again; children already saved
            // have lost their mark and return at once.
            return false;
        }
        if (!ForEach<TQorPersistentItem>(childItems_.get(), [](TQorPersistentItem& i) { return i.Save(); })) {
            return false;
        }
        Call(deleted_ ? OnDelete : OnSave);
        modified_ = false;
        return true;
    } catch (const std::exception& e) {
        log::Warning(std::string("TQorPersistentItem::Save failed: ") + e.what());
        return false;
    }
}

bool TQorPersistentItem::Delete() {
    try {
        deleted_ = true;
        ForEachChildCollection(childCollections_.get(), [](TQorPersistentCollection& c) {
            c.Delete();
            return true;
        });
        ForEach<TQorPersistentItem>(childItems_.get(), [](TQorPersistentItem& i) {
            i.Delete();
            return true;
        });
        // Needed even without children: Save skips an unmodified item, and OnDelete would then not
        // run.
        SetModified(true);
        return true;
    } catch (const std::exception& e) {
        log::Warning(std::string("TQorPersistentItem::Delete failed: ") + e.what());
        return false;
    }
}

// ---- TQorPersistentCollection ----

TQorPersistentCollection::TQorPersistentCollection(TQorPersistentItem* ownerItem) : ownerItem_(ownerItem) {
    if (ownerItem != nullptr) root_ = ownerItem->RootForChild();
}

TQorPersistentCollection::~TQorPersistentCollection() { tables_ = nullptr; }

TQorPersistentRoot TQorPersistentCollection::RootForChild() {
    if (std::holds_alternative<std::monostate>(root_)) return this;
    return root_;
}

void TQorPersistentCollection::SetModified(bool value) {
    if (OnModifiedChange && value != modified_) OnModifiedChange(value);
    modified_ = value;
    if (value && ownerItem_ != nullptr) ownerItem_->SetModified(true);
}

bool TQorPersistentCollection::AddItem(TQorPersistentItem* item, bool owned, const std::string& key) {
    if (item == nullptr) return false;
    try {
        // An ID of 0 or below is replaced, even a negative one set earlier. In a new collection,
        // two items with ID 0 get -1 and -2, while an item with ID 7 keeps it.
        if (item->id_ <= 0) item->id_ = NextNewID();
        item->cascade_ = cascade_;
        item->parentKind_ = TParentKind::Collection;
        item->parentCollection_ = this;
        item->parentItem_ = nullptr;
        // Must follow the parent links set above, since the mark travels through them to this
        // collection and its owner.
        item->SetModified(true);
        item->root_ = RootForChild();
        return Add(item, owned, key);
    } catch (const std::exception& e) {
        log::Warning(std::string("TQorPersistentCollection::AddItem failed: ") + e.what());
        return false;
    }
}

bool TQorPersistentCollection::Load() {
    try {
        Call(OnLoad);
        // With shared tables the collection's own handler has filled its items from them.
        if (tables_ == nullptr) {
            ForEach<TQorPersistentItem>(this, [](TQorPersistentItem& i) {
                i.Load();
                return true;
            });
        }
        // Takes back the mark that AddItem sets when OnLoad fills the collection. Unlike the
        // item's Load, this goes through SetModified, so OnModifiedChange is told of the change.
        SetModified(false);
        return true;
    } catch (const std::exception& e) {
        log::Warning(std::string("TQorPersistentCollection::Load failed: ") + e.what());
        return false;
    }
}

bool TQorPersistentCollection::Save() {
    if (!modified_) return true;
    try {
        // Deleted items stay in the list; their Save runs their delete handler.
        if (!ForEach<TQorPersistentItem>(this, [](TQorPersistentItem& i) { return i.Save(); })) return false;
        Call(deleted_ ? OnDelete : OnSave);
        modified_ = false;
        return true;
    } catch (const std::exception& e) {
        log::Warning(std::string("TQorPersistentCollection::Save failed: ") + e.what());
        return false;
    }
}

bool TQorPersistentCollection::Delete() {
    try {
        deleted_ = true;
        ForEach<TQorPersistentItem>(this, [](TQorPersistentItem& i) {
            i.Delete();
            return true;
        });
        return true;
    } catch (const std::exception& e) {
        log::Warning(std::string("TQorPersistentCollection::Delete failed: ") + e.what());
        return false;
    }
}

// ---- child lists ----

TQorPersistentCollsColl::~TQorPersistentCollsColl() { Clear(); }

bool TQorPersistentCollsColl::AddCollection(TQorPersistentCollection* collection, bool owned,
                                            const std::string& key) {
    try {
        auto wrapper = std::make_unique<TQorPersistentCollsItem>(collection);
        // Makes room before Add, so the push_back below cannot throw. Otherwise the wrapper could
        // be freed while the list still pointed to it.
        wrappers_.reserve(wrappers_.size() + 1);
        // When Add refuses, for example on a duplicate key, the wrapper is freed on return; the
        // collection itself is untouched.
        if (!Add(wrapper.get(), owned, key)) return false;
        wrappers_.push_back(std::move(wrapper));
        return true;
    } catch (const std::exception& e) {
        log::Warning(std::string("TQorPersistentCollection::Delete failed: ") + e.what());
        return false;
    }
}

}  // namespace qor::core
