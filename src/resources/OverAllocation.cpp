// The over-allocation checks: device totals against their limits, primary companies of the card readers,
// and the dialer modules' translation space, collected in ULO_OVER.DB.
#include <map>
#include <set>
#include <tuple>

#include "platform/db/Schema.h"
#include "platform/log/Log.h"
#include "platform/ui/Prompt.h"
#include "resources/SelectionLists.h"
#include "resources/UloSql.h"
#include "resources/UloTables.h"

namespace qor::resources {

using sql::Int;
using sql::Row;
using sql::Text;

namespace {

using DeviceKey = std::pair<std::int64_t, std::int64_t>;

// The door columns the checks read, in this order.
constexpr const char* kDoorColumns =
    "COMPANY_INDEX_NO, BUILDING_INDEX_NO, PARTITION_INDEX_NO, DOV_SEQ_NO, DEV_INDEX_NO, DEV_TYPE_CD, "
    "CARDHOLDER_QTY, "
    "SCHEDULE_QTY, HOLIDAY_QTY, ACCESS_LEVEL, PRIMARY_COMPANY, MANUAL_UPDATE, PLAVEX_PRIVILEGES, "
    "PRIMARY_PARTITION";
// The same columns of the door table named "d" in a join.
constexpr const char* kDoorColumnsOfD =
    "d.COMPANY_INDEX_NO, d.BUILDING_INDEX_NO, d.PARTITION_INDEX_NO, d.DOV_SEQ_NO, d.DEV_INDEX_NO, "
    "d.DEV_TYPE_CD, d.CARDHOLDER_QTY, d.SCHEDULE_QTY, d.HOLIDAY_QTY, d.ACCESS_LEVEL, d.PRIMARY_COMPANY, "
    "d.MANUAL_UPDATE, d.PLAVEX_PRIVILEGES, d.PRIMARY_PARTITION";
// Positions in a row read with kDoorColumns or kDoorColumnsOfD, and also the first 14 parameters
// of kInsertOver. Adding or moving a column means changing the enum, both lists and the insert
// together, or values land silently in the wrong column.
enum DoorColumn {
    kCompany,
    kBuilding,
    kPartition,
    kDov,
    kIndex,
    kType,
    kCardholders,
    kSchedules,
    kHolidays,
    kAccess,
    kPrimary,
    kManual,
    kPrivileges,
    kPrimaryPartition
};
// The order is more than cosmetic: AssignPrimaryCompanies takes the first suitable row, so the
// lowest company, building and partition numbers win.
constexpr const char* kDoorOrder =
    " ORDER BY COMPANY_INDEX_NO, BUILDING_INDEX_NO, PARTITION_INDEX_NO, DOV_SEQ_NO, DEV_INDEX_NO";

// Takes 22 values: the 14 door columns in DoorColumn order, three labels, four over-allocation
// flags and the primary-company flag. OverInsertRow builds them in this order.
constexpr const char* kInsertOver =
    "INSERT INTO \"ULO_OVER.DB\" (COMPANY_INDEX_NO, BUILDING_INDEX_NO, PARTITION_INDEX_NO, DOV_SEQ_NO, "
    "DEV_INDEX_NO, "
    "DEV_TYPE_CD, CARDHOLDER_QTY, SCHEDULE_QTY, HOLIDAY_QTY, ACCESS_LEVEL, PRIMARY_COMPANY, MANUAL_UPDATE, "
    "PLAVEX_PRIVILEGES, PRIMARY_PARTITION, BUILDING_LABEL_STR, DEV_LABEL_STR, DEV_DESC_STR, CARDHOLDER_OVER, "
    "SCHEDULE_OVER, HOLIDAY_OVER, ACCESS_OVER, NO_PRI_COMPANY) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
    "?, ?, ?, ?, "
    "?, ?, ?, ?, ?, ?)";

// The card readers none of whose door rows holds the primary company.
constexpr const char* kReadersWithoutPrimary =
    "SELECT A.DOV_SEQ_NO, A.DEV_INDEX_NO FROM \"ULO_KEL_DEVICE.DB\" A WHERE A.DEV_TYPE_CD IN (4,5) AND NOT "
    "EXISTS (SELECT 1 FROM \"ULO_BUILDING_DOOR.DB\" B WHERE B.DOV_SEQ_NO = A.DOV_SEQ_NO AND B.DEV_INDEX_NO = "
    "A.DEV_INDEX_NO AND B.PRIMARY_COMPANY = 1)";

// The door rows of those readers in the key's order, the columns of kDoorColumns: the primary-company
// steps look at no other device's rows.
std::vector<Row> DoorsOfReadersWithoutPrimary(db::Session& session) {
    // Module and index are compared as a pair, since an index by itself does not identify a
    // device. A reader without any door rows is found by kReadersWithoutPrimary but yields nothing
    // here.
    return sql::Read(session, kUloFolder,
                     std::string("SELECT ") + kDoorColumns +
                         " FROM \"ULO_BUILDING_DOOR.DB\" WHERE (DOV_SEQ_NO, DEV_INDEX_NO) IN (" +
                         kReadersWithoutPrimary + ")" + kDoorOrder);
}

// Which totals of one device went above their limits. CheckDoorAllocations lists a device when at
// least one is set.
struct OverFlags {
    bool cardholders = false, schedules = false, holidays = false, access = false;
    bool Any() const { return cardholders || schedules || holidays || access; }
};

// The labels an over-allocation row shows beside the door row's values.
struct Labels {
    std::map<std::int64_t, std::string> buildings;
    std::map<DeviceKey, std::pair<std::string, std::string>> devices;
};

// Reads both label tables whole, so callers with many rows call it once and pass the result on to
// OverInsertRow.
Labels ReadLabels(db::Session& session) {
    Labels l;
    for (const Row& r : sql::Read(session, kUloFolder,
                                  "SELECT BUILDING_INDEX_NO, BUILDING_LABEL_STR FROM \"ULO_BUILDING.DB\""))
        l.buildings.emplace(Int(r[0]), Text(r[1]));
    // A device without a label is named by its place, in the correction screen as in the lists.
    const DeviceNames names(session);
    for (const Row& r :
         sql::Read(session, kUloFolder,
                   "SELECT DOV_SEQ_NO, DEV_INDEX_NO, DEV_LABEL_STR, DEV_DESC_STR FROM \"ULO_KEL_DEVICE.DB\""))
        l.devices[{Int(r[0]), Int(r[1])}] = {names.Name(Text(r[2]), Int(r[0]), Int(r[1])), Text(r[3])};
    return l;
}

// `door` must hold exactly the 14 columns of DoorColumn, because the labels and flags are appended
// behind them by position. A building or device missing from the label tables gets empty texts, so
// its row is still listed.
Row OverInsertRow(const Row& door, const Labels& labels, const OverFlags& flags, bool noPrimary) {
    Row row(door.begin(), door.end());
    const auto building = labels.buildings.find(Int(door[kBuilding]));
    const auto device = labels.devices.find({Int(door[kDov]), Int(door[kIndex])});
    row.push_back(building == labels.buildings.end() ? std::string() : building->second);
    row.push_back(device == labels.devices.end() ? std::string() : device->second.first);
    row.push_back(device == labels.devices.end() ? std::string() : device->second.second);
    // The order matches the last five columns of kInsertOver.
    for (bool f : {flags.cardholders, flags.schedules, flags.holidays, flags.access, noPrimary})
        row.push_back(f);
    return row;
}

}  // namespace

void TdmULOTables::ClearOverAllocations() {
    // Emptied in place: a table the correction screen has open stays usable.
    sql::Exec(session_, kUloFolder, "DELETE FROM \"ULO_OVER.DB\"");
}

// Adds up the quantities of each device over its door rows and writes one row per device above a
// limit. That row holds the device and its flags but no company, which is how FillOverAllocations
// recognises the rows it has to expand. Since the list is emptied first, this has to run before
// the steps that add to it.
void TdmULOTables::CheckDoorAllocations() {
    // The list is emptied and refilled as one change.
    sql::StepTransaction tx(session_, {UloFile("ULO_OVER.DB")});
    ClearOverAllocations();
    // A single company gets no check, but the commit is still needed so that the emptied list
    // stands.
    if (ctx_.singleCompany) {
        tx.Commit();
        return;
    }
    // The loop below depends on this order: the rows of a device must be adjacent, and within a
    // keypad display those of a company too.
    const auto rows =
        sql::Read(session_, kUloFolder,
                  "SELECT DOV_SEQ_NO, DEV_INDEX_NO, DEV_TYPE_CD, COMPANY_INDEX_NO, CARDHOLDER_QTY, "
                  "SCHEDULE_QTY, HOLIDAY_QTY, ACCESS_LEVEL FROM \"ULO_BUILDING_DOOR.DB\" ORDER BY "
                  "DOV_SEQ_NO, DEV_INDEX_NO, DEV_TYPE_CD, COMPANY_INDEX_NO");
    std::vector<Row> over;
    std::size_t i = 0;
    while (i < rows.size()) {
        const std::int64_t dov = Int(rows[i][0]), index = Int(rows[i][1]);
        std::int64_t cardholders = 0, schedules = 0, holidays = 0, access = 0;
        OverFlags flags;
        // Consumes all rows of one device. The totals are tested after each row and a flag once
        // set stays set. Rows of types other than the three named here add nothing.
        while (i < rows.size() && Int(rows[i][0]) == dov && Int(rows[i][1]) == index) {
            const Row& r = rows[i];
            const std::int64_t type = Int(r[2]);
            if (type == kVyro || type == kVyroXm) {
                cardholders += Int(r[4]);
                schedules += Int(r[5]);
                holidays += Int(r[6]);
                access += Int(r[7]);
                // The limit follows the reader's type; a total exactly at the limit is still
                // allowed.
                if (cardholders > (type == kVyro ? kVyroCardholders : kVyroXmCardholders))
                    flags.cardholders = true;
                if (schedules > kDeviceLimit) flags.schedules = true;
                if (holidays > kDeviceLimit) flags.holidays = true;
                if (access > kDeviceLimit) flags.access = true;
            } else if (type == kKeypad) {
                // A keypad display's cardholders count once per company, whatever its partitions.
                cardholders += Int(r[4]);
                if (cardholders > kKeypadCardholders) flags.cardholders = true;
                const std::int64_t company = Int(r[3]);
                // Skips the company's further rows, stopping on the last so that the ++i below
                // moves to the next company. With quantities 100 and 100 for company 1 and 50 for
                // company 2, the total is 150, not 250.
                while (i + 1 < rows.size() && Int(rows[i + 1][0]) == dov && Int(rows[i + 1][1]) == index &&
                       Int(rows[i + 1][3]) == company)
                    ++i;
            }
            ++i;
        }
        if (flags.Any())
            over.push_back({dov, index, flags.cardholders, flags.schedules, flags.holidays, flags.access});
    }
    // One commit for the whole list, not one for each device flagged.
    sql::ExecEach(session_, kUloFolder,
                  "INSERT INTO \"ULO_OVER.DB\" (DOV_SEQ_NO, DEV_INDEX_NO, CARDHOLDER_OVER, SCHEDULE_OVER, "
                  "HOLIDAY_OVER, ACCESS_OVER) VALUES (?, ?, ?, ?, ?, ?)",
                  over);
    tx.Commit();
}

// Needs the flags-only rows of CheckDoorAllocations and should run before CheckPrimaryCompanies:
// the expanded rows are written without the primary-company mark, so a mark set on a flags-only
// row would be lost with it.
void TdmULOTables::FillOverAllocations() {
    // Every door row of a flagged device becomes a row of the list with the device's flags and labels (a
    // keypad display once per company: its first row by building and partition); the device's flags-only
    // row (no company) then goes, unless the device has no door rows to show. One read of the flagged
    // devices' door rows, one prepared insert, one commit: the keypad rule is kept in a set, not asked of
    // the door table again for every row.
    sql::StepTransaction tx(session_, {UloFile("ULO_OVER.DB"), UloFile("ULO_BUILDING_DOOR.DB"),
                                       UloFile("ULO_BUILDING.DB"), UloFile("ULO_KEL_DEVICE.DB")});
    // The null test on the list's company picks the flags-only rows, so devices already expanded
    // are not expanded twice. The sort decides which row of a keypad display comes first for a
    // company.
    const auto doors = sql::Read(
        session_, kUloFolder,
        std::string("SELECT ") + kDoorColumnsOfD +
            ", o.CARDHOLDER_OVER, o.SCHEDULE_OVER, o.HOLIDAY_OVER, o.ACCESS_OVER FROM \"ULO_OVER.DB\" o JOIN "
            "\"ULO_BUILDING_DOOR.DB\" d ON d.DOV_SEQ_NO = o.DOV_SEQ_NO AND d.DEV_INDEX_NO = o.DEV_INDEX_NO "
            "WHERE o.COMPANY_INDEX_NO IS NULL AND d.COMPANY_INDEX_NO IS NOT NULL ORDER BY "
            "d.COMPANY_INDEX_NO, "
            "d.BUILDING_INDEX_NO, d.PARTITION_INDEX_NO, d.DOV_SEQ_NO, d.DEV_INDEX_NO");
    if (!doors.empty()) {
        const Labels labels = ReadLabels(session_);
        std::set<std::tuple<std::int64_t, std::int64_t, std::int64_t>> keypadCompanies;
        std::vector<Row> inserts;
        inserts.reserve(doors.size());
        // The door columns take positions 0 to 13, so the four flags of the join start at 14.
        constexpr std::size_t kFlags = kPrimaryPartition + 1;
        for (const Row& r : doors) {
            // The insertion fails when this display and company were met before. A display where
            // company 5 has partitions 1 and 2 thus gets one row, that of partition 1 if both are
            // in the same building.
            if (Int(r[kType]) == kKeypad &&
                !keypadCompanies.emplace(Int(r[kDov]), Int(r[kIndex]), Int(r[kCompany])).second)
                continue;
            const OverFlags flags{db::BoolOr(r[kFlags]), db::BoolOr(r[kFlags + 1]), db::BoolOr(r[kFlags + 2]),
                                  db::BoolOr(r[kFlags + 3])};
            // The joined flags are cut off first; OverInsertRow copies the whole row it is given,
            // and four extra values would shift the labels and flags behind them.
            inserts.push_back(OverInsertRow(Row(r.begin(), r.begin() + kFlags), labels, flags, false));
        }
        sql::ExecEach(session_, kUloFolder, kInsertOver, inserts);
    }
    // Must follow the inserts, since it removes a flags-only row when a row with a company exists
    // for the same device.
    sql::Exec(
        session_, kUloFolder,
        "DELETE FROM \"ULO_OVER.DB\" WHERE COMPANY_INDEX_NO IS NULL AND EXISTS (SELECT 1 FROM "
        "\"ULO_OVER.DB\" "
        "x WHERE x.DOV_SEQ_NO = \"ULO_OVER.DB\".DOV_SEQ_NO AND x.DEV_INDEX_NO = \"ULO_OVER.DB\".DEV_INDEX_NO "
        "AND x.COMPANY_INDEX_NO IS NOT NULL)");
    tx.Commit();
}

// Returns the card readers, by module and index, for which no door row is marked as primary,
// including readers that have no door rows while others do.
std::vector<std::pair<std::int64_t, std::int64_t>> TdmULOTables::ReadersWithoutPrimaryCompany() {
    // Readers are told apart by their module and index, never by their labels, which two may share.
    std::vector<DeviceKey> readers;
    // With an empty door table every reader would count as lacking a primary company, so nothing
    // is reported then.
    const auto doorCount = sql::Read(session_, kUloFolder, "SELECT count(*) FROM \"ULO_BUILDING_DOOR.DB\"");
    if (Int(doorCount[0][0]) == 0) return readers;
    for (const Row& r :
         sql::Read(session_, kUloFolder,
                   std::string(kReadersWithoutPrimary) + " ORDER BY A.DOV_SEQ_NO, A.DEV_INDEX_NO"))
        readers.emplace_back(Int(r[0]), Int(r[1]));
    return readers;
}

// Gives each reader without a primary company the first door row, in key order, whose cardholder
// quantity reaches the threshold for its type. If company 1 is below the threshold and companies 2
// and 3 reach it, company 2 becomes primary. A reader whose rows are all below stays without one
// and is left for CheckPrimaryCompanies to report.
void TdmULOTables::AssignPrimaryCompanies() {
    const auto readers = ReadersWithoutPrimaryCompany();
    if (readers.empty()) return;
    std::map<DeviceKey, std::int64_t> types;
    for (const Row& r : sql::Read(session_, kUloFolder,
                                  "SELECT DOV_SEQ_NO, DEV_INDEX_NO, DEV_TYPE_CD FROM \"ULO_KEL_DEVICE.DB\""))
        types[{Int(r[0]), Int(r[1])}] = Int(r[2]);
    // Holds at most one row per reader, so that no reader ends up with two primary companies from
    // this step.
    std::map<DeviceKey, Row> firstAtThreshold;
    const std::set<DeviceKey> wanted(readers.begin(), readers.end());
    for (const Row& door : DoorsOfReadersWithoutPrimary(session_)) {
        const DeviceKey key{Int(door[kDov]), Int(door[kIndex])};
        // The door rows come from a second query, so they are held to the readers found by the
        // first.
        if (!wanted.count(key) || firstAtThreshold.count(key)) continue;
        const std::int64_t threshold = types[key] == kVyro ? kVyroPrimaryThreshold : kOtherPrimaryThreshold;
        // The row kept is the full key in the order of the UPDATE's placeholders; with fewer
        // parts, several door rows could be marked.
        if (Int(door[kCardholders]) >= threshold)
            firstAtThreshold.emplace(
                key, Row{door[kCompany], door[kBuilding], door[kPartition], door[kDov], door[kIndex]});
    }
    std::vector<Row> updates;
    for (auto& [key, row] : firstAtThreshold) updates.push_back(row);
    sql::StepTransaction tx(session_, {UloFile("ULO_BUILDING_DOOR.DB")});
    sql::ExecEach(session_, kUloFolder,
                  "UPDATE \"ULO_BUILDING_DOOR.DB\" SET PRIMARY_COMPANY = 1 WHERE COMPANY_INDEX_NO = ? AND "
                  "BUILDING_INDEX_NO = ? AND PARTITION_INDEX_NO = ? AND DOV_SEQ_NO = ? AND DEV_INDEX_NO = ?",
                  updates);
    tx.Commit();
}

// `door` must hold the columns of kDoorColumns in their order. The label tables are read again on
// every call, so this suits single rows rather than long lists. The over-allocation flags are all
// written as unset.
void TdmULOTables::AddOverAllocationRow(const std::vector<db::Value>& door, bool noPrimaryCompany) {
    const Labels labels = ReadLabels(session_);
    sql::Exec(session_, kUloFolder, kInsertOver, OverInsertRow(door, labels, {}, noPrimaryCompany));
}

// Adds the readers without a primary company to the over-allocation list, beside what the door
// checks left there. It does not empty the list, and ctx_.noPrimaryCompany tells the caller
// whether such readers were found.
void TdmULOTables::CheckPrimaryCompanies() {
    if (ctx_.singleCompany || CompanyCount() == 1) {
        // With one company there is no choice to make, so it is primary on the door rows directly.
        // IS NOT also takes rows whose type is null, which a plain <> would pass over.
        sql::Exec(session_, kUloFolder,
                  "UPDATE \"ULO_BUILDING_DOOR.DB\" SET PRIMARY_COMPANY = 1 WHERE DEV_TYPE_CD IS NOT 6");
        return;
    }
    // Cleared before the search, so the early return leaves no result of an earlier run behind.
    ctx_.noPrimaryCompany = false;
    const auto readers = ReadersWithoutPrimaryCompany();
    if (readers.empty()) return;
    ctx_.noPrimaryCompany = true;
    // Devices already in the list for an over-allocation. They get the mark on their existing
    // rows; inserting their door rows again would show them twice.
    std::set<DeviceKey> listed;
    for (const Row& r :
         sql::Read(session_, kUloFolder, "SELECT DOV_SEQ_NO, DEV_INDEX_NO FROM \"ULO_OVER.DB\""))
        listed.emplace(Int(r[0]), Int(r[1]));
    const std::set<DeviceKey> wanted(readers.begin(), readers.end());
    const Labels labels = ReadLabels(session_);
    std::vector<Row> inserts, marks;
    for (const DeviceKey& key : readers)
        if (listed.count(key)) marks.push_back({key.first, key.second});
    // A reader not listed yet comes in with all its door rows, so the correction screen can offer
    // each company. One without door rows adds nothing, though the context flag is set for it.
    for (const Row& door : DoorsOfReadersWithoutPrimary(session_)) {
        const DeviceKey key{Int(door[kDov]), Int(door[kIndex])};
        if (wanted.count(key) && !listed.count(key)) inserts.push_back(OverInsertRow(door, labels, {}, true));
    }
    sql::StepTransaction tx(session_, {UloFile("ULO_OVER.DB")});
    sql::ExecEach(session_, kUloFolder, kInsertOver, inserts);
    sql::ExecEach(session_, kUloFolder,
                  "UPDATE \"ULO_OVER.DB\" SET NO_PRI_COMPANY = 1 WHERE DOV_SEQ_NO = ? AND DEV_INDEX_NO = ?",
                  marks);
    tx.Commit();
}

// Adds up the translation space of each dialer module. In quiet mode it opens no dialog and
// returns true when a module is above the limit; otherwise it offers the correction and returns
// false, whatever the answer. The over-allocation list is emptied either way, so results of the
// door checks do not survive this call.
bool TdmULOTables::CheckTranslationSpace(bool quiet, const TranslationCorrection& correct) {
    ClearOverAllocations();
    const auto modules = sql::Read(
        session_, kUloFolder, "SELECT DOV_SEQ_NO FROM \"ULO_MC_DOV_SEQ.DB\" ORDER BY CABINET_NO, SLOT_NO");
    // Read in stored order, because eachCompany compares neighbouring rows.
    const auto translations =
        sql::Read(session_, kUloFolder,
                  "SELECT COMPANY_INDEX_NO, BUILDING_INDEX_NO, DOV_SEQ_NO, TRANSLATION_SPACE FROM "
                  "\"ULO_MC_TRANSLATION.DB\" ORDER BY rowid");
    // One value per company: rows of the same company and module that follow each other count once.
    auto eachCompany = [&](std::int64_t dov, const std::function<void(const Row&)>& visit) {
        for (std::size_t i = 0; i < translations.size(); ++i) {
            if (Int(translations[i][2]) != dov) continue;
            visit(translations[i]);
            const std::int64_t company = Int(translations[i][0]);
            while (i + 1 < translations.size() && Int(translations[i + 1][0]) == company &&
                   Int(translations[i + 1][2]) == dov)
                ++i;
        }
    };
    std::vector<std::int64_t> over;
    for (const Row& m : modules) {
        // At most 256 modules are collected; the rest are not examined.
        if (over.size() >= 256) break;
        std::int64_t sum = 0;
        eachCompany(Int(m[0]), [&](const Row& t) { sum += Int(t[3]); });
        if (sum > kTranslationLimit) over.push_back(Int(m[0]));
    }
    const bool result = quiet && !over.empty();
    if (quiet || over.empty()) return result;

    std::vector<TranslationScratchRow> scratch;
    for (std::int64_t dov : over)
        eachCompany(dov, [&](const Row& t) { scratch.push_back({Int(t[0]), Int(t[1]), dov, Int(t[3])}); });
    // The translation space travels in the cardholder column, and partition and device index stay
    // null, which the clean-up below uses to tell these rows from real ones.
    std::vector<Row> rows;
    for (const auto& s : scratch) rows.push_back({s.company, s.building, s.dovSeqNo, s.translationSpace});
    // The scratch rows stand in the door table only while the correction is open, and go on every path.
    const std::string scratchRows =
        "DELETE FROM \"ULO_BUILDING_DOOR.DB\" WHERE PARTITION_INDEX_NO IS NULL AND DEV_INDEX_NO IS NULL AND "
        "BUILDING_INDEX_NO > 96000 AND BUILDING_INDEX_NO < 97000";
    // Inserted before the prompt, so from here on each way out has to run the clean-up statement.
    sql::ExecEach(session_, kUloFolder,
                  "INSERT INTO \"ULO_BUILDING_DOOR.DB\" (COMPANY_INDEX_NO, BUILDING_INDEX_NO, DOV_SEQ_NO, "
                  "CARDHOLDER_QTY) VALUES (?, ?, ?, ?)",
                  rows);
    try {
        const auto answer = ui::Prompt().MessageDlg(
            "Parlon Translation Space over allocationed.\rPress OK to make corrections.",
            ui::MsgKind::Warning, ui::MsgButton::OKCancel);
        // The correction may be an empty function, which counts as declined. It must also return
        // true before anything is written.
        if (answer == ui::ModalResult::OK && correct && correct(scratch)) {
            std::vector<Row> writes;
            // Built after the correction has run, from the values then in `scratch`, in the order
            // of the UPDATE's placeholders. The update reaches all rows of a company on a module,
            // so its repeated rows get the same value.
            for (const auto& s : scratch) writes.push_back({s.translationSpace, s.dovSeqNo, s.company});
            // One transaction over both tables: the corrected spaces are stored and the scratch
            // rows removed together.
            db::Transaction tx(session_, {UloFile("ULO_MC_TRANSLATION.DB"), UloFile("ULO_BUILDING_DOOR.DB")});
            sql::ExecEach(
                session_, kUloFolder,
                "UPDATE \"ULO_MC_TRANSLATION.DB\" SET TRANSLATION_SPACE = ? WHERE DOV_SEQ_NO = ? AND "
                "COMPANY_INDEX_NO = ?",
                writes);
            sql::Exec(session_, kUloFolder, scratchRows);
            tx.Commit();
        } else {
            sql::Exec(session_, kUloFolder, scratchRows);
        }
    } catch (...) {
        // A clean-up that fails is only logged, so that the caller receives the first error and
        // not this one. The transaction above has already been destroyed when this runs.
        try {
            sql::Exec(session_, kUloFolder, scratchRows);
        } catch (const std::exception& e) {
            log::Error(std::string("allocation: translation scratch rows left in the door table: ") +
                       e.what());
        }
        throw;
    }
    return false;
}

}  // namespace qor::resources
