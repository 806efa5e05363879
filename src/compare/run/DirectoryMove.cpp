// Counting, copying and deleting directory trees with exclude masks.
#include "compare/run/DirectoryMove.h"

#include <system_error>

#include "compare/engine/ErrorHandler.h"
#include "platform/fs/FsError.h"
#include "platform/fs/SafeRemove.h"
#include "platform/helper/AsciiText.h"
#include "platform/log/Log.h"
#include "workspace/CopyEngine.h"

namespace qor::compare {

namespace fsys = std::filesystem;

namespace {

// The entries of a directory, read before any of them changes; empty when it cannot be listed.
std::vector<fsys::directory_entry> Entries(const fsys::path& dir) {
    std::vector<fsys::directory_entry> out;
    std::error_code ec;
    // An error while stepping ends the loop, so a listing that breaks off midway gives the entries
    // read so far.
    for (fsys::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) out.push_back(*it);
    return out;
}

bool IsLink(const fsys::directory_entry& e) {
    std::error_code ec;
    return e.is_symlink(ec);
}

// is_directory by itself follows links, so the link test has to come first; without it the walks
// below would enter a directory that a link points at.
bool IsDirectory(const fsys::directory_entry& e) {
    std::error_code ec;
    return !IsLink(e) && e.is_directory(ec);
}

}  // namespace

// For "*.bak;;notes.txt" the loop stores "*.bak", passes over the empty part and stores
// "notes.txt", so the result is 2. Blanks around a part are kept and become part of the mask.
int TDirectoryMove::SetExcludeMasks(std::string_view masks) {
    masks_.clear();
    while (!masks.empty()) {
        const std::size_t semi = masks.find(';');
        const std::string_view part = masks.substr(0, semi);
        if (!part.empty()) masks_.emplace_back(part);
        if (semi == std::string_view::npos) break;
        masks.remove_prefix(semi + 1);
    }
    return static_cast<int>(masks_.size());
}

// Only two forms of mask work, and there is no general pattern matching. The extension starts at
// the last dot, so "*.db" excludes "a.old.DB" by comparing ".db" with ".DB". The mask "*.*" looks
// for the literal extension ".*" and so does not stand for all files.
bool TDirectoryMove::IsExcluded(std::string_view fileName) const {
    const std::size_t dot = fileName.rfind('.');
    const std::string_view extension =
        dot == std::string_view::npos ? std::string_view{} : fileName.substr(dot);
    for (const std::string& mask : masks_) {
        if (helper::EqualsNoCase(mask, fileName)) return true;
        if (mask.size() > 1 && mask[0] == '*' && !extension.empty()) {
            const std::string_view maskExtension = std::string_view(mask).substr(1);
            if (helper::EqualsNoCase(maskExtension, extension)) return true;
        }
    }
    return false;
}

// Passes over links and excluded files just as CopyDirectory does, so for a real directory and the
// same masks it gives the number of files that an uninterrupted copy will attempt.
int TDirectoryMove::CountFiles(const fsys::path& dir, bool recursive) const {
    int count = 0;
    for (const auto& e : Entries(dir)) {
        if (IsLink(e)) continue;
        if (IsDirectory(e)) {
            if (recursive) count += CountFiles(e.path(), true);
        } else if (!IsExcluded(e.path().filename().string())) {
            ++count;
        }
    }
    return count;
}

// Only an FsError becomes false; any other exception goes on to the caller.
bool TDirectoryMove::CopyOneFile(const fsys::path& source, const fsys::path& dest, const char* site) {
    try {
        workspace::ProjectCopyEngine::CopyOneFile(source, dest, site);
        return true;
    } catch (const fs::FsError& e) {
        log::Warning(std::string("compare: ") + e.what());
        return false;
    }
}

bool TDirectoryMove::CopyDirectory(const fsys::path& source, const fsys::path& dest, bool recursive,
                                   const char* site) {
    std::error_code ec;
    // A source that is itself a link is treated like a missing one: nothing is copied and the
    // answer is true.
    if (!fsys::is_directory(source, ec) || fsys::is_symlink(source, ec)) return true;
    bool result = true;
    for (const auto& e : Entries(source)) {
        if (!result) break;
        Pump();
        const fsys::path name = e.path().filename();
        if (IsLink(e)) continue;
        if (IsDirectory(e)) {
            if (recursive && !CopyDirectory(e.path(), dest / name, true, site)) result = false;
            continue;
        }
        if (IsExcluded(name.string())) continue;
        // An error from making the directory is not examined here; the copy into it then fails and
        // is reported.
        if (!fsys::is_directory(dest, ec)) fsys::create_directories(dest, ec);
        // A failed copy is reported but does not end the walk or change the result, so true does
        // not prove that every file arrived.
        if (!CopyOneFile(e.path(), dest / name, site))
            ReportError("TDirectoryMove.CopyDirectory", "Could not copy " + e.path().string(), false);
        // The event comes after the attempt, so the file for which it answers true has already
        // been handled; only the entries after it are left out.
        if (OnCopyFile && OnCopyFile(e.path())) result = false;
    }
    return result;
}

bool TDirectoryMove::DeleteDirectory(const fsys::path& dir, bool recursive) {
    if (DeleteBoundary.empty()) return false;
    try {
        // Both paths are normalised before they are compared, so "convert/../other" is judged as
        // "other" and cannot pass as something inside "convert".
        const fsys::path boundary = DeleteBoundary.lexically_normal();
        const fsys::path target = dir.lexically_normal();
        std::error_code ec;
        // symlink_status looks at the entry itself and not at a link's target. A directory that is
        // already gone counts as deleted.
        const fsys::file_status status = fsys::symlink_status(target, ec);
        if (!fsys::exists(status)) return true;
        // The boundary itself is emptied, never removed, and only when it is a real directory: through a
        // link it would empty whatever the link points at. Anything else must lie inside it.
        if (target == boundary) {
            if (!fsys::is_directory(status)) throw fs::FsError("not a directory of its own", target);
        } else {
            fs::CheckRemovable(target, fs::SafeRoots::Inside(boundary));
        }
        return DeleteInside(target, recursive);
    } catch (const std::exception& e) {
        ReportError("TDirectoryMove.DeleteDirectory", e, false);
        return false;
    }
}

// Works from the bottom up, since a directory can be removed only once it is empty. Without
// `recursive`, subdirectories are left alone, and one that remains makes the final removal fail,
// so the result is false.
bool TDirectoryMove::DeleteInside(const fsys::path& dir, bool recursive) {
    const fs::SafeRoots roots = fs::SafeRoots::Inside(DeleteBoundary.lexically_normal());
    bool result = true;
    for (const auto& e : Entries(dir)) {
        if (!result) break;
        Pump();
        const fsys::path path = e.path();
        if (IsDirectory(e)) {
            if (recursive && !DeleteInside(path, true)) result = false;
            continue;
        }
        // Masks protect files but not links: a link whose name matches is still removed. An
        // excluded file stays and thereby keeps its directory from being removed.
        if (!IsLink(e) && IsExcluded(path.filename().string())) continue;
        bool deleted = false;
        try {
            std::error_code ec;
            // A read-only file goes like any other; a link goes as a link, its target untouched.
            if (!IsLink(e)) fsys::permissions(path, fsys::perms::owner_write, fsys::perm_options::add, ec);
            deleted = fs::RemoveFile(path, roots);
        } catch (const std::exception& ex) {
            ReportError("TDirectoryMove.DeleteDirectory", ex.what(), false);
        }
        // Unlike in CopyDirectory, one failure ends the walk. The event below is still told of the
        // file.
        if (!deleted) result = false;
        if (OnDeleteFile && OnDeleteFile(path)) result = false;
    }
    if (!result) return false;
    std::error_code ec;
    // The boundary stays in place, so success for it means that nothing is left inside.
    if (dir.lexically_normal() == DeleteBoundary.lexically_normal()) return fsys::is_empty(dir, ec) && !ec;
    try {
        fs::CheckRemovable(dir, roots);
    } catch (const std::exception& ex) {
        ReportError("TDirectoryMove.DeleteDirectory", ex.what(), false);
        return false;
    }
    // This removes an empty directory only, so a file left behind by a mask gives false and its
    // content is not touched.
    return fsys::remove(dir, ec) && !ec;
}

}  // namespace qor::compare
