// Whole sessions from the Dax object through the serial-port object and a pseudo-terminal to the panel
// stand-in: the good road, time-outs, late duplicates, re-logon, cancels and every fault of the stand-in.
// Each one must end with exactly one status and never hang (the loop's watchdog fails the test).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "servers/nlp/NlpFrame.h"
#include "support/SessionRig.h"
#include "support/TempDir.h"

using namespace qor;
using namespace qor::test;
using dax::csCompleted;
using dax::csFailure;
using dax::csProgress;

namespace {

// Sessions are run by handing Dax a list of TLVs, or none, and turning the loop until an end
// status has come. The rig's PanelSimulator records the frames it gets and takes one script step
// for each; once the script is used up it answers normally. Expectations are then read from the
// recorded frames and the collected events. Settle turns the loop on past the end, so that a
// second end status would be counted and the finished manager is freed.
std::vector<std::uint8_t> Concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<std::uint8_t> Types(const PanelSimulator& sim) {
    std::vector<std::uint8_t> types;
    for (const auto& f : sim.Frames()) types.push_back(f.type);
    return types;
}

}  // namespace

TEST(Session, LogonDataTerminateEndsCompletedWithReplies) {
    SessionRig rig;
    rig.sim.replyTlvs = {{0x05, 0x02, 0xAB, 0xCD}};
    // Three records, the second large enough that a second frame is needed.
    std::vector<std::uint8_t> big(150, 0x11);
    // The logon frame already carries application data, so two frames are enough for the 11 + 153
    // + 153 = 317 bytes these records take on the line, and only one of them is a data frame.
    ASSERT_EQ(rig.Send(Concat({Record(39, {1, 2, 3, 4, 5, 6, 7, 8}), Record(40, big), Record(41, big)})),
              dax::rcOK);
    ASSERT_TRUE(rig.RunToEnd());
    rig.Settle();
    EXPECT_EQ(rig.events.Ends(), 1);
    EXPECT_EQ(rig.events.LastEnd(), std::make_pair(int(csCompleted), 0));
    EXPECT_EQ(rig.events.Count(csProgress, dax::cpOpen), 1);
    EXPECT_EQ(rig.events.Count(csProgress, dax::cpConnected), 1);
    EXPECT_EQ(Types(rig.sim),
              (std::vector<std::uint8_t>{nlp::kFrameLogon, nlp::kFrameData, nlp::kFrameTerminate}));
    EXPECT_EQ(rig.sim.Disconnects(), 1);
    EXPECT_EQ(rig.events.replies.size(), 2u);  // the answers to the logon and the data frame
    EXPECT_EQ(rig.events.replies[0], (std::vector<std::uint8_t>{0x05, 0x02, 0xAB, 0xCD}));
    EXPECT_GE(rig.events.progress, 2);
    // The manager is freed 45 s after its completion, on a cleanup tick.
    EXPECT_FALSE(rig.Dax().HasManager());
}

TEST(Session, ThreeTimeoutsSendTheFrameThreeTimesAndFailOnce) {
    SessionRig rig;
    rig.sim.Script({{SimFault::kNoAnswer}, {SimFault::kNoAnswer}, {SimFault::kNoAnswer}});
    ASSERT_EQ(rig.Send(Record(39, {1})), dax::rcOK);
    ASSERT_TRUE(rig.RunToEnd());
    rig.Settle();
    EXPECT_EQ(rig.events.Ends(), 1);
    EXPECT_EQ(rig.events.LastEnd(), std::make_pair(int(csFailure), int(dax::cfTimeoutErrors)));
    ASSERT_EQ(rig.sim.Frames().size(), 3u);
    // A repeat is the same frame byte for byte, with its old sequence number. Three sendings count
    // as two retries below, because the first is not one.
    for (const auto& f : rig.sim.Frames()) EXPECT_EQ(f.frame, rig.sim.Frames()[0].frame);
    EXPECT_EQ(rig.events.Count(csProgress, dax::cpTimeoutRetry), 2);
}

