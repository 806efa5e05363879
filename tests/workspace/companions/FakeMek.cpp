// A compare library that records its call.
#include <fstream>
#include <string>

extern "C" bool Compare(const char* appDirectory) {
    std::ofstream(std::string(appDirectory) + "/compare-called.txt") << appDirectory;
    return true;
}
