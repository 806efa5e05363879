/*
 * Loads languages with their code pages, and uses the pages' glyph sets to measure text in pixels
 * and to collect character bitmaps. Loading runs downwards: the collection loads the standard and
 * default pages and creates the languages, and a language reads its row and loads the code page
 * named there. Rows come from the shared marketplace tables when Tables() supplies them, otherwise
 * from queries on DatabaseName. A language in a collection borrows the collection's standard and
 * default pages, while one on its own owns a pair.
 */
#include "core/market/Languages.h"

#include <stdexcept>

#include "core/market/MarketInternal.h"
#include "core/market/MarketplaceTables.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/helper/Escapes.h"
#include "platform/log/Log.h"
#include "platform/ui/Prompt.h"

namespace qor::core {

namespace {

// Lets a destructor choose the order in which its members are freed, instead of leaving it to
// member teardown, and reports the given message if freeing throws. An empty pointer is fine.
template <typename T>
void FreeReporting(std::unique_ptr<T>& object, const char* message) {
    try {
        object.reset();
    } catch (...) {
        ReportMarketError(message);
    }
}

}  // namespace

// ---- TCodePage ----

TCodePage::TCodePage(TQorPersistentCollection* collection)
    : TQorPersistentItem(collection), glyphSets_(std::make_unique<TGlyphSetsColl>(this)) {
    Init();
}

// Sets Language, which GetTextPixelWidth needs to reach the standard and default pages; while it
// is null the width comes back as -1.
TCodePage::TCodePage(TLanguage* language)
    : TQorPersistentItem(static_cast<TQorPersistentItem*>(language)),
      Language(language),
      glyphSets_(std::make_unique<TGlyphSetsColl>(this)) {
    Init();
}

// LoadCodePage sets filters on the glyph sets but does not call their Load, so it relies on the
// cascade and the child registration made here to reach them.
void TCodePage::Init() {
    SetCascade(true);
    GetChildCollections()->AddCollection(glyphSets_.get(), false, "");
    OnLoad = [this] { LoadCodePage(); };
    OnSave = [] {};
    OnDelete = [] {};
}

TCodePage::~TCodePage() { FreeReporting(glyphSets_, kMsgErrorDeletingGlyphSet); }

void TCodePage::LoadCodePage() {
    glyphSets_->SharedLoad = true;
    if (auto* shared = dynamic_cast<TMarketplaceTables*>(Tables())) {
        glyphSets_->SetTables(shared);
        // Set before the early return below, so the glyph sets have their filter even when there
        // is no code page table to take the name from.
        glyphSets_->CodePageFilter = CodePageID;
        db::Table* codePages = shared->CodePages();
        if (codePages == nullptr) return;
        codePages->First();
        if (!codePages->FindKey({CodePageID}))
            ReportMarketError("Cannot find code page for codepage ID-" + std::to_string(CodePageID));
        if (!codePages->Eof()) Name = codePages->FieldByName("Name").AsString();
        return;
    }
    db::Query q(DatabaseName, "SELECT * FROM CODEPAGES WHERE ID = ?");
    q.SetParam(1, CodePageID);
    q.Open();
    if (!q.Eof()) Name = q.FieldByName("Name").AsString();
    glyphSets_->CodePageFilter = CodePageID;
    glyphSets_->DatabaseName = DatabaseName;
}

// Adds up one width per character: the page's own width for characters it has glyphs for, the
// standard page's for other bytes up to 127, the default page's for those above. Any exception
// ends in a log entry and -1.
std::int32_t TCodePage::GetTextPixelWidth(const std::string& text, std::int32_t tavIndex) const {
    try {
        if (Language == nullptr) throw std::runtime_error("a code page without a language");
        TGlyphSet* own = glyphSets_->FindGlyphSet(tavIndex, CodePageID);
        TCodePage* stdPage = Language->StandardCodePage();
        TCodePage* dfltPage = Language->DefaultCodePage();
        TGlyphSet* std =
            stdPage != nullptr ? stdPage->GlyphSets()->FindGlyphSet(tavIndex, kStandardCodePageID) : nullptr;
        TGlyphSet* dflt =
            dfltPage != nullptr ? dfltPage->GlyphSets()->FindGlyphSet(tavIndex, kDefaultCodePageID) : nullptr;
        // All three sets are required, even for text that would use only one of the widths.
        if (own == nullptr || std == nullptr || dflt == nullptr) throw std::runtime_error("no glyph set");
        const std::int32_t wOwn = own->CharPixelWidth;
        const std::int32_t wStd = std->CharPixelWidth;
        const std::int32_t wDflt = dflt->CharPixelWidth;
        TGlyphsColl* glyphs = own->Glyphs();
        TGlyph* first = glyphs->GetItem(1);
        const std::int32_t firstCode = first->Code();
        // The high byte of the first glyph's code serves as the lowest lead byte: a first code of
        // 0x8140 gives 0x81, and bytes below that stand alone. This relies on the first glyph
        // having the lowest code. Only the double-byte branch uses it.
        const std::int32_t leadLimit = (firstCode >> 8) & 0xFF;
        std::string bytes = text;
        // Works on a copy, so the caller's text keeps its escapes; from here on n, not the
        // string's size, bounds the loops.
        const std::size_t n = helper::ConvertEscapeSpecs(bytes);
        auto narrow = [&](std::uint8_t b) { return b <= 127 ? wStd : wDflt; };
        std::int32_t width = 0;
        if (own->CharacterSize == 2) {
            std::size_t i = 0;
            while (i < n) {
                const auto b = static_cast<std::uint8_t>(bytes[i]);
                // The last byte cannot begin a pair, and testing for it first also keeps the read
                // of bytes[i + 1] below n.
                if (i + 1 == n || b < leadLimit) {
                    width += narrow(b);
                    ++i;
                    continue;
                }
                const std::int32_t code = b * 256 + static_cast<std::uint8_t>(bytes[i + 1]);
                // Take widths of 16 own, 8 standard and 10 default, a lead limit of 0x81 and the
                // bytes 41 88 9F. If 0x889F has a glyph the width is 8 + 16 = 24. If not, 0x88
                // counts alone and 0x9F is looked at next as a byte of its own, giving 8 + 10 + 10
                // = 28.
                if (glyphs->HasGlyph(code)) {
                    width += wOwn;
                    i += 2;
                } else {
                    width += narrow(b);
                    ++i;
                }
            }
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                const auto b = static_cast<std::uint8_t>(bytes[i]);
                // With a first code of 0xA0, byte 0xC4 gets the own width, 0x90 the default page's
                // and 0x41 the standard page's. No glyph is looked up, so gaps in the set still
                // count at the own width.
                width += b >= firstCode ? wOwn : narrow(b);
            }
        }
        return width;
    } catch (const std::exception& e) {
        log::Warning(std::string("TCodePage::GetTextPixelWidth failed: ") + e.what());
        return -1;
    }
}

