/*
 * Loads, looks up and saves the glyph sets that belong to pairs of code page and LCD, together
 * with their bitmaps, and lays a glyph out in a larger cell grid. The list of sets is filled from
 * the marketplace's shared tables or by queries of its own; each set then reads its GLYPHSETS row
 * and hands its block sizes, database and table name to its glyph collection. That collection
 * notes the first load request and reads the bitmap table when a glyph is first wanted. Code page
 * and LCD index have to be set before that, because the table name is derived from them.
 */
#include "core/market/GlyphSets.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <set>
#include <tuple>

#include "core/market/MarketInternal.h"
#include "core/market/MarketReferenceTables.h"
#include "core/market/MarketplaceTables.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/log/Log.h"

namespace qor::core {

namespace {

// A field the row does not have reads as an empty text instead of raising an error.
std::string Text(db::RecordSource& row, const char* field) {
    db::Field* f = row.FindField(field);
    return f != nullptr ? f->AsString() : std::string();
}

// A missing field, a null and a zero all read as false.
bool Flag(db::RecordSource& row, const char* field) {
    db::Field* f = row.FindField(field);
    return f != nullptr && !f->IsNull() && f->AsInteger() != 0;
}

}  // namespace

// ---- TGlyphSet ----

TGlyphSet::TGlyphSet(TGlyphSetsColl* collection)
    : TQorPersistentItem(static_cast<TQorPersistentCollection*>(collection)),
      glyphs_(std::make_unique<TGlyphsColl>(this)) {
    // Registered without ownership, since glyphs_ already owns the collection; owning it twice
    // would free it twice.
    GetChildCollections()->AddCollection(glyphs_.get(), false, "");
    OnLoad = [this] { LoadSet(); };
    OnSave = [this] { SaveSet(); };
    OnDelete = [] {};
}

TGlyphSet::~TGlyphSet() {
    try {
        // The glyphs are freed while the set they point back to still exists.
        glyphs_.reset();
        GlyphsFreed = true;
    } catch (...) {
        // Nothing to show: the bitmaps are gone with the set either way.
    }
}

// Keeps the code, the table name and the glyph collection's table name in step. It does not mark
// the set as modified; the two setters below do that themselves.
void TGlyphSet::SetGlyphTableCode(std::int32_t code) {
    GlyphTableCode = code;
    GlyphTableName = GlyphTableNameOf(code);
    glyphs_->TableName = GlyphTableName;
}

void TGlyphSet::SetCodePageID(std::int32_t id) {
    CodePageID = id;
    // Code page 1252 with LCD index 3 gives 12520003. The index has to stay below 10000, or the
    // code would run into those of the next code page.
    SetGlyphTableCode(CodePageID * 10000 + LCDTavIndex);
    SetModified(true);
}

void TGlyphSet::SetLCDTavIndex(std::int32_t index) {
    LCDTavIndex = index;
    SetGlyphTableCode(CodePageID * 10000 + LCDTavIndex);
    SetModified(true);
}

std::int32_t TGlyphSet::GetBytesPerGlyph() const {
    // One byte holds eight pixels, stacked downwards with vertical scan and side by side without
    // it. A block 16 wide and 24 high takes (24 / 8) * 16 = 48 bytes in the first case and (16 /
    // 8) * 24 = 48 in the second. The division drops a remainder, so the divided side should be a
    // multiple of 8.
    return VerticalScan ? (BlocksHigh / 8) * BlocksWide : (BlocksWide / 8) * BlocksHigh;
}

// Takes the row from the shared tables when there are some, else from a query. When no row is
// found it returns quietly, and both the set's fields and the glyph collection's settings stay as
// they were.
void TGlyphSet::LoadSet() {
    auto read = [this](db::RecordSource& row) {
        SetID(IntField(row, "ID"));
        Name = Text(row, "Name");
        GlyphBlockReadFormat = Text(row, "GlyphBlockReadFormat");
        Version = Text(row, "Version");
        // The table name stays the one derived from code page and LCD.
        GlyphTableCode = IntField(row, "Glyph_Table_Code");
        CharacterSize = IntField(row, "Character_Size");
        CharPixelWidth = IntField(row, "Character_Pixel_Width");
        CharPixelHeight = IntField(row, "Character_Pixel_Height");
        VerticalScan = Flag(row, "Vertical_Scan");
        BlocksWide = IntField(row, "Glyph_Blocks_Wide");
        BlocksHigh = IntField(row, "Glyph_Blocks_High");
        BitOrientation = IntField(row, "Bit_Orientation") == 1;
    };
    auto* shared = dynamic_cast<TMarketplaceTables*>(Tables());
    std::string glyphDatabase = DatabaseName;
    if (shared != nullptr) {
        // Source chooses which of the two shared glyph set tables is searched; both are looked up
        // by the set's ID, so the ID must be known by then.
        db::Table* t = Source == 1 ? shared->CodePageSideGlyphSets() : shared->LCDSideGlyphSets();
        if (t == nullptr || !t->FindKey({ID()})) return;
        read(*t);
        glyphDatabase = shared->DatabaseName;
    } else {
        db::Query q(DatabaseName, "");
        // A set without an ID yet is found through the link of its LCD and code page, and takes
        // its ID from the row read.
        if (ID() <= 0) {
            q.SetSQL(
                "SELECT b.* FROM CODEPAGE_LCD_GLYPHSETS a, GLYPHSETS b WHERE a.LCD_Tav_Index = ? AND "
                "a.CodePage_ID = ? AND b.ID = a.GlyphSet_ID");
            db::BindValues(q, {LCDTavIndex, CodePageID});
        } else {
            // The join finds a set only if at least one link points to it. A set with several
            // links comes back several times, and just the first row is read.
            q.SetSQL(
                "SELECT a.* FROM GLYPHSETS a, CODEPAGE_LCD_GLYPHSETS b WHERE a.ID = ? AND b.GlyphSet_ID = "
                "a.ID");
            q.SetParam(1, ID());
        }
        q.Open();
        if (q.Eof()) return;
        read(q);
    }
    // The collection gets its own copies because it reads the bitmaps later, when this row is no
    // longer at hand.
    glyphs_->CharPixelWidth = CharPixelWidth;
    glyphs_->CharPixelHeight = CharPixelHeight;
    glyphs_->BlocksWide = BlocksWide;
    glyphs_->BlocksHigh = BlocksHigh;
    glyphs_->VerticalScan = VerticalScan;
    glyphs_->DatabaseName = glyphDatabase;
    glyphs_->TableName = GlyphTableName;
    // The cascade that follows asks the bitmaps for; they are read on first use.
}

// Writes the link from LCD and code page to this set, then the set's own row. The ID has to be
// settled first, as both rows carry it.
void TGlyphSet::SaveSet() {
    if (ID() <= 0) {
        db::Query q(DatabaseName, "SELECT MAX(ID) AS Max_ID FROM GLYPHSETS");
        q.Open();
        // With 41 as the highest ID the new set gets 42; when the query gives no row it gets 1.
        SetID(1 + static_cast<std::int32_t>(q.Eof() ? 0 : q.FieldByName("Max_ID").AsInteger()));
    }
    {
        db::Table links(DatabaseName, "CODEPAGE_LCD_GLYPHSETS.DB");
        links.Open();
        links.SetFilter("[LCD_Tav_Index] = " + std::to_string(LCDTavIndex) +
                        " and [CodePage_ID] = " + std::to_string(CodePageID));
        links.SetFiltered(true);
        links.First();
        // A pair already linked is pointed at this set and keeps its stored LCD_CCU_Index; a new
        // link gets all its keys here.
        if (links.Eof()) {
            links.Append();
            links.FieldByName("CodePage_ID").SetAsInteger(CodePageID);
            links.FieldByName("LCD_Tav_Index").SetAsInteger(LCDTavIndex);
            links.FieldByName("LCD_CCU_Index").SetAsInteger(LCDCCUIndex);
        } else {
            links.Edit();
        }
        links.FieldByName("GlyphSet_ID").SetAsInteger(ID());
        links.Post();
        links.Close();
    }
    db::Table sets(DatabaseName, "GLYPHSETS.DB");
    sets.Open();
    // The ID and the name are written for a new row only; an existing row keeps its stored name,
    // while the fields below are written in both cases.
    if (!sets.FindKey({ID()})) {
        sets.Append();
        sets.FieldByName("ID").SetAsInteger(ID());
        sets.FieldByName("Name").SetAsString(Name);
    } else {
        sets.Edit();
    }
    sets.FieldByName("GlyphBlockReadFormat").SetAsString(GlyphBlockReadFormat);
    sets.FieldByName("Version").SetAsString(Version);
    sets.FieldByName("Glyph_Table_Code").SetAsInteger(GlyphTableCode);
    sets.FieldByName("Character_Size").SetAsInteger(CharacterSize);
    sets.FieldByName("Character_Pixel_Width").SetAsInteger(CharPixelWidth);
    sets.FieldByName("Character_Pixel_Height").SetAsInteger(CharPixelHeight);
    sets.FieldByName("Vertical_Scan").SetAsBoolean(VerticalScan);
    sets.FieldByName("Glyph_Blocks_Wide").SetAsInteger(BlocksWide);
    sets.FieldByName("Glyph_Blocks_High").SetAsInteger(BlocksHigh);
    sets.FieldByName("Bit_Orientation").SetAsInteger(BitOrientation ? 1 : 0);
    sets.Post();
    sets.Close();
}

// ---- TGlyphSetsColl ----

TGlyphSetsColl::TGlyphSetsColl(TQorPersistentItem* ownerItem) : TOwningPersistentCollection(ownerItem) {
    OnLoad = [this] { LoadSets(); };
    OnSave = [] {};
    OnDelete = [] {};
}

TGlyphSetsColl::~TGlyphSetsColl() { ClearSets(); }

// The plain pointers in sets_ are dropped before the owned sets are freed, so the lookups cannot
// meet a dead one.
void TGlyphSetsColl::ClearSets() {
    sets_.clear();
    ClearOwned();
}

void TGlyphSetsColl::AddSet(TGlyphSet* set, bool owned) {
    if (owned) {
        // The set goes into a unique_ptr before anything can fail, so the caller gives it up even
        // when this throws.
        if (!AddOwned(std::unique_ptr<TGlyphSet>(set))) throw std::runtime_error("cannot add a glyph set");
    } else {
        // A set of the marketplace's list: listed here, neither re-parented nor freed.
        if (!Add(set, false, "")) throw std::runtime_error("cannot add a glyph set");
    }
    // Reached only after the collection took the set, which keeps sets_, the list both lookups
    // search, in step with it.
    sets_.push_back(set);
}

// Compares both keys in the order the sets were added and gives the first match, or null.
TGlyphSet* TGlyphSetsColl::FindGlyphSet(std::int32_t tavIndex, std::int32_t codePage) const {
    for (TGlyphSet* s : sets_)
        if (s->LCDTavIndex == tavIndex && s->CodePageID == codePage) return s;
    return nullptr;
}

TGlyphSet* TGlyphSetsColl::FindByID(std::int32_t id) const {
    for (TGlyphSet* s : sets_)
        if (s->ID() == id) return s;
    return nullptr;
}

// Fills the list in one of three ways: from the marketplace's loaded sets, without owning them;
// from the links of an LCD or code page when no marketplace is given; or from the links that fit
// the marketplace's languages and LCDs. Whatever was listed before is cleared first.
void TGlyphSetsColl::LoadSets() {
    ClearSets();
    auto* shared = dynamic_cast<TMarketplaceTables*>(Tables());
    if (shared != nullptr && SharedLoad) {
        // The marketplace loaded every set of the market once; code pages and LCDs list them.
        TGlyphSetsColl* all = shared->MarketplaceGlyphSets;
        db::Table* links = shared->CodePageGlyphSets();
        if (all == nullptr || links == nullptr) return;
        std::string filter;
        // A filter value of 0 leaves that side open. With LCD 3 and code page 1252 the text
        // becomes "[LCD_Tav_Index] = 3 and [CodePage_ID] = 1252"; with neither, filtering is off
        // and every link is walked.
        if (LCDFilter != 0) filter = "[LCD_Tav_Index] = " + std::to_string(LCDFilter);
        if (CodePageFilter != 0) {
            if (!filter.empty()) filter += " and ";
            filter += "[CodePage_ID] = " + std::to_string(CodePageFilter);
        }
        links->SetFilter(filter);
        links->SetFiltered(!filter.empty());
        for (links->First(); !links->Eof(); links->Next()) {
            // A link whose set is not in the marketplace's list is passed over.
            if (TGlyphSet* s = all->FindByID(IntField(*links, "GlyphSet_ID"))) AddSet(s, false);
        }
        // The table is shared, so the filter is switched off again for whoever walks it next.
        links->SetFiltered(false);
        return;
    }
    if (MarketplaceID <= 0) {
        db::Query q(DatabaseName, "");
        if (LCDFilter != 0 && CodePageFilter != 0) {
            q.SetSQL("SELECT * FROM CODEPAGE_LCD_GLYPHSETS WHERE LCD_Tav_Index = ? AND CodePage_ID = ?");
            db::BindValues(q, {LCDFilter, CodePageFilter});
        } else if (LCDFilter != 0) {
            q.SetSQL("SELECT * FROM CODEPAGE_LCD_GLYPHSETS WHERE LCD_Tav_Index = ?");
            q.SetParam(1, LCDFilter);
        } else if (CodePageFilter != 0) {
            q.SetSQL("SELECT * FROM CODEPAGE_LCD_GLYPHSETS WHERE CodePage_ID = ?");
            q.SetParam(1, CodePageFilter);
        } else {
            q.SetSQL("SELECT * FROM CODEPAGE_LCD_GLYPHSETS");
        }
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            auto* set = new TGlyphSet(this);
            set->DatabaseName = DatabaseName;
            // These setters derive the bitmap table's name, which is complete only after the
            // second one. No ID is given here; as long as the set has none, LoadSet finds its row
            // by this pair.
            set->SetCodePageID(IntField(q, "CodePage_ID"));
            set->SetLCDTavIndex(IntField(q, "LCD_Tav_Index"));
            AddSet(set, true);
        }
        return;
    }
    // The market's list: the sets of the market's languages' code pages (and of the standard and
    // default code pages) on the market's LCD models.
    db::Query q(
        DatabaseName,
        "SELECT DISTINCT c.CodePage_ID, c.LCD_Tav_Index, c.LCD_CCU_Index, c.GlyphSet_ID "
        "FROM CODEPAGE_LCD_GLYPHSETS c "
        "WHERE (c.CodePage_ID IN (SELECT i.CodePage FROM MARKET_LANGUAGES l, LANGINFO i "
        "WHERE l.Marketplace_ID = :m AND i.LGID = l.LGID) OR c.CodePage_ID = 0 OR c.CodePage_ID = 1252) "
        "AND c.LCD_Tav_Index IN (SELECT m.LCD_Tav_Index FROM MARKET_LCDS m, CODEPAGE_LCD_GLYPHSETS g "
        "WHERE m.Marketplace_ID = :m AND g.LCD_Tav_Index = m.LCD_Tav_Index AND "
        "g.LCD_CCU_Index = m.LCD_CCU_Index) "
        "AND c.LCD_CCU_Index IN (SELECT m.LCD_CCU_Index FROM MARKET_LCDS m, CODEPAGE_LCD_GLYPHSETS g "
        "WHERE m.Marketplace_ID = :m AND g.LCD_Tav_Index = m.LCD_Tav_Index AND "
        "g.LCD_CCU_Index = m.LCD_CCU_Index) "
        "ORDER BY c.GlyphSet_ID, c.LCD_CCU_Index");
    q.SetParam("m", MarketplaceID);
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) {
        auto* set = new TGlyphSet(this);
        set->DatabaseName = DatabaseName;
        // The fields are assigned directly, without the setters that mark the set as modified, so
        // the table code has to be derived by hand below. The ID is known here, which lets LoadSet
        // search by it.
        set->CodePageID = IntField(q, "CodePage_ID");
        set->LCDTavIndex = IntField(q, "LCD_Tav_Index");
        set->LCDCCUIndex = IntField(q, "LCD_CCU_Index");
        set->SetGlyphTableCode(set->CodePageID * 10000 + set->LCDTavIndex);
        set->SetID(IntField(q, "GlyphSet_ID"));
        AddSet(set, true);
    }
    // The base cascade loads each set once; a second load would read every bitmap table now.
    SharedLoad = true;
}

