// The fillers of the result file's lookup tables.
#include "compare/engine/FillTable.h"

#include <exception>

#include "compare/engine/DataUtility.h"
#include "compare/engine/ErrorHandler.h"
#include "compare/engine/MekValues.h"
#include "compare/engine/ResultDatabase.h"
#include "platform/db/Table.h"

namespace qor::compare {

// Rebuilds the result file's lookup tables from the installation's library tables. Each Output
// opens its source with OpenTable, has Start empty the target table, and lets FillTable walk the
// source rows and pass them to its own Add, which writes them through the data utility. Start must
// precede FillTable, because Add writes to the table named in FTable. OpenTable leaves the pointer
// empty whenever it answers false, and its failures are logged without being shown to the user.
bool TConvert::OpenTable(std::unique_ptr<db::Table>& table, std::string_view tableName) {
    TraceScope trace("TConvert.OpenTable", kTraceAll);
    try {
        table = std::make_unique<db::Table>(Values().GlobalDir.string(), tableName);
        table->SetReadOnly(true);
        if (!table->OpenReadOnlyIfExists()) {
            table.reset();
            ReportError("TConvert.OpenTable", "Could not create a TTable object.", false);
            return false;
        }
    } catch (const std::exception&) {
        table.reset();
        ReportError("TConvert.OpenTable", "Could not create a TTable object.", false);
        return false;
    }
    if (!table->Active()) {
        table.reset();
        ReportError("TConvert.OpenTable", "Could not open the " + std::string(tableName) + " table.", false);
        return false;
    }
    return true;
}

// With an empty `idField` the ID is FCount, which advances after each row: in a newly made
// converter the first three rows get 0, 1 and 2. An exception ends the walk and is reported here,
// and the rows already added stay.
void TConvert::FillTable(std::unique_ptr<db::Table>& table, std::string_view idField,
                         std::string_view textField) {
    TraceScope trace("TConvert.FillTable", kTraceAll);
    try {
        db::Field* id = idField.empty() ? nullptr : &table->FieldByName(idField);
        db::Field& text = table->FieldByName(textField);
        for (; !table->Eof(); table->Next()) {
            Add(id ? static_cast<std::int32_t>(id->AsInteger()) : FCount, text.AsString());
            ++FCount;
        }
    } catch (const std::exception& e) {
        ReportError("TConvert.FillTable", e, false);
    }
    // Stands after the try block so that the table is freed when the walk fails as well.
    table.reset();
}

// FTable is set before the database test because the failure message names it. The answer is that
// of the truncation, so a table that could not be emptied is not filled.
bool TConvert::Start(std::string_view lookupTable, const char* routine) {
    FDatabase = DataUtility().OutputDatabase();
    FTable = std::string(lookupTable);
    if (!FDatabase) {
        ReportError(routine, "Could not open the " + FTable + " table.", false);
        return false;
    }
    return DataUtility().DAOTruncateTable(FTable);
}

// Each Add writes one lookup row; a text longer than its column is cut and logged by the writer.
bool TDeviceConvert::Add(std::int32_t id, const std::string& text) {
    return DataUtility().WriteLookupRow(FTable, id, text, FTypeTable);
}
bool TActionConvert::Add(std::int32_t id, const std::string& text) {
    return DataUtility().WriteLookupRow(FTable, id, text);
}
bool TPropertyConvert::Add(std::int32_t id, const std::string& text) {
    return DataUtility().WriteLookupRow(FTable, id, text);
}

bool TDeviceConvert::Output() {
    TraceScope trace("TDeviceConvert.Output", kTraceAll);
    if (!Start(kMekDeviceTypeLookup, "TDeviceConvert.Output")) return false;
    FCount = 0;
    struct Source {
        const char* table;
        const char* id;
        const char* text;
        int typeTable;
    };
    for (const Source& s : {Source{"DEV_TYPE.DB", "Tav Index", "Device Type", kDeviceTypeTable},
                            Source{"CABTYPE.DB", "ID", "Cabinet Type", kCabinetTypeTable},
                            Source{"DOVTYPE.DB", "ID", "DOV Type", kModuleTypeTable}}) {
        std::unique_ptr<db::Table> t;
        // A source that does not open ends the whole fill; rows of the sources before it remain.
        if (!OpenTable(t, s.table)) return false;
        // Set before FillTable, since Add passes it on with each row. It keeps ID 1 of the device
        // types apart from ID 1 of the cabinet types in the one lookup table.
        FTypeTable = s.typeTable;
        FillTable(t, s.id, s.text);
    }
    return true;
}

bool TActionConvert::Output() {
    TraceScope trace("TActionConvert.Output", kTraceAll);
    std::unique_ptr<db::Table> t;
    // Opened before Start empties the lookup table, so a library table that cannot be opened
    // leaves the old rows in place.
    if (!OpenTable(t, "INPSTATE.DB")) return false;
    if (!Start(kMekActionLookup, "TActionConvert.Output")) return false;
    // No ID column is named, so an action's ID is its position in the library table, counted from
    // 0.
    FillTable(t, {}, "Event Type");
    return true;
}

bool TPropertyConvert::Output() {
    TraceScope trace("TPropertyConvert.Output", kTraceAll);
    std::unique_ptr<db::Table> t;
    // As with the actions, opening first keeps the old captions when the library table is
    // unavailable.
    if (!OpenTable(t, "PropertyVerbiage.DB")) return false;
    if (!Start(kMekPropertyLookup, "TPropertyConvert.Output")) return false;
    FillTable(t, "ID", "VerbiageText");
    return true;
}

}  // namespace qor::compare
