// The guard patrol and matrix designers' table work.
#include "objects/GroupDesigners.h"

#include <algorithm>

#include "core/ObjectRows.h"
#include "core/ProjectData.h"
#include "objects/ObjectsInternal.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/NullableValues.h"
#include "platform/db/Query.h"
#include "platform/ui/Prompt.h"

namespace qor::objects {

namespace ofield = core::objectfield;

namespace {

using detail::MarkModified;

using detail::kKeyWhere;

using detail::BindKey;

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Guard patrol

TGuardPatrolDesign::TGuardPatrolDesign(int groupAddress, std::string_view database, db::Session& session)
    : group_(groupAddress), database_(database), session_(session) {}

// The group has its own row in OBJECT.DB, under cabinet 0, slot 0 and flag 'G', with
// kGuardPatrolCode as the DOV address and the group number as the device address. The label is
// empty when there is no such row.
std::string TGuardPatrolDesign::GroupLabel() const {
    db::Query q(database_,
                "SELECT " + ofield::kLabelText + " FROM \"OBJECT.DB\" WHERE " + ofield::kCabinetNumber +
                    " = 0 AND " + ofield::kSlotPosition + " = 0 AND " + ofield::kFunctionFlag +
                    " = 'G' AND " + ofield::kDovAddress + " = ?1 AND " + ofield::kDeviceAddress + " = ?2",
                session_);
    db::BindValues(q, {kGuardPatrolCode, group_});
    q.Open();
    return q.IsEmpty() ? std::string() : q.Fields(0).AsString();
}

// A missing group row and a null count both give 0, which DeleteRoute handles like a single route.
int TGuardPatrolDesign::NumberOfRoutes() const {
    db::Query q(database_, "SELECT \"Number of Routes\" FROM \"GUARD.DB\" WHERE \"Group Address\" = ?1",
                session_);
    q.SetParam(1, group_);
    q.Open();
    return q.IsEmpty() ? 0 : db::IntOr(q.Fields(0));
}

// The left join keeps members that have no matching OBJECT.DB row; COALESCE gives those an empty
// label. The fields are read below by position, so the select list and the indexes must change
// together.
std::vector<MemberRow> TGuardPatrolDesign::RouteMembers(int route) const {
    db::Query q(database_,
                "SELECT m.\"Cabinet Number\", m.\"Slot Position\", m.\"Device Address\", m.\"Function "
                "Flag\", m.\"DOV Address\", COALESCE(o." +
                    ofield::kLabelText +
                    ", ''), m.\"Station Number\", m.\"Min Time\", m.\"Max Time\" FROM \"GUARDDEV.DB\" m LEFT "
                    "JOIN \"OBJECT.DB\" o ON o." +
                    ofield::kCabinetNumber + " = m.\"Cabinet Number\" AND o." + ofield::kSlotPosition +
                    " = m.\"Slot Position\" AND o." + ofield::kDeviceAddress +
                    " = m.\"Device Address\" AND o." + ofield::kFunctionFlag +
                    " = m.\"Function Flag\" AND o." + ofield::kDovAddress +
                    " = m.\"DOV Address\" WHERE m.\"Group Address\" = ?1 AND m.\"Route ID\" = ?2 ORDER BY "
                    "m.\"Cabinet Number\", m.\"Slot Position\", m.\"Device Address\", m.\"Function Flag\"",
                session_);
    db::BindValues(q, {group_, route});
    std::vector<MemberRow> rows;
    q.OpenForEach([&] {
        MemberRow r;
        r.key = {db::IntOr(q.Fields(0)), db::IntOr(q.Fields(1)), db::IntOr(q.Fields(2)),
                 q.Fields(3).AsString()};
        r.dovAddress = db::IntOr(q.Fields(4));
        r.label = q.Fields(5).AsString();
        r.routeId = route;
        r.stationNumber = db::IntOr(q.Fields(6));
        r.minTime = db::IntOr(q.Fields(7));
        r.maxTime = db::IntOr(q.Fields(8));
        rows.push_back(std::move(r));
    });
    return rows;
}

// Reads the whole route again on each call and returns the first member at the station. Station 0
// means unassigned and may be shared by several members, so only numbers from 1 up identify a
// place.
std::optional<MemberRow> TGuardPatrolDesign::AtStation(int route, int station) const {
    for (MemberRow& m : RouteMembers(route))
        if (m.stationNumber == station) return std::move(m);
    return std::nullopt;
}

// Puts a member at a station of the route, or only frees the station when no member is given.
// Station numbers outside 1 to kStationCount are ignored, which also keeps 0 reserved for
// unassigned members.
void TGuardPatrolDesign::Assign(int route, int station, const std::optional<MemberKey>& member) {
    if (station < 1 || station > kStationCount) return;
    const std::optional<MemberRow> old = AtStation(route, station);
    // Reassigning the same member must stop here: the release below would zero its Min and Max
    // times, and the second update restores only the station number.
    if (old && member && old->key == *member) return;
    // Releasing the old member and placing the new one share a transaction, so the table doesn't
    // end up with just the first half done.
    db::Transaction tx(session_, {session_.ResolveTablePath(database_, "GUARDDEV.DB")});
    db::Query q(database_, "", session_);
    // ?1 and ?2 are the group and route and the member key takes the next four parameters, which
    // is why the station is bound as ?7.
    const std::string where = "\"Group Address\" = ?1 AND \"Route ID\" = ?2 AND " + std::string(kKeyWhere);
    if (old) {
        q.SetSQL(
            "UPDATE \"GUARDDEV.DB\" SET \"Station Number\" = 0, \"Min Time\" = 0, \"Max Time\" = 0 WHERE " +
            where);
        db::BindValues(q, {group_, route});
        BindKey(q, old->key);
        q.ExecSQL();
    }
    if (member) {
        // Only the station number is written. A member moved from another station of this route
        // therefore leaves that one and keeps its times.
        q.SetSQL("UPDATE \"GUARDDEV.DB\" SET \"Station Number\" = ?7 WHERE " + where);
        // The query object is shared with the release above, so its bindings are dropped before
        // the new ones are set.
        q.ClearParams();
        db::BindValues(q, {group_, route});
        BindKey(q, *member);
        q.SetParam(7, station);
        q.ExecSQL();
    }
    tx.Commit();
    MarkModified();
}

// Limits both parts in place and returns whether anything changed. 75:80 becomes 60:59 and a
// negative part becomes 0. Minutes may be 60 with seconds up to 59, so the longest time is 3659
// seconds.
bool TGuardPatrolDesign::ClampTime(int& minutes, int& seconds) {
    bool clamped = false;
    if (minutes > 60) minutes = 60, clamped = true;
    if (seconds > 59) seconds = 59, clamped = true;
    if (minutes < 0) minutes = 0, clamped = true;
    if (seconds < 0) seconds = 0, clamped = true;
    return clamped;
}

// The time is stored as total seconds, so 2:30 is written as 150. Input out of range is limited
// silently here; a caller that wants to report it has to call ClampTime itself.
void TGuardPatrolDesign::SetTime(int route, int station, bool maximum, int minutes, int seconds) {
    ClampTime(minutes, seconds);
    db::Query q(database_,
                std::string("UPDATE \"GUARDDEV.DB\" SET ") + (maximum ? "\"Max Time\"" : "\"Min Time\"") +
                    " = ?4 WHERE \"Station Number\" = ?3 AND \"Route ID\" = ?2 AND \"Group Address\" = ?1",
                session_);
    db::BindValues(q, {group_, route, station, minutes * 60 + seconds});
    q.ExecSQL();
    MarkModified();
}

// Removes a route and closes the gap in the numbering, except that a group's last route is emptied
// rather than deleted.
void TGuardPatrolDesign::DeleteRoute(int route) {
    const int routes = NumberOfRoutes();
    db::Transaction tx(session_, {session_.ResolveTablePath(database_, "GUARDDEV.DB"),
                                  session_.ResolveTablePath(database_, "GUARD.DB")});
    db::Query q(database_, "", session_);
    auto run = [&](const std::string& sql) {
        q.SetSQL(sql);
        q.ClearParams();
        q.SetParam(1, group_);
        // The statements for the whole group have no ?2, so the route is bound only where the text
        // uses it.
        if (sql.find("?2") != std::string::npos) q.SetParam(2, route);
        q.ExecSQL();
    };
    // The members stay in the table, unassigned and with zero times. This covers the whole group,
    // whatever route was passed.
    if (routes <= 1) {
        run("UPDATE \"GUARDDEV.DB\" SET \"Station Number\" = 0, \"Min Time\" = 0, \"Max Time\" = 0 WHERE "
            "\"Group "
            "Address\" = ?1");
    } else {
        // Must run before the renumbering, which moves the next route's members onto the number
        // freed here.
        run("DELETE FROM \"GUARDDEV.DB\" WHERE \"Group Address\" = ?1 AND \"Route ID\" = ?2");
        // The route is part of the key: the later routes pass through negative numbers on the way down.
        run("UPDATE \"GUARDDEV.DB\" SET \"Route ID\" = -(\"Route ID\" - 1) WHERE \"Group Address\" = ?1 AND "
            "\"Route ID\" > ?2");
        // Turns the temporary numbers positive again. When route 2 of 4 is deleted, route 3 goes
        // through -2 to 2 and route 4 through -3 to 3.
        run("UPDATE \"GUARDDEV.DB\" SET \"Route ID\" = -\"Route ID\" WHERE \"Group Address\" = ?1 AND "
            "\"Route ID\" "
            "< 0");
        // Lowered in the same transaction as the renumbering, so the count keeps matching the
        // highest route number.
        run("UPDATE \"GUARD.DB\" SET \"Number of Routes\" = \"Number of Routes\" - 1 WHERE \"Group Address\" "
            "= ?1");
    }
    tx.Commit();
    MarkModified();
}

// Messages are ordered by check first and by route within each check. DISTINCT gives a route one
// message per check, however many of its members fail it.
std::vector<std::string> TGuardPatrolDesign::ClosingMessages() const {
    const std::string label = GroupLabel();
    struct Check {
        const char* condition;
        const char* text;
    };
    // Each condition is appended to the WHERE clause, and each text starts with the parenthesis
    // that closes "Route (". Times are in seconds: Min 50 with Max 55 is reported because 60 > 55,
    // while Min 50 with Max 60 passes. An unassigned member with zero times triggers all three
    // checks.
    static const Check checks[] = {
        {"AND \"Station Number\" = 0", ") is missing station assignments!"},
        {"AND (\"Min Time\" = 0 OR \"Max Time\" = 0)", ") is missing Min or Max Timing assigments!"},
        {"AND (\"Min Time\" + 10) > \"Max Time\"",
         ") has less then a 10 second Min or Max Timing differential!"},
    };
    std::vector<std::string> messages;
    for (const Check& c : checks) {
        db::Query q(
            database_,
            std::string("SELECT DISTINCT \"Route ID\" FROM \"GUARDDEV.DB\" WHERE \"Group Address\" = ?1 ") +
                c.condition + " ORDER BY \"Route ID\"",
            session_);
        q.SetParam(1, group_);
        q.OpenForEach([&] {
            messages.push_back("Guard Patrol Group \"" + label + "\" Route (" +
                               std::to_string(q.Fields(0).AsInteger()) + c.text);
        });
    }
    return messages;
}

// The messages are all collected before the first is shown. Answering All skips the rest.
void TGuardPatrolDesign::RunClosingChecks() const {
    for (const std::string& m : ClosingMessages())
        if (ui::Prompt().MessageDlg(m, ui::MsgKind::Error, ui::MsgButton::OK | ui::MsgButton::All) ==
            ui::ModalResult::All)
            break;
}

// ---------------------------------------------------------------------------------------------------
// Matrix

TMatrixDesign::TMatrixDesign(int groupAddress, std::string_view database, db::Session& session)
    : group_(groupAddress), database_(database), session_(session) {}

// Members of the group in key order, with their cell. X and Y of 0 mean the member isn't placed,
// and null coordinates read as 0 too.
std::vector<MemberRow> TMatrixDesign::Members() const {
    db::Query q(database_,
                "SELECT m.\"Cabinet Number\", m.\"Slot Position\", m.\"Device Address\", m.\"Function "
                "Flag\", m.\"DOV Address\", COALESCE(o." +
                    ofield::kLabelText +
                    ", ''), m.\"X\", m.\"Y\" FROM \"MATRXDEV.DB\" m LEFT JOIN \"OBJECT.DB\" o ON o." +
                    ofield::kCabinetNumber + " = m.\"Cabinet Number\" AND o." + ofield::kSlotPosition +
                    " = m.\"Slot Position\" AND o." + ofield::kDeviceAddress +
                    " = m.\"Device Address\" AND o." + ofield::kFunctionFlag +
                    " = m.\"Function Flag\" AND o." + ofield::kDovAddress +
                    " = m.\"DOV Address\" WHERE m.\"Group Address\" = ?1 ORDER BY m.\"Cabinet Number\", "
                    "m.\"Slot Position\", m.\"Device Address\", m.\"Function Flag\"",
                session_);
    q.SetParam(1, group_);
    std::vector<MemberRow> rows;
    q.OpenForEach([&] {
        MemberRow r;
        r.key = {db::IntOr(q.Fields(0)), db::IntOr(q.Fields(1)), db::IntOr(q.Fields(2)),
                 q.Fields(3).AsString()};
        r.dovAddress = db::IntOr(q.Fields(4));
        r.label = q.Fields(5).AsString();
        r.x = db::IntOr(q.Fields(6));
        r.y = db::IntOr(q.Fields(7));
        rows.push_back(std::move(r));
    });
    return rows;
}

std::vector<MemberRow> TMatrixDesign::Unplaced() const {
    std::vector<MemberRow> rows = Members();
    // X alone decides, since cells start at 1 and Assign writes both coordinates together.
    std::erase_if(rows, [](const MemberRow& m) { return m.x != 0; });
    // The stable sort keeps members with equal labels, such as the empty ones, in the key order
    // from Members.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const MemberRow& a, const MemberRow& b) { return a.label < b.label; });
    return rows;
}

// Puts a member in a cell, or empties the cell when none is given. Coordinates outside 1 to
// kMatrixSize are ignored.
void TMatrixDesign::Assign(int x, int y, const std::optional<MemberKey>& member) {
    if (x < 1 || x > kMatrixSize || y < 1 || y > kMatrixSize) return;
    std::optional<MemberKey> old;
    for (const MemberRow& m : Members())
        if (m.x == x && m.y == y) old = m.key;
    // Also true when both are empty, so clearing a free cell or placing the same member again
    // neither writes nor marks the project modified.
    if (old == member) return;
    db::Transaction tx(session_, {session_.ResolveTablePath(database_, "MATRXDEV.DB")});
    db::Query q(database_, "", session_);
    const std::string where = "\"Group Address\" = ?1 AND " + std::string(kKeyWhere);
    auto place = [&](const MemberKey& k, int px, int py) {
        // The matrix has no route, but the shared key condition still numbers its parameters after
        // ?2. The always-true test gives ?2 a use, and 0 is bound to it as a filler.
        q.SetSQL("UPDATE \"MATRXDEV.DB\" SET \"X\" = ?7, \"Y\" = ?8 WHERE " + where + " AND ?2 = ?2");
        q.ClearParams();
        db::BindValues(q, {group_, 0});
        BindKey(q, k);
        db::BindValues(q, {px, py}, 7);
        q.ExecSQL();
    };
    // With A in cell 2,3, placing B there sets A to 0,0 and B to 2,3. If B had another cell,
    // overwriting its coordinates frees that one as well.
    if (old) place(*old, 0, 0);
    if (member) place(*member, x, y);
    tx.Commit();
    MarkModified();
}

}  // namespace qor::objects
