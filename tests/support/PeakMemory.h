// The most memory a piece of work adds to the process, measured in a child process of its own: the
// peak resident size (VmHWM) is reset before the work runs and read after it. What a bounded read
// promises ("refused before it is read whole") is then a figure a test can hold to.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

namespace qor::test {

namespace peak_memory_detail {

// A "Vm...: N kB" line of /proc/self/status, in bytes; 0 when there is none.
inline std::uint64_t StatusBytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key + ":", 0) == 0) return std::stoull(line.substr(key.size() + 1)) * 1024;
    return 0;
}

}  // namespace peak_memory_detail

// The growth of the peak resident size while `work` runs (its exceptions are swallowed: the figure is
// what is wanted), measured in a forked child; ~0 when the child could not report.
inline std::uint64_t PeakMemoryGrowth(const std::function<void()>& work) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return ~std::uint64_t{0};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        // "5" resets the peak to what is resident now (Linux); where it cannot, the peak so far is the
        // start and only a higher one counts.
        { std::ofstream("/proc/self/clear_refs") << "5"; }
        const std::uint64_t before = peak_memory_detail::StatusBytes("VmHWM");
        try {
            work();
        } catch (...) {
        }
        const std::uint64_t after = peak_memory_detail::StatusBytes("VmHWM");
        const std::uint64_t growth = after > before ? after - before : 0;
        const ssize_t written = ::write(pipeEnds[1], &growth, sizeof growth);
        ::_exit(written == sizeof growth ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    std::uint64_t growth = ~std::uint64_t{0};
    if (child < 0 || ::read(pipeEnds[0], &growth, sizeof growth) != sizeof growth) growth = ~std::uint64_t{0};
    ::close(pipeEnds[0]);
    if (child > 0) {
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    return growth;
}

}  // namespace qor::test
