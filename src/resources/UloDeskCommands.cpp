// The allocation window's door grid rules, assignments and removals, and the translation editor.
#include <charconv>

#include "platform/ui/Prompt.h"
#include "resources/ResourcesInternal.h"
#include "resources/SelectionLists.h"
#include "resources/UloDesk.h"

namespace qor::resources {

using db::BoolOr;
using sql::Int;
using sql::IntOr0;
using sql::Row;
using sql::Text;

namespace {

// Names the table file for transaction lists and for the deletes in Remove. The SQL texts below
// spell the same name out themselves, so a change here has to be made in them too.
constexpr const char* kDoorTable = "ULO_BUILDING_DOOR.DB";
constexpr const char* kOutsideLimits = "Allocation outside of device limits.";

// The order here must match the placeholders of kKeyWhere: company, building, partition,
// DOV_SEQ_NO, DEV_INDEX_NO. An UPDATE binds its SET values first and appends these five after
// them.
Row KeyValues(const DoorKey& k) { return {k.company, k.building, k.partition, k.dovSeqNo, k.devIndex}; }
constexpr const char* kKeyWhere =
    " WHERE COMPANY_INDEX_NO = ? AND BUILDING_INDEX_NO = ? AND PARTITION_INDEX_NO = ? AND DOV_SEQ_NO = ? AND "
    "DEV_INDEX_NO = ?";

// Raises the flag through the caller's session. The callers here run it inside their own
// transaction, so ULO_COMPANY.DB has to be in that transaction's file list and the flag stands or
// falls with the change it reports.
void MarkCompanyChanged(db::Session& s, std::int64_t company) {
    sql::Exec(s, kUloFolder, "UPDATE \"ULO_COMPANY.DB\" SET UPDATE_FLAG = 1 WHERE COMPANY_INDEX_NO = ?",
              {company});
}

// Only the OK button counts as agreement; any other way out of the box is a refusal.
bool Ask(const std::string& text) {
    return ui::Prompt().MessageDlg(text, ui::MsgKind::Confirmation,
                                   ui::MsgButton::OK | ui::MsgButton::Cancel) == ui::ModalResult::OK;
}

// Accepts a text only if the whole of it is a decimal integer. std::from_chars takes a leading
// minus but no plus sign and no leading blanks, so "-5" gives -5 while "+5", " 5" and "5a" give
// nothing. A number too large for 64 bits gives nothing as well.
std::optional<std::int64_t> ParseInt(const std::string& text) {
    std::int64_t v = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, v);
    if (ec != std::errc() || p != end || text.empty()) return std::nullopt;
    return v;
}

// Other companies' rows of a device that hold its primary company, with their labels.
std::vector<Row> OtherPrimaries(db::Session& s, const DoorKey& k) {
    // Only the exact row of the key is left out, because the NOT covers company, building and
    // partition together. A row of the same company for this device in another building is
    // therefore returned too. The left join keeps a row whose company record is missing, with a
    // null label.
    return sql::Read(
        s, kUloFolder,
        "SELECT d.COMPANY_INDEX_NO, d.BUILDING_INDEX_NO, d.PARTITION_INDEX_NO, c.COMPANY_LABEL_STR "
        "FROM \"ULO_BUILDING_DOOR.DB\" d LEFT JOIN \"ULO_COMPANY.DB\" c ON c.COMPANY_INDEX_NO = "
        "d.COMPANY_INDEX_NO WHERE d.DOV_SEQ_NO = ? AND d.DEV_INDEX_NO = ? AND d.PRIMARY_COMPANY = 1 "
        "AND NOT (d.COMPANY_INDEX_NO = ? AND d.BUILDING_INDEX_NO = ? AND d.PARTITION_INDEX_NO = ?) "
        "ORDER BY d.COMPANY_INDEX_NO, d.BUILDING_INDEX_NO, d.PARTITION_INDEX_NO",
        {k.dovSeqNo, k.devIndex, k.company, k.building, k.partition});
}

}  // namespace

// --- door grid ---

std::vector<DoorRow> ReadDoorRows(TdmULOTables& tables, const DoorFilter& f) {
    // The company is always part of the filter, so its value is the first parameter. The optional
    // conditions follow, and each one adds its placeholder and its value in the same step, which
    // keeps text and parameters aligned. With company 4 and partition 9 given, the clause has two
    // placeholders and params is {4, 9}.
    std::string where = " WHERE d.COMPANY_INDEX_NO = ?";
    Row params{f.company};
    auto add = [&](const char* field, const std::optional<std::int64_t>& v) {
        if (!v) return;
        where += std::string(" AND d.") + field + " = ?";
        params.push_back(*v);
    };
    add("BUILDING_INDEX_NO", f.building);
    add("PARTITION_INDEX_NO", f.partition);
    add("DOV_SEQ_NO", f.dovSeqNo);
    add("DEV_INDEX_NO", f.devIndex);
    // PARTITION names the project's partition of the row (ULO_PARTITION.DB). A reader or keypad outside
    // every partition group has a partition of its own, which is no partition of the project: the grid
    // names none for it, as the summary, the correction screen and the export do.
    const auto rows = sql::Read(
        tables.GetSession(), kUloFolder,
        "SELECT d.COMPANY_INDEX_NO, d.BUILDING_INDEX_NO, d.PARTITION_INDEX_NO, d.DOV_SEQ_NO, d.DEV_INDEX_NO, "
        "d.DEV_TYPE_CD, d.CARDHOLDER_QTY, d.SCHEDULE_QTY, d.HOLIDAY_QTY, d.ACCESS_LEVEL, d.PRIMARY_COMPANY, "
        "d.MANUAL_UPDATE, d.PLAVEX_PRIVILEGES, d.PRIMARY_PARTITION, c.COMPANY_LABEL_STR, "
        "b.BUILDING_LABEL_STR, "
        "p.PARTITION_LABEL_STR, k.DEV_LABEL_STR, t.DEV_TYPE_DESC_STR, v.VYRO_MUSTER_STATION FROM "
        "\"ULO_BUILDING_DOOR.DB\" d LEFT JOIN \"ULO_COMPANY.DB\" c ON c.COMPANY_INDEX_NO = "
        "d.COMPANY_INDEX_NO "
        "LEFT JOIN \"ULO_COMPANY_BUILDING.DB\" b ON b.COMPANY_INDEX_NO = d.COMPANY_INDEX_NO AND "
        "b.BUILDING_INDEX_NO = d.BUILDING_INDEX_NO LEFT JOIN \"ULO_PARTITION.DB\" p ON "
        "p.PARTITION_INDEX_NO = d.PARTITION_INDEX_NO LEFT JOIN \"ULO_KEL_DEVICE.DB\" k ON k.DOV_SEQ_NO = "
        "d.DOV_SEQ_NO AND k.DEV_INDEX_NO = d.DEV_INDEX_NO LEFT JOIN \"ULO_DEV_TYPE.DB\" t ON t.DEV_TYPE_CD = "
        "d.DEV_TYPE_CD LEFT JOIN \"ULO_KEL_VYRO_DTL.DB\" v ON v.DOV_SEQ_NO = d.DOV_SEQ_NO AND v.DEV_INDEX_NO "
        "= "
        "d.DEV_INDEX_NO" +
            where +
            " ORDER BY d.COMPANY_INDEX_NO, d.BUILDING_INDEX_NO, d.PARTITION_INDEX_NO, d.DOV_SEQ_NO, "
            "d.DEV_INDEX_NO",
        params);
    // The columns are read by position, r[0] to r[19], in the order of the SELECT list. A column
    // added in the middle of that list shifts the numbers after it. Since the label tables are
    // left joined, a door whose company, building or device record is missing still gets its row
    // here.
    std::vector<DoorRow> out;
    out.reserve(rows.size());
    // Built once, ahead of the loop, and used for the rows of all devices.
    const DeviceNames names(tables);
    for (const Row& r : rows) {
        DoorRow d;
        d.key = {IntOr0(r[0]), IntOr0(r[1]), IntOr0(r[2]), IntOr0(r[3]), IntOr0(r[4])};
        d.devType = static_cast<int>(IntOr0(r[5]));
        d.cardholders = IntOr0(r[6]);
        d.schedules = IntOr0(r[7]);
        d.holidays = IntOr0(r[8]);
        d.accessLevel = IntOr0(r[9]);
        d.primaryCompany = BoolOr(r[10]);
        d.manualUpdate = BoolOr(r[11]);
        d.privileges = static_cast<int>(IntOr0(r[12]));
        d.primaryPartition = BoolOr(r[13]);
        d.companyLabel = Text(r[14]);
        d.buildingLabel = Text(r[15]);
        d.partitionLabel = Text(r[16]);
        // A device without a label is shown by its place; a dialer's row has no device of its own.
        const bool device = d.devType == kVyro || d.devType == kVyroXm || d.devType == kKeypad;
        d.deviceLabel = device ? names.Name(Text(r[17]), d.key.dovSeqNo, d.key.devIndex) : Text(r[17]);
        d.deviceType = Text(r[18]);
        // A keypad is never shown as a muster station, whatever the joined detail row holds.
        // CardholderMaximum, the hints and the tab order rely on this flag.
        d.muster = !d.IsKeypad() && BoolOr(r[19]);
        out.push_back(std::move(d));
    }
    return out;
}

