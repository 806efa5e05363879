// A loadable library with its own copy of the table engine, as the program's companion libraries have:
// it writes two table files in one transaction, so its copy registers its VFS and runs a group commit; and
// it writes a table as a file of the program's sources would, for the owners' rule held in its copy.
#include <filesystem>
#include <string>

#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/db/TableDefs.h"
#include "platform/db/TableFile.h"
#include "platform/log/Log.h"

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

// Inserts a row into `directory`/OBJECT.DB as objects/PlantedWriter.cpp of the program would; 1 when the
// engine let it through, 0 when it refused.
extern "C" __attribute__((visibility("default"))) int WriteAsAProgramFile(const char* directory) {
    namespace db = qor::db;
    try {
        db::Session session;
        db::Query(directory, "INSERT INTO \"OBJECT.DB\" (\"Label\") VALUES ('lib')", session,
                  db::WriterSite("src/objects/PlantedWriter.cpp"))
            .ExecSQL();
        return 1;
    } catch (const db::EDatabaseError&) {
        return 0;
    }
}

// Logs `text` as a warning through the library's own copy of the log layer.
extern "C" __attribute__((visibility("default"))) void LogThroughOwnCopy(const char* text) {
    qor::log::Warning(text);
}
