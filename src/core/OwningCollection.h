// A persistent collection that owns the items it lists: each is kept alive, in the order it was added,
// until the collection is cleared. The market model's collections (LCD models and their layouts,
// languages, glyph sets and glyphs) are of this kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "core/PersistentTree.h"

namespace qor::core {

template <class T>
class TOwningPersistentCollection : public TQorPersistentCollection {
    static_assert(std::is_base_of_v<TQorPersistentItem, T>);

  public:
    using TQorPersistentCollection::TQorPersistentCollection;

    std::int32_t OwnedCount() const { return static_cast<std::int32_t>(owned_.size()); }
    T* OwnedAt(std::int32_t index) const { return owned_.at(static_cast<std::size_t>(index)).get(); }
    // The first owned item `match` accepts; nullptr when none does.
    template <class Match>
    T* FindOwned(Match match) const {
        for (const auto& item : owned_)
            if (match(*item)) return item.get();
        return nullptr;
    }
    // Calls `visit` on every owned item in order.
    template <class Visit>
    void ForEachOwned(Visit visit) const {
        for (const auto& item : owned_) visit(*item);
    }

  protected:
    // Lists `item` as AddItem does and keeps it; nullptr (and the item freed) when the list refuses it.
    T* AddOwned(std::unique_ptr<T> item) {
        if (!AddItem(item.get(), true, "")) return nullptr;
        owned_.push_back(std::move(item));
        return owned_.back().get();
    }
    // Empties the list, then frees the items.
    void ClearOwned() {
        Clear();
        owned_.clear();
    }

  private:
    std::vector<std::unique_ptr<T>> owned_;
};

}  // namespace qor::core
