// The marketplace section: the market definition image with the project's parameters and keypad
// settings in it, by version, and a definition that could not be loaded.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "DataSectionsFixture.h"
#include "core/market/MarketDefinition.h"
#include "paneldb/cpuimage/MarketplaceSection.h"

namespace qor::paneldb::test {
namespace {

// Runs the marketplace section over a generated 1024-byte market file whose byte at offset i is i
// * 7 + 3 modulo 256, so that untouched offsets can be told from overwritten ones. The fixture
// stores that file and a set of project parameters; Section() then loads a definition, builds for
// a chosen version and returns the image with the key settings left in the build. The tests
// compare offsets with the project's value or with Pattern().
std::uint8_t Pattern(std::size_t i) { return static_cast<std::uint8_t>(i * 7 + 3); }

class MarketplaceSectionTest : public DataSectionsFixture {
  protected:
    MarketplaceSectionTest() {
        std::vector<std::uint8_t> file(1024);
        for (std::size_t i = 0; i < file.size(); ++i) file[i] = Pattern(i);
        PutFile("GLOBAL/MARKET/TEST/03_50_00/TEST.MKT", file);
        SetProject({{"Date Format", 2},
                    {"Two Stage Time", 0x0123},
                    {"AS Cancel Delay Timer", 0x0456},
                    {"Test Timeout Period", 3},
                    {"Zone Resound Inhibit", 5},
                    {"Buzzer Reminder Def", 0x0A0B},
                    {"KeyPressures", db::Bytes{6, 7, 8}},
                    {"KeyAccessLvls", db::Bytes{1, 2, 3, 4, 5, 6, 7}}});
    }

    struct Result {
        std::vector<std::uint8_t> bytes;
        core::KeySettings keys{};
    };
    // Loads a new definition on each call because the section's values end up in the definition's
    // own image; a shared one would carry one case's keys into the next.
    Result Section(std::int32_t version, bool accessLevelOverride) {
        core::TMarketPlaceDefinition definition(installation_->Root().string());
        definition.LoadFile((installation_->Root() / "GLOBAL/MARKET/TEST/03_50_00/TEST.MKT").string(), "Test",
                            1, 1, false);
        TMarketplaceSection section;
        TCpuBuild b = Build(version);
        b.marketplace = &definition;
        b.accessLevelOverride = accessLevelOverride;
        // Braced initialisers are evaluated left to right, so keyPressures is read after Run() has
        // let the section set it.
        Result r{Run(section, b), b.keyPressures};
        // The build's definition carries the project's values for the sections after this one.
        EXPECT_TRUE(std::equal(r.bytes.begin(), r.bytes.end(), definition.Image().begin()));
        return r;
    }
};

// Multi-byte fields are stored high byte first: 0x0123 becomes 01 23 at offsets 4 and 5, and
// 0x0456 becomes 00 00 04 56 at 396 to 399. The timeout of 3 is expected as 180, that is 3 * 60.
TEST_F(MarketplaceSectionTest, TheProjectsValuesReplaceTheirFieldsByVersion) {
    // The fields every version takes: offset -> byte.
    const std::map<std::size_t, std::uint8_t> always = {
        {4, 0x01}, {5, 0x23}, {168, 0x0A}, {169, 0x0B}, {341, 2},    {346, 0x00}, {347, 180},
        {388, 0},  {389, 1},  {396, 0},    {397, 0},    {398, 0x04}, {399, 0x56}};
    struct Case {
        std::int32_t version;
        bool accessLevelOverride;
        std::optional<std::vector<std::uint8_t>> keys;    // 356..362, none: as in the file
        std::optional<std::vector<std::uint8_t>> levels;  // 363..366
        core::KeySettings returned;
    };
    // Three key bytes are padded with zeros to seven, and seven access levels are cut to four. At
    // 0x8000 both fields keep the file's bytes and the returned keys are all zero, although
    // KeyPressures is set.
    const std::vector<Case> cases = {
        {0x8000, true, std::nullopt, std::nullopt, {0, 0, 0, 0, 0, 0, 0}},
        {0x8100,
         false,
         std::vector<std::uint8_t>{6, 7, 8, 0, 0, 0, 0},
         std::vector<std::uint8_t>{1, 2, 3, 4},
         {6, 7, 8, 0, 0, 0, 0}},
        // The cabinet's override counts from 0x8301 on only.
        {0x8300,
         true,
         std::vector<std::uint8_t>{6, 7, 8, 0, 0, 0, 0},
         std::vector<std::uint8_t>{1, 2, 3, 4},
         {6, 7, 8, 0, 0, 0, 0}},
        {0x8301,
         true,
         std::vector<std::uint8_t>{6, 7, 8, 0, 0, 0, 0},
         std::vector<std::uint8_t>{0, 0, 0, 0},
         {6, 7, 8, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const Result r = Section(c.version, c.accessLevelOverride);
        ASSERT_EQ(r.bytes.size(), 1024u);
        EXPECT_EQ(r.keys, c.returned);
        for (auto [at, b] : always) EXPECT_EQ(r.bytes[at], b) << "offset " << at;
        for (std::size_t k = 0; k < 7; ++k)
            EXPECT_EQ(r.bytes[356 + k], c.keys ? (*c.keys)[k] : Pattern(356 + k)) << "key " << k + 1;
        for (std::size_t k = 0; k < 4; ++k)
            EXPECT_EQ(r.bytes[363 + k], c.levels ? (*c.levels)[k] : Pattern(363 + k)) << "level " << k + 1;
        // Bytes the project does not set stay as the market has them.
        for (std::size_t at : {0u, 8u, 100u, 367u, 1023u}) EXPECT_EQ(r.bytes[at], Pattern(at));
    }
}

TEST_F(MarketplaceSectionTest, BlankParametersKeepTheMarketsValues) {
    SetProject({{"Date Format", db::Value()},
                {"Two Stage Time", db::Value()},
                {"KeyPressures", db::Value()},
                {"KeyAccessLvls", db::Value()}});
    const Result r = Section(0x8313, false);
    EXPECT_EQ(r.bytes[341], Pattern(341));
    EXPECT_EQ(r.bytes[4], Pattern(4));
    // No key functions: reset, alarm silence, trouble silence and drill.
    EXPECT_EQ(r.keys, (core::KeySettings{1, 2, 3, 4, 0, 0, 0}));
    // Unlike the date and the time, the key fields do not fall back to the file: 356 to 362 take
    // the default functions and 363 to 366 become zero.
    EXPECT_EQ(std::vector<std::uint8_t>(r.bytes.begin() + 356, r.bytes.begin() + 367),
              (std::vector<std::uint8_t>{1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(MarketplaceSectionTest, AMarketWithoutItsDefinitionFileIsNoImage) {
    core::TMarketPlaceDefinition definition(installation_->Root().string());
    // This call is outside the try block, so it must return although the file is absent; the
    // exception is expected only once the section runs.
    definition.LoadFile((installation_->Root() / "GLOBAL/MARKET/NONE/03_50_00/NONE.MKT").string(), "Nowhere",
                        2, 1, false);
    TMarketplaceSection section;
    TCpuBuild b = Build(0x8313);
    b.marketplace = &definition;
    try {
        Run(section, b);
        ADD_FAILURE() << "built";
    } catch (const std::runtime_error& e) {
        // The relative path says NONE, so finding Nowhere shows that the message carries the name
        // given to LoadFile().
        EXPECT_NE(std::string(e.what()).find("Nowhere"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace qor::paneldb::test
