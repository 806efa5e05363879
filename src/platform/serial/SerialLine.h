// Serial lines through POSIX termios: a port opened raw (8 data bits, no parity, two stop bits, no flow
// control, non-blocking) at a given baud rate, and pseudo-terminal pairs that tests use as lines with a
// panel stand-in on the far end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/fs/UniqueFd.h"

namespace qor::serial {

class SerialError : public std::runtime_error {
  public:
    explicit SerialError(const std::string& what) : std::runtime_error(what) {}
};

// Opens `device` raw and non-blocking at `baudRate`; throws SerialError (with the system's reason) when
// the device cannot be opened or the rate is not one termios knows.
fs::UniqueFd OpenSerialPort(const std::filesystem::path& device, int baudRate);

// Puts an open terminal into raw mode at `baudRate` (pseudo-terminals accept any rate).
void ConfigureRaw(int fd, int baudRate);

// Writes all of `bytes`, waiting for room when the line's buffer is full; throws SerialError on failure.
void WriteAll(int fd, std::span<const std::uint8_t> bytes);

// Reads what is there now (non-blocking); an empty result when nothing is. Throws SerialError on a
// failure other than "nothing to read"; a hung-up line gives an empty result and sets `hungUp`.
std::vector<std::uint8_t> ReadAvailable(int fd, bool* hungUp = nullptr);

struct PtyPair {
    fs::UniqueFd master;  // the far end (the panel stand-in)
    fs::UniqueFd slave;   // kept open so the line does not hang up while the near end reopens it
    std::filesystem::path slavePath;
};

// A raw pseudo-terminal pair, both ends non-blocking. From the first pair on, WriteAll and ReadAvailable
// count the bytes that go into and come out of each pair this process opened, so that a manual-clock
// event loop watching such a pair knows when nothing is left in flight (see LinesSettled).
// The counts hold only while every byte of such a pair is written and read through those two calls.
PtyPair OpenPtyPair();

// True when every one of `fds` is an end of a pair from OpenPtyPair whose near end this process opened
// with OpenSerialPort, and every byte written into those pairs, either way, has been read out at the far
// end. False when it cannot tell: another kind of fd, a pair only another program uses, or a pair where
// more was read than counted written.
bool LinesSettled(std::span<const int> fds);

}  // namespace qor::serial
