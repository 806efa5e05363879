// A market's description text.
#include "workspace/MarketDescription.h"

#include "platform/db/Table.h"

namespace qor::workspace {

std::string MarketPlaceDescription(std::string_view marketName, db::Session& session) {
    db::Table market("TAV_GLOBAL", "MARKET.DB", session);
    // A missing table yields an empty text instead of an error.
    if (!market.OpenReadOnlyIfExists()) return {};
    std::string text;
    // The field is read only after the key is found; otherwise the text stays empty.
    if (market.FindKey({db::Value(std::string(marketName))}))
        text = market.FieldByName("Description").AsString();
    market.Close();
    return text;
}

}  // namespace qor::workspace
