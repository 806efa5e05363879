#include "platform/db/MemoryRelease.h"

#include <link.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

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

namespace {

struct LoadedSegments {
    std::uintptr_t code = 0;
    bool found = false, isProgram = false;
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> unwritten, written;
};

int CollectSegmentsHolding(dl_phdr_info* info, std::size_t, void* data) {
    auto& object = *static_cast<LoadedSegments*>(data);
    bool holds = false;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        const std::uintptr_t from = info->dlpi_addr + ph.p_vaddr;
        holds = holds || (ph.p_type == PT_LOAD && object.code >= from && object.code < from + ph.p_memsz);
    }
    if (!holds) return 0;
    object.found = true;
    object.isProgram = !info->dlpi_name || !*info->dlpi_name;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        const std::uintptr_t from = info->dlpi_addr + ph.p_vaddr, to = from + ph.p_memsz;
        if (ph.p_type == PT_GNU_RELRO || (ph.p_type == PT_LOAD && (ph.p_flags & PF_W)))
            object.written.emplace_back(from, to);
        else if (ph.p_type == PT_LOAD)
            object.unwritten.emplace_back(from, to);
    }
    return 1;
}

}  // namespace

std::size_t DropUnwrittenPages(const void* code) {
    LoadedSegments object;
    object.code = reinterpret_cast<std::uintptr_t>(code);
    dl_iterate_phdr(&CollectSegmentsHolding, &object);
    if (!object.found || object.isProgram) return 0;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    std::size_t dropped = 0;
    for (auto [from, to] : object.unwritten) {
        // Whole pages only, and none that shares a byte with a written range: dropping a written page
        // would put the file's bytes back in place of what the loader wrote.
        std::uintptr_t start = (from + page - 1) / page * page, end = to / page * page;
        for (auto [writtenFrom, writtenTo] : object.written) {
            const std::uintptr_t wStart = writtenFrom / page * page;
            const std::uintptr_t wEnd = (writtenTo + page - 1) / page * page;
            if (wEnd <= start || wStart >= end) continue;
            if (wStart <= start)
                start = std::max(start, wEnd);
            else
                end = wStart;  // what lies past a written range inside this one stays: pages, never bytes
        }
        if (start >= end) continue;
        if (::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED) != 0)
            throw std::system_error(errno, std::generic_category(), "madvise");
        dropped += end - start;
    }
    return dropped;
}

}  // namespace qor::db
