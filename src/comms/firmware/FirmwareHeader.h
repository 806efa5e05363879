// The header of a module firmware file (application or boot loader code): a CRC over the rest of the
// file, a format mark, the header's length, the module family, data type, version, load address, ranks,
// markets and the compatibility limits the firmware sets. Integers are little-endian; a text field is
// read up to its first zero byte. Every length and count is checked against the file before it is used.
//
//   0 CRC(2)  2 mark(26)  28 header length(2)  30 byte  31 text(30)  61 text(14)  75 association(6)
//   81 data type(2)  83 version(6)  89 base address(4)  93 word  95 recommended(4)  99 compatible(4)
//   103 market key(2)  105 three words  111 block count(2)  113 blocks of 19 bytes, then the data.
//   Block: association(6) data type(2) version(6) limiter(1) two words.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qor::comms {

inline constexpr std::string_view kFormatMark = "Nil credam et omnia cavebo";
inline constexpr std::size_t kFixedHeaderSize = 113;
inline constexpr std::size_t kCompatBlockSize = 19;

struct TCompatBlock {
    std::string Association;
    std::int32_t DataType = 0;
    std::string Version;
    char Limiter = '=';
};

class TQorFileHeader {
  public:
    TQorFileHeader() { Clear(); }
    // True when `bytes` start with a whole header: the format mark (any letter case), blocks that fit,
    // and a header length that covers them and lies within the bytes. Otherwise false, header cleared.
    bool Read(std::span<const std::uint8_t> bytes);
    void Clear();
    void AddBlock(TCompatBlock block) { Blocks.push_back(std::move(block)); }
    void ClearBlocks() { Blocks.clear(); }
    static std::string TrimRight(std::string_view text, std::string_view chars);

    std::uint16_t Crc = 0;
    std::uint16_t HeaderLength = 0;
    std::string Text30, Text14;
    std::string Association;  // trailing blanks removed
    std::int32_t DataType = 0;
    std::string Version;  // six digits
    std::uint32_t BaseAddress = 0;
    std::uint32_t Recommended = 0;
    std::uint32_t CompatibleWith = 0;
    std::uint16_t MarketKey = 0;
    std::vector<TCompatBlock> Blocks;
};

// A loaded firmware file: its header (when present), whether the CRC holds, and the data without the
// header (the whole file when it has none).
// The longest firmware file taken: a module's code fills a few megabytes of its flash; a file many times
// that is no firmware and is refused before it is read.
inline constexpr std::uint64_t kMaxFirmwareBytes = 32ull << 20;

// "The MicroCode file NAME is N bytes long; a MicroCode file holds at most 33554432 bytes."
std::string FirmwareTooLargeText(const std::filesystem::path& file, std::uint64_t size);

class TQorMemoryStream {
  public:
    // False when the file does not exist, cannot be read or is longer than kMaxFirmwareBytes (flags
    // cleared, nothing kept; TooLarge() tells the last).
    bool LoadFile(const std::filesystem::path& file);
    bool TooLarge() const { return tooLarge_; }
    void LoadBytes(std::vector<std::uint8_t> bytes);

    const TQorFileHeader& Header() const { return header_; }
    bool HeaderPresent() const { return headerPresent_; }
    bool CrcCorrect() const { return crcCorrect_; }
    const std::vector<std::uint8_t>& Data() const { return data_; }

  private:
    TQorFileHeader header_;
    bool headerPresent_ = false;
    bool crcCorrect_ = false;
    bool tooLarge_ = false;
    std::vector<std::uint8_t> data_;
};

// The header check before a file is sent (shared by the serial and the network roads): the header
// length when the CRC holds, 0 for a file without a header; -1 after "CRC Error.  File may be corrupt!"
// (error box) for a bad CRC; -2, without a message, for a file that cannot be read (the caller names it).
int CheckFileHeader(const std::filesystem::path& file);

}  // namespace qor::comms