TEST(Session, ALateDuplicateAnswerIsDropped) {
    SessionRig rig;
    rig.sim.replyTlvs = {{0x05, 0x01, 0x77}};
    // The logon's answer comes after the reply time (10 s): the frame goes again and is answered at once;
    // the first data frame's answer is slow, so the late logon answer arrives while it is awaited.
    rig.sim.Script({{SimFault::kSlow, 0, rpc::Millis(15000)}, {}, {SimFault::kSlow, 0, rpc::Millis(8000)}});
    std::vector<std::uint8_t> big(200, 0x22);
    ASSERT_EQ(rig.Send(Concat({Record(39, big), Record(40, big)})), dax::rcOK);
    ASSERT_TRUE(rig.RunToEnd());
    rig.Settle();
    EXPECT_EQ(rig.events.Ends(), 1);
    EXPECT_EQ(rig.events.LastEnd(), std::make_pair(int(csCompleted), 0));
    EXPECT_EQ(Types(rig.sim), (std::vector<std::uint8_t>{nlp::kFrameLogon, nlp::kFrameLogon, nlp::kFrameData,
                                                         nlp::kFrameTerminate}));
    // One reply event per answered frame: the duplicate was not reported.
    EXPECT_EQ(rig.events.replies.size(), 2u);
}

