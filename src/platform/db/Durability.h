// The durability choices of table files.
#pragma once

#include <filesystem>
#include <optional>

namespace qor::db {

// How the commits to a table file reach the disk. The choice is the process's, by file or by directory
// (the files in it and below it; the nearest choice wins), and holds for every connection that opens or
// writes a file there: the session's, a DatabaseFile's, the file-level operations'. A file attached
// before the choice changed follows it from its next write; one inside a transaction then (SQLite allows
// no change there) from its connection's next transaction.
//
// A commit that is not flushed still survives the process dying (the system holds what was written), and
// SQLite's journal still makes it all-or-nothing then; only a power cut or a system crash can lose it or
// leave the file damaged. So a file is given anything but Full only where such a loss costs nothing.
enum class Durability {
    // Every commit is on the disk when it returns. The default, everywhere nothing else was chosen.
    Full,
    // Commits are not flushed; FlushFiles() puts everything written on the disk at once, at the end of
    // a stretch of work that a power cut in its middle would have to repeat anyway from a copy or source
    // kept elsewhere (a conversion step on the work directory).
    Deferred,
    // Never flushed: files rebuilt from elsewhere each time they are needed (the scratch tables of
    // TAV_TEMP), whose loss loses nothing.
    Scratch,
};

// Chooses the durability of a file or of the files below a directory; Full takes an earlier choice back.
void SetDurability(const std::filesystem::path& fileOrDirectory, Durability mode);
// The durability a file gets.
Durability DurabilityOf(const std::filesystem::path& file);
// Flushes a file, or every file below a directory, and the directories that hold them, to the disk:
// after it returns, a power cut keeps what was written. A file that a connection of this process has
// open is flushed through that connection's own descriptor (closing another would drop its locks).
// Raises EDatabaseError when a flush fails.
void FlushFiles(const std::filesystem::path& fileOrDirectory);

// A durability choice for the length of a scope; the choice before it comes back at its end.
class DurabilityScope {
  public:
    DurabilityScope(const std::filesystem::path& fileOrDirectory, Durability mode);
    ~DurabilityScope();
    DurabilityScope(const DurabilityScope&) = delete;
    DurabilityScope& operator=(const DurabilityScope&) = delete;

  private:
    std::filesystem::path where_;
    std::optional<Durability> before_;
};

}  // namespace qor::db
