// A generated installation with the project and allocation tables, and a small project in its WORK folder:
// one access-control module with card readers and keypad displays in and out of partition groups (two
// readers share a label), two companies, two dialer modules of the same label with accounts, a command
// list and a partition routing. The user's data sources live in a temporary file for every test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cabinet/DialerTables.h"
#include "core/ProjectTables.h"
#include "platform/db/Query.h"
#include "platform/db/TableDefs.h"
#include "platform/fs/AtomicWrite.h"
#include "platform/fs/FileOps.h"
#include "platform/helper/MessageList.h"
#include "platform/ui/ScriptedPrompt.h"
#include "resources/AllocationTables.h"
#include "resources/UloTables.h"
#include "support/TempDir.h"
#include "support/TestInstallation.h"

namespace qor::db {
// Values print as what they hold, so a failed comparison of rows can be read.
inline void PrintTo(const Value& v, std::ostream* os) {
    if (v.IsNull())
        *os << "NULL";
    else if (v.IsText())
        *os << '"' << v.AsText() << '"';
    else if (v.IsBytes())
        *os << v.AsBytes().size() << " bytes";
    else
        *os << v.AsText();
}
}  // namespace qor::db

namespace qor::resources::test {

namespace fsys = std::filesystem;
using Row = std::vector<db::Value>;

// Sets an environment variable for the life of the object.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = ::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// What the load-status window was told.
class RecordingLoadStatus final : public ILoadStatus {
  public:
    void SetLoadStatus(int position, const std::string& text) override {
        position_ = position;
        texts.push_back(text);
    }
    void SetLoadSubStatus(int, const std::string& text) override { subTexts.push_back(text); }
    void SetMax(int max) override { this->max = max; }
    void SetSubMax(int) override {}
    void ShowSub(bool) override {}
    void Show(bool) override {}
    std::vector<std::string> texts, subTexts;
    int max = 0;
    int position_ = 0;
};

inline db::Bytes Message(const std::string& location) {
    db::Bytes blob;
    helper::SaveQTavMsgStringList({"", location, "", ""}, blob);
    return blob;
}

inline std::int64_t Exec(const std::string& alias, const std::string& sql, const Row& params = {}) {
    db::Query q(alias, sql);
    for (std::size_t i = 0; i < params.size(); ++i) q.SetParam(static_cast<int>(i + 1), params[i]);
    return q.ExecSQL();
}

inline std::vector<Row> Rows(const std::string& alias, const std::string& sql, const Row& params = {}) {
    db::Query q(alias, sql);
    for (std::size_t i = 0; i < params.size(); ++i) q.SetParam(static_cast<int>(i + 1), params[i]);
    q.Open();
    std::vector<Row> rows;
    for (q.First(); !q.Eof(); q.Next()) {
        Row& r = rows.emplace_back();
        for (int i = 0; i < q.FieldCount(); ++i) r.push_back(q.Fields(i).AsValue());
    }
    return rows;
}

inline std::int64_t Count(const std::string& alias, const std::string& sql, const Row& params = {}) {
    return Rows(alias, sql, params).at(0).at(0).AsInteger();
}

// A 32-byte partition routing matrix with the given partitions set.
inline db::Bytes Matrix(std::initializer_list<int> partitions) {
    db::Bytes m(32, 0);
    for (int p : partitions)
        m[static_cast<std::size_t>(31 - (p - 1) / 8)] |= static_cast<std::uint8_t>(1 << ((p - 1) % 8));
    return m;
}

inline db::TableRegistry AllocationRegistry() {
    db::TableRegistry r;
    core::RegisterProjectTables(r);
    cabinet::RegisterDialerTables(r);
    RegisterAllocationTables(r);
    return r;
}

// Module 10 in cabinet 1, slot 3; the devices by index.
inline constexpr std::int64_t kModule = 10;
inline constexpr std::int64_t kDoorA = 1;     // Vyro in partition group 1
inline constexpr std::int64_t kDoorB = 2;     // Vyro-XM in no group
inline constexpr std::int64_t kKeypad1 = 3;   // keypad, no group, no auto-disarm, routing 1
inline constexpr std::int64_t kKeypad2 = 4;   // keypad in group 2, auto-disarm, routing 2
inline constexpr std::int64_t kDoorA2 = 5;    // Vyro in no group, labelled like kDoorA
inline constexpr std::int64_t kDialer1 = 20;  // both dialers are labelled "Dialer One"
inline constexpr std::int64_t kDialer2 = 21;

// The user's home of the test program, with its data-source file: the driver manager keeps what it read
// of that file for a while (a data source it did not find stays missing), so every test of one program
// uses the same temporary file, which has the export data source from the start and is changed only
// through the driver manager; the real user's odbc.ini is never read or written. The file also holds
// another data source of the user's, which must survive. Each connection names its own database file.
inline const fsys::path& OdbcHome() {
    static qor::test::TempDir* dir = [] {
        auto* d = new qor::test::TempDir;
        fs::WriteTextFileAtomic(*d / "odbc.ini",
                                "[Other Source]\nDriver=SQLite3\nDatabase=/tmp/other.db\n\n[Ulo Datasource]\n"
                                "Driver=SQLite3\nDatabase=/tmp/none.mdb\n");
        ::setenv("ODBCINI", (*d / "odbc.ini").c_str(), 1);
        ::setenv("HOME", d->Path().c_str(), 1);
        return d;
    }();
    return dir->Path();
}

struct AllocationFixture : ::testing::Test {
    fsys::path home = OdbcHome();
    ScopedEnv config{"TAV_CONFIG_DIR", (home / "config").string()};
    db::TableRegistry registry = AllocationRegistry();
    qor::test::TempDir data;
    std::unique_ptr<qor::test::TestInstallation> inst;
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scopedPrompt{prompt};
    RecordingLoadStatus load;
    UloContext ctx;
    std::unique_ptr<TdmULOTables> dm;

