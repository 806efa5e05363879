// Reading and checking the header of a firmware file.
#include "comms/firmware/FirmwareHeader.h"

#include <cerrno>

#include "comms/ByteReads.h"
#include "platform/fs/FileOps.h"
#include "platform/fs/FsError.h"
#include "platform/helper/AsciiText.h"
#include "platform/helper/Crc16.h"
#include "platform/ui/Prompt.h"

namespace qor::comms {

namespace {

// A fixed-width text field up to its first zero byte.
std::string Text(std::span<const std::uint8_t> b, std::size_t at, std::size_t width) {
    std::string s;
    for (std::size_t i = at; i < at + width && b[i] != 0; ++i) s.push_back(static_cast<char>(b[i]));
    return s;
}

}  // namespace

// Read and LoadFile both start here, so nothing of an earlier file survives a refusal, and Read's
// AddBlock calls fill an empty list. The text fields become blanks of their full width, not empty
// strings.
void TQorFileHeader::Clear() {
    Crc = 0;
    HeaderLength = 0;
    Text30 = std::string(30, ' ');
    Text14 = std::string(14, ' ');
    Association = std::string(6, ' ');
    DataType = 0;
    Version = std::string(6, ' ');
    BaseAddress = Recommended = CompatibleWith = 0;
    MarketKey = 0;
    Blocks.clear();
}

std::string TQorFileHeader::TrimRight(std::string_view text, std::string_view chars) {
    std::size_t end = text.size();
    while (end > 0 && chars.find(text[end - 1]) != std::string_view::npos) --end;
    return std::string(text.substr(0, end));
}

bool TQorFileHeader::Read(std::span<const std::uint8_t> b) {
    Clear();
    // 28 bytes cover the CRC and the 26-byte mark, so the copy of the mark stays inside the data.
    if (b.size() < 28) return false;
    const std::string mark(b.begin() + 2, b.begin() + 28);
    if (!helper::EqualsNoCase(mark, kFormatMark)) return false;
    // The block count lies at 111 and 112, the last two of the 113 fixed bytes, so this size test
    // must come before it is read.
    if (b.size() < kFixedHeaderSize) return false;
    const std::size_t count = Le16(b, 111);
    // Two blocks end at 113 + 2 * 19 = 151.
    const std::size_t blocksEnd = kFixedHeaderSize + count * kCompatBlockSize;
    const std::size_t length = Le16(b, 28);
    // The header may be longer than its blocks, but not shorter. Fields are stored only after this
    // test, so a refused file leaves the header cleared, and LoadBytes can skip HeaderLength bytes
    // without passing the end.
    if (blocksEnd > b.size() || length < blocksEnd || length > b.size()) return false;
    Crc = Le16(b, 0);
    HeaderLength = static_cast<std::uint16_t>(length);
    Text30 = Text(b, 31, 30);
    Text14 = Text(b, 61, 14);
    Association = TrimRight(Text(b, 75, 6), " ");
    DataType = Le16(b, 81);
    Version = Text(b, 83, 6);
    BaseAddress = Le32(b, 89);
    Recommended = Le32(b, 95);
    CompatibleWith = Le32(b, 99);
    MarketKey = Le16(b, 103);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = kFixedHeaderSize + i * kCompatBlockSize;
        AddBlock({TrimRight(Text(b, at, 6), " "), Le16(b, at + 6), Text(b, at + 8, 6),
                  static_cast<char>(b[at + 14])});
    }
    return true;
}

void TQorMemoryStream::LoadBytes(std::vector<std::uint8_t> bytes) {
    headerPresent_ = header_.Read(bytes);
    // The sum runs over all bytes after the stored CRC, header included, and must be taken before
    // the bytes are moved away below.
    const std::uint16_t computed =
        bytes.size() > 2 ? helper::CalcCRC16ForArray(std::span(bytes).subspan(2)) : 0;
    // A file without a header counts as not correct, so callers have to ask HeaderPresent first to
    // tell the two cases apart.
    crcCorrect_ = headerPresent_ && header_.Crc == computed;
    if (headerPresent_)
        data_.assign(bytes.begin() + header_.HeaderLength, bytes.end());
    else
        data_ = std::move(bytes);
}

std::string FirmwareTooLargeText(const std::filesystem::path& file, std::uint64_t size) {
    return "The MicroCode file " + file.filename().string() + " is " + std::to_string(size) +
           " bytes long; a MicroCode file holds at most " + std::to_string(kMaxFirmwareBytes) + " bytes.";
}

bool TQorMemoryStream::LoadFile(const std::filesystem::path& file) {
    header_.Clear();
    headerPresent_ = crcCorrect_ = tooLarge_ = false;
    data_.clear();
    std::vector<std::uint8_t> bytes;
    try {
        bytes = fs::ReadFileBytes(file, kMaxFirmwareBytes);
    } catch (const fs::FsError& e) {
        // Only the size limit sets the flag; other file errors return false with it clear, and the
        // caller words its message by that.
        tooLarge_ = e.Errno() == EFBIG;
        return false;
    }
    LoadBytes(std::move(bytes));
    return true;
}

int CheckFileHeader(const std::filesystem::path& file) {
    TQorMemoryStream stream;
    if (!stream.LoadFile(file)) return -2;
    // A file without a header has no CRC to check and passes with 0; only a header with a wrong
    // CRC reaches the message.
    if (!stream.HeaderPresent() || stream.CrcCorrect())
        return stream.HeaderPresent() ? stream.Header().HeaderLength : 0;
    ui::Prompt().MessageDlg("CRC Error.  File may be corrupt!", ui::MsgKind::Error, ui::MsgButton::OK);
    return -1;
}

}  // namespace qor::comms
