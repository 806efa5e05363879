// A test program of its own, run without QOR_HOLD_TABLE_OWNERS, as the program in a user's hands runs: the
// rules the build carries are told, not held, so a write outside the owner goes through and is logged.
#include <gtest/gtest.h>

#include <string>

#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/db/TableFile.h"
#include "platform/db/TableOwners.h"
#include "platform/log/Log.h"
#include "support/TempDir.h"

namespace qor::db {
namespace {

TEST(UnheldOwners, AWriteOutsideTheOwnerGoesThroughAndIsLogged) {
    ASSERT_FALSE(BuiltInTableOwners().empty());
    qor::test::TempDir dir;
    CreateTableFile(dir / "OBJECT.DB", MakeTable("OBJECT.DB", {Alpha("Label", 8)}));
    Session session;
    session.SetAlias("TAV_WORK", dir.Path());
    log::CaptureSink log;
    EXPECT_NO_THROW(Query("TAV_WORK", "INSERT INTO \"OBJECT.DB\" VALUES ('x')", session,
                          WriterSite("src/objects/PlantedWriter.cpp"))
                        .ExecSQL());
    EXPECT_TRUE(TakeRecordedRefusals().empty());
    EXPECT_TRUE(log.Contains(log::Level::kWarning, "OBJECT.DB"));
    EXPECT_TRUE(log.Contains(log::Level::kWarning, "objects/PlantedWriter.cpp"));
}

}  // namespace
}  // namespace qor::db
