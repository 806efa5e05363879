// What a closed project or window leaves behind, given back to the system: the heap the program freed
// stays with the process (and counts in its resident set) until it is returned.
#pragma once

#include <cstddef>

#include "platform/db/Session.h"

namespace qor::db {

// Every idle table file of the session detached (with its page and statement caches; a file still in
// use stays attached), then SQLite's spare memory and the heap's free pages returned.
void ReleaseMemory(Session& session = Session::Default());
// The spare memory alone, every file left attached.
void TrimMemory();
// Called once before the program starts its threads: every thread allocates from the one heap. A heap of
// a thread's own keeps what the thread read (a comparison's rule rows, read ahead on reader threads)
// resident after it is freed, where TrimMemory cannot return it, so a Close would not give it back.
void ShareOneHeap();
// The pages of the shared library that holds `code` (any address of its code) that the process never
// wrote, its code and constants, taken out of the resident set; they come back from the library's file
// when it runs again. A page the loader wrote (relocations, even in a range it then made read-only) stays.
// The program's own file is left alone. Gives the bytes dropped; raises std::system_error when the system
// refuses.
std::size_t DropUnwrittenPages(const void* code);

}  // namespace qor::db
