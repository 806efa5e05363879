// The cabinets' and slots' rows that core, the project parameters and the module removal ask the cabinet to
// write.
#include "cabinet/CabinetRowWrites.h"

#include <vector>

#include "cabinet/CabinetInternal.h"
#include "cabinet/CabinetOptions.h"
#include "core/ProjectQueries.h"
#include "core/RowMaintenance.h"
#include "core/SharedTableFields.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Filter.h"
#include "platform/db/JoinedTransaction.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"

namespace qor::cabinet {

namespace {

// Reads the whole list into memory first, so the caller's updates of CABINET.DB do not run while
// this query is still stepping through the same table.
std::vector<int> EveryCabinetNumber(std::string_view databaseName, db::Session& session) {
    db::Query q(databaseName,
                "SELECT " + core::cabinetfield::kCabinetNumber + " FROM \"CABINET.DB\" ORDER BY " +
                    core::cabinetfield::kCabinetNumber,
                session);
    q.Open();
    std::vector<int> cabinets;
    for (q.First(); !q.Eof(); q.Next()) cabinets.push_back(static_cast<int>(q.Fields(0).AsInteger()));
    return cabinets;
}

}  // namespace

void SetCabinetsVersionFields(std::string_view databaseName, std::optional<int> cabinet,
                              const core::CabinetVersions& versions, db::Session& session) {
    if (cabinet) {
        SetCabinetVersionFields(databaseName, *cabinet, versions, session);
        return;
    }
    // Commit is reached after the last cabinet is written; an exception from one of them skips it,
    // so the cabinets are not committed half done.
    db::JoinedTransaction tx(session, {session.ResolveTablePath(databaseName, "CABINET.DB")});
    for (int each : EveryCabinetNumber(databaseName, session))
        SetCabinetVersionFields(databaseName, each, versions, session);
    tx.Commit();
}

void SetCabinetsAnnunciationGroup(std::string_view databaseName, std::optional<int> cabinet, int group,
                                  db::Session& session) {
    namespace f = core::cabinetfield;
    // ?1 stands in all three columns, so one bound group fills them together. The cabinet number
    // is ?2, which fixes the order of the bound list; without a cabinet there is no WHERE and
    // every row changes.
    const std::string set = "UPDATE \"CABINET.DB\" SET " + f::kLCDAnnunciationGroupID + " = ?1, " +
                            f::kPort1AnnunciationGroupID + " = ?1, " + f::kPort2AnnunciationGroupID + " = ?1";
    if (cabinet)
        db::ExecBound(databaseName, set + " WHERE " + f::kCabinetNumber + " = ?2", {group, *cabinet},
                      session);
    else
        db::ExecBound(databaseName, set, {group}, session);
}

core::CabinetWriters CabinetWritersForCore() {
    return {SetCabinetsVersionFields, SetCabinetsAnnunciationGroup};
}

void UpdateAudioClassWiring(db::Session& session) {
    // Stays false when PV_PROJ.DB has no row, and then every cabinet's flag becomes False.
    bool classA = false;
    {
        db::Table proj(detail::kWork, "PV_PROJ.DB", session);
        proj.Open();
        proj.First();
        classA = !proj.Eof() && proj.FieldByName("Audio Class").AsString() == "A";
    }
    db::Table cab(detail::kWork, "CABINET.DB", session);
    cab.Open();
    for (cab.First(); !cab.Eof(); cab.Next()) {
        // The wiring kind is looked up for class A projects only. The flag is written in either
        // case, so a True left from an earlier class A setting is reset.
        const bool wiring =
            classA && core::GetCabinetAudioWiringKind(
                          static_cast<int>(cab.FieldByName(core::cabinetfield::kCabinetNumber).AsInteger()),
                          session) == 1;
        cab.Edit();
        cab.FieldByName(core::cabinetfield::kAudioClassWiring).SetAsBoolean(wiring);
        cab.Post();
    }
}

bool ClearSlotModules(int cabinet, int slot, std::string_view functionFlag) {
    namespace f = core::dovfield;
    std::string filter = core::SlotFilter(cabinet, slot);
    if (functionFlag != "B") filter += core::FunctionFlagCondition(functionFlag);
    // Rows already at "None" are left out, so the count of changed rows means real changes: a
    // second call for the same slot returns false.
    filter += " and [" + std::string(f::kDovType) + "] <> " + db::QuoteFilterText("None");
    db::Table dov(detail::kWork, "DOV.DB");
    dov.Open();
    // DOV.DB is opened for its definition, which the compiler needs to turn the filter into SQL
    // and bind values.
    const db::CompiledFilter compiled = db::CompileFilter(filter, dov.Def());
    db::Query q(detail::kWork, "UPDATE \"DOV.DB\" SET " + f::kDovType + " = ?1, " + f::kDovLabel +
                                   " = NULL, " + f::kLabelEdit + " = NULL, " + f::kCcuDovValue + " = NULL, " +
                                   f::kDovAddress + " = NULL, " + f::kParam1 + " = NULL, " + f::kParam2 +
                                   " = NULL WHERE " + compiled.sql);
    q.SetParam(1, "None");
    // Parameter 1 holds "None", so the filter's values start at 2: binds[0] goes to 2, binds[1] to
    // 3.
    for (std::size_t i = 0; i < compiled.binds.size(); ++i)
        q.SetParam(2 + static_cast<int>(i), compiled.binds[i]);
    const bool changed = q.ExecSQL() > 0;
    dov.Close();
    return changed;
}

}  // namespace qor::cabinet
