// The front object, the scheduler and the route threads of the network road.
#include "comms/network/NetworkFront.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "core/CompanionLibraries.h"
#include "core/LoadedLibrary.h"
#include "core/Preferences.h"
#include "platform/fs/AtomicWrite.h"
#include "platform/log/Log.h"
#include "servers/nlp/TraceFile.h"

namespace qor::comms::network {

namespace {

// ErrorTimerTick needs two ticks to act on an error, so the recovery choices come up between one
// and two of these intervals after it was raised.
constexpr rpc::Millis kErrorTimerInterval{3000};
// A route thread waits for its package as long as the protocol takes; this only bounds a lost loop.
constexpr rpc::Millis kForever = std::chrono::hours(24 * 365);
// How long Execute waits for CancelComplete on a package that was not sent before it calls
// CancelComplete(0) itself.
constexpr rpc::Millis kCancelGrace{2000};

// The text serves both the status callback and the session error. An unlisted subtype gives an
// empty text, but the failure still goes through.
const char* FailureText(int subtype) {
    switch (subtype) {
        case dax::cfSerialPort:
            return "Serial port problem.";
        case dax::cfCommErrors:
            return "Communication Errors.";
        case dax::cfTimeoutErrors:
            return "Communication Timeout Errors.";
        case dax::cfCancelled:
            return "Cancelled";
        case dax::cfTerminate:
            return "Call Terminated by System.";
        default:
            return "";
    }
}

const char* ProgressText(int subtype) {
    switch (subtype) {
        case dax::cpOpen:
            return "Opening communications port.";
        case dax::cpConnected:
            return "System Destination Connected.";
        case dax::cpDisconnected:
            return "System Connection Terminated.";
        case dax::cpCallback:
            return "Callback.";
        case dax::cpClose:
            return "Closing communications port.";
        case dax::cpTimeoutRetry:
            return "Timeout & resend";
        default:
            return "";
    }
}

// Entry 0 only fills the place, so that the subtype is the index itself: 1 gives the transport
// layer format text, 9 the source address text, and 0 or 10 fails the range check and gives an
// empty text.
const char* CorruptText(int subtype) {
    static const char* const texts[] = {"",
                                        "Received bad transport layer format.",
                                        "Received bad transport layer data.",
                                        "Received bad session layer format.",
                                        "Received bad session layer data.",
                                        "Received bad presentation layer format.",
                                        "Received bad presentation layer data.",
                                        "Received bad application layer format.",
                                        "Received bad application layer data.",
                                        "Invalid NLP source address."};
    return subtype >= 1 && subtype <= 9 ? texts[subtype] : "";
}

// CommunicationsStatus also reads an empty result as "no call event": with a cancel pending, only
// a subtype that has a text here triggers Cancel(). A new text therefore changes when a cancel is
// passed on.
const char* TapiText(int subtype) {
    switch (subtype) {
        case dax::tltapiCallStart:
            return "Call started";
        case dax::tltapiCallFinish:
            return "Call finished.";
        case dax::tltapiDial:
            return "Dialing";
        case dax::tltapiConnect:
            return "Connected";
        case dax::tltapiBusy:
            return "Busy";
        default:
            return "";
    }
}

const char* LinkText(int subtype) {
    switch (subtype) {
        case dax::ddcmpAck:
            return "DDCMP Ack";
        case dax::ddcmpNack:
            return "DDCMPNack";
        case dax::ddcmpStarted:
            return "DDCMP Started";
        default:
            return "";
    }
}

// Returns what the call returned, or false after a std::exception, which is logged. Callers that
// have no result of their own return true from the lambda.
template <class F>
bool Guarded(const F& call) {
    // A callback's exception is the callback's failure, never the caller's.
    try {
        return call();
    } catch (const std::exception& e) {
        log::Warning(std::string("network callback failed: ") + e.what());
        return false;
    }
}

}  // namespace

// --- the main-thread hand-off over an event loop ---

LoopMainThread::LoopMainThread(rpc::EventLoop& loop) : loop_(loop) {
    loop_.WatchFd(wake_.Fd(), POLLIN, [this](short) {
        // The signal is reset before the queue is emptied. The other way round, a call posted
        // between Drain's last look and the reset would lose its wake-up and lie in the queue
        // until the next Post.
        wake_.Consume();
        Drain();
    });
}

// The watch's handler holds this object's address, so it has to go before the object does.
LoopMainThread::~LoopMainThread() { loop_.UnwatchFd(wake_.Fd()); }

// May be called from another thread. The call is queued before the signal, so the loop finds it
// when it wakes.
void LoopMainThread::Post(std::function<void()> call) {
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    wake_.Signal();
}

// Each call is taken out of the queue and run with the mutex free, so it may Post again; what it
// posts is run in the same pass. Calls run in the order they were posted.
void LoopMainThread::Drain() {
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard lock(mutex_);
            if (calls_.empty()) return;
            call = std::move(calls_.front());
            calls_.pop_front();
        }
        call();
    }
}

