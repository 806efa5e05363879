// The label section: heads and labels byte for byte, the kinds by version, where a group's label comes
// from, and right-to-left projects.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DataSectionsFixture.h"
#include "paneldb/cpuimage/LabelSection.h"
#include "platform/db/Query.h"
#include "platform/helper/MessageList.h"

namespace qor::paneldb::test {
namespace {

constexpr std::uint32_t kLabelAddress = 0x261000;

class LabelSectionTest : public DataSectionsFixture {
  protected:
    LabelSectionTest() {
        SetProject({{"Primary LGID", 1033}});
        AddCabinet(1, {{"Cabinet Label", "Lobby"}});
        AddCabinet(2, {{"Cabinet Label", "Plant room"}});
        // Zones 1 and 3: the first has an abbreviation in its message; zone 2 has no object.
        AddGroup(25, 1, "Zone one", "Z1 North");
        AddGroup(25, 3, "A zone label of 25 chars.", "");
        AddGroup(30, 2, "Morning", "");
        AddGroup(24, 1, "Text one", "");
        AddGroup(23, 1, "Vault", "");
        // A module's point at the zone kind's number as its DOV address is no zone, but the zones run up
        // to its device address: the last object of that DOV address in key order, whatever its cabinet.
        AddWork("OBJECT.DB", {{"Cabinet Number", 2},
                              {"Slot Position", 3},
                              {"Device Address", 7},
                              {"Function Flag", "L"},
                              {"DOV Address", 25},
                              {"Label Text", "Detector"}});
    }
    static void AddGroup(int kind, int number, const std::string& label, const std::string& abbreviation) {
        std::vector<std::uint8_t> message;
        helper::SaveQTavMsgStringList({"", "Location", abbreviation, ""}, message);
        AddWork("OBJECT.DB", {{"Cabinet Number", 0},
                              {"Slot Position", 0},
                              {"Device Address", number},
                              {"Function Flag", "G"},
                              {"DOV Address", kind},
                              {"Label Text", label},
                              {"Message", db::Bytes(message.begin(), message.end())}});
    }
    std::vector<std::uint8_t> Section(std::int32_t version) {
        TLabelSection section;
        TCpuBuild b = Build(version);
        return Run(section, b, kLabelAddress);
    }
};

TEST_F(LabelSectionTest, HeadsAndLabelsByteForByte) {
    ExpectedBytes e;
    // Kinds 25, 0, 30, 26, 28, 27, 31, 29, 24, 23: counts and addresses after the ten heads; an empty
    // kind lies where the next one starts.
    const std::uint32_t labels = kLabelAddress + 60;
    e.U16(7).U32(labels).U16(2).U32(labels + 154).U16(2).U32(labels + 198);
    for (int empty = 0; empty < 5; ++empty) e.U16(0).U32(labels + 242);
    e.U16(1).U32(labels + 242).U16(1).U32(labels + 264);
    e.Text("Z1 North", 22).Zeros(22).Text("A zone label of 25 cha", 22).Zeros(4 * 22);
    e.Text("Lobby", 22).Text("Plant room", 22);
    e.Zeros(22).Text("Morning", 22);
    e.Text("Text one", 22).Text("Vault", 22);
    EXPECT_EQ(Section(0x8204), e.bytes);

    // A later object of that DOV address with a lower device address ends the zones there: zone 3 is cut.
    AddWork("OBJECT.DB", {{"Cabinet Number", 3},
                          {"Slot Position", 2},
                          {"Device Address", 2},
                          {"Function Flag", "L"},
                          {"DOV Address", 25},
                          {"Label Text", "Relay"}});
    const auto cut = Section(0x8204);
    EXPECT_EQ(cut[0] << 8 | cut[1], 2);
    EXPECT_EQ(std::vector<std::uint8_t>(cut.begin() + 60, cut.begin() + 60 + 22),
              ExpectedBytes().Text("Z1 North", 22).bytes);
}

// A label the code page cannot show stops the section naming what holds it: a group's abbreviation, a
// group's label where it has none, a cabinet's label.
TEST_F(LabelSectionTest, ALabelTheCodePageCannotShowIsNamedWithWhatHoldsIt) {
    const std::string han = "\xE4\xB8\xAD";
    struct Case {
        const char* what;
        std::function<void()> change;
        std::string named;
    };
    const std::vector<Case> cases = {
        {"an abbreviation", [&] { AddGroup(30, 4, "Evening", "EVE " + han); },
         "The Abbreviation \"EVE " + han +
             "\" of the message of the object \"Evening\" at Cabinet 0, Slot 0, "
             "Device 4: "},
        {"a label without an abbreviation", [&] { AddGroup(30, 5, "Night " + han, ""); },
         "The label \"Night " + han + "\" of the object at Cabinet 0, Slot 0, Device 5: "},
        {"a cabinet's label",
         [&] {
             AddCabinet(3, {{"Cabinet Label", "Annex " + han}});
         },
         "The label \"Annex " + han + "\" of Cabinet 3: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        try {
            Section(0x8204);
            ADD_FAILURE() << "built";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.named + "\"" + han +
                                                      "\" cannot be shown in the project's code "
                                                      "page (CP1252).",
                                                  0),
                      0u)
                << e.what();
        }
        db::Query("TAV_WORK",
                  "DELETE FROM \"OBJECT.DB\" WHERE \"Device Address\" IN (4, 5) AND \"DOV Address\" = 30")
            .ExecSQL();
        db::Query("TAV_WORK", "DELETE FROM \"CABINET.DB\" WHERE \"Cabinet Number\" = 3").ExecSQL();
    }
}

