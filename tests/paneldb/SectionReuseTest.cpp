// The data sections read the project once per run and build every cabinet from that reading: within a
// run each cabinet gets the bytes a build of its own would give it, every cabinet of the run sees the
// same reading, and a build outside a run reads the tables as they are.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "DataSectionsFixture.h"
#include "paneldb/cpuimage/GlobalData.h"
#include "paneldb/cpuimage/LabelSection.h"
#include "paneldb/cpuimage/LibraryImages.h"
#include "paneldb/cpuimage/LocalData.h"
#include "paneldb/cpuimage/NetworkSections.h"

namespace qor::paneldb::test {
namespace {

// Builds sections for three cabinets, with and without a shared TCpuRunStore, and compares the
// bytes. Most of a cabinet's data is derived from its number, so bytes carried over from an
// earlier cabinet show up as a difference; equal rows would hide such a mix-up.
class SectionReuseTest : public DataSectionsFixture {
  protected:
    SectionReuseTest() {
        SetProject({{"SW Inhibit", 1}, {"Not Add Code To CCUDB", false}, {"Communications Class", "A"}});
        for (int c = 1; c <= 3; ++c) {
            // Cabinet 2, for instance, gets index 20, code version 02.02.00, a two-byte file
            // 02_02_00 and a matrix of eight bytes of 2. The version's dots are underscores in the
            // file name, so the two must change together.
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
    // A null `run` is a build outside any run. The store stays the caller's and must outlive the
    // call.
    static std::vector<std::uint8_t> Run(ICpuSection& section, int cabinet, TCpuRunStore* run) {
        TCpuBuild b = Build(0x8313, cabinet);
        b.runStore = run;
        // The base's Run has to be qualified, since this overload hides it. The last argument
        // depends on the cabinet alone (0x261100 for cabinet 1, 0x261300 for cabinet 3), so a
        // build in a run and one outside it start from equal input.
        return DataSectionsFixture::Run(section, b, 0x261000 + 0x100 * static_cast<std::uint32_t>(cabinet));
    }
};

TEST_F(SectionReuseTest, ARunBuildsEveryCabinetAsABuildOfItsOwnWould) {
    using Make = std::function<std::shared_ptr<ICpuSection>()>;
    const std::vector<std::pair<const char*, Make>> kinds = {
        {"labels", [] { return std::make_shared<TLabelSection>(); }},
        {"topology", [] { return std::make_shared<TTopologySection>(); }},
        {"global data", [] { return std::make_shared<TGlobalDataSection>(); }},
        {"local data", [] { return std::make_shared<TLocalDataSection>(); }},
        {"source code", [] { return std::make_shared<TSourceCodeSection>(); }},
        {"gateway ports", [] { return std::make_shared<TGatewayPortSection>(); }},
    };
    for (const auto& [name, make] : kinds) {
        SCOPED_TRACE(name);
        TCpuRunStore run;
        // Section and store both serve all three cabinets, while `alone` is new for each: state
        // left in either of the two by cabinet 1 would spoil cabinet 2 or 3.
        auto section = make();
        for (int cabinet = 1; cabinet <= 3; ++cabinet) {
            auto alone = make();
            EXPECT_EQ(Run(*section, cabinet, &run), Run(*alone, cabinet, nullptr)) << "cabinet " << cabinet;
        }
    }
}

TEST_F(SectionReuseTest, EveryCabinetOfARunSeesOneReadingOfTheProject) {
    TGlobalDataSection global;
    // The value is two bytes at offset 2, high byte first: 0x00 0x02 reads as 2. Every call goes
    // through the same section object, so only the store passed in can account for different
    // answers.
    auto swInhibit = [&global](int cabinet, TCpuRunStore* run) {
        const auto bytes = Run(global, cabinet, run);
        return bytes[2] << 8 | bytes[3];
    };
    TCpuRunStore run;
    EXPECT_EQ(swInhibit(1, &run), 1);
    SetProject({{"SW Inhibit", 2}});
    EXPECT_EQ(swInhibit(2, &run), 1);
    // The section has just served the run with the old value, yet without a store it must read the
    // tables again.
    EXPECT_EQ(swInhibit(2, nullptr), 2);
    TCpuRunStore next;
    EXPECT_EQ(swInhibit(1, &next), 2);
}

}  // namespace
}  // namespace qor::paneldb::test
