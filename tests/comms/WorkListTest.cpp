// The work list from fixture tables: download order, sizes and versions of each item, the module tables of
// a loop controller's level and mapping, the items dropped for a damaged or missing file, and a project's
// files reaching the module stand-in byte for byte.
#include <gtest/gtest.h>

#include "comms/CommsFixture.h"
#include "comms/Firmware.h"
#include "comms/session/WorkList.h"
#include "comms/session/XcpLink.h"
#include "paneldb/cpuimage/CabinetImages.h"
#include "platform/serial/SerialLine.h"
#include "support/panelsim/XcpPanel.h"

namespace qor::comms::test {
namespace {

using namespace std::chrono_literals;

class WorkListTest : public CommsFixture {
  protected:
    WorkListTest() {
        Module(1, 1, "Q-CPU", {0, 1});
        Module(1, 5, "Q-FREL", {1}, 0, 21);
        Exec(
            "TAV_WORK",
            "update \"CABINET.DB\" set \"CCU Code Version\" = '09.99.99', \"LPC Code Version\" = '02.00.00'");
        Add("LPC.DB", {{"Cabinet Number", 1}, {"Slot Position", 5}, {"Version", "01.02.03"}});
        cpuImage.resize(300);
        for (std::size_t i = 0; i < cpuImage.size(); ++i) cpuImage[i] = static_cast<std::uint8_t>(i * 7);
        WriteFile(Inst().Work() / "Cab1.bin", cpuImage);
        // The two-loop tables of level 1 (LPC20), each its catalogue size.
        db::Query q(
            "TAV_GLOBAL",
            "select \"Table Name\", \"Table Size\", \"Bab Table Index\", \"Download Mapping Disabled\" "
            "from \"BAB.DB\" where \"Database Type\" = 'LPC20' order by 3");
        q.OpenForEach([&] {
            if (q.Fields(3).AsBoolean()) ++withoutMapping;
            if (q.Fields(0).AsString() == "EEStick1")
                stickIndex = static_cast<std::uint16_t>(q.Fields(2).AsInteger());
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(q.Fields(1).AsInteger()));
            for (std::size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = static_cast<std::uint8_t>(i + q.Fields(2).AsInteger());
            tables[static_cast<std::uint16_t>(q.Fields(2).AsInteger())] = bytes;
            WriteFile(Inst().Work() / "L01051" / (q.Fields(0).AsString() + ".TRN"), bytes);
        });
    }

    std::vector<TWorkItem> Build(int mappingOption = -1, bool singleStep = false) {
        WorkListBuilder b({singleStep, mappingOption, Inst().Root(), Inst().Work()});
        return b.BuildWorkList();
    }

    static void Mark(const std::string& where) {
        Exec("TAV_WORK", "update \"ACTVERS.DB\" set \"Action\" = 1, \"Status\" = 1 where " + where);
    }

