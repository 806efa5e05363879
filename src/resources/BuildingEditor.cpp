// The building dialog's rules.
#include "resources/BuildingEditor.h"

#include "platform/ui/Prompt.h"
#include "resources/UloSql.h"

namespace qor::resources {

using sql::Int;
using sql::Row;

// The list must be in ascending order with no number twice, because the result rests on its last
// element and on counting along from 1.
std::int64_t NextBuildingIndex(const std::vector<std::int64_t>& indexes) {
    if (indexes.empty()) return 1;
    // Gaps are ignored as long as the last index is below 256: 1, 2, 5 gives 6, and a last index
    // of 255 gives 256.
    if (indexes.back() < 256) return indexes.back() + 1;
    std::int64_t count = 0;
    // The counter runs beside the list and stops at the first difference. With 1, 2, 4 and so on
    // up to 256, the third step compares 4 with 3 and returns 3. An unbroken run from 1 to 256
    // ends the loop and gives 257.
    for (std::int64_t index : indexes)
        if (index != ++count) return count;
    return count + 1;
}

// An empty result is what lets Ok delete the building. The labels come in the order of the company
// numbers, not alphabetically.
std::vector<std::string> CompaniesUsingBuilding(TdmULOTables& tables, std::int64_t building) {
    std::vector<std::string> labels;
    for (const Row& r :
         sql::Read(tables.GetSession(), kUloFolder,
                   "SELECT A.COMPANY_LABEL_STR FROM \"ULO_COMPANY.DB\" A, \"ULO_COMPANY_BUILDING.DB\" B "
                   "WHERE (A.COMPANY_INDEX_NO = B.COMPANY_INDEX_NO) AND (B.BUILDING_INDEX_NO = ?) "
                   "ORDER BY A.COMPANY_INDEX_NO",
                   {building}))
        labels.push_back(sql::Text(r[0]));
    return labels;
}

std::string BuildingInUseMessage(const std::string& label, const std::vector<std::string>& companies) {
    std::string text =
        "Unable to Delete " + label + " Building.\n\rbuilding used by the following companies: ";
    for (const std::string& c : companies) text += "\n\r" + c;
    return text;
}

bool BuildingLimitReached(TdmULOTables& tables) {
    // A count without grouping gives one row even for an empty table, so the first cell can be
    // read directly. The answer is false at 254 buildings and true from 255 on. The editor class
    // does not ask this itself, so callers must do so before adding.
    return Int(sql::Read(tables.GetSession(), kUloFolder,
                         "SELECT count(*) FROM \"ULO_BUILDING.DB\"")[0][0]) >= kMaxBuildings;
}

TBuildingEditorLogic::TBuildingEditorLogic(TdmULOTables& tables, bool newBuildingMode, std::int64_t editIndex)
    : tables_(tables), newMode_(newBuildingMode) {
    db::Session& s = tables_.GetSession();
    if (newMode_) {
        // New mode ignores editIndex. The number is chosen once, when the object is made, and Ok
        // inserts with that same number.
        std::vector<std::int64_t> indexes;
        for (const Row& r :
             sql::Read(s, kUloFolder,
                       "SELECT BUILDING_INDEX_NO FROM \"ULO_BUILDING.DB\" WHERE BUILDING_INDEX_NO IS "
                       "NOT NULL ORDER BY BUILDING_INDEX_NO"))
            indexes.push_back(Int(r[0]));
        index_ = NextBuildingIndex(indexes);
        return;
    }
    index_ = editIndex;
    const auto rows = sql::Read(s, kUloFolder,
                                "SELECT BUILDING_LABEL_STR, BUILDING_DESC_STR FROM \"ULO_BUILDING.DB\" WHERE "
                                "BUILDING_INDEX_NO = ?",
                                {editIndex});
    // If no building has this index, Label and Description simply stay empty and no error is
    // raised.
    if (!rows.empty()) {
        // The label as read is kept apart because the user may change Label, while the refusal of
        // a delete needs the old name.
        Label = storedLabel_ = sql::Text(rows[0][0]);
        Description = sql::Text(rows[0][1]);
    }
}

BuildingOutcome TBuildingEditorLogic::Ok() {
    db::Session& s = tables_.GetSession();
    const std::int64_t sameName = Int(
        sql::Read(s, kUloFolder, "SELECT count(*) FROM \"ULO_BUILDING.DB\" WHERE (BUILDING_LABEL_STR = ?)",
                  {Label})[0][0]);
    if (newMode_) {
        if (Label.empty()) {
            ui::Prompt().ShowMessage("Building NOT added because Name is blank.");
            return BuildingOutcome::Blank;
        }
        if (sameName > 0) {
            ui::Prompt().ShowMessage("A building with that name already exsist.");
            return BuildingOutcome::Duplicate;
        }
        sql::Exec(
            s, kUloFolder,
            "INSERT INTO \"ULO_BUILDING.DB\" (BUILDING_INDEX_NO, BUILDING_LABEL_STR, BUILDING_DESC_STR) "
            "VALUES (?, ?, ?)",
            {index_, Label, Description});
        return BuildingOutcome::Added;
    }
    if (Label.empty()) {
        // A building a company holds stays, as the list's Delete keeps it.
        const auto companies = CompaniesUsingBuilding(tables_, index_);
        if (!companies.empty()) {
            ui::Prompt().MessageDlg(BuildingInUseMessage(storedLabel_, companies), ui::MsgKind::Error,
                                    ui::MsgButton::OK);
            // Putting the old name back keeps the next OK from being taken as a delete request
            // again.
            Label = storedLabel_;
            return BuildingOutcome::InUse;
        }
        sql::Exec(s, kUloFolder, "DELETE FROM \"ULO_BUILDING.DB\" WHERE BUILDING_INDEX_NO = ?", {index_});
        return BuildingOutcome::Deleted;
    }
    if (sameName > 1) {
        ui::Prompt().ShowMessage("A building with that name already exsist.");
        return BuildingOutcome::Duplicate;
    }
    sql::Exec(s, kUloFolder,
              "UPDATE \"ULO_BUILDING.DB\" SET BUILDING_LABEL_STR = ?, BUILDING_DESC_STR = ? WHERE "
              "BUILDING_INDEX_NO = ?",
              {Label, Description, index_});
    return BuildingOutcome::Saved;
}

}  // namespace qor::resources
