// The cabinets' CPU image files and the facts of a cabinet that shape its image.
#include "paneldb/cpuimage/CabinetImages.h"

#include <system_error>

#include "core/CodeVersions.h"
#include "core/CommonRoutines.h"
#include "core/ModuleTypes.h"
#include "platform/db/Table.h"
#include "platform/fs/FileNames.h"
#include "platform/log/Log.h"

namespace qor::paneldb {

std::string CabinetImageName(int cabinet) { return "Cab" + std::to_string(cabinet) + ".bin"; }

std::filesystem::path CabinetImagePath(int cabinet, db::Session& session) {
    const std::filesystem::path root = core::GetAliasPath("TAV", session);
    return fs::ResolveNoCase(fs::ResolveNoCase(root, "WORK"), CabinetImageName(cabinet));
}

int CabinetCount(db::Session& session) {
    db::Table t("TAV_WORK", "CABINET.DB", session);
    if (!t.OpenReadOnlyIfExists()) return 0;
    return static_cast<int>(t.RecordCount());
}

void DeleteCabinetImages(db::Session& session) {
    const int count = CabinetCount(session);
    for (int n = 1; n <= count; ++n) {
        const auto path = CabinetImagePath(n, session);
        std::error_code ec;
        if (std::filesystem::remove(path, ec); ec)
            log::Warning("The cabinet image " + path.string() + " could not be deleted: " + ec.message());
    }
}

std::int32_t QuietCpuDbVersion(int cabinet) {
    auto known = [](std::int64_t v) { return v >= core::kFirstCpuRank && v <= core::kLastCpuRank; };
    for (const char* field : {"Recommended", "Compatible with"}) {
        const std::int64_t v =
            core::GetMVersionNumber(cabinet, "TAV_WORK", "CCU", field, core::moduletype::kCpuFamily);
        if (known(v)) return static_cast<std::int32_t>(v);
    }
    return -1;
}

}  // namespace qor::paneldb
