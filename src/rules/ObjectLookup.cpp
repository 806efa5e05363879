// Objects of the scratch object table by label pattern.
#include "rules/ObjectLookup.h"

#include <string>

#include "core/ObjectRows.h"
#include "platform/db/Query.h"

namespace qor::rules {

namespace ofield = core::objectfield;

std::int64_t CountObjectsLike(std::string_view pattern, std::string_view tempDatabase, db::Session& session) {
    db::Query q(session);
    q.SetDatabaseName(tempDatabase);
    q.SetSQL("SELECT COUNT(*) FROM OBJECT WHERE " + ofield::kLabelText + " LIKE ?");
    q.SetParam(1, std::string(pattern));
    q.Open();
    return q.Fields(0).AsInteger();
}

}  // namespace qor::rules
