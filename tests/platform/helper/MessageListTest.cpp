#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/helper/ByteOrder.h"
#include "platform/helper/CodePage.h"
#include "platform/helper/Crc16.h"
#include "platform/helper/HelperError.h"
#include "platform/helper/MessageList.h"
#include "platform/helper/TextRoutines.h"

namespace qor::helper {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The stored form of {"", "Main hall\r\nNorth", "MH", "0012"} in the primary language, written out by hand
// (the checksum from an independent CRC-16/ARC implementation).
const Bytes kKnownBlob = {
    0x51, 0x4D, 0x53, 0x47, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2C,  // "QMSG", version 1, flags, body length 44
    0x00, 0x01, 0x00, 0x00, 0x00, 0x04,                          // one language: id 0, four entries
    0x00, 0x00, 0x00, 0x00,                                      // entry 0: empty
    0x00, 0x00, 0x00, 0x10, 'M',  'a',  'i',  'n',  ' ',  'h',  'a',  'l',
    'l',  0x0D, 0x0A, 'N',  'o',  'r',  't',  'h',  0x00, 0x00, 0x00, 0x02,
    'M',  'H',  0x00, 0x00, 0x00, 0x04, '0',  '0',  '1',  '2',  0xD5, 0x74,  // CRC
};
const MsgStringList kKnownList = {"", "Main hall\r\nNorth", "MH", "0012"};

// Rewrites the checksum so that a deliberately malformed body gets past it.
Bytes WithFixedCrc(Bytes blob) {
    const std::uint16_t crc = CalcCRC16ForArray(std::span(blob).first(blob.size() - 2));
    PutU16BE(blob, blob.size() - 2, crc);
    return blob;
}

TEST(MessageListTest, KnownVectorEncodesAndDecodes) {
    std::vector<std::uint8_t> blob;
    SaveQTavMsgStringList(kKnownList, blob);
    EXPECT_EQ(blob, kKnownBlob);

    MsgStringList list;
    MessageBlobError error = MessageBlobError::TooLarge;
    ASSERT_TRUE(LoadQTavMsgStringList(list, kKnownBlob, &error));
    EXPECT_EQ(error, MessageBlobError::None);
    EXPECT_EQ(list, kKnownList);
}

TEST(MessageListTest, BlobsRoundTrip) {
    const MessageBlob blobs[] = {
        {},
        {{{0, {}}}},
        {{{0, {"Instruction\r\nsecond line", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "", "!!!!", "extra"}},
          {1037, {"", "Lobby"}},
          {0xFFFF, {std::string(5000, 'x')}}}},
    };
    for (const MessageBlob& blob : blobs) {
        const MessageBlobDecodeResult decoded = DecodeMessageBlob(EncodeMessageBlob(blob));
        ASSERT_TRUE(decoded.Ok()) << MessageBlobErrorText(decoded.error);
        EXPECT_EQ(decoded.blob, blob);
    }
}

TEST(MessageListTest, EveryTruncationAndEveryFlippedByteIsAClearError) {
    for (std::size_t size = 1; size < kKnownBlob.size(); ++size) {
        const Bytes cut(kKnownBlob.begin(), kKnownBlob.begin() + static_cast<std::ptrdiff_t>(size));
        const MessageBlobDecodeResult decoded = DecodeMessageBlob(cut);
        EXPECT_EQ(decoded.error, MessageBlobError::Truncated) << size;
        EXPECT_TRUE(decoded.blob.languages.empty());
        MsgStringList list = {"stale"};
        EXPECT_FALSE(LoadQTavMsgStringList(list, cut));
        EXPECT_EQ(list, MsgStringList(4));  // callers may still address entries 0 to 3
    }
    for (std::size_t i = 0; i < kKnownBlob.size(); ++i) {
        Bytes damaged = kKnownBlob;
        damaged[i] ^= 0x20;
        EXPECT_FALSE(DecodeMessageBlob(damaged).Ok()) << i;
    }
    Bytes longer = kKnownBlob;
    longer.push_back(0);
    EXPECT_EQ(DecodeMessageBlob(longer).error, MessageBlobError::LengthMismatch);
}

TEST(MessageListTest, StructuralFaultsBehindAGoodChecksumAreFound) {
    const auto error = [](Bytes blob) { return DecodeMessageBlob(WithFixedCrc(std::move(blob))).error; };

    Bytes version = kKnownBlob;
    version[4] = 2;
    EXPECT_EQ(error(version), MessageBlobError::UnsupportedVersion);

    Bytes flags = kKnownBlob;
    flags[5] = 1;
    EXPECT_EQ(error(flags), MessageBlobError::ReservedFlags);

    Bytes badText = kKnownBlob;
    badText[24] = 0xFF;  // first byte of entry 1
    EXPECT_EQ(error(badText), MessageBlobError::InvalidText);
    badText[24] = 0x00;  // a zero character
    EXPECT_EQ(error(badText), MessageBlobError::InvalidText);

    Bytes longEntry = kKnownBlob;
    longEntry[23] = 0x40;  // entry 1 claims 64 bytes
    EXPECT_EQ(error(longEntry), MessageBlobError::Truncated);

    Bytes hugeEntry = kKnownBlob;
    hugeEntry[20] = 0xFF;  // entry 1 claims about 4 GB
    EXPECT_EQ(error(hugeEntry), MessageBlobError::Truncated);

    Bytes moreEntries = kKnownBlob;
    moreEntries[15] = 0x05;  // five entries announced, four present
    EXPECT_EQ(error(moreEntries), MessageBlobError::Truncated);

    Bytes fewerEntries = kKnownBlob;
    fewerEntries[15] = 0x03;  // the fourth entry is left over
    EXPECT_EQ(error(fewerEntries), MessageBlobError::LengthMismatch);

    Bytes manyEntries = kKnownBlob;
    manyEntries[14] = 0xFF;  // 65284 entries
    EXPECT_EQ(error(manyEntries), MessageBlobError::TooManyEntries);

    Bytes twoLanguages = EncodeMessageBlob({{{7, {"a"}}, {8, {"b"}}}});
    twoLanguages[twoLanguages.size() - 10] = 7;  // second language id (low byte) := 7
    EXPECT_EQ(error(twoLanguages), MessageBlobError::DuplicateLanguage);

    // Ten languages, the last given the id of the ninth or of the first: the id is found again however
    // many came before it.
    MessageBlob ten;
    for (std::uint16_t id = 1; id <= 10; ++id) ten.languages.push_back({id, {"x"}});
    const Bytes tenLanguages = EncodeMessageBlob(ten);
    ASSERT_EQ(DecodeMessageBlob(tenLanguages).error, MessageBlobError::None);
    for (const std::uint8_t again : {9, 1}) {
        Bytes twice = tenLanguages;
        twice[12 + 9 * 9 + 1] = again;  // each language: id, count and one entry of one byte (9 bytes)
        EXPECT_EQ(error(twice), MessageBlobError::DuplicateLanguage) << int{again};
    }

    EXPECT_EQ(DecodeMessageBlob(Bytes{'M', 'a', 'i', 'n'}).error, MessageBlobError::BadMagic);
    EXPECT_EQ(DecodeMessageBlob(Bytes(kMaxMessageBlobSize + 1, 'Q')).error, MessageBlobError::TooLarge);
}

TEST(MessageListTest, EncoderRefusesWhatTheDecoderWouldRefuse) {
    EXPECT_THROW(EncodeMessageBlob({{{0, {"ok", "bad \xFF"}}}}), HelperError);
    EXPECT_THROW(EncodeMessageBlob({{{0, {std::string("a\0b", 3)}}}}), HelperError);
    EXPECT_THROW(EncodeMessageBlob({{{3, {}}, {3, {}}}}), HelperError);
    EXPECT_THROW(EncodeMessageBlob({{{0, MsgStringList(kMaxMessageEntries + 1)}}}), HelperError);

    Bytes blob = kKnownBlob;
    EXPECT_THROW(SaveQTavMsgStringList({"bad \xC3"}, blob), HelperError);
    EXPECT_EQ(blob, kKnownBlob);  // a refused save leaves the field alone
}

TEST(MessageListTest, EmptyFieldIsAMessageWithFourEmptyEntries) {
    MsgStringList list = {"stale"};
    EXPECT_TRUE(LoadQTavMsgStringList(list, Bytes{}));
    EXPECT_EQ(list, MsgStringList(4));

    Bytes blob;
    SaveQTavMsgStringList({"", "Lobby"}, blob);  // a new object's list may have two entries
    ASSERT_TRUE(LoadQTavMsgStringList(list, blob));
    EXPECT_EQ(list, (MsgStringList{"", "Lobby", "", ""}));
}

// A report loads every object's message into one list: each load must leave exactly that message, however
// long the one before it was, and a blob found unsound after its first language must leave nothing of it.
TEST(MessageListTest, OneListLoadsMessageAfterMessage) {
    MsgStringList list;
    ASSERT_TRUE(LoadQTavMsgStringList(list, EncodeMessageBlob({{{0, {"a", "b", "c", "d", "e", "f"}}}})));
    EXPECT_EQ(list, (MsgStringList{"a", "b", "c", "d", "e", "f"}));
    ASSERT_TRUE(LoadQTavMsgStringList(list, EncodeMessageBlob({{{0, {"", "Lobby"}}}})));
    EXPECT_EQ(list, (MsgStringList{"", "Lobby", "", ""}));

    const Bytes twoLanguages = EncodeMessageBlob({{{0, {"Exit", "Hall"}}, {1037, {"", "\xD7\x90"}}}});
    ASSERT_TRUE(LoadQTavMsgStringList(list, twoLanguages));
    EXPECT_EQ(list, (MsgStringList{"Exit", "Hall", "", ""}));  // the first language, the other only checked

    Bytes badSecond = twoLanguages;
    const Bytes alef = {0xD7, 0x90};
    const auto at = std::search(badSecond.begin(), badSecond.end(), alef.begin(), alef.end());
    ASSERT_NE(at, badSecond.end());
    *at = 0xFF;
    MessageBlobError error = MessageBlobError::None;
    EXPECT_FALSE(LoadQTavMsgStringList(list, WithFixedCrc(badSecond), &error));
    EXPECT_EQ(error, MessageBlobError::InvalidText);
    EXPECT_EQ(list, MsgStringList(4));
}

TEST(MessageListTest, SaveKeepsTheOtherLanguagesAndReplacesWhatIsNoList) {
    Bytes blob = EncodeMessageBlob({{{0, {"old"}}, {1037, {"", "\xD7\x90"}}}});
    SaveQTavMsgStringList(kKnownList, blob);
    const MessageBlobDecodeResult decoded = DecodeMessageBlob(blob);
    ASSERT_TRUE(decoded.Ok());
    ASSERT_EQ(decoded.blob.languages.size(), 2u);
    EXPECT_EQ(decoded.blob.languages[0], (MessageLanguage{0, kKnownList}));
    EXPECT_EQ(decoded.blob.languages[1], (MessageLanguage{1037, {"", "\xD7\x90"}}));

    // An older program's plain text in the field (what the message conversion rewrites), or a damaged blob.
    for (Bytes field : {Bytes{'#', '1', '2', '3', '4', ' ', ' ', 'H', 'a', 'l', 'l'},
                        Bytes(kKnownBlob.begin(), kKnownBlob.end() - 1)}) {
        SaveQTavMsgStringList(kKnownList, field);
        EXPECT_EQ(field, kKnownBlob);
    }
}

TEST(MessageListTest, LibraryListsReadBlobsAndPlainTextLines) {
    MsgStringList list;
    ASSERT_TRUE(LoadMsgStringList(list, kKnownBlob));
    EXPECT_EQ(list, kKnownList);  // as stored, no padding

    const std::string text = "Loop 1\r\nFault\nline three\r";
    ASSERT_TRUE(LoadMsgStringList(list, Bytes(text.begin(), text.end())));
    EXPECT_EQ(list, (MsgStringList{"Loop 1", "Fault", "line three"}));

    ASSERT_TRUE(LoadMsgStringList(list, Bytes{}));
    EXPECT_TRUE(list.empty());

    MessageBlobError error = MessageBlobError::None;
    EXPECT_FALSE(LoadMsgStringList(list, Bytes{'a', 0xFF}, &error));
    EXPECT_EQ(error, MessageBlobError::InvalidText);
    EXPECT_FALSE(LoadMsgStringList(list, Bytes(kKnownBlob.begin(), kKnownBlob.end() - 3), &error));
    EXPECT_EQ(error, MessageBlobError::Truncated);
    EXPECT_TRUE(list.empty());
}

TEST(MessageListTest, FormatLocationTextSplitsIntoDisplayLines) {
    const struct {
        std::string text, line1, line2;
    } cases[] = {
        {"Main hall\r\nNorth", "Main hall", "North"},
        {"Main hall\r\nNorth\r\n", "Main hall", "North"},
        {"Main hall\nNorth", "Main hall", "North"},
        {"Main hall            North wing", "Main hall", "North wing"},  // the joined form: 21 + rest
        {"Short", "Short", ""},
        {"123456789012345678901", "123456789012345678901", ""},
        {"\xC3\xA9" + std::string(20, 'x') + "yz", "\xC3\xA9" + std::string(20, 'x'),
         "yz"},                       // characters, not bytes
        {"A\r\nB\r\nC", "A", "B C"},  // a third line is kept, as part of line 2
        {"", "", ""},
    };
    for (const auto& c : cases) {
        std::string line1 = "stale", line2 = "stale";
        FormatLocationText(line1, line2, c.text);
        EXPECT_EQ(line1, c.line1) << c.text;
        EXPECT_EQ(line2, c.line2) << c.text;
    }
}

TEST(MessageListTest, InLineTexts) {
    EXPECT_EQ(GetInLineText({"Loop 1 ", "Fault\r\nline", "", "end\r\n"}, 0), "Loop 1 Fault line end");
    EXPECT_EQ(GetInLineText({"a", "b"}, 1), "b");
    EXPECT_EQ(GetInLineText({"a"}, 3), "");

    const MsgStringList message = {"Evacuate by stair B", "Main hall\r\nNorth", "MH", "0012"};
    EXPECT_EQ(GetOldQTavInLineText(message, 1), "#0012 Main hall North Evacuate by stair B");
    EXPECT_EQ(GetOldQTavInLineText(message, 0),
              "#0012  Main hall     North                \r\nEvacuate by stair B");
    // As the reports call it: entries 0 and 3 blanked.
    const MsgStringList blanked = {"", "Main hall\r\nNorth", "MH", ""};
    EXPECT_EQ(GetOldQTavInLineText(blanked, 1), "Main hall North");
    EXPECT_EQ(GetOldQTavInLineText(blanked, 0), "Main hall            North");
    EXPECT_EQ(GetOldQTavInLineText({"", "Lobby"}, 0), "Lobby");
    EXPECT_EQ(GetOldQTavInLineText({}, 0), "");

    // The in-line form: coder, the two display lines, the instruction; breaks become blanks, trailing
    // blanks go, empty parts are skipped.
    const std::string twentyTwo = [] {
        std::string s;
        for (int i = 0; i < 22; ++i) s += "\xC3\x84";  // "Ä", two bytes
        return s;
    }();
    const struct {
        MsgStringList list;
        std::string inLine;
    } cases[] = {
        {{"", "Main hall  \r\n  North \r\n", "", ""}, "Main hall   North"},
        {{"", "ABCDEFGHIJKLMNOPQRSTU  VWX", "", ""}, "ABCDEFGHIJKLMNOPQRSTU   VWX"},
        {{"Leave\rnow\n\n", "Hall", "", "7"}, "#7 Hall Leave now"},
        {{"Go  ", "", "", ""}, "Go"},
        {{"", "\r\n\r\n", "", "12"}, "#12"},
        {{"", "Up\rDown\rLeft", "", ""}, "Up Down Left"},
        {{"", twentyTwo, "", ""}, twentyTwo.substr(0, 42) + " " + twentyTwo.substr(42)},
        {{"   ", "  ", "", ""}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(GetOldQTavInLineText(c.list, 1), c.inLine) << c.list[1];
}

// Reads the pre-list message text back into a list, the way the project conversion of old messages does;
// the fixed-column in-line form must come back as the list it was made from.
MsgStringList ReadOldMessageText(std::string s) {
    MsgStringList list(4);
    std::size_t l1 = 21;
    if (!s.empty() && s[0] == '#' && s.size() >= 5) {
        const std::string code = s.substr(1, 4);
        if (IsNumString(code) || code == "!!!!") {
            list[3] = code;
            s.erase(0, 7);
            l1 = 14;
        }
    }
    std::size_t p = s.find('\r');
    if (p != std::string::npos && p + 1 <= l1) l1 = p;
    if (!s.empty() && l1 > 0) {
        list[1] = TrimTrailer(" ", s.substr(0, l1));
        s.erase(0, std::min(l1, s.size()));
    }
    if (!s.empty() && s[0] == '\r') {
        s.clear();
    } else {
        std::size_t l2 = 21;
        p = s.find('\r');
        if (p != std::string::npos && p + 1 <= 21) l2 = p;
        if (!s.empty() && l2 > 0) {
            list[1] += "\r\n" + TrimTrailer(" ", s.substr(0, l2));
            s.erase(0, std::min(l2, s.size()));
        }
    }
    if (!s.empty()) list[0] = TrimTrailer(" ", s.substr(std::min<std::size_t>(2, s.size())));
    return list;
}

TEST(MessageListTest, FixedColumnFormIsTheOldMessageLayout) {
    const MsgStringList lists[] = {
        {"Evacuate by stair B", "Main hall\r\nNorth", "", "0012"},
        {"", "Main hall\r\nNorth", "", ""},
        {"Call the desk", "Lobby\r\nEast", "", "!!!!"},
        {"Call the desk", "Lobby\r\nEast", "", ""},
    };
    for (const MsgStringList& list : lists) {
        EXPECT_EQ(ReadOldMessageText(GetOldQTavInLineText(list, 0)), list) << list[1];
    }
}

TEST(MessageListTest, FontBuildTextHoldsEveryDisplayedCharacter) {
    EXPECT_EQ(GetQTavFontBuildText({"Instr\r\nuction", "Main\r\nhall", "MH", "0012", "x"}),
              "MainhallMHInstruction0012x");
    EXPECT_EQ(GetQTavFontBuildText({}), "");
}

// The entries read in place are those the list gets, only not padded; a blob that is not sound gives none.
TEST(MessageListTest, EntriesReadInPlaceAreTheFirstLanguagesOnly) {
    std::vector<std::string_view> entries = {"stale"};
    const Bytes twoLanguages = EncodeMessageBlob({{{0, {"Exit", "Hall", "", "", "More"}}, {1037, {"x"}}}});
    ASSERT_TRUE(LoadQTavMsgEntries(entries, twoLanguages));
    EXPECT_EQ(entries, (std::vector<std::string_view>{"Exit", "Hall", "", "", "More"}));
    ASSERT_TRUE(LoadQTavMsgEntries(entries, Bytes{}));
    EXPECT_TRUE(entries.empty());

    Bytes damaged = twoLanguages;
    damaged.back() ^= 1;
    entries = {"stale"};
    EXPECT_FALSE(LoadQTavMsgEntries(entries, damaged));
    EXPECT_TRUE(entries.empty());

    // Packed from the views, they give what the list gives.
    std::vector<std::uint8_t> fromViews, fromList;
    ASSERT_TRUE(LoadQTavMsgEntries(entries, twoLanguages));
    PackQTavMessageData(fromViews, std::span<const std::string_view>(entries));
    MsgStringList list;
    ASSERT_TRUE(LoadQTavMsgStringList(list, twoLanguages));
    PackQTavMessageData(fromList, list);
    EXPECT_EQ(fromViews, fromList);
}

TEST(MessageListTest, PanelDataIsCodePageBytesLocationFirst) {
    std::vector<std::uint8_t> data = {0xEE};
    const MsgStringList list = {"Instr", "Caf\xC3\xA9\r\nNord", "C\\xB0", "0012"};
    const std::uint16_t length = ConvertQTavMessageListToData(data, list, "CP1252");
    const std::string expected(
        "Caf\xE9\r\nNord\0C\xB0\0Instr\0"
        "0012\0",
        25);
    EXPECT_EQ(length, expected.size());
    EXPECT_EQ(std::string(data.begin(), data.end()), expected);

    // The font build's way of reading it: up to the first zero byte is the location text.
    ConvertQTavMessageListToData(data, {"", "\xE6\x97\xA5\xE6\x9C\xAC", "", ""}, "CP932");
    EXPECT_EQ(std::string(data.begin(), data.end()), std::string("\x93\xFA\x96\x7B\0\0\0\0", 8));

    EXPECT_EQ(ConvertQTavMessageListToData(data, {}, "CP1252"), 4);
}

TEST(MessageListTest, PanelDataErrorsAreClear) {
    std::vector<std::uint8_t> data;
    try {
        ConvertQTavMessageListToData(data, {"", "Lobby", "\xD7\xA9", ""}, "CP1252");
        FAIL() << "no error";
    } catch (const CodePageError& e) {
        EXPECT_NE(std::string(e.what()).find("entry 2"), std::string::npos) << e.what();
    }
    EXPECT_THROW(ConvertQTavMessageListToData(data, {std::string(70000, 'x')}, "CP1252"), HelperError);
    EXPECT_THROW(PackQTavMessageData(data, {std::string("a\0b", 3)}), HelperError);

    // Entries already re-encoded by the caller: the same layout, escapes expanded once.
    EXPECT_EQ(PackQTavMessageData(data, {"i", "\x82\x81", "\\xB0"}), 8);
    EXPECT_EQ(std::string(data.begin(), data.end()), std::string("\x82\x81\0\xB0\0i\0\0", 8));
}

}  // namespace
}  // namespace qor::helper
