// Moving the built cabinet images and module databases along with a cabinet deletion.
#include "cabinet/CabinetImages.h"

#include <sys/stat.h>

#include <cctype>
#include <optional>
#include <string>
#include <system_error>

#include "cabinet/CabinetInternal.h"
#include "core/ModuleTypes.h"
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

std::string ModuleFolderName(const ModuleFolder& f) {
    const std::string place =
        core::moduletype::ZeroPadded(f.cabinet, 2) + core::moduletype::ZeroPadded(f.slot, 2);
    return f.kind == 'L' ? "L" + place + "1" : "S" + place;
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
            ModuleFolder lower = *folder;
            --lower.cabinet;
            found.push_back({folder->cabinet, entry.path(), ModuleFolderName(lower), true});
        }
    }
    for (int cabinet = deleted_; cabinet <= kHighestCabinet; ++cabinet) {
        const fsys::path image = fs::ResolveNoCase(directory_, ImageName(cabinet));
        if (IsPlainFile(image)) found.push_back({cabinet, image, ImageName(cabinet - 1), false});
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
            if (p.cabinet != deleted_)
                fsys::rename(ParkedPath(p), directory_ / p.renumbered, ec);
            else if (p.folder)
                fs::RemoveTree(ParkedPath(p), fs::SafeRoots::Inside(directory_));
            else
                fsys::remove(ParkedPath(p), ec);
        } catch (const std::exception& e) {
            log::Warning("built files " + ParkedPath(p).string() + ": " + e.what());
        }
        // A file that stays parked is only missing: the build writes it again.
        if (ec) log::Warning("built files " + ParkedPath(p).string() + ": " + ec.message());
        fs::StepDone(kImageMoved);
    }
    parked_.clear();
    fs::SyncDirectory(directory_);
}

void CabinetImageMove::PutBack() noexcept {
    for (const Parked& p : parked_) {
        std::error_code ec;
        fsys::rename(ParkedPath(p), p.own, ec);
        if (ec) log::Warning("built files " + ParkedPath(p).string() + ": " + ec.message());
    }
    parked_.clear();
}

}  // namespace qor::cabinet