// ---- TDOSCodePage ----

TDOSCodePage::TDOSCodePage() : translations_(std::make_unique<TDOSTranslationsColl>()) {}

TDOSCodePage::~TDOSCodePage() { FreeReporting(translations_, "Error deleting Translations"); }

bool TDOSCodePage::LoadTranslations(std::int32_t id, const std::string& databaseName) {
    try {
        // Stored before loading, so the id and database name stay set when the translations fail
        // to load.
        DOSCodePageID = id;
        DatabaseName = databaseName;
        return translations_->Load(id, databaseName);
    } catch (const std::exception& e) {
        log::Warning(std::string("TDOSCodePage::LoadTranslations failed: ") + e.what());
        return false;
    }
}

// ---- TLanguage ----

TLanguage::TLanguage(TLanguagesColl* collection)
    : TQorPersistentItem(static_cast<TQorPersistentCollection*>(collection)),
      codePage_(std::make_unique<TCodePage>(this)),
      dosCodePage_(std::make_unique<TDOSCodePage>()) {
    if (collection != nullptr) {
        // Borrowed raw pointers: the collection has to outlive its languages, and its destructor
        // frees them before the pages.
        standardCodePage_ = collection->StandardCodePage();
        defaultCodePage_ = collection->DefaultCodePage();
        SharesCodePages = true;
    } else {
        // The cast picks the collection constructor; a bare nullptr would fit the language one
        // equally well and not compile.
        ownStandard_ = std::make_unique<TCodePage>(static_cast<TQorPersistentCollection*>(nullptr));
        ownDefault_ = std::make_unique<TCodePage>(static_cast<TQorPersistentCollection*>(nullptr));
        ownDefault_->CodePageID = kDefaultCodePageID;
        standardCodePage_ = ownStandard_.get();
        defaultCodePage_ = ownDefault_.get();
    }
    GetChildItems()->Add(codePage_.get(), false, "");
    OnLoad = [this] { LoadLanguage(); };
    OnSave = [] {};
    OnDelete = [] {};
}

TLanguage::~TLanguage() {
    if (!SharesCodePages) {
        FreeReporting(ownDefault_, "Error Deleting Default Code Page");
        FreeReporting(ownStandard_, "Error Deleting Standard Code Page");
    }
    FreeReporting(codePage_, "Error Deleting Code Page");
    FreeReporting(dosCodePage_, "Error Deleting DOS Code Page");
}

