// The command-list dialog's data.
#include "resources/CommandLists.h"

#include <map>
#include <set>

#include "resources/UloSql.h"

namespace qor::resources {

using sql::Int;
using sql::Row;

// Only the references are stored here. FormCreate should run before FormShow, so that rows with
// index 0 are gone before the lists are filled.
TCmdListLogic::TCmdListLogic(TdmULOTables& tables, std::int64_t company)
    : tables_(tables), company_(company) {}

void TCmdListLogic::FormCreate() {
    // This changes the stored table at once, so it stays in effect even if Ok is never called.
    sql::Exec(tables_.GetSession(), kUloFolder, "DELETE FROM \"ULO_CMDLIST.DB\" WHERE CL_INDEX_NO = 0");
}

void TCmdListLogic::FormShow(std::vector<CmdListItem>& left, std::vector<CmdListItem>& right) {
    db::Session& s = tables_.GetSession();
    left.clear();
    right.clear();
    std::map<std::int64_t, std::string> assigned;
    for (const Row& r :
         sql::Read(s, kUloFolder,
                   "SELECT CMD_LIST_INDEX_NO, CMD_LIST_LABEL_STR FROM \"ULO_COMPANY_CMDLIST.DB\" WHERE "
                   "COMPANY_INDEX_NO = ?",
                   {company_}))
        assigned.emplace(Int(r[0]), sql::Text(r[1]));
    // The command lists drive the split, in index order. An assigned list shows the label stored
    // with the company, a free one its own label. An assigned index that has no row in
    // ULO_CMDLIST.DB appears on neither side, so passing the right side unchanged to Ok removes
    // it.
    for (const Row& r :
         sql::Read(s, kUloFolder,
                   "SELECT CL_INDEX_NO, CL_LABEL_STR FROM \"ULO_CMDLIST.DB\" ORDER BY CL_INDEX_NO")) {
        const std::int64_t index = Int(r[0]);
        const auto a = assigned.find(index);
        if (a != assigned.end())
            right.push_back({a->second, index});
        else
            left.push_back({sql::Text(r[1]), index});
    }
}

// Only the differences are written. With 1, 2 and 3 stored and 2, 3 and 5 on the right, 5 is
// inserted and 1 deleted, while 2 and 3 keep their stored label and description. An empty right
// side removes all lists of the company.
void TCmdListLogic::Ok(const std::vector<CmdListItem>& right) {
    db::Session& s = tables_.GetSession();
    std::set<std::int64_t> stored;
    for (const Row& r :
         sql::Read(s, kUloFolder,
                   "SELECT CMD_LIST_INDEX_NO FROM \"ULO_COMPANY_CMDLIST.DB\" WHERE COMPANY_INDEX_NO = ?",
                   {company_}))
        stored.insert(Int(r[0]));
    std::map<std::int64_t, std::string> descriptions;
    for (const Row& r : sql::Read(s, kUloFolder, "SELECT CL_INDEX_NO, CL_DESC_STR FROM \"ULO_CMDLIST.DB\""))
        descriptions.emplace(Int(r[0]), sql::Text(r[1]));
    std::vector<Row> inserts;
    std::set<std::int64_t> kept;
    for (const CmdListItem& item : right) {
        kept.insert(item.index);
        if (stored.count(item.index)) continue;
        const auto d = descriptions.find(item.index);
        // A list without a row in ULO_CMDLIST.DB gets a null description instead of being refused.
        inserts.push_back(
            {company_, item.index, item.label, d == descriptions.end() ? db::Value() : db::Value(d->second)});
    }
    // Every other row of the company goes, whatever its index: lists are numbered far above 8000.
    std::vector<Row> deletes;
    for (std::int64_t index : stored)
        if (!kept.count(index)) deletes.push_back({company_, index});
    // All reading and comparing is finished by now, so the transaction covers just the inserts and
    // deletes, which are committed together.
    db::Transaction tx(s, {s.ResolveTablePath(kUloFolder, "ULO_COMPANY_CMDLIST.DB")});
    sql::ExecEach(
        s, kUloFolder,
        "INSERT INTO \"ULO_COMPANY_CMDLIST.DB\" (COMPANY_INDEX_NO, CMD_LIST_INDEX_NO, CMD_LIST_LABEL_STR, "
        "CMD_LIST_DESC_STR) VALUES (?, ?, ?, ?)",
        inserts);
    sql::ExecEach(
        s, kUloFolder,
        "DELETE FROM \"ULO_COMPANY_CMDLIST.DB\" WHERE COMPANY_INDEX_NO = ? AND CMD_LIST_INDEX_NO = ?",
        deletes);
    tx.Commit();
}

}  // namespace qor::resources
