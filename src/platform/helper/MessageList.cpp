/*
 * Stores an object's message texts in a checked binary blob, reads them back, and turns them into
 * display lines, in-line text and the zero-terminated data of the panel form. WalkMessageBlob is
 * the single checker of the blob layout, and the blob loaders differ only in what they keep from
 * its callbacks. EncodeMessageBlob writes that same layout. On the way to a panel the entries are
 * put into the code page first, then their escapes are expanded and the results are packed in the
 * order of kPanelOrder.
 */
#include "platform/helper/MessageList.h"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>

#include "platform/helper/ByteOrder.h"
#include "platform/helper/CodePage.h"
#include "platform/helper/Crc16.h"
#include "platform/helper/Escapes.h"
#include "platform/helper/HelperError.h"
#include "platform/helper/TextRoutines.h"
#include "platform/helper/Utf8.h"

namespace qor::helper {

// An index without a name of its own is shown by its number, so every index gives a text fit for a
// message to the user.
std::string MessageEntryName(std::size_t entry) {
    switch (entry) {
        case kInstructionTextEntry:
            return "Instruction Text";
        case kLocationTextEntry:
            return "Location Text";
        case kAbbreviationEntry:
            return "Abbreviation";
        case kCardReaderCodeEntry:
            return "Coder";
        default:
            return "Message entry " + std::to_string(entry);
    }
}

namespace {

constexpr std::array<std::uint8_t, 4> kMagic = {'Q', 'M', 'S', 'G'};
// The magic is at offsets 0 to 3, the version at 4, the flags at 5 and the body length at 6 to 9.
// EncodeMessageBlob and WalkMessageBlob use some of these offsets as plain numbers, so a change
// here must be made there too.
constexpr std::size_t kHeaderSize = 10;  // magic, version, flags, body length
constexpr std::size_t kCrcSize = 2;

// The order of the entries in the panel form.
constexpr std::array<std::size_t, 4> kPanelOrder = {kLocationTextEntry, kAbbreviationEntry,
                                                    kInstructionTextEntry, kCardReaderCodeEntry};

// Applied both when a blob is written and when it is read, so a text that EncodeMessageBlob
// accepts is not refused later. A zero character is barred because it ends an entry in the panel
// data.
bool IsStorableText(std::string_view text) {
    return text.find('\0') == std::string_view::npos && IsValidUtf8(text);
}

// The offset counts from the start of the blob, and the result's blob stays as
// default-constructed.
MessageBlobDecodeResult Fail(MessageBlobError error, std::size_t offset) {
    MessageBlobDecodeResult result;
    result.error = error;
    result.offset = offset;
    return result;
}

// Lets callers treat a short list as if its missing entries were empty. The result refers to the
// list's own string or to a static one, so it must not be used after the list changes.
const std::string& EntryOrEmpty(const MsgStringList& list, std::size_t index) {
    static const std::string kEmpty;
    return index < list.size() ? list[index] : kEmpty;
}

// Appends the text with each line break (CR LF, LF, CR) made one blank.
void AppendBreaksAsBlanks(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            // CR LF counts as one break: "A\r\nB" becomes "A B" with a single blank.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            out.push_back(' ');
        } else {
            out.push_back(text[i]);
        }
    }
}

std::string BreaksToBlanks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendBreaksAsBlanks(out, text);
    return out;
}

// A location text's two display lines as they stand in it, blanks and later breaks still in them:
// trailing line breaks dropped, then split at the first line break, or, without one, after the first
// line's width of characters.
struct LocationLines {
    std::string_view line1;
    std::string_view line2;
};

