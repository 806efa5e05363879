// Panel text tables, word and value lists, right-to-left reordering and the font table.
#include "core/PanelTextTables.h"

#include <algorithm>
#include <cstdio>
#include <istream>
#include <ostream>

#include "core/HelperLibraryBinding.h"
#include "core/ObjectKinds.h"
#include "core/ObjectRows.h"
#include "core/TextOutsideCodePage.h"
#include "core/market/GlyphSets.h"
#include "core/market/Languages.h"
#include "platform/helper/AsciiText.h"
#include "platform/helper/CodePage.h"
#include "platform/helper/Escapes.h"
#include "platform/helper/MessageList.h"
#include "platform/ui/Prompt.h"

namespace qor::core {

namespace {

// Moves the write position to the stream's end as a side effect, so a caller that wants to write
// elsewhere must seek again afterwards. WriteString relies on this to append after an offset has
// been patched further up.
std::int64_t StreamSize(std::iostream& stream) {
    stream.seekp(0, std::ios::end);
    return static_cast<std::int64_t>(stream.tellp());
}

// Puts the write position at `position`, filling with zero bytes up to it when the stream is shorter.
void SeekFilling(std::iostream& stream, std::int64_t position) {
    std::int64_t size = StreamSize(stream);
    if (size < position) {
        std::string zeros(static_cast<std::size_t>(position - size), '\0');
        stream.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    // After filling, the position is already right. The seek matters when the stream was long
    // enough from the start, because StreamSize left the position at the end.
    stream.seekp(position);
}

// The tests work on single bytes of text that is already in a code page, not on UTF-8.
bool IsHebrew(unsigned char c) { return c >= 192 && c <= 254; }
// Digits and a few signs count as Latin because they too must keep their left-to-right order.
// Bytes in neither class, such as spaces and full stops, are neutral and join the run they stand
// in.
bool IsLatin(unsigned char c) {
    return (c >= 35 && c <= 37) || (c >= 47 && c <= 57) || (c >= 64 && c <= 90) || (c >= 96 && c <= 122);
}
// Each of these characters forms a run of its own in Reorder, so it keeps its place between the
// runs on both sides. 130 and 132 also split runs, but Mirror leaves them unchanged.
bool IsBracket(unsigned char c) {
    switch (c) {
        case '(':
        case ')':
        case '<':
        case '>':
        case '[':
        case ']':
        case '{':
        case '}':
        case 130:
        case 132:
        case 145:
        case 146:
        case 147:
        case 148:
            return true;
        default:
            return false;
    }
}

// Swaps the two halves of a pair. Reversing a line puts the opening sign where the closing one
// belongs, so without the swap a bracketed word would show its brackets facing outwards.
unsigned char Mirror(unsigned char c) {
    switch (c) {
        case '(':
            return ')';
        case ')':
            return '(';
        case '{':
            return '}';
        case '}':
            return '{';
        case '[':
            return ']';
        case ']':
            return '[';
        case '<':
            return '>';
        case '>':
            return '<';
        case 145:
            return 146;
        case 146:
            return 145;
        case 147:
            return 148;
        case 148:
            return 147;
        default:
            return c;
    }
}

// First half of the reordering: it cuts the line into runs and reverses those that are not Hebrew.
// VisualLine then reverses the whole line, which turns these runs forwards again and leaves the
// Hebrew ones backwards. With Hebrew letters H1 and H2, "H1H2 12" becomes "H1H2 21" here and "12
// H2H1" after the full reversal.
std::string Reorder(std::string_view s) {
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t j = i;
        enum { kNone, kHebrew, kLatin } kind = kNone;
        if (IsBracket(static_cast<unsigned char>(s[i]))) {
            j = i + 1;
        } else {
            // A run ends at a bracket or at the first letter of the other kind. Its first
            // character cannot end it, since brackets were handled above and no kind is set yet,
            // so j moves past i and the outer loop advances.
            for (; j < s.size(); ++j) {
                auto c = static_cast<unsigned char>(s[j]);
                if (IsBracket(c)) break;
                if (IsHebrew(c) || IsLatin(c)) {
                    auto k = IsHebrew(c) ? kHebrew : kLatin;
                    if (kind == kNone)
                        kind = k;
                    else if (kind != k)
                        break;
                }
            }
        }
        std::string run(s.substr(i, j - i));
        if (kind != kHebrew) {
            std::reverse(run.begin(), run.end());
            if (run.size() > 1) {
                // The front of the reversed run is the last character of the original one. Moved
                // to the other end, it comes out on the left of the word once the line is
                // reversed: "abc." becomes ".cba", then "cba.", and finally ".abc". A trailing
                // space is moved likewise, so that it still separates the word from the Hebrew
                // text that follows.
                char first = run.front();
                bool punct = std::string_view("!,.:;?").find(first) != std::string_view::npos;
                if (punct || (first == ' ' && run.back() != ' ')) {
                    run.erase(run.begin());
                    run.push_back(first);
                }
            }
        }
        out += run;
        i = j;
    }
    return out;
}

// Turns one line, with or without its line break, into display order, padded in front with spaces
// up to the width. A width of 0 adds no padding.
std::string VisualLine(std::string_view piece, std::int32_t width) {
    std::int64_t pad = static_cast<std::int64_t>(width) - static_cast<std::int64_t>(piece.size());
    std::string front = pad > 0 ? std::string(static_cast<std::size_t>(pad), ' ') : std::string();
    if (piece.size() <= 1) return front + std::string(piece);
    // The line break is set aside and put back last; reversed along with the text, it would land
    // at the front of the line.
    std::string_view end;
    std::string_view body = piece;
    if (body.ends_with("\r\n")) {
        end = body.substr(body.size() - 2);
        body.remove_suffix(2);
    } else if (body.back() == '\r' || body.back() == '\n') {
        end = body.substr(body.size() - 1);
        body.remove_suffix(1);
    }
    if (body.size() <= 1) return front + std::string(body) + std::string(end);
    std::string line = Reorder(body);
    for (char& c : line) c = static_cast<char>(Mirror(static_cast<unsigned char>(c)));
    std::reverse(line.begin(), line.end());
    return front + line + std::string(end);
}

// The glyphs of a language's code pages on one LCD model.
class LanguageGlyphs final : public IFontGlyphs {
  public:
    // Fixes the LCD model, so the font table can ask for glyphs by code alone. Only a reference to
    // the language is kept, so the language must outlive this object.
    LanguageGlyphs(const TLanguage& language, std::int32_t model) : language_(language), model_(model) {}
    bool HasChar(std::int32_t code) const override { return language_.HasChar(code, model_); }
    void AppendCharBitmaps(std::int32_t first, std::int32_t last, T_CharArray& bytes) const override {
        language_.AppendCharBitmaps(first, last, model_, bytes);
    }

