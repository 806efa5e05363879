// The package list and the transaction manager.
#include "comms/network/PackageList.h"

#include <algorithm>
#include <stdexcept>

#include "comms/firmware/FirmwareHeader.h"

namespace qor::comms::network {

std::uint32_t TACPackageList::NextId() {
    std::lock_guard lock(mutex_);
    return nextId_++;
}

bool TACPackageList::AddPackage(std::unique_ptr<TACPackage> package, const dax::rConnectProperties& connect,
                                const dax::rDestProperties& dest, const dax::rSessProperties& sess) {
    package->Connect = connect;
    package->Dest = dest;
    package->Sess = sess;
    package->Trans.DoubleBuffer = 0;
    std::lock_guard lock(mutex_);
    // The list stays in Id order (Ids grow as packages are built), so a look-up is a binary search.
    auto at = std::lower_bound(items_.begin(), items_.end(), package->Id,
                               [](const auto& p, std::uint32_t id) { return p->Id < id; });
    if (at != items_.end() && (*at)->Id == package->Id) return false;
    items_.insert(at, std::move(package));
    return true;
}

TACPackage* TACPackageList::FindByIdLocked(std::uint32_t id) {
    auto at = std::lower_bound(items_.begin(), items_.end(), id,
                               [](const auto& p, std::uint32_t value) { return p->Id < value; });
    return at != items_.end() && (*at)->Id == id ? at->get() : nullptr;
}

bool TACPackageList::Contains(std::uint32_t id) const {
    std::lock_guard lock(mutex_);
    return const_cast<TACPackageList*>(this)->FindByIdLocked(id) != nullptr;
}

void TACPackageList::SetState(std::uint32_t id, std::uint8_t state) {
    std::lock_guard lock(mutex_);
    if (auto* p = FindByIdLocked(id)) p->State = state;
}

std::uint8_t TACPackageList::GetState(std::uint32_t id) const {
    std::lock_guard lock(mutex_);
    const auto* p = const_cast<TACPackageList*>(this)->FindByIdLocked(id);
    return p ? p->State : 0;
}

void TACPackageList::CancelAll() {
    std::lock_guard lock(mutex_);
    for (auto& p : items_) p->State = kCancelRequested;
}

int TACPackageList::CountReady() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(
        std::count_if(items_.begin(), items_.end(), [](const auto& p) { return p->State == kReady; }));
}

std::size_t TACPackageList::Count() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

bool TACPackageList::Snapshot(std::uint32_t id, TACPackage& out) const {
    std::lock_guard lock(mutex_);
    const auto* p = const_cast<TACPackageList*>(this)->FindByIdLocked(id);
    if (!p) return false;
    out.Id = p->Id;
    out.DeviceKind = p->DeviceKind;
    out.TransactionType = p->TransactionType;
    out.FileName = p->FileName;
    out.State = p->State;
    out.Connect = p->Connect;
    out.Dest = p->Dest;
    out.Trans = p->Trans;
    out.Sess = p->Sess;
    out.Pres = p->Pres;
    out.Total = p->Total;
    return true;
}

std::uint32_t RemovalSerialNumber(const std::string& text) {
    std::string digits = text.size() == 10 ? text.substr(0, 9) : text;
    if (digits.empty() || digits.size() > 10 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw std::runtime_error("'" + text + "' is not a valid integer value");
    const unsigned long long v = std::stoull(digits);
    if (v > 0xFFFFFFFFull) throw std::runtime_error("'" + text + "' is not a valid integer value");
    return static_cast<std::uint32_t>(v);
}

TTransactionMgr::TTransactionMgr(TACPackageList& list, const dax::rConnectProperties& connect,
                                 const dax::rDestProperties& dest, const dax::rSessProperties& sess,
                                 std::filesystem::path fileName, int transactionType, int deviceKind)
    : list_(list),
      connect_(connect),
      dest_(dest),
      sess_(sess),
      fileName_(std::move(fileName)),
      transactionType_(transactionType),
      deviceKind_(deviceKind) {}

void TTransactionMgr::FlushTLV() {
    if (tlv_.ValueSize() == 0 && !(tlv_.Form() == 'A' && tlv_.Type() == 1)) return;
    if (!package_) {
        package_ = std::make_unique<TACPackage>();
        package_->Id = list_.NextId();
        package_->State = kReady;
        package_->DeviceKind = deviceKind_;
        package_->TransactionType = transactionType_;
        package_->FileName = fileName_;
        package_->Request.reserve(expected_);
    } else {
        package_->Total += static_cast<std::int64_t>(tlv_.ValueSize());
    }
    tlv_.WriteToStream(package_->Request);
}

std::uint32_t TTransactionMgr::ClosePackage() {
    FlushTLV();
    tlv_.Reset('B', 0);
    std::uint32_t id = 0;
    if (package_ && !package_->Request.empty()) {
        id = package_->Id;
        if (!list_.AddPackage(std::move(package_), connect_, dest_, sess_)) id = 0;
    }
    package_.reset();
    return id;
}

std::uint32_t TTransactionMgr::BuildPackages() {
    switch (transactionType_) {
        case kTrnVersion:
            tlv_.Reset('A', 1);
            break;
        case kTrnRemoval: {
            const std::uint32_t serial = RemovalSerialNumber(dest_.SerialNumber);
            tlv_.Reset('B', kTrnRemoval);
            tlv_.AddByte(1);
            tlv_.AddWordAndByte(4, 0);
            for (int shift = 24; shift >= 0; shift -= 8)
                tlv_.AddByte(static_cast<std::uint8_t>(serial >> shift));
            break;
        }
        case kTrnCode:
        case kTrnDatabase: {
            // A damaged file never leaves.
            if (!data_) data_ = ReadCheckedFile(fileName_);
            if (!data_) throw std::runtime_error("CRC Error.  File may be corrupt!");
            const std::vector<std::uint8_t>& data = *data_;
            // The announcing TLV (2 + 6 bytes), then 3 header bytes and the split byte per chunk.
            expected_ = 8 + data.size() + (data.size() + kChunkSize - 1) / kChunkSize * 4;
            const std::uint64_t length = data.size();
            tlv_.Reset('A', 4);
            tlv_.AddByte(0);
            tlv_.AddByte(transactionType_ == kTrnCode ? 0 : 1);
            for (int shift = 24; shift >= 0; shift -= 8)
                tlv_.AddByte(static_cast<std::uint8_t>(length >> shift));
            FlushTLV();
            tlv_.Reset('B', 4);
            for (std::size_t at = 0; at < data.size(); at += kChunkSize) {
                if (at > 0) FlushTLV();
                const std::size_t n = std::min(kChunkSize, data.size() - at);
                tlv_.Reset('B', 4);
                tlv_.AddByte(0);
                tlv_.AddBytes(std::span(data).subspan(at, n));
            }
            break;
        }
        default:
            throw std::runtime_error("Unknown transaction type " + std::to_string(transactionType_));
    }
    return ClosePackage();
}

}  // namespace qor::comms::network
