// The cabinets above a deleted one take the next lower number in core's tables.
#include "core/RenumberedRows.h"

#include <string>
#include <vector>

#include "core/ObjectKinds.h"
#include "core/ObjectRows.h"
#include "core/SharedTableFields.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"

namespace qor::core {

namespace {

// The cabinet numbers from `cabinet` + 1 to the highest that have rows in the table, lowest first.
std::vector<int> CabinetNumbersAbove(std::string_view databaseName, std::string_view table,
                                     std::string_view field, int cabinet, db::Session& session) {
    const std::string k = db::QuoteIdent(field);
    db::Query q(databaseName,
                "SELECT DISTINCT " + k + " FROM " + db::QuoteIdent(table) + " WHERE " + k + " > ?1 AND " + k +
                    " <= ?2 ORDER BY 1",
                session);
    db::BindValues(q, {cabinet, kHighestCabinetNumber});
    q.Open();
    std::vector<int> v;
    for (q.First(); !q.Eof(); q.Next()) v.push_back(static_cast<int>(q.Fields(0).AsInteger()));
    return v;
}

}  // namespace

std::int64_t RenumberCabinetsAbove(std::string_view databaseName, std::string_view table,
                                   std::string_view cabinetField, int cabinet, db::Session& session,
                                   db::WriterSite site) {
    const std::string k = db::QuoteIdent(cabinetField);
    std::int64_t moved = 0;
    for (int m : CabinetNumbersAbove(databaseName, table, cabinetField, cabinet, session))
        moved += db::ExecBound(databaseName,
                               "UPDATE " + db::QuoteIdent(table) + " SET " + k + " = ?2 WHERE " + k + " = ?1",
                               {m, m - 1}, session, site);
    return moved;
}

void RenumberCabinetObjects(std::string_view databaseName, int cabinet, db::Session& session) {
    // A default label ends in the cabinet and slot ("HEB_03_05") or in the cabinet alone ("_03"); its
    // cabinet field follows the new number. A label whose field is no two-digit number above zero is the
    // user's own wording and stays as it is.
    const std::string label = objectfield::kLabelText.Quoted();
    // Counted from the end: the two digits before "_ss", or the last two.
    const std::string slotForm = "SUBSTR(" + label + ", -5, 2)";
    const std::string cabForm = "SUBSTR(" + label + ", -2)";
    const std::string renamed =
        "CASE WHEN SUBSTR(" + label + ", -5, 1) GLOB '[0-9]' THEN CASE WHEN " + slotForm +
        " GLOB '[0-9][0-9]' AND " + slotForm + " <> '00' THEN SUBSTR(" + label + ", 1, LENGTH(" + label +
        ") - 5) || PRINTF('%02d', " + slotForm + " - 1) || SUBSTR(" + label + ", -3) ELSE " + label +
        " END WHEN " + cabForm + " GLOB '[0-9][0-9]' AND " + cabForm + " <> '00' THEN SUBSTR(" + label +
        ", 1, LENGTH(" + label + ") - 2) || PRINTF('%02d', " + cabForm + " - 1) ELSE " + label + " END";
    const std::string sql =
        "UPDATE \"OBJECT.DB\" SET " + objectfield::kCabinetNumber + " = ?2, " + label +
        " = CASE WHEN COALESCE(" + objectfield::kLabelEdit + ", 0) = 0 AND COALESCE(" +
        objectfield::kDeviceAddress + ", 0) <> 0 AND COALESCE(" + objectfield::kTavIndex + ", 0) NOT IN (" +
        db::SqlNumber<objectkind::kCardReader> + ", " + db::SqlNumber<objectkind::kDialerAccount> + ", " +
        db::SqlNumber<objectkind::kCompany> + ", " + db::SqlNumber<objectkind::kCommandList> + ", " +
        db::SqlNumber<objectkind::kKeypadDisplay> + ", " + db::SqlNumber<objectkind::kMessage> + ") THEN " +
        renamed + " ELSE " + label + " END WHERE " + objectfield::kCabinetNumber + " = ?1";
    for (int m :
         CabinetNumbersAbove(databaseName, "OBJECT.DB", objectfield::kCabinetNumber, cabinet, session))
        db::ExecBound(databaseName, sql, {m, m - 1}, session);
    // The audio units' four channel points are named by the unit's default label rule too, unless the user
    // named them.
    db::ExecBound(
        databaseName,
        "UPDATE \"OBJECT.DB\" SET " + label + " = " + renamed + " WHERE COALESCE(" + objectfield::kLabelEdit +
            ", 0) = 0 AND " + objectfield::kCabinetNumber + " >= ?1 AND " + objectfield::kCabinetNumber +
            " < ?2 AND " + objectfield::kFunctionFlag + " = 'L' AND " + objectfield::kDeviceAddress +
            " > 0 AND " + objectfield::kDeviceAddress + " < 5 AND " + objectfield::kTavIndex + " = " +
            db::SqlNumber<objectkind::kMessage> + " AND EXISTS (SELECT 1 FROM \"ASM.DB\" a WHERE a." +
            asmfield::kCabinetNumber + " = \"OBJECT.DB\"." + objectfield::kCabinetNumber + " AND a." +
            asmfield::kSlotPosition + " = \"OBJECT.DB\"." + objectfield::kSlotPosition + ")",
        {cabinet, kHighestCabinetNumber}, session);
}

std::int64_t RenumberCabinetTaskRows(std::string_view databaseName, int cabinet, db::Session& session) {
    return RenumberCabinetsAbove(databaseName, "ACTVERS.DB", actversfield::kCabinetNumber, cabinet, session);
}

std::int64_t RenumberCabinetMemberships(std::string_view databaseName, int cabinet, db::Session& session) {
    return RenumberCabinetsAbove(databaseName, "LOGICDEV.DB", logicdevfield::kCabinetNumber, cabinet,
                                 session);
}

void CloseUpNumbers(std::string_view databaseName, std::string_view table, std::string_view field,
                    std::string_view condition, int removed, const db::Value& conditionValue,
                    db::Session& session, db::WriterSite site) {
    const std::string t = db::QuoteIdent(table), f = db::QuoteIdent(field), where(condition);
    db::ExecBound(databaseName,
                  "UPDATE " + t + " SET " + f + " = -(" + f + " - 1) WHERE " + where + " AND " + f + " > ?1",
                  {removed, conditionValue}, session, site);
    db::ExecBound(databaseName,
                  "UPDATE " + t + " SET " + f + " = -" + f + " WHERE " + where + " AND " + f + " < 0",
                  {removed, conditionValue}, session, site);
}

}  // namespace qor::core
