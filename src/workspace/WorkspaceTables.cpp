/*
 * Defines the layouts of two tables and registers them in the table registry, together with the
 * tables that other parts of the program define. Each layout comes from a function of its own, so
 * it can be had without a registry; the home, Skeleton or Global, is given only on registration.
 */
#include "workspace/WorkspaceTables.h"

#include "core/PrefabDeviceTypes.h"
#include "workspace/OpenUpgrades.h"
#include "workspace/ProjectConversion.h"
#include "workspace/ProjectParameters.h"
#include "workspace/ProjectStore.h"

namespace qor::workspace {

using db::FieldType;
using db::MakeField;

db::TableDef CoEventTableDef() {
    db::TableDef def;
    def.name = "COEVENT.DB";
    def.fields = {
        MakeField("Date", FieldType::Date),
        MakeField("Time", FieldType::Time),
        MakeField("Priority", FieldType::Short),
        db::Alpha("Type", 20),
        MakeField("Description", FieldType::Memo, 240),
        MakeField("Message Number", FieldType::Short),
    };
    return def;
}

// The version number is an alpha field like the others, so it is held as text and not as a number.
db::TableDef UlcerTableDef() {
    db::TableDef def;
    def.name = "ULCER.DB";
    def.fields = {
        db::Alpha("Name", 40),
        db::Alpha("Description", 80),
        db::Alpha("DB Version Number", 10),
        // The installation's identification: the history rows it writes carry it, and the history
        // report finds the installation's name through it.
        db::Alpha("Serial Number", 20),
    };
    return def;
}

void RegisterWorkspaceTables(db::TableRegistry& registry) {
    registry.Add(db::TableHome::Skeleton, CoEventTableDef());
    registry.Add(db::TableHome::Global, UlcerTableDef());
    RegisterProjectParameterTables(registry);
    RegisterProjectStoreTables(registry);
    RegisterConversionTables(registry);
    registry.Add(db::TableHome::Global, core::PrefabDeviceTypesTableDef());
}

}  // namespace qor::workspace
