// A compare library that records its call, and saves a report into the work folder when the test has
// left "save-report.txt" in the installation.
#include <filesystem>
#include <fstream>
#include <string>

#include "core/CompanionLibraries.h"

extern "C" bool Compare(const qor::core::CompareRoot* root) {
    static_assert(std::is_same_v<decltype(&Compare), qor::core::CompareProc>);
    const std::string directory = qor::core::CompareRootText(root);
    std::ofstream(directory + "/compare-called.txt") << directory;
    if (std::filesystem::exists(directory + "/save-report.txt")) {
        std::filesystem::create_directories(directory + "/WORK/REPORTS");
        std::ofstream(directory + "/WORK/REPORTS/MALL_01_00_00_0V01_00_00_0_D.HTML") << "<HTML></HTML>";
    }
    return true;
}
