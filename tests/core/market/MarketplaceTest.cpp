/*
 * Checks the marketplace code from single glyphs up to the display data of whole cabinets. The
 * plain tests build glyph sets in memory, while the MarketplaceTest cases load a market by its id
 * from a generated installation and then measure text, look up glyphs, build font tables or save.
 * That installation is made once for the suite and shared, so rows a test writes into it are still
 * there for the tests that run after it. Tests that need special message or cabinet tables put
 * them in temporary directories of their own. The last two tests check the data files themselves.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "core/FoundationTables.h"
#include "core/PanelDisplayData.h"
#include "core/PanelTextTables.h"
#include "core/market/MarketInternal.h"
#include "core/market/MarketReferenceTables.h"
#include "core/market/MarketTables.h"
#include "core/market/Marketplace.h"
#include "platform/db/Schema.h"
#include "platform/db/Table.h"
#include "platform/fs/FileNames.h"
#include "platform/fs/FileOps.h"
#include "platform/log/Log.h"
#include "platform/ui/ForwardingPrompt.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/TempDir.h"
#include "support/TestInstallation.h"

namespace qor::core {
namespace {

// Both the suite and the data tests start from this set of tables. A data file is copied only if
// its table is registered here.
db::TableRegistry ReferenceRegistry() {
    db::TableRegistry registry;
    RegisterFoundationTables(registry);
    RegisterMarketTables(registry);
    RegisterMarketReferenceTables(registry);
    return registry;
}

// The checked-in rows of the registered tables, beside the generated glyph tables.
std::filesystem::path CopyDataFiles(const db::TableRegistry& registry, const std::filesystem::path& target) {
    for (const auto& table : registry) {
        const auto relative = db::DataFileOf(table);
        const auto source = fs::ResolvePathNoCase(qor::test::DataSourceDir(), relative.string());
        // Not every registered table has checked-in rows; the glyph tables come from the generated
        // data directory instead.
        if (!std::filesystem::exists(source)) continue;
        std::filesystem::create_directories(target / relative.parent_path());
        std::filesystem::copy_file(source, target / relative);
    }
    return target;
}

// Building the installation is the costly part, so it is static and shared, while each test loads
// its own TMarketplace from it.
class MarketplaceTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        registry_ = new db::TableRegistry(ReferenceRegistry());
        data_ = new qor::test::TempDir();
        CopyDataFiles(*registry_, data_->Path());
        // Takes two data directories, and the rows of one table may come from only one of them, as
        // RowsOfOneTableComeFromOneDataDirectory shows. CopyDataFiles must therefore have filled
        // the first before this line.
        inst_ = new qor::test::TestInstallation(*registry_, {data_->Path(), qor::test::GeneratedDataDir()});
    }
    static void TearDownTestSuite() {
        // Freed in the reverse of the order of creation, since the installation was made from the
        // other two.
        delete inst_;
        delete data_;
        delete registry_;
    }

    static std::unique_ptr<TMarketplace> LoadMarket(std::int32_t id) {
        auto m = std::make_unique<TMarketplace>();
        // Load goes by this id, so it has to be set first.
        m->MarketplaceID = id;
        // EXPECT and not ASSERT, because an ASSERT can only be used in a function that returns
        // void.
        EXPECT_TRUE(m->Load());
        return m;
    }

    // Writes the project's objects as pairs of Tav Index and CCU Index, the two numbers that also
    // name an LCD model. The table is made anew on each call, so a second call replaces the
    // earlier objects and does not add to them.
    static void MakeProjectObjects(const std::vector<std::pair<int, int>>& pairs) {
        const auto file = inst_->Work() / "OBJECT.DB";
        db::CreateTable(file, db::MakeTable("OBJECT.DB", {db::Short("Tav Index"), db::Short("CCU Index")}),
                        true);
        db::Table t("TAV_WORK", "OBJECT.DB");
        t.Open();
        for (auto [tav, ccu] : pairs) {
            t.Append();
            t.FieldByName("Tav Index").SetAsInteger(tav);
            t.FieldByName("CCU Index").SetAsInteger(ccu);
            t.Post();
        }
        t.Close();
    }

    static db::TableRegistry* registry_;
    static qor::test::TempDir* data_;
    static qor::test::TestInstallation* inst_;
};

db::TableRegistry* MarketplaceTest::registry_ = nullptr;
qor::test::TempDir* MarketplaceTest::data_ = nullptr;
qor::test::TestInstallation* MarketplaceTest::inst_ = nullptr;

// Unifont's "A": 16 rows of 8 pixels, which is also its 8x16 horizontal-scan cell layout.
const std::vector<std::uint8_t> kGlyphA = {0x00, 0x00, 0x00, 0x00, 0x18, 0x24, 0x24, 0x42,
                                           0x42, 0x7E, 0x42, 0x42, 0x42, 0x42, 0x00, 0x00};

// The error box of the market's collections, after which they go on: one that cannot be shown, whatever the
// prompt service throws, is said in the log with the cause.
TEST(MarketErrorTest, AnErrorBoxThatCannotBeShownGoesToTheLog) {
    // Stands in front of the scripted prompt and fails on every message box: first with a standard
    // exception, then, once `standard` is cleared, with a plain int.
    struct Throwing final : ui::ForwardingPrompt {
        using ForwardingPrompt::ForwardingPrompt;
        bool standard = true;
        ui::ModalResult MessageDlg(const std::string&, ui::MsgKind, ui::MsgButton, ui::MsgButton) override {
            if (standard) throw std::runtime_error("no display");
            // An int has no what() and is not caught as std::exception, so only a catch-all
            // handler can deal with it.
            throw 42;
        }
    };
    ui::ScriptedPrompt script;
    Throwing boxes(script);
    const ui::ScopedPrompt scoped(boxes);
    log::CaptureSink log;
    // The call has to return normally although the box throws; an exception that came through
    // would end the test here.
    ReportMarketError("Error Deleting LCDs");
    boxes.standard = false;
    ReportMarketError("Cannot find code page for codepage ID-7");
    EXPECT_TRUE(log.Contains(log::Level::kError, "(no display): Error Deleting LCDs"));
    // Without a message to quote, the log names the cause in general words but still carries the
    // market's own text.
    EXPECT_TRUE(log.Contains(log::Level::kError, "(an exception of no known type): Cannot find code page"));
}

// The name is the code page and the LCD index, each padded to four digits: 1252 and 65 give "1252"
// + "0065". Either setter renames the table, in whichever order they are called.
TEST(GlyphSetTest, TableNameFollowsCodePageAndLCD) {
    TGlyphSet set;
    set.SetCodePageID(1252);
    set.SetLCDTavIndex(65);
    EXPECT_EQ(set.GlyphTableName, "12520065");
    // The glyph collection has to follow at once, since this is the name it reads its bitmaps
    // under.
    EXPECT_EQ(set.Glyphs()->TableName, "12520065");
    EXPECT_TRUE(set.Modified());
    set.SetCodePageID(0);
    EXPECT_EQ(set.GlyphTableName, "00000065");
    // Changing one half keeps the other until it is set too; 936 and 186 end as "0936" + "0186".
    set.SetCodePageID(936);
    set.SetLCDTavIndex(186);
    EXPECT_EQ(set.GlyphTableName, "09360186");
}

TEST(GlyphSetTest, BlobsAreCutOrPaddedToBytesPerGlyph) {
    TGlyphSet set;
    set.BlocksWide = 16;
    set.BlocksHigh = 16;
    set.VerticalScan = false;
    // Horizontal scan: 16 pixels are 2 bytes a row, times 16 rows.
    EXPECT_EQ(set.GetBytesPerGlyph(), 32);
    set.BlocksWide = 8;
    set.VerticalScan = true;  // (16 div 8) x 8
    EXPECT_EQ(set.GetBytesPerGlyph(), 16);
    set.BlocksWide = 16;
    set.VerticalScan = false;

    // The plain pointer is kept because AddGlyph takes over the unique_ptr; from then on the
    // collection owns the glyph.
    auto* glyph = new TGlyph(set.Glyphs());
    ASSERT_TRUE(set.Glyphs()->AddGlyph(std::unique_ptr<TGlyph>(glyph)));
    std::vector<std::uint8_t> longBlob(40, 0xAB), shortBlob(20, 0xCD);
    ASSERT_TRUE(glyph->Pixels()->LoadFromBytes(&longBlob));
    // Of the 40 bytes the first 32 are kept.
    EXPECT_EQ(glyph->Pixels()->Bytes(), std::vector<std::uint8_t>(32, 0xAB));
    // 20 bytes are too few, so 12 zero bytes follow them. Nothing of the earlier 0xAB bytes may
    // remain.
    ASSERT_TRUE(glyph->Pixels()->LoadFromBytes(&shortBlob));
    std::vector<std::uint8_t> padded(32, 0);
    std::fill_n(padded.begin(), 20, std::uint8_t{0xCD});
    EXPECT_EQ(glyph->Pixels()->Bytes(), padded);
    ASSERT_TRUE(glyph->Pixels()->LoadFromBytes(nullptr));  // null: unchanged
    EXPECT_EQ(glyph->Pixels()->Bytes(), padded);

    TGlyph orphan;
    // A glyph outside a collection has no cell size to cut or pad to, so the load is refused.
    EXPECT_FALSE(orphan.Pixels()->LoadFromBytes(&shortBlob));
}

TEST(GlyphSetTest, ConvertGlyphPlacesTheGlyphBottomLeft) {
    std::vector<std::uint8_t> g(8);
    // The bytes 1 to 8 all differ, so a cell that is moved, turned or mixed up shows in the
    // comparison.
    for (int i = 0; i < 8; ++i) g[i] = static_cast<std::uint8_t>(i + 1);
    const std::vector<std::uint8_t> zero(8, 0);
    for (bool vertical : {true, false}) {
        TGlyphSet set;
        set.BlocksWide = set.BlocksHigh = 8;
        set.Glyphs()->BlocksWide = set.Glyphs()->BlocksHigh = 8;
        set.Glyphs()->VerticalScan = vertical;
        auto* glyph = new TGlyph(set.Glyphs());
        ASSERT_TRUE(set.Glyphs()->AddGlyph(std::unique_ptr<TGlyph>(glyph)));
        glyph->Pixels()->SetBytes(g);
        std::vector<std::uint8_t> out;
        // An 8x8 glyph in a 16x16 cell makes four blocks of 8 bytes, 32 in all. The glyph lands in
        // bytes 16 to 23 with vertical scan and in bytes 8 to 15 with horizontal scan.
        ConvertGlyph(*glyph, out, 16, 16);
        std::vector<std::uint8_t> expected;
        // Row by row: (0,0) (0,1) pad, (1,0) glyph, (1,1) right of it. Column by column: (0,0) pad,
        // (1,0) glyph, then the right column.
        using Cells = std::vector<const std::vector<std::uint8_t>*>;
        for (const auto* cell : vertical ? Cells{&zero, &zero, &g, &zero} : Cells{&zero, &g, &zero, &zero})
            expected.insert(expected.end(), cell->begin(), cell->end());
        EXPECT_EQ(out, expected) << (vertical ? "row by row" : "column by column");
    }
}

TEST_F(MarketplaceTest, LoadsTheMarketInOrderAndLeavesBitmapsUnread) {
    auto m = LoadMarket(1);
    EXPECT_EQ(m->MarketplaceName, "US Market Local");
    // Filling the object from its rows must not count as a change, or a later Save would write it
    // all back.
    EXPECT_FALSE(m->Modified());
    // LCD models of the market, named from the device types.
    ASSERT_NE(m->LCDs()->FindLCD(65, 127), nullptr);
    EXPECT_EQ(m->LCDs()->FindLCD(65, 127)->DeviceType, "Q-LCD");
    EXPECT_EQ(m->LCDs()->FindLCD(65, 127)->LayoutMetrics()->MetricCount(), 1);
    EXPECT_EQ(m->LCDs()->FindLCD(186, 127), nullptr);  // the XL display of the markets 6 and 7
    // Languages with their code pages, which list the marketplace's own glyph sets.
    EXPECT_EQ(m->Languages()->LanguageCount(), 3);
    TLanguage* english = m->Languages()->FindLanguage(1033);
    ASSERT_NE(english, nullptr);
    EXPECT_EQ(english->LanguageName, "English (United States)");
    EXPECT_EQ(english->CodePage()->Name, "Western European");
    TGlyphSet* own = english->CodePage()->GlyphSets()->FindGlyphSet(65, 1252);
    ASSERT_NE(own, nullptr);
    // The same object, not an equal copy: the code page and the marketplace share their glyph
    // sets, so an edit made through one is seen through the other.
    EXPECT_EQ(own, m->GlyphSets()->FindGlyphSet(65, 1252));
    EXPECT_EQ(own->GlyphTableName, "12520065");
    EXPECT_EQ(own->CharPixelWidth, 8);
    // No bitmap table was read by the load.
    for (std::int32_t i = 0; i < m->GlyphSets()->SetCount(); ++i)
        EXPECT_NE(m->GlyphSets()->SetAt(i)->Glyphs()->LoadState, TGlyphLoadState::Loaded);
    // Count tells only what is in memory and does not itself fetch the table.
    EXPECT_EQ(own->Glyphs()->Count(), 0);
    // The first question reads the table.
    TGlyph* a = m->GlyphSets()->FindGlyphSet(65, 0)->Glyphs()->FindGlyph('A');
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Hex(), "0041");
    // Code page 0 holds the standard characters. Its 'A' has to come through the data files and
    // the database byte for byte.
    EXPECT_EQ(a->Pixels()->Bytes(), kGlyphA);
    // Reading the bitmaps late is no change to the market either.
    EXPECT_FALSE(m->Modified());

    m->SetPrimaryLanguage(3084);
    ASSERT_NE(m->PrimaryLanguage(), nullptr);
    EXPECT_EQ(m->PrimaryLanguage()->LanguageName, "French (Canada)");
    m->SetSecondaryLanguage(2052);  // not a language of the market
    EXPECT_EQ(m->SecondaryLanguage(), nullptr);
    // The number is kept though no language answers to it, so callers must test the language
    // pointer and not the LGID.
    EXPECT_EQ(m->SecondaryLGID, 2052);
}

// Load succeeds even for an id without a row. The empty name is what tells this case from a real
// market.
TEST_F(MarketplaceTest, AMarketWithoutRowListsTheWholeLibrary) {
    auto m = LoadMarket(99);
    EXPECT_EQ(m->MarketplaceName, "");
    EXPECT_EQ(m->LCDs()->LCDCount(), 5);  // every distinct model once
    // LOID 0 marks a model taken from the library and not from a market's own list.
    for (std::int32_t i = 0; i < m->LCDs()->LCDCount(); ++i) EXPECT_EQ(m->LCDs()->LCDAt(i)->LOID, 0);
    EXPECT_EQ(m->Languages()->LanguageCount(), 13);
    TLanguage* greek = m->Languages()->FindLanguage(1032);
    ASSERT_NE(greek, nullptr);
    m->SetPrimaryLanguage(1032);
    // Three characters of 8 pixels each; the last is a Greek letter above 0x80.
    EXPECT_EQ(greek->GetTextPixelWidth("AB\xE1", 65), 24);
}

TEST_F(MarketplaceTest, TextWidthsOnRealGlyphs) {
    auto china = LoadMarket(12);
    TLanguage* chinese = china->Languages()->FindLanguage(2052);
    ASSERT_NE(chinese, nullptr);
    TCodePage* cp = chinese->CodePage();
    // Two bytes that form one character, whose glyph is 16 pixels wide.
    const std::string zhong = "\xD6\xD0";  // U+4E2D in code page 936
    // The mixed text adds up as 16 + 8 + 16 = 40. The escaped text is eight plain characters and
    // would measure 64 if it were not expanded first.
    struct Case {
        std::string text;
        std::int32_t width;
    } cases[] = {
        {"A", 8},
        {zhong, 16},
        {zhong + "A" + zhong, 40},
        {"A\xD6", 16},       // a last byte that leads counts as one narrow character
        {"\\xD6\\xD0", 16},  // escapes are expanded before measuring
        {"\xA1\x40", 16},    // no glyph 0xA140: two narrow characters
        {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(cp->GetTextPixelWidth(c.text, 179), c.width) << c.text;
    // -1 means that the width cannot be told. It must stay apart from 0, the true width of an
    // empty text.
    EXPECT_EQ(cp->GetTextPixelWidth("A", 186), -1);  // no glyph set of the code page on that model
    EXPECT_EQ(chinese->GetTextPixelWidth("A", 186), -1);

    auto us = LoadMarket(1);
    TCodePage* western = us->Languages()->FindLanguage(1033)->CodePage();
    EXPECT_EQ(western->GetTextPixelWidth("AB\xE9", 65), 24);
    // The set's first code is 0x80: below it the standard code page's width counts.
    EXPECT_EQ(western->GlyphSets()->FindGlyphSet(65, 1252)->Glyphs()->GetItem(1)->Code(), 0x80);
}

TEST_F(MarketplaceTest, LocationAndAbbreviationFit) {
    auto m = LoadMarket(1);
    // Must come before any fit is asked for, because the text is measured with the primary
    // language.
    m->SetPrimaryLanguage(1033);
    TFitDisplay d;
    const std::string full(40, 'A');  // 40 x 8 = 320 pixels: the line of layout 1 on (65, 127)
    // The result is the number of characters that fit, while the struct receives what the gauge
    // shows. Here 320 / 320 + 0.0099 is 1.0099, cut to 100%, which still counts as fitting.
    EXPECT_EQ(m->ShowLocationFit(full, d, 1, 65, 127, false), 40);
    EXPECT_EQ(d.Label, "100%");
    EXPECT_EQ(d.Position, 100);
    EXPECT_EQ(d.Color, TFitColor::LimeGreen);
    // 41 characters are 328 pixels. The label goes past 100, but the position stops there and the
    // colour turns red.
    EXPECT_EQ(m->ShowLocationFit(full + "A", d, 1, 65, 127, false), 40);
    EXPECT_EQ(d.Label, "103%");  // 328 / 320 + 0.0099
    EXPECT_EQ(d.Position, 100);
    EXPECT_EQ(d.Color, TFitColor::Red);
    // Two lines double the capacity, but the characters that fit are counted on one line.
    EXPECT_EQ(m->ShowLocationFit(full + "A", d, 1, 65, 127, true), 40);
    // 328 / 640 + 0.0099 is about 0.522.
    EXPECT_EQ(d.Label, "52%");
    EXPECT_EQ(d.Color, TFitColor::LimeGreen);
    auto gulf = LoadMarket(7);
    gulf->SetPrimaryLanguage(1033);
    // 61 characters are 488 pixels, and 488 / 480 + 0.0099 is about 1.0266. The label says 102%,
    // so the fraction is dropped and not rounded.
    EXPECT_EQ(gulf->ShowLocationFit(std::string(61, 'A'), d, 1, 186, 127, false), 60);  // 480-pixel line
    EXPECT_EQ(d.Label, "102%");
    // With nothing to measure the answer is a fixed 21, not the capacity of the line, which would
    // be 40.
    EXPECT_EQ(m->ShowLocationFit("", d, 1, 65, 127, false), 21);
    EXPECT_EQ(m->ShowLocationFit("AB", d, 7, 65, 127, false), 21);  // no such layout
    // Ten characters of 8 pixels fill the 80 pixels exactly, and an exact fit counts in full.
    EXPECT_EQ(m->FitLength("AAAAAAAAAA", 16, 80, 65), 10);

    ASSERT_TRUE(m->ShowAbbreviationFit(std::string(8, 'A'), d, 1, 65, 127));
    EXPECT_EQ(d.Label, "50%");  // 64 / 128, no rounding allowance
    // Where ShowLocationFit falls back to 21 for a missing layout, this one returns false.
    EXPECT_FALSE(m->ShowAbbreviationFit("A", d, 7, 65, 127));

    // Neither loaded nor given a language, it must still answer with the fallback.
    TMarketplace noLanguage;
    EXPECT_EQ(noLanguage.ShowLocationFit("AB", d, 1, 65, 127, false), 21);
}

TEST_F(MarketplaceTest, GlyphLookupAndBitmapsAcrossCodePages) {
    auto m = LoadMarket(12);
    TLanguage* chinese = m->Languages()->FindLanguage(2052);
    ASSERT_NE(chinese, nullptr);
    // The next lines show three places a character can be found: the language's own code page, the
    // standard one and the default one. A character that none of them has is reported by HasChar
    // as missing.
    EXPECT_EQ(chinese->FindCodePageForChar(0xD6D0, 65), chinese->CodePage());
    EXPECT_EQ(chinese->FindCodePageForChar('A', 65), chinese->StandardCodePage());
    EXPECT_EQ(chinese->FindCodePageForChar(0xE9, 65), chinese->DefaultCodePage());
    EXPECT_FALSE(chinese->HasChar(0x0101, 65));

    // 'A' of the 8x16 standard set re-blocked to the 16x16 cells of the language's own set (cells
    // column by column), then the 32 bytes of the double-byte glyph as they are.
    T_CharArray bytes;
    chinese->AppendCharBitmaps('A', 'A', 65, bytes);
    chinese->AppendCharBitmaps(0x0101, 0x0101, 65, bytes);  // no glyph anywhere: nothing
    // Still 32, so the character without a glyph added no bytes, not even a blank cell.
    ASSERT_EQ(bytes.Count(), 32);
    // The 8x16 glyph fills the whole left column of the cell, so its 16 bytes come first and the
    // empty right column follows as zeros.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(bytes.GetAt(i), kGlyphA[i]);
    for (int i = 16; i < 32; ++i) EXPECT_EQ(bytes.GetAt(i), 0);
    chinese->AppendCharBitmaps(0xD6D0, 0xD6D0, 65, bytes);
    ASSERT_EQ(bytes.Count(), 64);
    TGlyph* zhong = chinese->CodePage()->GlyphSets()->FindGlyphSet(65, 936)->Glyphs()->FindGlyph(0xD6D0);
    ASSERT_NE(zhong, nullptr);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(bytes.GetAt(32 + i), zhong->Pixels()->GetByte(i));
}

TEST_F(MarketplaceTest, FontTableOfADoubleByteLanguage) {
    auto m = LoadMarket(12);
    TLanguage* chinese = m->Languages()->FindLanguage(2052);
    ASSERT_NE(chinese, nullptr);
    auto font = T_FontTable::Create(*chinese, 65);
    EXPECT_GT(font->FirstDBCode(), 128);
    EXPECT_LE(font->FirstDBCode(), 0xD6);
    // Before any text is remapped the table holds only single-byte glyphs; double-byte ones are
    // added as texts use them.
    const int singles = font->GlyphCount();
    EXPECT_GT(singles, 0);  // 'A' of the standard set at least
    T_WORDArray used;
    std::string text = "A\xD6\xD0";
    // Rewrites the text in place: the double-byte character is replaced by a dense code, and its
    // original code is noted in `used`. 'A' stays as it is.
    font->RemapText(text, used);
    // Dense code 0 belongs to the first double-byte character used. It is written high byte first,
    // so the text keeps its length of three bytes.
    const std::uint16_t dense = font->DenseCode(0);
    EXPECT_EQ(text, std::string("A") + static_cast<char>(dense >> 8) + static_cast<char>(dense & 0xFF));
    EXPECT_EQ(used.GetWord(0), 0xD6D0);
    ASSERT_EQ(font->GlyphCount(), singles + 1);
    TGlyph* zhong = chinese->CodePage()->GlyphSets()->FindGlyphSet(65, 936)->Glyphs()->FindGlyph(0xD6D0);
    ASSERT_NE(zhong, nullptr);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(font->Bitmaps().GetAt(32 * singles + i), zhong->Pixels()->GetByte(i));
    try {
        T_FontTable::Create(*chinese, 999);
        // Reached only if Create did not throw. FAIL leaves the test by returning, so the handler
        // below does not catch it.
        FAIL() << "a model without glyph set";
    } catch (const EFontTableError& e) {
        EXPECT_STREQ(e.what(), kMsgFontNotCompatible);
    }
}

// A table of `dir` made anew with these rows (values in field order).
void FillTable(const std::filesystem::path& dir, const db::TableDef& def,
               const std::vector<std::vector<db::Value>>& rows) {
    // Replaces a table of the same name, so no rows of an earlier call remain.
    db::CreateTable(dir, def, true);
    db::Table t(dir.string(), def.name);
    t.Open();
    for (const auto& row : rows) {
        t.Append();
        // Values go in by position, so each row must keep the order of the fields in `def`. A
        // shorter row leaves the last fields unset.
        for (std::size_t i = 0; i < row.size(); ++i) t.Fields(static_cast<int>(i)).SetValue(row[i]);
        t.Post();
    }
    t.Close();
}

TEST_F(MarketplaceTest, DisplayDataOfADoubleByteLanguage) {
    auto m = LoadMarket(12);
    TLanguage* chinese = m->Languages()->FindLanguage(2052);
    ASSERT_NE(chinese, nullptr);
    // Separate from the suite's installation, so the few rows below are all the texts and images
    // there are; `work` stays empty.
    qor::test::TempDir mls, work;
    auto fill = [&](const db::TableDef& def, const std::vector<std::vector<db::Value>>& rows) {
        FillTable(mls.Path(), def, rows);
    };
    // The messages are stored in UTF-8: E4 B8 AD is U+4E2D, which code page 936 writes as D6 D0.
    // The second literal is split because 'B' is a hex digit and would be read as part of the
    // escape before it.
    fill(db::MakeTable("Translat.DB", {db::Short("Msg Type"), db::Long("LOID"), db::Long("LGID"),
                                       db::Long("Msg ID"), db::Memo("Message", 240)}),
         {{4, 3, 2052, 10, "A\xE4\xB8\xAD"},
          {4, 3, 2052, 11,
           "\xE4\xB8\xAD"
           "B"},
          {4, 3, 1033, 12, "English"}});
    // Version 310 leads to map 1, and the next table lets that map take the message ids 0 to 100
    // for LOID 3.
    fill(db::MakeTable("VersionAlias.DB", {db::Long("UI Version"), db::Long("Translate Map")}), {{310, 1}});
    fill(db::MakeTable("MsgIDMap.DB", {db::Long("Translate Map"), db::Long("LOID"),
                                       db::Long("Lower Msg ID Range"), db::Long("Upper Msg ID Range")}),
         {{1, 3, 0, 100}});
    std::vector<std::uint8_t> image{9, 1, 0, 0, 0, 'E', 4, 0, 0, 0, 0, 0, 0, 42};
    fill(db::MakeTable("UICFG.DB", {db::Long("LOID"), db::Alpha("UI Version", 10),
                                    db::MakeField("Contents", db::FieldType::Blob)}),
         {{3, "310", db::Value(image)}});
    // Both languages point to the same object although bilingual is set, to see that the data
    // falls back to one language.
    T_UIDisplayData data({.uiVersion = "310",
                          .displayModel = 0,
                          .cabinet = 2,
                          .loid = 3,
                          .primary = chinese,
                          .secondary = chinese,
                          .bilingual = true,
                          .mlsDatabase = mls.Path().string(),
                          .workDatabase = work.Path().string()});
    // Model 0 was asked for and stands for 65, so IsDisplayModel has to accept 0 as well.
    EXPECT_EQ(data.DisplayModel(), 65);
    EXPECT_TRUE(data.IsDisplayModel(0));
    EXPECT_TRUE(data.HasCabinet(2));
    EXPECT_FALSE(data.Bilingual());  // the same language twice is one
    EXPECT_EQ(data.GetTextTable(1), nullptr);
    T_TextStringTable* texts = data.GetTextTable(0);
    ASSERT_NE(texts, nullptr);
    // Three rows were stored, but the English one belongs to a language this display does not use.
    ASSERT_EQ(texts->Count(), 2);
    // Two bytes, high one first, as the font table writes them into the texts.
    const std::uint16_t dense = data.FontTable().DenseCode(0);
    const std::string code{static_cast<char>(dense >> 8), static_cast<char>(dense & 0xFF)};
    std::string first, second;
    texts->GetString(0)->AsText(first);
    texts->GetString(1)->AsText(second);
    EXPECT_EQ(first, "A" + code);
    EXPECT_EQ(second, code + "B");  // the same character, the same dense code
    // Two messages use the character, but it is listed once and needs one glyph.
    EXPECT_EQ(data.UsedChars().GetCount(), 1);
    ASSERT_EQ(data.Images().size(), 1u);
    EXPECT_EQ(data.Images()[0]->GetEntryValue(0), 42u);
}

TEST_F(MarketplaceTest, CommonDataGroupsTheCabinetsByTheirDisplayModel) {
    auto m = LoadMarket(1);
    m->SetPrimaryLanguage(1033);
    ASSERT_NE(m->PrimaryLanguage(), nullptr);
    qor::test::TempDir mls, work;
    FillTable(mls.Path(),
              db::MakeTable("DTYPES.DB", {db::Short("Datatype ID"), db::Short("Size"), db::Logical("Signed"),
                                          db::Alpha("Datatype Name", 30)}),
              {{1, 2, false, "WORD"}});
    // Message 500 lies outside the range 0 to 100 given to the map below, so only "Fire" may reach
    // the text table.
    FillTable(mls.Path(),
              db::MakeTable("Translat.DB", {db::Short("Msg Type"), db::Long("LOID"), db::Long("LGID"),
                                            db::Long("Msg ID"), db::Memo("Message", 240)}),
              {{4, 1, 1033, 10, "Fire"}, {4, 1, 1033, 500, "Out of range"}});
    FillTable(mls.Path(),
              db::MakeTable("VersionAlias.DB", {db::Long("UI Version"), db::Long("Translate Map")}),
              {{310, 1}});
    FillTable(mls.Path(),
              db::MakeTable("MsgIDMap.DB", {db::Long("Translate Map"), db::Long("LOID"),
                                            db::Long("Lower Msg ID Range"), db::Long("Upper Msg ID Range")}),
              {{1, 1, 0, 100}});
    // Two images that the checks at the end tell apart by their entry value, 1 for plain and 2 for
    // wide.
    const std::vector<std::uint8_t> plain{9, 1, 0, 0, 0, 'P', 4, 0, 0, 0, 0, 0, 0, 1};
    const std::vector<std::uint8_t> wide{9, 1, 0, 0, 0, 'W', 4, 0, 0, 0, 0, 0, 0, 2};
    FillTable(mls.Path(),
              db::MakeTable("UICFG.DB", {db::Long("LOID"), db::Alpha("UI Version", 10),
                                         db::MakeField("Contents", db::FieldType::Blob)}),
              {{1, "310", db::Value(plain)}, {1, "X310", db::Value(wide)}});
    // Cabinets 1 and 2 show model 65 (0 stands for it), cabinet 3 model 179; cabinet 4 has no display
    // but its slot-1 module of function flag 'A', so the first display data serves it.
    FillTable(
        work.Path(),
        db::MakeTable("DOV.DB", {db::Short("Cabinet Number"), db::Short("Dov Address"), db::Long("Param 1"),
                                 db::Short("Slot Position"), db::Alpha("Function Flag", 1)}),
        {{1, 32, 0, 5, "D"}, {2, 32, 65, 5, "D"}, {3, 32, 179, 5, "D"}, {4, 10, 0, 1, "A"}});
    // Holds a bare pointer to the market, so `m` has to outlive the common data built from it.
    const UICommonSettings settings{.projectName = "SITE",
                                    .marketplace = m.get(),
                                    .bilingual = true,
                                    .primaryLGID = 1033,
                                    .secondaryLGID = 1033,
                                    .loid = 1};
    const UIDatabases databases{.mls = mls.Path().string(), .work = work.Path().string()};
    int asked = 0;
    // The callback is asked whether to stop. The counter only grows, so `++asked < 0` stays false
    // and the build runs to its end, while `asked` proves that the question was put.
    T_UICommonData common(
        settings, "310", [&] { return ++asked < 0; }, databases);
    EXPECT_GT(asked, 0);
    EXPECT_FALSE(common.Bilingual());  // one language twice is one language
    EXPECT_EQ(common.PrimaryLanguage(), m->PrimaryLanguage());
    EXPECT_EQ(common.SecondaryLanguage(), nullptr);
    // A WORD has size 2, and three of them make 6.
    EXPECT_EQ(common.DataTypes().GetTypeSize("WORD", 3), 6);
    // Three cabinets with a display but only two models, so two sets of data.
    ASSERT_EQ(common.DisplayDataList().size(), 2u);
    T_UIDisplayData* first = common.FindDisplayData(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->DisplayModel(), 65);
    // Compared as pointers: cabinets with the same model share one object and are not given equal
    // copies.
    EXPECT_EQ(common.FindDisplayData(2), first);
    EXPECT_EQ(common.FindDisplayData(4), first);
    T_UIDisplayData* large = common.FindDisplayData(3);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(large->DisplayModel(), 179);
    // A cabinet without any row gets null, unlike cabinet 4, which has a module and is served by
    // the first display data.
    EXPECT_EQ(common.FindDisplayData(9), nullptr);
    ASSERT_EQ(first->Images().size(), 1u);
    EXPECT_EQ(first->Images()[0]->GetEntryValue(0), 1u);
    ASSERT_EQ(large->Images().size(), 1u);
    EXPECT_EQ(large->Images()[0]->GetEntryValue(0), 2u);  // the "X" images of the large display
    ASSERT_EQ(first->GetTextTable(0)->Count(), 1);  // the text outside the layout's id range is left out

    // A stop once the displays are grouped leaves the cabinets without a display out.
    T_UICommonData stopped(
        settings, "310", [] { return true; }, databases);
    // The groups were complete before the stop took effect; only the step that serves cabinet 4 is
    // missing.
    ASSERT_EQ(stopped.DisplayDataList().size(), 2u);
    EXPECT_EQ(stopped.FindDisplayData(4), nullptr);
}

TEST_F(MarketplaceTest, MarksTheModelsTheProjectUses) {
    // Written before the market is loaded, since Load marks the used models from the project as it
    // stands then. The pair given twice must do no harm.
    MakeProjectObjects({{65, 383}, {65, 383}, {12, 5}});
    auto m = LoadMarket(3);
    EXPECT_TRUE(m->LCDs()->IsLCDUsed(65, 383));
    EXPECT_FALSE(m->LCDs()->IsLCDUsed(65, 127));
    // The project has this pair, but that alone does not make it a used LCD.
    EXPECT_FALSE(m->LCDs()->IsLCDUsed(12, 5));
    MakeProjectObjects({{65, 127}});
    // Marking again starts afresh: 383, used a moment ago, must be unmarked because the project no
    // longer has it.
    EXPECT_TRUE(m->LCDs()->MarkUsedLCDs("TAV_WORK"));
    EXPECT_TRUE(m->LCDs()->IsLCDUsed(65, 127));
    EXPECT_FALSE(m->LCDs()->IsLCDUsed(65, 383));
    // A database that cannot be read is reported by the result, not by an exception.
    EXPECT_FALSE(m->LCDs()->MarkUsedLCDs("TAV_NO_SUCH_ALIAS"));
}

TEST_F(MarketplaceTest, DOSTranslationsBuildACharacterMap) {
    TDOSTranslationsColl t;
    ASSERT_TRUE(t.Load(850, "TAV_MLS"));
    // The map has one entry for every byte value. The index is the Windows character and the entry
    // its code in DOS code page 850, while ASCII letters keep their value.
    auto map = t.BuildCharMap();
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->Count(), 256);
    EXPECT_EQ(map->GetAt('A'), 'A');
    EXPECT_EQ(map->GetAt(0xE9), 0x82);  // e acute
    EXPECT_EQ(map->GetAt(0xFC), 0x81);  // u umlaut
}

TEST_F(MarketplaceTest, OnlyModifiedGlyphSetsAreSaved) {
    const auto glyphSets = inst_->Mls() / "GLYPHSETS.DB";
    // The time of the last write stands for "written or not": it has to be the same after a Save
    // with no changes.
    const auto before = std::filesystem::last_write_time(glyphSets);
    auto m = LoadMarket(5);
    EXPECT_TRUE(m->Save());  // nothing modified: nothing written
    EXPECT_EQ(std::filesystem::last_write_time(glyphSets), before);

    // An edited set and its glyphs go to GLYPHSETS.DB, CODEPAGE_LCD_GLYPHSETS.DB and a table of their own.
    {
        TGlyphSetsColl sets;
        auto* set = new TGlyphSet(&sets);
        set->Name = "Test";
        set->CharPixelWidth = set->BlocksWide = 8;
        set->CharPixelHeight = set->BlocksHigh = 16;
        set->CharacterSize = 1;
        // Together with the next line this names the set's own glyph table "12520099".
        set->SetCodePageID(1252);
        set->SetLCDTavIndex(99);
        ASSERT_TRUE(sets.AddItem(set, true, ""));
        auto glyph = std::make_unique<TGlyph>(set->Glyphs());
        glyph->SetCode(0xC4);
        glyph->Pixels()->SetBytes(kGlyphA);
        ASSERT_TRUE(set->Glyphs()->AddGlyph(std::move(glyph)));
        ASSERT_TRUE(sets.Save());
        // The set was made without an ID; saving gives it one.
        EXPECT_GT(set->ID(), 18);
        // The test frees the set itself, while the collection it was made for still exists.
        delete set;
    }
    TGlyphSet reread;
    // Needed before Load, so that the glyphs are asked for along with the set's own row.
    reread.SetCascade(true);
    reread.SetCodePageID(1252);
    reread.SetLCDTavIndex(99);
    ASSERT_TRUE(reread.Load());
    EXPECT_EQ(reread.Name, "Test");
    EXPECT_EQ(reread.GetBytesPerGlyph(), 16);
    // Asked, not Loaded: Load has only noted that the glyphs are wanted, and FindGlyph below reads
    // the table.
    EXPECT_EQ(reread.Glyphs()->LoadState, TGlyphLoadState::Asked);
    TGlyph* g = reread.Glyphs()->FindGlyph(0xC4);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->Hex(), "00C4");
    EXPECT_EQ(g->Pixels()->Bytes(), kGlyphA);
}

TEST_F(MarketplaceTest, EveryMarketLoadsWellUnderASecond) {
    // The figure that matters is the release build's; the bound holds for each market even in a
    // sanitizer build on a busy machine, where the whole run is several times slower.
    using Clock = std::chrono::steady_clock;
    const std::int32_t markets[] = {1, 3, 4, 5, 6, 7, 10, 11, 12, 13};
    const auto start = Clock::now();
    int glyphSets = 0;
    long long slowest = 0;
    for (std::int32_t id : markets) {
        const auto one = Clock::now();
        auto m = LoadMarket(id);
        slowest = std::max<long long>(
            slowest, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - one).count());
        // An id without a row would load too, as market 99 does, but with an empty name; this
        // check catches that.
        EXPECT_FALSE(m->MarketplaceName.empty()) << id;
        EXPECT_GT(m->Languages()->LanguageCount(), 0) << id;
        glyphSets += m->GlyphSets()->SetCount();
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    std::cout << "[ reference ] " << std::size(markets) << " markets, " << glyphSets
              << " glyph sets loaded in " << ms << " ms (slowest market " << slowest << " ms)\n";
    // Only the slowest single market is held to the limit. The total is printed for information,
    // as it grows with the number of markets.
    EXPECT_LT(slowest, 1000);
}

}  // namespace
}  // namespace qor::core

namespace qor::core {
namespace {

TEST(MarketDataTest, RowsOfOneTableComeFromOneDataDirectory) {
    db::TableRegistry registry = ReferenceRegistry();
    qor::test::TempDir first, second, target;
    for (const auto* dir : {&first, &second}) {
        std::filesystem::create_directories(dir->Path() / "GLOBAL/TEXT/MLS");
        // The stream is a temporary, so the file is closed and complete at the end of this
        // statement, before the generator reads it.
        std::ofstream(dir->Path() / "GLOBAL/TEXT/MLS/CODEPAGES.DB.csv") << "ID,Name\n0,Standard\n";
    }
    try {
        db::GenerateInstallation(registry, {first.Path(), second.Path()}, target.Path() / "root");
        FAIL() << "two data files for one table";
    } catch (const db::EDatabaseError& e) {
        // The message has to name the table, so that whoever added the second file can find it.
        EXPECT_NE(std::string(e.what()).find("CODEPAGES.DB"), std::string::npos) << e.what();
    }
    // The clash must be found before anything is written, so that no half-made installation is
    // left behind.
    EXPECT_FALSE(std::filesystem::exists(target.Path() / "root"));
}

TEST(MarketDataTest, EveryGlyphSetHasItsGeneratedTable) {
    // The glyph sets of the library, the registered glyph tables and the generated rows agree.
    db::TableRegistry registry = ReferenceRegistry();
    // First direction: each code of the library needs a registered table and a generated file.
    for (std::int32_t code : GlyphTableCodes()) {
        const auto name = GlyphTableNameOf(code) + ".DB";
        EXPECT_NE(registry.Find(db::TableHome::Mls, name), nullptr) << name;
        EXPECT_TRUE(
            std::filesystem::exists(qor::test::GeneratedDataDir() / "GLOBAL/TEXT/MLS" / (name + ".csv")))
            << name;
    }
    const std::string sets =
        fs::ReadTextFile(qor::test::DataSourceDir() / "GLOBAL/TEXT/MLS/GLYPHSETS.DB.csv");
    const auto csv = db::ParseCsv(sets, "GLYPHSETS.DB.csv");
    // Second direction: with as many rows as codes, and each row's code found in the list below,
    // neither side can have an entry the other lacks unless a code is repeated.
    ASSERT_EQ(csv.rows.size(), GlyphTableCodes().size());
    // The fifth cell is read as a number, which drops leading zeros: "09360186" becomes 9360186,
    // the form the list of codes uses.
    for (const auto& row : csv.rows)
        EXPECT_NE(std::find(GlyphTableCodes().begin(), GlyphTableCodes().end(), std::stoi(row.cells[4].text)),
                  GlyphTableCodes().end());
}

}  // namespace
}  // namespace qor::core
