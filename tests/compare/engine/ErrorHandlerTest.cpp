// The library-wide values and the error handler with its trace.
#include <gtest/gtest.h>

#include "CompareFixture.h"
#include "compare/engine/ErrorHandler.h"
#include "platform/db/Table.h"
#include "platform/ui/ForwardingPrompt.h"

namespace qor::compare {
namespace {

namespace fs = std::filesystem;

// Checks error reports, trace lines, the closing of datasets and the directories derived from the
// application directory. HandleError records a report as the last error, shows it in a box and
// logs it; the tests watch this through the scripted prompt, the captured log and GetLastError.
// The handler, the values and the library object are shared, so the fixture resets the trace mask,
// the cancel flag and the message pump around each test. The directory test works on objects of
// its own and needs no fixture.
class ErrorHandlerTest : public test::CompareTest {};

TEST_F(ErrorHandlerTest, AReportIsShownAndLoggedInTheHandlersFormUnlessACancelRuns) {
    const std::string text = "Error #-1 has occurred in TArchitectureColl.Compare:\r\nComparison failed.";
    // The box has to be scripted before HandleError shows it.
    prompt.ExpectMessage(text).Kind(ui::MsgKind::Error).Buttons(ui::MsgButton::OK);
    EXPECT_TRUE(ErrorHandler().HandleError(-1, "Comparison failed.", "TArchitectureColl.Compare", true));
    prompt.VerifyDone();
    // The log keeps one line per event: the line break turns into blanks.
    EXPECT_EQ(
        test::Events(log),
        std::vector<std::string>{"Error #-1 has occurred in TArchitectureColl.Compare:  Comparison failed."});
    // The raw log entry still has the source prefix that Events cuts off.
    EXPECT_TRUE(log.Contains(log::Level::kError, "Tav Mekview::Error #-1"));
    EXPECT_EQ(ErrorHandler().GetLastError().RoutineName, "TArchitectureColl.Compare");
    EXPECT_EQ(ErrorHandler().GetLastError().Number, -1);

    // A running cancel silences the box and the log, but HandleError still returns true and still
    // records the last error. The count of one below is the report made before the cancel.
    Values().CompareCancelled = true;
    EXPECT_TRUE(
        ErrorHandler().HandleError(-1, "Error processing collections.", "TArchitectureObject.SetData", true));
    EXPECT_EQ(test::Events(log).size(), 1u);  // nothing shown (the script expects nothing), nothing logged
    EXPECT_EQ(ErrorHandler().GetLastError().Message, "Error processing collections.");
    prompt.VerifyDone();
}

TEST_F(ErrorHandlerTest, AReportNoOneCanSeeStillReachesTheLog) {
    ui::SetPrompt(nullptr);  // the refusing service: a box cannot be shown
    EXPECT_TRUE(ErrorHandler().HandleError(-1, "Comparison failed.", "X.Y", true));
    // The prompt is shared by the whole program, so the scripted one is put back as soon as the
    // report has been made.
    ui::SetPrompt(&prompt);
    const auto events = test::Events(log);
    // Two events come from one report: first that the box could not be shown, then the report
    // itself. A failed box must not keep the report out of the log.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_NE(events[0].find("could not be shown"), std::string::npos);
    EXPECT_EQ(events[1], "Error #-1 has occurred in X.Y:  Comparison failed.");
}

// A box whose showing throws what is no std::exception: each report that shows one says so in the log, and
// the report itself is logged all the same.
TEST_F(ErrorHandlerTest, ABoxThatThrowsWhatIsNoExceptionIsSaidInTheLog) {
    // An int is not caught by a handler for std::exception, so only a catch-all lets the report go
    // on to the log. Both box functions throw, so it does not matter which one the handler uses.
    struct ThrowingBoxes final : ui::ForwardingPrompt {
        using ForwardingPrompt::ForwardingPrompt;
        ui::ModalResult MessageBox(const std::string&, const std::string&, ui::MsgKind,
                                   ui::MsgButton) override {
            throw 42;
        }
        ui::ModalResult MessageDlg(const std::string&, ui::MsgKind, ui::MsgButton, ui::MsgButton) override {
            throw 42;
        }
    } boxes(prompt);
    // Declared after the boxes, this ends before they do, so the installed prompt does not outlive
    // its object.
    const ui::ScopedPrompt scoped(boxes);
    EXPECT_TRUE(ErrorHandler().HandleError(-1, "Comparison failed.", "X.Y", true));
    const auto events = test::Events(log);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_NE(events[0].find("could not be shown: an exception of no known type"), std::string::npos);
    EXPECT_EQ(events[1], "Error #-1 has occurred in X.Y:  Comparison failed.");
}

TEST_F(ErrorHandlerTest, TraceEventsNeedEveryBitOfTheirMask) {
    auto& h = ErrorHandler();
    h.StartProc("TArchitectureObject.SetData", "Class: T, Sync Mode: Master", 258);
    // The routine name is recorded even when the trace mask keeps the line out of the log.
    EXPECT_EQ(h.CurrentRoutine(), "TArchitectureObject.SetData");
    EXPECT_TRUE(test::Events(log).empty());  // mask 0: nothing written
    h.EndProc("CloseDataset", "", 0);        // a mask of 0 is within any trace mask
    h.SetTraceMask(2);
    // 258 is 256 + 2, and the trace mask holds only the 2. One shared bit is not enough, so this
    // start is left out, while the events with mask 2 below are written.
    h.StartProc("A.B", "x", 258);  // 256 is not set
    h.StartProc("A.C", "", 2);
    h.EndProc("A.C", "7", 2);
    {
        int built = 0;
        TraceScope scope("A.D", 8, [&] {
            ++built;
            return std::string("never");
        });
        EXPECT_EQ(built, 0);  // a detail is built only for a traced mask
    }
    EXPECT_EQ(test::Events(log),
              (std::vector<std::string>{"End CloseDataset()", "Start A.C()", "End A.C() >> 7"}));
    // The scope was not traced and has already ended, yet its name is still the current routine:
    // leaving a routine does not bring back the one before it.
    EXPECT_EQ(h.CurrentRoutine(), "A.D");
}

TEST_F(ErrorHandlerTest, CloseDatasetClosesFreesAndIgnoresNothing) {
    int pumped = 0;
    Library().SetMessagePump([&] { ++pumped; });
    std::unique_ptr<db::Table> none;
    CloseDataset(none);
    CloseDataset2(nullptr);
    // The two calls on nothing do no harm, and between them they run the message pump once.
    EXPECT_EQ(pumped, 1);
    auto t = std::make_unique<db::Table>(test::Installation().Global().string(), "BAUD.DB");
    t->Open();
    // CloseDataset2 takes a plain pointer and only closes the table, so it can be opened again.
    // CloseDataset takes the owning pointer, frees the table and leaves the pointer null.
    CloseDataset2(t.get());
    EXPECT_FALSE(t->Active());
    EXPECT_EQ(pumped, 2);
    t->Open();
    CloseDataset(t);
    EXPECT_EQ(t, nullptr);
    EXPECT_TRUE(test::Events(log).empty());
}

TEST(MekValues, DirectoriesFollowTheInstallationWithOrWithoutATrailingSeparatorAndKeepLetterCase) {
    for (const char* root : {"/opt/Qor3/Site", "/opt/Qor3/Site/"}) {
        MekValues v;
        // The counter starts at a value other than zero to show that SetAppDir clears it.
        v.LoadCounter = 9;
        v.SetAppDir(root);
        // Paths with and without a trailing separator compare as different, so this holds for both
        // roots only because SetAppDir drops the separator.
        EXPECT_EQ(v.AppDir, fs::path("/opt/Qor3/Site")) << root;
        EXPECT_EQ(v.GlobalDir, fs::path("/opt/Qor3/Site/GLOBAL"));
        EXPECT_EQ(v.WorkDir, fs::path("/opt/Qor3/Site/WORK"));
        EXPECT_EQ(v.OutputDBPath, fs::path("/opt/Qor3/Site/TEMP/compareoutput.mdb"));
        EXPECT_EQ(v.ReportsDir, fs::path("/opt/Qor3/Site/WORK/REPORTS"));
        EXPECT_EQ(v.ConvertDir, fs::path("/opt/Qor3/Site/CONVERT"));
        EXPECT_EQ(v.LoadCounter, 0);
        v.ProjectName = "North";
        // The project name has to be set first, because SetCompareVersion builds the project
        // directory from it. Dots become underscores in the directory, 01_02_03, while
        // CompareVersion keeps the text as given.
        v.SetCompareVersion("01.02.03");
        EXPECT_EQ(v.CompareVersion, "01.02.03");
        EXPECT_EQ(v.CompareProjectDir, fs::path("/opt/Qor3/Site/PROJECT/North/01_02_03"));
    }
    MekValues v;
    EXPECT_EQ(v.CompareVersion, "None Available");
    v.SetAppDir("/i");
    v.ProjectName = "../x";
    // Name and version both become parts of a path, so a value with parent steps is refused with
    // an exception.
    EXPECT_THROW(v.SetCompareVersion("01.00.00"), std::invalid_argument);
    // With a plain name again, the next exception can come only from the version.
    v.ProjectName = "North";
    EXPECT_THROW(v.SetCompareVersion("../../etc"), std::invalid_argument);
}

}  // namespace
}  // namespace qor::compare
