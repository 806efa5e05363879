// The creation of OBJECT.DB rows. Modules, loop devices, messages, groups, dialer accounts and companies
// all become objects; they are written through here so that every object starts with the same defaults and
// a builder never meets a row whose routing or edit flags were left NULL by one creator and 0 by another.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/Filter.h"
#include "platform/db/Query.h"
#include "platform/db/Schema.h"
#include "platform/db/Session.h"
#include "platform/db/SqlText.h"
#include "platform/db/Table.h"
#include "platform/db/Value.h"

// The fields of OBJECT.DB. Every statement and every reader in any folder names an object's field
// through these (see platform/db/SqlText.h), so the layout below and the SQL cannot drift apart.
namespace qor::core::objectfield {

// The key: the device (cabinet, slot, address, function flag) and the object's DOV address on it.
inline constexpr db::FieldName kCabinetNumber{"Cabinet Number"};
inline constexpr db::FieldName kSlotPosition{"Slot Position"};
inline constexpr db::FieldName kDeviceAddress{"Device Address"};
inline constexpr db::FieldName kFunctionFlag{"Function Flag"};
inline constexpr db::FieldName kDovAddress{"DOV Address"};
// The object's device type: the panel's code and the kind (core/ObjectKinds.h) the program knows it by.
inline constexpr db::FieldName kCcuIndex{"CCU Index"};
inline constexpr db::FieldName kTavIndex{"Tav Index"};
inline constexpr db::FieldName kLabelText{"Label Text"};
inline constexpr db::FieldName kLabelEdit{"Label Edit"};
inline constexpr db::FieldName kMessage{"Message"};
inline constexpr db::FieldName kRoutingIndex{"Routing Index"};
inline constexpr db::FieldName kAltRoutingIndex{"Alt Routing Index"};
inline constexpr db::FieldName kIsSelectedFlag{"Is Selected Flag"};
inline constexpr db::FieldName kAnnunciationRouteId{"AnnunciationRouteID"};
inline constexpr db::FieldName kAltAnnunciationRouteId{"AltAnnunciationRouteID"};
inline constexpr db::FieldName kTextEdited{"Text Edited"};

}  // namespace qor::core::objectfield

namespace qor::core {

// The layout of OBJECT.DB as the project's skeleton holds it; the registry's definition, and the source
// of every other copy of it (the rule compiler's scratch table in TEMP).
db::TableDef ObjectTableDef();

// One new object. What a creator does not set is the default every object starts with.
struct NewObjectRow {
    NewObjectRow(int cabinet_, int slot_, int address_, int ccuIndex_, int tavIndex_, std::string label_,
                 std::string functionFlag_ = "L")
        : cabinet(cabinet_),
          slot(slot_),
          address(address_),
          functionFlag(std::move(functionFlag_)),
          ccuIndex(ccuIndex_),
          tavIndex(tavIndex_),
          label(std::move(label_)) {}

