// A loadable library with its own copy of the table engine, as the program's companion libraries have:
// it writes two table files in one transaction, so its copy registers its VFS and runs a group commit.
#include <filesystem>
#include <string>

#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/db/TableDefs.h"
#include "platform/db/TableFile.h"

extern "C" __attribute__((visibility("default"))) int WriteThroughOwnEngine(const char* directory) {
    namespace db = qor::db;
    const std::filesystem::path dir(directory);
    try {
        std::vector<std::filesystem::path> files;
        for (const char* name : {"LIBA.DB", "LIBB.DB"}) {
            files.push_back(dir / name);
            db::TableDef def;
            def.name = name;
            def.fields = {db::MakeField("Number", db::FieldType::Long, 0, true)};
            def.primaryKey = {"Number"};
            db::CreateTableFile(files.back(), def);
        }
        db::Session session;
        db::Transaction tx(session, files);
        for (const auto& f : files)
            db::Query(dir.string(), "INSERT INTO \"" + f.stem().string() + "\" (\"Number\") VALUES (7)",
                      session)
                .ExecSQL();
        tx.Commit();
        return 1;
    } catch (...) {
        return 0;
    }
}
