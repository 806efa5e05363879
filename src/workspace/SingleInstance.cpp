#include "workspace/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "platform/fs/FileOps.h"
#include "platform/log/Log.h"
#include "platform/paths/Paths.h"

namespace qor::workspace {

namespace {

constexpr char kRequest[] = "QTav_38 raise\n";
constexpr char kReply[] = "QTav_38 raised\n";
constexpr int kRequestTimeoutMs = 500;
// How long a start waits for the running program to say it took the request: its event loop answers
// between the steps of whatever it is doing, and one that has not in this time is not working.
constexpr int kReplyTimeoutMs = 10000;

[[noreturn]] void ThrowErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

sockaddr_un AddressOf(const std::filesystem::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string p = path.string();
    if (p.size() >= sizeof addr.sun_path)
        throw std::runtime_error(
            "The instance socket path " + p +
            " is too long; set XDG_RUNTIME_DIR to a shorter directory only this user can use");
    std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
    return addr;
}

}  // namespace

bool PeerIsSameUser(int connectedFd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(connectedFd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == getuid();
}

SingleInstance::SingleInstance(std::optional<std::filesystem::path> directory) {
    std::filesystem::path dir = directory ? *directory : paths::RuntimeDirectory();
    fs::EnsurePrivateDirectory(dir);
    lockPath_ = dir / (std::string(kInstanceName) + ".lock");
    socketPath_ = dir / (std::string(kInstanceName) + ".sock");

    lockFd_ = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0) ThrowErrno("Cannot open " + lockPath_.string());
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
        role_ = Role::First;
        Listen();
    } else if (errno == EWOULDBLOCK) {
        role_ = Role::Second;
    } else {
        int err = errno;
        ::close(lockFd_);
        lockFd_ = -1;
        throw std::system_error(err, std::generic_category(), "Cannot lock " + lockPath_.string());
    }
}

bool SingleInstance::ClaimInstallation(const std::filesystem::path& root) {
    installationLockPath_ = root / (std::string(kInstanceName) + ".lock");
    const int fd = ::open(installationLockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) ThrowErrno("Cannot open " + installationLockPath_.string());
    if (installationFd_ >= 0) ::close(installationFd_);
    installationFd_ = fd;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Where a later start of another session finds this program.
        const std::string record =
            std::to_string(::getpid()) + " " + std::to_string(::getuid()) + " " + socketPath_.string() + "\n";
        if (::ftruncate(fd, 0) != 0 ||
            ::pwrite(fd, record.data(), record.size(), 0) != static_cast<ssize_t>(record.size()))
            log::Warning("The installation's lock " + installationLockPath_.string() +
                         " does not say where this program listens: " + std::strerror(errno));
        holder_ = {static_cast<long>(::getpid()), static_cast<long>(::getuid()), socketPath_};
        return true;
    }
    if (errno != EWOULDBLOCK) ThrowErrno("Cannot lock " + installationLockPath_.string());
    // "pid uid socket\n", as the holder wrote it; empty while it is still starting.
    char text[sizeof(sockaddr_un::sun_path) + 64] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    holder_ = {};
    if (n > 0) {
        std::string record(text, static_cast<std::size_t>(n));
        const std::size_t first = record.find(' ');
        const std::size_t second = first == std::string::npos ? first : record.find(' ', first + 1);
        const std::size_t end = record.find('\n');
        if (second != std::string::npos && end != std::string::npos && end > second) {
            try {
                holder_.pid = std::stol(record.substr(0, first));
                holder_.uid = std::stol(record.substr(first + 1, second - first - 1));
                holder_.socket = record.substr(second + 1, end - second - 1);
            } catch (const std::exception&) {
                holder_ = {};
            }
        }
    }
    return false;
}

bool SingleInstance::HandOverToHolder() {
    if (!holder_.Known() || holder_.uid != static_cast<long>(::getuid())) return false;
    return SendRequest(holder_.socket);
}

SingleInstance::~SingleInstance() {
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        // Only the holder of the lock removes the socket, so it never removes a successor's.
        ::unlink(socketPath_.c_str());
    }
    if (lockFd_ >= 0) ::close(lockFd_);
    if (installationFd_ >= 0) ::close(installationFd_);
}

void SingleInstance::Listen() {
    // A socket left by an instance that died is ours to replace: we hold the lock.
    ::unlink(socketPath_.c_str());
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ < 0) ThrowErrno("Cannot create the instance socket");
    sockaddr_un addr = AddressOf(socketPath_);
    mode_t old = ::umask(0077);
    int rc = ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::umask(old);
    if (rc != 0 || ::listen(listenFd_, 8) != 0) {
        int err = errno;
        ::close(listenFd_);
        listenFd_ = -1;
        throw std::system_error(err, std::generic_category(), "Cannot listen on " + socketPath_.string());
    }
}

bool SingleInstance::HandOver() {
    if (role_ != Role::Second) return false;
    return SendRequest(socketPath_);
}

bool SingleInstance::SendRequest(const std::filesystem::path& socket) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr;
    try {
        addr = AddressOf(socket);
    } catch (const std::runtime_error&) {
        ::close(fd);
        return false;
    }
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    // The listener must be the user's own program too, not a socket someone planted.
    ok = ok && PeerIsSameUser(fd);
    ok = ok &&
         ::send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof kRequest - 1);
    // A connection is taken into the socket's backlog whether or not the program is working: only its
    // answer tells that it took the request.
    char answer[sizeof kReply] = {};
    std::size_t got = 0;
    pollfd p{fd, POLLIN, 0};
    while (ok && got < sizeof kReply - 1) {
        const int ready = ::poll(&p, 1, kReplyTimeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        const ssize_t n = ready == 1 ? ::recv(fd, answer + got, sizeof kReply - 1 - got, 0) : 0;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ok = ok && got == sizeof kReply - 1 && std::memcmp(answer, kReply, got) == 0;
    ::close(fd);
    return ok;
}

bool SingleInstance::AcceptHandOvers() {
    if (listenFd_ < 0) return false;
    bool raised = false;
    for (;;) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) break;
        if (!PeerIsSameUser(fd)) {
            log::Warning("Instance socket: a connection of another user was refused");
            ::close(fd);
            continue;
        }
        // The request is a few bytes sent right after connecting; wait briefly for them, never for long.
        char buffer[64];
        std::size_t got = 0;
        pollfd p{fd, POLLIN, 0};
        while (got < sizeof kRequest - 1 && ::poll(&p, 1, kRequestTimeoutMs) > 0) {
            ssize_t n = ::recv(fd, buffer + got, sizeof buffer - got, 0);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        // The start that asked waits for the answer before it ends; one that has given up waiting (this
        // program was stopped meanwhile) has told its user so, and nothing comes to the front for it.
        if (got == sizeof kRequest - 1 && std::memcmp(buffer, kRequest, got) == 0 &&
            ::send(fd, kReply, sizeof kReply - 1, MSG_NOSIGNAL | MSG_DONTWAIT) ==
                static_cast<ssize_t>(sizeof kReply - 1))
            raised = true;
        ::close(fd);
    }
    return raised;
}

}  // namespace qor::workspace
