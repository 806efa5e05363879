// Command lists and logical outputs: their items, free addresses, saving and deleting.
#include "objects/SimpleGroups.h"

#include <algorithm>

#include "core/CommonRoutines.h"
#include "core/ObjectRows.h"
#include "core/ProjectCodePage.h"
#include "core/ProjectData.h"
#include "objects/ObjectGrid.h"
#include "objects/ObjectTables.h"
#include "objects/ObjectsInternal.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/helper/CodePage.h"
#include "platform/helper/TextFit.h"

namespace qor::objects {

namespace objectfield = core::objectfield;

namespace {

using detail::Ref;

// The kind's item objects; ?1 is the kind's Tav Index.
constexpr auto kItemObjects = "a." + objectfield::kCabinetNumber + " = 0 AND a." +
                              objectfield::kSlotPosition + " = 0 AND a." + objectfield::kFunctionFlag +
                              " = 'G' AND a." + objectfield::kTavIndex + " = ?1";

using detail::MarkModified;

}  // namespace

// The store keeps a reference to this kind, so it is a function static that outlives every store.
// The values are positional and follow the field order of SimpleGroupKind. Tav index, CCU index
// and DOV address are all plain ints, so swapping two of them would still compile and would write
// wrong object rows. Here addresses run to 32767 and descriptions to 42.
const SimpleGroupKind& CommandListKind() {
    static const SimpleGroupKind kind{"Command List",   "CL_CMDLIST.DB", "CL_INDEX_NO",
                                      "CL_DESC_STR",    kCommandListTav, 151,
                                      kCommandListCode, 32767,           42};
    return kind;
}

// Addresses end at 499 here and descriptions at 40, so FreeAddress and Save behave differently for
// this kind without any branch on it. INDEX is also an SQL keyword, so statement text must take
// the field names through Ref, while FieldByName gets them as they stand.
const SimpleGroupKind& LogicalOutputKind() {
    static const SimpleGroupKind kind{"Logical Output",
                                      "LogicalOutputs.DB",
                                      "INDEX",
                                      "DESCRIPTION",
                                      kLogicalOutputTav,
                                      67,
                                      kLogicalOutputCode,
                                      499,
                                      40};
    return kind;
}

// The address matters only for AddressInUse and is ignored for the other results. The return after
// the switch covers a value outside the enumeration.
std::string SimpleGroupSaveMessage(const SimpleGroupKind& kind, SimpleGroupSave result, int address) {
    const std::string name(kind.name);
    switch (result) {
        case SimpleGroupSave::Saved:
            return {};
        case SimpleGroupSave::LabelNotUnique:
            return "Error: " + name + " Label is not Unique.";
        case SimpleGroupSave::NoFreeAddress:
            return "Error: The maximum number of " + name + "s have neen entered.";
        case SimpleGroupSave::BlankLabel:
            return "Error: A valid " + name + " Label must be specified.  It cannot be blank.";
        case SimpleGroupSave::AddressInUse:
            return "Error: The specified Device Address (" + std::to_string(address) +
                   ") is already being used for a " + name + " group";
    }
    return {};
}

// Save needs the "#" intact, because it replaces it with the final address only when the item is
// written. Converting it here would lose the placeholder.
char SimpleGroupLabelKey(char typed) {
    // The object window's conversion, except that "#" stays for the address.
    return typed == '#' ? typed : TypedLabelText(std::string_view(&typed, 1))[0];
}

// Marks the taken addresses first and then scans upward, so the input needs no sorting and
// duplicates do no harm. With {4, 1, 2} and a maximum of 5 the result is 3. A maximum below 1
// leaves at once, before it is converted to an unsigned size.
std::optional<int> LowestFreeAddress(const std::vector<int>& addresses, int maxAddress) {
    if (maxAddress < 1) return std::nullopt;
    // The index is the address itself, so slot 0 exists but is not used.
    std::vector<bool> taken(static_cast<std::size_t>(maxAddress) + 1, false);
    // Addresses outside the range are skipped; they would index past the vector and cannot block a
    // valid address.
    for (int a : addresses)
        if (a >= 1 && a <= maxAddress) taken[static_cast<std::size_t>(a)] = true;
    for (int a = 1; a <= maxAddress; ++a)
        if (!taken[static_cast<std::size_t>(a)]) return a;
    return std::nullopt;
}

// The kind and the session are held by reference and must outlive the store; the database name is
// copied.
TSimpleGroupStore::TSimpleGroupStore(const SimpleGroupKind& kind, std::string_view database,
                                     db::Session& session)
    : kind_(kind), database_(database), session_(session) {}

std::vector<SimpleGroupItem> TSimpleGroupStore::Items(SimpleGroupColumn column, bool ascending) const {
    // The order comes from a fixed list of columns, never from text the user typed.
    const std::string direction = ascending ? " ASC" : " DESC";
    std::string order;
    switch (column) {
        case SimpleGroupColumn::Address:
            order = "a." + objectfield::kDeviceAddress + direction;
            break;
        case SimpleGroupColumn::Label:
            // The second key has no direction of its own, so equal labels stay in ascending
            // address order even when the labels run downward.
            order = "a." + objectfield::kLabelText + direction + ", a." + objectfield::kDeviceAddress;
            break;
        case SimpleGroupColumn::Description:
            order = "b." + Ref(kind_.descriptionField) + direction + ", a." + objectfield::kDeviceAddress;
            break;
    }
    // The object row decides whether an item is listed, and the member table only adds the
    // description. An inner join would hide items that have lost their description row.
    db::Query q(database_,
                "SELECT a." + objectfield::kDeviceAddress + ", a." + objectfield::kLabelText + ", b." +
                    Ref(kind_.descriptionField) + " FROM OBJECT a LEFT JOIN " + Ref(kind_.memberTable) +
                    " b ON b." + Ref(kind_.keyField) + " = a." + objectfield::kDeviceAddress + " WHERE " +
                    kItemObjects + " ORDER BY " + order,
                session_);
    q.SetParam(1, kind_.tavIndex);
    std::vector<SimpleGroupItem> items;
    q.OpenForEach([&] {
        items.push_back(
            {static_cast<int>(q.Fields(0).AsInteger()), q.Fields(1).AsString(), q.Fields(2).AsString()});
    });
    return items;
}

// The result is empty only when the object is missing. An object without a description row still
// loads, as it does in Items.
std::optional<SimpleGroupItem> TSimpleGroupStore::Load(int address) const {
    db::Query q(database_,
                "SELECT a." + objectfield::kLabelText + ", b." + Ref(kind_.descriptionField) +
                    " FROM OBJECT a LEFT JOIN " + Ref(kind_.memberTable) + " b ON b." + Ref(kind_.keyField) +
                    " = a." + objectfield::kDeviceAddress + " WHERE " + kItemObjects + " AND a." +
                    objectfield::kDeviceAddress + " = ?2",
                session_);
    db::BindValues(q, {kind_.tavIndex, address});
    q.Open();
    if (q.IsEmpty()) return std::nullopt;
    return SimpleGroupItem{address, q.Fields(0).AsString(), q.Fields(1).AsString()};
}

// Follows the unbroken run of addresses from 1 and returns the number after it. Addresses 1, 2, 4
// leave `last` at 2 and give 3; no rows at all give 1.
std::optional<int> TSimpleGroupStore::FreeAddress() const {
    db::Query q(database_,
                std::string("SELECT a." + objectfield::kDeviceAddress + " FROM OBJECT a WHERE ") +
                    kItemObjects + " AND a." + objectfield::kDeviceAddress + " >= 1 ORDER BY a." +
                    objectfield::kDeviceAddress,
                session_);
    q.SetParam(1, kind_.tavIndex);
    int last = 0;
    bool gap = false;
    // The ascending order of the query is essential here. A repeated address equals `last`, meets
    // neither condition and is passed over. Once a gap is seen, the remaining rows cannot change
    // the answer.
    q.OpenForEach([&] {
        if (gap) return;
        const auto a = q.Fields(0).AsInteger();
        if (a == last + 1)
            last = static_cast<int>(a);
        else if (a > last + 1)
            gap = true;
    });
    // The run already reaches the kind's highest address, so there is no gap below it and nothing
    // free above it.
    if (last >= kind_.maxAddress) return std::nullopt;
    return last + 1;
}

// Looks only at the object, not at the description row. A description left without an object
// therefore does not make its address count as used; Save replaces or takes over such a row.
bool TSimpleGroupStore::ObjectExists(int address) const {
    db::Query q(database_,
                std::string("SELECT 1 FROM OBJECT a WHERE ") + kItemObjects + " AND a." +
                    objectfield::kDeviceAddress + " = ?2",
                session_);
    db::BindValues(q, {kind_.tavIndex, address});
    q.Open();
    return !q.IsEmpty();
}

// All checks come before the transaction, so a refusal writes nothing and leaves `heldAddress` as
// it was. `heldAddress` finds the existing rows and `newAddress` is where they end up; when they
// are equal, the item is edited in place.
SimpleGroupSave TSimpleGroupStore::Save(int& heldAddress, int newAddress, bool addAnother,
                                        std::string_view description, std::string_view label) {
    // Done before the blank check and the cut, so the digits count towards the length and a label
    // of just "#" is not blank. "Pump#" saved at 12 becomes "Pump12".
    std::string text = core::ReplaceCharWithText(label, '#', std::to_string(newAddress));
    // An unchanged address is exempt, because the item's own object would be found there.
    if (newAddress != heldAddress && ObjectExists(newAddress)) return SimpleGroupSave::AddressInUse;
    if (text.find_first_not_of(' ') == std::string::npos) return SimpleGroupSave::BlankLabel;
    // Lengths are the panel's, in the code page; a cut never splits a character.
    const std::string codePage = core::ProjectCodePageName();
    // The cut comes before the comparison, so two long labels that differ only in the part cut off
    // are recognised as the same.
    text = helper::FitText(text, kSimpleGroupLabelLength, codePage);
    {
        // Labels are stored in their safe form: compare that form.
        db::Query q(database_,
                    std::string("SELECT 1 FROM OBJECT a WHERE ") + kItemObjects + " AND a." +
                        objectfield::kDeviceAddress + " <> ?2 AND upper(a." + objectfield::kLabelText +
                        ") = upper(?3) LIMIT 1",
                    session_);
        // Leaving out the held address keeps an item from colliding with its own label. A new item
        // has no object there, so nothing is left out.
        db::BindValues(q, {kind_.tavIndex, heldAddress, core::MakeSafeName(text)});
        q.Open();
        if (!q.IsEmpty()) return SimpleGroupSave::LabelNotUnique;
    }
    const std::string desc =
        helper::FitText(description, static_cast<std::size_t>(kind_.descriptionLength), codePage);

    // Labels are stored in their safe form, as every label of the object window.
    text = core::MakeSafeName(text);
    // Decided by the held address, not the new one: an item being moved has its object at the old
    // address and must be changed, not added a second time.
    const bool exists = ObjectExists(heldAddress);
    db::Table objects(database_, "OBJECT.DB", session_);
    db::Table members(database_, kind_.memberTable, session_);
    db::Transaction tx(session_, {objects.FilePath(), members.FilePath()});
    if (exists) {
        // The first group of values selects the row by its old address; the second holds what
        // changes. Address and label move in one step.
        core::ChangeObjects(database_,
                            {.cabinet = 0,
                             .slot = 0,
                             .address = heldAddress,
                             .functionFlag = "G",
                             .tavIndex = kind_.tavIndex},
                            {.address = newAddress, .label = text}, session_);
    } else {
        objects.Open();
        AppendGroupObject(objects, newAddress, kind_.dovAddress, kind_.tavIndex, kind_.ccuIndex, text);
        objects.Post();
        objects.Close();
    }

    const std::string key = Ref(kind_.keyField);
    // A description row left at the new address by an item that no longer exists gives way.
    if (newAddress != heldAddress) {
        // The check above found no object at the new address, so a row there belongs to no item.
        // If it stayed, the update below would bring a second row under the same key.
        db::Query drop(database_, "DELETE FROM " + Ref(kind_.memberTable) + " WHERE " + key + " = ?1",
                       session_);
        drop.SetParam(1, newAddress);
        drop.ExecSQL();
    }
    // Moves the key and sets the text together: from 5 to 9, the row keyed 5 becomes the row keyed
    // 9.
    db::Query update(database_,
                     "UPDATE " + Ref(kind_.memberTable) + " SET " + key + " = ?1, " +
                         Ref(kind_.descriptionField) + " = ?2 WHERE " + key + " = ?3",
                     session_);
    db::BindValues(update, {newAddress, desc, heldAddress});
    // No row changed means there was no description row, either because the item is new or because
    // it had lost its row. Adding one here restores the pair.
    if (update.ExecSQL() == 0) {
        members.Open();
        members.Append();
        members.FieldByName(kind_.keyField).SetAsInteger(newAddress);
        members.FieldByName(kind_.descriptionField).SetAsString(desc);
        members.Post();
        members.Close();
    }
    tx.Commit();
    MarkModified();

    // Changed only after the commit, so the caller's address always matches what is stored.
    heldAddress = newAddress;
    if (!addAnother) return SimpleGroupSave::Saved;
    // Searched after the commit so that the item just saved counts as taken. With 1 to 3 in use
    // and 4 just saved, the next is 5. If nothing is free, `heldAddress` stays on the saved item.
    const auto next = FreeAddress();
    if (!next) return SimpleGroupSave::NoFreeAddress;
    heldAddress = *next;
    return SimpleGroupSave::Saved;
}

// Removes whichever of the two rows exists, so a lone object or a lone description can also be
// cleared away.
bool TSimpleGroupStore::Delete(int address) {
    db::Table objects(database_, "OBJECT.DB", session_);
    db::Table members(database_, kind_.memberTable, session_);
    db::Transaction tx(session_, {objects.FilePath(), members.FilePath()});
    const auto objectRows =
        core::ObjectRowWriter(database_, session_).Remove(0, 0, address, "G", kind_.tavIndex);
    db::Query dropMember(database_,
                         "DELETE FROM " + Ref(kind_.memberTable) + " WHERE " + Ref(kind_.keyField) + " = ?1",
                         session_);
    dropMember.SetParam(1, address);
    const auto memberRows = dropMember.ExecSQL();
    tx.Commit();
    // The project is marked modified only when at least one row really went.
    if (objectRows + memberRows == 0) return false;
    MarkModified();
    return true;
}

}  // namespace qor::objects