// The order of the tests matters: a muster reader takes no cardholders, so its 0 has to be decided
// before the reader type is looked at. A type that is neither a keypad nor kVyroXm falls through
// to the kVyroCardholders limit.
int CardholderMaximum(const DoorRow& row) {
    if (row.IsKeypad()) return kKeypadCardholders;
    if (row.muster) return 0;
    return row.devType == kVyroXm ? kVyroXmCardholders : kVyroCardholders;
}

// Gives the column to go to instead of the one entered, or an empty string when there is none. The
// building and partition labels lead to the cardholder quantity on any row; the primary company
// column does so just for keypads, where TogglePrimary does nothing.
std::string GridColumnEntered(const DoorRow& row, std::string_view field) {
    if ((field == "PRIMARY_COMPANY" && row.IsKeypad()) || field == "BUILDING_LABEL_STR" ||
        field == "PARTITION_LABEL_STR")
        return "CARDHOLDER_QTY";
    return {};
}

// For a keypad this works together with GridColumnAfterKeyRelease: Tab on the cardholder quantity
// names ACCESS_LEVEL, and the key release on ACCESS_LEVEL then names MANUAL_UPDATE, so the
// schedule and holiday columns are passed over. A muster reader is sent from MANUAL_UPDATE to
// ACCESS_LEVEL. An empty result names no other column.
std::string GridColumnAfterTab(const DoorRow& row, std::string_view field) {
    if ((row.IsKeypad() && field == "CARDHOLDER_QTY") ||
        (!row.IsKeypad() && row.muster && field == "MANUAL_UPDATE"))
        return "ACCESS_LEVEL";
    return {};
}

std::string GridColumnAfterKeyRelease(const DoorRow& row, std::string_view field) {
    return row.IsKeypad() && field == "ACCESS_LEVEL" ? "MANUAL_UPDATE" : std::string();
}

// The hint follows the limits that the Leave methods test: CardholderMaximum for cardholders,
// kQuantityEditorMaximum for the other three quantities. A column without a limit gives an empty
// text.
std::string EditorHint(const DoorRow& row, std::string_view field) {
    if (field == "CARDHOLDER_QTY") {
        if (CardholderMaximum(row) <= 0) return "Muster station value not used.";
        // CardholderMaximum has a figure for other device types as well, but the hint names one
        // just for these three.
        if (row.devType == kKeypad || row.devType == kVyroXm || row.devType == kVyro)
            return "Maximum value is: " + std::to_string(CardholderMaximum(row));
        return {};
    }
    if (field == "SCHEDULE_QTY" || field == "HOLIDAY_QTY" || field == "ACCESS_LEVEL")
        return row.IsKeypad() || row.muster ? "Value not used."
                                            : "Maximum value is: " + std::to_string(kQuantityEditorMaximum);
    return {};
}

