// The CPU image directory: section addresses and sizes, and the header byte for byte, with sections of
// known sizes supplied by the test.
#include <gtest/gtest.h>

#include "PanelDbFixture.h"
#include "paneldb/cpuimage/MainDirectory.h"
#include "platform/db/Session.h"
#include "platform/fs/AtomicWrite.h"
#include "support/TempDir.h"

namespace qor::paneldb::test {
namespace {

constexpr std::uint32_t kDirectoryBase = 0x300000;

// Counts what the directory reports.
struct CountingProgress : IConversionProgress {
    int sections = 0;
    bool cancelled = false;
    void Report(ConversionStep step) override { sections += step == ConversionStep::CpuSection; }
    bool StepCpuProgress() override { return cancelled; }
    bool StepItemProgress() override { return cancelled; }
    bool Cancelled() const override { return cancelled; }
    void Cancel() override { cancelled = true; }
};

// The expected header, written field by field from the layout.
struct ExpectedHeader {
    std::vector<std::uint8_t> bytes;
    explicit ExpectedHeader(std::size_t size) : bytes(size, 0) {}
    ExpectedHeader& U32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
        return *this;
    }
    ExpectedHeader& U16(std::size_t at, std::uint16_t v) {
        bytes[at] = static_cast<std::uint8_t>(v >> 8);
        bytes[at + 1] = static_cast<std::uint8_t>(v);
        return *this;
    }
};

class MainDirectoryTest : public PanelDbFixture {
  protected:
    MainDirectoryTest() {
        AddCpuVersion("09.00.00", 33539, 0, static_cast<int>(kDirectoryBase));
        AddCabinet(1, "09.00.00", 4, {{"Port 1 Type", 12}, {"Port 2 Type", 3}});
        AddCabinet(2);
        AddWork("ASM.DB", {{"Cabinet Number", 1}, {"Slot Position", 6}, {"AudioDBVersion", "02.01.05"}});
        // Twelve loop controllers without hardwired outputs: only the first ten are listed. One with them
        // and one of another cabinet are not.
        for (int slot = 3; slot <= 14; ++slot)
            AddWork("LPC.DB",
                    {{"Cabinet Number", 1},
                     {"Slot Position", slot},
                     {"Hardwired Outputs", false},
                     {"Version", "01.00." + std::string(slot < 10 ? "0" : "") + std::to_string(slot)}});
        AddWork("LPC.DB", {{"Cabinet Number", 1},
                           {"Slot Position", 2},
                           {"Hardwired Outputs", true},
                           {"Version", "05.05.05"}});
        AddWork("LPC.DB", {{"Cabinet Number", 2},
                           {"Slot Position", 2},
                           {"Hardwired Outputs", false},
                           {"Version", "06.06.06"}});
    }

    std::unique_ptr<TMainDirectory> Make(std::int32_t version, const TCpuSectionSet& set, int cabinet = 1) {
        return std::make_unique<TMainDirectory>(
            cabinet, "01.00.00", version, set,
            TMainDirectory::Options{.programVersion = "03.83.00",
                                    .now =
                                        [] {
                                            return db::TimeStamp{{2024, 7, 9}, {13, 45, 56, 0}};
                                        },
                                    .progress = &progress});
    }

