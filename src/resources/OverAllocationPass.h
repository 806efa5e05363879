// The over-allocation checks of a mass assignment, worked out from the door rows Apply already holds
// (with its own changes made) instead of reading the door table again after each step. They give the
// same list and the same primary companies as the table routines (CheckDoorAllocations,
// FillOverAllocations, AssignPrimaryCompanies and CheckPrimaryCompanies), which stay for the other callers.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/db/Session.h"
#include "platform/db/Value.h"
#include "resources/UloTables.h"

namespace qor::resources {

// The door columns the checks look at, in the order of CheckedDoor::v.
enum CheckedDoorColumn {
    kDoorCompany,
    kDoorBuilding,
    kDoorPartition,
    kDoorDov,
    kDoorIndex,
    kDoorType,
    kDoorCardholders,
    kDoorSchedules,
    kDoorHolidays,
    kDoorAccess,
    kDoorPrimary,
    kDoorManual,
    kDoorPrivileges,
    kDoorPrimaryPartition,
    kCheckedDoorColumns
};

// One column of a door row as read. The columns hold integers, so a cell keeps one as such, in less than
// half the room a value takes (Apply holds every door row of the project); NULL and anything else a file
// may hold there (a text, a real) are kept as they were, so what is compared, written back or copied into
// the list is what the table holds.
class DoorCell {
  public:
    DoorCell() = default;
    DoorCell(const db::Value& v) { *this = v; }
    DoorCell(const DoorCell& o)
        : n_(o.n_), other_(o.other_ == &kNull || !o.other_ ? o.other_ : new db::Value(*o.other_)) {}
    DoorCell(DoorCell&& o) noexcept : n_(o.n_), other_(std::exchange(o.other_, &kNull)) {}
    DoorCell& operator=(const DoorCell& o) {
        if (this != &o) *this = DoorCell(o);
        return *this;
    }
    DoorCell& operator=(DoorCell&& o) noexcept {
        std::swap(n_, o.n_);
        std::swap(other_, o.other_);
        return *this;
    }
    DoorCell& operator=(const db::Value& v) {
        Release();
        if (v.IsInteger()) {
            n_ = std::get<std::int64_t>(v.Raw());
            other_ = nullptr;
        } else {
            n_ = 0;
            other_ = v.IsNull() ? &kNull : new db::Value(v);
        }
        return *this;
    }
    ~DoorCell() { Release(); }
    void SetInteger(std::int64_t n) {
        Release();
        n_ = n;
        other_ = nullptr;
    }

    bool IsNull() const { return other_ == &kNull; }
    std::int64_t AsInteger() const { return other_ ? other_->AsInteger() : n_; }
    bool AsBool() const { return other_ ? other_->AsBool() : n_ != 0; }
    operator db::Value() const { return other_ ? *other_ : db::Value(n_); }
    bool operator==(const db::Value& v) const {
        return other_ ? *other_ == v : v.IsInteger() && std::get<std::int64_t>(v.Raw()) == n_;
    }

  private:
    void Release() {
        if (other_ != &kNull) delete other_;
        other_ = &kNull;
    }
    static inline const db::Value kNull{};
    std::int64_t n_ = 0;
    // nullptr for an integer, kNull for NULL, else the value, owned.
    const db::Value* other_ = &kNull;
};

struct CheckedDoor {
    std::int64_t rowid = 0;
    std::array<DoorCell, kCheckedDoorColumns> v;
    // Quantities or the primary company changed: the row is written back.
    bool write = false;
};

// Every door row in rowid order.
std::vector<CheckedDoor> ReadCheckedDoors(db::Session& session);

// Refills ULO_OVER.DB as the door check and the list's fill leave it, then (with `readers`, when the
// project has card readers) gives readers without a primary company their first door row at the threshold
// and lists the readers still without one, setting the context's flag. Primary companies are set in
// `doors` (marked to be written): the caller writes them. Runs inside the caller's transaction. The number
// of rows the list got.
std::size_t CheckDoorsInMemory(TdmULOTables& tables, std::vector<CheckedDoor>& doors, bool readers);

}  // namespace qor::resources
