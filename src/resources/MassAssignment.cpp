// The mass assignment's grid, defaults, percentages and Apply.
#include "resources/MassAssignment.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <set>

#include "platform/log/Log.h"
#include "platform/ui/Prompt.h"
#include "resources/OverAllocationPass.h"
#include "resources/UloSql.h"

namespace qor::resources {

using sql::Int;
using sql::Row;
using sql::Text;

namespace {

// Columns 0 and 1 show the company and the device, so grid column c is quantity c - 2 of its row:
// column 5 is q[3].
constexpr int kFirstQuantityColumn = 2;

// The whole text has to be one decimal integer. Empty text, "12a", a leading space or plus sign
// and a value beyond 64 bits give nullopt, because from_chars then fails or stops before the end.
// "-5" is accepted.
std::optional<std::int64_t> Number(const std::string& text) {
    std::int64_t v = 0;
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, v);
    if (ec != std::errc() || p != end) return std::nullopt;
    return v;
}

// For arithmetic, where a blank has to count as something. AssignmentRows calls Number itself,
// since it must tell a blank from a 0.
std::int64_t NumberOrZero(const std::string& text) { return Number(text).value_or(0); }

// A null becomes an empty cell, and AssignmentRows turns an empty cell back into a null, so a
// blank survives loading and saving.
std::string CellText(const db::Value& v) {
    return v.IsNull() ? std::string() : std::to_string(v.AsInteger());
}

std::filesystem::path File(TdmULOTables& t, const char* name) {
    return t.GetSession().ResolveTablePath(kUloFolder, name);
}

}  // namespace

// The enumerator is the index, without a check, so the entries must stay in the order of
// AssignKind's values. That order is also the order of each company's four grid rows and of the
// allocation tables in Apply.
const AssignKindInfo& KindInfo(AssignKind kind) {
    static const AssignKindInfo infos[] = {
        {"CARD READER CONTROLLER", kVyroCardholders, 6400, true},
        {"CARD READER CONTROLLER XM", kVyroXmCardholders, 28800, true},
        {"KEYPAD DISPLAYS", kKeypadCardholders, 160, false},
        {"PARLON TRANSLATION SPACE", kTranslationLimit, 4480, false},
    };
    return infos[static_cast<int>(kind)];
}

// These are row 0 of the grid, which is why Cell answers from here before it looks at any stored
// row.
const std::array<const char*, kAssignColumns>& TAssignmentsLogic::ColumnTitles() {
    static const std::array<const char*, kAssignColumns> titles = {"COMPANY",   "DEVICE",   "CARDHOLDERS",
                                                                   "SCHEDULES", "HOLIDAYS", "ACCESS LEVELS"};
    return titles;
}

const std::array<int, kAssignColumns>& TAssignmentsLogic::ColumnWidths() {
    static const std::array<int, kAssignColumns> widths = {320, 215, 90, 75, 75, 91};
    return widths;
}

TAssignmentsLogic::TAssignmentsLogic(TdmULOTables& tables) : tables_(tables) {}

// Grid rows count from 1 because row 0 is the title, while rows_ counts from 0. Row 0 wraps to a
// huge index here, so at() throws instead of returning a wrong row.
TAssignmentsLogic::GridRow& TAssignmentsLogic::At(int row) {
    return rows_.at(static_cast<std::size_t>(row - 1));
}

const TAssignmentsLogic::GridRow& TAssignmentsLogic::At(int row) const {
    return rows_.at(static_cast<std::size_t>(row - 1));
}