// Sums what all companies hold on the row's device. The limit is filled in before the single
// company exit because LeaveCardholders tests against it in that mode too; the sums then stay at
// their defaults and there is no status line. Unlike CardholderMaximum, the limit here is that of
// the device and takes no account of a muster row.
OverallAllocation OverallFor(TdmULOTables& tables, const DoorRow& row) {
    OverallAllocation o;
    o.cardholderLimit = row.IsKeypad() ? kKeypadCardholders
                                       : (row.devType == kVyroXm ? kVyroXmCardholders : kVyroCardholders);
    if (tables.Context().singleCompany) return o;
    auto& s = tables.GetSession();
    const std::string prefix = "Overall Allocations for " + row.deviceLabel + ":  CardHolders = ";
    if (row.IsKeypad()) {
        // Each company counted once: its rows of one keypad carry the same users.
        std::int64_t last = -1;
        for (const Row& r :
             sql::Read(s, kUloFolder,
                       "SELECT COMPANY_INDEX_NO, CARDHOLDER_QTY FROM \"ULO_BUILDING_DOOR.DB\" WHERE "
                       "DOV_SEQ_NO = ? AND DEV_INDEX_NO = ? ORDER BY COMPANY_INDEX_NO",
                       {row.key.dovSeqNo, row.key.devIndex})) {
            if (IntOr0(r[0]) == last) continue;
            last = IntOr0(r[0]);
            o.cardholders += IntOr0(r[1]);
        }
        o.statusLine = prefix + std::to_string(o.cardholders);
        return o;
    }
    // A reader is summed within the row's own partition, while a keypad above is counted across
    // its partitions. An aggregate without GROUP BY returns one row even when nothing matches,
    // with null sums, so sums[0] exists in any case.
    const auto sums =
        sql::Read(s, kUloFolder,
                  "SELECT sum(CARDHOLDER_QTY), sum(SCHEDULE_QTY), sum(HOLIDAY_QTY), sum(ACCESS_LEVEL) "
                  "FROM \"ULO_BUILDING_DOOR.DB\" WHERE PARTITION_INDEX_NO = ? AND DOV_SEQ_NO = ? AND "
                  "DEV_INDEX_NO = ?",
                  {row.key.partition, row.key.dovSeqNo, row.key.devIndex});
    o.cardholders = IntOr0(sums[0][0]);
    o.schedules = IntOr0(sums[0][1]);
    o.holidays = IntOr0(sums[0][2]);
    o.accessLevels = IntOr0(sums[0][3]);
    o.statusLine = prefix + std::to_string(o.cardholders) + "  Schedules = " + std::to_string(o.schedules) +
                   "  Holidays = " + std::to_string(o.holidays) +
                   "  Access Levels = " + std::to_string(o.accessLevels);
    return o;
}

namespace {

std::string CardholderLine(const DoorRow& row, std::int64_t cardholders) {
    return "Overall Allocations for " + row.deviceLabel + ":  CardHolders = " + std::to_string(cardholders);
}

}  // namespace

// Runs the table's check for one edited quantity and tells whether the edit stood. The overall
// figures must be those taken before the edit; cardholders is the device total with the edit in
// it, used for the status line. The decision is read back from the state: if the edited figure no
// longer equals the typed one after the check, the edit was refused. Storing the accepted value is
// left to the caller.
bool TUloDoorGrid::PostingAccepted(const DoorRow& row, const OverallAllocation& overall,
                                   std::int64_t cardholders, std::string_view field, std::int64_t typed) {
    UloContext& ctx = tables_.Context();
    if (ctx.singleCompany) {
        // One company: no device total to measure against, and no overall line.
        statusLine.clear();
        return true;
    }
    // The shared text "Exporting" is left standing while an export shows it; otherwise the line
    // starts with the new cardholder total before the check runs.
    if (ctx.statusLineText != "Exporting") ctx.statusLineText = CardholderLine(row, cardholders);
    // The state as the grid held it when the sums were taken, with this edit in place.
    TdmULOTables::DoorPostState state;
    state.devTypeCd = row.devType;
    state.overallSchedules = static_cast<int>(overall.schedules);
    state.overallHolidays = static_cast<int>(overall.holidays);
    state.overallAccessLevels = static_cast<int>(overall.accessLevels);
    state.rowSchedules = static_cast<double>(row.schedules);
    state.rowHolidays = static_cast<double>(row.holidays);
    state.rowAccessLevels = static_cast<double>(row.accessLevel);
    // Just the edited field takes the typed number, the other two repeat the row. With 10
    // schedules in the row and 50 typed, rowSchedules is 10 and editSchedules is 50, so the check
    // can tell the old share from the new one.
    state.editSchedules = static_cast<int>(field == "SCHEDULE_QTY" ? typed : row.schedules);
    state.editHolidays = static_cast<int>(field == "HOLIDAY_QTY" ? typed : row.holidays);
    state.editAccessLevels = static_cast<int>(field == "ACCESS_LEVEL" ? typed : row.accessLevel);
    tables_.tbl_UloBldgDoorDetailBeforePost(state);
    statusLine = ctx.statusLineText;
    // For a cardholder edit there is no field in the state to compare, so the typed number stands
    // for itself and the result is true. LeaveCardholders has tested its own total by then and
    // ignores the result.
    const int kept = field == "SCHEDULE_QTY"   ? state.editSchedules
                     : field == "HOLIDAY_QTY"  ? state.editHolidays
                     : field == "ACCESS_LEVEL" ? state.editAccessLevels
                                               : static_cast<int>(typed);
    return kept == typed;
}

