// One running program per user: a lock file and a local socket, both named after "QTav_38", in the
// user's private runtime directory.
//
// The first instance holds an exclusive flock() on "QTav_38.lock" for its whole run and listens on
// "QTav_38.sock". A later start finds the lock taken, connects to the socket, sends the hand-over
// request and ends; the first instance brings its main window to the front. The listener answers
// only a peer of its own user (SO_PEERCRED), so no other account can poke the program.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qor::workspace {

inline constexpr std::string_view kInstanceName = "QTav_38";

class SingleInstance {
  public:
    enum class Role { First, Second };

    // Takes the lock in `directory` (the user's runtime directory by default, created 0700 and checked
    // to be the user's own). The first instance starts listening at once.
    explicit SingleInstance(std::optional<std::filesystem::path> directory = std::nullopt);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    Role GetRole() const { return role_; }
    bool IsFirst() const { return role_ == Role::First; }

    // Second instance: asks the first to come to the front. False when no first instance answered
    // (it is still starting or has just ended).
    bool HandOver();

    // First instance: the listening socket, for the event loop to watch for readability.
    int ListenDescriptor() const { return listenFd_; }
    // First instance: takes every pending connection without blocking; true when at least one valid
    // hand-over request of this user came in. Connections of other users are closed unread.
    bool AcceptHandOvers();

    const std::filesystem::path& LockPath() const { return lockPath_; }
    const std::filesystem::path& SocketPath() const { return socketPath_; }

  private:
    void Listen();

    Role role_ = Role::Second;
    std::filesystem::path lockPath_;
    std::filesystem::path socketPath_;
    int lockFd_ = -1;
    int listenFd_ = -1;
};

// The check the listener makes on each connection: the peer's user id is ours.
bool PeerIsSameUser(int connectedFd);

}  // namespace qor::workspace
