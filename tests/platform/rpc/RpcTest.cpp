// The message protocol: field bounds, stream cutting and its limits, the secret file's permissions, the
// listener's checks of who calls, and the server under load (idle floods, a client that never reads, no
// descriptors left) and on IPv6 loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <thread>

#include "platform/rpc/Rpc.h"
#include "support/TempDir.h"

using namespace qor;
using namespace qor::rpc;

// Fields are read back in the order they were written, since the reader is told nothing about what
// comes next. A read past the end has to throw rather than yield a zero.
TEST(RpcMessage, FieldsRoundTripAndShortMessagesThrow) {
    const std::vector<std::uint8_t> bytes = {1, 2, 3};
    const auto payload = MessageWriter(7).U8(9).I32(-5).Text("COM1").Bytes(bytes).Payload();
    MessageReader reader(payload);
    EXPECT_EQ(reader.Kind(), 7);
    EXPECT_EQ(reader.U8(), 9);
    EXPECT_EQ(reader.I32(), -5);
    EXPECT_EQ(reader.Text(), "COM1");
    EXPECT_EQ(reader.Bytes(), bytes);
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_THROW(reader.U8(), RpcError);
    // A byte array whose length says more than the message holds.
    const std::vector<std::uint8_t> lying = {3, 0x00, 0x01, 0x00, 0x00, 0xAA};
    // Building the reader takes only the kind, 3, so it succeeds here. The refusal has to come
    // from Bytes(), which finds a single byte, 0xAA, behind the announced length.
    MessageReader liar(lying);
    EXPECT_THROW(liar.Bytes(), RpcError);
    // An empty payload lacks even the kind, so the constructor itself throws.
    EXPECT_THROW(MessageReader(std::vector<std::uint8_t>{}), RpcError);
}

