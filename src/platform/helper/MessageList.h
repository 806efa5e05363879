// The message list of a row: the one codec of the "Message" blob, and the texts made from a list.
//
// A message list is a list of UTF-8 texts. In OBJECT.DB rows its entries are
//   0 instruction (extended) text, 1 location text (two display lines joined by CR LF),
//   2 abbreviation, 3 card-reader (coder) code;
// library text lists (TRANSLAT.DB) are lists of lines.
//
// Stored form ("QMSG" layout, version 1). All integers big-endian.
//
//   offset  size  field
//   0       4     magic "QMSG"
//   4       1     layout version, 1
//   5       1     flags, 0 (reserved; a blob with other flags is refused, not misread)
//   6       4     body length B
//   10      B     body:
//                   u16 language count L
//                   L times: u16 language id (0: the project's primary language)
//                            u16 entry count N (at most kMaxMessageEntries)
//                            N times: u32 byte length, then that many bytes of UTF-8 text
//   10+B    2     CRC-16/ARC (Crc16.h) of bytes 0 .. 9+B
//
// A blob holds one list per language. The list routines below read and write the first language's list,
// which is the project's primary language; further languages are kept untouched when a list is saved.
// Texts are well-formed UTF-8 without U+0000 (a zero byte ends a panel text). The blob is exactly
// 12 + B bytes. An empty (or NULL) field is the message of a row that has none: no language, no text.
//
// Decoding is a pure function over bytes of unknown origin: every length is checked before it is used,
// and a damaged, truncated or foreign blob gives an error code with the offset where the fault was found,
// never a partial list or a read past the end.
//
// Panel form (ConvertQTavMessageListToData): the entries in the order 1, 2, 0, 3 (location text first,
// so that the data up to its first zero byte is the location text), each converted to the market's code
// page (CodePage.h: a character the code page lacks is an error, not a substitution), its escape
// sequences expanded (Escapes.h), and ended by one zero byte. A missing entry gives just its zero
// byte, so the data is never shorter than 4 bytes; entries after 3 are not part of it. At most 65535
// bytes in all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qor::helper {

using MsgStringList = std::vector<std::string>;

inline constexpr std::size_t kInstructionTextEntry = 0;
inline constexpr std::size_t kLocationTextEntry = 1;
inline constexpr std::size_t kAbbreviationEntry = 2;
inline constexpr std::size_t kCardReaderCodeEntry = 3;
inline constexpr std::size_t kObjectMessageEntries = 4;
// An entry as the program's windows name it to the user: "Instruction Text", "Location Text",
// "Abbreviation", "Coder"; any other "Message entry N".
std::string MessageEntryName(std::size_t entry);

inline constexpr std::size_t kLocationLineWidth = 21;  // characters of one display line
inline constexpr std::size_t kMaxMessageEntries = 1024;
inline constexpr std::size_t kMaxMessageBlobSize = 16 * 1024 * 1024;
inline constexpr std::uint8_t kMessageBlobVersion = 1;

struct MessageLanguage {
    std::uint16_t languageId = 0;
    MsgStringList entries;
    bool operator==(const MessageLanguage&) const = default;
};

struct MessageBlob {
    std::vector<MessageLanguage> languages;
    bool operator==(const MessageBlob&) const = default;
};

enum class MessageBlobError {
    None,
    TooLarge,            // more than kMaxMessageBlobSize bytes
    BadMagic,            // not a message list at all
    UnsupportedVersion,  // written by a newer program
    ReservedFlags,
    Truncated,         // a length points past the end of the blob
    LengthMismatch,    // bytes left over after the body or the checksum
    ChecksumMismatch,  // damaged
    DuplicateLanguage,
    TooManyEntries,
    InvalidText,  // not well-formed UTF-8, or holds U+0000
};

const char* MessageBlobErrorText(MessageBlobError error);

struct MessageBlobDecodeResult {
    MessageBlob blob;  // empty unless error is None
    MessageBlobError error = MessageBlobError::None;
    std::size_t offset = 0;  // where the fault was found
    bool Ok() const { return error == MessageBlobError::None; }
};

MessageBlobDecodeResult DecodeMessageBlob(std::span<const std::uint8_t> bytes);

