// Byte order and alignment of panel data.
//
// Every multi-byte value that goes to a panel is big-endian (most significant byte first). New code
// writes through BigEndianWriter (a stream) or PutU16BE/PutU32BE (a buffer); both check every write, so a
// failing device or a too-small buffer is an error and never a silently short image. LongToMot and
// WordToMot keep the in-place conversion that older builders are written around: after the call the
// value's bytes in memory are in big-endian order, whatever the host.
//
// BigEndianReader is the counterpart for decoders of outside bytes: it never reads past the end, and a
// read that does not fit fails without moving.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <vector>

namespace qor::helper {

// In place: the value's memory representation becomes big-endian.
void LongToMot(std::uint32_t& value);
void WordToMot(std::uint16_t& value);

// Reverses the order of `size` bytes at `data` (a value of any width).
void ReverseByteOrder(void* data, std::size_t size);

// A size rounded up to a multiple of 2 / 4.
std::uint64_t SetToWORDBoundary(std::uint64_t size);
std::uint64_t SetToDWORDBoundary(std::uint64_t size);

// Checked stores into a buffer; throw HelperError when the value does not fit at `offset`.
void PutU16BE(std::span<std::uint8_t> buffer, std::size_t offset, std::uint16_t value);
void PutU32BE(std::span<std::uint8_t> buffer, std::size_t offset, std::uint32_t value);
std::uint16_t GetU16BE(std::span<const std::uint8_t> buffer, std::size_t offset);  // throws likewise
std::uint32_t GetU32BE(std::span<const std::uint8_t> buffer, std::size_t offset);

// Appends to a growing buffer.
void AppendU16BE(std::vector<std::uint8_t>& buffer, std::uint16_t value);
void AppendU32BE(std::vector<std::uint8_t>& buffer, std::uint32_t value);

// Writes big-endian values to a stream. Every write is checked: when the stream reports a failure the
// writer throws HelperError naming the byte offset at which it failed.
class BigEndianWriter {
  public:
    explicit BigEndianWriter(std::ostream& out) : out_(out) {}

    void WriteU8(std::uint8_t value);
    void WriteU16(std::uint16_t value);
    void WriteU32(std::uint32_t value);
    void WriteBytes(std::span<const std::uint8_t> bytes);
    void WriteZeros(std::size_t count);
    // Pads with zero bytes until BytesWritten() is a multiple of `alignment` (1, 2 or 4 in practice).
    void AlignTo(std::size_t alignment);

    std::uint64_t BytesWritten() const { return written_; }

  private:
    void Put(const std::uint8_t* bytes, std::size_t count);

    std::ostream& out_;
    std::uint64_t written_ = 0;
};

// Reads big-endian values from bytes of unknown origin.
class BigEndianReader {
  public:
    explicit BigEndianReader(std::span<const std::uint8_t> data) : data_(data) {}

    bool ReadU8(std::uint8_t& value);
    bool ReadU16(std::uint16_t& value);
    bool ReadU32(std::uint32_t& value);
    // `bytes` views the next `count` bytes of the input (no copy).
    bool ReadBytes(std::size_t count, std::span<const std::uint8_t>& bytes);
    bool Skip(std::size_t count);

    std::size_t Position() const { return pos_; }
    std::size_t Remaining() const { return data_.size() - pos_; }
    bool AtEnd() const { return pos_ == data_.size(); }

  private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

}  // namespace qor::helper
