// The layouts of the resource-allocation tables, their copies of project tables and the export tables.
#include "resources/AllocationTables.h"

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "cabinet/DialerTables.h"
#include "core/ProjectTables.h"
#include "platform/db/DatabaseFile.h"
#include "platform/db/Errors.h"
#include "platform/helper/AsciiText.h"

namespace qor::resources {

namespace {

namespace fsys = std::filesystem;
using db::Alpha;
using db::FieldDef;
using db::FieldType;
using db::Logical;
using db::Long;
using db::MakeField;
using db::MakeTable;
using db::Memo;
using db::Short;
using db::TableDef;

// The address and contact fields companies and buildings share.
std::vector<FieldDef> AddressFields(bool withState) {
    // Eleven columns come back whichever way the flag is set. It only moves
    // ADDRESS_STATE_OR_PROVINCE, which stands before the postal code when true and after it when
    // false. ULO_BUILDING.DB is the one table here that passes false. Column order is part of the
    // layout, because the export tables take their columns from these definitions in the same
    // order, so merging the two branches would shift two columns of one side.
    std::vector<FieldDef> f = {Alpha("ADDRESS_LINE_1", 40), Memo("ADDRESS_LINE_2"),
                               Alpha("ADDRESS_COUNTRY", 40), Alpha("ADDRESS_CITY", 40)};
    if (withState) f.push_back(Alpha("ADDRESS_STATE_OR_PROVINCE", 40));
    f.push_back(Alpha("ADDRESS_POSTAL_CODE", 20));
    if (!withState) f.push_back(Alpha("ADDRESS_STATE_OR_PROVINCE", 40));
    // The phone, fax and contact columns close the block in both variants, so whatever a caller
    // appends with Concat follows CONTACT_EMAIL.
    for (auto field : {Alpha("PHONE_NO", 25), Alpha("PHONE_EXT", 5), Alpha("FAX_NO", 25),
                       Alpha("CONTACT_NAME", 40), Alpha("CONTACT_EMAIL", 80)})
        f.push_back(field);
    return f;
}

// The first list is taken by value, so a braced list or the result of another call can be extended
// and handed back. Nested calls therefore read left to right in column order: own fields, then the
// address block, then the trailing fields.
std::vector<FieldDef> Concat(std::vector<FieldDef> a, const std::vector<FieldDef>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The allocation's own catalogue of the access-control device types. The circuit, application,
// personality and output types it copies and exports as well are the core's (core::RegisterProjectTables).
void RegisterCatalogues(db::TableRegistry& r) {
    // This runs for two registries: the private one in Layouts, where ULO_KEL_DEV_TYPE.DB finds
    // the layout it copies, and the caller's one in RegisterAllocationTables. Changing a column
    // here changes the ULO copy and its RES_ table as well.
    r.Add(db::TableHome::Global,
          MakeTable("KEL_DEV_TYPE.DB", {Long("TYPE_CD"), Alpha("TYPE_DESC_STR", 40)}, {"TYPE_CD"}));
}

// ULO_COMPANY.DB and ULO_SHARED_COMPANY.DB are both built here, so their columns cannot differ
// except by editing this function. UPDATE_FLAG stays under that name because ExportTableDef
// searches for it.
TableDef CompanyTable(std::string name) {
    return MakeTable(
        std::move(name),
        Concat({Long("COMPANY_INDEX_NO"), Alpha("COMPANY_LABEL_STR", 40), Alpha("COMPANY_DESC_STR", 42)},
               Concat(AddressFields(true), {Logical("UPDATE_FLAG")})),
        {"COMPANY_INDEX_NO"});
}

// The tables that exist only in the allocation folder, and the four the import rebuilds.
std::vector<TableDef> OwnTables() {
    // This three-column key serves ULO_BUILDING_PARTITION.DB only. The door table spells out the
    // same columns itself and adds DOV_SEQ_NO and DEV_INDEX_NO.
    const std::vector<std::string> door = {"COMPANY_INDEX_NO", "BUILDING_INDEX_NO", "PARTITION_INDEX_NO"};
    std::vector<TableDef> t;
    t.push_back(MakeTable(
        "ULO_ASSIGNED.DB",
        {Alpha("COMPANY_LABEL_STR", 40), Long("ROW_NO"), Alpha("DEV_LABEL_STR", 40), Long("CARDHOLDER_QTY"),
         Short("SCHEDULE_QTY"), Short("HOLIDAY_QTY"), Short("ACCESS_LEVEL")},
        {"ROW_NO"}));
    // No primary key is given, so the layout does not enforce unique or filled building numbers.
    // They come from NextBuildingIndex in the building dialog, whose query leaves out rows without
    // a number.
    t.push_back(
        MakeTable("ULO_BUILDING.DB", Concat({Alpha("BUILDING_LABEL_STR", 40), Alpha("BUILDING_DESC_STR", 42)},
                                            Concat(AddressFields(false), {Long("BUILDING_INDEX_NO")}))));
    // With company, building and partition in the key ahead of the device, one device can have
    // several rows, one for each place it is allocated to. ByDevice finds all rows of a device
    // when only DOV_SEQ_NO and DEV_INDEX_NO are known, which the key's leading columns cannot
    // serve.
    t.push_back(MakeTable(
        "ULO_BUILDING_DOOR.DB",
        {Long("COMPANY_INDEX_NO"), Long("BUILDING_INDEX_NO"), Long("PARTITION_INDEX_NO"), Long("DOV_SEQ_NO"),
         Short("DEV_INDEX_NO"), Long("DEV_TYPE_CD"), Long("CARDHOLDER_QTY"), Short("SCHEDULE_QTY"),
         Short("HOLIDAY_QTY"), Short("ACCESS_LEVEL"), Logical("PRIMARY_COMPANY"), Logical("MANUAL_UPDATE"),
         Short("PLAVEX_PRIVILEGES"), Logical("PRIMARY_PARTITION")},
        {"COMPANY_INDEX_NO", "BUILDING_INDEX_NO", "PARTITION_INDEX_NO", "DOV_SEQ_NO", "DEV_INDEX_NO"},
        {{"ByDevice", {"DOV_SEQ_NO", "DEV_INDEX_NO"}}}));
    t.push_back(MakeTable("ULO_BUILDING_PARTITION.DB",
                          {Long("COMPANY_INDEX_NO"), Long("BUILDING_INDEX_NO"), Long("PARTITION_INDEX_NO"),
                           Alpha("PARTITION_LABEL_STR", 40), Alpha("PARTITION_DESC_STR", 42)},
                          door));
    // ULO_COMPANY.DB is marked as rebuilt in ProjectCopies, so this layout is the one used and
    // that of TAV_COMPANY.DB is not consulted.
    t.push_back(CompanyTable("ULO_COMPANY.DB"));
    t.push_back(MakeTable("ULO_COMPANY_BUILDING.DB",
                          {Long("COMPANY_INDEX_NO"), Long("BUILDING_INDEX_NO"),
                           Alpha("BUILDING_LABEL_STR", 40), Alpha("BUILDING_DESC_STR", 42)},
                          {"COMPANY_INDEX_NO", "BUILDING_INDEX_NO"}));
    t.push_back(MakeTable("ULO_COMPANY_PARLON.DB", {Long("COMPANY_INDEX_NO"), Long("DOV_SEQ_NO")},
                          {"COMPANY_INDEX_NO", "DOV_SEQ_NO"}));
    // The pair in the key allows a command list once per company. TCmdListLogic::Ok relies on this
    // table and inserts only the pairs that are not stored yet.
    t.push_back(MakeTable("ULO_COMPANY_CMDLIST.DB",
                          {Long("COMPANY_INDEX_NO"), Long("CMD_LIST_INDEX_NO"),
                           Alpha("CMD_LIST_LABEL_STR", 40), Alpha("CMD_LIST_DESC_STR", 42)},
                          {"COMPANY_INDEX_NO", "CMD_LIST_INDEX_NO"}));
    t.push_back(MakeTable("ULO_INFO.DB",
                          Concat({Alpha("DATABASE_VERSION", 8), MakeField("DATE_CREATED", FieldType::Date),
                                  Alpha("INSTALLER_COMPANY", 40)},
                                 Concat(AddressFields(true), {Alpha("SOURCE", 10), Long("CONTENT_VERSION"),
                                                              Logical("SINGLE_COMPANY")}))));
    t.push_back(
        MakeTable("ULO_ROUTES.DB",
                  {Long("COMPANY_INDEX_NO"), Long("PARLON_ID"), Logical("DEFAULT_ROUTE"), Long("ROUTE_ID"),
                   Alpha("ROUTE_LABEL_STR", 25), Alpha("ROUTE_DESC_STR", 50), Alpha("MACHINE", 25),
                   Short("CONNECTION_TYPE"), Long("BAUD_RATE"), Alpha("DEVICE_NAME", 128),
                   Long("LOCATION_ID"), Logical("TRACING"), Logical("ENCRYPT"), Logical("COMPRESS"),
                   Logical("USE_TAPI"), Long("MAX_MSG_LEN"), Long("RETRIES"), Long("TIMEOUT")}));
    t.push_back(
        MakeTable("ULO_DEV_TYPE.DB", {Long("DEV_TYPE_CD"), Alpha("DEV_TYPE_DESC_STR", 40)}, {"DEV_TYPE_CD"}));
    // Kept in entry order: the dialer buildings are numbered by the rows' order.
    t.push_back(MakeTable("ULO_MC_TRANSLATION.DB",
                          {Long("COMPANY_INDEX_NO"), Long("BUILDING_INDEX_NO"), Long("PARTITION_INDEX_NO"),
                           Long("DOV_SEQ_NO"), Long("MC_ACCT_SEQ_NO"), Long("TRANSLATION_SPACE")},
                          {}, {{"ByCompanyModule", {"COMPANY_INDEX_NO", "DOV_SEQ_NO"}}}));
    // The key holds the same five columns as that of ULO_BUILDING_DOOR.DB, but with the device
    // first, so key order brings all allocations of one device together.
    t.push_back(MakeTable(
        "ULO_OVER.DB",
        {Alpha("BUILDING_LABEL_STR", 40), Alpha("DEV_LABEL_STR", 40), Logical("PRIMARY_COMPANY"),
         Long("CARDHOLDER_QTY"),          Short("SCHEDULE_QTY"),      Short("HOLIDAY_QTY"),
         Short("ACCESS_LEVEL"),           Long("DEV_TYPE_CD"),        Alpha("DEV_DESC_STR", 42),
         Long("COMPANY_INDEX_NO"),        Logical("CARDHOLDER_OVER"), Logical("SCHEDULE_OVER"),
         Logical("ACCESS_OVER"),          Logical("HOLIDAY_OVER"),    Long("DOV_SEQ_NO"),
         Logical("NO_PRI_COMPANY"),       Long("PARTITION_INDEX_NO"), Short("DEV_INDEX_NO"),
         Long("BUILDING_INDEX_NO"),       Short("PLAVEX_PRIVILEGES"), Logical("MANUAL_UPDATE"),
         Logical("PRIMARY_PARTITION")},
        {"DOV_SEQ_NO", "DEV_INDEX_NO", "COMPANY_INDEX_NO", "BUILDING_INDEX_NO", "PARTITION_INDEX_NO"}));
    t.push_back(MakeTable(
        "ULO_PARTITION.DB",
        {Alpha("PARTITION_LABEL_STR", 40), Long("PARTITION_INDEX_NO"), Alpha("PARTITION_DESC_STR", 42)},
        {"PARTITION_INDEX_NO"}));
    t.push_back(MakeTable("ULO_PROJECT.DB", {Alpha("PROJECT_NAME_STR", 8), Alpha("PROJECT_VERS_STR", 8),
                                             Alpha("PROJECT_UPID_NUM_STR", 16), Long("SYSTEM_NUMBER"),
                                             Long("Primary LGID"), Alpha("Primary Language", 40),
                                             Long("Secondary LGID"), Alpha("Secondary Language", 40)}));
    // This is another rebuilt copy with a layout of its own. Its key is the device pair alone, so
    // a device has one row here, while its partitions can fill several rows in
    // ULO_KEL_PARTITION.DB.
    t.push_back(MakeTable("ULO_KEL_DEVICE.DB",
                          {Long("DOV_SEQ_NO"), Short("DEV_INDEX_NO"), Long("DEV_TYPE_CD"),
                           Alpha("DEV_LABEL_STR", 40), Alpha("DEV_DESC_STR", 42), Alpha("DEV_SERIAL_NO", 10),
                           Long("DEV_PARTITION_INDEX_NO"), Alpha("DEV_FIRMWARE_VERS_STR", 8),
                           Long("DEV_KEY_SIZE"), Alpha("DEV_MASTER_KEY", 16), Alpha("DEV_WORKING_KEY", 16)},
                          {"DOV_SEQ_NO", "DEV_INDEX_NO"}));
    // The partition is part of the key, so a device may belong to several partitions. ByPartition
    // serves the opposite question, which devices a partition has, because the partition is only
    // the last column of the key.
    t.push_back(MakeTable("ULO_KEL_PARTITION.DB",
                          {Long("DOV_SEQ_NO"), Short("DEV_INDEX_NO"), Long("DEV_PARTITION_INDEX_NO"),
                           Logical("DEV_PRIMARY_PARTITION"), Long("DEV_TYPE_CD")},
                          {"DOV_SEQ_NO", "DEV_INDEX_NO", "DEV_PARTITION_INDEX_NO"},
                          {{"ByPartition", {"DEV_PARTITION_INDEX_NO"}}}));
    t.push_back(
        MakeTable("ULO_KEL_VYRO_DTL.DB",
                  {Long("DOV_SEQ_NO"), Short("DEV_INDEX_NO"), Short("VYRO_DELAYED_EGRESS_SECS"),
                   Short("VYRO_KEYPAD_LINK_ADDR"), Short("VYRO_ANTI_PASSBACK"),
                   Short("VYRO_ANTI_PASSBACK_TIME"), Logical("VYRO_MUSTER"), Logical("VYRO_2_MAN_RULE"),
                   Short("VYRO_LOCK_TYPE"), Short("VYRO_OUTPUT_CIRCUIT"), Short("VYRO_RELAY_OPEN_SECS"),
                   Logical("VYRO_MUSTER_STATION"), Logical("VYRO_UPSTRM_NORMAL_EVENT"),
                   Logical("VYRO_UPSTRM_ABNORMAL_EVENT"), Logical("VYRO_PIN_REQUIRED")},
                  {"DOV_SEQ_NO", "DEV_INDEX_NO"}));
    t.push_back(CompanyTable("ULO_SHARED_COMPANY.DB"));
    // The company leads the key, so the same device can be listed once for each company that
    // shares it, with PRIMARY_COMPANY held per row.
    t.push_back(MakeTable(
        "ULO_SHARED_DEVICES.DB",
        {Long("COMPANY_INDEX_NO"), Long("DOV_SEQ_NO"), Short("DEV_INDEX_NO"), Logical("PRIMARY_COMPANY")},
        {"COMPANY_INDEX_NO", "DOV_SEQ_NO", "DEV_INDEX_NO"}));
    return t;
}

// Every allocation layout by upper-cased file name, with the sources' layouts taken from their owners.
const std::map<std::string, TableDef>& Layouts() {
    // The map is built on the first call and then kept until the program ends, which is why
    // AllocationTableDef can hand out references into it. If building it throws, the static stays
    // uninitialised and the next call tries again.
    static const std::map<std::string, TableDef> layouts = [] {
        // This registry is only a place to look up source layouts and is dropped when the map is
        // finished. The three registrations must run before the loop over ProjectCopies, which
        // finds its sources in it.
        db::TableRegistry sources;
        core::RegisterProjectTables(sources);
        cabinet::RegisterDialerTables(sources);
        RegisterCatalogues(sources);
        std::map<std::string, TableDef> m;
        // Moving the definition in the same call that reads its name works because std::move is
        // only a cast. The upper-cased key is complete before emplace takes over the contents.
        for (TableDef& def : OwnTables()) m.emplace(helper::UpperAscii(def.name), std::move(def));
        for (const ProjectCopy& c : ProjectCopies()) {
            // The four rebuilt copies already got their layouts from OwnTables. Going on would
            // gain nothing, since emplace keeps an existing key, and it would demand a registered
            // source layout that is not needed. A copy marked as rebuilt must therefore have an
            // entry in OwnTables.
            if (c.rebuilt) continue;
            const TableDef* source = sources.Find(c.source);
            // A source without a registered layout is a mistake in the tables of this program and
            // not a matter of user data, so it stops the whole map from being built instead of
            // leaving one table out.
            if (!source) throw std::logic_error("allocation tables: no layout for " + c.source);
            // Copying the whole definition brings along the source's fields, key and indexes. Only
            // the name changes, apart from the added field below, and the registered source stays
            // as it was.
            TableDef copy = *source;
            copy.name = c.copy;
            // The import numbers the dialer modules' cards in the copy.
            if (helper::EqualsNoCase(c.copy, "ULO_MC_DOV_SEQ.DB") && !copy.FindField("CARD_NO"))
                copy.fields.push_back(Short("CARD_NO"));
            // The key is upper-cased while the definition keeps its own spelling: ULO_DOV.db is
            // stored under ULO_DOV.DB. Together the 20 own layouts and the 18 copies that are not
            // rebuilt make up the 38 allocation tables.
            m.emplace(helper::UpperAscii(copy.name), std::move(copy));
        }
        return m;
    }();
    return layouts;
}

}  // namespace

// A name added here also needs a layout, from OwnTables or through an entry in ProjectCopies,
// because RegisterAllocationTables looks up each name and throws on one it cannot find.
const std::vector<std::string>& AllocationTableNames() {
    static const std::vector<std::string> names = {"ULO_ASSIGNED.DB",
                                                   "ULO_BUILDING.DB",
                                                   "ULO_BUILDING_DOOR.DB",
                                                   "ULO_BUILDING_PARTITION.DB",
                                                   "ULO_COMPANY.DB",
                                                   "ULO_COMPANY_BUILDING.DB",
                                                   "ULO_COMPANY_PARLON.DB",
                                                   "ULO_CMDLIST.DB",
                                                   "ULO_COMPANY_CMDLIST.DB",
                                                   "ULO_INFO.DB",
                                                   "ULO_ROUTES.DB",
                                                   "ULO_LOGIC_DEV.DB",
                                                   "ULO_DEV_TYPE.DB",
                                                   "ULO_DOV.db",
                                                   "ULO_MC_ACCOUNT.DB",
                                                   "ULO_MC_CO_ACCT.DB",
                                                   "ULO_MC_DOV_SEQ.DB",
                                                   "ULO_MC_OPTIONS.DB",
                                                   "ULO_MC_RECEIVER.DB",
                                                   "ULO_MC_TRANSLATION.DB",
                                                   "ULO_OVER.DB",
                                                   "ULO_PART_ROUTING.DB",
                                                   "ULO_PARTITION.DB",
                                                   "ULO_PROJECT.DB",
                                                   "ULO_KEL_3.DB",
                                                   "ULO_KEL_VYRO_CMDLIST.DB",
                                                   "ULO_KEL_VYRO_DTL.DB",
                                                   "ULO_KEL_VYRO_LOOP_DTL.DB",
                                                   "ULO_KEL_DEV_APP_TYPE.DB",
                                                   "ULO_KEL_DEV_LOOP_TYPE.DB",
                                                   "ULO_KEL_DEV_OUTPUT_TYPE.DB",
                                                   "ULO_KEL_DEV_PERS_TYPE.DB",
                                                   "ULO_KEL_DEV_TYPE.DB",
                                                   "ULO_KEL_DEVICE.DB",
                                                   "ULO_KEL_PLX_DTL.DB",
                                                   "ULO_KEL_PARTITION.DB",
                                                   "ULO_SHARED_COMPANY.DB",
                                                   "ULO_SHARED_DEVICES.DB"};
    return names;
}

const std::vector<ProjectCopy>& ProjectCopies() {
    // An entry with two strings is a plain copy from WORK. A single true after them places the
    // source in GLOBAL, and "false, true" means a WORK source whose copy is rebuilt. The position
    // of the flags matters, since a lone true meant as "rebuilt" would set inGlobal.
    static const std::vector<ProjectCopy> copies = {
        {"CL_CMDLIST.DB", "ULO_CMDLIST.DB"},
        {"TAV_COMPANY_PARLON.DB", "ULO_COMPANY_PARLON.DB", false, true},
        {"LOGICDEV.DB", "ULO_LOGIC_DEV.DB"},
        {"DOV.DB", "ULO_DOV.db"},
        {"MC_ACCOUNT.DB", "ULO_MC_ACCOUNT.DB"},
        {"MC_DOV_SEQ.DB", "ULO_MC_DOV_SEQ.DB"},
        {"MC_OPTIONS.DB", "ULO_MC_OPTIONS.DB"},
        {"MC_RECEIVER.DB", "ULO_MC_RECEIVER.DB"},
        {"MC_CO_ACCT.DB", "ULO_MC_CO_ACCT.DB"},
        {"KEL_3.DB", "ULO_KEL_3.DB"},
        {"KEL_VYRO_CMDLIST.DB", "ULO_KEL_VYRO_CMDLIST.DB"},
        {"KEL_VYRO_DTL.DB", "ULO_KEL_VYRO_DTL.DB", false, true},
        {"KEL_VYRO_LOOP_DTL.DB", "ULO_KEL_VYRO_LOOP_DTL.DB"},
        {"KEL_DEVICE.DB", "ULO_KEL_DEVICE.DB", false, true},
        {"KEL_PLX_DTL.DB", "ULO_KEL_PLX_DTL.DB"},
        {"PART_ROUTING.DB", "ULO_PART_ROUTING.DB"},
        {"TAV_COMPANY.DB", "ULO_COMPANY.DB", false, true},
        {"KEL_DEV_APP_TYPE.DB", "ULO_KEL_DEV_APP_TYPE.DB", true},
        {"KEL_DEV_TYPE.DB", "ULO_KEL_DEV_TYPE.DB", true},
        {"KEL_DEV_LOOP_TYPE.DB", "ULO_KEL_DEV_LOOP_TYPE.DB", true},
        {"KEL_DEV_OUTPUT_TYPE.DB", "ULO_KEL_DEV_OUTPUT_TYPE.DB", true},
        {"KEL_DEV_PERS_TYPE.DB", "ULO_KEL_DEV_PERS_TYPE.DB", true},
    };
    return copies;
}

const std::vector<ExportTable>& ExportTables() {
    static const std::vector<ExportTable> tables = [] {
        // Twenty tables are written out and ten more follow from the suffixes, 30 in all. The
        // other eight allocation tables, such as ULO_ASSIGNED.DB, ULO_OVER.DB and ULO_ROUTES.DB,
        // are not exported. RES_PARTITIONS has to be written out because its source is
        // ULO_PARTITION.DB, without the S.
        std::vector<ExportTable> t = {
            {"RES_PROJECT", "ULO_PROJECT.DB"},
            {"RES_INFO", "ULO_INFO.DB"},
            {"RES_COMPANY", "ULO_COMPANY.DB"},
            {"RES_SHARED_COMPANY", "ULO_SHARED_COMPANY.DB"},
            {"RES_BUILDING", "ULO_BUILDING.DB"},
            {"RES_COMPANY_BUILDING", "ULO_COMPANY_BUILDING.DB"},
            {"RES_PARTITIONS", "ULO_PARTITION.DB"},
            {"RES_BUILDING_PARTITION", "ULO_BUILDING_PARTITION.DB"},
            {"RES_BUILDING_DOOR", "ULO_BUILDING_DOOR.DB"},
            {"RES_PART_ROUTING", "ULO_PART_ROUTING.DB"},
            {"RES_CMDLIST", "ULO_CMDLIST.DB"},
            {"RES_COMPANY_CMDLIST", "ULO_COMPANY_CMDLIST.DB"},
            {"RES_COMPANY_PARLON", "ULO_COMPANY_PARLON.DB"},
            {"RES_MC_ACCOUNT", "ULO_MC_ACCOUNT.DB"},
            {"RES_MC_DOV_SEQ", "ULO_MC_DOV_SEQ.DB"},
            {"RES_MC_OPTIONS", "ULO_MC_OPTIONS.DB"},
            {"RES_MC_RECEIVER", "ULO_MC_RECEIVER.DB"},
            {"RES_MC_TRANSLATION", "ULO_MC_TRANSLATION.DB"},
            {"RES_KEL_3", "ULO_KEL_3.DB"},
            {"RES_KEL_DEVICE", "ULO_KEL_DEVICE.DB"},
        };
        // These names follow one pattern, so KEL_PLX_DTL gives RES_KEL_PLX_DTL filled from
        // ULO_KEL_PLX_DTL.DB. A table whose two names differ in more than prefix and extension
        // belongs in the list above.
        for (const char* suffix : {"KEL_VYRO_DTL", "KEL_VYRO_LOOP_DTL", "KEL_VYRO_CMDLIST", "KEL_PLX_DTL",
                                   "SHARED_DEVICES", "KEL_DEV_APP_TYPE", "KEL_DEV_PERS_TYPE",
                                   "KEL_DEV_OUTPUT_TYPE", "KEL_DEV_TYPE", "KEL_DEV_LOOP_TYPE"})
            t.push_back({std::string("RES_") + suffix, std::string("ULO_") + suffix + ".DB"});
        return t;
    }();
    return tables;
}

const TableDef& AllocationTableDef(std::string_view fileName) {
    const auto& layouts = Layouts();
    // Upper-casing the request makes the lookup ignore case: ulo_dov.db and ULO_DOV.DB find the
    // same layout. Only ULO file names with their extension are keys, so a RES_ name or a project
    // table's name ends in the exception.
    auto it = layouts.find(helper::UpperAscii(fileName));
    if (it == layouts.end()) throw db::EDatabaseError(std::string(fileName), "not an allocation table");
    return it->second;
}

TableDef ExportTableDef(const ExportTable& table) {
    // The definition is taken as a copy because the lookup returns a reference into the shared
    // map. Renaming the table or clearing its indexes there would change the allocation table for
    // everyone else.
    TableDef def = AllocationTableDef(table.source);
    def.name = table.name;
    // Only the secondary indexes go, such as ByDevice of the door table. The primary key stays, as
    // it is a separate member of the definition.
    def.indexes.clear();
    // The company row of the export is checked by the reader for its update flag.
    if (table.name == "RES_COMPANY")
        for (FieldDef& f : def.fields)
            if (helper::EqualsNoCase(f.name, "UPDATE_FLAG")) f.required = true;
    return def;
}

// Columns are written in the definition's order, followed by the key as a table constraint. For
// RES_PARTITIONS that gives PARTITION_LABEL_STR, PARTITION_INDEX_NO and PARTITION_DESC_STR, then
// PRIMARY KEY with PARTITION_INDEX_NO.
std::string ExportCreateStatement(const TableDef& def) {
    std::string sql = "CREATE TABLE " + db::QuoteIdent(def.name) + " (";
    for (std::size_t i = 0; i < def.fields.size(); ++i) {
        if (i) sql += ", ";
        // Quoting is required and not just tidy: RES_PROJECT has column names with a space in
        // them, such as Primary LGID.
        sql += db::QuoteIdent(def.fields[i].name) + " " + db::DeclaredType(def.fields[i]);
        if (def.fields[i].required) sql += " NOT NULL";
    }
    // Tables without a key, such as RES_BUILDING and RES_INFO, must skip the clause, since an
    // empty column list after PRIMARY KEY is not valid SQL.
    if (!def.primaryKey.empty()) {
        sql += ", PRIMARY KEY (";
        for (std::size_t i = 0; i < def.primaryKey.size(); ++i)
            sql += (i ? ", " : "") + db::QuoteIdent(def.primaryKey[i]);
        sql += ")";
    }
    return sql + ")";
}

void CreateExportDatabase(const fsys::path& file) {
    std::vector<TableDef> tables;
    // All definitions are collected before Create is called, so an export entry with an unknown
    // source throws before the file is touched.
    for (const ExportTable& t : ExportTables()) tables.push_back(ExportTableDef(t));
    db::DatabaseFile::Create(file, tables);
}

void RegisterAllocationTables(db::TableRegistry& r) {
    // The catalogue registered inside Layouts went into a private registry, so it has to be added
    // to the caller's here. It goes in as a GLOBAL table, while the 38 allocation tables are
    // registered as ULO skeletons.
    RegisterCatalogues(r);
    for (const std::string& name : AllocationTableNames())
        r.Add(db::TableHome::UloSkeleton, AllocationTableDef(name));
}

}  // namespace qor::resources
