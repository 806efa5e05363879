#include "core/FoundationTables.h"

namespace qor::core {

using db::Alpha;
using db::FieldType;
using db::MakeField;

db::TableDef DevTypeTableDef() {
    db::TableDef def;
    def.name = "DEV_TYPE.DB";
    def.fields = {
        MakeField("Tav Index", FieldType::Short, 0, true),
        MakeField("CCU Index", FieldType::Short, 0, true),
        // Wider than the 25 characters the catalogue keeps: names are cut when read.
        Alpha("Device Type", 30),
        Alpha("Device Class", 30),
        MakeField("Profile", FieldType::Long),
        MakeField("Output Usage", FieldType::Long),
        Alpha("Abbr", 8),
        MakeField("Use As Input", FieldType::Logical),
        MakeField("Use As Module", FieldType::Logical),
        MakeField("Use With HWI", FieldType::Logical),
        MakeField("Use With AMP", FieldType::Logical),
        MakeField("Use With TZC", FieldType::Logical),
        MakeField("Use In ALARM Logics", FieldType::Logical),
        MakeField("Use In NON ALARM Logics", FieldType::Logical),
        MakeField("Use In CHECK IN", FieldType::Logical),
        MakeField("Use In GUARD", FieldType::Logical),
        MakeField("Use In SERVICE", FieldType::Logical),
        MakeField("Use In PARTITION", FieldType::Logical),
        // The row's own Tav Index again, for the device-type filters of the cross-check lists.
        MakeField("SI", FieldType::Short),
    };
    // Display models share a Tav Index and differ in their CCU Index (65/127, 65/383, 65/639), so the
    // pair is the key; a look-up by Tav Index alone finds the first row of that number.
    def.primaryKey = {"Tav Index", "CCU Index"};
    def.indexes = {db::IndexDef{"ByTavCCU", {"Tav Index", "CCU Index"}, false, false, false}};
    return def;
}

db::TableDef NewPrefsTableDef() {
    db::TableDef def;
    def.name = "NEWPREFS.DB";
    def.fields = {
        Alpha("Preference", 30, true),
        MakeField("Value", FieldType::Blob),
    };
    def.primaryKey = {"Preference"};
    return def;
}

db::TableDef PictureTableDef() {
    db::TableDef def;
    def.name = "PICTURE.DB";
    def.fields = {
        MakeField("PictureID", FieldType::Long, 0, true),
        MakeField("Glyph", FieldType::Graphic),
    };
    def.primaryKey = {"PictureID"};
    return def;
}

void RegisterFoundationTables(db::TableRegistry& registry) {
    registry.Add(db::TableHome::Global, DevTypeTableDef());
    registry.Add(db::TableHome::Global, NewPrefsTableDef());
    registry.Add(db::TableHome::Global, PictureTableDef());
}

}  // namespace qor::core
