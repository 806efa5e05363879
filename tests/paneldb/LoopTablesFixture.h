// A generated installation with the product's layouts of the tables the loop-table builders read, the
// library's catalogue of module tables, its markets with their sample market files,
// a project in WORK made row by row, a fixed build time and a scripted prompt service.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "apps/ProductSubsystems.h"
#include "loopdevices/CrvaConv.h"
#include "platform/db/Query.h"
#include "platform/db/TableDefs.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/TableRows.h"
#include "support/TempDir.h"
#include "support/TestInstallation.h"

namespace qor::paneldb::test {

using qor::test::Row;
using Bytes = std::vector<std::uint8_t>;

// Gives each test an installation of its own in temporary folders, with a project in WORK, a
// conversion context and a scripted prompt. The constructor gathers the source data and table
// definitions, creates the installation from them and then fills WORK. Tests add rows through the
// static helpers, which reach the tables by the aliases TAV_WORK and TAV_GLOBAL, run a converter,
// and read its output from the controller's folder through the file helpers. A controller is known
// throughout by its cabinet and slot, so rows and file calls must use the same pair.
class LoopTablesFixture : public ::testing::Test {
  protected:
    LoopTablesFixture() {
        db::TableRegistry product;
        apps::RegisterProductTables(product);
        const auto source = qor::test::DataSourceDir() / "GLOBAL";
        std::filesystem::create_directories(data_ / "GLOBAL");
        for (const char* f :
             {"MVERSION.DB.csv", "COMPAT.DB.csv", "BAB.DB.csv", "MARKET.DB.csv", "TOLKPROPERTIES.DB.csv"})
            std::filesystem::copy_file(source / f, data_ / "GLOBAL" / f);
        std::filesystem::copy(source / "MARKET", data_ / "GLOBAL" / "MARKET",
                              std::filesystem::copy_options::recursive);
        // Only the tables that Wanted names are passed on, each with the product's own definition,
        // so the tests run against the real column layouts.
        for (const auto& e : product)
            if (Wanted(e.def.name)) registry_.Add(e.home, e.def);
        // The copied data and the filtered registry are both handed over here, so they must be
        // complete by this line.
        installation_ = std::make_unique<qor::test::TestInstallation>(registry_, data_.Path());
        // Rows can be added to WORK only once its tables exist, so the skeleton tables are copied
        // before the project row below is written.
        for (const auto& e : registry_)
            if (e.home == db::TableHome::Skeleton)
                db::CopyTable(installation_->Skeleton() / e.def.name, installation_->Work() / e.def.name);
        AddWork("PV_PROJ.DB", {{"Project Name", "PLANT"},
                               {"Version Number", "01.02.03"},
                               {"Market Place Name", "US Market Local"}});
        // At 13 characters the name is longer than its place in EECRDINF, where the tests expect
        // only the first eight, PLANTWID.
        context_.projectName = "PLANTWIDE1234";
        context_.versionNumber = "01.02.03";
        context_.programVersion = "03.84.01";
        context_.marketName = "US Market Local";
        context_.marketID = 1;
        // A fixed clock lets the tests compare dated tables byte for byte: EECRDINF holds this day
        // as 0x03, 0x14, 0x26.
        context_.now = [] { return db::TimeStamp{{2026, 3, 14}, {9, 26, 0, 0}}; };
    }
    // Runs after every test without being asked for. A destructor's body comes before its members
    // are destroyed, so prompt_ is still alive.
    ~LoopTablesFixture() override { prompt_.VerifyDone(); }

