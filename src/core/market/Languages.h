// The languages of a market with their Windows code page (and its glyph sets) and their DOS code page,
// and the operations that measure a text on an LCD model and find and emit a character's glyph.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/CharArray.h"
#include "core/OwningCollection.h"
#include "core/PersistentTree.h"
#include "core/market/DosTranslations.h"
#include "core/market/GlyphSets.h"

namespace qor::core {

class TLanguage;
class TLanguagesColl;

inline constexpr std::int32_t kStandardCodePageID = 0;
inline constexpr std::int32_t kDefaultCodePageID = 1252;

class TCodePage : public TQorPersistentItem {
  public:
    // A code page shared by the languages of a collection.
    explicit TCodePage(TQorPersistentCollection* collection);
    // A language's own code page.
    explicit TCodePage(TLanguage* language);
    ~TCodePage() override;

    std::string DatabaseName = "TAV_MLS";
    std::int32_t CodePageID = 0;  // the Windows code page number; 0 names the standard code page
    std::string Name;
    // The language whose own code page this is, or null.
    TLanguage* Language = nullptr;

    TGlyphSetsColl* GlyphSets() const { return glyphSets_.get(); }

    // The width in pixels of code-page bytes on the LCD model with that Tav Index; -1 on any failure.
    std::int32_t GetTextPixelWidth(const std::string& text, std::int32_t tavIndex) const;

  private:
    void Init();
    void LoadCodePage();
    std::unique_ptr<TGlyphSetsColl> glyphSets_;
};

class TDOSCodePage : public TQorPersistentItem {
  public:
    TDOSCodePage();
    ~TDOSCodePage() override;

    std::string DatabaseName;
    std::int32_t DOSCodePageID = 0;
    TDOSTranslationsColl* Translations() const { return translations_.get(); }
    bool LoadTranslations(std::int32_t id, const std::string& databaseName);

  private:
    std::unique_ptr<TDOSTranslationsColl> translations_;
};

class TLanguage : public TQorPersistentItem {
  public:
    explicit TLanguage(TLanguagesColl* collection = nullptr);
    ~TLanguage() override;

    std::string DatabaseName = "TAV_MLS";
    std::int32_t LGID = 0;
    std::int32_t PrimaryLangID = 0;
    std::int32_t SubLang = 0;
    std::string LanguageName;
    std::int32_t CodePageID = 0;
    std::int32_t DOSCodePageID = 0;
    bool SharesCodePages = false;

    TCodePage* StandardCodePage() const { return standardCodePage_; }
    TCodePage* DefaultCodePage() const { return defaultCodePage_; }
    TCodePage* CodePage() const { return codePage_.get(); }
    TDOSCodePage* DOSCodePage() const { return dosCodePage_.get(); }

    void SetCodePage(std::int32_t id);
    void SetDOSCodePage(std::int32_t id);
    // 0 when the measurement fails.
    std::int32_t GetTextPixelWidth(const std::string& text, std::int32_t tavIndex) const;

    // The first of the own, standard and default code page whose glyph set for the LCD model has a glyph
    // for the code; null when none.
    TCodePage* FindCodePageForChar(std::int32_t code, std::int32_t tavIndex) const;
    bool HasChar(std::int32_t code, std::int32_t tavIndex) const {
        return FindCodePageForChar(code, tavIndex) != nullptr;
    }
    // Appends one bitmap per code first..last, each on the cell grid of the language's own glyph set.
    void AppendCharBitmaps(std::int32_t first, std::int32_t last, std::int32_t tavIndex,
                           T_CharArray& bytes) const;

  private:
    void LoadLanguage();
    TCodePage* standardCodePage_ = nullptr;
    TCodePage* defaultCodePage_ = nullptr;
    std::unique_ptr<TCodePage> ownStandard_;
    std::unique_ptr<TCodePage> ownDefault_;
    std::unique_ptr<TCodePage> codePage_;
    std::unique_ptr<TDOSCodePage> dosCodePage_;
};

class TLanguagesColl : public TOwningPersistentCollection<TLanguage> {
  public:
    explicit TLanguagesColl(TQorPersistentItem* owner = nullptr);
    ~TLanguagesColl() override;

    std::string DatabaseName = "TAV_MLS";
    std::int32_t MarketplaceID = 0;

    TCodePage* StandardCodePage() const { return standardCodePage_.get(); }
    TCodePage* DefaultCodePage() const { return defaultCodePage_.get(); }

    std::int32_t LanguageCount() const { return OwnedCount(); }
    TLanguage* LanguageAt(std::int32_t index) const { return OwnedAt(index); }
    TLanguage* FindLanguage(std::int32_t lgid) const;
    void ClearLanguages();

  private:
    void LoadLanguages();
    void AddLanguage(std::unique_ptr<TLanguage> language);
    std::unique_ptr<TCodePage> standardCodePage_;
    std::unique_ptr<TCodePage> defaultCodePage_;
};

}  // namespace qor::core
