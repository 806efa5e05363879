// Messages, connections, the listener with its peer checks, and the client's handshake.
#include "platform/rpc/Rpc.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/log/Log.h"

namespace qor::rpc {

namespace {

// Reads errno as it stands, so it must be called before any other call that could overwrite it,
// such as a close or a log write.
std::string Reason() { return std::strerror(errno); }

// Adds O_NONBLOCK to the flags already set. Flush(), OnReadable() and OnAccept() all count on it:
// they treat EAGAIN as the sign that there is no more to do for now.
void SetNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Sends all of `bytes` or throws. A short send moves `done` forward and the loop goes on with the
// rest. MSG_NOSIGNAL turns a vanished peer into an EPIPE error instead of a SIGPIPE that would end
// the process.
void WriteFully(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A full send buffer is waited out for up to 5000 ms per attempt, so a peer that keeps
            // taking a little data can make the whole call last longer than that.
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 5000) <= 0) throw RpcError("the peer takes no more data");
            continue;
        }
        throw RpcError("send: " + Reason());
    }
}

// Blocks for one whole message (the client's handshake).
std::vector<std::uint8_t> ReadOneMessage(int fd, Millis timeout) {
    // The deadline covers the whole message. A server that trickles single bytes cannot extend the
    // wait, because `left` is worked out afresh on each pass.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    FrameReader reader;
    std::optional<std::vector<std::uint8_t>> message;
    while (!message) {
        const auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) throw RpcError("the server did not answer");
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) continue;
        // A poll() time-out is not reported here; the next pass finds no time left and throws
        // there.
        if (n <= 0) continue;
        // One byte at a time: the bytes after this message belong to the connection's own reader.
        std::uint8_t b;
        const ssize_t got = ::recv(fd, &b, 1, 0);
        // End of stream during the handshake is read as a refusal, because the server turns a peer
        // away by closing its socket without an answer.
        if (got == 0) throw RpcError("the server refused the connection");
        if (got < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            throw RpcError("recv: " + Reason());
        }
        // Feed() calls the lambda once the last byte of the payload has arrived, which sets
        // `message` and ends the loop. It returns false on a length of zero or above kMaxMessage.
        if (!reader.Feed(std::span(&b, 1), [&](std::vector<std::uint8_t> m) { message = std::move(m); }))
            throw RpcError("the server sent a damaged message");
    }
    return *message;
}

}  // namespace

// ---- messages -----------------------------------------------------------------------------------

MessageWriter& MessageWriter::U8(std::uint8_t v) {
    bytes_.push_back(v);
    return *this;
}

MessageWriter& MessageWriter::I32(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    // Most significant byte first: 258 is written as 00 00 01 02. The detour through an unsigned
    // value gives negative numbers their two's complement bytes, so -1 becomes FF FF FF FF.
    for (int shift = 24; shift >= 0; shift -= 8) bytes_.push_back(static_cast<std::uint8_t>(u >> shift));
    return *this;
}

MessageWriter& MessageWriter::Text(const std::string& v) {
    // The length prefix has two bytes, so 65535 bytes is the longest text. A longer one is
    // rejected here, before anything is appended, rather than cut off.
    if (v.size() > 0xFFFF) throw RpcError("text too long for a message");
    bytes_.push_back(static_cast<std::uint8_t>(v.size() >> 8));
    bytes_.push_back(static_cast<std::uint8_t>(v.size() & 0xFF));
    bytes_.insert(bytes_.end(), v.begin(), v.end());
    return *this;
}

MessageWriter& MessageWriter::Bytes(std::span<const std::uint8_t> v) {
    // The four-byte length prefix is the one MessageReader::Bytes() reads back. An empty span is
    // valid and writes just the zero length.
    I32(static_cast<std::int32_t>(v.size()));
    bytes_.insert(bytes_.end(), v.begin(), v.end());
    return *this;
}

