// The groups of a Corvel loop card: address plan, default groups with their objects, group codes.
#include "core/CorvelLoopGroups.h"

#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "core/LoopDeviceFields.h"
#include "core/ObjectRows.h"
#include "core/RowMaintenance.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/NullableValues.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/helper/MessageList.h"

namespace qor::core {

namespace ofield = core::objectfield;

// The three ranges do not touch: 0, 126 to 250, 376 to 500 and all above 558 give 0, which the
// callers read as "no code". Classes 1 and 2 are also the loop number the detector look-ups search
// for, so 300 is a detector address of loop 2; class 3 is a group object.
int GetAddressClass(int address) {
    if (address >= 1 && address <= 125) return 1;
    if (address >= 251 && address <= 375) return 2;
    if (address >= 501 && address <= 558) return 3;
    return 0;
}

// Joins the text, two-digit cabinet and slot, and the loop: "Abc" on cabinet 1, slot 2, loop 1
// becomes "Abc_01_02_1".
std::string CorvelGroupLabel(std::string_view text, int cabinet, int slot, int loop) {
    char buf[128];
    // The length is passed along because a string_view need not end in a null. The result holds at
    // most 127 characters; a longer text is cut at the end, so the numbers go first.
    std::snprintf(buf, sizeof buf, "%.*s_%02d_%02d_%d", static_cast<int>(text.size()), text.data(), cabinet,
                  slot, loop);
    return buf;
}

namespace {

// Takes the values of the first row in the order of the SELECT list. An empty vector means no row
// was found, so callers test for that before they index into it.
std::vector<db::Value> FirstRow(std::string_view databaseName, db::Session& session, const std::string& sql,
                                const std::vector<db::Value>& params) {
    db::Query q(databaseName, sql, session);
    db::BindValues(q, params);
    q.Open();
    std::vector<db::Value> row;
    if (q.Eof()) return row;
    for (int i = 0; i < q.FieldCount(); ++i) row.push_back(q.Fields(i).AsValue());
    return row;
}

}  // namespace

namespace {

// The code of a group object from its group's output type.
std::uint16_t GroupObjectCode(std::int64_t outputType) {
    // Each result contains 256: 272 adds 16 to it and 304 adds 48. Callers pass 0 when the group
    // has no row.
    if (outputType == objectkind::kGroupAudibleOutput || outputType == objectkind::kGroupVisibleOutput)
        return 272;
    if (outputType == objectkind::kNonSilenceableCommonAlarmOutput) return 304;
    return 256;
}

// The code of a detector from its base, whether it follows its local alarm and its group (index and
// output type; none when it is in no group).
std::uint16_t DetectorCode(std::int64_t base, bool followsLocalAlarm,
                           std::optional<std::pair<std::int64_t, std::int64_t>> group) {
    // The base picks the starting bits and the group then adjusts them. A base other than 1 or 3
    // ends with 0 whatever its group, and the local alarm setting counts for base 3 only.
    std::uint16_t code = 0;
    if (base == 1) {
        code = kCodeOutputBase | kCodeRelayBase;
    } else if (base == 3) {
        code = kCodeOutputBase | kCodeSounderBase | kCodeSounderOutput;
        if (followsLocalAlarm) code |= kCodeFollowsLocalAlarm;
    } else {
        return 0;
    }
    if (!group || group->first == 0) {
        // Group index 0 is treated like no group at all. The sounder output bit that base 3 set
        // above is taken away again; for base 1 it was not set, so clearing it changes nothing.
        code = static_cast<std::uint16_t>((code | kCodeGroupNone) & ~kCodeSounderOutput);
    } else {
        // The output type matters only for a group with a nonzero index. Audible and visible
        // groups add 64, the common alarm group adds 192 (128 + 64), and other types leave the
        // code as the base made it.
        if (group->second == objectkind::kGroupAudibleOutput ||
            group->second == objectkind::kGroupVisibleOutput)
            code |= 64;
        if (group->second == objectkind::kNonSilenceableCommonAlarmOutput) code |= 192;
    }
    return code;
}

// Where a point's code comes from: the group an object address stands for.
std::pair<int, int> GroupOfObjectAddress(int address) {
    // Expects an address of class 3. Each loop has 29 addresses for the indexes 2 to 30: 501 is
    // loop 1 index 2, 529 is loop 1 index 30, 530 is loop 2 index 2 and 558 is loop 2 index 30.
    // DeleteCorvelGroupObjects splits the loops at the same place.
    const int loop = address <= 529 ? 1 : 2;
    return {loop, address - (loop == 1 ? 499 : 528)};
}

}  // namespace

// Works out one code from the tables, with up to two look-ups per call: a group object's address
// leads to its group row, a detector's address to its sensor row and from there to its group.
// TCorvelGroupCodes::Code gives the same answers from memory, so a change to the rules here
// belongs there too.
std::uint16_t GetCorvelGroupCode(int cabinet, int slot, int address, std::string_view functionFlag,
                                 std::string_view databaseName, db::Session& session) {
    const int cls = GetAddressClass(address);
    if (functionFlag != "L" || cls == 0) return 0;
    if (cls == 3) {
        // The card itself must exist. Without its row the code is 0, while a card whose group row
        // is absent still gets the code of output type 0 below.
        if (FirstRow(databaseName, session,
                     "SELECT 1 FROM \"LPC.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2",
                     {cabinet, slot})
                .empty())
            return 0;
        const auto [loop, index] = GroupOfObjectAddress(address);
        const auto g =
            FirstRow(databaseName, session,
                     "SELECT \"Output_Type\" FROM \"CorvelGroups.DB\" WHERE \"Cabinet Number\" = ?1 AND "
                     "\"Slot Position\" = ?2 AND \"Loop\" = ?3 AND \"Group_Index_no\" = ?4",
                     {cabinet, slot, loop, index});
        return GroupObjectCode(g.empty() ? 0 : g[0].AsInteger());
    }
    // The address class serves as the loop number: address 260 is looked up as device address 260
    // on loop 2, not as 10.
    const auto s = FirstRow(
        databaseName, session,
        "SELECT " + sensorfield::kBase + ", " + sensorfield::kFollowLocalAlarm + ", " +
            sensorfield::kGroupNumber + " FROM \"SENSOR.DB\" WHERE " + sensorfield::kCabinetNumber +
            " = ?1 AND " + sensorfield::kSlotPosition + " = ?2 AND " + sensorfield::kDeviceAddress +
            " = ?3 AND " + sensorfield::kLoopNumber + " = ?4 AND " + sensorfield::kFunctionFlag + " = ?5",
        {cabinet, slot, address, cls, std::string(functionFlag)});
    if (s.empty()) return 0;
    std::optional<std::pair<std::int64_t, std::int64_t>> group;
    // The sensor's group number refers to the group row's "UniqueIndex", not to its
    // "Group_Index_no". A NULL, or a number no group row has, leaves `group` empty, and
    // DetectorCode then treats the detector as being in no group.
    if (!s[2].IsNull()) {
        const auto g = FirstRow(databaseName, session,
                                "SELECT \"Group_Index_no\", \"Output_Type\" FROM \"CorvelGroups.DB\" "
                                "WHERE \"UniqueIndex\" = ?1",
                                {s[2]});
        if (!g.empty()) group = std::make_pair(g[0].AsInteger(), g[1].AsInteger());
    }
    return DetectorCode(s[0].AsInteger(), db::BoolOr(s[1]), group);
}

// Reads the three tables once so that Code can answer for many points without a query. The groups
// must be read before the detectors, whose codes are worked out here from their groups. Later
// changes to the tables do not show in this object.
TCorvelGroupCodes::TCorvelGroupCodes(std::string_view databaseName, db::Session& session) {
    auto each = [&](const std::string& sql, auto&& take) {
        db::Query q(databaseName, sql, session);
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) take(q);
        q.Close();
    };
    each("SELECT DISTINCT \"Cabinet Number\", \"Slot Position\" FROM \"LPC.DB\"",
         [&](db::Query& q) { cards_.emplace(q.Fields(0).AsInteger(), q.Fields(1).AsInteger()); });
    // Needed only while loading: it leads from a group row's "UniqueIndex" to its index and output
    // type, in place of the second query of GetCorvelGroupCode.
    std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> byUnique;
    each(
        "SELECT \"Cabinet Number\", \"Slot Position\", \"Loop\", \"Group_Index_no\", \"Output_Type\", "
        "\"UniqueIndex\" FROM \"CorvelGroups.DB\"",
        [&](db::Query& q) {
            const std::int64_t index = q.Fields(3).AsInteger(), type = q.Fields(4).AsInteger();
            // Keyed by cabinet, slot, loop and group index, the four values Code derives from a
            // group object's address. Should a key come twice, emplace keeps the first row.
            groupTypes_.emplace(std::make_tuple(q.Fields(0).AsInteger(), q.Fields(1).AsInteger(),
                                                q.Fields(2).AsInteger(), index),
                                type);
            // A group row without a "UniqueIndex" cannot be named by a detector, but it still
            // counts for its group object through the map above.
            if (!q.Fields(5).IsNull()) byUnique.emplace(q.Fields(5).AsInteger(), std::make_pair(index, type));
        });
    each("SELECT " + sensorfield::kCabinetNumber + ", " + sensorfield::kSlotPosition + ", " +
             sensorfield::kDeviceAddress + ", " + sensorfield::kLoopNumber + ", " + sensorfield::kBase +
             ", " + sensorfield::kFollowLocalAlarm + ", " + sensorfield::kGroupNumber +
             " FROM \"SENSOR.DB\" WHERE " + sensorfield::kFunctionFlag + " = 'L'",
         [&](db::Query& q) {
             std::optional<std::pair<std::int64_t, std::int64_t>> group;
             if (!q.Fields(6).IsNull()) {
                 auto g = byUnique.find(q.Fields(6).AsInteger());
                 if (g != byUnique.end()) group = g->second;
             }
             const auto key = std::make_tuple(q.Fields(0).AsInteger(), q.Fields(1).AsInteger(),
                                              q.Fields(2).AsInteger(), q.Fields(3).AsInteger());
             // The first row of a key answers, as a keyed look-up would.
             detectors_.emplace(key, DetectorCode(q.Fields(4).AsInteger(),
                                                  !q.Fields(5).IsNull() && q.Fields(5).AsBoolean(), group));
         });
}

