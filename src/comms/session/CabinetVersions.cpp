// Reading the cabinets' module family versions.
#include "comms/session/CabinetVersions.h"

#include <vector>

#include "core/SharedTableFields.h"
#include "platform/db/Table.h"

namespace qor::comms {

namespace cabinetfield = core::cabinetfield;

// Copies the code and boot version columns of CABINET.DB into memory in one read-only pass, so
// later look-ups need no table access. The columns are picked once by the ending of their names,
// and then each row fills the map entry of its cabinet number. If two rows share a number, the
// later row's values replace the earlier ones.
CabinetVersions ReadCabinetVersions(db::Session& session) {
    CabinetVersions versions;
    db::Table cab("TAV_WORK", "CABINET.DB", session);
    cab.SetReadOnly(true);
    cab.Open();
    std::vector<int> columns;
    for (int i = 0; i < cab.FieldCount(); ++i) {
        const std::string& n = cab.Fields(i).FieldName();
        if (n.ends_with(" Code Version") || n.ends_with(" Boot Version")) columns.push_back(i);
    }
    for (cab.First(); !cab.Eof(); cab.Next()) {
        auto& m = versions[static_cast<int>(cab.FieldByName(cabinetfield::kCabinetNumber).AsInteger())];
        for (int i : columns) m[cab.Fields(i).FieldName()] = cab.Fields(i).AsString();
    }
    return versions;
}

// Both look-ups use find, so asking for an unknown cabinet adds nothing to the map. A version
// stored as blank cannot be told from a missing one.
std::string CabinetVersion(const CabinetVersions& versions, int cabinet, const std::string& field) {
    auto c = versions.find(cabinet);
    if (c == versions.end()) return {};
    auto f = c->second.find(field);
    return f == c->second.end() ? std::string() : f->second;
}

}  // namespace qor::comms