    AllocationFixture() {
        // The allocation's own library rows, from the repository.
        for (const char* f : {"GLOBAL/KEL_DEV_TYPE.DB.csv", "GLOBAL/Kel_Dev_App_Type.DB.csv",
                              "GLOBAL/Kel_Dev_Loop_Type.DB.csv", "GLOBAL/Kel_Dev_Output_Type.DB.csv",
                              "GLOBAL/Kel_Dev_Pers_Type.DB.csv", "GLOBAL/SKELETON/ULO/ULO_DEV_TYPE.DB.csv"}) {
            fsys::create_directories((data / f).parent_path());
            fsys::copy_file(qor::test::DataSourceDir() / f, data / f);
        }
        inst = std::make_unique<qor::test::TestInstallation>(registry, data.Path());
        for (const char* t :
             {"OBJECT.DB", "LOGICDEV.DB", "DOV.DB", "KEL_3.DB", "KEL_DEVICE.DB", "KEL_VYRO_DTL.DB",
              "KEL_VYRO_LOOP_DTL.DB", "KEL_VYRO_CMDLIST.DB", "KEL_PLX_DTL.DB", "CL_CMDLIST.DB",
              "PART_ROUTING.DB", "MC_ACCOUNT.DB", "MC_DOV_SEQ.DB", "MC_OPTIONS.DB", "MC_RECEIVER.DB",
              "MC_CO_ACCT.DB", "TAV_COMPANY.DB", "TAV_COMPANY_PARLON.DB"})
            db::CopyTable(inst->Skeleton() / t, inst->Work() / t);
        // The project parameters as far as the allocation reads them.
        db::CreateTable(
            inst->Work(),
            db::MakeTable("PV_PROJ.DB", {db::Alpha("Project Name", 8), db::Alpha("Version Number", 8),
                                         db::Long("Primary LGID"), db::Long("Secondary LGID"),
                                         db::Long("ULO Content Version")}));
        ctx.appDir = inst->Root();
    }

