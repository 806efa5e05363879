// The library tables of the panel display's user-interface data.
#include "core/PanelDisplayTables.h"

namespace qor::core {

using db::Alpha;
using db::Logical;
using db::Long;
using db::MakeField;
using db::MakeTable;
using db::Short;
using db::TableHome;

void RegisterPanelDisplayTables(db::TableRegistry& r) {
    // One relocatable structure image per row: a layout's images of one user-interface version, in the
    // order the structures are numbered (the first is the top structure). The large displays' images
    // are stored under "X" + the version, the keypad displays' under "K" + theirs.
    r.Add(TableHome::Mls, MakeTable("UICFG.DB",
                                    {Long("LOID"), Alpha("UI Version", 10), Short("Struct Index"),
                                     Alpha("Description", 40), MakeField("Contents", db::FieldType::Blob)},
                                    {"LOID", "UI Version", "Struct Index"}));
    // The panel's data types; ID 100 marks a structure, whose fields STRUCTS.DB lists.
    r.Add(TableHome::Mls,
          MakeTable("DTYPES.DB",
                    {Short("Datatype ID"), Short("Size"), Logical("Signed"), Alpha("Datatype Name", 30)},
                    {"Datatype Name"}));
    // The fields of each structure in the order they lie in it.
    r.Add(TableHome::Mls, MakeTable("STRUCTS.DB",
                                    {Alpha("Name", 30), Short("Field Number"), Alpha("Field", 30),
                                     Short("Quantity"), Alpha("Datatype", 30)},
                                    {"Name", "Field Number"}));
    // Which message-id map a user-interface version uses, and the ranges of each map and layout.
    r.Add(TableHome::Mls,
          MakeTable("VersionAlias.DB", {Alpha("UI Version", 10), Long("Translate Map")}, {"UI Version"}));
    r.Add(TableHome::Mls, MakeTable("MsgIDMap.DB",
                                    {Long("Translate Map"), Long("LOID"), Long("Lower Msg ID Range"),
                                     Long("Upper Msg ID Range")},
                                    {"Translate Map", "LOID", "Lower Msg ID Range"}));
}

}  // namespace qor::core