    int cabinet = 0;
    int slot = 0;
    int address = 0;
    std::string functionFlag = "L";
    int dovAddress = 0;
    // Stored as NULL: an access-control device's object, which has no DOV address of its own.
    bool dovAddressUnknown = false;
    int ccuIndex = 0;
    // Stored as NULL: an output whose type has no CCU index of its own.
    bool ccuIndexUnknown = false;
    int tavIndex = 0;
    std::string label;
    bool labelEdit = true;
    bool textEdited = false;
    // The object's location message (the panel's bytes); NULL when it has none.
    db::Value message;
    int routingIndex = 0;
    int altRoutingIndex = 0;
    int annunciationRouteId = 0;
    int altAnnunciationRouteId = 0;
    bool selected = false;
};

// Which objects a removal takes: the rows that meet every condition given. The shapes in use: one key
// (cabinet, slot, address and flag, narrowed to a device type, DOV address or label), a whole cabinet, a
// range of a cabinet's slots, a module's objects (cabinet, slot and flag) from an address on, a group
// object of one kind, a range of addresses of one slot in every cabinet, and the objects of one device
// type at an address in every cabinet. Written with designated initializers:
// `{.cabinet = c, .firstSlot = f, .lastSlot = f + 2}`.
struct ObjectSelection {
    std::optional<int> cabinet = std::nullopt;
    std::optional<int> slot = std::nullopt;
    // Slots from `firstSlot` to `lastSlot`, both included; either end may stay open.
    std::optional<int> firstSlot = std::nullopt;
    std::optional<int> lastSlot = std::nullopt;
    std::optional<int> address = std::nullopt;
    // Device addresses from `firstAddress` to `lastAddress`, both included; either end may stay open.
    std::optional<int> firstAddress = std::nullopt;
    std::optional<int> lastAddress = std::nullopt;
    std::optional<std::string> functionFlag = std::nullopt;
    // The kind of a group object ("Function Flag" G), or a module's DOV address.
    std::optional<int> dovAddress = std::nullopt;
    std::optional<int> tavIndex = std::nullopt;
    std::optional<std::string> label = std::nullopt;
    // One row, by the row id a caller read (an object window's row).
    std::optional<std::int64_t> rowid = std::nullopt;
    // The objects of one panel type (with `tavIndex`: a model replaced by another).
    std::optional<int> ccuIndex = std::nullopt;
};

// The fields a change of existing objects sets; a field left empty keeps its value. The fields other
// subsystems keep in rows core created: where the device sits now, its type, its label and message and
// their edit flags, its routing, and whether the user picked it. Written with designated initializers:
// `{.label = text, .labelEdit = true}`.
struct ObjectChange {
    std::optional<int> cabinet = std::nullopt;
    std::optional<int> address = std::nullopt;
    std::optional<std::string> functionFlag = std::nullopt;
    // A NULL value: an object without a DOV address of its own (an access-control device's).
    std::optional<db::Value> dovAddress = std::nullopt;
    // A NULL value: an output whose type has no CCU index of its own.
    std::optional<db::Value> ccuIndex = std::nullopt;
    std::optional<int> tavIndex = std::nullopt;
    std::optional<std::string> label = std::nullopt;
    std::optional<bool> labelEdit = std::nullopt;
    std::optional<int> textEdited = std::nullopt;
    // The location message (the panel's bytes), or NULL.
    std::optional<db::Value> message = std::nullopt;
    // A location message only for the objects that have none (NULL or empty).
    std::optional<db::Value> messageWhenEmpty = std::nullopt;
    std::optional<int> routingIndex = std::nullopt;
    std::optional<int> altRoutingIndex = std::nullopt;
    std::optional<int> annunciationRouteId = std::nullopt;
    std::optional<int> altAnnunciationRouteId = std::nullopt;
    std::optional<bool> selected = std::nullopt;
    // The routing fields an older creator left NULL get the 0 every new object starts with.
    bool routesDefaulted = false;
};

// Inserts objects through one prepared statement, for a creator that adds many, and removes them. It joins
// the session's running transaction (the caller names OBJECT.DB in it when the change spans several tables).
class ObjectRowWriter {
  public:
    ObjectRowWriter(std::string_view databaseName, db::Session& session);
    // Adds the row; a row with the same key raises the engine's key violation.
    void Insert(const NewObjectRow& row);
    // Adds the rows in one pass of the prepared statement.
    void InsertAll(const std::vector<NewObjectRow>& rows);
    // Replaces the object of the same key (cabinet, slot, address, function flag), or adds it.
    void Replace(const NewObjectRow& row);
    // Removes the objects at that device address and function flag, only those of device type
    // `tavIndex` when one is given; the number of rows removed.
    std::int64_t Remove(int cabinet, int slot, int address, std::string_view functionFlag,
                        std::optional<int> tavIndex = std::nullopt);
    // Removes the objects the selection takes; the number of rows removed. A selection without a
    // condition is refused (std::invalid_argument): emptying the table is never a removal's slip.
    std::int64_t Remove(const ObjectSelection& selection);
    // Removes the rows of those row ids, read by the caller inside the running transaction with
    // conditions that reach beyond OBJECT.DB (another table's rows); the number of rows removed.
    std::int64_t RemoveRows(const std::vector<std::int64_t>& rowids);
    // Sets the change's fields on the objects the selection takes; the number of rows changed. A selection
    // without a condition is refused (std::invalid_argument); a change that sets nothing changes nothing.
    // A run of changes of one shape reuses one compiled statement.
    std::int64_t Change(const ObjectSelection& selection, const ObjectChange& change);
    // Each change on its selection's objects, in order, as Change one after the other would make them; each
    // run of changes of one shape goes through one pass of its prepared statement. The rows changed in all.
    using SelectedChange = std::pair<ObjectSelection, ObjectChange>;
    std::int64_t ChangeEach(const std::vector<SelectedChange>& changes);