// The first byte of a payload is the message kind, so a payload without any byte has no meaning
// and is refused before it is indexed.
MessageReader::MessageReader(std::span<const std::uint8_t> payload) : payload_(payload) {
    if (payload.empty()) throw RpcError("empty message");
    kind_ = payload[0];
}

std::uint8_t MessageReader::U8() {
    // Each read compares the bytes left with what it needs before it moves pos_, so a truncated
    // message ends in an RpcError and not in a read past the payload.
    if (payload_.size() - pos_ < 1) throw RpcError("message too short");
    return payload_[pos_++];
}

std::int32_t MessageReader::I32() {
    if (payload_.size() - pos_ < 4) throw RpcError("message too short");
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | payload_[pos_++];
    return static_cast<std::int32_t>(v);
}

std::string MessageReader::Text() {
    if (payload_.size() - pos_ < 2) throw RpcError("message too short");
    // Two bytes, high one first: 01 02 gives a length of 258.
    const std::size_t length = static_cast<std::size_t>(payload_[pos_] << 8 | payload_[pos_ + 1]);
    pos_ += 2;
    if (payload_.size() - pos_ < length) throw RpcError("message too short");
    std::string text(payload_.begin() + static_cast<std::ptrdiff_t>(pos_),
                     payload_.begin() + static_cast<std::ptrdiff_t>(pos_ + length));
    pos_ += length;
    return text;
}

std::vector<std::uint8_t> MessageReader::Bytes() {
    // The length is taken as unsigned, so a negative number on the wire turns into a huge one (-1
    // into 4294967295) and fails the size check below before anything is allocated.
    const auto length = static_cast<std::uint32_t>(I32());
    if (payload_.size() - pos_ < length) throw RpcError("message too short");
    std::vector<std::uint8_t> bytes(payload_.begin() + static_cast<std::ptrdiff_t>(pos_),
                                    payload_.begin() + static_cast<std::ptrdiff_t>(pos_ + length));
    pos_ += length;
    return bytes;
}

// Cuts a byte stream into payloads, each preceded by a four-byte big-endian length. Bytes may
// arrive in pieces of any size: what is incomplete stays in buffer_ for the next call, and one
// call may deliver several payloads. For example, 00 00 00 02 07 01 00 delivers the payload 07 01
// and keeps the last 00 as the start of the next length.
bool FrameReader::Feed(std::span<const std::uint8_t> bytes,
                       const std::function<void(std::vector<std::uint8_t>)>& onPayload) {
    // A failure is final. After a bad length the start of the next message can no longer be found,
    // so later bytes are not looked at.
    if (failed_) return false;
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    std::size_t start = 0;
    while (buffer_.size() - start >= 4) {
        const std::uint32_t length = static_cast<std::uint32_t>(buffer_[start]) << 24 |
                                     static_cast<std::uint32_t>(buffer_[start + 1]) << 16 |
                                     static_cast<std::uint32_t>(buffer_[start + 2]) << 8 | buffer_[start + 3];
        // Checked as soon as the length is known, before its payload is waited for, so a false
        // length cannot make the buffer grow without bound.
        if (length == 0 || length > kMaxMessage) {
            failed_ = true;
            buffer_.clear();
            return false;
        }
        // The payload is not complete yet. `start` still points at its length bytes, so the next
        // call reads the length again.
        if (buffer_.size() - start - 4 < length) break;
        std::vector<std::uint8_t> payload(buffer_.begin() + static_cast<std::ptrdiff_t>(start + 4),
                                          buffer_.begin() + static_cast<std::ptrdiff_t>(start + 4 + length));
        start += 4 + length;
        onPayload(std::move(payload));
    }
    // Consumed bytes are removed in one go after the loop, which saves moving the rest of the
    // buffer once for every payload.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start));
    return true;
}

