// Network routing to message-annunciation routing and back, and the route masks of a cabinet.
#include "core/MsgAnnunciationRoutes.h"

#include <cstdio>

#include "core/CabinetWrites.h"
#include "core/CodeVersions.h"
#include "core/ModuleTypes.h"
#include "core/ObjectKinds.h"
#include "core/ObjectRows.h"
#include "core/RowMaintenance.h"
#include "core/SharedTableFields.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/ui/Prompt.h"

namespace qor::core {

namespace ofield = core::objectfield;
namespace okind = core::objectkind;

// Both branches look up cabinet 1 through kWorkAlias, so the answer describes the work database
// even when the caller is busy with another one. The limits are inclusive: a CPU ordinal of 33542
// passes and 33541 does not.
bool IsMsgAnnunciationVersion(std::string_view moduleType) {
    if (moduleType == moduletype::kCpu)
        return GetMVersionNumber(1, kWorkAlias, "CCU", "Recommended", moduletype::kCpuFamily) >=
               kFirstMsgAnnunciationCpuOrdinal;
    return GetMVersionNumber(1, kWorkAlias, "PLAVEX", "Recommended", moduletype::kKeypadFamily) >=
           kFirstMsgAnnunciationKeypadOrdinal;
}

bool ConfirmMsgAnnunciationVersionChange(std::string_view workDatabase, const std::string& oldVersion,
                                         const std::string& newVersion) {
    TNetworkToMsgAnnunciationRouteChange change(workDatabase);
    const int kind = change.CheckVersion(newVersion);
    // Kind 1 is the case that loses existing groups and routes, so it alone is worth a question.
    if (kind == 1) {
        const std::string text =
            "The selected version of Application Code ( " + newVersion +
            " ) is not compatible with Message " + "Annunciation routing.  Using this Application " +
            "Code will result in the removal of all Message " + "Annunciation Groups and Routes." + "\n\n" +
            "Press OK if you want to use Application Code " + newVersion + "\n" +
            "Press Cancel if you want to revert to Application Code " + oldVersion;
        // Anything but OK counts as a cancel. CheckVersion has only read so far, so returning here
        // leaves the database as it was.
        if (ui::Prompt().MessageDlg(text, ui::MsgKind::Warning, ui::MsgButton::OKCancel) !=
            ui::ModalResult::OK)
            return false;
    }
    // Kind 0 arrives here too; Apply returns at once for it, and the caller still gets true
    // because the new version may be used.
    change.Apply(kind);
    return true;
}

// ------------------------------------------------------------------------------------ network -> groups

namespace {

// One list serves both directions, so it names tables that just one of them touches: the removal
// empties LogicalOutputs.DB, while the conversion reads ROUTING.DB and KEL_3.DB.
const std::vector<std::string> kChangedTables = {"OBJECT.DB",
                                                 "LogicalOutputs.DB",
                                                 "MSGANNUNCIATIONROUTING.DB",
                                                 "MSGANNUNCIATIONGROUPS.DB",
                                                 "CABINET.DB",
                                                 "KEL_PLX_DTL.DB",
                                                 "KEL_3.DB",
                                                 "ROUTING.DB"};

}  // namespace

TNetworkToMsgAnnunciationRouteChange::TNetworkToMsgAnnunciationRouteChange(std::string_view workDatabase,
                                                                           db::Session& session)
    : database_(workDatabase), session_(session) {}

// Uses session_, the session Apply also hands to its RowChange, so that the statements belong to
// the same transaction.
void TNetworkToMsgAnnunciationRouteChange::Exec(const std::string& sql,
                                                const std::vector<db::Value>& params) {
    db::Query q(database_, sql, session_);
    db::BindValues(q, params);
    q.ExecSQL();
}

// Existence is all that matters: being at the end straight after Open means no row matched, and
// the LIMIT 1 in the callers' SQL stops the search at the first hit.
bool TNetworkToMsgAnnunciationRouteChange::AnyRows(const char* sql) {
    db::Query q(database_, sql, session_);
    q.Open();
    return !q.Eof();
}

int TNetworkToMsgAnnunciationRouteChange::CheckVersion(const std::string& newVersion) {
    db::Query q(
        kGlobalAlias,
        "SELECT \"Recommended\" FROM \"MVERSION.DB\" WHERE \"Association\" = ?1 AND \"Data Type\" = 0 "
        "AND \"Version\" = ?2",
        session_);
    db::BindValues(q, {moduletype::kCpuFamily, newVersion});
    q.Open();
    // A version that is not in the table, or has no "Recommended" number, becomes 0. That is below
    // 33542, so an unknown version is treated as too old.
    const std::int64_t recommended = q.Eof() || q.Fields(0).IsNull() ? 0 : q.Fields(0).AsInteger();
    // Group 0 and routes 0 and 1 do not count as data. These limits match the ones in
    // DeleteRoutesAndGroups; if they differed, a removal could leave rows that make this test ask
    // for another removal.
    const bool any = AnyRows("SELECT 1 FROM \"MSGANNUNCIATIONGROUPS.DB\" WHERE \"ID\" > 0 LIMIT 1") ||
                     AnyRows("SELECT 1 FROM \"MSGANNUNCIATIONROUTING.DB\" WHERE \"Routing ID\" > 1 LIMIT 1");
    // With groups present, ordinal 33541 gives 1 and 33542 gives 0; with none present, 33541 gives
    // 0 and 33542 gives 2.
    if (recommended < kFirstMsgAnnunciationCpuOrdinal) return any ? 1 : 0;
    return any ? 0 : 2;
}

void TNetworkToMsgAnnunciationRouteChange::Apply(int kind) {
    if (kind != 1 && kind != 2) return;
    RowChange change(database_, kChangedTables, false, session_);
    if (kind == 1) {
        DeleteAnnunciationOutputs();
        DeleteRoutesAndGroups();
        ZeroGroupIds();
    } else {
        // The order matters from here on. The loaded routes feed the grouping, the group numbers
        // feed CreateGroups and CreateRoutes, and CopyKeypadGroups reads back the cabinet groups
        // that CreateGroups has written. The steps add to member fields that nothing resets, so a
        // conversion needs a fresh object.
        CopyRoutingIndexes();
        // CheckVersion gives 2 only when there is nothing to delete, but Apply accepts the kind
        // from its caller. Clearing first keeps the numbers used by CreateGroups and CreateRoutes
        // free.
        DeleteRoutesAndGroups();
        LoadNetworkRoutes();
        GroupCabinets();
        CreateGroups();
        CopyKeypadGroups();
        CreateRoutes();
    }
    // Reached only after all the steps of the chosen kind have returned; an exception in one of
    // them leaves Apply before the commit.
    change.Commit();
}

void TNetworkToMsgAnnunciationRouteChange::DeleteAnnunciationOutputs() {
    Exec("DELETE FROM \"LogicalOutputs.DB\"");
    // The logical outputs also have rows in OBJECT.DB, found by their kind 184. Without this
    // second delete the objects would outlive the table rows just removed.
    Exec("DELETE FROM \"OBJECT.DB\" WHERE " + ofield::kTavIndex + " = " +
         db::SqlNumber<okind::kLogicalOutput>);
}

void TNetworkToMsgAnnunciationRouteChange::DeleteRoutesAndGroups() {
    Exec("DELETE FROM \"MSGANNUNCIATIONROUTING.DB\" WHERE \"Routing ID\" > 1");
    Exec("DELETE FROM \"MSGANNUNCIATIONGROUPS.DB\" WHERE \"ID\" > 0");
}

// Keypad displays and cabinets go back to group 0, which DeleteRoutesAndGroups spares, so none is
// left pointing at a deleted group. No cabinet number is passed, unlike in CreateGroups, which
// names one cabinet per call.
void TNetworkToMsgAnnunciationRouteChange::ZeroGroupIds() {
    Exec("UPDATE \"KEL_PLX_DTL.DB\" SET \"AnnunciationGroupID\" = 0");
    WriteCabinetAnnunciationGroup(database_, std::nullopt, 0, session_);
}

// Plain copying is enough because CreateRoutes gives each annunciation route the number of the
// network route it came from: an object on routes 5 and 2 keeps 5 and 2.
void TNetworkToMsgAnnunciationRouteChange::CopyRoutingIndexes() {
    Exec("UPDATE \"OBJECT.DB\" SET " + ofield::kAnnunciationRouteId + " = " + ofield::kRoutingIndex + ", " +
         ofield::kAltAnnunciationRouteId + " = " + ofield::kAltRoutingIndex);
}

void TNetworkToMsgAnnunciationRouteChange::LoadNetworkRoutes() {
    db::Table t(database_, "ROUTING.DB", session_);
    t.SetReadOnly(true);
    t.Open();
    for (t.First(); !t.Eof(); t.Next()) {
        const std::int64_t r = t.FieldByName("Routing ID").AsInteger();
        // Route numbers above 255 have no place in the sets; the routing configuration gives none.
        if (r <= 1 || r > 255) continue;
        maxRouteId_ = static_cast<std::int32_t>(r);
        networkRoutes_[r].LoadFromDataSet(t);
        haveRoute_[r] = true;
        // Turns the table round, from the cabinets of a route to the routes of a cabinet. Route 5
        // with cabinets 1 and 3 sets bit 5 in cabValues_[0] and cabValues_[2]: cabinets are
        // shifted down by one, route numbers are not.
        for (int c = 1; c <= 64; ++c)
            if (networkRoutes_[r].IsCabinetSet(c - 1))
                cabValues_[c - 1].SetBit(static_cast<std::int32_t>(r), true);
    }
    t.Close();
}

// Cabinets contained in exactly the same routes share a group. If cabinets 1 and 3 are in routes 2
// and 5, cabinet 2 is in route 2 and the rest are in none, cabinets 1 to 3 get groups 1, 2, 1 and
// the rest get group 3.
void TNetworkToMsgAnnunciationRouteChange::GroupCabinets() {
    cabValues_[0].GroupNumber = 1;
    groupCount_ = 1;
    for (int c = 2; c <= 64; ++c) {
        for (int j = 1; j < c; ++j)
            if (cabValues_[j - 1].Compare(cabValues_[c - 1]) == 0) {
                cabValues_[c - 1].GroupNumber = cabValues_[j - 1].GroupNumber;
                break;
            }
        // GroupNumber starts at 0, so 0 here means that no earlier cabinet had the same routes and
        // a new group is opened.
        if (cabValues_[c - 1].GroupNumber == 0) cabValues_[c - 1].GroupNumber = ++groupCount_;
    }
    db::Query q(database_, "SELECT COUNT(*) FROM \"CABINET.DB\"", session_);
    q.Open();
    const auto cabinets = static_cast<std::int32_t>(q.Fields(0).AsInteger());
    // The loop numbers all 64 possible cabinets, so those that do not exist may have opened a
    // group of their own. Numbers are handed out in cabinet order, so the first n cabinets use
    // none above n; with cabinets numbered from 1 without gaps, the cap drops no group in use.
    if (cabinets < groupCount_) groupCount_ = cabinets;
}

void TNetworkToMsgAnnunciationRouteChange::CreateGroups() {
    db::Table groups(database_, "MSGANNUNCIATIONGROUPS.DB", session_);
    groups.Open();
    for (int g = 1; g <= groupCount_; ++g) {
        char label[32];
        std::snprintf(label, sizeof label, "MA_Group_%03d", g);
        groups.Append();
        groups.FieldByName("ID").SetAsInteger(g);
        groups.FieldByName("Label").SetAsString(label);
        groups.Post();
        // The group row is posted before the cabinets are pointed at it. Group 7 is labelled
        // "MA_Group_007".
        for (int c = 1; c <= 64; ++c) {
            if (cabValues_[c - 1].GroupNumber != g) continue;
            WriteCabinetAnnunciationGroup(database_, c, g, session_);
        }
    }
    groups.Close();
}

void TNetworkToMsgAnnunciationRouteChange::CopyKeypadGroups() {
    // A keypad display takes the display group of the cabinet that holds its module, matched by
    // "DOV_SEQ_NO". The outer IN test leaves displays without a KEL_3.DB row alone; without it the
    // empty subquery would set their group to NULL.
    Exec("UPDATE \"KEL_PLX_DTL.DB\" SET \"AnnunciationGroupID\" = (SELECT c." +
         cabinetfield::kLCDAnnunciationGroupID +
         " FROM "
         "\"KEL_3.DB\" k JOIN \"CABINET.DB\" c ON c." +
         cabinetfield::kCabinetNumber +
         " = k.\"CABINET_NO\" WHERE "
         "k.\"DOV_SEQ_NO\" = "
         "\"KEL_PLX_DTL.DB\".\"DOV_SEQ_NO\") WHERE \"DOV_SEQ_NO\" IN (SELECT \"DOV_SEQ_NO\" FROM "
         "\"KEL_3.DB\")");
}

void TNetworkToMsgAnnunciationRouteChange::CreateRoutes() {
    db::Table routes(database_, "MSGANNUNCIATIONROUTING.DB", session_);
    routes.Open();
    // Gaps in the numbering are filled: with network routes 2 and 5, routes 3 and 4 are written as
    // well, with the bare label "MA_" and no group unless a cabinet has that bit.
    for (int r = 2; r <= maxRouteId_; ++r) {
        TMARoutingArray route;
        // Cabinets of one group have identical route sets, so a group is either wholly in a route
        // or wholly outside it, and replacing cabinets by their groups loses nothing.
        for (int c = 1; c <= 64; ++c)
            if (cabValues_[c - 1].GetBit(r)) route.AddGroup(cabValues_[c - 1].GroupNumber);
        route.InsertRoute(r, "MA_" + (haveRoute_[r] ? networkRoutes_[r].RouteLabel : std::string()), routes);
    }
    routes.Close();
}

// ------------------------------------------------------------------------------------ groups -> masks

TMsgAnnunciationGroupToRouteTranslate::TMsgAnnunciationGroupToRouteTranslate(std::string_view workDatabase,
                                                                             db::Session& session)
    : database_(workDatabase), session_(session) {
    // The routing table is read once, here; later changes to it do not show in this object.
    LoadGroupRoutes();
}

void TMsgAnnunciationGroupToRouteTranslate::LoadGroupRoutes() {
    db::Table t(database_, "MSGANNUNCIATIONROUTING.DB", session_);
    t.SetReadOnly(true);
    t.Open();
    for (t.First(); !t.Eof(); t.Next()) {
        const std::int64_t r = t.FieldByName("Routing ID").AsInteger();
        // Routes 0 and 1 are taken in here, unlike in LoadNetworkRoutes, because the masks must
        // describe all the stored routes and not just the converted ones.
        if (r < 0 || r > 255) continue;
        TMARoutingArray route;
        route.LoadFromDataSet(t);
        // The same turning round as for cabinets, but groups are indexed without a shift: route 5
        // with groups 1 and 3 sets bit 5 in groupRoutes_[1] and groupRoutes_[3].
        for (int g = 0; g <= 255; ++g)
            if (route.IsGroupSet(g)) groupRoutes_[g].SetBit(static_cast<std::int32_t>(r), true);
    }
    t.Close();
}

const T_BitArray& TMsgAnnunciationGroupToRouteTranslate::RoutesOf(std::int64_t group) const {
    // A group number outside 0 to 255 gets the empty set instead of an out-of-range access. The
    // result refers to a member, so it is valid only as long as this object.
    return group >= 0 && group <= 255 ? groupRoutes_[group] : empty_;
}

std::array<std::uint8_t, 32> TMsgAnnunciationGroupToRouteTranslate::GetGroupRouteMask(int group) const {
    std::array<std::uint8_t, 32> mask{};
    const T_BitArray& set = RoutesOf(group);
    // A group in routes 2 and 9 gives byte 0 the value 4 and byte 1 the value 2.
    for (int i = 0; i < 32; ++i) mask[i] = set.GetByte(i);
    return mask;
}

void TMsgAnnunciationGroupToRouteTranslate::LoadCabinetGroups() {
    // The map exists from here on even if both queries return nothing, so a database without
    // cabinets is not read again at the next call.
    auto& groups = cabinetGroups_.emplace();
    auto groupOf = [](const db::Field& f) { return f.IsNull() ? std::int64_t{0} : f.AsInteger(); };
    {
        db::Query q(database_,
                    "SELECT " + cabinetfield::kCabinetNumber + ", " + cabinetfield::kLCDAnnunciationGroupID +
                        ", " + cabinetfield::kPort1AnnunciationGroupID + ", " +
                        cabinetfield::kPort2AnnunciationGroupID + " FROM \"CABINET.DB\"",
                    session_);
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            if (q.Fields(0).IsNull()) continue;
            // Should a cabinet number occur twice, the first row read wins.
            auto [at, added] = groups.try_emplace(q.Fields(0).AsInteger());
            if (added)
                for (int i = 0; i < 3; ++i)
                    at->second.own[static_cast<std::size_t>(i)] = groupOf(q.Fields(i + 1));
        }
    }
    {
        db::Query q(database_,
                    "SELECT k.\"CABINET_NO\", p.\"AnnunciationGroupID\" FROM \"KEL_3.DB\" k JOIN "
                    "\"KEL_PLX_DTL.DB\" p ON p.\"DOV_SEQ_NO\" = k.\"DOV_SEQ_NO\"",
                    session_);
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            if (q.Fields(0).IsNull()) continue;
            // The index operator creates the entry when CABINET.DB had no row for this cabinet;
            // its three own groups are then 0.
            groups[q.Fields(0).AsInteger()].keypads.push_back(groupOf(q.Fields(1)));
        }
    }
}

