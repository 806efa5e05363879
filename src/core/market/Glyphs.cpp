/*
 * Reads, indexes, saves and re-blocks the bitmaps of a glyph set. The first load request on a
 * glyph collection is merely noted; the table is read at the next one, which GetItem and FindGlyph
 * trigger themselves. Each row becomes a glyph whose pixel block takes its size from the set that
 * owns the collection, so a glyph needs its place in a collection before its bitmap is read. A
 * code index of raw pointers runs beside the owned list: AddGlyph fills it, FindGlyph sorts it
 * when needed, and ClearGlyphs empties both together.
 */
#include "core/market/Glyphs.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "core/market/GlyphSets.h"
#include "core/market/MarketReferenceTables.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/log/Log.h"

namespace qor::core {

// ---- TPixelBlock ----

TPixelBlock::TPixelBlock(TGlyph* glyph)
    : TQorPersistentItem(static_cast<TQorPersistentItem*>(glyph)), glyph_(glyph) {}

std::int32_t TPixelBlock::CopyTo(std::vector<std::uint8_t>& dest) const {
    dest = bytes_;
    return Count();
}

// A negative size counts as 0. Growing adds zero bytes, shrinking drops the tail, and the block is
// marked modified even when the size stays the same.
void TPixelBlock::SetSize(std::int32_t n) {
    bytes_.resize(static_cast<std::size_t>(std::max(n, 0)), 0);
    SetModified(true);
}

void TPixelBlock::SetBytes(const std::vector<std::uint8_t>& bytes) {
    bytes_ = bytes;
    SetModified(true);
}

bool TPixelBlock::LoadFromBlob(const db::Field& field) {
    try {
        if (field.IsNull()) return LoadFromBytes(nullptr);
        const db::Bytes blob = field.AsBytes();
        return LoadFromBytes(&blob);
    } catch (const std::exception& e) {
        log::Warning(std::string("TPixelBlock::LoadFromBlob failed: ") + e.what());
        return false;
    }
}

bool TPixelBlock::LoadFromBytes(const std::vector<std::uint8_t>* blob) {
    try {
        TGlyphsColl* glyphs = glyph_ != nullptr ? glyph_->Glyphs() : nullptr;
        // Tested before the null blob, so a glyph without a set fails even when there is nothing
        // to read. The exception goes no further than the handler below, and the caller sees
        // false.
        if (glyphs == nullptr || glyphs->GlyphSet() == nullptr)
            throw std::runtime_error(kMsgGlyphWithoutParent);
        const std::int32_t size = glyphs->GlyphSet()->GetBytesPerGlyph();
        if (blob == nullptr) return true;
        // A longer blob is cut, a shorter one padded with zeros: every glyph of a set has its size.
        bytes_.assign(static_cast<std::size_t>(std::max(size, 0)), 0);
        // Taking the smaller length keeps the copy inside both buffers: with 32 bytes per glyph, a
        // 40-byte blob gives its first 32 and a 20-byte blob leaves 12 zeros at the end.
        std::copy_n(blob->begin(), std::min(blob->size(), bytes_.size()), bytes_.begin());
        return true;
    } catch (const std::exception& e) {
        log::Warning(std::string("TPixelBlock::LoadFromBytes failed: ") + e.what());
        return false;
    }
}

// ---- TGlyph ----

TGlyph::TGlyph(TGlyphsColl* collection)
    : TQorPersistentItem(static_cast<TQorPersistentCollection*>(collection)),
      pixels_(std::make_unique<TPixelBlock>(this)) {
    GetChildItems()->Add(pixels_.get(), false, "");
    // Nothing to do per glyph: its row is read and written by the collection, in LoadGlyphs and
    // SaveGlyphs.
    OnLoad = [] {};
    OnSave = [] {};
    OnDelete = [] {};
}

TGlyph::~TGlyph() = default;

// Lead byte 0x88 and trail byte 0x9F make 34975 and the text "889F"; code 65 gives "0041". The
// mask limits the text to the low 16 bits, while code_ keeps the full value.
void TGlyph::SetCode(std::int32_t code) {
    code_ = code;
    char hex[16];
    std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(code) & 0xFFFFu);
    hex_ = hex;
}

