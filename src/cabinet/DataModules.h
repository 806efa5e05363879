// The three data modules of the command-list, company and dialer tables. The program creates them in
// that order before the main window and they live for the whole run; they keep their tables closed
// between uses. The main window closes them all before project files are copied or replaced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/db/Query.h"
#include "platform/db/Table.h"

namespace qor::cabinet {

// What the three have in common: their table and query components and the tables-open flag.
class TDataModule {
  public:
    virtual ~TDataModule() = default;
    bool TablesOpen() const { return tablesOpen_; }
    void SetTablesOpen(bool open) { tablesOpen_ = open; }
    // Its table components in the order they were made.
    std::size_t TableCount() const { return tables_.size(); }
    db::Table& TableAt(std::size_t i) { return *tables_.at(i); }
    // Rises with every data module made in the program, so the creation order can be seen.
    std::uint64_t CreationNumber() const { return creationNumber_; }

  protected:
    TDataModule();
    db::Table& AddTable(const char* alias, const char* tableName);
    db::Query& AddQuery(const char* alias);
    // Closes every dataset, going on past database errors (logged); with `cancelEdits` a pending edit is
    // cancelled first, and a dataset whose cancel fails is closed all the same.
    void CloseDatasets(bool cancelEdits);

    std::vector<std::unique_ptr<db::Table>> tables_;
    std::vector<std::unique_ptr<db::Query>> queries_;
    bool tablesOpen_ = false;
    std::uint64_t creationNumber_ = 0;
};

// Command lists: CL_CMDLIST.DB (the rows with "CL_INDEX_NO > 0"), KEL_VYRO_CMDLIST.DB and the objects.
class TdmCmdListTables : public TDataModule {
  public:
    TdmCmdListTables();
    // Closes every dataset (database errors ignored) and clears the tables-open flag.
    void DbCloseAllTables();

    db::Table& CmdList() { return *tables_[0]; }
    db::Table& KelVyroCmdList() { return *tables_[1]; }
    db::Table& Objects() { return *tables_[2]; }
};

// Companies: TAV_COMPANY.DB and its contact and dialer link tables.
class TdmCompanyTables : public TDataModule {
  public:
    TdmCompanyTables();
    void DbCloseAllTables();
};

// The dialer module tables.
class TdmParlonTables : public TDataModule {
  public:
    TdmParlonTables();
    // Cancels pending edits, closes every dataset, drops its queries' results and clears the
    // tables-open flag (database errors ignored).
    void DbCloseAllTables();

    db::Table& McSubstitutionStr() { return *tables_[0]; }
};

// The program's instances, created by the program body (nullptr before and after).
extern TdmCmdListTables* dmCmdListTables;
extern TdmCompanyTables* dmCompanyTables;
extern TdmParlonTables* dmParlonTables;

// Creates the three in their order and publishes them; destroys them in reverse order.
class DataModules {
  public:
    DataModules();
    ~DataModules();
    DataModules(const DataModules&) = delete;
    DataModules& operator=(const DataModules&) = delete;

  private:
    std::unique_ptr<TdmCmdListTables> cmdList_;
    std::unique_ptr<TdmCompanyTables> company_;
    std::unique_ptr<TdmParlonTables> parlon_;
};

}  // namespace qor::cabinet
