// Emptying the work folder without holding the window.
//
// A database build leaves thousands of files in WORK; removing them one by one waits on the disk for
// seconds. WORK is instead moved whole into a folder of the program's own beside it (one rename, instant
// on one file system), made again empty at once, and the folder moved aside is removed by a thread of
// its own. The same thread removes the copy of a stored version that a save has replaced, once the new
// copy is in its place: nothing else of a stored version ever goes this way.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/fs/SafeRemove.h"

namespace qor::workspace {

class WorkFolderDisposal {
  public:
    WorkFolderDisposal() = default;
    // A removal under way is left where it stands; the next start finishes it.
    ~WorkFolderDisposal();
    WorkFolderDisposal(const WorkFolderDisposal&) = delete;
    WorkFolderDisposal& operator=(const WorkFolderDisposal&) = delete;

    // Leaves `work` an empty directory (made when missing). Where it cannot be moved aside it is emptied
    // in place, as slowly as the disk makes it. False when something is left in it: nothing may then be
    // copied into it, or the next project would be mixed with what remained of the last.
    bool Empty(const std::filesystem::path& work, const fs::SafeRoots& roots);

    // Removes in the background the folders an earlier run moved aside and did not finish removing.
    void RemoveLeftovers(const std::filesystem::path& work, const fs::SafeRoots& roots);
    // Removes in the background a folder fs::MoveAsideForRemoval returned; one already being removed is
    // not taken twice.
    void Take(std::filesystem::path movedAside, const fs::SafeRoots& roots);

    // True once every folder handed over has been removed (or given up with a warning); false when
    // `deadline` came first.
    bool WaitIdle(std::chrono::steady_clock::time_point deadline);

    // How far the removal under way has come: the entries removed and the entries found, counted over
    // the folders handed over since it was last idle.
    struct Progress {
        std::size_t removed = 0;
        std::size_t found = 0;
    };
    Progress Reached();

  private:
    struct Job {
        std::filesystem::path folder;
        fs::SafeRoots roots;
    };
    void Hand(Job job);
    void Run();
    void Remove(const Job& job);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    bool busy_ = false;
    std::filesystem::path removing_;  // the folder of the job under way
    Progress reached_;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace qor::workspace