TGlyphsColl* TGlyph::Glyphs() const {
    return ParentKind() == TParentKind::Collection ? dynamic_cast<TGlyphsColl*>(ParentCollection()) : nullptr;
}

// Inside a collection the collection's size wins, and what SetBlocks stored counts only for a
// glyph on its own.
std::int32_t TGlyph::BlocksWide() const {
    const TGlyphsColl* c = Glyphs();
    return c != nullptr ? c->BlocksWide : blocksWide_;
}

std::int32_t TGlyph::BlocksHigh() const {
    const TGlyphsColl* c = Glyphs();
    return c != nullptr ? c->BlocksHigh : blocksHigh_;
}

// ---- TGlyphsColl ----

TGlyphsColl::TGlyphsColl(TGlyphSet* glyphSet) : TOwningPersistentCollection(glyphSet), glyphSet_(glyphSet) {
    OnLoad = [this] { LoadGlyphs(); };
    OnSave = [this] { SaveGlyphs(); };
    OnDelete = [] {};
}

TGlyphsColl::~TGlyphsColl() { ClearGlyphs(); }

// The index goes first because its pointers refer to the glyphs about to be freed. LoadState is
// left alone, so clearing a loaded collection does not make the next lookup read the table again.
void TGlyphsColl::ClearGlyphs() {
    byCode_.clear();
    byCodeSorted_ = true;
    ClearOwned();
}

bool TGlyphsColl::AddGlyph(std::unique_ptr<TGlyph> glyph) {
    TGlyph* g = AddOwned(std::move(glyph));
    if (!g) return false;
    // Comparing with the last entry is enough: while the flag is true the list ascends, so the
    // last code is the highest. After 10 and 20, adding 15 clears the flag; adding another 20 does
    // not.
    if (!byCode_.empty() && byCode_.back().first > g->Code()) byCodeSorted_ = false;
    byCode_.emplace_back(g->Code(), g);
    return true;
}

void TGlyphsColl::LoadGlyphs() {
    switch (LoadState) {
        case TGlyphLoadState::NeverAsked:
            // Only noted: the bitmaps are read when a glyph is first asked for.
            LoadState = TGlyphLoadState::Asked;
            return;
        case TGlyphLoadState::Loaded:
            return;
        case TGlyphLoadState::Asked:
            break;
    }
    // Set before the table is opened, so a read that fails is not tried again at each lookup.
    LoadState = TGlyphLoadState::Loaded;
    // Reading the bitmaps changes nothing that a save would write: the marks above stay as they were.
    std::vector<std::pair<TQorPersistentItem*, bool>> items;
    std::vector<std::pair<TQorPersistentCollection*, bool>> collections;
    // Climbs from the owning set to the top, noting each item's mark and that of the collection
    // holding it, if there is one.
    for (TQorPersistentItem* item = OwnerItem(); item != nullptr;) {
        items.emplace_back(item, item->Modified());
        TQorPersistentCollection* parent =
            item->ParentKind() == TParentKind::Collection ? item->ParentCollection() : nullptr;
        if (parent != nullptr) collections.emplace_back(parent, parent->Modified());
        item = parent != nullptr ? parent->OwnerItem()
                                 : (item->ParentKind() == TParentKind::Item ? item->ParentItem() : nullptr);
    }
    // Puts the marks back on leaving the function, also when the table throws halfway.
    struct Restore {
        decltype(items)& i;
        decltype(collections)& c;
        ~Restore() {
            for (auto& [item, mark] : i) item->StoreModified(mark);
            for (auto& [coll, mark] : c) coll->StoreModified(mark);
        }
    } restore{items, collections};
    ClearGlyphs();
    db::Table table(DatabaseName, TableName + ".DB");
    table.SetReadOnly(true);
    table.Open();
    db::Field& code = table.FieldByName("Code");
    db::Field& hex = table.FieldByName("Hex");
    db::Field& bitmap = table.FieldByName("Glyph");
    for (table.First(); !table.Eof(); table.Next()) {
        auto glyph = std::make_unique<TGlyph>(this);
        glyph->SetCode(static_cast<std::int32_t>(code.AsInteger()));
        // Has to follow SetCode, which overwrites the text with digits derived from the code; the
        // table's own text wins.
        glyph->SetHex(hex.AsString());
        glyph->SetBlocks(BlocksWide, BlocksHigh);
        // The result is not tested: a glyph whose bitmap cannot be read stays findable by its
        // code, with an empty block.
        glyph->Pixels()->LoadFromBlob(bitmap);
        glyph->SetModified(false);
        AddGlyph(std::move(glyph));
    }
    table.Close();
    ForEachOwned([](TGlyph& g) {
        g.StoreModified(false);
        g.Pixels()->StoreModified(false);
    });
    SetModified(false);
}