// Rebuilds the grid from the tables, dropping unsaved edits and leaving percentage mode. Each
// company in ULO_COMPANY.DB gets four rows: the saved quantities where its label has any,
// otherwise a share of what is left of each pool.
void TAssignmentsLogic::FormShow() {
    db::Session& s = tables_.GetSession();
    rows_.clear();
    percentage_ = false;
    const auto saved = sql::Read(s, kUloFolder,
                                 "SELECT COMPANY_LABEL_STR, CARDHOLDER_QTY, SCHEDULE_QTY, HOLIDAY_QTY, "
                                 "ACCESS_LEVEL FROM \"ULO_ASSIGNED.DB\" ORDER BY ROW_NO");
    // One total per kind, taken from a saved row's position: i % 4 is the kind only because rows
    // are saved in blocks of four, in kind order, with ROW_NO running through them.
    std::array<std::int64_t, 4> totals{};
    // emplace keeps the first index seen for a label, which is where that company's block of four
    // starts; the kind is added to it below.
    std::map<std::string, std::size_t> firstRow;
    for (std::size_t i = 0; i < saved.size(); ++i) {
        totals[i % 4] += saved[i][1].IsNull() ? 0 : Int(saved[i][1]);
        firstRow.emplace(Text(saved[i][0]), i);
    }
    const auto companies = sql::Read(
        s, kUloFolder,
        "SELECT COMPANY_INDEX_NO, COMPANY_LABEL_STR FROM \"ULO_COMPANY.DB\" ORDER BY COMPANY_INDEX_NO");
    std::int64_t missing = 0;
    for (const Row& c : companies)
        if (!firstRow.count(Text(c[1]))) ++missing;
    // The companies without saved rows share what the saved ones leave of each pool. Saved rows of
    // companies that are gone can make the plain count fall below one; then the companies actually
    // without rows share it.
    const double unassigned = static_cast<double>(companies.size()) - static_cast<double>(saved.size()) / 4.0;
    // With 5 companies and 12 saved rows the plain count is 5 - 3 = 2. With 3 companies and 12
    // saved rows, one block belonging to a company that is gone, it is 3 - 3 = 0, so the one
    // company without rows is the divisor. The max with 1 prevents a division by zero.
    const double divisor =
        unassigned >= 1 ? unassigned : static_cast<double>(std::max<std::int64_t>(missing, 1));
    // The quotient is rounded down: a pool of 1000 with 300 taken and a divisor of 3 gives 233. A
    // pool already used up gives 0 rather than a negative share.
    auto share = [&](AssignKind kind) -> std::int64_t {
        const std::int64_t pool = KindInfo(kind).cardholderPool;
        const std::int64_t total = totals[static_cast<std::size_t>(kind)];
        if (total >= pool) return 0;
        return static_cast<std::int64_t>(std::floor(static_cast<double>(pool - total) / divisor));
    };

    for (const Row& c : companies) {
        const std::string label = Text(c[1]);
        const auto found = firstRow.find(label);
        // Four consecutive rows per company, in kind order. Apply steps through rows_ in fours and
        // relies on this.
        for (int k = 0; k < 4; ++k) {
            GridRow g;
            g.company = label;
            g.companyIndex = Int(c[0]);
            g.kind = static_cast<AssignKind>(k);
            const bool others = KindInfo(g.kind).usesOthers;
            if (found != firstRow.end()) {
                const std::size_t at = found->second + static_cast<std::size_t>(k);
                // If the last saved block is short, the rows it lacks stay blank instead of being
                // read past the end.
                if (at < saved.size()) {
                    g.q[0] = CellText(saved[at][1]);
                    // For kinds without the other quantities, q[1] to q[3] stay empty whatever the
                    // saved row holds.
                    if (others)
                        for (int i = 1; i < 4; ++i)
                            g.q[static_cast<std::size_t>(i)] = CellText(saved[at][1 + i]);
                }
            } else {
                g.q[0] = std::to_string(share(g.kind));
                if (others) g.q[1] = g.q[2] = g.q[3] = std::to_string(kQuantityDefault);
            }
            rows_.push_back(std::move(g));
        }
    }
}

// The company name appears only on the first row of its block, so the three rows below it read as
// belonging to it.
std::string TAssignmentsLogic::Cell(int col, int row) const {
    if (row == 0) return ColumnTitles().at(static_cast<std::size_t>(col));
    const GridRow& g = At(row);
    if (col == 0) return g.kind == AssignKind::Vyro ? g.company : std::string();
    if (col == 1) return KindInfo(g.kind).text;
    return g.q.at(static_cast<std::size_t>(col - kFirstQuantityColumn));
}

// Text for a title, label or unused cell is dropped. Anything else is stored unparsed; it becomes
// a number only when rows are built or percentages are converted.
void TAssignmentsLogic::SetCell(int col, int row, const std::string& text) {
    if (!CellUsed(col, row)) return;
    At(row).q.at(static_cast<std::size_t>(col - kFirstQuantityColumn)) = text;
}

