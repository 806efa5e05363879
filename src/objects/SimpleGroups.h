// Command lists and logical outputs: items made of a pseudo object in OBJECT.DB and a description row in
// the kind's member table, paired by the address. Listing, the lowest free address, saving with its
// checks, and deleting, the two rows of an item always written together.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Session.h"

namespace qor::objects {

struct SimpleGroupKind {
    std::string_view name;  // "Command List"
    std::string_view memberTable;
    std::string_view keyField;
    std::string_view descriptionField;
    int tavIndex;
    int ccuIndex;
    int dovAddress;
    int maxAddress;
    int descriptionLength;
};

const SimpleGroupKind& CommandListKind();
const SimpleGroupKind& LogicalOutputKind();

inline constexpr int kSimpleGroupLabelLength = 40;

struct SimpleGroupItem {
    int address = 0;
    std::string label;
    std::string description;
};

enum class SimpleGroupColumn { Address, Label, Description };

// Results of a save, with the numbers the dialog has always reported.
enum class SimpleGroupSave {
    Saved = 0,
    LabelNotUnique = 1,
    NoFreeAddress = 2,
    BlankLabel = 3,
    AddressInUse = 4
};
// The message of a refused save; empty for Saved.
std::string SimpleGroupSaveMessage(const SimpleGroupKind& kind, SimpleGroupSave result, int address);

// What a typed character of an item's label becomes: a blank "_", "%" and "*" "@", "'" and "`" ".", "<"
// and "{" "(", ">" and "}" ")"; "#" stays, it stands for the item's address.
char SimpleGroupLabelKey(char typed);

// The lowest of 1 to `maxAddress` that is not in `addresses` (in any order); nullopt when all are taken.
std::optional<int> LowestFreeAddress(const std::vector<int>& addresses, int maxAddress);

class TSimpleGroupStore {
  public:
    explicit TSimpleGroupStore(const SimpleGroupKind& kind, std::string_view database = "TAV_WORK",
                               db::Session& session = db::Session::Default());

    const SimpleGroupKind& Kind() const { return kind_; }

    // Every item of the kind, in the order asked for (ties by address). An item whose description row
    // is missing is listed with an empty description, so it can still be mended or deleted.
    std::vector<SimpleGroupItem> Items(SimpleGroupColumn column = SimpleGroupColumn::Address,
                                       bool ascending = true) const;
    std::optional<SimpleGroupItem> Load(int address) const;
    std::optional<int> FreeAddress() const;

    // Saves the item held at `heldAddress` (a new one when it has no object yet) at `newAddress`: each
    // "#" of the label becomes the new address, then the checks in the order address in use, blank label,
    // label of another item (without regard to case). The object and its description row are written in
    // one transaction. With `addAnother`, `heldAddress` becomes the next free address afterwards, and the
    // result is NoFreeAddress when there is none (the item is saved all the same).
    SimpleGroupSave Save(int& heldAddress, int newAddress, bool addAnother, std::string_view description,
                         std::string_view label);

    // Deletes the item's object and description row together; false when it has neither.
    bool Delete(int address);

  private:
    bool ObjectExists(int address) const;

    const SimpleGroupKind& kind_;
    std::string database_;
    db::Session& session_;
};

}  // namespace qor::objects