// ---- TPixelBlock ----

TPixelBlock::TPixelBlock(TGlyph* glyph)
    : TQorPersistentItem(static_cast<TQorPersistentItem*>(glyph)), glyph_(glyph) {}

// Replaces whatever dest held and returns the number of bytes.
std::int32_t TPixelBlock::CopyTo(std::vector<std::uint8_t>& dest) const {
    dest = bytes_;
    return Count();
}

void TPixelBlock::SetSize(std::int32_t n) {
    // A negative size counts as 0; growing adds zero bytes at the end, shrinking cuts them off
    // there.
    bytes_.resize(static_cast<std::size_t>(std::max(n, 0)), 0);
    SetModified(true);
}

void TPixelBlock::SetBytes(const std::vector<std::uint8_t>& bytes) {
    bytes_ = bytes;
    SetModified(true);
}

bool TPixelBlock::LoadFromBlob(const db::Field& field) {
    try {
        // A null field is passed on as a null pointer, which is no failure: the block keeps the
        // bytes it has.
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
        // The size of a bitmap is known only through the glyph's set, so a glyph outside a set
        // cannot be loaded and the call returns false.
        TGlyphsColl* glyphs = glyph_ != nullptr ? glyph_->Glyphs() : nullptr;
        if (glyphs == nullptr || glyphs->GlyphSet() == nullptr)
            throw std::runtime_error(kMsgGlyphWithoutParent);
        const std::int32_t size = glyphs->GlyphSet()->GetBytesPerGlyph();
        if (blob == nullptr) return true;
        // A longer blob is cut, a shorter one padded with zeros: every glyph of a set has its size.
        bytes_.assign(static_cast<std::size_t>(std::max(size, 0)), 0);
        // In a set of 48 bytes per glyph, a blob of 40 fills the first 40 and leaves 8 zeros, and
        // one of 60 loses its last 12.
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
    // Listed without ownership, because pixels_ owns the block.
    GetChildItems()->Add(pixels_.get(), false, "");
    OnLoad = [] {};
    OnSave = [] {};
    OnDelete = [] {};
}

TGlyph::~TGlyph() = default;

void TGlyph::SetCode(std::int32_t code) {
    code_ = code;
    char hex[16];
    // Only the low 16 bits are shown, as four upper-case digits: 65 gives "0041" and -1 gives
    // "FFFF". The code itself is kept whole.
    std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(code) & 0xFFFFu);
    hex_ = hex;
}

