// The market definition files of the installation (data/GLOBAL/MARKET/<directory>/<data version>/) are
// binary; each is written from the text description beside it (<file>.txt) by this test, which also
// checks that every committed file is exactly what its description gives. After editing a description,
// run the test once with QOR_WRITE_MARKET_FILES=1 to rewrite the binaries, then without it.
//
// Description lines (# starts a comment; values decimal or 0x hexadecimal), applied in order to a
// definition that starts from its reset image:
//   Size n                        the file's length, 1..1024 (404 or less: the older layout)
//   BinMode byte|nibble           how the following Bins lines are stored
//   Bins first e1 e2 ...          the bins of the entries first, first+1, ... of the device-type table
//   TwoStageTime s | TestTimeout s | ASCancelDelay s | DateFormat 0..2 | Word344 v | Byte170 v
//   Byte171And391 v | BuzzerReminder on off | CompileFlags f0..f3 | PanelFlagsA f0..f7
//   PanelFlagsB f0..f3 | KeyPressures k1..k7 | KeyAccessLevels l1..l4 | ZoneResoundInhibit 0|1
//   PhysicalCfg group index       the setters of the definition of the same names
//   Byte offset value             a byte the program does not interpret (panel data kept as it is)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/market/MarketDefinition.h"
#include "core/market/MarketFixture.h"
#include "platform/db/Table.h"
#include "platform/fs/FileOps.h"
#include "support/TestInstallation.h"

namespace qor::core::test {
namespace {

using Def = TMarketPlaceDefinition;

struct Description {
    std::unique_ptr<Def> definition;
    int size = 0;
};

std::int64_t Number(const std::string& word) {
    std::size_t used = 0;
    const std::int64_t v = std::stoll(word, &used, 0);
    if (used != word.size()) throw std::invalid_argument("not a number: " + word);
    return v;
}

std::uint8_t Flags(const std::vector<std::int64_t>& bits) {
    std::uint8_t value = 0;
    for (std::size_t i = 0; i < bits.size(); ++i)
        if (bits[i] != 0) value = static_cast<std::uint8_t>(value | 1u << i);
    return value;
}

// Reads a description; a line it does not understand throws with its number.
Description ReadDescription(const std::filesystem::path& file) {
    Description result{std::make_unique<Def>("/nonexistent"), 0};
    Def& d = *result.definition;
    bool nibbles = false;
    std::ifstream in(file);
    std::string line;
    for (int lineNo = 1; std::getline(in, line); ++lineNo) {
        if (const auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::string key, word;
        if (!(words >> key)) continue;
        std::vector<std::int64_t> v;
        try {
            while (words >> word) v.push_back(Number(word));
        } catch (const std::exception&) {
            if (key != "BinMode") throw std::runtime_error(file.string() + ":" + std::to_string(lineNo));
            nibbles = word == "nibble";
            if (!nibbles && word != "byte")
                throw std::runtime_error(file.string() + ":" + std::to_string(lineNo));
            continue;
        }
        auto need = [&](std::size_t n) {
            if (v.size() != n)
                throw std::runtime_error(file.string() + ":" + std::to_string(lineNo) + ": " + key +
                                         " takes " + std::to_string(n) + " values");
        };
        if (key == "Size") {
            need(1);
            result.size = static_cast<int>(v[0]);
        } else if (key == "Bins") {
            for (std::size_t i = 1; i < v.size(); ++i) {
                const std::int64_t position = v[0] + static_cast<std::int64_t>(i) - 1;
                if (!nibbles) {
                    d.SetImageByte(static_cast<int>(Def::kBinTable + position - 1),
                                   static_cast<std::uint8_t>(v[i]));
                    continue;
                }
                const int offset = static_cast<int>(Def::kBinTable + (position - 1) / 2);
                const std::uint8_t old = d.Image()[static_cast<std::size_t>(offset)];
                d.SetImageByte(offset, position % 2 == 1
                                           ? static_cast<std::uint8_t>((old & 0xF0) | (v[i] & 0x0F))
                                           : static_cast<std::uint8_t>((old & 0x0F) | (v[i] & 0x0F) << 4));
            }
        } else if (key == "TwoStageTime") {
            need(1);
            d.SetTwoStageTime(v[0]);
        } else if (key == "TestTimeout") {
            need(1);
            d.SetTestTimeout(v[0]);
        } else if (key == "ASCancelDelay") {
            need(1);
            d.SetASCancelDelay(v[0]);
        } else if (key == "DateFormat") {
            need(1);
            d.SetDateFormat(v[0]);
        } else if (key == "Word344") {
            need(1);
            d.SetWord344(v[0]);
        } else if (key == "Byte170") {
            need(1);
            d.SetByte170(v[0]);
        } else if (key == "Byte171And391") {
            need(1);
            d.SetByte171And391(v[0]);
        } else if (key == "BuzzerReminder") {
            need(2);
            d.SetBuzzerReminderHi(v[0]);
            d.SetBuzzerReminderLo(v[1]);
        } else if (key == "CompileFlags") {
            need(4);
            d.SetImageByte(Def::kCompileFlags, Flags(v));
        } else if (key == "PanelFlagsA") {
            need(8);
            d.SetImageByte(Def::kPanelFlagsA, Flags(v));
        } else if (key == "PanelFlagsB") {
            need(4);
            d.SetImageByte(Def::kPanelFlagsB, Flags(v));
        } else if (key == "KeyPressures") {
            need(7);
            for (int k = 1; k <= 7; ++k) d.SetKeyPressure(k, v[static_cast<std::size_t>(k - 1)]);
        } else if (key == "KeyAccessLevels") {
            need(4);
            for (int k = 1; k <= 4; ++k) d.SetKeyAccessLevel(k, v[static_cast<std::size_t>(k - 1)]);
        } else if (key == "ZoneResoundInhibit") {
            need(1);
            d.SetZoneResoundInhibit(v[0] != 0);
        } else if (key == "PhysicalCfg") {
            need(2);
            d.SetPhysicalCfgGroup(v[0]);
            d.SetPhysicalCfgIndex(v[1]);
        } else if (key == "Byte") {
            need(2);
            d.SetImageByte(static_cast<int>(v[0]), static_cast<std::uint8_t>(v[1]));
        } else {
            throw std::runtime_error(file.string() + ":" + std::to_string(lineNo) + ": unknown line " + key);
        }
    }
    if (result.size < 1 || result.size > Def::kImageSize)
        throw std::runtime_error(file.string() + ": no Size of 1 to 1024");
    return result;
}

std::vector<std::filesystem::path> Descriptions() {
    std::vector<std::filesystem::path> found;
    for (const auto& e :
         std::filesystem::recursive_directory_iterator(qor::test::DataSourceDir() / "GLOBAL" / "MARKET"))
        if (e.is_regular_file() && e.path().extension() == ".txt") found.push_back(e.path());
    std::sort(found.begin(), found.end());
    return found;
}

TEST(MarketFiles, EveryDefinitionFileIsWhatItsDescriptionGives) {
    const bool write = std::getenv("QOR_WRITE_MARKET_FILES") != nullptr;
    const auto descriptions = Descriptions();
    ASSERT_GE(descriptions.size(), 20u);
    for (const auto& text : descriptions) {
        SCOPED_TRACE(text.string());
        const Description description = ReadDescription(text);
        const std::filesystem::path binary = std::filesystem::path(text).replace_extension();
        if (write) description.definition->SaveFile(binary, description.size);
        ASSERT_TRUE(std::filesystem::exists(binary)) << "run once with QOR_WRITE_MARKET_FILES=1";
        const auto bytes = fs::ReadFileBytes(binary);
        const auto image = description.definition->Image();
        ASSERT_EQ(bytes.size(), static_cast<std::size_t>(description.size));
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), image.begin()));
    }
}

