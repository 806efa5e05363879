// Small table files for the engine's tests.
#pragma once

#include <gtest/gtest.h>

#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/db/Table.h"
#include "platform/db/TableFile.h"
#include "support/TempDir.h"

namespace qor::db::test {

// A device table shaped like the project's object rows.
inline TableDef DeviceDef(const std::string& name = "DEVICE.DB") {
    TableDef d;
    d.name = name;
    d.fields = {MakeField("Cabinet Number", FieldType::Short, 0, true),
                MakeField("Slot Position", FieldType::Short, 0, true),
                MakeField("Device Address", FieldType::Long, 0, true),
                Alpha("Label", 10),
                MakeField("Active", FieldType::Logical),
                MakeField("Level", FieldType::Number),
                MakeField("Notes", FieldType::Memo, 240),
                MakeField("Data", FieldType::Bytes, 4),
                MakeField("Stamp", FieldType::Timestamp)};
    // The key spans the three required fields, so rows may share a cabinet and slot as long as
    // their addresses differ.
    d.primaryKey = {"Cabinet Number", "Slot Position", "Device Address"};
    d.indexes = {IndexDef{"ByLabel", {"Label"}, false, true, false}};
    return d;
}

// Gives each test its own directory and session, with both aliases pointing into that directory,
// so that no test sees another's tables.
class DbTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The directories are made before the aliases name them, so a table file can be created
        // there at once.
        std::filesystem::create_directories(dir.Path() / "WORK");
        std::filesystem::create_directories(dir.Path() / "GLOBAL");
        session.SetAlias("TAV_WORK", dir.Path() / "WORK");
        session.SetAlias("TAV_GLOBAL", dir.Path() / "GLOBAL");
    }
    void Create(const TableDef& def, const std::string& alias = "TAV_WORK") {
        // The path goes through the alias, which puts the file where the session will look for it.
        // The layout's name doubles as the file name.
        CreateTableFile(session.ResolveDirectory(alias) / def.name, def);
    }
    // Appends (cabinet, slot, address, label) rows.
    void AddDevice(Table& t, int cab, int slot, int addr, const Value& label = Value()) {
        // Append starts a row and Post stores it, so the table must already be open. Without a
        // label the field is set to NULL.
        t.Append();
        t.FieldByName("Cabinet Number").SetAsInteger(cab);
        t.FieldByName("Slot Position").SetAsInteger(slot);
        t.FieldByName("Device Address").SetAsInteger(addr);
        t.FieldByName("Label").SetValue(label);
        t.Post();
    }
    // Every row of a work table with its row id, in row-id order.
    std::vector<std::vector<Value>> RowsOf(const std::string& file) {
        std::vector<std::vector<Value>> rows;
        // The row id takes index 0, which moves each field of the table up by one.
        Query q("TAV_WORK", "SELECT rowid, * FROM \"" + file + "\" ORDER BY rowid", session);
        q.Open();
        for (; !q.Eof(); q.Next()) {
            rows.emplace_back();
            for (int f = 0; f < q.FieldCount(); ++f) rows.back().push_back(q.Fields(f).AsValue());
        }
        return rows;
    }
    static std::vector<int> Addresses(Table& t) {
        // The addresses come in the table's current order, and the cursor is left at the end.
        std::vector<int> r;
        for (t.First(); !t.Eof(); t.Next())
            r.push_back(static_cast<int>(t.FieldByName("Device Address").AsInteger()));
        return r;
    }
    // Members are destroyed in reverse order, so the session goes before the directory that holds
    // its files.
    qor::test::TempDir dir;
    Session session;
};

}  // namespace qor::db::test
