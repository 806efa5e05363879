/*
 * Loads the device type catalogue from DEV_TYPE.DB into TDeviceTypeDefinitions and looks types up
 * by their Tav Index. The definitions read the table when they are constructed, so a test adds its
 * rows first and builds the object afterwards. An index without a row answers with empty text and
 * zeros, whereas a missing table makes the construction throw.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/DeviceTypeDefinitions.h"
#include "core/FoundationInstallation.h"
#include "core/FoundationTables.h"
#include "platform/db/Errors.h"
#include "platform/db/Table.h"
#include "platform/log/Log.h"
#include "support/TempDir.h"

namespace qor::core {
namespace {

class DeviceTypesTest : public ::testing::Test {
  protected:
    // Profile and Output Usage are worked out from ccu so that a value read back tells which row
    // it came from: ccu 2 gives 20 and 3, ccu 1 would give 10 and 2.
    void AddRow(int tav, int ccu, const std::string& name, const std::string& deviceClass = "Test") {
        db::Table t("TAV_GLOBAL", "DEV_TYPE.DB");
        t.Open();
        t.Append();
        t.FieldByName("Tav Index").SetAsInteger(tav);
        t.FieldByName("CCU Index").SetAsInteger(ccu);
        t.FieldByName("Device Type").SetAsString(name);
        t.FieldByName("Device Class").SetAsString(deviceClass);
        t.FieldByName("Profile").SetAsInteger(ccu * 10);
        t.FieldByName("Output Usage").SetAsInteger(ccu + 1);
        t.Post();
    }

    // Built anew for each test, so rows added by one test are not seen by the next.
    foundation_test::FoundationInstallation foundation;
};

TEST_F(DeviceTypesTest, CatalogueOfTheGeneratedInstallation) {
    TDeviceTypeDefinitions types;
    EXPECT_EQ(types.GetName(113), "MSG");
    EXPECT_EQ(types.GetCCUIndex(113), 74);
    // The look-ups of the loop-device model take these three as the mark of the shipped library.
    EXPECT_EQ(types.GetCCUIndex(10), 2);
    EXPECT_EQ(types.GetCCUIndex(32), 31);
    EXPECT_EQ(types.GetCCUIndex(44), 67);
    const std::pair<int, const char*> groupKinds[] = {
        {70, "AND"},          {71, "CHECKIN"}, {72, "GUARDPATROL"}, {73, "MATRIX"},
        {74, "SERVICEGROUP"}, {75, "ZONE"},    {77, "TEXT"},        {78, "PARTITION"}};
    for (const auto& [tav, name] : groupKinds) EXPECT_EQ(types.GetName(tav), name) << tav;
    EXPECT_EQ(types.Get(113).DeviceClass, "Audio");
    EXPECT_EQ(types.Get(113).TavIndex, 113);
}

TEST_F(DeviceTypesTest, TypesWithoutRowsAnswerEmptyAndZero) {
    TDeviceTypeDefinitions types;
    // 50 lies within the range but has no row; -1, 256 and 100000 lie outside it and must not be
    // used as an index.
    for (int tav : {50, 255, -1, 256, 100000}) {
        EXPECT_EQ(types.GetName(tav), "") << tav;
        EXPECT_EQ(types.GetCCUIndex(tav), 0) << tav;
        EXPECT_EQ(types.GetProfile(tav), 0) << tav;
        EXPECT_EQ(types.GetOutputUsage(tav), 0) << tav;
    }
}

// Names and classes are cut to 25 characters, so the alphabet ends at Y. Of the two rows for 51
// the second replaces the first in all its values, and 300 is skipped with a warning that names
// it.
TEST_F(DeviceTypesTest, NamesAreCutAndLaterRowsWinAndStrayNumbersArePassedOver) {
    AddRow(50, 1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234", "Class of thirty characters..");
    AddRow(51, 1, "FIRST");
    AddRow(51, 2, "SECOND");
    AddRow(300, 1, "OUT OF RANGE");
    log::CaptureSink logged;
    TDeviceTypeDefinitions types;
    EXPECT_EQ(types.GetName(50), "ABCDEFGHIJKLMNOPQRSTUVWXY");
    EXPECT_EQ(types.Get(50).DeviceClass, "Class of thirty character");
    EXPECT_EQ(types.GetName(51), "SECOND");
    EXPECT_EQ(types.GetCCUIndex(51), 2);
    EXPECT_EQ(types.GetProfile(51), 20);
    EXPECT_EQ(types.GetOutputUsage(51), 3);
    EXPECT_TRUE(logged.Contains(log::Level::kWarning, "300"));
}

TEST(DeviceTypesMissingTableTest, AMissingCatalogueIsAnError) {
    qor::test::TempDir dir;
    db::Session session;
    session.SetAlias("TAV_GLOBAL", dir.Path());
    // The braces matter: with parentheses this statement would declare a variable called session
    // instead of passing the session.
    EXPECT_THROW(TDeviceTypeDefinitions{session}, db::EDatabaseError);
}

}  // namespace
}  // namespace qor::core