// Null for a glyph that stands alone or under an item; callers have to allow for that.
TGlyphsColl* TGlyph::Glyphs() const {
    return ParentKind() == TParentKind::Collection ? dynamic_cast<TGlyphsColl*>(ParentCollection()) : nullptr;
}

// Inside a collection the collection's size counts, so that all its glyphs agree; the glyph's own
// value serves only when it has none.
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

// The index by code is emptied before the glyphs it points to are freed. An empty index counts as
// sorted.
void TGlyphsColl::ClearGlyphs() {
    byCode_.clear();
    byCodeSorted_ = true;
    ClearOwned();
}

bool TGlyphsColl::AddGlyph(std::unique_ptr<TGlyph> glyph) {
    TGlyph* g = AddOwned(std::move(glyph));
    if (!g) return false;
    // Comparing with the last entry is enough to notice disorder: after codes 65 and 66, adding 40
    // clears the flag, and the next FindGlyph sorts. An equal code keeps it.
    if (!byCode_.empty() && byCode_.back().first > g->Code()) byCodeSorted_ = false;
    byCode_.emplace_back(g->Code(), g);
    return true;
}

// The first call only records that the glyphs are wanted, the second reads them, and later ones do
// nothing.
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
    // Set before the reading starts, so a call that comes back here meanwhile returns at once. A
    // read that throws is therefore not repeated by EnsureLoaded.
    LoadState = TGlyphLoadState::Loaded;
    // Reading the bitmaps changes nothing that a save would write: the marks above stay as they were.
    std::vector<std::pair<TQorPersistentItem*, bool>> items;
    std::vector<std::pair<TQorPersistentCollection*, bool>> collections;
    // Climbs from the set to the top of the tree, through a parent collection to its owner or
    // straight to a parent item, noting each mark on the way.
    for (TQorPersistentItem* item = OwnerItem(); item != nullptr;) {
        items.emplace_back(item, item->Modified());
        TQorPersistentCollection* parent =
            item->ParentKind() == TParentKind::Collection ? item->ParentCollection() : nullptr;
        if (parent != nullptr) collections.emplace_back(parent, parent->Modified());
        item = parent != nullptr ? parent->OwnerItem()
                                 : (item->ParentKind() == TParentKind::Item ? item->ParentItem() : nullptr);
    }
    // The marks are put back by a destructor, so this also happens when opening or reading the
    // table throws. It is declared after the two lists it refers to and so runs while they still
    // exist.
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
    // The fields are looked up once and read the current row on each pass of the loop.
    db::Field& code = table.FieldByName("Code");
    db::Field& hex = table.FieldByName("Hex");
    db::Field& bitmap = table.FieldByName("Glyph");
    for (table.First(); !table.Eof(); table.Next()) {
        auto glyph = std::make_unique<TGlyph>(this);
        glyph->SetCode(static_cast<std::int32_t>(code.AsInteger()));
        // Has to follow SetCode, which would otherwise overwrite the stored text with the one it
        // derives.
        glyph->SetHex(hex.AsString());
        glyph->SetBlocks(BlocksWide, BlocksHigh);
        // The result is not checked: a row with a null bitmap still gives a glyph, which has no
        // bytes and comes out blank in ConvertGlyph.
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

// Reads the table only if a load was asked for before; a collection that was never asked stays as
// it is.
void TGlyphsColl::EnsureLoaded() {
    if (LoadState == TGlyphLoadState::Asked) Load();
}

// The index follows the collection's own order, not the codes; sorting in FindGlyph leaves it
// alone.
TGlyph* TGlyphsColl::GetItem(std::int32_t index) {
    EnsureLoaded();
    return dynamic_cast<TGlyph*>(TQorCollection::GetItem(index));
}

// Sorts the index if needed and then searches it by halves. The stable sort keeps glyphs of equal
// code in the order they were added, so the first one is found. The index holds the code a glyph
// had in AddGlyph; a later SetCode does not change it.
TGlyph* TGlyphsColl::FindGlyph(std::int32_t code) {
    EnsureLoaded();
    if (!byCodeSorted_) {
        std::stable_sort(byCode_.begin(), byCode_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        byCodeSorted_ = true;
    }
    auto it = std::lower_bound(byCode_.begin(), byCode_.end(), code,
                               [](const auto& entry, std::int32_t c) { return entry.first < c; });
    // lower_bound stops at the first code not below the wanted one, which may be a higher code,
    // hence the comparison.
    return it != byCode_.end() && it->first == code ? it->second : nullptr;
}

// Writes the table anew each time, so a deleted glyph disappears simply by being left out.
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
        if (g.Deleted()) return;
        table.Append();
        table.FieldByName("Code").SetAsInteger(g.Code());
        table.FieldByName("Hex").SetAsString(g.Hex());
        table.FieldByName("Glyph").SetAsBytes(g.Pixels()->Bytes());
        table.Post();
    });
    table.Close();
    // What was written now matches the table, so the marks of the glyphs, their pixels and the
    // collection are cleared.
    ForEachOwned([](TGlyph& g) {
        g.StoreModified(false);
        g.Pixels()->StoreModified(false);
    });
    StoreModified(false);
}

