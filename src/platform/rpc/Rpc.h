// The message protocol that stands in for cross-process object calls: length-prefixed messages over a
// Unix-domain socket (this computer) or TCP (a named computer).
//
// On the wire: [payload length: 4 bytes big-endian][payload]; a payload is [kind: 1 byte][fields], the
// fields written with MessageWriter. Lengths of 0 or above kMaxMessage end the connection.
//
// Who may call: a Unix socket is created 0600 in a 0700 directory and the server checks each peer's
// user (SO_PEERCRED); a TCP listener binds to loopback (IPv4 or IPv6) unless told otherwise, admits only
// addresses on its allow-list, and takes no call before the client has proved the shared secret
// (HMAC-SHA256 over a fresh random challenge). Until then a connection is refused on its first other
// message, dropped when it has not proved the secret in time, and dropped (the oldest first) when more
// connections wait for the proof than the server keeps, so idle connections cannot lock real clients
// out.
//
// Under load: a connection's messages go out through its own queue, written as the peer takes them, so
// a peer that stops reading holds up no one; one whose queue grows past kMaxQueuedBytes is dropped. A
// listener that cannot accept (descriptors exhausted) stops watching for a while instead of spinning.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/fs/UniqueFd.h"
#include "platform/rpc/EventLoop.h"

namespace qor::rpc {

inline constexpr std::size_t kMaxMessage = 65536;
// The most a connection holds of messages its peer has not taken yet.
inline constexpr std::size_t kMaxQueuedBytes = 16 * (kMaxMessage + 4);

// Kinds reserved for the connection's own handshake.
inline constexpr std::uint8_t kKindReady = 0xF0;
inline constexpr std::uint8_t kKindChallenge = 0xF1;
inline constexpr std::uint8_t kKindProof = 0xF2;

class RpcError : public std::runtime_error {
  public:
    explicit RpcError(const std::string& what) : std::runtime_error(what) {}
};

class MessageWriter {
  public:
    explicit MessageWriter(std::uint8_t kind) { bytes_.push_back(kind); }
    MessageWriter& U8(std::uint8_t v);
    MessageWriter& I32(std::int32_t v);
    MessageWriter& Text(const std::string& v);              // u16 length + bytes
    MessageWriter& Bytes(std::span<const std::uint8_t> v);  // u32 length + bytes
    const std::vector<std::uint8_t>& Payload() const { return bytes_; }

  private:
    std::vector<std::uint8_t> bytes_;
};

// Reads the fields of one payload; every read checks its bounds and throws RpcError when it does not fit.
class MessageReader {
  public:
    explicit MessageReader(std::span<const std::uint8_t> payload);
    std::uint8_t Kind() const { return kind_; }
    std::uint8_t U8();
    std::int32_t I32();
    std::string Text();
    std::vector<std::uint8_t> Bytes();
    bool AtEnd() const { return pos_ == payload_.size(); }

  private:
    std::span<const std::uint8_t> payload_;
    std::uint8_t kind_ = 0;
    std::size_t pos_ = 1;
};

// Cuts a byte stream into payloads. Feed returns false (and stays failed) on a length of 0 or above
// kMaxMessage; the connection is then closed.
class FrameReader {
  public:
    bool Feed(std::span<const std::uint8_t> bytes,
              const std::function<void(std::vector<std::uint8_t>)>& onPayload);
    bool Failed() const { return failed_; }

  private:
    std::vector<std::uint8_t> buffer_;
    bool failed_ = false;
};

std::vector<std::uint8_t> FramePayload(std::span<const std::uint8_t> payload);

// HMAC-SHA256 of `challenge` under `secret`.
std::vector<std::uint8_t> ProveSecret(std::span<const std::uint8_t> secret,
                                      std::span<const std::uint8_t> challenge);

// Reads a shared secret from a file that only its owner may read (mode 0600 or stricter, owned by this
// user); throws RpcError otherwise or when the file is empty.
std::vector<std::uint8_t> ReadSecretFile(const std::filesystem::path& file);

// One message connection on the loop. Messages are delivered by the loop, never inside Send.
class Connection {
  public:
    Connection(EventLoop& loop, fs::UniqueFd fd);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    std::function<void(std::vector<std::uint8_t> payload)> onMessage;
    std::function<void()> onClosed;

    // Queues the message and writes what the peer takes now; the rest goes as the peer reads. Throws
    // RpcError when the peer is gone, the message is too large, or the peer has left more than
    // kMaxQueuedBytes unread: the connection is then closed, and onClosed follows from the loop.
    void Send(const MessageWriter& message);
    void Close();
    bool Open() const { return fd_.Valid(); }
    int Fd() const { return fd_.Get(); }
    // Bytes queued and not yet taken by the peer.
    std::size_t Queued() const { return queued_.size() - sent_; }

  private:
    void OnEvents(short revents);
    void OnReadable();
    // Writes queued bytes until the peer takes no more; false when the peer is gone.
    bool Flush();
    void Watch();
    // Closes now and reports the close from the loop (the caller may be the connection's owner).
    void Fail();

    EventLoop& loop_;
    fs::UniqueFd fd_;
    FrameReader reader_;
    std::vector<std::uint8_t> queued_;
    std::size_t sent_ = 0;
    bool watchingOutput_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

struct ServerOptions {
    std::filesystem::path socketPath;           // Unix socket; used when tcpPort is 0
    uid_t allowedUid = static_cast<uid_t>(-1);  // -1: this process's user
    int tcpPort = 0;                            // >0: listen on TCP instead
    std::string bindAddress = "127.0.0.1";      // an IPv4 or IPv6 address ("::1")
    std::set<std::string> allowList;            // peer addresses admitted over TCP; empty = loopback only
    std::vector<std::uint8_t> secret;           // required for TCP
    std::size_t maxUnproven = 64;               // connections waiting to prove the secret, at most
    Millis proofTimeout{5000};                  // how long one may take
};

// Accepts connections, checks who is calling, and hands admitted ones to `onClient`.
class Server {
  public:
    Server(EventLoop& loop, ServerOptions options);
    ~Server();

    std::function<void(std::unique_ptr<Connection>)> onClient;
    // Reasons of refused peers (tests read them; texts name no secret).
    std::function<void(const std::string&)> onRefused;

    int BoundPort() const { return boundPort_; }

  private:
    struct Pending;
    void OnAccept();
    void Admit(int fd, const sockaddr_storage& peer);
    void Refuse(int fd, const std::string& why);
    void DropPending(Pending* pending, const std::string& why);
    void PauseAccepting();

    EventLoop& loop_;
    ServerOptions options_;
    fs::UniqueFd listenFd_;
    int boundPort_ = 0;
    std::vector<std::unique_ptr<Pending>> pending_;  // oldest first
    Millis acceptPause_{0};
    EventLoop::TimerId resumeTimer_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Connects and completes the handshake (waiting at most `timeout`); throws RpcError on failure.
std::unique_ptr<Connection> ConnectUnix(EventLoop& loop, const std::filesystem::path& socketPath,
                                        Millis timeout);
std::unique_ptr<Connection> ConnectTcp(EventLoop& loop, const std::string& host, int port,
                                       std::span<const std::uint8_t> secret, Millis timeout);

}  // namespace qor::rpc
