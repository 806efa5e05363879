// The network road of a session: the front object (TUI) that the session window holds, the scheduler
// (TCommMgr) that starts one route thread per route, and the route thread (T_RouteConnect) that owns a
// Dax object of Daxserver on an event loop of its own and sends its route's packages one at a time.
//
// Threads. The front object, the scheduler, the error timer and the recovery choices run on the main
// thread (the session's event loop). A route thread reports through the five callbacks; each runs on
// the main thread through the main-thread hand-off while the route thread waits for it. The main thread
// never waits on a route thread that may be waiting for it: Close releases every waiting callback
// first, cancels, then joins. A hold-off is waited out by the route thread on its own loop; the main
// thread is only told about it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "comms/network/NetworkPackages.h"
#include "comms/network/PackageList.h"
#include "platform/rpc/EventLoop.h"
#include "platform/ui/Prompt.h"
#include "servers/dax/DaxImpl.h"

namespace qor::comms::network {

// Runs calls on the main thread. Post may be called from any thread; the calls run in order.
class IMainThread {
  public:
    virtual ~IMainThread() = default;
    virtual void Post(std::function<void()> call) = 0;
};

// The hand-off over an event loop that the main thread turns: a wake-up descriptor watched by the loop.
class LoopMainThread final : public IMainThread {
  public:
    explicit LoopMainThread(rpc::EventLoop& loop);
    ~LoopMainThread() override;
    void Post(std::function<void()> call) override;

  private:
    void Drain();
    rpc::EventLoop& loop_;
    rpc::WakeChannel wake_;
    std::mutex mutex_;
    std::deque<std::function<void()>> calls_;
};

// Status types of the road beyond the server's own.
inline constexpr int kStatusHoldOff = 10;
inline constexpr int kStatusNewPackage = 2730;

// The five callbacks into the session, run on the main thread. A result of false is a failure.
struct NetworkCallbacks {
    std::function<bool(int position, int bytes)> progress;
    std::function<bool(bool last, int subtype, int status, const std::string& message,
                       const std::string& text)>
        status;
    std::function<void(const std::string& text)> message;
    std::function<bool(const std::vector<std::uint8_t>& data)> replyData;
    std::function<bool(int reason)> completion;
};

struct TRoute {
    std::string Machine;
    std::uint8_t ConnectionType = 0;
    std::string PhoneNumber;
    std::uint8_t ComNumber = 0;
    std::string ComDevice;  // a port chosen by its device path
    bool Matches(const dax::rConnectProperties& c) const {
        return c.Machine == Machine && c.ConnectionType == ConnectionType && c.ComNumber == ComNumber &&
               c.ComDevice == ComDevice;
    }
    bool SameAs(const TRoute& r) const {
        return r.Machine == Machine && r.ConnectionType == ConnectionType && r.ComNumber == ComNumber &&
               r.ComDevice == ComDevice;
    }
};

// The recovery choices after a failure: 0 retry, 1 continue with the next module, 2 abort.
struct RecoveryChoicesRequest final : ui::IModalForm {
    std::string why;
    int choice = 1;
    int autoCloseSeconds = 0;  // 0: stays open
    std::string FormName() const override { return "TfmRecoveryChoices"; }
};

// How a route thread reaches Daxserver. The library's DaxCreate makes the object on the thread's loop.
struct NetworkEnvironment {
    std::filesystem::path daxLibrary;  // BIN/libdax.so of the installation when empty
    // Completes the Dax object's surroundings for a route's loop (tests hand in the serial port).
    std::function<void(rpc::EventLoop&, const TRoute&, dax::DaxEnvironment&)> prepare;
    // The clock of a route thread's loop (the steady clock when none).
    std::function<std::unique_ptr<rpc::ClockSource>()> clock;
    // The wall clock of the hold-offs.
    std::function<std::chrono::steady_clock::time_point()> now;
    // Where a route writes the payload copy while tracing (the servers' trace directory when empty).
    std::filesystem::path traceDirectory;
    // Asks the recovery choices (the request itself goes to the prompt service when none).
    std::function<void(RecoveryChoicesRequest&)> recoveryChoices;
    // Lets the window's pending events run between the steps of a long build on the main thread (none:
    // nothing is waiting). It must not turn the session's loop again: a build runs inside one of its turns.
    std::function<void()> processMessages;
    // Keeps the window's events running for a while without turning the session's loop, so that a finished
    // gauge can be seen at 100 % (none: returns at once).
    std::function<void(int milliseconds)> holdFinishedGauge;
};

struct TPackageInfo {
    int Panel = 0, Card = 0, SubAddr = 0;
    int DeviceKind = 0, TransactionType = 0;
    std::int64_t Size = 0;
    std::filesystem::path FileName;
};

class TUI;

// One route thread: created by the scheduler, joined by it.
class T_RouteConnect final : private dax::IDaxEvents {
  public:
    T_RouteConnect(TUI& ui, TRoute route);
    ~T_RouteConnect() override;
    T_RouteConnect(const T_RouteConnect&) = delete;
    T_RouteConnect& operator=(const T_RouteConnect&) = delete;

    const TRoute& Route() const { return route_; }
    bool Running() const { return running_.load(); }
    // Wakes the thread's loop so it sees a cancel (any thread).
    void Wake();
    void Join();

