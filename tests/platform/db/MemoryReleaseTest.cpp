// The memory a closed project or window gives back: a loaded library's unwritten pages.
#include <sqlite3.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/db/DbFixture.h"
#include "platform/db/MemoryRelease.h"

namespace qor::db::test {
namespace {

using MemoryReleaseTest = DbTest;

// The resident kilobytes of the mappings of files whose path holds `name`: the read-only ones (code and
// constants) or the writable ones.
long ResidentKiBOf(const std::string& name, bool writable) {
    std::ifstream maps("/proc/self/smaps");
    std::string line;
    bool counted = false;
    long kib = 0;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, path;
        if (line.find('-') < 17 && (fields >> range >> perms >> offset >> device >> inode) &&
            perms.size() == 4) {
            fields >> path;
            counted = path.find(name) != std::string::npos && (perms[1] == 'w') == writable;
        } else if (counted && line.rfind("Rss:", 0) == 0) {
            kib += std::stol(line.substr(4));
        }
    }
    return kib;
}

void MarkInTheTestProgram() {}

// The engine's library (the system's SQLite) has run a query; its code and constants go out of the
// resident set, its written data stays, and the engine reads and writes as before: a relocated pointer
// put back to the file's bytes would crash or answer wrong here.
TEST_F(MemoryReleaseTest, ALibrarysUnwrittenPagesLeaveTheResidentSetAndItRunsOnAfterwards) {
    Create(DeviceDef());
    Table t("TAV_WORK", "DEVICE.DB", session);
    t.Open();
    for (int a = 1; a <= 50; ++a) AddDevice(t, 1, 1, a, Value("D" + std::to_string(a)));
    t.Close();
    auto sumOfAddresses = [&] {
        Query q("TAV_WORK", "SELECT sum(\"Device Address\") AS s FROM DEVICE WHERE \"Label\" LIKE 'D%'",
                session);
        q.Open();
        return q.FieldByName("s").AsInteger();
    };
    ASSERT_EQ(sumOfAddresses(), 1275);
    const long codeBefore = ResidentKiBOf("libsqlite3", false),
               dataBefore = ResidentKiBOf("libsqlite3", true);
    ASSERT_GT(codeBefore, 64) << "the engine's library is not a shared library of its own here";

    EXPECT_GT(DropUnwrittenPages(reinterpret_cast<const void*>(&sqlite3_libversion)), 0u);
    EXPECT_LT(ResidentKiBOf("libsqlite3", false), codeBefore / 4);
    EXPECT_EQ(ResidentKiBOf("libsqlite3", true), dataBefore);

    EXPECT_EQ(sumOfAddresses(), 1275);
    t.Open();
    AddDevice(t, 1, 2, 1000, Value("D1000"));
    t.Close();
    EXPECT_EQ(sumOfAddresses(), 2275);
    EXPECT_GT(ResidentKiBOf("libsqlite3", false), 0) << "the code came back from the file as it ran";

    // The program's own file is never touched.
    EXPECT_EQ(DropUnwrittenPages(reinterpret_cast<const void*>(&MarkInTheTestProgram)), 0u);
}

}  // namespace
}  // namespace qor::db::test
