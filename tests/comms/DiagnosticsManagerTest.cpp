// The diagnostic conversations against the module stand-in as a loop controller, on a manual clock, with
// the project side held in a small in-memory catalogue and a temporary module folder: status and mapping
// requests, the upload into receive files, the settings download, time delays, busy and NACK replies,
// time-outs, mismatching modules, and the failures that must end in a disconnect.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <numeric>

#include "comms/Hex.h"
#include "comms/diagnostics/XcpManager.h"
#include "comms/session/CommSession.h"
#include "comms/session/ModuleKinds.h"
#include "platform/serial/SerialLine.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/TempDir.h"
#include "support/panelsim/XcpPanel.h"

namespace qor::comms::diag {
namespace {

using comms::test::Hex;
using qor::test::XcpFault;
using qor::test::XcpStep;
using namespace std::chrono_literals;

// These tests drive a real TXcpManager over a pseudo-terminal pair against a simulated module, so
// requests and replies cross an actual line while time comes from a manual clock. A test first
// sets the module's answers, the store's rows and the expected dialogs, then starts one operation
// and pumps the event loop until a callback has left its name in `events`. Afterwards it compares
// the requests the panel received with the expected bytes. Store answers the manager's catalogue
// questions from plain fields and records what was asked. Events, sent requests and panel requests
// accumulate within a test, so later stages clear them or work from a saved index.
struct Store : IDiagnosticsStore {
    // The key must match the manager's filter text character for character; a filter without an
    // entry yields no rows, which is how the tests stage a missing table.
    std::map<std::string, std::vector<TBABItem>> rows;  // by filter
    std::vector<std::string> filters;
    std::filesystem::path dir;
    std::string dovType = "Q-BEMR";
    int dovKind = kKindLoop;
    // Returned as the rank whatever the version, so a test that gives it an otherwise unused value
    // can tell a level taken from the store from one the manager fixed itself.
    std::int64_t rank = 1;
    std::vector<Bytes> versions;

