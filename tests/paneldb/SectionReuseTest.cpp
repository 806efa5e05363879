// The data sections read the project once per run and build every cabinet from that reading: a section
// object that serves several cabinets gives each the bytes a fresh one would, and a change to the
// tables, through the program or by another one, is seen at the next build.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "DataSectionsFixture.h"
#include "paneldb/cpuimage/GlobalData.h"
#include "paneldb/cpuimage/LabelSection.h"
#include "paneldb/cpuimage/LibraryImages.h"
#include "paneldb/cpuimage/LocalData.h"
#include "paneldb/cpuimage/NetworkSections.h"
#include "platform/db/Session.h"
#include "support/TempDir.h"

namespace qor::paneldb::test {
namespace {

class SectionReuseTest : public DataSectionsFixture {
  protected:
    SectionReuseTest() {
        SetProject({{"SW Inhibit", 1}, {"Not Add Code To CCUDB", false}, {"Communications Class", "A"}});
        for (int c = 1; c <= 3; ++c) {
            AddCabinet(c, {{"Net State Index", 10 * c},
                           {"Port 1 Type", 10},
                           {"ASM Code Version", "02.0" + std::to_string(c) + ".00"},
                           {"LPC Code Version", "01.40.00"}});
            PutFile("MICRO/HEB/02_0" + std::to_string(c) + "_00", std::vector<std::uint8_t>(c, 0xA0));
            AddModule(c, 3, "Q-TOLK", c);
            AddWork("ECP.DB", {{"Cabinet Number", c}, {"Port Number", 1}, {"Primary Routing Index", c}});
            AddWork("ROUTING.DB",
                    {{"Routing ID", c}, {"Routing Matrix", db::Bytes(8, static_cast<std::uint8_t>(c))}});
        }
        PutFile("MICRO/LPC/01_40_00", {1, 2});
        AddWork("OBJECT.DB", {{"Cabinet Number", 0},
                              {"Slot Position", 0},
                              {"Device Address", 1},
                              {"Function Flag", "G"},
                              {"DOV Address", 25},
                              {"Label Text", "Zone"}});
    }
    static std::vector<std::uint8_t> Run(ICpuSection& section, int cabinet, std::int32_t version = 0x8313) {
        TCpuBuild b = Build(version, cabinet);
        return DataSectionsFixture::Run(section, b, 0x261000 + 0x100 * static_cast<std::uint32_t>(cabinet));
    }
};

TEST_F(SectionReuseTest, OneSectionObjectBuildsEveryCabinetAsAFreshOneWould) {
    using Make = std::function<std::shared_ptr<ICpuSection>()>;
    const std::vector<std::pair<const char*, Make>> kinds = {
        {"labels", [] { return std::make_shared<TLabelSection>(); }},
        {"topology", [] { return std::make_shared<TTopologySection>(); }},
        {"local data", [] { return std::make_shared<TLocalDataSection>(); }},
        {"source code", [] { return std::make_shared<TSourceCodeSection>(); }},
        {"gateway ports", [] { return std::make_shared<TGatewayPortSection>(); }},
    };
    for (const auto& [name, make] : kinds) {
        SCOPED_TRACE(name);
        auto reused = make();
        std::vector<std::vector<std::uint8_t>> seen;
        for (int cabinet = 1; cabinet <= 3; ++cabinet) {
            seen.push_back(Run(*reused, cabinet));
            auto fresh = make();
            EXPECT_EQ(seen.back(), Run(*fresh, cabinet)) << "cabinet " << cabinet;
        }
        // The cabinets differ, so a reading kept for the wrong cabinet would show.
        EXPECT_NE(seen[0], seen[1]);
    }
}

TEST_F(SectionReuseTest, AChangeToTheTablesIsSeenAtTheNextBuild) {
    TGlobalDataSection global;
    auto swInhibit = [&global](int cabinet) {
        const auto bytes = Run(global, cabinet);
        return bytes[2] << 8 | bytes[3];
    };
    EXPECT_EQ(swInhibit(1), 1);
    // Through the program.
    SetProject({{"SW Inhibit", 2}});
    EXPECT_EQ(swInhibit(2), 2);
    // By another program: the table file is replaced on disk, nothing passes through the session.
    qor::test::TempDir elsewhere;
    const auto work = db::Session::Default().ResolveTablePath("TAV_WORK", "PV_PROJ.DB");
    std::filesystem::copy_file(work, elsewhere / "PV_PROJ.DB");
    Exec(elsewhere.Path().string(), "UPDATE \"PV_PROJ.DB\" SET \"SW Inhibit\" = 3");
    EXPECT_EQ(swInhibit(3), 2);  // the write above was to another file: WORK is as it was
    db::Session::Default().ReleaseIdleFiles();
    std::filesystem::copy_file(elsewhere / "PV_PROJ.DB", work,
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(swInhibit(1), 3);
    // Another version is another layout.
    EXPECT_EQ(Run(global, 1, 0x8100).size(), TGlobalData::SizeOf(0x8100));
}

}  // namespace
}  // namespace qor::paneldb::test