  private:
    const TLanguage& language_;
    std::int32_t model_;
};

}  // namespace

// Writes the low `bytes` bytes of the value, highest first, and drops anything above them: 0x0102
// in 2 bytes gives 01 02, and -1 gives FF FF. The buffer limits `bytes` to 4.
void WriteBigEndian(std::ostream& stream, std::uint32_t value, int bytes) {
    char b[4];
    for (int i = 0; i < bytes; ++i) b[i] = static_cast<char>((value >> (8 * (bytes - 1 - i))) & 0xFF);
    stream.write(b, bytes);
}

// ------------------------------------------------------------------------------------ string table

void T_TextStringTable::AddString(std::unique_ptr<T_CharArray> chars) {
    // Null is ignored. The loop below compares pointers, not contents, so two equal texts in
    // separate arrays are both kept and each has its own index.
    if (!chars) return;
    for (const auto& s : strings_)
        if (s.get() == chars.get()) {
            (void)chars.release();  // already owned here
            return;
        }
    strings_.push_back(std::move(chars));
}

// Hebrew is stored in display order, so the text must already be in its code page with its escapes
// converted when it arrives here.
void T_TextStringTable::AddText(std::string_view text, std::int32_t languageID) {
    std::string stored = languageID == kHebrewLanguageID ? LogicalToVisualText(text, 0) : std::string(text);
    auto chars = std::make_unique<T_CharArray>();
    chars->AppendBytes(reinterpret_cast<const std::uint8_t*>(stored.data()),
                       static_cast<std::int32_t>(stored.size()));
    AddString(std::move(chars));
}

// Reads from the table's current row to its end and leaves it there. Rows of OBJECT.DB take one of
// two forms depending on the tag, and other tables give their plain in-line text. With a code page
// ID of 0 or less the texts are not converted.
void T_TextStringTable::AddTableTexts(db::Table& table, std::string_view fieldName, std::int32_t tag,
                                      std::int32_t codePageID) {
    const bool objects = helper::EqualsNoCase(table.TableName(), "OBJECT.DB");
    const std::string codePage =
        codePageID > 0 ? helper::IconvCodePageName(static_cast<unsigned>(codePageID)) : std::string();
    auto encoded = [&](const std::string& utf8) {
        return codePage.empty() ? utf8 : helper::EncodeToCodePage(utf8, codePage);
    };
    // A text the code page cannot hold is named by the row that holds it: an object by its address and label.
    const auto holder = [&] {
        if (!objects) return TextHolder{std::string(fieldName), "a row of " + table.TableName()};
        return TextHolder{"message", ObjectOwner(table.FieldByName(objectfield::kCabinetNumber).AsInteger(),
                                                 table.FieldByName(objectfield::kSlotPosition).AsInteger(),
                                                 table.FieldByName(objectfield::kDeviceAddress).AsInteger(),
                                                 table.FieldByName(objectfield::kLabelText).AsString())};
    };
    for (; !table.Eof(); table.Next())
        NamingTextHolder(holder, [&] {
            helper::MsgStringList list;
            std::string text;
            if (objects && tag == kLocationTextsTag) {
                LoadQTavMsgStringList(list, table, fieldName);
                // These entries are emptied before packing so that nothing of them gets into the
                // packed data.
                for (std::size_t entry : {helper::kInstructionTextEntry, helper::kAbbreviationEntry,
                                          helper::kCardReaderCodeEntry})
                    list[entry].clear();
                std::vector<std::uint8_t> data;
                std::uint16_t length = 0;
                if (codePage.empty()) {
                    length = helper::PackQTavMessageData(data, list);
                } else {
                    length = helper::ConvertQTavMessageListToData(data, list, codePage);
                }
                // Only the first `length` bytes count as message data. The minimum keeps the
                // resize from growing the buffer.
                data.resize(std::min<std::size_t>(length, data.size()));
                // The panel form starts with the location text and its zero byte.
                const auto zero = std::find(data.begin(), data.end(), std::uint8_t{0});
                // Without a zero byte, `zero` is the end of the data and all of it is taken.
                text.assign(data.begin(), zero);
            } else if (objects) {
                LoadQTavMsgStringList(list, table, fieldName);
                text = encoded(helper::GetQTavFontBuildText(list));
            } else {
                LoadMsgStringList(list, table, fieldName);
                text = encoded(helper::GetInLineText(list, 0));
            }
            // Escapes are converted after the encoding, so the bytes they produce do not pass
            // through the code page conversion. The returned length becomes the text's length.
            text.resize(helper::ConvertEscapeSpecs(text));
            AddText(text, 0);
        });
}

// Like the plain branch of AddTableTexts, but with a language, so Hebrew texts are reordered as
// they are added. It also starts at the current row and runs to the table's end.
void T_TextStringTable::AddTexts(db::Table& table, std::string_view fieldName, std::int32_t languageID,
                                 std::int32_t codePageID) {
    const std::string codePage =
        codePageID > 0 ? helper::IconvCodePageName(static_cast<unsigned>(codePageID)) : std::string();
    for (; !table.Eof(); table.Next()) {
        helper::MsgStringList list;
        LoadMsgStringList(list, table, fieldName);
        std::string text = helper::GetInLineText(list, 0);
        // The encoding has to come before AddText, because the reordering recognises Hebrew by its
        // single-byte codes.
        if (!codePage.empty()) text = helper::EncodeToCodePage(text, codePage);
        text.resize(helper::ConvertEscapeSpecs(text));
        AddText(text, languageID);
    }
}

// The table keeps ownership of the returned array. An index out of range gives null.
T_CharArray* T_TextStringTable::GetString(std::int32_t index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return strings_[static_cast<std::size_t>(index)].get();
}

// Appends at the stream's end, rounded up to a multiple of 4: a stream of 10 bytes puts the string
// at 12, one of 12 bytes also at 12. The returned position is that of the length prefix, or of the
// first character when NoLengthPrefix is set.
std::int64_t T_TextStringTable::WriteString(std::iostream& stream, const T_CharArray& chars) const {
    std::int64_t p = (StreamSize(stream) + 3) / 4 * 4;
    SeekFilling(stream, p);
    if (!NoLengthPrefix) WriteBigEndian(stream, static_cast<std::uint32_t>(chars.Count()) & 0xFFFF, 2);
    stream.write(reinterpret_cast<const char*>(chars.Data()), chars.Count());
    return p;
}

// Writes the count, one 4-byte offset per string, then the strings. The offsets start as zeros
// because a string's place is known only once it is written, and each is then patched. For two
// strings at position 0 the head takes 2 + 8 = 10 bytes, so the first string goes to 12 and its
// offset to byte 2; the second's offset goes to byte 6.
void T_TextStringTable::WriteToStream(std::int64_t position, std::uint32_t baseOffset,
                                      std::iostream& stream) const {
    SeekFilling(stream, position);
    WriteBigEndian(stream, static_cast<std::uint32_t>(Count()) & 0xFFFF, 2);
    for (std::int32_t i = 0; i < Count(); ++i) WriteBigEndian(stream, 0, 4);
    for (std::int32_t i = 0; i < Count(); ++i) {
        std::int64_t p = WriteString(stream, *strings_[static_cast<std::size_t>(i)]);
        stream.seekp(position + 2 + 4 * i);
        // `baseOffset` is added to the position in the stream, so the stored offsets can refer to
        // a place other than the stream's start.
        WriteBigEndian(stream, static_cast<std::uint32_t>(p) + baseOffset, 4);
    }
}

// ------------------------------------------------------------------------------------ words

std::int32_t T_WORDArray::AddWord(std::uint16_t word) {
    // The high byte goes first, as GetWord expects. The result is the new number of words, so the
    // added word's index is one less.
    Append(static_cast<std::uint8_t>(word >> 8));
    Append(static_cast<std::uint8_t>(word & 0xFF));
    return GetCount();
}

std::uint16_t T_WORDArray::GetWord(std::int32_t index) const {
    // An index out of range gives 0, the same as a stored word of 0; check against GetCount where
    // the difference matters.
    if (index < 0 || 2 * index + 1 >= Count()) return 0;
    return static_cast<std::uint16_t>(GetAt(2 * index) << 8 | GetAt(2 * index + 1));
}

std::int32_t T_WORDArray::IndexOfWord(std::uint16_t word) const {
    for (std::int32_t i = 0; i < GetCount(); ++i)
        if (GetWord(i) == word) return i;
    return -1;
}

// ------------------------------------------------------------------------------------ right to left

std::string LogicalToVisualText(std::string_view text, std::int32_t width) {
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        // Each line is reordered on its own, with its line feed included, so the lines keep their
        // order from top to bottom. "ab\ncd" is handled as "ab\n" and "cd".
        std::size_t lf = text.find('\n', start);
        std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
        out += VisualLine(text.substr(start, end - start), width);
        start = end;
    }
    return out;
}

