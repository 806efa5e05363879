// The export data source and the compile of one company into the export database, read back through a
// real unixODBC data source whose user file lives in a temporary directory.
#include <gtest/gtest.h>

#include "AllocationFixture.h"
#include "platform/fs/AtomicWrite.h"
#include "platform/fs/FileOps.h"
#include "resources/Odbc.h"

namespace qor::resources::test {

namespace {

struct RecordingExportStatus final : IExportStatus {
    void SetExportStatus(int position, const std::string& text) override {
        position_ = position;
        texts.push_back(text);
    }
    void SetExportMax(int) override {}
    int ExportPosition() const override { return position_; }
    std::vector<std::string> texts;
    int position_ = 0;
};

struct CompileTest : AllocationFixture {
    RecordingExportStatus status;
    void SetUp() override {
        fsys::remove_all(home / "config");
        RegisterUloDataSource(inst->Work() / "ULO" / kExportDatabaseFile, kDefaultOdbcDriver);
        FillProject();
        ExpectRoutingNote();
        Start();
        // Company 1: Door A in partition 1 (primary), Door B in its private partition, the keypad in
        // partition 2; company 2 shares Door A with cardholders and holds Door A2 with none.
        Ulo("INSERT INTO \"ULO_BUILDING.DB\" (BUILDING_LABEL_STR, BUILDING_INDEX_NO) VALUES ('HQ', 1)");
        Ulo("INSERT INTO \"ULO_COMPANY_BUILDING.DB\" VALUES (1, 1, 'HQ', ''), (2, 1, 'HQ', '')");
        Ulo("INSERT INTO \"ULO_BUILDING_PARTITION.DB\" (COMPANY_INDEX_NO, BUILDING_INDEX_NO, "
            "PARTITION_INDEX_NO) "
            "VALUES (1, 1, 1), (1, 1, 32001), (1, 1, 2), (2, 1, 1), (2, 1, 32002)");
        Door(1, 1, kDoorA, kVyro, 5000, true);
        Door(1, 32001, kDoorB, kVyroXm, 100, true);
        Door(1, 2, kKeypad2, kKeypad, 0, false);
        Door(1, 1, kKeypad2, kKeypad, 0, false);
        Door(2, 1, kDoorA, kVyro, 1000, false);
        Door(2, 32002, kDoorA2, kVyro, 0, false);
        Ulo("INSERT INTO \"ULO_INFO.DB\" (DATABASE_VERSION, SINGLE_COMPANY) VALUES ('1', 0)");
        prompt.VerifyDone();
    }
    void Door(std::int64_t company, std::int64_t partition, std::int64_t index, int type, int cardholders,
              bool primary) {
        Ulo("INSERT INTO \"ULO_BUILDING_DOOR.DB\" (COMPANY_INDEX_NO, BUILDING_INDEX_NO, PARTITION_INDEX_NO, "
            "DOV_SEQ_NO, DEV_INDEX_NO, DEV_TYPE_CD, CARDHOLDER_QTY, PRIMARY_COMPANY) VALUES (?, 1, ?, 10, ?, "
            "?, ?, ?)",
            {company, partition, index, type, cardholders, primary});
    }
    // The export database read through the data source, as its reader would.
    std::unique_ptr<OdbcConnection> Export() {
        return std::make_unique<OdbcConnection>(std::string("DSN=") + kUloDataSource + ";Database=" +
                                                ExportDatabasePath(inst->Root()).string() + ";");
    }
    std::vector<Row> Res(const std::string& sql) { return Export()->Select(sql); }
    static Row Ints(std::initializer_list<std::int64_t> values) {
        Row r;
        for (auto v : values) r.emplace_back(std::to_string(v));
        return r;
    }
};

TEST_F(CompileTest, TheDataSourceIsWrittenBesideTheUsersOthers) {
    const std::string ini = fs::ReadTextFile(home / "odbc.ini");
    EXPECT_NE(ini.find("[Other Source]"), std::string::npos) << ini;
    EXPECT_NE(ini.find("/tmp/other.db"), std::string::npos) << ini;
    EXPECT_NE(ini.find("[Ulo Datasource]"), std::string::npos) << ini;
    EXPECT_NE(ini.find("ULO Export Datasource"), std::string::npos) << ini;
    // No user name or password is stored.
    EXPECT_EQ(ini.find("UID"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("PWD"), std::string::npos) << ini;
    // The setting names the driver; without it the SQLite ODBC driver is used. (Only the setting is read
    // here: the driver manager keeps a data source's entries for a while, so the file keeps a real driver.)
    EXPECT_EQ(OdbcDriverSetting(), "SQLite3");
    fsys::create_directories(home / "config");
    fs::WriteTextFileAtomic(home / "config" / "TAV.INI", "[Ulo Datasource]\nDriver=SQLite3 Export\n");
    EXPECT_EQ(OdbcDriverSetting(), "SQLite3 Export");
    // Written again from the context, it stays one source.
    ctx.odbcDriver = kDefaultOdbcDriver;
    RegisterUloDataSource(ctx);
    const std::string again = fs::ReadTextFile(home / "odbc.ini");
    EXPECT_EQ(again.find("[Ulo Datasource]"), again.rfind("[Ulo Datasource]"));
    EXPECT_NE(again.find("ULODB.MDB"), std::string::npos) << again;
}

TEST_F(CompileTest, EveryExportTableHasItsSourcesColumnsInOrder) {
    auto odbc = Export();
    for (const ExportTable& t : ExportTables()) {
        std::vector<std::string> expected;
        for (const db::FieldDef& f : AllocationTableDef(t.source).fields) expected.push_back(f.name);
        EXPECT_EQ(odbc->Columns(t.name), expected) << t.name;
    }
}

TEST_F(CompileTest, OneCompanyIsCompiledIntoTheExportDatabase) {
    ASSERT_EQ(dm->CompileTables(1, status), 0);
    EXPECT_EQ(status.texts.back(), "Status:  Complete");
    EXPECT_EQ(status.position_, 29);
    // The exported company alone, marked as updated.
    EXPECT_EQ(Res("SELECT COMPANY_INDEX_NO, COMPANY_LABEL_STR, UPDATE_FLAG FROM RES_COMPANY"),
              (std::vector<Row>{{"1", "Acme", "1"}}));
    // Door rows with cardholders, a primary company or a keypad; in the order of the source's columns.
    EXPECT_EQ(
        Res("SELECT PARTITION_INDEX_NO, DEV_INDEX_NO, CARDHOLDER_QTY FROM RES_BUILDING_DOOR ORDER BY 1, 2"),
        (std::vector<Row>{Ints({1, kDoorA, 5000}), Ints({1, kKeypad2, 0}), Ints({2, kKeypad2, 0}),
                          Ints({32001, kDoorB, 100})}));
    // Each device of the company once.
    EXPECT_EQ(Res("SELECT DEV_INDEX_NO, DEV_LABEL_STR FROM RES_KEL_DEVICE ORDER BY 1"),
              (std::vector<Row>{{"1", "Door A"}, {"2", "Door B"}, {"4", "Keypad 2"}}));
    // Real buildings and project partitions only.
    EXPECT_EQ(Res("SELECT BUILDING_INDEX_NO FROM RES_COMPANY_BUILDING"), (std::vector<Row>{{"1"}}));
    EXPECT_EQ(Res("SELECT PARTITION_INDEX_NO FROM RES_BUILDING_PARTITION ORDER BY 1"),
              (std::vector<Row>{{"1"}, {"2"}}));
    // Door A is shared with company 2, which holds cardholders on it; Door A2 (0 cardholders) is not.
    EXPECT_EQ(Res("SELECT COMPANY_INDEX_NO, DEV_INDEX_NO, PRIMARY_COMPANY FROM RES_SHARED_DEVICES"),
              (std::vector<Row>{{"2", "1", "0"}}));
    EXPECT_EQ(Res("SELECT COMPANY_INDEX_NO, COMPANY_LABEL_STR FROM RES_SHARED_COMPANY"),
              (std::vector<Row>{{"2", "Beta"}}));
    // Reader details of the company's readers; the dialer tables of its accounts.
    EXPECT_EQ(Res("SELECT DEV_INDEX_NO FROM RES_KEL_VYRO_DTL ORDER BY 1"), (std::vector<Row>{{"1"}, {"2"}}));
    EXPECT_EQ(Res("SELECT DOV_SEQ_NO, MC_ACCT_SEQ_NO, ACCT_LABEL_STR FROM RES_MC_ACCOUNT ORDER BY 1, 2"),
              (std::vector<Row>{{"20", "1", "Acct 1"}, {"20", "2", "Acct 2"}, {"21", "1", "Acct 3"}}));
    EXPECT_EQ(Res("SELECT DOV_SEQ_NO, CARD_NO FROM RES_MC_DOV_SEQ ORDER BY 1"),
              (std::vector<Row>{{"20", "6"}, {"21", "7"}}));
    EXPECT_EQ(Res("SELECT count(*) FROM RES_MC_TRANSLATION"), (std::vector<Row>{{"2"}}));
    EXPECT_EQ(Res("SELECT TYPE_CD FROM RES_KEL_DEV_TYPE ORDER BY 1"),
              (std::vector<Row>{{"4"}, {"5"}, {"6"}}));
    EXPECT_EQ(Res("SELECT PROJECT_NAME_STR FROM RES_PROJECT"), (std::vector<Row>{{"DEMO"}}));
    EXPECT_EQ(Res("SELECT DATABASE_VERSION FROM RES_INFO"), (std::vector<Row>{{"1"}}));
    EXPECT_EQ(Count(kUloFolder, "SELECT UPDATE_FLAG FROM \"ULO_COMPANY.DB\" WHERE COMPANY_INDEX_NO = 1"), 1);
}

TEST_F(CompileTest, ACompanyWithoutCardholdersOnAReaderExportsItsDetailOnlyAsPrimary) {
    ASSERT_EQ(dm->CompileTables(2, status), 0);
    // Door A2: 0 cardholders and not primary for company 2.
    EXPECT_EQ(Res("SELECT DEV_INDEX_NO FROM RES_KEL_VYRO_DTL ORDER BY 1"), (std::vector<Row>{{"1"}}));
    Ulo("UPDATE \"ULO_BUILDING_DOOR.DB\" SET PRIMARY_COMPANY = 1 WHERE COMPANY_INDEX_NO = 2 AND DEV_INDEX_NO "
        "= ?",
        {kDoorA2});
    dm->ResetExportDatabase();
    ASSERT_EQ(dm->CompileTables(2, status), 0);
    EXPECT_EQ(Res("SELECT DEV_INDEX_NO FROM RES_KEL_VYRO_DTL ORDER BY 1"), (std::vector<Row>{{"1"}, {"5"}}));
}

TEST_F(CompileTest, AFailedStepIsReportedAsAFailure) {
    Export()->Exec("DROP TABLE RES_KEL_DEVICE");
    try {
        dm->CompileTables(1, status);
        FAIL() << "the compile went through";
    } catch (const AllocationError& e) {
        EXPECT_EQ(std::string(e.what()).rfind(
                      "Database Exporting ULO Tables.\n\rError Exporting ULO KEL DEVICE. \n\r", 0),
                  0u)
            << e.what();
    }
    EXPECT_EQ(status.texts.back(), "Status:  Filtering KEL Devices");
    // Nothing of the failed compile stays in the export database.
    EXPECT_EQ(Res("SELECT count(*) FROM RES_BUILDING_DOOR"), (std::vector<Row>{{"0"}}));
}

}  // namespace
}  // namespace qor::resources::test