// Both results are views into `text` and are valid only as long as its bytes are.
// "Hall\r\nEast\r\n" gives "Hall" and "East"; "A\nB\nC" gives "A" and "B\nC", the later break
// being left to the caller.
LocationLines SplitLocation(std::string_view text) {
    // Done before the search, so that a text with nothing but a break at its end is still split by
    // width.
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    const std::size_t brk = text.find_first_of("\r\n");
    if (brk != std::string_view::npos) {
        std::size_t rest = brk + 1;
        if (text[brk] == '\r' && rest < text.size() && text[rest] == '\n') {
            ++rest;
        }
        return {text.substr(0, brk), text.substr(rest)};
    }
    const std::string_view first = Utf8Prefix(text, kLocationLineWidth);
    // The second line starts at the byte where the first one ended, so no character is lost or
    // repeated between them.
    return {first, text.substr(first.size())};
}

std::string TrimTrailingBlanks(std::string_view text) { return TrimTrailer(" ", text); }

// A break ends a line, so one at the very end adds no empty line, while an empty line in between
// is kept: "A\r\n\r\nB\r\n" gives "A", "" and "B". An empty text gives no lines.
std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.emplace_back(text.substr(start, i - start));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    if (start < text.size()) {
        lines.emplace_back(text.substr(start));
    }
    return lines;
}

}  // namespace

// The switch has no default; the last return serves a value that is none of the enumerators.
const char* MessageBlobErrorText(MessageBlobError error) {
    switch (error) {
        case MessageBlobError::None:
            return "no error";
        case MessageBlobError::TooLarge:
            return "the message list is too large";
        case MessageBlobError::BadMagic:
            return "the field does not hold a message list";
        case MessageBlobError::UnsupportedVersion:
            return "the message list was written in a newer layout";
        case MessageBlobError::ReservedFlags:
            return "the message list has unknown flags";
        case MessageBlobError::Truncated:
            return "the message list is cut short";
        case MessageBlobError::LengthMismatch:
            return "the message list's length does not match its contents";
        case MessageBlobError::ChecksumMismatch:
            return "the message list is damaged (checksum mismatch)";
        case MessageBlobError::DuplicateLanguage:
            return "the message list holds a language twice";
        case MessageBlobError::TooManyEntries:
            return "the message list has too many entries";
        case MessageBlobError::InvalidText:
            return "the message list holds a text that is not valid UTF-8";
    }
    return "unknown message list error";
}

