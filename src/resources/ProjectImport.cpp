// The import of the project into the allocation tables and the synchronisation of the allocation with it.
//
// Each step reads what it needs once, works in keyed maps and writes its changes in one transaction, so a
// failing step leaves its tables as they were. A marker file in the allocation folder stays until the
// whole import has run, so an interrupted import is done again at the next start.
#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "core/HelperLibraryBinding.h"
#include "core/ObjectKinds.h"
#include "core/ObjectRows.h"
#include "core/SharedTableFields.h"
#include "platform/db/Schema.h"
#include "platform/fs/AtomicWrite.h"
#include "platform/fs/FileNames.h"
#include "platform/log/Log.h"
#include "platform/ui/Prompt.h"
#include "resources/AllocationTables.h"
#include "resources/RecordCopier.h"
#include "resources/UloSql.h"
#include "resources/UloTables.h"

namespace qor::resources {

namespace ofield = core::objectfield;
namespace dovfield = core::dovfield;
namespace logicdevfield = core::logicdevfield;

namespace fsys = std::filesystem;
using sql::Int;
using sql::Row;
using sql::Text;

namespace {

using DeviceKey = std::pair<std::int64_t, std::int64_t>;  // DOV_SEQ_NO, DEV_INDEX_NO

// Entry 1 of a message list with its first line break removed: the two display lines joined.
std::string Description(const helper::MsgStringList& list) {
    // Entry 1 is the second line of the list, so a list of none or one gives an empty description.
    if (list.size() < 2) return {};
    std::string text = list[1];
    // Just the first break goes, and no space takes its place: "Front\r\nDoor" becomes
    // "FrontDoor". A later break stays in the text.
    const auto crlf = text.find("\r\n");
    if (crlf != std::string::npos) text.erase(crlf, 2);
    return text;
}

// A text cut to a field's size in characters (a longer label would not fit the allocation's field).
std::string Fit(const std::string& text, int size) {
    // Counts characters by stepping from one UTF-8 lead byte to the next, so size is a number of
    // characters while i is a byte offset.
    std::size_t chars = 0, i = 0;
    while (i < text.size()) {
        // Tested before a further character is taken, so the cut falls on a character boundary. A
        // text of exactly size characters ends the loop first and comes back whole.
        if (chars == static_cast<std::size_t>(size)) return text.substr(0, i);
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte tells the length of the character: 0x41 steps 1 byte, 0xC3 steps 2, 0xE2
        // steps 3. A sequence broken off at the end moves i past the end, which just ends the
        // loop.
        i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        ++chars;
    }
    return text;
}

// Builds the INSERT for a whole table layout. Values are bound by position, so a row passed with
// it must have one value for each field, in the order of the layout.
std::string InsertStatement(const std::string& table, const std::vector<db::FieldDef>& fields) {
    std::string cols;
    for (std::size_t i = 0; i < fields.size(); ++i) cols += (i ? ", " : "") + db::QuoteIdent(fields[i].name);
    return "INSERT INTO \"" + table + "\" (" + cols + ") VALUES (" + db::ParameterMarks(1, fields.size()) +
           ")";
}

// The pseudo objects of one kind and their descriptions (entry 1 of the message list), read through the
// helper library's binding.
struct ObjectText {
    // The place of the object. For a partition the address is the partition number; for a device
    // it is a hundred times the device index, which is how SetUpPartitions looks it up.
    std::int64_t cabinet, slot, address;
    // The flag separates rows of the same kind: BuildPartitionTable filters on 'G',
    // SetUpPartitions takes the rows with 'L'.
    std::string flag, label, description;
};

// The message lists come through the helper library, so the caller must hold a HelperBinding for
// the length of the call, as both callers do. Label and description are returned uncut; callers
// shorten them with Fit.
std::vector<ObjectText> ReadObjects(db::Session& session, const std::string& filter) {
    std::vector<ObjectText> out;
    db::Table obj(kUloWork, "OBJECT.DB", session);
    obj.SetReadOnly(true);
    obj.SetFilter(filter);
    obj.SetFiltered(true);
    obj.Open();
    helper::MsgStringList list;
    for (obj.First(); !obj.Eof(); obj.Next()) {
        // One list serves all rows, so it is emptied first; otherwise an entry of the previous
        // object could pass for this object's description.
        list.clear();
        core::LoadQTavMsgStringList(list, obj, "Message");
        out.push_back({obj.FieldByName(ofield::kCabinetNumber).AsInteger(),
                       obj.FieldByName(ofield::kSlotPosition).AsInteger(),
                       obj.FieldByName(ofield::kDeviceAddress).AsInteger(),
                       obj.FieldByName(ofield::kFunctionFlag).AsString(),
                       obj.FieldByName(ofield::kLabelText).AsString(), Description(list)});
    }
    obj.Close();
    return out;
}

// Binds the helper library for a step and frees it at its end, also after an error.
struct HelperBinding {
    // If the library does not load, the user sees the message and the constructor throws. The
    // object then never existed, so the destructor does not run and nothing is unloaded for the
    // failed attempt.
    HelperBinding() {
        if (!core::LoadComWelFn()) {
            ui::Prompt().MessageDlg("Unable to load ComWelFn.DLL", ui::MsgKind::Error, ui::MsgButton::OK);
            throw AllocationError("Unable to load ComWelFn.DLL");
        }
    }
    ~HelperBinding() { core::UnloadComWelFn(); }
};

// The quantities a new door row gets from the synchronisation.
Row NewDoorRow(std::int64_t company, std::int64_t building, std::int64_t partition, std::int64_t dov,
               std::int64_t index, std::int64_t type, bool primaryPartition, bool singleCompany) {
    // With several companies the quantities stay at zero and no primary company is set. Only a
    // project marked as single company gets the amounts below at once.
    std::int64_t cardholders = 0, schedules = 0, holidays = 0, access = 0, privileges = 0;
    bool primary = false;
    if (singleCompany) {
        // A keypad gets cardholders and privileges but no schedules, holidays or access, and it
        // does not make the company primary. Other types get the reverse: no privileges, but the
        // three quantities and the primary flag.
        if (type == kKeypad) {
            cardholders = 200;
            privileges = 7;
        } else {
            cardholders = type == kVyro ? 6400 : 28800;
            schedules = holidays = access = 200;
            primary = true;
        }
    }
    // Fourteen values bound by position: SynchronizeWithProject inserts them with the layout of
    // ULO_BUILDING_DOOR.DB, so a change to the field order there must be made here too.
    return {company,   building, partition, dov,     index, type,       cardholders,
            schedules, holidays, access,    primary, false, privileges, primaryPartition};
}

}  // namespace

// The steps build on each other. SetUpPartitions numbers the devices ImportKelDevices brought in,
// BuildParlonBuildings reads the companies and the dialer labels AssignCardNumbers wrote, and
// SynchronizeWithProject needs the partitions, companies, device numbers and keypad counter of the
// earlier steps, so it comes last.
void TdmULOTables::ImportFromProject() {
    // The notes are gathered during the run, so those of an earlier import on this object must go
    // first.
    importNotes_.clear();
    const fsys::path marker = ctx_.UloDirectory() / kImportPendingFile;
    // Written before the first table is touched. An exception that leaves one of the steps skips
    // the removal further down, so the marker stays.
    fs::WriteTextFileAtomic(marker, "import started\n");
    ImportKelDevices();
    ImportVyroDetails();
    ImportCompanies();
    BuildPartitionTable();
    ImportCompanyParlons();
    SetUpPartitions();
    ImportProject();
    AssignCardNumbers();
    UpdateCompanyCommandLists();
    BuildParlonBuildings();
    SynchronizeWithProject();
    std::error_code ec;
    // The overload with an error code does not throw, so a marker that cannot be deleted does not
    // turn an import whose tables are already committed into a failed one.
    fsys::remove(marker, ec);
    ImportNeeded = false;
    // Notes come from ImportCompanies (company numbers) and SynchronizeWithProject (routing
    // numbers). They are logged one by one but shown together in a single message once all steps
    // are done.
    if (!importNotes_.empty()) {
        std::string text = "The project holds values the allocation cannot use; they were left out:";
        for (const std::string& note : importNotes_) {
            log::Warning("allocation import: " + note);
            text += "\r\n" + note;
        }
        ui::Prompt().MessageDlg(text, ui::MsgKind::Warning, ui::MsgButton::OK);
    }
}

// Replaces the contents of dest with the rows of sourceSql, matched to the layout by the record
// copier. Reading, copying and adjusting all happen before the transaction opens, so an error in
// them leaves the old rows alone. A source without rows empties the table.
void TdmULOTables::RefillByName(const std::string& sourceSql, const std::string& dest,
                                const std::string& title, const std::function<void(Row&)>& adjust) {
    std::vector<db::FieldDef> columns;
    // The read also fills columns with the fields of the source, which the copier needs to relate
    // them to the destination layout.
    const auto rows = sql::Read(session_, kUloWork, sourceSql, {}, columns);
    const db::TableDef& layout = AllocationTableDef(dest);
    const TQorCopyRecords copier(columns, layout.fields);
    std::vector<Row> out(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // adjust sees the row after copying, so its indexes are those of the destination layout
        // and not of the source query.
        copier.CopyValues(rows[i], out[i]);
        if (adjust) adjust(out[i]);
        SetLoadSubStatus(static_cast<int>(i + 1), title);
    }
    // The delete and the inserts share one transaction, so the table does not remain empty when an
    // insert fails.
    db::Transaction tx(session_, {UloFile(dest)});
    sql::Exec(session_, kUloFolder, "DELETE FROM \"" + dest + "\"");
    sql::ExecEach(session_, kUloFolder, InsertStatement(dest, layout.fields), out);
    tx.Commit();
}

// Copies the device rows of the three selected types and blanks their master keys. The partition
// numbers that come along are provisional: SetUpPartitions replaces most kinds of them afterwards,
// and SynchronizeWithProject may put back a number already in use.
void TdmULOTables::ImportKelDevices() {
    Step("Error Importing Kel Device Table. ", [&] {
        const char* title = "Updating Building Device Table.";
        SetLoadStatus(++progress_, title);
        load_.ShowSub(true);
        load_.SetSubMax(4000);
        // Looked up once in the destination layout, since the adjustment below works on rows
        // already in that order.
        const auto masterKey =
            static_cast<std::size_t>(AllocationTableDef("ULO_KEL_DEVICE.DB").FieldIndex("DEV_MASTER_KEY"));
        // The master keys are never kept in the allocation folder.
        RefillByName("SELECT * FROM \"KEL_DEVICE.DB\" WHERE DEV_TYPE_CD IN (4,5,6)", "ULO_KEL_DEVICE.DB",
                     title, [&](Row& r) { r[masterKey] = db::Value(""); });
        SetLoadStatus(++progress_, title);
    });
}

// Copies the VYRO detail rows without any adjustment through RefillByName.
void TdmULOTables::ImportVyroDetails() {
    Step("Error Importing Kel VYRO Detail Table. ", [&] {
        const char* title = "Building VYRO Table.";
        SetLoadStatus(++progress_, title);
        load_.ShowSub(true);
        // The row count is the scale of the progress bar. RefillByName reports the row number for
        // each row, so the bar reaches its end with the last one.
        load_.SetSubMax(static_cast<int>(
            sql::Read(session_, kUloWork, "SELECT count(*) FROM \"KEL_VYRO_DTL.DB\"")[0][0].AsInteger()));
        RefillByName("SELECT * FROM \"KEL_VYRO_DTL.DB\"", "ULO_KEL_VYRO_DTL.DB", title);
        SetLoadStatus(++progress_, title);
    });
}

// Brings the company table in line with the project by update, insert and delete rather than a
// refill, so an existing company row stays in place and only its label and description change.
void TdmULOTables::ImportCompanies() {
    Step("Error Importing Company Table. ", [&] {
        const auto rows = sql::Read(session_, kUloWork,
                                    "SELECT COMPANY_INDEX_NO, COMPANY_LABEL_STR, COMPANY_DESC_STR FROM "
                                    "\"TAV_COMPANY.DB\" ORDER BY COMPANY_INDEX_NO");
        // This only ever clears the flag. It counts the rows as read, before the range check:
        // companies 1 and 300 clear it although just company 1 is kept.
        if (rows.size() > 1) ctx_.singleCompany = false;
        std::vector<Row> updates, inserts;
        std::vector<db::Value> kept;
        for (const Row& r : rows) {
            const std::int64_t index = Int(r[0]);
            // A number outside the range is noted for the message at the end and stays out of
            // kept, so a row that already has that number is deleted below.
            if (index < 1 || index > 255) {
                importNotes_.push_back("Company " + std::to_string(index) + " (" + Text(r[1]) +
                                       "): company numbers run from 1 to 255.");
                continue;
            }
            kept.push_back(index);
            // The order of the parameters follows the statements: the update has the number last,
            // for its WHERE, while the insert has it first as the value and again last for the NOT
            // EXISTS test.
            updates.push_back({Fit(Text(r[1]), 40), Fit(Text(r[2]), 42), index});
            inserts.push_back({index, Fit(Text(r[1]), 40), Fit(Text(r[2]), 42), index});
        }
        db::Transaction tx(session_, {UloFile("ULO_COMPANY.DB")});
        sql::ExecEach(session_, kUloFolder,
                      "UPDATE \"ULO_COMPANY.DB\" SET COMPANY_LABEL_STR = ?, COMPANY_DESC_STR = ? WHERE "
                      "COMPANY_INDEX_NO = ?",
                      updates);
        // Runs after the update and adds just the companies still missing. A number that occurs
        // twice in the project gets one row, because the second insert finds the first.
        sql::ExecEach(
            session_, kUloFolder,
            "INSERT INTO \"ULO_COMPANY.DB\" (COMPANY_INDEX_NO, COMPANY_LABEL_STR, COMPANY_DESC_STR) "
            "SELECT ?, ?, ? WHERE NOT EXISTS (SELECT 1 FROM \"ULO_COMPANY.DB\" WHERE COMPANY_INDEX_NO = ?)",
            inserts);
        // With nothing kept the table is emptied by a plain DELETE, so no list without parameters
        // is built. The other branch tests for NULL separately because NOT IN gives no true result
        // for a NULL number.
        if (kept.empty())
            sql::Exec(session_, kUloFolder, "DELETE FROM \"ULO_COMPANY.DB\"");
        else
            sql::Exec(
                session_, kUloFolder,
                "DELETE FROM \"ULO_COMPANY.DB\" WHERE COMPANY_INDEX_NO IS NULL OR COMPANY_INDEX_NO NOT IN (" +
                    db::ParameterMarks(1, kept.size()) + ")",
                kept);
        tx.Commit();
    });
}

// Refills the partition table from the project's partition objects, with the device address as the
// partition number. SynchronizeWithProject later deletes building partitions up to 31999 that are
// not in this table, so an empty result here removes all of those.
void TdmULOTables::BuildPartitionTable() {
    Step("Error Importing TAV Objects/Partitions. ", [&] {
        SetLoadStatus(++progress_, "Building Partition Table.");
        load_.ShowSub(true);
        load_.SetSubMax(31);
        SetLoadSubStatus(5, "Building Partition Table.");
        std::vector<Row> rows;
        {
            // The inner block limits the binding to the read: the helper library is freed before
            // the transaction begins, also when the read throws.
            HelperBinding helper;
            for (const ObjectText& o :
                 ReadObjects(session_, "[Tav Index] = " + db::SqlNumber<core::objectkind::kPartition> +
                                           " and [Function Flag] = 'G'"))
                rows.push_back({o.address, Fit(o.label, 40), Fit(o.description, 42)});
        }
        db::Transaction tx(session_, {UloFile("ULO_PARTITION.DB")});
        sql::Exec(session_, kUloFolder, "DELETE FROM \"ULO_PARTITION.DB\"");
        sql::ExecEach(
            session_, kUloFolder,
            "INSERT INTO \"ULO_PARTITION.DB\" (PARTITION_INDEX_NO, PARTITION_LABEL_STR, PARTITION_DESC_STR) "
            "VALUES (?, ?, ?)",
            rows);
        tx.Commit();
        SetLoadStatus(++progress_, "Building Partition Table.");
    });
}

// Replaces the links between companies and dialer modules. The rows go from the query straight
// into the insert, so the two column lists must stay in the same order; MC_DOV_SEQ_NO becomes
// DOV_SEQ_NO.
void TdmULOTables::ImportCompanyParlons() {
    Step("Error Importing TAV Company Parlon. ", [&] {
        SetLoadStatus(++progress_, "Importing Parlon Tables");
        const auto rows = sql::Read(session_, kUloWork,
                                    "SELECT COMPANY_INDEX_NO, MC_DOV_SEQ_NO FROM \"TAV_COMPANY_PARLON.DB\"");
        db::Transaction tx(session_, {UloFile("ULO_COMPANY_PARLON.DB")});
        sql::Exec(session_, kUloFolder, "DELETE FROM \"ULO_COMPANY_PARLON.DB\"");
        sql::ExecEach(session_, kUloFolder,
                      "INSERT INTO \"ULO_COMPANY_PARLON.DB\" (COMPANY_INDEX_NO, DOV_SEQ_NO) VALUES (?, ?)",
                      rows);
        tx.Commit();
        SetLoadStatus(++progress_, "Importing Parlon Tables");
    });
}

// Gives each device its description and, unless it is a group member, a private partition number:
// from 32001 for the VYRO types and from 64001 for the others. The counters are members because
// SynchronizeWithProject goes on counting keypads where this ends.
void TdmULOTables::SetUpPartitions() {
    SetLoadStatus(++progress_, "Setting Up Partitions");
    load_.ShowSub(true);
    SetLoadSubStatus(0, "Initialize Partitions.");
    // The device objects' descriptions; only rows of function flag 'L' are devices of a module.
    std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, std::string> descriptions;
    {
        HelperBinding helper;
        // Readers and keypads share one map. Should two objects have the same cabinet, slot and
        // address, emplace keeps the first one read.
        for (const ObjectText& o : ReadObjects(
                 session_, "[Tav Index] = " + db::SqlNumber<core::objectkind::kCardReader> +
                               " or [Tav Index] = " + db::SqlNumber<core::objectkind::kKeypadDisplay>))
            if (o.flag == "L")
                descriptions.emplace(std::make_tuple(o.cabinet, o.slot, o.address), Fit(o.description, 42));
    }
    // Both counters hold the last number used, and are raised below to the highest number already
    // in a building partition. With 32017 as the highest reader number the next device gets 32018,
    // so a new number does not meet an allocated one.
    readerPartitionCounter_ = 32000;
    keypadPartitionCounter_ = 64000;
    for (const Row& r :
         sql::Read(session_, kUloFolder, "SELECT PARTITION_INDEX_NO FROM \"ULO_BUILDING_PARTITION.DB\"")) {
        const std::int64_t p = Int(r[0]);
        // The bounds keep the two ranges apart and leave out the numbers above 96000, which
        // BuildParlonBuildings hands out for dialer accounts.
        if (p > 32000 && p < 64000) readerPartitionCounter_ = std::max(readerPartitionCounter_, p);
        if (p > 64000 && p < 96000) keypadPartitionCounter_ = std::max(keypadPartitionCounter_, p);
    }
    // Leads from a module's DOV number to its cabinet and slot. The rows come in cabinet and slot
    // order and emplace keeps the first, so a repeated DOV number stands for its lowest position.
    std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> modules;
    for (const Row& r : sql::Read(
             session_, kUloFolder,
             "SELECT DOV_SEQ_NO, CABINET_NO, SLOT_NO FROM \"ULO_KEL_3.DB\" ORDER BY CABINET_NO, SLOT_NO"))
        modules.emplace(Int(r[0]), std::make_pair(Int(r[1]), Int(r[2])));
    // The devices that keep the partition they were imported with, by cabinet, slot and device
    // address.
    std::set<std::tuple<std::int64_t, std::int64_t, std::int64_t>> groupMembers;
    for (const Row& r :
         sql::Read(session_, kUloFolder,
                   "SELECT " + logicdevfield::kCabinetNumber + ", " + logicdevfield::kSlotPosition + ", " +
                       logicdevfield::kDeviceAddress + " FROM \"ULO_LOGIC_DEV.DB\" WHERE " +
                       logicdevfield::kFunctionFlag + " = 'L' AND " + logicdevfield::kGroupDov + " = 23"))
        groupMembers.emplace(Int(r[0]), Int(r[1]), Int(r[2]));

    SetLoadSubStatus(0, "Updating Q-KEL Information.");
    const auto devices =
        sql::Read(session_, kUloFolder,
                  "SELECT DOV_SEQ_NO, DEV_INDEX_NO, DEV_TYPE_CD, DEV_PARTITION_INDEX_NO FROM "
                  "\"ULO_KEL_DEVICE.DB\" WHERE DEV_TYPE_CD <> 0 ORDER BY DOV_SEQ_NO, DEV_INDEX_NO");
    std::vector<Row> updates;
    for (const Row& d : devices) {
        const std::int64_t dov = Int(d[0]), index = Int(d[1]), type = Int(d[2]);
        const auto module = modules.find(dov);
        // A device whose module is unknown looks under cabinet 0 and slot 0. If nothing is found
        // there it gets an empty description and is treated as no group member.
        const std::int64_t cabinet = module == modules.end() ? 0 : module->second.first;
        const std::int64_t slot = module == modules.end() ? 0 : module->second.second;
        // Object addresses count in hundreds: device 3 in cabinet 1, slot 5 is looked up as (1, 5,
        // 300).
        const auto key = std::make_tuple(cabinet, slot, index * 100);
        std::string description;
        if (auto it = descriptions.find(key); it != descriptions.end()) description = it->second;
        // Starts with the imported partition, which stays only for a group member.
        db::Value partition = d[3];
        // Everything else takes the next private number on each import, even a device allocated
        // before. SynchronizeWithProject then gives such a device back the number its door rows
        // hold.
        if (!groupMembers.count(key))
            partition =
                (type == kVyro || type == kVyroXm) ? ++readerPartitionCounter_ : ++keypadPartitionCounter_;
        // Partition and description first, then the key, as the UPDATE below expects them.
        updates.push_back({partition, description, dov, index});
    }
    db::Transaction tx(session_, {UloFile("ULO_KEL_DEVICE.DB")});
    sql::ExecEach(
        session_, kUloFolder,
        "UPDATE \"ULO_KEL_DEVICE.DB\" SET DEV_PARTITION_INDEX_NO = ?, DEV_MASTER_KEY = '', DEV_DESC_STR = ? "
        "WHERE DOV_SEQ_NO = ? AND DEV_INDEX_NO = ?",
        updates);
    tx.Commit();
    load_.ShowSub(false);
    SetLoadStatus(++progress_, "Setting Up Partitions");
}

// Writes the project's name, version, identifier and languages into ULO_PROJECT.DB. The row is
// updated when there is one and inserted otherwise.
void TdmULOTables::ImportProject() {
    Step("Error Importing Project Table. ", [&] {
        SetLoadStatus(++progress_, "Importing Project");
        const auto pv =
            sql::Read(session_, kUloWork,
                      "SELECT \"Project Name\", \"Version Number\", \"Primary LGID\", \"Secondary LGID\" "
                      "FROM \"PV_PROJ.DB\"");
        // This return, like the one after the next read, leaves only the step and not the import:
        // ULO_PROJECT.DB stays as it was and the later steps still run.
        if (pv.empty()) return;
        const auto project =
            sql::Read(session_, kUloGlobal,
                      "SELECT UPID_SEQ_NUM_STR FROM \"PROJECT.DB\" WHERE \"Project Name\" = ? AND "
                      "\"Version Number\" = ?",
                      {pv[0][0], pv[0][1]});
        if (project.empty()) return;
        // Index 0 is the primary and index 1 the secondary language, matching columns 2 and 3 of
        // the project row. A name stays empty when FONT.DB is absent, the LGID is NULL or the key
        // is not found.
        std::string languages[2];
        {
            db::Table font(kUloGlobal, "FONT.DB", session_);
            if (font.OpenReadOnlyIfExists()) {
                // A language table without names leaves them empty.
                if (font.FindField("Language"))
                    for (int i = 0; i < 2; ++i)
                        if (!pv[0][2 + i].IsNull() && font.FindKey({pv[0][2 + i]}))
                            languages[i] = font.FieldByName("Language").AsString();
                font.Close();
            }
        }
        // One list serves both statements, so the INSERT columns and the UPDATE assignments must
        // keep this same order.
        const Row values = {pv[0][0],      pv[0][1],
                            project[0][0], std::int64_t{1},
                            pv[0][2],      Fit(languages[0], 40),
                            pv[0][3],      Fit(languages[1], 40)};
        db::Transaction tx(session_, {UloFile("ULO_PROJECT.DB")});
        const auto count = sql::Read(session_, kUloFolder, "SELECT count(*) FROM \"ULO_PROJECT.DB\"");
        // The UPDATE has no WHERE because the table describes one project: it applies to whatever
        // rows are there, and the INSERT is used only when there are none.
        if (Int(count[0][0]) == 0)
            sql::Exec(
                session_, kUloFolder,
                "INSERT INTO \"ULO_PROJECT.DB\" (PROJECT_NAME_STR, PROJECT_VERS_STR, PROJECT_UPID_NUM_STR, "
                "SYSTEM_NUMBER, \"Primary LGID\", \"Primary Language\", \"Secondary LGID\", \"Secondary "
                "Language\") VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                values);
        else
            sql::Exec(session_, kUloFolder,
                      "UPDATE \"ULO_PROJECT.DB\" SET PROJECT_NAME_STR = ?, PROJECT_VERS_STR = ?, "
                      "PROJECT_UPID_NUM_STR "
                      "= ?, SYSTEM_NUMBER = ?, \"Primary LGID\" = ?, \"Primary Language\" = ?, \"Secondary "
                      "LGID\" = "
                      "?, \"Secondary Language\" = ?",
                      values);
        tx.Commit();
        SetLoadStatus(++progress_, "Importing Project");
    });
}

// Carries the DOV address of each cabinet slot into the module tables as the card number, and its
// label into the dialer table, where BuildParlonBuildings reads it for naming the buildings.
void TdmULOTables::AssignCardNumbers() {
    Step("Error Assigning Card Number Addresses. ", [&] {
        SetLoadStatus(++progress_, "Computing DOV Addresses");
        // One entry for each cabinet and slot. A later row overwrites an earlier one, so of
        // several rows for a slot the last in the query's order, by rail segment and then type,
        // supplies address and label.
        std::map<std::pair<std::int64_t, std::int64_t>, std::pair<db::Value, db::Value>> slots;
        for (const Row& r : sql::Read(session_, kUloFolder,
                                      "SELECT " + dovfield::kCabinetNumber + ", " + dovfield::kSlotPosition +
                                          ", " + dovfield::kDovAddress + ", " + dovfield::kDovLabel +
                                          " FROM \"ULO_DOV.db\" WHERE " + dovfield::kFunctionFlag +
                                          " = 'L' ORDER BY " + dovfield::kCabinetNumber + ", " +
                                          dovfield::kSlotPosition + ", " + dovfield::kFunctionFlag + ", " +
                                          dovfield::kRailSegment + ", " + dovfield::kDovType))
            slots[{Int(r[0]), Int(r[1])}] = {r[2], r[3]};
        // The same slots feed two updates; the dialer rows carry the label as well, and both end
        // with cabinet and slot for the WHERE. Modules in a slot without a row here keep what they
        // have.
        std::vector<Row> cards, dialers;
        for (const auto& [slot, dov] : slots) {
            cards.push_back({dov.first, slot.first, slot.second});
            dialers.push_back({dov.first, dov.second, slot.first, slot.second});
        }
        db::Transaction tx(session_, {UloFile("ULO_KEL_3.DB"), UloFile("ULO_MC_DOV_SEQ.DB")});
        sql::ExecEach(session_, kUloFolder,
                      "UPDATE \"ULO_KEL_3.DB\" SET CARD_NO = ? WHERE CABINET_NO = ? AND SLOT_NO = ?", cards);
        sql::ExecEach(
            session_, kUloFolder,
            "UPDATE \"ULO_MC_DOV_SEQ.DB\" SET CARD_NO = ?, PARLON_LABEL_STR = ? WHERE CABINET_NO = ? AND "
            "SLOT_NO = ?",
            dialers);
        tx.Commit();
        SetLoadStatus(++progress_, "Computing DOV Addresses");
    });
}

// Refreshes the labels of the command lists from the project, copies labels and descriptions to
// the companies' lists, and drops company rows whose list no longer exists.
void TdmULOTables::UpdateCompanyCommandLists() {
    Step("Error Updating Company Command List. ", [&] {
        // The updates run in the order of this query, so if two objects have the same device
        // address the later label is the one that remains.
        std::vector<Row> labels;
        for (const Row& r : sql::Read(session_, kUloWork,
                                      "SELECT " + ofield::kDeviceAddress + ", " + ofield::kLabelText +
                                          " FROM \"OBJECT.DB\" WHERE " + ofield::kDovAddress +
                                          " = 22 ORDER BY " + ofield::kCabinetNumber + ", " +
                                          ofield::kSlotPosition + ", " + ofield::kDeviceAddress + ", " +
                                          ofield::kFunctionFlag + ", " + ofield::kDovAddress))
            labels.push_back({Fit(Text(r[1]), 40), r[0]});
        db::Transaction tx(session_, {UloFile("ULO_CMDLIST.DB"), UloFile("ULO_COMPANY_CMDLIST.DB")});
        sql::ExecEach(session_, kUloFolder,
                      "UPDATE \"ULO_CMDLIST.DB\" SET CL_LABEL_STR = ? WHERE CL_INDEX_NO = ?", labels);
        // Read after the label update and within the same transaction, so the company rows below
        // receive the new labels and not the previous ones.
        std::map<std::int64_t, std::pair<db::Value, db::Value>> lists;
        for (const Row& r :
             sql::Read(session_, kUloFolder,
                       "SELECT CL_INDEX_NO, CL_LABEL_STR, CL_DESC_STR FROM \"ULO_CMDLIST.DB\""))
            lists[Int(r[0])] = {r[1], r[2]};
        std::vector<Row> refresh, remove;
        for (const Row& r :
             sql::Read(session_, kUloFolder,
                       "SELECT COMPANY_INDEX_NO, CMD_LIST_INDEX_NO FROM \"ULO_COMPANY_CMDLIST.DB\"")) {
            // A NULL list number is sent to the end iterator without a lookup and so counts as a
            // list that is gone, instead of being matched as a number.
            auto it = r[1].IsNull() ? lists.end() : lists.find(Int(r[1]));
            if (it == lists.end())
                remove.push_back({r[0], r[1]});
            else
                refresh.push_back({it->second.first, it->second.second, r[0], r[1]});
        }
        sql::ExecEach(
            session_, kUloFolder,
            "UPDATE \"ULO_COMPANY_CMDLIST.DB\" SET CMD_LIST_LABEL_STR = ?, CMD_LIST_DESC_STR = ? WHERE "
            "COMPANY_INDEX_NO = ? AND CMD_LIST_INDEX_NO = ?",
            refresh);
        // IS also matches NULL, where an equals sign would not, so a row with a NULL company or
        // list number is really deleted.
        sql::ExecEach(
            session_, kUloFolder,
            "DELETE FROM \"ULO_COMPANY_CMDLIST.DB\" WHERE COMPANY_INDEX_NO IS ? AND CMD_LIST_INDEX_NO IS ?",
            remove);
        tx.Commit();
    });
}

// Builds a building for each pair of company and dialer module and a partition for each of its
// accounts, both numbered from 96001, and ties one translation row to each building. Everything is
// worked out in memory first and then replaces the rows of the previous run.
void TdmULOTables::BuildParlonBuildings() {
    Step("Error Building Company Parlon Accounts. ", [&] {
        SetLoadStatus(++progress_, "Building Parlon Tables.");
        std::map<std::int64_t, std::string> companies;
        for (const Row& r : sql::Read(session_, kUloFolder,
                                      "SELECT COMPANY_INDEX_NO, COMPANY_DESC_STR FROM \"ULO_COMPANY.DB\""))
            companies[Int(r[0])] = Text(r[1]);
        std::map<std::int64_t, std::string> dialerLabels;
        for (const Row& r :
             sql::Read(session_, kUloFolder,
                       "SELECT DOV_SEQ_NO, PARLON_LABEL_STR FROM \"ULO_MC_DOV_SEQ.DB\" ORDER BY "
                       "CABINET_NO DESC, SLOT_NO DESC"))
            dialerLabels[Int(r[0])] = Text(r[1]);  // the first module in key order wins
        // Uses the device key type for another pair: the dialer's DOV number and the account
        // number.
        std::map<DeviceKey, std::pair<std::string, std::string>> accounts;
        for (const Row& r : sql::Read(session_, kUloFolder,
                                      "SELECT DOV_SEQ_NO, MC_ACCT_SEQ_NO, ACCT_LABEL_STR, ACCT_DESC_STR FROM "
                                      "\"ULO_MC_ACCOUNT.DB\""))
            accounts[{Int(r[0]), Int(r[1])}] = {Text(r[2]), Text(r[3])};
        // The sort order decides the numbering: the same accounts give the same building and
        // partition numbers on each run.
        const auto coAccounts =
            sql::Read(session_, kUloFolder,
                      "SELECT COMPANY_INDEX_NO, DOV_SEQ_NO, MC_ACCT_SEQ_NO FROM "
                      "\"ULO_MC_CO_ACCT.DB\" ORDER BY COMPANY_INDEX_NO, DOV_SEQ_NO, MC_ACCT_SEQ_NO");
        // The translation rows in table order, renumbered 1, 2, 3 ... so that none is a dialer building.
        auto translations =
            sql::Read(session_, kUloFolder,
                      "SELECT COMPANY_INDEX_NO, BUILDING_INDEX_NO, PARTITION_INDEX_NO, DOV_SEQ_NO, "
                      "MC_ACCT_SEQ_NO, TRANSLATION_SPACE FROM \"ULO_MC_TRANSLATION.DB\" ORDER BY rowid");
        for (std::size_t i = 0; i < translations.size(); ++i)
            translations[i][1] = static_cast<std::int64_t>(i + 1);

        // Both counters start anew each time, which works because the rows above 96000 are deleted
        // before the new ones are inserted. Company 1 with accounts 1 and 2 on module 5 gets
        // building 96001 with partitions 96001 and 96002; its account on module 7 then gets
        // building 96002 and partition 96003.
        std::int64_t buildingCounter = 96000, partitionCounter = 96000;
        // A company's dialer building is the one made for its dialer module in this run: found by the
        // module, never by the module's label, which two modules may share.
        std::map<DeviceKey, std::int64_t> dialerBuildings;
        std::vector<Row> companyBuildings, buildingPartitions;
        for (const Row& a : coAccounts) {
            const std::int64_t company = Int(a[0]), dov = Int(a[1]), account = Int(a[2]);
            const auto co = companies.find(company);
            // An account of a company that is not in ULO_COMPANY.DB is passed over before any
            // counter moves, so it leaves no gap in the numbers.
            if (co == companies.end()) continue;
            // A dialer or account that is not found yields empty labels; the building and the
            // partition are still made.
            const std::string dialerLabel = dialerLabels.count(dov) ? dialerLabels[dov] : std::string();
            const auto acc = accounts.find({dov, account});
            const std::string accountLabel = acc == accounts.end() ? std::string() : acc->second.first;
            const std::string accountDesc = acc == accounts.end() ? std::string() : acc->second.second;
            // Only the first account of a company on a module makes the building. The later ones
            // find it here and just add their partition.
            auto building = dialerBuildings.find({company, dov});
            if (building == dialerBuildings.end()) {
                const std::int64_t b = ++buildingCounter;
                building = dialerBuildings.emplace(DeviceKey{company, dov}, b).first;
                // Takes the first translation of this company and dialer that no building has
                // claimed yet. Renumbered rows start at 1, so a number up to 96000 marks one as
                // unclaimed.
                auto t = std::find_if(translations.begin(), translations.end(), [&](const Row& r) {
                    return Int(r[0]) == company && Int(r[3]) == dov && Int(r[1]) <= 96000;
                });
                // A row that is found keeps its account and translation space and gets only the
                // new building and partition numbers. The counter plus one is the number the push
                // below gives to this same account.
                if (t != translations.end()) {
                    (*t)[1] = b;
                    (*t)[2] = partitionCounter + 1;
                } else {
                    translations.push_back({company, b, partitionCounter + 1, dov, account, std::int64_t{0}});
                }
                companyBuildings.push_back({company, b, Fit(dialerLabel, 40), Fit(co->second, 42)});
            }
            // The counter is raised here, once for each account, after the translation has already
            // been given this number in advance.
            buildingPartitions.push_back(
                {company, building->second, ++partitionCounter, Fit(accountLabel, 40), Fit(accountDesc, 42)});
        }
        // Translations of companies or dialers that no longer exist disappear.
        std::vector<Row> keptTranslations;
        // Claimed and new rows have building numbers from 96001 up, while the unclaimed ones still
        // have their small running numbers and are left out.
        for (Row& t : translations)
            if (Int(t[1]) >= 96000) keptTranslations.push_back(std::move(t));

        db::Transaction tx(session_,
                           {UloFile("ULO_COMPANY_BUILDING.DB"), UloFile("ULO_BUILDING_PARTITION.DB"),
                            UloFile("ULO_MC_TRANSLATION.DB")});
        sql::Exec(session_, kUloFolder,
                  "DELETE FROM \"ULO_COMPANY_BUILDING.DB\" WHERE BUILDING_INDEX_NO > 96000");
        sql::Exec(session_, kUloFolder,
                  "DELETE FROM \"ULO_BUILDING_PARTITION.DB\" WHERE BUILDING_INDEX_NO > 96000");
        // The whole table is rewritten in the order of the list: kept rows in their former order,
        // new ones at the end. That order counts, because the next run reads by rowid and takes
        // the first match.
        sql::Exec(session_, kUloFolder, "DELETE FROM \"ULO_MC_TRANSLATION.DB\"");
        sql::ExecEach(
            session_, kUloFolder,
            "INSERT INTO \"ULO_MC_TRANSLATION.DB\" (COMPANY_INDEX_NO, BUILDING_INDEX_NO, PARTITION_INDEX_NO, "
            "DOV_SEQ_NO, MC_ACCT_SEQ_NO, TRANSLATION_SPACE) VALUES (?, ?, ?, ?, ?, ?)",
            keptTranslations);
        sql::ExecEach(session_, kUloFolder,
                      "INSERT INTO \"ULO_COMPANY_BUILDING.DB\" (COMPANY_INDEX_NO, BUILDING_INDEX_NO, "
                      "BUILDING_LABEL_STR, BUILDING_DESC_STR) VALUES (?, ?, ?, ?)",
                      companyBuildings);
        sql::ExecEach(session_, kUloFolder,
                      "INSERT INTO \"ULO_BUILDING_PARTITION.DB\" (COMPANY_INDEX_NO, BUILDING_INDEX_NO, "
                      "PARTITION_INDEX_NO, PARTITION_LABEL_STR, PARTITION_DESC_STR) VALUES (?, ?, ?, ?, ?)",
                      buildingPartitions);
        tx.Commit();
        SetLoadStatus(++progress_, "Building Parlon Tables.");
    });
}

// Works out which partitions each device serves, then makes the door rows, building partitions and
// assignments agree with that and with the companies that exist. The lists are prepared before the
// transaction, and all tables change in it together. It needs the keypad counter left by
// SetUpPartitions.
void TdmULOTables::SynchronizeWithProject() {
    SetLoadStatus(++progress_, "Clearing Keypad Partitions");
    // Partition routings by number; numbers outside 0 to 255 have no place and are reported.
    std::map<std::int64_t, db::Bytes> routings;
    for (const Row& r :
         sql::Read(session_, kUloFolder,
                   "SELECT \"PRouting ID\", \"PRouting Matrix\" FROM \"ULO_PART_ROUTING.DB\"")) {
        // A routing left out here has no matrix later, so a keypad that refers to it is treated as
        // if no bit were set.
        const std::int64_t id = Int(r[0]);
        if (id < 0 || id > 255) {
            importNotes_.push_back("Partition routing " + std::to_string(id) +
                                   ": routing numbers run from 0 to 255.");
            continue;
        }
        routings[id] = r[1].AsBytes();
    }
    // The numbers serve as the test for existing partitions, the labels for renaming building
    // partitions further down.
    std::set<std::int64_t> partitions;
    std::map<std::int64_t, std::pair<std::string, std::string>> partitionLabels;
    for (const Row& r : sql::Read(session_, kUloFolder,
                                  "SELECT PARTITION_INDEX_NO, PARTITION_LABEL_STR, PARTITION_DESC_STR FROM "
                                  "\"ULO_PARTITION.DB\"")) {
        partitions.insert(Int(r[0]));
        partitionLabels[Int(r[0])] = {Text(r[1]), Text(r[2])};
    }
    std::map<DeviceKey, std::pair<bool, std::int64_t>> keypads;  // AutoDisarmOnEntry, PLX_PROUTING
    for (const Row& r : sql::Read(session_, kUloFolder,
                                  "SELECT DOV_SEQ_NO, DEV_INDEX_NO, \"AutoDisarmOnEntry\", PLX_PROUTING FROM "
                                  "\"ULO_KEL_PLX_DTL.DB\""))
        keypads[{Int(r[0]), Int(r[1])}] = {r[2].AsBool(), Int(r[3])};
    // The door rows, read once in key order: the private partition each device's rows already use (so it
    // keeps its number), and later the rows to keep, update or delete.
    const auto doorRows =
        sql::Read(session_, kUloFolder,
                  "SELECT COMPANY_INDEX_NO, BUILDING_INDEX_NO, PARTITION_INDEX_NO, DOV_SEQ_NO, "
                  "DEV_INDEX_NO, DEV_TYPE_CD, PRIMARY_PARTITION FROM \"ULO_BUILDING_DOOR.DB\" ORDER BY "
                  "COMPANY_INDEX_NO, BUILDING_INDEX_NO, PARTITION_INDEX_NO, DOV_SEQ_NO, DEV_INDEX_NO");
    // Only private numbers, above 32000, count. The door rows come in key order and emplace keeps
    // the first, so a device with several private rows has one definite number to return to.
    std::map<DeviceKey, std::int64_t> allocatedPrivate;
    for (const Row& r : doorRows)
        if (Int(r[2]) > 32000) allocatedPrivate.emplace(DeviceKey{Int(r[3]), Int(r[4])}, Int(r[2]));
    // The same range as in the delete condition below, so the walk over doorRows, which was read
    // before that delete, can pass over the rows it removes.
    std::set<std::int64_t> knownCompanies;
    for (const Row& r : sql::Read(
             session_, kUloFolder,
             "SELECT COMPANY_INDEX_NO FROM \"ULO_COMPANY.DB\" WHERE COMPANY_INDEX_NO BETWEEN 1 AND 255"))
        knownCompanies.insert(Int(r[0]));
    struct Device {
        std::int64_t type;
        std::string label, description;
    };
    std::map<DeviceKey, Device> devices;
    const auto deviceRows =
        sql::Read(session_, kUloFolder,
                  "SELECT DOV_SEQ_NO, DEV_INDEX_NO, DEV_TYPE_CD, DEV_LABEL_STR, DEV_DESC_STR, "
                  "DEV_PARTITION_INDEX_NO FROM \"ULO_KEL_DEVICE.DB\" ORDER BY DOV_SEQ_NO, DEV_INDEX_NO");
    SetLoadStatus(progress_, "Clearing Keypad Partitions");
    load_.ShowSub(true);
    load_.SetSubMax(static_cast<int>(deviceRows.size()));
    SetLoadSubStatus(0, "Build Keypad Partitions.");

    std::vector<Row> kelPartitions, devicePartitionUpdates;
    int counter = 0;
    for (const Row& d : deviceRows) {
        const DeviceKey key{Int(d[0]), Int(d[1])};
        const std::int64_t type = Int(d[2]);
        devices[key] = {type, Text(d[3]), Text(d[4])};
        SetLoadSubStatus(++counter, "Building Device Table for:  " + Text(d[3]));
        // The partition the device belongs to. The keypad branch below may set it to 0, meaning
        // none.
        std::int64_t own = Int(d[5]);
        // Partitions already listed for this device, so that each one gets a single row in
        // ULO_KEL_PARTITION.DB.
        std::set<std::int64_t> added;
        // Adds a partition to the device. A private number gives way to the one the door rows
        // already use, and the device table is corrected to match: if SetUpPartitions gave 32050
        // but the doors hold 32012, then 32012 is written in both places.
        auto add = [&](std::int64_t p) {
            if (p > 32000) {
                auto it = allocatedPrivate.find(key);
                if (it != allocatedPrivate.end()) {
                    p = it->second;
                    devicePartitionUpdates.push_back({p, key.first, key.second});
                }
            }
            // Tested after the replacement, since two different private numbers may both turn into
            // the allocated one.
            if (!added.insert(p).second) return;
            // Primary is the device's own partition, and only when it is a shared one below 32000;
            // a private partition is listed without the flag.
            kelPartitions.push_back({key.first, key.second, p, p == own && p < 32000, type});
        };
        const auto keypad = keypads.find(key);
        if (keypad != keypads.end()) {
            // Without AutoDisarmOnEntry the keypad has no own partition, so no shared partition is
            // marked as its primary.
            own = keypad->second.first ? Int(d[5]) : 0;
            const std::int64_t routing = keypad->second.second;
            // SetUpPartitions has already given this keypad a private number, so that one is used
            // and the counter stays where it is.
            if (own > 64000) {
                add(own);
            } else {
                // With routing 1 the matrix is not consulted, so a shared own partition must be
                // added here. For other routings the loop below adds it.
                if (own > 0 && routing == 1) add(own);
                // A keypad in this branch also gets a private partition. The counter moves on even
                // when add then puts the allocated number in its place.
                add(++keypadPartitionCounter_);
            }
            // Any other routing is read from its matrix, one bit for each of 256 partitions.
            if (routing != 1) {
                const auto matrix = routings.find(routing);
                for (std::int64_t p = 1; p <= 256; ++p) {
                    // Partition p is bit (p - 1) mod 8 of byte 31 - (p - 1) div 8.
                    bool set = false;
                    if (matrix != routings.end()) {
                        // Partition 1 is bit 0 of byte 31, partition 10 is bit 1 of byte 30 and
                        // partition 256 is bit 7 of byte 0.
                        const std::size_t byte = static_cast<std::size_t>(31 - (p - 1) / 8);
                        // Bytes beyond the end of a short matrix count as not set, which the size
                        // test ensures before the byte is read.
                        set = byte < matrix->second.size() && ((matrix->second[byte] >> ((p - 1) % 8)) & 1);
                    }
                    // The own partition is taken even when its bit is not set, but neither it nor
                    // a routed one gets in unless ULO_PARTITION.DB has it.
                    if ((set || p == own) && partitions.count(p)) add(p);
                }
            }
        } else {
            // A device without a keypad detail row serves its own partition and no other.
            add(own);
        }
    }

    // One transaction holds every change from here to the commit. The reads in between see the
    // deletes already made, and the steps below depend on that.
    db::Transaction tx(session_, {UloFile("ULO_KEL_PARTITION.DB"), UloFile("ULO_KEL_DEVICE.DB"),
                                  UloFile("ULO_BUILDING_DOOR.DB"), UloFile("ULO_BUILDING_PARTITION.DB"),
                                  UloFile("ULO_COMPANY_BUILDING.DB"), UloFile("ULO_ASSIGNED.DB"),
                                  UloFile("ULO_COMPANY.DB"), UloFile("ULO_PARTITION.DB")});
    sql::Exec(session_, kUloFolder, "DELETE FROM \"ULO_KEL_PARTITION.DB\"");
    sql::ExecEach(session_, kUloFolder,
                  "INSERT INTO \"ULO_KEL_PARTITION.DB\" (DOV_SEQ_NO, DEV_INDEX_NO, DEV_PARTITION_INDEX_NO, "
                  "DEV_PRIMARY_PARTITION, DEV_TYPE_CD) VALUES (?, ?, ?, ?, ?)",
                  kelPartitions);
    sql::ExecEach(session_, kUloFolder,
                  "UPDATE \"ULO_KEL_DEVICE.DB\" SET DEV_PARTITION_INDEX_NO = ? WHERE DOV_SEQ_NO = ? AND "
                  "DEV_INDEX_NO = ?",
                  devicePartitionUpdates);

    SetLoadStatus(progress_ += 4, "Removing Unused Companies.");
    // Shared by three deletes. The range test in the subquery also keeps NULL out of its result; a
    // single NULL there would stop NOT IN from matching anything.
    const std::string notACompany =
        " WHERE COMPANY_INDEX_NO IS NULL OR COMPANY_INDEX_NO NOT IN (SELECT COMPANY_INDEX_NO FROM "
        "\"ULO_COMPANY.DB\" "
        "WHERE COMPANY_INDEX_NO BETWEEN 1 AND 255)";
    sql::Exec(session_, kUloFolder, "DELETE FROM \"ULO_BUILDING_DOOR.DB\"" + notACompany);
    SetLoadStatus(++progress_, "Removing Unused Building Partitions.");
    sql::Exec(session_, kUloFolder, "DELETE FROM \"ULO_BUILDING_PARTITION.DB\"" + notACompany);
    SetLoadStatus(++progress_, "Removing Unused Buildings.");
    sql::Exec(session_, kUloFolder, "DELETE FROM \"ULO_COMPANY_BUILDING.DB\"" + notACompany);
    SetLoadStatus(progress_, "Removing Unused Assignments.");
    // Assignments refer to the company by label and not by number. ImportCompanies has already
    // written the new labels, so assignments under a company's former label go as well.
    sql::Exec(
        session_, kUloFolder,
        "DELETE FROM \"ULO_ASSIGNED.DB\" WHERE COMPANY_LABEL_STR IS NULL OR COMPANY_LABEL_STR NOT IN (SELECT "
        "COMPANY_LABEL_STR FROM \"ULO_COMPANY.DB\" WHERE COMPANY_LABEL_STR IS NOT NULL)");
    SetLoadStatus(++progress_, "Removing Unused Partitions.");
    // Limited to shared partitions: private device numbers and dialer partitions are not in
    // ULO_PARTITION.DB and would otherwise all be deleted.
    sql::Exec(
        session_, kUloFolder,
        "DELETE FROM \"ULO_BUILDING_PARTITION.DB\" WHERE PARTITION_INDEX_NO <= 31999 AND PARTITION_INDEX_NO "
        "NOT IN (SELECT PARTITION_INDEX_NO FROM \"ULO_PARTITION.DB\" WHERE PARTITION_INDEX_NO IS NOT NULL)");

    SetLoadStatus(progress_, "Removing Unused Devices.");
    std::set<std::tuple<std::int64_t, std::int64_t, std::int64_t>> served;
    // The device and partition pairs now in force, with the private numbers already replaced, so
    // an allocated device is found under the number its door rows hold.
    for (const Row& p : kelPartitions) served.emplace(Int(p[0]), Int(p[1]), Int(p[2]));
    // Read after the deletes above, so it holds just the building partitions that remain.
    std::set<std::tuple<std::int64_t, std::int64_t, std::int64_t>> buildingPartitions;
    // The first building of each company and partition, as a filter on both would find it.
    std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t> partitionBuilding;
    for (const Row& r :
         sql::Read(session_, kUloFolder,
                   "SELECT COMPANY_INDEX_NO, BUILDING_INDEX_NO, PARTITION_INDEX_NO FROM "
                   "\"ULO_BUILDING_PARTITION.DB\" ORDER BY COMPANY_INDEX_NO, BUILDING_INDEX_NO, "
                   "PARTITION_INDEX_NO")) {
        buildingPartitions.emplace(Int(r[0]), Int(r[1]), Int(r[2]));
        // The rows come in company and building order and emplace keeps the first, so the lowest
        // building wins when a company has the partition in several.
        partitionBuilding.emplace(std::make_pair(Int(r[0]), Int(r[2])), Int(r[1]));
    }
    std::vector<Row> deleteDoors, deletePartitions;
    // The kept door rows with their device type and primary-partition flag, so only changes are written.
    std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t>,
             std::pair<db::Value, db::Value>>
        doors;
    // Taken by value because a row to be deleted is shortened and moved, while doorRows itself is
    // constant.
    for (Row r : doorRows) {
        // The rows of removed companies went above.
        if (r[0].IsNull() || !knownCompanies.count(Int(r[0]))) continue;
        const std::int64_t company = Int(r[0]), building = Int(r[1]), partition = Int(r[2]);
        bool keep = false;
        // A row stays when the device still serves the partition and the building partition still
        // exists. If a private partition is no longer served, its building partition goes too; a
        // shared one stays, since other devices may use it.
        if (served.count({Int(r[3]), Int(r[4]), partition})) {
            keep = buildingPartitions.count({company, building, partition}) > 0;
        } else if (partition > 32000) {
            deletePartitions.push_back({company, building, partition});
        }
        if (keep) {
            doors.emplace(std::make_tuple(company, building, partition, Int(r[3]), Int(r[4])),
                          std::make_pair(r[5], r[6]));
        } else {
            // The first five columns are the key of the row, in the order the delete statement
            // binds them.
            r.resize(5);
            deleteDoors.push_back(std::move(r));
        }
    }
    sql::ExecEach(
        session_, kUloFolder,
        "DELETE FROM \"ULO_BUILDING_PARTITION.DB\" WHERE COMPANY_INDEX_NO = ? AND BUILDING_INDEX_NO = ? AND "
        "PARTITION_INDEX_NO = ?",
        deletePartitions);
    // Makes the same removals in the two maps, so that no new door is added to a building
    // partition just deleted. The lookup entry is dropped only if it points to this very building.
    for (const Row& p : deletePartitions) {
        buildingPartitions.erase({Int(p[0]), Int(p[1]), Int(p[2])});
        auto it = partitionBuilding.find({Int(p[0]), Int(p[2])});
        if (it != partitionBuilding.end() && it->second == Int(p[1])) partitionBuilding.erase(it);
    }
    sql::ExecEach(
        session_, kUloFolder,
        "DELETE FROM \"ULO_BUILDING_DOOR.DB\" WHERE COMPANY_INDEX_NO = ? AND BUILDING_INDEX_NO = ? AND "
        "PARTITION_INDEX_NO = ? AND DOV_SEQ_NO = ? AND DEV_INDEX_NO = ?",
        deleteDoors);
    // A building partition removed above may have hidden a later building of the same company and partition.
    for (const auto& [company, building, partition] : buildingPartitions)
        partitionBuilding.emplace(std::make_pair(company, partition), building);

    SetLoadStatus(++progress_, "Updating and Adding");
    load_.SetSubMax(static_cast<int>(kelPartitions.size()));
    SetLoadSubStatus(0, "Updating Devices.");
    // Labels, flags and new doors are handled only when at least one door row was kept; an
    // allocation without any door is left without doors.
    if (!doors.empty()) {
        std::vector<std::int64_t> companies;
        for (const Row& r :
             sql::Read(session_, kUloFolder,
                       "SELECT COMPANY_INDEX_NO FROM \"ULO_COMPANY.DB\" ORDER BY COMPANY_INDEX_NO"))
            companies.push_back(Int(r[0]));
        // Taken from ULO_INFO.DB, not from the context flag ImportCompanies may clear. It decides
        // whether new doors start with quantities.
        const bool single = SingleCompanyInfo();
        // Each building partition is relabelled once, with the last label the walk gives it.
        std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, std::pair<std::string, std::string>>
            labels;
        std::vector<Row> updates, inserts;
        int number = 0;
        for (const Row& kp : kelPartitions) {
            ++number;
            SetLoadSubStatus(number, "Updating Device Names.  " + std::to_string(number));
            const DeviceKey key{Int(kp[0]), Int(kp[1])};
            const std::int64_t p = Int(kp[2]);
            const bool primary = kp[3].AsBool();
            const std::int64_t type = Int(kp[4]);
            // The entry is there for each row, since devices was filled in the same loop that made
            // kelPartitions.
            const Device& device = devices[key];
            for (std::int64_t company : companies) {
                // A company gets a door only for a partition one of its buildings already has.
                // Partitions are not given to companies here.
                const auto holder = partitionBuilding.find({company, p});
                if (holder == partitionBuilding.end()) continue;
                const std::int64_t building = holder->second;
                // A shared partition is named after its row in ULO_PARTITION.DB, already cut to
                // size when imported. A private one takes the name of its device, which has to be
                // cut here.
                if (p < 32000)
                    labels[{company, building, p}] = partitionLabels[p];
                else
                    labels[{company, building, p}] = {Fit(device.label, 40), Fit(device.description, 42)};
                const auto door = doors.find({company, building, p, key.first, key.second});
                if (door != doors.end()) {
                    // Only a different device type or primary flag leads to a write; quantities
                    // and the other columns of an existing door are not touched.
                    if (door->second.first != db::Value(type) || door->second.second != db::Value(primary)) {
                        updates.push_back({type, primary, company, building, p, key.first, key.second});
                        // The map follows the pending change, so a later look at the same door
                        // compares with what will be written.
                        door->second = {type, primary};
                    }
                } else {
                    inserts.push_back(
                        NewDoorRow(company, building, p, key.first, key.second, type, primary, single));
                    // Records the new door at once, so that the same key met again is found and
                    // not inserted twice.
                    doors.emplace(std::make_tuple(company, building, p, key.first, key.second),
                                  std::make_pair(db::Value(type), db::Value(primary)));
                }
            }
        }
        // The labels lead and the key follows, in the order of the placeholders in the next
        // statement.
        std::vector<Row> relabels;
        for (const auto& [k, l] : labels)
            relabels.push_back({l.first, l.second, std::get<0>(k), std::get<1>(k), std::get<2>(k)});
        sql::ExecEach(
            session_, kUloFolder,
            "UPDATE \"ULO_BUILDING_PARTITION.DB\" SET PARTITION_LABEL_STR = ?, PARTITION_DESC_STR = ? WHERE "
            "COMPANY_INDEX_NO = ? AND BUILDING_INDEX_NO = ? AND PARTITION_INDEX_NO = ?",
            relabels);
        sql::ExecEach(
            session_, kUloFolder,
            "UPDATE \"ULO_BUILDING_DOOR.DB\" SET DEV_TYPE_CD = ?, PRIMARY_PARTITION = ? WHERE "
            "COMPANY_INDEX_NO = ? AND BUILDING_INDEX_NO = ? AND PARTITION_INDEX_NO = ? AND DOV_SEQ_NO = ? "
            "AND DEV_INDEX_NO = ?",
            updates);
        sql::ExecEach(
            session_, kUloFolder,
            InsertStatement("ULO_BUILDING_DOOR.DB", AllocationTableDef("ULO_BUILDING_DOOR.DB").fields),
            inserts);
    }
    // Until here nothing is final: an error in any earlier statement leaves all the tables named
    // for this transaction as they were.
    tx.Commit();
    SetLoadSubStatus(static_cast<int>(kelPartitions.size()), "Updating Devices Complete.");
    load_.ShowSub(false);
}

// True only when ULO_INFO.DB has a row and its first one is set; an empty table counts as a
// project with several companies.
bool TdmULOTables::SingleCompanyInfo() {
    const auto rows = sql::Read(session_, kUloFolder, "SELECT SINGLE_COMPANY FROM \"ULO_INFO.DB\"");
    return !rows.empty() && rows[0][0].AsBool();
}

std::int64_t TdmULOTables::CompanyCount() {
    // A count returns one row even for an empty table, so the first cell can be read without a
    // test.
    return Int(sql::Read(session_, kUloFolder, "SELECT count(*) FROM \"ULO_COMPANY.DB\"")[0][0]);
}

}  // namespace qor::resources
