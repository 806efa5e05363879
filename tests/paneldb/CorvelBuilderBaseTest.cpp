// The shared services of the Corvel converters on a generated installation: the module folder and the
// market files copied into it, market names and library names that must not steer the copy, and the
// models and pairs of uploaded modules.
#include "LoopTablesFixture.h"
#include "core/DeviceSerialNumbers.h"
#include "core/VersionCompatibility.h"

namespace qor::paneldb::test {

namespace {

// Runs the services of TCrvaConv on their own, through a subclass whose conversion overrides do
// nothing, so what the tests observe comes from the base code. The fixture adds a controller at
// one cabinet and slot, and Make aims a new converter at that place. Three tests call
// LoadMarketSettings and check the files it leaves in the module folder or the error it throws.
// The last installs serial numbers, calls AssignActualModuleModels and reads the ACTMOD rows back.
// Changes to the context or the tables come before the call that is to see them.
class BaseOnly : public loopdevices::TCrvaConv {
  public:
    using TCrvaConv::TCrvaConv;
    void Convert() override {}
    bool MatchActualDevices() override { return false; }
    void ConvertUploadedTables() override {}
    void ConvertSettings(int, int, bool, bool, bool) override {}
};

class CorvelBuilderBaseTest : public LoopTablesFixture {
  protected:
    static constexpr int kCab = 3, kSlot = 5;
    CorvelBuilderBaseTest() { AddController(kCab, kSlot); }
    std::unique_ptr<BaseOnly> Make() {
        auto c = std::make_unique<BaseOnly>(2, context_);
        c->Cabinet = kCab;
        c->Slot = kSlot;
        return c;
    }
    // Builds the source path from the converter's own fields, so call it after LoadMarketSettings
    // has filled MarketDirectory. A file that cannot be opened gives empty bytes, not an error.
    Bytes Market(const BaseOnly& c, const std::string& file) const {
        std::ifstream in(std::filesystem::path(c.GlobalPath) / "MARKET" / c.MarketDirectory / c.CodeVersion /
                             (file + ".TRN"),
                         std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_F(CorvelBuilderBaseTest, MarketFilesArriveUnderTheirModuleNamesByProjectKind) {
    // Codes 0 and 1 share BRND0000 and only 2 selects BRND0001, yet the copy is called BRNDCOMP in
    // all three cases.
    for (const auto& [brandCode, brand] :
         {std::pair{0, "BRND0000"}, std::pair{1, "BRND0000"}, std::pair{2, "BRND0001"}}) {
        SCOPED_TRACE(brandCode);
        context_.brandCode = brandCode;
        auto cp = Make();
        auto& c = *cp;
        c.LoadMarketSettings();
        EXPECT_EQ(c.ModuleDirectory, "L03051");
        EXPECT_EQ(c.MarketDirectory, "USLOCAL");
        EXPECT_EQ(c.DevPerTable, "DEVPER");
        const auto sens = Market(c, "SENSTAB0");
        // Without this stop, a missing source and a missing copy could both read as empty and
        // compare equal.
        ASSERT_FALSE(sens.empty());
        EXPECT_EQ(ReadTable(kCab, kSlot, "ALTSENS"), sens);
        EXPECT_EQ(ReadTable(kCab, kSlot, "ISTTOCS"), Market(c, "CSTAT0"));
        EXPECT_EQ(ReadTable(kCab, kSlot, "BRNDCOMP"), Market(c, brand));
        // Copied, not moved: the market keeps its files.
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(c.GlobalPath) / "MARKET" / "USLOCAL" /
                                            c.CodeVersion / (std::string(brand) + ".TRN")));
    }
}

TEST_F(CorvelBuilderBaseTest, NamesThatLeaveTheMarketFoldersCopyNothingAndSayWhy) {
    // A file the escaped path would reach, so that a copy could really happen.
    auto probeOwner = Make();
    auto& probe = *probeOwner;
    probe.LoadMarketSettings();
    // With the layout Market uses, MARKET/../x and MARKET/USLOCAL/../../x both resolve to this x
    // folder beside MARKET.
    const auto outside = std::filesystem::path(probe.GlobalPath) / "x" / probe.CodeVersion;
    std::filesystem::create_directories(outside);
    std::ofstream(outside / "SENSTAB0.TRN") << "outside";
    // The probe's successful load has already put ALTSENS here; left in place, it would make the
    // later absence check fail.
    std::filesystem::remove(Folder(kCab, kSlot) / "ALTSENS.TRN");

    for (const auto& [field, value, says] :
         {std::tuple{"Directory", "../x", "market directory \"../x\""},
          std::tuple{"Sensitivity Table", "../../x/SENSTAB0", "market file"},
          std::tuple{"Directory", "USLOCAL/../../x", "market directory"}}) {
        SCOPED_TRACE(value);
        // A column name cannot be a bound parameter, so it is joined into the text, while the path
        // goes in through ?1.
        Exec("TAV_GLOBAL", std::string("UPDATE \"MARKET.DB\" SET \"") + field + "\" = ?1", {value});
        auto c = Make();
        try {
            c->LoadMarketSettings();
            // Records the failure without leaving the test, so the reset at the end of the loop
            // still runs.
            ADD_FAILURE() << "no error";
        } catch (const loopdevices::ELoopTableError& e) {
            EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
        }
        EXPECT_FALSE(Exists(kCab, kSlot, "ALTSENS"));
        // Resets both columns whichever one was changed, so the next case has a single bad value.
        Exec("TAV_GLOBAL",
             "UPDATE \"MARKET.DB\" SET \"Directory\" = 'USLOCAL', \"Sensitivity Table\" = 'SENSTAB0'");
    }
}

TEST_F(CorvelBuilderBaseTest, AQuoteInTheMarketNameIsOnlyAName) {
    const std::string name = "US \"Market' Local";
    Exec("TAV_GLOBAL", "UPDATE \"MARKET.DB\" SET \"Market Place Name\" = ?1 WHERE \"Market Place ID\" = 1",
         {name});
    context_.marketName = name;
    auto c = Make();
    c->LoadMarketSettings();
    EXPECT_EQ(c->MarketDirectory, "USLOCAL");
    EXPECT_TRUE(Exists(kCab, kSlot, "ALTSENS"));
    // The same name with the quote closed and a condition added finds nothing.
    context_.marketName = "US \" OR 1=1 --";
    // A new converter is needed because the first already holds USLOCAL, which would hide whether
    // the failed lookup left the directory empty.
    auto d = Make();
    EXPECT_THROW(d->LoadMarketSettings(), loopdevices::ELoopTableError);
    EXPECT_EQ(d->MarketDirectory, "");
}

TEST_F(CorvelBuilderBaseTest, DualModulesPairByTheirNinthDigit) {
    AddGlobal("MODTYPE.DB", {{"Model", "CRVA-DM"},
                             {"Family Type", 18},
                             {"HS Compat", "002002"},
                             {"Hardware Type", 3},
                             {"Market Key", 255},
                             {"Serial Number Start", 3000000},
                             {"Serial Number Finish", 3999999},
                             {"Dual Address", true}});
    // The loop card being converted takes models of its compatibility code.
    const std::string savedCompat = core::CurrentLoopCardCompat;
    // This is a process-wide value, so it is saved first and restored before the assertions: a
    // failing ASSERT_EQ returns at once and would leave 002002 set for later tests.
    core::CurrentLoopCardCompat = "002002";
    auto serial = [](const std::string& nine) { return nine + core::GetSerialCheckDigit(nine); };
    // After the family type 18, the remaining seven digits, such as 3000124, fall within the
    // model's range of 3000000 to 3999999.
    const std::string primary = serial("183000124"), second = serial("183000125"), lone = serial("183000137"),
                      other = serial("183000146");
    int sa = 1;
    // The odd half goes in before its even partner, so the pairing cannot rely on the primary
    // being met first.
    for (const auto& s : {second, primary, lone, other})
        AddInstalled(true, kCab, kSlot, 1, 126, sa++, s, {{"Hardware Type", 3}});
    auto c = Make();
    c->AssignActualModuleModels();
    core::CurrentLoopCardCompat = savedCompat;
    const auto rows = Select(
        "SELECT \"Serial Number\", \"Model\", \"Dual Primary\", \"Dual Address\" FROM \"ACTMOD.DB\" "
        "ORDER BY \"Serial Number\"");
    ASSERT_EQ(rows.size(), 4u);
    // 183000124 and 183000125 differ only in the ninth digit: the even one is primary, and both
    // carry pair number 2.
    EXPECT_EQ(rows[0], (std::vector<std::string>{primary, "CRVA-DM", "True", "2"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{second, "CRVA-DM", "False", "2"}));
    // An odd half without its partner, then an even one whose partner is missing: its own pair number.
    EXPECT_EQ(rows[2][2], "False");
    // 183000146 is even, so it is primary even without 183000147, and it takes 3 because 2 is in
    // use.
    EXPECT_EQ(rows[3], (std::vector<std::string>{other, "CRVA-DM", "True", "3"}));
}

}  // namespace

}  // namespace qor::paneldb::test
