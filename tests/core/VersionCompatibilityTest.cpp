/*
 * Checks which versions suit a controller or its code, and which device models suit a loop card,
 * down to deleting the devices that do not. The first two tests need no table rows. VercontTest
 * fills emptied tables through its helper functions, and the calls under test read their answers
 * from those rows, so the rows must be in place first. Two bit matches recur, one on the
 * compatibility code and one on the market key, and IsModelCompatibleWith demands both.
 */
#include <gtest/gtest.h>

#include "ProjectFixture.h"
#include "RowOwnersAboveCore.h"
#include "core/VersionCompatibility.h"

namespace qor::core::test {
namespace {

TEST(CompatCodes, OverlapNeedsABitInEachHalf) {
    struct Case {
        const char *a, *b;
        bool overlap;
    };
    // A code is two halves of three hex digits. 001002 and 001003 share bit 1 in the first half
    // and bit 2 in the second, so they overlap; 000FFF does not even overlap itself, as its first
    // half is empty.
    const Case cases[] = {{"001002", "001003", true},  {"001002", "002002", false},
                          {"000FFF", "000FFF", false}, {"FFF001", "001001", true},
                          {"fff001", "003001", true},  {"000000", "FFFFFF", false}};
    for (const auto& c : cases)
        EXPECT_EQ(TVersionControl::CompatCodesOverlap(c.a, c.b), c.overlap) << c.a << " " << c.b;
    // Anything but exactly six hex digits throws instead of counting as no match. -01001 has the
    // right length, so the sign must be caught as a character.
    for (const char* bad : {"", "00100", "0010020", "00100G", "-01001"})
        EXPECT_THROW(TVersionControl::CompatCodesOverlap(bad, "001001"), ECompatCodeError) << bad;
}

// The last character of a limit says how it counts: > from this version on, < below it, = this
// one, - not this one. Limits are taken in order, so > opens a range and the next < closes it;
// singles and ranges are joined by or, exclusions by and. An empty list does not mean any version:
// the filter then asks for 00.00.00.
TEST(VersionFilter, LimitsBecomeRangesEqualsAndExclusions) {
    struct Case {
        std::vector<std::string> limits;
        std::string expected;
    };
    const std::string head = "Association = 'Q-CPU' and Data Type = 13";
    const Case cases[] = {
        {{"01.00.00>", "02.00.00<"}, head + " and ((Version >= '01.00.00' and Version < '02.00.00'))"},
        {{"01.00.00-"}, head + " and (Version <> '01.00.00')"},
        {{}, head + " and (Version = '00.00.00')"},
        {{"01.00.00>"}, head + " and ((Version >= '01.00.00'))"},
        {{"01.00.00<"}, head + " and (Version < '01.00.00')"},
        {{"01.00.00=", "01.50.00="}, head + " and (Version = '01.00.00' or Version = '01.50.00')"},
        {{"01.00.00<", "02.00.00>", "03.00.00<", "04.00.00=", "05.00.00-", "06.00.00-"},
         head + " and (Version < '01.00.00' or (Version >= '02.00.00' and Version < '03.00.00') or "
                "Version = '04.00.00') and (Version <> '05.00.00' and Version <> '06.00.00')"},
        // A second lower limit inside an open range adds nothing; a lone upper limit after a closed
        // range is a range of its own.
        {{"01.00.00>", "02.00.00>", "03.00.00<", "04.00.00<"},
         head + " and ((Version >= '01.00.00' and Version < '03.00.00') or (Version < '04.00.00'))"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TVersionControl().BuildVersionFilter(c.limits, "Q-CPU", 13), c.expected);
}

class VercontTest : public ProjectFixture {
  protected:
    void SetUp() override {
        qor::test::RegisterRowOwnersAboveCore();
        for (const char* t : {"MVERSION.DB", "COMPAT.DB", "DOVTYPE.DB", "MODTYPE.DB", "SENSTYPE.DB"})
            Empty("TAV_GLOBAL", t);
    }
    // A higher rank wins where several versions fit. The market key is a set of bits, and 255 has
    // the low eight set.
    static void Version(const char* assoc, const char* version, int dataType, int rank, int marketKey = 255) {
        AddGlobal("MVERSION.DB", {{"Association", assoc},
                                  {"Version", version},
                                  {"Data Type", dataType},
                                  {"Recommended", rank},
                                  {"Market Key", marketKey}});
    }
    // Versions go in as six digits without dots, such as 033000 for 03.30.00, while
    // TVersionControl takes and returns them with dots.
    static void Compat(const char* mcAssoc, const char* mcVersion, const char* assoc, int dataType,
                       const char* version, const char* limiter) {
        AddGlobal("COMPAT.DB", {{"MC Association", mcAssoc},
                                {"MC Data Type", 0},
                                {"MC Version", mcVersion},
                                {"Association", assoc},
                                {"Data Type", dataType},
                                {"Version", version},
                                {"Limiter", limiter}});
    }
    static void DovType(const char* type, int tav, const char* hsCompat, const char* assoc) {
        AddGlobal("DOVTYPE.DB", {{"DOV Type", type},
                                 {"Function Flag", "L"},
                                 {"Tav Index", tav},
                                 {"HS Compat", hsCompat},
                                 {"Association", assoc}});
    }
    static void Model(const char* table, const char* model, const char* hsCompat, int marketKey = 255,
                      const char* velsor = "", bool qor = false) {
        AddGlobal(table, {{"Model", model},
                          {"HS Compat", hsCompat},
                          {"Market Key", marketKey},
                          {"Velsor", velsor},
                          {"Qor Product", qor}});
    }
    // A Corvel loop controller (Tav Index 89) in cabinet 1, slot 4, running LPC code `version`.
    static void LoopCard(int tav, const char* version) {
        // Address 0 is the controller itself. One version goes into both code columns, so the
        // helper serves whichever of them a controller type is read from.
        AddObject(1, 4, 0, "L", tav);
        AddWork("CABINET.DB",
                {{"Cabinet Number", 1}, {"LPC Code Version", version}, {"ZAS Code Version", version}});
    }
};

TEST_F(VercontTest, CompatibleVersionFollowsTheLimitsOfTheCodeVersion) {
    for (auto [v, r] : {std::pair{"01.00.00", 1}, {"01.50.00", 2}, {"02.00.00", 3}, {"03.00.00", 4}})
        Version("Q-CPU", v, 13, r);
    Version("Q-HEB", "01.60.00", 13, 9);  // another family's data
    Compat("Q-CPU", "033000", "Q-CPU", 13, "010000", ">");
    Compat("Q-CPU", "033000", "Q-CPU", 13, "030000", "<");
    Compat("Q-CPU", "033000", "Q-CPU", 13, "020000", "-");
    Compat("Q-CPU", "034000", "Q-CPU", 13, "015000", "=");

    TVersionControl vc;
    EXPECT_EQ(vc.GetCompatLimits("Q-CPU", 0, 13, "Q-CPU", "03.30.00"),
              (std::vector<std::string>{"01.00.00>", "02.00.00-", "03.00.00<"}));
    // The limits allow 01.00.00 up to but not including 03.00.00, without 02.00.00. That leaves
    // 01.00.00 with rank 1 and 01.50.00 with rank 2, and the higher rank wins.
    EXPECT_EQ(vc.GetCompatibleVersion("Q-CPU", 0, 13, "Q-CPU", "03.30.00"), "01.50.00");
    EXPECT_EQ(vc.GetCompatibleVersion("Q-CPU", 0, 13, "Q-CPU", "03.40.00"), "01.50.00");
    // No limits exist for this code version, so nothing is compatible and the answer is 00.00.00
    // rather than an exception.
    EXPECT_EQ(vc.GetCompatibleVersion("Q-CPU", 0, 13, "Q-CPU", "09.00.00"), "00.00.00");
    EXPECT_TRUE(vc.IsVersionCompatible("Q-CPU", 0, 13, "Q-CPU", "03.30.00", "01.00.00"));
    EXPECT_FALSE(vc.IsVersionCompatible("Q-CPU", 0, 13, "Q-CPU", "03.30.00", "02.00.00"));
    EXPECT_FALSE(vc.IsVersionCompatible("Q-CPU", 0, 13, "Q-CPU", "03.30.00", "03.00.00"));
}

TEST_F(VercontTest, CompatibilityFilterDropsVersionsOfOtherHardware) {
    DovType("Q-FREL", 89, "001001", "Q-BEMR");
    Version("Q-BEMR", "01.40.00", 0, 1, 1);
    Version("Q-BEMR", "01.50.00", 0, 2, 2);
    Version("Q-BEMR", "02.00.00", 0, 3, 3);
    Version("Q-BEMR", "01.00.00", 2, 1);  // boot code is never offered
    // In these rows the Version column holds a six-digit compatibility code, not a version:
    // 01.40.00 suits hardware whose code overlaps 001001.
    Compat("Q-BEMR", "014000", "Q-BEMR", 19, "001001", "=");
    Compat("Q-BEMR", "015000", "Q-BEMR", 19, "FFF001", "=");
    // Shares no bit with the 001001 of Q-FREL, so 02.00.00 drops out despite its top rank.
    Compat("Q-BEMR", "020000", "Q-BEMR", 19, "002002", "=");

    TVersionControl vc;
    std::unique_ptr<db::Table> mv, dt, ct;
    vc.SetCompatibilityFilter(mv, "Q-FREL", dt, ct);
    std::vector<std::string> offered;
    for (; !mv->Eof(); mv->Next()) offered.push_back(mv->FieldByName("Version").AsString());
    EXPECT_EQ(offered, (std::vector<std::string>{"01.40.00", "01.50.00"}));
    EXPECT_EQ(vc.GetRecommended("Q-FREL"), 2);
    // The market is matched bit by bit. Among the versions left, 1 meets only the key of 01.40.00,
    // 3 meets the keys 1 and 2 and takes the newer version, and 4 meets none, which gives 000000.
    EXPECT_EQ(vc.GetNewestMarketVersion(1, "Q-FREL", mv, dt, ct), "01.40.00");
    EXPECT_EQ(vc.GetNewestMarketVersion(3, "Q-FREL", mv, dt, ct), "01.50.00");
    EXPECT_EQ(vc.GetNewestMarketVersion(4, "Q-FREL", mv, dt, ct), "000000");
    EXPECT_EQ(vc.GetRecommended("NO-SUCH-TYPE"), 0);
}

TEST_F(VercontTest, LoopCardCompatibilityCode) {
    Compat("Q-BEMR", "014000", "Q-BEMR", 19, "001001", "=");
    Compat("Q-TOLK", "014000", "Q-TOLK", 19, "004004", "=");
    struct Case {
        int tav;
        const char* expected;
    };
    // 89 and 93 get the code stored under Q-BEMR and 91 that under Q-TOLK; 68 and 100 lead to no
    // code, given as 000000, which overlaps nothing.
    for (const Case& c : {Case{89, "001001"}, Case{93, "001001"}, Case{91, "004004"}, Case{68, "000000"},
                          Case{100, "000000"}}) {
        LoopCard(c.tav, "01.40.00");
        EXPECT_EQ(GetLoopCardHSCompat(1, 4), c.expected) << c.tav;
        // The next case puts another controller in the same slot, so the rows of this one must go.
        Empty("TAV_WORK", "OBJECT.DB");
        Empty("TAV_WORK", "CABINET.DB");
    }
    EXPECT_EQ(GetLoopCardHSCompat(1, 4), "000000");  // no controller at all
}

TEST_F(VercontTest, ModelCompatibility) {
    Model("MODTYPE.DB", "MM", "001001", 1);
    Model("SENSTYPE.DB", "PD", "002002", 3);
    Model("SENSTYPE.DB", "MM", "002002", 3);  // the module table answers first
    EXPECT_TRUE(IsModelCompatibleWith("MM", "001001", 1));
    EXPECT_FALSE(IsModelCompatibleWith("MM", "001001", 2));  // not for this market
    // Both conditions are bit overlaps: 002002 meets 003002 in each half, and the market key 3
    // meets 2.
    EXPECT_TRUE(IsModelCompatibleWith("PD", "003002", 2));
    EXPECT_FALSE(IsModelCompatibleWith("PD", "001001", 2));
    EXPECT_FALSE(IsModelCompatibleWith("XX", "FFFFFF", 255));
    // IsModelCompatible takes the code from this global instead of a parameter, so it must be set
    // for the loop card at hand before the call.
    CurrentLoopCardCompat = "001001";
    EXPECT_TRUE(IsModelCompatible("MM", 1));
    CurrentLoopCardCompat = kNoCompatCode;
    EXPECT_FALSE(IsModelCompatible("MM", 1));
}

TEST_F(VercontTest, IncompatibleModelsOfVelsorAndOtherLoops) {
    Model("SENSTYPE.DB", "PD", "001001");
    Model("SENSTYPE.DB", "SD", "002002");
    Model("SENSTYPE.DB", "VQ", "001001", 255, "X", true);
    Model("SENSTYPE.DB", "VN", "001001", 255, "X", false);
    // Only models of the loop's own kind are judged: VQ and VN are not reported here even with the
    // code 000000, and SD is not reported for Velsor loops though its code does not match.
    EXPECT_EQ(GetIncompatibleModels("SENSTYPE.DB", "001001", false, 255, 1),
              (std::vector<std::string>{"SD"}));
    // On Velsor loops a model made for the other edition is out whatever its code.
    EXPECT_EQ(GetIncompatibleModels("SENSTYPE.DB", "001001", true, 255, 2), (std::vector<std::string>{"VQ"}));
    EXPECT_EQ(GetIncompatibleModels("SENSTYPE.DB", "001001", true, 255, 1), (std::vector<std::string>{"VN"}));
    // Without a code nothing suits.
    EXPECT_EQ(GetIncompatibleModels("SENSTYPE.DB", "000000", false, 255, 1),
              (std::vector<std::string>{"PD", "SD"}));
}

TEST_F(VercontTest, IncompatibleLoopDevicesLeaveWithTheirRows) {
    DovType("Q-FREL", 89, "001001", "Q-BEMR");
    Compat("Q-BEMR", "014000", "Q-BEMR", 19, "001001", "=");
    Model("MODTYPE.DB", "MM", "003003");
    Model("MODTYPE.DB", "DM", "002002");
    Model("SENSTYPE.DB", "SD", "002002");
    LoopCard(89, "01.40.00");
    AddWork("DOV.DB", {{"Cabinet Number", 1},
                       {"Slot Position", 4},
                       {"Function Flag", "L"},
                       {"Rail Segment", 1},
                       {"DOV Type", "Q-FREL"}});
    // Writes a device as three rows, the object, the module or sensor and a CHECKDEV row, so that
    // a deletion leaving one behind shows in the counts.
    auto device = [](const char* table, int addr, const char* model) {
        AddObject(1, 4, addr);
        AddWork(table, {{"Cabinet Number", 1},
                        {"Slot Position", 4},
                        {"Device Address", addr},
                        {"Loop Number", 1},
                        {"Function Flag", "L"},
                        {"Model", model}});
        AddWork("CHECKDEV.DB", {{"Cabinet Number", 1},
                                {"Slot Position", 4},
                                {"Device Address", addr},
                                {"Function Flag", "L"},
                                {"Group Address", 1}});
    };
    device("MODULE.DB", 126, "MM");
    device("MODULE.DB", 127, "DM");
    device("SENSOR.DB", 1, "SD");
    device("SENSOR.DB", 2, "UNLISTED");

    // Removes 127 and 1, whose 002002 shares no bit with the controller's 001001, while the 003003
    // of MM does. UNLISTED stays, although IsModelCompatibleWith refuses a model it cannot find.
    DeleteIncompatibleDevicesInSlot(1, 4, 255, 1);
    EXPECT_EQ(CountWork("MODULE.DB"), 1);
    EXPECT_EQ(CountWork("MODULE.DB", "[Model] = 'MM'"), 1);
    EXPECT_EQ(CountWork("SENSOR.DB"), 1);
    EXPECT_EQ(CountWork("SENSOR.DB", "[Model] = 'UNLISTED'"), 1);
    EXPECT_EQ(CountWork("OBJECT.DB"), 3);  // the controller, 126 and 2
    EXPECT_EQ(CountWork("CHECKDEV.DB"), 2);

    // A market that no model serves loses every listed model.
    EXPECT_TRUE(DeleteIncompatibleDevicesOfType("Q-FREL", 0, 1));
    // Market 0 has no bits and so meets no key, not even 255: MM, kept above for its code, is now
    // gone too.
    EXPECT_EQ(CountWork("MODULE.DB"), 0);
}

}  // namespace
}  // namespace qor::core::test