// Handles leaving the cardholder field: first the device total, then the row's own maximum, then a
// possible change of primary company, then one transaction for all of it. False means the total
// was refused and nothing was written; true covers both a stored and an unchanged value.
bool TUloDoorGrid::LeaveCardholders(const DoorRow& row, std::int64_t typed) {
    auto& s = tables_.GetSession();
    const OverallAllocation overall = OverallFor(tables_, row);
    // The row's old share is taken out of the device total before the typed one goes in: 300
    // overall, 100 in the row and 150 typed give 350. With a single company OverallFor made no
    // sum, so the typed number alone is the total.
    const std::int64_t total =
        tables_.Context().singleCompany ? typed : overall.cardholders - row.cardholders + typed;
    if (total > overall.cardholderLimit) {
        TellTyped("Total CardHolder allocations exceed device limits.");
        statusLine = CardholderLine(row, overall.cardholders);
        return false;
    }
    // A typed 0 is written even if the row already holds 0, because the write also clears
    // MANUAL_UPDATE. Any other unchanged number leaves the row and its flag alone.
    const bool write = typed != row.cardholders || typed == 0;
    if (!write) {
        statusLine = overall.statusLine;
        return true;
    }
    const int maximum = CardholderMaximum(row);
    if (typed < 0 || typed > maximum) TellTyped(kOutsideLimits);
    // Full capacity of a reader makes its company primary, once the present primary company agrees.
    std::vector<Row> demoted;
    bool becomesPrimary = false;
    // The test against 250 limits this to large readers. It also keeps muster readers out: their
    // maximum is 0, so a typed 0 would otherwise count as full capacity.
    if (typed == maximum && maximum > 250 && !row.primaryCompany) {
        becomesPrimary = true;
        // The questions are put before the transaction is opened, so no change is held open while
        // a box waits for an answer. Here the answers are just collected; the rows are changed
        // further down.
        for (const Row& other : OtherPrimaries(s, row.key)) {
            if (Ask(Text(other[3]) +
                    " is assigned Primary Company for this Vyro.\rMake this company Primary?")) {
                demoted.push_back({other[0], other[1], other[2]});
                becomesPrimary = true;
            } else {
                becomesPrimary = false;
            }
        }
    }
    // The row is posted: the device's other totals are checked and shown with the new cardholders.
    PostingAccepted(row, overall, total, "CARDHOLDER_QTY", typed);
    // Both tables are named because the door rows and the company's UPDATE_FLAG change together.
    db::Transaction tx(s, {tables_.UloFile(kDoorTable), tables_.UloFile("ULO_COMPANY.DB")});
    if (row.IsKeypad()) {
        // One keypad's users are the same in every building of the company.
        sql::Exec(s, kUloFolder,
                  "UPDATE \"ULO_BUILDING_DOOR.DB\" SET CARDHOLDER_QTY = ?, MANUAL_UPDATE = ? WHERE "
                  "COMPANY_INDEX_NO = ? AND DOV_SEQ_NO = ? AND DEV_INDEX_NO = ?",
                  {typed, typed != 0, row.key.company, row.key.dovSeqNo, row.key.devIndex});
    } else {
        // The user-set flag follows the quantity: a number other than 0 sets it, 0 clears it. The
        // SET values come first and the key after them, as the placeholders stand in the
        // statement.
        Row values{typed, typed != 0};
        for (const db::Value& v : KeyValues(row.key)) values.push_back(v);
        sql::Exec(s, kUloFolder,
                  std::string("UPDATE \"ULO_BUILDING_DOOR.DB\" SET CARDHOLDER_QTY = ?, MANUAL_UPDATE = ?") +
                      kKeyWhere,
                  values);
    }
    for (const Row& d : demoted)
        sql::Exec(s, kUloFolder,
                  "UPDATE \"ULO_BUILDING_DOOR.DB\" SET PRIMARY_COMPANY = 0 WHERE COMPANY_INDEX_NO = ? AND "
                  "BUILDING_INDEX_NO = ? AND PARTITION_INDEX_NO = ? AND DOV_SEQ_NO = ? AND DEV_INDEX_NO = ?",
                  {d[0], d[1], d[2], row.key.dovSeqNo, row.key.devIndex});
    // Runs after the quantity update and after the demotions, in the same transaction, so the
    // change of primary company and the new quantity are stored together.
    if (becomesPrimary)
        sql::Exec(s, kUloFolder,
                  std::string("UPDATE \"ULO_BUILDING_DOOR.DB\" SET PRIMARY_COMPANY = 1, MANUAL_UPDATE = 1") +
                      kKeyWhere,
                  KeyValues(row.key));
    MarkCompanyChanged(s, row.key.company);
    tx.Commit();
    // The marks follow the commit. If a statement throws, this point is not reached and the tree
    // still shows what is stored.
    for (const Row& d : demoted)
        marks_.SetDoorPrimary({Int(d[0]), Int(d[1]), Int(d[2]), row.key.dovSeqNo, row.key.devIndex}, false);
    if (becomesPrimary) marks_.SetDoorPrimary(row.key, true);
    return true;
}

// Handles leaving the schedule, holiday or access level field. The field name goes into the SQL
// text as a column name, which a placeholder cannot carry, so the first test admits just these
// three names. False means nothing was written.
bool TUloDoorGrid::LeaveQuantity(const DoorRow& row, std::string_view field, std::int64_t typed) {
    if (field != "SCHEDULE_QTY" && field != "HOLIDAY_QTY" && field != "ACCESS_LEVEL") return false;
    if (row.IsKeypad() || row.muster) return false;  // "Value not used."
    if (typed < 0 || typed > kQuantityEditorMaximum) {
        TellTyped(std::string(kOutsideLimits) +
                  "\r\nMaximum value is: " + std::to_string(kQuantityEditorMaximum));
        return false;
    }
    const std::int64_t shown = field == "SCHEDULE_QTY"  ? row.schedules
                               : field == "HOLIDAY_QTY" ? row.holidays
                                                        : row.accessLevel;
    const OverallAllocation overall = OverallFor(tables_, row);
    // An unchanged number refreshes the status line and writes nothing. This holds for 0 too,
    // unlike in LeaveCardholders, so typing 0 over 0 leaves the user-set flag as it is.
    if (typed == shown) {
        statusLine = overall.statusLine;
        return true;
    }
    // A total over the device's limit is refused and the row keeps what it had.
    if (!PostingAccepted(row, overall, overall.cardholders, field, typed)) return false;
    auto& s = tables_.GetSession();
    // As with cardholders, a number other than 0 marks the row as set by the user and 0 takes the
    // mark away. PostingAccepted has to come first: past this point the typed value is stored as
    // it is.
    Row values{typed, typed != 0};
    for (const db::Value& v : KeyValues(row.key)) values.push_back(v);
    db::Transaction tx(s, {tables_.UloFile(kDoorTable), tables_.UloFile("ULO_COMPANY.DB")});
    sql::Exec(
        s, kUloFolder,
        "UPDATE \"ULO_BUILDING_DOOR.DB\" SET " + std::string(field) + " = ?, MANUAL_UPDATE = ?" + kKeyWhere,
        values);
    MarkCompanyChanged(s, row.key.company);
    tx.Commit();
    return true;
}

// Turns the primary company mark of a reader row on or off; keypads are left alone. Giving the
// mark up needs no question, while taking it asks about each other row that holds it. The click
// flag selects the wording, what a refusal does and whether the status line is cleared.
// MANUAL_UPDATE stays as it is, unlike when full capacity makes a company primary.
void TUloDoorGrid::TogglePrimary(const DoorRow& row, bool click) {
    if (row.IsKeypad()) return;
    auto& s = tables_.GetSession();
    std::vector<Row> demoted;
    bool becomesPrimary = !row.primaryCompany;
    if (becomesPrimary) {
        for (const Row& other : OtherPrimaries(s, row.key)) {
            const std::string question =
                click ? Text(other[3]) +
                            " is assigned Primary Company for this Vyro\rmake this company Primary?"
                      : Text(other[3]) +
                            " is assigned Primary Company for this Vyro.\rMake this company Primary?";
            if (Ask(question)) {
                demoted.push_back({other[0], other[1], other[2]});
                becomesPrimary = true;
            } else {
                // Refusing after a click ends the method before the transaction opens, so nothing
                // changes. In the other case the method goes on with the mark off.
                if (click) return;
                becomesPrimary = false;
            }
        }
    }
    db::Transaction tx(s, {tables_.UloFile(kDoorTable), tables_.UloFile("ULO_COMPANY.DB")});
    for (const Row& d : demoted)
        sql::Exec(s, kUloFolder,
                  "UPDATE \"ULO_BUILDING_DOOR.DB\" SET PRIMARY_COMPANY = 0 WHERE COMPANY_INDEX_NO = ? AND "
                  "BUILDING_INDEX_NO = ? AND PARTITION_INDEX_NO = ? AND DOV_SEQ_NO = ? AND DEV_INDEX_NO = ?",
                  {d[0], d[1], d[2], row.key.dovSeqNo, row.key.devIndex});
    // One statement serves both directions, since the new state is bound as a value and the key
    // follows it.
    Row values{becomesPrimary};
    for (const db::Value& v : KeyValues(row.key)) values.push_back(v);
    sql::Exec(s, kUloFolder,
              std::string("UPDATE \"ULO_BUILDING_DOOR.DB\" SET PRIMARY_COMPANY = ?") + kKeyWhere, values);
    MarkCompanyChanged(s, row.key.company);
    tx.Commit();
    for (const Row& d : demoted)
        marks_.SetDoorPrimary({Int(d[0]), Int(d[1]), Int(d[2]), row.key.dovSeqNo, row.key.devIndex}, false);
    // Set for either outcome and after the commit, so the tree repeats the stored state.
    marks_.SetDoorPrimary(row.key, becomesPrimary);
    if (!click) statusLine.clear();
}

