// termios serial lines and pseudo-terminal pairs.
#include "platform/serial/SerialLine.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/rpc/EventLoop.h"

namespace qor::serial {

namespace {

// termios takes speed constants instead of plain numbers, so each rate needs its own entry here;
// any other rate throws.
speed_t SpeedOf(int baudRate) {
    switch (baudRate) {
        case 300:
            return B300;
        case 1200:
            return B1200;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 230400:
            return B230400;
        default:
            throw SerialError("Unsupported baud rate " + std::to_string(baudRate));
    }
}

// Reads errno, so it belongs directly after the failed call, before another one can overwrite it.
std::string Reason() { return std::strerror(errno); }

void SetNonBlocking(int fd) {
    // The current flags are read first because F_SETFL replaces the whole set.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) throw SerialError("fcntl: " + Reason());
}

// The byte counts of the pseudo-terminal pairs this process opened, by pair number. An end is found
// from the fd each time, never remembered by number, because an fd number is reused once closed.
struct PairCount {
    // Each count is the bytes written towards that end and not yet read there; both at 0 means
    // nothing is under way.
    std::atomic<std::int64_t> toSlave{0};
    std::atomic<std::int64_t> toMaster{0};
    std::atomic<bool> untrusted{false};  // more read than written: someone writes uncounted
    // The near end was opened here. A pair whose near end only another program opens carries that
    // program's bytes uncounted, so it is never vouched for.
    std::atomic<bool> nearOpenedHere{false};
};

// One end's view of a pair: what the master sends is what the slave receives, so the same count is
// Outgoing for one and Incoming for the other.
struct PairEnd {
    std::shared_ptr<PairCount> count;
    bool master = false;
    std::atomic<std::int64_t>& Outgoing() const { return master ? count->toSlave : count->toMaster; }
    std::atomic<std::int64_t>& Incoming() const { return master ? count->toMaster : count->toSlave; }
};

// Stays false until OpenPtyPair registers a pair, so a process that opens none skips the fstat and
// the lock on every read and write.
std::atomic<bool> counting{false};
// Guards the map only. The counts are atomics, and holders of a PairEnd use them without the lock.
std::mutex pairsMutex;
std::map<unsigned, std::shared_ptr<PairCount>>& Pairs() {
    static std::map<unsigned, std::shared_ptr<PairCount>> pairs;
    return pairs;
}

constexpr unsigned kPtyMasterMajor = 5;  // /dev/ptmx
constexpr unsigned kPtyMasterMinor = 2;
constexpr unsigned kPtySlaveMajor = 136;

// Every open master shows the device number of /dev/ptmx, so its pair number has to come from
// TIOCGPTN. A slave carries it as its minor number: /dev/pts/7 is 136:7.
std::optional<unsigned> PairNumber(int fd, bool* master) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return std::nullopt;
    if (major(st.st_rdev) == kPtyMasterMajor && minor(st.st_rdev) == kPtyMasterMinor) {
        unsigned number = 0;
        if (::ioctl(fd, TIOCGPTN, &number) != 0) return std::nullopt;
        *master = true;
        return number;
    }
    if (major(st.st_rdev) != kPtySlaveMajor) return std::nullopt;
    *master = false;
    return minor(st.st_rdev);
}

std::optional<PairEnd> FindPairEnd(int fd) {
    if (!counting.load()) return std::nullopt;
    PairEnd end;
    const auto number = PairNumber(fd, &end.master);
    if (!number) return std::nullopt;
    std::lock_guard lock(pairsMutex);
    const auto it = Pairs().find(*number);
    if (it == Pairs().end()) return std::nullopt;
    // Sharing ownership keeps the count alive for this caller even if OpenPtyPair replaces the map
    // entry meanwhile.
    end.count = it->second;
    return end;
}

void CountRead(const PairEnd& end, std::size_t n) {
    // fetch_sub returns the value before the subtraction: 5 bytes read when 3 were counted marks
    // the pair untrusted. Nothing clears the mark; only a new pair under that number starts
    // afresh.
    if (end.Incoming().fetch_sub(static_cast<std::int64_t>(n)) < static_cast<std::int64_t>(n))
        end.count->untrusted = true;
}

bool SettledProbe(std::span<const int> fds) { return LinesSettled(fds); }

}  // namespace

void ConfigureRaw(int fd, int baudRate) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) throw SerialError("tcgetattr: " + Reason());
    ::cfmakeraw(&tio);
    // CLOCAL ignores the modem control lines, CSTOPB selects two stop bits, and HUPCL drops the
    // modem lines on the last close. cfmakeraw has already set 8 data bits.
    tio.c_cflag |= CLOCAL | CREAD | CSTOPB | HUPCL;
    tio.c_cflag &= ~static_cast<tcflag_t>(PARENB | CRTSCTS);
    // Software flow control would take the bytes 0x11 and 0x13 out of the stream, and frames carry
    // arbitrary binary data.
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 1;  // with O_NONBLOCK an empty line reads as EAGAIN, and 0 means hang-up
    tio.c_cc[VTIME] = 0;
    // Throws for an unsupported rate before tcsetattr, so the line keeps its old settings.
    const speed_t speed = SpeedOf(baudRate);
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) throw SerialError("tcsetattr: " + Reason());
}

