// The groups of a Corvel loop card: address plan, default groups with their objects, group codes.
#include "core/CorvelLoopGroups.h"

#include <cstdio>
#include <vector>

#include "core/RowMaintenance.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/helper/MessageList.h"

namespace qor::core {

int GetAddressClass(int address) {
    if (address >= 1 && address <= 125) return 1;
    if (address >= 251 && address <= 375) return 2;
    if (address >= 501 && address <= 558) return 3;
    return 0;
}

std::string CorvelGroupLabel(std::string_view text, int cabinet, int slot, int loop) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%.*s_%02d_%02d_%d", static_cast<int>(text.size()), text.data(), cabinet,
                  slot, loop);
    return buf;
}

namespace {

std::vector<db::Value> FirstRow(std::string_view databaseName, db::Session& session, const std::string& sql,
                                const std::vector<db::Value>& params) {
    db::Query q(databaseName, sql, session);
    for (std::size_t i = 0; i < params.size(); ++i) q.SetParam(static_cast<int>(i + 1), params[i]);
    q.Open();
    std::vector<db::Value> row;
    if (q.Eof()) return row;
    for (int i = 0; i < q.FieldCount(); ++i) row.push_back(q.Fields(i).AsValue());
    return row;
}

std::int64_t Int(const db::Value& v) { return v.IsNull() ? 0 : v.AsInteger(); }

}  // namespace

std::uint16_t GetCorvelGroupCode(int cabinet, int slot, int address, std::string_view functionFlag,
                                 std::string_view databaseName, db::Session& session) {
    const int cls = GetAddressClass(address);
    if (functionFlag != "L" || cls == 0) return 0;
    if (cls == 3) {
        if (FirstRow(databaseName, session,
                     "SELECT 1 FROM \"LPC.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2",
                     {cabinet, slot})
                .empty())
            return 0;
        // The group the object stands for: its loop and index follow from the address plan.
        const int loop = address <= 529 ? 1 : 2;
        const int index = address - (loop == 1 ? 499 : 528);
        const auto g =
            FirstRow(databaseName, session,
                     "SELECT \"Output_Type\" FROM \"CorvelGroups.DB\" WHERE \"Cabinet Number\" = ?1 AND "
                     "\"Slot Position\" = ?2 AND \"Loop\" = ?3 AND \"Group_Index_no\" = ?4",
                     {cabinet, slot, loop, index});
        const std::int64_t type = g.empty() ? 0 : Int(g[0]);
        if (type == 135 || type == 136) return 272;
        if (type == 151) return 304;
        return 256;
    }
    const auto s =
        FirstRow(databaseName, session,
                 "SELECT \"Base\", \"Follow_local_alarm\", \"Group_Number\" FROM \"SENSOR.DB\" WHERE "
                 "\"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2 AND \"Device Address\" = ?3 AND "
                 "\"Loop Number\" = ?4 AND \"Function Flag\" = ?5",
                 {cabinet, slot, address, cls, std::string(functionFlag)});
    if (s.empty()) return 0;
    std::uint16_t code = 0;
    const std::int64_t base = Int(s[0]);
    if (base == 1) {
        code = kCodeOutputBase | kCodeRelayBase;
    } else if (base == 3) {
        code = kCodeOutputBase | kCodeSounderBase | kCodeSounderOutput;
        if (!s[1].IsNull() && s[1].AsBool()) code |= kCodeFollowsLocalAlarm;
    } else {
        return 0;
    }
    const auto g = s[2].IsNull()
                       ? std::vector<db::Value>{}
                       : FirstRow(databaseName, session,
                                  "SELECT \"Group_Index_no\", \"Output_Type\" FROM \"CorvelGroups.DB\" "
                                  "WHERE \"UniqueIndex\" = ?1",
                                  {s[2]});
    if (g.empty() || Int(g[0]) == 0) {
        code = static_cast<std::uint16_t>((code | kCodeGroupNone) & ~kCodeSounderOutput);
    } else {
        const std::int64_t type = Int(g[1]);
        if (type == 135 || type == 136) code |= 64;
        if (type == 151) code |= 192;
    }
    return code;
}