// --- the front object ---

struct TUI::Handoff {
    // Guards `closing` and the done and result fields of every Job in CallOnMain.
    std::mutex mutex;
    // Shared by all waiting route threads, hence notify_all; each one checks its own Job after
    // waking.
    std::condition_variable cv;
    bool closing = false;
};

// The hand-off state is held by a shared pointer, because a posted call may still be queued when
// this object is gone; the call then finds its weak pointer expired and does nothing.
TUI::TUI(rpc::EventLoop& mainLoop, IMainThread& mainThread, NetworkEnvironment environment,
         db::Session& session)
    : mainLoop_(mainLoop),
      mainThread_(mainThread),
      env_(std::move(environment)),
      session_(session),
      handoff_(std::make_shared<Handoff>()),
      errorTimer_(mainLoop, kErrorTimerInterval, [this] { ErrorTimerTick(); }) {
    // An environment without a clock gets the steady clock, so the hold-off code can call env_.now
    // without a check.
    if (!env_.now) env_.now = [] { return std::chrono::steady_clock::now(); };
    // The handler only resets the signal: the work itself travels through mainThread_.Post.
    mainLoop_.WatchFd(handed_.Fd(), POLLIN, [this](short) { handed_.Consume(); });
    errorTimer_.Start();
}

// Close joins the route threads first, since they signal handed_ from CallOnMain until they end.
TUI::~TUI() {
    Close();
    mainLoop_.UnwatchFd(handed_.Fd());
}

// Has to run before ProcessDataPackets, which uses both objects without a check, and while no
// route thread is alive: routes reach the package list through this object, and it is replaced
// here. The old error is cleared so that it does not bring up the recovery choices in the new
// session.
void TUI::CreateSharedObjects() {
    packages_ = std::make_unique<TACPackageList>();
    scheduler_ = std::make_unique<TCommMgr>(*this);
    std::lock_guard lock(lock_);
    errorFlag_ = false;
    errorText_.clear();
}

// The order matters. `closing` is set and announced first, because a route thread may be blocked
// in CallOnMain waiting for the very thread that is about to join it; it now returns false. Then
// the cancel flag wakes the routes, the packages are cancelled, and only then are the threads
// joined. Without a scheduler there is nothing to cancel or join.
void TUI::Close() {
    errorTimer_.Stop();
    {
        std::lock_guard lock(handoff_->mutex);
        handoff_->closing = true;
    }
    handoff_->cv.notify_all();
    if (!scheduler_) return;
    SetCancelled(true);
    packages_->CancelAll();
    scheduler_->JoinAll();
}

// Runs the call on the main thread while the route thread blocks until it is done. The result is
// false when the call returned false, threw, or was dropped because of closing. It must not be
// called on the main thread, which would wait for itself. The caller must not hold the package
// lock, or a callback that needs that lock would block both threads.
bool TUI::CallOnMain(const std::function<bool()>& call) {
    struct Job {
        bool done = false;
        bool result = false;
    };
    // Job is shared, not on the stack: on closing the route thread may leave while the posted call
    // is still queued.
    auto job = std::make_shared<Job>();
    auto handoff = handoff_;
    {
        std::lock_guard lock(handoff->mutex);
        if (handoff->closing) return false;
    }
    // The main thread sets `closing` only between calls, so a call that started runs to its end while
    // the route thread still waits for it.
    mainThread_.Post([this, weak = std::weak_ptr<Handoff>(handoff), job, &call] {
        // `call` is captured by reference and lives only as long as the waiting route thread stays
        // here. The expired pointer and `closing` are therefore checked before it is touched.
        auto h = weak.lock();
        if (!h) return;
        {
            std::lock_guard lock(h->mutex);
            if (h->closing) return;
        }
        busy_ = true;  // the route is alive, however slowly it goes
        // Runs with the mutex free, so other routes can enter CallOnMain while a slow callback
        // works.
        const bool result = Guarded(call);
        {
            std::lock_guard lock(h->mutex);
            job->done = true;
            job->result = result;
        }
        h->cv.notify_all();
    });
    handed_.Signal();
    std::unique_lock lock(handoff->mutex);
    handoff->cv.wait(lock, [&] { return job->done || handoff->closing; });
    // A wait ended by closing leaves done false, and the caller sees the same false as for a
    // failed callback.
    return job->done && job->result;
}

