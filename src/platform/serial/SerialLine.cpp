// termios serial lines and pseudo-terminal pairs.
#include "platform/serial/SerialLine.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qor::serial {

namespace {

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

std::string Reason() { return std::strerror(errno); }

void SetNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) throw SerialError("fcntl: " + Reason());
}

}  // namespace

void ConfigureRaw(int fd, int baudRate) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) throw SerialError("tcgetattr: " + Reason());
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD | CSTOPB | HUPCL;
    tio.c_cflag &= ~static_cast<tcflag_t>(PARENB | CRTSCTS);
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 1;  // with O_NONBLOCK an empty line reads as EAGAIN, and 0 means hang-up
    tio.c_cc[VTIME] = 0;
    const speed_t speed = SpeedOf(baudRate);
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) throw SerialError("tcsetattr: " + Reason());
}

fs::UniqueFd OpenSerialPort(const std::filesystem::path& device, int baudRate) {
    (void)SpeedOf(baudRate);
    fs::UniqueFd fd(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) throw SerialError(device.string() + ": " + Reason());
    if (!::isatty(fd.Get())) throw SerialError(device.string() + ": not a serial line");
    ConfigureRaw(fd.Get(), baudRate);
    return fd;
}

void WriteAll(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 5000) <= 0) throw SerialError("write: the line takes no more bytes");
            continue;
        }
        throw SerialError("write: " + Reason());
    }
}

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
    return out;
}

PtyPair OpenPtyPair() {
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) throw SerialError("openpty: " + Reason());
    PtyPair pair{fs::UniqueFd(master), fs::UniqueFd(slave), name};
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    ConfigureRaw(master, 9600);
    ConfigureRaw(slave, 9600);
    SetNonBlocking(master);
    SetNonBlocking(slave);
    return pair;
}

}  // namespace qor::serial
