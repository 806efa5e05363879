// The user's words for a table the engine found damaged, and every other error's own text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "core/DamagedTableText.h"
#include "platform/db/Errors.h"
#include "platform/db/Session.h"
#include "platform/log/Log.h"
#include "support/TempDir.h"

namespace qor::core {
namespace {

constexpr int kCorrupt = 11, kNotADatabase = 26, kBusy = 5;

TEST(DamagedTableTextTest, ADamagedTableIsNamedWithItsRepairAndNoEngineWords) {
    qor::test::TempDir dir;
    db::Session session;
    std::filesystem::create_directories(dir / "WORK");
    std::filesystem::create_directories(dir / "GLOBAL");
    session.SetAlias("TAV_WORK", dir / "WORK");
    session.SetAlias("TAV_GLOBAL", dir / "GLOBAL");
    std::ofstream(dir / "WORK" / "OBJECT.DB") << "a table of the project";
    std::ofstream(dir / "GLOBAL" / "DEV_TYPE.DB") << "a table of the library";
    log::CaptureSink logged;
    const std::string repair =
        "Open the project again with \"Verify project and repair\" ticked (Project > Open) to repair it.";
    struct Case {
        const char* what;
        std::exception_ptr error;
        std::string text, failure;
    };
    const auto raise = [](auto e) { return std::make_exception_ptr(e); };
    const Case cases[] = {
        {"a table of the work folder, its pages damaged",
         raise(db::EDamagedTable("OBJECT.DB",
                                 "query failed: SELECT \"Label Text\" FROM...: database disk image "
                                 "is malformed",
                                 kCorrupt)),
         "The table OBJECT.DB of the project is damaged.\r\n" + repair,
         "The report could not be opened.\r\nThe table OBJECT.DB of the project is damaged.\r\n" + repair},
        {"a table of the work folder in another letter case that is no table at all",
         raise(db::EDamagedTable("object.db", "file is not a database", kNotADatabase)),
         "The table object.db of the project is damaged.\r\n" + repair,
         "The report could not be opened.\r\nThe table object.db of the project is damaged.\r\n" + repair},
        {"a table the engine could not tell",
         raise(db::EDamagedTable("", "database disk image is malformed", kCorrupt)),
         "A table of the project is damaged.\r\n" + repair,
         "The report could not be opened.\r\nA table of the project is damaged.\r\n" + repair},
        {"a library table",
         raise(db::EDamagedTable("DEV_TYPE.DB", "database disk image is malformed", kCorrupt)),
         "The library table DEV_TYPE.DB of the installation is damaged.",
         "The report could not be opened.\r\nThe library table DEV_TYPE.DB of the installation is damaged."},
        {"a table of the project's name whose file the engine names elsewhere",
         raise(db::EDamagedTable("OBJECT.DB", "database disk image is malformed", kCorrupt,
                                 dir / "PROJECT" / "OBJECT.DB")),
         "The table OBJECT.DB is damaged.",
         "The report could not be opened.\r\nThe table OBJECT.DB is damaged."},
        {"a table whose file the engine names in the work folder",
         raise(db::EDamagedTable("OBJECT.DB", "database disk image is malformed", kCorrupt,
                                 dir / "WORK" / "OBJECT.DB")),
         "The table OBJECT.DB of the project is damaged.\r\n" + repair,
         "The report could not be opened.\r\nThe table OBJECT.DB of the project is damaged.\r\n" + repair},
        {"a table in use: the engine's cause is the user's to read",
         raise(db::ETableInUse("OBJECT.DB", "Table is busy: database is locked", kBusy)),
         "Table OBJECT.DB: Table is busy: database is locked",
         "The report could not be opened: Table OBJECT.DB: Table is busy: database is locked"},
        {"any other error", raise(std::runtime_error("Insufficient Q-CPU memory size")),
         "Insufficient Q-CPU memory size", "The report could not be opened: Insufficient Q-CPU memory size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            std::rethrow_exception(c.error);
        } catch (const std::exception& e) {
            EXPECT_EQ(ErrorText(e, "Report", session), c.text);
            EXPECT_EQ(FailureText("The report could not be opened", e, session), c.failure);
        }
    }
    // The engine's words and its statement are kept in the log, and only there.
    bool kept = false;
    for (const auto& entry : logged.Entries())
        kept = kept || entry.text.find("SELECT \"Label Text\"") != std::string::npos;
    EXPECT_TRUE(kept);
}

// A saved version's table points to that version's repair.
TEST(DamagedTableTextTest, ATableOfASavedVersionPointsToThatVersion) {
    EXPECT_EQ(
        DamagedProjectTableText("DOV.DB", "01.02.00"),
        "The table DOV.DB of version 01.02.00 is damaged.\r\nOpen version 01.02.00 with \"Verify project "
        "and repair\" ticked (Project > Open) to repair it.");
}

}  // namespace
}  // namespace qor::core