// ------------------------------------------------------------------------------------ font table

T_FontTable::T_FontTable(const FontMetrics& metrics, const IFontGlyphs& glyphs)
    : glyphs_(glyphs), metrics_(metrics), bytesPerGlyph_(metrics.bytesPerGlyph) {
    // The name always takes 21 bytes, cut or filled with zeros, which keeps the fields written
    // after it at fixed places.
    std::string name = metrics.codePageName.substr(0, 21);
    name.resize(21, '\0');
    name_.AppendBytes(reinterpret_cast<const std::uint8_t*>(name.data()), 21);
    singleByteWidth_ = metrics.charWidth;
    const bool doubleByte = metrics.firstCode > 255;
    if (doubleByte) {
        // The high byte of the first code becomes the lowest lead byte: 0x8140 gives 0x81 (129).
        // Bytes below it are treated as single-byte characters.
        firstDBCode_ = (metrics.firstCode >> 8) & 0xFF;
        if (metrics.singleByteWidth) singleByteWidth_ = *metrics.singleByteWidth;
    }
    if ((metrics.displayModel == objectkind::kLargeDisplay ||
         metrics.displayModel == objectkind::kLargeDisplay2) &&
        doubleByte) {
        // For a double-byte font on these displays the low byte holds the block height and the
        // high byte the product divided by 8: 16 by 16 blocks give 32 << 8 | 16 = 0x2010.
        sizeCode_ =
            (metrics.blocksHigh & 0xFF) | (((metrics.blocksWide * metrics.blocksHigh / 8) & 0xFF) << 8);
    } else {
        // Otherwise the code is the base-2 logarithm of the glyph size, rounded down: 8 bytes give
        // 3, and so do 12. A size of 0 leaves -1, which is written as FF FF.
        sizeCode_ = -1;
        while (bytesPerGlyph_ > 0 && (1 << (sizeCode_ + 1)) <= bytesPerGlyph_) ++sizeCode_;
    }
    // Eight multiples of the character width, starting with 0: a width of 6 gives 0, 6, 12 and so
    // on up to 42.
    for (int i = 0; i < 8; ++i) widthTable_.Append(static_cast<std::uint8_t>((i * metrics.charWidth) & 0xFF));
    // The bitmaps of the single-byte codes come first. DenseCode counts on this, as the k-th
    // re-encoded character has glyph number firstDBCode_ + k.
    glyphs_.AppendCharBitmaps(0, firstDBCode_ - 1, bitmaps_);
}