namespace {

// Checks a blob whole (header, length, checksum, every entry) and hands over what it holds as it goes:
// `onLanguage(index, id, entries)` before a language's entries, `onEntry(language index, text)` for each
// entry in order, its bytes where the blob holds them. The error and its offset when it is not sound; what
// was handed over before the fault is then to be dropped.
template <typename OnLanguage, typename OnEntry>
MessageBlobDecodeResult WalkMessageBlob(std::span<const std::uint8_t> bytes, OnLanguage&& onLanguage,
                                        OnEntry&& onEntry) {
    // An empty field is a sound list without languages, and neither callback is called.
    if (bytes.empty()) {
        return {};
    }
    if (bytes.size() > kMaxMessageBlobSize) {
        return Fail(MessageBlobError::TooLarge, kMaxMessageBlobSize);
    }
    // Compared byte by byte to tell a cut blob from a foreign one: "QM" alone is Truncated at
    // offset 2, while "QX" is BadMagic at offset 1.
    for (std::size_t i = 0; i < kMagic.size(); ++i) {
        if (i == bytes.size()) {
            return Fail(MessageBlobError::Truncated, i);
        }
        if (bytes[i] != kMagic[i]) {
            return Fail(MessageBlobError::BadMagic, i);
        }
    }
    BigEndianReader header(bytes);
    // The loop above has shown that these four bytes exist, so the result needs no test.
    header.Skip(kMagic.size());
    std::uint8_t version = 0;
    std::uint8_t flags = 0;
    std::uint32_t bodyLength = 0;
    if (!header.ReadU8(version)) {
        return Fail(MessageBlobError::Truncated, header.Position());
    }
    // Checked before anything behind it is read, since the rest of the layout is known for this
    // version only.
    if (version != kMessageBlobVersion) {
        return Fail(MessageBlobError::UnsupportedVersion, 4);
    }
    if (!header.ReadU8(flags)) {
        return Fail(MessageBlobError::Truncated, header.Position());
    }
    if (flags != 0) {
        return Fail(MessageBlobError::ReservedFlags, 5);
    }
    if (!header.ReadU32(bodyLength)) {
        return Fail(MessageBlobError::Truncated, header.Position());
    }
    // bodyLength is at most 2^32 - 1 and the blob at most kMaxMessageBlobSize, so nothing overflows.
    const std::uint64_t expected = std::uint64_t{kHeaderSize} + bodyLength + kCrcSize;
    // The size must match exactly. A blob without languages has a body of 2 bytes and so 10 + 2 +
    // 2 = 14 in all: 13 bytes are Truncated, and 15 are a LengthMismatch at offset 14.
    if (expected > bytes.size()) {
        return Fail(MessageBlobError::Truncated, bytes.size());
    }
    if (expected < bytes.size()) {
        return Fail(MessageBlobError::LengthMismatch, static_cast<std::size_t>(expected));
    }
    const std::size_t crcOffset = kHeaderSize + bodyLength;
    // The size test above guarantees two bytes here, so GetU16BE cannot throw. The checksum is
    // stored big-endian and covers all that stands before it, header included.
    const std::uint16_t storedCrc = GetU16BE(bytes, crcOffset);
    if (CalcCRC16ForArray(bytes.first(crcOffset)) != storedCrc) {
        return Fail(MessageBlobError::ChecksumMismatch, crcOffset);
    }

    // This reader ends where the checksum begins, so no entry can reach into it. It starts at the
    // blob's first byte and skips the header so that Position() is an offset in the blob, as the
    // errors report it.
    BigEndianReader body(bytes.first(crcOffset));
    body.Skip(kHeaderSize);
    std::uint16_t languageCount = 0;
    if (!body.ReadU16(languageCount)) {
        return Fail(MessageBlobError::Truncated, body.Position());
    }
    // A blob holds a handful of languages: the ids seen are looked for in a list, not kept in a tree,
    // and the first few take no memory of their own (a build reads the blob of every object).
    std::array<std::uint16_t, 8> firstSeen{};
    std::size_t seenCount = 0;
    std::vector<std::uint16_t> moreSeen;
    for (std::uint16_t l = 0; l < languageCount; ++l) {
        std::uint16_t languageId = 0;
        std::uint16_t entryCount = 0;
        // Kept so that a duplicate is reported at the language's id and a too large entry count at
        // the count, two bytes further on.
        const std::size_t languageOffset = body.Position();
        if (!body.ReadU16(languageId) || !body.ReadU16(entryCount)) {
            return Fail(MessageBlobError::Truncated, body.Position());
        }
        // Only the filled slots are searched. The unused ones hold 0, and searching them too would
        // report language id 0 as a duplicate the first time it appears.
        const auto firstEnd = firstSeen.begin() + static_cast<std::ptrdiff_t>(seenCount);
        if (std::find(firstSeen.begin(), firstEnd, languageId) != firstEnd ||
            std::find(moreSeen.begin(), moreSeen.end(), languageId) != moreSeen.end()) {
            return Fail(MessageBlobError::DuplicateLanguage, languageOffset);
        }
        if (seenCount < firstSeen.size()) {
            firstSeen[seenCount++] = languageId;
        } else {
            moreSeen.push_back(languageId);
        }
        if (entryCount > kMaxMessageEntries) {
            return Fail(MessageBlobError::TooManyEntries, languageOffset + 2);
        }
        // Each entry needs at least its 4-byte length: refuse a count the remaining bytes cannot hold
        // before reserving anything for it.
        if (body.Remaining() / 4 < entryCount) {
            return Fail(MessageBlobError::Truncated, body.Position());
        }
        // Called only once the count has passed both limits, so a callback may reserve room for
        // that many entries.
        onLanguage(l, languageId, entryCount);
        for (std::uint16_t e = 0; e < entryCount; ++e) {
            std::uint32_t length = 0;
            std::span<const std::uint8_t> text;
            if (!body.ReadU32(length)) {
                return Fail(MessageBlobError::Truncated, body.Position());
            }
            // A text that is too long or invalid is reported where its bytes begin, after its
            // length field.
            const std::size_t textOffset = body.Position();
            if (!body.ReadBytes(length, text)) {
                return Fail(MessageBlobError::Truncated, textOffset);
            }
            const std::string_view entry(reinterpret_cast<const char*>(text.data()), text.size());
            if (!IsStorableText(entry)) {
                return Fail(MessageBlobError::InvalidText, textOffset);
            }
            // The view points into the blob's own bytes; a callback that keeps the text longer
            // than the blob must copy it.
            onEntry(l, entry);
        }
    }
    // The language and entry counts must use up the whole body; bytes left over mean that the
    // counts and the body length disagree.
    if (!body.AtEnd()) {
        return Fail(MessageBlobError::LengthMismatch, body.Position());
    }
    return {};
}

}  // namespace

