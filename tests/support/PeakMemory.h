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

// What a piece of work costs the process: the growth of its peak resident size and the bytes it hands to
// write calls (files, whatever file system they are on).
// Under AddressSanitizer a freed block waits in its quarantine instead of going back to be used again, so
// the peak comes near the sum of everything the work allocated (a refused import that reads a table of
// 80,000 rows peaks at 79 MB there against 7.5 MB without it); a memory bound is widened by this much. The
// same bound stands unwidened in the build without the sanitizer, and a work whose memory follows its input
// still breaks it here (the rows of that refused table, held, peaked at 265 MB and more).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::uint64_t kSanitizedMemoryScale = 4;
#else
inline constexpr std::uint64_t kSanitizedMemoryScale = 1;
#endif

struct WorkCost {
    std::uint64_t peakMemoryGrowth = ~std::uint64_t{0};
    std::uint64_t bytesWritten = ~std::uint64_t{0};
};

namespace peak_memory_detail {

// The "wchar" line of /proc/self/io: every byte passed to write and its kin so far.
inline std::uint64_t BytesWrittenSoFar() {
    std::ifstream io("/proc/self/io");
    for (std::string line; std::getline(io, line);)
        if (line.rfind("wchar:", 0) == 0) return std::stoull(line.substr(6));
    return 0;
}

}  // namespace peak_memory_detail

// The growth of the peak resident size while `work` runs in this process, for work that cannot run in a
// child of its own (the program's windows). Its exceptions reach the caller.
inline std::uint64_t PeakMemoryGrowthHere(const std::function<void()>& work) {
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const std::uint64_t before = peak_memory_detail::StatusBytes("VmHWM");
    work();
    const std::uint64_t after = peak_memory_detail::StatusBytes("VmHWM");
    return after > before ? after - before : 0;
}

// The cost of `work` (its exceptions swallowed), measured in a forked child; both figures ~0 when the
// child could not report.
inline WorkCost MeasureWork(const std::function<void()>& work) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        { std::ofstream("/proc/self/clear_refs") << "5"; }
        const std::uint64_t before = peak_memory_detail::StatusBytes("VmHWM");
        const std::uint64_t writtenBefore = peak_memory_detail::BytesWrittenSoFar();
        try {
            work();
        } catch (...) {
        }
        const std::uint64_t written = peak_memory_detail::BytesWrittenSoFar() - writtenBefore;
        const std::uint64_t after = peak_memory_detail::StatusBytes("VmHWM");
        const WorkCost cost{after > before ? after - before : 0, written};
        const ssize_t sent = ::write(pipeEnds[1], &cost, sizeof cost);
        ::_exit(sent == sizeof cost ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    WorkCost cost;
    if (child < 0 || ::read(pipeEnds[0], &cost, sizeof cost) != sizeof cost) cost = {};
    ::close(pipeEnds[0]);
    if (child > 0) {
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    return cost;
}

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
