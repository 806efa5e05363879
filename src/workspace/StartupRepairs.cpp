/*
 * Brings stored data into the state the program expects: settles version saves that were cut
 * short, adds fields that existing tables lack, and writes the edition's model names into the
 * library tables. The two field repairs work alike: they copy the table's definition, close the
 * table, extend the copy and restructure the file from it. Failed recoveries are logged here,
 * whereas errors from the table functions pass through to the caller.
 */
#include "workspace/StartupRepairs.h"

#include <array>
#include <charconv>
#include <stdexcept>
#include <utility>

#include "core/ProjectTables.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/fs/FsError.h"
#include "platform/fs/ReplaceDirectory.h"
#include "platform/helper/AsciiText.h"
#include "platform/log/Log.h"
#include "workspace/ConversionRoutines.h"
#include "workspace/ProjectParameters.h"

namespace qor::workspace {

std::string ModelName93;
std::string ModelName89;
std::string ModelName68;
std::string ModelName69;

namespace {

// Accepts just two forms, in either letter case. For "char(16)", eight characters long, the digits
// are the 8 - 6 = 2 characters from position 5, "16". An empty, zero, signed-negative or partly
// numeric size such as "CHAR(1x)" falls through to the exception.
db::FieldDef FieldFromSqlType(std::string_view fieldName, std::string_view fieldType) {
    std::string type = helper::UpperAscii(fieldType);
    if (type == "BOOLEAN") return db::MakeField(std::string(fieldName), db::FieldType::Logical);
    if (type.starts_with("CHAR(") && type.ends_with(")")) {
        int size = 0;
        auto digits = std::string_view(type).substr(5, type.size() - 6);
        auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
        if (ec == std::errc() && p == digits.data() + digits.size() && size > 0)
            return db::Alpha(std::string(fieldName), size);
    }
    throw std::invalid_argument("Unsupported field type " + std::string(fieldType));
}

}  // namespace

void RecoverInterruptedSaves(const std::filesystem::path& projectsDirectory) {
    std::error_code ec;
    std::filesystem::directory_iterator it(projectsDirectory, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // Linked directories are passed over, so recovery stays with the real directories found
        // here. An error left in ec by these checks does not end the loop, because the increment
        // sets ec anew.
        if (!it->is_directory(ec) || it->is_symlink(ec)) continue;
        try {
            int recovered = fs::RecoverReplacedDirectoriesIn(it->path());
            if (recovered > 0)
                log::Info("Interrupted saves recovered in " + it->path().string() + ": " +
                          std::to_string(recovered));
        } catch (const fs::FsError& e) {
            // Caught inside the loop so that one project's failure does not keep the remaining
            // projects from being recovered.
            log::Error(std::string("An interrupted save could not be recovered: ") + e.what());
        }
    }
    // A projects directory that does not exist yet is no error: there is simply nothing to
    // recover.
    if (ec && ec != std::errc::no_such_file_or_directory)
        log::Error("The projects directory could not be listed: " + ec.message());
}

VersionOnDisk RecoverVersionDirectory(const std::filesystem::path& versionDirectory, std::string* why) {
    try {
        fs::RecoverReplacedDirectory(versionDirectory);
        std::error_code ec;
        if (std::filesystem::is_directory(versionDirectory, ec)) return VersionOnDisk::kPresent;
        // Asked only after the recovery has run and the directory is still absent, so a copy that
        // recovery could put back has already been counted as present.
        if (!fs::HasReplacementTraces(versionDirectory)) return VersionOnDisk::kMissing;
        if (why) *why = "a copy of it remains beside it";
    } catch (const fs::FsError& e) {
        log::Error(std::string("An interrupted save could not be recovered: ") + e.what());
        if (why) *why = e.what();
    }
    // Reached both when a copy remains and when the recovery threw; on the other two answers `why`
    // is left untouched.
    return VersionOnDisk::kUnresolved;
}

void UnprotectProjectList(std::string_view libraryPassword, db::Session& session) {
    session.AddPassword(libraryPassword);
}

bool EnsureTableField(std::string_view databaseName, std::string_view tableName, std::string_view fieldType,
                      std::string_view fieldName, db::Session& session) {
    // Parsed before the table is looked at, so an unsupported type throws even when the table does
    // not exist.
    db::FieldDef field = FieldFromSqlType(fieldName, fieldType);
    db::TableDef def;
    {
        // The inner block ends the table object's life before the file is released and
        // restructured below; only the copied definition outlives it.
        db::Table table(databaseName, tableName, session);
        if (!table.Exists()) return false;
        table.Open();
        def = table.Def();
        table.Close();
    }
    if (def.FindField(fieldName)) return false;
    def.fields.push_back(std::move(field));
    std::filesystem::path file = session.ResolveTablePath(databaseName, tableName);
    session.ReleaseFile(file);
    db::RestructureTable(file, def, session);
    return true;
}

bool AddMissingFields(std::string_view databaseName, const db::TableDef& layout, db::Session& session) {
    db::TableDef def;
    {
        db::Table table(databaseName, layout.name, session);
        if (!table.Exists()) return false;
        table.Open();
        def = table.Def();
        table.Close();
    }
    bool added = false;
    // Fields are matched by name alone: one that exists with another type or size stays as it is.
    // All missing ones are collected first, so the file is restructured at most once, and not at
    // all when nothing was added.
    for (const db::FieldDef& field : layout.fields)
        if (!def.FindField(field.name)) {
            def.fields.push_back(field);
            added = true;
        }
    if (!added) return false;
    const std::filesystem::path file = session.ResolveTablePath(databaseName, layout.name);
    session.ReleaseFile(file);
    db::RestructureTable(file, def, session);
    return true;
}

void UpgradeGrownTables(std::string_view databaseName, db::Session& session) {
    // A local registry serves only to look up the current layouts; a name it does not hold is
    // skipped.
    db::TableRegistry layouts;
    core::RegisterCabinetTables(layouts);
    for (const char* name : {"ASM.DB", "SOUNDMSG.DB"})
        if (const db::TableDef* layout = layouts.Find(name)) AddMissingFields(databaseName, *layout, session);
    AddMissingFields(databaseName, ProjectParameterTableDef(), session);
}

void SetLoopControllerModelNames(int editionNumber, db::Session& session) {
    // The names are set before any table is touched, so they are valid even when neither library
    // table is installed. The arrays below point at these variables and rely on that order.
    ModelName93 = conversion::LoopControllerModelName(93, editionNumber);
    ModelName89 = conversion::LoopControllerModelName(89, editionNumber);
    ModelName68 = conversion::LoopControllerModelName(68, editionNumber);
    ModelName69 = conversion::LoopControllerModelName(69, editionNumber);

    const std::array<std::pair<int, const std::string*>, 4> byDevType = {
        {{93, &ModelName93}, {89, &ModelName89}, {68, &ModelName68}, {69, &ModelName69}}};
    db::Table devType("TAV_GLOBAL", "DEV_TYPE.DB", session);
    if (devType.Exists()) {
        devType.Open();
        for (const auto& [index, name] : byDevType) {
            // The row is found by key and written only when its name differs, so a further start
            // with the same edition leaves the table unedited.
            if (devType.FindKey({index}) && devType.FieldByName("Device Type").AsString() != *name) {
                devType.Edit();
                devType.FieldByName("Device Type").SetAsString(*name);
                devType.Post();
            }
        }
        devType.Close();
    }

    const std::array<std::pair<int, const std::string*>, 4> byDovType = {
        {{93, &ModelName93}, {68, &ModelName68}, {89, &ModelName89}, {69, &ModelName69}}};
    db::Table dovType("TAV_GLOBAL", "DOVTYPE.DB", session);
    if (dovType.Exists()) {
        dovType.Open();
        for (const auto& [index, name] : byDovType) {
            // Here the row is found by a filter on "Tav Index", renewed for each index. First
            // moves to a matching row, and Eof right after it means there is none, in which case
            // nothing is written.
            dovType.SetFilter("[Tav Index] = " + std::to_string(index));
            dovType.SetFiltered(true);
            dovType.First();
            if (!dovType.Eof()) {
                dovType.Edit();
                dovType.FieldByName("DOV Type").SetAsString(*name);
                dovType.Post();
            }
        }
        dovType.Close();
    }
}

}  // namespace qor::workspace