T_FontTable::~T_FontTable() = default;

// Gathers the metrics from the language's code page and its glyph set for the model, and raises
// EFontTableError when either is absent. Without a first glyph the first code stays 0, and the
// font is treated as single-byte.
std::unique_ptr<T_FontTable> T_FontTable::Create(const TLanguage& language, std::int32_t displayModel) {
    TCodePage* page = language.CodePage();
    TGlyphSet* set = page ? page->GlyphSets()->FindGlyphSet(displayModel, page->CodePageID) : nullptr;
    if (!set) throw EFontTableError(kMsgFontNotCompatible);
    FontMetrics m;
    m.codePageName = page->Name;
    m.displayModel = displayModel;
    m.characterSize = set->CharacterSize;
    m.charWidth = set->CharPixelWidth;
    m.charHeight = set->CharPixelHeight;
    TGlyph* first = set->Glyphs()->GetItem(1);
    m.firstCode = first ? first->Code() : 0;
    m.bytesPerGlyph = set->GetBytesPerGlyph();
    m.blocksWide = set->BlocksWide;
    m.blocksHigh = set->BlocksHigh;
    if (m.firstCode > 255) {
        // The code just below the lowest lead byte (0x80 for a first code of 0x8140) leads to the
        // code page that supplies the single-byte characters, whose width may differ. If none is
        // found, the constructor uses the double-byte font's own width.
        std::int32_t before = ((m.firstCode >> 8) & 0xFF) - 1;
        if (TCodePage* single = language.FindCodePageForChar(before, displayModel))
            if (TGlyphSet* s = single->GlyphSets()->FindGlyphSet(displayModel, single->CodePageID))
                m.singleByteWidth = s->CharPixelWidth;
    }
    auto glyphs = std::make_unique<LanguageGlyphs>(language, displayModel);
    auto table = std::make_unique<T_FontTable>(m, *glyphs);
    // The table already refers to the glyph object. Moving the pointer does not move the object,
    // so the reference stays valid and now lives as long as the table.
    table->ownedGlyphs_ = std::move(glyphs);
    return table;
}

