// The command-list dialog's data: which command lists of the project a company has, and OK replacing the
// company's assigned lists with those the user kept on the right.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "resources/UloTables.h"

namespace qor::resources {

struct CmdListItem {
    std::string label;
    std::int64_t index = 0;  // CL_INDEX_NO
};

inline constexpr const char* kCmdListErrorPrefix = "Commmand List Information Missing: ";

class TCmdListLogic {
  public:
    TCmdListLogic(TdmULOTables& tables, std::int64_t company);

    // Removes the command list of index 0, which stands for no list.
    void FormCreate();
    // The unassigned (left) and assigned (right) lists, in the table's order; an assigned list shows the
    // label stored for the company.
    void FormShow(std::vector<CmdListItem>& left, std::vector<CmdListItem>& right);
    // Adds the rows missing for `right` and deletes every other row of the company, whatever its index,
    // in one transaction.
    void Ok(const std::vector<CmdListItem>& right);

  private:
    TdmULOTables& tables_;
    std::int64_t company_;
};

}  // namespace qor::resources
