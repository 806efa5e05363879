// The Dax object: manager per connection type, the events, the cleanup tick.
#include "servers/dax/DaxImpl.h"

#include "platform/ini/IniFile.h"
#include "platform/log/Log.h"
#include "platform/paths/Paths.h"
#include "servers/pim/PimRpc.h"

namespace qor::dax {

namespace {

// Runs one transfer at a time for a client: SendPackages creates or reuses the transfer manager
// for the connection type, hands it the package and starts it. The manager's callbacks come back
// here; those that only report are queued on the event loop through Post, while the two that need
// an answer call the sink directly. A manager outlives its transfer so that the next package can
// use the link still open, until its idle timer marks it finished and the cleanup tick drops it.
VrinServerFactory DefaultCardReaders() {
    return [](const std::string&) {
        const ini::IniFile ini(paths::ConfigFile("DAXSERVER.INI"));
        const std::string library = ini.ReadString("CardReader", "Library", "");
        // The manager calls this factory when it first connects and catches the exception there,
        // so a missing setting reaches the client as a csException status, not as rcFail.
        if (library.empty()) throw std::runtime_error("no card-reader server is configured");
        return LoadVrinServerObj(library);
    };
}

}  // namespace

// The loop must be set, since the timer dereferences it at once. The settings are read from env_
// because the argument has already been moved from.
TDax::TDax(DaxEnvironment environment)
    : env_(std::move(environment)),
      nlp_(env_.nlp ? *env_.nlp : nlp::NlpSettings::Load()),
      cleanupTimer_(*env_.loop, rpc::Millis(2000), [this] { CleanupTimer(); }) {
    if (!env_.serialPorts) {
        rpc::EventLoop* loop = env_.loop;
        env_.serialPorts = [loop](const std::string& machine) {
            return pim::ConnectPimServer(*loop, machine);
        };
    }
    if (!env_.cardReaders) env_.cardReaders = DefaultCardReaders();
    cleanupTimer_.Start();
}

// The flag falls first, so events still queued on the loop find the object dead; only then do the
// timer and the manager go.
TDax::~TDax() {
    *alive_ = false;
    cleanupTimer_.Stop();
    manager_.reset();
}

void TDax::Post(std::function<void(IDaxEvents&)> event) {
    // Events leave after the protocol step that raised them has finished, in the order raised, so a
    // client may call SendPackages again from inside its status handler.
    std::weak_ptr<bool> alive = alive_;
    // The weak pointer is tested before any member is touched, so an event that outlives this
    // object does nothing. The sink is looked up on delivery, so events queued before
    // Advise(nullptr) are dropped.
    env_.loop->Post([this, alive, event = std::move(event)] {
        if (auto a = alive.lock(); a && *a && sink_) event(*sink_);
    });
}

void TDax::CleanupTimer() {
    // The manager is destroyed from this tick and not from its own idle timer, which would be
    // deleting itself while its callback runs.
    if (manager_ && manager_->Finished() && !manager_->Busy()) {
        manager_.reset();
        managerType_ = -1;
    }
}

// rcOK means only that the transfer was started; how it ended comes later as a
// CommunicationsStatus event. A refused call leaves a running transfer untouched.
std::uint8_t TDax::SendPackages(const rConnectProperties& connect, const rDestProperties& dest,
                                const rTransProperties& trans, const rSessProperties& sess,
                                const rPresProperties& pres,
                                const std::optional<std::vector<std::uint8_t>>& trnData) {
    if (manager_ && manager_->Busy()) return rcBusy;
    const bool connectOnly = !trnData.has_value() || trnData->empty();
    std::vector<nlp::TNLPTLV> tlvs;
    if (!connectOnly) {
        // Bytes that are not whole TLVs would go out as damaged records: refuse them.
        auto parsed = nlp::ParseTransferData(*trnData);
        if (!parsed) return rcFail;
        tlvs = std::move(*parsed);
    }
    if (manager_ && managerType_ != connect.ConnectionType) {
        manager_.reset();
        managerType_ = -1;
    }
    if (!manager_) {
        try {
            switch (connect.ConnectionType) {
                case ctDirectVyro:
                    manager_ = std::make_unique<TConnectVyroMgr>(*env_.loop, nlp_, env_.cardReaders);
                    break;
                case ctQor3CPU:
                    manager_ = std::make_unique<TConnectCPUMgr>(*env_.loop, nlp_, env_.serialPorts);
                    break;
                case ctQor3Parlon:
                    manager_ = std::make_unique<TConnectParlonMgr>(*env_.loop, nlp_, env_.serialPorts);
                    break;
                default:
                    return rcFail;
            }
        } catch (const std::exception& e) {
            log::Warning(std::string("Daxserver: no transfer manager: ") + e.what());
            return rcFail;
        }
        managerType_ = connect.ConnectionType;
        auto& cb = manager_->callbacks;
        // The first byte is taken before the bytes are moved into the event; a TLV without bytes
        // gives 0.
        cb.replyData = [this](int statusType, nlp::TNLPTLV& tlv) -> std::uint8_t {
            std::vector<std::uint8_t> bytes = tlv.ToBytes();
            const std::uint8_t first = bytes.empty() ? 0 : bytes[0];
            Post([statusType, bytes = std::move(bytes)](IDaxEvents& s) { s.ReplyData(statusType, bytes); });
            return first;
        };
        cb.cancelComplete = [this](std::uint8_t status) {
            Post([status](IDaxEvents& s) { s.CancelComplete(status); });
        };
        cb.progress = [this](int type, int records, int bytes, int transactions) {
            Post([=](IDaxEvents& s) { s.CommunicationsProgress(type, records, bytes, transactions); });
        };
        cb.status = [this](int type, int subType) {
            Post([type, subType](IDaxEvents& s) { s.CommunicationsStatus(type, subType); });
        };
        // Asked directly because the manager needs the answer now; without a sink nothing is ever
        // cancelled from here.
        cb.checkCancel = [this]() {
            return sink_ ? sink_->CheckForCommunicationsCancel() : static_cast<int>(ccrcOK);
        };
        cb.generatePassword = [this]() -> std::optional<std::string> {
            std::optional<std::string> password;
            if (sink_) sink_->GeneratePassword(password);
            return password;
        };
    }
    manager_->SetAliveInterval(rpc::Millis(60000));
    manager_->maxCardCount = connect.MaxCardCount;
    manager_->IdleTimer().Stop();
    // Must be set before PrepareTransfer, which queues the TLVs only when this is false.
    manager_->connectOnly = connectOnly;
    manager_->tracing = connect.Tracing != 0;
    manager_->terminateWithoutFrame = connect.TerminationType == ttConnectTerminate;
    manager_->PrepareTransfer(connect, dest, std::move(tlvs), pres, sess, trans.DoubleBuffer);
    manager_->Start();
    return rcOK;
}

// Returns 1 when there is no manager or the link is given time to send its terminate frame, 2 when
// the link was dropped at once, and 0 from the direct card-reader link.
std::uint8_t TDax::UserCancel() {
    cleanupTimer_.Stop();
    if (!manager_) return 1;
    manager_->UserCancel();
    return manager_->CancelResult();
}

std::unique_ptr<IDax> CreateDax(DaxEnvironment environment) {
    return std::make_unique<TDax>(std::move(environment));
}

}  // namespace qor::dax