// Flips the user-set flag from what the row showed, not from a fresh read. A keypad's flag is
// changed in all of the company's rows for that device, in step with its cardholder number; a
// reader's flag is changed in this row alone.
void TUloDoorGrid::ToggleUserSet(const DoorRow& row) {
    auto& s = tables_.GetSession();
    const bool value = !row.manualUpdate;
    if (row.IsKeypad())
        sql::Exec(
            s, kUloFolder,
            "UPDATE \"ULO_BUILDING_DOOR.DB\" SET MANUAL_UPDATE = ? WHERE COMPANY_INDEX_NO = ? AND DOV_SEQ_NO "
            "= ? AND DEV_INDEX_NO = ?",
            {value, row.key.company, row.key.dovSeqNo, row.key.devIndex});
    else {
        Row values{value};
        for (const db::Value& v : KeyValues(row.key)) values.push_back(v);
        sql::Exec(s, kUloFolder,
                  std::string("UPDATE \"ULO_BUILDING_DOOR.DB\" SET MANUAL_UPDATE = ?") + kKeyWhere, values);
    }
}

// Gives the rows passed in one common value, the opposite of the first row's, rather than flipping
// each. Flags 1, 0, 1 all become 0, and a second run makes them all 1. Nothing happens and false
// comes back for an empty list or a refusal.
bool TUloDoorGrid::ToggleAllUserSets(const std::vector<DoorRow>& shown,
                                     const std::function<void()>& updating) {
    if (shown.empty() || !Ask("Toggle all User Sets for this company?")) return false;
    // Called after the confirmation and before the writing, so the caller can show progress just
    // when work really follows. An empty function is allowed.
    if (updating) updating();
    const bool value = !shown.front().manualUpdate;
    std::vector<Row> rows;
    for (const DoorRow& r : shown) {
        // Each entry is one full parameter set for the statement run by ExecEach: the new flag,
        // then the five key values.
        Row values{value};
        for (const db::Value& v : KeyValues(r.key)) values.push_back(v);
        rows.push_back(std::move(values));
    }
    auto& s = tables_.GetSession();
    db::Transaction tx(s, {tables_.UloFile(kDoorTable)});
    sql::ExecEach(s, kUloFolder,
                  std::string("UPDATE \"ULO_BUILDING_DOOR.DB\" SET MANUAL_UPDATE = ?") + kKeyWhere, rows);
    tx.Commit();
    return true;
}

// --- assigning and removing ---

FirstQuantities FirstQuantitiesFor(int devType, bool single) {
    // Without single company mode a new door starts from the default quantities. In single mode
    // the one company gets the figures below straight away; the brace lists are positional and
    // must follow the member order of FirstQuantities. Types other than the two readers take the
    // last list.
    if (!single) return {};
    if (devType == kVyro) return {6400, 200, 200, 200, true, true, 0};
    if (devType == kVyroXm) return {28800, 200, 200, 200, true, true, 0};
    return {200, 0, 0, 0, false, true, 7};
}

namespace {

// The fourteen columns named here and the row built by DoorValues must stay in the same order; a
// new column needs a name, a placeholder and a value there.
constexpr const char* kInsertDoor =
    "INSERT INTO \"ULO_BUILDING_DOOR.DB\" (COMPANY_INDEX_NO, BUILDING_INDEX_NO, PARTITION_INDEX_NO, "
    "DOV_SEQ_NO, "
    "DEV_INDEX_NO, DEV_TYPE_CD, CARDHOLDER_QTY, SCHEDULE_QTY, HOLIDAY_QTY, ACCESS_LEVEL, PRIMARY_COMPANY, "
    "MANUAL_UPDATE, PLAVEX_PRIVILEGES, PRIMARY_PARTITION) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

Row DoorValues(const Assignment& a, std::int64_t partition, const db::Value& dov, const db::Value& dev,
               int type, const FirstQuantities& q, bool primaryPartition) {
    return {a.company,   a.building, partition,     dov,       dev,      type,         q.cardholders,
            q.schedules, q.holidays, q.accessLevel, q.primary, q.manual, q.privileges, primaryPartition};
}

// A keypad's users, privileges and user-set flag in another door row of the company.
void CopyKeypad(db::Session& s, std::int64_t company, const db::Value& dov, const db::Value& dev,
                FirstQuantities& q) {
    // One row is enough to copy from, because edits of a keypad are written to all of the
    // company's rows for it. The sort makes the choice repeatable: lowest building, then lowest
    // partition.
    const auto rows = sql::Read(s, kUloFolder,
                                "SELECT CARDHOLDER_QTY, MANUAL_UPDATE, PLAVEX_PRIVILEGES FROM "
                                "\"ULO_BUILDING_DOOR.DB\" WHERE COMPANY_INDEX_NO = ? AND DOV_SEQ_NO = ? AND "
                                "DEV_INDEX_NO = ? ORDER BY BUILDING_INDEX_NO, PARTITION_INDEX_NO LIMIT 1",
                                {company, dov, dev});
    // For the company's first row of this keypad there is nothing to copy, and q keeps what the
    // caller put in.
    if (rows.empty()) return;
    q.cardholders = IntOr0(rows[0][0]);
    q.manual = BoolOr(rows[0][1]);
    q.privileges = static_cast<int>(IntOr0(rows[0][2]));
}

}  // namespace

void TUloAssignments::MarkChanged(std::int64_t company) { MarkCompanyChanged(tables_.GetSession(), company); }

std::vector<std::filesystem::path> TUloAssignments::DeviceAssignmentFiles() const {
    // The partitions and devices are read inside the change: a transaction names every table it reads.
    std::vector<std::filesystem::path> files;
    // Shared by the three methods that assign partitions, readers and keypads. The first three
    // tables are written, the last three just read. A table newly used in one of those methods has
    // to be added here.
    for (const char* t : {"ULO_BUILDING_PARTITION.DB", kDoorTable, "ULO_COMPANY.DB", "ULO_PARTITION.DB",
                          "ULO_KEL_PARTITION.DB", "ULO_KEL_DEVICE.DB"})
        files.push_back(tables_.UloFile(t));
    return files;
}