TEST_F(LabelSectionTest, TheKindsGrowWithTheVersion) {
    for (std::int32_t version : kGates) {
        SCOPED_TRACE(version);
        const std::size_t kinds = version >= 0x8204 ? 10 : version >= 0x7F00 ? 9 : 8;
        const std::size_t labels = 7 + 2 + 2 + (kinds >= 9 ? 1 : 0) + (kinds == 10 ? 1 : 0);
        const auto bytes = Section(version);
        ASSERT_EQ(bytes.size(), kinds * 6 + labels * 22);
        // The first list starts right after the heads.
        EXPECT_EQ(bytes[2] << 24 | bytes[3] << 16 | bytes[4] << 8 | bytes[5], kLabelAddress + kinds * 6);
    }
}

// In a double-byte code page a label is cut between two characters: a character whose second byte would
// fall past the label's last byte is left out whole, never its lead byte alone.
TEST_F(LabelSectionTest, ADoubleByteCharacterAtTheLabelsEndIsKeptWholeOrLeftOut) {
    qor::test::AppendRow("TAV_MLS", "LANGINFO.DB", {{"LGID", 1041}, {"CodePage", 932}});
    SetProject({{"Primary LGID", 1041}});
    const std::string middle = "\xE4\xB8\xAD", inCodePage = "\x92\x86";  // one character, UTF-8 and CP932
    std::string tenMiddle, tenInCodePage;
    for (int n = 0; n < 10; ++n) {
        tenMiddle += middle;
        tenInCodePage += inCodePage;
    }
    const std::vector<std::pair<std::string, std::string>> cases = {
        // label, the 22 bytes shown (zeros after them)
        {"ABCDEFGHIJKLMNOPQRSTU" + middle, "ABCDEFGHIJKLMNOPQRSTU"},
        {"ABCDEFGHIJKLMNOPQRST" + middle, "ABCDEFGHIJKLMNOPQRST" + inCodePage},
        {tenMiddle + "A" + middle, tenInCodePage + "A"},
    };
    const std::size_t morning =
        10 * 6 + 7 * 22 + 2 * 22 + 22;  // after the zones, the cabinets, zone 1 of kind 30
    for (const auto& [label, shown] : cases) {
        SCOPED_TRACE(label);
        Exec("TAV_WORK", "UPDATE \"OBJECT.DB\" SET \"Label Text\" = ?1 WHERE \"DOV Address\" = 30", {label});
        const auto bytes = Section(0x8204);
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(morning),
                                            bytes.begin() + static_cast<std::ptrdiff_t>(morning + 22)),
                  ExpectedBytes().Text(shown, 22).bytes);
    }
}

TEST_F(LabelSectionTest, ARightToLeftProjectShowsItsLabelsInDisplayOrderFromTheUserInterfaceLayout) {
    AddGlobal("FONT.DB", {{"LGID", 1037}, {"BiDi", true}});
    qor::test::AppendRow("TAV_MLS", "LANGINFO.DB", {{"LGID", 1037}, {"CodePage", 1255}});
    SetProject({{"Primary LGID", 1037}});
    Exec("TAV_WORK", "UPDATE \"CABINET.DB\" SET \"Cabinet Label\" = ?1 WHERE \"Cabinet Number\" = 1",
         {"שלום"});
    const std::size_t first = 9 * 6 + 7 * 22;  // nine kinds at both versions; the cabinets follow the zones
    const std::vector<std::uint8_t> logical = {0xF9, 0xEC, 0xE5, 0xED}, visual = {0xED, 0xE5, 0xEC, 0xF9};
    auto cabinet1 = [first](const std::vector<std::uint8_t>& b) {
        return std::vector<std::uint8_t>(b.begin() + static_cast<std::ptrdiff_t>(first),
                                         b.begin() + static_cast<std::ptrdiff_t>(first + 22));
    };
    ExpectedBytes before, after;
    before.Raw(logical).Zeros(18);
    after.Raw(visual).Zeros(18);
    EXPECT_EQ(cabinet1(Section(0x8000)), before.bytes);
    EXPECT_EQ(cabinet1(Section(0x8100)), after.bytes);
}

}  // namespace
}  // namespace qor::paneldb::test
