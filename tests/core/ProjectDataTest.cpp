/*
 * Tests the object that holds the open project's settings, first alone in memory and then loaded
 * from project tables. The ProjectDataLoad fixture writes a parameter row and a PROJECT.DB entry,
 * and Load fills data_ from them together with language and market reference data. Many tests give
 * fields a different value beforehand, which tells a field that was set from one that was left
 * alone. The global instance has to be freed before it can be created again.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "core/ProjectData.h"
#include "core/market/MarketDefinition.h"
#include "core/market/MarketFixture.h"
#include "platform/db/Table.h"

namespace qor::core::test {
namespace {

TEST(ProjectData, SetDeviceBitGivesTheMarketKeyMask) {
    struct Case {
        std::int32_t bit, expectedBit;
        std::uint32_t mask;
    };
    TProjectData d;
    // The mask has the bit numbered from one, so 5 gives 1 << 4 = 16 and 32 gives the top bit.
    // Numbers below one are raised to 1, while 33 is kept as the device bit and its mask wraps
    // round to 1.
    for (const Case c : {Case{0, 1, 1}, Case{-3, 1, 1}, Case{1, 1, 1}, Case{5, 5, 16},
                         Case{32, 32, 0x80000000u}, Case{33, 33, 1}}) {
        d.SetDeviceBit(c.bit);
        EXPECT_EQ(d.DeviceBit(), c.expectedBit) << c.bit;
        EXPECT_EQ(d.MarketKeyMask(), c.mask) << c.bit;
    }
}

TEST(ProjectData, ClearResetsTheOpenProjectOnly) {
    TProjectData d;
    d.SetDeviceBit(4);
    // The fields get values other than their defaults, so the checks after Clear can tell a reset
    // field from an untouched one.
    d.ProjectName = "DEMO";
    d.VersionNumber = "01.00.00";
    d.Revision = 7;
    d.FeedbackResponse = 30;
    d.IgnoreTimeDifference = 60;
    d.Modified = d.CompileRequired = d.ConversionFlag = d.MarketOption = d.Bilingual = true;
    d.TimePortAddress = 101;
    d.AllowDisables = d.AllowDBConversion = true;
    d.ProjectIdentifier = "UPID";
    d.VunTestTime = 90;
    d.EditionNumber = 3;
    d.AppTitle = "Title";
    d.PrimaryLanguage.LGID = 1031;
    d.Clear();
    EXPECT_EQ(d.DeviceBit(), 1);
    EXPECT_EQ(d.MarketKeyMask(), 1u);
    EXPECT_EQ(d.Revision, 1);
    EXPECT_EQ(d.FeedbackResponse, 10);
    EXPECT_EQ(d.IgnoreTimeDifference, 10);
    EXPECT_EQ(d.ProjectName, "");
    EXPECT_EQ(d.VersionNumber, "");
    EXPECT_EQ(d.TimePortAddress, 0);
    EXPECT_FALSE(d.Modified || d.CompileRequired || d.ConversionFlag || d.MarketOption || d.Bilingual);
    // From here on the fields keep what they were given, since Clear does not touch them.
    EXPECT_TRUE(d.AllowDisables);
    EXPECT_TRUE(d.AllowDBConversion);
    EXPECT_EQ(d.ProjectIdentifier, "UPID");
    EXPECT_EQ(d.VunTestTime, 90);
    EXPECT_EQ(d.EditionNumber, 3);
    EXPECT_EQ(d.AppTitle, "Title");
    EXPECT_EQ(d.PrimaryLanguage.LGID, 1031);
}

TEST(ProjectData, ANewObjectHasTheDefaults) {
    TProjectData d;
    EXPECT_EQ(d.EditionNumber, 0);
    EXPECT_EQ(d.Revision, 1);
    EXPECT_EQ(d.PrimaryLanguage.Font.Name, "Arial");
    EXPECT_EQ(d.PrimaryLanguage.Font.Size, 9);
    EXPECT_TRUE(d.SecondaryLanguage.PrependAddress);
    EXPECT_FALSE(d.SecondaryLanguage.BiDi);
    EXPECT_EQ(d.Marketplace().MarketplaceID, 0);
}

TEST(ProjectData, MarketPredicatesByMarketID) {
    TProjectData d;
    struct Case {
        std::int32_t id;
        bool m3or4, m5, m6or7, m10, m11, m12or13;
    };
    // At most one predicate holds for an ID. 1, 2, 8 and 14 match none, which also checks the
    // edges of the ranges.
    for (const Case c : {Case{1, 0, 0, 0, 0, 0, 0}, Case{2, 0, 0, 0, 0, 0, 0}, Case{3, 1, 0, 0, 0, 0, 0},
                         Case{4, 1, 0, 0, 0, 0, 0}, Case{5, 0, 1, 0, 0, 0, 0}, Case{6, 0, 0, 1, 0, 0, 0},
                         Case{7, 0, 0, 1, 0, 0, 0}, Case{8, 0, 0, 0, 0, 0, 0}, Case{10, 0, 0, 0, 1, 0, 0},
                         Case{11, 0, 0, 0, 0, 1, 0}, Case{12, 0, 0, 0, 0, 0, 1}, Case{13, 0, 0, 0, 0, 0, 1},
                         Case{14, 0, 0, 0, 0, 0, 0}}) {
        d.Marketplace().MarketplaceID = c.id;
        EXPECT_EQ(d.IsMarket3or4(), c.m3or4) << c.id;
        EXPECT_EQ(d.IsMarket5(), c.m5) << c.id;
        EXPECT_EQ(d.IsMarket6or7(), c.m6or7) << c.id;
        EXPECT_EQ(d.IsMarket10(), c.m10) << c.id;
        EXPECT_EQ(d.IsMarket11(), c.m11) << c.id;
        EXPECT_EQ(d.IsMarket12or13(), c.m12or13) << c.id;
    }
}

TEST(ProjectData, TheGlobalInstanceExistsBetweenCreateAndFree) {
    EXPECT_FALSE(ProjectDataExists());
    // Access before creation throws instead of making an instance, and a second creation throws
    // instead of replacing the first. Freeing it at the end leaves the state as the test found it.
    EXPECT_THROW(ProjectData(), std::logic_error);
    TProjectData& d = CreateProjectData();
    EXPECT_EQ(&ProjectData(), &d);
    EXPECT_THROW(CreateProjectData(), std::logic_error);
    FreeProjectData();
    EXPECT_FALSE(ProjectDataExists());
}

class ProjectDataLoad : public MarketFixture {
  protected:
    ProjectDataLoad() {
        // The row is matched by project name. DEMO gets its identifier and revision 4 from here,
        // whereas a project named OTHER finds no row and keeps the values it had.
        AddGlobal("PROJECT.DB", {{"Project Name", "DEMO"},
                                 {"Version Number", "01.00.00"},
                                 {"UPID_SEQ_NUM_STR", "A1B2C3"},
                                 {"Revision", 4}});
    }

    // The European demo project: German with English, time port 102, disables forbidden.
    static void MakeEuropeanProject(int otherOptions = 2) {
        MakeProject("European", "03.50.00",
                    {{"Bilingual", true},
                     {"Primary LGID", 1031},
                     {"Secondary LGID", 1033},
                     {"SystemTimeSource", 3},
                     {"PostCommTimeCheck", true},
                     {"IgnoreTimeDifference", 45},
                     {"FeedbackResponse", 20},
                     {"TimePortAddress", 102},
                     {"TimeZoneName", "Berlin"},
                     {"TimeZoneBias", -60},
                     {"Allow DB Conversion", true},
                     {"VunTestTime", 120},
                     {"OtherOptions", otherOptions}});
    }

    void Load(bool reportMissing = true) { data_.LoadFromProject(Root(), Work(), reportMissing); }

    // Changes one field of the stored parameter row. data_ does not see the change until the next
    // Load.
    static void SetProjectField(const char* field, const db::Value& value) {
        db::Table t("TAV_WORK", "PV_PROJ.DB");
        t.Open();
        t.First();
        t.Edit();
        t.FieldByName(field).SetValue(value);
        t.Post();
    }

    TProjectData data_;
};

TEST_F(ProjectDataLoad, LoadsTheProjectsSettingsLanguagesAndMarket) {
    MakeEuropeanProject();
    // Neither flag is among the fields written for the project. They are set here to show that
    // loading clears them.
    data_.TimeDifferenceFound = data_.SkipTimeSynch = true;
    Load();
    EXPECT_EQ(data_.ProjectName, "DEMO");
    EXPECT_EQ(data_.VersionNumber, "01.00.00");
    EXPECT_TRUE(data_.Bilingual);
    EXPECT_EQ(data_.SystemTimeSource, 3);
    EXPECT_TRUE(data_.PostCommTimeCheck);
    EXPECT_EQ(data_.IgnoreTimeDifference, 45);
    EXPECT_EQ(data_.FeedbackResponse, 20);
    EXPECT_EQ(data_.TimePortAddress, 102);
    EXPECT_EQ(data_.TimeZoneName, "Berlin");
    EXPECT_EQ(data_.TimeZoneBias, -60);
    EXPECT_TRUE(data_.AllowDBConversion);
    EXPECT_EQ(data_.VunTestTime, 120);
    EXPECT_FALSE(data_.AllowDisables);
    EXPECT_FALSE(data_.TimeDifferenceFound);
    EXPECT_FALSE(data_.SkipTimeSynch);

    EXPECT_EQ(data_.PrimaryLanguage.LGID, 1031);
    EXPECT_EQ(data_.PrimaryLanguage.Name, "German (Germany)");
    EXPECT_EQ(data_.SecondaryLanguage.Name, "English (United States)");
    EXPECT_EQ(data_.PrimaryLanguage.Font.Name, "Arial");
    EXPECT_EQ(data_.PrimaryLanguage.Font.Charset, 0);

    // European: market 5, device bit 3, trouble zones, no soft short, panel flag A3 set in its file.
    EXPECT_EQ(data_.Marketplace().MarketplaceID, 5);
    EXPECT_TRUE(data_.IsMarket5());
    EXPECT_EQ(data_.DeviceBit(), 3);
    // Follows from device bit 3: 1 << 2 = 4.
    EXPECT_EQ(data_.MarketKeyMask(), 4u);
    EXPECT_EQ(data_.LOID, 1);
    EXPECT_TRUE(data_.AutoTroubleZones);
    EXPECT_FALSE(data_.AllowSoftShort);
    EXPECT_TRUE(data_.MarketOption);

    EXPECT_EQ(data_.ProjectIdentifier, "A1B2C3");
    EXPECT_EQ(data_.Revision, 4);
}

TEST_F(ProjectDataLoad, OtherOptionsBit1ForbidsDisables) {
    MakeEuropeanProject();
    // Only the bit of value 2 counts: 1 leaves disables allowed, and 3 forbids them because it
    // contains 2.
    for (auto [options, allowed] : {std::pair{0, true}, {1, true}, {2, false}, {3, false}}) {
        SetProjectField("OtherOptions", options);
        // Starts from the opposite value, so the check passes only if Load really writes the field
        // in both directions.
        data_.AllowDisables = !allowed;
        Load();
        EXPECT_EQ(data_.AllowDisables, allowed) << options;
    }
}

TEST_F(ProjectDataLoad, WithoutParameterTableNothingChanges) {
    // Without this table Load returns before it changes anything, and it does not throw.
    std::filesystem::remove(Work() / "PV_PROJ.DB");
    data_.ProjectName = "KEEP";
    data_.Revision = 9;
    Load();
    EXPECT_EQ(data_.ProjectName, "KEEP");
    EXPECT_EQ(data_.Revision, 9);
}

TEST_F(ProjectDataLoad, MissingRowsLeaveTheirFieldsAsTheyWere) {
    // Japanese has neither a name nor a font; the market is unknown; the project has no PROJECT.DB row.
    MakeProject("Atlantis", "03.50.00", {{"Project Name", "other"}, {"Primary LGID", 1041}});
    data_.PrimaryLanguage.Name = "Old";
    data_.PrimaryLanguage.Font = {"Courier", 12, 2};
    data_.PrimaryLanguage.BiDi = true;
    data_.SetDeviceBit(6);
    data_.LOID = 8;
    data_.AutoTroubleZones = data_.MarketOption = true;
    data_.ProjectIdentifier = "KEEP";
    data_.Revision = 3;
    Load();
    EXPECT_EQ(data_.ProjectName, "OTHER");
    // The name is the exception: it is emptied when the language has no name row, so "Old" cannot
    // stand beside the new LGID. Font and BiDi keep their former values, and so do the device bit
    // and the other market settings, because Atlantis is not a known market.
    EXPECT_EQ(data_.PrimaryLanguage.Name, "");
    EXPECT_EQ(data_.PrimaryLanguage.Font.Name, "Courier");
    EXPECT_EQ(data_.PrimaryLanguage.Font.Size, 12);
    EXPECT_TRUE(data_.PrimaryLanguage.BiDi);
    EXPECT_EQ(data_.DeviceBit(), 6);
    EXPECT_EQ(data_.LOID, 8);
    EXPECT_TRUE(data_.AutoTroubleZones);
    EXPECT_TRUE(data_.MarketOption);
    EXPECT_EQ(data_.ProjectIdentifier, "KEEP");
    EXPECT_EQ(data_.Revision, 3);
}

TEST_F(ProjectDataLoad, TheSameMarketIsNotLoadedAgain) {
    MakeEuropeanProject();
    Load();
    // Kept only to compare addresses and not to be read, as the object may be gone once another
    // market is loaded. An equal address after the second Load shows that the marketplace was
    // kept.
    const TMarketplace* first = &data_.Marketplace();
    Load();
    EXPECT_EQ(&data_.Marketplace(), first);
    SetProjectField("Market Place Name", "Australian");
    Load();
    EXPECT_NE(&data_.Marketplace(), first);
    EXPECT_TRUE(data_.IsMarket10());
    EXPECT_FALSE(data_.MarketOption == false);  // flag A3 is set in the Australian file too
    // Afterwards Marketplace() can still be called and gives ID 0, as in a new object.
    data_.FreeCollections();
    EXPECT_EQ(data_.Marketplace().MarketplaceID, 0);
}

TEST_F(ProjectDataLoad, AMissingDefinitionFileResetsTheMarketOption) {
    MakeEuropeanProject();
    std::filesystem::remove_all(Root() / "GLOBAL/MARKET/EUROPE");
    // Both flags start as true, so false afterwards comes from the load. MarketFileFound is not a
    // member of data_ but is shared outside it.
    data_.MarketOption = true;
    MarketFileFound = true;
    Load(false);
    EXPECT_FALSE(data_.MarketOption);
    EXPECT_FALSE(MarketFileFound);
}

TEST_F(ProjectDataLoad, SetMarketplaceReplacesTheReferenceData) {
    MakeEuropeanProject();
    Load();
    EXPECT_TRUE(data_.SetMarketplace(10));
    EXPECT_TRUE(data_.IsMarket10());
    // Zero is accepted and selects market 1, so the call still returns true.
    EXPECT_TRUE(data_.SetMarketplace(0));
    EXPECT_EQ(data_.Marketplace().MarketplaceID, 1);
}

TEST_F(ProjectDataLoad, ConfirmTimePortChange) {
    MakeEuropeanProject();
    Load();
    // Opens the table anew on each call, so it gives what is stored at that moment and not what
    // data_ holds.
    auto stored = [] {
        db::Table t("TAV_WORK", "PV_PROJ.DB");
        t.Open();
        return std::tuple{t.FieldByName("TimePortAddress").AsInteger(),
                          t.FieldByName("SystemTimeSource").AsInteger(),
                          t.FieldByName("PostCommTimeCheck").AsBoolean()};
    };
    const auto before = stored();
    // Types that carry no time synchronisation, and other ports, go ahead without a question.
    for (int type : {4, 5, 7, 10, 11}) EXPECT_FALSE(data_.ConfirmTimePortChange(type, 102)) << type;
    // Type 1 does lead to the question, but only on port 102, the project's time port.
    EXPECT_FALSE(data_.ConfirmTimePortChange(1, 101));

    const std::string question =
        "The Project has this Port configured for Time Synchronization.\r\n\r\nChanging the configuration "
        "will "
        "result in the Project Time Source\r\nbeing set to the Q-LCD for Time Synchronization.\r\nDo you "
        "still "
        "want to change the configuriation of this Port?";
    prompt_.ExpectMessage(question, ui::ModalResult::No)
        .Kind(ui::MsgKind::Warning)
        .Buttons(ui::MsgButton::YesNo);
    // True means that the change must not go ahead. After the answer No, neither data_ nor the
    // stored row has changed.
    EXPECT_TRUE(data_.ConfirmTimePortChange(1, 102));
    EXPECT_EQ(data_.TimePortAddress, 102);
    EXPECT_EQ(stored(), before);

    // Set to false in memory, so that the true checked below has to come from the call.
    data_.PostCommTimeCheck = false;
    prompt_.ExpectMessage(question, ui::ModalResult::Yes);
    // Yes lets the change go ahead, hence false. Time port and time source become 0 and the time
    // check is switched on, both in data_ and in the stored row, so the next load agrees with
    // memory.
    EXPECT_FALSE(data_.ConfirmTimePortChange(1, 102));
    EXPECT_EQ(data_.TimePortAddress, 0);
    EXPECT_EQ(data_.SystemTimeSource, 0);
    EXPECT_TRUE(data_.PostCommTimeCheck);
    EXPECT_EQ(stored(), (std::tuple{std::int64_t{0}, std::int64_t{0}, true}));
}

}  // namespace
}  // namespace qor::core::test