// The flag is set before the routes are woken, because their wake handler reads Cancelled() and
// would otherwise go back to sleep. Clearing the flag wakes nobody. The lock is released before
// the scheduler is called.
void TUI::SetCancelled(bool value) {
    {
        std::lock_guard lock(lock_);
        cancelled_ = value;
    }
    if (scheduler_) {
        scheduler_->SetCancelled(value);
        if (value) scheduler_->WakeAll();
    }
}

bool TUI::Cancelled() const {
    std::lock_guard lock(lock_);
    return cancelled_;
}

bool TUI::SessionError() const {
    std::lock_guard lock(lock_);
    return errorFlag_;
}

std::string TUI::SessionErrorText() const {
    std::lock_guard lock(lock_);
    return errorText_;
}

// Called from the route threads; ErrorTimerTick picks the flag up on the main loop. A second error
// before that replaces the text of the first.
void TUI::RaiseSessionError(const std::string& text) {
    std::lock_guard lock(lock_);
    errorText_ = text;
    errorFlag_ = true;
}

// Notes that this address may not be sent to for the given number of seconds. Entries are added
// without looking for an older one; GetCommAllowedDelay removes them when they have run out.
void TUI::AddCommAllowed(int panel, int card, int seconds, int subAddr) {
    std::lock_guard lock(lock_);
    allowed_.push_back({panel, card, subAddr, env_.now() + std::chrono::seconds(seconds)});
}