void TLanguage::LoadLanguage() {
    const bool inCollection = ParentKind() == TParentKind::Collection;
    // One reader for both a table row and a query row. It calls SetCodePage, which loads the page
    // at once, so codePage_ must have its tables or database name before this runs.
    auto read = [this](db::RecordSource& row) {
        PrimaryLangID = IntField(row, "PrimaryLangID");
        SubLang = IntField(row, "SubLang");
        LanguageName = row.FieldByName("LanguageName").AsString();
        SetCodePage(IntField(row, "CodePage"));
        // The column may be absent or null; the DOS code page is then left as it was.
        db::Field* dos = row.FindField("DOSCodePage");
        if (dos != nullptr && !dos->IsNull()) SetDOSCodePage(static_cast<std::int32_t>(dos->AsInteger()));
    };
    if (auto* shared = dynamic_cast<TMarketplaceTables*>(Tables())) {
        codePage_->SetTables(shared);
        db::Table* langInfo = shared->LangInfo();
        if (langInfo != nullptr) {
            langInfo->First();
            // An LGID without a row leaves the language's fields unchanged and raises no error
            // here.
            if (langInfo->FindKey({LGID}) && !langInfo->Eof()) read(*langInfo);
        }
        if (!inCollection) {
            standardCodePage_->SetTables(shared);
            defaultCodePage_->SetTables(shared);
        }
        return;
    }
    codePage_->DatabaseName = DatabaseName;
    // Inside a collection these two pages belong to the collection, which has set and loaded them
    // itself, so only a language on its own touches them.
    if (!inCollection) {
        standardCodePage_->DatabaseName = DatabaseName;
        defaultCodePage_->DatabaseName = DatabaseName;
    }
    db::Query q(DatabaseName, "SELECT * FROM LANGINFO WHERE LGID = ?");
    q.SetParam(1, LGID);
    q.Open();
    if (!q.Eof()) read(q);
    if (!inCollection) {
        standardCodePage_->Load();
        defaultCodePage_->Load();
    }
}

// Loads as well as sets. The tables and the id must reach the page before Load, because
// LoadCodePage looks the page up by that id.
void TLanguage::SetCodePage(std::int32_t id) {
    if (Tables() != nullptr) codePage_->SetTables(Tables());
    CodePageID = id;
    codePage_->CodePageID = id;
    codePage_->Load();
}

void TLanguage::SetDOSCodePage(std::int32_t id) {
    if (Tables() != nullptr) codePage_->SetTables(Tables());
    DOSCodePageID = id;
    // The translations come from this database whatever the language's own DatabaseName is. The
    // result of the load is not passed on, so DOSCodePageID holds the id even after a failure.
    dosCodePage_->DatabaseName = "TAV_MLS";
    dosCodePage_->LoadTranslations(id, dosCodePage_->DatabaseName);
}

// The code page catches its own exceptions, so a failed measurement normally arrives as -1, not 0.
// Callers should test for a negative width, since 0 is also the width of an empty text.
std::int32_t TLanguage::GetTextPixelWidth(const std::string& text, std::int32_t tavIndex) const {
    try {
        return codePage_->GetTextPixelWidth(text, tavIndex);
    } catch (const std::exception& e) {
        log::Warning(std::string("TLanguage::GetTextPixelWidth failed: ") + e.what());
        return 0;
    }
}

// The order decides which page wins when several have the character: own, standard, default.
// HasGlyph may read a glyph table on first use, so a hit in an earlier page spares reading the
// later ones.
TCodePage* TLanguage::FindCodePageForChar(std::int32_t code, std::int32_t tavIndex) const {
    for (TCodePage* page : {codePage_.get(), standardCodePage_, defaultCodePage_}) {
        if (page == nullptr) continue;
        TGlyphSet* set = page->GlyphSets()->FindGlyphSet(tavIndex, page->CodePageID);
        if (set != nullptr && set->Glyphs()->HasGlyph(code)) return page;
    }
    return nullptr;
}

