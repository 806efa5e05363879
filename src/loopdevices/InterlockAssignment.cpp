/*
 * Keeps the interlock and feedback modules of one loop in memory and writes to the database which
 * interlock each feedback module is assigned to. Reload reads both lists and settles the selected
 * interlock; Select changes it without reading again. SetAssigned and SetAll act on that selection
 * and go through Write, which updates the row and the matching line in memory together. Address 0
 * stands for no interlock, both as the selection and as a stored assignment.
 */
#include "loopdevices/InterlockAssignment.h"

#include "core/ObjectRows.h"
#include "core/RowMaintenance.h"
#include "loopdevices/CommonDeviceFuncs.h"
#include "loopdevices/CorvelModuleRules.h"
#include "loopdevices/CorvelSql.h"

namespace qor::loopdevices {

namespace ofield = core::objectfield;

using namespace corvelsql;

// A loop number other than 2 is taken as loop 1, so the key range always belongs to one of the two
// loops.
TInterlockAssignment::TInterlockAssignment(int cabinet, int slot, int loop)
    : cabinet_(cabinet), slot_(slot), loop_(loop == 2 ? 2 : 1) {
    Reload();
}

std::string TInterlockAssignment::ItemText(const InterlockDevice& d) {
    return std::to_string(d.address) + " - " + d.label;
}

void TInterlockAssignment::Reload() {
    const KeyRange r = CorvelKeyRange(loop_, kModuleKind);
    interlocks_.clear();
    for (const auto& row :
         Work("SELECT " + ofield::kDeviceAddress + ", " + ofield::kLabelText + " FROM \"OBJECT.DB\" WHERE " +
                  ofield::kCabinetNumber + " = ?1 AND " + ofield::kSlotPosition + " = ?2 AND " +
                  ofield::kDeviceAddress + " >= ?3 AND " + ofield::kDeviceAddress + " <= ?4 AND " +
                  ofield::kTavIndex + " = ?5 ORDER BY " + ofield::kDeviceAddress,
              {cabinet_, slot_, r.lo, r.hi, kInterlockTav}))
        interlocks_.push_back({Int(row[0]), Text(row[1])});
    // Keeps the selection across a reload if that interlock still exists; otherwise the first one
    // is taken, or 0 when there are none. This must be settled before the feedback lines are
    // built, as their assigned flags depend on it.
    bool found = false;
    for (const auto& i : interlocks_) found = found || i.address == selected_;
    if (!found) selected_ = interlocks_.empty() ? 0 : interlocks_.front().address;

    hasRows_ = FirstInt(Work("SELECT COUNT(*) FROM \"InterLockGps.DB\" WHERE \"Cabinet Number\" = ?1 AND "
                             "\"Slot Position\" = ?2 "
                             "AND \"Device Address\" >= ?3 AND \"Device Address\" <= ?4",
                             {cabinet_, slot_, r.lo, r.hi})) > 0;
    feedbacks_.clear();
    // The left join also returns feedback modules that have no assignment row. Their joined device
    // address is null, which is how hasRow is told below.
    for (const auto& row :
         Work("SELECT o." + ofield::kDeviceAddress + ", o." + ofield::kLabelText +
                  ", g.\"Assigned Interlock Addr\", g.\"Device Address\" FROM \"OBJECT.DB\" o LEFT JOIN "
                  "\"InterLockGps.DB\" g ON g.\"Cabinet Number\" = o." +
                  ofield::kCabinetNumber + " AND g.\"Slot Position\" = o." + ofield::kSlotPosition +
                  " AND g.\"Device Address\" = o." + ofield::kDeviceAddress + " WHERE o." +
                  ofield::kCabinetNumber + " = ?1 AND o." + ofield::kSlotPosition + " = ?2 AND o." +
                  ofield::kDeviceAddress + " >= ?3 AND o." + ofield::kDeviceAddress + " <= ?4 AND o." +
                  ofield::kTavIndex + " = ?5 ORDER BY o." + ofield::kDeviceAddress,
              {cabinet_, slot_, r.lo, r.hi, kInterlockFeedbackTav})) {
        FeedbackLine f;
        f.address = Int(row[0]);
        f.label = Text(row[1]);
        f.hasRow = !row[3].IsNull();
        f.assignedInterlock = Int(row[2]);
        // Without the test for 0, every unassigned module would count as assigned while no
        // interlock is selected.
        f.assigned = selected_ != 0 && f.assignedInterlock == selected_;
        feedbacks_.push_back(std::move(f));
    }
}

// Only the flags are worked out again. With 5 selected, a module assigned to 5 is flagged and one
// assigned to 9 is not.
void TInterlockAssignment::Select(int interlockAddress) {
    selected_ = interlockAddress;
    for (auto& f : feedbacks_) f.assigned = selected_ != 0 && f.assignedInterlock == selected_;
}

void TInterlockAssignment::Write(int feedbackAddress, int interlock) {
    // The count of updated rows tells whether the module had a row; 0 leads to the insert.
    if (Exec("UPDATE \"InterLockGps.DB\" SET \"Assigned Interlock Addr\" = ?4 WHERE \"Cabinet Number\" = ?1 "
             "AND "
             "\"Slot Position\" = ?2 AND \"Device Address\" = ?3",
             {cabinet_, slot_, feedbackAddress, interlock}) == 0)
        // A feedback module whose row went missing gets it back rather than losing the assignment.
        Exec(
            "INSERT INTO \"InterLockGps.DB\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\", "
            "\"Assigned Interlock Addr\", \"RptFailure\") VALUES (?1, ?2, ?3, ?4, 0)",
            {cabinet_, slot_, feedbackAddress, interlock});
    MarkProjectModified();
    for (auto& f : feedbacks_)
        if (f.address == feedbackAddress) {
            f.assignedInterlock = interlock;
            f.assigned = selected_ != 0 && interlock == selected_;
            f.hasRow = true;
        }
    hasRows_ = true;
}

void TInterlockAssignment::SetAssigned(int feedbackAddress, bool assigned) {
    // Assigning needs a selected interlock, but clearing does not: it stores 0 whichever interlock
    // the module was assigned to.
    if (assigned && selected_ == 0) return;
    Write(feedbackAddress, assigned ? selected_ : 0);
}

// Covers every feedback module of the loop, including those assigned to another interlock: true
// moves them to the selected one, false clears them.
void TInterlockAssignment::SetAll(bool assigned) {
    if (assigned && selected_ == 0) return;
    std::vector<int> addresses;
    for (const auto& f : feedbacks_) addresses.push_back(f.address);
    // Encloses all the writes, and Commit is reached only after each of them has returned without
    // an exception.
    core::RowChange change(kWorkDatabase, {"InterLockGps.DB"}, false);
    for (int a : addresses) Write(a, assigned ? selected_ : 0);
    change.Commit();
}

}  // namespace qor::loopdevices