// Gives each company the listed buildings it lacks. New rows are remembered in added and reach the
// tree after the commit, so a failure on the way leaves the tree unchanged. Each company is marked
// changed, even when it already had all the buildings.
void TUloAssignments::AssignBuildings(const std::vector<std::int64_t>& companies,
                                      const std::vector<sql::Row>& buildings) {
    auto& s = tables_.GetSession();
    struct Added {
        std::int64_t company, building;
        std::string label;
    };
    std::vector<Added> added;
    // The buildings are read inside the change: a transaction names every table it reads as well.
    db::Transaction tx(s, {tables_.UloFile("ULO_COMPANY_BUILDING.DB"), tables_.UloFile("ULO_COMPANY.DB"),
                           tables_.UloFile("ULO_BUILDING.DB")});
    for (std::int64_t company : companies) {
        MarkChanged(company);
        for (const Row& key : buildings) {
            const auto b = sql::Read(s, kUloFolder,
                                     "SELECT BUILDING_INDEX_NO, BUILDING_LABEL_STR, BUILDING_DESC_STR FROM "
                                     "\"ULO_BUILDING.DB\" WHERE BUILDING_INDEX_NO = ?",
                                     {key.at(0)});
            // A building that is no longer in the table is passed over without a message.
            if (b.empty()) continue;
            const bool has =
                !sql::Read(s, kUloFolder,
                           "SELECT 1 FROM \"ULO_COMPANY_BUILDING.DB\" WHERE COMPANY_INDEX_NO = ? AND "
                           "BUILDING_INDEX_NO = ?",
                           {company, b[0][0]})
                     .empty();
            // Leaves an existing assignment and its label alone. A building listed twice is caught
            // here as well, since the second check sees the row inserted a moment before.
            if (has) continue;
            // The INSERT names no columns, so the four values must match the table's own column
            // order and number.
            sql::Exec(s, kUloFolder, "INSERT INTO \"ULO_COMPANY_BUILDING.DB\" VALUES (?, ?, ?, ?)",
                      {company, b[0][0], b[0][1], b[0][2]});
            added.push_back({company, Int(b[0][0]), Text(b[0][1])});
        }
    }
    tx.Commit();
    // A company without a node in the tree keeps its new rows in the database and simply gets no
    // node.
    for (const Added& a : added)
        if (const auto parent = tree_.CompanyNode(a.company))
            tree_.Add(*parent,
                      IsDialerBuildingIndex(a.building) ? UloNodeKind::DialerBuilding : UloNodeKind::Building,
                      a.label, {a.company, a.building});
}

// Assigns partitions to a building together with the devices that belong to them. Partition rows
// and door rows are checked separately, so running it again for an assigned partition adds just
// the doors that are missing. Nodes are collected in creation order and added after the commit.
void TUloAssignments::AssignPartitions(const Assignment& a, const std::vector<sql::Row>& partitions) {
    auto& s = tables_.GetSession();
    struct NodeToAdd {
        UloNodeKind kind;
        std::string text;
        TUloNodeData data;
    };
    std::vector<NodeToAdd> nodes;
    db::Transaction tx(s, DeviceAssignmentFiles());
    MarkChanged(a.company);
    for (const Row& key : partitions) {
        const std::int64_t p = IntOr0(key.at(0));
        const bool has =
            !sql::Read(s, kUloFolder,
                       "SELECT 1 FROM \"ULO_BUILDING_PARTITION.DB\" WHERE COMPANY_INDEX_NO = ? AND "
                       "BUILDING_INDEX_NO = ? AND PARTITION_INDEX_NO = ?",
                       {a.company, a.building, p})
                 .empty();
        // Partition 0 gets neither a partition row nor a node, but its devices are still looked up
        // below.
        if (p != 0 && !has) {
            const auto info =
                sql::Read(s, kUloFolder,
                          "SELECT PARTITION_LABEL_STR, PARTITION_DESC_STR FROM \"ULO_PARTITION.DB\" "
                          "WHERE PARTITION_INDEX_NO = ?",
                          {p});
            // A partition without a record of its own is still assigned, with empty label and
            // description.
            const db::Value label = info.empty() ? db::Value("") : info[0][0];
            const db::Value desc = info.empty() ? db::Value("") : info[0][1];
            sql::Exec(s, kUloFolder, "INSERT INTO \"ULO_BUILDING_PARTITION.DB\" VALUES (?, ?, ?, ?, ?)",
                      {a.company, a.building, p, label, desc});
            nodes.push_back({UloNodeKind::Partition, Text(label), {a.company, a.building, p}});
        }
        for (const Row& d :
             sql::Read(s, kUloFolder,
                       "SELECT p.DOV_SEQ_NO, p.DEV_INDEX_NO, p.DEV_TYPE_CD, p.DEV_PRIMARY_PARTITION, "
                       "k.DEV_LABEL_STR "
                       "FROM \"ULO_KEL_PARTITION.DB\" p LEFT JOIN \"ULO_KEL_DEVICE.DB\" k ON k.DOV_SEQ_NO = "
                       "p.DOV_SEQ_NO AND k.DEV_INDEX_NO = p.DEV_INDEX_NO WHERE p.DEV_PARTITION_INDEX_NO = ? "
                       "ORDER BY "
                       "p.DOV_SEQ_NO, p.DEV_INDEX_NO",
                       {p})) {
            const int type = static_cast<int>(IntOr0(d[2]));
            const bool vyro = type == kVyro || type == kVyroXm;
            const bool primaryPartition = BoolOr(d[3]);
            const bool exists =
                !sql::Read(s, kUloFolder, "SELECT 1 FROM \"ULO_BUILDING_DOOR.DB\"" + std::string(kKeyWhere),
                           {a.company, a.building, p, d[0], d[1]})
                     .empty();
            // Keeps the quantities of a door that is already there; the company's earlier entries
            // are not reset.
            if (exists) continue;
            FirstQuantities q;
            if (!vyro) CopyKeypad(s, a.company, d[0], d[1], q);
            // This comes after the copy and replaces all of q, so in single company mode the fixed
            // first quantities win over those of the keypad's other rows. AssignKeypads does the
            // two steps the other way round.
            if (a.single) q = FirstQuantitiesFor(type, true);
            sql::Exec(s, kUloFolder, kInsertDoor, DoorValues(a, p, d[0], d[1], type, q, primaryPartition));
            std::string text = Text(d[4]);
            if (vyro && q.primary) text += kPrimaryCompanySuffix;
            if (!vyro && primaryPartition) text += kAutoDisarmSuffix;
            nodes.push_back({vyro ? UloNodeKind::DoorVyro : UloNodeKind::DoorKeypad,
                             std::move(text),
                             {a.company, a.building, p, Int(d[0]), Int(d[1])}});
        }
    }
    tx.Commit();
    for (NodeToAdd& n : nodes) {
        // The collecting loop put a partition's node ahead of its doors, so by the time a door
        // looks for its parent the new partition node is in the tree. A different order would
        // leave the doors without a parent and they would be dropped from the tree.
        const auto parent = n.kind == UloNodeKind::Partition
                                ? tree_.BuildingNode(a.company, a.building)
                                : tree_.PartitionNode(a.company, n.data.PartitionIndex);
        if (parent) tree_.Add(*parent, n.kind, std::move(n.text), n.data);
    }
}