TEST(Session, EveryFaultOfThePanelEndsInOneStatus) {
    struct Case {
        const char* name;
        std::vector<SimStep> script;
        std::pair<int, int> end;
    };
    // One line fault or damaged answer is made good by repeating the frame, and an answer after 4
    // s is still within the reply time. A negative reply is judged by its code: 2 and 6 end the
    // session at once, while 10 has the frame sent again. A negative reply without data, like no
    // answer, fails the session only at the third time in a row.
    const Case cases[] = {
        {"noise", {{SimFault::kNoise}}, {csCompleted, 0}},
        {"line checksum", {{SimFault::kBadChecksum}}, {csCompleted, 0}},
        {"dropped bytes", {{SimFault::kDropBytes}}, {csCompleted, 0}},
        {"slow answer", {{SimFault::kSlow, 0, rpc::Millis(4000)}}, {csCompleted, 0}},
        {"damaged application", {{SimFault::kCorruptApp}}, {csCompleted, 0}},
        {"negative, give up", {{SimFault::kNegative, 2}}, {csFailure, dax::cfCommErrors}},
        {"negative, stop", {{SimFault::kNegative, 6}}, {csFailure, dax::cfTerminate}},
        {"negative, retry", {{SimFault::kNegative, 10}}, {csCompleted, 0}},
        {"negative without data x3",
         {{SimFault::kNegative}, {SimFault::kNegative}, {SimFault::kNegative}},
         {csFailure, dax::cfCommErrors}},
        {"continue delay", {{SimFault::kDelays, 0, rpc::Millis(0), 0, 5}}, {csFailure, dax::cfTerminate}},
        {"no answer at all",
         {{SimFault::kNoAnswer}, {SimFault::kNoAnswer}, {SimFault::kNoAnswer}},
         {csFailure, dax::cfTimeoutErrors}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case keeps script steps and events of one from reaching the next.
        SessionRig rig;
        rig.sim.Script(c.script);
        ASSERT_EQ(rig.Send(Record(39, {1, 2, 3})), dax::rcOK);
        ASSERT_TRUE(rig.RunToEnd());
        rig.Settle();
        EXPECT_EQ(rig.events.Ends(), 1);
        EXPECT_EQ(rig.events.LastEnd(), c.end);
    }
}

TEST(Session, DamagedReplyIsReportedAsCorruptData) {
    SessionRig rig;
    rig.sim.replyTlvs = {{0x05, 0x01, 0x01}};
    rig.sim.Script({{SimFault::kCorruptApp}});
    ASSERT_EQ(rig.Send(Record(39, {1})), dax::rcOK);
    ASSERT_TRUE(rig.RunToEnd());
    // The second value is the reader's own code, here for a wrong application checksum.
    EXPECT_EQ(rig.events.Count(dax::csCorruptData, nlp::cdAppData), 1);
}

TEST(Session, NoAutobaudAnswerFailsTheOpening) {
    SessionRig rig;
    rig.sim.answerAutobaud = false;
    ASSERT_EQ(rig.Send(Record(39, {1})), dax::rcOK);
    ASSERT_TRUE(rig.RunToEnd());
    EXPECT_EQ(rig.window.SubTitle(), "Autobaud Failure.");
    rig.Settle();
    EXPECT_EQ(rig.events.Ends(), 1);
    // An unanswered autobaud counts as a failure of the serial port, not as a time-out of the
    // session.
    EXPECT_EQ(rig.events.LastEnd(), std::make_pair(int(csFailure), int(dax::cfSerialPort)));
}

TEST(Session, CancelInEachStateEndsOnce) {
    {
        SCOPED_TRACE("while opening");
        SessionRig rig;
        rig.sim.answerAutobaud = false;
        ASSERT_EQ(rig.Send(Record(39, {1})), dax::rcOK);
        // UserCancel gives 2 here and 1 during a transfer, and the cancel event repeats that
        // value. The end must be cfCancelled, not the cfSerialPort which the unanswered autobaud
        // would bring by itself.
        EXPECT_EQ(rig.Dax().UserCancel(), 2);
        ASSERT_TRUE(rig.RunToEnd());
        rig.Settle();
        EXPECT_EQ(rig.events.Ends(), 1);
        EXPECT_EQ(rig.events.LastEnd(), std::make_pair(int(csFailure), int(dax::cfCancelled)));
        EXPECT_EQ(rig.events.cancels, std::vector<int>{2});
    }
    {
        SCOPED_TRACE("during the transfer");
        SessionRig rig;
        rig.sim.Script({{}, {SimFault::kNoAnswer}, {SimFault::kNoAnswer}});
        std::vector<std::uint8_t> big(200, 0x33);
        ASSERT_EQ(rig.Send(Concat({Record(39, big), Record(40, big), Record(41, big)})), dax::rcOK);
        // The second frame is the first data frame, which the script leaves unanswered, so the
        // cancel comes while a reply is awaited. The session still closes with a terminate frame.
        ASSERT_TRUE(rig.RunUntil([&] { return rig.sim.Frames().size() >= 2; }));
        EXPECT_EQ(rig.Dax().UserCancel(), 1);
        ASSERT_TRUE(rig.RunToEnd());
        rig.Settle();
        EXPECT_EQ(rig.events.Ends(), 1);
        EXPECT_EQ(rig.events.LastEnd(), std::make_pair(int(csFailure), int(dax::cfCancelled)));
        EXPECT_EQ(rig.events.cancels, std::vector<int>{1});
        EXPECT_EQ(rig.sim.Frames().back().type, nlp::kFrameTerminate);
    }
    {
        SCOPED_TRACE("through the cancel poll");
        SessionRig rig;
        rig.sim.Script({{SimFault::kSlow, 0, rpc::Millis(5000)}});
        // UserCancel is not called here: the slow answer leaves time for the session to ask its
        // listener, which replies with this.
        rig.events.cancelAnswer = dax::ccrcCancel;
        ASSERT_EQ(rig.Send(Record(39, {1})), dax::rcOK);
        ASSERT_TRUE(rig.RunToEnd());
        rig.Settle();
        EXPECT_EQ(rig.events.Ends(), 1);
        EXPECT_EQ(rig.events.LastEnd().second, dax::cfCancelled);
    }
    {
        SCOPED_TRACE("after the end");
        SessionRig rig;
        EXPECT_EQ(rig.Dax().UserCancel(), 1);  // no manager yet
        ASSERT_EQ(rig.Send(Record(39, {1})), dax::rcOK);
        ASSERT_TRUE(rig.RunToEnd());
        // The session has ended, but its manager is not freed before Settle. The call gives 2 and
        // raises a cancel event without a second end status; the earlier call without a manager
        // raised no event.
        EXPECT_EQ(rig.Dax().UserCancel(), 2);
        rig.Settle();
        EXPECT_EQ(rig.events.Ends(), 1);
        EXPECT_EQ(rig.events.cancels, std::vector<int>{2});
    }
}

TEST(Session, BusyRefusesASecondCallUntilTheFirstEnds) {
    SessionRig rig;
    rig.connect.TerminationType = dax::ttToBeContinued;
    ASSERT_EQ(rig.Send(Record(39, {1})), dax::rcOK);
    EXPECT_EQ(rig.Send(Record(39, {2})), dax::rcBusy);
    ASSERT_TRUE(rig.RunToEnd());
    EXPECT_EQ(Types(rig.sim), std::vector<std::uint8_t>{nlp::kFrameLogon});  // no terminate: to be continued
    rig.connect.TerminationType = dax::ttClose;
    ASSERT_EQ(rig.Send(Record(39, {2})), dax::rcOK);
    // The argument is the total number of ends to wait for, as the first call's end is already
    // counted. The frames add up over both calls too, and they show that the second call goes on
    // with a data frame instead of a new logon.
    ASSERT_TRUE(rig.RunToEnd(2));
    EXPECT_EQ(Types(rig.sim),
              (std::vector<std::uint8_t>{nlp::kFrameLogon, nlp::kFrameData, nlp::kFrameTerminate}));
    EXPECT_EQ(rig.events.LastEnd(), std::make_pair(int(csCompleted), 0));
}

TEST(Session, RefusedCallsStartNoSession) {
    SessionRig rig;
    EXPECT_EQ(rig.Send(std::vector<std::uint8_t>{0x81, 0x00, 0x05, 0x00}), dax::rcFail);  // cut short
    EXPECT_EQ(rig.Send(std::vector<std::uint8_t>{0x00}), dax::rcFail);                    // no TLV
    rig.connect.ConnectionType = dax::ctEmbrix;
    EXPECT_EQ(rig.Send(Record(39, {1})), dax::rcFail);
    rig.Settle(rpc::Millis(5000));
    // A refused call is known only by its return value; no status follows it later.
    EXPECT_TRUE(rig.events.statuses.empty());
}

TEST(Session, ConnectOnlyCallsEnd) {
    for (int termination : {int(dax::ttConnectTerminate), int(dax::ttDisconnect), int(dax::ttClose)}) {
        SCOPED_TRACE(termination);
        SessionRig rig;
        rig.connect.TerminationType = termination;
        // Without data the line is opened and closed again, and no frame is sent, not even a
        // terminate.
        ASSERT_EQ(rig.Send(std::nullopt), dax::rcOK);
        ASSERT_TRUE(rig.RunToEnd());
        rig.Settle();
        EXPECT_EQ(rig.events.Ends(), 1);
        EXPECT_EQ(rig.events.statuses.front(), std::make_pair(int(csProgress), int(dax::cpOpen)));
        EXPECT_EQ(rig.events.LastEnd(), std::make_pair(int(csCompleted), 0));
        EXPECT_TRUE(rig.sim.Frames().empty());
    }
}

TEST(Session, RecordTooLargeForAnyFrameFailsTheSession) {
    SessionRig rig;
    // Flag 1 and the size 0x03E8 ask for records of 1000 bytes, which must stay whole and so fit
    // into no frame at this rig's message length.
    std::vector<std::uint8_t> value = {1, 0x03, 0xE8, 0};
    value.insert(value.end(), 1000, 1);
    nlp::TNLPTLV tlv('B', 2);
    tlv.AddBytes(value);
    ASSERT_EQ(rig.Send(tlv.ToBytes()), dax::rcOK);
    ASSERT_TRUE(rig.RunToEnd());
    rig.Settle();
    EXPECT_EQ(rig.events.Ends(), 1);
    EXPECT_EQ(rig.events.LastEnd(), std::make_pair(int(csFailure), int(dax::cfCommErrors)));
    // The upper bound catches a session that keeps sending frames without ever placing the record.
    EXPECT_LE(rig.sim.Frames().size(), 3u);
}

TEST(Session, FrameLargerThanTheLineCarriesFailsTheSession) {
    SessionRig rig;
    // A limit of 6000 lets the packing put all 5000 bytes into one frame, so the refusal comes
    // from the serial port below it. That is why the end is cfSerialPort and not cfCommErrors as
    // for a record that cannot be packed.
    rig.connect.MaxMsgLen = 6000;
    ASSERT_EQ(rig.Send(Record(39, std::vector<std::uint8_t>(5000, 7))), dax::rcOK);
    ASSERT_TRUE(rig.RunToEnd());
    rig.Settle();
    EXPECT_EQ(rig.events.Ends(), 1);
    EXPECT_EQ(rig.events.LastEnd(), std::make_pair(int(csFailure), int(dax::cfSerialPort)));
}

TEST(Session, DialerLinkLogsOnAgainWithANewPassword) {
    TempDir runtime;
    ::chmod(runtime.Path().c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    SessionRig rig(SimLink::kDialer);
    rig.sess.Password = "BEEF";
    rig.events.newPassword = "1234ABCD";
    rig.connect.Tracing = 1;
    // On a direct link three negative replies without data end in cfCommErrors. On a dialer link
    // the third one makes the session ask for a new password, send it in a re-logon, terminate,
    // and then log on afresh.
    rig.sim.Script({{SimFault::kNegative}, {SimFault::kNegative}, {SimFault::kNegative}});
    ASSERT_EQ(rig.Send(Record(39, {1, 2})), dax::rcOK);
    ASSERT_TRUE(rig.RunToEnd());
    rig.Settle();
    EXPECT_EQ(rig.events.Ends(), 1);
    EXPECT_EQ(rig.events.LastEnd(), std::make_pair(int(csCompleted), 0));
    // three refused logons, the re-logon, its terminate, the new logon, its terminate, the finish frame
    EXPECT_EQ(Types(rig.sim), (std::vector<std::uint8_t>{2, 2, 2, 2, 4, 2, 4, 7}));
    // The fourth frame carries the new password alone, as an 'A' 5 TLV; the caller's record is not
    // in it.
    EXPECT_EQ(rig.sim.Frames()[3].application,
              (std::vector<std::uint8_t>{0x05, 0x04, 0x12, 0x34, 0xAB, 0xCD}));

    // Both servers wrote their traces (the session's when its manager was freed, the line's at close)
    // into the user's own directory, and neither shows the new password's bytes.
    const auto dir = runtime / "tracefiles";
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    int dax = 0;
    int pim = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // rfind with position 0 matches only at the start of the name, and the comparison adds 1
        // or 0 to the count.
        dax += name.rfind("Dax ", 0) == 0;
        pim += name.rfind("Pim ", 0) == 0;
        ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
        std::ifstream in(entry.path());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("[**] [**] [**] [**]"), std::string::npos) << name;
        EXPECT_EQ(text.find("[12] [34] [AB] [CD]"), std::string::npos) << name;
        EXPECT_EQ(text.find("BEEF"), std::string::npos) << name;
    }
    EXPECT_EQ(dax, 1);
    EXPECT_EQ(pim, 1);
}

