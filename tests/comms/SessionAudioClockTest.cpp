// An audio unit's session (its start-message question, its WAVs converted through the audio kit before
// they are counted) and the CPU clock check at the end of a session; and the share of the line a CPU
// image's data takes.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>

#include "comms/SessionFixture.h"
#include "comms/clock/TimeDateSync.h"
#include "comms/session/VoiceConversion.h"
#include "core/Preferences.h"
#include "core/ProjectData.h"

namespace qor::comms::test {
namespace {

namespace fsys = std::filesystem;
using qor::test::XcpFault;

constexpr double kPi = 3.14159265358979323846;

// A mono 16-bit WAV of a 300 Hz tone.
void WriteTone(const fsys::path& file, double seconds) {
    fsys::create_directories(file.parent_path());
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    std::vector<float> data(static_cast<std::size_t>(8000 * seconds));
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<float>(0.5 * std::sin(2 * kPi * 300 * static_cast<double>(i) / 8000));
    sf_writef_float(f, data.data(), static_cast<sf_count_t>(data.size()));
    sf_close(f);
}

// A headerless G.721 stream (earlier sample in the low half) decoded through a Sun audio header.
std::vector<float> DecodeG721(const std::vector<std::uint8_t>& stream, const fsys::path& scratch) {
    std::vector<std::uint8_t> au = {'.', 's', 'n', 'd'};
    for (std::uint32_t v : {24u, static_cast<std::uint32_t>(stream.size()), 23u, 8000u, 1u})
        for (int i = 3; i >= 0; --i) au.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    au.insert(au.end(), stream.begin(), stream.end());
    std::ofstream(scratch, std::ios::binary)
        .write(reinterpret_cast<const char*>(au.data()), static_cast<std::streamsize>(au.size()));
    SF_INFO info{};
    SNDFILE* f = sf_open(scratch.c_str(), SFM_READ, &info);
    if (!f) return {};
    std::vector<float> samples(static_cast<std::size_t>(info.frames));
    sf_readf_float(f, samples.data(), info.frames);
    sf_close(f);
    return samples;
}

class SessionAudioTest : public SessionFixture {
  protected:
    SessionAudioTest() { Mark("\"Slot Position\" = 3"); }
    void InstallKit() {
        fsys::create_directories(Inst().Root() / "BIN");
        fsys::copy_file(QOR_AWHIL_LIBRARY, Inst().Root() / "BIN" / kAudioKitLibrary,
                        fsys::copy_options::overwrite_existing);
    }
    static void Pending(int number, const std::string& fileName) {
        Exec("TAV_WORK", "update \"SOUNDMSG.DB\" set \"Convert WAV\" = 0, \"FileName\" = '" + fileName +
                             "' where \"MSG Number\" = " + std::to_string(number));
    }
    static std::vector<std::uint8_t> Stored(int number) {
        db::Query q("TAV_WORK", "select \"Sound ADPCM\" from \"SOUNDMSG.DB\" where \"MSG Number\" = " +
                                    std::to_string(number));
        q.Open();
        return q.Fields(0).AsBytes();
    }
    static std::int64_t Field(int number, const std::string& field) {
        return Count("TAV_WORK", "select \"" + field + "\" from \"SOUNDMSG.DB\" where \"MSG Number\" = " +
                                     std::to_string(number));
    }
};

TEST_F(SessionAudioTest, TheUnitsStartMessageIsAskedAboutWithBothAnswers) {
    struct Case {
        int answer;
        std::deque<std::uint16_t> starts;  // the start message of each download reply
        char kind;                         // the download kind of the request sent again
        std::size_t messagesSent;
    } cases[] = {{0, {2, 0}, '1', 2}, {1, {2, 2}, '2', 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        Mark("\"Slot Position\" = 3");
        panel.startMessages = c.starts;
        const std::size_t base = panel.Requests().size(), downloads = panel.Downloads().size();
        int asked = -1;
        prompt.ExpectModal("TdlgCFHeb", [&asked, &c](ui::IModalForm& f) {
            auto& r = dynamic_cast<HebRequest&>(f);
            asked = r.startMessage;
            r.choice = c.answer;
            return ui::ModalResult::OK;
        });
        Prepare();
        ASSERT_TRUE(StartAndFinish());
        prompt.VerifyDone();
        EXPECT_EQ(asked, 2);
        std::vector<std::vector<std::uint8_t>> requests;
        for (std::size_t i = base; i < panel.Requests().size(); ++i)
            if (panel.Requests()[i][0] == 'D') requests.push_back(panel.Requests()[i]);
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1][31], c.kind);
        // From message 2 on, the request counts one message and its size.
        const std::uint32_t size = c.answer == 1 ? 600 : 900;
        EXPECT_EQ(requests[1][20], size & 0xFF);
        EXPECT_EQ(requests[1][26], c.messagesSent);
        EXPECT_EQ(panel.Downloads().size() - downloads, c.messagesSent);
        EXPECT_EQ(Task(3, 1), std::make_pair(kResultSuccess, 0));
        EXPECT_EQ(session->View().totalGauge, 100);
    }
}

TEST_F(SessionAudioTest, PendingWavsAreConvertedThroughTheKitBeforeTheyAreCounted) {
    InstallKit();
    const fsys::path sound = Inst().Work() / "SOUND";
    WriteTone(sound / "tone.WAV", 0.25);
    WriteFile(sound / "empty.WAV", std::vector<std::uint8_t>(44, 0));  // a header without samples
    Pending(1, "tone");
    Pending(2, "empty");
    Prepare();
    prompt.VerifyDone();
    // The header alone is left waiting; the tone is converted, its nibbles turned for the module.
    EXPECT_EQ(Field(2, "Convert WAV"), 0);
    EXPECT_EQ(Field(1, "Convert WAV"), 1);
    EXPECT_EQ(Field(1, "Size WAV"), static_cast<std::int64_t>(fsys::file_size(sound / "tone.WAV")));
    std::vector<std::uint8_t> adpcm = Stored(1);
    ASSERT_EQ(Field(1, "Size ADPCM"), static_cast<std::int64_t>(adpcm.size()));
    ASSERT_GE(adpcm.size(), 1000u);
    EXPECT_EQ(session->WorkList()[0].ModuleSize, adpcm.size() + 600);  // message 2 keeps its old data
    // Turned back, libsndfile's G.721 decoder gives the tone again.
    for (auto& b : adpcm) b = SwapNibbles(b);
    const auto decoded = DecodeG721(adpcm, docs.Path() / "back.au");
    ASSERT_GE(decoded.size(), 2000u);
    double signal = 0, noise = 0;
    for (std::size_t i = 200; i < 2000; ++i) {
        const double source = 0.5 * std::sin(2 * kPi * 300 * static_cast<double>(i) / 8000);
        signal += source * source;
        noise += (decoded[i] - source) * (decoded[i] - source);
    }
    EXPECT_GT(10 * std::log10(signal / noise), 20.0);
    EXPECT_EQ(SwapNibbles(0x1F), 0xF1);
    ASSERT_TRUE(StartAndFinish());
    EXPECT_EQ(panel.Downloads()[0].data, Stored(1));
}

TEST_F(SessionAudioTest, AKitThatCannotBeUsedOrAFileNameThatIsNoNameStopsNothingElse) {
    WriteTone(Inst().Work() / "SOUND" / "tone.WAV", 0.1);
    Pending(1, "tone");
    // No kit, then a library without the conversion entry: said, nothing converted, the rows as they are.
    for (bool library : {false, true}) {
        SCOPED_TRACE(library);
        if (library) {
            fsys::create_directories(Inst().Root() / "BIN");
            fsys::copy_file(QOR_AWHIL_LIBRARY, Inst().Root() / "BIN" / "real.so",
                            fsys::copy_options::overwrite_existing);
            // Any other shared library stands for a kit without the entry.
            fsys::copy_file(QOR_NOT_A_KIT_LIBRARY, Inst().Root() / "BIN" / kAudioKitLibrary,
                            fsys::copy_options::overwrite_existing);
        }
        // A kit that is not installed is named; a library that is no kit says what it lacks.
        if (library)
            prompt.ExpectMessageContaining("Unable to Load DLL\r\n").Kind(ui::MsgKind::Information);
        else
            prompt
                .ExpectMessage("Unable to Load DLL\r\nThe file " +
                               (Inst().Root() / "BIN" / kAudioKitLibrary).string() + " is not installed.")
                .Kind(ui::MsgKind::Information);
        Prepare();
        prompt.VerifyDone();
        EXPECT_EQ(Field(1, "Convert WAV"), 0);
        EXPECT_EQ(session->WorkList().size(), 1u);
    }
    // A name that would leave the sound folder fails its message, and the download is refused.
    InstallKit();
    WriteTone(Inst().Work() / "x.WAV", 0.1);
    Pending(1, "../x");
    prompt
        .ExpectMessage("Error converting '../x' to ADPCM format.\r\nThe file name is not a plain file name.")
        .Kind(ui::MsgKind::Error);
    prompt
        .ExpectMessage(
            "A problem has occured while converting WAV data into ADPCM format for a Q-HEB Database.  The "
            "download cannot be performed.")
        .Kind(ui::MsgKind::Error);
    Prepare();
    prompt.VerifyDone();
    EXPECT_TRUE(session->WorkList().empty());
    EXPECT_EQ(Field(1, "Convert WAV"), 0);
    EXPECT_EQ(Field(1, "Size ADPCM"), 0);
}

class SessionClockTest : public SessionFixture {
  protected:
    SessionClockTest() {
        Mark("\"Slot Position\" = 1 and \"Data Type\" = 1", 2);  // a version request of the CPU
        auto& p = core::ProjectData();
        p.PostCommTimeCheck = true;
        p.IgnoreTimeDifference = 10;
        p.TimeZoneBias = 60;
        p.TimeZoneName = "Europe/Lisbon";
    }
    // The CPU's clock `offset` seconds from the PC's, in the CPU's own zone.
    void CpuClock(std::int64_t offset) {
        panel.panelTime = static_cast<std::uint32_t>(now - std::abs(pcBias) * 60 + 60 * 60 + offset);
    }
    std::size_t TimeRequests(std::uint8_t kind) const {
        std::size_t n = 0;
        for (const auto& r : panel.Requests()) n += r.size() >= 2 && r[0] == 'T' && r[1] == kind;
        return n;
    }
};

TEST_F(SessionClockTest, ADifferenceUpToTheToleranceIsInSynchWhateverTheSignOfThePcBias) {
    struct Case {
        int pcBias;
        std::int64_t offset;
        bool asked;
    } cases[] = {{60, 10, false}, {-60, -10, false}, {60, 11, true}, {-60, 11, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pcBias * 100 + c.offset);
        Mark("\"Slot Position\" = 1 and \"Data Type\" = 1", 2);
        pcBias = c.pcBias;
        CpuClock(c.offset);
        core::ProjectData().TimeDifferenceFound = false;
        const std::size_t sets = TimeRequests(1);
        if (c.asked) prompt.ExpectModal("TfmTimeDateSync", ui::ModalResult::Cancel);
        Prepare();
        ASSERT_TRUE(StartAndFinish());
        prompt.VerifyDone();
        EXPECT_TRUE(core::ProjectData().TimeDifferenceFound);
        EXPECT_EQ(TimeRequests(1), sets);  // nothing was set
        EXPECT_EQ(session->View().status, "Communication completed. Select Close to leave form.");
        EXPECT_EQ(RequestCodes().back(), 'M');
    }
}

TEST_F(SessionClockTest, SynchronizeSendsThePcTimeShiftedByTheZonesDifference) {
    pcBias = 0;
    CpuClock(3600);
    std::string outOfSynch, bias;
    prompt.ExpectModal("TfmTimeDateSync", [&](ui::IModalForm& f) {
        auto& form = dynamic_cast<TfmTimeDateSyncLogic&>(f);
        outOfSynch = form.OutOfSynchLabel;
        bias = form.BiasLabel;
        form.Synchronize();
        return ui::ModalResult::OK;
    });
    Prepare();
    ASSERT_TRUE(StartAndFinish());
    prompt.VerifyDone();
    EXPECT_EQ(bias, "01:00 (HH:MM)");
    EXPECT_EQ(outOfSynch, "01 Hour ");
    std::vector<std::uint8_t> sent;
    for (const auto& r : panel.Requests())
        if (r.size() == 6 && r[0] == 'T' && r[1] == 1) sent = r;
    const std::uint32_t expected = static_cast<std::uint32_t>(now + 60 * 60);
    EXPECT_EQ(sent, (std::vector<std::uint8_t>{'T', 1, static_cast<std::uint8_t>(expected >> 24),
                                               static_cast<std::uint8_t>(expected >> 16),
                                               static_cast<std::uint8_t>(expected >> 8),
                                               static_cast<std::uint8_t>(expected)}));
    EXPECT_EQ(session->View().status, "Communication completed. Select Close to leave form.");
}

TEST_F(SessionClockTest, ACpuWithoutATimeAnswerOrAFailedAutobaudEndsTheCheck) {
    // The CPU answers everything but the time: after three tries the check gives up.
    // K A C B M, then the check's connect, and silence to the time request and its three resends.
    panel.Script({{},
                  {},
                  {},
                  {},
                  {},
                  {},
                  {XcpFault::kSilence},
                  {XcpFault::kSilence},
                  {XcpFault::kSilence},
                  {XcpFault::kSilence}});
    Prepare();
    ASSERT_TRUE(StartAndFinish());
    EXPECT_EQ(session->View().status,
              "Current Q-CPU App Code does not support Time Sync Command.  Select Close to leave form.");
    EXPECT_EQ(TimeRequests(0), 4u);
    EXPECT_TRUE(session->View().closeEnabled);

    // The CPU no longer answers the autobaud of the check: the check ends, and the window can close.
    Mark("\"Slot Position\" = 1 and \"Data Type\" = 1", 2);
    panel.Script({});
    Prepare();
    session->btbnStartClick();
    ASSERT_TRUE(Run([&] { return session->View().status == "Preparing for Time Synchronization"; }));
    panel.answerAutobaud = false;
    prompt.ExpectMessage("No response from module.", ui::ModalResult::Abort);
    ASSERT_TRUE(Run([&] { return session->View().closeEnabled && !session->Busy() && session->Finished(); },
                    rpc::Millis(5)));
    prompt.VerifyDone();
    EXPECT_EQ(session->View().status, "Communication completed. Select Close to leave form.");
    EXPECT_TRUE(HistoryHas("Unable to initialize communications port."));
    EXPECT_TRUE(session->View().closeEnabled);
    EXPECT_FALSE(session->View().cancelEnabled);
}

TEST_F(SessionClockTest, ACpuDownloadedInTheSessionIsGivenFortySecondsToReboot) {
    Mark("\"Slot Position\" = 1 and \"Data Type\" = 1");
    CpuClock(0);
    Prepare();
    session->btbnStartClick();
    ASSERT_TRUE(Run([&] { return CountRequests('M') == 1; }));
    const auto finished = clock.Now();
    const std::size_t before = panel.Requests().size();
    ASSERT_TRUE(Run([&] { return panel.Requests().size() > before; }, rpc::Millis(5)));
    // The 3-second pause after the finish, then the 40 seconds of the reboot.
    EXPECT_GE(clock.Now() - finished, rpc::Millis(43000));
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(session->View().status, "Communication completed. Select Close to leave form.");
}

TEST_F(SessionClockTest, TheDateTimeProgramRunsWithoutAShellThenTheCpuTimeIsAskedAgain) {
    Prepare();
    ASSERT_TRUE(session->Link()->IsOpen());
    struct Case {
        const char* program;
        const char* message;  // none when the program starts
    } cases[] = {{"", "set outside this program"},
                 {"/bin/true", nullptr},
                 {"/no/such/program", "could not be started"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        core::TPreference().SetPreference("DateTimeProgram", c.program);
        core::TPreference().SetPreference("DateTimeArguments", "--a b");
        if (c.message) prompt.ExpectMessageContaining(c.message);
        TfmTimeDateSyncLogic form(*session);
        const std::size_t before = CountRequests('T');
        bool done = false;
        form.AdjustDateTime([&done] { done = true; });
        ASSERT_TRUE(Run([&] { return done && CountRequests('T') > before; }));
        prompt.VerifyDone();
        EXPECT_FALSE(form.AppletRunning);
        EXPECT_TRUE(form.Adjusted);
        EXPECT_EQ(panel.Requests().back(), (std::vector<std::uint8_t>{'T', 0, 0, 0, 0, 0}));
    }
}

TEST(ClockTexts, OutOfSynchBiasAndZonePrefixes) {
    constexpr std::int64_t kJan15 = 1736899200;  // 2025-01-15 00:00:00
    EXPECT_EQ(OutOfSynchText(kJan15 + 61, kJan15), "01 Minute 01 Second ");
    EXPECT_EQ(OutOfSynchText(kJan15, kJan15 + 125), "02 Minutes 05 Seconds ");
    EXPECT_EQ(OutOfSynchText(kJan15, kJan15), "");
    // On the calendar: 2025-01-15 to 2026-02-20 01:00 is a year, a month, five days and an hour; 364 days
    // short of a year are eleven months and some days, never twelve months.
    EXPECT_EQ(OutOfSynchText(kJan15, kJan15 + 401 * 86400 + 3600), "01 Year 01 Month 05 Days 01 Hour ");
    EXPECT_EQ(OutOfSynchText(kJan15 + 364 * 86400, kJan15), "11 Months 30 Days ");
    // 31 January and a month is the last day of February.
    EXPECT_EQ(OutOfSynchText(kJan15 + 16 * 86400, kJan15 + 44 * 86400), "01 Month ");
    // A clock that was never set reads 1970: it says so, not "56 Years".
    EXPECT_EQ(OutOfSynchText(0, kJan15), "Never set (it reads 1970-01-01 00:00:00)");
    EXPECT_EQ(BiasText(0), "00:00 (HH:MM)");
    EXPECT_EQ(BiasText(-330), "-05:-30 (HH:MM)");
    EXPECT_EQ(EscapeAmpersand("A&B&C"), "A&&B&C");
    TfmSelectTimeZoneLogic zones({{"Etc/UTC", "(UTC+00:00) Etc/UTC", 0},
                                  {"Asia/Kolkata", "(UTC+05:30) Asia/Kolkata", -330},
                                  {"America/New_York", "(UTC-05:00) America/New York", 300}},
                                 "Asia/Kolkata");
    EXPECT_EQ(zones.Items(), (std::vector<std::string>{"(PC)Etc/UTC", "(PC-05:-30)Asia/Kolkata",
                                                       "(PC+05:00)America/New York"}));
    EXPECT_EQ(zones.ItemIndex(), 1);
    EXPECT_EQ(zones.ZoneName, "Asia/Kolkata");
    zones.SetMode(0);
    EXPECT_EQ(zones.Items()[2], "(UTC-05:00) America/New York");
    zones.Select(2);
    EXPECT_EQ(zones.Difference, 300);
}

class SessionSpeedTest : public SessionFixture {};

TEST_F(SessionSpeedTest, ACpuImageTakesMostOfTheLine) {
    Mark("\"Slot Position\" = 1 and \"Data Type\" = 1");
    std::vector<std::uint8_t> random(1 << 20);
    std::uint32_t x = 2463534242u;
    for (auto& b : random) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    WriteFile(Inst().Work() / "Cab1.bin", random);
    panel.largestParcel = 8000;
    Prepare(true, 38400);
    ASSERT_TRUE(StartAndFinish());
    ASSERT_EQ(panel.Downloads().size(), 1u);
    ASSERT_EQ(panel.Downloads()[0].data, random);
    // Both directions, every byte of every frame, against the image's bytes.
    const double wire = static_cast<double>(panel.WireIn().size() + panel.WireOut().size());
    const double share = static_cast<double>(random.size()) / wire;
    std::printf("CPU image of %zu bytes: %.0f bytes on the line, payload %.2f %%\n", random.size(), wire,
                share * 100);
    EXPECT_GE(share, 0.95);
}

TEST_F(SessionSpeedTest, ManySmallTablesTakeTheFewestExchangesTheProtocolAllows) {
    struct Case {
        const char* name;
        const char* marked;
        double floor;  // the payload's share of the line this mix reaches (measured, rounded down)
    } cases[] = {
        {"the loop controller's tables", "\"Slot Position\" = 5 and \"Data Type\" = 1", 0.82},
        {"the whole small project", "\"Data Type\" in (0, 1)", 0.86},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Exec("TAV_WORK", "update \"ACTVERS.DB\" set \"Action\" = 0, \"Status\" = 0");
        Mark(c.marked);
        const std::size_t wireBefore = panel.WireIn().size() + panel.WireOut().size();
        const std::size_t requestsBefore = panel.Requests().size(),
                          downloadsBefore = panel.Downloads().size();
        Prepare(true, 38400);
        ASSERT_TRUE(StartAndFinish());
        std::size_t payload = 0, entries = 0;
        for (std::size_t i = downloadsBefore; i < panel.Downloads().size(); ++i, ++entries)
            payload += panel.Downloads()[i].data.size();
        const double wire = static_cast<double>(panel.WireIn().size() + panel.WireOut().size() - wireBefore);
        std::map<char, std::size_t> exchanges;
        for (std::size_t i = requestsBefore; i < panel.Requests().size(); ++i)
            ++exchanges[static_cast<char>(panel.Requests()[i].empty() ? '?' : panel.Requests()[i][0])];
        std::printf("%s: %zu files, tables and messages, %zu bytes; %.0f bytes on the line, payload %.2f %%;",
                    c.name, entries, payload, wire, static_cast<double>(payload) * 100 / wire);
        for (const auto& [code, n] : exchanges) std::printf(" %c:%zu", code, n);
        std::printf("\n");
        EXPECT_GE(static_cast<double>(payload) / wire, c.floor);
        // One header and one confirmation per entry, one parcel per entry that fits a parcel: each waits
        // for its reply before the next may go, and none is sent twice.
        std::size_t parcels = 0;
        for (std::size_t i = downloadsBefore; i < panel.Downloads().size(); ++i)
            parcels += (panel.Downloads()[i].data.size() + panel.largestParcel - 1) / panel.largestParcel;
        EXPECT_EQ(exchanges['E'], entries);
        EXPECT_EQ(exchanges['G'], entries);
        EXPECT_EQ(exchanges['F'], parcels);
    }
}

}  // namespace
}  // namespace qor::comms::test
