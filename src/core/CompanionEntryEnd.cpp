// What a companion library's entry lets go of before it returns.
#include "core/CompanionEntryEnd.h"

#include <exception>

#include "platform/db/MemoryRelease.h"
#include "platform/db/Session.h"
#include "platform/log/Log.h"

namespace qor::core {

namespace {

// Where this copy of the routine lies: the companion library's own code, not the program's.
void MarkOfOwnObject() {}

}  // namespace

CompanionEntryEnd::~CompanionEntryEnd() {
    try {
        db::ReleaseMemory(db::Session::Default());
    } catch (const std::exception& e) {
        // The run's own outcome stands; what stays attached goes when the program ends.
        log::Warning(entry_ + ": the tables' files and memory were not released: " + e.what());
    }
    // The program keeps a companion loaded until it ends (unloading one left objects of it in the
    // application), so the code its window ran would stay counted against the program between two runs,
    // megabytes that unloading gave back.
    try {
        db::DropUnwrittenPages(reinterpret_cast<const void*>(&MarkOfOwnObject));
    } catch (const std::exception& e) {
        log::Warning(entry_ + ": the library's code stays resident: " + e.what());
    }
}

}  // namespace qor::core
