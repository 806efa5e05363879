// The lookup catalogues of a comparison.
#include "compare/engine/Catalogues.h"

#include <exception>

#include "compare/engine/ErrorHandler.h"
#include "compare/engine/MekValues.h"
#include "core/FieldText.h"
#include "core/ObjectKinds.h"
#include "core/ObjectRows.h"
#include "platform/db/Table.h"

namespace qor::compare {

namespace objectfield = core::objectfield;

namespace {

// Opens a table read-only for a catalogue; reports and answers false when it cannot.
bool OpenForCatalogue(std::unique_ptr<db::Table>& table, const std::filesystem::path& directory,
                      const std::string& tableName, const std::string& routine) {
    // Construction and opening are tried separately, so that the report tells which of the two
    // steps failed. Nothing needs closing here, as the pointer has not been assigned when the
    // constructor throws.
    try {
        table = std::make_unique<db::Table>(directory.string(), tableName);
    } catch (const std::exception&) {
        ReportError(routine, "TTable object could not be created.", false);
        return false;
    }
    try {
        // A false answer and an exception both end in the same report below. On success the table
        // stays open and the caller has to close it.
        if (table->OpenReadOnlyIfExists()) return true;
    } catch (const std::exception&) {
    }
    ReportError(routine, "TTable object could not be opened.", false);
    CloseDataset(table);
    return false;
}

// Keeps a position in Items, not a pointer. Callers pass Items.size() just before they append the
// entry, so the two steps must stay in that order.
void Index(std::unordered_map<std::int32_t, std::size_t>& map, std::int32_t id, std::size_t at) {
    map.emplace(id, at);  // the first entry of an ID stays
}

}  // namespace

// Rebuilds the catalogue from its table. Clearing Items destroys the entries handed out by earlier
// look-ups, so it must not run again while anything still holds one. When the table cannot be
// opened the catalogue stays empty.
bool TStaticCatalogue::SetData() {
    const std::string routine = className_ + ".SetData";
    TraceScope trace(routine, kTraceAll);
    DatabaseName = Values().GlobalDir;
    Items.clear();
    firstByID_.clear();
    std::unique_ptr<db::Table> table;
    if (!OpenForCatalogue(table, DatabaseName, source_.table, routine)) return false;
    try {
        // The fixed entry takes position 0 and is not put in the map; the first table row is then
        // indexed at position 1.
        if (auto fixed = FixedEntry()) Items.push_back(std::move(fixed));
        db::Field& id = table->FieldByName(source_.idColumn);
        db::Field& text = table->FieldByName(source_.textColumn);
        Items.reserve(Items.size() + static_cast<std::size_t>(table->RecordCount()));
        for (table->First(); !table->Eof(); table->Next()) {
            auto entry = std::make_unique<TMekStaticType>();
            // A row with a NULL ID is kept too, indexed under the ID a new entry starts with.
            if (!id.IsNull()) entry->Set_ID(static_cast<std::int32_t>(id.AsInteger()));
            if (!text.IsNull()) entry->Set_Description(text.AsString());
            Index(firstByID_, entry->ID, Items.size());
            Items.push_back(std::move(entry));
        }
    } catch (const std::exception& e) {
        // Only failures while reading follow showErrors; OpenForCatalogue has already reported its
        // own with false.
        ReportError(routine, e, source_.showErrors);
        CloseDataset(table);
        return false;
    }
    CloseDataset(table);
    return true;
}

// The map holds the lowest position of each ID, so a position at or past `first` is the answer at
// once. With rows of IDs 5, 3, 5, FindFrom(5, 0) gives position 0, while FindFrom(5, 1) has to
// scan and gives position 2.
TMekStaticType* TStaticCatalogue::FindFrom(std::int32_t id, std::size_t first) const {
    auto it = firstByID_.find(id);
    if (it != firstByID_.end() && it->second >= first) return Items[it->second].get();
    if (it == firstByID_.end() || first == 0) return nullptr;
    // The first entry of the ID lies before `first`: look on from there (a repeated ID only).
    for (std::size_t i = first; i < Items.size(); ++i)
        if (Items[i]->ID == id) return Items[i].get();
    return nullptr;
}

TMekStaticType* TLookupCatalogue::ItemByID(std::int32_t id) const {
    TraceScope trace(LookupRoutine(), kTraceAll);
    return FindFrom(id, 0);
}

TMekStaticType* TReceiverProtocolsColl::ItemByID(std::int32_t id) const {
    TraceScope trace("TReceiverProtocolsColl.ItemByID", kTraceAll);
    if (Items.empty()) return nullptr;
    // The search leaves out position 0 because the fallback below returns that entry anyway, both
    // for its own code and for an unlisted one.
    if (auto* found = FindFrom(id, 1)) return found;
    return Items[0].get();
}

std::unique_ptr<TMekStaticType> TDeviceTypesColl::FixedEntry() const {
    auto unknown = std::make_unique<TMekStaticType>();
    unknown->ID = -1;
    unknown->Description = "Unknown";
    return unknown;
}

TMekStaticType* TDeviceTypesColl::ItemByID(std::int32_t id) const {
    TraceScope trace("TDeviceTypesColl.ItemByID", kTraceAll);
    if (Items.empty()) return nullptr;
    // Position 0 is the "Unknown" entry, so the search begins with the table's rows. A type with
    // no row, say 7, falls through to "Unknown".
    if (auto* found = FindFrom(id, 1)) return found;
    return Items[0].get();
}

// Builds no map, as these entries are not looked up by ID; rows stay in table order, repeated ones
// included.
bool TRailTypesColl::SetData() {
    constexpr const char* routine = "TRailTypesColl.SetData";
    TraceScope trace(routine, kTraceAll);
    DatabaseName = Values().GlobalDir;
    Items.clear();
    std::unique_ptr<db::Table> table;
    if (!OpenForCatalogue(table, DatabaseName, "RAILTYPE", routine)) return false;
    try {
        db::Field& slots = table->FieldByName("Number Of Slots");
        db::Field& type = table->FieldByName("Rail Type");
        for (table->First(); !table->Eof(); table->Next()) {
            auto entry = std::make_unique<TMekRailType>();
            if (!slots.IsNull()) entry->Set_NumberOfSlots(static_cast<std::int32_t>(slots.AsInteger()));
            if (!type.IsNull()) entry->Set_RailType(type.AsString());
            Items.push_back(std::move(entry));
        }
    } catch (const std::exception& e) {
        ReportError(routine, e, false);
        CloseDataset(table);
        return false;
    }
    CloseDataset(table);
    return true;
}

bool TPartitionsColl::SetData(std::uint8_t syncMode) {
    constexpr const char* routine = "TPartitionsColl.SetData";
    TraceScope trace(routine, kTraceAll);
    SyncMode = syncMode;
    // Mode 0 reads the project in WorkDir, any other value the one in ConvertDir.
    DatabaseName = syncMode == 0 ? Values().WorkDir : Values().ConvertDir;
    Items.clear();
    firstByID_.clear();
    std::unique_ptr<db::Table> table;
    if (!OpenForCatalogue(table, DatabaseName, "Object", routine)) return false;
    auto& status = Library().Status();
    try {
        // The loop below does not check the kind of a row, so the filter must be on before First.
        table->SetFilter(core::FilterField(objectfield::kTavIndex) + " = " +
                         db::SqlNumber<core::objectkind::kPartition>);
        table->SetFiltered(true);
        // One entry per partition object read: the partitions are what the project holds, whatever its
        // partition table counts.
        const auto count = static_cast<int>(table->RecordCount());
        status.SetSubLabel("Filling Partitions:");
        status.SetSubStatus(0);
        status.SetSubMax(count);
        db::Field& address = table->FieldByName(objectfield::kDeviceAddress);
        db::Field& label = table->FieldByName(objectfield::kLabelText);
        std::string lastLabel;
        int i = 0;
        for (table->First(); !table->Eof(); table->Next(), ++i) {
            status.SetSubStatus(i);
            auto entry = std::make_unique<TMekStaticType>();
            if (!address.IsNull()) entry->Set_ID(static_cast<std::int32_t>(address.AsInteger()));
            if (!label.IsNull()) {
                entry->Set_Description(label.AsString());
                // A partition without a label leaves the previous one on display: labels A, NULL,
                // C show as A, A, C. The entry itself does not take over the earlier label.
                lastLabel = entry->Description;
            }
            status.SetItemLabel(lastLabel);
            Index(firstByID_, entry->ID, Items.size());
            Items.push_back(std::move(entry));
        }
    } catch (const std::exception& e) {
        ReportError(routine, e, false);
        CloseDataset(table);
        return false;
    }
    CloseDataset(table);
    return true;
}

// Answers nullptr for a number without a partition object, with no fallback entry, so callers must
// check.
TMekStaticType* TPartitionsColl::ItemByID(std::int32_t id) const {
    TraceScope trace("TPartitionsColl.ItemByID", kTraceAll);
    auto it = firstByID_.find(id);
    return it == firstByID_.end() ? nullptr : Items[it->second].get();
}

}  // namespace qor::compare
