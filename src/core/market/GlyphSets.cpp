#include "core/market/GlyphSets.h"

#include <cstdio>
#include <set>
#include <tuple>

#include "core/market/Marketplace.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"

namespace qor::core {

std::string GlyphTableNameOf(std::int32_t code) {
    char name[24];
    std::snprintf(name, sizeof name, "%08d", code);
    return name;
}

namespace {

std::int32_t Int(db::RecordSource& row, const char* field) {
    db::Field* f = row.FindField(field);
    return f != nullptr ? static_cast<std::int32_t>(f->AsInteger()) : 0;
}

std::string Text(db::RecordSource& row, const char* field) {
    db::Field* f = row.FindField(field);
    return f != nullptr ? f->AsString() : std::string();
}

bool Flag(db::RecordSource& row, const char* field) {
    db::Field* f = row.FindField(field);
    return f != nullptr && !f->IsNull() && f->AsInteger() != 0;
}

}  // namespace

// ---- TGlyphSet ----

TGlyphSet::TGlyphSet(TGlyphSetsColl* collection)
    : TQorPersistentItem(static_cast<TQorPersistentCollection*>(collection)),
      glyphs_(std::make_unique<TGlyphsColl>(this)) {
    GetChildCollections()->AddCollection(glyphs_.get(), false, "");
    OnLoad = [this] { LoadSet(); };
    OnSave = [this] { SaveSet(); };
    OnDelete = [] {};
}

TGlyphSet::~TGlyphSet() {
    try {
        glyphs_.reset();
        GlyphsFreed = true;
    } catch (...) {
        // Nothing to show: the bitmaps are gone with the set either way.
    }
}

void TGlyphSet::SetGlyphTableCode(std::int32_t code) {
    GlyphTableCode = code;
    GlyphTableName = GlyphTableNameOf(code);
    glyphs_->TableName = GlyphTableName;
}

void TGlyphSet::SetCodePageID(std::int32_t id) {
    CodePageID = id;
    SetGlyphTableCode(CodePageID * 10000 + LCDTavIndex);
    SetModified(true);
}

void TGlyphSet::SetLCDTavIndex(std::int32_t index) {
    LCDTavIndex = index;
    SetGlyphTableCode(CodePageID * 10000 + LCDTavIndex);
    SetModified(true);
}

std::int32_t TGlyphSet::GetBytesPerGlyph() const {
    return VerticalScan ? (BlocksHigh / 8) * BlocksWide : (BlocksWide / 8) * BlocksHigh;
}

void TGlyphSet::LoadSet() {
    auto read = [this](db::RecordSource& row) {
        SetID(Int(row, "ID"));
        Name = Text(row, "Name");
        GlyphBlockReadFormat = Text(row, "GlyphBlockReadFormat");
        Version = Text(row, "Version");
        // The table name stays the one derived from code page and LCD.
        GlyphTableCode = Int(row, "Glyph_Table_Code");
        CharacterSize = Int(row, "Character_Size");
        CharPixelWidth = Int(row, "Character_Pixel_Width");
        CharPixelHeight = Int(row, "Character_Pixel_Height");
        VerticalScan = Flag(row, "Vertical_Scan");
        BlocksWide = Int(row, "Glyph_Blocks_Wide");
        BlocksHigh = Int(row, "Glyph_Blocks_High");
        BitOrientation = Int(row, "Bit_Orientation") == 1;
    };
    auto* shared = dynamic_cast<TMarketplaceTables*>(Tables());
    std::string glyphDatabase = DatabaseName;
    if (shared != nullptr) {
        db::Table* t = Source == 1 ? shared->CodePageSideGlyphSets() : shared->LCDSideGlyphSets();
        if (t == nullptr || !t->FindKey({ID()})) return;
        read(*t);
        glyphDatabase = shared->DatabaseName;
    } else {
        db::Query q(DatabaseName, "");
        if (ID() <= 0) {
            q.SetSQL(
                "SELECT b.* FROM CODEPAGE_LCD_GLYPHSETS a, GLYPHSETS b WHERE a.LCD_Tav_Index = ? AND "
                "a.CodePage_ID = ? AND b.ID = a.GlyphSet_ID");
            db::BindValues(q, {LCDTavIndex, CodePageID});
        } else {
            q.SetSQL(
                "SELECT a.* FROM GLYPHSETS a, CODEPAGE_LCD_GLYPHSETS b WHERE a.ID = ? AND b.GlyphSet_ID = "
                "a.ID");
            q.SetParam(1, ID());
        }
        q.Open();
        if (q.Eof()) return;
        read(q);
    }
    glyphs_->CharPixelWidth = CharPixelWidth;
    glyphs_->CharPixelHeight = CharPixelHeight;
    glyphs_->BlocksWide = BlocksWide;
    glyphs_->BlocksHigh = BlocksHigh;
    glyphs_->VerticalScan = VerticalScan;
    glyphs_->DatabaseName = glyphDatabase;
    glyphs_->TableName = GlyphTableName;
    // The cascade that follows asks the bitmaps for; they are read on first use.
}

void TGlyphSet::SaveSet() {
    if (ID() <= 0) {
        db::Query q(DatabaseName, "SELECT MAX(ID) AS Max_ID FROM GLYPHSETS");
        q.Open();
        SetID(1 + static_cast<std::int32_t>(q.Eof() ? 0 : q.FieldByName("Max_ID").AsInteger()));
    }
    {
        db::Table links(DatabaseName, "CODEPAGE_LCD_GLYPHSETS.DB");
        links.Open();
        links.SetFilter("[LCD_Tav_Index] = " + std::to_string(LCDTavIndex) +
                        " and [CodePage_ID] = " + std::to_string(CodePageID));
        links.SetFiltered(true);
        links.First();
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

void TGlyphSetsColl::ClearSets() {
    sets_.clear();
    ClearOwned();
}

void TGlyphSetsColl::AddSet(TGlyphSet* set, bool owned) {
    if (owned) {
        if (!AddOwned(std::unique_ptr<TGlyphSet>(set))) throw std::runtime_error("cannot add a glyph set");
    } else {
        // A set of the marketplace's list: listed here, neither re-parented nor freed.
        if (!Add(set, false, "")) throw std::runtime_error("cannot add a glyph set");
    }
    sets_.push_back(set);
}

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

void TGlyphSetsColl::LoadSets() {
    ClearSets();
    auto* shared = dynamic_cast<TMarketplaceTables*>(Tables());
    if (shared != nullptr && SharedLoad) {
        // The marketplace loaded every set of the market once; code pages and LCDs list them.
        TGlyphSetsColl* all = shared->MarketplaceGlyphSets;
        db::Table* links = shared->CodePageGlyphSets();
        if (all == nullptr || links == nullptr) return;
        std::string filter;
        if (LCDFilter != 0) filter = "[LCD_Tav_Index] = " + std::to_string(LCDFilter);
        if (CodePageFilter != 0) {
            if (!filter.empty()) filter += " and ";
            filter += "[CodePage_ID] = " + std::to_string(CodePageFilter);
        }
        links->SetFilter(filter);
        links->SetFiltered(!filter.empty());
        for (links->First(); !links->Eof(); links->Next()) {
            if (TGlyphSet* s = all->FindByID(Int(*links, "GlyphSet_ID"))) AddSet(s, false);
        }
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
            set->SetCodePageID(Int(q, "CodePage_ID"));
            set->SetLCDTavIndex(Int(q, "LCD_Tav_Index"));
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
        set->CodePageID = Int(q, "CodePage_ID");
        set->LCDTavIndex = Int(q, "LCD_Tav_Index");
        set->LCDCCUIndex = Int(q, "LCD_CCU_Index");
        set->SetGlyphTableCode(set->CodePageID * 10000 + set->LCDTavIndex);
        set->SetID(Int(q, "GlyphSet_ID"));
        AddSet(set, true);
    }
    // The base cascade loads each set once; a second load would read every bitmap table now.
    SharedLoad = true;
}

}  // namespace qor::core
