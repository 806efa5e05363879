// Whether the panel databases in a project directory are all of one build.
//
// A build replaces the databases of the modules of its list one module after another, and the CPU images
// of every cabinet as one set. One that stops half way (a builder's error, a damaged table, a full disk,
// images that cannot be put in place, the user's Cancel, the program killed) leaves the databases it
// replaced beside those of an earlier build, and the two do not fit together: new loop tables with the old
// CPU image would reach the panel as one set. So a build marks the directory, naming every module it is
// about to replace, before it replaces the first, and takes off the mark what it replaced once it has run
// to its end; what a stopped build did not replace stays named until a build that runs to its end replaces
// it, and downloads and exports refuse while the mark is there. The mark is a file, so it goes wherever the
// directory is copied (a saved version keeps it too), as a stopped compile's mark does.
#pragma once

#include <compare>
#include <filesystem>
#include <set>
#include <string_view>

namespace qor::core {

inline constexpr std::string_view kBuildUnderWayFile = "DBBUILD.RUN";

// What a download or an export of the databases says while the mark is there.
inline constexpr std::string_view kBuildUnfinishedMessage =
    "The last DB Conversion of this project failed or was cancelled, so its databases are not all of one "
    "build.\r\nA DB Conversion must run to its end before databases are downloaded or exported.";

// A module whose databases a build replaces, by its place; cabinet 0 stands for the CPU images of every
// cabinet.
struct BuildPart {
    int cabinet = 0;
    int slot = 0;
    auto operator<=>(const BuildPart&) const = default;
};
inline constexpr BuildPart kCpuImagesPart{0, 0};

// False while a build's mark is in the directory.
bool PanelBuildWhole(const std::filesystem::path& directory);
// What the directory's mark names as not replaced yet: none without a mark. A line that cannot be read
// stands for the CPU images, which every whole build of all databases makes.
std::set<BuildPart> UnfinishedBuildParts(const std::filesystem::path& directory);
// Writes the mark naming `parts` (flushed to the disk before it returns), or removes it when `parts` is
// empty. Throws fs::FsError when the mark cannot be written.
void MarkBuildUnfinished(const std::filesystem::path& directory, const std::set<BuildPart>& parts);

}  // namespace qor::core
