/*
 * Builds an installation tree of directories, tables and copied files from a table registry and
 * one or more data directories. PlanData first walks each data directory and sorts its files into
 * table rows and plain copies, and MergePlans joins the plans and refuses duplicates. Only then
 * does GenerateInstallation build the tree, in a staging directory handed to it by
 * qor::fs::ReplaceDirectory. There each registered table is created empty, and where the plan
 * holds a data file for it, FillTable parses that with ParseCsv and posts the rows in one
 * transaction. The CSV contents are therefore first read during staging, after the layout checks.
 */
#include "platform/db/Installation.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <optional>
#include <system_error>

#include "platform/db/Session.h"
#include "platform/db/Table.h"
#include "platform/db/TableFile.h"
#include "platform/fs/FileOps.h"
#include "platform/fs/FsError.h"
#include "platform/fs/ReplaceDirectory.h"
#include "platform/helper/AsciiText.h"

namespace qor::db {

namespace fs = std::filesystem;

// The paths are relative to the installation root. CanonicalInstallPath descends this list one
// component at a time, so a nested directory is recognised only if its parent is listed too.
const std::vector<fs::path>& InstallationDirectories() {
    static const std::vector<fs::path> dirs{
        "GLOBAL",
        fs::path("GLOBAL") / "SKELETON",
        fs::path("GLOBAL") / "SKELETON" / "ULO",
        fs::path("GLOBAL") / "MARKET",
        fs::path("GLOBAL") / "TEXT",
        fs::path("GLOBAL") / "TEXT" / "MLS",
        "WORK",
        "TEMP",
        "PROJECT",
        "MICRO",
        "BIN",
        "Help",
    };
    return dirs;
}

// The table name keeps its own suffix, so a table X.DB has its rows in X.DB.csv, the form PlanData
// looks for.
fs::path DataFileOf(const RegisteredTable& table) {
    return HomeDirectory(table.home) / (table.def.name + ".csv");
}

void SetInstallationAliases(Session& session, const fs::path& root) {
    session.SetAlias("TAV", root);
    session.SetAlias("TAV_GLOBAL", root / "GLOBAL");
    session.SetAlias("TAV_WORK", root / "WORK");
    session.SetAlias("TAV_TEMP", root / "TEMP");
    session.SetAlias("TAV_MLS", root / "GLOBAL" / "TEXT" / "MLS");
}

// ---------------------------------------------------------------------------------------------------
// CSV

namespace {

// The table name is left empty because the parser does not know it; FillTable rethrows the detail
// with the name filled in.
[[noreturn]] void CsvError(const std::string& label, int line, const std::string& message) {
    throw EDatabaseError("", label + ":" + std::to_string(line) + ": " + message);
}

// The line of the first byte that is not well-formed UTF-8, or 0.
int FirstInvalidUtf8Line(std::string_view s) {
    // A newline is counted when the scan reaches it, so a sequence broken by a line end is
    // reported on the line of its lead byte.
    int line = 1;
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c == '\n') ++line;
        if (c < 0x80) {
            ++i;
            continue;
        }
        int n;
        std::uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            cp = c & 0x07;
        } else {
            // Lands here for 0x80 to 0xC1 and for 0xF5 to 0xFF: stray continuation bytes, and lead
            // bytes that could only begin an overlong form or a value past U+10FFFF.
            return line;
        }
        // The last continuation byte sits at i + n and must exist. With two bytes left at i = 0
        // and n = 2, 0 + 2 >= 2 reports a truncated sequence.
        if (i + static_cast<std::size_t>(n) >= s.size()) return line;
        for (int k = 1; k <= n; ++k) {
            auto cc = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((cc & 0xC0) != 0x80) return line;
            // Each continuation byte adds six bits: for C3 A9, cp starts as 3 and becomes (3 << 6)
            // | 0x29 = 0xE9.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF.
        if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return line;
        i += static_cast<std::size_t>(n) + 1;
    }
    return 0;
}

}  // namespace

