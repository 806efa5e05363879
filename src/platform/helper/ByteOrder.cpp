/*
 * Reads and writes integers with the high byte first, whatever the order of the host. Values go
 * into a fixed buffer at an offset, onto the end of a growing vector, or through a writer and a
 * reader that each keep a running position. The fixed buffer functions and the writer report
 * failure by throwing HelperError, while the reader returns false and stays where it was. Apart
 * from the in-place swaps, bytes are made by shifting, so neither host order nor alignment
 * matters.
 */
#include "platform/helper/ByteOrder.h"

#include <algorithm>
#include <bit>
#include <ostream>
#include <string>

#include "platform/helper/HelperError.h"

namespace qor::helper {

// On a little-endian host 0x11223344 becomes 0x44332211, whose bytes then lie in memory as 11 22
// 33 44. A second call restores the value; a big-endian host changes nothing.
void LongToMot(std::uint32_t& value) {
    if constexpr (std::endian::native == std::endian::little) {
        value = ((value & 0x000000FFu) << 24) | ((value & 0x0000FF00u) << 8) | ((value & 0x00FF0000u) >> 8) |
                ((value & 0xFF000000u) >> 24);
    }
}

void WordToMot(std::uint16_t& value) {
    if constexpr (std::endian::native == std::endian::little) {
        // The shifts work on a promoted int, and the cast drops the bits that moved above the
        // lowest 16.
        value = static_cast<std::uint16_t>((value << 8) | (value >> 8));
    }
}

void ReverseByteOrder(void* data, std::size_t size) {
    auto* bytes = static_cast<std::uint8_t*>(data);
    std::reverse(bytes, bytes + size);
}

// Adding 1 and clearing the lowest bit rounds up to an even size: 5 becomes 6, and 6 stays 6.
std::uint64_t SetToWORDBoundary(std::uint64_t size) { return (size + 1) & ~std::uint64_t{1}; }

// Rounds up to a multiple of 4 in the same way: 5 becomes 8, and 8 stays 8.
std::uint64_t SetToDWORDBoundary(std::uint64_t size) { return (size + 3) & ~std::uint64_t{3}; }

namespace {

void CheckRange(std::size_t bufferSize, std::size_t offset, std::size_t width) {
    // Written as a subtraction because offset + width could wrap round for a huge offset; the
    // first test keeps the subtraction itself from wrapping.
    if (offset > bufferSize || bufferSize - offset < width) {
        throw HelperError("a " + std::to_string(width * 8) + "-bit value at offset " +
                          std::to_string(offset) + " does not fit in a buffer of " +
                          std::to_string(bufferSize) + " bytes");
    }
}

}  // namespace

void PutU16BE(std::span<std::uint8_t> buffer, std::size_t offset, std::uint16_t value) {
    // Checked before the first byte is stored, so a refused write leaves the buffer as it was.
    CheckRange(buffer.size(), offset, 2);
    buffer[offset] = static_cast<std::uint8_t>(value >> 8);
    buffer[offset + 1] = static_cast<std::uint8_t>(value);
}

void PutU32BE(std::span<std::uint8_t> buffer, std::size_t offset, std::uint32_t value) {
    CheckRange(buffer.size(), offset, 4);
    for (int i = 0; i < 4; ++i) {
        // The shift runs 24, 16, 8, 0, so the highest byte lands at the lowest offset.
        buffer[offset + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
}

std::uint16_t GetU16BE(std::span<const std::uint8_t> buffer, std::size_t offset) {
    CheckRange(buffer.size(), offset, 2);
    return static_cast<std::uint16_t>((buffer[offset] << 8) | buffer[offset + 1]);
}

std::uint32_t GetU32BE(std::span<const std::uint8_t> buffer, std::size_t offset) {
    CheckRange(buffer.size(), offset, 4);
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        value = (value << 8) | buffer[offset + i];
    }
    return value;
}

void AppendU16BE(std::vector<std::uint8_t>& buffer, std::uint16_t value) {
    buffer.push_back(static_cast<std::uint8_t>(value >> 8));
    buffer.push_back(static_cast<std::uint8_t>(value));
}

void AppendU32BE(std::vector<std::uint8_t>& buffer, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        buffer.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void BigEndianWriter::Put(const std::uint8_t* bytes, std::size_t count) {
    // An empty span may carry a null pointer; returning here also means that writing nothing never
    // throws, even on a stream that has already failed.
    if (count == 0) {
        return;
    }
    out_.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(count));
    // written_ grows only after this test, so the message names the offset at which the failed
    // write began.
    if (!out_) {
        throw HelperError("write of " + std::to_string(count) + " bytes failed at offset " +
                          std::to_string(written_));
    }
    written_ += count;
}

void BigEndianWriter::WriteU8(std::uint8_t value) { Put(&value, 1); }

void BigEndianWriter::WriteU16(std::uint16_t value) {
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    Put(bytes, 2);
}

void BigEndianWriter::WriteU32(std::uint32_t value) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value >> 24),
                                   static_cast<std::uint8_t>(value >> 16),
                                   static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    Put(bytes, 4);
}

void BigEndianWriter::WriteBytes(std::span<const std::uint8_t> bytes) { Put(bytes.data(), bytes.size()); }

void BigEndianWriter::WriteZeros(std::size_t count) {
    static constexpr std::uint8_t kZeros[256] = {};
    // Goes out in blocks of at most 256 bytes: 600 zeros are written as 256, 256 and 88.
    while (count > 0) {
        const std::size_t chunk = std::min(count, sizeof kZeros);
        Put(kZeros, chunk);
        count -= chunk;
    }
}

void BigEndianWriter::AlignTo(std::size_t alignment) {
    // Alignment is measured on written_, not on the stream's own position. With 10 bytes written
    // and an alignment of 4, 2 zeros follow. The first test also keeps an alignment of 0 from
    // dividing by zero.
    if (alignment > 1 && written_ % alignment != 0) {
        WriteZeros(alignment - written_ % alignment);
    }
}

bool BigEndianReader::ReadU8(std::uint8_t& value) {
    // As in the other reads, the length is tested before anything changes, so on false both
    // `value` and the position are untouched.
    if (Remaining() < 1) {
        return false;
    }
    value = data_[pos_++];
    return true;
}

bool BigEndianReader::ReadU16(std::uint16_t& value) {
    if (Remaining() < 2) {
        return false;
    }
    value = static_cast<std::uint16_t>((data_[pos_] << 8) | data_[pos_ + 1]);
    pos_ += 2;
    return true;
}

bool BigEndianReader::ReadU32(std::uint32_t& value) {
    if (Remaining() < 4) {
        return false;
    }
    value = 0;
    for (int i = 0; i < 4; ++i) {
        value = (value << 8) | data_[pos_ + i];
    }
    pos_ += 4;
    return true;
}

bool BigEndianReader::ReadBytes(std::size_t count, std::span<const std::uint8_t>& bytes) {
    if (Remaining() < count) {
        return false;
    }
    // The result is a view into the reader's data, not a copy, and is valid only as long as those
    // bytes are.
    bytes = data_.subspan(pos_, count);
    pos_ += count;
    return true;
}

bool BigEndianReader::Skip(std::size_t count) {
    // Comparing with what remains, rather than adding count to pos_, keeps a huge count from
    // wrapping past the end.
    if (Remaining() < count) {
        return false;
    }
    pos_ += count;
    return true;
}

}  // namespace qor::helper