// Packs glyph number n = firstDBCode_ + k into a lead and a trail byte, with 128 trail values (128
// to 255) per lead. With firstDBCode_ 129 and k 0, n is 129, the lead is 129 + 1 = 130 and the
// trail 128 + 1 = 129, giving 0x8281. The number can be recovered from the code as (lead -
// firstDBCode_) * 128 + trail - 128.
std::uint16_t T_FontTable::DenseCode(std::int32_t k) const {
    std::int32_t n = firstDBCode_ + k;
    std::int32_t lead = firstDBCode_ + n / 128;
    // Out of dense codes the build stops with the overflow message as its error instead of showing it
    // and going on: going on would give the characters past the range codes that wrap into other
    // characters' glyphs, and a panel text with wrong or missing characters is worse than no database.
    if (lead > 255) throw EFontTableError(kMsgDoubleByteOverflow);
    return static_cast<std::uint16_t>(lead << 8 | (128 + n % 128));
}

// Gives a character its dense code, adding it to `usedChars` and its bitmap to the font on first
// use. The position in `usedChars` decides both the code and the glyph, so one font table must be
// used with the same array throughout, and words must not be removed or rearranged.
std::uint16_t T_FontTable::CodeFor(std::uint16_t code, T_WORDArray& usedChars) {
    // The index is a lookup cache for one array, rebuilt when another array is passed or the
    // number of words differs. A word replaced in place would go unnoticed.
    if (indexedFor_ != &usedChars || static_cast<std::int32_t>(index_.size()) != usedChars.GetCount()) {
        index_.clear();
        // Runs backwards so that, for a word present twice, the lowest position wins, as in
        // IndexOfWord.
        for (std::int32_t i = usedChars.GetCount() - 1; i >= 0; --i) index_[usedChars.GetWord(i)] = i;
        indexedFor_ = &usedChars;
    }
    auto it = index_.find(code);
    if (it != index_.end()) return DenseCode(it->second);
    const std::int32_t k = usedChars.GetCount();
    const std::uint16_t dense = DenseCode(k);  // raises before anything changes when none is left
    if (glyphs_.HasChar(code)) {
        glyphs_.AppendCharBitmaps(code, code, bitmaps_);
    } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%x", code);
        ui::Prompt().MessageDlg(std::string("Invalid character value found inTextStringTable.") + "\r" +
                                    "Char value = " + hex + " (hex)" + "\r" +
                                    "Value is not supported by any " + "CodePage.",
                                ui::MsgKind::Error, ui::MsgButton::OK);
        // A blank glyph keeps the k-th code and the k-th bitmap together for every later character.
        for (std::int32_t i = 0; i < bytesPerGlyph_; ++i) bitmaps_.Append(0);
    }
    // The array and the index grow together, so their sizes still match and the next call needs no
    // rebuild.
    usedChars.AddWord(code);
    index_[code] = k;
    return dense;
}