// The languages are collected apart and moved into the result only when the whole blob is sound,
// so a failed decode hands out no partial list. The walk announces a language before its entries,
// which is why back() is valid in the second callback.
MessageBlobDecodeResult DecodeMessageBlob(std::span<const std::uint8_t> bytes) {
    MessageBlob blob;
    MessageBlobDecodeResult result = WalkMessageBlob(
        bytes,
        [&](std::uint16_t, std::uint16_t id, std::uint16_t entries) {
            blob.languages.push_back(MessageLanguage{id, {}});
            blob.languages.back().entries.reserve(entries);
        },
        [&](std::uint16_t, std::string_view entry) { blob.languages.back().entries.emplace_back(entry); });
    if (result.Ok()) {
        result.blob = std::move(blob);
    }
    return result;
}

// Writes the layout that WalkMessageBlob checks and throws HelperError for content that the walk
// would refuse, such as a repeated language or an invalid text. A blob without languages still
// gives 14 bytes, not an empty result.
std::vector<std::uint8_t> EncodeMessageBlob(const MessageBlob& blob) {
    // The language count is stored in 16 bits.
    if (blob.languages.size() > 0xFFFF) {
        throw HelperError("a message list holds at most 65535 languages");
    }
    std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
    out.push_back(kMessageBlobVersion);
    out.push_back(0);
    AppendU32BE(out, 0);  // body length, filled in below
    AppendU16BE(out, static_cast<std::uint16_t>(blob.languages.size()));
    std::set<std::uint16_t> seen;
    for (const MessageLanguage& language : blob.languages) {
        if (!seen.insert(language.languageId).second) {
            throw HelperError("language " + std::to_string(language.languageId) +
                              " appears twice in a message list");
        }
        if (language.entries.size() > kMaxMessageEntries) {
            throw HelperError("a message list holds at most " + std::to_string(kMaxMessageEntries) +
                              " entries");
        }
        AppendU16BE(out, language.languageId);
        AppendU16BE(out, static_cast<std::uint16_t>(language.entries.size()));
        for (std::size_t e = 0; e < language.entries.size(); ++e) {
            const std::string& text = language.entries[e];
            if (!IsStorableText(text)) {
                throw HelperError("entry " + std::to_string(e) +
                                  " of a message list is not valid UTF-8 text or holds a zero character");
            }
            AppendU32BE(out, static_cast<std::uint32_t>(text.size()));
            out.insert(out.end(), text.begin(), text.end());
        }
    }
    // Counts the two checksum bytes that are still to be added, so the finished blob is within the
    // limit that reading applies.
    if (out.size() + kCrcSize > kMaxMessageBlobSize) {
        throw HelperError("a message list may not exceed " + std::to_string(kMaxMessageBlobSize) + " bytes");
    }
    // The checksum is not yet appended, so the size less the header is exactly the body length. It
    // goes to offset 6, where zeros were left for it.
    PutU32BE(out, 6, static_cast<std::uint32_t>(out.size() - kHeaderSize));
    // Must come last: the checksum covers the header, including the length just filled in.
    AppendU16BE(out, CalcCRC16ForArray(out));
    return out;
}

