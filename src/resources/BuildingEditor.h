// The building dialog's rules: the index a new building gets, the checks of its name on OK, and the
// limit of 255 buildings; and the building commands of the selection list (delete only when unused).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "resources/UloTables.h"

namespace qor::resources {

inline constexpr int kMaxBuildings = 255;
inline constexpr const char* kMaxBuildingsMessage = "Max buildings of 255 reached.";

// 1 for none; after the last index (in key order) when it is below 256; else the first gap from 1.
std::int64_t NextBuildingIndex(const std::vector<std::int64_t>& indexesInKeyOrder);

// The labels of the companies that hold the building.
std::vector<std::string> CompaniesUsingBuilding(TdmULOTables& tables, std::int64_t building);
// "Unable to Delete <label> Building." and the companies, one per line.
std::string BuildingInUseMessage(const std::string& label, const std::vector<std::string>& companies);
bool BuildingLimitReached(TdmULOTables& tables);

enum class BuildingOutcome { Added, Saved, Deleted, Blank, Duplicate, InUse };

class TBuildingEditorLogic {
  public:
    // New mode chooses the next index; edit mode reads the building of that index.
    TBuildingEditorLogic(TdmULOTables& tables, bool newBuildingMode, std::int64_t editIndex = 0);

    bool NewBuildingMode() const { return newMode_; }
    std::int64_t Index() const { return index_; }
    std::string Label;
    std::string Description;

    // OK: checks the name against the stored buildings and writes, showing the messages of a refusal.
    // In edit mode a cleared name deletes the building, unless a company holds it.
    BuildingOutcome Ok();

  private:
    TdmULOTables& tables_;
    bool newMode_;
    std::int64_t index_ = 0;
    std::string storedLabel_;
};

}  // namespace qor::resources