// Replaces each double-byte character by its dense code, which is also two bytes, and copies the
// single bytes. With firstDBCode_ 129 and an empty `usedChars`, 41 81 40 becomes 41 82 81. Run it
// once per text: dense codes start with a lead byte too and would be re-encoded as if they were
// original characters.
void T_FontTable::Remap(T_CharArray& chars, T_WORDArray& usedChars) {
    if (firstDBCode_ > 255) return;
    T_CharArray out;
    for (std::int32_t i = 0; i < chars.Count(); ++i) {
        std::uint8_t b = chars.GetAt(i);
        if (b < firstDBCode_) {
            out.Append(b);
            continue;
        }
        // A lead byte at the very end is paired with 0, so the result is one byte longer than the
        // text.
        std::uint8_t trail = i + 1 < chars.Count() ? chars.GetAt(i + 1) : 0;
        std::uint16_t dense = CodeFor(static_cast<std::uint16_t>(b << 8 | trail), usedChars);
        out.Append(static_cast<std::uint8_t>(dense >> 8));
        out.Append(static_cast<std::uint8_t>(dense & 0xFF));
        ++i;
    }
    // The text is replaced only after the whole of it is done, so it is unchanged if the codes run
    // out midway; characters met before that stay in `usedChars`.
    chars.Assign(&out);
}