// Assigns readers that stand directly under a building. An empty selection returns before the
// transaction, so the company is not marked changed.
void TUloAssignments::AssignVyros(const Assignment& a, const std::vector<sql::Row>& devices) {
    if (devices.empty()) return;
    auto& s = tables_.GetSession();
    std::vector<std::pair<std::string, TUloNodeData>> nodes;
    db::Transaction tx(s, DeviceAssignmentFiles());
    MarkChanged(a.company);
    for (const Row& key : devices) {
        // The inner SELECT yields null when the device has no entry for its own partition; the
        // device is assigned all the same. A device that is gone gives no row and is skipped.
        const auto dev = sql::Read(s, kUloFolder,
                                   "SELECT k.DEV_TYPE_CD, k.DEV_PARTITION_INDEX_NO, k.DEV_LABEL_STR, (SELECT "
                                   "p.DEV_PRIMARY_PARTITION FROM "
                                   "\"ULO_KEL_PARTITION.DB\" p WHERE p.DOV_SEQ_NO = k.DOV_SEQ_NO AND "
                                   "p.DEV_INDEX_NO = k.DEV_INDEX_NO AND "
                                   "p.DEV_PARTITION_INDEX_NO = k.DEV_PARTITION_INDEX_NO) FROM "
                                   "\"ULO_KEL_DEVICE.DB\" k WHERE k.DOV_SEQ_NO = "
                                   "? AND k.DEV_INDEX_NO = ?",
                                   {key.at(0), key.at(1)});
        if (dev.empty()) continue;
        const int type = static_cast<int>(IntOr0(dev[0][0]));
        const std::int64_t p = IntOr0(dev[0][1]);
        // The device's own label becomes the partition label here, because the reader is shown by
        // its partition. The description column is not named and takes its default.
        sql::Exec(s, kUloFolder,
                  "INSERT INTO \"ULO_BUILDING_PARTITION.DB\" (COMPANY_INDEX_NO, BUILDING_INDEX_NO, "
                  "PARTITION_INDEX_NO, PARTITION_LABEL_STR) VALUES (?, ?, ?, ?)",
                  {a.company, a.building, p, dev[0][2]});
        const FirstQuantities q = FirstQuantitiesFor(type, a.single);
        sql::Exec(s, kUloFolder, kInsertDoor, DoorValues(a, p, key[0], key[1], type, q, BoolOr(dev[0][3])));
        std::string text = Text(dev[0][2]);
        // FirstQuantitiesFor makes both reader types primary in single company mode, so the node
        // text gets the suffix to match the stored row.
        if (a.single) text += kPrimaryCompanySuffix;
        // The node carries the partition but no device numbers. Remove therefore deletes it by
        // company, building and partition, which takes the partition row and the door row
        // together.
        nodes.push_back({std::move(text), {a.company, a.building, p}});
    }
    tx.Commit();
    if (const auto parent = tree_.BuildingNode(a.company, a.building))
        for (auto& [text, data] : nodes) tree_.Add(*parent, UloNodeKind::Vyro, std::move(text), data);
}

std::vector<DoorKey> TUloAssignments::AssignKeypads(const Assignment& a,
                                                    const std::vector<sql::Row>& devices) {
    auto& s = tables_.GetSession();
    std::vector<std::pair<std::string, TUloNodeData>> nodes;
    std::vector<DoorKey> withoutUsers;
    db::Transaction tx(s, DeviceAssignmentFiles());
    MarkChanged(a.company);
    for (const Row& key : devices) {
        // A keypad can belong to several partitions; the one with the highest index is used, so of
        // 3 and 7 it is 7. The inner join leaves out a keypad that belongs to none, and it is
        // skipped below.
        const auto dev = sql::Read(
            s, kUloFolder,
            "SELECT k.DEV_TYPE_CD, p.DEV_PARTITION_INDEX_NO, k.DEV_LABEL_STR, p.DEV_PRIMARY_PARTITION FROM "
            "\"ULO_KEL_DEVICE.DB\" k JOIN \"ULO_KEL_PARTITION.DB\" p ON p.DOV_SEQ_NO = k.DOV_SEQ_NO AND "
            "p.DEV_INDEX_NO = k.DEV_INDEX_NO WHERE k.DOV_SEQ_NO = ? AND k.DEV_INDEX_NO = ? ORDER BY "
            "p.DEV_PARTITION_INDEX_NO DESC LIMIT 1",
            {key.at(0), key.at(1)});
        if (dev.empty()) continue;
        const std::int64_t p = IntOr0(dev[0][1]);
        const int type = static_cast<int>(IntOr0(dev[0][0]));
        const bool primaryPartition = BoolOr(dev[0][3]);
        sql::Exec(s, kUloFolder,
                  "INSERT INTO \"ULO_BUILDING_PARTITION.DB\" (COMPANY_INDEX_NO, BUILDING_INDEX_NO, "
                  "PARTITION_INDEX_NO, PARTITION_LABEL_STR) VALUES (?, ?, ?, ?)",
                  {a.company, a.building, p, dev[0][2]});
        // The first quantities are laid down and then overlaid with those of the company's other
        // row for this keypad, if there is one. Copied cardholders, user-set flag and privileges
        // win, also in single company mode.
        FirstQuantities q = FirstQuantitiesFor(type, a.single);
        CopyKeypad(s, a.company, key[0], key[1], q);
        sql::Exec(s, kUloFolder, kInsertDoor, DoorValues(a, p, key[0], key[1], type, q, primaryPartition));
        // Collected after the copy, so the caller gets back just the doors whose stored cardholder
        // number is 0.
        if (q.cardholders == 0) withoutUsers.push_back({a.company, a.building, p, Int(key[0]), Int(key[1])});
        std::string text = Text(dev[0][2]);
        if (primaryPartition) text += kAutoDisarmSuffix;
        nodes.push_back({std::move(text), {a.company, a.building, p}});
    }
    tx.Commit();
    if (const auto parent = tree_.BuildingNode(a.company, a.building))
        for (auto& [text, data] : nodes) tree_.Add(*parent, UloNodeKind::Keypad, std::move(text), data);
    return withoutUsers;
}

