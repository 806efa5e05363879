/*
 * Builds two small table definitions by value and adds them to the caller's registry, one under
 * the Global home and one under Skeleton, while the data directory comes from the
 * QOR_DEMO_DATA_DIR macro.
 */
#include "support/DemoTables.h"

namespace qor::test {

using db::FieldType;

db::TableDef DemoTypeTable() {
    db::TableDef def;
    def.name = "DEMO_TYPE.DB";
    // The primary key and the index below refer to fields by these exact strings, so a renamed
    // field must be renamed there too.
    def.fields = {
        db::MakeField("Type Code", FieldType::Short, 0, true),
        db::Alpha("Type Name", 20),
        db::MakeField("Enabled", FieldType::Logical),
        db::MakeField("Weight", FieldType::Number),
        db::MakeField("Since", FieldType::Date),
        db::MakeField("Pattern", FieldType::Bytes, 4),
        db::Alpha("Note", 40),
    };
    def.primaryKey = {"Type Code"};
    def.indexes = {db::IndexDef{"ByName", {"Type Name"}, false, true, false}};
    return def;
}

db::TableDef DemoItemTable() {
    db::TableDef def;
    def.name = "DEMO_ITEM.DB";
    def.fields = {db::MakeField("Item", FieldType::Long, 0, true),
                  db::MakeField("Type Code", FieldType::Short)};
    def.primaryKey = {"Item"};
    return def;
}

void RegisterDemoTables(db::TableRegistry& registry) {
    registry.Add(db::TableHome::Global, DemoTypeTable());
    registry.Add(db::TableHome::Skeleton, DemoItemTable());
}

std::filesystem::path DemoDataDir() { return QOR_DEMO_DATA_DIR; }

}  // namespace qor::test
