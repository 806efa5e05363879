// The mark of a rule compile under way.
#include "core/RuleCompileOutput.h"

#include <system_error>

#include "platform/fs/AtomicWrite.h"
#include "platform/fs/FileNames.h"
#include "platform/fs/FileOps.h"

namespace qor::core {

namespace fsys = std::filesystem;

void MarkRuleCompileStarted(const fsys::path& directory) {
    fs::WriteTextFileAtomic(
        directory / kCompileUnderWayFile,
        "A rule compile has not finished here: compile the rules again before building.\r\n");
}

void MarkRuleCompileFinished(const fsys::path& directory) {
    std::error_code ec;
    if (fsys::remove(fs::ResolveNoCase(directory, kCompileUnderWayFile), ec)) fs::SyncDirectory(directory);
}

bool RuleCompileOutputWhole(const fsys::path& directory) {
    std::error_code ec;
    return !fsys::exists(fs::ResolveNoCase(directory, kCompileUnderWayFile), ec);
}

}  // namespace qor::core