    CountingProgress progress;
};

TEST_F(MainDirectoryTest, TheHeaderListsEverySectionByteForByte) {
    auto sections = FakeSections({{CpuSection::Labels, 10},
                                  {CpuSection::PhysicalConfiguration, 12},
                                  {CpuSection::Topology, 6},
                                  {CpuSection::Marketplace, 20},
                                  {CpuSection::GlobalData, 7},
                                  {CpuSection::LocalData, 9},
                                  {CpuSection::Responses, 30},
                                  {CpuSection::TimeControls, 3},
                                  {CpuSection::SourceCode, 14},
                                  {CpuSection::UserInterfaceConfiguration, 16},
                                  {CpuSection::StatusProfiles, 8},
                                  {CpuSection::ContactStates, 4},
                                  {CpuSection::RoutingPatterns, 5},
                                  {CpuSection::GatewayPorts, 2}});
    const TCpuSectionSet set = SetOf(sections);
    // 0x8303 has the 154-byte header; 0x8304 the 156-byte one with the two port-type bytes. The font
    // address is rounded up to 4 either way: three zero bytes of padding in one, one in the other.
    for (std::int32_t version : {0x8303, 0x8304}) {
        SCOPED_TRACE(version);
        progress.sections = 0;
        auto dir = Make(version, set);
        ASSERT_FALSE(dir->CreationFailed());
        dir->BuildSections(nullptr);
        dir->WriteHeader();
        const std::uint32_t h = version >= 0x8304 ? 156 : 154;
        EXPECT_EQ(HeaderSize(version), h);
        const std::uint32_t labels = kDirectoryBase + h, phys = labels + 10, topo = phys + 12,
                            market = topo + 6, global = market + 20, local = global + 7,
                            responses = local + 9, time = responses + 30, source = time + 3,
                            font = kDirectoryBase + 268, status = font + 16, contact = status + 8,
                            routing = contact + 4, gateway = routing + 5;
        ASSERT_EQ(dir->ImageSize(), 303u);
        EXPECT_EQ(dir->SectionAddress(CpuSection::SourceCode), source);
        EXPECT_EQ(dir->SectionAddress(CpuSection::UserInterfaceConfiguration), font);
        EXPECT_EQ(sections[CpuSection::FontText]->addresses.size(), 0u);  // the newer layout's place

        ExpectedHeader e(h);
        e.U32(0, 0x038300).U32(4, 0x020105).U32(28, 0x010203).U32(36, 0x070924);
        e.U32(40, labels).U32(44, phys + 4).U32(48, topo).U32(52, market).U32(56, global).U32(60, local);
        e.U32(64, responses + 4).U32(68, time).U32(76, source).U32(80, source + 4);
        e.U16(84, 0).U32(86, font).U32(92, status).U32(96, contact).U32(104, routing);
        e.U16(108, static_cast<std::uint16_t>(version));
        for (std::uint32_t slot = 3; slot <= 12; ++slot)  // "01.00.<slot>" as BCD
            e.U32(110 + 4 * (slot - 3), 0x010000 + (slot / 10 << 4 | slot % 10));
        e.U32(150, gateway);
        if (h == 156) e.bytes[154] = 1;  // port 1 is a gateway port, port 2 is not
        const auto& image = dir->Image();
        for (std::size_t at = 0; at < h; ++at) EXPECT_EQ(image[at], e.bytes[at]) << "header byte " << at;
        // Each section's bytes stand at its address; the padding before the font address is zero.
        EXPECT_EQ(image[labels - kDirectoryBase], 1);
        EXPECT_EQ(image[gateway - kDirectoryBase], kCpuSectionCount);
        for (std::uint32_t at = source + 14; at < font; ++at) EXPECT_EQ(image[at - kDirectoryBase], 0);
        EXPECT_EQ(progress.sections, 18);  // 13 of the directory, 5 of the responses

        // The file aside holds the whole image.
        auto file = dir->TakeFile();
        ASSERT_TRUE(file);
        file->Commit();
        EXPECT_EQ(ReadImage(1), image);
    }
}

TEST_F(MainDirectoryTest, WithoutCodeAndBelowTheUserInterfaceLayout) {
    auto sections = FakeSections(
        {{CpuSection::TimeControls, 5}, {CpuSection::SourceCode, 0}, {CpuSection::FontText, 11}});
    sections[CpuSection::FontText]->during = [](TCpuBuild& b) { b.fontFlag = 16; };
    const TCpuSectionSet set = SetOf(sections);
    auto dir = Make(0x8000, set, 2);
    dir->BuildSections(nullptr);
    dir->WriteHeader();
    const TDirectoryHeader& hd = dir->Header();
    // No code: both code addresses 0, the font text at the end of the time controls rounded up to 4.
    const std::uint32_t timeEnd = dir->SectionAddress(CpuSection::TimeControls) + 5;
    EXPECT_EQ(hd.sourceCodeAddress, 0u);
    EXPECT_EQ(hd.secondCodeAddress, 0u);
    EXPECT_EQ(hd.fontAddress, (timeEnd + 3) / 4 * 4);
    EXPECT_NE(timeEnd % 4, 0u);
    // Below 0x8100 the status profiles and contact states are absent: both addresses follow the font
    // text, whose flag is kept.
    EXPECT_EQ(hd.statusAddress, hd.fontAddress + 11);
    EXPECT_EQ(hd.contactAddress, hd.statusAddress);
    EXPECT_EQ(hd.routingAddress, hd.statusAddress);
    EXPECT_EQ(hd.fontFlag, 16);
    for (CpuSection s :
         {CpuSection::UserInterfaceConfiguration, CpuSection::StatusProfiles, CpuSection::ContactStates})
        EXPECT_TRUE(sections[s]->addresses.empty()) << SectionName(s);
    // Cabinet 2's code version keeps the default base address; its one loop controller is listed.
    EXPECT_EQ(hd.labelsAddress, 0x260000u + 154);
    EXPECT_EQ(dir->ImageSize(), dir->Image().size());
    EXPECT_EQ(hd.slcVersions[0], 0x060606u);
    EXPECT_EQ(hd.slcVersions[1], 0u);
    EXPECT_EQ(hd.audioVersion, 0u);  // no audio unit in cabinet 2
}

TEST_F(MainDirectoryTest, AFileThatCannotBeCreatedIsReported) {
    qor::test::TempDir elsewhere;
    { std::ofstream(elsewhere / "WORK") << "a file where the folder should be"; }
    db::Session::Default().SetAlias("TAV", elsewhere.Path());
    prompt_
        .ExpectMessage("Unable to proceed. The Tav is unable to create file: \r" +
                       (elsewhere / "WORK" / "Cab1.bin").string())
        .Kind(ui::MsgKind::Error);
    const TCpuSectionSet set = SetOf(FakeSections());
    auto dir = Make(0x8000, set);
    EXPECT_TRUE(dir->CreationFailed());
    EXPECT_THROW(dir->BuildSections(nullptr), std::logic_error);
    db::Session::Default().SetAlias("TAV", installation_->Root());
}

}  // namespace
}  // namespace qor::paneldb::test