AssignKind TAssignmentsLogic::KindOfRow(int row) const { return At(row).kind; }

// The bounds come first because KindOfRow throws for a row the grid lacks. SetCell, EditorMax and
// NextCell use this as their guard.
bool TAssignmentsLogic::CellUsed(int col, int row) const {
    // A grid of no company has its title row alone.
    if (row < 1 || row >= RowCount() || col < kFirstQuantityColumn || col >= kAssignColumns) return false;
    return col == kFirstQuantityColumn || KindInfo(KindOfRow(row)).usesOthers;
}

int TAssignmentsLogic::EditorMax(int col, int row) const {
    if (col == kFirstQuantityColumn && CellUsed(col, row)) return KindInfo(KindOfRow(row)).cardholderCapacity;
    return kQuantityCapacity;
}

// Walks the usable cells left to right, then down. From row 1 it goes through columns 2 to 5 and
// on to column 2 of row 2; a keypad row has one usable cell, so it leads straight to the next row.
// Getting the same cell back means there is nowhere further to go, or that the start was not a
// usable cell.
std::pair<int, int> TAssignmentsLogic::NextCell(int col, int row) const {
    if (!CellUsed(col, row)) return {col, row};
    const bool last = row >= RowCount() - 1;
    if (KindInfo(KindOfRow(row)).usesOthers && col < kAssignColumns - 1) return {col + 1, row};
    if (last) return {col, row};
    return {kFirstQuantityColumn, row + 1};
}

// An empty result means the value stands. Otherwise value itself is lowered, so the caller must
// take it back: with a maximum of 160, 200 becomes 160 and the text names 160.
std::string TAssignmentsLogic::LimitMessage(int col, int row, std::int64_t& value) const {
    const int max = EditorMax(col, row);
    if (value <= max) return {};
    value = max;
    return "Maximum limit is " + std::to_string(max) + ".";
}

// Rewrites the cells in place, so the early return matters: converting twice would scale the
// numbers twice. The trip is lossy, since both directions cut to whole numbers: with a capacity of
// 6400, 100 becomes 1 percent, which comes back as 64.
void TAssignmentsLogic::SetPercentage(bool on) {
    if (on == percentage_) return;
    for (GridRow& g : rows_) {
        const AssignKindInfo& info = KindInfo(g.kind);
        for (std::size_t i = 0; i < 4; ++i) {
            if (i > 0 && !info.usesOthers) {
                // Unused quantities become an explicit 0, so after a switch no cell of the grid is
                // blank.
                g.q[i] = "0";
                continue;
            }
            const std::int64_t capacity = i == 0 ? info.cardholderCapacity : kQuantityCapacity;
            // Blank or unreadable text counts as 0 here and is replaced by "0".
            const std::int64_t v = NumberOrZero(g.q[i]);
            // Whole parts, in integers so that no rounding of a quotient moves a value down by one.
            g.q[i] = std::to_string(on ? v * 100 / capacity : v * capacity / 100);
        }
    }
    percentage_ = on;
}

// The conversion already fills blanks, so the loop matters for a grid that was in quantities all
// along. Only empty text is replaced; other text that is no number stays and is stored as null.
void TAssignmentsLogic::ToQuantities(bool blanksAsZero) {
    if (percentage_) SetPercentage(false);
    if (blanksAsZero)
        for (GridRow& g : rows_)
            for (std::string& q : g.q)
                if (q.empty()) q = "0";
}

