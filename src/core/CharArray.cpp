/*
 * Keeps a growing byte array in a zero-filled buffer that is larger than the count of bytes in
 * use. Append and SetAt enlarge it through GrowBeyond before storing, and the other appending
 * methods go through Append. Both keep at least one byte free beyond the count.
 */
#include "core/CharArray.h"

#include "core/ProgramException.h"

namespace qor::core {

T_CharArray::T_CharArray() : buffer_(kGrowStep, 0) {}

void T_CharArray::Clear() {
    if (count_ == 0) return;
    buffer_.assign(kGrowStep, 0);
    count_ = 0;
}

// Adds at least one step, then more until the index lies inside the buffer. The new bytes are
// zero, so a gap left by SetAt reads as zeros.
void T_CharArray::GrowBeyond(std::int32_t index) {
    std::int64_t capacity = static_cast<std::int64_t>(buffer_.size()) + kGrowStep;
    while (capacity <= index) capacity += kGrowStep;
    buffer_.resize(static_cast<std::size_t>(capacity), 0);
}

std::int32_t T_CharArray::Append(std::uint8_t b) {
    // Growing one byte early preserves the spare byte after the new count.
    if (count_ + 1 >= Capacity()) GrowBeyond(count_ + 1);
    buffer_[static_cast<std::size_t>(count_)] = b;
    return count_++;
}

std::int32_t T_CharArray::SetAt(std::uint8_t b, std::int32_t index) {
    if (index < 0) {
        throw EGeneralTavError("Array access fault.", "T_CharArray", 901, EGeneralTavError::kLogAndShow);
    }
    if (index >= count_) {
        // The spare byte beyond Count is kept, as Append keeps it.
        if (index + 1 >= Capacity()) GrowBeyond(index + 1);
        count_ = index + 1;
    }
    buffer_[static_cast<std::size_t>(index)] = b;
    return index;
}

// Out-of-range reads give 0, indistinguishable from a stored zero, whereas SetAt raises an error
// for a negative index.
std::uint8_t T_CharArray::GetAt(std::int32_t index) const {
    if (index < 0 || index >= count_) return 0;
    return buffer_[static_cast<std::size_t>(index)];
}

void T_CharArray::AsText(std::string& text) const {
    // The explicit length keeps zero bytes inside the text.
    text.assign(reinterpret_cast<const char*>(buffer_.data()), static_cast<std::size_t>(count_));
}

void T_CharArray::AppendArray(const T_CharArray* source) {
    if (source == nullptr) {
        Append(105);
        return;
    }
    // Copied first: a source that is this array keeps its length while it is appended.
    const std::vector<std::uint8_t> bytes(source->buffer_.begin(), source->buffer_.begin() + source->count_);
    for (std::uint8_t b : bytes) Append(b);
}

void T_CharArray::Assign(const T_CharArray* source) {
    // Without this test, Clear would empty the source before it is copied.
    if (source == this) return;
    Clear();
    AppendArray(source);
}

void T_CharArray::AppendBytes(const std::uint8_t* data, std::int32_t len) {
    if (data == nullptr || len <= 0) return;
    for (std::int32_t i = 0; i < len; ++i) Append(data[i]);
}

std::int32_t T_CharArray::WriteToStream(std::ostream& stream) const {
    for (std::int32_t i = 0; i < count_; ++i)
        stream.put(static_cast<char>(buffer_[static_cast<std::size_t>(i)]));
    return count_;
}

}  // namespace qor::core
