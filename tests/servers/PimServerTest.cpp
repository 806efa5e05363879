// The pimserver program and its RPC: a package set goes from the Dax object through the program and a
// pseudo-terminal to the panel stand-in and back; peers of another user and unauthenticated TCP clients
// are refused.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>

#include "platform/rpc/Rpc.h"
#include "servers/dax/DaxImpl.h"
#include "servers/pim/PimRpc.h"
#include "support/SessionRig.h"
#include "support/TempDir.h"

extern char** environ;

using namespace qor;
using namespace qor::test;

namespace {

// The program, started on a private socket with the user's state folder `state`; stopped (SIGTERM) and
// reaped at the end.
class PimServerProcess {
  public:
    PimServerProcess(const std::filesystem::path& socket, const std::filesystem::path& line,
                     const std::filesystem::path& state) {
        const std::string program = QOR_PIMSERVER_PROGRAM;
        const std::string socketText = socket.string();
        const std::string portText = "1=" + line.string();
        std::vector<char*> argv = {const_cast<char*>(program.c_str()),    const_cast<char*>("--socket"),
                                   const_cast<char*>(socketText.c_str()), const_cast<char*>("--port"),
                                   const_cast<char*>(portText.c_str()),   nullptr};
        std::vector<std::string> env = {"XDG_STATE_HOME=" + state.string()};
        for (char** e = environ; *e; ++e)
            if (std::string_view(*e).substr(0, 15) != "XDG_STATE_HOME=") env.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        EXPECT_EQ(::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
    }
    ~PimServerProcess() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

  private:
    pid_t pid_ = 0;
};

// The process of the server a client started on demand on `socket`: found by its command line, as the
// detached server is no child of ours and the socket's peer credentials name the parent that listened.
pid_t ServerOnSocket(const std::filesystem::path& socket) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::vector<std::string> args;
        for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
        if (args.size() >= 3 && args[0] == QOR_PIMSERVER_PROGRAM && args[1] == "--socket" &&
            args[2] == socket.string())
            return static_cast<pid_t>(std::stol(name));
    }
    return 0;
}

// Stops that server and waits for its end: left alone it would live out its idle minute still holding
// the test's output open.
void StopServerOn(const std::filesystem::path& socket) {
    const pid_t pid = ServerOnSocket(socket);
    ASSERT_GT(pid, 0) << "no server runs on " << socket;
    fs::UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    ASSERT_TRUE(process.Valid());
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    pollfd exited{process.Get(), POLLIN, 0};
    EXPECT_EQ(::poll(&exited, 1, 10000), 1) << "the server did not end on SIGTERM";
}

}  // namespace

TEST(PimServer, PackagesGoEndToEndThroughTheProgram) {
    TempDir dir;
    ::chmod(dir.Path().c_str(), 0700);
    const auto socket = dir / "pim.sock";
    rpc::ManualClock clock;
    rpc::EventLoop loop(&clock);
    auto pty = serial::OpenPtyPair();
    PanelSimulator sim(loop, pty.master.Get(), SimLink::kCpu);
    sim.replyTlvs = {{0x05, 0x02, 0x12, 0x34}};
    PimServerProcess server(socket, pty.slavePath, dir / "state");

    // Wait (real time, bounded) for the program to listen.
    std::unique_ptr<rpc::Connection> probe;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!probe && std::chrono::steady_clock::now() < deadline) {
        try {
            probe = rpc::ConnectUnix(loop, socket, rpc::Millis(1000));
        } catch (const rpc::RpcError&) {
            loop.RunOnce(rpc::Millis(50));
        }
    }
    ASSERT_TRUE(probe) << "pimserver did not start";
    struct stat st {};
    ASSERT_EQ(::stat(socket.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    probe.reset();

    dax::DaxEnvironment env;
    env.loop = &loop;
    env.serialPorts = [&](const std::string&) {
        return std::make_unique<pim::RemoteAsyncSerialPort>(
            rpc::ConnectUnix(loop, socket, rpc::Millis(5000)));
    };
    env.nlp = nlp::NlpSettings{};
    dax::TDax dax(env);
    DaxRecorder events;
    dax.Advise(&events);
    dax::rConnectProperties connect;
    connect.ComNumber = 1;
    connect.Timeout = 2;
    dax::rDestProperties dest;
    dest.Panel = 1;
    dax::rSessProperties sess;
    std::vector<std::uint8_t> data = Record(39, {1, 2, 3});
    const auto more = Record(40, std::vector<std::uint8_t>(150, 9));
    data.insert(data.end(), more.begin(), more.end());
    data.insert(data.end(), more.begin(), more.end());
    ASSERT_EQ(dax.SendPackages(connect, dest, {}, sess, {}, data), dax::rcOK);
    // The program keeps real time: this loop's clock is never moved on while a session runs here.
    ASSERT_TRUE(loop.RunUntil([&] { return events.Ends() >= 1; }, rpc::Millis(30000), rpc::Millis(1000000)));
    EXPECT_EQ(events.Ends(), 1);
    EXPECT_EQ(events.LastEnd(), std::make_pair(int(dax::csCompleted), 0));
    EXPECT_EQ(events.Count(dax::csProgress, dax::cpOpen), 1);
    EXPECT_EQ(events.Count(dax::csProgress, dax::cpConnected), 1);
    EXPECT_EQ(events.replies.size(), 2u);
    ASSERT_EQ(sim.Frames().size(), 3u);
    EXPECT_EQ(sim.Frames()[2].type, nlp::kFrameTerminate);
    // What it logs is in its log file beside the main program's, in the user's state folder.
    std::ifstream logged(dir / "state" / "qor3" / "pimserver.log");
    std::stringstream text;
    text << logged.rdbuf();
    EXPECT_NE(text.str().find("PimServer: Async Serial Port Server is Active"), std::string::npos)
        << text.str();
}

TEST(PimServer, RefusesAPeerOfAnotherUser) {
    TempDir dir;
    ::chmod(dir.Path().c_str(), 0700);
    rpc::EventLoop loop;
    rpc::ServerOptions options;
    options.socketPath = dir / "pim.sock";
    options.allowedUid = ::getuid() + 1;  // as if this process were someone else
    pim::PimServerHost host(loop, options, pim::PimSettings{});
    std::vector<std::string> refused;
    host.Listener().onRefused = [&](const std::string& why) { refused.push_back(why); };
    rpc::EventLoop client;
    // The server is served by its own loop on this thread: turn it while the client waits.
    std::thread serve([&] { loop.RunUntil([&] { return !refused.empty(); }, rpc::Millis(10000)); });
    EXPECT_THROW(rpc::ConnectUnix(client, options.socketPath, rpc::Millis(5000)), rpc::RpcError);
    serve.join();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0].find("another user"), std::string::npos);
    EXPECT_EQ(host.ClientCount(), 0u);
}

