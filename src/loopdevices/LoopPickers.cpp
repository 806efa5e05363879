#include "loopdevices/LoopPickers.h"

#include <cstdio>

#include "core/LoopCardRoutines.h"
#include "core/ModuleTypes.h"
#include "core/SharedTableFields.h"
#include "loopdevices/DeviceObjects.h"
#include "platform/db/Query.h"

namespace qor::loopdevices {

namespace mt = core::moduletype;
namespace dovfield = core::dovfield;
namespace cabinetfield = core::cabinetfield;

TPickLoop::TPickLoop(int protocol, int subKind, int cabinet, int slot)
    : protocol_(protocol), subKind_(subKind), cabinet_(cabinet), slot_(slot) {
    db::Query q(kWorkDatabase, "SELECT a." + cabinetfield::kCabinetLabel + ", a." +
                                   cabinetfield::kCabinetNumber +
                                   ", COUNT(b.\"Cabinet Number\") "
                                   "FROM \"CABINET.DB\" a, \"LPC.DB\" b WHERE a." +
                                   cabinetfield::kCabinetNumber +
                                   " = b.\"Cabinet Number\" "
                                   "AND b.Protocol = ?1 GROUP BY a." +
                                   cabinetfield::kCabinetNumber + ", a." + cabinetfield::kCabinetLabel +
                                   " "
                                   "ORDER BY a." +
                                   cabinetfield::kCabinetNumber);
    q.SetParam(1, protocol_);
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) {
        const int number = static_cast<int>(q.Fields(1).AsInteger());
        // The caller's cabinet is offered only when it holds another card.
        if (q.Fields(2).AsInteger() <= 1 && number == cabinet_) continue;
        if (number == cabinet_) initial_ = static_cast<int>(cabinets_.size());
        cabinets_.push_back({q.Fields(0).AsString(), number});
    }
    if (initial_ < 0 && !cabinets_.empty()) initial_ = 0;
}

std::string TPickLoop::Caption() const {
    std::string_view family = mt::kTolk;
    if (protocol_ == kPickAnalogLoopFamily) family = subKind_ == 2 ? mt::kVunDual : mt::kVunSingle;
    return " Pick a " + std::string(family) + " Card";
}

std::vector<TPickLoop::ControllerEntry> TPickLoop::Controllers(int cabinet) const {
    const bool vun = protocol_ == kPickAnalogLoopFamily;
    db::Query q(kWorkDatabase, "SELECT " + dovfield::kDovLabel + ", " + dovfield::kSlotPosition +
                                   " FROM \"DOV.DB\" WHERE " + dovfield::kCabinetNumber +
                                   " = ?1 "
                                   "AND " +
                                   dovfield::kSlotPosition + " <> ?2 AND (" + dovfield::kDovType +
                                   " = ?3 OR " + dovfield::kDovType +
                                   " = ?4) "
                                   "ORDER BY " +
                                   dovfield::kSlotPosition);
    q.SetParam(1, cabinet);
    // Only the caller's own cabinet loses a slot.
    q.SetParam(2, cabinet == cabinet_ ? slot_ : -1);
    q.SetParam(3, vun ? mt::kVunSingle : mt::kTolk);
    q.SetParam(4, vun ? mt::kVunDual : mt::kTolk1);
    q.Open();
    std::vector<ControllerEntry> out;
    for (q.First(); !q.Eof(); q.Next()) {
        const int slot = static_cast<int>(q.Fields(1).AsInteger());
        std::string label = q.Fields(0).AsString();
        out.push_back({label.empty() ? core::UnlabeledSlotText(slot) : label, slot});
    }
    return out;
}

void TAvailDevAddrs::Setup(int address, int loop, int kind, const std::array<std::uint8_t, 509>& inUse) {
    Address = address;
    first_ = (loop == 1 ? 1 : 251) + (kind == 1 ? 0 : 125);
    inUse_ = inUse;
}

int TAvailDevAddrs::KeyAt(int row, int col) const {
    if (row < 0 || row >= kRows || col < 0 || col >= kColumns) return 0;
    const int n = row * kColumns + col;
    return n < kKeys ? first_ + n : 0;
}

bool TAvailDevAddrs::InUse(int key) const {
    return key >= 1 && key < static_cast<int>(inUse_.size()) && inUse_[static_cast<std::size_t>(key)] != 0;
}

std::pair<int, int> TAvailDevAddrs::InitialCell() const {
    int key = Address;
    if (key < first_ || key >= first_ + kKeys) {
        key = 0;
        for (int k = first_; k < first_ + kKeys && key == 0; ++k)
            if (!InUse(k)) key = k;
        if (key == 0) key = first_;
    }
    const int n = key - first_;
    return {n / kColumns, n % kColumns};
}

}  // namespace qor::loopdevices
