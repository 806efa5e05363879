// The session's packages: one payload of application TLVs per data packet, with its records and its
// state, shared by the main thread and the route threads under the package-list lock.
//
//   state 1 ready, 2 being sent, 4 cancel requested, 6 failed, 7 completed
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "comms/network/NetworkPackages.h"
#include "servers/dax/DaxTypes.h"
#include "servers/nlp/NlpTlv.h"

namespace qor::comms::network {

inline constexpr std::uint8_t kReady = 1;
inline constexpr std::uint8_t kSending = 2;
inline constexpr std::uint8_t kCancelRequested = 4;
inline constexpr std::uint8_t kFailed = 6;
inline constexpr std::uint8_t kCompleted = 7;

// The most file bytes one data TLV carries.
inline constexpr std::size_t kChunkSize = 65189;

struct TACPackage {
    std::uint32_t Id = 0;
    int DeviceKind = kDeviceCardReader;
    int TransactionType = kTrnVersion;
    std::filesystem::path FileName;
    std::uint8_t State = kReady;
    dax::rConnectProperties Connect;
    dax::rDestProperties Dest;
    dax::rTransProperties Trans;
    dax::rSessProperties Sess;
    dax::rPresProperties Pres;
    std::int64_t Total = 0;
    std::vector<std::uint8_t> Request;
};

// The list owns its packages; every access goes through its lock. Callers that need several steps at
// once take the lock with Lock() and use the *Locked members.
class TACPackageList {
  public:
    // A fresh Id counter (from 1) for a new session.
    TACPackageList() = default;

    std::uint32_t NextId();
    // Copies the records into the package, DoubleBuffer 0; refused when its Id is already listed.
    bool AddPackage(std::unique_ptr<TACPackage> package, dax::rConnectProperties connect,
                    dax::rDestProperties dest, dax::rSessProperties sess);

    bool Contains(std::uint32_t id) const;
    void SetState(std::uint32_t id, std::uint8_t state);
    std::uint8_t GetState(std::uint32_t id) const;  // 0 when absent
    void CancelAll();
    int CountReady() const;
    std::size_t Count() const;
    // A copy of the package's fields (not its stream): what a reader outside the lock may keep.
    bool Snapshot(std::uint32_t id, TACPackage& out) const;

    std::unique_lock<std::mutex> Lock() const { return std::unique_lock<std::mutex>(mutex_); }
    std::vector<std::unique_ptr<TACPackage>>& ItemsLocked() { return items_; }
    TACPackage* FindByIdLocked(std::uint32_t id);

  private:
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<TACPackage>> items_;
    std::uint32_t nextId_ = 1;
};

// Turns one data packet into its package. Throws std::runtime_error for a file that cannot be read or a
// serial number that is not a decimal number.
class TTransactionMgr {
  public:
    TTransactionMgr(TACPackageList& list, dax::rConnectProperties connect, dax::rDestProperties dest,
                    dax::rSessProperties sess, std::filesystem::path fileName, int transactionType,
                    int deviceKind);
    // The file's bytes after its header when they were read and checked already.
    void SetData(std::shared_ptr<TFileData> data) { data_ = std::move(data); }
    // The Id of the package stored (0 when nothing was).
    std::uint32_t BuildPackages();

  private:
    void FlushTLV();
    void AppendChunk(std::span<const std::uint8_t> chunk);
    std::uint32_t ClosePackage();

    TACPackageList& list_;
    dax::rConnectProperties connect_;
    dax::rDestProperties dest_;
    dax::rSessProperties sess_;
    std::filesystem::path fileName_;
    int transactionType_;
    int deviceKind_;
    std::unique_ptr<TACPackage> package_;
    nlp::TNLPTLV tlv_{'B', 0};
    std::shared_ptr<TFileData> data_;
    std::size_t expected_ = 0;  // the payload's size, when known
};

// The package of one packet of the work list, stored in `list`; the reason when the packet cannot be
// sent (nothing of it is stored then). The packet's file bytes are handed over.
std::string BuildPacketPackage(TACPackageList& list, const TConnectionList& connections, TDataPacket& packet);

// The serial number of a removal: ten characters lose the last one; the rest must be a decimal number.
std::uint32_t RemovalSerialNumber(const std::string& text);

}  // namespace qor::comms::network
