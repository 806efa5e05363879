// A cabinet's CPU image with the real data sections over the installation's sample library (market
// definition, contact state tables, code images, panel text files, status profiles), the sections of
// other builders stood in for: each section lies where the header says and has its layout's size.
#include <gtest/gtest.h>

#include "DataSectionsFixture.h"
#include "PanelDbFixture.h"
#include "paneldb/ProductBuilders.h"
#include "paneldb/cpuimage/GlobalData.h"
#include "paneldb/cpuimage/LabelSection.h"
#include "paneldb/cpuimage/LibraryImages.h"
#include "paneldb/cpuimage/LocalData.h"
#include "paneldb/cpuimage/MainDirectory.h"
#include "paneldb/cpuimage/MarketplaceSection.h"
#include "paneldb/cpuimage/NetworkSections.h"
#include "paneldb/cpuimage/StatusProfiles.h"
#include "paneldb/cpuimage/TimeControls.h"
#include "platform/fs/FileOps.h"
#include "platform/helper/ByteOrder.h"

namespace qor::paneldb::test {
namespace {

const std::vector<CpuSection> kDataSections = {
    CpuSection::Labels,        CpuSection::Topology,        CpuSection::Marketplace,
    CpuSection::GlobalData,    CpuSection::LocalData,       CpuSection::TimeControls,
    CpuSection::SourceCode,    CpuSection::FontText,        CpuSection::StatusProfiles,
    CpuSection::ContactStates, CpuSection::RoutingPatterns, CpuSection::GatewayPorts};

class DataSectionsImageTest : public DataSectionsFixture {
  protected:
    DataSectionsImageTest()
        : DataSectionsFixture({"GLOBAL/MARKET.DB.csv", "GLOBAL/QUEUES.DB.csv", "GLOBAL/FONT.DB.csv",
                               "GLOBAL/PROFILE.DB.csv", "GLOBAL/TEXT/MLS/LANGINFO.DB.csv", "GLOBAL/MARKET",
                               "MICRO", "GLOBAL/TEXT/Q-CPU"}) {
        SetProject({{"Market Place Name", "US Market Local"},
                    {"Not Add Code To CCUDB", false},
                    {"Primary LGID", 1033},
                    {"Communications Class", "A"}});
        for (int c = 1; c <= 2; ++c)
            AddCabinet(c, {{"CCU Code Version", "03.50.00"},
                           {"ASM Code Version", "02.00.00"},
                           {"LPC Code Version", "01.40.00"}});
        AddWork("ROUTING.DB", {{"Routing ID", 1}, {"Routing Matrix", db::Bytes(8, 0x03)}});
        AddWork("ROUTING.DB", {{"Routing ID", 2}, {"Routing Matrix", db::Bytes(8, 0x01)}});
        AddWork("TIMECONT.DB", {{"Group Address", 1}, {"Minute", 5}, {"Hour", 2}});
    }

    // The data sections of this issue, the others stood in for by 8-byte sections.
    static TCpuSectionSet Sections() {
        TCpuSectionSet set;
        set.Add(CpuSection::Labels, std::make_shared<TLabelSection>());
        set.Add(CpuSection::Topology, std::make_shared<TTopologySection>());
        set.Add(CpuSection::Marketplace, std::make_shared<TMarketplaceSection>());
        set.Add(CpuSection::GlobalData, std::make_shared<TGlobalDataSection>());
        set.Add(CpuSection::LocalData, std::make_shared<TLocalDataSection>());
        set.Add(CpuSection::TimeControls, std::make_shared<TTimeControlSection>());
        set.Add(CpuSection::SourceCode, std::make_shared<TSourceCodeSection>());
        set.Add(CpuSection::FontText, std::make_shared<TFontTextSection>());
        set.Add(CpuSection::StatusProfiles, std::make_shared<TStatusProfileSection>());
        set.Add(CpuSection::ContactStates, std::make_shared<TContactStateSection>());
        set.Add(CpuSection::RoutingPatterns, std::make_shared<TRoutingPatternSection>());
        set.Add(CpuSection::GatewayPorts, std::make_shared<TGatewayPortSection>());
        auto fakes = FakeSections();
        for (CpuSection s : set.Missing()) set.Add(s, fakes[s]);
        return set;
    }

