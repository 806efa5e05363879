// The user's words for a table the engine found damaged or could not use, and for a file the system
// refused; every error of the program's own keeps its text.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "core/DamagedTableText.h"
#include "platform/db/Errors.h"
#include "platform/db/Session.h"
#include "platform/fs/FsError.h"
#include "platform/log/Log.h"
#include "support/TempDir.h"

namespace qor::core {
namespace {

// The engine's result codes, which the cases below hand over beside its message text. 778 is an
// extended code: 3 * 256 + 10, so the low byte holds the general I/O error and the upper part
// tells that a write failed. The other five are plain codes below 256.
constexpr int kCorrupt = 11, kNotADatabase = 26, kBusy = 5, kFull = 13, kIoErrWrite = 778, kReadOnly = 8;

// Runs one table of errors through ErrorText and FailureText, then looks in the log for the
// engine's words. A bare table name is placed by the folder that holds its file: OBJECT.DB exists
// only under WORK and DEV_TYPE.DB only under GLOBAL, so the first gets the project wording with
// the repair and the second the installation wording without it.
TEST(DamagedTableTextTest, ADamagedTableIsNamedWithItsRepairAndNoEngineWords) {
    qor::test::TempDir dir;
    db::Session session;
    std::filesystem::create_directories(dir / "WORK");
    std::filesystem::create_directories(dir / "GLOBAL");
    session.SetAlias("TAV_WORK", dir / "WORK");
    session.SetAlias("TAV_GLOBAL", dir / "GLOBAL");
    // Neither file is a real table; the names on disk are what the cases need. Each stream is a
    // temporary that closes at the end of its statement, so both files are complete before the
    // first error is worded.
    std::ofstream(dir / "WORK" / "OBJECT.DB") << "a table of the project";
    std::ofstream(dir / "GLOBAL" / "DEV_TYPE.DB") << "a table of the library";
    // Must be in place before the loop, since the entries examined at the end are written while
    // the errors are being worded.
    log::CaptureSink logged;
    const std::string repair =
        "Open the project again with \"Verify project and repair\" ticked (Project > Open) to repair it.";
    // An exception_ptr holds errors of unrelated types in one array. The two expected texts differ
    // in how the lead is joined: a text made for the user starts on a new line after the lead and
    // a full stop, while an error that keeps its own words follows the lead after a colon.
    struct Case {
        const char* what;
        std::exception_ptr error;
        std::string text, failure;
    };
    // Takes the error by value with its deduced type, so the stored exception keeps its full
    // class. A parameter of type std::exception would cut off the table name, the code and the
    // path that the wording depends on.
    const auto raise = [](auto e) { return std::make_exception_ptr(e); };
    // A path given by the engine outweighs the name: OBJECT.DB does exist in WORK, yet with the
    // path PROJECT/OBJECT.DB the text claims no owner and offers no repair, because repairing the
    // open project would not reach that file. An empty name still gets the project wording with
    // its repair. The key violation is also an error of the engine, but it keeps its own message
    // with the table's name in front.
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
        {"a table in use", raise(db::ETableInUse("OBJECT.DB", "Table is busy: database is locked", kBusy)),
         "The table OBJECT.DB is in use by another program.\r\nClose it there, then try again.",
         "The report could not be opened.\r\nThe table OBJECT.DB is in use by another program.\r\nClose it "
         "there, then try again."},
        {"a statement the full disk refused",
         raise(db::EDatabaseError("ACTVERS.DB",
                                  "statement failed: UPDATE \"ACTVERS.DB\" SET \"Action\" = ?1: database or "
                                  "disk is full",
                                  kFull)),
         "The table ACTVERS.DB could not be written: the disk is full.\r\nFree space on the disk, then try "
         "again.",
         "The report could not be opened.\r\nThe table ACTVERS.DB could not be written: the disk is full.\r\n"
         "Free space on the disk, then try again."},
        {"a table the disk failed to write",
         raise(db::EDatabaseError("DOV.DB", "cannot count: disk I/O error", kIoErrWrite)),
         "The table DOV.DB could not be read or written: the disk failed.\r\nCheck the disk and the folder, "
         "then try again.",
         "The report could not be opened.\r\nThe table DOV.DB could not be read or written: the disk "
         "failed.\r\nCheck the disk and the folder, then try again."},
        {"a read-only table",
         raise(db::EDatabaseError("DOV.DB", "attempt to write a readonly database", kReadOnly)),
         "The table DOV.DB could not be written: its file may not be changed.\r\nMake sure the folder may be "
         "written, then try again.",
         "The report could not be opened.\r\nThe table DOV.DB could not be written: its file may not be "
         "changed.\r\nMake sure the folder may be written, then try again."},
        {"a file the full disk refused",
         raise(fs::FsError("cannot write (No space left on device)", dir / "WORK" / "L01061" / "MC_RECVR.TRN",
                           ENOSPC)),
         "The file MC_RECVR.TRN in L01061 could not be written: No space left on device.\r\nFree space on "
         "the "
         "disk, then try again.",
         "The report could not be opened.\r\nThe file MC_RECVR.TRN in L01061 could not be written: No space "
         "left on device.\r\nFree space on the disk, then try again."},
        {"a file the system would not let be read",
         raise(std::filesystem::filesystem_error("cannot open", dir / "WORK" / "Cab1.bin",
                                                 std::make_error_code(std::errc::permission_denied))),
         "The file Cab1.bin in WORK could not be read or written: Permission denied.\r\nMake sure the folder "
         "may be written, then try again.",
         "The report could not be opened.\r\nThe file Cab1.bin in WORK could not be read or written: "
         "Permission denied.\r\nMake sure the folder may be written, then try again."},
        {"a key the user typed twice: the engine's own words are the user's",
         raise(db::EKeyViolation("OBJECT.DB", "Key violation.", 1555)), "Table OBJECT.DB: Key violation.",
         "The report could not be opened: Table OBJECT.DB: Key violation."},
        {"any other error", raise(std::runtime_error("Insufficient Q-CPU memory size")),
         "Insufficient Q-CPU memory size", "The report could not be opened: Insufficient Q-CPU memory size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            // Rethrowing gives the handler the original object with its real type behind the
            // std::exception reference, the way callers meet it.
            std::rethrow_exception(c.error);
        } catch (const std::exception& e) {
            EXPECT_EQ(ErrorText(e, "Report", session), c.text);
            EXPECT_EQ(FailureText("The report could not be opened", e, session), c.failure);
            // The user sees at most the file and its parent folder, as in "MC_RECVR.TRN in
            // L01061"; the full path of the temporary folder must not appear in any case's text.
            EXPECT_EQ(ErrorText(e, "Report", session).find(dir.Path().string()), std::string::npos);
        }
    }
    // The engine's words and its statement are kept in the log, and only there.
    for (const std::string kept : {"SELECT \"Label Text\"", "UPDATE \"ACTVERS.DB\"", "MC_RECVR.TRN"}) {
        // One matching entry is enough for each fragment. It has to begin with "Report: ", the
        // label given to ErrorText above, so an entry that carries the fragment without that label
        // does not count.
        bool found = false;
        for (const auto& entry : logged.Entries())
            found =
                found || (entry.text.find(kept) != std::string::npos && entry.text.starts_with("Report: "));
        EXPECT_TRUE(found) << kept;
    }
}

// A saved version's table points to that version's repair.
TEST(DamagedTableTextTest, ATableOfASavedVersionPointsToThatVersion) {
    // The version stands in the text twice, once to tell whose table is damaged and once to tell
    // what to open. The wording for the open project would send the user to repair the wrong copy.
    EXPECT_EQ(
        DamagedProjectTableText("DOV.DB", "01.02.00"),
        "The table DOV.DB of version 01.02.00 is damaged.\r\nOpen version 01.02.00 with \"Verify project "
        "and repair\" ticked (Project > Open) to repair it.");
}

// A step that wraps what failed in its own words lets a full disk, a table the engine refused and a refused
// folder through as they are, so the box can word them; the program's own errors are its to wrap.
TEST(DamagedTableTextTest, OnlyAFailureOfATableOrAFilePassesOnAsItIs) {
    // Tells the three outcomes apart by how PassOnTableOrFileFailure ends: a normal return gives
    // "wrapped", the same exception leaving gives "passed", and a different one gives "another".
    // It must be called from inside a handler.
    const auto passed = [](const std::exception& thrown) {
        try {
            try {
                // A bare throw raises the exception now being handled without copying it; with
                // none being handled the program would terminate.
                throw;
            } catch (const std::exception& e) {
                // What this call throws is not caught by the handler it stands in but goes on to
                // the outer one. The return below is therefore reached only when the error was
                // left to the caller.
                PassOnTableOrFileFailure(e, "Error writing the table SENSTAB0");
                return std::string("wrapped");
            }
        } catch (const std::exception& e) {
            // Addresses are compared because a rethrow keeps the same object. Throwing the caught
            // reference anew would create a second object cut down to std::exception, which the
            // box could no longer word.
            return std::string(&e == &thrown ? "passed" : "another");
        }
    };
    // Throws a copy with the argument's own type and calls passed while that exception is still
    // being handled, which its bare throw relies on.
    const auto run = [&](const auto& error) {
        try {
            throw error;
        } catch (const std::exception& e) {
            return passed(e);
        }
    };
    EXPECT_EQ(run(fs::FsError("cannot write", "/x/WORK/L01041/SENSTAB0.TRN", ENOSPC)), "passed");
    EXPECT_EQ(run(db::EDatabaseError("ACTVERS.DB", "database or disk is full", 13)), "passed");
    EXPECT_EQ(run(std::runtime_error("a value out of range")), "wrapped");
    // The class alone does not decide: ACTVERS.DB with code 13 passes on, while the same class
    // with code 0, no failure reported by the engine, is wrapped like an error of the program's
    // own.
    EXPECT_EQ(run(db::EDatabaseError("OBJECT.DB", "no such field", 0)), "wrapped");
}

}  // namespace
}  // namespace qor::core