// Follows the same decisions as GetCorvelGroupCode, on the maps the constructor filled.
std::uint16_t TCorvelGroupCodes::Code(int cabinet, int slot, int address,
                                      std::string_view functionFlag) const {
    const int cls = GetAddressClass(address);
    // The detector map holds only rows with the flag "L" and does not keep the flag in its key, so
    // without this test a point with another flag would get the code of the "L" point at its
    // address.
    if (functionFlag != "L" || cls == 0) return 0;
    if (cls == 3) {
        if (!cards_.count({cabinet, slot})) return 0;
        const auto [loop, index] = GroupOfObjectAddress(address);
        const auto g = groupTypes_.find(std::make_tuple(cabinet, slot, loop, index));
        // As in the look-up by query, a group without a row on an existing card is coded as output
        // type 0 rather than answered with 0.
        return GroupObjectCode(g == groupTypes_.end() ? 0 : g->second);
    }
    const auto d = detectors_.find(std::make_tuple(cabinet, slot, address, cls));
    return d == detectors_.end() ? 0 : d->second;
}

namespace {

// Sets a default group's row of a loop through the open table, which numbers "UniqueIndex" of a new row.
void WriteDefaultGroup(db::Table& groups, int cabinet, int slot, int loop, const CorvelDefaultGroup& d) {
    // Only a group that has an object address gets cabinet, slot and loop added to its name, which
    // then equals the label of its object; the others keep the plain name.
    const std::string name = d.loop1Address != 0 ? CorvelGroupLabel(d.name, cabinet, slot, loop) : d.name;
    // An existing row is edited in place rather than replaced, so it keeps its "UniqueIndex" and
    // the detectors that refer to it stay in their group.
    if (groups.FindKey({cabinet, slot, loop, d.index}))
        groups.Edit();
    else
        groups.Append();
    groups.FieldByName("Cabinet Number").SetAsInteger(cabinet);
    groups.FieldByName("Slot Position").SetAsInteger(slot);
    groups.FieldByName("Loop").SetAsInteger(loop);
    groups.FieldByName("Group_Index_no").SetAsInteger(d.index);
    groups.FieldByName("Group_name").SetAsString(name);
    groups.FieldByName("Output_Type").SetAsInteger(d.outputType);
    groups.Post();
}

// The group object's message: the second message line goes into it; its other languages stay.
db::Bytes GroupObjectMessage(db::Bytes message, int cabinet, int slot, int loop,
                             const CorvelDefaultGroup& d) {
    // `message` is this function's own copy, so the bytes the caller holds stay as they were. For
    // a new object it starts out empty.
    helper::MsgStringList lines(4);
    lines[1] = CorvelGroupLabel(d.secondLine, cabinet, slot, loop);
    helper::SaveQTavMsgStringList(lines, message);
    return message;
}

// An existing group object takes the group's values: ?1 cabinet, ?2 slot, ?3 address, ?4 CCU index, ?5 Tav
// index, ?6 label, ?7 message.
constexpr auto kUpdateGroupObject =
    "UPDATE \"OBJECT.DB\" SET " + ofield::kCcuIndex + " = ?4, " + ofield::kTavIndex + " = ?5, " +
    ofield::kLabelText + " = ?6, " + ofield::kMessage + " = ?7, " + ofield::kLabelEdit + " = 1, " +
    ofield::kTextEdited + " = 0, " + ofield::kRoutingIndex + " = 0, " + ofield::kAltRoutingIndex + " = 0, " +
    ofield::kAnnunciationRouteId + " = 0, " + ofield::kAltAnnunciationRouteId + " = 0, " +
    ofield::kIsSelectedFlag + " = 0 WHERE " + ofield::kCabinetNumber + " = ?1 AND " + ofield::kSlotPosition +
    " = ?2 AND " + ofield::kDeviceAddress + " = ?3 AND " + ofield::kFunctionFlag + " = 'L'";

// Uses the same address, indexes and label as the update of an existing object, so both ways lead
// to the same group object.
NewObjectRow NewGroupObject(int cabinet, int slot, int loop, const CorvelDefaultGroup& d, db::Bytes message) {
    NewObjectRow row(cabinet, slot, CorvelGroupObjectAddress(loop, d.index), d.ccuIndex, d.tavIndex,
                     CorvelGroupLabel(d.name, cabinet, slot, loop));
    row.message = std::move(message);
    return row;
}

}  // namespace