TEST(RpcMessage, FrameReaderCutsAndRefusesBadLengths) {
    FrameReader reader;
    std::vector<std::vector<std::uint8_t>> got;
    auto collect = [&got](std::vector<std::uint8_t> p) { got.push_back(std::move(p)); };
    // Both frames go into one buffer, so only the length in front of each payload tells the reader
    // where to cut.
    auto two = FramePayload(std::vector<std::uint8_t>{1, 2});
    const auto three = FramePayload(std::vector<std::uint8_t>{3, 4, 5});
    two.insert(two.end(), three.begin(), three.end());
    // Feeding single bytes splits header and payload at every possible place, so the reader must
    // keep its partial frame between calls.
    for (std::uint8_t b : two) ASSERT_TRUE(reader.Feed(std::span(&b, 1), collect));  // byte by byte
    EXPECT_EQ(got, (std::vector<std::vector<std::uint8_t>>{{1, 2}, {3, 4, 5}}));

    // These are the two lengths just outside the accepted range of 1 to kMaxMessage.
    for (std::uint32_t length : {0u, static_cast<std::uint32_t>(kMaxMessage + 1)}) {
        FrameReader bad;
        // The length is sent with its most significant byte first: 258 would be 0, 0, 1, 2.
        const std::vector<std::uint8_t> header = {
            static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
            static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
        // Only the header is fed, so a bad length is refused before any payload arrives or is
        // waited for.
        EXPECT_FALSE(bad.Feed(header, collect));
        EXPECT_TRUE(bad.Failed());
    }
    // The sending side keeps the same upper limit, so an oversized message fails where it is
    // built.
    EXPECT_THROW(FramePayload(std::vector<std::uint8_t>(kMaxMessage + 1)), RpcError);
}

TEST(RpcSecret, FileMustBePrivate) {
    test::TempDir dir;
    const auto file = dir / "secret";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // file is read.
    std::ofstream(file) << "shared-secret\n";
    ::chmod(file.c_str(), 0644);
    EXPECT_THROW(ReadSecretFile(file), RpcError);
    ::chmod(file.c_str(), 0600);
    const auto secret = ReadSecretFile(file);
    // The newline that ends the file is not part of the secret. Otherwise a file saved from an
    // editor would not match the same secret given as bytes.
    EXPECT_EQ(std::string(secret.begin(), secret.end()), "shared-secret");
    std::ofstream(dir / "empty");
    ::chmod((dir / "empty").c_str(), 0600);
    // The mode is private here, so it is the missing content that causes the refusal.
    EXPECT_THROW(ReadSecretFile(dir / "empty"), RpcError);
}

TEST(RpcServer, SocketIsPrivateAndDirectoryMustBeOwn) {
    test::TempDir dir;
    EventLoop loop;
    ServerOptions options;
    options.socketPath = dir / "s.sock";
    ::chmod(dir.Path().c_str(), 0755);
    // The directory can be entered by others at 0755, and the constructor throws. The same options
    // work below once the mode is 0700.
    EXPECT_THROW(Server(loop, options), RpcError);
    ::chmod(dir.Path().c_str(), 0700);
    Server server(loop, options);
    struct stat st {};
    ASSERT_EQ(::stat(options.socketPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    bool admitted = false;
    // The connection is owned by the parameter and goes away with it. This test needs only the
    // fact of admission.
    server.onClient = [&](std::unique_ptr<Connection>) { admitted = true; };
    // The server's loop needs a thread of its own because ConnectUnix keeps this one waiting,
    // driving a separate loop.
    std::thread serve([&] { loop.RunUntil([&] { return admitted; }, Millis(10000)); });
    EventLoop client;
    EXPECT_NO_THROW(ConnectUnix(client, options.socketPath, Millis(5000)));
    // The join also orders the threads: admitted is a plain bool written on the serving thread, so
    // it is read here only after that thread has ended.
    serve.join();
    EXPECT_TRUE(admitted);
}

TEST(RpcServer, TcpNeedsASecretAndHonoursTheAllowList) {
    EventLoop loop;
    ServerOptions options;
    // Port 0 lets the system pick a free port, which BoundPort() reports afterwards.
    options.tcpPort = 0;
    EXPECT_THROW(Server(loop, options), RpcError);  // no secret, no listener
    options.secret = {'k'};
    options.allowList = {"10.9.8.7"};
    Server server(loop, options);
    std::vector<std::string> refused;
    server.onRefused = [&](const std::string& why) { refused.push_back(why); };
    std::thread serve([&] { loop.RunUntil([&] { return !refused.empty(); }, Millis(10000)); });
    EventLoop client;
    EXPECT_THROW(ConnectTcp(client, "127.0.0.1", server.BoundPort(), options.secret, Millis(5000)), RpcError);
    serve.join();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0].find("allow-list"), std::string::npos);
}

namespace {

// A server that echoes every message of its admitted clients, and counts the clients it lost.
struct EchoServer {
    // The handlers are set while the loop is not yet running, so no client is taken in before they
    // are in place.
    explicit EchoServer(ServerOptions options) : server(loop, std::move(options)) {
        server.onClient = [this](std::unique_ptr<Connection> c) {
            Connection* raw = c.get();
            // The first client gets 0, the second 1. closedOrders uses these numbers because a
            // Connection's address says nothing about its turn and may be reused.
            const int order = accepted++;
            raw->onMessage = [this, raw](std::vector<std::uint8_t> payload) {
                try {
                    // The answer keeps the kind byte of the request and carries the whole payload
                    // as one byte field, so it is a little longer than what came in. A failed send
                    // is swallowed to keep the exception inside this callback.
                    raw->Send(MessageWriter(payload[0]).Bytes(payload));
                } catch (const RpcError&) {
                }
            };
            raw->onClosed = [this, raw, order] {
                ++closed;
                closedOrders.insert(order);
                // Erasing destroys the Connection, and with it the onClosed function that is
                // running now. Posting puts this off until the callback has returned.
                loop.Post([this, raw] { clients.erase(raw); });
            };
            clients.emplace(raw, std::move(c));
        };
        server.onRefused = [this](const std::string&) { ++refused; };
    }
    static ServerOptions Tcp(const std::string& bind = "127.0.0.1") {
        ServerOptions o;
        o.secret = {'k', 'e', 'y'};
        o.bindAddress = bind;
        return o;
    }
    // The loop is declared before the server, which is built on it. Destruction runs in reverse,
    // so the clients go first, then the server, then the loop.
    EventLoop loop;
    Server server;
    std::map<Connection*, std::unique_ptr<Connection>> clients;
    int closed = 0, refused = 0, accepted = 0;
    std::set<int> closedOrders;  // which connections closed, by the order the server took them in
};

// A well-behaved client: connects, proves the secret, sends one message and waits for its echo. Returns
// how long all of that took.
Millis EchoRoundTrip(const std::string& host, int port, const std::vector<std::uint8_t>& secret) {
    const auto start = std::chrono::steady_clock::now();
    EventLoop loop;
    auto connection = ConnectTcp(loop, host, port, secret, Millis(10000));
    bool echoed = false;
    // The handler is set before the message is sent, so the echo cannot come in unheard.
    connection->onMessage = [&](std::vector<std::uint8_t>) { echoed = true; };
    connection->Send(MessageWriter(9).Text("hello"));
    // RunUntil returns false on a timeout. Throwing here gives the callers one way to learn of a
    // failure, whether in connecting or in waiting.
    if (!loop.RunUntil([&] { return echoed; }, Millis(10000))) throw RpcError("no echo");
    return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - start);
}

// Lowers this process's descriptor limit for the scope (as a login session's usual 1024 would be).
class DescriptorLimit {
  public:
    explicit DescriptorLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lower = saved_;
        // Only the soft limit changes, and it is never raised: asking for 1024 when 512 is in
        // force leaves 512. The hard limit stays as it was, so the destructor can restore the old
        // value without privileges.
        lower.rlim_cur = std::min(soft, saved_.rlim_cur);
        ::setrlimit(RLIMIT_NOFILE, &lower);
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

  private:
    rlimit saved_{};
};

// A child process that opens `count` connections to the port, says so on `ready`, and keeps them idle.
pid_t IdleFlood(int port, int count, int ready) {
    const pid_t child = ::fork();
    // The parent returns at once, with -1 if the fork failed, which the callers check. The child
    // carries on below and does not return into the test.
    if (child != 0) return child;
    rlimit most{};
    ::getrlimit(RLIMIT_NOFILE, &most);
    // The child inherits the parent's soft limit, which may be too low for all its sockets, so it
    // raises its own as far as the hard limit allows.
    most.rlim_cur = most.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &most);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Connected sockets are deliberately left open and not recorded; they last until the
        // process is killed. The count is of attempts, so a failed one is not repeated.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::close(fd);
    }
    const char done = 1;
    (void)!::write(ready, &done, 1);
    for (;;) ::pause();
}

}  // namespace