// Builds what FrameReader::Feed() takes apart: a payload of 3 bytes gets the prefix 00 00 00 03.
// The limits match those of Feed(), so a message the other side would fail on is stopped at the
// sender.
std::vector<std::uint8_t> FramePayload(std::span<const std::uint8_t> payload) {
    if (payload.empty() || payload.size() > kMaxMessage)
        throw RpcError("message larger than the peer accepts");
    std::vector<std::uint8_t> out;
    out.reserve(payload.size() + 4);
    const auto n = static_cast<std::uint32_t>(payload.size());
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(n >> shift));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// HMAC-SHA256 over the challenge with the secret as its key. The client sends the result and the
// server computes the same to compare, so the secret itself does not cross the network.
std::vector<std::uint8_t> ProveSecret(std::span<const std::uint8_t> secret,
                                      std::span<const std::uint8_t> challenge) {
    std::vector<std::uint8_t> mac(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()), challenge.data(),
              challenge.size(), mac.data(), &length))
        throw RpcError("HMAC failed");
    // The buffer was sized for the largest digest; it shrinks here to the 32 bytes SHA-256 yields,
    // since the server compares lengths too.
    mac.resize(length);
    return mac;
}

std::vector<std::uint8_t> ReadSecretFile(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) throw RpcError("The secret file cannot be read: " + file.string());
    // Any permission bit for group or others is enough to refuse: 0600 & 077 is 0 and passes, 0640
    // & 077 is 040 and does not.
    if ((st.st_mode & 077) != 0 || st.st_uid != ::getuid())
        throw RpcError("The secret file must belong to this user and be readable by nobody else: " +
                       file.string());
    std::ifstream in(file, std::ios::binary);
    // Read byte for byte, so the secret may be binary. Line ends at the very end are then taken
    // off, because text editors add them: a file holding "abc" and a newline gives the three bytes
    // of "abc" on both sides.
    std::vector<std::uint8_t> secret((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r')) secret.pop_back();
    // Tested after the line ends are gone, so a file of nothing but newlines counts as empty as
    // well.
    if (secret.empty()) throw RpcError("The secret file is empty: " + file.string());
    return secret;
}

// ---- connection ---------------------------------------------------------------------------------

Connection::Connection(EventLoop& loop, fs::UniqueFd fd) : loop_(loop), fd_(std::move(fd)) {
    // Must come before the first Send() or read: the handshake of the client leaves the socket
    // blocking, and a blocking send or recv would hold up the whole loop.
    SetNonBlocking(fd_.Get());
    Watch();
}

Connection::~Connection() {
    *alive_ = false;
    // The owner is not told through onClosed, since it is the one destroying the object. The
    // cleared flag also silences a call that Fail() may have posted earlier.
    Close();
}

// Registers for input, and for output just while bytes are owed. A socket with room in its send
// buffer is always ready for output, so asking for POLLOUT without need would wake the loop on
// every turn.
void Connection::Watch() {
    loop_.WatchFd(fd_.Get(), static_cast<short>(watchingOutput_ ? POLLIN | POLLOUT : POLLIN),
                  [this](short revents) { OnEvents(revents); });
}

// Queues the framed message and tries to send it at once; what the kernel does not take follows
// from OnEvents() when the socket has room. A normal return therefore means accepted, not
// delivered. When it throws RpcError because of the queue limit or a send error, the connection is
// already closed.
void Connection::Send(const MessageWriter& message) {
    if (!fd_) throw RpcError("the connection is closed");
    const auto framed = FramePayload(message.Payload());
    if (Queued() + framed.size() > kMaxQueuedBytes) {
        log::Warning("rpc: a peer that takes no data is dropped");
        Fail();
        throw RpcError("the peer takes no more data");
    }
    queued_.insert(queued_.end(), framed.begin(), framed.end());
    if (!Flush()) {
        // Saved first, because closing the descriptor in Fail() may change errno.
        const std::string why = Reason();
        Fail();
        throw RpcError("send: " + why);
    }
}

// Returns false just when the socket is broken; a full send buffer is no failure and leaves the
// rest queued. Closing is left to the caller, since Send() and OnEvents() report the loss in
// different ways.
bool Connection::Flush() {
    while (sent_ < queued_.size()) {
        const ssize_t n = ::send(fd_.Get(), queued_.data() + sent_, queued_.size() - sent_, MSG_NOSIGNAL);
        if (n > 0) {
            sent_ += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        return false;
    }
    if (sent_ == queued_.size()) {
        queued_.clear();
        // A sent prefix is cut off once it has reached kMaxMessage bytes. Doing it after every
        // partial send would move the whole tail each time.
        sent_ = 0;
    } else if (sent_ >= kMaxMessage) {
        // What was taken goes, so the queue holds only what is still owed.
        queued_.erase(queued_.begin(), queued_.begin() + static_cast<std::ptrdiff_t>(sent_));
        sent_ = 0;
    }
    const bool owed = Queued() > 0;
    // The loop is told just when the need for POLLOUT changes, not on every send.
    if (owed != watchingOutput_) {
        watchingOutput_ = owed;
        Watch();
    }
    return true;
}

// Closes at once but reports onClosed on the next turn of the loop. Send() runs in the middle of
// the owner's code, which may not expect its connection to be torn down during the call. The weak
// pointer lets the posted call notice that the connection has gone by then.
void Connection::Fail() {
    Close();
    std::weak_ptr<bool> alive = alive_;
    loop_.Post([this, alive] {
        if (auto a = alive.lock(); a && *a && onClosed) onClosed();
    });
}

// May be called repeatedly; later calls do nothing. Output not yet sent is thrown away, and
// onClosed is left to the callers.
void Connection::Close() {
    if (!fd_) return;
    // Unwatched before it is closed: the system may give the same number to the next descriptor
    // opened, and the old watch would then act on it.
    loop_.UnwatchFd(fd_.Get());
    fd_.Reset();
    queued_.clear();
    sent_ = 0;
    watchingOutput_ = false;
}

void Connection::OnEvents(short revents) {
    // Output goes first, and a failed flush ends the handling there. The test of fd_ is needed
    // because the events may belong to a connection closed in the meantime.
    if ((revents & POLLOUT) && fd_ && !Flush()) {
        Close();
        if (onClosed) onClosed();
        return;
    }
    // Hang-ups and errors go through the read path too, where recv() still yields data that
    // arrived before them and then reports the end or the error.
    if (fd_ && (revents & (POLLIN | POLLHUP | POLLERR))) OnReadable();
}

void Connection::OnReadable() {
    std::weak_ptr<bool> alive = alive_;
    std::uint8_t buffer[8192];
    // One read per turn, so a busy peer cannot starve the others. poll() reports the descriptor
    // again while more data waits.
    const ssize_t n = ::recv(fd_.Get(), buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    // Zero means the peer closed its end; a negative result is a real error here. Both are handled
    // like a damaged stream.
    bool ok = n > 0;
    if (ok) {
        ok = reader_.Feed(std::span(buffer, static_cast<std::size_t>(n)),
                          [&](std::vector<std::uint8_t> payload) {
                              if (auto a = alive.lock(); a && *a && onMessage) onMessage(std::move(payload));
                          });
    }
    auto a = alive.lock();
    if (!a || !*a) return;  // a handler destroyed this connection
    if (!ok) {
        Close();
        if (onClosed) onClosed();
    }
}

// ---- server -------------------------------------------------------------------------------------

struct Server::Pending {
    std::unique_ptr<Connection> connection;
    std::vector<std::uint8_t> challenge;
    std::string peer;
    // Zero means that no timer is running. The loop hands out ids from 1, so zero cannot be a real
    // one.
    EventLoop::TimerId timer = 0;
};

namespace {

bool IsLoopback(const std::string& address) { return address.rfind("127.", 0) == 0 || address == "::1"; }

std::string PeerText(const sockaddr_storage& peer) {
    char text[INET6_ADDRSTRLEN] = {};
    if (peer.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&peer)->sin_addr, text, sizeof text);
    else if (peer.ss_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_addr, text, sizeof text);
    return text;
}

}  // namespace

Server::Server(EventLoop& loop, ServerOptions options) : loop_(loop), options_(std::move(options)) {
    // The value -1 stands for the user this process runs as.
    if (options_.allowedUid == static_cast<uid_t>(-1)) options_.allowedUid = ::getuid();
    // TCP is chosen by a port above zero or by the lack of a socket path. In the latter case the
    // system picks a free port, which getsockname() reads back into boundPort_.
    if (options_.tcpPort > 0 || options_.socketPath.empty()) {
        if (options_.secret.empty()) throw RpcError("A TCP listener needs a shared secret");
        const auto port = htons(static_cast<std::uint16_t>(options_.tcpPort > 0 ? options_.tcpPort : 0));
        sockaddr_storage address{};
        socklen_t length = 0;
        auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
        // Both pointers view the same storage, and the first form that parses decides the family.
        // Host names are not resolved.
        if (::inet_pton(AF_INET, options_.bindAddress.c_str(), &v4->sin_addr) == 1) {
            v4->sin_family = AF_INET;
            v4->sin_port = port;
            length = sizeof *v4;
        } else if (::inet_pton(AF_INET6, options_.bindAddress.c_str(), &v6->sin6_addr) == 1) {
            v6->sin6_family = AF_INET6;
            v6->sin6_port = port;
            length = sizeof *v6;
        } else {
            throw RpcError("Not an address to listen on: " + options_.bindAddress);
        }
        listenFd_.Reset(::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!listenFd_) throw RpcError("socket: " + Reason());
        const int one = 1;
        ::setsockopt(listenFd_.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // An IPv6 listener takes IPv6 only: its peers' addresses are checked as IPv6 addresses.
        if (address.ss_family == AF_INET6)
            ::setsockopt(listenFd_.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        if (::bind(listenFd_.Get(), reinterpret_cast<sockaddr*>(&address), length) != 0)
            throw RpcError("bind: " + Reason());
        ::getsockname(listenFd_.Get(), reinterpret_cast<sockaddr*>(&address), &length);
        boundPort_ = ntohs(address.ss_family == AF_INET6 ? v6->sin6_port : v4->sin_port);
    } else {
        const auto dir = options_.socketPath.parent_path();
        struct stat st {};
        // The directory keeps other users away from the socket whatever its own mode. A bare file
        // name has an empty parent path, for which stat() fails, so it is refused.
        if (::stat(dir.c_str(), &st) != 0 || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
            throw RpcError("The socket directory must be this user's own (0700): " + dir.string());
        listenFd_.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!listenFd_) throw RpcError("socket: " + Reason());
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = options_.socketPath.string();
        // The terminating zero has to fit as well: with the 108 bytes of Linux, 107 characters is
        // the longest path.
        if (path.size() >= sizeof address.sun_path) throw RpcError("socket path too long: " + path);
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        ::unlink(path.c_str());
        const mode_t old = ::umask(0177);  // the socket is born 0600
        // The result is kept so that the umask is restored before a failure throws. Sockets are
        // created with 0777 less the mask, and 0777 & ~0177 is 0600.
        const int rc = ::bind(listenFd_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::umask(old);
        if (rc != 0) throw RpcError("bind: " + Reason());
        ::chmod(path.c_str(), 0600);
    }
    if (::listen(listenFd_.Get(), SOMAXCONN) != 0) throw RpcError("listen: " + Reason());
    // OnAccept() calls accept until nothing is left; on a blocking socket the last of those calls
    // would stop the loop.
    SetNonBlocking(listenFd_.Get());
    loop_.WatchFd(listenFd_.Get(), POLLIN, [this](short) { OnAccept(); });
}

Server::~Server() {
    *alive_ = false;
    if (resumeTimer_) loop_.CancelTimer(resumeTimer_);
    // These timers hold raw pointers to the entries of pending_, which go with the server, so they
    // are cancelled first.
    for (auto& p : pending_)
        if (p->timer) loop_.CancelTimer(p->timer);
    if (listenFd_) loop_.UnwatchFd(listenFd_.Get());
    if (!options_.socketPath.empty() && options_.tcpPort == 0) ::unlink(options_.socketPath.c_str());
}

namespace {
// Deletes `dying` on the loop's next turn, after the handler that may be running it. Should the loop
// never turn again, the posted call still owns the object, so it goes with the loop instead of leaking.
template <class T>
void DeleteLater(EventLoop& loop, std::unique_ptr<T> dying) {
    // std::function needs a copyable callable and a unique_ptr is not one, hence the shared_ptr
    // around it.
    loop.Post([held = std::make_shared<std::unique_ptr<T>>(std::move(dying))] { held->reset(); });
}
}  // namespace

// Takes over `fd` and closes it, so it may be used just until a Connection owns the descriptor.
void Server::Refuse(int fd, const std::string& why) {
    log::Warning("pimserver: peer refused: " + why);
    if (onRefused) onRefused(why);
    ::close(fd);
}

void Server::DropPending(Pending* pending, const std::string& why) {
    auto it = std::find_if(pending_.begin(), pending_.end(),
                           [pending](const auto& p) { return p.get() == pending; });
    // An entry already taken out by another path is left alone, which makes late calls harmless.
    if (it == pending_.end()) return;
    std::unique_ptr<Pending> dying = std::move(*it);
    pending_.erase(it);
    if (dying->timer) loop_.CancelTimer(dying->timer);
    log::Warning("pimserver: peer refused: " + dying->peer + " " + why);
    if (onRefused) onRefused(why + " (" + dying->peer + ")");
    // Its descriptor is free at once; the object goes after the handler that may be running it.
    dying->connection->Close();
    DeleteLater(loop_, std::move(dying));
}

void Server::PauseAccepting() {
    // Must stay the first statement: the calls below overwrite the errno left by accept4().
    const std::string why = Reason();
    // The connections still waiting for their proof are the first to give their descriptors back.
    if (!pending_.empty()) DropPending(pending_.front().get(), "dropped: the server is short of descriptors");
    // The pause doubles from 50 ms over 100, 200, 400 and 800 up to 1000 ms, where it stays.
    // OnAccept() sets it back to zero with the next connection it gets.
    acceptPause_ = acceptPause_.count() == 0 ? Millis(50) : std::min(acceptPause_ * 2, Millis(1000));
    log::Warning("pimserver: cannot accept a connection (" + why + "); listening again in " +
                 std::to_string(acceptPause_.count()) + " ms");
    // The connection that could not be accepted keeps the listener readable, so without this
    // poll() would return at once on every turn and the loop would spin.
    loop_.UnwatchFd(listenFd_.Get());
    std::weak_ptr<bool> alive = alive_;
    resumeTimer_ = loop_.AddTimer(acceptPause_, [this, alive] {
        if (auto a = alive.lock(); !a || !*a) return;
        resumeTimer_ = 0;
        loop_.WatchFd(listenFd_.Get(), POLLIN, [this](short) { OnAccept(); });
    });
}

void Server::OnAccept() {
    // A burst of connections is taken in one turn, up to a share that leaves the clients served.
    for (int taken = 0; taken < 64; ++taken) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(listenFd_.Get(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (fd < 0) {
            // These errors concern one call or one connection that broke off early; the next in
            // the queue may be fine. Each still counts towards the 64.
            if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) PauseAccepting();
            return;
        }
        acceptPause_ = Millis(0);
        Admit(fd, peer);
    }
}

// Decides what becomes of a new connection and takes over `fd`. A local peer is judged by its user
// id and served at once. A TCP peer must first pass the address check, then waits in pending_
// until it answers a random challenge with ProveSecret(); until then onClient hears nothing of it.
void Server::Admit(int fd, const sockaddr_storage& peer) {
    if (peer.ss_family == AF_UNIX) {
        ucred cred{};
        socklen_t credLength = sizeof cred;
        // The kernel supplies the user id, so the peer cannot choose it. The comparison is exact:
        // root gets no exception.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &credLength) != 0 ||
            cred.uid != options_.allowedUid) {
            Refuse(fd, "a peer of another user (uid " + std::to_string(cred.uid) + ")");
            return;
        }
        auto connection = std::make_unique<Connection>(loop_, fs::UniqueFd(fd));
        try {
            connection->Send(MessageWriter(kKindReady));
        } catch (const RpcError&) {
            return;
        }
        if (onClient) onClient(std::move(connection));
        return;
    }
    const std::string address = PeerText(peer);
    // Without an allow-list just this machine may connect. With one, the address text must be in
    // it exactly, and loopback addresses are then no exception.
    const bool allowed =
        options_.allowList.empty() ? IsLoopback(address) : options_.allowList.count(address) > 0;
    if (!allowed) {
        Refuse(fd, "address " + address + " is not on the allow-list");
        return;
    }
    // The oldest waiting connection makes room: a real client proves the secret at once, an idle one
    // never does.
    while (!pending_.empty() && pending_.size() >= std::max<std::size_t>(options_.maxUnproven, 1))
        DropPending(pending_.front().get(), "dropped: too many connections wait to prove the shared secret");
    auto pending = std::make_unique<Pending>();
    pending->peer = address;
    // Fresh random bytes for each connection, so a proof recorded from an earlier one does not
    // fit.
    pending->challenge.resize(32);
    if (RAND_bytes(pending->challenge.data(), static_cast<int>(pending->challenge.size())) != 1) {
        Refuse(fd, "no random challenge");
        return;
    }
    pending->connection = std::make_unique<Connection>(loop_, fs::UniqueFd(fd));
    Pending* raw = pending.get();
    std::weak_ptr<bool> alive = alive_;
    // `raw` is still valid when this fires, because each path that takes an entry out of pending_
    // cancels its timer. The id is cleared first, so DropPending() does not cancel a timer that
    // has already run.
    raw->timer = loop_.AddTimer(options_.proofTimeout, [this, raw, alive] {
        if (auto a = alive.lock(); !a || !*a) return;
        raw->timer = 0;
        DropPending(raw, "did not prove the shared secret in time");
    });
    raw->connection->onMessage = [this, raw](std::vector<std::uint8_t> payload) {
        auto it =
            std::find_if(pending_.begin(), pending_.end(), [raw](const auto& p) { return p.get() == raw; });
        // The entry leaves the list with the first message, so a peer has one try. Further
        // messages read before a refused connection is deleted end here.
        if (it == pending_.end()) return;
        std::unique_ptr<Pending> admitted = std::move(*it);
        pending_.erase(it);
        if (admitted->timer) loop_.CancelTimer(admitted->timer);
        bool ok = false;
        try {
            MessageReader reader(payload);
            if (reader.Kind() == kKindProof) {
                const auto proof = reader.Bytes();
                const auto expected = ProveSecret(options_.secret, admitted->challenge);
                // The lengths are compared first so that CRYPTO_memcmp() does not read past a
                // short proof. Its running time does not depend on where the bytes differ, unlike
                // that of memcmp().
                ok = proof.size() == expected.size() &&
                     CRYPTO_memcmp(proof.data(), expected.data(), proof.size()) == 0;
            }
        } catch (const RpcError&) {
            // A malformed message counts as a failed proof, so the exception does not reach the
            // event loop.
            ok = false;
        }
        if (!ok) {
            log::Warning("pimserver: peer refused: " + admitted->peer + " did not prove the shared secret");
            if (onRefused) onRefused("unauthenticated peer " + admitted->peer);
            // Closed after this handler returns: the connection is running it.
            DeleteLater(loop_, std::move(admitted));
            return;
        }
        auto connection = std::move(admitted->connection);
        connection->onMessage = nullptr;
        connection->onClosed = nullptr;
        try {
            connection->Send(MessageWriter(kKindReady));
        } catch (const RpcError&) {
            return;
        }
        // Handed over on the next turn; until then the posted call owns it, so a server or loop gone
        // first takes the connection with it.
        auto handed = std::make_shared<std::unique_ptr<Connection>>(std::move(connection));
        std::weak_ptr<bool> alive = alive_;
        loop_.Post([this, handed, alive] {
            if (auto a = alive.lock(); a && *a && onClient) onClient(std::move(*handed));
        });
    };
    // The peer hung up before its proof. That is no refusal, so onRefused is not called; the entry
    // and its timer just go.
    raw->connection->onClosed = [this, raw] {
        auto it =
            std::find_if(pending_.begin(), pending_.end(), [raw](const auto& p) { return p.get() == raw; });
        if (it == pending_.end()) return;
        if ((*it)->timer) loop_.CancelTimer((*it)->timer);
        std::unique_ptr<Pending> dying = std::move(*it);
        pending_.erase(it);
        DeleteLater(loop_, std::move(dying));
    };
    // Listed before the challenge is sent, because DropPending() finds the entry through the list
    // if the sending fails.
    pending_.push_back(std::move(pending));
    try {
        raw->connection->Send(MessageWriter(kKindChallenge).Bytes(raw->challenge));
    } catch (const RpcError&) {
        DropPending(raw, "gone before the challenge");
    }
}

// ---- client -------------------------------------------------------------------------------------

std::unique_ptr<Connection> ConnectUnix(EventLoop& loop, const std::filesystem::path& socketPath,
                                        Millis timeout) {
    fs::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) throw RpcError("socket: " + Reason());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socketPath.string();
    if (path.size() >= sizeof address.sun_path) throw RpcError("socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw RpcError("connect " + path + ": " + Reason());
    // The ready message shows that the server accepted this user; a successful connect() alone
    // just means that the listener's queue had room.
    const auto ready = ReadOneMessage(fd.Get(), timeout);
    if (ready.empty() || ready[0] != kKindReady) throw RpcError("the server refused the connection");
    return std::make_unique<Connection>(loop, std::move(fd));
}

std::unique_ptr<Connection> ConnectTcp(EventLoop& loop, const std::string& host, int port,
                                       std::span<const std::uint8_t> secret, Millis timeout) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &result) != 0 || !result)
        throw RpcError("unknown computer " + host);
    fs::UniqueFd fd;
    std::string why = "no address";
    // A name may have several addresses, IPv6 and IPv4 among them. They are tried in the order
    // given, and `why` keeps the error of the last failure.
    for (const addrinfo* a = result; a; a = a->ai_next) {
        fd.Reset(::socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (fd && ::connect(fd.Get(), a->ai_addr, a->ai_addrlen) == 0) break;
        why = Reason();
        fd.Reset();
    }
    ::freeaddrinfo(result);
    if (!fd) throw RpcError("connect " + host + ": " + why);
    // The order is fixed: challenge in, proof out, ready in. Each of the two waits gets the full
    // `timeout`. A server that refuses the address or the proof closes the connection, which ends
    // the wait with an error from ReadOneMessage().
    const auto challenge = ReadOneMessage(fd.Get(), timeout);
    MessageReader reader(challenge);
    if (reader.Kind() != kKindChallenge) throw RpcError("the server did not ask for the shared secret");
    const auto nonce = reader.Bytes();
    WriteFully(fd.Get(), FramePayload(MessageWriter(kKindProof).Bytes(ProveSecret(secret, nonce)).Payload()));
    const auto ready = ReadOneMessage(fd.Get(), timeout);
    if (ready.empty() || ready[0] != kKindReady) throw RpcError("the server refused the shared secret");
    // Handed to the loop just now that the handshake is over; from here on the socket is
    // non-blocking and its messages arrive through onMessage.
    return std::make_unique<Connection>(loop, std::move(fd));
}

}  // namespace qor::rpc
