// A library with its own copy of the table engine, loaded and unloaded while the program's engine runs:
// the program's tables open, attach and commit as before, and see what the library wrote.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DbFixture.h"
#include "platform/db/GroupCommit.h"
#include "platform/db/TableOwners.h"
#include "platform/log/Log.h"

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

// A write the library's copy of the engine refuses is caught inside the library: its refusal reaches this
// program's record all the same, so the test during which it happened fails unless it takes it.
TEST(EngineCopyTest, ARefusalInsideTheLibraryReachesTheProgramsRecord) {
    ::qor::test::TempDir dir;
    CreateTableFile(dir / "OBJECT.DB", MakeTable("OBJECT.DB", {Alpha("Label", 8)}));
    void* library = ::dlopen(QOR_ENGINE_COPY_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    auto* hold = reinterpret_cast<void (*)(const char*)>(::dlsym(library, "TableOwnersHold"));
    auto* write = reinterpret_cast<int (*)(const char*)>(::dlsym(library, "WriteAsAProgramFile"));
    ASSERT_NE(hold, nullptr);
    ASSERT_NE(write, nullptr);
    hold("OBJECT.DB core\n");
    EXPECT_EQ(write(dir.Path().c_str()), 0);
    hold(nullptr);
    ASSERT_EQ(::dlclose(library), 0);
    const std::vector<std::string> refusals = TakeRecordedRefusals();
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_NE(refusals[0].find("objects/PlantedWriter.cpp"), std::string::npos) << refusals[0];
}

// The library's copy of the log layer was never opened: what it logs (an owners' warning let through in a
// user's program among it) goes to the log of the program that loaded it, and so to that program's file.
TEST(EngineCopyTest, WhatTheLibraryLogsReachesTheProgramsLog) {
    void* library = ::dlopen(QOR_ENGINE_COPY_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    auto* logWarning = reinterpret_cast<void (*)(const char*)>(::dlsym(library, "LogThroughOwnCopy"));
    ASSERT_NE(logWarning, nullptr);
    {
        log::CaptureSink capture;
        logWarning("table owners: let through in the library");
        EXPECT_TRUE(capture.Contains(log::Level::kWarning, "table owners: let through in the library"));
    }
    ASSERT_EQ(::dlclose(library), 0);
}

}  // namespace
}  // namespace qor::db::test
