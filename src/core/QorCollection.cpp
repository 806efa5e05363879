#include "core/QorCollection.h"

#include <exception>
#include <unordered_set>

#include "platform/log/Log.h"
#include "platform/ui/Prompt.h"

namespace qor::core {

TQorCollectionMember::TQorCollectionMember(TQorCollection* owner, bool isEndMarker)
    : isEndMarker_(isEndMarker), owner_(owner) {
    if (owner == nullptr) throw ECollectionRangeError(std::string(kMsgInvalidParent));
}

TQorCollectionMember::~TQorCollectionMember() {
    if (previous_ != nullptr && next_ != nullptr) {
        previous_->next_ = next_;
        if (!next_->isEndMarker_) next_->previous_ = previous_;
    } else if (next_ != nullptr) {
        next_->previous_ = nullptr;
    } else if (previous_ != nullptr) {
        previous_->next_ = nullptr;
    }
}

TQorCollection::TQorCollection() : endMarker_(std::make_unique<TQorCollectionMember>(this, true)) {}

TQorCollection::~TQorCollection() {
    try {
        Clear();
    } catch (...) {
        // The collection goes all the same; the user hears of it, a missing prompt service is no reason
        // to stop a destructor.
        try {
            ui::Prompt().ShowMessage(std::string(kMsgErrorDeleting));
        } catch (const std::exception& e) {
            log::Warning(std::string(kMsgErrorDeleting) + " (not shown: " + e.what() + ")");
        } catch (...) {
            log::Warning(std::string(kMsgErrorDeleting) + " (not shown: a failure of no known kind)");
        }
    }
}

bool TQorCollection::Add(TQorCollectionItem* item, bool owned, const std::string& key) {
    if (!key.empty() && KeyExists(key)) {
        throw ECollectionRangeError("The key '" + key + "' is already in use in this collection.");
    }
    // An entry without an item would later hand out a null from Current and GetItem as if it were one.
    if (item == nullptr) return false;
    try {
        auto member = std::make_unique<TQorCollectionMember>(this);
        TQorCollectionMember* entry = member.get();
        entry->item_ = item;
        entry->owned_ = owned;
        entry->key_ = key;
        entry->position_ = members_.size();
        item->SetKey(key);
        // Each list grows by its own doubling: room made for one more entry at a time would copy the
        // whole list on every add.
        items_.push_back(item);
        try {
            members_.push_back(std::move(member));
            try {
                if (!key.empty()) keyIndex_.emplace(std::string_view(entry->key_), entry);
            } catch (...) {
                members_.pop_back();  // not linked yet: its destructor touches nothing
                throw;
            }
        } catch (...) {
            items_.pop_back();
            throw;
        }
        // Nothing below can fail: the entry is linked in one go.
        if (members_.size() > 1) {
            TQorCollectionMember* last = members_[members_.size() - 2].get();
            entry->previous_ = last;
            last->next_ = entry;
        }
        entry->next_ = endMarker_.get();
        endMarker_->previous_ = entry;
        SetCursor(entry->position_);
        entry->id_ = ++lastID_;
        return true;
    } catch (const std::exception& e) {
        log::Warning(std::string("TQorCollection::Add failed: ") + e.what());
        return false;
    }
}

void TQorCollection::Clear() {
    if (members_.empty()) return;
    cursor_ = nullptr;
    cursorPosition_ = 0;
    try {
        keyIndex_.clear();
        items_.clear();
        while (!members_.empty()) {
            TQorCollectionMember* previous = members_.back()->previous_;
            members_.pop_back();
            endMarker_->previous_ = previous;
        }
        endMarker_->previous_ = nullptr;
    } catch (...) {
        throw ECollectionError(std::string(kMsgErrorClearing));
    }
}

void TQorCollection::ClearOwned() {
    // The same object may sit in several entries; it is freed once.
    std::unordered_set<TQorCollectionItem*> freed;
    for (TQorCollectionMember* m = FirstMember(); m != nullptr && !m->isEndMarker_; m = m->next_) {
        SetCursor(m->position_);
        if (m->owned_) {
            if (freed.insert(m->item_).second) delete m->item_;
            m->ReleaseItem();
            items_[m->position_] = nullptr;
        }
    }
    Clear();
}

bool TQorCollection::KeyExists(std::string_view key) const {
    return !key.empty() && keyIndex_.find(key) != keyIndex_.end();
}

TQorCollectionItem* TQorCollection::FindByKey(std::string_view key) {
    if (key.empty()) return nullptr;
    auto it = keyIndex_.find(key);
    if (it == keyIndex_.end()) return nullptr;
    // The entry found is the cursor's: its place in the list is not looked up again.
    TQorCollectionMember* entry = it->second;
    cursor_ = entry;
    cursorPosition_ = entry->position_;
    return entry->item_;
}

TQorCollectionItem* TQorCollection::FindByPosition(std::int32_t pos) {
    if (pos < 1 || pos > Count()) return nullptr;
    SetCursor(static_cast<std::size_t>(pos - 1));
    // From the items' own list: read beside the cursor's entry, not after it.
    return items_[cursorPosition_];
}

TQorCollectionItem* TQorCollection::GetItemAt(std::int32_t pos) {
    if (Empty()) RaiseNotFound();
    if (pos <= 0 || pos > Count()) RaiseInvalidIndex();
    TQorCollectionItem* item = FindByPosition(pos);
    if (item == nullptr) RaiseNotFound();
    return item;
}

TQorCollectionItem* TQorCollection::GetItemByKey(std::string_view key) {
    if (Empty()) RaiseNotFound();
    if (key.empty()) RaiseInvalidIndex();
    TQorCollectionItem* item = FindByKey(key);
    if (item == nullptr) RaiseNotFound();
    return item;
}

void TQorCollection::RaiseInvalidIndex() { throw ECollectionError(std::string(kMsgInvalidIndex)); }

void TQorCollection::RaiseNotFound() { throw ECollectionError(std::string(kMsgItemNotFound)); }

}  // namespace qor::core
