// A test program of its own: its one test catches a refused write of a shared table and would pass, and the
// tests' main must fail it all the same (CTest reads the program's report for that).
#include <gtest/gtest.h>

#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/db/TableFile.h"
#include "platform/db/TableOwners.h"
#include "support/TempDir.h"

namespace qor::db {
namespace {

TEST(CaughtRefusal, IsCaughtByTheCodeUnderTest) {
    HoldTableOwners("OBJECT.DB core\n");
    qor::test::TempDir dir;
    CreateTableFile(dir / "OBJECT.DB", MakeTable("OBJECT.DB", {Alpha("Label", 8)}));
    Session session;
    session.SetAlias("TAV_WORK", dir.Path());
    try {
        Query("TAV_WORK", "INSERT INTO \"OBJECT.DB\" VALUES ('x')", session,
              WriterSite("src/objects/PlantedWriter.cpp"))
            .ExecSQL();
    } catch (const EDatabaseError&) {
        // Swallowed, as a routine that reports its failures and goes on would.
    }
    ReleaseTableOwners();
}

}  // namespace
}  // namespace qor::db
