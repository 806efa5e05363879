// Where the cabinets' CPU images live and the facts of a cabinet that decide how its image is built: the
// file Cab<N>.bin in the WORK folder of the installation the alias TAV points at (N in decimal without
// leading zeros; an existing file of another letter case is the same image), the number of cabinets,
// and the CPU database version of each.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Session.h"
#include "platform/fs/AtomicWrite.h"

namespace qor::paneldb {

// "Cab3.bin".
std::string CabinetImageName(int cabinet);
// The image of the cabinet, found without regard to case; the spelling above when there is none.
std::filesystem::path CabinetImagePath(int cabinet, db::Session& session = db::Session::Default());
// The rows of CABINET.DB (cabinets are numbered 1 to this); 0 without the table.
int CabinetCount(db::Session& session = db::Session::Default());

// A run's images go in place as one set, also across a kill of the program: each is first written and
// flushed under its name with ".set" appended, then the mark CABIMAGES.SET naming them all is written,
// then each takes its own name and the mark goes. Whoever finds the mark (the next build) finishes the
// renames; staged images without a mark were never a whole set and are removed, the images in place
// staying as they were. The steps, reported through fs::StepDone (a test stops the process at each):
inline constexpr std::string_view kImageStaged = "cpu image staged";
inline constexpr std::string_view kImageSetMarked = "cpu image set marked";
inline constexpr std::string_view kImagePlaced = "cpu image placed";
inline constexpr std::string_view kImageSetDone = "cpu image set done";
inline constexpr std::string_view kImageSetMark = "CABIMAGES.SET";

// Puts the images (written aside, targeted at their Cab<N>.bin) in place as one set. Throws on failure,
// the images in place being those of the previous set: before the mark every image of the set is removed
// again; after it (a rename that failed) the images placed so far make way for the previous ones, kept
// under a second name until the set is whole. Only when that too fails does the mark stay, and with it
// the readers' refusal (UnfinishedImageSetMessage). A kill after the mark is finished by the next
// FinishImageSet.
void PutImageSetInPlace(std::vector<std::unique_ptr<fs::AtomicFile>>& images);
// Completes or removes a set an earlier run left half way in `directory`.
void FinishImageSet(const std::filesystem::path& directory);

// What every reader of the images (a download, a save) tells when the set's mark lies in `directory`:
// the images there may be of two builds. "" when there is no mark.
inline constexpr std::string_view kUnfinishedImageSetMessage =
    "The Q-CPU images in the work folder are not a whole set: a build of the Q-CPU databases did not "
    "finish putting them in place. Build the Q-CPU databases again.";
std::string UnfinishedImageSetMessage(const std::filesystem::path& directory);

// The cabinet's CPU database version: the "Recommended" rank of its Q-CPU code version when the builder
// knows it (core::kFirstCpuRank .. core::kLastCpuRank, 0x7E01 .. 0x8313), else its "Compatible with" rank; -1
// when neither is known. Says nothing to the user (the build tells once, core::GetCpuCodeVersionNumber).
std::int32_t QuietCpuDbVersion(int cabinet);

}  // namespace qor::paneldb