// Gives the first language's entries without copying them. The views point into `blob`, which must
// outlive them unchanged. The list is not filled up to kObjectMessageEntries, so a caller must
// check its size; an empty blob gives true and no entries.
bool LoadQTavMsgEntries(std::vector<std::string_view>& entries, std::span<const std::uint8_t> blob) {
    entries.clear();
    const MessageBlobDecodeResult checked = WalkMessageBlob(
        blob, [](std::uint16_t, std::uint16_t, std::uint16_t) {},
        [&](std::uint16_t language, std::string_view entry) {
            if (language == 0) {
                entries.push_back(entry);
            }
        });
    // The walk hands over entries before it reaches a later fault, so those already taken are
    // dropped.
    if (!checked.Ok()) {
        entries.clear();
    }
    return checked.Ok();
}

// Whatever the outcome, the list ends with at least kObjectMessageEntries strings, so those
// entries can be indexed without a size check. After an error they are all empty, and the earlier
// content is gone.
bool LoadQTavMsgStringList(MsgStringList& list, std::span<const std::uint8_t> blob, MessageBlobError* error) {
    // Called for every object of a report or a build: the first language's entries are written into the
    // list's own strings, whose room is reused from one call to the next, and the other languages are
    // only checked.
    std::size_t used = 0;
    const MessageBlobDecodeResult checked = WalkMessageBlob(
        blob, [](std::uint16_t, std::uint16_t, std::uint16_t) {},
        [&](std::uint16_t language, std::string_view entry) {
            if (language != 0) {
                return;
            }
            // `used` counts the entries written in this call; strings beyond it are still those of
            // an earlier call.
            if (used < list.size()) {
                list[used].assign(entry);
            } else {
                list.emplace_back(entry);
            }
            ++used;
        });
    if (error) {
        *error = checked.error;
    }
    // With nothing counted as used, the resize below empties the list, including strings
    // overwritten before the fault was found.
    if (!checked.Ok()) {
        used = 0;
    }
    // Cuts off what a longer earlier message left behind: a list of six strings that receives four
    // entries loses the last two.
    list.resize(used);
    if (list.size() < kObjectMessageEntries) {
        list.resize(kObjectMessageEntries);
    }
    return checked.Ok();
}

// Replaces the first language's entries and carries the other languages over by decoding and
// encoding the blob again. A blob that is empty or does not decode is replaced by a new one with
// the single language id 0. When encoding throws, `blob` is unchanged, as it is assigned only
// afterwards.
void SaveQTavMsgStringList(const MsgStringList& list, std::vector<std::uint8_t>& blob) {
    MessageBlobDecodeResult decoded = DecodeMessageBlob(blob);
    MessageBlob updated;
    if (decoded.Ok()) {
        updated = std::move(decoded.blob);
    }
    if (updated.languages.empty()) {
        updated.languages.push_back(MessageLanguage{0, {}});
    }
    updated.languages.front().entries = list;
    blob = EncodeMessageBlob(updated);
}

// Accepts two forms: a blob, known by its magic, and plain text with one entry per line. Unlike
// LoadQTavMsgStringList it does not fill the list up to a fixed number of entries, and the list is
// empty after an error.
bool LoadMsgStringList(MsgStringList& list, std::span<const std::uint8_t> blob, MessageBlobError* error) {
    list.clear();
    if (error) {
        *error = MessageBlobError::None;
    }
    // The size is tested first because std::equal reads four bytes. Once the magic matches, the
    // field is treated as a blob for good; a damaged one is an error and is not read as text.
    if (blob.size() >= kMagic.size() && std::equal(kMagic.begin(), kMagic.end(), blob.begin())) {
        MessageBlobDecodeResult decoded = DecodeMessageBlob(blob);
        if (error) {
            *error = decoded.error;
        }
        if (decoded.Ok() && !decoded.blob.languages.empty()) {
            list = std::move(decoded.blob.languages.front().entries);
        }
        return decoded.Ok();
    }
    // Plain text is held to the same size limit as a blob.
    if (blob.size() > kMaxMessageBlobSize) {
        if (error) {
            *error = MessageBlobError::TooLarge;
        }
        return false;
    }
    const std::string_view text(reinterpret_cast<const char*>(blob.data()), blob.size());
    if (!IsStorableText(text)) {
        if (error) {
            *error = MessageBlobError::InvalidText;
        }
        return false;
    }
    // An empty field arrives here too and gives an empty list and true.
    list = SplitLines(text);
    return true;
}