    std::vector<std::uint8_t> cpuImage;
    std::map<std::uint16_t, std::vector<std::uint8_t>> tables;
    std::size_t withoutMapping = 0;  // the level's tables marked for downloads without mapping
    std::uint16_t stickIndex = 0;
};

TEST_F(WorkListTest, ItemsComeInDownloadOrderWithWhatTheySend) {
    Mark("\"Data Type\" = 1");
    const auto list = Build();
    ASSERT_EQ(list.size(), 2u);
    const TWorkItem& cpu = list[0];
    EXPECT_EQ(cpu.DovType, "Q-CPU");
    EXPECT_EQ(cpu.FileName, "Cab1.bin");
    EXPECT_EQ(cpu.ModuleSize, 300u);
    EXPECT_EQ(cpu.ItemCount, 1);
    EXPECT_EQ(cpu.ConfirmDataType, '1');
    EXPECT_EQ(cpu.DownloadVersion, "01.02.03");  // the project's version
    EXPECT_EQ(cpu.BaseAddress, (std::array<std::uint8_t, 4>{0x00, 0x26, 0x00, 0x00}));  // no MVERSION.DB row
    const TWorkItem& loop = list[1];
    EXPECT_EQ(loop.Kind, kKindLoop);
    EXPECT_EQ(loop.Address, 21);
    EXPECT_EQ(loop.DownloadVersion, "01.02.03");
    // Mapping off: the level's tables marked for downloads without mapping (not EEStick1, nor the
    // tables that are only uploaded).
    EXPECT_EQ(static_cast<std::size_t>(loop.ItemCount), withoutMapping);
    EXPECT_LT(withoutMapping, tables.size());
    for (const auto& e : loop.Entries) EXPECT_NE(e.tableIndex, stickIndex);
    std::uint32_t size = 0;
    for (const auto& e : loop.Entries) size += static_cast<std::uint32_t>(tables.at(e.tableIndex).size());
    EXPECT_EQ(loop.ModuleSize, size);
    // The download request names this installation and the item's size, address, count and kind.
    core::ProjectData().DownloadProgramNumber = 0x0A0B0C0D;
    const Bytes request = DownloadRequestFor(cpu, {2026, 12, 9}, "7364");
    EXPECT_EQ(Bytes(request.begin() + 1, request.begin() + 13),
              (Bytes{0, 0x01, 0x02, 0x03, 0, 0x12, 0x09, 0x26, 0x0A, 0x0B, 0x0C, 0x0D}));
    EXPECT_EQ(Bytes(request.begin() + 13, request.end()),
              (Bytes{0, 0, 0, 0, 0, 0, 0x01, 0x2C, 0, 0x26, 0, 0, 0, 1, '7', '3', '6', '4', '1', 0, '0'}));
    // Another mapping option takes the level's tables whatever their flags.
    EXPECT_EQ(static_cast<std::size_t>(Build(0)[1].ItemCount), tables.size());
}

TEST_F(WorkListTest, DamagedOrMissingFilesDropTheirItemWithAMessage) {
    Mark("\"Slot Position\" = 1 and \"Data Type\" = 0");
    Mark("\"Slot Position\" = 5");
    Exec("TAV_WORK", "update \"CABINET.DB\" set \"CCU Code Version\" = '03.20.00'");
    FirmwareSpec spec;
    spec.goodCrc = false;
    WriteFile(Inst().Root() / "MICRO" / "Q-CPU" / "03_20_00.APP", MakeFirmware(spec));
    std::filesystem::remove(Inst().Work() / "L01051" / "EESERSA.TRN");
    prompt.ExpectMessage("CRC Error.  File may be corrupt!").Kind(ui::MsgKind::Error);
    prompt.ExpectMessageContaining("File not found -");
    EXPECT_TRUE(Build().empty());
    prompt.VerifyDone();

    // A good file announces exactly what is sent: the data after its header and its leading count.
    spec.goodCrc = true;
    WriteFile(Inst().Root() / "MICRO" / "Q-CPU" / "03_20_00.APP", MakeFirmware(spec));
    Exec("TAV_WORK", "update \"ACTVERS.DB\" set \"Action\" = 0 where \"Slot Position\" = 5");
    const auto list = Build();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].FileName, "03_20_00.APP");
    EXPECT_EQ(list[0].ModuleSize, spec.data.size());  // a CPU takes its code whole
    EXPECT_EQ(list[0].Entries[0].offset, kFixedHeaderSize);
}

// The CPU images of a build that failed half way through putting them in place (its mark beside them) may
// be of two builds: none is sent, and the user is told to build them again; the loop controller still goes.
TEST_F(WorkListTest, CpuImagesOfAnUnfinishedSetAreNotSent) {
    Mark("\"Data Type\" = 1");
    WriteFile(Inst().Work() / "CABIMAGES.SET",
              std::vector<std::uint8_t>{'C', 'a', 'b', '1', '.', 'b', 'i', 'n', '\n'});
    prompt.ExpectMessage(std::string(paneldb::kUnfinishedImageSetMessage)).Kind(ui::MsgKind::Error);
    const auto list = Build();
    prompt.VerifyDone();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].Kind, kKindLoop);
    std::filesystem::remove(Inst().Work() / "CABIMAGES.SET");
    EXPECT_EQ(Build().size(), 2u);
}