void CreateDefaultCorvelGroups(int cabinet, int slot, int loopMode, std::string_view databaseName,
                               db::Session& session) {
    const std::vector<int> loops = loopMode == 1   ? std::vector<int>{1}
                                   : loopMode == 2 ? std::vector<int>{2}
                                                   : std::vector<int>{1, 2};
    RowChange change(databaseName, {"CorvelGroups.DB", "OBJECT.DB"}, false, session);
    auto exec = [&](const char* sql, const std::vector<db::Value>& params) {
        db::Query q(databaseName, sql, session);
        for (std::size_t i = 0; i < params.size(); ++i) q.SetParam(static_cast<int>(i + 1), params[i]);
        return q.ExecSQL();
    };
    db::Table groups(databaseName, "CorvelGroups.DB", session);
    groups.Open();
    for (int loop : loops)
        for (const CorvelDefaultGroup& d : kCorvelDefaultGroups) {
            const bool hasObject = d.loop1Address != 0;
            const std::string name = hasObject ? CorvelGroupLabel(d.name, cabinet, slot, loop) : d.name;
            // Through the table, which numbers "UniqueIndex" of a new row.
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
            if (!hasObject) continue;
            const int address = CorvelGroupObjectAddress(loop, d.index);
            // The second message line goes into the object's message; its other languages stay.
            db::Query old(databaseName,
                          "SELECT \"Message\" FROM \"OBJECT.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot "
                          "Position\" = ?2 "
                          "AND \"Device Address\" = ?3 AND \"Function Flag\" = 'L'",
                          session);
            old.SetParam(1, cabinet);
            old.SetParam(2, slot);
            old.SetParam(3, address);
            old.Open();
            const bool exists = !old.Eof();
            db::Bytes message = exists ? old.Fields(0).AsBytes() : db::Bytes{};
            helper::MsgStringList lines(4);
            lines[1] = CorvelGroupLabel(d.secondLine, cabinet, slot, loop);
            helper::SaveQTavMsgStringList(lines, message);
            const std::vector<db::Value> values = {cabinet,    slot, address, d.ccuIndex,
                                                   d.tavIndex, name, message};
            if (exists)
                exec(
                    "UPDATE \"OBJECT.DB\" SET \"CCU Index\" = ?4, \"Tav Index\" = ?5, \"Label Text\" = ?6, "
                    "\"Message\" = ?7, "
                    "\"Label Edit\" = 1, \"Text Edited\" = 0, \"Routing Index\" = 0, \"Alt Routing Index\" = "
                    "0, "
                    "\"AnnunciationRouteID\" = 0, \"AltAnnunciationRouteID\" = 0, \"Is Selected Flag\" = 0 "
                    "WHERE "
                    "\"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2 AND \"Device Address\" = ?3 AND "
                    "\"Function Flag\" = 'L'",
                    values);
            else
                exec(
                    "INSERT INTO \"OBJECT.DB\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\", "
                    "\"Function Flag\", "
                    "\"DOV Address\", \"CCU Index\", \"Tav Index\", \"Label Text\", \"Message\", \"Label "
                    "Edit\", \"Text Edited\", "
                    "\"Routing Index\", \"Alt Routing Index\", \"AnnunciationRouteID\", "
                    "\"AltAnnunciationRouteID\", "
                    "\"Is Selected Flag\") VALUES (?1, ?2, ?3, 'L', 0, ?4, ?5, ?6, ?7, 1, 0, 0, 0, 0, 0, 0)",
                    values);
        }
    groups.Close();
    change.Commit();
}

void DeleteCorvelGroupObjects(int cabinet, int slot, int loop, std::string_view databaseName,
                              db::Session& session) {
    RowChange change(databaseName, {"CorvelGroups.DB", "OBJECT.DB"}, false, session);
    db::Query points(databaseName,
                     "DELETE FROM \"OBJECT.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2 AND "
                     "\"Function Flag\" = 'L' AND \"Device Address\" >= ?3 AND \"Device Address\" <= ?4",
                     session);
    points.SetParam(1, cabinet);
    points.SetParam(2, slot);
    points.SetParam(3, loop == 2 ? 530 : 501);
    points.SetParam(4, loop == 1 ? 529 : 558);
    points.ExecSQL();
    const bool oneLoop = loop == 1 || loop == 2;
    db::Query rows(databaseName,
                   std::string("DELETE FROM \"CorvelGroups.DB\" WHERE \"Cabinet Number\" = ?1 AND "
                               "\"Slot Position\" = ?2") +
                       (oneLoop ? " AND \"Loop\" = ?3" : ""),
                   session);
    rows.SetParam(1, cabinet);
    rows.SetParam(2, slot);
    if (oneLoop) rows.SetParam(3, loop);
    rows.ExecSQL();
    change.Commit();
}

int CountBaseDevices(int cabinet, int slot, int loop, std::string_view databaseName, db::Session& session) {
    const bool oneLoop = loop == 1 || loop == 2;
    db::Query q(databaseName,
                std::string("SELECT COUNT(*) FROM \"SENSOR.DB\" WHERE \"Cabinet Number\" = ?1 AND "
                            "\"Slot Position\" = ?2 AND \"Base\" IN (1, 3)") +
                    (oneLoop ? " AND \"Loop Number\" = ?3" : ""),
                session);
    q.SetParam(1, cabinet);
    q.SetParam(2, slot);
    if (oneLoop) q.SetParam(3, loop);
    q.Open();
    return static_cast<int>(q.Fields(0).AsInteger());
}

void UpdateCorvelGroupObjects(int cabinet, int slot, std::string_view databaseName, db::Session& session) {
    for (int loop : {1, 2}) {
        if (CountBaseDevices(cabinet, slot, loop, databaseName, session) <= 0)
            DeleteCorvelGroupObjects(cabinet, slot, loop, databaseName, session);
        else
            CreateDefaultCorvelGroups(cabinet, slot, loop, databaseName, session);
    }
}

}  // namespace qor::core
