// Glyph sets: the fixed-size bitmap fonts, one per (code page, LCD model), described in GLYPHSETS.DB,
// tied to code pages and LCD models by CODEPAGE_LCD_GLYPHSETS.DB, their bitmaps in a table each whose
// name is the eight-digit glyph table code. A set's glyph table is read only when one of its glyphs is
// first asked for; each glyph is a block of 8x8-pixel cells.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/OwningCollection.h"
#include "core/PersistentTree.h"

namespace qor::db {
class Field;
}

namespace qor::core {

class TGlyph;
class TGlyphSet;

inline constexpr const char* kMsgGlyphWithoutParent = "All TGlyph objects must have an active parent.";

class TPixelBlock : public TQorPersistentItem {
  public:
    explicit TPixelBlock(TGlyph* glyph);

    TGlyph* Glyph() const { return glyph_; }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
    std::int32_t Count() const { return static_cast<std::int32_t>(bytes_.size()); }
    std::uint8_t GetByte(std::int32_t index) const { return bytes_.at(static_cast<std::size_t>(index)); }
    // Copies every byte to `dest`; the count copied.
    std::int32_t CopyTo(std::vector<std::uint8_t>& dest) const;
    void SetSize(std::int32_t n);
    void SetBytes(const std::vector<std::uint8_t>& bytes);
    // Reads the bitmap from a blob field into a block of the owning set's bytes per glyph. False on any
    // error, a glyph outside a set's collection among them.
    bool LoadFromBlob(const db::Field& field);
    // The same on the blob's bytes (null: the block stays as it is).
    bool LoadFromBytes(const std::vector<std::uint8_t>* blob);

  private:
    TGlyph* glyph_;
    std::vector<std::uint8_t> bytes_;
};

class TGlyphsColl;

class TGlyph : public TQorPersistentItem {
  public:
    explicit TGlyph(TGlyphsColl* collection = nullptr);
    ~TGlyph() override;

    std::string DatabaseName = "TAV_MLS";
    std::int32_t Code() const { return code_; }
    const std::string& Hex() const { return hex_; }
    void SetHex(std::string hex) { hex_ = std::move(hex); }
    // A double-byte code is lead byte x 256 + trail byte; Hex becomes 4 hexadecimal digits.
    void SetCode(std::int32_t code);
    std::int32_t BlocksWide() const;
    std::int32_t BlocksHigh() const;
    void SetBlocks(std::int32_t wide, std::int32_t high) {
        blocksWide_ = wide;
        blocksHigh_ = high;
    }
    TPixelBlock* Pixels() const { return pixels_.get(); }
    // The glyph set collection this glyph belongs to, or null.
    TGlyphsColl* Glyphs() const;

  private:
    std::int32_t code_ = 0;
    std::string hex_;
    std::int32_t blocksWide_ = 0;
    std::int32_t blocksHigh_ = 0;
    std::unique_ptr<TPixelBlock> pixels_;
};

enum class TGlyphLoadState : std::uint8_t { NeverAsked = 0, Asked = 1, Loaded = 2 };

class TGlyphsColl : public TOwningPersistentCollection<TGlyph> {
  public:
    explicit TGlyphsColl(TGlyphSet* glyphSet);
    ~TGlyphsColl() override;

    std::string DatabaseName = "TAV_MLS";
    std::string TableName;
    std::int32_t CharPixelWidth = 0;
    std::int32_t CharPixelHeight = 0;
    std::int32_t BlocksWide = 0;
    std::int32_t BlocksHigh = 0;
    bool VerticalScan = false;
    TGlyphLoadState LoadState = TGlyphLoadState::NeverAsked;

    TGlyphSet* GlyphSet() const { return glyphSet_; }