    ~AllocationFixture() override { dm.reset(); }

    static void Work(const std::string& sql, const Row& params = {}) { Exec("TAV_WORK", sql, params); }
    static std::int64_t Ulo(const std::string& sql, const Row& params = {}) {
        return Exec(kUloFolder, sql, params);
    }
    static std::vector<Row> UloRows(const std::string& sql, const Row& params = {}) {
        return Rows(kUloFolder, sql, params);
    }

    void Object(int cab, int slot, int address, const char* flag, int dovAddress, int tav, const char* label,
                const std::string& location) {
        Work(
            "INSERT INTO \"OBJECT.DB\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\", "
            "\"Function "
            "Flag\", \"DOV Address\", \"CCU Index\", \"Tav Index\", \"Label Text\", \"Message\") VALUES (?, "
            "?, ?, ?, "
            "?, 0, ?, ?, ?)",
            {cab, slot, address, flag, dovAddress, tav, label, Message(location)});
    }

    void Device(std::int64_t index, int type, const char* label, db::Value partition) {
        Work(
            "INSERT INTO \"KEL_DEVICE.DB\" (DOV_SEQ_NO, DEV_INDEX_NO, DEV_TYPE_CD, DEV_LABEL_STR, "
            "DEV_PARTITION_INDEX_NO, DEV_MASTER_KEY, DEV_WORKING_KEY) VALUES (?, ?, ?, ?, ?, 'MASTERKEY', "
            "'WORKINGKEY')",
            {kModule, index, type, label, partition});
    }

