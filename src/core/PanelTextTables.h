// The panel's text tables and font table: encoded string lists with their binary layout, the word and
// value containers the builders use, right-to-left reordering of Hebrew texts, and the font table that
// collects the glyph bitmaps the texts need and gives double-byte characters dense codes. Every
// multi-byte number written for the panel is big-endian.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/CharArray.h"
#include "platform/db/Table.h"

namespace qor::core {

class TLanguage;

inline constexpr std::int32_t kHebrewLanguageID = 1037;
// The table tag with which AddTableTexts takes only the location text of an object's message.
inline constexpr std::int32_t kLocationTextsTag = 2112;

// Writes `value` big-endian in `bytes` bytes at the stream's put position.
void WriteBigEndian(std::ostream& stream, std::uint32_t value, int bytes);

class T_TextStringTable {
  public:
    bool NoLengthPrefix = false;

    void Clear() { strings_.clear(); }
    // Takes the string; the same array twice is kept once.
    void AddString(std::unique_ptr<T_CharArray> chars);
    // A text as bytes (escape sequences already converted); a Hebrew text is reordered for the panel.
    void AddText(std::string_view text, std::int32_t languageID = 0);
    // One string per row from the table's current row to its end, escapes converted: for OBJECT.DB the
    // object message's font-build text, or, with the tag kLocationTextsTag, only its location text in
    // the panel form; for any other table the first in-line text of the row's message list. Texts are
    // encoded in the Windows code page `codePageID` (0 keeps the table's UTF-8); a character the code
    // page cannot hold raises core::ETextOutsideCodePage naming the object that holds it (of another table,
    // the field of a row).
    void AddTableTexts(db::Table& table, std::string_view fieldName, std::int32_t tag = 0,
                       std::int32_t codePageID = 0);
    // Every row's first in-line text in the Windows code page `codePageID` (table text is UTF-8; 0
    // keeps it as it is), escapes converted, reordered for a Hebrew language. A character the code page
    // cannot hold raises helper::CodePageError.
    void AddTexts(db::Table& table, std::string_view fieldName, std::int32_t languageID,
                  std::int32_t codePageID = 0);
    T_CharArray* GetString(std::int32_t index) const;
    std::int32_t Count() const { return static_cast<std::int32_t>(strings_.size()); }

    // The table at `position`: the count, one 32-bit slot per string (its position + `baseOffset`),
    // then the strings, each at the next multiple of 4 of the stream's end. Gaps are zero bytes.
    void WriteToStream(std::int64_t position, std::uint32_t baseOffset, std::iostream& stream) const;
    // One string at the stream's end rounded up to a multiple of 4; returns that position.
    std::int64_t WriteString(std::iostream& stream, const T_CharArray& chars) const;

  private:
    std::vector<std::unique_ptr<T_CharArray>> strings_;
};

// 16-bit words, high byte first.
class T_WORDArray : public T_CharArray {
  public:
    std::int32_t AddWord(std::uint16_t word);
    std::uint16_t GetWord(std::int32_t index) const;  // 0 beyond the end
    std::int32_t IndexOfWord(std::uint16_t word) const;
    std::int32_t GetCount() const { return Count() / 2; }
};

// Distinct 32-bit values in the order added.
class T_ValueList {
  public:
    void AddValue(std::int32_t value) {
        if (set_.insert(value).second) values_.push_back(value);
    }
    bool Contains(std::int32_t value) const { return set_.count(value) != 0; }
    std::int32_t Count() const { return static_cast<std::int32_t>(values_.size()); }
    std::int32_t At(std::int32_t index) const { return values_.at(static_cast<std::size_t>(index)); }

