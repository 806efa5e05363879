// The work items of a conversion run and their classification.
#include "paneldb/run/WorkItems.h"

#include "core/ModuleTypes.h"
#include "core/ObjectKinds.h"
#include "core/ObjectRows.h"
#include "core/PanelConversions.h"
#include "core/SharedTableFields.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"

namespace qor::paneldb {

namespace mt = core::moduletype;
namespace dovfield = core::dovfield;
namespace cabinetfield = core::cabinetfield;

// Turns (cabinet, slot, kind) requests into work items with labels, level, loop mappings and a
// settled kind, and names the build parts a project consists of. MakeWorkList drives one
// TWorkItemReader, whose Create loads the lookup tables on first use and then classifies each item
// by its module type and version rank. PlannedLoopSteps later depends on the level set there, and
// the kind predicates on the kind. PartOf and ProjectBuildParts use the same part keys, so their
// results can be compared.
bool IsLoopControllerKind(std::uint8_t k) {
    return k == kind::kAnalogAddressable || k == kind::kSingleLoopCorvel || k == kind::kTwoLoopCorvel ||
           k == kind::kAnalogAddressable1 || k == kind::kNewerTwoLoopCorvel || k == kind::kVunLoop;
}

bool IsCorvelKind(std::uint8_t k) {
    return k == kind::kSingleLoopCorvel || k == kind::kTwoLoopCorvel || k == kind::kNewerTwoLoopCorvel;
}

// Gives the number of gauge steps for a loop controller's level. Level 3, for example, plans 28
// steps in an interlock market and 27 elsewhere, while level 0 plans 13 in both. A level outside
// the list plans 0.
std::int32_t PlannedLoopSteps(std::int32_t level, bool interlockMarket) {
    switch (level) {
        case 0:
            return 13;
        case 1:
            return 15;
        case 2:
        case 3:
        case 4:
        case 5:
            // The interlock table follows the 27 others only in the markets that have interlocks, at
            // every level from 2 (not at level 5 alone).
            return interlockMarket ? 28 : 27;
        case kNoLevel:
        case 101:
        case 102:
            // The analog addressable controller writes its seven tables at every level below 103 (the
            // ranks 1 and 2 of its code included), as it does at the plain level.
            return 7;
        case 103:
        case 104:
        case 105:
            return 13;
        default:
            return 0;
    }
}

TWorkItemReader::TWorkItemReader(int editionNumber, db::Session& session)
    : editionNumber_(editionNumber), session_(session) {}

void TWorkItemReader::Load() {
    // The tables are read once per reader, so changes made to them afterwards are not seen by it.
    if (loaded_) return;
    loaded_ = true;
    // A project may lack any of these tables (an old project, a test); its items then carry no labels.
    if (db::Table("TAV_WORK", "CABINET.DB", session_).Exists()) {
        db::Query q("TAV_WORK",
                    "SELECT " + cabinetfield::kCabinetNumber + ", " + cabinetfield::kCabinetLabel +
                        " FROM \"CABINET.DB\"",
                    session_);
        q.Open();
        // With emplace the first row of a cabinet number wins and later duplicates are ignored.
        for (q.First(); !q.Eof(); q.Next())
            cabinetLabels_.emplace(static_cast<std::int32_t>(q.Fields(0).AsInteger()),
                                   q.Fields(1).AsString());
    }
    if (db::Table("TAV_WORK", "DOV.DB", session_).Exists()) {
        // The first module row of a slot in key order names it, as a filtered table's first row did.
        db::Query q("TAV_WORK",
                    "SELECT " + dovfield::kCabinetNumber + ", " + dovfield::kSlotPosition + ", " +
                        dovfield::kDovLabel + ", " + dovfield::kDovType +
                        " FROM \"DOV.DB\" "
                        "WHERE " +
                        dovfield::kFunctionFlag + " = ?1 ORDER BY " + dovfield::kCabinetNumber + ", " +
                        dovfield::kSlotPosition + ", " + dovfield::kFunctionFlag + ", " +
                        dovfield::kRailSegment + ", " + dovfield::kDovType,
                    session_);
        q.SetParam(1, "L");
        q.Open();
        // Because emplace ignores a key it already holds, the ORDER BY above decides which row
        // names a slot: of two rows for cabinet 1, slot 3, the one with the lower rail segment is
        // kept.
        for (q.First(); !q.Eof(); q.Next())
            modules_.emplace(std::pair{static_cast<std::int32_t>(q.Fields(0).AsInteger()),
                                       static_cast<std::int32_t>(q.Fields(1).AsInteger())},
                             Module{q.Fields(2).AsString(), q.Fields(3).AsString()});
    }
    if (db::Table("TAV_WORK", "LPC.DB", session_).Exists()) {
        db::Query q("TAV_WORK",
                    "SELECT \"Cabinet Number\", \"Slot Position\", \"Loop1 Mapping\", \"Loop2 Mapping\" "
                    "FROM \"LPC.DB\"",
                    session_);
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            mappings_.emplace(std::pair{static_cast<std::int32_t>(q.Fields(0).AsInteger()),
                                        static_cast<std::int32_t>(q.Fields(1).AsInteger())},
                              std::pair{q.Fields(2).AsBoolean(), q.Fields(3).AsBoolean()});
    }
}

// Looks up each combination of cabinet, code name and family once and answers repeats from the
// cache, so many modules in one cabinet share a single lookup.
std::int32_t TWorkItemReader::Rank(std::int32_t cabinet, const char* codeName, std::string_view association) {
    auto key = std::tuple{cabinet, std::string(codeName), std::string(association)};
    auto it = ranks_.find(key);
    if (it == ranks_.end())
        it = ranks_
                 .emplace(std::move(key), static_cast<std::int32_t>(
                                              core::GetCabinetVersionRank(cabinet, codeName, association)))
                 .first;
    return it->second;
}

// The kind passed in is only a starting value: a module type recognised below replaces it. An item
// with no module row, or with another type, keeps the caller's kind and the default level.
TNewDOVToConvert TWorkItemReader::Create(std::int32_t cabinet, std::int32_t slot, std::uint8_t itemKind) {
    Load();
    TNewDOVToConvert item;
    item.Cabinet = cabinet;
    item.Slot = slot;
    item.Kind = itemKind;
    if (auto it = cabinetLabels_.find(cabinet); it != cabinetLabels_.end()) item.CabinetLabel = it->second;
    if (auto it = modules_.find({cabinet, slot}); it != modules_.end()) {
        item.ModuleLabel = it->second.label;
        item.DovType = it->second.type;
    }
    // Without an LPC.DB row the item keeps its default mappings. Only the Corvel branches call
    // this.
    auto readMapping = [&] {
        if (auto it = mappings_.find({cabinet, slot}); it != mappings_.end())
            std::tie(item.Loop1Mapping, item.Loop2Mapping) = it->second;
    };
    const std::string& type = item.DovType;
    if (mt::IsOlderCorvel(type, editionNumber_)) {
        item.Level = Rank(cabinet, "LPC", mt::kCorvelFamily);
        // Rank 0 makes a single-loop item, rank 1 or more a two-loop one.
        item.Kind = item.Level >= 1 ? kind::kTwoLoopCorvel : kind::kSingleLoopCorvel;
        readMapping();
    } else if (mt::IsNewerCorvel(type, editionNumber_)) {
        item.Level = Rank(cabinet, "QUI1", mt::kCorvelFamily);
        // The highest threshold is tested first: rank 3 gives the newer two-loop kind, ranks 1 and
        // 2 the two-loop kind, and 0 the single-loop kind.
        item.Kind = item.Level >= 3   ? kind::kNewerTwoLoopCorvel
                    : item.Level >= 1 ? kind::kTwoLoopCorvel
                                      : kind::kSingleLoopCorvel;
        readMapping();
    } else if (mt::IsVun(type)) {
        item.Level = Rank(cabinet, "VUNX", mt::kVunFamily);
        item.Kind = kind::kVunLoop;
    } else if (type == mt::kTolk) {
        // The base shifts the rank into a range of its own, because PlannedLoopSteps sees only the
        // level and would otherwise take a low rank for a Corvel level.
        item.Level = Rank(cabinet, "ZAS", mt::kTolkFamily) + kAnalogLevelBase;
        item.Kind = kind::kAnalogAddressable;
    } else if (type == mt::kTolk1) {
        item.Level = Rank(cabinet, "TOL1", mt::kTolkFamily) + kAnalogLevelBase;
        item.Kind = kind::kAnalogAddressable1;
    }
    return item;
}

core::BuildPart PartOf(const TNewDOVToConvert& item) {
    // CPU images share one part for the whole project, whatever cabinet and slot the item carries.
    if (item.Kind == kind::kCpuImages) return core::kCpuImagesPart;
    return {item.Cabinet, item.Slot};
}

std::set<core::BuildPart> ProjectBuildParts(db::Session& session) {
    namespace ofield = core::objectfield;
    // The CPU images belong to every project, so the set is never empty.
    std::set<core::BuildPart> parts{core::kCpuImagesPart};
    // Each statement passed here must select the cabinet first and the slot second. The set merges
    // a module found by more than one query.
    const auto add = [&](const std::string& sql, std::initializer_list<db::Value> values = {}) {
        db::Query q("TAV_WORK", sql, session);
        db::BindValues(q, values);
        q.OpenForEachRow([&](const db::Query::RowReader& r) {
            parts.insert({static_cast<int>(r.AsInteger(0)), static_cast<int>(r.AsInteger(1))});
        });
    };
    if (db::Table("TAV_WORK", "LPC.DB", session).Exists())
        add("SELECT \"Cabinet Number\", \"Slot Position\" FROM \"LPC.DB\"");
    if (db::Table("TAV_WORK", "KEL_3.DB", session).Exists())
        add("SELECT \"CABINET_NO\", \"SLOT_NO\" FROM \"KEL_3.DB\"");
    // Dialers are found through their object rows, and a table the project lacks adds no parts.
    if (db::Table("TAV_WORK", "OBJECT.DB", session).Exists())
        add("SELECT DISTINCT " + ofield::kCabinetNumber + ", " + ofield::kSlotPosition +
                " FROM \"OBJECT.DB\" WHERE " + ofield::kFunctionFlag + " = ?1 AND " + ofield::kTavIndex +
                " = ?2",
            {"L", core::objectkind::kDialer});
    return parts;
}

std::vector<TNewDOVToConvert> MakeWorkList(
    const std::vector<core::SubsystemRegistry::ConversionWorkItem>& items, int editionNumber,
    db::Session& session) {
    // One reader serves the whole list, so the tables are loaded once and ranks are shared between
    // items. The list keeps the order of the items given, which is the order the run builds them
    // in.
    TWorkItemReader reader(editionNumber, session);
    std::vector<TNewDOVToConvert> list;
    list.reserve(items.size());
    for (const auto& i : items)
        list.push_back(reader.Create(i.cabinet, i.slot, static_cast<std::uint8_t>(i.kind)));
    return list;
}

}  // namespace qor::paneldb