    std::vector<std::uint8_t> Library(const std::string& relative) const {
        return fs::ReadFileBytes(installation_->Root() / relative);
    }
};

TEST_F(DataSectionsImageTest, TheProgramBuildsEveryDataSection) {
    const std::vector<CpuSection> missing = MakeProductSections().Missing();
    for (CpuSection s : kDataSections)
        EXPECT_EQ(std::count(missing.begin(), missing.end(), s), 0) << SectionName(s);
}

TEST_F(DataSectionsImageTest, EverySectionLiesWhereTheHeaderSays) {
    const TCpuSectionSet set = Sections();
    for (std::int32_t version : {0x8000, 0x8313}) {
        SCOPED_TRACE(version);
        TMainDirectory dir(2, "01.00.00", version, set, {.programVersion = "03.83.00"});
        ASSERT_FALSE(dir.CreationFailed());
        dir.BuildSections(nullptr);
        dir.WriteHeader();
        const auto& image = dir.Image();
        auto at = [&](std::size_t headerOffset) {
            return helper::GetU32BE(image, headerOffset) - kSampleCodeBase;
        };
        auto bytes = [&](std::size_t from, std::size_t size) {
            return std::vector<std::uint8_t>(image.begin() + static_cast<std::ptrdiff_t>(from),
                                             image.begin() + static_cast<std::ptrdiff_t>(from + size));
        };
        // Topology: cabinet 2 of 2 on a class A network.
        EXPECT_EQ(bytes(at(48), 6), (std::vector<std::uint8_t>{2, 2, 1, 1, 1, 0}));
        // The market definition of the project's market for cabinet 1's code, then the global and local
        // data of their layout's size, the responses' stand-in after them.
        const auto market = Library("GLOBAL/MARKET/USLOCAL/03_50_00/USLOCAL.MKT");
        EXPECT_EQ(at(56) - at(52), market.size());
        EXPECT_EQ(bytes(at(52), 300), std::vector<std::uint8_t>(market.begin(), market.begin() + 300));
        EXPECT_EQ(at(60) - at(56), TGlobalData::SizeOf(version));
        EXPECT_EQ(at(64) - 4 - at(60), TLocalData::SizeOf(version));
        // The time controls after the responses' 8 bytes, then the two code images.
        EXPECT_EQ(bytes(at(68), 16), (ExpectedBytes().U16(1).U32(2).U8(5).U8(1).Zeros(8).bytes));
        const auto heb = Library("MICRO/HEB/02_00_00"), lpc = Library("MICRO/LPC/01_40_00");
        EXPECT_EQ(at(76), at(68) + 16);
        EXPECT_EQ(bytes(at(76), heb.size()), heb);
        EXPECT_EQ(at(80), at(76) + heb.size());
        EXPECT_EQ(bytes(at(80), lpc.size()), lpc);
        EXPECT_EQ(at(86) % 4, 0u);  // the font address is rounded up to 4
        if (version < 0x8100) {
            const auto text = Library("GLOBAL/TEXT/Q-CPU/03_00_00/ENGLISH.CCU");
            EXPECT_EQ(bytes(at(86), text.size()), text);
            EXPECT_EQ(at(92), at(86) + text.size());
            EXPECT_EQ(at(96), at(92));
        } else {
            // Twelve status profiles of the library (0 to 11), then the market's contact state table.
            EXPECT_EQ(at(96) - at(92), 12u * 72);
            const auto contacts = Library("GLOBAL/MARKET/USLOCAL/03_50_00/CONTACT.BIN");
            EXPECT_EQ(bytes(at(96), contacts.size()), contacts);
            EXPECT_EQ(at(104), at(96) + contacts.size());
        }
        // Two routing patterns, and the gateway ports last: neither port has a row.
        EXPECT_EQ(bytes(at(104), 16), (ExpectedBytes().Fill(8, 0x03).Fill(8, 0x01).bytes));
        EXPECT_EQ(at(150), at(104) + 16);
        EXPECT_EQ(image.size(), at(150) + 52);
    }
}

}  // namespace
}  // namespace qor::paneldb::test