// Gives the whole seconds still to wait before sending to this address, 0 for none, and drops
// every expired entry on the way, whatever its address.
int TUI::GetCommAllowedDelay(int panel, int card, int subAddr) {
    std::lock_guard lock(lock_);
    const auto now = env_.now();
    int delay = 0;
    // Walking from the back keeps the remaining indexes valid after an erase, and lets the newest
    // matching entry win over older ones.
    for (auto i = allowed_.size(); i-- > 0;) {
        const TCommAllowed& a = allowed_[i];
        if (a.Allowed <= now) {
            allowed_.erase(allowed_.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        if (delay == 0 && a.Panel == panel && a.Card == card && a.SubAddr == subAddr) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(a.Allowed - now).count();
            // Rounds up, so that the route does not send too early: 34200 ms left gives 35199 /
            // 1000 = 35 seconds, and 1500 ms gives 2.
            delay = static_cast<int>((left + 999) / 1000);
        }
    }
    return delay;
}

void TUI::SetCurrentPackage(const TPackageInfo& info) {
    std::lock_guard lock(lock_);
    current_ = info;
}

// Returns a copy, since the lock ends with the call and a route thread may set the next package at
// once.
TPackageInfo TUI::CurrentPackage() const {
    std::lock_guard lock(lock_);
    return current_;
}

// Turns the tasks into packages one by one, then starts the routes if at least one package is
// ready. A task that cannot be built is reported as failed and the others go on. Packets not yet
// taken when a cancel comes stay in the list.
void TUI::ProcessDataPackets(TNLPDataPackets& packets) {
    auto say = [&](const char* text) {
        if (callbacks.message)
            Guarded([&] {
                callbacks.message(text);
                return true;
            });
    };
    // One session builds its packages once: the history says so once, however many packets it holds.
    bool announced = false;
    while (!packets.Empty() && !Cancelled()) {
        if (buttons) buttons(false, true);
        TDataPacket p = packets.TakeFirst();
        if (!announced && p.Refused.empty()) {
            say("Creating Transaction Manager");
            say("Building Destination Packages");
            announced = true;
        }
        // An empty text means the package was built; otherwise it is the reason shown to the user.
        const std::string failure = BuildPacketPackage(*packages_, packets.Connections(), p);
        if (!failure.empty()) {
            // The task fails where it was built: nothing of it is sent.
            TPackageInfo info{p.Dest.Panel,      p.Dest.Card, p.Dest.SubAddr, p.DeviceKind,
                              p.TransactionType, p.Size,      p.FileName};
            // Set before the callbacks, so that one asking for CurrentPackage() gets the failed
            // task. The pair that follows, new package and then failure, is the same one FailRoute
            // sends.
            SetCurrentPackage(info);
            if (callbacks.status) {
                Guarded([&] { return callbacks.status(false, 0, kStatusNewPackage, "", ""); });
                Guarded(
                    [&] { return callbacks.status(false, dax::cfCommErrors, dax::csFailure, "", failure); });
            }
        }
        // The window's Cancel acts between two packets.
        if (env_.processMessages) env_.processMessages();
    }
    // The cancel may have come from processMessages after the last packet, so it is checked again
    // before anything is activated. Completion code 2 is also what a route reports when it stops
    // for a cancel without a CancelComplete.
    if (Cancelled()) {
        if (callbacks.completion) Guarded([&] { return callbacks.completion(2); });
        return;
    }
    if (packages_->CountReady() > 0) {
        say("Activating Scan Routes");
        scheduler_->Activate();
    } else if (callbacks.status) {
        // Nothing could be sent: the road ends here.
        Guarded([&] { return callbacks.status(true, 0, kStatusNewPackage + 1, "", ""); });
    }
}

// The first tick after an error only notes it, the next one clears it and shows the choices. With
// ticks at 3 s and 6 s, an error raised at 1 s is noted at 3 s and shown at 6 s, which gives the
// failed route time to end. After a cancel the error is dropped without asking.
void TUI::ErrorTimerTick() {
    // The timer stands still while the choices are open, so a modal window that runs the loop
    // cannot bring up a second one.
    errorTimer_.Stop();
    bool show = false;
    {
        std::lock_guard lock(lock_);
        if (errorNoted_) {
            errorNoted_ = false;
            errorFlag_ = false;
            show = !cancelled_;
        } else if (errorFlag_) {
            errorNoted_ = true;
        }
    }
    if (show) ShowRecoveryChoices();
    errorTimer_.Start();
}

// Asks how to go on after an error, changes the package list accordingly and starts the routes
// again. Choice 2 gives up all packages, choice 1 skips the failed one, and any other value tries
// it again.
void TUI::ShowRecoveryChoices() {
    RecoveryChoicesRequest request;
    request.why = SessionErrorText();
    // The preference sets after how many seconds the window closes by itself: 3 gives 60, for
    // example. A value outside 1 to 4 leaves the request's own default.
    switch (core::TPreference(session_).GetIntPreference("AutoContinueNextModule")) {
        case 1:
            request.autoCloseSeconds = 1;
            break;
        case 2:
            request.autoCloseSeconds = 30;
            break;
        case 3:
            request.autoCloseSeconds = 60;
            break;
        case 4:
            request.autoCloseSeconds = 90;
            break;
        default:
            break;
    }
    if (env_.recoveryChoices)
        env_.recoveryChoices(request);
    else
        ui::Prompt().RunModal(request);
    // The error may have come without CreateSharedObjects having run; then there is nothing to
    // resume.
    if (!packages_) return;
    bool ready = false;
    {
        // Held only while the list is edited: Activate takes the same lock below.
        auto lock = packages_->Lock();
        auto& items = packages_->ItemsLocked();
        if (request.choice == 2) {
            items.clear();
        } else {
            while (!items.empty() && items.front()->State == kCompleted) items.erase(items.begin());
            // Completed packages at the front are gone by now, so the front is the one to decide
            // on. From completed, failed, ready, choice 1 leaves only the ready one; a retry
            // leaves failed and ready, and the next line makes the failed one ready again.
            if (request.choice == 1 && !items.empty()) items.erase(items.begin());
            if (!items.empty()) items.front()->State = kReady;
            ready = std::any_of(items.begin(), items.end(), [](const auto& p) { return p->State == kReady; });
        }
    }
    // The failed route's thread has ended or is ending; Activate joins those that ended and gives
    // their route a new thread.
    if (ready) {
        if (buttons) buttons(false, true);
        if (callbacks.message)
            Guarded([&] {
                callbacks.message("Activating Scan Routes");
                return true;
            });
        scheduler_->Activate();
    } else if (callbacks.status) {
        // Nothing is left to send, so the window gets the same closing status as when no package
        // could be built.
        Guarded([&] { return callbacks.status(true, 0, kStatusNewPackage + 1, "", ""); });
    }
}

// --- the scheduler ---

void TCommMgr::Activate() {
    // A cancelled scheduler starts no threads until SetCancelled(false) clears the flag.
    if (cancelled_) return;
    {
        auto lock = ui_.Packages().Lock();
        for (const auto& p : ui_.Packages().ItemsLocked()) {
            if (p->State != kReady) continue;
            // One route serves all packages with the same connection, so a second package for it
            // adds no entry. Routes stay in the list from one Activate to the next.
            const bool known = std::any_of(routes_.begin(), routes_.end(),
                                           [&](const TRoute& r) { return r.Matches(p->Connect); });
            if (!known)
                routes_.push_back({p->Connect.Machine, p->Connect.ConnectionType, p->Connect.PhoneNumber,
                                   p->Connect.ComNumber, p->Connect.ComDevice});
        }
    }
    if (cancelled_) return;
    // Threads that ended are joined (they no longer wait for anything); a route whose thread still
    // runs gets no second one: that thread takes the route's ready packages itself.
    for (auto it = threads_.begin(); it != threads_.end();) {
        if (!(*it)->Running()) {
            (*it)->Join();
            it = threads_.erase(it);
        } else {
            ++it;
        }
    }
    // Goes through all known routes, also those without a ready package; such a thread finds
    // nothing to take and ends.
    for (const TRoute& route : routes_) {
        const bool busy = std::any_of(threads_.begin(), threads_.end(),
                                      [&](const auto& t) { return t->Route().SameAs(route); });
        if (busy) continue;
        // The thread starts inside the constructor and may take the package lock at once, which is
        // why the lock was released after the scan above.
        threads_.push_back(std::make_unique<T_RouteConnect>(ui_, route));
        ++started_;
    }
}

void TCommMgr::WakeAll() {
    for (auto& t : threads_) t->Wake();
}

// Waits for each route to end. On the main thread this needs the closing mark set beforehand, as
// Close does, or a route waiting in CallOnMain would hold it up forever.
void TCommMgr::JoinAll() {
    for (auto& t : threads_) t->Join();
    threads_.clear();
}

bool TCommMgr::AnyRunning() const {
    return std::any_of(threads_.begin(), threads_.end(), [](const auto& t) { return t->Running(); });
}

// --- the route thread ---

T_RouteConnect::T_RouteConnect(TUI& ui, TRoute route) : ui_(ui), route_(std::move(route)) {
    // Started in the constructor's body, when all members are ready for the new thread to use.
    thread_ = std::thread([this] {
        enrolment_.Adopt();
        Execute();
        // Ended before it stops counting as busy: a jump of the main loop's clock in between could
        // show the recovery choices while this route still looks taken.
        running_ = false;
        enrolment_.Leave();
    });
}

// The thread works on this object's members, so the object waits for it to end.
T_RouteConnect::~T_RouteConnect() { Join(); }

void T_RouteConnect::Wake() { wake_.Signal(); }

void T_RouteConnect::Join() {
    // Joining twice is allowed: JoinAll joins the thread first and the destructor calls this
    // again.
    if (thread_.joinable()) thread_.join();
}

// Passes the cancel to Daxserver once, however many places ask for it. It runs on the route's own
// thread, so other threads use Wake() instead. cancelSent_ also tells the end of Execute that the
// route stopped for a cancel.
void T_RouteConnect::Cancel() {
    if (cancelSent_ || !dax_) return;
    cancelSent_ = true;
    dax_->UserCancel();
}

// The events are unhooked first, so that the server cannot call back while it is released. It goes
// back through the release entry of the library that made it, and must do so before Execute's
// `library` goes out of scope.
void T_RouteConnect::ReleaseServer() {
    if (!dax_) return;
    dax_->Advise(nullptr);
    release_(dax_);
    dax_ = nullptr;
}

void T_RouteConnect::SavePayload(const std::vector<std::uint8_t>& payload) {
    // The payload carries the card readers' keys: it is kept only while tracing, for its owner alone.
    try {
        const std::filesystem::path dir = ui_.Environment().traceDirectory.empty()
                                              ? nlp::TraceDirectory()
                                              : ui_.Environment().traceDirectory;
        // The name is fixed, so the file holds the payload of the latest package only. A failed
        // write is logged and the transfer goes on.
        fs::WriteFileAtomic(dir / "payload.bin", payload, 0600);
    } catch (const std::exception& e) {
        log::Warning(std::string("payload.bin was not written: ") + e.what());
    }
}

void T_RouteConnect::FailRoute(const std::string& text) {
    // The route's first ready package fails with the reason; the rest wait for the recovery choice.
    TACPackage failed;
    bool found = false;
    {
        // The lock covers only the search and the copy. The callbacks below run on the main thread
        // and may need the package list themselves.
        auto lock = ui_.Packages().Lock();
        for (auto& p : ui_.Packages().ItemsLocked()) {
            if (p->State != kReady || !route_.Matches(p->Connect)) continue;
            p->State = kFailed;
            failed.Dest = p->Dest;
            failed.DeviceKind = p->DeviceKind;
            failed.TransactionType = p->TransactionType;
            failed.FileName = p->FileName;
            failed.Total = p->Total;
            found = true;
            break;
        }
    }
    if (found) {
        ui_.SetCurrentPackage({failed.Dest.Panel, failed.Dest.Card, failed.Dest.SubAddr, failed.DeviceKind,
                               failed.TransactionType, failed.Total, failed.FileName});
        ui_.CallOnMain([&] {
            return ui_.callbacks.status && ui_.callbacks.status(false, 0, kStatusNewPackage, "", "");
        });
        ui_.CallOnMain([&] {
            return ui_.callbacks.status &&
                   ui_.callbacks.status(false, dax::cfSerialPort, dax::csFailure, "", text);
        });
    }
    // Raised even when no ready package was found, so the recovery choices still come up.
    ui_.RaiseSessionError(text);
}

// The whole life of a route: load Daxserver, send the route's ready packages one after another on
// this thread's own loop, and stop at the first one that does not complete. Packages left ready
// stay in the list, and a later Activate starts a new thread for them.
void T_RouteConnect::Execute() {
    const NetworkEnvironment& env = ui_.Environment();
    std::unique_ptr<rpc::ClockSource> clock = env.clock ? env.clock() : nullptr;
    rpc::EventLoop loop(clock.get());
    loop_ = &loop;
    // Wake() only signals; the cancel itself is done here, on the thread that owns dax_. The
    // wake-up also makes a running RunUntil look at its condition again.
    loop.WatchFd(wake_.Fd(), POLLIN, [this](short) {
        wake_.Consume();
        if (ui_.Cancelled()) Cancel();
    });
    core::LoadedLibrary library;
    std::filesystem::path file = env.daxLibrary;
    if (file.empty())
        file = db::Session::Default().ResolveDirectory("TAV") / core::kCompanionDirectory / core::kDaxFile;
    dax::DaxEnvironment daxEnv;
    daxEnv.loop = &loop;
    using CreateFn = dax::IDax* (*)(const dax::DaxEnvironment*);
    using ReleaseFn = void (*)(dax::IDax*);
    CreateFn create = nullptr;
    try {
        // Runs after the loop is filled in and before the server is created, so it can still
        // change daxEnv.
        if (env.prepare) env.prepare(loop, route_, daxEnv);
        daxFile_ = file;
        if (library.Load(file)) {
            create = reinterpret_cast<CreateFn>(library.Entry(core::kDaxCreateEntry));
            release_ = reinterpret_cast<ReleaseFn>(library.Entry(core::kDaxReleaseEntry));
        }
        // Both entries are needed: a server that could not be released again is not created.
        if (create && release_) dax_ = create(&daxEnv);
    } catch (const std::exception& e) {
        log::Warning(std::string("Daxserver: ") + e.what());
        dax_ = nullptr;
    }
    if (!dax_) {
        if (!library.Error().empty()) log::Warning("Daxserver: " + library.Error());
        // The program installs Daxserver with itself: a missing one is named, so it can be put back.
        const std::string why = core::CompanionProblem(file, library.Error());
        FailRoute(why.empty() ? "Unable to create Daxserver." : "Unable to create Daxserver.\r\n" + why);
        loop.UnwatchFd(wake_.Fd());
        return;
    }
    dax_->Advise(this);
    try {
        for (;;) {
            TACPackage package;
            std::vector<std::uint8_t> payload;
            currentId_ = 0;
            {
                // Choosing, marking and copying happen under one lock, so that no other thread
                // sees the package as still ready. The copies are used from here on, because the
                // recovery choices may erase entries from the list.
                auto lock = ui_.Packages().Lock();
                auto& items = ui_.Packages().ItemsLocked();
                TACPackage* current = nullptr;
                for (auto& p : items) {
                    if (p->State != kReady || !route_.Matches(p->Connect)) continue;
                    if (!current) {
                        current = p.get();
                        // The first ready package of the route is taken; the search goes on only
                        // to learn whether another follows.
                        current->State = kSending;
                        continue;
                    }
                    // Another package of the route follows: the link stays up after this one.
                    current->Connect.TerminationType = dax::ttDisconnect;
                    break;
                }
                if (current) {
                    currentId_ = current->Id;
                    package = *current;
                    payload = current->Request;
                }
            }
            // No id means no ready package is left for this route, and the thread ends.
            if (currentId_ == 0) break;
            done_ = false;
            bool sent = false;
            if (package.Connect.Tracing) SavePayload(payload);
            if (ui_.Cancelled()) {
                Cancel();
            } else {
                const int delay =
                    ui_.GetCommAllowedDelay(package.Dest.Panel, package.Dest.Card, package.Dest.SubAddr);
                // The address needs a pause after an earlier package. The window is told the
                // number of seconds, then the loop runs until the timer fires or a cancel wakes
                // it.
                if (delay != 0) {
                    ui_.CallOnMain([&] {
                        return ui_.callbacks.status &&
                               ui_.callbacks.status(false, delay, kStatusHoldOff, "", "");
                    });
                    bool over = false;
                    const auto timer = loop.AddTimer(std::chrono::seconds(delay), [&] { over = true; });
                    loop.RunUntil([&] { return over || ui_.Cancelled(); }, kForever);
                    // The timer's handler refers to the local `over`, so it must not stay behind
                    // when a cancel ended the wait early.
                    loop.CancelTimer(timer);
                }
                // Version and removal packages report the fixed sizes 3 and 4; the others report
                // their Total.
                const std::int64_t size = package.TransactionType == kTrnVersion   ? 3
                                          : package.TransactionType == kTrnRemoval ? 4
                                                                                   : package.Total;
                ui_.SetCurrentPackage({package.Dest.Panel, package.Dest.Card, package.Dest.SubAddr,
                                       package.DeviceKind, package.TransactionType, size, package.FileName});
                ui_.CallOnMain([&] {
                    return ui_.callbacks.status && ui_.callbacks.status(false, 0, kStatusNewPackage, "", "");
                });
                // Each package counts its bytes from zero, so the first progress event's delta is
                // its whole count.
                lastBytes_ = 0;
                // Checked again, since the cancel may have come during the hold-off or while the
                // callback ran.
                if (ui_.Cancelled()) {
                    Cancel();
                } else {
                    // Set before the call, so a refused package also skips the cancel path below;
                    // done_ is already true for it and the wait ends at once.
                    sent = true;
                    const std::uint8_t rc = dax_->SendPackages(
                        package.Connect, package.Dest, package.Trans, package.Sess, package.Pres,
                        std::optional<std::vector<std::uint8_t>>(std::move(payload)));
                    if (rc != dax::rcOK) {
                        // A refused send never ends in an event: fail it here rather than wait forever.
                        const std::string text =
                            rc == dax::rcBusy ? "Daxserver is busy." : "Daxserver refused the package.";
                        ui_.Packages().SetState(currentId_, kFailed);
                        ui_.CallOnMain([&] {
                            return ui_.callbacks.status &&
                                   ui_.callbacks.status(false, dax::cfCommErrors, dax::csFailure, "", text);
                        });
                        ui_.RaiseSessionError(text);
                        failed_ = true;
                        done_ = true;
                    }
                }
            }
            // Here the package was held back by a cancel. Cancel() may have been called just
            // above; the repeat does nothing.
            if (!sent) {
                // Nothing of this package went out: a Dax object with no transfer to cancel raises no
                // CancelComplete, so a short grace ends the wait in its place.
                Cancel();
                const auto grace = loop.AddTimer(kCancelGrace, [this] {
                    if (!done_) CancelComplete(0);
                });
                loop.RunUntil([&] { return done_; }, kForever);
                // Once done_ is set the timer has no more work, whether CancelComplete came from
                // the server or from the timer.
                loop.CancelTimer(grace);
            }
            // For a sent package the server's events arrive here, through this loop, until one of
            // them sets done_.
            loop.RunUntil([&] { return done_; }, kForever);
            if (!dax_) break;
            // Only a completed package lets the route take the next one; after a failure the rest
            // wait for the recovery choice.
            if (ui_.Packages().GetState(currentId_) != kCompleted || failed_) break;
        }
    } catch (const std::exception& e) {
        log::Warning(std::string("route thread: ") + e.what());
        // An id of 0 means the exception came before a package was taken, so there is none to
        // fail.
        if (currentId_ != 0) ui_.Packages().SetState(currentId_, kFailed);
    }
    // The server works on `loop`, so it is released while the loop still exists; the wake handler
    // goes next, before the local loop is destroyed.
    ReleaseServer();
    loop.UnwatchFd(wake_.Fd());
    loop_ = nullptr;
    // A transfer that ended as cancelled took its server along before any CancelComplete: the session
    // still learns that the road stopped for a cancel.
    if (cancelSent_ && !cancelCompleted_)
        ui_.CallOnMain([&] { return ui_.callbacks.completion && ui_.callbacks.completion(2); });
}

// Reads the first TLV of the reply and hands on its value without the wrapping. A reply that
// cannot be read as a TLV is dropped without a callback.
void T_RouteConnect::ReplyData(int, const std::vector<std::uint8_t>& replyDataTLV) {
    nlp::TNLPTLV tlv;
    std::size_t index = 0;
    if (tlv.ReadFromVariant(replyDataTLV, index) != nlp::rcSuccess) return;
    const std::vector<std::uint8_t> value = tlv.Value();
    ui_.CallOnMain([&] { return ui_.callbacks.replyData && ui_.callbacks.replyData(value); });
}

// Ends the wait in Execute. The cancel flag is cleared before the callback, so the window may
// start a new session from it, and cancelCompleted_ keeps Execute from reporting completion a
// second time.
void T_RouteConnect::CancelComplete(std::uint8_t status) {
    done_ = true;
    cancelCompleted_ = true;
    ui_.SetCancelled(false);
    ui_.CallOnMain([&] { return ui_.callbacks.completion && ui_.callbacks.completion(status); });
}

void T_RouteConnect::CommunicationsProgress(int, int, int noOfBytes, int) {
    if (ui_.Cancelled()) Cancel();
    // noOfBytes is the running total of the package: totals of 240 and then 600 give deltas of 240
    // and 360.
    const int delta = noOfBytes - lastBytes_;
    ui_.CallOnMain([&] { return ui_.callbacks.progress && ui_.callbacks.progress(noOfBytes, delta); });
    lastBytes_ = noOfBytes;
}

// This answers for the current package alone, by its state; the session-wide cancel goes through
// Cancel() instead.
int T_RouteConnect::CheckForCommunicationsCancel() {
    return ui_.Packages().GetState(currentId_) == kCancelRequested ? dax::ccrcCancel : dax::ccrcOK;
}

// Turns a server event into package state, the flags Execute waits on, and one status callback. It
// runs on the route thread and blocks until the main thread has taken the status.
void T_RouteConnect::CommunicationsStatus(int type, int subType) {
    std::string text;
    bool report = true;
    bool last = false;
    // The current package is left out of the search, so the answer is the same before and after
    // its own state changes. Failed packages do not count as waiting.
    auto isLast = [&] {
        // The road's last package: nothing else is waiting or on its way, on any route.
        auto lock = ui_.Packages().Lock();
        for (const auto& p : ui_.Packages().ItemsLocked())
            if (p->Id != currentId_ && (p->State == kReady || p->State == kSending)) return false;
        return true;
    };
    const bool cancelled = ui_.Cancelled();
    switch (type) {
        case dax::csCompleted: {
            last = isLast();
            TACPackage p;
            // Some transfers need a pause before the same address is sent to again. A removal
            // notes 40 seconds, so a package for that address 5 seconds later waits 35. The last
            // package needs no entry, as nothing follows it.
            if (!last && ui_.Packages().Snapshot(currentId_, p)) {
                int seconds = 0;
                if (p.TransactionType == kTrnCode ||
                    (p.DeviceKind == kDeviceKeypad && p.TransactionType == kTrnDatabase))
                    seconds = 35;
                else if (p.TransactionType == kTrnRemoval)
                    seconds = 40;
                if (seconds) ui_.AddCommAllowed(p.Dest.Panel, p.Dest.Card, seconds, p.Dest.SubAddr);
            }
            lastBytes_ = 0;
            ui_.Packages().SetState(currentId_, kCompleted);
            done_ = true;
            ++completed_;
            break;
        }
        case dax::csFailure:
            last = isLast();
            text = FailureText(subType);
            ui_.Packages().SetState(currentId_, kFailed);
            // A call terminated by the system does not set failed_, but its package is still
            // kFailed, so Execute ends the route all the same.
            failed_ = subType != dax::cfTerminate;
            // A cancel is the user's own wish, so it raises no session error and brings up no
            // recovery choices.
            if (subType != dax::cfCancelled) {
                ui_.RaiseSessionError(text);
                done_ = true;
            }
            break;
        case dax::csException: {
            // Daxserver could not reach the serial-port server it starts from beside itself: the package
            // fails as a serial-port failure, and a server missing from the installation is named.
            last = isLast();
            const std::string why = core::CompanionProblem(daxFile_.parent_path() / core::kPimServerFile, "");
            text = why.empty() ? "Unable to reach the serial-port server."
                               : "Unable to reach the serial-port server.\r\n" + why;
            ui_.Packages().SetState(currentId_, kFailed);
            failed_ = true;
            ui_.RaiseSessionError(text);
            done_ = true;
            // The event is passed on as a serial-port failure, so the callback needs no case of
            // its own for csException.
            type = dax::csFailure;
            subType = dax::cfSerialPort;
            break;
        }
        case dax::csProgress:
            text = ProgressText(subType);
            // These are the stages at which a pending cancel is passed on to the server; Cancel()
            // sends it only once.
            if (cancelled && (subType == dax::cpOpen || subType == dax::cpConnected ||
                              subType == dax::cpTimeoutRetry || subType == dax::cpCheckCallBack))
                Cancel();
            // The callback check is not shown at all. Opening and resending are hidden once a
            // cancel is pending, while a connection is still reported.
            if (subType == dax::cpCheckCallBack ||
                (cancelled && (subType == dax::cpOpen || subType == dax::cpTimeoutRetry)))
                report = false;
            break;
        case dax::csCorruptData:
            text = CorruptText(subType);
            break;
        case dax::csTapiLog:
            text = TapiText(subType);
            if (cancelled && !std::string(text).empty()) Cancel();
            break;
        case dax::csDDCMPLog:
            text = LinkText(subType);
            break;
        default:
            break;
    }
    // This also covers cfCancelled, which sets failed_ but not done_ above: the route stops
    // waiting without a CancelComplete, and the end of Execute reports the completion.
    if (failed_) done_ = true;
    // Sent last, when the package state and flags are already up to date. The lambda refers to
    // locals, which works because CallOnMain waits for it.
    if (report)
        ui_.CallOnMain(
            [&] { return ui_.callbacks.status && ui_.callbacks.status(last, subType, type, "", text); });
}

}  // namespace qor::comms::network
