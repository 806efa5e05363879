// The byte stream a CPU image is built in.
#include "paneldb/cpuimage/SectionStream.h"

#include <algorithm>

namespace qor::paneldb {

// Puts bytes and runs of zeros at the stream's position, growing the vector first when the write
// ends past its size. Each path leaves the position just after what it wrote, so successive writes
// follow on without a seek.
void TSectionStream::WriteBytes(std::span<const std::uint8_t> bytes) {
    if (position_ == bytes_.size()) {
        // Appended: no zeros written first only to be overwritten.
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        position_ = bytes_.size();
        return;
    }
    const std::size_t end = position_ + bytes.size();
    if (end > bytes_.size()) bytes_.resize(end, 0);
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(position_));
    position_ = end;
}

void TSectionStream::WriteBytesAt(std::uint32_t value, int count) {
    std::uint8_t b[4];
    // Takes the highest of the `count` bytes first: 0x1234 with count 2 shifts by 8, then 0,
    // giving 0x12, 0x34. `count` must not exceed 4, the size of `b`.
    for (int i = 0; i < count; ++i) b[i] = static_cast<std::uint8_t>(value >> (8 * (count - 1 - i)));
    WriteBytes(std::span(b, static_cast<std::size_t>(count)));
}

void TSectionStream::WriteZeros(std::size_t count) {
    const std::size_t end = position_ + count;
    if (end > bytes_.size()) bytes_.resize(end, 0);
    // The resize zeroes only the bytes it adds, so older bytes under the range need this fill.
    std::fill(bytes_.begin() + static_cast<std::ptrdiff_t>(position_),
              bytes_.begin() + static_cast<std::ptrdiff_t>(end), std::uint8_t{0});
    position_ = end;
}

}  // namespace qor::paneldb
