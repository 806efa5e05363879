// The cabinets' CPU image files and the facts of a cabinet that shape its image.
#include "paneldb/cpuimage/CabinetImages.h"

#include <sstream>
#include <system_error>

#include "core/CodeVersions.h"
#include "core/CommonRoutines.h"
#include "core/ModuleTypes.h"
#include "platform/db/Table.h"
#include "platform/fs/FileNames.h"
#include "platform/fs/FileOps.h"
#include "platform/fs/StepHook.h"
#include "platform/helper/AsciiText.h"
#include "platform/log/Log.h"

namespace qor::paneldb {

namespace fsys = std::filesystem;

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

namespace {

constexpr std::string_view kStagedSuffix = ".set";

fsys::path Staged(const fsys::path& image) {
    fsys::path staged = image;
    staged += std::string(kStagedSuffix);
    return staged;
}

}  // namespace

void PutImageSetInPlace(std::vector<std::unique_ptr<fs::AtomicFile>>& images) {
    if (images.empty()) return;
    const fsys::path directory = images.front()->Target().parent_path();
    std::vector<fsys::path> targets, staged;
    std::string names;
    for (const auto& image : images) {
        targets.push_back(image->Target());
        staged.push_back(Staged(image->Target()));
        names += image->Target().filename().string() + "\n";
    }
    bool marked = false;
    try {
        for (std::size_t i = 0; i < images.size(); ++i) {
            images[i]->CommitAs(staged[i], false);
            fs::StepDone(kImageStaged);
        }
        fs::SyncDirectory(directory);
        // From here the set is whole on the disk: the renames below are finished by whoever comes next.
        fs::WriteTextFileAtomic(directory / std::string(kImageSetMark), names);
        marked = true;
        fs::StepDone(kImageSetMarked);
        for (std::size_t i = 0; i < images.size(); ++i) {
            fsys::rename(staged[i], targets[i]);
            fs::StepDone(kImagePlaced);
        }
        fs::SyncDirectory(directory);
        fsys::remove(directory / std::string(kImageSetMark));
        fs::SyncDirectory(directory);
        fs::StepDone(kImageSetDone);
    } catch (...) {
        if (!marked)
            for (const auto& file : staged) {
                std::error_code ec;
                fsys::remove(file, ec);
            }
        throw;
    }
}

void FinishImageSet(const fsys::path& directory) {
    std::error_code ec;
    const fsys::path mark = fs::ResolveNoCase(directory, kImageSetMark);
    if (fsys::is_regular_file(mark, ec)) {
        std::istringstream names(fs::ReadTextFile(mark));
        for (std::string name; std::getline(names, name);) {
            // Only the set's own images, by the names the build gives them.
            if (name.empty() || name.find('/') != std::string::npos || !helper::StartsWithNoCase(name, "Cab"))
                continue;
            const fsys::path staged = Staged(directory / name);
            if (fsys::is_regular_file(staged, ec)) fsys::rename(staged, directory / name);
        }
        fs::SyncDirectory(directory);
        fsys::remove(mark);
        fs::SyncDirectory(directory);
        log::Info("The cabinet images of an interrupted build were put in place in " + directory.string());
    }
    // Images staged without the mark were never a whole set, and images still being written when the
    // program stopped never will be.
    for (const auto& e : fsys::directory_iterator(directory, ec)) {
        const std::string name = e.path().filename().string();
        const bool staged = helper::StartsWithNoCase(name, "Cab") &&
                            helper::EndsWithNoCase(name, std::string(".bin") + std::string(kStagedSuffix));
        const bool unfinished = helper::StartsWithNoCase(name, ".Cab") &&
                                helper::UpperAscii(name).find(".BIN.TMP-") != std::string::npos;
        if (staged || unfinished) fsys::remove(e.path(), ec);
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