    // The glyph at a 1-based position or under a key; reads the table first when it was asked for.
    TGlyph* GetItem(std::int32_t index);
    // The first glyph with that code, null when none; reads the table first when it was asked for.
    TGlyph* FindGlyph(std::int32_t code);
    bool HasGlyph(std::int32_t code) { return FindGlyph(code) != nullptr; }
    // Adds a glyph the collection then owns.
    bool AddGlyph(std::unique_ptr<TGlyph> glyph);
    void ClearGlyphs();

  private:
    void LoadGlyphs();
    void SaveGlyphs();
    void EnsureLoaded();

    TGlyphSet* glyphSet_;
    // Code -> first glyph with it, kept beside the list so a text's glyphs are found without a walk.
    std::vector<std::pair<std::int32_t, TGlyph*>> byCode_;
    bool byCodeSorted_ = true;
};

// Re-blocks a glyph to a reference cell grid of refWide x refHigh pixels and appends it to `out`: it sits
// at the bottom left, the other cells are zero; the cells run row by row when the glyph's collection scans
// vertically (or it has none), else column by column.
void ConvertGlyph(const TGlyph& glyph, std::vector<std::uint8_t>& out, std::int32_t refWide,
                  std::int32_t refHigh);

inline constexpr const char* kMsgErrorDeletingGlyphSet = "Error deleting GlyphSet";

class TGlyphSetsColl;

class TGlyphSet : public TQorPersistentItem {
  public:
    explicit TGlyphSet(TGlyphSetsColl* collection = nullptr);
    ~TGlyphSet() override;

    std::string DatabaseName = "TAV_MLS";
    // 1: read the shared code-page-side GLYPHSETS table, otherwise the LCD-side one.
    std::int32_t Source = 1;
    // The glyph set's "ID" is the item's ID().
    std::string Name;
    std::string Version;
    std::int32_t GlyphTableCode = 0;
    std::string GlyphTableName = "00000000";
    std::string GlyphBlockReadFormat;
    std::int32_t CharacterSize = 0;
    std::int32_t CharPixelWidth = 0;
    std::int32_t CharPixelHeight = 0;
    bool VerticalScan = false;
    std::int32_t LCDTavIndex = 0;
    std::int32_t LCDCCUIndex = 0;
    std::int32_t CodePageID = 0;
    std::int32_t BlocksWide = 0;
    std::int32_t BlocksHigh = 0;
    bool BitOrientation = false;
    bool GlyphsFreed = false;

    TGlyphsColl* Glyphs() const { return glyphs_.get(); }

    // The table name follows the code: eight decimal digits with leading zeros.
    void SetGlyphTableCode(std::int32_t code);
    // Keep the value, derive the glyph table code (code page x 10000 + LCD Tav Index), mark modified.
    void SetCodePageID(std::int32_t id);
    void SetLCDTavIndex(std::int32_t index);
    std::int32_t GetBytesPerGlyph() const;

  private:
    void LoadSet();
    void SaveSet();
    std::unique_ptr<TGlyphsColl> glyphs_;
};

class TGlyphSetsColl : public TOwningPersistentCollection<TGlyphSet> {
  public:
    explicit TGlyphSetsColl(TQorPersistentItem* ownerItem = nullptr);
    ~TGlyphSetsColl() override;

    std::string DatabaseName = "TAV_MLS";
    std::int32_t LCDFilter = 0;
    std::int32_t CodePageFilter = 0;
    std::int32_t MarketplaceID = 0;
    bool SharedLoad = false;

    std::int32_t SetCount() const { return static_cast<std::int32_t>(sets_.size()); }
    TGlyphSet* SetAt(std::int32_t index) const { return sets_.at(static_cast<std::size_t>(index)); }
    TGlyphSet* FindGlyphSet(std::int32_t tavIndex, std::int32_t codePage) const;
    TGlyphSet* FindByID(std::int32_t id) const;
    void ClearSets();

  private:
    void LoadSets();
    void AddSet(TGlyphSet* set, bool owned);

    std::vector<TGlyphSet*> sets_;  // the owned ones and those listed from the marketplace
};

}  // namespace qor::core
