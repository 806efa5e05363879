// What a closed project or window leaves behind, given back to the system: the heap the program freed
// stays with the process (and counts in its resident set) until it is returned.
#pragma once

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

}  // namespace qor::db
