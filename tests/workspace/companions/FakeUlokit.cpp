// An allocation library that records its call.
#include <fstream>
#include <string>

extern "C" void Start_Ulo(const char* appDirectory, const char* caller, int projectKind) {
    std::ofstream(std::string(appDirectory) + "/ulo-called.txt") << caller << ' ' << projectKind;
}
