// The cabinets' CPU image files and the facts of a cabinet that shape its image.
#include "paneldb/cpuimage/CabinetImages.h"

#include <sstream>
#include <stdexcept>
#include <system_error>

#include "core/CodeVersions.h"
#include "core/CommonRoutines.h"
#include "core/ModuleTypes.h"
#include "platform/db/Table.h"
#include "platform/fs/FileNames.h"
#include "platform/fs/FileOps.h"
#include "platform/fs/FsError.h"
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

namespace {

constexpr std::string_view kStagedSuffix = ".set";
// The previous image of a cabinet, kept under this name while the new set is put in place.
constexpr std::string_view kPreviousSuffix = ".old";

fsys::path WithSuffix(const fsys::path& image, std::string_view suffix) {
    fsys::path named = image;
    named += std::string(suffix);
    return named;
}

fsys::path Staged(const fsys::path& image) { return WithSuffix(image, kStagedSuffix); }
fsys::path Previous(const fsys::path& image) { return WithSuffix(image, kPreviousSuffix); }

// A second name for the image in place (the image itself stays where downloads find it); a copy where the
// file system has no second names. False when the cabinet has no image yet.
bool KeepPrevious(const fsys::path& target) {
    std::error_code ec;
    if (!fsys::is_regular_file(target, ec)) return false;
    fsys::remove(Previous(target), ec);
    fsys::create_hard_link(target, Previous(target), ec);
    if (ec) fs::CopyFile(target, Previous(target));
    return true;
}

// Puts the previous set back after a failure part way through the renames: each image placed so far goes
// back to its staged name (so a later roll forward would still find the new set whole) and its previous
// image, or none, takes its name again; then the staged images and the mark go. False, the mark staying,
// when anything of it fails: the readers then refuse the set until a build puts a whole one in place.
bool PutPreviousSetBack(const fsys::path& directory, const std::vector<fsys::path>& targets,
                        const std::vector<fsys::path>& staged, const std::vector<bool>& hadPrevious,
                        std::size_t placed) noexcept {
    bool whole = true;
    for (std::size_t i = 0; i < placed; ++i) {
        std::error_code ec;
        fsys::rename(targets[i], staged[i], ec);
        if (!ec && hadPrevious[i]) fsys::rename(Previous(targets[i]), targets[i], ec);
        if (ec) {
            whole = false;
            log::Warning("The previous CPU image " + targets[i].string() +
                         " could not be put back: " + ec.message());
        }
    }
    if (!whole) return false;
    fs::SyncDirectory(directory);
    std::error_code ec;
    fsys::remove(directory / std::string(kImageSetMark), ec);
    if (ec) return false;
    fs::SyncDirectory(directory);
    for (std::size_t i = 0; i < targets.size(); ++i) {
        fsys::remove(staged[i], ec);
        fsys::remove(Previous(targets[i]), ec);
    }
    return true;
}

}  // namespace

void PutImageSetInPlace(std::vector<std::unique_ptr<fs::AtomicFile>>& images) {
    if (images.empty()) return;
    const fsys::path directory = images.front()->Target().parent_path();
    std::vector<fsys::path> targets, staged;
    std::vector<bool> hadPrevious;
    std::string names;
    for (const auto& image : images) {
        targets.push_back(image->Target());
        staged.push_back(Staged(image->Target()));
        names += image->Target().filename().string() + "\n";
    }
    bool marked = false;
    std::size_t placed = 0;
    const auto putBack = [&]() noexcept {
        std::error_code markError;
        if (marked &&
            (placed < images.size() || fsys::exists(directory / std::string(kImageSetMark), markError))) {
            // The program goes on with this session: a new Cab1 beside the old Cab2 must not wait for the
            // next build, which may never come before a download or a save takes them.
            PutPreviousSetBack(directory, targets, staged, hadPrevious, placed);
        } else if (marked) {
            // Every image of the new set is in place: only the mark may be left to remove.
            std::error_code ec;
            fsys::remove(directory / std::string(kImageSetMark), ec);
            for (const fsys::path& target : targets) fsys::remove(Previous(target), ec);
        } else {
            for (std::size_t i = 0; i < staged.size(); ++i) {
                std::error_code ec;
                fsys::remove(staged[i], ec);
                if (i < hadPrevious.size()) fsys::remove(Previous(targets[i]), ec);
            }
        }
    };
    try {
        std::vector<fs::AtomicFile*> files;
        for (const auto& image : images) files.push_back(image.get());
        fs::FlushTogether(files);
        for (std::size_t i = 0; i < images.size(); ++i) {
            images[i]->CommitAs(staged[i], false);
            fs::StepDone(kImageStaged);
        }
        for (const fsys::path& target : targets) hadPrevious.push_back(KeepPrevious(target));
        fs::SyncDirectory(directory);
        // From here the set is whole on the disk: the renames below are finished by whoever comes next.
        fs::WriteTextFileAtomic(directory / std::string(kImageSetMark), names);
        marked = true;
        fs::StepDone(kImageSetMarked);
        while (placed < images.size()) {
            fsys::rename(staged[placed], targets[placed]);
            ++placed;
            fs::StepDone(kImagePlaced);
        }
        fs::SyncDirectory(directory);
        fsys::remove(directory / std::string(kImageSetMark));
        fs::SyncDirectory(directory);
        std::error_code ec;
        for (const fsys::path& target : targets) fsys::remove(Previous(target), ec);
        fs::StepDone(kImageSetDone);
    } catch (const std::exception& e) {
        putBack();
        // The user is told what failed in the words of the work folder they know; the log keeps the
        // paths the failure names.
        log::Info(std::string("The CPU images were not put in place: ") + e.what());
        throw std::runtime_error(
            "The Q-CPU images cannot be put in place in the work folder: " + fs::FailureReason(e) + ".");
    } catch (...) {
        putBack();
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
    // Images staged without the mark were never a whole set, images still being written when the
    // program stopped never will be, and the previous images kept while a set was put in place are
    // no longer needed.
    for (const auto& e : fsys::directory_iterator(directory, ec)) {
        const std::string name = e.path().filename().string();
        const bool cab = helper::StartsWithNoCase(name, "Cab");
        const bool staged =
            cab && helper::EndsWithNoCase(name, std::string(".bin") + std::string(kStagedSuffix));
        const bool previous =
            cab && helper::EndsWithNoCase(name, std::string(".bin") + std::string(kPreviousSuffix));
        const bool unfinished = helper::StartsWithNoCase(name, ".Cab") &&
                                helper::UpperAscii(name).find(".BIN.TMP-") != std::string::npos;
        if (staged || previous || unfinished) fsys::remove(e.path(), ec);
    }
}

std::string UnfinishedImageSetMessage(const fsys::path& directory) {
    std::error_code ec;
    if (!fsys::is_regular_file(fs::ResolveNoCase(directory, kImageSetMark), ec)) return {};
    return std::string(kUnfinishedImageSetMessage);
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
