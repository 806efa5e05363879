// The correction screen's rules.
#include "resources/OverAllocationEdit.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "platform/ui/Prompt.h"
#include "resources/UloSql.h"

namespace qor::resources {

using sql::Int;
using sql::Row;

namespace {

// Primary is left out on purpose: it holds a yes/no value, so callers that also accept it test for
// it separately.
bool IsQuantity(OverColumn c) {
    return c == OverColumn::Cardholders || c == OverColumn::Schedules || c == OverColumn::Holidays ||
           c == OverColumn::Access;
}

// The query must select an integer key first and its text second. If a key comes twice, emplace
// keeps the first row's text.
std::map<std::int64_t, std::string> UloLabels(db::Session& s, const char* sqlText) {
    std::map<std::int64_t, std::string> m;
    for (const Row& r : sql::Read(s, kUloFolder, sqlText)) m.emplace(Int(r[0]), sql::Text(r[1]));
    return m;
}

// A NULL key and a key with no label both give an empty text, so a row that points at a deleted or
// missing entry still loads, with a blank cell.
std::string LabelOfValue(const std::map<std::int64_t, std::string>& m, const db::Value& key) {
    if (key.IsNull()) return {};
    const auto it = m.find(key.AsInteger());
    return it == m.end() ? std::string() : it->second;
}

}  // namespace

// The column's enum value is the index into the table, so the entries must stay in the order of
// OverColumn, one for each. The index is not range-checked.
const OverColumnInfo& OverColumnOf(OverColumn column) {
    static const OverColumnInfo infos[] = {
        {"COMPANY_LABEL_STR", "COMPANY", 25},     {"BUILDING_LABEL_STR", "BUILDING", 25},
        {"PARTITION_LABEL_STR", "PARTITION", 25}, {"DEV_TYPE_STR", "TYPE", 10},
        {"DEV_LABEL_STR", "DEVICE", 25},          {"PRIMARY_COMPANY", "PRIMARY", 5},
        {"CARDHOLDER_QTY", "CARDHOLDERS", 10},    {"SCHEDULE_QTY", "SCHEDULES", 10},
        {"HOLIDAY_QTY", "HOLIDAYS", 10},          {"ACCESS_LEVEL", "ACCESS LEVELS", 10},
    };
    return infos[static_cast<int>(column)];
}

// Shares the switch of the non-const overload. The cast changes nothing in the row, as that
// overload only picks a member and hands out a reference, which becomes const again here.
const db::Value& OverRow::Value(OverColumn column) const { return const_cast<OverRow*>(this)->Value(column); }

db::Value& OverRow::Value(OverColumn column) {
    switch (column) {
        case OverColumn::Primary:
            return primary;
        case OverColumn::Cardholders:
            return cardholders;
        case OverColumn::Schedules:
            return schedules;
        case OverColumn::Holidays:
            return holidays;
        case OverColumn::Access:
            return access;
        default:
            break;
    }
    // The text columns have no db::Value, so they answer with this shared NULL. It is reset on
    // each call, so a value written through an earlier reference does not show up in a later read.
    static db::Value none;
    none = db::Value();
    return none;
}

// Only a reference is kept, so the tables must outlive this object.
TUloOverAllocationsLogic::TUloOverAllocationsLogic(TdmULOTables& tables) : tables_(tables) {}

// Rebuilds Rows from the stored list and drops edits not yet written by OkDevices. The labels and
// the muster stations are read into memory first, so the loop over the list needs no further query
// per row.
void TUloOverAllocationsLogic::LoadDevices() {
    db::Session& s = tables_.GetSession();
    Rows.clear();
    const auto companies = UloLabels(s, "SELECT COMPANY_INDEX_NO, COMPANY_LABEL_STR FROM \"ULO_COMPANY.DB\"");
    const auto partitions =
        UloLabels(s, "SELECT PARTITION_INDEX_NO, PARTITION_LABEL_STR FROM \"ULO_PARTITION.DB\"");
    const auto types = UloLabels(s, "SELECT DEV_TYPE_CD, DEV_TYPE_DESC_STR FROM \"ULO_DEV_TYPE.DB\"");
    // Pairs of module and device index, in the same order as the lookup that sets `muster` below.
    std::set<std::pair<std::int64_t, std::int64_t>> musters;
    for (const Row& r : sql::Read(s, kUloFolder,
                                  "SELECT DOV_SEQ_NO, DEV_INDEX_NO FROM \"ULO_KEL_VYRO_DTL.DB\" WHERE "
                                  "VYRO_MUSTER_STATION = 1"))
        musters.emplace(Int(r[0]), Int(r[1]));
    // The fields are taken by position, r[0] to r[18], so a column added to or moved in the SELECT
    // shifts the indexes below. Sorting by device first puts the rows of all companies sharing a
    // device next to each other.
    for (const Row& r : sql::Read(
             s, kUloFolder,
             "SELECT COMPANY_INDEX_NO, BUILDING_INDEX_NO, PARTITION_INDEX_NO, DOV_SEQ_NO, DEV_INDEX_NO, "
             "DEV_TYPE_CD, BUILDING_LABEL_STR, DEV_LABEL_STR, PRIMARY_COMPANY, CARDHOLDER_QTY, SCHEDULE_QTY, "
             "HOLIDAY_QTY, ACCESS_LEVEL, MANUAL_UPDATE, NO_PRI_COMPANY, CARDHOLDER_OVER, SCHEDULE_OVER, "
             "HOLIDAY_OVER, ACCESS_OVER FROM \"ULO_OVER.DB\" ORDER BY DOV_SEQ_NO, DEV_INDEX_NO, "
             "COMPANY_INDEX_NO, BUILDING_INDEX_NO, PARTITION_INDEX_NO")) {
        OverRow o;
        // The key below turns NULL into 0, which could no longer be told from a real 0. This flag
        // keeps the difference, and OkDevices skips such rows.
        o.keyNull = r[0].IsNull() || r[1].IsNull() || r[2].IsNull();
        o.key = {r[0].IsNull() ? 0 : Int(r[0]), r[1].IsNull() ? 0 : Int(r[1]), r[2].IsNull() ? 0 : Int(r[2]),
                 Int(r[3]), Int(r[4])};
        o.devTypeCd = r[5].IsNull() ? 0 : Int(r[5]);
        o.company = LabelOfValue(companies, r[0]);
        o.building = sql::Text(r[6]);
        o.partition = LabelOfValue(partitions, r[2]);
        // Uses the raw cell and not devTypeCd, so a NULL type shows as blank and is not looked up
        // as type 0.
        o.typeText = LabelOfValue(types, r[5]);
        o.device = sql::Text(r[7]);
        o.primary = r[8];
        o.cardholders = r[9];
        o.schedules = r[10];
        o.holidays = r[11];
        o.access = r[12];
        o.manual = r[13].AsBool();
        o.noPrimary = r[14].AsBool();
        o.cardholdersOver = r[15].AsBool();
        o.schedulesOver = r[16].AsBool();
        o.holidaysOver = r[17].AsBool();
        o.accessOver = r[18].AsBool();
        // A keypad never counts as a muster station, even if its key is in the set, so the keypad
        // rules alone decide its limits and colours.
        o.muster = o.devTypeCd != kKeypad && musters.count({o.key.dovSeqNo, o.key.devIndex});
        Rows.push_back(std::move(o));
    }
}

std::string TUloOverAllocationsLogic::Text(int row, OverColumn column) const {
    const OverRow& o = Rows.at(static_cast<std::size_t>(row));
    switch (column) {
        case OverColumn::Company:
            return o.company;
        case OverColumn::Building:
            return o.building;
        case OverColumn::Partition:
            return o.partition;
        case OverColumn::Type:
            return o.typeText;
        case OverColumn::Device:
            return o.device;
        case OverColumn::Primary:
            // Three states: NULL gives a blank cell, which is different from "False".
            return o.primary.IsNull() ? std::string() : (o.primary.AsBool() ? "True" : "False");
        default:
            return QuantityText(o.Value(column));
    }
}

// The order of the tests matters: the muster station's 0 must come before the reader types, or an
// XM muster station would get the XM limit. A type that is neither keypad nor XM, a missing one
// included, gets kVyroCardholders.
int TUloOverAllocationsLogic::CardholderMax(int row) const {
    const OverRow& o = Rows.at(static_cast<std::size_t>(row));
    if (o.devTypeCd == kKeypad) return kKeypadCardholders;
    if (o.muster) return 0;
    return o.devTypeCd == kVyroXm ? kVyroXmCardholders : kVyroCardholders;
}

bool TUloOverAllocationsLogic::Editable(int row, OverColumn column) const {
    const OverRow& o = Rows.at(static_cast<std::size_t>(row));
    if (column != OverColumn::Primary && !IsQuantity(column)) return false;
    // A NULL cell stays closed whatever the device. The checks store such cells for a flagged
    // device that has no door row to show, so there is nothing to write a correction back to.
    if (o.Value(column).IsNull()) return false;
    if (o.devTypeCd == kKeypad) return column == OverColumn::Cardholders;
    if (o.muster) return column == OverColumn::Primary;
    return true;
}

// The tests run from weakest to strongest and a later one overwrites the earlier: Flagged, then
// Silver, then Grey. A keypad's schedule cell with its over flag set therefore shows Silver, and
// Grey if it is NULL.
CellLook TUloOverAllocationsLogic::Look(int row, OverColumn column) const {
    const OverRow& o = Rows.at(static_cast<std::size_t>(row));
    CellLook look = CellLook::Plain;
    if ((column == OverColumn::Primary && o.noPrimary) ||
        (column == OverColumn::Cardholders && o.cardholdersOver) ||
        (column == OverColumn::Schedules && o.schedulesOver) ||
        (column == OverColumn::Holidays && o.holidaysOver) || (column == OverColumn::Access && o.accessOver))
        look = CellLook::Flagged;
    // Silver marks the cells that Editable refuses because of the device's kind; the two methods
    // must be changed together.
    if (o.muster && IsQuantity(column)) look = CellLook::Silver;
    if (o.devTypeCd == kKeypad && (column == OverColumn::Schedules || column == OverColumn::Holidays ||
                                   column == OverColumn::Access || column == OverColumn::Primary))
        look = CellLook::Silver;
    if ((column == OverColumn::Primary || IsQuantity(column)) && o.Value(column).IsNull())
        look = CellLook::Grey;
    return look;
}

std::int64_t TUloOverAllocationsLogic::QuantityMax(int row, OverColumn column) const {
    return column == OverColumn::Cardholders ? CardholderMax(row) : 255;
}

void TUloOverAllocationsLogic::SetQuantity(int row, OverColumn column, std::int64_t value) {
    // Needed before the clamp: a muster station's cardholder maximum is 0, so without this test
    // any number typed there would be stored as 0.
    if (!Editable(row, column) || !IsQuantity(column)) return;
    // Out-of-range input is pulled to the nearest limit and not refused: 300 schedules become 255,
    // and -5 becomes 0. Only the row in memory changes, and its over flags stay as loaded, so a
    // flagged cell keeps its colour after the correction.
    Rows.at(static_cast<std::size_t>(row)).Value(column) =
        std::clamp<std::int64_t>(value, 0, QuantityMax(row, column));
}

std::string UserSetRefusal(const std::string& company, const std::string& device) {
    return "A company has the User Set checked on this device.\r\n\r\n" + company + " holds " + device +
           " by its USER SET. Close this screen, choose " + company +
           " in the company tree and untick USER SET on the device's row of its grid (or make it the "
           "primary company with Primary Company from the device's pop-up menu), then export again.";
}

// Works in two passes over the device's rows: the first looks for a User Set, and only then are
// flags changed, so a refusal leaves Rows as they were. The choice lives in memory until OkDevices
// stores it.
bool TUloOverAllocationsLogic::ClickPrimary(int row) {
    const OverRow& clicked = Rows.at(static_cast<std::size_t>(row));
    if (clicked.devTypeCd == kKeypad) return false;
    // These pointers lead into Rows, so nothing may add or remove rows while they are in use.
    std::vector<OverRow*> device;
    // Rows of the excluded partition are not collected: their User Set does not block the choice,
    // and their own primary flag is not cleared.
    for (OverRow& o : Rows)
        if (o.key.dovSeqNo == clicked.key.dovSeqNo && o.key.devIndex == clicked.key.devIndex &&
            o.key.partition != kPrimaryExcludedPartition)
            device.push_back(&o);
    // The user is told which company holds the device by its User Set, and where that is changed: this
    // screen shows no User Set, so without the way out named the export could never be finished.
    for (const OverRow* o : device)
        if (o->manual) {
            ui::Prompt().ShowMessage(UserSetRefusal(o->company, o->device));
            return false;
        }
    // Clears the clicked row as well, so it must run before the flag is set below.
    for (OverRow* o : device) o->primary = false;
    Rows.at(static_cast<std::size_t>(row)).primary = true;
    return true;
}

// Runs in a fixed order: read the stored primary flags, work out the differences, update the door
// rows, commit, then tell the tree. An exception up to the commit leaves the tree untouched.
void TUloOverAllocationsLogic::OkDevices(ICompanyTreeMarks& tree) {
    db::Session& s = tables_.GetSession();
    // Serves two ends: a key found here proves that the door row exists, and its value is the flag
    // before the update. It must be read before the UPDATE, or no difference would be left to
    // report to the tree.
    std::map<DoorKey, bool> stored;
    for (const Row& r :
         sql::Read(s, kUloFolder,
                   "SELECT A.COMPANY_INDEX_NO, A.BUILDING_INDEX_NO, A.PARTITION_INDEX_NO, A.DOV_SEQ_NO, "
                   "A.DEV_INDEX_NO, A.PRIMARY_COMPANY FROM \"ULO_BUILDING_DOOR.DB\" A WHERE EXISTS "
                   "(SELECT 1 FROM \"ULO_OVER.DB\" B WHERE B.DOV_SEQ_NO = A.DOV_SEQ_NO AND "
                   "B.DEV_INDEX_NO = A.DEV_INDEX_NO)"))
        stored[{Int(r[0]), Int(r[1]), Int(r[2]), Int(r[3]), Int(r[4])}] = r[5].AsBool();
    std::vector<Row> updates;
    std::vector<std::pair<DoorKey, bool>> marks;
    for (const OverRow& o : Rows) {
        if (o.keyNull) continue;
        const auto door = stored.find(o.key);
        if (door == stored.end()) continue;
        const bool primary = o.primary.AsBool();
        // The tree follows the flag both ways, so a device never shows two primary companies.
        if (primary != door->second && o.devTypeCd != kKeypad) marks.emplace_back(o.key, primary);
        // The values follow the order of the question marks in the UPDATE below: five new values,
        // then the five key columns.
        updates.push_back({o.cardholders, o.schedules, o.holidays, o.access, o.primary, o.key.company,
                           o.key.building, o.key.partition, o.key.dovSeqNo, o.key.devIndex});
    }
    db::Transaction tx(s, {s.ResolveTablePath(kUloFolder, "ULO_BUILDING_DOOR.DB")});
    sql::ExecEach(
        s, kUloFolder,
        "UPDATE \"ULO_BUILDING_DOOR.DB\" SET CARDHOLDER_QTY = ?, SCHEDULE_QTY = ?, HOLIDAY_QTY = ?, "
        "ACCESS_LEVEL = ?, PRIMARY_COMPANY = ? WHERE COMPANY_INDEX_NO = ? AND BUILDING_INDEX_NO = ? AND "
        "PARTITION_INDEX_NO = ? AND DOV_SEQ_NO = ? AND DEV_INDEX_NO = ?",
        updates);
    tx.Commit();
    // Strips first, so a node is never shown with two primary companies at once.
    for (const auto& [key, primary] : marks)
        if (!primary) tree.SetDoorPrimary(key, false);
    for (const auto& [key, primary] : marks)
        if (primary) tree.SetDoorPrimary(key, true);
}

// Enter walks the quantities and returns to Cardholders on a following row; Tab starts the
// following row at Primary. From Schedules both go to Holidays; from Access, Enter gives the next
// row's Cardholders and Tab its Primary.
std::pair<int, OverColumn> TUloOverAllocationsLogic::NextCell(int row, OverColumn column, bool tab) const {
    // The next row whose cardholders hold a value (one further when the next one is empty).
    auto nextRow = [&] {
        // Skips one empty row at most and does not look at the row after it. With 5 rows, leaving
        // row 3 when row 4 is empty gives 5, which is past the end, so the caller must check the
        // result before using it as an index.
        int next = row + 1;
        if (next < static_cast<int>(Rows.size()) && Rows[static_cast<std::size_t>(next)].cardholders.IsNull())
            ++next;
        return next;
    };
    // The maximum stands in for the device type, which works only as long as no other kind of
    // device shares the keypad's limit.
    const bool keypad = CardholderMax(row) == kKeypadCardholders;
    // Cardholders is the only cell open on a keypad, so the move skips the rest of the row.
    if (keypad && column == OverColumn::Cardholders)
        return {nextRow(), tab ? OverColumn::Primary : OverColumn::Cardholders};
    if (column == OverColumn::Access) return {nextRow(), tab ? OverColumn::Primary : OverColumn::Cardholders};
    if (!tab && IsQuantity(column)) return {row, static_cast<OverColumn>(static_cast<int>(column) + 1)};
    if (static_cast<int>(column) + 1 < kOverColumns)
        return {row, static_cast<OverColumn>(static_cast<int>(column) + 1)};
    return {row, column};
}

// Each Dialers row keeps a pointer into `scratch`, so the caller's vector must outlive Dialers and
// must not grow or be reordered meanwhile. A scratch row without a known company or building is
// still listed, with blank texts.
void TUloOverAllocationsLogic::LoadDialers(std::vector<TdmULOTables::TranslationScratchRow>& scratch) {
    db::Session& s = tables_.GetSession();
    Dialers.clear();
    const auto companies = UloLabels(s, "SELECT COMPANY_INDEX_NO, COMPANY_LABEL_STR FROM \"ULO_COMPANY.DB\"");
    // Keyed by company and building; the value holds the description first and the label second,
    // the order in which std::tie unpacks it below.
    std::map<std::pair<std::int64_t, std::int64_t>, std::pair<std::string, std::string>> buildings;
    for (const Row& r :
         sql::Read(s, kUloFolder,
                   "SELECT COMPANY_INDEX_NO, BUILDING_INDEX_NO, BUILDING_DESC_STR, BUILDING_LABEL_STR "
                   "FROM \"ULO_COMPANY_BUILDING.DB\" WHERE BUILDING_INDEX_NO > 96000"))
        buildings[{Int(r[0]), Int(r[1])}] = {sql::Text(r[2]), sql::Text(r[3])};
    for (auto& row : scratch) {
        const auto c = companies.find(row.company);
        const auto b = buildings.find({row.company, row.building});
        DialerRow d;
        d.company = c == companies.end() ? std::string() : c->second;
        if (b != buildings.end()) std::tie(d.dialer, d.dialerLabel) = b->second;
        d.scratch = &row;
        Dialers.push_back(std::move(d));
    }
}

// Column 0 is the company, 1 the dialer and any other the translation space. Grey for an empty
// cell wins; a translation space that is present is flagged without comparing it to a limit here.
CellLook TUloOverAllocationsLogic::DialerLook(int row, int column) const {
    const DialerRow& d = Dialers.at(static_cast<std::size_t>(row));
    const bool empty = column == 0   ? d.company.empty()
                       : column == 1 ? d.dialer.empty()
                                     : d.scratch == nullptr;
    if (empty) return CellLook::Grey;
    return column == 2 ? CellLook::Flagged : CellLook::Plain;
}

// Both modes fill the same six-column layout. Dialer mode needs three, so it blanks the last three
// headings and passes empty texts for them.
core::BandedReport TUloOverAllocationsLogic::Report(bool dialerMode) const {
    TfrmAssignRpt report;
    std::vector<ReportRow6> rows;
    if (dialerMode) {
        report.Title = "ULO OVER ALLOCATED PARLONS";
        report.Headings[2] = "TRANSLATION SPACE";
        report.Headings[3] = report.Headings[4] = report.Headings[5] = "";
        for (const DialerRow& d : Dialers)
            rows.push_back({d.company, d.dialerLabel,
                            d.scratch ? std::to_string(d.scratch->translationSpace) : "", "", "", ""});
    } else {
        report.Title = "ULO OVER ALLOCATED DEVICES";
        // Prints Rows as they stand in memory, so corrections not yet stored by OkDevices appear
        // too.
        for (const OverRow& o : Rows)
            rows.push_back({o.company, o.device, QuantityText(o.cardholders), QuantityText(o.schedules),
                            QuantityText(o.holidays), QuantityText(o.access)});
    }
    return report.Build(rows);
}

}  // namespace qor::resources