TEST(PimServer, TcpClientsMustProveTheSharedSecret) {
    rpc::EventLoop loop;
    rpc::ServerOptions options;
    options.tcpPort = 0;
    options.socketPath.clear();
    options.secret = {'s', 'e', 'c', 'r', 'e', 't', '-', '1'};
    pim::PimServerHost host(loop, options, pim::PimSettings{});
    const int port = host.Listener().BoundPort();
    std::vector<std::string> refused;
    host.Listener().onRefused = [&](const std::string& why) { refused.push_back(why); };

    struct Attempt {
        std::vector<std::uint8_t> secret;
        bool admitted;
    };
    const Attempt attempts[] = {{{'w', 'r', 'o', 'n', 'g'}, false}, {options.secret, true}};
    for (const auto& a : attempts) {
        rpc::EventLoop client;
        std::atomic<bool> done{false};
        std::thread serve([&] { loop.RunUntil([&] { return done.load(); }, rpc::Millis(10000)); });
        bool admitted = false;
        try {
            auto connection = rpc::ConnectTcp(client, "127.0.0.1", port, a.secret, rpc::Millis(5000));
            admitted = true;
        } catch (const rpc::RpcError&) {
        }
        done = true;
        serve.join();
        EXPECT_EQ(admitted, a.admitted);
    }
    EXPECT_EQ(refused.size(), 1u);

    // A client that calls without the handshake is cut off before its call reaches an object.
    {
        std::atomic<bool> done{false};
        std::thread serve([&] { loop.RunUntil([&] { return done.load(); }, rpc::Millis(10000)); });
        fs::UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const auto call = rpc::FramePayload(
            rpc::MessageWriter(pim::kCallOpen).I32(1).I32(9600).Text("").I32(1).Text("").I32(0).Payload());
        ::send(fd.Get(), call.data(), call.size(), MSG_NOSIGNAL);
        // The server answers with its challenge and then closes: reading reaches the end.
        std::uint8_t buffer[256];
        ssize_t n = 0;
        std::size_t total = 0;
        while ((n = ::recv(fd.Get(), buffer, sizeof buffer, 0)) > 0) total += static_cast<std::size_t>(n);
        EXPECT_EQ(n, 0);
        EXPECT_GT(total, 0u);
        done = true;
        serve.join();
    }
    EXPECT_EQ(refused.size(), 2u);
}

TEST(PimServer, ClientStartsTheProgramWhenNoneRuns) {
    TempDir runtime;
    ::chmod(runtime.Path().c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    ::setenv("QOR_PIMSERVER", QOR_PIMSERVER_PROGRAM, 1);
    // The program it starts logs into the user's state folder: the test's own, not the home's.
    const char* state = std::getenv("XDG_STATE_HOME");
    const std::optional<std::string> savedState = state ? std::optional<std::string>(state) : std::nullopt;
    ::setenv("XDG_STATE_HOME", (runtime / "state").c_str(), 1);
    rpc::EventLoop loop;
    std::unique_ptr<pim::IAsyncSerialPort> port;
    ASSERT_NO_THROW(port = pim::ConnectPimServer(loop, ""));
    ASSERT_TRUE(port);
    // A second client finds the same program running.
    EXPECT_NO_THROW(pim::ConnectPimServer(loop, ""));
    struct stat st {};
    ASSERT_EQ(::stat(pim::DefaultPimSocket().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A remote server needs the shared secret from the settings; without one nothing is tried.
    ::setenv("TAV_CONFIG_DIR", runtime.Path().c_str(), 1);
    EXPECT_THROW(pim::ConnectPimServer(loop, "127.0.0.1:1"), rpc::RpcError);
    ::unsetenv("TAV_CONFIG_DIR");
    ::unsetenv("QOR_PIMSERVER");
    if (savedState)
        ::setenv("XDG_STATE_HOME", savedState->c_str(), 1);
    else
        ::unsetenv("XDG_STATE_HOME");
    port.reset();
    StopServerOn(pim::DefaultPimSocket());
}
