// The network road against the panel stand-in: a project with an access controller and its card
// readers and keypad displays, and route threads that load the real Daxserver library, each with the
// serial-port object and a stand-in on a pseudo-terminal of its own port, on a manual clock of its own.
// A watchdog ends the test program when anything hangs.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "comms/CommsFixture.h"
#include "comms/Firmware.h"
#include "comms/network/NetworkFront.h"
#include "platform/serial/SerialLine.h"
#include "servers/pim/AsyncSerialPort.h"
#include "servers/pim/PimRpc.h"
#include "support/panelsim/PanelSimulator.h"

extern char** environ;

namespace qor::comms::test {

// File bytes that show where each one belongs.
inline std::vector<std::uint8_t> BytePattern(std::size_t n, unsigned seed = 3) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return v;
}

// Ends the program when a test has not finished in time: a hang must fail, never wait.
class HangWatchdog {
  public:
    explicit HangWatchdog(std::chrono::seconds limit = std::chrono::seconds(120)) {
        thread_ = std::thread([this, limit] {
            std::unique_lock lock(mutex_);
            if (!cv_.wait_for(lock, limit, [this] { return done_; })) {
                std::fprintf(stderr, "watchdog: the test hangs\n");
                std::abort();
            }
        });
    }
    ~HangWatchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

// The stand-ins of the route ports. Every route thread builds its own on its loop; what they received
// is collected here when the thread lets them go.
class RouteLines {
  public:
    // Route threads ask for their ports at once.
    serial::PtyPair& Port(int com) {
        std::lock_guard lock(mutex_);
        auto it = ptys_.find(com);
        if (it == ptys_.end()) it = ptys_.emplace(com, serial::OpenPtyPair()).first;
        return it->second;
    }
    // The script of the stand-in of each thread of a port, in the order the threads start.
    void Script(int com, std::vector<std::vector<qor::test::SimStep>> scripts) {
        std::lock_guard lock(mutex_);
        scripts_[com] = std::move(scripts);
    }
    std::vector<std::vector<std::uint8_t>> replyTlvs;

    // Every stand-in answers its first `frames` frames and holds the rest until ReleaseAnswers: the route
    // thread runs on its own, so only a panel that has not yet answered keeps the road surely busy.
    void HoldAnswersAfter(int frames) {
        std::lock_guard lock(mutex_);
        answerLimit_ = frames;
    }
    void ReleaseAnswers() {
        std::lock_guard lock(mutex_);
        answerLimit_ = -1;
        for (Rig* rig : rigs_) rig->release.Signal();
    }

    std::vector<qor::test::PanelSimulator::Received> Frames(int com) {
        std::lock_guard lock(mutex_);
        return frames_[com];
    }
    int Threads(int com) {
        std::lock_guard lock(mutex_);
        return threads_[com];
    }
    // The application bytes of the data frames a port received (type 5), in order.
    std::vector<std::uint8_t> Application(int com) {
        std::vector<std::uint8_t> all;
        for (const auto& f : Frames(com))
            if (f.type == 5) all.insert(all.end(), f.application.begin(), f.application.end());
        return all;
    }

    network::NetworkEnvironment Environment(const std::filesystem::path& daxLibrary = QOR_DAX_LIBRARY) {
        network::NetworkEnvironment env;
        env.daxLibrary = daxLibrary;
        env.clock = [] { return std::make_unique<rpc::ManualClock>(); };
        env.prepare = [this](rpc::EventLoop& loop, const network::TRoute& route, dax::DaxEnvironment& dax) {
            const int com = route.ComNumber;
            auto rig = std::make_shared<Rig>(loop, Port(com), com, *this);
            {
                std::lock_guard lock(mutex_);
                auto& scripts = scripts_[com];
                const auto n = static_cast<std::size_t>(threads_[com]++);
                if (n < scripts.size()) rig->sim.Script(scripts[n]);
                rig->sim.replyTlvs = replyTlvs;
                rig->sim.answerLimit = answerLimit_;
                rigs_.push_back(rig.get());
            }
            dax.serialPorts = [rig, &loop](const std::string&) -> std::unique_ptr<pim::IAsyncSerialPort> {
                return std::make_unique<pim::TAsyncSerialPort>(loop, rig->settings, rig->window);
            };
            dax.nlp = nlp::NlpSettings{};
        };
        return env;
    }