// ---- ConvertGlyph ----

void ConvertGlyph(const TGlyph& glyph, std::vector<std::uint8_t>& out, std::int32_t refWide,
                  std::int32_t refHigh) {
    // Both sizes are counted in cells of 8 by 8 pixels, 8 bytes each. A glyph of 16 by 24 in a
    // reference of 24 by 32 has 2 by 3 cells in a grid of 3 by 4, so pad is 1: the top row and the
    // right column stay blank, and 48 of the 96 bytes come from the glyph. The reference should be
    // no smaller than the glyph.
    const std::int32_t x = refWide / 8;
    const std::int32_t y = refHigh / 8;
    const std::int32_t sw = glyph.BlocksWide() / 8;
    const std::int32_t sh = glyph.BlocksHigh() / 8;
    const std::int32_t pad = y - sh;
    const TGlyphsColl* coll = glyph.Glyphs();
    // The cells have to be walked in the order the glyph stores them, as its bytes are taken in
    // sequence. A glyph without a collection is taken row by row.
    const bool rowByRow = coll == nullptr || coll->VerticalScan;
    const auto& bytes = glyph.Pixels()->Bytes();
    std::size_t next = 0;
    auto emitCell = [&](std::int32_t r, std::int32_t c) {
        // A blank cell adds 8 zeros and leaves next alone, so the following glyph cell carries on
        // where the last one ended.
        if (r < pad || c >= sw) {
            out.insert(out.end(), 8, 0);
            return;
        }
        // Once the glyph's bytes run out zeros follow, so a short bitmap still gives whole cells.
        // The output is appended to what out already holds.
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
