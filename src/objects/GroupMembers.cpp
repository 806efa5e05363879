// Group membership: adds within the limits, partition moves, removal, picks, queue masks and classes.
#include "objects/GroupMembers.h"

#include <map>
#include <tuple>

#include "core/GroupMemberships.h"
#include "core/ObjectRows.h"
#include "core/ProjectData.h"
#include "core/RowMaintenance.h"
#include "core/SharedTableFields.h"
#include "core/market/MarketDefinition.h"
#include "objects/GroupPages.h"
#include "objects/ObjectsInternal.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/NullableValues.h"
#include "platform/ui/Prompt.h"

namespace qor::objects {

namespace ofield = core::objectfield;
namespace logicdevfield = core::logicdevfield;

namespace {

using detail::Ref;

using detail::MarkModified;

// Reads a key from four neighbouring columns starting at `first`, so a SELECT used with it must
// list cabinet, slot, device address and function flag together in exactly that order.
MemberKey KeyOf(db::Query& q, int first) {
    return {db::IntOr(q.Fields(first)), db::IntOr(q.Fields(first + 1)), db::IntOr(q.Fields(first + 2)),
            q.Fields(first + 3).AsString()};
}

// Names the device type flag that ValidatePicks tests for a group kind. AND, text and matrix
// groups share one column, and a code not listed here is judged by the partition column.
const char* UseInColumn(int code) {
    switch (code) {
        case kAndCode:
        case kTextCode:
        case kMatrixCode:
            return "Use In NON ALARM Logics";
        case kZoneCode:
            return "Use In ALARM Logics";
        case kCheckInCode:
            return "Use In CHECK IN";
        case kGuardPatrolCode:
            return "Use In GUARD";
        case kServiceCode:
            return "Use In SERVICE";
        default:
            return "Use In PARTITION";
    }
}

// The order must match KeyOf. Queries that start with this list find their own first extra column
// at field 4, so adding a column here would shift the indexes in AddPickedObjects.
constexpr auto kKeyColumns = ofield::kCabinetNumber + ", " + ofield::kSlotPosition + ", " +
                             ofield::kDeviceAddress + ", " + ofield::kFunctionFlag;
using detail::kKeyWhere;

// Joins a member table `m` to its object `o`.
constexpr auto kObjectJoin = " LEFT JOIN \"OBJECT.DB\" o ON o." + ofield::kCabinetNumber +
                             " = m.\"Cabinet Number\" AND o." + ofield::kSlotPosition +
                             " = m.\"Slot Position\" AND o." + ofield::kDeviceAddress +
                             " = m.\"Device Address\" AND o." + ofield::kFunctionFlag +
                             " = m.\"Function Flag\" AND o." + ofield::kDovAddress + " = m.\"DOV Address\"";

using detail::BindKey;

// The device of a member row as core names it in its group memberships (LOGICDEV.DB).
core::MembershipKey MembershipOfMember(const MemberKey& k) {
    return {k.cabinet, k.slot, k.address, k.functionFlag};
}

}  // namespace

// Resets a device's partition number to 0 through SetKelPartition, but for addresses in whole
// hundreds only while the stored number is still `partition`. RemoveMember and ClearMembers call
// it inside their transaction, before the membership rows go.
void ClearKelPartitionIndex(int cabinet, int slot, int partition, int address, int tavIndex,
                            std::string_view database, db::Session& session) {
    // Whole hundreds are looked up in KEL_DEVICE.DB first; other addresses skip the lookup and go
    // straight to the reset.
    if (address % 100 == 0) {
        db::Query q(
            database,
            "SELECT d.\"DEV_PARTITION_INDEX_NO\" FROM \"KEL_DEVICE.DB\" d JOIN \"KEL_3.DB\" k ON "
            "k.\"DOV_SEQ_NO\" = d.\"DOV_SEQ_NO\" WHERE k.\"Cabinet_No\" = ?1 AND k.\"Slot_No\" = ?2 AND "
            "d.\"DEV_INDEX_NO\" = ?3",
            session);
        // The device index is the hundreds part of the address: address 300 looks for index 3.
        db::BindValues(q, {cabinet, slot, address / 100});
        q.Open();
        // A missing row, a null or another partition's number ends the call with nothing changed.
        // A device whose stored number is 7 therefore keeps it when it is taken out of partition
        // 4.
        if (q.IsEmpty() || q.Fields(0).IsNull() || q.Fields(0).AsInteger() != partition) return;
    }
    SetKelPartition(cabinet, slot, address, tavIndex, 0, database, session);
}

TGroupMembers::TGroupMembers(const GroupKind& kind, int groupAddress, std::string groupLabel,
                             core::TMarketPlaceDefinition& market, std::string_view database,
                             db::Session& session)
    : kind_(kind),
      group_(groupAddress),
      label_(std::move(groupLabel)),
      market_(market),
      database_(database),
      session_(session) {}

// LOGICDEV.DB holds several group kinds under the same group addresses, so it needs the kind code
// as a second condition. The other tables are filtered by address alone, and `?2 = ?2` only keeps
// the second parameter in use, so that BindGroup can bind the same two values in both cases.
// Statements that add a key condition continue at ?3.
std::string TGroupMembers::MemberWhere() const {
    return kind_.memberTable == "LOGICDEV.DB"
               ? std::string(logicdevfield::kGroupAddress + " = ?1 AND " + logicdevfield::kGroupDov + " = ?2")
               : std::string("\"Group Address\" = ?1 AND ?2 = ?2");
}

// Binds ?1 and ?2 in the order MemberWhere expects, so statements that use that filter must leave
// these two numbers to it.
void TGroupMembers::BindGroup(db::Query& q) const { db::BindValues(q, {group_, kind_.code}); }

// Only an explicit Yes counts as consent; closing the box in another way is taken as No.
bool TGroupMembers::Ask(const std::string& text) {
    return ui::Prompt().MessageDlg(text, ui::MsgKind::Confirmation, ui::MsgButton::YesNo) ==
           ui::ModalResult::Yes;
}

// Checks the objects currently marked as selected in OBJECT.DB: at least one pick, then labels,
// then device types. The first failed check beeps, shows one error box and ends with false.
// Nothing is written, and the limits on members and groups are left to AddPickedObjects.
bool TGroupMembers::ValidatePicks() {
    auto fail = [](const std::string& text) {
        ui::Prompt().Beep();
        ui::Prompt().MessageDlg(text, ui::MsgKind::Error, ui::MsgButton::OK);
        return false;
    };
    // One pass gives both the number of picks and the number of picks without a usable label. A
    // null label becomes '', which sorts before a space and so counts as missing.
    db::Query q(database_,
                "SELECT COUNT(*), SUM(CASE WHEN COALESCE(" + ofield::kLabelText +
                    ", '') < ' ' THEN 1 ELSE 0 END) FROM \"OBJECT.DB\" WHERE " + ofield::kIsSelectedFlag +
                    " = 1",
                session_);
    q.Open();
    // This test has to come before the label test, because SUM over no rows is null and field 1
    // then holds no number.
    if (q.Fields(0).AsInteger() == 0) return fail("A minimum of one object must be selected!");
    if (q.Fields(1).AsInteger() > 0) return fail("All selected objects must have labels assigned to them!");
    // Reading the distinct types means the flag is looked up once per type, however many objects
    // of that type are picked.
    q.SetSQL("SELECT DISTINCT " + ofield::kTavIndex + " FROM \"OBJECT.DB\" WHERE " + ofield::kIsSelectedFlag +
             " = 1");
    q.Open();
    std::set<int> refused;
    for (q.First(); !q.Eof(); q.Next()) {
        const int tav = db::IntOr(q.Fields(0));
        // Type numbers outside 0 to 255 are not checked against the flag and do not block the add.
        if (tav >= 0 && tav <= 255 && !core::IsDevTypeFlagSet(UseInColumn(kind_.code), tav))
            refused.insert(tav);
    }
    if (refused.empty()) return true;
    // At least one type was refused, so the picks are read again in key order to name the first
    // offending object in the message.
    q.SetSQL("SELECT " + ofield::kLabelText + ", " + ofield::kTavIndex + " FROM \"OBJECT.DB\" WHERE " +
             ofield::kIsSelectedFlag + " = 1 ORDER BY " + std::string(kKeyColumns) + ", " +
             ofield::kDovAddress);
    std::string label, deviceType;
    int tav = -1;
    q.OpenForEach([&] {
        // While `tav` is negative no object has been found yet. This works as a marker because
        // `refused` holds only numbers from 0 to 255, and it makes the first match in key order
        // win.
        if (tav < 0 && refused.count(db::IntOr(q.Fields(1)))) {
            tav = db::IntOr(q.Fields(1));
            label = q.Fields(0).AsString();
        }
    });
    // Several rows may carry the same type number, so the name comes from the one with the lowest
    // CCU index. Without a row the parentheses in the message stay empty.
    db::Query t("TAV_GLOBAL",
                "SELECT \"Device Type\" FROM \"DEV_TYPE.DB\" WHERE \"Tav Index\" = ?1 ORDER BY \"CCU Index\"",
                session_);
    t.SetParam(1, tav);
    t.Open();
    if (!t.IsEmpty()) deviceType = t.Fields(0).AsString();
    return fail("Object '" + label + "' has an incompatible Device Type (" + deviceType +
                ") and cannot be added to this group!");
}

// Takes the queue mask from the device type when one is given, and otherwise from the device found
// by its key. A mask of 0 means nothing was defined and is replaced by the market's default mask.
std::uint8_t TGroupMembers::DefaultMask(const MemberKey& key, int tavIndex) {
    std::uint8_t mask =
        tavIndex != core::objectkind::kNone
            ? market_.GetTypeBinMask(tavIndex)
            : market_.GetDeviceTypeBinMask(key.cabinet, key.slot, key.address, key.functionFlag);
    return mask != 0 ? mask : market_.DefaultBinMask();
}

// A guard patrol device has a row for each route it is on, so only route 1 is counted: 10 devices
// on 3 routes are 30 rows but 10 members. The result is what AddPickedObjects compares with the
// kind's member limit.
int TGroupMembers::CountMembers() const {
    std::string sql = "SELECT COUNT(*) FROM " + Ref(kind_.memberTable) + " WHERE " + MemberWhere();
    if (kind_.code == kGuardPatrolCode) sql += " AND \"Route ID\" = 1";
    db::Query q(database_, sql, session_);
    BindGroup(q);
    q.Open();
    return db::IntOr(q.Fields(0));
}

// Reads the group's members in key order with label and type from their objects. The left join
// keeps a member whose object is missing, with an empty label and type 0. `route` matters for
// guard patrols only; other kinds ignore it.
std::vector<MemberRow> TGroupMembers::Members(int route) const {
    std::string extra;
    // These columns follow the seven common ones, so they start at field 7. Each case must match
    // the branch below that reads the same kind.
    switch (kind_.code) {
        case kGuardPatrolCode:
            extra = ", m.\"Route ID\", m.\"Station Number\", m.\"Min Time\", m.\"Max Time\"";
            break;
        case kMatrixCode:
            extra = ", m.\"Queue Type\", m.\"X\", m.\"Y\"";
            break;
        case kCheckInCode:
            break;
        default:
            extra = ", m.\"Queue Type\"";
    }
    // The same filter as MemberWhere, with the columns tied to the member table because the join
    // brings in a second one. The parameter order is kept so that BindGroup still fits.
    std::string where = kind_.memberTable == "LOGICDEV.DB"
                            ? std::string("m." + logicdevfield::kGroupAddress + " = ?1 AND m." +
                                          logicdevfield::kGroupDov + " = ?2")
                            : std::string("m.\"Group Address\" = ?1 AND ?2 = ?2");
    if (kind_.code == kGuardPatrolCode) where += " AND m.\"Route ID\" = ?3";
    db::Query q(
        database_,
        "SELECT m.\"Cabinet Number\", m.\"Slot Position\", m.\"Device Address\", m.\"Function Flag\", "
        "m.\"DOV Address\", COALESCE(o.\"Label Text\", ''), COALESCE(o.\"Tav Index\", 0)" +
            extra + " FROM " + Ref(kind_.memberTable) + " m" + kObjectJoin + " WHERE " + where +
            " ORDER BY m.\"Cabinet Number\", m.\"Slot Position\", m.\"Device Address\", m.\"Function Flag\"",
        session_);
    BindGroup(q);
    // ?3 exists in the text only for guard patrols, so it is bound only for them.
    if (kind_.code == kGuardPatrolCode) q.SetParam(3, route);
    std::vector<MemberRow> rows;
    q.OpenForEach([&] {
        MemberRow r;
        r.key = KeyOf(q, 0);
        r.dovAddress = db::IntOr(q.Fields(4));
        r.label = q.Fields(5).AsString();
        r.tavIndex = db::IntOr(q.Fields(6));
        // The queue type is stored as bytes and only the first one is used. A null or empty field
        // leaves `queueType` without a value, which ToggleQueue and ApplyToAll treat as 0.
        auto queue = [&](int i) {
            const db::Value& v = q.Fields(i).AsValue();
            if (const db::Bytes* b = v.BytesPtr(); b && !b->empty()) r.queueType = (*b)[0];
        };
        if (kind_.code == kGuardPatrolCode) {
            r.routeId = db::IntOr(q.Fields(7));
            r.stationNumber = db::IntOr(q.Fields(8));
            r.minTime = db::IntOr(q.Fields(9));
            r.maxTime = db::IntOr(q.Fields(10));
        } else if (kind_.code == kMatrixCode) {
            queue(7);
            r.x = db::IntOr(q.Fields(8));
            r.y = db::IntOr(q.Fields(9));
        } else if (kind_.code != kCheckInCode) {
            queue(7);
        }
        rows.push_back(std::move(r));
    });
    return rows;
}

// Works in two stages. First the picks are expanded to devices, checked against the limits and
// sorted into new rows and partition moves, with any questions asked on the way. Then one
// transaction writes both lists, so it is never held open while a message box waits. `added`
// counts rows, so a guard patrol device put on 3 routes counts 3 times; `moved` counts devices.
TGroupMembers::AddResult TGroupMembers::AddPickedObjects(int routeCount) {
    AddResult result;
    const bool logic = kind_.memberTable == "LOGICDEV.DB";
    const bool guard = kind_.code == kGuardPatrolCode;
    const bool partition = kind_.code == kPartitionCode;
    // Kinds other than guard patrol have no routes and run the route loop once, as do guard
    // patrols given a count below 1.
    if (routeCount < 1 || !guard) routeCount = 1;

    struct Candidate {
        MemberKey key;
        int dov = 0;
        int tav = 0;
        std::string label;
    };
    // The picks in table order; a group object brings its members, each with its own type and label.
    std::vector<Candidate> picks;
    {
        db::Query q(database_,
                    "SELECT " + std::string(kKeyColumns) + ", " + ofield::kDovAddress + ", " +
                        ofield::kTavIndex + ", " + ofield::kLabelText + " FROM \"OBJECT.DB\" WHERE " +
                        ofield::kIsSelectedFlag + " = 1 ORDER BY " + kKeyColumns + ", " + ofield::kDovAddress,
                    session_);
        q.OpenForEach([&] {
            picks.push_back(
                {KeyOf(q, 0), db::IntOr(q.Fields(4)), db::IntOr(q.Fields(5)), q.Fields(6).AsString()});
        });
    }
    std::vector<Candidate> candidates;
    for (const Candidate& p : picks) {
        // Flag "G" marks a group object, and its DOV address is the code of the group's kind.
        const GroupKind* pickedKind = p.key.functionFlag == "G" ? FindGroupKind(p.dov) : nullptr;
        // Ordinary devices and logical outputs are taken as they are. A group object of an unknown
        // kind is dropped without a message, since there is no table to read its members from.
        if (p.key.functionFlag != "G" || p.tav == kLogicalOutputTav || !pickedKind) {
            if (p.key.functionFlag != "G" || p.tav == kLogicalOutputTav) candidates.push_back(p);
            continue;
        }
        std::string where = "m.\"Group Address\" = ?1";
        if (pickedKind->memberTable == "LOGICDEV.DB") where += " AND m." + logicdevfield::kGroupDov + " = ?2";
        // Route 1 alone is read, because a device on several routes would otherwise come back once
        // per route.
        if (pickedKind->code == kGuardPatrolCode) where += " AND m.\"Route ID\" = 1";
        db::Query q(
            database_,
            "SELECT m.\"Cabinet Number\", m.\"Slot Position\", m.\"Device Address\", m.\"Function Flag\", "
            "m.\"DOV Address\", COALESCE(o.\"Tav Index\", 0), COALESCE(o.\"Label Text\", '') FROM " +
                Ref(pickedKind->memberTable) + " m" + kObjectJoin + " WHERE " + where,
            session_);
        q.SetParam(1, p.key.address);
        if (pickedKind->memberTable == "LOGICDEV.DB") q.SetParam(2, pickedKind->code);
        // The expansion goes one level deep: a member that is itself a group object becomes a
        // candidate as it stands and is not opened up again.
        q.OpenForEach([&] {
            candidates.push_back(
                {KeyOf(q, 0), db::IntOr(q.Fields(4)), db::IntOr(q.Fields(5)), q.Fields(6).AsString()});
        });
    }

    // The kind's memberships of every device, read once: the keyed counts of the limits, the group's own
    // members and each device's first partition.
    using RouteKey = std::pair<MemberKey, int>;
    // Counts the groups of this kind each device belongs to, separately for each route, and is
    // kept up to date as rows are accepted below.
    std::map<RouteKey, int> memberships;
    std::set<RouteKey> inGroup;
    std::map<MemberKey, int> partitionOf;
    {
        // Kinds without routes select a constant 1, so their keys match the single pass with route
        // 1 in the loop below. The order by group address decides which partition is recorded for
        // a device.
        db::Query q(
            database_,
            "SELECT " + std::string(kKeyColumns) + ", \"Group Address\", " + (guard ? "\"Route ID\"" : "1") +
                " FROM " + Ref(kind_.memberTable) +
                (logic ? std::string(" WHERE " + logicdevfield::kGroupDov + " = ?1") : std::string()) +
                " ORDER BY \"Group Address\"",
            session_);
        if (logic) q.SetParam(1, kind_.code);
        q.OpenForEach([&] {
            RouteKey k{KeyOf(q, 0), db::IntOr(q.Fields(5))};
            ++memberships[k];
            if (db::IntOr(q.Fields(4)) == group_) inGroup.insert(k);
            // `emplace` keeps the first entry, which is the lowest partition because of the sort:
            // a device in partitions 3 and 8 is recorded with 3. That is the partition a move
            // takes it from.
            if (partition) partitionOf.emplace(k.first, db::IntOr(q.Fields(4)));
        });
    }
    int counter = CountMembers();

    struct NewRow {
        Candidate c;
        int route;
    };
    std::vector<NewRow> rows;
    std::vector<Candidate> moves;
    // Both answers last for this call only; the next add asks again.
    bool skipSilently = false, moveAll = false;
    for (const Candidate& c : candidates) {
        // The breaks further down only leave the route loop, so cancelling or a full group has to
        // be caught here to stop the remaining candidates.
        if (result.aborted || result.full) break;
        for (int route = 1; route <= routeCount; ++route) {
            const RouteKey rk{c.key, route};
            // Covers devices that were members before as well as ones accepted earlier in this
            // call, such as a device picked both directly and through its group. They are passed
            // over without a message.
            if (inGroup.count(rk)) continue;
            const auto counted = memberships.find(rk);
            const int count = counted == memberships.end() ? 0 : counted->second;
            if (partition) {
                // For partitions the limit depends on the device type, unlike the fixed limit per
                // kind used in the branch below.
                const int maximum = MaxGroupsPerObject(kind_, c.tav);
                if (count >= maximum) {
                    bool move = moveAll;
                    if (!move) {
                        const auto answer = ui::Prompt().MessageDlg(
                            "Object '" + c.label + "' already belongs to the maximum " +
                                std::to_string(maximum) + " Partitions!\r\rMove " + c.label +
                                " to this Partion?",
                            ui::MsgKind::Error,
                            ui::MsgButton::Yes | ui::MsgButton::No | ui::MsgButton::Cancel |
                                ui::MsgButton::YesToAll);
                        if (answer == ui::ModalResult::YesToAll) moveAll = true;
                        // Cancelling stops the walk but does not undo it: devices accepted before
                        // this point are still written below, and the caller learns of the stop
                        // from `aborted`.
                        if (answer == ui::ModalResult::Cancel || answer == ui::ModalResult::None) {
                            result.aborted = true;
                            break;
                        }
                        // No leaves this object where it is and goes on with the next one.
                        move = answer == ui::ModalResult::Yes || answer == ui::ModalResult::YesToAll;
                    }
                    if (move) {
                        moves.push_back(c);
                        // Recorded at once so that a second candidate for the same device does not
                        // ask the question again.
                        inGroup.insert(rk);
                    }
                    continue;
                }
            } else if (count >= kind_.maxGroupsPerObject) {
                // After All has been answered once, further objects over the limit are skipped
                // without a box.
                if (skipSilently) continue;
                const auto answer =
                    ui::Prompt().MessageDlg("Object '" + c.label + "' already belongs to the maximum " +
                                                std::to_string(kind_.maxGroupsPerObject) + " " +
                                                std::string(kind_.upperName) + " groups!",
                                            ui::MsgKind::Error, ui::MsgButton::OK | ui::MsgButton::All);
                if (answer == ui::ModalResult::All) skipSilently = true;
                continue;
            }
            if (counter >= kind_.maxMembers) {
                ui::Prompt().MessageDlg("The group (" + label_ +
                                            ") contains the maximum number of devices (" +
                                            std::to_string(kind_.maxMembers) +
                                            ")\n\rSome selected devices were "
                                            "not added to this " +
                                            std::string(kind_.upperName) + " Group!",
                                        ui::MsgKind::Error, ui::MsgButton::OK);
                result.full = true;
                break;
            }
            rows.push_back({c, route});
            inGroup.insert(rk);
            ++memberships[rk];
            if (route == 1) ++counter;
        }
    }
    // Nothing was accepted, so no transaction is opened and the project is not marked as modified.
    // The result still tells whether the user cancelled or the group was full.
    if (rows.empty() && moves.empty()) return result;

    // The transaction covers the member table, GUARD.DB for the station count and the KEL tables
    // for the partition numbers. A table newly written below has to be added to this list too.
    std::vector<std::filesystem::path> files = {session_.ResolveTablePath(database_, kind_.memberTable)};
    if (guard) files.push_back(session_.ResolveTablePath(database_, "GUARD.DB"));
    if (partition)
        for (const char* t : {"KEL_3.DB", "KEL_DEVICE.DB", "KEL_VYRO_LOOP_DTL.DB"})
            files.push_back(session_.ResolveTablePath(database_, t));
    db::Transaction tx(session_, files);
    if (logic) {
        // The memberships of the logic groups are core's rows.
        std::vector<core::NewMembership> memberships;
        // Inside this block the name stands for the list of rows to add and hides the map of
        // counts declared above.
        memberships.reserve(rows.size());
        for (const NewRow& r : rows) {
            // The same column holds two different things: the class for a partition member, and
            // the queue mask for text and AND groups. For other kinds the value is left as
            // constructed.
            db::Value queue;
            if (partition)
                queue = db::Bytes{static_cast<std::uint8_t>(NewPartitionClass(r.c.tav))};
            else if (kind_.code == kTextCode || kind_.code == kAndCode)
                queue = db::Bytes{DefaultMask(r.c.key, r.c.tav)};
            memberships.push_back({MembershipOfMember(r.c.key), r.c.dov, std::move(queue)});
        }
        core::AddGroupMemberships(database_, kind_.code, group_, memberships, session_);
        std::vector<core::MovedMembership> moved;
        moved.reserve(moves.size());
        // Each move names the partition recorded for the device above, so the existing membership
        // changes groups instead of a second one being added.
        for (const Candidate& c : moves) moved.push_back({MembershipOfMember(c.key), partitionOf[c.key]});
        core::MoveGroupMemberships(database_, kind_.code, group_, moved, session_);
    } else {
        // The column list, `extra` and the values in the insert below must agree in number and
        // order for each kind; a new column has to be added in all three places.
        std::string columns = std::string(kKeyColumns) + ", \"DOV Address\", \"Group Address\"";
        int extra = 0;
        switch (kind_.code) {
            case kMatrixCode:
                columns += ", \"X\", \"Y\", \"Queue Type\"";
                extra = 3;
                break;
            case kCheckInCode:
                columns += ", \"Index\"";
                extra = 1;
                break;
            case kGuardPatrolCode:
                columns += ", \"Route ID\", \"Station Number\", \"Min Time\", \"Max Time\"";
                extra = 4;
                break;
            default:
                break;
        }
        std::string marks;
        // Builds the numbered placeholders: a check-in group has 6 common columns and 1 of its
        // own, which gives ?1 to ?7.
        for (int i = 0; i < 6 + extra; ++i) marks += (i ? ", ?" : "?") + std::to_string(i + 1);
        db::Query insert(
            database_, "INSERT INTO " + Ref(kind_.memberTable) + " (" + columns + ") VALUES (" + marks + ")",
            session_);
        insert.ExecSQLForEach(rows.size(), [&](std::size_t i, std::vector<db::Value>& v) {
            const NewRow& r = rows[i];
            v = {r.c.key.cabinet, r.c.key.slot, r.c.key.address, r.c.key.functionFlag, r.c.dov, group_};
            switch (kind_.code) {
                case kMatrixCode:
                    // Position 0, 0 lies outside the matrix cells, which run from 1 to 255, so the
                    // new member starts unplaced and with its default queue mask.
                    v.insert(v.end(), {0, 0, db::Bytes{DefaultMask(r.c.key, r.c.tav)}});
                    break;
                case kCheckInCode:
                    v.emplace_back(1);
                    break;
                case kGuardPatrolCode:
                    // Station 0 means not placed, and both times start at 0. The device gets a row
                    // of its own for each route it was accepted for.
                    v.insert(v.end(), {r.route, 0, 0, 0});
                    break;
                default:
                    break;
            }
        });
    }
    // The partition number is also kept in the device tables, so it is set for new and moved
    // members alike, within the same transaction as the memberships.
    if (partition) {
        for (const NewRow& r : rows)
            SetKelPartition(r.c.key.cabinet, r.c.key.slot, r.c.key.address, r.c.tav, group_, database_,
                            session_);
        for (const Candidate& c : moves)
            SetKelPartition(c.key.cabinet, c.key.slot, c.key.address, c.tav, group_, database_, session_);
    }
    // The recount runs before the commit, so the stored station number and the member rows change
    // together.
    if (guard) RecountStations();
    tx.Commit();
    MarkModified();
    result.added = static_cast<int>(rows.size());
    result.moved = static_cast<int>(moves.size());
    return result;
}

// Stores the number of route 1 rows as the station count, including members that are not placed at
// a station yet. It opens no transaction; the callers run it within theirs, after changing the
// rows, with GUARD.DB among the files.
void TGroupMembers::RecountStations() {
    db::Query q(
        database_,
        "UPDATE \"GUARD.DB\" SET \"Number of Stations\" = (SELECT COUNT(*) FROM \"GUARDDEV.DB\" WHERE "
        "\"Group Address\" = ?1 AND \"Route ID\" = 1) WHERE \"Group Address\" = ?1",
        session_);
    q.SetParam(1, group_);
    q.ExecSQL();
}

// Asks first and returns false with nothing changed unless the answer is Yes. `currentRoute` does
// not limit the removal; it is only used afterwards to see whether that route still has members.
bool TGroupMembers::RemoveMember(const MemberKey& key, int currentRoute) {
    if (!Ask("Are you sure that you want to remove the device from this " + std::string(kind_.name) + "?"))
        return false;
    std::vector<std::filesystem::path> files = {session_.ResolveTablePath(database_, kind_.memberTable)};
    if (kind_.code == kGuardPatrolCode) files.push_back(session_.ResolveTablePath(database_, "GUARD.DB"));
    if (kind_.code == kPartitionCode)
        for (const char* t : {"OBJECT.DB", "KEL_3.DB", "KEL_DEVICE.DB", "KEL_VYRO_LOOP_DTL.DB"})
            files.push_back(session_.ResolveTablePath(database_, t));
    db::Transaction tx(session_, files);
    // Done before the membership is deleted. The group's own number is passed along, so that a
    // device whose stored number has meanwhile become another partition's can be left alone.
    if (kind_.code == kPartitionCode)
        ClearKelPartitionIndex(key.cabinet, key.slot, group_, key.address,
                               market_.LookupTavIndex(key.cabinet, key.slot, key.address, key.functionFlag),
                               database_, session_);
    db::Query q(database_, "", session_);
    if (kind_.memberTable == "LOGICDEV.DB") {
        core::RemoveGroupMemberships(database_, kind_.code, group_, MembershipOfMember(key), session_);
    } else {
        // The group filter names no route, so a guard patrol device leaves all routes at once. The
        // key takes the parameters after the two bound by BindGroup.
        q.SetSQL("DELETE FROM " + Ref(kind_.memberTable) + " WHERE " + MemberWhere() + " AND " + kKeyWhere);
        BindGroup(q);
        BindKey(q, key);
        q.ExecSQL();
    }
    if (kind_.code == kGuardPatrolCode) {
        q.SetSQL("SELECT COUNT(*) FROM \"GUARDDEV.DB\" WHERE \"Group Address\" = ?1 AND \"Route ID\" = ?2");
        // The query object is used again with a different text, so the group and key values bound
        // for the delete must be dropped first.
        q.ClearParams();
        db::BindValues(q, {group_, currentRoute});
        q.Open();
        const bool empty = q.Fields(0).AsInteger() == 0;
        q.Close();
        // A route left without members sets the group back to a single route.
        if (empty) {
            q.SetSQL("UPDATE \"GUARD.DB\" SET \"Number of Routes\" = 1 WHERE \"Group Address\" = ?1");
            q.ClearParams();
            q.SetParam(1, group_);
            q.ExecSQL();
        }
        RecountStations();
    }
    tx.Commit();
    MarkModified();
    return true;
}

// Empties the whole group after a confirmation. For guard patrols this means all routes, whatever
// `currentRoute` says, because the delete filter has no route condition.
bool TGroupMembers::ClearMembers(int currentRoute) {
    if (!Ask("Are you sure that you want to clear all devices from this " + std::string(kind_.name) + "?"))
        return false;
    // The list is needed to reset the partition numbers of the devices, and it has to be read
    // before the delete removes the rows it comes from.
    std::vector<MemberRow> members = Members(currentRoute);
    std::vector<std::filesystem::path> files = {session_.ResolveTablePath(database_, kind_.memberTable)};
    if (kind_.code == kGuardPatrolCode) files.push_back(session_.ResolveTablePath(database_, "GUARD.DB"));
    if (kind_.code == kPartitionCode)
        for (const char* t : {"OBJECT.DB", "KEL_3.DB", "KEL_DEVICE.DB", "KEL_VYRO_LOOP_DTL.DB"})
            files.push_back(session_.ResolveTablePath(database_, t));
    db::Transaction tx(session_, files);
    if (kind_.code == kPartitionCode)
        for (const MemberRow& m : members)
            ClearKelPartitionIndex(m.key.cabinet, m.key.slot, group_, m.key.address, m.tavIndex, database_,
                                   session_);
    db::Query q(database_, "", session_);
    if (kind_.memberTable == "LOGICDEV.DB") {
        // Without a key the call covers the whole group instead of one device.
        core::RemoveGroupMemberships(database_, kind_.code, group_, std::nullopt, session_);
    } else {
        q.SetSQL("DELETE FROM " + Ref(kind_.memberTable) + " WHERE " + MemberWhere());
        BindGroup(q);
        q.ExecSQL();
    }
    // No rows are left on any route, so the counts are set directly and RecountStations is not
    // needed.
    if (kind_.code == kGuardPatrolCode) {
        q.SetSQL(
            "UPDATE \"GUARD.DB\" SET \"Number of Routes\" = 1, \"Number of Stations\" = 0 WHERE \"Group "
            "Address\" "
            "= ?1");
        q.ClearParams();
        q.SetParam(1, group_);
        q.ExecSQL();
    }
    tx.Commit();
    MarkModified();
    return true;
}

// Marks the group's members as selected in OBJECT.DB, the same flag that ValidatePicks and
// AddPickedObjects read. Route 1 stands for a guard patrol's members. With `additive` the earlier
// picks stay; otherwise they are cleared in the same transaction, so old and new picks are never
// mixed after a failure.
void TGroupMembers::PickMembers(bool additive) {
    std::vector<MemberRow> members = Members(1);
    db::Transaction tx(session_, {session_.ResolveTablePath(database_, "OBJECT.DB")});
    if (!additive) core::ClearObjectPicks(database_, session_);
    // Of a partition only the members of the standard class are picked. A member without a stored
    // class does not equal it either and is left out.
    if (kind_.code == kPartitionCode)
        std::erase_if(members, [](const MemberRow& m) { return m.queueType != kClassStandard; });
    core::ObjectRowWriter objects(database_, session_);
    for (const MemberRow& m : members)
        objects.Change({.cabinet = m.key.cabinet,
                        .slot = m.key.slot,
                        .address = m.key.address,
                        .functionFlag = m.key.functionFlag,
                        .dovAddress = m.dovAddress},
                       {.selected = true});
    tx.Commit();
}

// Overwrites the stored byte as a whole and checks nothing: whether a queue or class is permitted
// is decided by ToggleQueue and SetPartitionClass before they call this.
void TGroupMembers::SetQueueType(const MemberKey& key, std::uint8_t value) {
    if (kind_.memberTable == "LOGICDEV.DB") {
        core::SetGroupMembershipQueueTypes(database_, kind_.code, group_, {{MembershipOfMember(key), value}},
                                           session_);
        MarkModified();
        return;
    }
    db::Query q(database_,
                "UPDATE " + Ref(kind_.memberTable) + " SET \"Queue Type\" = ?7 WHERE " + MemberWhere() +
                    " AND " + kKeyWhere,
                session_);
    // BindGroup fills ?1 and ?2, the key takes the four numbers after them, and so the new value
    // is ?7.
    BindGroup(q);
    BindKey(q, key);
    q.SetParam(7, db::Bytes{value});
    q.ExecSQL();
    MarkModified();
}

// Changes one queue of one member and returns the new mask, or nothing when the device may not use
// that queue, in which case no row is touched. The entry for not active is no real queue and skips
// that check.
std::optional<std::uint8_t> TGroupMembers::ToggleQueue(const MemberKey& key, std::uint8_t bit) {
    if (bit != kQueueNotActive) {
        // Turns the bit back into a queue number from 1 to 4. A bit that is none of the first
        // three counts as queue 4.
        const int queue = bit == kQueue1 ? 1 : bit == kQueue2 ? 2 : bit == kQueue3 ? 3 : 4;
        TAllowedQueues allowed(market_, database_, "TAV_GLOBAL", session_);
        if (!allowed.Get(key.cabinet, key.slot, key.address, key.functionFlag).count(queue))
            return std::nullopt;
    }
    // The current mask is read afresh from the table. A member that is not found or has no stored
    // value starts from 0.
    std::uint8_t old = 0;
    for (const MemberRow& m : Members())
        if (m.key == key) old = m.queueType.value_or(0);
    const std::uint8_t value = ToggleQueueBit(old, bit);
    SetQueueType(key, value);
    return value;
}

// Works out the new masks of all members first and then writes them in one transaction, so either
// all of them change or none. `queue` is ignored when the defaults are applied; otherwise 5 stands
// for the not active entry.
void TGroupMembers::ApplyToAll(QueueOp op, int queue) {
    const std::vector<MemberRow> members = Members();
    TAllowedQueues allowed(market_, database_, "TAV_GLOBAL", session_);
    std::vector<std::pair<MemberKey, std::uint8_t>> changes;
    for (const MemberRow& m : members) {
        std::uint8_t value = m.queueType.value_or(0);
        if (op == QueueOp::Defaults) {
            value = DefaultMask(m.key, 0);
        } else {
            const std::uint8_t bit = queue == 5 ? kQueueNotActive : QueueMaskOfEntry(queue);
            // Members that may not use the queue are left out of the change list and keep their
            // mask; no message is shown for them.
            if (queue != 5 &&
                !allowed.Get(m.key.cabinet, m.key.slot, m.key.address, m.key.functionFlag).count(queue))
                continue;
            // Only the one bit changes. With a bit of value 2, a mask of 5 becomes 7 when checked,
            // and 7 goes back to 5 when unchecked.
            value = op == QueueOp::Check ? static_cast<std::uint8_t>(value | bit)
                                         : static_cast<std::uint8_t>(value & ~bit);
        }
        changes.emplace_back(m.key, value);
    }
    db::Transaction tx(session_, {session_.ResolveTablePath(database_, kind_.memberTable)});
    if (kind_.memberTable == "LOGICDEV.DB") {
        std::vector<std::pair<core::MembershipKey, std::uint8_t>> queueTypes;
        queueTypes.reserve(changes.size());
        for (const auto& [k, value] : changes) queueTypes.emplace_back(MembershipOfMember(k), value);
        core::SetGroupMembershipQueueTypes(database_, kind_.code, group_, queueTypes, session_);
    } else {
        db::Query q(database_,
                    "UPDATE " + Ref(kind_.memberTable) + " SET \"Queue Type\" = ?7 WHERE " + MemberWhere() +
                        " AND " + kKeyWhere,
                    session_);
        // The values follow the parameter numbers: group and kind for MemberWhere, then the four
        // key parts, then the mask as ?7.
        q.ExecSQLForEach(changes.size(), [&](std::size_t i, std::vector<db::Value>& v) {
            const auto& [k, value] = changes[i];
            v = {group_, kind_.code, k.cabinet, k.slot, k.address, k.functionFlag, db::Bytes{value}};
        });
    }
    tx.Commit();
    MarkModified();
}

// Accepts only the warning and error classes, and only for partitions; the standard class cannot
// be set here. Access inputs are refused as well. False means nothing was written. The class goes
// into the same byte that holds the queue mask in other group kinds, which is why SetQueueType can
// store it.
bool TGroupMembers::SetPartitionClass(const MemberKey& key, int value) {
    if (kind_.code != kPartitionCode || (value != kClassWarning && value != kClassError)) return false;
    if (IsAccessInput(market_.LookupTavIndex(key.cabinet, key.slot, key.address, key.functionFlag)))
        return false;
    SetQueueType(key, static_cast<std::uint8_t>(value));
    return true;
}

}  // namespace qor::objects
