/*
 * Builds three fixed groups of table and query components and closes each group as a whole. The
 * constructors only name the tables and set filters or the read-only mark; none of them opens a
 * table. A shared base class owns the components and does the closing, while each group chooses
 * whether pending edits are cancelled first. The owner object creates the groups in order and
 * publishes them through global pointers that own nothing, and it clears those pointers before the
 * groups are destroyed.
 */
#include "cabinet/DataModules.h"

#include "platform/db/Errors.h"
#include "platform/log/Log.h"

namespace qor::cabinet {

TdmCmdListTables* dmCmdListTables = nullptr;
TdmCompanyTables* dmCompanyTables = nullptr;
TdmParlonTables* dmParlonTables = nullptr;

TDataModule::TDataModule() {
    // One counter for all the derived types, so the numbers compare across them. The first module
    // made gets 1.
    static std::uint64_t made = 0;
    creationNumber_ = ++made;
}

db::Table& TDataModule::AddTable(const char* alias, const char* tableName) {
    tables_.push_back(std::make_unique<db::Table>(alias, tableName));
    return *tables_.back();
}

db::Query& TDataModule::AddQuery(const char* alias) {
    queries_.push_back(std::make_unique<db::Query>());
    queries_.back()->SetDatabaseName(alias);
    return *queries_.back();
}

void TDataModule::CloseDatasets(bool cancelEdits) {
    // Cancel and Close have separate try blocks, so a failed cancel still leads to the close and
    // one bad table does not stop the rest.
    for (auto& table : tables_) {
        try {
            if (cancelEdits &&
                (table->State() == db::DataSetState::Edit || table->State() == db::DataSetState::Insert))
                table->Cancel();
        } catch (const db::EDatabaseError& e) {
            log::Warning(std::string("Cancelling the edit of a table: ") + e.what());
        }
        try {
            table->Close();
        } catch (const db::EDatabaseError& e) {
            log::Warning(std::string("Closing a table: ") + e.what());
        }
    }
    for (auto& query : queries_) query->Close();
    tablesOpen_ = false;
}

TdmCmdListTables::TdmCmdListTables() {
    // The accessors in the header reach tables by index, so the order of the AddTable calls must
    // match them.
    AddTable("TAV_WORK", "CL_CMDLIST.DB").SetFilter("CL_INDEX_NO > 0");
    tables_[0]->SetFiltered(true);
    AddTable("TAV_WORK", "KEL_VYRO_CMDLIST.DB");
    AddTable("TAV_WORK", "OBJECT.DB");
}

void TdmCmdListTables::DbCloseAllTables() { CloseDatasets(false); }

TdmCompanyTables::TdmCompanyTables() {
    AddTable("TAV_WORK", "TAV_COMPANY.DB");
    AddTable("TAV_WORK", "TAV_COMPANY_CONTACT.DB");
    AddTable("TAV_WORK", "TAV_COMPANY_PARLON.DB");
    AddTable("TAV_WORK", "TAV_CONTACT.DB");
}

void TdmCompanyTables::DbCloseAllTables() { CloseDatasets(true); }

TdmParlonTables::TdmParlonTables() {
    AddTable("TAV_GLOBAL", "MC_SUBST_STR.DB").SetReadOnly(true);
    AddTable("TAV_WORK", "MC_DOV_SEQ.DB");
    AddTable("TAV_WORK", "MC_OPTIONS.DB");
    AddTable("TAV_WORK", "MC_RECEIVER.DB");
    AddTable("TAV_WORK", "MC_ACCOUNT.DB");
    AddTable("TAV_WORK", "MC_ACCT_TAP_DTL.DB");
    AddTable("TAV_WORK", "MC_CO_ACCT.DB");
    AddTable("TAV_WORK", "MC_DEF_MSG.DB");
    AddQuery("TAV_WORK");
}

void TdmParlonTables::DbCloseAllTables() { CloseDatasets(true); }

DataModules::DataModules()
    : cmdList_(std::make_unique<TdmCmdListTables>()),
      company_(std::make_unique<TdmCompanyTables>()),
      parlon_(std::make_unique<TdmParlonTables>()) {
    dmCmdListTables = cmdList_.get();
    dmCompanyTables = company_.get();
    dmParlonTables = parlon_.get();
}

DataModules::~DataModules() {
    // This body runs before the members are destroyed, so no global points at a group being torn
    // down.
    dmParlonTables = nullptr;
    dmCompanyTables = nullptr;
    dmCmdListTables = nullptr;
}

}  // namespace qor::cabinet
