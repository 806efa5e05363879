// The bytes of one CPU image while it is built: a stream with a position that section builders write
// through, big-endian for every multi-byte number. A write at the position overwrites what is there and
// extends the image past its end; a position past the end fills the gap with zeros at the next write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace qor::paneldb {

class TSectionStream {
  public:
    // A number is mostly appended: then written here, without a call.
    void WriteU8(std::uint8_t value) {
        if (position_ != bytes_.size()) return WriteBytes(std::span(&value, 1));
        bytes_.push_back(value);
        ++position_;
    }
    void WriteU16(std::uint16_t value) {
        if (position_ != bytes_.size()) return WriteBytesAt(value, 2);
        bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
        bytes_.push_back(static_cast<std::uint8_t>(value));
        position_ += 2;
    }
    void WriteU32(std::uint32_t value) {
        if (position_ != bytes_.size()) return WriteBytesAt(value, 4);
        const std::size_t at = bytes_.size();
        bytes_.resize(at + 4);
        bytes_[at] = static_cast<std::uint8_t>(value >> 24);
        bytes_[at + 1] = static_cast<std::uint8_t>(value >> 16);
        bytes_[at + 2] = static_cast<std::uint8_t>(value >> 8);
        bytes_[at + 3] = static_cast<std::uint8_t>(value);
        position_ += 4;
    }
    void WriteBytes(std::span<const std::uint8_t> bytes);
    void WriteZeros(std::size_t count);

    // Room for `size` bytes in all, so a large section is not copied while it grows.
    void Reserve(std::size_t size) { bytes_.reserve(size); }
    // Empty again, its room kept for the next bytes.
    void Clear() {
        bytes_.clear();
        position_ = 0;
    }
    void Seek(std::size_t position) { position_ = position; }
    void SeekToEnd() { position_ = bytes_.size(); }
    std::size_t Position() const { return position_; }
    std::size_t Size() const { return bytes_.size(); }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
    // The bytes, moved out; the stream is empty after.
    std::vector<std::uint8_t> TakeBytes() {
        position_ = 0;
        return std::exchange(bytes_, {});
    }

  private:
    // The `count` low bytes of `value`, big-endian, at the position.
    void WriteBytesAt(std::uint32_t value, int count);

    std::vector<std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

}  // namespace qor::paneldb