    // The comparison is exact, including case. A test that needs a further table must have its
    // name added here, or the installation's registry will not contain it.
    static bool Wanted(const std::string& name) {
        for (const char* n : {"BAB.DB",
                              "MARKET.DB",
                              "MVERSION.DB",
                              "COMPAT.DB",
                              "MODTYPE.DB",
                              "SENSTYPE.DB",
                              "TOLKPROPERTIES.DB",
                              "DEV_TYPE.DB",
                              "Model.DB",
                              "VunBehavior.DB",
                              "DOVTYPE.DB",
                              "PropertySet.DB",
                              "Property.DB",
                              "PropertyList.DB",
                              "PropertyListValue.DB",
                              "PropertyValue.DB",
                              "PropertyListDefault.DB",
                              "PropertyVerbiage.DB",
                              "ACTMOD.DB",
                              "ACTSENS.DB",
                              "ACTVERS.DB",
                              "CABINET.DB",
                              "DOV.DB",
                              "LPC.DB",
                              "LOGICDEV.DB",
                              "MODULE.DB",
                              "SENSOR.DB",
                              "PV_PROJ.DB",
                              "CorvelGroups.DB",
                              "InterLockGps.DB",
                              "LOOPDEVICE.DB",
                              "LoopDeviceDefault.DB",
                              "OBJECT.DB"})
            if (name == n) return true;
        return false;
    }

    static void AddWork(const std::string& table, const Row& row) {
        qor::test::AppendRow("TAV_WORK", table, row);
    }
    static void AddGlobal(const std::string& table, const Row& row) {
        qor::test::AppendRow("TAV_GLOBAL", table, row);
    }
    static void Exec(const std::string& alias, const std::string& sql,
                     const std::vector<db::Value>& params = {}) {
        db::Query q;
        q.SetDatabaseName(alias);
        q.SetSQL(sql);
        // SQL parameters count from 1, so params[0] is bound to ?1.
        for (std::size_t i = 0; i < params.size(); ++i) q.SetParam(static_cast<int>(i + 1), params[i]);
        q.ExecSQL();
    }
    // Works from the WORK alias; a global table needs its alias in the SQL, as in
    // ":TAV_GLOBAL:MVERSION.DB". Every value comes back as text, a Boolean as True or False, and
    // no match gives an empty list.
    static std::vector<std::vector<std::string>> Select(const std::string& sql,
                                                        const std::vector<db::Value>& params = {}) {
        db::Query q;
        q.SetDatabaseName("TAV_WORK");
        q.SetSQL(sql);
        for (std::size_t i = 0; i < params.size(); ++i) q.SetParam(static_cast<int>(i + 1), params[i]);
        q.Open();
        std::vector<std::vector<std::string>> rows;
        for (q.First(); !q.Eof(); q.Next()) {
            std::vector<std::string> r;
            for (int i = 0; i < q.FieldCount(); ++i) r.push_back(q.Fields(i).AsString());
            rows.push_back(r);
        }
        return rows;
    }

