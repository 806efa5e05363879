// The TLV codec of the panel network protocol.
#include "servers/nlp/NlpTlv.h"

#include <algorithm>

namespace qor::nlp {

// Encodes and decodes single TLVs in memory, with the header layout chosen by a form character.
// Writing goes from Reset and the Add methods, which fill type and value, to AppendToVariant,
// WriteToStream or ToBytes, which have BuildHeader check the limits and build the header afresh.
// Reading goes the other way: ReadFromStream hands its position to ReadFromVariant, which takes
// the form from the first byte and copies the value out. Both directions share the same form, type
// and value fields, so a read replaces whatever was being built.
std::size_t HeaderLengthOfForm(char form) {
    switch (form) {
        case 'A':
            return 2;
        case 'B':
        case 'C':
            return 3;
        case 'D':
            return 4;
        default:
            return 1;
    }
}

// Form 'B' is marked by two bits only, so bit 0x20 belongs to its type and both 0x80 and 0xA0 lead
// to it: 0xA5 is 'B' with type 37, 0xC1 is 'C', 0x05 is 'A'. Zero is tested first because it would
// otherwise fall through to 'A', whose types start at 1.
char FormOfFirstByte(std::uint8_t first) {
    if (first == 0) return '0';
    switch (first & 0xE0) {
        case 0x80:
        case 0xA0:
            return 'B';
        case 0xC0:
            return 'C';
        case 0xE0:
            return 'D';
        default:
            return 'A';
    }
}

bool FormCanHold(char form, unsigned type, std::size_t length) {
    switch (form) {
        case 'A':
            // Type 0 would put 0x00 in front, which a reader takes for the empty layer; a type
            // above 127 would set the top bit and announce another form.
            return type >= 1 && type <= 127 && length <= 0xFF;
        case 'B':
            return type <= 63 && length <= 0xFFFF;
        case 'C':
            return type <= 8191 && length <= 0xFF;
        case 'D':
            return type <= 8191 && length <= 0xFFFF;
        default:
            return true;  // the empty layer carries nothing
    }
}

void TNLPTLV::Reset(char form, unsigned type) {
    form_ = form;
    type_ = type;
    value_.clear();
    valuePosition_ = 0;
    headerLength_ = 0;
}

void TNLPTLV::BuildHeader() {
    const std::size_t length = value_.size();
    if (!FormCanHold(form_, type_, length)) {
        throw NlpError("TLV form " + std::string(1, form_) + " cannot hold type " + std::to_string(type_) +
                       " with " + std::to_string(length) + " value bytes");
    }
    const auto hi = [](unsigned v) { return static_cast<std::uint8_t>((v >> 8) & 0xFF); };
    const auto lo = [](unsigned v) { return static_cast<std::uint8_t>(v & 0xFF); };
    const unsigned len = static_cast<unsigned>(length);
    switch (form_) {
        case 'A':
            header_ = {lo(type_), lo(len)};
            headerLength_ = 2;
            break;
        case 'B':
            header_ = {static_cast<std::uint8_t>(0x80 | type_), hi(len), lo(len)};
            headerLength_ = 3;
            break;
        case 'C':
            // The check above keeps the type within 13 bits, so its high byte is at most 0x1F and
            // leaves the form bits alone. Type 300 with 5 value bytes gives C1 2C 05.
            header_ = {static_cast<std::uint8_t>(0xC0 | hi(type_)), lo(type_), lo(len)};
            headerLength_ = 3;
            break;
        case 'D':
            header_ = {static_cast<std::uint8_t>(0xE0 | hi(type_)), lo(type_), hi(len), lo(len)};
            headerLength_ = 4;
            break;
        default:
            header_ = {0};
            headerLength_ = 1;
            break;
    }
    // The header was just rebuilt from the plain fields, so repeated calls do not XOR it twice.
    if (keyOn_) {
        for (std::size_t i = 0; i < headerLength_; ++i) header_[i] ^= key_[i];
    }
}

void TNLPTLV::SetKey(std::span<const std::uint8_t> key) {
    // Clearing first leaves nothing of a longer earlier key behind. Missing bytes of a short key
    // stay zero, and XOR with zero changes nothing.
    key_.fill(0);
    std::copy_n(key.begin(), std::min<std::size_t>(key.size(), 8), key_.begin());
    keyOn_ = true;
}

void TNLPTLV::AppendToVariant(std::vector<std::uint8_t>& array, std::size_t& index) {
    BuildHeader();
    const std::size_t needed = headerLength_ + (headerLength_ > 1 ? value_.size() : 0);
    // The index is tested before the subtraction, which would wrap around for an index past the
    // end. The throw comes before the first write, so array and index are then unchanged.
    if (index > array.size() || array.size() - index < needed) throw NlpError("TLV does not fit the array");
    for (std::size_t i = 0; i < headerLength_; ++i) array[index++] = header_[i];
    if (headerLength_ > 1) {
        for (std::uint8_t b : value_) array[index++] = b;
    }
}

NLP_TLV_ReturnCode TNLPTLV::ReadFromVariant(std::span<const std::uint8_t> array, std::size_t& index) {
    form_ = '0';
    type_ = 0;
    headerLength_ = 0;
    value_.clear();
    valuePosition_ = 0;
    if (index >= array.size()) return rcFailure;
    const std::uint8_t b = array[index];
    if (b == 0) {
        ++index;
        return rcSuccess;
    }
    const char form = FormOfFirstByte(b);
    const std::size_t headerLength = HeaderLengthOfForm(form);
    // The whole header must be there before the bytes behind the first one are read below.
    const bool fits = array.size() - index >= headerLength;
    std::size_t length = 0;
    if (fits) {
        form_ = form;
        switch (form) {
            case 'B':
                type_ = b & 0x3F;
                // The length is big-endian: 82 01 04 is type 2 with 1 * 256 + 4 = 260 value bytes.
                length = array[index + 1] * 256u + array[index + 2];
                break;
            case 'C':
                type_ = (b & 0x1Fu) * 256u + array[index + 1];
                length = array[index + 2];
                break;
            case 'D':
                type_ = (b & 0x1Fu) * 256u + array[index + 1];
                length = array[index + 2] * 256u + array[index + 3];
                break;
            default:
                type_ = b;
                length = array[index + 1];
                break;
        }
    }
    // A cut-off header moves the index to the end of the array. A cut-off value leaves it just
    // behind the header, with form and type set and the value empty.
    index = std::min(index + headerLength, array.size());
    if (!fits || array.size() - index < length) return rcFailure;
    value_.assign(array.begin() + static_cast<std::ptrdiff_t>(index),
                  array.begin() + static_cast<std::ptrdiff_t>(index + length));
    index += length;
    return rcSuccess;
}

void TNLPTLV::WriteToStream(std::vector<std::uint8_t>& out) {
    BuildHeader();
    out.insert(out.end(), header_.begin(), header_.begin() + static_cast<std::ptrdiff_t>(headerLength_));
    out.insert(out.end(), value_.begin(), value_.end());
}

NLP_TLV_ReturnCode TNLPTLV::ReadFromStream(ByteStream& stream) {
    form_ = '0';
    type_ = 0;
    headerLength_ = 0;
    value_.clear();
    valuePosition_ = 0;
    // The end of the stream reads like an empty layer: success with form '0'. A caller that must
    // tell the two apart has to ask AtEnd first.
    if (stream.AtEnd()) return rcSuccess;
    std::size_t index = stream.position;
    const NLP_TLV_ReturnCode rc = ReadFromVariant(stream.data, index);
    stream.position = index;
    return rc;
}

bool TNLPTLV::ReadWordAndByte(std::uint16_t& word, std::uint8_t& byte) {
    // SetValuePosition takes any number, so the first test guards the unsigned subtraction. On
    // false the outputs and the position stay as they were.
    if (valuePosition_ > value_.size() || value_.size() - valuePosition_ < 3) return false;
    word = static_cast<std::uint16_t>(value_[valuePosition_] << 8 | value_[valuePosition_ + 1]);
    byte = value_[valuePosition_ + 2];
    valuePosition_ += 3;
    return true;
}

void TNLPTLV::AddWordAndByte(std::uint16_t w, std::uint8_t b) {
    value_.push_back(static_cast<std::uint8_t>(w >> 8));
    value_.push_back(static_cast<std::uint8_t>(w & 0xFF));
    value_.push_back(b);
}

std::vector<std::uint8_t> TNLPTLV::ToBytes() {
    std::vector<std::uint8_t> out;
    out.reserve(TotalSize());
    WriteToStream(out);
    if (HeaderLengthOfForm(form_) == 1) out.resize(1);
    return out;
}

}  // namespace qor::nlp