TEST(RpcServer, ElevenHundredIdleConnectionsLeaveARealClientServedWithinASecond) {
    DescriptorLimit limit(1024);
    EchoServer echo(EchoServer::Tcp());
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    // The fork comes before the client thread starts, so the child is copied from a process
    // without that thread or any lock it might hold.
    const pid_t flood = IdleFlood(echo.server.BoundPort(), 1100, pipeFds[1]);
    ASSERT_GT(flood, 0);
    Millis took{-1};
    std::string failure;
    std::atomic<bool> done{false};
    std::thread client([&] {
        char c;
        (void)!::read(pipeFds[0], &c, 1);
        try {
            took = EchoRoundTrip("127.0.0.1", echo.server.BoundPort(), {'k', 'e', 'y'});
        } catch (const std::exception& e) {
            failure = e.what();
        }
        // This is set last, after took or failure has been written, and on failure too, so the
        // server's loop stops without sitting out its 30 seconds.
        done = true;
    });
    echo.loop.RunUntil([&] { return done.load(); }, Millis(30000));
    client.join();
    ::kill(flood, SIGKILL);
    ::waitpid(flood, nullptr, 0);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    EXPECT_EQ(failure, "");
    // took starts at -1, so a round trip that failed cannot pass as a fast one.
    EXPECT_GE(took.count(), 0);
    EXPECT_LT(took.count(), 1000);
    // The idle ones were dropped as newer ones came, the most waiting at once being the server's cap.
    EXPECT_GE(echo.refused, 1100 - 64);
}

