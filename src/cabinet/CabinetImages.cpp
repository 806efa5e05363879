// Moving the built cabinet images along with a cabinet deletion.
#include "cabinet/CabinetImages.h"

#include <sys/stat.h>

#include <string>
#include <system_error>

#include "cabinet/CabinetInternal.h"
#include "platform/fs/FileNames.h"
#include "platform/fs/FileOps.h"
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

}  // namespace

CabinetImageMove::CabinetImageMove(fsys::path directory, int deletedCabinet)
    : directory_(std::move(directory)), deleted_(deletedCabinet) {}

fsys::path CabinetImageMove::Parked(int cabinet) const {
    return directory_ / (ImageName(cabinet) + std::string(kParkedSuffix));
}

void CabinetImageMove::Park() {
    std::error_code ec;
    for (const auto& entry : fsys::directory_iterator(directory_, ec)) {
        const std::string name = entry.path().filename().string();
        if (helper::StartsWithNoCase(name, "CAB") && name.ends_with(kParkedSuffix) &&
            IsPlainFile(entry.path()))
            fsys::remove(entry.path(), ec);
    }
    try {
        for (int cabinet = deleted_; cabinet <= kHighestCabinet; ++cabinet) {
            const fsys::path image = fs::ResolveNoCase(directory_, ImageName(cabinet));
            if (!IsPlainFile(image)) continue;
            fsys::rename(image, Parked(cabinet));
            parked_.emplace_back(cabinet, image);
            fs::StepDone(kImageParked);
        }
    } catch (...) {
        PutBack();
        throw;
    }
    // On the disk before the tables commit: a parking lost to a power cut would leave old images under
    // the numbers of the new tables.
    fs::SyncDirectory(directory_);
}

void CabinetImageMove::Finish() {
    for (const auto& [cabinet, image] : parked_) {
        std::error_code ec;
        if (cabinet == deleted_)
            fsys::remove(Parked(cabinet), ec);
        else
            fsys::rename(Parked(cabinet), directory_ / ImageName(cabinet - 1), ec);
        // An image that stays parked is only missing: the build writes it again.
        if (ec) log::Warning("cabinet image " + Parked(cabinet).string() + ": " + ec.message());
        fs::StepDone(kImageMoved);
    }
    parked_.clear();
    fs::SyncDirectory(directory_);
}

void CabinetImageMove::PutBack() noexcept {
    for (const auto& [cabinet, image] : parked_) {
        std::error_code ec;
        fsys::rename(Parked(cabinet), image, ec);
        if (ec) log::Warning("cabinet image " + Parked(cabinet).string() + ": " + ec.message());
    }
    parked_.clear();
}

}  // namespace qor::cabinet
