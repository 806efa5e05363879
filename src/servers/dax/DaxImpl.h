// The Dax object of Daxserver: the whole contract between the program's communications and the
// protocol. One object per route thread; SendPackages once per package of application TLVs; UserCancel;
// six events back, all on the thread (event loop) that created the object.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/rpc/EventLoop.h"
#include "servers/dax/DaxTypes.h"
#include "servers/dax/TransferMgr.h"
#include "servers/nlp/NlpFrame.h"

namespace qor::dax {

class IDaxEvents {
  public:
    virtual ~IDaxEvents() = default;
    // One reply TLV, header and value.
    virtual void ReplyData(int commStatusType, const std::vector<std::uint8_t>& replyDataTLV) = 0;
    virtual void CancelComplete(std::uint8_t status) = 0;
    // `password` is empty on the call; a value set becomes the new session password.
    virtual void GeneratePassword(std::optional<std::string>& password) = 0;
    virtual void CommunicationsProgress(int commRecordType, int recordNo, int noOfBytes,
                                        int pckgTransactionAckCount) = 0;
    virtual void CommunicationsStatus(int commStatusType, int commStatusSubType) = 0;
    virtual int CheckForCommunicationsCancel() = 0;
};

class IDax {
  public:
    virtual ~IDax() = default;
    virtual void Advise(IDaxEvents* sink) = 0;
    // `trnData`: concatenated application TLVs; nothing = connect only. Returns a TxDaxReturnCode.
    virtual std::uint8_t SendPackages(const rConnectProperties& connect, const rDestProperties& dest,
                                      const rTransProperties& trans, const rSessProperties& sess,
                                      const rPresProperties& pres,
                                      const std::optional<std::vector<std::uint8_t>>& trnData) = 0;
    virtual std::uint8_t UserCancel() = 0;
};

// What a Dax object needs from its surroundings. Empty factories mean the defaults: the serial-port
// server over its RPC, and the card-reader plug-in named in the settings.
struct DaxEnvironment {
    rpc::EventLoop* loop = nullptr;
    SerialPortFactory serialPorts;
    VrinServerFactory cardReaders;
    std::optional<nlp::NlpSettings> nlp;
};

class TDax final : public IDax {
  public:
    explicit TDax(DaxEnvironment environment);
    ~TDax() override;

    void Advise(IDaxEvents* sink) override { sink_ = sink; }
    std::uint8_t SendPackages(const rConnectProperties& connect, const rDestProperties& dest,
                              const rTransProperties& trans, const rSessProperties& sess,
                              const rPresProperties& pres,
                              const std::optional<std::vector<std::uint8_t>>& trnData) override;
    std::uint8_t UserCancel() override;

    bool HasManager() const { return manager_ != nullptr; }

  private:
    void Post(std::function<void(IDaxEvents&)> event);
    void CleanupTimer();

    DaxEnvironment env_;
    nlp::NlpSettings nlp_;
    IDaxEvents* sink_ = nullptr;
    std::unique_ptr<TTransferMgr> manager_;
    int managerType_ = -1;
    rpc::Timer cleanupTimer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

std::unique_ptr<IDax> CreateDax(DaxEnvironment environment);

}  // namespace qor::dax