// Removes a building, partition or door from its company after a confirmation. False means nothing
// was removed: the node is a company, has no building index, or the question was refused.
bool TUloAssignments::Remove(int id) {
    // Held as a copy, so the text and the keys used below do not depend on the node staying in the
    // tree.
    const UloNode n = tree_.Node(id);
    if (n.Level() == 0 || n.data.BuildingIndex == 0) return false;
    if (!Ask("Are You Sure You Want To Remove \"" + n.text + "\".")) return false;
    auto& s = tables_.GetSession();
    const TUloNodeData& d = n.data;
    const std::vector<std::filesystem::path> files = {
        tables_.UloFile("ULO_COMPANY.DB"), tables_.UloFile("ULO_COMPANY_BUILDING.DB"),
        tables_.UloFile("ULO_BUILDING_PARTITION.DB"), tables_.UloFile(kDoorTable)};
    db::Transaction tx(s, files);
    MarkChanged(d.CompanyIndex);
    std::vector<const char*> tablesToClear;
    Row keys;
    std::string where;
    // The level decides how much goes: 1 is a building with its partitions and doors, 2 a
    // partition, or a reader or keypad directly under the building, with its doors, and deeper
    // levels a single door row. The fewer the keys, the more tables are cleared, so no rows are
    // left below a removed parent.
    switch (n.Level()) {
        case 1:
            tablesToClear = {"ULO_COMPANY_BUILDING.DB", "ULO_BUILDING_PARTITION.DB", kDoorTable};
            keys = {d.CompanyIndex, d.BuildingIndex};
            where = " WHERE COMPANY_INDEX_NO = ? AND BUILDING_INDEX_NO = ?";
            break;
        case 2:
            tablesToClear = {"ULO_BUILDING_PARTITION.DB", kDoorTable};
            keys = {d.CompanyIndex, d.BuildingIndex, d.PartitionIndex};
            where = " WHERE COMPANY_INDEX_NO = ? AND BUILDING_INDEX_NO = ? AND PARTITION_INDEX_NO = ?";
            break;
        default:
            tablesToClear = {kDoorTable};
            keys = {d.CompanyIndex, d.BuildingIndex, d.PartitionIndex, d.DovSeqNo, d.DevIndex};
            where = kKeyWhere;
    }
    // One WHERE clause and one key set serve all the listed tables, so a table may be listed for a
    // level only if it has all of that level's key columns.
    for (const char* t : tablesToClear)
        sql::Exec(s, kUloFolder, std::string("DELETE FROM \"") + t + "\"" + where, keys);
    tx.Commit();
    tree_.Remove(id);
    return true;
}

// --- translation spaces ---

void TUloTranslationEditor::Load(std::int64_t company, std::int64_t building) {
    // Remembered for Ok, which writes to this company and building; Load therefore has to run
    // first.
    company_ = company;
    building_ = building;
    auto& s = tables_.GetSession();
    const auto own = sql::Read(s, kUloFolder,
                               "SELECT TRANSLATION_SPACE, DOV_SEQ_NO FROM \"ULO_MC_TRANSLATION.DB\" WHERE "
                               "COMPANY_INDEX_NO = ? AND BUILDING_INDEX_NO = ? ORDER BY rowid LIMIT 1",
                               {company, building});
    // The company's own space is at first the stored, the shown and the total figure alike.
    // initial_ then stays fixed as the share contained in total_, which StatusLine and Ok take out
    // again.
    initial_ = own.empty() ? 0 : IntOr0(own[0][0]);
    shown_ = initial_;
    total_ = initial_;
    if (own.empty()) return;
    // Each other company of the dialer counted once.
    std::set<std::int64_t> counted;
    // insert().second is false for a company already seen, so its first row by rowid counts and
    // later ones do not. With 100 of its own, company 2 holding 300 in two rows and company 3
    // holding 50, total_ is 450.
    for (const Row& r :
         sql::Read(s, kUloFolder,
                   "SELECT COMPANY_INDEX_NO, TRANSLATION_SPACE FROM \"ULO_MC_TRANSLATION.DB\" WHERE "
                   "DOV_SEQ_NO = ? AND COMPANY_INDEX_NO <> ? ORDER BY rowid",
                   {own[0][1], company}))
        if (counted.insert(IntOr0(r[0])).second) total_ += IntOr0(r[1]);
}

std::string TUloTranslationEditor::StatusLine() const {
    // Swaps the share loaded at first for the one now shown. With 100 loaded, a total of 450 and
    // 150 stored since, the line says 500. It stays right after repeated saves because Ok changes
    // shown_ and leaves initial_ alone.
    return "Total Translation Space Allocated: " + std::to_string(shown_ + total_ - initial_);
}

// Stores the typed space if it is a whole number, not negative, and keeps the dialer's total
// within the limit. False means a message was given and neither the table nor the shown figure
// changed.
bool TUloTranslationEditor::Ok(const std::string& text) {
    const auto value = ParseInt(text);
    if (!value) {
        Tell("'" + text + "' is not a valid integer value.", ui::MsgKind::Error);
        return false;
    }
    // The test uses the total as it would be after the change: 150 typed with 100 loaded and a
    // total of 450 is measured as 500. A total exactly at the limit is accepted.
    if (*value < 0 || *value + total_ - initial_ > kTranslationLimit) {
        // Refused: what is stored, and the total it makes, stay as they were.
        Tell(kTranslationExceeded);
        return false;
    }
    auto& s = tables_.GetSession();
    db::Transaction tx(s, {tables_.UloFile("ULO_MC_TRANSLATION.DB"), tables_.UloFile("ULO_COMPANY.DB")});
    sql::Exec(s, kUloFolder,
              "UPDATE \"ULO_MC_TRANSLATION.DB\" SET TRANSLATION_SPACE = ? WHERE COMPANY_INDEX_NO = ? AND "
              "BUILDING_INDEX_NO = ?",
              {*value, company_, building_});
    MarkCompanyChanged(s, company_);
    tx.Commit();
    // Set after the commit, so StatusLine does not count a value that failed to be stored.
    shown_ = *value;
    return true;
}

std::string TUloTranslationEditor::CheckLeadingZero(const std::string& text) {
    // The whole entry is replaced, not just its zeros: "012" becomes "0", not "12". A single "0"
    // is a proper value and passes unchanged.
    if (text.size() > 1 && text[0] == '0') {
        // Checked as the field is left or Enter pressed: told beside it, without a box that would take the
        // keys typed on.
        TellTyped(kLeadingZerosMessage);
        return "0";
    }
    return text;
}

}  // namespace qor::resources