    // The fixture project.
    void FillProject() {
        Work("INSERT INTO \"TAV_COMPANY.DB\" VALUES (1, 'Acme', 'Acme Ltd'), (2, 'Beta', 'Beta plc')");
        Work("INSERT INTO \"PV_PROJ.DB\" VALUES ('DEMO', '1', 1033, NULL, NULL)");
        Exec("TAV_GLOBAL",
             "INSERT INTO \"PROJECT.DB\" (\"Project Name\", \"Version Number\", UPID_SEQ_NUM_STR) "
             "VALUES ('DEMO', '1', 'ABCDEF0123456789')");
        Object(0, 0, 1, "G", 0, 78, "Lobby", "Main\r\nLobby");
        Object(0, 0, 2, "G", 0, 78, "Office", "Office\r\nFloor 2");
        Object(0, 0, 9, "G", 0, 78, "Annex", "Annex");
        Object(1, 3, 100, "L", 0, 95, "Door A", "Front\r\nDoor");
        Object(1, 3, 200, "L", 0, 95, "Door B", "Back\r\nDoor");
        Object(1, 3, 300, "L", 0, 99, "Keypad 1", "Keypad\r\nOne");
        Object(1, 3, 400, "L", 0, 99, "Keypad 2", "Keypad\r\nTwo");
        Object(1, 3, 500, "L", 0, 95, "Door A", "Side\r\nDoor");
        Object(0, 0, 1, "L", 22, 0, "Evacuate", "");
        Work(
            "INSERT INTO \"LOGICDEV.DB\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\", "
            "\"Function "
            "Flag\", \"DOV Address\", \"Group Address\", \"Group DOV\") VALUES (1, 3, 100, 'L', 0, 1, 23), "
            "(1, 3, "
            "400, 'L', 0, 2, 23)");
        Work(
            "INSERT INTO \"KEL_3.DB\" (CABINET_NO, SLOT_NO, DOV_SEQ_NO, COMM_CLASS_CD, BAUD_RATE_CD) VALUES "
            "(1, 3, "
            "10, 1, 2)");
        Work(
            "INSERT INTO \"DOV.DB\" (\"Cabinet Number\", \"Slot Position\", \"Function Flag\", \"Rail "
            "Segment\", "
            "\"DOV Type\", \"DOV Label\", \"DOV Address\") VALUES (1, 3, 'L', 1, 'Q-KEL', 'KEL One', 5), (1, "
            "4, 'L', "
            "1, 'Q-PARLON', 'Dialer One', 6), (1, 5, 'L', 1, 'Q-PARLON', 'Dialer One', 7)");
        Device(kDoorA, kVyro, "Door A", 1);
        Device(kDoorB, kVyroXm, "Door B", nullptr);
        Device(kKeypad1, kKeypad, "Keypad 1", nullptr);
        Device(kKeypad2, kKeypad, "Keypad 2", 2);
        Device(kDoorA2, kVyro, "Door A", nullptr);
        Device(6, 7, "Input module", nullptr);
        Work(
            "INSERT INTO \"KEL_VYRO_DTL.DB\" (DOV_SEQ_NO, DEV_INDEX_NO, VYRO_LOCK_TYPE, VYRO_MUSTER_STATION) "
            "VALUES "
            "(10, 1, 1, 0), (10, 2, 2, 1), (10, 5, 3, 0)");
        Work(
            "INSERT INTO \"KEL_VYRO_LOOP_DTL.DB\" (DOV_SEQ_NO, DEV_INDEX_NO) VALUES (10, 1), (10, 2), (10, "
            "5)");
        Work(
            "INSERT INTO \"KEL_VYRO_CMDLIST.DB\" (DOV_SEQ_NO, DEV_INDEX_NO) VALUES (10, 1), (10, 2), (10, "
            "5)");
        Work(
            "INSERT INTO \"KEL_PLX_DTL.DB\" (DOV_SEQ_NO, DEV_INDEX_NO, \"AutoDisarmOnEntry\", PLX_PROUTING) "
            "VALUES "
            "(10, 3, 0, 1), (10, 4, 1, 2)");
        // Routing 2: partitions 1, 3 (no such group) and 9; routing 300 has no place.
        Work("INSERT INTO \"PART_ROUTING.DB\" VALUES (2, 'Front', ?), (300, 'Too far', ?)",
             {Matrix({1, 3, 9}), Matrix({1})});
        Work("INSERT INTO \"CL_CMDLIST.DB\" VALUES (1, 'old label', 'Evacuation list')");
        Work("INSERT INTO \"MC_DOV_SEQ.DB\" (CABINET_NO, SLOT_NO, DOV_SEQ_NO) VALUES (1, 4, 20), (1, 5, 21)");
        Work("INSERT INTO \"MC_OPTIONS.DB\" (DOV_SEQ_NO) VALUES (20), (21)");
        Work(
            "INSERT INTO \"MC_RECEIVER.DB\" (DOV_SEQ_NO, MC_RECVR_SEQ_NO, RECVR_LABEL_STR) VALUES (20, 1, "
            "'Rx A'), "
            "(21, 1, 'Rx B')");
        Work(
            "INSERT INTO \"MC_ACCOUNT.DB\" (DOV_SEQ_NO, MC_ACCT_SEQ_NO, MC_RECVR_SEQ_NO, ACCT_LABEL_STR, "
            "ACCT_DESC_STR) VALUES (20, 1, 1, 'Acct 1', 'First'), (20, 2, 1, 'Acct 2', 'Second'), (21, 1, 1, "
            "'Acct "
            "3', 'Third')");
        Work("INSERT INTO \"MC_CO_ACCT.DB\" VALUES (1, 20, 1), (1, 20, 2), (1, 21, 1), (2, 20, 2)");
        Work("INSERT INTO \"TAV_COMPANY_PARLON.DB\" VALUES (1, 20), (2, 21)");
    }

    // A start of the data module, with the import when it is due.
    void Start(bool import = true) {
        dm.reset();
        dm = std::make_unique<TdmULOTables>(ctx, load);
        ASSERT_TRUE(dm->dmULOTablesCreate());
        dm->OpenAllTables();
        if (import && dm->ImportNeeded) dm->ImportFromProject();
    }

    // The routing above 255 is reported at every import.
    void ExpectRoutingNote() { prompt.ExpectMessageContaining("Partition routing 300"); }
};

}  // namespace qor::resources::test
