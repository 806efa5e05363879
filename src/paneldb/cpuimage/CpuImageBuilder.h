// The builder of the CPU images of every cabinet (the run's Q-CPU item). Each cabinet's image is built by
// its directory and written aside; only when the last cabinet is built, checked against its CPU's memory
// and the run is still going are all images stamped with the one build time of the run ("hhnnss"), a
// 128 KiB image padded by four bytes, and the whole set put in place. A failure or a cancel anywhere on
// the way removes the images aside and every Cab<N>.bin of the project: an image is whole and of this
// run, or there is none.
//
// Until every section has its builder the Q-CPU builder is incomplete: the run lists the CPU item as not
// built and nothing is written.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "paneldb/cpuimage/CpuSections.h"
#include "paneldb/run/ItemBuilders.h"
#include "platform/db/Session.h"
#include "platform/db/Value.h"

namespace qor::core {
class T_UICommonData;
}

namespace qor::paneldb {

// An image of exactly this size gets four zero bytes appended after stamping.
inline constexpr std::uint64_t kPaddedImageSize = 0x20000;
inline constexpr const char* kInsufficientMemory = "Insufficient Q-CPU memory size";

// The user-interface data version of the project: the one that goes with cabinet 1's CPU code version,
// "01.00.00" when none does.
std::string GetCpuUIVersion(db::Session& session = db::Session::Default());

// The largest image the cabinet's CPU holds: DOV.DB "Param 1" of its CPU (slot 1) × 1024000 − 512000;
// raises kInsufficientMemory when `imageSize` is larger.
void CheckCpuMemory(int cabinet, std::uint64_t imageSize, db::Session& session = db::Session::Default());

class TCpuImageBuilder final : public IItemBuilder {
  public:
    using CommonDataFactory = std::function<std::unique_ptr<core::T_UICommonData>(
        const std::string& uiVersion, std::function<bool()> onProgress)>;
    struct Options {
        std::function<db::TimeStamp()> now{};  // the build date and the run's stamp; empty: now
        std::string programVersion{};          // empty: this build's
        CommonDataFactory makeCommonData{};    // empty: from the open project's settings
        db::Session* session = nullptr;
    };

    explicit TCpuImageBuilder(TCpuSectionSet sections);
    TCpuImageBuilder(TCpuSectionSet sections, Options options);

    std::string Incomplete() const override;
    void Build(TBuildCall& call) override;

  private:
    TCpuSectionSet sections_;
    Options options_;
};

}  // namespace qor::paneldb