std::array<std::uint8_t, 128> TMsgAnnunciationGroupToRouteTranslate::GetCabinetRouteMasks(int cabinet) {
    if (!cabinetGroups_) LoadCabinetGroups();
    // A cabinet without a row of its own is taken as one in group 0 everywhere, with no keypad displays.
    static const CabinetGroups kNone;
    const auto found = cabinetGroups_->find(cabinet);
    const CabinetGroups& groups = found == cabinetGroups_->end() ? kNone : found->second;
    std::array<std::uint8_t, 128> masks{};
    for (std::size_t k = 0; k < 3; ++k) {
        // Group 0 is looked up like any other, so a cabinet with unset groups still gets the
        // routes that contain group 0.
        const T_BitArray& routes = RoutesOf(groups.own[k]);
        for (int i = 0; i < 32; ++i) masks[32 * k + static_cast<std::size_t>(i)] = routes.GetByte(i);
    }
    T_BitArray keypads(256);
    // With keypad displays in group 1 (route 2) and group 3 (routes 2 and 9), byte 96 becomes 4
    // and byte 97 becomes 2. A cabinet without displays keeps 32 zero bytes here.
    for (const std::int64_t group : groups.keypads) keypads.OrWith(RoutesOf(group));
    for (int i = 0; i < 32; ++i) masks[96 + static_cast<std::size_t>(i)] = keypads.GetByte(i);
    return masks;
}

}  // namespace qor::core
