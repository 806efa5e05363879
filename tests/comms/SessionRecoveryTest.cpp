// What a session does when the module misbehaves: resends up to the limit, one automatic restart of an
// item, time-outs that never restart, negative replies with their own rules, waits, the recovery and
// mismatch questions with each answer, Cancel in every state and the watchdog of a silent link.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <tuple>
#include <vector>

#include "comms/SessionFixture.h"
#include "core/Subsystems.h"

namespace qor::comms::test {
namespace {

using qor::test::XcpFault;
using qor::test::XcpStep;

class SessionRecoveryTest : public SessionFixture {
  protected:
    // The CPU image alone: K0 A1 C2 D3 E4 F5 F6 F7 G8 C9 B10 M11 (9000 bytes in parcels of 4000).
    void ImageOnly() { Mark("\"Slot Position\" = 1 and \"Data Type\" = 1"); }
    // `plain` plain answers, then `faults` copies of `fault`, then `after` plain answers, and so on.
    static std::vector<XcpStep> Steps(std::initializer_list<std::pair<int, XcpStep>> runs) {
        std::vector<XcpStep> steps;
        for (const auto& [n, step] : runs) steps.insert(steps.end(), static_cast<std::size_t>(n), step);
        return steps;
    }
    static XcpStep Nack(char code) { return {XcpFault::kNack, static_cast<std::uint8_t>(code)}; }
    // A session of the CPU image against a module answering `steps`, the recovery question answered with
    // `choice`; the number of requests before it.
    std::size_t RunImage(std::vector<XcpStep> steps, int choice, std::string* line2) {
        Exec("TAV_WORK", "update \"ACTVERS.DB\" set \"Action\" = 0, \"Status\" = 0");
        ImageOnly();
        panel.Script(std::move(steps));
        const std::size_t before = panel.Requests().size();
        AnswerRecovery(choice, line2);
        Prepare();
        session->btbnStartClick();
        // To the end of the session, or to the end of its abort.
        EXPECT_TRUE(Run([&] {
            return session->View().closeEnabled && !session->Busy() && !session->Link()->WaitingForReply &&
                   (session->Finished() ||
                    session->View().status == "Communication function has been aborted.");
        }));
        prompt.VerifyDone();
        return before;
    }
    // Every table a loop controller's upload asks for, at its catalogue size, and a ready status.
    void FillUploadTables() {
        panel.uploadTables[27] = std::vector<std::uint8_t>(8, 0);
        db::Query q(
            "TAV_GLOBAL",
            "select \"Bab Table Index\", \"Table Size\" from \"BAB.DB\" where \"Database Type\" = 'LPC20' "
            "and \"Upload Configuration\" = 1");
        q.OpenForEach([&] {
            panel.uploadTables[static_cast<std::uint16_t>(q.Fields(0).AsInteger())] =
                std::vector<std::uint8_t>(static_cast<std::size_t>(q.Fields(1).AsInteger()), 0x5A);
        });
    }
    // The requests after the `n`th.
    std::string CodesFrom(std::size_t n) const {
        return RequestCodes().substr(std::min(n, RequestCodes().size()));
    }
};

TEST_F(SessionRecoveryTest, DataErrorsAreResentThenTheItemRestartsOnceThenTheUserIsAsked) {
    ImageOnly();
    const XcpStep bad{XcpFault::kBadSum};
    panel.Script(Steps({{5, {}}, {6, bad}, {4, {}}, {6, bad}}));
    std::string line1;
    AnswerRecovery(2, nullptr, &line1);
    Prepare();
    ASSERT_TRUE(StartAndFinish());
    prompt.VerifyDone();
    EXPECT_EQ(line1, "Communication errors.");
    EXPECT_EQ(HistoryCount("Resend last module download. ErrorType: ErrData"), 1u);
    EXPECT_EQ(session->View().errors[0], 12);
    EXPECT_EQ(session->View().errors[2], 1);
    // Continue says goodbye to the connected module and records the failure; the task stays marked.
    EXPECT_EQ(CodesFrom(21), "BM");
    EXPECT_EQ(Task(1, 1), std::make_pair(kResultFailed, 1));
    EXPECT_TRUE(HistoryHas("ERROR with last communication!"));
}

TEST_F(SessionRecoveryTest, TimeOutsAreResentButNeverRestartTheItem) {
    ImageOnly();
    panel.Script(Steps({{5, {}}, {6, {XcpFault::kSilence}}}));
    AnswerRecovery(0);  // retry: the parcel goes again and the session ends well
    Prepare(true, 19200);
    ASSERT_TRUE(StartAndFinish());
    prompt.VerifyDone();
    EXPECT_EQ(HistoryCount("Resend last module download. ErrorType: ErrTiming"), 0u);
    for (int i = 1; i <= 6; ++i)
        EXPECT_TRUE(HistoryHas("Timeout and Resend attempt: " + std::to_string(i))) << i;
    EXPECT_EQ(session->View().errors[1], 6);
    EXPECT_EQ(Task(1, 1), std::make_pair(kResultSuccess, 0));
    EXPECT_EQ(panel.Downloads()[0].data, image);
}

TEST_F(SessionRecoveryTest, NegativeRepliesFollowTheirOwnLimits) {
    struct Case {
        char code;
        int at;  // the request answered with it, six times
        const char* line2;
        std::size_t resendLines;  // "Bad Checksum --> Resending"
        int choice;               // continue, or abort
        int result;
    } cases[] = {
        {'8', 5, "Bad CheckSum Error", 5, 2, kResultFailed},
        {'2', 1, "Invalid Password: Could not connect to DOV.", 0, 3, kResultCancelled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        std::string line2;
        const std::size_t before = RunImage(Steps({{c.at, {}}, {6, Nack(c.code)}}), c.choice, &line2);
        EXPECT_EQ(line2, c.line2);
        EXPECT_EQ(HistoryCount("Bad Checksum --> Resending"), c.resendLines);
        EXPECT_EQ(Task(1, 1).first, c.result);
        // The six refused requests, then no goodbye after a refusal other than ";" (nor to a module that
        // never connected), and the finish unless the user aborted.
        EXPECT_EQ(panel.Requests().size() - before,
                  static_cast<std::size_t>(c.at) + 6 + (c.choice == 2 ? 1 : 0));
    }
}

TEST_F(SessionRecoveryTest, AModuleThatSendsStartBytesPlainIsReadAsOneThatEscapesThem) {
    // Its refusals (length 2), its parcel replies (parcel 2) and sums carry a plain start byte: a refused
    // header is resent on each of five refusals, the sixth is asked about, and the retried image arrives.
    panel.escapeStart = false;
    std::string line2;
    const std::size_t before = RunImage(Steps({{4, {}}, {6, Nack('8')}}), 0, &line2);
    EXPECT_EQ(line2, "Bad CheckSum Error");
    EXPECT_EQ(HistoryCount("Bad Checksum --> Resending"), 5u);
    EXPECT_EQ(session->View().errors[0], 6);
    EXPECT_EQ(CodesFrom(before), "KACDEEEEEEEFFFGCBM");
    ASSERT_EQ(panel.Downloads().size(), 1u);
    EXPECT_EQ(panel.Downloads()[0].data, image);
    EXPECT_EQ(Task(1, 1), std::make_pair(kResultSuccess, 0));
}

TEST_F(SessionRecoveryTest, ContinueSaysGoodbyeAfterASemicolonOnly) {
    struct Case {
        char code;
        const char* tail;
    } cases[] = {{';', "BM"}, {'5', "M"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // The header refused twice: once the item restarts, the second time the user is asked.
        std::string line2;
        const std::size_t before =
            RunImage(Steps({{4, {}}, {1, Nack(c.code)}, {3, {}}, {1, Nack(c.code)}}), 2, &line2);
        char hex[8];
        std::snprintf(hex, sizeof hex, "%X", c.code);
        EXPECT_EQ(line2, "Code: 0x" + std::string(hex) + " - Not Defined.");
        EXPECT_TRUE(
            HistoryHas(std::string("Resend last module download. ErrorType: ErrNack (") + c.code + ")"));
        EXPECT_EQ(CodesFrom(before + 9), c.tail);
        EXPECT_EQ(Task(1, 1).first, kResultFailed);
    }
}

TEST_F(SessionRecoveryTest, ALoopControllerRefusingCodeIsAskedAbout) {
    FirmwareSpec spec;
    spec.association = "Q-BEMR";
    spec.version = "020000";
    WriteFile(Inst().Root() / "MICRO" / "Q-BEMR" / "02_00_00.APP", MakeFirmware(spec));
    panel.typeCode = 7;
    panel.cabinet = 1;
    panel.address = 21;
    for (bool yes : {true, false}) {
        SCOPED_TRACE(yes);
        Exec("TAV_WORK", "delete from \"ACTVERS.DB\" where \"Slot Position\" = 5 and \"Data Type\" = 0");
        Add("ACTVERS.DB", {{"Cabinet Number", 1},
                           {"Slot Position", 5},
                           {"DOV Type", "Q-FREL"},
                           {"Function Flag", "L"},
                           {"Device Address", 0},
                           {"Data Type", 0},
                           {"Action", 1},
                           {"Status", 1}});
        // Single step: K0 A1 D2, refused.
        panel.Script(Steps({{2, {}}, {1, Nack('9')}}));
        const std::size_t before = panel.Requests().size();
        prompt.ExpectMessageContaining("Please connect to the following module:");
        prompt
            .ExpectMessage("Are you trying to download \"Corvel Application Code\"\r\nto a \"Corvel\" DOV?",
                           yes ? ui::ModalResult::Yes : ui::ModalResult::No)
            .Buttons(ui::MsgButton::Yes | ui::MsgButton::No);
        if (!yes) AnswerRecovery(2);
        Prepare(false);
        ASSERT_TRUE(StartAndFinish());
        prompt.VerifyDone();
        if (yes) {
            // The request goes again naming the module that answered, and the code is sent.
            ASSERT_GT(panel.Requests().size(), before + 3);
            EXPECT_EQ(panel.Requests()[before + 3][0], 'D');
            EXPECT_EQ(panel.Requests()[before + 3][32], 7);
            EXPECT_EQ(Task(5, 0), std::make_pair(kResultSuccess, 0));
        } else {
            // No automatic restart after a No.
            EXPECT_EQ(HistoryCount("Resend last module download. ErrorType: ErrNack (9)"), 0u);
            EXPECT_EQ(Task(5, 0).first, kResultFailed);
        }
    }
}

TEST_F(SessionRecoveryTest, AWaitOfMoreThanTheLimitIsTakenAsTwentyFiveSeconds) {
    ImageOnly();
    panel.Script(Steps({{3, {}}, {1, {XcpFault::kWait, 0, 2001}}}));
    Prepare();
    session->btbnStartClick();
    ASSERT_TRUE(Run([&] { return CountRequests('@') == 1; }));
    EXPECT_EQ(panel.Requests().back(), (std::vector<std::uint8_t>{0x40, 0x00, 25}));
    const auto acknowledged = clock.Now();
    ASSERT_TRUE(Run([&] { return CountRequests('D') == 2; }, rpc::Millis(20)));
    EXPECT_GE(clock.Now() - acknowledged, rpc::Millis(25000));
    EXPECT_LT(clock.Now() - acknowledged, rpc::Millis(27000));
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(Task(1, 1), std::make_pair(kResultSuccess, 0));
}

TEST_F(SessionRecoveryTest, ALongDelayIsBridgedWithAliveFramesAndNothingElseIsActedOn) {
    ImageOnly();
    panel.Script(Steps({{3, {}}, {1, {XcpFault::kWait, 0, 95}}}));  // 95 + 5 = 100 seconds
    Prepare();
    session->btbnStartClick();
    ASSERT_TRUE(Run([&] { return CountRequests('@') == 1; }));
    const std::size_t before = panel.Requests().size();
    ASSERT_TRUE(Run([&] { return CountRequests('D') == 2; }, rpc::Millis(5)));
    std::vector<std::vector<std::uint8_t>> during(
        panel.Requests().begin() + static_cast<std::ptrdiff_t>(before), panel.Requests().end() - 1);
    ASSERT_EQ(during.size(), 2u);  // at seconds 60 and 90
    for (const auto& r : during) EXPECT_EQ(std::string(r.begin(), r.begin() + 2), "A2");
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(Task(1, 1), std::make_pair(kResultSuccess, 0));
}

TEST_F(SessionRecoveryTest, CancelDuringTheAutobaudStopsOnlyTheAutobaud) {
    ImageOnly();
    panel.silentAutobaudTries = 100000;
    Prepare();
    session->btbnStartClick();
    ASSERT_TRUE(
        Run([&] { return session->Link()->AutobaudRunning && panel.AutobaudCrs() > 2; }, rpc::Millis(5)));
    session->btbnCancelClick();
    ASSERT_TRUE(Run([&] { return !session->Busy(); }, rpc::Millis(5)));
    EXPECT_EQ(session->View().status, "Select Start to initiate communications.");
    EXPECT_TRUE(session->View().startEnabled);
    EXPECT_TRUE(panel.Requests().empty());
    EXPECT_EQ(Task(1, 1), std::make_pair(1, 1));
    // Start again: the Cancel is not taken for this run.
    panel.silentAutobaudTries = 0;
    ASSERT_TRUE(StartAndFinish());
    EXPECT_EQ(Task(1, 1), std::make_pair(kResultSuccess, 0));
}

TEST_F(SessionRecoveryTest, CancelInEveryStateEndsTheItemAsCancelled) {
    struct Case {
        const char* name;
        const char* where;
        int action;
        int at;            // the request during whose wait Cancel is pressed
        bool goodbye;      // a connected module is told goodbye
        XcpStep before{};  // the answer to the request just before (a wait reply for the delay)
    } cases[] = {
        {"who are you", "\"Slot Position\" = 1 and \"Data Type\" = 1", 1, 0, false},
        {"connect", "\"Slot Position\" = 1 and \"Data Type\" = 1", 1, 1, false},
        {"version", "\"Slot Position\" = 1 and \"Data Type\" = 1", 1, 2, true},
        {"download request", "\"Slot Position\" = 1 and \"Data Type\" = 1", 1, 3, true},
        {"header", "\"Slot Position\" = 1 and \"Data Type\" = 1", 1, 4, true},
        {"parcel", "\"Slot Position\" = 1 and \"Data Type\" = 1", 1, 6, true},
        {"confirmation", "\"Slot Position\" = 1 and \"Data Type\" = 1", 1, 8, true},
        {"version after", "\"Slot Position\" = 1 and \"Data Type\" = 1", 1, 9, true},
        {"disconnect", "\"Slot Position\" = 1 and \"Data Type\" = 1", 1, 10, true},
        {"delay", "\"Slot Position\" = 1 and \"Data Type\" = 1", 1, 4, true, {XcpFault::kWait, 0, 3}},
        {"loop status", "\"Slot Position\" = 5", 3, 3, true},
        {"upload", "\"Slot Position\" = 5", 3, 5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Exec("TAV_WORK", "update \"ACTVERS.DB\" set \"Action\" = 0, \"Status\" = 0");
        Mark(c.where, c.action);
        FillUploadTables();
        std::vector<XcpStep> steps(static_cast<std::size_t>(c.at), XcpStep{});
        if (c.before.fault != XcpFault::kNone) steps.back() = c.before;
        steps.push_back({XcpFault::kSlow, 0, 0, rpc::Millis(500)});
        panel.Script(steps);
        const std::size_t base = panel.Requests().size();
        Prepare();
        session->btbnStartClick();
        ASSERT_TRUE(Run([&] { return panel.Requests().size() > base + static_cast<std::size_t>(c.at); }));
        session->btbnCancelClick();
        ASSERT_TRUE(Run([&] { return !session->Busy() && session->View().closeEnabled; }));
        ASSERT_TRUE(Run([&] { return !session->Link()->WaitingForReply; }));
        const int slot = c.action == 3 ? 5 : 1;
        EXPECT_EQ(Task(slot, 1).first, kResultCancelled);
        EXPECT_EQ(session->View().status, "Communication function has been aborted.");
        const std::string after = CodesFrom(base + static_cast<std::size_t>(c.at) + 1);
        EXPECT_EQ(after.find('B') != std::string::npos, c.goodbye) << after;
        EXPECT_EQ(after.find_first_not_of("B@"), std::string::npos) << after;  // nothing else goes out
        prompt.VerifyDone();
    }
}

TEST_F(SessionRecoveryTest, TheWatchdogStopsASessionThatHearsNothingFor75Seconds) {
    ImageOnly();
    panel.Script(Steps({{1, {}}, {9, {XcpFault::kSilence}}}));
    Prepare(true, 1200);  // 35-second time-outs
    session->btbnStartClick();
    ASSERT_TRUE(Run(
        [&] { return session->View().status == "It appears that communications is no longer working..."; }));
    // The who-are-you reply was seen in the first 75 seconds; the next 75 were silent.
    EXPECT_EQ(clock.Now().count() / 1000, 150);
    EXPECT_TRUE(session->View().closeEnabled);
    EXPECT_FALSE(session->View().cancelEnabled);
    EXPECT_EQ(Task(1, 1).second, 1);  // the task keeps its state
    EXPECT_TRUE(session->FormCloseQuery());
}

TEST_F(SessionRecoveryTest, AModuleThatIsNotTheSelectedOneIsAskedAbout) {
    struct Case {
        const char* name;
        XcpStep whoAreYou;
        std::string message;
        bool details;
        std::uint8_t cabinet, address;  // in the connect request after "force"
    } cases[] = {
        {"another address", {}, "Selected and actual modules do not match.", true, 1, 11},
        {"no identity", Nack('0'), "The address and type of module \"Q-CPU 1\" cannot be determined.", false,
         1, 10},
        {"silence",
         {XcpFault::kSilence},
         "The address and type of module \"Q-CPU 1\" cannot be determined.",
         false,
         1,
         10},
    };
    panel.address = 11;  // the CPU answering is not the one at address 10
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Exec("TAV_WORK", "update \"ACTVERS.DB\" set \"Action\" = 0, \"Status\" = 0");
        ImageOnly();
        panel.Script({c.whoAreYou});
        const std::size_t base = panel.Requests().size();
        prompt.ExpectMessageContaining("Please connect to the following module:");
        TdlgWhoRULogic seen;
        prompt.ExpectModal("TdlgWhoRU", [&seen](ui::IModalForm& f) {
            auto& r = dynamic_cast<MismatchRequest&>(f);
            seen = r.dialog;
            r.dialog.Choose(1);  // force
            return ui::ModalResult::OK;
        });
        Prepare(false, 9600);
        ASSERT_TRUE(StartAndFinish());
        prompt.VerifyDone();
        EXPECT_EQ(seen.message, c.message);
        EXPECT_EQ(seen.showDetails, c.details);
        EXPECT_TRUE(seen.forceAllowed);
        EXPECT_FALSE(seen.continueAllowed);
        ASSERT_GT(panel.Requests().size(), base + 1);
        const auto& connect = panel.Requests()[base + 1];
        ASSERT_EQ(connect[0], 'A');
        EXPECT_EQ(connect[6], c.cabinet);
        EXPECT_EQ(connect[7], c.address);
        EXPECT_EQ(Task(1, 1), std::make_pair(kResultSuccess, 0));
    }
}

TEST_F(SessionRecoveryTest, AnUploadWithABadSumOrOfTheWrongSizeFails) {
    Mark("\"Slot Position\" = 5", 3);
    FillUploadTables();
    // A bad end sum: restarted once, then the user gives up the module.
    panel.badUploadSum = true;
    std::string line1, line2;
    AnswerRecovery(2, &line2, &line1);
    Prepare();
    ASSERT_TRUE(StartAndFinish());
    prompt.VerifyDone();
    EXPECT_EQ(line1, "Data Transfer Error.");
    EXPECT_EQ(line2, "Invalid parcel checksum.");
    EXPECT_EQ(HistoryCount("Resend last module download. ErrorType: ErrInfo"), 1u);
    EXPECT_EQ(Task(5, 1).first, kResultFailed);
    EXPECT_FALSE(std::filesystem::exists(Inst().Work() / "L01051" / "SATODA.RCV"));

    // Every sum right, one table shorter than announced: both counts are shown, in the one message of the
    // module's end, and the upload fails.
    panel.badUploadSum = false;
    panel.uploadTables[1].resize(10);
    Exec("TAV_WORK", "update \"ACTVERS.DB\" set \"Action\" = 3, \"Status\" = 1 where \"Slot Position\" = 5");
    MessagePairRequest shown;
    prompt.ExpectModal("TdlgCFStd", [&shown](ui::IModalForm& f) {
        shown = dynamic_cast<MessagePairRequest&>(f);
        return ui::ModalResult::OK;
    });
    Prepare();
    ASSERT_TRUE(StartAndFinish());
    prompt.VerifyDone();
    EXPECT_EQ(shown.line1, "Parcel Size Discrepancies.");
    EXPECT_EQ(shown.line2,
              "Actual data tables cannot be loaded.\r\nParcel: 1  Expected 1024 bytes,   Received 10 bytes.");
    EXPECT_EQ(Task(5, 1).first, kResultFailed);
    EXPECT_EQ(std::filesystem::file_size(Inst().Work() / "L01051" / "SATODA.RCV"), 10u);
}

TEST_F(SessionRecoveryTest, ARetriedUploadAsksForTheTableAgainIntoAFreshFile) {
    // A table larger than the parcel buffer is written out before its end sum arrives; one of the
    // parcel buffer's size or less is not.
    for (std::size_t size : {9000u, 700u}) {
        SCOPED_TRACE(size);
        Exec("TAV_GLOBAL", "update \"BAB.DB\" set \"Table Size\" = " + std::to_string(size) +
                               " where \"Database Type\" = 'LPC20' and \"Table Name\" = 'SATODA'");
        Exec("TAV_WORK", "update \"ACTVERS.DB\" set \"Action\" = 0, \"Status\" = 0");
        Mark("\"Slot Position\" = 5", 3);
        FillUploadTables();
        std::vector<std::uint8_t> table(size);
        for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint8_t>(i * 13 + 1);
        panel.uploadTables[1] = table;
        // A wrong end sum on the first try and on the item's own restart; the user retries.
        panel.badUploadSums = 2;
        std::string line2;
        AnswerRecovery(0, &line2);
        // The program's conversion of the finished upload takes the tables as they came.
        core::SubsystemRegistry::Program().SetUploadConversion([](int, int, bool) { return true; });
        Prepare();
        const std::size_t before = panel.Requests().size();
        ASSERT_TRUE(StartAndFinish());
        prompt.VerifyDone();
        EXPECT_EQ(line2, "Invalid parcel checksum.");
        EXPECT_EQ(Task(5, 1), std::make_pair(kResultSuccess, 0));
        const auto file = Inst().Work() / "L01051" / "SATODA.RCV";
        ASSERT_TRUE(std::filesystem::exists(file));
        std::ifstream in(file, std::ios::binary);
        EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}), table);
        // The table was asked for from its first parcel three times: first, after the restart, on retry.
        std::size_t firsts = 0;
        for (std::size_t i = before; i < panel.Requests().size(); ++i) {
            const auto& r = panel.Requests()[i];
            firsts +=
                r.size() == 7 && r[0] == 'I' && r[2] == 1 && r[3] == 0 && r[4] == 0 && r[5] == 0 && r[6] == 0;
        }
        EXPECT_EQ(firsts, 3u);
        EXPECT_EQ(session->BytesSent, session->TotalBytes);
        core::SubsystemRegistry::Program().Clear();
    }
}

TEST_F(SessionRecoveryTest, AStepThatFailsGivesTheItemUpAndSaysWhy) {
    // A folder is in the place of the first uploaded table's file: the table has nowhere to go.
    Mark("\"Slot Position\" = 5", 3);
    Mark("\"Slot Position\" = 1 and \"Data Type\" = 1");
    FillUploadTables();
    std::filesystem::create_directories(Inst().Work() / "L01051" / "SATODA.RCV");
    prompt.ExpectMessageContaining("The communication with this module failed").Kind(ui::MsgKind::Error);
    Prepare();
    ASSERT_TRUE(StartAndFinish());
    prompt.VerifyDone();
    EXPECT_EQ(Task(5, 1), std::make_pair(kResultFailed, 3));
    EXPECT_TRUE(HistoryHas("ERROR with last communication!"));
    EXPECT_EQ(session->View().errors[2], 1);
    // The session went on: the CPU image was sent as well, and the session's end names the failed task.
    EXPECT_EQ(Task(1, 1), std::make_pair(kResultSuccess, 0));
    EXPECT_EQ(session->View().status,
              "Communication completed, but 1 task FAILED (see the history). Select Close to leave form.");
}

// A finished upload is converted into the project by the conversion window the program registered,
// with its Cancel greyed; a conversion that does not finish fails the task (the tables stay as .RCV
// files), and a program without one says so and fails it too: never a success for data not converted.
TEST_F(SessionRecoveryTest, AFinishedUploadIsConvertedAndAConversionThatFailsFailsTheTask) {
    FillUploadTables();
    struct Conversion {
        std::vector<std::tuple<int, int, bool>> calls;
        bool result = true;
    } conversion;
    core::SubsystemRegistry::Program().SetUploadConversion(
        [&conversion](int cabinet, int slot, bool cancellable) {
            conversion.calls.emplace_back(cabinet, slot, cancellable);
            return conversion.result;
        });
    for (const bool converted : {true, false}) {
        SCOPED_TRACE(converted);
        conversion.result = converted;
        conversion.calls.clear();
        Exec("TAV_WORK", "update \"ACTVERS.DB\" set \"Action\" = 0, \"Status\" = 1");
        Mark("\"Slot Position\" = 5", 3);
        Prepare();
        ASSERT_TRUE(StartAndFinish());
        prompt.VerifyDone();
        EXPECT_EQ(conversion.calls, (std::vector<std::tuple<int, int, bool>>{{1, 5, false}}));
        EXPECT_EQ(Task(5, 1).first, converted ? kResultSuccess : kResultFailed);
        EXPECT_TRUE(std::filesystem::exists(Inst().Work() / "L01051" / "SATODA.RCV"));
    }
    core::SubsystemRegistry::Program().Clear();
    Exec("TAV_WORK", "update \"ACTVERS.DB\" set \"Action\" = 0, \"Status\" = 1");
    Mark("\"Slot Position\" = 5", 3);
    prompt.ExpectMessageContaining("this program has no loop upload conversion.").Kind(ui::MsgKind::Error);
    Prepare();
    ASSERT_TRUE(StartAndFinish());
    prompt.VerifyDone();
    EXPECT_EQ(Task(5, 1).first, kResultFailed);
}

}  // namespace
}  // namespace qor::comms::test
