// The compile of one company's allocation into the RES_ tables of the export database, through ODBC.
//
// Rows are copied column by column by position, as the export's readers expect: each RES_ table has its
// source's columns in the source's order (AllocationTables.cpp derives them so). The whole compile runs
// in one transaction: a failed step stops the compile, is reported as a failure, and leaves nothing of the
// compile in the export database.
#include <map>
#include <set>
#include <tuple>

#include "platform/db/Errors.h"
#include "platform/db/Schema.h"
#include "resources/AllocationTables.h"
#include "resources/RecordCopier.h"
#include "resources/UloSql.h"
#include "resources/UloTables.h"

namespace qor::resources {

using sql::Int;
using sql::Row;

namespace {

// Fills the RES_ tables from the ULO tables for one company, reporting progress as it goes.
// CompileTables turns off auto-commit on the export connection, runs the numbered steps in order
// and commits at the end; a failed step reaches its handlers, which roll back and throw an
// AllocationError. Plain steps read a query whole and insert it through BatchMove, while shared
// devices, doors, KEL devices and the company row have methods of their own. The rollback covers
// the export connection only: the scratch tables and UPDATE_FLAG are written through the other
// session.
constexpr int kCompileSteps = 29;

// A step's failure that came from a database, told apart from others in the compile's own prefix.
class ExportDatabaseError : public AllocationError {
  public:
    using AllocationError::AllocationError;
};

// Runs one step and puts its prefix in front of whatever message it fails with. The exception type
// tells CompileTables whether a database failed, so both kinds of database error become
// ExportDatabaseError and the rest a plain AllocationError.
void ExportStep(const char* prefix, const std::function<void()>& body) {
    try {
        body();
    } catch (const db::EDatabaseError& e) {
        throw ExportDatabaseError(std::string(prefix) + "\n\r" + e.what());
    } catch (const OdbcError& e) {
        throw ExportDatabaseError(std::string(prefix) + "\n\r" + e.what());
    } catch (const ExportDatabaseError& e) {
        // Caught before the general handler, which would otherwise turn a nested step's database
        // failure into a plain AllocationError.
        throw ExportDatabaseError(std::string(prefix) + "\n\r" + e.what());
    } catch (const std::exception& e) {
        throw AllocationError(std::string(prefix) + "\n\r" + e.what());
    }
}

const ExportTable& ExportOf(const std::string& name) {
    for (const ExportTable& t : ExportTables())
        if (t.name == name) return t;
    throw AllocationError("No export table " + name);
}

std::size_t ColumnCount(const std::string& dest) { return ExportTableDef(ExportOf(dest)).fields.size(); }

std::string InsertInto(const std::string& dest, std::size_t columns, bool replace) {
    // No column names are given, so the values must come in the destination's own order and
    // number. With replace, a row whose key is already there takes the old one's place; without
    // it, the insert fails and stops the compile.
    return std::string(replace ? "INSERT OR REPLACE INTO " : "INSERT INTO ") + db::QuoteIdent(dest) +
           " VALUES (" + db::ParameterMarks(1, columns) + ")";
}

// The first `columns` values of a source row, by position.
void ByPosition(const Row& source, std::size_t columns, Row& out) {
    // The output row is reused from row to row, so it is reset first. With three columns, a source
    // row of five gives its first three values, and one of two leaves the third as a default
    // db::Value.
    out.assign(columns, db::Value());
    for (std::size_t i = 0; i < columns && i < source.size(); ++i) out[i] = source[i];
}

// Rows with an index of 96000 or more stay out, and so does a row with a null index, since the
// comparison is not true for it.
const char* const kCompanyBuildings =
    "Select * from \"ULO_COMPANY_BUILDING.DB\" WHERE (COMPANY_INDEX_NO = :COMPANY_INDEX_NO) AND "
    "(BUILDING_INDEX_NO < "
    "96000)";
const char* const kCompanyPartitions =
    "Select * from \"ULO_BUILDING_PARTITION.DB\" WHERE (COMPANY_INDEX_NO = :COMPANY_INDEX_NO) AND "
    "(PARTITION_INDEX_NO "
    "< 32000)";
const char* const kCompanyCommandLists =
    "Select * from \"ULO_COMPANY_CMDLIST.DB\" WHERE (COMPANY_INDEX_NO = :COMPANY_INDEX_NO)";
const char* const kCompanyParlons =
    "Select * from \"ULO_COMPANY_PARLON.DB\" WHERE COMPANY_INDEX_NO = :COMPANY_INDEX_NO";
const char* const kTranslations =
    "Select * from \"ULO_MC_TRANSLATION.DB\" WHERE COMPANY_INDEX_NO = :COMPANY_INDEX_NO";
// Both tables' columns are selected, but those of A come first, and the copy by position cuts the
// row at the destination's column count. B only chooses the company's accounts, so A has to stay
// first in the FROM list.
const char* const kAccounts =
    "Select * from \"ULO_MC_ACCOUNT.DB\" A, \"ULO_MC_CO_ACCT.DB\" B WHERE B.COMPANY_INDEX_NO = "
    ":COMPANY_INDEX_NO AND "
    "A.DOV_SEQ_NO = B.DOV_SEQ_NO AND A.MC_ACCT_SEQ_NO = B.MC_ACCT_SEQ_NO";

// Selects the rows of a module table that the company reaches either through an account or through
// a parlon row. The parameter's name stands twice but is one parameter, so a single value is
// bound. IN gives a module's row once even when several accounts lead to it.
std::string CompanyModules(const std::string& table) {
    return "Select * from \"" + table +
           "\" A WHERE A.DOV_SEQ_NO IN (SELECT B.DOV_SEQ_NO FROM \"ULO_MC_CO_ACCT.DB\" B WHERE "
           "B.COMPANY_INDEX_NO = "
           ":COMPANY_INDEX_NO AND A.DOV_SEQ_NO = B.DOV_SEQ_NO) OR A.DOV_SEQ_NO IN (SELECT C.DOV_SEQ_NO FROM "
           "\"ULO_COMPANY_PARLON.DB\" C WHERE C.COMPANY_INDEX_NO = :COMPANY_INDEX_NO AND A.DOV_SEQ_NO = "
           "C.DOV_SEQ_NO)";
}

// Several accounts can name the same receiver, hence DISTINCT. The two columns of B come after
// those of A, where the copy by position doesn't reach them.
const char* const kReceivers =
    "SELECT DISTINCT A.*, B.MC_RECVR_SEQ_NO, B.DOV_SEQ_NO FROM \"ULO_MC_RECEIVER.DB\" A, "
    "\"ULO_MC_ACCOUNT.DB\" B, "
    "\"ULO_MC_CO_ACCT.DB\" C WHERE C.COMPANY_INDEX_NO = :COMPANY_INDEX_NO AND B.DOV_SEQ_NO = C.DOV_SEQ_NO "
    "AND "
    "B.MC_ACCT_SEQ_NO = C.MC_ACCT_SEQ_NO AND A.DOV_SEQ_NO = B.DOV_SEQ_NO AND A.MC_RECVR_SEQ_NO = "
    "B.MC_RECVR_SEQ_NO";

// The rows of a device table whose device has a door row of the company. Each device row once: the join
// of the two tables would give it once per door row, and the copy keeps one of them anyway. The door rows
// are found by their device ("+" keeps the planner from walking all of the company's rows instead).
std::string DoorJoin(const std::string& table) {
    return "SELECT A.* FROM \"" + table +
           "\" A WHERE EXISTS (SELECT 1 FROM \"ULO_BUILDING_DOOR.DB\" B WHERE +B.COMPANY_INDEX_NO = "
           ":COMPANY_INDEX_NO AND A.DOV_SEQ_NO = B.DOV_SEQ_NO AND A.DEV_INDEX_NO = B.DEV_INDEX_NO)";
}

// A reader's details go with a company that holds cardholders on it, or that is its primary company.
const char* const kVyroDetails =
    "SELECT A.* FROM \"ULO_KEL_VYRO_DTL.DB\" A WHERE EXISTS (SELECT 1 FROM \"ULO_BUILDING_DOOR.DB\" B WHERE "
    "+B.COMPANY_INDEX_NO = :COMPANY_INDEX_NO AND A.DOV_SEQ_NO = B.DOV_SEQ_NO AND A.DEV_INDEX_NO = "
    "B.DEV_INDEX_NO AND "
    "(B.CARDHOLDER_QTY > 0 OR (B.CARDHOLDER_QTY = 0 AND B.PRIMARY_COMPANY = 1)))";

}  // namespace

void TdmULOTables::SetExportStatus(IExportStatus& status, int position, const std::string& text) {
    status.SetExportStatus(position, text);
}

// Reads the whole result into memory, then inserts it row by row with one prepared statement.
// Nothing is deleted from the destination and nothing is committed here: callers that need an
// empty table clear it themselves, and CompileTables ends the transaction.
void TdmULOTables::BatchMove(const std::string& sourceSql, const std::vector<db::Value>& params,
                             const std::string& dest, bool replace) {
    const auto rows = sql::Read(session_, kUloFolder, sourceSql, params);
    OdbcConnection& odbc = ExportConnection();
    const std::size_t columns = ColumnCount(dest);
    auto insert = odbc.Prepare(InsertInto(dest, columns, replace));
    Row values;
    for (const Row& r : rows) {
        ByPosition(r, columns, values);
        insert->Execute(values);
    }
}

void TdmULOTables::ExportFiltered(IExportStatus& status, const char* filterText, const char* copyText,
                                  const char* prefix, const std::string& sqlText, std::int64_t company,
                                  const std::string& dest) {
    ExportStep(prefix, [&] {
        SetExportStatus(status, status.ExportPosition(), filterText);
        SetExportStatus(status, status.ExportPosition(), copyText);
        // Company 0 means the query takes no parameter; a query that names :COMPANY_INDEX_NO needs
        // a nonzero company.
        BatchMove(sqlText, company ? std::vector<db::Value>{company} : std::vector<db::Value>{}, dest, true);
    });
}

void TdmULOTables::ExportCompanyBuildings(std::int64_t company, IExportStatus& status) {
    ExportFiltered(status, "Status:  Filtering Company Buildings", "Status:  Copying Company Building",
                   "Error Exporting ULO Company Buildings. ", kCompanyBuildings, company,
                   "RES_COMPANY_BUILDING");
}

// Finds the other companies that also hold cardholders on this company's devices, writes them to
// the two ULO scratch tables, and copies from there and from memory into the RES_ tables. In
// single-company mode it only empties the scratch tables and RES_SHARED_DEVICES.
void TdmULOTables::ExportSharedDevices(std::int64_t company, IExportStatus& status) {
    ExportStep("Error Exporting Shared Devices. ", [&] {
        SetExportStatus(status, status.ExportPosition(), "Status:  Filtering Shared Devices");
        OdbcConnection& odbc = ExportConnection();
        odbc.Exec("DELETE FROM \"RES_SHARED_DEVICES\"");
        // The door rows of other companies with cardholders on a device where this company holds some,
        // in the order the company's rows and then theirs come.
        std::vector<Row> shared;
        std::set<std::int64_t> sharedCompanies;
        if (!ctx_.singleCompany) {
            // The join gives a line for every pair of door rows. If this company has two rows on
            // device 5/2 and company 7 has one, company 7's row comes twice; the set keeps the
            // first, which also decides the PRIMARY_COMPANY value.
            std::set<std::tuple<std::int64_t, std::int64_t, std::int64_t>> present;
            for (const Row& o :
                 sql::Read(session_, kUloFolder,
                           "SELECT B.COMPANY_INDEX_NO, B.DOV_SEQ_NO, B.DEV_INDEX_NO, B.PRIMARY_COMPANY "
                           "FROM \"ULO_BUILDING_DOOR.DB\" A JOIN \"ULO_BUILDING_DOOR.DB\" B ON "
                           "B.DOV_SEQ_NO = A.DOV_SEQ_NO AND B.DEV_INDEX_NO = A.DEV_INDEX_NO WHERE "
                           "A.COMPANY_INDEX_NO = ? AND A.CARDHOLDER_QTY > 0 AND B.COMPANY_INDEX_NO <> ? "
                           "AND B.CARDHOLDER_QTY > 0 ORDER BY A.BUILDING_INDEX_NO, A.PARTITION_INDEX_NO, "
                           "A.DOV_SEQ_NO, A.DEV_INDEX_NO, B.COMPANY_INDEX_NO, B.BUILDING_INDEX_NO, "
                           "B.PARTITION_INDEX_NO",
                           {company, company}))
                if (present.emplace(Int(o[0]), Int(o[1]), Int(o[2])).second) {
                    // The order matches the INSERT below, and the row is later sent to
                    // RES_SHARED_DEVICES as it is, so that table must have these same four
                    // columns.
                    shared.push_back({o[0], o[1], o[2], o[3].AsBool()});
                    sharedCompanies.insert(Int(o[0]));
                }
        }
        // The two scratch tables are refilled in one transaction.
        {
            db::Transaction tx(session_, {UloFile("ULO_SHARED_DEVICES.DB"), UloFile("ULO_SHARED_COMPANY.DB"),
                                          UloFile("ULO_COMPANY.DB")});
            sql::Exec(session_, kUloFolder, "DELETE FROM \"ULO_SHARED_COMPANY.DB\"");
            sql::Exec(session_, kUloFolder, "DELETE FROM \"ULO_SHARED_DEVICES.DB\"");
            sql::ExecEach(
                session_, kUloFolder,
                "INSERT INTO \"ULO_SHARED_DEVICES.DB\" (COMPANY_INDEX_NO, DOV_SEQ_NO, DEV_INDEX_NO, "
                "PRIMARY_COMPANY) VALUES (?, ?, ?, ?)",
                shared);
            std::vector<Row> companies;
            for (std::int64_t c : sharedCompanies) companies.push_back({c});
            // SELECT * without column names needs both tables to have the same column layout. A
            // company number without a row in ULO_COMPANY.DB adds nothing.
            sql::ExecEach(session_, kUloFolder,
                          "INSERT INTO \"ULO_SHARED_COMPANY.DB\" SELECT * FROM \"ULO_COMPANY.DB\" WHERE "
                          "COMPANY_INDEX_NO = ?",
                          companies);
            tx.Commit();
        }
        // Placed after the refill so that the scratch tables don't keep an earlier export's rows.
        // It leaves only this step; the compile goes on.
        if (ctx_.singleCompany) return;
        SetExportStatus(status, status.ExportPosition(), "Status:  Copying Shared Devices");
        auto insert = odbc.Prepare(InsertInto("RES_SHARED_DEVICES", ColumnCount("RES_SHARED_DEVICES"), true));
        for (const Row& r : shared) insert->Execute(r);
        SetExportStatus(status, status.ExportPosition(), "Status:  Filtering Shared Companies");
        SetExportStatus(status, status.ExportPosition(), "Status:  Copying Shared Companies");
        BatchMove("SELECT * FROM \"ULO_SHARED_COMPANY.DB\"", {}, "RES_SHARED_COMPANY", true);
    });
}

// Copies the door rows with cardholders, those marked as primary company and those of keypads.
// RES_BUILDING_DOOR is emptied first, which the plain INSERT relies on.
void TdmULOTables::ExportCompanyDoors(std::int64_t company, IExportStatus& status) {
    ExportStep("Error Exporting ULO Building Doors. ", [&] {
        SetExportStatus(status, status.ExportPosition(), "Status:  Filtering Company Devices");
        OdbcConnection& odbc = ExportConnection();
        odbc.Exec("DELETE FROM \"RES_BUILDING_DOOR\"");
        std::vector<Row> rows;
        // In single-company mode, or with at most one company, all rows are taken, whatever
        // company number they carry.
        if (ctx_.singleCompany || CompanyCount() <= 1)
            rows = sql::Read(session_, kUloFolder, "Select * from \"ULO_BUILDING_DOOR.DB\"");
        else
            rows =
                sql::Read(session_, kUloFolder,
                          "Select * from \"ULO_BUILDING_DOOR.DB\" WHERE COMPANY_INDEX_NO = :COMPANY_INDEX_NO",
                          {company});
        // The progress scale becomes the row count for this step; CompileTables sets it back to 29
        // afterwards.
        status.SetExportMax(static_cast<int>(rows.size()));
        const db::TableDef& def = AllocationTableDef("ULO_BUILDING_DOOR.DB");
        // Positions from the source's table definition are used on rows read with SELECT *, so the
        // definition must follow the stored column order.
        const std::size_t cardholders = static_cast<std::size_t>(def.FieldIndex("CARDHOLDER_QTY"));
        const std::size_t primary = static_cast<std::size_t>(def.FieldIndex("PRIMARY_COMPANY"));
        const std::size_t type = static_cast<std::size_t>(def.FieldIndex("DEV_TYPE_CD"));
        auto insert = odbc.Prepare(InsertInto("RES_BUILDING_DOOR", def.fields.size(), false));
        int number = 0;
        for (const Row& r : rows) {
            SetExportStatus(status, ++number, "Status:  Copying Company Devices");
            // A row with 0 cardholders that is neither primary nor a keypad is passed over, though
            // it has already moved the progress on by one.
            if (Int(r[cardholders]) != 0 || r[primary].AsBool() || Int(r[type]) == kKeypad)
                insert->Execute(r);
        }
    });
}

// Picks the devices first and then copies them, so that the progress maximum is the number to be
// written. In the filtered case they go out in the order of the company's door rows, otherwise by
// module and device.
void TdmULOTables::ExportKelDevices(std::int64_t company, IExportStatus& status) {
    ExportStep("Error Exporting ULO KEL DEVICE. ", [&] {
        SetExportStatus(status, status.ExportPosition(), "Status:  Filtering KEL Devices");
        OdbcConnection& odbc = ExportConnection();
        odbc.Exec("DELETE FROM \"RES_KEL_DEVICE\"");
        const auto devices = sql::Read(
            session_, kUloFolder, "SELECT * FROM \"ULO_KEL_DEVICE.DB\" ORDER BY DOV_SEQ_NO, DEV_INDEX_NO");
        // Holds pointers into devices, which must stay alive and unchanged until the copy loop is
        // done.
        std::vector<const Row*> chosen;
        if (ctx_.singleCompany || CompanyCount() < 2) {
            for (const Row& d : devices) chosen.push_back(&d);
        } else {
            // Columns 0 and 1 are taken as DOV_SEQ_NO and DEV_INDEX_NO, so the key depends on
            // these two leading the table.
            std::map<std::pair<std::int64_t, std::int64_t>, const Row*> byKey;
            for (const Row& d : devices) byKey[{Int(d[0]), Int(d[1])}] = &d;
            std::set<std::pair<std::int64_t, std::int64_t>> seen;
            for (const Row& r :
                 sql::Read(session_, kUloFolder,
                           "SELECT DOV_SEQ_NO, DEV_INDEX_NO FROM \"ULO_BUILDING_DOOR.DB\" WHERE "
                           "COMPANY_INDEX_NO = :COMPANY_INDEX_NO ORDER BY BUILDING_INDEX_NO, "
                           "PARTITION_INDEX_NO, DOV_SEQ_NO, DEV_INDEX_NO",
                           {company})) {
                const std::pair<std::int64_t, std::int64_t> key{Int(r[0]), Int(r[1])};
                // A door row whose device has no row in ULO_KEL_DEVICE.DB is skipped without an
                // error.
                auto it = byKey.find(key);
                // Each device once, however many door rows the company has on it.
                if (it != byKey.end() && seen.insert(key).second) chosen.push_back(it->second);
            }
        }
        status.SetExportMax(static_cast<int>(chosen.size()));
        const std::size_t columns = ColumnCount("RES_KEL_DEVICE");
        auto insert = odbc.Prepare(InsertInto("RES_KEL_DEVICE", columns, false));
        Row values;
        int number = 0;
        for (const Row* d : chosen) {
            SetExportStatus(status, ++number, "Status:  Copying KEL Devices");
            ByPosition(*d, columns, values);
            insert->Execute(values);
        }
    });
}

void TdmULOTables::ExportCompany(std::int64_t company, IExportStatus& status) {
    ExportStep("Error Exporting Company Table. ", [&] {
        SetExportStatus(status, status.ExportPosition(), "Status:  Copying Company Information");
        // Done before the row is read, so that the row read below already carries the flag. This
        // write is outside the export connection's transaction, and a later rollback there doesn't
        // undo it.
        sql::Exec(session_, kUloFolder,
                  "UPDATE \"ULO_COMPANY.DB\" SET UPDATE_FLAG = 1 WHERE COMPANY_INDEX_NO = ?", {company});
        OdbcConnection& odbc = ExportConnection();
        odbc.Exec("DELETE FROM \"RES_COMPANY\"");
        std::vector<db::FieldDef> columns;
        const auto rows =
            sql::Read(session_, kUloFolder, "SELECT * FROM \"ULO_COMPANY.DB\" WHERE COMPANY_INDEX_NO = ?",
                      {company}, columns);
        const db::TableDef dest = ExportTableDef(ExportOf("RES_COMPANY"));
        // This step gives the copier the field lists of both sides, the source's as the query
        // returned them, instead of using ByPosition.
        const TQorCopyRecords copier(columns, dest.fields);
        auto insert = odbc.Prepare(InsertInto("RES_COMPANY", dest.fields.size(), false));
        Row values;
        for (const Row& r : rows) {
            copier.CopyValues(r, values);
            insert->Execute(values);
        }
    });
}

// Returns 0 when the whole compile has been committed; a failed step leaves as an AllocationError
// instead. The position is set before each step's work, because ExportFiltered shows its texts at
// whatever position is current.
int TdmULOTables::CompileTables(std::int64_t company, IExportStatus& status) {
    const char* const batchPrefix = "Error Exporting ULO Tables. ";
    status.SetExportMax(kCompileSteps);
    OdbcConnection& odbc = ExportConnection();
    // From here on the changes made through this connection wait for the commit at the end.
    odbc.SetAutoCommit(false);
    const bool single = ctx_.singleCompany;
    auto whole = [&](const char* table) { return std::string("SELECT * FROM \"") + table + "\""; };
    auto move = [&](const char* table, const char* dest) {
        ExportStep(batchPrefix, [&] { BatchMove(whole(table), {}, dest, true); });
    };
    auto filtered = [&](const char* filterText, const char* copyText, const char* prefix,
                        const std::string& sqlText, const char* dest, bool byCompany) {
        ExportFiltered(status, filterText, copyText, prefix, sqlText, byCompany ? company : 0, dest);
    };
    // In single-company mode the device tables go over whole; otherwise just the rows of devices
    // the company has door rows on.
    auto doorJoin = [&](const char* table, const char* filterText, const char* copyText, const char* prefix,
                        const char* dest) {
        if (single)
            filtered(filterText, copyText, prefix, whole(table), dest, false);
        else
            filtered(filterText, copyText, prefix, DoorJoin(table), dest, true);
    };
    try {
        SetExportStatus(status, 1, "Status:  Compiling Buildings");
        move("ULO_BUILDING.DB", "RES_BUILDING");
        ExportCompanyBuildings(company, status);
        SetExportStatus(status, 2, "Status:  Compiling Command List");
        move("ULO_CMDLIST.DB", "RES_CMDLIST");
        SetExportStatus(status, 3, "Status:  Compiling Shared Devices");
        ExportSharedDevices(company, status);
        SetExportStatus(status, 4, "Status:  Compiling Company Command List");
        filtered("Status:  Filtering Company Command List", "Status:  Copying Company Command List",
                 "Error Exporting ULO Company Command List. ", kCompanyCommandLists, "RES_COMPANY_CMDLIST",
                 true);
        SetExportStatus(status, 5, "Status:  Compiling Company Parlon List");
        filtered("Status:  Filtering Company Parlon", "Status:  Copying Company Parlon",
                 "Error Exporting ULO COMPANY PARLON. ", kCompanyParlons, "RES_COMPANY_PARLON", true);
        SetExportStatus(status, 6, "Status:  Compiling Company Devices");
        ExportCompanyDoors(company, status);
        SetExportStatus(status, 7, "Status:  Compiling Partition List");
        filtered("Status:  Filtering Company Partitions", "Status:  Copying Company Partitions",
                 "Error Exporting ULO Company Partitions. ", kCompanyPartitions, "RES_BUILDING_PARTITION",
                 true);
        // The door step left its own row count as the maximum, so the scale of 29 is restored
        // before the numbered steps go on.
        status.SetExportMax(kCompileSteps);
        SetExportStatus(status, 8, "Status:  Compiling Parlon Account List");
        filtered("Status:  Filtering Parlon Accounts", "Status:  Copying Parlon Accounts",
                 "Error Exporting ULO MC ACCOUNT. ", kAccounts, "RES_MC_ACCOUNT", true);
        SetExportStatus(status, 9, "Status:  Compiling DOV List");
        filtered("Status:  Filtering Parlon DOVs", "Status:  Copying Parlon DOVs",
                 "Error Exporting ULO MC DOV SEQ. ", CompanyModules("ULO_MC_DOV_SEQ.DB"), "RES_MC_DOV_SEQ",
                 true);
        SetExportStatus(status, 10, "Status:  Compiling Parlon Option List");
        filtered("Status:  Filtering Parlon Options", "Status:  Copying Parlon Options",
                 "Error Exporting ULO MC OPTIONS. ", CompanyModules("ULO_MC_OPTIONS.DB"), "RES_MC_OPTIONS",
                 true);
        SetExportStatus(status, 11, "Status:  Compiling Parlon Receiver List");
        filtered("Status:  Filtering Parlon Receivers", "Status:  Copying Parlon Receivers",
                 "Error Exporting ULO MC RECEIVER. ", kReceivers, "RES_MC_RECEIVER", true);
        SetExportStatus(status, 12, "Status:  Compiling Parlon Translation List");
        filtered("Status:  Filtering Parlon Translations", "Status:  Copying Parlon Translations",
                 "Error Exporting ULO MC TRANSLATION. ", kTranslations, "RES_MC_TRANSLATION", true);
        SetExportStatus(status, 13, "Status:  Compiling Partitions");
        move("ULO_PARTITION.DB", "RES_PARTITIONS");
        SetExportStatus(status, 14, "Status:  Compiling Partition Routing");
        move("ULO_PART_ROUTING.DB", "RES_PART_ROUTING");
        SetExportStatus(status, 15, "Status:  Compiling Project");
        move("ULO_PROJECT.DB", "RES_PROJECT");
        SetExportStatus(status, 16, "Status:  Compiling ULO Info");
        ExportStep(batchPrefix, [&] {
            // Made anew with the information table's layout at every export.
            odbc.Exec("DROP TABLE IF EXISTS \"RES_INFO\"");
            odbc.Exec(ExportCreateStatement(ExportTableDef(ExportOf("RES_INFO"))));
            BatchMove(whole("ULO_INFO.DB"), {}, "RES_INFO", false);
        });
        SetExportStatus(status, 17, "Status:  Compiling Q-KEL");
        move("ULO_KEL_3.DB", "RES_KEL_3");
        SetExportStatus(status, 18, "Status:  Compiling Q-KEL Command List");
        doorJoin("ULO_KEL_VYRO_CMDLIST.DB", "Status:  Filtering KEL Command List",
                 "Status:  Copying KEL Command List", "Error Exporting ULO KEL VYRO CMDLIST. ",
                 "RES_KEL_VYRO_CMDLIST");
        SetExportStatus(status, 19, "Status:  Compiling Q-KEL VYRO Detail");
        // The query for several companies also looks at cardholders and primary company here, so
        // the doorJoin helper doesn't fit.
        if (single)
            filtered("Status:  Filtering VYRO Details", "Status:  Copying VYRO Details",
                     "Error Exporting ULO KEL VYRO DTL. ", whole("ULO_KEL_VYRO_DTL.DB"), "RES_KEL_VYRO_DTL",
                     false);
        else
            filtered("Status:  Filtering VYRO Details", "Status:  Copying VYRO Details",
                     "Error Exporting ULO KEL VYRO DTL. ", kVyroDetails, "RES_KEL_VYRO_DTL", true);
        SetExportStatus(status, 20, "Status:  Compiling Q-KEL VYRO Loop Detail");
        doorJoin("ULO_KEL_VYRO_LOOP_DTL.DB", "Status:  Filtering VYRO Loop Details",
                 "Status:  Copying VYRO Loop Details", "Error Exporting ULO KEL VYRO LOOP DTL. ",
                 "RES_KEL_VYRO_LOOP_DTL");
        SetExportStatus(status, 21, "Status:  Compiling KEL Devices");
        ExportKelDevices(company, status);
        SetExportStatus(status, 22, "Status:  Compiling Application Types");
        // ExportKelDevices changed the maximum to its device count, so 29 is set again.
        status.SetExportMax(kCompileSteps);
        move("ULO_KEL_DEV_APP_TYPE.DB", "RES_KEL_DEV_APP_TYPE");
        SetExportStatus(status, 23, "Status:  Compiling Device Personalities");
        move("ULO_KEL_DEV_PERS_TYPE.DB", "RES_KEL_DEV_PERS_TYPE");
        SetExportStatus(status, 24, "Status:  Compiling Device Output Types");
        move("ULO_KEL_DEV_OUTPUT_TYPE.DB", "RES_KEL_DEV_OUTPUT_TYPE");
        SetExportStatus(status, 25, "Status:  Compiling Q-KEL Device Types");
        move("ULO_KEL_DEV_TYPE.DB", "RES_KEL_DEV_TYPE");
        SetExportStatus(status, 26, "Status:  Compiling Q-KEL Device Loop Types");
        move("ULO_KEL_DEV_LOOP_TYPE.DB", "RES_KEL_DEV_LOOP_TYPE");
        // The joined form needs no test for a null DOV_SEQ_NO, as a null never equals a door row's
        // number and such rows drop out by themselves.
        SetExportStatus(status, 27, "Status:  Compiling Q-KEL Keypad Display Detail");
        // A keypad detail row without its module is a stray entry and is not exported.
        if (single)
            filtered("Status:  Filtering Keypad Display Details", "Status:  Copying Keypad Display Details",
                     "Error Exporting ULO KEL PLX DTL. ",
                     whole("ULO_KEL_PLX_DTL.DB") + " WHERE DOV_SEQ_NO IS NOT NULL", "RES_KEL_PLX_DTL", false);
        else
            filtered("Status:  Filtering Keypad Display Details", "Status:  Copying Keypad Display Details",
                     "Error Exporting ULO KEL PLX DTL. ", DoorJoin("ULO_KEL_PLX_DTL.DB"), "RES_KEL_PLX_DTL",
                     true);
        SetExportStatus(status, 28, "Status:  Compiling Shared Companies");
        ExportCompany(company, status);
        // Wrapped as a step so that a failing commit is reported as a database failure and goes
        // through the same rollback.
        ExportStep(batchPrefix, [&] { odbc.Commit(); });
        SetExportStatus(status, 29, "Status:  Complete");
    } catch (const ExportDatabaseError& e) {
        // The rollback must come before auto-commit is switched on, since ODBC commits an open
        // transaction at that switch.
        odbc.Rollback();
        odbc.SetAutoCommit(true);
        throw AllocationError(std::string("Database Exporting ULO Tables.\n\r") + e.what());
    } catch (const std::exception& e) {
        // Failures that don't come from a database, such as an unknown export table name, get the
        // same cleanup and another first line.
        odbc.Rollback();
        odbc.SetAutoCommit(true);
        throw AllocationError(std::string("Error Exporting ULO Tables.\n\r") + e.what());
    }
    odbc.SetAutoCommit(true);
    return 0;
}

}  // namespace qor::resources