  private:
    db::Query insert_;
    db::Query remove_;
    db::Query removeRow_;
    db::Query removeSelection_;
    db::Query change_;
};

void InsertObjectRow(std::string_view databaseName, const NewObjectRow& row,
                     db::Session& session = db::Session::Default());

// As ObjectRowWriter::Remove, for a caller that removes once.
std::int64_t RemoveObjects(std::string_view databaseName, const ObjectSelection& selection,
                           db::Session& session = db::Session::Default());

// As ObjectRowWriter::Change, for a caller that changes once.
std::int64_t ChangeObjects(std::string_view databaseName, const ObjectSelection& selection,
                           const ObjectChange& change, db::Session& session = db::Session::Default());

// Picks (or unpicks) the objects the filter takes, a condition over OBJECT.DB's fields (alias o) with its
// values as '?' or numbered from ?2 (a grid's or a report's filter); the number of rows whose pick changed.
std::int64_t SetObjectsPicked(std::string_view databaseName, const db::CompiledFilter& filter, bool picked,
                              db::Session& session = db::Session::Default());

// Sets the change's fields on the objects the filter takes (a grid's filter over OBJECT.DB's fields, alias
// o, its values as '?'), only on those the user picked when `pickedOnly`; the number of rows changed.
std::int64_t ChangeFilteredObjects(std::string_view databaseName, const db::CompiledFilter& filter,
                                   bool pickedOnly, const ObjectChange& change,
                                   db::Session& session = db::Session::Default());

// The change that sets one of an object's four routes: 1 the routing index, 2 the alternate one, 3 the
// message-annunciation route, 4 its alternate (std::invalid_argument for any other number).
ObjectChange RouteChange(int route, int routeId);

// The message-annunciation route `id` is gone: its objects (by either route) fall back to route 0, and
// those of a higher route follow it one down as the routes close the gap.
void DropAnnunciationRoute(std::string_view databaseName, int id,
                           db::Session& session = db::Session::Default());

// The network routing `id` is gone: objects routed by it (either routing index) fall back to routing 0,
// and those of a higher routing follow it one down.
void DropNetworkRouting(std::string_view databaseName, int id, db::Session& session = db::Session::Default());

// The group objects of one kind (cabinet 0, slot 0, "G", the kind code as DOV address) above `address`, a
// group just removed, move one address down. Joins the caller's transaction.
void CloseUpGroupObjects(std::string_view databaseName, int kindCode, int address,
                         db::Session& session = db::Session::Default());

// Unpicks every object; the number of rows that were picked.
std::int64_t ClearObjectPicks(std::string_view databaseName, db::Session& session = db::Session::Default());

// Removes the rows that lack a cabinet, a slot or a device address: they are no objects. The number removed.
std::int64_t RemoveObjectsWithoutAddress(std::string_view databaseName,
                                         db::Session& session = db::Session::Default());

// Appends the row to an open OBJECT.DB table and leaves it in insert state, for a creator that posts
// through the table: the table's field checks and its BeforePost run on the row as on any other.
void AppendObjectRow(db::Table& objects, const NewObjectRow& row);

}  // namespace qor::core