TEST(Session, CallbackHangsUpAndLogsOnAgainAfterTheDelay) {
    SessionRig rig(SimLink::kDialer);
    // The 20 is the callback delay in seconds. The first logon is answered with it, the line is
    // closed, and after the delay it is opened again for a second logon. On a dialer link a finish
    // frame, type 7, comes after the terminate.
    rig.sim.Script({{SimFault::kCallback, 0, rpc::Millis(0), 20, 0}});
    ASSERT_EQ(rig.Send(Record(39, {1})), dax::rcOK);
    ASSERT_TRUE(rig.RunUntil([&] { return rig.events.Count(csProgress, dax::cpCallback) == 1; }));
    const auto calledBack = rig.clock.Now();
    EXPECT_EQ(rig.window.SubTitle(), "Callback delay time: 20 seconds.");
    ASSERT_TRUE(rig.RunToEnd());
    rig.Settle();
    EXPECT_EQ(rig.events.Ends(), 1);
    EXPECT_EQ(rig.events.LastEnd(), std::make_pair(int(csCompleted), 0));
    EXPECT_EQ(Types(rig.sim), (std::vector<std::uint8_t>{2, 2, 4, 7}));
    EXPECT_EQ(rig.events.Count(csProgress, dax::cpOpen), 2);  // the line was opened again
    EXPECT_GE(rig.clock.Now() - calledBack, rpc::Millis(20000));
}

