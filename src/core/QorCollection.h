// The program's own list of reference objects: entries in insertion order, each with an optional key
// that is unique within the list, one built-in cursor (First / Next / EOF / Current), and look-up by
// 1-based position or by key. Entries are only ever appended, and the whole list cleared.
//
// Look-ups by key and by position go through an index kept beside the linked entries, so filling a
// list with tens of thousands of keyed items stays linear; what a caller sees (order, cursor moves,
// errors, sequence numbers) is that of a plain walk from the first entry.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace qor::core {

// A failure of a collection operation; the message is the text callers and users see.
class ECollectionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The range error of a collection: a duplicate key, or an entry made without a collection.
class ECollectionRangeError : public ECollectionError {
  public:
    using ECollectionError::ECollectionError;
};

// The base of every object held in a collection.
class TQorCollectionItem {
  public:
    TQorCollectionItem() = default;
    virtual ~TQorCollectionItem() = default;
    TQorCollectionItem(const TQorCollectionItem&) = delete;
    TQorCollectionItem& operator=(const TQorCollectionItem&) = delete;

    // The key the item was last added under; empty when it was added without one.
    const std::string& Key() const { return key_; }
    void SetKey(std::string key) { key_ = std::move(key); }

  private:
    std::string key_;
};

class TQorCollection;

// One entry of a collection. Made and freed only by its collection.
class TQorCollectionMember {
  public:
    // Throws ECollectionRangeError "Invalid Parent assignment." without an owner.
    explicit TQorCollectionMember(TQorCollection* owner, bool isEndMarker = false);
    // Unlinks the entry from its neighbours.
    ~TQorCollectionMember();
    TQorCollectionMember(const TQorCollectionMember&) = delete;
    TQorCollectionMember& operator=(const TQorCollectionMember&) = delete;

    std::int32_t ID() const { return id_; }
    const std::string& Key() const { return key_; }
    TQorCollectionMember* Next() const { return next_; }
    TQorCollectionMember* Previous() const { return previous_; }
    TQorCollectionItem* Item() const { return item_; }
    bool Owned() const { return owned_; }
    bool IsEndMarker() const { return isEndMarker_; }
    TQorCollection* Owner() const { return owner_; }

  private:
    friend class TQorCollection;
    // A collection that frees its owned items drops them from their entries this way.
    void ReleaseItem() {
        item_ = nullptr;
        owned_ = false;
    }

    std::int32_t id_ = 0;
    std::size_t position_ = 0;  // in the collection's list, from 0
    std::string key_;
    TQorCollectionMember* next_ = nullptr;
    TQorCollectionMember* previous_ = nullptr;
    TQorCollectionItem* item_ = nullptr;
    bool owned_ = false;
    bool isEndMarker_ = false;
    TQorCollection* owner_;
};

// Messages callers rely on, word for word.
inline constexpr std::string_view kMsgInvalidIndex = "Invalid index.";
inline constexpr std::string_view kMsgItemNotFound = "Item not found in this collection.";
inline constexpr std::string_view kMsgInvalidParent = "Invalid Parent assignment.";
inline constexpr std::string_view kMsgErrorClearing = "Error clearing the collection.";
inline constexpr std::string_view kMsgErrorDeleting = "Error deleting Collection";

class TQorCollection {
  public:
    TQorCollection();
    // Clears the entries; the items are not freed (see ClearOwned).
    virtual ~TQorCollection();
    TQorCollection(const TQorCollection&) = delete;
    TQorCollection& operator=(const TQorCollection&) = delete;

    std::int32_t Count() const { return static_cast<std::int32_t>(members_.size()); }
    bool Empty() const { return members_.empty(); }
    std::int32_t LastID() const { return lastID_; }
    // The entry under the cursor, the end marker past the last, none when the list is empty.
    TQorCollectionMember* Cursor() const {
        return cursorPosition_ < members_.size() ? members_[cursorPosition_].get()
               : members_.empty()                ? nullptr
                                                 : endMarker_.get();
    }
    TQorCollectionMember* FirstMember() const { return members_.empty() ? nullptr : members_.front().get(); }
    TQorCollectionMember* LastMember() const { return members_.empty() ? nullptr : members_.back().get(); }
    TQorCollectionMember* EndMarker() const { return endMarker_.get(); }