fs::UniqueFd OpenSerialPort(const std::filesystem::path& device, int baudRate) {
    (void)SpeedOf(baudRate);
    // O_NONBLOCK keeps the open from waiting for a carrier and stays set for ReadAvailable, which
    // relies on it. O_NOCTTY stops the line from becoming the controlling terminal of the process.
    fs::UniqueFd fd(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) throw SerialError(device.string() + ": " + Reason());
    if (!::isatty(fd.Get())) throw SerialError(device.string() + ": not a serial line");
    ConfigureRaw(fd.Get(), baudRate);
    // Only a slave opened through this function counts as the near end; the slave descriptor
    // OpenPtyPair returns does not set the mark.
    if (const auto end = FindPairEnd(fd.Get()); end && !end->master) end->count->nearOpenedHere = true;
    return fd;
}

void WriteAll(int fd, std::span<const std::uint8_t> bytes) {
    const auto end = FindPairEnd(fd);
    std::size_t done = 0;
    while (done < bytes.size()) {
        // Counted before the write, so that a reader on another thread never finds more than was counted.
        const auto attempt = static_cast<std::int64_t>(bytes.size() - done);
        if (end) end->Outgoing() += attempt;
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // Takes back what was not accepted: if 10 bytes are offered and 4 taken, 10 is added and 6
        // removed, leaving 4; a failed write removes all 10. errno must survive this line, as the
        // checks below read it.
        if (end) end->Outgoing() -= attempt - (n > 0 ? n : 0);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            // The five seconds apply to each wait, not to the whole message. When this throws, the
            // first `done` bytes have already been written.
            if (::poll(&p, 1, 5000) <= 0) throw SerialError("write: the line takes no more bytes");
            continue;
        }
        throw SerialError("write: " + Reason());
    }
}

// Reads until the line is empty, so the descriptor must be non-blocking or the last read would
// wait. Bytes and a hang-up can come back from the same call; the caller should use the bytes
// before acting on `hungUp`.
std::vector<std::uint8_t> ReadAvailable(int fd, bool* hungUp) {
    std::vector<std::uint8_t> out;
    if (hungUp) *hungUp = false;
    std::uint8_t buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.insert(out.end(), buffer, buffer + n);
            continue;
        }
        if (n == 0) {
            if (hungUp) *hungUp = true;
            break;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        if (errno == EIO) {  // the other end of a pseudo-terminal closed
            if (hungUp) *hungUp = true;
            break;
        }
        throw SerialError("read: " + Reason());
    }
    // Counted after reading, so in between the pair looks busy rather than settled too early.
    if (!out.empty())
        if (const auto end = FindPairEnd(fd)) CountRead(*end, out.size());
    return out;
}

PtyPair OpenPtyPair() {
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) throw SerialError("openpty: " + Reason());
    // Ownership is taken at once, so the descriptors are closed if a step below throws.
    PtyPair pair{fs::UniqueFd(master), fs::UniqueFd(slave), name};
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    // Raw mode matters here, not the rate: without it the terminal layer would echo and translate
    // bytes.
    ConfigureRaw(master, 9600);
    ConfigureRaw(slave, 9600);
    SetNonBlocking(master);
    SetNonBlocking(slave);
    bool isMaster = false;
    if (const auto number = PairNumber(master, &isMaster); number && isMaster) {
        {
            // A number is reused once its pair is closed: the new pair starts from nothing.
            std::lock_guard lock(pairsMutex);
            Pairs()[*number] = std::make_shared<PairCount>();
        }
        // Set after the pair is in the map, so look-ups start only once there is something to
        // find.
        counting = true;
        rpc::SetSettledProbe(&SettledProbe);
    }
    return pair;
}

// True vouches that nothing is under way on any of the lines. False may also mean that it cannot
// be known: no lines given, a real serial port, or a pair not counted here.
bool LinesSettled(std::span<const int> fds) {
    if (fds.empty()) return false;
    for (int fd : fds) {
        const auto end = FindPairEnd(fd);
        if (!end) return false;
        const PairCount& count = *end->count;
        // Both directions must be empty, whichever end was passed in, since an unread answer is as
        // much under way as an unread request.
        if (!count.nearOpenedHere || count.untrusted || count.toSlave != 0 || count.toMaster != 0)
            return false;
    }
    return true;
}

}  // namespace qor::serial