  private:
    struct Rig {
        Rig(rpc::EventLoop& loop, serial::PtyPair& pty, int com, RouteLines& lines)
            : loop(loop), sim(loop, pty.master.Get(), qor::test::SimLink::kCpu), com(com), lines(lines) {
            settings.ports[com] = pty.slavePath;
            loop.WatchFd(release.Fd(), POLLIN, [this](short) {
                release.Consume();
                sim.ReleaseAnswers();
            });
        }
        ~Rig() {
            loop.UnwatchFd(release.Fd());
            std::lock_guard lock(lines.mutex_);
            std::erase(lines.rigs_, this);
            auto& all = lines.frames_[com];
            all.insert(all.end(), sim.Frames().begin(), sim.Frames().end());
        }
        rpc::EventLoop& loop;
        qor::test::PanelSimulator sim;
        rpc::WakeChannel release;
        pim::PimSettings settings;
        pim::TfmPimmain window;
        int com;
        RouteLines& lines;
    };
    std::map<int, serial::PtyPair> ptys_;
    std::mutex mutex_;
    std::map<int, std::vector<std::vector<qor::test::SimStep>>> scripts_;
    std::map<int, std::vector<qor::test::PanelSimulator::Received>> frames_;
    std::map<int, int> threads_;
    int answerLimit_ = -1;
    std::vector<Rig*> rigs_;
};

// The serial-port server program on a route's port and the panel stand-in behind it, on a thread and a
// loop of its own, in real time: a route thread's Dax object reaches the port through its own default,
// the program on the socket of this user's runtime directory.
class PimServerLine {
  public:
    PimServerLine(int com, std::vector<std::vector<std::uint8_t>> replyTlvs)
        : pty_(serial::OpenPtyPair()), sim_(loop_, pty_.master.Get(), qor::test::SimLink::kCpu) {
        sim_.replyTlvs = std::move(replyTlvs);
        // The program is built beside the Daxserver library, as the installation's BIN holds them.
        const std::string program =
            (std::filesystem::path(QOR_DAX_LIBRARY).parent_path() / "pimserver").string();
        const std::string socket = pim::DefaultPimSocket().string();
        const std::string port = std::to_string(com) + "=" + pty_.slavePath.string();
        std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("--socket"),
                                   const_cast<char*>(socket.c_str()),  const_cast<char*>("--port"),
                                   const_cast<char*>(port.c_str()),    nullptr};
        started_ = ::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
        // Listening within a bounded real time, or the test fails.
        rpc::EventLoop probe;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (started_ && !listening_ && std::chrono::steady_clock::now() < deadline) {
            try {
                listening_ = rpc::ConnectUnix(probe, socket, rpc::Millis(1000)) != nullptr;
            } catch (const rpc::RpcError&) {
                probe.RunOnce(rpc::Millis(50));
            }
        }
        thread_ =
            std::thread([this] { loop_.RunUntil([this] { return stop_.load(); }, std::chrono::hours(1)); });
    }
    ~PimServerLine() {
        if (started_) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        Stop();
    }
    bool Listening() const { return listening_; }
    // Stops the stand-in; what it received may be read then.
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::vector<std::uint8_t> Application() const {
        std::vector<std::uint8_t> all;
        for (const auto& f : sim_.Frames())
            if (f.type == 5) all.insert(all.end(), f.application.begin(), f.application.end());
        return all;
    }

    network::NetworkEnvironment Environment() const {
        network::NetworkEnvironment env;
        env.daxLibrary = QOR_DAX_LIBRARY;
        env.prepare = [](rpc::EventLoop&, const network::TRoute&, dax::DaxEnvironment& dax) {
            dax.nlp = nlp::NlpSettings{};
        };
        return env;
    }

  private:
    rpc::EventLoop loop_;
    serial::PtyPair pty_;
    qor::test::PanelSimulator sim_;
    pid_t pid_ = 0;
    bool started_ = false;
    bool listening_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A project with an access controller (cabinet 1, slot 4, DOV address 12) and its devices.
class NetworkFixture : public CommsFixture {
  protected:
    NetworkFixture() {
        Module(1, 4, "Q-KEL", {1}, 0, 12);
        Exec("TAV_WORK",
             "update \"CABINET.DB\" set \"VYRO Code Version\" = '02.00.00', \"PLAVEX Code Version\" = "
             "'02.00.00'");
        Add("KEL_3.DB", {{"CABINET_NO", 1}, {"SLOT_NO", 4}, {"DOV_SEQ_NO", 77}});
    }

    // A device row of the access controller and its task rows (actions 0).
    void Device(int cabinet, int slot, const std::string& type, int address, std::vector<int> dataTypes,
                int keySize = 0, const std::string& serial = "1234567890") {
        Module(cabinet, slot, type, std::move(dataTypes), address);
        Add("KEL_DEVICE.DB", {{"DOV_SEQ_NO", cabinet == 1 && slot == 4 ? 77 : 78},
                              {"DEV_INDEX_NO", address / 100},
                              {"DEV_KEY_SIZE", keySize},
                              {"DEV_MASTER_KEY", "00112233445566AA"},
                              {"DEV_WORKING_KEY", "8899AABBCCDDEEFF"},
                              {"DEV_SERIAL_NO", serial}});
    }

    static void Mark(const std::string& type, int address, int dataType, int action) {
        Exec("TAV_WORK", "update \"ACTVERS.DB\" set \"Action\" = " + std::to_string(action) +
                             " where \"DOV Type\" = '" + type + "' and \"Device Address\" = " +
                             std::to_string(address) + " and \"Data Type\" = " + std::to_string(dataType));
    }

    // A database file of the device with `data` after no header.
    std::filesystem::path DatabaseFile(int cabinet, int slot, const std::string& letter, int address,
                                       const std::vector<std::uint8_t>& bytes) {
        char name[64];
        std::snprintf(name, sizeof name, "S%02d%02d/%s%04d.BIN", cabinet, slot, letter.c_str(), address);
        const auto path = Inst().Work() / name;
        WriteFile(path, bytes);
        return path;
    }

    static std::vector<std::uint8_t> Pattern(std::size_t n, unsigned seed = 3) {
        return BytePattern(n, seed);
    }

    HangWatchdog watchdog;
};

}  // namespace qor::comms::test
