// What a companion library's entry lets go of before it returns to the program that loaded it.
#pragma once

#include <string>

namespace qor::core {

// Made first in an entry of a companion library: when the entry returns (or throws), every idle table
// file of the library's own tables session is detached, with its locks, page caches and memory maps, and
// the spare memory given back. The program keeps the library loaded until it ends, so nothing of a project
// may stay held by the library between two runs of its windows: the program or another project may
// replace those files meanwhile. `entry` names the entry in the log when the release fails.
class CompanionEntryEnd {
  public:
    explicit CompanionEntryEnd(std::string entry) : entry_(std::move(entry)) {}
    ~CompanionEntryEnd();
    CompanionEntryEnd(const CompanionEntryEnd&) = delete;
    CompanionEntryEnd& operator=(const CompanionEntryEnd&) = delete;

  private:
    std::string entry_;
};

}  // namespace qor::core