TEST(Session, ReportTransferRepeatsTheRequestWithTheModulesContext) {
    SessionRig rig;
    rig.connect.MaxCardCount = 100;
    std::vector<std::uint8_t> context = {0x14,
                                         0x14};  // 'A' 20, 20 bytes: the context and a record count of 5
    context.insert(context.end(), 16, 0xC5);
    context.insert(context.end(), {0, 0, 0, 5});
    rig.sim.replyTlvs = {context};
    // Three answers carry the context and the fourth is empty, which ends the transfer. So there
    // are four requests, the logon and three data frames, but only three reply events.
    rig.sim.replyDataLimit = 3;
    nlp::TNLPTLV request('B', 17);
    request.AddByte(0);
    nlp::TNLPTLV next('B', 18);
    next.AddByte(0);
    // These zeros only hold the place: each continuation must go out with the 16 bytes of 0xC5
    // taken from the answer before it.
    next.AddBytes(std::vector<std::uint8_t>(16, 0));
    ASSERT_EQ(rig.Send(Concat({request.ToBytes(), next.ToBytes()})), dax::rcOK);
    ASSERT_TRUE(rig.RunToEnd());
    rig.Settle();
    EXPECT_EQ(rig.events.Ends(), 1);
    EXPECT_EQ(rig.events.LastEnd(), std::make_pair(int(csCompleted), 0));
    // The request alone, then the continuation with the module's context until an answer has no data.
    EXPECT_EQ(Types(rig.sim), (std::vector<std::uint8_t>{2, 5, 5, 5, 4}));
    EXPECT_EQ(rig.sim.Frames()[0].application, (std::vector<std::uint8_t>{0x91, 0x00, 0x00}));
    for (int i : {1, 2, 3}) {
        const auto& app = rig.sim.Frames()[i].application;
        ASSERT_EQ(app.size(), 19u);
        EXPECT_EQ(std::vector<std::uint8_t>(app.begin() + 3, app.end()), std::vector<std::uint8_t>(16, 0xC5));
    }
    EXPECT_EQ(rig.events.replies.size(), 3u);
}