// `text` must not view the string passed as `line1`, which is overwritten before the second line
// is read from `text`.
void FormatLocationText(std::string& line1, std::string& line2, std::string_view text) {
    const LocationLines lines = SplitLocation(text);
    line1 = TrimTrailingBlanks(lines.line1);
    // Only the second line can still hold breaks. They are made blanks before trimming, so that a
    // break followed by blanks at the end goes as well: "B\n " becomes "B".
    line2 = TrimTrailingBlanks(BreaksToBlanks(lines.line2));
}

// Joins the entries from `index` to the end of the list with one blank between them. Entries left
// empty after trimming add no blank: "Zone 1\r\n", "" and "Hall " give "Zone 1 Hall". An index
// past the end gives an empty text.
std::string GetInLineText(const MsgStringList& list, std::size_t index) {
    std::string out;
    for (std::size_t i = index; i < list.size(); ++i) {
        const std::string entry = TrimTrailingBlanks(BreaksToBlanks(TrimTrailer("\r\n", list[i])));
        if (entry.empty()) {
            continue;
        }
        if (!out.empty()) {
            out += ' ';
        }
        out += entry;
    }
    return out;
}

namespace {

// Appends one part of an in-line text, a blank before it when `out` holds text already: its line breaks
// each become a blank and its trailing blanks go; a part left empty adds nothing.
void AppendInLinePart(std::string& out, std::string_view part) {
    // The length before the separator is kept so that an empty part can take the separator back
    // too. With "#12" in `out` and a part of two blanks, the text grows from 3 to 6 characters and
    // is then cut back to 3.
    const std::size_t before = out.size();
    if (before > 0) {
        out += ' ';
    }
    const std::size_t start = out.size();
    AppendBreaksAsBlanks(out, part);
    std::size_t end = out.size();
    // Stops at `start`, so trimming never reaches the separator or earlier text.
    while (end > start && out[end - 1] == ' ') {
        --end;
    }
    out.resize(end == start ? before : end);
}

}  // namespace

// Mode 0 lays the texts out in padded columns, with the instruction on a line of its own; any
// other mode gives one line with single blanks between the parts. Coder "1234" and location
// "Lobby\r\nEast Wing" give "#1234 Lobby East Wing" in the second form.
std::string GetOldQTavInLineText(const MsgStringList& list, int mode) {
    const std::string& instruction = EntryOrEmpty(list, kInstructionTextEntry);
    const std::string& coder = EntryOrEmpty(list, kCardReaderCodeEntry);

    if (mode == 0) {
        std::string line1;
        std::string line2;
        FormatLocationText(line1, line2, EntryOrEmpty(list, kLocationTextEntry));
        std::string out;
        std::size_t width1 = kLocationLineWidth;
        if (!coder.empty()) {
            out = "#" + coder + "  ";
            width1 = kLocationLineWidth - 7;
        }
        const bool more = !line2.empty() || !instruction.empty();
        out += more ? PadToWidth(line1, width1) : line1;
        if (!instruction.empty()) {
            out += PadToWidth(line2, kLocationLineWidth) + "\r\n" + instruction;
        } else {
            out += line2;
        }
        return out;
    }

    // The two display lines as FormatLocationText makes them, appended where they stand in the entry
    // rather than copied out first (every object of the object report is written this way).
    std::string out;
    // No blank is added here: AppendInLinePart puts one before the next part that is not empty.
    if (!coder.empty()) {
        out += '#';
        out += coder;
    }
    const LocationLines lines = SplitLocation(EntryOrEmpty(list, kLocationTextEntry));
    AppendInLinePart(out, lines.line1);
    AppendInLinePart(out, lines.line2);
    AppendInLinePart(out, instruction);
    return out;
}