  private:
    std::vector<std::int32_t> values_;
    std::unordered_set<std::int32_t> set_;
};

// Right-to-left display order for a panel that writes left to right (Windows-1255 codes); lines keep
// their ends, `width` > 0 pads a line with blanks in front.
std::string LogicalToVisualText(std::string_view text, std::int32_t width = 0);

// The font table could not be built: no glyph set for the display, or no dense code left.
class EFontTableError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kMsgFontNotCompatible =
    "The selected Marketplace or Language is not compatible with the Q-LCDXL";
inline constexpr const char* kMsgDoubleByteOverflow =
    "Double-byte overflow! No more \rdouble-byte characters can be accommodated.";

// Where a font table takes its glyphs: the language's code pages on one display model.
class IFontGlyphs {
  public:
    virtual ~IFontGlyphs() = default;
    virtual bool HasChar(std::int32_t code) const = 0;
    // One bitmap per code first..last that has a glyph.
    virtual void AppendCharBitmaps(std::int32_t first, std::int32_t last, T_CharArray& bytes) const = 0;
};

struct FontMetrics {
    std::string codePageName{};
    std::int32_t displayModel = 0;
    std::int32_t characterSize = 0;
    std::int32_t charWidth = 0;
    std::int32_t charHeight = 0;
    std::int32_t firstCode = 0;  // code of the glyph set's first glyph
    std::int32_t bytesPerGlyph = 0;
    std::int32_t blocksWide = 0;
    std::int32_t blocksHigh = 0;
    // For a double-byte set: the width of the glyph set holding FirstDBCode - 1, when there is one.
    std::optional<std::int32_t> singleByteWidth{};
};

class T_FontTable {
  public:
    // `glyphs` must outlive the table.
    T_FontTable(const FontMetrics& metrics, const IFontGlyphs& glyphs);
    // From the language's own code page on the LCD model; EFontTableError (kMsgFontNotCompatible)
    // when it has no glyph set for it. The language must outlive the table.
    static std::unique_ptr<T_FontTable> Create(const TLanguage& language, std::int32_t displayModel);
    ~T_FontTable();

    // Re-encodes the double-byte characters of every string into dense codes, appending the bitmap of
    // each new one and its original code to `usedChars`. A character no code page has gets a blank
    // bitmap (the error is reported through the prompt service), so codes and bitmaps stay in step.
    // Raises EFontTableError (kMsgDoubleByteOverflow) when the dense range is exhausted.
    void RemapTextTables(const std::vector<T_TextStringTable*>& tables, T_WORDArray& usedChars);
    void RemapText(std::string& text, T_WORDArray& usedChars);
    void WriteToStream(std::int64_t position, std::iostream& stream) const;

    std::int32_t FirstDBCode() const { return firstDBCode_; }
    std::int32_t CharacterSize() const { return metrics_.characterSize; }
    std::int32_t SizeCode() const { return sizeCode_; }
    std::int32_t SingleByteWidth() const { return singleByteWidth_; }
    std::int32_t GlyphCount() const { return bytesPerGlyph_ > 0 ? bitmaps_.Count() / bytesPerGlyph_ : 0; }
    const T_CharArray& Bitmaps() const { return bitmaps_; }
    // The dense code of the k-th double-byte character (lead byte high).
    std::uint16_t DenseCode(std::int32_t k) const;

  private:
    void Remap(T_CharArray& chars, T_WORDArray& usedChars);
    std::uint16_t CodeFor(std::uint16_t code, T_WORDArray& usedChars);

    std::unique_ptr<IFontGlyphs> ownedGlyphs_;
    const IFontGlyphs& glyphs_;
    FontMetrics metrics_;
    std::int32_t firstDBCode_ = 256;
    std::int32_t sizeCode_ = 0;
    std::int32_t singleByteWidth_ = 0;
    std::int32_t bytesPerGlyph_ = 0;
    T_CharArray name_, widthTable_, bitmaps_;
    // Original code -> index in usedChars, so a text's characters are found without a walk.
    std::unordered_map<std::uint16_t, std::int32_t> index_;
    const T_WORDArray* indexedFor_ = nullptr;
};

}  // namespace qor::core
