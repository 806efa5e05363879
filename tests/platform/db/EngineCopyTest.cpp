// A library with its own copy of the table engine, loaded and unloaded while the program's engine runs:
// the program's tables open, attach and commit as before, and see what the library wrote.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DbFixture.h"
#include "platform/db/GroupCommit.h"

namespace qor::db::test {
namespace {

namespace fsys = std::filesystem;

TEST(EngineCopyTest, AnUnloadedLibrarysEngineLeavesTheProgramsTablesWorking) {
    ::qor::test::TempDir dir;
    detail::EnsureEngineVfs();  // the program's engine is at work before the library comes

    void* library = ::dlopen(QOR_ENGINE_COPY_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    auto* write = reinterpret_cast<int (*)(const char*)>(::dlsym(library, "WriteThroughOwnEngine"));
    ASSERT_NE(write, nullptr);
    EXPECT_EQ(write(dir.Path().c_str()), 1);
    ASSERT_EQ(::dlclose(library), 0);

    std::vector<fsys::path> files;
    for (const char* name : {"MINEA.DB", "MINEB.DB"}) {
        files.push_back(dir.Path() / name);
        TableDef def;
        def.name = name;
        def.fields = {MakeField("Number", FieldType::Long, 0, true)};
        def.primaryKey = {"Number"};
        CreateTableFile(files.back(), def);
    }
    Session session;
    Transaction tx(session, files);
    for (const auto& f : files)
        Query(dir.Path().string(), "INSERT INTO \"" + f.stem().string() + "\" (\"Number\") VALUES (8)",
              session)
            .ExecSQL();
    tx.Commit();

    for (const char* table : {"LIBA", "LIBB", "MINEA", "MINEB"}) {
        Query q(dir.Path().string(), std::string("SELECT COUNT(*) FROM \"") + table + "\"", session);
        q.Open();
        EXPECT_EQ(q.Fields(0).AsInteger(), 1) << table;
    }
}

}  // namespace
}  // namespace qor::db::test
