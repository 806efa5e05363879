/*
 * Declares the layouts of the language, code page, display and glyph tables and adds them to a
 * table registry supplied by the caller. Most of the layouts are written out in place, while the
 * glyph tables share one layout and differ only in name. Those names are derived from a fixed list
 * of numeric codes, so a glyph table becomes known to the registry only through its code in that
 * list. Nothing here opens a table or reads a row.
 */
#include "core/market/MarketReferenceTables.h"

#include <cstdio>

namespace qor::core {

using db::Alpha;
using db::FieldType;
using db::IndexDef;
using db::Logical;
using db::Long;
using db::MakeField;
using db::MakeTable;
using db::Short;

std::string GlyphTableNameOf(std::int32_t code) {
    char name[24];
    // Pads with zeros to eight digits, so 65 gives "00000065" while 12520065 already fills the
    // width and stays as it is. The width is a minimum: a longer number is not cut, and the buffer
    // holds any 32-bit value with its sign.
    std::snprintf(name, sizeof name, "%08d", code);
    return name;
}

const std::vector<std::int32_t>& GlyphTableCodes() {
    // Kept in step with GLYPHSETS.DB and CODEPAGE_LCD_GLYPHSETS.DB and the generator's list.
    static const std::vector<std::int32_t> codes = {
        65,       12520065, 12500065, 12510065, 12530065, 12550065, 12560065, 9360065,  179,
        12520179, 12500179, 12510179, 12530179, 9360179,  186,      12520186, 12550186, 12560186,
    };
    // The list is built on the first call and lives until the program ends, so callers may keep
    // the reference.
    return codes;
}

db::TableDef GlyphTableDef(const std::string& tableName) {
    // Expects the name without its extension, as GlyphTableNameOf returns it; a name that already
    // ends in .DB would get the extension twice.
    return MakeTable(tableName + ".DB",
                     {Long("Code", true), Alpha("Hex", 5, true), MakeField("Glyph", FieldType::Blob, 32)},
                     {"Code"});
}

void RegisterMarketReferenceTables(db::TableRegistry& registry) {
    using db::TableHome;
    registry.Add(TableHome::Mls,
                 MakeTable("MARKET_LANGUAGES.DB", {Long("Marketplace_ID", true), Long("LGID", true)},
                           {"Marketplace_ID", "LGID"}));
    registry.Add(TableHome::Mls, MakeTable("LANGINFO.DB",
                                           {Long("LGID", true), Short("PrimaryLangID"), Short("SubLang"),
                                            Alpha("LanguageName", 40), Long("CodePage"), Long("DOSCodePage")},
                                           {"LGID"}, {IndexDef{"secidxLGID", {"LGID"}, true, false, false}}));
    registry.Add(TableHome::Mls, MakeTable("CODEPAGES.DB", {Long("ID", true), Alpha("Name", 40)}, {"ID"}));
    // The key pairs the DOS code page with the Windows code, so one Windows character can map to a
    // different DOSCode in each code page.
    registry.Add(
        TableHome::Mls,
        MakeTable("WIN2DOS.DB", {Long("DOSCodePage", true), Long("WindowsCode", true), Long("DOSCode")},
                  {"DOSCodePage", "WindowsCode"}));
    registry.Add(TableHome::Mls, MakeTable("MARKET_LCDS.DB",
                                           {Long("Marketplace_ID", true), Long("LCD_Tav_Index", true),
                                            Long("LCD_CCU_Index", true), Long("LOID", true)},
                                           {"Marketplace_ID", "LCD_Tav_Index", "LCD_CCU_Index", "LOID"}));
    // Keyed like MARKET_LCDS.DB but without the market, so markets that use the same display and
    // layout share one row of metrics.
    registry.Add(TableHome::Mls, MakeTable("LCD_LAYOUT_METRICS.DB",
                                           {Long("LCD_Tav_Index", true), Long("LCD_CCU_Index", true),
                                            Long("LOID", true), Long("Location_Pixel_Width"),
                                            Long("Abbreviation_Pixel_Width"), Long("Location_Num_Lines")},
                                           {"LCD_Tav_Index", "LCD_CCU_Index", "LOID"}));
    registry.Add(
        TableHome::Mls,
        MakeTable("GLYPHSETS.DB",
                  {Long("ID", true), Alpha("Name", 40), Alpha("GlyphBlockReadFormat", 20),
                   Alpha("Version", 10), Long("Glyph_Table_Code"), Short("Character_Size"),
                   Short("Character_Pixel_Width"), Short("Character_Pixel_Height"), Logical("Vertical_Scan"),
                   Short("Glyph_Blocks_Wide"), Short("Glyph_Blocks_High"), Short("Bit_Orientation")},
                  {"ID"}));
    // GlyphSet_ID stays outside the key, which allows one glyph set for each code page and
    // display. The key starts with CodePage_ID, so the second index serves searches by display
    // alone; it is not unique because several code pages can serve one display.
    registry.Add(TableHome::Mls,
                 MakeTable("CODEPAGE_LCD_GLYPHSETS.DB",
                           {Long("CodePage_ID", true), Long("LCD_Tav_Index", true),
                            Long("LCD_CCU_Index", true), Long("GlyphSet_ID")},
                           {"CodePage_ID", "LCD_Tav_Index", "LCD_CCU_Index"},
                           {IndexDef{"ByTavCCU", {"LCD_Tav_Index", "LCD_CCU_Index"}, false, false, false}}));
    for (std::int32_t code : GlyphTableCodes())
        registry.Add(TableHome::Mls, GlyphTableDef(GlyphTableNameOf(code)));
    // The LCD font and text direction of each language, and the name ("Text") of its panel text files.
    registry.Add(
        TableHome::Global,
        MakeTable("FONT.DB",
                  {Long("LGID", true), Alpha("Font Name", 40), Short("Font Size"), Short("Font Charset"),
                   Logical("BiDi"), Logical("Prepend Address"), Alpha("Text", 8), Short("Market Key")},
                  {"LGID"}));
}

}  // namespace qor::core