TEST(MarketFiles, TheReaderRefusesWhatItDoesNotKnow) {
    qor::test::TempDir dir;
    for (const char* text : {"Size 404\nDateFormat 1 2\n", "Size 404\nColour 3\n", "DateFormat 1\n",
                             "Size 404\nBinMode words\n", "Size 404\nTestTimeout ten\n"}) {
        std::ofstream(dir / "x.txt") << text;
        EXPECT_ANY_THROW(ReadDescription(dir / "x.txt")) << text;
    }
}

// Every market of MARKET.DB finds its definition in the generated installation for both CPU data
// versions, and the file reads back with the values of its description.
class InstalledMarketFiles : public MarketFixture {};

TEST_F(InstalledMarketFiles, EveryMarketHasItsDefinitionForEveryDataVersion) {
    db::Table markets("TAV_GLOBAL", "MARKET.DB");
    markets.Open();
    int count = 0;
    for (markets.First(); !markets.Eof(); markets.Next(), ++count) {
        const std::string name = markets.FieldByName("Market Place Name").AsString();
        for (const char* version : {"03_00_00", "03_50_00"}) {
            SCOPED_TRACE(name + " " + version);
            const auto file = MarketDefinitionFile(Root(), markets.FieldByName("Directory").AsString(),
                                                   version, markets.FieldByName("File Name").AsString());
            Def d(Root().string());
            MarketFileFound = true;
            d.LoadFile(file.string(), name,
                       static_cast<std::int32_t>(markets.FieldByName("Market Place ID").AsInteger()), 1,
                       false);
            EXPECT_TRUE(MarketFileFound);
            EXPECT_EQ(d.CodeVersion(), std::string(version) == "03_00_00" ? 33537 : 33539);
            EXPECT_EQ(d.Queue(1).Name.substr(0, 5), "Q1 - ");
            EXPECT_EQ(d.DefaultBinMask(), 2);  // entry 31 is the trouble bin in every sample market
        }
    }
    EXPECT_EQ(count, 10);
}

TEST_F(InstalledMarketFiles, TheChinaMarketsNewerTableUsesNibbles) {
    Def d(Root().string());
    d.LoadFile(MarketDefinitionFile(Root(), "CHINA", "03_50_00", "CHINA.MKT").string(), "China", 12, 16,
               false);
    EXPECT_FALSE(d.ByteMode());
    EXPECT_EQ(d.GetTypeEntry(2), 1);
    EXPECT_EQ(d.GetTypeEntry(200), 4);
    EXPECT_EQ(d.GetTypeBin(2), 1);  // HEAT (CCU Index 3) is an alarm
    EXPECT_EQ(d.GetDateFormat(), 2);
}

}  // namespace
}  // namespace qor::core::test
