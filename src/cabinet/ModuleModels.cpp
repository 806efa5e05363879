// One module model replaced by another across the project.
#include "cabinet/ModuleModels.h"

#include <algorithm>
#include <string>
#include <vector>

#include "cabinet/CabinetInternal.h"
#include "cabinet/SlotRows.h"
#include "core/ProjectQueries.h"
#include "core/SharedTableFields.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/NullableValues.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"

namespace qor::cabinet {

namespace dovfield = core::dovfield;
namespace cabinetfield = core::cabinetfield;

namespace {

// A value of the library's row of a module type; `otherwise` when the type has no row.
int ModuleTypeValue(std::string_view type, const char* column, int otherwise, db::Session& session) {
    // The column name is joined into the SQL because a statement parameter can carry a value but
    // not an identifier; the type goes through the parameter, so quotes in it do no harm.
    db::Query q("TAV_GLOBAL",
                std::string("SELECT \"") + column + "\" FROM \"DOVTYPE.DB\" WHERE \"DOV Type\" = ?", session);
    q.SetParam(1, std::string(type));
    q.Open();
    return q.IsEmpty() ? otherwise : static_cast<int>(q.Fields(0).AsInteger());
}

// "Rail1 Type" of a cabinet; "" when the cabinet is missing.
std::string FirstRailType(int cabinet, db::Session& session) {
    db::Query q(detail::kWork,
                "SELECT " + cabinetfield::kRail1Type + " FROM \"CABINET.DB\" WHERE " +
                    cabinetfield::kCabinetNumber + " = ?",
                session);
    q.SetParam(1, cabinet);
    q.Open();
    return q.IsEmpty() ? std::string() : q.Fields(0).AsString();
}

}  // namespace

// Works in two passes. The first renames the matching rows and notes where each one stands, and
// the second appends rows for the slots given up. Appending during the scan would add rows to the
// table being walked.
void ReplaceModuleModel(std::string_view from, std::string_view to, int toTavIndex, db::Session& session) {
    // A type without a library row counts as one slot wide with profile 0, so an unknown `from`
    // can never lead to added rows.
    const int oldSlots = ModuleTypeValue(from, "Number of Slots", 1, session);
    const int newSlots = ModuleTypeValue(to, "Number of Slots", 1, session);
    const int newProfile = ModuleTypeValue(to, "DOVSlotProfile", 0, session);
    struct Module {
        int cabinet, slot, railSegment;
        std::string flag;
    };
    std::vector<Module> modules;
    db::Table dov(detail::kWork, "DOV.DB", session);
    dov.Open();
    for (dov.First(); !dov.Eof(); dov.Next()) {
        if (dov.FieldByName(dovfield::kDovType).AsString() != from) continue;
        modules.push_back({db::IntOr(dov.FieldByName(dovfield::kCabinetNumber)),
                           db::IntOr(dov.FieldByName(dovfield::kSlotPosition)),
                           db::IntOr(dov.FieldByName(dovfield::kRailSegment)),
                           dov.FieldByName(dovfield::kFunctionFlag).AsString()});
        // Just the type and "Param 1" are written; the row's other fields, such as its label, stay
        // as they were.
        dov.Edit();
        dov.FieldByName(dovfield::kDovType).SetAsString(std::string(to));
        dov.FieldByName(dovfield::kParam1).SetAsInteger(toTavIndex);
        dov.Post();
    }
    // With equal slot counts there is nothing to give back, and the collected list goes unused.
    if (newSlots < oldSlots)
        for (const auto& m : modules) {
            // Looked up for each module because the first module slot depends on the type of that
            // cabinet's first rail.
            const int firstSlot =
                core::GetFirstSlotNumber(FirstRailType(m.cabinet, session), newProfile, session);
            // The bounds are slot positions counted from 1, which fits a module standing in slot
            // 1. From four slots down to two with first module slot 3, rows 3 and 4 are added;
            // with first module slot 4, just row 4.
            for (int s = std::max(newSlots + 1, firstSlot); s <= oldSlots; ++s) {
                dov.Append();
                dov.FieldByName(dovfield::kCabinetNumber).SetAsInteger(m.cabinet);
                dov.FieldByName(dovfield::kSlotPosition).SetAsInteger(s);
                // Layer and rail are taken from the shrunken module, so the empty slot belongs to
                // the same place.
                dov.FieldByName(dovfield::kFunctionFlag).SetAsString(m.flag);
                dov.FieldByName(dovfield::kRailSegment).SetAsInteger(m.railSegment);
                dov.FieldByName(dovfield::kDovType).SetAsString(kNone);
                dov.Post();
            }
        }
    dov.Close();
}

// Unlike ReplaceModuleModel this is a single statement that leaves "Param 1" alone. Note the order
// of the values: ?1 is the new name and ?2 the old one.
std::int64_t RenameModuleModel(std::string_view databaseName, std::string_view from, std::string_view to,
                               db::Session& session) {
    return db::ExecBound(
        databaseName,
        "UPDATE \"DOV.DB\" SET " + dovfield::kDovType + " = ?1 WHERE " + dovfield::kDovType + " = ?2",
        {std::string(to), std::string(from)}, session);
}

}  // namespace qor::cabinet