// An analog addressable controller whose code level names no table set of the library has nothing to
// send: its item is dropped with a message naming it, instead of a session that would start a table that
// does not exist.
TEST_F(WorkListTest, AControllerWhoseLevelNamesNoTablesIsDroppedWithAMessage) {
    Module(1, 6, "Q-TOLK", {1});
    Exec("TAV_GLOBAL",
         "insert into \"MVERSION.DB\" (\"Association\", \"Version\", \"Data Type\", \"Recommended\", "
         "\"Market Key\") values ('Q-TOLK', '01.50.00', 0, 2, 255)");
    Exec("TAV_WORK", "update \"CABINET.DB\" set \"ZAS Code Version\" = '01.50.00'");
    Mark("\"Slot Position\" = 6");
    prompt
        .ExpectMessage("No tables of the Q-TOLK in cabinet 1, slot 6 can be downloaded at its code version.")
        .Kind(ui::MsgKind::Error);
    EXPECT_TRUE(Build().empty());
    prompt.VerifyDone();
}

TEST_F(WorkListTest, SingleStepLeavesTheNetworkOnlyModulesOut) {
    Module(1, 7, "Q-KEL", {1});
    Mark("\"DOV Type\" = 'Q-KEL'");
    EXPECT_TRUE(Build(-1, true).empty());
    // Marked beside it, a module a single step does take is the one item: the step drops by kind.
    Mark("\"Slot Position\" = 5");
    const auto list = Build(-1, true);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].Kind, kKindLoop);
    EXPECT_EQ(list[0].Address, 21);
}

// The parcels of every entry of an item, as a session sends them.
void Transfer(rpc::EventLoop& loop, TfmCFXCP& link, qor::test::XcpPanel& panel, const TWorkItem& item,
              std::vector<std::uint8_t>& replies) {
    auto await = [&](int index, auto send) {
        const std::size_t before = replies.size();
        link.RequestIndex = static_cast<std::int16_t>(index);
        send();
        ASSERT_TRUE(loop.RunUntil([&] { return replies.size() > before; }, 20s));
    };
    for (const auto& e : item.Entries) {
        await(4, [&] { link.SendText(HeaderRequest(e.tableIndex, e.size)); });
        EntrySource source(e);
        ParcelTransfer t(source, e.size);
        for (std::uint32_t n = 0; !t.Finished(); ++n) {
            const std::size_t size = t.BuildParcelFrame(link, panel.largestParcel);
            await(5, [&] { link.SendPrepared(size); });
            ASSERT_TRUE(t.Accept(n));
        }
        await(6, [&] { link.SendText(t.Confirmation()); });
    }
}

TEST_F(WorkListTest, AProjectsFilesReachTheModuleByteForByte) {
    Mark("\"Data Type\" = 1");
    const auto list = Build(0);
    ASSERT_EQ(list.size(), 2u);
    rpc::ManualClock clock;
    rpc::EventLoop loop(&clock);
    auto pty = serial::OpenPtyPair();
    qor::test::XcpPanel panel(loop, pty.master.Get());
    panel.largestParcel = 120;
    struct Sink : XcpSessionSink {
        std::vector<std::uint8_t>& codes;
        explicit Sink(std::vector<std::uint8_t>& c) : codes(c) {}
        void HandleReply(std::span<const std::uint8_t> p) override { codes.push_back(p[0]); }
        void HandleNack(int, const std::string&) override { codes.push_back(0); }
        void AbortCommunication() override { codes.push_back(0); }
    };
    std::vector<std::uint8_t> replies;
    Sink sink(replies);
    TfmCFXCP link(loop, sink, {{1, pty.slavePath}});
    ASSERT_TRUE(link.OpenPort("Com1", 38400, false, false));
    for (const auto& item : list) Transfer(loop, link, panel, item, replies);
    EXPECT_EQ(std::count(replies.begin(), replies.end(), 0), 0);
    ASSERT_EQ(panel.Downloads().size(), 1 + tables.size());
    EXPECT_EQ(panel.Downloads()[0].data, cpuImage);
    for (std::size_t i = 1; i < panel.Downloads().size(); ++i) {
        const auto& d = panel.Downloads()[i];
        EXPECT_EQ(d.data, tables.at(d.index)) << d.index;
        EXPECT_EQ(d.announced, d.data.size());
        for (auto p : d.parcels) EXPECT_LE(p, 120);
        std::uint16_t sum = 0;
        for (auto b : d.data) sum = static_cast<std::uint16_t>(sum + b);
        EXPECT_EQ(d.confirmedSum, sum);
        EXPECT_EQ(d.confirmedParcel, d.parcels.size() - 1);
    }
}

}  // namespace
}  // namespace qor::comms::test
