// The comparison's own library tables.
#include "compare/engine/LibraryTables.h"

#include "platform/db/TableDefs.h"

namespace qor::compare {

using db::Alpha;
using db::Long;
using db::MakeTable;
using db::Short;
using db::TableHome;

void RegisterCompareLibraryTables(db::TableRegistry& r) {
    auto add = [&](db::TableDef def) {
        if (!r.Find(TableHome::Global, def.name)) r.Add(TableHome::Global, std::move(def));
    };
    add(MakeTable("PropertyVerbiage.DB", {Long("ID", true), Alpha("VerbiageText", 64)}, {"ID"}));
    add(MakeTable("KeyFunctions.DB", {Short("Function ID", true), Alpha("Description", 40)},
                  {"Function ID"}));
    add(MakeTable("Kel_Dev_Loop_Type.DB",
                  {Short("Dev_Loop_Type_Cd", true), Alpha("Dev_Loop_Type_Desc_Str", 40)},
                  {"Dev_Loop_Type_Cd"}));
    add(MakeTable("Kel_Dev_App_Type.DB", {Short("App_Type", true), Alpha("App_Type_Desc_Str", 50)},
                  {"App_Type"}));
    add(MakeTable("Kel_Dev_Pers_Type.DB", {Short("Person_Type", true), Alpha("Person_Type_Desc_Str", 40)},
                  {"Person_Type"}));
    add(MakeTable("Kel_Dev_Output_Type.DB", {Short("Output_Type", true), Alpha("Output_Type_Desc_Str", 40)},
                  {"Output_Type"}));
    // The audio channel types. A table's name has one layout in the registry, and CHANNEL.DB is the rule
    // compiler's scratch table of the channels, so the library's types have a name of their own.
    add(MakeTable("CHANNELTYPES.DB", {Short("Channel Type", true), Alpha("Channel Type Description", 40)},
                  {"Channel Type"}));
}

}  // namespace qor::compare
