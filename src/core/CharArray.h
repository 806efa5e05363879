// A growable array of bytes for panel data. The buffer grows in steps of 256 bytes, new space is zero,
// and there is always at least one spare byte beyond Count.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace qor::core {

class T_CharArray {
  public:
    static constexpr std::int32_t kGrowStep = 256;

    T_CharArray();
    virtual ~T_CharArray() = default;
    T_CharArray(const T_CharArray&) = default;
    T_CharArray& operator=(const T_CharArray&) = default;

    std::int32_t Count() const { return count_; }
    std::int32_t Capacity() const { return static_cast<std::int32_t>(buffer_.size()); }
    // The bytes held (Count of them).
    const std::uint8_t* Data() const { return buffer_.data(); }

    // Back to a fresh, zeroed buffer of 256 bytes (nothing happens when already empty).
    void Clear();
    // Stores b after the last byte; returns the index written.
    std::int32_t Append(std::uint8_t b);
    // Stores b at index, growing the array (zeros in between) when index is at or past Count; returns
    // index. A negative index raises EGeneralTavError "Array access fault." (number 901).
    std::int32_t SetAt(std::uint8_t b, std::int32_t index);
    // The byte at index; 0 outside 0..Count - 1.
    std::uint8_t GetAt(std::int32_t index) const;
    // The bytes as a text, one character per byte.
    void AsText(std::string& text) const;
    // Appends every byte of source; a null source appends the single byte 105.
    void AppendArray(const T_CharArray* source);
    void Assign(const T_CharArray* source);
    void AppendBytes(const std::uint8_t* data, std::int32_t len);
    // Writes the bytes; returns Count.
    std::int32_t WriteToStream(std::ostream& stream) const;

  private:
    // Makes the capacity greater than `index` in steps of 256.
    void GrowBeyond(std::int32_t index);

    std::int32_t count_ = 0;
    std::vector<std::uint8_t> buffer_;
};

}  // namespace qor::core
