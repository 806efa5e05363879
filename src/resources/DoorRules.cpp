// The entry rules of the door grid: the device totals checked when a door row is posted, the display
// texts of its columns, and the deletes that cascade from a company's building to its doors.
#include <cmath>

#include "resources/ResourcesInternal.h"
#include "resources/UloSql.h"
#include "resources/UloTables.h"

namespace qor::resources {

// Checks a door row's schedule, holiday and access level quantities against the device limit
// before it is posted, gives grid columns their display texts, and removes a company's building or
// partition together with its door rows. The check works on DoorPostState, which carries the
// device totals, the values shown when they were summed and the new entries. It puts an excessive
// entry back to the shown value instead of stopping the post. Each of the two deletes runs in one
// transaction.
void TdmULOTables::tbl_UloBldgDoorDetailBeforePost(DoorPostState& s, db::Table* row) {
    if (ctx_.statusLineEnabled && s.devTypeCd != kKeypad && ctx_.statusLineText != "Exporting") {
        struct Quantity {
            const char* message;
            const char* label;
            const char* field;
            int overall;
            double shown;
            int& edit;
        };
        Quantity quantities[] = {
            {"Total Schedule allocations exceed device limits.", "  Schedules = ", "SCHEDULE_QTY",
             s.overallSchedules, s.rowSchedules, s.editSchedules},
            {"Total Holiday allocations exceed device limits.", "  Holidays = ", "HOLIDAY_QTY",
             s.overallHolidays, s.rowHolidays, s.editHolidays},
            {"Total Access Level allocations exceed device limits.", "  Access Levels = ", "ACCESS_LEVEL",
             s.overallAccessLevels, s.rowAccessLevels, s.editAccessLevels},
        };
        // Each quantity is checked on its own, so one row can be told about several limits. With
        // an overall of 250, 50 shown and 80 entered, the new total is 80 + (250 - 50) = 280.
        for (Quantity& q : quantities) {
            // The device total with this row's new value in place of the one shown when it was summed.
            const long long total = std::llround(q.edit + (q.overall - q.shown));
            if (total > kDeviceLimit) {
                TellTyped(q.message);
                // The member edit refers into the post state, so the reset reaches the caller; the
                // row, when there is one, gets the same value, and the status line shows the old
                // total.
                q.edit = static_cast<int>(std::llround(q.shown));
                if (row) row->FieldByName(q.field).SetAsInteger(q.edit);
                ctx_.statusLineText += q.label + std::to_string(q.overall);
            } else {
                ctx_.statusLineText += q.label + std::to_string(total);
            }
        }
    }
    s.enteredCardholders = 0;
}

std::string TdmULOTables::QuantityText(std::string_view field, const db::Value& value, int devTypeCd) {
    const bool cardholders = field == "CARDHOLDER_QTY";
    // The flag works for one call: it is read here and cleared on the next line whatever the
    // field, so blank has to be worked out first.
    const bool blank = ctx_.musterFlag && (cardholders || devTypeCd == kKeypad);
    ctx_.musterFlag = false;
    return blank || value.IsNull() ? std::string() : std::to_string(value.AsInteger());
}

std::string TdmULOTables::PrimaryCompanyText(const db::Value& value, int devTypeCd) const {
    if (devTypeCd == kKeypad) return {};
    return value.AsBool() ? "True" : "False";
}

std::string TdmULOTables::DeviceLabelText(const std::string& ownText, int devTypeCd, std::int64_t dovSeqNo) {
    if (devTypeCd != kDialerDoor) return ownText;
    const auto rows =
        sql::Read(session_, kUloFolder,
                  "SELECT PARLON_LABEL_STR FROM \"ULO_MC_DOV_SEQ.DB\" WHERE DOV_SEQ_NO = ? ORDER BY "
                  "CABINET_NO, SLOT_NO",
                  {dovSeqNo});
    // The first row by cabinet and slot gives the label; a module without rows gives an empty
    // text, not ownText.
    return rows.empty() ? std::string() : rows[0][0].AsText();
}

void TdmULOTables::SetKeypadPrivileges(std::int64_t company, std::int64_t dovSeqNo, std::int64_t devIndex,
                                       int privileges) {
    // Building and partition are not in the condition, so all the company's door rows on this
    // device get the same value.
    sql::Exec(session_, kUloFolder,
              "UPDATE \"ULO_BUILDING_DOOR.DB\" SET PLAVEX_PRIVILEGES = ? WHERE COMPANY_INDEX_NO = ? AND "
              "DOV_SEQ_NO = ? "
              "AND DEV_INDEX_NO = ?",
              {std::int64_t{privileges}, company, dovSeqNo, devIndex});
}

void TdmULOTables::DeleteCompanyBuilding(std::int64_t company, std::int64_t building) {
    db::Transaction tx(session_, {UloFile("ULO_BUILDING_DOOR.DB"), UloFile("ULO_BUILDING_PARTITION.DB"),
                                  UloFile("ULO_COMPANY_BUILDING.DB")});
    // Doors go first, then partitions, then the building row, so children are gone before their
    // parent. Other companies' rows of the building stay.
    for (const char* table : {"ULO_BUILDING_DOOR.DB", "ULO_BUILDING_PARTITION.DB", "ULO_COMPANY_BUILDING.DB"})
        sql::Exec(
            session_, kUloFolder,
            std::string("DELETE FROM \"") + table + "\" WHERE COMPANY_INDEX_NO = ? AND BUILDING_INDEX_NO = ?",
            {company, building});
    tx.Commit();
}

void TdmULOTables::DeleteBuildingPartition(std::int64_t company, std::int64_t building,
                                           std::int64_t partition) {
    db::Transaction tx(session_, {UloFile("ULO_BUILDING_DOOR.DB"), UloFile("ULO_BUILDING_PARTITION.DB")});
    // The company's building row is kept, even when this was its last partition.
    for (const char* table : {"ULO_BUILDING_DOOR.DB", "ULO_BUILDING_PARTITION.DB"})
        sql::Exec(session_, kUloFolder,
                  std::string("DELETE FROM \"") + table +
                      "\" WHERE COMPANY_INDEX_NO = ? AND BUILDING_INDEX_NO = ? AND PARTITION_INDEX_NO = ?",
                  {company, building, partition});
    tx.Commit();
}

}  // namespace qor::resources