CsvFile ParseCsv(std::string_view text, const std::string& label) {
    // The byte order mark has to go first, or it would become part of the first header cell, or
    // hide a leading # or quote.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    if (int bad = FirstInvalidUtf8Line(text)) CsvError(label, bad, "the text is not valid UTF-8");

    CsvFile file;
    bool haveHeader = false;
    std::size_t pos = 0;
    int line = 1;
    const std::size_t n = text.size();
    // The end of the text counts as a line end, so the last row needs no newline. A carriage
    // return without a newline after it is ordinary cell text.
    auto atLineEnd = [&](std::size_t p) {
        return p >= n || text[p] == '\n' || (text[p] == '\r' && p + 1 < n && text[p + 1] == '\n');
    };
    auto skipLineEnd = [&]() {
        if (pos < n && text[pos] == '\r') ++pos;
        if (pos < n && text[pos] == '\n') ++pos;
        ++line;
    };
    while (pos < n) {
        // Blank lines are skipped among the rows as well as before the header. In a one-column
        // file, a row whose only cell is empty therefore has to be written as a pair of quotes to
        // count as a row.
        if (atLineEnd(pos)) {
            skipLineEnd();
            continue;
        }
        // Comment lines are recognised only above the header; after it, a line starting with # is
        // a row like the others.
        if (!haveHeader && text[pos] == '#') {
            while (!atLineEnd(pos)) ++pos;
            skipLineEnd();
            continue;
        }
        CsvRecord rec;
        // Keeps the line the record starts on, because line moves on when a quoted cell contains
        // newlines.
        rec.line = line;
        // Reads one cell per pass, and a comma always leads to another pass. The line "a," thus
        // gives two cells, the second empty and unquoted.
        for (;;) {
            CsvCell cell;
            if (pos < n && text[pos] == '"') {
                // SetCell needs this flag to tell an empty string, written as two quotes, from a
                // cell with nothing in it.
                cell.quoted = true;
                ++pos;
                for (;;) {
                    if (pos >= n) CsvError(label, rec.line, "a quoted cell is not closed");
                    char c = text[pos];
                    if (c == '"') {
                        // A doubled quote stands for one quote: "a""b" yields a"b. A single quote
                        // ends the cell, and only a comma or a line end may follow it.
                        if (pos + 1 < n && text[pos + 1] == '"') {
                            cell.text += '"';
                            pos += 2;
                            continue;
                        }
                        ++pos;
                        break;
                    }
                    if (c == '\n') ++line;
                    cell.text += c;
                    ++pos;
                }
                if (!(atLineEnd(pos) || text[pos] == ','))
                    CsvError(label, line, "text follows the closing quote of a cell");
            } else {
                while (!atLineEnd(pos) && text[pos] != ',') {
                    if (text[pos] == '"') CsvError(label, line, "a quote inside an unquoted cell");
                    cell.text += text[pos++];
                }
            }
            rec.cells.push_back(std::move(cell));
            if (pos < n && text[pos] == ',') {
                ++pos;
                continue;
            }
            if (pos < n) skipLineEnd();
            break;
        }
        if (!haveHeader) {
            file.header = std::move(rec);
            haveHeader = true;
        } else {
            // FillTable indexes the cells of a row by header position, so each row must have
            // exactly as many cells as the header.
            if (rec.cells.size() != file.header.cells.size())
                CsvError(label, rec.line,
                         "the row has " + std::to_string(rec.cells.size()) + " cells, the header " +
                             std::to_string(file.header.cells.size()));
            file.rows.push_back(std::move(rec));
        }
    }
    // Reached for text that is empty or holds nothing but blank and comment lines.
    if (!haveHeader) CsvError(label, line, "the file has no header line");
    return file;
}

// ---------------------------------------------------------------------------------------------------
// The generator