// Writes each default group's row for the chosen loops and, where the group has an object address,
// updates or inserts its object. Running it again finds the same keys and adds no second row, but
// it puts names, labels, output types and routing back to their defaults.
void CreateDefaultCorvelGroups(int cabinet, int slot, int loopMode, std::string_view databaseName,
                               db::Session& session) {
    // 1 and 2 stand for that loop alone; any other value means both loops.
    const std::vector<int> loops = loopMode == 1   ? std::vector<int>{1}
                                   : loopMode == 2 ? std::vector<int>{2}
                                                   : std::vector<int>{1, 2};
    RowChange change(databaseName, {"CorvelGroups.DB", "OBJECT.DB"}, false, session);
    auto exec = [&](std::string_view sql, const std::vector<db::Value>& params) {
        return db::ExecBound(databaseName, sql, params, session);
    };
    db::Table groups(databaseName, "CorvelGroups.DB", session);
    groups.Open();
    for (int loop : loops)
        for (const CorvelDefaultGroup& d : kCorvelDefaultGroups) {
            WriteDefaultGroup(groups, cabinet, slot, loop, d);
            // A group without an object address has a row in the group table only.
            if (d.loop1Address == 0) continue;
            const int address = CorvelGroupObjectAddress(loop, d.index);
            // The old message is read before anything is written: whether there is a row decides
            // between update and insert, and its bytes carry the other languages that must
            // survive.
            db::Query old(databaseName,
                          "SELECT " + ofield::kMessage + " FROM \"OBJECT.DB\" WHERE " +
                              ofield::kCabinetNumber + " = ?1 AND " + ofield::kSlotPosition + " = ?2 AND " +
                              ofield::kDeviceAddress + " = ?3 AND " + ofield::kFunctionFlag + " = 'L'",
                          session);
            db::BindValues(old, {cabinet, slot, address});
            old.Open();
            const bool exists = !old.Eof();
            db::Bytes message =
                GroupObjectMessage(exists ? old.Fields(0).AsBytes() : db::Bytes{}, cabinet, slot, loop, d);
            // The update matches cabinet, slot, address and flag but not the DOV address, so each
            // "L" row at that address takes these values, with the message built from the first
            // one read.
            if (exists)
                exec(kUpdateGroupObject, {cabinet, slot, address, d.ccuIndex, d.tavIndex,
                                          CorvelGroupLabel(d.name, cabinet, slot, loop), message});
            else
                InsertObjectRow(databaseName, NewGroupObject(cabinet, slot, loop, d, std::move(message)),
                                session);
        }
    groups.Close();
    change.Commit();
}