TEST(Session, EncryptionMismatchLogsOnAgainInTheClear) {
    SessionRig rig;
    rig.sess.Encrypt = 1;
    rig.dest.WorkingEncrypt = "0123456789ABCDEF";
    // Code 9 makes the session drop encryption and log on again with the same record, so no data
    // frame is needed.
    rig.sim.Script({{SimFault::kNegative, 9}});
    ASSERT_EQ(rig.Send(Record(39, {1, 2, 3})), dax::rcOK);
    ASSERT_TRUE(rig.RunToEnd());
    rig.Settle();
    EXPECT_EQ(rig.events.Ends(), 1);
    EXPECT_EQ(rig.events.LastEnd(), std::make_pair(int(csCompleted), 0));
    ASSERT_EQ(Types(rig.sim), (std::vector<std::uint8_t>{2, 2, 4}));
    const auto& first = rig.sim.Frames()[0].frame;
    const auto& second = rig.sim.Frames()[1].frame;
    // The presentation part starts at byte 29, behind 9 bytes of header, 4 of transport and 16 of
    // session. The first logon has a TLV there, the second only the zero byte of an absent part,
    // and its application data is readable.
    EXPECT_EQ(std::vector<std::uint8_t>(first.begin() + 29, first.begin() + 32),
              (std::vector<std::uint8_t>{0x01, 0x01, 0x10}));
    EXPECT_EQ(second[29], 0x00);
    EXPECT_EQ(rig.sim.Frames()[1].application, (std::vector<std::uint8_t>{0xA7, 0x00, 0x03, 1, 2, 3}));
}

