// Taking the built cabinet images and module databases away with a cabinet deletion.
#include "cabinet/CabinetImages.h"

#include <sys/stat.h>

#include <cctype>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "cabinet/CabinetInternal.h"
#include "platform/fs/FileNames.h"
#include "platform/fs/FileOps.h"
#include "platform/fs/SafeRemove.h"
#include "platform/fs/StepHook.h"
#include "platform/helper/AsciiText.h"
#include "platform/log/Log.h"

namespace qor::cabinet {

namespace fsys = std::filesystem;

namespace {

using detail::kHighestCabinet;
constexpr std::string_view kParkedSuffix = ".moving";

std::string ImageName(int cabinet) { return "Cab" + std::to_string(cabinet) + ".bin"; }

// What the mark must name once cabinet `deleted` is gone and the files in `found` with it: what it named
// already, each module at its cabinet's new number (the deleted cabinet's need no build any more), and
// every module whose files carried a number that changed, with the CPU images, which name the cabinets of
// the network.
template <class Found>
std::set<core::BuildPart> UnbuiltAfterDeletion(const std::set<core::BuildPart>& earlier, const Found& found,
                                               int deleted) {
    std::set<core::BuildPart> unbuilt;
    for (const core::BuildPart& part : earlier) {
        if (part == core::kCpuImagesPart || part.cabinet < deleted)
            unbuilt.insert(part);
        else if (part.cabinet > deleted)
            unbuilt.insert({part.cabinet - 1, part.slot});
    }
    for (const auto& p : found) {
        if (p.cabinet == deleted) continue;
        unbuilt.insert(core::kCpuImagesPart);
        if (p.folder) unbuilt.insert({p.cabinet - 1, p.slot});
    }
    return unbuilt;
}

bool IsPlainFile(const fsys::path& file) {
    struct stat st {};
    return ::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsRealDirectory(const fsys::path& folder) {
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Digits(std::string_view text) {
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return !text.empty();
}

// A module's folder of built databases (core/ModuleFiles.h): its cabinet and slot, from "L<cc><ss>1" or
// "S<cc><ss>".
struct ModuleFolder {
    char kind;
    int cabinet, slot;
};
std::optional<ModuleFolder> ModuleFolderOf(std::string_view name) {
    const char kind = static_cast<char>(helper::UpperAscii(std::string(name.substr(0, 1)))[0]);
    const bool loop = kind == 'L' && name.size() == 6 && name[5] == '1';
    const bool access = kind == 'S' && name.size() == 5;
    if (!loop && !access) return std::nullopt;
    if (!Digits(name.substr(1, 4))) return std::nullopt;
    return ModuleFolder{kind, std::stoi(std::string(name.substr(1, 2))),
                        std::stoi(std::string(name.substr(3, 2)))};
}

}  // namespace

CabinetImageMove::CabinetImageMove(fsys::path directory, int deletedCabinet)
    : directory_(std::move(directory)), deleted_(deletedCabinet) {}

fsys::path CabinetImageMove::ParkedPath(const Parked& p) const {
    return directory_ / (p.own.filename().string() + std::string(kParkedSuffix));
}

void CabinetImageMove::Park() {
    std::error_code ec;
    std::vector<Parked> found;
    for (const auto& entry : fsys::directory_iterator(directory_, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(kParkedSuffix)) {
            // What an interrupted deletion parked: an image, or a module's folder.
            const std::string own = name.substr(0, name.size() - kParkedSuffix.size());
            if (helper::StartsWithNoCase(name, "CAB") && IsPlainFile(entry.path()))
                fsys::remove(entry.path(), ec);
            else if (ModuleFolderOf(own) && IsRealDirectory(entry.path()))
                fs::RemoveTree(entry.path(), fs::SafeRoots::Inside(directory_));
            continue;
        }
        if (const auto folder = ModuleFolderOf(name);
            folder && folder->cabinet >= deleted_ && IsRealDirectory(entry.path())) {
            found.push_back({folder->cabinet, folder->slot, entry.path(), true});
        }
    }
    for (int cabinet = deleted_; cabinet <= kHighestCabinet; ++cabinet) {
        const fsys::path image = fs::ResolveNoCase(directory_, ImageName(cabinet));
        if (IsPlainFile(image)) found.push_back({cabinet, 0, image, false});
    }
    // The mark is on the disk before any file moves: whenever the process stops, what the new numbering
    // left unbuilt is named, and a mark that a failed commit leaves too wide only asks for a build.
    earlierMark_ = core::UnfinishedBuildParts(directory_);
    if (const auto unbuilt = UnbuiltAfterDeletion(earlierMark_, found, deleted_); unbuilt != earlierMark_) {
        core::MarkBuildUnfinished(directory_, unbuilt);
        markChanged_ = true;
    }
    try {
        for (const Parked& p : found) {
            fsys::rename(p.own, ParkedPath(p));
            parked_.push_back(p);
            fs::StepDone(kImageParked);
        }
    } catch (...) {
        PutBack();
        throw;
    }
    // On the disk before the tables commit: a parking lost to a power cut would leave old files under
    // the numbers of the new tables.
    fs::SyncDirectory(directory_);
}

void CabinetImageMove::Finish() {
    for (const Parked& p : parked_) {
        std::error_code ec;
        try {
            if (p.folder)
                fs::RemoveTree(ParkedPath(p), fs::SafeRoots::Inside(directory_));
            else
                fsys::remove(ParkedPath(p), ec);
        } catch (const std::exception& e) {
            log::Warning("built files " + ParkedPath(p).string() + ": " + e.what());
        }
        // A file that stays parked goes with the next deletion; nothing downloads it.
        if (ec) log::Warning("built files " + ParkedPath(p).string() + ": " + ec.message());
        fs::StepDone(kImageMoved);
    }
    parked_.clear();
    markChanged_ = false;
    fs::SyncDirectory(directory_);
}

void CabinetImageMove::PutBack() noexcept {
    for (const Parked& p : parked_) {
        std::error_code ec;
        fsys::rename(ParkedPath(p), p.own, ec);
        if (ec) log::Warning("built files " + ParkedPath(p).string() + ": " + ec.message());
    }
    parked_.clear();
    if (!std::exchange(markChanged_, false)) return;
    try {
        core::MarkBuildUnfinished(directory_, earlierMark_);
    } catch (const std::exception& e) {
        // A mark left wider than the files need only asks for a build before the next download.
        log::Warning(std::string("The mark of an unfinished DB Conversion could not be put back: ") +
                     e.what());
    }
}

}  // namespace qor::cabinet
