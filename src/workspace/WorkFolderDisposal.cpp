/*
 * Deletes folders on one background thread, so that the caller need not wait for the deletion.
 * Empty, RemoveLeftovers and Take queue their jobs through Hand, which starts the thread with the
 * first job; Run takes the jobs in order and Remove deletes one. The queue, the busy flag, the
 * counts and the stop flag are shared under one mutex, and one condition variable wakes both the
 * worker and whoever waits for it to be idle.
 */
#include "workspace/WorkFolderDisposal.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/InstallationFiles.h"
#include "platform/fs/FileOps.h"
#include "platform/fs/FsError.h"
#include "platform/log/Log.h"

namespace qor::workspace {

namespace fsys = std::filesystem;

// The thread uses the members, so it must be joined before they go. Jobs still queued are dropped.
WorkFolderDisposal::~WorkFolderDisposal() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
}

bool WorkFolderDisposal::Empty(const fsys::path& work, const fs::SafeRoots& roots) {
    std::error_code ec;
    // The status of the path itself is asked, so a link to a directory is not moved aside but
    // falls through to the removal in place.
    if (fsys::is_directory(fsys::symlink_status(work, ec))) {
        try {
            // Refused before anything moves when the folder lies outside what the caller may delete.
            fs::CheckRemovable(work, roots);
            fsys::path aside = fs::MoveAsideForRemoval(work);
            fs::EnsureDirectory(work);
            Hand({std::move(aside), roots});
            return true;
        } catch (const fs::FsError& e) {
            log::Info(std::string("The work folder is emptied in place: ") + e.what());
        }
        if (fsys::exists(fsys::symlink_status(work, ec)) && !core::DeleteDirectoryTree(work, roots))
            log::Warning("The work directory could not be removed completely");
    }
    fs::EnsureDirectory(work);
    const bool empty = fsys::is_empty(work, ec);
    return empty && !ec;
}

void WorkFolderDisposal::RemoveLeftovers(const fsys::path& work, const fs::SafeRoots& roots) {
    for (fsys::path& folder : fs::FoldersMovedAside(work)) Hand({std::move(folder), roots});
}

void WorkFolderDisposal::Take(fsys::path movedAside, const fs::SafeRoots& roots) {
    Hand({std::move(movedAside), roots});
}

bool WorkFolderDisposal::WaitIdle(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    // Run takes a job out of the queue before deleting it, so an empty queue alone does not mean
    // that the work is done.
    return changed_.wait_until(lock, deadline, [this] { return jobs_.empty() && !busy_; });
}

WorkFolderDisposal::Progress WorkFolderDisposal::Reached() {
    std::lock_guard lock(mutex_);
    return reached_;
}

void WorkFolderDisposal::Hand(Job job) {
    {
        std::lock_guard lock(mutex_);
        if ((busy_ && removing_ == job.folder) ||
            std::any_of(jobs_.begin(), jobs_.end(), [&](const Job& j) { return j.folder == job.folder; }))
            return;
        // The counts restart only from idle: 300 entries found and 200 more from a folder handed
        // over meanwhile give 500.
        if (jobs_.empty() && !busy_) reached_ = {};
        jobs_.push_back(std::move(job));
        if (!worker_.joinable()) worker_ = std::thread([this] { Run(); });
    }
    changed_.notify_all();
}

void WorkFolderDisposal::Run() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
        removing_ = job.folder;
        // Remove locks the mutex itself, so holding it here would deadlock.
        lock.unlock();
        Remove(job);
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

void WorkFolderDisposal::Remove(const Job& job) {
    // Entry by entry, so that an exit stops between two of them instead of waiting for the whole folder.
    std::vector<fsys::path> entries;
    std::error_code ec;
    // Lists the entries two levels down. Anything else directly in the folder goes with the final
    // RemoveTree.
    for (const auto& inside : fsys::directory_iterator(job.folder, ec))
        for (const auto& entry : fsys::directory_iterator(inside.path(), ec)) entries.push_back(entry.path());
    {
        std::lock_guard lock(mutex_);
        reached_.found += entries.size();
    }
    try {
        for (const fsys::path& entry : entries) {
            {
                std::lock_guard lock(mutex_);
                if (stopping_) return;
            }
            fs::RemoveTree(entry, job.roots);
            std::lock_guard lock(mutex_);
            ++reached_.removed;
        }
        fs::RemoveTree(job.folder, job.roots);
    } catch (const fs::FsError& e) {
        // Only a copy no longer needed is concerned; the next start tries again.
        log::Warning(std::string("A folder moved aside was not removed: ") + e.what());
    }
}

}  // namespace qor::workspace
