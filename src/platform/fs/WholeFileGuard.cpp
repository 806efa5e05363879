// The process-wide check on what the file layer writes whole.
#include "platform/fs/WholeFileGuard.h"

#include <atomic>
#include <cerrno>

#include "platform/fs/FsError.h"

namespace qor::fs {

namespace {

// A plain pointer, set during the static initialisation of the layer that installs it and read by every
// write after: no order of initialisation can find it half made.
std::atomic<WholeFileGuard> installed{nullptr};

}  // namespace

WholeFileGuard SetWholeFileGuard(WholeFileGuard guard) { return installed.exchange(guard); }

void HoldWholeFileWrite(const std::filesystem::path& target, const char* site) {
    const WholeFileGuard guard = installed.load();
    if (!guard) return;
    if (std::optional<std::string> why = guard(target, site)) throw FsError(*why, target, EACCES);
}

}  // namespace qor::fs
