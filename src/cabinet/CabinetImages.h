// The built files of the cabinets when a cabinet is deleted: the images (Cab<n>.bin in the work directory)
// and the folders of their modules' databases (L<cc><ss>1 and S<cc><ss>, core/ModuleFiles.h).
//
// Deleting cabinet n renumbers every cabinet above it. Their built files hold their old numbers inside (a
// module's card-info table names its cabinet, a CPU image its own cabinet and those of its network), so
// renamed to the new numbers they would send the old cabinet 3's image and tables to what is now cabinet 2.
// So the files of the deleted cabinet and of every cabinet above it go, and the renumbered cabinets are left
// unbuilt, named in the mark of an unfinished build (core/PanelBuildOutput.h) that every download and the
// gateway export obey until a build has made them for their new numbers.
//
// Removed one at a time after the tables commit, a crash in between would leave some old files under the
// new numbers. So before the commit the mark is written and every file from n up is parked under a name that
// nothing downloads ("Cab5.bin.moving", "L05041.moving"); once the tables have committed, the parked files
// go. Whenever the process stops, every file that carries a cabinet's number fits the tables as they are
// then, and the mark names what the new numbering left unbuilt.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/PanelBuildOutput.h"

namespace qor::cabinet {

// Steps of the move, reported through fs::StepDone (a test stops the process at each).
inline constexpr std::string_view kImageParked = "cabinet image parked";
inline constexpr std::string_view kImageMoved = "cabinet image moved";

class CabinetImageMove {
  public:
    CabinetImageMove(std::filesystem::path directory, int deletedCabinet);

    // Before the commit: the mark names the renumbered cabinets' modules and the CPU images as unbuilt
    // (the parts an earlier mark named follow their cabinets), then the built files of the deleted cabinet
    // and of every cabinet above it are parked (and the parking flushed). Files parked by an earlier,
    // interrupted deletion are removed first: nothing tells which numbering they belong to. On failure the
    // files parked so far go back and the mark is as it was.
    void Park();
    // After the commit: the parked files go.
    void Finish();
    // The commit failed: the parked files go back to their names and the mark is as it was.
    void PutBack() noexcept;

  private:
    struct Parked {
        int cabinet = 0;
        int slot = 0;               // a module's folder's; 0 for an image
        std::filesystem::path own;  // its name before the move
        bool folder = false;
    };
    std::filesystem::path ParkedPath(const Parked& p) const;

    std::filesystem::path directory_;
    int deleted_;
    std::vector<Parked> parked_;
    std::set<core::BuildPart> earlierMark_;
    bool markChanged_ = false;
};

}  // namespace qor::cabinet