// A collection that was never asked to load is left as it is, so glyphs added by hand can be
// looked up without any table.
void TGlyphsColl::EnsureLoaded() {
    if (LoadState == TGlyphLoadState::Asked) Load();
}

TGlyph* TGlyphsColl::GetItem(std::int32_t index) {
    EnsureLoaded();
    return dynamic_cast<TGlyph*>(TQorCollection::GetItem(index));
}

TGlyph* TGlyphsColl::FindGlyph(std::int32_t code) {
    EnsureLoaded();
    if (!byCodeSorted_) {
        // The sort must be stable: glyphs with equal codes keep the order they were added in, and
        // lower_bound then lands on the first of them.
        std::stable_sort(byCode_.begin(), byCode_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        byCodeSorted_ = true;
    }
    auto it = std::lower_bound(byCode_.begin(), byCode_.end(), code,
                               [](const auto& entry, std::int32_t c) { return entry.first < c; });
    return it != byCode_.end() && it->first == code ? it->second : nullptr;
}

void TGlyphsColl::SaveGlyphs() {
    db::Table table(DatabaseName, TableName + ".DB");
    if (table.Exists()) {
        table.Open();
        table.EmptyTable();
    } else {
        db::CreateTable(table.FilePath(), GlyphTableDef(TableName), false, table.GetSession());
        table.Open();
    }
    ForEachOwned([&](TGlyph& g) {
        // The table starts out empty here, so leaving a glyph out is what removes its row.
        if (g.Deleted()) return;
        table.Append();
        table.FieldByName("Code").SetAsInteger(g.Code());
        table.FieldByName("Hex").SetAsString(g.Hex());
        table.FieldByName("Glyph").SetAsBytes(g.Pixels()->Bytes());
        table.Post();
    });
    table.Close();
    // The marks are cleared only once the table is written and closed; an exception before that
    // leaves them set.
    ForEachOwned([](TGlyph& g) {
        g.StoreModified(false);
        g.Pixels()->StoreModified(false);
    });
    StoreModified(false);
}

// ---- ConvertGlyph ----

void ConvertGlyph(const TGlyph& glyph, std::vector<std::uint8_t>& out, std::int32_t refWide,
                  std::int32_t refHigh) {
    // All sizes become counts of 8x8 cells. A 16x16 glyph in a 24x32 grid gives x=3, y=4, sw=2,
    // sh=2 and pad=2: two rows of zero cells, then two rows of two glyph cells and one zero cell,
    // 96 bytes in all.
    const std::int32_t x = refWide / 8;
    const std::int32_t y = refHigh / 8;
    const std::int32_t sw = glyph.BlocksWide() / 8;
    const std::int32_t sh = glyph.BlocksHigh() / 8;
    const std::int32_t pad = y - sh;
    const TGlyphsColl* coll = glyph.Glyphs();
    const bool rowByRow = coll == nullptr || coll->VerticalScan;
    const auto& bytes = glyph.Pixels()->Bytes();
    // Moves on only in cells taken from the glyph, so the glyph's own cells must be stored in the
    // same order as the grid is scanned.
    std::size_t next = 0;
    auto emitCell = [&](std::int32_t r, std::int32_t c) {
        if (r < pad || c >= sw) {
            out.insert(out.end(), 8, 0);
            return;
        }
        for (int i = 0; i < 8; ++i) out.push_back(next < bytes.size() ? bytes[next++] : 0);
    };
    if (rowByRow) {
        for (std::int32_t r = 0; r < y; ++r)
            for (std::int32_t c = 0; c < x; ++c) emitCell(r, c);
    } else {
        for (std::int32_t c = 0; c < x; ++c)
            for (std::int32_t r = 0; r < y; ++r) emitCell(r, c);
    }
}

}  // namespace qor::core