// Removes the objects by address range and the group rows by loop; a loop other than 1 or 2 means
// both. SENSOR.DB is left alone, so a detector may still name a group row that is gone, which the
// code look-ups read as no group.
void DeleteCorvelGroupObjects(int cabinet, int slot, int loop, std::string_view databaseName,
                              db::Session& session) {
    RowChange change(databaseName, {"CorvelGroups.DB", "OBJECT.DB"}, false, session);
    db::Query points(databaseName,
                     "DELETE FROM \"OBJECT.DB\" WHERE " + ofield::kCabinetNumber + " = ?1 AND " +
                         ofield::kSlotPosition + " = ?2 AND " + ofield::kFunctionFlag + " = 'L' AND " +
                         ofield::kDeviceAddress + " >= ?3 AND " + ofield::kDeviceAddress + " <= ?4",
                     session);
    // Loop 1 gives 501 to 529, loop 2 gives 530 to 558, and both loops give the whole range 501 to
    // 558. The bounds must agree with GroupOfObjectAddress, or one loop's deletion would take
    // objects of the other.
    db::BindValues(points, {cabinet, slot, loop == 2 ? 530 : 501, loop == 1 ? 529 : 558});
    points.ExecSQL();
    const bool oneLoop = loop == 1 || loop == 2;
    db::Query rows(databaseName,
                   std::string("DELETE FROM \"CorvelGroups.DB\" WHERE \"Cabinet Number\" = ?1 AND "
                               "\"Slot Position\" = ?2") +
                       (oneLoop ? " AND \"Loop\" = ?3" : ""),
                   session);
    db::BindValues(rows, {cabinet, slot});
    // The third parameter is in the statement only when one loop is asked for, so it is set under
    // the same condition.
    if (oneLoop) rows.SetParam(3, loop);
    rows.ExecSQL();
    change.Commit();
}

