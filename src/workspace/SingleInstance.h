// One running program per user session and per installation: a lock file and a local socket, both named
// after "QTav_38", in the user's private runtime directory, and a lock file of the same name in the
// installation the program works in.
//
// The first instance of a runtime directory holds an exclusive flock() on "QTav_38.lock" there for its
// whole run and listens on "QTav_38.sock". A later start finds the lock taken, connects to the socket,
// sends the hand-over request, waits for the first instance to answer that it took it, and ends; the
// first instance brings its main window to the front. A start whose request is not answered (a program
// stopped, or hung in its work) says so. The listener answers only a peer of its own user (SO_PEERCRED),
// so no other account can poke the program.
//
// Programs of one user in sessions with runtime directories of their own (another session without one
// falls back to the cache directory) would share an installation, whose work folder each would empty and
// fill behind the other's back. So the first instance also holds the installation's "QTav_38.lock" for
// its whole run and records there its process, its user and the socket it listens on; a start that
// finds that lock taken hands over to the program recorded there, or is refused saying which program
// holds the installation.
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

    // Second instance: asks the first to come to the front. False when no first instance answered that it
    // took the request (it is still starting, has just ended, or is stopped or hung).
    bool HandOver();

    // First instance: takes the lock of the installation in `root` and records where this program listens.
    // False when another program holds it: Holder() tells which, HandOverToHolder() asks it to the front.
    // Throws std::system_error when the lock file cannot be opened.
    bool ClaimInstallation(const std::filesystem::path& root);
    // The program that holds the installation's lock, as it recorded itself (nothing known while it is
    // still starting).
    struct Holder {
        long pid = 0;
        long uid = -1;
        std::filesystem::path socket;
        bool Known() const { return pid > 0 && !socket.empty(); }
    };
    const Holder& InstallationHolder() const { return holder_; }
    // Asks the program holding the installation to come to the front; false when it did not answer (a
    // program of another user is never asked).
    bool HandOverToHolder();

    // First instance: the listening socket, for the event loop to watch for readability.
    int ListenDescriptor() const { return listenFd_; }
    // First instance: takes every pending connection without blocking; true when at least one valid
    // hand-over request of this user came in. Connections of other users are closed unread.
    bool AcceptHandOvers();

    const std::filesystem::path& LockPath() const { return lockPath_; }
    const std::filesystem::path& SocketPath() const { return socketPath_; }
    const std::filesystem::path& InstallationLockPath() const { return installationLockPath_; }

  private:
    void Listen();
    static bool SendRequest(const std::filesystem::path& socket);

    Role role_ = Role::Second;
    std::filesystem::path lockPath_;
    std::filesystem::path socketPath_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    std::filesystem::path installationLockPath_;
    int installationFd_ = -1;
    Holder holder_;
};

// The check the listener makes on each connection: the peer's user id is ours.
bool PeerIsSameUser(int connectedFd);

}  // namespace qor::workspace
