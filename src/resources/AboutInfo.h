// What the allocation's about box shows: the picture of the project kind, the library's version, the
// installation's text, the allocation database's version and the operator's contact.
#pragma once

#include <optional>
#include <string>

#include "platform/db/Value.h"
#include "resources/UloTables.h"

namespace qor::resources {

// The PICTURE.DB row of a project kind: 3 for kind 2, 4 for kind 3, 5 for kind 6, else 2.
int AboutPictureId(int projectKind);
std::optional<db::Bytes> ReadAboutPicture(TdmULOTables& tables, int projectKind);

struct AboutTexts {
    std::string productName;   // "Ulodesk - Version: " and the library's version
    std::string installation;  // the installation record's description, on one line
    std::string version;       // "DB Version: " and the allocation database's version
    std::string caption;       // "ULO Contact:  " and the operator's contact name
};
// A missing installation record leaves its line empty; the error is logged.
AboutTexts ReadAboutTexts(TdmULOTables& tables);

}  // namespace qor::resources