TEST(RpcServer, AClientThatNeverReadsHoldsUpNoOneAndIsDropped) {
    EchoServer echo(EchoServer::Tcp());
    const int port = echo.server.BoundPort();
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t stuck = ::fork();
    ASSERT_GE(stuck, 0);
    if (stuck == 0) {
        // A small receive window and no reads: the server's answers pile up on its side.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The buffer is set before connecting because TCP settles its window scaling during the
        // handshake.
        const int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // _exit leaves the child without running the exit handlers or flushing the buffers it
        // copied from the test process.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(2);
        FrameReader reader;
        std::vector<std::uint8_t> challenge;
        // The child does the client's side of the handshake by hand, reading one byte at a time
        // until the frame with the challenge is complete. The proof is then computed from the
        // secret and the bytes in that challenge.
        while (challenge.empty()) {
            std::uint8_t b;
            if (::recv(fd, &b, 1, 0) != 1) ::_exit(3);
            reader.Feed(std::span(&b, 1), [&](std::vector<std::uint8_t> m) { challenge = std::move(m); });
        }
        MessageReader r(challenge);
        const std::vector<std::uint8_t> secret{'k', 'e', 'y'};
        const auto proof =
            FramePayload(MessageWriter(kKindProof).Bytes(ProveSecret(secret, r.Bytes())).Payload());
        (void)!::send(fd, proof.data(), proof.size(), MSG_NOSIGNAL);
        const auto big = FramePayload(MessageWriter(1).Bytes(std::vector<std::uint8_t>(60000, 7)).Payload());
        for (int i = 0; i < 300; ++i) {
            // The other client is let in after 50 messages, about 3 MB, when the server already
            // has answers piling up. All 300 would come to about 18 MB.
            if (i == 50) {
                const char go = 1;
                (void)!::write(pipeFds[1], &go, 1);
            }
            // A send blocks while the server is not taking data and fails once the connection is
            // dropped. MSG_NOSIGNAL turns that into an error instead of a fatal SIGPIPE.
            if (::send(fd, big.data(), big.size(), MSG_NOSIGNAL) < 0) break;
        }
        for (;;) ::pause();
    }
    Millis took{-1};
    std::string failure;
    std::atomic<bool> done{false};
    std::thread client([&] {
        char c;
        (void)!::read(pipeFds[0], &c, 1);
        try {
            took = EchoRoundTrip("127.0.0.1", port, {'k', 'e', 'y'});
        } catch (const std::exception& e) {
            failure = e.what();
        }
        done = true;
    });
    // The stuck client was the first the server took; the well-behaved one closes too once it has its
    // echo, so only the first one's close says the server dropped it.
    echo.loop.RunUntil([&] { return done.load() && echo.closedOrders.contains(0); }, Millis(30000));
    client.join();
    ::kill(stuck, SIGKILL);
    ::waitpid(stuck, nullptr, 0);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    EXPECT_EQ(failure, "");
    EXPECT_GE(took.count(), 0);
    EXPECT_LT(took.count(), 1000);
    // The client that never read, once its answers passed the limit.
    EXPECT_TRUE(echo.closedOrders.contains(0));
    // Exactly two clients were admitted, the stuck one and the well-behaved one, so number 0 above
    // is not some stray connection.
    EXPECT_EQ(echo.accepted, 2);
}

TEST(RpcServer, AListenerOutOfDescriptorsWaitsInsteadOfSpinning) {
    ServerOptions options = EchoServer::Tcp();
    options.maxUnproven = 1000;  // so the connections, not the cap, use up the descriptors
    EchoServer echo(options);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t flood = IdleFlood(echo.server.BoundPort(), 100, pipeFds[1]);
    ASSERT_GT(flood, 0);
    char c;
    // The server's loop is not running yet, so the flood's connections are completed by the kernel
    // and still wait to be accepted when the limit falls.
    ASSERT_EQ(::read(pipeFds[0], &c, 1), 1);
    double cpu = 0;
    {
        // A few descriptors above those open now.
        const auto open = std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                        std::filesystem::directory_iterator());
        // The listing includes the iterator's own descriptor. With 12 entries the limit becomes
        // 20, which the 100 waiting connections soon exhaust.
        DescriptorLimit limit(static_cast<rlim_t>(open + 8));
        timespec before{}, after{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
        // The condition is never true, so the loop runs for the full second on this thread, whose
        // CPU time is measured around it.
        echo.loop.RunUntil([] { return false; }, Millis(1000));
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
        cpu = static_cast<double>(after.tv_sec - before.tv_sec) +
              static_cast<double>(after.tv_nsec - before.tv_nsec) / 1e9;
    }
    ::kill(flood, SIGKILL);
    ::waitpid(flood, nullptr, 0);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    // A loop that kept retrying accept would burn close to 1 second of CPU; staying under 0.3
    // shows that it slept for most of the time.
    EXPECT_LT(cpu, 0.3);
}

TEST(RpcServer, ListensOnIpv6LoopbackWhenAsked) {
    EchoServer echo(EchoServer::Tcp("::1"));
    Millis took{-1};
    std::string failure;
    std::atomic<bool> done{false};
    std::thread client([&] {
        try {
            // The listener was bound when echo was built, so this client may connect before the
            // loop below has started.
            took = EchoRoundTrip("::1", echo.server.BoundPort(), {'k', 'e', 'y'});
        } catch (const std::exception& e) {
            failure = e.what();
        }
        done = true;
    });
    echo.loop.RunUntil([&] { return done.load(); }, Millis(10000));
    client.join();
    EXPECT_EQ(failure, "");
    EXPECT_GE(took.count(), 0);
    EXPECT_EQ(echo.refused, 0);
}