void TLanguage::AppendCharBitmaps(std::int32_t first, std::int32_t last, std::int32_t tavIndex,
                                  T_CharArray& bytes) const {
    // The reference page fixes the cell size for the whole run, whichever page a character's glyph
    // is then taken from.
    TCodePage* refPage = CodePageID != 0 ? codePage_.get() : standardCodePage_;
    TGlyphSet* ref =
        refPage != nullptr ? refPage->GlyphSets()->FindGlyphSet(tavIndex, refPage->CodePageID) : nullptr;
    if (ref == nullptr)
        throw std::runtime_error("no glyph set for the language on LCD model " + std::to_string(tavIndex));
    const std::int32_t refW = ref->BlocksWide;
    const std::int32_t refH = ref->BlocksHigh;
    std::vector<std::uint8_t> cell;
    for (std::int32_t c = first; c <= last; ++c) {
        TCodePage* page = FindCodePageForChar(c, tavIndex);
        // Characters without a glyph add nothing, not even a blank, so the output can hold fewer
        // than last - first + 1 bitmaps and positions in it do not map directly to codes.
        if (page == nullptr) continue;
        // Neither this set nor the glyph can be null: FindCodePageForChar has just found both by
        // the same lookups.
        TGlyphSet* set = page->GlyphSets()->FindGlyphSet(tavIndex, page->CodePageID);
        TGlyph* glyph = set->Glyphs()->FindGlyph(c);
        const auto& pixels = glyph->Pixels()->Bytes();
        // With a 16x16 reference, a 16x16 glyph is copied as it is, while an 8x16 one of 16 bytes
        // is re-blocked to 32, so that bitmaps from different pages share one size.
        if (set->BlocksWide == refW && set->BlocksHigh == refH) {
            bytes.AppendBytes(pixels.data(), static_cast<std::int32_t>(pixels.size()));
        } else {
            // ConvertGlyph appends, so the buffer reused between characters has to be emptied
            // first.
            cell.clear();
            ConvertGlyph(*glyph, cell, refW, refH);
            bytes.AppendBytes(cell.data(), static_cast<std::int32_t>(cell.size()));
        }
    }
}

// ---- TLanguagesColl ----

TLanguagesColl::TLanguagesColl(TQorPersistentItem* owner)
    : TOwningPersistentCollection(owner),
      standardCodePage_(std::make_unique<TCodePage>(this)),
      defaultCodePage_(std::make_unique<TCodePage>(this)) {
    defaultCodePage_->CodePageID = kDefaultCodePageID;
    OnLoad = [this] { LoadLanguages(); };
    OnSave = [] {};
    OnDelete = [] {};
}

TLanguagesColl::~TLanguagesColl() {
    // Languages go first, because they hold raw pointers to the two pages freed next.
    ClearLanguages();
    FreeReporting(standardCodePage_, "Error Deleting Standard Code Page");
    FreeReporting(defaultCodePage_, "Error Deleting Default Code Page");
}

void TLanguagesColl::ClearLanguages() { ClearOwned(); }

void TLanguagesColl::AddLanguage(std::unique_ptr<TLanguage> language) {
    if (!AddOwned(std::move(language))) throw std::runtime_error("cannot add a language");
}

TLanguage* TLanguagesColl::FindLanguage(std::int32_t lgid) const {
    return FindOwned([&](const TLanguage& l) { return l.LGID == lgid; });
}

void TLanguagesColl::LoadLanguages() {
    // A reload replaces the languages, so pointers from an earlier FindLanguage are no longer
    // valid.
    ClearLanguages();
    if (auto* shared = dynamic_cast<TMarketplaceTables*>(Tables())) {
        // Loaded once here for all the languages, which share these two pages.
        for (TCodePage* page : {standardCodePage_.get(), defaultCodePage_.get()}) {
            page->SetTables(shared);
            page->Load();
        }
        db::Table* rows = shared->MarketLanguages();  // narrowed to the market already
        if (rows == nullptr) return;
        for (rows->First(); !rows->Eof(); rows->Next()) {
            auto language = std::make_unique<TLanguage>(this);
            language->SetCascade(Cascade());
            language->SetTables(shared);
            language->LGID = IntField(*rows, "LGID");
            // Kept because ownership moves to the collection on the next line, while Load should
            // run only once the language is in it.
            TLanguage* raw = language.get();
            AddLanguage(std::move(language));
            raw->Load();
        }
        return;
    }
    for (TCodePage* page : {standardCodePage_.get(), defaultCodePage_.get()}) {
        page->DatabaseName = DatabaseName;
        page->Load();
    }
    db::Query q(DatabaseName, "");
    if (MarketplaceID != 0) {
        q.SetSQL("SELECT * FROM MARKET_LANGUAGES WHERE Marketplace_ID = ?");
        q.SetParam(1, MarketplaceID);
    } else {
        // Without a market every language is wanted; DISTINCT keeps one that several markets list
        // from being added several times.
        q.SetSQL("SELECT DISTINCT LGID FROM MARKET_LANGUAGES");
    }
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) {
        auto language = std::make_unique<TLanguage>(this);
        language->DatabaseName = DatabaseName;
        // Unlike the branch above, this one only fills in the key and calls no Load, so names and
        // code pages arrive when the language itself is loaded.
        language->LGID = IntField(q, "LGID");
        AddLanguage(std::move(language));
    }
}

}  // namespace qor::core
