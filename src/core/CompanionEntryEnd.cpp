// What a companion library's entry lets go of before it returns.
#include "core/CompanionEntryEnd.h"

#include <exception>

#include "platform/db/MemoryRelease.h"
#include "platform/db/Session.h"
#include "platform/log/Log.h"

namespace qor::core {

CompanionEntryEnd::~CompanionEntryEnd() {
    try {
        db::ReleaseMemory(db::Session::Default());
    } catch (const std::exception& e) {
        // The run's own outcome stands; what stays attached goes when the program ends.
        log::Warning(entry_ + ": the tables' files and memory were not released: " + e.what());
    }
}

}  // namespace qor::core