    // Appends `item` under `key` (an empty key: none) and puts the cursor on it. A non-empty key that
    // is already in use throws ECollectionRangeError "The key '<key>' is already in use in this
    // collection." and changes nothing; any other failure (a null item among them) gives false and
    // changes nothing. `owned` only records whether the collection's owner is to free the item.
    bool Add(TQorCollectionItem* item, bool owned, const std::string& key);

    // Frees the entries from the last to the first, not their items; the sequence numbers go on.
    void Clear();
    // Frees the items added as owned, then clears. Derived collections that own items call this.
    virtual void ClearOwned();

    // Exact, case-sensitive comparison; an empty key never exists.
    bool KeyExists(std::string_view key) const;

    // The walk goes by the cursor's place in the list, and Current reads the items' own list: a walk
    // reads two lists in order instead of chasing each entry's link.
    // The cursor is its place alone, so a step of a walk is a count and a look into the items' list.
    void First() { cursorPosition_ = 0; }
    // Moves on, from the last entry onto the end marker; stays on the end marker.
    void Next() {
        if (!Eof()) ++cursorPosition_;
    }
    // At the end of the walk (the old EOF; that name is the C library's macro).
    bool Eof() const { return cursorPosition_ >= items_.size(); }
    // The item under the cursor; null when empty or on the end marker.
    TQorCollectionItem* Current() const { return Eof() ? nullptr : items_[cursorPosition_]; }

    // The item under a key (the cursor moves to it), or null (the cursor stays).
    TQorCollectionItem* FindByKey(std::string_view key);
    // The item at a 1-based position (the cursor moves to it), or null (the cursor stays).
    TQorCollectionItem* FindByPosition(std::int32_t pos);

    // The item at a 1-based position (a 32-bit integer) or under a key (a text); any other kind of
    // index (another integer width, a floating-point value, a null) throws "Invalid index.". A
    // position out of 1..Count or an empty key throws "Invalid index."; an empty collection or a key
    // that is not there throws "Item not found in this collection.".
    template <typename Index>
    TQorCollectionItem* GetItem(const Index& index) {
        if constexpr (std::same_as<std::remove_cvref_t<Index>, std::int32_t>) {
            return GetItemAt(index);
        } else if constexpr (std::is_convertible_v<const Index&, std::string_view> &&
                             !std::is_same_v<std::remove_cvref_t<Index>, std::nullptr_t>) {
            return GetItemByKey(std::string_view(index));
        } else {
            if (Empty()) RaiseNotFound();
            RaiseInvalidIndex();
        }
    }

    [[noreturn]] static void RaiseInvalidIndex();
    [[noreturn]] static void RaiseNotFound();

  private:
    // The cursor on the entry at `position` (from 0), or on the end marker past the last; none when
    // the list is empty.
    void SetCursor(std::size_t position) { cursorPosition_ = position; }
    TQorCollectionItem* GetItemAt(std::int32_t pos);
    TQorCollectionItem* GetItemByKey(std::string_view key);

    std::int32_t lastID_ = 0;
    std::size_t cursorPosition_ = 0;  // the cursor's entry in members_ (their count: the end marker)
    std::unique_ptr<TQorCollectionMember> endMarker_;
    // The entries in list order (the links between them mirror this order), and the keyed ones by key.
    // The index's keys view the entries' own keys, which never change once added.
    std::vector<std::unique_ptr<TQorCollectionMember>> members_;
    std::vector<TQorCollectionItem*> items_;  // each entry's item, in list order
    std::unordered_map<std::string_view, TQorCollectionMember*> keyIndex_;
};

}  // namespace qor::core