TEST(Session, FailedDialEndsWithTheDialFailure) {
    SessionRig rig(SimLink::kDialer);
    // The modem's name is mapped to the pseudo-terminal, so that dialling really opens a line.
    // TAPIDevice has to be the same name.
    rig.settings.modems["Line Modem"] = rig.pty.slavePath;
    rig.connect.TAPIDevice = "Line Modem";
    rig.connect.PhoneNumber = "5551234";
    // The stand-in speaks frames, not AT commands: the dial is never answered and times out.
    ASSERT_EQ(rig.Send(Record(39, {1})), dax::rcOK);
    ASSERT_TRUE(rig.RunToEnd());
    rig.Settle();
    EXPECT_EQ(rig.events.Ends(), 1);
    EXPECT_EQ(rig.events.Count(dax::csTapiLog, dax::tltapiDialFail), 1);
    EXPECT_EQ(rig.events.LastEnd(), std::make_pair(int(csFailure), int(dax::cfTapiDialFail)));
}

TEST(Session, LineEfficiencyOfAOneMebibyteDownload) {
    SessionRig rig;
    rig.connect.MaxMsgLen = 4000;
    // The fixed seed gives the same bytes on every run, so the measured ratio can be compared
    // between runs.
    std::mt19937 random(7);
    std::vector<std::uint8_t> data = Record(1, {});
    nlp::TNLPTLV header('A', 4);
    // After the leading 0 the four bytes give 0x00100000 = 1048576, the value of total below.
    header.AddBytes(std::vector<std::uint8_t>{0, 0, 0x10, 0, 0});
    data = header.ToBytes();
    std::size_t payload = 0;
    const std::size_t total = 1 << 20;
    while (payload < total) {
        // With its leading byte a chunk's value is at most 60001 bytes, below the 65535 that form
        // 'D' can hold. The mebibyte becomes 17 chunks of 60000 and a last one of 28576.
        const std::size_t n = std::min<std::size_t>(60000, total - payload);
        nlp::TNLPTLV chunk('D', 5);
        chunk.AddByte(0);
        for (std::size_t i = 0; i < n; ++i) chunk.AddByte(static_cast<std::uint8_t>(random()));
        const auto bytes = chunk.ToBytes();
        data.insert(data.end(), bytes.begin(), bytes.end());
        payload += n;
    }
    ASSERT_EQ(rig.Send(data), dax::rcOK);
    ASSERT_TRUE(rig.RunToEnd());
    EXPECT_EQ(rig.events.LastEnd(), std::make_pair(int(csCompleted), 0));
    // Both directions count, so the panel's answers and any repeated frames lower the ratio as
    // well.
    const double wire = static_cast<double>(rig.sim.WireBytesIn() + rig.sim.WireBytesOut());
    const double efficiency = static_cast<double>(payload) / wire;
    const double seconds = wire * 11 / 9600;  // 8 data bits, a start bit and two stop bits per byte
    std::printf(
        "line efficiency: %zu payload bytes / %.0f wire bytes = %.2f %%; %.0f s at 9600 baud; %zu frames\n",
        payload, wire, efficiency * 100, seconds, rig.sim.Frames().size());
    // At 0.90 the whole session may put about 1165084 bytes on the line, which is some 1335 s at
    // 9600 baud.
    EXPECT_GE(efficiency, 0.90);
}
