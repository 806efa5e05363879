// The import of a project into the allocation tables and the synchronisation of an existing allocation.
#include <gtest/gtest.h>

#include "AllocationFixture.h"

namespace qor::resources::test {

namespace {

struct ImportTest : AllocationFixture {
    void SetUp() override {
        FillProject();
        ExpectRoutingNote();
        Start();
        prompt.VerifyDone();
    }

    // The partitions a device serves, in order, with the primary flag.
    std::vector<std::pair<std::int64_t, bool>> Serves(std::int64_t index) {
        std::vector<std::pair<std::int64_t, bool>> out;
        for (const Row& r :
             UloRows("SELECT DEV_PARTITION_INDEX_NO, DEV_PRIMARY_PARTITION FROM "
                     "\"ULO_KEL_PARTITION.DB\" WHERE DOV_SEQ_NO = 10 AND DEV_INDEX_NO = ? ORDER BY 1",
                     {index}))
            out.emplace_back(r[0].AsInteger(), r[1].AsBool());
        return out;
    }

    std::int64_t OwnPartition(std::int64_t index) {
        return UloRows(
                   "SELECT DEV_PARTITION_INDEX_NO FROM \"ULO_KEL_DEVICE.DB\" WHERE DOV_SEQ_NO = 10 AND "
                   "DEV_INDEX_NO = ?",
                   {index})
            .at(0)
            .at(0)
            .AsInteger();
    }

