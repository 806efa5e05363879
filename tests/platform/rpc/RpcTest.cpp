// The message protocol: field bounds, stream cutting and its limits, the secret file's permissions, and
// the listener's checks of who calls.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "platform/rpc/Rpc.h"
#include "support/TempDir.h"

using namespace qor;
using namespace qor::rpc;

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
    MessageReader liar(lying);
    EXPECT_THROW(liar.Bytes(), RpcError);
    EXPECT_THROW(MessageReader(std::vector<std::uint8_t>{}), RpcError);
}

TEST(RpcMessage, FrameReaderCutsAndRefusesBadLengths) {
    FrameReader reader;
    std::vector<std::vector<std::uint8_t>> got;
    auto collect = [&got](std::vector<std::uint8_t> p) { got.push_back(std::move(p)); };
    auto two = FramePayload(std::vector<std::uint8_t>{1, 2});
    const auto three = FramePayload(std::vector<std::uint8_t>{3, 4, 5});
    two.insert(two.end(), three.begin(), three.end());
    for (std::uint8_t b : two) ASSERT_TRUE(reader.Feed(std::span(&b, 1), collect));  // byte by byte
    EXPECT_EQ(got, (std::vector<std::vector<std::uint8_t>>{{1, 2}, {3, 4, 5}}));

    for (std::uint32_t length : {0u, static_cast<std::uint32_t>(kMaxMessage + 1)}) {
        FrameReader bad;
        const std::vector<std::uint8_t> header = {
            static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
            static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
        EXPECT_FALSE(bad.Feed(header, collect));
        EXPECT_TRUE(bad.Failed());
    }
    EXPECT_THROW(FramePayload(std::vector<std::uint8_t>(kMaxMessage + 1)), RpcError);
}

TEST(RpcSecret, FileMustBePrivate) {
    test::TempDir dir;
    const auto file = dir / "secret";
    std::ofstream(file) << "shared-secret\n";
    ::chmod(file.c_str(), 0644);
    EXPECT_THROW(ReadSecretFile(file), RpcError);
    ::chmod(file.c_str(), 0600);
    const auto secret = ReadSecretFile(file);
    EXPECT_EQ(std::string(secret.begin(), secret.end()), "shared-secret");
    std::ofstream(dir / "empty");
    ::chmod((dir / "empty").c_str(), 0600);
    EXPECT_THROW(ReadSecretFile(dir / "empty"), RpcError);
}

TEST(RpcServer, SocketIsPrivateAndDirectoryMustBeOwn) {
    test::TempDir dir;
    EventLoop loop;
    ServerOptions options;
    options.socketPath = dir / "s.sock";
    ::chmod(dir.Path().c_str(), 0755);
    EXPECT_THROW(Server(loop, options), RpcError);
    ::chmod(dir.Path().c_str(), 0700);
    Server server(loop, options);
    struct stat st {};
    ASSERT_EQ(::stat(options.socketPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    bool admitted = false;
    server.onClient = [&](std::unique_ptr<Connection>) { admitted = true; };
    std::thread serve([&] { loop.RunUntil([&] { return admitted; }, Millis(10000)); });
    EventLoop client;
    EXPECT_NO_THROW(ConnectUnix(client, options.socketPath, Millis(5000)));
    serve.join();
    EXPECT_TRUE(admitted);
}

TEST(RpcServer, TcpNeedsASecretAndHonoursTheAllowList) {
    EventLoop loop;
    ServerOptions options;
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
