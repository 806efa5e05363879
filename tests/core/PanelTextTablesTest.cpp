// Panel text tables and font tables: their bytes for small inputs, dense double-byte codes and the
// right-to-left order.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "core/HelperLibraryBinding.h"
#include "core/PanelTextTables.h"
#include "platform/db/Schema.h"
#include "platform/db/TableDefs.h"
#include "platform/helper/CodePage.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/TempDir.h"

namespace qor::core {
namespace {

// Appends byte by byte, so zeros inside the data are kept; a string built from a C literal would
// end at the first one.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

// Returns an owning pointer because AddString takes the array over from its caller.
std::unique_ptr<T_CharArray> Chars(std::string_view text) {
    auto c = std::make_unique<T_CharArray>();
    c->AppendBytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                   static_cast<std::int32_t>(text.size()));
    return c;
}

std::string Text(const T_CharArray& c) {
    std::string s;
    c.AsText(s);
    return s;
}

TEST(PanelStringTableTest, LayoutWithAndWithoutLengths) {
    T_TextStringTable table;
    table.AddString(Chars("AB"));
    table.AddString(Chars("C"));
    std::stringstream out;
    table.WriteToStream(0, 100, out);
    // The table starts with the string count in two bytes and a four-byte offset per string, high
    // byte first. These ten bytes are padded to 12, and the base of 100 is added, so the first
    // string is at 112. With its length it takes four bytes, which puts the second at 116.
    EXPECT_EQ(out.str(), Bytes({0, 2, 0, 0, 0, 112, 0, 0, 0, 116, 0, 0, 0, 2, 'A', 'B', 0, 1, 'C'}));

    table.NoLengthPrefix = true;
    std::stringstream bare;
    bare.write("xyz", 3);  // the table is placed after what the caller wrote
    // After "xyz" one zero brings the table to position 4. Its ten-byte head ends at 14, is padded
    // to 16, and the second text goes to the next multiple of four, 20. No lengths are written
    // now.
    table.WriteToStream(4, 0, bare);
    EXPECT_EQ(bare.str(),
              Bytes({'x', 'y', 'z', 0, 0, 2, 0, 0, 0, 16, 0, 0, 0, 20, 0, 0, 'A', 'B', 0, 0, 'C'}));

    std::stringstream five;
    five.write("12345", 5);
    // The returned position is where the text itself begins, after padding from 5 to 8.
    EXPECT_EQ(table.WriteString(five, *Chars("Q")), 8);
    EXPECT_EQ(five.str(), Bytes({'1', '2', '3', '4', '5', 0, 0, 0, 'Q'}));
    EXPECT_EQ(table.GetString(2), nullptr);
    EXPECT_EQ(table.GetString(-1), nullptr);
}

TEST(PanelStringTableTest, WordsAndValues) {
    T_WORDArray words;
    // AddWord returns the number of words after the addition, not the index of the new one. Words
    // are kept high byte first, as the bytes below show.
    EXPECT_EQ(words.AddWord(0x8281), 1);
    EXPECT_EQ(words.AddWord(0x0041), 2);
    EXPECT_EQ(Text(words), Bytes({0x82, 0x81, 0, 0x41}));
    EXPECT_EQ(words.GetWord(0), 0x8281);
    // Reading past the end gives 0, so a 0 alone does not prove that a word is stored.
    EXPECT_EQ(words.GetWord(2), 0);
    EXPECT_EQ(words.IndexOfWord(0x0041), 1);
    EXPECT_EQ(words.IndexOfWord(0x1234), -1);
    T_ValueList values;
    values.AddValue(7);
    // A value already in the list is not added again, which is why the count below is 2 after
    // three calls.
    values.AddValue(7);
    values.AddValue(-1);
    EXPECT_EQ(values.Count(), 2);
    EXPECT_TRUE(values.Contains(-1));
    EXPECT_FALSE(values.Contains(8));
}

TEST(RightToLeftTest, HebrewRunsAreReversedOthersKeepTheirOrder) {
    // Bytes 224 and 225 are Hebrew letters in the Windows Hebrew code page; 49 and 50 are the
    // digits 1 and 2. Letters are reversed while a number keeps its own digit order, so a number
    // at the end moves to the front. Each line is turned by itself, and its line break stays at
    // the end.
    struct Case {
        std::string logical, visual;
    } cases[] = {
        {"A", "A"},
        {"Hello World 12", "Hello World 12"},
        {Bytes({224, 225, 32, 49, 50}), Bytes({49, 50, 32, 225, 224})},
        {Bytes({224, 225, 32, 49, 50, '\r', '\n'}), Bytes({49, 50, 32, 225, 224, '\r', '\n'})},
        // Brackets are mirrored so they still open towards the text they enclose.
        {Bytes({224, '(', 225, ')'}), Bytes({'(', 225, ')', 224})},
        {Bytes({224, '\n', 224, 225, '\n'}), Bytes({224, '\n', 225, 224, '\n'})},
        {Bytes({147, 224, 225, 148}), Bytes({147, 225, 224, 148})},
    };
    for (const auto& c : cases) EXPECT_EQ(LogicalToVisualText(c.logical), c.visual) << c.logical;
    // The second argument is a width: shorter text is filled with blanks on the left, so it ends
    // at the right edge.
    EXPECT_EQ(LogicalToVisualText("AB", 4), "  AB");

    T_TextStringTable table;
    table.AddText(Bytes({224, 225, 32, 49, 50}), kHebrewLanguageID);
    // The same letters under another language are stored as they come; the language, not the
    // bytes, decides on reordering.
    table.AddText(Bytes({224, 225}), 1033);
    EXPECT_EQ(Text(*table.GetString(0)), Bytes({49, 50, 32, 225, 224}));
    EXPECT_EQ(Text(*table.GetString(1)), Bytes({224, 225}));
}

// Glyphs whose bitmap is the code's two bytes repeated; `missing` has none.
struct FakeGlyphs : IFontGlyphs {
    // Has to equal bytesPerGlyph in the metrics of the font under test, or the offsets into the
    // bitmaps do not match.
    int bytesPerGlyph = 4;
    std::set<int> singles{65, 66};
    int missing = -1;
    // Codes above 255 all exist except `missing`; single bytes exist only if they are listed in
    // singles.
    bool HasChar(std::int32_t code) const override {
        return code > 255 ? code != missing : singles.count(code) > 0;
    }
    // Both ends of the range are included. A code without a glyph adds nothing at all, so a font
    // that needs a blank in its place has to add it itself.
    void AppendCharBitmaps(std::int32_t first, std::int32_t last, T_CharArray& bytes) const override {
        for (std::int32_t c = first; c <= last; ++c) {
            if (!HasChar(c)) continue;
            for (int i = 0; i < bytesPerGlyph; ++i)
                bytes.Append(static_cast<std::uint8_t>(i % 2 ? c & 0xFF : c >> 8));
        }
    }
};

TEST(FontTableTest, SingleByteLayout) {
    FakeGlyphs glyphs;
    glyphs.bytesPerGlyph = 16;
    FontMetrics m{.codePageName = "Western European (Windows)",
                  .displayModel = 100,
                  .characterSize = 1,
                  .charWidth = 6,
                  .charHeight = 8,
                  .firstCode = 32,
                  .bytesPerGlyph = 16};
    T_FontTable font(m, glyphs);
    // 256 is above any byte value, so no byte can count as the start of a double-byte character.
    EXPECT_EQ(font.FirstDBCode(), 256);
    EXPECT_EQ(font.SizeCode(), 4);
    EXPECT_EQ(font.GlyphCount(), 2);
    std::stringstream out;
    font.WriteToStream(0, out);
    std::string expected = Bytes({1, 0, 0, 2, 0, 4});
    // The code page name is cut to 21 characters, so the head keeps its fixed length: 6 + 21 + 15
    // = 42 bytes.
    expected += std::string("Western European (Win", 21);
    expected += Bytes({0, 0, 0, 0, 8, 6, 6, 0, 6, 12, 18, 24, 30, 36, 42});
    // The head of 42 bytes is followed by two glyphs of 16 bytes each, at offsets 42 and 58.
    ASSERT_EQ(out.str().size(), 42u + 32u);
    EXPECT_EQ(out.str().substr(0, 42), expected);
    EXPECT_EQ(out.str().substr(42, 2), Bytes({0, 65}));
    EXPECT_EQ(out.str().substr(58, 2), Bytes({0, 66}));

    // No dense codes in a single-byte font: texts stay as they are.
    T_WORDArray used;
    std::string text = Bytes({65, 200, 66});
    font.RemapText(text, used);
    EXPECT_EQ(text, Bytes({65, 200, 66}));
    EXPECT_EQ(used.GetCount(), 0);
}

// Tests adjust glyphs or metrics first and build the font afterwards, since each font is made from
// their state at that moment.
struct DoubleByteFont : ::testing::Test {
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped{prompt};
    FakeGlyphs glyphs;
    FontMetrics metrics{.codePageName = "Japanese",
                        .displayModel = 179,
                        .characterSize = 2,
                        .charWidth = 12,
                        .charHeight = 12,
                        .firstCode = 0x8140,
                        .bytesPerGlyph = 4,
                        .blocksWide = 16,
                        .blocksHigh = 12,
                        .singleByteWidth = 6};
};

TEST_F(DoubleByteFont, DenseCodesFollowTheOrderOfFirstUse) {
    T_FontTable font(metrics, glyphs);
    // 129 is 0x81, the high byte of firstCode 0x8140.
    EXPECT_EQ(font.FirstDBCode(), 129);
    // The character height of 12 is in the low byte, and the 16 * 12 / 8 = 24 bytes of a one-bit
    // bitmap are in the high byte.
    EXPECT_EQ(font.SizeCode(), 12 | (16 * 12 / 8) << 8);
    EXPECT_EQ(font.SingleByteWidth(), 6);
    const int singles = font.GlyphCount();
    EXPECT_EQ(singles, 2);

    T_TextStringTable table;
    std::string first;
    // 128 different characters, 0x8840 to 0x88BF, one more than fit under the first dense lead
    // byte.
    for (int k = 0; k < 128; ++k) first += Bytes({0x88, 0x40 + k});
    table.AddString(Chars(first));
    table.AddString(Chars(Bytes({'A', 0x88, 0x40, 0x90})));  // a repeated character, then a lone lead byte
    T_WORDArray used;
    // All tables share one list of used characters, so a character has the same dense code in each
    // text.
    font.RemapTextTables({&table}, used);
    std::string out = Text(*table.GetString(0));
    // Dense codes start with lead byte 129 + 1 and trail byte 129, which is 0x8281.
    EXPECT_EQ(out.substr(0, 2), Bytes({0x82, 0x81}));
    EXPECT_EQ(out.substr(2 * 126, 2), Bytes({0x82, 0xFF}));
    // Trail bytes 0x81 to 0xFF give 127 codes, so the 128th character moves on to the next lead
    // byte, where the trail starts at 0x80.
    EXPECT_EQ(out.substr(2 * 127, 2), Bytes({0x83, 0x80}));
    // The repeated character gets its first code again. The lone lead byte counts as 0x9000 and
    // takes a full two-byte code, so the text grows from four bytes to five.
    EXPECT_EQ(Text(*table.GetString(1)), Bytes({'A', 0x82, 0x81, 0x83, 0x81}));
    ASSERT_EQ(used.GetCount(), 129);
    EXPECT_EQ(used.GetWord(0), 0x8840);
    EXPECT_EQ(used.GetWord(128), 0x9000);
    EXPECT_EQ(font.GlyphCount(), singles + 129);
    // Single-byte bitmaps come first and the double-byte ones follow in order of first use, so
    // character 0x88BF is at index 2 + 127.
    EXPECT_EQ(Text(font.Bitmaps()).substr(4 * (singles + 127), 4), Bytes({0x88, 0xBF, 0x88, 0xBF}));
    std::string empty;
    font.RemapText(empty, used);
    EXPECT_EQ(empty, "");
}

TEST_F(DoubleByteFont, AnUnsupportedCharacterKeepsCodesAndBitmapsInStep) {
    // The middle one of the three characters below has no glyph, so a skipped bitmap would shift
    // the one after it.
    glyphs.missing = 0x8841;
    T_FontTable font(metrics, glyphs);
    prompt.ExpectMessage(
        "Invalid character value found inTextStringTable.\rChar value = 8841 (hex)\rValue is not "
        "supported by any CodePage.");
    T_WORDArray used;
    std::string text = Bytes({0x88, 0x40, 0x88, 0x41, 0x88, 0x42});
    font.RemapText(text, used);
    prompt.VerifyDone();
    // The unsupported character is reported but still receives its own code, 0x8282, and a place
    // in the used list.
    EXPECT_EQ(text, Bytes({0x82, 0x81, 0x82, 0x82, 0x82, 0x83}));
    ASSERT_EQ(used.GetCount(), 3);
    // The third character's bitmap is the third double-byte bitmap; the missing one is blank.
    std::string bitmaps = Text(font.Bitmaps());
    // Index 3 is two single-byte glyphs plus one double-byte glyph before it.
    EXPECT_EQ(bitmaps.substr(4 * 3, 4), std::string(4, '\0'));
    EXPECT_EQ(bitmaps.substr(4 * 4, 4), Bytes({0x88, 0x42, 0x88, 0x42}));
}

TEST_F(DoubleByteFont, OverflowFailsTheBuild) {
    metrics.firstCode = 0xFE40;  // FirstDBCode 254 leaves room for two characters
    T_FontTable font(metrics, glyphs);
    T_WORDArray used;
    std::string two = Bytes({0xFE, 0x40, 0xFE, 0x41});
    font.RemapText(two, used);
    // The first dense code is 0xFFFE and the second 0xFFFF; a third would need a lead byte above
    // 255.
    EXPECT_EQ(two, Bytes({0xFF, 0xFE, 0xFF, 0xFF}));
    std::string third = Bytes({0xFE, 0x42});
    try {
        font.RemapText(third, used);
        FAIL() << "no overflow";
    } catch (const EFontTableError& e) {
        EXPECT_STREQ(e.what(), kMsgDoubleByteOverflow);
    }
    // The failed call must leave both the used list and the text as they were, without a
    // half-converted result.
    EXPECT_EQ(used.GetCount(), 2);
    EXPECT_EQ(third, Bytes({0xFE, 0x42}));
}

}  // namespace
}  // namespace qor::core