    // A loop controller's rows: its module row, its LPC.DB row and the cabinet with its code versions.
    static void AddController(int cabinet, int slot, Row lpc = {}, Row cabinetRow = {}) {
        AddWork("DOV.DB", {{"Cabinet Number", cabinet},
                           {"Slot Position", slot},
                           {"Function Flag", "L"},
                           {"Rail Segment", 1},
                           {"DOV Type", "Q-QUIL1"},
                           {"DOV Label", "Loop card"},
                           {"DOV Address", 3}});
        Row c = {{"Cabinet Number", cabinet}, {"Cabinet Label", "Main"}, {"LPC Code Version", "01.40.00"}};
        // The caller's columns follow the defaults, so a column can occur twice: "LPC Code
        // Version" as 01.40.00 and then 02.50.00. Replacing a default relies on the later entry
        // counting when the row is stored.
        c.insert(c.end(), cabinetRow.begin(), cabinetRow.end());
        // Each call adds a cabinet row, so a second controller in the same cabinet would add that
        // cabinet again.
        AddWork("CABINET.DB", c);
        Row l = {
            {"Cabinet Number", cabinet}, {"Slot Position", slot}, {"Loop1 Class", "A"}, {"Loop2 Class", "B"}};
        l.insert(l.end(), lpc.begin(), lpc.end());
        AddWork("LPC.DB", l);
    }
    // The loop follows from the address: 250 is on loop 1 and 251 on loop 2. There is no upper
    // limit, which lets a test store address 501 and expect the builder to refuse it.
    static void AddSensor(int cabinet, int slot, int address, const std::string& serial, Row more = {}) {
        Row r = {{"Cabinet Number", cabinet},
                 {"Slot Position", slot},
                 {"Device Address", address},
                 {"Loop Number", address >= 251 ? 2 : 1},
                 {"Function Flag", "L"},
                 {"Serial Number", serial},
                 {"Model", "CRVA-PS"},
                 {"CCU Index", 2},
                 {"Tav Index", 10}};
        r.insert(r.end(), more.begin(), more.end());
        AddWork("SENSOR.DB", r);
    }
    static void AddModuleRow(int cabinet, int slot, int address, const std::string& serial, Row more = {}) {
        Row r = {{"Cabinet Number", cabinet},
                 {"Slot Position", slot},
                 {"Device Address", address},
                 {"Loop Number", address >= 251 ? 2 : 1},
                 {"Function Flag", "L"},
                 {"Serial Number", serial},
                 {"Model", "CRVA-MM"},
                 {"CCU Index", 7},
                 {"Tav Index", 40}};
        r.insert(r.end(), more.begin(), more.end());
        AddWork("MODULE.DB", r);
    }
    // Unlike the two helpers above, this one takes the loop from the caller. Loop, address and
    // short address are neighbouring integers, so swapping them still compiles and stores a
    // different device.
    static void AddInstalled(bool module, int cabinet, int slot, int loop, int address, int shortAddress,
                             const std::string& serial, Row more = {}) {
        Row r = {{"Cabinet Number", cabinet}, {"Slot Position", slot},         {"Loop Number", loop},
                 {"Device Address", address}, {"Short Address", shortAddress}, {"Serial Number", serial}};
        r.insert(r.end(), more.begin(), more.end());
        AddWork(module ? "ACTMOD.DB" : "ACTSENS.DB", r);
    }

    std::filesystem::path Folder(int cabinet, int slot) const {
        char name[16];
        // Cabinet 12, slot 4 gives L12041; the last 1 is fixed. The numbers are padded to two
        // digits but not cut to two.
        std::snprintf(name, sizeof name, "L%02d%02d1", cabinet, slot);
        return installation_->Work() / name;
    }
    Bytes ReadTable(int cabinet, int slot, const std::string& table, const std::string& ext = "TRN") const {
        // A missing file reads as empty bytes, just like an empty one, so check the size or Exists
        // before indexing the result.
        std::ifstream in(Folder(cabinet, slot) / (table + "." + ext), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The controller's folder is the user's alone, as every folder of the project is.
    bool FolderIsPrivate(int cabinet, int slot) const {
        namespace f = std::filesystem;
        // Exactly 0700 passes: 0750 fails for the group's access and 0600 for the owner's missing
        // search right.
        return (f::status(Folder(cabinet, slot)).permissions() & f::perms::all) == f::perms::owner_all;
    }
    bool Exists(int cabinet, int slot, const std::string& table) const {
        // A folder of that name counts too, not only a written table.
        return std::filesystem::exists(Folder(cabinet, slot) / (table + ".TRN"));
    }
    void PutFile(int cabinet, int slot, const std::string& name, const Bytes& bytes) const {
        // An output stream does not create folders, so this comes first. The name includes its
        // extension here, unlike in ReadTable, since uploads end in RCV.
        std::filesystem::create_directories(Folder(cabinet, slot));
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a converter opens it.
        std::ofstream(Folder(cabinet, slot) / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    db::TableRegistry registry_;
    qor::test::TempDir data_;
    // Declared after registry_ and data_, so it is destroyed before them.
    std::unique_ptr<qor::test::TestInstallation> installation_;
    loopdevices::TConversionContext context_;
    ui::ScriptedPrompt prompt_;
    // Must stay below prompt_, which it refers to: it is then set up after the prompt and released
    // before it.
    ui::ScopedPrompt scopedPrompt_{prompt_};
};

}  // namespace qor::paneldb::test
