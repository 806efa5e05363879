// The library tables of the market reference model: languages, code pages and their DOS translations,
// fonts, LCD models and their layouts, glyph sets and the glyph tables (the bitmaps are generated from a
// bitmap font at build time, see src/apps/mkglyphs).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/TableDefs.h"

namespace qor::core {

// The glyph tables of the installation's glyph sets: code page x 10000 + LCD Tav Index.
const std::vector<std::int32_t>& GlyphTableCodes();
// The eight-digit name of a glyph table.
std::string GlyphTableNameOf(std::int32_t code);

// The layout of a glyph table ("12520065"): Code, Hex, Glyph.
db::TableDef GlyphTableDef(const std::string& tableName);

void RegisterMarketReferenceTables(db::TableRegistry& registry);

}  // namespace qor::core
