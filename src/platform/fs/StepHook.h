// Named steps of the file layer's multi-step changes, where a test can stop the program as a crash would.
//
// A kill can come between any two system calls; the steps named here are the ones after which the disk
// holds a different state (a rename done, a flush done). A test installs an observer, lets a forked
// child stop itself at one step, and checks that what the parent then finds is whole.
#pragma once

#include <array>
#include <functional>
#include <string_view>

namespace qor::fs {

using StepObserver = std::function<void(std::string_view step)>;

// Installs `observer` for the whole process and returns the one it replaces (tests only; the program
// never installs one, and then a step costs one test of an empty function).
StepObserver SetStepObserver(StepObserver observer);

// Tells the observer, if any, that `step` has just been done.
void StepDone(std::string_view step);

// The steps of ReplaceDirectory, in the order they happen when the target already exists:
//   kStagingFlushed  every file of the new copy is on disk
//   kMarkedReady     the staging directory is renamed "<target>.ready" (the mark that it is complete)
//   kReadyFlushed    ... and that rename is on disk
//   kOldMovedAside   the target is renamed "<target>.old": the target name is absent
//   kNewMovedIn      "<target>.ready" is renamed to the target
//   kSwapFlushed     both renames are on disk
//   kOldRemoved      "<target>.old" is gone
inline constexpr std::string_view kStagingFlushed = "staging flushed";
inline constexpr std::string_view kMarkedReady = "marked ready";
inline constexpr std::string_view kReadyFlushed = "ready flushed";
inline constexpr std::string_view kOldMovedAside = "old moved aside";
inline constexpr std::string_view kNewMovedIn = "new moved in";
inline constexpr std::string_view kSwapFlushed = "swap flushed";
inline constexpr std::string_view kOldRemoved = "old removed";
inline constexpr std::array<std::string_view, 7> kReplaceDirectorySteps = {
    kStagingFlushed, kMarkedReady, kReadyFlushed, kOldMovedAside, kNewMovedIn, kSwapFlushed, kOldRemoved};

// Recovery of an interrupted swap has looked and found something to put right (nothing is changed yet).
// An observer that throws FsError here stands for a recovery that fails (a directory without write
// permission, a failing disk), which a test running as root could not bring about otherwise.
inline constexpr std::string_view kSwapTracesFound = "swap traces found";

// A recursive removal has removed one entry (a file, a link or an emptied directory). An observer that
// holds here slows every removal down as a slow disk would.
inline constexpr std::string_view kEntryRemoved = "entry removed";

// CopySteadily has read a file through and not yet looked whether it changed meanwhile. An observer that
// changes the file here stands for a writer that the copy could not keep out.
inline constexpr std::string_view kFileCopied = "file copied";

// MoveAsideForRemoval has made the folder beside the directory and is about to move the directory into
// it. An observer that throws FsError here stands for a rename the file system refuses.
inline constexpr std::string_view kAsideFolderMade = "aside folder made";

}  // namespace qor::fs