// The tables share one `usedChars`, so a character found in several of them gets a single code and
// bitmap. Null tables are skipped.
void T_FontTable::RemapTextTables(const std::vector<T_TextStringTable*>& tables, T_WORDArray& usedChars) {
    for (T_TextStringTable* table : tables)
        for (std::int32_t i = 0; table && i < table->Count(); ++i) Remap(*table->GetString(i), usedChars);
}

void T_FontTable::RemapText(std::string& text, T_WORDArray& usedChars) {
    // As Remap, on the text itself: a text without a lead byte stays as it is (every text of a
    // single-byte font, and most of the others), so it is not copied.
    if (firstDBCode_ > 255) return;
    std::size_t i = 0;
    while (i < text.size() && static_cast<std::uint8_t>(text[i]) < firstDBCode_) ++i;
    if (i == text.size()) return;
    // The single-byte characters before the first lead byte are copied in one go, and the loop
    // goes on from there.
    std::string out(text, 0, i);
    for (; i < text.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(text[i]);
        if (b < firstDBCode_) {
            out += static_cast<char>(b);
            continue;
        }
        const std::uint8_t trail = i + 1 < text.size() ? static_cast<std::uint8_t>(text[i + 1]) : 0;
        const std::uint16_t dense = CodeFor(static_cast<std::uint16_t>(b << 8 | trail), usedChars);
        out += static_cast<char>(dense >> 8);
        out += static_cast<char>(dense & 0xFF);
        ++i;
    }
    text = std::move(out);
}

// The fields have no tags, so their order and widths are the format: a reader finds each one by
// its place. The three sizes written as one byte keep only their low 8 bits. The bitmaps come
// last, so any re-encoding that adds characters must be finished before this call.
void T_FontTable::WriteToStream(std::int64_t position, std::iostream& stream) const {
    SeekFilling(stream, position);
    WriteBigEndian(stream, static_cast<std::uint32_t>(firstDBCode_), 2);
    WriteBigEndian(stream, static_cast<std::uint32_t>(GlyphCount()), 2);
    WriteBigEndian(stream, static_cast<std::uint32_t>(sizeCode_), 2);
    name_.WriteToStream(stream);
    WriteBigEndian(stream, 0, 4);
    WriteBigEndian(stream, static_cast<std::uint32_t>(metrics_.charHeight), 1);
    WriteBigEndian(stream, static_cast<std::uint32_t>(singleByteWidth_), 1);
    WriteBigEndian(stream, static_cast<std::uint32_t>(metrics_.charWidth), 1);
    widthTable_.WriteToStream(stream);
    bitmaps_.WriteToStream(stream);
}

}  // namespace qor::core
