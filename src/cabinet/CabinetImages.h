// The built files of the cabinets when a cabinet is deleted: the images (Cab<n>.bin in the work directory)
// and the folders of their modules' databases (L<cc><ss>1 and S<cc><ss>, core/ModuleFiles.h).
//
// Deleting cabinet n renumbers every cabinet above it, and their built files must follow, or one could be
// sent to the cabinet that took another's number; the deleted cabinet's files go with it, or they would be
// sent to the cabinet that takes its number. Renamed one at a time after the tables commit, a crash in
// between would leave some renamed and some not. So before the commit every file from n up is parked under
// a name that nothing downloads ("Cab5.bin.moving", "L05041.moving"); once the tables have committed, each
// parked file takes its new number and the deleted cabinet's go. Whenever the process stops, every file
// that carries a cabinet's number fits the tables as they are then; a parked one is simply built again.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qor::cabinet {

// Steps of the move, reported through fs::StepDone (a test stops the process at each).
inline constexpr std::string_view kImageParked = "cabinet image parked";
inline constexpr std::string_view kImageMoved = "cabinet image moved";

class CabinetImageMove {
  public:
    CabinetImageMove(std::filesystem::path directory, int deletedCabinet);

    // Before the commit: the built files of the deleted cabinet and of every cabinet above it are parked
    // (and the parking flushed). Files parked by an earlier, interrupted deletion are removed first: nothing
    // tells which numbering they belong to. On failure the files parked so far go back.
    void Park();
    // After the commit: each parked file takes the number its cabinet has now; the deleted one's go.
    void Finish();
    // The commit failed: the parked files go back to their names.
    void PutBack() noexcept;

  private:
    struct Parked {
        int cabinet = 0;
        std::filesystem::path own;  // its name before the move
        std::string renumbered;     // its name once its cabinet is one lower
        bool folder = false;
    };
    std::filesystem::path ParkedPath(const Parked& p) const;

    std::filesystem::path directory_;
    int deleted_;
    std::vector<Parked> parked_;
};

}  // namespace qor::cabinet
