// The rebuild of a table that mends, as it copies them, the values the import of a file from outside
// refuses: what the verify and repair does with a value an older release wrote.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/db/Session.h"
#include "platform/db/TableDefs.h"

namespace qor::db {

// What a rebuild does with a value that keeps to its field's kind and size but that the import of a file
// from outside refuses (RefusedValue): a date, time or timestamp there is none of is cleared, and a text
// that is no characters is made characters (helper::MendedCharacters, with the bytes of `codePage`).
struct ValueMending {
    std::string codePage;
};

// RebuildTable, mending such values as it copies the rows; each value it changed is named in `mended`, as
// "row 9: field \"Date Of Download\" holds \"2026-02-30\", which is not a date: cleared".
RebuildResult RebuildTable(const std::filesystem::path& file, const TableDef* layout,
                           const ValueMending& mending, std::vector<std::string>& mended,
                           Session& session = Session::Default(), WriterSite site = QOR_WRITER_SITE);

}  // namespace qor::db
