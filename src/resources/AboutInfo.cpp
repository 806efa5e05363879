// What the allocation's about box shows.
#include "resources/AboutInfo.h"

#include <algorithm>

#include "core/BuildInfo.h"
#include "platform/log/Log.h"
#include "resources/UloSql.h"

namespace qor::resources {

// Gathers the picture and the text lines of the allocation's about box, reading the global and the
// folder database through the session of the tables passed in. The picture and the installation
// text are optional: a failed read is logged and the box goes without them. The allocation's own
// version and contact are read unguarded, so an error there reaches the caller.
int AboutPictureId(int projectKind) {
    switch (projectKind) {
        case 2:
            return 3;
        case 3:
            return 4;
        case 6:
            return 5;
        default:
            return 2;
    }
}

std::optional<db::Bytes> ReadAboutPicture(TdmULOTables& tables, int projectKind) {
    try {
        const auto rows =
            sql::Read(tables.GetSession(), kUloGlobal, "SELECT Glyph FROM \"PICTURE.DB\" WHERE PictureID = ?",
                      {std::int64_t{AboutPictureId(projectKind)}});
        // No row and a null glyph both count as no picture, which the caller sees as an empty
        // optional.
        if (rows.empty() || rows[0][0].IsNull()) return std::nullopt;
        return rows[0][0].AsBytes();
    } catch (const std::exception& e) {
        log::Warning(std::string("allocation about box: no picture: ") + e.what());
        return std::nullopt;
    }
}

AboutTexts ReadAboutTexts(TdmULOTables& tables) {
    db::Session& s = tables.GetSession();
    AboutTexts t;
    t.productName = "Ulodesk - Version: " + std::string(core::kFileVersion);
    try {
        const auto rows =
            sql::Read(s, kUloGlobal, "SELECT \"Description\" FROM \"ULCER.DB\" ORDER BY rowid LIMIT 1");
        if (!rows.empty()) t.installation = sql::Text(rows[0][0]);
        // Each break character becomes its own space, so a CR LF pair leaves two spaces.
        std::replace(t.installation.begin(), t.installation.end(), '\r', ' ');
        std::replace(t.installation.begin(), t.installation.end(), '\n', ' ');
    } catch (const std::exception& e) {
        log::Warning(std::string("allocation about box: no installation record: ") + e.what());
    }
    // An empty table still gives both lines, with their prefix alone.
    const auto info = sql::Read(
        s, kUloFolder, "SELECT DATABASE_VERSION, CONTACT_NAME FROM \"ULO_INFO.DB\" ORDER BY rowid LIMIT 1");
    t.version = "DB Version: " + (info.empty() ? std::string() : sql::Text(info[0][0]));
    t.caption = "ULO Contact:  " + (info.empty() ? std::string() : sql::Text(info[0][1]));
    return t;
}

}  // namespace qor::resources
