// The lookup catalogues of the library and the partition labels of a project.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "CompareFixture.h"
#include "compare/engine/Catalogues.h"
#include "platform/db/TableDefs.h"

namespace qor::compare {
namespace {

namespace fs = std::filesystem;

// Runs the lookup catalogues against real tables. Each test points the library's directories at a
// set of tables, calls SetData to load a catalogue and then asks ItemByID for entries. One test
// reads the shared installation, two replace GlobalDir with a temporary directory, and one builds
// two projects and reads their partition objects. The directories have to be set and the tables in
// place before SetData runs. The captured log shows whether a load reported anything.
class CataloguesTest : public test::CompareTest {};

TEST_F(CataloguesTest, EveryCatalogueReadsItsLibraryTableAndFindsByID) {
    struct Case {
        // A factory lets one table of cases hold catalogues of different types behind their common
        // base, and each catalogue is built only when its row runs.
        const char* name;
        std::function<std::unique_ptr<TLookupCatalogue>()> make;
        std::int32_t id;
        const char* description;
    };
    const std::vector<Case> cases = {
        {"rail bauds", [] { return std::make_unique<TRailBaudsColl>(); }, 2, "19.2 Kbaud"},
        {"access bauds", [] { return std::make_unique<TKELBaudsColl>(); }, 3, "38.4 Kbaud"},
        {"printer bauds", [] { return std::make_unique<TPrinterBaudsColl>(); }, 1, "1200 Baud"},
        {"bases", [] { return std::make_unique<TBasesColl>(); }, 1, "Relay Base"},
        {"verifications", [] { return std::make_unique<TAlarmVerificationsColl>(); }, 0, "None"},
        {"channels", [] { return std::make_unique<TChannelTypesColl>(); }, 8, "Mass Notification"},
        {"personalities", [] { return std::make_unique<TPersonalityTypesColl>(); }, 3, "Control output"},
        {"input personalities", [] { return std::make_unique<TKelDevPersTypesColl>(); }, 4,
         "Security Closed with Tamper"},
        {"applications", [] { return std::make_unique<TKelDevAppTypesColl>(); }, 13,
         "Access Door Contact with Exit Reminder"},
        {"delays", [] { return std::make_unique<TDelayTypesColl>(); }, 1, "Short Delay"},
        {"relay types", [] { return std::make_unique<TCircuitDeviceTypesColl>(); }, 5,
         "Relay Follows Door Unlock"},
        {"pre-alarms", [] { return std::make_unique<TPreAlarmTypesColl>(); }, 0, "None"},
        {"port types", [] { return std::make_unique<TPortTypesColl>(); }, 1, "Printer"},
    };
    for (const auto& c : cases) {
        auto catalogue = c.make();
        // A failed load stops the test here, because the checks below would be reading a catalogue
        // with nothing in it.
        ASSERT_TRUE(catalogue->SetData()) << c.name;
        EXPECT_GT(catalogue->Count(), 0) << c.name;
        // The pointer has to be proved before the next line dereferences it.
        ASSERT_NE(catalogue->ItemByID(c.id), nullptr) << c.name;
        EXPECT_EQ(catalogue->ItemByID(c.id)->Description, c.description) << c.name;
        // An ID that no row carries gives null for these catalogues. The device types and receiver
        // protocols in the next test answer with an entry instead.
        EXPECT_EQ(catalogue->ItemByID(-12345), nullptr) << c.name;
    }
    TCircuitTypesColl circuits;
    TApplicationTypesColl applications;
    TRailTypesColl rails;
    EXPECT_TRUE(circuits.SetData());
    EXPECT_EQ(circuits.Items.front()->ID, 200);
    EXPECT_TRUE(applications.SetData());
    ASSERT_TRUE(rails.SetData());
    EXPECT_EQ(rails.Items.front()->RailType, "Q-4ANN");  // key order
    EXPECT_EQ(rails.Items.front()->NumberOfSlots, 5);
    EXPECT_TRUE(test::Events(log).empty());
}

// The tables are made in the test's own directory, so their rows are known exactly and the shared
// installation stays unchanged.
TEST_F(CataloguesTest, TheFirstRowOfAnIDWinsAndTheFallbackEntriesStandForTheRest) {
    // A library directory of our own: a personality table with a repeated code and empty cells.
    const fs::path global = temp / "GLOBAL";
    fs::create_directories(global);
    // The redirect lasts for this test only: the fixture's constructor resets the values and
    // points them at the installation again.
    Values().GlobalDir = global;
    db::CreateTable(
        global, db::MakeTable("Personal.DB",
                              {db::Long("Seq"), db::Long("Personality Code"), db::Alpha("Description", 40)},
                              {"Seq"}));
    test::Exec(global,
               "INSERT INTO Personal VALUES (1, 7, 'first'), (2, 7, 'second'), (3, NULL, 'no code'), "
               "(4, 9, NULL)");
    TPersonalityTypesColl personalities;
    ASSERT_TRUE(personalities.SetData());
    // Rows 1 and 2 both carry code 7. The lookup gives the row with the lower Seq, so "second" is
    // not what ItemByID returns for that code.
    EXPECT_EQ(personalities.ItemByID(7)->Description, "first");
    // A NULL code reads as 0, which is why row 3 is found under ID 0. In the same way the NULL
    // description of row 4 reads as empty text.
    EXPECT_EQ(personalities.ItemByID(0)->Description, "no code");
    EXPECT_EQ(personalities.ItemByID(9)->Description, "");

    db::CreateTable(
        global,
        db::MakeTable("Dev_Type.DB", {db::Short("Tav Index"), db::Alpha("Device Type", 30)}, {"Tav Index"}));
    test::Exec(global, "INSERT INTO Dev_Type VALUES (3, 'SMOKE'), (4, 'HEAT')");
    TDeviceTypesColl types;
    ASSERT_TRUE(types.SetData());
    // Two stored rows give three entries, because the load adds one with ID -1 that no row
    // supplies. An ID without a row, such as 99, is then answered with the text "Unknown" and not
    // with null.
    EXPECT_EQ(types.Count(), 3);
    EXPECT_EQ(types.ItemByID(4)->Description, "HEAT");
    EXPECT_EQ(types.ItemByID(99)->Description, "Unknown");
    EXPECT_EQ(types.ItemByID(-1)->ID, -1);

    db::CreateTable(global, db::MakeTable("MC_RECVR_PROTOCOL.DB",
                                          {db::Short("Protocol_Type"), db::Alpha("Protocol_Desc_Str", 40)},
                                          {"Protocol_Type"}));
    TReceiverProtocolsColl protocols;
    ASSERT_TRUE(protocols.SetData());
    EXPECT_EQ(protocols.ItemByID(1), nullptr);  // an empty table has no first row to stand in
    test::Exec(global, "INSERT INTO MC_RECVR_PROTOCOL VALUES (1, 'SIA'), (4, 'TAP')");
    // The same object can be loaded again, and the second load picks up the rows inserted since
    // the first.
    ASSERT_TRUE(protocols.SetData());
    EXPECT_EQ(protocols.ItemByID(4)->Description, "TAP");
    EXPECT_EQ(protocols.ItemByID(1)->Description, "SIA");
    // No row has the number 77, so the entry of the first row, number 1 with "SIA", is returned
    // for it.
    EXPECT_EQ(protocols.ItemByID(77)->Description, "SIA");
    EXPECT_TRUE(test::Events(log).empty());
}

// The temporary directory holds no tables, so opening one fails. SetData answers false and logs a
// report; it does not throw.
TEST_F(CataloguesTest, AMissingLibraryTableIsReportedAndStopsTheLoad) {
    Values().GlobalDir = temp.Path();
    TPreAlarmTypesColl preAlarms;
    EXPECT_FALSE(preAlarms.SetData());
    // The two blanks after the colon are the report's line break: the handler's log form has one
    // blank for the carriage return and one for the line feed.
    EXPECT_EQ(test::Events(log),
              std::vector<std::string>{"Error #-1 has occurred in TPreAlarmTypesColl.SetData:  "
                                       "TTable object could not be opened."});
    // ID 0 exists in the installation's pre-alarm table, as the first test shows, but after a
    // failed load there is nothing to find.
    EXPECT_EQ(preAlarms.ItemByID(0), nullptr);
    prompt.VerifyDone();
}

TEST_F(CataloguesTest, PartitionsAreThePartitionObjectsOfTheProjectWhateverItsPartitionTableCounts) {
    Values().WorkDir = temp / "WORK";
    Values().ConvertDir = temp / "CONVERT";
    // Both sides get the skeleton's tables, so the compare side has tables without partition
    // objects and not a missing table.
    test::MakeProject(Values().WorkDir);
    test::MakeProject(Values().ConvertDir);
    const char* partition =
        "INSERT INTO OBJECT (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function Flag\", "
        "\"DOV Address\", \"Tav Index\", \"Label Text\") VALUES (0, 0, ?, 'G', 23, 78, ?)";
    // The master's partition table lists one row, its objects are three; the compare side has none.
    test::Exec(Values().WorkDir, "INSERT INTO Partition (\"Group Address\") VALUES (1)");
    // The bound number goes into Device Address, and that is the ID the catalogue finds the
    // partition by. The null label is bound as a default Value, which stores NULL, and is read
    // back below as empty text.
    for (auto [n, label] : std::vector<std::pair<int, const char*>>{{1, "Lobby"}, {2, "Vault"}, {3, nullptr}})
        test::Exec(Values().WorkDir, partition, {n, label ? db::Value(label) : db::Value()});
    TPartitionsColl master(nullptr);
    ASSERT_TRUE(master.SetData(0));
    EXPECT_EQ(master.Count(), 3);
    EXPECT_EQ(master.ItemByID(2)->Description, "Vault");
    EXPECT_EQ(master.ItemByID(3)->Description, "");
    EXPECT_EQ(master.ItemByID(4), nullptr);
    TPartitionsColl compare(nullptr);
    // The argument picks the side: 0 reads the project in WorkDir, 1 the one in ConvertDir.
    ASSERT_TRUE(compare.SetData(1));
    EXPECT_EQ(compare.DatabaseName, Values().ConvertDir);
    // No partition objects is a successful load with a count of 0, unlike a table that cannot be
    // opened.
    EXPECT_EQ(compare.Count(), 0);
    EXPECT_EQ(compare.ItemByID(1), nullptr);
}

}  // namespace
}  // namespace qor::compare