// Runs the characters of all these entries together without separators, leaving out line breaks.
// Repeated characters are kept, and escape sequences stay as typed.
std::string GetQTavFontBuildText(const MsgStringList& list) {
    std::string out;
    const auto append = [&out](const std::string& entry) {
        for (char c : entry) {
            if (c != '\r' && c != '\n') {
                out.push_back(c);
            }
        }
    };
    for (std::size_t index : kPanelOrder) {
        append(EntryOrEmpty(list, index));
    }
    // Entries beyond the object's own follow in list order; PackEntries does not put them into the
    // panel data.
    for (std::size_t i = kObjectMessageEntries; i < list.size(); ++i) {
        append(list[i]);
    }
    return out;
}

// The entries are encoded before `data` is touched, so a CodePageError leaves it as it was, while
// an error in packing leaves it empty. Encoding comes before the escapes are expanded, because an
// escape stands for a byte of the code page and not for UTF-8.
std::uint16_t ConvertQTavMessageListToData(std::vector<std::uint8_t>& data, const MsgStringList& list,
                                           std::string_view codePage) {
    std::vector<std::string> encoded(kObjectMessageEntries);
    for (std::size_t index : kPanelOrder) {
        try {
            encoded[index] = EncodeToCodePage(EntryOrEmpty(list, index), codePage);
        } catch (const CodePageError& e) {
            // Thrown anew with the entry's index, which EncodeToCodePage cannot know; offset, text
            // and code page are passed on so a caller can still point at the character.
            throw CodePageError("message entry " + std::to_string(index) + ": " + e.what(), e.Offset(),
                                e.Text(), e.CodePage(), index);
        }
    }
    return PackQTavMessageData(data, encoded);
}

namespace {

// Written in place, the room of the data kept from one message to the next (a build packs every
// object's message); on an error the data is left empty.
template <class Entries>
std::uint16_t PackEntries(std::vector<std::uint8_t>& data, const Entries& encodedEntries) {
    // Each entry is written with a zero byte after it, also when it is empty or lacking. Location
    // text "AB" alone gives 41 42 00 00 00 00 and the result 6.
    data.clear();
    for (std::size_t index : kPanelOrder) {
        const std::string_view entry =
            index < encodedEntries.size() ? std::string_view(encodedEntries[index]) : std::string_view();
        // The zero search starts here, since the data before it already holds the ending zeros of
        // earlier entries.
        const std::size_t start = data.size();
        AppendEscapesExpanded(entry, data);
        // A zero inside an entry would end it early and shift every later entry by one. \x00 is
        // not expanded, so such a byte can only come from the entry itself.
        if (std::find(data.begin() + static_cast<std::ptrdiff_t>(start), data.end(), std::uint8_t{0}) !=
            data.end()) {
            data.clear();
            throw HelperError("message entry " + std::to_string(index) + " holds a zero byte");
        }
        data.push_back(0);
        // The size is returned in 16 bits, so a longer message would report a wrong length.
        if (data.size() > 0xFFFF) {
            data.clear();
            throw HelperError("the message data exceeds 65535 bytes");
        }
    }
    return static_cast<std::uint16_t>(data.size());
}

}  // namespace

std::uint16_t PackQTavMessageData(std::vector<std::uint8_t>& data,
                                  const std::vector<std::string>& encodedEntries) {
    return PackEntries(data, encodedEntries);
}

// For callers that hold views and need no strings of their own. The views must not point into
// `data`, which is cleared before they are read.
std::uint16_t PackQTavMessageData(std::vector<std::uint8_t>& data,
                                  std::span<const std::string_view> encodedEntries) {
    return PackEntries(data, encodedEntries);
}

}  // namespace qor::helper
