#include "platform/db/MemoryRelease.h"

#include <malloc.h>
#include <sqlite3.h>

#include <limits>

#include "platform/db/Errors.h"

namespace qor::db {

void ReleaseMemory(Session& session) {
    try {
        session.ReleaseIdleFiles();
    } catch (const ETableInUse&) {
        // A table still open keeps its file; the idle ones are detached all the same.
    }
    TrimMemory();
}

void TrimMemory() {
    sqlite3_release_memory(std::numeric_limits<int>::max());
    ::malloc_trim(0);
}

void ShareOneHeap() { ::mallopt(M_ARENA_MAX, 1); }

}  // namespace qor::db
