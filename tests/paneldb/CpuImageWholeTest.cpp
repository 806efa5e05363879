// Whole CPU images of a small project in the product's installation: a run of the CPU item with the
// program's own section builders writes every cabinet's image, and each image holds what its header
// says at the addresses the header gives.
#include <gtest/gtest.h>

#include "CabinetConfigFixture.h"
#include "UserInterfaceFixture.h"
#include "paneldb/ProductBuilders.h"
#include "paneldb/cpuimage/CpuImageBuilder.h"
#include "paneldb/run/ConversionRun.h"
#include "platform/db/Query.h"
#include "platform/fs/FileOps.h"

namespace qor::paneldb::test {
namespace {

constexpr std::uint32_t kBase = 0x260000;  // the base address of the sample CPU code versions

class CpuImageWholeTest : public UserInterfaceFixture {
  protected:
    static void SetUpTestSuite() { SetUpProductInstallation(); }
    static void AddWork(const std::string& table, const Row& row) {
        qor::test::AppendRow("TAV_WORK", table, row);
    }
    static void AddModule(int cabinet, int slot, const std::string& type, int address, std::int64_t ccu,
                          int param1 = 0, const std::string& flag = "L") {
        AddRailModule(cabinet, slot, type, address, ccu, param1, 0, flag);
    }
};

TEST_F(CpuImageWholeTest, EveryCabinetsImageHoldsItsSectionsWhereTheHeaderSays) {
    db::Query("TAV_WORK", "DELETE FROM \"PV_PROJ.DB\"").ExecSQL();  // the skeleton's row of a new project
    AddWork("PV_PROJ.DB", {{"Project Name", "PLANT"},
                           {"Version Number", "01.00.00"},
                           {"Market Place Name", "US Market Local"},
                           {"Panel Panel Baud", 3},
                           {"Primary LGID", 1033},
                           {"Secondary LGID", 1033}});
    for (int cabinet : {1, 2}) {
        AddWork("CABINET.DB", {{"Cabinet Number", cabinet},
                               {"CCU Code Version", "03.50.00"},
                               {"ASM Code Version", "02.00.00"},
                               {"LPC Code Version", "01.40.00"},
                               {"Rail Baud", 2},
                               {"Port 1 Type", 9},
                               {"Port 1 Baud", 4},
                               {"Port 2 Type", 12},
                               {"Port 2 Baud", 5}});
        AddModule(cabinet, 1, "Q-CPU", 0, 1, 4);  // 4 memory units
        AddModule(cabinet, 1, "Q-LCD", 32, 20, 0, "A");
    }
    AddModule(1, 3, "Q-FREL", 1, 3);
    AddModule(1, 4, "Q-OPS", 2, 30);
    AddModule(1, 4, "12SW/24LED", 34, 32, 255, "A");
    AddModule(2, 3, "Q-PS/M", 1, 257, 0x01);

    // The program's own sections, every one of them.
    TCpuSectionSet sections = MakeProductSections();
    ASSERT_TRUE(sections.Missing().empty());
    const auto market = Market(1033, 1033);
    TCpuImageBuilder::Options options;
    options.programVersion = "03.83.00";
    options.makeCommonData = [&](const std::string& uiVersion, std::function<bool()> onProgress) {
        return std::make_unique<core::T_UICommonData>(
            core::UICommonSettings{
                .projectName = "PLANT", .marketplace = market.get(), .primaryLGID = 1033, .loid = 1},
            uiVersion, std::move(onProgress));
    };
    TBuilderSet builders;
    builders.Add(BuilderRole::CpuImages, std::make_shared<TCpuImageBuilder>(sections, options));
    TConversionRun run(MakeWorkList({{1, 1, 5}}, 0), builders);
    run.Execute();
    ASSERT_EQ(run.Display().status, kConversionComplete);

    for (int cabinet : {1, 2}) {
        SCOPED_TRACE(cabinet);
        const Bytes image =
            fs::ReadFileBytes(installation_->Work() / ("Cab" + std::to_string(cabinet) + ".bin"));
        ASSERT_GT(image.size(), 156u);
        EXPECT_EQ(U16At(image, 108), 0x8306);  // the CPU database version of 03.50.00
        auto at = [&](std::size_t field) {
            const std::uint32_t address = U32At(image, field);
            EXPECT_GE(address, kBase);
            EXPECT_LT(address - kBase, image.size()) << "header field " << field;
            return static_cast<std::size_t>(address - kBase);
        };
        // The header's addresses follow the sections' order.
        const std::vector<std::size_t> order = {40, 44, 48, 52, 56, 60, 64, 68, 86, 92, 96, 104, 150};
        for (std::size_t i = 1; i < order.size(); ++i)
            EXPECT_LE(at(order[i - 1]), at(order[i])) << "header fields " << order[i - 1] << ", " << order[i];

        // The physical configuration's strings lie between the labels and its port bytes, which are where
        // the header says.
        const std::size_t ports = at(44);
        EXPECT_EQ(Bytes(image.begin() + static_cast<std::ptrdiff_t>(ports),
                        image.begin() + static_cast<std::ptrdiff_t>(ports + 6)),
                  (Bytes{3, 2, 6, 4, 1, 5}));
        const std::size_t cards = ports + 6;
        auto card = [&](int address) { return cards + 8 * static_cast<std::size_t>(address); };
        EXPECT_EQ(U32At(image, card(0)), 0x00140001u);  // the CPU's card with its LCD, without a string
        EXPECT_EQ(U32At(image, card(0) + 4), 0u);
        // Each card's string address leads to its module's string.
        const std::size_t physical = U32At(image, card(1) + 4) - kBase;
        EXPECT_GT(physical, at(40));
        EXPECT_LT(physical, ports);
        if (cabinet == 1) {
            EXPECT_EQ(U16At(image, card(2)), 32);  // the display's value
            const std::size_t ops = U32At(image, card(2) + 4) - kBase;
            EXPECT_EQ(Bytes(image.begin() + static_cast<std::ptrdiff_t>(ops),
                            image.begin() + static_cast<std::ptrdiff_t>(ops + 6)),
                      (Bytes{3, 0x01, 0x02, 0x03, 11, 0xA0}));
            EXPECT_EQ(Bytes(image.begin() + static_cast<std::ptrdiff_t>(physical),
                            image.begin() + static_cast<std::ptrdiff_t>(physical + 4)),
                      (Bytes{0, 1, 0, 0}));
        } else {
            EXPECT_EQ(U16At(image, card(1) + 2), 257);
            EXPECT_EQ(Bytes(image.begin() + static_cast<std::ptrdiff_t>(physical),
                            image.begin() + static_cast<std::ptrdiff_t>(physical + 3)),
                      (Bytes{25, 0x01, 1}));
        }

        // The user-interface configuration at the font address: its version and its linked structures.
        const std::size_t ui = at(86);
        EXPECT_EQ(ui % 4, 0u);
        EXPECT_EQ(U32At(image, ui + Field("Version")), 0x030000u);
        const std::size_t menu = Follow(image, kBase, ui + Field("MainMenu"));
        EXPECT_GT(menu, ui);
        EXPECT_EQ(NameAt(image, Follow(image, kBase, ui + Field("Language1"))), "English (United States)");
        EXPECT_EQ(TextsAt(image, kBase, Follow(image, kBase, ui + Field("TextStringTable1"))).size(), 6u);
    }
}

}  // namespace
}  // namespace qor::paneldb::test
