#include "core/VersionTables.h"

#include <string>
#include <utility>
#include <vector>

namespace qor::core {

namespace {

using db::Alpha;
using db::FieldDef;
using db::FieldType;
using db::IndexDef;
using db::Logical;
using db::Long;
using db::MakeField;
using db::MakeTable;
using db::Memo;
using db::Short;
using db::TableDef;

// The model tables share their layout; the module table also says whether a model takes two addresses.
TableDef ModelTypeDef(std::string name, bool withDualAddress) {
    std::vector<FieldDef> f = {Alpha("Model", 20),
                               Alpha("Model Description", 40),
                               Long("ModelId"),
                               Alpha("HS Compat", 6),
                               Long("Market Key"),
                               Alpha("Velsor", 1),
                               Logical("Qor Product"),
                               Short("Family Type"),
                               Short("FamilyTypeOutput"),
                               Short("Hardware Type"),
                               Long("Serial Number Start"),
                               Long("Serial Number Finish"),
                               Logical("Enhanced")};
    if (withDualAddress) f.push_back(Logical("Dual Address"));
    return MakeTable(std::move(name), std::move(f), {}, {IndexDef{"ByModel", {"Model"}}});
}

}  // namespace

void RegisterVersionTables(db::TableRegistry& registry) {
    using db::TableHome;
    // One row per released firmware or data version of a module family: its rank ("Recommended"), the
    // lowest rank it works with, its load address and the markets that may use it.
    registry.Add(TableHome::Global,
                 MakeTable("MVERSION.DB",
                           {Alpha("Association", 10), Alpha("Version", 8), Short("Data Type"),
                            MakeField("Date", FieldType::Date), MakeField("Time", FieldType::Time),
                            Long("Recommended"), Long("Compatible with"), Long("Market Key"),
                            Long("Base Address"), Long("Matrix Offset"), Alpha("Text Version", 8)},
                           {"Association", "Version", "Data Type"}));
    // The limits that a code version sets on the versions of other data (six-digit version texts), and
    // in the rows of data type 19 the hardware compatibility code of the code version.
    registry.Add(
        TableHome::Global,
        MakeTable("COMPAT.DB",
                  {Alpha("MC Association", 10), Short("MC Data Type"), Alpha("MC Version", 6),
                   Alpha("Association", 10), Short("Data Type"), Alpha("Version", 6), Alpha("Limiter", 1)},
                  {}, {IndexDef{"ByMCVersion", {"MC Association", "MC Data Type", "MC Version"}}}));
    // The rail module types: slots taken, slot profile (FirstSlot.DB), panel code, device type, firmware
    // family, hardware code and the messages a panel shows for a module that fails to communicate or is
    // configured wrongly.
    registry.Add(TableHome::Global,
                 MakeTable("DOVTYPE.DB",
                           {Alpha("DOV Type", 15), Alpha("Function Flag", 1), Alpha("Description", 40),
                            Short("Number of Slots"), Short("DOVSlotProfile"), Long("CCU DOV Value"),
                            Short("Tav Index"), Alpha("Default Label", 40), Alpha("HS Compat", 6),
                            Alpha("Association", 10), Long("Market Key"), Short("DownloadOrder"), Long("ID"),
                            Short("Comm Fault Msg"), Short("Config Fault Msg")},
                           {"DOV Type", "Function Flag"}));
    // The loop module models with their hardware code, markets and serial-number ranges.
    registry.Add(TableHome::Global, ModelTypeDef("MODTYPE.DB", true));
    // The loop detector models, likewise.
    registry.Add(TableHome::Global, ModelTypeDef("SENSTYPE.DB", false));
}

}  // namespace qor::core