    std::vector<TBABItem> SelectTables(const std::string& filter) override {
        // Recorded before the lookup, so filters that find nothing also show up, in the order they
        // were asked.
        filters.push_back(filter);
        auto it = rows.find(filter);
        return it == rows.end() ? std::vector<TBABItem>{} : it->second;
    }
    std::string StoreVersion(int, int, std::span<const std::uint8_t, 21> reply) override {
        // The span only views the reply, so the 21 bytes are copied to outlive the call.
        versions.emplace_back(reply.begin(), reply.end());
        return dovType;
    }
    std::int64_t CabinetVersionRank(int, const std::string&) override { return rank; }
    int KindOfDovType(const std::string&) override { return dovKind; }
    // Code 9 is the one with a text of its own; the refusal tests use it to show that the
    // description reaches the message.
    std::string NackDescription(int code) override { return code == 9 ? "Bad Code" : "UNDEFINED ERROR"; }
    DownloadHeader DownloadHeaderFields(int, int) override {
        DownloadHeader h;
        // These values reappear high byte first in the 'D' request that the settings download test
        // compares, for example 77 as 00 00 00 4D.
        h.version = 0x00021000;
        h.date = 0x00121426;
        h.programNumber = 77;
        h.projectSerial = 5;
        return h;
    }
    std::filesystem::path TransmitFile(int, int, const std::string& t) override { return dir / (t + ".TRN"); }
    std::filesystem::path ReceiveFile(int, int, const std::string& t) override { return dir / (t + ".RCV"); }
};

// Each byte is 7 more than the one before, modulo 256, starting at the seed: seed 1 gives 1, 8, 15
// and so on up to 253 at index 36, then wraps to 4. The sequence repeats after 256 bytes.
Bytes Pattern(std::size_t n, int seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>((i * 7 + static_cast<std::size_t>(seed)) & 0xFF);
    return b;
}

// Binary mode keeps bytes such as 0x0A unchanged. An existing file is truncated, and the temporary
// stream closes at the end of the statement, so the manager can open the file right after the
// call.
void WriteFile(const std::filesystem::path& p, const Bytes& b) {
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A missing file reads as empty, so a test that expects an empty file must check separately that
// it exists.
Bytes ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

class DiagManagerTest : public ::testing::Test {
  protected:
    DiagManagerTest() {
        store.dir = tmp.Path();
        // Type, cabinet and address equal the manager's ControllerKind, Cabinet and ModuleAddress
        // below. The mismatch test changes the panel's side to make the two disagree.
        panel.typeCode = 7;
        panel.cabinet = 1;
        panel.address = 5;
        m.PortText = "Com1";
        m.Baud = 9600;
        m.Cabinet = 1;
        m.ModuleAddress = 5;
        m.Slot = 3;
        m.ControllerKind = 7;
        m.ModuleTypeText = "Q-BEMR";
        // The callbacks only record; each name pushed here is what Saw() and the event comparisons
        // look for.
        m.OnConnected = [this] { events.push_back("connected"); };
        m.OnDisconnected = [this] { events.push_back("disconnected"); };
        m.OnUploadDone = [this] { events.push_back("uploaded"); };
        m.OnDownloadDone = [this] { events.push_back("downloaded"); };
        m.OnStatusData = [this](std::span<const std::uint8_t> d) {
            events.push_back("status");
            // Copied because the span does not own the data it shows.
            status.assign(d.begin(), d.end());
        };
        m.OnMappingProgressData = [this](std::span<const std::uint8_t>) { events.push_back("mapping"); };
        m.StatusText = [this](const std::string& t) { texts.push_back(t); };
        // Taken when the light goes off, so each entry pairs the manual clock's time with the
        // manager's latest request. All the timing checks rest on these pairs.
        m.TxLight = [this](bool on) {
            if (!on) sent.emplace_back(clock.Now(), m.Xcp().LastRequest());
        };
    }
    // Checked at the end of each test, so a failure noted by the scripted prompt counts even in a
    // test that never looks at the prompt.
    ~DiagManagerTest() override { EXPECT_EQ(prompt.Failure(), ""); }

    // Callers assert the result, since the checks that follow make sense only once `done` has come
    // true.
    bool Run(const std::function<bool()>& done) { return loop.RunUntil(done, 30s, 5ms); }
    // Looks at everything since the last clear. A stage that waits for a name already recorded
    // would return at once, so `events` is cleared before an operation is repeated.
    bool Saw(const std::string& e) const {
        return std::find(events.begin(), events.end(), e) != events.end();
    }
    // Reduces every request since the panel was built to its first byte, so 4B 41 43 49 reads K,
    // A, C, I. An empty request becomes 0 to keep the positions equal to those in Requests().
    std::vector<std::uint8_t> Commands() const {
        std::vector<std::uint8_t> c;
        for (const auto& r : panel.Requests()) c.push_back(r.empty() ? 0 : r[0]);
        return c;
    }
    // The time the first request with `command` went out at or after index `from` of `sent`.
    rpc::Millis SentAt(std::uint8_t command, std::size_t from = 0) const {
        for (std::size_t i = from; i < sent.size(); ++i)
            if (sent[i].second[0] == command) return sent[i].first;
        return rpc::Millis(-1);
    }
    // Asks for table 27 and waits for the reply. Clear `events` first when a status came before,
    // or the wait ends immediately. The ASSERT leaves only this helper, not the calling test.
    void Status() {
        panel.uploadTables[27] = Hex("01 08 00 00 00 00 00 00 00");
        m.RequestStatus();
        ASSERT_TRUE(Run([&] { return Saw("status"); }));
    }

    // The declaration order matters: the panel needs the loop and the open line, and the manager
    // needs the loop, the store and the slave path. Destruction runs backwards, so the manager
    // goes before everything it refers to.
    qor::test::TempDir tmp;
    Store store;
    rpc::ManualClock clock;
    rpc::EventLoop loop{&clock};
    serial::PtyPair pty = serial::OpenPtyPair();
    qor::test::XcpPanel panel{loop, pty.master.Get()};
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped{prompt};
    // Port 1 maps to the slave end of the pair, which is where "Com1" leads; the panel sits on the
    // master end.
    TXcpManager m{loop, store, serial::PortMap{{1, pty.slavePath}}};
    std::vector<std::string> events, texts;
    std::vector<std::pair<rpc::Millis, Bytes>> sent;
    Bytes status;
};

TEST_F(DiagManagerTest, AStatusRequestIdentifiesConnectsAsksTheVersionAndReadsTheStatusTable) {
    Status();
    EXPECT_EQ(Commands(), Hex("4B 41 43 49"));
    // The connection request ends with the cabinet 1 and the module address 5 from the fixture.
    // Its second byte is '1' here and '0' for a settings download.
    EXPECT_EQ(panel.Requests()[1], Hex("41 31 37 33 36 34 01 05"));
    // Table 27 is 0x1B, and the last four bytes are the block number, here 0.
    EXPECT_EQ(panel.Requests()[3], Hex("49 00 1B 00 00 00 00"));
    EXPECT_EQ(events, (std::vector<std::string>{"connected", "status"}));
    EXPECT_EQ(status, Hex("01 08 00 00 00 00 00 00 00"));
    EXPECT_TRUE(m.Connected());
    EXPECT_FALSE(m.Busy());
    EXPECT_EQ(m.State(), kIdle);
    EXPECT_EQ(m.Level(), 1);  // version 03.10.00 of a single-loop controller: the cabinet's rank
    ASSERT_EQ(store.versions.size(), 1u);
    EXPECT_EQ(texts.front(), "  Transferring Status Data");
    EXPECT_NE(std::find(texts.begin(), texts.end(), "  Connected"), texts.end());

    // The mapping progress goes over the open connection; a request while busy is ignored.
    panel.uploadTables[29] = Bytes(18, 3);
    m.RequestMappingProgress();
    // Called before the loop has run again, so the mapping request is still outstanding and this
    // one must add nothing to the line.
    m.RequestStatus();
    ASSERT_TRUE(Run([&] { return Saw("mapping"); }));
    EXPECT_EQ(panel.Requests().back(), Hex("49 00 1D 00 00 00 00"));
    // Four requests from the first status and one for the mapping progress: neither a new
    // connection nor the second status.
    EXPECT_EQ(panel.Requests().size(), 5u);

    m.Disconnect();
    // The disconnect is a conversation too: it sends 'B' and reports only later, so the state is
    // checked after the event.
    ASSERT_TRUE(Run([&] { return Saw("disconnected"); }));
    EXPECT_EQ(Commands().back(), 'B');
    EXPECT_FALSE(m.Connected());
    EXPECT_EQ(m.Status(), "  Disconnected");
}

TEST_F(DiagManagerTest, TheLevelFollowsTheModuleVersion) {
    // The version parts are written as hex digits, so 0x59 stands for 59. The cases sit on both
    // sides of the steps at 02.00.00 and 02.60.00, and the last two show that the kind matters as
    // well as the number.
    struct Case {
        std::uint8_t major, minor, build;
        int dovKind;
        std::int32_t level;
    } cases[] = {{0x01, 0x59, 0x99, kKindLoop, 0},      {0x02, 0x00, 0x00, kKindLoop, 1},
                 {0x02, 0x59, 0x99, kKindLoop, 1},      {0x02, 0x60, 0x00, kKindLoop, 4},
                 {0x03, 0x00, 0x00, kKindLoopNewer, 4}, {0x03, 0x00, 0x00, kKindTolk, 2}};
    // None of the fixed levels 0, 1 and 2 is 4, so a level of 4 in the cases can only have come
    // from the store's rank.
    store.rank = 4;
    for (const auto& c : cases) {
        panel.versionReply[2] = c.major;
        panel.versionReply[3] = c.minor;
        panel.versionReply[4] = c.build;
        store.dovKind = c.dovKind;
        events.clear();
        Status();
        EXPECT_EQ(m.Level(), c.level) << int(c.major) << "." << int(c.minor);
        // The version is asked for while connecting, so each case must close the link before the
        // next version reply can take effect.
        m.Disconnect();
        ASSERT_TRUE(Run([&] { return Saw("disconnected"); }));
    }
}

TEST_F(DiagManagerTest, AnUploadStoresEachTableInItsReceiveFileBlockByBlock) {
    const Bytes big = Pattern(1000, 1);
    panel.uploadTables[5] = big;
    panel.uploadTables[6] = {};
    // The 1000 bytes arrive as 256, 256, 256 and 232, and an empty fifth block marks the end of
    // the table.
    panel.uploadParcel = 256;
    store.rows["[Database Type] = 'LPC20' AND [Upload Diagnostic] = 'True'"] = {{5, 1000, "DEVDATE"},
                                                                                {6, 16, "PDASA"}};
    WriteFile(store.dir / "PDASA.RCV", Bytes(16, 0xFF));  // an older upload is replaced
    // With FinalPass set the manager closes the link itself once the upload is done; the test
    // never calls Disconnect.
    m.FinalPass = true;
    m.StartDiagnosticUpload();
    ASSERT_TRUE(Run([&] { return Saw("disconnected"); }));
    // An upload connects without the "connected" event that a status request produces.
    EXPECT_EQ(events, (std::vector<std::string>{"uploaded", "disconnected"}));
    EXPECT_EQ(ReadFile(store.dir / "DEVDATE.RCV"), big);
    // Checked apart from the size, because a table whose very first block is empty must still
    // leave a receive file behind.
    EXPECT_TRUE(std::filesystem::exists(store.dir / "PDASA.RCV"));
    EXPECT_EQ(std::filesystem::file_size(store.dir / "PDASA.RCV"), 0u);
    std::vector<Bytes> uploads;
    for (const auto& r : panel.Requests())
        if (r[0] == 'I') uploads.push_back(r);
    ASSERT_EQ(uploads.size(),
              6u);  // blocks 0 to 4 of the first table (the fifth is empty), block 0 of the next
    // Byte 2 carries the table index and the last byte the block number, which starts at 0 for
    // each table.
    for (std::uint8_t b = 0; b < 5; ++b) EXPECT_EQ(uploads[b], (Bytes{'I', 0, 5, 0, 0, 0, b}));
    EXPECT_EQ(uploads[5], Hex("49 00 06 00 00 00 00"));
}

TEST_F(DiagManagerTest, AnOperationAskedForWhileAStatusReplyIsAwaitedStartsAfterIt) {
    const Bytes table = Pattern(300, 2);
    panel.uploadTables[5] = table;
    store.rows["[Database Type] = 'LPC20' AND [Upload Diagnostic] = 'True'"] = {{5, 300, "DEVDATE"}};
    WriteFile(store.dir / "SETTINGS.TRN", Pattern(40, 4));
    store.rows
        ["[Database Type] = 'LPC20' AND ([Loop Mask] = 1 OR [Loop Mask] = 3) AND [Download Mapping "
         "Enabled] = 'True'"] = {{9, 40, "SETTINGS"}};
    // The form's periodic request is out when the user asks for each operation.
    for (const bool upload : {true, false}) {
        events.clear();
        Status();
        // Taken before the second status request, so this index is that request and the next one
        // belongs to the operation.
        const std::size_t before = panel.Requests().size();
        m.RequestStatus();
        ASSERT_TRUE(m.Busy());
        if (upload)
            m.StartDiagnosticUpload();
        else
            m.StartSettingsDownload();
        // The download is followed from the panel's side: it counts as finished once a checksum
        // has arrived there. The sum of this table is 4596, so it cannot be mistaken for the
        // initial zero.
        ASSERT_TRUE(Run([&] {
            return upload ? Saw("uploaded") : !panel.Downloads().empty() && panel.Downloads()[0].confirmedSum;
        })) << upload;
        ASSERT_FALSE(events.empty());
        // For the download the last event is the reply to the pending status request, which shows
        // that the reply was still delivered as a status.
        EXPECT_EQ(events.back(), upload ? "uploaded" : "status");
        ASSERT_GT(panel.Requests().size(), before + 1);
        EXPECT_EQ(panel.Requests()[before], Hex("49 00 1B 00 00 00 00"));  // the status request, once
        EXPECT_NE(panel.Requests()[before + 1], Hex("49 00 1B 00 00 00 00")) << upload;
        m.Disconnect();
        ASSERT_TRUE(Run([&] { return Saw("disconnected"); }));
    }
    // The status reply was not taken for the table's first block.
    EXPECT_EQ(ReadFile(store.dir / "DEVDATE.RCV"), table);
    ASSERT_EQ(panel.Downloads().size(), 1u);
    EXPECT_EQ(panel.Downloads()[0].data, Pattern(40, 4));
}

TEST_F(DiagManagerTest, AnUploadWithNoTableOrAnOversizedTableEndsWithAMessageAndADisconnect) {
    // The store has no rows yet, so the filter finds nothing. The closing 'B' shows that the link
    // had already been opened by then.
    prompt.ExpectMessage("The loop controller has no diagnostic table to upload.").Kind(ui::MsgKind::Warning);
    m.StartDiagnosticUpload();
    ASSERT_TRUE(Run([&] { return Saw("disconnected"); }));
    EXPECT_EQ(Commands().back(), 'B');
    EXPECT_FALSE(m.Busy());

    events.clear();
    // One byte over the limit. At 4000 bytes a block, blocks 0 to 15 bring 64000 bytes and block
    // 16 the remaining 1541, so the limit is passed only in the last block.
    panel.uploadTables[5] = Bytes(65541, 1);
    panel.uploadParcel = 4000;
    // The row promises just 100 bytes: the limit is held against what actually arrives, not
    // against the catalogue's size.
    store.rows["[Database Type] = 'LPC20' AND [Upload Diagnostic] = 'True'"] = {{5, 100, "HUGE"}};
    prompt.ExpectMessage("The loop controller sent more than 65540 bytes for the table HUGE.");
    m.StartDiagnosticUpload();
    ASSERT_TRUE(Run([&] { return Saw("disconnected"); }));
    // The blocks received before the refusal must not remain as a partial file.
    EXPECT_FALSE(std::filesystem::exists(store.dir / "HUGE.RCV"));
    prompt.VerifyDone();
}

TEST_F(DiagManagerTest, ASettingsDownloadSendsEachTableInBodiesOfTheParcelSize) {
    const Bytes table = Pattern(1000, 3);
    WriteFile(store.dir / "SETTINGS.TRN", table);
    const std::string t = "[Database Type] = 'LPC20'";
    // A file of both loops is selected by each loop's filter: it is sent once.
    for (const char* loop : {"1", "2"})
        store.rows[t + " AND ([Loop Mask] = " + loop +
                   " OR [Loop Mask] = 3) AND [Download Mapping Enabled] = 'True'"] = {{9, 1000, "SETTINGS"}};
    // The module's limit sets the cut: 1000 bytes go out as three bodies of 256 and one of 232.
    panel.largestParcel = 256;
    m.FinalPass = true;
    m.StartSettingsDownload();
    ASSERT_TRUE(Run([&] { return Saw("disconnected"); }));
    EXPECT_EQ(events, (std::vector<std::string>{"downloaded", "disconnected"}));
    // K, A and C open the link, D and E announce, four F carry the bodies, G confirms and B
    // closes.
    EXPECT_EQ(Commands(), Hex("4B 41 43 44 45 46 46 46 46 47 42"));
    EXPECT_EQ(panel.Requests()[1][1], '0');  // a table download's connection
    // Both loops' filters are asked, in this order, although the shared file is sent once.
    EXPECT_EQ(store.filters,
              (std::vector<std::string>{
                  t + " AND ([Loop Mask] = 1 OR [Loop Mask] = 3) AND [Download Mapping Enabled] = 'True'",
                  t + " AND ([Loop Mask] = 2 OR [Loop Mask] = 3) AND [Download Mapping Enabled] = 'True'"}));
    // The fields are high byte first: the store's version, date, program number 77 (4D) and
    // project serial 5, then the length 1000 as 00 00 03 E8.
    EXPECT_EQ(panel.Requests()[3], Hex("44 00 02 10 00 00 12 14 26 00 00 00 4D 00 00 00 05 00 00 03 E8 00 00 "
                                       "00 00 00 01 37 33 36 34 31 07 30"));
    ASSERT_EQ(panel.Downloads().size(), 1u);
    const auto& d = panel.Downloads()[0];
    EXPECT_EQ(d.index, 9);
    EXPECT_EQ(d.announced, 1000u);
    EXPECT_EQ(d.parcels, (std::vector<std::uint16_t>{256, 256, 256, 232}));
    EXPECT_EQ(d.data, table);
    // Body numbers start at 0, so the last of four is 3.
    EXPECT_EQ(d.confirmedParcel, 3u);
    // The checksum is the plain byte sum cut to 16 bits. This table adds up to 126444, which
    // leaves 60908.
    EXPECT_EQ(d.confirmedSum, static_cast<std::uint16_t>(std::accumulate(table.begin(), table.end(), 0u)));
    std::vector<std::uint32_t> blocks;
    for (const auto& r : panel.Requests())
        if (r[0] == 'F')
            blocks.push_back(static_cast<std::uint32_t>(r[3] << 24 | r[4] << 16 | r[5] << 8 | r[6]));
    EXPECT_EQ(blocks, (std::vector<std::uint32_t>{0, 1, 2, 3}));
}

TEST_F(DiagManagerTest, DisabledMappingAtTheFirstLevelZeroesTheMappingFiles) {
    panel.versionReply[2] = 0x01;  // version 01.10.00: level 0
    WriteFile(store.dir / "CNFGMAP.TRN", Bytes(300, 0x55));
    WriteFile(store.dir / "EOLDA.TRN", Bytes(40, 0x66));
    WriteFile(store.dir / "PURGE.TRN", Bytes(10, 0));
    const std::string t = "[Database Type] = 'LPC10'";
    // The purge filter is the only one given a row. The filter for disabled mapping finds nothing,
    // which is no error as long as another table is left to send.
    store.rows[t + " AND ([Download Purge] = 'True' OR [Purge Zero] = 'True')"] = {{30, 10, "PURGE"}};
    m.Loop1Purge = true;
    m.Loop1Mapping = 1;
    m.FinalPass = true;
    m.StartSettingsDownload();
    ASSERT_TRUE(Run([&] { return Saw("disconnected"); }));
    EXPECT_EQ(store.filters,
              (std::vector<std::string>{t + " AND ([Download Purge] = 'True' OR [Purge Zero] = 'True')",
                                        t + " AND [Download Mapping Disabled] = 'True'"}));
    // The content is zeroed but the length stays: 300 bytes remain 300 bytes.
    EXPECT_EQ(ReadFile(store.dir / "CNFGMAP.TRN"), Bytes(300, 0));
    EXPECT_EQ(ReadFile(store.dir / "EOLDA.TRN"), Bytes(40, 0));
    // Only PURGE goes out; the zeroed files have no catalogue row in this test and are changed on
    // disk alone.
    ASSERT_EQ(panel.Downloads().size(), 1u);
    EXPECT_EQ(panel.Downloads()[0].index, 30);
}

TEST_F(DiagManagerTest, ADownloadThatCannotBeBuiltEndsWithAMessageAndADisconnect) {
    const std::string t = "[Database Type] = 'LPC20'";
    const std::string loop1 =
        t + " AND ([Loop Mask] = 1 OR [Loop Mask] = 3) AND [Download Mapping Enabled] = 'True'";
    // No case writes a file. BIG is still refused for its size, so the size is taken from the row
    // and checked before the file is looked for.
    struct Case {
        const char* name;
        std::vector<TBABItem> rows;
        std::string message;
    } cases[] = {
        {"no table", {}, "There is no settings table to send to the loop controller."},
        {"oversized table",
         {{9, 65541, "BIG"}},
         "The table BIG is larger than 65540 bytes and cannot be sent."},
        {"missing file",
         {{9, 10, "GONE"}},
         "The table file " + (store.dir / "GONE.TRN").string() +
             " is missing or not 10 bytes long: build the loop controller's tables again."},
    };
    for (const auto& c : cases) {
        events.clear();
        store.rows[loop1] = c.rows;
        prompt.ExpectMessage(c.message).Kind(ui::MsgKind::Warning);
        m.FinalPass = true;
        m.StartSettingsDownload();
        ASSERT_TRUE(Run([&] { return Saw("disconnected"); })) << c.name;
        // The tables are examined after the link is open, so a refusal has to close it again with
        // 'B'.
        EXPECT_EQ(Commands().back(), 'B') << c.name;
        EXPECT_FALSE(Saw("downloaded")) << c.name;
        EXPECT_FALSE(m.Busy()) << c.name;
    }
    prompt.VerifyDone();
}

TEST_F(DiagManagerTest, TimeDelaysAreConfirmedAndWaitedOutLongOnesForTwentyFiveSeconds) {
    // A delay of 120 s is waited out in full, while 200 s is cut to 25 s.
    struct Case {
        std::uint16_t delay;
        rpc::Millis wait;
    } cases[] = {{200, 25s}, {120, 120s}, {3, 3s}};
    for (const auto& c : cases) {
        events.clear();
        // SentAt searches from the start, so the requests of the previous case have to go first.
        sent.clear();
        panel.delaySeconds = c.delay;
        Status();
        const auto confirm =
            std::find_if(sent.begin(), sent.end(), [](auto& s) { return s.second[0] == 0x40; });
        ASSERT_NE(confirm, sent.end());
        // The confirmation repeats the module's delay unshortened, high byte first: 200 is 00 C8
        // even though only 25 s are waited.
        EXPECT_EQ(confirm->second,
                  (Bytes{0x40, static_cast<std::uint8_t>(c.delay >> 8), static_cast<std::uint8_t>(c.delay)}));
        const auto version = SentAt('C');
        // The wait starts when the module confirms the delay, a moment after the confirmation went out.
        EXPECT_EQ(version - confirm->first, c.wait) << c.delay;
        m.Disconnect();
        ASSERT_TRUE(Run([&] { return Saw("disconnected"); }));
    }
    panel.delaySeconds = 0;
    // A body reply's delay is not clamped when it arrives, but the wait is still 25 s.
    WriteFile(store.dir / "SETTINGS.TRN", Bytes(10, 1));
    store.rows
        ["[Database Type] = 'LPC20' AND ([Loop Mask] = 1 OR [Loop Mask] = 3) AND [Download Mapping Enabled] "
         "= "
         "'True'"] = {{9, 10, "SETTINGS"}};
    events.clear();
    sent.clear();
    const std::size_t before = panel.Requests().size();
    std::vector<XcpStep> steps(5);  // K A C D E answered plainly
    // The sixth step replaces the answer to the first 'F' with a ready-made frame whose last two
    // bytes, 00 C8, ask for 200 s.
    steps.push_back({XcpFault::kRaw, 0, 0, {}, serial::EncodeLineFrame(Hex("66 00 00 00 00 00 C8"))});
    panel.Script(steps);
    m.FinalPass = true;
    m.StartSettingsDownload();
    ASSERT_TRUE(Run([&] { return Saw("disconnected"); }));
    // Requests 0 to 5 are K, A, C, D, E and F, so the confirmation of the delay is number 6.
    EXPECT_EQ(panel.Requests()[before + 6], Hex("40 00 C8"));
    EXPECT_EQ(SentAt('G') - SentAt(0x40), 25s);
}

TEST_F(DiagManagerTest, ABusyReplyWaitsAndSendsTheDelayedRequestAgain) {
    // The three empty steps let K, A and C be answered normally, so the wait falls on the fourth
    // request.
    panel.Script({{}, {}, {}, {XcpFault::kWait, 0, 4}});  // the status upload is put off for 4 s
    Status();
    EXPECT_EQ(Commands(), Hex("4B 41 43 49 40 49"));
    // The repeated request must be byte for byte the one that was put off.
    EXPECT_EQ(panel.Requests()[5], panel.Requests()[3]);
    // The search starts at index 4 to pass over the first 'I' at index 3.
    EXPECT_EQ(SentAt('I', 4) - SentAt(0x40), 4s);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "  System is busy. Waiting"), texts.end());
}

TEST_F(DiagManagerTest, FourNacksReconnectSilentlyAndTheFifthAsks) {
    // The first step leaves the autobaud alone; the five refusals then meet the five connection
    // requests.
    std::vector<XcpStep> steps{{}};
    for (int i = 0; i < 5; ++i) steps.push_back({XcpFault::kNack, 9});
    panel.Script(steps);
    prompt
        .ExpectMessage("The Connect command was not acknowledged.\r\nWith the following error: Bad Code",
                       ui::ModalResult::Abort)
        .Buttons(ui::MsgButton::Abort | ui::MsgButton::Retry);
    m.RequestStatus();
    ASSERT_TRUE(Run([&] { return Saw("disconnected"); }));
    // Five A and one message: the first four refusals are retried without asking, and Abort on the
    // fifth closes the link.
    EXPECT_EQ(Commands(), Hex("4B 41 41 41 41 41 42"));
    prompt.VerifyDone();
}

// A refused who-are-you on the direct line connects at once, without a question; refusals of the
// connection count on from the module's last autobaud answer, so after the fifth each one asks again.
TEST_F(DiagManagerTest, ARefusedWhoAreYouConnectsAtOnceAndRefusalsKeepTheirCount) {
    panel.Script({{XcpFault::kNack, 2}});
    panel.uploadTables[27] = Bytes(9, 0);
    m.RequestStatus();
    ASSERT_TRUE(Run([&] { return Saw("status"); }));
    EXPECT_EQ(Commands(), Hex("4B 41 43 49"));
    prompt.VerifyDone();
    m.Disconnect();
    ASSERT_TRUE(Run([&] { return Saw("disconnected"); }));

    events.clear();
    // The panel keeps the requests of the first half, so the second half is compared from here on.
    const std::size_t base = panel.Requests().size();
    std::vector<XcpStep> steps{{}};
    for (int i = 0; i < 6; ++i) steps.push_back({XcpFault::kNack, 9});
    panel.Script(steps);
    const std::string refused =
        "The Connect command was not acknowledged.\r\nWith the following error: Bad Code";
    // Two messages for six refusals: Retry after the fifth does not restart the count, or the
    // sixth would pass silently and leave the second message unused.
    prompt.ExpectMessage(refused, ui::ModalResult::Retry);
    prompt.ExpectMessage(refused, ui::ModalResult::Abort);
    m.RequestStatus();
    ASSERT_TRUE(Run([&] { return Saw("disconnected"); }));
    const auto commands = Commands();
    EXPECT_EQ(std::vector<std::uint8_t>(commands.begin() + static_cast<std::ptrdiff_t>(base), commands.end()),
              Hex("4B 41 41 41 41 41 41 42"));
    prompt.VerifyDone();
}

TEST_F(DiagManagerTest, ATimeOutAsksAbortOrRetry) {
    // K and A are answered, then three version requests in a row are not. Only after the third is
    // the user asked, and Retry sends the fourth, which succeeds.
    panel.Script({{}, {}, {XcpFault::kSilence}, {XcpFault::kSilence}, {XcpFault::kSilence}});
    prompt.ExpectMessage("A timeout occured with the Version Request command.", ui::ModalResult::Retry);
    Status();
    EXPECT_EQ(Commands(), Hex("4B 41 43 43 43 43 49"));
    prompt.VerifyDone();

    // An unanswered autobaud: Abort closes and reports the link down.
    m.Disconnect();
    ASSERT_TRUE(Run([&] { return Saw("disconnected"); }));
    events.clear();
    // Far more silent tries than the manager makes, so the module never answers before the
    // question comes.
    panel.silentAutobaudTries = 1000;
    prompt.ExpectMessage("A timeout occured with the Autobaud command.", ui::ModalResult::Abort);
    m.RequestStatus();
    ASSERT_TRUE(Run([&] { return Saw("disconnected"); }));
    EXPECT_FALSE(m.Busy());
    EXPECT_EQ(m.State(), kIdle);
    prompt.VerifyDone();
}

TEST_F(DiagManagerTest, AnotherModuleOrOneThatWillNotSayWhoItIsNeedsTheUsersChoice) {
    // `choice` is the answer given in the dialog: 3 ends in a disconnect and 1 goes on with the
    // module found. `force` tells whether going on may be offered, which network mode denies for
    // anything but a CPU.
    struct Case {
        const char* name;
        std::vector<XcpStep> script;
        std::uint8_t type, address;
        bool networked;
        int choice;
        std::string message;
        bool force;
        std::vector<std::uint8_t> commands;
    } cases[] = {
        {"another address",
         {},
         7,
         6,
         false,
         3,
         "Selected and actual modules do not match.",
         true,
         Hex("4B 42")},
        {"a CPU without network mode",
         {},
         0,
         0,
         false,
         1,
         "Selected and actual modules do not match.",
         true,
         Hex("4B 41 43 49")},
        {"a controller in network mode",
         {},
         7,
         5,
         true,
         3,
         "Network Download Mode requires connection to a Q-CPU!",
         false,
         Hex("4B 42")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        const std::size_t base = panel.Requests().size();
        panel.typeCode = c.type;
        panel.address = c.address;
        panel.Script(c.script);
        m.Networked = c.networked;
        panel.uploadTables[27] = Bytes(9, 0);
        TdlgWhoRULogic seen;
        prompt.ExpectModal("TdlgWhoRU", [&](ui::IModalForm& f) {
            auto& r = dynamic_cast<MismatchRequest&>(f);
            // Copied before the choice is made, so the checks below see the dialog as it was
            // offered.
            seen = r.dialog;
            r.dialog.Choose(c.choice);
            return ui::ModalResult::OK;
        });
        m.RequestStatus();
        // Either ending is accepted, because a forced connection reaches the status and a refusal
        // the disconnect; the commands then tell which one was right.
        ASSERT_TRUE(Run([&] { return Saw("disconnected") || Saw("status"); }));
        prompt.VerifyDone();
        EXPECT_EQ(seen.message, c.message);
        EXPECT_EQ(seen.forceAllowed, c.force);
        EXPECT_FALSE(seen.continueAllowed);
        // The dialog must show what the user had selected, not what the panel answered.
        EXPECT_EQ(seen.selected, (std::array<std::string, 3>{"Q-BEMR", "1", "5"}));
        const auto commands = Commands();
        EXPECT_EQ(
            std::vector<std::uint8_t>(commands.begin() + static_cast<std::ptrdiff_t>(base), commands.end()),
            c.commands);
        // The forced case leaves the link open, and the next case needs a fresh autobaud to meet
        // its own module.
        if (Saw("status")) {
            m.Disconnect();
            ASSERT_TRUE(Run([&] { return Saw("disconnected"); }));
        }
    }
    // A CPU in network mode is taken without a question.
    events.clear();
    panel.typeCode = 0;
    m.Networked = true;
    m.RequestStatus();
    ASSERT_TRUE(Run([&] { return Saw("status"); }));
}

TEST_F(DiagManagerTest, ADownloadDuringPollingResumesTheStatusTenSecondsAfterTheDisconnect) {
    Status();
    WriteFile(store.dir / "SETTINGS.TRN", Bytes(10, 1));
    store.rows
        ["[Database Type] = 'LPC20' AND ([Loop Mask] = 1 OR [Loop Mask] = 3) AND [Download Mapping Enabled] "
         "= "
         "'True'"] = {{9, 10, "SETTINGS"}};
    events.clear();
    sent.clear();
    // Without the final pass, neither "downloaded" nor "disconnected" is reported: the link is
    // closed and polling resumes by itself.
    m.FinalPass = false;
    m.StartSettingsDownload();
    ASSERT_TRUE(Run([&] { return Saw("status"); }));
    EXPECT_FALSE(Saw("downloaded"));
    EXPECT_FALSE(Saw("disconnected"));
    // The download reuses the open link, so it connects with A but needs no K and no new version
    // request. After its B the status starts again from K.
    EXPECT_EQ(Commands(), Hex("4B 41 43 49 41 44 45 46 47 42 4B 41 43 49"));
    // The search for the next K starts here, past anything sent before the disconnect.
    const std::size_t afterB = static_cast<std::size_t>(
        std::find_if(sent.begin(), sent.end(), [](auto& s) { return s.second[0] == 'B'; }) - sent.begin());
    EXPECT_GE(SentAt('K', afterB) - SentAt('B'), 10s);
    EXPECT_LT(SentAt('K', afterB) - SentAt('B'), 11s);
}

TEST_F(DiagManagerTest, MissingLinkSettingsAreRefusedBeforeThePortOpens) {
    // Each case spoils one part of the link settings and leaves the others usable, so the message
    // must name that part.
    struct Case {
        std::string port;
        int baud;
        std::uint8_t cabinet, address;
        const char* message;
    } cases[] = {{"Com1", 9600, 0, 0, "TXcpManager.Connect: DOV Address is not initialized"},
                 {"", 9600, 1, 5, "TXcpManager.Connect: Invalid Port"},
                 {"Com1", 0, 1, 5, "TXcpManager.Connect: Invalid Baud Rate"}};
    for (const auto& c : cases) {
        m.PortText = c.port;
        m.Baud = c.baud;
        m.Cabinet = c.cabinet;
        m.ModuleAddress = c.address;
        try {
            m.Connect();
            // Reached only if Connect did not throw.
            ADD_FAILURE() << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // Nothing may have arrived at the panel: the settings are checked before the first byte is
    // sent.
    EXPECT_TRUE(panel.WireIn().empty());
    m.ControllerKind = 10;
    EXPECT_THROW(m.RequestStatus(), std::runtime_error);
}

}  // namespace
}  // namespace qor::comms::diag
