// Partition routings and the state of their dialog.
#include "cabinet/modules/PartitionRouting.h"

#include <algorithm>

#include "cabinet/CabinetInternal.h"
#include "cabinet/modules/ModuleSql.h"
#include "core/ArrayMath.h"
#include "core/ObjectRows.h"
#include "core/ProjectCodePage.h"
#include "core/RowMaintenance.h"
#include "core/SharedTableFields.h"
#include "platform/db/Query.h"
#include "platform/helper/AsciiText.h"

namespace qor::cabinet {

namespace ofield = core::objectfield;
namespace cabinetfield = core::cabinetfield;

namespace {

using db::Value;

using detail::kWork;

// One-based items and bytes, counted from the end of the matrix.
core::TArrayMath MatrixMath() {
    // MatrixOfPartitions and PartitionInMatrix both take their settings from here; if they
    // differed, ticks would be read back on other partitions than they were stored for.
    core::TArrayMath m;
    m.SetZeroBasedBytes(false);
    m.SetZeroBasedItems(false);
    m.ForwardOrder = false;
    return m;
}

// A shorter stored value leaves the remaining bytes zero, meaning partitions not included; bytes
// beyond the matrix size are dropped.
PartitionMatrix FromBytes(const db::Bytes& b) {
    PartitionMatrix m{};
    for (std::size_t i = 0; i < m.size() && i < b.size(); ++i) m[i] = b[i];
    return m;
}

db::Bytes ToBytes(const PartitionMatrix& m) { return db::Bytes(m.begin(), m.end()); }

}  // namespace

// Compared without regard to case, so a different spelling of either name is just as reserved.
bool IsReservedPartitionRouting(std::string_view label) {
    return helper::EqualsNoCase(label, kAllPartitions) || helper::EqualsNoCase(label, kNoPartitions);
}

// Numbers below 1 or without a byte in the matrix are skipped, and a repeated number just sets the
// same bit again.
PartitionMatrix MatrixOfPartitions(const std::vector<int>& partitions) {
    const core::TArrayMath math = MatrixMath();
    PartitionMatrix m{};
    for (int n : partitions) {
        const int byte = math.GetByteIndex(n, static_cast<int>(m.size()));
        if (n < 1 || byte < 0) continue;
        // The byte index follows the one-based setting, so ByteOffset is taken off to reach the
        // zero-based array element.
        math.SetBit(math.GetBitNumber(n), 1, m[static_cast<std::size_t>(byte - math.ByteOffset())]);
    }
    return m;
}

// Mirrors MatrixOfPartitions step by step; a number that could not be stored there reads as not
// included here.
bool PartitionInMatrix(const PartitionMatrix& m, int n) {
    const core::TArrayMath math = MatrixMath();
    const int byte = math.GetByteIndex(n, static_cast<int>(m.size()));
    if (n < 1 || byte < 0) return false;
    return math.IsBitSet(math.GetBitNumber(n), m[static_cast<std::size_t>(byte - math.ByteOffset())]);
}

PartitionRoutings::PartitionRoutings(PartitionRoutingOptions options, db::Session& session)
    : options_(std::move(options)), session_(session) {}

std::int64_t PartitionRoutings::Exec(const std::string& sql, const std::vector<Value>& params) const {
    return ExecWork(session_, sql, params);
}

// The order by ID matters to callers: the editor opens on the first row. A NULL matrix reads as
// one with no partitions.
std::vector<PartitionRoutingRow> PartitionRoutings::List() const {
    std::vector<PartitionRoutingRow> out;
    db::Query q(
        kWork,
        "SELECT \"PRouting ID\", \"PRouting Label\", \"PRouting Matrix\" FROM \"PART_ROUTING.DB\" ORDER BY "
        "\"PRouting ID\"",
        session_);
    q.Open();
    for (q.First(); !q.Eof(); q.Next())
        out.push_back({static_cast<int>(q.Fields(0).AsInteger()), q.Fields(1).AsString(),
                       FromBytes(q.Fields(2).IsNull() ? db::Bytes{} : q.Fields(2).AsBytes())});
    return out;
}

std::optional<PartitionRoutingRow> PartitionRoutings::Find(int id) const {
    for (auto& r : List())
        if (r.id == id) return r;
    return std::nullopt;
}

// The items come unticked; PartitionRoutingEditor::Load sets the ticks from a routing's matrix.
std::vector<PartitionItem> PartitionRoutings::Partitions() const {
    std::vector<PartitionItem> out;
    db::Query q(kWork,
                "SELECT " + ofield::kDeviceAddress + ", " + ofield::kLabelText +
                    " FROM \"OBJECT.DB\" WHERE " + ofield::kFunctionFlag + " = 'G' AND " +
                    ofield::kDovAddress + " = 23 ORDER BY " + ofield::kCabinetNumber + ", " +
                    ofield::kSlotPosition + ", " + ofield::kDeviceAddress,
                session_);
    q.Open();
    for (q.First(); !q.Eof(); q.Next())
        out.push_back({static_cast<int>(q.Fields(0).AsInteger()), q.Fields(1).AsString(), false});
    return out;
}

// An empty result means the label can be used. When renaming, self leaves the routing's own row
// out, so changing only the case of its label is not a clash.
std::string PartitionRoutings::CheckLabel(std::string_view label, std::optional<int> self) const {
    if (label.empty()) return "Please specify a Partition Routing Label.";
    for (const auto& r : List())
        if ((!self || r.id != *self) && helper::EqualsNoCase(r.label, label))
            return "The specified Partition Routing Label '" + std::string(label) + "' already exists.\r\n" +
                   "The new Partiton Routing was not added!";
    return "";
}

// The row count serves as the next ID: routings 0, 1 and 2 are followed by 3. This holds only
// while the IDs run from 0 without gaps, which Delete preserves. The label is not checked here;
// the editor's New does that first.
int PartitionRoutings::Append(std::string_view label, const PartitionMatrix& m) {
    const int id = static_cast<int>(List().size());
    Exec(
        "INSERT INTO \"PART_ROUTING.DB\" (\"PRouting ID\", \"PRouting Label\", \"PRouting Matrix\") VALUES "
        "(?1, ?2, "
        "?3)",
        {id, Value(core::FitProjectText(label, kPartitionRoutingLabelSize)), Value(ToBytes(m))});
    return id;
}

void PartitionRoutings::Rename(int id, std::string_view label) {
    Exec("UPDATE \"PART_ROUTING.DB\" SET \"PRouting Label\" = ?2 WHERE \"PRouting ID\" = ?1",
         {id, Value(core::FitProjectText(label, kPartitionRoutingLabelSize))});
}

// The label is looked up again on each call, so a reserved routing keeps its matrix whatever the
// caller has ticked. False also means that no such routing exists.
bool PartitionRoutings::SetMatrix(int id, const PartitionMatrix& m) {
    const auto r = Find(id);
    if (!r || IsReservedPartitionRouting(r->label)) return false;
    Exec("UPDATE \"PART_ROUTING.DB\" SET \"PRouting Matrix\" = ?2 WHERE \"PRouting ID\" = ?1",
         {id, Value(ToBytes(m))});
    return true;
}

// Deletes the row, then moves the references and higher IDs down by one so the numbering stays
// unbroken for Append. Reserved routings are held back by the editor's Delete, not here.
void PartitionRoutings::Delete(int id) {
    core::RowChange change(kWork, {"PART_ROUTING.DB", "KEL_PLX_DTL.DB", "CABINET.DB"}, false, session_);
    // Nothing deleted means nothing to renumber, so it leaves before any reference is touched and
    // without a commit.
    if (Exec("DELETE FROM \"PART_ROUTING.DB\" WHERE \"PRouting ID\" = ?1", {id}) == 0) return;
    // References to the deleted routing fall back to routing 0; those above it follow their routing.
    for (const std::string& ref : {std::string("\"KEL_PLX_DTL.DB\" SET PLX_PROUTING"),
                                   std::string("\"CABINET.DB\" SET " + cabinetfield::kUiPartitionRouting)}) {
        const std::string r(ref);
        // The column name is the text after " SET ", five characters long, and is needed again
        // inside the CASE and the WHERE.
        const std::string col = r.substr(r.find(" SET ") + 5);
        // One statement handles both cases, so no reference is moved twice. Deleting routing 2
        // turns 2 into 0 and 3 into 2; with a separate decrement first, that former 3 would then
        // be taken for a reference to the deleted routing.
        Exec("UPDATE " + r + " = CASE WHEN " + col + " = ?1 THEN 0 ELSE " + col + " - 1 END WHERE " + col +
                 " >= ?1",
             {id});
    }
    // The IDs close the gap in rising order, so no routing meets the one whose ID it takes.
    db::Query q(
        kWork,
        "SELECT \"PRouting ID\" FROM \"PART_ROUTING.DB\" WHERE \"PRouting ID\" > ?1 ORDER BY \"PRouting ID\"",
        session_);
    q.SetParam(1, id);
    q.Open();
    // The IDs are collected and the query closed before the updates, which change the very column
    // it filters and sorts by.
    std::vector<int> above;
    for (q.First(); !q.Eof(); q.Next()) above.push_back(static_cast<int>(q.Fields(0).AsInteger()));
    q.Close();
    // After deleting 2, routing 3 becomes 2 and then 4 becomes 3; in falling order 4 would become
    // 3 while the old 3 still existed.
    for (int b : above)
        Exec("UPDATE \"PART_ROUTING.DB\" SET \"PRouting ID\" = ?2 WHERE \"PRouting ID\" = ?1", {b, b - 1});
    // The callback runs before the commit, when rows and references already carry their new
    // numbers.
    if (options_.afterRenumber) options_.afterRenumber();
    change.Commit();
}

// A missing cabinet row and a NULL both read as routing 0, the same fallback Delete uses.
int PartitionRoutings::CabinetRouting(int cabinet) const {
    db::Query q(kWork,
                "SELECT " + cabinetfield::kUiPartitionRouting + " FROM \"CABINET.DB\" WHERE " +
                    cabinetfield::kCabinetNumber + " = ?1",
                session_);
    q.SetParam(1, cabinet);
    q.Open();
    if (q.IsEmpty()) return 0;
    q.First();
    return q.Fields(0).IsNull() ? 0 : static_cast<int>(q.Fields(0).AsInteger());
}

void PartitionRoutings::SetCabinetRouting(int cabinet, int id) {
    // No choice names routing 0, never an ID no routing has.
    Exec("UPDATE \"CABINET.DB\" SET " + cabinetfield::kUiPartitionRouting + " = ?2 WHERE " +
             cabinetfield::kCabinetNumber + " = ?1",
         {cabinet, std::max(id, 0)});
}

// --- the dialog's state ---

PartitionRoutingEditor::PartitionRoutingEditor(PartitionRoutings& routings)
    : routings_(routings), items_(routings.Partitions()) {
    // Opens on the routing with the lowest ID. With no routings current_ stays empty, which
    // disables the grid and makes Save do nothing.
    const auto all = routings_.List();
    if (!all.empty()) Load(all.front().id);
}

// Sorted by text, so a position in this list is not a routing ID; Select therefore goes by label.
std::vector<std::string> PartitionRoutingEditor::Labels() const {
    std::vector<std::string> out;
    for (const auto& r : routings_.List()) out.push_back(r.label);
    std::sort(out.begin(), out.end());
    return out;
}

std::string PartitionRoutingEditor::CurrentLabel() const {
    if (!current_) return "";
    const auto r = routings_.Find(*current_);
    return r ? r->label : "";
}

bool PartitionRoutingEditor::GridEnabled() const {
    return current_ && !IsReservedPartitionRouting(CurrentLabel());
}

// Changes only the tick in memory; the table follows at the next Save. An index out of range or a
// reserved routing is ignored.
void PartitionRoutingEditor::SetTick(std::size_t item, bool ticked) {
    if (item < items_.size() && GridEnabled()) items_[item].ticked = ticked;
}

void PartitionRoutingEditor::TickAll(bool ticked) {
    if (!GridEnabled()) return;
    for (auto& i : items_) i.ticked = ticked;
}

// Safe to call for a reserved routing, since SetMatrix refuses it. The matrix is rebuilt from
// items_ alone, so bits of partitions not in that list are not carried over.
void PartitionRoutingEditor::Save() {
    if (!current_) return;
    std::vector<int> ticked;
    for (const auto& i : items_)
        if (i.ticked) ticked.push_back(i.number);
    routings_.SetMatrix(*current_, MatrixOfPartitions(ticked));
}

// Overwrites the ticks without saving them, so callers save the previous routing first. If the ID
// is not found, all ticks are cleared.
void PartitionRoutingEditor::Load(int id) {
    current_ = id;
    const auto r = routings_.Find(id);
    for (auto& i : items_) i.ticked = r && PartitionInMatrix(r->matrix, i.number);
}

void PartitionRoutingEditor::Select(std::string_view label) {
    if (current_ && CurrentLabel() == label) return;
    for (const auto& r : routings_.List())
        if (r.label == label) {
            // Saving waits until the label is found, so an unknown label changes nothing, and
            // comes before Load, which replaces the ticks.
            Save();
            Load(r.id);
            return;
        }
}

// Returns a message when the routing was refused and nullopt once it was added.
std::optional<std::string> PartitionRoutingEditor::New(std::string_view typed) {
    const auto all = routings_.List();
    if (static_cast<int>(all.size()) >= kMaxPartitionRoutings)
        return std::string("Maximum number of routings reached.");
    // Fitted before the check, so that labels differing only in the part cut off are recognised as
    // duplicates.
    const std::string label = core::FitProjectText(typed, kPartitionRoutingLabelSize);
    // Checked on an empty table too: a first routing without a label could never be told apart.
    if (auto problem = routings_.CheckLabel(label); !problem.empty()) return problem;
    // Stores the ticks of the routing being left, before the loop below overwrites them.
    Save();
    // A new routing holds every partition until the user unticks some.
    for (auto& i : items_) i.ticked = true;
    std::vector<int> every;
    for (const auto& i : items_) every.push_back(i.number);
    current_ = routings_.Append(label, MatrixOfPartitions(every));
    return std::nullopt;
}

// Nullopt covers a finished rename as well as nothing to do: no routing, a reserved one, or an
// unchanged label.
std::optional<std::string> PartitionRoutingEditor::Rename(std::string_view typed) {
    if (!current_ || !GridEnabled()) return std::nullopt;
    const std::string label = core::FitProjectText(typed, kPartitionRoutingLabelSize);
    if (label == CurrentLabel()) return std::nullopt;
    if (auto problem = routings_.CheckLabel(label, current_); !problem.empty()) return problem;
    // The ticks are stored while the old label still stands, because SetMatrix decides by the
    // label whether it may write.
    Save();
    routings_.Rename(*current_, label);
    return std::nullopt;
}

// The ticks are not saved first, as they belong to the routing being removed.
void PartitionRoutingEditor::Delete() {
    if (!current_ || !GridEnabled()) return;
    const int gone = *current_;
    routings_.Delete(gone);
    const int left = static_cast<int>(routings_.List().size());
    // Cleared so that, when no routing is left, a later Save cannot write to the deleted ID.
    current_.reset();
    for (auto& i : items_) i.ticked = false;
    // The routing that took the deleted one's place, else the one before it; routing 0 is loaded like
    // any other, so the next save keeps its partitions.
    if (left > 0) Load(std::min(gone, left - 1));
}

// Ticks changed since the last save reach the table only through this call when the dialog ends.
void PartitionRoutingEditor::Close() { Save(); }

}  // namespace qor::cabinet