// The values must stand in the column order of both the INSERT in WriteAssignments and the SELECT
// in StoredAssignments, because Apply compares these rows with the stored ones to decide whether
// to write.
std::vector<Row> TAssignmentsLogic::AssignmentRows() const {
    std::vector<Row> rows;
    // Numbered from 1 through the whole grid, not per company; FormShow finds the blocks of four
    // again by this order.
    std::int64_t rowNo = 0;
    for (const GridRow& g : rows_) {
        Row r{g.company, ++rowNo, std::string(KindInfo(g.kind).text)};
        for (const std::string& q : g.q) {
            const auto v = Number(q);
            r.push_back(v ? db::Value(*v) : db::Value());
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

std::vector<Row> TAssignmentsLogic::StoredAssignments() const {
    return sql::Read(
        tables_.GetSession(), kUloFolder,
        "SELECT COMPANY_LABEL_STR, ROW_NO, DEV_LABEL_STR, CARDHOLDER_QTY, SCHEDULE_QTY, HOLIDAY_QTY, "
        "ACCESS_LEVEL FROM \"ULO_ASSIGNED.DB\" ORDER BY ROW_NO");
}

// Replaces the whole table and opens no transaction of its own. Callers must hold one, or a failed
// insert would leave the table emptied or half filled.
void TAssignmentsLogic::WriteAssignments(const std::vector<Row>& rows) {
    db::Session& s = tables_.GetSession();
    sql::Exec(s, kUloFolder, "DELETE FROM \"ULO_ASSIGNED.DB\"");
    sql::ExecEach(
        s, kUloFolder,
        "INSERT INTO \"ULO_ASSIGNED.DB\" (COMPANY_LABEL_STR, ROW_NO, DEV_LABEL_STR, CARDHOLDER_QTY, "
        "SCHEDULE_QTY, HOLIDAY_QTY, ACCESS_LEVEL) VALUES (?, ?, ?, ?, ?, ?, ?)",
        rows);
}

// The rows are built before the transaction opens, and leaving without Commit keeps the previous
// assignments.
void TAssignmentsLogic::SaveAssignments() {
    const std::vector<Row> rows = AssignmentRows();
    db::Transaction tx(tables_.GetSession(), {File(tables_, "ULO_ASSIGNED.DB")});
    WriteAssignments(rows);
    tx.Commit();
}

// Devices are stored flat, 256 to a module: module 2, device 3 is entry 515. The range check keeps
// a device number from landing in the next module's entries. Until ComputeSingleOwners has run the
// vector is empty and the answer is false.
bool TAssignmentsLogic::IsSingleOwner(std::int64_t dovSeqNo, std::int64_t devIndex) const {
    if (dovSeqNo < 0 || dovSeqNo > kMaxSingleOwnerModule || devIndex < 0 ||
        devIndex > kMaxSingleOwnerDevice || singleOwner_.empty())
        return false;
    return singleOwner_[static_cast<std::size_t>(dovSeqNo * 256 + devIndex)];
}

// Works from the door rows as read, before Apply changes them, and must run before the first
// IsSingleOwner call. Out-of-range devices are added to notes_ and stay false.
void TAssignmentsLogic::ComputeSingleOwners(const std::vector<CheckedDoor>& doors, const DeviceSet& musters) {
    db::Session& s = tables_.GetSession();
    singleOwner_.assign(static_cast<std::size_t>((kMaxSingleOwnerModule + 1) * 256), false);
    // The door rows of each device with a company other than 0 (none, one, or two and more), counted once
    // for all devices; only devices the table holds can be single owners.
    std::vector<std::uint8_t> owners(singleOwner_.size(), 0);
    for (const CheckedDoor& d : doors) {
        const DoorCell& company = d.v[kDoorCompany];
        if (company.IsNull() || company.AsInteger() == 0) continue;
        if (d.v[kDoorDov].IsNull() || d.v[kDoorIndex].IsNull()) continue;
        const std::int64_t dov = d.v[kDoorDov].AsInteger(), index = d.v[kDoorIndex].AsInteger();
        if (dov < 0 || dov > kMaxSingleOwnerModule || index < 0 || index > kMaxSingleOwnerDevice) continue;
        // Counting stops at 2, since only "fewer than two" is asked; a device with hundreds of
        // door rows thus cannot wrap the 8-bit counter.
        std::uint8_t& n = owners[static_cast<std::size_t>(dov * 256 + index)];
        if (n < 2) ++n;
    }
    for (const Row& d : sql::Read(
             s, kUloFolder,
             "SELECT DOV_SEQ_NO, DEV_INDEX_NO, DEV_TYPE_CD, DEV_LABEL_STR FROM \"ULO_KEL_DEVICE.DB\"")) {
        const std::int64_t dov = Int(d[0]), index = Int(d[1]);
        if (dov < 0 || dov > kMaxSingleOwnerModule || index < 0 || index > kMaxSingleOwnerDevice) {
            notes_.push_back("Device " + Text(d[3]) + " (module " + std::to_string(dov) + ", index " +
                             std::to_string(index) + "): outside the devices a mass assignment can take.");
            continue;
        }
        // A keypad is never taken for a muster station, even when its module and index match one
        // in the reader table. Apply makes the same exception.
        const bool muster = Int(d[2]) != kKeypad && musters.count({dov, index});
        const auto at = static_cast<std::size_t>(dov * 256 + index);
        // A device without any counted door row is marked too: 0 is below 2 just as 1 is.
        singleOwner_[at] = !muster && owners[at] < 2;
    }
}

// Converts the grid to quantities, works out all changes in memory, writes them in one
// transaction, and only then updates the tree, shows the notes and runs the correction hooks. If
// the write fails the exception goes on to the caller and none of those later steps happen.
void TAssignmentsLogic::Apply(ICompanyTreeMarks& tree, const AssignmentApplyHooks& hooks) {
    db::Session& s = tables_.GetSession();
    UloContext& ctx = tables_.Context();
    // Each hook may be unset, so the calls go through wrappers that test for it.
    auto progress = [&](int position, const std::string& text) {
        if (hooks.setProgress) hooks.setProgress(position, text);
    };
    auto setMax = [&](int max) {
        if (hooks.setMax) hooks.setMax(max);
    };
    notes_.clear();
    ctx.cardholderLimit = kVyroXmCardholders;
    progress(0, "Saving Settings");
    // A successful Apply leaves the quantities the grid stands for (percentages worked out, blanks as 0)
    // saved, in the doors' commit; one that fails leaves the grid saved as typed. The typed grid is
    // written only on failure: saved up front it would cost every Apply a commit of its own, only to be
    // replaced at the end. A table that already holds either is not written again, so a grid applied
    // again writes no file.
    const std::vector<Row> typed = AssignmentRows();
    // Must follow the copy into typed, as it overwrites the cells. The grid stays converted
    // afterwards, whether or not the commit succeeds.
    ToQuantities(true);
    const std::vector<Row> quantities = AssignmentRows();
    auto empty = [&](const char* table) {
        return Int(sql::Read(s, kUloFolder, std::string("SELECT count(*) FROM \"") + table + "\"")[0][0]) ==
               0;
    };
    // Collected while the doors are worked out, but handed to the tree only after the commit.
    std::vector<DoorKey> becamePrimary;
    // Declared outside the lambda because they decide, after the commit, whether the device
    // correction is offered.
    bool readers = false, listed = false;
    const auto applyInOneCommit = [&] {
        // The allocation tables, company by company. A company whose flag is set already is not written
        // again: a statement that changes nothing would still bring its file into the commit.
        std::set<std::int64_t> inRange, flagged;
        for (const Row& r : sql::Read(
                 s, kUloFolder, "SELECT COMPANY_INDEX_NO FROM \"ULO_COMPANY.DB\" WHERE UPDATE_FLAG IS 1"))
            if (!r[0].IsNull()) flagged.insert(Int(r[0]));
        std::vector<Row> flags;
        // One step per company: rows_[i] gives the index, and rows i to i + 3 hold the four kinds.
        for (std::size_t i = 0; i + 3 < rows_.size(); i += 4) {
            const std::int64_t c = rows_[i].companyIndex;
            // The index addresses the allocation arrays directly, so one outside them has to be
            // turned away here. The company also stays out of inRange, which leaves its door rows
            // alone.
            if (c < 0 || c > kMaxCompanyIndex) {
                notes_.push_back("Company " + rows_[i].company + " (" + std::to_string(c) +
                                 "): outside the companies a mass assignment can take.");
                continue;
            }
            // Same order as AssignKind: k picks both the table and the row i + k that feeds it.
            AllocationTable* tables[] = {&tables_.VyroAllocation, &tables_.VyroXmAllocation,
                                         &tables_.KeypadAllocation, &tables_.TranslationAllocation};
            for (std::size_t k = 0; k < 4; ++k)
                for (std::size_t q = 0; q < 4; ++q)
                    (*tables[k])[static_cast<std::size_t>(c)][q] =
                        static_cast<std::int32_t>(NumberOrZero(rows_[i + k].q[q]));
            inRange.insert(c);
            if (!flagged.count(c)) flags.push_back({c});
        }

        DeviceSet musters;
        for (const Row& r : sql::Read(s, kUloFolder,
                                      "SELECT DOV_SEQ_NO, DEV_INDEX_NO FROM \"ULO_KEL_VYRO_DTL.DB\" WHERE "
                                      "VYRO_MUSTER_STATION = 1"))
            musters.emplace(Int(r[0]), Int(r[1]));
        // The door rows are read once: the checks below work on them with these changes made.
        std::vector<CheckedDoor> doors = ReadCheckedDoors(s);
        // Needs the finished muster set, and the door loop below needs its result.
        ComputeSingleOwners(doors, musters);
        const int n = static_cast<int>(doors.size());
        const std::string prefix = "Total Devices to process: " + std::to_string(n);
        setMax(n);
        std::set<std::int64_t> companiesOutside;
        int counter = 0;
        for (CheckedDoor& door : doors) {
            // Reports every 1000 rows and at the end: 2500 doors give reports at 1000, 2000 and
            // 2500.
            if (++counter % 1000 == 0 || counter == n)
                progress(counter, prefix + " - Current postion: " + std::to_string(counter));
            const auto& d = door.v;
            // A null company becomes -1, which no valid company has, so it falls out at the range
            // test and is noted as -1.
            const std::int64_t c = d[kDoorCompany].IsNull() ? -1 : Int(d[kDoorCompany]),
                               dov = Int(d[kDoorDov]), index = Int(d[kDoorIndex]), type = Int(d[kDoorType]);
            const bool muster = type != kKeypad && musters.count({dov, index});
            // Manually set doors and muster stations keep their quantities. They remain in doors,
            // so the later checks still see them.
            if (d[kDoorManual].AsBool() || muster) continue;
            if (type != kVyro && type != kVyroXm && type != kKeypad) continue;
            // A company within range but not in the grid is passed over silently; one outside the
            // range is noted. The set gives one note per company, however many doors it has.
            if (!inRange.count(c)) {
                if (c < 0 || c > kMaxCompanyIndex) companiesOutside.insert(c);
                continue;
            }
            if (dov < 0 || dov > kMaxSingleOwnerModule || index < 0 || index > kMaxSingleOwnerDevice)
                continue;
            const bool single = IsSingleOwner(dov, index);
            const auto cu = static_cast<std::size_t>(c);
            // Starts from the stored mark and is only ever raised in this loop, so an existing
            // primary company is not cleared here.
            bool primary = d[kDoorPrimary].AsBool();
            std::array<std::int64_t, 4> v{};
            if (type == kKeypad) {
                const std::int64_t entered = tables_.KeypadAllocation[cu][0];
                // A single owner gets at least 160: an entry of 100 becomes 160, while 200 stays.
                // On a shared keypad 100 stays 100.
                v = {single ? std::max<std::int64_t>(entered, 160) : entered, 0, 0, 0};
            } else {
                const CompanyAllocation& a =
                    type == kVyro ? tables_.VyroAllocation[cu] : tables_.VyroXmAllocation[cu];
                const std::int64_t floor = type == kVyro ? 6400 : 28800;
                // The same minimum for readers, per quantity. A single owner on a kVyro device
                // with 5000, 0, 0, 0 entered gets 6400 and three times kQuantityDefault; a shared
                // device takes the entries as they are.
                for (std::size_t i = 0; i < 4; ++i)
                    v[i] = single ? std::max<std::int64_t>(a[i], i == 0 ? floor : kQuantityDefault) : a[i];
                // Only doors that change are recorded, so the tree is not told about those already
                // marked.
                if (single && !primary) {
                    primary = true;
                    becamePrimary.push_back({c, Int(d[kDoorBuilding]), Int(d[kDoorPartition]), dov, index});
                }
            }
            // A row left as it was is not written again: re-applying the same grid writes nothing.
            const auto set = [&door](std::size_t column, db::Value value) {
                if (door.v[column] == value) return;
                door.v[column] = std::move(value);
                door.write = true;
            };
            // Relies on the four quantity columns following kDoorCardholders in the order of v.
            for (std::size_t i = 0; i < 4; ++i) set(kDoorCardholders + i, db::Value(v[i]));
            set(kDoorPrimary, db::Value(primary));
        }
        for (std::int64_t c : companiesOutside)
            notes_.push_back("Door rows of company " + std::to_string(c) +
                             ": outside the companies a mass assignment can take.");

        std::vector<Row> translations;
        for (const Row& t : sql::Read(s, kUloFolder,
                                      "SELECT rowid, COMPANY_INDEX_NO, TRANSLATION_SPACE FROM "
                                      "\"ULO_MC_TRANSLATION.DB\"")) {
            const std::int64_t c = t[1].IsNull() ? -1 : Int(t[1]);
            if (c < 0 || c > kMaxCompanyIndex) continue;
            const db::Value space(
                std::int64_t{tables_.TranslationAllocation[static_cast<std::size_t>(c)][0]});
            // The pair is in the order of the parameters of the UPDATE below: ?1 is the space, ?2
            // the rowid.
            if (t[2] != space) translations.push_back({space, t[0]});
        }

        // Doors, company flags, translation spaces and the checks' list and primary companies change
        // together, in one commit: a failure leaves all of them as they were, and the tree is told only what
        // was kept. Nothing waits for the user inside it.
        //
        // The door rows to write go in one pass over the table, each taking its own values; the way that
        // runs the statement once per row stays for the checks through the tables, as the reference the
        // other is tested against.
        auto writeDoors = [&] {
            // These point into doors, so the vector must not grow or shrink while they are in use.
            std::vector<const CheckedDoor*> written;
            for (const CheckedDoor& d : doors)
                if (d.write) written.push_back(&d);
            // Without a changed door no statement runs, which keeps the door file out of the
            // commit.
            if (written.empty()) return;
            if (checksThroughTables_) {
                db::Query update(kUloFolder,
                                 "UPDATE \"ULO_BUILDING_DOOR.DB\" SET CARDHOLDER_QTY = ?, SCHEDULE_QTY = ?, "
                                 "HOLIDAY_QTY = ?, ACCESS_LEVEL = ?, PRIMARY_COMPANY = ? WHERE rowid = ?",
                                 s);
                update.ExecSQLForEach(written.size(), [&](std::size_t i, std::vector<db::Value>& values) {
                    const CheckedDoor& d = *written[i];
                    // In the order of the question marks, with the rowid last for the WHERE.
                    values = {d.v[kDoorCardholders], d.v[kDoorSchedules], d.v[kDoorHolidays],
                              d.v[kDoorAccess],      d.v[kDoorPrimary],   db::Value(d.rowid)};
                });
                return;
            }
            // The position in this list is the second argument of row_value in the statement
            // below, so the two must be changed together.
            constexpr std::size_t kWritten[] = {kDoorCardholders, kDoorSchedules, kDoorHolidays, kDoorAccess,
                                                kDoorPrimary};
            std::vector<std::int64_t> keys;
            keys.reserve(written.size());
            // keys[i] and written[i] must describe the same row, since the callback gets only the
            // index and looks the values up in written.
            for (const CheckedDoor* d : written) keys.push_back(d->rowid);  // read in rowid order
            db::Query update(kUloFolder,
                             "UPDATE \"ULO_BUILDING_DOOR.DB\" SET CARDHOLDER_QTY = row_value(rowid, 0), "
                             "SCHEDULE_QTY = row_value(rowid, 1), HOLIDAY_QTY = row_value(rowid, 2), "
                             "ACCESS_LEVEL = row_value(rowid, 3), PRIMARY_COMPANY = row_value(rowid, 4) "
                             "WHERE row_given(rowid)",
                             s);
            const db::Query::KeyedValues given{keys, std::size(kWritten),
                                               [&](std::size_t index, std::vector<db::Value>& values) {
                                                   for (std::size_t n = 0; n < std::size(kWritten); ++n)
                                                       values[n] = written[index]->v[kWritten[n]];
                                               }};
            // The query is given a pointer, so given, keys and written have to live until ExecSQL
            // returns.
            update.SetKeyedValues(&given);
            update.ExecSQL();
        };
        readers = !empty("ULO_KEL_VYRO_DTL.DB");
        // The progress is told before and after the commit, never inside it: the window shows it by
        // looking at the events, where the user may start what reads these tables.
        setMax(8);
        progress(1, prefix);
        {
            // Lists the files of the tables this block or its checks may change. An exception
            // before Commit leaves the scope and undoes them together.
            db::Transaction tx(s, {File(tables_, "ULO_BUILDING_DOOR.DB"), File(tables_, "ULO_COMPANY.DB"),
                                   File(tables_, "ULO_MC_TRANSLATION.DB"), File(tables_, "ULO_OVER.DB"),
                                   File(tables_, "ULO_BUILDING.DB"), File(tables_, "ULO_KEL_DEVICE.DB"),
                                   File(tables_, "ULO_KEL_VYRO_DTL.DB"), File(tables_, "ULO_ASSIGNED.DB")});
            auto writeFlagsAndTranslations = [&] {
                // Rows that already hold the value are left alone, so a file nothing changes in stays out of
                // the commit.
                sql::ExecEach(s, kUloFolder,
                              "UPDATE \"ULO_COMPANY.DB\" SET UPDATE_FLAG = 1 WHERE COMPANY_INDEX_NO = ?1 AND "
                              "UPDATE_FLAG IS NOT 1",
                              flags);
                sql::ExecEach(
                    s, kUloFolder,
                    "UPDATE \"ULO_MC_TRANSLATION.DB\" SET TRANSLATION_SPACE = ?1 WHERE rowid = ?2 AND "
                    "TRANSLATION_SPACE IS NOT ?1",
                    translations);
            };
            // The order differs between the branches for a reason. These checks read the tables,
            // so the new doors must be in them first; CheckDoorsInMemory works on the vector and
            // may still change it, so there the writing comes after.
            if (checksThroughTables_) {
                writeDoors();
                writeFlagsAndTranslations();
                tables_.CheckDoorAllocations();
                if (!empty("ULO_OVER.DB")) tables_.FillOverAllocations();
                if (readers) tables_.AssignPrimaryCompanies();
                if (readers) tables_.CheckPrimaryCompanies();
                listed = !empty("ULO_OVER.DB");
            } else {
                // The doors are written once, with the primary companies the checks gave them.
                listed = CheckDoorsInMemory(tables_, doors, readers) > 0;
                writeDoors();
                writeFlagsAndTranslations();
            }
            // Inside the same transaction, so the saved grid and the doors computed from it cannot
            // part company.
            if (StoredAssignments() != quantities) WriteAssignments(quantities);
            tx.Commit();
        }
        progress(2, prefix);
        progress(3, "Assigning single VYRO owner as Primay Company.");
        progress(4, "Checking for Primay Company Assignments.");
    };
    try {
        applyInOneCommit();
    } catch (...) {
        // The failure itself is what the user is told; one saving the typed grid as well would hide it.
        try {
            // The failed transaction is over by now, so this reads what was saved before the run.
            // A table already equal to either form of the grid is left alone.
            if (const auto stored = StoredAssignments(); stored != typed && stored != quantities) {
                db::Transaction tx(s, {File(tables_, "ULO_ASSIGNED.DB")});
                WriteAssignments(typed);
                tx.Commit();
            }
        } catch (const std::exception& e) {
            log::Warning(
                std::string("allocation: the typed assignments were not kept after the change failed: ") +
                e.what());
        }
        // The inner handler has finished by now, so this passes on the original failure, not one
        // from saving the typed grid.
        throw;
    }
    // Reached only after a successful commit, so the tree shows no primary company that was rolled
    // back.
    for (const DoorKey& k : becamePrimary) tree.SetDoorPrimary(k, true);
    // The message waits for the user, which is why it comes after the transaction has closed.
    if (!notes_.empty()) {
        std::string text = "These allocations were left as they were:";
        for (const std::string& line : notes_) text += "\r\n" + line;
        ui::Prompt().MessageDlg(text, ui::MsgKind::Warning, ui::MsgButton::OK);
    }
    progress(5, "Checking for Primay Company Assignments.");
    // Correction is offered when the over-allocation list has rows, or when there are readers and
    // the context reports a missing primary company.
    if ((listed || (readers && ctx.noPrimaryCompany)) && hooks.correctDevices) hooks.correctDevices();
    progress(6, "Checking Parlon Translation Space.");
    progress(7, "Checking Parlon Translation Space.");
    if (!empty("ULO_MC_TRANSLATION.DB")) tables_.CheckTranslationSpace(false, hooks.correctTranslations);
    progress(7, "Saving Settings");
    progress(8, "Saving Settings");
}

}  // namespace qor::resources
