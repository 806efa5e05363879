// The keypad tones' library table.
#include "paneldb/access/ToneTable.h"

#include "platform/db/TableDefs.h"

namespace qor::paneldb {

// Adds the tone table's layout to the given registry under the global home, with tone names of up
// to 30 characters.
void RegisterToneInfoTable(db::TableRegistry& registry) {
    using namespace db;
    registry.Add(
        TableHome::Global,
        MakeTable(kToneInfoTable, {Short("Tone"), Alpha("Tone Name", 30), Short("Tone Type")}, {"Tone"}));
}

}  // namespace qor::paneldb
