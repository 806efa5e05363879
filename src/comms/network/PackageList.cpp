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

bool TACPackageList::AddPackage(std::unique_ptr<TACPackage> package, dax::rConnectProperties connect,
                                dax::rDestProperties dest, dax::rSessProperties sess) {
    package->Connect = std::move(connect);
    package->Dest = std::move(dest);
    package->Sess = std::move(sess);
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

TTransactionMgr::TTransactionMgr(TACPackageList& list, dax::rConnectProperties connect,
                                 dax::rDestProperties dest, dax::rSessProperties sess,
                                 std::filesystem::path fileName, int transactionType, int deviceKind)
    : list_(list),
      connect_(std::move(connect)),
      dest_(std::move(dest)),
      sess_(std::move(sess)),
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
        // One package per manager: the name is its package's from here on.
        package_->FileName = std::move(fileName_);
        package_->Request.reserve(expected_);
    } else {
        package_->Total += static_cast<std::int64_t>(tlv_.ValueSize());
    }
    tlv_.WriteToStream(package_->Request);
}

namespace {

// The header of a data TLV ('B', type 4: [0x80 | 4][length, 16-bit big-endian]) and its split byte 0,
// for a chunk of `chunk` file bytes.
void WriteChunkHeader(std::uint8_t* at, std::size_t chunk) {
    const std::size_t length = chunk + 1;
    if (!nlp::FormCanHold('B', kTrnCode, length))
        throw std::logic_error("a data chunk longer than a TLV holds");
    at[0] = 0x80 | kTrnCode;
    at[1] = static_cast<std::uint8_t>(length >> 8);
    at[2] = static_cast<std::uint8_t>(length & 0xFF);
    at[3] = 0;
}

}  // namespace

void TTransactionMgr::AppendChunk(std::span<const std::uint8_t> chunk) {
    // The announcing TLV before it created the package.
    if (!package_) throw std::logic_error("a data chunk without its package");
    package_->Total += static_cast<std::int64_t>(chunk.size() + 1);
    std::vector<std::uint8_t>& out = package_->Request;
    out.resize(out.size() + 4);
    WriteChunkHeader(out.data() + out.size() - 4, chunk.size());
    out.insert(out.end(), chunk.begin(), chunk.end());
}

std::string BuildPacketPackage(TACPackageList& list, const TConnectionList& connections,
                               TDataPacket& packet) {
    if (!packet.Refused.empty()) return packet.Refused;
    try {
        // The packet's records go into its package; the caller keeps their numbers and the file name
        // for a failure's report.
        TTransactionMgr manager(list, connections.At(packet.ConnectionIndex), std::move(packet.Dest),
                                std::move(packet.Sess), packet.FileName, packet.TransactionType,
                                packet.DeviceKind);
        manager.SetData(std::move(packet.Data));
        manager.BuildPackages();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

std::uint32_t TTransactionMgr::ClosePackage() {
    FlushTLV();
    tlv_.Reset('B', 0);
    std::uint32_t id = 0;
    if (package_ && !package_->Request.empty()) {
        id = package_->Id;
        // The manager is done with its records: the package takes them.
        if (!list_.AddPackage(std::move(package_), std::move(connect_), std::move(dest_), std::move(sess_)))
            id = 0;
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
            const std::span<const std::uint8_t> data = data_->Bytes();
            // A file of one chunk that serves no other package becomes the payload where it lies: its
            // buffer's room takes the two TLV headers.
            const bool inPlace = data_.use_count() == 1 && data_->offset == TFileData::kRoom &&
                                 !data.empty() && data.size() <= kChunkSize;
            // The announcing TLV (2 + 6 bytes), then 3 header bytes and the split byte per chunk.
            expected_ = inPlace ? 0 : 8 + data.size() + (data.size() + kChunkSize - 1) / kChunkSize * 4;
            const std::uint64_t length = data.size();
            tlv_.Reset('A', 4);
            tlv_.AddByte(0);
            tlv_.AddByte(transactionType_ == kTrnCode ? 0 : 1);
            for (int shift = 24; shift >= 0; shift -= 8)
                tlv_.AddByte(static_cast<std::uint8_t>(length >> shift));
            FlushTLV();
            // The room holds the announcing TLV (2 + 6 bytes) and a data TLV's header and split byte.
            static_assert(TFileData::kRoom == 8 + 4);
            if (inPlace) {
                std::vector<std::uint8_t> payload = std::move(data_->buffer);
                data_.reset();
                std::vector<std::uint8_t>& announce = package_->Request;
                std::copy(announce.begin(), announce.end(), payload.begin());
                WriteChunkHeader(payload.data() + announce.size(), length);
                package_->Total += static_cast<std::int64_t>(length + 1);
                announce = std::move(payload);
            } else {
                // The file's bytes go straight into the payload, chunk by chunk: a data TLV object would
                // copy each chunk twice more.
                for (std::size_t at = 0; at < data.size(); at += kChunkSize)
                    AppendChunk(data.subspan(at, std::min(kChunkSize, data.size() - at)));
            }
            tlv_.Reset('B', 4);
            break;
        }
        default:
            throw std::runtime_error("Unknown transaction type " + std::to_string(transactionType_));
    }
    return ClosePackage();
}

}  // namespace qor::comms::network
