// Companies, their dial-in modules, account assignments and company points.
#include "cabinet/Companies.h"

#include <map>
#include <set>
#include <utility>

#include "cabinet/CabinetInternal.h"
#include "cabinet/Dialer.h"
#include "cabinet/DialerSql.h"
#include "core/ObjectKinds.h"
#include "core/ObjectRows.h"
#include "platform/db/Query.h"

namespace qor::cabinet {

namespace ofield = core::objectfield;
namespace okind = core::objectkind;

namespace {

using detail::kWork;

// Every statement here runs on the project's tables.
struct WorkSql : detail::Sql {
    WorkSql(db::Session& s, std::string_view text) : detail::Sql(s, kWork, text) {}
};

using detail::InTransaction;
using detail::Prefixed;

}  // namespace

TCompanyData::TCompanyData(db::Session& session) : session_(session) {}

std::vector<Company> TCompanyData::Companies() {
    WorkSql s(
        session_,
        "select \"COMPANY_INDEX_NO\", \"COMPANY_LABEL_STR\", \"COMPANY_DESC_STR\" from \"TAV_COMPANY.DB\" "
        "order by \"COMPANY_INDEX_NO\"");
    auto& q = s.Open();
    std::vector<Company> out;
    for (; !q.Eof(); q.Next())
        out.push_back(
            {static_cast<int>(q.Fields(0).AsInteger()), q.Fields(1).AsString(), q.Fields(2).AsString()});
    return out;
}

// Reads the full company list on each call and scans it; an unknown number gives nullopt.
std::optional<Company> TCompanyData::FindCompany(int number) {
    for (const Company& c : Companies())
        if (c.number == number) return c;
    return std::nullopt;
}

bool TCompanyData::DbCompaniesAvailable() {
    // A failed read is rethrown as EParlonError with the place appended, so false means the table
    // was read and holds no company.
    try {
        return !Companies().empty();
    } catch (const std::exception& e) {
        throw EParlonError(std::string(e.what()) + " In Companies Available.");
    }
}

Company TCompanyData::DbAddCompany() {
    return Prefixed("Error Adding Company: ", [&] {
        WorkSql s(session_,
                  "select \"COMPANY_INDEX_NO\" from \"TAV_COMPANY.DB\" order by \"COMPANY_INDEX_NO\"");
        auto& q = s.Open();
        if (q.RecordCount() >= kMaxCompanies)
            throw EParlonError("Maximum number of Companies (" + std::to_string(kMaxCompanies) +
                               ") already defined.");
        // Finds the lowest free number. The rows come sorted, so the walk stops at the first gap:
        // 1, 2, 4 gives 3, an empty table gives 1, and 1, 2, 3 gives 4. A removed company's number
        // is therefore used again.
        int candidate = 1;
        for (; !q.Eof() && q.Fields(0).AsInteger() == candidate; q.Next()) ++candidate;
        WorkSql(session_, "insert into \"TAV_COMPANY.DB\" (\"COMPANY_INDEX_NO\") values (:N)")
            .Bind("N", candidate)
            .Exec();
        // The new row is already in the table, without a label. The flag records that it still
        // awaits DbApplyCompanyChanges, so that DbCancelCompanyChanges knows to delete it.
        addPending_ = true;
        return Company{candidate, {}, {}};
    });
}

// Checks the label, then updates the company's existing row; a number that has no row changes
// nothing, since the insert is DbAddCompany's work.
void TCompanyData::DbApplyCompanyChanges(const Company& c) {
    try {
        TParlonData::DbCheckTextLength(c.label, "Company Label", 40, 1);
        // The comparison ignores case, so "Main" clashes with "MAIN". Leaving out the company's
        // own number lets it be saved again with its label unchanged.
        WorkSql u(session_,
                  "Select * from \"TAV_COMPANY.DB\" a where ( (Upper(a.\"COMPANY_LABEL_STR\") = "
                  "Upper(:LABEL_TEXT)) "
                  " And (a.\"COMPANY_INDEX_NO\" <> :SEQ_NO) )");
        if (!u.Bind("LABEL_TEXT", c.label).Bind("SEQ_NO", c.number).Open().IsEmpty())
            throw EParlonError("Company Label Is Not Unique!");
        WorkSql(session_,
                "update \"TAV_COMPANY.DB\" set \"COMPANY_LABEL_STR\" = :L, \"COMPANY_DESC_STR\" = :D where "
                "\"COMPANY_INDEX_NO\" = :N")
            .Bind("L", c.label)
            .Bind("D", c.description)
            .Bind("N", c.number)
            .Exec();
        // Cleared after the update has gone through. When a check or the update throws, the flag
        // stays set and a cancel can still remove the added row.
        addPending_ = false;
    } catch (const EParlonError&) {
        // Passes the label messages on as they are; without this clause the handler below would
        // put its prefix before them.
        throw;
    } catch (const std::exception& e) {
        throw EParlonError(std::string("Error In DbApplyCompanyChanges: ") + e.what());
    }
}

void TCompanyData::DbCancelCompanyChanges(int number) {
    Prefixed("Error In DbCancelCompanyChanges: ", [&] {
        // Without a pending add there is nothing to undo, because edits reach the table only
        // through DbApplyCompanyChanges. The flag does not hold a number, so the caller must pass
        // the one DbAddCompany returned.
        if (addPending_) {
            DbRemoveCompany(number);
            addPending_ = false;
        }
    });
}

void TCompanyData::DbRemoveCompany(int number) {
    Prefixed("Error In DbRemoveCompany: ", [&] {
        // An unknown number is no error: the call returns before a transaction is opened.
        if (!FindCompany(number)) return;
        InTransaction(session_, [&] {
            // A company's points carry its number plus 256 as device address, so company 3 has
            // address 259. The selector names no cabinet or slot, as the points may sit on
            // different modules. Points, dial-in module and account assignments go in the same
            // transaction as the company row, so none of them is left pointing to a missing
            // company.
            core::RemoveObjects(kWork, {.address = number + 256, .tavIndex = okind::kCompany}, session_);
            WorkSql(session_, "delete from \"TAV_COMPANY_PARLON.DB\" where \"COMPANY_INDEX_NO\" = :N")
                .Bind("N", number)
                .Exec();
            WorkSql(session_, "delete from \"MC_CO_ACCT.DB\" where \"COMPANY_INDEX_NO\" = :N")
                .Bind("N", number)
                .Exec();
            WorkSql(session_, "delete from \"TAV_COMPANY.DB\" where \"COMPANY_INDEX_NO\" = :N")
                .Bind("N", number)
                .Exec();
        });
    });
}

// Copies labels from the company points back to the company table, the opposite direction to
// DbSyncCompanyObjects. Subtracting 256 from the device address gives the company: address 259
// updates company 3. A company without a point keeps its label.
void TCompanyData::DbUpdateCompanyLabels() {
    try {
        WorkSql s(session_, "select (a." + ofield::kDeviceAddress + "-256) As \"SEQ_NO\", a." +
                                ofield::kLabelText + " As \"LABEL_TEXT\" from \"OBJECT.DB\" a where (a." +
                                ofield::kTavIndex + " = :TAV_INDEX) ");
        auto& q = s.Bind("TAV_INDEX", kCompanyTavIndex).Open();
        InTransaction(session_, [&] {
            for (; !q.Eof(); q.Next())
                WorkSql(
                    session_,
                    "update \"TAV_COMPANY.DB\" set \"COMPANY_LABEL_STR\" = :L where \"COMPANY_INDEX_NO\" = "
                    ":N")
                    .Bind("L", q.Fields(1).AsValue())
                    .Bind("N", q.Fields(0).AsInteger())
                    .Exec();
        });
    } catch (const std::exception& e) {
        throw EParlonError(std::string(e.what()) + " In Update Company Labels.");
    }
}

// Gathers what a company can be given: the modules, those of them with a dial-in phone number, and
// the accounts. Without a company nothing is marked as assigned and dialin stays unset, which
// suits one that is not saved yet.
CompanyChoices TCompanyData::LoadChoices(std::optional<int> company) {
    CompanyChoices out;
    // The left joins keep a module that has no module point or no options row. Such a module is
    // still listed, but without a phone number it does not become a dial-in choice.
    WorkSql m(session_,
              "select d.\"DOV_SEQ_NO\", o." + ofield::kLabelText +
                  ", p.\"DIALIN_PHONE_NO\" from \"MC_DOV_SEQ.DB\" d left join \"OBJECT.DB\" o on o." +
                  ofield::kCabinetNumber + " = d.\"CABINET_NO\" and o." + ofield::kSlotPosition +
                  " = d.\"SLOT_NO\" and o." + ofield::kFunctionFlag + " = 'L' and o." + ofield::kTavIndex +
                  " = :T left join \"MC_OPTIONS.DB\" p on p.\"DOV_SEQ_NO\" = d.\"DOV_SEQ_NO\" order by "
                  "d.\"CABINET_NO\", d.\"SLOT_NO\"");
    auto& mq = m.Bind("T", kParlonModuleTavIndex).Open();
    // Serves twice: it drops repeated rows of a module here, and supplies the module label for the
    // account texts below.
    std::map<std::int64_t, std::string> labels;
    for (; !mq.Eof(); mq.Next()) {
        CompanyChoices::Module mod{mq.Fields(0).AsInteger(), mq.Fields(1).AsString()};
        if (labels.count(mod.dovSeqNo)) continue;  // one module point per module
        labels[mod.dovSeqNo] = mod.label;
        out.modules.push_back(mod);
        if (!mq.Fields(2).AsString().empty()) out.dialinModules.push_back(mod);
    }
    // Account numbers are told apart by module, so the key is the pair: account 1 of module 10 is
    // not account 1 of module 11.
    std::set<std::pair<std::int64_t, int>> assigned;
    if (company) {
        WorkSql d(session_,
                  "select \"MC_DOV_SEQ_NO\" from \"TAV_COMPANY_PARLON.DB\" where \"COMPANY_INDEX_NO\" = :N");
        auto& dq = d.Bind("N", *company).Open();
        // One row is enough, since SaveCompany writes at most one dial-in module for a company.
        if (!dq.IsEmpty()) out.dialin = dq.Fields(0).AsInteger();
        WorkSql a(
            session_,
            "select \"DOV_SEQ_NO\", \"MC_ACCT_SEQ_NO\" from \"MC_CO_ACCT.DB\" where \"COMPANY_INDEX_NO\" = "
            ":N");
        auto& aq = a.Bind("N", *company).Open();
        for (; !aq.Eof(); aq.Next())
            assigned.insert({aq.Fields(0).AsInteger(), static_cast<int>(aq.Fields(1).AsInteger())});
    }
    // An account without a receiver row, or with a NULL protocol, counts as protocol 0 and stays
    // in the list. Without the coalesce, NULL <> 2 would not be true in SQL and those accounts
    // would vanish.
    WorkSql a(
        session_,
        "select a.\"DOV_SEQ_NO\", a.\"MC_ACCT_SEQ_NO\", a.\"ACCT_LABEL_STR\" from \"MC_ACCOUNT.DB\" a left "
        "join "
        "\"MC_RECEIVER.DB\" r on r.\"DOV_SEQ_NO\" = a.\"DOV_SEQ_NO\" and r.\"MC_RECVR_SEQ_NO\" = "
        "a.\"MC_RECVR_SEQ_NO\" where coalesce(r.\"MC_RECVR_PROTOCOL\", 0) <> 2 order by a.\"DOV_SEQ_NO\", "
        "a.\"MC_ACCT_SEQ_NO\"");
    auto& aq = a.Open();
    for (; !aq.Eof(); aq.Next()) {
        CompanyChoices::Account acc;
        acc.dovSeqNo = aq.Fields(0).AsInteger();
        acc.account = static_cast<int>(aq.Fields(1).AsInteger());
        // Gives for example "(North) - Office" for account "Office" on a module labelled "North".
        // A module missing from the map gets an empty label, and the text then begins with "() -
        // ".
        acc.text = "(" + labels[acc.dovSeqNo] + ") - " + aq.Fields(2).AsString();
        acc.assigned = assigned.count({acc.dovSeqNo, acc.account}) > 0;
        out.accounts.push_back(std::move(acc));
    }
    return out;
}

// Saves the company with its assignments as one unit. The label checks run first, so a rejected
// label throws before an assignment is touched. OBJECT.DB is not written here;
// DbSyncCompanyObjects brings the company points into line with the rows saved.
void TCompanyData::SaveCompany(const Company& company, std::optional<std::int64_t> dialin,
                               const std::vector<CompanyChoices::Account>& accounts) {
    InTransaction(session_, [&] {
        DbApplyCompanyChanges(company);
        // Deleting before the insert replaces the old module, and with no dial-in chosen it leaves
        // the company without one. The next DbSyncCompanyObjects then removes its points.
        WorkSql(session_, "delete from \"TAV_COMPANY_PARLON.DB\" where \"COMPANY_INDEX_NO\" = :N")
            .Bind("N", company.number)
            .Exec();
        if (dialin)
            WorkSql(
                session_,
                "insert into \"TAV_COMPANY_PARLON.DB\" (\"COMPANY_INDEX_NO\", \"MC_DOV_SEQ_NO\") values (:N, "
                ":D)")
                .Bind("N", company.number)
                .Bind("D", *dialin)
                .Exec();
        // The list passed in replaces the stored one, so it must hold all accounts the company is
        // to keep, not just the changed ones. If accounts 1 and 2 were stored and only 2 is marked
        // now, only 2 remains.
        WorkSql(session_, "delete from \"MC_CO_ACCT.DB\" where \"COMPANY_INDEX_NO\" = :N")
            .Bind("N", company.number)
            .Exec();
        for (const auto& a : accounts)
            if (a.assigned)
                WorkSql(session_,
                        "insert into \"MC_CO_ACCT.DB\" (\"COMPANY_INDEX_NO\", \"DOV_SEQ_NO\", "
                        "\"MC_ACCT_SEQ_NO\") "
                        "values (:N, :D, :A)")
                    .Bind("N", company.number)
                    .Bind("D", a.dovSeqNo)
                    .Bind("A", a.account)
                    .Exec();
    });
}

// Updates the point's label if it exists and inserts the point otherwise, so repeated calls do not
// add a second one. The address is expected with the 256 already added.
void TCompanyData::DbAddOrUpdateParlonPasswordObject(int cabinet, int slot, std::string_view label,
                                                     int deviceAddress) {
    try {
        WorkSql f(session_, "select count(*) from \"OBJECT.DB\" where " + ofield::kCabinetNumber +
                                " = :C and " + ofield::kSlotPosition + " = :S and " + ofield::kDeviceAddress +
                                " = :A and " + ofield::kFunctionFlag + " = 'L'");
        // Cabinet, slot, address and the flag 'L' identify the point. For one that is found, just
        // the label and its edit mark are handed over for change.
        if (f.Bind("C", cabinet).Bind("S", slot).Bind("A", deviceAddress).Open().Fields(0).AsInteger() > 0) {
            core::ChangeObjects(
                kWork, {.cabinet = cabinet, .slot = slot, .address = deviceAddress, .functionFlag = "L"},
                {.label = std::string(label), .labelEdit = true}, session_);
            return;
        }
        // The password point's DOV address is its module's slot.
        core::NewObjectRow object(cabinet, slot, deviceAddress, 32, 97, std::string(label));
        object.dovAddress = slot;
        core::InsertObjectRow(kWork, object, session_);
    } catch (const std::exception& e) {
        throw EParlonError(std::string("Database Error In DbAddOrUpdateParlonPasswordObject: ") + e.what());
    }
}

void TCompanyData::DbSyncCompanyObjects() {
    // Removal and rewriting share one transaction. If company 3 moves its dial-in from the module
    // in slot 5 to the one in slot 7 of the same cabinet, its point at slot 5, address 259, is an
    // orphan and goes, and the loop below creates one at slot 7.
    InTransaction(session_, [&] {
        // Points whose company no longer dials in through their module.
        WorkSql orphans(
            session_,
            "select rowid from \"OBJECT.DB\" where " + ofield::kTavIndex + " = " +
                db::SqlNumber<okind::kCompany> +
                " and not exists (select 1 from \"MC_DOV_SEQ.DB\" d, \"TAV_COMPANY_PARLON.DB\" c where "
                "d.\"CABINET_NO\" = \"OBJECT.DB\"." +
                ofield::kCabinetNumber + " and d.\"SLOT_NO\" = \"OBJECT.DB\"." + ofield::kSlotPosition +
                " and c.\"MC_DOV_SEQ_NO\" = d.\"DOV_SEQ_NO\" and c.\"COMPANY_INDEX_NO\" = \"OBJECT.DB\"." +
                ofield::kDeviceAddress + " - 256)");
        // The row ids are collected in full before the removal, so OBJECT.DB is not changed while
        // the query is still reading it.
        std::vector<std::int64_t> rows;
        for (auto& q = orphans.Open(); !q.Eof(); q.Next()) rows.push_back(q.Fields(0).AsInteger());
        core::ObjectRowWriter(kWork, session_).RemoveRows(rows);
        // The inner joins skip an assignment whose module or company row is missing, so no point
        // is made for it. Existing points are visited too, which carries a changed company label
        // into OBJECT.DB.
        WorkSql s(session_,
                  "select distinct d.\"CABINET_NO\", d.\"SLOT_NO\", t.\"COMPANY_LABEL_STR\", "
                  "c.\"COMPANY_INDEX_NO\" "
                  "from \"TAV_COMPANY_PARLON.DB\" c join \"MC_DOV_SEQ.DB\" d on d.\"DOV_SEQ_NO\" = "
                  "c.\"MC_DOV_SEQ_NO\" "
                  "join \"TAV_COMPANY.DB\" t on t.\"COMPANY_INDEX_NO\" = c.\"COMPANY_INDEX_NO\" order by "
                  "c.\"COMPANY_INDEX_NO\", c.\"MC_DOV_SEQ_NO\"");
        auto& q = s.Open();
        for (; !q.Eof(); q.Next())
            DbAddOrUpdateParlonPasswordObject(
                static_cast<int>(q.Fields(0).AsInteger()), static_cast<int>(q.Fields(1).AsInteger()),
                q.Fields(2).AsString(), static_cast<int>(q.Fields(3).AsInteger()) + 256);
    });
}

// Turns both slashes into a dash in place, so typing "A/B" enters "A-B". The dash is final and
// skips the general label handling, which receives all other keys.
void TCompanyData::LabelKeyPress(char& key) {
    if (key == '/' || key == '\\') {
        key = '-';
        return;
    }
    TParlonData::LabelKeyPress(key);
}

}  // namespace qor::cabinet