// Throws HelperError when a text is not well-formed UTF-8 or holds U+0000, when two languages share an
// id, or when a limit is exceeded. An empty MessageBlob encodes as a blob with no language (not as
// zero bytes), so what was written can always be told from what was never written.
std::vector<std::uint8_t> EncodeMessageBlob(const MessageBlob& blob);

// The object message list of a "Message" field. The list always gets at least four entries (missing ones
// empty), so callers may address entries 0 to 3. False when the blob cannot be decoded: the list is then
// four empty entries and `error`, when given, tells why.
bool LoadQTavMsgStringList(MsgStringList& list, std::span<const std::uint8_t> blob,
                           MessageBlobError* error = nullptr);

// The first language's entries of a "Message" field as they lie in `blob` (valid while it is), without
// a string made for each: what LoadQTavMsgStringList reads, only not padded to four entries. False when
// the blob cannot be decoded: `entries` is then empty.
bool LoadQTavMsgEntries(std::vector<std::string_view>& entries, std::span<const std::uint8_t> blob);

// Writes `list` as the first language's list of `blob` (in: the field's current bytes; out: the new
// bytes), keeping the other languages. A field that holds no valid message list (empty, an older
// program's plain text, damaged) is replaced by a new blob holding `list` alone. Throws HelperError as
// EncodeMessageBlob does; `blob` is then unchanged.
void SaveQTavMsgStringList(const MsgStringList& list, std::vector<std::uint8_t>& blob);

// A library text list: a QMSG blob (its first language's list, as stored), or, so that library rows can
// be written as reviewable text, plain UTF-8 text whose lines are the entries (lines end in CR LF, LF or
// CR; a final line break adds no empty entry). An empty field is an empty list. False when the field is
// neither; the list is then empty.
bool LoadMsgStringList(MsgStringList& list, std::span<const std::uint8_t> blob,
                       MessageBlobError* error = nullptr);

// Splits a location text into its two display lines. Trailing line breaks are dropped first. A text
// with a line break (CR LF, LF or CR) splits there; any later line break becomes one blank in line 2.
// A text without one is the joined form of a two-line display (line 1 padded to 21 characters, then
// line 2): line 1 is its first 21 characters, line 2 the rest. Trailing blanks of both lines go.
void FormatLocationText(std::string& line1, std::string& line2, std::string_view text);

// One in-line text of a list: the entries from `index` on, each with its line breaks turned into blanks
// and its trailing blanks removed, empty ones skipped, joined by one blank. Empty when `index` is past
// the end.
std::string GetInLineText(const MsgStringList& list, std::size_t index);

// The message as one text in the form that panels before the message-list era read (panel databases
// below version 0x8100) and that reports print:
//   coder part: "#" + entry 3 + two blanks when entry 3 is not empty (then line 1 is 14 wide, else 21);
//   mode 0 (fixed columns): coder part, line 1 of entry 1 padded with blanks to its width when more
//     follows, then line 2; when entry 0 is not empty, line 2 padded to 21, CR LF and entry 0;
//   any other mode (readable): the coder part without its blanks, line 1, line 2 and entry 0 (its line
//     breaks as blanks), the non-empty ones joined by one blank.
// Entry 2 (the abbreviation) is not part of it. Lines are never cut.
std::string GetOldQTavInLineText(const MsgStringList& list, int mode);

// The characters a display may have to draw for this message: entries 1, 2, 0, 3 and any further
// entries, concatenated without their CR and LF.
std::string GetQTavFontBuildText(const MsgStringList& list);

// The panel form (see above) of `list` in code page `codePage` (an iconv name, see CodePage.h); `data`
// receives it and the result is its length. Throws CodePageError for a character the code page lacks,
// HelperError when the data would exceed 65535 bytes or an entry holds a zero byte.
std::uint16_t ConvertQTavMessageListToData(std::vector<std::uint8_t>& data, const MsgStringList& list,
                                           std::string_view codePage);

// The same layout from entries that are already code-page bytes (for callers that re-encode
// double-byte characters for a display font before packing). Escapes are expanded here as well; the
// expansion changes nothing the second time.
std::uint16_t PackQTavMessageData(std::vector<std::uint8_t>& data,
                                  const std::vector<std::string>& encodedEntries);
std::uint16_t PackQTavMessageData(std::vector<std::uint8_t>& data,
                                  std::span<const std::string_view> encodedEntries);

}  // namespace qor::helper