  private:
    void Execute();
    void Send();
    void FailRoute(const std::string& text);
    void ReleaseServer();
    void Cancel();
    void SavePayload(const std::vector<std::uint8_t>& payload);
    // dax::IDaxEvents
    void ReplyData(int commStatusType, const std::vector<std::uint8_t>& replyDataTLV) override;
    void CancelComplete(std::uint8_t status) override;
    void GeneratePassword(std::optional<std::string>&) override {}
    void CommunicationsProgress(int recordType, int recordNo, int noOfBytes, int ackCount) override;
    void CommunicationsStatus(int type, int subType) override;
    int CheckForCommunicationsCancel() override;

    TUI& ui_;
    TRoute route_;
    std::atomic<bool> running_{true};
    // The thread counts as busy in manual time from its creation until it has reported its last.
    rpc::ThreadEnrolment enrolment_;
    rpc::WakeChannel wake_;
    std::thread thread_;
    // Route-thread state.
    rpc::EventLoop* loop_ = nullptr;
    dax::IDax* dax_ = nullptr;
    std::filesystem::path daxFile_;  // the serial-port server is installed beside it
    void (*release_)(dax::IDax*) = nullptr;
    std::uint32_t currentId_ = 0;
    bool done_ = false;
    bool cancelSent_ = false;
    bool cancelCompleted_ = false;
    bool failed_ = false;
    int completed_ = 0;
    int lastBytes_ = 0;
};

// The scheduler: routes in the order found, one thread per route at a time.
class TCommMgr {
  public:
    explicit TCommMgr(TUI& ui) : ui_(ui) {}
    ~TCommMgr() { JoinAll(); }
    void Activate();
    void SetCancelled(bool value) { cancelled_ = value; }
    void WakeAll();
    void JoinAll();
    const std::vector<TRoute>& Routes() const { return routes_; }
    // Threads started by this session so far (tests and the window).
    int ThreadsStarted() const { return started_; }
    bool AnyRunning() const;

  private:
    TUI& ui_;
    std::atomic<bool> cancelled_{false};
    std::vector<TRoute> routes_;
    std::vector<std::unique_ptr<T_RouteConnect>> threads_;
    int started_ = 0;
};

class TUI {
  public:
    TUI(rpc::EventLoop& mainLoop, IMainThread& mainThread, NetworkEnvironment environment = {},
        db::Session& session = db::Session::Default());
    ~TUI();
    TUI(const TUI&) = delete;
    TUI& operator=(const TUI&) = delete;

    NetworkCallbacks callbacks;
    // The Close and Cancel buttons of the window: (closeEnabled, cancelEnabled).
    std::function<void(bool, bool)> buttons;

    void CreateSharedObjects();
    void ProcessDataPackets(TNLPDataPackets& packets);
    // The session's Cancel: the flag, every package cancel requested, every route thread woken.
    void SetCancelled(bool value);
    bool Cancelled() const;
    // Cancels, releases every callback a route thread waits for, and joins the threads. Callbacks
    // posted but not yet run are dropped.
    void Close();

    void AddCommAllowed(int panel, int card, int seconds, int subAddr);
    int GetCommAllowedDelay(int panel, int card, int subAddr);
    void SetCurrentPackage(const TPackageInfo& info);
    TPackageInfo CurrentPackage() const;

    TACPackageList& Packages() { return *packages_; }
    TCommMgr& Scheduler() { return *scheduler_; }
    bool SessionError() const;
    std::string SessionErrorText() const;
    void RaiseSessionError(const std::string& text);
    const NetworkEnvironment& Environment() const { return env_; }

    // From a route thread: runs `call` on the main thread and waits for it; false when it did not run
    // (the road is closing) or answered false. Every call that reaches the session marks the road busy.
    bool CallOnMain(const std::function<bool()>& call);
    // Whether a route reported anything since the last look (the session's watchdog asks); clears it.
    bool TakeBusy() { return busy_.exchange(false); }
    // The error timer's tick (every 3000 ms).
    void ErrorTimerTick();
    // The recovery choices; public for the window's tests.
    void ShowRecoveryChoices();

  private:
    struct Handoff;
    rpc::EventLoop& mainLoop_;
    IMainThread& mainThread_;
    // Wakes the main loop whenever a route thread hands it a call, whatever queue the hand-off uses,
    // so that a manual-clock main loop never lets time pass over a call that waits to run.
    rpc::WakeChannel handed_;
    NetworkEnvironment env_;
    db::Session& session_;
    std::shared_ptr<Handoff> handoff_;
    mutable std::mutex lock_;  // the cancel flag, the current package, the hold-offs, the session error
    bool cancelled_ = false;
    std::atomic<bool> busy_{false};
    bool errorFlag_ = false;
    std::string errorText_;
    bool errorNoted_ = false;
    TPackageInfo current_;
    struct TCommAllowed {
        int Panel, Card, SubAddr;
        std::chrono::steady_clock::time_point Allowed;
    };
    std::vector<TCommAllowed> allowed_;
    std::unique_ptr<TACPackageList> packages_;
    std::unique_ptr<TCommMgr> scheduler_;
    rpc::Timer errorTimer_;
};

}  // namespace qor::comms::network