    // A company's allocation of a device in a partition, as the user would make it.
    void Allocate(std::int64_t company, std::int64_t building, std::int64_t partition, std::int64_t index,
                  int cardholders) {
        Ulo("INSERT OR IGNORE INTO \"ULO_BUILDING_PARTITION.DB\" (COMPANY_INDEX_NO, BUILDING_INDEX_NO, "
            "PARTITION_INDEX_NO, PARTITION_LABEL_STR) VALUES (?, ?, ?, 'old')",
            {company, building, partition});
        Ulo("INSERT INTO \"ULO_BUILDING_DOOR.DB\" (COMPANY_INDEX_NO, BUILDING_INDEX_NO, PARTITION_INDEX_NO, "
            "DOV_SEQ_NO, DEV_INDEX_NO, DEV_TYPE_CD, CARDHOLDER_QTY) VALUES (?, ?, ?, 10, ?, 0, ?)",
            {company, building, partition, index, cardholders});
    }
};

TEST_F(ImportTest, FirstImportBringsTheProjectsAccessControlPartIn) {
    EXPECT_FALSE(dm->ImportNeeded);
    EXPECT_FALSE(fsys::exists(inst->Work() / "ULO" / kImportPendingFile));
    // Only readers and keypads; no master key is kept, the working keys are.
    EXPECT_EQ(Count(kUloFolder, "SELECT count(*) FROM \"ULO_KEL_DEVICE.DB\""), 5);
    EXPECT_EQ(Count(kUloFolder, "SELECT count(*) FROM \"ULO_KEL_DEVICE.DB\" WHERE DEV_MASTER_KEY <> ''"), 0);
    EXPECT_EQ(
        Count(kUloFolder, "SELECT count(*) FROM \"ULO_KEL_DEVICE.DB\" WHERE DEV_WORKING_KEY = 'WORKINGKEY'"),
        5);
    // Descriptions from the device objects' location texts, the line break removed.
    EXPECT_EQ(UloRows("SELECT DEV_DESC_STR FROM \"ULO_KEL_DEVICE.DB\" WHERE DEV_INDEX_NO = 1")[0][0].AsText(),
              "FrontDoor");
    EXPECT_EQ(UloRows("SELECT PARTITION_LABEL_STR, PARTITION_DESC_STR FROM \"ULO_PARTITION.DB\" WHERE "
                      "PARTITION_INDEX_NO = 1")[0],
              (Row{"Lobby", "MainLobby"}));
    EXPECT_EQ(Count(kUloFolder, "SELECT count(*) FROM \"ULO_COMPANY.DB\""), 2);
    EXPECT_FALSE(ctx.singleCompany);
    EXPECT_EQ(UloRows("SELECT CARD_NO FROM \"ULO_KEL_3.DB\"")[0][0].AsInteger(), 5);
    EXPECT_EQ(UloRows("SELECT CL_LABEL_STR FROM \"ULO_CMDLIST.DB\"")[0][0].AsText(), "Evacuate");
    EXPECT_EQ(
        UloRows("SELECT PROJECT_NAME_STR, PROJECT_UPID_NUM_STR, SYSTEM_NUMBER FROM \"ULO_PROJECT.DB\"")[0],
        (Row{"DEMO", "ABCDEF0123456789", std::int64_t{1}}));
    EXPECT_EQ(Count(kUloFolder, "SELECT count(*) FROM \"ULO_COMPANY_PARLON.DB\""), 2);
    // No door rows are made by an import into an empty door table.
    EXPECT_EQ(Count(kUloFolder, "SELECT count(*) FROM \"ULO_BUILDING_DOOR.DB\""), 0);
}

TEST_F(ImportTest, DevicesOutsidePartitionGroupsGetPrivatePartitions) {
    // In a group: the project's partition, which is the primary one.
    EXPECT_EQ(OwnPartition(kDoorA), 1);
    EXPECT_EQ(Serves(kDoorA), (std::vector<std::pair<std::int64_t, bool>>{{1, true}}));
    // Outside: numbered upwards in device order, readers from 32001, keypads from 64001.
    EXPECT_EQ(OwnPartition(kDoorB), 32001);
    EXPECT_EQ(OwnPartition(kDoorA2), 32002);
    EXPECT_EQ(OwnPartition(kKeypad1), 64001);
    EXPECT_EQ(Serves(kDoorA2), (std::vector<std::pair<std::int64_t, bool>>{{32002, false}}));
}

TEST_F(ImportTest, KeypadPartitionsFollowAutoDisarmAndTheRoutingBits) {
    // No auto-disarm, routing 1: exactly one new private partition.
    EXPECT_EQ(Serves(kKeypad1), (std::vector<std::pair<std::int64_t, bool>>{{64002, false}}));
    // Auto-disarm in partition 2, routing 2 (bits 1, 3, 9): its own partition, a private one, and the routed
    // partitions that exist (3 has no group). Partition 9 is the lowest bit of the next-to-last byte.
    EXPECT_EQ(Serves(kKeypad2), (std::vector<std::pair<std::int64_t, bool>>{
                                    {1, false}, {2, true}, {9, false}, {64003, false}}));
}

TEST_F(ImportTest, DialerBuildingsAreMadePerCompanyAndModuleEvenWhenLabelsAreShared) {
    const auto buildings = UloRows(
        "SELECT COMPANY_INDEX_NO, BUILDING_INDEX_NO, BUILDING_LABEL_STR, BUILDING_DESC_STR "
        "FROM \"ULO_COMPANY_BUILDING.DB\" ORDER BY 1, 2");
    ASSERT_EQ(buildings.size(), 3u);
    EXPECT_EQ(buildings[0], (Row{std::int64_t{1}, std::int64_t{96001}, "Dialer One", "Acme Ltd"}));
    EXPECT_EQ(buildings[1], (Row{std::int64_t{1}, std::int64_t{96002}, "Dialer One", "Acme Ltd"}));
    EXPECT_EQ(buildings[2], (Row{std::int64_t{2}, std::int64_t{96003}, "Dialer One", "Beta plc"}));
    // Each account is a partition of its own module's building.
    EXPECT_EQ(
        UloRows("SELECT COMPANY_INDEX_NO, BUILDING_INDEX_NO, PARTITION_INDEX_NO, PARTITION_LABEL_STR FROM "
                "\"ULO_BUILDING_PARTITION.DB\" ORDER BY 3"),
        (std::vector<Row>{{std::int64_t{1}, std::int64_t{96001}, std::int64_t{96001}, "Acct 1"},
                          {std::int64_t{1}, std::int64_t{96001}, std::int64_t{96002}, "Acct 2"},
                          {std::int64_t{1}, std::int64_t{96002}, std::int64_t{96003}, "Acct 3"},
                          {std::int64_t{2}, std::int64_t{96003}, std::int64_t{96004}, "Acct 2"}}));
    EXPECT_EQ(UloRows("SELECT COMPANY_INDEX_NO, DOV_SEQ_NO, BUILDING_INDEX_NO FROM \"ULO_MC_TRANSLATION.DB\" "
                      "ORDER BY 3"),
              (std::vector<Row>{{std::int64_t{1}, kDialer1, std::int64_t{96001}},
                                {std::int64_t{1}, kDialer2, std::int64_t{96002}},
                                {std::int64_t{2}, kDialer1, std::int64_t{96003}}}));
    // A second import numbers them the same way again.
    ExpectRoutingNote();
    dm->ImportFromProject();
    EXPECT_EQ(
        Count(kUloFolder, "SELECT count(*) FROM \"ULO_COMPANY_BUILDING.DB\" WHERE BUILDING_INDEX_NO > 96000"),
        3);
}

TEST_F(ImportTest, SynchronisationKeepsRelabelsAndRemovesAllocations) {
    Ulo("INSERT INTO \"ULO_BUILDING.DB\" (BUILDING_LABEL_STR, BUILDING_INDEX_NO) VALUES ('HQ', 1)");
    Allocate(1, 1, 1, kDoorA, 100);      // still served: kept, building partition relabelled
    Allocate(1, 1, 32001, kDoorB, 50);   // the reader's private partition: kept
    Allocate(1, 1, 2, kDoorA, 10);       // Door A does not serve partition 2: removed
    Allocate(2, 1, 32099, kDoorA2, 10);  // a private partition it no longer has: removed with its partition
    Ulo("INSERT INTO \"ULO_ASSIGNED.DB\" (COMPANY_LABEL_STR, ROW_NO) VALUES ('Acme', 1), ('Gone', 2)");
    // The project loses company 2.
    Work("DELETE FROM \"TAV_COMPANY.DB\" WHERE COMPANY_INDEX_NO = 2");
    ExpectRoutingNote();
    dm->ImportFromProject();
    EXPECT_EQ(UloRows("SELECT COMPANY_INDEX_NO, PARTITION_INDEX_NO, DEV_INDEX_NO, CARDHOLDER_QTY FROM "
                      "\"ULO_BUILDING_DOOR.DB\" WHERE BUILDING_INDEX_NO = 1 ORDER BY 2, 3"),
              (std::vector<Row>{{std::int64_t{1}, std::int64_t{1}, kDoorA, std::int64_t{100}},
                                {std::int64_t{1}, std::int64_t{1}, kKeypad2, std::int64_t{0}},
                                {std::int64_t{1}, std::int64_t{2}, kKeypad2, std::int64_t{0}},
                                {std::int64_t{1}, std::int64_t{32001}, kDoorB, std::int64_t{50}}}));
    EXPECT_EQ(
        UloRows("SELECT PARTITION_LABEL_STR FROM \"ULO_BUILDING_PARTITION.DB\" WHERE PARTITION_INDEX_NO = 1")
            [0][0]
                .AsText(),
        "Lobby");
    EXPECT_EQ(
        UloRows("SELECT PARTITION_LABEL_STR FROM \"ULO_BUILDING_PARTITION.DB\" WHERE PARTITION_INDEX_NO = "
                "32001")[0][0]
            .AsText(),
        "Door B");
    EXPECT_EQ(
        Count(kUloFolder, "SELECT count(*) FROM \"ULO_BUILDING_PARTITION.DB\" WHERE COMPANY_INDEX_NO = 2"),
        0);
    EXPECT_EQ(Count(kUloFolder, "SELECT count(*) FROM \"ULO_ASSIGNED.DB\""), 1);
    // The keypad serving partitions 1 and 2 got door rows for company 1, which holds both: multi-company
    // quantities, and partition 2 is its own.
    EXPECT_EQ(UloRows("SELECT DEV_TYPE_CD, PRIMARY_COMPANY, PLAVEX_PRIVILEGES, PRIMARY_PARTITION FROM "
                      "\"ULO_BUILDING_DOOR.DB\" WHERE DEV_INDEX_NO = ? AND PARTITION_INDEX_NO = 2",
                      {kKeypad2})[0],
              (Row{std::int64_t{6}, std::int64_t{0}, std::int64_t{0}, std::int64_t{1}}));
}

TEST_F(ImportTest, APrivatePartitionAlreadyAllocatedKeepsItsNumber) {
    Allocate(1, 1, 64050, kKeypad1, 20);
    ExpectRoutingNote();
    dm->ImportFromProject();
    EXPECT_EQ(Serves(kKeypad1), (std::vector<std::pair<std::int64_t, bool>>{{64050, false}}));
    EXPECT_EQ(OwnPartition(kKeypad1), 64050);
    EXPECT_EQ(
        Count(kUloFolder, "SELECT count(*) FROM \"ULO_BUILDING_DOOR.DB\" WHERE PARTITION_INDEX_NO = 64050"),
        1);
}

TEST_F(ImportTest, ASingleCompanyProjectGetsFullQuantitiesOnNewDoorRows) {
    Ulo("INSERT INTO \"ULO_INFO.DB\" (SINGLE_COMPANY) VALUES (1)");
    // Company 1 holds partitions 1 and 9; only the keypad's row in partition 1 exists so far.
    Allocate(1, 1, 1, kKeypad2, 100);
    Ulo("INSERT INTO \"ULO_BUILDING_PARTITION.DB\" (COMPANY_INDEX_NO, BUILDING_INDEX_NO, PARTITION_INDEX_NO) "
        "VALUES "
        "(1, 1, 9)");
    ExpectRoutingNote();
    dm->ImportFromProject();
    // partition, index: type, cardholders, schedules, holidays, access, primary company, privileges
    const std::map<std::pair<std::int64_t, std::int64_t>, Row> expected = {
        {{1, kDoorA},
         {std::int64_t{4}, std::int64_t{6400}, std::int64_t{200}, std::int64_t{200}, std::int64_t{200},
          std::int64_t{1}, std::int64_t{0}}},
        {{9, kKeypad2},
         {std::int64_t{6}, std::int64_t{200}, std::int64_t{0}, std::int64_t{0}, std::int64_t{0},
          std::int64_t{0}, std::int64_t{7}}},
        {{1, kKeypad2}, {std::int64_t{6}, std::int64_t{100}, nullptr, nullptr, nullptr, nullptr, nullptr}}};
    for (const auto& [key, row] : expected)
        EXPECT_EQ(UloRows("SELECT DEV_TYPE_CD, CARDHOLDER_QTY, SCHEDULE_QTY, HOLIDAY_QTY, ACCESS_LEVEL, "
                          "PRIMARY_COMPANY, PLAVEX_PRIVILEGES FROM \"ULO_BUILDING_DOOR.DB\" WHERE "
                          "PARTITION_INDEX_NO = ? "
                          "AND DEV_INDEX_NO = ?",
                          {key.first, key.second})
                      .at(0),
                  row)
            << key.first << "/" << key.second;
}

TEST_F(ImportTest, CompaniesOutsideTheirRangeAreReportedAndLeftOut) {
    Work("INSERT INTO \"TAV_COMPANY.DB\" VALUES (300, 'Huge', 'Out of range')");
    prompt.ExpectMessageContaining("Company 300 (Huge)");
    dm->ImportFromProject();
    prompt.VerifyDone();
    EXPECT_EQ(Count(kUloFolder, "SELECT count(*) FROM \"ULO_COMPANY.DB\" WHERE COMPANY_INDEX_NO > 255"), 0);
}

TEST_F(ImportTest, AFailedStepLeavesItsTablesAndTheNextStartImportsAgain) {
    const auto before = UloRows("SELECT * FROM \"ULO_COMPANY_PARLON.DB\" ORDER BY 1, 2");
    // The project's company dialer table loses a field the fifth step reads.
    dm->CloseAllTables();
    db::Session::Default().ReleaseIdleFiles();
    db::CreateTable(inst->Work(), db::MakeTable("TAV_COMPANY_PARLON.DB", {db::Long("COMPANY_INDEX_NO")}),
                    true);
    Work("INSERT INTO \"TAV_COMPANY_PARLON.DB\" VALUES (2)");
    dm->OpenAllTables();
    try {
        dm->ImportFromProject();
        FAIL() << "the import went through";
    } catch (const AllocationError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Error Importing TAV Company Parlon. \n\r", 0), 0u) << e.what();
    }
    EXPECT_EQ(UloRows("SELECT * FROM \"ULO_COMPANY_PARLON.DB\" ORDER BY 1, 2"), before);
    EXPECT_TRUE(fsys::exists(inst->Work() / "ULO" / kImportPendingFile));
    Start(false);
    EXPECT_TRUE(dm->ImportNeeded);
}

}  // namespace
}  // namespace qor::resources::test