// Counts the sensor rows with base 1 or 3, the two bases for which DetectorCode gives a code.
// Function flags are not looked at, and a loop other than 1 or 2 leaves out the loop condition.
int CountBaseDevices(int cabinet, int slot, int loop, std::string_view databaseName, db::Session& session) {
    const bool oneLoop = loop == 1 || loop == 2;
    db::Query q(
        databaseName,
        std::string("SELECT COUNT(*) FROM \"SENSOR.DB\" WHERE " + sensorfield::kCabinetNumber + " = ?1 AND " +
                    sensorfield::kSlotPosition + " = ?2 AND " + sensorfield::kBase + " IN (1, 3)") +
            (oneLoop ? std::string(" AND " + sensorfield::kLoopNumber + " = ?3") : std::string()),
        session);
    db::BindValues(q, {cabinet, slot});
    if (oneLoop) q.SetParam(3, loop);
    q.Open();
    // COUNT(*) without grouping returns one row even when nothing matches, so the field can be
    // read without a test for the end.
    return static_cast<int>(q.Fields(0).AsInteger());
}

// Decides for each loop on its own: without a base device it loses its groups and their objects,
// with at least one it gets the defaults. A card with base devices on loop 1 only thus keeps
// groups 501 to 529 and loses 530 to 558. Each loop is a separate change.
void UpdateCorvelGroupObjects(int cabinet, int slot, std::string_view databaseName, db::Session& session) {
    for (int loop : {1, 2}) {
        if (CountBaseDevices(cabinet, slot, loop, databaseName, session) <= 0)
            DeleteCorvelGroupObjects(cabinet, slot, loop, databaseName, session);
        else
            CreateDefaultCorvelGroups(cabinet, slot, loop, databaseName, session);
    }
}

