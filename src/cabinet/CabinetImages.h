// The built images of the cabinets (Cab<n>.bin in the work directory) when a cabinet is deleted.
//
// Deleting cabinet n renumbers every cabinet above it, and their images must follow, or one could be sent
// to the cabinet that took another's number. Renamed one at a time after the tables commit, a crash in
// between would leave some renamed and some not. So before the commit every image from n up is parked
// under a name that nothing downloads ("Cab5.bin.moving"); once the tables have committed, each parked
// image takes its new number and the deleted cabinet's goes. Whenever the process stops, every image that
// carries a cabinet's number fits the tables as they are then; a parked one is simply built again.
#pragma once

#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

namespace qor::cabinet {

// Steps of the move, reported through fs::StepDone (a test stops the process at each).
inline constexpr std::string_view kImageParked = "cabinet image parked";
inline constexpr std::string_view kImageMoved = "cabinet image moved";

class CabinetImageMove {
  public:
    CabinetImageMove(std::filesystem::path directory, int deletedCabinet);

    // Before the commit: the images of the deleted cabinet and of every cabinet above it are parked
    // (and the parking flushed). Images parked by an earlier, interrupted deletion are removed first:
    // nothing tells which numbering they belong to. On failure the images parked so far go back.
    void Park();
    // After the commit: each parked image takes the number its cabinet has now; the deleted one's goes.
    void Finish();
    // The commit failed: the parked images go back to their names.
    void PutBack() noexcept;

  private:
    std::filesystem::path Parked(int cabinet) const;

    std::filesystem::path directory_;
    int deleted_;
    std::vector<std::pair<int, std::filesystem::path>> parked_;  // cabinet, the image's own name
};

}  // namespace qor::cabinet