namespace {

[[noreturn]] void DataError(const std::string& message) { throw EDatabaseError("", message); }

// `relative` with the components that name installation directories in their proper spelling, or
// nullopt when its first component is not one of them.
std::optional<fs::path> CanonicalInstallPath(const fs::path& relative) {
    // Example: global/text/notes.txt becomes GLOBAL/TEXT/notes.txt. The first two components match
    // listed directories under the path built so far and take their spelling; notes.txt matches
    // none, so it and whatever would follow keep the spelling they came with.
    fs::path out;
    bool known = true;  // still inside the tree of installation directories
    bool first = true;
    for (const auto& part : relative) {
        fs::path next = out / part;
        if (known) {
            known = false;
            for (const auto& d : InstallationDirectories()) {
                // For the first component out is empty, which equals the parent path of a
                // top-level entry such as GLOBAL.
                if (d.parent_path() == out && helper::EqualsNoCase(d.filename().string(), part.string())) {
                    next = d;
                    known = true;
                    break;
                }
            }
            if (first && !known) return std::nullopt;
        }
        first = false;
        out = next;
    }
    return out;
}

// Tables are keyed by their address in the registry, and GenerateInstallation looks them up by the
// address of the entry it is visiting. The registry must therefore stay unchanged from planning
// until the tables are filled.
struct DataPlan {
    std::map<const RegisteredTable*, fs::path> dataFiles;  // table -> its data file under dataDir
    std::vector<std::pair<fs::path, fs::path>> copies;     // source file -> path inside the installation
};

// Decides by names and file types alone and opens no data file. Tests run from general to
// specific, and several depend on an earlier one having already skipped or refused the entry.
DataPlan PlanData(const TableRegistry& registry, const fs::path& dataDir, bool skipUnregistered) {
    DataPlan plan;
    std::error_code ec;
    if (!fs::is_directory(dataDir, ec))
        DataError("the data directory " + dataDir.string() + " does not exist");
    fs::recursive_directory_iterator it(dataDir, fs::directory_options::none, ec), end;
    if (ec) DataError("cannot read the data directory " + dataDir.string() + ": " + ec.message());
    for (; it != end; it.increment(ec)) {
        if (ec) DataError("cannot read the data directory " + dataDir.string() + ": " + ec.message());
        const fs::path rel = it->path().lexically_relative(dataDir);
        const std::string name = it->path().filename().string();
        if (name.starts_with(".")) {
            // Only an entry's own name is tested for the leading dot, so without this the contents
            // of a hidden directory would be visited and judged as installation files.
            if (it->is_directory(ec)) it.disable_recursion_pending();
            continue;  // editor and version-control leftovers
        }
        // Must come before the directory and regular-file tests, which follow links and would
        // accept a link by its target.
        if (it->is_symlink(ec)) DataError(rel.string() + ": links are not allowed in the data directory");
        auto canonical = CanonicalInstallPath(rel);
        if (it->is_directory(ec)) {
            if (!canonical) DataError(rel.string() + ": not a directory of an installation");
            continue;
        }
        if (!it->is_regular_file(ec)) DataError(rel.string() + ": not a regular file");
        // A single component means the file lies directly in the data directory. This precedes the
        // canonical check, which would refuse such a file for not being under an installation
        // directory.
        if (std::distance(rel.begin(), rel.end()) == 1) continue;  // the data directory's own notes
        if (!canonical) DataError(rel.string() + ": not a file of an installation");
        if (helper::EndsWithNoCase(name, ".DB.csv")) {
            // Drops the four characters of ".csv": X.DB.csv names the table X.DB.
            const std::string tableName = name.substr(0, name.size() - 4);
            auto home = HomeFromDirectory(rel.parent_path());
            if (!home) DataError(rel.string() + ": no tables live in " + rel.parent_path().string());
            const RegisteredTable* table = registry.Find(*home, tableName);
            // A skipped file is not copied into the installation either. The home check above
            // still applies, so rows placed where no tables live are an error even with this
            // option.
            if (!table && skipUnregistered) continue;
            if (!table) {
                std::string hint;
                for (const auto& e : registry)
                    if (helper::EqualsNoCase(e.def.name, tableName))
                        hint = " (it is registered in " + HomeDirectory(e.home).string() + ")";
                DataError(rel.string() + ": no table " + tableName + " is registered in " +
                          HomeDirectory(*home).string() + hint);
            }
            // The suffix is matched without regard to case, so on a case-sensitive file system
            // X.DB.csv and X.DB.CSV both name the table X.DB; the second one met is refused.
            if (!plan.dataFiles.emplace(table, it->path()).second)
                DataError(rel.string() + ": a second data file for " + table->def.name);
        } else if (helper::EndsWithNoCase(name, ".DB")) {
            DataError(rel.string() + ": tables are generated; give the rows as " + name + ".csv");
        } else {
            // The copy is read from the path as found but written under the canonical spelling of
            // its directories.
            plan.copies.emplace_back(it->path(), *canonical);
        }
    }
    return plan;
}

// Two digits make one byte, so an odd length is refused: 0x1F gives 1 * 16 + 15 = 31. A bare 0x is
// valid and yields no bytes, which is how an empty byte value is written.
std::optional<Bytes> ParseHex(std::string_view s) {
    if (s.size() < 2 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X') || s.size() % 2 != 0) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    Bytes out;
    for (std::size_t i = 2; i < s.size(); i += 2) {
        int hi = digit(s[i]), lo = digit(s[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return out;
}

void SetCell(Field& field, const CsvCell& cell) {
    // Only an unquoted empty cell clears the field. A quoted empty cell goes on to the switch,
    // where it is an empty string for text but an error for logical and byte fields.
    if (!cell.quoted && cell.text.empty()) {
        field.Clear();
        return;
    }
    switch (field.DataType()) {
        case FieldType::Logical:
            if (helper::EqualsNoCase(cell.text, "TRUE"))
                field.SetAsBoolean(true);
            else if (helper::EqualsNoCase(cell.text, "FALSE"))
                field.SetAsBoolean(false);
            else
                throw EFieldValueError("", "a logical value is TRUE or FALSE, not \"" + cell.text + "\"");
            return;
        case FieldType::Blob:
        case FieldType::Bytes:
        case FieldType::Graphic:
        case FieldType::Ole: {
            auto bytes = ParseHex(cell.text);
            if (!bytes) throw EFieldValueError("", "bytes are written as hexadecimal digits after 0x");
            field.SetAsBytes(*bytes);
            return;
        }
        default:
            field.SetAsString(cell.text);
            return;
    }
}

// Fills one new table from its data file; returns the rows inserted.
long long FillTable(Session& session, const fs::path& dir, const TableDef& def, const fs::path& dataFile,
                    const std::string& dataLabel) {
    // The table file must already exist in dir. Errors from reading, parsing, setting a field and
    // posting are each caught and rethrown with the table name, the last two also with the row's
    // line.
    std::string text;
    try {
        text = qor::fs::ReadTextFile(dataFile);
    } catch (const qor::fs::FsError& e) {
        throw EDatabaseError(def.name, e.what());
    }
    CsvFile csv;
    try {
        csv = ParseCsv(text, dataLabel);
    } catch (const EDatabaseError& e) {
        throw EDatabaseError(def.name, e.Detail());
    }
    std::vector<std::string> columns;
    for (const auto& cell : csv.header.cells) {
        const FieldDef* f = def.FindField(cell.text);
        if (!f)
            throw EDatabaseError(def.name, dataLabel + ":" + std::to_string(csv.header.line) + ": \"" +
                                               cell.text + "\" is not a field of the table");
        // Compares names as the definition spells them, not as the header does, so two header
        // cells that resolve to the same field are caught.
        if (std::any_of(columns.begin(), columns.end(), [&](const std::string& c) { return c == f->name; }))
            throw EDatabaseError(def.name, dataLabel + ":" + std::to_string(csv.header.line) + ": field \"" +
                                               f->name + "\" is named twice");
        columns.push_back(f->name);
    }
    Table table(dir.string(), def.name, session);
    table.Open();
    // One transaction covers the whole file, and Commit is reached only after the last row has
    // been posted. Being declared after the table, it is destroyed before the table when a row
    // throws.
    Transaction transaction(session, {table.FilePath()});
    for (const auto& row : csv.rows) {
        const std::string where = dataLabel + ":" + std::to_string(row.line) + ": ";
        table.Append();
        // Position i in columns matches cell i of the row. Fields the header does not name are
        // left as Append set them.
        for (std::size_t i = 0; i < columns.size(); ++i) {
            try {
                SetCell(table.FieldByName(columns[i]), row.cells[i]);
            } catch (const EDatabaseError& e) {
                throw EDatabaseError(def.name, where + "field \"" + columns[i] + "\": " + e.Detail());
            }
        }
        try {
            table.Post();
        } catch (const EDatabaseError& e) {
            throw EDatabaseError(def.name, where + e.Detail());
        }
    }
    transaction.Commit();
    table.Close();
    return static_cast<long long>(csv.rows.size());
}

// The plans of several data directories as one; a table's rows or a copied file found twice is an error.
DataPlan MergePlans(const std::vector<DataPlan>& plans) {
    DataPlan merged;
    // Keys are canonical paths, so WORK/a.txt from one data directory and work/a.txt from another
    // collide here instead of one overwriting the other.
    std::map<fs::path, fs::path> copiedTo;  // path inside the installation -> its source
    for (std::size_t i = 0; i < plans.size(); ++i) {
        for (const auto& [table, file] : plans[i].dataFiles) {
            auto [it, fresh] = merged.dataFiles.emplace(table, file);
            if (!fresh)
                DataError(file.string() + ": the rows of " + table->def.name + " are given in " +
                          it->second.string() + " already");
        }
        for (const auto& [source, relative] : plans[i].copies) {
            auto [it, fresh] = copiedTo.emplace(relative, source);
            if (!fresh)
                DataError(source.string() + ": " + relative.generic_string() + " is given in " +
                          it->second.string() + " already");
            merged.copies.emplace_back(source, relative);
        }
    }
    return merged;
}

}  // namespace

InstallReport GenerateInstallation(const TableRegistry& registry, const fs::path& dataDir,
                                   const fs::path& targetRoot, const InstallOptions& options) {
    return GenerateInstallation(registry, std::vector<fs::path>{dataDir}, targetRoot, options);
}

InstallReport GenerateInstallation(const TableRegistry& registry, const std::vector<fs::path>& dataDirs,
                                   const fs::path& targetRoot, const InstallOptions& options) {
    // Planning and merging finish before the target is examined or changed, so a misplaced,
    // unknown or duplicate data file stops the run with the target untouched.
    std::vector<DataPlan> plans;
    for (const auto& dir : dataDirs) plans.push_back(PlanData(registry, dir, options.skipUnregisteredData));
    const DataPlan plan = MergePlans(plans);
    // Each data file is named relative to the data directory it came from.
    auto labelOf = [&](const fs::path& file) {
        // A relative path starting with ".." lies outside that directory, so the next is tried.
        // With directories extra and data, data/WORK/X.DB.csv gives ../data/WORK/X.DB.csv against
        // the first and the label WORK/X.DB.csv against the second.
        for (const auto& dir : dataDirs) {
            const fs::path rel = file.lexically_relative(dir);
            if (!rel.empty() && *rel.begin() != "..") return rel.generic_string();
        }
        return file.generic_string();
    };
    std::error_code ec;
    if (fs::exists(targetRoot, ec)) {
        if (!fs::is_directory(targetRoot, ec))
            throw EDatabaseError("", targetRoot.string() + " exists and is not a directory");
        // An empty directory is accepted as a target even without replaceExisting.
        if (!options.replaceExisting && !fs::is_empty(targetRoot, ec))
            throw EDatabaseError("", "an installation exists at " + targetRoot.string());
    }
    // A bare relative name has no parent path, and then there is nothing to create.
    if (targetRoot.has_parent_path()) qor::fs::EnsureDirectory(targetRoot.parent_path());
    InstallReport report;
    qor::fs::ReplaceDirectory(targetRoot, [&](const fs::path& staging) {
        // Counting restarts with each call of the callback, so the report describes one build
        // only.
        report = InstallReport{};
        for (const auto& dir : InstallationDirectories()) qor::fs::EnsureDirectory(staging / dir);
        ::chmod(staging.c_str(), qor::fs::kDirectoryMode);
        Session session;  // its own, so no file of the staging tree stays attached after the swap
        for (const auto& entry : registry) {
            const fs::path dir = staging / HomeDirectory(entry.home);
            // Tables without a data file are created too and stay empty; the file must exist
            // before FillTable opens it.
            CreateTableFile(dir / entry.def.name, entry.def);
            ++report.tablesCreated;
            auto data = plan.dataFiles.find(&entry);
            if (data == plan.dataFiles.end()) continue;
            report.rowsInserted += FillTable(session, dir, entry.def, data->second, labelOf(data->second));
            ++report.tablesFilled;
        }
        for (const auto& [source, relative] : plan.copies) {
            const fs::path dest = staging / relative;
            // A copied file may lie in a subdirectory below the listed ones, which the loop over
            // InstallationDirectories did not create.
            qor::fs::EnsureDirectory(dest.parent_path());
            qor::fs::CopyFile(source, dest);
            ++report.filesCopied;
        }
    });
    return report;
}

}  // namespace qor::db