namespace qor::core {
namespace {

TEST(PanelStringTableTest, TextsFromATableFromTheCurrentRow) {
    qor::test::TempDir dir;
    db::CreateTable(dir.Path(), db::MakeTable("TRANSLAT.DB", {db::Memo("Message", 240)}));
    db::Table t(dir.Path().string(), "TRANSLAT.DB");
    t.Open();
    for (const char* text : {"Skipped", "A(B", "Fire"}) {
        t.Append();
        t.FieldByName("Message").SetAsString(text);
        t.Post();
    }
    // Reading starts at the current row, so moving on by one leaves out "Skipped". The first load
    // moves the table on, which is why it is put back before the second.
    t.First();
    t.Next();
    T_TextStringTable hebrew;
    hebrew.AddTexts(t, "Message", kHebrewLanguageID);
    t.First();
    t.Next();
    T_TextStringTable english;
    english.AddTableTexts(t, "Message");
    t.Close();
    ASSERT_EQ(english.Count(), 2);
    EXPECT_EQ(Text(*english.GetString(0)), "A(B");
    EXPECT_EQ(Text(*english.GetString(1)), "Fire");
    ASSERT_EQ(hebrew.Count(), 2);
    EXPECT_EQ(Text(*hebrew.GetString(0)), "B)A");  // runs in right-to-left order, brackets mirrored
}

TEST(PanelStringTableTest, ObjectMessagesGiveTheirFontTextOrOnlyTheirLocation) {
    qor::test::TempDir dir;
    db::CreateTable(dir.Path(),
                    db::MakeTable("OBJECT.DB", {db::MakeField("Cabinet Number", db::FieldType::Short),
                                                db::MakeField("Slot Position", db::FieldType::Short),
                                                db::MakeField("Device Address", db::FieldType::Short),
                                                db::MakeField("Label Text", db::FieldType::Alpha, 40),
                                                db::MakeField("Message", db::FieldType::Blob)}));
    db::Table t(dir.Path().string(), "OBJECT.DB");
    t.Open();
    // The message list is written into the blob between Append and Post, while the new row can
    // still be edited.
    auto add = [&](const helper::MsgStringList& list) {
        t.Append();
        SaveQTavMsgStringList(list, t, "Message");
        t.Post();
    };
    // Entries: instruction, location (two lines), abbreviation, card-reader code.
    add({"Exit left", "Caf\u00e9 \\x1F\r\nFloor 2", "CAFE", "17"});
    add({"", "Hall", "", ""});
    // Each call goes back to the first row and fills a fresh table. With tag 0 the entries are
    // joined as location, abbreviation, instruction and card code, with no separator and no line
    // break; empty entries add nothing. The four typed characters \x1F become the single byte
    // 0x1F, and the accented letter becomes 0xE9 in code page 1252.
    auto texts = [&](std::int32_t tag) {
        t.First();
        T_TextStringTable table;
        table.AddTableTexts(t, "Message", tag, 1252);
        std::vector<std::string> out;
        for (std::int32_t i = 0; i < table.Count(); ++i) out.push_back(Text(*table.GetString(i)));
        return out;
    };
    // Every character a display may draw, in the code page, without line breaks.
    EXPECT_EQ(texts(0), (std::vector<std::string>{"Caf\xE9 \x1F"
                                                  "Floor 2CAFEExit left17",
                                                  "Hall"}));
    // The location text alone, as the panel form holds it.
    EXPECT_EQ(texts(kLocationTextsTag), (std::vector<std::string>{"Caf\xE9 \x1F\r\nFloor 2", "Hall"}));
    // A character the code page lacks fails the build instead of becoming another one, naming the object.
    t.First();
    t.Edit();
    // The error message names the object by these fields, so they are given values that can be
    // recognised in it.
    t.FieldByName("Cabinet Number").SetAsInteger(2);
    t.FieldByName("Slot Position").SetAsInteger(4);
    t.FieldByName("Device Address").SetAsInteger(7);
    t.FieldByName("Label Text").SetAsString("LOBBY");
    // This Chinese character has no place in code page 1252, and it is the only non-empty entry,
    // so both tags must meet it.
    SaveQTavMsgStringList({"", "\u4E2D", "", ""}, t, "Message");
    t.Post();
    for (std::int32_t tag : {0, kLocationTextsTag}) {
        SCOPED_TRACE(tag);
        t.First();
        T_TextStringTable table;
        try {
            table.AddTableTexts(t, "Message", tag, 1252);
            // Records the failure without leaving the test, so the other tag is still tried.
            ADD_FAILURE() << "taken";
        } catch (const helper::CodePageError& e) {
            // The location text alone is named by its entry; the font text by the whole message.
            const std::string field =
                tag == kLocationTextsTag ? "Location Text \"\u4E2D\" of the message" : "message \"\u4E2D\"";
            EXPECT_EQ(std::string(e.what()),
                      "The " + field +
                          " of the object \"LOBBY\" at Cabinet 2, Slot 4, Device 7: "
                          "\"\u4E2D\" cannot be shown in the project's code page (CP1252). "
                          "Change the " +
                          (tag == kLocationTextsTag ? "Location Text" : "message") +
                          ", or choose in Configure > Project a Market Place or Primary "
                          "Language whose code page shows it.");
        }
    }
    t.Close();
}

}  // namespace
}  // namespace qor::core
