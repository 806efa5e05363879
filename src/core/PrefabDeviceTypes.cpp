// The device types' substitution texts: layout and upkeep.
#include "core/PrefabDeviceTypes.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/ProjectCodePage.h"
#include "platform/db/Errors.h"
#include "platform/db/Query.h"
#include "platform/db/Schema.h"
#include "platform/db/Table.h"
#include "platform/fs/FileNames.h"
#include "platform/log/Log.h"

namespace qor::core {

namespace fsys = std::filesystem;

// RefreshPrefabDeviceTypes overwrites the name given here with that of the file it replaces, so
// the columns are what it relies on from this definition.
db::TableDef PrefabDeviceTypesTableDef() {
    return db::MakeTable("PREFABDEVICETYPES.DB", {db::Short("Tav_Index"), db::Short("CCU_Index"),
                                                  db::Alpha("Prefab_Device", kPrefabDeviceLength)});
}

namespace {

struct OldTexts {
    bool byType = false;  // the old table has no CCU_Index: texts are kept by Tav Index alone
    std::map<std::pair<int, int>, std::string> byKey;
    std::map<int, std::string> byTav;
};

// Copies the old texts into memory and closes the table, so that its file can be replaced later.
// One of the two maps gets filled, depending on whether CCU_Index is there. Without a Tav_Index or
// Prefab_Device field both stay empty, and every new row then takes the catalogue's text.
OldTexts ReadOldTexts(const fsys::path& file, db::Session& session) {
    OldTexts old;
    db::Table t(file.parent_path().string(), file.filename().string(), session);
    t.SetReadOnly(true);
    t.Open();
    db::Field* tav = t.FindField("Tav_Index");
    db::Field* ccu = t.FindField("CCU_Index");
    db::Field* text = t.FindField("Prefab_Device");
    old.byType = ccu == nullptr;
    if (tav && text)
        for (t.First(); !t.Eof(); t.Next()) {
            // A null text is not recorded, so its device type falls back to "Abbr" in the rebuilt
            // table.
            if (text->IsNull()) continue;
            const int tavIndex = static_cast<int>(tav->AsInteger());
            // emplace leaves a key that is already present alone, so of several rows with one key
            // the first one read wins.
            if (ccu)
                old.byKey.emplace(std::pair{tavIndex, static_cast<int>(ccu->AsInteger())}, text->AsString());
            else
                old.byTav.emplace(tavIndex, text->AsString());
        }
    t.Close();
    return old;
}

}  // namespace

bool RefreshPrefabDeviceTypes(const fsys::path& globalDirectory, db::Session& session) {
    const fsys::path aside = globalDirectory / "~PREFAB";
    try {
        // The lookup disregards letter case, and the new table later takes the name found here.
        // With a fixed spelling, a case-sensitive file system could end up holding two tables side
        // by side.
        const fsys::path existing = fs::ResolvePathNoCase(globalDirectory, "PREFABDEVICETYPES.DB");
        const bool exists = fsys::exists(existing);
        const fsys::path target = exists ? existing : globalDirectory / "PrefabDeviceTypes.DB";
        const OldTexts old = exists ? ReadOldTexts(existing, session) : OldTexts{};

        struct Row {
            int tav, ccu;
            std::string text;
        };
        std::vector<Row> rows;
        {
            db::Query q(
                globalDirectory.string(),
                "SELECT \"Tav Index\", \"CCU Index\", \"Abbr\" FROM \"DEV_TYPE.DB\" ORDER BY \"Device Type\"",
                session);
            q.OpenForEach([&] {
                Row r{static_cast<int>(q.Fields(0).AsInteger()), static_cast<int>(q.Fields(1).AsInteger()),
                      q.Fields(2).AsString()};
                // A text kept by Tav Index alone spreads to each catalogue row with that index:
                // the old text of index 7 goes to both (7, 1) and (7, 2).
                if (old.byType) {
                    if (auto it = old.byTav.find(r.tav); it != old.byTav.end()) r.text = it->second;
                } else if (auto it = old.byKey.find({r.tav, r.ccu}); it != old.byKey.end()) {
                    r.text = it->second;
                }
                // The limit of 8 counts bytes in the project's code page, not UTF-8 bytes. Kept
                // texts and catalogue abbreviations both pass through it.
                r.text = FitProjectText(r.text, static_cast<std::size_t>(kPrefabDeviceLength));
                rows.push_back(std::move(r));
            });
        }

        // Clears what an interrupted earlier run may have left, so that the table is created in an
        // empty directory.
        fsys::remove_all(aside);
        fsys::create_directories(aside);
        db::TableDef def = PrefabDeviceTypesTableDef();
        def.name = target.filename().string();
        db::CreateTable(aside, def, true, session);
        {
            db::Query insert(aside.string(),
                             "INSERT INTO " + db::QuoteIdent(def.name) +
                                 " (\"Tav_Index\", \"CCU_Index\", \"Prefab_Device\") VALUES (?, ?, ?)",
                             session);
            // One transaction spans all the rows, so the new table receives them together on
            // Commit.
            db::Transaction tx(session);
            insert.ExecSQLForEach(rows.size(), [&](std::size_t i, std::vector<db::Value>& v) {
                v = {rows[i].tav, rows[i].ccu, rows[i].text};
            });
            tx.Commit();
        }
        // The insert query and its transaction ended with the block above, so the new file is no
        // longer in use and can be let go before it is moved.
        session.ReleaseIdleFiles(aside);
        // Only the file replaced has to be let go: the library tables of GLOBAL that the open project keeps
        // open (its market's glyph sets among them) stay as they are.
        if (!session.ReleaseFile(target))
            throw db::ETableInUse(target.filename().string(), "Table is in use.");
        fsys::rename(aside / def.name, target);
        fsys::remove_all(aside);
        return true;
    } catch (const std::exception& e) {
        log::Warning(std::string("The device types' substitution texts were not refreshed: ") + e.what());
        // With an error_code, remove_all reports a failed deletion there instead of throwing out
        // of the handler.
        std::error_code ignored;
        session.ReleaseIdleFiles(aside);
        fsys::remove_all(aside, ignored);
        return false;
    }
}

}  // namespace qor::core