// Brings many cards to the state the single-card routine gives them, but gathers the work: count
// the base devices, write or delete the group rows, read the existing objects, then write all
// updates and all inserts. The whole list is one change.
void UpdateCorvelGroupObjects(const std::vector<std::pair<int, int>>& cards, std::string_view databaseName,
                              db::Session& session) {
    // A card named twice would see its own first pass; card by card is what that means.
    if (std::set<std::pair<int, int>>(cards.begin(), cards.end()).size() != cards.size()) {
        for (auto [cabinet, slot] : cards) UpdateCorvelGroupObjects(cabinet, slot, databaseName, session);
        return;
    }
    // Keyed by cabinet, slot and loop. Grouping yields no row for a loop without base devices, so
    // an absent key below means a count of zero.
    std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, std::int64_t> baseDevices;
    {
        db::Query q(databaseName,
                    "SELECT " + sensorfield::kCabinetNumber + ", " + sensorfield::kSlotPosition + ", " +
                        sensorfield::kLoopNumber +
                        ", COUNT(*) FROM \"SENSOR.DB\" "
                        "WHERE " +
                        sensorfield::kBase + " IN (1, 3) AND " + sensorfield::kLoopNumber +
                        " IN (1, 2) GROUP BY 1, 2, 3",
                    session);
        q.OpenForEach([&] {
            baseDevices[{q.Fields(0).AsInteger(), q.Fields(1).AsInteger(), q.Fields(2).AsInteger()}] =
                q.Fields(3).AsInteger();
        });
    }
    // Opened after the list of repeated cards has been dealt with, and committed on both ways out
    // below. DeleteCorvelGroupObjects opens a change of its own inside this one.
    RowChange change(databaseName, {"CorvelGroups.DB", "OBJECT.DB"}, false, session);
    // The group rows in the cards' order, as card by card (a new row's "UniqueIndex" follows that order);
    // the group objects afterwards: each card's objects are its own and no group row reads them.
    struct Loop {
        int cabinet, slot, loop;
    };
    // The loops that keep their groups, in the order they were handled; the objects are written
    // from this list afterwards.
    std::vector<Loop> created;
    // Stays open from one created loop to the next, so a run of cards with base devices opens the
    // table once.
    std::optional<db::Table> groups;
    for (auto [cabinet, slot] : cards)
        for (int loop : {1, 2}) {
            const auto count = baseDevices.find({cabinet, slot, loop});
            if (count == baseDevices.end() || count->second <= 0) {
                // The deletion works on the same table through its own statement, so the open
                // table is let go first; the next loop that needs it opens it again.
                groups.reset();
                DeleteCorvelGroupObjects(cabinet, slot, loop, databaseName, session);
                continue;
            }
            if (!groups) {
                groups.emplace(databaseName, "CorvelGroups.DB", session);
                groups->Open();
            }
            for (const CorvelDefaultGroup& d : kCorvelDefaultGroups)
                WriteDefaultGroup(*groups, cabinet, slot, loop, d);
            created.push_back({cabinet, slot, loop});
        }
    groups.reset();
    // With nothing created there are no objects to write, but the deletions above still have to be
    // committed.
    if (created.empty()) {
        change.Commit();
        return;
    }
    // The messages of the group objects there are, read in one pass.
    std::set<std::pair<int, int>> createdCards;
    // The query below selects by address only and so also returns objects of cards outside the
    // list or with deletions only; this set filters them out.
    for (const Loop& l : created) createdCards.emplace(l.cabinet, l.slot);
    std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, db::Bytes> existing;
    {
        std::vector<db::Value> addresses;
        // Uses the same condition and address formula as the writing loop below. An address left
        // out here would look like a missing object there and be inserted a second time.
        for (int loop : {1, 2})
            for (const CorvelDefaultGroup& d : kCorvelDefaultGroups)
                if (d.loop1Address != 0) addresses.emplace_back(CorvelGroupObjectAddress(loop, d.index));
        db::Query q(databaseName,
                    "SELECT " + ofield::kCabinetNumber + ", " + ofield::kSlotPosition + ", " +
                        ofield::kDeviceAddress + ", " + ofield::kMessage + " FROM \"OBJECT.DB\" WHERE " +
                        ofield::kFunctionFlag + " = 'L' AND " + ofield::kDeviceAddress + " IN (" +
                        db::ParameterMarks(1, addresses.size()) + ") ORDER BY " + ofield::kCabinetNumber +
                        ", " + ofield::kSlotPosition + ", " + ofield::kDeviceAddress + ", " +
                        ofield::kDovAddress,
                    session);
        db::BindValues(q, addresses);
        q.OpenForEach([&] {
            const std::pair<int, int> card{static_cast<int>(q.Fields(0).AsInteger()),
                                           static_cast<int>(q.Fields(1).AsInteger())};
            if (!createdCards.count(card)) return;
            // The first row of a key in key order answers, as the look-up of one object would.
            existing.emplace(
                std::make_tuple(q.Fields(0).AsInteger(), q.Fields(1).AsInteger(), q.Fields(2).AsInteger()),
                q.Fields(3).AsBytes());
        });
    }
    // Collected first and written afterwards, so that each kind goes through one writer instead of
    // one statement per object.
    std::vector<std::vector<db::Value>> updates;
    std::vector<NewObjectRow> inserts;
    for (const Loop& l : created)
        for (const CorvelDefaultGroup& d : kCorvelDefaultGroups) {
            if (d.loop1Address == 0) continue;
            const int address = CorvelGroupObjectAddress(l.loop, d.index);
            // Cards are unique at this point, so each key is met once and nothing written for one
            // loop can outdate what was read for another.
            const auto old = existing.find({l.cabinet, l.slot, address});
            if (old == existing.end()) {
                inserts.push_back(NewGroupObject(l.cabinet, l.slot, l.loop, d,
                                                 GroupObjectMessage({}, l.cabinet, l.slot, l.loop, d)));
            } else {
                // The order must match the parameters ?1 to ?7 of kUpdateGroupObject.
                updates.push_back({l.cabinet, l.slot, address, d.ccuIndex, d.tavIndex,
                                   CorvelGroupLabel(d.name, l.cabinet, l.slot, l.loop),
                                   GroupObjectMessage(old->second, l.cabinet, l.slot, l.loop, d)});
            }
        }
    // A key is either updated or inserted, not both, so the order of these two steps does not
    // affect the result.
    if (!updates.empty()) {
        db::Query update(databaseName, kUpdateGroupObject, session);
        update.ExecSQLForEach(updates.size(),
                              [&](std::size_t i, std::vector<db::Value>& v) { v = updates[i]; });
    }
    if (!inserts.empty()) ObjectRowWriter(databaseName, session).InsertAll(inserts);
    change.Commit();
}

}  // namespace qor::core
