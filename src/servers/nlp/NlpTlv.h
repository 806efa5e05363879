// One TLV of the panel network protocol (type, length, value) in its four header forms, and the
// one-byte empty layer. Every protocol layer and every application record is one of these.
//
//   form  header bytes                              type      length
//   'A'   [type][len]                               1..127    0..255
//   'B'   [0x80|type][len hi][len lo]               0..63     0..65535
//   'C'   [0xC0|type hi][type lo][len]              0..8191   0..255
//   'D'   [0xE0|type hi][type lo][len hi][len lo]   0..8191   0..65535
//   '0'   [0x00]                                    the empty layer, no value
//
// A reader tells the form from the top three bits of the first byte. The writer refuses (NlpError) a
// type or a length its form cannot hold: a masked field would read back as another TLV.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace qor::nlp {

class NlpError : public std::runtime_error {
  public:
    explicit NlpError(const std::string& what) : std::runtime_error(what) {}
};

enum NLP_TLV_ReturnCode : std::uint8_t { rcSuccess = 0, rcFailure = 1 };

// A read position over bytes that came from outside; reads never pass the end.
struct ByteStream {
    std::span<const std::uint8_t> data;
    std::size_t position = 0;

    bool AtEnd() const { return position >= data.size(); }
    std::size_t Remaining() const { return AtEnd() ? 0 : data.size() - position; }
};

// The header length of a form ('A' 2, 'B' 3, 'C' 3, 'D' 4, anything else 1).
std::size_t HeaderLengthOfForm(char form);
// The form a first header byte announces.
char FormOfFirstByte(std::uint8_t first);
// Whether `form` can carry `type` with a value of `length` bytes.
bool FormCanHold(char form, unsigned type, std::size_t length);

class TNLPTLV {
  public:
    TNLPTLV() = default;
    TNLPTLV(char form, unsigned type) { Reset(form, type); }

    // Form and type set, value emptied; the key stays as it was.
    void Reset(char form, unsigned type);

    char Form() const { return form_; }
    unsigned Type() const { return type_; }

    // Fills the header from form, type and value size; XORed with the key when the key is on.
    // Throws NlpError when the form cannot hold the type or the length.
    void BuildHeader();
    std::span<const std::uint8_t> Header() const { return {header_.data(), headerLength_}; }

    std::size_t TotalSize() const { return HeaderLengthOfForm(form_) + value_.size(); }
    std::size_t ValueSize() const { return value_.size(); }
    const std::vector<std::uint8_t>& Value() const { return value_; }
    std::vector<std::uint8_t>& MutableValue() { return value_; }

    void SetKey(std::span<const std::uint8_t> key);  // up to 8 bytes, switches the key on
    void SetKeyOn(bool on) { keyOn_ = on; }
    bool KeyOn() const { return keyOn_; }

    // Header, then (for a real TLV) the value, at array[index...]; index advances. Throws NlpError when
    // the array is too small or the form cannot hold the TLV.
    void AppendToVariant(std::vector<std::uint8_t>& array, std::size_t& index);
    // Decodes one TLV at array[index]; index advances as far as the header reached even on failure.
    NLP_TLV_ReturnCode ReadFromVariant(std::span<const std::uint8_t> array, std::size_t& index);

    void WriteToStream(std::vector<std::uint8_t>& out);
    NLP_TLV_ReturnCode ReadFromStream(ByteStream& stream);

    // Reads from the value's own read position (set to 0 by every successful read).
    bool ReadWordAndByte(std::uint16_t& word, std::uint8_t& byte);
    std::size_t ValuePosition() const { return valuePosition_; }
    void SetValuePosition(std::size_t position) { valuePosition_ = position; }

    void AddByte(std::uint8_t b) { value_.push_back(b); }
    void AddWordAndByte(std::uint16_t w, std::uint8_t b);
    void AddBytes(std::span<const std::uint8_t> bytes) {
        value_.insert(value_.end(), bytes.begin(), bytes.end());
    }

    // Header and value as one byte array of exactly TotalSize() bytes.
    std::vector<std::uint8_t> ToBytes();

  private:
    char form_ = '0';
    unsigned type_ = 0;
    std::vector<std::uint8_t> value_;
    std::size_t valuePosition_ = 0;
    std::array<std::uint8_t, 4> header_{};
    std::size_t headerLength_ = 0;
    std::array<std::uint8_t, 8> key_{};
    bool keyOn_ = false;
};

}  // namespace qor::nlp
