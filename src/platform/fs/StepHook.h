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

// The steps of ReplaceDirectory, in the order they happen when the target already exists.
inline constexpr std::array<std::string_view, 7> kReplaceDirectorySteps = {
    "staging flushed",         // every file of the new copy is on disk
    "marked ready",            // the staging directory is renamed "<target>.ready"
    "ready flushed",           // ... and that rename is on disk
    "old moved aside",         // the target is renamed "<target>.old": the target name is absent
    "new moved in",            // "<target>.ready" is renamed to the target
    "swap flushed",            // both renames are on disk
    "old removed",             // "<target>.old" is gone
};

// Recovery of an interrupted swap has looked and found something to put right (nothing is changed yet).
// An observer that throws FsError here stands for a recovery that fails (a directory without write
// permission, a failing disk), which a test running as root could not bring about otherwise.
inline constexpr std::string_view kSwapTracesFound = "swap traces found";

}  // namespace qor::fs
