// A compare library that records its call.
#include <fstream>
#include <string>

#include "core/CompanionLibraries.h"

extern "C" bool Compare(const qor::core::CompareRoot* root) {
    static_assert(std::is_same_v<decltype(&Compare), qor::core::CompareProc>);
    const std::string directory = qor::core::CompareRootText(root);
    std::ofstream(directory + "/compare-called.txt") << directory;
    return true;
}
